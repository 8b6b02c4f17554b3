/*
 * Keeps one text per settings group in a table shared through ProcessObjects, read and written
 * only under that object's lock.
 */
#include "SettingsGroupNames.h"

#include "ProcessObjects.h"

void kvsettings::nameGroup(const QString& group, const QString& text)
{
    ProcessObjects* objects = ProcessObjects::get();
    // An empty text is ignored, so it cannot clear an earlier name.
    if (!objects || text.isEmpty())
        return;
    std::lock_guard<std::mutex> guard(objects->lock);
    if (objects->settingsGroupNames.value(group) == text)
        return;
    // Copies of their own: a literal of a plugin lies in its library.
    objects->settingsGroupNames.insert(QString(group.constData(), group.size()),
                                       QString(text.constData(), text.size()));
}

QString kvsettings::groupName(const QString& group)
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return QString();
    std::lock_guard<std::mutex> guard(objects->lock);
    // The result is copied before the guard unlocks, so a later renaming cannot change it.
    return objects->settingsGroupNames.value(group);
}
