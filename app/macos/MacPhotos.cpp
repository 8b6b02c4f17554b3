/*
 * Answers whether the Photos library can be used and lists its images. The first half looks only
 * at paths and the file system; the second asks the platform's photo library for permission and
 * for assets. Permission is asked for only while it is undecided, and the caller is held in a loop
 * that keeps events running until an answer or the deadline.
 */
#include "MacPhotos.h"

#include "PhotosPlatform.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cmath>
#include <dirent.h>
#include <memory>

namespace MacPhotos {

bool pathIsInPhotosLibrary(const QString& path)
{
    // Cleaning resolves ".." first, so "/a/x.photoslibrary/../b" becomes "/a/b" and does not
    // count.
    return QDir::cleanPath(path).contains(QLatin1String(".photoslibrary"), Qt::CaseInsensitive);
}

int ensureAccess()
{
    const QString package = MacPlatform::standardLibraryPath();
    if (!QFileInfo::exists(package))
        return NoLibrary;
    // Existence alone does not prove access, so the folder is really opened; a failure to open it
    // counts as Blocked.
    DIR* dir = opendir(package.toUtf8().constData());
    if (!dir)
        return Blocked;
    closedir(dir);
    return Readable;
}

} // namespace MacPhotos

namespace MacPhotosKit {

namespace {
int g_waitLimitMs = 180000;
}

int mapAuthorization(int rawStatus)
{
    // The platform's order differs from the Authorization enum, so a cast would be wrong: raw 1
    // gives Restricted (2), raw 3 gives Authorized (4). Raw 0 and values outside the table give
    // NotDetermined.
    static const int table[4] = {Restricted, Denied, Authorized, Limited};
    if (rawStatus < 1 || rawStatus > 4)
        return NotDetermined;
    return table[rawStatus - 1];
}

void setAuthorizationWaitLimit(int ms)
{
    g_waitLimitMs = ms;
}

int authorizationWaitLimit()
{
    return g_waitLimitMs;
}

int requestAuthorizationBlocking()
{
    MacPlatform::PhotoLibrary& library = MacPlatform::photoLibrary();
    int status = mapAuthorization(library.authorizationStatus());
    qInfo().noquote() << "MacPhotosKit: authorization vorher =" << status;
    if (status != NotDetermined)
        return status;

    // Shared with the callback, because the answer may come after the wait has timed out and this
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto raw = std::make_shared<std::atomic<int>>(0);
    library.requestAuthorization([done, raw](int answer) {
        // The answer is stored before the flag, so that a loop which sees done also reads the real
        // answer.
        raw->exchange(answer);
        done->exchange(true);
    });

    const QDeadlineTimer deadline(g_waitLimitMs);
    while (!done->load() && !deadline.hasExpired() && !QCoreApplication::closingDown())
        MacPlatform::runLoopSlice(50);

    const bool answered = done->load();
    // Without an answer the library's current status is read again, which may still be
    // NotDetermined.
    status = mapAuthorization(answered ? raw->load() : library.authorizationStatus());
    qInfo().noquote() << "MacPhotosKit: authorization nachher =" << status << "(done="
                      << (answered ? "true" : "false") << ")";
    return status;
}

QList<AssetInfo> fetchImageAssets(int limit)
{
    MacPlatform::FetchOptions options;
    options.newestFirst = true;
    options.mediaType = MacPlatform::MediaTypeImage;
    options.fetchLimit = limit > 0 ? limit : 0;
    const QList<MacPlatform::PhotoAsset> assets = MacPlatform::photoLibrary().fetchAssets(options);
    QList<AssetInfo> result;
    result.reserve(assets.size());
    for (const MacPlatform::PhotoAsset& asset : assets) {
        AssetInfo info;
        info.localId = asset.localIdentifier;
        info.pixelWidth = asset.pixelWidth;
        info.pixelHeight = asset.pixelHeight;
        info.isFavorite = asset.favorite;
        if (asset.creationDate.isValid())
            info.created = QDateTime::fromSecsSinceEpoch(asset.creationDate.toSecsSinceEpoch());
        // The number is the position in the list: a third asset without a name becomes IMG_3, even
        // if the first two have names.
        info.filename = !asset.filename.isEmpty() ? asset.filename
                                                  : QStringLiteral("IMG_%1").arg(result.size() + 1);
        result.append(info);
    }
    return result;
}

} // namespace MacPhotosKit
