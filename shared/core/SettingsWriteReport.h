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
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map);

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
// user): after each turn of the application's event loop the report looks
// whether the settings it watches still hold changes that no write could
// put down, and tells those too. One per process, the one of the copy of
// this library that registered the format (whose writeIni() runs); its
// signals arrive on the application's thread.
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

    // Whether the last write of the settings file at path failed.
    bool isFailing(const QString& path) const;
    // Holds the settings of the file at path for the life of the process
    // (Qt drops the changes of a file it read as empty once its last
    // settings object goes, even when they could not be written) and looks
    // after every turn of the event loop whether a write of it failed.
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
    friend bool writeIni(QIODevice&, const QSettings::SettingsMap&);
    friend QSettings::Format checkedFormat();
    explicit WriteReport(QObject* parent);
    // Makes the process's report on app's thread, found by instance() from
    // every copy of this library; it goes with app.
    static void attachTo(QCoreApplication* app);
    // Called by writeIni() on whatever thread wrote.
    void wrote(const QString& path, bool ok, const QStringList& groups, const QString& reason);
    // A write of path failed: told when it starts an episode or adds groups.
    void fail(const QString& path, const QStringList& groups, const QString& reason);
    // Tries the writes still waiting; a file that holds every change again
    // ends its episode.
    void retry();
    // After a turn of the event loop: the watched files whose changes could
    // not be written.
    void afterTurn();
    void look();

    // The files whose last write failed: the groups told, and their
    // settings held open (so that Qt keeps the changes) for the retry.
    struct Waiting
    {
        QStringList told;
        // Why the write failed, as last told.
        QString reason;
        std::unique_ptr<QSettings> settings;
    };
    std::map<QString, Waiting> waiting;
    // The files watched, with their settings held for the process's life.
    std::map<QString, std::unique_ptr<QSettings>> watched;
    // Children of the report: they move to its thread with it.
    QTimer retryTimer{this};
    // Wakes the event loop for a look that came too soon after the last.
    QTimer lookLater{this};
    QElapsedTimer sinceLook;
};

} // namespace kvsettings
