// A canvas item for the tests: one colour, natural ratio 2 : 1.
#pragma once

#include "AbstractContent.h"

#include <QColor>
#include <QPainter>

class TestContent : public AbstractContent
{
    Q_OBJECT

public:
    explicit TestContent(QGraphicsScene* scene, bool configurable = true, const QRectF& zone = QRectF(),
                         bool oversize = false, const QRect& rect = QRect(-100, -50, 200, 100), int snap = 15,
                         int handle = 16)
        : AbstractContent(scene, true, nullptr, rect, snap, handle, configurable, zone, oversize)
    {
        // Like the real items, take the frame from the content rectangle.
        resizeContents(contentRect(), false);
    }

    QString contentName() const override { return QStringLiteral("Testinhalt"); }
    void drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode) override
    {
        painter->fillRect(target, colour);
    }
    int contentHeightForWidth(int width) const override { return width / 2; }
    int contentWidthForHeight(int height) const override { return 2 * height; }

    QColor colour = QColor(20, 120, 220);
};
