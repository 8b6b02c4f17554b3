#include "PictureIntake.h"

#include "JpegCodec.h"
#include "PageSupport.h"
#include "PictureHash.h"
#include "PicturePool.h"
#include "PictureWork.h"

#include <QDebug>
#include <QFileInfo>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

PictureIntake::~PictureIntake()
{
    stop();
}

void PictureIntake::openFolders()
{
    smallThumbnails = pagesupport::dataSubfolder(QStringLiteral("SmallThumbnails"));
    mediumThumbnails = pagesupport::dataSubfolder(QStringLiteral("MediumThumbnails"));
    images = pagesupport::dataSubfolder(QStringLiteral("Images"));
}

void PictureIntake::prepareLines(QList<OrderItem>* items, QSet<unsigned int> usedIds)
{
    for (OrderItem& item : *items) {
        if (!isValidPictureHash(item.Hash))
            item.Hash = QString::fromLatin1(pictureHash(item.FilePath));
        if (usedIds.contains(item.id))
            item.id = OrderItemModel::drawUniqueLineId(usedIds);
        usedIds.insert(item.id);
    }
}

void PictureIntake::startThumbnails(const QList<OrderItem>& items)
{
    running.store(true, std::memory_order_release);
    // Forget the tasks that have ended; keep every running one.
    for (int i = int(tasks.size()) - 1; i >= 0; --i) {
        if (tasks.at(i).isFinished())
            tasks.removeAt(i);
    }
    tasks.append(QtConcurrent::run(picturePool(), [this, items]() { makeThumbnails(items); }));
}

void PictureIntake::makeThumbnails(const QList<OrderItem>& items) const
{
    const QDir dir = pagesupport::dataSubfolder(QStringLiteral("MediumThumbnails"));
    for (const OrderItem& item : items) {
        if (!isRunning())
            break;
        if (!isValidPictureHash(item.Hash))
            continue;
        const QString target = dir.filePath(item.Hash + QStringLiteral(".jpg"));
        if (!QFileInfo::exists(target))
            picturework::makeThumbnail(item.FilePath, target);
    }
}

void PictureIntake::stop()
{
    running.store(false, std::memory_order_release);
    for (QFuture<void>& task : tasks) {
        task.cancel();
        task.waitForFinished();
    }
    tasks.clear();
}

bool PictureIntake::thumbnailFor(const OrderItem& item, QPixmap* pixmap, QFileDevice::FileError* writeError)
{
    if (!isValidPictureHash(item.Hash)) {
        qDebug() << "Ungültiger Bild-Hash verworfen:" << item.Hash;
        return false;
    }
    const QString name = item.Hash + QStringLiteral(".jpg");
    const QString small = smallThumbnails.filePath(name);
    const QString medium = mediumThumbnails.filePath(name);
    if (!QFileInfo::exists(medium)) {
        bool damaged = false;
        picturework::makeThumbnail(item.FilePath, medium, writeError, &damaged);
        // A small thumbnail made elsewhere does not make a damaged picture good.
        if (damaged)
            return false;
    } else if (!picturework::thumbnailChecked(medium) && jpegcodec::isDamagedFile(item.FilePath)) {
        // Nor does one kept from before pictures were checked for damage.
        return false;
    }
    if (QFileInfo::exists(medium))
        pixmap->load(medium);
    else if (QFileInfo::exists(small))
        pixmap->load(small);
    else
        return false;
    return true;
}

bool PictureIntake::take(const OrderItem& item, QPixmap* pixmap, OrderItem* line)
{
    QFileDevice::FileError writeError = QFileDevice::NoError;
    if (thumbnailFor(item, pixmap, &writeError)) {
        *line = picturework::copyOrderItem(item, images, &writeError);
        // Without its working copy a picture could not be uploaded.
        if (images.exists(line->Hash + QStringLiteral(".jpg")))
            return true;
    }
    // A write that failed for want of space names the disk, not the picture.
    noteNotTaken(item, writeError == QFileDevice::ResourceError);
    return false;
}

void PictureIntake::noteNotTaken(const OrderItem& item, bool diskFull)
{
    const QString name = QDir::toNativeSeparators(item.FilePath);
    QStringList& list = diskFull ? notTakenDiskFull : notTaken;
    if (!list.contains(name))
        list.append(name);
}

void PictureIntake::reportNotTaken(QWidget* parent)
{
    if (notTaken.isEmpty() && notTakenDiskFull.isEmpty())
        return;
    QStringList paragraphs;
    if (!notTakenDiskFull.isEmpty()) {
        QDir dataDir = images;
        dataDir.cdUp();
        paragraphs << QStringLiteral("Der Datenträger des Datenordners (%1) ist voll. Diese Bilder konnten deshalb "
                                     "nicht gespeichert werden und wurden nicht in die Bestellung übernommen:\n\n")
                              .arg(QDir::toNativeSeparators(dataDir.absolutePath()))
                          + notTakenDiskFull.join(QLatin1Char('\n'))
                          + QStringLiteral("\n\nBitte schaffen Sie freien Speicherplatz und fügen Sie die Bilder "
                                           "danach erneut hinzu.");
    }
    if (!notTaken.isEmpty()) {
        paragraphs << QStringLiteral("Diese Bilder können nicht gelesen werden (die Datei ist beschädigt oder "
                                     "das Bild ist zu groß) und wurden nicht in die Bestellung übernommen:\n\n")
                          + notTaken.join(QLatin1Char('\n'));
    }
    notTaken.clear();
    notTakenDiskFull.clear();
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Bilder nicht übernommen"),
                    paragraphs.join(QStringLiteral("\n\n")), QMessageBox::Ok, parent);
    box.exec();
}
