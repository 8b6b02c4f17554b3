/*
 * Turns plain values, such as link texts, version strings and cached articles, into results that
 * the user interface can show or act on. The functions keep no state between calls; two of them
 * touch the disk beyond reading names and file data or the cache: one deletes files, the other
 * text builders read StrapiCache only for the viewer page. Version checks run from decideRelease
 * through compareVersions to versionTriple, and the help document wraps helpBody, which follows
 * the order of helpCategories.
 */
#include "ShellLogic.h"

#include "StrapiCache.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

namespace Shell {

int emptyWorkFolder(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isDir() || info.isSymLink())
        return 0;
    QDir dir(info.absoluteFilePath());
    int deleted = 0;
    int failures = 0;
    // The folder is listed anew on each pass. A file that cannot be deleted stays the oldest and
    // is tried again, so three failures on one file can end the loop with newer files left in
    // place. A success does not reset the failure count.
    while (failures < 3) {
        const QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time); // newest first
        if (files.isEmpty())
            break;
        const QFileInfo oldest = files.last();
        if (QFile::remove(oldest.absoluteFilePath()))
            ++deleted;
        else
            ++failures;
    }
    return deleted;
}

QString seedFingerprint(const QString& archivePath)
{
    const QFileInfo info(archivePath);
    if (!info.exists())
        return {};
    // The archive's content is not read: a change shows through path, size or times, so moving or
    // copying the same archive also gives a new fingerprint. A file system without birth times
    // adds an empty text here.
    const QString text = info.absoluteFilePath() + QString::number(info.size())
                         + info.birthTime().toString(Qt::ISODateWithMs)
                         + info.lastModified().toString(Qt::ISODateWithMs);
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

int countOrderFiles(const QDir& ordersDir)
{
    if (!ordersDir.exists())
        return 0;
    // The name filter ignores case, so "A.DAT" counts too; hidden files do not.
    return int(ordersDir.entryList({QStringLiteral("*.dat")}, QDir::Files | QDir::NoSymLinks).size());
}

InternalLink parseInternalLink(const QString& link)
{
    InternalLink result;
    // Empty fields are kept so that positions hold: "a;;b" gives name "a", an empty first and
    // second "b". Fields after the third are dropped, and a link without a semicolon becomes the
    // name as a whole.
    const QStringList fields = link.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    if (fields.size() >= 2) {
        result.name = fields.at(0);
        result.first = fields.at(1);
        if (fields.size() >= 3)
            result.second = fields.at(2);
    } else {
        result.name = link;
    }
    return result;
}

QString footerHtml(const QString& footerText, bool netto)
{
    QString text = footerText;
    if (text.isEmpty())
        text = QStringLiteral("* Alle Preise [mwstincl] MwSt. zzgl. Versandkosten.");
    text.replace(QStringLiteral("[mwstincl]"), netto ? QStringLiteral("exkl.") : QStringLiteral("inkl."));
    // Escaping comes before the link is put in; the other way round, the anchor tag would show as
    // text. With netto set, the default text reads "* Alle Preise exkl. MwSt. zzgl.
    // Versandkosten.", its last word linked.
    text = text.toHtmlEscaped();
    text.replace(QStringLiteral("Versandkosten"), QStringLiteral("<a href=\"preise\">Versandkosten</a>"));
    return text;
}

QString footerLinksHtml()
{
    const QList<QPair<QString, QString>> links = {
        {QStringLiteral("kontakt"), QStringLiteral("Kontakt")},
        {QStringLiteral("impressum"), QStringLiteral("Impressum")},
        {QStringLiteral("agb"), QStringLiteral("AGB")},
        {QStringLiteral("datenschutz"), QStringLiteral("Datenschutz")},
    };
    QStringList parts;
    for (const auto& link : links)
        parts << QStringLiteral("<a href=\"%1\">%2</a>").arg(link.first, link.second);
    return parts.join(QStringLiteral("&nbsp;+&nbsp;"));
}

QString pageButtonTarget(const QString& action, bool* isWeb)
{
    QString target = action;
    if (target.startsWith(QLatin1String("zelvio:"), Qt::CaseInsensitive))
        target = target.mid(target.indexOf(QLatin1Char(':')) + 1);
    const bool web = target.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                     || target.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    if (isWeb)
        *isWeb = web;
    return target;
}

bool isOpenableWebAddress(const QString& address)
{
    const QUrl url = QUrl::fromUserInput(address);
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
           && !url.host().isEmpty();
}

VersionTriple versionTriple(const QString& version)
{
    // Empty parts are skipped, not counted as 0: "5..2" gives 5, 2, 0. A part with any non-digit
    // text counts 0, so "5.2b.1" gives 5, 0, 1.
    const QStringList parts = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    int values[3] = {0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        bool ok = false;
        const int value = parts.at(i).toInt(&ok, 10);
        values[i] = ok ? value : 0;
    }
    return {values[0], values[1], values[2]};
}

// Compares by number, not by text: "5.10" is newer than "5.9". "5.2" equals "5.2.0", and a fourth
// part has no influence.
int compareVersions(const QString& a, const QString& b)
{
    const VersionTriple x = versionTriple(a);
    const VersionTriple y = versionTriple(b);
    if (x.major != y.major)
        return x.major < y.major ? -1 : 1;
    if (x.minor != y.minor)
        return x.minor < y.minor ? -1 : 1;
    if (x.patch != y.patch)
        return x.patch < y.patch ? -1 : 1;
    return 0;
}

// The first check that applies decides, so a system that is too old is reported even when the
// release is not newer than the running version.
ReleaseDecision decideRelease(const kvstrapi::ReleaseInfo& info, const QString& appVersion,
                              const QString& osVersion)
{
    if (!info.valid || info.version.isEmpty())
        return ReleaseDecision::NoRelease;
    if (!info.minOsVersion.isEmpty()) {
        // An OS version without parts would read as 0.0.0 and fail against a minimum such as "11";
        // the comparison is skipped when either side has no parts.
        const bool minParts = !info.minOsVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts).isEmpty();
        const bool osParts = !osVersion.split(QLatin1Char('.'), Qt::SkipEmptyParts).isEmpty();
        if (minParts && osParts && compareVersions(osVersion, info.minOsVersion) < 0)
            return ReleaseDecision::OsTooOld;
    }
    if (compareVersions(info.version, appVersion) <= 0)
        return ReleaseDecision::NotNewer;
    if (info.downloadUrl.isEmpty())
        return ReleaseDecision::MissingDownloadUrl;
    if (info.edSignature.isEmpty())
        return ReleaseDecision::MissingSignature;
    return ReleaseDecision::OfferUpdate;
}

QStringList helpCategories()
{
    return {QStringLiteral("Start"), QStringLiteral("Meine Bilddaten"), QStringLiteral("Bestellung"),
            QStringLiteral("Software und Übertragung")};
}

QString helpBody(const QList<kvstrapi::HelpArticle>& articles)
{
    if (articles.isEmpty())
        return QCoreApplication::translate("MainWindow", "<p>Die Hilfe ist zurzeit nicht verf&uuml;gbar.</p>");
    QString html;
    QSet<QString> shown;
    for (const QString& category : helpCategories()) {
        bool headed = false;
        for (const kvstrapi::HelpArticle& article : articles) {
            if (article.kategorie != category)
                continue;
            // The heading waits for the first matching article, so a category without articles
            // leaves no empty heading.
            if (!headed) {
                html += QStringLiteral("<h2>%1</h2>").arg(category.toHtmlEscaped());
                headed = true;
            }
            html += QStringLiteral("<h3>%1</h3>").arg(article.titel.toHtmlEscaped());
            html += article.html;
            html += QStringLiteral("<hr>");
            shown.insert(article.slug);
        }
    }
    // Articles whose category is not among the fixed ones follow at the end without a category
    // heading, so a new category on the server does not hide them.
    for (const kvstrapi::HelpArticle& article : articles) {
        if (shown.contains(article.slug))
            continue;
        html += QStringLiteral("<h3>%1</h3>").arg(article.titel.toHtmlEscaped());
        html += article.html;
        html += QStringLiteral("<hr>");
    }
    return html;
}

QString helpDocument(const QList<kvstrapi::HelpArticle>& articles)
{
    const QString text = QStringLiteral("<h1>Kalvora V5 &ndash; Hilfe</h1>") + helpBody(articles);
    return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + text
           + QStringLiteral("</body></html>");
}

PageText showPageText(const QString& name)
{
    PageText page;
    // The name must match exactly, in lower case. This list keeps the cache's order and has no
    // category headings, unlike helpBody.
    if (name == QLatin1String("hilfe")) {
        page.title = QStringLiteral("Hilfe");
        for (const kvstrapi::HelpArticle& article : StrapiCache::help())
            page.html += QStringLiteral("<h2>%1</h2>%2<hr>").arg(article.titel, article.html);
        return page;
    }
    const kvstrapi::InfoPage info = StrapiCache::page(name);
    page.title = info.titel;
    page.html = info.html;
    return page;
}

} // namespace Shell
