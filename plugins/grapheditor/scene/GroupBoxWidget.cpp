/*
 * Draws a titled panel that is at least as wide as its title and can shrink to nothing. A new
 * title, collapse() and expand() record their state and call updateDesign(), whose timer later
 * runs slotAnimateDesign() from the event loop; that sets the width through slotFinalizeDesign()
 * and shows the widget. Border and hover changes skip this path and only repaint.
 */
#include "GroupBoxWidget.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>

GroupBoxWidget::GroupBoxWidget(QWidget* parent)
    : QWidget(parent)
    , m_titleFont(font())
{
    m_titleFont.setPointSize(9);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setAutoFillBackground(true);
    hide();
}

void GroupBoxWidget::setTitle(const QString& title)
{
    m_title = title;
    updateDesign();
}

void GroupBoxWidget::collapse()
{
    if (m_collapsed)
        return;
    m_collapsed = true;
    updateDesign();
}

void GroupBoxWidget::expand()
{
    if (!m_collapsed)
        return;
    m_collapsed = false;
    updateDesign();
}

void GroupBoxWidget::setBorderFlags(int flags)
{
    m_borderFlags = flags;
    update();
}

void GroupBoxWidget::setCAnim(double value)
{
    m_checkValue = value;
    update();
}

void GroupBoxWidget::setHAnim(double value)
{
    m_hoverValue = value;
    update();
}

int GroupBoxWidget::designWidth() const
{
    // A title 48 pixels wide asks for 60; a size hint of 80 would win over it.
    const int titleWidth = QFontMetrics(m_titleFont).horizontalAdvance(m_title) + 12;
    return qMax(titleWidth, sizeHint().width());
}

void GroupBoxWidget::updateDesign()
{
    if (!m_collapsed) {
        setContentsMargins(0, 7, 0, 0);
        setCursor(Qt::ArrowCursor);
    }
    if (!m_designTimer) {
        m_designTimer = new QTimer(this);
        m_designTimer->setSingleShot(true);
        m_designTimer->setInterval(0);
        connect(m_designTimer, &QTimer::timeout, this, &GroupBoxWidget::slotAnimateDesign);
    }
    // Starting a running timer restarts it, so several changes made in one go lead to a single
    // design run.
    m_designTimer->start();
}

void GroupBoxWidget::slotAnimateDesign()
{
    if (m_collapsed) {
        setProperty("fixedWidth", 0);
        slotFinalizeDesign();
        show();
        return;
    }
    // Setting "fixedWidth" calls setFixedWidth(), which pins minimum and maximum alike.
    // slotFinalizeDesign() then lifts the maximum so that a layout may widen the group again.
    setProperty("fixedWidth", designWidth());
    slotFinalizeDesign();
    setProperty("cAnim", 1.0);
    show();
}

void GroupBoxWidget::slotFinalizeDesign()
{
    if (m_collapsed) {
        setFixedWidth(0);
        return;
    }
    setMinimumWidth(designWidth());
    setMaximumWidth(QWIDGETSIZE_MAX);
    m_checkValue = 1.0;
    update();
}

void GroupBoxWidget::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    // Goes through setHAnim(), which also requests the repaint.
    setProperty("hAnim", 1.0);
}

void GroupBoxWidget::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setProperty("hAnim", 0.0);
}

void GroupBoxWidget::mousePressEvent(QMouseEvent* event)
{
    // Swallowed: a press on the group does not reach its parent.
    event->accept();
}

void GroupBoxWidget::paintEvent(QPaintEvent*)
{
    if (m_title.isEmpty())
        return;
    QPainter painter(this);

    if (m_hoverValue > 0) {
        // In object mode the coordinates are fractions of the filled strip: the centre lies at
        // half the width and 2.4 of the 12 pixels down. A hover value of 0.5 gives alpha 127.
        QRadialGradient glow(0.5, 0.2, 0.8);
        glow.setCoordinateMode(QGradient::ObjectBoundingMode);
        glow.setColorAt(0, QColor(255, 255, 255, int(m_hoverValue * 255)));
        glow.setColorAt(1, Qt::transparent);
        painter.fillRect(0, 0, width(), 12, glow);
    }

    // The flags are bits, so a value of 3 draws both borders.
    if (m_borderFlags & LeftBorder) {
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawLine(0, 0, 0, height() - 1);
    }
    if (m_borderFlags & RightBorder) {
        painter.setPen(QPen(palette().color(QPalette::Light), 1));
        painter.drawLine(width() - 1, 0, width() - 1, height() - 1);
    }

    painter.setFont(m_titleFont);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(m_titleFont);
    const QRect bounds = metrics.boundingRect(m_title);
    // With a width of 100 and a title 56 wide, the text starts at x = 20.
    const int x = (width() - bounds.width() - 4) / 2;
    // The bounding rectangle's top at the group's top edge.
    painter.drawText(x, -bounds.top(), m_title);
}
