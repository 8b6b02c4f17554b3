// The program's settings format: the text of Qt's INI format (the same file
// "KalvoraV5.conf", so files written before stay valid), but written with
// every step checked.
//
// Qt's own writer puts the file into the write buffer of the save file
// QSettings hands it; that buffer is written out only while the save file
// is committed, and the commit does not see it fail. On a full disk
// QSettings then puts an empty or cut file in place of the good one and
// reports no error; later writes read the shrunken file back and write it
// out "whole" with the keys that are left. writeIni() checks the write of
// the whole text, the flush of the buffer and the sync to disk and answers
// false on any failure: QSettings then keeps the old file as it is, sets
// the status AccessError and keeps the change in memory, so that the next
// sync after room is made writes it.
//
// readIni() reads like Qt's reader: a broken line is skipped and the rest
// read (answering false would make QSettings drop every key and overwrite
// the file with the new ones alone). fromIni() tells whether the text was
// well formed.
//
// The format is registered once per process, although the program and each
// plugin link this library: its id is kept on the application object.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>

class QIODevice;

namespace kvsettings {

// The checked format, registered on the first call in the process
// (extension "conf", keys case-sensitive); QSettings::InvalidFormat when Qt
// takes no further format. Safe across threads.
QSettings::Format checkedFormat();
// Makes the checked format the one of every `QSettings settings;` where
// Qt's native format is its INI file "KalvoraV5.conf". On Windows and macOS
// the native settings are the registry and the system's preferences, which
// the checked format would leave behind: there it changes nothing.
void useCheckedFormat();

// The functions registered with QSettings.
bool readIni(QIODevice& device, QSettings::SettingsMap& map);
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map);

// The text Qt's INI format holds for map ("group/key" -> value); empty for
// an empty map.
QByteArray toIni(const QSettings::SettingsMap& map);
// The keys and values as Qt's INI reader reads them from text. wellFormed
// (when given) tells whether every line could be read: false for a section
// line without "]", a line that is neither a comment nor holds a "=", a
// quoted text running over a line end, and a text whose last line has no
// line end (a cut file); what could be read is read all the same.
QSettings::SettingsMap fromIni(const QByteArray& text, bool* wellFormed = nullptr);

// What the settings file at path is to hold at least: the keys of the
// program's last write of it, and the keys it lost since without the
// program removing them (a file cut or emptied by another program, whose
// rest the program then wrote back). Kept beside the file, in
// keysRecordPath(), so that a new start knows it; empty before the first
// write.
QStringList expectedKeys(const QString& path);
// Records keys as what the settings file at path is to hold (after lost keys
// were put back, or the customer was told of those that could not be);
// false, with a German sentence in error, when it could not be written.
bool recordExpectedKeys(const QString& path, const QStringList& keys, QString* error = nullptr);
QString keysRecordPath(const QString& path);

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
    // outside a group) whose changes wait, reason says in German why and
    // where.
    void failed(const QString& path, const QStringList& groups, const QString& reason);
    // The settings file at path holds every change again.
    void saved(const QString& path);

private:
    friend bool writeIni(QIODevice&, const QSettings::SettingsMap&);
    friend QSettings::Format checkedFormat();
    explicit WriteReport(QObject* parent);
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
        std::unique_ptr<QSettings> settings;
    };
    std::map<QString, Waiting> waiting;
    // The files watched, with their settings held for the process's life.
    std::map<QString, std::unique_ptr<QSettings>> watched;
    QTimer retryTimer;
    // Wakes the event loop for a look that came too soon after the last.
    QTimer lookLater;
    QElapsedTimer sinceLook;
};

} // namespace kvsettings
