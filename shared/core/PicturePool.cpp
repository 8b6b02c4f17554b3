#include "PicturePool.h"

#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// How far the pool's threads stand below the thread that makes the pool.
constexpr int kLowerBy = 10;

// Every task holds its thread until all have begun, so that each has a
// thread of its own; the tasks may still hold the gate when the caller
// goes on.
struct Gate
{
    QSemaphore begun;
    QSemaphore goOn;
};

// Qt's global pool makes its threads from whichever thread first needs one,
// and a thread made by a lowered one is lowered too: made for a picture
// task (a smooth scaling, a format conversion), they would run below the
// GUI thread, which waits for the pieces of painting it queues there. So
// all its threads are made here, by the thread that makes the picture pool
// (never lowered), and kept. Threads of the global pool at work on
// something else are left as they are.
void holdGlobalThreads()
{
    QThreadPool* global = QThreadPool::globalInstance();
    global->setExpiryTimeout(-1);
    const auto gate = std::make_shared<Gate>();
    int started = 0;
    for (int i = global->maxThreadCount(); i > 0; --i) {
        if (!global->tryStart([gate] {
                gate->begun.release();
                gate->goOn.acquire();
            }))
            break;
        ++started;
    }
    gate->begun.acquire(started);
    gate->goOn.release(started);
}

// The threads of the pool, made at once and kept: made by a thread whose
// scheduling priority is lowered (its nice value raised), each inherits
// it. Qt's thread priorities do not reach the nice value of Linux threads.
void startLowered(QThreadPool* pool)
{
    pool->setExpiryTimeout(-1);
    const int count = pool->maxThreadCount();
    const auto gate = std::make_shared<Gate>();
    std::thread maker([pool, count, gate] {
        const auto self = id_t(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, self);
        if (errno == 0)
            setpriority(PRIO_PROCESS, self, std::min(19, nice + kLowerBy));
        for (int i = 0; i < count; ++i)
            pool->start([gate] {
                gate->begun.release();
                gate->goOn.acquire();
            });
        gate->begun.acquire(count);
        gate->goOn.release(count);
    });
    maker.join();
}
#endif

void configure(QThreadPool* pool)
{
    pool->setObjectName(QStringLiteral("picturePool"));
    // A core is left to the GUI thread and to the pieces of painting that
    // it queues on Qt's global pool.
    pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
#ifdef Q_OS_LINUX
    // On a busy machine the GUI thread is given its time before the picture
    // work; on a quiet one, with its core left over, nothing changes. Qt's
    // global pool keeps the GUI thread's priority.
    holdGlobalThreads();
    startLowered(pool);
#endif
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
    ProcessObjects* objects = ProcessObjects::get();
    if (!app || !objects) {
        static struct Own
        {
            Own() { configure(&pool); }
            QThreadPool pool;
        } own;
        return &own.pool;
    }
    // Made under the lock, so that two threads asking first find the same
    // pool.
    std::lock_guard<std::mutex> lock(objects->lock);
    if (auto* known = qobject_cast<QThreadPool*>(objects->picturePool.data()))
        return known;
    // Children of the application object live on its thread; made on
    // another thread, the pool stays for the rest of the process.
    auto* made = new QThreadPool(QThread::currentThread() == app->thread() ? app : nullptr);
    configure(made);
    objects->picturePool = made;
    return made;
}
