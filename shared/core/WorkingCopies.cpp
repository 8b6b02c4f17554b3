#include "WorkingCopies.h"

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

// The holders as a list of object pointers on the application object.
constexpr char kHoldersProperty[] = "kvWorkingCopyHolders";
// The object on the application that keeps the releases' state.
constexpr char kKeeperName[] = "kvWorkingCopyRelease";
constexpr char kStateProperty[] = "kvState";

QList<QObject*> holders(QCoreApplication* app)
{
    QList<QObject*> list;
    for (const QVariant& entry : app->property(kHoldersProperty).toList()) {
        if (auto* holder = entry.value<QObject*>())
            list.append(holder);
    }
    return list;
}

void store(QCoreApplication* app, const QList<QObject*>& list)
{
    QVariantList entries;
    for (QObject* holder : list)
        entries.append(QVariant::fromValue(holder));
    app->setProperty(kHoldersProperty, entries);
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
    workingcopies::Cost cost;
    QTimer* timer = nullptr;
};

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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || names.isEmpty())
        return held;
    const QStringList asked(names.cbegin(), names.cend());
    for (QObject* object : holders(app)) {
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
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return nullptr;
    QObject* keeper = app->findChild<QObject*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly);
    if (keeper)
        return reinterpret_cast<ReleaseState*>(keeper->property(kStateProperty).value<quintptr>());
    keeper = new QObject(app);
    keeper->setObjectName(QString::fromLatin1(kKeeperName));
    auto* state = new ReleaseState;
    keeper->setProperty(kStateProperty, QVariant::fromValue(reinterpret_cast<quintptr>(state)));
    QObject::connect(keeper, &QObject::destroyed, [state]() { delete state; });
    state->timer = new QTimer(keeper);
    state->timer->setSingleShot(true);
    state->timer->setInterval(0);
    QObject::connect(state->timer, &QTimer::timeout, keeper, [state]() { collect(*state); });
    return state;
}

} // namespace

namespace workingcopies {

void addHolderObject(QObject* holder)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !holder)
        return;
    if (!qobject_cast<WorkingCopyHolder*>(holder)) {
        qWarning().noquote() << "Kein Halter von Arbeitskopien (WorkingCopyHolder fehlt):"
                             << holder->metaObject()->className();
        return;
    }
    QList<QObject*> list = holders(app);
    if (list.contains(holder))
        return;
    list.append(holder);
    store(app, list);
    // A holder that goes uses nothing any more.
    QObject::connect(holder, &QObject::destroyed, app, [app, holder]() {
        QList<QObject*> left = holders(app);
        left.removeAll(holder);
        store(app, left);
    });
}

QSet<QString> inUse(const QStringList& ordersDone)
{
    QSet<QString> names;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return names;
    for (QObject* object : holders(app)) {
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
