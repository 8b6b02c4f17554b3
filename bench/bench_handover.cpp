// Hand-over benchmark: a second start of KalvoraV5 (a double click) while
// the program runs, from the start of its process to the running window
// raised (shown, not minimized, active) and to the second start's end. The
// running program is this bench: it holds the profile of a temporary home
// as the program's start does (ProfileLock) with a main window shown and
// minimized before each run, another window active meanwhile; the second
// start is KalvoraV5 of this tree, unchanged, in the same home. The goal:
// the window raised within 0.5 s (median) on a quiet machine.
//
//   bench_handover [--runs N] [--program PATH]
//
// It runs on the window system there is (xcb under a display), and without
// one under `offscreen`. The temporary home goes with the bench.

#include "BenchPaths.h"
#include "ProfileLock.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMainWindow>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

namespace {

QTextStream out(stdout);

// The figures of one second start, in milliseconds (-1: not within the
// limit).
struct Run
{
    qint64 raisedMs = -1;
    qint64 endedMs = -1;
    int exitCode = -1;
};

// Notes when the window becomes active again, shown and not minimized.
class RaiseWatch : public QObject
{
public:
    RaiseWatch(QWidget* window, const QElapsedTimer& clock)
        : window(window)
        , clock(clock)
    {
        window->installEventFilter(this);
    }
    qint64 raisedMs = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == window && raisedMs < 0
            && (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowStateChange)
            && window->isActiveWindow() && !window->isMinimized() && window->isVisible())
            raisedMs = clock.elapsed();
        return false;
    }

private:
    QWidget* window;
    const QElapsedTimer& clock;
};

void waitFor(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

Run secondStart(const QString& program, QMainWindow& window, QWidget& other)
{
    window.showMinimized();
    other.show();
    other.raise();
    other.activateWindow();
    waitFor([&] { return window.isMinimized() && !window.isActiveWindow(); }, 5000);
    // What the window system still has to say about it.
    waitFor([] { return false; }, 200);

    Run run;
    QElapsedTimer clock;
    RaiseWatch watch(&window, clock);
    QProcess second;
    second.setProgram(program);
    second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QObject::connect(&second, &QProcess::finished, &second, [&run, &clock] { run.endedMs = clock.elapsed(); });
    clock.start();
    second.start();
    waitFor([&] { return watch.raisedMs >= 0 && second.state() == QProcess::NotRunning; }, 15000);
    if (second.state() == QProcess::NotRunning) {
        run.exitCode = second.exitCode();
    } else {
        second.kill();
        second.waitForFinished(5000);
    }
    run.raisedMs = watch.raisedMs;
    return run;
}

qint64 median(QList<qint64> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A second start of KalvoraV5 beside a running one: from its start to the running window raised."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Second starts measured (default 20)."),
                                        QStringLiteral("N"), QStringLiteral("20"));
    const QCommandLineOption programOption(QStringLiteral("program"),
                                           QStringLiteral("The program (default: KalvoraV5 of this build)."),
                                           QStringLiteral("PATH"), benchpaths::binDir() + QStringLiteral("/KalvoraV5"));
    parser.addOption(runsOption);
    parser.addOption(programOption);
    if (!parser.parse(arguments)) {
        QTextStream(stderr) << parser.errorText() << Qt::endl << parser.helpText();
        return 2;
    }
    if (parser.isSet(help)) {
        out << parser.helpText().replace(QStringLiteral("<executable_name>"), QStringLiteral("bench_handover"));
        return 0;
    }
    bool countOk = false;
    const int runs = parser.value(runsOption).toInt(&countOk);
    const QString program = parser.value(programOption);
    if (!countOk || runs < 1 || !QFile::exists(program)) {
        QTextStream(stderr) << "bench_handover: --runs needs a count above 0 and --program an existing program"
                            << Qt::endl;
        return 2;
    }

    // A home of its own, for this bench and the program it starts.
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/bench-handover-XXXXXX"));
    if (!home.isValid())
        return 2;
    const char* folders[][2] = {{"XDG_CONFIG_HOME", ".config"},
                                {"XDG_DATA_HOME", ".local/share"},
                                {"XDG_CACHE_HOME", ".cache"},
                                {"XDG_RUNTIME_DIR", ".runtime"}};
    qputenv("HOME", QFile::encodeName(home.path()));
    for (const auto& folder : folders) {
        const QString path = home.filePath(QString::fromLatin1(folder[1]));
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(folder[0], QFile::encodeName(path));
    }
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    QApplication app(argc, argv);
    ProfileLock profile;
    if (profile.startWindow(0) != ProfileLock::Outcome::Held) {
        QTextStream(stderr) << "bench_handover: the profile of the temporary home is not free" << Qt::endl;
        return 2;
    }
    profile.hearLaterStarts();
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("KalvoraV5 (bench)"));
    window.resize(900, 650);
    window.show();
    profile.setWindow(&window);
    QWidget other;
    other.setWindowTitle(QStringLiteral("another window"));
    other.resize(300, 200);

    out << "Hand-over: " << program << " on " << QGuiApplication::platformName() << ", " << runs << " runs"
        << Qt::endl;
    QList<qint64> raised;
    QList<qint64> ended;
    int failed = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = secondStart(program, window, other);
        out << QStringLiteral("  run %1: raised after %2 ms, ended after %3 ms, exit code %4")
                   .arg(i + 1)
                   .arg(run.raisedMs)
                   .arg(run.endedMs)
                   .arg(run.exitCode)
            << Qt::endl;
        if (run.raisedMs < 0 || run.exitCode != 0) {
            ++failed;
            continue;
        }
        raised << run.raisedMs;
        ended << run.endedMs;
    }
    const qint64 medianRaised = median(raised);
    out << QStringLiteral("raised: median %1 ms, longest %2 ms; ended: median %3 ms; goal: median raised < 500 ms (%4)")
               .arg(medianRaised)
               .arg(raised.isEmpty() ? -1 : *std::max_element(raised.cbegin(), raised.cend()))
               .arg(median(ended))
               .arg(medianRaised >= 0 && medianRaised < 500 ? QStringLiteral("met") : QStringLiteral("missed"))
        << Qt::endl;
    if (failed > 0)
        out << failed << " of " << runs << " second starts did not hand over" << Qt::endl;
    return failed > 0 ? 1 : 0;
}
