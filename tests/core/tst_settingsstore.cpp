// The program's settings as it reads and writes them: every change read at
// once, written to the disk off the thread that made it, in the order
// made, over what another writer put there meanwhile; a write that fails
// (a full disk) waits in memory, is told and written once there is room.

#include "KvTest.h"

#include "SettingsFormat.h"
#include "SettingsStore.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>

#include <cstdio>
#include <iterator>

namespace {

const char kChangeAndEnd[] = "--change-and-end";
constexpr int kChangesAtTheEnd = 50;

// The child: a run of the program that makes its changes and ends at once,
// without waiting for them.
int changeAndEnd(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    kvtest::nameApplication();
    kvsettings::useCheckedFormat();
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("Ende"));
    for (int i = 0; i < kChangesAtTheEnd; ++i)
        settings.setValue(QStringLiteral("Schluessel%1").arg(i), i);
    settings.endGroup();
    std::fprintf(stdout, "changed\n");
    std::fflush(stdout);
    return 0;
}

QString settingsFile()
{
    return kvsettings::Settings().fileName();
}

QSettings::SettingsMap onDisk()
{
    return kvsettings::readSettingsFile(settingsFile());
}

// The program's settings as it reads them, full key -> value as text.
QMap<QString, QString> asRead()
{
    QMap<QString, QString> values;
    kvsettings::Settings settings;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.insert(key, settings.value(key).toString());
    return values;
}

QMap<QString, QString> asText(const QSettings::SettingsMap& map)
{
    QMap<QString, QString> values;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), it.value().toString());
    return values;
}

// The files in the settings' folder that are none of the settings file,
// the record of its keys, its last good copy, Qt's lock of a write under
// way and the tiny disk's ballast.
QStringList leftBeside(const QString& folder)
{
    const QString name = QFileInfo(settingsFile()).fileName();
    const QStringList known{name, name + QStringLiteral(".keys"), name + QStringLiteral(".bak"),
                            name + QStringLiteral(".lock"), QStringLiteral("ballast")};
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.removeIf([&known](const QString& file) { return known.contains(file); });
    return left;
}

} // namespace

class TestSettingsStore : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();
    void writtenOffTheCallingThread();
    void changesInOrder_data();
    void changesInOrder();
    void anotherWritersChangeKept();
    void fullDisk_changeWaitsToldAndWrittenWithRoom();
    void lastChangesWrittenAtTheEnd();
};

void TestSettingsStore::init()
{
    kvsettings::Settings().clear();
    kvsettings::Settings().sync();
    kvtest::startSettingsAnew();
    QVERIFY(kvsettings::Store::instance());
}

// While a write of another writer holds Qt's lock beside the file, a
// change returns at once and is read at once; it reaches the disk once the
// lock goes.
void TestSettingsStore::writtenOffTheCallingThread()
{
    {
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    QLockFile other(kvsettings::lockPath(settingsFile()));
    QVERIFY(other.tryLock(0));

    QElapsedTimer clock;
    clock.start();
    {
        kvsettings::Settings settings;
        settings.beginGroup(QStringLiteral("Versand"));
        settings.setValue(QStringLiteral("Typ"), QStringLiteral("Hermes"));
        settings.endGroup();
    }
    const qint64 took = clock.elapsed();
    QVERIFY2(took < 1000, qPrintable(QStringLiteral("the change waited %1 ms for the lock").arg(took)));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    QCOMPARE(onDisk().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"));

    other.unlock();
    kvsettings::Settings settings;
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(onDisk().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
}

// Steps "set key=value", "remove key" (with every key below it), "clear";
// after each step memory reads what the steps so far made, and after a
// sync the disk holds the same.
void TestSettingsStore::changesInOrder_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("expected"); // "key=value", sorted

    QTest::newRow("set twice") << QStringList{"set A/x=1", "set A/x=2"} << QStringList{"A/x=2"};
    QTest::newRow("set, group removed, set again")
        << QStringList{"set A/x=1", "set A/y=2", "set B/z=3", "remove A", "set A/y=4"}
        << QStringList{"A/y=4", "B/z=3"};
    QTest::newRow("a key removed, not its neighbour of a longer name")
        << QStringList{"set A/x=1", "set A/xy=2", "set A/x/deep=3", "remove A/x"} << QStringList{"A/xy=2"};
    QTest::newRow("cleared, then set") << QStringList{"set A/x=1", "set top=2", "clear", "set C/w=5"}
                                       << QStringList{"C/w=5"};
    QTest::newRow("top-level keys") << QStringList{"set top=1", "set A/x=2", "remove top"} << QStringList{"A/x=2"};
}

void TestSettingsStore::changesInOrder()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QMap<QString, QString> now;
    for (const QString& step : steps) {
        kvsettings::Settings settings;
        if (step.startsWith(QLatin1String("set "))) {
            const QStringList pair = step.mid(4).split(QLatin1Char('='));
            settings.setValue(pair.at(0), pair.at(1));
            now.insert(pair.at(0), pair.at(1));
        } else if (step.startsWith(QLatin1String("remove "))) {
            const QString key = step.mid(7);
            settings.remove(key);
            for (auto it = now.begin(); it != now.end();)
                it = it.key() == key || it.key().startsWith(key + QLatin1Char('/')) ? now.erase(it) : std::next(it);
        } else {
            settings.clear();
            now.clear();
        }
        QCOMPARE(asRead(), now);
    }
    QStringList read;
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        read.append(it.key() + QLatin1Char('=') + it.value());
    QCOMPARE(read, expected);

    kvsettings::Settings settings;
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(asText(onDisk()), now);
    // Groups as QSettings names them.
    settings.beginGroup(QStringLiteral("A"));
    QStringList keys;
    for (const QString& key : expected) {
        if (key.startsWith(QLatin1String("A/")))
            keys.append(key.mid(2, key.indexOf(QLatin1Char('=')) - 2));
    }
    QCOMPARE(settings.childKeys(), keys);
}

// A key another writer put into the file (another process, a QSettings of
// its own) is read at the next read and stays when the program writes.
void TestSettingsStore::anotherWritersChangeKept()
{
    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    settings.sync();
    QCOMPARE(settings.value(QStringLiteral("Fremd/Wert")), QVariant());
    {
        QSettings other(settingsFile(), kvsettings::checkedFormat());
        other.setValue(QStringLiteral("Fremd/Wert"), QStringLiteral("von außen"));
        other.sync();
        QCOMPARE(other.status(), QSettings::NoError);
    }
    // Written before the program read the file again.
    settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    settings.sync();
    const QSettings::SettingsMap disk = onDisk();
    QCOMPARE(disk.value(QStringLiteral("Fremd/Wert")).toString(), QStringLiteral("von außen"));
    QCOMPARE(disk.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    QCOMPARE(settings.value(QStringLiteral("Fremd/Wert")).toString(), QStringLiteral("von außen"));
    // Removed by another writer: gone for the program too.
    {
        QSettings other(settingsFile(), kvsettings::checkedFormat());
        other.remove(QStringLiteral("Fremd"));
        other.sync();
    }
    QVERIFY(!settings.contains(QStringLiteral("Fremd/Wert")));
    QCOMPARE(settings.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
}

// On a full disk the old file stays, the change is read from memory and
// told; once there is room the report's retry writes it.
void TestSettingsStore::fullDisk_changeWaitsToldAndWrittenWithRoom()
{
    KV_NEED_OWN_MOUNTS();
    {
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
        settings.sync();
    }
    // Room for what the program keeps of settings of 8 KiB once they are
    // written: the file and, during a write, its new text (3 pages each),
    // its last good copy (3), the record of its keys with its new text and
    // Qt's lock (a page each). On a disk of 32 KiB the copy, written once
    // the file is saved, would leave no room for the next write's new text.
    kvtest::TinySettingsDisk disk(64);
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    kvtest::startSettingsAnew();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const int interval = report->retryInterval();
    const auto restore = qScopeGuard([report, interval] { report->setRetryInterval(interval); });
    report->setRetryInterval(300);
    {
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    const QByteArray before = kvtest::fileBytes(settingsFile());
    QVERIFY(disk.fill());

    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    settings.setValue(QStringLiteral("Versand/Hinweis"), QString(8192, QLatin1Char('x')));
    settings.sync();
    QCOMPARE(settings.status(), QSettings::AccessError);
    QTRY_VERIFY_WITH_TIMEOUT(report->isFailing(settingsFile()), 10000);
    QCOMPARE(kvtest::fileBytes(settingsFile()), before);
    QCOMPARE(settings.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    // However long the writes fail, one change per key waits: 500 choices
    // of one article, and keys of a group that is then removed, leave one
    // each.
    kvsettings::Store* store = kvsettings::Store::existing();
    QVERIFY(store);
    for (int i = 0; i < 500; ++i)
        settings.setValue(QStringLiteral("LastArtikelSelected/ARTNR"), QString::number(1000 + i));
    for (int i = 0; i < 10; ++i)
        settings.setValue(QStringLiteral("Alt/Schluessel%1").arg(i), i);
    settings.remove(QStringLiteral("Alt"));
    QCOMPARE(store->waitingCount(), 4);
    QCOMPARE(settings.value(QStringLiteral("LastArtikelSelected/ARTNR")).toString(), QStringLiteral("1499"));
    QVERIFY(!settings.contains(QStringLiteral("Alt/Schluessel3")));

    // A failed write leaves nothing behind that holds room.
    QCOMPARE(leftBeside(disk.folder()), QStringList());
    QVERIFY(disk.makeRoom());
    QTRY_VERIFY_WITH_TIMEOUT(!report->isFailing(settingsFile()), 20000);
    QCOMPARE(onDisk().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    QCOMPARE(onDisk().value(QStringLiteral("Versand/Hinweis")).toString().size(), 8192);
    QCOMPARE(onDisk().value(QStringLiteral("LastArtikelSelected/ARTNR")).toString(), QStringLiteral("1499"));
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    QCOMPARE(store->waitingCount(), 0);

    // Another write after the room came back, and what the next start
    // reads from the disk.
    settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("UPS"));
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
    const QSettings::SettingsMap next = onDisk();
    QCOMPARE(next.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("UPS"));
    QCOMPARE(next.value(QStringLiteral("LastArtikelSelected/ARTNR")).toString(), QStringLiteral("1499"));
    QCOMPARE(next.value(QStringLiteral("Versand/Hinweis")).toString().size(), 8192);
    QVERIFY(!next.contains(QStringLiteral("Alt/Schluessel3")));
    QCOMPARE(leftBeside(disk.folder()), QStringList());
}

// A run that ends right after its changes (the window closed after a
// choice) leaves them on the disk: the application's end writes them. Its
// writer meets another writer's lock first, let go only once the run has
// made its changes and is ending.
void TestSettingsStore::lastChangesWrittenAtTheEnd()
{
    QLockFile other(kvsettings::lockPath(settingsFile()));
    QVERIFY(other.tryLock(0));
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kChangeAndEnd)});
    QVERIFY(child.waitForStarted(30000));
    while (!child.canReadLine())
        QVERIFY(child.waitForReadyRead(30000));
    QCOMPARE(child.readLine(), QByteArray("changed\n"));
    // A run that left its writes behind has ended by now.
    child.waitForFinished(500);
    other.unlock();
    QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(60000));
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             child.readAllStandardError().constData());
    const QSettings::SettingsMap disk = onDisk();
    for (int i = 0; i < kChangesAtTheEnd; ++i)
        QCOMPARE(disk.value(QStringLiteral("Ende/Schluessel%1").arg(i)).toString(), QString::number(i));
    // The program of this process reads them as any outside change.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Ende/Schluessel7")).toInt(), 7);
}

int main(int argc, char** argv)
{
    kvtest::keepCryptoToTheEnd();
    if (argc == 2 && qstrcmp(argv[1], kChangeAndEnd) == 0)
        return changeAndEnd(argc, argv);
    KV_TEST_RUN(TestSettingsStore, argc, argv)
}
#include "tst_settingsstore.moc"
