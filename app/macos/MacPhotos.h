// Photos library access of the main program: whether a path lies in a
// Photos library package, whether the system library can be opened, the
// access question and the list of image assets. Called on the GUI thread.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace MacPhotos {

enum Access { NoLibrary = 0, Readable = 1, Blocked = 2 };

// True when the cleaned path contains ".photoslibrary" in any letter case.
bool pathIsInPhotosLibrary(const QString& path);
// One of Access for the standard library package.
int ensureAccess();

} // namespace MacPhotos

namespace MacPhotosKit {

enum Authorization { NotDetermined = 0, Denied = 1, Restricted = 2, Limited = 3, Authorized = 4 };

struct AssetInfo
{
    QString localId;
    QString filename;
    QDateTime created;
    int pixelWidth = 0;
    int pixelHeight = 0;
    bool isFavorite = false;
};

// The platform's raw status (0 to 4) as an Authorization.
int mapAuthorization(int rawStatus);

// The access granted to the library; asks once when nothing is decided yet
// and waits for the answer (at most the wait limit, or until the
// application closes down) while the event loop keeps running.
int requestAuthorizationBlocking();
// Longest wait for the answer in milliseconds (180000 unless changed).
void setAuthorizationWaitLimit(int ms);
int authorizationWaitLimit();

// The image assets, newest first; limit > 0 caps the count.
QList<AssetInfo> fetchImageAssets(int limit);

} // namespace MacPhotosKit
