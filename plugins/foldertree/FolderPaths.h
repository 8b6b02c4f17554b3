// Path tests of the folder trees. They compare whole path components, so
// that a folder "Pictures 2019" is neither taken for the pictures folder nor
// for one of its descendants.
#pragma once

#include <QString>

namespace FolderPaths {

// True when `path` is `folder` itself or lies below it.
bool isSameOrBelow(const QString& path, const QString& folder);

// The last component of `path` ("Pictures" for "/home/u/Pictures"; empty for
// the file-system root).
QString lastComponent(const QString& path);

// The German display name of a system folder ("Pictures" -> "Bilder", ...)
// when the last component of `path` is one of them; empty otherwise.
QString displayName(const QString& path);

// The folder that lists the mounted volumes on this system. The host asks
// for "/Volumes" (the macOS mount folder); where that does not exist, the
// first existing folder of: /run/media/<user>, /media/<user> (udisks mounts
// removable drives there), /media, /mnt. Any other path, or no match, is
// returned unchanged.
QString mountFolderFor(const QString& path);

} // namespace FolderPaths
