// The end of the order road: a confirmed transfer goes into the local order
// history and leaves the cart, a cancelled one leaves the prints in the
// cart, an order the server never got and whose record is lost goes back to
// the cart, and a settle without the page that cannot go on is kept for later.

#include "TransferOwner.h"

#include "CartEntries.h"
#include "PictureHash.h"
#include "SettingsAccess.h"
#include "UploadList.h"
#include "WholeFile.h"
#include "WorkingCopies.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTimer>

namespace {

// The top-level object of a JSON file; empty when the file is missing,
// unreadable or holds no object.
QVariantMap readObject(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return QVariantMap();
    return document.object().toVariantMap();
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

int orderQuantity(const QVariantMap& order)
{
    int quantity = 0;
    for (const QVariant& line : order.value(QStringLiteral("orders")).toList())
        quantity += line.toMap().value(QStringLiteral("Menge")).toInt();
    return quantity;
}

// What the customer can do about a file in folder that could not be
// written (cause, when known): remove or rename a folder that took the
// name of the folder or of one of its files, give the right to write where
// it is missing, make room, or close the program that holds a file open.
QString adviceFor(const QString& folder, QFileDevice::FileError cause = QFileDevice::UnspecifiedError)
{
    const QFileInfo asked(folder);
    if (asked.exists() && !asked.isDir())
        return QCoreApplication::translate("TransferOwner",
                                           "An der Stelle des Ordners „%1“ liegt eine Datei: Bitte entfernen Sie diese "
                                           "Datei oder benennen Sie sie um.")
            .arg(QDir::toNativeSeparators(asked.absoluteFilePath()));
    if (asked.isDir() && cause != QFileDevice::ResourceError) {
        // The program's files here are data files; a folder of such a name
        // takes the place of one, whatever the rights.
        const QFileInfoList taken =
            QDir(folder).entryInfoList({QStringLiteral("*.dat"), QStringLiteral("*.db"), QStringLiteral("*.json")},
                                       QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        if (!taken.isEmpty())
            return QCoreApplication::translate("TransferOwner",
                                               "Bitte entfernen Sie den Ordner „%1“ oder benennen Sie ihn um.")
                .arg(QDir::toNativeSeparators(taken.first().absoluteFilePath()));
    }
    QFileInfo info(asked);
    while (!info.exists() && info.absolutePath() != info.absoluteFilePath())
        info = QFileInfo(info.absolutePath());
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    if (cause == QFileDevice::PermissionsError || (info.exists() && !info.isWritable()))
        return QCoreApplication::translate("TransferOwner",
                                           "Der Ordner „%1“ ist schreibgeschützt: Bitte geben Sie Ihrem Benutzer dort "
                                           "das Recht zu schreiben.")
            .arg(shown);
    if (cause == QFileDevice::ResourceError || QStorageInfo(info.absoluteFilePath()).bytesAvailable() < (1 << 20))
        return QCoreApplication::translate("TransferOwner", "Bitte schaffen Sie Platz auf dem Datenträger.");
    return QCoreApplication::translate("TransferOwner",
                                       "Bitte prüfen Sie, ob eine Datei im Ordner „%1“ in einem anderen Programm "
                                       "geöffnet oder gesperrt ist.")
        .arg(shown);
}

// Where a test ends the settle's run, as a crash would.
TransferOwner::Interruption settleInterruption;

bool interrupted(TransferOwner::SettleStep step, int index = 0)
{
    return settleInterruption && settleInterruption(step, index);
}

} // namespace

void TransferOwner::setSettleInterruption(Interruption interruption)
{
    settleInterruption = std::move(interruption);
}

// ---- history ---------------------------------------------------------------------

QVariantMap TransferOwner::historyItem(const QString& aid, const QVariant& title, int quantity) const
{
    // The order as the server holds it: the document the transfer sent (stored
    // beside the marker when the transfer is settled at a later opening of
    // the cart). Its "summe" is what the customer pays, shipping and voucher
    // included, as the summary showed it. When the document is lost, the
    // server's order list names the charge ("preis") and when the order was
    // placed ("datum").
    const QVariantMap sent = m_orderMap.value(QStringLiteral("data")).toMap();
    const QVariantMap listed = m_transfer ? m_transfer->listedOrder() : QVariantMap();
    QVariant summe = sent.value(QStringLiteral("summe"));
    if (!summe.isValid())
        summe = listed.value(QStringLiteral("preis"));
    qint64 placed = m_orderMap.value(QStringLiteral("Date")).toLongLong();
    if (placed <= 0)
        placed = listed.value(QStringLiteral("datum")).toLongLong();
    const QDateTime datum = placed > 0 ? QDateTime::fromSecsSinceEpoch(placed) : QDateTime::currentDateTime();

    QVariantMap item;
    item.insert(QStringLiteral("Datum"), QLocale::c().toString(datum, QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    item.insert(QStringLiteral("AID"), aid);
    item.insert(QStringLiteral("Titel"), title.isValid() ? title : QVariant(QStringLiteral("Internetbestellung")));
    item.insert(QStringLiteral("Preis"), summe.toDouble());
    item.insert(QStringLiteral("netto"),
                documentNetto(sent, kvsettings::Settings().value(QStringLiteral("Userdata/netto"), false).toBool()));
    item.insert(QStringLiteral("GesamtMenge"), quantity);
    return item;
}

bool TransferOwner::writeTransferHistory(const QString& transferId, const QList<QVariantMap>& orders, QString* error,
                                         QFileDevice::FileError* cause)
{
    // Only an id of digits names a file.
    if (!isTransferId(transferId))
        return true;
    QDir history = appDataDir();
    if (!history.mkpath(QStringLiteral("history")) || !history.cd(QStringLiteral("history"))) {
        if (error)
            *error = tr("Der Ordner „%1“ für die Auftragshistorie konnte nicht angelegt werden.")
                         .arg(QDir::toNativeSeparators(history.filePath(QStringLiteral("history"))));
        return false;
    }

    // One item per transfer in the history list, replacing an item of the
    // same id (the history dialog's own item from the server's list).
    const QString historyPath = history.filePath(QStringLiteral("history.db"));
    QVariantMap list = readObject(historyPath);
    QVariantList items;
    for (const QVariant& item : list.value(QStringLiteral("Items")).toList()) {
        if (item.toMap().value(QStringLiteral("AID")).toString() != transferId)
            items.append(item);
    }
    int quantity = 0;
    for (const QVariantMap& order : orders)
        quantity += orderQuantity(order);
    if (orders.isEmpty() && m_transfer)
        quantity = m_transfer->listedOrder().value(QStringLiteral("bilder")).toInt();
    items.append(historyItem(transferId, orders.isEmpty() ? QVariant() : orders.last().value(QStringLiteral("OrderTitel")),
                             quantity));
    list.insert(QStringLiteral("Items"), items);
    if (!kvfile::writeWholeFile(historyPath, QJsonDocument::fromVariant(list).toJson(QJsonDocument::Indented), error,
                                kvfile::WriteOptions(), cause))
        return false;

    // The archive of the transfer's order files, written last: once it is
    // there, the history of the transfer is whole and is never written again.
    QVariantList archived;
    for (const QVariantMap& order : orders)
        archived.append(order);
    const QVariantMap archive{{QStringLiteral("Orders"), archived}};
    return kvfile::writeWholeFile(history.filePath(transferId + QStringLiteral(".dat")),
                                  QJsonDocument::fromVariant(archive).toJson(QJsonDocument::Indented), error,
                                  kvfile::WriteOptions(), cause);
}

// ---- the end of the road -------------------------------------------------------------

bool TransferOwner::finishConfirmedTransfer()
{
    // The order is the server's now. The local work follows in an order that
    // a crash at any step leaves repeatable: the record says the server
    // confirmed, the history is written whole for the transfer (once: a run
    // after an interruption finds it written), the order files go, and only
    // then the marker (the record after it). A start that finds the marker
    // finishes the rest, without asking.
    const QString transferId = orderId();
    const bool marked = TransferMarker::id() == transferId;
    QString error;
    const auto fail = [this, transferId](const QString& text, const QString& advice) {
        // The order is the server's; what is left is local work, left for
        // later with the marker and the record (the cart's next opening or
        // the next start tries again). The customer reads why once the
        // state says what holds.
        m_keptForLaterId = transferId;
        m_finishFailure = text;
        m_finishAdvice = advice;
        return false;
    };
    if (marked && TransferMarker::recordState() == TransferMarker::RecordState::Usable && !TransferMarker::confirmed()
        && !TransferMarker::setConfirmed(&error))
        return fail(error, adviceFor(appDataDir().absolutePath()));
    if (interrupted(SettleStep::RecordConfirmed))
        return true;

    // The order files the server holds: those the transfer carries. An order
    // put into the cart after the transfer began stays in the cart; with the
    // transfer's files unknown (its record lost), no file is the order's.
    const QDir orders = appDataDir().filePath(QStringLiteral("Orders"));
    const QStringList orderFiles = orders.entryList({QStringLiteral("*.dat")}, QDir::Files);
    QStringList staying;
    QStringList sent;
    for (const QString& name : orderFiles) {
        if (m_transferFiles.contains(name))
            sent.append(orders.filePath(name));
        else
            staying.append(orders.absoluteFilePath(name));
    }
    const QString archivePath =
        appDataDir().filePath(QStringLiteral("history/") + transferId + QStringLiteral(".dat"));
    if (!isTransferId(transferId) || !QFileInfo(archivePath).isFile()) {
        QList<QVariantMap> documents;
        for (const QString& path : std::as_const(sent)) {
            const QVariantMap document = readObject(path);
            if (!document.isEmpty())
                documents.append(document);
        }
        QFileDevice::FileError cause = QFileDevice::UnspecifiedError;
        if (!writeTransferHistory(transferId, documents, &error, &cause))
            return fail(error, adviceFor(appDataDir().filePath(QStringLiteral("history")), cause));
    }
    if (interrupted(SettleStep::HistoryWritten))
        return true;
    // The working copies and prepared files of the sent orders go first,
    // while their order files still name them (a run that ends before the
    // order files went finds them again). A working copy that a staying
    // order, an open editor or the cover picture being made uses stays: its
    // name is the picture's hash, so the print page may hold the very
    // picture this order sent. Nothing else in "Images" or "tmp" is the
    // settle's. One left behind takes room but is never ordered again.
    QList<CartOrderStruct> sentEntries;
    for (const QString& path : std::as_const(sent))
        sentEntries.append(cartentry::load(path, m_preis));
    QList<CartOrderStruct> stayingEntries;
    bool stayingUnread = false;
    int stayingOrders = 0;
    for (const QString& path : std::as_const(staying)) {
        stayingEntries.append(cartentry::load(path, m_preis));
        if (stayingEntries.constLast().unreadable)
            stayingUnread = true;
        else
            ++stayingOrders;
    }
    const QDir images(appDataDir().filePath(QStringLiteral("Images")));
    QStringList sentNames;
    for (const QString& path : std::as_const(sent))
        sentNames.append(QFileInfo(path).fileName());
    // A staying order file that cannot be read may name any of them: while
    // it is there, no working copy goes (nor does any other removal take
    // one, WorkingCopies.h).
    const QSet<QString> stillUsed = workingCopiesOf(stayingEntries, images) + workingcopies::inUse(sentNames);
    for (const QString& name : workingCopiesOf(sentEntries, images)) {
        if (stayingUnread)
            break;
        if (!stillUsed.contains(name) && !QFile::remove(images.filePath(name)) && images.exists(name))
            qWarning().noquote() << "Arbeitskopie nicht entfernt:" << QDir::toNativeSeparators(images.filePath(name));
    }
    removePreparedFiles(uploadlist::build(sentEntries, m_preis, images) + m_uploadFiles);
    // Sent is sent: a file the order carried goes, also one that cannot be
    // read any more (the order never carries one it could not read). A
    // file that stays would stay orderable: the settle is not done while
    // one does.
    int removed = 0;
    QStringList stuck;
    for (const QString& path : std::as_const(sent)) {
        if (!QFile::remove(path) && QFileInfo::exists(path))
            stuck.append(QDir::toNativeSeparators(path));
        if (interrupted(SettleStep::OrderFileRemoved, ++removed))
            return true;
    }
    if (!stuck.isEmpty())
        return fail(
            tr("Die Auftragsdateien „%1“ konnten nicht entfernt werden.").arg(stuck.join(QStringLiteral("“, „"))),
            tr("Bitte prüfen Sie, ob der Ordner „%1“ schreibgeschützt ist oder eine dieser Dateien in einem anderen "
               "Programm geöffnet ist.")
                .arg(QDir::toNativeSeparators(orders.absolutePath())));

    if (interrupted(SettleStep::OrderFilesRemoved))
        return true;
    // Settled: the record says so, then the marker goes, the record last.
    if (marked && !TransferMarker::clear(&error))
        return fail(error, adviceFor(appDataDir().absolutePath()));
    dropAsideNote(transferId);
    // An order set aside with one of its files is never finished with the
    // same pictures (noted before its confirmation went out, once more for
    // an order confirmed before that note was kept).
    if (!TransferMarker::noteCarriedBy(transferId, m_transferFiles.keys(), &error))
        qWarning().noquote() << error;
    m_transferDocument.clear();
    m_confirmedIds.insert(transferId);
    const bool filesKnown = !m_transferFiles.isEmpty();

    // The program clears an editor that holds one of the orders sent: every
    // order file the transfer carried, also one that a finish before this
    // one removed and then could not complete. The open cart shows the done
    // page, and without one the owner tells the program that the cart
    // changed.
    emit ordersSent(m_transferFiles.keys());
    if (m_view)
        m_view->showTransferDone();
    else
        emit DeleteAllSignal();
    if (!filesKnown && !staying.isEmpty())
        tell(tr("Warenkorb"),
             tr("Ihr letzter Auftrag ist bei uns eingegangen. Seine gespeicherten Daten sind aber nicht mehr lesbar, "
                "deshalb lässt sich nicht feststellen, welche Aufträge im Warenkorb zu ihm gehören: Sie bleiben alle "
                "im Warenkorb. Bitte entfernen Sie die bereits bestellten, bevor Sie erneut bestellen."),
             true);
    // An entry the cart could not read said before the order that it stays.
    else if (stayingOrders > 0)
        tell(tr("Warenkorb"),
             tr("Die Aufträge, die Sie nach dem Beginn dieser Übertragung in den Warenkorb gelegt haben, gehören "
                "nicht zu dieser Bestellung. Sie bleiben im Warenkorb und können neu bestellt werden."));
    return true;
}

void TransferOwner::tellFinishFailed()
{
    // One box says what holds: the order arrived (and a cancel wished for
    // it came too late), its local work waits. The cart stays open on the
    // page that says the same; the next opening or start finishes it.
    const QString arrived = state().cancelCameTooLate()
        ? tr("Ihr Auftrag war bereits vollständig übertragen und ist bei uns eingegangen, bevor er storniert werden "
             "konnte; er wird wie bestellt ausgeführt.")
        : tr("Ihr Auftrag ist bei uns eingegangen.");
    tell(tr("Auftrag nicht vollständig abgeschlossen"),
         arrived + QLatin1Char(' ')
             + tr("Er konnte hier aber nicht vollständig abgeschlossen werden:\n%1\n%2 Beim nächsten Öffnen des "
                  "Warenkorbs oder Programmstart wird der Abschluss nachgeholt; bis dahin können Sie nichts erneut "
                  "bestellen, was zu diesem Auftrag gehört.")
                   .arg(m_finishFailure, m_finishAdvice),
         true);
}

void TransferOwner::finishCancelledTransfer()
{
    markTransfer(false);
    if (m_view)
        m_view->closeTransferView();
}

void TransferOwner::giveBackOrders()
{
    // The server never got the order and its stored document is lost: nothing
    // is sent in the customer's name that they did not confirm. The orders
    // stay in the cart, as an ordinary cart, to be checked and ordered anew.
    const QVariantMap released =
        m_transfer && m_transfer->state().paymentReleased() ? TransferMarker::heldPayment() : QVariantMap();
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
    tell(tr("Auftrag nicht übertragen"), text, true);
    if (m_view)
        m_view->closeTransferView();
}

void TransferOwner::tellKeptForLater()
{
    // The settle ran without the page and cannot go on now: the customer
    // reads once what happened and what follows; the order stays marked.
    m_keptForLaterId = orderId();
    const TransferState& current = state();
    const TransferState::Notice notice = current.keptForLaterNotice(TransferMarker::cancelWished());
    QString text = notice.text;
    // Below it, the failure of the last job once: the error line's text and
    // the server's words (which the error line often is already). A refused
    // login is named by the text itself.
    if (current.keptForLaterFrom() != TransferState::LoginRefused) {
        QStringList reasons;
        for (const QString& reason : {m_failure, m_failureDetail, m_transfer ? m_transfer->detail() : QString()}) {
            if (!reason.trimmed().isEmpty() && !reasons.contains(reason) && !text.contains(reason))
                reasons.append(reason);
        }
        if (!reasons.isEmpty())
            text += QLatin1Char('\n') + reasons.join(QLatin1Char('\n'));
    }
    // A refused login may be one the customer can never give again (a
    // guest's, or an account whose password is lost): the box offers to set
    // the order aside, so that ordering can go on.
    const bool refused = current.keptForLaterFrom() == TransferState::LoginRefused;
    if (refused && m_login.guest)
        text = tr("Die Anmeldung, die für diese Gastbestellung gespeichert ist, wurde abgelehnt; der Auftrag kann "
                  "von hier aus weder fortgesetzt noch storniert werden. Mit „Auftrag beiseitelegen“ wird er hier "
                  "beiseitegelegt.")
            + QLatin1Char(' ') + afterSetAside(orderId(), TransferMarker::progress());
    else if (refused)
        text += QLatin1Char('\n')
            + tr("Wenn Sie sich mit diesem Kundenkonto nicht mehr anmelden können, legen Sie den Auftrag mit "
                 "„Auftrag beiseitelegen“ beiseite.");
    QMessageBox box(QMessageBox::Warning, notice.title, text, QMessageBox::Ok, boxParent());
    box.setTextFormat(Qt::PlainText);
    QAbstractButton* aside = refused ? box.addButton(tr("Auftrag beiseitelegen"), QMessageBox::DestructiveRole)
                                     : nullptr;
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (m_view)
        m_view->closeTransferView();
    // Once the settle that told it has returned.
    if (aside && box.clickedButton() == aside)
        QTimer::singleShot(0, this, [this] { setAside(); });
}

void TransferOwner::reportOrderComplete()
{
    tell(tr("Auftrag vollständig"), tr("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen."));
}

QSet<QString> TransferOwner::workingCopiesOf(const QList<CartOrderStruct>& entries, const QDir& images) const
{
    // What the upload takes of them, every line's picture (a line whose
    // working copy is missing names it all the same) and every cover.
    QSet<QString> names;
    for (const HTTPInputFileElement& element : uploadlist::build(entries, m_preis, images))
        names.insert(QFileInfo(element.localPath).fileName());
    for (const CartOrderStruct& entry : entries) {
        for (const OrderItem& line : entry.orders) {
            if (isValidPictureHash(line.Hash))
                names.insert(line.Hash + QStringLiteral(".jpg"));
        }
        const QString cover = QFileInfo(entry.FBMAP.value(QStringLiteral("MAINOPTION"))
                                            .toMap()
                                            .value(QStringLiteral("FB_FILENAME"))
                                            .toString())
                                  .fileName();
        if (!cover.isEmpty() && cover != QLatin1String(".") && cover != QLatin1String(".."))
            names.insert(cover);
    }
    names.remove(QString());
    return names;
}

void TransferOwner::removePreparedFiles(const QList<HTTPInputFileElement>& elements)
{
    // The files the preparation made of these pictures, by the names it
    // gives them; "tmp" holds nothing else of the order.
    const QDir tmp(appDataDir().filePath(QStringLiteral("tmp")));
    QSet<QString> names;
    for (const HTTPInputFileElement& element : elements)
        names.insert(uploadnames::preparedName(element));
    for (const QString& name : std::as_const(names)) {
        if (!name.isEmpty() && !QFile::remove(tmp.filePath(name)) && tmp.exists(name))
            qWarning().noquote() << "Vorbereitete Datei nicht entfernt:" << QDir::toNativeSeparators(tmp.filePath(name));
    }
}
