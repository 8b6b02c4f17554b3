// What the thumbnail benchmarks share: the generated 12-megapixel test
// pictures, the bare scaled TurboJPEG decode they are measured against, and
// timing on a pool of a given size.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

namespace bench {

// Figures printed through the C library (printf) get a decimal point in
// every locale. The application object sets the C library's number format
// from the environment, a comma on a German desktop, while the tables are
// read by tests and scripts. Call it after creating the application object.
void printWithDecimalPoint();

// A 4000 x 3000 picture with a gradient and a few thousand coloured
// ellipses, so that its JPEG carries a realistic amount of data.
QImage makePicture(int seed);

// The JPEGs of `folder` by name. When it holds none, `count` pictures are
// generated into it first; with `names` above `count`, the further names
// are hard links to the generated pictures (many files without the disk
// space and time of generating them all).
QStringList preparePictures(const QString& folder, int count, int names = 0);

// Reads every file once, so that the measurements find them in the cache.
void warmFileCache(const QStringList& paths);

// The bare scaled decode: the file's bytes through TurboJPEG at the
// library's factor for the box. False when it fails.
bool bareDecode(const QString& path, int box);

// Milliseconds for work(0 .. count-1) as tasks on a pool of `threads`.
qint64 timeOnPool(int threads, int count, const std::function<void(int)>& work);

// Pictures per second.
double rate(int pictures, qint64 ms);

// The thread counts measured: 1, 2, 4 ... up to the machine's cores, and
// the number of cores itself when it is no power of two.
QList<int> threadCounts();

// Resident memory and its peak of this process in MB (0 where unknown).
double residentMB();
double peakResidentMB();

} // namespace bench
