// The settings file kept whole: a last good copy beside it whenever the
// file is written whole, never of a lost one (empty, cut, unreadable, or
// emptied by a real full disk: the process mounts a tiny one of its own over
// the settings' folder), and the copy restored at the start when the file
// is found lost, with a German note of what came back.

#include "KvTest.h"

#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QPoint>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QSize>

#include <QScopeGuard>

#include <cerrno>
#include <cstring>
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

// The keys and values of a settings text, as the program reads them.
QVariantMap valuesOf(const QByteArray& text)
{
    QVariantMap values;
    const QSettings::SettingsMap map = kvsettings::fromIni(text);
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key(), it.value());
    return values;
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

// The text without the lines of the group [group].
QByteArray withoutGroup(const QByteArray& text, const QByteArray& group)
{
    QByteArray out;
    bool inGroup = false;
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith('['))
            inGroup = line == '[' + group + ']';
        if (!inGroup)
            out += line + '\n';
    }
    out.chop(1);
    return out;
}

// Waits until the copy beside the settings holds what the file holds.
bool copyFollowed()
{
    return QTest::qWaitFor(
        []() { return kvtest::fileBytes(copyFile()) == kvtest::fileBytes(settingsFile()); }, 10000);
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
    void keysLostBetweenRuns_backAtStart_data();
    void keysLostBetweenRuns_backAtStart();
    void logoutThenRestart_loginStaysGone_data();
    void logoutThenRestart_loginStaysGone();
    void olderRecordOrCopy_logoutStays_data();
    void olderRecordOrCopy_logoutStays();
    void lostFileWithoutCopy_keptAsItIs_data();
    void lostFileWithoutCopy_keptAsItIs();
    void fullDisk_fileAndCopyStay();
    void writeAfterALostFile_keysBack();
    void fileLackingRecordedKeys_notWhole();
    void removedFile_startsAnewForGood_data();
    void removedFile_startsAnewForGood();
    void removedFile_copyLeftBehindNeverPutBack();
    void failedPutBack_copyStaysThroughAGoodWrite();
    void olderCopy_putsNothingBack_data();
    void olderCopy_putsNothingBack();
    void writeBetweenTheTwoReads_noBoxRecordWhole_data();
    void writeBetweenTheTwoReads_noBoxRecordWhole();
};

void TestSettingsGuard::init()
{
    delete SettingsGuard::instance(false);
    QSettings().clear();
    QSettings().sync();
    QFile::remove(copyFile());
    QFile::remove(kvsettings::keysRecordPath(settingsFile()));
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
    QVERIFY(guard->noteTellsRestored());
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

// A settings file lost while the program runs (emptied, cut inside a
// value, a broken line before whole ones, or whole lines lost at its end)
// never becomes the copy: the guard puts the copy's keys back as soon as it
// sees the file, and says so; a new start then finds the file whole.
void TestSettingsGuard::copyNeverTakesALostFile_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("emptied") << QStringLiteral("empty");
    QTest::newRow("cut inside a value") << QStringLiteral("cut");
    QTest::newRow("broken line before whole ones") << QStringLiteral("broken");
    QTest::newRow("lost its last lines") << QStringLiteral("lines");
}

void TestSettingsGuard::copyNeverTakesALostFile()
{
    QFETCH(QString, lost);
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

    QSignalSpy restored(guard, &SettingsGuard::restored);
    const bool kept = guard->check();
    QVERIFY(!kept);
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    QCOMPARE(restored.size(), 1);
    QCOMPARE(valuesOf(kvtest::fileBytes(settingsFile())), valuesOf(good));
    QCOMPARE(QSettings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("2"));
    const QString note = guard->takeRestoreNote();
    QVERIFY2(note.contains(QStringLiteral("Sicherung")), qPrintable(note));

    guard = kvtest::startSettingsAnew();
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
}

// What a new start finds: a file that lacks keys the program's last write
// held gets them back from the last good copy, which stays as it was, and
// the customer is told; the program's own removals stay removed.
void TestSettingsGuard::keysLostBetweenRuns_backAtStart_data()
{
    QTest::addColumn<QString>("found");
    QTest::addColumn<bool>("withRecord");
    QTest::newRow("cut at a line end") << QStringLiteral("head") << true;
    QTest::newRow("only [LastArtikelSelected]") << QStringLiteral("article") << true;
    QTest::newRow("emptied during the run, then one write") << QStringLiteral("emptied and written") << true;
    // A file of an earlier version, with no record beside it: the copy's
    // keys count.
    QTest::newRow("cut at a line end, no record") << QStringLiteral("head") << false;
}

void TestSettingsGuard::keysLostBetweenRuns_backAtStart()
{
    QFETCH(QString, found);
    QFETCH(bool, withRecord);
    kvtest::startSettingsAnew();
    storeCustomer();
    QSettings().setValue(QStringLiteral("LastArtikelSelected/Artikel"), QStringLiteral("10x15"));
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    // The program ends.
    delete SettingsGuard::instance(false);

    if (found == QLatin1String("head")) {
        // The first lines of a good file, as "head" leaves them: the login
        // and the shipping are gone.
        const QList<QByteArray> lines = good.split('\n');
        QByteArray head;
        for (const QByteArray& line : lines) {
            if (line.startsWith("[Rechnungsadresse]"))
                break;
            head += line + '\n';
        }
        QVERIFY(head.contains("[LastArtikelSelected]") && !head.contains("Userdata"));
        QVERIFY(writeBytes(settingsFile(), head));
    } else if (found == QLatin1String("article")) {
        QVERIFY(writeBytes(settingsFile(), "[LastArtikelSelected]\nArtikel=10x15\n"));
    } else {
        // Emptied by another program while this one ran (its guard did
        // not look before it ended), then written once by the program.
        QVERIFY(writeBytes(settingsFile(), QByteArray()));
        QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
        QSettings().sync();
        QVERIFY(!kvtest::fileBytes(settingsFile()).contains("Userdata"));
    }
    if (!withRecord)
        QVERIFY(QFile::remove(kvsettings::keysRecordPath(settingsFile())));

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    QVERIFY(guard->foundBroken());
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(QSettings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("2"));
    QCOMPARE(QSettings().value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    QVariantMap expected = valuesOf(good);
    if (found == QLatin1String("emptied and written"))
        expected.insert(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QCOMPARE(valuesOf(kvtest::fileBytes(settingsFile())), expected);
    const QString note = guard->takeRestoreNote();
    for (const QString& part : {QStringLiteral("unvollständig"), QStringLiteral("Ihre Anmeldung"),
                                QStringLiteral("die Versandart")})
        QVERIFY2(note.contains(part), qPrintable(part + QStringLiteral(" missing in: ") + note));
    // Once: the file is whole now, and the copy may follow it.
    QTRY_COMPARE_WITH_TIMEOUT(valuesOf(kvtest::fileBytes(copyFile())), expected, 10000);
    guard = kvtest::startSettingsAnew();
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
}

// A logout removes the login: neither the copy taken before it nor a new
// start brings it back, whether the guard saw the write or the program
// ended first.
void TestSettingsGuard::logoutThenRestart_loginStaysGone_data()
{
    QTest::addColumn<bool>("copyFollowed");
    QTest::newRow("the copy followed the logout") << true;
    QTest::newRow("the program ended before the copy followed") << false;
}

void TestSettingsGuard::logoutThenRestart_loginStaysGone()
{
    QFETCH(bool, copyFollowed);
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    if (!copyFollowed)
        delete SettingsGuard::instance(false);
    QSettings().remove(QStringLiteral("Userdata"));
    QSettings().sync();
    const QByteArray loggedOut = kvtest::fileBytes(settingsFile());
    QVERIFY(!loggedOut.contains("Userdata"));
    if (copyFollowed)
        QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), loggedOut, 10000);
    else
        QCOMPARE(kvtest::fileBytes(copyFile()), good);
    delete SettingsGuard::instance(false);

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QCOMPARE(kvtest::fileBytes(settingsFile()), loggedOut);
    QVERIFY(!QSettings().contains(QStringLiteral("Userdata/user")));
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
}

// A logout, then the record of the keys and the last good copy, or one of
// them, put back as a backup of the folder held them before (the program
// ended, or still runs and writes before its guard looks): the login
// stays gone, nothing is said to be missing or put back, at this start or
// the next; the files beside the settings follow the file again.
void TestSettingsGuard::olderRecordOrCopy_logoutStays_data()
{
    QTest::addColumn<QStringList>("older");
    QTest::addColumn<bool>("whileRunning");
    // The record is gone at the start (removed, as by a clean-up tool).
    QTest::addColumn<bool>("recordGone");
    QTest::newRow("record and copy") << QStringList{QStringLiteral(".keys"), QStringLiteral(".bak")} << false
                                     << false;
    QTest::newRow("record alone") << QStringList{QStringLiteral(".keys")} << false << false;
    QTest::newRow("copy alone") << QStringList{QStringLiteral(".bak")} << false << false;
    QTest::newRow("record and copy, a write while the program runs")
        << QStringList{QStringLiteral(".keys"), QStringLiteral(".bak")} << true << false;
    QTest::newRow("copy alone, the record gone") << QStringList{QStringLiteral(".bak")} << false << true;
}

void TestSettingsGuard::olderRecordOrCopy_logoutStays()
{
    QFETCH(QStringList, older);
    QFETCH(bool, whileRunning);
    QFETCH(bool, recordGone);
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
    QMap<QString, QByteArray> backup;
    for (const QString& suffix : std::as_const(older))
        backup.insert(suffix, kvtest::fileBytes(settingsFile() + suffix));
    QVERIFY(kvtest::fileBytes(settingsFile() + QStringLiteral(".keys")).contains("Userdata"));

    // The logout, seen by the guard.
    QSettings().remove(QStringLiteral("Userdata"));
    QSettings().sync();
    const QByteArray loggedOut = kvtest::fileBytes(settingsFile());
    QVERIFY(!loggedOut.contains("Userdata"));
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), loggedOut, 10000);
    if (!whileRunning)
        delete SettingsGuard::instance(false);
    for (auto it = backup.cbegin(); it != backup.cend(); ++it)
        QVERIFY(writeBytes(settingsFile() + it.key(), it.value()));

    if (whileRunning) {
        // The program writes before its guard looks.
        QSignalSpy restored(guard, &SettingsGuard::restored);
        QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
        QSettings().sync();
        guard->check();
        QCOMPARE(restored.size(), 0);
        QCOMPARE(guard->takeRestoreNote(), QString());
        delete SettingsGuard::instance(false);
    }
    if (recordGone)
        QVERIFY(QFile::remove(kvsettings::keysRecordPath(settingsFile())));
    guard = kvtest::startSettingsAnew();

    QVERIFY(!QSettings().contains(QStringLiteral("Userdata/user")));
    QVERIFY(!kvtest::fileBytes(settingsFile()).contains("Userdata"));
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    // The record and the copy are the file's again, and so the next start
    // says nothing either.
    QTRY_VERIFY_WITH_TIMEOUT(!kvtest::fileBytes(copyFile()).contains("Userdata"), 10000);
    QVERIFY(!kvtest::fileBytes(kvsettings::keysRecordPath(settingsFile())).contains("Userdata"));
    delete SettingsGuard::instance(false);
    guard = kvtest::startSettingsAnew();
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    QVERIFY(!QSettings().contains(QStringLiteral("Userdata/user")));
}

// Without a last good copy, a lost file is never replaced: what it holds
// stays readable; the customer is told what lacks and cannot come back.
void TestSettingsGuard::lostFileWithoutCopy_keptAsItIs_data()
{
    QTest::addColumn<QString>("lost");
    QTest::newRow("cut inside a value") << QStringLiteral("cut");
    QTest::newRow("cut at a line end") << QStringLiteral("head");
}

void TestSettingsGuard::lostFileWithoutCopy_keptAsItIs()
{
    QFETCH(QString, lost);
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    delete SettingsGuard::instance(false);
    QFile::remove(copyFile());
    const QByteArray damaged = lost == QLatin1String("cut") ? good.left(good.size() - 3)
                                                           : good.left(good.indexOf("[Rechnungsadresse]"));
    QVERIFY(writeBytes(settingsFile(), damaged));

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QCOMPARE(kvtest::fileBytes(settingsFile()), damaged);
    QVERIFY(!QFileInfo::exists(copyFile()));
    QCOMPARE(QSettings().value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    if (lost == QLatin1String("head")) {
        const QString note = guard->takeRestoreNote();
        QVERIFY2(note.contains(QStringLiteral("keine Sicherung")) && note.contains(QStringLiteral("Ihre Anmeldung")),
                 qPrintable(note));
        // Told once: the next start takes the file as it is now.
        guard = kvtest::startSettingsAnew();
        QCOMPARE(guard->takeRestoreNote(), QString());
        QVERIFY(!guard->foundBroken());
        QCOMPARE(kvtest::fileBytes(settingsFile()), damaged);
    }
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
    // Written off the window's thread: it follows shortly.
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
}

// A file emptied while the program runs and written once by the program
// before the guard looked holds only that write: the guard puts the rest
// back from the copy and says so; the copy never takes the part.
void TestSettingsGuard::writeAfterALostFile_keysBack()
{
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    QSignalSpy restored(guard, &SettingsGuard::restored);
    QVERIFY(writeBytes(settingsFile(), QByteArray()));
    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QSettings().sync();
    QVERIFY(!kvtest::fileBytes(settingsFile()).contains("Userdata"));

    const bool kept = guard->check();
    QVERIFY(!kept);
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
    QCOMPARE(restored.size(), 1);
    QVERIFY(!guard->takeRestoreNote().isEmpty());
    QVariantMap expected = valuesOf(good);
    expected.insert(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QCOMPARE(valuesOf(kvtest::fileBytes(settingsFile())), expected);
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    // Whole again: the copy follows.
    QVERIFY(guard->check());
    QTRY_COMPARE_WITH_TIMEOUT(valuesOf(kvtest::fileBytes(copyFile())), expected, 10000);
}

// Whole is what holds every key the program's writes are to hold, not only
// what the settings read back from the same file hold: read after a new
// start, a file that lost lines holds all the settings know of.
void TestSettingsGuard::fileLackingRecordedKeys_notWhole()
{
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    delete SettingsGuard::instance(false);
    const QByteArray head = good.left(good.indexOf("[Rechnungsadresse]"));
    QVERIFY(writeBytes(settingsFile(), head));
    // Read anew, as a new start reads it.
    const QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("Userdata/user")));
    const kvsettings::OnDisk disk = kvsettings::readFromDisk(settingsFile());
    QCOMPARE(disk.state, kvsettings::OnDisk::State::Read);
    QVERIFY(!kvsettings::isWhole(disk, settings));
    QVERIFY(QFile::remove(kvsettings::keysRecordPath(settingsFile())));
    QVERIFY(kvsettings::isWhole(disk, settings));
}

// A settings file removed between runs (as support advises, or by a
// clean-up tool), with or without the files beside it: the run starts from
// nothing, and nothing of the old file comes back, neither while the
// program writes and looks nor at the next start; nothing beside the new
// file holds the old login.
void TestSettingsGuard::removedFile_startsAnewForGood_data()
{
    QTest::addColumn<QStringList>("removed");
    // The folder protected while the run starts: what lies beside the
    // removed file cannot go with it then.
    QTest::addColumn<bool>("protectedAtStart");
    QTest::newRow("the file alone") << QStringList{QString()} << false;
    QTest::newRow("the file and its record") << QStringList{QString(), QStringLiteral(".keys")} << false;
    QTest::newRow("the file and its copy") << QStringList{QString(), QStringLiteral(".bak")} << false;
    QTest::newRow("the file alone, its folder protected at the start") << QStringList{QString()} << true;
}

void TestSettingsGuard::removedFile_startsAnewForGood()
{
    QFETCH(QStringList, removed);
    QFETCH(bool, protectedAtStart);
    if (protectedAtStart)
        KV_NEED_OWN_MOUNTS();
    kvtest::startSettingsAnew();
    storeCustomer();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
    delete SettingsGuard::instance(false);
    for (const QString& suffix : std::as_const(removed))
        QVERIFY(QFile::remove(settingsFile() + suffix));
    const auto oldLoginLeft = []() -> QString {
        for (const QString& path : {settingsFile(), copyFile(), kvsettings::keysRecordPath(settingsFile())}) {
            if (kvtest::fileBytes(path).contains("Userdata"))
                return path;
        }
        return QSettings().contains(QStringLiteral("Userdata/user")) ? QStringLiteral("the settings") : QString();
    };

    const QString folder = QFileInfo(settingsFile()).absolutePath();
    QString protectedPath;
    auto undo = qScopeGuard([&protectedPath] {
        if (!protectedPath.isEmpty())
            kvtest::unmountTinyDisk(protectedPath);
    });
    if (protectedAtStart) {
        QVERIFY2(kvtest::mountReadOnly(folder), std::strerror(errno));
        protectedPath = folder;
    }

    SettingsGuard* guard = kvtest::startSettingsAnew();
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    if (protectedAtStart) {
        kvtest::unmountTinyDisk(protectedPath);
        protectedPath.clear();
    } else {
        QCOMPARE(oldLoginLeft(), QString());
    }

    // The run writes, and its guard looks after each write.
    QSignalSpy restored(guard, &SettingsGuard::restored);
    QSettings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    QSettings().sync();
    guard->check();
    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QSettings().sync();
    guard->check();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
    QCOMPARE(restored.size(), 0);
    QCOMPARE(oldLoginLeft(), QString());
    QVERIFY(!QSettings().contains(QStringLiteral("Rechnungsadresse/Name")));

    guard = kvtest::startSettingsAnew();
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    QCOMPARE(oldLoginLeft(), QString());
    QCOMPARE(QSettings().value(QStringLiteral("MainWindow/pos")).toPoint(), QPoint(20, 20));
}

// A settings file removed between runs whose copy could not go with it (its
// folder protected at the start): the new file, emptied by another program
// before the guard looked, never gets the old file's copy put back, nor a
// key of it.
void TestSettingsGuard::removedFile_copyLeftBehindNeverPutBack()
{
    KV_NEED_OWN_MOUNTS();
    kvtest::startSettingsAnew();
    storeCustomer();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
    delete SettingsGuard::instance(false);
    QVERIFY(QFile::remove(settingsFile()));
    const QString folder = QFileInfo(settingsFile()).absolutePath();
    QVERIFY2(kvtest::mountReadOnly(folder), std::strerror(errno));
    QString protectedPath = folder;
    auto undo = qScopeGuard([&protectedPath] {
        if (!protectedPath.isEmpty())
            kvtest::unmountTinyDisk(protectedPath);
    });
    SettingsGuard* guard = kvtest::startSettingsAnew();
    kvtest::unmountTinyDisk(protectedPath);
    protectedPath.clear();
    QVERIFY(kvtest::fileBytes(copyFile()).contains("Userdata"));

    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QSettings().sync();
    QVERIFY(writeBytes(settingsFile(), QByteArray()));
    guard->check();
    guard->takeRestoreNote();
    QVERIFY2(!kvtest::fileBytes(settingsFile()).contains("Userdata"), kvtest::fileBytes(settingsFile()).constData());
    QVERIFY(!QSettings().contains(QStringLiteral("Userdata/user")));
    QVERIFY(!QSettings().contains(QStringLiteral("Rechnungsadresse/Name")));
    // The program writes on: the copy becomes the new file's.
    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(30, 30));
    QSettings().sync();
    guard->check();
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), kvtest::fileBytes(settingsFile()), 10000);
    QVERIFY(!kvtest::fileBytes(copyFile()).contains("Userdata"));
}

// A lost file whose copy could not be put back at the start (no room) is
// not what the copy may become: a write after room was made leaves the
// copy as it was, for the customer's next start.
void TestSettingsGuard::failedPutBack_copyStaysThroughAGoodWrite()
{
    KV_NEED_OWN_MOUNTS();
    kvtest::startSettingsAnew();
    storeCustomer();
    const QByteArray good = kvtest::fileBytes(settingsFile());
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(copyFile()), good, 10000);
    delete SettingsGuard::instance(false);
    // Cut inside a value, by a program that knew no record of the keys.
    const QByteArray cut = good.left(good.indexOf("kunde@") + 3);
    QVERIFY(writeBytes(settingsFile(), cut));
    QVERIFY(QFile::remove(kvsettings::keysRecordPath(settingsFile())));
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fillUpTo(0));

    SettingsGuard* guard = kvtest::startSettingsAnew();
    QVERIFY(guard->foundBroken());
    const QString note = guard->takeRestoreNote();
    QVERIFY2(note.contains(QStringLiteral("nicht zurückgeschrieben")), qPrintable(note));
    QCOMPARE(kvtest::fileBytes(settingsFile()), cut);

    QVERIFY(disk.makeRoom());
    QSettings().setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
    QSettings().sync();
    QCOMPARE(QSettings().status(), QSettings::NoError);
    QVERIFY(kvtest::fileBytes(settingsFile()).contains("pos"));
    QVERIFY(!guard->check());
    // The guard's copies are written in order: one started now would be on
    // the disk once the guard goes.
    delete SettingsGuard::instance(false);
    QCOMPARE(kvtest::fileBytes(copyFile()), good);
}

// A copy older than the settings file's last write puts nothing back,
// whatever the file lost: not the login of an account the customer left
// (logged out, or logged in with another one since), neither into a file
// that lost its [Userdata] nor in place of an emptied file; the customer is
// told what was lost, once, and nobody is logged in.
void TestSettingsGuard::olderCopy_putsNothingBack_data()
{
    QTest::addColumn<QStringList>("since");
    QTest::addColumn<QString>("found");
    // The key the older copy holds and the file lost, and how the note
    // names its part (empty: not named).
    QTest::addColumn<QString>("lostKey");
    QTest::addColumn<QString>("named");
    const QString login = QStringLiteral("Userdata/user");
    const QString yourLogin = QStringLiteral("Ihre Anmeldung");
    QTest::newRow("another account since, [Userdata] removed")
        << QStringList{QStringLiteral("other account")} << QStringLiteral("without its group") << login << yourLogin;
    QTest::newRow("another address since, [Rechnungsadresse] removed")
        << QStringList{QStringLiteral("other address")} << QStringLiteral("without its group")
        << QStringLiteral("Rechnungsadresse/Name") << QStringLiteral("Ihre Adressen");
    QTest::newRow("logged out since, the settings emptied")
        << QStringList{QStringLiteral("logout")} << QStringLiteral("emptied") << login << QString();
    QTest::newRow("another account since, the settings emptied")
        << QStringList{QStringLiteral("other account")} << QStringLiteral("emptied") << login << yourLogin;
    QTest::newRow("another account since, the settings cut")
        << QStringList{QStringLiteral("other account")} << QStringLiteral("cut") << login << yourLogin;
    // A file put back from before the logout, its login taken out: only the
    // record knows the later writes.
    QTest::newRow("logged out and in again since, an older file without login")
        << QStringList{QStringLiteral("logout"), QStringLiteral("other account")} << QStringLiteral("older file")
        << login << yourLogin;
    // Written again by another program, without the first line that
    // numbers it.
    QTest::newRow("logged out and in again since, the file unnumbered without login")
        << QStringList{QStringLiteral("logout"), QStringLiteral("other account")} << QStringLiteral("unnumbered")
        << login << yourLogin;
}

void TestSettingsGuard::olderCopy_putsNothingBack()
{
    QFETCH(QStringList, since);
    QFETCH(QString, found);
    QFETCH(QString, lostKey);
    QFETCH(QString, named);
    kvtest::startSettingsAnew();
    storeCustomer();
    QVERIFY(copyFollowed());
    const QByteArray firstCopy = kvtest::fileBytes(copyFile());
    const QByteArray firstFile = kvtest::fileBytes(settingsFile());
    const QString oldValue = QSettings().value(lostKey).toString();
    for (const QString& step : std::as_const(since)) {
        if (step == QLatin1String("logout"))
            QSettings().remove(QStringLiteral("Userdata"));
        else if (step == QLatin1String("other account"))
            QSettings().setValue(QStringLiteral("Userdata/user"), QStringLiteral("zweite@example.org"));
        else
            QSettings().setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        QSettings().sync();
        QVERIFY(copyFollowed());
    }
    QVERIFY(kvsettings::generationOf(kvtest::fileBytes(settingsFile()))->file
            > kvsettings::generationOf(firstCopy)->file);
    delete SettingsGuard::instance(false);
    // The older copy back beside the file, and the file loses the key.
    QVERIFY(writeBytes(copyFile(), firstCopy));
    const QByteArray last = kvtest::fileBytes(settingsFile());
    const QByteArray group = lostKey.section(QLatin1Char('/'), 0, 0).toLatin1();
    QByteArray damaged;
    if (found == QLatin1String("without its group"))
        damaged = withoutGroup(last, group);
    else if (found == QLatin1String("cut"))
        damaged = last.left(last.indexOf('[' + group + ']') + 6);
    else if (found == QLatin1String("older file"))
        damaged = withoutGroup(firstFile, group);
    else if (found == QLatin1String("unnumbered"))
        damaged = withoutGroup(last.mid(last.indexOf('\n') + 1), group);
    QVERIFY(writeBytes(settingsFile(), damaged));

    SettingsGuard* guard = kvtest::startSettingsAnew();

    QVERIFY2(QSettings().value(lostKey).toString() != oldValue, qPrintable(oldValue));
    QVERIFY(!kvtest::fileBytes(settingsFile()).contains(oldValue.toUtf8()));
    if (lostKey.startsWith(QLatin1String("Userdata/")))
        QVERIFY(!QSettings().contains(lostKey));
    // The lost file is kept as it was found (what it holds stays readable).
    if (found == QLatin1String("emptied") || found == QLatin1String("cut"))
        QCOMPARE(kvtest::fileBytes(settingsFile()), damaged);
    QVERIFY(guard->foundBroken());
    // Told as what it is: nothing came back.
    QVERIFY(!guard->noteTellsRestored());
    const QString note = guard->takeRestoreNote();
    QVERIFY2(note.contains(QStringLiteral("älter")) && note.contains(QStringLiteral("Bitte geben Sie")),
             qPrintable(note));
    if (!named.isEmpty())
        QVERIFY2(note.contains(named), qPrintable(note));
    else
        QVERIFY2(!note.contains(QStringLiteral("Ihre Anmeldung")), qPrintable(note));
    QVERIFY2(!note.contains(QStringLiteral("ergänzt:")) && !note.contains(QStringLiteral("wiederhergestellt")),
             qPrintable(note));

    // Told once; what was lost stays lost.
    delete SettingsGuard::instance(false);
    guard = kvtest::startSettingsAnew();
    QCOMPARE(guard->takeRestoreNote(), QString());
    QVERIFY(QSettings().value(lostKey).toString() != oldValue);
}

// A write of the program landing between the guard's read of the settings
// file and its read of the record of the file's keys (new keys: the
// record of the newer file beside the file it replaces), or a write under
// way whose record is written and whose file is not committed yet, is no
// loss: no box, and the record keeps every key, so that a real loss of
// them later is still seen and put back.
void TestSettingsGuard::writeBetweenTheTwoReads_noBoxRecordWhole_data()
{
    QTest::addColumn<bool>("underWay");
    QTest::newRow("a write between the two reads") << false;
    QTest::newRow("a write under way, its file not committed") << true;
}

void TestSettingsGuard::writeBetweenTheTwoReads_noBoxRecordWhole()
{
    QFETCH(bool, underWay);
    SettingsGuard* guard = kvtest::startSettingsAnew();
    storeCustomer();
    QVERIFY(copyFollowed());
    // A write the guard has not looked at yet.
    {
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("MainWindow/pos"), QPoint(20, 20));
        settings.sync();
    }
    const auto newKeys = [](QSettings::SettingsMap& map) {
        map.insert(QStringLiteral("Payment/Art"), QStringLiteral("PayPal"));
        map.insert(QStringLiteral("Versand/Art"), QStringLiteral("DHL"));
    };
    int landed = 0;
    // The next write, as the store makes it: under Qt's lock beside the
    // file, its record written before its file is committed.
    QLockFile lock(kvsettings::lockPath(settingsFile()));
    QSaveFile out(settingsFile());
    if (underWay) {
        QVERIFY(lock.tryLock(5000));
        QSettings::SettingsMap map = kvsettings::readSettingsFile(settingsFile());
        newKeys(map);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QVERIFY(kvsettings::writeIni(out, map, kvsettings::writerContext()));
        QVERIFY(kvsettings::expectedKeys(settingsFile()).contains(QStringLiteral("Payment/Art")));
        QVERIFY(!kvtest::fileBytes(settingsFile()).contains("Payment"));
    } else {
        guard->setBetweenReads([&landed, &newKeys]() {
            if (landed++ != 0)
                return;
            QSettings::SettingsMap map;
            newKeys(map);
            kvsettings::Settings settings;
            for (auto it = map.cbegin(); it != map.cend(); ++it)
                settings.setValue(it.key(), it.value());
            settings.sync();
            QCOMPARE(settings.status(), QSettings::NoError);
        });
    }
    auto noHook = qScopeGuard([guard]() { guard->setBetweenReads({}); });
    QSignalSpy restored(guard, &SettingsGuard::restored);

    guard->check();

    if (underWay) {
        QCOMPARE(restored.size(), 0);
        QVERIFY(kvsettings::expectedKeys(settingsFile()).contains(QStringLiteral("Payment/Art")));
        QVERIFY(out.commit());
        lock.unlock();
        // The guard looks again once the write has ended.
        QTRY_VERIFY_WITH_TIMEOUT(guard->check() && copyFollowed(), 10000);
    } else {
        QVERIFY(landed >= 1);
    }
    QCOMPARE(restored.size(), 0);
    QCOMPARE(guard->takeRestoreNote(), QString());
    const QVariantMap onDisk = valuesOf(kvtest::fileBytes(settingsFile()));
    QVERIFY(onDisk.contains(QStringLiteral("Payment/Art")));
    QCOMPARE(kvsettings::expectedKeys(settingsFile()), onDisk.keys());
    noHook.dismiss();
    guard->setBetweenReads({});

    // A later loss of the new keys is seen: they come back from the copy.
    QTRY_VERIFY_WITH_TIMEOUT(guard->check() && copyFollowed(), 10000);
    delete SettingsGuard::instance(false);
    QVERIFY(writeBytes(settingsFile(), withoutGroup(kvtest::fileBytes(settingsFile()), "Payment")));
    guard = kvtest::startSettingsAnew();
    QCOMPARE(QSettings().value(QStringLiteral("Payment/Art")).toString(), QStringLiteral("PayPal"));
    QVERIFY2(guard->takeRestoreNote().contains(QStringLiteral("die Zahlungsart")), "the payment told back");
}

KV_TEST_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
