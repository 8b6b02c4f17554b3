// Item data of the thumbnail list of the vorschix stand-in (object name
// "thumbnailList", a QListWidget), for code that inspects the view.
#pragma once

#include <Qt>

namespace vorschix {

enum ItemRole {
    PathRole = Qt::UserRole + 1,      // QString: absolute path of the picture
    HashRole = Qt::UserRole + 2,      // QByteArray: picture hash, set with the thumbnail
    ThumbStateRole = Qt::UserRole + 3, // int, ThumbState
    MarkedRole = Qt::UserRole + 4,    // bool: the picture is in the order
    BasePixmapRole = Qt::UserRole + 5 // QPixmap: the thumbnail without overlay
};

enum ThumbState { ThumbPending = 0, ThumbReady = 1, ThumbUnreadable = 2 };

// Longest side of a thumbnail in pixels.
inline constexpr int kThumbSize = 128;

// At most this many thumbnails are kept, those around the visible rows: at
// 128 x 128 pixels of 4 bytes that is at most 64 MB whatever the size of
// the folder, while a screen of the view shows at most about a hundred, so
// scrolling a few hundred rows either way finds them made.
inline constexpr int kKeptThumbnails = 1000;

} // namespace vorschix
