/*
 * Answers each settings call from the process's store, or passes it to an own QSettings when there
 * is no store; the constructor decides which, once for the object's life. With a store, the group
 * stack lives in this object, and keys are made absolute before they reach the store. Changes
 * return a number, which sync() and status() later use to ask how the writing went.
 */
#include "SettingsAccess.h"

#include "SettingsFormat.h"
#include "SettingsStore.h"

#include <algorithm>

namespace kvsettings {

namespace {

// A key as QSettings keeps it: no slash at either end, none doubled.
QString normalKey(const QString& key)
{
    // "/print//size/" gives "print/size": the leading slash and the second of a pair are skipped,
    // and the one slash that can remain at the end is cut off. A key of slashes alone becomes
    // empty.
    QString normal;
    normal.reserve(key.size());
    for (const QChar ch : key) {
        if (ch == QLatin1Char('/') && (normal.isEmpty() || normal.endsWith(QLatin1Char('/'))))
            continue;
        normal.append(ch);
    }
    if (normal.endsWith(QLatin1Char('/')))
        normal.chop(1);
    return normal;
}

} // namespace

Settings::Settings()
    : store(Store::instance())
{
    if (!store)
        settings = std::make_unique<QSettings>();
}

Settings::~Settings() = default;

QString Settings::fullKey(const QString& key) const
{
    const QString inGroup = normalKey(key);
    const QString prefix = group();
    if (prefix.isEmpty())
        return inGroup;
    // In group "print", "size" becomes "print/size" and an empty key becomes "print", which is how
    // remove() with an empty key reaches the whole group.
    return inGroup.isEmpty() ? prefix : prefix + QLatin1Char('/') + inGroup;
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue) const
{
    if (!store)
        return settings->value(key, defaultValue);
    return store->value(fullKey(key)).value_or(defaultValue);
}

bool Settings::contains(const QString& key) const
{
    if (!store)
        return settings->contains(key);
    return store->value(fullKey(key)).has_value();
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    if (!store) {
        settings->setValue(key, value);
        return;
    }
    lastChange = store->change(Store::Change{fullKey(key), value, false});
}

void Settings::remove(const QString& key)
{
    if (!store) {
        settings->remove(key);
        return;
    }
    lastChange = store->change(Store::Change{fullKey(key), QVariant(), true});
}

void Settings::clear()
{
    if (!store) {
        settings->clear();
        return;
    }
    // The empty key bypasses fullKey(), which would put the current group in front and limit the
    // removal to it.
    lastChange = store->change(Store::Change{QString(), QVariant(), true});
}

void Settings::beginGroup(const QString& prefix)
{
    if (!store) {
        settings->beginGroup(prefix);
        return;
    }
    // An empty group is kept too, so that its endGroup() ends it; it names
    // no part of a key (group()).
    groups.append(normalKey(prefix));
}

void Settings::endGroup()
{
    if (!store) {
        settings->endGroup();
        return;
    }
    // A call without a matching beginGroup() changes nothing.
    if (!groups.isEmpty())
        groups.removeLast();
}

QString Settings::group() const
{
    if (!store)
        return settings->group();
    QStringList named = groups;
    named.removeAll(QString());
    return named.join(QLatin1Char('/'));
}

// Needs a store, so callers handle the QSettings case first.
QSettings::SettingsMap Settings::inGroup() const
{
    const QString prefix = group();
    const qsizetype skip = prefix.isEmpty() ? 0 : prefix.size() + 1;
    QSettings::SettingsMap relative;
    const QSettings::SettingsMap map = store->below(prefix);
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // For the prefix "print", skip is 6, so "print/size" gives "size". A key no longer than
        // skip has no name within the group and is left out.
        if (it.key().size() > skip || prefix.isEmpty())
            relative.insert(it.key().mid(skip), it.value());
    }
    return relative;
}

QStringList Settings::allKeys() const
{
    if (!store)
        return settings->allKeys();
    return inGroup().keys();
}

QStringList Settings::childKeys() const
{
    if (!store)
        return settings->childKeys();
    QStringList keys;
    const QSettings::SettingsMap map = inGroup();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!it.key().contains(QLatin1Char('/')))
            keys.append(it.key());
    }
    return keys;
}

QStringList Settings::childGroups() const
{
    if (!store)
        return settings->childGroups();
    QStringList found;
    const QSettings::SettingsMap map = inGroup();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        // The map is sorted, so keys that share the part up to the slash follow one another, and
        // comparing with the last name found is enough to list each group once.
        if (slash > 0 && (found.isEmpty() || found.constLast() != it.key().first(slash)))
            found.append(it.key().first(slash));
    }
    return found;
}

void Settings::sync()
{
    if (!store) {
        settings->sync();
        return;
    }
    // The number is the store's latest, so the wait also covers changes made through other
    // objects; 0 means there is nothing to wait for.
    lastSynced = store->lastNumber();
    if (lastSynced)
        store->wait(lastSynced);
}

QSettings::Status Settings::status() const
{
    if (!store)
        return settings->status();
    // The later of the two numbers is the one asked about; while both are 0, this object has
    // neither changed nor awaited anything and reports NoError.
    const quint64 last = std::max(lastChange, lastSynced);
    return last && store->hasFailed(last) ? QSettings::AccessError : QSettings::NoError;
}

QString Settings::fileName() const
{
    return store ? store->path() : settings->fileName();
}

QSettings::Format Settings::format() const
{
    return store ? checkedFormat() : settings->format();
}

} // namespace kvsettings
