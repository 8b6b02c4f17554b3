// The cart's checkout wizard: one dialog per opening of the cart. It lists
// the order files of "Orders" with their prices, leads the customer through
// customer data, comment, shipping and payment and the summary, and deletes
// itself when it is closed. Its last page shows the order's transfer, which
// is the program's transfer owner's (TransferOwner): the dialog is a view of
// it while it is open.
#pragma once

#include "CartOrderStruct.h"
#include "OrderApi.h"
#include "SettingsAccess.h"
#include "TransferOwner.h"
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

class CartDialog : public QDialog, private TransferView
{
    Q_OBJECT

public:
    // owner: the program's transfer owner, which the dialog shows.
    CartDialog(QWidget* parent, TransferOwner* owner);
    ~CartDialog() override;

    // The start-up sequence that turns the empty dialog into a filled cart.
    // A cart opened while a transfer runs or an order is unsettled shows the
    // transfer and settles it first (fortsetzen asks for that, too; it
    // starts nothing when no order is unsettled).
    void initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen);
    // The order handed over with this opening; CancelSignal reports it.
    void setLastAID(QString aid, QString warengruppe);
    // The owner of the transfer this cart shows.
    TransferOwner* transferOwner() const { return owner; }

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
    void PriceRefreshSignal();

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
    // The upload waits to send again (it carries on from the failure).
    void handle_uploaderror(QNetworkReply::NetworkError code, QString ErrorString);

public slots:
    void SlotHttpUploadProgress(qulonglong sent, qulonglong total);

public:
    // A count as a short text with two decimals and a unit; bytes chooses
    // "KB"... or "Kb"....
    static QString sizeFormat(quint64 count, bool bytes);

private:
    // Wired by the customer-data, order-document, payment and submission
    // parts of the cart; empty until then.
    // login: then sends the login with the stored credentials.
    void ReadSettings(bool login = true);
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
    // "zahlungspflichtig bestellen": the order goes to the transfer owner.
    // False when the order did not go (the customer was told why).
    bool SendAuftrag();
    // The cart opened on a transfer that is not settled: the transfer page,
    // which cannot be left, shows the owner settling it.
    void AuftragFortsetzen();

    // What the transfer owner shows on the page (TransferView).
    QWidget* transferWidget() override;
    void showTransfer(bool leftUpload) override;
    void showTransferFailure() override;
    void showPreparationStarted() override;
    void showPreparationProgress(int processed, int total) override;
    void showUploadStarting() override;
    void showUploadProgress(qint64 sent, qint64 total) override;
    void showUploadWait(QNetworkReply::NetworkError code, const QString& text) override;
    void showUploadAwaitingAnswer() override;
    void showTransferDone() override;
    void takeTransferLogin(const QVariantMap& reply) override;
    void closeTransferView() override;
    void showTransferState();
    // The error line: the failure of the last job, less what the state
    // line already says.
    void showTransferErrorLine();
    // The progress bar outside the preparation and the upload: what the
    // server holds of the pictures, or no bar while that is unknown.
    void showTransferProgress();
    // The order file belongs to the transfer's files (any file when the
    // transfer names none).
    bool carriesOrderFile(const QString& path) const;
    // Tells why orders of the cart are not part of this order.
    QString heldBackNote() const;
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

    // Customer record of a "kv5getadress" reply. storeLogin: the login the
    // reply accepted goes into "Userdata" (the cart's own login; the
    // transfer owner keeps the login of its own).
    void ParseGetAdress(QVariantMap reply, bool storeLogin = true);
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
    // "Weiter" on the cart page: offered only while an entry holds a line
    // (an entry whose order file cannot be read has none); with only such
    // entries the note above the buttons says why.
    void updateNextEnabled();
    // Enables "Weiter" as the current page allows it (the cart page as
    // above, every other page at once).
    void offerNext();
    // Whether an entry of the cart holds a line that can be ordered.
    bool cartHasLines() const;
    void setBackCloseButton(int index);
    void hint(const QString& text);

public:
    Ui::CartDialog* ui;
    JsonSerializer* serializer = nullptr;
    PreisInterface* preis = nullptr;
    CartScrollArea* cartList = nullptr;
    QLabel* sumLabel = nullptr;
    // Above the buttons: why the cart cannot be ordered (only entries whose
    // order files cannot be read); hidden otherwise.
    QLabel* unorderableNote = nullptr;
    QLocale locale;
    QDir ordersDir;
    QLabel* stepIcon[6];
    QLabel* stepLabel[6];
    QString apiUrl;
    bool userdataChanged = false;
    kvsettings::Settings settings;
    int activeStep = 0;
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
    QList<CartOrderStruct> cartOrders;
    QDir imagesDir;
    QDir htmlDir;
    QDir productSettingsDir;
    QString paypalAuthorizationId;
    QString lastAction;
    bool gast = false;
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

private:
    // The tests' view of the order data and the login.
    friend struct CartDialogTestAccess;

    // The program's transfer owner: it holds the order once it is placed,
    // and an unsettled order of before.
    TransferOwner* owner;
    // The order of this cart: its id, and the order map the pages fill
    // ("Unique", "data" with the order document, "knr", ...).
    QString aid;
    QVariantMap orderMap;
    // The customer's login: number, e-mail address and password in clear,
    // the token; a guest's record; the key material of the order API and
    // of the stored settings.
    Crypto* crypto;
    QString knr;
    QString user;
    QString pass;
    QString token;
    QString gastUser;
    QString gastPass;
    QString apiKey;
    QString apiIv;
    QString tokenKey;
    QString tokenIv;

    // ---- what the transfer page shows (the transfer is the owner's)
    // The order was placed: the replies of the cart's own requests no
    // longer change anything.
    bool orderPlaced = false;
    // Speed display: runs from the start of the current sample (invalid
    // before the first report); the sent count at that start.
    QElapsedTimer uploadClock;
    qint64 uploadBytesAtSample = 0;
    // Order files left out of this opening of the cart: put into it after
    // the unsettled transfer began, they wait for a later order.
    int ordersHeldBack = 0;
    // Display only: the upload waits to send a file again (a failure it
    // carries on from); the next progress report starts a new sample.
    bool uploadWaiting = false;
    // The next progress report starts a new sample: what came before it (a
    // wait, the server's answer, a cancel that held the upload) is no part
    // of the speed.
    bool uploadSampleAnew = false;
    // The server holds the file under way whole; the page waits for its
    // answer (a time-out then is the server's, not the line's).
    bool uploadAwaitingAnswer = false;
    // The error line leaves the reason to the state line (the wait).
    bool errorLineWithoutReason = false;
    // The transfer's state the page showed last.
    TransferState::Phase shownPhase = TransferState::Idle;
    // The form exists (initialize() builds it); nothing is shown before.
    bool formBuilt = false;

    Clock clock;
    // Gives at most one re-login per request of the customer's steps that
    // got error code 2 (the transfer logs in again by its own rules).
    OrderApiRelogin relogin;
    // Raised by every logout: login replies of requests sent before it count
    // for nothing.
    int logoutCount = 0;
};
