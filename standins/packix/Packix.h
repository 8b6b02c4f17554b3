// Stand-in of the outside zip plugin: unpacks zip archives with libzip.
#pragma once

#include <QObject>
#include <QString>

#include "ZipInterface.h"

class Packix : public QObject, public ZipInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZipInterface_iid FILE "packix.json")
    Q_INTERFACES(ZipInterface)

public:
    explicit Packix(QObject* parent = nullptr);

    // Nothing is written when the archive cannot be opened or when any of
    // its entries is unsafe (absolute path, drive letter, a ".." component,
    // a symbolic link); those archives are refused as a whole.
    bool UnzipFile(QString archive, QString target, bool flatten) override;

    // Why the last UnzipFile failed (empty after success).
    QString lastError() const { return m_lastError; }

private:
    QString m_lastError;
};
