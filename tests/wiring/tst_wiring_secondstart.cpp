// One program per profile: a second start of the built program beside a
// running one (here the test process, holding the profile as the program's
// start does, with the print page open) hands over and ends before it reads
// or removes anything: the page's working copies, "tmp", "Sides" and the
// unsettled order stay, and the running window comes to the front. A lock
// left by a killed program holds no new start. The tool runs that use the
// data folder do nothing while the program runs. A holder that does not
// answer leaves a later start telling so, the profile untouched.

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
#include "TransferMarker.h"
#include "VorschaubildInterface.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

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

} // namespace

class TestWiringSecondStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void secondStart_handsOverBesideAnOpenPrintPage();
    void killedProgram_itsLockHoldsNoNewStart();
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
