#include "TimerEvents.h"

#include <QCoreApplication>
#include <QEvent>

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
            others << QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ')
                    + watched->objectName() + QStringLiteral(" of ")
                    + (owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("none"));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kvtest
