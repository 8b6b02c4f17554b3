// Page order of the photo book: the up/down cell's click areas, pressed
// state and painting, and the slots that swap two pages.
#include "KvTest.h"

#include "BookTestSupport.h"
#include "OrderDelegateUpDownButton.h"
#include "PageKey.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>

using namespace booktest;

namespace bookordertest {

// Filled by recordMessage while that function is installed as Qt's message handler. A handler is a
// plain function pointer that cannot capture anything, so the list has to live outside the test
// object.
QStringList g_messages;

void recordMessage(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages << message;
}

// A table of `rows` rows with their page keys, as the photo-book page makes it.
struct Table
{
    // Declared before `model`, so the view is fully constructed when the model's constructor
    // receives its address.
    QTableView view;
    OrderItemModel* model;
    explicit Table(int rows)
        : model(new OrderItemModel(&view, &view, nullptr, QStringLiteral("1"), 1000, OrderItem(QList<ArtikelStruct>()),
                                   nullptr))
    {
        view.setModel(model);
        for (int r = 0; r < rows; ++r) {
            model->appendRow({new QStandardItem(QStringLiteral("p%1").arg(r)), new QStandardItem,
                              new QStandardItem, new QStandardItem});
            // Row and key are the same number here, so row 1 starts with key 1. The key sits in
            // column 1, the column that sendMouse and paintCell address.
            setPageKey(model, r, r);
        }
    }
};

// The rectangle does not start at the origin: row 1 covers x 100 to 159 and y 80 to 159. A
// delegate that took positions as relative to the cell would miss its areas.
QStyleOptionViewItem cellOption(int row)
{
    QStyleOptionViewItem option;
    option.rect = QRect(100, 80 * row, 60, 80);
    option.palette = QApplication::palette();
    option.state = QStyle::State_Enabled;
    return option;
}

// `x` and `y` count from the cell's top left corner: (10, 50) in row 1 becomes (110, 130) in the
// event. The result is what editorEvent returned, so true means that the cell consumed the event.
bool sendMouse(OrderDelegateUpDownButton& cell, QEvent::Type type, int x, int y, QAbstractItemModel* model,
               int row)
{
    const QStyleOptionViewItem option = cellOption(row);
    const QPointF pos = option.rect.topLeft() + QPointF(x, y);
    // The last button argument is the state after the event, so a release reports no button held
    // any more.
    QMouseEvent event(type, pos, pos, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    return cell.editorEvent(&event, model, option, model->index(row, 1));
}

QImage paintCell(OrderDelegateUpDownButton& cell, QAbstractItemModel* model, int row)
{
    QImage image(60, 80, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionViewItem option = cellOption(row);
    // The image is only as large as one cell; with the rectangle from cellOption, row 1 would be
    // painted at (100, 80), outside it.
    option.rect = QRect(0, 0, 60, 80);
    cell.paint(&painter, option, model->index(row, 1));
    // Ends painting before the image is handed out, as the painter would otherwise still be active
    // on it at the return.
    painter.end();
    return image;
}

} // namespace bookordertest

// Named, as the test object holds its types (GCC warns of a member whose
// type lies in an anonymous namespace of an included file).
using namespace bookordertest;

// The click and paint tests drive a bare delegate on a Table; the swap tests go through a whole
// page, which needs the price plugin and picture files.
class TestPhotoBookOrder : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;
    // Raised for each data row of swapSlots, so that the picture names get a new prefix each time:
    // "s1_", "s2_" and so on.
    int batch = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
        // Lets QSignalSpy store the model pointer that the click signals carry; click() reads it
        // back from the recorded arguments.
        qRegisterMetaType<OrderItemModel*>();
    }

    void cleanup()
    {
        // Objects given to deleteLater() wait for an event loop; sending the event here removes
        // them before the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Points are relative to the cell. The areas that react are smaller than the painted buttons:
    // (30, 72) lies in the down button's rectangle, (24, 40) to (58, 74), yet gives no signal.
    void click_data()
    {
        QTest::addColumn<QPoint>("press");
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<int>("ups");
        QTest::addColumn<int>("downs");
        QTest::newRow("inside both areas: up wins") << QPoint(30, 50) << QPoint(30, 50) << 1 << 0;
        QTest::newRow("up area") << QPoint(10, 60) << QPoint(10, 60) << 1 << 0;
        QTest::newRow("down area") << QPoint(50, 45) << QPoint(50, 45) << 0 << 1;
        QTest::newRow("up button's border") << QPoint(2, 50) << QPoint(4, 50) << 0 << 0;
        QTest::newRow("label part") << QPoint(30, 20) << QPoint(30, 20) << 0 << 0;
        QTest::newRow("below the areas") << QPoint(30, 72) << QPoint(30, 72) << 0 << 0;
        // The place of the release alone picks the signal; the button that was pressed first does
        // not matter.
        QTest::newRow("press up, release down") << QPoint(10, 50) << QPoint(50, 50) << 0 << 1;
        QTest::newRow("press down, release outside") << QPoint(50, 50) << QPoint(50, 10) << 0 << 0;
    }

    void click()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(int, ups);
        QFETCH(int, downs);
        Table table(3);
        OrderDelegateUpDownButton cell(&table.view);
        QSignalSpy up(&cell, &OrderDelegateUpDownButton::ButtonClickUp);
        QSignalSpy down(&cell, &OrderDelegateUpDownButton::ButtonClickDown);
        QVERIFY(sendMouse(cell, QEvent::MouseButtonPress, press.x(), press.y(), table.model, 1));
        QCOMPARE(up.size() + down.size(), 0); // only a release acts
        // The release is consumed even where it hits neither area, so true says nothing about a
        // signal.
        QVERIFY(sendMouse(cell, QEvent::MouseButtonRelease, release.x(), release.y(), table.model, 1));
        QCOMPARE(up.size(), ups);
        QCOMPARE(down.size(), downs);
        // Both signals carry the row first and the model second. Rows that expect no signal pass
        // through with nothing to check.
        for (const QList<QVariant>& signal : up + down) {
            QCOMPARE(signal.at(0).toInt(), 1);
            QCOMPARE(signal.at(1).value<OrderItemModel*>(), table.model);
        }
    }

    void otherEventsAreLeftAlone()
    {
        Table table(1);
        OrderDelegateUpDownButton cell(&table.view);
        QSignalSpy up(&cell, &OrderDelegateUpDownButton::ButtonClickUp);
        // Both events are consumed like a click, though (10, 50) lies in the up area; what must
        // not come is the signal.
        QVERIFY(sendMouse(cell, QEvent::MouseButtonDblClick, 10, 50, table.model, 0));
        QVERIFY(sendMouse(cell, QEvent::MouseMove, 10, 50, table.model, 0));
        QCOMPARE(up.size(), 0);
    }

    void pressedButtonPaintsSunken()
    {
        Table table(3);
        OrderDelegateUpDownButton cell(&table.view);
        const auto sunken = [&](bool upButton, int row) {
            return bool(cell.buttonOption(upButton, cellOption(row), table.model->index(row, 1)).state
                        & QStyle::State_Sunken);
        };
        QVERIFY(!sunken(true, 1));
        // Reference for the two comparisons below: the pressed cell must differ from it, the
        // released one must match it pixel for pixel.
        const QImage raised = paintCell(cell, table.model, 1);
        sendMouse(cell, QEvent::MouseButtonPress, 10, 50, table.model, 1);
        QVERIFY(sunken(true, 1));
        QVERIFY(!sunken(false, 1));
        QVERIFY(!sunken(true, 0)); // another cell
        QVERIFY(paintCell(cell, table.model, 1) != raised);
        sendMouse(cell, QEvent::MouseButtonRelease, 10, 50, table.model, 1);
        QVERIFY(!sunken(true, 1));
        QVERIFY(!sunken(false, 1));
        QCOMPARE(paintCell(cell, table.model, 1), raised);
        const QStyleOptionButton button = cell.buttonOption(false, cellOption(1), table.model->index(1, 1));
        // Row 1 starts at (100, 80), so the down button lies 24 to 58 pixels across and 40 to 74
        // down in the cell. QRect includes both corners, which makes it 35 by 35.
        QCOMPARE(button.rect, QRect(QPoint(124, 120), QPoint(158, 154)));
        QCOMPARE(button.iconSize, QSize(20, 20));
        QVERIFY(!button.icon.isNull());
        // The arrows are drawn once for every line, not from their files at
        // each paint.
        const auto iconOf = [&](bool upButton, int row) {
            // Equal cache keys mean that two options share one icon, not merely that the icons
            // look alike.
            return cell.buttonOption(upButton, cellOption(row), table.model->index(row, 1)).icon.cacheKey();
        };
        QCOMPARE(iconOf(false, 2), button.icon.cacheKey());
        QCOMPARE(iconOf(true, 0), iconOf(true, 2));
        QVERIFY(iconOf(true, 0) != iconOf(false, 0));
    }

    void paintShowsKeyPlusOne()
    {
        // Rows 0 and 1 differ only in their key: the number part of the
        // cell differs, the label part does not.
        Table table(2);
        // Both paintings below are of row 1, here with key 0 and in `other` with key 1, so the row
        // itself cannot cause a difference. The digits themselves are not checked.
        table.model->setData(table.model->index(1, 1), QStringLiteral("00"));
        Table other(2);
        OrderDelegateUpDownButton cell(&table.view);
        const QImage zeroKey = paintCell(cell, table.model, 1);
        const QImage oneKey = paintCell(cell, other.model, 1);
        const QRect number(0, 17, 55, 20);
        // Covers y 6 to 16 and ends right where the number part begins at y 17.
        const QRect label(0, 6, 55, 11);
        QVERIFY(zeroKey.copy(number) != oneKey.copy(number));
        QCOMPARE(zeroKey.copy(label), oneKey.copy(label));
        QCOMPARE(cell.sizeHint(cellOption(0), table.model->index(0, 1)), QSize(60, 80));
    }

    // `order` lists the original page indexes as expected afterwards. Up raises the page number,
    // so it swaps with the row below: up on row 0 gives {1, 0, 2}. Down swaps with the row above.
    // Without such a neighbour nothing moves.
    void swapSlots_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("up on the first row") << true << 0 << QList<int>{1, 0, 2};
        QTest::newRow("down on the last row") << false << 2 << QList<int>{0, 2, 1};
        QTest::newRow("down on the first row") << false << 0 << QList<int>{0, 1, 2};
        QTest::newRow("up on the last row") << true << 2 << QList<int>{0, 1, 2};
    }

    void swapSlots()
    {
        QFETCH(bool, up);
        QFETCH(int, row);
        QFETCH(QList<int>, order);
        auto page = makePage(preis);
        const QList<OrderItem> pages = pageLines(preis, fixtures, QStringLiteral("s%1_").arg(++batch), 3);
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);

        g_messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(recordMessage);
        if (up)
            page->UpButtonSlot(row, model);
        else
            page->DownButtonSlot(row, model);
        // Restored before the first check, because a failing QCOMPARE leaves the function at once
        // and would leave the recorder installed.
        qInstallMessageHandler(previous);

        QStringList expected;
        for (int i : order)
            expected << pages.at(i).FilePath;
        QCOMPARE(pathsOf(model), expected);
        // The keys stay in row order; a swap moves the pages between them.
        QCOMPARE(keysOf(model), (QStringList{"00", "01", "02"}));
        const bool changed = order != QList<int>{0, 1, 2};
        // The slot must log its line when pages change places and stay silent when there is no
        // neighbour.
        QCOMPARE(!g_messages.filter(QStringLiteral("aktuelle Zeile")).isEmpty(), changed);
        page->CancelThumbThread();
    }

    // With 101 pages the last key has three digits. Sorted as text, "100" would come between "10"
    // and "11".
    void hundredPagesSortByNumber()
    {
        auto page = makePage(preis);
        const QString picture = fixtures.jpeg(QStringLiteral("tiny.jpg"), QSize(8, 8));
        QList<OrderItem> pages;
        for (int i = 0; i < 101; ++i)
            pages << pageLine(preis, "FBS2121", picture);
        // All pages share one picture, so paths cannot tell them apart. Even indexes get 1, odd
        // ones 2, which makes any two neighbours differ.
        for (int i = 0; i < 101; ++i)
            pages[i].Menge = 1 + i % 2; // tells rows apart
        page->SlotGetOrderItem(pages);
        OrderItemModel* model = models(page.get()).value(0);
        QVERIFY(model);
        QCOMPARE(model->rowCount(), 101);
        QCOMPARE(model->data(model->index(100, 1)).toString(), QStringLiteral("100"));

        page->UpButtonSlot(99, model); // pages 100 and 101 change places
        page->DownButtonSlot(10, model); // pages 10 and 11 change places
        QStringList expectedKeys;
        for (int i = 0; i < 101; ++i)
            expectedKeys << pageKeyText(i);
        QCOMPARE(keysOf(model), expectedKeys);
        // Row 99 held 2 and row 100 held 1 before the swap. Likewise rows 9 and 10 held 2 and 1,
        // so each pair now reads 1, 2.
        QCOMPARE(model->data(model->index(99, 0), MengeRole).toInt(), 1);
        QCOMPARE(model->data(model->index(100, 0), MengeRole).toInt(), 2);
        QCOMPARE(model->data(model->index(9, 0), MengeRole).toInt(), 1);
        QCOMPARE(model->data(model->index(10, 0), MengeRole).toInt(), 2);
        page->CancelThumbThread();
    }
};

KV_TEST_MAIN(TestPhotoBookOrder)
#include "tst_photobook_order.moc"
