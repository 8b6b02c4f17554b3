// One order transfer and everything of it that runs: its state
// (TransferState, which decides every transition), the request under way,
// the transfer's own login, the pause before the order list is asked again,
// the picture preparation and the upload worker.
//
// Exactly one job runs at a time. The host (the cart's transfer owner) hands
// each job over when the state asks for it (send() for a request it built,
// prepare() and upload() for the workers); the job's one result comes back
// here, is classified and is one event of the state. A result of any other
// job (a worker that was stopped, a reply that arrives after the time-out
// moved the transfer on) changes nothing. The host drives the transfer with
// the customer's actions (post()), carries out what the state decides that
// is its own (the marker, the request bodies, the finish, what the customer
// is told) and shows the state.
#pragma once

#include "HTTPInputFileElement.h"
#include "OrderApi.h"
#include "TransferState.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTime>
#include <QTimer>
#include <QVariantMap>

class HttpPutWorker;
class HttpRequestWorker;
class ProcessImageWorker;

// What the transfer asks of the owner that drives it.
class OrderTransferHost
{
public:
    virtual ~OrderTransferHost() = default;
    // Carries out a command of the state that is the cart's: the request
    // bodies (the cart builds them and calls send()), the preparation's list
    // (prepare()), the upload (upload()), the marker, the finish and what the
    // customer is told. StopPreparation and StopUpload come here after the
    // transfer stopped its workers.
    // False when a write the command rests on failed (the host has shown
    // why): the commands after it are not carried out, and the state learns
    // that the write failed (WriteFailed).
    virtual bool runTransferCommand(TransferState::Command command) = 0;
    // The state changed: the page shows it. leftUpload: the upload stopped
    // with this change, what it said last no longer holds.
    virtual void showTransfer(bool leftUpload) = 0;
    // A failure of the job under way for the page's error line: what went
    // wrong, and the technical text or the server's own words; both empty:
    // none.
    virtual void showTransferFailure(const QString& reason, const QString& detail) = 0;
    // The body of a login with the stored credentials (the token when one
    // is held); empty when nothing to log in with is at hand.
    virtual QVariantMap transferLoginBody() = 0;
    // How a login answered for the transfer ended.
    enum class TransferLogin {
        LoggedIn,       // a token is held
        AccountRefused, // the account is blocked or not active (the host showed why)
        NoToken         // the account was accepted, but no token came
    };
    // A login answered for the transfer: the host takes the customer record.
    virtual TransferLogin takeTransferLogin(const QVariantMap& reply) = 0;
    // The server refused the token the host holds: it is given up.
    virtual void forgetToken() = 0;
};

class OrderTransfer : public QObject
{
    Q_OBJECT

public:
    OrderTransfer(OrderTransferHost* host, const QString& url, QObject* parent);
    ~OrderTransfer() override;

    // The order the transfer carries (the requests go where the
    // constructor said).
    void setOrderId(const QString& orderId);

    TransferState::Phase phase() const { return m_state.phase(); }
    const TransferState& state() const { return m_state; }
    // The server's words for the last refusal, shown with the German message.
    QString detail() const { return m_detail; }
    // Ends the transfer where it stands: the workers and the request under
    // way are stopped, no command is carried out any more and no result
    // counts. The host drops it then.
    void stop();
    bool stopped() const { return m_stopped; }

    // The customer's actions and what the host learns before a job: one
    // event each.
    void post(TransferState::Event event, int status = TransferState::kNotListed);
    // The result of the worker job number job (the preparation's or the
    // upload's, as their signals carry it): decided when it is the job
    // under way, otherwise stale and ignored.
    void report(int job, TransferState::Event event);
    // The order list's entry of the transfer's order in its last answer
    // (empty when it held none): its "preis" is what the lab charges, its
    // "datum" when the order was placed.
    QVariantMap listedOrder() const { return m_listed; }
    // When the order list is asked again after the pause under way
    // (WaitingToRetry); invalid before the first pause.
    QTime nextTry() const { return m_nextTry; }

    // ---- jobs the cart hands over
    // The request of the order road the state asked for ("kv5auftragneu",
    // "kv5finishUpload", "kv5storno", "kv5auftragsliste"), built by the host.
    void send(const QVariantMap& body, int timeoutMs);
    // The request asked for does not go out: what it would send is not
    // there. Decided as a refusal of the server (which did not act), with
    // detail as its words.
    void withhold(const QString& detail);
    // The preparation of the pictures of files; the worker belongs to
    // workerParent (its destruction waits for the picture under way) and is
    // stopped by the transfer.
    void prepare(const QList<HTTPInputFileElement>& files, QObject* workerParent);
    // The upload of files with token. An upload of the same list paused for
    // a cancel goes on where it stood; otherwise, when it goes on
    // (uploadGoesOn()) only the files the previous upload of the same list
    // did not get confirmed are sent, and its figures go on from where they
    // stood.
    void upload(const QString& token, const QList<HTTPInputFileElement>& files);
    // Whether an upload of files now goes on where an earlier one stopped:
    // the previous upload of the same list began (after a new login or a
    // refused cancel: its figures stand, and the files the server confirmed
    // of it are not sent again), or the server stored files of the order
    // before this list (a resume after the program ended).
    bool uploadGoesOn(const QList<HTTPInputFileElement>& files) const;
    // Whether a picture of the order may be at the server: an upload of this
    // transfer began, or the server stored files of it before.
    bool uploadBegan() const;
    // The bytes of the order's files the server stored before the list the
    // next preparation is given (a run of the program that ended): the
    // upload's figures count them as sent.
    void setStoredBefore(qint64 bytes) { m_storedBefore = bytes; }

signals:
    // The reports of the current preparation and upload only.
    void preparationStarted();
    void preparationProgress(int processed, int total);
    void preparationFinished(int job);
    void pictureUnreadable(const QString& localPath);
    void uploadProgress(qint64 sent, qint64 total);
    void uploadFinished(int job);
    // The server stored a file of the current upload, uploaded under name.
    void uploadFileStored(const QString& name, qint64 size);
    // fatal: the upload of job gave up.
    void uploadError(int job, QNetworkReply::NetworkError code, QString text, bool fatal);
    void uploadStalled();
    // The server holds the file under way whole and has not answered yet.
    void uploadAwaitingAnswer();

private slots:
    void requestFinished(HttpRequestWorker* worker);

private:
    // Whether the previous upload worker of the same list began.
    bool sameUploadGoesOn(const QList<HTTPInputFileElement>& files) const;
    void apply(TransferState::Event event, int status, int job);
    // Later, after the current event: an outcome known at once.
    void applyLater(TransferState::Event event);
    bool run(TransferState::Command command);
    // Stops the current preparation; the worker goes (once its picture
    // under way is done).
    void releasePreparation();
    void sendLogin();
    void takeReply(int job, const QString& sent, bool withToken, const OrderApiReply& reply);
    void takeLoginReply(int job, bool withToken, const OrderApiReply& reply);
    HttpRequestWorker* sendJob(const QVariantMap& body, int timeoutMs);

    OrderTransferHost* m_host;
    QString m_url;
    QString m_orderId;
    TransferState m_state;
    // The pause before the order list is asked again, its length (growing
    // with the failures in a row) and when it ends.
    QTimer m_retry;
    int m_retryJob = -1;
    int m_retryPauseMs = 0;
    QTime m_nextTry;
    QPointer<ProcessImageWorker> m_preparation;
    QPointer<HttpPutWorker> m_upload;
    // The list the current upload worker was given and whether it began.
    QList<HTTPInputFileElement> m_uploadList;
    // The figures of the upload over the whole list: bytes sent and in all,
    // the bytes of the files the server confirmed before the current worker
    // began, and what was shown when it began (its files sent again count
    // from there until they pass it).
    qint64 m_uploadSent = 0;
    qint64 m_uploadTotal = 0;
    qint64 m_uploadBase = 0;
    qint64 m_uploadFloor = 0;
    qint64 m_storedBefore = 0;
    // The job whose results the upload worker's reports are.
    int m_uploadJob = -1;
    QString m_detail;
    QVariantMap m_listed;
    bool m_stopped = false;
};
