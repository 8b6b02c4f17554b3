// Plain records of the content cache (see StrapiCache).
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace kvstrapi {

// One side-menu entry; top-level nodes carry their entries in children.
struct MenuNode
{
    QString titel;
    QString aktion;
    QString bild;
    QString buttontext;
    QList<MenuNode> children;
    // The entry's id on the content server: it stays when the entry is
    // renamed. 0 when the server gave none (or the file is older).
    int id = 0;
};

struct HelpArticle
{
    QString slug;
    QString titel;
    QString kategorie;
    int reihenfolge = 0;
    QString html;
};

struct SoftwareSettings
{
    QString footerText;
    QString hotlineHtml;
    bool abholungAktiv = false;
    QString abholungHtml;
    bool wartungsmodus = false;
    QString wartungstext;
    bool loaded = false; // the settings file existed when it was read
};

struct ReleaseInfo
{
    QString version;
    QString changelogHtml;
    QString downloadUrl;
    QString edSignature;
    QString minOsVersion;
    bool pflicht = false; // mandatory update
    bool valid = false;   // version is not empty
};

struct InfoPage
{
    QString titel;
    QString html;
    bool valid = false; // html is not empty
};

} // namespace kvstrapi

Q_DECLARE_METATYPE(kvstrapi::ReleaseInfo)
