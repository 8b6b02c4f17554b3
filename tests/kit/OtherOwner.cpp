#include "OtherOwner.h"

#include "KvTest.h"
#include "SettingsStore.h"
#include "TinyDisk.h"

#include <QDirIterator>
#include <QFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_UNIX)
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kvtest {

namespace {

// The customer: "nobody", whom every system knows.
constexpr unsigned kCustomer = 65534;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

#if defined(Q_OS_UNIX)
// Every file and folder of the test's home, the home first.
QStringList homeTree()
{
    QStringList paths{testHome()};
    QDirIterator it(testHome(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(it.next());
    return paths;
}

// The files' owner; false, with errno kept, when one was not changed.
bool chownAll(const QStringList& paths, uid_t user, gid_t group, QString* error)
{
    for (const QString& path : paths) {
        if (::lchown(QFile::encodeName(path).constData(), user, group) != 0) {
            const int cause = errno;
            *error = path + QStringLiteral(": ") + systemError();
            errno = cause;
            return false;
        }
    }
    return true;
}

// The customer's user and group on every thread (the C library changes the
// users of every thread); root stays the saved user.
bool dropToCustomer()
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(kCustomer, kCustomer, 0) == 0
        && ::setresuid(kCustomer, kCustomer, 0) == 0;
}

bool backToRoot()
{
    const gid_t rootGroup = 0;
    return ::setresuid(0, 0, 0) == 0 && ::setresgid(0, 0, 0) == 0 && ::setgroups(1, &rootGroup) == 0;
}
#endif

} // namespace

const char kNoOtherOwners[] = "no file of another owner can be made here: the case needs a test run as root "
                              "(outside a user namespace of its own)";

bool otherOwnersSkipped(const char* file, int line)
{
    cannotRunHere(kNoOtherOwners, file, line);
    return false;
}

unsigned AsCustomer::customerId() const
{
    return kCustomer;
}

#if defined(Q_OS_UNIX)
// The settings' writes under way are made as the user who made the
// change: they end before the process acts as another.
void settleSettings()
{
    if (kvsettings::Store* store = kvsettings::Store::existing())
        store->wait(store->lastNumber());
}

AsCustomer::AsCustomer()
{
    settleSettings();
    uid_t real = 0;
    uid_t effective = 0;
    uid_t saved = 0;
    if (::getresuid(&real, &effective, &saved) != 0 || real != 0 || effective != 0) {
        noRoot = true;
        error = QString::fromLatin1(kNoOtherOwners);
        return;
    }
    if (!chownAll(homeTree(), kCustomer, kCustomer, &error)) {
        // Root of a user namespace that maps no other user.
        noRoot = errno == EINVAL || errno == EPERM;
        return;
    }
    if (!dropToCustomer()) {
        const int cause = errno;
        error = QStringLiteral("cannot act as the customer: ") + systemError();
        noRoot = cause == EINVAL || cause == EPERM;
        backToRoot();
        QString ignored;
        chownAll(homeTree(), 0, 0, &ignored);
        return;
    }
    active = true;
}

AsCustomer::~AsCustomer()
{
    if (!active)
        return;
    settleSettings();
    if (!backToRoot())
        qFatal("the test cannot become root again: %s", std::strerror(errno));
    QString ignored;
    chownAll(homeTree(), 0, 0, &ignored);
}

bool AsCustomer::chownAsRoot(const QStringList& paths, unsigned user, unsigned group)
{
    if (!active)
        return false;
    settleSettings();
    if (!backToRoot()) {
        error = QStringLiteral("cannot become root again: ") + systemError();
        return false;
    }
    const bool changed = chownAll(paths, user, group, &error);
    if (!dropToCustomer())
        qFatal("the test cannot act as the customer again: %s", std::strerror(errno));
    return changed;
}
#else
AsCustomer::AsCustomer()
    : noRoot(true)
    , error(QString::fromLatin1(kNoOtherOwners))
{
}

AsCustomer::~AsCustomer() = default;

bool AsCustomer::chownAsRoot(const QStringList&, unsigned, unsigned)
{
    return false;
}
#endif

bool AsCustomer::giveToRoot(const QStringList& paths)
{
    return chownAsRoot(paths, 0, 0);
}

bool AsCustomer::giveBack(const QStringList& paths)
{
    return chownAsRoot(paths, kCustomer, kCustomer);
}

} // namespace kvtest
