/*
 * Builds the JSON requests to the order server, sends them through HttpRequestWorker and turns the
 * outcome into a reply, a message or a new login. A body starts with envelope(), gets its
 * credentials from addCredentials() and leaves through execute(). When the worker has finished,
 * classify() sorts the result into one of four kinds, and settle() either lets the caller read it
 * or shows a message or starts a login. Host and time-outs can be overridden for the whole process
 * through ProcessObjects; the state of a re-login is split between m_usedFor and the caller's
 * pendingAction.
 */
#include "OrderApi.h"

#include "Crypto.h"
#include "HttpRequestWorker.h"
#include "KalvoraConfig.h"
#include "ProcessObjects.h"
#include "SettingsAccess.h"

#include <QApplication>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>

#include <algorithm>

// ---- endpoint ---------------------------------------------------------------

QString OrderApiEndpoint::url(bool testServer)
{
    return QStringLiteral("https://") + host() + (testServer ? testPath() : normalPath());
}

bool OrderApiEndpoint::testServerConfigured()
{
    // Read from the settings at each call, so a change takes effect with the next URL. The default
    // is text; toBool() takes "false", "0" and the empty text as false and other text as true.
    return kvsettings::Settings().value(QStringLiteral("Debug/Testserver"), QStringLiteral("false")).toBool();
}

bool OrderApiEndpoint::paymentTestmodeConfigured()
{
    return kvsettings::Settings().value(QStringLiteral("Debug/PaymentTestmode"), QStringLiteral("false")).toBool();
}

QString OrderApiEndpoint::configuredUrl()
{
    return url(testServerConfigured());
}

QString OrderApiEndpoint::host()
{
    const QString set = ProcessObjects::read([](const ProcessObjects& objects) { return objects.orderApiHost; });
    // An empty override means the built-in host, so setHost() with an empty string goes back to
    // it.
    return set.isEmpty() ? QStringLiteral(KV_ORDER_HOST) : set;
}

void OrderApiEndpoint::setHost(const QString& host)
{
    ProcessObjects::write([&host](ProcessObjects& objects) { objects.orderApiHost = host; });
}

QString OrderApiEndpoint::publicName()
{
    return QStringLiteral(KV_ORDER_PUBLIC_NAME);
}

// ---- time-outs --------------------------------------------------------------

OrderApiTiming OrderApiTiming::current()
{
    OrderApiTiming timing;
    const std::optional<std::array<int, 6>> set =
        ProcessObjects::read([](const ProcessObjects& objects) { return objects.orderApiTiming; });
    // Without an override the values of a fresh OrderApiTiming stand. The indexes must follow the
    // order in which setCurrent() fills the array: all six are plain ints, so the compiler would
    // not notice a swap.
    if (set) {
        timing.requestMs = (*set)[0];
        timing.shortRequestMs = (*set)[1];
        timing.recoveryMs = (*set)[2];
        timing.submissionMs = (*set)[3];
        timing.retryFirstMs = (*set)[4];
        timing.retryLastMs = (*set)[5];
    }
    return timing;
}

// With a first pause of 1000 and a last of 10000, one to four failures give 1000, 2000, 4000 and
// 8000. The fifth doubles to 16000 and is cut to 10000. A count of 0 gives the first pause, like
// 1.
int OrderApiTiming::retryPauseMs(int failures) const
{
    // Doubled per failure from the first; the shift stops once the last is
    // reached, so no count overflows it.
    qint64 pause = std::max(retryFirstMs, 0);
    for (int i = 1; i < failures && pause < retryLastMs; ++i)
        pause *= 2;
    // If the last pause is set shorter than the first, the first is the limit, so the pause does
    // not drop below its starting value.
    return int(std::min<qint64>(pause, std::max(retryLastMs, retryFirstMs)));
}

void OrderApiTiming::setCurrent(const OrderApiTiming& timing)
{
    const std::array<int, 6> set{timing.requestMs,    timing.shortRequestMs, timing.recoveryMs,
                                 timing.submissionMs, timing.retryFirstMs,   timing.retryLastMs};
    ProcessObjects::write([&set](ProcessObjects& objects) { objects.orderApiTiming = set; });
}

void OrderApiTiming::reset()
{
    // Empties the override, so current() returns the defaults again.
    ProcessObjects::write([](ProcessObjects& objects) { objects.orderApiTiming.reset(); });
}

// ---- credentials ------------------------------------------------------------

QString OrderApiCrypto::toRequestForm(const QString& plain)
{
    // Request form and stored form each name their own key and IV, so a text must be read back
    // with the counterpart of the function that wrote it.
    return Crypto().encryptAES(plain, QStringLiteral(KV_ORDERAPI_KEY), QStringLiteral(KV_ORDERAPI_IV));
}

QString OrderApiCrypto::fromRequestForm(const QString& requestForm)
{
    return Crypto().decryptAES(requestForm, QStringLiteral(KV_ORDERAPI_KEY), QStringLiteral(KV_ORDERAPI_IV));
}

QString OrderApiCrypto::toStoredForm(const QString& plain)
{
    return Crypto().encryptAES(plain, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
}

QString OrderApiCrypto::fromStoredForm(const QString& stored)
{
    // Empty means that nothing is stored, so there is nothing to decrypt.
    if (stored.isEmpty())
        return QString();
    return Crypto().decryptAES(stored, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
}

// ---- request ----------------------------------------------------------------

QVariantMap OrderApiRequest::envelope(const QString& action)
{
    return QVariantMap{{QStringLiteral("ProductName"), QStringLiteral("KalvoraV5")},
                       {QStringLiteral("action"), action}};
}

QVariantMap OrderApiOrderList::request()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5auftragsliste"));
    // Becomes "data": {"filter": {}} in the JSON, a filter without conditions.
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("filter"), QVariantMap()}});
    return body;
}

// Returns the first order with this number, or an empty map if there is none or the reply has no
// list. The AID is compared as text, so a JSON number 4711 matches "4711" too.
QVariantMap OrderApiOrderList::entry(const QVariantMap& reply, const QString& aid)
{
    for (const QVariant& value : reply.value(QStringLiteral("auftraege")).toList()) {
        const QVariantMap order = value.toMap();
        if (order.value(QStringLiteral("AID")).toString() == aid)
            return order;
    }
    return QVariantMap();
}

// Returns the server's code, -1 for an order that is not listed and -2 for one whose status is
// missing or not a number. The failures are negative because 0 is itself a state, AuftragDefekt.
int OrderApiOrderList::status(const QVariantMap& reply, const QString& aid)
{
    const QVariantMap order = entry(reply, aid);
    if (order.isEmpty())
        return -1;
    // Listed, but in a state that cannot be read: not "not listed".
    bool ok = false;
    const int code = order.value(QStringLiteral("status")).toInt(&ok);
    return ok ? code : -2;
}

// The numbers are those of AuftragStatus and have to stay in step with it. The -1 and -2 of
// status() land in the default branch, so an order that is not listed or not readable counts as
// not complete.
bool OrderApiOrderList::isComplete(int status)
{
    switch (status) {
    case 1:  // erfasst
    case 2:  // berechnet
    case 3:  // senden
    case 4:  // gesendet
    case 5:  // Produktion
    case 6:  // versand
    case 7:  // erledigt
    case 8:  // Abholung
    case 10: // bezahlt
    case 11: // erfasst
    case 13: // bezahlt
        return true;
    default: // 0 defekt, 9 storniert, 12 Bilddaten nicht komplett, 99 and unknown codes
        return false;
    }
}

// A token takes the place of user and password, which are then not sent. Without one both are
// inserted even if empty; hasCredentials() tells beforehand whether they suffice.
void OrderApiRequest::addCredentials(QVariantMap& body, const QString& token, const QString& userRequestForm,
                                     const QString& passRequestForm)
{
    if (!token.isEmpty()) {
        body.insert(QStringLiteral("token"), token);
        return;
    }
    body.insert(QStringLiteral("user"), userRequestForm);
    body.insert(QStringLiteral("pass"), passRequestForm);
}

bool OrderApiRequest::hasCredentials(const QString& token, const QString& userRequestForm,
                                     const QString& passRequestForm)
{
    return !token.isEmpty() || (!userRequestForm.isEmpty() && !passRequestForm.isEmpty());
}

void OrderApiRequest::execute(HttpRequestWorker* worker, const QString& url, const QVariantMap& body,
                              const QString& method)
{
    // A local input is enough, because the worker copies what it needs before its execute()
    // returns. The answer comes later, through on_execution_finished.
    HttpRequestInput input(url, method);
    input.add_json(QJsonDocument::fromVariant(body));
    worker->execute(&input);
}

// ---- reply ------------------------------------------------------------------

OrderApiReply OrderApiReply::fromBody(const QByteArray& body)
{
    OrderApiReply reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // An empty body ends here too, as it is not valid JSON.
    if (error.error != QJsonParseError::NoError) {
        reply.kind = Unreadable;
        reply.parseError = error.errorString();
        return reply;
    }
    // A document that is no object reads as the empty object.
    reply.map = document.object().toVariantMap();
    reply.action = reply.map.value(QStringLiteral("action")).toString();
    reply.errorText = reply.map.value(QStringLiteral("errortext")).toString();
    // The presence of the key decides, not its value: {"errorcode": 0} is still an Error. A body
    // of [] has no such key and counts as Success with an empty map, so readers must cope with
    // missing fields.
    if (reply.map.contains(QStringLiteral("errorcode"))) {
        reply.kind = Error;
        // A code that is not a number becomes 0, which errorCode() answers with the server's own
        // text.
        reply.errorCode = reply.map.value(QStringLiteral("errorcode")).toInt();
    } else {
        reply.kind = Success;
    }
    return reply;
}

OrderApiReply OrderApiReply::classify(const HttpRequestWorker* worker)
{
    // Tested first, because the worker empties response on a failure; fromBody() would then report
    // unreadable JSON instead of the network error. Read the worker only after it has signalled
    // the end of its request.
    if (worker->errorType != QNetworkReply::NoError) {
        OrderApiReply reply;
        reply.kind = TransportFailure;
        reply.networkError = int(worker->errorType);
        reply.networkErrorText = worker->errorText;
        reply.httpStatus = worker->httpStatus;
        return reply;
    }
    return fromBody(worker->response);
}

// ---- messages ---------------------------------------------------------------

OrderApiMessage OrderApiMessages::transport(OrderApiHandler handler, int networkError, const QString& errorText)
{
    OrderApiMessage message;
    switch (handler) {
    case OrderApiHandler::MainWindow:
        // show() opens no box for this kind, so the text has to be taken from the message itself.
        message.kind = OrderApiMessage::StatusLine;
        // A time-out arrives as this error as well, since ReplyTimeout closes the running reply;
        // the fixed sentence then replaces the worker's text.
        message.text = networkError == QNetworkReply::OperationCanceledError
                           ? QStringLiteral("Der Server konnte nicht erreicht werden.")
                           : errorText;
        break;
    case OrderApiHandler::AccountDialog:
    case OrderApiHandler::Cart:
        message.kind = OrderApiMessage::Warning;
        message.title = QStringLiteral("Achtung");
        if (networkError == QNetworkReply::HostNotFoundError)
            message.text = QStringLiteral("Keine Kontakt zum ") + OrderApiEndpoint::publicName()
                + QStringLiteral(" Server, bitte überprüfen Sie Ihre Internetverbindung.");
        else if (networkError == QNetworkReply::OperationCanceledError)
            message.text = QStringLiteral("Der Server konnte nicht erreicht werden, bitte versuchen sie es später erneut.");
        else if (handler == OrderApiHandler::Cart)
            // The customer's sentence first, the transport's own text below.
            message.text = QStringLiteral("Der Server hat die Anfrage nicht beantwortet, bitte versuchen Sie es "
                                          "später erneut.\n")
                + errorText;
        else
            message.text = QStringLiteral("Error: ") + errorText;
        // The text may contain the network layer's words. A message box guesses the format of its
        // text, so markup-like characters could otherwise be shown as formatting.
        message.plainText = true;
        break;
    case OrderApiHandler::HistoryDialog:
        // Nothing is set for the history dialog; the message stays as constructed.
        break;
    }
    return message;
}

OrderApiMessage OrderApiMessages::unreadable(const QString& parseError)
{
    OrderApiMessage message;
    message.kind = OrderApiMessage::Warning;
    message.title = QStringLiteral("Fehler");
    message.text = parseError;
    message.plainText = true;
    return message;
}

OrderApiMessage OrderApiMessages::unknownCode(const QString& errorText)
{
    OrderApiMessage message;
    message.kind = OrderApiMessage::Warning;
    message.title = QStringLiteral("Fehler");
    message.text = errorText;
    message.plainText = true;
    return message;
}

// Codes 1 and 4 give the history dialog no message, while 5 to 7 give it the server's text. The
// other handlers get fixed sentences for all of these. Code 3 reads the same everywhere, and an
// unlisted code falls back to the server's text.
OrderApiMessage OrderApiMessages::errorCode(OrderApiHandler handler, int code, const QString& errorText)
{
    const bool history = handler == OrderApiHandler::HistoryDialog;
    OrderApiMessage message;
    auto set = [&message](OrderApiMessage::Kind kind, const QString& title, const QString& text) {
        message.kind = kind;
        message.title = title;
        message.text = text;
    };
    switch (code) {
    case 1:
        if (!history)
            set(OrderApiMessage::Warning, QStringLiteral("Fehler"),
                QStringLiteral("E-Mail-Adresse oder Passwort nicht korrekt !"));
        break;
    // No message for this code: settle() handles it before it would call this method.
    case 2:
        break;
    case 3:
        set(OrderApiMessage::Information, QStringLiteral("Hinweis"),
            QStringLiteral("Sie haben keine Berechtigung für diese Funktion !"));
        break;
    case 4:
        if (!history)
            set(OrderApiMessage::Information, QStringLiteral("Hinweis"),
                QStringLiteral("Diese E-Mail-Adresse ist leider bereits vergeben."));
        break;
    case 5:
        if (!history)
            set(OrderApiMessage::Warning, QStringLiteral("Fehler"),
                QStringLiteral("Fehler im Programm, Auftragsnummer bereits vergeben. Bitte wenden sie sich an den "
                               "Kundendienst."));
        else
            message = unknownCode(errorText);
        break;
    case 6:
        if (!history)
            set(OrderApiMessage::Warning, QStringLiteral("Fehler"),
                QStringLiteral("Fehler im Programm, Auftrag konnte nicht erstellt werden. Bitte wenden sie sich an "
                               "den Kundendienst."));
        else
            message = unknownCode(errorText);
        break;
    case 7:
        if (!history)
            set(OrderApiMessage::Warning, QStringLiteral("Fehler"),
                QStringLiteral("Fehler bei der Paypalzahlung (PaymentIDs unterschiedlich) , Auftrag konnte nicht "
                               "erstellt werden. Bitte wenden sie sich an den Kundendienst."));
        else
            message = unknownCode(errorText);
        break;
    default:
        message = unknownCode(errorText);
        break;
    }
    return message;
}

void OrderApiMessages::show(QWidget* parent, const OrderApiMessage& message)
{
    if (message.kind != OrderApiMessage::Warning && message.kind != OrderApiMessage::Information)
        return;
    QMessageBox box(message.kind == OrderApiMessage::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    message.title, message.text, QMessageBox::Ok, parent);
    if (message.plainText)
        box.setTextFormat(Qt::PlainText);
    // Runs an event loop of its own until the box is closed, so other slots, even for further
    // replies, can run before show() returns.
    box.exec();
}

// ---- re-login ---------------------------------------------------------------

bool OrderApiRelogin::begin(const QString& replyAction, QString& pendingAction)
{
    // A refusal while a re-login runs (the login itself, or another request
    // of the same sender), or again for an action whose re-login already
    // ran: no further login.
    if (!pendingAction.isEmpty() || (!m_usedFor.isEmpty() && replyAction == m_usedFor)) {
        // Both marks are cleared, so a later refusal can start a login again.
        pendingAction.clear();
        m_usedFor.clear();
        return false;
    }
    // Say "list" is refused: both marks become "list" and the login starts. Once the caller has
    // cleared pendingAction and repeated the request, a second refusal of "list" meets m_usedFor
    // and ends the attempts.
    pendingAction = replyAction;
    m_usedFor = replyAction;
    return true;
}

// Only the success of the same action lifts the mark. A successful login has another action and
// leaves it, so the repeated request is still kept from logging in a second time.
void OrderApiRelogin::succeeded(const QString& action)
{
    if (action == m_usedFor)
        m_usedFor.clear();
}

// pendingAction belongs to the caller and is not touched here.
void OrderApiRelogin::reset()
{
    m_usedFor.clear();
}

// Returns true only for a Success, so the caller reads the map in that case alone; otherwise the
// reply has been dealt with here. The wait cursor is taken off before a box opens, but on success
// it is left to the caller.
bool OrderApiRelogin::settle(QWidget* parent, OrderApiHandler handler, const OrderApiReply& reply, QString& token,
                             QString& pendingAction, const std::function<void()>& login)
{
    switch (reply.kind) {
    case OrderApiReply::TransportFailure:
        QApplication::restoreOverrideCursor();
        OrderApiMessages::show(parent,
                               OrderApiMessages::transport(handler, reply.networkError, reply.networkErrorText));
        return false;
    case OrderApiReply::Unreadable:
        // No reader runs on an unreadable reply.
        QApplication::restoreOverrideCursor();
        OrderApiMessages::show(parent, OrderApiMessages::unreadable(reply.parseError));
        return false;
    case OrderApiReply::Error:
        QApplication::restoreOverrideCursor();
        if (reply.errorCode == 2) {
            // Cleared before login() runs, so a body built from this token from now on carries
            // user and password instead. It stays cleared even if begin() allows no further login.
            token.clear();
            if (begin(reply.action, pendingAction))
                login();
            else
                OrderApiMessages::show(parent, OrderApiMessages::unknownCode(reply.errorText));
            return false;
        }
        OrderApiMessages::show(parent, OrderApiMessages::errorCode(handler, reply.errorCode, reply.errorText));
        return false;
    case OrderApiReply::Success:
        break;
    }
    // Lifts the mark of this action, so that a refusal at some later time may log in once more.
    succeeded(reply.action);
    return true;
}
