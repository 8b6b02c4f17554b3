// The one owner of the program's order transfer: the order the customer
// placed in the cart until the server confirmed or cancelled it, and an
// unsettled order of an earlier run (its record "Auftrag.json", with the
// marker "Auftrag"/"AID" beside it) until it is settled.
//
// It lives in the cart plugin's root object, once for the running program,
// and holds the transfer with everything of it that runs (OrderTransfer: the
// state, the request under way, the workers). It builds the requests from
// what is on disk, carries out the local work of a settled order and tells
// the customer what they need to know. An open cart is a view of it: the
// checkout dialog attaches while it is open, shows the transfer page and
// hands over the customer's actions ("zahlungspflichtig bestellen",
// "Auftrag abbrechen"); a settle needs no cart at all. The main window asks
// it what it holds and hands it the customer's answer at the start.
//
// A cart closed while its transfer runs interrupts it, as a program that
// ends does: the marker stays, and the next opening of the cart (or the next
// start) settles the order.
#pragma once

#include "CartInterface.h"
#include "CartOrderStruct.h"
#include "HTTPInputFileElement.h"
#include "OrderTransfer.h"
#include "TransferMarker.h"
#include "TransferState.h"

#include <QDir>
#include <QFileDevice>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class PreisInterface;
class QMessageBox;
class QWidget;

// What an open cart shows of the transfer. The owner reports to the one
// view attached; the view reads the rest from the owner.
class TransferView
{
public:
    virtual ~TransferView() = default;
    // The parent of the boxes the owner shows while the view is open.
    virtual QWidget* transferWidget() = 0;
    // The state changed; leftUpload: the upload stopped with this change.
    virtual void showTransfer(bool leftUpload) = 0;
    // The failure of the transfer's last job changed (TransferOwner::failure()).
    virtual void showTransferFailure() = 0;
    virtual void showPreparationStarted() = 0;
    virtual void showPreparationProgress(int processed, int total) = 0;
    virtual void showUploadStarting() = 0;
    virtual void showUploadProgress(qint64 sent, qint64 total) = 0;
    // The upload waits to send again (a connection or server failure it
    // carries on from).
    virtual void showUploadWait(QNetworkReply::NetworkError code, const QString& text) = 0;
    // The server holds the file under way whole; its answer is awaited.
    virtual void showUploadAwaitingAnswer() = 0;
    // The order is confirmed and its local work done: the done page, and the
    // cart tells the program that its order files are gone.
    virtual void showTransferDone() = 0;
    // The transfer's login was accepted: the customer record of its reply.
    virtual void takeTransferLogin(const QVariantMap& reply) = 0;
    // The transfer is over for this cart (cancelled, given back, kept for later):
    // it closes.
    virtual void closeTransferView() = 0;
};

class TransferOwner : public QObject, private OrderTransferHost
{
    Q_OBJECT

public:
    explicit TransferOwner(QObject* parent = nullptr);
    ~TransferOwner() override;

    // The main window's widget for the boxes of a settle that no cart shows,
    // and the price plugin (the upload list and the order files read it).
    void setContext(QWidget* boxParent, PreisInterface* preis);

    // ---- what the main window asks and answers
    CartUnsettled holding() const;
    // The customer's answer to the start question about the order aid:
    // "abbrechen" (cancel) or "fortsetzen". Checked against what holds now:
    // an order settled meanwhile is not touched again (a cancel that comes
    // after its confirmation is told so), a cancel during a running settle
    // becomes that settle's cancel, nothing is ever created for an order
    // that no marker names, and nothing is taken for an order made for
    // another customer than the one logged in now (heldForItsCustomer()).
    // True when the cart is to be opened to show the transfer.
    bool answerStart(const QString& aid, bool cancel);
    // Settles the marked order without a cart: the cancel chosen at the
    // start (cancelChosen) or stored from before, or the local work of an
    // order the server confirmed. False when none waits or one runs.
    bool settleWithoutPage(bool cancelChosen);

    // ---- the open cart
    // Whether a cart opened now settles a transfer first (one runs, or a
    // marker names an unsettled order): it shows the transfer page and
    // nothing of the order can change.
    bool settlesFirst() const;
    // The cart's view attaches once its page is set up: it takes over a
    // running settle, or begins settling the marked order. A cart that does
    // not settle first only waits for its order.
    void attach(TransferView* view);
    // The cart closes: a transfer it showed and that is not settled is
    // interrupted; the order stays marked.
    void detach(TransferView* view);

    // The login of the customer as the cart holds it: e-mail address and
    // password in clear (a guest's record), and the token when one is held.
    struct Login
    {
        QString user;
        QString pass;
        QString token;
        // A guest's login: made for the order, known to nobody, and kept
        // with the order until it is settled.
        bool guest = false;
    };
    // "zahlungspflichtig bestellen": the order map of the summary ("Unique",
    // "data", ...) with the cart entries it carries. Only a cart that does
    // not settle first orders: while a marker names an order, nothing else
    // is ordered. Every picture the order sends is read before anything
    // goes to the server: with one that cannot be read nothing is created
    // or charged, the customer is told which and what to do, and false
    // comes back (as it does while a marker names an order). An order
    // document without a line is refused the same way, and an entry whose
    // order file cannot be read takes no part: the order neither carries
    // nor removes its file.
    bool order(const QVariantMap& orderMap, const QList<CartOrderStruct>& entries, const Login& login);
    // "Auftrag abbrechen" in the open cart: asks whether the transfer goes
    // on. It goes on while the question is open; once nothing is left to
    // cancel (the transfer ended, or a cancel is already on its way) the
    // question goes as answered "fortsetzen". "abbrechen" goes to
    // cancelAsked().
    void askCancel();
    // "Auftrag abbrechen" answered "abbrechen" in the cart (origin Cart) or
    // at the start during a running settle (origin Start). A cancel that
    // may have to wait for the server is stored on disk first; when that
    // fails the customer is told and nothing is cancelled.
    void cancelAsked(TransferMarker::CancelOrigin origin);

    // ---- whose order it is
    // The one decision whether the marked order may be settled now, which
    // the start's answer, a settle without the page and the cart's opening
    // all go through: an order made for a customer is created, confirmed
    // and cancelled only under that customer's login (an older program's
    // order names none and is settled as it always was; one the server
    // confirmed only has its local work left, which sends nothing). Empty
    // when it may be settled; otherwise what the customer reads: whose order
    // it is, and how to finish or cancel it. inCart: read in the open cart.
    QString heldForItsCustomer(bool inCart = false) const;
    // What the open cart shows while the marked order waits for its
    // customer's login (empty when it does not).
    QString customerHold() const { return m_view ? m_customerHold : QString(); }
    // The way out of an order whose customer cannot log in any more: the
    // marked order is set aside unsettled. Nothing is sent; the order stays
    // at the server as it is (with a payment held for it), its pictures stay
    // in the cart, and the customer is told what the server may hold of it,
    // as its record knows, whether ordering its pictures again may charge
    // them twice, and whom to ask. An order whose customer can log in again
    // is noted (TransferMarker::setAside()) and offered once that customer
    // is logged in (offerSetAside()). False when nothing is marked, a settle
    // runs, or the note or the removal could not be written (told).
    bool setAside();
    // The customer logged in now (at the start, or after a login): an order
    // set aside for this customer is offered once in this run, in a box
    // that asks whether it is finished ("Auftrag abschließen": it becomes
    // the marked order again and the cart settles it with the server, as
    // the start's "fortsetzen" does) or cancelled ("Auftrag stornieren":
    // the cancel, a payment held for it released), or left for later.
    // Nothing is offered while another order is marked or settles. True
    // when the cart is to be opened to show the settle.
    bool offerSetAside();
    // What a cart line of the order file fileName (its name in "Orders")
    // says while an order set aside that carries it may be carried out by
    // the server (its confirmation was sent, or its record cannot tell):
    // the order number, what the server may hold, and that ordering its
    // pictures again may charge them twice. Empty for any other file.
    QString setAsideNote(const QString& fileName) const;

    // ---- what the page reads
    const TransferState& state() const;
    TransferState::Phase phase() const;
    // When the order list is asked again after the pause under way.
    QTime nextTry() const;
    // The order id of the transfer (empty before the first).
    QString orderId() const;
    // The order files the marked or running transfer carries: file name ->
    // fingerprint; empty when it carries none (no transfer) or they are not
    // known.
    QMap<QString, QString> carriedFiles() const;
    // The failure of the transfer's last job: what went wrong, and the
    // technical text or the server's words.
    QString failure() const { return m_failure; }
    QString failureDetail() const { return m_failureDetail; }
    // Whether the upload starting now goes on where the previous one of the
    // transfer stopped (after a new login or a refused cancel): the pictures
    // the server holds are not sent again, and its figures go on.
    bool uploadGoesOn() const;

    // The steps of a confirmed transfer's local work after each of which a
    // run can end as a crash would: the record notes the confirmation, the
    // history is written, each order file removed (index counts them from
    // 1), all order files and working copies removed.
    enum class SettleStep { RecordConfirmed, HistoryWritten, OrderFileRemoved, OrderFilesRemoved };
    using Interruption = std::function<bool(SettleStep step, int index)>;
    static void setSettleInterruption(Interruption interruption);

signals:
    // What holding() says changed.
    void holdingChanged();
    // A transfer that no cart showed was confirmed and its order files are
    // gone (an open cart says so with its own DeleteAllSignal).
    void DeleteAllSignal();
    // A confirmed transfer's order files (their names in "Orders") are gone,
    // with or without a cart: an editor that holds one of these orders is
    // done with it; any other work in an editor is not the settle's.
    void ordersSent(const QStringList& orderFiles);

private:
    // OrderTransferHost
    bool runTransferCommand(TransferState::Command command) override;
    void showTransfer(bool leftUpload) override;
    void showTransferFailure(const QString& reason, const QString& detail) override;
    QVariantMap transferLoginBody() override;
    TransferLogin takeTransferLogin(const QVariantMap& reply) override;
    void forgetToken() override;

    // A new transfer for the order id; the one before must be over.
    OrderTransfer* beginTransfer(const QString& id);
    // Ends the current transfer (stops what runs); it goes once no command
    // of it runs.
    void dropTransfer();
    bool running() const;
    // The main window is gone: the program's run is over.
    void programEnded();
    // Posts to the current transfer.
    void post(TransferState::Event event);
    // Resumes the marked order: unattended, or in the attached view.
    void resume(bool unattended, bool cancelChosen);
    QWidget* boxParent() const;
    // The application data folder ("Orders", "Images", "history", "tmp").
    static QDir appDataDir();
    void readEndpoint();
    // The login a resume uses: the one kept with a guest's order, else the
    // stored login of the customer (Userdata).
    void readResumeLogin();
    // The customer of the login stored now; empty when none is.
    static TransferMarker::Customer storedCustomer();
    // The customer the transfer goes with: its login's e-mail address and
    // the customer number of the cart's login, else the stored one.
    TransferMarker::Customer transferCustomer() const;
    // What the server may hold of an order that got so far, and what follows
    // for ordering its pictures again once it is set aside.
    static QString serverHolds(TransferMarker::Progress progress);
    static QString afterSetAside(const QString& id, TransferMarker::Progress progress);
    // The box of an order set aside: noted, when it is offered again at its
    // customer's login.
    QString setAsideText(const QString& id, TransferMarker::Progress progress, const QVariantMap& payment,
                         const TransferMarker::Customer& owner, bool noted) const;
    // An order settled: its note of being set aside goes, if it was.
    static void dropAsideNote(const QString& id);
    // The order files of an order as they lie in "Orders" now, against the
    // fingerprints its record names: those that are gone and those whose
    // content differs from the moment the order was placed.
    struct OrderFilesSeen
    {
        QStringList missing;
        QStringList changed;
        bool asRecorded() const { return missing.isEmpty() && changed.isEmpty(); }
    };
    static OrderFilesSeen seeOrderFiles(const QMap<QString, QString>& files);
    // What the customer reads of order files that are not as the order's
    // record names them: which are gone or changed.
    static QString orderFilesText(const OrderFilesSeen& seen);
    // An order file of the transfer is gone: no picture is sent for it and
    // its confirmation never goes out; the transfer halts and the page says
    // which. True when it halted.
    bool haltWithoutItsFiles();
    // heldForItsCustomer(), told: on the open cart's page when attended,
    // else in a box. False when the order waits for its customer.
    bool mayBeSettledNow(bool attended);
    bool loginAvailable() const;
    void emitHoldingIfChanged();

    // Requests of the order road (TransferOwnerRequests.cpp).
    void SendAuftrag();
    void placeAuftrag();
    void AuftragBestaetigen();
    void AuftragStatusAbfragen();
    void StornoAuftrag();
    void releaseHeldPayment();
    QVariantMap cancellationBody() const;
    void addTransferCredentials(QVariantMap& body) const;
    void HTTPUpload();
    void startUpload();
    void preparationDone(int job);
    void uploadDone(int job);
    void uploadFailed(int job, QNetworkReply::NetworkError code, const QString& text, bool fatal);
    // The order id with its record (written whole, the record first) as the
    // marker of the settings, or none.
    bool markTransfer(bool marked, QString* error = nullptr);
    // A picture of the order that cannot be sent: the customer's file as
    // they know it and the program's working copy of it, which is gone or
    // no readable picture (as the transfer's record keeps it).
    using PictureTrouble = TransferMarker::UnsendablePicture;
    // The pictures of entries whose working copy cannot be read (by its
    // header); empty when every one can.
    QList<PictureTrouble> unreadablePictures(const QList<CartOrderStruct>& entries) const;
    // The pictures of the prepared upload list that cannot be sent: the
    // preparation could not read them, or their working copy is gone.
    QList<PictureTrouble> unsendablePictures() const;
    // What the customer reads of them: that nothing was ordered (or that
    // the order created for them is cancelled), what of each picture is
    // missing or damaged, and what they can do.
    QString troubleText(const QList<PictureTrouble>& trouble, bool cancelled) const;
    // Removes the damaged working copies among them whose picture is still
    // there and readable: adding the picture again then makes a sound copy
    // of it instead of taking the damaged one again. A copy whose picture
    // is gone or damaged too stays (it is all that is left of it).
    void dropDamagedCopies(const QList<PictureTrouble>& trouble) const;
    // The order files the transfer carries, as cart entries.
    QList<CartOrderStruct> transferEntries() const;

    // The end of the road (TransferOwnerFinish.cpp).
    // False when a write of the local work failed (the failure waits in
    // m_finishFailure for the customer).
    bool finishConfirmedTransfer();
    void finishCancelledTransfer();
    void giveBackOrders();
    // A settle without the page stopped: the customer reads why and what
    // follows; the order stays marked for later.
    void tellKeptForLater();
    // The order arrived, its local work failed and waits for the next
    // opening or start.
    void tellFinishFailed();
    void reportOrderComplete();
    bool writeTransferHistory(const QString& transferId, const QList<QVariantMap>& orders, QString* error,
                              QFileDevice::FileError* cause = nullptr);
    QVariantMap historyItem(const QString& aid, const QVariant& title, int quantity) const;
    // The working copies in "Images" that entries use, by file name.
    QSet<QString> workingCopiesOf(const QList<CartOrderStruct>& entries, const QDir& images) const;
    // Removes the files the preparation made in "tmp" of these pictures.
    void removePreparedFiles(const QList<HTTPInputFileElement>& elements);
    void tell(const QString& title, const QString& text, bool warning = false);
    // The boxes of the transfer say what holds or ask about it, one at a
    // time: the question of "Auftrag abbrechen" goes once nothing is left
    // to cancel, the box of a refused cancel once the transfer no longer is
    // where it said (it ended, or stopped).
    void closeBoxesWhenOver();
    // An "abbrechen" for an order the server confirmed first.
    void tellCancelTooLate();

    QPointer<QWidget> m_boxParent;
    PreisInterface* m_preis = nullptr;
    TransferView* m_view = nullptr;
    QString m_url;
    bool m_testmode = false;
    Login m_login;

    // The current transfer; null before the first. A transfer that is
    // dropped while one of its commands runs goes once that has returned.
    OrderTransfer* m_transfer = nullptr;
    int m_commandsRunning = 0;
    QList<QPointer<OrderTransfer>> m_dropped;
    // The marked order this program left unsettled for later: its cart
    // closed during it, its settle without the page stopped, or its local
    // work failed.
    QString m_keptForLaterId;
    // The current transfer settles an order marked before it (not one the
    // cart placed in it).
    bool m_resumed = false;
    // The orders set aside that were offered in this run.
    QSet<QString> m_asideOffered;
    // Orders this program settled as confirmed: a cancel asked for one of
    // them afterwards comes too late.
    QSet<QString> m_confirmedIds;
    CartUnsettled m_lastHolding = CartUnsettled::Nothing;
    // What the attached cart shows: the marked order waits for the login of
    // the customer it was made for.
    QString m_customerHold;
    // The question of "Auftrag abbrechen" while it is open.
    QPointer<QMessageBox> m_cancelQuestion;
    // The box of a refused cancel while it is open, and the phase whose
    // words it says.
    QPointer<QMessageBox> m_refusalBox;
    TransferState::Phase m_refusalSaid = TransferState::Idle;

    // ---- the transfer's data
    // The order as it is sent: "Unique", "data", "Date", "action" ...
    QVariantMap m_orderMap;
    // The cart entries of a new order (the cart hands them over).
    QList<CartOrderStruct> m_entries;
    // The order files of the transfer: file name -> fingerprint.
    QMap<QString, QString> m_transferFiles;
    // The document the server holds for the transfer, as it was sent.
    QVariantMap m_transferDocument;
    // The prepared pictures.
    QList<HTTPInputFileElement> m_uploadFiles;
    TransferMarker::CancelOrigin m_cancelOrigin = TransferMarker::CancelOrigin::Start;
    QString m_failure;
    QString m_failureDetail;
    // What the customer reads once the order is cancelled for pictures
    // that cannot be sent.
    QString m_picturesTrouble;
    // Which order files of the transfer are gone or changed since it was
    // placed: the page names them once it halts for them.
    QString m_filesTrouble;
    // Why the local work of the confirmed order failed, and what the
    // customer can do about it.
    QString m_finishFailure;
    QString m_finishAdvice;
};
