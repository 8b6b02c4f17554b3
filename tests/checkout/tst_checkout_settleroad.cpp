// The settle of an unsettled order at the next start, in the running main
// window against the test lab, when what the program kept of it is damaged:
// the record lost (cut, of another order or deleted) while the server holds
// the order open or complete and the customer has put a print into the cart
// since, and an order the server lists with a state that cannot be read.
// The settle touches only what belongs to the order: the added print is
// never uploaded, never removed and never counted into the order, the
// history holds what the lab charged, and nothing is released or given back
// for an order the server holds.

#include "OrderingFixture.h"

#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "TransferPageSeen.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>

using namespace ordering;
using realcart::cartDialog;

namespace {

QVariantMap historyItem(const QString& aid)
{
    for (const QVariant& item : readJson(appData("history/history.db")).value(QStringLiteral("Items")).toList()) {
        if (item.toMap().value(QStringLiteral("AID")).toString() == aid)
            return item.toMap();
    }
    return QVariantMap();
}

} // namespace

class TestCheckoutSettleRoad : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void lostRecord_settlesOnlyTheOrdersFiles_data();
    void lostRecord_settlesOnlyTheOrdersFiles();
    void listedStatusUnreadable_keepsTheOrder();
    void pageSaysWhatHolds_behindTheBox_data();
    void pageSaysWhatHolds_behindTheBox();
    void settleOfAConfirmedRecord_sendsNothing_data();
    void settleOfAConfirmedRecord_sendsNothing();
    void latePaymentLogin_changesNothingOnceOrdered();

private:
    // The first run ends during the upload (open) or after the server
    // confirmed the order without its answer arriving (complete); the marked
    // id goes to transferred.
    void endFirstRun(bool complete, QString* transferred)
    {
        OrderingFixture::endFirstRun(complete ? FirstRunEnd::ConfirmUnanswered : FirstRunEnd::CreateLost, transferred);
    }
    // A print order of one picture put into the cart as the print editor
    // leaves it (order file and working copy); its order file's name.
    QString addPrint();
    QStringList uploadedNames(int from) const;
};

QString TestCheckoutSettleRoad::addPrint()
{
    const QString added = QStringLiteral("1800000000777");
    const QString picture = fixtures.jpeg(QStringLiteral("nachbestellt.jpg"), QSize(200, 150));
    const QString hash = QString::fromLatin1(pictureHash(picture));
    QDir().mkpath(appData("Images"));
    if (!QFile::copy(picture, QDir(appData("Images")).filePath(hash + QStringLiteral(".jpg"))))
        return QString();
    auto* preis = qobject_cast<PreisInterface*>(QPluginLoader(kvbuild::pluginDir() + QStringLiteral("/tarifix")).instance());
    if (!preis)
        return QString();
    const ArtikelStruct artikel = preis->GetArtikel(QStringLiteral("A1015"));
    OrderItem line(preis->GetArtikelListe());
    line.Artikel = artikel;
    line.AID = added;
    line.FilePath = picture;
    line.Hash = hash;
    line.CurrentOberflaeche = artikel.Oberflaechen.value(0);
    line.Menge = 5;
    const QString name = added + QStringLiteral(".dat");
    if (!JsonSerializer().saveVariant(QVariantMap{{"orders", QVariantList{line.toVariant()}},
                                                  {"OrderTitel", "Nachbestellung"}},
                                      QDir(appData("Orders")).filePath(name), QString()))
        return QString();
    return name;
}

QStringList TestCheckoutSettleRoad::uploadedNames(int from) const
{
    QStringList names;
    const QList<UploadLab::Upload> all = uploads->uploads();
    for (int i = from; i < all.size(); ++i)
        names.append(all.at(i).fileName);
    return names;
}

void TestCheckoutSettleRoad::lostRecord_settlesOnlyTheOrdersFiles_data()
{
    QTest::addColumn<QString>("record"); // what became of "Auftrag.json"
    QTest::addColumn<bool>("complete");  // the lab holds the order complete (else open)
    for (const QString& record : {QStringLiteral("cut"), QStringLiteral("other order"), QStringLiteral("deleted")}) {
        QTest::newRow(qPrintable(record + QStringLiteral(", open"))) << record << false;
        QTest::newRow(qPrintable(record + QStringLiteral(", complete"))) << record << true;
    }
}

void TestCheckoutSettleRoad::lostRecord_settlesOnlyTheOrdersFiles()
{
    QFETCH(QString, record);
    QFETCH(bool, complete);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(complete, &transferred);
    if (QTest::currentTestFailed())
        return;
    const QStringList carried = filesIn(appData("Orders"), {"*.dat"});
    QCOMPARE(carried.size(), 1);
    const QString carriedName = carried.first();

    // ---- between the runs: the record is damaged, a print is added
    const QString recordPath = appData("Auftrag.json");
    if (record == QLatin1String("cut")) {
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    } else if (record == QLatin1String("other order")) {
        // What a settled earlier order left: it speaks for nothing.
        QVariantMap other = readJson(recordPath);
        other.insert(QStringLiteral("Unique"), QStringLiteral("1700000000999"));
        other.insert(QStringLiteral("Erledigt"), true);
        QFile file(recordPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QJsonDocument::fromVariant(other).toJson()) > 0);
    } else {
        QVERIFY(QFile::remove(recordPath));
    }
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Unusable);
    const QString added = addPrint();
    QVERIFY(!added.isEmpty());
    const QStringList imagesBefore = filesIn(appData("Images"), {"*.jpg"});
    const int uploadsBefore = uploads->uploads().size();
    const QVariantMap held = orderlab::order(*api, kEmail, transferred);
    QVERIFY(!held.isEmpty());

    // ---- the next start: "fortsetzen"
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    // The lab holds the order confirmed once, nothing was created again.
    expectConfirmedOnce(transferred);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(api->requests(kStorno).size(), 0);
    // Only the order's pictures went; the added print never.
    const QStringList sent = uploadedNames(uploadsBefore);
    if (complete)
        QCOMPARE(sent, QStringList());
    for (const QString& name : sent)
        QVERIFY2(!name.contains(QStringLiteral("nachbestellt")), qPrintable(sent.join(QLatin1Char(','))));
    // The order's file went into the history, the added print stays.
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{added});
    QVERIFY(!filesIn(appData("Images"), {"*.jpg"}).isEmpty());
    for (const QString& image : filesIn(appData("Images"), {"*.jpg"}))
        QVERIFY2(imagesBefore.contains(image), qPrintable(image));
    // The history holds what the lab charged, dated when it was placed, and
    // the order's prints only.
    const QVariantMap item = historyItem(transferred);
    QVERIFY(!item.isEmpty());
    QCOMPARE(item.value(QStringLiteral("Preis")).toDouble(), held.value(QStringLiteral("preis")).toDouble());
    QCOMPARE(item.value(QStringLiteral("Datum")).toString(),
             QLocale::c().toString(QDateTime::fromSecsSinceEpoch(held.value(QStringLiteral("datum")).toLongLong()),
                                   QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    QCOMPARE(item.value(QStringLiteral("GesamtMenge")).toInt(), 3);
    const QVariantList archived =
        readJson(appData("history/" + transferred + ".dat")).value(QStringLiteral("Orders")).toList();
    QCOMPARE(archived.size(), 1);
    Q_UNUSED(carriedName)
}

// The order list names the order with a "status" that is no number, while
// the record is lost and a PayPal payment is held beside the marker: the
// order is the server's, its state unknown. Nothing is released or given
// back; the list is asked again until it answers readably.
void TestCheckoutSettleRoad::listedStatusUnreadable_keepsTheOrder()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(false, &transferred);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFile::remove(appData("Auftrag.json")));
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/Zahlung"),
                         QStringLiteral("{\"paypal\":{\"AuthorizationID\":\"AUTH-9\"}}"));
    QVERIFY(api->updateOrder(kEmail, transferred, {{QStringLiteral("status"), QStringLiteral("x")}}));
    const int listsBefore = api->requests(kListe).size();
    const QStringList ordersBefore = filesIn(appData("Orders"), {"*.dat"});

    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    // Asked again and again, never released.
    QTRY_VERIFY_WITH_TIMEOUT(api->requests(kListe).size() >= listsBefore + 3, 20000);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), transferred);
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), ordersBefore);
    QDialog* cart = cartDialog();
    QVERIFY(cart && cart->isVisible());
    QTRY_VERIFY(child<QLabel>(cart, "lbUploadSpeedLabel")->text().contains(QStringLiteral("unlesbaren")));
    for (const kvtest::ModalRecord& told : answerer->records())
        QVERIFY2(!told.text.contains(QStringLiteral("nicht bei uns angekommen")), qPrintable(told.text));

    // Once the list says the order is complete, it is settled as such.
    QVERIFY(api->updateOrder(kEmail, transferred, {{QStringLiteral("status"), orderlab::kStatusConfirmed}}));
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 20000);
    QCOMPARE(api->requests(kStorno).size(), 0);
}

// What the transfer page says behind a box is what holds by then: the
// order cancelled behind "storniert", the cancel stored behind the box that
// says it is stored, the order arrived and its local work waiting behind
// the box that says it could not be written (no spinner waits on). That
// box comes alone, and the cart the customer opened stays open on it, also
// when it is opened again and the local work fails again.
void TestCheckoutSettleRoad::pageSaysWhatHolds_behindTheBox_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("box");  // part of the box's text
    QTest::addColumn<QString>("page"); // what the page says behind it
    QTest::addColumn<QString>("stale"); // what it must no longer say
    QTest::newRow("cancel sent") << QStringLiteral("cancel sent")
                                 << QStringLiteral("Ihr letzter Auftrag ist storniert, wie Sie es im Warenkorb")
                                 << QStringLiteral("Der Auftrag ist storniert.")
                                 << QStringLiteral("wird storniert");
    QTest::newRow("cancel kept without a login")
        << QStringLiteral("close kept") << QStringLiteral("Ihre Stornierung bleibt gespeichert")
        << QStringLiteral("Ihre Stornierung bleibt gespeichert") << QStringLiteral("fortgesetzt");
    const QString waiting = QStringLiteral("Ihr Auftrag ist bei uns eingegangen. Er konnte hier aber nicht vollständig "
                                           "abgeschlossen werden; der Abschluss wird beim nächsten Öffnen des "
                                           "Warenkorbs oder Programmstart nachgeholt.");
    QTest::newRow("history not written") << QStringLiteral("history")
                                         << QStringLiteral("nicht vollständig abgeschlossen werden") << waiting
                                         << QStringLiteral("wird abgeschlossen");
    // The history list is written, the order's archive is not.
    QTest::newRow("archive not written") << QStringLiteral("archive")
                                         << QStringLiteral("nicht vollständig abgeschlossen werden") << waiting
                                         << QStringLiteral("wird abgeschlossen");
}

void TestCheckoutSettleRoad::pageSaysWhatHolds_behindTheBox()
{
    QFETCH(QString, moment);
    QFETCH(QString, box);
    QFETCH(QString, page);
    QFETCH(QString, stale);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    const bool finishFails = moment == QLatin1String("history") || moment == QLatin1String("archive");
    endFirstRun(finishFails, &transferred);
    if (QTest::currentTestFailed())
        return;
    if (moment == QLatin1String("cancel sent")) {
        // The customer cancelled in the cart of the first run; the cancel
        // waits to be sent.
        QVERIFY(TransferMarker::setCancelWished(transferred, TransferMarker::CancelOrigin::Cart));
    } else if (moment == QLatin1String("close kept")) {
        // The stored login no longer works.
        api->forgetAllTokens();
        OrderApiLab::Customer customer = api->customer(kEmail);
        customer.password = QStringLiteral("anders-1");
        api->setCustomer(customer);
    } else if (moment == QLatin1String("history")) {
        // The history cannot be written: its folder's name is taken.
        QDir(appData("history")).removeRecursively();
        QFile blocker(appData("history"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.write("x");
    } else {
        // The archive cannot be written: its name is taken by a folder.
        QVERIFY(QDir().mkpath(appData("history/" + transferred + ".dat/x")));
    }
    const QStringList ordersBefore = filesIn(appData("Orders"), {"*.dat"});

    // ---- the next start: the cart opened at once, before any question
    api->holdReplyAfterHandling(kListe, 800);
    const int boxesAtStart = answerer->count();
    auto window = makeWindow();
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    QPointer<QDialog> openedCart(cart);
    bool seenAtBox = false;
    transferpage::Seen behind;
    bool spinner = false;
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, cart, [&](const kvtest::ModalRecord& record) {
        if (seenAtBox || !record.text.contains(box))
            return;
        seenAtBox = true;
        behind = transferpage::see(cart);
        spinner = child<QLabel>(cart, "labelPreload")->isVisible();
    });
    if (moment == QLatin1String("close kept")) {
        QTRY_VERIFY_WITH_TIMEOUT(transferpage::see(cart).text().contains(QStringLiteral("abgelehnt")), 20000);
        answerer->answerNext(QStringLiteral("abbrechen"));
        child<QPushButton>(cart, "pushButton_3")->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(seenAtBox, 30000);
    QVERIFY2(behind.text().contains(page), qPrintable(behind.describe()));
    QVERIFY2(!behind.text().contains(stale), qPrintable(behind.describe()));
    if (finishFails) {
        QVERIFY(!spinner);
        CartInterface* root = cartRoot();
        QVERIFY(root);
        // Opened as the customer asked, and again: each time one box, and
        // the cart stays open on what holds; the local work is left for
        // later, and nothing of the order was removed.
        for (int opening = 0; opening < 2; ++opening) {
            const int boxesBefore = answerer->count();
            if (opening > 0) {
                openedCart->close();
                QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
                cart = openCart(*window);
                QVERIFY(cart);
                QTRY_VERIFY_WITH_TIMEOUT(answerer->count() > boxesBefore, 10000);
            }
            QTest::qWait(500);
            QVERIFY(cartDialog() && cartDialog()->isVisible());
            QStringList told;
            for (const kvtest::ModalRecord& record : answerer->records().mid(opening > 0 ? boxesBefore : boxesAtStart))
                told.append(record.title + QStringLiteral(": ") + record.text);
            QVERIFY2(told.size() == 1 && told.first().startsWith(QStringLiteral("Auftrag nicht vollständig abgeschlossen")),
                     qPrintable(told.join(QLatin1Char('|'))));
            const transferpage::Seen now = transferpage::see(cartDialog());
            QVERIFY2(now.text().contains(page), qPrintable(now.describe()));
            QCOMPARE(root->unsettled(), CartUnsettled::KeptForLater);
            QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), ordersBefore);
            QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), transferred);
            QVERIFY(QFile::exists(appData("Auftrag.json")));
            openedCart = cartDialog();
        }
    }
}

// An order whose record says the server holds it complete is settled
// without the server: no login and no other request goes out, and with the
// server unreachable nothing is said of it either.
void TestCheckoutSettleRoad::settleOfAConfirmedRecord_sendsNothing_data()
{
    QTest::addColumn<bool>("reachable");
    QTest::newRow("server reachable") << true;
    QTest::newRow("server unreachable") << false;
}

void TestCheckoutSettleRoad::settleOfAConfirmedRecord_sendsNothing()
{
    QFETCH(bool, reachable);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(true, &transferred);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(TransferMarker::setConfirmed());
    const int requestsBefore = api->requests().size();
    if (!reachable)
        OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:1"));
    const int boxes = answerer->count();

    auto window = makeWindow();
    if (!answerer->waitForCount(boxes + 1, 3000))
        window->CheckAuftragFortsetzten();
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 20000);
    QTest::qWait(1000);
    QCOMPARE(api->requests().size(), requestsBefore);
    QVERIFY(!historyItem(transferred).isEmpty());
    QStringList told;
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
        told.append(record.title + QStringLiteral(": ") + record.text);
    // The customer learns that the order arrived, and nothing else.
    QCOMPARE(told, QStringList{QStringLiteral("Auftrag vollständig: Ihr Auftrag wurde bereits vollständig übertragen "
                                              "und ist bei uns eingegangen.")});
}

// The payment page's login answers late, refused, after the order went
// through: the cart says nothing of it over "Vielen Dank". (The row walks
// the pages itself: the fixture's walk waits for every login to answer.)
void TestCheckoutSettleRoad::latePaymentLogin_changesNothingOnceOrdered()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QTRY_VERIFY(next->isEnabled());
    next->click();
    child<QLineEdit>(dialog, "edRegUsername")->setText(kEmail);
    child<QLineEdit>(dialog, "edRegPasswort")->setText(kPassword);
    child<QPushButton>(dialog, "btAnmelden")->click();
    QTRY_COMPARE(child<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    QTRY_VERIFY(!QApplication::overrideCursor());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 2);
    QTRY_VERIFY(next->isEnabled());
    child<QRadioButton>(dialog, "rbVersand")->setChecked(true);
    // The payment page logs in again; that login is refused, and late.
    api->queueError(kGetAdress, 1, QStringLiteral("E-Mail-Adresse oder Passwort falsch"));
    api->holdReplyAfterHandling(kGetAdress, 4000);
    const int loginsBefore = api->requests(kGetAdress).size();
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 3);
    QTRY_VERIFY(api->requests(kGetAdress).size() > loginsBefore);
    auto* payment = child<QRadioButton>(dialog, "rbKaufAufRechnung");
    QTRY_VERIFY(payment->isEnabled());
    payment->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 4);
    const int boxes = answerer->count();
    next->click();
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 30000);
    // The late refusal arrives after the order went through.
    QTest::qWait(5000);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFinish"));
    for (const kvtest::ModalRecord& told : answerer->records().mid(boxes))
        QVERIFY2(!told.text.contains(QStringLiteral("Passwort")), qPrintable(told.text));
    QVERIFY(!QApplication::overrideCursor());
}

KV_TEST_MAIN(TestCheckoutSettleRoad)
#include "tst_checkout_settleroad.moc"
