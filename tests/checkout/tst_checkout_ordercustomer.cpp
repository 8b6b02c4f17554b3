// An unsettled order and the customer it was made for, in the running main
// window against the test lab. Customer A's order is left open at the lab
// (the program ended during the upload); at the next start customer B is
// logged in under "Meine Daten" (or nobody is). Whatever the customer
// answers at the start, and when the cart is opened, nothing is created,
// confirmed or cancelled for A's order under B's login, no cancel wish is
// kept for it, and the customer reads whose order it is and how to finish
// it. Once A is logged in again, the order is settled once, as A's. A
// record of an older program names no customer and is settled as before.

#include "OrderingFixture.h"

#include "AccountForms.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>

using namespace ordering;
using realcart::cartDialog;

namespace {

const QString kOtherEmail = QStringLiteral("max@example.de");
const QString kOtherPassword = QStringLiteral("anders22");
const QString kOtherKnr = QStringLiteral("5009");

// What the lab holds of the order road, counted.
struct RoadCount
{
    int created = 0;
    int confirmed = 0;
    int cancelled = 0;
    int listed = 0;
    int uploaded = 0;
    bool operator==(const RoadCount& other) const
    {
        return created == other.created && confirmed == other.confirmed && cancelled == other.cancelled
            && listed == other.listed && uploaded == other.uploaded;
    }
    QString describe() const
    {
        return QStringLiteral("created %1, confirmed %2, cancelled %3, listed %4, uploaded %5")
            .arg(created)
            .arg(confirmed)
            .arg(cancelled)
            .arg(listed)
            .arg(uploaded);
    }
};

} // namespace

class TestCheckoutOrderCustomer : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void otherCustomer_nothingSentForTheOrder_data();
    void otherCustomer_nothingSentForTheOrder();
    void recordWithoutCustomer_settledAsBefore();
    void answerAfterAnotherLogin_takesNothing_data();
    void answerAfterAnotherLogin_takesNothing();
    void settleOfTheStart_keepsTheLoginStoredSince();
    void keptForLater_otherCustomerOpensTheCart();
    void ownerCannotLogIn_setAside_data();
    void ownerCannotLogIn_setAside();
    void loginRefused_setAside_data();
    void loginRefused_setAside();
    void confirmedRecord_finishedWithoutItsCustomer_data();
    void confirmedRecord_finishedWithoutItsCustomer();

private:
    RoadCount count() const
    {
        RoadCount now;
        now.created = api->requests(kAuftragNeu).size();
        now.confirmed = api->requests(kFinish).size();
        now.cancelled = api->requests(kStorno).size();
        now.listed = api->requests(kListe).size();
        now.uploaded = uploads->uploads().size();
        return now;
    }
    void addOtherCustomer()
    {
        OrderApiLab::Customer other;
        other.email = kOtherEmail;
        other.password = kOtherPassword;
        other.knr = kOtherKnr;
        other.rechnungsadresse = {{"anrede", "Herr"}, {"vorname", "Max"},  {"name", "Anders"},
                                  {"strasse", "Ring"}, {"hnr", "3"},       {"plz", "01067"},
                                  {"ort", "Dresden"},  {"land", "Deutschland"}, {"email", kOtherEmail}};
        api->addCustomer(other);
    }
    // A's order is settled once, as A's: confirmed at the lab once, never
    // created again, nothing of it under B, its marker gone.
    void expectSettledOnceAsItsOwn(const QString& transferred, const RoadCount& before);
    // The first run of an account's order (A's) or a guest's ended during
    // the upload; the order id goes to transferred, its customer to owner.
    void endGuestOrAccountRun(bool guestOrder, QString* transferred, TransferMarker::Customer* owner)
    {
        answerer->answerAll(QStringLiteral("OK"));
        Choices first;
        first.guest = guestOrder;
        endFirstRun(FirstRunEnd::CreateLost, transferred, first);
        *owner = TransferMarker::customer();
        QCOMPARE(owner->guest, guestOrder);
    }
    static void guestOrderRows(const char* guestRow)
    {
        QTest::addColumn<bool>("guestOrder");
        QTest::newRow("an account's order") << false;
        QTest::newRow(guestRow) << true;
    }
    static QString storedLoginEmail()
    {
        return OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString());
    }
};

void TestCheckoutOrderCustomer::expectSettledOnceAsItsOwn(const QString& transferred, const RoadCount& before)
{
    expectConfirmedOnce(transferred);
    if (QTest::currentTestFailed())
        return;
    const RoadCount after = count();
    QCOMPARE(after.created, before.created);
    QCOMPARE(after.confirmed, before.confirmed + 1);
    QCOMPARE(after.cancelled, 0);
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    QVERIFY(TransferMarker::id().isEmpty());
}

void TestCheckoutOrderCustomer::otherCustomer_nothingSentForTheOrder_data()
{
    QTest::addColumn<QString>("way");      // what the customer does at the next start
    QTest::addColumn<bool>("otherLogin");  // B is logged in (else nobody is)
    QTest::newRow("B logged in, fortsetzen") << QStringLiteral("fortsetzen") << true;
    QTest::newRow("B logged in, abbrechen") << QStringLiteral("abbrechen") << true;
    QTest::newRow("B logged in, the cart opened") << QStringLiteral("cart") << true;
    QTest::newRow("nobody logged in, fortsetzen") << QStringLiteral("fortsetzen") << false;
    QTest::newRow("nobody logged in, the cart opened") << QStringLiteral("cart") << false;
}

void TestCheckoutOrderCustomer::otherCustomer_nothingSentForTheOrder()
{
    QFETCH(QString, way);
    QFETCH(bool, otherLogin);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);
    QVERIFY(TransferMarker::customer().sameAs(TransferMarker::Customer{kEmail, QStringLiteral("5001")}));

    // ---- between the runs: B logs in under "Meine Daten", or A logs out
    addOtherCustomer();
    logOut();
    if (otherLogin)
        storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    const RoadCount before = count();

    // ---- the next start
    const int boxes = answerer->count();
    auto window = makeWindow();
    QDialog* cart = nullptr;
    QLabel* page = nullptr;
    if (way == QLatin1String("cart")) {
        // The cart opened before any question.
        cart = openCart(*window);
        QVERIFY(cart);
        page = child<QLabel>(cart, "lbUploadSpeedLabel");
        QTRY_VERIFY_WITH_TIMEOUT(page->text().contains(kEmail), 10000);
    } else {
        // Whatever comes is answered with the customer's choice: the start
        // question (were it asked), and the box that tells.
        answerer->answerAll(way);
        if (!answerer->waitForCount(boxes + 1, 3000))
            window->CheckAuftragFortsetzten();
        QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes, 10000);
    }

    // Nothing goes to the lab for the order, under any login: no login, no
    // order list, no creation, upload, confirmation or cancel.
    QTest::qWait(3000);
    const RoadCount held = count();
    QVERIFY2(held == before, qPrintable(held.describe() + QStringLiteral(" / before: ") + before.describe()));
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    QVERIFY(api->cancellations().isEmpty());
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);
    // The order stays A's, unsettled, with no cancel wish of B's.
    QCOMPARE(TransferMarker::id(), transferred);
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Usable);
    QVERIFY(!TransferMarker::cancelWished());
    if (otherLogin)
        QCOMPARE(OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString()),
                 kOtherEmail);

    // What the customer read: whose order it is, who is logged in, and how
    // to finish or cancel it; no question that cannot be carried out.
    QString told;
    if (cart) {
        told = page->text();
        QCOMPARE(child<QStackedWidget>(cart, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageUpload"));
        // Nothing of the order can be cancelled from here, and nothing waits.
        QVERIFY(!child<QPushButton>(cart, "pushButton_3")->isEnabled());
        QVERIFY(!child<QLabel>(cart, "labelPreload")->isVisible());
    } else {
        for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
            told += record.title + QStringLiteral(": ") + record.text + QLatin1Char('\n');
        QVERIFY2(!told.contains(QStringLiteral("unvollständiger Auftrag vorhanden")), qPrintable(told));
    }
    QVERIFY2(told.contains(kEmail), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("Meine Daten")), qPrintable(told));
    QVERIFY2(told.contains(otherLogin ? kOtherEmail : QStringLiteral("nicht angemeldet")), qPrintable(told));

    // ---- A logs in again and opens the cart: the order is settled once.
    if (cart) {
        cart->close();
        QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    }
    logOut();
    storeLogin(QStringLiteral("5001"), kEmail, kPassword);
    answerer->answerAll(QStringLiteral("OK"));
    QVERIFY(openCart(*window));
    expectSettledOnceAsItsOwn(transferred, before);
}

// The record of an older program names no customer: the start asks its
// question as before, and "fortsetzen" settles the order with the login
// stored.
void TestCheckoutOrderCustomer::recordWithoutCustomer_settledAsBefore()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    // What an older program wrote: neither the record nor the settings name
    // the customer.
    const QString recordPath = appData("Auftrag.json");
    QFile file(recordPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVariantMap record = QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
    file.close();
    QVERIFY(record.remove(QStringLiteral("Kunde")) == 1);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(QJsonDocument::fromVariant(record).toJson()) > 0);
    file.close();
    kvsettings::Settings().remove(QStringLiteral("Auftrag/Kunde"));
    QVERIFY(TransferMarker::customer().isEmpty());
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Usable);
    const RoadCount before = count();

    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked(boxes);
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes, 10000);
    QCOMPARE(answerer->records().at(boxes).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    expectSettledOnceAsItsOwn(transferred, before);
}

// The start question was asked while A was logged in; B's login is stored
// before the answer arrives (the box runs its own event loop): the answer
// is checked against the login stored now, and nothing is taken for A's
// order.
void TestCheckoutOrderCustomer::answerAfterAnotherLogin_takesNothing_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("fortsetzen") << QStringLiteral("fortsetzen");
    QTest::newRow("abbrechen") << QStringLiteral("abbrechen");
}

void TestCheckoutOrderCustomer::answerAfterAnotherLogin_takesNothing()
{
    QFETCH(QString, answer);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    addOtherCustomer();
    const RoadCount before = count();

    const int boxes = answerer->count();
    bool asked = false;
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, this, [&](const kvtest::ModalRecord& record) {
        if (asked || record.title != QStringLiteral("unvollständiger Auftrag vorhanden"))
            return;
        asked = true;
        logOut();
        storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    });
    answerer->answerNext(answer);
    auto window = restartAsked(boxes);
    QTRY_VERIFY_WITH_TIMEOUT(asked, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes + 1, 10000);
    QTest::qWait(3000);

    const RoadCount held = count();
    QVERIFY2(held == before, qPrintable(held.describe() + QStringLiteral(" / before: ") + before.describe()));
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    QCOMPARE(TransferMarker::id(), transferred);
    QVERIFY(!TransferMarker::cancelWished());
    QVERIFY(!cartDialog() || !cartDialog()->isVisible());
    const kvtest::ModalRecord told = answerer->records().at(boxes + 1);
    QVERIFY2(told.text.contains(kEmail) && told.text.contains(kOtherEmail), qPrintable(told.text));
}

// A's cancel chosen at the start runs without the cart, with A's login;
// meanwhile B logs in under "Meine Daten". The cancel goes out as A's, and
// the transfer's login does not put A's credentials over B's stored login.
void TestCheckoutOrderCustomer::settleOfTheStart_keepsTheLoginStoredSince()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    addOtherCustomer();
    const QString login = kGetAdress;
    const int loginsBefore = api->requests(login).size();
    api->holdReplyAfterHandling(login, 1500);

    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = restartAsked();
    QTRY_VERIFY_WITH_TIMEOUT(api->requests(login).size() > loginsBefore, 10000);
    logOut();
    storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);

    QTRY_VERIFY_WITH_TIMEOUT(TransferMarker::id().isEmpty(), 30000);
    const QList<QVariantMap> cancelled = api->cancellations();
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.first().value(QStringLiteral("Unique")).toString(), transferred);
    QCOMPARE(cancelled.first().value(QStringLiteral("email")).toString(), kEmail);
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    // B stays logged in.
    QCOMPARE(OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString()),
             kOtherEmail);
    QCOMPARE(OrderApiCrypto::fromStoredForm(kvsettings::Settings().value(QStringLiteral("Userdata/pass")).toString()),
             kOtherPassword);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString(), kOtherKnr);
}

// In one run: A's order is placed and the cart closed during its upload
// (kept for later); A logs out and B logs in under "Meine Daten", then opens
// the cart. Nothing of A's order goes on under B; once A is logged in
// again, the next opening settles it once.
void TestCheckoutOrderCustomer::keptForLater_otherCustomerOpensTheCart()
{
    answerer->answerAll(QStringLiteral("OK"));
    addOtherCustomer();
    auto window = makeWindow();
    QString transferred;
    keepForLater(*window, &transferred);
    if (QTest::currentTestFailed())
        return;

    logOut();
    storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    QTest::qWait(500);
    const RoadCount before = count();
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    auto* page = child<QLabel>(cart, "lbUploadSpeedLabel");
    QTRY_VERIFY_WITH_TIMEOUT(page->text().contains(kEmail), 10000);
    QTest::qWait(3000);
    const RoadCount held = count();
    QVERIFY2(held == before, qPrintable(held.describe() + QStringLiteral(" / before: ") + before.describe()));
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    QCOMPARE(TransferMarker::id(), transferred);
    QVERIFY2(page->text().contains(kEmail) && page->text().contains(kOtherEmail), qPrintable(page->text()));
    QVERIFY(!child<QPushButton>(cart, "pushButton_3")->isEnabled());

    cart->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    logOut();
    storeLogin(QStringLiteral("5001"), kEmail, kPassword);
    QVERIFY(openCart(*window));
    expectSettledOnceAsItsOwn(transferred, before);
}

// The order's customer cannot log in any more: A forgot the password while
// B is logged in, or the order is a guest's whose login is not kept (an
// older program, lost settings). The box that says whose order it is
// offers to set it aside; the customer does so. Nothing is sent for it, it
// stays at the lab as it is, its pictures stay in the cart, the customer
// reads what stays and whom to ask, and B can order again.
void TestCheckoutOrderCustomer::ownerCannotLogIn_setAside_data()
{
    guestOrderRows("a guest's order, its login not kept");
}

void TestCheckoutOrderCustomer::ownerCannotLogIn_setAside()
{
    QFETCH(bool, guestOrder);
    QString transferred;
    TransferMarker::Customer owner;
    endGuestOrAccountRun(guestOrder, &transferred, &owner);
    if (QTest::currentTestFailed())
        return;
    if (guestOrder) {
        // As an older program left it: the login beside the marker only,
        // and those settings lost.
        QFile record(appData(QStringLiteral("Auftrag.json")));
        QVERIFY(record.open(QIODevice::ReadWrite));
        QVariantMap content = QJsonDocument::fromJson(record.readAll()).toVariant().toMap();
        QVERIFY(content.remove(QStringLiteral("GastLogin")) == 1);
        const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
        QVERIFY(record.resize(0) && record.seek(0) && record.write(bytes) == bytes.size());
        record.close();
        kvsettings::Settings().remove(QStringLiteral("Auftrag/GastUser"));
        kvsettings::Settings().remove(QStringLiteral("Auftrag/GastPass"));
    }
    const QStringList carried = TransferMarker::files().keys();
    QVERIFY(!carried.isEmpty());
    addOtherCustomer();
    logOut();
    storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    const RoadCount before = count();

    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("Auftrag beiseitelegen"));
    auto window = makeWindow();
    if (!answerer->waitForCount(boxes + 1, 3000))
        window->CheckAuftragFortsetzten();
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes + 1, 30000);

    // The way out was offered beside the word whose order it is, and no
    // advice that cannot be followed (a guest's login is nobody's to type).
    const kvtest::ModalRecord held = answerer->records().at(boxes);
    QCOMPARE(held.title, QStringLiteral("Auftrag wartet auf Anmeldung"));
    QVERIFY2(held.buttons.contains(QStringLiteral("Auftrag beiseitelegen")), qPrintable(held.buttons.join(", ")));
    QVERIFY2(held.text.contains(kOtherEmail), qPrintable(held.text));
    QVERIFY2(held.text.contains(guestOrder ? QStringLiteral("als Gast") : kEmail), qPrintable(held.text));
    QVERIFY2(!held.text.contains(owner.email) || !guestOrder, qPrintable(held.text));
    // ... and carried out: the program's note of the order is gone, and the
    // customer reads what stays at the lab and whom to ask.
    const kvtest::ModalRecord told = answerer->records().at(boxes + 1);
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    QVERIFY2(told.text.contains(transferred) && told.text.contains(QStringLiteral("Support")), qPrintable(told.text));
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QCOMPARE(cartRoot()->unsettled(), CartUnsettled::Nothing);

    // Nothing was sent for it: it stays at the lab as it was.
    QTest::qWait(1000);
    const RoadCount after = count();
    QVERIFY2(after == before, qPrintable(after.describe() + QStringLiteral(" / before: ") + before.describe()));
    QVERIFY(api->cancellations().isEmpty());
    QCOMPARE(orderlab::order(*api, owner.email, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);
    for (const QString& name : carried)
        QVERIFY2(QFile::exists(QDir(appData("Orders")).filePath(name)), qPrintable(name));

    // B orders again.
    expectNewOrderSent(*window, kOtherEmail);
}

// The order's own login is refused when the cancel chosen at the start is
// to be sent: A's password was changed elsewhere and is not known here, or
// the lab no longer takes the login kept for a guest's order. The box that
// says the cancel waits offers to set the order aside, with no advice a
// guest cannot follow; the customer does so and can order again.
void TestCheckoutOrderCustomer::loginRefused_setAside_data()
{
    guestOrderRows("a guest's order");
}

void TestCheckoutOrderCustomer::loginRefused_setAside()
{
    QFETCH(bool, guestOrder);
    QString transferred;
    TransferMarker::Customer owner;
    endGuestOrAccountRun(guestOrder, &transferred, &owner);
    if (QTest::currentTestFailed())
        return;
    OrderApiLab::Customer changed = api->customer(owner.email);
    changed.password = QStringLiteral("anderswo-geaendert");
    api->setCustomer(changed);
    // A password change ends the account's sessions.
    api->expireAllTokens();
    if (guestOrder)
        logOut();
    const int cancelsBefore = api->requests(kStorno).size();

    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("abbrechen"));
    answerer->answerNext(QStringLiteral("Auftrag beiseitelegen"));
    auto window = restartAsked(boxes);
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes + 2, 30000);
    const kvtest::ModalRecord refused = answerer->records().at(boxes + 1);
    QVERIFY2(refused.buttons.contains(QStringLiteral("Auftrag beiseitelegen")),
             qPrintable(refused.title + QStringLiteral(": ") + refused.text));
    if (guestOrder)
        QVERIFY2(!refused.text.contains(QStringLiteral("Meine Daten")), qPrintable(refused.text));
    QCOMPARE(answerer->records().at(boxes + 2).title, QStringLiteral("Auftrag beiseitegelegt"));
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QCOMPARE(api->requests(kStorno).size(), cancelsBefore);
    QCOMPARE(orderlab::order(*api, owner.email, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);

    // Ordering goes on (the lab customer logs in where nobody is).
    if (!guestOrder) {
        logOut();
        OrderApiLab::Customer back = api->customer(kEmail);
        back.password = kPassword;
        api->setCustomer(back);
    }
    expectNewOrderSent(*window, kEmail);
}

// The lab confirmed A's order and the record says so; the run ended before
// the local work was done. At the next start B is logged in: the local work
// (history, order files) is done at once, with no login and no word about
// A's login, whether the start or the opened cart finds it.
void TestCheckoutOrderCustomer::confirmedRecord_finishedWithoutItsCustomer_data()
{
    QTest::addColumn<bool>("cartOpened");
    QTest::newRow("the start") << false;
    QTest::newRow("the cart opened") << true;
}

void TestCheckoutOrderCustomer::confirmedRecord_finishedWithoutItsCustomer()
{
    QFETCH(bool, cartOpened);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(api->updateOrder(kEmail, transferred,
                             {{QStringLiteral("status"), orderlab::kStatusConfirmed}, {QStringLiteral("confirmed"), 1}}));
    QVERIFY(TransferMarker::setConfirmed());
    const QStringList carried = TransferMarker::files().keys();
    QVERIFY(!carried.isEmpty());
    addOtherCustomer();
    logOut();
    storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    const RoadCount before = count();

    const int boxes = answerer->count();
    auto window = makeWindow();
    if (cartOpened)
        QVERIFY(openCart(*window));
    QTRY_VERIFY_WITH_TIMEOUT(TransferMarker::id().isEmpty(), 30000);
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QVERIFY(QFile::exists(appData("history/" + transferred + ".dat")));
    for (const QString& name : carried)
        QVERIFY2(!QFile::exists(QDir(appData("Orders")).filePath(name)), qPrintable(name));
    QTest::qWait(1000);
    const RoadCount after = count();
    QVERIFY2(after == before, qPrintable(after.describe() + QStringLiteral(" / before: ") + before.describe()));
    QVERIFY(api->orders(kOtherEmail).isEmpty());
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
        QVERIFY2(record.title != QLatin1String("Auftrag wartet auf Anmeldung"), qPrintable(record.text));
    if (cartOpened)
        QVERIFY(!child<QLabel>(cartDialog(), "lbUploadSpeedLabel")->text().contains(kEmail));
    QCOMPARE(storedLoginEmail(), kOtherEmail);
}

KV_TEST_MAIN(TestCheckoutOrderCustomer)
#include "tst_checkout_ordercustomer.moc"
