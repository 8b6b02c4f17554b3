// The cropping dialog: display scale, frame handles and moves, mask, result.
#include "KvTest.h"

#include "CroppingDialog.h"
#include "CroppingWidget.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace {

// A QPixmap needs a running application, so the tests call this from inside their slots. fill() is
// needed because a new pixmap's pixels are undefined.
QPixmap picture(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(QColor(30, 140, 60));
    return pixmap;
}

// Returns the first item in the scene's stacking order that casts to T, or null if there is none,
// so callers check the pointer before use. The scene keeps ownership: the pointer is good as long
// as the dialog lives.
template <typename T>
T* sceneItem(QGraphicsScene* scene)
{
    for (QGraphicsItem* item : scene->items())
        if (auto* found = dynamic_cast<T*>(item))
            return found;
    return nullptr;
}

// Hands the event straight to the scene, without the view, so the positions are display pixels in
// scene coordinates. sendEvent works synchronously: the items have reacted when it returns.
void sendMouse(QGraphicsScene* scene, QEvent::Type type, const QPointF& scenePos)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setScreenPos(scenePos.toPoint());
    // Qt's convention: button() names the button that caused the event, which a move does not
    // have, while buttons() holds those still down, none after the release.
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setButtonDownScenePos(Qt::LeftButton, scenePos);
    QCoreApplication::sendEvent(scene, &event);
}

// The press must come first: it makes the item under it the mouse grabber, which then gets the
// move and release even when they lie outside it.
void drag(QGraphicsScene* scene, const QPointF& from, const QPointF& to)
{
    sendMouse(scene, QEvent::GraphicsSceneMousePress, from);
    sendMouse(scene, QEvent::GraphicsSceneMouseMove, to);
    sendMouse(scene, QEvent::GraphicsSceneMouseRelease, to);
}

} // namespace

class GraphEditorCroppingTest : public QObject
{
    Q_OBJECT

private slots:
    void formAndDisplay_data();
    void formAndDisplay();
    void thinPictureCropsNothing();
    void acceptAtOnceGivesCentredFrame();
    void handleBeyondPictureStopsBeforeLastColumn();
    void handleNearOppositeEdgeJumps();
    void moveStopsCentreAndCutsFrame();
    void maskFadesInAroundHole();
};

void GraphEditorCroppingTest::formAndDisplay_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<QSize>("displaySize");
    QTest::addColumn<float>("factor");

    // The longer side becomes 500 and the factor is picture size divided by display size: 100 /
    // 500 = 0.2, 2000 / 500 = 4, 1200 / 500 = 2.4.
    QTest::newRow("small picture enlarged") << QSize(100, 100) << QSize(500, 500) << 0.2f;
    QTest::newRow("wide picture") << QSize(2000, 1000) << QSize(500, 250) << 4.0f;
    QTest::newRow("tall picture") << QSize(600, 1200) << QSize(250, 500) << 2.4f;
}

void GraphEditorCroppingTest::formAndDisplay()
{
    QFETCH(QSize, pictureSize);
    QFETCH(QSize, displaySize);
    QFETCH(float, factor);

    // The dialog gets a pointer, so the pixmap is declared first and thus destroyed after it.
    QPixmap source = picture(pictureSize.width(), pictureSize.height());
    CroppingDialog dialog(&source);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.objectName(), QStringLiteral("CroppingDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Cropping"));
    QCOMPARE(dialog.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);

    CroppingWidget* view = dialog.croppingWidget;
    QCOMPARE(view->displayPixmap().size(), displaySize);
    QCOMPARE(view->scaleFactor(), factor);
    QCOMPARE(view->size(), displaySize);
    QCOMPARE(view->scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(displaySize)));

    // The frame starts centred, half as wide and high as the picture.
    auto* frame = sceneItem<RubberBandItem>(view->scene());
    QVERIFY(frame);
    // Integer division on purpose of the expected value: a 500 x 250 display gives (125, 62) 250 x
    // 125, with 62.5 cut to 62.
    QCOMPARE(frame->geometry(), QRectF(displaySize.width() / 4, displaySize.height() / 4, displaySize.width() / 2,
                                       displaySize.height() / 2));
    auto* mask = sceneItem<MaskItem>(view->scene());
    QVERIFY(mask);
    QCOMPARE(mask->hole(), frame->geometry().toRect());
}

void GraphEditorCroppingTest::thinPictureCropsNothing()
{
    // Shown 500 x 1: the frame starts without height.
    QPixmap thin = picture(1000, 1);
    CroppingDialog dialog(&thin);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.croppingWidget->displayPixmap().size(), QSize(500, 1));
    // isNull() asks for width and height both 0, so a rectangle that is merely empty, such as 500
    // x 0, would fail here.
    QVERIFY(dialog.getCroppingRect().isNull());

    QPixmap none;
    CroppingDialog empty(&none);
    QVERIFY(empty.getCroppingRect().isNull());
}

void GraphEditorCroppingTest::acceptAtOnceGivesCentredFrame()
{
    QPixmap source = picture(2000, 1000);
    CroppingDialog dialog(&source);
    // The click waits in the event queue until exec() starts its loop. Called directly it would
    // come before exec(), which would then block without anyone to close the dialog.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.buttonBox->button(QDialogButtonBox::Ok)->click(); });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    // The frame (125, 62) 250 x 125 times 4.
    QCOMPARE(dialog.getCroppingRect(), QRect(500, 248, 1000, 500));
}

// Pulls a corner far outside the 500 x 500 display. The result in picture pixels is cut, not
// rounded: 125 * 0.2 = 25 and 374 * 0.2 = 74.8, which becomes 74.
void GraphEditorCroppingTest::handleBeyondPictureStopsBeforeLastColumn()
{
    QPixmap source = picture(100, 100);
    CroppingDialog dialog(&source);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QGraphicsScene* scene = dialog.croppingWidget->scene();
    auto* frame = sceneItem<RubberBandItem>(scene);
    auto* mask = sceneItem<MaskItem>(scene);
    QVERIFY(frame && mask);

    // Bottom-right handle: the 12 x 12 square at the frame's corner (125..374).
    drag(scene, QPointF(370, 370), QPointF(640, 700));
    const QRect geometry = frame->geometry().toRect();
    QCOMPARE(geometry.topLeft(), QPoint(125, 125));
    // QRect::right() is left + width - 1, so 498 means a width of 374. The display's last column
    // is 499 and stays outside the frame.
    QCOMPARE(geometry.right(), 498);
    QCOMPARE(geometry.bottom(), 498);
    QCOMPARE(mask->hole(), geometry);
    // 374 display pixels at 0.2 give 74 picture pixels.
    QCOMPARE(dialog.getCroppingRect(), QRect(25, 25, 74, 74));
}

// A dragged edge keeps a distance of 24 from the opposite one, which stays where it is. If the
// pointer comes closer or passes it, the dragged edge is set to that distance.
void GraphEditorCroppingTest::handleNearOppositeEdgeJumps()
{
    QPixmap source = picture(100, 100);
    CroppingDialog dialog(&source);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QGraphicsScene* scene = dialog.croppingWidget->scene();
    auto* frame = sceneItem<RubberBandItem>(scene);
    QVERIFY(frame);

    // Right-middle handle to 22 pixels right of the left edge (125).
    drag(scene, QPointF(370, 249), QPointF(146, 249));
    QRect geometry = frame->geometry().toRect();
    QCOMPARE(geometry.left(), 125);
    QCOMPARE(geometry.right(), 125 + 24);
    // A side handle changes its own edge alone; top and bottom keep their starting values.
    QCOMPARE(geometry.top(), 125);
    QCOMPARE(geometry.bottom(), 374);

    // Top-left handle past the bottom-right corner: both edges jump.
    drag(scene, QPointF(127, 127), QPointF(200, 400));
    geometry = frame->geometry().toRect();
    // Here 149 - 24 = 125 is also where the left edge was before. The jump shows in the top edge,
    // which goes from 125 to 350 although the pointer was at 400.
    QCOMPARE(geometry.left(), 149 - 24);
    QCOMPARE(geometry.top(), 374 - 24);
}

void GraphEditorCroppingTest::moveStopsCentreAndCutsFrame()
{
    QPixmap source = picture(100, 100);
    CroppingDialog dialog(&source);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QGraphicsScene* scene = dialog.croppingWidget->scene();
    auto* frame = sceneItem<RubberBandItem>(scene);
    QVERIFY(frame);

    // Widen to 300 with the right-middle handle: 125..424.
    drag(scene, QPointF(370, 249), QPointF(424, 249));
    // The edge goes to the pointer itself: pressed at 370 and released at 424, it ends at 424, not
    // at 374 + 54 = 428.
    QCOMPARE(frame->geometry().toRect(), QRect(125, 125, 300, 250));

    // Grab the inside and pull far to the left.
    drag(scene, QPointF(274, 200), QPointF(3, 200));
    const QRect geometry = frame->geometry().toRect();
    // Two steps lead here. The move stops with the frame's centre at 24, inside the picture, which
    // puts the frame at -125..174. Then the part left of 0 is cut off, so a move can shrink the
    // frame: 300 becomes 175.
    QCOMPARE(geometry.left(), 0);
    QCOMPARE(geometry.right(), 174); // the move alone would give -125..174
    QCOMPARE(geometry.width(), 175);
    QCOMPARE(geometry.height(), 250);
}

void GraphEditorCroppingTest::maskFadesInAroundHole()
{
    QPixmap source = picture(100, 100);
    CroppingDialog dialog(&source);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* mask = sceneItem<MaskItem>(dialog.croppingWidget->scene());
    QVERIFY(mask);
    // Read right after the window appears, while the fade is still running.
    QVERIFY(mask->strength() < 1.0);
    // Runs the event loop until the fade ends. The alpha values below hold for full strength, so
    // painting has to wait for it.
    QTRY_COMPARE_WITH_TIMEOUT(mask->strength(), 1.0, 5000);
    QCOMPARE(mask->geometry(), QRectF(0, 0, 500, 500));

    // A transparent ground with an alpha channel leaves the mask's own colour and alpha in the
    // image, with nothing blended in.
    QImage image(500, 500, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Called without option or widget, so MaskItem::paint has to manage without them.
    mask->paint(&painter, nullptr, nullptr);
    painter.end();

    QCOMPARE(image.pixel(10, 10), qRgba(0, 0, 0, 128));
    QCOMPARE(image.pixel(499, 499), qRgba(0, 0, 0, 128));
    // The hole covers 125..374 in both directions. Columns 124 and 375 are fully dark and the
    // corner pixels 125 and 374 fully clear, so the border has no half-tones.
    QCOMPARE(image.pixel(124, 250), qRgba(0, 0, 0, 128));
    QCOMPARE(qAlpha(image.pixel(125, 125)), 0);
    QCOMPARE(qAlpha(image.pixel(250, 250)), 0);
    QCOMPARE(qAlpha(image.pixel(374, 374)), 0);
    QCOMPARE(image.pixel(375, 374), qRgba(0, 0, 0, 128));
}

// The class with Q_OBJECT stands in a .cpp file, so the moc output has to be included after it,
// under this file's name.
KV_TEST_MAIN(GraphEditorCroppingTest)
#include "tst_grapheditor_cropping.moc"
