// Preparation benchmark: N 12-megapixel JPEGs prepared by the preparation
// worker for a 15 x 10 print (target 1771 x 1181: each is scaled down and
// written as a JPEG of quality 100), beside the bare work of the same steps
// on one thread: TurboJPEG full decode, smooth scaling, TurboJPEG encode at
// quality 100 (4:4:4, accurate DCT), file read and write included.
//
//   bench_transfer_prepare [--pictures N] [--folder F]

#include "BenchPictures.h"
#include "BenchRun.h"
#include "ProcessImageWorker.h"
#include "UploadList.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <turbojpeg.h>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Format_RGB32 keeps each pixel as one 32-bit word with red above green above blue. On a
// little-endian machine its bytes therefore lie in memory as B, G, R and an unused one. The same
// constant describes the decoded and the scaled image, so no channel swap is needed between the
// steps.
constexpr int kPixel = TJPF_BGRX;
#else
constexpr int kPixel = TJPF_XRGB;
#endif

// The bare steps for one picture.
bool bare(const QString& path, const QSize& box, const QString& outPath)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = in.readAll();
    tjhandle decoder = tjInitDecompress();
    int w = 0, h = 0, sub = 0, cs = 0;
    // The pointer looks into jpeg's own storage without copying it, so jpeg has to stay alive and
    // unchanged until tjDecompress2 has returned.
    auto* src = reinterpret_cast<unsigned char*>(const_cast<char*>(jpeg.constData()));
    if (tjDecompressHeader3(decoder, src, jpeg.size(), &w, &h, &sub, &cs) != 0) {
        tjDestroy(decoder);
        return false;
    }
    QImage image(w, h, QImage::Format_RGB32);
    const bool decoded =
        tjDecompress2(decoder, src, jpeg.size(), image.bits(), w, int(image.bytesPerLine()), h, kPixel, 0) == 0;
    // Released before the result is looked at, so that the failure path below needs no cleanup of
    // its own.
    tjDestroy(decoder);
    if (!decoded)
        return false;
    // The box is landscape and is turned for upright pictures; a square one counts as upright.
    // Expanding makes the picture cover the box without cropping: 4000 x 3000 for 1771 x 1181
    // gives 1771 x 1328, since fitting the height would leave only 1574 columns.
    const QSize target = w > h ? box : box.transposed();
    const QImage scaled = image.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    tjhandle encoder = tjInitCompress();
    // A null buffer of size 0 makes TurboJPEG allocate the output itself. That memory belongs to
    // the caller and has to go back through tjFree, also when writing the file fails.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool encoded = tjCompress2(encoder, scaled.constBits(), scaled.width(), int(scaled.bytesPerLine()),
                                     scaled.height(), kPixel, &buffer, &size, TJSAMP_444, 100, TJFLAG_ACCURATEDCT)
                         == 0;
    tjDestroy(encoder);
    bool written = false;
    if (encoded) {
        // The file closes at the end of this block, so flushing it falls into the measured time
        // and happens before the buffer is freed.
        QFile out(outPath);
        written = out.open(QIODevice::WriteOnly) && out.write(reinterpret_cast<const char*>(buffer), qint64(size)) == qint64(size);
    }
    tjFree(buffer);
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt builds the application's data path from these two names, below XDG_DATA_HOME, which is
    // set further down.
    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    QTextStream out(stdout);

    QCommandLineParser parser;
    const QCommandLineOption countOption(QStringLiteral("pictures"), QStringLiteral("Number of pictures."),
                                         QStringLiteral("N"), QStringLiteral("12"));
    const QCommandLineOption folderOption(QStringLiteral("folder"),
                                          QStringLiteral("Folder of the generated pictures (kept for later runs)."),
                                          QStringLiteral("F"), QDir::tempPath() + QStringLiteral("/kvbench-12mp"));
    parser.addOptions({countOption, folderOption});
    parser.addHelpOption();
    parser.process(app);
    const int count = parser.value(countOption).toInt();
    // The worker keeps its copies in the data folder: a temporary one, made
    // once the arguments are read (--help ends before).
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kvbench-prepare-XXXXXX"));
    bench::removeWhenStopped(home.path());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());

    // More paths than asked for are cut off, so both measurements divide by the same count; fewer
    // end the run.
    const QStringList pictures = bench::preparePictures(parser.value(folderOption), count).mid(0, count);
    if (pictures.size() < count) {
        out << "cannot make the pictures" << Qt::endl;
        return 1;
    }
    // The bare steps run first on the same files. Without this they alone would pay for reading
    // from disk, and the ratio would flatter the worker.
    bench::warmFileCache(pictures);

    ArtikelStruct print;
    // Width and height are in millimetres: 150 / 25.4 * 300 is 1771.65 pixels and 100 / 25.4 * 300
    // is 1181.1.
    print.Breite = 150;
    print.Hoehe = 100;
    print.Aufloesung = 300;
    const QSize target = uploadlist::targetSize(print);
    QList<HTTPInputFileElement> list;
    for (int i = 0; i < count; ++i) {
        HTTPInputFileElement e;
        e.localPath = pictures[i];
        e.baseName = QStringLiteral("bild%1").arg(i);
        e.suffix = QStringLiteral("jpg");
        e.targetSize = target;
        // Stated here rather than read from the file, so it has to match the size of the generated
        // pictures.
        e.imageSize = QSize(4000, 3000);
        // Both corners belong to a QRect, so this one is 1 x 1 and not empty, unlike a default
        // QRect().
        e.cropRect = QRect(QPoint(0, 0), QPoint(0, 0));
        list.append(e);
    }

    // Bare steps, one picture after the other on this thread.
    QTemporaryDir bareOut;
    bench::removeWhenStopped(bareOut.path());
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < count; ++i) {
        if (!bare(pictures[i], target, bareOut.filePath(QString::number(i)))) {
            out << "bare steps failed for " << pictures[i] << Qt::endl;
            return 1;
        }
    }
    const qint64 bareMs = clock.elapsed();

    ProcessImageWorker worker;
    QEventLoop loop;
    QObject::connect(&worker, &ProcessImageWorker::ProcessFinished, &loop, &QEventLoop::quit);
    // The worker is already constructed, so its time covers execute and the wait until
    // ProcessFinished ends the loop.
    clock.restart();
    worker.execute(list);
    loop.exec();
    const qint64 workerMs = clock.elapsed();
    // Listed after the clock is read, and while the worker and its folder still exist.
    const int written = int(worker.tmpDir.entryList(QDir::Files).size());

    const double barePer = double(bareMs) / count;
    const double workerPer = double(workerMs) / count;
    out << QStringLiteral("Preparation of %1 pictures of 4000 x 3000 for %2 x %3 (15 x 10 at 300 dpi)")
               .arg(count)
               .arg(target.width())
               .arg(target.height())
        << Qt::endl;
    out << QStringLiteral("  bare steps on one thread: %1 ms per picture").arg(barePer, 0, 'f', 1) << Qt::endl;
    out << QStringLiteral("  ProcessImageWorker:       %1 ms per picture (%2 files written)")
               .arg(workerPer, 0, 'f', 1)
               .arg(written)
        << Qt::endl;
    // For example, 1200 ms bare and 1500 ms in the worker for 12 pictures are 100.0 and 125.0 ms
    // each, a ratio of 1.25.
    out << QStringLiteral("  ratio worker / bare: %1 (wanted at most 1.3)").arg(workerPer / barePer, 0, 'f', 2)
        << Qt::endl;
    // Only the number of files decides the exit code; a ratio above the wanted limit is printed
    // but still returns 0.
    return written == count ? 0 : 1;
}
