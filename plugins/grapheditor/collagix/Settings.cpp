#include "Settings.h"

Settings::Settings(QObject* parent)
    : QSettings(parent)
{
    // A value that is no number counts as no start.
    const int usage = value(QStringLiteral("GraphicEditor/UsageCount"), 0).toInt();
    setValue(QStringLiteral("GraphicEditor/FirstTime"), false);
    setValue(QStringLiteral("GraphicEditor/UsageCount"), usage + 1);
}

Settings::~Settings()
{
    sync();
}
