// Making one thumbnail of the view, on any thread: JPEG pictures through the
// shared scaled TurboJPEG decode, other formats and damaged files through
// the image reader.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace vorschix {

struct Thumbnail
{
    QByteArray hash; // picture hash of the file as it is now
    QImage image;    // upright, fitted into kThumbSize x kThumbSize; null when unreadable
};

Thumbnail makeThumbnail(const QString& path);

} // namespace vorschix
