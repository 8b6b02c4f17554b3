#include "PicturePool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>
#include <mutex>

namespace {

// On the application object, for every copy of this library in the process.
const char kPoolProperty[] = "kvPicturePool";

// This copy's way to the pool: asked for under the lock, so that two
// threads asking first find or make the same pool.
std::mutex poolLock;
QPointer<QThreadPool> knownPool;

void configure(QThreadPool* pool)
{
    pool->setObjectName(QStringLiteral("picturePool"));
    // A core is left to the GUI thread and to the pieces of painting that
    // it queues on Qt's global pool.
    pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
}

void findPicturePool()
{
    picturePool();
}

} // namespace

// Found or made as the application object is made, or as this copy's plugin
// is loaded: on the application's thread, before other threads ask.
Q_COREAPP_STARTUP_FUNCTION(findPicturePool)

QThreadPool* picturePool()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        static struct Own
        {
            Own() { configure(&pool); }
            QThreadPool pool;
        } own;
        return &own.pool;
    }
    std::lock_guard<std::mutex> lock(poolLock);
    if (!knownPool)
        knownPool = qobject_cast<QThreadPool*>(app->property(kPoolProperty).value<QObject*>());
    if (!knownPool) {
        // Children of the application object live on its thread; made on
        // another thread, the pool stays for the rest of the process.
        auto* made = new QThreadPool(QThread::currentThread() == app->thread() ? app : nullptr);
        configure(made);
        app->setProperty(kPoolProperty, QVariant::fromValue<QObject*>(made));
        knownPool = made;
    }
    return knownPool.data();
}
