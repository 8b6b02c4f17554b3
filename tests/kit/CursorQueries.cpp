/*
 * Replaces QCursor::pos with a version that adds one to a process-wide counter and then returns
 * what Qt's own function answers.
 */
#include "CursorQueries.h"

#include <QCursor>
#include <QPoint>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

std::atomic<long long> questions{0};

} // namespace

namespace kvtest {

long long cursorQueries()
{
    return questions.load();
}

} // namespace kvtest

QPoint QCursor::pos()
{
    using Pos = QPoint (*)();
    static const Pos qtsOwn = [] {
        // RTLD_NEXT skips this definition; finding it again would make the call recurse without
        // end.
        void* found = dlsym(RTLD_NEXT, "_ZN7QCursor3posEv");
        if (!found) {
            std::fprintf(stderr, "CursorQueries: Qt's QCursor::pos not found\n");
            std::abort();
        }
        return reinterpret_cast<Pos>(found);
    }();
    ++questions;
    return qtsOwn();
}
