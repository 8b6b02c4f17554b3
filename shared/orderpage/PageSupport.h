// Pieces that the print-order page and the photo-book page build alike: the
// data folders, the order-id check, the look of an order table, its "Alle
// ändern" bar, the cart button, the progress bar's inner label and the
// question before a picture is removed.
#pragma once

#include <QDir>
#include <QString>

class QProgressBar;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

namespace pagesupport {

// Widths of the first three columns of an order table: the picture, the
// quantity (in the photo book: the page order) and the options.
constexpr int kPictureColumnWidth = 100;
constexpr int kMiddleColumnWidth = 60;
constexpr int kEditColumnWidth = 180;
// The height of an order table's rows.
constexpr int kRowHeight = 80;

// The subfolder `name` of the application data folder, made (with the data
// folder) when missing. When it cannot be made the result stays at the data
// folder.
QDir dataSubfolder(const QString& name);

// Order ids name order files: only a non-empty run of decimal digits is one.
bool isOrderId(const QString& text);

// Rows selected whole, no grid, no frame, no headers, last column
// stretching, rows kRowHeight pixels high, columns 0 to 2 as wide as above, no
// horizontal scroll bar.
void setUpOrderTable(QTableView* view);

// The narrowest page whose order table gives its last column `lastColumn`
// pixels beside the other columns (`otherColumns` pixels together), with
// room for the table's vertical scroll bar, the frame of the tabs around it
// and the page's margins; never below 420, the page's usual minimum.
int orderPageMinimumWidth(const QWidget* page, int otherColumns, int lastColumn);

// The bar above an order table with the button "TopButton" ("Alle ändern"),
// added to `pageLayout`; returns the button.
QPushButton* addAllChangeBar(QWidget* page, QVBoxLayout* pageLayout);

// The cart button "WarenkorbButton" (disabled) at the right of `strip`, which
// gets its row layout here.
QPushButton* addCartButton(QWidget* strip);

// Hides the bar's own text and puts a centred label inside it; false when the
// bar showed no text (nothing is changed then).
bool addProgressLabel(QProgressBar* bar);
// Writes the bar's format with %p, %v and %m filled in into its inner label
// (a maximum below 1 gives 0 percent).
void updateProgressLabel(QProgressBar* bar);

// Asks whether the picture `fileName` is to be removed from the order
// (OK / "Abbrechen", Cancel by default); true for OK.
bool askRemovePicture(QWidget* parent, const QString& fileName);

} // namespace pagesupport
