// Preloaded into KalvoraV5 (LD_PRELOAD) to time the settings writes of
// article choices in the program itself, with everything the program runs
// around a write (the write report, the guard of the settings file, the
// box): once the main window is on screen and its start has settled, the
// probe makes KV_SETTINGS_PROBE choices, one every 400 ms, each written as
// the article dialog writes the choice (three keys of "LastArtikelSelected"
// in one settings object), and prints to stderr the GUI
// thread's time for the write itself and for the longest turn of the event
// loop in the 400 ms after it (what the write set off there). The program
// ends then. Run it under `strace -f -T` to see which system calls the GUI
// thread (the process's own id) waits for (the choices follow its access()
// of "/kv-settings-probe/choices-begin"):
//
//   KV_SETTINGS_PROBE=15 LD_PRELOAD=bench-bin/libkv_settings_probe.so bin/KalvoraV5

#include "SettingsAccess.h"
#include "ShownMainWindow.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace {

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double largestOf(const std::vector<double>& values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

class ChoiceProbe : public QObject
{
public:
    explicit ChoiceProbe(int choices)
        : QObject(QCoreApplication::instance())
        , choices(choices)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (started || !benchprobe::isMainWindowExposed(watched, event))
            return false;
        started = true;
        // The start's own work (content refresh, privacy statement) first.
        QTimer::singleShot(1500, this, [this] { begin(); });
        return false;
    }

private:
    void begin()
    {
        // A mark in a system-call trace: the choices follow.
        (void)::access("/kv-settings-probe/choices-begin", F_OK);
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { turn.start(); });
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            if (turn.isValid())
                longestTurn = std::max(longestTurn, turn.nsecsElapsed() / 1e6);
            turn.invalidate();
        });
        choose();
    }

    void choose()
    {
        if (done > 0)
            afterWrite.push_back(longestTurn);
        if (done == choices) {
            std::fprintf(stderr,
                         "choices %d: write on the GUI thread median %.2f ms max %.2f ms; longest turn of the loop "
                         "after it median %.2f ms max %.2f ms\n",
                         choices, medianOf(writes), largestOf(writes), medianOf(afterWrite), largestOf(afterWrite));
            std::fflush(nullptr);
            std::_Exit(0);
        }
        QElapsedTimer clock;
        clock.start();
        {
            kvsettings::Settings settings;
            settings.beginGroup(QStringLiteral("LastArtikelSelected"));
            settings.setValue(QStringLiteral("ARTNR"), QStringLiteral("10%1").arg(done % 2 ? 15 : 16));
            settings.setValue(QStringLiteral("SUR"), done % 2 ? QStringLiteral("glänzend") : QStringLiteral("matt"));
            settings.setValue(QStringLiteral("WGNR"), QStringLiteral("10"));
            settings.endGroup();
        }
        writes.push_back(clock.nsecsElapsed() / 1e6);
        ++done;
        longestTurn = 0;
        QTimer::singleShot(400, this, [this] { choose(); });
    }

    const int choices;
    int done = 0;
    bool started = false;
    QElapsedTimer turn;
    double longestTurn = 0;
    std::vector<double> writes;
    std::vector<double> afterWrite;
};

void installProbe()
{
    const int choices = qEnvironmentVariableIntValue("KV_SETTINGS_PROBE");
    if (choices <= 0)
        return;
    QCoreApplication::instance()->installEventFilter(new ChoiceProbe(choices));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
