// The main window's side of the customer account against the test lab's
// order server: the unfinished order at start (resume through the cart
// stand-in, or cancellation with its re-login after the server told the
// order's state), the open instant-transfer
// payment, the reader of the login reply, transport failures, and the
// router's "benutzer" and "history".

#include "KvKit.h"
#include "WiringProgram.h"

#include "WiringWindow.h"

#include "HistoryDialog.h"
#include "KalvoraConfig.h"
#include "OrderApi.h"
#include "OrderApiLab.h"
#include "TransferMarker.h"
#include "UserDialog.h"
#include "WebDialog.h"
#include "customSplashScreen.h"

#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeWidget>

#include <memory>

namespace {

const QString kProgram = wiringprogram::dir();
const QString kEmail = QStringLiteral("max@example.de");
const QString kPassword = QStringLiteral("geheim1");

QObject* korbixRoot()
{
    QPluginLoader loader(kProgram + QStringLiteral("/plugins/korbix"));
    return loader.instance();
}

QList<QVariantList> cartInitialisations()
{
    QList<QVariantList> result;
    QObject* root = korbixRoot();
    for (const QVariant& call : root->property("calls").toList()) {
        if (call.toList().value(0).toString() == QLatin1String("initialize"))
            result.append(call.toList());
    }
    return result;
}

void storeCredentials(const QString& token = QString())
{
    QSettings settings;
    settings.setValue(QStringLiteral("Userdata/user"), OrderApiCrypto::toStoredForm(kEmail));
    settings.setValue(QStringLiteral("Userdata/pass"), OrderApiCrypto::toStoredForm(kPassword));
    if (!token.isEmpty())
        settings.setValue(QStringLiteral("Userdata/token"), OrderApiCrypto::toStoredForm(token));
}

class AccountWindow : public WiringWindow
{
public:
    using WiringWindow::WiringWindow;
    QString splashText() const { return splash->statusText(); }
    QString cachedToken() const { return token; }
    StrapiClient* contentClient() const { return strapiClient; }
};

} // namespace

class TestWiringOrderApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void nothingStored_asksAndSendsNothing();
    void resume_opensCartAndSendsNothing_data();
    void resume_opensCartAndSendsNothing();
    void cancel_sendsStornoAndRemovesOnConfirmation_data();
    void cancel_sendsStornoAndRemovesOnConfirmation();
    void cancel_failureKeepsOrder_data();
    void cancel_failureKeepsOrder();
    void cancel_expiredToken_reloginAndRepeat();
    void cancel_testServerSwitch_usesTestPath();
    void cancel_inactiveAccountOnRelogin();
    void cancel_serverStateDecides_data();
    void cancel_serverStateDecides();
    void cancel_stateUnknown_keepsOrder();
    void instantTransfer_data();
    void instantTransfer();
    void instantTransfer_onlyToken_removesWithoutRequest();
    void instantTransfer_expiredToken_listAgain();
    void privacyStatement_beforeResumeQuestion_data();
    void privacyStatement_beforeResumeQuestion();
    void router_accountThenHistory();
    void router_historyAfterLoginInTheCart();
    void router_historyBeforeLogin();

private:
    std::unique_ptr<AccountWindow> makeWindow();
    void waitForStartCheck(AccountWindow& window);
    // The lab holds the stored order open, waiting for its pictures.
    void openAtServer();

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestWiringOrderApi::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    QVERIFY2(QFile::exists(kProgram + QStringLiteral("/plugins/korbix.so")), "cart stand-in not built");
}

void TestWiringOrderApi::init()
{
    MainWindow::setProgramDirOverride(kProgram);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QSettings().clear();
    QSettings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    api = std::make_unique<OrderApiLab>(lab);
    OrderApiLab::Customer c;
    c.email = kEmail;
    c.password = kPassword;
    c.knr = QStringLiteral("4711");
    c.rechnungsadresse = {{QStringLiteral("name"), QStringLiteral("Muster")}};
    api->addCustomer(c);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    if (QObject* root = korbixRoot())
        QMetaObject::invokeMethod(root, "clearCalls");
}

void TestWiringOrderApi::cleanup()
{
    answerer.reset();
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QDialog*>(widget))
            widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    api.reset();
    OrderApiTiming::reset();
    MainWindow::setProgramDirOverride(QString());
}

void TestWiringOrderApi::openAtServer()
{
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000123")}, {QStringLiteral("status"), 0}});
}

std::unique_ptr<AccountWindow> TestWiringOrderApi::makeWindow()
{
    return std::make_unique<AccountWindow>();
}

// The start check runs once the release check has decided: here the content
// server is unreachable, so the release is reported soon after the window
// exists (the check has run when the signal reaches a later receiver).
void TestWiringOrderApi::waitForStartCheck(AccountWindow& window)
{
    QSignalSpy released(window.contentClient(), &StrapiClient::releaseReady);
    QVERIFY(released.wait(10000));
}

void TestWiringOrderApi::nothingStored_asksAndSendsNothing()
{
    auto window = makeWindow();
    waitForStartCheck(*window);
    QCOMPARE(answerer->count(), 0);
    QCOMPARE(api->requests().size(), 0);
    QVERIFY(cartInitialisations().isEmpty());
}

void TestWiringOrderApi::resume_opensCartAndSendsNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("fortsetzen") << "fortsetzen";
    // The keys as the customer presses them on the box.
    QTest::newRow("Enter") << kvtest::ModalAnswerer::Enter;
    QTest::newRow("Escape") << kvtest::ModalAnswerer::Escape;
    QTest::newRow("dismissed") << kvtest::ModalAnswerer::Reject;
}

void TestWiringOrderApi::resume_opensCartAndSendsNothing()
{
    QFETCH(QString, answer);
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    QSettings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    storeCredentials();
    answerer->answerNext(answer);
    auto window = makeWindow();
    QVERIFY(answerer->waitForCount(1, 10000));
    const kvtest::ModalRecord box = answerer->last();
    QCOMPARE(box.title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QCOMPARE(box.text, QStringLiteral("Der letzte Auftrag wurde nicht vollständig übertragen.<br>Möchten Sie den "
                                      "Auftrag fortsetzen oder abbrechen?"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QVERIFY(box.buttons.contains(QStringLiteral("abbrechen")));
    QVERIFY(box.buttons.contains(QStringLiteral("fortsetzen")));
    // Continuing is the button that looks like OK and the one Enter presses.
    QCOMPARE(box.defaultButton, QStringLiteral("fortsetzen"));
    QCOMPARE(box.acceptButtons, QStringList{QStringLiteral("fortsetzen")});
    QVERIFY(!box.unexpected);

    QTRY_COMPARE(cartInitialisations().size(), 1);
    QCOMPARE(cartInitialisations().first().value(3).toBool(), true);
    QTest::qWait(200);
    QCOMPARE(api->requests().size(), 0);
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000123"));
    QCOMPARE(settings.value(QStringLiteral("SofortPayment/aid")).toString(), QStringLiteral("1734000000123-4711"));
}

void TestWiringOrderApi::cancel_sendsStornoAndRemovesOnConfirmation_data()
{
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("documentOnly"); // a resumed cart consumed "PaypalPayment"
    QTest::newRow("paypal") << "A1" << true << false;
    QTest::newRow("paypal, only in the kept document") << "A2" << true << true;
    QTest::newRow("no paypal") << "" << true << false;
    QTest::newRow("nothing stored") << "" << false << false;
}

void TestWiringOrderApi::cancel_sendsStornoAndRemovesOnConfirmation()
{
    QFETCH(QString, authorization);
    QFETCH(bool, credentials);
    QFETCH(bool, documentOnly);
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    if (documentOnly) {
        QVERIFY(TransferMarker::setDocument(
            QStringLiteral("1734000000123"),
            {{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
             {QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), authorization},
                                                    {QStringLiteral("paymentID"), QStringLiteral("PAY-1")}}}}));
    } else if (!authorization.isEmpty()) {
        QSettings().setValue(QStringLiteral("PaypalPayment/AuthorizationID"), authorization);
    }
    // The server holds the order open.
    if (credentials) {
        storeCredentials();
        api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000123")}, {QStringLiteral("status"), 0}});
    } else {
        // The lab refuses a request without login.
        api->queueSuccess(QStringLiteral("kv5auftragsliste"),
                          {{QStringLiteral("auftraege"),
                            QVariantList{QVariantMap{{QStringLiteral("AID"), QStringLiteral("1734000000123")},
                                                     {QStringLiteral("status"), 0}}}}});
        api->queueSuccess(QStringLiteral("kv5storno"), {});
    }
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5storno")).size(), 1);
    // The state of the order was asked first.
    QCOMPARE(api->requests().first().action(), QStringLiteral("kv5auftragsliste"));
    const QVariantMap body = api->requests(QStringLiteral("kv5storno")).first().jsonMap();
    QCOMPARE(body.value(QStringLiteral("Unique")).toString(), QStringLiteral("1734000000123"));
    if (authorization.isEmpty())
        QVERIFY(!body.contains(QStringLiteral("data")));
    else
        QCOMPARE(body.value(QStringLiteral("data")).toMap(),
                 (QVariantMap{{QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), authorization}}}}));
    if (credentials) {
        QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("user")).toString()), kEmail);
        QCOMPARE(api->cancellations().size(), 1);
    } else {
        // The main window with nothing stored sends empty credentials.
        QCOMPARE(body.value(QStringLiteral("user")), QVariant(QString()));
        QCOMPARE(body.value(QStringLiteral("pass")), QVariant(QString()));
    }
    QTRY_VERIFY(!QSettings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QSettings().childGroups().contains(QStringLiteral("PaypalPayment")));
    QVERIFY(cartInitialisations().isEmpty());
    QCOMPARE(answerer->count(), 1);
}

// Why the cancellation at the start could not be sent.
enum class StornoFailure {
    Refused,          // the server refused the cancellation
    Stalled,          // no answer in time
    HttpError,        // an HTTP error status
    Unreadable,       // an answer that is no JSON
    LoginRefused,     // the token forgotten, the stored password refused at the new login
    PasswordRefused,  // no token stored, the stored password refused with the order list
    NothingStored     // no login stored at all
};

void TestWiringOrderApi::cancel_failureKeepsOrder_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("detail");
    // The customer's wish is kept and sent at the next opportunity: the
    // next start and the next opening of the cart send it.
    const QString notSent = QStringLiteral("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server "
                                           "gesendet werden. Sie bleibt gespeichert und wird bei der nächsten "
                                           "Gelegenheit gesendet: beim nächsten Programmstart oder wenn Sie den "
                                           "Warenkorb öffnen. Ihre Bilder bleiben im Warenkorb.");
    // Both log in with the stored login first: after a refused one, the
    // wish goes only once the customer has logged in anew.
    const QString afterLogin = QStringLiteral("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server "
                                              "gesendet werden. Sie bleibt gespeichert. Bitte melden Sie sich unter "
                                              "„Meine Daten“ an; danach wird sie gesendet, wenn Sie den Warenkorb "
                                              "öffnen oder das Programm neu starten. Ihre Bilder bleiben im "
                                              "Warenkorb.");
    const QString refusedLogin = QStringLiteral("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten "
                                                "abgelehnt (E-Mail-Adresse oder Passwort nicht korrekt).");
    QTest::newRow("refused") << int(StornoFailure::Refused) << notSent
                             << "Der Server hat die Anfrage abgelehnt. nein";
    QTest::newRow("lab not reachable") << int(StornoFailure::Stalled) << notSent
                                       << "Der Server konnte nicht erreicht werden.";
    QTest::newRow("HTTP error") << int(StornoFailure::HttpError) << notSent
                                << "Der Server hat mit einem Fehler geantwortet (HTTP 502).";
    QTest::newRow("unreadable answer") << int(StornoFailure::Unreadable) << notSent
                                       << "Die Antwort des Servers war nicht lesbar.";
    QTest::newRow("login refused after the token was forgotten")
        << int(StornoFailure::LoginRefused) << afterLogin << refusedLogin;
    QTest::newRow("stored password refused") << int(StornoFailure::PasswordRefused) << afterLogin << refusedLogin;
    QTest::newRow("no login stored") << int(StornoFailure::NothingStored) << afterLogin
                                     << "Sie sind nicht angemeldet.";
}

void TestWiringOrderApi::cancel_failureKeepsOrder()
{
    QFETCH(int, failure);
    QFETCH(QString, text);
    QFETCH(QString, detail);
    const QString title = QStringLiteral("Stornierung noch nicht gesendet");
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    QSettings().setValue(QStringLiteral("PaypalPayment/AuthorizationID"), QStringLiteral("A1"));
    openAtServer();
    const auto changePassword = [this]() {
        OrderApiLab::Customer customer = api->customer(kEmail);
        customer.password = QStringLiteral("neu-und-anders");
        api->setCustomer(customer);
    };
    switch (StornoFailure(failure)) {
    case StornoFailure::Refused:
        storeCredentials();
        api->queueError(QStringLiteral("kv5storno"), 6, QStringLiteral("nein"));
        break;
    case StornoFailure::Stalled: {
        storeCredentials();
        OrderApiTiming timing;
        timing.shortRequestMs = 300;
        OrderApiTiming::setCurrent(timing);
        api->queueStall(QStringLiteral("kv5storno"));
        break;
    }
    case StornoFailure::HttpError:
        storeCredentials();
        api->queueHttpStatus(QStringLiteral("kv5storno"), 502);
        break;
    case StornoFailure::Unreadable:
        storeCredentials();
        api->queueBody(QStringLiteral("kv5storno"), "<html>Wartung</html>");
        break;
    case StornoFailure::LoginRefused:
        storeCredentials(api->issueToken(kEmail));
        api->forgetAllTokens();
        changePassword();
        break;
    case StornoFailure::PasswordRefused:
        storeCredentials();
        changePassword();
        break;
    case StornoFailure::NothingStored:
        break;
    }
    answerer->answerNext(QStringLiteral("abbrechen"));
    answerer->answerNext(QStringLiteral("OK"));
    auto window = makeWindow();
    QVERIFY(answerer->waitForCount(2, 10000));
    QCOMPARE(answerer->last().title, title);
    // The customer's sentence first, the reason below it.
    const QStringList lines = answerer->last().text.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), text);
    QCOMPARE(lines.value(1), detail);
    QCOMPARE(lines.size(), 2);
    if (StornoFailure(failure) == StornoFailure::Stalled)
        QCOMPARE(window->splashText(), detail);
    // Told once: no other box follows.
    QTest::qWait(300);
    QCOMPARE(answerer->count(), 2);
    QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), failure <= int(StornoFailure::Unreadable) ? 1 : 0);
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000123"));
    QCOMPARE(settings.value(QStringLiteral("PaypalPayment/AuthorizationID")).toString(), QStringLiteral("A1"));
    // The cancel stays wished beside the marker: whoever settles the
    // transfer next cancels it rather than carrying it on.
    QVERIFY(TransferMarker::cancelWished());
    QCOMPARE(TransferMarker::id(), QStringLiteral("1734000000123"));
}

void TestWiringOrderApi::cancel_expiredToken_reloginAndRepeat()
{
    const QString token = api->issueToken(kEmail);
    api->expireToken(token);
    storeCredentials(token);
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    QSettings().setValue(QStringLiteral("PaypalPayment/AuthorizationID"), QStringLiteral("A1"));
    openAtServer();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5storno")).size(), 1);
    // The state request meets the expired token; after the new login it is
    // asked again, then the order is cancelled.
    const QList<LabRequest> all = api->requests();
    QCOMPARE(all.size(), 4);
    QCOMPARE(all.at(0).action(), QStringLiteral("kv5auftragsliste"));
    QCOMPARE(all.at(0).jsonMap().value(QStringLiteral("token")).toString(), token);
    QCOMPARE(all.at(1).action(), QStringLiteral("kv5getadress"));
    const QVariantMap login = all.at(1).jsonMap();
    QVERIFY(!login.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(login.value(QStringLiteral("user")).toString()), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(login.value(QStringLiteral("pass")).toString()), kPassword);
    QCOMPARE(all.at(2).action(), QStringLiteral("kv5auftragsliste"));
    QCOMPARE(all.at(3).action(), QStringLiteral("kv5storno"));
    QCOMPARE(all.at(2).jsonMap().value(QStringLiteral("token")).toString(),
             all.at(3).jsonMap().value(QStringLiteral("token")).toString());
    const QVariantMap repeat = all.at(3).jsonMap();
    QCOMPARE(repeat.value(QStringLiteral("Unique")).toString(), QStringLiteral("1734000000123"));
    QCOMPARE(repeat.value(QStringLiteral("data")).toMap().value(QStringLiteral("paypal")).toMap()
                 .value(QStringLiteral("AuthorizationID")).toString(), QStringLiteral("A1"));
    const QString fresh = repeat.value(QStringLiteral("token")).toString();
    QVERIFY(api->validTokens().contains(fresh));
    QCOMPARE(window->cachedToken(), fresh);
    QSettings settings;
    QCOMPARE(OrderApiCrypto::fromStoredForm(settings.value(QStringLiteral("Userdata/token")).toString()), fresh);
    QCOMPARE(settings.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Muster"));
    QTRY_VERIFY(!settings.contains(QStringLiteral("Auftrag/AID")));
    QCOMPARE(answerer->count(), 1);
}

void TestWiringOrderApi::cancel_testServerSwitch_usesTestPath()
{
    QSettings().setValue(QStringLiteral("Debug/Testserver"), true);
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    storeCredentials();
    openAtServer();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5storno")).size(), 1);
    QCOMPARE(api->requests().first().path, QStringLiteral("/kv5/kv5apiV2.test.php"));
    QTRY_VERIFY(!QSettings().contains(QStringLiteral("Auftrag/AID")));
}

void TestWiringOrderApi::cancel_inactiveAccountOnRelogin()
{
    OrderApiLab::Customer c = api->customer(kEmail);
    c.status = 4;
    api->setCustomer(c);
    storeCredentials(QStringLiteral("abgelaufen"));
    api->queueError(QStringLiteral("kv5auftragsliste"), 2, QString());
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    answerer->answerNext(QStringLiteral("abbrechen"));
    answerer->answerNext(QStringLiteral("OK"));
    auto window = makeWindow();
    QVERIFY(answerer->waitForCount(2, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Account gesperrt"));
    QCOMPARE(answerer->last().text,
             QStringLiteral("Ihr Benutzerkonto ist nicht aktiv, bitte wenden Sie sich an unseren Support."));
    // Nothing of the refused account is taken over.
    QVERIFY(window->cachedToken().isEmpty());
    QVERIFY(!QSettings().contains(QStringLiteral("Userdata/knr")));
}

void TestWiringOrderApi::cancel_serverStateDecides_data()
{
    // The state of the order in the customer's list (-1: not listed).
    // "cancelled": a cancellation is sent; "forgotten": the order is only
    // removed here (the server holds it cancelled already, or never got it).
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("complete") << 1 << false << false;
    QTest::newRow("shipped") << 6 << false << false;
    QTest::newRow("paid") << 13 << false << false;
    QTest::newRow("open") << 0 << true << false;
    QTest::newRow("picture data incomplete") << 12 << true << false;
    QTest::newRow("cancelled before") << 9 << false << true;
    QTest::newRow("not listed") << -1 << false << true;
}

void TestWiringOrderApi::cancel_serverStateDecides()
{
    QFETCH(int, status);
    QFETCH(bool, cancelled);
    QFETCH(bool, forgotten);
    const QString aid = QStringLiteral("1734000000123");
    if (status >= 0)
        api->addOrder(kEmail, {{QStringLiteral("AID"), aid}, {QStringLiteral("status"), status}});
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000999")}, {QStringLiteral("status"), 1}});
    QSettings().setValue(QStringLiteral("Auftrag/AID"), aid);
    QSettings().setValue(QStringLiteral("PaypalPayment/AuthorizationID"), QStringLiteral("A1"));
    storeCredentials();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = makeWindow();

    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 1);
    QCOMPARE(api->requests().first().action(), QStringLiteral("kv5auftragsliste"));
    QCOMPARE(api->requests().first().jsonMap().value(QStringLiteral("data")).toMap(),
             (QVariantMap{{QStringLiteral("filter"), QVariantMap()}}));
    if (cancelled) {
        QTRY_COMPARE(api->requests(QStringLiteral("kv5storno")).size(), 1);
        QTRY_VERIFY(!QSettings().contains(QStringLiteral("Auftrag/AID")));
        QVERIFY(cartInitialisations().isEmpty());
    } else if (forgotten) {
        // Nothing to cancel at the server.
        QTRY_VERIFY(!QSettings().contains(QStringLiteral("Auftrag/AID")));
        QVERIFY(!QSettings().childGroups().contains(QStringLiteral("PaypalPayment")));
        QTest::qWait(200);
        QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), 0);
        QVERIFY(cartInitialisations().isEmpty());
    } else {
        // A complete order is never cancelled: the cart opens to finish it
        // and keeps what it needs for that.
        QTRY_COMPARE(cartInitialisations().size(), 1);
        QCOMPARE(cartInitialisations().first().value(3).toBool(), true);
        QTest::qWait(200);
        QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), 0);
        QVERIFY(api->cancellations().isEmpty());
        QCOMPARE(QSettings().value(QStringLiteral("Auftrag/AID")).toString(), aid);
        QCOMPARE(QSettings().value(QStringLiteral("PaypalPayment/AuthorizationID")).toString(), QStringLiteral("A1"));
    }
    // Only the question; no failure is reported.
    QCOMPARE(answerer->records().first().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    for (const kvtest::ModalRecord& box : answerer->records())
        QVERIFY2(box.icon != QMessageBox::Warning, qPrintable(box.title + QLatin1Char(' ') + box.text));
}

void TestWiringOrderApi::cancel_stateUnknown_keepsOrder()
{
    OrderApiTiming timing;
    timing.requestMs = 300;
    OrderApiTiming::setCurrent(timing);
    api->queueStall(QStringLiteral("kv5auftragsliste"));
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    storeCredentials();
    answerer->answerNext(QStringLiteral("abbrechen"));
    answerer->answerNext(QStringLiteral("OK"));
    auto window = makeWindow();
    QVERIFY(answerer->waitForCount(2, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Stornierung noch nicht gesendet"));
    QVERIFY2(answerer->last().text.startsWith(
                 QStringLiteral("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet "
                                "werden. Sie bleibt gespeichert")),
             qPrintable(answerer->last().text));
    QTest::qWait(200);
    QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), 0);
    QCOMPARE(QSettings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000123"));
    QVERIFY(TransferMarker::cancelWished());
    QVERIFY(cartInitialisations().isEmpty());
}

void TestWiringOrderApi::instantTransfer_data()
{
    QTest::addColumn<QString>("knr");
    QTest::addColumn<bool>("warned");
    QTest::newRow("open payment") << "4711" << true;
    QTest::newRow("no match") << "4712" << false;
}

void TestWiringOrderApi::instantTransfer()
{
    QFETCH(QString, knr);
    QFETCH(bool, warned);
    api->addOrder(kEmail, {{QStringLiteral("AID"), QStringLiteral("1734000000123")},
                           {QStringLiteral("KNR"), knr},
                           {QStringLiteral("status"), 13},
                           {QStringLiteral("zahlweise"), QStringLiteral("sofort")}});
    storeCredentials();
    QSettings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    answerer->answerAll(QStringLiteral("abbrechen"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 1);
    QCOMPARE(api->requests().first().jsonMap().value(QStringLiteral("data")).toMap(),
             (QVariantMap{{QStringLiteral("filter"), QVariantMap{{QStringLiteral("status"), 13},
                                                                 {QStringLiteral("zahlweise"), QStringLiteral("sofort")}}}}));
    if (warned) {
        QVERIFY(answerer->waitForCount(1, 10000));
        QCOMPARE(answerer->last().title, QStringLiteral("unvollständige Zahlung vorhanden"));
        QCOMPARE(answerer->last().icon, QMessageBox::Warning);
        QVERIFY(QSettings().contains(QStringLiteral("SofortPayment/aid")));
    } else {
        QTRY_VERIFY(!QSettings().childGroups().contains(QStringLiteral("SofortPayment")));
        QCOMPARE(answerer->count(), 0);
    }
}

void TestWiringOrderApi::instantTransfer_onlyToken_removesWithoutRequest()
{
    QSettings().setValue(QStringLiteral("Userdata/token"), OrderApiCrypto::toStoredForm(api->issueToken(kEmail)));
    QSettings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    auto window = makeWindow();
    QTRY_VERIFY(!QSettings().childGroups().contains(QStringLiteral("SofortPayment")));
    QTest::qWait(100);
    QCOMPARE(api->requests().size(), 0);
}

void TestWiringOrderApi::instantTransfer_expiredToken_listAgain()
{
    const QString token = api->issueToken(kEmail);
    api->expireToken(token);
    storeCredentials(token);
    QSettings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 2);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 1);
    const QVariantMap again = api->requests(QStringLiteral("kv5auftragsliste")).last().jsonMap();
    QCOMPARE(again.value(QStringLiteral("data")).toMap().value(QStringLiteral("filter")).toMap()
                 .value(QStringLiteral("status")).toInt(), 13);
    QVERIFY(api->validTokens().contains(again.value(QStringLiteral("token")).toString()));
    QTRY_VERIFY(!QSettings().childGroups().contains(QStringLiteral("SofortPayment")));
}

void TestWiringOrderApi::privacyStatement_beforeResumeQuestion_data()
{
    // When the release check decides: before the statement appears (800 ms
    // after start), or while it is open.
    QTest::addColumn<bool>("releaseWhileOpen");
    QTest::newRow("release before the statement") << false;
    QTest::newRow("release while it is open") << true;
}

// A first start with an unfinished transfer: the privacy statement is
// accepted first, the question about the order comes after it.
void TestWiringOrderApi::privacyStatement_beforeResumeQuestion()
{
    QFETCH(bool, releaseWhileOpen);
    QSettings().remove(QStringLiteral("MainWindow/Datenschutzerklaerung"));
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    storeCredentials();
    answerer->leaveAlone("WebDialog"); // the test accepts the statement itself
    answerer->answerNext(QStringLiteral("fortsetzen"));
    const auto openStatement = [](QWidget* window) -> WebDialog* {
        for (WebDialog* dialog : window->findChildren<WebDialog*>()) {
            if (dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };

    auto window = makeWindow();
    // The release check is driven by the test alone.
    QObject::disconnect(window->contentClient(), &StrapiClient::releaseReady, window.get(), nullptr);
    if (!releaseWhileOpen)
        window->applyRelease(kvstrapi::ReleaseInfo());
    QTRY_VERIFY_WITH_TIMEOUT(openStatement(window.get()), 5000);
    if (releaseWhileOpen)
        window->applyRelease(kvstrapi::ReleaseInfo());
    QTest::qWait(300);
    QCOMPARE(answerer->count(), 0);
    QVERIFY(cartInitialisations().isEmpty());

    bool statementShownWithQuestion = true;
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, this,
            [&](const kvtest::ModalRecord&) { statementShownWithQuestion = openStatement(window.get()) != nullptr; });
    WebDialog* statement = openStatement(window.get());
    QPushButton* accept = nullptr;
    for (QPushButton* button : statement->findChildren<QPushButton*>()) {
        if (button->text().trimmed() == QStringLiteral("Datenschutzerklärung akzeptieren"))
            accept = button;
    }
    QVERIFY(accept);
    QTest::mouseClick(accept, Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1, 5000));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QVERIFY(!answerer->last().unexpected);
    QVERIFY(!statementShownWithQuestion);
    QTRY_COMPARE(cartInitialisations().size(), 1);
    QCOMPARE(cartInitialisations().first().value(3).toBool(), true);
    QTest::qWait(200);
    int questions = 0; // the cart stand-in's own window is answered too
    for (const kvtest::ModalRecord& record : answerer->records())
        questions += record.title == QStringLiteral("unvollständiger Auftrag vorhanden") ? 1 : 0;
    QCOMPARE(questions, 1);
}

void TestWiringOrderApi::router_accountThenHistory()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).mkpath(QStringLiteral("history"));
    auto window = makeWindow();
    waitForStartCheck(*window);
    answerer.reset(); // the account dialog is window-modal; nothing answers it here

    window->GetHTMLInternalLink(QStringLiteral("benutzer"));
    QList<UserDialog*> accounts = window->findChildren<UserDialog*>();
    QCOMPARE(accounts.size(), 1);
    QPointer<UserDialog> account = accounts.first();
    QCOMPARE(account->windowModality(), Qt::WindowModal);
    QVERIFY(account->isVisible());
    account->findChild<QLineEdit*>(QStringLiteral("edRegUsername"))->setText(kEmail);
    account->findChild<QLineEdit*>(QStringLiteral("edRegPasswort"))->setText(kPassword);
    auto* button = account->findChild<QPushButton*>(QStringLiteral("btAnmelden"));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(button->text(), QStringLiteral("abmelden"));
    const QString token = OrderApiCrypto::fromStoredForm(QSettings().value(QStringLiteral("Userdata/token")).toString());
    QVERIFY(api->validTokens().contains(token));
    account->close();
    QTRY_VERIFY(account.isNull());
    QCOMPARE(window->cachedToken(), token);

    window->GetHTMLInternalLink(QStringLiteral("history"));
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5auftragsliste")).first().jsonMap().value(QStringLiteral("token")).toString(),
             token);
    window->GetHTMLInternalLink(QStringLiteral("history"));
    QCOMPARE(window->findChildren<HistoryDialog*>().size(), 2);
    // Closing only hides a history dialog.
    window->findChildren<HistoryDialog*>().first()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(window->findChildren<HistoryDialog*>().size(), 2);
}

void TestWiringOrderApi::router_historyAfterLoginInTheCart()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).mkpath(QStringLiteral("history"));
    auto window = makeWindow();
    waitForStartCheck(*window);
    QVERIFY(window->cachedToken().isEmpty());
    // The cart's login stores the credentials without the main window knowing.
    const QString token = api->issueToken(kEmail);
    storeCredentials(token);

    window->GetHTMLInternalLink(QStringLiteral("history"));
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5auftragsliste")).first().jsonMap().value(QStringLiteral("token")).toString(),
             token);
    QCOMPARE(window->cachedToken(), token);
}

// "Aufträge" before logging in: the window's own size, the local history,
// the hint to log in and nothing sent.
void TestWiringOrderApi::router_historyBeforeLogin()
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(data.mkpath(QStringLiteral("history")));
    {
        QFile history(data.filePath(QStringLiteral("history/history.db")));
        QVERIFY(history.open(QIODevice::WriteOnly));
        history.write(R"({"Items": [{"AID": "1733900000123", "Datum": "Monday 2 December 2024 10:00:00",
                                    "GesamtMenge": 10, "Preis": 12.5, "netto": false, "Titel": "Fotoabzüge"}]})");
    }
    auto window = makeWindow();
    window->show();
    waitForStartCheck(*window);
    QVERIFY(window->cachedToken().isEmpty());
    QSignalSpy received(&lab, &TestLab::requestReceived);
    answerer->leaveAlone("HistoryDialog"); // window-modal; the test reads it

    window->GetHTMLInternalLink(QStringLiteral("history"));
    const QList<HistoryDialog*> dialogs = window->findChildren<HistoryDialog*>();
    QCOMPARE(dialogs.size(), 1);
    HistoryDialog* dialog = dialogs.first();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    auto* hint = dialog->findChild<QLabel*>(QStringLiteral("labelAnmelden"));
    QVERIFY(hint);
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("Melden Sie sich an, um alle Ihre Aufträge zu sehen."));
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("treeWidget"));
    QVERIFY(tree);
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("1733900000123"));
    const QStringList cut = kvtest::cutHeaders(tree);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    QVERIFY(!received.wait(1000));
    QCOMPARE(api->requests().size(), 0);
}

KV_TEST_MAIN(TestWiringOrderApi)
#include "tst_wiring_orderapi.moc"
