// Thumbnail benchmark of the print-order page: thumbnails of a folder of
// 12-megapixel JPEGs through OrderWidget::LoadThumbnail, beside the bare
// TurboJPEG scaled decode of the same files and beside a full-size decode
// with QImageReader scaled down afterwards; then LoadThumbnail as pool
// tasks with 1, 2, 4 ... threads.
//
//   bench_printorder_thumbs [count] [folder]
// Without a folder, `count` pictures (default 16) are generated in a
// temporary folder.
#include "OrderWidget.h"
#include "TurboJpegDecoder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <cstdio>

namespace {

QImage makePicture(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    // Detail, so that the JPEG carries a realistic amount of data.
    for (int i = 0; i < 3000; ++i) {
        const int x = (i * 7919 + seed * 104729) % 4000;
        const int y = (i * 6007 + seed * 1299709) % 3000;
        p.setPen(QColor::fromHsv((i * 13) % 360, 255, 255));
        p.drawEllipse(QPoint(x, y), 5 + i % 60, 3 + i % 40);
    }
    return image;
}

double rate(int pictures, qint64 ms)
{
    return ms > 0 ? pictures * 1000.0 / double(ms) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    QGuiApplication app(argc, argv);

    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 16;
    QTemporaryDir temp;
    QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QString out = temp.path() + QStringLiteral("/thumbs");
    QDir().mkpath(out);

    QStringList files = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    if (files.isEmpty()) {
        std::printf("generating %d pictures of 4000 x 3000 in %s ...\n", count, qPrintable(folder));
        QList<int> seeds;
        for (int i = 0; i < count; ++i)
            seeds << i;
        QtConcurrent::blockingMap(seeds, [&](int i) {
            makePicture(i).save(folder + QStringLiteral("/bild_%1.jpg").arg(i, 3, 10, QLatin1Char('0')), "JPG", 90);
        });
        files = QDir(folder).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }
    QStringList paths;
    for (const QString& f : files)
        paths << folder + QLatin1Char('/') + f;
    const int n = paths.size();
    std::printf("%d pictures, %d cores\n", n, QThread::idealThreadCount());

    // Warm the file cache and the image plugins.
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            f.readAll();
    }
    OrderWidget::LoadThumbnail(paths.first(), out + QStringLiteral("/warm.jpg"));

    QElapsedTimer timer;

    // Bare scaled decode: read the bytes and decode at the library's scale.
    timer.start();
    for (const QString& p : paths) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        TurboJpegDecoder decoder(191, 191);
        const QImage image = decoder.decompress(f.readAll());
        if (image.isNull())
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

    std::printf("\npool tasks (LoadThumbnail on the thread pool)\n");
    double single = 0.0;
    for (int threads = 1; threads <= QThread::idealThreadCount(); threads *= 2) {
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        QList<int> indices;
        for (int i = 0; i < n; ++i)
            indices << i;
        timer.restart();
        QtConcurrent::blockingMap(&pool, indices, [&](int i) {
            OrderWidget::LoadThumbnail(paths.at(i), out + QStringLiteral("/pool_%1_%2.jpg").arg(threads).arg(i));
        });
        const double r = rate(n, timer.elapsed());
        if (threads == 1)
            single = r;
        std::printf("  %2d threads  %8.1f pictures/s  speed-up %5.2f\n", threads, r, single > 0 ? r / single : 0.0);
    }
    return 0;
}
