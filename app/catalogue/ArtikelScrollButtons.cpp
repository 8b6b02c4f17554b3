/*
 * Switches the two arrow buttons on and off by the strip's signals and moves the strip's scroll
 * bar on request. The last signal wins: a strip that fits completely reports left end, right end
 * and then ScrollOff, so both buttons end up disabled.
 */
#include "ArtikelScrollButtons.h"

#include <QAbstractButton>
#include <QScrollBar>

#include "ArtikelScrollArea.h"

ArtikelScrollButtons::ArtikelScrollButtons(ArtikelScrollArea* area_, QAbstractButton* left_,
                                           QAbstractButton* right_, QObject* parent)
    : QObject(parent)
    , area(area_)
    , left(left_)
    , right(right_)
{
    if (!area)
        return;
    connect(area, &ArtikelScrollArea::ScrollLeftEnd, this, &ArtikelScrollButtons::ScrollLeftEnd);
    connect(area, &ArtikelScrollArea::ScrollRightEnd, this, &ArtikelScrollButtons::ScrollRightEnd);
    connect(area, &ArtikelScrollArea::ScrollOff, this, &ArtikelScrollButtons::ScrollOff);
    connect(area, &ArtikelScrollArea::ScrollCenter, this, &ArtikelScrollButtons::ScrollCenter);
}

void ArtikelScrollButtons::setStates(bool leftEnabled, bool rightEnabled)
{
    // The QPointer members turn null when a button is destroyed, hence the tests here.
    if (left)
        left->setEnabled(leftEnabled);
    if (right)
        right->setEnabled(rightEnabled);
}

void ArtikelScrollButtons::ScrollLeftEnd()
{
    setStates(false, true);
}

void ArtikelScrollButtons::ScrollRightEnd()
{
    setStates(true, false);
}

void ArtikelScrollButtons::ScrollOff()
{
    setStates(false, false);
}

void ArtikelScrollButtons::ScrollCenter()
{
    setStates(true, true);
}

void ArtikelScrollButtons::scrollLeft()
{
    // QScrollBar clamps the value to its range: from 100 the step of 195 gives -95, which becomes
    // 0.
    if (area)
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() - kStep);
}

void ArtikelScrollButtons::scrollRight()
{
    if (area)
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->value() + kStep);
}
