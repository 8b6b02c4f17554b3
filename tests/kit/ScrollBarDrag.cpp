/*
 * Asks a scroll bar's style for its geometry and uses that to judge and plan vertical drags. The
 * geometry is read afresh on each call, so it follows changes of range and size.
 */
#include "ScrollBarDrag.h"

#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace kvtest {

namespace {

// The bar's protected initStyleOption, reached through a pointer to the
// member.
struct DrawnBar : QScrollBar
{
    // Naming the member through the derived class satisfies the protected access check, while the
    // pointer's type stays that of a QScrollBar member, so the bar needs no cast.
    static QStyleOptionSlider option(const QScrollBar* bar)
    {
        QStyleOptionSlider opt;
        (bar->*(&DrawnBar::initStyleOption))(&opt);
        return opt;
    }
};

QRect partOf(const QScrollBar* bar, QStyle::SubControl part)
{
    const QStyleOptionSlider opt = DrawnBar::option(bar);
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

} // namespace

QRect handleOf(const QScrollBar* bar)
{
    return partOf(bar, QStyle::SC_ScrollBarSlider);
}

QRect grooveOf(const QScrollBar* bar)
{
    return partOf(bar, QStyle::SC_ScrollBarGroove);
}

QString handleAwayFrom(const QScrollBar* bar, int pointer, double grabbed)
{
    const QRect now = handleOf(bar);
    const QRect groove = grooveOf(bar);
    const int span = groove.height() - now.height();
    const int wanted =
        std::clamp(pointer - int(std::lround(grabbed * now.height())), groove.top(), groove.top() + span);
    // Half a step's travel plus two pixels: span 200 and range 0 to 10 allow 2 + 200 / 20 = 12.
    // The max avoids dividing by zero when the range is empty.
    const int slack = 2 + span / std::max(1, 2 * (bar->maximum() - bar->minimum()));
    if (std::abs(now.top() - wanted) <= slack)
        return {};
    return QStringLiteral("pointer at %1, handle from %2 (wanted %3), at %4 of %5")
        .arg(pointer)
        .arg(now.top())
        .arg(wanted)
        .arg(bar->value())
        .arg(bar->maximum());
}

// step must be positive for the loops to end. Groove 0 to 99, pointer 50, step 20 gives 30, 10,
// then 0 to 80, then 99, 79, 59.
QList<int> upDownAndBack(const QScrollBar* bar, int pointer, int step)
{
    QList<int> path;
    const QRect groove = grooveOf(bar);
    for (int y = pointer - step; y > groove.top(); y -= step)
        path << y;
    for (int y = groove.top(); y < groove.bottom(); y += step)
        path << y;
    for (int y = groove.bottom(); y > groove.center().y(); y -= step)
        path << y;
    return path;
}

} // namespace kvtest
