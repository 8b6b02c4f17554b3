/*
 * Watches timer events through a filter on the application object, which sees them before their
 * receivers do. The application must exist before construction and until destruction. Each timer
 * event raises the total, while descriptions are kept just for receivers outside two excluded Qt
 * classes.
 */
#include "TimerEvents.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace kvtest {

TimerEvents::TimerEvents()
{
    QCoreApplication::instance()->installEventFilter(this);
}

TimerEvents::~TimerEvents()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool TimerEvents::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Timer) {
        ++all;
        const char* const kind = watched->metaObject()->className();
        // Qt's one-off single shots, and its pixmap cache's housekeeping (a
        // flush every ten seconds or more while it holds pixmaps).
        if (qstrcmp(kind, "QSingleShotTimer") != 0 && qstrcmp(kind, "QPMCache") != 0) {
            const QObject* owner = watched->parent();
            // Null for objects that use startTimer() themselves; their entry then carries no
            // interval.
            const auto* timer = qobject_cast<const QTimer*>(watched);
            others << QString::fromLatin1(watched->metaObject()->className())
                    + (timer ? QStringLiteral(" (%1 ms)").arg(timer->interval()) : QString()) + QLatin1Char(' ')
                    + watched->objectName() + QStringLiteral(" of ")
                    + (owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("none"));
        }
    }
    // The base returns false, so the event still reaches its receiver.
    return QObject::eventFilter(watched, event);
}

} // namespace kvtest
