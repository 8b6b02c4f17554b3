// A scroll bar's parts as Qt draws them, and a handle dragged through the
// window while the table takes new rows: where the pointer goes and whether
// the handle stays under it.
#pragma once

#include <QList>
#include <QRect>
#include <QString>

class QScrollBar;

namespace kvtest {

// The handle and the groove of `bar`, in the bar.
QRect handleOf(const QScrollBar* bar);
QRect grooveOf(const QScrollBar* bar);

// Empty when the handle of the vertical `bar` is under a pointer at
// `pointer` (in the bar), held at `grabbed` of its length from its top (to
// within half the pixels of one step of the bar, the handle kept in the
// groove); else where it is.
QString handleAwayFrom(const QScrollBar* bar, int pointer, double grabbed);

// Where a pointer that grabbed the handle of the vertical `bar` at
// `pointer` goes, `step` pixels at a time: up to the groove's top, down to
// its bottom, back to its middle.
QList<int> upDownAndBack(const QScrollBar* bar, int pointer, int step);

} // namespace kvtest
