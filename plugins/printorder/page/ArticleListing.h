// What the two article dialogs of the print-order and photo-book pages
// share: the article groups of a product line, the size and price texts of
// an article row, and filling one tree row.
#pragma once

#include "ArtikelStruct.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class QObject;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace articlelisting {

// True when the article belongs to the product line and passes the filter
// (an empty filter passes everything).
bool offered(const ArtikelStruct& article, const QString& warengruppe, const QStringList& filter);

// (group name, group number) of the product line in the order of each
// group's first article, groups numbered "0300" after all others; of two
// groups with the same name the first number counts. With a filter, a
// group counts only through articles the filter passes.
QList<QPair<QString, QString>> groups(const QList<ArtikelStruct>& articles, const QString& warengruppe,
                                      const QStringList& filter);

// "102 x 152 mm": the smaller side first.
QString sizeText(const ArtikelStruct& article);

// Sets up a tree with the five article columns.
void setupTree(QTreeWidget* tree);

// A tab page for owner holding one article tree (set up as by setupTree)
// without margins; the page is the tree's parent widget.
QTreeWidget* newTreePage(QWidget* owner);

// Calls choose with the tree and its current row whenever the selection
// reaches a row, by click or keyboard, except while *building is set.
void followSelection(QTreeWidget* tree, QObject* context, const bool* building,
                     const std::function<void(QTreeWidget*, QTreeWidgetItem*)>& choose);

// Clears the selection of every tree but keep.
void clearOtherSelections(const QList<QTreeWidget*>& trees, const QTreeWidget* keep);

// Fills the five columns of a row for the article, with its price text
// (running promotion in red, plain price, or one line per quantity step) and the
// article under Qt::UserRole of column 0.
void fillRow(QTreeWidgetItem* row, const ArtikelStruct& article, bool netto);

// The article stored in a row.
ArtikelStruct articleOf(const QTreeWidgetItem* row);

// Splits the photo-book article filter text at "," (empty parts dropped).
QStringList splitFilter(const QString& text);

} // namespace articlelisting
