/*
 * Runs a list of pictures through loading, cutting or scaling, colour conversion and JPEG writing
 * on a pool thread, one after another. execute() hands the list to ProcessImages(), which chooses
 * what a picture needs and leaves the pixels to ProzessImage() or ReduceImage(). The atomic
 * terminated flag carries a stop to the pool thread, where it takes effect between two pictures.
 * Waiting for the future keeps runs of one worker from overlapping.
 */
#include "ProcessImageWorker.h"

#include "JpegCodec.h"
#include "PicturePool.h"
#include "WholeFile.h"

#include <QColorSpace>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kQuality = 100;

QImage loadPicture(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QImage();
    return jpegcodec::readPicture(file.readAll());
}

bool isSrgb(const QImage& picture)
{
    return picture.colorSpace().isValid() && picture.colorSpace() == QColorSpace(QColorSpace::SRgb);
}

// Converts a picture with a known colour space other than sRGB to sRGB. One
// without a colour space keeps its pixels and is declared sRGB, so that its
// written copy needs nothing the next time.
QImage toSrgb(QImage picture)
{
    if (isSrgb(picture))
        return picture;
    if (picture.colorSpace().isValid())
        picture.convertToColorSpace(QColorSpace::SRgb);
    else
        picture.setColorSpace(QColorSpace::SRgb);
    return picture;
}

// Written whole or not at all; a failure is only logged (the upload falls
// back to the working copy or reports the file as missing).
void writeJpeg(const QImage& picture, const QString& path)
{
    const QByteArray data = jpegcodec::encode(picture, kQuality);
    if (data.isEmpty())
        return;
    QString error;
    if (!kvfile::writeWholeFile(path, data, &error))
        qWarning().noquote() << "Upload-Vorbereitung:" << error;
}

// Both sides must exceed the target, whose width is taken as its long side. With a target of 1800
// x 1200, a picture of 4000 x 1000 is not larger: covering the target would enlarge it by 1.2.
bool largerThanTarget(const QSize& size, const QSize& target)
{
    const int longSide = std::max(size.width(), size.height());
    const int shortSide = std::min(size.width(), size.height());
    return longSide > target.width() && shortSide > target.height();
}

} // namespace

ProcessImageWorker::ProcessImageWorker(QObject* parent)
    : QObject(parent)
{
    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dataPath);
    tmpDir = QDir(dataPath);
    if (!tmpDir.exists(QStringLiteral("tmp")))
        tmpDir.mkdir(QStringLiteral("tmp"));
    tmpDir.cd(QStringLiteral("tmp"));
}

ProcessImageWorker::~ProcessImageWorker()
{
    // Nobody is left to hear the end; the picture under way is finished.
    disconnect(this, nullptr, nullptr, nullptr);
    terminate();
    future.waitForFinished();
}

void ProcessImageWorker::setElementHook(ElementHook hook)
{
    // The pool thread reads the hook without a lock, so it is replaced only when no run is under
    // way.
    future.waitForFinished();
    elementHook = std::move(hook);
}

void ProcessImageWorker::execute(QList<HTTPInputFileElement> list)
{
    // The flag is cleared only after the old run has ended; cleared earlier, a stop meant for that
    // run could be lost.
    future.waitForFinished();
    terminated = false;
    future = QtConcurrent::run(picturePool(), [this, list]() { ProcessImages(list); });
}

void ProcessImageWorker::terminate()
{
    terminated = true;
    // Cancelling withdraws a task that has not begun but does not interrupt a running one; that
    // one sees the flag before its next picture.
    future.cancel();
}

QImage ProcessImageWorker::ProzessImage(QImage picture, HTTPInputFileElement element)
{
    int angle = 0;
    switch (element.exifOrientation) {
    case 6:
        angle = 90;
        break;
    case 3:
        angle = 180;
        break;
    case 8:
        angle = 270;
        break;
    default:
        break;
    }
    // The turn comes before the cut, so cropRect counts in pixels of the turned picture: with
    // orientation 6, 4000 x 3000 first becomes 3000 x 4000.
    if (angle != 0)
        picture = picture.transformed(QTransform().rotate(angle), Qt::FastTransformation);
    if (!element.cropRect.isNull())
        picture = picture.copy(element.cropRect);
    if (largerThanTarget(picture.size(), element.targetSize))
        picture = ReduceImage(picture, element);
    return picture;
}

QImage ProcessImageWorker::ReduceImage(QImage picture, HTTPInputFileElement element)
{
    // The box is turned to the picture's direction. For a target of 1800 x 1200, a picture of 4000
    // x 3000 is scaled by the greater of 0.45 and 0.4 and becomes 1800 x 1350; nothing is cut off.
    const QSize box = picture.width() > picture.height()
                          ? element.targetSize
                          : QSize(element.targetSize.height(), element.targetSize.width());
    return picture.scaled(box, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

void ProcessImageWorker::ProcessImages(QList<HTTPInputFileElement> list)
{
    emit ProcessStarted();
    const int total = int(list.size());
    for (int i = 0; i < total && !terminated; ++i) {
        if (elementHook)
            elementHook(i);
        const HTTPInputFileElement& element = list.at(i);
        QImage picture = loadPicture(element.localPath);
        if (!picture.isNull()) {
            if (uploadnames::isCut(element.cropRect)) {
                picture = toSrgb(ProzessImage(picture, element));
                writeJpeg(picture, tmpDir.filePath(uploadnames::cropName(element.baseName, element.cropRect)));
            } else if (largerThanTarget(element.imageSize, element.targetSize)) {
                picture = toSrgb(ReduceImage(picture, element));
                writeJpeg(picture, tmpDir.filePath(element.baseName));
            } else if (!isSrgb(picture)) {
                writeJpeg(toSrgb(picture), element.localPath);
            }
        } else if (QFileInfo(element.localPath).isFile()) {
            // A missing file is the upload's to report.
            emit PictureUnreadable(element.localPath);
        }
        emit ProcessProgress(i + 1, total);
    }
    // Asked again after the loop, so that a stop during the last picture also empties tmp.
    if (terminated)
        emptyTmp();
    emit ProcessFinished();
}

void ProcessImageWorker::emptyTmp()
{
    // Failures add up over all passes. The folder is listed anew each time, so a file that cannot
    // be removed comes up again, and without the limit the loop might not end.
    int failures = 0;
    while (failures < 3) {
        const QFileInfoList entries =
            tmpDir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Time);
        if (entries.isEmpty())
            return;
        // Newest first: the oldest is the last.
        if (!QFile::remove(entries.last().absoluteFilePath()))
            ++failures;
    }
}
