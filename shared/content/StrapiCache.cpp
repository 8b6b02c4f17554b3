/*
 * Turns the JSON files of the content cache into records. Most readers build a path from dir(),
 * let readJsonObject() parse the file and copy the keys over; a failed read gives an empty object,
 * so missing keys fall back to defaults. release() and page() put a caller's text into the file
 * name and therefore check or reduce it first. Both start picture methods share one selection,
 * chooseStartbild(). No content is kept between calls.
 */
#include "StrapiCache.h"

#include "ContentPaths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A missing file, broken JSON and a top level that isn't an object all give the same empty object.
// Callers that must tell a missing file apart test for it themselves.
QJsonObject readJsonObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    return doc.isObject() ? doc.object() : QJsonObject();
}

// Calls itself for each child, so the tree keeps its depth and order. A node without "children"
// yields an empty array, which ends the recursion.
kvstrapi::MenuNode parseNode(const QJsonObject& o)
{
    kvstrapi::MenuNode n;
    n.titel = o.value(QLatin1String("titel")).toString();
    n.aktion = o.value(QLatin1String("aktion")).toString();
    n.bild = o.value(QLatin1String("bild")).toString();
    n.buttontext = o.value(QLatin1String("buttontext")).toString();
    n.id = o.value(QLatin1String("id")).toInt(0);
    const QJsonArray children = o.value(QLatin1String("children")).toArray();
    for (const QJsonValue& c : children)
        n.children.append(parseNode(c.toObject()));
    return n;
}

const QHash<QString, QString>& helpCategoryLabels()
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("Start"), QStringLiteral("Start")},
        {QStringLiteral("Bilddaten"), QStringLiteral("Meine Bilddaten")},
        {QStringLiteral("Bestellung"), QStringLiteral("Bestellung")},
        {QStringLiteral("SoftwareUebertragung"), QStringLiteral("Software und Übertragung")},
    };
    return labels;
}

// The keys must be written as pageKey() returns them, in lower case, because page() looks titles
// up by that key.
const QHash<QString, QString>& pageTitles()
{
    static const QHash<QString, QString> titles = {
        {QStringLiteral("agb"), QStringLiteral("Allgemeine Geschäftsbedingungen")},
        {QStringLiteral("datenschutz"), QStringLiteral("Datenschutzerklärung")},
        {QStringLiteral("impressum"), QStringLiteral("Impressum")},
        {QStringLiteral("widerruf"), QStringLiteral("Widerrufsbelehrung")},
        {QStringLiteral("kontakt"), QStringLiteral("Kontakt")},
    };
    return titles;
}

// An invalid result means "no limit" to chooseStartbild(), for an empty text as well as for one
// that can't be parsed.
QDateTime parseBound(const QString& text)
{
    if (text.isEmpty())
        return {};
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    return dt.isValid() ? dt.toLocalTime() : QDateTime();
}

} // namespace

QString StrapiCache::dir()
{
    const QString path = ContentPaths::appDataDir() + QStringLiteral("/cache/strapi");
    // Creating "media" creates its parent folders as well, so one call covers the whole cache
    // path.
    QDir().mkpath(path + QStringLiteral("/media"));
    return path;
}

QString StrapiCache::mediaDir()
{
    return dir() + QStringLiteral("/media");
}

QString StrapiCache::mediaPath(const QString& name)
{
    if (name.isEmpty())
        return {};
    const QString path = ContentPaths::resolveInside(mediaDir(), name);
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    return path;
}

QList<kvstrapi::MenuNode> StrapiCache::menu(bool* damaged)
{
    return menuIn(dir(), damaged);
}

QList<kvstrapi::MenuNode> StrapiCache::menuIn(const QString& cacheDir, bool* damaged)
{
    const QString path = cacheDir + QStringLiteral("/menu.json");
    const QJsonValue menu = readJsonObject(path).value(QLatin1String("menu"));
    // A file cut off in the middle fails to parse, so "menu" is no array although the file exists:
    // damaged. An empty array is a valid menu without entries and is not damage.
    if (damaged)
        *damaged = !menu.isArray() && QFileInfo::exists(path);
    QList<kvstrapi::MenuNode> out;
    const QJsonArray arr = menu.toArray();
    for (const QJsonValue& v : arr)
        out.append(parseNode(v.toObject()));
    return out;
}

// Articles come back in file order; reihenfolge is only passed on, not used for sorting here.
QList<kvstrapi::HelpArticle> StrapiCache::help()
{
    QList<kvstrapi::HelpArticle> out;
    const QJsonArray arr = readJsonObject(dir() + QStringLiteral("/help.json"))
                               .value(QLatin1String("help")).toArray();
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        kvstrapi::HelpArticle a;
        a.slug = o.value(QLatin1String("slug")).toString();
        a.titel = o.value(QLatin1String("titel")).toString();
        a.kategorie = o.value(QLatin1String("kategorie")).toString();
        a.reihenfolge = o.value(QLatin1String("reihenfolge")).toInt(0);
        a.html = o.value(QLatin1String("html")).toString();
        out.append(a);
    }
    return out;
}

kvstrapi::SoftwareSettings StrapiCache::settings()
{
    kvstrapi::SoftwareSettings s;
    const QString path = dir() + QStringLiteral("/settings.json");
    if (!QFileInfo::exists(path))
        return s;
    const QJsonObject o = readJsonObject(path);
    s.footerText = o.value(QLatin1String("footerText")).toString();
    s.hotlineHtml = o.value(QLatin1String("hotlineHtml")).toString();
    s.abholungAktiv = o.value(QLatin1String("abholungAktiv")).toBool(false);
    s.abholungHtml = o.value(QLatin1String("abholungHtml")).toString();
    s.wartungsmodus = o.value(QLatin1String("wartungsmodus")).toBool(false);
    s.wartungstext = o.value(QLatin1String("wartungstext")).toString();
    // Marks that the settings file was there, so a caller can tell these values from the plain
    // defaults returned above.
    s.loaded = true;
    return s;
}

namespace {

// The start picture current now (current) and the last standard one
// (fallback), as startbild() chooses them.
void chooseStartbild(QString* current, QString* fallback)
{
    const QJsonArray arr = readJsonObject(StrapiCache::dir() + QStringLiteral("/startbild.json"))
                               .value(QLatin1String("startbilder")).toArray();
    // Taken once, so that all entries are measured against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const QJsonValue& v : arr) {
        const QJsonObject o = v.toObject();
        const QString bild = o.value(QLatin1String("bild")).toString();
        // An entry without the "aktiv" key counts as active.
        if (!o.value(QLatin1String("aktiv")).toBool(true) || bild.isEmpty())
            continue;
        // Handled before the check on current, because the last standard picture wins while the
        // first matching dated one does. With A standard, B dated for now and C standard, current
        // becomes B and fallback C; startbild() then returns B and standardStartbild() C.
        if (o.value(QLatin1String("standard")).toBool(false))
            *fallback = bild;
        if (!current->isEmpty())
            continue;
        const QString von = o.value(QLatin1String("von")).toString();
        const QString bis = o.value(QLatin1String("bis")).toString();
        // An entry without both dates can only serve as the fallback.
        if (von.isEmpty() && bis.isEmpty())
            continue;
        const QDateTime from = parseBound(von);
        const QDateTime until = parseBound(bis);
        // Both limits are inclusive, and a single one is enough: with only "bis" set, the picture
        // is current until then.
        if (from.isValid() && now < from)
            continue;
        if (until.isValid() && now > until)
            continue;
        *current = bild;
    }
}

} // namespace

QString StrapiCache::startbild()
{
    QString current;
    QString fallback;
    chooseStartbild(&current, &fallback);
    return current.isEmpty() ? fallback : current;
}

QString StrapiCache::standardStartbild()
{
    QString current;
    QString fallback;
    chooseStartbild(&current, &fallback);
    return fallback;
}

// Guards the file name built in release(): "mac" passes, while "Mac", "win64" and an empty text
// don't.
bool StrapiCache::isValidPlatform(const QString& scope)
{
    if (scope.isEmpty())
        return false;
    for (const QChar c : scope) {
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    }
    return true;
}

kvstrapi::ReleaseInfo StrapiCache::release(const QString& scope)
{
    kvstrapi::ReleaseInfo r;
    if (!isValidPlatform(scope))
        return r;
    const QString path = dir() + QStringLiteral("/release-%1.json").arg(scope);
    if (!QFileInfo::exists(path))
        return r;
    const QJsonObject o = readJsonObject(path);
    r.version = o.value(QLatin1String("version")).toString();
    r.changelogHtml = o.value(QLatin1String("changelogHtml")).toString();
    r.downloadUrl = o.value(QLatin1String("downloadUrl")).toString();
    r.edSignature = o.value(QLatin1String("edSignature")).toString();
    r.minOsVersion = o.value(QLatin1String("minOsVersion")).toString();
    r.pflicht = o.value(QLatin1String("pflicht")).toBool(false);
    // A record without a version stays invalid, even if its other fields were filled.
    r.valid = !r.version.isEmpty();
    return r;
}

// ASCII characters other than letters, digits, "_" and "-" are dropped, including dots and
// slashes, so the key can't lead out of the cache folder. Letters and digits beyond ASCII stay:
// "Über uns!" becomes "überuns", and "../AGB" becomes "agb".
QString StrapiCache::pageKey(const QString& name)
{
    const QString lower = name.toLower();
    QString key;
    key.reserve(lower.size());
    for (const QChar c : lower) {
        const ushort u = c.unicode();
        const bool ascii = u < 0x80;
        if (ascii) {
            if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-')
                key.append(c);
        } else if (c.isLetterOrNumber()) {
            key.append(c);
        }
    }
    return key;
}

kvstrapi::InfoPage StrapiCache::page(const QString& name)
{
    kvstrapi::InfoPage p;
    const QString key = pageKey(name);
    // Set before the early returns, so a page that isn't cached still has a title; a name not in
    // the table is shown as it was passed in.
    p.titel = pageTitles().value(key, name);
    if (key.isEmpty())
        return p;
    const QString path = dir() + QStringLiteral("/page-%1.json").arg(key);
    if (!QFileInfo::exists(path))
        return p;
    p.html = readJsonObject(path).value(QLatin1String("html")).toString();
    p.valid = !p.html.isEmpty();
    return p;
}

QString StrapiCache::helpCategoryLabel(const QString& key)
{
    // An unknown category is displayed under its own key.
    return helpCategoryLabels().value(key, key);
}
