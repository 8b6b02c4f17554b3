// Preloaded into a program by bench_app_start (LD_PRELOAD): notes the moment
// the program's first main window has been shown and painted, writes it
// (CLOCK_MONOTONIC, nanoseconds) to the file named by KV_START_PROBE_FILE and
// ends the process. The program itself is not changed; the probe installs
// itself when the application object is created.
//
// With KV_START_PROBE_SHOT set to a PNG path, the probe saves the screen at
// that moment, or KV_START_PROBE_SHOT_DELAY milliseconds later, before it
// ends the process (to compare what the customer sees first).

#include "ShownMainWindow.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

class StartProbe : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (done || !benchprobe::isMainWindowExposed(watched, event))
            return false;
        done = true;
        // The expose is handled (painted and flushed) before queued work runs.
        QTimer::singleShot(0, [] {
            const long long shown = monotonicNs();
            if (FILE* f = std::fopen(std::getenv("KV_START_PROBE_FILE"), "w")) {
                std::fprintf(f, "%lld\n", shown);
                std::fclose(f);
            }
            const QString shot = qEnvironmentVariable("KV_START_PROBE_SHOT");
            if (shot.isEmpty())
                finish();
            QTimer::singleShot(qEnvironmentVariableIntValue("KV_START_PROBE_SHOT_DELAY"), [shot] {
                QGuiApplication::primaryScreen()->grabWindow(0).save(shot);
                finish();
            });
        });
        return false;
    }

private:
    [[noreturn]] static void finish()
    {
        std::fflush(nullptr);
        std::_Exit(0);
    }
    bool done = false;
};

void installProbe()
{
    if (!std::getenv("KV_START_PROBE_FILE"))
        return;
    QCoreApplication::instance()->installEventFilter(new StartProbe(QCoreApplication::instance()));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
