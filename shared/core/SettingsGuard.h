// The program's settings file kept whole against what no write of the
// program does to it.
//
// The settings are written in the program's checked format (see
// SettingsFormat.h): a write that fails leaves the old file in place. A file
// can still be found empty, cut or broken, or lacking lines (a program of an
// earlier version wrote it on a full disk, the system went down, another
// program changed it). The guard keeps a last good copy of the settings file
// beside it ("<settings file>.bak", written whole through
// kvfile::writeWholeFile, on a thread of the guard's own so that the
// window never waits for the disk) whenever the file changes and is whole,
// and never
// of an empty, cut or unreadable file, nor of one that lacks a key the
// program's writes are to hold (kvsettings::expectedKeys(), kept beside the
// file for the next start); once it has seen a lost one, no other copy until
// the lost file is restored. At the start, before anything reads the
// settings, a settings file found empty, cut or unreadable is replaced by
// that copy; one that lacks keys gets them back from the copy (keys the
// program removed itself, as at a logout, are not among them; nor does a
// record or copy older than the file put anything back, as one restored
// from a backup after a logout: see kvsettings::Generation). A copy older
// than the file's last write (by the file's own number, or the record's
// where the file carries none) completes nothing and replaces no lost
// file: the customer is told what was lost instead, and a login never
// comes back from before a logout or a change of account. What is missing
// is decided on the file and its record read as one, never on a read that
// a write of the program landed in. A settings
// file that is not there was removed (as support advises, or by a clean-up
// tool): the settings start anew, and its copy and record go with it, so
// that nothing of it comes back in this run or a later one. While the
// program runs, the same is done as soon as the file changes. The customer
// is told what came back, and what could not.
//
// One guard per process, although the program and every plugin link this
// library: it is kept among the process's objects (ProcessObjects.h), and
// lives on the application's thread.
#pragma once

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>

#include <functional>

#include "SettingsFormat.h"

class QSettings;

namespace kvsettings {

class Settings;

// A settings file as it lies on disk.
struct OnDisk
{
    enum class State {
        Missing,    // there is no file
        Empty,      // it holds nothing but blanks
        Unreadable, // it cannot be read as settings, or it is cut (its last line has no end)
        Locked,     // this process may not read it (another user's file, or protected): not lost
        Read
    };
    State state = State::Missing;
    QByteArray bytes;
    // "Group/key" -> the value as QSettings reads it.
    QVariantMap values;

    // Whether a write lost the file: it is empty, cut or unreadable.
    bool isLost() const { return state == State::Empty || state == State::Unreadable; }
};

// The settings file at path as the disk holds it: its bytes, and its values
// as the settings' reader reads them (a QSettings on path itself answers
// from what this process holds in memory).
OnDisk readFromDisk(const QString& path);

// Whether disk holds what settings hold in memory (with the program's
// settings, also the changes still waiting for their write): read whole
// with every key of settings, or, when settings hold nothing, empty or
// missing.
bool isWhole(const OnDisk& disk, const QSettings& settings);
bool isWhole(const OnDisk& disk, const Settings& settings);

// The file of settings when it is one that readFromDisk() reads (INI); empty
// otherwise (a registry, a property list).
QString fileOf(const QSettings& settings);
QString fileOf(const Settings& settings);

} // namespace kvsettings

class SettingsGuard : public QObject
{
    Q_OBJECT
public:
    // The process's guard, created (and watching the settings file from then
    // on) when create and there is none yet; null without an application
    // object, and on a thread other than the application's.
    static SettingsGuard* instance(bool create = true);
    ~SettingsGuard() override;

    // Where the last good copy of the settings file at settingsFile lies.
    static QString copyPath(const QString& settingsFile);

    // At the start, before anything reads the settings: a settings file that
    // is empty, cut or unreadable is replaced by the last good copy; one that
    // lacks keys gets them back from it; a removed one takes its copy and
    // record with it. A lock of Qt's that a run ended during a write left
    // beside it goes first (kvsettings::releaseLeftLock()).
    void restoreAtStart();
    // Whether the start found the settings file empty, cut or unreadable
    // (restored or not): what only the lost settings named may still be
    // needed.
    bool foundBroken() const { return broken; }
    // What the start restored (or could not restore), for the customer, in
    // German; once, empty when there is nothing to tell.
    QString takeRestoreNote();
    // Whether the note waiting in takeRestoreNote() tells of settings that
    // came back (else only of what was lost and could not come back).
    bool noteTellsRestored() const { return noteRestores; }

    // Keeps disk, read from the settings file, as the last good copy when it
    // is whole and holds anything; false when it is not kept. The copy is
    // written off the application's thread, one after the other, each
    // whole or not at all: it lies on the disk shortly after (a failed
    // copy is tried again at the next change or look).
    bool keep(const kvsettings::OnDisk& disk);
    // Reads the settings file back from the disk and keeps it when whole;
    // a file that lost keys while the program runs gets them back.
    bool check();

    // Why the last good copy could not be written at its last try, in
    // German, for the customer; empty while it could (or was not tried).
    QString copyTrouble() const { return copyFailure; }

    // Called between the guard's read of the settings file and its read of
    // the record of the file's keys (a write of the program may land there
    // at any time; a seam that lands one there).
    void setBetweenReads(std::function<void()> call) { betweenReads = std::move(call); }

signals:
    // The settings file lost keys while the program ran, and what came
    // back (or could not) waits in takeRestoreNote().
    void restored();
    // A try to write the last good copy failed (at every try that fails:
    // the listener tells it once), or a copy was written after all.
    void copyFailed(const QString& why);
    void copyWritten();

private:
    // The settings file and the record of its keys, read as one state.
    struct Look
    {
        kvsettings::OnDisk file;
        std::optional<kvsettings::Generation> generation;
        kvsettings::KeysRecord record;
    };
    // Whether a copy may complete the file: Older when it is older than
    // the last write of the file it would complete.
    enum class Copy { Fits, Older, Unknown };
    enum class Lost {
        None,      // nothing lacks
        PutBack,   // keys lacked: put back or told
        Unsettled  // a write is under way: the look is due again
    };
    // Puts keys the file is to hold but lacks back from the last good copy
    // through the settings, and words the note.
    Lost putBackLostKeys(const kvsettings::OnDisk& found);
    // found, with the record read after it.
    Look firstLook(const kvsettings::OnDisk& found);
    // The file and its record read again under the lock every write of the
    // settings holds from its read of the file to its commit; false while a
    // write holds it.
    bool lookAsOne(Look* look);
    // A record older than the file gives way to the file's own keys; true
    // when it did.
    bool followFileOverOlderRecord(const Look& look);
    // Whether the copy may complete the file as look shows it; wholeFile:
    // whether it would replace the whole (lost) file.
    static Copy copyFit(const kvsettings::OnDisk& copy, const Look& look, bool wholeFile);
    // Writes back through the settings; false when the write failed.
    bool writeBack(const QVariantMap& back);
    // The keys of gone are not to be held any more: they were told.
    void forgetToldKeys(const QVariantMap& gone);
    QString lostKeysNote(const QVariantMap& back, const QVariantMap& gone, Copy fit, bool written,
                         const kvsettings::OnDisk& copy) const;
    explicit SettingsGuard(QObject* parent);
    void watch();
    // The bytes of the last good copy.
    const QByteArray& keptCopy();
    // A copy being written has arrived on the disk, or could not be written.
    void copied(const QByteArray& bytes, bool written, const QString& error);
    // Waits for the copy being written, before the copy is read back.
    void settleCopy();
    // Puts the copy, read into last, back over the lost file found; error
    // says why it could not. A copy older than the file's last write is
    // not put back (older then true).
    bool putCopyBack(const kvsettings::OnDisk& found, kvsettings::OnDisk* last, QString* error, bool* older);
    // The lost file was not replaced by a copy older than its last write:
    // what it held, for the customer; told once (empty after that).
    QString olderCopyNote(const kvsettings::OnDisk& copy, const char* when);
    // The last good copy as the disk holds it; none while it is of a
    // removed settings file.
    kvsettings::OnDisk lastGoodCopy();
    // The settings file was removed: its copy and record go.
    void forgetRemovedFile();

    QString settingsFile; // empty: the settings are no file this guard can read
    QFileSystemWatcher watcher;
    QTimer pending; // gathers the watcher's reports of one write
    QByteArray kept;
    bool keptKnown = false;
    // The copy on its way to the disk, and the one thread that writes it.
    QByteArray copying;
    QThreadPool copier;
    bool broken = false;
    // A lost settings file was seen and not restored: the copy stays as it
    // is, for the next start.
    bool frozen = false;
    // The copy beside the file is of a removed settings file (it could not
    // be removed with it): never put back, until a copy of the new file
    // replaces it.
    bool ofRemovedFile = false;
    QString note;
    bool noteRestores = false;
    QString copyFailure;
    std::function<void()> betweenReads;
};
