// Drop shadow of the article tiles: the source's silhouette, grown by
// `distance` on every side, blurred and coloured, drawn under the source.
#pragma once

#include <QColor>
#include <QGraphicsEffect>

class CustomShadowEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit CustomShadowEffect(QObject* parent = nullptr);

    QRectF boundingRectFor(const QRectF& rect) const override;

    void setDistance(qreal value);
    qreal getDistance() const { return distance; }
    void setBlurRadius(qreal value);
    qreal getBlurRadius() const { return blurRadius; }
    void setColor(const QColor& value);
    QColor getColor() const { return color; }

protected:
    void draw(QPainter* painter) override;

private:
    qreal distance = 4.0;
    qreal blurRadius = 10.0;
    QColor color = QColor(0, 0, 0, 80);
};
