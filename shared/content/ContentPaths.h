// File-name rules for everything the content server names: article numbers,
// option keys, media names and extensions become file names only when they
// are plain names, and a resolved path never leaves its folder.
#pragma once

#include <QString>

namespace ContentPaths {

// True for a non-empty name of [A-Za-z0-9._-] that is neither "." nor "..".
bool isSafeName(const QString& name);

// Absolute path of name inside folder, or an empty text when the name is not
// safe or the cleaned path would lie outside the folder.
QString resolveInside(const QString& folder, const QString& name);

// True when path (absolute or relative, cleaned) lies inside folder.
bool isInside(const QString& folder, const QString& path);

// The application data folder (QStandardPaths::AppDataLocation).
QString appDataDir();

} // namespace ContentPaths
