/*
 * Paints a rectangular outline and, with the controls on, four corner squares and a round handle
 * at the top centre. updateControls() and updateBorder() only store a flag; paint() reads both
 * together with the global RenderOpts::HQRendering and takes its positions from option->rect, not
 * from the path.
 */
#include "GrabberPath.h"

#include "App.h"
#include "GraphEditorResources.h"
#include "RenderOpts.h"

#include <QPainter>
#include <QPen>
#include <QStyleOptionGraphicsItem>

GrabberPath::GrabberPath(int handleSize, const QColor& colour, Qt::PenStyle style, QGraphicsItem* parent)
    : QGraphicsPathItem(parent)
    , m_handleSize(handleSize)
    , m_colour(colour)
    , m_style(style)
{
    setPen(QPen(QBrush(colour), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    setZValue(10000.0);
}

void GrabberPath::updateControls(bool shown)
{
    prepareGeometryChange();
    m_controls = shown;
}

void GrabberPath::updateBorder(bool shown)
{
    prepareGeometryChange();
    m_border = shown;
}

void GrabberPath::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    painter->setRenderHint(QPainter::Antialiasing, true);
    // Either flag is enough for the outline, so controls without a border still get their frame.
    if (RenderOpts::HQRendering || (!m_controls && !m_border))
        return;

    QPen outline(QBrush(m_colour), 1.5, m_style, Qt::SquareCap);
    // Dash lengths count in pen widths: at 1.5 the pattern means strokes of 12 and gaps of 6,
    // before the square caps lengthen the strokes.
    if (m_style == Qt::CustomDashLine)
        outline.setDashPattern({8, 4});
    outline.setJoinStyle(Qt::MiterJoin);
    painter->setPen(outline);
    painter->setBrush(Qt::NoBrush);
    const QRect rect = option->rect;
    painter->drawRect(rect);

    if (!m_controls)
        return;

    QColor c = m_colour;
    c.setAlpha(100);
    const int s = m_handleSize;
    // QRect::right() is left + width - 1. For columns 0 to 99 and s = 10 the left squares cover 0
    // to 9, the right ones 89 to 98.
    const int x1 = rect.left(), y1 = rect.top(), x2 = rect.right(), y2 = rect.bottom();
    painter->fillRect(QRect(QPoint(x1, y1), QPoint(x1 + s - 1, y1 + s - 1)), c);
    painter->fillRect(QRect(QPoint(x1, y2 - s), QPoint(x1 + s - 1, y2 - 1)), c);
    painter->fillRect(QRect(QPoint(x2 - s, y1), QPoint(x2 - 1, y1 + s - 1)), c);
    painter->fillRect(QRect(QPoint(x2 - s, y2 - s), QPoint(x2 - 1, y2 - 1)), c);

    const int cx = x1 + (x2 - x1 + 1) / 2;
    painter->setPen(QPen(QBrush(c), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->setBrush(QBrush(c));
    painter->drawEllipse(QRect(cx - s, y1, 2 * s, 2 * s));

    // A handle size of 10 gives a 14 pixel icon; 3 or less leaves no room and the icon is skipped.
    const int iconSide = 2 * s - 6;
    if (iconSide > 0) {
        initGraphEditorResources();
        const QSize iconSize(iconSide, iconSide);
        const QIcon icon = App::GenerateICONfromSVG(
            QStringLiteral(":/icons/arrows-circle-of-two-rotating-in-clockwise-direction.svg"), iconSize, true);
        painter->drawPixmap(cx - s + 2, y1 + 2, icon.pixmap(iconSize));
    }
}
