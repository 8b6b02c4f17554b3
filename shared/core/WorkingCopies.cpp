#include "WorkingCopies.h"

#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStandardPaths>
#include <QTimer>
#include <QVariant>

namespace {

QList<QObject*> holders(ProcessObjects* objects)
{
    std::lock_guard<std::mutex> guard(objects->lock);
    return objects->workingCopyHolders;
}

// A file name inside "Images" as an order or an editor gives it; empty for
// anything that would lead out of the folder.
QString plainName(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
        return QString();
    return file;
}

} // namespace

namespace workingcopies {

// What an order file named when it was last read, and how it stood then.
struct IndexedOrder
{
    QString stamp;
    QSet<QString> names;
    bool readable = false;
};

// What the releases of a run share: the names waiting to be looked at, the
// order files as last read (by file name in "Orders") and the cost so far.
struct ReleaseState
{
    QSet<QString> pending;
    QHash<QString, IndexedOrder> orders;
    Cost cost;
    QTimer* timer = nullptr;
};

} // namespace workingcopies

namespace {

using workingcopies::IndexedOrder;
using workingcopies::ReleaseState;

QDir dataFolder(const QString& name)
{
    return QDir(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name));
}

// How a file stands: a file replaced or written since differs in one of
// these.
QString stampOf(const QFileInfo& info)
{
    return QStringLiteral("%1/%2/%3/%4")
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.birthTime().toMSecsSinceEpoch())
        .arg(info.metadataChangeTime().toMSecsSinceEpoch());
}

// Brings the index up to date with the order files now in "Orders", reading
// only those that changed. False when the folder cannot be listed or an
// order file cannot be read: then nobody knows what it names.
bool refreshOrders(ReleaseState& state)
{
    const QDir orders = dataFolder(QStringLiteral("Orders"));
    const QFileInfo folder(orders.absolutePath());
    if (!folder.exists()) {
        state.orders.clear();
        return true;
    }
    if (!folder.isDir() || !folder.isReadable())
        return false;
    const QFileInfoList files = orders.entryInfoList({QStringLiteral("*.dat")}, QDir::Files | QDir::Hidden);
    QHash<QString, IndexedOrder> now;
    now.reserve(files.size());
    bool allRead = true;
    for (const QFileInfo& file : files) {
        IndexedOrder entry = state.orders.value(file.fileName());
        const QString stamp = stampOf(file);
        if (entry.stamp != stamp || !entry.readable) {
            entry.stamp = stamp;
            entry.names = workingcopies::namedByFile(file.absoluteFilePath(), &entry.readable);
            ++state.cost.orderFilesRead;
        }
        allRead = allRead && entry.readable;
        now.insert(file.fileName(), entry);
    }
    state.orders = now;
    return allRead;
}

bool namedByAnOrder(const ReleaseState& state, const QString& name)
{
    for (const IndexedOrder& order : state.orders) {
        if (order.names.contains(name))
            return true;
    }
    return false;
}

// Of names, those a holder uses now.
QSet<QString> heldOf(const QSet<QString>& names)
{
    QSet<QString> held;
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects || names.isEmpty())
        return held;
    const QStringList asked(names.cbegin(), names.cend());
    for (QObject* object : holders(objects)) {
        const auto* holder = qobject_cast<WorkingCopyHolder*>(object);
        if (!holder)
            continue;
        const QStringList answer = holder->workingCopiesUsedOf(asked);
        for (const QString& name : answer) {
            if (names.contains(name))
                held.insert(name);
        }
    }
    return held;
}

void removeFrom(const QDir& images, const QString& name)
{
    if (!QFile::remove(images.filePath(name)) && images.exists(name))
        qWarning().noquote() << "Arbeitskopie nicht entfernt:" << QDir::toNativeSeparators(images.filePath(name));
}

// The released names, looked at together: each one that no holder and no
// order file names goes.
void collect(ReleaseState& state)
{
    QSet<QString> names;
    names.swap(state.pending);
    if (names.isEmpty())
        return;
    state.cost.namesLooked += names.size();
    names.subtract(heldOf(names));
    if (names.isEmpty())
        return;
    if (!refreshOrders(state)) {
        qWarning() << "Arbeitskopien bleiben: eine Auftragsdatei ist nicht lesbar.";
        return;
    }
    const QDir images = dataFolder(QStringLiteral("Images"));
    for (const QString& name : std::as_const(names)) {
        if (!namedByAnOrder(state, name))
            removeFrom(images, name);
    }
}

// The application's one state, made by the first copy of this library that
// asks; nullptr without an application.
ReleaseState* releaseState()
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->workingCopyRelease)
            return objects->workingCopyRelease;
    }
    // Its timer belongs to the application object's thread, as every use.
    QCoreApplication* app = QCoreApplication::instance();
    auto* keeper = new QObject(app);
    auto* state = new ReleaseState;
    QObject::connect(keeper, &QObject::destroyed, [state, objects]() {
        {
            std::lock_guard<std::mutex> guard(objects->lock);
            if (objects->workingCopyRelease == state)
                objects->workingCopyRelease = nullptr;
        }
        delete state;
    });
    state->timer = new QTimer(keeper);
    state->timer->setSingleShot(true);
    state->timer->setInterval(0);
    QObject::connect(state->timer, &QTimer::timeout, keeper, [state]() { collect(*state); });
    std::lock_guard<std::mutex> guard(objects->lock);
    objects->workingCopyRelease = state;
    return state;
}

} // namespace

namespace workingcopies {

void addHolderObject(QObject* holder)
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects || !holder)
        return;
    if (!qobject_cast<WorkingCopyHolder*>(holder)) {
        qWarning().noquote() << "Kein Halter von Arbeitskopien (WorkingCopyHolder fehlt):"
                             << holder->metaObject()->className();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        if (objects->workingCopyHolders.contains(holder))
            return;
        objects->workingCopyHolders.append(holder);
    }
    // A holder that goes uses nothing any more.
    QObject::connect(holder, &QObject::destroyed, QCoreApplication::instance(), [objects, holder]() {
        std::lock_guard<std::mutex> guard(objects->lock);
        objects->workingCopyHolders.removeAll(holder);
    });
}

QSet<QString> inUse(const QStringList& ordersDone)
{
    QSet<QString> names;
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return names;
    for (QObject* object : holders(objects)) {
        if (const auto* holder = qobject_cast<WorkingCopyHolder*>(object)) {
            const QStringList held = holder->workingCopiesInUse(ordersDone);
            names.unite(QSet<QString>(held.cbegin(), held.cend()));
        }
    }
    return names;
}

QSet<QString> namedBy(const QVariantMap& order)
{
    QSet<QString> names;
    for (const QVariant& line : order.value(QStringLiteral("orders")).toList()) {
        const QString hash = line.toMap().value(QStringLiteral("Hash")).toString();
        if (!hash.isEmpty())
            names.insert(plainName(hash + QStringLiteral(".jpg")));
    }
    const QString cover = order.value(QStringLiteral("FBMAP"))
                              .toMap()
                              .value(QStringLiteral("MAINOPTION"))
                              .toMap()
                              .value(QStringLiteral("FB_FILENAME"))
                              .toString();
    if (!cover.isEmpty())
        names.insert(plainName(cover));
    names.remove(QString());
    return names;
}

QSet<QString> namedByFile(const QString& path, bool* readable)
{
    if (readable)
        *readable = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSet<QString>();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return QSet<QString>();
    if (readable)
        *readable = true;
    return namedBy(document.object().toVariantMap());
}

void release(const QStringList& names)
{
    ReleaseState* state = releaseState();
    if (!state)
        return;
    bool added = false;
    for (const QString& name : names) {
        const QString plain = plainName(name);
        if (!plain.isEmpty() && plain == name) {
            state->pending.insert(plain);
            added = true;
        }
    }
    if (added && !state->timer->isActive())
        state->timer->start();
}

int sweep()
{
    ReleaseState* state = releaseState();
    if (!state)
        return 0;
    if (!refreshOrders(*state)) {
        qWarning() << "Arbeitskopien bleiben: eine Auftragsdatei ist nicht lesbar.";
        return 0;
    }
    const QDir images = dataFolder(QStringLiteral("Images"));
    const QStringList present = images.entryList(QDir::Files | QDir::Hidden | QDir::System);
    const QSet<QString> held = inUse();
    int removed = 0;
    for (const QString& name : present) {
        if (held.contains(name) || namedByAnOrder(*state, name))
            continue;
        removeFrom(images, name);
        if (!images.exists(name))
            ++removed;
    }
    return removed;
}

Cost cost()
{
    const ReleaseState* state = releaseState();
    return state ? state->cost : Cost();
}

} // namespace workingcopies
