// What the article selection dialog and the format selection dialog show
// alike: one tab per article group of the product line, each with a tree of
// its articles, and the article chosen in them by click, keyboard or
// preselection.
#pragma once

#include "ArtikelStruct.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

class ArticleChoiceDialog : public QDialog
{
    Q_OBJECT

public:
    // The article that the confirming button would hand on.
    ArtikelStruct chosenArticle() const { return currentArtikel; }
    // Shows the prices of `articles` (the price plugin's list as charged
    // now) in the rows of their article numbers and takes them for the
    // chosen article; the choice, the highlighted row and the customer's
    // other settings stay.
    void updatePrices(const QList<ArtikelStruct>& articles);

protected:
    // `articleFilter`: the article numbers offered (empty: every article of
    // the product line). Reads "netto".
    ArticleChoiceDialog(QWidget* parent, const QList<ArtikelStruct>& articles, const QString& warengruppe,
                        const QStringList& articleFilter);

    // Builds the tabs into `tabs`, groups "0300" last. The first row of the
    // first tab is preselected, then every row whose article `remembered`
    // names (a later preselection wins); the tab of the chosen row is
    // brought to the front. With `groupNumbers` every tab page carries its
    // group number as the property "WGNummer". Every tree with a selected
    // row gets the focus.
    void GenerateWG(QTabWidget* tabs, bool groupNumbers,
                    const std::function<bool(const ArtikelStruct&)>& remembered = {});
    QList<QTreeWidget*> trees() const;
    // Makes `row` the current, selected row of its tree and its article the
    // chosen one; the other trees lose their selection, so that the one
    // highlighted row is always the article the dialog hands on.
    void preselect(QTreeWidget* tree, QTreeWidgetItem* row);
    // Brings the tab of the highlighted row to the front (none: the tabs
    // stay), so that the article the dialog hands on is in sight.
    void showChosen();
    // Nothing chosen and nothing highlighted.
    void clearChoice();
    // Shows what goes with the article of `row`, which has just become the
    // chosen one.
    virtual void GenerateOptions(QTreeWidgetItem* row) = 0;
    // After updatePrices: the other prices the dialog shows.
    virtual void pricesUpdated() {}

    QList<ArtikelStruct> artikelListe;
    ArtikelStruct currentArtikel;
    QString warengruppe;
    // Article numbers the photo-book page offers (empty: all of the line;
    // always empty for print orders).
    QStringList articleFilter;
    bool netto = false;
    // Set while rows are selected by the program, not by the customer.
    bool building = false;

private slots:
    void TreeItemClicked(QTreeWidgetItem* item, int column);

private:
    void AddTab(const QString& name, const QString& nummer, bool groupNumbers,
                const std::function<bool(const ArtikelStruct&)>& remembered);
    void GenerateArtikel(QTreeWidget* tree, const QString& groupName, bool firstTab,
                         const std::function<bool(const ArtikelStruct&)>& remembered);
    // The customer chose `row`: the other trees lose their selection.
    void chooseRow(QTreeWidget* tree, QTreeWidgetItem* row);

    QTabWidget* tabWidget = nullptr;
};
