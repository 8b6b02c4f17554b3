#include "WallClock.h"

#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QVariant>

#include <limits>
#include <mutex>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>
#endif

namespace {

// The wall clock less the monotonic one, in milliseconds.
qint64 wallOffset()
{
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return QDateTime::currentMSecsSinceEpoch() - monotonic.elapsed();
}

// Where the kernel cannot tell: how often the clock is read while the
// window stays as it is, and how far it must have moved against the
// monotonic clock to count as set.
constexpr int kReadingMs = 3600 * 1000;
constexpr qint64 kJumpMs = 1000;

} // namespace

WallClockWatching* WallClockWatch::instance()
{
    QCoreApplication* app = QCoreApplication::instance();
    ProcessObjects* objects = ProcessObjects::get();
    if (!app || !objects)
        return nullptr;
    std::lock_guard<std::mutex> guard(objects->lock);
    if (QObject* known = objects->wallClockWatch.data())
        return qobject_cast<WallClockWatching*>(known);
    // Its notifier and timer belong to the application's thread.
    if (QThread::currentThread() != app->thread())
        return nullptr;
    auto* watch = new WallClockWatch(app);
    objects->wallClockWatch = watch;
    return watch;
}

WallClockWatch::WallClockWatch(QObject* parent)
    : QObject(parent)
{
    if (!listenToKernel())
        readNowAndThen();
}

WallClockWatch::~WallClockWatch()
{
#ifdef Q_OS_LINUX
    delete notifier;
    if (timer >= 0)
        ::close(timer);
#endif
}

QMetaObject::Connection WallClockWatch::whenSet(QObject* receiver, std::function<void()> heard)
{
    return connect(this, &WallClockWatch::set, receiver, std::move(heard));
}

void WallClockWatch::tellSet()
{
    emit set();
}

bool WallClockWatch::listenToKernel()
{
#ifdef Q_OS_LINUX
    timer = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer >= 0) {
        notifier = new QSocketNotifier(timer, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &WallClockWatch::heard);
        arm();
        return true;
    }
    qWarning("wall clock: no timer that a setting of the clock cancels (%s); the clock is read now and then",
             std::strerror(errno));
#endif
    return false;
}

void WallClockWatch::arm()
{
#ifdef Q_OS_LINUX
    // An expiry far ahead that never comes: the timer is only there to be
    // cancelled when the clock is set (which it also is as the computer
    // wakes). Fifty years, or the last second a time_t holds where it
    // holds fewer.
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    constexpr time_t kLast = std::numeric_limits<time_t>::max();
    constexpr time_t kAhead = time_t(std::min<long long>(50LL * 365 * 24 * 3600, kLast));
    itimerspec expiry {};
    expiry.it_value.tv_sec = now.tv_sec > kLast - kAhead ? kLast : now.tv_sec + kAhead;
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
    emit set();
#endif
}

void WallClockWatch::readNowAndThen()
{
    offset = wallOffset();
    reading = new QTimer(this);
    reading->setTimerType(Qt::VeryCoarseTimer);
    connect(reading, &QTimer::timeout, this, &WallClockWatch::read);
    reading->start(kReadingMs);
    // A customer who set the clock, or woke the computer, comes back to
    // the window.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                read();
        });
    }
}

void WallClockWatch::read()
{
    const qint64 now = wallOffset();
    const qint64 moved = now - offset;
    offset = now;
    if (moved > -kJumpMs && moved < kJumpMs)
        return;
    emit set();
}
