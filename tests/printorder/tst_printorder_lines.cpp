// The print page's work for a new line does not grow with the lines it
// holds: what a line costs the table's widgets at 500 lines is what it
// costs at 10, a line asks the window system nothing, the table follows its
// newest line with one scroll for lines that come together, every row in
// view shows its quantity, lines that come together are painted together
// and the window shows the page as it ends, the box the customer works in
// takes clicks, the wheel and keys, and a tab's total quantity is kept as
// lines come and go.
#include "KvTest.h"
#include "CursorQueries.h"
#include "Fixtures.h"

#include "OrderDelegate.h"
#include "OrderItemModel.h"
#include "OrderDelegateSpinBox.h"
#include "OrderItemRoles.h"
#include "OrderWidget.h"
#include "PageTables.h"
#include "PageSupport.h"
#include "PaintPacer.h"
#include "PictureHash.h"
#include "PictureIntake.h"
#include "PrintTestSupport.h"
#include "RowScroller.h"
#include "ScrollBarDrag.h"
#include "WindowPaints.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QPainter>
#include <QPaintEvent>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionSpinBox>
#include <QWindow>
#include <QTableView>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

namespace {

// Counts the events that reach the widgets of one table (the view, its
// viewport and the cell editors in it): moving, showing, hiding, laying
// out, creating and destroying them. Work the view does for each of its
// editors shows here, one event per editor.
class TableWork : public QObject
{
public:
    explicit TableWork(QTableView* view)
        : view(view)
    {
        qApp->installEventFilter(this);
    }
    ~TableWork() override { qApp->removeEventFilter(this); }

    int events = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Painting is left out: it covers what is in view, however many
        // rows there are, and how often it comes hangs on the clock.
        static const QSet<QEvent::Type> notCounted{QEvent::Timer, QEvent::Paint, QEvent::UpdateRequest,
                                                   QEvent::UpdateLater};
        if (watched->isWidgetType() && view && (watched == view || view->isAncestorOf(static_cast<QWidget*>(watched)))
            && !notCounted.contains(event->type()))
            ++events;
        return false;
    }

private:
    QPointer<QTableView> view;
};

// The widgets shown inside one table (an editor widget shown under the
// mouse makes Qt ask the window system where the mouse is).
class WidgetsShown : public QObject
{
public:
    explicit WidgetsShown(QTableView* view)
        : view(view)
    {
        qApp->installEventFilter(this);
    }
    ~WidgetsShown() override { qApp->removeEventFilter(this); }

    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && view
            && view->viewport()->isAncestorOf(static_cast<QWidget*>(watched)))
            ++shown;
        return false;
    }

private:
    QPointer<QTableView> view;
};

using kvtest::PaintedRegion;

// When one widget was painted, on a clock started with it.
class PaintTimes : public QObject
{
public:
    explicit PaintTimes(QWidget* widget)
    {
        clock.start();
        widget->installEventFilter(this);
    }
    QList<qint64> at;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            at << clock.elapsed();
        return false;
    }

private:
    QElapsedTimer clock;
};

using kvtest::comparable;
using kvtest::onScreen;
using kvtest::rendered;

} // namespace

class TestPrintLines : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
    QStringList pictures;
    int linesMade = 0;

    std::unique_ptr<OrderWidget> makeShownPage()
    {
        auto page = std::make_unique<OrderWidget>();
        page->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        page->resize(700, 600);
        page->show();
        return page;
    }

    // `count` lines of the first article, on the fixture pictures in turn;
    // line n has the quantity n % 7 + 1.
    QList<OrderItem> lines(int count)
    {
        QList<OrderItem> result;
        for (int i = 0; i < count; ++i) {
            ++linesMade;
            result << makeLine(preis.articles, preis.articles.at(0), pictures.at(linesMade % pictures.size()),
                               QStringLiteral("glanz"), linesMade % 7 + 1);
        }
        return result;
    }

    static QTableView* table(OrderWidget* page)
    {
        const QList<OrderItemModel*> tables = models(page);
        return tables.size() == 1 ? tables.first()->GetTableView() : nullptr;
    }

    static int lastRow(QTableView* view) { return view->model()->rowCount() - 1; }

    // The table shows its newest line.
    static bool atNewestLine(QTableView* view)
    {
        const QScrollBar* bar = view->verticalScrollBar();
        return bar->value() == bar->maximum()
            && view->viewport()->rect().contains(view->visualRect(view->model()->index(lastRow(view), 1)));
    }

    // The rows whose cells can be seen in the viewport.
    static QList<int> rowsInView(QTableView* view)
    {
        QList<int> rows;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (view->viewport()->rect().intersects(view->visualRect(view->model()->index(r, 1))))
                rows << r;
        }
        return rows;
    }

    // The quantity box open as the editor of `row`, or null.
    static QSpinBox* quantityBox(QTableView* view, int row)
    {
        return qobject_cast<QSpinBox*>(view->indexWidget(view->model()->index(row, 1)));
    }

    // Where the quantity box of `row` is, in the viewport; and its parts
    // as the style places them.
    static QRect boxAt(QTableView* view, int row)
    {
        return OrderDelegateSpinBox::boxRect(view->visualRect(view->model()->index(row, 1)));
    }
    static QRect boxPart(QTableView* view, int row, QStyle::SubControl part)
    {
        // In the box's own coordinates.
        QStyleOptionSpinBox box;
        box.initFrom(view);
        box.rect = QRect(QPoint(0, 0), boxAt(view, row).size());
        box.frame = true;
        box.buttonSymbols = QAbstractSpinBox::UpDownArrows;
        box.subControls = QStyle::SC_All;
        return view->style()->subControlRect(QStyle::CC_SpinBox, &box, part, view).translated(boxAt(view, row).topLeft());
    }

    // The text field of the quantity box of `row` as the table shows it.
    static QImage shownField(QTableView* view, int row)
    {
        return comparable(view->viewport()->grab(boxPart(view, row, QStyle::SC_SpinBoxEditField)).toImage());
    }

    // The text field of a quantity box showing `quantity`, painted by the
    // table's cell on a line of its own.
    static QImage fieldShowing(QTableView* view, int row, int quantity)
    {
        // At the same row: the rows alternate their background.
        QStandardItemModel lines(row + 1, 4);
        QVariantMap line = view->model()->index(row, 0).data(OrderItemRole).toMap();
        line.insert(QStringLiteral("Menge"), quantity);
        lines.setData(lines.index(row, 0), line, OrderItemRole);
        lines.setData(lines.index(row, 0), quantity, MengeRole);
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QPixmap canvas(view->viewport()->size());
        canvas.fill(view->palette().color(QPalette::Base));
        QPainter painter(&canvas);
        painter.setFont(view->viewport()->font());
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.rect = cell;
        view->itemDelegateForColumn(1)->paint(&painter, option, lines.index(row, 1));
        painter.end();
        return comparable(canvas.copy(boxPart(view, row, QStyle::SC_SpinBoxEditField)).toImage());
    }

    // Every row in view shows the quantity `expected` gives it, in a box
    // that shows that figure and no other; the rows not checked are named.
    static QStringList rowsNotShowing(QTableView* view, const std::function<int(int)>& expected)
    {
        QStringList wrong;
        const QList<int> rows = rowsInView(view);
        if (rows.isEmpty())
            wrong << QStringLiteral("no row in view");
        for (int r : rows) {
            // A row cut by the viewport's edge shows a part of its box.
            if (!view->viewport()->rect().contains(boxAt(view, r)) || quantityBox(view, r))
                continue;
            const QImage shown = shownField(view, r);
            if (shown != fieldShowing(view, r, expected(r)) || shown == fieldShowing(view, r, expected(r) + 1))
                wrong << QString::number(r);
        }
        return wrong;
    }

    // The quantity the line of `row` holds.
    static int mengeOf(const QAbstractItemModel* model, int row)
    {
        return model->index(row, 0).data(OrderItemRole).toMap().value(QStringLiteral("Menge")).toInt();
    }

    // Clicks the viewport of `view` at `where`.
    static void clickAt(QTableView* view, const QPoint& where)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, where);
    }

    // Places `placed` on the page's only table; the table once it shows
    // the newest line, null when it does not.
    QTableView* placeAndFollow(OrderWidget* page, const QList<OrderItem>& placed)
    {
        page->SlotGetOrderItem(placed);
        QTableView* view = table(page);
        if (!view || !QTest::qWaitFor([&] { return atNewestLine(view); }, 20000))
            return nullptr;
        return view;
    }

    // Events on the table's widgets per line, for `count` lines placed one
    // at a time, each followed until the table shows it.
    double workPerLine(OrderWidget* page, int count)
    {
        QTableView* view = table(page);
        TableWork work(view);
        for (int i = 0; i < count; ++i) {
            page->SlotGetOrderItem(lines(1));
            if (!QTest::qWaitFor([&] { return atNewestLine(view); }, 20000))
                return -1;
        }
        return double(work.events) / count;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis.articles << makeArticle("1001", "Abzug 10x15", 102, 152);
        for (int i = 0; i < 12; ++i) {
            pictures << fixtures.jpeg(QStringLiteral("zeile_%1.jpg").arg(i));
            QVERIFY(!pictures.last().isEmpty());
        }
    }

    // A new line costs the table's widgets as much at 500 lines as at 10
    // (one editor widget per line, all moved at every scroll, made it grow
    // with every line).
    void lineWorkDoesNotGrowWithTheLines()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(10));
        QVERIFY(view);
        const double atTen = workPerLine(page.get(), 10);
        QVERIFY(atTen > 0);

        page->SlotGetOrderItem(lines(480));
        QCOMPARE(view->model()->rowCount(), 500);
        QTRY_VERIFY_WITH_TIMEOUT(atNewestLine(view), 20000);
        const double atFiveHundred = workPerLine(page.get(), 10);
        QVERIFY(atFiveHundred > 0);
        qInfo("events on the table per line: %.1f at 10 lines, %.1f at 500", atTen, atFiveHundred);
        QCOMPARE_LE(atFiveHundred, 2 * atTen);
        QCOMPARE(page->getItemCount(), 510);
        page->CancelThumbThread();
    }

    // Lines placed together are followed with one scroll after them, not
    // one scroll per line (each asked the window system for the mouse).
    void linesPlacedTogetherScrollOnce()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(12));
        QVERIFY(view);
        QSignalSpy scrolls(view->verticalScrollBar(), &QScrollBar::valueChanged);
        for (const OrderItem& line : lines(3))
            page->AddToTableView(line, -1);
        QCOMPARE(view->model()->rowCount(), 15);
        QCOMPARE(scrolls.count(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(atNewestLine(view), 20000);
        QCOMPARE(scrolls.count(), 1);
        page->CancelThumbThread();
    }

    // Lines placed one after the other, each with a turn of the event loop,
    // are followed with scrolls at least the interval apart, and the last
    // scroll shows the newest line.
    void scrollsKeepTheirInterval()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(12));
        QVERIFY(view);
        QElapsedTimer clock;
        clock.start();
        QList<qint64> scrolled;
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view,
                [&] { scrolled << clock.elapsed(); });
        for (const OrderItem& line : lines(20)) {
            page->AddToTableView(line, -1);
            QTest::qWait(10);
        }
        QTRY_VERIFY_WITH_TIMEOUT(atNewestLine(view), 20000);
        QVERIFY(!scrolled.isEmpty());
        // Lines within an interval share a scroll (a coarse timer may fire
        // up to 5 % early).
        for (int i = 1; i < scrolled.size(); ++i)
            QVERIFY2(scrolled.at(i) - scrolled.at(i - 1) >= pagesupport::RowScroller::kScrollIntervalMs * 95 / 100,
                     qPrintable(QStringLiteral("scroll %1 after %2 ms").arg(i).arg(scrolled.at(i) - scrolled.at(i - 1))));
        page->CancelThumbThread();
    }

    // Every row the customer sees shows its line's quantity in its box: at
    // the end of the table, after a scroll to its top, after a step of the
    // mouse wheel, and where the rows end above the view's bottom; no row
    // holds an editor widget for it.
    void everyRowInViewShowsItsQuantity_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("scroll");
        QTest::newRow("at the end") << 60 << "none";
        QTest::newRow("scrolled to the top") << 60 << "top";
        QTest::newRow("a wheel step up from the end") << 60 << "wheel";
        QTest::newRow("scrolled to the middle") << 60 << "middle";
        QTest::newRow("rows ending above the bottom") << 3 << "none";
    }
    void everyRowInViewShowsItsQuantity()
    {
        QFETCH(int, count);
        QFETCH(QString, scroll);
        auto page = makeShownPage();
        const QList<OrderItem> placed = lines(count);
        QTableView* view = placeAndFollow(page.get(), placed);
        QVERIFY(view);
        QScrollBar* bar = view->verticalScrollBar();
        const int before = bar->value();
        if (scroll == "top") {
            bar->setValue(0);
        } else if (scroll == "middle") {
            bar->setValue(bar->maximum() / 2);
        } else if (scroll == "wheel") {
            // Over the pictures: the wheel scrolls the table.
            const QPoint over = view->visualRect(view->model()->index(rowsInView(view).constLast(), 0)).center();
            QWheelEvent wheel(over, view->viewport()->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
            QVERIFY(bar->value() < before);
        }
        if (count < 5)
            QVERIFY(view->visualRect(view->model()->index(count - 1, 0)).bottom() < view->viewport()->height() - 80);
        const auto quantityOf = [&](int row) { return placed.at(row).Menge; };
        QTRY_COMPARE(rowsNotShowing(view, quantityOf), QStringList());
        QCOMPARE(view->viewport()->findChildren<QSpinBox*>().size(), 0);
        page->CancelThumbThread();
    }

    // Lines that come one after the other are painted together: while
    // they come the window paints an interval or more after the end of the
    // paint before (every paint waited for the window system, and the page
    // painted after every line), and once more after the last, so that the window shows the
    // page as it ends: every row in view with its quantity, the cart
    // button back in place of the progress.
    void linesPaintedTogetherThenAsTheyEnd_data()
    {
        QTest::addColumn<int>("before"); // lines on the page before
        QTest::addColumn<int>("count");  // lines of the intake
        QTest::newRow("many lines") << 0 << 80;
        QTest::newRow("many lines after a table") << 12 << 80;
        QTest::newRow("rows ending above the bottom") << 0 << 3;
    }
    void linesPaintedTogetherThenAsTheyEnd()
    {
        QFETCH(int, before);
        QFETCH(int, count);
        auto page = makeShownPage();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QList<OrderItem> placed = lines(before);
        if (before > 0)
            QVERIFY(placeAndFollow(page.get(), placed));
        auto* bar = page->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        auto* strip = page->findChild<QStackedWidget*>(QStringLiteral("stackedWidget"));
        QVERIFY(bar && strip);
        QTest::qWait(100);

        // The bar changes with every line.
        PaintTimes barPainted(bar);
        const QList<OrderItem> intake = lines(count);
        placed += intake;
        // The pictures are prepared one at a time, 3 ms each: the lines
        // come for longer than a few intervals, however fast the machine.
        std::mutex oneAtATime;
        PictureIntake::setPreparationWatch([&] {
            const std::lock_guard<std::mutex> lock(oneAtATime);
            QThread::msleep(3);
        });
        QElapsedTimer coming;
        coming.start();
        page->SlotGetOrderItem(intake);
        const qint64 comingMs = coming.elapsed();
        PictureIntake::setPreparationWatch(nullptr);
        const QList<qint64> paintedWhileComing = barPainted.at;
        QCOMPARE(page->getItemCount(), before + count);
        // The customer sees the lines come (the bar changes with each).
        if (comingMs > 3 * pagesupport::PaintPacer::kIntervalMs)
            QVERIFY2(!paintedWhileComing.isEmpty(), qPrintable(QStringLiteral("%1 ms").arg(comingMs)));
        // A paint begins an interval after the end of the one before (the
        // clock's milliseconds are cut, not rounded).
        for (int i = 1; i < paintedWhileComing.size(); ++i) {
            const qint64 gap = paintedWhileComing.at(i) - paintedWhileComing.at(i - 1);
            QVERIFY2(gap >= pagesupport::PaintPacer::kIntervalMs - 1,
                     qPrintable(QStringLiteral("paint %1 of the bar %2 ms after the one before")
                                    .arg(i)
                                    .arg(gap)));
        }

        QTableView* view = table(page.get());
        QVERIFY(view);
        QTRY_VERIFY(atNewestLine(view));
        QTRY_COMPARE(rowsNotShowing(view, [&](int row) { return placed.at(row).Menge; }), QStringList());
        // What the window shows is what the page paints now.
        QTRY_COMPARE(onScreen(view->viewport()), rendered(view->viewport()));
        QTRY_COMPARE(onScreen(strip), rendered(strip));
        QCOMPARE(strip->currentIndex(), 1);
        page->CancelThumbThread();
    }

    // The customer holds the scroll bar (here on its track, where Qt pages
    // towards the pointer) while lines come in: the view stays the
    // customer's and does not jump to the new lines; let go, the next line
    // is followed again.
    void scrollBarHeld_newLinesNotFollowed()
    {
        auto page = makeShownPage();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTableView* view = placeAndFollow(page.get(), lines(30));
        QVERIFY(view);
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->isVisible() && bar->value() > 0);
        bool toTheEndWhileHeld = false;
        bool held = false;
        connect(bar, &QScrollBar::valueChanged, view, [&](int value) {
            if (held && value == bar->maximum())
                toTheEndWhileHeld = true;
        });
        // Above the handle, which stands at the bottom.
        const QPoint onTrack(bar->width() / 2, bar->height() / 4);
        held = true;
        QTest::mousePress(bar, Qt::LeftButton, {}, onTrack);
        page->SlotGetOrderItem(lines(20));
        QCOMPARE(page->getItemCount(), 50);
        // Longer than the page waits between two scrolls to new lines.
        QTest::qWait(3 * pagesupport::RowScroller::kScrollIntervalMs);
        QVERIFY(!toTheEndWhileHeld);
        QVERIFY(bar->value() < bar->maximum());
        held = false;
        QTest::mouseRelease(bar, Qt::LeftButton, {}, onTrack);

        page->SlotGetOrderItem(lines(1));
        QTRY_VERIFY(atNewestLine(view));
        page->CancelThumbThread();
    }

    // The customer drags the scroll bar's handle while lines come in: after
    // every step of the pointer, and while it rests as lines come, the
    // handle is under it, held where it was grabbed; the view moves only
    // with the handle (it never goes to the newest lines or anywhere else
    // on its own). Let go, the next line is followed again.
    void handleDraggedWhileLinesCome_data()
    {
        QTest::addColumn<double>("grabbed"); // along the handle, 0 at its top
        QTest::newRow("near its top") << 0.15;
        QTest::newRow("in its middle") << 0.5;
        // The handle shortens as lines come: held in pixels from its top,
        // the pointer ended up below it.
        QTest::newRow("near its bottom") << 0.9;
    }
    void handleDraggedWhileLinesCome()
    {
        QFETCH(double, grabbed);
        auto page = makeShownPage();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QTableView* view = placeAndFollow(page.get(), lines(30));
        QVERIFY(view);
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->isVisible() && bar->value() > 0);
        QWindow* window = page->windowHandle();
        const auto inWindow = [&](int y) { return window->mapFromGlobal(bar->mapToGlobal(QPoint(bar->width() / 2, y))); };

        const QRect handle = kvtest::handleOf(bar);
        int pointer = handle.top() + int(grabbed * handle.height());
        QTest::mousePress(window, Qt::LeftButton, {}, inWindow(pointer));
        QVERIFY(bar->isSliderDown());
        // The handle is under the pointer, held where it was grabbed (to
        // within half the pixels of one step of the bar).
        QStringList astray;
        const auto checkHandle = [&](const QString& when) {
            const QString away = kvtest::handleAwayFrom(bar, pointer, grabbed);
            if (!away.isEmpty())
                astray << QStringLiteral("%1: %2, %3 rows").arg(when, away).arg(view->model()->rowCount());
        };
        const QMetaObject::Connection moved =
            connect(bar, &QScrollBar::valueChanged, view, [&] { checkHandle(QStringLiteral("moved")); });

        // Up to the top, down to the bottom, back to the middle; a step
        // after every second line.
        const QList<int> path = kvtest::upDownAndBack(bar, pointer, 8);
        int step = 0;
        connect(view->model(), &QAbstractItemModel::rowsInserted, view, [&](const QModelIndex&, int first) {
            if (first % 2 != 0 || step >= path.size())
                return;
            QMetaObject::invokeMethod(view, [&] {
                if (step >= path.size())
                    return;
                checkHandle(QStringLiteral("at rest"));
                pointer = path.at(step++);
                QTest::mouseMove(window, inWindow(pointer));
                checkHandle(QStringLiteral("after step %1").arg(step));
            }, Qt::QueuedConnection);
        });
        page->SlotGetOrderItem(lines(2 * int(path.size()) + 20));
        QCOMPARE(step, path.size());
        QTest::qWait(3 * pagesupport::RowScroller::kScrollIntervalMs);
        checkHandle(QStringLiteral("at the end"));
        QVERIFY2(astray.isEmpty(), qPrintable(QStringLiteral("%1 times astray, first: ").arg(astray.size())
                                              + astray.mid(0, 4).join(QStringLiteral("; "))));

        disconnect(moved);
        QTest::mouseRelease(window, Qt::LeftButton, {}, inWindow(pointer));
        QVERIFY(!bar->isSliderDown());
        page->SlotGetOrderItem(lines(1));
        QTRY_VERIFY(atNewestLine(view));
        page->CancelThumbThread();
    }

    // A row shows its picture as its thumbnail gives it, fitted to the cell
    // as sharp as that thumbnail whole would draw there: for a picture the
    // cell's width bounds, one its height bounds and a panorama.
    void rowShowsItsPictureAsItsThumbnailDraws_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("wide") << QSize(800, 600);
        QTest::newRow("tall") << QSize(600, 800);
        QTest::newRow("panorama") << QSize(1200, 300);
    }
    void rowShowsItsPictureAsItsThumbnailDraws()
    {
        QFETCH(QSize, size);
        const QString picture = fixtures.jpeg(QStringLiteral("bild_%1x%2.jpg").arg(size.width()).arg(size.height()), size);
        QVERIFY(!picture.isEmpty());
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(
            page.get(), {makeLine(preis.articles, preis.articles.at(0), picture, QStringLiteral("glanz"), 1)});
        QVERIFY(view);
        const QModelIndex cell = view->model()->index(0, 0);
        const QRect rect = view->visualRect(cell);

        // The same line with the whole thumbnail as its picture, painted by
        // the table's cell.
        const QString thumbnail = pagesupport::dataSubfolder(QStringLiteral("MediumThumbnails"))
                                      .filePath(QString::fromLatin1(pictureHash(picture)) + QStringLiteral(".jpg"));
        const QPixmap whole(thumbnail);
        QVERIFY(!whole.isNull());
        // Larger than the cell draws it: it is scaled.
        const QSize box = OrderDelegate::thumbnailBox(rect.height());
        QVERIFY(whole.width() > box.width() || whole.height() > box.height());
        QStandardItemModel line(1, 4);
        line.setData(line.index(0, 0), QIcon(whole), Qt::DecorationRole);
        line.setData(line.index(0, 0), cell.data(OrderItemRole), OrderItemRole);
        // At the screen's scale (the program run with QT_SCALE_FACTOR=2 as
        // tst_printorder_lines_scaled shows a screen of twice the pixels).
        const qreal ratio = view->devicePixelRatioF();
        QPixmap canvas(view->viewport()->size() * ratio);
        canvas.setDevicePixelRatio(ratio);
        canvas.fill(view->palette().color(QPalette::Base));
        QPainter painter(&canvas);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.widget = view;
        option.rect = rect;
        view->itemDelegateForColumn(0)->paint(&painter, option, line.index(0, 0));
        painter.end();

        const QImage shown = comparable(view->viewport()->grab(rect).toImage());
        QCOMPARE(shown.devicePixelRatio(), ratio);
        QCOMPARE(shown, comparable(canvas.copy(QRect(rect.topLeft() * ratio, rect.size() * ratio)).toImage()));
        page->CancelThumbThread();
    }

    // A quantity changed on the line (as the edit dialog writes it) shows
    // in the row's box at once: the box is painted again.
    void quantityChangedOnTheLineIsRepainted()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(6));
        QVERIFY(view);
        QTest::qWait(50);
        PaintedRegion paints(view->viewport());
        QAbstractItemModel* model = view->model();
        QVariantMap line = model->index(2, 0).data(OrderItemRole).toMap();
        line.insert(QStringLiteral("Menge"), 77);
        model->setData(model->index(2, 0), line, OrderItemRole);
        QTRY_VERIFY(paints.painted.contains(boxAt(view, 2)));
        QCOMPARE(rowsNotShowing(view, [&](int row) { return row == 2 ? 77 : mengeOf(model, row); }),
                 QStringList());
        page->CancelThumbThread();
    }

    // A quantity changed on the line (as the edit dialog writes it) while
    // the row's box is open shows in the box, which stays open; the line
    // keeps the new quantity.
    void quantityChangedOnTheLine_openBoxShowsIt()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(6));
        QVERIFY(view);
        QAbstractItemModel* model = view->model();
        clickAt(view, boxPart(view, 2, QStyle::SC_SpinBoxEditField).center());
        QPointer<QSpinBox> box = quantityBox(view, 2);
        QVERIFY(box);
        QVERIFY(box->value() != 77);
        QVariantMap line = model->index(2, 0).data(OrderItemRole).toMap();
        line.insert(QStringLiteral("Menge"), 77);
        model->setData(model->index(2, 0), line, OrderItemRole);
        QVERIFY(box);
        QCOMPARE(quantityBox(view, 2), box.data());
        QCOMPARE(box->value(), 77);
        QCOMPARE(mengeOf(model, 2), 77);
        page->CancelThumbThread();
    }

    // The rows of a page end above the table's bottom; a change of the
    // lines of rows 0 to 2 at once (Qt paints only the cells of the column
    // that changed) paints the boxes of all three again, and the window
    // shows the new quantities.
    void changeOverRowsEndingAboveTheBottom_repaintsEveryBox()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(3));
        QVERIFY(view);
        QVERIFY(view->visualRect(view->model()->index(2, 0)).bottom() < view->viewport()->height() - 80);
        QTest::qWait(50);
        QAbstractItemModel* model = view->model();
        {
            const QSignalBlocker quiet(model);
            for (int r = 0; r < 3; ++r) {
                QVariantMap line = model->index(r, 0).data(OrderItemRole).toMap();
                line.insert(QStringLiteral("Menge"), 20 + r);
                model->setData(model->index(r, 0), line, OrderItemRole);
            }
        }
        PaintedRegion paints(view->viewport());
        emit model->dataChanged(model->index(0, 0), model->index(2, 0), {OrderItemRole});
        for (int r = 0; r < 3; ++r)
            QTRY_VERIFY2(paints.painted.contains(boxAt(view, r)), qPrintable(QString::number(r)));
        QCOMPARE(rowsNotShowing(view, [](int row) { return 20 + row; }), QStringList());
        QTRY_COMPARE(onScreen(view->viewport()), rendered(view->viewport()));
        page->CancelThumbThread();
    }

    // The edit key (F2) opens the box of the row the customer is on,
    // wherever in the row; Tab there moves on to the next row's box, and a
    // figure typed there is that row's quantity. No other cell opens an
    // editor on the way (the edit column's text is the picture's path) and
    // every line keeps its file.
    void editKeyOpensTheRowsBox_tabMovesToTheNextBox_data()
    {
        QTest::addColumn<int>("current"); // the column of the current cell
        QTest::newRow("on the quantity") << 1;
        QTest::newRow("on the picture") << 0;
        QTest::newRow("on the options") << 2;
    }
    void editKeyOpensTheRowsBox_tabMovesToTheNextBox()
    {
        QFETCH(int, current);
        auto page = makeShownPage();
        const QList<OrderItem> placed = lines(6);
        QTableView* view = placeAndFollow(page.get(), placed);
        QVERIFY(view);
        QAbstractItemModel* model = view->model();
        QStringList texts;
        for (int r = 0; r < model->rowCount(); ++r)
            texts << model->index(r, 2).data().toString();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        view->setCurrentIndex(model->index(1, current));

        QTest::keyClick(view, Qt::Key_F2);
        QSpinBox* box = quantityBox(view, 1);
        QVERIFY(box);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(!quantityBox(view, 1));
        QSpinBox* next = quantityBox(view, 2);
        QVERIFY(next);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(next));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
        QCOMPARE(mengeOf(model, 2), 5);
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c : {0, 2, 3})
                QVERIFY2(!view->indexWidget(model->index(r, c)), qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
            QCOMPARE(model->index(r, 2).data().toString(), texts.at(r));
            if (r != 2)
                QCOMPARE(mengeOf(model, r), placed.at(r).Menge);
        }
        page->CancelThumbThread();
    }

    // Only the quantity box takes input: a cell of another column is no
    // editable cell, and a key typed on it (a letter, the edit key, Return)
    // opens no editor there and leaves its text as it is.
    void otherCellsTakeNoText_data()
    {
        QTest::addColumn<int>("column");
        QTest::newRow("the picture") << 0;
        QTest::newRow("the options") << 2;
        QTest::newRow("the delete button") << 3;
    }
    void otherCellsTakeNoText()
    {
        QFETCH(int, column);
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(4));
        QVERIFY(view);
        QAbstractItemModel* model = view->model();
        for (int r = 0; r < model->rowCount(); ++r)
            QVERIFY2(!(model->flags(model->index(r, column)) & Qt::ItemIsEditable), qPrintable(QString::number(r)));
        const QString text = model->index(1, column).data().toString();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        view->setCurrentIndex(model->index(1, column));
        QTest::keyClicks(view, QStringLiteral("x"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        for (int r = 0; r < model->rowCount(); ++r) {
            for (int c : {0, 2, 3})
                QVERIFY2(!view->indexWidget(model->index(r, c)), qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
        }
        QCOMPARE(model->index(1, column).data().toString(), text);
        page->CancelThumbThread();
    }

    // The box the customer types in stays open, with its focus and what was
    // typed, while the table scrolls away from it and back, and closes once
    // the customer works elsewhere, showing what was typed.
    void boxBeingTypedInKeptAcrossAScroll()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(60));
        QVERIFY(view);
        clickAt(view, boxPart(view, 59, QStyle::SC_SpinBoxEditField).center());
        QPointer<QSpinBox> box = quantityBox(view, 59);
        QVERIFY(box);
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
        QCOMPARE(view->model()->index(59, 0).data(MengeRole).toInt(), 42);

        view->verticalScrollBar()->setValue(0);
        QTest::qWait(50);
        QVERIFY(box);
        QCOMPARE(quantityBox(view, 59), box.data());
        QVERIFY(box->hasFocus());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
        QCOMPARE(view->model()->index(59, 0).data(MengeRole).toInt(), 427);

        view->scrollToBottom();
        QTRY_COMPARE(box->geometry(), boxAt(view, 59));
        QCOMPARE(box->value(), 427);
        // Work elsewhere: a click on another row's picture.
        clickAt(view, view->visualRect(view->model()->index(57, 0)).center());
        QTRY_VERIFY(!box);
        QTRY_COMPARE(rowsNotShowing(view, [&](int row) { return mengeOf(view->model(), row); }), QStringList());
        QCOMPARE(mengeOf(view->model(), 59), 427);
        page->CancelThumbThread();
    }

    // One box is open at a time: a click on another row's arrow, or a turn
    // of the wheel over its box (which moves no focus), closes the box open
    // and changes that other row, once.
    void clickOnAnotherBoxMovesTheEditor_data()
    {
        QTest::addColumn<bool>("wheel");
        QTest::newRow("click") << false;
        QTest::newRow("wheel") << true;
    }
    void clickOnAnotherBoxMovesTheEditor()
    {
        auto page = makeShownPage();
        const QList<OrderItem> placed = lines(5);
        QTableView* view = placeAndFollow(page.get(), placed);
        QVERIFY(view);
        clickAt(view, boxPart(view, 1, QStyle::SC_SpinBoxEditField).center());
        QPointer<QSpinBox> first = quantityBox(view, 1);
        QVERIFY(first);
        QFETCH(bool, wheel);
        if (wheel) {
            const QPoint over = boxAt(view, 3).center();
            QWheelEvent turn(over, view->viewport()->mapToGlobal(over), QPoint(), QPoint(0, 120), Qt::NoButton,
                             Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &turn);
        } else {
            clickAt(view, boxPart(view, 3, QStyle::SC_SpinBoxUp).center());
        }
        QTRY_VERIFY(!first);
        QVERIFY(quantityBox(view, 3));
        QCOMPARE(mengeOf(view->model(), 3), placed.at(3).Menge + 1);
        QCOMPARE(mengeOf(view->model(), 1), placed.at(1).Menge);
        page->CancelThumbThread();
    }

    // Tab in the box closes it: the table's other cells (the file's name in
    // the edit column) open no editor, and the line keeps its quantity and
    // its file.
    void tabFromTheBoxOpensNoOtherCell()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(4));
        QVERIFY(view);
        const QString file = view->model()->index(1, 2).data().toString();
        clickAt(view, boxPart(view, 1, QStyle::SC_SpinBoxEditField).center());
        QSpinBox* box = quantityBox(view, 1);
        QVERIFY(box);
        QTRY_VERIFY(box->hasFocus());
        const int quantity = box->value();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTRY_VERIFY(!quantityBox(view, 1));
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            for (int c : {0, 2, 3})
                QVERIFY2(!view->indexWidget(view->model()->index(r, c)), qPrintable(QStringLiteral("%1,%2").arg(r).arg(c)));
        }
        QCOMPARE(view->model()->index(1, 2).data().toString(), file);
        QCOMPARE(mengeOf(view->model(), 1), quantity);
        page->CancelThumbThread();
    }

    // Tab and Shift+Tab in the box of a row of a long page, after a new
    // quantity was typed there, keep the figure and move on to the box of
    // the row below / above, which comes into view while the list stays
    // where the customer works; past the first or last row the focus leaves
    // the table and the list stays put. Each start row is clicked where the
    // view shows it: at its top, in the middle or at its bottom edge.
    void tabMovesToTheNeighbouringRowsBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("placed");
        QTest::addColumn<int>("reached");
        const int tab = Qt::Key_Tab;
        const int backtab = Qt::Key_Backtab;
        const int none = Qt::NoModifier;
        const int shift = Qt::ShiftModifier;
        const int top = QAbstractItemView::PositionAtTop;
        const int middle = QAbstractItemView::PositionAtCenter;
        const int bottom = QAbstractItemView::PositionAtBottom;
        QTest::newRow("Tab in the middle") << tab << none << 195 << middle << 196;
        QTest::newRow("Shift+Tab in the middle") << backtab << shift << 76 << middle << 75;
        QTest::newRow("Tab at the bottom edge") << tab << none << 120 << bottom << 121;
        QTest::newRow("Shift+Tab at the top edge") << backtab << shift << 120 << top << 119;
        QTest::newRow("Tab on the last row") << tab << none << 199 << bottom << -1;
        QTest::newRow("Shift+Tab on the first row") << backtab << shift << 0 << top << -1;
    }
    void tabMovesToTheNeighbouringRowsBox()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, start);
        QFETCH(int, placed);
        QFETCH(int, reached);
        auto page = makeShownPage();
        const QList<OrderItem> made = lines(200);
        QTableView* view = placeAndFollow(page.get(), made);
        QVERIFY(view);
        QAbstractItemModel* model = view->model();
        view->scrollTo(model->index(start, 1), QAbstractItemView::ScrollHint(placed));
        QTRY_VERIFY(view->viewport()->rect().contains(boxAt(view, start)));
        clickAt(view, boxPart(view, start, QStyle::SC_SpinBoxEditField).center());
        QSpinBox* box = quantityBox(view, start);
        QVERIFY(box);
        QTRY_VERIFY(box->hasFocus());
        box->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("42"));
        QCOMPARE(mengeOf(model, start), 42);
        const int scrolled = view->verticalScrollBar()->value();

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_VERIFY(!quantityBox(view, start));
        QCOMPARE(mengeOf(model, start), 42);
        if (reached < 0) {
            QTRY_VERIFY(!view->isAncestorOf(QApplication::focusWidget()));
            QCOMPARE(view->verticalScrollBar()->value(), scrolled);
            for (int r = 0; r < model->rowCount(); ++r)
                QVERIFY2(!quantityBox(view, r), qPrintable(QString::number(r)));
        } else {
            QSpinBox* next = quantityBox(view, reached);
            QVERIFY(next);
            QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(next));
            QTRY_VERIFY(view->viewport()->rect().contains(boxAt(view, reached)));
            QTRY_COMPARE(next->geometry(), boxAt(view, reached));
            // The list moved by no more than the row it brought in.
            QVERIFY2(qAbs(view->verticalScrollBar()->value() - scrolled) <= view->rowHeight(reached),
                     qPrintable(QStringLiteral("%1 -> %2").arg(scrolled).arg(view->verticalScrollBar()->value())));
            QCOMPARE(view->currentIndex(), model->index(reached, 1));
            // The figure typed next replaces the reached row's quantity.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("5"));
            QCOMPARE(mengeOf(model, reached), 5);
        }
        for (int r = 0; r < model->rowCount(); ++r) {
            if (r != start && r != reached)
                QCOMPARE(mengeOf(model, r), made.at(r).Menge);
        }
        page->CancelThumbThread();
    }

    // The box of a row takes a click on its arrows, a turn of the wheel over
    // it, a figure typed while its cell is current and the arrow keys while
    // it is open; it changes that
    // row's line alone, by one step (a held arrow repeats, a released one
    // not), and the tab's total follows.
    void boxTakesClicksWheelAndKeys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("change");
        QTest::newRow("click on the up arrow") << "up" << 1;
        QTest::newRow("click on the down arrow") << "down" << -1;
        QTest::newRow("wheel up over the box") << "wheelUp" << 1;
        QTest::newRow("wheel down over the box") << "wheelDown" << -1;
        QTest::newRow("a figure typed on the current cell") << "type" << 0;
        QTest::newRow("arrow key up in the box") << "keyUp" << 1;
        QTest::newRow("arrow key down in the box") << "keyDown" << -1;
    }
    void boxTakesClicksWheelAndKeys()
    {
        QFETCH(QString, action);
        QFETCH(int, change);
        auto page = makeShownPage();
        const QList<OrderItem> placed = lines(12);
        QTableView* view = placeAndFollow(page.get(), placed);
        QVERIFY(view);
        auto* model = qobject_cast<OrderItemModel*>(view->model());
        const int row = rowsInView(view).at(2);
        QVERIFY(view->viewport()->rect().contains(boxAt(view, row)));
        const int total = model->GetGesamtmenge();
        const int before = placed.at(row).Menge;
        int expected = before + change;
        if (action == "up" || action == "down") {
            clickAt(view, boxPart(view, row, action == "up" ? QStyle::SC_SpinBoxUp : QStyle::SC_SpinBoxDown).center());
        } else if (action.startsWith("wheel")) {
            const QPoint over = boxAt(view, row).center();
            QWheelEvent wheel(over, view->viewport()->mapToGlobal(over), QPoint(),
                              QPoint(0, action == "wheelUp" ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &wheel);
        } else if (action.startsWith("key")) {
            clickAt(view, boxPart(view, row, QStyle::SC_SpinBoxEditField).center());
            QSpinBox* box = quantityBox(view, row);
            QVERIFY(box);
            QTRY_VERIFY(box->hasFocus());
            QTest::keyClick(QApplication::focusWidget(), action == "keyUp" ? Qt::Key_Up : Qt::Key_Down);
        } else {
            view->setFocus();
            view->setCurrentIndex(model->index(row, 1));
            QTest::keyClick(view, Qt::Key_8);
            expected = 8;
        }
        QTRY_COMPARE(model->index(row, 0).data(MengeRole).toInt(), expected);
        // Longer than a held arrow waits before it repeats.
        QTest::qWait(800);
        QCOMPARE(model->index(row, 0).data(MengeRole).toInt(), expected);
        QCOMPARE(mengeOf(model, row), expected);
        QCOMPARE(model->GetGesamtmenge(), total - before + expected);
        for (int r = 0; r < model->rowCount(); ++r) {
            if (r != row)
                QCOMPARE(mengeOf(model, r), placed.at(r).Menge);
        }
        page->CancelThumbThread();
    }

    // A scroll while the table takes a new row in (before it has laid the
    // row out) opens no editor.
    void scrollAmidNewRowsOpensNoEditor()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(40));
        QVERIFY(view);
        // Scrolled as the row arrives, before the view has heard of it.
        const QMetaObject::Connection scroll =
            connect(view->model(), &QAbstractItemModel::rowsInserted, view, &QTableView::scrollToBottom,
                    Qt::DirectConnection);
        page->SlotGetOrderItem(lines(2));
        disconnect(scroll);
        QTRY_VERIFY(atNewestLine(view));
        int open = 0;
        for (int r = 0; r < view->model()->rowCount(); ++r)
            open += view->indexWidget(view->model()->index(r, 1)) ? 1 : 0;
        QCOMPARE(open, 0);
        QCOMPARE(rowsNotShowing(view, [&](int row) { return mengeOf(view->model(), row); }), QStringList());
        page->CancelThumbThread();
    }

    // Placing lines with the mouse over the table asks the window system
    // nothing per line: no widget is shown in the table, and nobody asks
    // where the mouse is (each question waits for the X server) more often
    // for 488 lines and the scrolls that follow them than for two lines (the
    // page shows its progress and then its cart button again, once per
    // intake). The box the customer then clicks does ask: the count is live.
    void placingLinesAsksTheWindowSystemNothing()
    {
        auto page = makeShownPage();
        QTableView* view = placeAndFollow(page.get(), lines(10));
        QVERIFY(view);
        QTest::mouseMove(view->viewport(), view->viewport()->rect().center());
        QTRY_VERIFY(view->viewport()->underMouse());
        QTest::qWait(50);

        WidgetsShown shown(view);
        QSignalSpy scrolls(view->verticalScrollBar(), &QScrollBar::valueChanged);
        const auto askedPlacing = [&](int count) {
            const long long before = kvtest::cursorQueries();
            const int rows = view->model()->rowCount();
            page->SlotGetOrderItem(lines(count));
            if (view->model()->rowCount() != rows + count
                || !QTest::qWaitFor([&] { return atNewestLine(view); }, 20000))
                return -1LL;
            QTest::qWait(50);
            return kvtest::cursorQueries() - before;
        };
        const long long forTwo = askedPlacing(2);
        QVERIFY(forTwo >= 0);
        const long long forMany = askedPlacing(488);
        QCOMPARE(view->model()->rowCount(), 500);
        QVERIFY(scrolls.count() > 1);
        QCOMPARE(shown.shown, 0);
        QCOMPARE(forMany, forTwo);

        QTest::mouseMove(view->viewport(), boxAt(view, 499).center());
        const long long beforeClick = kvtest::cursorQueries();
        clickAt(view, boxAt(view, 499).center());
        QVERIFY(quantityBox(view, 499));
        QVERIFY(shown.shown > 0);
        QVERIFY(kvtest::cursorQueries() > beforeClick);
        page->CancelThumbThread();
    }

    // The total quantity of a table, which its caption shows, follows rows
    // added, inserted, removed and changed.
    void totalQuantityFollowsTheRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("append") << "append";
        QTest::newRow("insert at the top") << "insert";
        QTest::newRow("remove a row") << "remove";
        QTest::newRow("remove all rows") << "removeAll";
        QTest::newRow("quantity set on the model") << "setData";
        QTest::newRow("quantity set on the item") << "setItem";
        QTest::newRow("quantity set, then a row removed") << "setThenRemove";
        QTest::newRow("model cleared") << "clear";
    }
    void totalQuantityFollowsTheRows()
    {
        QFETCH(QString, change);
        QTableView view;
        OrderItemModel model(nullptr, &view, nullptr, QStringLiteral("1"), 1234,
                             makeLine(preis.articles, preis.articles.at(0), pictures.at(0)), &preis);
        const auto row = [](int quantity) {
            auto* first = new QStandardItem;
            first->setData(quantity, MengeRole);
            return QList<QStandardItem*>{first, new QStandardItem, new QStandardItem, new QStandardItem};
        };
        const auto summed = [&] {
            int sum = 0;
            for (int r = 0; r < model.rowCount(); ++r)
                sum += model.index(r, 0).data(MengeRole).toInt();
            return sum;
        };
        for (int quantity : {3, 5, 7})
            model.appendRow(row(quantity));
        QCOMPARE(model.GetGesamtmenge(), 15);

        if (change == "append") {
            model.appendRow(row(11));
        } else if (change == "insert") {
            model.insertRow(0, row(2));
        } else if (change == "remove") {
            model.removeRow(1);
        } else if (change == "removeAll") {
            model.removeRows(0, model.rowCount());
        } else if (change == "setData") {
            model.setData(model.index(2, 0), 20, MengeRole);
        } else if (change == "setItem") {
            model.item(0, 0)->setData(9, MengeRole);
        } else if (change == "setThenRemove") {
            model.setData(model.index(0, 0), 30, MengeRole);
            QCOMPARE(model.GetGesamtmenge(), summed());
            model.removeRow(0);
        } else if (change == "clear") {
            model.clear();
        }
        QCOMPARE(model.GetGesamtmenge(), summed());
        model.appendRow(row(4));
        QCOMPARE(model.GetGesamtmenge(), summed());
    }
};

KV_TEST_MAIN(TestPrintLines)
#include "tst_printorder_lines.moc"
