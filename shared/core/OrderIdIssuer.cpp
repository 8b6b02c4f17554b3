#include "OrderIdIssuer.h"

#include "ProcessObjects.h"
#include "SecureRandom.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QVariant>
#include <QtGlobal>

#include <utility>

// The process's issuer, a child of the application object. A named class,
// so that every copy of this library takes the object for what it is.
class OrderIdIssuerKeeper final : public QObject
{
public:
    using QObject::QObject;
    ~OrderIdIssuerKeeper() override;

    OrderIdIssuer issuer;
};

OrderIdIssuerKeeper::~OrderIdIssuerKeeper() = default;

namespace {

OrderIdIssuerKeeper* orderIdIssuerKeeper()
{
    QCoreApplication* app = QCoreApplication::instance();
    ProcessObjects* objects = ProcessObjects::get();
    if (!app || !objects)
        return nullptr;
    std::lock_guard<std::mutex> lock(objects->lock);
    if (!objects->orderIdIssuer) {
        // Children of the application object live on its thread; made on
        // another thread, the keeper stays for the rest of the process.
        objects->orderIdIssuer =
            new OrderIdIssuerKeeper(QThread::currentThread() == app->thread() ? app : nullptr);
    }
    return static_cast<OrderIdIssuerKeeper*>(objects->orderIdIssuer.data());
}

// Every copy of the library finds or makes the issuer as the application
// object is made, or as its plugin is loaded when that exists already: on
// the application's thread, before any other thread asks for an id.
void findOrderIdIssuer()
{
    orderIdIssuerKeeper();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(findOrderIdIssuer)

OrderIdIssuer::OrderIdIssuer()
    : OrderIdIssuer([] { return QDateTime::currentSecsSinceEpoch(); },
                    [](int a, int b) {
                        SecureRandom random;
                        return random.getInt(a, b);
                    })
{
}

OrderIdIssuer::OrderIdIssuer(Clock clock, Draw draw, Taken taken)
    : clock(std::move(clock))
    , draw(std::move(draw))
    , taken(std::move(taken))
{
}

QString OrderIdIssuer::next()
{
    std::lock_guard<std::mutex> lock(mutex);
    const qint64 now = clock();
    if (now > second) {
        second = now;
        used.reset();
        usedCount = 0;
    }
    for (;;) {
        if (usedCount == kCount) {
            ++second;
            used.reset();
            usedCount = 0;
        }
        // One draw over the numbers still free in this second: the first id
        // of a second draws from 100..999 as it is, later ones skip the used
        // ones.
        const int free = kCount - usedCount;
        const int pick = qBound(0, draw(kFirst, kFirst + free - 1) - kFirst, free - 1);
        int index = 0;
        for (int seen = -1;; ++index) {
            if (!used.test(size_t(index)) && ++seen == pick)
                break;
        }
        used.set(size_t(index));
        ++usedCount;
        const QString id = QString::number(second) + QString::number(kFirst + index);
        if (!taken || !taken(id))
            return id;
    }
}

OrderIdIssuer& OrderIdIssuer::forProcess()
{
    if (OrderIdIssuerKeeper* shared = orderIdIssuerKeeper())
        return shared->issuer;
    static OrderIdIssuer own;
    return own;
}

bool OrderIdIssuer::hasOrderFile(const QString& id)
{
    const QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    return QFileInfo::exists(data.filePath(QStringLiteral("Orders/") + id + QStringLiteral(".dat")));
}
