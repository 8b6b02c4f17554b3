// The thumbnail work of the view for one folder at a time, on the program's
// picture pool (PicturePool.h).
//
// Each task makes one picture and, while work is left, queues its
// successor, so that at most as many tasks of the view wait in the pool as
// it has threads and other users of the pool are not queued behind a whole
// folder. Which picture a task makes is decided when it starts: the visible
// rows first, then the rows below them, then those above, so that scrolling
// moves the next pictures up at once.
//
// At most kKeptThumbnails (VorschixRoles.h) thumbnails around the visible rows are made and
// kept (the "window"); moving the visible rows drops made thumbnails that
// fall out of the window and makes those that come into it.
//
// The object (name "thumbnailWork") is a child of the view; code that
// inspects the view may connect to its signals by signature.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

#include "VorschixRoles.h"

namespace vorschix {

class ThumbnailQueue : public QObject
{
    Q_OBJECT

public:
    explicit ThumbnailQueue(QObject* parent = nullptr);
    // Cancels the work and waits for the tasks that are running.
    ~ThumbnailQueue() override;

    // Starts the work for a new folder, `paths` by row, with the rows
    // first..last visible. Whatever was queued for the folder before is
    // cancelled and its results are dropped; nothing is waited for. With
    // `more`, further rows of the folder follow through append(), and the
    // window is not reported done before the last of them.
    void start(const QStringList& paths, int firstVisible, int lastVisible, bool more = false);
    // Further rows of the folder, after those given so far; `more` as above.
    void append(const QStringList& paths, bool more);
    // Cancels the work of the current folder without waiting.
    void cancel();
    // Waits until no task of this queue is queued or running (closing).
    void waitForDone();

    // The visible rows moved. Returns the rows whose made thumbnails fall
    // out of the window: the caller drops them; they are made again when
    // they come back into it.
    QList<int> setVisibleRows(int firstVisible, int lastVisible);

signals:
    // A task takes up the picture (emitted by that task, on its thread, in
    // the order in which the pictures are taken up).
    void pictureTaken(QString path);
    // The thumbnail of a row is ready (GUI thread); a null image means that
    // the picture cannot be read.
    void thumbnailMade(int row, QString path, QByteArray hash, QImage image);
    // Every picture of the window has its thumbnail (GUI thread).
    void windowDone();

private:
    struct Job;
    struct Tracker;

    void deliver(const std::shared_ptr<Job>& job);
    // True, once, when every picture of the job's window has its thumbnail
    // and no row is to follow. Called with the job's mutex held.
    static bool windowJustDone(Job& job);
    void topUp(const std::shared_ptr<Job>& job);
    static void launch(ThumbnailQueue* queue, const std::shared_ptr<Job>& job,
                       const std::shared_ptr<Tracker>& tracker, int count);
    static void runTask(ThumbnailQueue* queue, const std::shared_ptr<Job>& job,
                        const std::shared_ptr<Tracker>& tracker);

    std::shared_ptr<Job> m_job;
    std::shared_ptr<Tracker> m_tracker;
};

} // namespace vorschix
