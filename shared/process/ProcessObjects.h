// The objects and values the whole process shares, in one typed place. The
// program and every plugin (and a test program) compile the shared code in,
// each deliverable with statics of its own: a function-local static would be
// one per deliverable, not one per process. So the process's one
// ProcessObjects is made once, on the application's thread as the
// application object is made (a plugin loaded later finds it as its library
// is loaded, on the same thread), and each copy keeps its own way to it.
// No other thread ever reads the application object for it.
//
// Every deliverable is built from the same source in the same build, so the
// layout below is the same in each; a slot holds the object of whichever
// copy made it. An object of another copy that must be a QObject is reached
// through an interface where it has one (WallClockWatching,
// WorkingCopyHolder), which qobject_cast finds across the copies.
//
// Every slot is read and written under `lock`, held only for that (never
// while calling out); objects are made under it where two threads may ask
// first, so that both find the same one.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <array>
#include <mutex>
#include <optional>
#include <utility>

class QCoreApplication;
class QObject;

namespace kvsettings {
class Store;
class WriteReport;
struct KeyRecords;
} // namespace kvsettings

namespace workingcopies {
struct ReleaseState;
}

struct ProcessObjects
{
    // The process's one; null without an application object, and on a
    // thread other than the application's until this copy has found it
    // there (which it does as the application object is made, or as its
    // library is loaded).
    static ProcessObjects* get();

    // What read (called with the lock held) takes from the slots; without
    // the process's objects, a value of its type made empty.
    template <typename Read>
    static auto read(Read read)
    {
        ProcessObjects* objects = get();
        if (!objects)
            return decltype(read(*objects))();
        std::lock_guard<std::mutex> guard(objects->lock);
        return read(*objects);
    }
    // Calls write with the lock held; nothing without the process's objects.
    template <typename Write>
    static void write(Write write)
    {
        if (ProcessObjects* objects = get()) {
            std::lock_guard<std::mutex> guard(objects->lock);
            write(*objects);
        }
    }

    std::mutex lock;

    // The settings: the checked format as registered (a QSettings::Format,
    // -1 until then), the lock of the records beside the settings files, the
    // write report, the store with its writer, the guard of the last good
    // copy and the groups' names for the customer.
    int settingsFormat = -1;
    kvsettings::KeyRecords* keyRecords = nullptr;
    kvsettings::WriteReport* writeReport = nullptr;
    kvsettings::Store* settingsStore = nullptr;
    QPointer<QObject> settingsGuard;
    QHash<QString, QString> settingsGroupNames;

    // The working copies: the editors registered as holders
    // (WorkingCopyHolder) and the state of the releases of this run.
    QList<QObject*> workingCopyHolders;
    workingcopies::ReleaseState* workingCopyRelease = nullptr;

    // The picture pool (a QThreadPool), the keeper of the order-id issuer,
    // the wall clock's watch (WallClockWatching) and the moment the price
    // clock is fixed at (invalid: the wall clock).
    QPointer<QObject> picturePool;
    QPointer<QObject> orderIdIssuer;
    QPointer<QObject> wallClockWatch;
    QDateTime fixedPriceTime;

    // The extra authorities of the TLS connections.
    QPointer<QObject> authorities;

    // The upload's ports (first, second), time-outs (repeat delay, time-out,
    // stall, in ms) and libcurl as set for the process; unset: the built-in
    // ones.
    struct CurlLibrary
    {
        unsigned version = 0;
        QString versionText;
        QString tlsText;
    };
    std::optional<std::pair<int, int>> uploadPorts;
    std::optional<std::array<int, 3>> uploadTiming;
    std::optional<CurlLibrary> uploadLibrary;

    // The order server's host (empty: the built-in one) and time-outs
    // (request, short request, recovery, submission, first and last retry
    // pause, in ms; unset: the built-in ones).
    QString orderApiHost;
    std::optional<std::array<int, 6>> orderApiTiming;

    // The application object the values above were set for: values set for
    // an earlier one do not hold for a new one.
    QCoreApplication* application = nullptr;
};
