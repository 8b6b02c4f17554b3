// The listing of the view's folder on a thread of its own, so that a large
// or slow folder never holds the GUI thread.
//
// Each list() is a request with a number of its own; only the newest one is
// worked on. A request asked for before it ends at its next step and sends
// nothing more; one not yet begun is never begun. The pictures of a folder
// (the files that the image reader has a format for, by name as the view
// shows them) come in pieces by queued signal, each carrying the number of
// its request, so that the receiver takes only those of the request it
// waits for.
//
// The object (name "folderListing") is a child of the view; code that
// inspects the view may connect to its signals by signature.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWaitCondition>

#include <atomic>

class QThread;

namespace vorschix {

// What a listing found; a piece other than FolderListed is the only and
// last one of its request.
enum FolderState { FolderListed = 0, FolderMissing = 1, FolderUnreadable = 2 };

class FolderListing : public QObject
{
    Q_OBJECT

public:
    // Paths in one piece at most.
    static constexpr int kPiece = 256;

    explicit FolderListing(QObject* parent = nullptr);
    // Drops the request under way and waits for the reading thread, which
    // ends after the file system call it is in.
    ~FolderListing() override;

    // Lists `folder` (an absolute path) and returns the request's number;
    // any request before it is dropped.
    quint64 list(const QString& folder);
    // Drops the request under way without asking for another one.
    void cancel();

signals:
    // A piece of the listing of `request`, in the order of the view, with
    // its FolderState; `last` on the last piece. Emitted on the reading
    // thread: a receiver on another thread gets it queued.
    void listed(quint64 request, int state, QStringList paths, bool last);
    // The reading thread is done with the folder: every piece of it was
    // sent, or the rest dropped for a later request. On the reading thread.
    void folderDone(QString folder);

private:
    // What the GUI thread hands to the reading thread, guarded by the mutex;
    // `wanted` is read without it between the steps of a listing. Held by
    // the object itself: the thread ends before the object does.
    struct Shared
    {
        QMutex mutex;
        QWaitCondition woken;
        std::atomic<quint64> wanted{0}; // the request that counts; 0: none
        quint64 last = 0;               // the last request given out
        quint64 next = 0;               // not begun yet (0: none)
        QString nextFolder;
        bool stopping = false;
    };

    void run();
    void read(quint64 request, const QString& folder);

    Shared m_shared;
    QThread* m_thread = nullptr;
};

} // namespace vorschix
