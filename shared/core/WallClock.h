// Tells when the wall clock was set: by hand, by a time service, or as the
// computer woke from sleep. Qt's timers run on the monotonic clock and do
// not see such a jump, so whatever waits for a moment of the wall clock
// (a promotion's end) hears of it here instead of reading the clock every
// few seconds. On Linux the kernel tells (a timer that a setting of the
// clock cancels), and nothing runs meanwhile; elsewhere the clock is read
// against the monotonic one every couple of seconds.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

class WallClockWatch : public QObject
{
    Q_OBJECT

public:
    // The process's watch, made on the first call on the application's
    // thread; null without an application object. Kept on the application
    // object, so that the program and every plugin (each with a copy of
    // this library) share it: connect to its signal by name,
    // SIGNAL(set()), and call it the same way.
    static QObject* instance();

signals:
    // The wall clock was set (also: the process's price clock was fixed at
    // another moment, PriceClock::fixAt).
    void set();

private:
    explicit WallClockWatch(QObject* parent);
    ~WallClockWatch() override;
    // Waits for the next setting of the clock.
    void arm();
    void heard();

#ifdef Q_OS_LINUX
    int timer = -1;
    QSocketNotifier* notifier = nullptr;
#else
    // The wall clock's offset to the monotonic one at the last reading.
    QTimer* reading = nullptr;
    qint64 offset = 0;
#endif
};
