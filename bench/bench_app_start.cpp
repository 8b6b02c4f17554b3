// Start benchmark: from the program's start to its first shown main window,
// beside a bare Qt main window, in alternating runs on the same cores; a
// third program in the same rotation is the bare window whose application
// object shares OpenGL contexts, as KalvoraV5's must (the attribute makes Qt
// create an OpenGL context with the application object, which under Mesa's
// software driver costs more than the whole plain bare window). The goal of
// at most 1.5 is reported against that window, the bare window made as the
// program's application object is made; the plain bare window's ratio is
// reported beside it. Each ratio is given for the medians and as the median
// of the runs' own ratios (each start against the bare start beside it in
// the same rotation, which a load that drifts during the runs leaves
// alone). The
// program is KalvoraV5 of this tree, unchanged; a preloaded probe
// (StartProbe.cpp) notes when the first main window has been shown and
// painted and ends the process there. The first start of KalvoraV5 (which
// unpacks the seed content) is reported apart; the runs measured are later
// starts with the same data folders.
//
// When the build's content server is a loopback address with a port and
// the build names an extra certificate authority (the demo build of
// scripts/run.sh), the demo lab kvlab of the same tree serves there during
// the runs (unless something listens there already), as in the demo.
//
//   bench_app_start [--runs N] [--cores LIST] [--program PATH] [--no-lab]
//
// Needs a display; without one it runs itself again under xvfb-run.

#include "BenchPaths.h"
#include "BenchRun.h"
#include "KalvoraConfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <ctime>

#include <sched.h>

namespace {

QTextStream out(stdout);

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Pins this process, and so every program it starts, to the listed cores
// ("0,1" or "0-1"); false when the list is unusable.
bool pinToCores(const QString& list)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const QString& part : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList range = part.split(QLatin1Char('-'));
        bool ok1 = false;
        bool ok2 = true;
        const int from = range.value(0).toInt(&ok1);
        const int to = range.size() > 1 ? range.value(1).toInt(&ok2) : from;
        if (!ok1 || !ok2 || from < 0 || to < from || to >= CPU_SETSIZE)
            return false;
        for (int cpu = from; cpu <= to; ++cpu)
            CPU_SET(cpu, &set);
    }
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

struct Run
{
    bool ok = false;
    double ms = 0;
};

// Starts program once with the probe and returns the time from the start
// to its first shown main window.
Run startOnce(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
              const QString& probeFile)
{
    QFile::remove(probeFile);
    QProcess process;
    bench::endWithThisProgram(process);
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const long long started = monotonicNs();
    process.start(program, arguments);
    Run run;
    if (!process.waitForStarted(10000))
        return run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    QFile file(probeFile);
    if (!file.open(QIODevice::ReadOnly))
        return run;
    bool ok = false;
    const long long shown = file.readAll().trimmed().toLongLong(&ok);
    if (!ok)
        return run;
    run.ok = true;
    run.ms = double(shown - started) / 1e6;
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    if (n == 0)
        return 0;
    return n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
}

QString figures(const QList<double>& values)
{
    if (values.isEmpty())
        return QStringLiteral("no run");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("median %1 ms, %2-%3 ms").arg(median(values), 0, 'f', 0).arg(*low, 0, 'f', 0).arg(*high, 0, 'f', 0);
}

// kvlab of this tree on the build's loopback content server, as in the demo.
struct Lab
{
    QProcess process;
    QString note;

    void start(const QString& binDir)
    {
        const QUrl content(QStringLiteral("https://" KV_CONTENT_HOST));
        const QString caFile = QStringLiteral(KV_EXTRA_CA_FILE);
        const bool loopback = content.host() == QLatin1String("127.0.0.1") || content.host() == QLatin1String("localhost");
        if (!loopback || content.port() <= 0 || caFile.isEmpty()) {
            note = QStringLiteral("content server %1 (not on loopback: no lab)").arg(QStringLiteral(KV_CONTENT_HOST));
            return;
        }
        QTcpSocket probe;
        probe.connectToHost(content.host(), quint16(content.port()));
        if (probe.waitForConnected(1000)) {
            note = QStringLiteral("content server %1 answered by a lab already running").arg(QStringLiteral(KV_CONTENT_HOST));
            return;
        }
        const QString labDir = QFileInfo(caFile).absolutePath();
        QDir().mkpath(labDir);
        bench::endWithThisProgram(process);
        process.setStandardOutputFile(QDir(labDir).filePath(QStringLiteral("bench-kvlab.out")));
        process.setStandardErrorFile(QDir(labDir).filePath(QStringLiteral("bench-kvlab.err")));
        process.start(binDir + QStringLiteral("/kvlab"),
                      {QStringLiteral("--port"), QString::number(content.port()), QStringLiteral("--dir"), labDir});
        process.waitForStarted(10000);
        for (int i = 0; i < 100 && process.state() == QProcess::Running; ++i) {
            QTcpSocket socket;
            socket.connectToHost(content.host(), quint16(content.port()));
            if (socket.waitForConnected(200) && QFileInfo(caFile).size() > 0) {
                note = QStringLiteral("content server %1 answered by kvlab").arg(QStringLiteral(KV_CONTENT_HOST));
                return;
            }
            QThread::msleep(100);
        }
        note = QStringLiteral("kvlab did not start: content server %1 unreachable").arg(QStringLiteral(KV_CONTENT_HOST));
    }
    ~Lab()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            process.waitForFinished(5000);
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The usage needs no display (the parser below prints it).
    const bool help = bench::helpAsked(argc, argv);
    if (!help && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        const QString xvfbRun = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfbRun.isEmpty()) {
            QTextStream(stderr) << "bench_app_start needs a display (or xvfb-run)" << Qt::endl;
            return 1;
        }
        QStringList arguments{QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1280x1024x24"),
                              QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath()};
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        QProcess again;
        bench::endWithThisProgram(again);
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(xvfbRun, arguments);
        again.waitForFinished(-1);
        return again.exitCode();
    }

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Measured starts of each program."),
                                        QStringLiteral("N"), QStringLiteral("8"));
    const QCommandLineOption coresOption(QStringLiteral("cores"), QStringLiteral("Cores the programs run on."),
                                         QStringLiteral("LIST"), QStringLiteral("0-1"));
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("The program measured."),
                                           QStringLiteral("PATH"), benchpaths::binDir() + QStringLiteral("/KalvoraV5"));
    const QCommandLineOption noLabOption(QStringLiteral("no-lab"), QStringLiteral("Start no demo lab."));
    parser.addOptions({runsOption, coresOption, programOption, noLabOption});
    parser.addHelpOption();
    parser.process(app);
    const int runs = qMax(1, parser.value(runsOption).toInt());
    const QString program = parser.value(programOption);
    const QString benchDir = QCoreApplication::applicationDirPath();
    const QString bare = benchDir + QStringLiteral("/bench_bare_window");
    const QString probe = benchDir + QStringLiteral("/libkv_start_probe.so");
    for (const QString& needed : {program, bare, probe}) {
        if (!QFileInfo::exists(needed)) {
            out << "missing: " << needed << Qt::endl;
            return 1;
        }
    }
    if (!pinToCores(parser.value(coresOption))) {
        out << "cannot run on cores " << parser.value(coresOption) << Qt::endl;
        return 1;
    }

    Lab lab;
    if (!parser.isSet(noLabOption))
        lab.start(QFileInfo(program).absolutePath());
    else
        lab.note = QStringLiteral("no lab");

    // A home of its own, kept across the runs: the first start unpacks the
    // seed content there, the later ones find it.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kvbench-start-XXXXXX"));
    bench::removeWhenStopped(home.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
    QDir(home.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("LD_PRELOAD"), probe);
    const QString probeFile = home.path() + QStringLiteral("/shown");
    environment.insert(QStringLiteral("KV_START_PROBE_FILE"), probeFile);

    out << "Start to the first shown main window, " << runs << " alternating runs on cores "
        << parser.value(coresOption) << ", display " << qEnvironmentVariable("DISPLAY") << Qt::endl;
    out << "  " << lab.note << Qt::endl;
    out << "  load average before: " << loadAverage() << Qt::endl;

    const Run first = startOnce(program, {}, environment, probeFile);
    if (!first.ok) {
        out << "  " << program << " showed no main window" << Qt::endl;
        return 1;
    }
    out << QStringLiteral("  first start (seed content unpacked): %1 ms").arg(first.ms, 0, 'f', 0) << Qt::endl;
    const QStringList shared{QStringLiteral("--share-opengl-contexts")};
    startOnce(bare, shared, environment, probeFile); // warms the same libraries

    QList<double> appTimes;
    QList<double> bareTimes;
    QList<double> sharedTimes;
    QList<double> bareRatios;
    QList<double> sharedRatios;
    const auto shown = [](const Run& run) {
        return run.ok ? QStringLiteral("%1 ms").arg(run.ms, 0, 'f', 0) : QStringLiteral("-");
    };
    for (int i = 0; i < runs; ++i) {
        const Run a = startOnce(program, {}, environment, probeFile);
        const Run b = startOnce(bare, {}, environment, probeFile);
        const Run c = startOnce(bare, shared, environment, probeFile);
        if (a.ok)
            appTimes.append(a.ms);
        if (b.ok)
            bareTimes.append(b.ms);
        if (c.ok)
            sharedTimes.append(c.ms);
        if (a.ok && b.ok)
            bareRatios.append(a.ms / b.ms);
        if (a.ok && c.ok)
            sharedRatios.append(a.ms / c.ms);
        out << QStringLiteral("    run %1: KalvoraV5 %2, bare window %3, bare window sharing OpenGL contexts %4")
                   .arg(i + 1)
                   .arg(shown(a), shown(b), shown(c))
            << Qt::endl;
    }
    out << "  KalvoraV5, later start:                  " << figures(appTimes) << Qt::endl;
    out << "  bare Qt main window:                     " << figures(bareTimes) << Qt::endl;
    out << "  bare window sharing OpenGL contexts:     " << figures(sharedTimes) << Qt::endl;
    if (!sharedRatios.isEmpty()) {
        out << QStringLiteral("  KalvoraV5 / bare window sharing OpenGL contexts: medians %1, runs %2 (wanted at "
                              "most 1.5)")
                   .arg(median(appTimes) / median(sharedTimes), 0, 'f', 2)
                   .arg(median(sharedRatios), 0, 'f', 2)
            << Qt::endl;
    }
    if (!bareRatios.isEmpty()) {
        out << QStringLiteral("  KalvoraV5 / plain bare window:                medians %1, runs %2")
                   .arg(median(appTimes) / median(bareTimes), 0, 'f', 2)
                   .arg(median(bareRatios), 0, 'f', 2)
            << Qt::endl;
    }
    out << "  load average after: " << loadAverage() << Qt::endl;
    return appTimes.size() == runs && bareTimes.size() == runs && sharedTimes.size() == runs ? 0 : 1;
}
