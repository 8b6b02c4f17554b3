/*
 * Lists past orders in one tree and the pictures of the selected order in a second one. The
 * constructor fills the list from history.db and then, given credentials, asks the order server;
 * replies arrive in handle_result, which sends the list request again after a re-login.
 * ParseAuftragsliste reads history.db anew, merges the server's orders into it, updates the rows
 * on screen and writes the file back. File and tree are joined by the order id in column 1, which
 * also names the archive that a selection opens.
 */
#include "HistoryDialog.h"

#include "AccountForms.h"
#include "ColumnFit.h"
#include "Crypto.h"
#include "HttpRequestWorker.h"
#include "KalvoraConfig.h"
#include "PreisInterface.h"
#include "WholeFile.h"

#include "SettingsAccess.h"
#include "ui_HistoryDialog.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStyle>

namespace {

const Qt::Alignment kCentred = Qt::AlignHCenter | Qt::AlignVCenter;
const QList<int> kOrderColumnWidths{50, 100, 250, 50, 150, 150};
const QList<int> kDetailColumnWidths{50, 200, 150, 100, 50, 200};

// The column count is set before the widths, because these address columns by index. Single
// selection of whole rows lets the selection handler take the first selected item as the order.
void setupTree(QTreeWidget* tree, const QStringList& headers, const QList<int>& widths, bool rootDecorated)
{
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->header()->setDefaultAlignment(Qt::AlignCenter);
    tree->setRootIsDecorated(rootDecorated);
    tree->setAlternatingRowColors(true);
    tree->setColumnCount(headers.size());
    tree->setHeaderLabels(headers);
    for (int i = 0; i < widths.size(); ++i)
        tree->setColumnWidth(i, widths.at(i));
}

// Only an order id of digits names an archive file.
bool isSafeAid(const QString& aid)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(aid).hasMatch();
}

} // namespace

// The steps build on each other: the trees need their columns before rows arrive, LoadHistoryFiles
// needs historyDir, and the server is asked once the local rows are in, so that its reply finds
// and updates them instead of adding a second row.
HistoryDialog::HistoryDialog(QWidget* parent, PreisInterface* preis, QString user, QString pass, QString token,
                             QString url)
    : QDialog(parent)
    , ui(new Ui_HistoryDialog)
    , preis(preis)
    , user(user)
    , pass(pass)
    , token(token)
    , url(url)
    , crypto(new Crypto)
{
    ui->setupUi(this);
    AccountForms::placeOnCentralArea(this, parent);
    setWindowTitle(tr("Auftragshistory"));
    ui->labelNotFound->hide();

    setupTree(ui->treeWidget, {tr("Nr"), tr("Auftragsnummer"), tr("gesendet am"), tr("Menge"), tr("Preis"), tr("Status")},
              kOrderColumnWidths, false);
    setupTree(ui->treeWidgetDetails,
              {tr("Nr"), tr("Dateiname"), tr("Artikel"), tr("Oberfläche"), tr("Menge"), tr("Optionen")},
              kDetailColumnWidths, true);

    // The order list needs the real width of its tree, which the layout
    // gives once it has run.
    layout()->activate();

    // A customer on a computer where nothing was ordered yet has no local
    // history: the folder is made, and the server's list shows their orders.
    const QDir dataDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    historyDir = QDir(dataDir.filePath(QStringLiteral("history")));
    if (!dataDir.mkpath(QStringLiteral("history")))
        qWarning().noquote() << "Auftragshistory: Ordner nicht anlegbar:" << historyDir.path();
    LoadHistoryFiles();
    // Before logging in there is nobody to ask the server about: the local
    // history is all there is, and the hint says where the rest is.
    const bool loggedIn = OrderApiRequest::hasCredentials(token, user, pass);
    ui->labelAnmelden->setVisible(!loggedIn);
    if (loggedIn)
        GetAuftragsliste();
    pendingAction.clear();
    tokenKey = QStringLiteral(KV_TOKEN_KEY);
    tokenIV = QStringLiteral(KV_TOKEN_IV);
}

// ui only points to widgets that are children of the dialog and go with it. crypto has no parent,
// so it is deleted by hand; preis was handed in and is not deleted here.
HistoryDialog::~HistoryDialog()
{
    delete ui;
    delete crypto;
}

// Codes 1 and 11 share a text, as do 10 and 13, so a text cannot be turned back into its code. A
// missing status field arrives as 0; an unlisted code such as 42 gives an empty text, which the
// caller shows and stores like the others.
QString HistoryDialog::StatusKlartext(int code)
{
    switch (code) {
    case 0: return QStringLiteral("defekt");
    case 1:
    case 11: return QStringLiteral("erfasst");
    case 2: return QStringLiteral("berechnet");
    case 3: return QStringLiteral("senden");
    case 4: return QStringLiteral("gesendet");
    case 5: return QStringLiteral("Produktion");
    case 6: return QStringLiteral("versand");
    case 7: return QStringLiteral("erledigt");
    case 8: return QStringLiteral("Abholung");
    case 9: return QStringLiteral("storniert");
    case 10:
    case 13: return QStringLiteral("bezahlt");
    case 12: return QStringLiteral("Bilddaten nicht komplett");
    case 99: return QStringLiteral("kein Status");
    default: return QString();
    }
}

QString HistoryDialog::dateText(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("dddd d MMMM yyyy hh:mm:ss"));
}

// The German locale swaps the separators: 1234.5 with netto false becomes "1.234,50 € (inkl.
// MwSt.)".
QString HistoryDialog::priceText(double amount, bool netto)
{
    return QLocale(QLocale::German, QLocale::Germany).toString(amount, 'f', 2)
        + (netto ? QStringLiteral(" €  (exkl. MwSt.)") : QStringLiteral(" € (inkl. MwSt.)"));
}

// The list is assigned on success alone, so it is untouched after false. An empty file is a parse
// error, but valid JSON without "Items", or with an array at its root, counts as success and
// yields an empty list.
bool HistoryDialog::readHistory(QVariantList* items) const
{
    QFile file(historyDir.filePath(QStringLiteral("history.db")));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return false;
    *items = document.object().value(QLatin1String("Items")).toVariant().toList();
    return true;
}

// Rows are appended without clearing the tree, so a second call would list the stored orders
// twice. The columns are fitted even when there is no history to show.
void HistoryDialog::LoadHistoryFiles()
{
    if (!historyDir.exists(QStringLiteral("history.db"))) {
        fitOrderColumns();
        return;
    }
    QVariantList items;
    if (readHistory(&items)) {
        QTreeWidgetItem* last = nullptr;
        int i = 0;
        for (const QVariant& value : items) {
            const QVariantMap item = value.toMap();
            ++i;
            auto* row = new QTreeWidgetItem(ui->treeWidget);
            row->setText(0, QString::number(i));
            row->setText(1, item.value(QStringLiteral("AID")).toString());
            row->setText(2, item.value(QStringLiteral("Datum")).toString());
            row->setText(3, item.value(QStringLiteral("GesamtMenge")).toString());
            row->setText(4, priceText(item.value(QStringLiteral("Preis")).toDouble(),
                                      item.value(QStringLiteral("netto")).toBool()));
            row->setText(5, item.value(QStringLiteral("Status")).toString());
            for (int c = 0; c < 6; ++c)
                row->setTextAlignment(c, kCentred);
            if (i == items.size())
                last = row;
        }
        // Selecting the last stored order makes the tree report a selection change; with an empty
        // history nothing is selected.
        if (last)
            last->setSelected(true);
    }
    fitOrderColumns();
    ui->treeWidget->scrollToBottom();
}

void HistoryDialog::fitOrderColumns()
{
    ColumnFit::keepFitted(ui->treeWidget, kOrderColumnWidths);
}

void HistoryDialog::GetAuftragsliste()
{
    QVariantMap body = OrderApiOrderList::request();
    OrderApiRequest::addCredentials(body, token, user, pass);
    OrderApiRequest::send(this, url, body, OrderApiTiming::current().requestMs,
                          &HistoryDialog::handle_result);
}

void HistoryDialog::Login()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    OrderApiRequest::send(this, url, body, OrderApiTiming::current().shortRequestMs,
                          &HistoryDialog::handle_result);
}

void HistoryDialog::handle_result(HttpRequestWorker* worker)
{
    const OrderApiReply reply = OrderApiReply::classify(worker);
    // Transport failures are kept as they are: the dialog goes on showing
    // what it has.
    if (reply.kind == OrderApiReply::TransportFailure) {
        QApplication::restoreOverrideCursor();
        return;
    }
    // False from settle ends the handling of this reply. Login is handed over as a callback, and
    // its own reply comes back through this method as "kv5getadress".
    if (!relogin.settle(this, OrderApiHandler::HistoryDialog, reply, token, pendingAction, [this]() { Login(); }))
        return;
    if (reply.action == QLatin1String("kv5getadress")) {
        ParseGetAdress(reply.map);
        // The token has to be taken over before the repeat, because GetAuftragsliste puts the
        // member into its request. Clearing pendingAction keeps a later login reply from asking
        // for the list again.
        if (!pendingAction.isEmpty()) {
            if (pendingAction == QLatin1String("kv5auftragsliste"))
                GetAuftragsliste();
            pendingAction.clear();
        }
    } else if (reply.action == QLatin1String("kv5auftragsliste")) {
        ParseAuftragsliste(reply.map);
    }
}

// The account state sits one level down, at status.status; a missing one converts to 0 and is
// refused like any other value but 1.
void HistoryDialog::ParseGetAdress(QMap<QString, QVariant> reply)
{
    const int status = reply.value(QStringLiteral("status")).toMap().value(QStringLiteral("status")).toInt();
    // Only an active account's reply is taken over.
    if (status != 1)
        return;
    token = reply.value(QStringLiteral("token")).toString();
    AccountForms::storeLoginRecord(reply, token);
}

// Handles each server order for file and tree in the same pass. Nothing is removed, so orders
// known only locally stay. For an order known to both, only the status and the time of the last
// change are replaced.
void HistoryDialog::ParseAuftragsliste(QMap<QString, QVariant> reply)
{
    QVariantList items;
    // The file is read again because the tree holds display texts, not the stored fields. The
    // result is remembered, since it decides at the end whether the file may be written.
    const bool readable = readHistory(&items);
    if (!readable)
        items.clear();

    const QLocale german(QLocale::German, QLocale::Germany);
    for (const QVariant& value : reply.value(QStringLiteral("auftraege")).toList()) {
        const QVariantMap order = value.toMap();
        const QString aid = order.value(QStringLiteral("AID")).toString();
        const QString text = StatusKlartext(order.value(QStringLiteral("status")).toInt());
        const QString lastchange = dateText(order.value(QStringLiteral("lastchange")).toLongLong());

        bool matched = false;
        // There is no break after a hit, so entries that share the id are all updated. toMap gives
        // a copy, and without the assignment back to stored the change would be lost.
        for (QVariant& stored : items) {
            QVariantMap item = stored.toMap();
            if (item.value(QStringLiteral("AID")).toString() != aid)
                continue;
            item.insert(QStringLiteral("Status"), text);
            item.insert(QStringLiteral("lastchange"), lastchange);
            stored = item;
            matched = true;
        }
        // A new entry uses the keys that LoadHistoryFiles reads, so it loads like any other row
        // next time. netto is false to agree with the "inkl. MwSt." text of the row added below.
        if (!matched)
            items.append(QVariantMap{{QStringLiteral("Datum"), dateText(order.value(QStringLiteral("datum")).toLongLong())},
                                     {QStringLiteral("AID"), aid},
                                     {QStringLiteral("Titel"), QStringLiteral("Internetbestellung")},
                                     {QStringLiteral("Preis"), order.value(QStringLiteral("preis")).toDouble()},
                                     {QStringLiteral("netto"), false},
                                     {QStringLiteral("GesamtMenge"), order.value(QStringLiteral("bilder")).toInt()},
                                     {QStringLiteral("Status"), text},
                                     {QStringLiteral("lastchange"), lastchange}});

        const QList<QTreeWidgetItem*> rows = ui->treeWidget->findItems(aid, Qt::MatchExactly, 1);
        if (!rows.isEmpty()) {
            rows.first()->setText(5, text);
        } else {
            auto* row = new QTreeWidgetItem(ui->treeWidget);
            // The row joined the tree when it was constructed, so the count includes it: with four
            // rows before, the new one gets number 5.
            row->setText(0, QString::number(ui->treeWidget->topLevelItemCount()));
            row->setText(1, aid);
            row->setText(2, dateText(order.value(QStringLiteral("datum")).toLongLong()));
            row->setText(3, order.value(QStringLiteral("bilder")).toString());
            row->setText(4, german.toString(order.value(QStringLiteral("preis")).toDouble(), 'f', 2)
                                + QStringLiteral(" € (inkl. MwSt.)"));
            row->setText(5, text);
        }
    }
    fitOrderColumns();

    // Without a readable history the server's orders are shown but not stored, and a damaged file
    // stays as it is. Otherwise the root is built anew with "Items" as its one key.
    if (!readable)
        return;
    // The history keeps its last state when the new one cannot be written
    // whole; the customer learns why it was not updated.
    const QJsonObject root{{QStringLiteral("Items"), QJsonValue::fromVariant(items)}};
    QString error;
    if (!kvfile::writeWholeFile(historyDir.filePath(QStringLiteral("history.db")),
                                QJsonDocument(root).toJson(QJsonDocument::Indented), &error))
        QMessageBox::warning(this, tr("Fehler"),
                             tr("Die Auftragshistory konnte nicht aktualisiert werden.\n%1").arg(error));
}

// The details are cleared first, so that an early return leaves them empty instead of showing the
// previous order. An archive that cannot be opened or parsed ends that way too, without a hint.
void HistoryDialog::on_treeWidget_itemSelectionChanged()
{
    ui->treeWidgetDetails->clear();
    const QList<QTreeWidgetItem*> selected = ui->treeWidget->selectedItems();
    if (selected.isEmpty())
        return;
    const QString aid = selected.first()->text(1);
    const QString archive = historyDir.filePath(aid + QStringLiteral(".dat"));
    // The path built above is not used until the id has passed: "10234" goes on, while "../10234"
    // would lead out of the history folder.
    if (!isSafeAid(aid)) {
        ui->labelNotFound->hide();
        return;
    }
    if (!QFileInfo::exists(archive)) {
        ui->labelNotFound->show();
        return;
    }
    ui->labelNotFound->hide();
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        return;
    // Each entry of "Orders" becomes a numbered top row, and its "orders" become child rows, whose
    // first column stays blank.
    int n = 0;
    for (const QVariant& value : document.object().value(QLatin1String("Orders")).toVariant().toList()) {
        const QVariantMap orderFile = value.toMap();
        auto* parent = new QTreeWidgetItem(ui->treeWidgetDetails);
        parent->setText(0, QString::number(++n));
        parent->setText(1, orderFile.value(QStringLiteral("OrderTitel")).toString());
        for (const QVariant& lineValue : orderFile.value(QStringLiteral("orders")).toList()) {
            const QVariantMap line = lineValue.toMap();
            auto* child = new QTreeWidgetItem(parent);
            // canonicalFilePath is empty when the picture is no longer at its stored path; the row
            // then keeps the file name but has no tooltip.
            const QFileInfo picture(line.value(QStringLiteral("FilePath")).toString());
            child->setText(1, picture.fileName());
            child->setToolTip(1, picture.canonicalFilePath());
            child->setText(2, preis ? preis->GetArtikel(line.value(QStringLiteral("Artikel")).toString()).Bezeichnung
                                    : QString());
            child->setText(3, line.value(QStringLiteral("CurrentOberflaeche")).toString());
            child->setText(4, line.value(QStringLiteral("Menge")).toString());
            // The first part is present in every row and the others follow in fixed order:
            // Vollbild false with DSC and WR true gives "Beschnitten, DSC Korrektur, weißer Rand".
            QString options = line.value(QStringLiteral("Vollbild")).toBool() ? tr("Unbeschnitten") : tr("Beschnitten");
            if (line.value(QStringLiteral("DSC")).toBool())
                options += tr(", DSC Korrektur");
            if (line.value(QStringLiteral("WR")).toBool())
                options += tr(", weißer Rand");
            child->setText(5, options);
        }
        parent->setExpanded(true);
    }
    ColumnFit::keepFitted(ui->treeWidgetDetails, kDetailColumnWidths);
}

void HistoryDialog::on_pushButton_clicked()
{
    close();
}
