// The order-API envelope as it reaches the server, the classification of
// replies with each handler's texts, and the re-login guard.

#include "KvKit.h"

#include "HttpRequestWorker.h"
#include "OrderApi.h"
#include "OrderApiLab.h"
#include "ProcessObjects.h"
#include "SettingsAccess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

// Runs the order-API helpers partly on their own, with bodies and codes given as rows, and partly
// over HTTPS against a lab server on 127.0.0.1. In the tests that send, a body goes from
// OrderApiRequest::send to the lab, the finished worker comes back through the receiver's slot,
// and the test then reads the worker or classifies it. Host, settings and timing belong to the
// process, not to one test, so the host is set once the lab has a port, and the others are put
// back after every row.
class Receiver : public QObject
{
    Q_OBJECT
public:
    // In order of arrival, so first() and last() name a particular request. The tests read the
    // workers after done() has returned, so a worker must outlive the call of the slot; nothing
    // here deletes one.
    QList<HttpRequestWorker*> finished;
public slots:
    // Only collects. The checks stay in the test function, because a failed QVERIFY merely returns
    // from the function it stands in, which here would be the slot.
    void done(HttpRequestWorker* worker) { finished.append(worker); }
};

// QtTest calls the private slots in the order they are declared and runs a test once per row of
// the function with the same name and the suffix _data. A new test that changes process-wide state
// must either restore it itself or have it restored in cleanup().
class TestOrderApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void endpoint_testSwitch_data();
    void endpoint_testSwitch();
    void envelope_sortedIndentedWithVersion();
    void credentials_rule_data();
    void credentials_rule();
    void timing_sharedAndShortened();
    void classify_bodies_data();
    void classify_bodies();
    void classify_stallAndHttpStatus();
    void errorMessages_perHandler_data();
    void errorMessages_perHandler();
    void transportMessages_perHandler_data();
    void transportMessages_perHandler();
    void relogin_atMostOncePerAction();
    void orderList_stateOfOneOrder_data();
    void orderList_stateOfOneOrder();

private:
    // One server for all the tests. It must stay alive to the end, because the endpoint's host
    // carries its port.
    TestLab lab;
};

// If the lab does not start, the failure here makes QtTest skip the tests instead of letting each
// run into its time-out. The port is known only after the start, so the host is set second.
void TestOrderApi::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
}

// QtTest runs this after every data row, also after a failed one. The endpoint's host is not reset
// here, so a test that changes it has to set it back.
void TestOrderApi::cleanup()
{
    // Without this the test server chosen by the last row of endpoint_testSwitch would stay in
    // force, and the envelope test, which scripts a reply for the normal path only, would send to
    // the other one.
    kvsettings::Settings().clear();
    OrderApiTiming::reset();
    lab.clearScripts();
    // The envelope test expects a count of exactly 1, so requests of earlier tests must not be
    // left in the lab.
    lab.clearRequests();
}

// An invalid QVariant stands for a setting that is not there, which must give the normal path just
// as false does. The last row stores the value as text, which has to switch like the bool.
void TestOrderApi::endpoint_testSwitch_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("path");
    QTest::newRow("absent") << QVariant() << QStringLiteral("/kv5/kv5apiV2.php");
    QTest::newRow("false") << QVariant(false) << QStringLiteral("/kv5/kv5apiV2.php");
    QTest::newRow("true") << QVariant(true) << QStringLiteral("/kv5/kv5apiV2.test.php");
    QTest::newRow("text true") << QVariant(QStringLiteral("true")) << QStringLiteral("/kv5/kv5apiV2.test.php");
}

void TestOrderApi::endpoint_testSwitch()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, path);
    // An invalid value is not written at all, so the row "absent" tests the default and not a
    // stored empty value.
    if (setting.isValid())
        kvsettings::Settings().setValue(QStringLiteral("Debug/Testserver"), setting);
    QCOMPARE(OrderApiEndpoint::configuredUrl(), QStringLiteral("https://127.0.0.1:%1").arg(lab.port()) + path);
    // With no host set the address must point to port 1 of this machine, not to a public server.
    // url(false) takes the switch as its argument, so this holds whatever the row has stored.
    OrderApiEndpoint::setHost(QString());
    QCOMPARE(OrderApiEndpoint::url(false), QStringLiteral("https://127.0.0.1:1/kv5/kv5apiV2.php"));
    // Needed by the next row and by the later tests, which send to the lab through this host.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
}

// Checks the raw bytes the lab received as well as the parsed map, since indentation and key order
// are lost once the JSON is parsed.
void TestOrderApi::envelope_sortedIndentedWithVersion()
{
    // Scripted before the request is sent, so that the lab has its answer ready.
    lab.setReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::json(QVariantMap{{QStringLiteral("action"), QStringLiteral("kv5storno")}}));
    Receiver receiver;
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5storno"));
    OrderApiRequest::addCredentials(body, QStringLiteral("tok"), QString(), QString());
    // Inserted last but expected in the middle: QVariantMap sorts by key, and upper-case letters
    // come before lower-case ones, so "Unique" falls between "ProductVersion" and "action".
    body.insert(QStringLiteral("Unique"), QStringLiteral("1734000000123"));
    OrderApiRequest::send(&receiver, OrderApiEndpoint::configuredUrl(), body, 5000, &Receiver::done);
    // The reply arrives through the event loop, which this macro keeps running while it waits.
    // Reading first() without it would hit an empty list.
    QTRY_COMPARE(receiver.finished.size(), 1);
    QCOMPARE(int(receiver.finished.first()->errorType), 0);

    QCOMPARE(lab.requestCount(), 1);
    const LabRequest request = lab.lastRequest();
    QCOMPARE(request.method, QStringLiteral("PUT"));
    QCOMPARE(request.mimeType(), QByteArray("application/json"));
    QCOMPARE(request.header("User-Agent"), QByteArray("KalvoraV5"));
    const QByteArray text = request.body;
    // Indented with four blanks, keys in sorted order.
    QVERIFY(text.contains("\n    \"ProductName\": \"KalvoraV5\""));
    const QList<QByteArray> keys{"\"ProductName\"", "\"ProductVersion\"", "\"Unique\"", "\"action\"", "\"token\""};
    // Starting at -1 with a strict comparison also catches a missing key: indexOf() then gives -1,
    // which is never greater than the last position, even for the first key.
    int last = -1;
    for (const QByteArray& key : keys) {
        const int at = text.indexOf(key);
        QVERIFY2(at > last, key.constData());
        last = at;
    }
    // The version is added on sending, not by envelope(): credentials_rule removes only
    // "ProductName" and "action" from the same kind of body and finds nothing else left over.
    QCOMPARE(request.jsonMap().value(QStringLiteral("ProductVersion")).toString(), HttpRequestWorker::productVersion());
}

// A token replaces user and password, even when both are at hand. Without a token both keys are
// sent, also when they are empty. The expected keys are in sorted order, as QVariantMap::keys()
// returns them, so "pass" precedes "user".
void TestOrderApi::credentials_rule_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("pass");
    QTest::addColumn<QStringList>("present");
    QTest::newRow("token only") << "t1" << "u" << "p" << QStringList{"token"};
    QTest::newRow("no token") << "" << "u" << "p" << QStringList{"pass", "user"};
    QTest::newRow("nothing stored") << "" << "" << "" << QStringList{"pass", "user"};
}

void TestOrderApi::credentials_rule()
{
    QFETCH(QString, token);
    QFETCH(QString, user);
    QFETCH(QString, pass);
    QFETCH(QStringList, present);
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    QStringList keys = body.keys();
    // Takes out what the envelope brings along, so that exactly the keys added by addCredentials()
    // are compared. A further key in the envelope would have to be removed here too.
    keys.removeAll(QStringLiteral("ProductName"));
    keys.removeAll(QStringLiteral("action"));
    QCOMPARE(keys, present);
    if (!token.isEmpty())
        QCOMPARE(body.value(QStringLiteral("token")).toString(), token);
    else
        QCOMPARE(body.value(QStringLiteral("user")).toString(), user);
}

// Relies on no other timing being set when it starts, which the reset in cleanup() provides.
void TestOrderApi::timing_sharedAndShortened()
{
    OrderApiTiming defaults = OrderApiTiming::current();
    QCOMPARE(defaults.requestMs, 60000);
    QCOMPARE(defaults.shortRequestMs, 50000);
    QCOMPARE(defaults.recoveryMs, 30000);
    // Three different values, so that a mix-up of the fields shows. With 300, 200 and 100 the
    // entry at index 1 must be 200, the short request time.
    OrderApiTiming fast;
    fast.requestMs = 300;
    fast.shortRequestMs = 200;
    fast.recoveryMs = 100;
    OrderApiTiming::setCurrent(fast);
    // Kept among the process's objects, which every plugin of the process sees.
    const auto kept = ProcessObjects::read([](const ProcessObjects& objects) { return objects.orderApiTiming; });
    // Checked before the value is dereferenced below; it is empty if setCurrent() kept nothing.
    QVERIFY(kept);
    QCOMPARE((*kept)[1], 200);
    QCOMPARE(OrderApiTiming::current().requestMs, 300);
    QCOMPARE(OrderApiTiming::current().recoveryMs, 100);
    OrderApiTiming::reset();
    QCOMPARE(OrderApiTiming::current().requestMs, 60000);
}

// The presence of "errorcode" makes a reply an error, not its value. Unreadable is kept for bodies
// that do not parse as JSON.
void TestOrderApi::classify_bodies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("action");
    QTest::newRow("success") << QByteArray(R"({"action":"kv5getadress","knr":"1"})") << int(OrderApiReply::Success) << 0 << "kv5getadress";
    QTest::newRow("errorcode 0") << QByteArray(R"({"errorcode":0})") << int(OrderApiReply::Error) << 0 << "";
    // A null code still counts as an error and is read as 0, the same as an explicit 0.
    QTest::newRow("errorcode null") << QByteArray(R"({"errorcode":null,"errortext":"x"})") << int(OrderApiReply::Error) << 0 << "";
    QTest::newRow("errorcode 2") << QByteArray(R"({"errorcode":2,"action":"kv5storno"})") << int(OrderApiReply::Error) << 2 << "kv5storno";
    QTest::newRow("not json") << QByteArray("<html>oops</html>") << int(OrderApiReply::Unreadable) << 0 << "";
    // Valid JSON without an object has no "errorcode", so it counts as a success with an empty
    // action. Callers cannot take Success as proof that the expected fields are there.
    QTest::newRow("array") << QByteArray("[1,2]") << int(OrderApiReply::Success) << 0 << "";
}

void TestOrderApi::classify_bodies()
{
    QFETCH(QByteArray, body);
    QFETCH(int, kind);
    QFETCH(int, code);
    QFETCH(QString, action);
    const OrderApiReply reply = OrderApiReply::fromBody(body);
    QCOMPARE(int(reply.kind), kind);
    QCOMPARE(reply.errorCode, code);
    QCOMPARE(reply.action, action);
    if (kind == OrderApiReply::Unreadable) {
        QVERIFY(!reply.parseError.isEmpty());
        QVERIFY(reply.map.isEmpty());
    }
}

void TestOrderApi::classify_stallAndHttpStatus()
{
    // Queued replies are used up in order: the first request gets no answer, the second an HTTP
    // 500. The sends below must therefore keep this order.
    lab.queueReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::stalled());
    lab.queueReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::error(500, "{\"action\":\"x\"}"));
    Receiver receiver;
    const QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    // The 300 ms run out on the stalled reply and the worker finishes with an error, well within
    // the 10 s allowed for the wait.
    OrderApiRequest::send(&receiver, OrderApiEndpoint::url(false), body, 300, &Receiver::done);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished.size(), 1, 10000);
    OrderApiReply reply = OrderApiReply::classify(receiver.finished.first());
    QCOMPARE(int(reply.kind), int(OrderApiReply::TransportFailure));
    // A time-out arrives as a cancelled operation, number 5 in QNetworkReply, which is the code
    // the time-out rows of transportMessages_perHandler use.
    QCOMPARE(reply.networkError, int(QNetworkReply::OperationCanceledError));

    OrderApiRequest::send(&receiver, OrderApiEndpoint::url(false), body, 5000, &Receiver::done);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.finished.size(), 2, 10000);
    // The body of the 500 is readable JSON with an action, yet the HTTP status decides: a
    // transport failure, with the map left empty.
    reply = OrderApiReply::classify(receiver.finished.last());
    QCOMPARE(int(reply.kind), int(OrderApiReply::TransportFailure));
    QVERIFY(reply.map.isEmpty());
}

// The same code can give different results per handler: 4 informs in the cart but is silent in the
// history. Rows with "errortext" expect the server's own text to be passed on.
void TestOrderApi::errorMessages_perHandler_data()
{
    QTest::addColumn<int>("handler");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    const QString code5 = QStringLiteral(
        "Fehler im Programm, Auftragsnummer bereits vergeben. Bitte wenden sie sich an den Kundendienst.");
    const int main = int(OrderApiHandler::MainWindow);
    const int account = int(OrderApiHandler::AccountDialog);
    const int cart = int(OrderApiHandler::Cart);
    const int history = int(OrderApiHandler::HistoryDialog);
    const int W = OrderApiMessage::Warning, I = OrderApiMessage::Information, N = OrderApiMessage::None;
    // Code 0 comes without a server text, and the warning is still raised, with an empty text.
    QTest::newRow("0 main") << main << 0 << W << "Fehler" << "";
    QTest::newRow("0 history") << history << 0 << W << "Fehler" << "";
    QTest::newRow("1 account") << account << 1 << W << "Fehler" << "E-Mail-Adresse oder Passwort nicht korrekt !";
    QTest::newRow("1 history") << history << 1 << N << "" << "";
    QTest::newRow("2 main") << main << 2 << N << "" << "";
    QTest::newRow("3 history") << history << 3 << I << "Hinweis" << "Sie haben keine Berechtigung für diese Funktion !";
    QTest::newRow("4 cart") << cart << 4 << I << "Hinweis" << "Diese E-Mail-Adresse ist leider bereits vergeben.";
    QTest::newRow("4 history") << history << 4 << N << "" << "";
    QTest::newRow("5 main") << main << 5 << W << "Fehler" << code5;
    QTest::newRow("5 account") << account << 5 << W << "Fehler" << code5;
    // The history passes on the server's text for code 5, where the main window and the account
    // dialog use the fixed sentence.
    QTest::newRow("5 history") << history << 5 << W << "Fehler" << "errortext";
    QTest::newRow("7 history") << history << 7 << W << "Fehler" << "errortext";
    QTest::newRow("8 account") << account << 8 << W << "Fehler" << "errortext";
    QTest::newRow("-1 main") << main << -1 << W << "Fehler" << "errortext";
}

void TestOrderApi::errorMessages_perHandler()
{
    QFETCH(int, handler);
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(QString, text);
    // Every code but 0 gets a server text, also where the row expects a fixed one, so the test
    // shows that the fixed text wins.
    const QString serverText = code == 0 ? QString() : QStringLiteral("errortext");
    const OrderApiMessage message = OrderApiMessages::errorCode(OrderApiHandler(handler), code, serverText);
    QCOMPARE(int(message.kind), kind);
    QCOMPARE(message.title, title);
    QCOMPARE(message.text, text);
    // Text taken over from the server has to be marked as plain text; for the program's own texts
    // the mark is not checked.
    if (text == QLatin1String("errortext"))
        QVERIFY(message.plainText);
}

// The error numbers are those of QNetworkReply: 1 connection refused, 3 host not found, 5
// operation cancelled. The main window reports in its status line, the account dialog and the cart
// with a warning, and the history not at all.
void TestOrderApi::transportMessages_perHandler_data()
{
    QTest::addColumn<int>("handler");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    const int main = int(OrderApiHandler::MainWindow);
    const int account = int(OrderApiHandler::AccountDialog);
    const int history = int(OrderApiHandler::HistoryDialog);
    QTest::newRow("main timeout") << main << 5 << int(OrderApiMessage::StatusLine) << "Der Server konnte nicht erreicht werden.";
    QTest::newRow("main refused") << main << 1 << int(OrderApiMessage::StatusLine) << "Connection refused";
    QTest::newRow("account timeout") << account << 5 << int(OrderApiMessage::Warning)
                                     << "Der Server konnte nicht erreicht werden, bitte versuchen sie es später erneut.";
    QTest::newRow("account host") << account << 3 << int(OrderApiMessage::Warning)
                                  << "Keine Kontakt zum " + OrderApiEndpoint::publicName()
            + " Server, bitte überprüfen Sie Ihre Internetverbindung.";
    QTest::newRow("account other") << account << 1 << int(OrderApiMessage::Warning) << "Error: Connection refused";
    QTest::newRow("cart other") << int(OrderApiHandler::Cart) << 1 << int(OrderApiMessage::Warning)
                                << "Der Server hat die Anfrage nicht beantwortet, bitte versuchen Sie es später "
                                   "erneut.\nConnection refused";
    QTest::newRow("history") << history << 5 << int(OrderApiMessage::None) << "";
}

void TestOrderApi::transportMessages_perHandler()
{
    QFETCH(int, handler);
    QFETCH(int, error);
    QFETCH(int, kind);
    QFETCH(QString, text);
    // The same error string is passed in every row, so rows that expect another text, such as
    // time-out and host not found, show that it is replaced and not appended.
    const OrderApiMessage message =
        OrderApiMessages::transport(OrderApiHandler(handler), error, QStringLiteral("Connection refused"));
    QCOMPARE(int(message.kind), kind);
    QCOMPARE(message.text, text);
    if (kind == OrderApiMessage::Warning)
        QCOMPARE(message.title, QStringLiteral("Achtung"));
}

// Follows one guard through three rounds; each step depends on the state the previous ones left.
// begin() answers whether to log in again and keeps the action to repeat in pending, which the
// caller clears once the login has succeeded.
void TestOrderApi::relogin_atMostOncePerAction()
{
    OrderApiRelogin guard;
    QString pending;
    // First refusal: a re-login.
    QVERIFY(guard.begin(QStringLiteral("kv5storno"), pending));
    QCOMPARE(pending, QStringLiteral("kv5storno"));
    // The login itself refused again: no further login, nothing remembered.
    QVERIFY(!guard.begin(QStringLiteral("kv5getadress"), pending));
    QVERIFY(pending.isEmpty());

    // After a successful login the repeat is refused once more: reported.
    QVERIFY(guard.begin(QStringLiteral("kv5storno"), pending));
    pending.clear(); // the login succeeded and the repeat was sent
    // The success of another action must not free kv5storno. Otherwise login and refusal could
    // follow each other without end.
    guard.succeeded(QStringLiteral("kv5getadress"));
    QVERIFY(!guard.begin(QStringLiteral("kv5storno"), pending));
    QVERIFY(pending.isEmpty());

    // A success of the action frees it for a later re-login.
    QVERIFY(guard.begin(QStringLiteral("kv5storno"), pending));
    pending.clear();
    // Without this call the next begin() would return false, as it did above after the success of
    // the other action.
    guard.succeeded(QStringLiteral("kv5storno"));
    QVERIFY(guard.begin(QStringLiteral("kv5storno"), pending));
}

// Two negative values keep apart an order that is not listed (-1) and one whose state is not a
// number (-2). Neither counts as complete.
void TestOrderApi::orderList_stateOfOneOrder_data()
{
    QTest::addColumn<QVariant>("state"); // invalid: the order is not listed
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("complete");
    QTest::newRow("not listed") << QVariant() << -1 << false;
    QTest::newRow("defekt") << QVariant(0) << 0 << false;
    QTest::newRow("erfasst") << QVariant(1) << 1 << true;
    // A number sent as text is converted, so "11" gives 11.
    QTest::newRow("erfasst as text") << QVariant(QStringLiteral("11")) << 11 << true;
    QTest::newRow("berechnet") << QVariant(2) << 2 << true;
    QTest::newRow("senden") << QVariant(3) << 3 << true;
    QTest::newRow("gesendet") << QVariant(4) << 4 << true;
    QTest::newRow("Produktion") << QVariant(5) << 5 << true;
    QTest::newRow("versand") << QVariant(6) << 6 << true;
    QTest::newRow("erledigt") << QVariant(7) << 7 << true;
    QTest::newRow("Abholung") << QVariant(8) << 8 << true;
    QTest::newRow("storniert") << QVariant(9) << 9 << false;
    QTest::newRow("bezahlt") << QVariant(10) << 10 << true;
    QTest::newRow("Bilddaten nicht komplett") << QVariant(12) << 12 << false;
    QTest::newRow("bezahlt (13)") << QVariant(13) << 13 << true;
    QTest::newRow("kein Status") << QVariant(99) << 99 << false;
    // The code is returned as it came, but is not complete: a state has to be known as complete,
    // and being greater than the known ones is not enough.
    QTest::newRow("unknown code") << QVariant(14) << 14 << false;
    // Listed, but its state cannot be read: not "not listed" (-1).
    QTest::newRow("no number") << QVariant(QStringLiteral("fertig")) << -2 << false;
}

void TestOrderApi::orderList_stateOfOneOrder()
{
    QFETCH(QVariant, state);
    QFETCH(int, status);
    QFETCH(bool, complete);
    const QString aid = QStringLiteral("1734000000123");
    // Another order with the complete state 7 stands first. Taking the first entry instead of
    // matching the AID would give 7 in every row, also in "not listed", where -1 is expected.
    QVariantList orders{QVariantMap{{QStringLiteral("AID"), QStringLiteral("1734000000999")}, {QStringLiteral("status"), 7}}};
    if (state.isValid())
        orders.append(QVariantMap{{QStringLiteral("AID"), aid}, {QStringLiteral("status"), state}});
    const QVariantMap reply{{QStringLiteral("action"), QStringLiteral("kv5auftragsliste")},
                            {QStringLiteral("auftraege"), orders}};
    QCOMPARE(OrderApiOrderList::status(reply, aid), status);
    QCOMPARE(OrderApiOrderList::isComplete(OrderApiOrderList::status(reply, aid)), complete);

    // The request asks for the whole list, as the order history does.
    const QVariantMap body = OrderApiOrderList::request();
    QCOMPARE(body.value(QStringLiteral("action")).toString(), QStringLiteral("kv5auftragsliste"));
    QCOMPARE(body.value(QStringLiteral("ProductName")).toString(), QStringLiteral("KalvoraV5"));
    // The filter is present but empty. The extra parentheses keep the commas of the braces from
    // being read as separate macro arguments.
    QCOMPARE(body.value(QStringLiteral("data")).toMap(), (QVariantMap{{QStringLiteral("filter"), QVariantMap()}}));
}

// The moc output is included below because the classes with Q_OBJECT are declared in this source
// file and not in a header.
KV_TEST_MAIN(TestOrderApi)
#include "tst_orderapi.moc"
