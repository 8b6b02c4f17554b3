// The main window's rules that need no window: data-folder upkeep, the seed
// fingerprint, the cart count, internal links, the footer text, the release
// decision and the help and page texts built from the content cache.
#pragma once

#include "StrapiRecords.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

namespace Shell {

// Deletes the plain, visible files of the folder at path one by one, oldest
// first, and gives up after three failed deletions. A missing folder, or a
// folder that is a symbolic link, is left alone. Returns the number deleted.
int emptyWorkFolder(const QString& path);

// MD5 (32 lower-case hex digits) of the archive's absolute path, size, birth
// and modification time; empty when the file does not exist.
QString seedFingerprint(const QString& archivePath);

// Result of installing the seed content.
enum class SeedResult { NoArchive, Unchanged, Installed, UnpackFailed };

// Number of "*.dat" plain files (no symbolic links) in the orders folder.
int countOrderFiles(const QDir& ordersDir);

// An internal link "name;first;second".
struct InternalLink
{
    QString name;
    QString first;
    QString second;
};
InternalLink parseInternalLink(const QString& link);

// Rich text of the footer's price note.
QString footerHtml(const QString& footerText, bool netto);
// The fixed links on the right of the footer.
QString footerLinksHtml();

// Target of the start page's action button: the internal link (without a
// leading "zelvio:"), or a web address. isWeb tells which.
QString pageButtonTarget(const QString& action, bool* isWeb);
// Web addresses from the content server are opened only over https.
bool isOpenableWebAddress(const QString& address);

// First three dotted parts as numbers (missing or non-numeric parts count 0).
struct VersionTriple
{
    int major = 0;
    int minor = 0;
    int patch = 0;
};
VersionTriple versionTriple(const QString& version);
// -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);

enum class ReleaseDecision {
    NoRelease,          // invalid record
    OsTooOld,           // minimum OS version not met
    NotNewer,           // equal or older than the running version
    MissingDownloadUrl, // newer, but no download address
    MissingSignature,   // newer, but no signature
    OfferUpdate         // newer and complete
};
ReleaseDecision decideRelease(const kvstrapi::ReleaseInfo& info, const QString& appVersion,
                              const QString& osVersion);

// The help page body (after the heading) from the cached articles, grouped
// by the fixed categories.
QStringList helpCategories();
QString helpBody(const QList<kvstrapi::HelpArticle>& articles);
// The complete help document.
QString helpDocument(const QList<kvstrapi::HelpArticle>& articles);

// Page of the stand-alone viewer: "hilfe" lists every help article; any
// other name is a cached content page.
struct PageText
{
    QString title;
    QString html;
};
PageText showPageText(const QString& name);

} // namespace Shell
