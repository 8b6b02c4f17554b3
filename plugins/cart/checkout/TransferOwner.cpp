// The owner of the program's order transfer: what it holds, the start's
// answer, the cart's views and the commands of the transfer's state.

#include "TransferOwner.h"

#include "AccountForms.h"
#include "HttpRequestWorker.h"
#include "JpegCodec.h"
#include "OrderApi.h"
#include "OrderDocument.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"
#include "TransferQuestion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <utility>

TransferOwner::TransferOwner(QObject* parent)
    : QObject(parent)
{
    m_lastHolding = holding();
}

TransferOwner::~TransferOwner()
{
    if (m_transfer)
        m_transfer->stop();
}

QDir TransferOwner::appDataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

void TransferOwner::setContext(QWidget* boxParent, PreisInterface* preis)
{
    if (boxParent && boxParent != m_boxParent) {
        if (m_boxParent)
            m_boxParent->disconnect(this);
        m_boxParent = boxParent;
        // The main window goes when the program ends: so does what runs.
        connect(boxParent, &QObject::destroyed, this, &TransferOwner::programEnded);
    }
    if (preis)
        m_preis = preis;
}

void TransferOwner::programEnded()
{
    // What this run did is over with it: a transfer still running ends as
    // the program does (its marker stays for the next start), and what this
    // run settled or kept for later is the next run's to find on disk.
    m_view = nullptr;
    dropTransfer();
    m_keptForLaterId.clear();
    m_confirmedIds.clear();
    m_asideOffered.clear();
    emitHoldingIfChanged();
}

QWidget* TransferOwner::boxParent() const
{
    if (m_view)
        return m_view->transferWidget();
    return m_boxParent.data();
}

void TransferOwner::tell(const QString& title, const QString& text, bool warning)
{
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information, title, text, QMessageBox::Ok,
                    boxParent());
    box.exec();
}

void TransferOwner::tellCancelTooLate()
{
    tell(tr("Auftrag vollständig"),
         tr("Ihr Auftrag war bereits vollständig übertragen und ist bei uns eingegangen, bevor er storniert werden "
            "konnte. Er wird wie bestellt ausgeführt."));
}

// ---- what it holds ------------------------------------------------------------

bool TransferOwner::running() const
{
    return m_transfer && !m_transfer->stopped() && !m_transfer->state().isFinal();
}

CartUnsettled TransferOwner::holding() const
{
    if (running())
        return CartUnsettled::Settling;
    const QString marked = TransferMarker::id();
    if (marked.isEmpty())
        return CartUnsettled::Nothing;
    if (marked == m_keptForLaterId)
        return CartUnsettled::KeptForLater;
    return heldForItsCustomer().isEmpty() ? CartUnsettled::AwaitingDecision : CartUnsettled::WaitsForItsCustomer;
}

// ---- whose order it is ----------------------------------------------------------

TransferMarker::Customer TransferOwner::storedCustomer()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("Userdata"));
    return TransferMarker::Customer{
        OrderApiCrypto::fromStoredForm(settings.value(QStringLiteral("user"), QString()).toString()),
        settings.value(QStringLiteral("knr"), QString()).toString()};
}

TransferMarker::Customer TransferOwner::transferCustomer() const
{
    QString knr = m_orderMap.value(QStringLiteral("knr")).toString();
    if (knr.isEmpty())
        knr = kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString();
    return TransferMarker::Customer{m_login.user, knr, m_login.guest};
}

QString TransferOwner::heldForItsCustomer(bool inCart) const
{
    if (TransferMarker::id().isEmpty())
        return QString();
    const TransferMarker::Customer own = TransferMarker::customer();
    // An older program's order names no customer; a confirmed one has only
    // its local work left, which sends nothing.
    if (own.isEmpty() || TransferMarker::confirmed())
        return QString();
    const TransferMarker::Customer now = storedCustomer();
    if (own.sameAs(now))
        return QString();
    // A guest's order goes on under the login kept with it, whoever is
    // logged in now.
    if (!TransferMarker::keptLogin().isEmpty())
        return QString();
    const QString loggedIn = now.isEmpty()
        ? tr("Sie sind nicht angemeldet.")
        : tr("Angemeldet ist jetzt „%1“.").arg(now.shown());
    if (own.guest) {
        // Nobody can log in as the guest, and its login is not kept (an
        // older program, or settings that were lost): only setting it aside
        // is left.
        return tr("Der letzte Auftrag wurde nicht vollständig übertragen. Er wurde als Gast bestellt, und die "
                  "Anmeldung dieser Gastbestellung ist nicht mehr gespeichert: er kann von hier aus weder "
                  "fortgesetzt noch storniert werden.")
            + QLatin1Char(' ') + loggedIn + QLatin1Char(' ')
            + (inCart ? tr("Schließen Sie den Warenkorb und starten Sie das Programm neu: beim Start können Sie "
                           "den Auftrag beiseitelegen.")
                      : tr("Mit „Auftrag beiseitelegen“ wird er hier beiseitegelegt."))
            + QLatin1Char(' ') + afterSetAside(TransferMarker::id(), TransferMarker::progress());
    }
    const QString whose = own.shown();
    const QString way = inCart
        ? tr("Um ihn abzuschließen oder zu stornieren, schließen Sie den Warenkorb, melden Sie sich unter „Meine "
             "Daten“ als „%1“ an und öffnen Sie danach den Warenkorb wieder oder starten Sie das Programm neu.")
              .arg(whose)
        : tr("Um ihn abzuschließen oder zu stornieren, melden Sie sich unter „Meine Daten“ als „%1“ an und öffnen "
             "Sie danach den Warenkorb oder starten Sie das Programm neu.")
              .arg(whose);
    return tr("Der letzte Auftrag wurde nicht vollständig übertragen. Er wurde für das Kundenkonto „%1“ aufgegeben "
              "und wird nur unter dessen Anmeldung fortgesetzt oder storniert.")
               .arg(whose)
        + QLatin1Char(' ') + loggedIn + QLatin1Char(' ')
        + tr("Für diesen Auftrag wird nichts gesendet, und bis er abgeschlossen ist, kann kein neuer Auftrag "
             "gesendet werden.")
        + QLatin1Char(' ') + way + QLatin1Char(' ')
        + (inCart ? tr("Wenn Sie sich nicht mehr als „%1“ anmelden können, können Sie ihn beim nächsten Start "
                       "beiseitelegen.")
                        .arg(whose)
                  : tr("Wenn Sie sich nicht mehr als „%1“ anmelden können, legen Sie ihn mit „Auftrag "
                       "beiseitelegen“ beiseite.")
                        .arg(whose));
}

bool TransferOwner::mayBeSettledNow(bool attended)
{
    const QString held = heldForItsCustomer(attended && m_view);
    if (held.isEmpty())
        return true;
    if (attended && m_view) {
        // The cart stays open on what holds; nothing of the order runs.
        m_customerHold = held;
        m_view->showTransfer(false);
        return false;
    }
    // The box offers the way out for a customer who cannot log in as the
    // order's any more; closing it leaves the order waiting.
    QMessageBox box(QMessageBox::Warning, tr("Auftrag wartet auf Anmeldung"), held, QMessageBox::Ok, boxParent());
    QAbstractButton* aside = box.addButton(tr("Auftrag beiseitelegen"), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    if (box.clickedButton() == aside)
        setAside();
    return false;
}

void TransferOwner::emitHoldingIfChanged()
{
    const CartUnsettled now = holding();
    if (std::exchange(m_lastHolding, now) != now)
        emit holdingChanged();
}

const TransferState& TransferOwner::state() const
{
    static const TransferState none;
    return m_transfer ? m_transfer->state() : none;
}

TransferState::Phase TransferOwner::phase() const
{
    return state().phase();
}

QTime TransferOwner::nextTry() const
{
    return m_transfer ? m_transfer->nextTry() : QTime();
}

QString TransferOwner::orderId() const
{
    return m_orderMap.value(QStringLiteral("Unique")).toString();
}

QMap<QString, QString> TransferOwner::carriedFiles() const
{
    if (running() || (m_transfer && !m_transferFiles.isEmpty() && orderId() == TransferMarker::id()))
        return m_transferFiles;
    return TransferMarker::id().isEmpty() ? QMap<QString, QString>() : TransferMarker::files();
}

// ---- transfers ------------------------------------------------------------------

OrderTransfer* TransferOwner::beginTransfer(const QString& id)
{
    dropTransfer();
    readEndpoint();
    m_orderMap = QVariantMap{{QStringLiteral("Unique"), id}, {QStringLiteral("data"), QVariantMap()}};
    m_entries.clear();
    m_transferFiles.clear();
    m_transferDocument.clear();
    m_uploadFiles.clear();
    m_failure.clear();
    m_failureDetail.clear();
    m_picturesTrouble.clear();
    m_filesTrouble.clear();
    m_cancelOrigin = TransferMarker::CancelOrigin::Start;
    m_resumed = false;
    m_customerHold.clear();

    m_transfer = new OrderTransfer(this, m_url, this);
    m_transfer->setOrderId(id);
    OrderTransfer* transfer = m_transfer;
    // The page shows what the current preparation and upload report; their
    // results are the owner's.
    connect(transfer, &OrderTransfer::preparationStarted, this, [this] {
        if (m_view)
            m_view->showPreparationStarted();
    });
    connect(transfer, &OrderTransfer::preparationProgress, this, [this](int processed, int total) {
        if (m_view)
            m_view->showPreparationProgress(processed, total);
    });
    connect(transfer, &OrderTransfer::preparationFinished, this, &TransferOwner::preparationDone);
    // A picture the preparation could not read is not sent; the upload
    // refuses the order instead (it arrives before the end).
    connect(transfer, &OrderTransfer::pictureUnreadable, this, [this](const QString& localPath) {
        for (HTTPInputFileElement& element : m_uploadFiles) {
            if (element.localPath == localPath)
                element.unreadable = true;
        }
    });
    connect(transfer, &OrderTransfer::uploadProgress, this, [this](qint64 sent, qint64 total) {
        if (m_view)
            m_view->showUploadProgress(sent, total);
    });
    // A file the server stored is noted at once: a resume after the program
    // ended does not send it again. A note that fails costs only that.
    connect(transfer, &OrderTransfer::uploadFileStored, this, [this](const QString& name, qint64 size) {
        QString error;
        if (!TransferMarker::noteStored(orderId(), name, size, &error))
            qWarning().noquote() << error;
    });
    connect(transfer, &OrderTransfer::uploadFinished, this, &TransferOwner::uploadDone);
    connect(transfer, &OrderTransfer::uploadError, this, &TransferOwner::uploadFailed);
    // A line gone silent shows as a wait for the connection; the upload goes
    // on and its next progress shows the speed again.
    connect(transfer, &OrderTransfer::uploadStalled, this, [this] {
        if (m_view)
            m_view->showUploadWait(QNetworkReply::TimeoutError,
                                   tr("Seit einigen Sekunden werden keine Daten übertragen."));
    });
    connect(transfer, &OrderTransfer::uploadAwaitingAnswer, this, [this] {
        if (m_view)
            m_view->showUploadAwaitingAnswer();
    });
    return transfer;
}

void TransferOwner::dropTransfer()
{
    OrderTransfer* transfer = std::exchange(m_transfer, nullptr);
    if (!transfer)
        return;
    transfer->stop();
    transfer->disconnect(this);
    // A command of it may be running further up (a box it showed): it goes
    // once none is.
    if (m_commandsRunning > 0) {
        m_dropped.append(transfer);
        return;
    }
    transfer->deleteLater();
}

void TransferOwner::post(TransferState::Event event)
{
    if (m_transfer)
        m_transfer->post(event);
}

void TransferOwner::readEndpoint()
{
    // The cart reads them in the same place.
    m_url = OrderApiEndpoint::configuredUrl();
    m_testmode = OrderApiEndpoint::paymentTestmodeConfigured();
}

void TransferOwner::readResumeLogin()
{
    // Nobody can log in as a guest again: its order goes on under the login
    // kept with it, whoever is logged in now (unless it is that guest).
    const TransferMarker::KeptLogin kept = TransferMarker::keptLogin();
    if (!kept.isEmpty() && !TransferMarker::customer().sameAs(storedCustomer())) {
        m_login = Login{OrderApiCrypto::fromStoredForm(kept.user), OrderApiCrypto::fromStoredForm(kept.pass),
                        QString(), true};
        return;
    }
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("Userdata"));
    m_login.user = OrderApiCrypto::fromStoredForm(settings.value(QStringLiteral("user"), QString()).toString());
    m_login.pass = OrderApiCrypto::fromStoredForm(settings.value(QStringLiteral("pass"), QString()).toString());
    m_login.token = OrderApiCrypto::fromStoredForm(settings.value(QStringLiteral("token"), QString()).toString());
    m_login.guest = settings.value(QStringLiteral("gast"), false).toBool();
    settings.endGroup();
}

bool TransferOwner::loginAvailable() const
{
    return !m_login.user.isEmpty() && !m_login.pass.isEmpty();
}

// ---- the start ----------------------------------------------------------------

bool TransferOwner::answerStart(const QString& aid, bool cancel)
{
    const CartUnsettled now = holding();
    if (aid.isEmpty() || aid != TransferMarker::id()) {
        // Settled meanwhile (the cart was opened before the answer): nothing
        // is sent for it any more. A cancel of an order confirmed meanwhile
        // comes too late, and the customer learns so.
        if (cancel && m_confirmedIds.contains(aid))
            tellCancelTooLate();
        return false;
    }
    // Neither answer is taken for another customer's order: no wish is
    // stored for it, nothing sent, and the cart is not opened on it.
    if (!mayBeSettledNow(false))
        return false;
    if (now == CartUnsettled::Settling) {
        // The cart settles it already: "fortsetzen" is what it does, and
        // "abbrechen" becomes its cancel.
        if (cancel)
            cancelAsked(TransferMarker::CancelOrigin::Start);
        return false;
    }
    if (!cancel)
        return true;
    // The wish is on disk before anything is sent: whatever ends this run,
    // whoever settles the order next cancels it. A wish that cannot be
    // stored is still carried out now; the settle says so if it cannot be
    // sent.
    QString error;
    if (!TransferMarker::setCancelWished(aid, TransferMarker::CancelOrigin::Start, &error))
        qWarning().noquote() << "Stornierung nicht gespeichert:" << error;
    settleWithoutPage(true);
    return false;
}

bool TransferOwner::settleWithoutPage(bool cancelChosen)
{
    const CartUnsettled now = holding();
    if (now == CartUnsettled::Nothing || now == CartUnsettled::Settling)
        return false;
    if (!mayBeSettledNow(false))
        return false;
    resume(true, cancelChosen);
    return true;
}

void TransferOwner::resume(bool unattended, bool cancelChosen)
{
    const QString id = TransferMarker::id();
    if (id.isEmpty())
        return;
    if (!mayBeSettledNow(!unattended))
        return;
    beginTransfer(id);
    m_resumed = true;
    readResumeLogin();
    // The order goes on as its own customer's: a creation sent again names
    // that customer's number, never the one stored now.
    const TransferMarker::Customer own = TransferMarker::customer();
    if (!own.knr.trimmed().isEmpty())
        m_orderMap.insert(QStringLiteral("knr"), own.knr.trimmed());
    m_transferFiles = TransferMarker::files();
    // The document the server holds, as it was sent: its payment references
    // confirm the transfer, and it is created again unchanged when the
    // server never got it. A marker of an older program stored none.
    m_transferDocument = TransferMarker::document();
    if (!m_transferDocument.isEmpty())
        m_orderMap.insert(QStringLiteral("data"), m_transferDocument);
    // When it was placed: the order history dates the order by it.
    if (const qint64 placed = TransferMarker::placedAt())
        m_orderMap.insert(QStringLiteral("Date"), placed);
    QVariantMap data = m_orderMap.value(QStringLiteral("data")).toMap();
    // The PayPal references an older program kept in the settings.
    kvsettings::Settings settings;
    const QString authorization = settings.value(QStringLiteral("PaypalPayment/AuthorizationID")).toString();
    const QString paymentId = settings.value(QStringLiteral("PaypalPayment/paymentID")).toString();
    settings.remove(QStringLiteral("PaypalPayment"));
    const QString sofort = settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString();
    if (!authorization.isEmpty() && data.value(QStringLiteral("paypal")).toMap().isEmpty()) {
        data.insert(QStringLiteral("paymenttyp"), QStringLiteral("paypal"));
        data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), authorization},
                                                          {QStringLiteral("paymentID"), paymentId}});
    } else if (!sofort.isEmpty() && !data.contains(QStringLiteral("paymenttyp"))) {
        data.insert(QStringLiteral("paymenttyp"), QStringLiteral("sofort"));
    }
    m_orderMap.insert(QStringLiteral("data"), data);

    // Decided before anything is asked: without the page, or with the
    // cancel chosen at this start or stored from before, a record the server
    // confirmed, or one that cannot be read (its order is never rebuilt).
    if (unattended)
        post(TransferState::Event::Unattended);
    if (cancelChosen)
        post(TransferState::Event::CancelChosen);
    else if (TransferMarker::cancelWished())
        post(TransferState::Event::CancelStored);
    m_cancelOrigin = TransferMarker::cancelWished() ? TransferMarker::cancelOrigin() : TransferMarker::CancelOrigin::Start;
    switch (TransferMarker::recordState()) {
    case TransferMarker::RecordState::Usable:
        if (TransferMarker::confirmed())
            post(TransferState::Event::RecordConfirmed);
        break;
    case TransferMarker::RecordState::Unusable:
        post(TransferState::Event::RecordLost);
        // With the record, the order files it carries may be lost too: then
        // none of the cart's files is the order's.
        if (m_transferFiles.isEmpty())
            post(TransferState::Event::FilesUnknown);
        break;
    case TransferMarker::RecordState::NoMarker:
        break;
    }
    // Its pictures are those of its order files: with one of them gone,
    // nothing is uploaded or confirmed for it (a confirmed order has only
    // its local work left). A file changed since (its title) still holds
    // the pictures the server waits for.
    if (!m_transferFiles.isEmpty() && !TransferMarker::confirmed()) {
        const OrderFilesSeen seen = seeOrderFiles(m_transferFiles);
        if (!seen.missing.isEmpty()) {
            m_filesTrouble = orderFilesText(OrderFilesSeen{seen.missing, {}});
            post(TransferState::Event::FilesMissing);
        }
    }
    // A card or PayPal payment authorised for the order (stored beside the
    // marker): released when the server never got the order.
    if (!TransferMarker::heldPayment().isEmpty())
        post(TransferState::Event::PaymentHeld);
    // Pictures the order was being cancelled for (a run that ended before
    // the customer read which): it is cancelled, and they are named again.
    const QList<PictureTrouble> unsendable = TransferMarker::unsendablePictures();
    if (!unsendable.isEmpty()) {
        m_picturesTrouble = troubleText(unsendable, true);
        post(TransferState::Event::PicturesUnsendable);
    }
    // Without any stored login (no token, no e-mail address and password)
    // no request of the transfer can succeed: none is sent, and the page
    // says how to go on. A settle that needs no server sends nothing.
    if (loginAvailable())
        post(TransferState::Event::ResumeLogin);
    else if (OrderApiRequest::hasCredentials(m_login.token, m_login.user, m_login.pass))
        post(TransferState::Event::Resume);
    else
        post(TransferState::Event::NoLogin);
    emitHoldingIfChanged();
}

// ---- the open cart --------------------------------------------------------------

bool TransferOwner::settlesFirst() const
{
    return running() || !TransferMarker::id().isEmpty();
}

void TransferOwner::attach(TransferView* view)
{
    m_view = view;
    m_customerHold.clear();
    if (running()) {
        // The cart opens on the settle: the page shows it from now on.
        post(TransferState::Event::Attended);
        view->showTransfer(false);
        view->showTransferFailure();
        return;
    }
    if (TransferMarker::id().isEmpty())
        return;
    if (m_commandsRunning > 0) {
        // Opened from a box of the transfer before: it settles once that
        // has returned.
        QTimer::singleShot(0, this, [this, view] {
            if (m_view == view && !running() && !TransferMarker::id().isEmpty())
                resume(false, false);
        });
        return;
    }
    resume(false, false);
}

void TransferOwner::detach(TransferView* view)
{
    if (!view || m_view != view)
        return;
    m_view = nullptr;
    m_customerHold.clear();
    if (!running())
        return;
    if (state().beganUnattended()) {
        // The settle the start began (a cancel chosen there, a confirmed
        // order's local work) was only watched: it runs on without the page
        // and tells the customer what needs telling.
        post(TransferState::Event::Unwatched);
        emitHoldingIfChanged();
        return;
    }
    // A cart closed during its transfer interrupts it, as an ended program
    // does: the marker stays, and the next opening or start settles it. An
    // order placed in this cart is left for later; an earlier order the
    // cart only resumed still waits for the customer's decision, which the
    // start asks for if it has not asked yet.
    if (!m_resumed && !TransferMarker::id().isEmpty())
        m_keptForLaterId = TransferMarker::id();
    dropTransfer();
    emitHoldingIfChanged();
}

bool TransferOwner::order(const QVariantMap& orderMap, const QList<CartOrderStruct>& entries, const Login& login)
{
    // A cart opened while a marker names an order settles that order first
    // and offers no order of its own; a new transfer would overwrite the
    // marker of one the server may hold.
    if (running() || !TransferMarker::id().isEmpty()) {
        qWarning().noquote() << "Auftrag nicht gesendet: die Übertragung" << TransferMarker::id()
                             << "ist nicht abgeschlossen";
        return false;
    }
    // An order of no line would be one of shipping alone: charged, and
    // nothing to print.
    if (!hasOrderLines(orderMap.value(QStringLiteral("data")).toMap())) {
        qWarning() << "Auftrag nicht gesendet: er enthält keine Position";
        tell(tr("Auftrag nicht gesendet"),
             tr("Der Auftrag enthält nichts, was bestellt werden kann: Die Auftragsdateien im Warenkorb können nicht "
                "gelesen werden, oder der Warenkorb ist leer. Es wurde nichts bestellt und nichts berechnet; die "
                "Auftragsdateien bleiben unverändert im Warenkorb."),
             true);
        return false;
    }
    // An entry whose order file cannot be read holds no line of the order:
    // its file is none of the order's files, and stays in "Orders" as it is
    // when the order is done.
    QList<CartOrderStruct> ordered;
    for (const CartOrderStruct& entry : entries) {
        if (!entry.unreadable)
            ordered.append(entry);
    }
    // The server creates the order (and a payment is taken) only once every
    // picture it is to receive is there: one that is missing now would
    // leave an order behind that can never be sent whole.
    const QList<PictureTrouble> unreadable = unreadablePictures(ordered);
    if (!unreadable.isEmpty()) {
        const QString text = troubleText(unreadable, false);
        dropDamagedCopies(unreadable);
        tell(tr("Auftrag nicht gesendet"), text, true);
        return false;
    }
    beginTransfer(orderMap.value(QStringLiteral("Unique")).toString());
    m_orderMap = orderMap;
    m_entries = ordered;
    m_login = login;
    // A card or PayPal payment authorised for the order is released if the
    // order never reaches the server.
    if (!TransferMarker::paymentOf(orderMap.value(QStringLiteral("data")).toMap()).isEmpty())
        post(TransferState::Event::PaymentHeld);
    post(TransferState::Event::Order);
    emitHoldingIfChanged();
    return true;
}

namespace {

// What became of the customer's own file of a picture whose working copy
// cannot be sent.
enum class Original { Readable, Gone, Unreadable };

Original originalState(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return Original::Gone;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !QImageReader(&file).canRead())
        return Original::Unreadable;
    file.close();
    // A JPEG cut short has a sound header: only a pass over its data tells.
    return jpegcodec::isDamagedFile(path) ? Original::Unreadable : Original::Readable;
}

// The pictures a box names one by one; the rest are counted.
constexpr int kTroubleNamed = 10;

} // namespace

QString TransferOwner::troubleText(const QList<PictureTrouble>& trouble, bool cancelled) const
{
    QStringList lines;
    bool anyReadable = false;
    bool anyLost = false;
    for (const PictureTrouble& picture : trouble.mid(0, kTroubleNamed)) {
        const QString shown = QStringLiteral("„%1“").arg(
            QDir::toNativeSeparators(picture.original.isEmpty() ? picture.workingCopy : picture.original));
        const QString copy = QDir::toNativeSeparators(picture.workingCopy);
        const Original original = originalState(picture.original);
        anyReadable = anyReadable || original == Original::Readable;
        anyLost = anyLost || original != Original::Readable;
        if (picture.copyMissing) {
            switch (original) {
            case Original::Readable:
                lines << tr("%1: Die Arbeitskopie des Programms fehlt (%2). Das Bild selbst ist vorhanden und lesbar.")
                             .arg(shown, copy);
                break;
            case Original::Gone:
                lines << tr("%1: Die Arbeitskopie des Programms fehlt (%2), und das Bild selbst ist nicht mehr "
                            "vorhanden.")
                             .arg(shown, copy);
                break;
            case Original::Unreadable:
                lines << tr("%1: Die Arbeitskopie des Programms fehlt (%2), und das Bild selbst ist beschädigt oder "
                            "kann nicht gelesen werden.")
                             .arg(shown, copy);
                break;
            }
            continue;
        }
        switch (original) {
        case Original::Readable:
            lines << tr("%1: Die Arbeitskopie des Programms ist beschädigt oder kein lesbares Bild (%2). Das Bild "
                        "selbst ist lesbar.")
                         .arg(shown, copy);
            break;
        case Original::Gone:
            lines << tr("%1: Die Arbeitskopie des Programms ist beschädigt oder kein lesbares Bild (%2), und das Bild "
                        "selbst ist nicht mehr vorhanden.")
                         .arg(shown, copy);
            break;
        case Original::Unreadable:
            lines << tr("%1: Das Bild ist beschädigt oder kein lesbares Bild, ebenso seine Arbeitskopie (%2).")
                         .arg(shown, copy);
            break;
        }
    }
    if (trouble.size() > kTroubleNamed)
        lines << tr("… und %n weitere Bilder", "", int(trouble.size()) - kTroubleNamed);

    QString text;
    if (cancelled) {
        text = tr("Ihr Auftrag wurde storniert, bevor seine Bilder übertragen wurden, denn diese Bilder lassen sich "
                  "nicht übertragen. Es wird nichts berechnet.");
        if (!TransferMarker::paymentOf(m_orderMap.value(QStringLiteral("data")).toMap()).isEmpty())
            text += QLatin1Char(' ') + tr("Die Reservierung des Betrags für Ihre Zahlung ist aufgehoben.");
    } else {
        text = tr("Ihr Auftrag wurde nicht gesendet; es wurde nichts bestellt oder berechnet. Diese Bilder lassen "
                  "sich nicht übertragen:");
    }
    text += QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    text += tr("Ihre Aufträge bleiben im Warenkorb. Bitte entfernen Sie die Zeilen mit diesen Bildern aus dem "
               "Warenkorb.");
    if (anyReadable)
        text += QLatin1Char(' ') + tr("Ein Bild, das selbst noch vorhanden und lesbar ist, fügen Sie danach erneut "
                                      "hinzu.");
    if (anyLost)
        text += QLatin1Char(' ')
            + tr("Ein Bild, das nicht mehr vorhanden oder selbst beschädigt ist, können Sie nur aus einer anderen "
                 "Kopie wieder hinzufügen (etwa von der Kamera, der Speicherkarte oder einer Sicherung); haben Sie "
                 "keine, bestellen Sie ohne dieses Bild.");
    return text + QLatin1Char(' ') + tr("Danach können Sie erneut bestellen.");
}

void TransferOwner::dropDamagedCopies(const QList<PictureTrouble>& trouble) const
{
    // The copy is named by the picture's hash, which adding the same
    // picture again gives once more: a copy left there would be taken
    // again as it is.
    for (const PictureTrouble& picture : trouble) {
        if (picture.copyMissing || picture.workingCopy.isEmpty() || !QFileInfo(picture.workingCopy).isFile()
            || originalState(picture.original) != Original::Readable)
            continue;
        if (QFile::remove(picture.workingCopy))
            qInfo().noquote() << "Beschädigte Arbeitskopie entfernt:" << QDir::toNativeSeparators(picture.workingCopy);
        else
            qWarning().noquote() << "Beschädigte Arbeitskopie nicht entfernt:"
                                 << QDir::toNativeSeparators(picture.workingCopy);
    }
}

QList<TransferOwner::PictureTrouble> TransferOwner::unreadablePictures(const QList<CartOrderStruct>& entries) const
{
    // Every line's working copy and every cover, read as the preparation
    // reads them (the header is enough to tell a picture; the preparation
    // finds what only its decoding shows).
    const QDir images(appDataDir().filePath(QStringLiteral("Images")));
    QList<PictureTrouble> unreadable;
    QSet<QString> seen;
    const auto check = [&unreadable, &seen](const QString& path, const QString& original) {
        QFile file(path);
        if (!path.isEmpty() && file.open(QIODevice::ReadOnly) && QImageReader(&file).canRead())
            return;
        const QString key = original.isEmpty() ? path : original;
        if (!seen.contains(key)) {
            seen.insert(key);
            unreadable.append(PictureTrouble{original, path, path.isEmpty() || !QFileInfo(path).exists()});
        }
    };
    for (const CartOrderStruct& entry : entries) {
        for (const OrderItem& line : entry.orders)
            check(isValidPictureHash(line.Hash) ? images.absoluteFilePath(line.Hash + QStringLiteral(".jpg"))
                                                : QString(),
                  line.FilePath);
        const QVariantMap cover = entry.FBMAP.value(QStringLiteral("MAINOPTION")).toMap();
        const QString coverName = QFileInfo(cover.value(QStringLiteral("FB_FILENAME")).toString()).fileName();
        if (!coverName.isEmpty())
            check(images.absoluteFilePath(coverName), cover.value(QStringLiteral("FB_ORIGINAL")).toString());
    }
    return unreadable;
}

QList<TransferOwner::PictureTrouble> TransferOwner::unsendablePictures() const
{
    // A picture goes as its prepared file, else as its working copy: one
    // with neither is missing.
    const QDir tmp(appDataDir().filePath(QStringLiteral("tmp")));
    QList<PictureTrouble> unsendable;
    QSet<QString> seen;
    for (const HTTPInputFileElement& element : m_uploadFiles) {
        const bool missing = !QFileInfo(element.localPath).isFile()
            && !QFileInfo(tmp.filePath(uploadnames::preparedName(element))).isFile();
        if ((!element.unreadable && !missing) || seen.contains(element.localPath))
            continue;
        seen.insert(element.localPath);
        unsendable.append(PictureTrouble{element.sourcePath, element.localPath, missing});
    }
    return unsendable;
}

bool TransferOwner::uploadGoesOn() const
{
    return m_transfer && m_transfer->uploadGoesOn(m_uploadFiles);
}

void TransferOwner::askCancel()
{
    if (m_cancelQuestion)
        return;
    // The question warns only of what can be lost where the transfer stands.
    // The transfer goes on behind it and may end before it is answered.
    const QPointer<TransferOwner> self(this);
    const bool picturesSent = !TransferMarker::stored(orderId()).isEmpty() || (m_transfer && m_transfer->uploadBegan());
    const bool goOn = TransferQuestion::goOn(boxParent(), tr("Auftrag abbrechen..."),
                                             state().cancelQuestion(picturesSent), &m_cancelQuestion);
    if (self && !goOn)
        cancelAsked(TransferMarker::CancelOrigin::Cart);
}

void TransferOwner::cancelAsked(TransferMarker::CancelOrigin origin)
{
    if (!m_transfer)
        return;
    // The transfer may have gone on while the question was open: its state
    // decides what the cancel leads to. A wish that may have to wait for the
    // server is on disk before the page promises it or a cancel goes out: a
    // closed cart, a new login or a restart carries it out.
    const QString transferId = orderId();
    if (m_transfer->state().cancelReachesServer() && TransferMarker::id() == transferId) {
        QString error;
        if (!TransferMarker::setCancelWished(transferId, origin, &error)) {
            // Said as the transfer stands: a halted one does not go on.
            QMessageBox box(QMessageBox::Warning, tr("Stornierung nicht gesendet"),
                            m_transfer->state().phase() == TransferState::Halted
                                ? tr("Die Stornierung konnte nicht gespeichert werden und wurde deshalb nicht "
                                     "gesendet. Die Übertragung bleibt angehalten; bitte schaffen Sie Platz auf dem "
                                     "Datenträger und stornieren Sie den Auftrag dann mit „Auftrag abbrechen“.")
                                : tr("Die Stornierung konnte nicht gespeichert werden und wurde deshalb nicht "
                                     "gesendet. Die Übertragung geht weiter; bitte schaffen Sie Platz auf dem "
                                     "Datenträger und versuchen Sie es erneut."),
                            QMessageBox::Ok, boxParent());
            box.setInformativeText(error);
            box.exec();
            return;
        }
        m_cancelOrigin = origin;
    }
    post(TransferState::Event::CancelAsked);
}

// ---- what the transfer asks of its owner ------------------------------------------

void TransferOwner::showTransfer(bool leftUpload)
{
    closeBoxesWhenOver();
    // Halted for order files that are gone: the page names them below its
    // words.
    if (!m_filesTrouble.isEmpty() && phase() == TransferState::Halted && m_failureDetail != m_filesTrouble)
        showTransferFailure(tr("Aufträge dieser Bestellung fehlen im Warenkorb oder wurden geändert:"),
                            m_filesTrouble);
    if (m_view)
        m_view->showTransfer(leftUpload);
}

void TransferOwner::closeBoxesWhenOver()
{
    const TransferState& now = state();
    // The question asks about a transfer that can still be cancelled: once
    // it cannot, the question goes before anything else is shown, and
    // closed it answers "fortsetzen" (nothing is cancelled). An "abbrechen"
    // given before meets the state as it is then.
    if (m_cancelQuestion && !now.cancelOffered())
        m_cancelQuestion->close();
    if (!m_refusalBox)
        return;
    // The box says that the transfer goes on (or stays halted): it goes
    // once that no longer holds, before anything else is shown.
    const TransferState::Phase phase = now.phase();
    const bool holds = !now.isFinal()
        && (m_refusalSaid == TransferState::Halted
                ? phase == TransferState::Halted
                : phase != TransferState::Halted && phase != TransferState::NotCreated
                    && phase != TransferState::LoginRefused && phase != TransferState::NotReleased);
    if (!holds)
        m_refusalBox->close();
}

void TransferOwner::showTransferFailure(const QString& reason, const QString& detail)
{
    m_failure = reason;
    m_failureDetail = detail;
    if (m_view)
        m_view->showTransferFailure();
}

QVariantMap TransferOwner::transferLoginBody()
{
    if (!loginAvailable())
        return QVariantMap();
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    addTransferCredentials(body);
    return body;
}

OrderTransferHost::TransferLogin TransferOwner::takeTransferLogin(const QVariantMap& reply)
{
    const QVariantMap status = reply.value(QStringLiteral("status")).toMap();
    const int accountStatus = status.value(QStringLiteral("status")).toInt();
    if (accountStatus != 1 && accountStatus != 4) {
        // A blocked or inactive account changes nothing; the box says why.
        AccountForms::showRefusedAccount(boxParent(), status);
        return TransferLogin::AccountRefused;
    }
    m_login.token = reply.value(QStringLiteral("token")).toString();
    if (m_login.token.isEmpty())
        return TransferLogin::NoToken;
    // The customer's record is the program's: the new token is kept, and an
    // open cart takes the addresses. A login stored since by another
    // customer (or a logout), or a guest's order settled under its kept
    // login, leaves the identity stored now and what the cart shows as they
    // are: the token serves this transfer only.
    const TransferMarker::Customer loggedIn{m_login.user, reply.value(QStringLiteral("knr")).toString()};
    if (!loggedIn.sameAs(storedCustomer()))
        return TransferLogin::LoggedIn;
    kvsettings::Settings settings;
    const bool gast = settings.value(QStringLiteral("Userdata/gast"), false).toBool();
    AccountForms::storeUserdata(settings, reply.value(QStringLiteral("knr")).toString(), m_login.user, m_login.pass,
                                m_login.token, gast);
    AccountForms::protectSettingsFile(settings);
    if (m_view)
        m_view->takeTransferLogin(reply);
    return TransferLogin::LoggedIn;
}

void TransferOwner::forgetToken()
{
    m_login.token.clear();
}

bool TransferOwner::runTransferCommand(TransferState::Command command)
{
    using Command = TransferState::Command;
    ++m_commandsRunning;
    const auto done = qScopeGuard([this] {
        if (--m_commandsRunning == 0) {
            for (const QPointer<OrderTransfer>& dropped : std::exchange(m_dropped, {})) {
                if (dropped)
                    dropped->deleteLater();
            }
        }
        emitHoldingIfChanged();
    });
    // A step the transfer rests on that could not be written: the page says
    // so, and nothing after it runs.
    QString error;
    const auto whenWritten = [this, &error](bool written) {
        if (!written)
            showTransferFailure(tr("Der Stand der Übertragung konnte nicht gespeichert werden."), error);
        return written;
    };
    const QString detail = m_transfer ? m_transfer->detail() : QString();
    switch (command) {
    case Command::Mark:
        return whenWritten(markTransfer(true, &error));
    case Command::Unmark:
        // The server holds no such order: nothing may name it as unsettled
        // any more, or a later "fortsetzen" would create it again.
        return whenWritten(markTransfer(false, &error));
    case Command::SendCreate:
        SendAuftrag();
        break;
    case Command::DropCancel:
        return whenWritten(TransferMarker::dropCancelWish(&error));
    case Command::GiveBack:
        giveBackOrders();
        break;
    case Command::SendRelease:
        releaseHeldPayment();
        break;
    case Command::TellKeptForLater:
        tellKeptForLater();
        break;
    case Command::Prepare:
        HTTPUpload();
        break;
    case Command::Upload:
        startUpload();
        break;
    case Command::SendConfirm:
        // Never for an order whose order files are not all there: the
        // transfer halts instead and says why.
        if (haltWithoutItsFiles())
            break;
        // The record says that the confirmation may be at the server before
        // it goes: from then on the order may be carried out, whatever
        // becomes of the answer. A record that cannot be read tells nothing
        // less already.
        if (TransferMarker::id() == orderId() && TransferMarker::recordState() == TransferMarker::RecordState::Usable
            && !whenWritten(TransferMarker::setConfirmationSent(&error)))
            return false;
        // An order set aside with one of these files is never finished with
        // the same pictures: it is noted as carried by this one.
        if (!TransferMarker::noteCarriedBy(orderId(), m_transferFiles.keys(), &error))
            qWarning().noquote() << error;
        AuftragBestaetigen();
        break;
    case Command::SendCancel:
        StornoAuftrag();
        break;
    case Command::AskState:
        AuftragStatusAbfragen();
        break;
    case Command::ArmRetry:
    case Command::Relogin:
    case Command::AwaitLogin:
    case Command::StopPreparation:
    case Command::StopUpload:
    case Command::PauseUpload:
        // The transfer's own.
        break;
    case Command::FinishConfirmed:
        // A failed write of the local work: the state says what holds
        // before the customer reads it (TellFinishFailed).
        return finishConfirmedTransfer();
    case Command::FinishCancelled:
        finishCancelledTransfer();
        break;
    case Command::TellComplete:
        reportOrderComplete();
        break;
    case Command::TellCancelTooLate:
        tellCancelTooLate();
        break;
    case Command::TellServerCancelled:
        tell(tr("Auftrag storniert"), tr("Dieser Auftrag ist bei uns bereits storniert. Die Übertragung wird beendet; "
                                         "Ihre Bilder bleiben im Warenkorb."));
        break;
    case Command::TellCancelSent:
        tell(tr("Auftrag storniert"),
             m_cancelOrigin == TransferMarker::CancelOrigin::Cart
                 ? tr("Ihr letzter Auftrag ist storniert, wie Sie es im Warenkorb gewünscht haben. Ihre Bilder "
                      "bleiben im Warenkorb.")
                 : tr("Ihr letzter Auftrag ist storniert, wie Sie es beim Programmstart gewünscht haben. Ihre Bilder "
                      "bleiben im Warenkorb."));
        break;
    case Command::TellPictureDamaged:
        tell(tr("Auftrag storniert"), m_picturesTrouble, true);
        break;
    case Command::TellCreationRefused:
        QMessageBox::warning(boxParent(), tr("Fehler"),
                             tr("Der Auftrag konnte nicht übertragen werden. (%1)").arg(detail.toHtmlEscaped()),
                             QMessageBox::Ok);
        break;
    case Command::TellFinishFailed:
        tellFinishFailed();
        break;
    case Command::TellConfirmRefused:
        tell(tr("Fehler"), tr("Der Auftrag konnte nicht übertragen werden. Fehler beim abschließen des Uploads."),
             true);
        break;
    case Command::TellRefusedAgain:
        if (!detail.isEmpty())
            OrderApiMessages::show(boxParent(), OrderApiMessages::unknownCode(detail));
        break;
    case Command::CloseWithWishStored: {
        const TransferState::Notice closing = state().closingNotice();
        tell(closing.title, closing.text);
        if (m_view)
            m_view->closeTransferView();
        break;
    }
    case Command::TellCancelRefused: {
        // The cancel was refused for an order the server holds: its words say
        // why, and the transfer stays where the cancel found it. The box does
        // not hold the transfer up: the upload goes on while it is read. A
        // refusal while the box of the one before is still open says its
        // words in that box.
        const TransferState::Notice refused = state().cancelRefusedNotice();
        QMessageBox* box = m_refusalBox;
        if (!box) {
            box = new QMessageBox(QMessageBox::Warning, refused.title, refused.text, QMessageBox::Ok, boxParent());
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->setTextFormat(Qt::PlainText);
            m_refusalBox = box;
        }
        box->setWindowTitle(refused.title);
        box->setText(refused.text);
        box->setInformativeText(detail);
        m_refusalSaid = phase();
        if (box->isVisible())
            box->raise();
        else
            box->open();
        break;
    }
    }
    return true;
}
