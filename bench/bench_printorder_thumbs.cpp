// Thumbnail benchmark of the print-order page: thumbnails of a folder of
// 12-megapixel JPEGs through OrderWidget::LoadThumbnail, beside the bare
// TurboJPEG scaled decode of the same files and beside a full-size decode
// with QImageReader scaled down afterwards; then LoadThumbnail as pool
// tasks with 1, 2, 4 ... threads, beside the bare decode on the same pool,
// whose own speed-up is the ceiling of the machine.
//
//   bench_printorder_thumbs [count] [folder]
// Without a folder, `count` pictures (default 16) are generated in a
// temporary folder.
#include "BenchPictures.h"
#include "BenchRun.h"
#include "OrderWidget.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using bench::rate;

namespace {

const char kUsage[] =
    "usage: bench_printorder_thumbs [count] [folder]\n"
    "The print page's thumbnails of a folder of 12-megapixel JPEGs beside the bare decode,\n"
    "on one thread and on pools of 1, 2, 4 ... threads. Without a folder, count pictures\n"
    "(default 16) are generated in a temporary folder, removed at the end.\n";

} // namespace

int main(int argc, char** argv)
{
    if (bench::answeredHelp(argc, argv, kUsage))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    QGuiApplication app(argc, argv);
    bench::printWithDecimalPoint();

    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 16;
    QTemporaryDir temp;
    bench::removeWhenStopped(temp.path());
    QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QString out = temp.path() + QStringLiteral("/thumbs");
    QDir().mkpath(out);

    const QStringList paths = bench::preparePictures(folder, count);
    const int n = paths.size();
    std::printf("%d pictures, %d cores\n", n, QThread::idealThreadCount());

    // Warm the file cache and the image plugins.
    bench::warmFileCache(paths);
    OrderWidget::LoadThumbnail(paths.first(), out + QStringLiteral("/warm.jpg"));

    QElapsedTimer timer;

    // Bare scaled decode: read the bytes and decode at the library's scale.
    timer.start();
    for (const QString& p : paths) {
        if (!bench::bareDecode(p, 191))
            std::printf("decode failed: %s\n", qPrintable(p));
    }
    const qint64 bareMs = timer.elapsed();

    // LoadThumbnail: Exif orientation, scaled decode, turn, JPEG file written atomically.
    timer.restart();
    for (int i = 0; i < n; ++i)
        OrderWidget::LoadThumbnail(paths.at(i), out + QStringLiteral("/serial_%1.jpg").arg(i));
    const qint64 thumbMs = timer.elapsed();

    // Full-size decode with the image reader, scaled down afterwards.
    timer.restart();
    for (const QString& p : paths) {
        QImageReader reader(p);
        const QImage full = reader.read();
        const QImage small = full.scaled(191, 191, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (small.isNull())
            std::printf("reader failed: %s\n", qPrintable(p));
    }
    const qint64 readerMs = timer.elapsed();

    const double bare = rate(n, bareMs);
    const double thumb = rate(n, thumbMs);
    const double reader = rate(n, readerMs);
    std::printf("\nsingle thread                      pictures/s\n");
    std::printf("  TurboJPEG scaled decode (bare)   %8.1f\n", bare);
    std::printf("  LoadThumbnail                    %8.1f\n", thumb);
    std::printf("  QImageReader full + scaled       %8.1f\n", reader);
    std::printf("  LoadThumbnail time / bare time   %8.2f  (goal <= 1.5)\n", bare > 0 && thumb > 0 ? bare / thumb : 0.0);
    std::printf("  LoadThumbnail speed / reader     %8.2f x\n", reader > 0 ? thumb / reader : 0.0);

    std::printf("\npool tasks: LoadThumbnail and the bare decode on a pool of n threads\n");
    std::printf("  threads   LoadThumbnail pics/s  speed-up   bare pics/s  speed-up   speed-up ratio (goal >= 0.9)\n");
    double single = 0.0;
    double bareSingle = 0.0;
    for (int threads : bench::threadCounts()) {
        const double r = rate(n, bench::timeOnPool(threads, n, [&](int i) {
            OrderWidget::LoadThumbnail(paths.at(i), out + QStringLiteral("/pool_%1_%2.jpg").arg(threads).arg(i));
        }));
        const double b = rate(n, bench::timeOnPool(threads, n, [&](int i) { bench::bareDecode(paths.at(i), 191); }));
        if (threads == 1) {
            single = r;
            bareSingle = b;
        }
        const double up = single > 0 ? r / single : 0.0;
        const double bareUp = bareSingle > 0 ? b / bareSingle : 0.0;
        std::printf("  %7d   %20.1f  %8.2f   %11.1f  %8.2f   %8.2f\n", threads, r, up, b, bareUp,
                    bareUp > 0 ? up / bareUp : 0.0);
    }
    return 0;
}
