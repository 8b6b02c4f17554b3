/*
 * Converts the content server's JSON replies, nested as data and attributes, into the flat JSON
 * and HTML files the program reads locally. The builders share one path: walk the entries, drop
 * those that are inactive or unusable, hand picture addresses to the MediaStager, put the file
 * name into the output and write through writeFileAtomic. Nothing is remembered between calls, so
 * target folders, settings and stager all come in as arguments. productSettings has to run before
 * writeProductTemplates, which merges its result into the templates. Because the stager answers
 * before a transfer ends, a written file may name a picture that is still arriving.
 */
#include "ContentBuilder.h"

#include "ContentPaths.h"
#include "StrapiCache.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <functional>

namespace ContentBuilder {

namespace {

// QJsonObject keeps its keys sorted, so equal content gives equal bytes whatever the insertion
// order. The comparison in writeFileAtomic depends on that to leave unchanged files alone.
QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// A missing key, a null and a value of another type all give an empty string; a number in a text
// field is therefore read as empty, not converted.
QString text(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toString();
}

// usable() looks at the address only. The extension can still be empty or unfit for a file name,
// so callers that build a name from it check it with ContentPaths::isSafeName first.
struct Media
{
    QString url;
    QString ext;
    bool usable() const { return !url.isEmpty(); }
};

// Takes the relation itself, whereas mediaUrl takes the attributes around it and a name. An unset
// relation has a null "data", which reads as an empty object and gives a Media that is not usable.
Media readMedia(const QJsonValue& value)
{
    Media m;
    const QJsonObject data = value.toObject().value(QLatin1String("data")).toObject();
    if (data.isEmpty())
        return m;
    const QJsonObject attrs = data.value(QLatin1String("attributes")).toObject();
    m.url = attrs.value(QLatin1String("url")).toString();
    m.ext = attrs.value(QLatin1String("ext")).toString();
    // Callers put their own dot before the extension: ".png" is kept as "png" and later becomes
    // "100_prev.png" for article 100.
    if (m.ext.startsWith(QLatin1Char('.')))
        m.ext.remove(0, 1);
    return m;
}

// Group 1 is the attribute name, group 2 the opening quote, group 3 the address; \2 demands the
// same quote at the end. The lazy part before "/uploads/" may be empty, so relative and full
// addresses both match. An address that contains either kind of quote does not match.
const QRegularExpression& uploadAttrRe()
{
    static const QRegularExpression re(
        QStringLiteral("(src|href)\\s*=\\s*([\"'])([^\"']*?/uploads/[^\"']+)\\2"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The quote must stand directly before "/uploads/", which is what leaves full addresses out. Group
// 1 holds everything up to and including that quote, so the replacement can put it back unchanged.
const QRegularExpression& relativeUploadRe()
{
    static const QRegularExpression re(
        QStringLiteral("((?:src|href)\\s*=\\s*[\"'])/uploads/"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Captures what follows "img/" in a src value. The capture may contain slashes or dots, so the
// caller has to test it against the target folder before using it as a file name.
const QRegularExpression& htmlImgRe()
{
    static const QRegularExpression re(QStringLiteral("src\\s*=\\s*[\"']img/([^\"']+)[\"']"));
    return re;
}

// Builds one node without "children"; writeMenu adds that key to top-level nodes only. An entry
// without a picture stays in the menu with an empty "bild".
QJsonObject menuNodeObject(int id, const QJsonObject& attrs, const QString& mediaDir, MediaStager& stager)
{
    QJsonObject node;
    node.insert(QStringLiteral("id"), id);
    node.insert(QStringLiteral("titel"), text(attrs, "Titel"));
    node.insert(QStringLiteral("aktion"), text(attrs, "Aktion"));
    node.insert(QStringLiteral("buttontext"), text(attrs, "Button_Text"));
    const QString url = mediaUrl(attrs, QStringLiteral("Bild"));
    node.insert(QStringLiteral("bild"), url.isEmpty() ? QString() : stager.stageMedia(url, mediaDir, QString()));
    return node;
}

// Tests for presence, not for content: an explicit JSON null is copied as null. Places that must
// drop nulls check for them themselves.
void copyIfPresent(const QJsonObject& from, QJsonObject& to, const QString& key)
{
    if (from.contains(key))
        to.insert(key, from.value(key));
}

} // namespace

bool writeFileAtomic(const QString& path, const QByteArray& data)
{
    {
        // A file that cannot be opened counts as different and goes on to the write. The old file
        // is closed before that, because an open handle can keep Windows from replacing a file.
        QFile existing(path);
        if (existing.open(QIODevice::ReadOnly)) {
            const QByteArray old = existing.readAll();
            existing.close();
            if (old == data)
                return true;
        }
    }
    // The cache's folders are made by the cache.
    kvfile::WriteOptions options;
    options.makeFolder = false;
    QString error;
    if (kvfile::writeWholeFile(path, data, &error, options))
        return true;
    qWarning().noquote() << "Content cache:" << error;
    return false;
}

// Each missing or null level reads as an empty object, so the chain needs no checks and ends in an
// empty string.
QString mediaUrl(const QJsonObject& attributes, const QString& name)
{
    return attributes.value(name).toObject().value(QLatin1String("data")).toObject()
        .value(QLatin1String("attributes")).toObject().value(QLatin1String("url")).toString();
}

QString fileNameFromUrl(const QString& url)
{
    // The path is decoded before it is split, so "/uploads/a%20b.png?v=1" gives "a b.png", and an
    // encoded slash also counts as a separator. The result thus contains no slash; a path ending
    // in one gives an empty name.
    const QString path = QUrl(url).path(QUrl::FullyDecoded);
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QByteArray scaleIntoBox(const QByteArray& data, int boxWidth, int boxHeight)
{
    QImage picture;
    if (!picture.loadFromData(data) || boxWidth <= 0 || boxHeight <= 0)
        return {};
    // Format_RGB32 has no alpha channel, so the white filled in here shows through the transparent
    // parts of the picture and around its edges.
    QImage box(boxWidth, boxHeight, QImage::Format_RGB32);
    box.fill(Qt::white);
    // The tighter side decides the scale, and small pictures are enlarged too. For a box of 170 x
    // 140, a picture of 400 x 200 becomes 170 x 85 and is drawn at x = 0, y = (140 - 85) / 2 = 27.
    const QImage scaled = picture.scaled(boxWidth, boxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        // The inner block ends the painter before the box is saved, so all drawing is finished by
        // then.
        QPainter p(&box);
        p.drawImage((boxWidth - scaled.width()) / 2, (boxHeight - scaled.height()) / 2, scaled);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    box.save(&buffer, "PNG");
    return png;
}

QString attributeText(const QString& raw)
{
    // Without an "&" there is no character reference to decode, which spares building a text
    // document for most plain addresses.
    if (!raw.contains(QLatin1Char('&')))
        return raw;
    // Qt's HTML reader decodes the value the way it reads an image address.
    QTextDocument doc;
    // The value is placed between double quotes, so raw must not contain one itself or the
    // attribute would end early. Addresses captured by uploadAttrRe meet this, since its pattern
    // excludes quotes.
    doc.setHtml(QStringLiteral("<img src=\"%1\">").arg(raw));
    // The image appears as a fragment whose image format carries the decoded address as its name:
    // "a.png?x=1&amp;y=2" comes back as "a.png?x=1&y=2". If no image fragment turns up, the raw
    // text is returned.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                return format.toImageFormat().name();
        }
    }
    return raw;
}

// Copies the text between matches unchanged and replaces only the matched attributes; pos marks
// the end of what has been copied. With the prefix "img/" and a stager that answers "a.png",
// src='/uploads/a.png' becomes src="img/a.png". href values are handled the same way, so linked
// files are staged as well as pictures.
QString rewriteHtmlImages(const QString& html, const QString& dir, const QString& prefix, MediaStager& stager)
{
    QString result;
    result.reserve(html.size());
    qsizetype pos = 0;
    auto it = uploadAttrRe().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        result += QStringView(html).mid(pos, m.capturedStart() - pos);
        // Rich-text editors write "&" in an address as "&amp;": the request
        // goes to the address a browser would ask for.
        const QString file = stager.stageMedia(attributeText(m.captured(3)), dir, QString());
        if (file.isEmpty())
            result += m.captured(0); // not stageable: left as it was
        else
            result += QStringLiteral("%1=\"%2%3\"").arg(m.captured(1), prefix, file);
        // Moves past the match in both cases. Otherwise the next gap would copy the old attribute
        // a second time.
        pos = m.capturedEnd();
    }
    result += QStringView(html).mid(pos);
    return result;
}

QString absolutizeUploads(const QString& html, const QString& rootUrl)
{
    QString out = html;
    // rootUrl is expected without a slash at its end, since "/uploads/" brings its own. The \1
    // puts back the attribute name, the equals sign and the quote.
    out.replace(relativeUploadRe(), QStringLiteral("\\1") + rootUrl + QStringLiteral("/uploads/"));
    return out;
}

// Builds a menu of two levels from a flat list in which children point to their parent's id. A
// reply without entries still writes a file, with an empty menu, so the caller should pass only
// replies that are meant to replace the cached one.
void writeMenu(const QJsonObject& body, const QString& platform, const QString& cacheDir, MediaStager& stager)
{
    struct Entry
    {
        int id;
        int parent;
        int order;
        QJsonObject attrs;
    };
    QList<Entry> kept;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : data) {
        const QJsonObject entry = v.toObject();
        const QJsonObject attrs = entry.value(QLatin1String("attributes")).toObject();
        // A missing "Aktiv" counts as active, and a missing "Plattform" below counts as "alle";
        // only an explicit other value hides an entry.
        if (!attrs.value(QLatin1String("Aktiv")).toBool(true))
            continue;
        const QString plattform = attrs.value(QLatin1String("Plattform")).toString(QStringLiteral("alle"));
        if (plattform != QLatin1String("alle") && plattform != platform)
            continue;
        Entry e;
        e.id = entry.value(QLatin1String("id")).toInt(0);
        // An unset relation gives 0, which marks a top-level entry in the loop below.
        e.parent = attrs.value(QLatin1String("Parent")).toObject().value(QLatin1String("data")).toObject()
                       .value(QLatin1String("id")).toInt(0);
        e.order = attrs.value(QLatin1String("Reihenfolge")).toInt(0);
        e.attrs = attrs;
        kept.append(e);
    }
    // Sorting the flat list once orders both levels. The stable sort keeps the reply's order among
    // entries with the same "Reihenfolge", so the menu does not shuffle between runs.
    std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });

    const QString mediaDir = cacheDir + QStringLiteral("/media");
    QJsonArray menu;
    for (const Entry& top : kept) {
        if (top.parent != 0)
            continue;
        QJsonObject node = menuNodeObject(top.id, top.attrs, mediaDir, stager);
        QJsonArray children;
        // Only children of top-level entries are collected. With 1 at the top, 2 below 1 and 3
        // below 2, the menu holds 1 with child 2, and 3 is left out. Children of an entry that was
        // filtered out above disappear with it.
        for (const Entry& child : kept) {
            if (child.parent == top.id)
                children.append(menuNodeObject(child.id, child.attrs, mediaDir, stager));
        }
        node.insert(QStringLiteral("children"), children);
        menu.append(node);
    }
    writeFileAtomic(cacheDir + QStringLiteral("/menu.json"), compact({{QStringLiteral("menu"), menu}}));
}

QList<kvstrapi::MenuNode> menuOfCopy(const QString& copyDir, const QString& cacheDir)
{
    const QList<kvstrapi::MenuNode> menu = StrapiCache::menuIn(copyDir);
    const QString from = copyDir + QStringLiteral("/media");
    const QString to = cacheDir + QStringLiteral("/media");
    using Nodes = QList<kvstrapi::MenuNode>;
    // A std::function because the lambda calls itself for the children and needs a name with a
    // known type to do so.
    const std::function<void(const Nodes&)> copyPictures = [&](const Nodes& nodes) {
        for (const kvstrapi::MenuNode& node : nodes) {
            copyPictures(node.children);
            const QString source = ContentPaths::resolveInside(from, node.bild);
            const QString target = ContentPaths::resolveInside(to, node.bild);
            // A picture already in the cache is kept, even if the copy's differs. An empty path
            // from resolveInside, on either side, skips the picture but leaves the node in the
            // returned menu.
            if (source.isEmpty() || target.isEmpty() || QFileInfo::exists(target))
                continue;
            QFile file(source);
            if (file.open(QIODevice::ReadOnly))
                writeFileAtomic(target, file.readAll());
        }
    };
    copyPictures(menu);
    return menu;
}

// Articles keep the order of the reply; "reihenfolge" is stored with each one instead of being
// applied here.
void writeHelp(const QJsonObject& body, const QString& cacheDir, MediaStager& stager)
{
    const QString mediaDir = cacheDir + QStringLiteral("/media");
    QJsonArray help;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : data) {
        const QJsonObject attrs = v.toObject().value(QLatin1String("attributes")).toObject();
        if (!attrs.value(QLatin1String("Aktiv")).toBool(true))
            continue;
        QJsonObject a;
        a.insert(QStringLiteral("slug"), text(attrs, "Slug"));
        a.insert(QStringLiteral("titel"), text(attrs, "Titel"));
        a.insert(QStringLiteral("kategorie"), StrapiCache::helpCategoryLabel(text(attrs, "Kategorie")));
        a.insert(QStringLiteral("reihenfolge"), attrs.value(QLatin1String("Reihenfolge")).toInt(0));
        // The empty prefix leaves bare file names in the HTML, so whoever displays it has to
        // resolve them against the cache's media folder.
        a.insert(QStringLiteral("html"), rewriteHtmlImages(text(attrs, "Inhalt_HTML"), mediaDir, QString(), stager));
        help.append(a);
    }
    writeFileAtomic(cacheDir + QStringLiteral("/help.json"), compact({{QStringLiteral("help"), help}}));
}

void writeSettings(const QJsonObject& body, const QString& cacheDir, MediaStager& stager)
{
    const QString mediaDir = cacheDir + QStringLiteral("/media");
    // Here "data" is a single object, not a list. Every key is written on each call, so a field
    // missing from the reply resets the cached value to empty or false.
    const QJsonObject attrs = body.value(QLatin1String("data")).toObject()
                                  .value(QLatin1String("attributes")).toObject();
    QJsonObject o;
    o.insert(QStringLiteral("footerText"), text(attrs, "Footer_Text"));
    o.insert(QStringLiteral("hotlineHtml"), rewriteHtmlImages(text(attrs, "Hotline_HTML"), mediaDir, QString(), stager));
    o.insert(QStringLiteral("abholungAktiv"), attrs.value(QLatin1String("Abholung_Aktiv")).toBool(false));
    o.insert(QStringLiteral("abholungHtml"), rewriteHtmlImages(text(attrs, "Abholung_HTML"), mediaDir, QString(), stager));
    o.insert(QStringLiteral("wartungsmodus"), attrs.value(QLatin1String("Wartungsmodus")).toBool(false));
    o.insert(QStringLiteral("wartungstext"), text(attrs, "Wartungstext"));
    writeFileAtomic(cacheDir + QStringLiteral("/settings.json"), compact(o));
}

void writeStartbilder(const QJsonObject& body, const QString& cacheDir, MediaStager& stager)
{
    const QString mediaDir = cacheDir + QStringLiteral("/media");
    QJsonArray list;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : data) {
        const QJsonObject attrs = v.toObject().value(QLatin1String("attributes")).toObject();
        if (!attrs.value(QLatin1String("Aktiv")).toBool(true))
            continue;
        const QString url = mediaUrl(attrs, QStringLiteral("Bild"));
        if (url.isEmpty())
            continue;
        const QString bild = stager.stageMedia(url, mediaDir, QString());
        // Unlike a menu entry, a start picture has no use without its file, so an entry the stager
        // cannot place is dropped.
        if (bild.isEmpty())
            continue;
        QJsonObject e;
        e.insert(QStringLiteral("bild"), bild);
        e.insert(QStringLiteral("standard"), attrs.value(QLatin1String("Standard")).toBool(false));
        // The period is passed on as text and not compared with today, so entries outside their
        // period are stored as well.
        e.insert(QStringLiteral("von"), text(attrs, "Von"));
        e.insert(QStringLiteral("bis"), text(attrs, "Bis"));
        e.insert(QStringLiteral("aktiv"), true);
        list.append(e);
    }
    writeFileAtomic(cacheDir + QStringLiteral("/startbild.json"), compact({{QStringLiteral("startbilder"), list}}));
}

kvstrapi::ReleaseInfo writeRelease(const QJsonObject& body, const QString& platform,
                                   const QString& cacheDir, bool* listed)
{
    kvstrapi::ReleaseInfo r;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    // Set before the first return. It lets the caller tell a reply without releases from a listed
    // release whose version is empty; both come back with valid false.
    if (listed)
        *listed = !data.isEmpty();
    if (data.isEmpty())
        return r;
    // Only the first entry is read, so the reply has to arrive with the newest release in front.
    const QJsonObject attrs = data.first().toObject().value(QLatin1String("attributes")).toObject();
    r.version = text(attrs, "Version");
    r.changelogHtml = text(attrs, "Changelog_HTML");
    r.downloadUrl = text(attrs, "DownloadURL");
    r.edSignature = text(attrs, "EdSignature");
    r.minOsVersion = text(attrs, "MinOSVersion");
    r.pflicht = attrs.value(QLatin1String("Pflichtupdate")).toBool(false);
    r.valid = !r.version.isEmpty();
    // The platform becomes part of the file name, so it is checked before the write. The release
    // already read is still returned to the caller.
    if (!StrapiCache::isValidPlatform(platform)) {
        qWarning() << "Content cache: release of an invalid platform scope not stored";
        return r;
    }
    QJsonObject o;
    o.insert(QStringLiteral("version"), r.version);
    o.insert(QStringLiteral("changelogHtml"), r.changelogHtml);
    o.insert(QStringLiteral("downloadUrl"), r.downloadUrl);
    o.insert(QStringLiteral("edSignature"), r.edSignature);
    o.insert(QStringLiteral("minOsVersion"), r.minOsVersion);
    o.insert(QStringLiteral("pflicht"), r.pflicht);
    writeFileAtomic(cacheDir + QStringLiteral("/release-%1.json").arg(platform), compact(o));
    return r;
}

bool writePage(const QJsonObject& body, const QString& name, const QString& rootUrl,
               const QString& cacheDir, MediaStager& stager)
{
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    if (data.isEmpty())
        return false;
    const QString key = StrapiCache::pageKey(name);
    // The name must come back from pageKey unchanged. Accepting altered names could let two
    // different pages end up in the same file.
    if (key.isEmpty() || key != name) {
        qWarning() << "Content cache: page name not usable as file name:" << name;
        return false;
    }
    const QJsonObject attrs = data.first().toObject().value(QLatin1String("attributes")).toObject();
    // Addresses are completed before staging, so the stager gets full ones, and an address it
    // cannot stage remains in the page in a form that works outside the server.
    QString html = absolutizeUploads(text(attrs, "HTML_Seite"), rootUrl);
    html = rewriteHtmlImages(html, cacheDir + QStringLiteral("/media"), QString(), stager);
    const QJsonValue titel = attrs.value(QLatin1String("Titel"));
    QJsonObject o;
    // Only a title that is not text falls back to the page name; an empty title stays empty.
    o.insert(QStringLiteral("titel"), titel.isString() ? titel.toString() : name);
    o.insert(QStringLiteral("html"), html);
    writeFileAtomic(cacheDir + QStringLiteral("/page-%1.json").arg(key), compact(o));
    return true;
}

QHash<QString, QJsonObject> productSettings(const QJsonObject& body)
{
    QHash<QString, QJsonObject> out;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : data) {
        const QJsonObject attrs = v.toObject().value(QLatin1String("attributes")).toObject();
        const QString nr = text(attrs, "Artikelnummer");
        const QJsonObject setting = attrs.value(QLatin1String("Setting")).toObject();
        // An article with an empty "Setting" is left out just like one without an entry, so
        // writeProductTemplates treats both as lacking settings. If a number occurs twice, the
        // later entry replaces the earlier.
        if (!nr.isEmpty() && !setting.isEmpty())
            out.insert(nr, setting);
    }
    return out;
}

// Each template is filled in order of precedence: first the editor's entry, then the article's
// settings, and last, if settingsComplete is false and the article has no settings, the keys of
// the existing file. Later sources only add keys that are still absent, so moving these steps
// changes which value wins.
QStringList writeProductTemplates(const QJsonObject& body, const QHash<QString, QJsonObject>& settings,
                                  const QString& productsDir, MediaStager& stager, bool settingsComplete)
{
    static const QStringList plainKeys = {
        QStringLiteral("SUBGROUP"), QStringLiteral("MAG"), QStringLiteral("CORNER"),
        QStringLiteral("OVERSIZE"), QStringLiteral("ZONESONLY"), QStringLiteral("CANVASBORDER"),
        QStringLiteral("INFOTEXT"), QStringLiteral("SIDEADD"), QStringLiteral("INCPAGES"),
        QStringLiteral("ARTIKELFILTER"), QStringLiteral("DEFAULTARTIKEL")};

    const QString settingsDir = productsDir + QStringLiteral("/Settings");
    const QString htmlDir = productsDir + QStringLiteral("/html");
    const QString htmlImgDir = productsDir + QStringLiteral("/html/img");
    const QString imgDir = productsDir + QStringLiteral("/img");
    // writeFileAtomic does not create folders, so they must exist before the loop. Making
    // "html/img" also makes "html".
    QDir().mkpath(settingsDir);
    QDir().mkpath(htmlImgDir);
    QDir().mkpath(imgDir);

    QStringList written;
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    for (const QJsonValue& v : data) {
        const QJsonObject attrs = v.toObject().value(QLatin1String("attributes")).toObject();
        const QString nr = text(attrs, "ARTIKELNUMMER");
        if (nr.isEmpty())
            continue;
        const QString templatePath = ContentPaths::resolveInside(settingsDir, nr + QStringLiteral(".json"));
        // The number becomes part of template, picture and page names, so an article that fails
        // either check is skipped before anything is staged or written.
        if (!ContentPaths::isSafeName(nr) || templatePath.isEmpty()) {
            qWarning() << "Product templates: article number not usable as file name, skipped:" << nr;
            continue;
        }
        QJsonObject t;
        t.insert(QStringLiteral("ARTIKELNUMMER"), nr);
        t.insert(QStringLiteral("ProductName"), QStringLiteral("KalvoraV5_ProductDescription"));
        t.insert(QStringLiteral("VERSION"), QStringLiteral("1"));
        for (const QString& key : plainKeys) {
            const QJsonValue val = attrs.value(key);
            // Nulls are left out so that the key stays absent and the article's settings can still
            // supply it further down.
            if (!val.isUndefined() && !val.isNull())
                t.insert(key, val);
        }

        Media prev = readMedia(attrs.value(QLatin1String("PREV")));
        if (prev.usable() && !ContentPaths::isSafeName(prev.ext)) {
            qWarning() << "Product templates: preview extension not usable, skipped:" << prev.ext;
            // Cleared so that the later steps see an article without a preview and can use the
            // fallback picture.
            prev = Media();
        }
        if (prev.usable()) {
            const QString name = nr + QStringLiteral("_prev.") + prev.ext;
            stager.stageMediaScaled(prev.url, imgDir, name, 170, 140);
            t.insert(QStringLiteral("PREV"), name);
        }

        const QJsonObject mainOption = attrs.value(QLatin1String("MAINOPTION")).toObject();
        const QJsonArray optionItems = mainOption.value(QLatin1String("ITEMS")).toArray();
        if (!mainOption.isEmpty() && !optionItems.isEmpty()) {
            QJsonObject mo;
            copyIfPresent(mainOption, mo, QStringLiteral("BEZEICHNUNG"));
            copyIfPresent(mainOption, mo, QStringLiteral("ERRORTEXT"));
            copyIfPresent(mainOption, mo, QStringLiteral("TYP"));
            QJsonObject items;
            // Turns the list of pairs into one object: Key "a" with Value "Rot" becomes "a":
            // "Rot". A repeated key keeps its last value, and a value that is not text becomes an
            // empty string.
            for (const QJsonValue& iv : optionItems) {
                const QJsonObject item = iv.toObject();
                const QString key = text(item, "Key");
                if (key.isEmpty())
                    continue;
                const QJsonValue value = item.value(QLatin1String("Value"));
                items.insert(key, value.isString() ? value.toString() : QString());
            }
            mo.insert(QStringLiteral("ITEMS"), items);
            t.insert(QStringLiteral("MAINOPTION"), mo);
        }

        QString fallbackUrl;
        QJsonArray sides;
        const QJsonArray serverSides = attrs.value(QLatin1String("SIDES")).toArray();
        for (int i = 0; i < serverSides.size(); ++i) {
            const QJsonObject side = serverSides.at(i).toObject();
            const bool editOpacity = side.value(QLatin1String("EditOpacity")).toBool(false);
            QJsonArray images;
            // Layer 0 is the foreground and layer 1 the background; either may be missing without
            // affecting the other.
            for (int layer = 0; layer < 2; ++layer) {
                const bool fg = layer == 0;
                const QJsonObject comp = side.value(fg ? QLatin1String("Vordergrundbild")
                                                       : QLatin1String("Hintergrundbild")).toObject();
                const Media media = readMedia(comp.value(QLatin1String("IMAGE")));
                if (!media.usable())
                    continue;
                if (!ContentPaths::isSafeName(media.ext)) {
                    qWarning() << "Product templates: image extension not usable, skipped:" << media.ext;
                    continue;
                }
                // i is the position in the reply, not in the written list. If side 0 has no
                // pictures, the first written side of article 100 uses "100_s1_fg.png", so file
                // numbers can't be used as indexes into "SIDES".
                const QString base = QStringLiteral("%1_s%2_%3").arg(nr).arg(i).arg(fg ? "fg" : "bg");
                const QString file = base + QLatin1Char('.') + media.ext;
                stager.stageMedia(media.url, imgDir, file);
                if (i == 0 && fg)
                    fallbackUrl = media.url;
                // Option pictures exist only for the first side, and only for a layer that has a
                // usable picture of its own. Their names are not stored in the template; they
                // follow from the layer's name and the option key, as "100_s0_fg_rot.png" for key
                // "rot". Changing the scheme therefore affects whatever looks them up.
                if (i == 0) {
                    for (const QJsonValue& iv : optionItems) {
                        const QJsonObject item = iv.toObject();
                        const QString key = text(item, "Key");
                        const Media om = readMedia(item.value(fg ? QLatin1String("IMAGE")
                                                                 : QLatin1String("Hintergrundbild")));
                        if (key.isEmpty() || !om.usable())
                            continue;
                        const QString optionFile = base + QLatin1Char('_') + key + QLatin1Char('.') + om.ext;
                        if (!ContentPaths::isSafeName(key) || !ContentPaths::isSafeName(om.ext)
                            || ContentPaths::resolveInside(imgDir, optionFile).isEmpty()) {
                            qWarning() << "Product templates: option picture name not usable, skipped:" << optionFile;
                            continue;
                        }
                        stager.stageMedia(om.url, imgDir, optionFile);
                    }
                }
                QJsonObject entry;
                entry.insert(QStringLiteral("IMAGE"), file);
                copyIfPresent(comp, entry, QStringLiteral("Height"));
                copyIfPresent(comp, entry, QStringLiteral("Width"));
                copyIfPresent(comp, entry, QStringLiteral("Top"));
                copyIfPresent(comp, entry, QStringLiteral("Left"));
                entry.insert(QStringLiteral("POS"), fg ? 9999 : 1);
                // The flag belongs to the whole side in the reply but is written to the foreground
                // picture, and only when it is true.
                if (fg && editOpacity)
                    entry.insert(QStringLiteral("EditOpacity"), true);
                images.append(entry);
            }
            // A side without any usable picture is dropped together with its zones.
            if (images.isEmpty())
                continue;
            QJsonObject so;
            for (const char* key : {"BEZEICHNUNG", "dpi", "h", "w", "landscape"})
                copyIfPresent(side, so, QLatin1String(key));
            so.insert(QStringLiteral("IMAGES"), images);
            // Copied only when it is a number; text or null leaves the key out, unlike the
            // dimensions above, which are copied as they come.
            if (side.value(QLatin1String("scale")).isDouble())
                so.insert(QStringLiteral("scale"), side.value(QLatin1String("scale")));
            for (const char* key : {"ZoomMin", "ZoomMax", "ZoomStart"}) {
                const QJsonValue val = side.value(QLatin1String(key));
                if (!val.isUndefined() && !val.isNull())
                    so.insert(QLatin1String(key), val);
            }
            const QJsonArray zones = side.value(QLatin1String("ZONES")).toArray();
            if (!zones.isEmpty()) {
                QJsonArray zo;
                for (const QJsonValue& zv : zones) {
                    const QJsonObject z = zv.toObject();
                    QJsonObject out;
                    for (const char* key : {"Height", "Width", "Top", "Left"})
                        copyIfPresent(z, out, QLatin1String(key));
                    // A zone without any of the four keys is still added as an empty object, so
                    // the number and order of zones match the reply.
                    zo.append(out);
                }
                so.insert(QStringLiteral("ZONES"), zo);
            }
            sides.append(so);
        }
        if (!sides.isEmpty())
            t.insert(QStringLiteral("SIDES"), sides);

        // Takes the foreground of the first side as preview when the article has no usable one of
        // its own. Without that foreground too, this step sets no "PREV".
        if (!prev.usable() && !fallbackUrl.isEmpty()) {
            const QString name = nr + QStringLiteral("_prev_fallback.png");
            stager.stageMediaScaled(fallbackUrl, imgDir, name, 170, 140);
            t.insert(QStringLiteral("PREV"), name);
        }

        const QString html = text(attrs, "HTML");
        if (!html.isEmpty()) {
            const QString htmlName = nr + QStringLiteral(".html");
            t.insert(QStringLiteral("HTML"), htmlName);
            if (prev.usable()) {
                // Every picture the page names below "img/" receives the unscaled preview under
                // that name. This has to search the HTML before rewriteHtmlImages runs: afterwards
                // the uploaded pictures also stand below "img/" and would be staged over with the
                // preview.
                auto it = htmlImgRe().globalMatch(html);
                while (it.hasNext()) {
                    const QString name = it.next().captured(1);
                    if (ContentPaths::resolveInside(htmlImgDir, name).isEmpty()) {
                        qWarning() << "Product templates: page picture name not usable, skipped:" << name;
                        continue;
                    }
                    stager.stageMedia(prev.url, htmlImgDir, name);
                }
            }
            // The page lies in "html" and its pictures in "html/img", hence the prefix. This body
            // hides the reply's parameter of the same name until the block ends.
            const QString body = rewriteHtmlImages(html, htmlImgDir, QStringLiteral("img/"), stager);
            const QString page = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>%1</body></html>").arg(body);
            writeFileAtomic(htmlDir + QLatin1Char('/') + htmlName, page.toUtf8());
        }

        const QJsonObject setting = settings.value(nr);
        // The editor's entry wins: with MAG 3 there and MAG 5 in the settings, the template keeps
        // 3 and takes over only the keys it lacks.
        for (auto it = setting.constBegin(); it != setting.constEnd(); ++it) {
            if (!t.contains(it.key()))
                t.insert(it.key(), it.value());
        }
        if (!settingsComplete && !settings.contains(nr)) {
            // The product collection came in pages without a count: its
            // entry of this article may have been missed when another was
            // unpublished between two page requests. Its keys (options, page
            // limits, pairing) stay until a reading shown whole drops them.
            QFile existing(templatePath);
            // A missing or unreadable template gives an empty object, so nothing is carried over.
            // The file is closed when this block ends, before the same path is written below.
            const QJsonObject kept = existing.open(QIODevice::ReadOnly)
                                         ? QJsonDocument::fromJson(existing.readAll()).object()
                                         : QJsonObject();
            int keptKeys = 0;
            for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
                if (!t.contains(it.key())) {
                    t.insert(it.key(), it.value());
                    ++keptKeys;
                }
            }
            if (keptKeys > 0)
                qWarning() << "Product templates:" << nr << "not in the product collection as read without a count,"
                           << keptKeys << "keys of its template kept";
        }
        // Written last, when all sources have been merged. If the reply lists an article twice,
        // the later entry replaces the earlier file and the number appears twice in the result.
        writeFileAtomic(templatePath, QJsonDocument(t).toJson(QJsonDocument::Indented));
        written.append(nr);
    }
    return written;
}

} // namespace ContentBuilder
