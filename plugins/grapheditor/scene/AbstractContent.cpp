/*
 * Keeps a canvas item's rectangle, handles and separate outline in step while it is moved,
 * resized, rotated, saved and loaded. Size changes go through resizeContents(), which updates the
 * bounding rectangle, then the outline and the handles. Position changes arrive in itemChange(),
 * which may snap the item and then moves the outline along. Mouse, key and panel input either
 * changes the item directly or leaves it as a signal for the canvas to answer. Derived classes
 * supply drawContent(), used by both paint() and toPixmap(), and may supply the content's ratio.
 */
#include "AbstractContent.h"

#include "ContentProperties.h"
#include "CornerItem.h"
#include "GrabberPath.h"
#include "PE_Combo.h"
#include "RenderOpts.h"

#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPolygonF>
#include <QTimer>
#include <QTransform>
#include <QtMath>

namespace {

// Added to the snap tolerance and to the gap at the edge while fxIndex is 1 or 2, so a shadowed
// item rests 2 + 11 = 13 units inside instead of 2.
const int kShadowMargin = 11;

QVariantMap rectMap(double x, double y, double w, double h)
{
    QVariantMap map;
    map.insert(QStringLiteral("x"), x);
    map.insert(QStringLiteral("y"), y);
    map.insert(QStringLiteral("w"), w);
    map.insert(QStringLiteral("h"), h);
    return map;
}

// The rectangle re-centred on the zone's size.
QRect centredOnZone(const QRect& rect, const QRectF& zone)
{
    // Only the zone's size counts, not its position. A 100 x 50 rectangle at (0, 0) with a 60 x 30
    // zone gives left 20, top 10 and size 60 x 30, so the centre stays put.
    const int left = int((rect.width() - zone.width()) * 0.5 + rect.left());
    const int top = int((rect.height() - zone.height()) * 0.5 + rect.top());
    return QRect(left, top, int(zone.width()), int(zone.height()));
}

// Decides whether the item has a zone at all. A zone with a zero or negative side counts as none,
// and callers then fall back to the scene rectangle or keep the content rectangle.
bool hasArea(const QRectF& zone)
{
    return zone.width() > 0 && zone.height() > 0;
}

} // namespace

AbstractContent::AbstractContent(QGraphicsScene* scene, bool spontaneous, QGraphicsItem* parent,
                                 const QRect& contentRect, int snapDistance, int handleSize, bool configurable,
                                 const QRectF& zone, bool oversize)
    : AbstractDisposeable(spontaneous, parent)
    , m_contentRect(contentRect)
    , m_snapDistance(snapDistance)
    , m_handleSize(handleSize)
    , m_configurable(configurable)
    , m_zone(zone)
    , m_oversize(oversize)
{
    if (hasArea(m_zone))
        m_contentRect = centredOnZone(m_contentRect, m_zone);
    // The outline and every measure of the item see its extent from the
    // start, not only after its first resize.
    m_frameRect = QRectF(m_contentRect);

    setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemSendsGeometryChanges);
    setFlag(ItemClipsChildrenToShape, false);
    setAcceptHoverEvents(true);

    // The handles are child items, so they move and turn with the item without further code. They
    // start hidden because m_controlsVisible is false, and z value 2 puts them above children with
    // a lower one.
    for (int corner = 0; corner < 5; ++corner) {
        auto* item = new CornerItem(corner, m_handleSize, this);
        item->setZValue(2.0);
        item->setVisible(m_controlsVisible);
        m_cornerItems.append(item);
    }
    layoutChildren();

    if (scene)
        scene->addItem(this);

    // The outline is a scene item of its own, not a child. It follows the item only through
    // syncOutline() and setRotation(), and without a scene it belongs to this object alone.
    m_outline = new GrabberPath(m_handleSize, RenderOpts::hiColor, Qt::DashLine, nullptr);
    if (scene)
        scene->addItem(m_outline);
}

AbstractContent::~AbstractContent()
{
    // The outline has no parent item that would delete it, so it must be deleted here. Its
    // destructor also takes it out of the scene.
    qDeleteAll(m_cornerItems);
    m_cornerItems.clear();
    delete m_outline;
}

QRect AbstractContent::contentRect() const
{
    return m_contentRect;
}

void AbstractContent::resizeContents(const QRect& rect, bool keepRatio)
{
    if (rect.width() < 1 || rect.height() < 1)
        return;

    // Must come before m_frameRect changes, since boundingRect() returns that field and the scene
    // has to drop the old area from its index first.
    prepareGeometryChange();
    m_contentRect = rect;

    if (keepRatio) {
        // Two candidates: the height that suits the given width, and the width that suits the
        // given height. At most one is applied, and the height is tried first.
        const int hw = contentHeightForWidth(rect.width());
        const int wh = contentWidthForHeight(rect.height());
        // With neither a zone nor a scene both limits stay 0. A normal item then keeps the
        // rectangle as given, while an oversize item takes the new height whenever it is at least
        // 2.
        int limitWidth = 0;
        int limitHeight = 0;
        if (hasArea(m_zone)) {
            limitWidth = int(m_zone.width());
            limitHeight = int(m_zone.height());
        } else if (scene()) {
            limitWidth = int(scene()->sceneRect().width());
            limitHeight = int(scene()->sceneRect().height());
        }

        bool changeHeight = false;
        bool changeWidth = false;
        if (m_oversize) {
            // An oversize item wants the candidate that reaches beyond the limit, so that it
            // covers the zone. One exactly equal to the limit does not qualify.
            changeHeight = hw >= 2 && hw > limitHeight;
            changeWidth = !changeHeight && wh >= 2 && wh > limitWidth;
        } else {
            // A normal item must stay within the limit. With the base ratio of 1:1, a zone of 300
            // x 150 and a rectangle of 200 x 100, the height 200 is too large, so the width
            // becomes 100.
            changeHeight = hw >= 2 && hw <= limitHeight;
            changeWidth = !changeHeight && wh >= 2 && wh <= limitWidth;
        }
        if (changeHeight) {
            // The changed axis is centred on 0 in item coordinates, the other axis is left alone.
            // QRect's bottom is inclusive, hence the -1: a height of 5 gives top -2 and bottom 2.
            m_contentRect.setTop(-(hw / 2));
            m_contentRect.setBottom(hw - hw / 2 - 1);
        } else if (changeWidth) {
            m_contentRect.setLeft(-(wh / 2));
            m_contentRect.setRight(wh - wh / 2 - 1);
        }
    }

    // Set before syncOutline(), because the default shape() is built from boundingRect() and the
    // outline would otherwise get the old extent.
    m_frameRect = QRectF(m_contentRect);
    syncOutline(false);
    layoutChildren();
    update();
}

void AbstractContent::resetContentsRatio()
{
    resizeContents(contentRect(), true);
}

void AbstractContent::ContentsResized(const QRect&, bool)
{
    emit sizeChanged();
}

void AbstractContent::delayedDirty(int ms)
{
    // Each call restarts the single timer, so the flag falls only after a quiet period. Calls at 0
    // and 300 ms with a delay of 400 end the state at 700 ms.
    m_dirtyTransforming = true;
    if (!m_transformRefreshTimer) {
        m_transformRefreshTimer = new QTimer(this);
        m_transformRefreshTimer->setSingleShot(true);
        connect(m_transformRefreshTimer, &QTimer::timeout, this, &AbstractContent::slotDirtyEnded);
    }
    m_transformRefreshTimer->start(ms);
}

bool AbstractContent::beingTransformed() const
{
    return m_dirtyTransforming;
}

void AbstractContent::slotDirtyEnded()
{
    m_dirtyTransforming = false;
    // Repaints once, so that content drawn differently while beingTransformed() was true is drawn
    // again in its settled state.
    update();
}

// Hides the non-virtual QGraphicsItem::setRotation(). A call through a QGraphicsItem pointer skips
// this code and leaves the outline at its old angle.
void AbstractContent::setRotation(double degrees)
{
    setTransformOriginPoint(boundingRect().center());
    QGraphicsObject::setRotation(degrees);
    if (m_outline) {
        m_outline->setTransformOriginPoint(transformOriginPoint());
        m_outline->setRotation(degrees);
    }
}

void AbstractContent::applyTransforms()
{
    // The angle named y turns about the x axis and the one named x about the y axis. The transform
    // is replaced, not multiplied, so repeated calls do not add up. The plane rotation is kept
    // apart in rotation().
    setTransform(QTransform().rotate(m_yRotationAngle, Qt::XAxis).rotate(m_xRotationAngle, Qt::YAxis));
}

int AbstractContent::fxIndex() const
{
    return m_fxIndex;
}

void AbstractContent::setFxIndex(int index)
{
    if (index == m_fxIndex)
        return;
    // Any index is stored, also one without an effect, and saving writes it when it is above 0.
    // setGraphicsEffect() takes ownership and deletes the effect set before.
    m_fxIndex = index;
    if (index == 1 || index == 2) {
        auto* shadow = new QGraphicsDropShadowEffect;
        shadow->setColor(index == 1 ? QColor(Qt::black) : QColor(Qt::white));
        shadow->setBlurRadius(10);
        shadow->setOffset(1, 1);
        setGraphicsEffect(shadow);
    } else {
        setGraphicsEffect(nullptr);
    }
    emit fxIndexChanged();
}

void AbstractContent::setControlsVisible(bool visible)
{
    m_controlsVisible = visible;
    for (CornerItem* corner : qAsConst(m_cornerItems))
        corner->setVisible(visible);
    if (m_outline)
        m_outline->updateControls(visible);
    // The signal carries the visibility of the handles, which hovering switches, not the selection
    // state. It is sent even when the value is unchanged.
    emit AuswahlWechsel(visible);
}

void AbstractContent::ensureVisible(const QRectF& area)
{
    const QPointF p = pos();
    if (area.contains(p))
        return;
    // Only the position point is clamped, not the whole rectangle: (130, 40) in an area of 100 x
    // 100 at the origin becomes (100, 40). The move passes through itemChange() and can therefore
    // snap.
    setPos(qBound(area.left(), p.x(), area.right()), qBound(area.top(), p.y(), area.bottom()));
}

void AbstractContent::layoutChildren()
{
    for (CornerItem* corner : qAsConst(m_cornerItems))
        corner->relayout(m_contentRect);
}

QPixmap AbstractContent::ratioScaledPixmap(const QPixmap* pixmap, const QSize& size, Qt::AspectRatioMode mode) const
{
    if (!pixmap)
        return QPixmap();
    const QPixmap scaled = pixmap->scaled(size, mode, Qt::SmoothTransformation);
    if (scaled.size() == size)
        return scaled;
    // The scaled pixmap covers the target and the surplus is cut evenly: 200 x 100 for a target of
    // 100 x 100 stays 200 x 100 and is copied from x = 50.
    if (mode == Qt::KeepAspectRatioByExpanding)
        return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2,
                           size.width(), size.height());
    // The scaled pixmap fits inside and the rest stays transparent: 200 x 100 for a target of 100
    // x 100 becomes 100 x 50, drawn at y = 25.
    if (mode == Qt::KeepAspectRatio) {
        QPixmap result(size);
        result.fill(Qt::transparent);
        QPainter painter(&result);
        painter.drawPixmap((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2, scaled);
        return result;
    }
    return scaled;
}

void AbstractContent::dispose()
{
    setSelected(false);
    // The object lives on until the event loop deletes it. Without flags it can no longer be moved
    // or selected, and keyPressEvent() ignores its keys.
    setFlags(GraphicsItemFlags());
    qDeleteAll(m_cornerItems);
    // The list must be emptied along with the handles, since layoutChildren(), itemChange() and
    // the destructor still walk it.
    m_cornerItems.clear();
    m_controlsVisible = false;
    AbstractDisposeable::dispose();
}

bool AbstractContent::fromMap(QVariantMap& map, const QDir&, QString)
{
    // A missing zone reads as all zeros and so counts as no zone.
    const QVariantMap zone = map.value(QStringLiteral("zone")).toMap();
    m_zone = QRectF(zone.value(QStringLiteral("x")).toDouble(), zone.value(QStringLiteral("y")).toDouble(),
                    zone.value(QStringLiteral("w")).toDouble(), zone.value(QStringLiteral("h")).toDouble());
    m_oversize = map.value(QStringLiteral("Oversize")).toBool();
    if (hasArea(m_zone))
        resizeContents(centredOnZone(m_contentRect, m_zone), false);

    const QVariantMap rect = map.value(QStringLiteral("rect")).toMap();
    const int w = int(rect.value(QStringLiteral("w")).toDouble());
    const int h = int(rect.value(QStringLiteral("h")).toDouble());
    // Applied after the zone, so a stored rectangle wins over the one centred on the zone. If
    // either side is below 1 the earlier rectangle stays.
    if (w >= 1 && h >= 1)
        resizeContents(QRect(int(rect.value(QStringLiteral("x")).toDouble()),
                             int(rect.value(QStringLiteral("y")).toDouble()), w, h),
                       false);

    // A stored item comes back exactly where it was; snapped again, a picture
    // that fills its side would move off the edge.
    const QVariantMap position = map.value(QStringLiteral("pos")).toMap();
    placeAt(QPointF(position.value(QStringLiteral("x")).toDouble(), position.value(QStringLiteral("y")).toDouble()));
    setZValue(map.value(QStringLiteral("zvalue")).toDouble());
    setVisible(map.value(QStringLiteral("visible")).toBool());

    const double opacity = map.value(QStringLiteral("opacity")).toDouble();
    // toMap() leaves the key out at full opacity. A missing key reads as 0 and must not change the
    // current value.
    if (opacity > 0.0 && opacity < 1.0)
        setContentOpacity(opacity);

    const int fx = map.value(QStringLiteral("fxindex")).toInt();
    if (fx > 0)
        setFxIndex(fx);

    const QVariant transformation = map.value(QStringLiteral("transformation"));
    if (transformation.isValid() && !transformation.isNull()) {
        const QVariantMap t = transformation.toMap();
        m_xRotationAngle = t.value(QStringLiteral("xRot")).toDouble();
        m_yRotationAngle = t.value(QStringLiteral("yRot")).toDouble();
        // Sets the transform origin from the bounding rectangle, so it has to follow the resizing
        // above.
        setRotation(t.value(QStringLiteral("zRot")).toDouble());
        applyTransforms();
    }
    return true;
}

QVariantMap AbstractContent::toMap(const QDir&) const
{
    QVariantMap map;
    map.insert(QStringLiteral("rect"), QVariantMap{{QStringLiteral("x"), m_contentRect.left()},
                                                   {QStringLiteral("y"), m_contentRect.top()},
                                                   {QStringLiteral("w"), m_contentRect.width()},
                                                   {QStringLiteral("h"), m_contentRect.height()}});
    map.insert(QStringLiteral("zone"), rectMap(m_zone.x(), m_zone.y(), m_zone.width(), m_zone.height()));
    map.insert(QStringLiteral("Oversize"), m_oversize);
    map.insert(QStringLiteral("pos"), QVariantMap{{QStringLiteral("x"), pos().x()}, {QStringLiteral("y"), pos().y()}});
    map.insert(QStringLiteral("zvalue"), zValue());
    map.insert(QStringLiteral("visible"), isVisible());
    if (contentOpacity() < 1.0)
        map.insert(QStringLiteral("opacity"), contentOpacity());
    if (m_fxIndex > 0)
        map.insert(QStringLiteral("fxindex"), m_fxIndex);
    const double zRotation = rotation();
    // The transform is not the identity once a perspective angle has been applied. Written this
    // way, the rotation test also counts NaN as a rotation.
    if (!transform().isIdentity() || !(zRotation == 0.0)) {
        QVariantMap t;
        t.insert(QStringLiteral("xRot"), m_xRotationAngle);
        t.insert(QStringLiteral("yRot"), m_yRotationAngle);
        t.insert(QStringLiteral("zRot"), zRotation);
        map.insert(QStringLiteral("transformation"), t);
    }
    return map;
}

QPixmap AbstractContent::toPixmap(const QSize& size, Qt::AspectRatioMode mode)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // Bypasses paint(), so the item's rotation, perspective and shadow, and the opacity paint()
    // sets, are not applied here.
    drawContent(&painter, pixmap.rect(), mode);
    painter.end();
    return pixmap;
}

int AbstractContent::contentHeightForWidth(int width) const
{
    // The base content is square. A derived class with another ratio should override this and
    // contentWidthForHeight() together, as resizeContents() uses both.
    return width;
}

int AbstractContent::contentWidthForHeight(int height) const
{
    return height;
}

bool AbstractContent::contentOpaque() const
{
    return false;
}

ContentProperties* AbstractContent::createPropertyWidget(ContentProperties* panel)
{
    // A panel made here has no parent, so the caller must take ownership of it.
    if (!panel)
        panel = new ContentProperties(nullptr);

    // Connections are added on each call. Passing the same panel twice for one item would make a
    // single click emit changeStack twice.
    connect(panel->cFront, &QAbstractButton::clicked, this, &AbstractContent::slotStackFront);
    connect(panel->cRaise, &QAbstractButton::clicked, this, &AbstractContent::slotStackRaise);
    connect(panel->cLower, &QAbstractButton::clicked, this, &AbstractContent::slotStackLower);
    connect(panel->cBack, &QAbstractButton::clicked, this, &AbstractContent::slotStackBack);

    if (m_configurable) {
        panel->cConfigure->show();
        connect(panel->cConfigure, &QAbstractButton::clicked, this, &AbstractContent::slotConfigure);
    } else {
        panel->cConfigure->hide();
    }

    panel->cOpacity->hide();

    // Checked by class name through the meta-object, which also matches derived classes. Renaming
    // that class would change the result without a compile error.
    if (inherits("PictureContent")) {
        panel->cFxCombo->hide();
    } else {
        panel->cFxCombo->show();
        new PE_Combo(panel->cFxCombo, this, "fxIndex", panel);
    }
    return panel;
}

QRectF AbstractContent::boundingRect() const
{
    return m_frameRect;
}

void AbstractContent::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Only a change is passed on: announcing a geometry change on every
    // paint would make the outline, and so this item, repaint for ever.
    if (m_outline && m_outline->borderShown() != isSelected())
        m_outline->updateBorder(isSelected());
    if (contentOpacity() < 1.0)
        painter->setOpacity(contentOpacity());
    // Moves the origin to the content's top left corner, so drawContent() gets a target starting
    // at (0, 0) although the content rectangle may start at negative coordinates.
    painter->translate(m_contentRect.topLeft());
    drawContent(painter, QRect(0, 0, m_contentRect.width(), m_contentRect.height()), Qt::IgnoreAspectRatio);
}

void AbstractContent::selectionChanged(bool)
{
}

void AbstractContent::slotConfigure()
{
    emit requestConfig(scenePos().toPoint());
}

void AbstractContent::slotStackFront()
{
    // The stacking codes run from front to back: 1 front, 2 raise, 3 lower, 4 back. Receivers of
    // changeStack depend on these numbers.
    emit changeStack(1);
}

void AbstractContent::slotStackRaise()
{
    emit changeStack(2);
}

void AbstractContent::slotStackLower()
{
    emit changeStack(3);
}

void AbstractContent::slotStackBack()
{
    emit changeStack(4);
}

void AbstractContent::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    // The base handler is left out because it would treat the double click as another press.
    emit requestEditing();
}

void AbstractContent::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    setControlsVisible(true);
}

void AbstractContent::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    setControlsVisible(false);
}

void AbstractContent::dragMoveEvent(QGraphicsSceneDragDropEvent* event)
{
    qDebug() << "dragEnterEvent AbstractContent pos" << event->scenePos();
    event->accept();
}

void AbstractContent::dropEvent(QGraphicsSceneDragDropEvent* event)
{
    event->accept();
}

void AbstractContent::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractDisposeable::mousePressEvent(event);
    if (event->button() == Qt::RightButton) {
        // Makes this the only selected item before the request goes out, so a receiver that looks
        // at the selection finds just this one.
        if (scene())
            scene()->clearSelection();
        setSelected(true);
        emit requestConfig(event->scenePos().toPoint());
    }
}

void AbstractContent::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    AbstractDisposeable::mouseMoveEvent(event);
    syncOutline(true);
}

void AbstractContent::keyPressEvent(QKeyEvent* event)
{
    if (!(flags() & ItemIsSelectable)) {
        event->ignore();
        return;
    }
    event->accept();
    int step = 10;
    // Shift wins when both modifiers are held: 50 units with Shift, 1 with Control, 10 otherwise.
    if (event->modifiers() & Qt::ShiftModifier)
        step = 50;
    else if (event->modifiers() & Qt::ControlModifier)
        step = 1;

    switch (event->key()) {
    case Qt::Key_Return:
        emit requestEditing();
        break;
    case Qt::Key_Delete:
        // syncOutline() still runs after the signal, so a directly connected receiver must remove
        // the item with dispose(), not delete it at once.
        emit requestRemoval();
        break;
    case Qt::Key_Left:
        moveBy(-step, 0);
        break;
    case Qt::Key_Up:
        moveBy(0, -step);
        break;
    case Qt::Key_Right:
        moveBy(step, 0);
        break;
    case Qt::Key_Down:
        moveBy(0, step);
        break;
    default:
        event->ignore();
        break;
    }
    syncOutline(false);
}

QVariant AbstractContent::itemChange(GraphicsItemChange change, const QVariant& value)
{
    switch (change) {
    case ItemSelectedHasChanged:
        selectionChanged(value.toBool());
        break;
    case ItemPositionChange:
        if (scene()) {
            syncOutline(false);
            return value;
        }
        break;
    case ItemPositionHasChanged:
        if (scene()) {
            bool handleBusy = false;
            // While a handle is in use the item must not snap, or it would jump under the pointer.
            // placeAt() blocks snapping in the same way.
            for (CornerItem* corner : qAsConst(m_cornerItems))
                handleBusy = handleBusy || corner->getOperation() != CornerItem::Off;
            if (!handleBusy && !m_placing)
                snapToReference();
            syncOutline(false);
            return value;
        }
        break;
    default:
        break;
    }
    return AbstractDisposeable::itemChange(change, value);
}

void AbstractContent::placeAt(const QPointF& scenePos)
{
    // Works because setPos() calls itemChange() before it returns, so the flag covers exactly this
    // one move.
    m_placing = true;
    setPos(scenePos);
    m_placing = false;
}

void AbstractContent::snapToReference()
{
    // Without a zone the scene is dereferenced, so callers must make sure there is one, as
    // itemChange() does.
    const QRectF reference = hasArea(m_zone) ? m_zone : scene()->sceneRect();
    const int margin = (m_fxIndex == 1 || m_fxIndex == 2) ? kShadowMargin : 0;
    const double tolerance = m_snapDistance + margin;
    qDebug() << "verschieben" << m_zone << reference;

    const QRectF bounds = boundingRect();
    // A rotated item is measured by the upright box around its four mapped corners, so what snaps
    // is its visible extent.
    const QPolygonF corners = mapToScene(bounds);
    const QPointF centre = mapToScene(bounds.center());
    double top = corners.value(0).y(), bottom = top, left = corners.value(0).x(), right = left;
    for (const QPointF& p : corners) {
        top = qMin(top, p.y());
        bottom = qMax(bottom, p.y());
        left = qMin(left, p.x());
        right = qMax(right, p.x());
    }

    // One shift per axis, tried in the order near edge, far edge, centre. With snap distance 10
    // and no shadow, a top of 6 gives dy = -4 and rests at 2.
    double dy = 0;
    if (-tolerance < top && top < tolerance) {
        dy = 2 + margin - top;
    } else {
        // With a reference 300 high at the origin and a bottom of 295, d is 5 and dy is 3, which
        // leaves the bottom at 298.
        const double d = reference.height() - bottom;
        if (-tolerance < d && d < tolerance) {
            dy = d - 2 - margin;
        } else {
            const double offset = centre.y() - (reference.top() + reference.height() / 2);
            if (-tolerance < offset && offset < tolerance)
                dy = -offset;
        }
    }

    double dx = 0;
    if (-tolerance < left && left < tolerance) {
        dx = 2 + margin - left;
    } else {
        const double d = reference.width() - right;
        if (-tolerance < d && d < tolerance) {
            dx = d - 2 - margin;
        } else {
            const double offset = centre.x() - (reference.left() + reference.width() / 2);
            if (-m_snapDistance < offset && offset < m_snapDistance)
                dx = -offset;
        }
    }

    if (dx != 0 || dy != 0)
        setPos(pos() + QPointF(dx, dy));
}

void AbstractContent::syncOutline(bool withRotation)
{
    if (!m_outline)
        return;
    // The path is in item coordinates, so origin and position must be copied too. Without
    // withRotation the outline keeps its present angle.
    m_outline->setPath(shape());
    m_outline->setTransformOriginPoint(transformOriginPoint());
    m_outline->setPos(pos());
    if (withRotation)
        m_outline->setRotation(rotation());
}
