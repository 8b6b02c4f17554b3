// A data folder that takes no file: no lock of the profile can be written.
// The start runs unguarded, says so, and listens all the same, so that a
// later start hands over to it. Its own test: the folder is protected by a
// mount, which needs a mount namespace of the test's own.

#include "KvKit.h"
#include "ProgramStarts.h"
#include "TinyDisk.h"

#include "ProfileLock.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>

namespace {

const QString kProgram = programstarts::program();
using programstarts::appData;
using programstarts::endsWithin;
using programstarts::errorOutputUntil;
using programstarts::kHandOverLimitMs;
using programstarts::stop;

} // namespace

class TestWiringLockless : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockCannotBeWritten_runsToldAndHandsOver();
};

void TestWiringLockless::initTestCase()
{
    QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
}

// A data folder that takes no file (write-protected): no lock can be
// written. The start runs, says so on its output, and listens all the same:
// a later start hands over to it and ends.
void TestWiringLockless::lockCannotBeWritten_runsToldAndHandsOver()
{
    QVERIFY(QDir().mkpath(appData(QStringLiteral("Orders"))));
    kvtest::WriteProtectedFolder locked(appData());
    if (locked.needsOwnMounts())
        KV_NEED_OWN_MOUNTS();
    QVERIFY2(locked.isProtected(), qPrintable(locked.errorString()));

    QProcess first;
    first.start(kProgram, {});
    QVERIFY(first.waitForStarted(10000));
    const auto ending = qScopeGuard([&first] { stop(first); });
    const QString said = errorOutputUntil(first, QStringLiteral("Sperre der Programmdaten"), 30000);
    QVERIFY2(said.contains(QStringLiteral("Die Sperre der Programmdaten kann nicht angelegt werden")),
             qPrintable(said));
    QVERIFY(!QFile::exists(ProfileLock::lockPath()));
    // Runs on: reachable by a later start.
    QLocalSocket probe;
    const auto reached = [&probe] {
        probe.abort();
        probe.connectToServer(ProfileLock::serverName());
        return probe.waitForConnected(200);
    };
    QTRY_VERIFY_WITH_TIMEOUT(reached(), 20000);
    probe.abort();
    QCOMPARE(first.state(), QProcess::Running);

    QProcess later;
    later.start(kProgram, {});
    QVERIFY(later.waitForStarted(10000));
    const bool ended = endsWithin(later, kHandOverLimitMs);
    const QByteArray laterSaid = later.readAllStandardError();
    stop(later);
    QVERIFY2(ended, laterSaid.constData());
    QCOMPARE(later.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
}

KV_TEST_MAIN(TestWiringLockless)

#include "tst_wiring_lockless.moc"
