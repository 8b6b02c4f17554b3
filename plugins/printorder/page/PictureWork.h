// The picture work of the print-order page that needs no widget: reading
// orientation and capture date, making a thumbnail file, making the
// working copy of an order line, and the default crop. OrderWidget's
// members of the same purpose call these; the photo-book page can use
// them alike.
#pragma once

#include "OrderItem.h"

#include <QDir>
#include <QFileDevice>
#include <QImage>
#include <QPair>
#include <QString>

namespace picturework {

// Orientation as used for a thumbnail: the Exif orientation truncated to
// an integer, 1 when the picture gives none or cannot be read.
int thumbnailOrientation(const QString& path);

// (Exif orientation, capture date as stored): (0, "") when the picture has
// no Exif data; a missing orientation keeps a date read before it.
QPair<int, QString> exifData(const QString& path);

// The image turned upright for orientation 3, 6 or 8; any other value
// leaves it as it is.
QImage turned(const QImage& image, int orientation);

// Makes the thumbnail of `source` at `target` (JPEG), fitted for the box
// 191 x 191: JPEG pictures through the scaled TurboJPEG decode, others
// (and JPEG layouts it cannot convert) through the image reader. The file
// appears complete or not at all.
// Returns false when no thumbnail could be made; when the file could not
// be written, *writeError (if given) holds the error of the write
// (QFileDevice::ResourceError: the disk is full). A damaged JPEG file
// (jpegcodec::isDamaged()) gets none, and *damaged (if given) says so; a
// source that is not there (nothing at its path when it was opened) gets
// none either, and *missing (if given) says so.
bool makeThumbnail(const QString& source, const QString& target, QFileDevice::FileError* writeError = nullptr,
                   bool* damaged = nullptr, bool* missing = nullptr);

// True when the thumbnail file carries the mark of makeThumbnail, which
// makes none for a damaged picture. A thumbnail without it was made before
// pictures were checked for damage and says nothing about its picture.
bool thumbnailChecked(const QString& thumbnail);

// The working copy of a line in `imagesDir` ("<Hash>.jpg") and the line's
// upright picture size, orientation and capture date. A line whose picture
// is missing or cannot be opened, or whose hash cannot name a file, comes
// back unchanged; for a missing picture (nothing at its path when it was
// opened) *missing (if given) says so. When the working copy could not be written, *writeError
// (if given) holds the error of the write (QFileDevice::ResourceError: the
// disk is full).
OrderItem copyOrderItem(OrderItem item, const QDir& imagesDir, QFileDevice::FileError* writeError = nullptr,
                        bool* missing = nullptr);

// The line with its default crop: the largest centred rectangle of the
// article's aspect ratio, landscape or portrait after the picture. A crop
// already set, a picture without size and a format with a zero side leave
// the line unchanged.
OrderItem defaultCrop(OrderItem item);

} // namespace picturework
