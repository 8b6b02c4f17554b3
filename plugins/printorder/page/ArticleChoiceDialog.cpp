/*
 * Fills one tab per article group with a tree of articles and keeps a single article chosen across
 * all the trees. GenerateWG() builds the tabs and preselects; after that, selection changes and
 * clicks end in chooseRow(), which clears the other trees, copies the row's article to
 * currentArtikel and calls GenerateOptions(). The flag building is shared by all of this: while it
 * is set, selection changes made by the code are not taken for the user's. updatePrices()
 * refreshes rows and choice in place.
 */
#include "ArticleChoiceDialog.h"

#include "ArticleListing.h"
#include "ArticleOptions.h"

#include <QHash>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItem>

ArticleChoiceDialog::ArticleChoiceDialog(QWidget* parent, const QList<ArtikelStruct>& articles,
                                         const QString& warengruppe, const QStringList& articleFilter)
    : QDialog(parent)
    , artikelListe(articles)
    , warengruppe(warengruppe)
    , articleFilter(articleFilter)
    , netto(articleoptions::nettoPrices())
{
}

QList<QTreeWidget*> ArticleChoiceDialog::trees() const
{
    // Before GenerateWG() has set the tab widget the list is empty, so callers can loop over it
    // without a test.
    return tabWidget ? tabWidget->findChildren<QTreeWidget*>() : QList<QTreeWidget*>();
}

void ArticleChoiceDialog::GenerateWG(QTabWidget* tabs, bool groupNumbers,
                                     const std::function<bool(const ArtikelStruct&)>& remembered)
{
    tabWidget = tabs;
    building = true;
    const auto groups = articlelisting::groups(artikelListe, warengruppe, articleFilter);
    for (const auto& group : groups)
        AddTab(group.first, group.second, groupNumbers, remembered);
    building = false;
    // Preselecting happens before a page is in the tab widget, so the tab of the chosen row can be
    // brought to the front only now.
    showChosen();
    for (QTreeWidget* tree : trees()) {
        if (!tree->selectedItems().isEmpty())
            tree->setFocus();
    }
}

void ArticleChoiceDialog::AddTab(const QString& name, const QString& nummer, bool groupNumbers,
                                 const std::function<bool(const ArtikelStruct&)>& remembered)
{
    QTreeWidget* tree = articlelisting::newTreePage(this);
    connect(tree, &QTreeWidget::itemClicked, this, &ArticleChoiceDialog::TreeItemClicked);
    // The chosen article follows the selected row, whether the row was
    // clicked or reached with the keyboard.
    articlelisting::followSelection(tree, this, &building,
                                    [this](QTreeWidget* t, QTreeWidgetItem* row) { chooseRow(t, row); });
    // A click with Ctrl takes the highlight off a row; the chosen row keeps
    // it, since its article stays chosen until another row is.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree] {
        QTreeWidgetItem* row = tree->currentItem();
        // An empty selection is also what clearing the other trees leaves behind. The row is
        // selected again only if it holds the chosen article, by number and group; the flag keeps
        // this from counting as a new choice.
        if (building || !row || !tree->selectedItems().isEmpty())
            return;
        const ArtikelStruct article = articlelisting::articleOf(row);
        if (article.ArtNr.isEmpty() || article.ArtNr != currentArtikel.ArtNr
            || article.WGNummer != currentArtikel.WGNummer)
            return;
        building = true;
        row->setSelected(true);
        building = false;
    });
    // The count is read before addTab() below, so it is 0 for the first tab only.
    GenerateArtikel(tree, name, tabWidget->count() == 0, remembered);
    QWidget* page = tree->parentWidget();
    if (groupNumbers)
        page->setProperty("WGNummer", nummer);
    tabWidget->addTab(page, QStringLiteral(" ") + name + QStringLiteral(" "));
}

void ArticleChoiceDialog::GenerateArtikel(QTreeWidget* tree, const QString& groupName, bool firstTab,
                                          const std::function<bool(const ArtikelStruct&)>& remembered)
{
    for (const ArtikelStruct& article : qAsConst(artikelListe)) {
        if (article.WGName != groupName || !articlelisting::offered(article, warengruppe, articleFilter))
            continue;
        // An article with neither width nor height gets no row; one with a single measure, such as
        // 100 x 0, does.
        if (article.Breite == 0 && article.Hoehe == 0)
            continue;
        auto* row = new QTreeWidgetItem(tree);
        articlelisting::fillRow(row, article, netto);
        // The new row is already in the tree, so a count of 1 means the first row really made,
        // even if articles before it were skipped. It is the default choice; each remembered
        // article found later replaces it, so the last one stands.
        const bool first = firstTab && tree->topLevelItemCount() == 1;
        if (first || (remembered && remembered(article)))
            preselect(tree, row);
    }
}

void ArticleChoiceDialog::preselect(QTreeWidget* tree, QTreeWidgetItem* row)
{
    // The old value is restored instead of false, because during GenerateWG() the flag must stay
    // set after this call.
    const bool wasBuilding = building;
    building = true;
    articlelisting::clearOtherSelections(trees(), tree);
    tree->setCurrentItem(row);
    row->setSelected(true);
    building = wasBuilding;
    currentArtikel = articlelisting::articleOf(row);
    GenerateOptions(row);
}

void ArticleChoiceDialog::showChosen()
{
    if (!tabWidget)
        return;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* tree = tabWidget->widget(i)->findChild<QTreeWidget*>();
        // The first tab in order with a selected row wins; with none, the current tab stays.
        if (tree && !tree->selectedItems().isEmpty()) {
            tabWidget->setCurrentIndex(i);
            return;
        }
    }
}

void ArticleChoiceDialog::clearChoice()
{
    const bool wasBuilding = building;
    building = true;
    // With no tree to spare, every selection is cleared. GenerateOptions() is not called, so the
    // options are left as they are.
    articlelisting::clearOtherSelections(trees(), nullptr);
    building = wasBuilding;
    currentArtikel = ArtikelStruct();
}

void ArticleChoiceDialog::chooseRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    const bool wasBuilding = building;
    building = true;
    // The row's own tree is spared, since its selection is the one to keep.
    articlelisting::clearOtherSelections(trees(), tree);
    building = wasBuilding;
    currentArtikel = articlelisting::articleOf(row);
    GenerateOptions(row);
}

void ArticleChoiceDialog::updatePrices(const QList<ArtikelStruct>& articles)
{
    artikelListe = articles;
    QHash<QString, int> byNumber;
    for (int i = 0; i < artikelListe.size(); ++i) {
        // Keeps the first position of a number: for A, B, A the index holds A at 0 and B at 1.
        if (!byNumber.contains(artikelListe.at(i).ArtNr))
            byNumber.insert(artikelListe.at(i).ArtNr, i);
    }
    const auto fresh = [&](const QString& number) -> const ArtikelStruct* {
        const auto it = byNumber.constFind(number);
        return it == byNumber.constEnd() ? nullptr : &artikelListe.at(it.value());
    };
    for (QTreeWidget* tree : trees()) {
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = tree->topLevelItem(i);
            // Rows are matched by article number. One missing from the new list keeps its old
            // content, and no rows are added or removed, so the selection stays.
            if (const ArtikelStruct* article = fresh(articlelisting::articleOf(row).ArtNr))
                articlelisting::fillRow(row, *article, netto);
        }
    }
    // currentArtikel is a copy and does not follow its row, so it is renewed separately, before
    // pricesUpdated() is told.
    if (!currentArtikel.ArtNr.isEmpty()) {
        if (const ArtikelStruct* article = fresh(currentArtikel.ArtNr))
            currentArtikel = *article;
    }
    pricesUpdated();
}

void ArticleChoiceDialog::TreeItemClicked(QTreeWidgetItem* item, int)
{
    // A click on a row already selected changes no selection, but through this slot it still
    // renews the options.
    if (item)
        chooseRow(item->treeWidget(), item);
}
