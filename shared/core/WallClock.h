// Tells when the wall clock was set: by hand, by a time service, or as the
// computer woke from sleep. Qt's timers run on the monotonic clock and do
// not see such a jump, so whatever waits for a moment of the wall clock
// (a promotion's end) hears of it here instead of reading the clock every
// few seconds. On Linux the kernel tells (a timer that a setting of the
// clock cancels), and nothing runs meanwhile. Where the kernel offers no
// such timer (other systems), the clock is read against the monotonic one
// when the program's window becomes active again and once an hour, so the
// idle program still sleeps; a jump is then heard at the latest an hour
// later or as soon as the customer comes back to the window.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>

class QSocketNotifier;
class QTimer;

// What the program and every plugin (each with a copy of this library)
// may ask of the process's one watch. The watch is another copy's object
// as often as not: it is reached through this interface (qobject_cast
// finds it by its name across the copies), never as a WallClockWatch.
class WallClockWatching
{
public:
    virtual ~WallClockWatching() = default;
    // Calls heard on receiver's thread each time the wall clock is set, for
    // as long as receiver lives.
    virtual QMetaObject::Connection whenSet(QObject* receiver, std::function<void()> heard) = 0;
    // Tells everyone who listens that the clock was set (the process's
    // price clock was fixed at another moment, PriceClock::fixAt).
    virtual void tellSet() = 0;
};

#define WallClockWatching_iid "org.haldrup.brisoma.kalvora.WallClockWatching"
Q_DECLARE_INTERFACE(WallClockWatching, WallClockWatching_iid)

class WallClockWatch : public QObject, public WallClockWatching
{
    Q_OBJECT
    Q_INTERFACES(WallClockWatching)

public:
    // The process's watch, made on the first call on the application's
    // thread and kept among the process's objects (ProcessObjects.h), so
    // that the program and every plugin share it; null without an application object (or when
    // first asked on another thread).
    static WallClockWatching* instance();

    QMetaObject::Connection whenSet(QObject* receiver, std::function<void()> heard) override;
    void tellSet() override;

signals:
    void set();

private:
    explicit WallClockWatch(QObject* parent);
    ~WallClockWatch() override;
    // Listens to the kernel; false where it offers no such timer.
    bool listenToKernel();
    // Waits for the next setting of the clock.
    void arm();
    void heard();
    // Where the kernel cannot tell: reads the clock at the moments named
    // above.
    void readNowAndThen();
    void read();

    int timer = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* reading = nullptr;
    // The wall clock's offset to the monotonic one at the last reading.
    qint64 offset = 0;
};
