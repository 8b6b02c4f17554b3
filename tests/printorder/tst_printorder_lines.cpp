// The print page's work for a new line does not grow with the lines it
// holds: what a line costs the table's widgets at 500 lines is what it
// costs at 10, the table follows its newest line with one scroll for lines
// that come together, the quantity boxes are there wherever the customer
// looks, and a tab's total quantity is kept as lines come and go.
#include "KvTest.h"
#include "Fixtures.h"

#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "OrderWidget.h"
#include "PageTables.h"
#include "PrintTestSupport.h"
#include "RowsInView.h"

#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItem>
#include <QTableView>

#include <memory>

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

    // The table shows its newest line with its quantity box.
    static bool atNewestLine(QTableView* view)
    {
        const QScrollBar* bar = view->verticalScrollBar();
        return bar->value() == bar->maximum() && view->isPersistentEditorOpen(view->model()->index(lastRow(view), 1))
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

    static QSpinBox* quantityBox(QTableView* view, int row)
    {
        QWidget* editor = view->indexWidget(view->model()->index(row, 1));
        return editor ? editor->findChild<QSpinBox*>() : nullptr;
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

    // Every row the customer sees has its quantity box with the row's
    // quantity, at the end of the table, at its top after a scroll, and
    // back at the end; a quantity typed before the scroll is still there.
    void everyRowInViewHasItsQuantityBox()
    {
        auto page = makeShownPage();
        const QList<OrderItem> placed = lines(60);
        QTableView* view = placeAndFollow(page.get(), placed);
        QVERIFY(view);

        const auto boxesShowTheirRows = [&] {
            const QList<int> rows = rowsInView(view);
            if (rows.isEmpty())
                return false;
            for (int r : rows) {
                QSpinBox* box = quantityBox(view, r);
                if (!box || !box->isVisible()
                    || box->value() != view->model()->index(r, 0).data(MengeRole).toInt())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(boxesShowTheirRows());
        QSpinBox* last = quantityBox(view, 59);
        QVERIFY(last);
        QCOMPARE(last->value(), placed.at(59).Menge);
        last->setValue(42);
        QCOMPARE(view->model()->index(59, 0).data(MengeRole).toInt(), 42);

        view->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(rowsInView(view).contains(0) && boxesShowTheirRows());
        QCOMPARE(quantityBox(view, 0)->value(), placed.at(0).Menge);
        // Rows far out of view hold no editor widgets.
        QTRY_COMPARE(view->isPersistentEditorOpen(view->model()->index(59, 1)), false);

        view->scrollToBottom();
        QTRY_VERIFY(rowsInView(view).contains(59) && boxesShowTheirRows());
        QCOMPARE(quantityBox(view, 59)->value(), 42);
        page->CancelThumbThread();
    }

    // A scroll while the table takes a new row in (before it has laid the
    // row out) opens no editors beyond the rows in view.
    void scrollAmidNewRowsOpensOnlyRowsInView()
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
            open += view->isPersistentEditorOpen(view->model()->index(r, 1)) ? 1 : 0;
        QCOMPARE_LE(open, int(rowsInView(view).size()) + 2 * pagesupport::RowsInView::kMargin);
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
