/*
 * Turns asset identifiers into thumbnails delivered by signal. A request looks the asset up, keeps
 * it in a cache and starts an image request; the result arrives on a worker thread and is passed
 * through the main queue before ready is emitted. One request can emit ready twice, first with a
 * rough image and then with the sharp one.
 */
#include "PhotosThumbLoader.h"

#include "PhotosPlatform.h"

#include <QHash>
#include <QPointer>

namespace MacPhotosKit {

struct ThumbLoader::Private
{
    int edgePixels = 200;
    QHash<QString, int> requests;                       // local identifier -> request id
    QHash<QString, MacPlatform::PhotoAsset> assetCache; // local identifier -> asset
};

ThumbLoader::ThumbLoader(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

ThumbLoader::~ThumbLoader()
{
    cancelAll();
}

void ThumbLoader::setEdgePixels(int px)
{
    // Affects later requests only; those already started keep their size.
    if (px > 0)
        d->edgePixels = px;
}

int ThumbLoader::edgePixels() const
{
    return d->edgePixels;
}

void ThumbLoader::request(const QString& localId)
{
    MacPlatform::PhotoLibrary& library = MacPlatform::photoLibrary();
    auto cached = d->assetCache.constFind(localId);
    // A cached asset spares the library another full fetch for the same identifier.
    if (cached == d->assetCache.constEnd()) {
        const QList<MacPlatform::PhotoAsset> found = library.fetchAssetsWithLocalIdentifiers({localId});
        if (found.isEmpty() || found.constFirst().localIdentifier.isEmpty())
            return;
        cached = d->assetCache.insert(localId, found.constFirst());
    }

    MacPlatform::ImageRequestOptions options;
    options.opportunistic = true;
    options.fastResize = true;
    options.networkAccessAllowed = true;
    // The worker only copies the guard; it is tested on the GUI thread, where the loader is used,
    // so the loader cannot vanish between test and emit.
    const QPointer<ThumbLoader> guard(this);
    const int id = library.requestImage(
        *cached, QSize(d->edgePixels, d->edgePixels), options, [guard, localId](const QImage& image, bool) {
            if (image.isNull())
                return;
            // Emitted on the loader's (GUI) thread, and only while it lives.
            MacPlatform::dispatchMain([guard, localId, image] {
                if (guard)
                    emit guard->ready(localId, image);
            });
        });
    // The entry stays after the image has arrived, until cancelAll(); the folder library ignores
    // the ids of finished requests.
    d->requests.insert(localId, id);
}

void ThumbLoader::cancelAll()
{
    MacPlatform::PhotoLibrary& library = MacPlatform::photoLibrary();
    for (const int id : std::as_const(d->requests))
        library.cancelImageRequest(id);
    d->requests.clear();
    library.stopCachingImagesForAllAssets();
}

QStringList ThumbLoader::requestedIds() const
{
    return d->requests.keys();
}

} // namespace MacPhotosKit
