// The settings after a run with an administrator's rights: the settings
// file, the record of its keys and its last good copy may belong to root.
// The customer is told at the start which of them and why (never a
// write-protected folder: the folder is the customer's), and what the
// customer chooses meanwhile is written, record and copy with it, once the
// files are given back, in the same run.
//
// The process starts as root and acts as an unprivileged customer for each
// row (kvtest::AsCustomer): an administrator would write any file.

#include "AppStart.h"
#include "AppTestWindow.h"
#include "BuildPaths.h"
#include "KvKit.h"
#include "OtherOwner.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include "SettingsAccess.h"
#include "SettingsBox.h"
#include "SettingsFormat.h"
#include "SettingsGroupNames.h"
#include "SettingsGuard.h"
#include "WebDialog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTextDocumentFragment>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString settingsFile()
{
    return QFileInfo(kvsettings::Settings().fileName()).absoluteFilePath();
}

// The files of the settings by the names the rows use.
QString fileOf(const QString& name)
{
    if (name == QLatin1String("record"))
        return kvsettings::keysRecordPath(settingsFile());
    if (name == QLatin1String("copy"))
        return SettingsGuard::copyPath(settingsFile());
    return settingsFile();
}

QStringList filesOf(const QStringList& names)
{
    QStringList files;
    for (const QString& name : names)
        files.append(fileOf(name));
    return files;
}

QMessageBox* shownBox(const QWidget& window)
{
    const QList<QMessageBox*> boxes = window.findChildren<QMessageBox*>();
    for (QMessageBox* box : boxes) {
        if (box->isVisible())
            return box;
    }
    return nullptr;
}

QString shownText(const QWidget& window)
{
    QMessageBox* box = shownBox(window);
    return box ? box->windowTitle() + QLatin1Char('\n') + QTextDocumentFragment::fromHtml(box->text()).toPlainText()
               : QString();
}

// What the text must say of the files of another owner: each by its name,
// the owner, and no protected folder.
QString ownerFault(const QString& text, const QStringList& foreign)
{
    for (const QString& path : foreign) {
        if (!text.contains(QFileInfo(path).fileName() + QStringLiteral("“")))
            return QStringLiteral("no ") + QFileInfo(path).fileName() + QStringLiteral(" in: ") + text;
    }
    if (!text.contains(QStringLiteral("anderen Benutzer („root“)")))
        return QStringLiteral("the owner is not named in: ") + text;
    if (text.contains(QStringLiteral("Ordner")) || text.contains(QStringLiteral("Platz")))
        return QStringLiteral("a false cause in: ") + text;
    return QString();
}

QVariant onDisk(const QString& key)
{
    return kvsettings::readSettingsFile(settingsFile()).value(key);
}

// A choice of the customer's, written as the program writes it.
void choose(const QString& key, const QString& value)
{
    kvsettings::Settings settings;
    settings.setValue(key, value);
    settings.sync();
}

// Settings anew with the privacy statement accepted, and no guard yet (the
// customer's run makes its own).
void startWithConsent()
{
    kvtest::startSettingsAnew();
    choose(QStringLiteral("MainWindow/Datenschutzerklaerung"), QStringLiteral("true"));
    delete SettingsGuard::instance(false);
}

// The settings file in a folder that a run with an administrator's rights
// left root's.
enum class FileLeft { None, Roots, Customers };

// The settings folder as a run with an administrator's rights leaves it:
// root's, open to read, with root's lock (closed, minutes old) inside; the
// settings file root's as well, the customer's still, or none. Empty when
// done, else what failed.
QString leaveRootsFolder(kvtest::AsCustomer& customer, FileLeft fileLeft)
{
    const bool withFile = fileLeft == FileLeft::Roots;
    const QString path = settingsFile();
    const QString folder = QFileInfo(path).absolutePath();
    const QString lock = kvsettings::lockPath(path);
    QFile made(lock);
    if (!made.open(QIODevice::WriteOnly) || !made.flush()
        || !made.setFileTime(QDateTime::currentDateTime().addSecs(-300), QFileDevice::FileModificationTime))
        return made.errorString();
    made.close();
    QStringList roots{folder, lock};
    if (withFile) {
        roots.append(path);
    } else if (fileLeft == FileLeft::Customers) {
        if (!QFileInfo::exists(path))
            return QStringLiteral("no settings file to leave");
    } else {
        for (const QString& name : {QStringLiteral("file"), QStringLiteral("record"), QStringLiteral("copy")})
            QFile::remove(fileOf(name));
    }
    const QFileDevice::Permissions own = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!QFile::setPermissions(lock, own) || (withFile && !QFile::setPermissions(path, own))
        || !QFile::setPermissions(folder, own | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther))
        return QStringLiteral("rights not set");
    return customer.giveToRoot(roots) ? QString() : customer.errorString();
}

// A write that waits on the lock left behind waits on the thread that makes
// it: the watchdog lets it go after a time no write needs at any load (the
// folder given back, so that the lock can go), and the row fails.
class LockWatchdog
{
public:
    LockWatchdog(kvtest::AsCustomer& customer, const QString& folder, const QString& lock)
        : watch([this, &customer, folder, lock] {
            std::unique_lock<std::mutex> hold(mutex);
            if (!ended.wait_for(hold, std::chrono::seconds(30), [this] { return over; })) {
                letGo = true;
                customer.giveBack({folder});
                ::unlink(QFile::encodeName(lock).constData());
            }
        })
    {
    }
    ~LockWatchdog()
    {
        stop();
        watch.join();
    }
    LockWatchdog(const LockWatchdog&) = delete;
    LockWatchdog& operator=(const LockWatchdog&) = delete;

    // Whether no write waited on the lock so far.
    bool noWriteWaited()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return !letGo;
    }
    // Ends the watch; whether no write waited on the lock.
    bool stop()
    {
        bool waited = false;
        {
            std::lock_guard<std::mutex> hold(mutex);
            over = true;
            waited = letGo;
        }
        ended.notify_all();
        return !waited;
    }

private:
    std::mutex mutex;
    std::condition_variable ended;
    bool over = false;
    bool letGo = false;
    std::thread watch; // last: it starts with the rest in place
};

} // namespace

class TestSettingsRights : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void filesOfAnotherOwner_toldThenWrittenOnceGivenBack_data();
    void filesOfAnotherOwner_toldThenWrittenOnceGivenBack();
    void lockLeftBehind_goneAtTheStartUnlessHeld_data();
    void lockLeftBehind_goneAtTheStartUnlessHeld();
    void lockInProtectedFolder_folderGivenBackInTheRun_savedWithoutWaiting_data();
    void lockInProtectedFolder_folderGivenBackInTheRun_savedWithoutWaiting();
    void clearAll_inAnyGroup_heldBackLikeAnyChange_data();
    void clearAll_inAnyGroup_heldBackLikeAnyChange();
    void privacyStatement_acceptedOnceHoldsWhileSettingsWait_data();
    void privacyStatement_acceptedOnceHoldsWhileSettingsWait();
    void fileThatCannotBeMadePrivate_loginRefusedAndTold_data();
    void fileThatCannotBeMadePrivate_loginRefusedAndTold();
};

void TestSettingsRights::initTestCase()
{
    // As the code that writes these groups names them.
    kvsettings::nameGroup(QStringLiteral("Versand"), QStringLiteral("die Versandart"));
    kvsettings::nameGroup(QStringLiteral("Rechnungsadresse"), QStringLiteral("Ihre Rechnungsadresse"));
}

void TestSettingsRights::init()
{
    delete SettingsGuard::instance(false);
    kvsettings::Settings().clear();
    kvsettings::Settings().sync();
    QFile::remove(fileOf(QStringLiteral("copy")));
    QFile::remove(fileOf(QStringLiteral("record")));
}

// foreign: the files root kept. firstBack: those the customer gives back
// first, a choice being made after; then the rest.
void TestSettingsRights::filesOfAnotherOwner_toldThenWrittenOnceGivenBack_data()
{
    QTest::addColumn<QStringList>("foreign");
    QTest::addColumn<QStringList>("firstBack");
    const QString file = QStringLiteral("file");
    const QString record = QStringLiteral("record");
    const QString copy = QStringLiteral("copy");
    QTest::newRow("file, record and copy; the file given back first")
        << QStringList{file, record, copy} << QStringList{file};
    QTest::newRow("record and copy") << QStringList{record, copy} << QStringList();
    QTest::newRow("record alone") << QStringList{record} << QStringList();
    QTest::newRow("file alone") << QStringList{file} << QStringList();
    QTest::newRow("copy alone") << QStringList{copy} << QStringList();
}

void TestSettingsRights::filesOfAnotherOwner_toldThenWrittenOnceGivenBack()
{
    QFETCH(QStringList, foreign);
    QFETCH(QStringList, firstBack);
    const QString login = QStringLiteral("kunde@example.org");
    // The run as root.
    kvtest::startSettingsAnew();
    choose(QStringLiteral("Userdata/user"), login);
    choose(QStringLiteral("MainWindow/Datenschutzerklaerung"), QStringLiteral("true"));
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(fileOf(QStringLiteral("copy"))), kvtest::fileBytes(settingsFile()),
                              10000);
    delete SettingsGuard::instance(false);

    // The customer's run.
    kvtest::AsCustomer customer;
    if (customer.needsRoot())
        KV_NEED_ROOT_FOR_OWNERS();
    QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
    QVERIFY2(customer.giveToRoot(filesOf(foreign)), qPrintable(customer.errorString()));
    SettingsGuard* guard = kvtest::startSettingsAnew();
    // Not the customer's to read is not lost.
    QVERIFY(!guard->foundBroken());
    QCOMPARE(guard->takeRestoreNote(), QString());
    QWidget window;
    window.show();
    auto* box = new SettingsBox(&window);
    box->tellUnwritableAtStart();
    // The file or its record root's stops every write; the last good copy
    // stops none, and its own trouble is told once, in its own words.
    QStringList stopping = foreign;
    stopping.removeAll(QStringLiteral("copy"));
    const bool waits = !stopping.isEmpty();
    if (waits) {
        QVERIFY2(shownText(window).startsWith(QStringLiteral("Einstellungen nicht gespeichert")),
                 qPrintable(shownText(window)));
        const QString atStart = ownerFault(shownText(window), filesOf(stopping));
        QVERIFY2(atStart.isEmpty(), qPrintable(atStart));
        // One file of another owner, in the words the customer reads.
        const QString shownFile = QDir::toNativeSeparators(settingsFile());
        const QString oneFile = stopping == QStringList{QStringLiteral("file")}
            ? QStringLiteral("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei gehört einem "
                             "anderen Benutzer („root“), etwa nach einem Start des Programms mit den Rechten eines "
                             "Administrators. Bitte machen Sie Ihr Benutzerkonto wieder zu ihrem Besitzer oder "
                             "wenden Sie sich an Ihren Administrator.")
                  .arg(shownFile)
            : stopping.size() == 1
            ? QStringLiteral("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei „%2“ gehört "
                             "einem anderen Benutzer („root“), etwa nach einem Start des Programms mit den Rechten "
                             "eines Administrators. Bitte machen Sie Ihr Benutzerkonto wieder zu ihrem Besitzer "
                             "oder wenden Sie sich an Ihren Administrator.")
                  .arg(shownFile, QDir::toNativeSeparators(fileOf(stopping.constFirst())))
            : QString();
        if (!oneFile.isEmpty())
            QVERIFY2(shownText(window).contains(oneFile), qPrintable(shownText(window)));
    } else {
        QTRY_VERIFY2_WITH_TIMEOUT(
            shownText(window).startsWith(QStringLiteral("Sicherung der Einstellungen nicht gespeichert")),
            qPrintable(shownText(window)), 10000);
        const QString copyTold = ownerFault(shownText(window), filesOf({QStringLiteral("copy")}));
        QVERIFY2(copyTold.isEmpty(), qPrintable(copyTold));
        QVERIFY2(!shownText(window).contains(QStringLiteral("können nicht gespeichert werden")),
                 qPrintable(shownText(window)));
        shownBox(window)->button(QMessageBox::Ok)->click();
        QTRY_VERIFY(!shownBox(window));
    }

    // A choice while the files are root's: it waits where the file or its
    // record is root's, and the box names what stops it.
    choose(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    if (!waits) {
        // Written at once, and nothing more is said: the copy's trouble
        // was told, the settings are not "not saved".
        QCOMPARE(onDisk(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"));
        choose(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        QTest::qWait(2 * kvsettings::WriteReport::kLookGapMs + 500);
        QVERIFY2(!shownBox(window), qPrintable(shownText(window)));
        QVERIFY(!kvsettings::WriteReport::instance()->isFailing(settingsFile()));
    }
    if (waits) {
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(window).contains(QStringLiteral("die Versandart")),
                                  qPrintable(shownText(window)), 10000);
        const QString told = ownerFault(shownText(window), filesOf(stopping));
        QVERIFY2(told.isEmpty(), qPrintable(told));
        QVERIFY(onDisk(QStringLiteral("Versand/Typ")).isNull());
    }
    QStringList rest = foreign;
    if (!firstBack.isEmpty()) {
        QVERIFY2(customer.giveBack(filesOf(firstBack)), qPrintable(customer.errorString()));
        for (const QString& back : std::as_const(firstBack)) {
            rest.removeAll(back);
            stopping.removeAll(back);
        }
        // The next choice names what still stops the write, truly.
        choose(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Neumann"));
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(window).contains(QStringLiteral("Ihre Rechnungsadresse")),
                                  qPrintable(shownText(window)), 10000);
        const QString still = ownerFault(shownText(window), filesOf(stopping));
        QVERIFY2(still.isEmpty(), qPrintable(still));
        for (const QString& back : std::as_const(firstBack))
            QVERIFY2(!shownText(window).contains(QFileInfo(fileOf(back)).fileName() + QStringLiteral("“ gehört")),
                     qPrintable(shownText(window)));
        QVERIFY(onDisk(QStringLiteral("Versand/Typ")).isNull());
    }

    // Given back: written in this run, the record and the copy with it.
    QVERIFY2(customer.giveBack(filesOf(rest)), qPrintable(customer.errorString()));
    if (waits)
        QTRY_VERIFY2_WITH_TIMEOUT(shownText(window).startsWith(QStringLiteral("Einstellungen gespeichert")),
                                  qPrintable(shownText(window)), 4 * kvsettings::WriteReport::kRetryMs);
    QTRY_COMPARE_WITH_TIMEOUT(onDisk(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"), 10000);
    QCOMPARE(onDisk(QStringLiteral("Userdata/user")).toString(), login);
    if (!firstBack.isEmpty())
        QCOMPARE(onDisk(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Neumann"));
    QVERIFY(kvsettings::expectedKeys(settingsFile()).contains(QStringLiteral("Versand/Typ")));
    QTRY_COMPARE_WITH_TIMEOUT(kvtest::fileBytes(fileOf(QStringLiteral("copy"))), kvtest::fileBytes(settingsFile()),
                              10000);
    for (const QString& path : filesOf({QStringLiteral("file"), QStringLiteral("record"), QStringLiteral("copy")})) {
        QCOMPARE(QFileInfo(path).ownerId(), customer.customerId());
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
    }
}

// Qt's lock beside the settings file, as a run with an administrator's
// rights that ended during a write leaves it: open to read or closed to the
// customer, with its text or left empty (the system went down). Qt cannot
// remove it and waits on it at the next write for ever. A lock that a
// write under way holds, or one made a moment ago, stays; the write then
// waits for its writer (or Qt removes it, as it removes the customer's own).
void TestSettingsRights::lockLeftBehind_goneAtTheStartUnlessHeld_data()
{
    QTest::addColumn<bool>("roots");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("closed"); // 0600
    QTest::addColumn<bool>("held");
    QTest::addColumn<bool>("madeJustNow");
    // A process that ended, on this computer.
    const QByteArray ended = "4194300\nKalvoraV5\n" + QSysInfo::machineHostName().toUtf8() + '\n';
    QTest::newRow("root's, its process ended") << true << ended << false << false << false;
    QTest::newRow("root's, closed to the customer") << true << ended << true << false << false;
    QTest::newRow("root's, left empty") << true << QByteArray() << false << false << false;
    QTest::newRow("root's, held by a write under way") << true << ended << false << true << false;
    QTest::newRow("root's, closed to the customer, held") << true << ended << true << true << false;
    QTest::newRow("the customer's, made a moment ago") << false << ended << false << false << true;
}

void TestSettingsRights::lockLeftBehind_goneAtTheStartUnlessHeld()
{
    QFETCH(bool, roots);
    QFETCH(QByteArray, text);
    QFETCH(bool, closed);
    QFETCH(bool, held);
    QFETCH(bool, madeJustNow);
    startWithConsent();

    kvtest::AsCustomer customer;
    if (customer.needsRoot())
        KV_NEED_ROOT_FOR_OWNERS();
    QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
    const QString lock = kvsettings::lockPath(settingsFile());
    {
        QFile file(lock);
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
        QCOMPARE(file.write(text), text.size());
        // Written out before its time is set (a later write would set it).
        QVERIFY(file.flush());
        const QDateTime made = madeJustNow ? QDateTime::currentDateTime() : QDateTime::currentDateTime().addSecs(-60);
        QVERIFY(file.setFileTime(made, QFileDevice::FileModificationTime));
    }
    QVERIFY(QFile::setPermissions(lock, closed ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               : QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The write that holds it: its own open file, as another process's.
    int holder = -1;
    if (held) {
        holder = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }
    if (roots)
        QVERIFY2(customer.giveToRoot({lock}), qPrintable(customer.errorString()));

    kvtest::startSettingsAnew();
    const bool stays = held || madeJustNow;
    QCOMPARE(QFileInfo::exists(lock), stays);

    // The customer's next choice, on a thread of its own: a write that waits
    // for the lock holds the settings of the file, and the test waits
    // without turning its event loop (whose look would wait with it). Qt's
    // own write, as it is the one that waits on a lock.
    std::future<QSettings::Status> write = std::async(std::launch::async, [] {
        QSettings settings;
        settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
        settings.sync();
        return settings.status();
    });
    // Whatever fails, the write is let go before it is waited for.
    const auto release = qScopeGuard([&] {
        QFile::remove(lock);
        if (holder >= 0)
            ::close(holder);
    });
    if (held) {
        QCOMPARE(write.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
        // The write under way ends, its lock with it.
        QVERIFY(QFile::remove(lock));
        ::close(holder);
        holder = -1;
    }
    // Longer than a write at any load, shorter than Qt's wait for an empty
    // lock.
    QCOMPARE(write.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    QCOMPARE(write.get(), QSettings::NoError);
    QCOMPARE(onDisk(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"));
    QCOMPARE(onDisk(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    QVERIFY(!QFileInfo::exists(lock));
}

// Root's lock left in the settings folder of root's: the start cannot
// remove it and tells the write-protected folder. The folder is given back
// while the program runs, the lock still inside: the next try of the
// waiting write removes it and saves, where Qt would wait on it for ever.
// fileLeft: the settings file is root's as well (given back with the
// folder), still the customer's (Qt would take it as writable and wait on
// the lock at the first write: the change is held back, read by the
// program all the same, and told), or there is none yet. guarded: the
// settings guard looks at the change too (else the retry of the write is
// the first to meet the lock).
void TestSettingsRights::lockInProtectedFolder_folderGivenBackInTheRun_savedWithoutWaiting_data()
{
    QTest::addColumn<int>("fileLeft");
    QTest::addColumn<bool>("guarded");
    QTest::newRow("settings file root's as well") << int(FileLeft::Roots) << true;
    QTest::newRow("no settings file yet") << int(FileLeft::None) << true;
    QTest::newRow("settings file root's as well, the retry first") << int(FileLeft::Roots) << false;
    QTest::newRow("settings file the customer's") << int(FileLeft::Customers) << true;
    QTest::newRow("settings file the customer's, the retry first") << int(FileLeft::Customers) << false;
}

void TestSettingsRights::lockInProtectedFolder_folderGivenBackInTheRun_savedWithoutWaiting()
{
    QFETCH(int, fileLeft);
    QFETCH(bool, guarded);
    const FileLeft file = FileLeft(fileLeft);
    startWithConsent();

    kvtest::AsCustomer customer;
    if (customer.needsRoot())
        KV_NEED_ROOT_FOR_OWNERS();
    QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
    // Named before: a settings object made by the test once the folder is
    // back would write the waiting change itself.
    const QString path = settingsFile();
    const QString folder = QFileInfo(path).absolutePath();
    const QString lock = kvsettings::lockPath(path);
    const QString left = leaveRootsFolder(customer, file);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QStringList back{folder};
    if (file == FileLeft::Roots)
        back.append(path);

    kvtest::startSettingsAnew();
    QVERIFY(QFileInfo::exists(lock));
    if (!guarded)
        delete SettingsGuard::instance(false);
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const int interval = report->retryInterval();
    const auto restore = qScopeGuard([report, interval] { report->setRetryInterval(interval); });
    report->setRetryInterval(300);

    LockWatchdog watchdog(customer, folder, lock);
    choose(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    choose(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    QTRY_VERIFY_WITH_TIMEOUT(report->isFailing(path), 10000);
    QVERIFY(onDisk(QStringLiteral("Versand/Typ")).isNull());
    // What waits is what the program reads meanwhile, the later choice.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    QVERIFY2(watchdog.noWriteWaited(), "the write waited on the lock left behind");

    QVERIFY2(customer.giveBack(back), qPrintable(customer.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!report->isFailing(path), 20000);
    QVERIFY2(watchdog.stop(), "the write waited on the lock left behind");
    const QSettings::SettingsMap saved = kvsettings::readSettingsFile(path);
    QCOMPARE(saved.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    if (file != FileLeft::None)
        QCOMPARE(saved.value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    QVERIFY(!QFileInfo::exists(lock));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
}

// Clearing the settings removes every key, whatever group the settings
// object is in. Behind root's lock in root's folder (the file still the
// customer's) it waits like any change: the program reads no key of before
// from then on, the file keeps them, and once the folder is given back the
// retry writes the clearing and what came after it, in the order made.
void TestSettingsRights::clearAll_inAnyGroup_heldBackLikeAnyChange_data()
{
    QTest::addColumn<bool>("held");
    QTest::addColumn<QString>("group"); // the settings object's while it clears
    QTest::newRow("written at once, at the top") << false << QString();
    QTest::newRow("written at once, in a group") << false << QStringLiteral("Versand");
    QTest::newRow("held back, at the top") << true << QString();
    QTest::newRow("held back, in a group") << true << QStringLiteral("Versand");
}

void TestSettingsRights::clearAll_inAnyGroup_heldBackLikeAnyChange()
{
    QFETCH(bool, held);
    QFETCH(QString, group);
    startWithConsent();
    choose(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    const QString path = settingsFile();
    const QString folder = QFileInfo(path).absolutePath();
    const QString lock = kvsettings::lockPath(path);

    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    const int interval = report->retryInterval();
    const auto restore = qScopeGuard([report, interval] { report->setRetryInterval(interval); });
    std::optional<kvtest::AsCustomer> customer;
    std::optional<LockWatchdog> watchdog;
    if (held) {
        customer.emplace();
        if (customer->needsRoot())
            KV_NEED_ROOT_FOR_OWNERS();
        QVERIFY2(customer->isActive(), qPrintable(customer->errorString()));
        const QString left = leaveRootsFolder(*customer, FileLeft::Customers);
        QVERIFY2(left.isEmpty(), qPrintable(left));
        kvtest::startSettingsAnew();
        QVERIFY(QFileInfo::exists(lock));
        report->setRetryInterval(300);
        watchdog.emplace(*customer, folder, lock);
        // A change that waits before the clearing.
        choose(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Muster"));
        QTRY_VERIFY_WITH_TIMEOUT(report->isFailing(path), 10000);
    }

    {
        kvsettings::Settings settings;
        if (!group.isEmpty())
            settings.beginGroup(group);
        settings.clear();
        QVERIFY(settings.allKeys().isEmpty());
        QCOMPARE(settings.group(), group);
        settings.sync();
        QCOMPARE(settings.status(), held ? QSettings::AccessError : QSettings::NoError);
    }
    QCOMPARE(kvsettings::Settings().allKeys(), QStringList());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("MainWindow/Datenschutzerklaerung")));
    // The file holds what it held before while the clearing waits.
    const QSettings::SettingsMap before = kvsettings::readSettingsFile(path);
    QCOMPARE(before.value(QStringLiteral("Versand/Typ")).toString(), held ? QStringLiteral("DHL") : QString());
    QCOMPARE(before.isEmpty(), !held);
    QVERIFY(!before.contains(QStringLiteral("Rechnungsadresse/Name")));

    // A choice after the clearing is all the settings then hold.
    choose(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    QCOMPARE(kvsettings::Settings().allKeys(), QStringList{QStringLiteral("Versand/Typ")});
    if (held) {
        QVERIFY2(watchdog->noWriteWaited(), "the write waited on the lock left behind");
        QVERIFY2(customer->giveBack({folder}), qPrintable(customer->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(!report->isFailing(path), 20000);
        QVERIFY2(watchdog->stop(), "the write waited on the lock left behind");
        QVERIFY(!QFileInfo::exists(lock));
    }
    const QSettings::SettingsMap saved = kvsettings::readSettingsFile(path);
    QCOMPARE(saved.keys(), QStringList{QStringLiteral("Versand/Typ")});
    QCOMPARE(saved.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
}

// The settings folder and file of root's (a run with an administrator's
// rights), root's lock inside: the start warns first, then the statement
// comes. Accepted, the consent cannot be saved and the box says so; after
// its OK the statement is not asked again in this run.
// withFile: the settings file is root's too, else there is none yet.
void TestSettingsRights::privacyStatement_acceptedOnceHoldsWhileSettingsWait_data()
{
    QTest::addColumn<bool>("withFile");
    QTest::newRow("settings file root's as well") << true;
    QTest::newRow("no settings file yet") << false;
}

void TestSettingsRights::privacyStatement_acceptedOnceHoldsWhileSettingsWait()
{
    QFETCH(bool, withFile);
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    kvtest::startSettingsAnew();
    choose(QStringLiteral("MainWindow/Datenschutzerklaerung"), QStringLiteral("false"));
    const QString file = settingsFile();
    delete SettingsGuard::instance(false);

    kvtest::AsCustomer customer;
    if (customer.needsRoot())
        KV_NEED_ROOT_FOR_OWNERS();
    QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
    const QString left = leaveRootsFolder(customer, withFile ? FileLeft::Roots : FileLeft::None);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    kvtest::startSettingsAnew();

    AppTestWindow window;
    window.show();
    const auto box = [&window]() -> QMessageBox* {
        for (QMessageBox* candidate : window.findChildren<QMessageBox*>()) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    };
    const auto statement = []() -> WebDialog* {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (auto* dialog = qobject_cast<WebDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(box(), 10000);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY_WITH_TIMEOUT(statement(), 10000);
    QPushButton* accept = nullptr;
    for (QPushButton* button : statement()->findChildren<QPushButton*>()) {
        if (button->text().trimmed() == QStringLiteral("Datenschutzerklärung akzeptieren"))
            accept = button;
    }
    QVERIFY(accept);
    accept->click();
    QTRY_VERIFY_WITH_TIMEOUT(!statement(), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(kvsettings::WriteReport::instance()->isFailing(file), 10000);
    // Whatever the box says of the consent now, the customer answers it.
    for (int turn = 0; turn < 10; ++turn) {
        QTest::qWait(150);
        if (QMessageBox* shown = box())
            shown->button(QMessageBox::Ok)->click();
    }
    // The queued answers of the box and of the statement run meanwhile.
    QTest::qWait(1500);
    QVERIFY(!statement());
    QVERIFY(!box());
}

// A settings file whose rights the customer cannot set (root's, open to
// every user's writes, as on a file system without rights of its own):
// the write of a login, the customer's stored one or the guest's kept for
// an order, is refused and told, the file left as it was; settings without
// a login are written all the same.
void TestSettingsRights::fileThatCannotBeMadePrivate_loginRefusedAndTold_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("login");
    QTest::newRow("the stored login") << QStringLiteral("Userdata/user") << true;
    QTest::newRow("the guest's kept login") << QStringLiteral("Auftrag/GastUser") << true;
    QTest::newRow("the guest's kept password") << QStringLiteral("Auftrag/GastPass") << true;
    QTest::newRow("no login") << QStringLiteral("Auftrag/AID") << false;
}

void TestSettingsRights::fileThatCannotBeMadePrivate_loginRefusedAndTold()
{
    QFETCH(QString, key);
    QFETCH(bool, login);
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    // A file of its own per row: the report keeps what it told of a file.
    static int row = 0;
    const QString path =
        QDir(QFileInfo(settingsFile()).absolutePath()).filePath(QStringLiteral("offen-%1.conf").arg(++row));
    const QByteArray before = "[Versand]\nTyp=DHL\n";
    {
        QFile made(path);
        QVERIFY(made.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(made.write(before), before.size());
    }
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::WriteGroup | QFileDevice::ReadOther
                                            | QFileDevice::WriteOther));
    kvtest::AsCustomer customer;
    if (customer.needsRoot())
        KV_NEED_ROOT_FOR_OWNERS();
    QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
    QVERIFY2(customer.giveToRoot({path}), qPrintable(customer.errorString()));
    auto back = qScopeGuard([&customer, &path] {
        customer.giveBack({path});
        QFile::remove(path);
        QFile::remove(kvsettings::keysRecordPath(path));
    });
    // The customer may write it, not make it private.
    QVERIFY(!QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QSignalSpy failed(report, &kvsettings::WriteReport::failed);
    QSettings::SettingsMap map;
    map.insert(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    map.insert(key, QStringLiteral("Z2FzdEBleGFtcGxlLm9yZw=="));
    bool written = false;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        written = kvsettings::writeIni(file, map);
    }
    QCOMPARE(written, !login);
    if (!login) {
        QCOMPARE(kvsettings::readSettingsFile(path).value(key).toString(), QStringLiteral("Z2FzdEBleGFtcGxlLm9yZw=="));
        QTest::qWait(200);
        QCOMPARE(failed.size(), 0);
        return;
    }
    QCOMPARE(kvtest::fileBytes(path), before);
    QTRY_COMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QFileInfo(path).absoluteFilePath());
    const QString reason = failed.at(0).at(2).toString();
    QVERIFY2(reason.contains(QStringLiteral("ließ sich nicht auf Ihr Benutzerkonto beschränken"))
                 && reason.contains(QStringLiteral("Ihre Anmeldung")),
             qPrintable(reason));
}

KV_TEST_MAIN(TestSettingsRights)
#include "tst_settingsrights.moc"
