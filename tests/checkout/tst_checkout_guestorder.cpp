// A guest's order and the identity the program stores, in the running main
// window against the test lab. A guest ("Bestellung als Gast") orders and
// the program ends during the upload, the order open at the lab; before the
// next start an account logs in under "Meine Daten" (or the guest logs
// out). Whatever the customer answers at the start, and when the cart is
// opened, the order is settled or cancelled once under the guest's own
// login, nothing goes under the account, the identity stored stays as it
// is, and a new order can be sent afterwards. A guest checkout after a
// logout in the cart (or after a stored login the lab refused) stores the
// guest's identity whole.

#include "OrderingFixture.h"

#include "AccountForms.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>

using namespace ordering;
using realcart::cartDialog;

namespace {

QString storedText(const char* key)
{
    return OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QLatin1String(key)).toString());
}

QVariantMap bodyOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

} // namespace

class TestCheckoutGuestOrder : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void guestOrder_settledUnderItsOwnLogin_data();
    void guestOrder_settledUnderItsOwnLogin();
    void guestCheckout_storesTheGuestAlone_data();
    void guestCheckout_storesTheGuestAlone();

private:
    static Choices asGuest(bool logOutFirst = false)
    {
        Choices choices;
        choices.guest = true;
        choices.logOutFirst = logOutFirst;
        return choices;
    }
};

void TestCheckoutGuestOrder::guestOrder_settledUnderItsOwnLogin_data()
{
    QTest::addColumn<bool>("accountLogin"); // the lab customer logged in (else nobody is)
    QTest::addColumn<QString>("way");       // what the customer does at the next start
    for (const bool account : {true, false}) {
        const char* who = account ? "an account logged in" : "nobody logged in";
        QTest::addRow("%s, fortsetzen", who) << account << QStringLiteral("fortsetzen");
        QTest::addRow("%s, abbrechen", who) << account << QStringLiteral("abbrechen");
        QTest::addRow("%s, the cart opened", who) << account << QStringLiteral("cart");
    }
}

void TestCheckoutGuestOrder::guestOrder_settledUnderItsOwnLogin()
{
    QFETCH(bool, accountLogin);
    QFETCH(QString, way);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred, asGuest());
    if (QTest::currentTestFailed())
        return;
    const TransferMarker::Customer guest = TransferMarker::customer();
    QVERIFY(guest.guest);
    QVERIFY(api->customer(guest.email).gast);
    QCOMPARE(orderlab::order(*api, guest.email, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);

    // ---- between the runs: the guest logs out, and the account logs in
    logOut();
    if (accountLogin)
        storeLogin(QStringLiteral("5001"), kEmail, kPassword);
    const int createdBefore = api->requests(kAuftragNeu).size();

    // ---- the next start
    const int boxes = answerer->count();
    auto window = makeWindow();
    if (way == QLatin1String("cart")) {
        QVERIFY(openCart(*window));
    } else {
        answerer->answerNext(way);
        if (!answerer->waitForCount(boxes + 1, 3000))
            window->CheckAuftragFortsetzten();
        QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes, 30000);
        QCOMPARE(answerer->records().at(boxes).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(TransferMarker::id().isEmpty(), 60000);

    // Settled once, as the guest's: confirmed, or cancelled as asked.
    const QVariantMap order = orderlab::order(*api, guest.email, transferred);
    const QList<QVariantMap> cancelled = api->cancellations();
    if (way == QLatin1String("abbrechen")) {
        QCOMPARE(cancelled.size(), 1);
        QCOMPARE(cancelled.first().value(QStringLiteral("Unique")).toString(), transferred);
        QCOMPARE(cancelled.first().value(QStringLiteral("email")).toString(), guest.email);
        QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 0);
    } else {
        QVERIFY(cancelled.isEmpty());
        QCOMPARE(order.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
        QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(cartDialog()
                                     && child<QStackedWidget>(cartDialog(), "stackedWidget")
                                            ->currentWidget()
                                            ->objectName()
                                         == QLatin1String("pageFinish"),
                                 30000);
    }
    QCOMPARE(api->requests(kAuftragNeu).size(), createdBefore);
    // Nothing under the account, and the identity stored now is as it was:
    // the account's, or nobody's; the guest's login went with its order.
    QVERIFY(api->orders(kEmail).isEmpty());
    QCOMPARE(storedText("Userdata/user"), accountLogin ? kEmail : QString());
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString(),
             accountLogin ? QStringLiteral("5001") : QString());
    QVERIFY(!kvsettings::Settings().value(QStringLiteral("Userdata/gast")).toBool());
    QVERIFY(kvsettings::Settings().value(QStringLiteral("Rechnungsadresse/Name")).toString() != QLatin1String("Gast"));
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/GastUser")));
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/GastPass")));

    // Ordering goes on: a new order is sent, as the account's.
    expectNewOrderSent(*window, kEmail);
}

void TestCheckoutGuestOrder::guestCheckout_storesTheGuestAlone_data()
{
    QTest::addColumn<bool>("logOutInTheCart"); // else the stored login is refused by the lab
    QTest::newRow("logout in the cart") << true;
    QTest::newRow("stored login refused") << false;
}

void TestCheckoutGuestOrder::guestCheckout_storesTheGuestAlone()
{
    QFETCH(bool, logOutInTheCart);
    answerer->answerAll(QStringLiteral("OK"));
    // The account's record as a login under "Meine Daten" left it, with net
    // prices and bank data; its password was changed elsewhere in the second
    // row.
    storeLogin(QStringLiteral("5001"), kEmail, logOutInTheCart ? kPassword : QStringLiteral("veraltet9"));
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
    kvsettings::Settings().setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Muster"));
    kvsettings::Settings().setValue(QStringLiteral("Payment/IBAN"),
                         OrderApiCrypto::toStoredForm(QStringLiteral("DE02120300000000202051")));

    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    orderFromCart(dialog, nullptr, asGuest(logOutInTheCart));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName()
                                 == QLatin1String("pageFinish"),
                             60000);

    // The guest the lab registered.
    const QList<LabRequest> registered = api->requests(QStringLiteral("kv5register"));
    QCOMPARE(registered.size(), 1);
    const QVariantMap data = bodyOf(registered.first()).value(QStringLiteral("data")).toMap();
    const QString guestUser = OrderApiCrypto::fromRequestForm(data.value(QStringLiteral("user")).toString());
    const QString guestPass = OrderApiCrypto::fromRequestForm(data.value(QStringLiteral("pass")).toString());
    const OrderApiLab::Customer guest = api->customer(guestUser);
    QVERIFY(guest.gast);
    // A number of its own, after the accounts the lab holds.
    QCOMPARE(guest.knr, QStringLiteral("5002"));

    // The stored identity is the guest's alone: login, number, token and
    // flag, the address "Meine Daten" shows, no net prices or bank data of
    // the account.
    kvsettings::Settings settings;
    QCOMPARE(storedText("Userdata/user"), guestUser);
    QCOMPARE(storedText("Userdata/pass"), guestPass);
    QCOMPARE(settings.value(QStringLiteral("Userdata/knr")).toString(), guest.knr);
    QCOMPARE(api->customerOfToken(storedText("Userdata/token")), guestUser);
    QVERIFY(settings.value(QStringLiteral("Userdata/gast")).toBool());
    QVERIFY(!settings.value(QStringLiteral("Userdata/netto"), false).toBool());
    QCOMPARE(settings.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Gast"));
    QCOMPARE(settings.value(QStringLiteral("Rechnungsadresse/Mail")).toString(), QStringLiteral("gerda@example.de"));
    QVERIFY(!settings.contains(QStringLiteral("Payment/IBAN")));

    // The order went as the guest's, under the guest's number; nothing
    // under the account.
    const QList<LabRequest> created = api->requests(kAuftragNeu);
    QCOMPARE(created.size(), 1);
    QCOMPARE(bodyOf(created.first()).value(QStringLiteral("knr")).toString(), guest.knr);
    QCOMPARE(api->orders(guestUser).size(), 1);
    QCOMPARE(api->orders(guestUser).first().value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QVERIFY(api->orders(kEmail).isEmpty());
}

KV_TEST_MAIN(TestCheckoutGuestOrder)
#include "tst_checkout_guestorder.moc"
