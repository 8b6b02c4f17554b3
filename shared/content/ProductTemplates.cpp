/*
 * Locates and reads product files below the application data folder. The folder methods build on
 * productsDir(), and names pass through ContentPaths before they become paths. Nothing is cached,
 * so each load() reads the file again, and failures come back as an empty path or map.
 */
#include "ProductTemplates.h"

#include "ContentPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

QString ProductTemplates::productsDir()
{
    return ContentPaths::appDataDir() + QStringLiteral("/Products");
}

QString ProductTemplates::settingsDir() { return productsDir() + QStringLiteral("/Settings"); }
QString ProductTemplates::imgDir() { return productsDir() + QStringLiteral("/img"); }
QString ProductTemplates::htmlDir() { return productsDir() + QStringLiteral("/html"); }
QString ProductTemplates::htmlImgDir() { return productsDir() + QStringLiteral("/html/img"); }

QString ProductTemplates::templatePath(const QString& artikelnummer)
{
    // Checked before the suffix is added, because an empty number would otherwise become ".json",
    // which is a plain name and would pass resolveInside().
    if (!ContentPaths::isSafeName(artikelnummer))
        return {};
    return ContentPaths::resolveInside(settingsDir(), artikelnummer + QStringLiteral(".json"));
}

QVariantMap ProductTemplates::load(const QString& artikelnummer)
{
    const QString path = templatePath(artikelnummer);
    if (path.isEmpty())
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

QString ProductTemplates::imagePath(const QString& name)
{
    const QString path = ContentPaths::resolveInside(imgDir(), name);
    // isFile() also turns down a folder that bears the name.
    return (!path.isEmpty() && QFileInfo(path).isFile()) ? path : QString();
}

QString ProductTemplates::htmlPath(const QString& name)
{
    const QString path = ContentPaths::resolveInside(htmlDir(), name);
    return (!path.isEmpty() && QFileInfo(path).isFile()) ? path : QString();
}
