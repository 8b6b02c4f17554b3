/*
 * Unpacks a zip archive into a folder in two passes. The first walks over the entry names, turns
 * them into clean relative paths and gives up at the first one it refuses; the second creates
 * folders and streams each file into place. A failure in the first pass ends the call, while one
 * in the second skips that entry, goes on with the rest and makes the result false. The reason of
 * the latest failure stays in m_lastError, which the next call clears.
 */
#include "Packix.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

struct ZipCloser
{
    // The archive is only read, so it is discarded, which frees it without trying to write
    // anything back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct Entry
{
    // Files are opened by index in the second pass, because the cleaned or flattened path may no
    // longer match the name in the archive.
    zip_uint64_t index = 0;
    QString relativePath; // cleaned, '/'-separated, never empty
    bool directory = false;
};

// Splits an entry name into safe path components. False for names that
// could point outside the target folder.
bool safeComponents(const QString& name, QStringList* parts)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false; // drive letter
    if (name.contains(QChar(0)))
        return false;
    // Backslashes become slashes before the split, so that "a\..\b" yields the component ".." and
    // is refused. "a//./b" ends as the parts a and b.
    QString normalised = name;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList raw = normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts->clear();
    for (const QString& part : raw) {
        if (part == QLatin1String(".."))
            return false;
        if (part == QLatin1String("."))
            continue;
        parts->append(part);
    }
    // A name such as "./" passes with no parts left, which the caller has to expect.
    return true;
}

bool isSymlinkEntry(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        return false;
    if (opsys != ZIP_OPSYS_UNIX)
        return false;
    // Unix entries keep the file mode in the upper 16 bits: 0xA1FF0000 gives 0xA1FF, octal 120777,
    // which is a link.
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return S_ISLNK(mode);
}

bool insideFolder(const QString& canonicalRoot, const QString& path)
{
    // Resolves links in the path and is empty for a path that does not exist, so the folder must
    // be created before this is asked.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    // The slash keeps a sibling out: with the root /a/out, /a/out2/x begins with the same text but
    // lies elsewhere.
    return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + QLatin1Char('/'));
}

} // namespace

Packix::Packix(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("packix"));
}

bool Packix::UnzipFile(QString archivePath, QString target, bool flatten)
{
    m_lastError.clear();
    // Returns false so that its result can be either returned or assigned to a success flag.
    auto fail = [this](const QString& why) {
        m_lastError = why;
        qWarning("packix: %s", qUtf8Printable(why));
        return false;
    };

    if (target.isEmpty())
        return fail(QStringLiteral("no target folder"));
    int errorCode = 0;
    ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY,
                            &errorCode));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(QStringLiteral("cannot open %1: %2").arg(archivePath, text));
    }

    // Check every entry before anything is written.
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0)
        return fail(QStringLiteral("cannot list %1").arg(archivePath));
    QList<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!rawName)
            return fail(QStringLiteral("entry %1 has no name").arg(i));
        const QString name = QString::fromUtf8(rawName);
        QStringList parts;
        if (!safeComponents(name, &parts))
            return fail(QStringLiteral("refused entry \"%1\" (outside the target folder)").arg(name));
        // Tested before folders are skipped for flatten, so a link entry refuses the archive in
        // either mode.
        if (isSymlinkEntry(archive.get(), index))
            return fail(QStringLiteral("refused entry \"%1\" (symbolic link)").arg(name));
        Entry entry;
        entry.index = index;
        // Taken from the raw name, since the split has dropped the trailing separator.
        entry.directory = name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'));
        if (parts.isEmpty())
            continue; // "./" and the like
        // Flattening turns "a/b/c.txt" into "c.txt" and leaves folder entries out. Files that
        // share a last name get the same destination, where the later one replaces the earlier.
        if (flatten) {
            if (entry.directory)
                continue;
            parts = QStringList{parts.constLast()};
        }
        entry.relativePath = parts.join(QLatin1Char('/'));
        entries.append(entry);
    }

    QDir root(target);
    if (!root.exists() && !QDir().mkpath(target))
        return fail(QStringLiteral("cannot create %1").arg(target));
    const QString canonicalRoot = QFileInfo(target).canonicalFilePath();
    if (canonicalRoot.isEmpty())
        return fail(QStringLiteral("cannot resolve %1").arg(target));
    root = QDir(canonicalRoot);

    bool ok = true;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Entry& entry : entries) {
        const QString destination = root.filePath(entry.relativePath);
        const QString folder = entry.directory ? destination : QFileInfo(destination).path();
        // Folders that already exist may be links placed there by someone
        // else; never follow one out of the target folder.
        if (!QDir().mkpath(folder) || !insideFolder(canonicalRoot, folder)) {
            ok = fail(QStringLiteral("cannot create folder for \"%1\"").arg(entry.relativePath));
            continue;
        }
        if (entry.directory)
            continue;

        const QFileInfo existing(destination);
        // QSaveFile follows a link and would write to the file it points to, so the link itself is
        // removed first.
        if (existing.isSymLink() && !QFile::remove(destination)) {
            ok = fail(QStringLiteral("cannot replace link \"%1\"").arg(entry.relativePath));
            continue;
        }
        // A link to a folder was removed just above; only a real folder stands in the way.
        if (existing.isDir() && !existing.isSymLink()) {
            ok = fail(QStringLiteral("\"%1\" is a folder").arg(entry.relativePath));
            continue;
        }

        ZipFilePtr in(zip_fopen_index(archive.get(), entry.index, 0));
        if (!in) {
            ok = fail(QStringLiteral("cannot read \"%1\": %2")
                          .arg(entry.relativePath, QString::fromUtf8(zip_strerror(archive.get()))));
            continue;
        }
        // Streamed in blocks rather than held whole, so not kvfile::writeWholeFile; each count is checked.
        QSaveFile out(destination);
        // The blocks go to a temporary file; an existing file at the destination stays as it was
        // until commit() replaces it.
        if (!out.open(QIODevice::WriteOnly)) {
            ok = fail(QStringLiteral("cannot write \"%1\": %2").arg(entry.relativePath, out.errorString()));
            continue;
        }
        bool entryOk = true;
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
            // libzip compares the checksum when the data ends, so a corrupt entry may show up only
            // after all its blocks were written.
            if (n < 0) {
                entryOk = fail(QStringLiteral("corrupt entry \"%1\": %2")
                                   .arg(entry.relativePath, QString::fromUtf8(zip_file_strerror(in.get()))));
                break;
            }
            if (n == 0)
                break;
            if (out.write(buffer.constData(), n) != n) {
                entryOk = fail(QStringLiteral("cannot write \"%1\": %2").arg(entry.relativePath, out.errorString()));
                break;
            }
        }
        // The last block may still sit in the device's buffer; commit()
        // would not see it fail to reach the disk.
        if (entryOk && !out.flush())
            entryOk = fail(QStringLiteral("cannot write \"%1\": %2").arg(entry.relativePath, out.errorString()));
        if (!entryOk) {
            out.cancelWriting();
            ok = false;
            continue;
        }
        if (!out.commit())
            ok = fail(QStringLiteral("cannot write \"%1\": %2").arg(entry.relativePath, out.errorString()));
    }
    if (ok)
        m_lastError.clear();
    return ok;
}
