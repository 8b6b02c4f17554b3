#include "Settings.h"

#include "SettingsGroupNames.h"

#include <QCoreApplication>

Settings::Settings(QObject* parent)
    : QSettings(parent)
{
    kvsettings::nameGroup(QStringLiteral("GraphicEditor"),
                          QCoreApplication::translate("Settings", "die Hinweise zum Gestalten"));
    // A value that is no number counts as no start.
    const int usage = value(QStringLiteral("GraphicEditor/UsageCount"), 0).toInt();
    setValue(QStringLiteral("GraphicEditor/FirstTime"), false);
    setValue(QStringLiteral("GraphicEditor/UsageCount"), usage + 1);
}

Settings::~Settings()
{
    sync();
}
