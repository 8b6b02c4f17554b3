// The one Exif reader of the program: orientation and capture date.
#include "KvTest.h"

#include "ExifReader.h"
#include "Fixtures.h"

#include <QDateTime>
#include <QFile>
#include <limits>

class ExifReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void pictures_data();
    void pictures();
    void storedValues_data();
    void storedValues();
};

void ExifReaderTest::pictures_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("hasExif");
    QTest::addColumn<bool>("hasOrientation");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QString>("date");

    QTest::newRow("orientation 6 and date") << "jpeg6+date" << true << true << 6 << "2021:07:04 13:14:15";
    QTest::newRow("orientation 2 (mirrored) as stored") << "jpeg2" << true << true << 2 << "";
    // Exif data without an orientation entry reports 0, unlike an entry with an unusable value,
    // which reads as 1 in storedValues.
    QTest::newRow("date without orientation") << "jpeg0+date" << true << false << 0 << "2021:07:04 13:14:15";
    QTest::newRow("name with umlauts") << "umlaut8" << true << true << 8 << "";
    QTest::newRow("JPEG without Exif") << "jpeg0" << false << false << 0 << "";
    QTest::newRow("PNG") << "png" << false << false << 0 << "";
    // Input that cannot be read gives the same empty facts as a picture without Exif, so callers
    // see no separate error here.
    QTest::newRow("missing file") << "missing" << false << false << 0 << "";
    QTest::newRow("text named .jpg") << "text" << false << false << 0 << "";
    QTest::newRow("JPEG cut short") << "truncated" << false << false << 0 << "";
}

void ExifReaderTest::pictures()
{
    QFETCH(QString, kind);
    QFETCH(bool, hasExif);
    QFETCH(bool, hasOrientation);
    QFETCH(int, orientation);
    QFETCH(QString, date);

    // A fresh fixture directory per row lets several rows use the name a.jpg.
    kvtest::FixtureDir dir;
    QVERIFY(dir.isValid());
    // The same moment as the "2021:07:04 13:14:15" in the rows. The reader hands the date back in
    // that Exif spelling, with colons between year, month and day, not as a QDateTime.
    const QDateTime captured(QDate(2021, 7, 4), QTime(13, 14, 15));
    QString path;
    if (kind == "jpeg6+date")
        path = dir.jpeg("a.jpg", QSize(64, 48), 6, captured);
    else if (kind == "jpeg2")
        path = dir.jpeg("a.jpg", QSize(64, 48), 2);
    else if (kind == "jpeg0+date")
        path = dir.jpeg("a.jpg", QSize(64, 48), 0, captured);
    else if (kind == "umlaut8")
        path = dir.jpeg(kvtest::umlautFileName(), QSize(64, 48), 8);
    else if (kind == "jpeg0")
        path = dir.jpeg("a.jpg");
    else if (kind == "png")
        path = dir.png("a.png");
    else if (kind == "missing")
        path = dir.filePath("fehlt.jpg");
    else if (kind == "text")
        path = dir.textFile("text.jpg", "kein Bild");
    else if (kind == "truncated")
        path = dir.truncatedJpeg("kurz.jpg", QSize(640, 480), 1);
    // A kind that matches no branch leaves the path empty and fails here; otherwise a mistyped row
    // could pass for a missing file. The "missing" row itself has a path, only no file behind it.
    QVERIFY(!path.isEmpty());

    const exifreader::ExifFacts facts = exifreader::read(path);
    QCOMPARE(facts.hasExif, hasExif);
    QCOMPARE(facts.hasOrientation, hasOrientation);
    QCOMPARE(facts.orientation, orientation);
    QCOMPARE(facts.captureDate, date);
}

void ExifReaderTest::storedValues_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("orientation");

    // The fraction is dropped before the value counts as an orientation, so 8.9 becomes the valid
    // 8 and is neither rounded to 9 nor refused.
    QTest::newRow("8.9 truncated") << 8.9 << 8;
    // 0 and 9 are the nearest values outside the valid range 1 to 8. Everything outside it falls
    // back to 1, the upright position.
    QTest::newRow("0") << 0.0 << 1;
    QTest::newRow("9") << 9.0 << 1;
    QTest::newRow("negative") << -6.0 << 1;
    // 1e300 and NaN do not fit into an int, and converting them is undefined in C++, so the range
    // has to be tested on the double before any conversion.
    QTest::newRow("huge") << 1e300 << 1;
    QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 1;
}

void ExifReaderTest::storedValues()
{
    QFETCH(double, value);
    QFETCH(int, orientation);

    // The file starts with orientation 6, which no row expects, so a result of 6 would mean that
    // the overwritten value was not the one read.
    kvtest::FixtureDir dir;
    const QString path = dir.jpeg("a.jpg", QSize(64, 48), 6);
    QVERIFY(!path.isEmpty());
    QVERIFY(kvtest::writeOrientationValue(path, value));
    const exifreader::ExifFacts facts = exifreader::read(path);
    // The entry exists even if its value is unusable, so hasOrientation stays true while
    // orientation falls back to 1.
    QVERIFY(facts.hasOrientation);
    QCOMPARE(facts.orientation, orientation);
}

KV_TEST_MAIN(ExifReaderTest)
#include "tst_exifreader.moc"
