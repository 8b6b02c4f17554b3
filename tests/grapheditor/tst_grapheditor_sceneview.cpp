// The editor's graphics view: layout, zoom, wheel, paste, slow repaints.
#include "KvTest.h"

#include "AbstractScene.h"
#include "SceneView.h"

#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QThread>
#include <QWheelEvent>

namespace {

// A scene of a fixed size, as a canvas of a product with a physical size.
class FixedScene : public AbstractScene
{
public:
    explicit FixedScene(const QSize& size, bool selectable = true)
        : m_fixed(size)
        , m_selectable(selectable)
    {
    }
    // The requested size is dropped in favour of the fixed one, so a layout by the view cannot
    // change the scene. The tests can then work out from known numbers whether it fits.
    void resize(const QSize&) override { AbstractScene::resize(m_fixed); }
    // Decides the view's mode: a selectable scene gets the rubber band and wheel zoom, an
    // unselectable one is dragged by hand and scrolled by the wheel.
    bool sceneSelectable() const override { return m_selectable; }
    void pasteFromClipboard() override { ++pastes; }
    int pastes = 0;

private:
    QSize m_fixed;
    bool m_selectable;
};

// An item that takes its time to paint when asked to.
class SlowItem : public QGraphicsItem
{
public:
    QRectF boundingRect() const override { return QRectF(0, 0, 50, 50); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        // Sleeping in paint() blocks the GUI thread, so the 120 ms become part of the repaint that
        // the view measures.
        if (slow)
            QThread::msleep(120);
        painter->fillRect(boundingRect(), Qt::darkGreen);
    }
    bool slow = false;
};

// A deltaY of 120 is one notch up, -120 one notch down. The event goes to the viewport, where a
// scroll area receives its wheel input, and sendEvent() returns after it has been handled, so
// callers can check the outcome at once.
void wheel(SceneView* view, int deltaY)
{
    const QPointF at(50, 50);
    QWheelEvent event(at, view->viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, deltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

void repaintNow(SceneView* view)
{
    // repaint() paints before it returns, whereas several update() calls could merge into one. The
    // tests that count repaints depend on this, and on the view being shown, as a hidden widget is
    // not painted.
    view->viewport()->repaint();
}

} // namespace

// Most tests need no event loop and check the view directly after a call. Those that depend on
// real painting or on scroll bars taking up room show the view first and wait until it is exposed.
class GraphEditorSceneViewTest : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void viewScale();
    void wheelZooms_data();
    void wheelZooms();
    void wheelScrollsUnselectableScene();
    void scrollBarsFollowNeededSize_data();
    void scrollBarsFollowNeededSize();
    void rotatedSceneNeedsRotatedSize();
    void scrollBarsOfAZoomAreNoResize();
    void takeAndReplaceScene();
    void destroyedSceneForgotten();
    void pasteGoesToScene();
    void slowRepaints();
    void fastRepaintResetsCount();
};

void GraphEditorSceneViewTest::construction()
{
    SceneView view;
    QCOMPARE(view.viewScale(), 1.0);
    QVERIFY(!view.scene());
    QCOMPARE(view.dragMode(), QGraphicsView::RubberBandDrag);
    QVERIFY(view.acceptDrops());
    QCOMPARE(view.frameStyle(), 0);
    QCOMPARE(view.cacheMode(), QGraphicsView::CacheBackground);
    QCOMPARE(view.viewportUpdateMode(), QGraphicsView::FullViewportUpdate);
    QVERIFY(dynamic_cast<RubberBandStyle*>(view.viewport()->style()));
    QCOMPARE(view.viewport()->style()->styleHint(QStyle::SH_RubberBand_Mask), 0);
    QCOMPARE(view.palette().brush(QPalette::Active, QPalette::Base).style(), Qt::NoBrush);
    // The paste action is the view's only action, which is why pasteGoesToScene() can fetch it
    // with first().
    QCOMPARE(view.actions().size(), 1);
    QCOMPARE(view.actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_V));
}

void GraphEditorSceneViewTest::viewScale()
{
    SceneView view;
    QSignalSpy changed(&view, &SceneView::viewScaleChanged);
    // A change of 0.015 is too small to be applied, so the scale stays at 1.0, but the signal is
    // still sent. The change to 1.02 below is applied.
    view.setViewScale(1.015);
    QCOMPARE(view.viewScale(), 1.0);
    QCOMPARE(changed.count(), 1);
    view.setViewScale(1.02);
    QCOMPARE(view.viewScale(), 1.02);
    QCOMPARE(view.transform().m11(), 1.02);
    QCOMPARE(changed.count(), 2);
    // Setting the value already in use sends no signal.
    view.setViewScale(1.02);
    QCOMPARE(changed.count(), 2);
}

void GraphEditorSceneViewTest::wheelZooms_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("delta");
    // The expected argument of ZoomSliderChange: 1 for larger, -1 for smaller, 0 for no signal at
    // all.
    QTest::addColumn<int>("step");

    // At 0.1 the wheel can only enlarge, and at 15 a further step up is refused.
    QTest::newRow("down at 0.1") << 0.1 << -120 << 0;
    QTest::newRow("up at 0.1") << 0.1 << 120 << 1;
    QTest::newRow("up at 15") << 15.0 << 120 << 0;
    QTest::newRow("down at 2") << 2.0 << -120 << -1;
    QTest::newRow("no delta") << 2.0 << 0 << 0;
}

void GraphEditorSceneViewTest::wheelZooms()
{
    QFETCH(double, scale);
    QFETCH(int, delta);
    QFETCH(int, step);

    FixedScene scene(QSize(2000, 2000));
    SceneView view;
    view.resize(400, 300);
    view.setScene(&scene);
    view.setViewScale(scale);
    // Read after the scale is set, since scaling may move the scroll bar by itself.
    const int before = view.verticalScrollBar()->value();
    QSignalSpy zoom(&view, &SceneView::ZoomSliderChange);
    wheel(&view, delta);
    QCOMPARE(zoom.count(), step == 0 ? 0 : 1);
    if (step != 0)
        QCOMPARE(zoom.first().first().toInt(), step);
    QCOMPARE(view.verticalScrollBar()->value(), before); // zooming, never scrolling
}

void GraphEditorSceneViewTest::wheelScrollsUnselectableScene()
{
    // At 2000 pixels the scene is far higher than the 300 pixel view, so there is room for the
    // wheel to scroll.
    FixedScene scene(QSize(2000, 2000), false);
    SceneView view;
    view.resize(400, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.setScene(&scene);
    QCOMPARE(view.dragMode(), QGraphicsView::ScrollHandDrag);
    QSignalSpy zoom(&view, &SceneView::ZoomSliderChange);
    const int before = view.verticalScrollBar()->value();
    wheel(&view, -120);
    QCOMPARE(zoom.count(), 0);
    QVERIFY(view.verticalScrollBar()->value() != before);
}

void GraphEditorSceneViewTest::scrollBarsFollowNeededSize_data()
{
    QTest::addColumn<QSize>("viewSize");
    QTest::addColumn<bool>("bars");
    // The width of 600 does not fit into 500 although the height of 400 does. Both bars are
    // expected nevertheless: they are switched on and off together.
    QTest::newRow("500 x 500") << QSize(500, 500) << true;
    QTest::newRow("800 x 600") << QSize(800, 600) << false;
}

void GraphEditorSceneViewTest::scrollBarsFollowNeededSize()
{
    QFETCH(QSize, viewSize);
    QFETCH(bool, bars);

    FixedScene scene(QSize(600, 400));
    SceneView view;
    view.resize(viewSize);
    view.setScene(&scene);
    QCOMPARE(scene.sceneSize(), QSize(600, 400));
    const Qt::ScrollBarPolicy expected = bars ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    QCOMPARE(view.horizontalScrollBarPolicy(), expected);
    QCOMPARE(view.verticalScrollBarPolicy(), expected);
    QCOMPARE(view.dragMode(), QGraphicsView::RubberBandDrag);
}

void GraphEditorSceneViewTest::rotatedSceneNeedsRotatedSize()
{
    // 700 x 300 fits into 750 x 500 upright, not turned by 90 degrees.
    FixedScene scene(QSize(700, 300));
    SceneView view;
    view.resize(750, 500);
    view.setScene(&scene);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // Turned, the scene needs 300 x 700, and 700 is more than the view's height of 500.
    scene.setRotation(90);
    QCOMPARE(view.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Turned about the scene's centre.
    QCOMPARE(view.transform().map(QPointF(350, 150)), QPointF(350, 150));
    scene.setRotation(0);
    QVERIFY(view.transform().isIdentity());
}

void GraphEditorSceneViewTest::scrollBarsOfAZoomAreNoResize()
{
    // The editor refits its zoom on SceneResized: the scroll bars that a
    // larger zoom brings must not count as a new size of the view.
    FixedScene scene(QSize(600, 400));
    SceneView view;
    view.resize(750, 500);
    view.setScene(&scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The width without scroll bars, used below to see the bars come and go.
    const int freeWidth = view.viewport()->width();
    QSignalSpy resized(&view, &SceneView::SceneResized);

    // 600 x 400 becomes 900 x 600, too large for 750 x 500. At 0.5 it is 300 x 200 and fits again.
    view.setViewScale(1.5);
    QCOMPARE(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QTRY_VERIFY(view.viewport()->width() < freeWidth);
    QCOMPARE(resized.count(), 0);
    view.setViewScale(0.5);
    QTRY_COMPARE(view.viewport()->width(), freeWidth);
    QCOMPARE(resized.count(), 0);

    // A real resize is reported once, with the size of the view itself and not that of the
    // viewport.
    view.resize(800, 600);
    QTRY_COMPARE(resized.count(), 1);
    QCOMPARE(resized.first().first().toSize(), QSize(800, 600));
}

void GraphEditorSceneViewTest::takeAndReplaceScene()
{
    FixedScene first(QSize(700, 300));
    FixedScene second(QSize(200, 100));
    SceneView view;
    view.resize(750, 500);
    view.setScene(&first);
    QCOMPARE(view.takeScene(), &first);
    QVERIFY(!view.scene());
    // SceneView has its own scene(), so the base class is asked separately; both must have let go
    // of the scene.
    QVERIFY(!view.QGraphicsView::scene());

    view.setScene(&first);
    // Replaces the first scene without takeScene(), so setScene() itself has to stop following the
    // old one.
    view.setScene(&second);
    QCOMPARE(view.scene(), &second);
    first.setRotation(90); // no longer followed
    QVERIFY(view.transform().isIdentity());
    second.setRotation(90);
    QVERIFY(!view.transform().isIdentity());
}

void GraphEditorSceneViewTest::destroyedSceneForgotten()
{
    SceneView view;
    // On the heap, so that it can be destroyed while the view still exists.
    auto* scene = new FixedScene(QSize(100, 100));
    view.setScene(scene);
    delete scene;
    QVERIFY(!view.scene());
    // With the scene gone, layout and paste must simply do nothing. A crash is the failure looked
    // for here, so there is nothing to compare.
    view.slotLayoutScene();
    view.slotPasteActionTriggered();
}

void GraphEditorSceneViewTest::pasteGoesToScene()
{
    FixedScene scene(QSize(100, 100));
    SceneView view;
    view.setScene(&scene);
    view.actions().first()->trigger();
    QCOMPARE(scene.pastes, 1);
}

void GraphEditorSceneViewTest::slowRepaints()
{
    FixedScene scene(QSize(300, 200));
    auto* item = new SlowItem;
    // The scene takes ownership of the item and deletes it.
    scene.addItem(item);
    SceneView view;
    view.resize(300, 200);
    view.setScene(&scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(100); // let pending repaints pass while they are fast
    QSignalSpy heavy(&view, &SceneView::heavyRepaint);

    item->slow = true;
    for (int i = 0; i < 6; ++i)
        repaintNow(&view);
    // The signal comes with a delay, so the wait has to be longer than that delay to show that six
    // slow repaints cause none.
    QTest::qWait(1300);
    QCOMPARE(heavy.count(), 0);

    repaintNow(&view); // the seventh in a row
    QElapsedTimer sinceLast;
    sinceLast.start();
    QVERIFY(heavy.wait(5000));
    // The timer starts once the seventh repaint is done, so this checks that the signal is held
    // back for about a second and not sent from within the repaint.
    QVERIFY(sinceLast.elapsed() >= 900);
    QCOMPARE(heavy.count(), 1);

    // From now on a single slow repaint is enough.
    item->slow = false;
    repaintNow(&view);
    item->slow = true;
    repaintNow(&view);
    QVERIFY(heavy.wait(5000));
    QCOMPARE(heavy.count(), 2);
}

void GraphEditorSceneViewTest::fastRepaintResetsCount()
{
    FixedScene scene(QSize(300, 200));
    auto* item = new SlowItem;
    scene.addItem(item);
    SceneView view;
    view.resize(300, 200);
    view.setScene(&scene);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTest::qWait(100); // let pending repaints pass while they are fast
    QSignalSpy heavy(&view, &SceneView::heavyRepaint);

    item->slow = true;
    for (int i = 0; i < 5; ++i)
        repaintNow(&view);
    item->slow = false;
    repaintNow(&view);
    item->slow = true;
    repaintNow(&view); // only the first of a new run
    // Waits past the delay seen in slowRepaints(), so that a late signal would still be caught.
    QTest::qWait(1300);
    QCOMPARE(heavy.count(), 0);
}

KV_TEST_MAIN(GraphEditorSceneViewTest)
#include "tst_grapheditor_sceneview.moc"
