// What becomes of the writes of the program's checked settings format (see
// SettingsFormat.h): a failed write told, tried again, and told when saved.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class QCoreApplication;
class QIODevice;

namespace kvsettings {

QSettings::Format checkedFormat();
struct WriterContext;
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map, const WriterContext& context);

// The groups of the keys whose values differ between the settings file at
// path and map (as a new read of each gives them), or that only one of them
// holds ("" for keys outside a group).
QStringList changedGroups(const QString& path, const QSettings::SettingsMap& map);

// Tells the program's window when a write of a settings file failed and
// when the change was saved after all. A failed write leaves the old file
// and keeps the change in memory: from then on the report tries the write
// again every few seconds, until it succeeds. A write can fail inside the
// program's writer (a full disk) or before Qt calls it at all (no room for
// its lock file, a write-protected folder or file, a file of another
// user): once the settings it watches hold in memory what it has not seen
// there before, the report looks (at most every kLookGapMs) whether a
// write can put them down, and tells those that cannot too. While nothing
// waits and nothing changed, it runs no timer and touches no file. One per
// process, the one of the copy of this library that registered the format
// (whose writeIni() runs); its signals arrive on the application's thread.
class WriteReport : public QObject
{
    Q_OBJECT
public:
    // The process's report; null before the checked format is registered.
    static WriteReport* instance();
    // How long the report waits before it tries a failed write again.
    static constexpr int kRetryMs = 5000;
    // The least time between two looks after turns of the event loop.
    static constexpr int kLookGapMs = 200;

    // The wait before a failed write is tried again: kRetryMs unless set.
    int retryInterval() const { return retryTimer.interval(); }
    void setRetryInterval(int ms) { retryTimer.setInterval(ms); }

    // Whether the last write of the settings file at path failed.
    bool isFailing(const QString& path) const;
    // Holds the settings of the file at path for the life of the process
    // (Qt drops the changes of a file it read as empty once its last
    // settings object goes, even when they could not be written) and, after
    // a turn of the event loop that left them changed, looks whether a
    // write of them failed.
    void watch(const QString& path);

    // Why the settings file at path cannot be written now, in German, for
    // the customer (naming what to do); empty when nothing is seen to stop
    // a write.
    static QString whyNotWritable(const QString& path);

signals:
    // A write of the settings file at path failed, after the last one had
    // succeeded, or a later one failed with changes of further groups:
    // groups are the settings groups ("Versand", "Userdata", "" for keys
    // outside a group) whose changes wait, named for the customer by
    // kvsettings::groupName(), reason says in German why and where.
    void failed(const QString& path, const QStringList& groups, const QString& reason);
    // The settings file at path holds every change again.
    void saved(const QString& path);

private:
    friend bool writeIni(QIODevice&, const QSettings::SettingsMap&, const WriterContext&);
    friend QSettings::Format checkedFormat();
    friend class Store;
    explicit WriteReport(QObject* parent);
    // Makes the process's report on app's thread, found by instance() from
    // every copy of this library; it goes with app.
    static WriteReport* attachTo(QCoreApplication* app);
    // Called by writeIni() on whatever thread wrote; written is what a write
    // that succeeded put down.
    void wrote(const QString& path, bool ok, const QStringList& groups, const QString& reason,
               const QSettings::SettingsMap& written = QSettings::SettingsMap());
    // Who saw a write fail: the writer itself, or a look or retry that found
    // Qt had stopped it before the writer ran.
    enum class Seen { ByWriter, BeforeWriter };
    // A write of path failed: told when it starts an episode, adds groups,
    // or when the writer names a cause other than the one told (the
    // writer's cause wins over what a look could guess).
    void fail(const QString& path, const QStringList& groups, const QString& reason, Seen seen);
    // Tries the writes still waiting; a file that holds every change again
    // ends its episode.
    void retry();
    // The store's writer found the write of path stopped before the
    // checked writer ran (reason empty: nothing seen to stop it). Any
    // thread.
    void stoppedBeforeWriter(const QString& path, const QStringList& groups, const QString& reason);
    // After a turn of the event loop (before it waits, or as it takes up
    // events): a look once the watched settings changed in memory.
    void afterTurn(bool beforeWait);
    // Whether a watched file that no retry waits for holds in memory what
    // the report has not seen there yet.
    bool changedSinceSeen() const;
    void look();
    // The writes of settings begun on this thread by the registered writer:
    // a look or retry whose settings made it run leaves the telling to it.
    static thread_local quint64 writerRuns;

    // The files whose last write failed: the groups told, and their
    // settings held open (so that Qt keeps the changes) for the retry.
    struct Waiting
    {
        QStringList told;
        // Why the write failed, as last told.
        QString reason;
        // The reason told is the writer's own.
        bool writerSaid = false;
        std::unique_ptr<QSettings> settings;
    };
    std::map<QString, Waiting> waiting;
    // The files watched, with their settings held for the process's life.
    std::map<QString, std::unique_ptr<QSettings>> watched;
    // What each watched file held in memory at the last look that found
    // nothing failing: a look is due only once that changes.
    std::map<QString, QSettings::SettingsMap> seen;
    // Children of the report: they move to its thread with it.
    QTimer retryTimer{this};
    // Runs a look that came too soon after the last; started only once the
    // settings changed.
    QTimer lookLater{this};
    QElapsedTimer sinceLook;
    QElapsedTimer sinceCompare;
};

} // namespace kvsettings
