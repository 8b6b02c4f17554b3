// The objects the whole process shares are reached in one typed place:
// threads beside the application's find the same settings store, picture
// pool and values while the application's thread makes the objects it alone
// makes and the application object takes properties of its own.
#include "KvTest.h"

#include "PicturePool.h"
#include "ProcessObjects.h"
#include "Promotion.h"
#include "SettingsGroupNames.h"
#include "SettingsGuard.h"
#include "SettingsStore.h"
#include "WallClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>

#include <atomic>
#include <thread>
#include <vector>

class TestProcessObjects : public QObject
{
    Q_OBJECT

private slots:
    void workersFindTheStoreWhileObjectsAreMade();
};

void TestProcessObjects::workersFindTheStoreWhileObjectsAreMade()
{
    kvsettings::Store* store = kvsettings::Store::instance();
    QVERIFY(store);
    QThreadPool* pool = picturePool();
    QVERIFY(pool);
    const QDateTime fixed(QDate(2026, 3, 1), QTime(12, 0));

    std::atomic<bool> stop{false};
    std::atomic<int> asked{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (kvsettings::Store::instance() != store || kvsettings::Store::existing() != store)
                    ++wrong;
                if (picturePool() != pool)
                    ++wrong;
                const QDateTime now = PriceClock::now();
                if (!now.isValid())
                    ++wrong;
                const QString name = kvsettings::groupName(QStringLiteral("Gruppe0"));
                if (!name.isEmpty() && name != QStringLiteral("Name 0"))
                    ++wrong;
                ++asked;
            }
        });
    }
    // Meanwhile the application's thread makes the objects that only it
    // makes, names groups, fixes the price clock, and the application
    // object takes properties that are none of the shared code's: enough
    // of them that a thread reading the application object's properties
    // meanwhile reads the storage they grow out of.
    QVERIFY(WallClockWatch::instance());
    QVERIFY(SettingsGuard::instance());
    for (int i = 0; i < 30000; ++i) {
        kvsettings::nameGroup(QStringLiteral("Gruppe%1").arg(i), QStringLiteral("Name %1").arg(i));
        qApp->setProperty(QByteArray("kvTestProperty") + QByteArray::number(i), i);
        PriceClock::fixAt(i % 2 ? fixed : QDateTime());
        if (i % 100 == 0)
            std::this_thread::yield();
    }
    while (asked.load() < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
    PriceClock::fixAt(QDateTime());

    QCOMPARE(wrong.load(), 0);
    QCOMPARE(ProcessObjects::read([](const ProcessObjects& objects) { return objects.settingsStore; }), store);
    QCOMPARE(kvsettings::groupName(QStringLiteral("Gruppe2999")), QStringLiteral("Name 2999"));
    QCOMPARE(PriceClock::now() == fixed, false);
}

KV_TEST_MAIN(TestProcessObjects)
#include "tst_processobjects.moc"
