// The table of an order tab as the window shows it while lines are added:
// rows added where they can be seen are painted, rows added below what is
// in view cost no paint of the rows in view, and every other change of the
// rows (one removed or put above in the same turn) is painted whole; the
// scroll bar follows the rows.

#include "KvTest.h"

#include "PageParts.h"
#include "PageSupport.h"
#include "WindowPaints.h"

#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QWidget>

namespace {

using kvtest::comparable;
using kvtest::onScreen;
using kvtest::PaintedRegion;
using kvtest::rendered;

// A row of four cells that tell its number, each with a colour of its own.
QList<QStandardItem*> numberedRow(int number)
{
    QList<QStandardItem*> cells;
    for (int column = 0; column < 4; ++column) {
        auto* cell = new QStandardItem(QStringLiteral("Zeile %1.%2").arg(number).arg(column));
        cell->setBackground(QColor::fromHsv((number * 47 + column * 13) % 360, 120, 230));
        cells << cell;
    }
    return cells;
}

} // namespace

class TestOrderTable : public QObject
{
    Q_OBJECT

private slots:
    void rowsShownAsTheyAreAdded_data();
    void rowsShownAsTheyAreAdded();
};

void TestOrderTable::rowsShownAsTheyAreAdded_data()
{
    QTest::addColumn<int>("before");   // rows before; -1: as many as the view shows whole
    QTest::addColumn<bool>("fromTop"); // the view scrolled to its first row, else to its last
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("painted"); // the rows in view are painted

    QTest::newRow("one added in view") << 1 << false << "append" << true;
    QTest::newRow("two added in one turn in view") << 2 << false << "append2" << true;
    QTest::newRow("added below the last row shown whole") << -1 << false << "append" << true;
    QTest::newRow("added below the rows in view") << 12 << true << "append2" << false;
    QTest::newRow("first removed, two added in one turn") << 3 << false << "remove+append2" << true;
    QTest::newRow("one put first, one added in one turn") << 3 << false << "insert+append" << true;
}

void TestOrderTable::rowsShownAsTheyAreAdded()
{
    QFETCH(int, before);
    QFETCH(bool, fromTop);
    QFETCH(QString, change);
    QFETCH(bool, painted);

    QWidget window;
    window.resize(500, 400);
    QTabWidget tabs(&window);
    tabs.resize(window.size());
    const pagesupport::OrderTab tab = pagesupport::addOrderTab(&window, &tabs);
    QStandardItemModel model(0, 4);
    QTableView* view = tab.view;
    view->setModel(&model);
    pagesupport::setUpOrderTable(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget* port = view->viewport();
    QScrollBar* bar = view->verticalScrollBar();
    const int rowHeight = view->verticalHeader()->defaultSectionSize();
    if (before < 0) {
        before = port->height() / rowHeight;
        // The row added is cut by the viewport's bottom edge.
        QVERIFY(port->height() % rowHeight != 0);
    }
    int made = 0;
    for (; made < before; ++made)
        model.appendRow(numberedRow(made));
    if (fromTop)
        view->scrollToTop();
    else
        view->scrollToBottom();
    QTRY_COMPARE(onScreen(port), rendered(port));
    const int firstShown = view->rowAt(0);
    const int maximum = bar->maximum();

    // What is still to do for the rows (the view's layout, a scroll bar
    // shown) done, and painted now.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    window.repaint();
    QVERIFY(onScreen(port) == rendered(port));
    PaintedRegion paints(port);
    int added = 1;
    if (change == "append2") {
        added = 2;
        model.appendRow(numberedRow(made++));
    } else if (change == "remove+append2") {
        model.removeRow(0);
        model.appendRow(numberedRow(made++));
        added = 1;
    } else if (change == "insert+append") {
        model.insertRow(0, numberedRow(made++));
        added = 2;
    }
    model.appendRow(numberedRow(made++));

    // The scroll bar takes the new rows.
    QTRY_COMPARE(bar->maximum(), maximum + (fromTop || before * rowHeight > port->height() ? added : 0));
    if (bar->isVisible())
        QTRY_COMPARE(onScreen(bar), rendered(bar));
    const auto shownAsPainted = [&] {
        paints.grabbing = true;
        const bool same = onScreen(port) == rendered(port);
        paints.grabbing = false;
        return same;
    };
    QTRY_VERIFY(shownAsPainted());
    QCOMPARE(view->rowAt(0), firstShown);
    QCOMPARE(!paints.painted.isEmpty(), painted);
}

KV_TEST_MAIN(TestOrderTable)
#include "tst_orderpage_table.moc"
