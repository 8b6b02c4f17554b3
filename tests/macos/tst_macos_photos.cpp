// Photos library access, thumbnails and export on the folder-backed library
// in the test's own HOME.

#include "KvKit.h"

#include "MacPhotos.h"
#include "PhotosExporter.h"
#include "PhotosTestLibrary.h"
#include "PhotosThumbLoader.h"
#include "PicturePool.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImageReader>
#include <QImageWriter>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTimer>

using kvtest::PhotosTestLibrary;
using kvtest::TestAsset;

namespace {

// Shared between the handler and the tests. Qt takes a plain function pointer as message handler,
// which can carry no state of its own, so the lines have to be global.
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Collects info messages and passes the other types to the handler that was there before, so
// warnings and test failures still reach the output.
void captureLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtInfoMsg)
        g_lines.append(message);
    else if (g_previous)
        g_previous(type, context, message);
}

struct LineCapture
{
    // Clears the lines first, so a test sees only messages from its own capture.
    LineCapture()
    {
        g_lines.clear();
        g_previous = qInstallMessageHandler(captureLines);
    }
    // Runs on an early return as well, as when a QCOMPARE fails, so the next test does not start
    // with this handler still in place.
    ~LineCapture() { qInstallMessageHandler(g_previous); }
};

// A file that cannot be opened gives an empty array, so a comparison with real picture bytes fails
// instead of passing unnoticed.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the order of the list, so a comparison of ids checks the sorting too.
QStringList ids(const QList<MacPhotosKit::AssetInfo>& assets)
{
    QStringList result;
    for (const MacPhotosKit::AssetInfo& asset : assets)
        result.append(asset.localId);
    return result;
}

} // namespace

class TestMacPhotos : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pathIsInPhotosLibrary_data();
    void pathIsInPhotosLibrary();
    void ensureAccess_data();
    void ensureAccess();
    void authorization_decided_data();
    void authorization_decided();
    void authorization_answerWhileEventsRun();
    void authorization_deadline();
    void fetchImageAssets_data();
    void fetchImageAssets();
    void fetchImageAssets_records();

    void thumbs_unknownId();
    void thumbs_roughThenSharp();
    void thumbs_edge();
    void thumbs_destroyedLoaderCancels();

    void export_empty();
    void export_namesAndBytes_data();
    void export_namesAndBytes();
    void export_missingAssetsGoOn();
    void export_pngConverted();
    void export_unreadableKeepsBytes();
    void export_writeErrors();
    void export_destroyedDuringRun();
};

void TestMacPhotos::init()
{
    PhotosTestLibrary::remove();
    // The limit is a global setting. authorization_deadline lowers it to 300 ms, so each test
    // starts again with three minutes, far more than any scripted answer takes.
    MacPhotosKit::setAuthorizationWaitLimit(180000);
}

void TestMacPhotos::cleanup()
{
    // Lets pool tasks finish, for at most five seconds, and then delivers what they queued, so
    // that no late result arrives during the next test.
    picturePool()->waitForDone(5000);
    QCoreApplication::processEvents();
}

void TestMacPhotos::pathIsInPhotosLibrary_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inLibrary");
    const QString pictures = QDir::homePath() + QStringLiteral("/Pictures");
    QTest::newRow("below the system package") << pictures + QStringLiteral("/Photos Library.photoslibrary/originals/A")
                                              << true;
    // Neither the place nor the case of the suffix matters: a package on another volume counts
    // just like the system library.
    QTest::newRow("capitals on another volume") << QStringLiteral("/Volumes/Backup/Old.PHOTOSLIBRARY/x") << true;
    // The package folder itself counts as inside, not only what lies below it.
    QTest::newRow("mixed case") << QStringLiteral("/data/Alt.PhotosLibrary") << true;
    QTest::newRow("Pictures folder") << pictures << false;
    // The path has to be cleaned before the suffix is looked for. This one shrinks to
    // Pictures/Urlaub and lies outside, although the raw text contains a package name. The next
    // row is the opposite case and stays inside after cleaning.
    QTest::newRow("dot-dot leaves the package")
        << pictures + QStringLiteral("/Photos Library.photoslibrary/../Urlaub") << false;
    QTest::newRow("dot-dot into a package") << pictures + QStringLiteral("/Urlaub/../Alt.photoslibrary/x") << true;
}

void TestMacPhotos::pathIsInPhotosLibrary()
{
    QFETCH(QString, path);
    QFETCH(bool, inLibrary);
    QCOMPARE(MacPhotos::pathIsInPhotosLibrary(path), inLibrary);
}

void TestMacPhotos::ensureAccess_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("access");
    QTest::newRow("no package") << "none" << int(MacPhotos::NoLibrary);
    QTest::newRow("package folder") << "folder" << int(MacPhotos::Readable);
    // Tests may run as root, where a mode of 000 does not block.
    QTest::newRow("not a folder") << "file" << int(MacPhotos::Blocked);
}

// Puts nothing, a folder or a plain file at the package path. In each case the parent folder
// exists, so the result depends on the package alone.
void TestMacPhotos::ensureAccess()
{
    QFETCH(QString, kind);
    QFETCH(int, access);
    const QString path = PhotosTestLibrary::packagePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    // Opening for writing creates an empty file. The path then exists but cannot be listed as a
    // folder, which counts as Blocked and not as NoLibrary.
    if (kind == QLatin1String("file")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(MacPhotos::ensureAccess(), access);
}

void TestMacPhotos::authorization_decided_data()
{
    // raw is the status stored in the library, expected the kit's own value for it. The two need
    // not be the same number, so the rows name the kit's constants.
    QTest::addColumn<int>("raw");
    QTest::addColumn<int>("expected");
    QTest::newRow("restricted") << 1 << int(MacPhotosKit::Restricted);
    QTest::newRow("denied") << 2 << int(MacPhotosKit::Denied);
    QTest::newRow("authorized") << 3 << int(MacPhotosKit::Authorized);
    QTest::newRow("limited") << 4 << int(MacPhotosKit::Limited);
}

// A status already decided is returned at once, without a question to the user.
void TestMacPhotos::authorization_decided()
{
    QFETCH(int, raw);
    QFETCH(int, expected);
    // An answer is scripted but must never be asked for.
    QVERIFY(PhotosTestLibrary::write({}, raw, 0, 0));
    LineCapture capture;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(MacPhotosKit::requestAuthorizationBlocking(), expected);
    QVERIFY(timer.elapsed() < 1000);
    // One line only: a "nachher" line would show that the question was asked after all.
    QCOMPARE(g_lines, QStringList{QStringLiteral("MacPhotosKit: authorization vorher = %1").arg(expected)});
}

void TestMacPhotos::authorization_answerWhileEventsRun()
{
    QVERIFY(PhotosTestLibrary::write({}, 0, 4, 200)); // limited, after 200 ms
    int ticks = 0;
    // The call blocks its caller, so this timer can tick only if the call runs an event loop while
    // it waits. Without one, the window would freeze behind the system's question.
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    LineCapture capture;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(MacPhotosKit::requestAuthorizationBlocking(), int(MacPhotosKit::Limited));
    // The bound lies below the scripted 200 ms, because timers may fire a little early. An
    // immediate return would still be caught.
    QVERIFY2(timer.elapsed() >= 150, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(ticks >= 3, qPrintable(QString::number(ticks))); // the event loop kept running
    // The raw answer 4 appears as 3 here: the line shows the kit's own value, not the library's
    // number.
    QCOMPARE(g_lines,
             QStringList({QStringLiteral("MacPhotosKit: authorization vorher = 0"),
                          QStringLiteral("MacPhotosKit: authorization nachher = 3 (done= true )")}));
}

void TestMacPhotos::authorization_deadline()
{
    QVERIFY(PhotosTestLibrary::write({}, 0)); // the question is never answered
    // Replaces the three minutes from init(), so the test ends soon.
    MacPhotosKit::setAuthorizationWaitLimit(300);
    LineCapture capture;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(MacPhotosKit::requestAuthorizationBlocking(), int(MacPhotosKit::NotDetermined));
    // Not before the limit, and far below the default, which shows that the lowered value is the
    // one in use. The status stays NotDetermined and the last line says done= false.
    QVERIFY(timer.elapsed() >= 300);
    QVERIFY(timer.elapsed() < 5000);
    QVERIFY(!g_lines.isEmpty());
    QCOMPARE(g_lines.constLast(), QStringLiteral("MacPhotosKit: authorization nachher = 0 (done= false )"));
}

void TestMacPhotos::fetchImageAssets_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QStringList>("expected");
    // Newest first: pictures() gives the later numbers the later dates.
    const QStringList all{"P07", "P06", "P05", "P04", "P03", "P02", "P01"};
    // Zero and negative limits both mean no limit.
    QTest::newRow("0: all") << 0 << all;
    QTest::newRow("-1: all") << -1 << all;
    QTest::newRow("5: the five newest") << 5 << all.mid(0, 5);
}

void TestMacPhotos::fetchImageAssets()
{
    QFETCH(int, limit);
    QFETCH(QStringList, expected);
    QList<TestAsset> assets = PhotosTestLibrary::pictures(7);
    // The video is newer than every picture, so it would head the list if it were not filtered
    // out. It also checks the order of the steps: with the limit of 5 applied before the filter,
    // V1 would use up one place and only P07 to P04 would be left.
    TestAsset video;
    video.id = QStringLiteral("V1");
    video.filename = QStringLiteral("clip.mov");
    video.created = assets.constLast().created.addSecs(3600); // the newest of all
    video.mediaType = 2;
    video.bytes = "movie";
    video.suffix = QStringLiteral("mov");
    // Stored in the middle, so the position in the library does not stand in for the date.
    assets.insert(3, video);
    QVERIFY(PhotosTestLibrary::write(assets));
    QCOMPARE(ids(MacPhotosKit::fetchImageAssets(limit)), expected);
}

// Checks the fields of single records. The result runs from new to old, so assets[2] comes back as
// infos.at(0) and assets[0] as infos.at(2).
void TestMacPhotos::fetchImageAssets_records()
{
    QList<TestAsset> assets = PhotosTestLibrary::pictures(3, QSize(48, 32));
    // A picture without a name is called IMG_ and its position in the result, counted from 1: the
    // newest becomes IMG_1 and the oldest IMG_3.
    assets[2].filename.clear(); // newest: position 1
    assets[0].filename.clear(); // oldest: position 3
    // The 900 ms are cut off, not rounded: 10:01:30.900 has to come back as 10:01:30, while
    // rounding would give 10:01:31.
    assets[1].created = QDateTime(QDate(2024, 5, 1), QTime(10, 1, 30, 900), Qt::UTC);
    QVERIFY(PhotosTestLibrary::write(assets));
    const QList<MacPhotosKit::AssetInfo> infos = MacPhotosKit::fetchImageAssets(0);
    QCOMPARE(infos.size(), 3);
    QCOMPARE(infos.at(0).filename, QStringLiteral("IMG_1"));
    QCOMPARE(infos.at(1).filename, QStringLiteral("P02.jpg"));
    QCOMPARE(infos.at(2).filename, QStringLiteral("IMG_3"));
    QCOMPARE(infos.at(1).created, QDateTime(QDate(2024, 5, 1), QTime(10, 1, 30), Qt::UTC)); // whole seconds
    QCOMPARE(infos.at(1).pixelWidth, 48);
    QCOMPARE(infos.at(1).pixelHeight, 32);
    QVERIFY(!infos.at(1).isFavorite);

    // Access refused: nothing is listed.
    QVERIFY(PhotosTestLibrary::write(assets, 2));
    // The library still holds the three pictures, so the empty list comes from the denied status
    // alone.
    QVERIFY(MacPhotosKit::fetchImageAssets(0).isEmpty());
}

// An id the library does not hold is dropped without a signal and is not remembered as requested.
// A known id gives two signals, the rough picture and the sharp one.
void TestMacPhotos::thumbs_unknownId()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(1)));
    MacPhotosKit::ThumbLoader loader;
    QSignalSpy spy(&loader, &MacPhotosKit::ThumbLoader::ready);
    loader.request(QStringLiteral("gone"));
    QVERIFY(loader.requestedIds().isEmpty());
    loader.request(QStringLiteral("P01"));
    QCOMPARE(loader.requestedIds(), QStringList{QStringLiteral("P01")});
    QTRY_COMPARE(spy.count(), 2);
    // Leaves time for a late signal of the unknown id, which the loop below would then find.
    QTest::qWait(100);
    for (const QList<QVariant>& call : std::as_const(spy))
        QCOMPARE(call.at(0).toString(), QStringLiteral("P01"));
}

void TestMacPhotos::thumbs_roughThenSharp()
{
    // The picture is scaled until its shorter side reaches the edge of 200 px: 300 becomes 200,
    // and 400 * 200 / 300 = 266.7 is rounded to a width of 267.
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(1, QSize(400, 300))));
    MacPhotosKit::ThumbLoader loader;
    QList<QImage> images;
    QList<QThread*> threads;
    connect(&loader, &MacPhotosKit::ThumbLoader::ready, this, [&](const QString&, const QImage& image) {
        images.append(image);
        threads.append(QThread::currentThread());
    });
    loader.request(QStringLiteral("P01"));
    // The rough picture has to come first, because the checks below tell the two apart by their
    // index.
    QTRY_COMPARE(images.size(), 2);
    QCOMPARE(threads.at(0), loader.thread());
    QCOMPARE(threads.at(1), loader.thread());
    // Aspect fill of the 200 px edge: the sharp one fills it, the rough one is smaller.
    QCOMPARE(images.at(1).size(), QSize(267, 200));
    QVERIFY(images.at(0).height() < 200);
}

void TestMacPhotos::thumbs_edge()
{
    MacPhotosKit::ThumbLoader loader;
    QCOMPARE(loader.edgePixels(), 200);
    // Zero and negative edges are ignored and the value before them stays, here the default of
    // 200.
    loader.setEdgePixels(0);
    loader.setEdgePixels(-5);
    QCOMPARE(loader.edgePixels(), 200);
    loader.setEdgePixels(336);
    QCOMPARE(loader.edgePixels(), 336);
}

void TestMacPhotos::thumbs_destroyedLoaderCancels()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(3, QSize(800, 600))));
    kvtest::RecordingPhotoLibrary library;
    // Declared after library and so destroyed before it: the guard ends while the object it refers
    // to still exists.
    kvtest::PhotoLibraryGuard guard(&library);
    int emitted = 0;
    {
        // The block destroys the loader right after the three requests. No event loop runs in
        // between, so none of their signals has been delivered yet.
        MacPhotosKit::ThumbLoader loader;
        connect(&loader, &MacPhotosKit::ThumbLoader::ready, this, [&emitted] { ++emitted; });
        loader.request(QStringLiteral("P01"));
        loader.request(QStringLiteral("P02"));
        loader.request(QStringLiteral("P03"));
    }
    // Checked before any waiting: the destructor itself has to cancel, once for each open request.
    QCOMPARE(library.cancelled().size(), 3);
    // Work already started may still finish in the pool. Waiting for it and then running events
    // shows that its result no longer reaches the slot.
    picturePool()->waitForDone(5000);
    QTest::qWait(50);
    QCOMPARE(emitted, 0);
}

void TestMacPhotos::export_empty()
{
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    QSignalSpy progress(&exporter, &MacPhotosKit::Exporter::progress);
    exporter.run({}, kvtest::testHome() + QStringLiteral("/out-empty"));
    // wait() counts only signals that arrive while it waits. finished therefore has to come from
    // the event loop even for an empty list; sent from within run(), it would be missed here.
    QVERIFY(finished.wait(2000));
    QCOMPARE(finished.count(), 1);
    // The first argument lists the files written, the second the errors.
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList());
    QCOMPARE(finished.at(0).at(1).toStringList(), QStringList());
    QCOMPARE(progress.count(), 0);
}

void TestMacPhotos::export_namesAndBytes_data()
{
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("expected");
    // The target name is the three-digit position, an underscore, the name without its suffix, and
    // the new suffix. DSC_7.JPG at position 1 becomes 001_DSC_7.jpg.
    QTest::newRow("upper-case suffix") << "DSC_7.JPG" << "001_DSC_7.jpg";
    QTest::newRow("no dot keeps the whole text") << "Scan" << "001_Scan.jpg";
    // Nothing stands before the dot, so the name is treated as empty and replaced by Foto_ and the
    // position, as in the last row.
    QTest::newRow("only a leading dot") << ".hidden" << "001_Foto_1.jpg";
    // Only the part after the last dot is cut off, so "Urlaub.2024" stays whole.
    QTest::newRow("two dots") << "Urlaub.2024.jpeg" << "001_Urlaub.2024.jpg";
    QTest::newRow("no name in the library") << "" << "001_Foto_1.jpg";
}

void TestMacPhotos::export_namesAndBytes()
{
    QFETCH(QString, filename);
    QFETCH(QString, expected);
    TestAsset asset = PhotosTestLibrary::pictures(1).constFirst();
    asset.filename = filename;
    QVERIFY(PhotosTestLibrary::write({asset}));
    const QString folder = kvtest::testHome() + QStringLiteral("/out-names");
    // The rows share one folder, so what an earlier row wrote is removed first.
    QDir(folder).removeRecursively();
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    exporter.run({QStringLiteral("P01")}, folder);
    QVERIFY(finished.wait(5000));
    const QString path = QDir(folder).filePath(expected);
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList{path});
    QCOMPARE(finished.at(0).at(1).toStringList(), QStringList());
    QCOMPARE(readFile(path), asset.bytes); // JPEG data is written as delivered
}

// A missing picture is reported and the run goes on. Its place still counts, so the numbers of the
// files match the positions in the request.
void TestMacPhotos::export_missingAssetsGoOn()
{
    // Eleven ids the library does not hold, then DSC_7.JPG at index 11.
    TestAsset asset = PhotosTestLibrary::pictures(1).constFirst();
    asset.id = QStringLiteral("D7");
    asset.filename = QStringLiteral("DSC_7.JPG");
    QVERIFY(PhotosTestLibrary::write({asset}));
    QStringList ids;
    QStringList expectedErrors;
    for (int i = 1; i <= 11; ++i) {
        ids.append(QStringLiteral("gone-%1").arg(i));
        // The library knows no name for these ids, so the errors use the substitute name with the
        // position counted from 1.
        expectedErrors.append(QStringLiteral("Foto_%1.jpg (nicht gefunden)").arg(i));
    }
    ids.append(QStringLiteral("D7"));
    const QString folder = kvtest::testHome() + QStringLiteral("/out-missing");
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    QSignalSpy progress(&exporter, &MacPhotosKit::Exporter::progress);
    exporter.run(ids, folder);
    QVERIFY(finished.wait(5000));
    // Index 11 is position 12 and gives the prefix 012, although it is the first file written.
    const QString path = QDir(folder).filePath(QStringLiteral("012_DSC_7.jpg"));
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList{path});
    QCOMPARE(finished.at(0).at(1).toStringList(), expectedErrors);
    QCOMPARE(readFile(path), asset.bytes);
    // One signal for each id, the missing ones included, so a progress bar reaches its end.
    QCOMPARE(progress.count(), 12);
    // The first number is the index from 0, the second the total. The third signal is therefore 2
    // of 12, while its substitute name says Foto_3.
    QCOMPARE(progress.at(2), (QVariantList{2, 12, QStringLiteral("Foto_3.jpg")}));
    // Progress shows the name as the library holds it, with its capital suffix, not the name of
    // the target file.
    QCOMPARE(progress.at(11), (QVariantList{11, 12, QStringLiteral("DSC_7.JPG")}));
}

// Data that is not JPEG but can be decoded is encoded anew. The test repeats the same steps with
// the same Qt writer and compares the bytes.
void TestMacPhotos::export_pngConverted()
{
    TestAsset asset = PhotosTestLibrary::pictures(1).constFirst();
    asset.filename = QStringLiteral("Grafik.png");
    asset.bytes = PhotosTestLibrary::png(QSize(64, 48));
    asset.suffix = QStringLiteral("png");
    QVERIFY(PhotosTestLibrary::write({asset}));
    const QString folder = kvtest::testHome() + QStringLiteral("/out-png");
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    exporter.run({QStringLiteral("P01")}, folder);
    QVERIFY(finished.wait(5000));
    const QString path = QDir(folder).filePath(QStringLiteral("001_Grafik.jpg"));
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList{path});

    QImage decoded;
    QVERIFY(decoded.loadFromData(asset.bytes, "PNG"));
    QByteArray expected;
    QBuffer buffer(&expected);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Has to equal the quality the exporter uses; another value gives other bytes and the
    // comparison fails.
    writer.setQuality(92);
    QVERIFY(writer.write(decoded));
    QCOMPARE(readFile(path), expected);
}

void TestMacPhotos::export_unreadableKeepsBytes()
{
    TestAsset asset = PhotosTestLibrary::pictures(1).constFirst();
    asset.filename = QStringLiteral("IMG_0001.HEIC");
    // The length is given because the data starts with zero bytes, where a plain C string would
    // end: 4 + 27 = 31. The literal is split after \x18 because the following f is a hex digit and
    // would be read as part of the escape.
    asset.bytes = QByteArray("\0\0\0\x18" "ftypheic not decodable here", 31);
    asset.suffix = QStringLiteral("heic");
    QVERIFY(PhotosTestLibrary::write({asset}));
    const QString folder = kvtest::testHome() + QStringLiteral("/out-heic");
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    exporter.run({QStringLiteral("P01")}, folder);
    QVERIFY(finished.wait(5000));
    // Bytes that cannot be decoded are kept as they are. The suffix .img avoids calling them a
    // JPEG, and the export counts as a success.
    const QString path = QDir(folder).filePath(QStringLiteral("001_IMG_0001.img"));
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList{path});
    QCOMPARE(readFile(path), asset.bytes);
}

void TestMacPhotos::export_writeErrors()
{
    QList<TestAsset> assets = PhotosTestLibrary::pictures(3);
    assets[1].bytes = QByteArray(); // no file: the library reports an error
    // The record names a file that is not there, so the error for P02 comes from reading, before
    // anything is written.
    assets[1].file = QStringLiteral("originals/missing.jpg");
    QVERIFY(PhotosTestLibrary::write(assets));
    // The target is a plain file: no folder, no file can be written there.
    const QString folder = kvtest::testHome() + QStringLiteral("/out-blocked");
    // A file now stands where the export folder would be created, which also blocks writing when
    // the tests run as root.
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    MacPhotosKit::Exporter exporter;
    QSignalSpy finished(&exporter, &MacPhotosKit::Exporter::finished);
    exporter.run({QStringLiteral("P01"), QStringLiteral("P02"), QStringLiteral("P03")}, folder);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.at(0).at(0).toStringList(), QStringList());
    // One error for each picture in the order of the request: a failed write does not end the run.
    // P02 carries the library's own message, the other two the exporter's.
    QCOMPARE(finished.at(0).at(1).toStringList(),
             QStringList({QStringLiteral("P01.jpg (Schreibfehler)"),
                          QStringLiteral("P02.jpg (Die Originaldatei ist nicht verfügbar.)"),
                          QStringLiteral("P03.jpg (Schreibfehler)")}));
}

// Deletes the exporter while the library still owes it the first picture. The open request has to
// be cancelled, and the late answer must neither send a signal nor write a file.
void TestMacPhotos::export_destroyedDuringRun()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(3, QSize(1600, 1200))));
    kvtest::RecordingPhotoLibrary library;
    // The library holds its answers back until releaseHeld(), so the run surely stands at the
    // first picture when the exporter is deleted.
    library.holdData = true;
    kvtest::PhotoLibraryGuard guard(&library);
    const QString folder = kvtest::testHome() + QStringLiteral("/out-destroyed");
    // Created with new, so that the test can choose the moment of deletion.
    auto* exporter = new MacPhotosKit::Exporter;
    int progressCount = 0;
    int finishedCount = 0;
    connect(exporter, &MacPhotosKit::Exporter::progress, this, [&progressCount] { ++progressCount; });
    connect(exporter, &MacPhotosKit::Exporter::finished, this, [&finishedCount] { ++finishedCount; });
    exporter->run({QStringLiteral("P01"), QStringLiteral("P02"), QStringLiteral("P03")}, folder);
    // The first progress signal shows that the run has begun; its data request is then open.
    QTRY_COMPARE(progressCount, 1);
    QVERIFY(!library.dataRequests().isEmpty());
    const int inFlight = library.dataRequests().constLast();
    delete exporter;
    // Checked before the release, so the cancel has to come from the destructor and not from the
    // late answer.
    QVERIFY(library.cancelled().contains(inFlight));
    library.releaseHeld(); // the platform answers late
    picturePool()->waitForDone(5000);
    QTest::qWait(100);
    // Still the one signal from before the deletion: P02 and P03 were not started.
    QCOMPARE(progressCount, 1);
    QCOMPARE(finishedCount, 0);
    // Holds as well if the folder was never created, since the list is then empty too.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 0);
}

KV_TEST_MAIN(TestMacPhotos)
#include "tst_macos_photos.moc"
