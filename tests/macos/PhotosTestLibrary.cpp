/*
 * Builds a photo library package on disk and records or holds back the requests made to it.
 * write() clears the old package, then writes the picture files and last the library.json that
 * lists them. RecordingPhotoLibrary hands requests on to FolderPhotoLibrary, or keeps them until
 * releaseHeld() while holdData is set; m_mutex guards its lists.
 */
#include "PhotosTestLibrary.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kvtest {

QString PhotosTestLibrary::packagePath()
{
    return MacPlatform::standardLibraryPath();
}

bool PhotosTestLibrary::write(const QList<TestAsset>& assets, int authorization, int answer, int answerDelayMs)
{
    // No file of an earlier package may stay behind in the new one.
    remove();
    const QDir package(packagePath());
    if (!QDir().mkpath(package.filePath(QStringLiteral("originals"))))
        return false;
    QJsonArray list;
    for (const TestAsset& asset : assets) {
        const QString file = asset.file.isEmpty() ? QStringLiteral("originals/%1.%2").arg(asset.id, asset.suffix)
                                                  : asset.file;
        QFile out(package.filePath(file));
        // Null bytes write no file, yet the entry below still names it: a picture that is listed
        // but has no content there. Bytes that are empty but not null make an empty file.
        if (!asset.bytes.isNull() && (!out.open(QIODevice::WriteOnly) || out.write(asset.bytes) != asset.bytes.size()))
            return false;
        QJsonObject entry{{QStringLiteral("localIdentifier"), asset.id},
                          {QStringLiteral("file"), file},
                          {QStringLiteral("favorite"), false},
                          {QStringLiteral("mediaType"), asset.mediaType}};
        if (!asset.filename.isEmpty())
            entry.insert(QStringLiteral("filename"), asset.filename);
        // The date is written in UTC with milliseconds, as in "2024-05-01T10:01:00.000Z" for P01
        // of pictures().
        if (asset.created.isValid())
            entry.insert(QStringLiteral("creationDate"), asset.created.toUTC().toString(Qt::ISODateWithMs));
        list.append(entry);
    }
    QJsonObject library{{QStringLiteral("assets"), list}, {QStringLiteral("authorization"), authorization}};
    if (answer >= 0) {
        library.insert(QStringLiteral("answer"), answer);
        library.insert(QStringLiteral("answerDelayMs"), answerDelayMs);
    }
    QFile json(package.filePath(QStringLiteral("library.json")));
    return json.open(QIODevice::WriteOnly) && json.write(QJsonDocument(library).toJson()) > 0;
}

void PhotosTestLibrary::remove()
{
    const QString path = packagePath();
    // The path may hold a folder or a plain file, and either is removed.
    if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

QByteArray PhotosTestLibrary::jpeg(const QSize& size, const QColor& color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes;
}

QByteArray PhotosTestLibrary::png(const QSize& size)
{
    QImage image(size, QImage::Format_ARGB32);
    // The colours repeat every 256 steps: x = 40 gives red 280 % 256 = 24. qRgb() sets full
    // opacity, so the picture has an alpha channel but nothing transparent.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 5 % 256, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QList<TestAsset> PhotosTestLibrary::pictures(int n, const QSize& size)
{
    // The picture is encoded once and shared by all n assets, which differ in id, name and date.
    const QByteArray bytes = jpeg(size);
    const QDateTime start(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    QList<TestAsset> assets;
    for (int i = 1; i <= n; ++i) {
        TestAsset asset;
        // 7 gives "P07"; from 100 on the number simply grows longer.
        asset.id = QStringLiteral("P%1").arg(i, 2, 10, QLatin1Char('0'));
        asset.filename = asset.id + QStringLiteral(".jpg");
        asset.created = start.addSecs(60 * i);
        asset.bytes = bytes;
        assets.append(asset);
    }
    return assets;
}

void RecordingPhotoLibrary::cancelImageRequest(int requestId)
{
    {
        // The lock ends before the base class is called, so a call that comes back into this
        // object does not wait for a mutex its own thread holds.
        QMutexLocker lock(&m_mutex);
        m_cancelled.append(requestId);
    }
    FolderPhotoLibrary::cancelImageRequest(requestId);
}

int RecordingPhotoLibrary::requestImageData(const MacPlatform::PhotoAsset& asset,
                                            MacPlatform::ImageDataHandler handler)
{
    // A held request gets an id from this class's own counter, 100001 first. releaseHeld() later
    // passes it on, and the id the base class then gives is not recorded.
    if (holdData) {
        QMutexLocker lock(&m_mutex);
        m_held.append({asset, std::move(handler)});
        m_dataRequests.append(++m_nextHeldId);
        return m_nextHeldId;
    }
    // Called without the lock, since the handler might run before this returns and use this
    // object.
    const int id = FolderPhotoLibrary::requestImageData(asset, std::move(handler));
    QMutexLocker lock(&m_mutex);
    m_dataRequests.append(id);
    return id;
}

void RecordingPhotoLibrary::releaseHeld()
{
    // The list is swapped out under the lock and worked off without it, so no request is sent
    // twice. The base class is called directly, so holdData does not catch the requests again. One
    // cancelled while held is still sent, like an answer that comes too late.
    QList<QPair<MacPlatform::PhotoAsset, MacPlatform::ImageDataHandler>> held;
    {
        QMutexLocker lock(&m_mutex);
        held.swap(m_held);
    }
    for (const auto& request : held)
        FolderPhotoLibrary::requestImageData(request.first, request.second);
}

QList<int> RecordingPhotoLibrary::cancelled() const
{
    QMutexLocker lock(&m_mutex);
    return m_cancelled;
}

QList<int> RecordingPhotoLibrary::dataRequests() const
{
    QMutexLocker lock(&m_mutex);
    return m_dataRequests;
}

} // namespace kvtest
