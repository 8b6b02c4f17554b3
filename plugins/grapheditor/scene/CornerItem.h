#pragma once

#include <QGraphicsItem>
#include <QRect>

class AbstractContent;

// One of the five invisible handles of a canvas item: corners 0 top left,
// 1 top right, 2 bottom left, 3 bottom right scale the item with its ratio
// kept; 4, below the middle of the top edge, rotates it.
class CornerItem : public QGraphicsItem
{
public:
    enum Operation { Off = 0, Rotate = 0x01, Scale = 0x02 };

    CornerItem(int corner, int handleSize, AbstractContent* content);

    void relayout(const QRect& contentRect);
    int getOperation() const { return m_operation; }
    int corner() const { return m_corner; }
    int halfSize() const { return m_halfSize; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:
    AbstractContent* m_content;
    int m_corner;
    int m_halfSize;
    int m_operation = Off;
    double m_startRatio = 1.0;
    QRect m_lastRect;
    bool m_cursorSet = false;
};
