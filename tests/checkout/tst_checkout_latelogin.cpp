// The payment page's login answered late, in the running main window against
// the test lab: its reply arrives only after "zahlungspflichtig bestellen",
// while the cart shows the order's transfer or its thanks. The pages it was
// sent from are done: whatever the reply says (a refusal, no answer, an
// expired token), the cart neither says anything of it nor logs in again,
// and the order goes through as placed.

#include "OrderingFixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>

using namespace ordering;

namespace {

const QString kLogin = kGetAdress;

// The payment page's login leaves this long after the lab took it: well
// after the order goes out (a few hundred milliseconds after the login).
constexpr int kLateMs = 8000;

// Requests of the cart's own pages that wait for their reply (each is a
// child of the cart that carries the action it was sent for).
int cartRequestsPending(QDialog* dialog)
{
    int pending = 0;
    for (QObject* child : dialog->children()) {
        if (child->property("kvCartAction").isValid() && !child->property("kvCartAnswered").toBool())
            ++pending;
    }
    return pending;
}

} // namespace

class TestCheckoutLateLogin : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void latePaymentLogin_changesNothingOnceOrdered_data();
    void latePaymentLogin_changesNothingOnceOrdered();
};

void TestCheckoutLateLogin::latePaymentLogin_changesNothingOnceOrdered_data()
{
    QTest::addColumn<LabReply>("late");
    const auto refusal = [](int code, const QString& text) {
        return LabReply::json(QVariantMap{{QStringLiteral("errorcode"), code},
                                          {QStringLiteral("errortext"), text},
                                          {QStringLiteral("action"), kLogin}});
    };
    QTest::newRow("refused") << refusal(1, QStringLiteral("E-Mail-Adresse oder Passwort falsch"));
    QTest::newRow("token expired") << refusal(2, QStringLiteral("Token abgelaufen"));
    QTest::newRow("no answer") << LabReply::error(500);
}

void TestCheckoutLateLogin::latePaymentLogin_changesNothingOnceOrdered()
{
    QFETCH(LabReply, late);
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);

    // Customer, comment and shipping, with the customer's own login.
    toCommentPage(dialog);
    if (QTest::currentTestFailed())
        return;

    // The payment page logs in again; that reply comes late.
    api->queueReply(kLogin, LabReply::delayed(kLateMs, late));
    const int loginsBefore = api->requests(kLogin).size();
    QElapsedTimer sinceLogin;
    sinceLogin.start();
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 3);
    QTRY_COMPARE(api->requests(kLogin).size(), loginsBefore + 1);
    QCOMPARE(cartRequestsPending(dialog), 1);
    auto* payment = child<QRadioButton>(dialog, "rbKaufAufRechnung");
    QTRY_VERIFY(payment->isEnabled());
    payment->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 4);
    const int boxes = answerer->count();
    next->click();
    // The order went out before the login's reply could come.
    QVERIFY2(sinceLogin.elapsed() < kLateMs, qPrintable(QStringLiteral("ordered %1 ms after the login")
                                                            .arg(sinceLogin.elapsed())));
    QCOMPARE(cartRequestsPending(dialog), 1);
    const int loginsOrdered = api->requests(kLogin).size();

    // The late reply is taken and changes nothing: no word of it, no login
    // of the cart's own, and the order is thanked for.
    QTRY_COMPARE_WITH_TIMEOUT(cartRequestsPending(dialog), 0, kLateMs + 20000);
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 30000);
    QTRY_VERIFY(!QApplication::overrideCursor());
    QCOMPARE(cartRequestsPending(dialog), 0);
    QCOMPARE(api->requests(kLogin).size(), loginsOrdered);
    QStringList told;
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
        told.append(record.title + QStringLiteral(": ") + record.text);
    QCOMPARE(told, QStringList());
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFinish"));
}

KV_TEST_MAIN(TestCheckoutLateLogin)
#include "tst_checkout_latelogin.moc"
