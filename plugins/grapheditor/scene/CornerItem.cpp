/*
 * Turns mouse drags on an item's handle into a new rectangle or rotation for the content item it
 * belongs to. A press picks the operation and records the aspect ratio, each move applies the
 * change at once, and the release ends it. The handle is a child of the content, so its position
 * and the pointer are worked out in the content's coordinates. relayout() puts the handle back in
 * place for a given rectangle.
 */
#include "CornerItem.h"

#include "AbstractContent.h"

#include <QCursor>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QtMath>

CornerItem::CornerItem(int corner, int handleSize, AbstractContent* content)
    : QGraphicsItem(content)
    , m_content(content)
    , m_corner(corner)
    , m_halfSize(handleSize / 2)
{
    setAcceptHoverEvents(true);
}

// Places the handle's centre half a handle inside the rectangle. QRect::right() is left + width -
// 1, hence the + 1 on the right and bottom: with left -100, width 200 and half size 7 the centres
// lie at -93 and 93.
void CornerItem::relayout(const QRect& r)
{
    const int s = m_halfSize;
    switch (m_corner) {
    case 0:
        setPos(r.left() + s, r.top() + s);
        break;
    case 1:
        setPos(r.right() - s + 1, r.top() + s);
        break;
    case 2:
        setPos(r.left() + s, r.bottom() - s + 1);
        break;
    case 3:
        setPos(r.right() - s + 1, r.bottom() - s + 1);
        break;
    default:
        setPos(r.left() + r.width() / 2, r.top() + 2 * s);
        break;
    }
}

QRectF CornerItem::boundingRect() const
{
    return QRectF(-m_halfSize, -m_halfSize, 2 * m_halfSize, 2 * m_halfSize);
}

void CornerItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The item's outline draws the marks; the handle is only a hit area.
}

void CornerItem::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    Qt::CursorShape shape = Qt::OpenHandCursor;
    if (m_corner == 0 || m_corner == 3)
        shape = Qt::SizeFDiagCursor;
    else if (m_corner == 1 || m_corner == 2)
        shape = Qt::SizeBDiagCursor;
    QGuiApplication::setOverrideCursor(QCursor(shape));
    m_cursorSet = true;
}

void CornerItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    // Qt stacks override cursors, so each one set must be restored exactly once; the flag keeps
    // the pair matched.
    if (m_cursorSet) {
        QGuiApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
}

void CornerItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton) {
        m_operation = m_corner == 4 ? Rotate : Scale;
        const QRect rect = m_content->contentRect();
        // Taken once per drag, so that rounding to whole pixels does not let the ratio drift from
        // move to move.
        m_startRatio = double(rect.width()) / double(rect.height());
        update();
    } else {
        m_operation = Off;
    }
}

void CornerItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    if (m_operation == Off)
        return;
    event->accept();

    int operation = m_operation;
    // Shift blocks rotation, so the rotate handle does nothing while it is held.
    if (event->modifiers() & Qt::ShiftModifier)
        operation &= ~Rotate;
    const bool snapRotation = event->modifiers() & Qt::ControlModifier;
    if (!(operation & (Rotate | Scale)))
        return;

    const QPointF p = pos() + event->pos();
    // The origin has no direction from which an angle could be computed.
    if (p.x() == 0 && p.y() == 0)
        return;

    m_content->delayedDirty(m_content->transformSettleDelay());

    // Only the pointer's x counts; the height follows from the ratio and the opposite corner stays
    // put. A 200 by 100 rectangle at (-100, -50), dragged at corner 0 to x = -120, becomes 220 by
    // 110 at (-120, -60), with right 99 and bottom 49 unchanged.
    if (operation & Scale) {
        const QRect r = m_content->contentRect();
        const int w = r.width();
        QRect rect = r;
        if (m_corner == 0 || m_corner == 2) {
            const int newWidth = int(r.left() - p.x() + w);
            const int newLeft = int(p.x());
            rect.setLeft(newLeft);
            rect.setRight(newWidth + newLeft - 1);
        } else {
            const int newWidth = int(p.x() - r.right() + w);
            rect.setRight(r.left() + newWidth - 1);
        }
        const int h = int(rect.width() / m_startRatio);
        if (m_corner == 0 || m_corner == 1)
            rect.setTop(r.bottom() - h + 1);
        else
            rect.setBottom(r.top() + h - 1);
        m_content->resizeContents(rect, false);
        m_lastRect = rect;
    } else if (operation & Rotate) {
        // The angle between the handle's place and the pointer, seen from the content's origin.
        // The handle turns with the content, so this is added to the present rotation on each
        // move.
        const double change = (qAtan2(p.y(), p.x()) - qAtan2(pos().y(), pos().x())) * 180.0 / M_PI;
        double angle = m_content->rotation() + change;
        if (snapRotation)
            angle = 15.0 * int((angle - 7.5) / 15.0);
        m_content->setRotation(angle);
    }
}

void CornerItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    m_operation = Off;
    m_content->ContentsResized(m_lastRect, false);
    update();
}

void CornerItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::RightButton)
        m_content->setRotation(0);
    else if (event->button() == Qt::LeftButton)
        m_content->resetContentsRatio();
}
