#include "OrderTransfer.h"

#include "HttpPutWorker.h"
#include "HttpRequestWorker.h"
#include "ProcessImageWorker.h"

#include <QApplication>
#include <QDebug>

namespace {

const QString kCreateAction = QStringLiteral("kv5auftragneu");
const QString kConfirmAction = QStringLiteral("kv5finishUpload");
const QString kCancelAction = QStringLiteral("kv5storno");
const QString kListAction = QStringLiteral("kv5auftragsliste");
const QString kLoginAction = QStringLiteral("kv5getadress");

// What a request worker of the transfer carries from sending to its reply.
const char kJobProperty[] = "kvTransferJob";
const char kActionProperty[] = "kvTransferAction";
const char kWithTokenProperty[] = "kvTransferWithToken";
const char kAnsweredProperty[] = "kvTransferAnswered";
// The upload worker began sending.
const char kStartedProperty[] = "kvUploadStarted";

} // namespace

OrderTransfer::OrderTransfer(OrderTransferHost* host, const QString& url, QObject* parent)
    : QObject(parent)
    , m_host(host)
    , m_url(url)
{
    m_retry.setSingleShot(true);
    // At the time the page names, not earlier.
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this,
            [this]() { apply(TransferState::Event::RetryDue, TransferState::kNotListed, m_retryJob); });
}

OrderTransfer::~OrderTransfer()
{
    // The preparation belongs to the host: it stops and goes once the
    // picture under way is done.
    releasePreparation();
    // The wait cursor of a request still under way goes with the transfer.
    for (HttpRequestWorker* worker : findChildren<HttpRequestWorker*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!worker->property(kAnsweredProperty).toBool())
            QApplication::restoreOverrideCursor();
    }
}

void OrderTransfer::releasePreparation()
{
    ProcessImageWorker* worker = m_preparation.data();
    m_preparation.clear();
    if (!worker)
        return;
    worker->disconnect(this);
    // It ends after the picture under way, which its destruction waits for.
    worker->terminate();
    worker->deleteLater();
}

void OrderTransfer::setOrderId(const QString& orderId)
{
    m_orderId = orderId;
}

// ---- events and commands -------------------------------------------------------

void OrderTransfer::post(TransferState::Event event, int status)
{
    apply(event, status, -1);
}

void OrderTransfer::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_retry.stop();
    releasePreparation();
    if (m_upload) {
        m_upload->cancel();
        m_upload->deleteLater();
        m_upload.clear();
    }
    // No reply of a request under way counts any more.
    for (HttpRequestWorker* worker : findChildren<HttpRequestWorker*>(QString(), Qt::FindDirectChildrenOnly)) {
        worker->disconnect(this);
        if (!worker->property(kAnsweredProperty).toBool()) {
            worker->setProperty(kAnsweredProperty, true);
            QApplication::restoreOverrideCursor();
        }
        worker->deleteLater();
    }
}

void OrderTransfer::apply(TransferState::Event event, int status, int job)
{
    if (m_stopped)
        return;
    const bool wasUploading = m_state.phase() == TransferState::Uploading;
    const TransferState::Commands commands =
        job < 0 ? m_state.decide(event, status) : m_state.answer(job, event, status);
    if (job >= 0 && job != m_state.job() && commands.isEmpty()) {
        qDebug() << "transfer: result of an earlier job ignored" << job << int(event);
        return;
    }
    if (commands.contains(TransferState::Command::ArmRetry)) {
        // The pause counts from the failure: it is armed now, and the page
        // names the next try from the same instant, before anything else of
        // this step runs (a box it shows that the customer reads for a while
        // included).
        m_retryPauseMs = OrderApiTiming::current().retryPauseMs(m_state.failures());
        m_retryJob = m_state.job();
        m_retry.start(m_retryPauseMs);
        m_nextTry = QTime::currentTime().addMSecs(m_retryPauseMs);
    }
    m_host->showTransfer(wasUploading && m_state.phase() != TransferState::Uploading);
    for (TransferState::Command command : commands) {
        if (m_stopped)
            return;
        if (!run(command)) {
            // What the next step rests on is not on disk: nothing after it.
            apply(TransferState::Event::WriteFailed, TransferState::kNotListed, -1);
            return;
        }
    }
}

void OrderTransfer::report(int job, TransferState::Event event)
{
    apply(event, TransferState::kNotListed, job);
}

void OrderTransfer::applyLater(TransferState::Event event)
{
    const int job = m_state.job();
    QMetaObject::invokeMethod(
        this, [this, event, job]() { apply(event, TransferState::kNotListed, job); }, Qt::QueuedConnection);
}

bool OrderTransfer::run(TransferState::Command command)
{
    using Command = TransferState::Command;
    switch (command) {
    case Command::ArmRetry:
        // Armed with the step that asked for it (apply()).
        return true;
    case Command::Relogin:
        // The stored credentials, not the token the server refused.
        m_host->forgetToken();
        sendLogin();
        return true;
    case Command::AwaitLogin:
        // The resume's login: the token held, else the stored credentials.
        sendLogin();
        return true;
    case Command::AskState:
        m_retry.stop();
        break;
    case Command::StopPreparation:
        releasePreparation();
        break;
    case Command::PauseUpload:
        if (m_upload)
            m_upload->pause();
        break;
    case Command::StopUpload:
    case Command::FinishCancelled:
    case Command::CloseWithWishStored:
    case Command::TellKeptForLater:
    case Command::GiveBack:
        m_retry.stop();
        if (m_upload)
            m_upload->cancel();
        break;
    default:
        break;
    }
    return m_host->runTransferCommand(command);
}

// ---- requests ------------------------------------------------------------------

HttpRequestWorker* OrderTransfer::sendJob(const QVariantMap& body, int timeoutMs)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    HttpRequestWorker* worker =
        OrderApiRequest::send(this, m_url, body, timeoutMs, &OrderTransfer::requestFinished);
    worker->setProperty(kJobProperty, m_state.job());
    worker->setProperty(kActionProperty, body.value(QStringLiteral("action")).toString());
    worker->setProperty(kWithTokenProperty, body.contains(QStringLiteral("token")));
    return worker;
}

void OrderTransfer::send(const QVariantMap& body, int timeoutMs)
{
    sendJob(body, timeoutMs);
}

void OrderTransfer::withhold(const QString& detail)
{
    m_detail = detail;
    m_host->showTransferFailure(QString(), m_detail);
    applyLater(TransferState::Event::Refused);
}

void OrderTransfer::sendLogin()
{
    const QVariantMap body = m_host->transferLoginBody();
    if (body.isEmpty()) {
        // Nothing to log in with: whatever the login was for, no request
        // goes out without one.
        applyLater(TransferState::Event::NoLogin);
        return;
    }
    sendJob(body, OrderApiTiming::current().requestMs);
}

void OrderTransfer::requestFinished(HttpRequestWorker* worker)
{
    if (m_stopped || worker->property(kAnsweredProperty).toBool())
        return;
    OrderApiReply reply = OrderApiReply::classify(worker);
    const int job = worker->property(kJobProperty).toInt();
    const QString sent = worker->property(kActionProperty).toString();
    const bool withToken = worker->property(kWithTokenProperty).toBool();
    worker->setProperty(kAnsweredProperty, true);
    worker->deleteLater();
    QApplication::restoreOverrideCursor();
    // A refusal belongs to the request that was sent, whatever it echoes.
    if (reply.kind == OrderApiReply::Error)
        reply.action = sent;
    if (sent == kLoginAction)
        takeLoginReply(job, withToken, reply);
    else
        takeReply(job, sent, withToken, reply);
}

void OrderTransfer::takeReply(int job, const QString& sent, bool withToken, const OrderApiReply& reply)
{
    using Event = TransferState::Event;
    Q_UNUSED(withToken)
    if (job != m_state.job()) {
        qDebug() << "transfer: reply of an earlier job ignored" << sent << job;
        return;
    }
    m_detail.clear();
    switch (reply.kind) {
    case OrderApiReply::TransportFailure:
        if (reply.httpStatus >= 400) {
            // An HTTP error status is an answer: the server says it failed,
            // not what it did.
            m_host->showTransferFailure(tr("Der Server hat mit einem Fehler geantwortet (HTTP %1).").arg(reply.httpStatus),
                                        QString());
            apply(Event::ServerError, reply.httpStatus, job);
            return;
        }
        [[fallthrough]];
    case OrderApiReply::Unreadable: {
        // The server may have acted: the order's state is unknown until the
        // order list tells it.
        const QString technical =
            reply.kind == OrderApiReply::Unreadable ? reply.parseError : reply.networkErrorText;
        m_host->showTransferFailure(tr("Keine gültige Antwort vom Server erhalten."), technical);
        apply(Event::Lost, TransferState::kNotListed, job);
        return;
    }
    case OrderApiReply::Error:
        if (reply.errorCode == 1 || reply.errorCode == 2) {
            // The server no longer knows the login the request carried
            // (expired token: 2; unknown token or credentials: 1). The
            // transfer logs in again with the stored credentials once.
            // The server answered: what an earlier request failed with is
            // over.
            m_host->forgetToken();
            m_host->showTransferFailure(QString(), QString());
            m_detail = reply.errorText;
            apply(Event::LoggedOut, TransferState::kNotListed, job);
            return;
        }
        if (sent == kCancelAction) {
            // A refused cancellation is said as such, in the server's words:
            // the cart's texts of the codes speak of creating an order.
            m_detail = reply.errorText.trimmed().isEmpty()
                ? tr("Der Server hat keinen Grund genannt (Fehlercode %1).").arg(reply.errorCode)
                : tr("Antwort des Servers: %1").arg(reply.errorText.trimmed());
        } else {
            m_detail = OrderApiMessages::errorCode(OrderApiHandler::Cart, reply.errorCode, reply.errorText).text;
        }
        m_host->showTransferFailure(QString(), m_detail);
        apply(Event::Refused, TransferState::kNotListed, job);
        return;
    case OrderApiReply::Success:
        break;
    }
    m_host->showTransferFailure(QString(), QString());
    if (reply.action != sent) {
        // An answer to something else says nothing about this request.
        apply(Event::Lost, TransferState::kNotListed, job);
        return;
    }
    if (sent == kCreateAction) {
        if (reply.map.value(QStringLiteral("success")).toBool()) {
            apply(Event::Accepted, TransferState::kNotListed, job);
            return;
        }
        const QVariant errors = reply.map.value(QStringLiteral("errors"));
        m_detail = errors.toBool() ? errors.toString() : QString();
        apply(Event::Refused, TransferState::kNotListed, job);
    } else if (sent == kConfirmAction) {
        apply(reply.map.value(QStringLiteral("status")).toBool() ? Event::ConfirmedReply : Event::Refused,
              TransferState::kNotListed, job);
    } else if (sent == kCancelAction) {
        qDebug() << "Stornierung erfolgreich";
        apply(Event::CancelledReply, TransferState::kNotListed, job);
    } else if (sent == kListAction) {
        m_listed = OrderApiOrderList::entry(reply.map, m_orderId);
        apply(Event::ListAnswered, OrderApiOrderList::status(reply.map, m_orderId), job);
    }
}

void OrderTransfer::takeLoginReply(int job, bool withToken, const OrderApiReply& reply)
{
    using Event = TransferState::Event;
    if (job != m_state.job()) {
        qDebug() << "transfer: login of an earlier job ignored" << job;
        return;
    }
    switch (reply.kind) {
    case OrderApiReply::TransportFailure:
    case OrderApiReply::Unreadable: {
        const QString technical = reply.httpStatus >= 400
            ? tr("HTTP %1").arg(reply.httpStatus)
            : (reply.kind == OrderApiReply::Unreadable ? reply.parseError : reply.networkErrorText);
        m_host->showTransferFailure(tr("Die Anmeldung beim Server ist fehlgeschlagen."), technical);
        apply(Event::ReloginFailed, TransferState::kNotListed, job);
        return;
    }
    case OrderApiReply::Error:
        // A token the server no longer knows is given up for the stored
        // e-mail address and password; those refused end the login, which
        // the page then names. The server answered: what an earlier request
        // failed with is over.
        if (reply.errorCode == 2 || (reply.errorCode == 1 && withToken)) {
            m_host->forgetToken();
            m_host->showTransferFailure(QString(), QString());
            apply(Event::LoggedOut, TransferState::kNotListed, job);
        } else if (reply.errorCode == 1) {
            m_host->showTransferFailure(QString(), QString());
            apply(Event::LoginRefused, TransferState::kNotListed, job);
        } else {
            m_host->showTransferFailure(
                tr("Die Anmeldung beim Server ist fehlgeschlagen."),
                OrderApiMessages::errorCode(OrderApiHandler::Cart, reply.errorCode, reply.errorText).text);
            apply(Event::ReloginFailed, TransferState::kNotListed, job);
        }
        return;
    case OrderApiReply::Success:
        break;
    }
    if (reply.action != kLoginAction) {
        apply(Event::ReloginFailed, TransferState::kNotListed, job);
        return;
    }
    m_host->showTransferFailure(QString(), QString());
    // An account the server blocks gives no token; the cart's box
    // "Account gesperrt" says so.
    switch (m_host->takeTransferLogin(reply.map)) {
    case OrderTransferHost::TransferLogin::LoggedIn:
        apply(Event::LoginAnswered, TransferState::kNotListed, job);
        return;
    case OrderTransferHost::TransferLogin::AccountRefused:
        apply(Event::AccountRefused, TransferState::kNotListed, job);
        return;
    case OrderTransferHost::TransferLogin::NoToken:
        apply(Event::LoginRefused, TransferState::kNotListed, job);
        return;
    }
}

// ---- workers -------------------------------------------------------------------

void OrderTransfer::prepare(const QList<HTTPInputFileElement>& files, QObject* workerParent)
{
    // The worker belongs to workerParent; its destruction waits for its
    // task. Only its reports while it is the transfer's current preparation
    // count.
    auto* worker = new ProcessImageWorker(workerParent);
    connect(worker, &ProcessImageWorker::ProcessStarted, this, [this, worker]() {
        if (worker == m_preparation)
            emit preparationStarted();
    });
    connect(worker, &ProcessImageWorker::ProcessProgress, this, [this, worker](int processed, int total) {
        if (worker == m_preparation)
            emit preparationProgress(processed, total);
    });
    // A picture the preparation could not read arrives before the end.
    connect(worker, &ProcessImageWorker::PictureUnreadable, this, [this, worker](const QString& localPath) {
        if (worker == m_preparation)
            emit pictureUnreadable(localPath);
    });
    const int job = m_state.job();
    connect(worker, &ProcessImageWorker::ProcessFinished, this, [this, worker, job]() {
        if (worker == m_preparation)
            emit preparationFinished(job);
    });
    // A replaced preparation goes the same way.
    releasePreparation();
    m_preparation = worker;
    // A new preparation sends every file of its list: the upload worker of
    // the list before goes.
    if (m_upload) {
        m_upload->cancel();
        m_upload->deleteLater();
        m_upload.clear();
    }
    m_uploadList.clear();
    m_uploadSent = m_uploadTotal = m_uploadBase = m_uploadFloor = 0;
    worker->execute(files);
}

bool OrderTransfer::uploadGoesOn(const QList<HTTPInputFileElement>& files) const
{
    // A resume whose list leaves out what the server stored before goes on
    // too.
    return sameUploadGoesOn(files) || m_storedBefore > 0;
}

bool OrderTransfer::uploadBegan() const
{
    return m_storedBefore > 0 || (m_upload && m_upload->property(kStartedProperty).toBool());
}

bool OrderTransfer::sameUploadGoesOn(const QList<HTTPInputFileElement>& files) const
{
    // An upload of the same list that began goes on where it stood (held
    // for a cancel the server refused, or after a new login): the files the
    // server confirmed are not sent again, and what the page showed stands
    // until the files sent again pass it, also before the server confirmed
    // any file of it.
    return m_upload && m_upload->property(kStartedProperty).toBool() && m_uploadList.size() == files.size();
}

void OrderTransfer::upload(const QString& token, const QList<HTTPInputFileElement>& files)
{
    // The results of the upload from now on are this job's.
    m_uploadJob = m_state.job();
    if (m_upload && m_upload->paused() && m_uploadList.size() == files.size()) {
        // Paused for a cancel the server refused: the upload goes on exactly
        // where it stood, with the request under way and its figures. A
        // file whose request the pause ended goes again from its start:
        // until it passes what was shown, that stands.
        m_uploadFloor = m_uploadSent;
        m_upload->goOn(token);
        return;
    }
    // Files the previous worker of this list confirmed are not sent again
    // (the upload goes on after a new login or a refused cancel), and the
    // figures go on: the confirmed files count as sent, and until the files
    // sent again pass what was shown, it stands.
    QList<HTTPInputFileElement> sending = files;
    const bool goesOn = sameUploadGoesOn(files);
    if (goesOn) {
        const QList<HTTPInputFileElement> pending = m_upload->pendingFiles();
        sending = files.mid(files.size() - pending.size());
        qint64 pendingBytes = 0;
        for (const HTTPInputFileElement& element : pending)
            pendingBytes += element.fileSize;
        m_uploadBase = qMax<qint64>(0, m_uploadTotal - pendingBytes);
        m_uploadFloor = m_uploadSent;
    } else {
        // What the server stored before this list counts as sent.
        m_uploadBase = m_uploadSent = m_uploadTotal = m_storedBefore;
        m_uploadFloor = 0;
    }
    auto* worker = new HttpPutWorker(this, m_url, token, HttpPutWorker::defaultTimeout());
    // While the upload is paused (a cancel on its way) its figures are kept
    // and the page, which says what the cancel does, is left alone.
    const auto shown = [this, worker] { return worker == m_upload && m_state.phase() == TransferState::Uploading; };
    connect(worker, &HttpPutWorker::uploadProgressSignal, this, [this, worker, shown](qint64 sent, qint64 total) {
        if (worker != m_upload)
            return;
        m_uploadTotal = m_uploadBase + total;
        m_uploadSent = qMax(m_uploadBase + sent, m_uploadFloor);
        if (shown())
            emit uploadProgress(m_uploadSent, m_uploadTotal);
    });
    connect(worker, &HttpPutWorker::fileStored, this, [this, worker](const QString& name, qint64 size) {
        if (worker == m_upload)
            emit uploadFileStored(name, size);
    });
    connect(worker, &HttpPutWorker::finished, this, [this, worker]() {
        if (worker == m_upload)
            emit uploadFinished(m_uploadJob);
    });
    connect(worker, &HttpPutWorker::error, this,
            [this, worker](QNetworkReply::NetworkError code, const QString& text, bool fatal) {
                if (worker == m_upload)
                    emit uploadError(m_uploadJob, code, text, fatal);
            });
    connect(worker, &HttpPutWorker::connectionStalled, this, [this, shown]() {
        if (shown())
            emit uploadStalled();
    });
    connect(worker, &HttpPutWorker::awaitingAnswer, this, [this, shown]() {
        if (shown())
            emit uploadAwaitingAnswer();
    });
    // The token expired or is unknown: a new login, then the rest.
    connect(worker, &HttpPutWorker::loginRefused, this, [this, worker](const QString& text) {
        if (worker != m_upload)
            return;
        qDebug().noquote() << "upload: login refused:" << text;
        m_host->forgetToken();
        m_detail = text;
        apply(TransferState::Event::LoggedOut, TransferState::kNotListed, m_uploadJob);
    });
    // A replaced worker goes once it has stopped.
    if (m_upload && m_upload != worker) {
        m_upload->cancel();
        m_upload->deleteLater();
    }
    m_upload = worker;
    m_uploadList = files;
    worker->execute(sending);
    worker->setProperty(kStartedProperty, true);
    // What the server stored before shows from the start.
    if (!goesOn && m_storedBefore > 0 && worker == m_upload) {
        m_uploadTotal = m_uploadBase + worker->totalSize();
        if (shown())
            emit uploadProgress(m_uploadSent, m_uploadTotal);
    }
}
