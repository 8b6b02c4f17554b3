// The program's settings file held in memory, and the one thread that
// writes it.
//
// A write of the settings costs the disk two syncs (the lock beside the
// file, the new file's commit): done where the change is made, the window
// would wait for them at every choice. The store answers every read from
// memory (what the file held at its last read, with the changes not yet
// written on top) and writes the changes on a thread of its own, in the
// order made, each write as QSettings makes it: under Qt's lock beside the
// file (so that a QSettings of another process or thread never writes in
// between), over what the file holds then (a change made by another
// program stays), whole or not at all in the checked format (see
// SettingsFormat.h), told by the write report when it fails and tried
// again at the report's next retry. A change of the file from outside is
// read at the next read. A write that would wait for ever (a lock another
// user left where it cannot go, see kvsettings::clearToWrite()) waits in
// memory instead, told as a failed write.
//
// One per process, among the process's objects (ProcessObjects.h), for
// the settings file of the checked format (none where the settings are the
// system's registry or preferences). Reached from any thread.
#pragma once

#include "SettingsFormat.h"
#include "SettingsWriteReport.h"

#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/types.h>

namespace kvsettings {

class Store
{
public:
    // A change of a settings key.
    struct Change
    {
        // The full key ("Group/key"). A removal removes every key below it
        // too; an empty one removes every key.
        QString key;
        QVariant value;
        bool remove = false;
    };

    // The process's store, made on the first call once the checked format
    // is the program's; null without an application object or where the
    // settings are no file of the checked format.
    static Store* instance();
    // The store if one was made, without making it.
    static Store* existing();
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    QString path() const { return file; }

    // The value of the full key as the program holds it now; none when
    // there is none.
    std::optional<QVariant> value(const QString& key) const;
    // Every key (full) at or below prefix with its value; prefix empty:
    // every key.
    QSettings::SettingsMap below(const QString& prefix) const;

    // Takes change; its number, for wait() and status(). What it makes of
    // no account waits no longer (an earlier value of its key, anything
    // below a key it removes): at most one change per key waits, however
    // long writes fail.
    quint64 change(const Change& change);
    // The number of the last change taken (0: none yet).
    quint64 lastNumber() const;
    // Waits until the change numbered number is written (true), or until a
    // try to write it begun after this call failed (false); a failed write
    // is tried again at once.
    bool wait(quint64 number);
    // Whether a try to write the change numbered number failed, and it is
    // not on the disk yet.
    bool hasFailed(quint64 number) const;
    // Whether changes wait for their write, and how many.
    bool isWaiting() const;
    qsizetype waitingCount() const;
    // The write report's retry: a failed write is tried again now.
    void tryAgain();

private:
    Store(const QString& path, const WriterContext& context);
    struct FileId
    {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 modified = 0;
        qint64 changed = 0;
        bool operator==(const FileId& other) const;
        bool operator!=(const FileId& other) const { return !(*this == other); }
    };
    FileId idOfFile() const;
    // Reads the file again when it changed since the last read or write
    // (under lock).
    void refresh() const;
    void run();
    // One write of changes, off the application's thread; the map written
    // (the file's keys with changes applied) when it succeeded.
    std::optional<QSettings::SettingsMap> write(const QList<Change>& changes, FileId* written);

    const QString file;
    // What the writer tells and records under, handed over where the
    // store is made: its thread reads nothing of the application object.
    const WriterContext context;
    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable done;
    // What the file held at its last read or write, and which file that was.
    mutable QSettings::SettingsMap held;
    mutable FileId heldId;
    mutable bool heldKnown = false;
    // The changes not yet written, oldest first, with their numbers.
    struct Numbered
    {
        Change change;
        quint64 number = 0;
    };
    QList<Numbered> waiting;
    // The number of the last change taken.
    quint64 lastTaken = 0;
    // The last change written, the last one a failed try carried.
    quint64 lastWritten = 0;
    quint64 lastFailed = 0;
    // The tries to write begun and ended so far.
    quint64 triesBegun = 0;
    quint64 triesEnded = 0;
    bool failing = false;
    bool again = false;
    bool stopping = false;
    std::thread writer;
};

} // namespace kvsettings
