// Prepares the pictures of an order for the upload in one task on the
// picture pool (PicturePool.h): turns a cut picture by its Exif orientation
// and cuts it, scales a picture that is larger than its article needs,
// converts it to sRGB and writes it as a JPEG of quality 100 into "tmp"
// (named by uploadnames::preparedName, without extension). A picture that
// needs nothing is left as its working copy in "Images"; one without sRGB
// colour space that needs neither cut nor scaling is rewritten in place.
//
// Signals come from the pool thread (queued to receivers on the GUI
// thread): ProcessStarted, one ProcessProgress(done, total) per picture,
// ProcessFinished at the end, also after terminate() and for an empty
// list. A working copy that exists but cannot be read as a picture (a
// damaged JPEG, or no picture at all) gets nothing written and is reported
// by PictureUnreadable(its path) before its progress; the file stays.
// terminate() lets the picture under way finish, empties "tmp" and ends;
// before the task has begun it withdraws the task without a signal.
// The destructor stops the task the same way and waits for it.
#pragma once

#include "HTTPInputFileElement.h"

#include <QDir>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QObject>

#include <atomic>
#include <functional>

class ProcessImageWorker : public QObject
{
    Q_OBJECT

public:
    explicit ProcessImageWorker(QObject* parent = nullptr);
    ~ProcessImageWorker() override;

    // Waits for a previous run of this worker, then starts the preparation
    // of a copy of list on the picture pool.
    void execute(QList<HTTPInputFileElement> list);

    // Turns (by exifOrientation), cuts (by cropRect) and, when the cut
    // picture is still larger than the target, scales like ReduceImage.
    QImage ProzessImage(QImage picture, HTTPInputFileElement element);
    // Scales smoothly, keeping the aspect ratio, to the smallest size that
    // covers the target box (long side along the picture's long side).
    QImage ReduceImage(QImage picture, HTTPInputFileElement element);

    // Called on the pool thread before picture `index` is handled; lets a
    // test act at a chosen point of the run.
    using ElementHook = std::function<void(int index)>;
    void setElementHook(ElementHook hook);

    // The folder "tmp" under the application data location.
    QDir tmpDir;

signals:
    void ProcessProgress(int Processed, int Total);
    void ProcessFinished();
    void ProcessStarted();
    void PictureUnreadable(QString localPath);

public slots:
    void terminate();

private:
    void ProcessImages(QList<HTTPInputFileElement> list);
    void emptyTmp();

    std::atomic<bool> terminated{false};
    QFuture<void> future;
    ElementHook elementHook;
};
