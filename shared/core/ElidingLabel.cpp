/*
 * Paints a single-line text and shortens it with an ellipsis when it is wider than the label.
 * isElided compares the text's width with textRoom, and painting, shownText and the tool tip all
 * follow its answer, so they agree. Paint, resize and font change events bring the tip up to date.
 */
#include "ElidingLabel.h"

#include <QPainter>
#include <QStyle>

ElidingLabel::ElidingLabel(QWidget* parent)
    : ElidingLabel(QString(), parent)
{
}

ElidingLabel::ElidingLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
    // Markup would be measured with its tags but drawn without them, so the text stays plain.
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

Qt::TextElideMode ElidingLabel::elideMode() const
{
    return mode;
}

void ElidingLabel::setElideMode(Qt::TextElideMode elide)
{
    // Replaced before the comparison, so ElideNone leaves a label that already elides at the right
    // unchanged.
    if (elide == Qt::ElideNone)
        elide = Qt::ElideRight;
    if (elide == mode)
        return;
    mode = elide;
    update();
}

QSize ElidingLabel::minimumSizeHint() const
{
    QSize size = QLabel::minimumSizeHint();
    const QMargins margins = contentsMargins();
    // The smaller value wins, so a text narrower than the ellipsis asks for no more than it needs.
    size.setWidth(std::min(size.width(), fontMetrics().horizontalAdvance(QChar(0x2026)) + margins.left()
                                             + margins.right() + 2 * margin()));
    return size;
}

QRect ElidingLabel::textRoom() const
{
    return contentsRect().adjusted(margin(), margin(), -margin(), -margin());
}

bool ElidingLabel::isElided() const
{
    return fontMetrics().horizontalAdvance(text()) > textRoom().width();
}

QString ElidingLabel::shownText() const
{
    return isElided() ? fontMetrics().elidedText(text(), mode, textRoom().width()) : text();
}

void ElidingLabel::paintEvent(QPaintEvent* event)
{
    // A new text repaints the label without resizing it (QLabel::setText is
    // no virtual to follow), so the tool tip is brought up to date here too.
    updateToolTip();
    if (!isElided()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    // QLabel::paintEvent, which is skipped on this path, would have drawn the frame.
    drawFrame(&painter);
    style()->drawItemText(&painter, textRoom(), QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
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
    const QString tip = isElided() ? text() : QString();
    // This runs at every paint, so an unchanged tip is not set again.
    if (toolTip() != tip)
        setToolTip(tip);
}
