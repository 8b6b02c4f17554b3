// Waits while a main window's start unpacks its built-in content, which it
// does beside the GUI thread, and then while it reads the start page from
// it, beside the GUI thread too: the windows of most tests are to show the
// start as it stands once the content is there. Nothing else of the event
// loop runs meanwhile (no timer of the window fires earlier than it would
// after a start that unpacked on the GUI thread). Included by the tests
// that link the main program's shell (kv_app_core).
#pragma once

#include "SeedContent.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFutureWatcher>
#include <QThread>

namespace kvtest {

// True once `seed` (null: nothing to wait for) is no longer unpacking: the
// content is there, waits for room, or failed. Long enough for a loaded
// machine.
inline bool waitWhileUnpacking(SeedContent* seed, int timeoutMs = 60000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (seed && seed->state() == SeedContent::State::Unpacking && !deadline.hasExpired()) {
        if (QThread* thread = seed->findChild<QThread*>())
            thread->wait(QDeadlineTimer(100));
        // The thread's outcome, posted to the seed content alone.
        QCoreApplication::sendPostedEvents(seed, QEvent::MetaCall);
    }
    return !seed || seed->state() != SeedContent::State::Unpacking;
}

// Waits until the start page that a window reads beside the GUI thread
// (read; null: none is read) has been read, and shows it. Only the read's
// own end is delivered meanwhile.
inline void waitForStartPage(QFutureWatcherBase* read)
{
    if (!read)
        return;
    // Its end is posted to the watcher by the time the wait returns.
    read->waitForFinished();
    QCoreApplication::sendPostedEvents(read, QEvent::FutureCallOut);
}

} // namespace kvtest
