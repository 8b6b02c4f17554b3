// The end of the order road: a confirmed transfer moves the order files into
// the local order history and empties the cart; the transfer page's cancel
// button and the resume of an interrupted transfer.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "JsonSerializer.h"
#include "TransferMarker.h"
#include "TransferQuestion.h"
#include "UploadList.h"
#include "WholeFile.h"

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

#include <functional>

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

    const int quantity = orderQuantity(order);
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
    items.append(historyItem(aid, order.value(QStringLiteral("OrderTitel")), earlier + quantity));
    history.insert(QStringLiteral("Items"), items);
    writer.saveVariant(history, historyPath, QString());
}

int CartDialog::orderQuantity(const QVariantMap& order)
{
    int quantity = 0;
    for (const QVariant& line : order.value(QStringLiteral("orders")).toList())
        quantity += line.toMap().value(QStringLiteral("Menge")).toInt();
    return quantity;
}

QVariantMap CartDialog::historyItem(const QString& aid, const QVariant& title, int quantity) const
{
    // The order as the server holds it: the document the transfer sent (kept
    // beside the marker when the transfer is settled at a later opening of
    // the cart), whatever the cart holds now. Its "summe" is what the
    // customer pays, shipping and voucher included, as the summary showed
    // it; when the document is lost, the charge the server's order list
    // names; without either, the cart's total is all there is. The time is
    // when the order was placed, also when its transfer is settled much
    // later.
    const QVariantMap sent = orderMap.value(QStringLiteral("data")).toMap();
    QVariant summe = sent.value(QStringLiteral("summe"));
    if (!summe.isValid())
        summe = transfer->listedOrder().value(QStringLiteral("Preis"));
    const qint64 placed = orderMap.value(QStringLiteral("Date")).toLongLong();
    const QDateTime datum = placed > 0 ? QDateTime::fromSecsSinceEpoch(placed) : QDateTime::currentDateTime();

    QVariantMap item;
    item.insert(QStringLiteral("Datum"), QLocale::c().toString(datum, QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    item.insert(QStringLiteral("AID"), aid);
    item.insert(QStringLiteral("Titel"), title);
    item.insert(QStringLiteral("Preis"), summe.isValid() ? summe.toDouble() : double(gesamtpreis));
    item.insert(QStringLiteral("netto"), documentNetto(sent, netto));
    item.insert(QStringLiteral("GesamtMenge"), quantity);
    return item;
}

namespace {

// Where a test ends the settle's run, as a crash would.
std::function<bool(CartDialog::SettleStep)> settleInterruption;

bool interrupted(CartDialog::SettleStep step)
{
    return settleInterruption && settleInterruption(step);
}

} // namespace

void CartDialog::setSettleInterruption(std::function<bool(SettleStep)> interruption)
{
    settleInterruption = std::move(interruption);
}

bool CartDialog::writeTransferHistory(const QString& transferId, const QList<QVariantMap>& orders, QString* error)
{
    // Written whole for the transfer every time: a settle that runs again
    // after an interruption writes the same, never the order twice.
    if (!isTransferId(transferId) || orders.isEmpty())
        return true;
    JsonSerializer writer;
    QVariantList archived;
    for (const QVariantMap& order : orders)
        archived.append(order);
    const QString archivePath = historyDir.filePath(transferId + QStringLiteral(".dat"));
    QVariantMap archive = readObject(archivePath);
    archive.insert(QStringLiteral("Orders"), archived);
    QByteArray archiveText;
    writer.saveVariantByteArray(archive, &archiveText, QString());
    if (!kvfile::writeWholeFile(archivePath, archiveText, error))
        return false;

    const QString historyPath = historyDir.filePath(QStringLiteral("history.db"));
    QVariantMap history = readObject(historyPath);
    QVariantList items;
    for (const QVariant& item : history.value(QStringLiteral("Items")).toList()) {
        if (item.toMap().value(QStringLiteral("AID")).toString() != transferId)
            items.append(item);
    }
    int quantity = 0;
    for (const QVariantMap& order : orders)
        quantity += orderQuantity(order);
    items.append(historyItem(transferId, orders.last().value(QStringLiteral("OrderTitel")), quantity));
    history.insert(QStringLiteral("Items"), items);
    historyWrittenFor.insert(transferId);
    QByteArray historyText;
    writer.saveVariantByteArray(history, &historyText, QString());
    return kvfile::writeWholeFile(historyPath, historyText, error);
}

void CartDialog::finishConfirmedTransfer()
{
    // The order is the server's now. The local work follows in an order
    // that a crash at any step leaves repeatable: the record says the
    // server confirmed, the history is written whole for the transfer, the
    // order files go, and only then the marker (the record after it). A
    // start that finds the marker finishes the rest, without asking.
    const QMap<QString, QString> sentFiles = transferFiles;
    const QString transferId = orderMap.value(QStringLiteral("Unique")).toString();
    QString error;
    const auto fail = [this](const QString& text) {
        QMessageBox::warning(this, tr("Fehler"),
                             tr("Ihr Auftrag ist bei uns eingegangen. Er konnte hier aber nicht vollständig "
                                "abgeschlossen werden:\n%1\nBitte schaffen Sie Platz auf dem Datenträger; beim "
                                "nächsten Programmstart wird der Abschluss nachgeholt.")
                                 .arg(text),
                             QMessageBox::Ok);
    };
    if (TransferMarker::id() == transferId && TransferMarker::recordState() == TransferMarker::RecordState::Usable
        && !TransferMarker::setConfirmed(&error)) {
        fail(error);
        return;
    }
    if (interrupted(SettleStep::RecordConfirmed))
        return;

    const QStringList orderFiles = ordersDir.entryList({QStringLiteral("*.dat")}, QDir::Files);
    QStringList kept;
    QStringList sent;
    QList<QVariantMap> orders;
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
        sent.append(path);
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QJsonParseError parseError;
            const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
            file.close();
            if (parseError.error == QJsonParseError::NoError && document.isObject())
                orders.append(document.object().toVariantMap());
        }
    }
    if (!writeTransferHistory(transferId, orders, &error)) {
        fail(error);
        return;
    }
    if (interrupted(SettleStep::HistoryWritten))
        return;
    // Sent is sent: a file that could not be read goes as well.
    for (const QString& path : sent)
        QFile::remove(path);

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
    if (interrupted(SettleStep::OrderFilesRemoved))
        return;
    // Settled: the marker goes last, the record after it.
    if (TransferMarker::id() == transferId && !markTransfer(false))
        return;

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

void CartDialog::giveBackOrders()
{
    // The server never got the order and its kept document is lost: nothing
    // is sent in the customer's name that they did not confirm. The orders
    // stay in the cart, as an ordinary cart, to be checked and ordered anew.
    emit CancelAuftrag();
    const QVariantMap released = transfer->state().paymentReleased() ? TransferMarker::heldPayment() : QVariantMap();
    if (!markTransfer(false))
        return;
    QString text = tr("Ihr letzter Auftrag ist nicht bei uns angekommen, und seine gespeicherten Daten sind nicht mehr "
                      "lesbar. Es wurde nichts berechnet.");
    if (released.contains(QStringLiteral("paypal")))
        text += QLatin1Char(' ') + tr("Die Reservierung des Betrags bei PayPal ist aufgehoben.");
    else if (released.contains(QStringLiteral("stripe")))
        text += QLatin1Char(' ') + tr("Die Reservierung des Betrags auf Ihrer Kreditkarte ist aufgehoben.");
    text += QLatin1Char(' ')
        + tr("Ihre Aufträge bleiben im Warenkorb: Bitte prüfen Sie die Zusammenfassung und bestellen Sie erneut.");
    QMessageBox::warning(this, tr("Auftrag nicht übertragen"), text, QMessageBox::Ok);
    close();
}

void CartDialog::keepForLater()
{
    // The settle ran without the page and cannot go on now: the customer
    // reads once what follows; the transfer stays kept.
    const TransferState& state = transfer->state();
    QString text = state.keptText(TransferMarker::cancelWished());
    const QString reason = QStringList{transferFailure, transferFailureDetail, transfer->detail()}
                               .filter(QRegularExpression(QStringLiteral("\\S")))
                               .join(QLatin1Char('\n'));
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    QMessageBox box(QMessageBox::Warning,
                    state.cancelKept() ? tr("Stornierung noch nicht gesendet") : tr("Auftrag nicht abgeschlossen"),
                    text, QMessageBox::Ok, parentWidget());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    close();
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
    // decides what the cancel leads to. A wish that may have to wait for the
    // server is on disk before the page promises it or a cancel goes out:
    // a closed cart, a new login or a restart carries it out.
    const QString transferId = orderMap.value(QStringLiteral("Unique")).toString();
    if (transfer->state().cancelReachesServer() && TransferMarker::id() == transferId) {
        QString error;
        if (!TransferMarker::setCancelWished(transferId, TransferMarker::CancelOrigin::Cart, &error)) {
            QMessageBox box(QMessageBox::Warning, tr("Auftrag abbrechen"),
                            tr("Die Stornierung konnte nicht gespeichert werden und wurde deshalb nicht gesendet. "
                               "Die Übertragung geht weiter; bitte schaffen Sie Platz auf dem Datenträger und "
                               "versuchen Sie es erneut."),
                            QMessageBox::Ok, this);
            box.setInformativeText(error);
            box.exec();
            return;
        }
        cancelOrigin = TransferMarker::CancelOrigin::Cart;
    }
    transfer->post(TransferState::Event::CancelAsked);
}

void CartDialog::finishCancelledTransfer()
{
    emit CancelAuftrag();
    markTransfer(false);
    close();
}

QVariantMap CartDialog::cancellationBody() const
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5storno"));
    if (paymentTestmode)
        body.insert(QStringLiteral("testmode"), true);
    addTransferCredentials(body);
    body.insert(QStringLiteral("Unique"), orderMap.value(QStringLiteral("Unique")));
    return body;
}

void CartDialog::StornoAuftrag()
{
    QVariantMap body = cancellationBody();

    const QVariantMap document = orderMap.value(QStringLiteral("data")).toMap();
    QVariantMap data;
    // The authorisation to release: the one this cart holds, or the one the
    // sent document names (a cart that resumed before consumed the stored
    // references).
    QString authorization = paypalAuthorizationId;
    if (authorization.isEmpty() && document.value(QStringLiteral("paymenttyp")).toString() == QLatin1String("paypal"))
        authorization = document.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("AuthorizationID")).toString();
    if (!authorization.isEmpty())
        data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), authorization}});
    if (document.value(QStringLiteral("paymenttyp")).toString() == QLatin1String("stripe"))
        data.insert(QStringLiteral("stripe"), document.value(QStringLiteral("stripe")).toMap());
    // A document that was lost names none: the ones kept beside the marker.
    if (data.isEmpty() && TransferMarker::id() == orderMap.value(QStringLiteral("Unique")).toString())
        data = TransferMarker::heldPayment();
    if (!data.isEmpty())
        body.insert(QStringLiteral("data"), data);
    transfer->send(body, OrderApiTiming::current().shortRequestMs);
}

void CartDialog::releaseHeldPayment()
{
    // The order id with the payment references kept beside the marker (the
    // record, and with it the document, is lost): the server releases the
    // hold they placed.
    QVariantMap body = cancellationBody();
    body.insert(QStringLiteral("data"), TransferMarker::heldPayment());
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
    // What the record says decides before anything is asked: a cancel
    // chosen before (or at this start), an order the server confirmed, or a
    // record that cannot be read (its order is never rebuilt from the cart).
    if (!transfer->state().cancelKept() && TransferMarker::cancelWished()) {
        cancelOrigin = TransferMarker::cancelOrigin();
        transfer->post(TransferState::Event::CancelStored);
    }
    switch (TransferMarker::recordState()) {
    case TransferMarker::RecordState::Usable:
        if (TransferMarker::confirmed())
            transfer->post(TransferState::Event::RecordConfirmed);
        break;
    case TransferMarker::RecordState::Unusable:
        transfer->post(TransferState::Event::RecordLost);
        break;
    case TransferMarker::RecordState::NoMarker:
        break;
    }
    // A card or PayPal payment authorised for the order (kept beside the
    // marker): released when the server never got the order.
    if (!TransferMarker::heldPayment().isEmpty())
        transfer->post(TransferState::Event::PaymentHeld);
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
