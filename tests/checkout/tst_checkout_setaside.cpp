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
#include <QJsonDocument>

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
    void setAsideOrder_picturesGoneSince_onlyCancelOffered_data();
    void setAsideOrder_picturesGoneSince_onlyCancelOffered();
    void resumedOrder_orderFileGone_halts_noFinish_data();
    void resumedOrder_orderFileGone_halts_noFinish();
    void setAsideOrder_linesInTheCart_toldBeforeOrderingAgain_data();
    void setAsideOrder_linesInTheCart_toldBeforeOrderingAgain();

public slots:
    // The holding the cart's owner says, each time it says it changed.
    void holdingHeard()
    {
        if (heardHolding)
            heardHolding->append(cartRoot()->unsettled());
    }

private:
    QList<CartUnsettled>* heardHolding = nullptr;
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
    // The same with the order file of a cart filled with two prints (their
    // working copies in "Images") instead of an empty one; its name in
    // "Orders" comes back.
    QString seedOwnOrderOfACart(const QString& aid, Progress progress, int status);
    // A's order set aside, then A logs in again and starts the program: the
    // box that offers it, answered with answer.
    kvtest::ModalRecord offeredToItsOwner(const QString& answer);
    // The finish requests the lab got for the order aid.
    int finishesOf(const QString& aid) const
    {
        int count = 0;
        for (const LabRequest& request : api->requests(kFinish))
            count += request.jsonMap().value("Unique").toString() == aid ? 1 : 0;
        return count;
    }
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

QString TestCheckoutSetAside::seedOwnOrderOfACart(const QString& aid, Progress progress, int status)
{
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 2);
        if (!dialog)
            return QString();
        dialog->close();
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const QString name = this->aid + QStringLiteral(".dat");
    const QString orderFile = QDir(appData("Orders")).filePath(name);
    if (!QFileInfo(orderFile).isFile() || readJson(orderFile).value("orders").toList().size() != 2)
        return QString();
    const QVariantMap document = paidDocument(QStringLiteral("paypal"));
    if (!TransferMarker::begin(aid, TransferMarker::Customer{kEmail, kOwnKnr}, document,
                               QDateTime::currentSecsSinceEpoch(), {{name, TransferMarker::fingerprint(orderFile)}}))
        return QString();
    if (progress != Progress::NotKnownCreated && !TransferMarker::setUploadBegun())
        return QString();
    if ((progress == Progress::PicturesArrived || progress == Progress::ConfirmationSent)
        && !TransferMarker::setPicturesArrived())
        return QString();
    if (progress == Progress::ConfirmationSent && !TransferMarker::setConfirmationSent())
        return QString();
    api->addOrder(kEmail, {{"AID", aid},
                           {"status", status},
                           {"zahlweise", "paypal"},
                           {"datum", QDateTime::currentSecsSinceEpoch()},
                           {"preis", 12.5},
                           {"bilder", 2},
                           {"dokument", document}});
    return name;
}

kvtest::ModalRecord TestCheckoutSetAside::offeredToItsOwner(const QString& answer)
{
    logOut();
    storeLogin(kOwnKnr, kEmail, kPassword);
    const int boxes = answerer->count();
    answerer->answerNext(answer);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    if (!answerer->waitForCount(boxes + 1, 3000))
        window->CheckAuftragFortsetzten();
    if (!QTest::qWaitFor([&] { return answerer->count() > boxes; }, 30000))
        return kvtest::ModalRecord();
    const kvtest::ModalRecord offered = answerer->records().at(boxes);
    // What the answer starts runs on while the window is open.
    const bool settled = QTest::qWaitFor(
        [] { return TransferMarker::id().isEmpty() && cartRoot()->unsettled() == CartUnsettled::Nothing; }, 30000);
    if (!settled)
        qWarning() << "the answer to the offer left the order" << TransferMarker::id() << "unsettled";
    if (QDialog* open = cartDialog())
        open->close();
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return offered;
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
// was told once, the header heard that nothing is held any more, and the
// cart is an ordinary cart again: nothing waits, nothing is kept for later,
// no box about the order.
void TestCheckoutSetAside::setAsideAtTheStart_cartOpened_nothingHeldOrKept()
{
    const QString aid = QStringLiteral("1700000000412");
    seedOwnOrder(aid, QStringLiteral("paypal"), Progress::Created, orderlab::kStatusOpen);
    if (QTest::currentTestFailed())
        return;
    // B's start before leaves it waiting ("OK"): the header knows it held.
    {
        addOtherCustomer();
        logOut();
        storeLogin(kOtherKnr, kOtherEmail, kOtherPassword);
        answerer->answerNext(QStringLiteral("OK"));
        auto first = restartAsked(answerer->count());
        QTRY_VERIFY_WITH_TIMEOUT(!answerer->records().isEmpty()
                                     && answerer->records().last().title == QLatin1String("Auftrag wartet auf Anmeldung"),
                                 30000);
        first->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(cartRoot()->unsettled(), CartUnsettled::WaitsForItsCustomer);
    // What the header hears of the hold from here on.
    QList<CartUnsettled> heard;
    const kvtest::ScopedConnection listen = connect(cartRoot()->unsettledOwner(), SIGNAL(holdingChanged()), this,
                                                    SLOT(holdingHeard()));
    heardHolding = &heard;
    const auto unlisten = qScopeGuard([this] { heardHolding = nullptr; });

    answerer->answerNext(QStringLiteral("Auftrag beiseitelegen"));
    const int before = answerer->count();
    auto window = restartAsked(before);
    QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > before + 1, 30000);
    const kvtest::ModalRecord told = answerer->records().at(before + 1);
    QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
    QVERIFY(!heard.isEmpty());
    QCOMPARE(heard.last(), CartUnsettled::Nothing);
    int held = 0;
    for (const kvtest::ModalRecord& record : answerer->records().mid(before))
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

// A's order, every picture at the lab and no finish sent, set aside under
// B's login. Since then its pictures went elsewhere: B ordered the cart
// again (its order file went with B's order and into the history), or its
// entry was removed from the cart, or changed there. Once A logs in, the
// box says so and offers only to cancel it or leave it for later, never to
// finish it: cancelled, the lab cancels it with its PayPal hold released,
// and no finish is ever sent for it.
void TestCheckoutSetAside::setAsideOrder_picturesGoneSince_onlyCancelOffered_data()
{
    QTest::addColumn<QString>("since");  // "ordered again", "removed", "changed"
    QTest::addColumn<QString>("saying"); // what the box says became of its pictures
    QTest::newRow("ordered again with a new order") << "ordered again" << "mit dem Auftrag";
    QTest::newRow("its entry removed from the cart") << "removed" << "aus dem Warenkorb entfernt";
    QTest::newRow("its entry changed in the cart") << "changed" << "im Warenkorb seitdem geändert";
}

void TestCheckoutSetAside::setAsideOrder_picturesGoneSince_onlyCancelOffered()
{
    QFETCH(QString, since);
    QFETCH(QString, saying);
    const QString aside = QStringLiteral("1700000000421");
    const QString name = seedOwnOrderOfACart(aside, Progress::PicturesArrived, orderlab::kStatusOpen);
    QVERIFY(!name.isEmpty());
    const QString orderFile = QDir(appData("Orders")).filePath(name);
    QString carrier;
    {
        std::unique_ptr<WiringWindow> window;
        const kvtest::ModalRecord told = setAsideAtStart(&window);
        QCOMPARE(told.title, QStringLiteral("Auftrag beiseitegelegt"));
        QVERIFY(noted(aside));
        if (since == QLatin1String("ordered again")) {
            // B orders the cart again: the set-aside order's file goes with
            // B's order and leaves "Orders".
            QDialog* dialog = openCart(*window);
            QVERIFY(dialog);
            orderFromCart(dialog);
            if (QTest::currentTestFailed())
                return;
            QTRY_VERIFY_WITH_TIMEOUT(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName()
                                         == QLatin1String("pageFinish"),
                                     60000);
            QVERIFY(!QFile::exists(orderFile));
            for (const LabRequest& request : api->requests(kFinish))
                carrier = request.jsonMap().value("Unique").toString();
            QVERIFY(!carrier.isEmpty() && carrier != aside);
            dialog->close();
        } else if (since == QLatin1String("removed")) {
            QVERIFY(QFile::remove(orderFile));
        } else {
            // As the cart's title field writes it.
            QVariantMap content = readJson(orderFile);
            content.insert("OrderTitel", "Urlaub am Meer");
            QVERIFY(JsonSerializer().saveVariant(content, orderFile, QString()));
        }
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(finishesOf(aside), 0);

    const kvtest::ModalRecord offered = offeredToItsOwner(QStringLiteral("Auftrag stornieren"));
    QCOMPARE(offered.title, QStringLiteral("Beiseitegelegter Auftrag"));
    QVERIFY2(offered.text.contains(aside) && offered.text.contains(saying), qPrintable(offered.text));
    if (!carrier.isEmpty())
        QVERIFY2(offered.text.contains(carrier), qPrintable(offered.text));
    QVERIFY2(!offered.buttons.contains(QStringLiteral("Auftrag abschließen"))
                 && offered.buttons.contains(QStringLiteral("Auftrag stornieren"))
                 && offered.buttons.contains(QStringLiteral("Später")),
             qPrintable(offered.buttons.join(", ")));
    QVERIFY2(!offered.text.contains(QStringLiteral("„Auftrag abschließen“")), qPrintable(offered.text));

    // Cancelled at the lab, its PayPal hold released; nothing finished it.
    QTRY_COMPARE_WITH_TIMEOUT(orderlab::order(*api, kEmail, aside).value("status").toInt(), 9, 30000);
    QList<QVariantMap> cancelled;
    for (const QVariantMap& cancellation : api->cancellations()) {
        if (cancellation.value("Unique").toString() == aside)
            cancelled.append(cancellation);
    }
    QCOMPARE(cancelled.size(), 1);
    QCOMPARE(cancelled.first().value("AuthorizationID").toString(), kAuthorization);
    QCOMPARE(finishesOf(aside), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!noted(aside), 30000);
    QVERIFY(TransferMarker::id().isEmpty());
    // A file that stayed in the cart stays there, as the customer left it.
    if (since == QLatin1String("changed"))
        QVERIFY(QFile::exists(orderFile));
}

// A's unsettled order, every picture at the lab and no finish sent; an
// order file of it is gone from the cart (the only one, or one of two). At
// the start A chooses "fortsetzen": the cart asks the lab, which holds it
// open, and halts there: nothing is skipped, no finish goes out, the page
// says why and names the file. "Auftrag abbrechen" is the way on.
void TestCheckoutSetAside::resumedOrder_orderFileGone_halts_noFinish_data()
{
    QTest::addColumn<bool>("another"); // a second order file of it stays
    QTest::newRow("its only file removed") << false;
    QTest::newRow("one of its two files removed") << true;
}

void TestCheckoutSetAside::resumedOrder_orderFileGone_halts_noFinish()
{
    QFETCH(bool, another);
    const QString aid = QStringLiteral("1700000000422");
    seedOwnOrder(aid, QStringLiteral("rechnung"), Progress::PicturesArrived, orderlab::kStatusOpen);
    if (QTest::currentTestFailed())
        return;
    const QString orderFile = QDir(appData("Orders")).filePath(kOrderFile);
    if (another) {
        // The record names a second file beside it, still in the cart.
        const QString second = QDir(appData("Orders")).filePath(QStringLiteral("zweite.dat"));
        QVERIFY(JsonSerializer().saveVariant(QVariantMap{{"orders", QVariantList()}, {"OrderTitel", "Feier"}}, second,
                                             QString()));
        QFile record(appData("Auftrag.json"));
        QVERIFY(record.open(QIODevice::ReadWrite));
        QVariantMap content = QJsonDocument::fromJson(record.readAll()).toVariant().toMap();
        QVariantMap files = content.value("Dateien").toMap();
        files.insert(QStringLiteral("zweite.dat"), TransferMarker::fingerprint(second));
        content.insert("Dateien", files);
        const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
        QVERIFY(record.resize(0) && record.seek(0) && record.write(bytes) == bytes.size());
        record.close();
        QCOMPARE(TransferMarker::files().size(), 2);
    }
    QVERIFY(QFile::remove(orderFile));
    storeLogin(kOwnKnr, kEmail, kPassword);
    answerer->answerNext(QStringLiteral("fortsetzen"));
    answerer->answerAll(QStringLiteral("OK"));
    auto window = restartAsked();
    QTRY_VERIFY_WITH_TIMEOUT(cartDialog() && cartDialog()->isVisible(), 30000);
    QDialog* dialog = cartDialog();
    const auto pageSays = [dialog](const QString& words) {
        for (QLabel* label : dialog->findChildren<QLabel*>()) {
            if (label->isVisibleTo(dialog) && label->text().contains(words))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(pageSays(QStringLiteral("sind nicht mehr im Warenkorb")), 30000);
    QVERIFY(pageSays(kOrderFile));
    // The lab was asked, and nothing more went out for it.
    QVERIFY(!api->requests(kListe).isEmpty());
    QTest::qWait(300);
    QCOMPARE(finishesOf(aid), 0);
    QVERIFY(api->requests(kAuftragNeu).isEmpty());
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), orderlab::kStatusOpen);
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(child<QPushButton>(dialog, "pushButton_3")->isVisible());
}

// An order set aside whose lines are still in the cart. Where the lab may
// carry it out (its confirmation was sent and the answer lost), the cart's
// line says so with its number, and the summary says it again before
// "zahlungspflichtig bestellen"; where it cannot (no finish was sent),
// neither says anything of it.
void TestCheckoutSetAside::setAsideOrder_linesInTheCart_toldBeforeOrderingAgain_data()
{
    QTest::addColumn<int>("progress");
    QTest::newRow("confirmation sent and lost") << int(Progress::ConfirmationSent);
    QTest::newRow("every picture there, no finish sent") << int(Progress::PicturesArrived);
}

void TestCheckoutSetAside::setAsideOrder_linesInTheCart_toldBeforeOrderingAgain()
{
    QFETCH(int, progress);
    const bool told = TransferMarker::mayBeCarriedOut(Progress(progress));
    const QString aside = QStringLiteral("1700000000423");
    const QString name = seedOwnOrderOfACart(aside, Progress(progress), orderlab::kStatusOpen);
    QVERIFY(!name.isEmpty());
    std::unique_ptr<WiringWindow> window;
    QCOMPARE(setAsideAtStart(&window).title, QStringLiteral("Auftrag beiseitegelegt"));
    QDialog* dialog = openCart(*window);
    QVERIFY(dialog);
    QTRY_VERIFY(!dialog->findChildren<QWidget*>(QStringLiteral("ArtikelLabel_0")).isEmpty());
    QStringList lineNotes;
    for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("AsideNote"))) {
        if (label->isVisibleTo(dialog))
            lineNotes.append(label->text());
    }
    if (told) {
        QCOMPARE(lineNotes.size(), 1);
        QVERIFY2(lineNotes.first().contains(aside) && lineNotes.first().contains(QStringLiteral("doppelt berechnet"))
                     && lineNotes.first().contains(QStringLiteral("ausgeführt werden")),
                 qPrintable(lineNotes.first()));
    } else {
        QCOMPARE(lineNotes, QStringList());
    }

    SummarySeen seen;
    toSummary(dialog, &seen);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(child<QPushButton>(dialog, "ButtonNext")->text(), QStringLiteral("zahlungspflichtig bestellen"));
    QCOMPARE(seen.notes.contains(aside), told);
    QCOMPARE(seen.notes.contains(QStringLiteral("doppelt berechnet")), told);
    QVERIFY(api->requests(kAuftragNeu).isEmpty());
}

KV_TEST_MAIN(TestCheckoutSetAside)
#include "tst_checkout_setaside.moc"
