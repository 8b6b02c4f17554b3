/*
 * Builds a table of albums from the price list and one JSON settings file per album, then hands
 * the chosen quantities back as a map. The constructor settles the folders, the net or gross
 * choice and the table before it calls GenerateArtikel, which relies on all three. GenerateArtikel
 * prices an album from the order's pages and opens a spin box in its quantity cell. Those spin
 * boxes write into the model, so the "Weiter" slot reads its result from the model alone. Column 0
 * holds the article number and column 3 the quantity, and both methods depend on these positions.
 */
#include "EADialog.h"
#include "ui_EADialog.h"

#include "ArticleOptions.h"
#include "PreisInterface.h"
#include "SpinBoxDelegate.h"

#include <QDebug>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocale>
#include <QPixmap>
#include <QRegularExpression>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>

namespace {

// Names from price list and templates become file names only in this form:
// no separators, no way out of the folder.
bool isSafeName(const QString& name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern allows dots, so the two folder names made only of dots are ruled out separately.
    // An empty name fails because the pattern needs at least one character.
    return safe.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

} // namespace

// A null preis is accepted: the article list stays empty, GenerateArtikel returns at once and the
// dialog shows an empty table.
EADialog::EADialog(QWidget* parent, PreisInterface* preis, QVariantMap orderMap)
    : QDialog(parent)
    , ui(new Ui_EADialog)
    , preis(preis)
    , orderMap(std::move(orderMap))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    if (preis)
        artikelListe = preis->GetArtikelListe();

    // Both folders start at the current directory and move to the application data folder if that
    // exists. Each later step down is taken only if the subfolder is there, so a full installation
    // ends in Products/Settings and Products/img, while a missing subfolder leaves the search in
    // its parent.
    imgDir = QDir(QDir::currentPath());
    settingsDir = QDir(QDir::currentPath());
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (appData.exists()) {
        imgDir = appData;
        settingsDir = appData;
        if (appData.exists(QStringLiteral("Products"))) {
            imgDir.cd(QStringLiteral("Products"));
            settingsDir.cd(QStringLiteral("Products"));
        }
    }
    if (settingsDir.exists(QStringLiteral("Settings")))
        settingsDir.cd(QStringLiteral("Settings"));
    if (imgDir.exists(QStringLiteral("img")))
        imgDir.cd(QStringLiteral("img"));

    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Bitte wählen Sie eine Option"));

    // Read before GenerateArtikel runs, since the prices and the VAT text of the rows are fixed
    // when the rows are made.
    netto = articleoptions::nettoPrices();

    tableView = new QTableView(ui->Maincontainer);
    // setModel does not take ownership, so the dialog is the model's parent and deletes it.
    auto* model = new QStandardItemModel(0, 4, this);
    tableView->setModel(model);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setShowGrid(false);
    tableView->setAlternatingRowColors(true);
    tableView->setIconSize(QSize(100, 100));
    tableView->horizontalHeader()->hide();
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tableView->verticalHeader()->setDefaultSectionSize(105);
    tableView->setFrameShape(QFrame::NoFrame);
    tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Has to be set before rows are added: GenerateArtikel opens persistent editors, and these
    // come from the delegate in force at that moment. The view does not own the delegate through
    // this call; the parent argument does that and also tells the delegate which model to write
    // to.
    tableView->setItemDelegateForColumn(3, new SpinBoxDelegate(tableView));

    GenerateArtikel(tableView, QStringLiteral("BUCH"), QStringLiteral("BB15"));
    ui->MaincontainerLayout->addWidget(tableView);
}

EADialog::~EADialog()
{
    delete ui;
}

// Base, page and standard article prices all pass through here, so one total never mixes net and
// gross.
double EADialog::priceOf(const ArtikelStruct& article) const
{
    return netto ? article.PreisNetto : article.Preis;
}

// An album gets a row only if its settings file opens and parses and at least one page of the
// order has a counterpart in the file's PAIRING map. Rows are appended, so a second call adds to
// what the view already shows.
void EADialog::GenerateArtikel(QTableView* view, QString warengruppe, QString filter)
{
    auto* model = qobject_cast<QStandardItemModel*>(view->model());
    if (!model || !preis)
        return;
    const QString vatText = netto ? QStringLiteral("exkl. MwSt.") : QStringLiteral("inkl. MwSt.");
    const QLocale german(QLocale::German, QLocale::Germany);

    for (const ArtikelStruct& album : artikelListe) {
        if (album.Warengruppe != warengruppe || !album.ArtNr.contains(filter, Qt::CaseInsensitive))
            continue;
        if (!isSafeName(album.ArtNr))
            continue;

        QFile file(settingsDir.absoluteFilePath(album.ArtNr + QStringLiteral(".json")));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            continue;
        qDebug().noquote() << document.toJson(QJsonDocument::Compact);
        // A file whose top level is not an object gives an empty map here; its PAIRING is then
        // empty too, and the album drops out at the count check.
        const QVariantMap settings = document.object().toVariantMap();

        // A JSON null counts as absent. Without this test a null INCPAGES would turn into 0
        // instead of the default 16.
        auto present = [&settings](const char* key) {
            const QVariant value = settings.value(QLatin1String(key));
            return value.isValid() && !value.isNull();
        };

        // A missing, unreadable or rejected picture leaves the icon empty; the album is still
        // listed.
        QIcon icon;
        if (present("PREV")) {
            const QString prev = settings.value(QStringLiteral("PREV")).toString();
            if (isSafeName(prev) && imgDir.exists(prev)) {
                const QPixmap picture(imgDir.absoluteFilePath(prev));
                if (!picture.isNull())
                    icon = QIcon(picture.scaled(100, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
        }

        const int incPages = present("INCPAGES") ? settings.value(QStringLiteral("INCPAGES")).toInt() : 16;
        const ArtikelStruct base = preis->GetArtikel(settings.value(QStringLiteral("ARTIKELNUMMER")).toString());
        const ArtikelStruct standard =
            preis->GetArtikel(settings.value(QStringLiteral("DEFAULTARTIKEL")).toString());

        // EBMap maps album numbers to quantities, the same shape SetAccept reports, so earlier
        // choices can be shown again. An album not in it starts at 0.
        int menge = 0;
        if (orderMap.contains(QStringLiteral("EBMap")))
            menge = orderMap.value(QStringLiteral("EBMap")).toMap().value(album.ArtNr).toInt();

        const QVariant orders = orderMap.value(QStringLiteral("orders"));
        if (orders.typeId() != QMetaType::QVariantList)
            continue;
        // PAIRING leads from a page's article number to the article charged for that page in this
        // album. Pages without an entry add nothing to the price or to count.
        const QVariantMap pairing = settings.value(QStringLiteral("PAIRING")).toMap();
        double sum = 0;
        int count = 0;
        const QVariantList pages = orders.toList();
        for (int i = 0; i < pages.size(); ++i) {
            const QString artikel = pages.at(i).toMap().value(QStringLiteral("Artikel")).toString();
            const QString paired = pairing.value(artikel).toString();
            if (paired.isEmpty())
                continue;
            sum += priceOf(preis->GetArtikel(paired));
            // The first incPages places are covered by the base price, so the standard article is
            // taken off there and only the difference remains. With base 20.00, standard 1.00,
            // INCPAGES 2 and three paired pages at 3.00, sum is 2 + 2 + 3 = 7 and total 27.00. The
            // index counts unpaired pages too, so such a page uses up an included place.
            if (i < incPages)
                sum -= priceOf(standard);
            ++count;
        }
        if (count == 0)
            continue;
        const double total = priceOf(base) + sum;

        // The number is the item's text because on_pbWeiter_clicked reads it back as the key of
        // the quantity map.
        auto* pictureCell = new QStandardItem(icon, album.ArtNr);
        pictureCell->setSizeHint(QSize(100, 100));
        pictureCell->setEditable(false);
        auto* nameCell = new QStandardItem(QStringLiteral("ArtNr.: ") + album.ArtNr + QLatin1Char('\n')
                                           + album.Bezeichnung);
        // A total of exactly 0 leaves the cell blank instead of showing a price of 0,00.
        auto* priceCell = new QStandardItem(
            total == 0 ? QString()
                       : QStringLiteral("Preis : ") + german.toString(total, 'f', 2) + QStringLiteral(" €\n")
                             + vatText);
        auto* mengeCell = new QStandardItem(QString::number(menge));
        // The fifth, empty item widens the model to five columns. The header stretches its last
        // section, so this column takes up the spare width and the quantity column keeps its 50
        // pixels.
        model->appendRow({pictureCell, nameCell, priceCell, mengeCell, new QStandardItem});
        view->setColumnWidth(0, 105);
        view->setColumnWidth(1, 250);
        view->setColumnWidth(2, 100);
        view->setColumnWidth(3, 50);
        view->openPersistentEditor(model->index(model->rowCount() - 1, 3));
    }
}

// Albums left at 0 are reported as well, and if a number occurs in two rows the later one wins. A
// value is the text set by GenerateArtikel until the spin box writes an int over it, so a receiver
// has to accept both. The signal goes out before the dialog closes.
void EADialog::on_pbWeiter_clicked()
{
    QVariantMap quantities;
    QAbstractItemModel* model = tableView->model();
    for (int row = 0; row < model->rowCount(); ++row)
        quantities.insert(model->index(row, 0).data(Qt::EditRole).toString(),
                          model->index(row, 3).data(Qt::EditRole));
    emit SetAccept(quantities);
    close();
}

void EADialog::on_pbBack_clicked()
{
    close();
}
