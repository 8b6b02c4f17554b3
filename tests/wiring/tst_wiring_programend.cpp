// The built program's end, its window closed as the customer closes it: what
// it reads beside the GUI thread is done while its application object is
// still whole. A hand preloaded into the program (ProgramHand.cpp) closes the
// window; the system's store of authorities is a file that takes its time
// (kvtest::SlowFile), so that the reading is still under way as the window
// closes.

#include "KvKit.h"
#include "ProgramHand.h"
#include "ProgramStarts.h"
#include "SlowFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

const QString kProgram = programstarts::program();
using programstarts::endsWithin;
using programstarts::stop;

// Generous: the program ends on its own once the file is released.
constexpr int kEndLimitMs = 90000;

QStringList notesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QByteArray someAuthorities()
{
    for (const QString& bundle : {QStringLiteral("/etc/ssl/certs/ca-certificates.crt"),
                                  QStringLiteral("/etc/pki/tls/certs/ca-bundle.crt")}) {
        QFile file(bundle);
        if (file.open(QIODevice::ReadOnly))
            return file.readAll();
    }
    return {};
}

} // namespace

class TestWiringProgramEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowClosedWhileTheStoreIsRead_readDoneBeforeTheApplicationGoes();
};

void TestWiringProgramEnd::initTestCase()
{
    QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
    QVERIFY2(QFile::exists(programhand::library()), qPrintable(programhand::library()));
}

// The window closes while the store of authorities is still being read (the
// content refresh waits for it). The program's end waits for the reading
// with its application object whole: read after the application object has
// gone, the first certificate would set up Qt's TLS backend without an
// application (Qt warns of a connection to none), so that the backend lives
// on into the end of the process, beside its static objects going.
void TestWiringProgramEnd::windowClosedWhileTheStoreIsRead_readDoneBeforeTheApplicationGoes()
{
    const QByteArray authorities = someAuthorities();
    if (authorities.isEmpty())
        QSKIP("no bundle of the system's authorities on this machine");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes"));
    const QString store = dir.filePath(QStringLiteral("store.pem"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    kvtest::SlowFile slow(store, authorities, kEndLimitMs);
    QVERIFY(slow.created());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SSL_CERT_FILE"), store);
    environment.insert(QStringLiteral("SSL_CERT_DIR"), dir.filePath(QStringLiteral("folder")));
    environment.insert(QStringLiteral("LD_PRELOAD"), programhand::library());
    environment.insert(QStringLiteral("KV_HAND_NOTES"), notes);
    const QString closeNow = dir.filePath(QStringLiteral("close"));
    environment.insert(QStringLiteral("KV_HAND_CLOSE_WHEN"), closeNow);
    // Qt's warnings without anything around them, whatever the machine sets.
    environment.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("qt.qpa.*=false"));
    // The hand is built without the sanitizers: in the sanitizer build their
    // runtime then does not come first, which it would refuse.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                           + QStringLiteral("verify_asan_link_order=0"));

    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(kProgram, {});
    QVERIFY(program.waitForStarted(10000));
    const auto ending = qScopeGuard([&program] { stop(program); });
    // Shown and the reading begun (once the start content is in place):
    // the window is closed, and the program's end waits for the store.
    QTRY_VERIFY_WITH_TIMEOUT(slow.readerSeen(), kEndLimitMs);
    QFile close(closeNow);
    QVERIFY(close.open(QIODevice::WriteOnly));
    close.close();
    QTRY_VERIFY_WITH_TIMEOUT(notesIn(notes).contains(QStringLiteral("close")), kEndLimitMs);
    QVERIFY(!endsWithin(program, 1000));
    slow.release();
    QVERIFY2(endsWithin(program, kEndLimitMs), qPrintable(notesIn(notes).join(QLatin1Char(' '))));
    const QString said = QString::fromLocal8Bit(program.readAllStandardError());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY2(program.exitCode() == 0, qPrintable(said));
    QVERIFY2(!said.contains(QStringLiteral("invalid nullptr parameter")), qPrintable(said));
}

KV_TEST_MAIN(TestWiringProgramEnd)

#include "tst_wiring_programend.moc"
