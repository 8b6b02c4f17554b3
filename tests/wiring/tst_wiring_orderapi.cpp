// The main window's side of the customer account against the test lab's
// order server: the unfinished order at start (resume through the cart
// stand-in, or cancellation with its re-login after the server told the
// order's state), the open instant-transfer
// payment, the reader of the login reply, transport failures, and the
// router's "benutzer" and "history".

#include "KvKit.h"
#include "SettingsAccess.h"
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
    kvsettings::Settings settings;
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
    void startQuestion_waitsForTheCartsSettle_data();
    void startQuestion_waitsForTheCartsSettle();
    void resume_opensCartAndSendsNothing_data();
    void resume_opensCartAndSendsNothing();
    void instantTransfer_data();
    void cancel_handsTheSettleToTheCart_data();
    void cancel_handsTheSettleToTheCart();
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
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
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

// A cart opened before the start check settles the order already: the check
// asks nothing then, and asks once that settle has stopped with the order
// waiting for the customer again (the cart closed during it); never while
// it runs, and not at all once it is settled.
void TestWiringOrderApi::startQuestion_waitsForTheCartsSettle_data()
{
    QTest::addColumn<bool>("settled"); // the settle ends with the order settled
    QTest::newRow("cart closed during the settle") << false;
    QTest::newRow("settle ended") << true;
}

void TestWiringOrderApi::startQuestion_waitsForTheCartsSettle()
{
    QFETCH(bool, settled);
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    storeCredentials();
    QObject* root = korbixRoot();
    QVERIFY(root);
    QVERIFY(QMetaObject::invokeMethod(root, "setSettling", Q_ARG(bool, true)));
    const auto notSettling = qScopeGuard([root] { QMetaObject::invokeMethod(root, "setSettling", Q_ARG(bool, false)); });
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = makeWindow();
    waitForStartCheck(*window);
    QTest::qWait(300);
    QCOMPARE(answerer->count(), 0);

    if (settled)
        kvsettings::Settings().remove(QStringLiteral("Auftrag/AID"));
    QVERIFY(QMetaObject::invokeMethod(root, "setSettling", Q_ARG(bool, false)));
    if (settled) {
        QTest::qWait(300);
        QCOMPARE(answerer->count(), 0);
        return;
    }
    QVERIFY(answerer->waitForCount(1, 5000));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    // Asked once, though the holding changes again as the cart opens.
    QObject* owner = nullptr;
    QVERIFY(QMetaObject::invokeMethod(root, "currentOwner", Q_RETURN_ARG(QObject*, owner)));
    QVERIFY(QMetaObject::invokeMethod(owner, "holdingChanged"));
    QTest::qWait(300);
    int questions = 0;
    for (const kvtest::ModalRecord& record : answerer->records())
        questions += record.title == QStringLiteral("unvollständiger Auftrag vorhanden") ? 1 : 0;
    QCOMPARE(questions, 1);
    // "fortsetzen" opened the cart.
    QCOMPARE(cartInitialisations().size(), 1);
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
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    kvsettings::Settings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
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
    kvsettings::Settings settings;
    QCOMPARE(settings.value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000123"));
    QCOMPARE(settings.value(QStringLiteral("SofortPayment/aid")).toString(), QStringLiteral("1734000000123-4711"));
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









void TestWiringOrderApi::instantTransfer_data()
{
    QTest::addColumn<QString>("knr");
    QTest::addColumn<bool>("warned");
    QTest::newRow("open payment") << "4711" << true;
    QTest::newRow("no match") << "4712" << false;
}

// The start settles no order of its own: the customer's answer goes to the
// cart's owner of the unsettled order, which keeps the wish on disk and
// settles it (the one owner of a transfer); a cancel kept from before, or an
// order the server confirmed before the local work was done, goes to the
// cart without a question. The question is asked only while the order waits
// for the customer's decision.
void TestWiringOrderApi::cancel_handsTheSettleToTheCart_data()
{
    QTest::addColumn<QString>("kept"); // what the record says already
    QTest::addColumn<QString>("call"); // what the cart is asked to do
    QTest::addColumn<bool>("asked");
    QTest::newRow("abbrechen answered") << QString() << QStringLiteral("answerUnsettled") << true;
    QTest::newRow("cancel kept from before") << QStringLiteral("cancel") << QStringLiteral("settleUnsettled")
                                             << false;
    QTest::newRow("confirmed before the local work") << QStringLiteral("confirmed")
                                                     << QStringLiteral("settleUnsettled") << false;
}

void TestWiringOrderApi::cancel_handsTheSettleToTheCart()
{
    QFETCH(QString, kept);
    QFETCH(QString, call);
    QFETCH(bool, asked);
    const QString aid = QStringLiteral("1734000000123");
    QVERIFY(kvtest::seedTransfer(aid, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}));
    if (kept == QLatin1String("cancel"))
        QVERIFY(TransferMarker::setCancelWished(aid, TransferMarker::CancelOrigin::Cart));
    else if (kept == QLatin1String("confirmed"))
        QVERIFY(TransferMarker::setConfirmed());
    storeCredentials();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = makeWindow();
    QObject* root = korbixRoot();
    QVERIFY(root);
    const auto calls = [root](const QString& name) {
        QVariantList found;
        for (const QVariant& entry : root->property("calls").toList()) {
            if (entry.toList().value(0).toString() == name)
                found.append(entry);
        }
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!calls(call).isEmpty(), 10000);
    QTest::qWait(100);
    const QVariantList made = calls(call);
    QCOMPARE(made.size(), 1);
    if (call == QLatin1String("answerUnsettled")) {
        // The order the question was about, and the customer's cancel.
        QCOMPARE(made.first().toList().value(3).toString(), aid);
        QCOMPARE(made.first().toList().value(4).toBool(), true);
        QCOMPARE(calls(QStringLiteral("settleUnsettled")).size(), 0);
    } else {
        QCOMPARE(made.first().toList().value(3).toBool(), false);
        QCOMPARE(calls(QStringLiteral("answerUnsettled")).size(), 0);
    }
    QCOMPARE(answerer->count(), asked ? 1 : 0);
    // The main window itself sends nothing for the order.
    QCOMPARE(api->requests(QStringLiteral("kv5storno")).size(), 0);
    QCOMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 0);
    QCOMPARE(TransferMarker::id(), aid);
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
    kvsettings::Settings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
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
        QVERIFY(kvsettings::Settings().contains(QStringLiteral("SofortPayment/aid")));
    } else {
        QTRY_VERIFY(!kvsettings::Settings().childGroups().contains(QStringLiteral("SofortPayment")));
        QCOMPARE(answerer->count(), 0);
    }
}

void TestWiringOrderApi::instantTransfer_onlyToken_removesWithoutRequest()
{
    kvsettings::Settings().setValue(QStringLiteral("Userdata/token"), OrderApiCrypto::toStoredForm(api->issueToken(kEmail)));
    kvsettings::Settings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    auto window = makeWindow();
    QTRY_VERIFY(!kvsettings::Settings().childGroups().contains(QStringLiteral("SofortPayment")));
    QTest::qWait(100);
    QCOMPARE(api->requests().size(), 0);
}

void TestWiringOrderApi::instantTransfer_expiredToken_listAgain()
{
    const QString token = api->issueToken(kEmail);
    api->expireToken(token);
    storeCredentials(token);
    kvsettings::Settings().setValue(QStringLiteral("SofortPayment/aid"), QStringLiteral("1734000000123-4711"));
    auto window = makeWindow();
    QTRY_COMPARE(api->requests(QStringLiteral("kv5auftragsliste")).size(), 2);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 1);
    const QVariantMap again = api->requests(QStringLiteral("kv5auftragsliste")).last().jsonMap();
    QCOMPARE(again.value(QStringLiteral("data")).toMap().value(QStringLiteral("filter")).toMap()
                 .value(QStringLiteral("status")).toInt(), 13);
    QVERIFY(api->validTokens().contains(again.value(QStringLiteral("token")).toString()));
    QTRY_VERIFY(!kvsettings::Settings().childGroups().contains(QStringLiteral("SofortPayment")));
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
    kvsettings::Settings().remove(QStringLiteral("MainWindow/Datenschutzerklaerung"));
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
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
    const QString token = OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QStringLiteral("Userdata/token")).toString());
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
