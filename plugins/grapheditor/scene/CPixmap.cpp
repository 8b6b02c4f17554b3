/*
 * Applies effects to the shown pixels and keeps a list of them. Most effects record themselves,
 * compute a new image from the current pixels and hand it to updateImage(), so they build on each
 * other in the order of the calls. The source, an image or a file path, stays untouched, and
 * clearEffects() goes back to it. addEffect() selects the method by the effect's type.
 */
#include "CPixmap.h"

#include <QGuiApplication>
#include <QtMath>

namespace {
// Registered during static initialisation, so that queued signals can carry a PictureEffect
// argument.
const int kPictureEffectMetaType = qRegisterMetaType<PictureEffect>("PictureEffect");
} // namespace

CPixmap::CPixmap(const QString& path)
    : QPixmap(path)
    , m_path(path)
    , m_filter(nullptr)
{
    Q_UNUSED(kPictureEffectMetaType);
}

CPixmap::CPixmap(const QImage& decoded, const QString& path)
    : QPixmap(QPixmap::fromImage(decoded))
    , m_path(path)
    , m_filter(nullptr)
{
}

CPixmap::CPixmap(const QImage& image)
    : QPixmap(QPixmap::fromImage(image))
    , m_image(image)
    , m_filter(nullptr)
{
}

CPixmap::~CPixmap() = default;

void CPixmap::addEffect(const PictureEffect& effect)
{
    switch (effect.type) {
    case PictureEffect::ClearAll:
        clearEffects();
        break;
    case PictureEffect::FlipH:
        toHFlip();
        break;
    case PictureEffect::FlipV:
        toVFlip();
        break;
    case PictureEffect::InvertColors:
        toInvertedColors();
        break;
    case PictureEffect::NVG:
        toNVG();
        break;
    case PictureEffect::BlackAndWhite:
        // Starts again from the source, so earlier flips, crops and colours are dropped and the
        // list ends up holding just this effect. Calling toBlackAndWhite() directly keeps them.
        clearEffects();
        toBlackAndWhite();
        break;
    case PictureEffect::Sepia:
        clearEffects();
        toSepia();
        break;
    case PictureEffect::Opacity:
        // The pixels stay as they are; the value is just noted in the list.
        record(PictureEffect(PictureEffect::Opacity, effect.param, QRect()));
        break;
    case PictureEffect::Crop:
        toCropped(effect.croppingRect);
        break;
    case PictureEffect::AutoBlend:
        toAutoBlend(effect.param);
        break;
    default:
        break;
    }
    QGuiApplication::restoreOverrideCursor();
}

void CPixmap::clearEffects()
{
    // A kept image wins over the path. With a path alone the file is read again, so it must still
    // exist; with neither, the pixels stay and just the list is emptied.
    if (!m_image.isNull())
        updateImage(m_image);
    else if (!m_path.isEmpty())
        load(m_path);
    m_effects.clear();
}

void CPixmap::record(const PictureEffect& effect)
{
    m_effects.append(effect);
}

// The shown picture with straight (not premultiplied) alpha, so that colour
// arithmetic works on the true channel values.
QImage CPixmap::shownImage() const
{
    return toImage().convertToFormat(QImage::Format_ARGB32);
}

void CPixmap::toHFlip()
{
    record(PictureEffect(PictureEffect::FlipH));
    updateImage(toImage().mirrored(true, false));
}

void CPixmap::toVFlip()
{
    record(PictureEffect(PictureEffect::FlipV));
    updateImage(toImage().mirrored(false, true));
}

void CPixmap::toInvertedColors()
{
    record(PictureEffect(PictureEffect::InvertColors));
    const QImage source = shownImage();
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        // The mask leaves the top byte, alpha, alone: 0x80102030 becomes 0x80EFDFCF.
        for (int x = 0; x < source.width(); ++x)
            out[x] = in[x] ^ 0x00FFFFFFu;
    }
    updateImage(result);
}

void CPixmap::toNVG()
{
    record(PictureEffect(PictureEffect::NVG));
    const QImage source = shownImage();
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int mean = (qRed(in[x]) + qGreen(in[x]) + qBlue(in[x])) / 3;
            out[x] = qRgba(mean, mean, mean, qAlpha(in[x]));
        }
    }
    updateImage(result);
}

void CPixmap::toBlackAndWhite()
{
    record(PictureEffect(PictureEffect::BlackAndWhite));
    updateImage(m_filter.GreyScale(toImage()));
}

void CPixmap::toSepia()
{
    record(PictureEffect(PictureEffect::Sepia));
    updateImage(m_filter.gamma(m_filter.GreyScale(toImage()), ImageFilter::SepiaRedExponent,
                               ImageFilter::SepiaGreenExponent, ImageFilter::SepiaBlueExponent));
}

void CPixmap::toCropped(const QRect& rect)
{
    // Null means that width and height are both 0. The rectangle counts in the pixels shown now,
    // so a crop after a crop is relative to the smaller picture.
    if (rect.isNull())
        return;
    record(PictureEffect(PictureEffect::Crop, 9.0, rect));
    updateImage(toImage().copy(rect));
}

void CPixmap::toAutoBlend(double strength)
{
    record(PictureEffect(PictureEffect::AutoBlend, strength));
    // Strength 0.5 gives the exponent 1, strength 1 gives 5 and strength 0 gives 0.2. A grey of
    // 128 thus gets the alpha 8 at strength 1 and 222 at strength 0.
    const double exponent = qPow(5.0, 2.0 * strength - 1.0);
    int table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = int(qPow(i / 255.0, exponent) * 255.0);

    const QImage source = shownImage();
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            // The weights add up to 32, so the shift divides by their sum and the result stays
            // within the table: white gives 255, pure red 2805 >> 5 = 87. The table value replaces
            // the old alpha.
            const int grey = (11 * qRed(in[x]) + 16 * qGreen(in[x]) + 5 * qBlue(in[x])) >> 5;
            out[x] = qRgba(qRed(in[x]), qGreen(in[x]), qBlue(in[x]), table[grey]);
        }
    }
    updateImage(result);
}

void CPixmap::toWhiteTransparent()
{
    const QImage source = shownImage();
    QImage result(source.size(), QImage::Format_ARGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int r = qRed(in[x]), g = qGreen(in[x]), b = qBlue(in[x]);
            // All three channels must pass: (255, 252, 250) has the mean 252 and gets alpha 3,
            // while one channel at 249 leaves the pixel unchanged.
            if (r >= 250 && g >= 250 && b >= 250)
                out[x] = qRgba(r, g, b, 255 - (r + g + b) / 3);
            else
                out[x] = in[x];
        }
    }
    updateImage(result);
}

QList<PictureEffect> CPixmap::effects() const
{
    return m_effects;
}

void CPixmap::updateImage(const QImage& image)
{
    // Assigns the QPixmap part alone, which leaves the source, path and effect list in place.
    QPixmap::operator=(QPixmap::fromImage(image));
}
