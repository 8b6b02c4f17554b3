// An order set aside, in the running main window against the test lab.
// Customer A's order is unsettled while customer B is logged in; at the
// start B sets it aside. The box says what the lab may hold of it as far as
// the program's record knows (nothing created, created, every picture
// there, its confirmation sent and the answer lost), and offers ordering
// again only where the lab cannot carry it out. The order is kept in a note
// of its own; once A is logged in again, the customer finishes it (the lab
// holds it confirmed: the local work is done) or cancels it (the lab's
// order cancelled, its payment hold released), and the note goes.

#include "OrderingFixture.h"

#include "AccountForms.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QFileInfo>

using namespace ordering;
using realcart::cartDialog;

namespace {

const QString kOtherEmail = QStringLiteral("max@example.de");
const QString kOtherPassword = QStringLiteral("anders22");
const QString kOtherKnr = QStringLiteral("5009");
const QString kOwnKnr = QStringLiteral("5001");
const QString kAuthorization = QStringLiteral("AUTH-SET-ASIDE");
const QString kOrderFile = QStringLiteral("beiseite.dat");

using Progress = TransferMarker::Progress;

// The order document as the summary leaves it, paid by payment ("paypal",
// "stripe" or "rechnung").
QVariantMap paidDocument(const QString& payment)
{
    QVariantMap document{{"paymenttyp", payment},
                         {"summe", 12.5},
                         {"Orders", QVariantList{QVariantMap{{"intFileName", "bild_1.jpg"}}}}};
    if (payment == QLatin1String("paypal"))
        document.insert("paypal", QVariantMap{{"AuthorizationID", kAuthorization}, {"paymentID", "PAY-1"}});
    else if (payment == QLatin1String("stripe"))
        document.insert("stripe", QVariantMap{{"session", "cs_set_aside"}, {"paymentintent", "pi_set_aside"}});
    return document;
}

QString asideNotePath()
{
    return appData(QStringLiteral("Auftrag.beiseite.json"));
}

bool noted(const QString& aid)
{
    for (const TransferMarker::AsideOrder& aside : TransferMarker::asideOrders()) {
        if (aside.id == aid)
            return true;
    }
    return false;
}

} // namespace

class TestCheckoutSetAside : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void setAside_toldAsItsRecordKnows_data();
    void setAside_toldAsItsRecordKnows();
    void confirmationLost_setAside_toldItMayBeCarriedOut();
    void setAsideAtTheStart_cartOpened_nothingHeldOrKept();
    void guestOrder_setAside_toldItCannotBeReachedAgain_data();
    void guestOrder_setAside_toldItCannotBeReachedAgain();
    void setAsideOrder_settledWhenItsOwnerLogsIn_data();
    void setAsideOrder_settledWhenItsOwnerLogsIn();

private:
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
    // A's order aid as the cart leaves it, paid by payment, got as far as
    // progress, with its order file in the cart; the lab holds it with
    // status (none when status is negative).
    void seedOwnOrder(const QString& aid, const QString& payment, Progress progress, int status,
                      bool guest = false);
    // B logged in, a new start: the box whose order it is, answered
    // "Auftrag beiseitelegen"; what the box after it said.
    kvtest::ModalRecord setAsideAtStart(std::unique_ptr<WiringWindow>* window);
};

void TestCheckoutSetAside::seedOwnOrder(const QString& aid, const QString& payment, Progress progress, int status,
                                        bool guest)
{
    QDir().mkpath(appData("Orders"));
    const QString orderFile = QDir(appData("Orders")).filePath(kOrderFile);
    QVERIFY(JsonSerializer().saveVariant(QVariantMap{{"orders", QVariantList()}, {"OrderTitel", "Urlaub"}},
                                         orderFile, QString()));
    const QVariantMap document = paidDocument(payment);
    const TransferMarker::Customer owner{guest ? QStringLiteral("gast-1@example.de") : kEmail,
                                         guest ? QString() : kOwnKnr, guest};
    QVERIFY(TransferMarker::begin(aid, owner, document, QDateTime::currentSecsSinceEpoch(),
                                  {{kOrderFile, TransferMarker::fingerprint(orderFile)}}));
    if (progress != Progress::NotKnownCreated)
        QVERIFY(TransferMarker::setUploadBegun());
    if (progress == Progress::PicturesArrived || progress == Progress::ConfirmationSent)
        QVERIFY(TransferMarker::setPicturesArrived());
    if (progress == Progress::ConfirmationSent)
        QVERIFY(TransferMarker::setConfirmationSent());
    QCOMPARE(TransferMarker::progress(), progress);
    if (status >= 0)
        api->addOrder(kEmail, {{"AID", aid},
                               {"status", status},
                               {"zahlweise", payment},
                               {"datum", QDateTime::currentSecsSinceEpoch()},
                               {"preis", 12.5},
                               {"bilder", 1},
                               {"dokument", document}});
}

kvtest::ModalRecord TestCheckoutSetAside::setAsideAtStart(std::unique_ptr<WiringWindow>* window)
{
    addOtherCustomer();
    logOut();
    storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("Auftrag beiseitelegen"));
    *window = makeWindow();
    if (!answerer->waitForCount(boxes + 1, 3000))
        (*window)->CheckAuftragFortsetzten();
    if (!QTest::qWaitFor([&] { return answerer->count() > boxes + 1; }, 30000))
        return kvtest::ModalRecord();
    const kvtest::ModalRecord held = answerer->records().at(boxes);
    if (held.title != QLatin1String("Auftrag wartet auf Anmeldung"))
        return held;
    return answerer->records().at(boxes + 1);
}

// Set aside as far as its record knows, paid by invoice, PayPal or card:
// the words follow the record, ordering again is offered only where the
// lab cannot carry it out, a payment held for it is named, and the order
// is noted for its customer.
void TestCheckoutSetAside::setAside_toldAsItsRecordKnows_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("held");  // what the box says of the payment held ("" for none)
    QTest::addColumn<QString>("saying"); // what the lab may hold, in the box's words
    QTest::newRow("nothing created, invoice")
        << int(Progress::NotKnownCreated) << "rechnung" << "" << "Ob er bei uns angelegt wurde, ist nicht bekannt";
    QTest::newRow("created, PayPal")
        << int(Progress::Created) << "paypal" << "bei PayPal reserviert" << "Er wurde bei uns angelegt";
    QTest::newRow("every picture there, card") << int(Progress::PicturesArrived) << "stripe"
                                               << "auf Ihrer Kreditkarte reserviert"
                                               << "Alle seine Bilder sind bei uns angekommen";
    QTest::newRow("confirmation sent and lost, PayPal")
        << int(Progress::ConfirmationSent) << "paypal" << "bei PayPal reserviert" << "ausgeführt werden";
    QTest::newRow("confirmation sent and lost, card") << int(Progress::ConfirmationSent) << "stripe"
                                                      << "auf Ihrer Kreditkarte reserviert" << "ausgeführt werden";
    QTest::newRow("confirmation sent and lost, invoice")
        << int(Progress::ConfirmationSent) << "rechnung" << "" << "ausgeführt werden";
}

void TestCheckoutSetAside::setAside_toldAsItsRecordKnows()
{
    QFETCH(int, progress);
    QFETCH(QString, payment);
    QFETCH(QString, held);
    QFETCH(QString, saying);
    const QString aid = QStringLiteral("1700000000411");
    seedOwnOrder(aid, payment, Progress(progress), orderlab::kStatusOpen);
    if (QTest::currentTestFailed())
        return;
    std::unique_ptr<WiringWindow> window;
    const kvtest::ModalRecord told = setAsideAtStart(&window);
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    const QString text = told.text;
    QVERIFY2(text.contains(aid) && text.contains(saying) && text.contains(QStringLiteral("Support")),
             qPrintable(text));
    if (TransferMarker::mayBeCarriedOut(Progress(progress))) {
        // Never "not carried out" nor "order again" where the lab may carry
        // it out: ordering the same pictures again may charge them twice.
        QVERIFY2(!text.contains(QStringLiteral("wieder bestellen")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("nicht ausgeführt")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("doppelt berechnet")), qPrintable(text));
    } else {
        QVERIFY2(text.contains(QStringLiteral("so nicht ausgeführt")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("wieder bestellen")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("doppelt")), qPrintable(text));
    }
    if (held.isEmpty())
        QVERIFY2(!text.contains(QStringLiteral("reserviert")), qPrintable(text));
    else
        QVERIFY2(text.contains(held) && text.contains(QStringLiteral("bleibt reserviert, bis er storniert wird")),
                 qPrintable(text));
    // Offered again once A is logged in.
    QVERIFY2(text.contains(kEmail), qPrintable(text));

    // Nothing was sent for it, the marker went, and it is noted for A, in
    // a note of its own that only the owner can read.
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(api->cancellations().isEmpty());
    QVERIFY(noted(aid));
    QCOMPARE(QFileInfo(asideNotePath()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), orderlab::kStatusOpen);
}

// The lab confirmed A's order, its answer did not arrive before the
// program ended: the program's own record says the confirmation went out,
// so setting it aside under B's login says that the lab may carry it out
// and never offers ordering again.
void TestCheckoutSetAside::confirmationLost_setAside_toldItMayBeCarriedOut()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::ConfirmLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value("status").toInt(), orderlab::kStatusConfirmed);
    QVERIFY(TransferMarker::picturesArrived(transferred));

    std::unique_ptr<WiringWindow> window;
    const kvtest::ModalRecord told = setAsideAtStart(&window);
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    QVERIFY2(told.text.contains(QStringLiteral("ausgeführt werden"))
                 && told.text.contains(QStringLiteral("doppelt berechnet")),
             qPrintable(told.text));
    QVERIFY2(!told.text.contains(QStringLiteral("wieder bestellen")), qPrintable(told.text));
    QVERIFY2(!told.text.contains(QStringLiteral("nicht ausgeführt")), qPrintable(told.text));
    QVERIFY(noted(transferred));
    QCOMPARE(TransferMarker::asideOrders().first().progress, Progress::ConfirmationSent);
}

// Set aside at the start, then the cart opened from the header: the hold
// was told once, and the cart is an ordinary cart again: nothing waits,
// nothing is kept for later, no box about the order.
void TestCheckoutSetAside::setAsideAtTheStart_cartOpened_nothingHeldOrKept()
{
    const QString aid = QStringLiteral("1700000000412");
    seedOwnOrder(aid, QStringLiteral("paypal"), Progress::Created, orderlab::kStatusOpen);
    if (QTest::currentTestFailed())
        return;
    std::unique_ptr<WiringWindow> window;
    const kvtest::ModalRecord told = setAsideAtStart(&window);
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    int held = 0;
    for (const kvtest::ModalRecord& record : answerer->records())
        held += record.title == QLatin1String("Auftrag wartet auf Anmeldung") ? 1 : 0;
    QCOMPARE(held, 1);
    // Nothing follows the box that said it was set aside: no offer of it to
    // B, no word of it kept for later.
    QTest::qWait(300);
    QCOMPARE(answerer->records().last().title, QStringLiteral("Auftrag beiseitegelegt"));
    const int boxes = answerer->count();
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    QTest::qWait(500);
    QCOMPARE(answerer->count(), boxes);
    QCOMPARE(cartRoot()->unsettled(), CartUnsettled::Nothing);
    auto* pages = child<QStackedWidget>(cart, "stackedWidget");
    QCOMPARE(pages->currentIndex(), 0);
    for (QLabel* label : cart->findChildren<QLabel*>()) {
        QVERIFY2(!label->text().contains(aid), qPrintable(label->text()));
        QVERIFY2(!label->text().contains(QStringLiteral("angehalten")), qPrintable(label->text()));
    }
    // Nothing was asked or sent for it meanwhile.
    QVERIFY(api->requests(kListe).isEmpty());
    QVERIFY(api->cancellations().isEmpty());
}

// A guest's order whose login is not kept: nobody can log in as it again.
// The box says truly that the program cannot reach it any more, whom to
// ask, and no note is left behind that nobody could ever settle.
void TestCheckoutSetAside::guestOrder_setAside_toldItCannotBeReachedAgain_data()
{
    QTest::addColumn<int>("progress");
    QTest::newRow("every picture there") << int(Progress::PicturesArrived);
    QTest::newRow("confirmation sent and lost") << int(Progress::ConfirmationSent);
}

void TestCheckoutSetAside::guestOrder_setAside_toldItCannotBeReachedAgain()
{
    QFETCH(int, progress);
    const QString aid = QStringLiteral("1700000000413");
    seedOwnOrder(aid, QStringLiteral("paypal"), Progress(progress), -1, true);
    if (QTest::currentTestFailed())
        return;
    std::unique_ptr<WiringWindow> window;
    const kvtest::ModalRecord told = setAsideAtStart(&window);
    // The box that offered it said what follows as the record knows.
    QString offer;
    for (const kvtest::ModalRecord& record : answerer->records()) {
        if (record.title == QLatin1String("Auftrag wartet auf Anmeldung"))
            offer = record.text;
    }
    const bool mayBeCarriedOut = TransferMarker::mayBeCarriedOut(Progress(progress));
    QVERIFY2(offer.contains(QStringLiteral("wieder bestellen")) != mayBeCarriedOut, qPrintable(offer));
    QVERIFY2(offer.contains(QStringLiteral("doppelt berechnet")) == mayBeCarriedOut, qPrintable(offer));
    QVERIFY2(told.text.contains(QStringLiteral("wieder bestellen")) != mayBeCarriedOut, qPrintable(told.text));
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    QVERIFY2(told.text.contains(QStringLiteral("weder abschließen noch stornieren"))
                 && told.text.contains(QStringLiteral("Support")) && told.text.contains(aid)
                 && told.text.contains(QStringLiteral("bei PayPal reserviert")),
             qPrintable(told.text));
    QVERIFY2(!told.text.contains(QStringLiteral("angemeldet sind")), qPrintable(told.text));
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!noted(aid));
    QVERIFY(!QFile::exists(asideNotePath()));
}

// Set aside under B's login; then A is logged in again and starts the
// program. The box offers the order once: "Auftrag stornieren" cancels it
// at the lab with its PayPal hold released; "Auftrag abschließen" asks the
// lab, which holds it confirmed, and the local work is done. Either way the
// note goes, and nothing is offered again.
void TestCheckoutSetAside::setAsideOrder_settledWhenItsOwnerLogsIn_data()
{
    QTest::addColumn<QString>("aid");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("status"); // what the lab holds
    QTest::newRow("cancelled, hold released") << "1700000000414" << "Auftrag stornieren" << orderlab::kStatusOpen;
    QTest::newRow("finished, the lab holds it confirmed")
        << "1700000000415" << "Auftrag abschließen" << orderlab::kStatusConfirmed;
}

void TestCheckoutSetAside::setAsideOrder_settledWhenItsOwnerLogsIn()
{
    QFETCH(QString, aid);
    QFETCH(QString, answer);
    QFETCH(int, status);
    seedOwnOrder(aid, QStringLiteral("paypal"), Progress::ConfirmationSent, status);
    if (QTest::currentTestFailed())
        return;
    {
        std::unique_ptr<WiringWindow> window;
        const kvtest::ModalRecord told = setAsideAtStart(&window);
        QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(noted(aid));
    QVERIFY(api->requests(kListe).isEmpty());

    // A logs in again: the next start offers the order.
    logOut();
    storeLogin(kOwnKnr, kEmail, kPassword);
    const int boxes = answerer->count();
    answerer->answerNext(answer);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    if (!answerer->waitForCount(boxes + 1, 3000))
        window->CheckAuftragFortsetzten();
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxes, 30000);
    const kvtest::ModalRecord offered = answerer->records().at(boxes);
    QCOMPARE(offered.title, QStringLiteral("Beiseitegelegter Auftrag"));
    QVERIFY2(offered.text.contains(aid), qPrintable(offered.text));
    QVERIFY2(offered.buttons.contains(QStringLiteral("Auftrag stornieren"))
                 && offered.buttons.contains(QStringLiteral("Auftrag abschließen"))
                 && offered.buttons.contains(QStringLiteral("Später")),
             qPrintable(offered.buttons.join(", ")));

    if (status == orderlab::kStatusOpen) {
        // Cancelled at the lab, its PayPal hold released with it.
        QTRY_COMPARE_WITH_TIMEOUT(orderlab::order(*api, kEmail, aid).value("status").toInt(), 9, 30000);
        QCOMPARE(api->cancellations().size(), 1);
        QCOMPARE(api->cancellations().first().value("Unique").toString(), aid);
        QCOMPARE(api->cancellations().first().value("AuthorizationID").toString(), kAuthorization);
        QCOMPARE(api->requests(kFinish).size(), 0);
    } else {
        // The lab holds it confirmed: the local work is done, nothing sent
        // that changes the lab.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(appData("history/" + aid + ".dat")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(QDir(appData("Orders")).filePath(kOrderFile)), 30000);
        QVERIFY(api->cancellations().isEmpty());
        QCOMPARE(api->requests(kFinish).size(), 0);
        QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), orderlab::kStatusConfirmed);
    }
    QTRY_VERIFY_WITH_TIMEOUT(TransferMarker::id().isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!noted(aid), 30000);
    QVERIFY(!QFile::exists(asideNotePath()));
    QVERIFY(api->requests(kAuftragNeu).isEmpty());

    // Settled once: the next start offers nothing.
    if (QDialog* open = cartDialog())
        open->close();
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int after = answerer->count();
    auto again = makeWindow();
    again->CheckAuftragFortsetzten();
    QTest::qWait(500);
    for (const kvtest::ModalRecord& record : answerer->records().mid(after))
        QVERIFY2(record.title != QLatin1String("Beiseitegelegter Auftrag"), qPrintable(record.text));
}

KV_TEST_MAIN(TestCheckoutSetAside)
#include "tst_checkout_setaside.moc"
