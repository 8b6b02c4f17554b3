// The settings file kept whole: a last good copy beside it whenever the
// file is written whole, never of a lost one (empty, cut, unreadable, or
// emptied by a real full disk: the process mounts a tiny one of its own over
// the settings' folder), and the copy restored at the start when the file
// is found lost, with a German note of what came back.

#include "KvTest.h"

#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QSettings>
#include <QSize>

#include <memory>

namespace {

QString settingsFile()
{
    return QSettings().fileName();
}

QString copyFile()
{
    return SettingsGuard::copyPath(settingsFile());
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// What the customer keeps in the settings, with values of several kinds.
void storeCustomer(const QString& name = QStringLiteral("Muster"))
{
    QSettings settings;
    settings.setValue(QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org"));
    settings.setValue(QStringLiteral("Rechnungsadresse/Name"), name);
    settings.setValue(QStringLiteral("Rechnungsadresse/Ort"), QStringLiteral("Köln, Altstadt = Nord; \"am Rhein\""));
    settings.setValue(QStringLiteral("Versand/Typ"), 2);
    settings.setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    settings.setValue(QStringLiteral("MainWindow/size"), QSize(900, 700));
    settings.setValue(QStringLiteral("MainWindow/splitter"), QVariantList{200, 600});
}

} // namespace

class TestSettingsGuard : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();

    void copyKeptOfEveryWholeWrite();
    void lostFileRestoredAtStart_data();
    void lostFileRestoredAtStart();
    void wholeFileNeverReplaced();
    void copyNeverTakesALostFile_data();
    void copyNeverTakesALostFile();
    void fullDisk_fileAndCopyStay();
    void writeAfterALostFile_copyStays();
};

void TestSettingsGuard::init()
{
    delete SettingsGuard::instance(false);
    QSettings().clear();
    QSettings().sync();
    QFile::remove(copyFile());
}

// Every write of the settings, whoever makes it, leaves its copy beside
// them, readable by the customer alone.
void TestSettingsGuard::copyKeptOfEveryWholeWrite()
{
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray first = kvtest::fileBytes(settingsFile());
    QVERIFY(!first.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), first, 10000);
    QCOMPARE(QFileInfo(copyFile()).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
             QFileDevice::Permissions());

    storeCustomer(QStringLiteral("Neumann"));
    const QByteArray second = kvtest::fileBytes(settingsFile());
    QVERIFY(second != first);
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), second, 10000);
}

void TestSettingsGuard::lostFileRestoredAtStart_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("empty") << QStringLiteral("empty");
    QTest::newRow("blank lines") << QStringLiteral("blank");
    QTest::newRow("cut") << QStringLiteral("cut");
    QTest::newRow("unreadable") << QStringLiteral("unreadable");
}

void TestSettingsGuard::lostFileRestoredAtStart()
{
    QFETCH(QString, lost);
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    delete SettingsGuard::instance(false);

    QByteArray found;
    if (lost == QLatin1String("blank")) {
        found = "\n\n  \n";
    } else if (lost == QLatin1String("cut")) {
        found = good.left(good.size() / 2);
        while (found.endsWith('\n'))
            found.chop(1);
    } else if (lost == QLatin1String("unreadable")) {
        found = QByteArray("[Userdata\nuser\n") + QByteArray(32, '\0') + '\n';
    }
    QVERIFY(writeBytes(settingsFile(), found));

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QCOMPARE(kvtest::fileBytes(settingsFile()), good);
    QVERIFY(guard->foundBroken());
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(QSettings().value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Muster"));
    QCOMPARE(QSettings().value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toBool(), true);
    // The customer is told what came back, from when, once.
    const QString note = guard->takeRestoreNote();
    for (const QString& part : {QStringLiteral("wiederhergestellt"), QStringLiteral("Ihre Anmeldung"),
                                QStringLiteral("Ihre Adressen"), QStringLiteral("die Versandart"),
                                QStringLiteral("Datenschutzerklärung"),
                                QFileInfo(copyFile()).lastModified().toString(QStringLiteral("dd.MM.yyyy"))})
        QVERIFY2(note.contains(part), qPrintable(part + QStringLiteral(" missing in: ") + note));
    QVERIFY2(!note.contains(QStringLiteral("Zahlungsart")), qPrintable(note));
    QCOMPARE(guard->takeRestoreNote(), QString());
}

// A whole file is the customer's latest: the start leaves it, even when the
// copy is older.
void TestSettingsGuard::wholeFileNeverReplaced()
{
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray older = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), older, 10000);
    // The program ends before its guard saw the last write.
    delete SettingsGuard::instance(false);
    storeCustomer(QStringLiteral("Neumann"));
    const QByteArray latest = kvtest::fileBytes(settingsFile());
    QVERIFY(latest != older);

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QCOMPARE(kvtest::fileBytes(settingsFile()), latest);
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    QCOMPARE(QSettings().value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Neumann"));
}

// A settings file lost (emptied, cut inside a value, a broken line before
// whole ones, or whole lines lost at its end) never becomes the copy; the
// next start restores the copy over a file it can tell is lost (a file cut
// at a line end reads as whole there).
void TestSettingsGuard::copyNeverTakesALostFile_data()
{
    QTest::addColumn<QString>("lost");
    QTest::addColumn<bool>("restored");
    QTest::newRow("emptied") << QStringLiteral("empty") << true;
    QTest::newRow("cut inside a value") << QStringLiteral("cut") << true;
    QTest::newRow("broken line before whole ones") << QStringLiteral("broken") << true;
    QTest::newRow("lost its last lines") << QStringLiteral("lines") << false;
}

void TestSettingsGuard::copyNeverTakesALostFile()
{
    QFETCH(QString, lost);
    QFETCH(bool, restored);
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);

    QByteArray damaged;
    if (lost == QLatin1String("cut"))
        damaged = good.left(good.size() - 3);
    else if (lost == QLatin1String("broken"))
        damaged = "[Userdata\nuser=x\n\n" + good;
    else if (lost == QLatin1String("lines"))
        damaged = good.left(good.lastIndexOf('\n', good.size() - 2) + 1);
    QVERIFY(writeBytes(settingsFile(), damaged));

    const bool kept = guard->check();
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    QVERIFY(!kept);

    guard = kvtest::startSettingsAnew();
    QCOMPARE(guard->foundBroken(), restored);
    if (!restored)
        return;
    QCOMPARE(kvtest::fileBytes(settingsFile()), good);
    QVERIFY(!guard->takeRestoreNote().isEmpty());
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
}

// A full disk at a write: the settings file stays byte for byte, the write
// reports its failure, the copy stays; with room again the next write puts
// the pending change down beside every other key, and the copy follows.
void TestSettingsGuard::fullDisk_fileAndCopyStay()
{
    KV_NEED_OWN_MOUNTS();
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());
    {
        QSettings settings;
        settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QCOMPARE(kvtest::fileBytes(settingsFile()), good);
    QVERIFY(guard->check());
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    // Another write while the disk is full: still as it was.
    QSettings().setValue(QStringLiteral("Versand/Art"), QStringLiteral("Post"));
    QSettings().sync();
    QCOMPARE(kvtest::fileBytes(settingsFile()), good);

    QVERIFY(disk.makeRoom());
    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QSettings().sync();
    const kvsettings::OnDisk after = kvsettings::readFromDisk(settingsFile());
    QCOMPARE(after.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(after.values.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(after.values.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Neumann"));
    QCOMPARE(after.values.value(QStringLiteral("Versand/Art")).toString(), QStringLiteral("Post"));
    QVERIFY(guard->check());
    QCOMPARE(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()));
}

// After a lost file the program reads nothing of what was lost; what it
// writes then is only a part of the customer's settings and never replaces
// the copy.
void TestSettingsGuard::writeAfterALostFile_copyStays()
{
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    QVERIFY(writeBytes(settingsFile(), QByteArray()));
    guard->check();

    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QVERIFY(!kvtest::fileBytes(settingsFile()).isEmpty());
    const bool kept = guard->check();
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    QVERIFY(!kept);
}

KV_TEST_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
