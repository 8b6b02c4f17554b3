// Picture preparation for the upload: the upload list built from the cart
// entries, and the preparation worker on the thread pool (turning, cutting,
// scaling, sRGB, the files it writes into "tmp" or over the working copy,
// its signals and how it stops).

#include "KvKit.h"

#include "JpegCodec.h"
#include "PictureHash.h"
#include "PicturePool.h"
#include "PreisInterface.h"
#include "ProcessImageWorker.h"
#include "UploadList.h"

#include <QColorSpace>
#include <QCryptographicHash>
#include <QImageWriter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>

#include <atomic>

namespace {

QDir dataDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

// Creates the folder on every call, so a test can write straight into it although init() has just
// removed it. mkpath() also succeeds when the folder is already there.
QDir imagesDir()
{
    dataDir().mkpath(QStringLiteral("Images"));
    return QDir(dataDir().filePath(QStringLiteral("Images")));
}

// Like imagesDir(), this makes the folder when it is absent. Listing "tmp" after a run that wrote
// nothing therefore gives an empty list, whether or not the worker created the folder itself.
QDir tmpDir()
{
    dataDir().mkpath(QStringLiteral("tmp"));
    return QDir(dataDir().filePath(QStringLiteral("tmp")));
}

// A small number becomes 32 lower-case hex digits, and the same number gives the same name again,
// so the tests use separate numbers. No capital H can occur in it, which prepare() relies on when
// it swaps the H of an expected name for the hash.
QString hashOf(int n)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
}

// Writes a JPEG of the quadrant picture through Qt's writer; a valid
// colour space goes into the file as its profile.
bool writePicture(const QString& path, const QSize& size, const QColorSpace& space = QColorSpace())
{
    QImage image = kvtest::quadrantImage(size);
    if (space.isValid())
        image.setColorSpace(space);
    QImageWriter writer(path, "jpg");
    writer.setQuality(95);
    return writer.write(image);
}

// A file that cannot be opened gives the same empty array as an empty file. The tests that compare
// bytes before and after therefore first verify that the file was written.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each channel may differ by up to 39, because JPEG coding and scaling shift the values. That is
// enough to tell which quadrant a pixel came from, but not to check a colour conversion; that test
// compares more tightly.
bool near(QRgb a, const QColor& b)
{
    return qAbs(qRed(a) - b.red()) < 40 && qAbs(qGreen(a) - b.green()) < 40 && qAbs(qBlue(a) - b.blue()) < 40;
}

// Width and height are in millimetres and dpi is per inch, so the pixel size follows from mm /
// 25.4 * dpi. A dpi of 0 stands for an article without a resolution.
ArtikelStruct article(const QString& nr, int breite, int hoehe, int dpi = 300)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = QStringLiteral("Artikel ") + nr;
    a.Breite = breite;
    a.Hoehe = hoehe;
    a.Aufloesung = dpi;
    return a;
}

// With the defaults the line counts as never edited, so a crop passed alone has no effect on the
// upload list. A test that wants a cut has to set editiert and leave vollbild false.
OrderItem line(const QString& hash, const ArtikelStruct& art, const QRect& crop = QRect(), bool editiert = false,
               bool vollbild = false)
{
    OrderItem item{QList<ArtikelStruct>()};
    item.Hash = hash;
    item.FilePath = QStringLiteral("/bilder/") + hash + QStringLiteral(".jpg");
    item.Artikel = art;
    item.Menge = 1;
    item.AusschnittRect = crop;
    item.Editiert = editiert;
    item.Vollbild = vollbild;
    // Fixed values, whatever file is on disk. The list test stores a 64 x 48 file and still
    // expects 4000 x 3000, which shows that the size is taken from the order line and not
    // measured.
    item.ImageSize = QSize(4000, 3000);
    item.ExifOrientation = 1;
    item.AufnahmeDatum = QStringLiteral("2024:05:01 10:00:00");
    return item;
}

// Price source that knows the single article "FB1", 300 x 300 mm at 300 dpi, and answers other
// numbers with an empty article. The cover test gets its target size from it.
class CoverPreis : public PreisInterface
{
public:
    QList<ArtikelStruct> GetArtikelListe() override { return {article(QStringLiteral("FB1"), 300, 300)}; }
    ArtikelStruct GetArtikel(QString nr) override
    {
        return nr == QLatin1String("FB1") ? article(nr, 300, 300) : ArtikelStruct();
    }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return false; }
};

// Builds an element by hand, so the worker is tested without the list builder. imageSize is the
// size as recorded, upright for a turned picture, and may differ from the stored pixels: 800 x 600
// with orientation 6 is recorded as 600 x 800.
HTTPInputFileElement element(const QString& hash, const QSize& target, const QSize& imageSize,
                             const QRect& crop = QRect(), int orientation = 0)
{
    HTTPInputFileElement e;
    e.localPath = imagesDir().absoluteFilePath(hash + QStringLiteral(".jpg"));
    e.baseName = hash;
    e.suffix = QStringLiteral("jpg");
    e.targetSize = target;
    e.imageSize = imageSize;
    e.cropRect = crop;
    e.exifOrientation = orientation;
    return e;
}

// Runs the worker over list and waits for its end, as a receiver on this
// thread hears it.
bool runWorker(ProcessImageWorker& worker, const QList<HTTPInputFileElement>& list)
{
    bool ended = false;
    // As the receiver it ties the lambda to this thread, so a signal from the pool arrives through
    // the event loop and the flag needs no lock. It is destroyed before the flag, which ends the
    // connection even when the wait times out.
    QObject context;
    QObject::connect(&worker, &ProcessImageWorker::ProcessFinished, &context, [&ended] { ended = true; });
    worker.execute(list);
    return QTest::qWaitFor([&ended] { return ended; }, 60000);
}

} // namespace

// The list tests call uploadlist::build() and compare its elements; the prepare tests hand such
// elements to a worker and look at the files left in "Images" and "tmp"; the remaining ones check
// signals, threads and stopping. They share no fields, only the two folders on disk, so they
// cannot run in parallel on one data location.
class TestTransferPrepare : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void targetSize_data();
    void targetSize();
    void names_data();
    void names();
    void list_sharedAndCutLines();
    void list_cover_data();
    void list_cover();
    void list_badHashNamesNoFile();

    void prepare_data();
    void prepare();
    void prepare_otherColourSpaceBecomesSrgb();
    void prepare_unreadableWritesNothing();
    void prepare_reportsUnreadablePicture_data();
    void prepare_reportsUnreadablePicture();
    void signals_inOrderFromThePool();
    void emptyList_startAndEndOnly();
    void terminate_duringThirdOfTen();
    void terminate_beforeBegin_withdrawsTask();
    void destruction_stopsAndWaits();
};

void TestTransferPrepare::init()
{
    // Qt Test calls init() before each data row too, so no row sees files of the one before. Only
    // the two folders go: a file written directly into the data location, such as the decoy cover,
    // stays.
    imagesDir().removeRecursively();
    tmpDir().removeRecursively();
}

void TestTransferPrepare::targetSize_data()
{
    QTest::addColumn<int>("breite");
    QTest::addColumn<int>("hoehe");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<QSize>("expected");
    // 150 / 25.4 * 300 = 1771.65 and 100 / 25.4 * 300 = 1181.1; both are cut down to whole pixels,
    // not rounded. The longer side comes first, so the next row gives the same size for the
    // article on its side.
    QTest::newRow("15x10 at 300") << 150 << 100 << 300 << QSize(1771, 1181);
    QTest::newRow("10x15 at 300") << 100 << 150 << 300 << QSize(1771, 1181);
    QTest::newRow("30x45 at 300") << 300 << 450 << 300 << QSize(5314, 3543);
    // Without a resolution there is no pixel size to compute, and the result is 0 x 0 rather than
    // an invalid QSize.
    QTest::newRow("no resolution") << 150 << 100 << 0 << QSize(0, 0);
}

void TestTransferPrepare::targetSize()
{
    QFETCH(int, breite);
    QFETCH(int, hoehe);
    QFETCH(int, dpi);
    QFETCH(QSize, expected);
    QCOMPARE(uploadlist::targetSize(article(QStringLiteral("A"), breite, hoehe, dpi)), expected);
}

void TestTransferPrepare::names_data()
{
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QString>("name");
    QTest::newRow("null rectangle") << QRect() << false << QStringLiteral("H");
    // Unlike QRect(), this rectangle is one pixel wide and high and isNull() is false for it.
    // Whether a picture is cut is therefore decided by the coordinates: at least one has to be
    // above 0.
    QTest::newRow("all zero") << QRect(QPoint(0, 0), QPoint(0, 0)) << false << QStringLiteral("H");
    // The name lists left, right, top, bottom, not the order in which the two points are given.
    // 609 and 419 are the last pixels inside, so the cut is 600 x 400.
    QTest::newRow("left right top bottom") << QRect(QPoint(10, 20), QPoint(609, 419)) << true
                                           << QStringLiteral("H_10_609_20_419");
    // One positive coordinate is enough, and negative ones go into the name with their sign: left
    // -5, right 0, top 0, bottom 7.
    QTest::newRow("only bottom above 0") << QRect(QPoint(-5, 0), QPoint(0, 7)) << true << QStringLiteral("H_-5_0_0_7");
    // A valid rectangle of 5 x 3 pixels, yet it counts as uncut and the plain name is used.
    QTest::newRow("nothing above 0") << QRect(QPoint(-5, -3), QPoint(-1, -1)) << false << QStringLiteral("H");
}

void TestTransferPrepare::names()
{
    QFETCH(QRect, crop);
    QFETCH(bool, cut);
    QFETCH(QString, name);
    QCOMPARE(uploadnames::isCut(crop), cut);
    HTTPInputFileElement e;
    e.baseName = QStringLiteral("H");
    e.cropRect = crop;
    QCOMPARE(uploadnames::preparedName(e), name);
}

void TestTransferPrepare::list_sharedAndCutLines()
{
    const QString a = hashOf(1);
    const QString b = hashOf(2);
    QVERIFY(writePicture(imagesDir().filePath(a + QStringLiteral(".jpg")), QSize(64, 48)));
    const QRect crop1(QPoint(10, 20), QPoint(609, 419));
    const QRect crop2(QPoint(0, 0), QPoint(599, 399));
    const ArtikelStruct small = article(QStringLiteral("10x15"), 100, 150);
    const ArtikelStruct large = article(QStringLiteral("30x45"), 300, 450);

    CartOrderStruct first;
    // The seven lines of both entries become four elements, in the order in which each picture and
    // crop first appears: a whole, b with crop1, b with crop2, b whole.
    first.orders = {line(a, small), line(b, small, crop1, true), line(b, small, crop2, true),
                    line(b, large, crop1, true),
                    // printed uncut or never edited: the rectangle counts for nothing
                    line(b, small, crop1, true, true), line(b, small, crop1, false)};
    CartOrderStruct second;
    // Shares the element that the first entry opened for a, so merging has to work across cart
    // entries. It raises that target from 1771 x 1181 to 5314 x 3543.
    second.orders = {line(a, large)};

    const QList<HTTPInputFileElement> list = uploadlist::build({first, second}, nullptr, imagesDir());
    QCOMPARE(list.size(), 4);
    // a: shared by a 10 x 15 and a 30 x 45 line: sent at the 30 x 45 size.
    QCOMPARE(list[0].localPath, imagesDir().absoluteFilePath(a + QStringLiteral(".jpg")));
    QCOMPARE(list[0].baseName, a);
    QCOMPARE(list[0].suffix, QStringLiteral("jpg"));
    QCOMPARE(list[0].targetSize, QSize(5314, 3543));
    QVERIFY(!uploadnames::isCut(list[0].cropRect));
    QCOMPARE(list[0].fileSize, QFileInfo(list[0].localPath).size());
    // QFileInfo reports 0 for a file that does not exist, so the comparison above would also hold
    // for two missing sizes. This check rules that out.
    QVERIFY(list[0].fileSize > 0);
    QCOMPARE(list[0].sourcePath, QStringLiteral("/bilder/") + a + QStringLiteral(".jpg"));
    QCOMPARE(list[0].imageSize, QSize(4000, 3000));
    QCOMPARE(list[0].exifOrientation, 1);
    QCOMPARE(list[0].captureDate, QStringLiteral("2024:05:01 10:00:00"));
    // b cut with two rectangles: two elements; the same rectangle again shares.
    QCOMPARE(list[1].cropRect, crop1);
    // The first line with crop1 asks for 1771 x 1181, the later 30 x 45 line for more, and the
    // larger wins. crop2 has no large line and keeps the small size.
    QCOMPARE(list[1].targetSize, QSize(5314, 3543));
    QCOMPARE(list[1].fileSize, 0); // no working copy
    QCOMPARE(list[2].cropRect, crop2);
    QCOMPARE(list[2].targetSize, QSize(1771, 1181));
    // b uncut (Vollbild, or not edited): the all-zero crop.
    QCOMPARE(list[3].localPath, imagesDir().absoluteFilePath(b + QStringLiteral(".jpg")));
    QCOMPARE(list[3].cropRect, QRect(QPoint(0, 0), QPoint(0, 0)));
}

void TestTransferPrepare::list_cover_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<bool>("writeCover");
    QTest::addColumn<bool>("expectCover");
    QTest::newRow("cover present") << QStringLiteral("cover.jpg") << true << true;
    // The decoy in the data location exists in this row as well, so a lookup outside "Images"
    // would wrongly add a second element.
    QTest::newRow("cover file missing") << QStringLiteral("cover.jpg") << false << false;
    QTest::newRow("no file name") << QString() << true << false;
    // Only the last part of the stored name counts: "../../cover.jpg" becomes "cover.jpg" inside
    // "Images".
    QTest::newRow("folders are not followed") << QStringLiteral("../../cover.jpg") << true << true;
}

void TestTransferPrepare::list_cover()
{
    QFETCH(QString, storedName);
    QFETCH(bool, writeCover);
    QFETCH(bool, expectCover);
    const QString a = hashOf(3);
    if (writeCover)
        QVERIFY(writePicture(imagesDir().filePath(QStringLiteral("cover.jpg")), QSize(120, 80)));
    // A picture of that name outside "Images" must not become the cover.
    QVERIFY(writePicture(dataDir().filePath(QStringLiteral("cover.jpg")), QSize(30, 30)));

    CartOrderStruct book;
    book.orders = {line(a, article(QStringLiteral("S"), 100, 100))};
    // The cover is described in the entry's nested map, not in an order line. ITEM_SELECTED names
    // the article that gives the print size, FB_FILENAME the working copy and FB_ORIGINAL the
    // customer's own file.
    book.FBMAP = {{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB")},
                  {QStringLiteral("MAINOPTION"),
                   QVariantMap{{QStringLiteral("ITEM_SELECTED"), QStringLiteral("FB1")},
                               {QStringLiteral("FB_FILENAME"), storedName},
                               {QStringLiteral("FB_ORIGINAL"), QStringLiteral("/bilder/titel.jpg")}}}};
    CoverPreis preis;
    const QList<HTTPInputFileElement> list = uploadlist::build({book}, &preis, imagesDir());
    QCOMPARE(list.size(), expectCover ? 2 : 1);
    QCOMPARE(list[0].baseName, a);
    if (!expectCover)
        return;
    const HTTPInputFileElement& cover = list[1];
    QCOMPARE(cover.localPath, imagesDir().absoluteFilePath(QStringLiteral("cover.jpg")));
    QCOMPARE(cover.sourcePath, QStringLiteral("/bilder/titel.jpg"));
    QCOMPARE(cover.baseName, QStringLiteral("cover"));
    // No order line records the cover's size, so it has to come from the file. The decoy is 30 x
    // 30, so 120 x 80 also proves which of the two files was read.
    QCOMPARE(cover.imageSize, QSize(120, 80));
    // 300 / 25.4 * 300 = 3543.3 for both sides, from the article that CoverPreis returns for
    // "FB1".
    QCOMPARE(cover.targetSize, QSize(3543, 3543));
    QVERIFY(cover.cropRect.isNull());
    QCOMPARE(cover.exifOrientation, 0);
    QVERIFY(cover.captureDate.isEmpty());
}

void TestTransferPrepare::list_badHashNamesNoFile()
{
    QVERIFY(writePicture(imagesDir().filePath(QStringLiteral("x.jpg")), QSize(20, 20)));
    CartOrderStruct entry;
    entry.orders = {line(QStringLiteral("../x"), article(QStringLiteral("S"), 100, 100))};
    const QList<HTTPInputFileElement> list = uploadlist::build({entry}, nullptr, imagesDir());
    // The line keeps its element, but without a path or name, so the existing x.jpg is not picked
    // up through a hash that contains a folder step.
    QCOMPARE(list.size(), 1);
    QVERIFY(list[0].localPath.isEmpty());
    QVERIFY(list[0].baseName.isEmpty());
    QCOMPARE(list[0].fileSize, 0);
}

void TestTransferPrepare::prepare_data()
{
    QTest::addColumn<QSize>("stored");        // pixels of the working copy as stored
    QTest::addColumn<bool>("srgb");           // working copy carries an sRGB profile
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSize>("recorded");      // imageSize of the element
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QString>("tmpName");     // empty: nothing in "tmp"
    QTest::addColumn<QSize>("resultSize");    // of the written file
    QTest::addColumn<int>("topLeftQuadrant"); // colour near the result's top left corner
    QTest::addColumn<bool>("rewritesWorkingCopy");

    const QSize target(1771, 1181);
    // Scaling keeps the proportions and covers the target instead of fitting inside it: the width
    // needs 1771 / 4000 = 0.443, the height 1181 / 3000 = 0.394, and the larger factor gives 1771
    // x 1328.
    QTest::newRow("uncut 4000x3000 scaled") << QSize(4000, 3000) << true << 1 << QSize(4000, 3000) << QRect() << target
                                           << QStringLiteral("H") << QSize(1771, 1328) << 0 << false;
    // The target is held with its long side first, so it is turned for an upright picture: 1181 x
    // 1771 is to be covered, and 3000 x 4000 becomes 1328 x 1771.
    QTest::newRow("uncut upright 3000x4000") << QSize(3000, 4000) << true << 1 << QSize(3000, 4000) << QRect()
                                             << target << QStringLiteral("H") << QSize(1328, 1771) << 0 << false;
    // The width already equals the target, so shrinking would leave too few pixels. With its sRGB
    // profile in place nothing is left to do, and no file is written.
    QTest::newRow("1771x1500 not scaled") << QSize(1771, 1500) << true << 1 << QSize(1771, 1500) << QRect() << target
                                          << QString() << QSize() << 0 << false;
    // Stored 800 x 600 with orientation 6: seen upright as 600 x 800 and cut
    // there; the top left of the turned picture is the stored bottom left.
    QTest::newRow("cut, orientation 6: turned, then cut")
        << QSize(800, 600) << true << 6 << QSize(600, 800) << QRect(QPoint(10, 20), QPoint(609, 419)) << target
        << QStringLiteral("H_10_609_20_419") << QSize(600, 400) << 2 << false;
    // The cut leaves 600 x 600. To cover 300 x 200 the width needs the factor 0.5, which gives 300
    // x 300; the crop in the name stays in pixels of the unscaled picture.
    QTest::newRow("cut and still too large: scaled")
        << QSize(800, 600) << true << 1 << QSize(800, 600) << QRect(QPoint(100, 0), QPoint(699, 599)) << QSize(300, 200)
        << QStringLiteral("H_100_699_0_599") << QSize(300, 300) << 0 << false;
    // An uncut picture keeps its stored direction: 800 x 600 shrinks by 300 / 800 to 300 x 225,
    // although the recorded size is upright. Quadrant 0 in the corner confirms that nothing was
    // turned.
    QTest::newRow("uncut, orientation 6, too large: scaled, not turned")
        << QSize(800, 600) << true << 6 << QSize(600, 800) << QRect() << QSize(300, 200) << QStringLiteral("H")
        << QSize(300, 225) << 0 << false;
    QTest::newRow("all-zero crop counts as uncut")
        << QSize(800, 600) << true << 6 << QSize(600, 800) << QRect(QPoint(0, 0), QPoint(0, 0)) << QSize(300, 200)
        << QStringLiteral("H") << QSize(300, 225) << 0 << false;
    // Smaller than the target and uncut, so the missing profile is the sole reason to write. The
    // result replaces the working copy and "tmp" stays empty.
    QTest::newRow("no colour space: re-encoded over the working copy")
        << QSize(64, 48) << false << 1 << QSize(64, 48) << QRect() << target << QString() << QSize(64, 48) << 0
        << true;
}

void TestTransferPrepare::prepare()
{
    QFETCH(QSize, stored);
    QFETCH(bool, srgb);
    QFETCH(int, orientation);
    QFETCH(QSize, recorded);
    QFETCH(QRect, crop);
    QFETCH(QSize, target);
    QFETCH(QString, tmpName);
    QFETCH(QSize, resultSize);
    QFETCH(int, topLeftQuadrant);
    QFETCH(bool, rewritesWorkingCopy);

    const QString hash = hashOf(10);
    const QString working = imagesDir().filePath(hash + QStringLiteral(".jpg"));
    QVERIFY(writePicture(working, stored, srgb ? QColorSpace(QColorSpace::SRgb) : QColorSpace()));
    const QByteArray before = fileBytes(working);

    ProcessImageWorker worker;
    // The worker chooses its folder itself. If it differed from the one the test lists, the checks
    // for an empty "tmp" would pass without meaning anything.
    QCOMPARE(worker.tmpDir.absolutePath(), tmpDir().absolutePath());
    QVERIFY(runWorker(worker, {element(hash, target, recorded, crop, orientation)}));

    const QStringList written = tmpDir().entryList(QDir::Files);
    if (tmpName.isEmpty()) {
        QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1Char(' '))));
    } else {
        // Compares the complete listing, so an extra or half-written file next to the expected one
        // fails the row too.
        QCOMPARE(written, QStringList{QString(tmpName).replace(QLatin1Char('H'), hash)});
    }
    const QByteArray after = fileBytes(working);
    QCOMPARE(after != before, rewritesWorkingCopy);
    // A default QSize is -1 x -1 and thus invalid; it marks the row in which no file was produced
    // that could be opened.
    if (!resultSize.isValid())
        return;

    const QString result = tmpName.isEmpty() ? working : tmpDir().filePath(written.value(0));
    // No format is given, so the reader has to recognise it from the content.
    QImageReader reader(result);
    QCOMPARE(reader.format(), QByteArray("jpeg")); // JPEG content without extension
    const QImage image = reader.read();
    QCOMPARE(image.size(), resultSize);
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // Two pixels in from the edge, well inside the corner quadrant even in the smallest result of
    // 64 x 48.
    const QRgb corner = image.pixel(2, 2);
    QVERIFY2(near(corner, kvtest::kQuadrantColors[topLeftQuadrant]),
             qPrintable(QColor(corner).name()));
}

void TestTransferPrepare::prepare_otherColourSpaceBecomesSrgb()
{
    const QString hash = hashOf(11);
    const QString working = imagesDir().filePath(hash + QStringLiteral(".jpg"));
    QImage green(QSize(400, 300), QImage::Format_RGB32);
    green.fill(QColor(40, 200, 60));
    // Only labels the picture: the pixels keep the numbers 40, 200, 60, which from now on mean an
    // Adobe RGB colour.
    green.setColorSpace(QColorSpace::AdobeRgb);
    QVERIFY(green.save(working, "jpg", 100));

    ProcessImageWorker worker;
    QVERIFY(runWorker(worker, {element(hash, QSize(200, 100), QSize(400, 300))}));
    const QImage image(tmpDir().filePath(hash), "jpg");
    QCOMPARE(image.size(), QSize(200, 150));
    QCOMPARE(image.colorSpace(), QColorSpace(QColorSpace::SRgb));
    // The same colour in sRGB has other numbers than in Adobe RGB.
    QColor expected = QColor(40, 200, 60);
    expected = QColorSpace(QColorSpace::AdobeRgb).transformationToColorSpace(QColorSpace::SRgb).map(expected);
    const QColor seen = image.pixelColor(100, 75);
    QVERIFY2(qAbs(seen.red() - expected.red()) < 6 && qAbs(seen.green() - expected.green()) < 6
                 && qAbs(seen.blue() - expected.blue()) < 6,
             qPrintable(seen.name() + QLatin1Char(' ') + expected.name()));
    // Shows that the pixels were converted. Swapping the profile while keeping the old numbers
    // would give sRGB as well, but the colour would stay within 10 of 40, 200, 60.
    QVERIFY(qAbs(seen.red() - 40) > 10 || qAbs(seen.green() - 200) > 10 || qAbs(seen.blue() - 60) > 10);
}

void TestTransferPrepare::prepare_unreadableWritesNothing()
{
    kvtest::FixtureDir fixtures;
    const QString hash = hashOf(12);
    const QString truncated = fixtures.truncatedJpeg(QStringLiteral("t.jpg"), QSize(640, 480), 40);
    QVERIFY(!truncated.isEmpty());
    QVERIFY(QFile::copy(truncated, imagesDir().filePath(hash + QStringLiteral(".jpg"))));
    const QString missing = hashOf(13);

    ProcessImageWorker worker;
    QSignalSpy progress(&worker, &ProcessImageWorker::ProcessProgress);
    QSignalSpy unreadable(&worker, &ProcessImageWorker::PictureUnreadable);
    // One file that exists but is damaged and one that does not exist. Only the first gets a
    // report, yet both advance the progress, so the count still reaches the total.
    QVERIFY(runWorker(worker, {element(hash, QSize(100, 50), QSize(640, 480), QRect(QPoint(1, 1), QPoint(99, 99))),
                               element(missing, QSize(100, 50), QSize(640, 480))}));
    QCOMPARE(progress.size(), 2); // counted all the same
    QVERIFY(tmpDir().entryList(QDir::Files).isEmpty());
    QVERIFY(!QFile::exists(imagesDir().filePath(missing + QStringLiteral(".jpg"))));
    // The damaged one is reported; a missing file is the upload's to name.
    QCOMPARE(unreadable.size(), 1);
    QCOMPARE(unreadable.first().first().toString(), imagesDir().absoluteFilePath(hash + QStringLiteral(".jpg")));
}

// A working copy that is there but is no readable picture is reported by
// its path, before its progress, for every element made from it, and is
// left as it is; a picture the decoder only warns about is prepared as any.
void TestTransferPrepare::prepare_reportsUnreadablePicture_data()
{
    kvtest::addPictureKindRows();
}

void TestTransferPrepare::prepare_reportsUnreadablePicture()
{
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    kvtest::FixtureDir fixtures;
    const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("probe.jpg"));
    QVERIFY(!probe.isEmpty());
    const QString hash = hashOf(14);
    const QString working = imagesDir().filePath(hash + QStringLiteral(".jpg"));
    QVERIFY(QFile::copy(probe, working));
    const QByteArray original = fileBytes(working);
    const QRect crop(QPoint(10, 20), QPoint(809, 619));
    // Two elements from one working copy. The whole picture has to shrink to cover 1000 x 700,
    // while the 800 x 600 cut is already smaller and is written unscaled.
    const HTTPInputFileElement whole = element(hash, QSize(1000, 700), QSize(1600, 1200));
    const HTTPInputFileElement cut = element(hash, QSize(1000, 700), QSize(1600, 1200), crop);

    ProcessImageWorker worker;
    // Both signals go into one list, because two separate spies could not show that a report comes
    // before the progress of its own element.
    QStringList seen;
    connect(&worker, &ProcessImageWorker::PictureUnreadable, this,
            [&](const QString& path) { seen << QStringLiteral("unreadable ") + path; });
    connect(&worker, &ProcessImageWorker::ProcessProgress, this,
            [&](int done, int) { seen << QString::number(done); });
    QVERIFY(runWorker(worker, {whole, cut}));
    QCoreApplication::processEvents();

    const QString report = QStringLiteral("unreadable ") + whole.localPath;
    if (refused) {
        QCOMPARE(seen, (QStringList{report, QStringLiteral("1"), report, QStringLiteral("2")}));
        QVERIFY(tmpDir().entryList(QDir::Files).isEmpty());
    } else {
        QCOMPARE(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        // 1000 / 1600 = 0.625 is the larger factor, and 1200 * 0.625 = 750.
        QCOMPARE(QImage(tmpDir().filePath(hash), "jpg").size(), QSize(1000, 750));
        QCOMPARE(QImage(tmpDir().filePath(uploadnames::cropName(hash, crop)), "jpg").size(), QSize(800, 600));
    }
    QCOMPARE(fileBytes(working), original);
}

void TestTransferPrepare::signals_inOrderFromThePool()
{
    QList<HTTPInputFileElement> list;
    for (int i = 0; i < 3; ++i) {
        const QString hash = hashOf(20 + i);
        QVERIFY(writePicture(imagesDir().filePath(hash + QStringLiteral(".jpg")), QSize(64, 48),
                             QColorSpace::SRgb));
        // The pictures are smaller than the target and carry sRGB, so there is nothing to write
        // for them. They still count towards the progress.
        list.append(element(hash, QSize(1771, 1181), QSize(64, 48)));
    }
    ProcessImageWorker worker;
    QStringList seen;
    std::atomic<bool> offGuiThread{true};
    // Off Qt's global pool, whose pieces of painting the GUI thread waits for.
    std::atomic<bool> onGlobalPool{true};
    // Starts at the value that fails, like the flag for the global pool, so a ProcessStarted that
    // never arrives cannot pass these two checks.
    std::atomic<bool> onPicturePool{false};
    QThread* gui = QThread::currentThread();
    connect(&worker, &ProcessImageWorker::ProcessStarted, this, [&] { seen << QStringLiteral("start"); });
    connect(&worker, &ProcessImageWorker::ProcessProgress, this,
            [&](int done, int total) { seen << QStringLiteral("%1/%2").arg(done).arg(total); });
    connect(&worker, &ProcessImageWorker::ProcessFinished, this, [&] { seen << QStringLiteral("end"); });
    // A direct connection runs the lambda in the thread that emits, which is the one to be
    // examined. The connections above deliver to this thread instead, so the list needs no lock
    // while these flags are atomic.
    connect(
        &worker, &ProcessImageWorker::ProcessStarted, this,
        [&] {
            offGuiThread = QThread::currentThread() != gui;
            onGlobalPool = QThreadPool::globalInstance()->contains(QThread::currentThread());
            onPicturePool = picturePool()->contains(QThread::currentThread());
        },
        Qt::DirectConnection);
    QVERIFY(runWorker(worker, list));
    QCoreApplication::processEvents();
    QCOMPARE(seen, (QStringList{QStringLiteral("start"), QStringLiteral("1/3"), QStringLiteral("2/3"),
                                QStringLiteral("3/3"), QStringLiteral("end")}));
    QVERIFY(offGuiThread);
    QVERIFY(!onGlobalPool);
    QVERIFY(onPicturePool);
}

void TestTransferPrepare::emptyList_startAndEndOnly()
{
    ProcessImageWorker worker;
    QSignalSpy started(&worker, &ProcessImageWorker::ProcessStarted);
    QSignalSpy progress(&worker, &ProcessImageWorker::ProcessProgress);
    // That runWorker() returns true already proves the end signal; the spies cover the start and
    // the absence of progress.
    QVERIFY(runWorker(worker, {}));
    QCOMPARE(started.size(), 1);
    QCOMPARE(progress.size(), 0);
}

void TestTransferPrepare::terminate_duringThirdOfTen()
{
    QList<HTTPInputFileElement> list;
    for (int i = 0; i < 10; ++i) {
        const QString hash = hashOf(30 + i);
        QVERIFY(writePicture(imagesDir().filePath(hash + QStringLiteral(".jpg")), QSize(400, 300),
                             QColorSpace::SRgb));
        list.append(element(hash, QSize(200, 100), QSize(400, 300)));
    }
    // Left over from an earlier order: the stop empties "tmp" entirely.
    QFile old(tmpDir().filePath(QStringLiteral("alt")));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.close();

    ProcessImageWorker worker;
    // The hook gets the index from 0, so 2 is the third picture. It calls terminate() from within
    // the run, which fixes the moment of the stop without any timing.
    worker.setElementHook([&worker](int index) {
        if (index == 2)
            worker.terminate();
    });
    QSignalSpy progress(&worker, &ProcessImageWorker::ProcessProgress);
    QVERIFY(runWorker(worker, list));
    QCoreApplication::processEvents();
    // The picture under way is still finished and counted, the fourth is not begun. The total
    // stays 10, and ProcessFinished comes after a stop as well, or runWorker() would have timed
    // out.
    QCOMPARE(progress.size(), 3);
    QCOMPARE(progress.last().at(0).toInt(), 3);
    QCOMPARE(progress.last().at(1).toInt(), 10);
    QVERIFY2(tmpDir().entryList(QDir::Files).isEmpty(), qPrintable(tmpDir().entryList(QDir::Files).join(' ')));
}

void TestTransferPrepare::terminate_beforeBegin_withdrawsTask()
{
    QThreadPool* pool = picturePool();
    const int threads = pool->maxThreadCount();
    // With one thread, held by the task below, the worker's own task has to wait in the queue, so
    // terminate() surely comes before it begins. The pool is shared, hence the old limit is put
    // back at the end.
    pool->setMaxThreadCount(1);
    QSemaphore release;
    pool->start([&release] { release.acquire(); }); // occupies the only thread

    {
        ProcessImageWorker worker;
        QSignalSpy started(&worker, &ProcessImageWorker::ProcessStarted);
        QSignalSpy finished(&worker, &ProcessImageWorker::ProcessFinished);
        worker.execute({});
        worker.terminate();
        // Released only after terminate(); earlier, the task could start first. Waiting for the
        // pool then gives a task that was not withdrawn the time to run and emit, so the zero
        // counts mean something.
        release.release();
        pool->waitForDone(10000);
        QCoreApplication::processEvents();
        // A withdrawn task stays silent: unlike a stop during the run, there is no
        // ProcessFinished, and a caller must not wait for one.
        QCOMPARE(started.size(), 0);
        QCOMPARE(finished.size(), 0);
    }
    pool->setMaxThreadCount(threads);
}

void TestTransferPrepare::destruction_stopsAndWaits()
{
    // No files are written for these elements. The hook is called for each picture begun whether
    // or not it can be read, and that is all this test needs.
    QList<HTTPInputFileElement> list;
    for (int i = 0; i < 5; ++i)
        list.append(element(hashOf(40 + i), QSize(200, 100), QSize(400, 300)));
    std::atomic<int> begun{0};
    std::atomic<bool> inside{false};
    auto* worker = new ProcessImageWorker;
    QSemaphore entered;
    // The hook uses local variables by reference, so the destructor has to wait for it. The 200 ms
    // keep it inside long enough for the delete to fall into the first picture.
    worker->setElementHook([&](int) {
        inside = true;
        ++begun;
        entered.release();
        QThread::msleep(200);
        inside = false;
    });
    worker->execute(list);
    // Without this wait the delete could withdraw the task before it begins, and the test would
    // not reach the case of a picture under way.
    QVERIFY(entered.tryAcquire(1, 10000));
    delete worker; // stops after the picture under way and waits for it
    // Still true if the destructor had returned before the hook did. The count of 1 then shows
    // that none of the other four pictures was begun.
    QVERIFY(!inside);
    QCOMPARE(begun.load(), 1);
}

KV_TEST_MAIN(TestTransferPrepare)
#include "tst_transfer_prepare.moc"
