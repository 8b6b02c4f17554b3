/*
 * Lets the customer swap the article and surface of one line. The constructor hands the article
 * list, group and filter to the base class and has it fill the tabs. SetOrderItem then moves the
 * choice to the line's present article, and GenerateOptions refills the surface list for a row.
 * The result leaves only through OrderItemSelected.
 */
#include "FormatSelectDialog.h"
#include "ui_FormatSelectDialog.h"

#include "ArticleListing.h"
#include "RichTextTabWidget.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

#ifdef KV_PHOTOBOOK
FormatSelectDialog::FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe,
                                       QString warengruppe, QString artikelFilter)
    : ArticleChoiceDialog(parent, artikelListe, warengruppe, articlelisting::splitFilter(artikelFilter))
#else
FormatSelectDialog::FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe,
                                       QString warengruppe)
    : ArticleChoiceDialog(parent, artikelListe, warengruppe, QStringList())
#endif
    , ui(new Ui::FormatSelectDialog)
{
    ui->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setWindowTitle(QStringLiteral("Bitte wählen Sie den gewünschten Artikel"));
    setFixedSize(700, 500);

    ui->comboOberflaeche->setEnabled(false);
    // Unlike the article dialog, no remembered choice and no group numbers.
    GenerateWG(ui->tabWidget, false);
}

FormatSelectDialog::~FormatSelectDialog()
{
    delete ui;
}

void FormatSelectDialog::GenerateOptions(QTreeWidgetItem* row)
{
    // Lifts the lock that SetOrderItem sets when the line's article is not listed.
    ui->pushButton_2->setEnabled(true);
    ui->comboOberflaeche->setEnabled(false);
    ui->comboOberflaeche->clear();
    const ArtikelStruct article = articlelisting::articleOf(row);
    ui->comboOberflaeche->addItems(article.Oberflaechen);
    // An article without surfaces leaves the list empty and locked, so the confirmed line carries
    // an empty surface.
    if (ui->comboOberflaeche->count() > 0)
        ui->comboOberflaeche->setEnabled(true);
}

void FormatSelectDialog::SetOrderItem(OrderItem item)
{
    // Tab texts are compared with a space on either side: group "Poster" matches only " Poster ".
    // Without a match the dialog keeps its present choice.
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
    bool found = false;
    const QList<QTreeWidget*> pageTrees = ui->tabWidget->widget(tab)->findChildren<QTreeWidget*>();
    for (QTreeWidget* tree : pageTrees) {
        tree->setFocus();
        const QList<QTreeWidgetItem*> rows = tree->findItems(item.Artikel.ArtNr, Qt::MatchExactly, 0);
        if (rows.isEmpty())
            continue;
        found = true;
        preselect(tree, rows.first());
        // Looked up only after preselect, because the list must hold this article's surfaces. A
        // surface no longer offered leaves the list's current entry.
        const int surface = ui->comboOberflaeche->findText(item.CurrentOberflaeche, Qt::MatchExactly);
        if (surface >= 0)
            ui->comboOberflaeche->setCurrentIndex(surface);
    }
    // The line's article is no longer offered: its group's tab shows no
    // choice, so none from another tab may be taken unseen; "Fertig" waits
    // until the customer chooses a row.
    if (!found) {
        clearChoice();
        ui->pushButton_2->setEnabled(false);
    }
}

void FormatSelectDialog::on_pushButton_2_clicked()
{
    // A fresh line: only article and surface are set here, not the edited line's quantity or
    // picture.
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
