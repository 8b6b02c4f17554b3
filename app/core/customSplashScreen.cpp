/*
 * Paints the picture onto a white canvas, so transparent parts show white, and draws the status
 * text itself from the stored rectangle, alignment and colour.
 */
#include "customSplashScreen.h"

#include <QPainter>
#include <QPixmap>

customSplashScreen::customSplashScreen(const QPixmap& pixmap)
    : QSplashScreen(QPixmap())
{
    QPixmap canvas(pixmap.width(), pixmap.height());
    canvas.fill(Qt::white);
    {
        // The painter must end before the canvas is handed on, hence the inner block.
        QPainter painter(&canvas);
        painter.drawPixmap(0, 0, pixmap);
    }
    setPixmap(canvas);
}

void customSplashScreen::setMessageRect(QRect rect, int newAlignment)
{
    messageRect = rect;
    alignment = newAlignment;
}

void customSplashScreen::showStatusMessage(const QString& text, const QColor& newColor)
{
    // Stored before showMessage, whose repaint reaches drawContents.
    message = text;
    color = newColor;
    showMessage(text, alignment, newColor);
}

void customSplashScreen::drawContents(QPainter* painter)
{
    painter->setPen(color);
    painter->drawText(messageRect, alignment, message);
}
