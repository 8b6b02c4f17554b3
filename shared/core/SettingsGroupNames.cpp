#include "SettingsGroupNames.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace {

// On the application object, for every copy of this library in the process.
const char kNamesProperty[] = "kvSettingsGroupNames";

} // namespace

void kvsettings::nameGroup(const QString& group, const QString& text)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || text.isEmpty())
        return;
    QVariantMap names = app->property(kNamesProperty).toMap();
    if (names.value(group).toString() == text)
        return;
    // Copies of their own: a literal of a plugin lies in its library.
    names.insert(QString(group.constData(), group.size()), QString(text.constData(), text.size()));
    app->setProperty(kNamesProperty, names);
}

QString kvsettings::groupName(const QString& group)
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kNamesProperty).toMap().value(group).toString() : QString();
}
