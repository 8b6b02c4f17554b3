// The rule by which a JPEG file counts as damaged, and that the whole-picture
// decode of the upload, the scaled decode of the thumbnails and the intake's
// one decode that yields picture and verdict together follow it alike.
#include "KvTest.h"

#include "Fixtures.h"
#include "JpegCodec.h"
#include "TurboJpegDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <turbojpeg.h>

namespace {

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True when TurboJPEG decodes the bytes with a warning: the case in which
// the rule has to tell harmless from damaging.
bool decodesWithWarning(const QByteArray& jpeg)
{
    tjhandle handle = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colorspace = 0;
    auto* source = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.constData()));
    bool warned = false;
    if (tjDecompressHeader3(handle, source, static_cast<unsigned long>(jpeg.size()), &width, &height, &subsampling,
                            &colorspace)
        == 0) {
        QByteArray pixels(width * height * 3, Qt::Uninitialized);
        warned = tjDecompress2(handle, source, static_cast<unsigned long>(jpeg.size()),
                               reinterpret_cast<unsigned char*>(pixels.data()), width, 0, height, TJPF_RGB, 0)
                     != 0
                 && tjGetErrorCode(handle) == TJERR_WARNING;
    }
    tjDestroy(handle);
    return warned;
}

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    return writer.write(image) ? bytes : QByteArray();
}

} // namespace

class JpegCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void damage_data();
    void damage();
    void readIntact_data();
    void readIntact();
    void readIntact_keepsColourSpace();
    void fourColour_data();
    void fourColour();

private:
    kvtest::FixtureDir fixtures;
};

void JpegCodecTest::damage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("damaged");

    QTest::newRow("intact") << "intact" << false << false;
    QTest::newRow("cut at 60 %") << "truncated" << true << true;
    QTest::newRow("stray bytes before the end marker") << "stray" << true << false;
    // Restart markers split the scan; bytes the decoder skips before one of
    // them stood where picture data belonged.
    QTest::newRow("restart markers") << "restarts" << false << false;
    QTest::newRow("stray bytes before RST0") << "rst0" << true << true;
    QTest::newRow("stray bytes before RST7") << "rst7" << true << true;
}

void JpegCodecTest::damage()
{
    QFETCH(QString, kind);
    QFETCH(bool, warns);
    QFETCH(bool, damaged);
    const QSize size(800, 600);
    QString path;
    if (kind == "intact")
        path = fixtures.jpeg(kind + ".jpg", size);
    else if (kind == "truncated")
        path = fixtures.truncatedJpeg(kind + ".jpg", size, 60);
    else if (kind == "restarts")
        path = fixtures.jpegWithRestarts(kind + ".jpg", size);
    else if (kind.startsWith("rst"))
        path = fixtures.jpegWithRestarts(kind + ".jpg", size, kind.mid(3).toInt());
    else
        path = fixtures.jpegWithStrayBytes(kind + ".jpg", size);
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(decodesWithWarning(bytes), warns);

    QCOMPARE(jpegcodec::isDamaged(bytes), damaged);

    // The upload's decode and its reading of a file.
    bool corrupt = !damaged;
    const QImage whole = jpegcodec::decode(bytes, &corrupt);
    QCOMPARE(whole.isNull(), damaged);
    QCOMPARE(corrupt, damaged);
    if (!damaged) {
        QCOMPARE(whole.size(), size);
        QCOMPARE(whole.pixelColor(5, 5).red() > 200 && whole.pixelColor(5, 5).green() < 60, true);
    }
    QCOMPARE(jpegcodec::readPicture(bytes).isNull(), damaged);

    // The thumbnails' scaled decode.
    TurboJpegDecoder decoder(191, 191);
    const QImage thumb = decoder.decompress(bytes);
    QCOMPARE(thumb.isNull(), damaged);
    QCOMPARE(decoder.lastDataCorrupt(), damaged);

    // The intake's one decode, whole and fitted into a box.
    for (const QSize& fit : {QSize(), QSize(300, 300)}) {
        bool told = !damaged;
        const QImage taken = jpegcodec::readIntact(path, fit, &told);
        QCOMPARE(taken.isNull(), damaged);
        QCOMPARE(told, damaged);
        if (!damaged)
            QCOMPARE(taken.size(), fit.isEmpty() ? size : QSize(300, 225));
    }
}

// The intake's decode gives the picture the image reader gave, at the size
// it was asked for (fitted into the box, keeping the aspect ratio, small
// pictures enlarged like the reader's scaled read), right way round, in
// colour and with its colour space; what is no picture gives none and is
// not called damaged.
void JpegCodecTest::readIntact_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("fit");
    QTest::addColumn<QSize>("expected");

    const QImage quadrants = kvtest::quadrantImage(QSize(800, 600));
    const QByteArray jpeg = encoded(quadrants, "jpeg");
    QTest::newRow("jpeg whole") << jpeg << "whole.jpg" << QSize() << QSize(800, 600);
    QTest::newRow("jpeg fitted at a library scale") << jpeg << "scale.jpg" << QSize(400, 400) << QSize(400, 300);
    QTest::newRow("jpeg fitted between scales") << jpeg << "between.jpg" << QSize(1500, 333) << QSize(444, 333);
    QTest::newRow("jpeg enlarged") << jpeg << "enlarged.jpg" << QSize(1500, 1500) << QSize(1500, 1125);
    const QImage tall = kvtest::quadrantImage(QSize(4000, 3000)).transformed(QTransform().rotate(90));
    QTest::newRow("large upright jpeg fitted") << encoded(tall, "jpeg") << "upright.jpg" << QSize(1500, 1500) << QSize(1125, 1500);
    QTest::newRow("grey jpeg") << encoded(quadrants.convertToFormat(QImage::Format_Grayscale8), "jpeg") << "grey.jpg"
                               << QSize() << QSize(800, 600);
    QTest::newRow("png fitted") << encoded(quadrants, "png") << "fitted.png" << QSize(400, 400) << QSize(400, 300);
    QTest::newRow("no picture") << QByteArray(3000, 'x') << "nothing.jpg" << QSize() << QSize();
    QTest::newRow("empty") << QByteArray() << "empty.jpg" << QSize(400, 400) << QSize();
}

void JpegCodecTest::readIntact()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QSize, fit);
    QFETCH(QSize, expected);
    const QString path = fixtures.textFile(name, bytes);
    QVERIFY(!path.isEmpty());
    bool damaged = true;
    const QImage image = jpegcodec::readIntact(path, fit, &damaged);
    QVERIFY(!damaged);
    if (!expected.isValid()) {
        QVERIFY(image.isNull());
        return;
    }
    QCOMPARE(image.size(), expected);
    // Beside the image reader's scaled read of the same file.
    QImageReader reader(path);
    reader.setScaledSize(expected);
    const QImage byReader = reader.read();
    QCOMPARE(byReader.size(), expected);
    const int w = expected.width();
    const int h = expected.height();
    const QPoint corners[4] = {{4, 4}, {w - 5, 4}, {4, h - 5}, {w - 5, h - 5}};
    for (const QPoint& corner : corners) {
        const QColor seen = image.pixelColor(corner);
        const QColor read = byReader.pixelColor(corner);
        QVERIFY2(near(seen, read), qPrintable(QStringLiteral("%1,%2: %3, the reader %4")
                                                  .arg(corner.x())
                                                  .arg(corner.y())
                                                  .arg(seen.name(), read.name())));
    }
    // And the quadrants where they belong (the upright row is the quadrant
    // picture turned clockwise).
    if (QString::fromLatin1(QTest::currentDataTag()).startsWith(QLatin1String("grey")))
        return;
    const QImage reference = h > w ? image.transformed(QTransform().rotate(-90)) : image;
    const QPoint turned[4] = {{4, 4},
                              {reference.width() - 5, 4},
                              {4, reference.height() - 5},
                              {reference.width() - 5, reference.height() - 5}};
    for (int q = 0; q < 4; ++q) {
        const QColor seen = reference.pixelColor(turned[q]);
        QVERIFY2(near(seen, kvtest::kQuadrantColors[q]),
                 qPrintable(QStringLiteral("%1: %2").arg(q).arg(seen.name())));
    }
}

// The colour space of the file's ICC profile comes with the picture.
void JpegCodecTest::readIntact_keepsColourSpace()
{
    QImage picture = kvtest::quadrantImage(QSize(320, 240));
    picture.setColorSpace(QColorSpace::DisplayP3);
    const QString path = fixtures.textFile(QStringLiteral("p3.jpg"), encoded(picture, "jpeg"));
    QVERIFY(!path.isEmpty());
    QCOMPARE(jpegcodec::readIntact(path).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
    QCOMPARE(jpegcodec::readIntact(path, QSize(100, 100)).colorSpace(), QColorSpace(QColorSpace::DisplayP3));
}

// A four-colour JPEG, which the TurboJPEG paths leave to the image reader:
// read whole, it gives its picture; cut short, the reader would fill it
// grey, and every way of reading refuses it as damaged.
void JpegCodecTest::fourColour_data()
{
    QTest::addColumn<int>("keepPercent");
    QTest::addColumn<bool>("damaged");
    QTest::newRow("whole") << 100 << false;
    QTest::newRow("cut at 50 %") << 50 << true;
}

void JpegCodecTest::fourColour()
{
    QFETCH(int, keepPercent);
    QFETCH(bool, damaged);
    const QString path = fixtures.cmykJpeg(QStringLiteral("cmyk_%1.jpg").arg(keepPercent), QSize(800, 600),
                                           keepPercent);
    QVERIFY(!path.isEmpty());
    const QByteArray bytes = fileBytes(path);
    QVERIFY(!QImage(path).isNull()); // the reader alone takes either

    QCOMPARE(jpegcodec::isDamaged(bytes), damaged);
    const QImage upload = jpegcodec::readPicture(bytes);
    QCOMPARE(upload.isNull(), damaged);
    bool told = !damaged;
    const QImage intake = jpegcodec::readIntact(path, QSize(400, 400), &told);
    QCOMPARE(intake.isNull(), damaged);
    QCOMPARE(told, damaged);
    if (!damaged) {
        QCOMPARE(upload.size(), QSize(800, 600));
        QCOMPARE(intake.size(), QSize(400, 300));
        QVERIFY2(near(upload.pixelColor(10, 10), kvtest::kQuadrantColors[0]),
                 qPrintable(upload.pixelColor(10, 10).name()));
        QImageReader reader(path);
        reader.setScaledSize(QSize(400, 300));
        const QImage byReader = reader.read();
        QVERIFY2(near(intake.pixelColor(395, 295), byReader.pixelColor(395, 295)),
                 qPrintable(intake.pixelColor(395, 295).name() + QLatin1Char(' ')
                            + byReader.pixelColor(395, 295).name()));
    }
}

KV_TEST_MAIN(JpegCodecTest)
#include "tst_jpegcodec.moc"
