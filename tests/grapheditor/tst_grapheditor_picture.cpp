// The picture item on screen and in the print render, its mouse handling,
// its effect list in a design, and the canvas's crop and text dialogs.
#include "KvTest.h"

#include "AbstractScene.h"
#include "CPixmap.h"
#include "Canvas.h"
#include "CornerItem.h"
#include "Fixtures.h"
#include "GrabberPath.h"
#include "ModalAnswerer.h"
#include "PictureContent.h"
#include "PictureProperties.h"
#include "RenderOpts.h"
#include "TextConfigDialog.h"
#include "TextContent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsSceneMouseEvent>
#include <QMimeData>
#include <QUrl>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

class TestScene : public AbstractScene
{
public:
    TestScene()
        : AbstractScene(nullptr, false)
    {
        resize(QSize(400, 300));
    }
};

// A picture of 1 px columns, alternately black and red: scaled down it
// turns dark red, drawn at its own size it keeps pure black columns.
QString writeStripes(const QTemporaryDir& dir, const QString& name, const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x)
        for (int y = 0; y < size.height(); ++y)
            image.setPixel(x, y, x % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 0));
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

QString writeSolid(const QTemporaryDir& dir, const QString& name, const QSize& size, QColor colour = Qt::red)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    return image.save(path) ? path : QString();
}

// The item painted as the scene would paint it, into an image of the scene's size.
QImage paintItem(PictureContent& item, const QSize& size = QSize(400, 300))
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setTransform(item.sceneTransform());
    item.paint(&painter, nullptr, nullptr);
    painter.end();
    return image;
}

void sendMouse(QGraphicsScene* scene, QGraphicsItem* item, QEvent::Type type, const QPointF& scenePos,
               Qt::MouseButton button = Qt::LeftButton)
{
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(scenePos);
    event.setPos(item->mapFromScene(scenePos));
    event.setButton(button);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
    event.setButtonDownScenePos(button, scenePos);
    event.setButtonDownPos(button, item->mapFromScene(scenePos));
    scene->sendEvent(item, &event);
}

void sendCorner(QGraphicsScene* scene, CornerItem* corner, QEvent::Type type, const QPointF& itemPoint)
{
    QGraphicsSceneMouseEvent event(type);
    event.setPos(itemPoint - corner->pos());
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton));
    scene->sendEvent(corner, &event);
}

// Count of pixels in the row that are nearly pure black.
int blackPixels(const QImage& image, int y, int from, int to)
{
    int count = 0;
    for (int x = from; x < to; ++x) {
        const QRgb p = image.pixel(x, y);
        if (qAlpha(p) == 255 && qRed(p) < 30 && qGreen(p) < 30 && qBlue(p) < 30)
            ++count;
    }
    return count;
}

QVariantMap effectMap(int type, double param, const QString& rect = QString())
{
    QVariantMap map { { "type", type }, { "param", param } };
    if (!rect.isNull())
        map.insert("croppingRect", rect);
    return map;
}

} // namespace

class GraphEditorPictureTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void zoneClip_data();
    void zoneClip();
    void releaseCutsToZoneAgain();
    void cornerDragStretchesOldCache();
    void doubleClickStraightensAndOpensNothing();
    void noPictureDrawsNothing();
    void dropTakesFirstPictureThatLoads();

    void damagedProjectCopyFallsBackToThePicture();
    void effectsWritten();
    void effectsRead_data();
    void effectsRead();

    void singlePictureSelectionPanel();
    void cropOfSelectedPictures();
    void configureOpensTextDialogOnly();
};

void GraphEditorPictureTest::cleanup()
{
    RenderOpts::HQRendering = false;
}

void GraphEditorPictureTest::zoneClip_data()
{
    QTest::addColumn<QRectF>("zone");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("print");
    QTest::addColumn<double>("contentOpacity");
    QTest::addColumn<int>("alphaInside");
    QTest::addColumn<int>("alphaOutside");

    // The item covers the scene from (150, 75) to (250, 125); inside is
    // (200, 100), outside (160, 100).
    const QRectF zone(180, 80, 40, 40);
    QTest::newRow("cut to its zone") << zone << false << false << 1.0 << 255 << 0;
    QTest::newRow("pressed: whole at half opacity") << zone << true << false << 1.0 << 128 << 128;
    QTest::newRow("zone of zero width: unclipped") << QRectF(180, 80, 0, 40) << false << false << 1.0 << 255 << 255;
    QTest::newRow("zone of zero height: unclipped") << QRectF(180, 80, 40, 0) << false << false << 1.0 << 255 << 255;
    QTest::newRow("content opacity never reaches the pixels") << QRectF() << false << false << 0.3 << 255 << 255;
    QTest::newRow("print render: cut to its zone") << zone << false << true << 1.0 << 255 << 0;
    QTest::newRow("print render while pressed: still cut") << zone << true << true << 1.0 << 255 << 0;
}

void GraphEditorPictureTest::zoneClip()
{
    QFETCH(QRectF, zone);
    QFETCH(bool, pressed);
    QFETCH(bool, print);
    QFETCH(double, contentOpacity);
    QFETCH(int, alphaInside);
    QFETCH(int, alphaOutside);

    QTemporaryDir dir;
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, zone, false);
    QVERIFY(item.loadFromFile(writeSolid(dir, "rot.png", QSize(100, 50)), true, false));
    item.resizeContents(QRect(-50, -25, 100, 50));
    item.setPos(200, 100);
    QCOMPARE(item.mapToScene(item.boundingRect()).boundingRect(), QRectF(150, 75, 100, 50));
    item.setContentOpacity(contentOpacity);
    if (pressed) {
        sendMouse(&scene, &item, QEvent::GraphicsSceneMousePress, QPointF(200, 100));
        QVERIFY(item.isPressed());
    }
    RenderOpts::HQRendering = print;

    const QImage image = paintItem(item);
    QVERIFY(qAbs(qAlpha(image.pixel(200, 100)) - alphaInside) <= 2);
    QVERIFY(qAbs(qAlpha(image.pixel(160, 100)) - alphaOutside) <= 2);
    // The picture is red wherever it shows.
    QVERIFY(qRed(image.pixel(200, 100)) > 100);
    QCOMPARE(qGreen(image.pixel(200, 100)), 0);
}

void GraphEditorPictureTest::releaseCutsToZoneAgain()
{
    QTemporaryDir dir;
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(180, 80, 40, 40), false);
    QVERIFY(item.loadFromFile(writeSolid(dir, "rot.png", QSize(100, 50)), true, false));
    item.resizeContents(QRect(-50, -25, 100, 50));
    item.setPos(200, 100);

    sendMouse(&scene, &item, QEvent::GraphicsSceneMousePress, QPointF(200, 100));
    QVERIFY(qAbs(qAlpha(paintItem(item).pixel(160, 100)) - 128) <= 2);
    sendMouse(&scene, &item, QEvent::GraphicsSceneMouseRelease, QPointF(200, 100));
    QVERIFY(!item.isPressed());
    const QImage image = paintItem(item);
    QCOMPARE(qAlpha(image.pixel(160, 100)), 0);
    QCOMPARE(qAlpha(image.pixel(200, 100)), 255);

    // Turned with the item, the zone still cuts in scene coordinates: a
    // quarter turn about the centre leaves (200, 100) in the zone and puts
    // the scene point (200, 70), outside the zone, under the picture.
    item.setRotation(90);
    const QImage turned = paintItem(item);
    QCOMPARE(qAlpha(turned.pixel(200, 100)), 255);
    QCOMPARE(qAlpha(turned.pixel(200, 70)), 0);
    QCOMPARE(qAlpha(turned.pixel(200, 85)), 255);
}

void GraphEditorPictureTest::cornerDragStretchesOldCache()
{
    QTemporaryDir dir;
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-16, -4, 32, 8), 0, 8, QRectF(), false);
    QCOMPARE(item.transformSettleDelay(), 400);
    const int delay = 250;
    item.setTransformSettleDelay(delay);
    QVERIFY(item.loadFromFile(writeStripes(dir, "streifen.png", QSize(128, 32)), true, false));
    item.resizeContents(QRect(-16, -4, 32, 8));
    item.setPos(200, 150);
    item.setControlsVisible(true);

    // At 32 px the columns blend into dark red.
    QImage image = paintItem(item);
    QCOMPARE(blackPixels(image, 150, 184, 216), 0);

    const QList<CornerItem*> corners = item.cornerItems();
    QVERIFY(corners.size() > 3);
    CornerItem* grip = corners.at(3);
    sendCorner(&scene, grip, QEvent::GraphicsSceneMousePress, grip->pos());
    sendCorner(&scene, grip, QEvent::GraphicsSceneMouseMove, QPointF(63, 12));
    QCOMPARE(item.contentRect().width(), 80);
    QVERIFY(item.beingTransformed());

    // The old cache, stretched to the new size: the whole width is covered,
    // but no black column shows yet.
    image = paintItem(item);
    const QRectF covered = item.mapToScene(QRectF(item.contentRect())).boundingRect();
    const int y = int(covered.center().y());
    QCOMPARE(qAlpha(image.pixel(int(covered.right()) - 2, y)), 255);
    QCOMPARE(blackPixels(image, y, int(covered.left()) + 1, int(covered.right()) - 1), 0);

    // A second movement before the delay has run out starts it again; the
    // picture is now drawn at its own size, still from the old cache. The
    // clock starts before the movement is handed over: the delay runs from
    // somewhere within its handling, so the clock can only show more of it
    // than ran, however long a busy machine takes over the movement.
    QTest::qWait(delay * 6 / 10);
    QElapsedTimer sinceMove;
    sinceMove.start();
    sendCorner(&scene, grip, QEvent::GraphicsSceneMouseMove, QPointF(111, 28));
    QCOMPARE(item.contentRect(), QRect(-16, -4, 128, 32));
    QVERIFY(item.beingTransformed());
    image = paintItem(item);
    QCOMPARE(blackPixels(image, 150, 185, 311), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!item.beingTransformed(), 5000);
    QVERIFY2(sinceMove.elapsed() >= delay * 9 / 10, qPrintable(QString::number(sinceMove.elapsed())));
    sendCorner(&scene, grip, QEvent::GraphicsSceneMouseRelease, QPointF(111, 28));

    // Settled: the cache is rebuilt at the new size and the columns show.
    image = paintItem(item);
    const QRectF settled = item.mapToScene(QRectF(item.contentRect())).boundingRect();
    QCOMPARE(blackPixels(image, int(settled.center().y()), int(settled.left()), int(settled.right())), 64);
}

void GraphEditorPictureTest::doubleClickStraightensAndOpensNothing()
{
    kvtest::ModalAnswerer answerer;
    QTemporaryDir dir;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    PictureContent* picture = canvas.createPicture(QPoint(300, 200), true);
    QVERIFY(picture->loadFromFile(writeSolid(dir, "rot.png", QSize(60, 40)), true, true));
    picture->setRotation(35);
    QVERIFY(picture->outline());
    QSignalSpy editing(picture, &AbstractContent::requestEditing);
    QSignalSpy canvasEditing(&canvas, &Canvas::requestContentEditing);

    sendMouse(&canvas, picture, QEvent::GraphicsSceneMouseDoubleClick, picture->scenePos());
    QCOMPARE(picture->rotation(), 0.0);
    QCOMPARE(picture->outline()->rotation(), 0.0);
    QCoreApplication::processEvents();
    QCOMPARE(editing.count(), 0);
    QCOMPARE(canvasEditing.count(), 0);
    QCOMPARE(answerer.count(), 0);
}

void GraphEditorPictureTest::noPictureDrawsNothing()
{
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(), false);
    item.setPos(200, 100);
    const QImage image = paintItem(item);
    QCOMPARE(qAlpha(image.pixel(200, 100)), 0);
    // Without picture the item's pixmap is a transparent one of the size asked.
    const QPixmap pixmap = item.toPixmap(QSize(30, 20), Qt::KeepAspectRatio);
    QCOMPARE(pixmap.size(), QSize(30, 20));
    QCOMPARE(qAlpha(pixmap.toImage().pixel(15, 10)), 0);
}

void GraphEditorPictureTest::dropTakesFirstPictureThatLoads()
{
    QTemporaryDir dir;
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(), false);
    const QString first = writeSolid(dir, "erstes.png", QSize(100, 50));
    QVERIFY(item.loadFromFile(first, true, false));
    QFile text(dir.filePath("notiz.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("kein Bild");
    text.close();
    // A JPEG cut short: the image reader would fill its lower part grey.
    const QString cut = dir.filePath("kaputt.jpg");
    QVERIFY(kvtest::writeTruncatedJpeg(cut, QSize(800, 600), 60));
    const QString second = writeSolid(dir, "zweites.png", QSize(30, 60));
    const QString third = writeSolid(dir, "drittes.png", QSize(70, 10));

    auto drop = [&scene, &item](const QStringList& paths) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls << QUrl::fromLocalFile(path);
        mime.setUrls(urls);
        QGraphicsSceneDragDropEvent event(QEvent::GraphicsSceneDrop);
        event.setMimeData(&mime);
        event.setScenePos(item.scenePos());
        event.setProposedAction(Qt::CopyAction);
        event.setAccepted(false);
        scene.sendEvent(&item, &event);
        return event.isAccepted();
    };

    // Nothing that loads: the picture stays and the drop is left as it came.
    QVERIFY(!drop({ dir.filePath("fehlt.png"), text.fileName(), cut }));
    QVERIFY(item.picture());
    QCOMPARE(item.picture()->size(), QSize(100, 50));
    QCOMPARE(item.pictureUrls(), QStringList { QFileInfo(first).canonicalFilePath() });

    // A missing file, a text and a damaged picture are passed over; files
    // behind the first picture are ignored.
    QVERIFY(drop({ dir.filePath("fehlt.png"), text.fileName(), cut, second, third }));
    QCOMPARE(item.picture()->size(), QSize(30, 60));
    QCOMPARE(item.pictureUrls(), QStringList { QFileInfo(second).canonicalFilePath() });
    // The content takes the new picture's ratio.
    QCOMPARE(item.contentRect().width() * 2, item.contentRect().height());
}

// A design reopened from its project: a damaged copy in the asset folder
// is passed over for the picture file itself, which is intact.
void GraphEditorPictureTest::damagedProjectCopyFallsBackToThePicture()
{
    QTemporaryDir dir;
    TestScene scene;
    const QString original = writeSolid(dir, "urlaub.jpg", QSize(120, 60));
    QVERIFY(!original.isEmpty());
    PictureContent item(true, &scene, nullptr, QRect(-60, -30, 120, 60), 0, 16, QRectF(), false);
    QVERIFY(item.loadFromFile(original, true, false));
    const QString project = dir.filePath("entwurf.kv5");
    QVariantMap map = item.toMap(QDir(dir.path())).value("picture").toMap();
    const QString hash = map.value("Hash").toString();
    QVERIFY(!hash.isEmpty());
    QVERIFY(QDir(dir.path()).mkdir("entwurf_KalvoraV5"));
    QVERIFY(kvtest::writeTruncatedJpeg(dir.filePath("entwurf_KalvoraV5/" + hash + ".jpg"), QSize(800, 600), 60));

    PictureContent reopened(false, &scene, nullptr, QRect(-60, -30, 120, 60), 0, 16, QRectF(), false);
    QVERIFY(reopened.fromMap(map, QDir(dir.path()), project));
    QVERIFY(reopened.picture());
    QCOMPARE(reopened.picture()->size(), QSize(120, 60));
    // Red to the bottom, where the cut copy would have been grey.
    const QColor bottom = reopened.picture()->toImage().pixelColor(60, 55);
    QVERIFY2(bottom.red() > 200 && bottom.green() < 60, qPrintable(bottom.name()));
}

void GraphEditorPictureTest::effectsWritten()
{
    QTemporaryDir dir;
    TestScene scene;
    PictureContent item(true, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(), false);
    QVERIFY(item.loadFromFile(writeSolid(dir, "rot.png", QSize(100, 50)), true, false));
    item.addEffect(PictureEffect(PictureEffect::FlipH, 0.0, QRect()));
    item.addEffect(PictureEffect(PictureEffect::Crop, 0.0, QRect(1, 2, 30, 10)));
    item.addEffect(PictureEffect(PictureEffect::Opacity, 0.5, QRect()));
    QCOMPARE(item.contentOpacity(), 0.5);

    const QVariantMap map = item.toMap(QDir(dir.path())).value("picture").toMap();
    const QVariantList effects = map.value("effects").toList();
    QCOMPARE(effects.size(), 3);
    QCOMPARE(effects.at(0).toMap().value("type").toInt(), int(PictureEffect::FlipH));
    QVERIFY(!effects.at(0).toMap().contains("croppingRect"));
    QCOMPARE(effects.at(1).toMap().value("type").toInt(), int(PictureEffect::Crop));
    QCOMPARE(effects.at(1).toMap().value("croppingRect").toString(), QStringLiteral("1 2 30 10"));
    QCOMPARE(effects.at(2).toMap().value("type").toInt(), int(PictureEffect::Opacity));
    QCOMPARE(effects.at(2).toMap().value("param").toDouble(), 0.5);
    QVERIFY(!effects.at(2).toMap().contains("croppingRect"));

    // Read back onto the same file, the effects are applied once more.
    PictureContent copy(false, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(), false);
    QVariantMap stored = map;
    QVERIFY(copy.fromMap(stored, QDir(dir.path()), dir.filePath("entwurf.kv5")));
    QVERIFY(copy.picture());
    QCOMPARE(copy.picture()->size(), QSize(30, 10));
    QCOMPARE(copy.contentOpacity(), 0.5);
    QCOMPARE(copy.toMap(QDir(dir.path())).value("picture").toMap().value("effects").toList(), effects);
}

void GraphEditorPictureTest::effectsRead_data()
{
    QTest::addColumn<QVariantList>("effects");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("written");

    // The picture is 100 x 50.
    QTest::newRow("crop") << QVariantList { effectMap(9, 0, "10 5 40 20") } << QSize(40, 20) << 1;
    QTest::newRow("crop of three numbers crops nothing")
        << QVariantList { effectMap(9, 0, "10 5 40") } << QSize(100, 50) << 0;
    QTest::newRow("crop without rectangle crops nothing") << QVariantList { effectMap(9, 0) } << QSize(100, 50) << 0;
    QTest::newRow("a part that is no number counts 0")
        << QVariantList { effectMap(9, 0, "x 5 40 20") } << QSize(40, 20) << 1;
    QTest::newRow("mirror then crop, in order")
        << QVariantList { effectMap(1, 0), effectMap(9, 0, "0 0 50 50") } << QSize(50, 50) << 2;
    QTest::newRow("black and white clears the mirror")
        << QVariantList { effectMap(1, 0), effectMap(5, 0) } << QSize(100, 50) << 1;
}

void GraphEditorPictureTest::effectsRead()
{
    QFETCH(QVariantList, effects);
    QFETCH(QSize, size);
    QFETCH(int, written);

    QTemporaryDir dir;
    const QString path = writeSolid(dir, "bild.png", QSize(100, 50), QColor(20, 120, 220));
    TestScene scene;
    PictureContent item(false, &scene, nullptr, QRect(-50, -25, 100, 50), 0, 16, QRectF(), false);
    QVariantMap map { { "picture_urls", QStringList { path } }, { "effects", effects } };
    QVERIFY(item.fromMap(map, QDir(dir.path()), dir.filePath("entwurf.kv5")));
    QVERIFY(item.picture());
    QCOMPARE(item.picture()->size(), size);
    const QVariantList stored = item.toMap(QDir(dir.path())).value("picture").toMap().value("effects").toList();
    QCOMPARE(stored.size(), written);
    // A crop whose rectangle is no rectangle leaves no crop in the design.
    for (const QVariant& effect : stored)
        if (effect.toMap().value("type").toInt() == 9)
            QCOMPARE(effect.toMap().value("croppingRect").toString().split(' ').size(), 4);
}

void GraphEditorPictureTest::singlePictureSelectionPanel()
{
    QTemporaryDir dir;
    // Outlives the canvas, which announces an empty panel as it goes.
    QList<QWidget*> panels;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(3000, 2000));
    connect(&canvas, &Canvas::showPropertiesWidget, this, [&panels](QWidget* w) { panels << w; });
    PictureContent* picture = canvas.createPicture(QPoint(1500, 1000), true);
    QVERIFY(picture->loadFromFile(writeSolid(dir, "gross.png", QSize(3000, 2000)), true, false));
    picture->resizeContents(QRect(-300, -200, 600, 400));
    QSignalSpy quality(picture, &PictureContent::SetQualiLabel);
    canvas.clearSelection();
    panels.clear();
    picture->setSelected(true);

    // The panel of the one selected picture is rated before it is shown.
    QCOMPARE(panels.size(), 1);
    auto* panel = qobject_cast<PictureProperties*>(panels.first());
    QVERIFY(panel);
    QCOMPARE(quality.count(), 1);
    QCOMPARE(quality.first(), (QList<QVariant> { 480, 300 }));
    QCOMPARE(panel->label->toolTip(), QStringLiteral("Bildqualität sehr gut"));
    QVERIFY(panel->cConfigure->isHidden());
    QVERIFY(panel->cFxCombo->isHidden());

    // Enlarged, the same panel is rated again: 3000 px on 25 in are 120 dpi.
    picture->resizeContents(QRect(-1200, -800, 2400, 1600));
    emit picture->sizeChanged();
    QCOMPARE(panels.size(), 1);
    QCOMPARE(quality.last(), (QList<QVariant> { 120, 300 }));
    QCOMPARE(panel->label->toolTip(), QStringLiteral("Bildqualität ausreichend"));
    qDeleteAll(panels);
    panels.clear();
}

void GraphEditorPictureTest::cropOfSelectedPictures()
{
    kvtest::ModalAnswerer answerer;
    QTemporaryDir dir;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(800, 600));
    QList<PictureContent*> pictures;
    for (int i = 0; i < 3; ++i) {
        PictureContent* picture = canvas.createPicture(QPoint(150 + 200 * i, 300), true);
        QVERIFY(picture->loadFromFile(writeSolid(dir, QString("p%1.png").arg(i), QSize(400, 200)), true, true));
        pictures << picture;
    }
    canvas.clearSelection();
    pictures[0]->setSelected(true);
    pictures[1]->setSelected(true);

    // The crop button of a picture's panel crops every selected picture;
    // each dialog accepted at once keeps the centred half.
    answerer.answerNext(kvtest::ModalAnswerer::Accept);
    answerer.answerNext(kvtest::ModalAnswerer::Accept);
    emit pictures[0]->requestCrop();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.records().first().title, QStringLiteral("Cropping"));
    QCOMPARE(pictures[0]->picture()->size(), QSize(200, 100));
    QCOMPARE(pictures[1]->picture()->size(), QSize(200, 100));
    QCOMPARE(pictures[2]->picture()->size(), QSize(400, 200));

    // Cancelled, the picture stays as it is.
    canvas.clearSelection();
    pictures[2]->setSelected(true);
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    canvas.slotCrop();
    QCOMPARE(answerer.count(), 3);
    QCOMPARE(pictures[2]->picture()->size(), QSize(400, 200));
    QVERIFY(pictures[2]->picture()->effects().isEmpty());
    QVERIFY(answerer.unexpected().isEmpty());
}

void GraphEditorPictureTest::configureOpensTextDialogOnly()
{
    kvtest::ModalAnswerer answerer;
    QTemporaryDir dir;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(800, 600));
    TextContent* text = canvas.createText(QPoint(200, 200), true);
    PictureContent* picture = canvas.createPicture(QPoint(600, 400), true);
    QVERIFY(picture->loadFromFile(writeSolid(dir, "rot.png", QSize(60, 40)), true, true));

    // A right click on a text runs "Text bearbeiten" and discards it after.
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    sendMouse(&canvas, text, QEvent::GraphicsSceneMousePress, text->scenePos(), Qt::RightButton);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Text bearbeiten"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bool left = false;
    for (QWidget* widget : QApplication::topLevelWidgets())
        left = left || qobject_cast<TextConfigDialog*>(widget);
    QVERIFY(!left);

    // A picture or a direct call opens nothing.
    sendMouse(&canvas, picture, QEvent::GraphicsSceneMousePress, picture->scenePos(), Qt::RightButton);
    canvas.slotConfigureContent(QPoint(10, 10));
    QTest::qWait(100);
    QCOMPARE(answerer.count(), 1);
    QVERIFY(answerer.unexpected().isEmpty());
}

KV_TEST_MAIN(GraphEditorPictureTest)
#include "tst_grapheditor_picture.moc"
