// Picture effects on a canvas picture.
#include "KvTest.h"

#include "CPixmap.h"
#include "ImageFilter.h"

#include <QGuiApplication>
#include <QTemporaryDir>

namespace {

QImage oneColour(QRgb colour, QSize size = QSize(4, 3))
{
    QImage image(size, QImage::Format_ARGB32);
    // fromRgba keeps the alpha; the QColor constructor that takes a QRgb would make the colour
    // opaque.
    image.fill(QColor::fromRgba(colour));
    return image;
}

// A pixmap keeps its pixels premultiplied: compare in that form.
QRgb shownPixel(const CPixmap& pixmap, int x = 0, int y = 0)
{
    // pixel() returns the stored value of this format unchanged, so expected colours must go
    // through qPremultiply before the comparison.
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(x, y);
}

// Gives plain, not premultiplied colours. With partial alpha the conversion can shift them
// slightly, so whiteTransparency compares just the alpha of such pixels.
QImage shownImage(const CPixmap& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Four different pixels, so that a mirroring shows.
QImage quadrants()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    // Top row red and green, bottom row blue and light grey, all opaque.
    image.setPixel(0, 0, qRgb(200, 10, 10));
    image.setPixel(1, 0, qRgb(10, 200, 10));
    image.setPixel(0, 1, qRgb(10, 10, 200));
    image.setPixel(1, 1, qRgb(240, 240, 240));
    return image;
}

} // namespace

// Each test builds its own picture. What they share is the application's stack of override
// cursors, which addEffect pops and cleanup() empties.
class GraphEditorEffectsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs this after each test function and data row, also after a failed one, so a cursor
    // left behind cannot reach the next row.
    void cleanup()
    {
        // restoreOverrideCursor() removes one cursor from the stack, hence the loop.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void effectRegisteredAsMetaType();
    void pixelEffects_data();
    void pixelEffects();
    void effectList_data();
    void effectList();
    void mirrorings();
    void sepiaShowsUnmirroredSource();
    void cropCopiesRectangle();
    void whiteTransparency();
    void clearRestoresImageSource();
    void clearReloadsFile();
    void unreadableFileGivesNullPicture();
    void everyEffectPopsOneOverrideCursor_data();
    void everyEffectPopsOneOverrideCursor();
};

void GraphEditorEffectsTest::effectRegisteredAsMetaType()
{
    // The lookup by name comes before fromValue, because using the type in a QVariant could
    // register it and hide a missing registration.
    QVERIFY(QMetaType::fromName("PictureEffect").isValid());
    const PictureEffect effect(9, 9.0, QRect(1, 2, 3, 4));
    const QVariant value = QVariant::fromValue(effect);
    QCOMPARE(value.value<PictureEffect>(), effect);

    // The default type -1 is also the code that empties the effect list, as the "clear all" row
    // shows.
    const PictureEffect none;
    QCOMPARE(none.type, -1);
    QCOMPARE(none.param, 0.0);
    QVERIFY(none.croppingRect.isNull());
}

void GraphEditorEffectsTest::pixelEffects_data()
{
    QTest::addColumn<QRgb>("input");
    QTest::addColumn<PictureEffect>("effect");
    QTest::addColumn<QRgb>("expected");

    // Each channel becomes 255 minus itself, 255 - 10 = 245, and the alpha stays 128.
    QTest::newRow("invert keeps alpha") << qRgba(10, 20, 30, 128) << PictureEffect(3) << qRgba(245, 235, 225, 128);
    // The colour stays and the alpha changes. The expected 126 equals qGray of the input: (200 *
    // 11 + 100 * 16 + 50 * 5) / 32 = 126.6, cut to 126.
    QTest::newRow("auto blend 0.5") << qRgb(200, 100, 50) << PictureEffect(10, 0.5) << qRgba(200, 100, 50, 126);
    QTest::newRow("auto blend keeps white") << qRgb(255, 255, 255) << PictureEffect(10, 1.0) << qRgb(255, 255, 255);
    QTest::newRow("auto blend clears black") << qRgb(0, 0, 0) << PictureEffect(10, 0.0) << qRgba(0, 0, 0, 0);
    // Code 4 takes the plain mean, (10 + 20 + 31) / 3 = 20.3, cut to 20; qGray would give 18. Code
    // 5 in the next row uses the weighted grey, 126, where the mean would be 116.
    QTest::newRow("mean grey") << qRgba(10, 20, 31, 255) << PictureEffect(4) << qRgb(20, 20, 20);
    QTest::newRow("black and white is opaque grey")
        << qRgba(200, 100, 50, 255) << PictureEffect(5) << qRgb(126, 126, 126);
    QTest::newRow("code 0") << qRgb(1, 2, 3) << PictureEffect(0) << qRgb(1, 2, 3);
    QTest::newRow("code 6") << qRgb(1, 2, 3) << PictureEffect(6) << qRgb(1, 2, 3);
    // Code 8 leaves the pixels alone like 0 and 6, but unlike them it enters the effect list.
    QTest::newRow("opacity record") << qRgb(1, 2, 3) << PictureEffect(8, 0.5) << qRgb(1, 2, 3);
}

void GraphEditorEffectsTest::pixelEffects()
{
    QFETCH(QRgb, input);
    QFETCH(PictureEffect, effect);
    QFETCH(QRgb, expected);

    CPixmap pixmap(oneColour(input));
    pixmap.addEffect(effect);
    // For the invert row this compares premultiplied values: 245 at alpha 128 is stored as about
    // 123.
    QCOMPARE(shownPixel(pixmap), qPremultiply(expected));
    QCOMPARE(pixmap.size(), QSize(4, 3));
}

void GraphEditorEffectsTest::effectList_data()
{
    QTest::addColumn<QList<PictureEffect>>("applied");
    QTest::addColumn<QList<PictureEffect>>("recorded");

    // Reaches one column past the 2 x 2 picture, and is still recorded with its full width.
    const QRect crop(1, 0, 2, 2);
    QTest::newRow("code 0") << QList<PictureEffect>{PictureEffect(0)} << QList<PictureEffect>{};
    QTest::newRow("code 6") << QList<PictureEffect>{PictureEffect(6)} << QList<PictureEffect>{};
    QTest::newRow("opacity") << QList<PictureEffect>{PictureEffect(8, 0.5)}
                             << QList<PictureEffect>{PictureEffect(8, 0.5)};
    // Sepia drops what was recorded before it, because it starts again from the source picture;
    // sepiaShowsUnmirroredSource checks the pixels for this.
    QTest::newRow("mirrorings then sepia") << QList<PictureEffect>{PictureEffect(1), PictureEffect(2), PictureEffect(7)}
                                           << QList<PictureEffect>{PictureEffect(7)};
    QTest::newRow("black and white clears") << QList<PictureEffect>{PictureEffect(3), PictureEffect(5)}
                                            << QList<PictureEffect>{PictureEffect(5)};
    QTest::newRow("clear all") << QList<PictureEffect>{PictureEffect(3), PictureEffect(4), PictureEffect(-1)}
                               << QList<PictureEffect>{};
    // None of 2, 3 and 10 clears the list, in contrast to 5 and 7, so all stay in the order
    // applied.
    QTest::newRow("order kept") << QList<PictureEffect>{PictureEffect(2), PictureEffect(3), PictureEffect(10, 0.25)}
                                << QList<PictureEffect>{PictureEffect(2), PictureEffect(3), PictureEffect(10, 0.25)};
    // The record's parameter is 9.0 whatever the caller passed, here 0.0.
    QTest::newRow("crop recorded with 9") << QList<PictureEffect>{PictureEffect(9, 0.0, crop)}
                                          << QList<PictureEffect>{PictureEffect(9, 9.0, crop)};
    QTest::newRow("null crop") << QList<PictureEffect>{PictureEffect(9, 0.0, QRect())} << QList<PictureEffect>{};
}

void GraphEditorEffectsTest::effectList()
{
    QFETCH(QList<PictureEffect>, applied);
    QFETCH(QList<PictureEffect>, recorded);

    CPixmap pixmap(quadrants());
    for (const PictureEffect& effect : applied)
        pixmap.addEffect(effect);
    QCOMPARE(pixmap.effects(), recorded);
}

// Code 1 swaps left and right, code 2 top and bottom. The second works on the result of the first,
// so together they turn the picture by 180 degrees and the light grey corner ends at the top left.
void GraphEditorEffectsTest::mirrorings()
{
    CPixmap pixmap(quadrants());
    pixmap.addEffect(PictureEffect(1));
    QImage shown = shownImage(pixmap);
    QCOMPARE(shown.pixel(0, 0), qRgb(10, 200, 10));
    QCOMPARE(shown.pixel(1, 1), qRgb(10, 10, 200));

    pixmap.addEffect(PictureEffect(2));
    shown = shownImage(pixmap);
    QCOMPARE(shown.pixel(0, 0), qRgb(240, 240, 240));
    QCOMPARE(shown.pixel(1, 1), qRgb(200, 10, 10));
}

void GraphEditorEffectsTest::sepiaShowsUnmirroredSource()
{
    CPixmap pixmap(quadrants());
    pixmap.addEffect(PictureEffect(1));
    pixmap.addEffect(PictureEffect(2));
    pixmap.addEffect(PictureEffect(7));

    ImageFilter filter;
    // The expected picture is made from the untouched quadrants: first grey, then a gamma with its
    // own exponent per channel, which gives the tint. Since the source pixels differ, a mirroring
    // left over would show.
    const QImage expected = filter.gamma(filter.GreyScale(quadrants()), ImageFilter::SepiaRedExponent,
                                         ImageFilter::SepiaGreenExponent, ImageFilter::SepiaBlueExponent);
    const QImage shown = shownImage(pixmap);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            QCOMPARE(shown.pixel(x, y), expected.pixel(x, y));
    // Really a tone, not grey.
    QVERIFY(qRed(shown.pixel(1, 1)) > qBlue(shown.pixel(1, 1)));
}

void GraphEditorEffectsTest::cropCopiesRectangle()
{
    CPixmap pixmap(quadrants());
    // Takes the right column. Its pixels get new coordinates from 0, so the old (1, 0) is now (0,
    // 0).
    pixmap.addEffect(PictureEffect(9, 0.0, QRect(1, 0, 1, 2)));
    QCOMPARE(pixmap.size(), QSize(1, 2));
    const QImage shown = shownImage(pixmap);
    QCOMPARE(shown.pixel(0, 0), qRgb(10, 200, 10));
    QCOMPARE(shown.pixel(0, 1), qRgb(240, 240, 240));
}

void GraphEditorEffectsTest::whiteTransparency()
{
    // RGB32 has no alpha channel, so the alpha found later comes from toWhiteTransparent().
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(252, 251, 250));
    image.setPixel(1, 0, qRgb(249, 255, 255));
    image.setPixel(2, 0, qRgb(255, 255, 255));
    CPixmap pixmap(image);
    pixmap.toWhiteTransparent();

    QVERIFY(pixmap.hasAlpha());
    const QImage shown = shownImage(pixmap);
    // Alpha 4 is 255 - 251, with 251 the mean of 252, 251 and 250. Pure white gives 0 in the same
    // way. The middle pixel stays opaque because its red is 249, while a lowest channel of 250
    // still counts as near-white.
    QCOMPARE(qAlpha(shown.pixel(0, 0)), 4);
    QCOMPARE(shown.pixel(1, 0), qRgb(249, 255, 255));
    QCOMPARE(qAlpha(shown.pixel(2, 0)), 0);
    QVERIFY(pixmap.effects().isEmpty()); // not recorded

    // Clearing brings the near-white back.
    pixmap.clearEffects();
    QCOMPARE(shownImage(pixmap).pixel(0, 0), qRgb(252, 251, 250));
}

// The source image must survive both a colour change and a crop: after clearing, the size is 2 x 2
// again, not 1 x 1.
void GraphEditorEffectsTest::clearRestoresImageSource()
{
    CPixmap pixmap(quadrants());
    pixmap.addEffect(PictureEffect(3));
    pixmap.addEffect(PictureEffect(9, 0, QRect(0, 0, 1, 1)));
    pixmap.clearEffects();
    QVERIFY(pixmap.effects().isEmpty());
    QCOMPARE(pixmap.size(), QSize(2, 2));
    QCOMPARE(shownImage(pixmap).pixel(0, 0), qRgb(200, 10, 10));
}

void GraphEditorEffectsTest::clearReloadsFile()
{
    // Declared before the pixmap and alive to the end of the test, so the file still exists when
    // clearEffects() runs.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("bild.png"));
    QImage white(5, 4, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(white.save(path));

    CPixmap pixmap(path);
    QVERIFY(!pixmap.isNull());
    pixmap.toWhiteTransparent();
    // Proves that the picture did change; otherwise the white pixel at the end would say nothing
    // about the clearing.
    QCOMPARE(qAlpha(shownImage(pixmap).pixel(0, 0)), 0);

    pixmap.clearEffects();
    QVERIFY(pixmap.effects().isEmpty());
    QCOMPARE(pixmap.size(), QSize(5, 4));
    QCOMPARE(shownImage(pixmap).pixel(0, 0), qRgb(255, 255, 255));
}

void GraphEditorEffectsTest::unreadableFileGivesNullPicture()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    CPixmap missing(dir.filePath(QStringLiteral("fehlt.png")));
    QVERIFY(missing.isNull());
    // Effects on a null picture are still recorded and change nothing.
    missing.addEffect(PictureEffect(3));
    missing.addEffect(PictureEffect(10, 0.5));
    QVERIFY(missing.isNull());
    // The list counts the effects requested, even though there were no pixels to change.
    QCOMPARE(missing.effects().size(), 2);
}

void GraphEditorEffectsTest::everyEffectPopsOneOverrideCursor_data()
{
    QTest::addColumn<int>("code");
    // The range takes in -1, which clears, 0 and 6, which do nothing, and 11, so the cursor rule
    // is tested apart from what a code does.
    for (int code = -1; code <= 11; ++code)
        QTest::addRow("code %d", code) << code;
}

// The caller sets a wait cursor before an effect and addEffect takes it away. Two cursors are set,
// so that removing none or both in one call would be noticed.
void GraphEditorEffectsTest::everyEffectPopsOneOverrideCursor()
{
    QFETCH(int, code);
    CPixmap pixmap(quadrants());
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The rectangle matters for the crop, code 9. It fits both times, since the first crop leaves
    // a 1 x 1 picture.
    pixmap.addEffect(PictureEffect(code, 0.5, QRect(0, 0, 1, 1)));
    QVERIFY(QGuiApplication::overrideCursor());
    pixmap.addEffect(PictureEffect(code, 0.5, QRect(0, 0, 1, 1)));
    QVERIFY(!QGuiApplication::overrideCursor());
    // Without a cursor to remove nothing happens.
    pixmap.addEffect(PictureEffect(code));
    QVERIFY(!QGuiApplication::overrideCursor());
}

KV_TEST_MAIN(GraphEditorEffectsTest)
#include "tst_grapheditor_effects.moc"
