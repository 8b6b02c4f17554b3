// The picture pool shared by the program and the plugins: one per process,
// made before any other thread can ask for it first, with a core left to
// the GUI thread.
#include "KvTest.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "PicturePool.h"

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
// The nice value of the calling thread.
int threadNice()
{
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}
#endif

// Where every copy of the library finds the pool.
const char kPoolProperty[] = "kvPicturePool";

QThreadPool* poolOnTheApplication()
{
    return qobject_cast<QThreadPool*>(qApp->property(kPoolProperty).value<QObject*>());
}

} // namespace

class TestPicturePool : public QObject
{
    Q_OBJECT

private slots:
    void madeWithTheApplicationObject(); // first: before any test asks for the pool
    void worksBelowTheGuiThread();
    void leavesACoreToTheGuiThread();
    void threadsAskingFirstGetOnePool();
};

void TestPicturePool::leavesACoreToTheGuiThread()
{
    const int cores = QThread::idealThreadCount();
    QCOMPARE(picturePool()->maxThreadCount(), std::max(1, cores - 1));

    // Never more tasks at work than that, however many are queued.
    QThreadPool* pool = picturePool();
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    bool released = false;
    const int tasks = cores + 2;
    for (int i = 0; i < tasks; ++i) {
        pool->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            --running;
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        QVERIFY(changed.wait_for(lock, std::chrono::seconds(30),
                                 [&] { return running == pool->maxThreadCount(); }));
    }
    QTest::qWait(100); // a further task would have started now
    {
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(most, std::max(1, cores - 1));
        released = true;
        changed.notify_all();
    }
    QVERIFY(pool->waitForDone(30000));
}

// On a busy machine the scheduler gives the GUI thread its time before the
// picture work: every thread of the pool, all at work at once, runs at a
// lower priority (a higher nice value) than the GUI thread.
void TestPicturePool::worksBelowTheGuiThread()
{
#ifndef Q_OS_LINUX
    QSKIP("the nice value of threads is Linux's");
#else
    QThreadPool* pool = picturePool();
    const int count = pool->maxThreadCount();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> nices;
    bool released = false;
    int ended = 0;
    for (int i = 0; i < count; ++i) {
        pool->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            nices.push_back(threadNice());
            changed.notify_all();
            // Held until every task has begun: each has a thread of its own.
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            ++ended;
            changed.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool allBegun =
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return int(nices.size()) == count; });
        released = true;
        changed.notify_all();
        // Every task ends before the test does, one that began late included.
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return ended == count; });
        QVERIFY(allBegun);
    }
    const int gui = threadNice();
    for (const int nice : nices)
        QVERIFY2(nice > gui, qPrintable(QStringLiteral("pool thread %1, GUI thread %2").arg(nice).arg(gui)));
    // The threads stay: later work runs on them, not on threads made anew by
    // whichever thread starts it.
    QCOMPARE(pool->expiryTimeout(), -1);
#endif
}

// The pool is there as soon as the application object is, so that no
// other thread ever asks for it first; it ends with that object.
void TestPicturePool::madeWithTheApplicationObject()
{
    QThreadPool* made = poolOnTheApplication();
    QVERIFY(made);
    QCOMPARE(made->objectName(), QStringLiteral("picturePool"));
    QCOMPARE(made->parent(), qApp);
    QCOMPARE(picturePool(), made);
}

// Should the pool be missing, threads asking at the same moment still find
// or make one pool between them.
void TestPicturePool::threadsAskingFirstGetOnePool()
{
    const int threads = std::max(4, QThread::idealThreadCount());
    for (int round = 0; round < 20; ++round) {
        QThreadPool* old = picturePool();
        QVERIFY(old->waitForDone(30000));
        qApp->setProperty(kPoolProperty, QVariant());
        delete old;

        std::mutex mutex;
        std::condition_variable start;
        bool go = false;
        std::vector<QThreadPool*> found(size_t(threads), nullptr);
        std::vector<std::unique_ptr<QThread>> askers;
        for (int t = 0; t < threads; ++t) {
            askers.emplace_back(QThread::create([&, t] {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    start.wait(lock, [&] { return go; });
                }
                found[size_t(t)] = picturePool();
            }));
            askers.back()->start();
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
            start.notify_all();
        }
        for (auto& asker : askers)
            QVERIFY(asker->wait(30000));

        QThreadPool* pool = poolOnTheApplication();
        QVERIFY(pool);
        for (QThreadPool* each : found)
            QCOMPARE(each, pool);
        QCOMPARE(picturePool(), pool);
        // Made on another thread, it has no parent there; the next round
        // (or the end) deletes it.
        if (round == 19) {
            qApp->setProperty(kPoolProperty, QVariant());
            delete pool;
            QVERIFY(picturePool()); // made anew on the application's thread
            QCOMPARE(picturePool()->parent(), qApp);
        }
    }
}

KV_TEST_MAIN(TestPicturePool)
#include "tst_picturepool.moc"
