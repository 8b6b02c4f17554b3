/*
 * Paints the text whole while it fits and cut off with an ellipsis when it does not. The tool tip
 * follows the same width test, taken again after a resize or a font change.
 */
#include "ElidingLabel.h"

#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize ElidingLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The smaller of the two widths wins, so a text narrower than the ellipsis keeps its own
    // minimum.
    size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left()
                                             + margins.right() + 2 * margin()));
    return size;
}

bool ElidingLabel::isElided() const
{
    // Takes margin() off both sides, just as the room in paintEvent does.
    return fontMetrics().horizontalAdvance(text()) > contentsRect().width() - 2 * margin();
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // QLabel::paintEvent is skipped on this path, so the frame has to be drawn here.
    drawFrame(&painter);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}

void ElidingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    updateToolTip();
}

void ElidingLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateToolTip();
}

void ElidingLabel::updateToolTip()
{
    setToolTip(isElided() ? text() : QString());
}
