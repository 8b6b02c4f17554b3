/*
 * Turns a list of files into zip bytes and a zip file back into a folder, both through libzip.
 * pack builds the archive in a temporary file and reads that back. unpack goes over the archive
 * twice: the first pass checks names and types and collects a plan, the second writes folders and
 * files from it. Because the passes are apart, a refused entry ends the call before the target
 * folder is created.
 */
#include "UpdateArchive.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace UpdateArchive {

namespace {

// Lets unpack return at any point. zip_discard closes without writing, which suits an archive
// opened read-only.
struct ZipCloser
{
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser
{
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The entry name as safe relative parts; false for names that could point
// outside the target folder.
bool safeParts(const QString& name, QStringList* parts)
{
    // Tested before the split, which skips empty parts and would turn "/a/b" into the relative a,
    // b.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || name.contains(QChar(0)) || (name.size() >= 2 && name.at(1) == QLatin1Char(':')))
        return false;
    // Backslashes count as separators, so "a\..\b" is refused like "a/../b", even though it would
    // stay inside the folder. "a//./b" gives a and b.
    QString normalised = name;
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    parts->clear();
    for (const QString& part : normalised.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".."))
            return false;
        if (part != QLatin1String("."))
            parts->append(part);
    }
    return true;
}

} // namespace

QByteArray pack(const QList<File>& files)
{
    QTemporaryFile temp;
    if (!temp.open())
        return QByteArray();
    const QByteArray path = QFile::encodeName(temp.fileName());
    temp.close();
    int errorCode = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode);
    if (!archive)
        return QByteArray();
    // The sources must stay alive until zip_close.
    QList<QByteArray> keep;
    for (const File& file : files) {
        keep.append(file.data);
        // libzip reads these bytes later and, with the last argument 0, does not free them. The
        // list shares each array's data, so its growth moves only the handles and the pointers
        // stay valid.
        zip_source_t* source = zip_source_buffer(archive, keep.constLast().constData(),
                                                 zip_uint64_t(keep.constLast().size()), 0);
        if (!source) {
            zip_discard(archive);
            return QByteArray();
        }
        const zip_int64_t index = zip_file_add(archive, file.path.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        // Only a successful add hands the source to the archive; after a failed one it has to be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            return QByteArray();
        }
        // The Unix mode sits in the upper 16 bits: 0644 with the regular file type is 0x81A4,
        // stored as 0x81A40000. unpack shifts it back.
        zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                         zip_uint32_t(S_IFREG | (file.mode & 0777)) << 16);
    }
    // The sources are read and the archive is written only here. After a failure the archive is
    // still open and has to be discarded.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return QByteArray();
    }
    QFile result(temp.fileName());
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// error must not be null: every false return fills it. progress may be empty. A failure in the
// second pass leaves the files written so far in target.
bool unpack(const QString& archivePath, const QString& target, const std::function<void(double)>& progress,
            QString* error)
{
    int errorCode = 0;
    ZipPtr archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY, &errorCode));
    if (!archive) {
        *error = QStringLiteral("cannot open the archive");
        return false;
    }
    struct Entry
    {
        zip_uint64_t index = 0;
        QString path;
        bool directory = false;
        int mode = 0644;
        zip_uint64_t size = 0;
    };
    QList<Entry> entries;
    zip_uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.index = zip_uint64_t(i);
        const char* rawName = zip_get_name(archive.get(), entry.index, ZIP_FL_ENC_GUESS);
        QStringList parts;
        // A name libzip cannot give becomes an empty string, which safeParts refuses.
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!safeParts(name, &parts)) {
            *error = QStringLiteral("refused entry \"%1\"").arg(name);
            return false;
        }
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        // Entries not marked as Unix keep the mode 0644, as do those whose permission bits are all
        // zero.
        if (zip_file_get_external_attributes(archive.get(), entry.index, 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX) {
            const mode_t mode = mode_t(attributes >> 16);
            if (S_ISLNK(mode)) {
                *error = QStringLiteral("refused entry \"%1\" (link)").arg(name);
                return false;
            }
            if (mode & 0777)
                entry.mode = int(mode & 0777);
        }
        // A name such as "./" leaves no parts: it means the target itself, which is made below.
        if (parts.isEmpty())
            continue;
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), entry.index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE))
            entry.size = stat.size;
        entry.path = parts.join(QLatin1Char('/'));
        entry.directory = name.endsWith(QLatin1Char('/'));
        total += entry.size;
        entries.append(entry);
    }

    const QDir root(target);
    if (!QDir().mkpath(target)) {
        *error = QStringLiteral("cannot create %1").arg(target);
        return false;
    }
    zip_uint64_t done = 0;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (const Entry& entry : entries) {
        const QString destination = root.filePath(entry.path);
        if (entry.directory) {
            if (!QDir().mkpath(destination)) {
                *error = QStringLiteral("cannot create %1").arg(entry.path);
                return false;
            }
            continue;
        }
        // A file's entry may come before its folder's, or the folder may have none.
        if (!QDir().mkpath(QFileInfo(destination).path())) {
            *error = QStringLiteral("cannot create the folder of %1").arg(entry.path);
            return false;
        }
        ZipFilePtr in(zip_fopen_index(archive.get(), entry.index, 0));
        QFile out(destination);
        if (!in || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot unpack %1").arg(entry.path);
            return false;
        }
        // Copies pieces of at most 64 KiB until a read gives 0. With a total of 200000 bytes, a
        // full first piece reports 65536 / 200000, about 0.33; a total of 0 skips the division.
        for (;;) {
            const zip_int64_t n = zip_fread(in.get(), buffer.data(), zip_uint64_t(buffer.size()));
            if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
                *error = QStringLiteral("cannot unpack %1").arg(entry.path);
                return false;
            }
            if (n == 0)
                break;
            done += zip_uint64_t(n);
            if (progress && total > 0)
                progress(double(done) / double(total));
        }
        // QFile buffers what it is given, so a failed write may show only here; close returns no
        // result.
        if (!out.flush()) {
            *error = QStringLiteral("cannot unpack %1").arg(entry.path);
            return false;
        }
        out.close();
        QFile::Permissions permissions;
        // Bit by bit, 0755 becomes all rights for the owner, read and execute for group and
        // others. Folders never get here, so their stored modes are not applied.
        const int mode = entry.mode;
        if (mode & 0400) permissions |= QFile::ReadOwner | QFile::ReadUser;
        if (mode & 0200) permissions |= QFile::WriteOwner | QFile::WriteUser;
        if (mode & 0100) permissions |= QFile::ExeOwner | QFile::ExeUser;
        if (mode & 0040) permissions |= QFile::ReadGroup;
        if (mode & 0020) permissions |= QFile::WriteGroup;
        if (mode & 0010) permissions |= QFile::ExeGroup;
        if (mode & 0004) permissions |= QFile::ReadOther;
        if (mode & 0002) permissions |= QFile::WriteOther;
        if (mode & 0001) permissions |= QFile::ExeOther;
        QFile::setPermissions(destination, permissions);
    }
    if (progress)
        progress(1.0);
    return true;
}

} // namespace UpdateArchive
