// A new order tab of the print-order page or the photo-book page: its
// number, by which the tab's captions find it, is drawn among those no
// other tab carries (the draw itself: SecureRandom::getFreeId, tested with
// the order lines' ids); the tab holds the bar with "Alle ändern" above its
// table.

#include "KvTest.h"

#include "PageParts.h"

#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

class TestOrderPage : public QObject
{
    Q_OBJECT

private slots:
    void tabNumbers_data();
    void tabNumbers();
    void newTabHasBarAboveTable();
};

void TestOrderPage::tabNumbers_data()
{
    QTest::addColumn<QVariantList>("data"); // one entry a tab; invalid: none
    QTest::addColumn<QSet<unsigned int>>("numbers");

    QTest::newRow("no tab") << QVariantList() << QSet<unsigned int>();
    // The photo book records no number with its tab.
    QTest::newRow("tabs without numbers") << QVariantList{QVariant(), QVariant()} << QSet<unsigned int>();
    QTest::newRow("print tabs") << QVariantList{QVariant(1234u), QVariant(), QVariant(4321u)}
                                << QSet<unsigned int>{1234, 4321};
}

void TestOrderPage::tabNumbers()
{
    QFETCH(QVariantList, data);
    QFETCH(QSet<unsigned int>, numbers);

    QTabBar bar;
    for (const QVariant& number : data)
        bar.setTabData(bar.addTab(QString()), number);

    QCOMPARE(pagesupport::tabNumbers(&bar), numbers);
}

void TestOrderPage::newTabHasBarAboveTable()
{
    QWidget owner;
    QTabWidget tabs(&owner);
    tabs.tabBar()->setTabData(tabs.addTab(new QWidget, QStringLiteral("a")), 4711u);

    const pagesupport::OrderTab tab = pagesupport::addOrderTab(&owner, &tabs);

    QCOMPARE(tabs.count(), 2);
    QCOMPARE(tab.index, 1);
    QCOMPARE(tabs.widget(1), tab.page);
    QCOMPARE(tabs.tabText(1), QString());
    QVERIFY(tab.number >= 1000 && tab.number <= 9999 && tab.number != 4711u);
    QCOMPARE(tab.page->objectName(), QStringLiteral("Maincontainer"));
    QCOMPARE(tab.layout, tab.page->layout());
    QCOMPARE(tab.layout->count(), 2);
    QVERIFY(tab.layout->itemAt(0)->widget()->isAncestorOf(tab.allChangeButton));
    QCOMPARE(tab.allChangeButton->objectName(), QStringLiteral("TopButton"));
    QCOMPARE(tab.allChangeButton->text(), QStringLiteral("Alle ändern"));
    QCOMPARE(tab.layout->itemAt(1)->widget(), tab.view);
    QVERIFY(!tab.view->model());
}

KV_TEST_MAIN(TestOrderPage)
#include "tst_orderpage.moc"
