/*
 * Draws a button from a single pixmap and repaints it as the mouse enters, leaves or presses. The
 * hover events only set m_hovered and ask for an update; paintEvent() derives the silhouette
 * afresh each time, so m_pixmap itself stays unchanged.
 */
#include "PixmapButton.h"

#include <QImage>
#include <QPainter>
#include <QStyleOptionFocusRect>

PixmapButton::PixmapButton(QWidget* parent)
    : QAbstractButton(parent)
{
    QWidget::setFixedSize(m_fixedSize);
}

void PixmapButton::setPixmap(const QPixmap& pixmap)
{
    m_pixmap = pixmap;
    update();
}

void PixmapButton::setFixedSize(const QSize& size)
{
    // This method hides QWidget's own, so the size is stored for fixedSize() and then passed on by
    // qualified name.
    m_fixedSize = size;
    QWidget::setFixedSize(size);
}

void PixmapButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovered = true;
    update();
}

void PixmapButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovered = false;
    update();
}

void PixmapButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (!m_pixmap.isNull()) {
        QPixmap shown = m_pixmap;
        if (m_hovered) {
            // Keep each pixel's alpha, take the highlight colour.
            QImage image = m_pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
            const QColor highlight = palette().color(QPalette::Highlight);
            // The highlight's own alpha is masked out, so that only the pixel's alpha remains in
            // the result.
            const QRgb rgb = highlight.rgb() & 0x00ffffff;
            for (int y = 0; y < image.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
                for (int x = 0; x < image.width(); ++x)
                    line[x] = (line[x] & 0xff000000) | rgb;
            }
            shown = QPixmap::fromImage(image);
            shown.setDevicePixelRatio(m_pixmap.devicePixelRatio());
        }
        const int shift = isDown() ? 1 : 0;
        // Centred: a 24 pixel wide picture in a 32 pixel wide button starts at 4, or at 5 while
        // pressed.
        const int x = (width() - shown.width()) / 2 + shift;
        const int y = (height() - shown.height()) / 2 + shift;
        painter.drawPixmap(x, y, shown);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}
