// Photos library fixtures: the package "~/Pictures/Photos Library.photoslibrary"
// in the test's own HOME with a "library.json" and small picture files, and
// a library that records the image requests of the code under test.
#pragma once

#include "PhotosPlatform.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSize>
#include <QString>

namespace kvtest {

struct TestAsset
{
    QString id;
    QString filename;        // empty: none in the library
    QDateTime created;       // invalid: none
    QByteArray bytes;        // the file's content
    QString file;            // relative path in the package; empty: "originals/<id>.<suffix>"
    int mediaType = 1;
    QString suffix = QStringLiteral("jpg");
};

class PhotosTestLibrary
{
public:
    static QString packagePath();
    // Writes the package; answer < 0 leaves the access question unanswered.
    static bool write(const QList<TestAsset>& assets, int authorization = 3, int answer = -1, int answerDelayMs = 0);
    static void remove();

    static QByteArray jpeg(const QSize& size, const QColor& color = Qt::darkCyan);
    static QByteArray png(const QSize& size);
    // n pictures "P01".. with one creation date a minute apart (P01 oldest).
    static QList<TestAsset> pictures(int n, const QSize& size = QSize(40, 30));
};

// The folder library, recording cancellations of image requests.
class RecordingPhotoLibrary : public MacPlatform::FolderPhotoLibrary
{
public:
    void cancelImageRequest(int requestId) override;
    int requestImageData(const MacPlatform::PhotoAsset& asset, MacPlatform::ImageDataHandler handler) override;
    QList<int> cancelled() const;
    QList<int> dataRequests() const;

    // Picture data requests wait until releaseHeld() (a late platform answer).
    bool holdData = false;
    void releaseHeld();

private:
    mutable QMutex m_mutex;
    QList<QPair<MacPlatform::PhotoAsset, MacPlatform::ImageDataHandler>> m_held;
    int m_nextHeldId = 100000;
    QList<int> m_cancelled;
    QList<int> m_dataRequests;
};

// Installs a library for the lifetime of the guard.
struct PhotoLibraryGuard
{
    explicit PhotoLibraryGuard(MacPlatform::PhotoLibrary* library) { MacPlatform::setPhotoLibrary(library); }
    ~PhotoLibraryGuard() { MacPlatform::setPhotoLibrary(nullptr); }
};

} // namespace kvtest
