#include "XRoundTrips.h"

#include "CursorQueries.h"

#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>

namespace {

std::atomic<long long> replyWaits{0};
std::atomic<long long> waitedNs{0};

// The library's own definition of `name`, the next one after this program.
template <typename Function>
Function next(const char* name)
{
    void* found = dlsym(RTLD_NEXT, name);
    if (!found) {
        std::fprintf(stderr, "bench: %s not found after the program\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

// KV_BENCH_TRACE=x prints the stack of every wait for the X server.
bool tracing(const char* what)
{
    static const char* const asked = std::getenv("KV_BENCH_TRACE");
    return asked && qstrcmp(asked, what) == 0;
}

using Clock = std::chrono::steady_clock;

// The stack of a wait that took `waited`.
void printStack(const char* what, Clock::duration waited)
{
    void* frames[24];
    const int depth = backtrace(frames, 24);
    std::fprintf(stderr, "%s (%.3f ms) asked by\n", what,
                 double(std::chrono::duration_cast<std::chrono::microseconds>(waited).count()) / 1000.0);
    backtrace_symbols_fd(frames, depth, 2);
}

} // namespace

namespace xroundtrips {

Counts now()
{
    Counts counts;
    counts.replyWaits = replyWaits.load();
    counts.waitedMs = double(waitedNs.load()) / 1e6;
    counts.cursorQueries = kvtest::cursorQueries();
    return counts;
}

} // namespace xroundtrips

namespace {

// Counts one wait and the time it took, and hands it on to the library's
// `real` (printing the stack when traced).
template <typename Request>
void* countedWait(void* (*real)(void*, Request, void**), void* connection, Request request, void** error)
{
    ++replyWaits;
    const Clock::time_point begin = Clock::now();
    void* reply = real(connection, request, error);
    const Clock::duration waited = Clock::now() - begin;
    waitedNs += std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count();
    if (tracing("x"))
        printStack("xcb_wait_for_reply", waited);
    return reply;
}

} // namespace

// The connection, error and reply types are opaque here: the calls are
// only counted and passed on.
extern "C" void* xcb_wait_for_reply(void* connection, unsigned int request, void** error)
{
    using Wait = void* (*)(void*, unsigned int, void**);
    static const Wait real = next<Wait>("xcb_wait_for_reply");
    return countedWait(real, connection, request, error);
}

extern "C" void* xcb_wait_for_reply64(void* connection, std::uint64_t request, void** error)
{
    using Wait = void* (*)(void*, std::uint64_t, void**);
    static const Wait real = next<Wait>("xcb_wait_for_reply64");
    return countedWait(real, connection, request, error);
}
