// Password recovery against the test lab's order server: address check, the
// POST request without credentials, code step and password step, the neutral
// answer, a reply with a byte-order mark and a server that does not answer.

#include "AccountTestSupport.h"

#include "PwRecoverDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

using namespace accounttest;

// The lab is started once, while each case gets its own order server with one customer. The dialog
// under test sits in a member because field, button and statusLabel search it, so a case opens
// just one: makeDialog overwrites the pointer and cleanup deletes only the latest.
class TestPwRecover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opens_withCallersAddress();
    void invalidAddress_sendsNothing_data();
    void invalidAddress_sendsNothing();
    void codeRequest_unlocksStepTwo();
    void codeRequest_neutralAnswer();
    void codeRequest_failureTexts_data();
    void codeRequest_failureTexts();
    void passwordStep_checksAndChange();
    void stall_reportsAndEnablesAgain();

private:
    PwRecoverDialog* makeDialog(const QString& email);
    QLineEdit* field(const QString& placeholder) const;
    QPushButton* button(const QString& text) const;
    QLabel* statusLabel() const;

    // Declared before api, which is built on it, so that it is destroyed after it.
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    // Owned by the test, as the dialog has no parent; cleanup deletes it.
    PwRecoverDialog* dialog = nullptr;
};

void TestPwRecover::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
}

// Runs before each case and each data row. A new server object means that requests() starts empty,
// which the exact request counts below rely on.
void TestPwRecover::init()
{
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(customer());
}

// Also runs after a failed case, possibly before a dialog was made; deleting null is harmless. The
// dialog goes first, while the server it may still talk to exists. The timing is reset so that the
// short limit of the stall case does not reach the next one.
void TestPwRecover::cleanup()
{
    delete dialog;
    dialog = nullptr;
    api.reset();
    OrderApiTiming::reset();
}

PwRecoverDialog* TestPwRecover::makeDialog(const QString& email)
{
    dialog = new PwRecoverDialog(nullptr, lab.url(QStringLiteral("/kv5/kv5apiV2.php")), email);
    dialog->show();
    return dialog;
}

// Finds a field by the hint the customer sees. An empty argument matches the first field without a
// hint inside the loop, and the last field is the fallback. Any other text without a match gives
// null.
QLineEdit* TestPwRecover::field(const QString& placeholder) const
{
    for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == placeholder)
            return edit;
    }
    // The repetition has no placeholder: the last field.
    return placeholder.isEmpty() ? dialog->findChildren<QLineEdit*>().last() : nullptr;
}

// Finds a button by its exact caption, or gives null, so changing a caption in the dialog means
// changing it here too.
QPushButton* TestPwRecover::button(const QString& text) const
{
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// The label is recognised by its mouse-selectable text, because its wording and colour change
// during a case. The first such label among the children wins.
QLabel* TestPwRecover::statusLabel() const
{
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->textInteractionFlags() & Qt::TextSelectableByMouse)
            return label;
    }
    return nullptr;
}

void TestPwRecover::opens_withCallersAddress()
{
    makeDialog(kEmail);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Passwort vergessen"));
    QVERIFY(field(QStringLiteral("E-Mail-Adresse")));
    QCOMPARE(field(QStringLiteral("E-Mail-Adresse"))->text(), kEmail);
    QVERIFY(button(QStringLiteral("Code anfordern"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Passwort ändern"))->isEnabled());
    QVERIFY(!field(QStringLiteral("6-stelliger Code aus der E-Mail"))->isEnabled());
    QVERIFY(statusLabel());
    // isHidden reads the label's own state, so the answer does not depend on whether the window
    // around it is on screen.
    QVERIFY(statusLabel()->isHidden());
}

// Each row breaks another rule: no dot after the at sign, a blank within the address, a second at
// sign. Blanks around an address are accepted, as codeRequest_unlocksStepTwo shows.
void TestPwRecover::invalidAddress_sendsNothing_data()
{
    QTest::addColumn<QString>("email");
    QTest::newRow("no dot") << "a@b";
    QTest::newRow("blank inside") << "max @example.de";
    QTest::newRow("two at signs") << "max@@example.de";
}

void TestPwRecover::invalidAddress_sendsNothing()
{
    QFETCH(QString, email);
    makeDialog(email);
    QTest::mouseClick(button(QStringLiteral("Code anfordern")), Qt::LeftButton);
    // Compared without waiting: the address is refused within the click itself.
    QCOMPARE(statusLabel()->text(), QStringLiteral("Bitte geben Sie eine gültige E-Mail-Adresse ein."));
    QVERIFY(statusLabel()->styleSheet().contains(QStringLiteral("#a5261b")));
    // Lets the event loop run, so that a request wrongly started by the click would have time to
    // reach the server before the count.
    QTest::qWait(50);
    QCOMPARE(api->requests().size(), 0);
}

// The address is typed with two blanks before and one after it. The request and the status text
// carry it trimmed, while the field is left as typed.
void TestPwRecover::codeRequest_unlocksStepTwo()
{
    makeDialog(QStringLiteral("  max@example.de "));
    QTest::mouseClick(button(QStringLiteral("Code anfordern")), Qt::LeftButton);
    // Waiting for the first words only lets the next comparison show the full text if the rest
    // differs.
    QTRY_VERIFY(statusLabel()->text().startsWith(QStringLiteral("Ein Code")));
    QCOMPARE(statusLabel()->text(), QStringLiteral("Ein Code wurde an max@example.de gesendet. Bitte hier eingeben."));
    QVERIFY(statusLabel()->styleSheet().contains(QStringLiteral("#1e6b2c")));
    QCOMPARE(api->requests().size(), 1);
    const LabRequest request = api->requests().first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    const QVariantMap body = request.jsonMap();
    QCOMPARE(body.value(QStringLiteral("action")).toString(), QStringLiteral("kvWEBpwrecover"));
    // Compares the whole map, so an additional key beside the address fails too.
    QCOMPARE(body.value(QStringLiteral("data")).toMap(), (QVariantMap{{QStringLiteral("email"), kEmail}}));
    for (const char* key : {"user", "pass", "token", "testmode"})
        QVERIFY2(!body.contains(QLatin1String(key)), key);
    QVERIFY(field(QStringLiteral("6-stelliger Code aus der E-Mail"))->isEnabled());
    QVERIFY(button(QStringLiteral("Passwort ändern"))->isEnabled());
    // Once a code is out, the first step is locked: neither the address nor the request can be
    // changed while the code is entered.
    QVERIFY(!button(QStringLiteral("Code anfordern"))->isEnabled());
    QVERIFY(!field(QStringLiteral("E-Mail-Adresse"))->isEnabled());
    // The field keeps what the customer typed.
    QCOMPARE(field(QStringLiteral("E-Mail-Adresse"))->text(), QStringLiteral("  max@example.de "));
}

// The address belongs to no customer of the server. The answer does not say so and has the colour
// of a success, but the second step stays locked and another address can be tried.
void TestPwRecover::codeRequest_neutralAnswer()
{
    makeDialog(QStringLiteral("unbekannt@example.de"));
    QTest::mouseClick(button(QStringLiteral("Code anfordern")), Qt::LeftButton);
    QTRY_COMPARE(statusLabel()->text(),
                 QStringLiteral("Falls ein Konto mit dieser E-Mail-Adresse besteht, wurde ein Code versendet."));
    QVERIFY(statusLabel()->styleSheet().contains(QStringLiteral("#1e6b2c")));
    QVERIFY(!field(QStringLiteral("6-stelliger Code aus der E-Mail"))->isEnabled());
    QVERIFY(!button(QStringLiteral("Passwort ändern"))->isEnabled());
    QVERIFY(button(QStringLiteral("Code anfordern"))->isEnabled());
}

void TestPwRecover::codeRequest_failureTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    // The server's own text wins, with its tags left in. Without such a text, or with a body that
    // is not JSON despite its content type, the fixed sentence is shown.
    QTest::newRow("errortext") << QByteArray(R"({"success":false,"errorcode":3,"errortext":"<b>gesperrt</b>"})")
                               << "<b>gesperrt</b>";
    QTest::newRow("no errortext") << QByteArray(R"({"success":false,"errorcode":3})")
                                  << "Der Code konnte nicht gesendet werden.";
    QTest::newRow("not json") << QByteArray("<html>") << "Der Code konnte nicht gesendet werden.";
}

void TestPwRecover::codeRequest_failureTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    // Queued before the click, so that this reply takes the place of the server's regular answer
    // to the action.
    api->queueReply(QStringLiteral("kvWEBpwrecover"), LabReply::bytes(reply, "application/json"));
    makeDialog(kEmail);
    QTest::mouseClick(button(QStringLiteral("Code anfordern")), Qt::LeftButton);
    QTRY_COMPARE(statusLabel()->text(), text);
    // With plain text the tags in the first row appear as letters and are not rendered.
    QCOMPARE(statusLabel()->textFormat(), Qt::PlainText);
    QVERIFY(statusLabel()->styleSheet().contains(QStringLiteral("#a5261b")));
    QVERIFY(button(QStringLiteral("Code anfordern"))->isEnabled());
}

void TestPwRecover::passwordStep_checksAndChange()
{
    // Must be set before the code is requested, since that reply is the one meant to begin with
    // the mark.
    api->setRecoveryBom(true);
    makeDialog(kEmail);
    QTest::mouseClick(button(QStringLiteral("Code anfordern")), Qt::LeftButton);
    // A reply that begins with a byte-order mark is read.
    QTRY_VERIFY(field(QStringLiteral("6-stelliger Code aus der E-Mail"))->isEnabled());
    // Taken from the server directly, in place of the e-mail the customer would read it from.
    const QString code = api->recoveryCode(kEmail);
    QCOMPARE(code.size(), 6);

    QLineEdit* codeEdit = field(QStringLiteral("6-stelliger Code aus der E-Mail"));
    QLineEdit* password = field(QStringLiteral("mindestens 6 Zeichen"));
    QLineEdit* repeat = field(QString());
    QPushButton* change = button(QStringLiteral("Passwort ändern"));
    // The rows follow the order of the checks. The first has no code and a password that is too
    // short, yet the code is reported. The second has a code but only five characters. The third
    // has six and differs in the last digit, so only the repetition is wrong.
    const struct
    {
        QString code, password, repeat, message;
    } checks[] = {
        {QString(), QStringLiteral("123"), QStringLiteral("123"), QStringLiteral("Bitte den Code aus der E-Mail eingeben.")},
        {code, QStringLiteral("12345"), QStringLiteral("12345"), QStringLiteral("Das neue Passwort muss mindestens 6 Zeichen haben.")},
        {code, QStringLiteral("123456"), QStringLiteral("123457"), QStringLiteral("Die beiden Passwörter stimmen nicht überein.")},
    };
    for (const auto& check : checks) {
        codeEdit->setText(check.code);
        password->setText(check.password);
        repeat->setText(check.repeat);
        QTest::mouseClick(change, Qt::LeftButton);
        QCOMPARE(statusLabel()->text(), check.message);
    }
    // Still the one request for the code: the three refused attempts sent nothing.
    QCOMPARE(api->requests().size(), 1);

    codeEdit->setText(code);
    // Blanks around a password belong to it. Unlike the address it is sent and stored untrimmed,
    // as the checks below on the request and on the customer show.
    password->setText(QStringLiteral(" neu mit Blanks "));
    repeat->setText(QStringLiteral(" neu mit Blanks "));
    QTest::mouseClick(change, Qt::LeftButton);
    QTRY_COMPARE(statusLabel()->text(),
                 QStringLiteral("Ihr Passwort wurde geändert. Sie können sich jetzt mit dem neuen Passwort anmelden."));
    const QVariantMap data = api->requests().last().jsonMap().value(QStringLiteral("data")).toMap();
    QCOMPARE(data.value(QStringLiteral("token")).toString(), code);
    QCOMPARE(data.value(QStringLiteral("newpass")).toString(), QStringLiteral(" neu mit Blanks "));
    QCOMPARE(api->customer(kEmail).password, QStringLiteral(" neu mit Blanks "));
    // The code is used up, so the second step locks again and the first one opens for a new
    // request.
    QVERIFY(!codeEdit->isEnabled());
    QVERIFY(!change->isEnabled());
    QVERIFY(button(QStringLiteral("Code anfordern"))->isEnabled());
}

void TestPwRecover::stall_reportsAndEnablesAgain()
{
    OrderApiTiming timing;
    // Shortens the dialog's wait to 300 ms. It is set before the dialog is made, and the 10000
    // below is only the upper bound for the test.
    timing.recoveryMs = 300;
    OrderApiTiming::setCurrent(timing);
    api->queueStall(QStringLiteral("kvWEBpwrecover"));
    makeDialog(kEmail);
    QPushButton* request = button(QStringLiteral("Code anfordern"));
    QTest::mouseClick(request, Qt::LeftButton);
    // Locked as soon as the request is under way, so a second click cannot start another; the
    // failure must unlock it again.
    QVERIFY(!request->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(statusLabel()->text(),
                              QStringLiteral("Keine Verbindung zum Server. Bitte später erneut versuchen."), 10000);
    QVERIFY(request->isEnabled());
    QVERIFY(!field(QStringLiteral("6-stelliger Code aus der E-Mail"))->isEnabled());
}

KV_TEST_MAIN(TestPwRecover)
#include "tst_pwrecover.moc"
