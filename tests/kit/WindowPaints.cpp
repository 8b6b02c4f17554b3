/*
 * Takes pictures of a widget, from the screen or painted afresh, in one pixel format so that they
 * can be compared, and gathers its painted regions through an event filter.
 */
#include "WindowPaints.h"

#include <QPaintEvent>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace kvtest {

QImage comparable(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage onScreen(QWidget* widget)
{
    QWidget* window = widget->window();
    // grabWindow() wants coordinates within the window.
    const QRect where(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return comparable(
        window->screen()->grabWindow(window->winId(), where.x(), where.y(), where.width(), where.height()).toImage());
}

QImage rendered(QWidget* widget)
{
    return comparable(widget->grab().toImage());
}

PaintedRegion::PaintedRegion(QWidget* widget)
{
    widget->installEventFilter(this);
}

bool PaintedRegion::eventFilter(QObject*, QEvent* event)
{
    if (event->type() == QEvent::Paint && !grabbing)
        painted += static_cast<QPaintEvent*>(event)->region();
    // False lets the event go on, so the widget still paints.
    return false;
}

} // namespace kvtest
