// One program per profile: a second start of the built program beside a
// running one (here the test process, holding the profile as the program's
// start does, with the print page open) hands over and ends before it reads
// or removes anything: the page's working copies, "tmp", "Sides" and the
// unsettled order stay, and the running window comes to the front, also
// from the minimized state or from behind the desktop. The same profile
// reached by another path (a linked home folder, another runtime folder)
// hands over as well. A lock left by a killed program holds no new start;
// one written on another computer is told and taken over only at the
// customer's word, one of a program running here never. The tool runs that
// use the data folder do nothing while the program runs. A holder that does
// not answer leaves a later start telling so, the profile untouched. The
// lock goes only after the settings' last write of its run.

#include "BuildPaths.h"
#include "KvKit.h"
#include "ProgramStarts.h"
#include "SettingsAccess.h"
#include "TinyDisk.h"
#include "TransferSeed.h"

#include "WiringWindow.h"

#include "OrderInterface.h"
#include "PictureHash.h"
#include "ProfileLock.h"
#include "SettingsGuard.h"
#include "SettingsStore.h"
#include "TransferMarker.h"
#include "VorschaubildInterface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QMainWindow>
#include <QScopeGuard>
#include <QSysInfo>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWindow>

#include <memory>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#if __has_include(<xcb/xcb.h>)
#define KV_TEST_XCB
#include <xcb/xcb.h>
#endif

namespace {

const QString kProgram = programstarts::program();
using programstarts::appData;
using programstarts::endsWithin;
using programstarts::errorOutputUntil;
using programstarts::filesIn;
using programstarts::holderOf;
using programstarts::homeIn;
using programstarts::kHandOverLimitMs;
using programstarts::stop;

// The settings writes this process has made so far are on the disk: a
// later look at the file sees only what others wrote since.
void settleOwnSettings()
{
    if (kvsettings::Store* store = kvsettings::Store::existing())
        store->wait(store->lastNumber());
}

quint64 ownSettingsChanges()
{
    kvsettings::Store* store = kvsettings::Store::existing();
    return store ? store->lastNumber() : 0;
}

// A lock as Qt writes it (the holder's process, program and computer, a
// line each), written on the computer named, at the moment since.
bool writeLockOf(const QString& computer, qint64 pid, const QDateTime& since)
{
    if (!QDir().mkpath(appData()))
        return false;
    QFile lock(ProfileLock::lockPath());
    const QByteArray text = QByteArray::number(pid) + "\nKalvoraV5\n" + computer.toUtf8() + '\n';
    if (!lock.open(QIODevice::WriteOnly) || lock.write(text) != text.size())
        return false;
    lock.close();
    return lock.open(QIODevice::ReadWrite) && lock.setFileTime(since, QFileDevice::FileModificationTime);
}

// The environment of a start with the test's profile, whose home is
// reached through home (a link to the test's own, or the test's own) and
// whose runtime folder is runtime.
QProcessEnvironment startThrough(const QString& home, const QString& runtime)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    return env;
}

// Watches a file for its openings by any process (inotify).
class OpenWatch
{
public:
    explicit OpenWatch(const QString& path)
        : handle(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (handle >= 0 && ::inotify_add_watch(handle, QFile::encodeName(path).constData(), IN_OPEN) < 0) {
            ::close(handle);
            handle = -1;
        }
    }
    ~OpenWatch()
    {
        if (handle >= 0)
            ::close(handle);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool isValid() const { return handle >= 0; }
    // Forgets the openings so far.
    void drain() { wait(0); }
    // Waits until the file is opened (after the last drain or wait), at
    // most limitMs; whether it was.
    bool wait(int limitMs)
    {
        const QDeadlineTimer until(limitMs);
        bool opened = false;
        for (;;) {
            alignas(inotify_event) char buffer[4096];
            const ssize_t got = ::read(handle, buffer, sizeof(buffer));
            if (got > 0) {
                opened = true;
                continue;
            }
            if (opened || limitMs == 0 || until.hasExpired())
                return opened;
            pollfd waiting{handle, POLLIN, 0};
            ::poll(&waiting, 1, int(std::max<qint64>(until.remainingTime(), 1)));
        }
    }

private:
    int handle = -1;
};

#if defined(KV_TEST_XCB)
// Takes the window off the screen as a window manager does for "show
// desktop": the X server unmaps it, while Qt still counts it as shown.
bool takeOffTheScreen(QWidget* window)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_unmap_window(x11->connection(), xcb_window_t(window->winId()));
    return xcb_flush(x11->connection()) > 0;
}
#endif

} // namespace

class TestWiringSecondStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStart_handsOverBesideAnOpenPrintPage();
    void secondStart_bringsBackAWindowPutAway_data();
    void secondStart_bringsBackAWindowPutAway();
    void secondStart_byAnotherPath_handsOver_data();
    void secondStart_byAnotherPath_handsOver();
    void killedProgram_itsLockHoldsNoNewStart();
    void otherComputersLock_takenOverAtTheCustomersWordOnly_data();
    void otherComputersLock_takenOverAtTheCustomersWordOnly();
    void otherComputersLock_startTellsIt_data();
    void otherComputersLock_startTellsIt();
    void quitWithASettingsWriteWaiting_laterStartReadsIt();
    void toolRun_whileTheProgramRuns_doesNothing_data();
    void toolRun_whileTheProgramRuns_doesNothing();
    void silentHolder_laterStartTellsAndTouchesNothing_data();
    void silentHolder_laterStartTellsAndTouchesNothing();
    // Last: the test process ends as the program does.
    void endingProgram_laterStartWaitsForItsLock();

private:
    // Hands the pictures to the current editor as the thumbnail view does.
    void choose(WiringWindow* window, int count);

    kvtest::FixtureDir fixtures;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
};

void TestWiringSecondStart::initTestCase()
{
    QVERIFY(fixtures.isValid());
    QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
    QVERIFY(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/abzugix.so")));
}

void TestWiringSecondStart::init()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QDir(appData()).removeRecursively();
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
}

void TestWiringSecondStart::cleanup()
{
    answerer.reset();
    MainWindow::setProgramDirOverride(QString());
}

void TestWiringSecondStart::choose(WiringWindow* window, int count)
{
    QList<QVariant> entries;
    for (int i = 0; i < count; ++i)
        entries << makeItemDataEntry(fixtures.jpeg(QStringLiteral("zweiter%1.jpg").arg(i), QSize(600, 400)));
    std::unique_ptr<QMimeData> mime(createItemMimeData(entries));
    QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection", Qt::DirectConnection,
                                      Q_ARG(QMimeData*, mime.get())));
}

// The program runs (this process, started as the program starts) with 6
// lines on the print page and an order on its way; a double click starts it
// again with the same home.
void TestWiringSecondStart::secondStart_handsOverBesideAnOpenPrintPage()
{
    ProfileLock profile;
    QCOMPARE(profile.startWindow(0), ProfileLock::Outcome::Held);
    profile.hearLaterStarts();
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());

    auto window = WiringWindow::shown();
    profile.setWindow(window.get());
    window->launch(QStringLiteral("BILD"), QString(), QStringLiteral("0200"), QStringLiteral("Fotoabzüge"));
    QVERIFY(window->order());
    answerer->answerNext(QStringLiteral("Hinzufügen"));
    choose(window.get(), 6);
    QTRY_COMPARE(window->order()->getItemCount(), 6);
    QTRY_COMPARE_WITH_TIMEOUT(filesIn(appData(QStringLiteral("Images"))).size(), 6, 20000);
    const QStringList copies = filesIn(appData(QStringLiteral("Images")));
    // What the running program's upload and gift sides have in the works,
    // and the order it is sending.
    for (const QString& file : {QStringLiteral("tmp/upload-part.jpg"), QStringLiteral("Sides/side-1.jpg")}) {
        QVERIFY(QDir().mkpath(QFileInfo(appData(file)).absolutePath()));
        QFile work(appData(file));
        QVERIFY(work.open(QIODevice::WriteOnly) && work.write("in Arbeit") > 0);
    }
    QVERIFY(kvtest::seedTransfer(QStringLiteral("4711001")));
    // What the second start could change: the settings file as this
    // process's own writes leave it (its store writes them a moment after
    // they are made, on a thread of its own).
    settleOwnSettings();
    const quint64 ownChangesBefore = ownSettingsChanges();
    const QByteArray settingsBefore = kvtest::fileBytes(kvsettings::Settings().fileName());
    window->showMinimized();
    QTRY_VERIFY(window->isMinimized());
    QSignalSpy heard(&profile, &ProfileLock::laterStart);

    QProcess second;
    second.setProgram(kProgram);
    QElapsedTimer took;
    took.start();
    second.start();
    QVERIFY(second.waitForStarted(10000));
    const bool ended = endsWithin(second, kHandOverLimitMs);
    const qint64 tookMs = took.elapsed();
    const QByteArray said = second.readAllStandardError();
    stop(second);

    // Nothing of the profile was touched.
    QCOMPARE(filesIn(appData(QStringLiteral("Images"))), copies);
    QCOMPARE(filesIn(appData(QStringLiteral("tmp"))), QStringList{QStringLiteral("upload-part.jpg")});
    QCOMPARE(filesIn(appData(QStringLiteral("Sides"))), QStringList{QStringLiteral("side-1.jpg")});
    QCOMPARE(TransferMarker::id(), QStringLiteral("4711001"));
    settleOwnSettings();
    // The running program changed nothing meanwhile: every byte that
    // differs is the second start's.
    QCOMPARE(ownSettingsChanges(), ownChangesBefore);
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), settingsBefore);
    QCOMPARE(window->order()->getItemCount(), 6);
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
    // It ended by itself, without a window.
    QVERIFY2(ended, said.constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    qInfo() << "the second start ended after" << tookMs << "ms";

    // The running window came to the front.
    QTRY_COMPARE(heard.size(), 1);
    QTRY_VERIFY(!window->isMinimized());
    QVERIFY(window->isVisible());
    QTRY_COMPARE(QApplication::activeWindow(), window.get());
}

void TestWiringSecondStart::secondStart_bringsBackAWindowPutAway_data()
{
    QTest::addColumn<QString>("away");
    QTest::newRow("minimized") << QStringLiteral("minimized");
#if defined(KV_TEST_XCB)
    // Only a window system can take a window off the screen (the test's
    // run under Xvfb).
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QTest::newRow("behind the desktop") << QStringLiteral("unmapped");
#endif
}

// The window minimized, or taken off the screen by the window manager as
// "show desktop" does: a second start brings it back, mapped and active.
void TestWiringSecondStart::secondStart_bringsBackAWindowPutAway()
{
    QFETCH(QString, away);
    ProfileLock profile;
    QCOMPARE(profile.startWindow(0), ProfileLock::Outcome::Held);
    profile.hearLaterStarts();
    QMainWindow window;
    window.resize(640, 480);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    profile.setWindow(&window);
    QWidget other; // the window the customer was in meanwhile
    other.resize(200, 100);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    if (away == QLatin1String("minimized")) {
        window.showMinimized();
        QTRY_VERIFY(window.isMinimized());
    } else {
#if defined(KV_TEST_XCB)
        QVERIFY(takeOffTheScreen(&window));
        QTRY_VERIFY(!window.windowHandle()->isExposed());
        QVERIFY(window.isVisible());
#endif
    }
    QVERIFY(QApplication::activeWindow() != &window);
    QSignalSpy heard(&profile, &ProfileLock::laterStart);

    QProcess second;
    second.start(kProgram, {});
    QVERIFY(second.waitForStarted(10000));
    const bool ended = endsWithin(second, kHandOverLimitMs);
    const QByteArray said = second.readAllStandardError();
    stop(second);
    QVERIFY2(ended, said.constData());
    QCOMPARE(second.exitCode(), 0);

    QTRY_COMPARE(heard.size(), 1);
    QTRY_VERIFY(!window.isMinimized());
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle()->isExposed(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &window, 10000);
}

void TestWiringSecondStart::secondStart_byAnotherPath_handsOver_data()
{
    QTest::addColumn<bool>("linkedHome");
    QTest::addColumn<bool>("ownRuntime");
    QTest::addColumn<bool>("noted");
    // The home folder through a link to it (the same data folder by
    // another name), its runtime folder the same through the link: the
    // socket's name found from the data folder itself, with or without the
    // note beside the lock (a holder that could not write it).
    QTest::newRow("linked home") << true << false << true;
    QTest::newRow("linked home, no note") << true << false << false;
    // Another runtime folder (a terminal without the desktop's): the
    // holder's socket lies in its own, which the note beside the lock names.
    QTest::newRow("another runtime folder") << false << true << true;
    QTest::newRow("linked home, another runtime folder") << true << true << true;
}

void TestWiringSecondStart::secondStart_byAnotherPath_handsOver()
{
    QFETCH(bool, linkedHome);
    QFETCH(bool, ownRuntime);
    QFETCH(bool, noted);
    ProfileLock profile;
    QCOMPARE(profile.startWindow(0), ProfileLock::Outcome::Held);
    profile.hearLaterStarts();
    QMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    profile.setWindow(&window);
    QVERIFY(QFile::exists(ProfileLock::serverNotePath()));
    if (!noted)
        QVERIFY(QFile::remove(ProfileLock::serverNotePath()));
    QVERIFY(kvtest::seedTransfer(QStringLiteral("4711004")));
    settleOwnSettings();
    const QByteArray settingsBefore = kvtest::fileBytes(kvsettings::Settings().fileName());

    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    const QString home = linkedHome ? elsewhere.filePath(QStringLiteral("home")) : kvtest::testHome();
    if (linkedHome)
        QVERIFY(QFile::link(kvtest::testHome(), home));
    QString runtime = home + QStringLiteral("/.runtime");
    if (ownRuntime) {
        runtime = elsewhere.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QSignalSpy heard(&profile, &ProfileLock::laterStart);

    QProcess second;
    second.setProcessEnvironment(startThrough(home, runtime));
    second.start(kProgram, {});
    QVERIFY(second.waitForStarted(10000));
    const bool ended = endsWithin(second, kHandOverLimitMs);
    const QByteArray said = second.readAllStandardError();
    stop(second);
    QVERIFY2(ended, said.constData());
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(heard.size(), 1);
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
    QCOMPARE(TransferMarker::id(), QStringLiteral("4711004"));
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), settingsBefore);
}

// A program killed while it ran left its lock (and its socket); the next
// start runs as the program, and a start after it hands over to it.
void TestWiringSecondStart::killedProgram_itsLockHoldsNoNewStart()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QProcessEnvironment env = homeIn(home.path());
    const QString data = home.filePath(QStringLiteral("data/Brisoma/KalvoraV5"));
    const QString lockPath = data + QStringLiteral("/KalvoraV5.lock");

    QProcess first;
    first.setProcessEnvironment(env);
    first.start(kProgram, {});
    QVERIFY(first.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(holderOf(lockPath), first.processId(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(data).exists(QStringLiteral("Orders")), 20000);
    const qint64 killed = first.processId();
    first.kill();
    QVERIFY(first.waitForFinished(10000));
    QVERIFY(QFile::exists(lockPath));
    QCOMPARE(holderOf(lockPath), killed);
    // Left in "tmp" by the killed run: the next run's start empties it.
    QVERIFY(QDir().mkpath(data + QStringLiteral("/tmp")));
    QFile left(data + QStringLiteral("/tmp/left.jpg"));
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write("x") == 1);
    left.close();

    QProcess next;
    next.setProcessEnvironment(env);
    next.start(kProgram, {});
    QVERIFY(next.waitForStarted(10000));
    const qint64 running = next.processId();
    QTRY_COMPARE_WITH_TIMEOUT(holderOf(lockPath), running, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(filesIn(data + QStringLiteral("/tmp")).isEmpty(), 20000);
    QCOMPARE(next.state(), QProcess::Running);

    QProcess later;
    later.setProcessEnvironment(env);
    later.start(kProgram, {});
    QVERIFY(later.waitForStarted(10000));
    const bool ended = endsWithin(later, kHandOverLimitMs);
    const QByteArray said = later.readAllStandardError();
    stop(later);
    QVERIFY2(ended, said.constData());
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(next.state(), QProcess::Running);
    QCOMPARE(holderOf(lockPath), running);
    stop(next);
}

void TestWiringSecondStart::otherComputersLock_takenOverAtTheCustomersWordOnly_data()
{
    QTest::addColumn<QString>("lock");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("takenOver");
    // A data folder copied from another computer with its lock, or a home
    // folder on a network share after a crash there.
    QTest::newRow("other computer, taken over") << QStringLiteral("other") << QStringLiteral("Daten übernehmen")
                                                << true;
    QTest::newRow("other computer, left") << QStringLiteral("other") << QStringLiteral("Beenden") << false;
    QTest::newRow("other computer, box closed") << QStringLiteral("other") << kvtest::ModalAnswerer::Escape
                                                << false;
    // A lock that says nothing (empty, as a crash while it was written
    // leaves it): no program can be proven alive by it.
    QTest::newRow("unreadable, taken over") << QStringLiteral("unreadable") << QStringLiteral("Daten übernehmen")
                                            << true;
    // A program of this computer holds it (its process runs): never
    // offered, never taken.
    QTest::newRow("this computer, its program runs") << QStringLiteral("here") << QString() << false;
}

// The window's start finds a lock it cannot prove alive (another
// computer's, or one that says nothing): the box says what the lock says
// (the computer, since when), and the data are taken over only at the
// customer's word. A lock whose program runs here is never taken over.
void TestWiringSecondStart::otherComputersLock_takenOverAtTheCustomersWordOnly()
{
    QFETCH(QString, lock);
    QFETCH(QString, answer);
    QFETCH(bool, takenOver);
    const bool here = lock == QLatin1String("here");
    std::unique_ptr<QLockFile> running;
    const QDateTime since(QDate(2026, 3, 14), QTime(9, 30));
    if (here) {
        QVERIFY(QDir().mkpath(appData()));
        running = std::make_unique<QLockFile>(ProfileLock::lockPath());
        running->setStaleLockTime(0);
        QVERIFY(running->tryLock(0));
    } else if (lock == QLatin1String("other")) {
        QVERIFY(writeLockOf(QStringLiteral("anderer-rechner"), 4242, since));
    } else {
        QVERIFY(QDir().mkpath(appData()));
        QFile empty(ProfileLock::lockPath());
        QVERIFY(empty.open(QIODevice::WriteOnly));
        QVERIFY(empty.setFileTime(since, QFileDevice::FileModificationTime));
    }
    const QByteArray lockBefore = kvtest::fileBytes(ProfileLock::lockPath());

    ProfileLock profile;
    QCOMPARE(profile.startWindow(0), here ? ProfileLock::Outcome::Busy : ProfileLock::Outcome::Foreign);
    if (!here)
        answerer->answerNext(answer);
    const ProfileLock::Outcome outcome = profile.offerTakeOver();

    if (here) {
        QCOMPARE(outcome, ProfileLock::Outcome::Busy);
        QCOMPARE(answerer->count(), 0);
        QCOMPARE(kvtest::fileBytes(ProfileLock::lockPath()), lockBefore);
        QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
        QVERIFY(running->isLocked());
        return;
    }
    QCOMPARE(answerer->count(), 1);
    const kvtest::ModalRecord box = answerer->last();
    const QString told = box.text + box.informativeText;
    if (lock == QLatin1String("other"))
        QVERIFY2(told.contains(QStringLiteral("„anderer-rechner“")), qPrintable(told));
    else
        QVERIFY2(told.contains(QStringLiteral("leer oder beschädigt")), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("14.03.2026, 09:30")), qPrintable(told));
    QVERIFY2(told.contains(QDir::toNativeSeparators(QFileInfo(ProfileLock::lockPath()).absolutePath())),
             qPrintable(told));
    QCOMPARE(box.buttons.size(), 2);
    QVERIFY(box.buttons.contains(QStringLiteral("Daten übernehmen")));
    QCOMPARE(box.defaultButton, QStringLiteral("Beenden"));
    if (!takenOver) {
        QCOMPARE(outcome, ProfileLock::Outcome::Foreign);
        QCOMPARE(kvtest::fileBytes(ProfileLock::lockPath()), lockBefore);
        return;
    }
    QCOMPARE(outcome, ProfileLock::Outcome::Held);
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
    QCOMPARE(ProfileLock::holder().computer, QSysInfo::machineHostName());
    // It runs as the program: a later start hands over to it.
    profile.hearLaterStarts();
    QSignalSpy heard(&profile, &ProfileLock::laterStart);
    QProcess later;
    later.start(kProgram, {});
    QVERIFY(later.waitForStarted(10000));
    const bool ended = endsWithin(later, kHandOverLimitMs);
    const QByteArray said = later.readAllStandardError();
    stop(later);
    QVERIFY2(ended, said.constData());
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(heard.size(), 1);
}

void TestWiringSecondStart::otherComputersLock_startTellsIt_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    // The window's start asks the customer in its box (and waits there).
    QTest::newRow("window") << QStringList() << -1;
    QTest::newRow("update check") << QStringList{QStringLiteral("--update-check")} << 4;
    QTest::newRow("content dump") << QStringList{QStringLiteral("--strapi-dump")} << 4;
}

// The built program with a lock of another computer: it says what the
// lock says, touches nothing, and a tool run ends with 4 at once.
void TestWiringSecondStart::otherComputersLock_startTellsIt()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QVERIFY(writeLockOf(QStringLiteral("anderer-rechner"), 4242, QDateTime(QDate(2026, 3, 14), QTime(9, 30))));
    const QByteArray lockBefore = kvtest::fileBytes(ProfileLock::lockPath());
    QVERIFY(QDir().mkpath(appData(QStringLiteral("tmp"))));
    QFile left(appData(QStringLiteral("tmp/laufend.jpg")));
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write("x") == 1);
    left.close();
    settleOwnSettings();
    const QByteArray settingsBefore = kvtest::fileBytes(kvsettings::Settings().fileName());

    QProcess start;
    start.start(kProgram, args);
    QVERIFY(start.waitForStarted(10000));
    const QString said = errorOutputUntil(start, QStringLiteral("„anderer-rechner“"), kHandOverLimitMs);
    if (exitCode >= 0) {
        QVERIFY2(endsWithin(start, kHandOverLimitMs), qPrintable(said));
        QCOMPARE(start.exitCode(), exitCode);
    } else {
        // The box waits for the customer.
        QTest::qWait(300);
        QCOMPARE(start.state(), QProcess::Running);
    }
    stop(start);
    QVERIFY2(said.contains(QStringLiteral("vom Computer „anderer-rechner“ belegt")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("14.03.2026, 09:30")), qPrintable(said));
    QCOMPARE(kvtest::fileBytes(ProfileLock::lockPath()), lockBefore);
    QCOMPARE(filesIn(appData(QStringLiteral("tmp"))), QStringList{QStringLiteral("laufend.jpg")});
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), settingsBefore);
}

// The program ends with a settings write still waiting (Qt's lock beside
// the settings was busy throughout its run): it writes it as its
// application object ends and gives the profile free only then, so a start
// waiting for the profile reads the written file.
void TestWiringSecondStart::quitWithASettingsWriteWaiting_laterStartReadsIt()
{
    // What the program's start removes from the settings: the marker of
    // an order whose record says it is settled.
    QVERIFY(kvtest::seedTransfer(QStringLiteral("4711005"), {}, {}, 0, QStringLiteral("4711006")));
    const QString settingsFile = kvsettings::Settings().fileName();
    QVERIFY(kvtest::fileBytes(settingsFile).contains("4711005"));
    // This process is no program of the profile from here on.
    delete SettingsGuard::instance(false);
    settleOwnSettings();
    QLockFile busy(kvsettings::lockPath(settingsFile));
    QVERIFY(busy.tryLock(0));
    OpenWatch opened(kvsettings::lockPath(settingsFile));
    QVERIFY(opened.isValid());

    // A run that ends by itself (the update check fails at once here).
    QProcess first;
    first.start(kProgram, {QStringLiteral("--update-check")});
    QVERIFY(first.waitForStarted(10000));
    const auto stopping = qScopeGuard([&first] { stop(first); });
    const QString said = errorOutputUntil(first, QStringLiteral("[update-check] failed"), 60000);
    QVERIFY2(said.contains(QStringLiteral("[update-check] failed")), qPrintable(said));
    QCOMPARE(holderOf(ProfileLock::lockPath()), first.processId());
    QVERIFY(kvtest::fileBytes(settingsFile).contains("4711005"));
    QProcess later;
    later.start(kProgram, {});
    QVERIFY(later.waitForStarted(10000));
    const auto stoppingLater = qScopeGuard([&later] { stop(later); });

    // The run ends: its last write tries Qt's lock, and the profile is
    // still its own.
    opened.drain();
    QVERIFY2(opened.wait(60000), "the ending run tried no last write");
    const qint64 holderAtLastWrite = holderOf(ProfileLock::lockPath());
    busy.unlock();
    QCOMPARE(holderAtLastWrite, first.processId());

    QVERIFY(endsWithin(first, 60000));
    QTRY_COMPARE_WITH_TIMEOUT(holderOf(ProfileLock::lockPath()), later.processId(), 20000);
    QVERIFY2(!kvtest::fileBytes(settingsFile).contains("4711005"), kvtest::fileBytes(settingsFile).constData());
    QCOMPARE(later.state(), QProcess::Running);
}

void TestWiringSecondStart::toolRun_whileTheProgramRuns_doesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("update check") << QStringList{QStringLiteral("--update-check")};
    QTest::newRow("content dump") << QStringList{QStringLiteral("--strapi-dump")};
    QTest::newRow("page") << QStringList{QStringLiteral("--show-page"), QStringLiteral("agb")};
}

void TestWiringSecondStart::toolRun_whileTheProgramRuns_doesNothing()
{
    QFETCH(QStringList, args);
    ProfileLock profile;
    QCOMPARE(profile.startWindow(0), ProfileLock::Outcome::Held);
    profile.hearLaterStarts();
    QVERIFY(QDir().mkpath(appData(QStringLiteral("cache/strapi"))));
    const QStringList cacheBefore = filesIn(appData(QStringLiteral("cache/strapi")));
    QVERIFY(kvtest::seedTransfer(QStringLiteral("4711002")));
    const QByteArray settingsBefore = kvtest::fileBytes(kvsettings::Settings().fileName());

    QProcess tool;
    tool.start(kProgram, args);
    QVERIFY(tool.waitForStarted(10000));
    const bool ended = endsWithin(tool, kHandOverLimitMs);
    stop(tool);
    QVERIFY(ended);
    QCOMPARE(tool.exitCode(), 4);
    QVERIFY2(QString::fromLocal8Bit(tool.readAllStandardError()).contains(QStringLiteral("läuft bereits")),
             "the tool run says why it did nothing");
    QCOMPARE(filesIn(appData(QStringLiteral("cache/strapi"))), cacheBefore);
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), settingsBefore);
    QCOMPARE(TransferMarker::id(), QStringLiteral("4711002"));
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
}

void TestWiringSecondStart::silentHolder_laterStartTellsAndTouchesNothing_data()
{
    QTest::addColumn<bool>("listens");
    // A process holds the lock and has no server (a program hanging before
    // it listens, a tool of its own).
    QTest::newRow("lock alone") << false;
    // The program holds it and listens but does not answer (stopped, or
    // busy for longer than the start waits): this process, whose event
    // loop does not turn meanwhile.
    QTest::newRow("listens, no answer") << true;
}

void TestWiringSecondStart::silentHolder_laterStartTellsAndTouchesNothing()
{
    QFETCH(bool, listens);
    ProfileLock profile;
    std::unique_ptr<QLockFile> bare;
    if (listens) {
        QCOMPARE(profile.startWindow(0), ProfileLock::Outcome::Held);
        profile.hearLaterStarts();
    } else {
        QVERIFY(QDir().mkpath(appData()));
        bare = std::make_unique<QLockFile>(ProfileLock::lockPath());
        bare->setStaleLockTime(0);
        QVERIFY(bare->tryLock(0));
    }
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
    // What the holder's run keeps: a file in "tmp", an order on its way.
    QVERIFY(QDir().mkpath(appData(QStringLiteral("tmp"))));
    QFile left(appData(QStringLiteral("tmp/laufend.jpg")));
    QVERIFY(left.open(QIODevice::WriteOnly) && left.write("x") == 1);
    left.close();
    QVERIFY(kvtest::seedTransfer(QStringLiteral("4711003")));
    const QByteArray settingsBefore = kvtest::fileBytes(kvsettings::Settings().fileName());

    QProcess later;
    later.start(kProgram, {});
    QVERIFY(later.waitForStarted(10000));
    // The start waits 10 s for an answer, then tells (and its box waits
    // for the customer).
    const QString said = errorOutputUntil(later, QStringLiteral("nicht geantwortet"), 60000);
    const bool waiting = later.state() == QProcess::Running;
    stop(later);
    QVERIFY2(said.contains(QStringLiteral("KalvoraV5 läuft bereits mit Ihren Daten")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("nicht geantwortet")), qPrintable(said));
    QVERIFY2(waiting, qPrintable(said));
    QCOMPARE(filesIn(appData(QStringLiteral("tmp"))), QStringList{QStringLiteral("laufend.jpg")});
    QCOMPARE(TransferMarker::id(), QStringLiteral("4711003"));
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), settingsBefore);
    QCOMPARE(holderOf(ProfileLock::lockPath()), QCoreApplication::applicationPid());
}

// A start while the running program ends is not handed over to the window
// that goes: it waits for the lock and runs.
void TestWiringSecondStart::endingProgram_laterStartWaitsForItsLock()
{
    auto profile = std::make_unique<ProfileLock>();
    QCOMPARE(profile->startWindow(0), ProfileLock::Outcome::Held);
    profile->hearLaterStarts();
    QSignalSpy heard(profile.get(), &ProfileLock::laterStart);
    const QString lockPath = ProfileLock::lockPath();
    // The program's event loop has ended; what it keeps goes now.
    QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));

    QProcess next;
    next.start(kProgram, {});
    QVERIFY(next.waitForStarted(10000));
    const qint64 started = next.processId();
    QTest::qWait(1500);
    QCOMPARE(heard.size(), 0);
    QCOMPARE(next.state(), QProcess::Running);
    QCOMPARE(holderOf(lockPath), QCoreApplication::applicationPid());

    profile.reset(); // the process ends
    QTRY_COMPARE_WITH_TIMEOUT(holderOf(lockPath), started, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QDir(appData()).exists(QStringLiteral("Orders")), 20000);
    QCOMPARE(next.state(), QProcess::Running);
    stop(next);
}

KV_TEST_MAIN(TestWiringSecondStart)

#include "tst_wiring_secondstart.moc"
