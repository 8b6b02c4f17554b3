/*
 * Checks names and paths as text before they are used as files, so nothing has to exist on disk.
 * resolveInside() first applies isSafeName() and then tests the joined path against its folder.
 */
#include "ContentPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

namespace ContentPaths {

bool isSafeName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9._-]+$"));
    // The pattern below would accept both dot names.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    return re.match(name).hasMatch();
}

bool isInside(const QString& folder, const QString& path)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString p = QDir::cleanPath(QDir(root).absoluteFilePath(path));
    // The added slash keeps "/a/img2/x" from counting as inside "/a/img"; the folder itself
    // doesn't count either.
    return p.startsWith(root + QLatin1Char('/'));
}

QString resolveInside(const QString& folder, const QString& name)
{
    if (!isSafeName(name))
        return {};
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    const QString p = QDir::cleanPath(root + QLatin1Char('/') + name);
    if (!p.startsWith(root + QLatin1Char('/')))
        return {};
    return p;
}

QString appDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace ContentPaths
