#include "PictureWork.h"

#include "ExifReader.h"
#include "JpegCodec.h"
#include "PictureHash.h"
#include "TurboJpegDecoder.h"
#include "WholeFile.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>
#include <QTransform>

#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

namespace picturework {

namespace {

constexpr int kThumbBox = 191;

// Reports the error of a failed write to the caller that asked for it; a
// device that names no error counts as a plain write error.
void reportWriteError(QFileDevice::FileError* error, QFileDevice::FileError what)
{
    if (error)
        *error = what == QFileDevice::NoError ? QFileDevice::WriteError : what;
}

// Writes all bytes, also when the device takes them in parts; false when a
// write fails (a full disk fails the write after the last part that fit).
bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(data, left);
        if (written <= 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

// Writes the bytes to target through a temporary file in the target's
// folder, so that a reader never sees a half-written file and two makers of
// the same file do not interfere. A failed write leaves no file and its
// error in *error.
bool writeAtomically(const QByteArray& bytes, const QString& target, QFileDevice::FileError* error)
{
    QFileDevice::FileError what = QFileDevice::NoError;
    kvfile::WriteOptions options;
    options.makeFolder = false;
    if (kvfile::writeWholeFile(target, bytes, nullptr, options, &what))
        return true;
    reportWriteError(error, what);
    return false;
}

// The image as a file of the target's format (JPEG), written atomically.
bool saveAtomically(const QImage& image, const QString& target, QFileDevice::FileError* error)
{
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, QFileInfo(target).suffix().toLatin1());
        if (!writer.write(image))
            return false;
    }
    return writeAtomically(encoded, target, error);
}

// Opens the picture at path for reading. When it cannot be opened,
// *missing says whether that is because nothing is there (the file, or a
// folder on its path, is gone), as the opening met it, rather than a file
// that is there and cannot be read.
bool openPicture(const QString& path, QFile* file, bool* missing)
{
    *missing = false;
    const QByteArray native = QFile::encodeName(path);
    int fd = -1;
    do {
        fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *missing = errno == ENOENT || errno == ENOTDIR;
        return false;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

// A byte copy of the opened source at target, written atomically.
bool copyAtomically(QFile& in, const QString& target, QFileDevice::FileError* error)
{
    if (!in.seek(0))
        return false;
    // Streamed in blocks so that a large picture is never held whole; each count and the flush are checked.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        reportWriteError(error, out.error());
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty()) {
            // The picture could not be read to its end: no disk error.
            out.cancelWriting();
            return false;
        }
        if (!writeAll(out, block)) {
            const QFileDevice::FileError what = out.error();
            out.cancelWriting();
            reportWriteError(error, what);
            return false;
        }
    }
    if (!out.flush()) {
        const QFileDevice::FileError what = out.error();
        out.cancelWriting();
        reportWriteError(error, what);
        return false;
    }
    if (!out.commit()) {
        reportWriteError(error, out.error());
        return false;
    }
    return true;
}

// The mark of a thumbnail whose picture was checked for damage (a text
// segment of the JPEG).
const QString kCheckedKey = QStringLiteral("Bildpruefung");
const QString kCheckedValue = QStringLiteral("intakt");

QImage readScaledByReader(QIODevice* source)
{
    source->seek(0);
    QImageReader reader(source);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    if (reader.supportsOption(QImageIOHandler::Quality))
        reader.setQuality(49);
    const QSize size = reader.size();
    if (size.isValid() && size != QSize(kThumbBox, kThumbBox))
        reader.setScaledSize(size.scaled(kThumbBox, kThumbBox, Qt::KeepAspectRatio));
    return reader.read();
}

} // namespace

int thumbnailOrientation(const QString& path)
{
    const exifreader::ExifFacts facts = exifreader::read(path);
    return facts.hasOrientation ? facts.orientation : 1;
}

QPair<int, QString> exifData(const QString& path)
{
    const exifreader::ExifFacts facts = exifreader::read(path);
    return QPair<int, QString>(facts.hasOrientation ? facts.orientation : 0, facts.captureDate);
}

QImage turned(const QImage& image, int orientation)
{
    int angle = 0;
    switch (orientation) {
    case 3: angle = 180; break;
    case 6: angle = 90; break;
    case 8: angle = 270; break;
    default: return image;
    }
    if (image.isNull())
        return image;
    return image.transformed(QTransform().rotate(angle), Qt::FastTransformation);
}

bool makeThumbnail(const QString& source, const QString& target, QFileDevice::FileError* writeError, bool* damaged,
                   bool* missing)
{
    if (damaged)
        *damaged = false;
    // The picture is read from the file opened here, so that what this
    // says of it is what it met.
    QFile file;
    bool gone = false;
    const bool opened = openPicture(source, &file, &gone);
    if (missing)
        *missing = gone;
    if (!opened) {
        qDebug() << (gone ? "Bild nicht vorhanden" : "ImageDefekt (nicht lesbar)") << source;
        return false;
    }
    const int orientation = thumbnailOrientation(source);

    TurboJpegDecoder decoder(kThumbBox, kThumbBox);
    QByteArray format;
    {
        QImageReader probe(&file);
        probe.setDecideFormatFromContent(true);
        format = probe.format();
    }

    QImage image;
    if (format != "jpeg") {
        image = readScaledByReader(&file);
        if (image.isNull())
            qDebug() << "ImageDefekt" << source;
    } else {
        file.seek(0);
        const QByteArray bytes = file.readAll();
        image = decoder.decompress(bytes);
        // A damaged picture (a truncated file, corrupt scan data) gets no
        // thumbnail: the image reader would show it grey where data are
        // missing, and the lab would print it so. A layout TurboJPEG cannot
        // convert (CMYK) goes through the image reader, and is checked apart.
        bool corrupt = decoder.lastDataCorrupt();
        if (image.isNull() && !corrupt) {
            image = readScaledByReader(&file);
            corrupt = !image.isNull() && jpegcodec::isDamaged(bytes);
        }
        if (corrupt) {
            if (damaged)
                *damaged = true;
            qDebug() << "ImageDefekt (beschädigt)" << source;
            return false;
        }
        if (image.isNull())
            qDebug() << "ImageDefekt" << source;
    }
    if (image.isNull())
        return false;

    image = turned(image, orientation);
    image.setText(kCheckedKey, kCheckedValue);
    return saveAtomically(image, target, writeError);
}

bool thumbnailChecked(const QString& thumbnail)
{
    // The text segments are in the file's head: no pixel is decoded.
    return QImageReader(thumbnail).text(kCheckedKey) == kCheckedValue;
}

OrderItem copyOrderItem(OrderItem item, const QDir& imagesDir, QFileDevice::FileError* writeError, bool* missing)
{
    if (missing)
        *missing = false;
    if (!isValidPictureHash(item.Hash)) {
        qDebug() << "Ungültiger Bild-Hash, keine Arbeitskopie:" << item.Hash;
        return item;
    }
    const QString target = imagesDir.filePath(item.Hash + QStringLiteral(".jpg"));
    // Read and copied from the file opened here, so that a picture that
    // goes meanwhile is told as gone.
    QFile source;
    bool gone = false;
    const bool opened = openPicture(item.FilePath, &source, &gone);
    if (!opened) {
        if (missing)
            *missing = gone;
        qDebug() << (gone ? "Bild nicht vorhanden:" : "Datei konnte nicht gelesen werden.") << item.FilePath;
        return item;
    }

    bool sizeRead = false;
    if (!QFileInfo::exists(target)) {
        source.seek(0);
        QImageReader reader(&source);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(false);
        item.ImageSize = reader.size();
        sizeRead = true;
        const QByteArray format = reader.format();
        // The orientation is read for every format, so that the working
        // copy, the size and the default crop agree with the thumbnail.
        const QPair<int, QString> exif = exifData(item.FilePath);
        item.ExifOrientation = exif.first;
        item.AufnahmeDatum = exif.second;
        if (format == "jpeg") {
            const bool copied = copyAtomically(source, target, writeError);
            qDebug() << "Copy" << copied;
            source.seek(0);
            QImageReader again(&source);
            again.setDecideFormatFromContent(true);
            again.setAutoTransform(false);
            item.ImageSize = again.size();
        } else {
            QImage image = reader.read();
            if (!image.isNull()) {
                image = turned(image, item.ExifOrientation);
                if (!saveAtomically(image, target, writeError))
                    qWarning() << "Arbeitskopie konnte nicht geschrieben werden:" << target;
            }
        }
    } else {
        source.seek(0);
        QImageReader reader(&source);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(false);
        item.ImageSize = reader.size();
        sizeRead = true;
        qDebug() << "CopyOrderItem ImageSize2" << item.ImageSize;
        const QPair<int, QString> exif = exifData(item.FilePath);
        item.ExifOrientation = exif.first;
        item.AufnahmeDatum = exif.second;
    }

    if (sizeRead && (item.ExifOrientation == 6 || item.ExifOrientation == 8))
        item.ImageSize = item.ImageSize.transposed();
    return item;
}

OrderItem defaultCrop(OrderItem item)
{
    if (!item.AusschnittRect.isNull())
        return item;
    const int W = item.ImageSize.width();
    const int H = item.ImageSize.height();
    const int B = item.Artikel.Breite;
    const int L = item.Artikel.Hoehe;
    // A format with a zero side has no aspect ratio, and a picture whose
    // size was not read has nothing to crop: no default crop.
    if (B <= 0 || L <= 0 || W <= 0 || H <= 0)
        return item;

    float r;
    if ((W > H) != (B <= L))
        r = float(B) / float(L);
    else
        r = float(L) / float(B);

    int width;
    int height;
    if (float(H) > float(W) / r) {
        width = W;
        height = int(float(W) / r);
    } else {
        width = int(r * float(H));
        height = H;
    }
    const int left = (W - 1) / 2 - (width - 1) / 2;
    const int top = (H - 1) / 2 - (height - 1) / 2;
    const QRect crop(QPoint(left, top), QPoint(left + width - 1, top + height - 1));
    item.AusschnittRect = crop;
    item.AusschnittRectOriginal = crop;
    return item;
}

} // namespace picturework
