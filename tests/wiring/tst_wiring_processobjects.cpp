// The program and each plugin carry their own copy of the shared code, yet
// the process-wide objects are one for all of them: the copy of a plugin
// loaded from the program's plugin folder finds the program's settings
// store, picture pool and the values the program set.
#include "BuildPaths.h"
#include "KvTest.h"

#include "PicturePool.h"
#include "ProcessObjects.h"
#include "Promotion.h"
#include "SettingsGroupNames.h"
#include "SettingsStore.h"

#include <QDateTime>
#include <QLibrary>
#include <QPluginLoader>
#include <QThreadPool>

class TestProcessObjectsAcrossCopies : public QObject
{
    Q_OBJECT

private slots:
    void pluginsFindTheProgramsObjects_data();
    void pluginsFindTheProgramsObjects();
};

void TestProcessObjectsAcrossCopies::pluginsFindTheProgramsObjects_data()
{
    QTest::addColumn<QString>("plugin");
    // The print page and the cart: the editors and the order's sender.
    QTest::newRow("abzugix") << QStringLiteral("abzugix");
    QTest::newRow("korbix") << QStringLiteral("korbix");
}

void TestProcessObjectsAcrossCopies::pluginsFindTheProgramsObjects()
{
    QFETCH(QString, plugin);
    kvsettings::Store* store = kvsettings::Store::instance();
    QVERIFY(store);
    kvsettings::nameGroup(QStringLiteral("Abzuege"), QStringLiteral("Abzüge"));
    const QDateTime fixed(QDate(2026, 5, 4), QTime(9, 30));
    PriceClock::fixAt(fixed);

    // Loaded as the main window loads it; its own copies of the functions
    // are the ones its pages call.
    QPluginLoader loader(kvbuild::pluginDir() + QLatin1Char('/') + plugin);
    QVERIFY2(loader.load(), qPrintable(loader.errorString()));
    QLibrary library(loader.fileName());
    const auto resolved = [&library](const char* symbol) {
        QFunctionPointer function = library.resolve(symbol);
        if (!function)
            qWarning("not in the plugin: %s", symbol);
        return function;
    };
    const auto objects = reinterpret_cast<ProcessObjects* (*)()>(resolved("_ZN14ProcessObjects3getEv"));
    const auto existing = reinterpret_cast<kvsettings::Store* (*)()>(resolved("_ZN10kvsettings5Store8existingEv"));
    const auto pool = reinterpret_cast<QThreadPool* (*)()>(resolved("_Z11picturePoolv"));
    const auto now = reinterpret_cast<QDateTime (*)()>(resolved("_ZN10PriceClock3nowEv"));
    const auto groupName =
        reinterpret_cast<QString (*)(const QString&)>(resolved("_ZN10kvsettings9groupNameERK7QString"));
    QVERIFY(objects && existing && pool && now && groupName);
    // A copy of its own, which finds what the program's copy made and set.
    QVERIFY(objects != &ProcessObjects::get);
    QCOMPARE(objects(), ProcessObjects::get());
    QCOMPARE(existing(), store);
    QCOMPARE(pool(), picturePool());
    QCOMPARE(now(), fixed);
    QCOMPARE(groupName(QStringLiteral("Abzuege")), QStringLiteral("Abzüge"));
    PriceClock::fixAt(QDateTime());
    QVERIFY(now() != fixed);
}

KV_TEST_MAIN(TestProcessObjectsAcrossCopies)
#include "tst_wiring_processobjects.moc"
