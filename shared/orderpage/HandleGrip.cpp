#include "HandleGrip.h"

#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace pagesupport {

namespace {

// The bar as Qt draws it: its own initStyleOption (protected), reached
// through a pointer to the member.
struct DrawnBar : QScrollBar
{
    static QStyleOptionSlider optionOf(const QScrollBar* bar)
    {
        QStyleOptionSlider option;
        (bar->*(&DrawnBar::initStyleOption))(&option);
        return option;
    }
};

} // namespace

HandleGrip::HandleGrip(QScrollBar* bar)
    : QObject(bar)
    , bar(bar)
{
    bar->installEventFilter(this);
    connect(bar, &QScrollBar::sliderPressed, this, &HandleGrip::grab);
    // A range that grows moves the handle away from the pointer at once;
    // the page step (the handle's length) may follow it.
    connect(bar, &QScrollBar::rangeChanged, this, [this] {
        if (holding())
            place();
        placeLater();
    });
}

bool HandleGrip::holding() const
{
    return share >= 0 && bar && bar->isSliderDown();
}

bool HandleGrip::eventFilter(QObject* watched, QEvent* event)
{
    // (By the parent: the bar still sends events while it is taken down,
    // when it is no scroll bar any more.)
    if (watched != parent())
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // Qt finds what is pressed; a press on the handle comes back as
        // sliderPressed. (Qt takes no other press while one holds it.)
        if (holding())
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        share = -1;
        pointer = mouse->globalPosition().toPoint();
        button = mouse->button();
        snapBack = bar->sliderPosition();
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!holding() || !(mouse->buttons() & button))
            return false;
        pointer = mouse->globalPosition().toPoint();
        place();
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == button)
            share = -1;
        return false;
    case QEvent::Hide:
        share = -1;
        return false;
    case QEvent::Resize:
        placeLater();
        return false;
    default:
        return false;
    }
}

void HandleGrip::grab()
{
    const QStyleOptionSlider option = DrawnBar::optionOf(bar);
    const QRect handle =
        bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const QPoint on = bar->mapFromGlobal(pointer);
    const bool across = bar->orientation() == Qt::Horizontal;
    const int length = across ? handle.width() : handle.height();
    const int into = across ? on.x() - handle.x() : on.y() - handle.y();
    share = length > 0 ? std::clamp(double(into) / length, 0.0, 1.0) : 0.5;
}

void HandleGrip::placeLater()
{
    if (!holding() || placing)
        return;
    placing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            placing = false;
            if (holding())
                place();
        },
        Qt::QueuedConnection);
}

void HandleGrip::place()
{
    const QStyleOptionSlider option = DrawnBar::optionOf(bar);
    const QStyle* style = bar->style();
    const QRect groove = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, bar);
    const QRect handle = style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    const bool across = bar->orientation() == Qt::Horizontal;
    const int length = across ? handle.width() : handle.height();
    const int start = across ? groove.x() : groove.y();
    const int span = (across ? groove.width() : groove.height()) - length;
    const QPoint on = bar->mapFromGlobal(pointer);
    const int at = (across ? on.x() : on.y()) - int(std::lround(share * length));
    int position = QStyle::sliderValueFromPosition(bar->minimum(), bar->maximum(), at - start, span,
                                                   option.upsideDown);
    const int snapDistance = style->pixelMetric(QStyle::PM_MaximumDragDistance, &option, bar);
    if (snapDistance >= 0 && !bar->rect().adjusted(-snapDistance, -snapDistance, snapDistance, snapDistance).contains(on))
        position = snapBack;
    bar->setSliderPosition(position);
}

} // namespace pagesupport
