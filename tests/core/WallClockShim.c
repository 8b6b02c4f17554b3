/* Preloaded into tst_wallclock_read: a system whose kernel offers no timer
 * that a setting of the wall clock cancels, and whose wall clock the test
 * moves (kvtest_wall_shift_ms, found with dlsym) without touching the
 * machine's own clock. The monotonic clock stays as it is. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/time.h>
#include <sys/timerfd.h>
#include <time.h>

__attribute__((visibility("default"))) volatile long long kvtest_wall_shift_ms = 0;

int timerfd_create(int clockid, int flags)
{
    static int (*real)(int, int) = NULL;
    if (clockid == CLOCK_REALTIME) {
        errno = ENOSYS;
        return -1;
    }
    if (!real)
        real = (int (*)(int, int))dlsym(RTLD_NEXT, "timerfd_create");
    return real(clockid, flags);
}

static void shift(struct timespec* ts)
{
    const long long ms = kvtest_wall_shift_ms;
    long long ns = ts->tv_nsec + (ms % 1000) * 1000000LL;
    ts->tv_sec += (time_t)(ms / 1000);
    while (ns < 0) {
        ns += 1000000000LL;
        ts->tv_sec -= 1;
    }
    while (ns >= 1000000000LL) {
        ns -= 1000000000LL;
        ts->tv_sec += 1;
    }
    ts->tv_nsec = (long)ns;
}

int clock_gettime(clockid_t id, struct timespec* ts)
{
    static int (*real)(clockid_t, struct timespec*) = NULL;
    if (!real)
        real = (int (*)(clockid_t, struct timespec*))dlsym(RTLD_NEXT, "clock_gettime");
    const int result = real(id, ts);
    if (result == 0 && ts && (id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE))
        shift(ts);
    return result;
}

int gettimeofday(struct timeval* tv, void* tz)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return -1;
    (void)tz;
    if (tv) {
        tv->tv_sec = ts.tv_sec;
        tv->tv_usec = ts.tv_nsec / 1000;
    }
    return 0;
}

time_t time(time_t* out)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (out)
        *out = ts.tv_sec;
    return ts.tv_sec;
}
