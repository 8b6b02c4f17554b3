/*
 * Draws repeatable test pictures, keeps them as JPEGs in a folder, and times work over them on
 * pools of a chosen size. The seed alone decides a picture's content, so a regenerated folder
 * holds the same drawings. Paths from preparePictures can go to warmFileCache before bareDecode is
 * timed, which keeps disk reads out of the figures. Memory readings come from the kernel's text
 * status of this process.
 */
#include "BenchPictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <clocale>
#include <cstdio>

#include "TurboJpegDecoder.h"

namespace bench {

void printWithDecimalPoint()
{
    std::setlocale(LC_NUMERIC, "C");
}

QImage makePicture(int seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, 4000, 3000);
    // The end colour lies half a hue circle from the start: seed 10 gives hues 10 and 190.
    g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 220));
    g.setColorAt(1, QColor::fromHsv((seed * 37 + 180) % 360, 200, 90));
    p.fillRect(image.rect(), g);
    for (int i = 0; i < 3000; ++i) {
        const int x = (i * 7919 + seed * 104729) % 4000;
        const int y = (i * 6007 + seed * 1299709) % 3000;
        p.setPen(QColor::fromHsv((i * 13) % 360, 255, 255));
        p.drawEllipse(QPoint(x, y), 5 + i % 60, 3 + i % 40);
    }
    return image;
}

QStringList preparePictures(const QString& folder, int count, int names)
{
    QDir dir(folder);
    dir.mkpath(QStringLiteral("."));
    QStringList files = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    // A single JPEG already there prevents generation, whatever count and names ask for.
    if (files.isEmpty() && count > 0) {
        std::printf("generating %d pictures of 4000 x 3000 in %s ...\n", count, qPrintable(folder));
        std::fflush(stdout);
        QList<int> seeds;
        for (int i = 0; i < count; ++i)
            seeds << i;
        // Blocks until every picture is saved, so the links made next have their targets.
        QtConcurrent::blockingMap(seeds, [&](int i) {
            makePicture(i).save(dir.filePath(QStringLiteral("bild_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))), "JPG", 90);
        });
        // Links cycle through the pictures: with count 100, number 250 points to picture 50.
        for (int i = count; i < names; ++i)
            QFile::link(dir.filePath(QStringLiteral("bild_%1.jpg").arg(i % count, 5, 10, QLatin1Char('0'))),
                        dir.filePath(QStringLiteral("kopie_%1.jpg").arg(i, 5, 10, QLatin1Char('0'))));
        files = dir.entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name);
    }
    QStringList paths;
    for (const QString& f : qAsConst(files))
        paths << dir.filePath(f);
    return paths;
}

void warmFileCache(const QStringList& paths)
{
    for (const QString& p : paths) {
        QFile f(p);
        if (f.open(QIODevice::ReadOnly))
            f.readAll();
    }
}

bool bareDecode(const QString& path, int box)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    TurboJpegDecoder decoder(box, box);
    return !decoder.decompress(f.readAll()).isNull();
}

qint64 timeOnPool(int threads, int count, const std::function<void(int)>& work)
{
    // A pool of its own leaves the global pool's thread limit untouched.
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QList<int> indices;
    for (int i = 0; i < count; ++i)
        indices << i;
    QElapsedTimer timer;
    timer.start();
    QtConcurrent::blockingMap(&pool, indices, work);
    return timer.elapsed();
}

double rate(int pictures, qint64 ms)
{
    // A run too short for the millisecond clock gives 0 instead of a division by zero.
    return ms > 0 ? pictures * 1000.0 / double(ms) : 0.0;
}

QList<int> threadCounts()
{
    const int cores = QThread::idealThreadCount();
    QList<int> counts;
    for (int t = 1; t <= cores; t *= 2)
        counts << t;
    // With 12 cores the loop stops at 8 and 12 is added; with 8 nothing is added twice.
    if (counts.last() != cores)
        counts << cores;
    return counts;
}

namespace {

double statusMB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0.0;
    const QByteArray prefix(key);
    for (const QByteArray& line : f.readAll().split('\n')) {
        // The key includes its colon; a remainder of "20480 kB" is cut at the space and gives
        // 20.0.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toDouble() / 1024.0; // kB
    }
    return 0.0;
}

} // namespace

double residentMB()
{
    return statusMB("VmRSS:");
}

double peakResidentMB()
{
    // The kernel's high-water mark also covers earlier work in this process, such as generating
    // pictures.
    return statusMB("VmHWM:");
}

} // namespace bench
