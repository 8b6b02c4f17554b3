// The cart's payment page against the test lab's order server: the choices
// offered per customer, the stored bank data, the browser hand-off with the
// wait for the decision, PayPal (with the reuse of an open authorisation)
// and card payment.

#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "SettingsAccess.h"

#include "CartPaymentTiming.h"
#include "PaymentLab.h"

#include "ui_CartDialog.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFile>
#include <QFrame>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

// Reads a recorded request's JSON body as a map. A body that is not a JSON object gives an empty
// map, so lookups in it yield empty values and the comparison in the test fails instead of
// crashing.
QVariantMap bodyOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

// Action name of the status request. Tests count the recorded requests by it and also queue
// prepared replies under it.
const QString kStatus = QStringLiteral("kv5paypalstatus");
// Text of the box that ends a wait after its last tick, compared word for word.
const QString kNoReply =
    QStringLiteral("Es kam keine Rückmeldung. Bitte wählen Sie eine Zahlart oder versuchen Sie es erneut.");
// Form of a payment reference: lower-case hex digits in groups of 8-4-4-4-12. The anchors rule out
// braces and any text around it.
const QRegularExpression kUuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

// Reads the whole payment log anew on each call, so a QTRY loop around logHas sees lines written
// in the meantime.
QStringList logLines()
{
    QFile file(dataPath() + QStringLiteral("/paypal-debug.log"));
    // No log yet is a normal state, since init() removes the data directory. It counts as a log
    // without lines.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Skipping empty parts drops the piece after the last line break, which would otherwise fail
    // the line format check in wait_dialogTicksAndRefresh().
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Looks for text anywhere in a line. Callers can therefore leave out the time stamp and any
// varying end, such as an error number.
bool logHas(const QString& text)
{
    for (const QString& line : logLines()) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// A URL handler whose slot does not exist: the platform reports failure.
class BrokenBrowser : public QObject
{
    Q_OBJECT
};

} // namespace

// Drives a real CartDialog against lab servers in this process. The tests read and set the
// dialog's own members, such as paypalRef and paypalPollCount, so renaming these or changing their
// meaning breaks tests here. The lab server lives for the whole run, while the order server,
// payment server, answerer, browser recorder and dialog are new for each test and each data row.
class TestCheckoutPayment : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with its "_data" slot by name and runs it once per row, with init() and
    // cleanup() around each row.
    void choices_data();
    void choices();
    void bankData_restoredAndFrameFolds();
    void removeBankData_data();
    void removeBankData();
    void sofortButton_onlyHint();

    void handOff_boxThenBrowser();
    void handOff_browserFails_waitStartsAnyway();
    void wait_dialogTicksAndRefresh();
    void wait_statusBody_data();
    void wait_statusBody();
    void wait_undecidedKeepsWaiting_data();
    void wait_undecidedKeepsWaiting();
    void wait_cancelledThenDecided_discarded();
    void wait_replyOfEarlierAttempt_discarded();
    void wait_secondPaymentDisposesFirst();
    void paymentLog_ownerOnly_data();
    void paymentLog_ownerOnly();

    void paypal_newPayment_throughLabPage();
    void paypal_check_data();
    void paypal_check();
    void paypal_deliveryAddress_data();
    void paypal_deliveryAddress();
    void paypal_reply_data();
    void paypal_reply();
    void paypal_decision_data();
    void paypal_decision();
    void paypal_decisionOffPaymentPage_changesNothing();
    void payment_requestFails_enablesNext_data();
    void payment_requestFails_enablesNext();
    void payment_failedRelogin_nextLoginReloginsAgain_data();
    void payment_failedRelogin_nextLoginReloginsAgain();
    void payment_withoutLogin_hints();

    void card_requestAndPage();
    void card_reply_data();
    void card_reply();
    void card_decision_data();
    void card_decision();

    void labPage_buttonsDecide();

private:
    // Opens the cart without stored credentials, so no login request is sent.
    CartDialog* start();
    // Stores credentials first and returns once the dialog shows itself as logged in.
    CartDialog* startLoggedIn();
    // Switches to page 3 and, for a logged-in customer, waits out the login request this causes.
    void toPaymentPage();
    // Starts the wait directly, without a payment request and without the box that announces the
    // browser.
    void startWait(const QString& ref);
    // A wait for an approved payment whose first status reply ("cancelled")
    // arrives late, after the test has acted.
    void startWaitWithLateCancel(const QString& ref);
    // Finds a button of the open wait dialog by its exact text; null if no wait dialog is open or
    // the text is not there.
    QPushButton* waitButton(const QString& text);
    // Presses Next with the given choice and returns the payment reference.
    QString payWith(QRadioButton* choice, const QString& action);
    // The button that pays by action ("kv5paypal" or "kv5stripe").
    QRadioButton* choiceFor(const QString& action) const;
    // The next action request finds its token expired, and the re-login
    // that follows is refused or gets an HTTP error.
    void queueFailedRelogin(const QString& action, bool refused);

    // Serves all tests on one port, which initTestCase() enters as the order server's host.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    // Built on top of api, so it is created after it and released before it.
    std::unique_ptr<PaymentLab> payments;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    std::unique_ptr<kvtest::BrowserRecorder> browser;
    // Fetched once in initTestCase() and shared by all tests; nothing here deletes it.
    PreisInterface* preis = nullptr;
    // Turns null by itself when the dialog is destroyed. cleanup() can thus delete it without a
    // check, also after a test that opened no dialog.
    QPointer<CartDialog> dialog;
};

// A failure here makes Qt Test skip all test functions, so they can rely on the running lab and on
// preis being set.
void TestCheckoutPayment::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    // The lab's port is known only after its start, so the host can't be set earlier.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutPayment::init()
{
    // Settings and files of the test before would change the next one: a stored "Payment/Typ"
    // preselects a payment choice, and an old log satisfies logHas() too early.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    // A new order lab starts with no recorded requests. Many tests compare absolute counts, for
    // example exactly one "kv5paypalcheck".
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    payments = std::make_unique<PaymentLab>(lab, *api);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    browser = std::make_unique<kvtest::BrowserRecorder>();
    // Ticks only when a test asks for them.
    CartPaymentTiming timing;
    // One hour between ticks, longer than any test runs. Status requests thus come only from the
    // wait dialog's "Aktualisieren" or from a test's own call of pollPaypalStatus(), which keeps
    // the counts exact.
    timing.pollIntervalMs = 3600000;
    CartPaymentTiming::setCurrent(timing);
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 1, QString())}));
}

void TestCheckoutPayment::cleanup()
{
    // The dialog goes first, while the labs it may still be talking to exist.
    delete dialog.data();
    endOwnersRun();
    browser.reset();
    answerer.reset();
    // Reverse order of creation: the payment lab uses the order lab and has to go before it.
    payments.reset();
    api.reset();
    CartPaymentTiming::reset();
    // A wait cursor left behind counts as a failure of the test that just ended. The loop gives a
    // running restore a few seconds before it reports.
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// Keeps the dialog in the member as well, because the other helpers and cleanup() reach it there.
CartDialog* TestCheckoutPayment::start()
{
    dialog = startDialog(nullptr, preis);
    dialog->show();
    return dialog;
}

// The dialog logs in by itself from the stored credentials, so they must be stored before start().
// The button text "abmelden" is the sign that the login went through.
CartDialog* TestCheckoutPayment::startLoggedIn()
{
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    // QTRY_COMPARE leaves its function with a plain return, which does not compile where a pointer
    // is returned; the lambda takes that return. After a failed wait the test is marked as failed,
    // but this function still goes on and returns the dialog.
    [&] { QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden")); }();
    return dialog;
}

void TestCheckoutPayment::toPaymentPage()
{
    // Counted before the page changes, because the change itself sends the login request that is
    // waited for below.
    const int logins = api->requests(QStringLiteral("kv5getadress")).size();
    // Page 3 is the payment page, 2 the step before it and 4 the summary. Tests check these
    // numbers to see whether a payment moved the customer on.
    dialog->ui->stackedWidget->setCurrentIndex(3);
    // A logged-in customer's page is prepared again with the fresh login reply.
    if (!dialog->ui->edRegUsername->text().isEmpty()) {
        // Exactly one more login request, then the end of the wait cursor. A test that read the
        // session token or queued a login reply before this point would meet the login of the page
        // change instead of its own.
        QTRY_COMPARE(api->requests(QStringLiteral("kv5getadress")).size(), logins + 1);
        QTRY_VERIFY(!QApplication::overrideCursor());
    }
}

// The reference has to be set first: the wait logs it and sends it with each status request,
// reading it from the dialog.
void TestCheckoutPayment::startWait(const QString& ref)
{
    dialog->paypalRef = ref;
    dialog->startPaypalWait(QUrl(QStringLiteral("https://127.0.0.1:1/pay")));
}

// Null is an expected result once the wait has ended, as the dialog then clears paypalWaitDialog.
QPushButton* TestCheckoutPayment::waitButton(const QString& text)
{
    if (!dialog->paypalWaitDialog)
        return nullptr;
    for (QPushButton* button : dialog->paypalWaitDialog->findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Every action other than "kv5paypal" leads to the card button, so a misspelt action is not
// noticed here.
QRadioButton* TestCheckoutPayment::choiceFor(const QString& action) const
{
    return action == QLatin1String("kv5paypal") ? dialog->ui->rbPaypal : dialog->ui->rbStripe;
}

// Error code 2 on the action makes the dialog log in again, and that login takes the reply queued
// second. Call this after toPaymentPage(), whose own "kv5getadress" request would otherwise use up
// the queued login reply.
void TestCheckoutPayment::queueFailedRelogin(const QString& action, bool refused)
{
    api->queueError(action, 2, QStringLiteral("Token abgelaufen"));
    if (refused)
        api->queueError(QStringLiteral("kv5getadress"), 1, QStringLiteral("nein"));
    else
        api->queueHttpStatus(QStringLiteral("kv5getadress"), 500);
}

// Gives back the "ppref" of the newest request for the action. An empty string means that no
// request came within ten seconds or that it carried no reference.
QString TestCheckoutPayment::payWith(QRadioButton* choice, const QString& action)
{
    // Tests press Next more than once, so a new request shows only as a growth of the count. With
    // one earlier request, the wait ends at the second.
    const int before = api->requests(action).size();
    choice->setChecked(true);
    dialog->ui->ButtonNext->click();
    // Ends when the server has the request, not when the dialog has dealt with the reply. Callers
    // that look at the outcome have to wait for it themselves.
    if (!QTest::qWaitFor([&] { return api->requests(action).size() > before; }, 10000))
        return QString();
    return bodyOf(api->requests(action).last()).value(QStringLiteral("data")).toMap().value(QStringLiteral("ppref")).toString();
}

// ---- payment choices ----------------------------------------------------------

void TestCheckoutPayment::choices_data()
{
    // Each row below streams its values in the order of these columns, and Qt Test checks their
    // types as the row is built.
    QTest::addColumn<int>("gruppe");
    QTest::addColumn<double>("limit");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("typ");
    QTest::addColumn<bool>("pickup");
    QTest::addColumn<QStringList>("visible");
    // Object name of the one button that is checked; empty means that none is.
    QTest::addColumn<QString>("checked");
    QTest::addColumn<int>("invoiceEnabled"); // -1: not looked at

    // What a customer outside the special groups sees when the order is shipped. Instant transfer
    // and cash are left out on purpose, so choices() expects them to be hidden.
    const QStringList all{"rbStripe", "rbPaypal", "rbSepa", "rbKaufAufRechnung"};
    // Groups 2 and 4 are both offered direct debit alone. Group 2 gets it checked whatever is
    // stored, group 4 only if "SEPA" was stored, as the next two rows show.
    QTest::newRow("group 2 checks debit over stored PayPal")
        << 2 << 100.0 << 20.0 << "PAYPAL" << false << QStringList{"rbSepa"} << "rbSepa" << -1;
    QTest::newRow("group 4 stored PayPal") << 4 << 100.0 << 20.0 << "PAYPAL" << false << QStringList{"rbSepa"} << ""
                                           << -1;
    QTest::newRow("group 4 stored debit") << 4 << 100.0 << 20.0 << "SEPA" << false << QStringList{"rbSepa"} << "rbSepa"
                                          << -1;
    // The limit is inclusive: 150.00 against 150.00 leaves the invoice enabled and checked, while
    // 150.01 in the next row disables it and leaves nothing checked, although "RECHNUNG" is
    // stored.
    QTest::newRow("total equal to the limit") << 1 << 150.0 << 150.0 << "RECHNUNG" << false << all
                                              << "rbKaufAufRechnung" << 1;
    QTest::newRow("one cent above the limit") << 1 << 150.0 << 150.01 << "RECHNUNG" << false << all << "" << 0;
    // A limit of 0 switches the invoice off even for a total of 0.50.
    QTest::newRow("no limit in the login reply") << 1 << 0.0 << 0.5 << "" << false << all << "" << 0;
    QTest::newRow("stored PayPal") << 1 << 100.0 << 20.0 << "PAYPAL" << false << all << "rbPaypal" << 1;
    // Stored types other than PayPal and invoice preselect nothing for this customer, but the
    // choices stay on offer.
    QTest::newRow("stored instant transfer") << 1 << 100.0 << 20.0 << "SOFORT" << false << all << "" << 1;
    QTest::newRow("stored card") << 1 << 100.0 << 20.0 << "STRIPE" << false << all << "" << 1;
    QTest::newRow("stored cash") << 1 << 100.0 << 20.0 << "BAR" << false << all << "" << 1;
    // With pickup, cash is the only choice and is checked, whatever type is stored.
    QTest::newRow("pickup") << 1 << 100.0 << 20.0 << "PAYPAL" << true << QStringList{"rbBar"} << "rbBar" << -1;
}

void TestCheckoutPayment::choices()
{
    QFETCH(int, gruppe);
    QFETCH(double, limit);
    QFETCH(double, total);
    QFETCH(QString, typ);
    QFETCH(bool, pickup);
    QFETCH(QStringList, visible);
    QFETCH(QString, checked);
    QFETCH(int, invoiceEnabled);

    // Written before the dialog starts. For an empty type the key is not created at all, which is
    // the state of a new customer.
    if (!typ.isEmpty())
        kvsettings::Settings().setValue(QStringLiteral("Payment/Typ"), typ);
    start();
    // Without a login no server reply overwrites these three values, and toPaymentPage() returns
    // at once, so the page is prepared from exactly the row's numbers.
    dialog->kundengruppe = gruppe;
    // The dialog holds both amounts as float. 150.0 is exact in float, so the row with equal
    // amounts does not hang on rounding, and 150.01 stays clearly above it.
    dialog->maxRechnung = float(limit);
    dialog->gesamtpreis = float(total);
    dialog->ui->rbAbholung->setChecked(pickup);
    dialog->ui->rbVersand->setChecked(!pickup);
    // The page is prepared at the switch, so group, amounts and delivery have to be set before it.
    toPaymentPage();

    const QStringList names{"rbStripe", "rbPaypal", "rbSepa", "rbSofort", "rbKaufAufRechnung", "rbBar"};
    for (const QString& name : names) {
        auto* button = dialog->findChild<QRadioButton*>(name);
        QVERIFY(button);
        // isHidden() tells only whether the button itself was hidden. isVisible() would also be
        // false because of a hidden parent and could pass for the wrong reason.
        QCOMPARE(!button->isHidden(), visible.contains(name));
        // With an empty expected name no button matches, so all six have to be unchecked.
        QCOMPARE(button->isChecked(), name == checked);
    }
    // Instant transfer is withdrawn after every preparation.
    QVERIFY(!dialog->ui->rbSofort->isEnabled());
    QVERIFY(dialog->ui->gbSofortueberweisung->isHidden());
    QVERIFY(dialog->ui->gbSofortueberweisung_2->isHidden());
    // The rows with -1 are those in which the invoice button is hidden.
    if (invoiceEnabled >= 0) {
        QCOMPARE(dialog->ui->rbKaufAufRechnung->isEnabled(), invoiceEnabled == 1);
        // The label shows the limit in German notation with two decimals, for example 150.0 as
        // "150,00" and a missing limit as "0,00".
        QCOMPARE(dialog->ui->rbKaufAufRechnung->text(),
                 QStringLiteral("          Zahlung per Rechnung (bis %1  € Rechnungswert)")
                     .arg(QLocale(QLocale::German, QLocale::Germany).toString(limit, 'f', 2)));
    }
    QVERIFY(dialog->ui->labelGutscheinCheck->isHidden());
}

void TestCheckoutPayment::bankData_restoredAndFrameFolds()
{
    kvsettings::Settings settings;
    // Bank data lies in the settings in a converted form. The test writes it through the same
    // conversion and expects plain text in the fields.
    settings.setValue(QStringLiteral("Payment/IBAN"), OrderApiCrypto::toStoredForm(QStringLiteral("DE89370400440532013000")));
    settings.setValue(QStringLiteral("Payment/BIC"), OrderApiCrypto::toStoredForm(QStringLiteral("COBADEFFXXX")));
    settings.setValue(QStringLiteral("Payment/Inhaber"), OrderApiCrypto::toStoredForm(QStringLiteral("Erika Muster")));
    start();
    toPaymentPage();
    QCOMPARE(dialog->ui->edIBAN->text(), QStringLiteral("DE89370400440532013000"));
    QCOMPARE(dialog->ui->edBIC->text(), QStringLiteral("COBADEFFXXX"));
    QCOMPARE(dialog->ui->edKontoinhaber->text(), QStringLiteral("Erika Muster"));

    // A maximum height of 0 folds the debit frame away and 100 opens it. No type is stored here,
    // so the page starts with the frame folded.
    QCOMPARE(dialog->ui->frameSepa->maximumHeight(), 0);
    dialog->ui->rbSepa->setChecked(true);
    QCOMPARE(dialog->ui->frameSepa->maximumHeight(), 100);
    // Choosing another payment unchecks direct debit, and that alone has to fold the frame again.
    dialog->ui->rbPaypal->setChecked(true);
    QCOMPARE(dialog->ui->frameSepa->maximumHeight(), 0);
}

void TestCheckoutPayment::removeBankData_data()
{
    QTest::addColumn<QString>("typ");
    QTest::addColumn<QString>("typAfter");
    // Removing the bank data also forgets the stored type, but only if that type was direct debit.
    QTest::newRow("debit") << "SEPA" << "";
    QTest::newRow("PayPal stays") << "PAYPAL" << "PAYPAL";
}

void TestCheckoutPayment::removeBankData()
{
    QFETCH(QString, typ);
    QFETCH(QString, typAfter);
    {
        // This object ends with the block, before the dialog starts. The results are read below
        // through a new one.
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Payment/Typ"), typ);
        settings.setValue(QStringLiteral("Payment/IBAN"), OrderApiCrypto::toStoredForm(QStringLiteral("DE89370400440532013000")));
        settings.setValue(QStringLiteral("Payment/BIC"), OrderApiCrypto::toStoredForm(QStringLiteral("COBADEFFXXX")));
        settings.setValue(QStringLiteral("Payment/Inhaber"), OrderApiCrypto::toStoredForm(QStringLiteral("Erika")));
    }
    start();
    toPaymentPage();
    // Shows that the fields were filled from the settings; without this the checks for empty
    // fields at the end would prove nothing.
    QVERIFY(!dialog->ui->edIBAN->text().isEmpty());
    // Raises the label's signal as a click on its link would, without having to hit the link in
    // the text.
    emit dialog->ui->label_43->linkActivated(QStringLiteral("platzhalter"));

    kvsettings::Settings settings;
    // An empty string and a missing key look the same here, so the test accepts either for the
    // debit row.
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), typAfter);
    // The bank keys must be gone, not just emptied.
    for (const char* key : {"Payment/IBAN", "Payment/BIC", "Payment/Inhaber"})
        QVERIFY2(!settings.contains(QLatin1String(key)), key);
    QVERIFY(dialog->ui->edIBAN->text().isEmpty());
    QVERIFY(dialog->ui->edBIC->text().isEmpty());
    QVERIFY(dialog->ui->edKontoinhaber->text().isEmpty());
    QVERIFY(!dialog->ui->rbSepa->isChecked());
}

void TestCheckoutPayment::sofortButton_onlyHint()
{
    start();
    // Order, page, requests and browser are compared with the state before the click: the button
    // may show its box and do nothing else.
    const QVariantMap before = orderMapOf(dialog);
    const int page = dialog->ui->stackedWidget->currentIndex();
    // The finish page shows the button only for a resumed instant transfer.
    dialog->ui->gbSofortueberweisung_2->setEnabled(true);
    dialog->ui->gbSofortueberweisung_2->show();
    // Queued before the click, because the box is modal and click() returns only after it has been
    // answered.
    answerer->answerNext(QStringLiteral("OK"));
    dialog->ui->pushButton_2->click();
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, QStringLiteral("Die Sofortüberweisung ist in dieser Version nicht verfügbar."));
    QCOMPARE(orderMapOf(dialog), before);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), page);
    // Nobody is logged in, so the total over all actions has to be zero, not just that of one
    // payment action.
    QCOMPARE(api->requests().size(), 0);
    QCOMPARE(browser->count(), 0);
}

// ---- browser hand-off and wait ------------------------------------------------------

void TestCheckoutPayment::handOff_boxThenBrowser()
{
    start();
    toPaymentPage();
    // Starts at -1 to tell a browser that never opened from one that opened before the box, which
    // would give 0.
    int boxesWhenOpened = -1;
    // Takes the number of boxes at the moment the browser opens. The value 1 expected below proves
    // that the customer was told first.
    connect(browser.get(), &kvtest::BrowserRecorder::urlOpened, this,
            [&] { boxesWhenOpened = answerer->count(); });
    answerer->answerNext(QStringLiteral("OK"));
    // The second answer belongs to the wait dialog, which follows the box. Answers are used in the
    // order in which they are queued.
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    dialog->paypalRef = QStringLiteral("ref-a");
    const QUrl url(QStringLiteral("https://127.0.0.1:1/pay/paypal?ref=ref-a"));
    dialog->openExternalPayment(url, QStringLiteral("PayPal"));

    QCOMPARE(browser->urls(), QList<QUrl>{url});
    QCOMPARE(boxesWhenOpened, 1);
    // At least one rather than exactly one, as the wait dialog may already have been recorded.
    QVERIFY(answerer->count() >= 1);
    const kvtest::ModalRecord box = answerer->records().first();
    QCOMPARE(box.title, QStringLiteral("PayPal"));
    QCOMPARE(box.text, QStringLiteral("Für die Zahlung wird jetzt Ihr Internet-Browser geöffnet.\n\nBitte schließen Sie "
                                      "die Zahlung dort ab und kehren Sie anschließend hierher zurück – es geht dann "
                                      "automatisch weiter."));
    // The wait already runs when openExternalPayment() returns, even if its dialog has not been
    // recorded yet.
    QVERIFY(dialog->paypalWaiting);
    QVERIFY(answerer->waitForCount(2));
    QCOMPARE(answerer->records().at(1).title, QStringLiteral("Zahlung"));
}

void TestCheckoutPayment::handOff_browserFails_waitStartsAnyway()
{
    start();
    toPaymentPage();
    BrokenBrowser broken;
    // Qt calls the handler's slot by name and reports failure if there is none, so opening an
    // https address fails without a real browser being touched.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &broken, "noSuchSlot");
    // Three answers in the order of appearance: the announcement, the warning that the browser did
    // not open, and the wait dialog.
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    dialog->paypalRef = QStringLiteral("ref-b");
    const QUrl url(QStringLiteral("https://127.0.0.1:1/pay/stripe?ref=ref-b"));
    dialog->openExternalPayment(url, QStringLiteral("Stripe"));
    // Taken back before the first check. A failed check leaves the function, which destroys the
    // handler object while Qt would still point to it.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QVERIFY(answerer->count() >= 2);
    const kvtest::ModalRecord warning = answerer->records().at(1);
    QCOMPARE(warning.title, QStringLiteral("Stripe"));
    // The warning has to show the complete address with its query, since the customer is asked to
    // copy it.
    QCOMPARE(warning.text, QStringLiteral("Der Browser konnte nicht geöffnet werden. Bitte kopieren Sie die Adresse "
                                          "manuell:\n\nhttps://127.0.0.1:1/pay/stripe?ref=ref-b"));
    // The customer can still pay by opening the address by hand, so the wait starts in spite of
    // the failure.
    QVERIFY(dialog->paypalWaiting);
    QVERIFY(dialog->paypalWaitDialog);
}

void TestCheckoutPayment::wait_dialogTicksAndRefresh()
{
    startLoggedIn();
    toPaymentPage();
    // "pending" is no decision, so the wait survives all the status replies of this test.
    payments->setStatus(QStringLiteral("ref-t"), QStringLiteral("pending"), QStringLiteral("paypal"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    // Puts the button in the state it has during a real payment, so that its release at the
    // timeout can be seen below.
    dialog->ui->ButtonNext->setEnabled(false);
    startWait(QStringLiteral("ref-t"));
    // Nothing is asked before the first tick.
    QCOMPARE(api->requests(kStatus).size(), 0);

    // The answerer presses "Aktualisieren" as it meets the dialog, which sends the first status
    // request.
    QVERIFY(answerer->waitForCount(1));
    const kvtest::ModalRecord wait = answerer->last();
    QCOMPARE(wait.title, QStringLiteral("Zahlung"));
    QVERIFY(wait.buttons.contains(QStringLiteral("Abbrechen")));
    QVERIFY(wait.buttons.contains(QStringLiteral("Aktualisieren")));
    QVERIFY(wait.text.contains(QStringLiteral("Bitte schließen Sie die Zahlung in Ihrem Browser ab.")));
    QVERIFY(dialog->paypalWaitDialog->isModal());

    // "Aktualisieren" five times: five requests, no tick.
    QPushButton* refresh = waitButton(QStringLiteral("Aktualisieren"));
    QVERIFY(refresh);
    // Four clicks and the answerer's one make the five requests. The dialog stays open after each,
    // and the tick count stays 0 because manual checks do not count towards the timeout.
    for (int i = 0; i < 4; ++i)
        refresh->click();
    QTRY_COMPARE(api->requests(kStatus).size(), 5);
    QCOMPARE(dialog->paypalPollCount, 0);

    // Tick 240 still asks; tick 241 gives up without asking.
    dialog->paypalPollCount = 239;
    dialog->pollPaypalStatus();
    QTRY_COMPARE(api->requests(kStatus).size(), 6);
    QVERIFY(dialog->paypalWaiting);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    // Has to be queued before the tick, which opens the final box and returns only once that is
    // answered.
    answerer->answerNext(QStringLiteral("OK"));
    dialog->pollPaypalStatus();
    QCOMPARE(answerer->last().title, QStringLiteral("Zahlung"));
    QCOMPARE(answerer->last().text, kNoReply);
    // The timeout clears the flag, the dialog and the timer together and gives Next back, so the
    // customer can choose again.
    QVERIFY(!dialog->paypalWaiting);
    QVERIFY(!dialog->paypalWaitDialog);
    QVERIFY(!dialog->paypalPollTimer);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    // Leaves time for a stray request to arrive, so that the unchanged count of six means
    // something.
    QTest::qWait(200);
    QCOMPARE(api->requests(kStatus).size(), 6);

    const QStringList lines = logLines();
    QVERIFY(logHas(QStringLiteral("startPaypalWait: ref=ref-t")));
    QVERIFY(logHas(QStringLiteral("refreshPaypalStatusNow: manueller Check, ref=ref-t")));
    QVERIFY(logHas(QStringLiteral("pollPaypalStatus: Tick 240 ref=ref-t - sende kv5paypalstatus")));
    QVERIFY(logHas(QStringLiteral("pollPaypalStatus: Timeout nach 240 Ticks, ref=ref-t")));
    // Date, "T", time, exactly one space and then text, for example "2026-01-01T10:00:00
    // startPaypalWait: ref=ref-alt". A second space after the time would fail.
    const QRegularExpression format(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d [^ ].*$"));
    QVERIFY(!lines.isEmpty());
    for (const QString& line : lines)
        QVERIFY2(format.match(line).hasMatch(), qPrintable(line));
}

void TestCheckoutPayment::wait_statusBody_data()
{
    // Says whether the session token is left in place or emptied before the wait starts.
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<bool>("testmode");
    QTest::newRow("token") << true << false;
    QTest::newRow("no token") << false << false;
    QTest::newRow("test mode") << true << true;
}

void TestCheckoutPayment::wait_statusBody()
{
    QFETCH(bool, withToken);
    QFETCH(bool, testmode);
    // Set before the dialog starts; without it the request has to leave the "testmode" key out
    // altogether.
    if (testmode)
        kvsettings::Settings().setValue(QStringLiteral("Debug/PaymentTestmode"), true);
    startLoggedIn();
    toPaymentPage();
    // Works on the dialog's own token. It has to come after toPaymentPage(), whose login brings a
    // new one.
    if (!withToken)
        tokenOf(dialog).clear();
    const QString token = tokenOf(dialog);
    // With ticks an hour apart, this press is what sends the one request examined below.
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    startWait(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"));
    QTRY_COMPARE(api->requests(kStatus).size(), 1);

    const QVariantMap body = bodyOf(api->requests(kStatus).first());
    // Compares the whole map, so any further entry next to the reference fails the test.
    QCOMPARE(body.value(QStringLiteral("data")).toMap(),
             (QVariantMap{{QStringLiteral("ppref"), QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")}}));
    QCOMPARE(body.contains(QStringLiteral("token")), withToken);
    if (withToken)
        QCOMPARE(body.value(QStringLiteral("token")).toString(), token);
    // Neither name nor password may be sent, also not as a substitute when the token is missing.
    QVERIFY(!body.contains(QStringLiteral("user")));
    QVERIFY(!body.contains(QStringLiteral("pass")));
    QCOMPARE(body.contains(QStringLiteral("testmode")), testmode);
    // The value has to be a JSON true; the text "true" would be a string and fail here.
    if (testmode)
        QCOMPARE(body.value(QStringLiteral("testmode")).userType(), QMetaType::Bool);
    QCOMPARE(body.value(QStringLiteral("ProductName")).toString(), QStringLiteral("KalvoraV5"));
}

void TestCheckoutPayment::wait_undecidedKeepsWaiting_data()
{
    QTest::addColumn<LabReply>("reply");
    QTest::addColumn<QString>("logged");
    // Sends the bytes as they are, so a row can leave out fields or be malformed in a way that a
    // reply built from a map could not.
    const auto json = [](const QByteArray& body) { return LabReply::bytes(body, "application/json"); };
    QTest::newRow("pending") << json(R"({"ppstatus":"pending","action":"kv5paypalstatus"})")
                             << "handlePaypalStatusResult: ppstatus=pending";
    // An empty status, a missing one and a reply with an error code are all logged as "(leer)" and
    // treated as no decision yet.
    QTest::newRow("empty status") << json(R"({"ppstatus":""})") << "handlePaypalStatusResult: ppstatus=(leer)";
    QTest::newRow("no status") << json(R"({"action":"kv5paypalstatus"})") << "handlePaypalStatusResult: ppstatus=(leer)";
    QTest::newRow("error code") << json(R"({"errorcode":1,"errortext":"x"})") << "handlePaypalStatusResult: ppstatus=(leer)";
    // The expected text stops before the error type, as logHas() is content with a part of the
    // line.
    QTest::newRow("HTTP error") << LabReply::error(500) << "handlePaypalStatusResult: Netzwerkfehler type=";
    QTest::newRow("no JSON") << LabReply::text("<html>") << "handlePaypalStatusResult: ungueltiges JSON - ";
}

void TestCheckoutPayment::wait_undecidedKeepsWaiting()
{
    QFETCH(LabReply, reply);
    QFETCH(QString, logged);
    startLoggedIn();
    toPaymentPage();
    // Replaces the answer to the next status request only; it has to be queued before the wait
    // starts.
    api->queueReply(kStatus, reply);
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    startWait(QStringLiteral("ref-u"));
    QTRY_VERIFY(logHas(logged));
    // The log line comes first in handling the reply. The pause gives a wrong box or page change
    // time to show before the checks.
    QTest::qWait(50);
    QVERIFY(dialog->paypalWaiting);
    QVERIFY(dialog->paypalWaitDialog && dialog->paypalWaitDialog->isVisible());
    QCOMPARE(answerer->count(), 1); // only the wait dialog itself
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);
}

void TestCheckoutPayment::startWaitWithLateCancel(const QString& ref)
{
    // From here on the payment counts as approved in the lab, so only the one queued reply speaks
    // of a cancellation.
    payments->approve(ref);
    // The server has the request at once but answers 400 ms later. In this gap the test cancels or
    // starts another payment.
    api->queueReply(kStatus, LabReply::delayed(400, LabReply::json(QVariantMap{
                                                        {QStringLiteral("ppstatus"), QStringLiteral("cancelled")},
                                                        {QStringLiteral("ProductName"), QStringLiteral("paypal")}})));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    startWait(ref);
}

void TestCheckoutPayment::wait_cancelledThenDecided_discarded()
{
    startLoggedIn();
    toPaymentPage();
    startWaitWithLateCancel(QStringLiteral("ref-c"));
    // The request has to be under way before the cancel, or there would be no late reply to
    // discard.
    QTRY_COMPARE(api->requests(kStatus).size(), 1);
    QPushButton* cancel = waitButton(QStringLiteral("Abbrechen"));
    QVERIFY(cancel);
    cancel->click();
    // The click ends the wait immediately, without asking the server.
    QVERIFY(!dialog->paypalWaiting);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());

    // The late reply has to arrive and be recognised as outdated. Waiting for its log line makes
    // sure that the checks below run after it, not before.
    QTRY_VERIFY(logHas(QStringLiteral("handlePaypalStatusResult: verworfen, mPayWaitActive=false")));
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);
    // No payment type in the order means that the discarded reply left no trace in it.
    QVERIFY(!orderMapOf(dialog).value(QStringLiteral("data")).toMap().contains(QStringLiteral("paymenttyp")));
}

void TestCheckoutPayment::wait_replyOfEarlierAttempt_discarded()
{
    startLoggedIn();
    toPaymentPage();
    startWaitWithLateCancel(QStringLiteral("ref-old"));
    QTRY_COMPARE(api->requests(kStatus).size(), 1);
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    // The second wait starts inside the 400 ms gap. The waiting flag is then set again, so the
    // flag alone can't reveal that the late reply belongs to "ref-old".
    startWait(QStringLiteral("ref-new"));
    QTRY_VERIFY(logHas(QStringLiteral("handlePaypalStatusResult: verworfen")));
    QTest::qWait(100);
    QVERIFY(dialog->paypalWaiting);
    QCOMPARE(dialog->paypalRef, QStringLiteral("ref-new"));
    // A cancellation that was acted on would show a box with another title, so every recorded
    // window has to be a wait dialog.
    for (const kvtest::ModalRecord& record : answerer->records())
        QCOMPARE(record.title, QStringLiteral("Zahlung"));
}

void TestCheckoutPayment::wait_secondPaymentDisposesFirst()
{
    start();
    toPaymentPage();
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    startWait(QStringLiteral("ref-1"));
    // Guarded pointers turn null on destruction, which shows that the first dialog and timer are
    // really deleted and not just replaced.
    QPointer<QDialog> first = dialog->paypalWaitDialog;
    QPointer<QTimer> firstTimer = dialog->paypalPollTimer;
    QVERIFY(first && firstTimer);
    startWait(QStringLiteral("ref-2"));
    QVERIFY(dialog->paypalWaitDialog && dialog->paypalWaitDialog != first);
    QVERIFY(dialog->paypalPollTimer && dialog->paypalPollTimer != firstTimer);
    // The old objects may be deleted a little later through the event loop, hence the waiting form
    // of the check.
    QTRY_VERIFY(!first);
    QTRY_VERIFY(!firstTimer);
    QVERIFY(dialog->paypalWaiting);
    QVERIFY(logHas(QStringLiteral("startPaypalWait: ref=ref-2")));
    int visibleWaits = 0;
    // Counts the wait dialogs the customer can see. Two at once would mean that the first payment
    // was still on screen.
    for (QDialog* d : dialog->findChildren<QDialog*>()) {
        if (d->isVisible() && d->windowTitle() == QLatin1String("Zahlung"))
            ++visibleWaits;
    }
    QCOMPARE(visibleWaits, 1);
}

void TestCheckoutPayment::paymentLog_ownerOnly_data()
{
    QTest::addColumn<bool>("earlierLog");
    QTest::newRow("new log") << false;
    QTest::newRow("readable log of an earlier run") << true;
}

// The payment log names payment references: like the settings file it is
// readable by its owner only.
void TestCheckoutPayment::paymentLog_ownerOnly()
{
    QFETCH(bool, earlierLog);
    const QString path = dataPath() + QStringLiteral("/paypal-debug.log");
    // An earlier log that group and others may read. Opening it for appending would keep those
    // rights, so they have to be narrowed explicitly.
    if (earlierLog) {
        QVERIFY(QDir().mkpath(dataPath()));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Text));
        old.write("2026-01-01T10:00:00 startPaypalWait: ref=ref-alt\n");
        old.close();
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
    } else {
        // Makes sure that the first row really tests a log created by the dialog.
        QVERIFY(!QFile::exists(path));
    }
    start();
    toPaymentPage();
    // Ends the wait by itself, so no open dialog is left for cleanup().
    answerer->answerNext(QStringLiteral("Abbrechen"));
    startWait(QStringLiteral("ref-log"));
    QVERIFY(logHas(QStringLiteral("startPaypalWait: ref=ref-log")));
    // The old line has to survive in the second row: the log is continued, not started anew.
    QCOMPARE(logHas(QStringLiteral("startPaypalWait: ref=ref-alt")), earlierLog);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Keeps only the rights of group and others from the file's permissions; nothing may be left
    // of them.
    QCOMPARE(QFile::permissions(path) & others, QFileDevice::Permissions());
    QVERIFY(QFile::permissions(path) & QFileDevice::ReadOwner);
    QVERIFY(answerer->waitForCount(1));
    QTRY_VERIFY(!dialog->paypalWaiting);
}

// ---- PayPal ---------------------------------------------------------------------------

void TestCheckoutPayment::paypal_newPayment_throughLabPage()
{
    startLoggedIn();
    toPaymentPage();
    // Taken after the page was prepared, since that login brings the token which the next request
    // must carry.
    const QString tokenBefore = tokenOf(dialog);
    // "OK" closes the announcement of the browser and "Aktualisieren" answers the wait dialog.
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    const QString ref = payWith(dialog->ui->rbPaypal, QStringLiteral("kv5paypal"));
    QVERIFY(kUuid.match(ref).hasMatch());
    QVERIFY(browser->waitForCount(1));
    // The choice is remembered when Next is pressed, before the payment is decided.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("PAYPAL"));

    const QString aid = aidOf(dialog) + QStringLiteral("-4711");
    // The question for an authorisation that is still open goes out before each new PayPal
    // payment; paypal_check() goes through its answers.
    QCOMPARE(api->requests(QStringLiteral("kv5paypalcheck")).size(), 1);
    const QVariantMap check = bodyOf(api->requests(QStringLiteral("kv5paypalcheck")).first());
    QCOMPARE(check.value(QStringLiteral("data")).toMap(), (QVariantMap{{QStringLiteral("aid"), aid}}));
    QCOMPARE(check.value(QStringLiteral("token")).toString(), tokenBefore);
    QVERIFY(!check.contains(QStringLiteral("user")));

    const QVariantMap data = bodyOf(api->requests(QStringLiteral("kv5paypal")).first()).value(QStringLiteral("data")).toMap();
    QCOMPARE(data.value(QStringLiteral("aid")).toString(), aid);
    QCOMPARE(data.value(QStringLiteral("summe")).toString(), dialog->paymentSumme());
    QVERIFY(!data.contains(QStringLiteral("lieferadresse")));
    const QVariantMap billing = data.value(QStringLiteral("rechnungsadresse")).toMap();
    QCOMPARE(billing.value(QStringLiteral("vorname")).toString(), QStringLiteral("Erika"));
    QCOMPARE(billing.value(QStringLiteral("anrede")).toString(), QStringLiteral("Frau"));
    // The reply's token is the session token from now on.
    QVERIFY(!tokenOf(dialog).isEmpty());
    // A new token came with the payment reply. Later requests have to use it instead of the
    // login's token.
    QVERIFY(tokenOf(dialog) != tokenBefore);

    QCOMPARE(browser->last().path(), QStringLiteral("/pay/paypal"));
    QCOMPARE(QUrlQuery(browser->last()).queryItemValue(QStringLiteral("ref")), ref);
    QVERIFY(dialog->paypalWaiting);
    // Opening the browser alone does not move the customer on; that takes an approval.
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);

    // The customer approves; the next tick finds it.
    payments->approve(ref);
    // Stands for the timer's tick, which is an hour away in these tests.
    dialog->pollPaypalStatus();
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 4);
    // The ids are read from what the lab sent rather than written out here, so the comparison
    // holds for whatever ids it makes up.
    const QVariantMap status = payments->payment(ref).extra;
    // Follows paypal, transactions[0], related_resources[0], authorization, id. A missing step
    // gives an empty value instead of an error, and the check that follows catches that.
    const QString authorization = status.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("transactions"))
                                      .toList().value(0).toMap().value(QStringLiteral("related_resources")).toList()
                                      .value(0).toMap().value(QStringLiteral("authorization")).toMap()
                                      .value(QStringLiteral("id")).toString();
    QVERIFY(!authorization.isEmpty());
    kvsettings::Settings settings;
    // The authorisation has to arrive in three places: the settings, the dialog's member and the
    // order.
    QCOMPARE(settings.value(QStringLiteral("PaypalPayment/AuthorizationID")).toString(), authorization);
    QCOMPARE(settings.value(QStringLiteral("PaypalPayment/paymentID")).toString(),
             status.value(QStringLiteral("paymentID")).toString());
    QCOMPARE(dialog->paypalAuthorizationId, authorization);
    const QVariantMap order = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
    QCOMPARE(order.value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("paypal"));
    const QVariantMap paypal = order.value(QStringLiteral("paypal")).toMap();
    QCOMPARE(paypal.value(QStringLiteral("AuthorizationID")).toString(), authorization);
    QCOMPARE(paypal.value(QStringLiteral("payerID")).toString(), status.value(QStringLiteral("payerID")).toString());
    QCOMPARE(paypal.value(QStringLiteral("ectoken")).toString(), status.value(QStringLiteral("ectoken")).toString());
    QCOMPARE(paypal.value(QStringLiteral("state")).toString(), QStringLiteral("approved"));
    QVERIFY(!dialog->paypalWaiting);
    QVERIFY(logHas(QStringLiteral("ParsePaypal: ok, ref=") + ref));
    // The summary was built for the paid order.
    QVERIFY(dialog->ui->lbZSonstiges->text().startsWith(QStringLiteral("Die Zahlung erfolgt per Paypal")));
}

void TestCheckoutPayment::paypal_check_data()
{
    QTest::addColumn<QVariantMap>("open");     // reply of the check, empty: HTTP error
    QTest::addColumn<QString>("answer");       // answer to the question, empty: no question
    QTest::addColumn<bool>("reused");

    // One open authorisation with an amount without its second decimal and the creation time 0,
    // the start of 1970 in UTC. paypal_check() expects "12,50 €" and, in Berlin time, "01.01.1970
    // 01:00".
    const QVariantMap open{{QStringLiteral("pending"), true},
                           {QStringLiteral("authorizationId"), QStringLiteral("AUTH-77")},
                           {QStringLiteral("amount"), QStringLiteral("12.5")},
                           {QStringLiteral("created"), 0},
                           {QStringLiteral("paymentId"), QStringLiteral("PAYID-77")}};
    // Pending but without an id there is nothing to reuse, so the question must not appear.
    QVariantMap noId = open;
    noId.insert(QStringLiteral("authorizationId"), QString());
    QVariantMap notPending = open;
    notPending.insert(QStringLiteral("pending"), false);
    QTest::newRow("reuse") << open << "Yes" << true;
    QTest::newRow("decline") << open << "No" << false;
    QTest::newRow("empty authorisation id") << noId << "" << false;
    QTest::newRow("not pending") << notPending << "" << false;
    // A failed check must not stop the customer: the new payment starts without a question.
    QTest::newRow("check fails") << QVariantMap() << "" << false;
}

void TestCheckoutPayment::paypal_check()
{
    QFETCH(QVariantMap, open);
    QFETCH(QString, answer);
    QFETCH(bool, reused);

    const QByteArray tz = qgetenv("TZ");
    // The question shows local time. Berlin was one hour ahead of UTC at that moment, so a fixed
    // zone makes the expected text the same on every machine.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take over the changed variable, and again after it is restored below.
    tzset();
    startLoggedIn();
    toPaymentPage();
    const QString aid = aidOf(dialog) + QStringLiteral("-4711");
    if (open.isEmpty())
        api->queueHttpStatus(QStringLiteral("kv5paypalcheck"), 500);
    else
        payments->setOpenAuthorization(aid, open);
    // Queued before Next is pressed, as the question is the first box to appear in these rows.
    if (!answer.isEmpty())
        answerer->answerNext(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
    // Without reuse a new payment follows, with its announcement and its wait dialog.
    if (!reused) {
        answerer->answerNext(QStringLiteral("OK"));
        answerer->answerNext(QStringLiteral("Aktualisieren"));
    }
    // Does not use payWith(), which waits for a "kv5paypal" request; with reuse that request is
    // never sent.
    dialog->ui->rbPaypal->setChecked(true);
    dialog->ui->ButtonNext->click();
    if (reused) {
        QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 4);
    } else {
        QVERIFY(browser->waitForCount(1));
    }
    // The process-wide zone is put back before the results are compared, so a failed comparison
    // can't leave it changed for later tests.
    if (tz.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", tz);
    tzset();

    if (!answer.isEmpty()) {
        QVERIFY(answerer->count() >= 1);
        const kvtest::ModalRecord question = answerer->records().first();
        QCOMPARE(question.title, QStringLiteral("PayPal"));
        QCOMPARE(question.text,
                 QStringLiteral("Es liegt bereits eine freigegebene PayPal-Zahlung über 12,50 € vor (vom 01.01.1970 "
                                "01:00 Uhr), die noch nicht eingezogen wurde.\n\nMöchten Sie diese Zahlung jetzt "
                                "verwenden, statt eine neue PayPal-Freigabe zu starten?"));
        QVERIFY(logHas(QStringLiteral("handlePaypalCheckResult: offene Freigabe gefunden, amount=12.5")));
    } else {
        QVERIFY(answerer->count() >= 1);
        // The announcement of the browser bears the title "PayPal" as well, so the title can't
        // rule out the question; the start of its text does.
        QVERIFY(answerer->records().first().title != QLatin1String("PayPal")
                || !answerer->records().first().text.startsWith(QStringLiteral("Es liegt")));
    }

    kvsettings::Settings settings;
    if (reused) {
        // A reused authorisation needs neither a new payment nor the browser.
        QCOMPARE(api->requests(QStringLiteral("kv5paypal")).size(), 0);
        QCOMPARE(browser->count(), 0);
        QCOMPARE(settings.value(QStringLiteral("PaypalPayment/AuthorizationID")).toString(), QStringLiteral("AUTH-77"));
        QCOMPARE(settings.value(QStringLiteral("PaypalPayment/paymentID")).toString(), QStringLiteral("PAYID-77"));
        const QVariantMap data = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
        QCOMPARE(data.value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("paypal"));
        const QVariantMap paypal = data.value(QStringLiteral("paypal")).toMap();
        QCOMPARE(paypal.value(QStringLiteral("AuthorizationID")).toString(), QStringLiteral("AUTH-77"));
        QCOMPARE(paypal.value(QStringLiteral("paymentID")).toString(), QStringLiteral("PAYID-77"));
        // The reused payment has no such values, but the order still names both keys, with empty
        // text.
        QVERIFY(paypal.contains(QStringLiteral("ectoken")) && paypal.value(QStringLiteral("ectoken")).toString().isEmpty());
        QVERIFY(paypal.contains(QStringLiteral("payerID")) && paypal.value(QStringLiteral("payerID")).toString().isEmpty());
    } else {
        QCOMPARE(api->requests(QStringLiteral("kv5paypal")).size(), 1);
        const QString ref = bodyOf(api->requests(QStringLiteral("kv5paypal")).first())
                                .value(QStringLiteral("data")).toMap().value(QStringLiteral("ppref")).toString();
        QVERIFY(kUuid.match(ref).hasMatch());
        QCOMPARE(dialog->paypalRef, ref);
        // Until the new payment is decided, no authorisation may be stored.
        QVERIFY(!settings.contains(QStringLiteral("PaypalPayment/AuthorizationID")));
    }
}

void TestCheckoutPayment::paypal_deliveryAddress_data()
{
    QTest::addColumn<bool>("separate");
    QTest::addColumn<bool>("station");
    QTest::addColumn<QVariantMap>("expected"); // empty: no delivery address sent
    QTest::newRow("billing address only") << false << false << QVariantMap();
    QTest::newRow("separate address")
        << true << false
        << QVariantMap{{"vorname", "Hans"}, {"name", "Berg"}, {"firma", "Berg GmbH"}, {"strasse", "Hauptstr."},
                       {"hnr", "3"}, {"plz", "10115"}, {"ort", "Berlin"}, {"land", "Österreich"}};
    // The parcel station takes precedence over the separate address. The customer's post number
    // travels as "firma", the station's number as "hnr", and the street is the fixed word
    // "Packstation".
    QTest::newRow("parcel station")
        << true << true
        << QVariantMap{{"vorname", "Paul"}, {"name", "Post"}, {"firma", "123456789"}, {"strasse", "Packstation"},
                       {"hnr", "105"}, {"plz", "04109"}, {"ort", "Leipzig"}, {"land", "Deutschland"}};
}

void TestCheckoutPayment::paypal_deliveryAddress()
{
    QFETCH(bool, separate);
    QFETCH(bool, station);
    QFETCH(QVariantMap, expected);
    startLoggedIn();
    toPaymentPage();
    Ui::CartDialog* ui = dialog->ui;
    // Both sets of fields are filled in every row, so the rows also show that fields which are
    // filled but not chosen are not sent.
    ui->cbLieferanschrift->setChecked(separate);
    ui->cbPackstation->setChecked(station);
    ui->edLiVorname->setText(QStringLiteral("Hans"));
    ui->edLiName->setText(QStringLiteral("Berg"));
    ui->edLiFirma->setText(QStringLiteral("Berg GmbH"));
    ui->edLiStrasse->setText(QStringLiteral("Hauptstr."));
    ui->edLiHausnummer->setText(QStringLiteral("3"));
    ui->edLiPLZ->setText(QStringLiteral("10115"));
    ui->edLiOrt->setText(QStringLiteral("Berlin"));
    // In a list that is not editable, setCurrentText() only picks an entry that exists. Made
    // editable, the box takes the country whatever its list holds.
    ui->cbLiLand->setEditable(true);
    ui->cbLiLand->setCurrentText(QStringLiteral("Österreich"));
    ui->edPackVorname->setText(QStringLiteral("Paul"));
    ui->edPackName->setText(QStringLiteral("Post"));
    ui->edPostnummer->setText(QStringLiteral("123456789"));
    ui->edPackstationNR->setText(QStringLiteral("105"));
    ui->edPackPLZ->setText(QStringLiteral("04109"));
    ui->edPackOrt->setText(QStringLiteral("Leipzig"));
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    QVERIFY(!payWith(ui->rbPaypal, QStringLiteral("kv5paypal")).isEmpty());
    QVERIFY(browser->waitForCount(1));
    const QVariantMap data = bodyOf(api->requests(QStringLiteral("kv5paypal")).first()).value(QStringLiteral("data")).toMap();
    // Without a chosen delivery address the key has to be absent, not empty.
    QCOMPARE(data.contains(QStringLiteral("lieferadresse")), !expected.isEmpty());
    if (!expected.isEmpty())
        QCOMPARE(data.value(QStringLiteral("lieferadresse")).toMap(), expected);
}

void TestCheckoutPayment::paypal_reply_data()
{
    QTest::addColumn<QVariantMap>("reply");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("token");
    // Wraps an address in the form of the reply's "links" part.
    const auto links = [](const QString& url) { return QVariantMap{{QStringLiteral("approval_url"), url}}; };
    QTest::newRow("address and token")
        << QVariantMap{{"token", "t-2"}, {"links", links("https://127.0.0.1:1/approve")}} << true << "t-2";
    // A reply without a token empties the session token; the earlier one is not kept.
    QTest::newRow("no token empties it") << QVariantMap{{"links", links("https://127.0.0.1:1/approve")}} << true << "";
    QTest::newRow("no address") << QVariantMap{{"token", "t-3"}} << false << "t-3";
    // Only https addresses may reach the browser. The token of such a reply is taken over all the
    // same.
    QTest::newRow("plain http address") << QVariantMap{{"token", "t-4"}, {"links", links("http://127.0.0.1:1/approve")}}
                                        << false << "t-4";
    QTest::newRow("other scheme") << QVariantMap{{"token", "t-5"}, {"links", links("file:///etc/passwd")}} << false
                                  << "t-5";
}

void TestCheckoutPayment::paypal_reply()
{
    QFETCH(QVariantMap, reply);
    QFETCH(bool, opened);
    QFETCH(QString, token);
    startLoggedIn();
    toPaymentPage();
    // Takes the place of the payment lab's own reply for one request, so the address can be
    // missing or of the wrong scheme.
    api->queueSuccess(QStringLiteral("kv5paypal"), reply);
    // Answers the announcement if the address is accepted and the error box if it is not.
    answerer->answerNext(QStringLiteral("OK"));
    if (opened)
        answerer->answerNext(QStringLiteral("Aktualisieren"));
    payWith(dialog->ui->rbPaypal, QStringLiteral("kv5paypal"));
    QVERIFY(answerer->waitForCount(1, 10000));
    // Checked in both cases, because the token counts independently of the address.
    QCOMPARE(tokenOf(dialog), token);
    if (opened) {
        QVERIFY(browser->waitForCount(1));
        QCOMPARE(browser->last(), QUrl(reply.value("links").toMap().value("approval_url").toString()));
        QVERIFY(dialog->paypalWaiting);
    } else {
        QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
        QCOMPARE(answerer->last().text,
                 QStringLiteral("PayPal hat keine Freigabe-Adresse geliefert. Bitte versuchen Sie es erneut."));
        QCOMPARE(browser->count(), 0);
        // After a refused address Next has to be free again, or the customer could not try once
        // more.
        QVERIFY(dialog->ui->ButtonNext->isEnabled());
        QVERIFY(!dialog->paypalWaiting);
        QVERIFY(logHas(QStringLiteral("ParsePaypal: KEINE approval_url, ref=") + dialog->paypalRef));
    }
}

void TestCheckoutPayment::paypal_decision_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // "approved" alone is not enough. Without an authorisation id in the reply the payment counts
    // as not completed, whether the transactions or only their related resources are missing.
    QTest::newRow("approved without transactions")
        << "approved" << QVariantMap{{"paypal", QVariantMap{{"state", "approved"}, {"transactions", QVariantList()}}}}
        << "PayPal"
        << "Die PayPal-Zahlung konnte nicht abgeschlossen werden. Bitte versuchen Sie es erneut oder wählen Sie eine "
           "andere Zahlart.";
    QTest::newRow("approved without related resources")
        << "approved"
        << QVariantMap{{"paypal", QVariantMap{{"transactions", QVariantList{QVariantMap{{"related_resources", QVariantList()}}}}}}}
        << "PayPal"
        << "Die PayPal-Zahlung konnte nicht abgeschlossen werden. Bitte versuchen Sie es erneut oder wählen Sie eine "
           "andere Zahlart.";
    QTest::newRow("cancelled") << "cancelled" << QVariantMap() << "Paypal"
                               << "Die Zahlung wurde abgebrochen, bitte wählen Sie eine andere Zahlart oder versuchen "
                                  "Sie es erneut.";
    // For a failed payment the provider's own message is shown unchanged.
    QTest::newRow("failed") << "failed" << QVariantMap{{"paypal", QVariantMap{{"message", "Karte abgelehnt"}}}} << "Fehler"
                            << "Karte abgelehnt";
}

void TestCheckoutPayment::paypal_decision()
{
    QFETCH(QString, status);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, title);
    QFETCH(QString, text);
    startLoggedIn();
    toPaymentPage();
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    const QString ref = payWith(dialog->ui->rbPaypal, QStringLiteral("kv5paypal"));
    QVERIFY(browser->waitForCount(1));
    // The wait dialog has to be open before the status changes, so that the third box can only be
    // the decision.
    QVERIFY(answerer->waitForCount(2));
    // Changes the payment in the lab; the dialog learns of it with the poll below.
    payments->setStatus(ref, status, QStringLiteral("paypal"), extra);
    answerer->answerNext(QStringLiteral("OK"));
    dialog->pollPaypalStatus();
    // Announcement, wait dialog, decision: the third record is the one to examine.
    QVERIFY(answerer->waitForCount(3, 10000));
    QCOMPARE(answerer->last().title, title);
    QCOMPARE(answerer->last().text, text);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    QVERIFY(!dialog->paypalWaiting);
    // An undone payment must leave neither a payment type in the order nor an authorisation in the
    // settings.
    QVERIFY(!orderMapOf(dialog).value(QStringLiteral("data")).toMap().contains(QStringLiteral("paymenttyp")));
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("PaypalPayment/AuthorizationID")));
}

void TestCheckoutPayment::paypal_decisionOffPaymentPage_changesNothing()
{
    start();
    // Page 2 lies before the payment page. Results of a payment count only while page 3 is shown.
    dialog->ui->stackedWidget->setCurrentIndex(2);
    const QVariantMap before = orderMapOf(dialog);
    const QVariantMap related{{"authorization", QVariantMap{{"id", "AUTH-9"}}}};
    // The reply carries an authorisation id at the full depth the dialog reads, so its being
    // ignored comes from the page and not from a gap in the data.
    dialog->PaypalGet(QVariantMap{
        {"ProductName", "paypal"},
        {"action", "ppreturn"},
        {"paymentID", "P-9"},
        {"paypal", QVariantMap{{"transactions", QVariantList{QVariantMap{{"related_resources", QVariantList{related}}}}}}}});
    // The opposite result is ignored just as quietly: no box appears for the cancellation.
    dialog->PaypalGet(QVariantMap{{"action", "ppcancel"}});
    QCOMPARE(orderMapOf(dialog), before);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    QCOMPARE(answerer->count(), 0);
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("PaypalPayment/AuthorizationID")));
}

void TestCheckoutPayment::payment_requestFails_enablesNext_data()
{
    QTest::addColumn<QString>("action");
    // 0 HTTP error, 1 error code, 2 no JSON; after error code 2 a re-login
    // that 3 is refused or 4 gets an HTTP error.
    QTest::addColumn<int>("kind");
    QTest::newRow("PayPal, HTTP error") << "kv5paypal" << 0;
    QTest::newRow("PayPal, error code") << "kv5paypal" << 1;
    QTest::newRow("card, HTTP error") << "kv5stripe" << 0;
    QTest::newRow("card, no JSON") << "kv5stripe" << 2;
    QTest::newRow("PayPal, re-login refused") << "kv5paypal" << 3;
    QTest::newRow("PayPal, re-login HTTP error") << "kv5paypal" << 4;
    QTest::newRow("card, re-login refused") << "kv5stripe" << 3;
    QTest::newRow("card, re-login HTTP error") << "kv5stripe" << 4;
}

void TestCheckoutPayment::payment_requestFails_enablesNext()
{
    QFETCH(QString, action);
    QFETCH(int, kind);
    startLoggedIn();
    toPaymentPage();
    // Counted after the page was prepared, so later growth comes only from the payment itself.
    const int logins = api->requests(QStringLiteral("kv5getadress")).size();
    if (kind == 0)
        api->queueHttpStatus(action, 500);
    else if (kind == 1)
        api->queueError(action, 6, QStringLiteral("kaputt"));
    else if (kind == 2)
        api->queueBody(action, "<html>");
    if (kind >= 3)
        queueFailedRelogin(action, kind == 3);
    // A standing answer, since a retry further down brings more boxes than the first failure.
    answerer->answerAll(QStringLiteral("OK"));
    QRadioButton* choice = choiceFor(action);
    payWith(choice, action);
    QVERIFY(answerer->waitForCount(1, 10000));
    // Next may be released shortly after the box has closed, so the check waits.
    QTRY_VERIFY(dialog->ui->ButtonNext->isEnabled());
    QCOMPARE(browser->count(), 0);
    QVERIFY(!dialog->paypalWaiting);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);
    // The remaining checks concern only the rows with a re-login.
    if (kind < 3)
        return;
    // One expired token leads to one login attempt. A failed attempt must not be repeated on its
    // own.
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), logins + 1);
    // The customer sees one box for the whole failure, not one for the request and another for the
    // login.
    QCOMPARE(answerer->count(), 1);
    if (kind == 3)
        QCOMPARE(answerer->last().text, QStringLiteral("E-Mail-Adresse oder Passwort nicht korrekt !"));
    // "Weiter" again: the payment is asked for once more and reaches the
    // browser.
    QVERIFY(!payWith(choice, action).isEmpty());
    QTRY_COMPARE(browser->count(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), logins + 1);
}

void TestCheckoutPayment::payment_failedRelogin_nextLoginReloginsAgain_data()
{
    QTest::addColumn<QString>("action");
    // The first re-login is refused (true) or gets an HTTP error (false).
    QTest::addColumn<bool>("refused");
    QTest::newRow("PayPal, re-login refused") << "kv5paypal" << true;
    QTest::newRow("PayPal, re-login HTTP error") << "kv5paypal" << false;
    QTest::newRow("card, re-login refused") << "kv5stripe" << true;
    QTest::newRow("card, re-login HTTP error") << "kv5stripe" << false;
}

void TestCheckoutPayment::payment_failedRelogin_nextLoginReloginsAgain()
{
    // A failed re-login on "Weiter" does not use up the re-login of that
    // request: after a new login whose token expires as well, "Weiter" logs
    // in again once and the request reaches the server.
    QFETCH(QString, action);
    QFETCH(bool, refused);
    startLoggedIn();
    toPaymentPage();
    // The first failure: the request finds its token expired and the login after it fails.
    queueFailedRelogin(action, refused);
    answerer->answerAll(QStringLiteral("OK"));
    QRadioButton* choice = choiceFor(action);
    payWith(choice, action);
    QVERIFY(answerer->waitForCount(1, 10000));
    QTRY_VERIFY(dialog->ui->ButtonNext->isEnabled());
    QTRY_VERIFY(!QApplication::overrideCursor());

    // The customer goes back and on again: a new login, whose token expires
    // before "Weiter".
    dialog->ui->stackedWidget->setCurrentIndex(2);
    // Returns only after the new login has been answered, so the token read next is the new one.
    toPaymentPage();
    QTRY_VERIFY(!tokenOf(dialog).isEmpty());
    // This time the lab really stops accepting the token, unlike the queued error above.
    api->expireToken(tokenOf(dialog));
    // Both counts are taken after the new login, so they measure only the next press of Next.
    const int logins = api->requests(QStringLiteral("kv5getadress")).size();
    const int sent = api->requests(action).size();
    QVERIFY(!payWith(choice, action).isEmpty() || action == QLatin1String("kv5stripe"));
    QTRY_COMPARE(api->requests(QStringLiteral("kv5getadress")).size(), logins + 1);
    QTRY_VERIFY(!QApplication::overrideCursor());
    QTRY_VERIFY(dialog->ui->ButtonNext->isEnabled());
    // The request is counted once in all, and the count of boxes below shows that this expiry went
    // by without a message.
    QCOMPARE(api->requests(action).size(), sent + 1);
    QCOMPARE(answerer->count(), 1);
    // The new token holds: "Weiter" reaches the payment page.
    payWith(choice, action);
    QTRY_COMPARE(browser->count(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), logins + 1);
}

void TestCheckoutPayment::payment_withoutLogin_hints()
{
    start();
    toPaymentPage();
    answerer->answerAll(QStringLiteral("OK"));
    for (QRadioButton* choice : {dialog->ui->rbPaypal, dialog->ui->rbStripe}) {
        // Clears the records of the first choice, so the count of one below holds for each choice
        // alone. The standing answer is set again after that.
        answerer->clear();
        answerer->answerAll(QStringLiteral("OK"));
        choice->setChecked(true);
        dialog->ui->ButtonNext->click();
        // The hint appears during the click itself, before any request is made.
        QCOMPARE(answerer->count(), 1);
        QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
        QVERIFY(answerer->last().text.startsWith(QStringLiteral("Bitte melden sie sich an")));
        QVERIFY(dialog->ui->ButtonNext->isEnabled());
    }
    QTest::qWait(100);
    // Counts all actions, so a login attempt would show here too. The pause before it gives late
    // requests time to arrive.
    QCOMPARE(api->requests().size(), 0);
}

// ---- card payment ------------------------------------------------------------------

void TestCheckoutPayment::card_requestAndPage()
{
    // Has to be stored before the dialog starts; the request then carries "testmode" as a JSON
    // true.
    kvsettings::Settings().setValue(QStringLiteral("Debug/PaymentTestmode"), true);
    startLoggedIn();
    toPaymentPage();
    const QString token = tokenOf(dialog);
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    const QString ref = payWith(dialog->ui->rbStripe, QStringLiteral("kv5stripe"));
    QVERIFY(kUuid.match(ref).hasMatch());
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("STRIPE"));
    const QVariantMap body = bodyOf(api->requests(QStringLiteral("kv5stripe")).first());
    QCOMPARE(body.value(QStringLiteral("token")).toString(), token);
    QVERIFY(!body.contains(QStringLiteral("user")));
    QCOMPARE(body.value(QStringLiteral("testmode")), QVariant(true));
    const QVariantMap data = body.value(QStringLiteral("data")).toMap();
    // A QVariantMap lists its keys in sorted order, so this is the complete content. Unlike
    // PayPal, card payment sends no billing address.
    QCOMPARE(data.keys(), (QStringList{"aid", "ppref", "summe"}));
    QCOMPARE(data.value(QStringLiteral("aid")).toString(), aidOf(dialog) + QStringLiteral("-4711"));
    QCOMPARE(data.value(QStringLiteral("summe")).toString(), dialog->paymentSumme());
    QVERIFY(browser->waitForCount(1));
    QCOMPARE(browser->last().path(), QStringLiteral("/pay/stripe"));
    QVERIFY(answerer->waitForCount(2));
    QCOMPARE(answerer->records().first().title, QStringLiteral("Stripe"));
    // While the wait runs, Next stays disabled, which keeps the customer from starting a second
    // payment.
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
}

void TestCheckoutPayment::card_reply_data()
{
    QTest::addColumn<QVariantMap>("reply");
    // An empty address, a missing one and one without https are all answered with the same
    // message.
    QTest::newRow("empty address") << QVariantMap{{"stripe_url", ""}};
    QTest::newRow("no address") << QVariantMap();
    QTest::newRow("plain http") << QVariantMap{{"stripe_url", "http://127.0.0.1:1/pay"}};
}

void TestCheckoutPayment::card_reply()
{
    QFETCH(QVariantMap, reply);
    startLoggedIn();
    toPaymentPage();
    api->queueSuccess(QStringLiteral("kv5stripe"), reply);
    answerer->answerAll(QStringLiteral("OK"));
    payWith(dialog->ui->rbStripe, QStringLiteral("kv5stripe"));
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text,
             QStringLiteral("Stripe hat keine Zahlungsseite geliefert. Bitte versuchen Sie es erneut."));
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    // Neither the browser nor the wait may start, so the customer stays free to choose again.
    QCOMPARE(browser->count(), 0);
    QVERIFY(!dialog->paypalWaiting);
}

void TestCheckoutPayment::card_decision_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QVariantMap>("extra");
    // Besides marking the paid rows, an empty title tells card_decision() not to expect a box.
    QTest::addColumn<QString>("title"); // empty: paid
    QTest::addColumn<QString>("text");
    const QString cancelled =
        QStringLiteral("Die Zahlung wurde abgebrochen. Bitte wählen Sie eine Zahlart oder versuchen Sie es erneut.");
    const QString failed = QStringLiteral("Die Stripe-Zahlung konnte nicht abgeschlossen werden.");
    QTest::newRow("cancelled") << "cancelled" << QVariantMap() << "Stripe" << cancelled;
    // The provider's action outweighs the status: "approved" with "stripe_cancel" counts as
    // cancelled, and with "error" as failed.
    QTest::newRow("approved but cancelled at the provider")
        << "approved" << QVariantMap{{"action", "stripe_cancel"}} << "Stripe" << cancelled;
    QTest::newRow("error") << "error" << QVariantMap() << "Fehler" << failed;
    QTest::newRow("error action") << "approved" << QVariantMap{{"action", "error"}} << "Fehler" << failed;
    QTest::newRow("paid") << "paid" << QVariantMap{{"session", "cs_1"}, {"paymentintent", "pi_1"}} << "" << "";
    // Missing ids do not undo a payment; the order then carries both keys with empty text.
    QTest::newRow("paid without ids") << "paid" << QVariantMap() << "" << "";
}

void TestCheckoutPayment::card_decision()
{
    QFETCH(QString, status);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, title);
    QFETCH(QString, text);
    startLoggedIn();
    toPaymentPage();
    answerer->answerNext(QStringLiteral("OK"));
    answerer->answerNext(QStringLiteral("Aktualisieren"));
    const QString ref = payWith(dialog->ui->rbStripe, QStringLiteral("kv5stripe"));
    // Waits until the wait dialog has been met, so that the reply queued next is there for the
    // poll below.
    QVERIFY(answerer->waitForCount(2));
    // The provider's own "action" travels in the status reply as it is.
    QVariantMap reply = extra;
    // Inserted after the row's own values, so the status always comes from the row's first column.
    reply.insert(QStringLiteral("ppstatus"), status);
    reply.insert(QStringLiteral("ProductName"), QStringLiteral("stripe"));
    api->queueReply(kStatus, LabReply::json(reply));
    // A paid order moves on without a box. An answer queued for it would be left over.
    if (!title.isEmpty())
        answerer->answerNext(QStringLiteral("OK"));
    dialog->pollPaypalStatus();
    if (title.isEmpty()) {
        QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 4);
        const QVariantMap data = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
        QCOMPARE(data.value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("stripe"));
        // Compares the whole map. An id that the row leaves out is expected as an empty string,
        // not as a missing key.
        QCOMPARE(data.value(QStringLiteral("stripe")).toMap(),
                 (QVariantMap{{"session", extra.value("session").toString()},
                              {"paymentintent", extra.value("paymentintent").toString()}}));
        QVERIFY(dialog->ui->lbZSonstiges->text().startsWith(QStringLiteral("Die Zahlung erfolgt per Kreditkarte")));
        // Still only the announcement and the wait dialog.
        QCOMPARE(answerer->count(), 2);
    } else {
        QVERIFY(answerer->waitForCount(3, 10000));
        QCOMPARE(answerer->last().title, title);
        QCOMPARE(answerer->last().text, text);
        QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 3);
        QVERIFY(!orderMapOf(dialog).value(QStringLiteral("data")).toMap().contains(QStringLiteral("paymenttyp")));
    }
    QVERIFY(!dialog->paypalWaiting);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
}

// ---- the lab's payment page ---------------------------------------------------------------

void TestCheckoutPayment::labPage_buttonsDecide()
{
    QNetworkAccessManager network;
    // Fetches a page and waits for it, up to ten seconds. Without an HTTP reply the status becomes
    // 0, which no comparison below accepts.
    const auto get = [&](const QString& pathAndQuery, int* status) {
        QNetworkReply* reply = network.get(QNetworkRequest(QUrl(lab.url(pathAndQuery))));
        // The spy is set up before the event loop runs again, so the end of the request can't be
        // missed.
        QSignalSpy done(reply, &QNetworkReply::finished);
        done.wait(10000);
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray body = reply->readAll();
        // The reply belongs to the caller of get(). It is released through the event loop, as it
        // may still be finishing its signal.
        reply->deleteLater();
        return QString::fromUtf8(body);
    };
    for (const QString& provider : {QStringLiteral("paypal"), QStringLiteral("stripe")}) {
        const QString ref = QStringLiteral("page-") + provider;
        // Creates the payment together with its provider, on which the word for an approval
        // depends.
        payments->setStatus(ref, QStringLiteral("pending"), provider);
        int status = 0;
        const QString page = get(QStringLiteral("/pay/%1?ref=%2").arg(provider, ref), &status);
        QCOMPARE(status, 200);
        // The page offers both decisions as forms and hands the payment's reference on with them.
        QVERIFY(page.contains(QStringLiteral("action=\"/pay/approve\"")));
        QVERIFY(page.contains(QStringLiteral("action=\"/pay/cancel\"")));
        QVERIFY(page.contains(QStringLiteral("value=\"%1\"").arg(ref)));

        get(QStringLiteral("/pay/approve?ref=") + ref, &status);
        QCOMPARE(status, 200);
        // The same button gives "paid" for card payment and "approved" for PayPal, the words the
        // dialog expects from each provider.
        QCOMPARE(payments->payment(ref).status,
                 provider == QLatin1String("stripe") ? QStringLiteral("paid") : QStringLiteral("approved"));
        get(QStringLiteral("/pay/cancel?ref=") + ref, &status);
        // A cancellation after the approval still takes effect: the last button pressed decides.
        QCOMPARE(payments->payment(ref).status, QStringLiteral("cancelled"));
    }
    int status = 0;
    get(QStringLiteral("/pay/approve?ref=unknown"), &status);
    QCOMPARE(status, 404);
    // An unknown reference is refused and must not create a payment by the way.
    QVERIFY(!payments->hasPayment(QStringLiteral("unknown")));
}

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// at the end of this same file.
KV_TEST_MAIN(TestCheckoutPayment)
#include "tst_checkout_payment.moc"
