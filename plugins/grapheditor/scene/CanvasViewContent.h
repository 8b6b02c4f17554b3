#pragma once

#include "AbstractContent.h"
#include "SingleResourceLoaner.h"

#include <QList>
#include <QRectF>
#include <QSize>

class Canvas;

// A whole second canvas shown inside the canvas, scaled into the item. The
// editor borrows the inner canvas for editing and gives it back.
class CanvasViewContent : public AbstractContent, public SingleResourceLoaner
{
    Q_OBJECT

public:
    CanvasViewContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent);
    ~CanvasViewContent() override;

    Canvas* canvas() const { return m_canvas; }
    bool isTaken() const { return m_taken; }

    QString contentName() const override;
    bool fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath) override;
    QVariantMap toMap(const QDir& projectDir) const override;
    void drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode mode) override;
    int contentHeightForWidth(int width) const override;

    // The canvas travels as a QVariant holding a void pointer.
    QVariant takeResource() override;
    void returnResource(const QVariant& canvas) override;

public slots:
    void slotRepaintCanvas(const QList<QRectF>& region);

private:
    Canvas* m_canvas = nullptr;
    QSize m_canvasSize = QSize(-1, -1);
    bool m_taken = false;
};
