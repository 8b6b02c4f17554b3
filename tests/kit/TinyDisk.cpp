/*
 * Fills or write-protects folders through Linux mounts, so that tests meet the system's own errors
 * for a full disk or a folder that takes no files. beforeApplication() tries once to enter a
 * namespace and keeps the outcome in enteredOwnMounts; ownMountsOrSkip() and WriteProtectedFolder
 * read that flag instead of trying again. The guard classes mount in their constructors, keep the
 * outcome in mounted and the cause in error, and undo the mount in their destructors. Outside
 * Linux the mounting functions just return false.
 */
#include "TinyDisk.h"

#include "SettingsAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QMap>
#include <QRandomGenerator>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtTest/QtTest>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace kvtest {

#ifdef Q_OS_LINUX
namespace {

bool writeProcFile(const char* path, const QByteArray& text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    // The text goes out in one write(), as the kernel takes an id map only once; a short write
    // counts as a failure.
    const bool ok = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    return ok;
}

} // namespace

bool enterOwnMountNamespace()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // With both flags in one call the user namespace is made first, and it gives an ordinary user
    // the rights that the mount namespace and later mounts need.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // Without rights in the parent namespace, gid_map can be written only after setgroups is
        // denied. The result is not checked here: where it matters, the write to gid_map fails.
        writeProcFile("/proc/self/setgroups", "deny");
        // A map line reads "inside outside count": uid 1000 gives "1000 1000 1", so the process
        // keeps its own ids and its files keep their owner.
        if (!writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        // Neither a user namespace nor the right to mount (as root has,
        // where a container or the system allows no user namespaces).
        return false;
    }
    // Mounts made here stay here.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool mountTinyDisk(const QString& path, int kibibytes)
{
    // 16 gives "size=16k".
    const QByteArray size = "size=" + QByteArray::number(kibibytes) + 'k';
    return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, size.constData()) == 0;
}

void unmountTinyDisk(const QString& path)
{
    ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
}

// The bind needs no file system type, and errno stays as mount() left it.
bool mountOverItself(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    return ::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr) == 0;
}

bool mountReadOnly(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (!mountOverItself(path))
        return false;
    // A new bind mount does not take the read-only flag, so a second call sets it. MS_REMOUNT
    // together with MS_BIND changes this mount point alone, not the file system beneath it.
    if (::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr)
        == 0)
        return true;
    // umount2() may overwrite errno, and the caller reports why the remount failed.
    const int cause = errno;
    ::umount2(name.constData(), MNT_DETACH);
    errno = cause;
    return false;
}
#else
bool enterOwnMountNamespace()
{
    return false;
}

bool mountTinyDisk(const QString&, int)
{
    return false;
}

void unmountTinyDisk(const QString&) {}

bool mountOverItself(const QString&)
{
    return false;
}

bool mountReadOnly(const QString&)
{
    return false;
}
#endif

namespace {
// Whether this process entered a namespace of its own.
bool enteredOwnMounts = false;
} // namespace

bool inOwnMountNamespace()
{
    return enteredOwnMounts;
}

void OwnMountNamespace::beforeApplication()
{
    enteredOwnMounts = enterOwnMountNamespace();
}

const char kNoOwnMounts[] = "no mounts of its own (neither a user namespace nor, as root, a mount namespace "
                            "can be made here): the case needs a full or write-protected folder";

void cannotRunHere(const char* why, const char* file, int line)
{
    // Just the exact text "true" makes this a failure; with CI=1 the case is still skipped.
    if (qEnvironmentVariable("CI") == QLatin1String("true")) {
        const QByteArray text = QByteArray(why) + " (under CI=true every case must run)";
        QTest::qFail(text.constData(), file, line);
    } else {
        QTest::qSkip(why, file, line);
    }
}

bool ownMountsOrSkip(const char* file, int line)
{
    if (enteredOwnMounts)
        return true;
    cannotRunHere(kNoOwnMounts, file, line);
    return false;
}

bool fillTinyDisk(const QString& path, const QString& name, qint64 left)
{
    // With 32768 bytes available and left at 4096, the file gets 28672 bytes. A result of 0 or
    // less means that the disk is already that full, and no file is made.
    const qint64 size = QStorageInfo(path).bytesAvailable() - left;
    if (size <= 0)
        return false;
    QFile file(QDir(path).filePath(name));
    // flush() hands Qt's buffer to the system, so the space is taken before the free bytes are
    // read again. A disk that runs full early shows as a short write or a failed flush.
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray(int(size), 'x')) == size && file.flush()
        && QStorageInfo(path).bytesAvailable() <= left;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

// Whether a new file can be made in the folder (the probe is removed again).
bool canCreateIn(const QString& folder)
{
    // A real attempt decides, because permission bits say nothing about a process whose rights
    // pass over them.
    QFile probe(QDir(folder).filePath(QStringLiteral(".kvtest-probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    probe.remove();
    return true;
}

} // namespace

// Permissions are tried first, since they need no mount, and the probe tells whether they hold.
// For an ordinary user that is enough; for root the probe succeeds and the read-only mount
// follows. Each way out that leaves the folder unprotected sets error.
WriteProtectedFolder::WriteProtectedFolder(const QString& folder)
    : path(folder)
{
    // The execute bit stays, so files in the folder can still be reached by name.
    if (!QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner)) {
        error = QStringLiteral("cannot protect ") + path;
        return;
    }
    if (!canCreateIn(path)) {
        protectedNow = true;
        return;
    }
    // Kept apart from the other failures, so that a caller can skip the case for this one and fail
    // it for the rest.
    if (!inOwnMountNamespace()) {
        noOwnMounts = true;
        error = QString::fromLatin1(kNoOwnMounts);
        return;
    }
    mounted = mountReadOnly(path);
    if (!mounted) {
        // errno still holds the cause that mountReadOnly() put back; a call placed before this
        // line could change it.
        error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    protectedNow = !canCreateIn(path);
    if (!protectedNow)
        error = path + QStringLiteral(" still takes new files");
}

WriteProtectedFolder::~WriteProtectedFolder()
{
    // The mount has to go first: while it is there, path leads to the read-only mount, and the
    // change of permissions would fail.
    if (mounted)
        unmountTinyDisk(path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

bool writeNoisePicture(const QString& path, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same pixels in each run.
    QRandomGenerator random(4711);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = 0xff000000u | (random.generate() & 0xffffffu);
    }
    QImageWriter writer(path, "jpg");
    writer.setQuality(90);
    // 64 KiB is four times the default tiny disk of 16 KiB, so a file above it cannot fit there.
    return writer.write(image) && QFileInfo(path).size() > 64 * 1024;
}

namespace {

QString dataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

// An empty folder makes filePath() return the data folder's own path.
TinyDataDisk::TinyDataDisk(const QString& folder)
    : path(QDir(dataPath()).filePath(folder))
{
    if (!QDir().mkpath(path)) {
        error = QStringLiteral("cannot make ") + path;
        return;
    }
    mounted = mountTinyDisk(path);
    if (!mounted)
        error = QString::fromLocal8Bit(std::strerror(errno));
}

TinyDataDisk::~TinyDataDisk()
{
    // A mount point cannot be removed, so the disk goes before the folder. The whole data folder
    // is removed even when just a subfolder was mounted.
    if (mounted)
        unmountTinyDisk(path);
    QDir(dataPath()).removeRecursively();
}

TinySettingsDisk::TinySettingsDisk(int kibibytes)
{
    // What the program changed lies on the old disk, carried over below.
    kvsettings::Settings settings;
    settings.sync();
    path = QFileInfo(settings.fileName()).absolutePath();
    if (!QDir().mkpath(path)) {
        error = QStringLiteral("cannot make ") + path;
        return;
    }
    // The files are read into memory before the mount hides them; afterwards path leads to an
    // empty disk. Subfolders are not carried over.
    QMap<QString, QByteArray> held;
    const QStringList names = QDir(path).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names)
        held.insert(name, fileBytes(QDir(path).filePath(name)));
    mounted = mountTinyDisk(path, kibibytes);
    if (!mounted) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        QFile file(QDir(path).filePath(it.key()));
        // On failure mounted stays true, so the destructor still takes the disk away;
        // errorString() tells what went wrong.
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size()) {
            error = QStringLiteral("cannot carry ") + it.key();
            return;
        }
    }
}

TinySettingsDisk::~TinySettingsDisk()
{
    // Writes under way end on the disk they began on.
    kvsettings::Settings().sync();
    if (mounted)
        unmountTinyDisk(path);
}

bool TinySettingsDisk::fill()
{
    return fillUpTo(4096);
}

bool TinySettingsDisk::fillUpTo(qint64 left)
{
    // mounted is asked first: without the tiny disk the ballast would go onto the real one.
    return mounted && fillTinyDisk(path, QStringLiteral("ballast"), left);
}

bool TinySettingsDisk::makeRoom()
{
    return QFile::remove(QDir(path).filePath(QStringLiteral("ballast")));
}

void addFullDiskRows()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("data folder") << QString();
    QTest::newRow("Images") << QStringLiteral("Images");
}

QString fullDiskMessageFault(const QString& text, const QString& picture)
{
    // The sentence must match word for word, with the path in the separators of the platform. The
    // first check that fails decides the text returned.
    const QString disk = QStringLiteral("Der Datenträger des Datenordners (%1) ist voll.")
                             .arg(QDir::toNativeSeparators(dataPath()));
    if (!text.contains(disk))
        return QStringLiteral("no \"") + disk + QStringLiteral("\" in: ") + text;
    if (!text.contains(QDir::toNativeSeparators(picture)))
        return QStringLiteral("the picture is not named in: ") + text;
    if (text.contains(QLatin1String("beschädigt")))
        return QStringLiteral("the picture is called damaged in: ") + text;
    return QString();
}

QStringList filesInImages()
{
    // QDir::System also lists special files and broken links. A missing folder gives an empty
    // list.
    return QDir(QDir(dataPath()).filePath(QStringLiteral("Images")))
        .entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace kvtest
