#include "WorkingCopies.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace {

// The holders as a list of object pointers on the application object.
constexpr char kHoldersProperty[] = "kvWorkingCopyHolders";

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

} // namespace

namespace workingcopies {

void addHolder(QObject* holder)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !holder)
        return;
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
    for (QObject* holder : holders(app)) {
        QStringList held;
        if (QMetaObject::invokeMethod(holder, "workingCopiesInUse", Qt::DirectConnection,
                                      Q_RETURN_ARG(QStringList, held), Q_ARG(QStringList, ordersDone)))
            names.unite(QSet<QString>(held.cbegin(), held.cend()));
    }
    return names;
}

} // namespace workingcopies
