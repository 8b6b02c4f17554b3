// The order API as every sender of the program uses it: where it lives, how
// long a request may take, how a request body is built and sent, and how a
// reply is classified and reported. Used by the main window, the account
// and history dialogs, the password recovery and the cart plugin.
#pragma once

#include "HttpRequestWorker.h"

#include <QJsonParseError>
#include <QNetworkReply>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <type_traits>

class QObject;
class QWidget;

// ---- endpoint ---------------------------------------------------------------

class OrderApiEndpoint
{
public:
    static QString normalPath() { return QStringLiteral("/kv5/kv5apiV2.php"); }
    static QString testPath() { return QStringLiteral("/kv5/kv5apiV2.test.php"); }

    // "https://" + host() + the normal or the test path.
    static QString url(bool testServer);
    // url() with the switch "Testserver" of the settings group "Debug"
    // (default false; the program never writes it).
    static QString configuredUrl();
    // True when "Debug/Testserver" reads true.
    static bool testServerConfigured();
    // True when "Debug/PaymentTestmode" reads true (default false; the
    // program never writes it): the order and its payment requests then
    // carry "testmode", and the cart's title says so.
    static bool paymentTestmodeConfigured();

    // Host (and optional ":port") of the order server: the build's
    // KV_ORDER_HOST unless a host was set for this process.
    static QString host();
    // Points every sender of this process (the plugins included) at another
    // host; an empty text returns to the build's host.
    static void setHost(const QString& host);

    // The server's public name used in the "no contact" message.
    static QString publicName();
};

// ---- time-outs --------------------------------------------------------------

// The time-outs of the order-API requests in milliseconds, and the pause
// before a request that failed goes again. One object holds them for the
// whole process (main program and plugins alike); senders read it when they
// create a worker or arm a pause, so a changed value applies to the next
// one. The defaults are the production values.
class OrderApiTiming
{
public:
    // Login of the account dialog and the cart, registration, address and
    // password change, order lists, vouchers.
    int requestMs = 60000;
    // Login of the main window and the history dialog, cancellations.
    int shortRequestMs = 50000;
    // Password recovery.
    int recoveryMs = 30000;
    // The cart's order submission ("kv5auftragneu").
    int submissionMs = 180000;
    // The pause after a request the server refused or failed (or that got
    // no answer), before it or the order list that decides about it goes
    // again: the first after one failure, doubled after each further one in
    // a row, never longer than the last.
    int retryFirstMs = 2000;
    int retryLastMs = 60000;

    // The pause after failures failed requests in a row (1: the first).
    int retryPauseMs(int failures) const;

    static OrderApiTiming current();
    static void setCurrent(const OrderApiTiming& timing);
    // Back to the defaults.
    static void reset();
};

// ---- credentials ------------------------------------------------------------

// The two encrypted forms of credentials: the request form (order-API key
// pair, how "user" and "pass" travel) and the stored form (token key pair,
// how the settings keep credentials, token and bank data).
class OrderApiCrypto
{
public:
    static QString toRequestForm(const QString& plain);
    static QString toStoredForm(const QString& plain);
    static QString fromStoredForm(const QString& stored);
    static QString fromRequestForm(const QString& requestForm);
};

// ---- request ----------------------------------------------------------------

class OrderApiRequest
{
public:
    // {"ProductName": "KalvoraV5", "action": action}.
    static QVariantMap envelope(const QString& action);
    // The credential rule: "token" when token is not empty, else "user" and
    // "pass" (already in request form, sent as they are, also when empty).
    static void addCredentials(QVariantMap& body, const QString& token, const QString& userRequestForm,
                               const QString& passRequestForm);
    // True when the credential rule has something to send: a token, or both
    // user and password.
    static bool hasCredentials(const QString& token, const QString& userRequestForm, const QString& passRequestForm);
    // Sends body as JSON to url with method ("PUT" or "POST") on a new worker
    // whose parent is sender and whose time-out is timeoutMs; its
    // on_execution_finished goes to sender's member slot. Returns the
    // worker, which the sender owns.
    template <typename Sender, typename Receiver>
    static HttpRequestWorker* send(Sender* sender, const QString& url, const QVariantMap& body, int timeoutMs,
                                   void (Receiver::*slot)(HttpRequestWorker*),
                                   const QString& method = QStringLiteral("PUT"))
    {
        static_assert(std::is_base_of_v<Receiver, Sender>, "the slot is the sender's own");
        auto* worker = new HttpRequestWorker(sender, timeoutMs);
        QObject::connect(worker, &HttpRequestWorker::on_execution_finished, sender, slot);
        execute(worker, url, body, method);
        return worker;
    }

private:
    static void execute(HttpRequestWorker* worker, const QString& url, const QVariantMap& body,
                        const QString& method);
};

// ---- order list -------------------------------------------------------------

// The customer's order list ("kv5auftragsliste") as the order history asks
// for it, and what the program reads from it about one order.
class OrderApiOrderList
{
public:
    // The body without filter: the envelope and "data" {"filter": {}}; the
    // caller adds the credentials.
    static QVariantMap request();
    // The state code of the order aid in the reply's "auftraege"; -1 when
    // the list does not hold it, -2 when it holds it with a "status" that is
    // no number.
    static int status(const QVariantMap& reply, const QString& aid);
    // The entry of the order aid in the reply's "auftraege"; empty when the
    // list does not hold it.
    static QVariantMap entry(const QVariantMap& reply, const QString& aid);
    // True for the states of an order whose transfer the server confirmed
    // (recorded, charged, sent, in production, shipped, done, for pickup,
    // paid); false for an order still waiting for its pictures ("defekt",
    // incomplete picture data), a cancelled one and codes it does not know.
    static bool isComplete(int status);
};

// ---- reply ------------------------------------------------------------------

class OrderApiReply
{
public:
    enum Kind {
        TransportFailure, // no answer, time-out, TLS failure, HTTP error status
        Unreadable,       // the body is no JSON; map() is empty
        Success,          // no "errorcode"
        Error             // "errorcode" present (whatever its value)
    };

    static OrderApiReply classify(const HttpRequestWorker* worker);
    // Classifies a body as if it had arrived without transport failure.
    static OrderApiReply fromBody(const QByteArray& body);

    Kind kind = TransportFailure;
    int networkError = 0;      // QNetworkReply::NetworkError
    QString networkErrorText;
    int httpStatus = 0;        // the HTTP status of an answer (an error status arrives as TransportFailure); 0: none
    QString parseError;        // the JSON parser's description (Unreadable)
    QVariantMap map;           // the reply object; empty unless Success or Error
    int errorCode = 0;         // "errorcode" as int (Error)
    QString errorText;         // "errortext" as text
    QString action;            // "action" as text

    bool isSuccess() const { return kind == Success; }
};

// The handlers that classify replies; each has its own texts.
enum class OrderApiHandler { MainWindow, AccountDialog, Cart, HistoryDialog };

// A message that a handler shows (or, in the main window, puts on the
// splash screen's status line).
struct OrderApiMessage
{
    enum Kind { None, Warning, Information, StatusLine };
    Kind kind = None;
    QString title;
    QString text;
    bool plainText = false; // server texts: shown as plain text, never as markup

    bool isNone() const { return kind == None; }
};

class OrderApiMessages
{
public:
    // The report of a transport failure.
    static OrderApiMessage transport(OrderApiHandler handler, int networkError, const QString& errorText);
    // The report of an unreadable body.
    static OrderApiMessage unreadable(const QString& parseError);
    // The report of an error code (code 2 is the re-login and gives None).
    static OrderApiMessage errorCode(OrderApiHandler handler, int code, const QString& errorText);
    // The same report for an error code that is handled like an unknown one
    // (a repeated code 2): "Fehler" with the server's text.
    static OrderApiMessage unknownCode(const QString& errorText);

    // Shows a Warning or Information message modally over parent with one OK
    // button; None and StatusLine show nothing.
    static void show(QWidget* parent, const OrderApiMessage& message);
};

// ---- re-login ---------------------------------------------------------------

// At most one re-login per remembered action. A handler asks begin() on
// error code 2: true starts the re-login (pendingAction set to the action);
// false means this action already had its re-login, or the re-login itself
// was refused again: the reply is then reported like an unknown code and the
// remembered action is cleared. succeeded() is called for every success
// reply of an action.
class OrderApiRelogin
{
public:
    bool begin(const QString& replyAction, QString& pendingAction);
    void succeeded(const QString& action);
    void reset();

    // The part of every reply slot that is the same for all handlers: for
    // anything but a success it restores the override cursor, shows the
    // handler's message over parent and, on error code 2, empties token and
    // calls login (or reports the refusal when the re-login already ran);
    // then it returns false. A success returns true for the caller's
    // dispatch. The main window reports transport failures itself.
    bool settle(QWidget* parent, OrderApiHandler handler, const OrderApiReply& reply, QString& token,
                QString& pendingAction, const std::function<void()>& login);

private:
    QString m_usedFor; // the action whose re-login ran and has not succeeded since
};
