// The cart's customer page against the test lab's order server: the stored
// login, the login and logout button, the customer record of a login reply
// and the cart's reply handler.

#include "AccountForms.h"
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "SettingsAccess.h"

#include "ui_CartDialog.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

// Turns a recorded request's JSON body into a map. A body that isn't a JSON object gives an empty
// map, so a check like !contains("token") would pass on it. Pair such checks with one that expects
// a value, as storedCredentials_sendOneLogin() does with user and pass.
QVariantMap bodyOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

// The action of a login request. The tests count logins with requests(kGetAdress) and script the
// server's answers to a login by queueing replies under the same name.
const QString kGetAdress = QStringLiteral("kv5getadress");

} // namespace

// One lab server and one price plugin serve the whole run. The order API, the box answerer, the
// settings and the data folder start anew for every test function and data row. Most tests follow
// one pattern: prepare the server record and the settings, call start(), act on the widgets, then
// compare the requests, the settings and the dialog's state.
class TestCheckoutCustomer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void storedCredentials_sendOneLogin();
    void storedTokenAlone_sendsNothing();
    void returningGuest_logsInWithGeneratedCredentials();
    void loginButton_emptyField_marksAndHints();
    void acceptedRecord_data();
    void acceptedRecord();
    void loginButton_handsCredentialsToPriceAndRepricesNet();
    void refusedRecord_changesNothing_data();
    void refusedRecord_changesNothing();
    void delivery_data();
    void delivery();
    void logout_clearsAndLogsInAgain();
    void enterKey_data();
    void enterKey();
    void passwordLink_whole_data();
    void passwordLink_whole();
    void lateLoginReplyAfterLogout_ignored();
    void replyOfOtherAction_ignored();
    void handler_classification_data();
    void handler_classification();
    void handler_unreadableBody_onlyWarns();
    void handler_expiredToken_reloginOnce();
    void registration_checks_data();
    void registration_checks();
    void registration_sendsAndLogsIn();
    void registration_parcelStation_data();
    void registration_parcelStation();
    void guest_generatedCredentials();
    void addressChange_data();
    void addressChange();
    void addressChange_expiredToken_relogin();
    void addressChange_reloginFails_enablesNext_data();
    void addressChange_reloginFails_enablesNext();
    void registration_refused_enablesNext();
    void toggles_pickupAndShipping();
    void shippingAtStart_offersDeliveryAddress();

private:
    void fillAddress();
    void chooseRegistration(const QString& email, const QString& password, const QString& repeat);
    // The tests address the cart's pages by index: 1 is the customer page, 2 the page that follows
    // a successful "Weiter", and entering 3 sends a login of its own.
    void toCustomerPage() { dialog->ui->stackedWidget->setCurrentIndex(1); }
    void clickNext() { dialog->ui->ButtonNext->click(); }

    CartDialog* start();
    void typeLogin(const QString& email, const QString& password);
    // The same button logs in and out. Its text tells which comes next: "anmelden" while nobody is
    // logged in, "abmelden" after a customer's login. A guest's login leaves it at "anmelden".
    void clickLogin() { dialog->ui->btAnmelden->click(); }

    // Declared before api, which is built on it, so that it is destroyed after api.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    // Fetched once in initTestCase() and handed to every dialog; this class never deletes it.
    PreisInterface* preis = nullptr;
    // Becomes null by itself when the dialog is deleted. That lets a test delete the dialog early,
    // as guest_generatedCredentials() does, without cleanup() deleting it a second time.
    QPointer<CartDialog> dialog;
};

void TestCheckoutCustomer::initTestCase()
{
    // A failure here ends the run before the first test, since Qt Test skips the test functions
    // when initTestCase() fails.
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    // The port is known only once the lab has started, so this has to follow the start.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutCustomer::init()
{
    // Without this, a login stored by the previous test or data row would be sent as soon as the
    // next dialog opens.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    api = std::make_unique<OrderApiLab>(lab);
    // The default customer under kEmail and kPassword. Tests that need another status, group or
    // delivery address replace it with setCustomer() before they log in.
    api->addCustomer(accounttest::customer());
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    // The default answer to message boxes. Tests then read from the answerer how many boxes came
    // and what the last one said.
    answerer->answerAll(QStringLiteral("OK"));
    // Gives the cart one order to show. It has to come after the data folder was removed above, or
    // the file would be deleted with it.
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));
}

void TestCheckoutCustomer::cleanup()
{
    // The dialog goes first, while the answerer and the order API it works with still exist.
    delete dialog.data();
    endOwnersRun();
    answerer.reset();
    api.reset();
    // handler_classification() shortens the request timeout for its stalled reply; the tests after
    // it need the normal times back.
    OrderApiTiming::reset();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    // Every path of the handler leaves the override cursor as it found it.
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// Opens the cart without waiting for a login. Stored credentials and server records must be in
// place before the call, and a test that needs the login finished has to wait for angemeldet or
// for the button's text.
CartDialog* TestCheckoutCustomer::start()
{
    dialog = startDialog(nullptr, preis);
    dialog->show();
    return dialog;
}

// Fills in the login fields and nothing more; the login itself starts with the button or with
// Enter.
void TestCheckoutCustomer::typeLogin(const QString& email, const QString& password)
{
    dialog->ui->edRegUsername->setText(email);
    dialog->ui->edRegPasswort->setText(password);
}

// A stored user name and password are enough for the cart to log in by itself when it opens, with
// exactly one request.
void TestCheckoutCustomer::storedCredentials_sendOneLogin()
{
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QCOMPARE(dialog->ui->edRegUsername->text(), kEmail);
    // The reply arrives through the event loop, so the test waits for the button's new text before
    // it looks at the requests and what they carried.
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    const QList<LabRequest> logins = api->requests(kGetAdress);
    QCOMPARE(logins.size(), 1);
    const QVariantMap body = bodyOf(logins.first());
    // User and password travel in an encoded form and must be decoded before they can be compared
    // with the plain texts.
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value("user").toString()), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value("pass").toString()), kPassword);
    // A login by credentials carries neither customer data nor a token. With a token at hand the
    // cart sends that instead, see handler_expiredToken_reloginOnce().
    QVERIFY(!body.contains("data"));
    QVERIFY(!body.contains("token"));
}

void TestCheckoutCustomer::storedTokenAlone_sendsNothing()
{
    // The token is one the lab has just issued. So it is the missing user name and password that
    // keep the cart from logging in, not a token the server would refuse.
    kvsettings::Settings().setValue("Userdata/token", OrderApiCrypto::toStoredForm(api->issueToken(kEmail)));
    start();
    // Nothing can be waited for when nothing should happen. The pause gives an unwanted request
    // time to reach the lab before the count is taken.
    QTest::qWait(200);
    QCOMPARE(api->requests().size(), 0);
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
}

// A guest who comes back is logged in with the credentials stored for them, but the page doesn't
// show it: the login fields stay empty, the button still reads "anmelden" and the guest choice
// stays checked and enabled.
void TestCheckoutCustomer::returningGuest_logsInWithGeneratedCredentials()
{
    OrderApiLab::Customer guest = accounttest::customer();
    // User name and password have the shape that guest_generatedCredentials() expects of generated
    // ones: 32 lower-case hex digits.
    guest.email = QStringLiteral("0123456789abcdef0123456789abcdef");
    guest.password = QStringLiteral("fedcba9876543210fedcba9876543210");
    api->addCustomer(guest);
    accounttest::storeCredentials(guest.email, guest.password);
    kvsettings::Settings().setValue("Userdata/gast", true);

    start();
    // Waits for the flag and not for the button, because the button's text doesn't change for a
    // guest.
    QTRY_VERIFY(dialog->angemeldet);
    QVERIFY(dialog->ui->edRegUsername->text().isEmpty());
    QVERIFY(dialog->ui->edRegPasswort->text().isEmpty());
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    QVERIFY(dialog->ui->rbGast->isChecked());
    QVERIFY(dialog->ui->rbGast->isEnabled());
    const QList<LabRequest> logins = api->requests(kGetAdress);
    QCOMPARE(logins.size(), 1);
    QCOMPARE(OrderApiCrypto::fromRequestForm(bodyOf(logins.first()).value("user").toString()), guest.email);
    QCOMPARE(accounttest::stored("Userdata/user"), guest.email);
    QVERIFY(kvsettings::Settings().value("Userdata/gast").toBool());
}

void TestCheckoutCustomer::loginButton_emptyField_marksAndHints()
{
    start();
    // The e-mail address is filled in and the password left empty, so exactly one of the two
    // fields may be marked afterwards.
    typeLogin(kEmail, QString());
    clickLogin();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, QStringLiteral("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das "
                                                   "Feld Passwort aus um sich anzumelden."));
    QVERIFY(AccountForms::isMarked(dialog->ui->edRegPasswort));
    QVERIFY(!AccountForms::isMarked(dialog->ui->edRegUsername));
    // The hint must take the place of the login, not come in addition to it; the pause lets a
    // request that was sent all the same show up.
    QTest::qWait(100);
    QCOMPARE(api->requests().size(), 0);
}

// The server statuses 1 and 4 both count as accepted. The customer group decides on net prices:
// groups 2 and 4 see them, groups 1 and 3 don't.
void TestCheckoutCustomer::acceptedRecord_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("netto");
    QTest::newRow("active, group 1") << 1 << 1 << false;
    QTest::newRow("active, group 2") << 1 << 2 << true;
    QTest::newRow("inactive-but-accepted 4, group 3") << 4 << 3 << false;
    QTest::newRow("status 4, group 4") << 4 << 4 << true;
}

// Follows one accepted record to each place where the cart keeps it: the dialog's members, the
// settings, the order map and the address fields. A change to the reader of login replies has to
// keep all four in step.
void TestCheckoutCustomer::acceptedRecord()
{
    QFETCH(int, status);
    QFETCH(int, group);
    QFETCH(bool, netto);
    OrderApiLab::Customer c = accounttest::customer();
    c.status = status;
    c.kundengruppe = group;
    // Differs from the 100 that a dialog without an accepted record holds (see
    // refusedRecord_changesNothing()), so the comparison below proves that the value came from the
    // record.
    c.maxrechnung = 250;
    api->setCustomer(c);
    accounttest::storeCredentials(kEmail, kPassword);

    start();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QVERIFY(!dialog->ui->rbRegistrieren->isEnabled());
    QVERIFY(!dialog->ui->rbGast->isEnabled());
    QCOMPARE(dialog->netto, netto);
    QCOMPARE(dialog->kundengruppe, group);
    QCOMPARE(dialog->maxRechnung, 250.0f);
    QCOMPARE(knrOf(dialog), QStringLiteral("4711"));
    QVERIFY(!tokenOf(dialog).isEmpty());
    // The token must be one the lab regards as valid, not just some text that isn't empty.
    QVERIFY(api->validTokens().contains(tokenOf(dialog)));

    kvsettings::Settings settings;
    QCOMPARE(accounttest::stored("Userdata/user"), kEmail);
    QCOMPARE(accounttest::stored("Userdata/pass"), kPassword);
    QCOMPARE(accounttest::stored("Userdata/token"), tokenOf(dialog));
    QCOMPARE(settings.value("Userdata/knr").toString(), QStringLiteral("4711"));
    QCOMPARE(settings.value("Userdata/gast").toBool(), false);
    QCOMPARE(settings.value("Userdata/netto").toBool(), netto);
    settings.beginGroup("Rechnungsadresse");
    // The stored billing address has 13 keys, while the one in the order map has 12 entries (see
    // registration_sendsAndLogsIn()). The two counts are not interchangeable.
    QCOMPARE(settings.childKeys().size(), 13);
    QCOMPARE(settings.value("Vorname").toString(), QStringLiteral("Erika"));
    settings.endGroup();

    // The order map gets customer number and token at its top level, and the addresses below
    // "data".
    QCOMPARE(orderMapOf(dialog).value("knr").toString(), QStringLiteral("4711"));
    QCOMPARE(orderMapOf(dialog).value("token").toString(), tokenOf(dialog));
    const QVariantMap data = orderMapOf(dialog).value("data").toMap();
    QCOMPARE(data.value("rechnungsadresse").toMap().value("ort").toString(), QStringLiteral("Leipzig"));
    QVERIFY(data.contains("statusmails"));
    QCOMPARE(dialog->ui->edVorname->text(), QStringLiteral("Erika"));
    QVERIFY(dialog->ui->rbFrau->isChecked());
}

void TestCheckoutCustomer::loginButton_handsCredentialsToPriceAndRepricesNet()
{
    OrderApiLab::Customer c = accounttest::customer();
    c.kundengruppe = 2;
    api->setCustomer(c);
    start();
    // The test compares against this starting value, since init() does not reset the count and
    // earlier logins may have raised it.
    const int callsBefore = accounttest::userdataCalls();
    QVERIFY(!dialog->sumLabel->text().contains(QStringLiteral("exkl. MwSt.")));
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QCOMPARE(accounttest::userdataCalls(), callsBefore + 1);
    const QStringList handed = accounttest::lastUserdata();
    QCOMPARE(handed.size(), 3);
    // The price plugin gets user and password in the encoded request form, but the token as it is.
    // The order of the three is user, password, token.
    QCOMPARE(OrderApiCrypto::fromRequestForm(handed.at(0)), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(handed.at(1)), kPassword);
    QCOMPARE(handed.at(2), tokenOf(dialog));
    QVERIFY(dialog->netto);
    // The net flag is already set when the button changes, but the label is waited for, so the
    // test doesn't depend on the new prices being shown at that same moment.
    QTRY_VERIFY(dialog->sumLabel->text().contains(QStringLiteral("exkl. MwSt.")));
}

// Status 2 is reported as blocked together with the server's reason, status 3 with a general text.
// The reason contains markup and must appear escaped, because the box text itself uses <br>.
void TestCheckoutCustomer::refusedRecord_changesNothing_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("blocked") << 2
                             << QStringLiteral("Ihr Benutzerkonto wurde gesperrt. Bitte wenden sie sich an unseren "
                                               "Support.<br>Grund: &lt;b&gt;offen&lt;/b&gt;");
    QTest::newRow("other") << 3
                           << QStringLiteral("Ihr Benutzerkonto ist nicht aktiv, bitte wenden Sie sich an unseren "
                                             "Support.");
}

void TestCheckoutCustomer::refusedRecord_changesNothing()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    OrderApiLab::Customer c = accounttest::customer();
    c.status = status;
    c.grund = QStringLiteral("<b>offen</b>");
    // Group 2 would switch the cart to net prices if it were taken over. Together with the old
    // customer number below it makes a partly accepted record visible.
    c.kundengruppe = 2;
    api->setCustomer(c);
    accounttest::storeCredentials(kEmail, kPassword);
    kvsettings::Settings().setValue("Userdata/knr", QStringLiteral("alt"));

    start();
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Account gesperrt"));
    QCOMPARE(answerer->last().text, text);
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    // The number stored before the login has to survive the refusal.
    QCOMPARE(knrOf(dialog), QStringLiteral("alt"));
    QVERIFY(tokenOf(dialog).isEmpty());
    // Group 1, a limit of 100 and gross prices are the dialog's starting values; the refused
    // record named group 2.
    QCOMPARE(dialog->kundengruppe, 1);
    QCOMPARE(dialog->maxRechnung, 100.0f);
    QVERIFY(!dialog->netto);
    QVERIFY(!orderMapOf(dialog).contains("knr"));
    QVERIFY(!orderMapOf(dialog).contains("token"));
    QVERIFY(orderMapOf(dialog).value("data").toMap().isEmpty());
    QVERIFY(!kvsettings::Settings().contains("Rechnungsadresse/Name"));
}

// The rows vary two things: the delivery address in the server's record, which decides the
// settings group written, and the locally stored versandart, which decides the check boxes and the
// pickup choice.
void TestCheckoutCustomer::delivery_data()
{
    QTest::addColumn<QVariantMap>("lieferadresse");
    QTest::addColumn<QVariant>("versandart");
    QTest::addColumn<QString>("group");     // the group written, empty for none
    QTest::addColumn<bool>("separate");     // cbLieferanschrift afterwards
    QTest::addColumn<bool>("station");      // cbPackstation afterwards
    QTest::addColumn<bool>("pickup");

    // A parcel station arrives in the fields of an ordinary address: "strasse" holds the word
    // "Packstation", "firma" the customer's post number and "hnr" the number of the station.
    const QVariantMap station{{"vorname", "Erika"}, {"name", "Muster"}, {"firma", "12345678"},
                              {"strasse", "Packstation"}, {"hnr", "101"}, {"plz", "04109"}, {"ort", "Leipzig"}};
    QVariantMap lowerCase = station;
    // The word is compared with its case. In lower case it is an ordinary street name, so the
    // record is stored as a delivery address.
    lowerCase.insert("strasse", "packstation");
    // The town is filled in on purpose. With first name, name, company and postcode empty, the
    // record still counts as having no delivery address.
    const QVariantMap empty{{"vorname", ""}, {"name", ""}, {"firma", ""}, {"plz", ""}, {"ort", "Leipzig"}};

    QTest::newRow("parcel station") << station << QVariant(2) << "Packstation" << true << true << false;
    QTest::newRow("other case is an address") << lowerCase << QVariant(2) << "Lieferadresse" << true << false
                                              << false;
    QTest::newRow("all four empty") << empty << QVariant(2) << "" << false << false << false;
    // With versandart 1 the address is still written to the settings; only the box for a separate
    // delivery address stays unchecked.
    QTest::newRow("stored 1 unchecks") << lowerCase << QVariant(1) << "Lieferadresse" << false << false << false;
    // An invalid QVariant makes delivery() leave the setting out, and the cart must then behave as
    // it does for a stored 1.
    QTest::newRow("no stored value is 1") << lowerCase << QVariant() << "Lieferadresse" << false << false << false;
    QTest::newRow("stored 0 picks up") << lowerCase << QVariant(0) << "Lieferadresse" << false << false << true;
}

void TestCheckoutCustomer::delivery()
{
    QFETCH(QVariantMap, lieferadresse);
    QFETCH(QVariant, versandart);
    QFETCH(QString, group);
    QFETCH(bool, separate);
    QFETCH(bool, station);
    QFETCH(bool, pickup);
    OrderApiLab::Customer c = accounttest::customer();
    c.lieferadresse = lieferadresse;
    api->setCustomer(c);
    accounttest::storeCredentials(kEmail, kPassword);
    kvsettings::Settings settings;
    if (versandart.isValid())
        settings.setValue("Userdata/versandart", versandart);
    // Left-overs of an earlier record.
    settings.setValue("Lieferadresse/Name", "alt");
    settings.setValue("Packstation/Name", "alt");
    // Writes the prepared keys out before the cart opens and reads them.
    settings.sync();

    start();
    QTRY_VERIFY(dialog->angemeldet);
    settings.sync();
    // The "alt" entries written above must disappear from a group the record doesn't use. For the
    // parcel station, Packstation/Name exists afterwards and Lieferadresse/Name is gone; for the
    // record with the four empty fields both are gone.
    QCOMPARE(settings.contains("Lieferadresse/Name"), group == QLatin1String("Lieferadresse"));
    QCOMPARE(settings.contains("Packstation/Name"), group == QLatin1String("Packstation"));
    QCOMPARE(dialog->ui->cbLieferanschrift->isChecked(), separate);
    QCOMPARE(dialog->ui->cbPackstation->isChecked(), station);
    QCOMPARE(dialog->ui->rbAbholung->isChecked(), pickup);
    if (group == QLatin1String("Packstation")) {
        QCOMPARE(settings.value("Packstation/Postnummer").toString(), QStringLiteral("12345678"));
        QCOMPARE(settings.value("Packstation/PackstationNR").toString(), QStringLiteral("101"));
        QCOMPARE(dialog->ui->edPostnummer->text(), QStringLiteral("12345678"));
    }
    if (group == QLatin1String("Lieferadresse"))
        QCOMPARE(dialog->ui->edLiStrasse->text(), QStringLiteral("packstation"));
    // The order carries the delivery address whenever the record had one, even in the rows where
    // the box is left unchecked.
    QCOMPARE(orderMapOf(dialog).value("data").toMap().contains("lieferadresse"), !group.isEmpty());
}

// Logging out must undo everything a login sets, except the texts in the two login fields. Those
// stay so that a second click can log the customer in again.
void TestCheckoutCustomer::logout_clearsAndLogsInAgain()
{
    OrderApiLab::Customer c = accounttest::customer();
    // Group 4 and a stored versandart of 2 make the login switch on net prices and the separate
    // delivery address. Without them the checks after the logout would have nothing to see reset.
    c.kundengruppe = 4;
    c.lieferadresse = {{"vorname", "Hans"}, {"name", "Muster"}, {"strasse", "Weg"}, {"plz", "10115"}};
    api->setCustomer(c);
    kvsettings::Settings().setValue("Userdata/versandart", 2);
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QVERIFY(dialog->netto);
    QVERIFY(dialog->ui->cbLieferanschrift->isChecked());
    const int calls = accounttest::userdataCalls();

    clickLogin(); // log out
    // No waiting from here to the end of the settings check: the logout is complete when the click
    // returns and doesn't depend on a reply.
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    QVERIFY(!dialog->angemeldet);
    QVERIFY(tokenOf(dialog).isEmpty());
    QVERIFY(!dialog->netto);
    QCOMPARE(dialog->kundengruppe, 1);
    QVERIFY(dialog->ui->rbRegistrieren->isEnabled());
    QVERIFY(dialog->ui->rbGast->isEnabled());
    QVERIFY(dialog->ui->rbHerr->isChecked());
    QVERIFY(dialog->ui->edVorname->text().isEmpty());
    QVERIFY(dialog->ui->edLiVorname->text().isEmpty());
    QVERIFY(!dialog->ui->cbLieferanschrift->isChecked());
    QCOMPARE(dialog->ui->edRegUsername->text(), kEmail);
    QCOMPARE(dialog->ui->edRegPasswort->text(), kPassword);
    QCOMPARE(accounttest::userdataCalls(), calls + 1);
    // The price plugin is told of the logout by the same call as of a login, with three empty
    // texts.
    QCOMPARE(accounttest::lastUserdata(), QStringList({QString(), QString(), QString()}));
    QVERIFY(!dialog->sumLabel->text().contains(QStringLiteral("exkl. MwSt.")));
    kvsettings::Settings settings;
    // No key may be left in these four groups, or the next cart could log in or fill its fields
    // from the data of a customer who has logged out.
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"}) {
        settings.beginGroup(group);
        QVERIFY2(settings.childKeys().isEmpty(), group);
        settings.endGroup();
    }

    // Drops the first login from the record, so that the count of 1 below belongs to the second
    // one.
    api->clearRequests();
    clickLogin(); // the kept texts log in again
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QCOMPARE(api->requests(kGetAdress).size(), 1);
}

// Enter on the customer page as a customer uses it: in the login fields it
// logs in (and stays on the page), once logged in it goes on like "Weiter",
// wherever the focus stands, also on the button that now reads "abmelden".
void TestCheckoutCustomer::enterKey_data()
{
    QTest::addColumn<bool>("storedLogin"); // logged in at the opening
    QTest::addColumn<QString>("focus");    // where Enter is pressed
    QTest::addColumn<bool>("goesOn");      // else: logs in, stays on the page
    QTest::newRow("e-mail field") << false << "edRegUsername" << false;
    QTest::newRow("password field") << false << "edRegPasswort" << false;
    // Nobody is logged in when the dialog opens; the test's click on the button does that first.
    // The Enter that follows then finds the customer logged in and must go on instead of logging
    // out.
    QTest::newRow("after a click on anmelden") << false << "clicked btAnmelden" << true;
    QTest::newRow("logged in, button reached by Tab") << true << "tabbed btAnmelden" << true;
}

void TestCheckoutCustomer::enterKey()
{
    QFETCH(bool, storedLogin);
    QFETCH(QString, focus);
    QFETCH(bool, goesOn);
    if (storedLogin)
        accounttest::storeCredentials(kEmail, kPassword);
    start();
    // Keyboard focus needs an active window; without it the focus checks below could not be met.
    QVERIFY(QTest::qWaitForWindowActive(dialog.data()));
    toCustomerPage();
    if (storedLogin)
        QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    else
        typeLogin(kEmail, kPassword);

    QWidget* target = nullptr;
    if (focus == QLatin1String("clicked btAnmelden")) {
        QTest::mouseClick(dialog->ui->btAnmelden, Qt::LeftButton);
        QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
        target = dialog->ui->btAnmelden;
    } else if (focus == QLatin1String("tabbed btAnmelden")) {
        // The button is reached with a real Tab from the password field, so the row also checks
        // the tab order between the two.
        dialog->ui->edRegPasswort->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(dialog->ui->edRegPasswort, Qt::Key_Tab);
        target = dialog->ui->btAnmelden;
    } else {
        target = dialog->findChild<QLineEdit*>(focus);
        QVERIFY(target);
        target->setFocus(Qt::OtherFocusReason);
    }
    QTRY_COMPARE(QApplication::focusWidget(), target);
    // The logins made while preparing must not count; from here on the record holds what Enter
    // itself causes.
    api->clearRequests();

    QTest::keyClick(target, Qt::Key_Return);
    if (goesOn) {
        // "Weiter": the customer's data go to the server, the comment page
        // follows, and the customer stays logged in with the address.
        QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
        // Going on sends the customer's data once and causes no new login. A login request here
        // would mean that Enter had pressed the focused button.
        QCOMPARE(api->requests(QStringLiteral("kv5edituser")).size(), 1);
        QCOMPARE(api->requests(kGetAdress).size(), 0);
    } else {
        QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
        QCOMPARE(api->requests(kGetAdress).size(), 1);
        QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 1);
    }
    // Both outcomes end with a customer who is logged in, with the address filled in and a token
    // stored. A logout caused by Enter would fail here.
    QVERIFY(dialog->angemeldet);
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QCOMPARE(dialog->ui->edVorname->text(), QStringLiteral("Erika"));
    QVERIFY(!accounttest::stored("Userdata/token").isEmpty());
    QVERIFY2(answerer->records().isEmpty(), qPrintable(answerer->last().text));
}

// The link "Passwort vergessen ?" below the login fields shows whole, its
// descenders too, whenever it shows.
void TestCheckoutCustomer::passwordLink_whole_data()
{
    // The column names what happens before the check. In two rows the login area is hidden or
    // collapsed and then shown again, which is where its heights have to be restored.
    QTest::addColumn<QString>("before");
    QTest::newRow("at the start") << QString();
    QTest::newRow("after a login and a logout") << "logout";
    QTest::newRow("after the registration choice and back") << "registration";
}

void TestCheckoutCustomer::passwordLink_whole()
{
    QFETCH(QString, before);
    start();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
    toCustomerPage();
    if (before == QLatin1String("logout")) {
        typeLogin(kEmail, kPassword);
        clickLogin();
        QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
        // The link is hidden while a customer is logged in. Waiting for that makes sure the logout
        // below really has to bring it back.
        QTRY_VERIFY(!dialog->ui->lbPasswortVergessen->isVisible());
        clickLogin();
    } else if (before == QLatin1String("registration")) {
        dialog->ui->rbRegistrieren->setChecked(true);
        // Choosing the registration collapses the login frame to height 0. The test waits until it
        // is fully closed before it opens the frame again.
        QTRY_COMPARE(dialog->ui->frameLogin->height(), 0);
        dialog->ui->rbRegistriert->setChecked(true);
    }
    // An empty result means that no part of the link is cut off. It is retried because the frame
    // may still be on its way to its final height.
    QTRY_COMPARE(accounttest::cutInFrame(dialog->ui->lbPasswortVergessen, dialog->ui->frameLogin), QString());
    // The login row keeps its height beside it.
    QVERIFY(dialog->ui->btAnmelden->height() >= dialog->ui->btAnmelden->minimumHeight());
    QCOMPARE(answerer->count(), 0);
}

void TestCheckoutCustomer::lateLoginReplyAfterLogout_ignored()
{
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    // The page-3 login is on its way when the customer logs out: its
    // (successful) reply must not log the customer in again.
    api->clearRequests();
    // Entering page 3 sends a login by itself. Page change, return and logout follow without
    // running the event loop, so the reply can't be handled before the customer is logged out.
    dialog->ui->stackedWidget->setCurrentIndex(3);
    dialog->ui->stackedWidget->setCurrentIndex(1);
    clickLogin();
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    // The login did go out. Without this check the test would also pass if page 3 had sent nothing
    // and there were no late reply to ignore.
    QTRY_COMPARE(api->requests(kGetAdress).size(), 1);
    // Time for the successful reply to arrive and be handled, before the test checks that it
    // changed nothing.
    QTest::qWait(300);
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    QVERIFY(!dialog->angemeldet);
    QVERIFY(tokenOf(dialog).isEmpty());
    // The stored token matters as much as the one in the dialog: a late reply must not write it
    // back to the settings either.
    QVERIFY(!kvsettings::Settings().contains("Userdata/token"));
    QCOMPARE(answerer->count(), 0);
}

void TestCheckoutCustomer::replyOfOtherAction_ignored()
{
    start();
    // The two scripted replies are used up in order, one by each click on the button: first a
    // success without a record, then a reply that names another action.
    api->queueSuccess(kGetAdress, {});
    // The lab echoes the request's action; a reply naming another is ignored.
    api->queueReply(kGetAdress, LabReply::json(QVariantMap{{"action", "kv5register"},
                                                            {"status", QVariantMap{{"status", 1}}},
                                                            {"knr", "999"}}));
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(api->requests(kGetAdress).size(), 1);
    QTest::qWait(300);
    // The first scripted reply is a success with no record: status 0, refused.
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Account gesperrt"));
    // The refused first login left the button at "anmelden", so this click logs in again and
    // doesn't log out.
    clickLogin();
    QTRY_COMPARE(api->requests(kGetAdress).size(), 2);
    QTest::qWait(300);
    // Still the one box from the first reply. The second is dropped without a message, and its
    // customer number 999 is not taken over.
    QCOMPARE(answerer->count(), 1);
    QVERIFY(knrOf(dialog) != QLatin1String("999"));
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
}

// The codes listed with their own texts ignore what the server wrote; code 9 stands for an unknown
// one and shows the server's text. Code 2 is missing here because it leads to a new login, which
// handler_expiredToken_reloginOnce() covers.
void TestCheckoutCustomer::handler_classification_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("1") << "1" << "Fehler" << "E-Mail-Adresse oder Passwort nicht korrekt !";
    QTest::newRow("3") << "3" << "Hinweis" << "Sie haben keine Berechtigung für diese Funktion !";
    QTest::newRow("4") << "4" << "Hinweis" << "Diese E-Mail-Adresse ist leider bereits vergeben.";
    QTest::newRow("5") << "5" << "Fehler"
                       << "Fehler im Programm, Auftragsnummer bereits vergeben. Bitte wenden sie sich an den "
                          "Kundendienst.";
    QTest::newRow("6") << "6" << "Fehler"
                       << "Fehler im Programm, Auftrag konnte nicht erstellt werden. Bitte wenden sie sich an den "
                          "Kundendienst.";
    QTest::newRow("7") << "7" << "Fehler"
                       << "Fehler bei der Paypalzahlung (PaymentIDs unterschiedlich) , Auftrag konnte nicht erstellt "
                          "werden. Bitte wenden sie sich an den Kundendienst.";
    // The server's text is expected exactly as sent, with its "<b>", unlike the reason for a
    // blocked account, which is escaped.
    QTest::newRow("9 with text") << "9" << "Fehler" << "vom Server <b>";
    // This reply has an error code but no text, so the box comes with an empty one.
    QTest::newRow("0") << "0" << "Fehler" << "";
    QTest::newRow("stall") << "stall" << "Achtung"
                           << "Der Server konnte nicht erreicht werden, bitte versuchen sie es später erneut.";
}

void TestCheckoutCustomer::handler_classification()
{
    QFETCH(QString, script);
    QFETCH(QString, title);
    QFETCH(QString, text);
    if (script == QLatin1String("stall")) {
        api->queueStall(kGetAdress);
        OrderApiTiming timing;
        // The lab never answers in this row. The short timeout makes the cart give up well within
        // the 10 seconds that the test waits for the box.
        timing.requestMs = 300;
        OrderApiTiming::setCurrent(timing);
    } else if (script == QLatin1String("0")) {
        // An error reply also when its code is 0; no reader runs.
        api->queueReply(kGetAdress, LabReply::json(QVariantMap{{"errorcode", 0}, {"action", kGetAdress}}));
    } else {
        api->queueError(kGetAdress, script.toInt(), QStringLiteral("vom Server <b>"));
    }
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, title);
    QCOMPARE(answerer->last().text, text);
    // A moment for a second box to appear: one failed reply may be reported once and not again by
    // another part of the handler.
    QTest::qWait(100);
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
    QVERIFY(!dialog->angemeldet);
}

void TestCheckoutCustomer::handler_unreadableBody_onlyWarns()
{
    api->queueBody(kGetAdress, "<html>Wartung</html>");
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    // The exact wording is left open; what counts is that the box says something.
    QVERIFY(!answerer->last().text.isEmpty());
    QTest::qWait(200);
    QCOMPARE(answerer->count(), 1);
    // A reply that can't be read must not make the cart send the login again.
    QCOMPARE(api->requests(kGetAdress).size(), 1);
    QVERIFY(!dialog->angemeldet);
}

void TestCheckoutCustomer::handler_expiredToken_reloginOnce()
{
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    // Kept as a copy, since the dialog's own token changes during the new login and both are
    // compared below.
    const QString oldToken = tokenOf(dialog);
    // The token is made invalid at the lab alone. The dialog still holds it and will send it with
    // its next request.
    api->expireToken(oldToken);
    api->clearRequests();

    // The page-3 login carries the expired token: code 2, a login with the
    // credentials, and the new record.
    dialog->ui->stackedWidget->setCurrentIndex(3);
    // Two requests come from one page change: the one with the old token, answered with code 2,
    // and the login with user and password that follows by itself.
    QTRY_COMPARE(api->requests(kGetAdress).size(), 2);
    const QList<LabRequest> logins = api->requests(kGetAdress);
    QCOMPARE(bodyOf(logins.at(0)).value("token").toString(), oldToken);
    QVERIFY(!bodyOf(logins.at(1)).contains("token"));
    QCOMPARE(OrderApiCrypto::fromRequestForm(bodyOf(logins.at(1)).value("user").toString()), kEmail);
    QTRY_VERIFY(!tokenOf(dialog).isEmpty() && tokenOf(dialog) != oldToken);
    // Nothing may be left noted as pending once the new login has succeeded.
    QVERIFY(dialog->lastAction.isEmpty());
    QCOMPARE(answerer->count(), 0);

    // A server that refuses the login again: reported like an unknown code.
    api->queueError(kGetAdress, 2, QStringLiteral("abgelaufen"));
    // The second code 2 answers the login that the first one caused. It must end in a message, or
    // the cart would go on logging in without end.
    api->queueError(kGetAdress, 2, QStringLiteral("immer noch abgelaufen"));
    api->clearRequests();
    // The login starts when page 3 is entered. The dialog is already there, so it has to leave the
    // page before it can enter it again.
    dialog->ui->stackedWidget->setCurrentIndex(2);
    dialog->ui->stackedWidget->setCurrentIndex(3);
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text, QStringLiteral("immer noch abgelaufen"));
    QTest::qWait(200);
    // Two and no more: the request with the token and one new login.
    QCOMPARE(api->requests(kGetAdress).size(), 2);
}

// Fills the billing address far enough for "Weiter" to accept it. The salutation is left alone, so
// tests can check the request without one.
void TestCheckoutCustomer::fillAddress()
{
    dialog->ui->edVorname->setText(QStringLiteral("Max"));
    dialog->ui->edName->setText(QStringLiteral("Muster"));
    dialog->ui->edStrasse->setText(QStringLiteral("Hauptstr."));
    dialog->ui->edHausnummer->setText(QStringLiteral("1"));
    dialog->ui->edPLZ->setText(QStringLiteral("10115"));
    dialog->ui->edOrt->setText(QStringLiteral("Berlin"));
    dialog->ui->edMail->setText(QStringLiteral("neu@example.de"));
}

// Needs an open dialog. It selects the registration first and then fills its three fields; the
// password is passed twice so that a test can make the two differ.
void TestCheckoutCustomer::chooseRegistration(const QString& email, const QString& password, const QString& repeat)
{
    dialog->ui->rbRegistrieren->setChecked(true);
    dialog->ui->edNewRegUsername->setText(email);
    dialog->ui->edNewRegPasswort->setText(password);
    dialog->ui->edNewRegPasswort2->setText(repeat);
}

void TestCheckoutCustomer::registration_checks_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("message"); // empty: sent
    const QString tooShort = QStringLiteral("Das Passwort muss aus mindestens 6 Zeichen bestehen!");
    // One character below the minimum of 6, with the other fields in order, so that the length
    // alone is the reason for the message.
    QTest::newRow("5 characters") << "12345" << "12345" << "neu@example.de" << tooShort;
    // Six UTF-16 units, more bytes in UTF-8.
    QTest::newRow("6 characters") << QString::fromUtf8("äöüß€1") << QString::fromUtf8("äöüß€1")
                                  << "neu@example.de" << QString();
    QTest::newRow("case differs") << "Geheim1" << "geheim1" << "neu@example.de"
                                  << "Das Passwort stimmt nicht überein!";
    // Empty fields get the hint to fill them in, although an empty password is also too short. The
    // check for empty fields therefore has to come before the one for the length.
    QTest::newRow("all empty") << "" << "" << ""
                               << "Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um "
                                  "sich anzumelden.";
}

void TestCheckoutCustomer::registration_checks()
{
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, email);
    QFETCH(QString, message);
    start();
    toCustomerPage();
    fillAddress();
    chooseRegistration(email, password, repeat);
    clickNext();
    // An empty message marks the row that passes the checks: the registration is sent and the
    // comment page follows without a box.
    if (message.isEmpty()) {
        QTRY_COMPARE(api->requests(QStringLiteral("kv5register")).size(), 1);
        QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
        QCOMPARE(answerer->count(), 0);
        return;
    }
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, message);
    // The customer must be able to correct the input and try again, so a failed check may not
    // leave "Weiter" disabled.
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    if (email.isEmpty()) {
        for (QLineEdit* field : {dialog->ui->edNewRegUsername, dialog->ui->edNewRegPasswort,
                                 dialog->ui->edNewRegPasswort2})
            QVERIFY(AccountForms::isMarked(field));
    }
    QTest::qWait(100);
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(api->requests().size(), 0);
}

void TestCheckoutCustomer::registration_sendsAndLogsIn()
{
    start();
    toCustomerPage();
    fillAddress();
    // The registration is made without a salutation. The key "anrede" must still be sent, with an
    // empty value.
    dialog->ui->rbHerr->setChecked(false);
    dialog->ui->rbFrau->setChecked(false);
    chooseRegistration(QStringLiteral("neu@example.de"), QStringLiteral("sicher12"), QStringLiteral("sicher12"));
    clickNext();
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    const QList<LabRequest> sent = api->requests(QStringLiteral("kv5register"));
    QCOMPARE(sent.size(), 1);
    const QVariantMap body = bodyOf(sent.first());
    // A registration has no login yet. The new user name and password therefore go inside "data"
    // and not at the top level, where a login carries them.
    for (const char* key : {"user", "pass", "token"})
        QVERIFY2(!body.contains(key), key);
    const QVariantMap data = body.value("data").toMap();
    QCOMPARE(OrderApiCrypto::fromRequestForm(data.value("user").toString()), QStringLiteral("neu@example.de"));
    QCOMPARE(OrderApiCrypto::fromRequestForm(data.value("pass").toString()), QStringLiteral("sicher12"));
    QCOMPARE(data.value("gast").toBool(), false);
    QVERIFY(data.contains("statusmails"));
    QVERIFY(!data.contains("lieferadresse"));
    const QVariantMap billing = data.value("rechnungsadresse").toMap();
    QVERIFY(billing.contains("anrede"));
    QCOMPARE(billing.value("anrede").toString(), QString());
    QCOMPARE(billing.value("ort").toString(), QStringLiteral("Berlin"));

    // The reply to the registration logs the customer in. The page switches from the registration
    // to the login choice and shows the new address there.
    QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    QVERIFY(dialog->ui->rbRegistriert->isChecked());
    QCOMPARE(dialog->ui->edRegUsername->text(), QStringLiteral("neu@example.de"));
    QVERIFY(api->hasCustomer(QStringLiteral("neu@example.de")));
    // The customer number is the one the lab gave the new customer, so it is read from there and
    // not written into the test.
    QCOMPARE(knrOf(dialog), api->customer(QStringLiteral("neu@example.de")).knr);
    QCOMPARE(accounttest::stored("Userdata/user"), QStringLiteral("neu@example.de"));
    QCOMPARE(accounttest::stored("Userdata/token"), tokenOf(dialog));
    kvsettings::Settings settings;
    settings.beginGroup("Rechnungsadresse");
    QCOMPARE(settings.childKeys().size(), 13);
    QCOMPARE(settings.value("Anrede").toString(), QString());
    settings.endGroup();
    // One entry fewer than the 13 keys stored in the settings just above.
    QCOMPARE(orderMapOf(dialog).value("data").toMap().value("rechnungsadresse").toMap().size(), 12);
}

void TestCheckoutCustomer::registration_parcelStation_data()
{
    QTest::addColumn<bool>("station");
    QTest::newRow("parcel station") << true;
    QTest::newRow("separate address") << false;
}

// Presses "Weiter" twice: first with the delivery form incomplete, to see which fields are marked,
// then with every field filled, to see that the request takes its data from the chosen form and
// not from the other.
void TestCheckoutCustomer::registration_parcelStation()
{
    QFETCH(bool, station);
    kvsettings::Settings().setValue("Lieferadresse/Name", "alt");
    kvsettings::Settings().setValue("Packstation/Name", "alt");
    start();
    toCustomerPage();
    fillAddress();
    chooseRegistration(QStringLiteral("neu@example.de"), QStringLiteral("sicher12"), QStringLiteral("sicher12"));
    // The separate address comes before the parcel station, because the station's box is only
    // offered once the separate address is checked.
    dialog->ui->cbLieferanschrift->setChecked(true);
    dialog->ui->cbPackstation->setChecked(station);
    // Delivery fields hold texts that a station must not send.
    dialog->ui->edLiStrasse->setText(QStringLiteral("Weg"));
    dialog->ui->edLiVorname->setText(QStringLiteral("Hans"));
    clickNext();
    // The mandatory fields of the chosen delivery form, and only those, are marked.
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().text,
             QStringLiteral("Bitte füllen sie alle mit einem Stern * markierten Pflichtfelder aus!"));
    // The two lists hold the fields that must be marked for one choice and stay unmarked for the
    // other. Street and first name of the delivery address are missing from the second list
    // because the test has already filled them.
    const QList<QLineEdit*> stationFields{dialog->ui->edPackName, dialog->ui->edPackVorname, dialog->ui->edPackPLZ,
                                          dialog->ui->edPackOrt, dialog->ui->edPackstationNR,
                                          dialog->ui->edPostnummer};
    const QList<QLineEdit*> addressFields{dialog->ui->edLiName, dialog->ui->edLiHausnummer, dialog->ui->edLiOrt,
                                          dialog->ui->edLiPLZ};
    for (QLineEdit* field : stationFields)
        QCOMPARE(AccountForms::isMarked(field), station);
    for (QLineEdit* field : addressFields)
        QCOMPARE(AccountForms::isMarked(field), !station);
    QVERIFY(!AccountForms::isMarked(dialog->ui->edLiVorname));
    QVERIFY(!AccountForms::isMarked(dialog->ui->edLiStrasse));
    QVERIFY(!AccountForms::isMarked(dialog->ui->edVorname));
    QCOMPARE(api->requests().size(), 0);

    // Both forms are filled whichever is chosen. If the cart mixed them up, the request would
    // still look complete; the street below tells them apart.
    for (QLineEdit* field : stationFields + addressFields)
        field->setText(QStringLiteral("7"));
    clickNext();
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    const QList<LabRequest> sent = api->requests(QStringLiteral("kv5register"));
    QCOMPARE(sent.size(), 1);
    const QVariantMap delivery = bodyOf(sent.first()).value("data").toMap().value("lieferadresse").toMap();
    // A parcel station sends the fixed word as its street, in the spelling that delivery_data()
    // requires for recognising it again. "Weg" would mean the text from the hidden form was sent.
    QCOMPARE(delivery.value("strasse").toString(), station ? QStringLiteral("Packstation") : QStringLiteral("Weg"));
    if (station)
        QCOMPARE(delivery.value("land").toString(), QStringLiteral("Deutschland"));
    kvsettings::Settings settings;
    // The "alt" entries stood in both groups. The group that was not chosen must be removed, or
    // two delivery addresses would be stored side by side.
    QCOMPARE(settings.contains("Packstation/Name"), station);
    QCOMPARE(settings.contains("Lieferadresse/Name"), !station);
    QCOMPARE(orderMapOf(dialog).value("data").toMap().value("lieferadresse").toMap(), delivery);
}

// Registers two guests one after the other and compares their generated user names. The lab keeps
// both, so the number of requests grows to i + 1.
void TestCheckoutCustomer::guest_generatedCredentials()
{
    QStringList users;
    for (int i = 0; i < 2; ++i) {
        start();
        toCustomerPage();
        fillAddress();
        dialog->ui->rbGast->setChecked(true);
        clickNext();
        QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
        const QList<LabRequest> sent = api->requests(QStringLiteral("kv5register"));
        QCOMPARE(sent.size(), i + 1);
        const QVariantMap data = bodyOf(sent.last()).value("data").toMap();
        QVERIFY(data.value("gast").toBool());
        const QString user = OrderApiCrypto::fromRequestForm(data.value("user").toString());
        const QString pass = OrderApiCrypto::fromRequestForm(data.value("pass").toString());
        // Exactly 32 lower-case hex digits, with nothing before or after them.
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
        QVERIFY2(hex.match(user).hasMatch(), qPrintable(user));
        QVERIFY2(hex.match(pass).hasMatch(), qPrintable(pass));
        QVERIFY(user != pass);
        QVERIFY(api->customer(user).gast);
        QVERIFY(dialog->ui->rbGast->isChecked());
        // A guest doesn't count as a customer who could log out, so the button keeps its text
        // although the registration went through.
        QCOMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("anmelden"));
        QVERIFY(kvsettings::Settings().value("Userdata/gast").toBool());
        QCOMPARE(accounttest::stored("Userdata/user"), user);
        QCOMPARE(accounttest::stored("Userdata/pass"), pass);
        users << user;
        delete dialog.data();
        // Without clearing the settings, the second cart would log in as the guest who has just
        // registered and generate nothing new.
        kvsettings::Settings().clear();
        QTest::qWait(2); // a later millisecond
    }
    QVERIFY(users.at(0) != users.at(1));
}

void TestCheckoutCustomer::addressChange_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::newRow("token") << true;
    QTest::newRow("no token") << false;
}

// An address change identifies the customer by the token, or by user name and password when the
// dialog has none. Either way the server and the settings get the new town, and the dialog holds a
// token afterwards.
void TestCheckoutCustomer::addressChange()
{
    QFETCH(bool, withToken);
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    // A copy, because tokenOf() gives access to the dialog's own text, which is cleared below in
    // one of the rows.
    const QString token = tokenOf(dialog);
    if (!withToken)
        tokenOf(dialog).clear();
    toCustomerPage();
    dialog->ui->edOrt->setText(QStringLiteral("Dresden"));
    api->clearRequests();
    clickNext();
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    const QList<LabRequest> sent = api->requests(QStringLiteral("kv5edituser"));
    QCOMPARE(sent.size(), 1);
    const QVariantMap body = bodyOf(sent.first());
    QCOMPARE(body.value("token").toString(), withToken ? token : QString());
    // The user name is sent only as a replacement for the token; the two never go together.
    QCOMPARE(body.contains("user"), !withToken);
    if (!withToken)
        QCOMPARE(OrderApiCrypto::fromRequestForm(body.value("user").toString()), kEmail);
    QCOMPARE(api->customer(kEmail).rechnungsadresse.value("ort").toString(), QStringLiteral("Dresden"));
    QCOMPARE(kvsettings::Settings().value("Rechnungsadresse/Ort").toString(), QStringLiteral("Dresden"));
    // In the row without a token this shows that the reply supplied one and that it was stored as
    // well.
    QCOMPARE(accounttest::stored("Userdata/token"), tokenOf(dialog));
    QVERIFY(!tokenOf(dialog).isEmpty());
}

// The server refuses the change because of the expired token. The cart logs in again but doesn't
// repeat the change: the customer stays on page 1 and has to press "Weiter" once more.
void TestCheckoutCustomer::addressChange_expiredToken_relogin()
{
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    api->expireToken(tokenOf(dialog));
    toCustomerPage();
    api->clearRequests();
    clickNext();
    QTRY_COMPARE(api->requests(kGetAdress).size(), 1);
    QVERIFY(!bodyOf(api->requests(kGetAdress).first()).contains("token"));
    QCOMPARE(OrderApiCrypto::fromRequestForm(bodyOf(api->requests(kGetAdress).first()).value("user").toString()),
             kEmail);
    // The button comes back when the new login is done. The pause after it would reveal a page
    // change or a second attempt that follows late.
    QTRY_VERIFY(dialog->ui->ButtonNext->isEnabled());
    QTest::qWait(100);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 1);
    QCOMPARE(api->requests(QStringLiteral("kv5edituser")).size(), 1); // not sent again
    QCOMPARE(answerer->count(), 0);
}

// An empty text means that the wording isn't compared; for the HTTP error the title alone is
// checked.
void TestCheckoutCustomer::addressChange_reloginFails_enablesNext_data()
{
    QTest::addColumn<bool>("refused"); // else an HTTP error
    QTest::addColumn<QString>("text");
    QTest::newRow("refused") << true << "E-Mail-Adresse oder Passwort nicht korrekt !";
    QTest::newRow("HTTP error") << false << "";
}

// The change fails on the expired token and the login that follows fails too. After the message
// "Weiter" must be usable again, or the customer would be stuck on the page.
void TestCheckoutCustomer::addressChange_reloginFails_enablesNext()
{
    QFETCH(bool, refused);
    QFETCH(QString, text);
    start();
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    api->expireToken(tokenOf(dialog));
    // The scripted failure waits for the login that the expired token causes; the first login is
    // already over at this point.
    if (refused)
        api->queueError(kGetAdress, 1, QStringLiteral("nein"));
    else
        api->queueHttpStatus(kGetAdress, 500);
    toCustomerPage();
    dialog->ui->edOrt->setText(QStringLiteral("Dresden"));
    api->clearRequests();
    clickNext();
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, refused ? QStringLiteral("Fehler") : QStringLiteral("Achtung"));
    if (!text.isEmpty())
        QCOMPARE(answerer->last().text, text);
    // The failed login isn't tried again by itself; the next attempt is up to the customer.
    QCOMPARE(api->requests(kGetAdress).size(), 1);
    QTRY_VERIFY(dialog->ui->ButtonNext->isEnabled());
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 1);

    // "Weiter" again sends the change, which now logs in anew and arrives.
    clickNext();
    // The scripted failure is used up, so the lab answers normally this time and the town typed in
    // before the failure arrives.
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    QCOMPARE(api->customer(kEmail).rechnungsadresse.value("ort").toString(), QStringLiteral("Dresden"));
    QCOMPARE(answerer->count(), 1);
}

void TestCheckoutCustomer::registration_refused_enablesNext()
{
    start();
    toCustomerPage();
    fillAddress();
    // kEmail belongs to the customer that init() adds, so the lab itself refuses the registration
    // and no reply has to be scripted.
    chooseRegistration(kEmail, QStringLiteral("sicher12"), QStringLiteral("sicher12"));
    clickNext();
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().text, QStringLiteral("Diese E-Mail-Adresse ist leider bereits vergeben."));
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 1);
    QVERIFY(!dialog->angemeldet);
}

// Shipping, checked at the start, shows its page and offers the different
// delivery address before and after the login, as a click on it would.
void TestCheckoutCustomer::shippingAtStart_offersDeliveryAddress()
{
    start();
    toCustomerPage();
    // Checks the same state before and after the login; the text passed in tells in a failure
    // message which of the two it was.
    const auto expectShipping = [this](const char* when) {
        QVERIFY2(dialog->ui->rbVersand->isChecked(), when);
        QVERIFY2(dialog->ui->stackedWidget_2->currentWidget() == dialog->ui->pageLeer,
                 qPrintable(QString::fromLatin1(when) + QLatin1Char(' ')
                            + dialog->ui->stackedWidget_2->currentWidget()->objectName()));
        QVERIFY2(dialog->ui->cbLieferanschrift->isEnabled(), when);
        QVERIFY2(!dialog->ui->cbLieferanschrift->isChecked(), when);
        QCOMPARE(dialog->ui->cbLieferanschrift->maximumHeight(), 100);
    };
    expectShipping("at the start");
    // A failed check inside the lambda leaves only the lambda. Without this query the test would
    // carry on after the failure.
    if (QTest::currentTestFailed())
        return;
    typeLogin(kEmail, kPassword);
    clickLogin();
    QTRY_COMPARE(dialog->ui->btAnmelden->text(), QStringLiteral("abmelden"));
    expectShipping("after the login");
    if (QTest::currentTestFailed())
        return;
    // A real click and not setChecked(), since the test is about what the customer gets when using
    // the box.
    dialog->ui->cbLieferanschrift->click();
    QCOMPARE(dialog->ui->stackedWidget_2->currentWidget(), dialog->ui->pageLieferanschrift);
    QVERIFY(dialog->ui->cbPackstation->isEnabled());
}

void TestCheckoutCustomer::toggles_pickupAndShipping()
{
    start();
    toCustomerPage();
    // Each choice builds on the one before: shipping offers the separate address, and that in turn
    // offers the parcel station.
    dialog->ui->rbVersand->setChecked(true);
    dialog->ui->cbLieferanschrift->setChecked(true);
    dialog->ui->cbPackstation->setChecked(true);
    QCOMPARE(dialog->ui->stackedWidget_2->currentIndex(), 1);
    // Pickup needs no delivery address. Both boxes must be unchecked and disabled, and they are
    // folded away by a maximum height of 0.
    dialog->ui->rbAbholung->setChecked(true);
    for (QCheckBox* box : {dialog->ui->cbLieferanschrift, dialog->ui->cbPackstation}) {
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->maximumHeight(), 0);
    }
    QCOMPARE(dialog->ui->stackedWidget_2->currentIndex(), 2);
    dialog->ui->rbVersand->setChecked(true);
    // Going back to shipping offers the separate address again but doesn't restore the earlier
    // choice. The parcel station stays disabled, as it depends on that box being checked.
    QVERIFY(dialog->ui->cbLieferanschrift->isEnabled());
    QVERIFY(!dialog->ui->cbLieferanschrift->isChecked());
    QCOMPARE(dialog->ui->cbLieferanschrift->maximumHeight(), 100);
    QVERIFY(!dialog->ui->cbPackstation->isEnabled());
    QCOMPARE(dialog->ui->stackedWidget_2->currentIndex(), 3);

    // Unchecking the guest choice leaves "Weiter" as it is.
    dialog->ui->rbGast->setChecked(true);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    // Disabled by hand, so that a handler which enables the button when the guest choice is left
    // would be noticed.
    dialog->ui->ButtonNext->setEnabled(false);
    dialog->ui->rbRegistriert->setChecked(true);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
}

KV_TEST_MAIN(TestCheckoutCustomer)
#include "tst_checkout_customer.moc"
