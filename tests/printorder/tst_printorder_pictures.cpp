// Thumbnails, scaled JPEG decoding, working copies, Exif reading, default
// crops and the stopping of the thumbnail tasks of the print-order page.
#include "KvTest.h"
#include "Fixtures.h"

#include "OrderWidget.h"
#include "PictureWork.h"
#include "PictureHash.h"
#include "PicturePool.h"
#include "PrintTestSupport.h"
#include "SlowFile.h"
#include "TurboJpegDecoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace {

// A file that can't be opened gives the same empty array as an empty file. Two missing files would
// therefore compare equal, so check existence first where that matters.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each channel is compared by itself: 195 passes for 255, 194 does not. The wide margin absorbs
// JPEG loss and scaling, so it suits telling strongly different colours apart, not checking exact
// values.
bool near(const QColor& a, const QColor& b, int tolerance = 60)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Name, size and modification time of every file in a folder.
QStringList listing(const QString& path)
{
    // One line of text per file, sorted by name, so two listings can be compared as plain lists. A
    // rewritten file shows up through its size or time even when its name stays the same.
    QStringList result;
    // Hidden files are listed too, so that a temporary file with a leading dot would be noticed.
    const QFileInfoList files = QDir(path).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& fi : files)
        result << fi.fileName() + QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ')
                + QString::number(fi.lastModified().toMSecsSinceEpoch());
    return result;
}

} // namespace

// Qt Test runs the private slots in the order they stand here and calls a slot ending in _data
// first to build the rows of its namesake. The tests share one fixture folder and the
// application's data folder, so each test or row uses file names of its own. Expected colours rely
// on pictures made of four coloured quadrants, numbered 0 top left, 1 top right, 2 bottom left, 3
// bottom right.
class TestPrintPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test leave out the test functions, so none of them
        // runs without a usable folder.
        QVERIFY(fixtures.isValid());
    }

    void loadThumbnail_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        // 0 is also what GetExif reports for a picture without an orientation.
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<int>("topLeftQuadrant"); // which stored quadrant ends up top left

        // A JPEG keeps the size the decoder's scale gives it: 4000 / 8 = 500 and 3000 / 8 = 375.
        // It is not shrunk further to 191.
        QTest::newRow("jpeg 4000x3000 at 1/8") << "jpeg" << QSize(4000, 3000) << 0 << QSize(500, 375) << 0;
        // Pictures that don't take the scaled JPEG path are fitted into 191 x 191 with their
        // proportions kept: 191 * 3000 / 4000 = 143.25, which becomes 143.
        QTest::newRow("png 4000x3000 fitted") << "png" << QSize(4000, 3000) << 0 << QSize(191, 143) << 0;
        // Scaled sides are rounded up: 764 * 3 / 8 = 286.5 becomes 287 and 500 * 3 / 8 = 187.5
        // becomes 188.
        QTest::newRow("jpeg 764x500 at 3/8") << "jpeg" << QSize(764, 500) << 0 << QSize(287, 188) << 0;
        // Small pictures are enlarged by the decoder as well, so a thumbnail can be larger than
        // its source.
        QTest::newRow("jpeg 100x80 at 2/1") << "jpeg" << QSize(100, 80) << 0 << QSize(200, 160) << 0;
        QTest::newRow("jpeg 382x382 exactly 1/2") << "jpeg" << QSize(382, 382) << 0 << QSize(191, 191) << 0;
        // Orientation 6: turned by 90 degrees after scaling; bottom left comes to the top left.
        QTest::newRow("jpeg orientation 6") << "jpeg" << QSize(4000, 3000) << 6 << QSize(375, 500) << 2;
        // Half a turn keeps the size at 200 x 150, so here the colour alone shows that the picture
        // was turned: bottom right comes to the top left.
        QTest::newRow("jpeg orientation 3") << "jpeg" << QSize(1600, 1200) << 3 << QSize(200, 150) << 3;
        // A quarter turn to the left swaps the sides and brings the top right quadrant to the top
        // left.
        QTest::newRow("jpeg orientation 8") << "jpeg" << QSize(1600, 1200) << 8 << QSize(150, 200) << 1;
        // Mirrored orientations are not acted on.
        QTest::newRow("jpeg orientation 5 no turn") << "jpeg" << QSize(1600, 1200) << 5 << QSize(200, 150) << 0;
        QTest::newRow("cmyk jpeg fitted by the reader") << "cmyk" << QSize(1600, 1200) << 0 << QSize(191, 143) << 0;
    }

    void loadThumbnail()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        QFETCH(int, orientation);
        QFETCH(QSize, expected);
        QFETCH(int, topLeftQuadrant);

        // Kind, size and orientation all go into the name, for example thumb_jpeg_4000x3000_6.jpg.
        // Rows that differ in just one of them still get separate files in the shared folder.
        const QString name = QStringLiteral("thumb_%1_%2x%3_%4.%5")
                                 .arg(kind).arg(size.width()).arg(size.height()).arg(orientation)
                                 .arg(kind == QLatin1String("png") ? "png" : "jpg");
        // The orientation is handed to the plain JPEG fixture alone; the PNG and CMYK rows must
        // keep 0 in that column.
        const QString source = kind == QLatin1String("png")    ? fixtures.png(name, size)
                               : kind == QLatin1String("cmyk") ? fixtures.cmykJpeg(name, size)
                                                               : fixtures.jpeg(name, size, orientation);
        QVERIFY(!source.isEmpty());
        const QString target = fixtures.filePath(name + QStringLiteral(".thumb.jpg"));
        // The call does its work before it returns, so the target can be read straight away
        // without waiting.
        OrderWidget::LoadThumbnail(source, target);

        QImage thumb(target);
        QVERIFY2(!thumb.isNull(), qPrintable(target));
        QCOMPARE(thumb.size(), expected);
        // The size can't reveal a wrong turn, since a left and a right turn give the same one. The
        // point lies two pixels inside the corner, clear of the outermost edge.
        QVERIFY2(near(thumb.pixelColor(2, 2), kvtest::kQuadrantColors[topLeftQuadrant]),
                 qPrintable(thumb.pixelColor(2, 2).name()));
        // It carries the mark that its picture was checked, so that taking
        // the picture again needs no second decode for the check.
        QVERIFY(picturework::thumbnailChecked(target));
        // The source has to come out unmarked, otherwise a check that says yes to any picture
        // would pass too.
        QVERIFY(!picturework::thumbnailChecked(source));
        // No temporary file is left beside the thumbnail.
        const QStringList leftovers = QDir(fixtures.path()).entryList({name + QStringLiteral(".thumb.jpg.*")});
        // The pattern asks for a further dot after .jpg, so the finished thumbnail is not counted
        // as a leftover. Any names found are printed with the failure.
        QVERIFY2(leftovers.isEmpty(), qPrintable(leftovers.join(',')));
    }

    void brokenPicturesMakeNoThumbnail_data()
    {
        // The files are written while the table is built, so a row carries nothing but a path. The
        // cut header is given its length, 8, because it holds a zero byte, at which a plain C
        // string would end.
        QTest::addColumn<QString>("source");
        // Cut inside its first marker: not even the image reader finds a picture.
        QTest::newRow("jpeg cut in its header")
            << fixtures.textFile(QStringLiteral("cut_header.jpg"), QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8));
        QTest::newRow("text named jpg")
            << fixtures.textFile(QStringLiteral("text.jpg"), QByteArray("no picture at all"));
        QTest::newRow("missing file") << fixtures.filePath(QStringLiteral("does-not-exist.jpg"));
        // The image reader would fill the missing part grey; the lab would
        // print it so.
        QTest::newRow("jpeg cut in its scan data")
            << fixtures.truncatedJpeg(QStringLiteral("cut.jpg"), QSize(1600, 1200), 50);
        // The same for a four-colour JPEG, which goes through the image reader.
        QTest::newRow("cmyk jpeg cut in its scan data")
            << fixtures.cmykJpeg(QStringLiteral("cmyk_cut.jpg"), QSize(1600, 1200), 50);
    }

    void brokenPicturesMakeNoThumbnail()
    {
        QFETCH(QString, source);
        // Without this check a fixture that could not be written would pass the test, because an
        // empty path gives no thumbnail either.
        QVERIFY(!source.isEmpty());
        const QString target = source + QStringLiteral(".thumb.jpg");
        OrderWidget::LoadThumbnail(source, target);
        // The target must not exist at all; an empty or partial file would count as a failure
        // here.
        QVERIFY(!QFile::exists(target));
    }

    // Stray bytes before the end marker only make the decoder warn: the
    // thumbnail is made from the whole picture.
    void strayBytesKeepTheThumbnail()
    {
        const QString source = fixtures.jpegWithStrayBytes(QStringLiteral("stray.jpg"), QSize(1600, 1200));
        QVERIFY(!source.isEmpty());
        const QString target = source + QStringLiteral(".thumb.jpg");
        OrderWidget::LoadThumbnail(source, target);
        const QImage thumb(target);
        // 1600 x 1200 at 1/8.
        QCOMPARE(thumb.size(), QSize(200, 150));
        // The bottom right corner, here pixel (197, 147), is checked because rows are decoded from
        // top to bottom: if decoding had stopped at the warning, this part would be missing.
        QVERIFY2(near(thumb.pixelColor(thumb.width() - 3, thumb.height() - 3), kvtest::kQuadrantColors[3]),
                 qPrintable(thumb.pixelColor(thumb.width() - 3, thumb.height() - 3).name()));
    }

    // Stored orientations outside 1 ... 8 count as 1: the thumbnail and the
    // working copy come out as for an upright picture.
    void hostileOrientationCountsAsUpright_data()
    {
        // The column is a double because NaN and 1e30 have no int value. Converting such a number
        // to int is undefined in C++, so a reader has to test the range before it converts.
        QTest::addColumn<double>("value");
        QTest::newRow("0") << 0.0;
        QTest::newRow("9") << 9.0;
        QTest::newRow("65535") << 65535.0;
        QTest::newRow("-1") << -1.0;
        QTest::newRow("NaN") << std::nan("");
        QTest::newRow("1e30") << 1e30;
    }

    void hostileOrientationCountsAsUpright()
    {
        QFETCH(double, value);
        // The row's tag in the name gives every value its own source, thumbnail and upright
        // counterpart.
        const QString name = QStringLiteral("orient_%1.jpg").arg(QTest::currentDataTag());
        const QString source = fixtures.jpeg(name, QSize(320, 200));
        QVERIFY(!source.isEmpty());
        // The value is written into the finished file, and this must happen before the first read
        // below.
        QVERIFY(kvtest::writeOrientationValue(source, value));

        const QString target = source + QStringLiteral(".thumb.jpg");
        OrderWidget::LoadThumbnail(source, target);
        // The reference has the same size and a proper orientation of 1 and goes through the same
        // function. The expected size therefore follows the scaling rule instead of repeating its
        // numbers.
        const QString upright = fixtures.jpeg(QStringLiteral("orient_1_%1.jpg").arg(QTest::currentDataTag()),
                                              QSize(320, 200), 1);
        OrderWidget::LoadThumbnail(upright, upright + QStringLiteral(".thumb.jpg"));
        const QImage expected(upright + QStringLiteral(".thumb.jpg"));
        QVERIFY(!expected.isNull());
        const QImage thumb(target);
        QCOMPARE(thumb.size(), expected.size());
        // Equal sizes would also fit a picture turned by 180 degrees; quadrant 0 at the top left
        // rules that out.
        QVERIFY(near(thumb.pixelColor(2, 2), kvtest::kQuadrantColors[0]));
        // The answer is 1, not 0: a stored but unusable value is told apart from a picture that
        // has no orientation.
        QCOMPARE(OrderWidget::GetExif(source).first, 1);

        OrderWidget widget;
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        const OrderItem copied = widget.CopyOrderItem(makeLine(preis.articles, preis.articles.first(), source));
        // CopyOrderItem has to apply the same rule as GetExif, or the print line would disagree
        // with its thumbnail.
        QCOMPARE(copied.ExifOrientation, 1);
        // A quarter turn would have given 200 x 320.
        QCOMPARE(copied.ImageSize, QSize(320, 200));
    }

    void decoderFillsEveryRow()
    {
        // 764 x 500 at 3/8: 287 x 188 pixels, decoded straight into the
        // format that is scaled and shown (no conversion), channels in
        // place; the last row must come from the picture like every other.
        const QString source = fixtures.jpeg(QStringLiteral("rows.jpg"), QSize(764, 500));
        TurboJpegDecoder decoder(191, 191);
        const QImage image = decoder.decompress(fileBytes(source));
        QCOMPARE(image.size(), QSize(287, 188));
        QCOMPARE(image.format(), QImage::Format_RGB32);
        // With 188 rows the middle is 94, so rows 92 to 96 are skipped; 0 to 91 and 97 to 187 are
        // checked.
        for (int y = 0; y < image.height(); ++y) {
            // Rows at the quadrant border are a blend of both.
            if (qAbs(y - image.height() / 2) <= 2)
                continue;
            // The quadrants are numbered row by row, so the right-hand one is the left-hand one
            // plus 1.
            const int quadrantLeft = y < image.height() / 2 ? 0 : 2;
            // Columns 3 and 283 are read, one near each side. This also catches rows that are
            // shifted or filled only in part.
            QVERIFY2(near(image.pixelColor(3, y), kvtest::kQuadrantColors[quadrantLeft]),
                     qPrintable(QStringLiteral("row %1").arg(y)));
            QVERIFY2(near(image.pixelColor(image.width() - 4, y), kvtest::kQuadrantColors[quadrantLeft + 1]),
                     qPrintable(QStringLiteral("row %1").arg(y)));
        }
        // The same decoder has just decoded a good picture, so a null image here also shows that
        // the earlier result is not handed out again.
        QVERIFY(decoder.decompress(QByteArray("garbage")).isNull());
        QVERIFY(decoder.decompress(QByteArray()).isNull());
    }

    void readOnlyJpegDecodes()
    {
        const QString source = fixtures.jpeg(QStringLiteral("readonly.jpg"), QSize(1600, 1200));
        // With write permission gone, opening the picture for reading and writing would fail for
        // an ordinary user. Making a thumbnail must need no more than read access.
        QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        const QString target = fixtures.filePath(QStringLiteral("readonly.thumb.jpg"));
        OrderWidget::LoadThumbnail(source, target);
        QCOMPARE(QImage(target).size(), QSize(200, 150));
    }

    void copyOrderItemJpegOrientation8()
    {
        OrderWidget widget;
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        QMap<QString, QVariant> debugMap;
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), &debugMap);

        const QDateTime taken(QDate(2023, 7, 14), QTime(10, 20, 30));
        const QString source = fixtures.jpeg(QStringLiteral("o8.jpg"), QSize(400, 300), 8, taken);
        const OrderItem line = makeLine(preis.articles, preis.articles.first(), source);
        const OrderItem copied = widget.CopyOrderItem(line);

        const QString images = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/Images/");
        const QString target = images + line.Hash + QStringLiteral(".jpg");
        // Checked before the bytes are compared, because fileBytes gives an empty array for a
        // missing file and would hide the real cause.
        QVERIFY(QFile::exists(target));
        // The working copy is byte for byte the source: the JPEG is not encoded again and its Exif
        // data stays in it.
        QCOMPARE(fileBytes(target), fileBytes(source));
        // ImageSize is the size as seen after turning: the stored 400 x 300 becomes 300 x 400,
        // although the copied file itself is not turned.
        QCOMPARE(copied.ImageSize, QSize(300, 400));
        QCOMPARE(copied.ExifOrientation, 8);
        // The date is kept as text in Exif notation, with colons between year, month and day.
        QCOMPARE(copied.AufnahmeDatum, QStringLiteral("2023:07:14 10:20:30"));

        // A second line of the same picture finds the copy and reads the same values.
        const OrderItem again = widget.CopyOrderItem(line);
        QCOMPARE(again.ImageSize, QSize(300, 400));
        QCOMPARE(again.ExifOrientation, 8);
    }

    void copyOrderItemCases_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("orientation");
        // expectedSize is what the order line reports after turning; copySize is what the copied
        // file holds. They differ only where a quarter turn applies.
        QTest::addColumn<QSize>("expectedSize");
        QTest::addColumn<QSize>("copySize");
        QTest::newRow("png upright") << "png" << 0 << QSize(320, 200) << QSize(320, 200);
        QTest::newRow("jpeg orientation 6") << "jpeg" << 6 << QSize(200, 320) << QSize(320, 200);
        QTest::newRow("jpeg orientation 2 no swap") << "jpeg" << 2 << QSize(320, 200) << QSize(320, 200);
        // The sides stay as stored for this mirrored orientation, in line with thumbnails, which
        // don't act on mirrored orientations either.
        QTest::newRow("jpeg orientation 7 no swap") << "jpeg" << 7 << QSize(320, 200) << QSize(320, 200);
    }

    void copyOrderItemCases()
    {
        QFETCH(QString, kind);
        QFETCH(int, orientation);
        QFETCH(QSize, expectedSize);
        QFETCH(QSize, copySize);

        OrderWidget widget;
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);

        const QString name = QStringLiteral("copy_%1_%2.%3").arg(kind).arg(orientation)
                                 .arg(kind == QLatin1String("png") ? "png" : "jpg");
        const QString source = kind == QLatin1String("png") ? fixtures.png(name, QSize(320, 200))
                                                             : fixtures.jpeg(name, QSize(320, 200), orientation);
        OrderItem line = makeLine(preis.articles, preis.articles.first(), source);
        // A stale orientation from an earlier load does not decide: the file does.
        line.ExifOrientation = 6;
        // The PNG row shows this best: 6 goes in, the file has no Exif data, so 0 must come out
        // and the size must stay 320 x 200.
        const OrderItem copied = widget.CopyOrderItem(line);
        QCOMPARE(copied.ImageSize, expectedSize);
        QCOMPARE(copied.ExifOrientation, orientation);
        const QString target = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/Images/") + line.Hash + QStringLiteral(".jpg");
        // The copy of a PNG is named .jpg too; QImageReader can still recognise it by its content.
        // Its size() gives the stored size without applying an orientation.
        QImageReader reader(target);
        QCOMPARE(reader.size(), copySize);
    }

    void copyOrderItemMissingOrBadHash()
    {
        OrderWidget widget;
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);

        OrderItem missing = makeLine(preis.articles, preis.articles.first(),
                                     fixtures.filePath(QStringLiteral("gone.jpg")));
        // A well-formed hash of 32 hex digits, so that the missing file is the one reason left for
        // copying nothing.
        missing.Hash = QStringLiteral("0123456789abcdef0123456789abcdef");
        // An unlikely size that would be overwritten if CopyOrderItem went on to fill in the line.
        missing.ImageSize = QSize(7, 9);
        // Comparing the variants covers all the fields they carry at once: the line must come back
        // unchanged.
        QCOMPARE(widget.CopyOrderItem(missing).toVariant(), missing.toVariant());

        // A hash that is no hash never names a file.
        const QString source = fixtures.jpeg(QStringLiteral("badhash.jpg"), QSize(64, 48));
        // The picture itself exists and is readable, so only the hash can stop the copy.
        OrderItem bad = makeLine(preis.articles, preis.articles.first(), source);
        bad.Hash = QStringLiteral("../../escape");
        QCOMPARE(widget.CopyOrderItem(bad).toVariant(), bad.toVariant());
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Put after the Images folder, "../../escape" would lead to the parent of the data folder,
        // which the next check covers. This one covers a single step up.
        QVERIFY(!QFile::exists(data + QStringLiteral("/escape.jpg")));
        QVERIFY(!QFile::exists(QDir(data).absoluteFilePath(QStringLiteral("../escape.jpg"))));
    }

    void getExif_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QDateTime>("taken");
        QTest::addColumn<int>("expectedOrientation");
        QTest::addColumn<QString>("expectedDate");
        // In the rows below, orientation 0 and an invalid QDateTime stand for a value the picture
        // does not have.
        const QDateTime date(QDate(2021, 3, 4), QTime(5, 6, 7));
        QTest::newRow("date without orientation") << "d.jpg" << 0 << date << 0 << "2021:03:04 05:06:07";
        QTest::newRow("orientation without date") << "o.jpg" << 6 << QDateTime() << 6 << "";
        QTest::newRow("both") << "b.jpg" << 3 << date << 3 << "2021:03:04 05:06:07";
        // A name outside ASCII has to reach the Exif reader intact; if the file could not be
        // opened, the result would be 0 and no date.
        QTest::newRow("umlaut name") << kvtest::umlautFileName() << 8 << date << 8 << "2021:03:04 05:06:07";
    }

    void getExif()
    {
        QFETCH(QString, name);
        QFETCH(int, orientation);
        QFETCH(QDateTime, taken);
        QFETCH(int, expectedOrientation);
        QFETCH(QString, expectedDate);
        const QString source = fixtures.jpeg(name, QSize(64, 48), orientation, taken);
        QVERIFY(!source.isEmpty());
        const QPair<int, QString> exif = OrderWidget::GetExif(source);
        QCOMPARE(exif.first, expectedOrientation);
        QCOMPARE(exif.second, expectedDate);
    }

    void getExifWithoutMetadata()
    {
        const QString png = fixtures.png(QStringLiteral("plain.png"));
        // A picture without Exif data, a missing file and a text file give the same pair, so a
        // caller can't tell these cases apart by it.
        QCOMPARE(OrderWidget::GetExif(png), qMakePair(0, QString()));
        QCOMPARE(OrderWidget::GetExif(fixtures.filePath(QStringLiteral("nothing.jpg"))), qMakePair(0, QString()));
        const QString text = fixtures.textFile(QStringLiteral("notes.jpg"), "plain text");
        QCOMPARE(OrderWidget::GetExif(text), qMakePair(0, QString()));
    }

    void umlautNameThumbnailTurned()
    {
        // The prefix keeps this file apart from the one getExif makes under the plain umlaut name.
        const QString source = fixtures.jpeg(QStringLiteral("Ä_") + kvtest::umlautFileName(), QSize(1600, 1200), 6);
        const QString target = fixtures.filePath(QStringLiteral("umlaut.thumb.jpg"));
        OrderWidget::LoadThumbnail(source, target);
        // Both the decoder and the Exif reader must have opened the file: without the orientation
        // the size would be 200 x 150.
        QCOMPARE(QImage(target).size(), QSize(150, 200));
    }

    void setAusschnitt_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("format");
        QTest::addColumn<QRect>("expected");
        // The corners are inclusive, as in QRect: right is left + width - 1. A whole picture 6000
        // wide therefore ends at 5999.
        auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
        // At 3:2 a width of 4000 allows 4000 / 1.5 = 2666 rows. The centre is 2999 / 2 = 1499 and
        // the crop reaches 2665 / 2 = 1332 above it, so it starts at 167 and ends at 167 + 2665 =
        // 2832.
        QTest::newRow("4000x3000 on 150x100") << QSize(4000, 3000) << QSize(150, 100) << rect(0, 167, 3999, 2832);
        QTest::newRow("3000x4000 on 150x100") << QSize(3000, 4000) << QSize(150, 100) << rect(167, 0, 2832, 3999);
        // A square picture gets an upright crop, 2000 wide and 3000 high, even though the format
        // is given as landscape.
        QTest::newRow("3000x3000 on 150x100") << QSize(3000, 3000) << QSize(150, 100) << rect(500, 0, 2499, 2999);
        QTest::newRow("6000x4000 on 150x100") << QSize(6000, 4000) << QSize(150, 100) << rect(0, 0, 5999, 3999);
        // The order of the format's sides does not matter: this row and the next expect the same
        // crops as the first two, because the format is turned to suit the picture.
        QTest::newRow("4000x3000 on 100x150") << QSize(4000, 3000) << QSize(100, 150) << rect(0, 167, 3999, 2832);
        QTest::newRow("3000x4000 on 100x150") << QSize(3000, 4000) << QSize(100, 150) << rect(167, 0, 2832, 3999);
        QTest::newRow("square format") << QSize(4000, 3000) << QSize(200, 200) << rect(500, 0, 3499, 2999);
        // Odd sizes: the centre is found with integer divisions of (size - 1).
        QTest::newRow("3001x2000 on 150x100") << QSize(3001, 2000) << QSize(150, 100) << rect(1, 0, 3000, 1999);
        // A zero side in the picture or the format must give a null rectangle, with no division by
        // zero on the way.
        QTest::newRow("no picture size") << QSize(0, 0) << QSize(150, 100) << QRect();
        QTest::newRow("format with zero side") << QSize(4000, 3000) << QSize(0, 100) << QRect();
    }

    void setAusschnitt()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, format);
        QFETCH(QRect, expected);
        OrderWidget widget;
        // The line starts without articles, and the fields the crop depends on are filled in by
        // hand. The widget needs no initialize() for this calculation.
        OrderItem line(QList<ArtikelStruct>{});
        line.Artikel.Breite = format.width();
        line.Artikel.Hoehe = format.height();
        line.ImageSize = picture;
        const OrderItem result = widget.SetAusschnitt(line);
        QCOMPARE(result.AusschnittRect, expected);
        // The original rectangle starts out equal to the crop.
        QCOMPARE(result.AusschnittRectOriginal, expected);
    }

    void setAusschnittKeepsCrop()
    {
        OrderWidget widget;
        OrderItem line(QList<ArtikelStruct>{});
        line.Artikel.Breite = 150;
        line.Artikel.Hoehe = 100;
        line.ImageSize = QSize(4000, 3000);
        // The crop and its original differ from each other and from the default (0, 167) to (3999,
        // 2832), so overwriting either of them, or copying one to the other, would show.
        line.AusschnittRect = QRect(10, 20, 300, 200);
        line.AusschnittRectOriginal = QRect(1, 2, 3, 4);
        const OrderItem result = widget.SetAusschnitt(line);
        QCOMPARE(result.AusschnittRect, QRect(10, 20, 300, 200));
        QCOMPARE(result.AusschnittRectOriginal, QRect(1, 2, 3, 4));
    }

    void cancelWaitsForEveryTask()
    {
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        QList<OrderItem> first;
        QList<OrderItem> second;
        // Twelve large pictures for each task, so that there is still work left when the tasks are
        // cancelled.
        for (int i = 0; i < 24; ++i) {
            const QString path = fixtures.jpeg(QStringLiteral("task_%1.jpg").arg(i), QSize(3000, 2000));
            QVERIFY(!path.isEmpty());
            (i < 12 ? first : second) << makeLine(preis.articles, preis.articles.first(), path);
        }
        const QString thumbs = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/MediumThumbnails");

        // Held by pointer so that the widget can be destroyed at a chosen point; preis is declared
        // earlier and outlives it.
        auto widget = std::make_unique<OrderWidget>();
        widget->initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        widget->StartThumbnails(first);
        // The second start must neither replace nor stop the first: both tasks have to deliver,
        // and cancelling has to wait for both.
        widget->StartThumbnails(second);
        // Both tasks are under way.
        QTRY_VERIFY(QFile::exists(thumbs + "/" + first.first().Hash + ".jpg"));
        // One finished thumbnail from each list proves that both tasks have begun. QTRY_VERIFY
        // keeps events running while it waits.
        QTRY_VERIFY(QFile::exists(thumbs + "/" + second.first().Hash + ".jpg"));

        widget->CancelThumbThread();
        // Taken directly after the call returns, since a later snapshot could already include a
        // file written too late.
        const QStringList after = listing(thumbs);
        // Gives a task that is still running time to write; the events processed afterwards let
        // calls queued by it take effect.
        QThread::msleep(400);
        QCoreApplication::processEvents();
        // Nothing is written once the call has returned, and no half
        // written file is left behind.
        QCOMPARE(listing(thumbs), after);
        // An entry is "name size time", so the part before the first space is the name. This works
        // as long as thumbnail names contain no spaces.
        for (const QString& entry : after)
            QVERIFY2(entry.section(' ', 0, 0).endsWith(QLatin1String(".jpg")), qPrintable(entry));
        widget.reset();
    }

    // Qt's painting queues pieces on the global pool and waits for them: the
    // intake's thumbnail task runs on the picture pool. Its picture is held
    // (a pipe that gives its bytes only when released), so that the task is
    // seen while it runs.
    void thumbnailTaskLeavesTheGlobalPoolFree()
    {
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        // Made first, so that it goes last: it waits for its task.
        OrderWidget widget;
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        const QString path = fixtures.filePath(QStringLiteral("gehalten.jpg"));
        kvtest::SlowFile held(path, QByteArray("\xff\xd8\xff", 3));
        QVERIFY(held.created());
        // At the end, also after a failed check: the file is gone before its
        // bytes come, so that a later read of it fails at once and the task
        // ends.
        const auto letGo = qScopeGuard([&] {
            // Locals are destroyed in reverse order, so this runs before held and widget go. If
            // the widget went first, it would wait for a task that is itself still waiting for the
            // pipe.
            QFile::remove(path);
            held.release();
        });
        const OrderItem line = makeLine(preis.articles, preis.articles.first(), path);
        // Work left over from earlier tests must drain from both pools first, or the exact counts
        // below would be wrong.
        QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        QTRY_COMPARE(picturePool()->activeThreadCount(), 0);

        widget.StartThumbnails({line});
        // From here until the release the task stays blocked in its read, so the counts are steady
        // and can be compared once without retrying.
        QTRY_VERIFY(held.readerSeen());
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        // Exactly one active thread shows that the task really runs on this pool and not on a
        // thread of its own.
        QCOMPARE(picturePool()->activeThreadCount(), 1);
    }

    void taskSkipsExistingThumbnails()
    {
        FakePreis preis;
        preis.articles << makeArticle("1001", "10x15", 102, 152);
        const QString path = fixtures.jpeg(QStringLiteral("exists.jpg"), QSize(800, 600));
        const OrderItem line = makeLine(preis.articles, preis.articles.first(), path);
        const QString thumbs = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/MediumThumbnails");
        // The folder may not exist yet, for instance when this test is run alone.
        QDir().mkpath(thumbs);
        const QString target = thumbs + "/" + line.Hash + ".jpg";
        {
            // The inner block closes the file, so its content is written out before the task looks
            // at it.
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // These bytes are no picture, so a thumbnail made anew would certainly differ from
            // them.
            f.write("placeholder");
        }
        const QString otherPath = fixtures.jpeg(QStringLiteral("exists_next.jpg"), QSize(800, 600));
        const OrderItem other = makeLine(preis.articles, preis.articles.first(), otherPath);
        OrderWidget widget;
        widget.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
        widget.StartThumbnails({line, other});
        // The task reached the line after the existing thumbnail...
        QTRY_VERIFY(QFile::exists(thumbs + "/" + other.Hash + ".jpg"));
        // With the task ended, nothing can still change the file between here and the comparison.
        widget.CancelThumbThread();
        // ...and left that file as it was.
        QCOMPARE(fileBytes(target), QByteArray("placeholder"));
    }

private:
    // Lives as long as the test object, so the _data functions can create files in it as well.
    kvtest::FixtureDir fixtures;
};

// The class has Q_OBJECT inside a .cpp file, so the moc output must be included at the end;
// without it the meta-object would be missing when linking.
KV_TEST_MAIN(TestPrintPictures)
#include "tst_printorder_pictures.moc"
