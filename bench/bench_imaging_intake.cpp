// Intake benchmark: what taking in one large JPEG costs where the customer
// waits for it, the cover dialog's preview (1500-pixel box) and a picture
// dropped on a gift (whole size), each done the earlier way, decoding the
// picture through the image reader and checking it for damage in a second
// libjpeg pass, beside the one decode that yields the picture and the
// damage verdict together (jpegcodec::readIntact). The median of the runs
// on this thread, the file in the cache.
//
//   bench_imaging_intake [--width W] [--height H] [--runs N]

#include "BenchPictures.h"
#include "BenchRun.h"
#include "JpegCodec.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

const int kPreviewSide = 1500;

double medianMs(int runs, const std::function<bool()>& work)
{
    QList<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!work())
            return -1.0;
        times << double(timer.nsecsElapsed()) / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times.at(times.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    bench::printWithDecimalPoint();
    QCommandLineParser parser;
    const QCommandLineOption widthOption(QStringLiteral("width"), QStringLiteral("Picture width."),
                                         QStringLiteral("w"), QStringLiteral("6000"));
    const QCommandLineOption heightOption(QStringLiteral("height"), QStringLiteral("Picture height."),
                                          QStringLiteral("h"), QStringLiteral("4000"));
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Runs per way."),
                                        QStringLiteral("n"), QStringLiteral("7"));
    parser.addHelpOption();
    parser.addOptions({widthOption, heightOption, runsOption});
    parser.process(app);
    const QSize size(parser.value(widthOption).toInt(), parser.value(heightOption).toInt());
    const int runs = std::max(1, parser.value(runsOption).toInt());

    QTemporaryDir dir;
    bench::removeWhenStopped(dir.path());
    const QString path = dir.filePath(QStringLiteral("gross.jpg"));
    const QImage picture = bench::makePicture(1).scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!picture.save(path, "JPG", 92)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    bench::warmFileCache({path});
    std::printf("picture %d x %d (%.1f MP), %.1f MB, median of %d runs\n", size.width(), size.height(),
                size.width() * size.height() / 1e6, QFile(path).size() / 1e6, runs);

    const double check = medianMs(runs, [&] { return !jpegcodec::isDamagedFile(path); });

    const double previewBefore = medianMs(runs, [&] {
        QImageReader reader(path);
        reader.setQuality(100);
        reader.setScaledSize(reader.size().scaled(kPreviewSide, kPreviewSide, Qt::KeepAspectRatio));
        return !reader.read().isNull() && !jpegcodec::isDamagedFile(path);
    });
    const double previewNow = medianMs(runs, [&] {
        bool damaged = false;
        return !jpegcodec::readIntact(path, QSize(kPreviewSide, kPreviewSide), &damaged).isNull();
    });

    const double dropBefore = medianMs(runs, [&] {
        if (!QImageReader(path).canRead() || jpegcodec::isDamagedFile(path))
            return false;
        return !QPixmap(path).isNull();
    });
    const double dropNow = medianMs(runs, [&] {
        if (!QImageReader(path).canRead())
            return false;
        const QImage image = jpegcodec::readIntact(path);
        return !image.isNull() && !QPixmap::fromImage(image).isNull();
    });

    std::printf("damage check alone (1/8 pass):     %8.1f ms\n", check);
    std::printf("cover preview, reader + check:     %8.1f ms\n", previewBefore);
    std::printf("cover preview, one decode:         %8.1f ms\n", previewNow);
    std::printf("gift drop, check + pixmap:         %8.1f ms\n", dropBefore);
    std::printf("gift drop, one decode + pixmap:    %8.1f ms\n", dropNow);
    // The one decode saves the second pass of the damage check.
    std::printf("one decode / earlier way: preview %.2f, drop %.2f (goal below 1 each)\n",
                previewBefore > 0 ? previewNow / previewBefore : 0.0, dropBefore > 0 ? dropNow / dropBefore : 0.0);
    return 0;
}
