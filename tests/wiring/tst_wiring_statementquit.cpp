// The first start's privacy statement, left by "Software beenden": the built
// program, started as the customer starts it, ends with 0 while the
// statement is not accepted, and shows it again at the next start. A hand
// preloaded into the program (ProgramHand.cpp) presses the button, by mouse
// or from the keyboard, and notes what the program showed.

#include "KvKit.h"
#include "ProgramHand.h"
#include "ProgramStarts.h"

#include "SettingsAccess.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

const QString kProgram = programstarts::program();
using programstarts::endsWithin;
using programstarts::stop;

// The program ends on its own once the button is pressed; one that keeps
// running is stopped after this.
constexpr int kEndLimitMs = 90000;

QStringList notesIn(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TestWiringStatementQuit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitButton_endsTheProgram_statementAgainAtNextStart_data();
    void quitButton_endsTheProgram_statementAgainAtNextStart();
};

void TestWiringStatementQuit::initTestCase()
{
    QVERIFY2(QFile::exists(kProgram), qPrintable(kProgram));
    QVERIFY2(QFile::exists(programhand::library()), qPrintable(programhand::library()));
}

void TestWiringStatementQuit::quitButton_endsTheProgram_statementAgainAtNextStart_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse") << QStringLiteral("mouse");
    QTest::newRow("keyboard") << QStringLiteral("keys");
}

// Two first starts, each left by "Software beenden": each ends with 0
// before anything else would end it, the statement shown at both, never
// accepted.
void TestWiringStatementQuit::quitButton_endsTheProgram_statementAgainAtNextStart()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), programhand::library());
    environment.insert(QStringLiteral("KV_HAND_NOTES"), notes);
    environment.insert(QStringLiteral("KV_HAND_STATEMENT"), how);
    // The hand is built without the sanitizers: in the sanitizer build their
    // runtime then does not come first, which it would refuse.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + QLatin1Char(':'))
                           + QStringLiteral("verify_asan_link_order=0"));

    for (int start = 1; start <= 2; ++start) {
        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(kProgram, {});
        QVERIFY(program.waitForStarted(10000));
        const auto ending = qScopeGuard([&program] { stop(program); });
        const bool ended = endsWithin(program, kEndLimitMs);
        const QString said = notesIn(notes).join(QLatin1Char(' '));
        const QByteArray output = program.readAllStandardError();
        QVERIFY2(ended, qPrintable(QStringLiteral("start %1 still runs; the hand: %2").arg(start).arg(said)));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, output.constData());
        // The statement at every start, left each time by the button.
        QCOMPARE(notesIn(notes).count(QStringLiteral("statement")), start);
        QCOMPARE(notesIn(notes).count(QStringLiteral("quit pressed")), start);
        QVERIFY(!kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung"), false).toBool());
    }
}

KV_TEST_MAIN(TestWiringStatementQuit)

#include "tst_wiring_statementquit.moc"
