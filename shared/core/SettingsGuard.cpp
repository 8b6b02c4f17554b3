#include "SettingsGuard.h"

#include "ProcessObjects.h"
#include "SettingsAccess.h"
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
#include <optional>
#include <utility>

namespace {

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
    if (!file.open(QIODevice::ReadOnly)) {
        // Not ours to read is not lost: it is told, and read once the
        // rights are back.
        if (!QFileInfo(path).isReadable())
            disk.state = OnDisk::State::Locked;
        return disk;
    }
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

namespace {

// Whether disk holds keys (what the settings of file hold in memory).
bool holdsWhole(const kvsettings::OnDisk& disk, const QStringList& keys, const QString& file)
{
    using kvsettings::OnDisk;
    if (disk.state == OnDisk::State::Missing || disk.state == OnDisk::State::Empty)
        return keys.isEmpty();
    if (disk.state != OnDisk::State::Read)
        return false;
    // What the program holds now, and what its writes are to hold (kept
    // beside the file, for a new start too): a file that lost whole lines
    // reads as whole and may be what QSettings holds again by now.
    const QStringList written = kvsettings::expectedKeys(file);
    const auto onDisk = [&disk](const QString& key) { return disk.values.contains(key); };
    return std::all_of(keys.cbegin(), keys.cend(), onDisk) && std::all_of(written.cbegin(), written.cend(), onDisk);
}

} // namespace

bool kvsettings::isWhole(const OnDisk& disk, const QSettings& settings)
{
    return holdsWhole(disk, settings.allKeys(), fileOf(settings));
}

bool kvsettings::isWhole(const OnDisk& disk, const Settings& settings)
{
    return holdsWhole(disk, settings.allKeys(), fileOf(settings));
}

namespace {

QString fileOfFormat(QSettings::Format format, const QString& fileName)
{
#if defined(Q_OS_DARWIN) || defined(Q_OS_WIN)
    const bool ini = format == QSettings::IniFormat || format == kvsettings::checkedFormat();
#else
    const bool ini = format == QSettings::IniFormat || format == QSettings::NativeFormat
        || format == kvsettings::checkedFormat();
#endif
    return ini ? fileName : QString();
}

} // namespace

QString kvsettings::fileOf(const QSettings& settings)
{
    return fileOfFormat(settings.format(), settings.fileName());
}

QString kvsettings::fileOf(const Settings& settings)
{
    return fileOfFormat(settings.format(), settings.fileName());
}

SettingsGuard::SettingsGuard(QObject* parent)
    : QObject(parent)
    , settingsFile(kvsettings::fileOf(QSettings()))
{
    // One copy at a time, in the order of the changes.
    copier.setMaxThreadCount(1);
    copier.setExpiryTimeout(-1);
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
    // The last copy reaches the disk before the program ends.
    copier.waitForDone();
    if (ProcessObjects* objects = ProcessObjects::get()) {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->settingsGuard == this)
            objects->settingsGuard = nullptr;
    }
}

SettingsGuard* SettingsGuard::instance(bool create)
{
    QCoreApplication* app = QCoreApplication::instance();
    // The guard and its watcher live on the application's thread.
    if (!app || QThread::currentThread() != app->thread())
        return nullptr;
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->settingsGuard || !create)
            return static_cast<SettingsGuard*>(objects->settingsGuard.data());
    }
    // Made outside the lock (it reads the settings' format): only the
    // application's thread makes it.
    auto* made = new SettingsGuard(app);
    std::lock_guard<std::mutex> guard(objects->lock);
    objects->settingsGuard = made;
    return made;
}

QString SettingsGuard::copyPath(const QString& settingsFile)
{
    return settingsFile + QStringLiteral(".bak");
}

kvsettings::OnDisk SettingsGuard::lastGoodCopy()
{
    settleCopy();
    if (ofRemovedFile)
        return kvsettings::OnDisk();
    return kvsettings::readFromDisk(copyPath(settingsFile));
}

void SettingsGuard::forgetRemovedFile()
{
    settleCopy();
    const QString copy = copyPath(settingsFile);
    const bool copyGone = !QFileInfo::exists(copy) || QFile::remove(copy);
    const bool recordGone = kvsettings::forgetExpectedKeys(settingsFile);
    // What stays is not used in this run (a write of the new file replaces
    // the record, and a copy of it the copy).
    ofRemovedFile = !copyGone;
    if (!copyGone || !recordGone)
        qWarning().noquote() << "Die Sicherung der entfernten Einstellungen ist nicht zu entfernen:"
                             << QDir::toNativeSeparators(copyGone ? kvsettings::keysRecordPath(settingsFile) : copy);
}

bool SettingsGuard::putCopyBack(kvsettings::OnDisk* last, QString* error)
{
    *last = lastGoodCopy();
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
    if (settingsFile.isEmpty())
        return;
    // Before the first write (the putting back below may be one): a lock
    // of Qt's that a run ended during a write left would hold it up.
    kvsettings::releaseLeftLock(settingsFile);
    const kvsettings::OnDisk found = kvsettings::readFromDisk(settingsFile);
    if (found.state == kvsettings::OnDisk::State::Read) {
        putBackLostKeys(found);
        return;
    }
    if (found.state == kvsettings::OnDisk::State::Missing) {
        forgetRemovedFile();
        return;
    }
    if (!found.isLost())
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

bool SettingsGuard::putBackLostKeys(const kvsettings::OnDisk& found)
{
    // What the file is to hold: the record of the program's writes; without
    // one (a file of an earlier version), what the last good copy holds.
    const kvsettings::KeysRecord record = kvsettings::keysRecord(settingsFile);
    const std::optional<kvsettings::Generation> generation = kvsettings::generationOf(found.bytes);
    // A record older than the file (put back from a backup, or one of an
    // earlier version beside a file the program has written since) names
    // what an earlier file held: nothing of it lacks in this one. It gives
    // way to the record of the file as it is, so that this is found once.
    if (kvsettings::isOlderThan(record, generation)) {
        QString error;
        const bool recorded = kvsettings::recordExpectedKeys(settingsFile, found.values.keys(), &error);
        qWarning().noquote() << "Die Liste der Einträge der Einstellungen ist älter als die Einstellungen selbst"
                             << "(aus einer Sicherung zurückgelegt?); aus ihr und der Sicherung wird nichts ergänzt:"
                             << QDir::toNativeSeparators(kvsettings::keysRecordPath(settingsFile))
                             << (recorded ? QString() : error);
        return false;
    }
    QStringList expected = record.keys;
    // The copy read back is the newest one: a copy on its way is waited for
    // when keys may lack (only then does the copy count).
    const bool lacks = expected.isEmpty()
        || std::any_of(expected.cbegin(), expected.cend(),
                       [&found](const QString& key) { return !found.values.contains(key); });
    if (!lacks)
        return false;
    const kvsettings::OnDisk copy = lastGoodCopy();
    const std::optional<kvsettings::Generation> copied = kvsettings::generationOf(copy.bytes);
    // Whether the copy may complete the file: a copy older than the last
    // write that held every key the record names (the record's own, or
    // without a record the file's) may hold what the program removed since
    // (a login before the logout): it completes nothing. Where neither the
    // record nor the file carries a number (files of an earlier version),
    // nothing shows whether a key lacking was lost or removed by the
    // program: nothing is put back then either, and the customer is told
    // what lacks.
    enum class Copy { Fits, Older, Unknown };
    Copy fit = Copy::Unknown;
    if (expected.isEmpty()) {
        if (copy.state == kvsettings::OnDisk::State::Read)
            expected = copy.values.keys();
        if (copied && generation)
            fit = copied->file >= generation->file ? Copy::Fits : Copy::Older;
    } else if (record.generation != 0 || generation) {
        fit = copied && copied->file >= record.whole ? Copy::Fits : Copy::Older;
    }
    QVariantMap back;
    QVariantMap gone;
    for (const QString& key : std::as_const(expected)) {
        if (found.values.contains(key))
            continue;
        if (fit == Copy::Fits && copy.values.contains(key))
            back.insert(key, copy.values.value(key));
        else
            gone.insert(key, QVariant());
    }
    if (back.isEmpty() && gone.isEmpty())
        return false;
    if (fit != Copy::Fits && record.keys.isEmpty()) {
        // Only an unfit copy names them: nothing of the file lacks that the
        // program knows of.
        qWarning().noquote() << "Die Sicherung der Einstellungen ist älter als die Einstellungen selbst oder ohne"
                             << "Nummer; aus ihr wird nichts ergänzt:"
                             << QDir::toNativeSeparators(copyPath(settingsFile));
        return false;
    }
    broken = true;
    // Through the settings, under their lock: what the program holds in
    // memory and the file stay one.
    kvsettings::Settings settings;
    for (auto it = back.cbegin(); it != back.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    const bool written = settings.status() == QSettings::NoError;
    if (written && !gone.isEmpty()) {
        // Told once: from now on the file is to hold what it holds.
        QStringList now = kvsettings::expectedKeys(settingsFile);
        for (auto it = gone.cbegin(); it != gone.cend(); ++it)
            now.removeAll(it.key());
        QString error;
        if (!kvsettings::recordExpectedKeys(settingsFile, now, &error))
            qWarning().noquote() << error;
    }
    const QString shown = QDir::toNativeSeparators(settingsFile);
    QStringList parts;
    if (!back.isEmpty()) {
        parts.append(written ? guardText("Ihre Einstellungen („%1“) waren unvollständig: Einträge fehlten, die das "
                                         "Programm nicht entfernt hatte (ein anderes Programm oder ein Fehler des "
                                         "Datenträgers hat die Datei verändert). Aus der letzten vollständigen "
                                         "Sicherung vom %2 wurden ergänzt: %3.")
                                   .arg(shown, copyMoment(copyPath(settingsFile)), restoredParts(back))
                             : guardText("Ihre Einstellungen („%1“) waren unvollständig: Einträge fehlten, die das "
                                         "Programm nicht entfernt hatte. Sie konnten noch nicht aus der Sicherung "
                                         "vom %2 ergänzt werden (%3); das Programm versucht es weiter.")
                                   .arg(shown, copyMoment(copyPath(settingsFile)), restoredParts(back)));
    }
    if (!gone.isEmpty() && fit == Copy::Unknown) {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die eine Liste einer früheren "
                               "Version des Programms nennt: %2. Ob das Programm sie entfernt hat (etwa bei einer "
                               "Abmeldung) oder ob sie verloren gingen, ist daran nicht zu erkennen; darum wurde "
                               "nichts ergänzt. Fehlt Ihnen etwas davon, geben Sie es bitte noch einmal ein.")
                         .arg(shown, restoredParts(gone)));
    } else if (!gone.isEmpty() && fit == Copy::Older && copy.state == kvsettings::OnDisk::State::Read) {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die das Programm nicht entfernt hat: "
                               "%2. Die Sicherung vom %3 ist älter als der letzte vollständige Stand Ihrer "
                               "Einstellungen; aus ihr wurde nichts ergänzt. Bitte geben Sie diese Einträge noch "
                               "einmal ein.")
                         .arg(shown, restoredParts(gone), copyMoment(copyPath(settingsFile))));
    } else if (!gone.isEmpty()) {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die das Programm nicht entfernt hat "
                               "und die keine Sicherung mehr enthält: %2. Bitte geben Sie diese noch einmal ein.")
                         .arg(shown, restoredParts(gone)));
    }
    note = parts.join(QLatin1Char(' '));
    qWarning().noquote() << note;
    return true;
}

QString SettingsGuard::takeRestoreNote()
{
    return std::exchange(note, QString());
}

bool SettingsGuard::keep(const kvsettings::OnDisk& disk)
{
    if (settingsFile.isEmpty() || frozen || disk.state != kvsettings::OnDisk::State::Read
        || !kvsettings::isWhole(disk, kvsettings::Settings()))
        return false;
    if (disk.bytes == keptCopy() || disk.bytes == copying)
        return true;
    // Written on the copier's thread: the window does not wait for the disk.
    copying = disk.bytes;
    const QString copy = copyPath(settingsFile);
    const QByteArray bytes = disk.bytes;
    copier.start([this, copy, bytes]() {
        QString error;
        const bool written = kvfile::writeWholeFile(copy, bytes, &error, ownerOnly());
        QMetaObject::invokeMethod(
            this, [this, bytes, written, error]() { copied(bytes, written, error); }, Qt::QueuedConnection);
    });
    return true;
}

void SettingsGuard::copied(const QByteArray& bytes, bool written, const QString& error)
{
    if (bytes == copying)
        copying.clear();
    if (!written) {
        qWarning().noquote() << "Sicherung der Einstellungen nicht geschrieben:" << error;
        // Not there: the next look writes it again.
        keptKnown = false;
        copyFailure = guardText("%1 Das ist die Sicherung Ihrer Einstellungen: Die Einstellungen selbst werden "
                                "gespeichert, doch solange die Sicherung nicht geschrieben werden kann, kann das "
                                "Programm sie nicht wiederherstellen, falls sie verloren gehen.")
                          .arg(error);
        emit copyFailed(copyFailure);
        return;
    }
    kept = bytes;
    keptKnown = true;
    ofRemovedFile = false;
    if (!copyFailure.isEmpty()) {
        copyFailure.clear();
        emit copyWritten();
    }
}

void SettingsGuard::settleCopy()
{
    copier.waitForDone();
    // What the disk holds now, whatever the queued reports still say.
    copying.clear();
    keptKnown = false;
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
    // A change of the folder or file (given back by an administrator) may
    // make them writable with another user's lock still beside them: it
    // goes before anything here makes settings that would write, or the
    // look waits for a later change.
    if (!kvsettings::clearToWrite(settingsFile))
        return false;
    // Most reports are of the copy itself or of a file that did not change.
    if (!keptCopy().isEmpty() && fileBytes(settingsFile) == kept)
        return true;
    const kvsettings::OnDisk disk = kvsettings::readFromDisk(settingsFile);
    if (disk.isLost()) {
        settleCopy();
        // Emptied, cut or removed while the program runs, by no write of the
        // program's: the copy goes back at once (what comes after a lost
        // file may be a part of what was lost).
        if (!frozen && !keptCopy().isEmpty() && !kvsettings::expectedKeys(settingsFile).isEmpty()) {
            kvsettings::OnDisk last;
            QString error;
            if (putCopyBack(&last, &error)) {
                note = guardText("Ihre Einstellungen („%1“) wurden während des Betriebs geleert oder beschädigt, "
                                 "nicht vom Programm. Sie wurden aus der letzten vollständigen Sicherung vom %2 "
                                 "wiederhergestellt: %3.")
                           .arg(QDir::toNativeSeparators(settingsFile), copyMoment(copyPath(settingsFile)),
                                restoredParts(last.values));
                qWarning().noquote() << note;
                emit restored();
                return false;
            }
        }
        frozen = frozen || (!keptCopy().isEmpty() && !ofRemovedFile);
        return false;
    }
    if (disk.state == kvsettings::OnDisk::State::Read && !frozen && putBackLostKeys(disk)) {
        emit restored();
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
    // (A file this process may not read is watched through its folder.)
    if (QFileInfo(settingsFile).isReadable() && !watcher.files().contains(settingsFile))
        watcher.addPath(settingsFile);
}
