// Files of another owner, as a run of the program with an administrator's
// rights leaves them in the customer's folders. An administrator may write
// any file, so the test process (started as root, in no user namespace of
// its own) acts as an unprivileged customer while an AsCustomer lives: the
// real and effective user and group of every thread are the customer's,
// the test's home belongs to the customer, and root stays the saved user,
// so that the test can give a file to root, or back, for a moment as root.
//
//     kvtest::AsCustomer customer;
//     if (customer.needsRoot())
//         KV_NEED_ROOT_FOR_OWNERS();
//     QVERIFY2(customer.isActive(), qPrintable(customer.errorString()));
//     QVERIFY(customer.giveToRoot(path));
//
// Where the process is not root (or root of a user namespace that knows no
// other user), no file of another owner can be made: KV_NEED_ROOT_FOR_OWNERS()
// marks the case skipped, and failed under CI=true.
#pragma once

#include <QString>
#include <QStringList>

namespace kvtest {

extern const char kNoOtherOwners[];

// Skips (or, under CI=true, fails) the running test function with
// kNoOtherOwners; always false.
bool otherOwnersSkipped(const char* file, int line);

#define KV_NEED_ROOT_FOR_OWNERS()                              \
    do {                                                        \
        kvtest::otherOwnersSkipped(__FILE__, __LINE__);         \
        return;                                                 \
    } while (false)

class AsCustomer
{
public:
    AsCustomer();
    // Root again, and the test's home root's again.
    ~AsCustomer();
    AsCustomer(const AsCustomer&) = delete;
    AsCustomer& operator=(const AsCustomer&) = delete;

    bool isActive() const { return active; }
    // The process is no root that may act as another user.
    bool needsRoot() const { return noRoot; }
    QString errorString() const { return error; }
    unsigned customerId() const;

    // The (existing) files belong to root from now on, their rights kept;
    // false when one does not.
    bool giveToRoot(const QStringList& paths);
    // The files belong to the customer again.
    bool giveBack(const QStringList& paths);

private:
    bool chownAsRoot(const QStringList& paths, unsigned user, unsigned group);

    bool active = false;
    bool noRoot = false;
    QString error;
};

} // namespace kvtest
