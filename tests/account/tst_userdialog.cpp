// The account dialog against the test lab's order server: the form and its
// modes, placement, login with the stored record, logout, registration and
// address change, bank data, password change and the reply classification.

#include "AccountTestSupport.h"

#include "AccountForms.h"
#include "PWAendernDialog.h"
#include "SettingsAccess.h"
#include "UserDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include <memory>

using namespace accounttest;

// A case prepares settings and server replies, opens a dialog, works its widgets by object name
// and then looks at three places: the requests that arrived, the stored settings and the message
// boxes. Preparation comes first because the dialog reads the settings, and may send a stored
// token, when it is created.
class TestUserDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshDialog_startState();
    void placement_data();
    void placement();
    void deliveryModes();
    void storedToken_sendsTokenOnly();
    void loginButton_sendsRequestForm();
    void testServerSwitch_usesTestPath();
    void login_storesRecordParcelStationAndNetPrices();
    void login_refusedAccount_data();
    void login_refusedAccount();
    void logout_keepsPaymentAndFields();
    void classification_data();
    void classification();
    void unreadableReply_onlyWarns();
    void expiredToken_reloginOnce();
    void registration_checks_data();
    void registration_checks();
    void mandatoryFields_markedInOnePass();
    void registration_parcelStationBody();
    void addressChange_withoutToken_closes();
    void bankData_storedNormalised();
    void bankData_wrongCheckDigit();
    void bankData_removal();
    void passwordDialog_checks_data();
    void passwordDialog_checks();
    void passwordChange_bodyAndResult_data();
    void passwordChange_bodyAndResult();

private:
    UserDialog* makeDialog(QWidget* parent = nullptr);
    void typeLogin(UserDialog* dialog, const QString& email, const QString& password);
    void fillAddress(UserDialog* dialog);
    void chooseRegistration(UserDialog* dialog, const QString& email, const QString& password,
                            const QString& repeat);

    // Declared before api, which is built on it, so that it is destroyed last.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    // Answers the message boxes the dialog opens and keeps their title, text and number. Without
    // it a modal box would hold up the test.
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    // Guarded pointers, since a dialog may delete itself when it closes, as after a successful
    // address change. Such an entry turns null and cleanup can still walk the list.
    QList<QPointer<UserDialog>> dialogs;
};

void TestUserDialog::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    // The dialog takes no address as an argument, so the endpoint shared by the whole process is
    // pointed at the lab. The port is known only after the lab has started.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    // Each dialog below is handed this plugin, so the run stops here if it is not available.
    QVERIFY(price());
}

// Settings are emptied first: a token left by an earlier case would make the next dialog log in by
// itself. The new server and the new answerer start without requests and boxes, which lets the
// cases check exact numbers.
void TestUserDialog::init()
{
    kvsettings::Settings().clear();
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(customer());
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
}

// Dialogs go before the server and the answerer they may still use. Deleting a null entry does
// nothing.
void TestUserDialog::cleanup()
{
    for (const QPointer<UserDialog>& dialog : std::as_const(dialogs))
        delete dialog.data();
    dialogs.clear();
    answerer.reset();
    api.reset();
    OrderApiTiming::reset();
    // One row of the classification case points the endpoint at a host that does not exist; this
    // puts the lab's address back for the next case.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
}

// Settings and queued replies for the start of the dialog must be in place before this call. The
// dialog is noted in the list, so a case that stops early does not leave it behind.
UserDialog* TestUserDialog::makeDialog(QWidget* parent)
{
    auto* dialog = new UserDialog(parent, price());
    dialog->show();
    dialogs.append(dialog);
    return dialog;
}

// Fills the two login fields only. The case clicks the button itself, so that it can prepare a
// reply in between.
void TestUserDialog::typeLogin(UserDialog* dialog, const QString& email, const QString& password)
{
    part<QLineEdit>(dialog, "edRegUsername")->setText(email);
    part<QLineEdit>(dialog, "edRegPasswort")->setText(password);
}

// Fills the seven billing fields that mandatoryFields_markedInOnePass expects to be mandatory. The
// salutation is not touched and keeps its preset "Herr".
void TestUserDialog::fillAddress(UserDialog* dialog)
{
    const QList<QPair<const char*, QString>> fields{
        {"edVorname", QStringLiteral("Max")},   {"edName", QStringLiteral("Muster")},
        {"edStrasse", QStringLiteral("Hauptstr.")}, {"edHausnummer", QStringLiteral("1")},
        {"edPLZ", QStringLiteral("10115")},     {"edOrt", QStringLiteral("Berlin")},
        {"edMail", QStringLiteral("max@example.de")}};
    for (const auto& field : fields)
        part<QLineEdit>(dialog, field.first)->setText(field.second);
}

// Switches to registration and fills its three fields. The address stays empty, so saving stops at
// the mandatory fields unless fillAddress is called as well.
void TestUserDialog::chooseRegistration(UserDialog* dialog, const QString& email, const QString& password,
                                        const QString& repeat)
{
    part<QRadioButton>(dialog, "rbRegistrieren")->setChecked(true);
    part<QLineEdit>(dialog, "edNewRegUsername")->setText(email);
    part<QLineEdit>(dialog, "edNewRegPasswort")->setText(password);
    part<QLineEdit>(dialog, "edNewRegPasswort2")->setText(repeat);
}

void TestUserDialog::freshDialog_startState()
{
    UserDialog* dialog = makeDialog();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Meine Daten"));
    QCOMPARE(dialog->objectName(), QStringLiteral("UserDialog"));
    QVERIFY(part<QRadioButton>(dialog, "rbRegistriert")->isChecked());
    QCOMPARE(part<QRadioButton>(dialog, "rbRegistriert")->text(), QStringLiteral("Ich bin bereits registriert"));
    QVERIFY(part<QRadioButton>(dialog, "rbVersand")->isChecked());
    QVERIFY(part<QRadioButton>(dialog, "rbHerr")->isChecked());
    // The page tells the delivery mode: 3 is shipping to the billing address, 0 a separate
    // address, 1 a parcel station and 2 collection, as deliveryModes walks through.
    QCOMPARE(part<QStackedWidget>(dialog, "stackedWidget_2")->currentIndex(), 3);
    auto* separate = part<QCheckBox>(dialog, "cbLieferanschrift");
    QCOMPARE(separate->text(), QStringLiteral("Abweichende Lieferadresse"));
    QVERIFY(separate->isEnabled());
    QVERIFY(!separate->isChecked());
    auto* station = part<QCheckBox>(dialog, "cbPackstation");
    QCOMPARE(station->text(), QStringLiteral("DHL Packstation"));
    QVERIFY(!station->isEnabled());
    // The box is folded away by a maximum height of 0, so its height is what tells whether it can
    // be seen.
    QCOMPARE(station->maximumHeight(), 0);
    QVERIFY(part<QLabel>(dialog, "lbPasswortVergessen")->isVisible());
    // Only searched for the words, as the label may hold link markup around them.
    QVERIFY(part<QLabel>(dialog, "lbPasswortVergessen")->text().contains(QStringLiteral("Passwort vergessen ?")));
    QVERIFY(!part<QLabel>(dialog, "lbPasswortAendern")->isVisible());
    QCOMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("anmelden"));
    QCOMPARE(part<QLabel>(dialog, "label_2")->text(),
             QStringLiteral("Die mit einem Stern*  markierten Felder sind Pflichtfelder. "));
    QCOMPARE(part<QPushButton>(dialog, "pushButton_2")->text(), QStringLiteral("Speichern und Schließen"));
    // Nothing stored: nothing sent.
    QTest::qWait(50);
    QCOMPARE(api->requests().size(), 0);
}

void TestUserDialog::placement_data()
{
    QTest::addColumn<bool>("withParent");
    QTest::addColumn<QRect>("geometry");
    // The size is 95 percent of the central widget: 1000 * 0.95 = 950 and 700 * 0.95 = 665.
    // Horizontally it is centred: 100 + (1000 - 950) / 2 = 125.
    QTest::newRow("main window") << true << QRect(125, 198, 950, 665);
    // Only the size is expected here; the position without a parent is not compared.
    QTest::newRow("no parent") << false << QRect(QPoint(), QSize(800, 600));
}

void TestUserDialog::placement()
{
    QFETCH(bool, withParent);
    QFETCH(QRect, geometry);
    QWidget window;
    window.setObjectName(QStringLiteral("MainWindow"));
    window.setGeometry(100, 100, 1000, 740);
    auto* central = new QWidget(&window);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setGeometry(0, 40, 1000, 700);
    // Checks the test's own setup: the central widget starts 40 below the window's top edge, so at
    // 140. A shift here would make the expected rectangle meaningless.
    QCOMPARE(central->mapToGlobal(QPoint(0, 0)), QPoint(100, 140));

    // Created without makeDialog because it is not shown: size and position must be settled by the
    // constructor alone.
    auto* dialog = new UserDialog(withParent ? &window : nullptr, price());
    dialogs.append(dialog);
    QCOMPARE(dialog->size(), geometry.size());
    // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
    QCOMPARE(dialog->minimumSize(), geometry.size());
    QCOMPARE(dialog->maximumSize(), geometry.size());
    if (withParent)
        QCOMPARE(dialog->pos(), geometry.topLeft());
}

// Walks one dialog through the modes in sequence, so each step starts from the state the last one
// left. The two boxes depend on each other: the station can be chosen only while a separate
// address is.
void TestUserDialog::deliveryModes()
{
    UserDialog* dialog = makeDialog();
    auto* stack = part<QStackedWidget>(dialog, "stackedWidget_2");
    auto* separate = part<QCheckBox>(dialog, "cbLieferanschrift");
    auto* station = part<QCheckBox>(dialog, "cbPackstation");
    separate->setChecked(true);
    QCOMPARE(stack->currentIndex(), 0);
    QVERIFY(station->isEnabled());
    station->setChecked(true);
    QCOMPARE(stack->currentIndex(), 1);

    // Collection needs no delivery address, so both boxes lose their tick, are disabled and fold
    // away. The stack would otherwise show a page for a choice that no longer applies.
    part<QRadioButton>(dialog, "rbAbholung")->setChecked(true);
    QCOMPARE(stack->currentIndex(), 2);
    for (QCheckBox* box : {separate, station}) {
        QVERIFY(!box->isChecked());
        QVERIFY(!box->isEnabled());
        QCOMPARE(box->maximumHeight(), 0);
    }

    // Going back to shipping does not bring the earlier ticks back. Only the separate address is
    // offered again, with height 100, and the station waits for it.
    part<QRadioButton>(dialog, "rbVersand")->setChecked(true);
    QCOMPARE(stack->currentIndex(), 3);
    QVERIFY(separate->isEnabled());
    QCOMPARE(separate->maximumHeight(), 100);
    QVERIFY(!station->isEnabled());

    // Unchecking the separate address while the station is chosen.
    separate->setChecked(true);
    station->setChecked(true);
    // Removing the outer choice must take the inner one with it; otherwise a hidden tick for the
    // station would remain.
    separate->setChecked(false);
    QVERIFY(!station->isChecked());
    QCOMPARE(station->maximumHeight(), 0);
    QCOMPARE(stack->currentIndex(), 3);
}

void TestUserDialog::storedToken_sendsTokenOnly()
{
    const QString token = api->issueToken(kEmail);
    storeCredentials(kEmail, kPassword, token);
    // The counter runs on across the cases, so only the difference to this value says something.
    const int callsBefore = userdataCalls();
    UserDialog* dialog = makeDialog();
    // No click comes before this: the stored token alone makes the new dialog ask for the record.
    QTRY_COMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 1);
    const QVariantMap body = api->requests().first().jsonMap();
    QCOMPARE(body.value(QStringLiteral("token")).toString(), token);
    // The token stands in for the credentials. User and password are in the settings as well but
    // must not travel along.
    QVERIFY(!body.contains(QStringLiteral("user")));
    QVERIFY(!body.contains(QStringLiteral("pass")));
    QVERIFY(!body.contains(QStringLiteral("data")));
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    QCOMPARE(part<QLineEdit>(dialog, "edVorname")->text(), QStringLiteral("Erika"));
    // The record's salutation has replaced the preset "Herr", which shows that the reply filled
    // the form.
    QVERIFY(part<QRadioButton>(dialog, "rbFrau")->isChecked());
    // The price plugin hears of a login only when the button was used.
    QCOMPARE(userdataCalls(), callsBefore);
}

// Counterpart to the stored token: without one, user and password are sent. They travel in the
// encoded request form, so they are decoded before the comparison and not matched as raw text.
void TestUserDialog::loginButton_sendsRequestForm()
{
    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QTRY_COMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 1);
    const QVariantMap body = api->requests().first().jsonMap();
    QVERIFY(!body.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("user")).toString()), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("pass")).toString()), kPassword);
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
}

void TestUserDialog::testServerSwitch_usesTestPath()
{
    // Set before the dialog is made, so the switch is in force for its first request.
    kvsettings::Settings().setValue(QStringLiteral("Debug/Testserver"), true);
    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QTRY_COMPARE(api->requests().size(), 1);
    // Only the script name changes; host and the login itself work as before.
    QCOMPARE(api->requests().first().path, QStringLiteral("/kv5/kv5apiV2.test.php"));
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
}

// One login checks what the reply leads to in the settings, in the form and in the price plugin.
// The customer is set up so that the special paths are taken: a price group with net prices and a
// delivery address that is really a parcel station.
void TestUserDialog::login_storesRecordParcelStationAndNetPrices()
{
    OrderApiLab::Customer c = customer();
    // With this group the login must store "Userdata/netto" as true.
    c.kundengruppe = 4;
    // A parcel station comes as an ordinary address: the street is the word "Packstation", the
    // company holds the post number 12345678 and the house number holds the station 101. The
    // dialog has to take it apart again.
    c.lieferadresse = {{QStringLiteral("vorname"), QStringLiteral("Max")},
                       {QStringLiteral("name"), QStringLiteral("Muster")},
                       {QStringLiteral("firma"), QStringLiteral("12345678")},
                       {QStringLiteral("strasse"), QStringLiteral("Packstation")},
                       {QStringLiteral("hnr"), QStringLiteral("101")},
                       {QStringLiteral("plz"), QStringLiteral("04109")},
                       {QStringLiteral("ort"), QStringLiteral("Leipzig")}};
    api->setCustomer(c);
    // An old delivery address, there to be removed: once the station is stored, the group
    // "Lieferadresse" must be gone.
    kvsettings::Settings().setValue(QStringLiteral("Lieferadresse/Name"), QStringLiteral("alt"));

    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));

    kvsettings::Settings settings;
    QCOMPARE(settings.value(QStringLiteral("Userdata/netto")).toBool(), true);
    QCOMPARE(settings.value(QStringLiteral("Userdata/knr")).toString(), QStringLiteral("4711"));
    // stored() gives back the readable value of an entry that is kept encoded in the settings.
    QCOMPARE(stored(QStringLiteral("Userdata/user")), kEmail);
    QCOMPARE(stored(QStringLiteral("Userdata/pass")), kPassword);
    const QString token = stored(QStringLiteral("Userdata/token"));
    // The server makes up the token, so the test asks whether the server knows it and does not
    // compare a fixed text.
    QVERIFY(api->validTokens().contains(token));
    QCOMPARE(settings.value(QStringLiteral("Packstation/Postnummer")).toString(), QStringLiteral("12345678"));
    QCOMPARE(settings.value(QStringLiteral("Packstation/PackstationNR")).toString(), QStringLiteral("101"));
    QVERIFY(!settings.childGroups().contains(QStringLiteral("Lieferadresse")));
    QCOMPARE(settings.value(QStringLiteral("Rechnungsadresse/Anrede")).toString(), QStringLiteral("Frau"));
    QVERIFY(part<QCheckBox>(dialog, "cbPackstation")->isChecked());
    QCOMPARE(part<QLineEdit>(dialog, "edPostnummer")->text(), QStringLiteral("12345678"));
    QVERIFY(!part<QLabel>(dialog, "lbPasswortVergessen")->isVisible());
    QVERIFY(part<QLabel>(dialog, "lbPasswortAendern")->isVisible());
    // While logged in, registering is not on offer; logging out enables it again.
    QVERIFY(!part<QRadioButton>(dialog, "rbRegistrieren")->isEnabled());
    // The plugin gets user and password in the request form but the token as it is. This call is
    // made because the button was used; a login by stored token does not make it.
    QCOMPARE(lastUserdata(), (QStringList{OrderApiCrypto::toRequestForm(kEmail),
                                          OrderApiCrypto::toRequestForm(kPassword), token}));
    // Only the owner may read the settings file.
    QCOMPARE(QFile::permissions(settings.fileName()) & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
}

void TestUserDialog::login_refusedAccount_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    // A blocked account shows the server's reason. The box text contains a line break tag, so
    // angle brackets in the reason must be escaped or they would be taken for markup.
    QTest::newRow("blocked") << 2
                             << QStringLiteral("Ihr Benutzerkonto wurde gesperrt. Bitte wenden sie sich an unseren "
                                               "Support.<br>Grund: Zahlung &lt;offen&gt;");
    // Any status the dialog does not know gets a general text, and the reason is left out even
    // though the server has one.
    QTest::newRow("unknown status") << 3
                                    << QStringLiteral("Ihr Benutzerkonto ist nicht aktiv, bitte wenden Sie sich an "
                                                      "unseren Support.");
}

// The credentials are right, so the refusal comes from the account's status alone. The dialog must
// act as if no login took place: the caption stays "anmelden" and nothing of the user is stored.
void TestUserDialog::login_refusedAccount()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    OrderApiLab::Customer c = customer();
    c.status = status;
    c.grund = QStringLiteral("Zahlung <offen>");
    api->setCustomer(c);
    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    // The box depends on the server's reply, so it is waited for; 10000 is only the upper bound.
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Account gesperrt"));
    QCOMPARE(answerer->last().text, text);
    QCOMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("anmelden"));
    QVERIFY(!kvsettings::Settings().childGroups().contains(QStringLiteral("Userdata")));
}

void TestUserDialog::logout_keepsPaymentAndFields()
{
    // A payment choice made before the login, which logging out must leave alone.
    kvsettings::Settings().setValue(QStringLiteral("Payment/Typ"), QStringLiteral("RECHNUNG"));
    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    auto* button = part<QPushButton>(dialog, "btAnmelden");
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE(button->text(), QStringLiteral("abmelden"));
    // Makes sure the groups exist before the logout, as their absence afterwards would otherwise
    // prove nothing.
    QVERIFY(kvsettings::Settings().childGroups().contains(QStringLiteral("Rechnungsadresse")));

    QTest::mouseClick(button, Qt::LeftButton);
    // Compared without waiting: logging out is done within the click and does not depend on a
    // reply.
    QCOMPARE(button->text(), QStringLiteral("anmelden"));
    const QStringList groups = kvsettings::Settings().childGroups();
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"})
        QVERIFY2(!groups.contains(QLatin1String(group)), group);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("RECHNUNG"));
    // The login fields keep their texts, so another click logs in again. The cases for unreadable
    // replies and expired tokens make use of this button's double role.
    QCOMPARE(part<QLineEdit>(dialog, "edRegUsername")->text(), kEmail);
    QCOMPARE(part<QLineEdit>(dialog, "edRegPasswort")->text(), kPassword);
    QVERIFY(part<QLineEdit>(dialog, "edVorname")->text().isEmpty());
    QVERIFY(part<QRadioButton>(dialog, "rbHerr")->isChecked());
    QVERIFY(part<QRadioButton>(dialog, "rbRegistrieren")->isEnabled());
    // Three empty strings tell the price plugin that nobody is logged in.
    QCOMPARE(lastUserdata(), (QStringList{QString(), QString(), QString()}));
}

// The script column names what the server does. Replies with an error code are titled "Fehler",
// failures of the connection "Achtung". A text that ends in a colon and a blank is only the
// beginning of the expected one.
void TestUserDialog::classification_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The reply consists of the code alone, without a success mark. It counts as an error, and the
    // box has no text.
    QTest::newRow("errorcode 0") << "code0" << "Fehler" << "";
    // For this code the dialog uses its own sentence; the text "vom Server" that comes with the
    // reply must not appear.
    QTest::newRow("errorcode 5") << "code5" << "Fehler"
                                 << "Fehler im Programm, Auftragsnummer bereits vergeben. Bitte wenden sie sich an "
                                    "den Kundendienst.";
    QTest::newRow("wrong password") << "code1" << "Fehler" << "E-Mail-Adresse oder Passwort nicht korrekt !";
    QTest::newRow("stall") << "stall" << "Achtung"
                           << "Der Server konnte nicht erreicht werden, bitte versuchen sie es später erneut.";
    QTest::newRow("host not found") << "host" << "Achtung"
                                    << "Keine Kontakt zum " + OrderApiEndpoint::publicName()
            + " Server, bitte überprüfen Sie Ihre Internetverbindung.";
    QTest::newRow("http 500") << "http" << "Achtung" << "Error: ";
}

// The branches set up the failure before the dialog exists, and a single login then runs into it.
// The host row uses the reserved ending ".invalid", which by standard does not resolve, so the
// lookup fails without relying on a real name.
void TestUserDialog::classification()
{
    QFETCH(QString, script);
    QFETCH(QString, title);
    QFETCH(QString, text);
    const QString action = QStringLiteral("kv5getadress");
    if (script == QLatin1String("code0"))
        api->queueReply(action, LabReply::json(QVariantMap{{QStringLiteral("errorcode"), 0}}));
    else if (script == QLatin1String("code5"))
        api->queueError(action, 5, QStringLiteral("vom Server"));
    else if (script == QLatin1String("code1"))
        api->queueError(action, 1);
    else if (script == QLatin1String("stall")) {
        api->queueStall(action);
        OrderApiTiming timing;
        // Shortens the request limit to 300 ms, so that the row need not sit out the regular one;
        // cleanup resets it.
        timing.requestMs = 300;
        OrderApiTiming::setCurrent(timing);
    } else if (script == QLatin1String("host"))
        OrderApiEndpoint::setHost(QStringLiteral("kalvora-lab.invalid"));
    else if (script == QLatin1String("http"))
        api->queueHttpStatus(action, 500);

    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1, 15000));
    QCOMPARE(answerer->last().title, title);
    // What follows the prefix is worded elsewhere, so it only has to be there: the text must be
    // longer than "Error: ".
    if (text.endsWith(QLatin1String(": ")))
        QVERIFY2(answerer->last().text.startsWith(text) && answerer->last().text.size() > text.size(),
                 qPrintable(answerer->last().text));
    else
        QCOMPARE(answerer->last().text, text);
    // Holds for each row: whatever went wrong, the dialog stays logged out and no user data are
    // stored.
    QCOMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("anmelden"));
    QVERIFY(!kvsettings::Settings().childGroups().contains(QStringLiteral("Userdata")));
}

// Logs in properly once, so that the dialog already holds a record when the broken reply comes.
// The second attempt must then give one warning and not fall back on the earlier data.
void TestUserDialog::unreadableReply_onlyWarns()
{
    UserDialog* dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    // An unreadable reply gives the warning and nothing else: no reader runs.
    api->queueBody(QStringLiteral("kv5getadress"), "<html>Wartung</html>");
    // Logging out leaves the queued reply untouched, as it does not ask for the address; the next
    // login is the one that receives it.
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton); // log out
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QVERIFY(!answerer->last().text.isEmpty());
    QCOMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("anmelden"));
    // Time for a second box to appear, in case the reply were handed on after the warning.
    QTest::qWait(100);
    QCOMPARE(answerer->count(), 1);
}

// Follows the count of address requests: the refused token is 1 and the login that replaces it 2.
// The later click adds 3, and its single repetition 4.
void TestUserDialog::expiredToken_reloginOnce()
{
    const QString token = api->issueToken(kEmail);
    // The server knew this token and now answers it with code 2, while user and password remain
    // valid.
    api->expireToken(token);
    storeCredentials(kEmail, kPassword, token);
    UserDialog* dialog = makeDialog();
    // Code 2 on the stored token: a login with the field texts follows.
    QTRY_COMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 2);
    const QVariantMap second = api->requests().at(1).jsonMap();
    // The second request must drop the refused token, or it would meet the same answer again.
    QVERIFY(!second.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(second.value(QStringLiteral("user")).toString()), kEmail);
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    // The detour through the login is silent: the customer sees no message.
    QCOMPARE(answerer->count(), 0);

    // A server that refuses every login with code 2: one re-login, then a report.
    api->queueError(QStringLiteral("kv5getadress"), 2, QStringLiteral("abgelaufen"));
    // Two replies are queued with different texts. The login takes the first and the repetition
    // the second, so the text in the box shows that the repetition took place.
    api->queueError(QStringLiteral("kv5getadress"), 2, QStringLiteral("immer noch abgelaufen"));
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton); // log out
    // No typing is needed, because logging out left user and password in the fields.
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton); // log in
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text, QStringLiteral("immer noch abgelaufen"));
    // Leaves room for a further repetition, which would raise the count to 5.
    QTest::qWait(200);
    QCOMPARE(api->requests(QStringLiteral("kv5getadress")).size(), 4);
}

// The rows show the order of the checks: empty fields, then length, then repetition, then the
// address. Each row passes the checks before the one it is meant to fail.
void TestUserDialog::registration_checks_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message");
    const QString mandatory = QStringLiteral("Bitte füllen sie alle mit einem Stern * markierten Pflichtfelder aus!");
    QTest::newRow("five characters") << "neu@example.de" << "12345" << "12345"
                                     << "Das Passwort muss aus mindestens 6 Zeichen bestehen!";
    // Six characters are the lower limit. That they pass shows in the message, which is about the
    // address and no longer about the password.
    QTest::newRow("six characters pass") << "neu@example.de" << "123456" << "123456" << mandatory;
    // Both texts are long enough and differ only in the first letter, so the comparison must heed
    // capitals.
    QTest::newRow("case differs") << "neu@example.de" << "Geheim1" << "geheim1" << "Das Passwort stimmt nicht überein!";
    QTest::newRow("all empty") << "" << "" << ""
                               << "Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um "
                                  "sich anzumelden.";
}

void TestUserDialog::registration_checks()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    UserDialog* dialog = makeDialog();
    chooseRegistration(dialog, email, password, repeat);
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1));
    // One click gives one message: the first failed check ends the pass.
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, message);
    // Only the row with empty fields looks at the marks: the three registration fields are marked
    // together, not just the first.
    if (email.isEmpty()) {
        for (const char* name : {"edNewRegUsername", "edNewRegPasswort", "edNewRegPasswort2"})
            QVERIFY2(AccountForms::isMarked(part<QLineEdit>(dialog, name)), name);
        // The address is not looked at then.
        QVERIFY(!AccountForms::isMarked(part<QLineEdit>(dialog, "edName")));
    }
    // The refusal is local, so even after a wait the server has seen nothing.
    QTest::qWait(50);
    QCOMPARE(api->requests().size(), 0);
}

void TestUserDialog::mandatoryFields_markedInOnePass()
{
    UserDialog* dialog = makeDialog();
    chooseRegistration(dialog, QStringLiteral("neu@example.de"), QStringLiteral("123456"), QStringLiteral("123456"));
    // Adds the six delivery fields to the seven billing ones, so 13 fields have to be marked by a
    // single click.
    part<QCheckBox>(dialog, "cbLieferanschrift")->setChecked(true);
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1));
    const QList<const char*> mandatory{"edName",   "edVorname",   "edStrasse",   "edHausnummer",   "edPLZ",
                                       "edOrt",    "edMail",      "edLiName",    "edLiVorname",    "edLiStrasse",
                                       "edLiHausnummer", "edLiOrt", "edLiPLZ"};
    for (const char* name : mandatory)
        QVERIFY2(AccountForms::isMarked(part<QLineEdit>(dialog, name)), name);
    // Company and telephone are optional. The station's name field is left alone because a
    // separate address was chosen, not a station.
    for (const char* name : {"edFirma", "edTel", "edLiFirma", "edPackName"})
        QVERIFY2(!AccountForms::isMarked(part<QLineEdit>(dialog, name)), name);

    // Typing clears only that field, and emptying it does not mark it again.
    QTest::keyClick(part<QLineEdit>(dialog, "edName"), Qt::Key_A);
    QVERIFY(!AccountForms::isMarked(part<QLineEdit>(dialog, "edName")));
    QVERIFY(AccountForms::isMarked(part<QLineEdit>(dialog, "edVorname")));
    // The mark says what the last check found, not whether the field is empty now; only another
    // click would set it again.
    part<QLineEdit>(dialog, "edName")->clear();
    QVERIFY(!AccountForms::isMarked(part<QLineEdit>(dialog, "edName")));
}

// Sends a whole registration to a parcel station and follows it into the request, the settings and
// the server. The station has to be turned into an ordinary address here, the reverse of what the
// login does with it.
void TestUserDialog::registration_parcelStationBody()
{
    kvsettings::Settings().setValue(QStringLiteral("Lieferadresse/Name"), QStringLiteral("alt"));
    UserDialog* dialog = makeDialog();
    chooseRegistration(dialog, QStringLiteral("neu@example.de"), QStringLiteral("passwort"), QStringLiteral("passwort"));
    fillAddress(dialog);
    // Replaces the address fillAddress has put in, so that contact and new account agree.
    part<QLineEdit>(dialog, "edMail")->setText(QStringLiteral("neu@example.de"));
    // No salutation chosen.
    for (const char* name : {"rbHerr", "rbFrau"}) {
        // A checked radio button in an exclusive group cannot be unchecked. Both are taken out of
        // it first, as having no salutation is the state wanted here.
        part<QRadioButton>(dialog, name)->setAutoExclusive(false);
        part<QRadioButton>(dialog, name)->setChecked(false);
    }
    part<QCheckBox>(dialog, "cbLieferanschrift")->setChecked(true);
    // Possible only after the line above, since the station box is disabled until a separate
    // address is chosen.
    part<QCheckBox>(dialog, "cbPackstation")->setChecked(true);
    const QList<QPair<const char*, QString>> station{{"edPackVorname", QStringLiteral("Max")},
                                                     {"edPackName", QStringLiteral("Muster")},
                                                     {"edPostnummer", QStringLiteral("987654")},
                                                     {"edPackstationNR", QStringLiteral("123")},
                                                     {"edPackPLZ", QStringLiteral("10115")},
                                                     {"edPackOrt", QStringLiteral("Berlin")}};
    for (const auto& field : station)
        part<QLineEdit>(dialog, field.first)->setText(field.second);

    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(api->requests(QStringLiteral("kv5register")).size(), 1);
    const QVariantMap body = api->requests(QStringLiteral("kv5register")).first().jsonMap();
    // There is no account yet to log in with, so the outer body has no credentials; the new ones
    // are part of the data.
    for (const char* key : {"user", "pass", "token"})
        QVERIFY2(!body.contains(QLatin1String(key)), key);
    const QVariantMap data = body.value(QStringLiteral("data")).toMap();
    QCOMPARE(OrderApiCrypto::fromRequestForm(data.value(QStringLiteral("user")).toString()), QStringLiteral("neu@example.de"));
    QCOMPARE(OrderApiCrypto::fromRequestForm(data.value(QStringLiteral("pass")).toString()), QStringLiteral("passwort"));
    QCOMPARE(data.value(QStringLiteral("gast")), QVariant(false));
    // A missing salutation is left out of the request altogether, whereas the settings below get
    // an empty text for it.
    QVERIFY(!data.value(QStringLiteral("rechnungsadresse")).toMap().contains(QStringLiteral("anrede")));
    const QVariantMap delivery = data.value(QStringLiteral("lieferadresse")).toMap();
    // The station's fields are mapped onto the address: the fixed word as street, the post number
    // 987654 as company and the station 123 as house number.
    QCOMPARE(delivery.value(QStringLiteral("strasse")).toString(), QStringLiteral("Packstation"));
    QCOMPARE(delivery.value(QStringLiteral("firma")).toString(), QStringLiteral("987654"));
    QCOMPARE(delivery.value(QStringLiteral("hnr")).toString(), QStringLiteral("123"));
    // The test fills in no country; the dialog adds it.
    QCOMPARE(delivery.value(QStringLiteral("land")).toString(), QStringLiteral("Deutschland"));

    // Registered: logged in, still open.
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    // A registration leaves the dialog open, unlike a change of address, which closes it.
    QVERIFY(dialog->isVisible());
    QCOMPARE(part<QLineEdit>(dialog, "edRegUsername")->text(), QStringLiteral("neu@example.de"));
    kvsettings::Settings settings;
    QCOMPARE(settings.value(QStringLiteral("Rechnungsadresse/Anrede")), QVariant(QString()));
    QCOMPARE(settings.value(QStringLiteral("Packstation/Postnummer")).toString(), QStringLiteral("987654"));
    // At most one delivery group.
    QVERIFY(!settings.childGroups().contains(QStringLiteral("Lieferadresse")));
    QCOMPARE(stored(QStringLiteral("Userdata/user")), QStringLiteral("neu@example.de"));
    QVERIFY(api->hasCustomer(QStringLiteral("neu@example.de")));
}

// Covers the case in which the dialog is logged in but has no token to send. The change then has
// to identify the customer by user and password.
void TestUserDialog::addressChange_withoutToken_closes()
{
    // A login reply without token: logged in, token empty.
    QVariantMap record{{QStringLiteral("knr"), QStringLiteral("4711")},
                       {QStringLiteral("status"), QVariantMap{{QStringLiteral("status"), 1}}}};
    // Takes the place of the server's own login reply, which would bring a token. Status 1 lets
    // the login through.
    api->queueSuccess(QStringLiteral("kv5getadress"), record);
    // Guarded, because the dialog is expected to vanish during the case and the pointer is asked
    // about it.
    QPointer<UserDialog> dialog = makeDialog();
    typeLogin(dialog, kEmail, kPassword);
    QTest::mouseClick(part<QPushButton>(dialog, "btAnmelden"), Qt::LeftButton);
    // Waits for the login to finish: filling the form earlier would let the record overwrite the
    // fields.
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    fillAddress(dialog);
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QTRY_COMPARE(api->requests(QStringLiteral("kv5edituser")).size(), 1);
    const QVariantMap body = api->requests(QStringLiteral("kv5edituser")).first().jsonMap();
    QVERIFY(!body.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("user")).toString()), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("pass")).toString()), kPassword);
    const QVariantMap data = body.value(QStringLiteral("data")).toMap();
    // Credentials stand only in the outer body. Inside the data they would mean a change of them,
    // as passwordChange_bodyAndResult shows for the password.
    QVERIFY(!data.contains(QStringLiteral("user")));
    QVERIFY(!data.contains(QStringLiteral("pass")));
    // The preset choice is sent, as neither the queued record nor fillAddress sets a salutation.
    QCOMPARE(data.value(QStringLiteral("rechnungsadresse")).toMap().value(QStringLiteral("anrede")).toString(),
             QStringLiteral("Herr"));
    // Success closes the dialog, which deletes itself.
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(api->customer(kEmail).rechnungsadresse.value(QStringLiteral("ort")).toString(), QStringLiteral("Berlin"));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Rechnungsadresse/Ort")).toString(), QStringLiteral("Berlin"));
    // After the change the settings hold a token the server accepts, although the login had
    // brought none.
    QVERIFY(api->validTokens().contains(stored(QStringLiteral("Userdata/token"))));
}

// Uses registration with empty fields on purpose: the bank data are stored and then the missing
// credentials stop the button, so no server is involved.
void TestUserDialog::bankData_storedNormalised()
{
    UserDialog* dialog = makeDialog();
    part<QRadioButton>(dialog, "rbRegistrieren")->setChecked(true);
    part<QLineEdit>(dialog, "edKontoinhaber")->setText(QStringLiteral("Max Muster"));
    // The country code in small letters is the part to be corrected: "de89" becomes "DE89" in the
    // field and in the settings, with the grouping kept.
    part<QLineEdit>(dialog, "edIBAN")->setText(QStringLiteral("de89 3704 0044 0532 0130 00"));
    part<QLineEdit>(dialog, "edBIC")->setText(QStringLiteral("COBADEFFXXX"));
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    // The bank part runs first; the registration check then stops the button.
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(part<QLineEdit>(dialog, "edIBAN")->text(), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    kvsettings::Settings settings;
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("SEPA"));
    QCOMPARE(stored(QStringLiteral("Payment/IBAN")), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    QCOMPARE(stored(QStringLiteral("Payment/BIC")), QStringLiteral("COBADEFFXXX"));
    QCOMPARE(stored(QStringLiteral("Payment/Inhaber")), QStringLiteral("Max Muster"));
    // Reads the entry without decoding it: the account number must not stand in the settings as
    // readable text.
    QVERIFY(settings.value(QStringLiteral("Payment/IBAN")).toString() != QStringLiteral("DE89 3704 0044 0532 0130 00"));

    // A new dialog shows the stored account again.
    UserDialog* again = makeDialog();
    QCOMPARE(part<QLineEdit>(again, "edIBAN")->text(), QStringLiteral("DE89 3704 0044 0532 0130 00"));
    QCOMPARE(part<QLineEdit>(again, "edKontoinhaber")->text(), QStringLiteral("Max Muster"));
}

// Everything else for a registration is in order, so the account number alone must stop it. The
// stored payment data have to stay as they were.
void TestUserDialog::bankData_wrongCheckDigit()
{
    kvsettings::Settings().setValue(QStringLiteral("Payment/Typ"), QStringLiteral("RECHNUNG"));
    UserDialog* dialog = makeDialog();
    chooseRegistration(dialog, QStringLiteral("neu@example.de"), QStringLiteral("123456"), QStringLiteral("123456"));
    fillAddress(dialog);
    part<QLineEdit>(dialog, "edKontoinhaber")->setText(QStringLiteral("Max Muster"));
    // Only the last digit differs from the valid number. By the IBAN rule the rearranged number
    // must leave 1 when divided by 97. The changed digit adds a million, which leaves 27, so the
    // result is 28.
    part<QLineEdit>(dialog, "edIBAN")->setText(QStringLiteral("DE89 3704 0044 0532 0130 01"));
    part<QLineEdit>(dialog, "edBIC")->setText(QStringLiteral("COBADEFFXXX"));
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().text, QStringLiteral("Die IBAN ist fehlerhaft, bitte überprüfen."));
    kvsettings::Settings settings;
    // The type would read "SEPA" had the data been accepted; nothing is stored in part.
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("RECHNUNG"));
    QVERIFY(!settings.contains(QStringLiteral("Payment/IBAN")));
    QTest::qWait(100);
    QCOMPARE(api->requests().size(), 0);
}

void TestUserDialog::bankData_removal()
{
    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Payment/Typ"), QStringLiteral("RECHNUNG"));
    // Written in the encoded form, because the dialog decodes these entries when it loads them.
    settings.setValue(QStringLiteral("Payment/IBAN"), OrderApiCrypto::toStoredForm(QStringLiteral("DE89 3704 0044 0532 0130 00")));
    settings.setValue(QStringLiteral("Payment/BIC"), OrderApiCrypto::toStoredForm(QStringLiteral("COBADEFFXXX")));
    settings.setValue(QStringLiteral("Payment/Inhaber"), OrderApiCrypto::toStoredForm(QStringLiteral("Max")));
    UserDialog* dialog = makeDialog();
    // Shows that the data were loaded, so that empty fields at the end are the work of the
    // removal.
    QCOMPARE(part<QLineEdit>(dialog, "edBIC")->text(), QStringLiteral("COBADEFFXXX"));
    // Emits the label's signal directly instead of clicking, as the place of the link within the
    // text depends on font and layout.
    emit part<QLabel>(dialog, "label_3")->linkActivated(QStringLiteral("platzhalter"));
    // Brings this object, opened before the dialog, up to date with what has been changed since.
    settings.sync();
    // Removing the account leaves the payment type alone: it was "RECHNUNG" and did not depend on
    // the account.
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("RECHNUNG"));
    for (const char* key : {"Payment/IBAN", "Payment/BIC", "Payment/Inhaber"})
        QVERIFY2(!settings.contains(QLatin1String(key)), key);
    for (const char* name : {"edBIC", "edIBAN", "edKontoinhaber"})
        QVERIFY(part<QLineEdit>(dialog, name)->text().isEmpty());
}

// Again in the order of the checks: empty fields, length, repetition, and last the current
// password. An empty message marks the row that is accepted.
void TestUserDialog::passwordDialog_checks_data()
{
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("repeat");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << "" << "" << ""
                           << "Bitte füllen Sie sowohl das Feld \"aktuelles Passwort\" als auch die Felder \"neues "
                              "Passwort\" und \"Passwort wiederholen\" aus um das Passwort zu ändern.";
    QTest::newRow("five") << "geheim1" << "12345" << "12345" << "Das Passwort muss aus mindestens 6 Zeichen bestehen!";
    QTest::newRow("case") << "geheim1" << "Neues1" << "neues1"
                          << "Die Felder \"neues Passwort\" und \"Passwort wiederholen\" stimmen nicht überein!";
    // The new password is in order here, so that only the comparison with the current one is left
    // to fail.
    QTest::newRow("wrong current") << "geheim2" << "neues1" << "neues1" << "Das aktuelle Passwort ist nicht korrekt!";
    QTest::newRow("accepted") << "geheim1" << "123456" << "123456" << "";
}

void TestUserDialog::passwordDialog_checks()
{
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, repeat);
    QFETCH(QString, message);
    // The dialog is given the current password and compares with it itself. It is guarded because
    // it deletes itself once the change is accepted.
    QPointer<PWAendernDialog> dialog = new PWAendernDialog(nullptr, kPassword);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Passwort ändern"));
    // Attached before the click, since the signal is sent while the click is handled.
    QSignalSpy spy(dialog.data(), &PWAendernDialog::PWChange);
    dialog->show();
    part<QLineEdit>(dialog, "edOldPW")->setText(old);
    part<QLineEdit>(dialog, "edNewRegPasswort")->setText(fresh);
    part<QLineEdit>(dialog, "edNewRegPasswort2")->setText(repeat);
    QTest::mouseClick(part<QPushButton>(dialog, "pushButton_2"), Qt::LeftButton);
    // On acceptance the old and the new password leave by signal, in this order, and the dialog
    // goes away. Nothing is left to delete, so the case ends here.
    if (message.isEmpty()) {
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().value(0).toString(), old);
        QCOMPARE(spy.first().value(1).toString(), fresh);
        QTRY_VERIFY(dialog.isNull());
        return;
    }
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, message);
    // A refused entry must not reach the receiver, which would send it on to the server.
    QCOMPARE(spy.size(), 0);
    QVERIFY(dialog->isVisible());
    if (old.isEmpty()) {
        for (const char* name : {"edOldPW", "edNewRegPasswort", "edNewRegPasswort2"})
            QVERIFY(AccountForms::isMarked(part<QLineEdit>(dialog, name)));
        // As in the account form, typing takes the mark off the one field and leaves the others.
        QTest::keyClick(part<QLineEdit>(dialog, "edOldPW"), Qt::Key_X);
        QVERIFY(!AccountForms::isMarked(part<QLineEdit>(dialog, "edOldPW")));
        QVERIFY(AccountForms::isMarked(part<QLineEdit>(dialog, "edNewRegPasswort")));
    }
    // After a refusal the dialog is still open. It was not made by makeDialog, so cleanup does not
    // know it.
    delete dialog.data();
}

void TestUserDialog::passwordChange_bodyAndResult_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << true;
    QTest::newRow("refused") << false;
}

// Takes the new password from the small dialog through the signal to the account dialog and on to
// the server. The result may show in the form and in the settings only if the server agrees.
void TestUserDialog::passwordChange_bodyAndResult()
{
    QFETCH(bool, accepted);
    const QString token = api->issueToken(kEmail);
    storeCredentials(kEmail, kPassword, token);
    QPointer<UserDialog> dialog = makeDialog();
    // Waits for the login by stored token, so that the change starts from a logged-in dialog.
    QTRY_COMPARE(part<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    if (!accepted)
        api->queueError(QStringLiteral("kv5edituser"), 1);

    // Built and connected by hand, so the case does not depend on the link that opens it for the
    // customer.
    auto* change = new PWAendernDialog(dialog, kPassword);
    connect(change, &PWAendernDialog::PWChange, dialog.data(), &UserDialog::PWChangeSlot);
    change->show();
    part<QLineEdit>(change, "edOldPW")->setText(kPassword);
    part<QLineEdit>(change, "edNewRegPasswort")->setText(QStringLiteral("neues12"));
    part<QLineEdit>(change, "edNewRegPasswort2")->setText(QStringLiteral("neues12"));
    QTest::mouseClick(part<QPushButton>(change, "pushButton_2"), Qt::LeftButton);

    QTRY_COMPARE(api->requests(QStringLiteral("kv5edituser")).size(), 1);
    const QVariantMap body = api->requests(QStringLiteral("kv5edituser")).first().jsonMap();
    // Although a valid token is stored, the change is sent with user and current password.
    QVERIFY(!body.contains(QStringLiteral("token")));
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("user")).toString()), kEmail);
    QCOMPARE(OrderApiCrypto::fromRequestForm(body.value(QStringLiteral("pass")).toString()), kPassword);
    const QVariantMap data = body.value(QStringLiteral("data")).toMap();
    // The list must consist of this one key: an address sent along would be changed as well.
    QCOMPARE(data.keys(), QStringList{QStringLiteral("pass")});
    QCOMPARE(OrderApiCrypto::fromRequestForm(data.value(QStringLiteral("pass")).toString()), QStringLiteral("neues12"));

    if (accepted) {
        // The request is recorded before its reply has been handled, so the settings are waited
        // for. The field and the server follow from the same reply.
        QTRY_COMPARE(stored(QStringLiteral("Userdata/pass")), QStringLiteral("neues12"));
        QCOMPARE(part<QLineEdit>(dialog, "edRegPasswort")->text(), QStringLiteral("neues12"));
        QCOMPARE(api->customer(kEmail).password, QStringLiteral("neues12"));
        QTest::qWait(100);
        // The address change uses the same action and closes the dialog; a password change must
        // leave it open, also after a short wait.
        QVERIFY(!dialog.isNull());
        QVERIFY(dialog->isVisible());
    } else {
        QVERIFY(answerer->waitForCount(1, 10000));
        QCOMPARE(answerer->last().text, QStringLiteral("E-Mail-Adresse oder Passwort nicht korrekt !"));
        // The refusal leaves the old password in the field and in the settings, so the next login
        // still works.
        QCOMPARE(part<QLineEdit>(dialog, "edRegPasswort")->text(), kPassword);
        QCOMPARE(stored(QStringLiteral("Userdata/pass")), kPassword);
    }
}

KV_TEST_MAIN(TestUserDialog)
#include "tst_userdialog.moc"
