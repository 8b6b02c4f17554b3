#include "SettingsGuard.h"

#include "SettingsFormat.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// On the application object, for every copy of this library in the process.
const char kInstanceProperty[] = "kvSettingsGuard";

QString guardText(const char* text)
{
    return QCoreApplication::translate("SettingsGuard", text);
}

kvfile::WriteOptions ownerOnly()
{
    kvfile::WriteOptions options;
    // The settings hold the customer's login.
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return options;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the customer finds again in restored settings, named by the keys
// that hold it.
QString restoredParts(const QVariantMap& values)
{
    const struct
    {
        QStringList prefixes;
        const char* text;
    } parts[] = {
        {{QStringLiteral("Userdata/")}, QT_TRANSLATE_NOOP("SettingsGuard", "Ihre Anmeldung")},
        {{QStringLiteral("Rechnungsadresse/"), QStringLiteral("Lieferadresse/"), QStringLiteral("Packstation/")},
         QT_TRANSLATE_NOOP("SettingsGuard", "Ihre Adressen")},
        {{QStringLiteral("Versand/")}, QT_TRANSLATE_NOOP("SettingsGuard", "die Versandart")},
        {{QStringLiteral("Payment/")}, QT_TRANSLATE_NOOP("SettingsGuard", "die Zahlungsart")},
        {{QStringLiteral("MainWindow/Datenschutzerklaerung")},
         QT_TRANSLATE_NOOP("SettingsGuard", "Ihre Zustimmung zur Datenschutzerklärung")},
        {{QStringLiteral("Auftrag/AID")},
         QT_TRANSLATE_NOOP("SettingsGuard", "Ihr noch nicht abgeschlossener Auftrag")},
    };
    QStringList named;
    for (const auto& part : parts) {
        const bool held = std::any_of(values.keyBegin(), values.keyEnd(), [&part](const QString& key) {
            return std::any_of(part.prefixes.cbegin(), part.prefixes.cend(),
                               [&key](const QString& prefix) { return key.startsWith(prefix); });
        });
        if (held)
            named.append(guardText(part.text));
    }
    named.append(guardText("Ihre übrigen Einstellungen"));
    const QString last = named.takeLast();
    return named.isEmpty() ? last : named.join(QStringLiteral(", ")) + guardText(" und ") + last;
}

QString copyMoment(const QString& copy)
{
    return QFileInfo(copy).lastModified().toString(QStringLiteral("dd.MM.yyyy, HH:mm"));
}

} // namespace

kvsettings::OnDisk kvsettings::readFromDisk(const QString& path)
{
    OnDisk disk;
    QFile file(path);
    if (!file.exists())
        return disk;
    disk.state = OnDisk::State::Unreadable;
    if (!file.open(QIODevice::ReadOnly))
        return disk;
    disk.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return disk;
    if (disk.bytes.trimmed().isEmpty()) {
        disk.state = OnDisk::State::Empty;
        return disk;
    }
    bool wellFormed = false;
    const QSettings::SettingsMap read = fromIni(disk.bytes, &wellFormed);
    // A cut file (its last line has no end) or a broken line is not what
    // the settings wrote: it counts as lost, whatever could be read of it.
    if (!wellFormed)
        return disk;
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        disk.values.insert(it.key(), it.value());
    if (!disk.values.isEmpty())
        disk.state = OnDisk::State::Read;
    return disk;
}

bool kvsettings::isWhole(const OnDisk& disk, const QSettings& settings)
{
    const QStringList keys = settings.allKeys();
    if (disk.state == OnDisk::State::Missing || disk.state == OnDisk::State::Empty)
        return keys.isEmpty();
    if (disk.state != OnDisk::State::Read)
        return false;
    // What the program holds now, and what its last write put down: a file
    // that lost whole lines since reads as whole and may be what QSettings
    // holds again by now.
    const QStringList written = lastWrittenKeys(fileOf(settings));
    const auto onDisk = [&disk](const QString& key) { return disk.values.contains(key); };
    return std::all_of(keys.cbegin(), keys.cend(), onDisk) && std::all_of(written.cbegin(), written.cend(), onDisk);
}

QString kvsettings::fileOf(const QSettings& settings)
{
#if defined(Q_OS_DARWIN) || defined(Q_OS_WIN)
    const bool ini = settings.format() == QSettings::IniFormat || settings.format() == checkedFormat();
#else
    const bool ini = settings.format() == QSettings::IniFormat || settings.format() == QSettings::NativeFormat
        || settings.format() == checkedFormat();
#endif
    return ini ? settings.fileName() : QString();
}

SettingsGuard::SettingsGuard(QObject* parent)
    : QObject(parent)
    , settingsFile(kvsettings::fileOf(QSettings()))
{
    pending.setSingleShot(true);
    pending.setInterval(100);
    connect(&pending, &QTimer::timeout, this, &SettingsGuard::check);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, &pending, qOverload<>(&QTimer::start));
    connect(&watcher, &QFileSystemWatcher::fileChanged, &pending, qOverload<>(&QTimer::start));
    if (!settingsFile.isEmpty()) {
        watch();
        pending.start();
    }
}

SettingsGuard::~SettingsGuard()
{
    if (QCoreApplication* app = QCoreApplication::instance();
        app && app->property(kInstanceProperty).value<QObject*>() == this)
        app->setProperty(kInstanceProperty, QVariant());
}

SettingsGuard* SettingsGuard::instance(bool create)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The guard and its watcher live on the application's thread.
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    auto* known = app->property(kInstanceProperty).value<QObject*>();
    if (known || !create)
        return static_cast<SettingsGuard*>(known);
    auto* made = new SettingsGuard(app);
    app->setProperty(kInstanceProperty, QVariant::fromValue<QObject*>(made));
    return made;
}

QString SettingsGuard::copyPath(const QString& settingsFile)
{
    return settingsFile + QStringLiteral(".bak");
}

bool SettingsGuard::putCopyBack(kvsettings::OnDisk* last, QString* error)
{
    *last = kvsettings::readFromDisk(copyPath(settingsFile));
    if (last->state != kvsettings::OnDisk::State::Read)
        return false;
    if (!kvfile::writeWholeFile(settingsFile, last->bytes, error, ownerOnly())) {
        frozen = true;
        return false;
    }
    frozen = false;
    kept = last->bytes;
    keptKnown = true;
    return true;
}

void SettingsGuard::restoreAtStart()
{
    if (settingsFile.isEmpty() || !kvsettings::readFromDisk(settingsFile).isLost())
        return;
    broken = true;
    kvsettings::OnDisk last;
    QString error;
    const bool restored = putCopyBack(&last, &error);
    if (last.state != kvsettings::OnDisk::State::Read)
        return;
    const QString shown = QDir::toNativeSeparators(settingsFile);
    const QString moment = copyMoment(copyPath(settingsFile));
    if (!restored) {
        note = guardText("Ihre Einstellungen („%1“) waren leer oder unvollständig, und die letzte vollständige "
                         "Sicherung vom %2 konnte nicht zurückgeschrieben werden: %3 Bitte schaffen Sie Platz auf "
                         "dem Datenträger und starten Sie das Programm neu; die Sicherung bleibt bis dahin "
                         "unverändert.")
                   .arg(shown, moment, error);
        qWarning().noquote() << note;
        return;
    }
    note = guardText("Ihre Einstellungen („%1“) waren leer oder unvollständig, vermutlich weil auf dem Datenträger "
                     "nicht genug Platz war. Sie wurden aus der letzten vollständigen Sicherung vom %2 "
                     "wiederhergestellt: %3. Was Sie danach geändert haben, geben Sie bitte noch einmal ein.")
               .arg(shown, moment, restoredParts(last.values));
}

QString SettingsGuard::takeRestoreNote()
{
    return std::exchange(note, QString());
}

bool SettingsGuard::keep(const kvsettings::OnDisk& disk)
{
    if (settingsFile.isEmpty() || frozen || disk.state != kvsettings::OnDisk::State::Read
        || !kvsettings::isWhole(disk, QSettings()))
        return false;
    const QString copy = copyPath(settingsFile);
    if (disk.bytes == keptCopy())
        return true;
    QString error;
    if (!kvfile::writeWholeFile(copy, disk.bytes, &error, ownerOnly())) {
        qWarning().noquote() << "Sicherung der Einstellungen nicht geschrieben:" << error;
        return false;
    }
    kept = disk.bytes;
    return true;
}

const QByteArray& SettingsGuard::keptCopy()
{
    if (!keptKnown) {
        kept = fileBytes(copyPath(settingsFile));
        keptKnown = true;
    }
    return kept;
}

bool SettingsGuard::check()
{
    if (settingsFile.isEmpty())
        return false;
    watch();
    // Most reports are of the copy itself or of a file that did not change.
    if (!keptCopy().isEmpty() && fileBytes(settingsFile) == kept)
        return true;
    const kvsettings::OnDisk disk = kvsettings::readFromDisk(settingsFile);
    if (disk.isLost()) {
        // What comes after a lost file may be a part of what was lost: the
        // copy stays for the start.
        frozen = frozen || !keptCopy().isEmpty();
        return false;
    }
    return keep(disk);
}

void SettingsGuard::watch()
{
    // The settings' folder, or while it does not exist yet the nearest one
    // that does; and the file itself, which may be written in place.
    QString folder = QFileInfo(settingsFile).absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QStringList watched = watcher.directories();
    for (const QString& other : watched) {
        if (other != folder)
            watcher.removePath(other);
    }
    if (!watched.contains(folder))
        watcher.addPath(folder);
    if (QFileInfo::exists(settingsFile) && !watcher.files().contains(settingsFile))
        watcher.addPath(settingsFile);
}
