// The thumbnail view's benchmark run on a few small pictures: every figure
// of its table is either measured or shown as "-", never as a made-up 0.00
// (the speed-ups need the single-thread row, which a run on one given
// thread count above 1 does not have), and is written with a decimal point
// on a German desktop too. The first screenful is measured: the rows on
// screen once the folder's listing has arrived, and the time to their last
// thumbnail. Asked for its usage it gives it and makes nothing; stopped by
// a signal it leaves nothing behind.

#include "BenchProgram.h"
#include "KvTest.h"

#include "Fixtures.h"

#include <QDirIterator>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <clocale>
#include <csignal>

#include <sys/types.h>

class TestBenchVorschix : public QObject
{
    Q_OBJECT

private slots:
    void tableHasNoZeroRatios_data();
    void tableHasNoZeroRatios();
    void firstScreenfulMeasured_data();
    void firstScreenfulMeasured();
    void help_usageAndNothingMade_data();
    void help_usageAndNothingMade();
    void stopped_leavesNothingBehind_data();
    void stopped_leavesNothingBehind();
};

void TestBenchVorschix::tableHasNoZeroRatios_data()
{
    QTest::addColumn<QString>("threads");
    QTest::addColumn<bool>("speedUpsKnown");
    QTest::addColumn<QString>("locale");
    QTest::newRow("one thread") << QStringLiteral("1") << true << QStringLiteral("C.UTF-8");
    QTest::newRow("two threads only") << QStringLiteral("2") << false << QStringLiteral("C.UTF-8");
    QTest::newRow("one thread, German desktop") << QStringLiteral("1") << true << QStringLiteral("de_DE.UTF-8");
}

// Whether the C library knows `name`.
static bool localeInstalled(const char* name)
{
    const QByteArray current = std::setlocale(LC_NUMERIC, nullptr);
    const bool known = std::setlocale(LC_NUMERIC, name) != nullptr;
    std::setlocale(LC_NUMERIC, current.constData());
    return known;
}

// The bench's output on a folder of `pictures` pictures of that size, on
// that many threads; a failed run fails the test.
static QString runBench(int pictures, const QSize& size, const QString& threads, const QString& locale)
{
    kvtest::FixtureDir fixtures;
    [&] {
        QVERIFY(fixtures.isValid());
        for (int i = 0; i < pictures; ++i)
            QVERIFY(!fixtures.jpeg(QStringLiteral("bild_%1.jpg").arg(i, 3, 10, QLatin1Char('0')), size).isEmpty());
    }();
    if (QTest::currentTestFailed())
        return QString();
    QProcess bench;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("LC_ALL"), locale);
    bench.setProcessEnvironment(env);
    const QString count = QString::number(pictures);
    bench.start(benchprogram::vorschixThumbs(), {count, fixtures.path(), count, threads});
    QString output;
    [&] {
        QVERIFY(bench.waitForFinished(240000));
        output = QString::fromLocal8Bit(bench.readAllStandardOutput());
        QCOMPARE(bench.exitStatus(), QProcess::NormalExit);
        QVERIFY2(bench.exitCode() == 0, qPrintable(output));
    }();
    return output;
}

void TestBenchVorschix::tableHasNoZeroRatios()
{
    QFETCH(QString, threads);
    QFETCH(bool, speedUpsKnown);
    QFETCH(QString, locale);
    if (!localeInstalled(locale.toLatin1().constData()))
        QSKIP(qPrintable(locale + QStringLiteral(" is not installed (scripts/deps.sh generates it)")));
    const QString output = runBench(4, QSize(800, 600), threads, locale);
    if (QTest::currentTestFailed())
        return;

    // The table: its header line, then one row per thread count.
    const QStringList lines = output.split(QLatin1Char('\n'));
    int header = -1;
    for (int i = 0; i < lines.size() && header < 0; ++i)
        if (lines.at(i).trimmed().startsWith(QLatin1String("threads")))
            header = i;
    QVERIFY2(header >= 0, qPrintable(output));
    QVERIFY2(header + 1 < lines.size(), qPrintable(output));
    const QStringList row = lines.at(header + 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QCOMPARE(row.size(), 7);
    QCOMPARE(row.at(0), threads);
    // Every figure: "-" or a number with a decimal point, not zero.
    const QRegularExpression number(QStringLiteral("^[0-9]+\\.[0-9]+$"));
    for (int column = 1; column < row.size(); ++column) {
        const QString& cell = row.at(column);
        QVERIFY2(cell == QLatin1String("-") || number.match(cell).hasMatch(), qPrintable(output));
        QVERIFY2(cell == QLatin1String("-") || cell.toDouble() > 0, qPrintable(output));
    }
    // Speed-ups (columns 5 and 6) and their ratio (7) are figures against
    // one thread, or "-" without that row.
    for (int column : {4, 5, 6}) {
        if (speedUpsKnown)
            QVERIFY2(row.at(column).toDouble() > 0, qPrintable(output));
        else
            QCOMPARE(row.at(column), QStringLiteral("-"));
    }
}

void TestBenchVorschix::firstScreenfulMeasured_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<bool>("allOnScreen");
    QTest::newRow("all on the screen") << 4 << true;
    QTest::newRow("more than a screenful") << 60 << false;
}

// The folder is listed beside the GUI thread: the bench counts the rows on
// screen once the listing is in the list, and the time until the last of
// them has its thumbnail.
void TestBenchVorschix::firstScreenfulMeasured()
{
    QFETCH(int, pictures);
    QFETCH(bool, allOnScreen);
    const QString output = runBench(pictures, QSize(400, 300), QStringLiteral("2"), QStringLiteral("C.UTF-8"));
    if (QTest::currentTestFailed())
        return;

    static const QRegularExpression line(
        QStringLiteral("first screenful \\((-?[0-9]+) thumbnails\\) on 2 threads: view (-?[0-9]+) ms"));
    const QRegularExpressionMatch match = line.match(output);
    QVERIFY2(match.hasMatch(), qPrintable(output));
    const int onScreen = match.captured(1).toInt();
    if (allOnScreen)
        QCOMPARE(onScreen, pictures);
    else
        QVERIFY2(onScreen > 0 && onScreen < pictures, qPrintable(output));
    // Measured: -1 would be a screenful that never got its thumbnails.
    QVERIFY2(match.captured(2).toInt() >= 0, qPrintable(output));
}

namespace {

// What lies in folder (recursively), for a message.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The bench started with its temporary folders under temp.
void startBench(QProcess& bench, const QString& temp, const QStringList& arguments)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), temp);
    bench.setProcessEnvironment(env);
    // As started from a terminal, whatever this process ignores.
    bench.setChildProcessModifier([] {
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
    });
    bench.start(benchprogram::vorschixThumbs(), arguments);
}

} // namespace

void TestBenchVorschix::help_usageAndNothingMade_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")};
    QTest::newRow("-h") << QStringList{QStringLiteral("-h")};
    QTest::newRow("--help after a count") << QStringList{QStringLiteral("50"), QStringLiteral("--help")};
}

// --help is no count: the usage, exit 0, and no picture generated.
void TestBenchVorschix::help_usageAndNothingMade()
{
    QFETCH(QStringList, arguments);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess bench;
    startBench(bench, temp.path(), arguments);
    QVERIFY(bench.waitForFinished(120000));
    const QString output = QString::fromLocal8Bit(bench.readAllStandardOutput());
    QCOMPARE(bench.exitStatus(), QProcess::NormalExit);
    QCOMPARE(bench.exitCode(), 0);
    QVERIFY2(output.startsWith(QLatin1String("usage: bench_vorschix_thumbs [count] [folder]")), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("generating")), qPrintable(output));
    QVERIFY2(contentsOf(temp.path()).isEmpty(), qPrintable(contentsOf(temp.path()).join(QLatin1Char('\n'))));
}

void TestBenchVorschix::stopped_leavesNothingBehind_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Stopped while it generates its pictures (many of 12 megapixels, written
// by several threads), the bench removes its temporary folder and ends by
// the signal.
void TestBenchVorschix::stopped_leavesNothingBehind()
{
    QFETCH(int, signal);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QProcess bench;
    startBench(bench, temp.path(), {QStringLiteral("400")});
    QVERIFY(bench.waitForStarted(60000));
    const auto picturesWritten = [&] {
        QDirIterator it(temp.path(), {QStringLiteral("*.jpg")}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext();
    };
    QVERIFY2(QTest::qWaitFor(picturesWritten, 120000), qPrintable(QString::fromLocal8Bit(bench.readAll())));
    QCOMPARE(bench.state(), QProcess::Running);
    QCOMPARE(::kill(pid_t(bench.processId()), signal), 0);
    QVERIFY(bench.waitForFinished(60000));
    QCOMPARE(bench.exitStatus(), QProcess::CrashExit);
    QCOMPARE(bench.exitCode(), signal);
    QVERIFY2(contentsOf(temp.path()).isEmpty(), qPrintable(contentsOf(temp.path()).join(QLatin1Char('\n'))));
}

KV_TEST_MAIN(TestBenchVorschix)
#include "tst_bench_vorschix.moc"
