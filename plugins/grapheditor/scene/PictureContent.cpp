/*
 * Keeps a picture loaded from a file on the canvas, draws it for screen and print, and writes it
 * to and restores it from a design's map. Files, drops and stored entries all meet in
 * loadPicture(), which swaps m_picture and then replays m_pendingEffects on it. fromMap()
 * therefore has to fill that list before it tries the first file. Screen drawing goes through
 * m_cachedPixmap, a copy scaled to the item, which must be emptied whenever the picture or its
 * effects change; print drawing uses m_picture itself.
 */
#include "PictureContent.h"

#include "App.h"
#include "CPixmap.h"
#include "CanvasModeInfo.h"
#include "CroppingDialog.h"
#include "ExifOrientation.h"
#include "ExifReader.h"
#include "GraphicFile.h"
#include "JpegCodec.h"
#include "PictureHash.h"
#include "PictureProperties.h"
#include "RenderOpts.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QGuiApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTransform>
#include <QUrl>

namespace {

// Judged by the scheme at the start alone, so a local path like C:/a.jpg is no web URL. toMap()
// and fromMap() use this to pass over entries that are not local files.
bool isWebUrl(const QString& url)
{
    return url.startsWith(QLatin1String("http:"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("ftp:"), Qt::CaseInsensitive);
}

// Path of a candidate inside folder, or empty when it would lead out of it.
bool insideFolder(const QString& path, const QDir& folder)
{
    // canonicalFilePath() resolves links and ".." and is empty for a file that does not exist, so
    // a missing file fails the test as well.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QString root = folder.canonicalPath();
    // The added slash keeps a sibling folder out: with root /a/proj, /a/proj/x.png passes but
    // /a/proj2/x.png does not.
    return !canonical.isEmpty() && !root.isEmpty() && canonical.startsWith(root + QLatin1Char('/'));
}

} // namespace

PictureContent::PictureContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent, QRect rect,
                               int snapDistance, int handleSize, QRectF zone, bool oversize)
    : AbstractContent(scene, spontaneous, parent, rect, snapDistance, handleSize, false, zone, oversize)
    , m_pictureZone(zone)
{
    // Without this the scene would not deliver drops to the item and dropEvent() would not run.
    setAcceptDrops(true);
}

PictureContent::~PictureContent()
{
    // The item owns the picture. A pointer got from picture() ends here, and also at each call of
    // loadPicture().
    delete m_picture;
}

QString PictureContent::contentName() const
{
    return tr("Bilder");
}

bool PictureContent::loadFromFile(const QString& path, bool rememberPath, bool resetRatio)
{
    // A JPEG cut short or with corrupt scan data reads with its lost part
    // filled in grey; it would go into the design and the print like that.
    // It is refused before the current picture is dropped.
    if (jpegcodec::isDamagedFile(path))
        return false;
    // loadPicture() takes over the new CPixmap, also when the file could not be read and the
    // picture is null.
    return loadPicture(new CPixmap(path), path, rememberPath, resetRatio);
}

// Takes ownership of picture in every outcome: it is deleted when null, replaced when it has to be
// turned, and otherwise kept as m_picture. It must not be the current m_picture, which is deleted
// first. On false the item has no picture, but m_pendingEffects is untouched, so fromMap() can try
// its next candidate with the same effects.
bool PictureContent::loadPicture(CPixmap* picture, const QString& path, bool rememberPath, bool resetRatio)
{
    delete m_picture;
    m_picture = nullptr;
    m_cachedPixmap = QPixmap();
    m_opaque = false;

    if (picture->isNull()) {
        delete picture;
        return false;
    }
    const exifreader::ExifFacts exif = exifreader::read(path);
    const int orientation = exif.hasOrientation ? exif.orientation : 0;
    // Only the three pure turns are handled: value 6 gives 90 degrees clockwise, 3 gives 180 and 8
    // gives 270. Other values, the mirrored ones among them, leave the picture as it was read.
    const int degrees = orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
    if (degrees) {
        // A turn by a right angle moves whole pixels, so the fast transformation loses nothing.
        const QImage turned = picture->toImage().transformed(QTransform().rotate(degrees), Qt::FastTransformation);
        delete picture;
        picture = new CPixmap(turned);
    }
    m_picture = picture;
    m_picture->toWhiteTransparent();
    // Read after toWhiteTransparent(), since making white transparent can give an opaque picture
    // an alpha channel.
    m_opaque = !m_picture->hasAlpha();

    if (rememberPath) {
        // The list is replaced, not extended, so the paths of the former picture go. The path is
        // kept as given when it cannot be resolved.
        const QString canonical = QDir(path).canonicalPath();
        m_pictureUrls = QStringList { canonical.isEmpty() ? path : canonical };
    }
    if (resetRatio)
        resetContentsRatio();
    applyPostLoadEffects();
    return true;
}

// Replays the waiting effects in list order, directly on the picture and not through addEffect()
// of this class: a stored crop must cut the picture again but not resize the item. The list is
// emptied afterwards, so a second call adds nothing.
void PictureContent::applyPostLoadEffects()
{
    if (m_picture) {
        for (const PictureEffect& effect : std::as_const(m_pendingEffects))
            m_picture->addEffect(effect);
    }
    m_pendingEffects.clear();
    m_cachedPixmap = QPixmap();
    update();
}

// Applies one effect at once; without a picture it is dropped, not queued. Opacity is also set on
// the item, and a crop also changes the item's shape.
void PictureContent::addEffect(const PictureEffect& effect)
{
    if (!m_picture)
        return;
    m_picture->addEffect(effect);
    if (effect.type == PictureEffect::Opacity)
        setContentOpacity(effect.param);
    if (effect.type == PictureEffect::Crop && !effect.croppingRect.isNull() && !effect.croppingRect.isEmpty()) {
        // Gives the item the proportions of the crop while keeping the sum of width and height, so
        // its size stays similar. An item of 300 x 200 with a crop of 800 x 200 has s = 500 and k
        // = 1000 / 500 = 2, which makes it 400 x 100, placed around the origin from (-200, -50).
        const QRect current = contentRect();
        const int s = current.width() + current.height();
        const int w = effect.croppingRect.width();
        const int h = effect.croppingRect.height();
        if (s > 0 && w + h > 0) {
            const double k = double(w + h) / s;
            const int width = int(w / k);
            const int height = int(h / k);
            resizeContents(QRect(-(width / 2), -(height / 2), width, height), true);
        }
    }
    // The cache still shows the picture without the effect. Once emptied, it is rebuilt at the
    // next screen drawing outside a transformation.
    m_cachedPixmap = QPixmap();
    update();
}

void PictureContent::crop()
{
    if (!m_picture)
        return;
    // The dialog only supplies a rectangle. The cut goes through addEffect(), so that the item is
    // reshaped along with the picture.
    CroppingDialog dialog(m_picture);
    if (dialog.exec() == QDialog::Accepted) {
        const QRect rect = dialog.getCroppingRect();
        if (!rect.isNull())
            addEffect(PictureEffect(PictureEffect::Crop, 0.0, rect));
    }
}

void PictureContent::QualityCheck(CanvasModeInfo* mode)
{
    if (!m_picture || !mode)
        return;
    // The item's size in scene units is its size in screen pixels.
    const QRectF bounds = boundingRect();
    const QPair<double, double> screen = mode->screenDpi();
    // Zeros here would end in a division by zero below. No signal is sent then, so a connected
    // panel keeps its last rating.
    if (bounds.width() <= 0 || bounds.height() <= 0 || screen.first <= 0 || screen.second <= 0)
        return;
    // The item's length in centimetres follows from the screen resolution, and the picture's
    // pixels are spread over it. An item 300 wide at 96 dpi measures 7.94 cm, so a picture 1200
    // pixels wide gives 384 dpi.
    const double printedWidthCm = bounds.width() / screen.first * 2.54;
    const double printedHeightCm = bounds.height() / screen.second * 2.54;
    const double dpiX = m_picture->width() / printedWidthCm * 2.54;
    const double dpiY = m_picture->height() / printedHeightCm * 2.54;
    // A stretched item has a different value on each axis, so their mean is reported.
    emit SetQualiLabel(int(App::Runden((dpiX + dpiY) / 2, 0)), int(mode->printDpi()));
}

ContentProperties* PictureContent::createPropertyWidget(ContentProperties* panel)
{
    // A panel of the right kind is reused; null or another kind leads to a new one without a
    // parent. The caller must therefore go on with the returned pointer.
    auto* picturePanelIn = qobject_cast<PictureProperties*>(panel);
    PictureProperties* pictures = picturePanelIn ? picturePanelIn : new PictureProperties(nullptr);
    AbstractContent::createPropertyWidget(pictures);
    connect(pictures->cropButton, &QAbstractButton::clicked, this, &PictureContent::requestCrop);
    connect(pictures->toolButton, &QAbstractButton::clicked, this, &AbstractContent::requestRemoval);
    connect(pictures->btSW, &QAbstractButton::clicked, this, &PictureContent::on_btSW_clicked);
    connect(pictures->btFarbe, &QAbstractButton::clicked, this, &PictureContent::on_btFarbe_clicked);
    connect(pictures->btSephia, &QAbstractButton::clicked, this, &PictureContent::on_btSephia_clicked);
    connect(this, &PictureContent::SetQualiLabel, pictures, &PictureProperties::SetQualiLabel);
    return pictures;
}

// The colour buttons do not touch the picture here: they emit applyEffect with all set to false
// and leave the change to the receiver. This one sends ClearAll, which removes every effect, so a
// crop or a mirroring goes along with the colouring.
void PictureContent::on_btFarbe_clicked()
{
    emit applyEffect(PictureEffect(PictureEffect::ClearAll), false);
}

void PictureContent::on_btSephia_clicked()
{
    emit applyEffect(PictureEffect(PictureEffect::Sepia), false);
}

void PictureContent::on_btSW_clicked()
{
    emit applyEffect(PictureEffect(PictureEffect::BlackAndWhite), false);
}

QVariantMap PictureContent::toMap(const QDir& projectDir) const
{
    QVariantMap map = AbstractContent::toMap(projectDir);
    // The first entry that is not a web URL supplies the relative path and the hash, then the loop
    // ends. The complete list is still stored under picture_urls.
    for (const QString& url : m_pictureUrls) {
        if (isWebUrl(url))
            continue;
        const QString relative = m_relativeFilePath.isEmpty() ? projectDir.relativeFilePath(url) : m_relativeFilePath;
        if (!relative.isEmpty()) {
            map.insert(QStringLiteral("relativeFilePath"), relative);
            map.insert(QStringLiteral("Hash"), QString::fromLatin1(pictureHash(relative)));
        }
        break;
    }
    map.insert(QStringLiteral("picture_urls"), m_pictureUrls);

    // Pending effects are still waiting for a picture. Storing them ahead of the applied ones
    // keeps them in the design even if no picture could be loaded.
    QVariantList effects;
    QList<PictureEffect> all = m_pendingEffects;
    if (m_picture)
        all += m_picture->effects();
    for (const PictureEffect& effect : std::as_const(all)) {
        QVariantMap e;
        e.insert(QStringLiteral("type"), effect.type);
        e.insert(QStringLiteral("param"), effect.param);
        if (effect.type == PictureEffect::Crop) {
            const QRect& r = effect.croppingRect;
            // Written in the order fromMap() reads: left 10, top 20, width 300 and height 200
            // become "10 20 300 200".
            e.insert(QStringLiteral("croppingRect"),
                     QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height()));
        }
        effects.append(e);
    }
    map.insert(QStringLiteral("effects"), effects);
    // fromMap() reads its keys from the inner map, so the "picture" wrapper has to be taken off
    // before.
    return QVariantMap { { QStringLiteral("picture"), map } };
}

// Both flags are false, so the stored path list stays as it was read and the ratio is not reset.
// An empty path counts as a failed candidate.
bool PictureContent::loadCandidate(const QString& path)
{
    return !path.isEmpty() && loadFromFile(path, false, false);
}

// Restores zone, effects and paths, then looks for the picture in five places, from the project's
// own copy to a file picked by the user, and stops at the first that loads. Steps 3 to 5 append
// the path they found to m_pictureUrls. Returns false when the user cancels or the picked file
// does not load.
bool PictureContent::fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath)
{
    // A missing zone reads as 0 in all four fields, which drawContent() takes as no zone.
    const QVariantMap zone = map.value(QStringLiteral("zone")).toMap();
    m_pictureZone = QRectF(zone.value(QStringLiteral("x")).toDouble(), zone.value(QStringLiteral("y")).toDouble(),
                           zone.value(QStringLiteral("w")).toDouble(), zone.value(QStringLiteral("h")).toDouble());
    AbstractContent::fromMap(map, projectDir, projectFilePath);

    // Filled before any file is tried, because the first successful load applies the list and
    // empties it.
    m_pendingEffects.clear();
    const QVariantList effects = map.value(QStringLiteral("effects")).toList();
    for (const QVariant& value : effects) {
        const QVariantMap e = value.toMap();
        PictureEffect effect(e.value(QStringLiteral("type")).toInt(), e.value(QStringLiteral("param")).toDouble());
        // Set here because the later replay hands opacity to the picture alone, not to the item.
        if (effect.type == PictureEffect::Opacity)
            setContentOpacity(effect.param);
        if (effect.type == PictureEffect::Crop) {
            const QStringList parts = e.value(QStringLiteral("croppingRect")).toString().split(QLatin1Char(' '));
            // With fewer than four parts the rectangle stays null.
            if (parts.size() >= 4)
                effect.croppingRect = QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt());
        }
        m_pendingEffects.append(effect);
    }

    m_relativeFilePath = map.value(QStringLiteral("relativeFilePath")).toString();
    m_pictureUrls = map.value(QStringLiteral("picture_urls")).toStringList();
    const QString hash = map.value(QStringLiteral("Hash")).toString();

    // 1. The copy in the project's asset folder, named by a checked hash.
    const QDir assets = GraphicFile::assetFolder(projectFilePath);
    const QString suffix = m_pictureUrls.isEmpty() ? QString() : QFileInfo(m_pictureUrls.first()).suffix();
    // The suffix comes from the stored entry and becomes part of a file name, hence the limit to
    // one to five letters or digits. "jpeg" passes; an empty suffix, as with no stored paths,
    // skips this step.
    static const QRegularExpression suffixRule(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    if (!projectFilePath.isEmpty() && isValidPictureHash(hash) && suffixRule.match(suffix).hasMatch()
        && assets.exists()) {
        const QString copy = assets.filePath(hash + QLatin1Char('.') + suffix);
        if (QFileInfo::exists(copy) && insideFolder(copy, assets) && loadCandidate(copy))
            return true;
    }
    // 2. The stored paths.
    for (const QString& url : QStringList(m_pictureUrls)) {
        if (!isWebUrl(url) && loadCandidate(url))
            return true;
    }
    // 3. The relative path in the project folder.
    if (!m_relativeFilePath.isEmpty() && QFileInfo::exists(projectDir.filePath(m_relativeFilePath))) {
        const QString cleaned = QDir::cleanPath(projectDir.filePath(m_relativeFilePath));
        if (loadCandidate(cleaned)) {
            // Appended at the end, so the next opening still tries the earlier paths first.
            m_pictureUrls.append(cleaned);
            return true;
        }
    }
    // 4. A scan of the project folder.
    QStringList wanted;
    // For "img/a.jpg" both the path and the bare "a.jpg" are wanted, and it is the bare name that
    // matches a file moved to another subfolder.
    if (!m_relativeFilePath.isEmpty()) {
        wanted << m_relativeFilePath;
        const QString name = QFileInfo(m_relativeFilePath).fileName();
        if (name != m_relativeFilePath)
            wanted << name;
    } else if (!m_pictureUrls.isEmpty()) {
        wanted << m_pictureUrls.first();
    }
    if (!wanted.isEmpty() && projectDir.exists()) {
        qWarning("PictureContent::fromMap: file '%s' not found, scanning for replacements",
                 qPrintable(wanted.first()));
        // Kept apart so that files with the exact name are tried before those that differ in upper
        // and lower case, whatever order the scan finds them in.
        QStringList exact;
        QStringList caseless;
        QDirIterator it(projectDir.absolutePath(), QDir::Files | QDir::NoSymLinks, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            for (const QString& name : std::as_const(wanted)) {
                if (info.fileName() == name || path == name)
                    exact << info.absoluteFilePath();
                else if (info.fileName().compare(name, Qt::CaseInsensitive) == 0)
                    caseless << info.absoluteFilePath();
            }
        }
        for (const QString& candidate : exact + caseless) {
            if (!insideFolder(candidate, projectDir))
                continue;
            if (loadCandidate(candidate)) {
                qWarning("PictureContent::fromMap:    found and using '%s'", qPrintable(candidate));
                m_pictureUrls.append(candidate);
                return true;
            }
            qWarning("PictureContent::fromMap:    found, but couldn't load '%s'", qPrintable(candidate));
        }
    }
    // 5. Ask for a replacement.
    QMessageBox::warning(nullptr, tr("Fehlende Bilddatei"),
                         tr("Ich kann die Datei '%1' nicht finden. Bitte wählen Sie einen Ersatz.").arg(m_relativeFilePath),
                         QMessageBox::Ok);
    const QString chosen = QFileDialog::getOpenFileName(nullptr, tr("Wählen Sie einen Ersatz für %1").arg(m_relativeFilePath),
                                                        QString(), tr("Bilder (%1)").arg(App::supportedImageFormats()));
    // Cancelling returns without the message about the removed picture, which is shown only when a
    // chosen file fails to load.
    if (chosen.isEmpty())
        return false;
    if (loadCandidate(chosen)) {
        m_pictureUrls.append(chosen);
        qWarning("PictureContent::fromMap:    replaced and using '%s'", qPrintable(chosen));
        return true;
    }
    QMessageBox::information(nullptr, tr("Übersprungene Datei"),
                             tr("Das Bild '%1' wurde entfernt.").arg(m_relativeFilePath), QMessageBox::Ok);
    return false;
}

void PictureContent::setZoneClip(QPainter* painter, const QRectF& clip) const
{
    QPainterPath path;
    path.addRect(clip);
    // Replaces an earlier clip instead of narrowing it. For an item turned by 30 degrees the path
    // is turned by -30.
    painter->setClipPath(QTransform().rotate(-rotation()).map(path), Qt::ReplaceClip);
}

QPointF PictureContent::zoneOffset() const
{
    // Both corners are in scene coordinates: a zone at (100, 50) and an item corner at (120, 40)
    // give (-20, 10).
    return m_pictureZone.topLeft() - mapToScene(boundingRect().topLeft());
}

void PictureContent::drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode mode)
{
    // The content opacity set by the base never reaches the picture.
    painter->setOpacity(1.0);
    if (!m_picture || m_picture->isNull())
        return;
    const bool hasZone = m_pictureZone.width() > 0 && m_pictureZone.height() > 0;

    if (mode == Qt::IgnoreAspectRatio && !RenderOpts::HQRendering) {
        // On screen. While a handle is dragged the old cache is stretched;
        // it is rebuilt once the item has settled.
        if (beingTransformed()) {
            // With no cache yet, nothing is painted until the transformation is over.
            if (!m_cachedPixmap.isNull())
                painter->drawPixmap(QRectF(target), m_cachedPixmap, QRectF(m_cachedPixmap.rect()));
            return;
        }
        // The cache fits one size. New pictures and effects empty it, so comparing sizes is enough
        // here.
        if (m_cachedPixmap.isNull() || m_cachedPixmap.size() != target.size())
            m_cachedPixmap = m_picture->scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        if (m_pressed) {
            // Moved by the customer: shown whole, beyond its zone too.
            painter->setOpacity(0.5);
            painter->drawPixmap(target.topLeft(), m_cachedPixmap);
            return;
        }
        if (hasZone) {
            const QRectF clip(zoneOffset(), m_pictureZone.size());
            setZoneClip(painter, clip);
            if (clip.width() > 0 && clip.height() > 0)
                painter->drawPixmap(target.topLeft(), m_cachedPixmap);
            return;
        }
        painter->drawPixmap(target.topLeft(), m_cachedPixmap);
        return;
    }

    // Print and export: from the source picture at full quality.
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const QSizeF source(m_picture->size());
    if (hasZone) {
        const QPointF offset = zoneOffset();
        const QSizeF zoneSize = m_pictureZone.size();
        // The clip is the picture's area centred in the zone. For a zone of 300 x 200 and a
        // picture of 1200 x 400, Qt::KeepAspectRatio gives 300 x 100, so the clip starts 50 below
        // the zone's top.
        const QSizeF fitted = source.scaled(zoneSize, mode);
        setZoneClip(painter, QRectF(offset + QPointF((zoneSize.width() - fitted.width()) / 2,
                                                     (zoneSize.height() - fitted.height()) / 2),
                                    fitted));
        // The picture is fitted to the item, not to the zone, so the zone cuts it without changing
        // its scale.
        const QSizeF painted = source.scaled(QSizeF(target.size()), mode);
        painter->setOpacity(1.0);
        painter->drawPixmap(QRect(int((target.width() - painted.width()) * 0.5 + target.left()),
                                  int((target.height() - painted.height()) * 0.5 + target.top()),
                                  int(painted.width()), int(painted.height())),
                            *m_picture);
        return;
    }
    // Centred in the target: 1200 x 400 in 300 x 300 with Qt::KeepAspectRatio becomes 300 x 100,
    // with 100 left free above and below.
    const QSize scaled = m_picture->size().scaled(target.size(), mode);
    painter->setOpacity(1.0);
    painter->drawPixmap(QRect(target.left() + (target.width() - scaled.width()) / 2,
                              target.top() + (target.height() - scaled.height()) / 2, scaled.width(),
                              scaled.height()),
                        *m_picture);
}

QPixmap PictureContent::toPixmap(const QSize& size, Qt::AspectRatioMode mode)
{
    if (!m_picture)
        return AbstractContent::toPixmap(size, mode);
    // Starts from the source picture and not from the screen cache, so the result does not depend
    // on the size last shown.
    return ratioScaledPixmap(m_picture, size, mode);
}

int PictureContent::contentHeightForWidth(int width) const
{
    if (!m_picture || m_picture->width() < 1)
        return -1;
    // Multiplied before dividing, as 800 / 1200 alone would be 0 in integers: a picture of 1200 x
    // 800 at width 100 gives 80000 / 1200 = 66, rounded down.
    return (m_picture->height() * width) / m_picture->width();
}

int PictureContent::contentWidthForHeight(int height) const
{
    // A height of 0 would divide by zero; -1 tells the caller that there is no ratio.
    if (!m_picture || m_picture->height() < 1)
        return -1;
    return (m_picture->width() * height) / m_picture->height();
}

bool PictureContent::contentOpaque() const
{
    // Noted by loadPicture(), and false while no picture is loaded.
    return m_opaque;
}

void PictureContent::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    for (const QUrl& url : urls) {
        // Empty for a URL that is not a local file, so dropped web links are passed over.
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        // Loading drops the current picture first: a file that is no
        // picture, or a damaged one the image reader would fill in grey, is
        // passed over before, so that the picture stays. The one decode
        // that tells is the picture loaded.
        if (!QImageReader(path).canRead())
            continue;
        const QImage decoded = jpegcodec::readIntact(path);
        if (decoded.isNull())
            continue;
        // The first file that loads wins and the rest are ignored. Unlike a restored picture, a
        // dropped one replaces the stored paths and resets the ratio.
        if (loadPicture(new CPixmap(decoded, path), path, true, true)) {
            event->accept();
            return;
        }
    }
}

void PictureContent::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    // From here to the release drawContent() shows the picture half transparent and without the
    // zone clip on screen.
    m_pressed = true;
    update();
    AbstractContent::mousePressEvent(event);
}

void PictureContent::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    m_pressed = false;
    update();
    QGraphicsItem::mouseReleaseEvent(event);
}

void PictureContent::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    // Only straightens the picture: a picture has no editor to open.
    setRotation(0.0);
}
