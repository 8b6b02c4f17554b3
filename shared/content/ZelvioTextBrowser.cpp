/*
 * Renders HTML from files or strings and decides what each link and resource may reach. Pages pass
 * through renderHtml(), which stores text, folder and file name, and then applyHtml(), which feeds
 * the document; Qt calls loadResource() for the pictures the page needs. A resize repeats
 * applyHtml() from the stored text. Clicks arrive in onAnchorClicked(), which may load another
 * file and so extend the history that goBack() shortens. Style sheets, resources and clicked local
 * files have to pass isAllowedLocalFile() first.
 */
#include "ZelvioTextBrowser.h"

#include "ContentPaths.h"
#include "ProductTemplates.h"
#include "StrapiCache.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextDocument>
#include <QUrl>

namespace {

// Matches an img tag up to and including a width in percent; group 1 is the part before it.
// Replacing the match by group 1 turns <img src="a.png" width="50%"> into <img src="a.png">.
// Widths in pixels do not match.
const QRegularExpression& percentWidthRe()
{
    static const QRegularExpression re(
        QStringLiteral("(<img\\b[^>]*?)\\s+width\\s*=\\s*[\"']?\\s*\\d+\\s*%\\s*[\"']?"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Group 1 is the href, which must end in .css right before its closing quote.
const QRegularExpression& stylesheetRe()
{
    static const QRegularExpression re(
        QStringLiteral("<link\\b[^>]*?href\\s*=\\s*[\"']([^\"']+\\.css)[\"'][^>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// The comparison is case-sensitive, so callers must pass the suffix in lower case.
bool isOpenableSuffix(const QString& suffix)
{
    static const QStringList allowed = {
        QStringLiteral("pdf"), QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("bmp"), QStringLiteral("webp"), QStringLiteral("tif"),
        QStringLiteral("tiff")};
    return allowed.contains(suffix);
}

// Cleaning resolves ".." before the folder check sees the path: "../css/a.css" against
// "/data/pages" becomes "/data/css/a.css". With an empty base folder a relative path stays
// relative.
QString resolveAgainst(const QString& path, const QString& baseFolder)
{
    if (QFileInfo(path).isRelative() && !baseFolder.isEmpty())
        return QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
    return QDir::cleanPath(path);
}

} // namespace

ZelvioTextBrowser::ZelvioTextBrowser(QWidget* parent)
    : QTextBrowser(parent)
{
    // Keeps QTextBrowser from following links itself, so that a click leads only to
    // onAnchorClicked().
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(18);
    connect(this, &QTextBrowser::anchorClicked, this, &ZelvioTextBrowser::onAnchorClicked);
}

QStringList ZelvioTextBrowser::allowedFolders()
{
    return {ProductTemplates::productsDir(), StrapiCache::dir(),
            QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources"))};
}

// The cleaned path has to lie inside one of the folders, and so does the path with its links
// resolved. A path with no file behind it has no canonical form; then the cleaned path alone
// decides.
bool ZelvioTextBrowser::isAllowedLocalFile(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString canonical = QFileInfo(clean).canonicalFilePath();
    for (const QString& folder : allowedFolders()) {
        if (!ContentPaths::isInside(folder, clean))
            continue;
        // A symbolic link inside a folder must not lead out of it.
        const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
        if (canonical.isEmpty() || canonicalFolder.isEmpty()
            || ContentPaths::isInside(canonicalFolder, canonical))
            return true;
    }
    return false;
}

void ZelvioTextBrowser::loadHtmlFile(const QString& path, const QMap<QString, QString>& replacements)
{
    QString filePath = path;
    QFileInfo info(filePath);
    // When the exact name is missing, a file in the same folder whose name differs only in case is
    // taken, for pages written on systems that ignore case.
    if (!info.exists()) {
        const QDir folder = info.absoluteDir();
        const QStringList entries = folder.entryList(QDir::Files, QDir::Unsorted);
        for (const QString& e : entries) {
            if (e.compare(info.fileName(), Qt::CaseInsensitive) == 0) {
                filePath = folder.absoluteFilePath(e);
                break;
            }
        }
    }
    QFile f(filePath);
    // An unreadable file shows a blank page and adds no history entry.
    if (!f.open(QIODevice::ReadOnly)) {
        setHtml(QStringLiteral("<html><body></body></html>"));
        emit pageActionChanged(QString(), QString());
        return;
    }
    QString text = decodeHtml(f.readAll());
    // QMap yields its keys in sorted order, so a later key is also replaced inside text that an
    // earlier one inserted.
    for (auto it = replacements.constBegin(); it != replacements.constEnd(); ++it)
        text.replace(it.key(), it.value(), Qt::CaseSensitive);
    const QFileInfo fi(filePath);
    renderHtml(text, fi.absolutePath(), fi.absoluteFilePath());
}

// Starts a new history. A page given as a string has no file name, so renderHtml() neither records
// it nor signals, and the signal is sent here.
void ZelvioTextBrowser::setHtmlContent(const QString& html, const QString& baseFolder)
{
    m_history.clear();
    renderHtml(html, baseFolder, QString());
    emit historyChanged();
}

void ZelvioTextBrowser::renderHtml(const QString& html, const QString& baseFolder, const QString& filePath)
{
    // These fields must be set before applyHtml(), which reads them, as does resolveLocal() while
    // resources load.
    m_baseFolder = baseFolder;
    m_currentHtml = html;
    m_currentFile = filePath;
    applyHtml(false);
    if (!filePath.isEmpty()) {
        m_history.append(filePath);
        emit historyChanged();
    }
}

// Text counts as UTF-8 only if its first 1024 bytes mention it; a later mention has no effect.
// Otherwise each byte becomes one character: 0x85 takes table[5], 0x2026, while 0xE4 lies outside
// the table's range and becomes U+00E4 directly.
QString ZelvioTextBrowser::decodeHtml(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(1024).toLower();
    if (head.contains("utf-8") || head.contains("utf8"))
        return QString::fromUtf8(bytes);
    // Windows-1252: 0x80..0x9F through its table, unassigned bytes unchanged.
    static const char16_t table[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    QString out;
    out.resize(bytes.size());
    QChar* d = out.data();
    for (int i = 0; i < bytes.size(); ++i) {
        const uchar b = static_cast<uchar>(bytes.at(i));
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(table[b - 0x80]) : QChar(b);
    }
    return out;
}

// Joins the linked sheets in the order of their links. Sheets that are not allowed or cannot be
// read are left out, and the rest still apply.
QString ZelvioTextBrowser::collectStylesheets(const QString& html, const QString& baseFolder)
{
    QString css;
    auto it = stylesheetRe().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString ref = m.captured(1);
        const QUrl url(ref);
        // A scheme of one letter is a Windows drive, as in "C:/a.css", and is treated as a path.
        if (url.isLocalFile())
            ref = url.toLocalFile();
        else if (!url.scheme().isEmpty() && url.scheme().size() > 1)
            continue; // style sheets come from local files only
        const QString path = resolveAgainst(ref, baseFolder);
        if (!isAllowedLocalFile(path)) {
            qWarning() << "ZelvioTextBrowser: style sheet outside the content folders ignored:" << path;
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        css += decodeHtml(f.readAll());
        css += QLatin1Char('\n');
    }
    return css;
}

// A viewport 844 wide gives 800. Below 204 the viewport's width is not used and 760 is returned,
// so the result is never under 160.
int ZelvioTextBrowser::availableWidth() const
{
    const int w = viewport()->width();
    return w >= 204 ? w - 44 : 760;
}

// Works on a copy, so m_currentHtml stays as it was given. Style sheet and base URL have to be set
// before setHtml(), because Qt uses them while it parses the page.
void ZelvioTextBrowser::applyHtml(bool keepScrollPosition)
{
    m_laidOutWidth = width();
    QString copy = m_currentHtml;
    copy.replace(percentWidthRe(), QStringLiteral("\\1"));
    document()->setDefaultStyleSheet(collectStylesheets(copy, m_baseFolder));
    const QString absBase = m_baseFolder.isEmpty() ? QString() : QDir(m_baseFolder).absolutePath();
    // The final slash marks a folder: "a.png" against "/data/pages/" gives "/data/pages/a.png",
    // but without the slash it would give "/data/a.png".
    document()->setBaseUrl(QUrl::fromLocalFile(absBase + QLatin1Char('/')));
    setSearchPaths(QStringList{m_baseFolder});
    // Read before setHtml(), which resets the scroll bar.
    const int scroll = verticalScrollBar()->value();
    setHtml(copy);
    verticalScrollBar()->setValue(keepScrollPosition ? scroll : 0);
}

void ZelvioTextBrowser::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    // Pictures are fitted when they load, so a new width needs the page set again. The comparison
    // is with the last layout, so small steps add up: from 1000, 1030 does nothing, but 1060
    // triggers it.
    if (!m_currentHtml.isEmpty() && qAbs(width() - m_laidOutWidth) > 48)
        applyHtml(true);
}

QString ZelvioTextBrowser::resolveLocal(const QUrl& url) const
{
    QString path = url.toLocalFile();
    if (path.isEmpty())
        path = url.toString();
    return resolveAgainst(path, m_baseFolder);
}

// Qt calls this for whatever the document refers to. An empty result means the resource is not
// available. The folder check comes before any content is read.
QVariant ZelvioTextBrowser::loadResource(int type, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("qrc") || url.toString().startsWith(QLatin1Char(':')))
        return QTextBrowser::loadResource(type, url);
    if (!scheme.isEmpty() && scheme != QLatin1String("file") && scheme.size() > 1)
        return {}; // nothing is fetched from the network
    const QString path = resolveLocal(url);
    if (!QFileInfo(path).isFile())
        return {};
    if (!isAllowedLocalFile(path)) {
        qWarning() << "ZelvioTextBrowser: resource outside the content folders ignored:" << path;
        return {};
    }
    if (type == QTextDocument::ImageResource) {
        QImageReader reader(path);
        // Turns photos according to the orientation stored in them.
        reader.setAutoTransform(true);
        if (QFileInfo(path).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0) {
            const QSize natural = reader.size();
            if (natural.width() > 0 && natural.height() > 0) {
                // The SVG is rendered at its final size: 640 by 480 becomes 320 by 240, and 100 by
                // 50 stays. A very flat one, 2000 by 3, would get height 0, hence the minimum of
                // 1.
                const int w = qMin(natural.width(), 320);
                const int h = qMax(1, natural.height() * w / natural.width());
                reader.setScaledSize(QSize(w, h));
            } else {
                reader.setScaledSize(QSize(320, 96));
            }
        }
        QImage img = reader.read();
        if (img.isNull())
            return {};
        const int avail = availableWidth();
        // Pictures are only shrunk, never enlarged; the height follows the width.
        if (img.width() > avail)
            img = img.scaledToWidth(avail, Qt::SmoothTransformation);
        return img;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void ZelvioTextBrowser::onAnchorClicked(const QUrl& url)
{
    const QString full = url.toString();
    if (url.scheme().compare(QLatin1String("zelvio"), Qt::CaseInsensitive) == 0
        || full.startsWith(QLatin1String("zelvio:"), Qt::CaseInsensitive)) {
        // Passes on what follows the first colon: "zelvio:abc" sends "abc".
        emit zelvioLinkClicked(full.mid(full.indexOf(QLatin1Char(':')) + 1));
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("mailto") || scheme == QLatin1String("ftp")) {
        QDesktopServices::openUrl(url);
        return;
    }
    QString path = url.toLocalFile();
    if (path.isEmpty()) {
        if (!scheme.isEmpty() && scheme.size() > 1)
            return; // unknown scheme
        if (m_baseFolder.isEmpty())
            return;
        // Only the path part counts, so a query or fragment does not end up in the file name.
        path = QDir::cleanPath(QDir(m_baseFolder).absoluteFilePath(url.path()));
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty())
        return;
    // Stands before both ways of using the file, loading it here and handing it to the system.
    if (!isAllowedLocalFile(path)) {
        qWarning() << "ZelvioTextBrowser: link outside the content folders ignored:" << path;
        return;
    }
    if (suffix == QLatin1String("htm") || suffix == QLatin1String("html")) {
        loadHtmlFile(path, {});
        return;
    }
    // The system starts whatever program belongs to a file, so the list of suffixes keeps scripts
    // and executables from being launched by a click.
    if (!isOpenableSuffix(suffix)) {
        qWarning() << "ZelvioTextBrowser: only PDF and picture files are opened, ignored:" << path;
        return;
    }
    if (QFileInfo::exists(path))
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void ZelvioTextBrowser::goBack()
{
    if (m_history.size() <= 1)
        return;
    // loadHtmlFile() appends the page it shows, so the previous entry is taken out as well: A, B,
    // C shrinks to A, and loading B makes it A, B.
    m_history.removeLast();
    const QString previous = m_history.takeLast();
    loadHtmlFile(previous, {});
}
