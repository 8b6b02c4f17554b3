// The picture pool shared by the program and the plugins: one per process,
// made before any other thread can ask for it first, with a core left to
// the GUI thread.
#include "KvTest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>
#include <QVariant>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "PicturePool.h"
#include "ProcessObjects.h"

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
QThreadPool* poolOnTheApplication()
{
    const QPointer<QObject> pool =
        ProcessObjects::read([](const ProcessObjects& objects) { return objects.picturePool; });
    return qobject_cast<QThreadPool*>(pool.data());
}

#ifdef Q_OS_LINUX
// The nice values of `count` tasks started on the pool at once, each held
// until all have begun, so that each runs on a thread of its own: every
// thread of a pool of `count` threads. Empty when they did not all begin.
std::vector<int> nicesOfThreads(QThreadPool* pool, int count)
{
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
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
            ++ended;
            changed.notify_all();
        });
    }
    std::unique_lock<std::mutex> lock(mutex);
    const bool allBegun =
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return int(nices.size()) == count; });
    released = true;
    changed.notify_all();
    // Every task ends before its variables go, one that began late included.
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended == count; });
    return allBegun ? nices : std::vector<int>();
}

// The same, started from a task of the picture pool, as Qt's scaling and
// conversions start their pieces from the picture work.
std::vector<int> nicesOfThreadsStartedFromAPictureTask(QThreadPool* pool, int count)
{
    const auto found = std::make_shared<std::promise<std::vector<int>>>();
    std::future<std::vector<int>> result = found->get_future();
    picturePool()->start([found, pool, count] { found->set_value(nicesOfThreads(pool, count)); });
    if (result.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
        return {};
    return result.get();
}

QString nicesText(const std::vector<int>& nices)
{
    QStringList text;
    for (const int nice : nices)
        text << QString::number(nice);
    return text.join(QLatin1Char(' '));
}
#endif

} // namespace

class TestPicturePool : public QObject
{
    Q_OBJECT

private slots:
    void madeWithTheApplicationObject();
    void worksBelowTheGuiThread();
    void leavesACoreToTheGuiThread();
    void qtsGlobalPoolStaysAtTheGuiThreadsPriority();
    void threadsAskingFirstGetOnePool();
    void laterWorkKeepsThePriorities();
};

void TestPicturePool::leavesACoreToTheGuiThread()
{
    // Never more tasks at work than a core less than the machine has,
    // however many are queued.
    const int cores = QThread::idealThreadCount();
    const int expected = std::max(1, cores - 1);
    QThreadPool* pool = picturePool();
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    int most = 0;
    int ended = 0;
    bool released = false;
    const int tasks = cores + 2;
    for (int i = 0; i < tasks; ++i) {
        pool->start([&] {
            std::unique_lock<std::mutex> lock(mutex);
            most = std::max(most, ++running);
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(30), [&] { return released; });
            --running;
            ++ended;
            changed.notify_all();
        });
    }
    bool reached = false;
    {
        std::unique_lock<std::mutex> lock(mutex);
        reached = changed.wait_for(lock, std::chrono::seconds(30), [&] { return running == expected; });
    }
    QTest::qWait(100); // a further task would have started now
    int mostSeen = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        mostSeen = most;
        released = true;
        changed.notify_all();
        // Waits for its own tasks, not for the pool (which would end its
        // threads): every task ends before its variables go.
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return ended == tasks; });
    }
    QVERIFY2(reached, qPrintable(QStringLiteral("%1 tasks at work at most").arg(mostSeen)));
    QCOMPARE(mostSeen, expected);
}

// On a busy machine the scheduler gives the GUI thread its time before the
// picture work: every thread of the pool, all at work at once, runs at a
// lower priority (a higher nice value) than the GUI thread.
void TestPicturePool::worksBelowTheGuiThread()
{
#ifndef Q_OS_LINUX
    QSKIP("the nice value of threads is Linux's");
#else
    const std::vector<int> nices = nicesOfThreads(picturePool(), picturePool()->maxThreadCount());
    QVERIFY(!nices.empty());
    const int gui = threadNice();
    for (const int nice : nices)
        QVERIFY2(nice > gui,
                 qPrintable(QStringLiteral("pool threads %1, GUI thread %2").arg(nicesText(nices)).arg(gui)));
#endif
}

// Qt's own painting queues pieces on its global pool and waits for them on
// the GUI thread; a picture task (a smooth scaling) queues there too. The
// global pool's threads run at the GUI thread's priority, whichever thread
// needed them first: every thread of it, all at work at once for a
// picture task.
void TestPicturePool::qtsGlobalPoolStaysAtTheGuiThreadsPriority()
{
#ifndef Q_OS_LINUX
    QSKIP("the nice value of threads is Linux's");
#else
    QThreadPool* global = QThreadPool::globalInstance();
    const std::vector<int> nices = nicesOfThreadsStartedFromAPictureTask(global, global->maxThreadCount());
    QVERIFY(!nices.empty());
    const int gui = threadNice();
    for (const int nice : nices)
        QVERIFY2(nice == gui,
                 qPrintable(QStringLiteral("global pool threads %1, GUI thread %2").arg(nicesText(nices)).arg(gui)));
#endif
}

// The threads of both pools stay: work after a pause longer than Qt lets a
// pool's idle thread live runs on them, not on threads made anew by
// whichever thread starts it (a picture task for the global pool, the GUI
// thread for the picture pool).
void TestPicturePool::laterWorkKeepsThePriorities()
{
#ifndef Q_OS_LINUX
    QSKIP("the nice value of threads is Linux's");
#else
    QThreadPool* global = QThreadPool::globalInstance();
    QVERIFY(!nicesOfThreads(picturePool(), picturePool()->maxThreadCount()).empty());
    QVERIFY(!nicesOfThreadsStartedFromAPictureTask(global, global->maxThreadCount()).empty());
    // An idle thread of a pool as Qt makes it ends after this time.
    QTest::qWait(QThreadPool().expiryTimeout() + 2000);
    const int gui = threadNice();
    const std::vector<int> picture = nicesOfThreads(picturePool(), picturePool()->maxThreadCount());
    QVERIFY(!picture.empty());
    for (const int nice : picture)
        QVERIFY2(nice > gui,
                 qPrintable(QStringLiteral("pool threads %1, GUI thread %2").arg(nicesText(picture)).arg(gui)));
    const std::vector<int> inGlobal = nicesOfThreadsStartedFromAPictureTask(global, global->maxThreadCount());
    QVERIFY(!inGlobal.empty());
    for (const int nice : inGlobal)
        QVERIFY2(nice == gui,
                 qPrintable(QStringLiteral("global pool threads %1, GUI thread %2").arg(nicesText(inGlobal)).arg(gui)));
#endif
}

// The pool is there as soon as the application object is, so that no
// other thread ever asks for it first; it ends with that object.
void TestPicturePool::madeWithTheApplicationObject()
{
    QThreadPool* made = poolOnTheApplication();
    QVERIFY(made);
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
            delete pool;
            QVERIFY(picturePool()); // made anew on the application's thread
            QCOMPARE(picturePool()->parent(), qApp);
        }
    }
}

KV_TEST_MAIN(TestPicturePool)
#include "tst_picturepool.moc"
