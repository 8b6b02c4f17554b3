// The end of the order road: a confirmed transfer moves the order files into
// the local order history and empties the cart; the transfer page's cancel
// button and the resume of an interrupted transfer.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "JsonSerializer.h"
#include "TransferMarker.h"
#include "TransferQuestion.h"
#include "UploadList.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The top-level object of a JSON file; empty when the file is missing,
// unreadable or holds no object.
QVariantMap readObject(const QString& path)
{
    QVariant value;
    JsonSerializer().loadVariant(value, path);
    return value.toMap();
}

bool isTransferId(const QString& aid)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(aid).hasMatch();
}

// Whether the document's prices are without VAT: as its entries say (every
// entry carries the cart's flag when it was built); fallback when it has
// none.
bool documentNetto(const QVariantMap& document, bool fallback)
{
    for (const char* list : {"Orders", "Misc"}) {
        for (const QVariant& entry : document.value(QString::fromLatin1(list)).toList()) {
            const QVariant flag = entry.toMap().value(QStringLiteral("Netto"));
            if (flag.isValid())
                return flag.toBool();
        }
    }
    return fallback;
}

} // namespace

// ---- history -------------------------------------------------------------------

void CartDialog::AddToHistory(QVariantMap order, QString aid)
{
    JsonSerializer writer;

    // The archive of the transfer collects its order files. Only an id of
    // digits names a file.
    if (isTransferId(aid)) {
        const QString archivePath = historyDir.filePath(aid + QStringLiteral(".dat"));
        QVariantMap archive = readObject(archivePath);
        QVariantList orders = archive.value(QStringLiteral("Orders")).toList();
        orders.append(order);
        archive.insert(QStringLiteral("Orders"), orders);
        writer.saveVariant(archive, archivePath, QString());
    }

    // One item per transfer in the history list. Its quantity is the one of
    // the order files of this confirmation: an earlier item of the same id
    // counts only when this confirmation wrote it (the history dialog's own
    // items from the server's list are replaced without their count).
    const QString historyPath = historyDir.filePath(QStringLiteral("history.db"));
    QVariantMap history = readObject(historyPath);
    QVariantList items = history.value(QStringLiteral("Items")).toList();

    int quantity = 0;
    for (const QVariant& line : order.value(QStringLiteral("orders")).toList())
        quantity += line.toMap().value(QStringLiteral("Menge")).toInt();

    int earlier = 0;
    for (auto it = items.begin(); it != items.end();) {
        const QVariantMap item = it->toMap();
        if (item.value(QStringLiteral("AID")).toString() != aid) {
            ++it;
            continue;
        }
        if (historyWrittenFor.contains(aid))
            earlier += item.value(QStringLiteral("GesamtMenge")).toInt();
        it = items.erase(it);
    }
    historyWrittenFor.insert(aid);

    // The order as the server holds it: the document the transfer sent (kept
    // beside the marker when the transfer is settled at a later opening of
    // the cart), whatever the cart holds now. Its "summe" is what the
    // customer pays, shipping and voucher included, as the summary showed
    // it; the time is when the order was placed, also when its transfer is
    // settled much later.
    const QVariantMap sent = orderMap.value(QStringLiteral("data")).toMap();
    const QVariant summe = sent.value(QStringLiteral("summe"));
    const qint64 placed = orderMap.value(QStringLiteral("Date")).toLongLong();
    const QDateTime datum = placed > 0 ? QDateTime::fromSecsSinceEpoch(placed) : QDateTime::currentDateTime();

    QVariantMap item;
    item.insert(QStringLiteral("Datum"), QLocale::c().toString(datum, QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    item.insert(QStringLiteral("AID"), aid);
    item.insert(QStringLiteral("Titel"), order.value(QStringLiteral("OrderTitel")));
    // Without a document (a transfer of an older program kept none) the
    // cart's total is all there is.
    item.insert(QStringLiteral("Preis"), summe.isValid() ? summe.toDouble() : double(gesamtpreis));
    item.insert(QStringLiteral("netto"), documentNetto(sent, netto));
    item.insert(QStringLiteral("GesamtMenge"), earlier + quantity);
    items.append(item);
    history.insert(QStringLiteral("Items"), items);
    writer.saveVariant(history, historyPath, QString());
}

void CartDialog::finishConfirmedTransfer()
{
    // The files the transfer carried, with their content when it began; no
    // record (a marker of an older program) counts every file as sent.
    const QMap<QString, QString> sentFiles = transferFiles;
    markTransfer(false);

    const QString transferId = orderMap.value(QStringLiteral("Unique")).toString();
    const QStringList orderFiles = ordersDir.entryList({QStringLiteral("*.dat")}, QDir::Files);
    QStringList kept;
    for (const QString& name : orderFiles) {
        const QString path = ordersDir.filePath(name);
        // An order put into the cart after the transfer began is not part of
        // what the server holds: it stays in the cart. An order of the
        // transfer is finished, also when its file changed since (a title
        // retyped by an older program): the server holds it and it must not
        // be ordered a second time.
        if (!sentFiles.isEmpty() && !sentFiles.contains(name)) {
            kept.append(QFileInfo(path).absoluteFilePath());
            continue;
        }
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
            file.close();
            if (error.error == QJsonParseError::NoError && document.isObject())
                AddToHistory(document.object().toVariantMap(), transferId);
        }
        // Sent is sent: a file that could not be read goes as well.
        QFile::remove(path);
    }

    // The working copies go, except those of the orders that stay (also of
    // those this cart left out).
    QSet<QString> stillUsed;
    QList<CartOrderStruct> keptEntries;
    for (const QString& path : kept)
        keptEntries.append(LoadFromFile(path));
    const QDir images(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images"));
    for (const HTTPInputFileElement& element : uploadlist::build(keptEntries, preis, images))
        stillUsed.insert(QFileInfo(element.localPath).fileName());
    for (const CartOrderStruct& entry : keptEntries) {
        for (const OrderItem& line : entry.orders)
            stillUsed.insert(line.Hash + QStringLiteral(".jpg"));
    }
    if (images.exists()) {
        for (const QString& name : images.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
            if (!stillUsed.contains(name))
                QFile::remove(images.filePath(name));
        }
    }
    emptyTmpFolder();

    emit DeleteAllSignal();
    const int index = ui->stackedWidget->currentIndex();
    if (index < ui->stackedWidget->count())
        ui->stackedWidget->setCurrentIndex(index + 1);
    if (!kept.isEmpty())
        QMessageBox::information(this, tr("Warenkorb"),
                                 tr("Die Aufträge, die Sie nach dem Beginn dieser Übertragung in den Warenkorb gelegt "
                                    "haben, gehören nicht zu dieser Bestellung. Sie bleiben im Warenkorb und können "
                                    "neu bestellt werden."),
                                 QMessageBox::Ok);
}

// ---- cancel --------------------------------------------------------------------

void CartDialog::on_pushButton_3_clicked()
{
    QApplication::restoreOverrideCursor();
    // Going on loses nothing; only "abbrechen" itself stops the transfer.
    if (TransferQuestion::goOn(this, tr("Auftrag abbrechen..."),
                               tr("Möchten Sie die Übertragung wirklich abbrechen ?<br>Bisher übertragene Daten "
                                  "gehen dabei verloren !")))
        return;
    // The transfer may have gone on while the question was open: its state
    // decides what the cancel leads to.
    transfer->post(TransferState::Event::CancelAsked);
}

void CartDialog::finishCancelledTransfer()
{
    emit CancelAuftrag();
    markTransfer(false);
    close();
}

void CartDialog::StornoAuftrag()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5storno"));
    if (paymentTestmode)
        body.insert(QStringLiteral("testmode"), true);
    addTransferCredentials(body);
    body.insert(QStringLiteral("Unique"), orderMap.value(QStringLiteral("Unique")));

    const QVariantMap document = orderMap.value(QStringLiteral("data")).toMap();
    QVariantMap data;
    if (!paypalAuthorizationId.isEmpty())
        data.insert(QStringLiteral("paypal"),
                    QVariantMap{{QStringLiteral("AuthorizationID"), paypalAuthorizationId}});
    if (document.value(QStringLiteral("paymenttyp")).toString() == QLatin1String("stripe"))
        data.insert(QStringLiteral("stripe"), document.value(QStringLiteral("stripe")).toMap());
    if (!data.isEmpty())
        body.insert(QStringLiteral("data"), data);
    transfer->send(body, OrderApiTiming::current().shortRequestMs);
}

// ---- resume --------------------------------------------------------------------

void CartDialog::AuftragFortsetzen()
{
    // The document the server holds, as it was sent: its payment references
    // confirm the transfer, and it is created again unchanged when the server
    // never got it. A marker of an older program kept none.
    transferDocument = TransferMarker::document();
    if (!transferDocument.isEmpty())
        orderMap.insert(QStringLiteral("data"), transferDocument);
    // When it was placed: the order history dates the order by it.
    if (const qint64 placed = TransferMarker::placedAt())
        orderMap.insert(QStringLiteral("Date"), placed);
    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();

    settings.beginGroup(QStringLiteral("PaypalPayment"));
    paypalAuthorizationId = settings.value(QStringLiteral("AuthorizationID"), QString()).toString();
    const QString paymentId = settings.value(QStringLiteral("paymentID"), QString()).toString();
    settings.endGroup();
    settings.remove(QStringLiteral("PaypalPayment"));

    const QString sofort = settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString();
    ui->gbSofortueberweisung->setVisible(!sofort.isEmpty());
    ui->gbSofortueberweisung_2->setVisible(!sofort.isEmpty());

    if (!paypalAuthorizationId.isEmpty()) {
        data.insert(QStringLiteral("paymenttyp"), QStringLiteral("paypal"));
        data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), paypalAuthorizationId},
                                                          {QStringLiteral("paymentID"), paymentId}});
    } else if (!sofort.isEmpty()) {
        data.insert(QStringLiteral("paymenttyp"), QStringLiteral("sofort"));
    }
    orderMap.insert(QStringLiteral("data"), data);

    // The wizard cannot be left from here; the login reply, which enables
    // "Weiter", must not offer it either.
    ui->stackedWidget->setCurrentWidget(ui->pageUpload);
    ui->ButtonNext->setEnabled(false);
    ui->ButtonBackClose->setEnabled(false);
    ui->ButtonNext->hide();
    ui->ButtonBackClose->hide();
    ui->ButtonAdd->hide();

    // The order may have been confirmed although the confirmation never
    // arrived here: the server's order list decides how to go on, asked
    // once the login has answered (the stored token may have expired, and
    // two requests refused for it at once would end in a message).
    // The cart's start sent that login with the stored credentials.
    // A cancel the customer chose at the start and the start could not
    // send is carried out instead: nothing is uploaded or confirmed.
    if (TransferMarker::cancelWished())
        transfer->post(TransferState::Event::CancelStored);
    // Without any stored login (no token, no e-mail address and password)
    // no request of the transfer can succeed: none is sent, and the page
    // says how to go on.
    if (loginAvailable())
        transfer->post(TransferState::Event::ResumeLogin);
    else if (OrderApiRequest::hasCredentials(token, user, pass))
        transfer->post(TransferState::Event::Resume);
    else
        transfer->post(TransferState::Event::NoLogin);
}
