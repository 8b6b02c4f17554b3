#include "JpegCodec.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDebug>
#include <QFile>
#include <QImageReader>
#include <QMap>

#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

namespace jpegcodec {

namespace {

const char kIccTag[] = "ICC_PROFILE"; // followed by a zero byte
constexpr int kIccHeader = 14;        // tag, zero, sequence number, count
constexpr int kMaxIccChunk = 65533 - kIccHeader;

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr int kRgb32Pixel = TJPF_BGRX;
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_BGRX;
#else
constexpr int kRgb32Pixel = TJPF_XRGB;
constexpr J_COLOR_SPACE kRgb32Space = JCS_EXT_XRGB;
#endif

int segmentLength(const QByteArray& data, int pos)
{
    return (uchar(data.at(pos)) << 8) | uchar(data.at(pos + 1));
}

// The error manager of the damage check: a fatal error leaves through
// escape, a warning that means lost picture data marks the file damaged.
struct DamageCheck
{
    jpeg_error_mgr manager;
    std::jmp_buf escape;
    bool damaged;
};

[[noreturn]] void leaveOnError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<DamageCheck*>(info->err)->escape, 1);
}

bool losesPictureData(const jpeg_error_mgr& error)
{
    switch (error.msg_code) {
    case JWRN_ADOBE_XFORM:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return false;
    case JWRN_EXTRANEOUS_DATA: {
        // Bytes skipped before a restart marker belonged to the scan.
        const int marker = error.msg_parm.i[1];
        return marker >= 0xD0 && marker <= 0xD7;
    }
    default:
        return true;
    }
}

void noteWarning(j_common_ptr info, int level)
{
    if (level >= 0) // trace output, not a warning
        return;
    auto* check = reinterpret_cast<DamageCheck*>(info->err);
    if (losesPictureData(check->manager))
        check->damaged = true;
}

enum class Pass { Intact, Damaged, NotConverted };

// One libjpeg pass over the whole entropy-coded data, at 1/denom of the
// picture's size (denom 1, 2, 4 or 8). With `into` the pixels come out as
// Format_RGB32 at the smallest scale that still covers the picture's size
// fitted into `fit` (an empty `fit` keeps the full size), and *fitted is
// that fitted size; without `into` they go at 1/8 with the fastest
// settings, since only the verdict matters. A picture whose data were cut
// short or corrupt is Damaged, as is one libjpeg gives up on; with `into`,
// a layout it does not turn into RGB here (CMYK, YCCK) or a size beyond
// the image reader's allocation limit is NotConverted, before any scan is
// read, and left to the image reader.
Pass decodePass(const QByteArray& jpeg, const QSize& fit, QImage* into, QSize* fitted = nullptr)
{
    jpeg_decompress_struct info;
    DamageCheck check;
    info.err = jpeg_std_error(&check.manager);
    check.manager.error_exit = leaveOnError;
    check.manager.emit_message = noteWarning;
    check.damaged = false;
    JSAMPLE* volatile row = nullptr;
    if (setjmp(check.escape)) {
        jpeg_destroy_decompress(&info);
        std::free(row);
        if (into)
            *into = QImage();
        return Pass::Damaged;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    if (into) {
        if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
            jpeg_destroy_decompress(&info);
            return Pass::NotConverted;
        }
        info.out_color_space = kRgb32Space;
        QSize cover(int(info.image_width), int(info.image_height));
        if (!fit.isEmpty())
            cover.scale(fit, Qt::KeepAspectRatio);
        if (fitted)
            *fitted = cover;
        info.scale_num = 1;
        info.scale_denom = 1;
        for (unsigned denom = 8; denom > 1; denom /= 2) {
            if ((info.image_width + denom - 1) / denom >= unsigned(cover.width())
                && (info.image_height + denom - 1) / denom >= unsigned(cover.height())) {
                info.scale_denom = denom;
                break;
            }
        }
        jpeg_calc_output_dimensions(&info);
        // A header that promises more than the image reader's allocation
        // limit is refused like the reader refuses it.
        const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
        if (limit > 0 && qint64(info.output_width) * info.output_height * 4 > limit) {
            jpeg_destroy_decompress(&info);
            *into = QImage();
            return Pass::NotConverted;
        }
    } else {
        info.scale_num = 1;
        info.scale_denom = 8;
        info.dct_method = JDCT_IFAST;
        info.do_fancy_upsampling = FALSE;
    }
    jpeg_start_decompress(&info);
    if (into) {
        *into = QImage(int(info.output_width), int(info.output_height), QImage::Format_RGB32);
        if (into->isNull()) { // no memory for it: not the file's fault
            jpeg_destroy_decompress(&info);
            return Pass::NotConverted;
        }
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {into->scanLine(int(info.output_scanline))};
            jpeg_read_scanlines(&info, rows, 1);
        }
    } else {
        row = static_cast<JSAMPLE*>(std::malloc(size_t(info.output_width) * size_t(info.output_components)));
        if (!row)
            std::longjmp(check.escape, 1);
        while (info.output_scanline < info.output_height) {
            JSAMPROW rows[1] = {row};
            jpeg_read_scanlines(&info, rows, 1);
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(row);
    if (check.damaged && into)
        *into = QImage();
    return check.damaged ? Pass::Damaged : Pass::Intact;
}

} // namespace

bool isDamaged(const QByteArray& jpeg)
{
    return isJpeg(jpeg) && decodePass(jpeg, QSize(), nullptr) == Pass::Damaged;
}

bool isDamagedFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && isDamaged(file.readAll());
}

bool isJpeg(const QByteArray& data)
{
    return data.size() > 3 && uchar(data.at(0)) == 0xFF && uchar(data.at(1)) == 0xD8 && uchar(data.at(2)) == 0xFF;
}

QByteArray iccProfile(const QByteArray& jpeg)
{
    if (!isJpeg(jpeg))
        return QByteArray();
    QMap<int, QByteArray> chunks;
    int count = 0;
    int pos = 2;
    while (pos + 4 <= jpeg.size()) {
        if (uchar(jpeg.at(pos)) != 0xFF)
            break;
        const uchar marker = uchar(jpeg.at(pos + 1));
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) // the scan data or the end begins
            break;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const int length = segmentLength(jpeg, pos + 2);
        if (length < 2 || pos + 2 + length > jpeg.size())
            break;
        const int dataStart = pos + 4;
        const int dataLength = length - 2;
        if (marker == 0xE2 && dataLength > kIccHeader
            && std::memcmp(jpeg.constData() + dataStart, kIccTag, sizeof(kIccTag)) == 0) {
            const int sequence = uchar(jpeg.at(dataStart + 12));
            count = uchar(jpeg.at(dataStart + 13));
            chunks.insert(sequence, jpeg.mid(dataStart + kIccHeader, dataLength - kIccHeader));
        }
        pos += 2 + length;
    }
    if (chunks.isEmpty() || chunks.size() != count)
        return QByteArray();
    QByteArray profile;
    int expected = 1;
    for (auto it = chunks.constBegin(); it != chunks.constEnd(); ++it, ++expected) {
        if (it.key() != expected)
            return QByteArray();
        profile += it.value();
    }
    return profile;
}

QImage decode(const QByteArray& jpeg, bool* dataCorrupt)
{
    if (dataCorrupt)
        *dataCorrupt = false;
    if (!isJpeg(jpeg))
        return QImage();
    tjhandle handle = tjInitDecompress();
    if (!handle)
        return QImage();
    auto* source = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.constData()));
    const auto sourceSize = static_cast<unsigned long>(jpeg.size());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    QImage image;
    // A header that promises more than the image reader's allocation limit
    // is refused like the reader refuses it.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    if (tjDecompressHeader3(handle, source, sourceSize, &width, &height, &subsampling, &colorspace) == 0 && width > 0
        && height > 0 && (limit <= 0 || qint64(width) * height * 4 <= limit)) {
        image = QImage(width, height, QImage::Format_RGB32);
        if (!image.isNull()
            && tjDecompress2(handle, source, sourceSize, image.bits(), width, int(image.bytesPerLine()), height,
                             kRgb32Pixel, 0)
                   != 0) {
            // A warning leaves the picture decoded; it is kept unless the
            // warning means lost data.
            const bool warning = tjGetErrorCode(handle) == TJERR_WARNING;
            qWarning().noquote() << "JPEG decoding:" << tjGetErrorStr2(handle);
            if (!warning || isDamaged(jpeg)) {
                if (dataCorrupt)
                    *dataCorrupt = warning;
                image = QImage();
            }
        }
    }
    tjDestroy(handle);
    if (!image.isNull()) {
        const QByteArray icc = iccProfile(jpeg);
        if (!icc.isEmpty())
            image.setColorSpace(QColorSpace::fromIccProfile(icc));
    }
    return image;
}

QByteArray encode(const QImage& picture, int quality)
{
    if (picture.isNull())
        return QByteArray();
    QImage image = picture;
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    tjhandle handle = tjInitCompress();
    if (!handle)
        return QByteArray();
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    QByteArray result;
    if (tjCompress2(handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), kRgb32Pixel,
                    &out, &outSize, TJSAMP_444, quality, TJFLAG_ACCURATEDCT)
        == 0) {
        result = QByteArray(reinterpret_cast<const char*>(out), int(outSize));
    } else {
        qWarning().noquote() << "JPEG encoding:" << tjGetErrorStr2(handle);
    }
    tjFree(out);
    tjDestroy(handle);

    const QByteArray icc = picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
    if (result.isEmpty() || icc.isEmpty())
        return result;
    // The profile goes right after SOI and the JFIF segment that must lead.
    int insertAt = 2;
    if (result.size() > 6 && uchar(result.at(2)) == 0xFF && uchar(result.at(3)) == 0xE0)
        insertAt = 4 + segmentLength(result, 4);
    const int chunkCount = int((icc.size() + kMaxIccChunk - 1) / kMaxIccChunk);
    if (chunkCount > 255)
        return result;
    QByteArray segments;
    for (int i = 0; i < chunkCount; ++i) {
        const QByteArray chunk = icc.mid(i * kMaxIccChunk, kMaxIccChunk);
        const int length = 2 + kIccHeader + int(chunk.size());
        segments += char(0xFF);
        segments += char(0xE2);
        segments += char(length >> 8);
        segments += char(length & 0xFF);
        segments += QByteArray(kIccTag, sizeof(kIccTag));
        segments += char(i + 1);
        segments += char(chunkCount);
        segments += chunk;
    }
    result.insert(insertAt, segments);
    return result;
}

QImage readPicture(const QByteArray& data)
{
    const bool jpeg = isJpeg(data);
    if (jpeg) {
        bool corrupt = false;
        QImage image = decode(data, &corrupt);
        if (!image.isNull() || corrupt)
            return image;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(false);
    QImage image = reader.read();
    // The reader fills a damaged JPEG of a layout decode() leaves to it
    // (CMYK) grey where data are missing.
    if (jpeg && !image.isNull() && isDamaged(data))
        return QImage();
    return image;
}

QImage readIntact(const QString& path, const QSize& fit, bool* damaged)
{
    if (damaged)
        *damaged = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    const bool jpeg = isJpeg(file.peek(4));
    if (jpeg) {
        const QByteArray data = file.readAll();
        QImage image;
        QSize target;
        switch (decodePass(data, fit, &image, &target)) {
        case Pass::Damaged:
            if (damaged)
                *damaged = true;
            return QImage();
        case Pass::Intact: {
            if (!target.isEmpty() && image.size() != target)
                image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QByteArray icc = iccProfile(data);
            if (!icc.isEmpty())
                image.setColorSpace(QColorSpace::fromIccProfile(icc));
            return image;
        }
        case Pass::NotConverted:
            break;
        }
    }
    file.close();
    // Other formats (by name or content), and JPEG layouts the pass above
    // leaves to the image reader, which then decodes alone; the rare JPEG
    // of them is checked for damage apart.
    QImageReader reader(path);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!fit.isEmpty() && size.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setQuality(100);
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (!image.isNull() && jpeg && isDamagedFile(path)) {
        if (damaged)
            *damaged = true;
        image = QImage();
    }
    return image;
}

} // namespace jpegcodec
