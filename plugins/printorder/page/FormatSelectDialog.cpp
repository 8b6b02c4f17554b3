#include "FormatSelectDialog.h"
#include "ui_FormatSelectDialog.h"

#include "ArticleListing.h"
#include "RichTextTabWidget.h"

#include <QSettings>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QVBoxLayout>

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
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("Userdata"));
        netto = settings.value(QStringLiteral("netto"), false).toBool();
        settings.endGroup();
    }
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
#ifdef KV_PHOTOBOOK
    const QStringList filter = articleFilter;
#else
    const QStringList filter;
#endif
    building = true;
    const auto groups = articlelisting::groups(artikelListe, warengruppe, filter);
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
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* tree = new QTreeWidget(page);
    articlelisting::setupTree(tree);
    connect(tree, &QTreeWidget::itemClicked, this, &FormatSelectDialog::TreeItemClicked);
    // The chosen article follows the selected row, whether the row was
    // clicked or reached with the keyboard.
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree]() {
        if (building)
            return;
        QTreeWidgetItem* row = tree->currentItem();
        if (row && row->isSelected())
            chooseRow(tree, row);
    });
    GenerateArtikel(tree, name, ui->tabWidget->count() == 0);
    layout->addWidget(tree);
    ui->tabWidget->addTab(page, QStringLiteral(" ") + name + QStringLiteral(" "));
}

void FormatSelectDialog::GenerateArtikel(QTreeWidget* tree, const QString& name, bool first)
{
#ifdef KV_PHOTOBOOK
    const QStringList filter = articleFilter;
#else
    const QStringList filter;
#endif
    for (const ArtikelStruct& article : qAsConst(artikelListe)) {
        if (article.WGName != name || !articlelisting::offered(article, warengruppe, filter))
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
    for (QTreeWidget* other : trees()) {
        if (other != tree)
            other->clearSelection();
    }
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
