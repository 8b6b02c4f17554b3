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

// The subfolder `name` of the application data folder, made (with the data
// folder) when missing. When it cannot be made the result stays at the data
// folder.
QDir dataSubfolder(const QString& name);

// Order ids name order files: only a non-empty run of decimal digits is one.
bool isOrderId(const QString& text);

// Rows selected whole, no grid, no frame, no headers, last column
// stretching, rows 80 pixels high, columns 0 to 2 100, 60 and 180 pixels
// wide, no horizontal scroll bar.
void setUpOrderTable(QTableView* view);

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
