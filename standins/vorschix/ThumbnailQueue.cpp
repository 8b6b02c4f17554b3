#include "ThumbnailQueue.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <vector>

#include "PicturePool.h"
#include "ThumbnailMaker.h"

namespace vorschix {

// The work for one folder; shared by the queue and the tasks, guarded by
// its mutex.
struct ThumbnailQueue::Job
{
    enum State : quint8 { Waiting, Taken, Made, Failed };

    struct Result
    {
        int row;
        QString path;
        Thumbnail thumbnail;
    };

    QMutex mutex;
    QThreadPool* pool = nullptr; // where its tasks run
    QStringList paths;
    std::vector<quint8> state;
    int first = 0; // the visible rows as last given
    int last = 0;
    bool more = false; // rows of the folder still to come (append)
    int focus = 0; // first visible row
    int lo = 0;    // the window: rows lo .. hi-1
    int hi = 0;
    int maxTasks = 1;
    int tasks = 0; // tasks of this job, queued or running
    bool cancelled = false;
    bool deliveryPosted = false;
    bool doneReported = false;
    QList<Result> results;

    void placeWindow(int firstVisible, int lastVisible)
    {
        first = firstVisible;
        last = lastVisible;
        const int n = int(paths.size());
        if (n <= kKeptThumbnails) {
            lo = 0;
            hi = n;
        } else {
            const int centre = (first + std::max(first, last)) / 2;
            lo = std::clamp(centre - kKeptThumbnails / 2, 0, n - kKeptThumbnails);
            hi = lo + kKeptThumbnails;
        }
        focus = hi > lo ? std::clamp(first, lo, hi - 1) : 0;
    }

    // The next picture to make: the first visible row still waiting, then
    // the rows below, then the rows above, nearest first.
    int pick() const
    {
        for (int row = focus; row < hi; ++row)
            if (state[size_t(row)] == Waiting)
                return row;
        for (int row = focus - 1; row >= lo; --row)
            if (state[size_t(row)] == Waiting)
                return row;
        return -1;
    }

    int countInWindow(State wanted) const
    {
        return int(std::count(state.begin() + lo, state.begin() + hi, quint8(wanted)));
    }
};

// All tasks of the queue, over every folder: what closing waits for.
struct ThumbnailQueue::Tracker
{
    QMutex mutex;
    QWaitCondition idle;
    int tasks = 0;
};


ThumbnailQueue::ThumbnailQueue(QObject* parent)
    : QObject(parent)
    , m_tracker(std::make_shared<Tracker>())
{
    setObjectName(QStringLiteral("thumbnailWork"));
}

ThumbnailQueue::~ThumbnailQueue()
{
    cancel();
    waitForDone();
}

void ThumbnailQueue::cancel()
{
    if (!m_job)
        return;
    QMutexLocker lock(&m_job->mutex);
    m_job->cancelled = true;
    m_job->results.clear();
}

void ThumbnailQueue::waitForDone()
{
    QMutexLocker lock(&m_tracker->mutex);
    while (m_tracker->tasks > 0)
        m_tracker->idle.wait(&m_tracker->mutex);
}

void ThumbnailQueue::start(const QStringList& paths, int firstVisible, int lastVisible, bool more)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->paths = paths;
    job->state.assign(size_t(paths.size()), Job::Waiting);
    job->more = more;
    job->pool = picturePool();
    job->maxTasks = std::max(1, job->pool->maxThreadCount());
    job->placeWindow(firstVisible, lastVisible);
    m_job = job;
    topUp(job);
}

void ThumbnailQueue::append(const QStringList& paths, bool more)
{
    if (!m_job)
        return;
    bool done = false;
    {
        QMutexLocker lock(&m_job->mutex);
        if (m_job->cancelled)
            return;
        m_job->paths += paths;
        m_job->state.resize(size_t(m_job->paths.size()), Job::Waiting);
        m_job->more = more;
        m_job->placeWindow(m_job->first, m_job->last);
        done = windowJustDone(*m_job);
    }
    topUp(m_job);
    if (done)
        emit windowDone();
}

bool ThumbnailQueue::windowJustDone(Job& job)
{
    if (job.doneReported || job.more || job.countInWindow(Job::Waiting) > 0 || job.countInWindow(Job::Taken) > 0)
        return false;
    job.doneReported = true;
    return true;
}

QList<int> ThumbnailQueue::setVisibleRows(int firstVisible, int lastVisible)
{
    QList<int> dropped;
    if (!m_job)
        return dropped;
    {
        QMutexLocker lock(&m_job->mutex);
        const int oldLo = m_job->lo;
        const int oldHi = m_job->hi;
        m_job->placeWindow(firstVisible, lastVisible);
        for (int row = oldLo; row < oldHi; ++row) {
            if ((row < m_job->lo || row >= m_job->hi) && m_job->state[size_t(row)] == Job::Made) {
                m_job->state[size_t(row)] = Job::Waiting;
                dropped << row;
            }
        }
        if (m_job->countInWindow(Job::Waiting) > 0)
            m_job->doneReported = false;
    }
    topUp(m_job);
    return dropped;
}

void ThumbnailQueue::topUp(const std::shared_ptr<Job>& job)
{
    int count = 0;
    {
        QMutexLocker lock(&job->mutex);
        if (job->cancelled)
            return;
        count = std::min(job->maxTasks - job->tasks, job->countInWindow(Job::Waiting));
        if (count <= 0)
            return;
        job->tasks += count;
    }
    launch(this, job, m_tracker, count);
}

void ThumbnailQueue::launch(ThumbnailQueue* queue, const std::shared_ptr<Job>& job,
                            const std::shared_ptr<Tracker>& tracker, int count)
{
    {
        QMutexLocker lock(&tracker->mutex);
        tracker->tasks += count;
    }
    // Below the default priority: previews that the customer waits for are
    // started before thumbnails still queued.
    for (int i = 0; i < count; ++i)
        job->pool->start([queue, job, tracker] { runTask(queue, job, tracker); }, -1);
}

void ThumbnailQueue::runTask(ThumbnailQueue* queue, const std::shared_ptr<Job>& job,
                             const std::shared_ptr<Tracker>& tracker)
{
    int row = -1;
    QString path;
    {
        QMutexLocker lock(&job->mutex);
        if (!job->cancelled) {
            row = job->pick();
            if (row >= 0) {
                job->state[size_t(row)] = Job::Taken;
                path = job->paths.at(row);
                // Under the lock, so that listeners see the order of taking.
                emit queue->pictureTaken(path);
            }
        }
    }

    Thumbnail thumbnail;
    if (row >= 0)
        thumbnail = makeThumbnail(path);

    int successors = 0;
    {
        QMutexLocker lock(&job->mutex);
        --job->tasks;
        if (row >= 0 && !job->cancelled) {
            job->results.append({row, path, std::move(thumbnail)});
            if (!job->deliveryPosted) {
                job->deliveryPosted = true;
                // The queue outlives its tasks (its destructor waits for
                // them); a call still queued when it goes dies with it.
                QMetaObject::invokeMethod(queue, [queue, job] { queue->deliver(job); }, Qt::QueuedConnection);
            }
            // One successor at most: the number of tasks stays what it was.
            if (job->tasks < job->maxTasks && job->countInWindow(Job::Waiting) > 0) {
                successors = 1;
                ++job->tasks;
            }
        }
    }
    // The successor is counted before this task is uncounted, so that
    // waitForDone() never sees a false end.
    if (successors > 0)
        launch(queue, job, tracker, successors);
    QMutexLocker lock(&tracker->mutex);
    if (--tracker->tasks == 0)
        tracker->idle.wakeAll();
}

void ThumbnailQueue::deliver(const std::shared_ptr<Job>& job)
{
    if (job != m_job)
        return; // a folder shown before
    QList<Job::Result> batch;
    bool done = false;
    {
        QMutexLocker lock(&job->mutex);
        job->deliveryPosted = false;
        if (job->cancelled)
            return;
        batch.swap(job->results);
        for (auto it = batch.begin(); it != batch.end();) {
            const int row = it->row;
            if (row < job->lo || row >= job->hi) {
                // Out of the window since it was taken up: made again when
                // it comes back.
                job->state[size_t(row)] = Job::Waiting;
                it = batch.erase(it);
                continue;
            }
            job->state[size_t(row)] = it->thumbnail.image.isNull() ? Job::Failed : Job::Made;
            ++it;
        }
        done = windowJustDone(*job);
    }
    for (const Job::Result& result : qAsConst(batch)) {
        emit thumbnailMade(result.row, result.path, result.thumbnail.hash, result.thumbnail.image);
        if (job != m_job)
            return; // a receiver showed another folder
    }
    if (done)
        emit windowDone();
}

} // namespace vorschix
