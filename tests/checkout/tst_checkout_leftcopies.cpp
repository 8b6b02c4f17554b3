// Nothing piles up in "Images": after pictures placed, removed, a page
// closed without ordering and an order sent, the next start finds only the
// working copies the cart's order files name. The start removes what
// nothing names and keeps what an order names (also when an order file
// cannot be read, as nobody then knows what it names). A finish keeps a
// picture its order shares with an order put into the cart during its
// transfer, and the pictures the print page is placing while it runs.

#include "OrderingFixture.h"

#include "CartInterface.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QStandardItemModel>

using namespace ordering;
using realcart::cartDialog;

namespace {

QString copyOf(const OrderItem& line)
{
    return line.Hash + QStringLiteral(".jpg");
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

QStringList copiesThere()
{
    return sorted(filesIn(appData("Images")));
}

// The working copies the order files in "Orders" name.
QStringList copiesTheOrdersName()
{
    QSet<QString> names;
    for (const QString& name : filesIn(appData("Orders"), {"*.dat"})) {
        const QVariantMap order = readJson(QDir(appData("Orders")).filePath(name));
        for (const QVariant& line : order.value("orders").toList())
            names.insert(line.toMap().value("Hash").toString() + ".jpg");
        const QString cover = order.value("FBMAP").toMap().value("MAINOPTION").toMap().value("FB_FILENAME").toString();
        if (!cover.isEmpty())
            names.insert(cover);
    }
    return sorted(QStringList(names.cbegin(), names.cend()));
}

// Calls back once, when the print page shows its first line of an intake:
// the rest of the intake's pictures are still being placed.
class FirstLineWatch : public QObject
{
    Q_OBJECT
public:
    FirstLineWatch(QObject* page, std::function<void()> then)
        : then(std::move(then))
    {
        connect(page, SIGNAL(SetTapText(int,QString,QString)), this, SLOT(shown()));
    }
    bool called = false;

public slots:
    void shown()
    {
        if (called)
            return;
        called = true;
        then();
    }

private:
    std::function<void()> then;
};

} // namespace

class TestCheckoutLeftCopies : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void placeRemoveCloseOrderRestart_onlyTheOrdersCopiesStay();
    void start_removesOnlyWhatNothingNames_data();
    void start_removesOnlyWhatNothingNames();
    void finish_aPictureSharedWithAnOrderPutInMeanwhile_kept();
    void finish_whileThePageIsPlacing_itsPicturesKept();
    void reopenedPage_lineAddedOrderSentFromTheHeader_lineKept_data();
    void reopenedPage_lineAddedOrderSentFromTheHeader_lineKept();

private:
    // In one run: an order of three prints kept for later during its
    // upload (its id in transferred); its lines.
    QList<OrderItem> orderKeptForLater(WiringWindow& window, QString* transferred);
    // What the print page holds, as a failure says it.
    static QString linesOnThePage(WiringWindow& window);
    // The page's lines handed to the cart; the cart dialog.
    QDialog* toCart(WiringWindow& window);
    // Removes the line at row of the page's first table, as its delete
    // button does (the question answered with "OK").
    void removeLine(WiringWindow& window, int row);
};

QList<OrderItem> TestCheckoutLeftCopies::orderKeptForLater(WiringWindow& window, QString* transferred)
{
    answerer->answerAll(QStringLiteral("OK"));
    keepForLater(window, transferred);
    if (QTest::currentTestFailed())
        return QList<OrderItem>();
    return cartLines(window.preis());
}

QString TestCheckoutLeftCopies::linesOnThePage(WiringWindow& window)
{
    return QStringLiteral("the page holds %1 lines, order %2")
        .arg(window.order()->getItemCount())
        .arg(window.order()->getObject()->property("orderId").toString());
}

QDialog* TestCheckoutLeftCopies::toCart(WiringWindow& window)
{
    auto* cartButton = child<QPushButton>(window.order()->GetWidget(), "WarenkorbButton");
    if (!cartButton || !QTest::qWaitFor([&] { return cartButton->isEnabled(); }, 10000))
        return nullptr;
    cartButton->click();
    if (!QTest::qWaitFor([] { return cartDialog() && cartDialog()->isVisible(); }, 20000))
        return nullptr;
    return cartDialog();
}

void TestCheckoutLeftCopies::removeLine(WiringWindow& window, int row)
{
    QObject* page = window.order()->getObject();
    auto* table = page->findChild<QStandardItemModel*>();
    QVERIFY(table);
    const int before = window.order()->getItemCount();
    answerer->answerNext(QStringLiteral("OK"));
    QVERIFY(QMetaObject::invokeMethod(page, "DeleteButtonSlot", Qt::DirectConnection, Q_ARG(int, row),
                                      QGenericArgument("OrderItemModel*", &table)));
    QCOMPARE(window.order()->getItemCount(), before - 1);
}

// Twenty pictures on the print page, ten of them removed, the page closed
// with the program; the next run orders five (two of the twenty among
// them), the run after puts three into the cart (one of each before among
// them); at the next start "Images" holds exactly what the cart's order
// names, and "tmp" nothing.
void TestCheckoutLeftCopies::placeRemoveCloseOrderRestart_onlyTheOrdersCopiesStay()
{
    answerer->answerAll(QStringLiteral("OK"));
    QStringList first;
    {
        auto window = makeWindow();
        QList<OrderItem> twenty;
        for (int i = 0; i < 20; ++i)
            twenty << printLine(window->preis(), fixtures.jpeg(QStringLiteral("zwanzig_%1.jpg").arg(i), QSize(160 + i, 120)),
                             QString());
        QVERIFY2(pageHolding(*window, twenty, QStringLiteral("1700000000020")), qPrintable(linesOnThePage(*window)));
        for (const OrderItem& line : twenty)
            first << line.FilePath;
        QCOMPARE(copiesThere().size(), 20);
        for (int i = 0; i < 10; ++i) {
            removeLine(*window, 10);
            if (QTest::currentTestFailed())
                return;
        }
        QStringList kept;
        for (int i = 0; i < 10; ++i)
            kept << copyOf(twenty.at(i));
        QTRY_COMPARE_WITH_TIMEOUT(copiesThere(), sorted(kept), 10000);
        for (const QString& name : kept)
            QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(name)), qPrintable(name));
        // The page is closed with the program, not ordered.
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    auto window = makeWindow();
    PreisInterface* preis = window->preis();
    QList<OrderItem> five{printLine(preis, first.at(0), QString()), printLine(preis, first.at(1), QString())};
    for (int i = 0; i < 3; ++i)
        five << printLine(preis, fixtures.jpeg(QStringLiteral("fuenf_%1.jpg").arg(i), QSize(150, 100 + i)), QString());
    QVERIFY2(pageHolding(*window, five, QStringLiteral("1700000000005")), qPrintable(linesOnThePage(*window)));
    QDialog* dialog = toCart(*window);
    QVERIFY(dialog);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList());
    // The program ends on the cart's thanks.
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Three into the cart, not ordered: one of the twenty, one of the five
    // and a new one.
    window = makeWindow();
    preis = window->preis();
    const QList<OrderItem> three{printLine(preis, first.at(0), QString()), printLine(preis, five.at(2).FilePath, QString()),
                                 printLine(preis, fixtures.jpeg(QStringLiteral("drei.jpg"), QSize(140, 100)), QString())};
    QVERIFY2(pageHolding(*window, three, QStringLiteral("1700000000003")), qPrintable(linesOnThePage(*window)));
    dialog = toCart(*window);
    QVERIFY(dialog);
    dialog->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
    window->close();
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // ---- the next start
    window = makeWindow();
    QStringList named;
    for (const OrderItem& line : three)
        named << copyOf(line);
    QCOMPARE(copiesTheOrdersName(), sorted(named));
    QCOMPARE(copiesThere(), sorted(named));
    for (const QString& name : named)
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(name)), qPrintable(name));
    QCOMPARE(filesIn(appData("tmp")), QStringList());
}

void TestCheckoutLeftCopies::start_removesOnlyWhatNothingNames_data()
{
    QTest::addColumn<QString>("order");  // what "Orders" holds besides the order of the first picture
    QTest::addColumn<bool>("secondKept"); // the second picture's copy stays
    QTest::newRow("nothing names the second") << QString() << false;
    QTest::newRow("an order names it") << QStringLiteral("line") << true;
    QTest::newRow("a photo book's cover") << QStringLiteral("cover") << true;
    QTest::newRow("an order file that cannot be read") << QStringLiteral("unreadable") << true;
}

void TestCheckoutLeftCopies::start_removesOnlyWhatNothingNames()
{
    QFETCH(QString, order);
    QFETCH(bool, secondKept);
    const QString firstPicture = fixtures.jpeg(QStringLiteral("eins.jpg"), QSize(120, 90));
    const QString secondPicture = fixtures.jpeg(QStringLiteral("zwei.jpg"), QSize(130, 90));
    const QString firstCopy = QString::fromLatin1(pictureHash(firstPicture)) + ".jpg";
    const QString secondCopy = QString::fromLatin1(pictureHash(secondPicture)) + ".jpg";
    QDir().mkpath(appData("Images"));
    QDir().mkpath(appData("Orders"));
    QVERIFY(QFile::copy(firstPicture, QDir(appData("Images")).filePath(firstCopy)));
    QVERIFY(QFile::copy(secondPicture, QDir(appData("Images")).filePath(secondCopy)));
    const auto writeOrder = [](const QString& id, const QVariantMap& map) {
        return JsonSerializer().saveVariant(map, QDir(appData("Orders")).filePath(id + ".dat"), QString());
    };
    QVERIFY(writeOrder("1700000000101", {{"orders", QVariantList{QVariantMap{{"Hash", firstCopy.left(32)}}}}}));
    if (order == QLatin1String("line"))
        QVERIFY(writeOrder("1700000000102", {{"orders", QVariantList{QVariantMap{{"Hash", secondCopy.left(32)}}}}}));
    else if (order == QLatin1String("cover"))
        QVERIFY(writeOrder("1700000000102", {{"orders", QVariantList()},
                                             {"FBMAP", QVariantMap{{"MAINOPTION", QVariantMap{{"FB_FILENAME", secondCopy}}}}}}));
    else if (order == QLatin1String("unreadable")) {
        QFile cut(QDir(appData("Orders")).filePath("1700000000102.dat"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write("{\"orders\": [{\"Hash\": \"" + secondCopy.left(10).toLatin1());
    }
    QVERIFY(QFile(QDir(appData("Images")).filePath("temp.jpg")).open(QIODevice::WriteOnly));

    auto window = makeWindow();
    QVERIFY(QFile::exists(QDir(appData("Images")).filePath(firstCopy)));
    QCOMPARE(QFile::exists(QDir(appData("Images")).filePath(secondCopy)), secondKept);
    // A render left by a design: only a cut order file keeps it.
    QCOMPARE(QFile::exists(QDir(appData("Images")).filePath("temp.jpg")), order == QLatin1String("unreadable"));
}

// An order kept for later during its upload; the customer puts one of its
// pictures and a new one into the cart, which settles the order first: the
// shared picture stays for the order in the cart, the order's others go.
void TestCheckoutLeftCopies::finish_aPictureSharedWithAnOrderPutInMeanwhile_kept()
{
    auto window = makeWindow();
    QString transferred;
    const QList<OrderItem> sent = orderKeptForLater(*window, &transferred);
    QCOMPARE(sent.size(), 3);
    const OrderItem added = printLine(window->preis(), fixtures.jpeg(QStringLiteral("dazu.jpg"), QSize(150, 110)), QString());
    QVERIFY2(pageHolding(*window, {sent.at(0), added}, QStringLiteral("1700000000201")), qPrintable(linesOnThePage(*window)));
    QVERIFY(toCart(*window));
    QCOMPARE(window->order()->getItemCount(), 0);

    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("confirmed")).toInt(), 1);
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{QStringLiteral("1700000000201.dat")});
    for (const OrderItem& line : {sent.at(0), added})
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(copyOf(line))), qPrintable(copyOf(line)));
    QTRY_COMPARE_WITH_TIMEOUT(copiesThere(), copiesTheOrdersName(), 10000);
}

// An order kept for later during its upload; the print page takes in a new
// picture and two of the order's, whose own files are gone meanwhile (the
// page has their working copies only). While the page places them, the
// cart is opened and settles the order: the pictures being placed stay,
// and every line reaches the page with its copy.
void TestCheckoutLeftCopies::finish_whileThePageIsPlacing_itsPicturesKept()
{
    auto window = makeWindow();
    QString transferred;
    const QList<OrderItem> sent = orderKeptForLater(*window, &transferred);
    QCOMPARE(sent.size(), 3);
    const QString pageAid = QStringLiteral("1700000000301");
    QList<OrderItem> lines{printLine(window->preis(), fixtures.jpeg(QStringLiteral("zuerst.jpg"), QSize(150, 110)), pageAid),
                           sent.at(0), sent.at(1)};
    QVariantList orders;
    for (OrderItem& line : lines) {
        line.AID = pageAid;
        orders << line.toVariant();
    }
    QVERIFY(QFile::remove(sent.at(0).FilePath));
    QVERIFY(QFile::remove(sent.at(1).FilePath));
    // Read from outside "Orders": nothing but the page names its pictures.
    const QString file = QDir(fixtures.path()).filePath(pageAid + ".dat");
    QVERIFY(JsonSerializer().saveVariant(QVariantMap{{"orders", orders}, {"OrderTitel", "Neu"}}, file, QString()));

    bool settled = false;
    FirstLineWatch watch(window->order()->getObject(), [&] {
        QVERIFY(openCart(*window));
        settled = QTest::qWaitFor([] { return !kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")); }, 60000);
    });
    window->order()->LoadFromFile(file);
    QVERIFY(watch.called);
    QVERIFY(settled);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("confirmed")).toInt(), 1);
    QCOMPARE(window->order()->getItemCount(), 3);
    for (const OrderItem& line : lines)
        QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(copyOf(line))), qPrintable(copyOf(line)));
    QVERIFY(!QFile::exists(QDir(appData("Images")).filePath(copyOf(sent.at(2)))));
}

// An order given back to the print page ("Abbrechen" in the cart), a
// picture added there, then the cart opened from the header and the order
// sent: the lab gets the order as the cart showed it, and the page keeps
// the added line with its working copy as its next order (also where the
// line shows a picture the sent order has); handed over, that line is an
// order of its own.
void TestCheckoutLeftCopies::reopenedPage_lineAddedOrderSentFromTheHeader_lineKept_data()
{
    QTest::addColumn<bool>("samePicture"); // the added line shows one of the order's pictures
    QTest::newRow("a new picture") << false;
    QTest::newRow("a picture of the order again") << true;
}

void TestCheckoutLeftCopies::reopenedPage_lineAddedOrderSentFromTheHeader_lineKept()
{
    QFETCH(bool, samePicture);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    const QString given = aid;
    const QList<OrderItem> sent = cartLines(window->preis());
    QCOMPARE(sent.size(), 2);
    QCOMPARE(window->order()->getItemCount(), 0);

    // "Abbrechen": the order goes back to the page, and stays in the cart.
    child<QPushButton>(dialog, "ButtonBackClose")->click();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    QCOMPARE(window->order()->getObject()->property("orderId").toString(), given);

    // A picture added on the page.
    OrderItem added = printLine(
        window->preis(), samePicture ? sent.at(0).FilePath : fixtures.jpeg(QStringLiteral("dazu.jpg"), QSize(150, 110)),
        QString());
    added.Menge = 4;
    const QString addedFile = QDir(fixtures.path()).filePath(QStringLiteral("dazu.dat"));
    QVERIFY(JsonSerializer().saveVariant(QVariantMap{{"orders", QVariantList{added.toVariant()}}}, addedFile, QString()));
    window->order()->LoadFromFile(addedFile);
    QTRY_COMPARE(window->order()->getItemCount(), 3);

    // The cart opened from the header sends the order as it holds it.
    dialog = openCart(*window);
    QVERIFY(dialog);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    const QList<QVariantMap> labOrders = api->orders(kEmail);
    QCOMPARE(labOrders.size(), 1);
    QCOMPARE(labOrders.first().value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(uploads->files(labOrders.first().value(QStringLiteral("AID")).toString()).size(), 2);
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList());

    // The page keeps the added line, under an order id of its own, and its
    // working copy.
    QTRY_COMPARE(window->order()->getItemCount(), 1);
    const QString next = window->order()->getObject()->property("orderId").toString();
    QVERIFY(!next.isEmpty() && next != given);
    QTest::qWait(100);
    QVERIFY2(opensAsPicture(QDir(appData("Images")).filePath(copyOf(added))), qPrintable(copyOf(added)));
    if (!samePicture)
        QTRY_VERIFY(!QFile::exists(QDir(appData("Images")).filePath(copyOf(sent.at(0)))));
    QVERIFY(!QFile::exists(QDir(appData("Images")).filePath(copyOf(sent.at(1)))));

    // Handed over, the line is an order of its own.
    dialog->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    QVERIFY(toCart(*window));
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{next + QStringLiteral(".dat")});
    const QVariantList lines = readJson(QDir(appData("Orders")).filePath(next + QStringLiteral(".dat")))
                                   .value(QStringLiteral("orders"))
                                   .toList();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().toMap().value(QStringLiteral("Hash")).toString(), added.Hash);
    QCOMPARE(lines.first().toMap().value(QStringLiteral("Menge")).toInt(), 4);
    QCOMPARE(lines.first().toMap().value(QStringLiteral("AID")).toString(), next);
    cartDialog()->close();
    window->order()->CancelThumbThread();
}

KV_TEST_MAIN(TestCheckoutLeftCopies)
#include "tst_checkout_leftcopies.moc"
