#include "PictureIntake.h"

#include "JpegCodec.h"
#include "OrderDelegate.h"
#include "PageSupport.h"
#include "PictureHash.h"
#include "PicturePool.h"
#include "PictureWork.h"

#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QThreadPool>
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace {

PictureIntake::PreparationWatch preparationWatch;

} // namespace

void PictureIntake::setPreparationWatch(PreparationWatch watch)
{
    preparationWatch = std::move(watch);
}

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
    forgetEndedTasks();
    tasks.append(QtConcurrent::run(picturePool(), [this, items]() { makeThumbnails(items); }));
}

void PictureIntake::forgetEndedTasks()
{
    // Keep every running one. (An ended task's future would keep its result,
    // a prepared picture's thumbnail, for as long as it is kept here.)
    for (int i = int(tasks.size()) - 1; i >= 0; --i) {
        if (tasks.at(i).isFinished())
            tasks.removeAt(i);
    }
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

PictureIntake::Folders PictureIntake::folders() const
{
    // At the sharpest screen's scale.
    const qreal ratio = qApp->devicePixelRatio();
    const QSize box = OrderDelegate::thumbnailBox(pagesupport::kRowHeight) * ratio;
    return Folders{smallThumbnails.path(), mediumThumbnails.path(), images.path(), box, ratio};
}

PictureIntake::Prepared PictureIntake::prepare(const OrderItem& item, const Folders& folders)
{
    if (preparationWatch)
        preparationWatch();
    Prepared prepared;
    prepared.id = item.id;
    prepared.hash = item.Hash;
    if (!isValidPictureHash(item.Hash)) {
        qDebug() << "Ungültiger Bild-Hash verworfen:" << item.Hash;
        return prepared;
    }
    // The thumbnail: the medium one, made now when missing, else the small
    // one.
    const QString name = item.Hash + QStringLiteral(".jpg");
    const QString small = QDir(folders.small).filePath(name);
    const QString medium = QDir(folders.medium).filePath(name);
    if (!QFileInfo::exists(medium)) {
        bool damaged = false;
        picturework::makeThumbnail(item.FilePath, medium, &prepared.writeError, &damaged, &prepared.missing);
        // A small thumbnail made elsewhere does not make a damaged picture good.
        if (damaged)
            return prepared;
    } else if (!picturework::thumbnailChecked(medium) && jpegcodec::isDamagedFile(item.FilePath)) {
        // Nor does one kept from before pictures were checked for damage.
        return prepared;
    }
    if (QFileInfo::exists(medium))
        prepared.image.load(medium);
    else if (QFileInfo::exists(small))
        prepared.image.load(small);
    else
        return prepared;
    prepared.thumbnail = true;
    // Scaled here rather than at the row's first paint, on the GUI thread
    // (the larger picture the rows would keep scaling is not needed).
    const QSize box = folders.thumbnailBox;
    if (box.isValid() && (prepared.image.width() > box.width() || prepared.image.height() > box.height())) {
        prepared.image = prepared.image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        prepared.image.setDevicePixelRatio(folders.pixelRatio);
    }

    // The working copy: without it a picture could not be uploaded.
    const QDir images(folders.images);
    bool missing = false;
    prepared.line = picturework::copyOrderItem(item, images, &prepared.writeError, &missing);
    prepared.missing = prepared.missing || missing;
    prepared.copied = images.exists(prepared.line.Hash + QStringLiteral(".jpg"));
    return prepared;
}

bool PictureIntake::take(const OrderItem& item, QPixmap* pixmap, OrderItem* line)
{
    // What placeAll prepared of this picture, or made now.
    const Prepared prepared = handed && handed->id == item.id && handed->hash == item.Hash
                                  ? *std::exchange(handed, std::nullopt)
                                  : prepare(item, folders());
    if (prepared.thumbnail) {
        *pixmap = QPixmap::fromImage(prepared.image);
        *line = prepared.line;
        if (prepared.copied)
            return true;
    }
    // A picture that was not there is named as gone (more space would not
    // bring it back); a write that failed for want of space names the
    // disk, not the picture.
    if (prepared.missing)
        noteNotTaken(item, NotTaken::Missing);
    else if (prepared.writeError == QFileDevice::ResourceError)
        noteNotTaken(item, NotTaken::DiskFull);
    else
        noteNotTaken(item, NotTaken::Unreadable);
    return false;
}

PictureIntake::Lookahead::Lookahead(PictureIntake* intake, const QList<OrderItem>& items)
    : intake(intake)
    , items(items)
    , folders(intake->folders())
    , futures(items.size())
    // Enough pictures ahead to keep every thread of the pool at work, and
    // few enough that their thumbnails take little memory.
    , depth(std::max(2, picturePool()->maxThreadCount() + 1))
{
}

PictureIntake::Lookahead::~Lookahead()
{
    // Pictures prepared but not placed (the intake was stopped): their
    // tasks end before their next picture.
    for (QFuture<Prepared>& future : futures) {
        if (future.isValid()) {
            future.cancel();
            future.waitForFinished();
        }
    }
    futures.clear();
    intake->forgetEndedTasks();
}

void PictureIntake::Lookahead::startUpTo(int index)
{
    intake->forgetEndedTasks();
    const int last = std::min(index + depth, int(items.size()) - 1);
    for (int i = index; i <= last; ++i) {
        if (futures.at(i).isValid())
            continue;
        const OrderItem item = items.at(i);
        const Folders where = folders;
        PictureIntake* owner = intake;
        futures[i] = QtConcurrent::run(picturePool(), [owner, item, where]() {
            // Stopped meanwhile: nothing more is made.
            if (!owner->isRunning())
                return Prepared();
            return prepare(item, where);
        });
        // stop() waits for it like for the thumbnail tasks.
        intake->tasks.append(QFuture<void>(futures.at(i)));
    }
}

bool PictureIntake::Lookahead::await(int index)
{
    startUpTo(index);
    const QFuture<Prepared>& future = futures.at(index);
    if (!future.isFinished()) {
        // Wakes the event loop when the picture is prepared.
        QFutureWatcher<Prepared> watcher;
        watcher.setFuture(future);
        while (!future.isFinished() && intake->isRunning())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return intake->isRunning();
}

PictureIntake::Prepared PictureIntake::Lookahead::take(int index)
{
    QFuture<Prepared>& future = futures[index];
    Prepared prepared = future.result();
    future = QFuture<Prepared>();
    return prepared;
}

void PictureIntake::noteNotTaken(const OrderItem& item, NotTaken cause)
{
    const QString name = QDir::toNativeSeparators(item.FilePath);
    switch (cause) {
    case NotTaken::Unreadable: notTaken.add(name); break;
    case NotTaken::Missing: notTakenMissing.add(name); break;
    case NotTaken::DiskFull: notTakenDiskFull.add(name); break;
    }
}

namespace {

// A report names this many pictures of a kind in its text; the whole list
// goes under the box's details, so that the box fits on the screen.
constexpr int kNamedInText = 10;

QString namedPictures(const QStringList& names)
{
    if (names.size() <= kNamedInText)
        return names.join(QLatin1Char('\n'));
    return names.mid(0, kNamedInText).join(QLatin1Char('\n'))
        + QStringLiteral("\n… und %1 weitere (die ganze Liste steht unter den Details)")
              .arg(names.size() - kNamedInText);
}

} // namespace

void PictureIntake::reportNotTaken(QWidget* parent)
{
    if (notTaken.names.isEmpty() && notTakenMissing.names.isEmpty() && notTakenDiskFull.names.isEmpty())
        return;
    QStringList paragraphs;
    if (!notTakenDiskFull.names.isEmpty()) {
        QDir dataDir = images;
        dataDir.cdUp();
        paragraphs << QStringLiteral("Der Datenträger des Datenordners (%1) ist voll. Diese Bilder konnten deshalb "
                                     "nicht gespeichert werden und wurden nicht in die Bestellung übernommen:\n\n")
                              .arg(QDir::toNativeSeparators(dataDir.absolutePath()))
                          + namedPictures(notTakenDiskFull.names)
                          + QStringLiteral("\n\nBitte schaffen Sie freien Speicherplatz und fügen Sie die Bilder "
                                           "danach erneut hinzu.");
    }
    if (!notTakenMissing.names.isEmpty()) {
        paragraphs << QStringLiteral("Diese Bilder sind nicht mehr vorhanden und wurden nicht in die Bestellung "
                                     "übernommen:\n\n")
                          + namedPictures(notTakenMissing.names)
                          + QStringLiteral("\n\nEin Bild, das nicht mehr vorhanden ist, können Sie nur aus einer "
                                           "anderen Kopie wieder hinzufügen (etwa von der Kamera, der Speicherkarte "
                                           "oder einer Sicherung); haben Sie keine, bestellen Sie ohne dieses Bild.");
    }
    if (!notTaken.names.isEmpty()) {
        paragraphs << QStringLiteral("Diese Bilder können nicht gelesen werden (die Datei ist beschädigt oder "
                                     "das Bild ist zu groß) und wurden nicht in die Bestellung übernommen:\n\n")
                          + namedPictures(notTaken.names);
    }
    const bool listedWhole = notTakenDiskFull.names.size() <= kNamedInText
                             && notTakenMissing.names.size() <= kNamedInText && notTaken.names.size() <= kNamedInText;
    const QStringList all = std::exchange(notTakenDiskFull, Named()).names
                            + std::exchange(notTakenMissing, Named()).names + std::exchange(notTaken, Named()).names;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Bilder nicht übernommen"),
                    paragraphs.join(QStringLiteral("\n\n")), QMessageBox::Ok, parent);
    // The file names as they are, never read as markup.
    box.setTextFormat(Qt::PlainText);
    if (!listedWhole)
        box.setDetailedText(all.join(QLatin1Char('\n')));
    box.exec();
}
