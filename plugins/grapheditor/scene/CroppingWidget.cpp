/*
 * Shows a picture scaled to fit 500 by 500 pixels, with a frame to move or resize and a dark mask
 * around it. The scene rectangle follows the widget's size, so scene units, widget pixels and
 * displayed picture pixels agree. A mouse drag changes the frame, which reports its geometry to
 * the mask as the new hole. getCroppingRect() multiplies the frame by the scale kept in
 * setPixmap() to return to the picture's own pixels.
 */
#include "CroppingWidget.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPropertyAnimation>
#include <QRegion>
#include <QResizeEvent>

namespace {

const int kHandleSide = 12;
const int kMinSide = 23;     // a frame this narrow or narrower ...
const int kMinJump = 24;     // ... gets its edge this far from the opposite one
// While the whole frame is moved, its centre keeps at least this distance from the scene's edges.
const int kCentreMargin = 24;

// Bit flags, so that a corner handle can name two edges.
enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };

// The edges that follow the pointer, per handle index.
const int kHandleEdges[8] = {Left | Top, Top, Top | Right, Right, Right | Bottom, Bottom, Left | Bottom, Left};

QPoint centreOf(const QRect& r)
{
    return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

} // namespace

// Fades the mask in over one second; the animation deletes itself when it ends.
MaskItem::MaskItem()
{
    auto* animation = new QPropertyAnimation(this, "strength");
    animation->setEasingCurve(QEasingCurve::OutQuad);
    animation->setDuration(1000);
    animation->setStartValue(0.01);
    animation->setEndValue(1.0);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void MaskItem::setStrength(double strength)
{
    if (strength == m_strength)
        return;
    m_strength = strength;
    update();
}

void MaskItem::setHole(const QRect& hole)
{
    m_hole = hole;
    update();
}

void MaskItem::resizeToScene()
{
    // Without a scene there is no rectangle to cover yet.
    if (scene())
        setGeometry(scene()->sceneRect());
}

void MaskItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The geometry is in scene coordinates, the painter in item coordinates.
    const QRegion dark = QRegion(geometry().toRect()).subtracted(QRegion(m_hole));
    // At full strength the alpha is 128, about half black, so the picture outside the frame stays
    // visible.
    const QColor black(0, 0, 0, int(m_strength * 128));
    painter->save();
    painter->translate(-pos());
    // The rectangles of a region do not overlap, so no spot is darkened twice.
    for (const QRect& r : dark)
        painter->fillRect(r, black);
    painter->restore();
}

RubberBandItem::RubberBandItem() = default;

void RubberBandItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QColor c = palette().color(QPalette::Current, QPalette::Highlight);
    const QRect r = boundingRect().toRect();
    painter->setBrush(Qt::NoBrush);
    painter->setPen(c);
    painter->drawRect(r);

    QColor fill = c;
    fill.setAlpha(64);
    painter->setBrush(fill);
    for (const QRect& handle : m_handles)
        painter->drawRect(handle);

    painter->setPen(c);
    const QPoint centre = centreOf(r);
    const QPoint plus[5] = {centre, centre + QPoint(1, 0), centre - QPoint(1, 0), centre + QPoint(0, 1),
                            centre - QPoint(0, 1)};
    painter->drawPoints(plus, 5);
}

// Lays the eight handles clockwise from the top left, in the order kHandleEdges expects; changing
// one order means changing the other. For a frame of 250 by 150 the top middle handle starts at x
// = 119 and the right ones at x = 238.
void RubberBandItem::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    const double w = size().width();
    const double h = size().height();
    const int s = kHandleSide;
    m_handles.clear();
    m_handles << QRect(0, 0, s, s) << QRect(int((w - s) * 0.5), 0, s, s) << QRect(int(w - s), 0, s, s)
              << QRect(int(w - s), int((h - s) * 0.5), s, s) << QRect(int(w - s), int(h - s), s, s)
              << QRect(int((w - s) * 0.5), int(h - s), s, s) << QRect(0, int(h - s), s, s)
              << QRect(0, int((h - s) * 0.5), s, s);
}

void RubberBandItem::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    const QPoint at = event->pos().toPoint();
    // Stays -1 when no handle is hit, which makes the drag move the whole frame. On a small frame
    // with overlapping handles the lowest index wins.
    m_activeHandle = -1;
    for (int i = 0; i < m_handles.size(); ++i) {
        if (m_handles.at(i).contains(at)) {
            m_activeHandle = i;
            break;
        }
    }
    // Distance from the frame's centre to the grabbed point, so that the frame does not jump under
    // the pointer when moved.
    m_dragOffset = event->scenePos().toPoint() - centreOf(geometry().toRect());
    mouseMoveEvent(event);
}

void RubberBandItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
    QRect r = geometry().toRect();
    const QRect s = scene() ? scene()->sceneRect().toRect() : r;

    // Moving limits the centre, not the edges, so the frame may stick out until the clipping below
    // cuts it. A frame from 200 to 299 moved to centre 24 lands at -25 to 74, is cut to 0 to 74,
    // and keeps the width of 75.
    if (m_activeHandle < 0 || m_activeHandle >= 8) {
        QPoint target = event->scenePos().toPoint() - m_dragOffset;
        if (target.x() < kCentreMargin)
            target.setX(kCentreMargin);
        else if (target.x() >= s.right() - kCentreMargin)
            target.setX(s.right() - kCentreMargin - 1);
        if (target.y() < kCentreMargin)
            target.setY(kCentreMargin);
        else if (target.y() >= s.bottom() - kCentreMargin)
            target.setY(s.bottom() - kCentreMargin - 1);
        r.translate(target - centreOf(r));
    } else {
        const QPoint p(int(event->scenePos().x()), int(event->scenePos().y()));
        const int edges = kHandleEdges[m_activeHandle];
        // Edges are measured against the frame as it was before this move, so the two edges of a
        // corner do not affect each other.
        const QRect old = r;
        // With the right edge at 299 and the pointer at 280 only 20 pixels would remain, so the
        // left edge goes to 275 and the frame is 25 wide. A pointer beyond the opposite edge ends
        // the same way, so the frame cannot turn inside out.
        if (edges & Left)
            r.setLeft(old.right() + 1 - p.x() <= kMinSide ? old.right() - kMinJump : p.x());
        if (edges & Top)
            r.setTop(old.bottom() + 1 - p.y() <= kMinSide ? old.bottom() - kMinJump : p.y());
        if (edges & Right)
            r.setRight(p.x() - old.left() + 1 <= kMinSide ? old.left() + kMinJump : p.x());
        if (edges & Bottom)
            r.setBottom(p.y() - old.top() + 1 <= kMinSide ? old.top() + kMinJump : p.y());
    }

    if (r.left() < s.left())
        r.setLeft(s.left());
    if (r.top() < s.top())
        r.setTop(s.top());
    if (r.right() >= s.right())
        r.setRight(s.right() - 1);
    if (r.bottom() >= s.bottom())
        r.setBottom(s.bottom() - 1);

    const QRect result(r.left(), r.top(), r.right() - r.left() + 1, r.bottom() - r.top() + 1);
    // A changed size leads to resizeEvent(), which lays the handles out anew; the signal then
    // moves the mask's hole.
    setGeometry(result);
    emit geometryChanged(result);
}

CroppingWidget::CroppingWidget(QWidget* parent)
    : QGraphicsView(parent)
    , m_scene(new QGraphicsScene(this))
    , m_mask(new MaskItem)
    , m_frame(new RubberBandItem)
{
    setScene(m_scene);
    setFrameStyle(0);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The picture is the view's background, the mask lies above it and the frame on top, so the
    // mask does not dim the frame.
    m_mask->setZValue(1);
    m_scene->addItem(m_mask);
    QObject::connect(m_scene, &QGraphicsScene::sceneRectChanged, m_mask, &MaskItem::resizeToScene);
    m_frame->setZValue(2);
    m_scene->addItem(m_frame);
    QObject::connect(m_frame, &RubberBandItem::geometryChanged, m_mask, &MaskItem::setHole);
}

// Keeps a scaled copy, not the pointer. A picture of 2000 by 1000 is shown at 500 by 250 with
// scale 4, and the frame starts as 250 by 125 at (125, 62). Smaller pictures are enlarged, which
// gives a scale below 1.
void CroppingWidget::setPixmap(QPixmap* pixmap)
{
    m_display = pixmap && !pixmap->isNull()
                    ? pixmap->scaled(500, 500, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    : QPixmap();
    const int w = m_display.width();
    const int h = m_display.height();
    m_scale = w > 0 && h > 0 ? float(pixmap->width()) / float(w) : 1.0f;
    // Keeps the widget at least one pixel in size when there is no picture.
    setFixedSize(qMax(w, 1), qMax(h, 1));
    m_frame->resize(w / 2, h / 2);
    m_frame->setPos(w / 4, h / 4);
    // The frame sends its rectangle only from mouse handling, so the first hole is set by hand.
    m_mask->setHole(m_frame->geometry().toRect());
}

QRect CroppingWidget::getCroppingRect() const
{
    if (m_display.width() <= 0 || m_display.height() <= 0)
        return QRect();
    const QRectF g = m_frame->geometry();
    const double f = double(m_scale);
    // One factor serves both axes because the ratio was kept. At scale 4 the frame (125, 62, 250,
    // 125) becomes (500, 248, 1000, 500); fractions are cut.
    const QRect result(int(g.x() * f), int(g.y() * f), int(g.width() * f), int(g.height() * f));
    // A picture thinner than 1 : 500 is shown one pixel high (or wide) and
    // its frame has no area: cropping to it would leave no picture.
    return result.isEmpty() ? QRect() : result;
}

void CroppingWidget::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    // Also makes the scene emit sceneRectChanged, which resizes the mask.
    m_scene->setSceneRect(0, 0, width(), height());
}

void CroppingWidget::drawBackground(QPainter* painter, const QRectF& rect)
{
    Q_UNUSED(rect);
    // Copies the picture's pixels, transparency included, instead of blending them with what is
    // there; normal blending is restored afterwards for later painting.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawPixmap(sceneRect().toAlignedRect(), m_display);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
}
