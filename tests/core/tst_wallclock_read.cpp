// Where the kernel offers no timer that a setting of the wall clock
// cancels (the test runs with tests/core/WallClockShim.c preloaded, which
// also lets it move the wall clock): the program still sleeps, and a
// promotion whose end the moved clock has passed is seen as soon as the
// customer comes back to the window.
#include "KvTest.h"

#include "Promotion.h"
#include "TimerEvents.h"
#include "WallClock.h"

#include <QDateTime>
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>

#include <dlfcn.h>

namespace {

volatile long long* wallShift()
{
    return static_cast<volatile long long*>(dlsym(RTLD_DEFAULT, "kvtest_wall_shift_ms"));
}

ArtikelStruct promoted(const QDateTime& von, const QDateTime& bis)
{
    ArtikelStruct a;
    a.ArtNr = QStringLiteral("A");
    a.Preis = 0.29;
    a.AktionVon = von;
    a.AktionBis = bis;
    a.AktionPreis = 0.19;
    return a;
}

} // namespace

class TestWallClockRead : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Without the stand-in of the kernel nothing here would be what
        // it claims.
        QVERIFY2(wallShift(), "run with WallClockShim preloaded (ctest does)");
        QVERIFY(WallClockWatch::instance());
    }
    void cleanup() { *wallShift() = 0; }

    // A promotion ahead: the watch and the clock's reading wake nothing
    // for seconds (the reading comes once an hour).
    void sleeps()
    {
        const QDateTime now = QDateTime::currentDateTime();
        PromotionWatch watch;
        watch.watch({promoted(QDateTime(), now.addDays(1))});
        kvtest::TimerEvents timers;
        QEventLoop idle;
        QTimer::singleShot(3000, &idle, &QEventLoop::quit);
        idle.exec();
        QCOMPARE(timers.repeating(), QStringList());
        QCOMPARE(timers.count(), 1);
    }

    // The clock is moved two days on while the window is elsewhere: the
    // promotion that ended meanwhile is reported once the window is
    // active again, and not before.
    void comingBackToTheWindowReadsTheClock()
    {
        const QDateTime now = QDateTime::currentDateTime();
        PromotionWatch watch;
        QSignalSpy changes(&watch, &PromotionWatch::changed);
        watch.watch({promoted(QDateTime(), now.addDays(1))});
        *wallShift() = qint64(2) * 24 * 3600 * 1000;
        QTest::qWait(300);
        QCOMPARE(changes.count(), 0);
        QWindow window;
        window.resize(100, 100);
        window.show();
        window.requestActivate();
        QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);
        QTRY_COMPARE(changes.count(), 1);
    }
};

KV_TEST_MAIN(TestWallClockRead)
#include "tst_wallclock_read.moc"
