// Whole-picture JPEG reading and writing through the TurboJPEG API, with
// the picture's colour space carried in an embedded ICC profile both ways.
// Used where pictures are prepared at full resolution (the order upload);
// thumbnails decode scaled with TurboJpegDecoder.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace jpegcodec {

// True when the bytes start like a JPEG file.
bool isJpeg(const QByteArray& data);

// The ICC profile of the APP2 "ICC_PROFILE" segments, its chunks joined in
// order; empty when there is none or a chunk is missing.
QByteArray iccProfile(const QByteArray& jpeg);

// True when the bytes are a JPEG file whose picture cannot be decoded
// whole: cut short, or with corrupt scan data, where the decoder fills what
// is missing with grey and only warns. Warnings that leave every pixel as
// the file meant it (extraneous bytes between segments or before the end, an
// unknown JFIF revision or Adobe transform, a bad ICC segment) do not count.
// This is the one rule by which a picture is refused as damaged, on intake
// and when the upload prepares it.
bool isDamaged(const QByteArray& jpeg);
// isDamaged() for the bytes of a file; false when the file cannot be read.
bool isDamagedFile(const QString& path);

// Decodes the whole picture into Format_RGB32 with the colour space of its
// ICC profile (an invalid colour space when it carries none). A null image
// when the data cannot be decoded or are damaged (isDamaged()); *dataCorrupt
// tells a damaged file from a layout this path does not convert (CMYK),
// which QImageReader may read.
QImage decode(const QByteArray& jpeg, bool* dataCorrupt = nullptr);

// Encodes at quality (1 ... 100) with full-resolution colour (4:4:4) and
// the accurate DCT; a valid colour space of the image goes into the file as
// its ICC profile. Empty on failure.
QByteArray encode(const QImage& image, int quality);

// The picture of a file's bytes, the format taken from the content: JPEGs
// through decode(), everything else (and JPEGs decode() cannot convert)
// through QImageReader with its colour space. Null when unreadable or a
// damaged JPEG file.
QImage readPicture(const QByteArray& data);

// The picture of a file, scaled to fit into `fit` keeping its aspect ratio
// (or whole for an empty `fit`), from one decode: a JPEG goes through
// libjpeg once, at the smallest of its scales that still covers that size,
// and the same pass tells whether its data are damaged (isDamaged()); other
// formats go through the image reader. Not turned by its Exif orientation.
// Null when unreadable or damaged; *damaged tells a damaged JPEG. For
// pictures taken in where the customer waits, which a second decode for
// the check would make wait longer.
QImage readIntact(const QString& path, const QSize& fit = QSize(), bool* damaged = nullptr);

} // namespace jpegcodec
