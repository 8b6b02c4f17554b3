// The program's settings format: the text of Qt's INI format (the same file
// "KalvoraV5.conf", so files written before stay valid), but written with
// every step checked, and numbered by a comment line at its top (see
// Generation).
//
// Qt's own writer puts the file into the write buffer of the save file
// QSettings hands it; that buffer is written out only while the save file
// is committed, and the commit does not see it fail. On a full disk
// QSettings then puts an empty or cut file in place of the good one and
// reports no error; later writes read the shrunken file back and write it
// out "whole" with the keys that are left. writeIni() checks the write of
// the whole text, the flush of the buffer and its write-out to the disk (on
// Linux the save file's commit then syncs it, the one sync of a write;
// elsewhere writeIni() syncs it) and answers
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
// plugin link this library: its id is kept among the process's objects
// (ProcessObjects.h).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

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

class WriteReport;
struct KeyRecords;
// What a write of the checked format tells and records under: the process's
// write report and the lock of the records beside the settings files. A
// writer on a thread of its own is handed them where it is made
// (writerContext(), on the thread that makes it), and asks no one else.
struct WriterContext
{
    WriteReport* report = nullptr;
    KeyRecords* records = nullptr;
};
WriterContext writerContext();
// writeIni() with what it tells and records under handed to it.
bool writeIni(QIODevice& device, const QSettings::SettingsMap& map, const WriterContext& context);

// The text Qt's INI format holds for map ("group/key" -> value); empty for
// an empty map.
QByteArray toIni(const QSettings::SettingsMap& map);
// The keys and values as Qt's INI reader reads them from text. wellFormed
// (when given) tells whether every line could be read: false for a section
// line without "]", a line that is neither a comment nor holds a "=", a
// quoted text running over a line end, and a text whose last line has no
// line end (a cut file); what could be read is read all the same.
QSettings::SettingsMap fromIni(const QByteArray& text, bool* wellFormed = nullptr);
// The keys and values of the settings file at path as the disk holds them
// (empty when there is no file); wellFormed (when given) false for a file
// that is there but cannot be read whole.
QSettings::SettingsMap readSettingsFile(const QString& path, bool* wellFormed = nullptr);

// What the settings file at path is to hold at least: the keys of the
// program's last write of it, and the keys it lost since without the
// program removing them (a file cut or emptied by another program, whose
// rest the program then wrote back). Kept beside the file, in
// keysRecordPath(), so that a new start knows it; empty before the first
// write.
QStringList expectedKeys(const QString& path);

// Which write of the program a settings text is. Every write of the
// program numbers the file one higher than the file and the record it
// replaces (file), and names the write that last wrote the record of its
// keys (keys); both stand in a comment line at the top, which Qt's reader
// and earlier versions of the program skip. The record carries its own
// number, the same as the file's keys, and the last good copy is a copy of
// the file's bytes: a record or copy put back from a backup is seen to be
// older than the file. None in a text that an earlier version or another
// program wrote.
struct Generation
{
    quint64 file = 0;
    quint64 keys = 0;
};
std::optional<Generation> generationOf(const QByteArray& text);

// The record of the keys of the settings file at path, as the disk holds it.
// A write rewrites it when the keys it names change and when the login (the
// group "Userdata") changes or goes: its number is never older than the last
// logout or change of account.
struct KeysRecord
{
    bool exists = false;
    // Sorted.
    QStringList keys;
    // The write of the file that wrote this record (0: a record of an
    // earlier version, without a number).
    quint64 generation = 0;
    // The last write after which the file held every key of the record (0:
    // unknown): a copy older than that may lack what the file lost.
    quint64 whole = 0;
};
KeysRecord keysRecord(const QString& path);
// Whether record is older than the settings file of generation: it names
// what an earlier file held, not this one (a record of an earlier version
// beside a file with a number is older too).
bool isOlderThan(const KeysRecord& record, const std::optional<Generation>& generation);
// Records keys as what the settings file at path is to hold (after lost keys
// were put back, or the customer was told of those that could not be), as
// the record of the file's write as it lies on the disk now; false, with a
// German sentence in error, when it could not be written.
bool recordExpectedKeys(const QString& path, const QStringList& keys, QString* error = nullptr);
// Removes the record of the settings file at path (the file was removed:
// what it held is to hold nothing any more); false when it stays.
bool forgetExpectedKeys(const QString& path);
QString keysRecordPath(const QString& path);

// Qt guards each write of a settings file with a lock file beside it
// ("<file>.lock"), which the writing process holds (flock) from right
// after making it until it removes it. A run that ended during a write
// leaves it behind. Qt removes such a lock of this user's itself, but one
// of another user (a run with an administrator's rights) it cannot open
// for writing and takes as held: the next run's first write then waits on
// the thread that writes, for ever. At the start, before anything writes
// the settings at path, such a lock is removed: one that no process holds
// and that was not made a moment ago (a write's lock between its making
// and its holding). A held lock is left to its writer. True when the lock
// was removed or there is none.
bool releaseLeftLock(const QString& path);
// Whether a write of the settings at path may begin now without waiting for
// ever: a lock left beside them goes first (releaseLeftLock()); true when
// none stays or Qt may remove the one that stays (this user's own). A lock
// of another user that stays (one a write under way holds, one made a
// moment ago, one in a folder this user cannot change) holds a write up
// until it goes: the write waits for a later try instead.
bool clearToWrite(const QString& path);
QString lockPath(const QString& path);

} // namespace kvsettings

// What becomes of the writes: kvsettings::WriteReport.
#include "SettingsWriteReport.h"
// How the program reads and writes them: kvsettings::Settings.
#include "SettingsAccess.h"
