#include "ImageFilter.h"

#include <QColor>

#include <array>
#include <cmath>

namespace {

// One channel's curve; -1 marks a value that would fall outside 0..255
// (only possible with negative or non-finite exponents).
std::array<int, 256> gammaTable(double exponent)
{
    std::array<int, 256> table{};
    for (int value = 0; value < 256; ++value) {
        const double mapped = std::pow(value / 255.0, exponent) * 255.0;
        // Range check on the double: converting inf or NaN to int is undefined.
        // (pow of a base in 0..1 is never negative, so truncation toward
        // zero stays within 0..255 exactly when mapped < 256.)
        table[value] = (mapped >= 0.0 && mapped < 256.0) ? static_cast<int>(mapped) : -1;
    }
    return table;
}

bool writesRawRgb32(QImage::Format format)
{
    // Formats whose scan lines hold QRgb words in which an opaque colour is
    // stored as qRgb(r, g, b) itself.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
           || format == QImage::Format_ARGB32_Premultiplied;
}

// Formats that cannot hold an arbitrary colour per pixel.
bool holdsColours(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8:
    case QImage::Format_Alpha8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
        return false;
    default:
        return true;
    }
}

} // namespace

ImageFilter::ImageFilter(QWidget* parent)
    : m_parent(parent)
{
}

ImageFilter::~ImageFilter() = default;

QImage ImageFilter::GreyScale(QImage image)
{
    QImage grey = image.convertToFormat(QImage::Format_RGB32);
    const int width = grey.width();
    const int height = grey.height();
    for (int y = 0; y < height; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const QRgb p = line[x];
            const int value = (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) >> 5;
            line[x] = qRgba(value, value, value, qAlpha(p));
        }
    }
    return grey;
}

QImage ImageFilter::gamma(const QImage& image, double redExponent, double greenExponent,
                          double blueExponent)
{
    if (image.isNull())
        return QImage();

    const std::array<int, 256> red = gammaTable(redExponent);
    const std::array<int, 256> green = gammaTable(greenExponent);
    const std::array<int, 256> blue = gammaTable(blueExponent);

    // Read every pixel as straight (not premultiplied) 8-bit ARGB, whatever
    // the picture's own format.
    const QImage source = image.convertToFormat(QImage::Format_ARGB32);

    // The result keeps the picture's format, except for palette, one-bit and
    // grey formats, which cannot take the toned colours pixel by pixel.
    QImage result = image;
    if (!holdsColours(image))
        result = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                               : QImage::Format_RGB32);
    const bool raw = writesRawRgb32(result.format());

    const int width = source.width();
    const int height = source.height();
    for (int y = 0; y < height; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = raw ? reinterpret_cast<QRgb*>(result.scanLine(y)) : nullptr;
        for (int x = 0; x < width; ++x) {
            const QRgb p = in[x];
            const int r = red[qRed(p)];
            const int g = green[qGreen(p)];
            const int b = blue[qBlue(p)];
            if (r < 0 || g < 0 || b < 0)
                continue;
            if (raw)
                out[x] = qRgb(r, g, b);
            else
                result.setPixelColor(x, y, QColor(r, g, b));
        }
    }
    return result;
}
