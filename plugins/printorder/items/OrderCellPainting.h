// Drawing helpers shared by the order cell delegates (internal).
#pragma once

#include <QRect>
#include <QStyleOptionViewItem>

class QEvent;
class QPainter;
class QModelIndex;

namespace ordercells {

// Makes sure the icons of the order-item classes are registered.
void initResources();
// The frame rectangle of a cell: top moved down by 1; in column 0 the left
// moved right by 1, in column 3 the right moved left by 1.
QRect frameRect(const QRect& cell, int column);
// Fills the frame rectangle (selection, alternating rows) and draws the
// ruling lines of the cell.
void paintCellFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index);
// Text colour of a cell: highlighted text when selected, else text.
QColor textColour(const QStyleOptionViewItem& option);
// Draws a push button with icon and text through the application style.
void paintButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                 const QString& text, const QString& iconPath, bool sunken);
// Mouse handling of a cell button: a press remembers the cell (so that it
// is drawn sunken), a release forgets it. True for a release inside hit.
bool buttonReleased(const QEvent* event, const QModelIndex& index, const QRect& hit, int& pressedRow,
                    int& pressedColumn);

} // namespace ordercells
