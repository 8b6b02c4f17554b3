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

// The keys the settings file at path held after this process last wrote it
// in the checked format (what a file read back must hold at least, unless
// the program removed keys since); empty before the first write.
QStringList lastWrittenKeys(const QString& path);

// Tells the program's window when a write of a settings file failed and
// when the change was saved after all. A failed write leaves the old file
// and keeps the change in memory: from then on the report tries the write
// again every few seconds (holding the file's settings open, so that Qt
// keeps the change), until it succeeds. One per process, the one of the
// copy of this library that registered the format (whose writeIni() runs);
// its signals arrive on the application's thread.
class WriteReport : public QObject
{
    Q_OBJECT
public:
    // The process's report; null before the checked format is registered.
    static WriteReport* instance();
    // How long the report waits before it tries a failed write again.
    static constexpr int kRetryMs = 5000;

    // Whether the last write of the settings file at path failed.
    bool isFailing(const QString& path) const;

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
    void retry();

    // The files whose last write failed: the groups told, and their
    // settings held open (so that Qt keeps the changes) for the retry.
    struct Waiting
    {
        QStringList told;
        std::unique_ptr<QSettings> settings;
    };
    std::map<QString, Waiting> waiting;
    QTimer retryTimer;
};

} // namespace kvsettings
