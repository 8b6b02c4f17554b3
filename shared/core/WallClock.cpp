#include "WallClock.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <mutex>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

const char kWatchProperty[] = "kvWallClockWatch";
std::mutex makeLock;

#ifndef Q_OS_LINUX
// The wall clock less the monotonic one, in milliseconds.
qint64 wallOffset()
{
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return QDateTime::currentMSecsSinceEpoch() - monotonic.elapsed();
}

// How often the clock is read where the kernel cannot tell, and how far
// it must have moved against the monotonic clock to count as set.
constexpr int kReadingMs = 2000;
constexpr qint64 kJumpMs = 1000;
#endif

} // namespace

QObject* WallClockWatch::instance()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    std::lock_guard<std::mutex> guard(makeLock);
    if (auto* known = app->property(kWatchProperty).value<QObject*>())
        return known;
    // Its notifier belongs to the application's thread.
    if (QThread::currentThread() != app->thread())
        return nullptr;
    auto* watch = new WallClockWatch(app);
    app->setProperty(kWatchProperty, QVariant::fromValue<QObject*>(watch));
    return watch;
}

WallClockWatch::WallClockWatch(QObject* parent)
    : QObject(parent)
{
#ifdef Q_OS_LINUX
    timer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer >= 0) {
        notifier = new QSocketNotifier(timer, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &WallClockWatch::heard);
        arm();
        return;
    }
    qWarning("wall clock: no timer that a setting of the clock cancels (%s); its settings go unseen",
             std::strerror(errno));
#else
    offset = wallOffset();
    reading = new QTimer(this);
    reading->setTimerType(Qt::CoarseTimer);
    connect(reading, &QTimer::timeout, this, &WallClockWatch::heard);
    reading->start(kReadingMs);
#endif
}

WallClockWatch::~WallClockWatch()
{
#ifdef Q_OS_LINUX
    delete notifier;
    if (timer >= 0)
        ::close(timer);
#endif
}

void WallClockWatch::arm()
{
#ifdef Q_OS_LINUX
    // An expiry far ahead that never comes: the timer is only there to be
    // cancelled when the clock is set (which it also is as the computer
    // wakes).
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    itimerspec expiry {};
    expiry.it_value.tv_sec = now.tv_sec + time_t(50) * 365 * 24 * 3600;
    if (timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &expiry, nullptr) != 0)
        qWarning("wall clock: the timer was not set (%s); settings of the clock go unseen", std::strerror(errno));
#endif
}

void WallClockWatch::heard()
{
#ifdef Q_OS_LINUX
    quint64 expiries = 0;
    const ssize_t got = ::read(timer, &expiries, sizeof expiries);
    if (got < 0 && errno == EAGAIN)
        return;
    // ECANCELED: the clock was set. The timer is armed anew either way.
    arm();
#else
    const qint64 now = wallOffset();
    const qint64 moved = now - offset;
    offset = now;
    if (moved > -kJumpMs && moved < kJumpMs)
        return;
#endif
    emit set();
}
