// The program's settings as the program reads and writes them.
//
// Keys, groups and values are those of QSettings on the program's settings
// file, with one difference: a write never waits for ever. Qt guards every
// write with a lock file beside the settings and waits until it can remove
// one it finds left; a lock another user left (a run with an
// administrator's rights that ended during a write) in a folder this user
// cannot change never goes, and every write of a QSettings would hang the
// program. Where a write cannot begin without that wait
// (kvsettings::clearToWrite() false), the change is held back by the write
// report: told to the customer as a failed write, seen by every read of
// the program meanwhile, and written by the report's retry, in the order
// made, once the lock is gone. Later changes wait behind it, so that none
// overtakes an older one.
//
// Made and used on any thread, like QSettings; one object on one thread at
// a time.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace kvsettings {

class WriteReport;

class Settings
{
public:
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Removes key and every key below it; an empty key removes the current
    // group (at the top: every key).
    void remove(const QString& key);
    // Removes every key, whatever the current group.
    void clear();

    void beginGroup(const QString& prefix);
    void endGroup();
    QString group() const;
    QStringList allKeys() const;
    QStringList childKeys() const;
    QStringList childGroups() const;

    // Writes what this object changed; status() then tells whether it
    // reached the file (AccessError while changes are held back).
    void sync();
    QSettings::Status status() const;
    QString fileName() const;
    QSettings::Format format() const;

private:
    // Whether a change made now waits behind others or behind a lock.
    bool mustHoldBack() const;
    bool holdsBack() const;
    QString fullKey(const QString& key) const;
    // What the current group holds with the changes held back applied:
    // full key -> value.
    QSettings::SettingsMap withHeldBack() const;

    QSettings settings;
    WriteReport* report = nullptr;
    QString path;
    bool heldSome = false;
};

} // namespace kvsettings
