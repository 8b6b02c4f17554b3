#include "SettingsAccess.h"

#include "SettingsFormat.h"

#include <QFileInfo>

namespace kvsettings {

namespace {

// A key as QSettings keeps it: no slash at either end, none doubled.
QString normalKey(const QString& key)
{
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

bool isBelow(const QString& key, const QString& removed)
{
    return removed.isEmpty() || key == removed
        || (key.size() > removed.size() && key.startsWith(removed) && key.at(removed.size()) == QLatin1Char('/'));
}

} // namespace

Settings::Settings()
    : report(WriteReport::instance())
{
    if (report)
        path = QFileInfo(settings.fileName()).absoluteFilePath();
}

QString Settings::fullKey(const QString& key) const
{
    const QString inGroup = normalKey(key);
    const QString prefix = settings.group();
    if (prefix.isEmpty())
        return inGroup;
    return inGroup.isEmpty() ? prefix : prefix + QLatin1Char('/') + inGroup;
}

bool Settings::holdsBack() const
{
    return report && report->holdsBack(path);
}

bool Settings::mustHoldBack() const
{
    // Behind a change held back, or before a write that would wait for
    // ever on a lock.
    return report && (report->holdsBack(path) || !clearToWrite(path));
}

QSettings::SettingsMap Settings::withHeldBack() const
{
    const QString prefix = settings.group();
    const QString below = prefix.isEmpty() ? QString() : prefix + QLatin1Char('/');
    QSettings::SettingsMap map;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        map.insert(below + key, settings.value(key));
    const QList<WriteReport::Change> changes = report->heldBack(path);
    for (const WriteReport::Change& change : changes) {
        if (!change.remove) {
            if (isBelow(change.key, prefix))
                map.insert(change.key, change.value);
            continue;
        }
        for (auto it = map.begin(); it != map.end();) {
            if (isBelow(it.key(), change.key))
                it = map.erase(it);
            else
                ++it;
        }
    }
    return map;
}

QVariant Settings::value(const QString& key, const QVariant& defaultValue) const
{
    if (!holdsBack())
        return settings.value(key, defaultValue);
    return withHeldBack().value(fullKey(key), defaultValue);
}

bool Settings::contains(const QString& key) const
{
    if (!holdsBack())
        return settings.contains(key);
    return withHeldBack().contains(fullKey(key));
}

void Settings::setValue(const QString& key, const QVariant& value)
{
    if (mustHoldBack()) {
        heldSome = true;
        report->holdBack(path, WriteReport::Change{fullKey(key), value, false});
        return;
    }
    settings.setValue(key, value);
}

void Settings::remove(const QString& key)
{
    if (mustHoldBack()) {
        heldSome = true;
        report->holdBack(path, WriteReport::Change{fullKey(key), QVariant(), true});
        return;
    }
    settings.remove(key);
}

void Settings::clear()
{
    if (mustHoldBack()) {
        heldSome = true;
        report->holdBack(path, WriteReport::Change{QString(), QVariant(), true});
        return;
    }
    settings.clear();
}

void Settings::beginGroup(const QString& prefix)
{
    settings.beginGroup(prefix);
}

void Settings::endGroup()
{
    settings.endGroup();
}

QString Settings::group() const
{
    return settings.group();
}

QStringList Settings::allKeys() const
{
    if (!holdsBack())
        return settings.allKeys();
    const QString prefix = settings.group();
    const qsizetype skip = prefix.isEmpty() ? 0 : prefix.size() + 1;
    QStringList keys;
    const QSettings::SettingsMap map = withHeldBack();
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        keys.append(it.key().mid(skip));
    return keys;
}

QStringList Settings::childKeys() const
{
    if (!holdsBack())
        return settings.childKeys();
    QStringList keys;
    const QStringList all = allKeys();
    for (const QString& key : all) {
        if (!key.contains(QLatin1Char('/')))
            keys.append(key);
    }
    return keys;
}

QStringList Settings::childGroups() const
{
    if (!holdsBack())
        return settings.childGroups();
    QStringList groups;
    const QStringList all = allKeys();
    for (const QString& key : all) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        if (slash > 0 && !groups.contains(key.first(slash)))
            groups.append(key.first(slash));
    }
    return groups;
}

void Settings::sync()
{
    // What was held back waits for the report's retry; what this object
    // changed itself is written now.
    if (!heldSome)
        settings.sync();
}

QSettings::Status Settings::status() const
{
    if (heldSome && holdsBack())
        return QSettings::AccessError;
    return settings.status();
}

QString Settings::fileName() const
{
    return settings.fileName();
}

QSettings::Format Settings::format() const
{
    return settings.format();
}

} // namespace kvsettings
