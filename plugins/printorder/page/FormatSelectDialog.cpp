#include "FormatSelectDialog.h"
#include "ui_FormatSelectDialog.h"

#include "ArticleListing.h"
#include "ArticleOptions.h"
#include "RichTextTabWidget.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#ifdef KV_PHOTOBOOK
FormatSelectDialog::FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe,
                                       QString warengruppe, QString artikelFilter)
#else
FormatSelectDialog::FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe,
                                       QString warengruppe)
#endif
    : QDialog(parent)
    , ui(new Ui::FormatSelectDialog)
{
    ui->setupUi(this);
    netto = articleoptions::nettoPrices();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Bitte wählen Sie den gewünschten Artikel"));
    setFixedSize(700, 500);

    this->artikelListe = artikelListe;
    this->warengruppe = warengruppe;
#ifdef KV_PHOTOBOOK
    articleFilter = articlelisting::splitFilter(artikelFilter);
#endif
    ui->comboOberflaeche->setEnabled(false);
    GenerateWG();
}

FormatSelectDialog::~FormatSelectDialog()
{
    delete ui;
}

QList<QTreeWidget*> FormatSelectDialog::trees() const
{
    return ui->tabWidget->findChildren<QTreeWidget*>();
}

void FormatSelectDialog::GenerateWG()
{
    building = true;
    const auto groups = articlelisting::groups(artikelListe, warengruppe, articleFilter);
    for (const auto& group : groups)
        AddTab(group.first);
    building = false;
    for (QTreeWidget* tree : trees()) {
        if (!tree->selectedItems().isEmpty())
            tree->setFocus();
    }
}

void FormatSelectDialog::AddTab(const QString& name)
{
    QTreeWidget* tree = articlelisting::newTreePage(this);
    connect(tree, &QTreeWidget::itemClicked, this, &FormatSelectDialog::TreeItemClicked);
    // The chosen article follows the selected row, whether the row was
    // clicked or reached with the keyboard.
    articlelisting::followSelection(tree, this, &building,
                                    [this](QTreeWidget* t, QTreeWidgetItem* row) { chooseRow(t, row); });
    GenerateArtikel(tree, name, ui->tabWidget->count() == 0);
    ui->tabWidget->addTab(tree->parentWidget(), QStringLiteral(" ") + name + QStringLiteral(" "));
}

void FormatSelectDialog::GenerateArtikel(QTreeWidget* tree, const QString& name, bool first)
{
    for (const ArtikelStruct& article : qAsConst(artikelListe)) {
        if (article.WGName != name || !articlelisting::offered(article, warengruppe, articleFilter))
            continue;
        if (article.Breite == 0 && article.Hoehe == 0)
            continue;
        auto* row = new QTreeWidgetItem(tree);
        articlelisting::fillRow(row, article, netto);
        if (first && tree->topLevelItemCount() == 1) {
            tree->setCurrentItem(row);
            currentArtikel = article;
            GenerateOptions(row);
        }
    }
}

void FormatSelectDialog::GenerateOptions(QTreeWidgetItem* row)
{
    ui->comboOberflaeche->setEnabled(false);
    ui->comboOberflaeche->clear();
    const ArtikelStruct article = articlelisting::articleOf(row);
    ui->comboOberflaeche->addItems(article.Oberflaechen);
    if (ui->comboOberflaeche->count() > 0)
        ui->comboOberflaeche->setEnabled(true);
}

void FormatSelectDialog::chooseRow(QTreeWidget* tree, QTreeWidgetItem* row)
{
    const bool wasBuilding = building;
    building = true;
    articlelisting::clearOtherSelections(trees(), tree);
    building = wasBuilding;
    currentArtikel = articlelisting::articleOf(row);
    GenerateOptions(row);
}

void FormatSelectDialog::TreeItemClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    chooseRow(item->treeWidget(), item);
}

void FormatSelectDialog::SetOrderItem(OrderItem item)
{
    const QString title = QStringLiteral(" ") + item.Artikel.WGName + QStringLiteral(" ");
    int tab = -1;
    for (int i = 0; i < ui->tabWidget->count(); ++i) {
        if (ui->tabWidget->tabText(i) == title) {
            tab = i;
            break;
        }
    }
    if (tab < 0)
        return;
    ui->tabWidget->setCurrentIndex(tab);
    const QList<QTreeWidget*> pageTrees = ui->tabWidget->widget(tab)->findChildren<QTreeWidget*>();
    for (QTreeWidget* tree : pageTrees) {
        tree->setFocus();
        const QList<QTreeWidgetItem*> rows = tree->findItems(item.Artikel.ArtNr, Qt::MatchExactly, 0);
        if (rows.isEmpty())
            continue;
        building = true;
        tree->setCurrentItem(rows.first());
        rows.first()->setSelected(true);
        building = false;
        currentArtikel = articlelisting::articleOf(rows.first());
        GenerateOptions(rows.first());
        const int surface = ui->comboOberflaeche->findText(item.CurrentOberflaeche, Qt::MatchExactly);
        if (surface >= 0)
            ui->comboOberflaeche->setCurrentIndex(surface);
    }
}

void FormatSelectDialog::on_pushButton_2_clicked()
{
    OrderItem line(artikelListe);
    line.Artikel = currentArtikel;
    line.CurrentOberflaeche = ui->comboOberflaeche->currentText();
    emit OrderItemSelected(line);
    close();
}

void FormatSelectDialog::on_pushButton_clicked()
{
    close();
}
