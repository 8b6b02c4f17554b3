// How often the program waited for the X server: every call that waits for
// a reply on the X connection (xcb_wait_for_reply and its 64-bit form), and
// among them the questions where the mouse pointer is (QCursor::pos, counted
// by the test kit's CursorQueries, which the bench compiles in).
//
// The bench defines the reply waits itself, so that the dynamic linker binds
// the calls of Qt and of the X libraries to its definitions (the executable
// comes first in the lookup); each counts and hands the call on to the
// library's own. This is linked into the bench alone, nothing is preloaded,
// and under another window system the reply waits stay 0.
#pragma once

namespace xroundtrips {

struct Counts
{
    long long replyWaits = 0;
    // The time those waits took together, on the clock.
    double waitedMs = 0.0;
    long long cursorQueries = 0;
};

// The counts since the program started.
Counts now();

// KV_BENCH_TRACE=x prints the stack that asked for every wait for the X
// server (to find who asks).

} // namespace xroundtrips
