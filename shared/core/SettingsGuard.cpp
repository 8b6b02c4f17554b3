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
#include <QLockFile>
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

bool SettingsGuard::putCopyBack(const kvsettings::OnDisk& found, kvsettings::OnDisk* last, QString* error,
                                bool* older)
{
    *older = false;
    *last = lastGoodCopy();
    if (last->state != kvsettings::OnDisk::State::Read)
        return false;
    Look look;
    look.file = found;
    // A file cut after its first line still names its write.
    look.generation = kvsettings::generationOf(found.bytes);
    look.record = kvsettings::keysRecord(settingsFile);
    if (copyFit(*last, look, true) == Copy::Older) {
        *older = true;
        return false;
    }
    if (!kvfile::writeWholeFile(settingsFile, last->bytes, error, ownerOnly())) {
        frozen = true;
        return false;
    }
    frozen = false;
    kept = last->bytes;
    keptKnown = true;
    return true;
}

QString SettingsGuard::olderCopyNote(const kvsettings::OnDisk& copy, const char* when)
{
    // What the lost file held: the keys of the program's last writes (the
    // record), or without a record what the copy names.
    const kvsettings::KeysRecord record = kvsettings::keysRecord(settingsFile);
    // A record that names nothing: the file held nothing, or this was told.
    if (record.exists && record.keys.isEmpty())
        return QString();
    QVariantMap lost;
    for (const QString& key : record.keys.isEmpty() ? copy.values.keys() : record.keys)
        lost.insert(key, QVariant());
    // Told once: the lost file is to hold nothing of it any more.
    QString error;
    if (!kvsettings::recordExpectedKeys(settingsFile, QStringList(), &error))
        qWarning().noquote() << error;
    return guardText("Ihre Einstellungen („%1“) wurden %2 geleert oder beschädigt. Die letzte vollständige "
                     "Sicherung vom %3 ist älter als Ihre zuletzt gespeicherten Einstellungen (sie kann etwa eine "
                     "Anmeldung enthalten, die Sie seither beendet oder gewechselt haben); darum wurde aus ihr nichts "
                     "zurückgeschrieben. Verloren sind: %4. Bitte geben Sie diese Einstellungen noch einmal ein.")
        .arg(QDir::toNativeSeparators(settingsFile), guardText(when), copyMoment(copyPath(settingsFile)),
             restoredParts(lost));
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
        // A look that a write interrupts is made again by the first check.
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
    bool older = false;
    const bool restored = putCopyBack(found, &last, &error, &older);
    if (last.state != kvsettings::OnDisk::State::Read)
        return;
    const QString shown = QDir::toNativeSeparators(settingsFile);
    const QString moment = copyMoment(copyPath(settingsFile));
    if (older) {
        noteRestores = false;
        note = olderCopyNote(last, QT_TRANSLATE_NOOP("SettingsGuard", "seit dem letzten Lauf des Programms"));
        if (!note.isEmpty())
            qWarning().noquote() << note;
        return;
    }
    if (!restored) {
        noteRestores = false;
        note = guardText("Ihre Einstellungen („%1“) waren leer oder unvollständig, und die letzte vollständige "
                         "Sicherung vom %2 konnte nicht zurückgeschrieben werden: %3 Bitte schaffen Sie Platz auf "
                         "dem Datenträger und starten Sie das Programm neu; die Sicherung bleibt bis dahin "
                         "unverändert.")
                   .arg(shown, moment, error);
        qWarning().noquote() << note;
        return;
    }
    noteRestores = true;
    note = guardText("Ihre Einstellungen („%1“) waren leer oder unvollständig, vermutlich weil auf dem Datenträger "
                     "nicht genug Platz war. Sie wurden aus der letzten vollständigen Sicherung vom %2 "
                     "wiederhergestellt: %3. Was Sie danach geändert haben, geben Sie bitte noch einmal ein.")
               .arg(shown, moment, restoredParts(last.values));
}

namespace {

// A write holds Qt's lock beside the settings for as long as its disk
// takes; a look does not hold the window longer than this for it, but
// comes again.
constexpr int kLookAsOneWaitMs = 200;

// The keys the file is to hold and lacks: those of the record of the
// program's writes, or without one (a file of an earlier version) those of
// the last good copy.
QStringList lackingKeys(const kvsettings::OnDisk& file, const kvsettings::KeysRecord& record,
                        const kvsettings::OnDisk& copy)
{
    const QStringList expected = !record.keys.isEmpty() ? record.keys
        : copy.state == kvsettings::OnDisk::State::Read ? copy.values.keys()
                                                         : QStringList();
    QStringList lacking;
    for (const QString& key : expected) {
        if (!file.values.contains(key))
            lacking.append(key);
    }
    return lacking;
}

} // namespace

SettingsGuard::Look SettingsGuard::firstLook(const kvsettings::OnDisk& found)
{
    Look look;
    look.file = found;
    look.generation = kvsettings::generationOf(found.bytes);
    if (betweenReads)
        betweenReads();
    look.record = kvsettings::keysRecord(settingsFile);
    return look;
}

bool SettingsGuard::lookAsOne(Look* look)
{
    // Every write of the settings (the store's, a QSettings of any process)
    // holds this lock from its read of the file to the file's commit, and
    // writes the record within: under it the two are of one write.
    QLockFile lock(kvsettings::lockPath(settingsFile));
    if (!lock.tryLock(kLookAsOneWaitMs) && lock.error() == QLockFile::LockFailedError)
        return false;
    // Where no lock can be made (a protected folder) no write can be under
    // way either.
    look->file = kvsettings::readFromDisk(settingsFile);
    look->generation = kvsettings::generationOf(look->file.bytes);
    look->record = kvsettings::keysRecord(settingsFile);
    return true;
}

bool SettingsGuard::followFileOverOlderRecord(const Look& look)
{
    // A record older than the file (put back from a backup, or one of an
    // earlier version beside a file the program has written since) names
    // what an earlier file held: nothing of it lacks in this one. It gives
    // way to the record of the file as it is, so that this is found once.
    if (!kvsettings::isOlderThan(look.record, look.generation))
        return false;
    QString error;
    const bool recorded = kvsettings::recordExpectedKeys(settingsFile, look.file.values.keys(), &error);
    qWarning().noquote() << "Die Liste der Einträge der Einstellungen ist älter als die Einstellungen selbst"
                         << "(aus einer Sicherung zurückgelegt?); aus ihr und der Sicherung wird nichts ergänzt:"
                         << QDir::toNativeSeparators(kvsettings::keysRecordPath(settingsFile))
                         << (recorded ? QString() : error);
    return true;
}

SettingsGuard::Copy SettingsGuard::copyFit(const kvsettings::OnDisk& copy, const Look& look, bool wholeFile)
{
    // The last write of the file that the copy would complete: the file's
    // own number, or the record's where the file carries none or an older
    // one (a file put back from a backup, one another program wrote). The
    // program rewrites the record at every change of the keys, of the
    // login and at a logout: a copy older than that may hold a login the
    // customer ended or changed since. Keys the file lost before the
    // program wrote it again (the record carries them) were held last by
    // the write after which the file held every key; no copy is taken of a
    // file that lacks one, so a copy of that write holds them as they were.
    const kvsettings::KeysRecord& record = look.record;
    quint64 last = std::max<quint64>(look.generation ? look.generation->file : 0, record.generation);
    if (!wholeFile && record.whole != 0 && record.whole < record.generation)
        last = record.whole;
    // Where neither the record nor the file carries a number (files of an
    // earlier version), nothing shows whether a key lacking was lost or
    // removed by the program.
    if (last == 0)
        return Copy::Unknown;
    const std::optional<kvsettings::Generation> copied = kvsettings::generationOf(copy.bytes);
    return copied && copied->file >= last ? Copy::Fits : Copy::Older;
}

bool SettingsGuard::writeBack(const QVariantMap& back)
{
    // Through the settings, under their lock: what the program holds in
    // memory and the file stay one.
    kvsettings::Settings settings;
    for (auto it = back.cbegin(); it != back.cend(); ++it)
        settings.setValue(it.key(), it.value());
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void SettingsGuard::forgetToldKeys(const QVariantMap& gone)
{
    if (gone.isEmpty())
        return;
    // Told once: from now on the file is to hold what it holds.
    QStringList now = kvsettings::expectedKeys(settingsFile);
    for (auto it = gone.cbegin(); it != gone.cend(); ++it)
        now.removeAll(it.key());
    QString error;
    if (!kvsettings::recordExpectedKeys(settingsFile, now, &error))
        qWarning().noquote() << error;
}

QString SettingsGuard::lostKeysNote(const QVariantMap& back, const QVariantMap& gone, Copy fit, bool written,
                                    const kvsettings::OnDisk& copy) const
{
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
    if (gone.isEmpty())
        return parts.join(QLatin1Char(' '));
    if (fit == Copy::Unknown) {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die eine Liste einer früheren "
                               "Version des Programms nennt: %2. Ob das Programm sie entfernt hat (etwa bei einer "
                               "Abmeldung) oder ob sie verloren gingen, ist daran nicht zu erkennen; darum wurde "
                               "nichts ergänzt. Fehlt Ihnen etwas davon, geben Sie es bitte noch einmal ein.")
                         .arg(shown, restoredParts(gone)));
    } else if (fit == Copy::Older && copy.state == kvsettings::OnDisk::State::Read) {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die das Programm nicht entfernt hat: "
                               "%2. Die Sicherung vom %3 ist älter als der letzte vollständige Stand Ihrer "
                               "Einstellungen (sie kann etwa eine Anmeldung enthalten, die Sie seither beendet oder "
                               "gewechselt haben); aus ihr wurde nichts ergänzt. Bitte geben Sie diese Einträge noch "
                               "einmal ein.")
                         .arg(shown, restoredParts(gone), copyMoment(copyPath(settingsFile))));
    } else {
        parts.append(guardText("In Ihren Einstellungen („%1“) fehlen Einträge, die das Programm nicht entfernt hat "
                               "und die keine Sicherung mehr enthält: %2. Bitte geben Sie diese noch einmal ein.")
                         .arg(shown, restoredParts(gone)));
    }
    return parts.join(QLatin1Char(' '));
}

SettingsGuard::Lost SettingsGuard::putBackLostKeys(const kvsettings::OnDisk& found)
{
    // A first look, with nothing held: mostly nothing lacks.
    Look look = firstLook(found);
    if (!kvsettings::isOlderThan(look.record, look.generation)
        && lackingKeys(look.file, look.record, look.record.keys.isEmpty() ? lastGoodCopy() : kvsettings::OnDisk())
               .isEmpty())
        return Lost::None;
    // A write landing between the two reads looks like lost keys (the
    // record of a newer file beside the file it replaces): what is done
    // rests on a second look at the file and its record as one.
    if (!lookAsOne(&look))
        return Lost::Unsettled;
    if (look.file.state != kvsettings::OnDisk::State::Read)
        return Lost::Unsettled;
    if (followFileOverOlderRecord(look))
        return Lost::None;
    // The copy read back is the newest one: a copy on its way is waited for.
    const kvsettings::OnDisk copy = lastGoodCopy();
    const QStringList lacking = lackingKeys(look.file, look.record, copy);
    if (lacking.isEmpty())
        return Lost::None;
    const Copy fit = copyFit(copy, look, false);
    if (fit != Copy::Fits && look.record.keys.isEmpty()) {
        // Only an unfit copy names them: nothing of the file lacks that the
        // program knows of.
        qWarning().noquote() << "Die Sicherung der Einstellungen ist älter als die Einstellungen selbst oder ohne"
                             << "Nummer; aus ihr wird nichts ergänzt:"
                             << QDir::toNativeSeparators(copyPath(settingsFile));
        return Lost::None;
    }
    QVariantMap back;
    QVariantMap gone;
    for (const QString& key : lacking) {
        if (fit == Copy::Fits && copy.values.contains(key))
            back.insert(key, copy.values.value(key));
        else
            gone.insert(key, QVariant());
    }
    broken = true;
    const bool written = writeBack(back);
    if (written)
        forgetToldKeys(gone);
    note = lostKeysNote(back, gone, fit, written, copy);
    noteRestores = written && !back.isEmpty();
    qWarning().noquote() << note;
    return Lost::PutBack;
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
        // Said as it is: the settings themselves may not be writable either.
        const QString settingsTrouble = kvsettings::WriteReport::whyNotWritable(settingsFile);
        copyFailure = settingsTrouble.isEmpty()
            ? guardText("%1 Das ist die Sicherung Ihrer Einstellungen: Die Einstellungen selbst werden "
                        "gespeichert, doch solange die Sicherung nicht geschrieben werden kann, kann das "
                        "Programm sie nicht wiederherstellen, falls sie verloren gehen.")
                  .arg(error)
            : guardText("%1 Das ist die Sicherung Ihrer Einstellungen. %2")
                  .arg(error, settingsTrouble);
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
            bool older = false;
            const bool putBack = putCopyBack(disk, &last, &error, &older);
            if (older) {
                noteRestores = false;
                note = olderCopyNote(last, QT_TRANSLATE_NOOP("SettingsGuard", "während des Betriebs"));
                if (!note.isEmpty()) {
                    qWarning().noquote() << note;
                    emit restored();
                }
                return false;
            }
            if (putBack) {
                noteRestores = true;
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
    if (disk.state == kvsettings::OnDisk::State::Read && !frozen) {
        switch (putBackLostKeys(disk)) {
        case Lost::PutBack:
            emit restored();
            return false;
        case Lost::Unsettled:
            // A write is under way: its end is looked at.
            pending.start();
            return false;
        case Lost::None:
            break;
        }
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
