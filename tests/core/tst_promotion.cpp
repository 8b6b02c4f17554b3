// When a promotion counts, at a given moment or at the price clock's.
#include "KvTest.h"

#include "Promotion.h"

#include <QDateTime>

namespace {

QDateTime at(int y, int m, int d, int h = 0, int min = 0, int sec = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, sec));
}

} // namespace

class TestPromotion : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { PriceClock::fixAt(QDateTime()); }

    void running_data()
    {
        QTest::addColumn<QDateTime>("von");
        QTest::addColumn<QDateTime>("bis");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("running");
        const QDateTime none;
        const QDateTime von = at(2024, 1, 1);
        const QDateTime bis = at(2024, 1, 31, 23, 59, 59);
        QTest::newRow("between start and end") << von << bis << at(2024, 1, 15, 12) << true;
        QTest::newRow("at the start") << von << bis << von << true;
        QTest::newRow("a second before the start") << von << bis << von.addSecs(-1) << false;
        QTest::newRow("at the end") << von << bis << bis << true;
        QTest::newRow("a second after the end") << von << bis << bis.addSecs(1) << false;
        QTest::newRow("long ended") << von << bis << at(2030, 1, 1) << false;
        QTest::newRow("no start, before the end") << none << bis << at(2000, 1, 1) << true;
        QTest::newRow("no start, after the end") << none << bis << bis.addSecs(1) << false;
        QTest::newRow("a start without an end") << von << none << at(2024, 1, 15) << false;
        QTest::newRow("neither") << none << none << at(2024, 1, 15) << false;
    }
    void running()
    {
        QFETCH(QDateTime, von);
        QFETCH(QDateTime, bis);
        QFETCH(QDateTime, now);
        QFETCH(bool, running);
        ArtikelStruct a;
        a.AktionVon = von;
        a.AktionBis = bis;
        a.AktionPreis = 0.19;
        QCOMPARE(promotionRunning(a, now), running);
        // The price clock decides when no moment is given.
        PriceClock::fixAt(now);
        QCOMPARE(promotionRunning(a), running);
    }
};

KV_TEST_MAIN(TestPromotion)
#include "tst_promotion.moc"
