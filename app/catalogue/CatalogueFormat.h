// Number and placement helpers of the catalogue's dialogs and tiles.
#pragma once

#include <QString>

class QWidget;

namespace CatalogueFormat {

// A money amount as the customer reads it: German number format, two
// decimals, thousands grouped ("1.234,50"); without the currency sign.
QString amount(double value);

// The main window's central area that a dialog with this parent is placed
// over: the descendant "centralWidget" of a parent named "MainWindow",
// otherwise the parent or its nearest ancestor named "centralWidget" that
// has a parent of its own. Null when there is none.
QWidget* findCentralWidget(QWidget* parent);

// Sizes `dialog` to 95 % of the central area (800 x 600 without one),
// centres it over that area and fixes its size.
void placeOverCentralWidget(QWidget* dialog, QWidget* parent);

} // namespace CatalogueFormat
