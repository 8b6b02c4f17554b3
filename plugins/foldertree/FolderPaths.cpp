/*
 * Compares and names folders by their path text, brought to one spelling first; the disk is asked
 * only when a substitute for a missing /Volumes is sought.
 */
#include "FolderPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

namespace FolderPaths {

namespace {

QString normalised(const QString& path)
{
    // Drops a trailing slash and resolves . and .. in the text alone, without following links.
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

} // namespace

bool isSameOrBelow(const QString& path, const QString& folder)
{
    // An empty folder would otherwise give the prefix / and hold every absolute path.
    if (path.isEmpty() || folder.isEmpty())
        return false;
    const QString p = normalised(path);
    const QString f = normalised(folder);
    if (p == f)
        return true;
    // "/" and "C:/" already end with the separator.
    const QString prefix = f.endsWith(QLatin1Char('/')) ? f : f + QLatin1Char('/');
    // The slash ending the prefix keeps /a/bc from counting as below /a/b.
    return p.startsWith(prefix);
}

QString lastComponent(const QString& path)
{
    const QString p = normalised(path);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // Empty for /, whose only slash is its last character.
    return slash < 0 ? p : p.mid(slash + 1);
}

QString displayName(const QString& path)
{
    static const struct
    {
        const char* name;
        const char* shown;
    } names[] = {
        {"Users", "Benutzer"},
        {"Pictures", "Bilder"},
        {"Documents", "Dokumente"},
        {"Volumes", "Laufwerke"},
        {"Applications", "Programme"},
    };
    const QString last = lastComponent(path);
    if (last.isEmpty())
        return QString();
    for (const auto& n : names) {
        if (last == QLatin1String(n.name))
            return QString::fromUtf8(n.shown);
    }
    return QString();
}

QString mountFolderFor(const QString& path)
{
#if defined(Q_OS_MACOS)
    return path;
#else
    if (normalised(path) != QLatin1String("/Volumes") || QFileInfo(path).isDir())
        return path;
    QString user = qEnvironmentVariable("USER");
    if (user.isEmpty())
        user = qEnvironmentVariable("LOGNAME");
    QStringList candidates;
    // The name becomes one path component; a slash or dots would lead to another folder.
    if (!user.isEmpty() && !user.contains(QLatin1Char('/')) && user != QLatin1String(".")
        && user != QLatin1String("..")) {
        candidates << QStringLiteral("/run/media/") + user
                   << QStringLiteral("/media/") + user;
    }
    candidates << QStringLiteral("/media") << QStringLiteral("/mnt");
    // The first existing folder wins, so the user's own ones stand before the shared /media.
    for (const QString& c : qAsConst(candidates)) {
        if (QFileInfo(c).isDir())
            return c;
    }
    return path;
#endif
}

} // namespace FolderPaths
