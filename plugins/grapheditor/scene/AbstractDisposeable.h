#pragma once

#include <QGraphicsObject>

// Base of every canvas item: a content opacity and a deferred removal, so
// that an item can be removed from inside its own event handlers.
class AbstractDisposeable : public QGraphicsObject
{
    Q_OBJECT
    Q_PROPERTY(qreal contentOpacity READ contentOpacity WRITE setContentOpacity NOTIFY contentOpacityChanged)

public:
    // spontaneous: the item is made visible at once.
    explicit AbstractDisposeable(bool spontaneous, QGraphicsItem* parent = nullptr);

    // Deletes the object later from the event loop.
    virtual void dispose();

    qreal contentOpacity() const;
    // A value equal to the stored one changes nothing; NaN always differs.
    void setContentOpacity(qreal opacity);

signals:
    void contentOpacityChanged();

private:
    qreal m_contentOpacity = 1.0;
};
