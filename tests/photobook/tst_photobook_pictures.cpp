// Picture preparation of the photo-book pages: thumbnail, Exif values,
// working copy, default crop and the template check of the delete cell.
#include "KvTest.h"
#include "ModalAnswerer.h"

#include "BookTestSupport.h"
#include "OrderDelegateDeleteButton.h"

#include <QFile>
#include <QImage>
#include <QStandardItemModel>

using namespace booktest;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing two
// results therefore proves something only when one side is known to hold data.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each channel may differ by up to 59, so 200 matches 141 but not 140. The thumbnails compared
// here are JPEG files, whose lossy coding shifts colours, so an exact comparison would fail on a
// correct picture.
bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) < 60 && qAbs(a.green() - b.green()) < 60 && qAbs(a.blue() - b.blue()) < 60;
}

// The width and height carry the page format that the crop and template checks compare with the
// picture. The number doubles as the description, since no test here tells them apart.
ArtikelStruct article(const QString& nr, int w, int h)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = nr;
    a.Breite = w;
    a.Hoehe = h;
    a.Warengruppe = QStringLiteral("BUCH");
    return a;
}

} // namespace

// The slots share one page and one price object, both built in initTestCase. Tests that look at
// the number of pages either compare it with the count taken just before or, like
// damagedPictureIsRefused, build a page of their own.
class TestPhotoBookPictures : public QObject
{
    Q_OBJECT

private:
    // Declared before the page and so destroyed after it.
    kvtest::FixtureDir fixtures;
    PreisInterface* preis = nullptr;
    std::unique_ptr<BuchWidget> page;

private slots:
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        // The prices come first because makePage takes the pointer. A failed check leaves the
        // function at once, so no page is built on a null pointer.
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
        page = makePage(preis);
    }

    void cleanupTestCase()
    {
        // Thumbnail work is cancelled while the page still exists; the reset destroys it.
        page->CancelThumbThread();
        page.reset();
    }

    // Follows one JPEG with Exif orientation 6 through thumbnail, Exif reading and working copy.
    // It is stored as 600 x 400 and has to be shown as 400 x 600.
    void turnedJpeg()
    {
        const QString path = fixtures.jpeg(QStringLiteral("turned.jpg"), QSize(600, 400), 6,
                                           QDateTime(QDate(2021, 7, 3), QTime(10, 20, 30)));
        QVERIFY(!path.isEmpty());
        const QString thumb = dataPath("MediumThumbnails/turned-test.jpg");
        BuchWidget::LoadThumbnail(path, thumb);
        QImage image(thumb);
        QVERIFY(!image.isNull());
        QVERIFY2(image.height() > image.width(), "not turned");
        // Turned clockwise: the stored bottom-left quadrant (blue) is now top left.
        QVERIFY(near(image.pixelColor(image.width() / 4, image.height() / 4), kvtest::kQuadrantColors[2]));
        // The points at one and three quarters are quadrant centres, far from the blurred borders.
        // The stored top-left quadrant has moved to the top right, which rules out a turn the
        // other way.
        QVERIFY(near(image.pixelColor(image.width() * 3 / 4, image.height() / 4), kvtest::kQuadrantColors[0]));

        const QPair<int, QString> exif = BuchWidget::GetExif(path);
        QCOMPARE(exif.first, 6);
        QCOMPARE(exif.second, QStringLiteral("2021:07:03 10:20:30"));

        OrderItem line = pageLine(preis, "FBS2121", path);
        line = page->CopyOrderItem(line);
        const QString copy = dataPath("Images/") + line.Hash + ".jpg";
        QVERIFY(QFile::exists(copy));
        // The working copy is byte for byte the original, so its pixels are still unturned. Only
        // ImageSize reports the turned measures, with width and height swapped.
        QCOMPARE(bytesOf(copy), bytesOf(path));
        QCOMPARE(line.ExifOrientation, 6);
        QCOMPARE(line.AufnahmeDatum, QStringLiteral("2021:07:03 10:20:30"));
        QCOMPARE(line.ImageSize, QSize(400, 600));
    }

    void pngThumbnailSizes_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("thumbnail");
        QTest::newRow("large") << QSize(1910, 1270) << QSize(191, 127);
        // The longer side is brought to 191 even when that enlarges the picture: 100 x 50 becomes
        // 191 x 95.5, and the half pixel is dropped.
        QTest::newRow("small is enlarged") << QSize(100, 50) << QSize(191, 95);
        QTest::newRow("exactly the box") << QSize(191, 191) << QSize(191, 191);
    }

    void pngThumbnailSizes()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, thumbnail);
        const QString path = fixtures.png(QStringLiteral("p%1.png").arg(picture.width()), picture);
        // The width is part of both file names and differs in each row, so no row can see the
        // thumbnail of another.
        const QString thumb = dataPath("MediumThumbnails/png-%1.jpg").arg(picture.width());
        BuchWidget::LoadThumbnail(path, thumb);
        QCOMPARE(QImage(thumb).size(), thumbnail);
    }

    // A damaged picture is refused like a file without any picture: one
    // message names it, it becomes no page and gets no working copy, and
    // the pictures added with it become pages. A picture the decoder only
    // warns about, losing no data, is taken unchanged.
    void damagedPictureIsRefused_data()
    {
        kvtest::addPictureKindRows();
    }

    void damagedPictureIsRefused()
    {
        QFETCH(QString, kind);
        QFETCH(bool, refused);
        const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("seite_%1.jpg").arg(kind));
        QVERIFY(!probe.isEmpty());
        const QString before = fixtures.jpeg(QStringLiteral("vorher_%1.jpg").arg(kind), QSize(640, 480));
        const QString after = fixtures.jpeg(QStringLiteral("nachher_%1.jpg").arg(kind), QSize(640, 480));

        // A fresh page makes the expected counts absolute: one model, holding just the pictures
        // added below.
        auto book = makePage(preis);
        kvtest::ModalAnswerer answerer;
        // The answer is set up before the call, since a modal message would otherwise hold up
        // SlotGetOrderItem. Rows without a refusal leave it unused and expect a count of 0.
        answerer.answerNext(QMessageBox::Ok);
        book->SlotGetOrderItem({pageLine(preis, "FBS2121", before), pageLine(preis, "FBS2121", probe),
                                pageLine(preis, "FBS2121", after)});

        const QString copy = dataPath("Images/") + pictureHash(probe) + ".jpg";
        QCOMPARE(models(book.get()).size(), 1);
        const QStringList pages = pathsOf(models(book.get()).first());
        if (refused) {
            QCOMPARE(answerer.count(), 1);
            const QString text = answerer.last().text;
            QVERIFY2(text.contains(QStringLiteral("können nicht gelesen werden")), qPrintable(text));
            QVERIFY2(text.contains(QDir::toNativeSeparators(probe)), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("vorher_")) && !text.contains(QStringLiteral("nachher_")),
                     qPrintable(text));
            // The two good pictures close up in their original order, without an empty page
            // between them.
            QCOMPARE(pages, QStringList({before, after}));
            QVERIFY(!QFile::exists(copy));
        } else {
            QCOMPARE(answerer.count(), 0);
            QCOMPARE(pages, QStringList({before, probe, after}));
            QCOMPARE(bytesOf(copy), bytesOf(probe));
        }
        book->CancelThumbThread();
    }

    void jpegCutInItsHeaderIsLeftOut()
    {
        // Not even the image reader finds a picture: no thumbnail, no page,
        // and the customer is told which picture cannot be read.
        const QString path = fixtures.textFile(QStringLiteral("cut_header.jpg"), QByteArray("\xff\xd8\xff\xe0\x00\x10JF", 8));
        QVERIFY(!path.isEmpty());
        const QString thumb = dataPath("MediumThumbnails/cut-header-test.jpg");
        BuchWidget::LoadThumbnail(path, thumb);
        QVERIFY(!QFile::exists(thumb));
        // The page is shared with other tests, so the count is compared with its earlier value and
        // not with a fixed number.
        const int before = page->getItemCount();
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QMessageBox::Ok);
        page->SlotGetOrderItem({pageLine(preis, "FBS2121", path)});
        QCOMPARE(page->getItemCount(), before);
        QCOMPARE(answerer.count(), 1);
        QVERIFY2(answerer.last().text.contains(QStringLiteral("können nicht gelesen werden")),
                 qPrintable(answerer.last().text));
        QVERIFY2(answerer.last().text.contains(QDir::toNativeSeparators(path)), qPrintable(answerer.last().text));
    }

    // The working copy is overwritten with a marker between two calls. If the second call wrote
    // the file again, the marker would be gone.
    void copyOrderItemWritesOnce()
    {
        const QString path = fixtures.jpeg(QStringLiteral("once.jpg"), QSize(300, 200));
        OrderItem line = pageLine(preis, "FBS2121", path);
        line = page->CopyOrderItem(line);
        const QString copy = dataPath("Images/") + line.Hash + ".jpg";
        QVERIFY(QFile::exists(copy));
        {
            // The block closes the file, which flushes the marker to disk before the next call
            // looks at it.
            QFile marker(copy);
            QVERIFY(marker.open(QIODevice::WriteOnly));
            marker.write("marker");
        }
        // Clearing the size shows that the second call fills it in again. The copy no longer holds
        // a picture, so 300 x 200 cannot have been read from it.
        line.ImageSize = QSize();
        line = page->CopyOrderItem(line);
        QCOMPARE(bytesOf(copy), QByteArray("marker"));
        QCOMPARE(line.ImageSize, QSize(300, 200));
    }

    // The path names a file that was never created. The hash is set by hand so that the name of a
    // wrongly made copy is known, and 10 x 20 is a size that no reading could produce.
    void missingPictureLeavesLine()
    {
        OrderItem line = pageLine(preis, "FBS2121", fixtures.filePath(QStringLiteral("gone.jpg")));
        line.Hash = QStringLiteral("0123456789abcdef0123456789abcdef");
        line.ImageSize = QSize(10, 20);
        const OrderItem after = page->CopyOrderItem(line);
        QCOMPARE(after.ImageSize, QSize(10, 20));
        QVERIFY(!QFile::exists(dataPath("Images/0123456789abcdef0123456789abcdef.jpg")));
    }

    void defaultCrop_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("format");
        QTest::addColumn<QRect>("crop");
        // The largest square in 6000 x 4000 has a side of 4000, and centring leaves (6000 - 4000)
        // / 2 = 1000 on the left. QRect counts both corner points as inside, hence 4999 and 3999.
        QTest::newRow("landscape on square") << QSize(6000, 4000) << QSize(210, 210)
                                             << QRect(QPoint(1000, 0), QPoint(4999, 3999));
        QTest::newRow("3:2 on 150x100") << QSize(6000, 4000) << QSize(150, 100)
                                        << QRect(QPoint(0, 0), QPoint(5999, 3999));
        // The format is turned to suit the upright picture: 200 x 150 becomes 3:4, the ratio of
        // 3000 x 4000, so nothing is cut off. Unturned, only 2250 of the 4000 rows would fit.
        QTest::newRow("upright on 200x150") << QSize(3000, 4000) << QSize(200, 150)
                                            << QRect(QPoint(0, 0), QPoint(2999, 3999));
        // A zero side allows no ratio, so this row and the next two expect the default, null
        // rectangle.
        QTest::newRow("no picture size") << QSize(0, 0) << QSize(210, 210) << QRect();
        QTest::newRow("one side 0") << QSize(3000, 0) << QSize(210, 210) << QRect();
        QTest::newRow("format without size") << QSize(6000, 4000) << QSize(0, 0) << QRect();
    }

    void defaultCrop()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, format);
        QFETCH(QRect, crop);
        OrderItem line(QList<ArtikelStruct>{});
        line.Artikel = article(QStringLiteral("X"), format.width(), format.height());
        line.ImageSize = picture;
        const OrderItem after = page->SetAusschnitt(line);
        QCOMPARE(after.AusschnittRect, crop);
        QCOMPARE(after.AusschnittRectOriginal, crop);

        // A line that has a crop keeps it.
        line.AusschnittRect = QRect(1, 2, 30, 40);
        QCOMPARE(page->SetAusschnitt(line).AusschnittRect, QRect(1, 2, 30, 40));
    }

    void templateCheck_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("format");
        QTest::addColumn<bool>("korrekt");
        QTest::newRow("3:2 on 150x100") << QSize(3000, 2000) << QSize(150, 100) << true;
        // Either orientation counts as a match: 3000 / 2000 and 150 / 100 are both 1.5. A square
        // format has ratio 1 and fails.
        QTest::newRow("2:3 on 150x100") << QSize(2000, 3000) << QSize(150, 100) << true;
        QTest::newRow("3:2 on 200x200") << QSize(3000, 2000) << QSize(200, 200) << false;
        QTest::newRow("format without size") << QSize(3000, 2000) << QSize(0, 0) << false;
    }

    void templateCheck()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, format);
        QFETCH(bool, korrekt);
        const QList<ArtikelStruct> articles{article(QStringLiteral("FMT"), format.width(), format.height())};
        OrderItem line(articles);
        line.Artikel = articles.first();
        line.ImageSize = picture;
        QStandardItemModel model(1, 4);
        // The line is stored in column 0 while the cell is asked about column 3, so readLine has
        // to find it through the row. It must run before AusschnittKorrekt, which takes no
        // argument and judges the line read last.
        model.setData(model.index(0, 0), line.toVariant(), OrderItemRole);
        OrderDelegateDeleteButton cell(nullptr, articles);
        cell.readLine(model.index(0, 3));
        QCOMPARE(cell.AusschnittKorrekt(), korrekt);
    }
};

KV_TEST_MAIN(TestPhotoBookPictures)
#include "tst_photobook_pictures.moc"
