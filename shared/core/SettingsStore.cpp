#include "SettingsStore.h"

#include "ProcessObjects.h"
#include "SettingsFormat.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include <sys/stat.h>

namespace kvsettings {

namespace {

// A write under way elsewhere (a QSettings of another process or thread)
// holds Qt's lock for a few milliseconds; one held longer is a write that
// cannot end, and this try fails (the next retry tries again).
constexpr int kLockWaitMs = 3000;

bool isBelow(const QString& key, const QString& removed)
{
    return removed.isEmpty() || key == removed
        || (key.size() > removed.size() && key.startsWith(removed) && key.at(removed.size()) == QLatin1Char('/'));
}

void apply(const QList<Store::Change>& changes, QSettings::SettingsMap& map)
{
    for (const Store::Change& change : changes) {
        if (!change.remove) {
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
}

template <typename Numbered>
QList<Store::Change> changesOf(const QList<Numbered>& numbered)
{
    QList<Store::Change> changes;
    changes.reserve(numbered.size());
    for (const Numbered& one : numbered)
        changes.append(one.change);
    return changes;
}

QStringList groupsOf(const QList<Store::Change>& changes)
{
    QStringList groups;
    for (const Store::Change& change : changes) {
        const qsizetype slash = change.key.indexOf(QLatin1Char('/'));
        const QString group = slash < 0 ? QString() : change.key.first(slash);
        if (!groups.contains(group))
            groups.append(group);
    }
    return groups;
}

// Ends the store while the application object still stands: its last
// changes are written (one try) before the report goes.
void endStore()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return;
    Store* store = nullptr;
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        std::swap(store, objects->settingsStore);
    }
    delete store;
}

} // namespace

bool Store::FileId::operator==(const FileId& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modified == other.modified && changed == other.changed;
}

Store* Store::existing()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    std::lock_guard<std::mutex> guard(objects->lock);
    return objects->settingsStore;
}

Store* Store::instance()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    if (Store* store = existing())
        return store;
    // Only the program's own file of the checked format (useCheckedFormat()).
    const QSettings::Format format = checkedFormat();
    if (format == QSettings::InvalidFormat || QSettings::defaultFormat() != format)
        return nullptr;
    const QString path = QSettings().fileName();
    if (path.isEmpty())
        return nullptr;
    const WriterContext context = writerContext();
    // Two threads asking first find the same store.
    std::lock_guard<std::mutex> guard(objects->lock);
    if (objects->settingsStore)
        return objects->settingsStore;
    objects->settingsStore = new Store(QFileInfo(path).absoluteFilePath(), context);
    qAddPostRoutine(endStore);
    return objects->settingsStore;
}

Store::Store(const QString& path, const WriterContext& context)
    : file(path)
    , context(context)
{
    writer = std::thread([this]() { run(); });
}

Store::~Store()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        stopping = true;
        again = true;
    }
    wake.notify_all();
    writer.join();
}

Store::FileId Store::idOfFile() const
{
    FileId id;
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return id;
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.changed = qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    return id;
}

void Store::refresh() const
{
    const FileId now = idOfFile();
    if (heldKnown && now == heldId)
        return;
    // Read as QSettings reads it: a broken line skipped, the rest read; a
    // file this user may not read holds nothing for the program.
    held = now.exists ? readSettingsFile(file) : QSettings::SettingsMap();
    heldId = now;
    heldKnown = true;
}

std::optional<QVariant> Store::value(const QString& key) const
{
    std::lock_guard<std::mutex> guard(lock);
    for (auto it = waiting.crbegin(); it != waiting.crend(); ++it) {
        const Change& change = it->change;
        if (change.remove ? isBelow(key, change.key) : change.key == key)
            return change.remove ? std::nullopt : std::optional<QVariant>(change.value);
    }
    refresh();
    const auto found = held.constFind(key);
    if (found == held.cend())
        return std::nullopt;
    return found.value();
}

QSettings::SettingsMap Store::below(const QString& prefix) const
{
    std::lock_guard<std::mutex> guard(lock);
    refresh();
    QSettings::SettingsMap map = held;
    apply(changesOf(waiting), map);
    for (auto it = map.begin(); it != map.end();) {
        if (isBelow(it.key(), prefix))
            ++it;
        else
            it = map.erase(it);
    }
    return map;
}

quint64 Store::change(const Change& change)
{
    quint64 number = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        // A write under way has its own copy of what it writes.
        waiting.removeIf([&change](const Numbered& earlier) {
            return change.remove ? isBelow(earlier.change.key, change.key)
                                 : !earlier.change.remove && earlier.change.key == change.key;
        });
        number = ++lastTaken;
        waiting.append(Numbered{change, number});
        // Also while writes fail: every change tries one.
        again = true;
    }
    wake.notify_all();
    return number;
}

quint64 Store::lastNumber() const
{
    std::lock_guard<std::mutex> guard(lock);
    return lastTaken;
}

bool Store::wait(quint64 number)
{
    std::unique_lock<std::mutex> guard(lock);
    if (lastWritten >= number)
        return true;
    // A try under way may have begun before the change: the answer is the
    // next one's.
    again = true;
    wake.notify_all();
    const quint64 before = triesBegun;
    done.wait(guard, [this, number, before]() { return lastWritten >= number || triesEnded > before; });
    return lastWritten >= number;
}

bool Store::hasFailed(quint64 number) const
{
    std::lock_guard<std::mutex> guard(lock);
    return lastWritten < number && lastFailed >= number;
}

bool Store::isWaiting() const
{
    std::lock_guard<std::mutex> guard(lock);
    return !waiting.isEmpty();
}

qsizetype Store::waitingCount() const
{
    std::lock_guard<std::mutex> guard(lock);
    return waiting.size();
}

void Store::tryAgain()
{
    {
        std::lock_guard<std::mutex> guard(lock);
        again = true;
    }
    wake.notify_all();
}

void Store::run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        wake.wait(guard, [this]() { return stopping || (!waiting.isEmpty() && (!failing || again)); });
        if (waiting.isEmpty() || (failing && !again)) {
            if (stopping)
                break;
            continue;
        }
        again = false;
        // The store's last try is one begun once it ends: a try still under
        // way as it ends (a retry against a busy lock) that fails leaves the
        // changes to it.
        const bool lastTry = stopping;
        const quint64 thisTry = ++triesBegun;
        const QList<Change> changes = changesOf(waiting);
        const quint64 last = waiting.constLast().number;
        guard.unlock();
        FileId id;
        const std::optional<QSettings::SettingsMap> written = write(changes, &id);
        guard.lock();
        if (written) {
            // Changes taken meanwhile wait for the next write.
            waiting.removeIf([last](const Numbered& change) { return change.number <= last; });
            lastWritten = last;
            failing = false;
            // What memory held stays as it was set (QSettings, too, answers
            // from what it wrote until the file changes).
            held = *written;
            heldId = id;
            heldKnown = true;
        } else {
            failing = true;
            lastFailed = last;
        }
        triesEnded = thisTry;
        done.notify_all();
        if (stopping && (waiting.isEmpty() || (failing && lastTry)))
            break;
    }
    done.notify_all();
}

std::optional<QSettings::SettingsMap> Store::write(const QList<Change>& changes, FileId* written)
{
    const QStringList groups = groupsOf(changes);
    const auto stopped = [this, &groups](const QString& reason) -> std::optional<QSettings::SettingsMap> {
        if (context.report)
            context.report->stoppedBeforeWriter(file, groups, reason);
        return std::nullopt;
    };
    // No wait for ever on a lock another user left.
    if (!clearToWrite(file))
        return stopped(WriteReport::whyNotWritable(file));
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        return stopped(WriteReport::whyNotWritable(file));
    // Qt's lock: no QSettings writes the file meanwhile, and nothing
    // changes it between this write and the look at what it wrote.
    QLockFile fileLock(lockPath(file));
    if (!fileLock.tryLock(kLockWaitMs))
        return stopped(WriteReport::whyNotWritable(file));
    // A file this user may not change is not replaced (as QSettings does
    // not), nor read as empty and written over.
    if (info.exists()) {
        QFile probe(file);
        if (!probe.open(QIODevice::ReadWrite))
            return stopped(WriteReport::whyNotWritable(file));
    }
    QSettings::SettingsMap map = readSettingsFile(file);
    apply(changes, map);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return stopped(WriteReport::whyNotWritable(file));
    // The checked writer tells the report of its failure itself.
    if (!writeIni(out, map, context)) {
        out.cancelWriting();
        return std::nullopt;
    }
    if (!out.commit())
        return stopped(kvfile::writeFailureText(file, out.error(), out.errorString()));
    *written = idOfFile();
    return map;
}

} // namespace kvsettings
