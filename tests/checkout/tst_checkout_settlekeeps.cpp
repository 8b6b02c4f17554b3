// A settle at the start removes only what its own order used. The customer
// answers "fortsetzen" for an order the first run left unsettled and, while
// the lab holds back its confirmation, puts pictures into an editor: the
// very pictures the order sent (their working copies have the same names)
// and a new one. Once the order is confirmed, every picture the editor
// holds still opens and its order goes to the lab once. An order whose
// working copy is gone before "zahlungspflichtig bestellen" creates nothing
// at the lab, and the customer reads which picture and what to do.

#include "OrderingFixture.h"

#include "CartInterface.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "HolderStandIn.h"

#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>

using namespace ordering;
using realcart::cartDialog;

class TestCheckoutSettleKeeps : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void startSettle_leavesTheEditorsPictures_data();
    void startSettle_leavesTheEditorsPictures();
    void cartResume_leavesThePrintPagesPictures();
    void missingPicture_createsNothing();
    void resumedCreation_missingPicture_createsNothing();
    void damagedCopy_removedAndAddedAgain_soundCopyOrderedOnce();
    void damagedCopy_runEndsWithTheBoxOpen_nextStartNamesThePicture();

private:
    // The print page's two pictures put into the cart, the working copy of
    // the first cut short, ordered: the lab creates the order and the
    // preparation finds the copy damaged; the order is cancelled and the
    // box "Auftrag storniert" answered. The picture's own file goes to
    // original; returns the cancelled order's id.
    QString orderWithADamagedCopy(WiringWindow& window, QString* original);
    // The print page's three lines ordered from the cart: created once at
    // the lab (not as the settled order), every picture sent, confirmed.
    void orderThePage(WiringWindow& window, const QString& settled, int lines = 3);
    // What an editor holds meanwhile: the first two of the order's lines
    // and one of a new picture.
    QList<OrderItem> editorLines(const QList<OrderItem>& sentLines);
};

QList<OrderItem> TestCheckoutSettleKeeps::editorLines(const QList<OrderItem>& sentLines)
{
    OrderItem added = sentLines.first();
    added.FilePath = fixtures.jpeg(QStringLiteral("neu.jpg"), QSize(180, 120));
    added.Hash = QString::fromLatin1(pictureHash(added.FilePath));
    return {sentLines.at(0), sentLines.at(1), added};
}

void TestCheckoutSettleKeeps::startSettle_leavesTheEditorsPictures_data()
{
    QTest::addColumn<QString>("editor");
    QTest::newRow("print page") << QStringLiteral("print page");
    QTest::newRow("photo book") << QStringLiteral("photo book");
    QTest::newRow("gift design") << QStringLiteral("gift design");
}

void TestCheckoutSettleKeeps::startSettle_leavesTheEditorsPictures()
{
    QFETCH(QString, editor);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    const QStringList sentCopies = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(sentCopies.size(), 3);

    // ---- the next start: "fortsetzen"; the confirmation is held back
    api->holdReplyAfterHandling(kFinish, 3000);
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 60000);
    QCOMPARE(TransferMarker::id(), transferred);

    // Meanwhile the editor gets two of the order's pictures and a new one.
    const QList<OrderItem> sentLines = cartLines(window->preis());
    QCOMPARE(sentLines.size(), 3);
    const QList<OrderItem> pageLines = editorLines(sentLines);
    const OrderItem& added = pageLines.last();
    QStringList held;
    for (const OrderItem& line : pageLines)
        held << line.Hash + QStringLiteral(".jpg");
    std::unique_ptr<kvtest::HolderStandIn> standIn;
    const QString pageAid = QStringLiteral("1800000000123");
    if (editor == QLatin1String("print page")) {
        QVERIFY(pageHolding(*window, pageLines, pageAid));
    } else {
        QVERIFY(QFile::copy(added.FilePath, QDir(appData("Images")).filePath(held.last())));
        standIn = std::make_unique<kvtest::HolderStandIn>(held);
    }
    for (const QString& name : held)
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(name)), qPrintable(name));

    // ---- the confirmation arrives: the order is settled once
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    const QVariantMap order = orderlab::order(*api, kEmail, transferred);
    QCOMPARE(order.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 1);
    // The editor's pictures still open; the one only the order used is gone.
    for (const QString& name : held)
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(name)), qPrintable(name));
    QVERIFY(!QFile::exists(QDir(appData("Images")).filePath(sentLines.at(2).Hash + QStringLiteral(".jpg"))));
    if (editor == QLatin1String("print page"))
        orderThePage(*window, transferred);
}

// In one run: an order placed and the cart closed during its upload (kept
// for later); the customer puts two of its pictures and a new one on the
// print page and opens the cart again, which settles its own order first.
// The page's pictures stay, and the page orders once.
void TestCheckoutSettleKeeps::cartResume_leavesThePrintPagesPictures()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QString transferred;
    keepForLater(*window, &transferred);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);

    // The page gets two of the order's pictures and a new one.
    const QList<OrderItem> sentLines = cartLines(window->preis());
    QCOMPARE(sentLines.size(), 3);
    const QList<OrderItem> pageLines = editorLines(sentLines);
    QVERIFY(pageHolding(*window, pageLines, QStringLiteral("1800000000456")));
    QStringList held;
    for (const OrderItem& line : pageLines) {
        held << line.Hash + QStringLiteral(".jpg");
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(held.last())), qPrintable(held.last()));
    }

    // ---- the cart opened again settles its own order once
    QVERIFY(openCart(*window));
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("confirmed")).toInt(), 1);
    for (const QString& name : held)
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(name)), qPrintable(name));
    QVERIFY(!QFile::exists(QDir(appData("Images")).filePath(sentLines.at(2).Hash + QStringLiteral(".jpg"))));
    orderThePage(*window, transferred);
}

void TestCheckoutSettleKeeps::orderThePage(WiringWindow& window, const QString& settled, int lines)
{
    // ---- the page orders: created once, every picture sent and confirmed
    QCOMPARE(window.order()->getItemCount(), lines);
    if (QDialog* open = cartDialog()) {
        open->close();
        QTRY_VERIFY(!cartDialog());
    }
    const int createdBefore = api->requests(kAuftragNeu).size();
    const int finishedBefore = api->requests(kFinish).size();
    auto* cartButton = child<QPushButton>(window.order()->GetWidget(), "WarenkorbButton");
    QVERIFY(cartButton);
    QTRY_VERIFY(cartButton->isEnabled());
    cartButton->click();
    QTRY_VERIFY(cartDialog() && cartDialog()->isVisible());
    orderFromCart(cartDialog());
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), finishedBefore + 1, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(api->requests(kAuftragNeu).size(), createdBefore + 1);
    const QString placed = api->requests(kAuftragNeu).last().jsonMap().value(QStringLiteral("Unique")).toString();
    QVERIFY(!placed.isEmpty());
    QVERIFY(placed != settled);
    const QVariantMap pageOrder = orderlab::order(*api, kEmail, placed);
    QCOMPARE(pageOrder.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(pageOrder.value(QStringLiteral("confirmed")).toInt(), 1);
    QCOMPARE(uploads->files(placed).size(), lines);
}

// A working copy removed before "zahlungspflichtig bestellen": nothing is
// created at the lab, the customer is told which picture and what to do,
// and the summary stays.
void TestCheckoutSettleKeeps::missingPicture_createsNothing()
{
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    const QStringList copies = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(copies.size(), 2);
    QString gone;
    for (const QVariant& entry : readJson(QDir(appData("Orders")).filePath(aid + ".dat")).value("orders").toList()) {
        const QVariantMap line = entry.toMap();
        if (line.value("Hash").toString() + ".jpg" == copies.last())
            gone = line.value("FilePath").toString();
    }
    QVERIFY(!gone.isEmpty());
    QVERIFY(QFile::remove(QDir(appData("Images")).filePath(copies.last())));
    answerer->answerAll(QStringLiteral("OK"));

    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    toSummary(dialog);
    if (QTest::currentTestFailed())
        return;
    next->click();
    const auto told = [this]() {
        for (const kvtest::ModalRecord& record : answerer->records()) {
            if (record.title == QLatin1String("Auftrag nicht gesendet"))
                return record;
        }
        return kvtest::ModalRecord();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!told().title.isEmpty() || !api->requests(kAuftragNeu).isEmpty(), 20000);
    QVERIFY(!told().title.isEmpty());
    QVERIFY2(told().text.contains(QDir::toNativeSeparators(gone)), qPrintable(told().text));
    QVERIFY(told().text.contains(QStringLiteral("erneut hinzu")));
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    // The summary stays, ready to order once the picture is back.
    QCOMPARE(pages->currentIndex(), 4);
    QVERIFY(next->isVisible());
    QVERIFY(next->isEnabled());
    QCOMPARE(next->text(), QStringLiteral("zahlungspflichtig bestellen"));
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{aid + ".dat"});
}

// An order whose creation never reached the lab, resumed at the next start
// with a working copy gone since: it is not created again; the customer
// reads which picture, the marker goes and the order stays in the cart.
void TestCheckoutSettleKeeps::resumedCreation_missingPicture_createsNothing()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateNotListed, &transferred);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(orderlab::order(*api, kEmail, transferred).isEmpty());
    const QStringList ordersBefore = filesIn(appData("Orders"), {"*.dat"});
    QCOMPARE(ordersBefore.size(), 1);
    const QVariantList lines = readJson(QDir(appData("Orders")).filePath(ordersBefore.first())).value("orders").toList();
    QCOMPARE(lines.size(), 3);
    const QVariantMap goneLine = lines.last().toMap();
    const QString gone = goneLine.value("FilePath").toString();
    QVERIFY(QFile::remove(QDir(appData("Images")).filePath(goneLine.value("Hash").toString() + ".jpg")));
    const int createdBefore = api->requests(kAuftragNeu).size();
    const int boxesBefore = answerer->count();

    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    const auto told = [&]() {
        for (const kvtest::ModalRecord& record : answerer->records().mid(boxesBefore)) {
            if (record.text.contains(QDir::toNativeSeparators(gone)))
                return record;
        }
        return kvtest::ModalRecord();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!told().text.isEmpty() || api->requests(kAuftragNeu).size() > createdBefore, 60000);
    QVERIFY2(!told().text.isEmpty(), qPrintable(answerer->last().text));
    QVERIFY(told().text.contains(QStringLiteral("erneut hinzu")));
    // The lab was asked and does not hold the order: the creation was what
    // did not go.
    QVERIFY(!api->requests(kListe).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 20000);
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), createdBefore);
    QVERIFY(orderlab::order(*api, kEmail, transferred).isEmpty());
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), ordersBefore);
}

QString TestCheckoutSettleKeeps::orderWithADamagedCopy(WiringWindow& window, QString* original)
{
    QDialog* dialog = fillCart(window, 2);
    if (!dialog)
        return QString();
    const QVariantMap line =
        readJson(QDir(appData("Orders")).filePath(aid + ".dat")).value("orders").toList().value(0).toMap();
    *original = line.value("FilePath").toString();
    QFile copy(QDir(appData("Images")).filePath(line.value("Hash").toString() + ".jpg"));
    if (original->isEmpty() || !copy.open(QIODevice::ReadWrite) || !copy.resize(copy.size() * 6 / 10))
        return QString();
    copy.close();
    orderFromCart(dialog);
    if (QTest::currentTestFailed() || !QTest::qWaitFor([this] { return !api->requests(kAuftragNeu).isEmpty(); }, 30000))
        return QString();
    const QString cancelled = api->requests(kAuftragNeu).first().jsonMap().value(QStringLiteral("Unique")).toString();
    if (!QTest::qWaitFor([&] { return orderlab::order(*api, kEmail, cancelled).value("status").toInt() == 9; }, 30000)
        || !QTest::qWaitFor([] { return !kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")); }, 20000))
        return QString();
    return cancelled;
}

// The customer does what "Auftrag storniert" says of a picture whose
// working copy is damaged: on the page that holds the order again once the
// cart has closed, the picture's line removed and the picture added again. The page makes a
// sound copy from the picture (the damaged one went when it was found),
// and the order goes to the lab once and is confirmed.
void TestCheckoutSettleKeeps::damagedCopy_removedAndAddedAgain_soundCopyOrderedOnce()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QString original;
    const QString cancelled = orderWithADamagedCopy(*window, &original);
    QVERIFY(!cancelled.isEmpty());
    const kvtest::ModalRecord told = answerer->last();
    QCOMPARE(told.title, QStringLiteral("Auftrag storniert"));
    QVERIFY2(told.text.contains(QStringLiteral("„%1“").arg(QDir::toNativeSeparators(original))), qPrintable(told.text));
    const QString pageAid = aid;
    const QString copyName = QString::fromLatin1(pictureHash(original)) + ".jpg";

    // ---- the cart closes and gives the order back to the page
    QTRY_VERIFY_WITH_TIMEOUT(!cartDialog() || !cartDialog()->isVisible(), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(window->order()->getItemCount(), 2, 20000);
    QCOMPARE(window->order()->getObject()->property("orderId").toString(), pageAid);

    // ---- the picture's line removed, the picture added again
    QObject* page = window->order()->getObject();
    auto* table = page->findChild<QStandardItemModel*>();
    QVERIFY(table);
    answerer->answerNext(QStringLiteral("OK"));
    QVERIFY(QMetaObject::invokeMethod(page, "DeleteButtonSlot", Qt::DirectConnection, Q_ARG(int, 0),
                                      QGenericArgument("OrderItemModel*", &table)));
    QCOMPARE(window->order()->getItemCount(), 1);
    const QList<OrderItem> again{printLine(window->preis(), original, pageAid)};
    QVERIFY(QMetaObject::invokeMethod(page, "SlotGetOrderItem", Qt::DirectConnection,
                                      Q_ARG(QList<OrderItem>, again)));
    QTRY_COMPARE_WITH_TIMEOUT(window->order()->getItemCount(), 2, 20000);
    QCOMPARE(sha256Of(QDir(appData("Images")).filePath(copyName)), sha256Of(original));

    // ---- ordered again: one order, every picture sent, confirmed
    orderThePage(*window, cancelled, 2);
    QCOMPARE(api->requests(kAuftragNeu).size(), 2);
    QCOMPARE(api->requests(kStorno).size(), 1);
}

// The program ends while "Auftrag storniert" names the damaged picture
// (the data folder and the settings as they were while the box was open
// are put back after the run, as a kill leaves them): the next start asks
// nothing, settles the order the lab holds cancelled and names the picture
// again; nothing more is created or cancelled at the lab.
void TestCheckoutSettleKeeps::damagedCopy_runEndsWithTheBoxOpen_nextStartNamesThePicture()
{
    answerer->answerAll(QStringLiteral("OK"));
    QByteArray record;
    QVariantMap marker;
    const auto whileOpen = connect(answerer.get(), &kvtest::ModalAnswerer::answered, this,
                                   [&](const kvtest::ModalRecord& box) {
                                       if (box.title != QLatin1String("Auftrag storniert") || !record.isEmpty())
                                           return;
                                       QFile file(appData("Auftrag.json"));
                                       if (file.open(QIODevice::ReadOnly))
                                           record = file.readAll();
                                       kvsettings::Settings settings;
                                       settings.beginGroup(QStringLiteral("Auftrag"));
                                       for (const QString& key : settings.childKeys())
                                           marker.insert(key, settings.value(key));
                                   });
    QString original;
    QString cancelled;
    {
        auto window = makeWindow();
        cancelled = orderWithADamagedCopy(*window, &original);
        window->order()->CancelThumbThread();
        window->close();
    }
    disconnect(whileOpen);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!cancelled.isEmpty());
    QVERIFY(!record.isEmpty());
    QCOMPARE(marker.value(QStringLiteral("AID")).toString(), cancelled);

    // ---- what the kill left: the record and the marker of the open box
    QFile file(appData("Auftrag.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(record), record.size());
    file.close();
    {
        kvsettings::Settings settings;
        for (auto it = marker.cbegin(); it != marker.cend(); ++it)
            settings.setValue(QStringLiteral("Auftrag/") + it.key(), it.value());
        settings.sync();
    }
    const int boxesBefore = answerer->count();
    const int listedBefore = api->requests(kListe).size();

    // ---- the next start
    auto window = restartAsked(boxesBefore);
    const auto named = [&]() {
        for (const kvtest::ModalRecord& box : answerer->records().mid(boxesBefore)) {
            if (box.text.contains(QStringLiteral("„%1“").arg(QDir::toNativeSeparators(original))))
                return box;
        }
        return kvtest::ModalRecord();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!named().title.isEmpty(), 60000);
    QCOMPARE(named().title, QStringLiteral("Auftrag storniert"));
    QVERIFY2(named().text.contains(QStringLiteral("Die Arbeitskopie des Programms ist beschädigt")), qPrintable(named().text));
    QVERIFY2(named().text.contains(QStringLiteral("fügen Sie danach erneut hinzu")), qPrintable(named().text));
    for (const kvtest::ModalRecord& box : answerer->records().mid(boxesBefore))
        QVERIFY2(box.title != QLatin1String("unvollständiger Auftrag vorhanden"), qPrintable(box.text));
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 20000);
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QVERIFY(api->requests(kListe).size() > listedBefore);
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(orderlab::order(*api, kEmail, cancelled).value("status").toInt(), 9);
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{aid + ".dat"});
}

KV_TEST_MAIN(TestCheckoutSettleKeeps)
#include "tst_checkout_settlekeeps.moc"
