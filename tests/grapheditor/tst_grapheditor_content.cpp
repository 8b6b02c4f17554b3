// The item base with its handles, property panel and common design keys.
#include "KvTest.h"

#include "AbstractScene.h"
#include "ContentProperties.h"
#include "CornerItem.h"
#include "GrabberPath.h"
#include "TestContent.h"

#include <QComboBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtMath>

namespace {

// A scene of 1000 x 800 whose snap lines lie far from where the tests put items.
class TestScene : public AbstractScene
{
public:
    TestScene()
        : AbstractScene(nullptr, false)
    {
        // The size fixes the snap lines the tests count on: the edges at 0, 1000 and 800, and the
        // middle at 500 across and 400 down.
        resize(QSize(1000, 800));
    }
};

// Measured in scene coordinates on the upright box around the mapped rectangle, so it is the
// highest point even if the item is turned.
double itemTop(AbstractContent* item)
{
    return item->mapToScene(item->boundingRect()).boundingRect().top();
}

// Hands the key straight to the item, which needs no focus or view for it. The result tells
// whether the item took the key.
bool sendKey(QGraphicsScene* scene, QGraphicsItem* item, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // Qt creates events as accepted. Without clearing the flag an ignored key would look like a
    // handled one.
    event.setAccepted(false);
    scene->sendEvent(item, &event);
    return event.isAccepted();
}

// Goes to the scene, not to an item: the scene looks up what lies under the position, as with a
// real click. That is what the selection test needs.
void sendSceneMouse(QGraphicsScene* scene, QEvent::Type type, Qt::MouseButton button, const QPointF& scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setButton(button);
    // buttons() is the state after the event, so a release reports no button held.
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    event.setButtonDownScenePos(button, scenePos);
    QCoreApplication::sendEvent(scene, &event);
}

// Mouse events straight to a handle, the pointer given in the item's coordinates.
void sendCorner(QGraphicsScene* scene, CornerItem* corner, QEvent::Type type, const QPointF& itemPoint,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    // The handle expects the pointer in its own coordinates. With the handle at (92, 67), the item
    // point (149, 74) becomes (57, 7).
    event.setPos(itemPoint - corner->pos());
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    event.setModifiers(modifiers);
    scene->sendEvent(corner, &event);
}

void sendHover(QGraphicsScene* scene, QGraphicsItem* item, QEvent::Type type)
{
    QGraphicsSceneHoverEvent event(type);
    scene->sendEvent(item, &event);
}

// Indices: 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 the rotation handle at the
// top centre. Gives null past the end, for example after dispose(), which empties the list.
CornerItem* corner(AbstractContent* item, int index)
{
    const QList<CornerItem*> corners = item->cornerItems();
    return index < corners.size() ? corners.at(index) : nullptr;
}

// The point at the given angle (degrees, as the rotation handle measures it).
QPointF pointAtAngle(double degrees, double radius = 60)
{
    // The y axis points down, so -90 degrees lies straight above the origin and growing angles
    // turn clockwise: pointAtAngle(-90) is (0, -60).
    return QPointF(radius * qCos(qDegreesToRadians(degrees)), radius * qSin(qDegreesToRadians(degrees)));
}

// The smallest map the reading tests start from. It contains visible because an item read without
// that key is hidden, see readVisibility().
QVariantMap itemMap(double x, double y)
{
    return QVariantMap{{QStringLiteral("pos"), QVariantMap{{QStringLiteral("x"), x}, {QStringLiteral("y"), y}}},
                       {QStringLiteral("visible"), true}};
}

} // namespace

// Most tests build a scene first and the item after it, both on the stack, so the item is gone
// before its scene.
class GraphEditorContentTest : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void zoneCentresContent();
    void resizeWithRatio_data();
    void resizeWithRatio();
    void resizeIgnoresEmpty_data();
    void resizeIgnoresEmpty();
    void snapping_data();
    void snapping();
    void nudgeBackOntoSnapLine();
    void keys_data();
    void keys();
    void keyRequests();
    void keysIgnoredAfterDispose();
    void rightClickSelectsAndRequestsConfig();
    void leftClickRequestsNothing();
    void effects();
    void hoverShowsHandles();
    void ensureVisibleClamps();
    void transformMarkingEnds();
    void pixmaps();
    void ratioScaledPixmap_data();
    void ratioScaledPixmap();

    void handleGeometry();
    void handleScaling_data();
    void handleScaling();
    void rotationSnap_data();
    void rotationSnap();
    void shiftStopsRotationOnly();
    void handleDoubleClicks();
    void releaseAfterRotationEmitsSizeChanged();
    void noSnappingWhileHandleDragged();

    void panelForConfigurableItem();
    void panelForPlainItem();
    void panelTexts();
    void stackButtons_data();
    void stackButtons();
    void effectComboBinding();

    void commonKeysMinimal();
    void rotationWrittenAndReadAboutCentre();
    void readVisibility();
    void readOpacity_data();
    void readOpacity();
    void readEffect_data();
    void readEffect();
    void zoneWithoutRect();
    void rectAndZoneRead();
};

void GraphEditorContentTest::construction()
{
    TestScene scene;
    TestContent item(&scene);
    QCOMPARE(item.scene(), &scene);
    QVERIFY(item.outline());
    QCOMPARE(item.outline()->scene(), &scene);
    // The outline is an item of its own in the scene, without a parent. It does not move or turn
    // with the content by itself, which is why later tests compare its position and rotation.
    QVERIFY(!item.outline()->parentItem());
    QCOMPARE(item.outline()->pen().color(), QColor(255, 0, 0));
    QCOMPARE(item.cornerItems().size(), 5);
    for (CornerItem* handle : item.cornerItems()) {
        QCOMPARE(handle->parentItem(), &item);
        QCOMPARE(handle->zValue(), 2.0);
        // The handles exist from the start but stay hidden until the controls are shown.
        QVERIFY(!handle->isVisible());
    }
    QVERIFY(item.flags() & QGraphicsItem::ItemIsMovable);
    QVERIFY(item.flags() & QGraphicsItem::ItemIsSelectable);
    QVERIFY(item.flags() & QGraphicsItem::ItemIsFocusable);
    QVERIFY(item.acceptHoverEvents());
    QCOMPARE(item.fxIndex(), 0);
    QVERIFY(!item.beingTransformed());
    QVERIFY(!item.contentOpaque());
    QCOMPARE(item.contentRect(), QRect(-100, -50, 200, 100));
}

// Only the size of the zone enters the content rectangle. Its position (50, 60) leaves no trace in
// the result.
void GraphEditorContentTest::zoneCentresContent()
{
    TestScene scene;
    TestContent item(&scene, true, QRectF(50, 60, 300, 100));
    // Left = (200 - 300) / 2 - 100, top = (100 - 100) / 2 - 50.
    QCOMPARE(item.contentRect(), QRect(-150, -50, 300, 100));
}

void GraphEditorContentTest::resizeWithRatio_data()
{
    QTest::addColumn<bool>("oversize");
    QTest::addColumn<QRect>("expected");

    // 2 : 1 content in a zone of 300 x 100 resized to 400 x 150.
    QTest::newRow("fit into zone") << false << QRect(-150, -75, 300, 150);
    // At 2 : 1 the target of 400 x 150 allows 300 x 150 inside it, while covering it needs 400 x
    // 200. Both results lie around the origin, hence the halves as negative corners.
    QTest::newRow("cover zone") << true << QRect(-200, -100, 400, 200);
}

void GraphEditorContentTest::resizeWithRatio()
{
    QFETCH(bool, oversize);
    QFETCH(QRect, expected);

    TestScene scene;
    TestContent item(&scene, true, QRectF(0, 0, 300, 100), oversize);
    item.resizeContents(QRect(-200, -75, 400, 150), true);
    QCOMPARE(item.contentRect(), expected);
    // The bounding rectangle must follow the resize, as the handles and the transform origin are
    // placed by it.
    QCOMPARE(item.boundingRect(), QRectF(expected));
    // The handles follow the new rectangle.
    QCOMPARE(corner(&item, 3)->pos(), QPointF(expected.right() - 8 + 1, expected.bottom() - 8 + 1));
}

void GraphEditorContentTest::resizeIgnoresEmpty_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::newRow("width 0") << QRect(0, 0, 0, 50);
    QTest::newRow("height 0") << QRect(0, 0, 50, 0);
    // A rectangle from two points includes both of them: the width is 5 - 10 + 1 = -4.
    QTest::newRow("negative width") << QRect(QPoint(10, 0), QPoint(5, 50));
}

// An empty target is dropped with and without keeping the ratio; the content keeps the rectangle
// it was built with.
void GraphEditorContentTest::resizeIgnoresEmpty()
{
    QFETCH(QRect, rect);
    TestScene scene;
    TestContent item(&scene);
    item.resizeContents(rect, false);
    item.resizeContents(rect, true);
    QCOMPARE(item.contentRect(), QRect(-100, -50, 200, 100));
}

void GraphEditorContentTest::snapping_data()
{
    QTest::addColumn<int>("effect");
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QPointF>("expected");

    // The item is 200 x 100 around its origin; the scene 1000 x 800, snap 15.
    QTest::newRow("top 5 lands at 2") << 0 << QPointF(400, 55) << QPointF(400, 52);
    // A shadow needs room: the item stops at 13 instead of 2, and the reach grows with it. A top
    // of 20 would be out of reach without the effect.
    QTest::newRow("shadow: top 20 lands at 13") << 1 << QPointF(400, 70) << QPointF(400, 63);
    // Bottom at 745 + 50 = 795, five from the scene's edge at 800. It lands at 798, again 2
    // inside, so the position becomes 748.
    QTest::newRow("bottom 5 above the edge") << 0 << QPointF(400, 745) << QPointF(400, 748);
    // Left at 110 - 100 = 10, within the reach of 15, so it moves to 2.
    QTest::newRow("left 10 lands at 2") << 0 << QPointF(110, 300) << QPointF(102, 300);
    // Here the centre snaps, not an edge, and it lands exactly on the line at 500.
    QTest::newRow("centre 10 right of the middle") << 0 << QPointF(510, 300) << QPointF(500, 300);
    // The centre is 20 off in both directions. Across, the reach of 15 is too short and x stays
    // 520; down, the reach with a shadow is 26 and y goes to 400.
    QTest::newRow("shadow: centre tolerance stays 15 across, 26 down")
        << 2 << QPointF(520, 420) << QPointF(520, 400);
    // Edges at 200, 400, 200 and 300 and the centre at (300, 250) are well off the lines. Other
    // tests use this position to keep snapping out of their results.
    QTest::newRow("far from every line") << 0 << QPointF(300, 250) << QPointF(300, 250);
}

void GraphEditorContentTest::snapping()
{
    QFETCH(int, effect);
    QFETCH(QPointF, position);
    QFETCH(QPointF, expected);

    TestScene scene;
    TestContent item(&scene);
    // Has to come before the move, because the effect changes margin and reach of the snapping
    // done in setPos().
    item.setFxIndex(effect);
    item.setPos(position);
    QCOMPARE(item.pos(), expected);
    // The outline went along.
    QCOMPARE(item.outline()->pos(), expected);
}

void GraphEditorContentTest::nudgeBackOntoSnapLine()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(400, 55);
    QCOMPARE(itemTop(&item), 2.0);
    // One step up puts the top at 1, which is within reach of the line at 2, so the item is pulled
    // back. The key still counts as handled although nothing seems to move.
    QVERIFY(sendKey(&scene, &item, Qt::Key_Up, Qt::ControlModifier));
    QCOMPARE(itemTop(&item), 2.0);
}

// The arrow step is 10, with Control 1 and with Shift 50. If both are held, Shift wins, as the
// last row shows.
void GraphEditorContentTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPointF>("delta");

    QTest::newRow("left") << int(Qt::Key_Left) << 0 << QPointF(-10, 0);
    QTest::newRow("up with control") << int(Qt::Key_Up) << int(Qt::ControlModifier) << QPointF(0, -1);
    QTest::newRow("right with shift") << int(Qt::Key_Right) << int(Qt::ShiftModifier) << QPointF(50, 0);
    QTest::newRow("down with shift and control")
        << int(Qt::Key_Down) << int(Qt::ShiftModifier | Qt::ControlModifier) << QPointF(0, 50);
}

void GraphEditorContentTest::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QPointF, delta);

    TestScene scene;
    TestContent item(&scene);
    // Chosen so that even a step of 50 ends away from the snap lines; otherwise the result would
    // mix step and snapping.
    item.setPos(300, 250);
    QVERIFY(sendKey(&scene, &item, key, Qt::KeyboardModifiers(modifiers)));
    QCOMPARE(item.pos(), QPointF(300, 250) + delta);
    QCOMPARE(item.outline()->pos(), item.pos());
}

// Return and Delete only send requests. The item does not remove itself, so it is still there and
// in place after Delete.
void GraphEditorContentTest::keyRequests()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(300, 250);
    QSignalSpy editing(&item, &AbstractContent::requestEditing);
    QSignalSpy removal(&item, &AbstractContent::requestRemoval);

    QVERIFY(sendKey(&scene, &item, Qt::Key_Return));
    QCOMPARE(editing.count(), 1);
    QCOMPARE(removal.count(), 0);

    QVERIFY(sendKey(&scene, &item, Qt::Key_Delete));
    QCOMPARE(removal.count(), 1);

    // Backspace is no second delete key: it stays unaccepted and sends no request.
    QVERIFY(!sendKey(&scene, &item, Qt::Key_Backspace));
    QCOMPARE(editing.count(), 1);
    QCOMPARE(removal.count(), 1);
    QCOMPARE(item.pos(), QPointF(300, 250));
}

void GraphEditorContentTest::keysIgnoredAfterDispose()
{
    TestScene scene;
    // On the heap, since dispose() has the item deleted later. The QPointer shows when that has
    // happened.
    QPointer<TestContent> item = new TestContent(&scene);
    item->setPos(300, 250);
    item->setSelected(true);
    item->setControlsVisible(true);
    QSignalSpy removal(item.data(), &AbstractContent::requestRemoval);

    // Between dispose() and the deletion the item still exists. In that time it must have no
    // handles or selection, and it must not react to keys.
    item->dispose();
    QVERIFY(!item->isSelected());
    QVERIFY(item->cornerItems().isEmpty());
    QVERIFY(!item->controlsVisible());
    QVERIFY(!(item->flags() & QGraphicsItem::ItemIsMovable));
    QVERIFY(!sendKey(&scene, item, Qt::Key_Left));
    QVERIFY(!sendKey(&scene, item, Qt::Key_Delete));
    QCOMPARE(item->pos(), QPointF(300, 250));
    QCOMPARE(removal.count(), 0);

    // No event loop runs here, so the pending deletion is carried out by sending the deferred
    // delete events explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!item);
}

// A right press replaces the selection before the menu request: the other item was selected and
// must be dropped from it.
void GraphEditorContentTest::rightClickSelectsAndRequestsConfig()
{
    TestScene scene;
    TestContent item(&scene);
    TestContent other(&scene);
    item.setPos(300, 250);
    other.setPos(700, 550);
    other.setSelected(true);
    QSignalSpy config(&item, &AbstractContent::requestConfig);

    sendSceneMouse(&scene, QEvent::GraphicsSceneMousePress, Qt::RightButton, QPointF(320.6, 260.4));
    QCOMPARE(scene.selectedItems(), QList<QGraphicsItem*>{&item});
    QCOMPARE(config.count(), 1);
    // The request carries the pointer's scene position, compared in whole pixels: (320.6, 260.4)
    // gives (321, 260).
    QCOMPARE(config.first().first().toPoint(), QPoint(321, 260));
}

void GraphEditorContentTest::leftClickRequestsNothing()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(300, 250);
    QSignalSpy config(&item, &AbstractContent::requestConfig);
    sendSceneMouse(&scene, QEvent::GraphicsSceneMousePress, Qt::LeftButton, QPointF(320, 260));
    sendSceneMouse(&scene, QEvent::GraphicsSceneMouseRelease, Qt::LeftButton, QPointF(320, 260));
    QCOMPARE(config.count(), 0);
}

void GraphEditorContentTest::effects()
{
    TestScene scene;
    TestContent item(&scene);
    QSignalSpy changed(&item, &AbstractContent::fxIndexChanged);

    // An item starts with index 0, so this is no change and must not be announced.
    item.setFxIndex(0);
    QCOMPARE(changed.count(), 0);

    item.setFxIndex(1);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(item.graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->color(), QColor(Qt::black));
    QCOMPARE(shadow->blurRadius(), 10.0);
    QCOMPARE(shadow->offset(), QPointF(1, 1));

    // Installing a new effect deletes the old one, so the earlier pointer is invalid and the
    // effect is fetched again.
    item.setFxIndex(2);
    shadow = qobject_cast<QGraphicsDropShadowEffect*>(item.graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->color(), QColor(Qt::white));

    // An index beyond the two shadows is stored and announced like the others, but leaves the item
    // without an effect.
    item.setFxIndex(3);
    QVERIFY(!item.graphicsEffect());
    QCOMPARE(item.fxIndex(), 3);
    QCOMPARE(changed.count(), 3);
    item.setFxIndex(3);
    QCOMPARE(changed.count(), 3);
}

void GraphEditorContentTest::hoverShowsHandles()
{
    TestScene scene;
    TestContent item(&scene);
    QSignalSpy choice(&item, &AbstractContent::AuswahlWechsel);

    // Sent directly to the item, as no view is there to produce hover events. Signal, handles and
    // outline have to change together.
    sendHover(&scene, &item, QEvent::GraphicsSceneHoverEnter);
    QCOMPARE(choice.count(), 1);
    QCOMPARE(choice.last().first().toBool(), true);
    for (CornerItem* handle : item.cornerItems())
        QVERIFY(handle->isVisible());
    QVERIFY(item.outline()->controlsShown());

    sendHover(&scene, &item, QEvent::GraphicsSceneHoverLeave);
    QCOMPARE(choice.count(), 2);
    QCOMPARE(choice.last().first().toBool(), false);
    for (CornerItem* handle : item.cornerItems())
        QVERIFY(!handle->isVisible());
    QVERIFY(!item.outline()->controlsShown());
}

void GraphEditorContentTest::ensureVisibleClamps()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(300, 250);
    item.ensureVisible(QRectF(100, 100, 600, 400));
    QCOMPARE(item.pos(), QPointF(300, 250));
    item.setPos(900, 40);
    item.ensureVisible(QRectF(100, 100, 600, 400));
    // The position is clamped, not the edges. At x = 700 the item, 200 wide, reaches to 800 and so
    // beyond the right side of the given rectangle.
    QCOMPARE(item.pos(), QPointF(700, 100));
}

void GraphEditorContentTest::transformMarkingEnds()
{
    TestScene scene;
    TestContent item(&scene);
    // The mark is taken back without a further call, as soon as the event loop has run long
    // enough. The five seconds below are merely the upper limit for a slow machine.
    item.delayedDirty(30);
    QVERIFY(item.beingTransformed());
    QTRY_VERIFY_WITH_TIMEOUT(!item.beingTransformed(), 5000);
}

void GraphEditorContentTest::pixmaps()
{
    TestScene scene;
    TestContent item(&scene);
    const QPixmap pixmap = item.toPixmap(QSize(40, 20), Qt::KeepAspectRatio);
    QCOMPARE(pixmap.size(), QSize(40, 20));
    // The last pixel shows that the content was scaled onto the whole pixmap: 200 x 100 and 40 x
    // 20 have the same ratio, so no border remains.
    QCOMPARE(pixmap.toImage().pixel(39, 19), item.colour.rgb());
}

void GraphEditorContentTest::ratioScaledPixmap_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QRgb>("cornerPixel");

    // The source of 200 x 100 becomes 100 x 50 and is centred in the square, so the corner lies in
    // the empty strip above it.
    QTest::newRow("keep ratio: centred on transparency") << int(Qt::KeepAspectRatio) << qRgba(0, 0, 0, 0);
    // Here it keeps 200 x 100, and the middle 100 columns are used; the corner is therefore
    // filled.
    QTest::newRow("by expanding: centred cut") << int(Qt::KeepAspectRatioByExpanding) << qRgb(200, 0, 0);
    QTest::newRow("ignoring ratio") << int(Qt::IgnoreAspectRatio) << qRgb(200, 0, 0);
}

void GraphEditorContentTest::ratioScaledPixmap()
{
    QFETCH(int, mode);
    QFETCH(QRgb, cornerPixel);

    TestScene scene;
    TestContent item(&scene);
    QPixmap source(200, 100);
    source.fill(QColor(200, 0, 0));
    const QPixmap result = item.ratioScaledPixmap(&source, QSize(100, 100), Qt::AspectRatioMode(mode));
    QCOMPARE(result.size(), QSize(100, 100));
    // A fixed format with plain alpha, so the pixel values do not depend on how the platform
    // stores pixmaps.
    const QImage image = result.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.pixel(0, 0), cornerPixel);
    QCOMPARE(image.pixel(50, 50), qRgb(200, 0, 0));
}

void GraphEditorContentTest::handleGeometry()
{
    TestScene scene;
    TestContent item(&scene, true, QRectF(), false, QRect(-100, -75, 200, 150), 15, 16);
    // With size 16 the handles are inset by half of it: -100 + 8 = -92 and 100 - 8 = 92. The
    // rotation handle sits a full handle size below the top edge: -75 + 16 = -59.
    const QList<QPointF> expected{{-92, -67}, {92, -67}, {-92, 67}, {92, 67}, {0, -59}};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(corner(&item, i)->corner(), i);
        QCOMPARE(corner(&item, i)->pos(), expected.at(i));
    }

    TestContent odd(&scene, true, QRectF(), false, QRect(-100, -75, 200, 150), 15, 15);
    // An odd size is halved in whole numbers, 15 / 2 = 7, and the bounding box is built from the
    // half, so it is 14 wide and not 15.
    QCOMPARE(corner(&odd, 0)->halfSize(), 7);
    QCOMPARE(corner(&odd, 0)->boundingRect(), QRectF(-7, -7, 14, 14));
}

void GraphEditorContentTest::handleScaling_data()
{
    QTest::addColumn<int>("handle");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QRect>("expected");

    // 200 x 150 content from (-100, -75) to (99, 74); ratio 4 : 3.
    QTest::newRow("bottom right") << 3 << QPointF(149, 74) << 0 << QRect(-100, -75, 250, 187);
    // The pointer's x sets the width, 149 + 100 + 1 = 250, and the ratio sets the height, 250 * 3
    // / 4 = 187.5, cut to 187. The pointer's y does not enter. Shift makes no difference to this
    // result.
    QTest::newRow("bottom right with shift") << 3 << QPointF(149, 74) << int(Qt::ShiftModifier)
                                             << QRect(-100, -75, 250, 187);
    // Top left: the bottom stays exactly, the right within a pixel.
    QTest::newRow("top left") << 0 << QPointF(-150.5, -80) << 0 << QRect(QPoint(-150, -112), QPoint(99, 74));
}

void GraphEditorContentTest::handleScaling()
{
    QFETCH(int, handle);
    QFETCH(QPointF, pointer);
    QFETCH(int, modifiers);
    QFETCH(QRect, expected);

    TestScene scene;
    TestContent item(&scene, true, QRectF(), false, QRect(-100, -75, 200, 150));
    item.setPos(500, 400);
    item.setControlsVisible(true);
    CornerItem* grip = corner(&item, handle);
    QVERIFY(grip);
    // The operation is chosen on press, by the handle that was hit. A move without it would have
    // nothing to carry out.
    sendCorner(&scene, grip, QEvent::GraphicsSceneMousePress, grip->pos());
    QCOMPARE(grip->getOperation(), int(CornerItem::Scale));
    sendCorner(&scene, grip, QEvent::GraphicsSceneMouseMove, pointer, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(item.contentRect(), expected);
    QVERIFY(item.beingTransformed());
}

// Control turns in steps of 15 degrees, but not to the nearest one: 22 gives 0 and 23 gives 15,
// while -10 already gives -15. Keep these rows when touching the formula.
void GraphEditorContentTest::rotationSnap_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<bool>("control");
    QTest::addColumn<double>("expected");

    QTest::newRow("23 with control") << 23.0 << true << 15.0;
    QTest::newRow("22 with control") << 22.0 << true << 0.0;
    QTest::newRow("-10 with control") << -10.0 << true << -15.0;
    QTest::newRow("23 free") << 23.0 << false << 23.0;
}

void GraphEditorContentTest::rotationSnap()
{
    QFETCH(double, angle);
    QFETCH(bool, control);
    QFETCH(double, expected);

    TestScene scene;
    TestContent item(&scene);
    item.setPos(500, 400);
    item.setControlsVisible(true);
    CornerItem* handle = corner(&item, 4);
    QVERIFY(handle);
    // The handle sits straight above the origin, at -90 degrees.
    QCOMPARE(handle->pos(), QPointF(0, -34));
    sendCorner(&scene, handle, QEvent::GraphicsSceneMousePress, handle->pos());
    QCOMPARE(handle->getOperation(), int(CornerItem::Rotate));
    // The press was at -90 degrees, so moving to -90 + angle turns the item by exactly that angle.
    sendCorner(&scene, handle, QEvent::GraphicsSceneMouseMove, pointAtAngle(-90 + angle),
               control ? Qt::ControlModifier : Qt::NoModifier);
    // The angle passes through sine, cosine and back, so it is compared with a tolerance.
    QVERIFY(qAbs(item.rotation() - expected) < 1e-6);
    QCOMPARE(item.outline()->rotation(), item.rotation());
    // The item must turn about its own centre, so the origin has to agree with the current
    // bounding rectangle.
    QCOMPARE(item.transformOriginPoint(), item.boundingRect().center());
}

void GraphEditorContentTest::shiftStopsRotationOnly()
{
    TestScene scene;
    TestContent item(&scene);
    item.setControlsVisible(true);
    CornerItem* handle = corner(&item, 4);
    sendCorner(&scene, handle, QEvent::GraphicsSceneMousePress, handle->pos());
    // From -90 to -60 this would be a turn of 30 degrees. With Shift nothing happens: no rotation,
    // no transform mark and no resize in its place.
    sendCorner(&scene, handle, QEvent::GraphicsSceneMouseMove, pointAtAngle(-60), Qt::ShiftModifier);
    QCOMPARE(item.rotation(), 0.0);
    QVERIFY(!item.beingTransformed());
    QCOMPARE(item.contentRect(), QRect(-100, -50, 200, 100));
}

void GraphEditorContentTest::handleDoubleClicks()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(500, 400);
    item.setControlsVisible(true);
    item.setRotation(40);
    // Made square, away from the content's 2 : 1, so that a reset of the rotation can be told from
    // a reset of the ratio.
    item.resizeContents(QRect(-100, -100, 200, 200), false);

    // The right button clears the rotation on the rotation handle and on a corner handle alike.
    // The angle is set again in the loop because the first pass has already cleared it.
    for (int i : {4, 1}) {
        item.setRotation(40);
        sendCorner(&scene, corner(&item, i), QEvent::GraphicsSceneMouseDoubleClick, corner(&item, i)->pos(),
                   Qt::NoModifier, Qt::RightButton);
        QCOMPARE(item.rotation(), 0.0);
    }
    QCOMPARE(item.contentRect(), QRect(-100, -100, 200, 200));

    // Left: back to the content's 2 : 1.
    sendCorner(&scene, corner(&item, 4), QEvent::GraphicsSceneMouseDoubleClick, corner(&item, 4)->pos());
    // The square of 200 x 200 is reduced to the largest 2 : 1 rectangle inside it, 200 x 100
    // around the origin.
    QCOMPARE(item.contentRect(), QRect(-100, -50, 200, 100));
}

// sizeChanged comes once, when the handle is let go, and not during the drag. It comes after a
// mere rotation as well, and the release also ends the operation.
void GraphEditorContentTest::releaseAfterRotationEmitsSizeChanged()
{
    TestScene scene;
    TestContent item(&scene);
    QSignalSpy sized(&item, &AbstractContent::sizeChanged);
    item.setControlsVisible(true);
    CornerItem* handle = corner(&item, 4);
    sendCorner(&scene, handle, QEvent::GraphicsSceneMousePress, handle->pos());
    sendCorner(&scene, handle, QEvent::GraphicsSceneMouseMove, pointAtAngle(-60));
    QCOMPARE(sized.count(), 0);
    sendCorner(&scene, handle, QEvent::GraphicsSceneMouseRelease, pointAtAngle(-60));
    QCOMPARE(sized.count(), 1);
    QCOMPARE(handle->getOperation(), int(CornerItem::Off));
}

void GraphEditorContentTest::noSnappingWhileHandleDragged()
{
    TestScene scene;
    TestContent item(&scene);
    item.setControlsVisible(true);
    CornerItem* grip = corner(&item, 3);
    sendCorner(&scene, grip, QEvent::GraphicsSceneMousePress, grip->pos());
    // The top at 5 is within reach of the line at 2 but stays, because a handle is held: snapping
    // would pull against the drag.
    item.setPos(400, 55);
    QCOMPARE(itemTop(&item), 5.0);
    sendCorner(&scene, grip, QEvent::GraphicsSceneMouseRelease, grip->pos());
    // One pixel further down, since setting the same position again would be no change and could
    // not trigger the snapping.
    item.setPos(400, 56);
    QCOMPARE(itemTop(&item), 2.0);
}

void GraphEditorContentTest::panelForConfigurableItem()
{
    TestScene scene;
    TestContent item(&scene, true);
    // Created without a parent, so the test owns the panel. Being declared after the item, it is
    // also deleted before it.
    QScopedPointer<ContentProperties> panel(item.createPropertyWidget(nullptr));
    QVERIFY(panel);
    QVERIFY(!panel->parent());
    QVERIFY(!panel->cConfigure->isHidden());
    QVERIFY(!panel->cFxCombo->isHidden());
    QVERIFY(panel->cOpacity->isHidden());

    QSignalSpy config(&item, &AbstractContent::requestConfig);
    // Not near a snap line, so the fractions survive until the request, where (123.4, 200.6) is
    // compared as (123, 201).
    item.setPos(123.4, 200.6);
    panel->cConfigure->click();
    QCOMPARE(config.count(), 1);
    QCOMPARE(config.first().first().toPoint(), QPoint(123, 201));
}

// A panel passed in is used and returned, not replaced, so there is just one object to delete
// here.
void GraphEditorContentTest::panelForPlainItem()
{
    TestScene scene;
    TestContent item(&scene, false);
    auto* given = new ContentProperties;
    QScopedPointer<ContentProperties> panel(item.createPropertyWidget(given));
    QCOMPARE(panel.data(), given);
    // The second constructor argument of the test item decides this: without it the panel offers
    // no configure button, while the effect choice remains.
    QVERIFY(panel->cConfigure->isHidden());
    QVERIFY(!panel->cFxCombo->isHidden());
    QVERIFY(panel->cOpacity->isHidden());
}

void GraphEditorContentTest::panelTexts()
{
    ContentProperties panel;
    QCOMPARE(panel.objectName(), QStringLiteral("ContentProperties"));
    QCOMPARE(panel.cFront->toolTip(), QStringLiteral("nach vorn"));
    QCOMPARE(panel.cBack->toolTip(), QStringLiteral("nach hinten"));
    QCOMPARE(panel.cRaise->toolTip(), QStringLiteral("Eins nach vorn"));
    QCOMPARE(panel.cLower->toolTip(), QStringLiteral("Eins nach hinten"));
    QCOMPARE(panel.cConfigure->toolTip(), QStringLiteral("Editieren"));
    QCOMPARE(panel.cOpacity->toolTip(), QStringLiteral("Opacity"));
    for (QToolButton* button : {panel.cFront, panel.cBack, panel.cRaise, panel.cLower, panel.cConfigure}) {
        QVERIFY(!button->icon().isNull());
        // An icon can be non-null and still have no picture to give, so a pixmap is requested as
        // well.
        QVERIFY(!button->icon().pixmap(16, 16).isNull());
    }
    // The order of the entries matters beyond the texts: the position in the combo is the effect
    // index of the item.
    QCOMPARE(panel.cFxCombo->count(), 3);
    QCOMPARE(panel.cFxCombo->itemText(0), QStringLiteral("Kein Effekt"));
    QCOMPARE(panel.cFxCombo->itemText(1), QStringLiteral("Schatten schwarz"));
    QCOMPARE(panel.cFxCombo->itemText(2), QStringLiteral("Schatten weiß"));
    QCOMPARE(panel.cHS1->styleSheet(),
             QStringLiteral("QFrame {\n    background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, "
                            "stop:0 rgba(250, 250, 250, 255), stop:0.500 rgba(200, 200, 200, 255), stop:0.501 "
                            "rgba(202, 202, 202, 255), stop:1 rgba(230, 230, 230, 255));\n    border: 1px solid "
                            "rgb(190, 190, 190);\n    border-radius: 4px;\n}\n"));
    QVERIFY(panel.cBottomMerge);
}

// The numbers are the contract with whoever receives changeStack: 1 front, 2 raise, 3 lower, 4
// back. Reordering the buttons must not change them.
void GraphEditorContentTest::stackButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("opcode");
    QTest::newRow("cFront") << "cFront" << 1;
    QTest::newRow("cRaise") << "cRaise" << 2;
    QTest::newRow("cLower") << "cLower" << 3;
    QTest::newRow("cBack") << "cBack" << 4;
}

void GraphEditorContentTest::stackButtons()
{
    QFETCH(QString, button);
    QFETCH(int, opcode);

    TestScene scene;
    TestContent item(&scene);
    QScopedPointer<ContentProperties> panel(item.createPropertyWidget(nullptr));
    QSignalSpy stack(&item, &AbstractContent::changeStack);
    // Looked up by object name, so the name set on each button has to match the row.
    auto* tool = panel->findChild<QToolButton*>(button);
    QVERIFY(tool);
    tool->click();
    QCOMPARE(stack.count(), 1);
    QCOMPARE(stack.first().first().toInt(), opcode);
}

void GraphEditorContentTest::effectComboBinding()
{
    TestScene scene;
    TestContent item(&scene);
    QScopedPointer<ContentProperties> panel(item.createPropertyWidget(nullptr));
    QCOMPARE(panel->cFxCombo->currentIndex(), 0);

    // Going by the text shows that the visible entry and the effect belong together; "Schatten
    // weiß" is at position 2, which is the white shadow.
    panel->cFxCombo->setCurrentIndex(panel->cFxCombo->findText(QStringLiteral("Schatten weiß")));
    QCOMPARE(item.fxIndex(), 2);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(item.graphicsEffect());
    QVERIFY(shadow);
    QCOMPARE(shadow->color(), QColor(Qt::white));

    // The other direction: a change on the item has to reach the combo. Setting an unchanged index
    // is not announced, so the two do not keep calling each other.
    item.setFxIndex(1);
    QCOMPARE(panel->cFxCombo->currentIndex(), 1);
}

void GraphEditorContentTest::commonKeysMinimal()
{
    TestScene scene;
    TestContent item(&scene, true, QRectF(10, 20, 300, 150));
    item.setPos(420.5, 300.25);
    item.setZValue(12);
    const QVariantMap map = item.toMap(QDir());
    // Rotation, opacity and effect are left out while they have their initial values. The keys
    // come sorted, with the capital O before the small letters.
    QCOMPARE(map.keys(), (QStringList{"Oversize", "pos", "rect", "visible", "zone", "zvalue"}));
    // The rectangle comes from the zone's size, centred on the origin: -300 / 2 and -150 / 2. The
    // zone itself is written with its position.
    QCOMPARE(map.value("rect").toMap(), (QVariantMap{{"x", -150}, {"y", -75}, {"w", 300}, {"h", 150}}));
    QCOMPARE(map.value("zone").toMap(), (QVariantMap{{"x", 10.0}, {"y", 20.0}, {"w", 300.0}, {"h", 150.0}}));
    QCOMPARE(map.value("pos").toMap(), (QVariantMap{{"x", 420.5}, {"y", 300.25}}));
    QCOMPARE(map.value("zvalue").toDouble(), 12.0);
    QCOMPARE(map.value("visible").toBool(), true);
    QCOMPARE(map.value("Oversize").toBool(), false);
}

void GraphEditorContentTest::rotationWrittenAndReadAboutCentre()
{
    TestScene scene;
    TestContent item(&scene);
    item.setPos(300, 250);
    item.setRotation(90);
    item.setContentOpacity(0.5);
    item.setFxIndex(2);
    QVariantMap map = item.toMap(QDir());
    // The turn is stored as zRot; the other two axes are written as 0 beside it.
    QCOMPARE(map.value("transformation").toMap(), (QVariantMap{{"xRot", 0.0}, {"yRot", 0.0}, {"zRot", 90.0}}));
    QCOMPARE(map.value("opacity").toDouble(), 0.5);
    QCOMPARE(map.value("fxindex").toInt(), 2);

    TestContent read(&scene);
    QVERIFY(read.fromMap(map, QDir(), QString()));
    QCOMPARE(read.rotation(), 90.0);
    QCOMPARE(read.transformOriginPoint(), read.boundingRect().center());
    // Reading must use the item's rotation and not a transform matrix. With both set, the item
    // would be turned twice.
    QVERIFY(read.transform().isIdentity());
    QCOMPARE(read.contentOpacity(), 0.5);
    QCOMPARE(read.fxIndex(), 2);
    QCOMPARE(read.pos(), QPointF(300, 250));
}

void GraphEditorContentTest::readVisibility()
{
    TestScene scene;
    TestContent item(&scene);
    QVariantMap map = itemMap(300, 250);
    // A map without the key hides the item, so writers have to store visible explicitly.
    map.remove("visible");
    QVERIFY(item.fromMap(map, QDir(), QString()));
    QVERIFY(!item.isVisible());
}

// A stored 0 and values above 1 are read as fully opaque; 0.4 shows that values in between are
// kept. An item can therefore not be read back as entirely transparent.
void GraphEditorContentTest::readOpacity_data()
{
    QTest::addColumn<double>("stored");
    QTest::addColumn<double>("expected");
    QTest::newRow("0") << 0.0 << 1.0;
    QTest::newRow("1.5") << 1.5 << 1.0;
    QTest::newRow("1") << 1.0 << 1.0;
    QTest::newRow("0.4") << 0.4 << 0.4;
}

void GraphEditorContentTest::readOpacity()
{
    QFETCH(double, stored);
    QFETCH(double, expected);
    TestScene scene;
    TestContent item(&scene);
    QVariantMap map = itemMap(300, 250);
    map.insert("opacity", stored);
    QVERIFY(item.fromMap(map, QDir(), QString()));
    QCOMPARE(item.contentOpacity(), expected);
}

// Zero and negative numbers both end as index 0 with no effect object on the item.
void GraphEditorContentTest::readEffect_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("-1") << -1 << 0;
    QTest::newRow("1") << 1 << 1;
}

void GraphEditorContentTest::readEffect()
{
    QFETCH(int, stored);
    QFETCH(int, expected);
    TestScene scene;
    TestContent item(&scene);
    QVariantMap map = itemMap(300, 250);
    map.insert("fxindex", stored);
    QVERIFY(item.fromMap(map, QDir(), QString()));
    QCOMPARE(item.fxIndex(), expected);
    QCOMPARE(item.graphicsEffect() != nullptr, expected > 0);
}

void GraphEditorContentTest::zoneWithoutRect()
{
    TestScene scene;
    TestContent item(&scene, true, QRectF(), false, QRect(-100, -75, 200, 150));
    QVariantMap map = itemMap(300, 250);
    map.insert("zone", QVariantMap{{"x", 40.0}, {"y", 30.0}, {"w", 300.0}, {"h", 200.0}});
    QVERIFY(item.fromMap(map, QDir(), QString()));
    // Without a stored rectangle the content takes the zone's size around its present centre: -300
    // / 2 = -150 and -200 / 2 = -100. The zone's position does not move it.
    QCOMPARE(item.contentRect(), QRect(-150, -100, 300, 200));
    QCOMPARE(item.contentRect().center(), QRect(-100, -75, 200, 150).center());
    QCOMPARE(item.zone(), QRectF(40, 30, 300, 200));
}

void GraphEditorContentTest::rectAndZoneRead()
{
    TestScene scene;
    TestContent item(&scene);
    QVariantMap map = itemMap(300, 250);
    map.insert("zone", QVariantMap{{"x", 40.0}, {"y", 30.0}, {"w", 300.0}, {"h", 200.0}});
    map.insert("Oversize", true);
    // A stored rectangle wins over the zone, which alone would give another size. Fractions are
    // cut towards zero: -80.7 becomes -80 and 160.9 becomes 160.
    map.insert("rect", QVariantMap{{"x", -80.7}, {"y", -40.2}, {"w", 160.9}, {"h", 80.0}});
    map.insert("zvalue", 14.0);
    QVERIFY(item.fromMap(map, QDir(), QString()));
    QCOMPARE(item.contentRect(), QRect(-80, -40, 160, 80));
    QVERIFY(item.oversize());
    QCOMPARE(item.zValue(), 14.0);
    QVERIFY(item.isVisible());
}

// As the test class is declared in this .cpp file, moc's output is included below it.
KV_TEST_MAIN(GraphEditorContentTest)
#include "tst_grapheditor_content.moc"
