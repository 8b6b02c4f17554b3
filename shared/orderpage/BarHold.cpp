#include "BarHold.h"

#include "HandleGrip.h"

#include <QMouseEvent>
#include <QScrollBar>

namespace pagesupport {

BarHold::BarHold(QScrollBar* bar)
    : QObject(bar)
{
    bar->installEventFilter(this);
    new HandleGrip(bar);
}

bool BarHold::held(const QScrollBar* bar)
{
    const BarHold* hold = bar ? bar->findChild<BarHold*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    return hold && hold->isHeld;
}

bool BarHold::eventFilter(QObject* watched, QEvent* event)
{
    // (By the parent: the bar still sends events while it is taken down,
    // when it is no scroll bar any more.)
    if (watched != parent())
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonPress)
        isHeld = true;
    else if (event->type() == QEvent::MouseButtonRelease)
        isHeld = static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
    else if (event->type() == QEvent::Hide)
        isHeld = false;
    return QObject::eventFilter(watched, event);
}

} // namespace pagesupport
