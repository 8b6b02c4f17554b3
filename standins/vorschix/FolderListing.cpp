/*
 * Lists the pictures of a folder on a thread that sleeps until list() leaves a request in
 * m_shared. There is one slot for the next request, so a newer one replaces it unread. The thread
 * takes the request, reads the folder without holding the mutex and compares its number with
 * wanted between steps to learn whether it still counts. Numbers start at 1, which leaves 0 free
 * to mean none.
 */
#include "FolderListing.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>

namespace vorschix {

namespace {

QStringList pictureNameFilters()
{
    QStringList filters;
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats)
        filters << QStringLiteral("*.") + QString::fromLatin1(format);
    return filters;
}

} // namespace

FolderListing::FolderListing(QObject* parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("folderListing"));
    m_thread = QThread::create([this] { run(); });
    m_thread->setObjectName(QStringLiteral("vorschix folders"));
    m_thread->start();
}

FolderListing::~FolderListing()
{
    {
        // stopping is set under the mutex, so that the thread cannot miss the wake between testing
        // the flag and going to sleep.
        QMutexLocker lock(&m_shared.mutex);
        m_shared.stopping = true;
        m_shared.wanted.store(0);
        m_shared.woken.wakeAll();
    }
    // Outside the block above, because the thread needs the mutex to see stopping; waiting with it
    // held would hang.
    m_thread->wait();
    delete m_thread;
}

quint64 FolderListing::list(const QString& folder)
{
    QMutexLocker lock(&m_shared.mutex);
    const quint64 request = ++m_shared.last;
    m_shared.wanted.store(request);
    m_shared.next = request;
    m_shared.nextFolder = folder;
    m_shared.woken.wakeAll();
    return request;
}

void FolderListing::cancel()
{
    QMutexLocker lock(&m_shared.mutex);
    m_shared.wanted.store(0);
    m_shared.next = 0;
    m_shared.nextFolder.clear();
}

void FolderListing::run()
{
    for (;;) {
        quint64 request = 0;
        QString folder;
        {
            QMutexLocker lock(&m_shared.mutex);
            // A loop, since a wait may end without a request: cancel() can empty the slot after
            // the wake.
            while (!m_shared.stopping && m_shared.next == 0)
                m_shared.woken.wait(&m_shared.mutex);
            if (m_shared.stopping)
                return;
            request = m_shared.next;
            folder = m_shared.nextFolder;
            m_shared.next = 0;
        }
        read(request, folder);
        emit folderDone(folder);
    }
}

void FolderListing::read(quint64 request, const QString& folder)
{
    const auto dropped = [this, request] { return m_shared.wanted.load() != request; };
    QDir dir(folder);
    if (!dir.exists()) {
        if (!dropped())
            emit listed(request, FolderMissing, QStringList(), true);
        return;
    }
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isReadable() || !folderInfo.isExecutable()) {
        if (!dropped())
            emit listed(request, FolderUnreadable, QStringList(), true);
        return;
    }

    dir.setNameFilters(pictureNameFilters());
    dir.setFilter(QDir::Files | QDir::Readable);
    dir.setSorting(QDir::Name | QDir::IgnoreCase | QDir::LocaleAware);
    const QFileInfoList files = dir.entryInfoList();

    const int count = int(files.size());
    int from = 0;
    // Runs at least once, so an empty folder still sends one empty piece marked last. 600 files go
    // out as 256, 256 and 88.
    do {
        if (dropped())
            return;
        const int to = std::min(count, from + kPiece);
        QStringList piece;
        piece.reserve(to - from);
        for (int i = from; i < to; ++i)
            piece << files.at(i).absoluteFilePath();
        emit listed(request, FolderListed, piece, to == count);
        from = to;
    } while (from < count);
}

} // namespace vorschix
