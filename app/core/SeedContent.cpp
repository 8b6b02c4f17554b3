#include "SeedContent.h"

#include "ShellLogic.h"
#include "WholeFile.h"
#include "ZipInterface.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QThread>

namespace {

// How often a content that waits for room looks at the free space: a
// statvfs of the data folder, nothing more.
constexpr int kRoomLookMs = 2000;

} // namespace

SeedContent::SeedContent(ZipInterface* zip_, const QString& archive_, const QString& target_,
                         const QString& infoPath_, QObject* parent)
    : QObject(parent)
    , zip(zip_)
    , archive(archive_)
    , target(target_)
    , infoPath(infoPath_)
{
    roomTimer.setInterval(kRoomLookMs);
    roomTimer.setTimerType(Qt::CoarseTimer);
    connect(&roomTimer, &QTimer::timeout, this, &SeedContent::lookForRoom);
}

SeedContent::~SeedContent()
{
    if (worker) {
        worker->wait();
        delete worker;
    }
}

void SeedContent::start()
{
    if (current != State::NotStarted)
        return;
    const QFileInfo info(archive);
    if (!info.exists()) {
        settle(false);
        return;
    }
    archiveSize = info.size();
    QString stored;
    QFile infoFile(infoPath);
    if (infoFile.open(QIODevice::ReadOnly))
        stored = QString::fromLatin1(infoFile.readAll());
    fingerprint = Shell::seedFingerprint(archive);
    if (stored == fingerprint) {
        settle(false);
        return;
    }
    unpack();
}

qint64 SeedContent::roomNeeded() const
{
    return 4 * archiveSize;
}

qint64 SeedContent::freeSpace() const
{
    QStorageInfo storage(target);
    storage.refresh();
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

void SeedContent::unpack()
{
    current = State::Unpacking;
    if (!zip) {
        qWarning() << "Startinhalte: kein Zip-Plugin für" << archive;
        settle(false);
        return;
    }
    if (worker) {
        worker->wait();
        delete worker;
        worker = nullptr;
    }
    // The thread works on copies of what it reads; its outcome is posted to
    // this object's thread (and dropped with this object, whose destructor
    // waits for the thread).
    worker = QThread::create([this, zip = zip, archive = archive, target = target, infoPath = infoPath,
                              fingerprint = fingerprint]() {
        Outcome outcome;
        outcome.unpacked = zip->UnzipFile(archive, target, false);
        if (outcome.unpacked)
            outcome.recorded = kvfile::writeWholeFile(infoPath, fingerprint.toLatin1(), &outcome.error);
        QMetaObject::invokeMethod(this, [this, outcome]() { finished(outcome); }, Qt::QueuedConnection);
    });
    // A child, so that whoever holds this object finds the thread.
    worker->setParent(this);
    worker->setObjectName(QStringLiteral("seed content"));
    worker->start(QThread::LowPriority);
}

void SeedContent::finished(const Outcome& outcome)
{
    if (outcome.unpacked) {
        // Unrecorded, the next start unpacks the same archive again.
        if (!outcome.recorded)
            qWarning().noquote() << "Startinhalte:" << outcome.error;
        settle(true);
        return;
    }
    const qint64 free = freeSpace();
    if (free >= 0 && free < roomNeeded()) {
        current = State::WaitingForRoom;
        roomTimer.start();
        emit waitingForRoom();
        return;
    }
    // Without the fingerprint the next start tries again.
    qWarning() << "Startinhalte konnten nicht entpackt werden:" << archive;
    settle(false);
}

void SeedContent::lookForRoom()
{
    if (current != State::WaitingForRoom) {
        roomTimer.stop();
        return;
    }
    if (freeSpace() < roomNeeded())
        return;
    roomTimer.stop();
    unpack();
}

void SeedContent::settle(bool installedNow)
{
    roomTimer.stop();
    current = State::Settled;
    unpackedNow = installedNow;
    emit settled(installedNow);
}
