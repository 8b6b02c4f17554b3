// Readers of the content cache "cache/strapi" in the application data folder.
// The files are written by the content client of the main program; every
// reader reads its file anew and never fails (missing files give defaults).
#pragma once

#include "StrapiRecords.h"

#include <QList>
#include <QString>

class StrapiCache
{
public:
    StrapiCache() = delete;

    // Absolute path of the cache folder; creates it with "media" first.
    static QString dir();
    static QString mediaDir();
    // Absolute path of a staged media file, empty when missing or not a plain name.
    static QString mediaPath(const QString& name);

    // The side menu of "menu.json". *damaged (when given) tells whether the
    // file is there but holds no menu (cut off or overwritten); a missing
    // file is no damage.
    static QList<kvstrapi::MenuNode> menu(bool* damaged = nullptr);
    // The same of the "menu.json" in another copy of the cache folder.
    static QList<kvstrapi::MenuNode> menuIn(const QString& cacheDir, bool* damaged = nullptr);
    static QList<kvstrapi::HelpArticle> help();
    static kvstrapi::SoftwareSettings settings();
    // File name (in the media folder) of the start picture to show now, or empty.
    static QString startbild();
    // File name of the last standard start picture, or empty.
    static QString standardStartbild();
    // Release record of a platform scope ("mac", "win"); lower-case letters only.
    static kvstrapi::ReleaseInfo release(const QString& scope);
    static kvstrapi::InfoPage page(const QString& name);

    // Display text of a server help category ("Bilddaten" -> "Meine Bilddaten").
    static QString helpCategoryLabel(const QString& key);
    // Page-name key: lower case, letters, digits, "_" and "-" only.
    static QString pageKey(const QString& name);
    // True for a non-empty text of lower-case ASCII letters.
    static bool isValidPlatform(const QString& scope);
};
