// Our layer in place of the platform's Photos library, its image conversion,
// run loop and main dispatch queue. The program's Photos code calls only
// these operations; the one implementation reads a folder-backed library:
// the package "~/Pictures/Photos Library.photoslibrary" whose "library.json"
// lists the assets in library order and the access state:
//
//   { "authorization": 3, "answer": 3, "answerDelayMs": 200,
//     "assets": [ { "localIdentifier": "A1", "file": "originals/a.jpg",
//                   "filename": "a.jpg", "creationDate": "2024-05-01T10:00:00Z",
//                   "favorite": false, "mediaType": 1 } ] }
//
// "authorization" is the raw status of read-write access (0 not determined,
// 1 restricted, 2 denied, 3 authorized, 4 limited); "answer" is the raw
// status the access question returns after "answerDelayMs" (no "answer":
// the question is never answered). Without the file the library is empty
// and access is granted.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace MacPlatform {

// Raw media types of an asset.
enum MediaType { MediaTypeUnknown = 0, MediaTypeImage = 1, MediaTypeVideo = 2 };

// One asset of the library.
struct PhotoAsset
{
    QString localIdentifier;
    QString filename;        // empty when the library reports none
    QDateTime creationDate;  // invalid when the asset has none
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool favorite = false;
    int mediaType = MediaTypeImage;
    QString filePath;        // the asset's file inside the package
};

struct FetchOptions
{
    bool newestFirst = true; // sorted by creation date, descending
    int mediaType = MediaTypeUnknown; // MediaTypeUnknown: every type
    int fetchLimit = 0;      // 0: no limit
};

struct ImageRequestOptions
{
    bool opportunistic = true;       // a rough image first, then the sharp one
    bool fastResize = true;
    bool networkAccessAllowed = true;
};

struct ImageDataResult
{
    QByteArray data;
    QString typeIdentifier;  // "public.jpeg", "public.png", "public.heic", ...
    int orientation = 1;
    QString errorDescription; // localized text of the error; empty: no error
};

using AuthorizationHandler = std::function<void(int rawStatus)>;
using ImageHandler = std::function<void(const QImage& image, bool degraded)>;
using ImageDataHandler = std::function<void(const ImageDataResult& result)>;

class PhotoLibrary
{
public:
    virtual ~PhotoLibrary() = default;

    // Raw authorization status of read-write access.
    virtual int authorizationStatus() = 0;
    // Asks for read-write access; handler runs on another thread, at most once.
    virtual void requestAuthorization(AuthorizationHandler handler) = 0;

    virtual QList<PhotoAsset> fetchAssets(const FetchOptions& options) = 0;
    virtual QList<PhotoAsset> fetchAssetsWithLocalIdentifiers(const QStringList& ids) = 0;

    // Image manager: handler runs on a worker thread, possibly twice (rough,
    // then sharp); returns the request id (> 0).
    virtual int requestImage(const PhotoAsset& asset, const QSize& targetSize, const ImageRequestOptions& options,
                             ImageHandler handler) = 0;
    virtual void cancelImageRequest(int requestId) = 0;
    virtual void stopCachingImagesForAllAssets() = 0;
    // The asset's picture data (current version) with its type identifier;
    // handler runs on a worker thread, once. Returns the request id (> 0).
    virtual int requestImageData(const PhotoAsset& asset, ImageDataHandler handler) = 0;
};

// The library in use: the folder-backed one unless a test installed another
// (not owned; nullptr restores the default).
PhotoLibrary& photoLibrary();
void setPhotoLibrary(PhotoLibrary* library);

// "~/Pictures/Photos Library.photoslibrary".
QString standardLibraryPath();

// Image conversion: data in any format Qt can read into JPEG at quality
// (0 to 1); false when the data cannot be read or written.
bool convertToJpeg(const QByteArray& data, double quality, QByteArray* jpeg);

// Runs work on the main dispatch queue: queued on the GUI thread.
void dispatchMain(std::function<void()> work);
// One slice of the current thread's run loop: events are processed for ms.
void runLoopSlice(int ms);

// The folder-backed library of the package at packagePath.
class FolderPhotoLibrary : public PhotoLibrary
{
public:
    explicit FolderPhotoLibrary(const QString& packagePath = standardLibraryPath());
    ~FolderPhotoLibrary() override;

    int authorizationStatus() override;
    void requestAuthorization(AuthorizationHandler handler) override;
    QList<PhotoAsset> fetchAssets(const FetchOptions& options) override;
    QList<PhotoAsset> fetchAssetsWithLocalIdentifiers(const QStringList& ids) override;
    int requestImage(const PhotoAsset& asset, const QSize& targetSize, const ImageRequestOptions& options,
                     ImageHandler handler) override;
    void cancelImageRequest(int requestId) override;
    void stopCachingImagesForAllAssets() override;
    int requestImageData(const PhotoAsset& asset, ImageDataHandler handler) override;

    struct State;

private:
    QString m_packagePath;
    std::shared_ptr<State> d;
};

} // namespace MacPlatform
