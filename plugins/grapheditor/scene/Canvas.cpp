/*
 * Runs the editable canvas of one article side. Product images and zones come from the article map
 * of the owning workflow, while pictures, texts and embedded canvases are content the user edits.
 * New content passes through initContent(), which connects its signals, gives it a stacking value
 * and appends it to m_content, a list ordered from bottom to top. Items send their requests back
 * as signals, and several slots find the item through sender(). Dropped files and SetMimeData()
 * meet in placeFiles(), and saveToJson() and loadFromJson() turn the canvas into a document and
 * back.
 */
#include "Canvas.h"
#include "MapKey.h"

#include "AbstractContent.h"
#include "App.h"
#include "CanvasModeInfo.h"
#include "CanvasViewContent.h"
#include "ContentProperties.h"
#include "PictureContent.h"
#include "PictureHash.h"
#include "ProjectList.h"
#include "RenderOpts.h"
#include "SelectionProperties.h"
#include "TextConfigDialog.h"
#include "TextContent.h"
#include "Workflow.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImageReader>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// Distance in scene pixels, to the right and down, between files placed one after another, so that
// they do not cover each other completely.
const int kStep = 30;


// The article map of the workflow that owns the canvas, empty without one.
Workflow* workflowOf(const QObject* canvas)
{
    // Gives the parent itself as a Workflow, or null when the canvas has no parent or one of
    // another type, so callers test the result.
    return qobject_cast<Workflow*>(canvas->parent());
}

bool hasPictureSuffix(const QString& text)
{
    // Looks at the name alone and ignores case: with jpg among the supported formats, both
    // photo.jpg and photo.JPG pass. The file is not opened.
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        if (text.endsWith(QLatin1Char('.') + QString::fromLatin1(format), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// The centre in whole pixels as an item centred there lies: of an odd
// width or height the item has its extra pixel right of or below its
// position (its rect starts at -(w / 2)), so the centre is rounded down.
// Rounded to the nearest, a picture as wide as an odd side would begin one
// pixel in and leave a white column at its left edge.
QPoint roundedCentre(const QRectF& rect)
{
    // A rectangle from 0 to 5 has its centre at 2.5, which gives 2. The floor also takes -2.5 to
    // -3, where a plain cast would give -2.
    const QPointF centre = rect.center();
    return QPoint(int(std::floor(centre.x())), int(std::floor(centre.y())));
}

// Side clamped to 0 ... count - 1.
int clampedSide(int side, int count)
{
    // With 2 sides, 3 becomes 1 and -1 becomes 0. A count of 0 also gives 0, which is no valid
    // index, so callers check for an empty list first.
    if (side >= count)
        side = count - 1;
    return side < 0 ? 0 : side;
}

} // namespace

Canvas::Canvas(int screenDpiX, int screenDpiY, QObject* parent, int side, QString option, bool border)
    : AbstractScene(parent, border)
    , m_side(side)
    , m_option(option)
{
    // Created before resize() and SetArtikelImage() below, since both read it.
    m_modeInfo = new CanvasModeInfo();
    m_modeInfo->setScreenDpi(screenDpiX, screenDpiY);

    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    if (!data.exists(QStringLiteral("Images")))
        data.mkpath(QStringLiteral("Images"));
    // cd() leaves the directory as it was when the target is missing, so the folder ends at the
    // deepest level that exists: Products/img, Products or the data folder itself.
    m_productImageFolder = data;
    if (m_productImageFolder.cd(QStringLiteral("Products")))
        m_productImageFolder.cd(QStringLiteral("img"));

    connect(this, &QGraphicsScene::selectionChanged, this, &Canvas::slotSelectionChanged);

    // One tile of the checkerboard for the transparent background: two grey squares of 20 pixels
    // on a diagonal, the rest white. The block ends the painter before the pixmap is used.
    m_checker = QPixmap(40, 40);
    m_checker.fill(Qt::white);
    {
        QPainter painter(&m_checker);
        painter.fillRect(0, 0, 20, 20, Qt::lightGray);
        painter.fillRect(20, 20, 20, 20, Qt::lightGray);
    }

    resize(QSize(1, 1));
    SetArtikelImage(option);
}

Canvas::~Canvas()
{
    // Done while the object is still a Canvas, because deleteContent() emits its signals and uses
    // its members. The base destructor deletes the items that remain, such as the product images.
    clearContent();
    delete m_modeInfo;
}

QVariantMap Canvas::GetArtikel() const
{
    // Without a workflow the map is empty, and the callers' lookups then give their defaults.
    if (Workflow* workflow = workflowOf(this))
        return workflow->GetArtikel();
    return QVariantMap();
}

void Canvas::SetArtikel(QVariantMap artikel)
{
    const QVariantMap option = artikel.value(key("MAINOPTION")).toMap();
    // The images are rebuilt only when the map names a selected option that differs from the
    // current one. A map without that entry is just passed on to the workflow.
    if (option.contains(key("ITEM_SELECTED"))) {
        const QString selected = option.value(key("ITEM_SELECTED")).toString();
        if (selected != m_option) {
            m_option = selected;
            SetArtikelImage(selected);
        }
    }
    if (Workflow* workflow = workflowOf(this))
        workflow->SetArtikel(artikel);
}

void Canvas::SetArtikelImage(QString option)
{
    // The zones go even when the article has no sides, so none of an earlier article stay behind.
    // Their use counters start again from 0 with them.
    m_zones.clear();
    const QVariantList sides = GetArtikel().value(key("SIDES")).toList();
    if (sides.isEmpty())
        return;
    // Stores the clamped value, so m_side is a valid index into the sides from here on.
    m_side = clampedSide(m_side, sides.size());
    const QVariantMap side = sides.at(m_side).toMap();
    const double s = side.contains(key("scale")) ? side.value(key("scale")).toDouble() / 1.8 : 1.0;
    const double dx = m_modeInfo->screenDpi().first;
    const double dy = m_modeInfo->screenDpi().second;

    const QVariantList images = side.value(key("IMAGES")).toList();
    for (const QVariant& value : images) {
        const QVariantMap image = value.toMap();
        const QString name = image.value(key("IMAGE")).toString();
        // The base ends at the first dot and the suffix starts after the last one. For cup.png and
        // the option red, cup_red.png is tried first and then cup.png.
        const QString base = name.section(QLatin1Char('.'), 0, 0);
        const QString suffix = name.section(QLatin1Char('.'), -1);
        QString file = m_productImageFolder.filePath(base + QLatin1Char('_') + option + QLatin1Char('.') + suffix);
        if (!QFileInfo::exists(file))
            file = m_productImageFolder.filePath(name);
        QPixmap pixmap;
        // An empty name would resolve to the folder itself, which the tests keep out. Without a
        // readable file the pixmap stays null, yet the item is still added and takes its level.
        if (!name.isEmpty() && QFileInfo(file).isFile())
            pixmap = QPixmap::fromImage(QImage(file));

        // Centimetres to pixels through inches: a width of 5.08 with s = 1 at 96 dpi gives 2 * 96
        // = 192. Horizontal values use the horizontal resolution, vertical ones the vertical.
        const int width = int(image.value(key("Width")).toDouble() * s / 2.54 * dx);
        const int height = int(image.value(key("Height")).toDouble() * s / 2.54 * dy);
        if (!pixmap.isNull())
            pixmap = pixmap.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QGraphicsPixmapItem* item = addPixmap(pixmap);
        const bool printed = image.value(key("PRINT")).toBool();
        const int level = image.value(key("POS")).toInt();

        // Earlier unprinted images at this level give way to the new one.
        for (int i = m_productImages.size() - 1; i >= 0; --i) {
            QGraphicsItem* earlier = m_productImages.at(i);
            if (int(earlier->zValue()) == level && earlier->zValue() == double(level)) {
                // Both lists hold bare pointers, so the item leaves them before it is deleted;
                // setEditOpacity() would otherwise reach freed memory.
                m_productImages.removeAt(i);
                m_editOpacityImages.removeAll(earlier);
                delete earlier;
            }
        }
        // A printed image stays out of the list, so renderVisible() does not hide it as a product
        // image and later calls do not replace it.
        if (!printed) {
            m_productImages.append(item);
            if (image.value(key("EditOpacity")).toBool())
                m_editOpacityImages.append(item);
        }
        // Left and Top tell where the scene's origin lies inside the image, hence the minus: a
        // Left of 2.54 with s = 1 at 96 dpi puts the item at x = -96.
        item->setPos(-int(image.value(key("Left")).toDouble() * s / 2.54 * dx),
                     -int(image.value(key("Top")).toDouble() * s / 2.54 * dy));
        item->setScale(1.0);
        item->setZValue(level);

        if (level > 8000) {
            // The centre is taken now and copied, because the item may be replaced before the
            // timer fires. Waiting for the event loop also allows for a view that is attached
            // after this call.
            const QPointF centre = item->sceneBoundingRect().center();
            QPointer<Canvas> guard(this);
            QTimer::singleShot(0, this, [guard, centre] {
                if (guard && !guard->views().isEmpty())
                    guard->views().first()->centerOn(centre);
            });
        }
    }

    const QVariantList zones = side.value(key("ZONES")).toList();
    for (const QVariant& value : zones) {
        const QVariantMap zone = value.toMap();
        // The second value counts the pictures put into the zone: createPicture() raises it, and
        // placeFiles() reads it to find the least used zone.
        m_zones.append(qMakePair(QRectF(zone.value(key("Left")).toDouble() / 2.54 * dx,
                                        zone.value(key("Top")).toDouble() / 2.54 * dy,
                                        zone.value(key("Width")).toDouble() / 2.54 * dx,
                                        zone.value(key("Height")).toDouble() / 2.54 * dy),
                                 0));
    }
}

void Canvas::setEditOpacity(bool on)
{
    // Connected to AuswahlWechsel of each content item, so the marked product images turn half
    // transparent when an item reports being selected and opaque again afterwards.
    for (QGraphicsItem* item : std::as_const(m_editOpacityImages))
        item->setOpacity(on ? 0.5 : 1.0);
}

void Canvas::resize(const QSize& size)
{
    QSize wanted = size;
    // In a fixed-size mode the requested size is ignored and the mode's own pixel size is used
    // instead.
    if (m_modeInfo->fixedSize()) {
        wanted = m_modeInfo->fixedScreenPixels();
        if (sceneSize() == wanted)
            return;
    }
    AbstractScene::resize(wanted);
}

void Canvas::resizeEvent()
{
    // AbstractScene::resize() calls this once the scene rectangle has changed, and the content is
    // then brought back into the new area.
    const QRectF area = sceneRectangle();
    for (AbstractContent* content : std::as_const(m_content))
        content->ensureVisible(area);
}

QGraphicsView* Canvas::mainGraphicsView() const
{
    const QList<QGraphicsView*> all = views();
    // Null while no view shows the scene; callers fall back to the centre of the scene then.
    return all.isEmpty() ? nullptr : all.first();
}

void Canvas::setBackMode(BackMode mode)
{
    if (mode == m_backMode)
        return;
    m_backMode = mode;
    update();
    emit backConfigChanged();
}

void Canvas::drawBackground(QPainter* painter, const QRectF& exposed)
{
    const QRect area = sceneRectangle().toAlignedRect().intersected(exposed.toAlignedRect());
    switch (m_backMode) {
    case Transparent:
        // Paints nothing here so that the target keeps its alpha. renderVisible() sets HQRendering
        // for this, which keeps the checkerboard out of rendered images.
        if (RenderOpts::ARGBWindow || RenderOpts::HQRendering || m_embeddedPainting)
            return;
        painter->drawTiledPixmap(area, m_checker, QPointF(area.left() % 100, area.top() % 100));
        break;
    case Black:
        painter->fillRect(area, Qt::black);
        break;
    case White:
        painter->fillRect(area, Qt::white);
        break;
    case Gradient: {
        // Spans the whole scene and not the exposed part, so pieces repainted separately fit
        // together.
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, sceneRectangle().height()));
        gradient.setColorAt(0, Qt::gray);
        gradient.setColorAt(1, Qt::white);
        // Replaces the pixels instead of blending with them. The usual mode is restored because
        // the same painter may go on to draw other things.
        painter->setCompositionMode(QPainter::CompositionMode_Source);
        painter->fillRect(area, gradient);
        painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    default:
        break;
    }
}

void Canvas::drawForeground(QPainter* painter, const QRectF&)
{
    if (m_title.isEmpty())
        return;
    painter->save();
    QFont font(QStringLiteral("Courier 10 Pitch"));
    font.setPointSize(28);
    painter->setFont(font);
    QPen pen(QBrush(QLinearGradient(QPointF(0, 15), QPointF(0, 35))), 0, Qt::SolidLine, Qt::SquareCap,
             Qt::BevelJoin);
    pen.setCosmetic(true);
    painter->setPen(pen);
    // The title has the top 50 pixels of the scene; loadFromJson() refreshes a strip of the same
    // height after reading a title, so change both together.
    painter->drawText(QRectF(0, 0, sceneRectangle().width(), 50), Qt::AlignCenter, m_title);
    painter->restore();
}

void Canvas::renderVisible(QPainter* painter, const QRectF& target, const QRectF& source, Qt::AspectRatioMode mode,
                           bool hideTools)
{
    QList<QGraphicsItem*> hidden;
    if (hideTools) {
        // Keeps selection marks out of the picture. The selection is not restored afterwards, and
        // the property panel follows through selectionChanged.
        clearSelection();
        auto hide = [&hidden](QGraphicsItem* item) {
            // Only items visible at this moment are noted, so those hidden before the call stay
            // hidden after it.
            if (item->isVisible() && !hidden.contains(item)) {
                item->hide();
                hidden.append(item);
            }
        };
        for (QGraphicsItem* item : std::as_const(m_productImages))
            hide(item);
        const QList<QGraphicsItem*> all = items();
        for (QGraphicsItem* item : all) {
            // Levels above 9000 are treated as editing aids and not as part of the picture; Ctrl+A
            // leaves out the levels from 9000 up as well.
            if (item->zValue() > 9000)
                hide(item);
        }
        for (TextContent* text : projectList<AbstractContent, TextContent>(m_content)) {
            // Leaves out texts that are new or still contain the German prompt to right-click, so
            // a placeholder does not end up in the output.
            if (text->isNew() || text->toHtml().contains(QStringLiteral("rechts klicken zum ändern...")))
                hide(text);
        }
    }
    // A global switch that drawBackground() reads. It has to go back to false, or the view would
    // lose its checkerboard too.
    RenderOpts::HQRendering = true;
    render(painter, target, source, mode);
    RenderOpts::HQRendering = false;
    for (QGraphicsItem* item : std::as_const(hidden))
        item->show();
}

QImage Canvas::renderedImage(const QSize& size, Qt::AspectRatioMode mode, bool hideTools)
{
    QImage image(size, QImage::Format_ARGB32);
    // Fully transparent, so borders that the scene does not cover stay empty.
    image.fill(0);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // A scene of 400 x 200 in an image of 300 x 300 becomes 300 x 150 at the offset (0, 75) when
    // the ratio is kept. When expanding it becomes 600 x 300 at (-150, 0) and loses both ends.
    const QSize scaled = sceneRectangle().size().toSize().scaled(size, mode);
    const QPoint offset((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2);
    // The target already has the wanted proportions, so render() must not adjust them a second
    // time.
    renderVisible(&painter, QRectF(offset, scaled), sceneRectangle(), Qt::IgnoreAspectRatio, hideTools);
    painter.end();
    return image;
}

bool Canvas::pendingChanges() const
{
    // A canvas without content reports no changes, even after its last item was deleted.
    return m_changes && !m_content.isEmpty();
}

QString Canvas::filePath() const
{
    // A suggested path made from the article and today's date, not the stored m_filePath. Both
    // values go into one arg() call, so a percent sign with a digit inside the name is not taken
    // for a placeholder.
    const QString name = tr("%1 %2").arg(GetArtikel().value(key("KURZBEZEICHNUNG")).toString(),
                                         QDate::currentDate().toString(Qt::TextDate));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).filePath(name + QStringLiteral(".kv5"));
}

void Canvas::setFilePath(const QString& path)
{
    if (path == m_filePath)
        return;
    // The canonical path is empty for a file that does not exist yet; the path is then kept as
    // given.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    m_filePath = canonical.isEmpty() ? path : canonical;
    // The content items get this folder in toMap() and fromMap(), so it has to follow the file
    // path.
    m_projectDir = QDir(QFileInfo(m_filePath).absolutePath());
    emit filePathChanged();
}

QString Canvas::prettyBaseName() const
{
    // Without a file this is the whole suggested path. Otherwise the name ends at its first dot:
    // cup.v2.kv5 gives cup.
    if (m_filePath.isEmpty())
        return filePath();
    return QFileInfo(m_filePath).baseName();
}

QVariantMap Canvas::currentSideMap() const
{
    const QVariantList sides = GetArtikel().value(key("SIDES")).toList();
    if (sides.isEmpty())
        return QVariantMap();
    auto* workflow = qobject_cast<Workflow*>(App::workflow);
    // Takes the side from the application's workflow and not from m_side; without a workflow it is
    // side 0.
    return sides.at(clampedSide(workflow ? workflow->currentSide() : 0, sides.size())).toMap();
}

PictureContent* Canvas::createPicture(const QPoint& pos, bool spontaneous)
{
    const QVariantMap artikel = GetArtikel();
    const QVariantMap side = currentSideMap();
    const double dy = m_modeInfo->screenDpi().second;
    // The longer side in pixels yields the defaults for an article without MAG or CORNER: 20.32 cm
    // at 96 dpi are 768 pixels, which gives 15 and 19. A missing side gives 0 for both.
    const double l = qMax(side.value(key("w")).toDouble() / 2.54 * dy, side.value(key("h")).toDouble() / 2.54 * dy);
    const int mag = artikel.contains(key("MAG")) ? artikel.value(key("MAG")).toInt() : int(l / 50);
    const int corner = artikel.contains(key("CORNER")) ? artikel.value(key("CORNER")).toInt() : int(l / 40);
    const bool oversize = artikel.value(key("OVERSIZE")).toBool();

    QRectF zone(0, 0, 0, 0);
    // Each zone around the position is counted; where zones overlap, the last one is handed to the
    // picture. Outside all zones the picture gets an empty rectangle.
    for (auto& entry : m_zones) {
        if (entry.first.contains(QPointF(pos))) {
            ++entry.second;
            zone = entry.first;
        }
    }

    // The size comes from the fixed mode, else from the scene, else it is 200 x 150, so the
    // picture never starts with an empty rectangle.
    QSize size = m_modeInfo->fixedScreenPixels();
    if (!m_modeInfo->fixedSize() || size.width() <= 0 || size.height() <= 0) {
        size = sceneRectangle().size().toSize();
        if (size.width() <= 0 || size.height() <= 0)
            size = QSize(200, 150);
    }
    // Centred on the item's origin by integer division: a width of 201 starts at -100 and has its
    // extra pixel on the right.
    const QRect rect(size.width() / -2, size.height() / -2, size.width(), size.height());
    auto* picture = new PictureContent(spontaneous, this, nullptr, rect, mag, corner, zone, oversize);
    initContent(picture, pos);
    connect(picture, &PictureContent::requestCrop, this, &Canvas::slotCrop);
    connect(picture, &PictureContent::applyEffect, this, &Canvas::slotApplyEffect);
    // Sent when the picture is in m_content, but before the callers here load a file or stored
    // values into it.
    emit createContentSignal();
    return picture;
}

AbstractContent* Canvas::createEmbeddedCanvas()
{
    auto* item = new CanvasViewContent(false, this, nullptr);
    // The null position leaves the placing to fromMap(). Unlike pictures and texts, this item is
    // not announced with createContentSignal().
    initContent(item, QPoint(0, 0));
    return item;
}

TextContent* Canvas::createText(const QPoint& pos, bool spontaneous)
{
    const QVariantMap artikel = GetArtikel();
    const int mag = artikel.contains(key("MAG")) ? artikel.value(key("MAG")).toInt() : 15;
    const int corner = artikel.contains(key("CORNER")) ? artikel.value(key("CORNER")).toInt() : 16;
    auto* text = new TextContent(spontaneous, this, nullptr, mag, corner);
    initContent(text, pos);
    emit createContentSignal();
    return text;
}

void Canvas::initContent(AbstractContent* content, const QPoint& pos)
{
    connect(content, &AbstractContent::changeStack, this, &Canvas::slotStackContent);
    connect(content, &AbstractContent::requestConfig, this, &Canvas::slotConfigureContent);
    // Editing and removal are queued so that the item's own handler has returned before the slot
    // runs; a direct call could dispose of the item in the middle of its own code.
    connect(content, &AbstractContent::requestEditing, this, &Canvas::slotEditContent, Qt::QueuedConnection);
    connect(content, &AbstractContent::requestRemoval, this, &Canvas::slotDeleteContent, Qt::QueuedConnection);
    connect(content, &AbstractContent::sizeChanged, this, &Canvas::slotContentSizeChanged);
    connect(content, &AbstractContent::AuswahlWechsel, this, &Canvas::selectionChangedSlot);
    connect(content, &AbstractContent::AuswahlWechsel, this, &Canvas::setEditOpacity);

    // QPoint(0, 0) counts as null and means that the item is not placed. loadFromJson() relies on
    // this and lets fromMap() set the position.
    if (!pos.isNull())
        content->placeAt(pos);
    // The first item gets 10 and the next 11. After slotStackContent() has renumbered three items
    // to 1, 2 and 3, a new one starts at 10 again and still lies on top.
    if (m_content.isEmpty() || m_content.last()->zValue() < 10)
        content->setZValue(10);
    else
        content->setZValue(int(m_content.last()->zValue() + 1));
    content->show();
    m_content.append(content);
    m_changes = true;
}

void Canvas::addTextContent()
{
    // Leaves the new text as the only selected item, so slotSelectionChanged() shows its own panel
    // and not the one for several items.
    clearSelection();
    TextContent* text = createText(visibleCenter(), true);
    text->setSelected(true);
}

QPoint Canvas::visibleCenter() const
{
    QPoint centre;
    if (QGraphicsView* view = mainGraphicsView())
        centre = view->mapToScene(view->viewport()->rect().center()).toPoint();
    else
        centre = roundedCentre(sceneRectangle());
    // bounded(5) gives 0 to 4, so each coordinate moves by -2 to 2 pixels. Texts added one after
    // another seldom lie exactly on top of each other.
    const int rx = QRandomGenerator::global()->bounded(5);
    const int ry = QRandomGenerator::global()->bounded(5);
    return centre + QPoint(2 - rx, 2 - ry);
}

void Canvas::slotSelectionChanged()
{
    const QList<QGraphicsItem*> selected = selectedItems();
    if (selected.size() == 1) {
        // Needs dynamic_cast because QGraphicsItem is no QObject. A single selected item that is
        // no content falls through to the list below, which is empty for it, and the panel is
        // cleared.
        if (auto* content = dynamic_cast<AbstractContent*>(selected.first())) {
            QWidget* panel = content->createPropertyWidget(nullptr);
            if (panel) {
                panel->setWindowTitle(tr("%1").arg(content->contentName()));
                if (auto* picture = qobject_cast<PictureContent*>(content))
                    picture->QualityCheck(m_modeInfo);
            }
            // The panel may be null, which clears the display. It has no parent and no pointer to
            // it is kept here, so the receiver has to take it over.
            emit showPropertiesWidget(panel);
            return;
        }
    }
    const QList<AbstractContent*> contents = projectList<QGraphicsItem, AbstractContent>(selected);
    if (contents.isEmpty()) {
        emit showPropertiesWidget(nullptr);
        return;
    }
    auto* panel = new SelectionProperties(contents, nullptr);
    // Queued, so the panel has finished its own handler before the selection it shows is deleted.
    connect(panel, &SelectionProperties::deleteSelection, this, &Canvas::slotDeleteContent, Qt::QueuedConnection);
    emit showPropertiesWidget(panel);
}

void Canvas::selectionChangedSlot(bool selected)
{
    qDebug() << "selectionChangedSlot() " << (selected ? "true" : "false");
    UpdateBorder(selected);
}

void Canvas::slotContentSizeChanged()
{
    const QList<QGraphicsItem*> selected = selectedItems();
    // The one selected picture is checked, whichever item sent the signal; with several selected
    // there is no check.
    if (selected.size() != 1)
        return;
    if (auto* picture = dynamic_cast<PictureContent*>(selected.first()))
        picture->QualityCheck(m_modeInfo);
}

void Canvas::slotConfigureContent(const QPoint&)
{
    // Works only as the target of a signal, since the item is found through sender(). A text that
    // has left m_content is ignored.
    auto* text = qobject_cast<TextContent*>(sender());
    if (!text || !m_content.contains(text))
        return;
    auto* dialog = new TextConfigDialog(text, nullptr);
    dialog->exec();
    delete dialog;
}

void Canvas::slotEditContent()
{
    if (auto* content = qobject_cast<AbstractContent*>(sender()))
        emit requestContentEditing(content);
}

void Canvas::slotStackContent(int op)
{
    auto* content = qobject_cast<AbstractContent*>(sender());
    if (!content || m_content.size() < 2)
        return;
    const int b = int(m_content.indexOf(content));
    if (b < 0)
        return;
    // Start values for an item that overlaps nothing: raising then takes it to the top and
    // lowering to the bottom.
    int above = int(m_content.size()) - 1;
    int below = 0;
    const QList<QGraphicsItem*> overlapping = content->collidingItems(Qt::IntersectsItemShape);
    for (QGraphicsItem* item : overlapping) {
        auto* other = dynamic_cast<AbstractContent*>(item);
        const int f = other ? int(m_content.indexOf(other)) : -1;
        if (f < 0 || other == content)
            continue;
        // Narrows the range to the nearest overlapping neighbours, so that one step up or down is
        // visible instead of passing items elsewhere on the canvas.
        if (b < f && f < above)
            above = f;
        if (below < f && f < b)
            below = f;
    }
    // 1 is to the front, 2 one step up, 3 one step down and 4 to the back.
    switch (op) {
    case 1:
        m_content.removeAt(b);
        m_content.append(content);
        break;
    case 2:
        if (b == m_content.size() - 1)
            return;
        m_content.removeAt(b);
        // The index was found before the removal, which puts the item just past its neighbour: in
        // A B C D, with A over C alone, above is 2, the removal leaves B C D and the insertion
        // gives B C A D.
        m_content.insert(above, content);
        break;
    case 3:
        if (b == 0)
            return;
        m_content.removeAt(b);
        // Here the neighbour lies before the removed item and keeps its index: in A B C D, with D
        // over B alone, below is 1 and the result is A D B C.
        m_content.insert(below, content);
        break;
    case 4:
        m_content.removeAt(b);
        m_content.prepend(content);
        break;
    default:
        break;
    }
    // Numbers all items from 1, so that stacking values and list order agree again.
    for (int i = 0; i < m_content.size(); ++i)
        m_content.at(i)->setZValue(i + 1);
}

void Canvas::deleteContent(AbstractContent* content)
{
    if (!content)
        return;
    // Takes back what a selected item switches on, the border and the half transparent product
    // images, without waiting for a signal from the item.
    selectionChangedSlot(false);
    for (QGraphicsItem* item : std::as_const(m_editOpacityImages))
        item->setOpacity(1.0);
    // Leaves the list before dispose(), so that code running during the disposal no longer finds
    // the item. The pointer must not be used after that.
    m_content.removeAll(content);
    content->dispose();
    emit deleteContentSignal();
}

void Canvas::clearContent()
{
    // Takes the first entry each time because deleteContent() shortens the list; an iterator would
    // become invalid.
    while (!m_content.isEmpty())
        deleteContent(m_content.first());
}

void Canvas::slotDeleteContent()
{
    QList<AbstractContent*> doomed = projectList<QGraphicsItem, AbstractContent>(selectedItems());
    auto* content = qobject_cast<AbstractContent*>(sender());
    // A request from an item outside the selection deletes that item alone. One from a selected
    // item, the panel or the Delete key deletes the whole selection.
    if (content && m_content.contains(content) && !doomed.contains(content))
        doomed = { content };
    if (doomed.size() > 1) {
        const auto answer = QMessageBox::question(
            nullptr, tr("Inhalt löschen"),
            tr("Alle (%1) ausgewählten Inhalte werden gelöscht, möchten Sie fortfahren ?").arg(doomed.size()),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::No)
            return;
    }
    for (AbstractContent* item : std::as_const(doomed))
        deleteContent(item);
    m_changes = true;
}

void Canvas::applyToPictures(const PictureEffect& effect, bool allPictures)
{
    // Either all pictures of the canvas or just the selected ones; other content is left out in
    // both cases.
    const QList<PictureContent*> pictures = allPictures
        ? projectList<AbstractContent, PictureContent>(m_content)
        : projectList<QGraphicsItem, PictureContent>(selectedItems());
    for (PictureContent* picture : pictures)
        picture->addEffect(effect);
}

void Canvas::slotApplyEffect(const PictureEffect& effect, bool allPictures)
{
    applyToPictures(effect, allPictures);
}

void Canvas::slotFlipHorizontally()
{
    applyToPictures(PictureEffect(PictureEffect::FlipH, 0.0, QRect()), false);
}

void Canvas::slotFlipVertically()
{
    applyToPictures(PictureEffect(PictureEffect::FlipV, 0.0, QRect()), false);
}

void Canvas::slotCrop()
{
    // Starts cropping on all selected pictures, not just on the one that asked.
    for (PictureContent* picture : projectList<QGraphicsItem, PictureContent>(selectedItems()))
        picture->crop();
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    // The focused item gets the key first, so Delete inside a text being edited removes a
    // character and not the item.
    QGraphicsScene::keyPressEvent(event);
    if (!event->isAccepted() && event->key() == Qt::Key_Delete)
        slotDeleteContent();
    if (event->key() == Qt::Key_A && QGuiApplication::keyboardModifiers() != Qt::NoModifier) {
        const QList<QGraphicsItem*> all = items();
        for (QGraphicsItem* item : all) {
            // Items from level 9000 up are left out. Product images are not made selectable here,
            // so the call has no effect on them.
            if (item->zValue() < 9000)
                item->setSelected(true);
        }
    }
}

void Canvas::pasteFromClipboard()
{
    const QString text = QGuiApplication::clipboard()->text();
    // Blank text adds no item, but other text goes in untrimmed.
    if (text.trimmed().isEmpty())
        return;
    QPoint pos;
    if (QGraphicsView* view = mainGraphicsView())
        pos = view->mapToScene(view->mapFromGlobal(QCursor::pos())).toPoint();
    else
        pos = roundedCentre(sceneRectangle());
    TextContent* item = createText(pos, true);
    item->setPlainText(text);
}

void Canvas::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    // Cleared first, so that the event counts as handled only if an item takes it.
    event->setAccepted(false);
    QGraphicsScene::mouseDoubleClickEvent(event);
}

void Canvas::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    QGraphicsScene::contextMenuEvent(event);
}

void Canvas::dragEnterEvent(QGraphicsSceneDragDropEvent* event)
{
    QGraphicsScene::dragEnterEvent(event);
    // Drops the answer of the base class; the tests below alone decide whether the drag may enter.
    event->setAccepted(false);
    const QMimeData* mime = event->mimeData();
    if (!mime)
        return;
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        for (const QUrl& url : urls) {
            // One picture among the addresses is enough to let the whole drag in.
            if (hasPictureSuffix(url.toString())) {
                event->accept();
                return;
            }
        }
    }
    if (mime->hasFormat(QLatin1String(kItemDataMimeType)))
        event->accept();
}

void Canvas::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    qDebug() << "dragEnterEvent Canvas pos" << event->scenePos();
    const QVariantMap artikel = GetArtikel();
    const QVariant zonesOnly = artikel.value(key("ZONESONLY"));
    // ZONESONLY has three cases. Without it, items under the mouse may answer first and the scene
    // accepts otherwise; when false, a drop is accepted anywhere; when true, only inside a zone.
    if (!zonesOnly.isValid() || zonesOnly.isNull()) {
        event->setAccepted(false);
        QGraphicsScene::dragMoveEvent(event);
        if (!event->isAccepted()) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        }
        return;
    }
    if (!zonesOnly.toBool()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    for (const auto& zone : std::as_const(m_zones)) {
        if (zone.first.contains(event->scenePos())) {
            QGraphicsScene::dragMoveEvent(event);
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
    }
    event->ignore();
}

void Canvas::placeFiles(const QStringList& paths, QPoint pos, bool processEvents, bool nextZone)
{
    for (const QString& path : paths) {
        // Skips addresses that are no local files too, since their path is empty.
        if (path.isEmpty() || !QFileInfo::exists(path))
            continue;
        if (nextZone && !m_zones.isEmpty()) {
            int best = -1;
            for (int i = 0; i < m_zones.size(); ++i) {
                // Picks the zone with the lowest count, the first one on a tie, and passes over
                // those at 9999 or more. With two separate unused zones, three files go to zones
                // 0, 1 and 0, because createPicture() raises the count in between.
                if (m_zones.at(i).second >= 9999)
                    continue;
                if (best < 0 || m_zones.at(i).second < m_zones.at(best).second)
                    best = i;
            }
            if (best >= 0 && m_zones.at(best).first.width() > 0 && m_zones.at(best).first.height() > 0)
                pos = roundedCentre(m_zones.at(best).first);
        }
        PictureContent* picture = createPicture(pos, true);
        if (picture->loadFromFile(path, true, true)) {
            // Just a file that loaded moves the position on, so a failed one leaves no gap in the
            // row.
            pos += QPoint(kStep, kStep);
        } else {
            // The item was already registered by createPicture(), so it leaves the list before it
            // is deleted.
            m_content.removeAll(picture);
            delete picture;
        }
        // Keeps the window responsive between files, which means that other handlers can run
        // before the next one.
        if (processEvents)
            QCoreApplication::processEvents();
    }
}

void Canvas::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    event->setAccepted(false);
    QGraphicsScene::dropEvent(event);
    // An item that took the drop, such as a picture under the mouse, ends it here, and no new
    // content is created.
    if (event->isAccepted())
        return;
    const QMimeData* mime = event->mimeData();
    if (!mime)
        return;

    // The default is the centre of the scene, not the mouse position. A drop inside a zone goes to
    // the centre of that zone.
    QPoint pos = roundedCentre(sceneRectangle());
    for (const auto& zone : std::as_const(m_zones)) {
        if (zone.first.contains(event->scenePos()))
            pos = roundedCentre(zone.first);
    }
    if (mime->hasUrls()) {
        event->accept();
        QStringList paths;
        const QList<QUrl> urls = mime->urls();
        for (const QUrl& url : urls)
            paths << url.toLocalFile();
        placeFiles(paths, pos, false, false);
        return;
    }
    if (mime->hasFormat(QLatin1String(kItemDataMimeType))) {
        const QList<QVariant> entries = decodeItemData(mime);
        QStringList paths;
        for (const QVariant& entry : entries)
            paths << entry.toMap().value(key("FilePath")).toString();
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        // Lets the wait cursor appear before the loading starts.
        QCoreApplication::processEvents();
        placeFiles(paths, pos, true, false);
        QGuiApplication::restoreOverrideCursor();
    }
}

void Canvas::SetMimeData(QMimeData* data)
{
    // Null data gives an empty list and places nothing. There is no drop position here, so the
    // files are spread over the zones, or start at the scene's centre without any.
    const QList<QVariant> entries = data ? decodeItemData(data) : QList<QVariant>();
    QStringList paths;
    for (const QVariant& entry : entries)
        paths << entry.toMap().value(key("FilePath")).toString();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    placeFiles(paths, roundedCentre(sceneRectangle()), true, true);
    QGuiApplication::restoreOverrideCursor();
}

void Canvas::saveToJson(QJsonDocument& doc) const
{
    // Starts from what the document holds, so entries under other keys survive the saving.
    QVariantMap map = doc.object().toVariantMap();
    map.insert(key("metainformationen"), QVariantMap { { key("datei"), m_filePath } });
    map.insert(key("mode"), m_modeInfo->toMap());
    QVariantMap background;
    background.insert(key("mode"), int(m_backMode));
    background.insert(key("back-properties"), QVariantMap { { key("ratio"), m_backRatio } });
    background.insert(key("title"), m_title);
    map.insert(key("background"), background);
    QVariantList content;
    // Written from bottom to top, so loading in the same order builds the same list.
    for (AbstractContent* item : m_content) {
        QVariantMap element = item->toMap(m_projectDir);
        element.insert(key("set-as-background"), false);
        content.append(element);
    }
    map.insert(key("content"), content);
    // The canvas counts as saved once the document is filled; writing it to disk is up to the
    // caller.
    m_changes = false;
    map.insert(key("Artikel"), GetArtikel());
    map.insert(key("current_side"), m_side);
    doc = QJsonDocument(QJsonObject::fromVariantMap(map));
}

void Canvas::loadFromJson(QJsonDocument& doc)
{
    clearContent();
    const QVariantMap map = doc.object().toVariantMap();
    auto present = [&map](const char* name) {
        // A missing key and a JSON null are treated alike, and the current value then stays.
        const QVariant value = map.value(key(name));
        return value.isValid() && !value.isNull();
    };
    if (present("current_side")) {
        // A stored side outside the article's sides is clamped.
        const int count = int(GetArtikel().value(key("SIDES")).toList().size());
        const int side = map.value(key("current_side")).toInt();
        // Without an article there is no upper limit to apply yet, so just negative values are
        // raised to 0.
        m_side = count > 0 ? clampedSide(side, count) : qMax(0, side);
    }
    // A path set before loading wins over the stored one. This comes before the content, which
    // resolves its files with the project folder.
    if (present("metainformationen") && m_filePath.isEmpty())
        setFilePath(map.value(key("metainformationen")).toMap().value(key("datei")).toString());
    if (present("mode")) {
        QVariantMap mode = map.value(key("mode")).toMap();
        // Read before the content, because createPicture() takes its size from the mode.
        m_modeInfo->fromMap(mode);
    }
    if (present("background")) {
        const QVariantMap background = map.value(key("background")).toMap();
        const auto mode = BackMode(background.value(key("mode")).toInt());
        // Sets the member directly, but repaints and signals just as setBackMode() does. A number
        // outside the known modes makes drawBackground() paint nothing.
        if (mode != m_backMode) {
            m_backMode = mode;
            update();
            emit backConfigChanged();
        }
        if (background.contains(key("back-properties")))
            m_backRatio = background.value(key("back-properties")).toMap().value(key("ratio")).toInt();
        m_title = background.value(key("title")).toString();
        update(QRectF(0, 0, sceneRectangle().width(), 50));
    }
    if (present("content")) {
        const QVariantList elements = map.value(key("content")).toList();
        for (const QVariant& value : elements) {
            const QVariantMap element = value.toMap();
            QString type;
            // The type is the first of these keys that holds a value, and the element's data lies
            // under the same key.
            for (const char* candidate : { "picture", "text", "embedded-canvas" }) {
                const QVariant v = element.value(key(candidate));
                if (v.isValid() && !v.isNull()) {
                    type = key(candidate);
                    break;
                }
            }
            AbstractContent* content = nullptr;
            if (type == key("picture"))
                content = createPicture(QPoint(0, 0), false);
            else if (type == key("text"))
                content = createText(QPoint(0, 0), false);
            else if (type == key("embedded-canvas"))
                content = createEmbeddedCanvas();
            if (!content) {
                QString first;
                for (auto it = element.constBegin(); it != element.constEnd(); ++it) {
                    // For the warning alone: names the first key, in sorted order, that is not the
                    // background flag. The element is then skipped and loading goes on.
                    if (it.key() != key("set-as-background")) {
                        first = it.key();
                        break;
                    }
                }
                qWarning("Canvas::fromJson: unknown content type '%s'", qPrintable(first));
                continue;
            }
            QVariantMap itemMap = element.value(type).toMap();
            if (!content->fromMap(itemMap, m_projectDir, m_filePath)) {
                // An item that cannot read its data is taken out again, so a broken element does
                // not stop the others.
                m_content.removeAll(content);
                delete content;
            }
        }
    }
    // Must come after the content, since initContent() marks the canvas as changed for each item
    // it adds.
    m_changes = false;
    update();
    adjustSceneSize();
}
