// The test lab's order server: request requirements, logins and tokens, the
// standard actions, scripted replies, and the demo lab's scenario file, state
// folder and request log.

#include "KvKit.h"

#include "OrderApi.h"
#include "OrderApiLab.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryDir>

#include <memory>

namespace {

// One reply taken apart, so that a test can look at the HTTP status, the parsed JSON or the raw
// bytes after the QNetworkReply is gone.
struct Answer
{
    // Stays 0 when the connection ended without an HTTP status, as droppedReply_actionCarriedOut()
    // expects.
    int status = 0;
    // Empty when the body is not a JSON object, so a missing key here can also mean an unparsable
    // reply. Compare body in such cases.
    QVariantMap map;
    QByteArray body;
    // Holds a QNetworkReply::NetworkError as a plain int; 0 is NoError.
    int networkError = 0;
};

} // namespace

// Drives the order server over real HTTP and checks both the replies and the server's own records.
// One lab listens for the whole run, while init() and cleanup() replace the OrderApiLab on it
// around each test function and each data row. Tests build a body with envelope(), send it with
// call(), then compare the Answer with what api reports. Qt Test pairs a slot with its table
// through the _data suffix, so the two names must be changed together.
class TestOrderApiLab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requirements_data();
    void requirements();
    void login_data();
    void login();
    void expiredToken_givesCode2();
    void register_andDuplicate();
    void editUser_passwordOrAddresses();
    void orderList_filter();
    void storno_recorded_data();
    void storno_recorded();
    void recovery_twoSteps();
    void scriptedReplies_onceEachInOrder();
    void droppedReply_actionCarriedOut();
    void scenarioStateAndLog_surviveRestart();

private:
    // The defaults suit most actions: a JSON PUT to the normal path. The password recovery test
    // passes POST explicitly.
    Answer call(const QVariantMap& body, const QString& path = QStringLiteral("/kv5/kv5apiV2.php"),
                const QByteArray& contentType = "application/json", const QByteArray& method = "PUT");
    // With an empty email no credentials are added and the password is ignored; token tests rely
    // on this.
    QVariantMap envelope(const QString& action, const QString& email = QString(), const QString& password = QString());

    // Declared before api, which is built on it, so that the reverse order of destruction removes
    // api first.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    QNetworkAccessManager manager;
};

// Runs once. If the lab cannot start, the failure here keeps Qt Test from running the test
// functions, which all need its URL.
void TestOrderApiLab::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
}

// Runs before each data row too, so orders, tokens, cancellations and scripted replies of one row
// do not reach the next. Exact counts, such as one cancellation in storno_recorded(), depend on
// that.
void TestOrderApiLab::init()
{
    api = std::make_unique<OrderApiLab>(lab);
    // The one account that the tests share. Its password, number 4711, group 2 and address name
    // are repeated as literals in the tests, so change them together. The delivery address is left
    // unset, which editUser_passwordOrAddresses() checks at its end.
    OrderApiLab::Customer max;
    max.email = QStringLiteral("max@example.de");
    max.password = QStringLiteral("geheim1");
    max.knr = QStringLiteral("4711");
    max.kundengruppe = 2;
    max.rechnungsadresse = {{QStringLiteral("name"), QStringLiteral("Muster")}};
    api->addCustomer(max);
}

// Also runs after a failed test. The order server goes first because it is built on the lab, and
// then the lab's request list is emptied for the next count.
void TestOrderApiLab::cleanup()
{
    api.reset();
    lab.clearRequests();
}

// Sends one request and blocks until it has finished, turning Qt's asynchronous reply into a
// return value. There is no timeout of its own here, so a reply that is deliberately held back has
// to be sent through manager directly, as scriptedReplies_onceEachInOrder() does.
Answer TestOrderApiLab::call(const QVariantMap& body, const QString& path, const QByteArray& contentType,
                             const QByteArray& method)
{
    QNetworkRequest request(QUrl(lab.url(path)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // The body is JSON whatever contentType says. The "form body" row therefore differs from the
    // good request in its header alone.
    QNetworkReply* reply =
        manager.sendCustomRequest(request, method, QJsonDocument::fromVariant(body).toJson(QJsonDocument::Indented));
    // The finished signal is delivered through the event loop, so connecting after sending does
    // not miss it.
    QEventLoop loop;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    // Without a status the attribute is an invalid QVariant, and toInt() makes that 0.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.networkError = reply->error();
    answer.body = reply->readAll();
    // Parsing fails quietly: bytes that are not JSON give a null document, then an empty object
    // and an empty map. Nested objects become QVariantMap, which is why the tests can chain
    // toMap().
    answer.map = QJsonDocument::fromJson(answer.body).object().toVariantMap();
    reply->deleteLater();
    return answer;
}

// Builds the body with the OrderApiRequest helpers instead of by hand. Email and password both go
// through toRequestForm() first; the server has to undo that form before it can compare them with
// the plain values stored in init().
QVariantMap TestOrderApiLab::envelope(const QString& action, const QString& email, const QString& password)
{
    QVariantMap body = OrderApiRequest::envelope(action);
    if (!email.isEmpty())
        OrderApiRequest::addCredentials(body, QString(), OrderApiCrypto::toRequestForm(email),
                                        OrderApiCrypto::toRequestForm(password));
    return body;
}

void TestOrderApiLab::requirements_data()
{
    QTest::addColumn<QVariantMap>("body");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<int>("status");
    const QVariantMap good{{QStringLiteral("ProductName"), QStringLiteral("KalvoraV5")},
                           {QStringLiteral("action"), QStringLiteral("kv5getadress")}};
    // Each bad body is a copy of the good one with a single change, so a 400 can be traced to that
    // change.
    QVariantMap wrongProduct = good;
    wrongProduct.insert(QStringLiteral("ProductName"), QStringLiteral("Other"));
    QVariantMap noAction = good;
    noAction.remove(QStringLiteral("action"));
    // Missing credentials are not a malformed request: the status stays 200, and the refusal shows
    // only in the errorcode that requirements() expects in each row.
    QTest::newRow("no credentials") << good << QByteArray("application/json") << 200;
    QTest::newRow("form body") << good << QByteArray("application/x-www-form-urlencoded") << 400;
    QTest::newRow("product") << wrongProduct << QByteArray("application/json") << 400;
    QTest::newRow("no action") << noAction << QByteArray("application/json") << 400;
}

void TestOrderApiLab::requirements()
{
    QFETCH(QVariantMap, body);
    QFETCH(QByteArray, contentType);
    QFETCH(int, status);
    const Answer answer = call(body, QStringLiteral("/kv5/kv5apiV2.php"), contentType);
    QCOMPARE(answer.status, status);
    QVERIFY(answer.map.contains(QStringLiteral("errorcode")));
    // The action is echoed even in a refusal. In the "no action" row both sides read a missing
    // key, so an empty string is compared with an empty string.
    QCOMPARE(answer.map.value(QStringLiteral("action")).toString(), body.value(QStringLiteral("action")).toString());
}

void TestOrderApiLab::login_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("accepted");
    // The two accepted rows differ only in the path, the two refused ones only in which credential
    // is wrong.
    QTest::newRow("right") << "max@example.de" << "geheim1" << "/kv5/kv5apiV2.php" << true;
    QTest::newRow("test path") << "max@example.de" << "geheim1" << "/kv5/kv5apiV2.test.php" << true;
    QTest::newRow("wrong password") << "max@example.de" << "geheim2" << "/kv5/kv5apiV2.php" << false;
    QTest::newRow("unknown") << "moritz@example.de" << "geheim1" << "/kv5/kv5apiV2.php" << false;
}

void TestOrderApiLab::login()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, path);
    QFETCH(bool, accepted);
    const Answer answer = call(envelope(QStringLiteral("kv5getadress"), email, password), path);
    // A refused login is still HTTP 200; accepted and refused rows part only at the errorcode
    // below.
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.map.value(QStringLiteral("action")).toString(), QStringLiteral("kv5getadress"));
    QCOMPARE(api->requests().size(), 1);
    QCOMPARE(api->requests().first().path, path);
    if (!accepted) {
        // A wrong password and an unknown address give the same code, 1.
        QCOMPARE(answer.map.value(QStringLiteral("errorcode")).toInt(), 1);
        return;
    }
    QVERIFY(!answer.map.contains(QStringLiteral("errorcode")));
    QCOMPARE(answer.map.value(QStringLiteral("knr")).toString(), QStringLiteral("4711"));
    QCOMPARE(answer.map.value(QStringLiteral("kundengruppe")).toInt(), 2);
    QCOMPARE(answer.map.value(QStringLiteral("status")).toMap().value(QStringLiteral("status")).toInt(), 1);
    QCOMPARE(answer.map.value(QStringLiteral("rechnungsadresse")).toMap().value(QStringLiteral("name")).toString(),
             QStringLiteral("Muster"));
    // The issued token logs in on its own.
    const QString token = answer.map.value(QStringLiteral("token")).toString();
    QVERIFY(api->validTokens().contains(token));
    // Built without an email, so the token is the only credential in this body.
    QVariantMap byToken = envelope(QStringLiteral("kv5getadress"));
    byToken.insert(QStringLiteral("token"), token);
    QVERIFY(!call(byToken).map.contains(QStringLiteral("errorcode")));
    // A token that was never issued counts as a failed login, code 1, unlike an expired one, which
    // gives code 2 in expiredToken_givesCode2().
    byToken.insert(QStringLiteral("token"), QStringLiteral("made-up"));
    QCOMPARE(call(byToken).map.value(QStringLiteral("errorcode")).toInt(), 1);
}

void TestOrderApiLab::expiredToken_givesCode2()
{
    const QString token = api->issueToken(QStringLiteral("max@example.de"));
    // The token is expired directly on the server, so the test need not wait for a lifetime to run
    // out.
    api->expireToken(token);
    QVariantMap body = envelope(QStringLiteral("kv5auftragsliste"));
    body.insert(QStringLiteral("token"), token);
    const Answer answer = call(body);
    QCOMPARE(answer.map.value(QStringLiteral("errorcode")).toInt(), 2);
    QCOMPARE(answer.map.value(QStringLiteral("action")).toString(), QStringLiteral("kv5auftragsliste"));
}

void TestOrderApiLab::register_andDuplicate()
{
    QVariantMap body = envelope(QStringLiteral("kv5register"));
    const QVariantMap address{{QStringLiteral("name"), QStringLiteral("Neu")}};
    // User and password travel in request form, while the address is plain. The checks on the
    // created customer below show that the server stores the decoded password.
    body.insert(QStringLiteral("data"),
                QVariantMap{{QStringLiteral("user"), OrderApiCrypto::toRequestForm(QStringLiteral("neu@example.de"))},
                            {QStringLiteral("pass"), OrderApiCrypto::toRequestForm(QStringLiteral("passwort"))},
                            {QStringLiteral("gast"), false},
                            {QStringLiteral("statusmails"), false},
                            {QStringLiteral("rechnungsadresse"), address}});
    Answer answer = call(body);
    // The raw reply serves as the failure message, so a refusal shows its error text in the test
    // output.
    QVERIFY2(!answer.map.contains(QStringLiteral("errorcode")), answer.body.constData());
    QVERIFY(!answer.map.value(QStringLiteral("knr")).toString().isEmpty());
    QVERIFY(api->validTokens().contains(answer.map.value(QStringLiteral("token")).toString()));
    const OrderApiLab::Customer created = api->customer(QStringLiteral("neu@example.de"));
    QCOMPARE(created.password, QStringLiteral("passwort"));
    QCOMPARE(created.rechnungsadresse, address);
    QCOMPARE(created.statusmails, false);

    // The identical body is sent again: the address is now taken, which gives code 4.
    answer = call(body);
    QCOMPARE(answer.map.value(QStringLiteral("errorcode")).toInt(), 4);
}

void TestOrderApiLab::editUser_passwordOrAddresses()
{
    QVariantMap body = envelope(QStringLiteral("kv5edituser"), QStringLiteral("max@example.de"), QStringLiteral("geheim1"));
    // Only the password is sent. The address must keep its old value, so keys absent from data
    // leave the stored fields alone.
    body.insert(QStringLiteral("data"),
                QVariantMap{{QStringLiteral("pass"), OrderApiCrypto::toRequestForm(QStringLiteral("neues1"))}});
    Answer answer = call(body);
    QVERIFY(!answer.map.value(QStringLiteral("token")).toString().isEmpty());
    QCOMPARE(api->customer(QStringLiteral("max@example.de")).password, QStringLiteral("neues1"));
    QCOMPARE(api->customer(QStringLiteral("max@example.de")).rechnungsadresse.value(QStringLiteral("name")).toString(),
             QStringLiteral("Muster"));

    // Logging in with the new password also proves that the change applies to logins, not just to
    // the stored record.
    body = envelope(QStringLiteral("kv5edituser"), QStringLiteral("max@example.de"), QStringLiteral("neues1"));
    body.insert(QStringLiteral("data"),
                QVariantMap{{QStringLiteral("statusmails"), false},
                            {QStringLiteral("rechnungsadresse"), QVariantMap{{QStringLiteral("name"), QStringLiteral("Anders")}}}});
    answer = call(body);
    QVERIFY(!answer.map.contains(QStringLiteral("errorcode")));
    QCOMPARE(api->customer(QStringLiteral("max@example.de")).rechnungsadresse.value(QStringLiteral("name")).toString(),
             QStringLiteral("Anders"));
    // No delivery address was sent with the change, so none may appear, for example as a copy of
    // the billing address.
    QVERIFY(api->customer(QStringLiteral("max@example.de")).lieferadresse.isEmpty());
}

void TestOrderApiLab::orderList_filter()
{
    const QString email = QStringLiteral("max@example.de");
    // The three orders are chosen so that each filter key matters. Status 13 alone would match
    // orders 1 and 2, and "sofort" alone 1 and 3; only order 1 meets both.
    api->addOrder(email, {{QStringLiteral("AID"), QStringLiteral("1")}, {QStringLiteral("status"), 13}, {QStringLiteral("zahlweise"), QStringLiteral("sofort")}});
    api->addOrder(email, {{QStringLiteral("AID"), QStringLiteral("2")}, {QStringLiteral("status"), 13}, {QStringLiteral("zahlweise"), QStringLiteral("sepa")}});
    api->addOrder(email, {{QStringLiteral("AID"), QStringLiteral("3")}, {QStringLiteral("status"), 7}, {QStringLiteral("zahlweise"), QStringLiteral("sofort")}});
    QVariantMap body = envelope(QStringLiteral("kv5auftragsliste"), email, QStringLiteral("geheim1"));
    // An empty filter excludes nothing, so all three orders come back.
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("filter"), QVariantMap()}});
    QCOMPARE(call(body).map.value(QStringLiteral("auftraege")).toList().size(), 3);
    body.insert(QStringLiteral("data"),
                QVariantMap{{QStringLiteral("filter"), QVariantMap{{QStringLiteral("status"), 13},
                                                                   {QStringLiteral("zahlweise"), QStringLiteral("sofort")}}}});
    const QVariantList list = call(body).map.value(QStringLiteral("auftraege")).toList();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().toMap().value(QStringLiteral("AID")).toString(), QStringLiteral("1"));
    // addOrder() was given no KNR; the server fills it in from the customer, here 4711.
    QCOMPARE(list.first().toMap().value(QStringLiteral("KNR")).toString(), QStringLiteral("4711"));
}

void TestOrderApiLab::storno_recorded_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QVariantMap>("card");
    const QVariantMap card{{QStringLiteral("session"), QStringLiteral("cs_1")},
                           {QStringLiteral("paymentintent"), QStringLiteral("pi_1")}};
    // Each row carries one kind of payment data. The nested AuthorizationID is expected at the top
    // level of the record, while the card data is expected unchanged as a map under "stripe".
    QTest::newRow("paypal") << QVariantMap{{QStringLiteral("paypal"),
                                            QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("A1")}}}}
                            << QStringLiteral("A1") << QVariantMap();
    QTest::newRow("card") << QVariantMap{{QStringLiteral("stripe"), card}} << QString() << card;
}

void TestOrderApiLab::storno_recorded()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, authorization);
    QFETCH(QVariantMap, card);
    QVariantMap body = envelope(QStringLiteral("kv5storno"), QStringLiteral("max@example.de"), QStringLiteral("geheim1"));
    body.insert(QStringLiteral("Unique"), QStringLiteral("1734000000123"));
    body.insert(QStringLiteral("data"), data);
    const Answer answer = call(body);
    QVERIFY(!answer.map.contains(QStringLiteral("errorcode")));
    QCOMPARE(api->cancellations().size(), 1);
    const QVariantMap recorded = api->cancellations().first();
    QCOMPARE(recorded.value(QStringLiteral("Unique")).toString(), QStringLiteral("1734000000123"));
    // In the card row the expected value is an empty string, which a missing key also yields.
    QCOMPARE(recorded.value(QStringLiteral("AuthorizationID")).toString(), authorization);
    QCOMPARE(recorded.value(QStringLiteral("stripe")).toMap(), card);
    // Needed beside the comparison above, because toMap() gives an empty map for a missing key
    // too. This line makes sure that "stripe" is absent in the paypal row.
    QCOMPARE(recorded.contains(QStringLiteral("stripe")), !card.isEmpty());
}

void TestOrderApiLab::recovery_twoSteps()
{
    QVariantMap body = envelope(QStringLiteral("kvWEBpwrecover"));
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("email"), QStringLiteral("nobody@example.de")}});
    Answer answer = call(body, QStringLiteral("/kv5/kv5apiV2.php"), "application/json", "POST");
    // A missing key would read as false as well, so the errorcode below is what proves a real
    // refusal.
    QCOMPARE(answer.map.value(QStringLiteral("success")).toBool(), false);
    QCOMPARE(answer.map.value(QStringLiteral("errorcode")).toInt(), 1);

    // From here on replies start with the three bytes EF BB BF. The later checks cut them off with
    // mid(3) before parsing.
    api->setRecoveryBom(true);
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("email"), QStringLiteral("max@example.de")}});
    answer = call(body, QStringLiteral("/kv5/kv5apiV2.php"), "application/json", "POST");
    QVERIFY(answer.body.startsWith("\xEF\xBB\xBF"));
    // The code is read from the server object, taking the place of the message a customer would
    // get.
    const QString code = api->recoveryCode(QStringLiteral("max@example.de"));
    QCOMPARE(code.size(), 6);
    QVERIFY(api->log().last().contains(code));

    // The wrong code is normally 000000, but 111111 if the real code happens to be 000000, so this
    // attempt can never succeed by chance.
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), QStringLiteral("000000") == code ? QStringLiteral("111111") : QStringLiteral("000000")},
                                                    {QStringLiteral("newpass"), QStringLiteral("anders1")}});
    answer = call(body, QStringLiteral("/kv5/kv5apiV2.php"), "application/json", "POST");
    QCOMPARE(QJsonDocument::fromJson(answer.body.mid(3)).object().value(QLatin1String("success")).toBool(), false);
    // The right code still works after the wrong attempt, so one failure does not use it up.
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("token"), code}, {QStringLiteral("newpass"), QStringLiteral("anders1")}});
    answer = call(body, QStringLiteral("/kv5/kv5apiV2.php"), "application/json", "POST");
    QCOMPARE(QJsonDocument::fromJson(answer.body.mid(3)).object().value(QLatin1String("success")).toBool(), true);
    QCOMPARE(api->customer(QStringLiteral("max@example.de")).password, QStringLiteral("anders1"));
}

void TestOrderApiLab::scriptedReplies_onceEachInOrder()
{
    const QString action = QStringLiteral("kv5getadress");
    // Three replies are queued for the action, and the next three calls must receive them in this
    // order: error 5, status 503, then the broken body.
    api->queueError(action, 5, QStringLiteral("doppelt"));
    api->queueHttpStatus(action, 503);
    api->queueBody(action, "<html>kaputt</html>");
    const QVariantMap body = envelope(action, QStringLiteral("max@example.de"), QStringLiteral("geheim1"));
    Answer answer = call(body);
    QCOMPARE(answer.map.value(QStringLiteral("errorcode")).toInt(), 5);
    QCOMPARE(answer.map.value(QStringLiteral("errortext")).toString(), QStringLiteral("doppelt"));
    QCOMPARE(answer.map.value(QStringLiteral("action")).toString(), action);
    QCOMPARE(call(body).status, 503);
    QCOMPARE(call(body).body, QByteArray("<html>kaputt</html>"));
    // The queue is used up: the handler answers again.
    QCOMPARE(call(body).map.value(QStringLiteral("knr")).toString(), QStringLiteral("4711"));
    // Requests answered from the queue are recorded like others: three scripted ones and one
    // handled make 4.
    QCOMPARE(api->requests(action).size(), 4);

    // A stall never answers; the other actions are not held up.
    api->queueStall(action);
    // Sent by hand because call() would wait for a finish that never comes.
    QNetworkRequest request(QUrl(lab.url(QStringLiteral("/kv5/kv5apiV2.php"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    QNetworkReply* stalled = manager.put(request, QJsonDocument::fromVariant(body).toJson());
    // Waiting for the fifth recorded request proves that it has reached the server. Otherwise "not
    // finished" could just mean "not sent yet".
    QTRY_COMPARE(api->requests(action).size(), 5);
    QVERIFY(!stalled->isFinished());
    QVERIFY(!call(envelope(QStringLiteral("kv5auftragsliste"), QStringLiteral("max@example.de"), QStringLiteral("geheim1")))
                 .map.contains(QStringLiteral("errorcode")));
    QVERIFY(!stalled->isFinished());
    // Ends the open request here, so that it does not remain pending into the next test.
    stalled->abort();
    stalled->deleteLater();
}

void TestOrderApiLab::droppedReply_actionCarriedOut()
{
    // The cancellation is carried out, but its answer is lost on the way: the
    // connection closes without a reply (also for the client's own resends).
    api->dropRepliesAfterHandling(QStringLiteral("kv5storno"), 5);
    QVariantMap body = envelope(QStringLiteral("kv5storno"), QStringLiteral("max@example.de"), QStringLiteral("geheim1"));
    body.insert(QStringLiteral("Unique"), QStringLiteral("1734000000123"));
    const Answer lost = call(body);
    QVERIFY(lost.networkError != QNetworkReply::NoError);
    QCOMPARE(lost.status, 0);
    QVERIFY(lost.body.isEmpty());
    // One call() can reach the server several times, since Qt may resend when a connection closes.
    // The count must stay below 5, so that at least one dropped reply is left for the loop below.
    const qsizetype sent = api->requests(QStringLiteral("kv5storno")).size();
    QVERIFY(sent >= 1 && sent < 5);
    // Each arrival is carried out and recorded, even though the resends carry the same Unique
    // value.
    QCOMPARE(api->cancellations().size(), sent);
    QCOMPARE(api->cancellations().first().value(QStringLiteral("Unique")).toString(), QStringLiteral("1734000000123"));

    // Once the lost replies are used up, the action is answered again.
    Answer answered;
    // The counter is read from the server again after each call, because a single call may use up
    // several drops. With sent = 1 and no resends, calls two to five are lost and the sixth is
    // answered. The bound i <= 5 permits that sixth request and stops the loop if it brings no
    // answer.
    for (qsizetype i = sent; i <= 5 && answered.map.isEmpty(); i = api->requests(QStringLiteral("kv5storno")).size())
        answered = call(body);
    QCOMPARE(answered.networkError, int(QNetworkReply::NoError));
    QCOMPARE(answered.map.value(QStringLiteral("action")).toString(), QStringLiteral("kv5storno"));
    QCOMPARE(api->cancellations().size(), api->requests(QStringLiteral("kv5storno")).size());
    // Five lost replies plus the answered one.
    QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), 6);
}

void TestOrderApiLab::scenarioStateAndLog_surviveRestart()
{
    // This test brings up its own servers, so the one from init() is not needed.
    api.reset();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString scenario = dir.filePath(QStringLiteral("scenario.json"));
    {
        // The inner scope closes the file, which flushes it to disk before a server reads it.
        QFile file(scenario);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"customers":[{"email":"demo@x.de","password":"demo1234","knr":"9","status":1}],
                       "orders":[{"email":"demo@x.de","AID":"17","status":5,"preis":1.5,"bilder":2}],
                       "replies":{"kv5storno":[{"errorcode":6,"errortext":"nein"}]}})");
    }
    {
        // The scope ends this lab before its log is read and before the second lab starts on the
        // same folder, as in a real restart.
        TestLab demo;
        QVERIFY(kvtest::startTrustedLab(demo));
        // installOrderApi() is passed only the lab and the folder, so the scenario path is put on
        // the lab as a property beforehand.
        demo.setProperty("orderScenario", scenario);
        installOrderApi(demo, dir.path());
        QNetworkRequest request(QUrl(demo.url(QStringLiteral("/kv5/kv5apiV2.php"))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        QVariantMap body = envelope(QStringLiteral("kv5storno"), QStringLiteral("demo@x.de"), QStringLiteral("demo1234"));
        QNetworkReply* reply = manager.put(request, QJsonDocument::fromVariant(body).toJson());
        QTRY_VERIFY(reply->isFinished());
        // The login is valid, so code 6 can only come from the reply scripted in the scenario.
        QCOMPARE(QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("errorcode")).toInt(), 6);
        reply->deleteLater();

        // Changes something that the scenario file also sets, so that after the restart the two
        // values can be told apart.
        QVariantMap change = envelope(QStringLiteral("kv5edituser"), QStringLiteral("demo@x.de"), QStringLiteral("demo1234"));
        change.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("pass"), OrderApiCrypto::toRequestForm(QStringLiteral("danach1"))}});
        reply = manager.put(request, QJsonDocument::fromVariant(change).toJson());
        QTRY_VERIFY(reply->isFinished());
        QVERIFY(!QJsonDocument::fromJson(reply->readAll()).object().contains(QLatin1String("errorcode")));
        reply->deleteLater();
    }
    const QString orderDir = QDir(dir.path()).filePath(QStringLiteral("orderapi"));
    // The request log: one JSON object per request.
    QFile log(QDir(orderDir).filePath(QStringLiteral("requests.jsonl")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    // trimmed() drops the final newline, which would otherwise give an empty last entry. The two
    // lines are the cancellation and the password change.
    const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines.first()).object();
    // The key is also the failure message, so the output names the field that is absent.
    for (const char* key : {"time", "port", "method", "path", "headers", "body"})
        QVERIFY2(first.contains(QLatin1String(key)), key);
    QCOMPARE(first.value(QLatin1String("method")).toString(), QStringLiteral("PUT"));
    QCOMPARE(first.value(QLatin1String("path")).toString(), QStringLiteral("/kv5/kv5apiV2.php"));

    // A restart keeps the changed password and the orders.
    TestLab again;
    QVERIFY(kvtest::startTrustedLab(again));
    // Uses the same folder and the same scenario again. The file still says demo1234, so finding
    // danach1 shows that the saved state wins; one order instead of two shows that the scenario's
    // order is not added a second time.
    OrderApiLab* restarted = OrderApiLab::install(again, orderDir, scenario);
    QCOMPARE(restarted->customer(QStringLiteral("demo@x.de")).password, QStringLiteral("danach1"));
    QCOMPARE(restarted->orders(QStringLiteral("demo@x.de")).size(), 1);
    QCOMPARE(restarted->orders(QStringLiteral("demo@x.de")).first().value(QStringLiteral("KNR")).toString(), QStringLiteral("9"));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output has to be included here, after the
// class definition.
KV_TEST_MAIN(TestOrderApiLab)
#include "tst_orderapilab.moc"
