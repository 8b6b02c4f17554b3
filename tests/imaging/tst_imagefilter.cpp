/*
 * Checks the two operations of ImageFilter on tiny pictures whose results are known to the exact
 * channel value. GreyScale turns its input into opaque RGB32 grey, and gamma raises each colour
 * channel, taken as a fraction of 255, to an exponent of its own. Sepia is the two in sequence,
 * grey first and then gamma with the three sepia exponents, which the sepia helper does for
 * several tests. Since both operations truncate, a change to their rounding or order of arithmetic
 * shows up as a difference of one in the expected numbers.
 */
#include "KvTest.h"

#include "ImageFilter.h"

#include <QImage>
#include <limits>

namespace {

// The colour passes through QColor so that one ARGB value suits every format under test. fromRgba
// keeps its alpha, which the plain QColor(QRgb) constructor would ignore, leaving the transparency
// test with an opaque picture.
QImage filled(int width, int height, QImage::Format format, QRgb colour)
{
    QImage image(width, height, format);
    image.fill(QColor::fromRgba(colour)); // fill(uint) would take a raw pixel value
    return image;
}

// The grey step always delivers RGB32 for a picture, so gamma gets a format that can hold the
// toned colours, even when the input is a palette or grey picture.
QImage sepia(const QImage& image)
{
    ImageFilter filter(nullptr);
    return filter.gamma(filter.GreyScale(image), ImageFilter::SepiaRedExponent,
                        ImageFilter::SepiaGreenExponent, ImageFilter::SepiaBlueExponent);
}

} // namespace

class ImageFilterTest : public QObject
{
    Q_OBJECT

private slots:
    void greyOfColour_data();
    void greyOfColour();
    void greyVisitsEveryPixel();
    void greyOfInputFormats_data();
    void greyOfInputFormats();
    void greyDropsTransparency();
    void greyLeavesArgumentUnchanged();
    void sepiaTone_data();
    void sepiaTone();
    void gammaIdentityMakesOpaque();
    void gammaPerChannelExponents();
    void gammaVisitsEveryPixel();
    void gammaKeepsFormat_data();
    void gammaKeepsFormat();
    void gammaOnColourlessFormats_data();
    void gammaOnColourlessFormats();
    void gammaOutOfRangeKeepsPixel();
    void nullImages();
};

void ImageFilterTest::greyOfColour_data()
{
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<int>("grey");
    // The expected greys follow (11 * red + 16 * green + 5 * blue) / 32 in integer arithmetic, as
    // in qGray: (2200 + 1600 + 250) / 32 = 126.56, cut to 126.
    QTest::newRow("orange") << qRgb(200, 100, 50) << 126;
    QTest::newRow("black") << qRgb(0, 0, 0) << 0;
    QTest::newRow("white") << qRgb(255, 255, 255) << 255;
    // The pure colours show each weight alone: 255 * 11 / 32 = 87.66 gives 87, green gives 127 and
    // blue 39.
    QTest::newRow("red") << qRgb(255, 0, 0) << 87;
    QTest::newRow("green") << qRgb(0, 255, 0) << 127;
    QTest::newRow("blue") << qRgb(0, 0, 255) << 39;
    // The weights add up to 32, so a colour that is already grey comes out unchanged.
    QTest::newRow("grey stays") << qRgb(77, 77, 77) << 77;
}

void ImageFilterTest::greyOfColour()
{
    QFETCH(QRgb, colour);
    QFETCH(int, grey);
    ImageFilter filter(nullptr);
    const QImage result = filter.GreyScale(filled(2, 2, QImage::Format_RGB32, colour));
    QCOMPARE(result.format(), QImage::Format_RGB32);
    QCOMPARE(result.size(), QSize(2, 2));
    QCOMPARE(result.pixel(1, 1), qRgb(grey, grey, grey));
}

void ImageFilterTest::greyVisitsEveryPixel()
{
    // Non-square, every pixel different: a swapped or short loop shows.
    QImage image(3, 2, QImage::Format_RGB32);
    // Rows come first in both tables, so they are indexed [y][x] while the QImage calls take x, y.
    const QRgb colours[2][3] = {{qRgb(200, 100, 50), qRgb(255, 0, 0), qRgb(0, 255, 0)},
                                {qRgb(0, 0, 255), qRgb(10, 20, 30), qRgb(255, 255, 255)}};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, colours[y][x]);
    // For example (10, 20, 30) gives (110 + 320 + 150) / 32 = 18.1, hence 18.
    const int expected[2][3] = {{126, 87, 127}, {39, 18, 255}};

    const QImage result = ImageFilter().GreyScale(image);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(result.pixel(x, y), qRgb(expected[y][x], expected[y][x], expected[y][x]));
}

void ImageFilterTest::greyOfInputFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
    QTest::newRow("RGB16") << int(QImage::Format_RGB16);
    QTest::newRow("RGBA64") << int(QImage::Format_RGBA64);
}

void ImageFilterTest::greyOfInputFormats()
{
    QFETCH(int, format);
    // Channel values exact in every listed format (RGB16 keeps 5/6/5 bits).
    const QImage image = filled(4, 3, QImage::Format(format), qRgb(0, 255, 0));
    const QImage result = ImageFilter().GreyScale(image);
    QCOMPARE(result.format(), QImage::Format_RGB32);
    QCOMPARE(result.size(), QSize(4, 3));
    // The last pixel of the 4 x 3 picture, which a loop that stops early or mixes up width and
    // height would miss.
    QCOMPARE(result.pixel(3, 2), qRgb(127, 127, 127));
}

void ImageFilterTest::greyDropsTransparency()
{
    QImage image = filled(2, 2, QImage::Format_ARGB32, qRgba(200, 100, 50, 128));
    // One fully transparent pixel joins the half transparent ones, so both kinds must come out
    // opaque.
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    const QImage result = ImageFilter().GreyScale(image);
    QCOMPARE(result.format(), QImage::Format_RGB32);
    QVERIFY(!result.hasAlphaChannel());
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const QRgb p = result.pixel(x, y);
            QCOMPARE(qAlpha(p), 255);
            // Only greyness is required here; which grey a translucent pixel becomes is left open.
            QCOMPARE(qRed(p), qGreen(p));
            QCOMPARE(qGreen(p), qBlue(p));
        }
    }
}

void ImageFilterTest::greyLeavesArgumentUnchanged()
{
    // QImage copies share their pixels until one is written to. As RGB32 input needs no
    // conversion, writing through a shared buffer without detaching would alter the caller's
    // picture.
    const QImage image = filled(2, 2, QImage::Format_RGB32, qRgb(200, 100, 50));
    const QImage result = ImageFilter().GreyScale(image);
    QCOMPARE(result.pixel(0, 0), qRgb(126, 126, 126));
    QCOMPARE(image.pixel(0, 0), qRgb(200, 100, 50));

    const QImage argb = filled(2, 2, QImage::Format_ARGB32, qRgba(200, 100, 50, 255));
    const QImage gammaResult = ImageFilter().gamma(argb, 2.0, 2.0, 2.0);
    // Makes sure gamma changed something, as otherwise the next check would prove nothing: red 200
    // becomes 255 * (200/255)^2 = 156.
    QVERIFY(gammaResult.pixel(0, 0) != argb.pixel(0, 0));
    QCOMPARE(argb.pixel(0, 0), qRgba(200, 100, 50, 255));
}

void ImageFilterTest::sepiaTone_data()
{
    QTest::addColumn<int>("grey");
    QTest::addColumn<QRgb>("expected");
    // Green keeps the grey value, red is raised and blue lowered, which gives the brown tone. An
    // exponent below 1 brightens a channel and one above 1 darkens it.
    QTest::newRow("mid grey") << 128 << qRgb(150, 128, 107);
    QTest::newRow("dark grey") << 64 << qRgb(88, 64, 45);
    // Black and white stay as they are, because 0 and 1 raised to a positive power do not change.
    QTest::newRow("black") << 0 << qRgb(0, 0, 0);
    QTest::newRow("white") << 255 << qRgb(255, 255, 255);
}

void ImageFilterTest::sepiaTone()
{
    QFETCH(int, grey);
    QFETCH(QRgb, expected);
    const QImage result = sepia(filled(3, 2, QImage::Format_RGB32, qRgb(grey, grey, grey)));
    QCOMPARE(result.format(), QImage::Format_RGB32);
    QCOMPARE(result.pixel(0, 0), expected);
    QCOMPARE(result.pixel(2, 1), expected);
}

void ImageFilterTest::gammaIdentityMakesOpaque()
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 128));
    // ARGB32 stores colour independently of alpha, so even a pixel with alpha 0 has a colour that
    // must survive when it is made opaque.
    image.setPixel(1, 0, qRgba(7, 250, 33, 0));
    const QImage result = ImageFilter().gamma(image, 1.0, 1.0, 1.0);
    QCOMPARE(result.format(), QImage::Format_ARGB32);
    QCOMPARE(result.pixel(0, 0), qRgba(200, 100, 50, 255));
    QCOMPARE(result.pixel(1, 0), qRgba(7, 250, 33, 255));
}

void ImageFilterTest::gammaPerChannelExponents()
{
    // Each exponent acts on its own channel only, in the order red, green, blue;
    // new values are truncated, not rounded.
    const QImage image = filled(1, 1, QImage::Format_RGB32, qRgb(100, 100, 100));
    const QImage result = ImageFilter().gamma(image, 2.0, 1.0, 0.5);
    // 255 * (100/255)^2 = 39.2..., 255 * (100/255)^0.5 = 159.68...
    QCOMPARE(result.pixel(0, 0), qRgb(39, 100, 159));

    const QImage swapped = ImageFilter().gamma(image, 0.5, 1.0, 2.0);
    QCOMPARE(swapped.pixel(0, 0), qRgb(159, 100, 39));
}

void ImageFilterTest::gammaVisitsEveryPixel()
{
    QImage image(3, 2, QImage::Format_RGB32);
    // Red runs through 10, 50, 90 and green through 5, 105, so no pixel starts out white and one
    // that is skipped stays visible.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 5, 0));
    const QImage result = ImageFilter().gamma(image, 0.0, 0.0, 0.0);
    // Exponent 0 maps every value, 0 included, to 255.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(result.pixel(x, y), qRgb(255, 255, 255));
}

// RGB16 is absent from this list: its 5 and 6 bit channels cannot hold the expected 150, 128, 107
// exactly.
void ImageFilterTest::gammaKeepsFormat_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("RGB32") << int(QImage::Format_RGB32);
    QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
    QTest::newRow("ARGB32 premultiplied") << int(QImage::Format_ARGB32_Premultiplied);
    QTest::newRow("RGB888") << int(QImage::Format_RGB888);
    QTest::newRow("RGBA8888") << int(QImage::Format_RGBA8888);
    QTest::newRow("RGBA64") << int(QImage::Format_RGBA64);
}

void ImageFilterTest::gammaKeepsFormat()
{
    QFETCH(int, format);
    const QImage image = filled(3, 2, QImage::Format(format), qRgb(128, 128, 128));
    const QImage result = ImageFilter().gamma(image, ImageFilter::SepiaRedExponent,
                                              ImageFilter::SepiaGreenExponent,
                                              ImageFilter::SepiaBlueExponent);
    QCOMPARE(int(result.format()), format);
    QCOMPARE(result.size(), image.size());
    QCOMPARE(result.pixel(2, 1), qRgb(150, 128, 107));
}

void ImageFilterTest::gammaOnColourlessFormats_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("Indexed8") << int(QImage::Format_Indexed8);
    QTest::newRow("Grayscale8") << int(QImage::Format_Grayscale8);
    QTest::newRow("Grayscale16") << int(QImage::Format_Grayscale16);
}

void ImageFilterTest::gammaOnColourlessFormats()
{
    QFETCH(int, format);
    // Palette and grey pictures cannot take the toned colours pixel by pixel;
    // the filter must still tone them rather than hand back grey.
    QImage image(2, 2, QImage::Format(format));
    if (image.format() == QImage::Format_Indexed8) {
        // In an Indexed8 picture, fill and setPixel take palette indices: 0 stands for the grey
        // 128 and 1 for 64. The other branch sets the same two greys as colours.
        image.setColorTable({qRgb(128, 128, 128), qRgb(64, 64, 64)});
        image.fill(0);
        image.setPixel(1, 1, 1);
    } else {
        image.fill(QColor(128, 128, 128));
        image.setPixelColor(1, 1, QColor(64, 64, 64));
    }
    const QImage result = ImageFilter().gamma(image, ImageFilter::SepiaRedExponent,
                                              ImageFilter::SepiaGreenExponent,
                                              ImageFilter::SepiaBlueExponent);
    // Only size and colours are compared, not the format, since a greyscale format could not hold
    // the toned result.
    QCOMPARE(result.size(), QSize(2, 2));
    QCOMPARE(result.pixel(0, 0), qRgb(150, 128, 107));
    QCOMPARE(result.pixel(1, 1), qRgb(88, 64, 45));
    // The input must still be grey, so the toning may not be done in the caller's palette or
    // pixels.
    QCOMPARE(image.pixel(0, 0), qRgb(128, 128, 128));

    // The same picture as sepia through the grey step.
    QCOMPARE(sepia(image).pixel(1, 1), qRgb(88, 64, 45));
}

void ImageFilterTest::gammaOutOfRangeKeepsPixel()
{
    // A negative exponent sends 0 to infinity: such a pixel keeps its value
    // (alpha included) instead of receiving garbage.
    QImage image(2, 1, QImage::Format_ARGB32);
    // Alpha 128 tells the two outcomes apart: a pixel that was computed becomes opaque, one that
    // was left alone keeps 128.
    image.setPixel(0, 0, qRgba(0, 10, 20, 128));
    // 255 counts as 1, and 1 to the power of -1 is still 1, so this pixel is in range and gets
    // written. The decision is thus made per pixel, not for the whole picture.
    image.setPixel(1, 0, qRgba(255, 255, 255, 128));
    const QImage result = ImageFilter().gamma(image, -1.0, 1.0, 1.0);
    QCOMPARE(result.pixel(0, 0), qRgba(0, 10, 20, 128));
    QCOMPARE(result.pixel(1, 0), qRgba(255, 255, 255, 255));

    // A NaN exponent gives NaN for every value but 255 (pow(1, NaN) is 1).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Only green gets the bad exponent, yet the first pixel stays as a whole: one channel out of
    // range is enough to leave all channels and alpha untouched.
    const QImage nanResult = ImageFilter().gamma(image, 1.0, nan, 1.0);
    QCOMPARE(nanResult.pixel(0, 0), qRgba(0, 10, 20, 128));
    QCOMPARE(nanResult.pixel(1, 0), qRgba(255, 255, 255, 255));
}

void ImageFilterTest::nullImages()
{
    ImageFilter filter(nullptr);
    // A null picture gives a null picture in both operations, so the sepia sequence needs no check
    // between its steps.
    QVERIFY(filter.GreyScale(QImage()).isNull());
    QVERIFY(filter.gamma(QImage(), 1.0, 1.0, 1.0).isNull());
    QVERIFY(sepia(QImage()).isNull());
}

KV_TEST_MAIN(ImageFilterTest)
#include "tst_imagefilter.moc"
