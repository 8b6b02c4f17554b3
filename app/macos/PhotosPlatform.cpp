/*
 * Serves a photo library from a package folder whose JSON file gives the assets and the access
 * status; status and asset calls read that file anew each time. Image and data requests take the
 * file path from a fetched asset, run as jobs on the picture pool and call their handlers from
 * there. Each request has an id and a cancel flag, kept in a State that the library shares with
 * its jobs. The free functions choose the library in use, convert pictures to JPEG and work with
 * Qt's event loop.
 */
#include "PhotosPlatform.h"

#include "PicturePool.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace MacPlatform {

namespace {

PhotoLibrary* g_installed = nullptr;

// Type identifier of picture data, from its content (or the file's suffix).
QString typeIdentifierFor(const QByteArray& data, const QString& suffix)
{
    QBuffer buffer;
    // QBuffer ignores setData() once it is open, so the data goes in first.
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The content decides before the name: PNG data in a file called a.jpg yields public.png. The
    // suffix counts only when Qt does not recognise the content, for example without a plugin for
    // the format.
    QByteArray format = QImageReader::imageFormat(&buffer);
    if (format.isEmpty())
        format = suffix.toLower().toLatin1();
    static const QHash<QByteArray, QString> types = {
        {"jpeg", QStringLiteral("public.jpeg")},  {"jpg", QStringLiteral("public.jpeg")},
        {"png", QStringLiteral("public.png")},    {"heic", QStringLiteral("public.heic")},
        {"heif", QStringLiteral("public.heif")},  {"gif", QStringLiteral("com.compuserve.gif")},
        {"tiff", QStringLiteral("public.tiff")},  {"tif", QStringLiteral("public.tiff")},
        {"bmp", QStringLiteral("com.microsoft.bmp")}, {"webp", QStringLiteral("org.webmproject.webp")},
    };
    // Neither content nor suffix is known: the generic type, so the identifier is never empty.
    return types.value(format, QStringLiteral("public.data"));
}

// The picture scaled so that it fills target (aspect fill), never enlarged.
QImage aspectFill(const QString& path, const QSize& target)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Knowing the size before decoding lets the reader scale while it loads. An unknown size only
    // skips the scaling; a missing file ends as a null image from read().
    const QSize size = reader.size();
    if (size.isValid() && target.isValid()) {
        // The larger ratio wins, so that both edges cover target: 1600 x 800 into 200 x 200 gives
        // max(0.125, 0.25) = 0.25 and thus 400 x 200. Rounding up keeps an edge from ending a
        // pixel short. The minimum of 1 matters when a tiny target was divided down to 0 x 0.
        const double scale = std::max(double(target.width()) / size.width(), double(target.height()) / size.height());
        if (scale < 1.0)
            reader.setScaledSize(QSize(std::max(1, int(std::ceil(size.width() * scale))),
                                       std::max(1, int(std::ceil(size.height() * scale)))));
    }
    return reader.read();
}

} // namespace

// Copied as a shared_ptr into each job, so a job that outlives the library can still remove its
// entry. The mutex guards the hash; the flags are atomic because a job reads its own without the
// lock.
struct FolderPhotoLibrary::State
{
    std::atomic<int> nextRequestId{1};
    QMutex mutex;
    QHash<int, std::shared_ptr<std::atomic<bool>>> cancelFlags;

    std::shared_ptr<std::atomic<bool>> addRequest(int id)
    {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        QMutexLocker lock(&mutex);
        cancelFlags.insert(id, flag);
        return flag;
    }
    // Removes only the hash entry; the job's own shared_ptr keeps the flag alive until the job is
    // destroyed.
    void finishRequest(int id)
    {
        QMutexLocker lock(&mutex);
        cancelFlags.remove(id);
    }
};

FolderPhotoLibrary::FolderPhotoLibrary(const QString& packagePath)
    : m_packagePath(packagePath)
    , d(std::make_shared<State>())
{
}

FolderPhotoLibrary::~FolderPhotoLibrary() = default;

namespace {

QJsonObject readLibraryFile(const QString& packagePath)
{
    QFile file(QDir(packagePath).filePath(QStringLiteral("library.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    // A file that is missing, or holds no JSON object, gives an empty object: callers then see no
    // assets and the default status.
    return QJsonDocument::fromJson(file.readAll()).object();
}

constexpr int kRawAuthorized = 3;

// The answer of the access question is remembered in the library file.
void rememberAuthorization(const QString& packagePath, int status)
{
    // The whole object is read and written back, so the asset list and the other keys survive the
    // change.
    QJsonObject library = readLibraryFile(packagePath);
    library.insert(QStringLiteral("authorization"), status);
    library.remove(QStringLiteral("answer"));
    // Not remembered, the question is asked again the next time.
    QString error;
    if (!kvfile::writeWholeFile(QDir(packagePath).filePath(QStringLiteral("library.json")),
                                QJsonDocument(library).toJson(), &error))
        qWarning().noquote() << "Fotos: Zugriffsantwort nicht gespeichert:" << error;
}

} // namespace

int FolderPhotoLibrary::authorizationStatus()
{
    const QJsonObject library = readLibraryFile(m_packagePath);
    // A missing key or a value that is not a whole number also counts as authorized.
    return library.value(QStringLiteral("authorization")).toInt(kRawAuthorized);
}

void FolderPhotoLibrary::requestAuthorization(AuthorizationHandler handler)
{
    const QJsonObject library = readLibraryFile(m_packagePath);
    const int current = authorizationStatus();
    int answer = current;
    int delayMs = 0;
    // Only the undecided status 0 leads to the prepared answer; a decided status is handed on
    // unchanged, also from the other thread.
    if (current == 0) {
        if (!library.contains(QStringLiteral("answer")))
            return; // the question stays open
        answer = library.value(QStringLiteral("answer")).toInt();
        delayMs = std::max(0, library.value(QStringLiteral("answerDelayMs")).toInt());
    }
    // The detached thread may outlive the library, so it works on copies and never on this.
    const QString packagePath = m_packagePath;
    const bool remember = current == 0;
    std::thread([packagePath, remember, handler, answer, delayMs] {
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        // Stored before the handler runs, so that a handler which fetches assets at once already
        // finds the new status.
        if (remember)
            rememberAuthorization(packagePath, answer);
        handler(answer);
    }).detach();
}

QList<PhotoAsset> FolderPhotoLibrary::fetchAssets(const FetchOptions& options)
{
    const int status = authorizationStatus();
    if (status != 3 && status != 4)
        return {};
    const QJsonObject library = readLibraryFile(m_packagePath);
    const QDir package(m_packagePath);
    QList<PhotoAsset> assets;
    for (const QJsonValue& value : library.value(QStringLiteral("assets")).toArray()) {
        const QJsonObject entry = value.toObject();
        PhotoAsset asset;
        asset.localIdentifier = entry.value(QStringLiteral("localIdentifier")).toString();
        if (asset.localIdentifier.isEmpty())
            continue;
        asset.filename = entry.value(QStringLiteral("filename")).toString();
        asset.creationDate = QDateTime::fromString(entry.value(QStringLiteral("creationDate")).toString(), Qt::ISODate);
        asset.favorite = entry.value(QStringLiteral("favorite")).toBool();
        asset.mediaType = entry.value(QStringLiteral("mediaType")).toInt(MediaTypeImage);
        const QString file = entry.value(QStringLiteral("file")).toString();
        // Files stay inside the package.
        const QString cleaned = QDir::cleanPath(file);
        // cleanPath() resolves inner ".." parts first: originals/../../x.jpg becomes ../x.jpg and
        // is refused. Such an asset stays in the list, without a file path and with a size of 0 x
        // 0.
        if (!file.isEmpty() && !QDir::isAbsolutePath(cleaned) && !cleaned.startsWith(QLatin1String("..")))
            asset.filePath = package.filePath(cleaned);
        if (!asset.filePath.isEmpty()) {
            QImageReader reader(asset.filePath);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid()) {
                // size() ignores the orientation stored in the picture. The Rotate90 bit is also
                // set in Rotate270 and the mirrored quarter turns, so one test finds every case
                // where the edges swap: 4000 x 3000 is reported as 3000 x 4000.
                const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
                asset.pixelWidth = turned ? size.height() : size.width();
                asset.pixelHeight = turned ? size.width() : size.height();
            }
        }
        if (options.mediaType != MediaTypeUnknown && asset.mediaType != options.mediaType)
            continue;
        assets.append(asset);
    }
    if (options.newestFirst) {
        // Newest first; assets without a date after all others, in library order.
        std::stable_sort(assets.begin(), assets.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
            if (a.creationDate.isValid() != b.creationDate.isValid())
                return a.creationDate.isValid();
            return a.creationDate > b.creationDate;
        });
    }
    // Cut after filtering and sorting, so a limit of 10 with newestFirst keeps the ten newest
    // assets of the wanted type.
    if (options.fetchLimit > 0 && assets.size() > options.fetchLimit)
        assets = assets.mid(0, options.fetchLimit);
    return assets;
}

// The result follows the order of ids, not that of the library. Unknown ids are left out, an id
// given twice is found twice, and of several assets with the same identifier the first one wins.
// Without access the result is empty.
QList<PhotoAsset> FolderPhotoLibrary::fetchAssetsWithLocalIdentifiers(const QStringList& ids)
{
    const QList<PhotoAsset> all = fetchAssets(FetchOptions{false, MediaTypeUnknown, 0});
    QList<PhotoAsset> found;
    for (const QString& id : ids) {
        for (const PhotoAsset& asset : all) {
            if (asset.localIdentifier == id) {
                found.append(asset);
                break;
            }
        }
    }
    return found;
}

int FolderPhotoLibrary::requestImage(const PhotoAsset& asset, const QSize& targetSize,
                                     const ImageRequestOptions& options, ImageHandler handler)
{
    const int id = d->nextRequestId.fetch_add(1);
    // Registered before the job starts; otherwise a quick job could finish first and its entry,
    // added afterwards, would never be removed.
    std::shared_ptr<std::atomic<bool>> cancelled = d->addRequest(id);
    std::shared_ptr<State> state = d;
    const QString path = asset.filePath;
    const bool opportunistic = options.opportunistic;
    picturePool()->start([state, id, cancelled, path, targetSize, opportunistic, handler] {
        // The flag is read before each load and again before each handler call. Cancelling thus
        // stops what is still to come, but not a handler already entered. A file that cannot be
        // read reaches the handler as a null image.
        if (opportunistic && !cancelled->load()) {
            // A quick rough picture first.
            const QImage rough = aspectFill(path, targetSize / 4);
            if (!cancelled->load())
                handler(rough, true);
        }
        if (!cancelled->load()) {
            const QImage sharp = aspectFill(path, targetSize);
            if (!cancelled->load())
                handler(sharp, false);
        }
        // Reached on cancelled paths too, so that the hash does not grow with finished requests.
        state->finishRequest(id);
    });
    return id;
}

void FolderPhotoLibrary::cancelImageRequest(int requestId)
{
    QMutexLocker lock(&d->mutex);
    // The id of a finished or unknown request yields a null pointer and nothing happens. The entry
    // stays for the job to remove.
    if (const auto flag = d->cancelFlags.value(requestId))
        flag->store(true);
}

void FolderPhotoLibrary::stopCachingImagesForAllAssets()
{
    // Nothing is cached ahead by this library.
}

int FolderPhotoLibrary::requestImageData(const PhotoAsset& asset, ImageDataHandler handler)
{
    const int id = d->nextRequestId.fetch_add(1);
    std::shared_ptr<std::atomic<bool>> cancelled = d->addRequest(id);
    std::shared_ptr<State> state = d;
    const QString path = asset.filePath;
    picturePool()->start([state, id, cancelled, path, handler] {
        ImageDataResult result;
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            result.errorDescription = QCoreApplication::translate("MacPlatform", "Die Originaldatei ist nicht verfügbar.");
        } else {
            result.data = file.readAll();
            result.typeIdentifier = typeIdentifierFor(result.data, QFileInfo(path).suffix());
        }
        // Cancelling suppresses the call, not the reading before it. Errors take this path as
        // well, with empty data and errorDescription set.
        if (!cancelled->load())
            handler(result);
        state->finishRequest(id);
    });
    return id;
}

PhotoLibrary& photoLibrary()
{
    static FolderPhotoLibrary standard;
    return g_installed ? *g_installed : standard;
}

void setPhotoLibrary(PhotoLibrary* library)
{
    g_installed = library;
}

QString standardLibraryPath()
{
    return QDir::homePath() + QStringLiteral("/Pictures/Photos Library.photoslibrary");
}

bool convertToJpeg(const QByteArray& data, double quality, QByteArray* jpeg)
{
    QBuffer in;
    in.setData(data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    const QImage image = reader.read();
    if (image.isNull())
        return false;
    QByteArray out;
    QBuffer outBuffer(&out);
    outBuffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&outBuffer, "jpeg");
    // Rounded, not truncated: 0.29 * 100.0 is slightly below 29 in a double and would otherwise
    // become 28.
    writer.setQuality(int(std::lround(quality * 100.0)));
    // *jpeg is assigned only after this check, so it keeps its old content on failure.
    if (!writer.write(image) || out.isEmpty())
        return false;
    *jpeg = out;
    return true;
}

void dispatchMain(std::function<void()> work)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue on, and work is dropped.
    if (!app)
        return;
    // Queued even when the caller is already on that thread, so work never runs inside this call.
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void runLoopSlice(int ms)
{
    // A nested loop: on the GUI thread, work queued by dispatchMain() can run before this function
    // returns, so callers must expect their state to change.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace MacPlatform
