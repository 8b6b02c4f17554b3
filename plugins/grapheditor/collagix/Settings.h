// The graphic editor's view of the shared settings store. Creating it counts
// one more start of the editor ("GraphicEditor/UsageCount") and marks that
// the editor has run ("GraphicEditor/FirstTime" = false).
#pragma once

#include "SettingsAccess.h"

#include <QObject>

class Settings : public QObject
{
    Q_OBJECT

public:
    explicit Settings(QObject* parent = nullptr);
    // Writes what is pending before the store is closed.
    ~Settings() override;

    void sync() { store.sync(); }

private:
    kvsettings::Settings store;
};
