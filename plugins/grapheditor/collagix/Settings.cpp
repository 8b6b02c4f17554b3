/*
 * Names the settings group and counts a start during construction, then flushes the store on
 * destruction.
 */
#include "Settings.h"

#include "SettingsGroupNames.h"

#include <QCoreApplication>

Settings::Settings(QObject* parent)
    : QObject(parent)
{
    kvsettings::nameGroup(QStringLiteral("GraphicEditor"),
                          QCoreApplication::translate("Settings", "die Hinweise zum Gestalten"));
    // A value that is no number counts as no start.
    const int usage = store.value(QStringLiteral("GraphicEditor/UsageCount"), 0).toInt();
    store.setValue(QStringLiteral("GraphicEditor/FirstTime"), false);
    // With 4 stored this writes 5; a missing or non-numeric count gives 1.
    store.setValue(QStringLiteral("GraphicEditor/UsageCount"), usage + 1);
}

Settings::~Settings()
{
    store.sync();
}
