/*
 * Lets the customer choose a picture, shows a preview and renders the print file from it. loadFile
 * reads orientation and cache key on the GUI thread and starts GenerateThumb on the picture pool,
 * which leaves its result in the hand-over fields under previewMutex and emits SetImageSignal.
 * SetImageSlot, back on the GUI thread, rates the picture, hands the template rectangle to
 * ImageLabel and enables pbWeiter. That button runs EditOrderItem, which decodes the source file
 * anew and reads the rectangle back from ImageLabel. Preview and cover are turned by the same
 * rules in two places, so a change to one needs the other.
 */
#include "FrontbildDialog.h"

#include "ExifReader.h"
#include "JpegCodec.h"
#include "PicturePool.h"
#include "WholeFile.h"
#include "WorkingCopies.h"

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

#include "App.h"
#include "ArtikelStruct.h"
#include "CatalogueFormat.h"
#include "PreisInterface.h"
#include "ui_FrontbildDialog.h"

namespace {

const char kMainOption[] = "MAINOPTION";
const char kItemSelected[] = "ITEM_SELECTED";
const char kFbFilename[] = "FB_FILENAME";
const char kFbOriginal[] = "FB_ORIGINAL";
const char kFbMap[] = "FBMap";
const int kPreviewSide = 1500;
const int kCacheLimit = 1000;

// A missing key and an invalid value both count as absent; a key holding an empty string or 0
// counts as present.
bool has(const QVariantMap& map, const char* key)
{
    return map.value(QLatin1String(key)).isValid();
}

// The article chosen on the detail page, when the price plugin knows it
// with a print size and a resolution.
bool chosenArtikel(const QVariantMap& artikelMap, PreisInterface* preis, ArtikelStruct* artikel)
{
    if (!preis || !has(artikelMap, kMainOption))
        return false;
    const QVariantMap option = artikelMap.value(QLatin1String(kMainOption)).toMap();
    if (!has(option, kItemSelected))
        return false;
    *artikel = preis->GetArtikel(option.value(QLatin1String(kItemSelected)).toString());
    // The article is filled in by now even when this yields false, so callers may use it only
    // after true. Positive sides also keep SetImageSlot from dividing by zero when it forms the
    // ratio and the trim percentages.
    return !artikel->ArtNr.isEmpty() && artikel->Breite > 0 && artikel->Hoehe > 0 && artikel->Aufloesung > 0;
}

// Pixel size of the cover at the article's resolution.
QSize templateSize(const ArtikelStruct& a)
{
    // Millimetres to inches to pixels, cut to whole numbers and not rounded: 210 x 297 mm at 300
    // dpi gives 2480.3 x 3507.9 and so 2480 x 3507.
    return QSize(int(a.Breite / 25.4 * a.Aufloesung), int(a.Hoehe / 25.4 * a.Aufloesung));
}

// Brings a picture upright by its EXIF orientation: 3, 6 and 8 mean a clockwise turn by 180, 90
// and 270 degrees. Other values, among them the 0 that GetExif sets for a file without the tag,
// give the image back as it is.
QImage turned(const QImage& image, int orientation)
{
    int angle = 0;
    if (orientation == 3)
        angle = 180;
    else if (orientation == 6)
        angle = 90;
    else if (orientation == 8)
        angle = 270;
    if (angle == 0 || image.isNull())
        return image;
    return image.transformed(QTransform().rotate(angle), Qt::FastTransformation);
}

// The image as JPEG bytes; empty when it cannot be encoded.
QByteArray jpegBytes(const QImage& image)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG"))
        return QByteArray();
    return jpeg;
}

// Keeps the preview cache at most kCacheLimit files, the oldest go first;
// gives up after three failed deletions.
void trimCache(const QDir& dir)
{
    QFileInfoList files = dir.entryInfoList(QDir::Files, QDir::Time);
    int present = files.size();
    int failures = 0;
    while (present > kCacheLimit && failures < 3 && !files.isEmpty()) {
        if (QFile::remove(files.last().absoluteFilePath()))
            --present;
        else
            ++failures;
        // The list runs from newest to oldest. Its last file is dropped after a failure too, so
        // that the next round tries another one. With 1003 files and no failure the loop runs
        // three times and stops at 1000.
        files.removeLast();
    }
}

} // namespace

FrontbildDialog::FrontbildDialog(QVariantMap artikelMap_, QWidget* parent, PreisInterface* preisInterface_)
    : QDialog(parent)
    , ui(new Ui_FrontbildDialog)
    , preisInterface(preisInterface_)
    , artikelMap(std::move(artikelMap_))
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    workingcopies::addHolder(this);
    CatalogueFormat::placeOverCentralWidget(this, parent);
    setWindowTitle(tr("Bitte wählen Sie die Datei für Ihr Frontbild"));
    // GenerateThumb emits this signal on a pool thread. The default connection type notices the
    // other thread and queues the call, so SetImageSlot touches the widgets on the GUI thread; a
    // direct connection would break that.
    connect(this, &FrontbildDialog::SetImageSignal, this, &FrontbildDialog::SetImageSlot);

    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(appData);
    QDir base(appData);
    base.mkpath(QStringLiteral("BigThumbnails"));
    base.mkpath(QStringLiteral("Images"));
    thumbDir = QDir(base.filePath(QStringLiteral("BigThumbnails")));
    imagesDir = QDir(base.filePath(QStringLiteral("Images")));

    ui->lbWarnText->clear();
    ui->lbWarnText2->clear();
    ui->pbWeiter->setEnabled(false);
    ui->pbAbbrechen->setEnabled(true);

    if (has(artikelMap, kMainOption)
        && has(artikelMap.value(QLatin1String(kMainOption)).toMap(), kItemSelected) && preisInterface) {
        const QString artNr =
            artikelMap.value(QLatin1String(kMainOption)).toMap().value(QLatin1String(kItemSelected)).toString();
        const ArtikelStruct a = preisInterface->GetArtikel(artNr);
        if (a.Aufloesung > 0)
            dpi = a.Aufloesung;
        const QSize px = templateSize(a);
        ui->lbVorInfotext->setText(
            QStringLiteral("<html><head/><body><p><b>Bitte w&auml;hlen Sie die Datei f&uuml;r :</b><br><br>%1"
                           "<br>Gr&ouml;&szlig;e:<br><br>%2x%3 Pixel<br>%4x%5 mm bei %6 dpi</p></body></html>")
                .arg(a.Bezeichnung.toHtmlEscaped())
                .arg(px.width())
                .arg(px.height())
                .arg(a.Breite)
                .arg(a.Hoehe)
                .arg(a.Aufloesung));
    }
    ui->stackedWidget->setCurrentIndex(1);

    // An order reopened from the cart brings its earlier cover picture.
    if (has(artikelMap, kFbMap)) {
        const QVariantMap earlier =
            artikelMap.value(QLatin1String(kFbMap)).toMap().value(QLatin1String(kMainOption)).toMap();
        if (has(earlier, kFbFilename) && has(earlier, kFbOriginal)) {
            const QString original = earlier.value(QLatin1String(kFbOriginal)).toString();
            // The source picture is loaded and not the finished cover, so a new cover is cut from
            // the original. When that file has gone, the dialog opens as if nothing had been
            // chosen.
            if (!original.isEmpty() && QFileInfo(original).isFile())
                loadFile(original);
        }
    }
}

FrontbildDialog::~FrontbildDialog()
{
    // The preview task writes into this dialog: it has to end first.
    previewFuture.waitForFinished();
    setBusyCursor(false);
    // A cover written but not handed to the book (the dialog left without
    // "Weiter" after a failed hand-over) is nobody's; a handed one is the
    // book's from here on.
    if (!coverWritten.isEmpty() && result() != QDialog::Accepted)
        workingcopies::release({coverWritten});
    delete ui;
}

// Qt stacks override cursors, and each set needs its own restore. busyCursor limits this dialog to
// one entry: two quick loadFile calls push one cursor, and SetImageSlot or the destructor takes it
// off once.
void FrontbildDialog::setBusyCursor(bool on)
{
    if (on == busyCursor)
        return;
    busyCursor = on;
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void FrontbildDialog::on_pbFileSelect_clicked()
{
    static bool firstDialog = true;
    QFileDialog dialog(this, tr("Frontbild Datei öffnen"));
    if (firstDialog) {
        const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
        dialog.setDirectory(pictures.isEmpty() ? QDir::currentPath() : pictures.last());
        firstDialog = false;
    }
    QString filter = QStringLiteral("Images (");
    const auto formats = QImageReader::supportedImageFormats();
    for (const QByteArray& format : formats)
        filter += QStringLiteral("*.") + QString::fromLatin1(format) + QLatin1Char(' ');
    filter += QLatin1Char(')');
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        loadFile(files.first());
}

void FrontbildDialog::loadFile(const QString& file)
{
    GetExif(file);
    hash = GenerateHash(file);
    path = file;
    // One preview task at a time per dialog; the GUI thread blocks here until the earlier one
    // ends. Its signal may still be queued, which is why SetImageSlot compares request numbers.
    previewFuture.waitForFinished();
    // Until the new preview is there, "Weiter" would render an unseen picture.
    ui->pbWeiter->setEnabled(false);
    setBusyCursor(true);
    const quint64 request = ++generation;
    // The task gets copies of hash and orientation, since a later loadFile overwrites the members
    // before it waits for this task. It still uses the dialog for thumbDir and the hand-over
    // fields, hence the wait in the destructor.
    previewFuture = QtConcurrent::run(picturePool(),
                                      [this, file, h = hash, o = orientation, request]() {
                                          GenerateThumb(file, h, o, request);
                                      });
    previewWatcher.setFuture(previewFuture);
}

void FrontbildDialog::GetExif(QString file)
{
    const exifreader::ExifFacts exif = exifreader::read(file);
    orientation = exif.hasOrientation ? exif.orientation : 0;
}

// Serves as the name of the cached preview without reading the picture data. The folder is not
// part of it, so a moved file can find its preview again, while saving the file anew changes the
// modification time and leads to a new preview.
QString FrontbildDialog::GenerateHash(const QString& file)
{
    const QFileInfo info(file);
    const QString text = info.fileName() + QString::number(info.size())
                         + info.birthTime().toString(Qt::ISODateWithMs)
                         + info.lastModified().toString(Qt::ISODateWithMs);
    return QString::fromLatin1(QCryptographicHash::hash(text.toLatin1(), QCryptographicHash::Md5).toHex());
}

void FrontbildDialog::GenerateThumb(QString file, QString h, int o, quint64 request)
{
    trimCache(thumbDir);

    QImage image;
    const QString cacheFile = thumbDir.filePath(h + QStringLiteral(".jpg"));
    // Cached previews were turned upright before they were saved, so a hit skips turned(). A cache
    // file that cannot be loaded leaves the image null, and the picture is decoded as on a miss.
    if (QFileInfo::exists(cacheFile))
        image.load(cacheFile);

    QSize size = QImageReader(file).size();
    if (image.isNull()) {
        // One decode gives the preview and tells a damaged JPEG file (shown
        // grey where data are missing), which is refused like an unreadable
        // one.
        bool damaged = false;
        image = jpegcodec::readIntact(file, QSize(kPreviewSide, kPreviewSide), &damaged);
        if (image.isNull()) {
            qDebug() << "ImageDefekt" << file << (damaged ? "beschädigt" : "nicht lesbar");
        } else {
            image = turned(image, o);
            const QByteArray jpeg = jpegBytes(image);
            QString error;
            if (jpeg.isEmpty() || !kvfile::writeWholeFile(cacheFile, jpeg, &error))
                qDebug() << "Vorschau nicht gespeichert" << cacheFile << error;
        }
    }
    // A size taken from the preview is already upright and must not be swapped again. One read
    // from the file is swapped: 4000 x 3000 with orientation 6 becomes 3000 x 4000.
    if (!size.isValid() && !image.isNull())
        size = image.size(); // read unscaled: the preview has the picture's size
    else if (o >= 5 && o <= 8)
        size.transpose();

    {
        // Image, size and request number change under one lock, so SetImageSlot cannot pair a
        // picture with the size of another. The signal goes out for a null image as well, because
        // the slot has to show the failure and reset the cursor.
        QMutexLocker lock(&previewMutex);
        finishedPreview = image;
        finishedPictureSize = size;
        finishedGeneration = request;
    }
    emit SetImageSignal();
}

void FrontbildDialog::SetImageSlot()
{
    {
        QMutexLocker lock(&previewMutex);
        if (finishedGeneration != generation)
            return; // an older picture's preview; the newer one follows
        preview = finishedPreview;
        pictureSize = finishedPictureSize;
    }

    ArtikelStruct a;
    // Without a known article only the wait cursor is reset; pbWeiter stays disabled as loadFile
    // left it.
    if (chosenArtikel(artikelMap, preisInterface, &a)) {
        const double B = a.Breite;
        const double H = a.Hoehe;
        const QSize t = templateSize(a);

        if (preview.isNull()) {
            ui->lbWarnText->setText(tr("!Achtung - Die gewählte Bilddatei entspricht nicht der Vorlage!"));
            ui->lbWarnText2->setText(tr("Die Bilddatei kann nicht gelesen werden."));
            setQualityIcon(PictureQuality::Schlecht);
            ui->ImageLabel->clear();
            ui->stackedWidget->setCurrentIndex(0);
            ui->pbWeiter->setEnabled(false);
        } else {
            // Long side over short side, so a portrait picture fits a landscape template: 4000 x
            // 6000 pixels and 300 x 200 mm both give 1.5. A mismatch only warns; pbWeiter is
            // enabled all the same and EditOrderItem cuts off what overhangs.
            const double longSide = std::max(preview.width(), preview.height());
            const double shortSide = std::min(preview.width(), preview.height());
            const double r = longSide / shortSide;
            const double p = std::max(B, H) / std::min(B, H);
            qDebug() << "PapierSeitenverhaltnis" << App::Runden(r, 2) << App::Runden(p, 2);

            if (App::Runden(r, 2) != App::Runden(p, 2)) {
                ui->lbWarnText->setText(tr("!Achtung - Die gewählte Bilddatei entspricht nicht der Vorlage!"));
                ui->lbWarnText2->setText(tr("Die Bilddatei sollte eine Größe von ") + QString::number(t.width())
                                         + QStringLiteral("x") + QString::number(t.height()) + tr(" Pixel haben (")
                                         + QString::number(a.Breite) + QStringLiteral("x")
                                         + QString::number(a.Hoehe) + tr("mm bei ")
                                         + QString::number(a.Aufloesung) + tr(" dpi)"));
            } else {
                ui->lbWarnText->clear();
                ui->lbWarnText2->clear();
            }

            // Turns the preview when only one of picture and template is landscape; a square
            // counts as not landscape. EditOrderItem decides by the same comparison and also turns
            // clockwise, so the cover matches what is seen here.
            if ((preview.height() < preview.width()) != (H < B))
                preview = preview.transformed(QTransform().rotate(90), Qt::FastTransformation);

            // Judged on the picture itself, not on its reduced preview.
            const QSize judged = pictureSize.isValid() ? pictureSize : preview.size();
            setQualityIcon(pictureQuality::rate(judged, a));

            ui->ImageLabel->setMinimumSize(1, 1);
            const int m = ui->ImageLabel->margin();
            const QSize s(ui->ImageLabel->width() - 2 * m, ui->ImageLabel->height() - 2 * m);
            ui->ImageLabel->setPixmap(QPixmap::fromImage(preview));
            // The template rectangle comes back in EditOrderItem as the pixel size to render. The
            // trim goes in as percent of each side: 3 mm on 300 mm gives 1.0.
            ui->ImageLabel->setRect(QRect(QPoint(0, 0), t), QRect(QPoint(0, 0), t), s,
                                    a.BeschnittBreite / B * 100.0, a.BeschnittLaenge / H * 100.0);
            ui->stackedWidget->setCurrentIndex(0);
            ui->pbWeiter->setEnabled(true);
        }
    }
    setBusyCursor(false);
}

void FrontbildDialog::setQualityIcon(PictureQuality quality)
{
    const PictureQuality q = pictureQuality::fromInt(int(quality));
    ui->QualiIcon->setPixmap(QIcon(pictureQuality::iconPath(q)).pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off));
    ui->QualiLabel->setText(pictureQuality::text(q));
}

void FrontbildDialog::on_pbWeiter_clicked()
{
    ui->pbFileSelect->setEnabled(false);
    ui->pbAbbrechen->setEnabled(false);
    ui->pbWeiter->setEnabled(false);
    QCoreApplication::processEvents();

    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    QString error;
    const bool ok = EditOrderItem(&error);
    QApplication::restoreOverrideCursor();
    if (!ok) {
        QMessageBox::critical(this, tr("Fehler"), error);
        ui->pbFileSelect->setEnabled(true);
        ui->pbAbbrechen->setEnabled(true);
        ui->pbWeiter->setEnabled(!preview.isNull());
        return;
    }
    // The map goes out before accept(), which closes the dialog and so leads to its deletion.
    // accept() also sets the result by which the destructor leaves the cover to the book.
    emit SetAccept(artikelMap);
    accept();
}

// artikelMap is changed only after the cover file is written, so a failure at an earlier step
// leaves the order data as it was.
bool FrontbildDialog::EditOrderItem(QString* error)
{
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        *error = tr("Die Bilddatei wurde nicht gefunden:\n%1").arg(path);
        return false;
    }
    if (!has(artikelMap, kMainOption)) {
        *error = tr("Für diesen Artikel ist keine Frontbild-Vorlage bekannt.");
        return false;
    }
    const QRect t = ui->ImageLabel->GetAusschnitt();
    if (t.width() <= 0 || t.height() <= 0) {
        *error = tr("Für diesen Artikel ist keine Frontbild-Vorlage bekannt.");
        return false;
    }

    QImage image;
    {
        QFile source(path);
        if (source.open(QIODevice::ReadOnly))
            image = jpegcodec::readPicture(source.readAll());
    }
    if (image.isNull()) {
        *error = tr("Die Bilddatei kann nicht gelesen werden:\n%1").arg(path);
        return false;
    }

    // Landscape is judged on the stored pixels, and a quarter turn flips it. The turns are added
    // up and done in one step: a 4000 x 3000 picture with orientation 6 is upright as portrait, so
    // a landscape template adds 90 to its 90 and gives 180. With orientation 8 the sum is 360 and
    // the picture stays as it is.
    bool landscape = image.height() < image.width();
    int angle = 0;
    if (orientation == 3) {
        angle = 180;
    } else if (orientation == 6) {
        angle = 90;
        landscape = !landscape;
    } else if (orientation == 8) {
        angle = 270;
        landscape = !landscape;
    }
    if (landscape != (t.height() < t.width()))
        angle += 90;
    if (angle % 360 != 0)
        image = image.transformed(QTransform().rotate(angle), Qt::FastTransformation);

    // Scales until both sides cover the template, then cuts out the middle. A 3000 x 2000 picture
    // on a 2000 x 1000 template becomes 2000 x 1333; left is 999 - 999 = 0 and top is 666 - 499 =
    // 167, so 167 rows go at the top and 166 at the bottom.
    image = image.scaled(t.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect scaledRect = image.rect();
    const int left = (scaledRect.left() + scaledRect.right()) / 2 - (t.right() - t.left()) / 2;
    const int top = (scaledRect.top() + scaledRect.bottom()) / 2 - (t.bottom() - t.top()) / 2;
    image = image.copy(QRect(QPoint(left, top), t.size()));
    const int dotsPerMeter = int(dpi * 39.3701);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);

    // The cover is named after its own bytes, not after its source picture:
    // covers cut from one picture for two orders never overwrite each other.
    const QByteArray jpeg = jpegBytes(image);
    if (jpeg.isEmpty()) {
        *error = tr("Das Frontbild konnte nicht gespeichert werden:\n%1\n%2")
                     .arg(imagesDir.path(), tr("Das Bild konnte nicht geschrieben werden."));
        return false;
    }
    const QString coverName =
        QString::fromLatin1(QCryptographicHash::hash(jpeg, QCryptographicHash::Md5).toHex()) + QStringLiteral(".jpg");
    const QString coverFile = imagesDir.filePath(coverName);
    QString saveError;
    if (!kvfile::writeWholeFile(coverFile, jpeg, &saveError)) {
        *error = tr("Das Frontbild konnte nicht gespeichert werden:\n%1").arg(saveError);
        return false;
    }
    // Written for the book: the book's page takes it over from the dialog.
    // A cover written before under another name is nobody's now.
    if (!coverWritten.isEmpty() && coverWritten != coverName)
        workingcopies::release({coverWritten});
    coverWritten = coverName;

    // value() returns a copy of the nested map, so the changed copy has to be put back. The file
    // name is stored without its folder, the original with the path given to loadFile.
    QVariantMap option = artikelMap.value(QLatin1String(kMainOption)).toMap();
    option.insert(QLatin1String(kFbFilename), coverName);
    option.insert(QLatin1String(kFbOriginal), path);
    artikelMap.insert(QLatin1String(kMainOption), option);
    return true;
}

// Names the cover file without its folder, whatever orders are passed in; empty until
// EditOrderItem has written one.
QStringList FrontbildDialog::workingCopiesInUse(const QStringList& /*ordersDone*/) const
{
    return coverWritten.isEmpty() ? QStringList() : QStringList{coverWritten};
}

void FrontbildDialog::on_pbAbbrechen_clicked()
{
    reject();
}
