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
        if (qstrcmp(watched->metaObject()->className(), "QSingleShotTimer") != 0) {
            const QObject* owner = watched->parent();
            const auto* timer = qobject_cast<const QTimer*>(watched);
            others << QString::fromLatin1(watched->metaObject()->className())
                    + (timer ? QStringLiteral(" (%1 ms)").arg(timer->interval()) : QString()) + QLatin1Char(' ')
                    + watched->objectName() + QStringLiteral(" of ")
                    + (owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("none"));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kvtest
