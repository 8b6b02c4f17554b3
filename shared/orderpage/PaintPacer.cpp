#include "PaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace pagesupport {

PaintPacer::PaintPacer(QWidget* widget)
    : window(widget ? widget->window() : nullptr)
{
    due.setSingleShot(true);
    // Never early: a coarse timer may fire before the interval is over.
    due.setTimerType(Qt::PreciseTimer);
    connect(&due, &QTimer::timeout, this, &PaintPacer::paintHeld);
    if (window)
        window->installEventFilter(this);
}

PaintPacer::~PaintPacer()
{
    due.stop();
    if (!window)
        return;
    window->removeEventFilter(this);
    // Qt asks for no other paint while the one it asked for is pending: the
    // held one is asked for again.
    if (held)
        QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
}

bool PaintPacer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window || event->type() != QEvent::UpdateRequest || releasing)
        return QObject::eventFilter(watched, event);
    held = true;
    if (!due.isActive()) {
        // The first paint comes at the next turn, later ones an interval
        // after the end of the one before.
        const qint64 waited = sincePaint.isValid() ? sincePaint.elapsed() : kIntervalMs;
        due.start(int(std::max<qint64>(0, kIntervalMs - waited)));
    }
    return true;
}

void PaintPacer::paintHeld()
{
    if (!window || !held)
        return;
    held = false;
    releasing = true;
    QEvent paint(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(window, &paint);
    releasing = false;
    // From the paint's end: a paint that took long leaves the window the
    // whole interval for the rest of its work.
    sincePaint.start();
}

} // namespace pagesupport
