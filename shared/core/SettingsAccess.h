// The program's settings as the program reads and writes them.
//
// Keys, groups and values are those of QSettings on the program's settings
// file; they are kept by the process's kvsettings::Store (see
// SettingsStore.h): a read answers from memory, a change is there for
// every read at once and goes to the disk on the store's own thread, so
// that the window never waits for the disk. sync() waits for the changes
// of this object to reach the disk, for a step that rests on them (a
// transfer begun, the privacy statement accepted). Where the settings are
// no file of the checked format (the system's registry or preferences),
// this is QSettings.
//
// Made and used on any thread, like QSettings; one object on one thread at
// a time.
#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace kvsettings {

class Store;

class Settings
{
public:
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    bool contains(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    // Removes key and every key below it; an empty key removes the current
    // group (at the top: every key).
    void remove(const QString& key);
    // Removes every key of the settings (also outside the current group).
    void clear();

    void beginGroup(const QString& prefix);
    void endGroup();
    QString group() const;
    QStringList allKeys() const;
    QStringList childKeys() const;
    QStringList childGroups() const;

    // Waits until every change made so far (by any object) is on the disk,
    // or a try to write it failed; status() then tells which.
    void sync();
    // NoError, or AccessError once a write of a change of this object, or
    // one this object waited for, failed (the change waits in memory for
    // the next try).
    QSettings::Status status() const;
    QString fileName() const;
    QSettings::Format format() const;

private:
    QString fullKey(const QString& key) const;
    // The keys of the current group (relative) with their values.
    QSettings::SettingsMap inGroup() const;

    Store* store = nullptr;
    // Without a store.
    std::unique_ptr<QSettings> settings;
    QStringList groups;
    // The number of this object's last change in the store, and of the
    // last change it waited for.
    quint64 lastChange = 0;
    quint64 lastSynced = 0;
};

} // namespace kvsettings
