// When a promotion counts, at a given moment or at the price clock's.
#include "KvTest.h"

#include "Promotion.h"
#include "TimerEvents.h"

#include <QDateTime>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>

namespace {

QDateTime at(int y, int m, int d, int h = 0, int min = 0, int sec = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min, sec));
}

ArtikelStruct promoted(const QDateTime& von, const QDateTime& bis, const QString& artNr = QStringLiteral("A"))
{
    ArtikelStruct a;
    a.ArtNr = artNr;
    a.Preis = 0.29;
    a.PreisNetto = 0.24;
    a.Staffelpreise = {Staffelpreis{1, 0.29, 0.24}, Staffelpreis{50, 0.25, 0.21}};
    a.AktionVon = von;
    a.AktionBis = bis;
    a.AktionPreis = 0.19;
    a.AktionPreisNetto = 0.16;
    return a;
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

    // While the promotion runs the article costs the promotion price at any
    // quantity; before and after it costs its own prices and steps.
    void charged_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<double>("preis");
        QTest::addColumn<double>("netto");
        QTest::addColumn<int>("steps");
        QTest::newRow("running") << at(2024, 1, 15) << 0.19 << 0.16 << 0;
        QTest::newRow("at the end") << at(2024, 1, 31, 23, 59, 59) << 0.19 << 0.16 << 0;
        QTest::newRow("ended") << at(2024, 2, 1) << 0.29 << 0.24 << 2;
        QTest::newRow("not yet begun") << at(2023, 12, 31, 23, 59, 59) << 0.29 << 0.24 << 2;
    }
    void charged()
    {
        QFETCH(QDateTime, now);
        QFETCH(double, preis);
        QFETCH(double, netto);
        QFETCH(int, steps);
        const ArtikelStruct a = promoted(at(2024, 1, 1), at(2024, 1, 31, 23, 59, 59));
        const ArtikelStruct charged = chargedAt(a, now);
        QCOMPARE(charged.Preis, preis);
        QCOMPARE(charged.PreisNetto, netto);
        QCOMPARE(charged.Staffelpreise.size(), steps);
        // The promotion itself stays.
        QCOMPARE(charged.AktionVon, a.AktionVon);
        QCOMPARE(charged.AktionBis, a.AktionBis);
        QCOMPARE(charged.AktionPreis, 0.19);
    }

    // The next moment at which a promotion of the list begins or is over.
    void nextChange_data()
    {
        QTest::addColumn<QList<ArtikelStruct>>("articles");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<QDateTime>("next"); // invalid: none
        const QDateTime none;
        const QDateTime von = at(2024, 1, 1);
        const QDateTime bis = at(2024, 1, 31, 23, 59, 59);
        const QDateTime over = bis.addMSecs(1);
        const ArtikelStruct january = promoted(von, bis);
        QTest::newRow("before the start") << QList<ArtikelStruct>{january} << at(2023, 6, 1) << von;
        QTest::newRow("at the start") << QList<ArtikelStruct>{january} << von << over;
        QTest::newRow("running") << QList<ArtikelStruct>{january} << at(2024, 1, 15) << over;
        QTest::newRow("at the end") << QList<ArtikelStruct>{january} << bis << over;
        QTest::newRow("over") << QList<ArtikelStruct>{january} << over << none;
        QTest::newRow("no start") << QList<ArtikelStruct>{promoted(none, bis)} << at(2000, 1, 1) << over;
        QTest::newRow("no end") << QList<ArtikelStruct>{promoted(von, none)} << at(2023, 6, 1) << none;
        QTest::newRow("start after the end") << QList<ArtikelStruct>{promoted(bis, von)} << at(2023, 6, 1) << none;
        QTest::newRow("no promotion") << QList<ArtikelStruct>{ArtikelStruct()} << at(2023, 6, 1) << none;
        const ArtikelStruct february = promoted(at(2024, 2, 10), at(2024, 2, 20), QStringLiteral("B"));
        QTest::newRow("the earlier of two") << QList<ArtikelStruct>{february, january} << at(2024, 1, 15) << over;
        QTest::newRow("the other after the first is over")
            << QList<ArtikelStruct>{january, february} << at(2024, 2, 1) << at(2024, 2, 10);
    }
    void nextChange()
    {
        QFETCH(QList<ArtikelStruct>, articles);
        QFETCH(QDateTime, after);
        QFETCH(QDateTime, next);
        const QDateTime found = nextPromotionChange(articles, after);
        QCOMPARE(found, next);
        if (next.isValid()) {
            // From that moment on the promotion counts otherwise than just
            // before it.
            bool changes = false;
            for (const ArtikelStruct& a : articles)
                changes = changes || promotionRunning(a, next) != promotionRunning(a, next.addMSecs(-1));
            QVERIFY(changes);
        }
    }

    // A watch on a page's articles reports that a promotion began or ended
    // once the price clock has passed the moment, and stays silent while
    // every promotion counts as before.
    void watch_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QDateTime>("then"); // a further move that is reported (invalid: none)
        const QDateTime none;
        const QDateTime von = at(2024, 1, 1);
        const QDateTime bis = at(2024, 1, 31, 23, 59, 59);
        QTest::newRow("the end passes") << bis.addMSecs(-200) << bis.addSecs(1) << true << none;
        QTest::newRow("the start passes") << von.addMSecs(-200) << von.addSecs(1) << true << none;
        QTest::newRow("still running") << bis.addMSecs(-300) << bis.addMSecs(-100) << false << bis.addSecs(1);
        QTest::newRow("begun and over at once") << von.addMSecs(-200) << bis.addSecs(1) << false << none;
    }
    void watch()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        QFETCH(bool, reported);
        QFETCH(QDateTime, then);
        PriceClock::fixAt(before);
        PromotionWatch watch;
        QSignalSpy changes(&watch, &PromotionWatch::changed);
        watch.watch({ArtikelStruct(), promoted(at(2024, 1, 1), at(2024, 1, 31, 23, 59, 59))});
        PriceClock::fixAt(after);
        if (reported) {
            QTRY_COMPARE(changes.count(), 1);
        } else {
            // The watch looks within 300 ms of the first moment.
            QTest::qWait(800);
            QCOMPARE(changes.count(), 0);
        }
        if (then.isValid()) {
            PriceClock::fixAt(then);
            QTRY_COMPARE(changes.count(), 1);
        }
    }

    // The wall clock jumps (the computer wakes from sleep, the clock is
    // set) while the watch waits for a change far ahead or for none: the
    // page hears of it within seconds, not after a minute's wait.
    void watch_clockJump_data()
    {
        QTest::addColumn<QDateTime>("before");
        QTest::addColumn<QDateTime>("after");
        const QDateTime von = at(2024, 1, 1);
        const QDateTime bis = at(2024, 1, 31, 23, 59, 59);
        QTest::newRow("forward past the end") << bis.addSecs(-10 * 60) << bis.addSecs(1);
        QTest::newRow("forward past the start") << von.addDays(-1) << von.addSecs(1);
        QTest::newRow("back before the start") << von.addSecs(3600) << von.addSecs(-3600);
        QTest::newRow("back into the promotion, nothing ahead") << bis.addDays(2) << bis.addSecs(-3600);
    }
    void watch_clockJump()
    {
        QFETCH(QDateTime, before);
        QFETCH(QDateTime, after);
        PriceClock::fixAt(before);
        PromotionWatch watch;
        QSignalSpy changes(&watch, &PromotionWatch::changed);
        watch.watch({promoted(at(2024, 1, 1), at(2024, 1, 31, 23, 59, 59))});
        // The watch has begun to wait before the jump.
        QTest::qWait(100);
        QCOMPARE(changes.count(), 0);
        PriceClock::fixAt(after);
        // Within seconds; a busy machine is given some more.
        QTRY_COMPARE_WITH_TIMEOUT(changes.count(), 1, 10000);
    }

    // A watch whose next change is far ahead, or that has none, lets the
    // program sleep: nothing wakes it until the change or a setting of the
    // clock, which it still hears.
    void watch_sleepsUntilTheChange_data()
    {
        QTest::addColumn<int>("vonDays"); // from now; 0: no start
        QTest::addColumn<int>("bisDays");
        QTest::addColumn<int>("jumpDays"); // where the clock is set afterwards
        QTest::newRow("over, nothing ahead") << -10 << -3 << -5;
        QTest::newRow("ends in a day") << 0 << 1 << 2;
        QTest::newRow("begins in a week") << 7 << 14 << 8;
    }
    void watch_sleepsUntilTheChange()
    {
        QFETCH(int, vonDays);
        QFETCH(int, bisDays);
        QFETCH(int, jumpDays);
        const QDateTime now = QDateTime::currentDateTime();
        PromotionWatch watch;
        QSignalSpy changes(&watch, &PromotionWatch::changed);
        watch.watch({promoted(vonDays ? now.addDays(vonDays) : QDateTime(), now.addDays(bisDays))});
        kvtest::TimerEvents timers;
        // The program's own loop, which waits for events between its turns
        // (QTest::qWait() only polls).
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        // The one that ended the loop.
        QCOMPARE(timers.count(), 1);
        QCOMPARE(changes.count(), 0);
        PriceClock::fixAt(now.addDays(jumpDays));
        QTRY_COMPARE(changes.count(), 1);
    }
};

KV_TEST_MAIN(TestPromotion)
#include "tst_promotion.moc"
