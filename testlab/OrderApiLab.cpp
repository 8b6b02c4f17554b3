/*
 * Plays the order API: one handler on the lab records a request, answers it from the scripted
 * replies if any are queued, and otherwise checks the login and runs the function registered for
 * the action. Those functions work on customers, tokens and orders through the OrderApiLab methods
 * and return a map that becomes the JSON reply. After a handled action the state is saved, and
 * only then may the reply be dropped or held back. The object and its handler share one State,
 * which install() can fill from a scenario file and then from the saved state of an earlier run.
 */
#include "OrderApiLab.h"

#include "Crypto.h"
#include "KalvoraConfig.h"
#include "OrderSubmissionLab.h"
#include "OrderApiVouchers.h"
#include "TestLab.h"
#include "WholeFile.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QRandomGenerator>
#include <QSet>

namespace {

// Both paths reach the same handler and the same data; an action can tell them apart by
// Call::testPath.
const QString kNormalPath = QStringLiteral("/kv5/kv5apiV2.php");
const QString kTestPath = QStringLiteral("/kv5/kv5apiV2.test.php");

// Decodes a login field of a request. Empty text is returned at once, so a missing field stays
// empty and the callers' checks for empty values catch it.
QString fromRequestForm(const QString& text)
{
    if (text.isEmpty())
        return QString();
    return Crypto().decryptAES(text, QStringLiteral(KV_ORDERAPI_KEY), QStringLiteral(KV_ORDERAPI_IV));
}

// The actions a customer sends before there is a login.
bool actionNeedsNoLogin(const QString& action)
{
    return action == QLatin1String("kv5register") || action == QLatin1String("kvWEBpwrecover");
}

QVariantMap errorMap(int code, const QString& text)
{
    return QVariantMap{{QStringLiteral("errorcode"), code}, {QStringLiteral("errortext"), text}};
}

// Writes the form that customerFromJson() reads. A new field has to be added to both, or it is
// lost when the state is saved and loaded.
QJsonObject customerToJson(const OrderApiLab::Customer& c)
{
    return QJsonObject{{QStringLiteral("email"), c.email},
                       {QStringLiteral("password"), c.password},
                       {QStringLiteral("knr"), c.knr},
                       {QStringLiteral("status"), c.status},
                       {QStringLiteral("grund"), c.grund},
                       {QStringLiteral("kundengruppe"), c.kundengruppe},
                       {QStringLiteral("maxrechnung"), c.maxrechnung},
                       {QStringLiteral("statusmails"), c.statusmails},
                       {QStringLiteral("gast"), c.gast},
                       {QStringLiteral("rechnungsadresse"), QJsonObject::fromVariantMap(c.rechnungsadresse)},
                       {QStringLiteral("lieferadresse"), QJsonObject::fromVariantMap(c.lieferadresse)}};
}

// Also reads the customers of scenario files, which may leave fields out: status and kundengruppe
// then become 1, maxrechnung 100, and statusmails is on.
OrderApiLab::Customer customerFromJson(const QJsonObject& o)
{
    OrderApiLab::Customer c;
    c.email = o.value(QLatin1String("email")).toString();
    c.password = o.value(QLatin1String("password")).toString();
    c.knr = o.value(QLatin1String("knr")).toString();
    c.status = o.value(QLatin1String("status")).toInt(1);
    c.grund = o.value(QLatin1String("grund")).toString();
    c.kundengruppe = o.value(QLatin1String("kundengruppe")).toInt(1);
    c.maxrechnung = o.value(QLatin1String("maxrechnung")).toDouble(100);
    c.statusmails = o.value(QLatin1String("statusmails")).toBool(true);
    c.gast = o.value(QLatin1String("gast")).toBool(false);
    c.rechnungsadresse = o.value(QLatin1String("rechnungsadresse")).toObject().toVariantMap();
    c.lieferadresse = o.value(QLatin1String("lieferadresse")).toObject().toVariantMap();
    return c;
}

// Joins four random 64-bit numbers in hexadecimal. They are not padded, so the length varies up to
// 64 characters.
QString newToken()
{
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QString::number(QRandomGenerator::global()->generate64(), 16);
    return token;
}

} // namespace

// Only customers, tokens, expired tokens, orders, cancellations and the next number are saved.
// Recovery codes, scripted replies, drops, holds, recorded requests and the log last only as long
// as this object.
struct OrderApiLab::State
{
    QMap<QString, Customer> customers;        // by e-mail address
    QHash<QString, QString> tokens;           // token -> e-mail address
    QSet<QString> expired;
    QMap<QString, QList<QVariantMap>> orders; // e-mail address -> orders
    QList<QVariantMap> cancellations;
    QHash<QString, QString> recoveryCodes;    // e-mail address -> code
    bool recoveryBom = false;
    // Ready replies by action, used up from the front, one for each request.
    QMap<QString, QList<LabReply>> scripted;
    QHash<QString, int> droppedReplies; // action -> replies still to lose after handling
    QHash<QString, QList<int>> heldReplies; // action -> delays of replies still to hold after handling
    QHash<QString, ActionHandler> handlers;
    QList<LabRequest> requests;
    QStringList log;
    int nextKnr = 4711;
    QString stateDir;

    // A new customer's number comes after every number the server holds,
    // the scenario's included: two accounts never share one.
    void takeNumber(const QString& knr)
    {
        // With nextKnr at 4711, the number "5000" moves it to 5001, while "4000" or a number with
        // letters leaves it alone.
        bool numeric = false;
        const int number = knr.toInt(&numeric);
        if (numeric && number >= nextKnr)
            nextKnr = number + 1;
    }
    void save() const;
    void load();
    void appendRequestLog(const LabRequest& request) const;
};

// Rewrites the whole of state.json each time. Without a state folder it does nothing, and a failed
// write is only logged, so the request in progress is still answered.
void OrderApiLab::State::save() const
{
    if (stateDir.isEmpty())
        return;
    QJsonArray customerList;
    for (const Customer& c : customers)
        customerList.append(customerToJson(c));
    QJsonObject tokenMap;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it)
        tokenMap.insert(it.key(), it.value());
    QJsonObject orderMap;
    for (auto it = orders.constBegin(); it != orders.constEnd(); ++it) {
        QJsonArray list;
        for (const QVariantMap& order : it.value())
            list.append(QJsonObject::fromVariantMap(order));
        orderMap.insert(it.key(), list);
    }
    QJsonArray cancelled;
    for (const QVariantMap& c : cancellations)
        cancelled.append(QJsonObject::fromVariantMap(c));
    const QJsonObject root{{QStringLiteral("customers"), customerList},
                           {QStringLiteral("tokens"), tokenMap},
                           {QStringLiteral("expired"), QJsonArray::fromStringList(QStringList(expired.values()))},
                           {QStringLiteral("orders"), orderMap},
                           {QStringLiteral("cancellations"), cancelled},
                           {QStringLiteral("nextKnr"), nextKnr}};
    QString error;
    if (!kvfile::writeWholeFile(QDir(stateDir).filePath(QStringLiteral("state.json")),
                                QJsonDocument(root).toJson(QJsonDocument::Indented), &error))
        qWarning().noquote() << "OrderApiLab:" << error;
}

// A missing, unreadable or empty file leaves the current state alone, so the scenario's data stays
// on a first run. Otherwise the saved parts replace the current ones completely; nothing is
// merged.
void OrderApiLab::State::load()
{
    QFile file(QDir(stateDir).filePath(QStringLiteral("state.json")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    if (root.isEmpty())
        return;
    customers.clear();
    for (const QJsonValue& v : root.value(QLatin1String("customers")).toArray()) {
        const Customer c = customerFromJson(v.toObject());
        // The list in the file becomes a map by e-mail address again, so of two entries with one
        // address the later one stays.
        customers.insert(c.email, c);
    }
    tokens.clear();
    const QJsonObject tokenMap = root.value(QLatin1String("tokens")).toObject();
    for (auto it = tokenMap.constBegin(); it != tokenMap.constEnd(); ++it)
        tokens.insert(it.key(), it.value().toString());
    expired.clear();
    for (const QJsonValue& v : root.value(QLatin1String("expired")).toArray())
        expired.insert(v.toString());
    orders.clear();
    const QJsonObject orderMap = root.value(QLatin1String("orders")).toObject();
    for (auto it = orderMap.constBegin(); it != orderMap.constEnd(); ++it) {
        QList<QVariantMap> list;
        for (const QJsonValue& v : it.value().toArray())
            list.append(v.toObject().toVariantMap());
        orders.insert(it.key(), list);
    }
    cancellations.clear();
    for (const QJsonValue& v : root.value(QLatin1String("cancellations")).toArray())
        cancellations.append(v.toObject().toVariantMap());
    // A file without the number keeps the current one.
    nextKnr = root.value(QLatin1String("nextKnr")).toInt(nextKnr);
    // Corrects a saved number that is too low: with nextKnr 4712 and a customer 4800 it becomes
    // 4801.
    for (const Customer& c : std::as_const(customers))
        takeNumber(c.knr);
}

// Appends one line of JSON for each request, so the file grows over several runs and can be read
// line by line.
void OrderApiLab::State::appendRequestLog(const LabRequest& request) const
{
    if (stateDir.isEmpty())
        return;
    // Name and value pairs in a list, since an object would lose the order and any repeated
    // header.
    QJsonArray headers;
    for (const LabHeader& h : request.headers)
        headers.append(QJsonArray{QString::fromLatin1(h.first), QString::fromLatin1(h.second)});
    const QJsonObject entry{{QStringLiteral("time"), request.arrival.toString(Qt::ISODateWithMs)},
                            {QStringLiteral("port"), int(request.localPort)},
                            {QStringLiteral("method"), request.method},
                            {QStringLiteral("path"), request.path},
                            {QStringLiteral("headers"), headers},
                            {QStringLiteral("body"), QString::fromUtf8(request.body)}};
    QFile file(QDir(stateDir).filePath(QStringLiteral("requests.jsonl")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write(QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n');
}

// ---- the standard actions ----------------------------------------------------

namespace {

// The account as the client gets it, without e-mail address and password. Status and reason sit
// together in a nested "status" map.
QVariantMap customerRecord(const OrderApiLab::Customer& c)
{
    return QVariantMap{{QStringLiteral("knr"), c.knr},
                       {QStringLiteral("kundengruppe"), c.kundengruppe},
                       {QStringLiteral("maxrechnung"), c.maxrechnung},
                       {QStringLiteral("status"),
                        QVariantMap{{QStringLiteral("status"), c.status}, {QStringLiteral("grund"), c.grund}}},
                       {QStringLiteral("statusmails"), c.statusmails},
                       {QStringLiteral("rechnungsadresse"), c.rechnungsadresse},
                       {QStringLiteral("lieferadresse"), c.lieferadresse}};
}

// Works as the login: the request may carry user and password, and the reply brings a token for
// the next ones. Tokens issued earlier stay valid, as issueToken() only adds.
QVariantMap getAdress(OrderApiLab& api, const OrderApiLab::Call& call)
{
    QVariantMap reply = customerRecord(api.customer(call.email));
    reply.insert(QStringLiteral("token"), api.issueToken(call.email));
    return reply;
}

// Without "statusmails" the old setting stays, but both addresses are always replaced, so a
// missing one becomes empty.
void takeAddresses(OrderApiLab::Customer& c, const QVariantMap& data)
{
    c.statusmails = data.value(QStringLiteral("statusmails"), c.statusmails).toBool();
    c.rechnungsadresse = data.value(QStringLiteral("rechnungsadresse")).toMap();
    c.lieferadresse = data.value(QStringLiteral("lieferadresse")).toMap();
}

// Runs without a login, so call.email is empty here and the address comes from the request's data.
QVariantMap registerCustomer(OrderApiLab& api, const OrderApiLab::Call& call)
{
    const QVariantMap data = call.body.value(QStringLiteral("data")).toMap();
    OrderApiLab::Customer c;
    c.email = fromRequestForm(data.value(QStringLiteral("user")).toString());
    c.password = fromRequestForm(data.value(QStringLiteral("pass")).toString());
    if (c.email.isEmpty() || c.password.isEmpty())
        return errorMap(1, QStringLiteral("Anmeldedaten fehlen"));
    // Without this check addCustomer() would replace the existing account, since customers are
    // stored by address.
    if (api.hasCustomer(c.email))
        return errorMap(4, QStringLiteral("E-Mail-Adresse bereits vergeben"));
    c.gast = data.value(QStringLiteral("gast")).toBool();
    takeAddresses(c, data);
    api.addCustomer(c);
    // addCustomer() gives the number to its own copy and leaves c without one, so the customer is
    // read back to learn it.
    const OrderApiLab::Customer stored = api.customer(c.email);
    return QVariantMap{{QStringLiteral("knr"), stored.knr}, {QStringLiteral("token"), api.issueToken(c.email)}};
}

QVariantMap editUser(OrderApiLab& api, const OrderApiLab::Call& call)
{
    const QVariantMap data = call.body.value(QStringLiteral("data")).toMap();
    // Starts from the stored customer, so that fields the request does not name keep their values.
    OrderApiLab::Customer c = api.customer(call.email);
    // A request changes either the password or the addresses. When "pass" is present the addresses
    // are not read, since taking them from a request without any would empty them.
    if (data.contains(QStringLiteral("pass")))
        c.password = fromRequestForm(data.value(QStringLiteral("pass")).toString());
    else
        takeAddresses(c, data);
    api.setCustomer(c);
    // A client that came with a token keeps it; one that logged in with user and password gets a
    // new one.
    const QString token = call.body.value(QStringLiteral("token")).toString();
    return QVariantMap{{QStringLiteral("token"), token.isEmpty() ? api.issueToken(call.email) : token}};
}

// Returns the customer's orders in the order they were added. Both filters must match when both
// are given, and without a filter the whole list is returned.
QVariantMap orderList(OrderApiLab& api, const OrderApiLab::Call& call)
{
    const QVariantMap filter =
        call.body.value(QStringLiteral("data")).toMap().value(QStringLiteral("filter")).toMap();
    QVariantList list;
    for (const QVariantMap& order : api.orders(call.email)) {
        // The status is compared as a number, so 1 and "1" are equal; "zahlweise" below is
        // compared as text.
        if (filter.contains(QStringLiteral("status"))
            && order.value(QStringLiteral("status")).toInt() != filter.value(QStringLiteral("status")).toInt())
            continue;
        if (filter.contains(QStringLiteral("zahlweise"))
            && order.value(QStringLiteral("zahlweise")).toString()
                   != filter.value(QStringLiteral("zahlweise")).toString())
            continue;
        list.append(order);
    }
    return QVariantMap{{QStringLiteral("auftraege"), list}};
}

} // namespace

// ---- OrderApiLab -------------------------------------------------------------

OrderApiLab::OrderApiLab(TestLab& lab)
    : m_lab(lab)
    , d(std::make_shared<State>())
{
    // The map holds one function per action, so a later insert for the same name, as in
    // setActionHandler(), replaces the one set here.
    d->handlers.insert(QStringLiteral("kv5getadress"), getAdress);
    d->handlers.insert(QStringLiteral("kv5register"), registerCustomer);
    d->handlers.insert(QStringLiteral("kv5edituser"), editUser);
    d->handlers.insert(QStringLiteral("kv5auftragsliste"), orderList);
    // The cancellation is recorded even when no order carries this number, so a test can check
    // what was sent in either case.
    d->handlers.insert(QStringLiteral("kv5storno"), [](OrderApiLab& api, const Call& call) {
        const QString unique = call.body.value(QStringLiteral("Unique")).toString();
        const QVariantMap data = call.body.value(QStringLiteral("data")).toMap();
        const QString authorization =
            data.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("AuthorizationID")).toString();
        QVariantMap cancellation{{QStringLiteral("Unique"), unique},
                                 {QStringLiteral("AuthorizationID"), authorization},
                                 {QStringLiteral("email"), call.email}};
        // The card payment whose hold is released, as it was named.
        if (data.contains(QStringLiteral("stripe")))
            cancellation.insert(QStringLiteral("stripe"), data.value(QStringLiteral("stripe")).toMap());
        api.d->cancellations.append(cancellation);
        // Iterates by reference to change the stored orders themselves. Only orders of the
        // customer who is logged in are looked at.
        for (QVariantMap& order : api.d->orders[call.email]) {
            if (order.value(QStringLiteral("AID")).toString() == unique)
                order.insert(QStringLiteral("status"), 9);
        }
        return QVariantMap();
    });
    // One action with two steps: with "email" it makes a code, without it the code in "token" sets
    // the new password. Address and password are read as plain text here, not through
    // fromRequestForm().
    d->handlers.insert(QStringLiteral("kvWEBpwrecover"), [](OrderApiLab& api, const Call& call) {
        const QVariantMap data = call.body.value(QStringLiteral("data")).toMap();
        if (data.contains(QStringLiteral("email"))) {
            const QString email = data.value(QStringLiteral("email")).toString();
            if (!api.hasCustomer(email))
                return QVariantMap{{QStringLiteral("success"), false}, {QStringLiteral("errorcode"), 1},
                                   {QStringLiteral("errortext"), QStringLiteral("unbekannt")}};
            // Draws from 0 to 999999 and pads to six digits, so 42 becomes "000042".
            const QString code = QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000000), 6, 10,
                                                          QLatin1Char('0'));
            // There is one code for each address, so a new request makes the earlier code useless.
            api.d->recoveryCodes.insert(email, code);
            const QString line = QStringLiteral("Code für %1: %2").arg(email, code);
            api.d->log.append(line);
            qInfo().noquote() << "order API:" << line;
            return QVariantMap{{QStringLiteral("success"), true}};
        }
        const QString code = data.value(QStringLiteral("token")).toString();
        for (auto it = api.d->recoveryCodes.begin(); it != api.d->recoveryCodes.end(); ++it) {
            // An empty code never matches, so a request that holds neither an address nor a code
            // ends in the failure reply.
            if (!code.isEmpty() && it.value() == code) {
                Customer c = api.customer(it.key());
                c.password = data.value(QStringLiteral("newpass")).toString();
                api.setCustomer(c);
                // A code works once. Erasing makes the iterator invalid, so the function has to
                // return without going on with the loop.
                api.d->recoveryCodes.erase(it);
                return QVariantMap{{QStringLiteral("success"), true}};
            }
        }
        return QVariantMap{{QStringLiteral("success"), false}};
    });

    // The order road's actions: order, confirmation of the transfer.
    installOrderSubmission(*this);

    // The handler does not keep the State alive by itself; the lock taken inside holds it for the
    // length of one request. The captured this stays usable because the destructor removes the
    // handler.
    std::weak_ptr<State> weak = d;
    m_handlerId = lab.addHandler([this, weak](const LabRequest& request, LabReply& reply) {
        const std::shared_ptr<State> state = weak.lock();
        if (!state || (request.path != kNormalPath && request.path != kTestPath))
            return false;
        // Recorded before any check, so refused, unknown and scripted requests show up in
        // requests() too.
        state->requests.append(request);
        state->appendRequestLog(request);

        const QVariantMap body = request.jsonMap();
        const QString action = body.value(QStringLiteral("action")).toString();
        // Adds the action's name to the map, so the action functions need not do it. Scripted
        // replies do not pass through here and must bring it themselves.
        auto answer = [&reply, &action](QVariantMap map, int status = 200) {
            map.insert(QStringLiteral("action"), action);
            reply = LabReply::json(map, status);
        };
        // Not even scripted replies are used for a request that fails this check; they stay
        // queued.
        if (request.mimeType() != "application/json" || action.isEmpty()
            || body.value(QStringLiteral("ProductName")).toString() != QLatin1String("KalvoraV5")) {
            answer(errorMap(99, QStringLiteral("Ungültige Anfrage")), 400);
            return true;
        }

        // Comes before the login check and the action itself: a scripted reply goes out as it is,
        // changes no customer or order, and uses up none of the drops or holds.
        QList<LabReply>& queue = state->scripted[action];
        if (!queue.isEmpty()) {
            reply = queue.takeFirst();
            return true;
        }

        // Taken as a copy, so it stays valid even if the function calls setActionHandler() for its
        // own action.
        const ActionHandler handler = state->handlers.value(action);
        if (!handler) {
            answer(errorMap(3, QStringLiteral("Unbekannte Aktion")));
            return true;
        }

        Call call;
        call.request = request;
        call.body = body;
        call.action = action;
        call.testPath = request.path == kTestPath;
        if (!actionNeedsNoLogin(action)) {
            const QString token = body.value(QStringLiteral("token")).toString();
            if (!token.isEmpty()) {
                // Checked before the lookup because an expired token is no longer in tokens and
                // would otherwise get errorcode 1 like an unknown one. The separate code 2 lets
                // the client see that it has to log in again.
                if (state->expired.contains(token)) {
                    answer(errorMap(2, QStringLiteral("Token abgelaufen")));
                    return true;
                }
                // An unknown token gives an empty address and so the failure below; user and
                // password in the same request are not tried as a second way.
                call.email = state->tokens.value(token);
            } else {
                const QString email = fromRequestForm(body.value(QStringLiteral("user")).toString());
                const QString password = fromRequestForm(body.value(QStringLiteral("pass")).toString());
                if (!email.isEmpty() && state->customers.contains(email)
                    && state->customers.value(email).password == password)
                    call.email = email;
            }
            if (call.email.isEmpty()) {
                answer(errorMap(1, QStringLiteral("Anmeldung fehlgeschlagen")));
                return true;
            }
        }
        // Whatever the function puts into its map, errors included, goes out with HTTP status 200;
        // only malformed requests get 400.
        answer(handler(*this, call));
        // The byte order mark goes in front of the finished bytes, as it is not part of the JSON.
        if (action == QLatin1String("kvWEBpwrecover") && state->recoveryBom)
            reply.body.prepend("\xEF\xBB\xBF");
        // Saved before the reply may be lost below, so the action's effect remains although the
        // client never hears of it.
        state->save();
        // The request has had its full effect, but the client sees only a closed connection. This
        // lets a test check what happens when the client then sends the same request again.
        int& drops = state->droppedReplies[action];
        if (drops > 0) {
            --drops;
            reply = LabReply::dropped();
        }
        // A dropped reply uses up no hold. With one drop and one hold of 500 queued, the first
        // request is dropped and the second is answered 500 ms late.
        QList<int>& holds = state->heldReplies[action];
        if (!holds.isEmpty() && !reply.drop)
            reply = LabReply::delayed(holds.takeFirst(), reply);
        return true;
    });
}

OrderApiLab::~OrderApiLab()
{
    // The id is 0 when the lab itself is being destroyed; its reference must not be used then.
    if (m_handlerId)
        m_lab.removeHandler(m_handlerId);
}

OrderApiLab* OrderApiLab::install(TestLab& lab, const QString& stateDir, const QString& scenarioFile)
{
    // The lab owns this object: it is deleted when the lab is destroyed, so callers must not
    // delete it themselves.
    auto* api = new OrderApiLab(lab);
    // The lab's handlers are gone by the time it reports its destruction.
    QObject::connect(&lab, &QObject::destroyed, [api]() {
        // Keeps the destructor from calling removeHandler() on a lab whose own part is already
        // destroyed.
        api->m_handlerId = 0;
        delete api;
    });
    // A faulty scenario is only logged, and what was read before the fault stays in use.
    if (!scenarioFile.isEmpty()) {
        QString error;
        if (!api->loadScenarioFile(scenarioFile, &error))
            qWarning().noquote() << "order API scenario:" << error;
    }
    // Comes after the scenario on purpose: a saved state replaces the scenario's customers and
    // orders, so changes of an earlier run survive a restart, while the scenario's scripted
    // replies stay. The save afterwards creates the file on a first run.
    if (!stateDir.isEmpty()) {
        QDir().mkpath(stateDir);
        api->d->stateDir = stateDir;
        api->d->load();
        api->d->save();
    }
    return api;
}

// Gives the next free number when the customer has none. An account with the same address is
// replaced.
void OrderApiLab::addCustomer(const Customer& customer)
{
    Customer c = customer;
    if (c.knr.isEmpty())
        c.knr = QString::number(d->nextKnr++);
    // Matters for numbers given from outside; after a number drawn above, nextKnr is already
    // higher.
    d->takeNumber(c.knr);
    d->customers.insert(c.email, c);
}

bool OrderApiLab::hasCustomer(const QString& email) const
{
    return d->customers.contains(email);
}

// An unknown address gives a default Customer, so use hasCustomer() to find out whether the
// account exists.
OrderApiLab::Customer OrderApiLab::customer(const QString& email) const
{
    return d->customers.value(email);
}

// Stores the customer as given and, unlike addCustomer(), does not fill in a missing number.
void OrderApiLab::setCustomer(const Customer& customer)
{
    d->takeNumber(customer.knr);
    d->customers.insert(customer.email, customer);
}

QString OrderApiLab::issueToken(const QString& email)
{
    const QString token = newToken();
    d->tokens.insert(token, email);
    return token;
}

// Moves the token to the expired set instead of just deleting it, so that its next use is answered
// with errorcode 2, not 1.
void OrderApiLab::expireToken(const QString& token)
{
    d->tokens.remove(token);
    d->expired.insert(token);
}

void OrderApiLab::expireAllTokens()
{
    for (const QString& token : d->tokens.keys())
        d->expired.insert(token);
    d->tokens.clear();
}

// After this, old tokens count as unknown and get errorcode 1, as if the server had never issued
// them.
void OrderApiLab::forgetAllTokens()
{
    d->tokens.clear();
    d->expired.clear();
}

QStringList OrderApiLab::validTokens() const
{
    return d->tokens.keys();
}

QString OrderApiLab::customerOfToken(const QString& token) const
{
    if (d->expired.contains(token))
        return QString();
    return d->tokens.value(token);
}

// Takes the customer's number unless the order brings its own. Nothing is written to disk here;
// the order is saved with the next handled action.
void OrderApiLab::addOrder(const QString& email, const QVariantMap& order)
{
    QVariantMap o = order;
    if (!o.contains(QStringLiteral("KNR")))
        o.insert(QStringLiteral("KNR"), customer(email).knr);
    d->orders[email].append(o);
}

QList<QVariantMap> OrderApiLab::orders(const QString& email) const
{
    return d->orders.value(email);
}

QList<QVariantMap> OrderApiLab::cancellations() const
{
    return d->cancellations;
}

// Merges the changes into the first order with this number: named fields are overwritten and the
// others stay. It saves by itself because it can be called outside a request, where no handler
// would do so.
bool OrderApiLab::updateOrder(const QString& email, const QString& aid, const QVariantMap& changes)
{
    for (QVariantMap& order : d->orders[email]) {
        if (order.value(QStringLiteral("AID")).toString() != aid)
            continue;
        for (auto it = changes.constBegin(); it != changes.constEnd(); ++it)
            order.insert(it.key(), it.value());
        d->save();
        return true;
    }
    return false;
}

// Searches the orders of all customers and removes every one with this number. It saves only if
// something was removed.
bool OrderApiLab::forgetOrder(const QString& aid)
{
    qsizetype forgotten = 0;
    for (QList<QVariantMap>& list : d->orders)
        forgotten += list.removeIf([&aid](const QVariantMap& order) {
            return order.value(QStringLiteral("AID")).toString() == aid;
        });
    if (forgotten > 0)
        d->save();
    return forgotten > 0;
}

QString OrderApiLab::recoveryCode(const QString& email) const
{
    return d->recoveryCodes.value(email);
}

void OrderApiLab::setRecoveryBom(bool bom)
{
    d->recoveryBom = bom;
}

void OrderApiLab::queueReply(const QString& action, const LabReply& reply)
{
    // Replies for one action are used in the order they were queued; after the last one the normal
    // function answers again.
    d->scripted[action].append(reply);
}

void OrderApiLab::queueError(const QString& action, int code, const QString& text)
{
    QVariantMap map = errorMap(code, text);
    // Scripted replies skip the step that adds the action's name, so it is added here, as in
    // queueSuccess().
    map.insert(QStringLiteral("action"), action);
    queueReply(action, LabReply::json(map));
}

void OrderApiLab::queueSuccess(const QString& action, const QVariantMap& reply)
{
    QVariantMap map = reply;
    map.insert(QStringLiteral("action"), action);
    queueReply(action, LabReply::json(map));
}

void OrderApiLab::dropRepliesAfterHandling(const QString& action, int times)
{
    // Calls add up: 2 and then 1 lose the next three handled replies.
    d->droppedReplies[action] += times;
}

// Each call holds one reply, in the order of the calls. The action itself runs without delay; only
// its answer is late.
void OrderApiLab::holdReplyAfterHandling(const QString& action, int delayMs)
{
    d->heldReplies[action].append(delayMs);
}

void OrderApiLab::queueStall(const QString& action)
{
    queueReply(action, LabReply::stalled());
}

void OrderApiLab::queueHttpStatus(const QString& action, int status)
{
    queueReply(action, LabReply::error(status));
}

void OrderApiLab::queueBody(const QString& action, const QByteArray& body, const QByteArray& contentType)
{
    queueReply(action, LabReply::bytes(body, contentType));
}

void OrderApiLab::setActionHandler(const QString& action, ActionHandler handler)
{
    d->handlers.insert(action, std::move(handler));
}

QList<LabRequest> OrderApiLab::requests() const
{
    return d->requests;
}

// Compares by LabRequest::action(), which also looks at form fields and the query, so it can find
// requests that the handler refused as malformed.
QList<LabRequest> OrderApiLab::requests(const QString& action) const
{
    QList<LabRequest> result;
    for (const LabRequest& r : d->requests) {
        if (r.action() == action)
            result.append(r);
    }
    return result;
}

// Finds requests that carry no login at all. Whether a token or password is right is not checked,
// so a request with an expired token is not listed.
QList<LabRequest> OrderApiLab::requestsWithoutLogin() const
{
    QList<LabRequest> result;
    for (const LabRequest& r : d->requests) {
        const QVariantMap body = r.jsonMap();
        const bool hasToken = !body.value(QStringLiteral("token")).toString().isEmpty();
        const bool hasUser = !body.value(QStringLiteral("user")).toString().isEmpty()
            && !body.value(QStringLiteral("pass")).toString().isEmpty();
        if (!hasToken && !hasUser && !actionNeedsNoLogin(r.action()))
            result.append(r);
    }
    return result;
}

// Empties the list in memory only; requests.jsonl keeps its lines.
void OrderApiLab::clearRequests()
{
    d->requests.clear();
}

QStringList OrderApiLab::log() const
{
    return d->log;
}

// Reads customers before orders, as each order must name a known customer. The first fault ends
// the reading, and entries taken before it are not undone.
bool OrderApiLab::loadScenario(const QJsonObject& scenario, QString* error)
{
    for (const QJsonValue& v : scenario.value(QLatin1String("customers")).toArray()) {
        const Customer c = customerFromJson(v.toObject());
        if (c.email.isEmpty()) {
            if (error)
                *error = QStringLiteral("customer without \"email\"");
            return false;
        }
        addCustomer(c);
    }
    for (const QJsonValue& v : scenario.value(QLatin1String("orders")).toArray()) {
        QVariantMap order = v.toObject().toVariantMap();
        // Taken out of the map, so the address serves as the key and is not stored within the
        // order.
        const QString email = order.take(QStringLiteral("email")).toString();
        if (!hasCustomer(email)) {
            if (error)
                *error = QStringLiteral("order for an unknown customer \"%1\"").arg(email);
            return false;
        }
        addOrder(email, order);
    }
    const QJsonObject replies = scenario.value(QLatin1String("replies")).toObject();
    for (auto it = replies.constBegin(); it != replies.constEnd(); ++it) {
        for (const QJsonValue& v : it.value().toArray()) {
            const QJsonObject r = v.toObject();
            // One entry has one effect, the first that fits in this order: an entry with both
            // "stall" and "httpStatus" stalls. Only "dropAfterHandling" lets the action run; the
            // other kinds answer in its place.
            if (r.value(QLatin1String("dropAfterHandling")).toBool())
                dropRepliesAfterHandling(it.key());
            else if (r.value(QLatin1String("stall")).toBool())
                queueStall(it.key());
            else if (r.contains(QLatin1String("httpStatus")))
                queueHttpStatus(it.key(), r.value(QLatin1String("httpStatus")).toInt());
            else if (r.contains(QLatin1String("body")))
                queueBody(it.key(), r.value(QLatin1String("body")).toString().toUtf8());
            else if (r.contains(QLatin1String("errorcode")))
                queueError(it.key(), r.value(QLatin1String("errorcode")).toInt(),
                           r.value(QLatin1String("errortext")).toString());
            else
                queueSuccess(it.key(), r.toVariantMap());
        }
    }
    return true;
}

bool OrderApiLab::loadScenarioFile(const QString& path, QString* error)
{
    QJsonObject scenario;
    // Stops after a failed read, so error keeps the reason given there.
    return readScenarioFile(path, &scenario, error) && loadScenario(scenario, error);
}

bool OrderApiLab::readScenarioFile(const QString& path, QJsonObject* scenario, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    // Covers broken JSON as well as valid JSON with another top level, such as a list. The
    // caller's scenario is written only on success.
    if (!document.isObject()) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, parseError.errorString());
        return false;
    }
    *scenario = document.object();
    return true;
}

OrderApiLab* installOrderApi(TestLab& lab, const QString& dataDir)
{
    // The scenario's path comes from a property of the lab, so it has to be set before the modules
    // are installed.
    const QString scenario = lab.property("orderScenario").toString();
    OrderApiLab* api = OrderApiLab::install(lab, QDir(dataDir).filePath(QStringLiteral("orderapi")), scenario);
    // Actions defined in files of their own, with their part of the scenario.
    OrderApiVouchers vouchers(*api);
    QJsonObject content;
    QString error;
    // Reads the file a second time for the voucher part. A file that cannot be read gives no
    // message here, as install() has already logged it; only faults in the voucher part are
    // reported.
    if (!scenario.isEmpty() && OrderApiLab::readScenarioFile(scenario, &content, &error)
        && !vouchers.loadScenario(content, &error))
        qWarning().noquote() << "order API scenario:" << error;
    return api;
}
