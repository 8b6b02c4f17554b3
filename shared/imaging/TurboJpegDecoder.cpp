#include "TurboJpegDecoder.h"

#include "JpegCodec.h"

#include <QDebug>

#include <cmath>
#include <turbojpeg.h>

TurboJpegDecoder::TurboJpegDecoder(int targetWidth, int targetHeight, int, int)
    : boxWidth(targetWidth)
    , boxHeight(targetHeight)
{
}

void TurboJpegDecoder::scalingFactor(int w, int h, int* num, int* denom) const
{
    *num = 1;
    *denom = 1;
    if (w <= 0 || h <= 0)
        return;
    // The scale at which the picture covers the box rather than fits into it.
    const double wanted = std::max(double(boxWidth) / double(w), double(boxHeight) / double(h));

    int count = 0;
    const tjscalingfactor* factors = tjGetScalingFactors(&count);
    if (!factors || count <= 0)
        return;
    double bestDistance = -1.0;
    for (int i = 0; i < count; ++i) {
        const double value = double(factors[i].num) / double(factors[i].denom);
        if (value == wanted) {
            *num = factors[i].num;
            *denom = factors[i].denom;
            return;
        }
        const double distance = std::fabs(value - wanted);
        // Of two equally near factors the earlier one (the larger) stays.
        if (bestDistance < 0.0 || distance < bestDistance) {
            bestDistance = distance;
            *num = factors[i].num;
            *denom = factors[i].denom;
        }
    }
}

QImage TurboJpegDecoder::decompress(const QByteArray& jpeg)
{
    dataCorrupt = false;
    tjhandle handle = tjInitDecompress();
    if (!handle) {
        qCritical() << tjGetErrorStr2(nullptr);
        return QImage();
    }

    auto* source = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.constData()));
    const unsigned long sourceSize = static_cast<unsigned long>(jpeg.size());

    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (jpeg.isEmpty()
        || tjDecompressHeader3(handle, source, sourceSize, &width, &height, &subsampling, &colorspace) != 0
        || width <= 0 || height <= 0) {
        qCritical() << "libjpeg-turbo header decompression failure";
        tjDestroy(handle);
        return QImage();
    }

    int num = 1;
    int denom = 1;
    scalingFactor(width, height, &num, &denom);
    const int scaledWidth = (width * num + denom - 1) / denom;
    const int scaledHeight = (height * num + denom - 1) / denom;
    // Decoded straight into the image, in the layout of QImage::Format_RGB32
    // (the alpha byte the library sets to 0xff is that format's padding):
    // the format that is scaled and shown without a conversion, which Qt
    // would cut into pieces for its global pool.
    QImage result(scaledWidth, scaledHeight, QImage::Format_RGB32);
    if (result.isNull()) {
        qCritical() << "libjpeg-turbo: no memory for an image of" << scaledWidth << "x" << scaledHeight;
        tjDestroy(handle);
        return QImage();
    }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const int pixelFormat = TJPF_BGRA;
#else
    const int pixelFormat = TJPF_ARGB;
#endif
    bool decoded = tjDecompress2(handle, source, sourceSize, result.bits(), scaledWidth,
                                 int(result.bytesPerLine()), scaledHeight, pixelFormat, TJFLAG_FASTDCT)
                   == 0;
    if (!decoded) {
        qCritical() << tjGetErrorStr2(handle);
        // After a warning the picture is decoded; it is kept unless the
        // warning means lost data (a truncated file, corrupt scan data). An
        // error may be a layout this path cannot convert.
        if (tjGetErrorCode(handle) == TJERR_WARNING) {
            dataCorrupt = jpegcodec::isDamaged(jpeg);
            decoded = !dataCorrupt;
        }
    }
    tjDestroy(handle);
    return decoded ? result : QImage();
}
