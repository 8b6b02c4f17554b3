#include "SettingsWriteReport.h"

#include "ProcessObjects.h"
#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "SettingsStore.h"
#include "WholeFile.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

#include <cerrno>
#include <utility>
#include <vector>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace kvsettings {

namespace {

QString formatText(const char* text)
{
    return QCoreApplication::translate("SettingsWriteReport", text);
}

// The keys and values of settings as a new read of their text gives them
// (a value set in memory may be of another type than the one read back).
QSettings::SettingsMap asRead(const QSettings::SettingsMap& map)
{
    return fromIni(toIni(map));
}

// „a“, „b“ und „c“.
QString namedFiles(const QStringList& shown)
{
    QStringList quoted;
    for (const QString& one : shown)
        quoted.append(QStringLiteral("„%1“").arg(one));
    const QString last = quoted.takeLast();
    return quoted.isEmpty() ? last : quoted.join(QStringLiteral(", ")) + formatText(" und ") + last;
}

QSettings::SettingsMap heldBy(const QSettings& settings)
{
    QSettings::SettingsMap map;
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        map.insert(key, settings.value(key));
    return map;
}

// Why a look found the write of the settings at path stopped: what is seen
// to stop it, or that it failed.
QString lookedCause(const QString& path)
{
    const QString reason = WriteReport::whyNotWritable(path);
    return reason.isEmpty() ? formatText("Ihre Einstellungen („%1“) konnten nicht gespeichert werden.")
                                  .arg(QDir::toNativeSeparators(path))
                            : reason;
}

} // namespace

QStringList changedGroups(const QString& path, const QSettings::SettingsMap& map)
{
    const QSettings::SettingsMap old = readSettingsFile(path);
    const QSettings::SettingsMap now = asRead(map);
    QStringList groups;
    const auto note = [&groups](const QString& key) {
        const qsizetype slash = key.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : key.first(slash);
        if (!groups.contains(group))
            groups.append(group);
    };
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        const auto was = old.constFind(it.key());
        if (was == old.cend() || was.value() != it.value())
            note(it.key());
    }
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        if (!now.contains(it.key()))
            note(it.key());
    }
    return groups;
}


thread_local quint64 WriteReport::writerRuns = 0;

WriteReport::WriteReport(QObject* parent)
    : QObject(parent)
{
    retryTimer.setInterval(kRetryMs);
    connect(&retryTimer, &QTimer::timeout, this, &WriteReport::retry);
    lookLater.setSingleShot(true);
    connect(&lookLater, &QTimer::timeout, this, &WriteReport::look);
}

WriteReport* WriteReport::attachTo(QCoreApplication* app)
{
    // Made on whatever thread registers, it lives on the application's (its
    // timers with it) and goes with the application object.
    auto* report = new WriteReport(nullptr);
    report->moveToThread(app->thread());
    ProcessObjects* objects = ProcessObjects::get();
    QObject::connect(app, &QObject::destroyed, [report, objects]() {
        if (objects) {
            std::lock_guard<std::mutex> guard(objects->lock);
            if (objects->writeReport == report)
                objects->writeReport = nullptr;
        }
        delete report;
    });
    if (objects) {
        std::lock_guard<std::mutex> guard(objects->lock);
        objects->writeReport = report;
    }
    return report;
}

WriteReport* WriteReport::instance()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    std::lock_guard<std::mutex> guard(objects->lock);
    return objects->writeReport;
}

bool WriteReport::isFailing(const QString& path) const
{
    return waiting.count(QFileInfo(path).absoluteFilePath()) > 0;
}

void WriteReport::watch(const QString& path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (absolute.isEmpty() || watched.count(absolute) || QThread::currentThread() != thread())
        return;
    if (watched.empty()) {
        // Before the loop waits, and when it takes up events again (a loop
        // that only processes what is there, as a wait of a few
        // milliseconds does, never waits).
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
            connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this]() { afterTurn(true); });
            connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this]() { afterTurn(false); });
        }
    }
    watched[absolute] = std::make_unique<QSettings>(absolute, checkedFormat());
}

QString WriteReport::whyNotWritable(const QString& path)
{
    const QFileInfo file(path);
    // The settings' folder, or the nearest one that exists (Qt makes the
    // rest).
    QString folder = file.absolutePath();
    while (!QFileInfo(folder).isDir() && QFileInfo(folder).absolutePath() != folder)
        folder = QFileInfo(folder).absolutePath();
    const QString shownFile = QDir::toNativeSeparators(file.absoluteFilePath());
    const QString shownFolder = QDir::toNativeSeparators(folder);
#if defined(Q_OS_UNIX)
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS))
#else
    if (!QFileInfo(folder).isWritable())
#endif
        return formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Der Ordner „%2“ ist "
                          "schreibgeschützt. Bitte geben Sie Ihrem Benutzerkonto dort wieder das Recht zu schreiben "
                          "(in den Eigenschaften des Ordners) oder wenden Sie sich an Ihren Administrator.")
            .arg(shownFile, shownFolder);
    // The settings file and the record of its keys beside it, each replaced
    // by a write: a file of another owner or a protected one is named with
    // its cause. (The last good copy stops no write of the settings: the
    // guard tells its own trouble.)
    const QString settingsPath = file.absoluteFilePath();
    QStringList foreign;
    QStringList locked;
    QString owner;
    for (const QString& one : {settingsPath, keysRecordPath(settingsPath)}) {
        const kvfile::FileBar bar = kvfile::barOf(one);
        if (bar.kind == kvfile::FileBar::Kind::OtherOwner) {
            foreign.append(QDir::toNativeSeparators(one));
            if (owner.isEmpty())
                owner = bar.owner;
        } else if (bar.kind == kvfile::FileBar::Kind::Protected) {
            locked.append(QDir::toNativeSeparators(one));
        }
    }
    // The settings file alone is the file the text names already.
    const QStringList alone{QDir::toNativeSeparators(settingsPath)};
    if (foreign == alone)
        return formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei gehört einem "
                          "anderen Benutzer („%2“), etwa nach einem Start des Programms mit den Rechten eines "
                          "Administrators. Bitte machen Sie Ihr Benutzerkonto wieder zu ihrem Besitzer oder "
                          "wenden Sie sich an Ihren Administrator.")
            .arg(shownFile, owner);
    if (!foreign.isEmpty())
        return (foreign.size() == 1
                    ? formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei %2 gehört "
                                 "einem anderen Benutzer („%3“), etwa nach einem Start des Programms mit den Rechten "
                                 "eines Administrators. Bitte machen Sie Ihr Benutzerkonto wieder zu ihrem Besitzer "
                                 "oder wenden Sie sich an Ihren Administrator.")
                    : formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Dateien %2 gehören "
                                 "einem anderen Benutzer („%3“), etwa nach einem Start des Programms mit den Rechten "
                                 "eines Administrators. Bitte machen Sie Ihr Benutzerkonto wieder zu ihrem Besitzer "
                                 "oder wenden Sie sich an Ihren Administrator."))
            .arg(shownFile, namedFiles(foreign), owner);
    if (locked == alone)
        return formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei ist "
                          "schreibgeschützt. Bitte heben Sie den Schreibschutz der Datei auf (in ihren "
                          "Eigenschaften).")
            .arg(shownFile);
    if (!locked.isEmpty())
        return (locked.size() == 1
                    ? formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Datei %2 ist "
                                 "schreibgeschützt. Bitte heben Sie den Schreibschutz der Datei auf (in ihren "
                                 "Eigenschaften).")
                    : formatText("Ihre Einstellungen („%1“) können nicht gespeichert werden: Die Dateien %2 sind "
                                 "schreibgeschützt. Bitte heben Sie den Schreibschutz der Dateien auf (in ihren "
                                 "Eigenschaften)."))
            .arg(shownFile, namedFiles(locked));
    // Room for Qt's lock file beside the settings and for their new text.
    const qint64 room = QStorageInfo(folder).bytesAvailable();
    if (room >= 0 && room < 4096 + file.size())
        return kvfile::writeFailureText(path, QFileDevice::ResourceError, QString())
            + formatText(" Bitte schaffen Sie Platz auf dem Datenträger.");
    return QString();
}

void WriteReport::wrote(const QString& path, bool ok, const QStringList& groups, const QString& reason,
                        const QSettings::SettingsMap& written)
{
    // The write may have run on any thread; what it tells is handled on the
    // report's own.
    QMetaObject::invokeMethod(
        this,
        [this, path, ok, groups, reason, written]() {
            if (!ok) {
                fail(path, groups, reason, Seen::ByWriter);
                return;
            }
            // What the writer put down is what memory held then: no look is
            // due for it (one is for any change made since).
            if (watched.count(path) && !waiting.count(path))
                seen[path] = written;
            // A write of the program's own went through: what waited is
            // told saved now, not at the next retry.
            if (waiting.count(path))
                retry();
        },
        Qt::QueuedConnection);
}

void WriteReport::fail(const QString& path, const QStringList& groups, const QString& reason, Seen seen)
{
    const bool byWriter = seen == Seen::ByWriter;
    const auto found = waiting.find(path);
    if (found == waiting.end()) {
        Waiting& now = waiting[path];
        now.told = groups;
        now.reason = reason;
        now.writerSaid = byWriter && !reason.isEmpty();
        now.settings = std::make_unique<QSettings>(path, checkedFormat());
        retryTimer.start();
        emit failed(path, groups, reason);
        return;
    }
    // Told again when more is waiting than was told (every write carries
    // the changes still waiting), or when the writer names its own cause:
    // it knows why it failed, a look that found the write stopped only
    // guesses from what it sees.
    Waiting& now = found->second;
    const qsizetype before = now.told.size();
    for (const QString& group : groups) {
        if (!now.told.contains(group))
            now.told.append(group);
    }
    bool newCause = false;
    if (byWriter && !reason.isEmpty()) {
        newCause = reason != now.reason;
        now.reason = reason;
        now.writerSaid = true;
    } else if (!now.writerSaid && !reason.isEmpty()) {
        now.reason = reason;
    }
    if (now.told.size() > before || newCause)
        emit failed(path, now.told, now.reason);
}

void WriteReport::retry()
{
    // A settings object writes out the changes its file still holds in
    // memory, whoever made them; the file is saved once the disk holds
    // what the settings hold (a nearly full disk may well take a write).
    std::vector<std::pair<QString, QSettings::SettingsMap>> done;
    std::vector<std::pair<QString, QStringList>> changed;
    Store* store = Store::existing();
    for (const auto& [path, file] : waiting) {
        // The program's changes wait in its store: its writer tries them
        // again, and tells.
        if (store && store->path() == path && store->isWaiting()) {
            store->tryAgain();
            continue;
        }
        // A lock another user left beside the file would hold the write
        // (and the program) for ever: it goes first, or the write waits
        // for the next try.
        if (!clearToWrite(path)) {
            changed.emplace_back(path, changedGroups(path, heldBy(*file.settings)));
            continue;
        }
        // Made, it writes (a settings object keeps the status of its
        // first failure for good: the held one cannot tell).
        const quint64 runsBefore = writerRuns;
        const QSettings settings(path, checkedFormat());
        const bool writerRan = writerRuns != runsBefore;
        bool wellFormed = false;
        const QSettings::SettingsMap onDisk = readSettingsFile(path, &wellFormed);
        QSettings::SettingsMap held = heldBy(settings);
        if (settings.status() == QSettings::NoError && wellFormed && onDisk == asRead(held)) {
            done.emplace_back(path, std::move(held));
            continue;
        }
        // Still failing. A writer that ran tells itself; a write Qt stopped
        // before the writer reaches no one else, so what changed since it
        // was told is told here (with the cause seen now, or the one told
        // before).
        if (!writerRan)
            changed.emplace_back(path, changedGroups(path, held));
    }
    for (const auto& [path, groups] : changed)
        fail(path, groups, whyNotWritable(path), Seen::BeforeWriter);
    for (auto& [path, held] : done) {
        waiting.erase(path);
        if (watched.count(path))
            seen[path] = std::move(held);
        emit saved(path);
    }
    if (waiting.empty())
        retryTimer.stop();
}

void WriteReport::stoppedBeforeWriter(const QString& path, const QStringList& groups, const QString& reason)
{
    QMetaObject::invokeMethod(
        this,
        [this, path, groups, reason]() {
            fail(path, groups, reason.isEmpty() ? lookedCause(path) : reason, Seen::BeforeWriter);
        },
        Qt::QueuedConnection);
}

bool WriteReport::changedSinceSeen() const
{
    for (const auto& [path, held] : watched) {
        // While a write waits, the retry tries it.
        if (waiting.count(path))
            continue;
        const auto known = seen.find(path);
        const QSettings::SettingsMap now = heldBy(*held);
        if (known == seen.end() ? !now.isEmpty() : known->second != now)
            return true;
    }
    return false;
}

void WriteReport::afterTurn(bool beforeWait)
{
    // A look is due only once the settings changed in memory (a write of
    // the program, or one Qt stopped before the writer): an idle program
    // wakes for nothing here. Comparing what memory holds costs no file
    // access; a loop that never waits compares at most every kLookGapMs.
    if (lookLater.isActive())
        return;
    if (!beforeWait && sinceCompare.isValid() && sinceCompare.elapsed() < kLookGapMs)
        return;
    sinceCompare.start();
    if (!changedSinceSeen())
        return;
    if (sinceLook.isValid() && sinceLook.elapsed() < kLookGapMs) {
        lookLater.start(kLookGapMs - int(sinceLook.elapsed()));
        return;
    }
    look();
}

void WriteReport::look()
{
    lookLater.stop();
    sinceLook.start();
    for (const auto& [path, held] : watched) {
        // While a write waits, the retry tries it (a look per turn would
        // write on every turn).
        if (waiting.count(path))
            continue;
        // As for a retry: no write that would wait on another user's lock.
        if (!clearToWrite(path)) {
            fail(path, changedGroups(path, heldBy(*held)), lookedCause(path), Seen::BeforeWriter);
            continue;
        }
        // Made, a settings object writes what its file holds unwritten:
        // a write stopped before the writer ran is found here. A writer
        // that ran tells for itself, with its own cause.
        const quint64 runsBefore = writerRuns;
        const QSettings settings(path, checkedFormat());
        if (settings.status() != QSettings::AccessError) {
            seen[path] = heldBy(*held);
            continue;
        }
        if (writerRuns != runsBefore)
            continue;
        fail(path, changedGroups(path, heldBy(settings)), lookedCause(path), Seen::BeforeWriter);
    }
}

} // namespace kvsettings
