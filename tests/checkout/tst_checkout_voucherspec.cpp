// Reading a voucher's article specification.

#include "KvTest.h"

#include "GutscheinSpec.h"

#include <QTest>

// Each row hands one specification string to a free function and compares the result with a
// literal; the tests share no state. In a specification, commas part the articles, a semicolon
// parts article number and prices, and hyphens part price steps written as minimum:price.
class TestCheckoutVoucherSpec : public QObject
{
    Q_OBJECT

private slots:
    void festpreis_data();
    void festpreis();
    void bareList_data();
    void bareList();
    void specMap_laterKeyWins();
};

void TestCheckoutVoucherSpec::festpreis_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<int>("quantity");
    QTest::addColumn<double>("price");
    // The highest minimum not above the quantity wins: 9 stays on the step from 1, 10 reaches the
    // step from 10.
    QTest::newRow("below second step") << "1:3.00-10:2.50" << 9 << 3.00;
    QTest::newRow("at second step") << "1:3.00-10:2.50" << 10 << 2.50;
    QTest::newRow("unsorted, low") << "10:2.00-1:3.00" << 5 << 3.00;
    QTest::newRow("unsorted, high") << "10:2.00-1:3.00" << 10 << 2.00;
    // A lone price counts from quantity 1, so quantity 0 finds no step and yields 0.0.
    QTest::newRow("single price, quantity 0") << "2.50" << 0 << 0.0;
    QTest::newRow("single price, quantity 1") << "2.50" << 1 << 2.50;
    QTest::newRow("first of equal minimums") << "5:1.00-5:2.00" << 7 << 1.00;
    QTest::newRow("three fields ignored") << "1:2:3.00-1:4.00" << 3 << 4.00;
    // "x" reads as minimum 0, which lets even quantity 0 match.
    QTest::newRow("no number is minimum 0") << "x:1.50" << 0 << 1.50;
}

void TestCheckoutVoucherSpec::festpreis()
{
    QFETCH(QString, spec);
    QFETCH(int, quantity);
    QFETCH(double, price);
    QCOMPARE(GutscheinArtikelFestpreis(spec, quantity), price);
}

void TestCheckoutVoucherSpec::bareList_data()
{
    QTest::addColumn<QString>("spec");
    QTest::addColumn<QStringList>("list");
    // Empty entries stay in this list, unlike in the map.
    QTest::newRow("trailing comma") << "A1," << QStringList{"A1", ""};
    QTest::newRow("prices stripped, trimmed") << " A1 ;1:3.00-10:2.50, G7;2.00" << QStringList{"A1", "G7"};
    QTest::newRow("empty") << "" << QStringList{""};
}

void TestCheckoutVoucherSpec::bareList()
{
    QFETCH(QString, spec);
    QFETCH(QStringList, list);
    QCOMPARE(GutscheinBareArtNrList(spec), list);
}

void TestCheckoutVoucherSpec::specMap_laterKeyWins()
{
    // A1 is trimmed and overwritten by 2.00, B2 has no semicolon and is left out, G7 stays with an
    // empty price: two keys.
    const QHash<QString, QString> map = GutscheinArtikelSpecMap(QStringLiteral("A1;1.00,B2,A1 ; 2.00,,G7;"));
    QCOMPARE(map.value(QStringLiteral("A1")), QStringLiteral("2.00"));
    QVERIFY(!map.contains(QStringLiteral("B2")));
    QVERIFY(map.contains(QStringLiteral("G7")));
    QCOMPARE(map.size(), 2);
}

KV_TEST_MAIN(TestCheckoutVoucherSpec)
#include "tst_checkout_voucherspec.moc"
