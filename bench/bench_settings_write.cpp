// The GUI thread's time for one write of the program's settings: a value
// set as the program sets it (its store writes it to the disk on its own
// thread, in the checked format), then the guard's look at the new file
// (its last good copy), as the program's window runs them; and how long
// the change took to reach the disk.
//
//   bench_settings_write [--writes N] [--folder DIR]
//
// DIR is where the settings lie (default: a temporary folder under the
// current one, so that the figure is the one of that disk).
#include "BenchRun.h"
#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times every event the GUI thread hands to an object (the outermost
// delivery only): what the program's own code costs that thread.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;
    double busyMs = 0;
    double longestMs = 0;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (depth++ > 0) {
            const bool result = QApplication::notify(receiver, event);
            --depth;
            return result;
        }
        QElapsedTimer clock;
        clock.start();
        const bool result = QApplication::notify(receiver, event);
        const double ms = clock.nsecsElapsed() / 1e6;
        busyMs += ms;
        longestMs = std::max(longestMs, ms);
        --depth;
        return result;
    }

private:
    int depth = 0;
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // The window system the program would use; without a display, none
    // (the writes do not depend on it).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("writes"), QStringLiteral("Writes measured."), QStringLiteral("n"),
                      QStringLiteral("20")});
    parser.addOption({QStringLiteral("folder"), QStringLiteral("Where the settings lie."), QStringLiteral("dir"),
                      QDir::currentPath()});
    parser.addHelpOption();
    parser.process(app);
    QTemporaryDir home(QDir(parser.value(QStringLiteral("folder"))).filePath(QStringLiteral("settings-bench-XXXXXX")));
    if (!home.isValid())
        return 1;
    bench::removeWhenStopped(home.path());
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    QStandardPaths::setTestModeEnabled(false);
    QCoreApplication::setOrganizationName(QStringLiteral("KalvoraBench"));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    kvsettings::useCheckedFormat();
    SettingsGuard* guard = SettingsGuard::instance();
    {
        kvsettings::Settings settings;
        for (int i = 0; i < 40; ++i)
            settings.setValue(QStringLiteral("Userdata/key%1").arg(i), QStringLiteral("value %1").arg(i));
        settings.sync();
    }
    const int writes = parser.value(QStringLiteral("writes")).toInt();
    std::vector<double> write;
    std::vector<double> afterWrite;
    std::vector<double> total;
    std::vector<double> onDisk;
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer clock;
        clock.start();
        {
            kvsettings::Settings settings;
            settings.setValue(QStringLiteral("Versand/Typ"), QStringLiteral("Typ %1").arg(i));
        }
        const double own = clock.nsecsElapsed() / 1e6;
        {
            // Waited for here only to time it: the program does not.
            kvsettings::Settings settings;
            settings.setValue(QStringLiteral("Versand/Nr"), i);
            settings.sync();
        }
        onDisk.push_back(clock.nsecsElapsed() / 1e6);
        // What follows on the GUI thread: the guard's look at the written
        // file and anything it starts, every event timed.
        app.busyMs = 0;
        app.longestMs = 0;
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double events = app.longestMs;
        Q_UNUSED(guard);
        write.push_back(own);
        afterWrite.push_back(events);
        total.push_back(own + events);
    }
    std::printf("writes %d: write on the GUI thread median %.1f ms max %.1f ms; longest event after it median %.1f ms "
                "max %.1f ms; together median %.1f ms max %.1f ms\n",
                writes, median(write), *std::max_element(write.begin(), write.end()), median(afterWrite),
                *std::max_element(afterWrite.begin(), afterWrite.end()), median(total),
                *std::max_element(total.begin(), total.end()));
    std::printf("on the disk after median %.1f ms max %.1f ms\n", median(onDisk),
                *std::max_element(onDisk.begin(), onDisk.end()));
    std::printf("goal: together a few ms on the GUI thread (median at most 5 ms)\n");
    return 0;
}
