#include "ThumbnailMaker.h"

#include <QBuffer>
#include <QFile>
#include <QImageIOHandler>
#include <QImageReader>
#include <QTransform>

#include "PictureHash.h"
#include "TurboJpegDecoder.h"
#include "VorschixRoles.h"

namespace vorschix {

namespace {

// The size the thumbnail of a picture of this size gets: fitted into the
// box, never enlarged.
QSize fittedSize(const QSize& full)
{
    if (full.width() <= kThumbSize && full.height() <= kThumbSize)
        return full;
    return full.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio);
}

// Applies what the picture's Exif orientation asks for, as the image reader
// does: mirror and flip first, then the quarter turn.
QImage upright(QImage image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone || image.isNull())
        return image;
    const bool mirror = transformation & QImageIOHandler::TransformationMirror;
    const bool flip = transformation & QImageIOHandler::TransformationFlip;
    if (mirror || flip)
        image = image.mirrored(mirror, flip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        image = image.transformed(QTransform().rotate(90), Qt::FastTransformation);
    return image;
}

// The scaled decode: TurboJPEG at the library's nearest scale, then fitted
// exactly. A null image when the bytes are no JPEG the library can decode.
QImage decodeJpeg(QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader header(&buffer, "jpeg"); // reads the markers only
    const QSize full = header.size();
    if (!full.isValid())
        return QImage();
    const QImageIOHandler::Transformations transformation = header.transformation();

    const QSize target = fittedSize(full);
    // A picture within the box is decoded at its own size: the box given to
    // the decoder is then the picture itself, which gives the factor 1.
    const QSize box = target == full ? full : QSize(kThumbSize, kThumbSize);
    TurboJpegDecoder decoder(box.width(), box.height());
    QImage image = decoder.decompress(bytes);
    if (image.isNull())
        return image;
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return upright(image, transformation);
}

QImage readByReader(QByteArray& bytes)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid())
        reader.setScaledSize(fittedSize(full));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Readers that cannot scale while decoding, or that knew no size beforehand.
    if (image.width() > kThumbSize || image.height() > kThumbSize)
        image = image.scaled(kThumbSize, kThumbSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace

Thumbnail makeThumbnail(const QString& path)
{
    Thumbnail result;
    result.hash = pictureHash(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QByteArray bytes = file.readAll();
    file.close();

    QImage image;
    if (bytes.startsWith("\xff\xd8\xff"))
        image = decodeJpeg(bytes);
    // Other formats, and JPEGs that the scaled decode refused (damaged data,
    // layouts it cannot convert): the reader shows what it can decode.
    if (image.isNull())
        image = readByReader(bytes);
    if (image.isNull())
        return result;
    // The pixel format of the screen, so that the GUI thread only wraps it.
    result.image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                 : QImage::Format_RGB32);
    return result;
}

} // namespace vorschix
