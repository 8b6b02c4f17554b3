#pragma once

#include <QImage>

class QWidget;

// Colour filters shared by every deliverable with picture previews: a grey
// conversion and a per-channel gamma curve. The sepia tone is the gamma curve
// with the Sepia*Exponent values below applied to the grey picture.
//
// Plain class without state that the operations read; the operations only
// read their argument and build a new picture, so they may run on several
// threads at once.
class ImageFilter
{
public:
    static constexpr double SepiaRedExponent = 0.7692307692307692; // 1 / 1.3
    static constexpr double SepiaGreenExponent = 1.0;
    static constexpr double SepiaBlueExponent = 1.25;

    explicit ImageFilter(QWidget* parent = nullptr);
    ~ImageFilter();

    // Grey copy in QImage::Format_RGB32 (always opaque); grey = (11 r + 16 g + 5 b) >> 5.
    QImage GreyScale(QImage image);

    // Copy of the picture with each channel c replaced by trunc(255 * (c / 255) ^ e),
    // the exponents given for red, green and blue. Changed pixels come out opaque;
    // a pixel whose new value would leave 0..255 in any channel keeps its value.
    QImage gamma(const QImage& image, double redExponent, double greenExponent, double blueExponent);

private:
    QWidget* m_parent; // not owned, not used by the operations
};
