/*
 * Shows the articles handed in as a price list and works out the shipping cost for the one
 * clicked. Filling cbProduktlinie in the constructor selects its first entry, and that change
 * builds the tabs through GenerateWG, AddTab and GenerateArtikel. Rows and shipping entries carry
 * their own copy of the article as item data, so showPricesOf has to renew these copies along with
 * artikelListe. TreeItemClicked stores the surcharge in zuschlag before showShippingCost adds it
 * to the shipping price. The netto flag is set once and decides between net and gross prices.
 */
#include "PreisDialog.h"

#include "ColumnFit.h"

#include <QEvent>
#include <QHash>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "CatalogueFormat.h"
#include "Promotion.h"
#include "ui_PreisDialog.h"

namespace {

const char kVersandLine[] = "VERSAND";
// The usual widths of the columns "ArtNr", "Name", "Größe" and
// "Seitenverhältnis".
const QList<int> kColumnWidths{80, 250, 100, 135};
const char kLateGroup[] = "0300";

QString lineText(const QString& code)
{
    if (code == QLatin1String("BILD"))
        return PreisDialog::tr("Fotos");
    if (code == QLatin1String("WALL"))
        return PreisDialog::tr("Wandbilder & Poster");
    if (code == QLatin1String("GIFT"))
        return PreisDialog::tr("Fotogeschenke");
    if (code == QLatin1String("SET"))
        return PreisDialog::tr("Sets & Packages");
    if (code == QLatin1String("BUCH"))
        return PreisDialog::tr("Fotobücher");
    // Codes without a text are left out of cbProduktlinie by GeneratePL; this keeps the shipping
    // articles of kVersandLine from showing up as a product line.
    return QString();
}

} // namespace

PreisDialog::PreisDialog(QWidget* parent, QList<ArtikelStruct> artikelListe, bool netto)
    : QDialog(parent)
    , ui(new Ui_PreisDialog)
    , artikelListe(std::move(artikelListe))
    , netto(netto)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    CatalogueFormat::placeOverCentralWidget(this, parent);
    setWindowTitle(tr("Preisliste"));
    // Both calls need the widgets and slot connections made by setupUi. GenerateVersand comes
    // first so that the shipping selection stands before GeneratePL builds the first tabs.
    GenerateVersand();
    GeneratePL();
}

PreisDialog::~PreisDialog()
{
    delete ui;
}

double PreisDialog::amountOf(const ArtikelStruct& artikel) const
{
    return netto ? artikel.PreisNetto : artikel.Preis;
}

// Names the ratio of the long to the short side, whichever way round they come: 130 x 180 gives
// 1.385 and is 2:3, 200 x 150 gives 1.333 and is 4:3. The limits themselves are excluded, and
// ratios in the gaps, such as 1.6, get an empty name.
QString PreisDialog::aspectRatioName(int breite, int hoehe)
{
    const int s = std::min(breite, hoehe);
    const int l = std::max(breite, hoehe);
    // Also avoids the division by 0; a side of 0 next to a positive one is named panorama.
    if (s <= 0)
        return l > 0 ? tr("Panorama") : QString();
    const double r = double(float(double(l) / double(s)));
    if (r > 1.76 && r < 1.84)
        return tr("16:9");
    if (r > 1.38 && r < 1.52)
        return tr("Klassisches Format (2:3)");
    if (r > 1.27 && r < 1.35)
        return tr("Digitales Format (4:3)");
    if (r > 1.9)
        return tr("Panorama");
    // An exact comparison works here because equal sides divide to exactly 1.0.
    if (r == 1.0)
        return tr("Quadratisch");
    return QString();
}

void PreisDialog::GenerateVersand()
{
    ui->cbVersandart->clear();
    for (const ArtikelStruct& a : qAsConst(artikelListe)) {
        if (a.Warengruppe == QLatin1String(kVersandLine) && a.Flags.contains(QStringLiteral("V"))) {
            ui->cbVersandart->addItem(a.Bezeichnung + tr(" - Preis: ") + CatalogueFormat::amount(amountOf(a))
                                          + QStringLiteral(" €"),
                                      QVariant::fromValue(a));
        }
    }
}

void PreisDialog::GeneratePL()
{
    QStringList codes;
    for (const ArtikelStruct& a : qAsConst(artikelListe)) {
        if (!codes.contains(a.Warengruppe))
            codes << a.Warengruppe;
    }
    // The first entry added becomes the current one and so triggers
    // on_cbProduktlinie_currentIndexChanged. The code goes along as item data because the text
    // shown is translated and cannot be compared with Warengruppe.
    for (const QString& code : qAsConst(codes)) {
        const QString text = lineText(code);
        if (!text.isEmpty())
            ui->cbProduktlinie->addItem(text, code);
    }
}

void PreisDialog::on_cbProduktlinie_currentIndexChanged(int index)
{
    GenerateWG(ui->cbProduktlinie->itemData(index).toString());
}

void PreisDialog::GenerateWG(QString line)
{
    QStringList groups;
    // The first pass gathers the groups other than kLateGroup, the second only that one, so its
    // tab comes last while the others keep list order: 0300, 0100, 0200 becomes 0100, 0200, 0300.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ArtikelStruct& a : qAsConst(artikelListe)) {
            if (a.Warengruppe != line)
                continue;
            const bool late = a.WGNummer == QLatin1String(kLateGroup);
            if (late != (pass == 1))
                continue;
            if (!groups.contains(a.WGName))
                groups << a.WGName;
        }
    }
    while (ui->tabWidget->count() > 0) {
        // removeTab only takes the page out of the tab widget; the page with its table has to be
        // deleted separately, so its pointer is fetched first.
        QWidget* page = ui->tabWidget->widget(0);
        ui->tabWidget->removeTab(0);
        delete page;
    }
    for (const QString& group : qAsConst(groups))
        AddTab(group);
}

void PreisDialog::AddTab(QString groupName)
{
    auto* page = new QWidget(this);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* table = new QTreeWidget(page);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Rows with several price steps are taller, as showPrice puts each step on its own line.
    table->setUniformRowHeights(false);
    table->setRootIsDecorated(false);
    table->setAlternatingRowColors(true);
    table->setHeaderLabels({tr("ArtNr"), tr("Name"), tr("Größe"), tr("Seitenverhältnis"), tr("Oberflächen"),
                            netto ? tr("Preis exkl. MwSt.") : tr("Preis inkl. MwSt.")});
    table->header()->setDefaultAlignment(Qt::AlignCenter);
    for (int c = 0; c < kColumnWidths.size(); ++c)
        table->header()->resizeSection(c, kColumnWidths.at(c));

    GenerateArtikel(table, groupName, false);
    // The usual widths, "Oberflächen" at the header's default; the price
    // column takes the rest.
    QList<int> usual = kColumnWidths;
    usual.append(table->header()->defaultSectionSize());
    ColumnFit::keepFitted(table, usual);

    layout->addWidget(table);
    ui->tabWidget->addTab(page, QStringLiteral(" ") + groupName + QStringLiteral(" "));
}

void PreisDialog::GenerateArtikel(QTreeWidget* table, QString groupName, bool)
{
    // Expects a new table: a second call for the same one would connect the click twice and double
    // its rows.
    connect(table, &QTreeWidget::itemClicked, this, &PreisDialog::TreeItemClicked);
    for (const ArtikelStruct& a : qAsConst(artikelListe)) {
        if (a.WGName != groupName)
            continue;
        auto* item = new QTreeWidgetItem(table);
        item->setText(0, a.ArtNr);
        item->setText(1, a.Bezeichnung);
        item->setText(2, QStringLiteral("%1 x %2 mm")
                             .arg(QString::number(std::min(a.Breite, a.Hoehe)),
                                  QString::number(std::max(a.Breite, a.Hoehe))));
        item->setText(3, aspectRatioName(a.Breite, a.Hoehe));
        item->setText(4, a.Oberflaechen.join(QLatin1Char(',')));

        showPrice(item, a);
        item->setTextAlignment(0, Qt::AlignHCenter);
        item->setTextAlignment(1, Qt::AlignLeft);
        item->setTextAlignment(2, Qt::AlignHCenter);
        item->setTextAlignment(3, Qt::AlignHCenter);
        item->setTextAlignment(4, Qt::AlignHCenter);
        item->setData(0, Qt::UserRole, QVariant::fromValue(a));
    }
}

// Also run again on existing rows by showPricesOf, so each branch sets the text colour anew;
// otherwise a row would stay red after its promotion. A running promotion goes before price steps,
// and a single step counts as none: the plain price is shown.
void PreisDialog::showPrice(QTreeWidgetItem* item, const ArtikelStruct& a)
{
    QFont font = item->font(5);
    font.setPointSize(9);
    font.setWeight(QFont::Bold);
    item->setFont(5, font);
    const bool steps = a.Staffelpreise.size() >= 2;
    if (promotionRunning(a)) {
        const double promo = netto ? a.AktionPreisNetto : a.AktionPreis;
        item->setText(5, CatalogueFormat::amount(promo) + tr(" € (Aktion)"));
        item->setForeground(5, QBrush(Qt::red));
        if (!steps)
            item->setTextAlignment(5, Qt::AlignHCenter);
    } else if (!steps) {
        item->setText(5, CatalogueFormat::amount(amountOf(a)) + QStringLiteral(" €"));
        item->setForeground(5, palette().brush(QPalette::Text));
        item->setTextAlignment(5, Qt::AlignHCenter);
    } else {
        QStringList lines;
        for (const Staffelpreis& step : a.Staffelpreise) {
            lines << tr("ab %1 Stk.: %2 €")
                         .arg(QString::number(step.ab),
                              CatalogueFormat::amount(netto ? step.preisNetto : step.preis));
        }
        item->setText(5, lines.join(QLatin1Char('\n')));
        item->setTextAlignment(5, Qt::AlignLeft | Qt::AlignVCenter);
        item->setForeground(5, palette().brush(QPalette::Text));
    }
}

// Renews prices in place, so tabs and selection stay. Articles missing from the argument keep
// their old data, numbers not yet in artikelListe are ignored, and of two entries with one number
// the last wins.
void PreisDialog::showPricesOf(const QList<ArtikelStruct>& articles)
{
    QHash<QString, ArtikelStruct> byNumber;
    for (const ArtikelStruct& a : articles)
        byNumber.insert(a.ArtNr, a);
    for (int i = 0; i < artikelListe.size(); ++i)
        artikelListe[i] = byNumber.value(artikelListe.at(i).ArtNr, artikelListe.at(i));
    QTreeWidgetItem* chosen = nullptr;
    for (QTreeWidget* table : ui->tabWidget->findChildren<QTreeWidget*>()) {
        for (int row = 0; row < table->topLevelItemCount(); ++row) {
            QTreeWidgetItem* item = table->topLevelItem(row);
            if (item->isSelected())
                chosen = item;
            const QString number = item->data(0, Qt::UserRole).value<ArtikelStruct>().ArtNr;
            if (!byNumber.contains(number))
                continue;
            item->setData(0, Qt::UserRole, QVariant::fromValue(byNumber.value(number)));
            showPrice(item, byNumber.value(number));
        }
    }
    for (int i = 0; i < ui->cbVersandart->count(); ++i) {
        const QString number = ui->cbVersandart->itemData(i).value<ArtikelStruct>().ArtNr;
        if (!byNumber.contains(number))
            continue;
        const ArtikelStruct& v = byNumber[number];
        // Changing an entry's data or text does not emit currentIndexChanged, so the sum has to be
        // refreshed below.
        ui->cbVersandart->setItemData(i, QVariant::fromValue(v));
        ui->cbVersandart->setItemText(i, v.Bezeichnung + tr(" - Preis: ") + CatalogueFormat::amount(amountOf(v))
                                             + QStringLiteral(" €"));
    }
    // The surcharge and shipping of the chosen article, when they show.
    if (chosen)
        TreeItemClicked(chosen, 0);
    else if (!ui->lbVersandkosten->text().isEmpty())
        showShippingCost();
}

// Each table has its own selection, so a click clears the others and at most one row stays chosen
// over all tabs. showPricesOf calls this too, to work out the amounts again.
void PreisDialog::TreeItemClicked(QTreeWidgetItem* item, int /*column*/)
{
    if (!item)
        return;
    QTreeWidget* clicked = item->treeWidget();
    const auto tables = findChildren<QTreeWidget*>();
    for (QTreeWidget* table : tables) {
        if (table != clicked)
            table->clearSelection();
    }

    const ArtikelStruct a = item->data(0, Qt::UserRole).value<ArtikelStruct>();
    ui->lbZuschlag->clear();
    ui->lbVersandkosten->clear();
    // Reset first, as an article without a surcharge must not keep that of the last click.
    zuschlag = 0.0f;
    if (!a.ZuschlagArtNr.isEmpty()) {
        for (const ArtikelStruct& z : qAsConst(artikelListe)) {
            if (z.ArtNr == a.ZuschlagArtNr) {
                ui->lbZuschlag->setText(z.Bezeichnung + tr(" - Preis: ") + CatalogueFormat::amount(amountOf(z))
                                        + QStringLiteral(" €"));
                zuschlag = float(amountOf(z));
            }
        }
    }
    showShippingCost();
}

// Adds the surcharge left by TreeItemClicked to the price of the chosen shipping entry: 2.50 and
// 4.90 give 7.40.
void PreisDialog::showShippingCost()
{
    const ArtikelStruct v = ui->cbVersandart->currentData(Qt::UserRole).value<ArtikelStruct>();
    const double total = double(zuschlag) + amountOf(v);
    ui->lbVersandkosten->setText(CatalogueFormat::amount(total)
                                 + (netto ? tr(" € (exkl. MwSt.)") : tr(" € (inkl. MwSt.)")));
}

void PreisDialog::on_cbVersandart_currentIndexChanged(int /*index*/)
{
    // Without a tab there is no article to ship, so the label stays as it is.
    if (ui->tabWidget->currentIndex() < 0)
        return;
    showShippingCost();
}

void PreisDialog::on_pushButton_clicked()
{
    close();
}
