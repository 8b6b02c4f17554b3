/*
 * Creating and clearing away base folders both hinge on one lock per folder name, built by
 * lockOf(). The constructor takes the lock, then makes the folder, and keeps both until the
 * destructor. removeLeftovers() reduces the matching entries to bare names and deletes a folder
 * only after getting its lock, so a folder in use is passed over.
 */
#include "AuthorityFolders.h"

#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kPrefix = QStringLiteral("kalvora-authorities-");
const QString kLockSuffix = QStringLiteral(".lock");
constexpr int kSuffixLength = 6;

QString randomSuffix()
{
    static const char kSigns[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString suffix;
    // sizeof counts the terminating zero too, so the bound is 63 - 1 = 62 and the index runs from
    // 0 to 61.
    for (int i = 0; i < kSuffixLength; ++i)
        suffix += QLatin1Char(kSigns[QRandomGenerator::global()->bounded(int(sizeof kSigns) - 1)]);
    return suffix;
}

// A lock that counts as held while its process runs, however long.
std::unique_ptr<QLockFile> lockOf(const QDir& dir, const QString& name)
{
    auto lock = std::make_unique<QLockFile>(dir.filePath(name + kLockSuffix));
    lock->setStaleLockTime(0);
    return lock;
}

// A folder that is ours to remove: a folder itself, no link, of this user.
bool removable(const QFileInfo& folder)
{
    // The link test is needed besides isDir(), which follows a link and would accept one that
    // leads to a folder.
    if (folder.isSymLink() || !folder.isDir())
        return false;
#ifdef Q_OS_UNIX
    return folder.ownerId() == ::getuid();
#else
    return true;
#endif
}

} // namespace

AuthorityFolders::AuthorityFolders(const QString& tempDir)
{
    const QDir dir(tempDir);
    for (int attempt = 0; attempt < 16 && base.isEmpty(); ++attempt) {
        const QString name = kPrefix + randomSuffix();
        // The lock first: from now on the name is in use.
        std::unique_ptr<QLockFile> taken = lockOf(dir, name);
        if (!taken->tryLock(0))
            continue;
        const QFileInfo folder(dir.filePath(name));
        // exists() is false for a link whose target is gone, hence the separate link test.
        if (folder.exists() || folder.isSymLink()
            || !dir.mkdir(name, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
            taken->unlock();
            continue;
        }
        lock = std::move(taken);
        // Set last, and only with lock and folder both in hand; after 16 failed attempts it stays
        // empty.
        base = folder.absoluteFilePath();
    }
}

AuthorityFolders::~AuthorityFolders()
{
    // An empty path would make QDir mean the current directory, and its contents would be deleted.
    if (!base.isEmpty())
        QDir(base).removeRecursively();
    if (lock)
        lock->unlock();
}

bool AuthorityFolders::isOwnName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^kalvora-authorities-[A-Za-z0-9]{%1}(\\.lock)?$")
                                                .arg(kSuffixLength));
    return pattern.match(name).hasMatch();
}

int AuthorityFolders::removeLeftovers(const QString& tempDir)
{
    const QDir dir(tempDir);
    QSet<QString> names;
    const QStringList entries = dir.entryList({kPrefix + QLatin1Char('*')},
                                              QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (QString name : entries) {
        if (!isOwnName(name))
            continue;
        // A folder and its lock become one entry in the set; a lock left without its folder is
        // still handled.
        if (name.endsWith(kLockSuffix))
            name.chop(kLockSuffix.size());
        names.insert(name);
    }
    int removed = 0;
    for (const QString& name : std::as_const(names)) {
        const QFileInfo folder(dir.filePath(name));
        const bool there = folder.exists() || folder.isSymLink();
        if (there && !removable(folder))
            continue;
        // Taken only where no running process holds it (a folder of an
        // earlier version has none): the folder is nobody's.
        const std::unique_ptr<QLockFile> lock = lockOf(dir, name);
        if (!lock->tryLock(0))
            continue;
        // Only folders count; a lone lock file just goes with unlock().
        if (there && QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
        lock->unlock();
    }
    return removed;
}

void AuthorityFolders::removeLeftoversBeside()
{
    QThreadPool::globalInstance()->start([] { removeLeftovers(); });
}
