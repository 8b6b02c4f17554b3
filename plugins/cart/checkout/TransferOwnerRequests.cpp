// The order road's requests and workers of the transfer owner: sending the
// order, the preparation and upload of its pictures, the confirmation, the
// order list and the cancellation, and the marker the road rests on.

#include "TransferOwner.h"

#include "AccountForms.h"
#include "CartEntries.h"
#include "LogMasking.h"
#include "OrderApi.h"
#include "SettingsAccess.h"
#include "UploadList.h"
#include "WholeFile.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageBox>
#include <QStandardPaths>

// ---- sending the order ---------------------------------------------------------

void TransferOwner::placeAuftrag()
{
    // A resumed order that the server never got is created again with the
    // same id, the document it was sent with and the moment it was placed;
    // a new one with the document of the summary the customer confirmed.
    if (!m_transferDocument.isEmpty())
        m_orderMap.insert(QStringLiteral("data"), m_transferDocument);
    const qint64 placed = m_transferDocument.isEmpty() ? 0 : TransferMarker::placedAt();
    m_orderMap.insert(QStringLiteral("ProductName"), QStringLiteral("KalvoraV5"));
    m_orderMap.insert(QStringLiteral("Date"), placed > 0 ? placed : QDateTime::currentSecsSinceEpoch());
    m_orderMap.insert(QStringLiteral("action"), QStringLiteral("kv5auftragneu"));
    if (m_testmode)
        m_orderMap.insert(QStringLiteral("testmode"), true);
}

void TransferOwner::SendAuftrag()
{
    // A resumed order the server never got is created again only with every
    // picture it carries there, as a new one (order()): nothing is created
    // or charged for an order that can never be sent whole. The marker goes
    // and the orders stay in the cart.
    if (m_resumed) {
        const OrderFilesSeen seen = seeOrderFiles(m_transferFiles);
        if (!seen.missing.isEmpty()) {
            m_transfer->withhold(tr("Aufträge dieser Bestellung fehlen im Warenkorb:") + QLatin1Char('\n')
                                 + orderFilesText(OrderFilesSeen{seen.missing, {}}));
            return;
        }
        const QList<PictureTrouble> unreadable = unreadablePictures(transferEntries());
        if (!unreadable.isEmpty()) {
            const QString text = troubleText(unreadable, false);
            dropDamagedCopies(unreadable);
            m_transfer->withhold(text);
            return;
        }
    }
    // The order map was placed and kept on disk with the marker (Mark)
    // before this request leaves.
    kvsettings::Settings debug;
    const bool toFile = debug.value(QStringLiteral("Debug/SendToFile"), QStringLiteral("false")).toBool();
    if (!toFile) {
        // It goes with the transfer's login as it stands now: a new login
        // since the order was placed (an expired token) replaced the one the
        // cart handed over, and a resumed order holds none of its own.
        QVariantMap body = m_orderMap;
        for (const char* key : {"token", "user", "pass"})
            body.remove(QString::fromLatin1(key));
        addTransferCredentials(body);
        if (body.value(QStringLiteral("knr")).toString().isEmpty())
            body.insert(QStringLiteral("knr"), kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString());
        m_transfer->send(body, OrderApiTiming::current().submissionMs);
        return;
    }
    // Nothing reaches the server: no transfer is marked.
    markTransfer(false);

    // The order goes into a file instead of to the server; the credentials
    // it carries are masked and the file is the owner's alone.
    QDir data = appDataDir();
    data.mkpath(QStringLiteral("Orders"));
    data.mkpath(QStringLiteral("Data"));
    kvfile::WriteOptions options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    if (!kvfile::writeWholeFile(data.filePath(QStringLiteral("Data/SendOrder.json")),
                                kvnet::maskedJson(QJsonDocument::fromVariant(m_orderMap)), &error, options))
        qWarning().noquote() << error;
}

bool TransferOwner::markTransfer(bool marked, QString* error)
{
    if (!marked) {
        QString failure;
        const bool cleared = TransferMarker::clear(&failure);
        // Settled: an order set aside before and taken back is done with.
        if (cleared)
            dropAsideNote(orderId());
        if (!cleared)
            QMessageBox::warning(boxParent(), tr("Fehler"), failure, QMessageBox::Ok);
        if (error)
            *error = failure;
        m_transferDocument.clear();
        return cleared;
    }
    if (phase() != TransferState::Creating) {
        // The server holds the order created, and its upload begins anew:
        // the record no longer says the pictures arrived or that a
        // confirmation went out. A record that cannot be read is left as it
        // is; what the server holds settles its order.
        if (TransferMarker::recordState() != TransferMarker::RecordState::Usable)
            return true;
        return TransferMarker::setUploadBegun(error);
    }
    // The order created now carries every entry of the cart; a transfer that
    // began before keeps the files it began with.
    if (m_transferFiles.isEmpty()) {
        for (const CartOrderStruct& entry : std::as_const(m_entries)) {
            if (!entry.OrderFile.isEmpty())
                m_transferFiles.insert(QFileInfo(entry.OrderFile).fileName(),
                                       TransferMarker::fingerprint(entry.OrderFile));
        }
    }
    // The order as it is sent, with the moment it is placed, is on disk
    // before the request leaves: a reply that gets lost is settled later with
    // what the server holds, and nothing is sent that is not kept.
    placeAuftrag();
    const QVariantMap document = m_orderMap.value(QStringLiteral("data")).toMap();
    // The record names the customer whose login it goes with: it is
    // settled under that login only. A guest's login, which nobody can
    // type again, is kept with it (stored as the settings keep a login).
    TransferMarker::KeptLogin kept;
    if (m_login.guest)
        kept = TransferMarker::KeptLogin{OrderApiCrypto::toStoredForm(m_login.user),
                                         OrderApiCrypto::toStoredForm(m_login.pass)};
    if (!TransferMarker::begin(orderId(), transferCustomer(), document,
                               m_orderMap.value(QStringLiteral("Date")).toLongLong(), m_transferFiles, error, kept))
        return false;
    if (!kept.isEmpty()) {
        kvsettings::Settings settings;
        AccountForms::protectSettingsFile(settings);
    }
    m_transferDocument = document;
    return true;
}

// ---- the pictures ----------------------------------------------------------------

TransferOwner::OrderFilesSeen TransferOwner::seeOrderFiles(const QMap<QString, QString>& files)
{
    const QDir orders(appDataDir().filePath(QStringLiteral("Orders")));
    OrderFilesSeen seen;
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString path = orders.filePath(it.key());
        if (!QFileInfo(path).isFile())
            seen.missing.append(it.key());
        else if (TransferMarker::fingerprint(path) != it.value())
            seen.changed.append(it.key());
    }
    return seen;
}

QString TransferOwner::orderFilesText(const OrderFilesSeen& seen)
{
    const QDir orders(appDataDir().filePath(QStringLiteral("Orders")));
    const auto shown = [&orders](const QStringList& names) {
        QStringList paths;
        for (const QString& name : names)
            paths.append(QDir::toNativeSeparators(orders.filePath(name)));
        return QStringLiteral("„") + paths.join(QStringLiteral("“, „")) + QStringLiteral("“");
    };
    QStringList lines;
    if (!seen.missing.isEmpty())
        lines.append(tr("nicht mehr im Warenkorb: %1").arg(shown(seen.missing)));
    if (!seen.changed.isEmpty())
        lines.append(tr("seit der Bestellung geändert: %1").arg(shown(seen.changed)));
    return lines.join(QLatin1Char('\n'));
}

bool TransferOwner::haltWithoutItsFiles()
{
    if (m_transferFiles.isEmpty())
        return false;
    const OrderFilesSeen seen = seeOrderFiles(m_transferFiles);
    if (seen.missing.isEmpty())
        return false;
    m_filesTrouble = orderFilesText(OrderFilesSeen{seen.missing, {}});
    post(TransferState::Event::FilesMissing);
    return true;
}

QList<CartOrderStruct> TransferOwner::transferEntries() const
{
    // A file of the transfer changed since still holds the pictures the
    // server waits for; it goes with them. Files put into the cart after the
    // transfer began stay out, and with the files unknown none is the
    // order's.
    QList<CartOrderStruct> entries;
    if (!m_entries.isEmpty()) {
        for (const CartOrderStruct& entry : m_entries) {
            if (!entry.OrderFile.isEmpty() && m_transferFiles.contains(QFileInfo(entry.OrderFile).fileName()))
                entries.append(entry);
        }
        return entries;
    }
    const QDir orders(appDataDir().filePath(QStringLiteral("Orders")));
    for (auto it = m_transferFiles.cbegin(); it != m_transferFiles.cend(); ++it) {
        const QString path = orders.filePath(it.key());
        if (QFileInfo::exists(path))
            entries.append(cartentry::load(path, m_preis));
    }
    return entries;
}

void TransferOwner::HTTPUpload()
{
    // "Images" is looked up now: it may have been made after the cart opened.
    const QDir images(appDataDir().filePath(QStringLiteral("Images")));
    m_uploadFiles = uploadlist::build(transferEntries(), m_preis, images);
    // The files the server stored for this order before the program ended
    // (noted as it confirmed each) are neither prepared nor sent again;
    // the figures count them as sent.
    const QMap<QString, qint64> stored = TransferMarker::stored(orderId());
    qint64 storedBytes = 0;
    if (!stored.isEmpty()) {
        QList<HTTPInputFileElement> rest;
        for (const HTTPInputFileElement& element : std::as_const(m_uploadFiles)) {
            const auto it = stored.constFind(uploadnames::uploadName(element));
            if (it == stored.constEnd())
                rest.append(element);
            else
                storedBytes += it.value();
        }
        m_uploadFiles = rest;
    }
    m_transfer->setStoredBefore(storedBytes);
    // The worker belongs to the owner and outlives a closed cart; the
    // transfer stops it and takes only its reports.
    m_transfer->prepare(m_uploadFiles, this);
}

void TransferOwner::preparationDone(int job)
{
    if (!m_transfer || job != m_transfer->state().job())
        return;
    // A picture the preparation could not read, or whose working copy went
    // meanwhile, can never be sent, however often the upload is tried: the
    // order the server created for it is cancelled at once (a payment
    // authorised for it released with it), the customer learns which
    // pictures and what to do, and the orders stay in the cart.
    const QList<PictureTrouble> unsendable = unsendablePictures();
    if (!unsendable.isEmpty()) {
        m_picturesTrouble = troubleText(unsendable, true);
        // The record names them before the cancel goes out: a run that
        // ends before the customer has read them names them at the next
        // start. The damaged copies go, so that the pictures added again
        // are copied anew.
        QString error;
        if (TransferMarker::id() == orderId() && !TransferMarker::setUnsendablePictures(unsendable, &error))
            qWarning().noquote() << error;
        dropDamagedCopies(unsendable);
        QStringList names;
        for (const PictureTrouble& picture : unsendable.mid(0, 10))
            names << QDir::toNativeSeparators(picture.original.isEmpty() ? picture.workingCopy : picture.original);
        if (unsendable.size() > names.size())
            names << QStringLiteral("…");
        showTransferFailure(tr("Diese Bilder lassen sich nicht übertragen; der Auftrag wird storniert:"),
                            names.join(QLatin1Char('\n')));
        m_transfer->report(job, TransferState::Event::PreparedDamaged);
        return;
    }
    // The upload needs a token: without one the transfer logs in first.
    const bool loggedOut = m_login.token.isEmpty() && loginAvailable();
    m_transfer->report(job, loggedOut ? TransferState::Event::PreparedLoggedOut : TransferState::Event::Prepared);
}

void TransferOwner::startUpload()
{
    if (m_view)
        m_view->showUploadStarting();
    m_transfer->upload(m_login.token, m_uploadFiles);
}

void TransferOwner::uploadDone(int job)
{
    // The report of an upload that was stopped or replaced counts for
    // nothing, on the page and on disk.
    if (!m_transfer || phase() != TransferState::Uploading || job != m_transfer->state().job())
        return;
    // The server confirmed every picture: a cart opened later shows them as
    // transferred while it asks for the order's state. Only the display
    // rests on it: a failed write is said and the transfer goes on.
    QString error;
    if (TransferMarker::recordState() == TransferMarker::RecordState::Usable
        && !TransferMarker::setPicturesArrived(true, &error))
        qWarning().noquote() << error;
    m_transfer->report(job, TransferState::Event::Uploaded);
    removePreparedFiles(m_uploadFiles);
}

void TransferOwner::uploadFailed(int job, QNetworkReply::NetworkError code, const QString& text, bool fatal)
{
    if (!m_transfer || job != m_transfer->state().job() || phase() != TransferState::Uploading)
        return;
    if (!fatal) {
        if (m_view)
            m_view->showUploadWait(code, text);
        return;
    }
    // The page says that the transfer stopped before the box tells why: what
    // the upload last wrote no longer holds behind it.
    m_transfer->report(job, TransferState::Event::UploadGaveUp);
    // The message may carry a technical detail on a line of its own.
    QMessageBox::warning(boxParent(), tr("Fehler"),
                         tr("Fehler bei der Übertragung<br>Meldung : %1<br>Bitte versuchen sie es später noch einmal.")
                             .arg(text.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"))),
                         QMessageBox::Ok);
}

// ---- confirmation, order list, cancellation --------------------------------------

void TransferOwner::addTransferCredentials(QVariantMap& body) const
{
    OrderApiRequest::addCredentials(body, m_login.token, OrderApiCrypto::toRequestForm(m_login.user),
                                    OrderApiCrypto::toRequestForm(m_login.pass));
}

void TransferOwner::AuftragBestaetigen()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5finishUpload"));
    if (m_testmode)
        body.insert(QStringLiteral("testmode"), true);
    body.insert(QStringLiteral("Unique"), orderId());
    addTransferCredentials(body);

    const QVariantMap data = m_orderMap.value(QStringLiteral("data")).toMap();
    const QString typ = data.value(QStringLiteral("paymenttyp")).toString();
    if (typ == QLatin1String("paypal")) {
        const QVariantMap paypal = data.value(QStringLiteral("paypal")).toMap();
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("paypal"),
                                 QVariantMap{{QStringLiteral("AuthorizationID"),
                                              paypal.value(QStringLiteral("AuthorizationID")).toString()},
                                             {QStringLiteral("paymentID"),
                                              paypal.value(QStringLiteral("paymentID")).toString()}}}});
    } else if (typ == QLatin1String("sofort")) {
        body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("sofort"), true}});
    } else if (typ == QLatin1String("stripe")) {
        const QVariantMap stripe = data.value(QStringLiteral("stripe")).toMap();
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("stripe"),
                                 QVariantMap{{QStringLiteral("session"),
                                              stripe.value(QStringLiteral("session")).toString()},
                                             {QStringLiteral("paymentintent"),
                                              stripe.value(QStringLiteral("paymentintent")).toString()}}}});
    }
    qDebug().noquote() << "kv5finishUpload:" << kvnet::maskedJson(QJsonDocument::fromVariant(body));
    m_transfer->send(body, OrderApiTiming::current().requestMs);
}

void TransferOwner::AuftragStatusAbfragen()
{
    QVariantMap body = OrderApiOrderList::request();
    addTransferCredentials(body);
    m_transfer->send(body, OrderApiTiming::current().requestMs);
}

QVariantMap TransferOwner::cancellationBody() const
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5storno"));
    if (m_testmode)
        body.insert(QStringLiteral("testmode"), true);
    addTransferCredentials(body);
    body.insert(QStringLiteral("Unique"), orderId());
    return body;
}

void TransferOwner::StornoAuftrag()
{
    // The payment to release: the one the sent document authorised, else
    // the one kept beside the marker (the document is lost).
    QVariantMap body = cancellationBody();
    QVariantMap data = TransferMarker::paymentOf(m_orderMap.value(QStringLiteral("data")).toMap());
    if (data.isEmpty() && TransferMarker::id() == orderId())
        data = TransferMarker::heldPayment();
    if (!data.isEmpty())
        body.insert(QStringLiteral("data"), data);
    m_transfer->send(body, OrderApiTiming::current().shortRequestMs);
}

void TransferOwner::releaseHeldPayment()
{
    // The order id with the payment references kept beside the marker (the
    // record, and with it the document, is lost): the server releases the
    // hold they placed.
    QVariantMap body = cancellationBody();
    body.insert(QStringLiteral("data"), TransferMarker::heldPayment());
    m_transfer->send(body, OrderApiTiming::current().shortRequestMs);
}
