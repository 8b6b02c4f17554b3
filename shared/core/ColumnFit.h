// Fits the columns of a list to its texts within the room the list has.
//
// Every column gets what its texts and its header need, and its usual width
// as well when all usual widths fit; the last column takes what is left.
// When the texts need more room than there is, the columns whose texts have
// blanks wrap them (their rows grow), the roomiest first, each down to its
// longest word, so that the customer still reads every value; only what
// does not fit even then scrolls sideways.
#pragma once

#include <QList>

class QTreeWidget;

namespace ColumnFit {

// Fits tree now and again whenever its size changes; called again after its
// contents changed. usualWidths: the widths the columns have when there is
// room (missing or 0: only what the texts need).
void keepFitted(QTreeWidget* tree, const QList<int>& usualWidths);

} // namespace ColumnFit
