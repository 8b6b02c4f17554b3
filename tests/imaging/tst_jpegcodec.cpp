// The rule by which a JPEG file counts as damaged, and that the whole-picture
// decode of the upload and the scaled decode of the thumbnails follow it
// alike.
#include "KvTest.h"

#include "Fixtures.h"
#include "JpegCodec.h"
#include "TurboJpegDecoder.h"

#include <QFile>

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

} // namespace

class JpegCodecTest : public QObject
{
    Q_OBJECT

private slots:
    void damage_data();
    void damage();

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
}

KV_TEST_MAIN(JpegCodecTest)
#include "tst_jpegcodec.moc"
