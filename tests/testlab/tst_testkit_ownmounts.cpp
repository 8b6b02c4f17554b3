// The kit's full disks and write-protected folders need mounts of the test
// process's own. Where the system allows no user namespace, root still has
// them (a mount namespace alone); where nothing may mount, a case that needs
// them is skipped, and fails under CI=true: it never passes unseen.
//
// The rows run this test's guardedCase() in a process that the system
// forbids what the row says, and read what the case reported.
#include "KvTest.h"
#include "TinyDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

namespace {

// The command that runs a program where no user namespace can be made:
// inside a user namespace of its own whose limit for further ones is 0
// (a process that can make none gets no wrapper).
QStringList withoutUserNamespaces()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"), {QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("true")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return {};
    return {QStringLiteral("unshare"), QStringLiteral("-U"), QStringLiteral("-r"), QStringLiteral("sh"),
            QStringLiteral("-c"),
            QStringLiteral("echo 0 > /proc/sys/user/max_user_namespaces && exec \"$@\""), QStringLiteral("sh")};
}

struct Outcome
{
    int exitCode = -1;
    QString output;
};

// Runs guardedCase() of this test as `command` + the test, with CI set to
// `ci` (unset when empty).
Outcome runGuardedCase(const QStringList& command, const QString& ci)
{
    QStringList line = command;
    line << QFileInfo(QCoreApplication::arguments().constFirst()).absoluteFilePath()
         << QStringLiteral("guardedCase");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("CI"));
    if (!ci.isEmpty())
        environment.insert(QStringLiteral("CI"), ci);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(line.takeFirst(), line);
    Outcome outcome;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished(10000);
        outcome.output = QStringLiteral("did not end: ") + process.errorString();
        return outcome;
    }
    outcome.output = QString::fromLocal8Bit(process.readAll());
    if (process.exitStatus() == QProcess::NormalExit)
        outcome.exitCode = process.exitCode();
    return outcome;
}

} // namespace

class TestOwnMounts : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void guardedCase();
    void guard_data();
    void guard();
};

// A case as the guarded tests have them: a full disk and a write-protected
// folder, which it shows to be so.
void TestOwnMounts::guardedCase()
{
    KV_NEED_OWN_MOUNTS();
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    const QString tiny = temporary.filePath(QStringLiteral("tiny"));
    QVERIFY(QDir().mkpath(tiny));
    QVERIFY2(kvtest::mountTinyDisk(tiny), qPrintable(QString::fromLocal8Bit(std::strerror(errno))));
    const auto unmount = qScopeGuard([&] { kvtest::unmountTinyDisk(tiny); });
    QVERIFY(kvtest::fillTinyDisk(tiny, QStringLiteral("ballast")));
    QFile more(QDir(tiny).filePath(QStringLiteral("more")));
    QVERIFY(more.open(QIODevice::WriteOnly));
    const QByteArray block(64 * 1024, 'x');
    QVERIFY(more.write(block) < block.size() || !more.flush());

    const QString folder = temporary.filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    {
        kvtest::WriteProtectedFolder locked(folder);
        QVERIFY(!locked.needsOwnMounts());
        QVERIFY2(locked.isProtected(), qPrintable(locked.errorString()));
        QVERIFY(!QFile(QDir(folder).filePath(QStringLiteral("new"))).open(QIODevice::WriteOnly));
    }
    QFile again(QDir(folder).filePath(QStringLiteral("new")));
    QVERIFY(again.open(QIODevice::WriteOnly));
}

void TestOwnMounts::guard_data()
{
    QTest::addColumn<bool>("mayMount");
    QTest::addColumn<QString>("ci");
    QTest::addColumn<QString>("expected");
    // Root in a container that allows no user namespace: the case runs.
    QTest::newRow("no user namespace, root") << true << QString() << QStringLiteral("PASS");
    QTest::newRow("no user namespace, root, CI") << true << QStringLiteral("true") << QStringLiteral("PASS");
    // Nothing may mount: seen as skipped, and failed under CI=true.
    QTest::newRow("nothing may mount") << false << QString() << QStringLiteral("SKIP");
    QTest::newRow("nothing may mount, CI") << false << QStringLiteral("true") << QStringLiteral("FAIL!");
}

void TestOwnMounts::guard()
{
    QFETCH(bool, mayMount);
    QFETCH(QString, ci);
    QFETCH(QString, expected);
    // Where this process has no mounts of its own, no process it starts has
    // them either, and no row can show the difference.
    KV_NEED_OWN_MOUNTS();
    QStringList command = withoutUserNamespaces();
    if (!mayMount) {
        // Without the right to mount, in a namespace of its own or not.
        command << QStringLiteral("setpriv") << QStringLiteral("--bounding-set=-sys_admin");
    }
    const Outcome outcome = runGuardedCase(command, ci);
    const QString verdict = expected.leftJustified(7) + QStringLiteral(": TestOwnMounts::guardedCase()");
    QVERIFY2(outcome.output.contains(verdict), qPrintable(outcome.output));
    if (expected == QLatin1String("PASS")) {
        QCOMPARE(outcome.exitCode, 0);
        return;
    }
    QVERIFY2(outcome.output.contains(QString::fromLatin1(kvtest::kNoOwnMounts)), qPrintable(outcome.output));
    if (expected == QLatin1String("SKIP"))
        QCOMPARE(outcome.exitCode, 0);
    else
        QVERIFY2(outcome.exitCode > 0, qPrintable(outcome.output));
}

KV_TEST_MAIN(TestOwnMounts)
#include "tst_testkit_ownmounts.moc"
