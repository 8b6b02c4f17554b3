// The cart's checkout wizard: one dialog per opening of the cart. It lists
// the order files of "Orders" with their prices, leads the customer through
// customer data, comment, shipping and payment, summary and picture
// transfer, and deletes itself when it is closed.
#pragma once

#include "CartOrderStruct.h"
#include "HTTPInputFileElement.h"
#include "OrderApi.h"
#include "OrderTransfer.h"
#include "TransferMarker.h"
#include "TransferState.h"

#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class CartScrollArea;
class Crypto;
class HttpRequestWorker;
class JsonSerializer;
class PreisInterface;
class QCloseEvent;
class QLabel;
class QTimer;
class QVBoxLayout;

namespace Ui {
class CartDialog;
}

class CartDialog : public QDialog, private OrderTransferHost
{
    Q_OBJECT

public:
    explicit CartDialog(QWidget* parent);
    ~CartDialog() override;

    // The start-up sequence that turns the empty dialog into a filled cart.
    void initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen);
    // The order handed over with this opening; CancelSignal reports it.
    void setLastAID(QString aid, QString warengruppe);
    // Before initialize(): the cart settles the unsettled transfer without
    // showing its page (the start's cancel, cancelChosen, or the local work
    // of an order the server confirmed). It closes itself once settled or
    // kept for later.
    void settleWithoutPage(bool cancelChosen);
    // The settle runs without the page and is not over.
    bool settlingWithoutPage() const;
    // The cart is opened on that settle: the page shows it from now on.
    void attend();

    // For a cart brought to a step of the transfer without its jobs (the
    // wizard's and the transfer page's tests): the prepared pictures, and
    // the order files the transfer carries.
    void setUploadList(const QList<HTTPInputFileElement>& files) { uploadFiles = files; }
    void setCarriedFiles(const QMap<QString, QString>& files) { transferFiles = files; }
    // The speed display measures a sample (the upload reported progress).
    bool measuringSpeed() const { return uploadClock.isValid(); }

    // The steps of a confirmed transfer's local work, after each of which a
    // test may end the run as a crash would (the interruption returns true).
    enum class SettleStep { RecordConfirmed, HistoryWritten, OrderFilesRemoved };
    static void setSettleInterruption(std::function<bool(SettleStep)> interruption);
    // The stored id of an interrupted transfer when it is all digits,
    // otherwise a new id.
    QString GenerateAID();

    // Order files of a folder and order documents in memory.
    void AddOrderFromFile(QDir dir);
    CartOrderStruct LoadFromFile(QString path);
    CartOrderStruct LoadFromByteArray(QByteArray* array);
    // Takes the current prices of the price plugin into every line.
    void PriceRefreshOrderListe();

    // Builds the shipping choices inside gbVersand.
    void GenerateVersand();

    // Step bar.
    void buildStepNav();
    void setActiveStep(int active_step);

    // The clock of the shipping rule; the local clock unless replaced.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock);

    // The discount of the stored voucher on the whole cart in euros (net
    // with net prices), computed anew at every call; 0 without a usable
    // voucher.
    float GetGesamtrabatt();

    bool event(QEvent* event) override;

signals:
    void CancelSignal(QString AID, QString Warengruppe);
    void DeleteAllSignal();
    void GotToStartSignal();
    void CancelAuftrag();
    void PriceRefreshSignal();
    void TerminateBildProcess();

public slots:
    void AddOrder(QByteArray* array);
    void DeleteOrder(QString AID);
    void EditOrderSlot(QString AID, QString Warengruppe);
    void GetGesamtpreis(float Preis, QStringList AdditionalVersandArtikelListe, bool remove);
    void PaypalGet(QVariantMap map);
    void stripeGet(QVariantMap map);
    void SofortGet(QVariantMap map);
    void open() override;

    // External payment: browser hand-off and the wait for the decision.
    void refreshPaypalStatusNow();
    void cancelPaypalWait();
    void pollPaypalStatus();
    void handlePaypalStatusResult(HttpRequestWorker* worker);
    void handlePaypalCheckResult(HttpRequestWorker* worker);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Enter in the login row of the customer page logs in while the
    // customer is not logged in.
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void on_ButtonNext_clicked();
    void on_ButtonBackClose_clicked();
    void on_stackedWidget_currentChanged(int index);
    void on_pbBackToStart_clicked();
    void on_ButtonAdd_clicked();
    void on_pushButton_2_clicked();
    void on_teMemo_textChanged();
    void on_label_4_linkActivated(QString link);
    void on_lbDatenschutz_linkActivated(QString link);
    void on_lbPasswortVergessen_linkActivated(QString link);
    void on_textChanged(QString text);
    void on_btAnmelden_clicked();
    void on_rbRegistriert_toggled(bool checked);
    void on_rbRegistrieren_toggled(bool checked);
    void on_rbGast_toggled(bool checked);
    void on_rbVersand_toggled(bool checked);
    void on_rbAbholung_toggled(bool checked);
    void on_cbLieferanschrift_toggled(bool checked);
    void on_cbPackstation_toggled(bool checked);
    void on_ButtonGutscheinCheck_clicked();
    void handle_result(HttpRequestWorker* worker);
    void on_rbSepa_toggled(bool checked);
    void on_label_43_linkActivated(const QString& link);
    // The transfer page: cancel button, preparation and upload reports.
    void on_pushButton_3_clicked();
    void BildProzessStart();
    void BildProcessProgress(int Processed, int Total);
    void BildProzessFinished();
    void handle_uploaderror(QNetworkReply::NetworkError code, QString ErrorString, bool ShowMessage);
    void handle_uploadresult();
    // The reports of the preparation and the upload of one job; a report of
    // an earlier job changes nothing.
    void preparationDone(int job);
    void uploadDone(int job);

public slots:
    void SlotHttpUploadProgress(qulonglong sent, qulonglong total);

public:
    // A count as a short text with two decimals and a unit; bytes chooses
    // "KB"... or "Kb"....
    static QString sizeFormat(quint64 count, bool bytes);
    // One history item and the archive of the transfer for one order file.
    void AddToHistory(QVariantMap order, QString aid);

private:
    // Wired by the customer-data, order-document, payment and submission
    // parts of the cart; empty until then.
    void ReadSettings();
    // Sends "kv5getadress"; false when no credentials are at hand and
    // nothing was sent.
    bool Login();
    // The body of "kv5getadress" with the held token or the login data;
    // empty when no credentials are at hand.
    QVariantMap loginBody();
    // Login name and password (or a guest's record) are at hand.
    bool loginAvailable() const;
    void RegistrierenEditieren();
    // Asks the order server about a voucher code; an empty code sends nothing.
    void CheckGutschein(QString code);
    void OrderSammeln();
    void GenerateZahlung();
    void disableOnlinePayment();
    void LaunchStripePayment();
    void LaunchPaypalPayment();
    void LaunchSofortPayment();
    void SendAuftrag();
    // The order map made ready to be sent and kept: "ProductName", "Date",
    // "action", test mode, and for a resent order its kept document.
    void placeAuftrag();
    void AuftragFortsetzen();

    // Order submission, picture transfer, confirmation and cancel.
    void HTTPUpload();
    // The upload worker for the prepared pictures.
    void startUpload();
    void AuftragBestaetigen();
    void StornoAuftrag();
    // "kv5storno" for the transfer's order id, without "data".
    QVariantMap cancellationBody() const;
    // "kv5storno" for an order the server never got: releases the card or
    // PayPal payment kept beside the marker.
    void releaseHeldPayment();
    // What the transfer asks of the cart (OrderTransferHost).
    bool runTransferCommand(TransferState::Command command) override;
    void showTransfer(bool leftUpload) override;
    void showTransferFailure(const QString& reason, const QString& detail) override;
    QVariantMap transferLoginBody() override;
    HttpRequestWorker* loginUnderWay() const override;
    TransferLogin takeTransferLogin(const QVariantMap& reply) override;
    void forgetToken() override;
    static bool isTransferAction(const QString& action);
    void showTransferState();
    // The error line: the failure of the last job, less what the state
    // line already says.
    void showTransferErrorLine();
    // The progress bar outside the preparation and the upload: what the
    // server holds of the pictures, or no bar while that is unknown.
    void showTransferProgress();
    // A confirmed transfer: order files into the history and deleted,
    // working copies and prepared files deleted, the done page.
    void finishConfirmedTransfer();
    // A cancelled (or forgotten) transfer: the upload stops, the marker goes
    // and the cart closes; the prints stay in the cart.
    void finishCancelledTransfer();
    // Asks the order server for the state of the transfer's order (the
    // customer's order list).
    void AuftragStatusAbfragen();
    // Tells the customer that the order arrived complete at the server.
    void reportOrderComplete();
    // The transfer's order id as the marker of the settings with its record
    // (written whole, the record first), or none. False with a German
    // sentence in error when a write failed.
    bool markTransfer(bool marked, QString* error = nullptr);
    // The history of a confirmed transfer: its archive and its one item,
    // written whole for the transfer (again the same after an interruption).
    bool writeTransferHistory(const QString& transferId, const QList<QVariantMap>& orders, QString* error);
    // The history list's item of the transfer aid, as the server holds the
    // order, and the prints an order file holds.
    QVariantMap historyItem(const QString& aid, const QVariant& title, int quantity) const;
    static int orderQuantity(const QVariantMap& order);
    // The order never reached the server and its record is lost: the orders
    // go back to the cart to be checked and ordered anew (a payment
    // authorised for it released before).
    void giveBackOrders();
    // A settle without the page stopped: the customer is told once.
    void keepForLater();
    // The cart entries the transfer carries: those of its order files (all
    // entries before the transfer began).
    QList<CartOrderStruct> transferEntries() const;
    // The cart opened while a transfer is not settled: it goes to the
    // transfer page and settles it before anything it carries can change.
    bool settlesFirst() const;
    // The order file belongs to the transfer's files (any file when the
    // transfer names none).
    bool carriesOrderFile(const QString& path) const;
    // Tells why orders of the cart are not part of this order.
    QString heldBackNote() const;
    // Empties the folder "tmp" of prepared files.
    void emptyTmpFolder();
    // Credentials of a request of the order road: "token" or "user"/"pass".
    void addTransferCredentials(QVariantMap& body) const;
public:
    // Payment (page 3).
    void openExternalPayment(const QUrl& url, const QString& title);
    void startPaypalWait(const QUrl& url);
    void stopPaypalWait();
    void sendPaypalStatusRequest();
    void LaunchPaypalPaymentReal();
    void ParsePaypal(QVariantMap reply);
    // The amount charged online: the grand total of the summary page, as
    // text with a point and two decimals.
    QString paymentSumme();
    // Summary (page 4): rebuilt from the cart and the order data.
    void OrderPaint();
    void PaintBook(QList<CartOrderStruct> entries, QVBoxLayout* layout);

private:
    // Login name and password are at hand (fields, or a guest's record).
    bool paymentLoginAvailable() const;
    // "token", or "user"/"pass" in request form, for the payment requests.
    void addPaymentCredentials(QVariantMap& body) const;
    // The checked shipping article's gross and net price and its VAT rate
    // (19 when none is checked, pickup is chosen or the article has none).
    struct Versand
    {
        double brutto = 0.0;
        double netto = 0.0;
        double mwst = 19.0;
        bool checked = false;
    };
    Versand checkedVersand() const;
    // The reply of "kv5stripe": the provider's payment page or a message.
    void parseStripe(const QVariantMap& reply);

    // Customer record of a "kv5getadress" reply.
    void ParseGetAdress(QVariantMap reply);
    // Whether a "kv5getadress" reply accepts the account (status 1 or 4);
    // any other status is a blocked or inactive account.
    static bool accountAccepted(const QVariantMap& reply);
    // The login switches for a logged-in customer or guest.
    void showLoggedIn();
    // The server's verdict on a voucher code; stores an accepted voucher.
    void ParseGutschein(QVariantMap reply);
    // Registration and address change.
    bool AdressPflichtfelder();
    void ParseRegisterAdress(QVariantMap reply);
    void ParseEditAdress(QVariantMap reply);
    // The billing group, the delivery group of the form (the other removed,
    // both without a delivery address) and their entries in the order data.
    void storeFormAddresses();
    // Sends an order-API request of the cart; the worker remembers its
    // action (and, for a login, the logout count at sending) for handle_result.
    // timeoutMs below 0 takes the order API's request time-out.
    HttpRequestWorker* sendOrderApi(const QVariantMap& body, int timeoutMs = -1);
    // Re-pricing after a change of the customer (login, logout).
    void customerChanged();

    // Pieces of the start-up.
    void placeDialog(QWidget* parent, int* width);
    void buildCartList(int width);
    void showLinkPage(const QString& link);
    void leaveToStart();
    void updateNextEnabled();
    void setBackCloseButton(int index);
    void hint(const QString& text);

public:
    Ui::CartDialog* ui;
    Crypto* crypto;
    JsonSerializer* serializer = nullptr;
    PreisInterface* preis = nullptr;
    CartScrollArea* cartList = nullptr;
    QLabel* sumLabel = nullptr;
    QLocale locale;
    QDir ordersDir;
    QLabel* stepIcon[6];
    QLabel* stepLabel[6];
    QString apiUrl;
    QString apiKey;
    QString apiIv;
    QString tokenKey;
    QString tokenIv;
    bool userdataChanged = false;
    QSettings settings;
    int activeStep = 0;
    QString knr;
    QString user;
    QString pass;
    QString token;
    float maxRechnung = 100.0f;
    int kundengruppe = 1;
    bool netto = false;
    float gesamtpreis = 0.0f;
    bool angemeldet = false;
    QString paypalRef;
    QTimer* paypalPollTimer = nullptr;
    QDialog* paypalWaitDialog = nullptr;
    QUrl paypalUrl;
    int paypalPollCount = 0;
    bool paypalWaiting = false;
    QString aid;
    QVariantMap orderMap;
    QList<CartOrderStruct> cartOrders;
    QDir imagesDir;
    QDir tmpDir;
    QDir htmlDir;
    QDir historyDir;
    QDir productSettingsDir;
    QString paypalAuthorizationId;
    QString lastAction;
    bool gast = false;
    QString gastUser;
    QString gastPass;
    bool paymentTestmode = false;
    QString sofortSumme;
    QString sofortAid;
    QString lastAID;
    QString lastWarengruppe = QStringLiteral("START");
    // The customer chose an order of the list to edit (not a plain close).
    bool editChosen = false;
    QVBoxLayout* sumDetailsLayout = nullptr;
    QStringList additionalVersandArtikel;
    double mwst = 19.0;
    // The transfer of this cart's order with its running parts: its phase
    // decides what the replies, the preparation, the upload and the cancel
    // button lead to.
    OrderTransfer* transfer = nullptr;
private:
    // ---- the transfer's own data (the state itself is the transfer's)
    // Speed display: runs from the start of the current sample (invalid
    // before the first report); the sent count at that start.
    QElapsedTimer uploadClock;
    qint64 uploadBytesAtSample = 0;
    // The prepared pictures of the order.
    QList<HTTPInputFileElement> uploadFiles;
    // The order files of the transfer: file name -> fingerprint of the
    // content it was sent with. Set when the order is created; taken over
    // from the marker when the cart opens for an order whose transfer began
    // before, so that prints put into the cart since stay out of it.
    QMap<QString, QString> transferFiles;
    // The order document the server holds for the transfer, as it was sent
    // (kept beside the marker); empty while none was sent or a marker of an
    // older program kept none. It is sent again unchanged when the server
    // never got the order.
    QVariantMap transferDocument;
    // Order files left out of this opening of the cart: put into it after
    // the unsettled transfer began, they wait for a later order.
    int ordersHeldBack = 0;
    // Transfer ids whose history item this cart wrote.
    QSet<QString> historyWrittenFor;
    // Display only: the upload waits to send a file again (a failure it
    // carries on from); the next progress report starts a new sample.
    bool uploadWaiting = false;
    // The failure of the transfer's last job for the error line: what went
    // wrong and the technical text or the server's words.
    QString transferFailure;
    QString transferFailureDetail;
    // The error line leaves the reason to the state line (the wait).
    bool errorLineWithoutReason = false;
    // The transfer's state the page showed last.
    TransferState::Phase shownPhase = TransferState::Idle;
    // The form exists (initialize() builds it); a settle handed over before
    // that has nothing to show yet.
    bool formBuilt = false;

    // Where the kept cancel was chosen.
    TransferMarker::CancelOrigin cancelOrigin = TransferMarker::CancelOrigin::Start;
    Clock clock;
    // Gives at most one re-login per request of the customer's steps that
    // got error code 2 (the transfer logs in again by its own rules).
    OrderApiRelogin relogin;
    // The last login sent and not yet answered.
    QPointer<HttpRequestWorker> lastLogin;
    // Raised by every logout: login replies of requests sent before it count
    // for nothing.
    int logoutCount = 0;
};
