// The canvas: product sides, editing, drag and drop and the design document.
#include "KvTest.h"

#include "Canvas.h"
#include "CanvasModeInfo.h"
#include "CanvasViewContent.h"
#include "Fixtures.h"
#include "GrabberPath.h"
#include "ModalAnswerer.h"
#include "PictureContent.h"
#include "CPixmap.h"
#include "RenderOpts.h"
#include "TextContent.h"
#include "Workflow.h"
#include "PictureHash.h"
#include "SelectionProperties.h"

#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTextDocument>
#include <QToolButton>

#include <QGraphicsPixmapItem>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonObject>
#include <QMimeData>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// Values are centimetres. At 96 dpi, 2.54 becomes 96 pixels, so zone(2.54, 2.54, 5.08, 2.54) ends
// up as the rectangle (96, 96, 192, 96).
QVariantMap zone(double left, double top, double width, double height)
{
    return { { "Left", left }, { "Top", top }, { "Width", width }, { "Height", height } };
}

// A product image entry of 10 x 5 cm. The file name is relative to productFolder(), POS becomes
// the z value and PRINT tells whether the image belongs to the print. EditOpacity asks for dimming
// while an item is edited.
QVariantMap image(const QString& file, int pos, bool print, bool editOpacity = false)
{
    return { { "IMAGE", file }, { "POS", pos }, { "PRINT", print }, { "EditOpacity", editOpacity },
             { "Width", 10.0 }, { "Height", 5.0 }, { "Left", 1.0 }, { "Top", 2.0 } };
}

// The canvas finds the product images under this folder. It is created on demand, so that
// writeColour() can save into it right away.
QDir productFolder()
{
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath("Products/img");
    return QDir(data.filePath("Products/img"));
}

// A failed QVERIFY in a helper leaves just the helper, and the calling test goes on with its
// failure recorded. The files stay behind for later tests, so a test that depends on a colour
// writes its file itself.
void writeColour(const QString& name, QColor colour)
{
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(colour);
    QVERIFY(img.save(productFolder().filePath(name)));
}

// Two sides of 20 x 10 cm; the first with zones and images.
QVariantMap article(const QVariantList& zones = {}, const QVariantList& images = {})
{
    QVariantMap side0 { { "w", 20.0 }, { "h", 10.0 }, { "ZONES", zones }, { "IMAGES", images } };
    // The second side has neither ZONES nor IMAGES, so the canvas also has to cope with absent
    // keys.
    QVariantMap side1 { { "w", 20.0 }, { "h", 10.0 } };
    return { { "KURZBEZEICHNUNG", "Tasse" }, { "SIDES", QVariantList { side0, side1 } } };
}

// Also writes the PNG, not just its path, so the result can be loaded or dropped at once.
QString picturePath(const QTemporaryDir& dir, const QString& name, QSize size = QSize(40, 20))
{
    const QString path = dir.filePath(name);
    kvtest::writePng(path, size);
    return path;
}

// Sends the event straight to the scene without a view. The scene position therefore has to be
// filled in by hand, as no view translates a mouse position into it.
void sendDrag(Canvas& canvas, QEvent::Type type, QMimeData* mime, QPointF pos)
{
    QGraphicsSceneDragDropEvent event(type);
    event.setMimeData(mime);
    event.setScenePos(pos);
    event.setPossibleActions(Qt::CopyAction);
    event.setProposedAction(Qt::CopyAction);
    QCoreApplication::sendEvent(&canvas, &event);
}

// Events start out accepted, so false means that the handling in the canvas turned the flag off.
bool dragAccepted(Canvas& canvas, QEvent::Type type, QMimeData* mime, QPointF pos)
{
    QGraphicsSceneDragDropEvent event(type);
    event.setMimeData(mime);
    event.setScenePos(pos);
    event.setPossibleActions(Qt::CopyAction);
    event.setProposedAction(Qt::CopyAction);
    QCoreApplication::sendEvent(&canvas, &event);
    return event.isAccepted();
}

} // namespace

class GraphEditorCanvasTest : public QObject
{
    Q_OBJECT

private slots:
    void optionImageFile_data();
    void optionImageFile();
    void zonesAndSideClamp();
    void replacingImagesAtALevel();
    void editOpacity();
    void fixedSize();
    void backgroundModes();
    void placeholderTextLeftOutOfOutput();
    void filePathAndChanges();
    void newItemDefaultsAndZones();
    void restacking_data();
    void restacking();
    void deleting();
    void selectAllAndPaste();
    void effectsOnSelectedPictures();
    void addedTextsLieClose();
    void dragAcceptance();
    void zonesOnly_data();
    void zonesOnly();
    void droppingFiles();
    void handingInASelection();
    void handedInDamagedPictureIsLeftOut_data();
    void handedInDamagedPictureIsLeftOut();
    void placedPictureKeepsItsPlace_data();
    void placedPictureKeepsItsPlace();
    void documentRoundTrip();
    void documentLoadRules();
    void embeddedCanvas();
    void pictureQualityAndCrop();
    void pictureLookup();
    void selectionPanel();
};

// The canvas looks for name_option first and falls back to the plain name. Red is tasse.png, green
// tasse_.png and blue tasse_weiss.png. An empty option still adds the underscore, so the last row
// finds the green file and not the red one.
void GraphEditorCanvasTest::optionImageFile_data()
{
    QTest::addColumn<bool>("variantExists");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("variant") << true << "weiss" << QColor(Qt::blue);
    QTest::newRow("plain") << false << "weiss" << QColor(Qt::red);
    QTest::newRow("empty option") << true << "" << QColor(Qt::green);
}

void GraphEditorCanvasTest::optionImageFile()
{
    QFETCH(bool, variantExists);
    QFETCH(QString, option);
    QFETCH(QColor, expected);
    writeColour("tasse.png", Qt::red);
    writeColour("tasse_.png", Qt::green);
    // The previous row may have left the variant behind, and then the fallback to the plain file
    // would not be tested.
    QFile::remove(productFolder().filePath("tasse_weiss.png"));
    if (variantExists)
        writeColour("tasse_weiss.png", Qt::blue);
    Workflow workflow(nullptr, nullptr, article({}, { image("tasse.png", 5, false) }));
    Canvas canvas(96, 96, &workflow, 0, option, false);
    QCOMPARE(canvas.productImages().size(), 1);
    auto* item = dynamic_cast<QGraphicsPixmapItem*>(canvas.productImages().first());
    QVERIFY(item);
    // 10 cm at 96 dpi are 377.95 pixels and 5 cm are 188.98, both cut off. The 20 x 20 source is
    // stretched to that size without keeping its shape.
    QCOMPARE(item->pixmap().size(), QSize(377, 188));
    // The offsets enter with the opposite sign: Left 1 cm is 37.8 pixels and becomes -37, Top 2 cm
    // is 75.6 and becomes -75.
    QCOMPARE(item->pos(), QPointF(-37, -75));
    QCOMPARE(item->pixmap().toImage().pixelColor(10, 10), expected);
    // The other tests pass an empty option, so this file would be found before their tasse.png if
    // it stayed.
    QFile::remove(productFolder().filePath("tasse_.png"));
}

void GraphEditorCanvasTest::zonesAndSideClamp()
{
    // 0.0 stands for a side without a scale entry. The zones must come out the same with and
    // without it.
    for (double scale : { 0.0, 3.6 }) {
        QVariantMap art = article({ zone(2.54, 2.54, 5.08, 2.54) });
        if (scale > 0) {
            // QVariant hands out copies of lists and maps, so the changed side has to be put back
            // step by step.
            QVariantList sides = art["SIDES"].toList();
            QVariantMap s = sides[0].toMap();
            s["scale"] = scale;
            sides[0] = s;
            art["SIDES"] = sides;
        }
        Workflow workflow(nullptr, nullptr, art);
        Canvas canvas(96, 96, &workflow, 0, QString(), false);
        QCOMPARE(canvas.zones().size(), 1);
        QCOMPARE(canvas.zones().first().first, QRectF(96, 96, 192, 96));
    }
    Workflow workflow(nullptr, nullptr, article({ zone(1, 1, 1, 1) }));
    // The article has two sides, so index 3 is limited to the last one, 1.
    Canvas canvas(96, 96, &workflow, 3, QString(), false);
    QCOMPARE(canvas.sideIndex(), 1);
    QVERIFY(canvas.zones().isEmpty()); // side 1 has none
}

void GraphEditorCanvasTest::replacingImagesAtALevel()
{
    writeColour("tasse.png", Qt::red);
    Workflow workflow(nullptr, nullptr,
                      article({}, { image("tasse.png", 5, true), image("tasse.png", 5, false) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    // Both images are in the scene, but productImages() lists just the unprinted one.
    QCOMPARE(canvas.items().size(), 2);
    // Used later for comparing addresses and not dereferenced, since the item is gone by then.
    QGraphicsItem* oldUnprinted = canvas.productImages().first();
    canvas.SetArtikelImage("rot");
    // The old unprinted one went; the old printed one stays below the new ones.
    QCOMPARE(canvas.items().size(), 3);
    QVERIFY(!canvas.items().contains(oldUnprinted));
    QCOMPARE(canvas.productImages().size(), 1);
}

void GraphEditorCanvasTest::editOpacity()
{
    writeColour("tasse.png", Qt::red);
    QVariantMap high = image("tasse.png", 8500, true);
    // Because the sign is reversed, -10 cm places the image at +377 pixels on both axes.
    high["Left"] = -10.0;
    high["Top"] = -10.0;
    QVariantList images { image("tasse.png", 5, false, true), image("tasse.png", 6, true, true), high };
    Workflow workflow(nullptr, nullptr, article({}, images));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    // Much larger than the 200 x 200 view, so that there is room to scroll the image into its
    // centre.
    canvas.resize(QSize(2000, 2000));
    QGraphicsView view(&canvas);
    view.resize(200, 200);
    view.show();
    // One of three images qualifies. The one at 6 asks for the dimming but is printed, and the one
    // at 8500 does not ask for it.
    QCOMPARE(canvas.editOpacityImages().size(), 1);
    TextContent* text = canvas.createText(QPoint(50, 50), true);
    // The signal is emitted by hand instead of selecting the item, so the test covers just the
    // reaction of the canvas.
    emit text->AuswahlWechsel(true);
    QCOMPARE(canvas.editOpacityImages().first()->opacity(), 0.5);
    for (QGraphicsItem* item : canvas.items())
        if (item->zValue() == 6)
            QCOMPARE(item->opacity(), 1.0);
    emit text->AuswahlWechsel(false);
    QCOMPARE(canvas.editOpacityImages().first()->opacity(), 1.0);
    // The image at 8500 is centred once the event loop ran.
    const QPointF centre(377 + 377 / 2.0, 377 + 188 / 2.0);
    // The centring happens later in the event loop, so the check is repeated until it holds. The
    // tolerance covers the whole-pixel scroll positions of the view.
    QTRY_VERIFY((view.mapToScene(view.viewport()->rect().center()) - centre).manhattanLength() < 4);
}

// With a fixed size the canvas ignores what resize() asks for, whether larger or smaller. 4 x 3
// inches at 96 dpi are 384 x 288.
void GraphEditorCanvasTest::fixedSize()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.modeInfo()->setFixedSizeInches(QSizeF(4, 3));
    canvas.resize(QSize(1000, 700));
    QCOMPARE(canvas.sceneSize(), QSize(384, 288));
    canvas.resize(QSize(50, 50));
    QCOMPARE(canvas.sceneSize(), QSize(384, 288));
}

void GraphEditorCanvasTest::backgroundModes()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(100, 100));
    QSignalSpy changed(&canvas, &Canvas::backConfigChanged);
    canvas.setBackMode(Canvas::Transparent);
    canvas.setBackMode(Canvas::Transparent);
    QCOMPARE(changed.count(), 1);
    // The last argument asks for the output version, in which the transparent background stays
    // really transparent. Rendering the scene directly, as below, draws a grey and white pattern
    // in its place.
    QImage out = canvas.renderedImage(QSize(100, 100), Qt::IgnoreAspectRatio, true);
    QCOMPARE(qAlpha(out.pixel(5, 5)), 0);
    QImage screen(100, 100, QImage::Format_ARGB32);
    screen.fill(0);
    {
        QPainter painter(&screen);
        canvas.render(&painter);
    }
    QCOMPARE(screen.pixelColor(5, 5), QColor(Qt::lightGray));
    QCOMPARE(screen.pixelColor(25, 5), QColor(Qt::white));
    canvas.setBackMode(Canvas::White);
    out = canvas.renderedImage(QSize(100, 100), Qt::IgnoreAspectRatio, true);
    QCOMPARE(out.pixelColor(5, 5), QColor(Qt::white));
    // Kept aspect: a 100 x 100 scene into 200 x 100 fills the middle only.
    out = canvas.renderedImage(QSize(200, 100), Qt::KeepAspectRatio, false);
    // The scene keeps its 100 x 100 and sits in the middle, between x = 50 and x = 150. Column 10
    // lies outside and stays untouched, column 100 is covered.
    QCOMPARE(qAlpha(out.pixel(10, 50)), 0);
    QCOMPARE(out.pixelColor(100, 50), QColor(Qt::white));
}

void GraphEditorCanvasTest::placeholderTextLeftOutOfOutput()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(300, 200));
    // The reference is taken before the text exists, so equality later means that the text left no
    // pixel at all.
    QImage blank = canvas.renderedImage(QSize(300, 200), Qt::IgnoreAspectRatio, true);
    TextContent* text = canvas.createText(QPoint(150, 100), true);
    QVERIFY(text->isNew());
    QCOMPARE(canvas.renderedImage(QSize(300, 200), Qt::IgnoreAspectRatio, true), blank);
    // The text is hidden for the output render alone and has to be visible again afterwards.
    QVERIFY(text->isVisible());
    QVERIFY(canvas.renderedImage(QSize(300, 200), Qt::IgnoreAspectRatio, false) != blank);
    // Setting its own HTML clears the new flag without changing the words. The text is still left
    // out of the output, so the content decides and not the flag.
    text->setHtml(text->toHtml()); // no longer new, still the placeholder
    QVERIFY(!text->isNew());
    QCOMPARE(canvas.renderedImage(QSize(300, 200), Qt::IgnoreAspectRatio, true), blank);
    QVERIFY(text->isVisible());
    // The render switch is global. Left on, it would also suppress the outlines on screen.
    QVERIFY(!RenderOpts::HQRendering);
}

void GraphEditorCanvasTest::filePathAndChanges()
{
    Workflow workflow(nullptr, nullptr, article());
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    QSignalSpy spy(&canvas, &Canvas::filePathChanged);
    // Nothing exists at this path. storedFilePath() returns it all the same, while filePath()
    // below answers with a suggestion made of the article's name and today's date.
    const QString missing = QDir::tempPath() + "/gibt/es/nicht.kv5";
    canvas.setFilePath(missing);
    canvas.setFilePath(missing);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(canvas.storedFilePath(), missing);
    QCOMPARE(canvas.prettyBaseName(), QStringLiteral("nicht"));
    QVERIFY(canvas.filePath().endsWith("Tasse " + QDate::currentDate().toString(Qt::TextDate) + ".kv5"));

    QVERIFY(!canvas.pendingChanges());
    TextContent* text = canvas.createText(QPoint(10, 10), true);
    QVERIFY(canvas.pendingChanges());
    canvas.deleteContent(text);
    // The state is not a flag that stays set once something happened: with its one item deleted,
    // the canvas has nothing pending again.
    QVERIFY(!canvas.pendingChanges());
}

void GraphEditorCanvasTest::newItemDefaultsAndZones()
{
    Workflow workflow(nullptr, nullptr, article({ zone(0, 0, 5, 5), zone(2, 2, 5, 5) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(800, 400));
    // 3 cm are 113 pixels. The first zone reaches from 0 to about 189 and the second from about 76
    // to 265, so the point lies in both.
    const QPoint inBoth(int(3 / 2.54 * 96), int(3 / 2.54 * 96));
    PictureContent* picture = canvas.createPicture(inBoth, true);
    QCOMPARE(picture->snapDistance(), 15);
    QCOMPARE(picture->handleSize(), 18);
    // Both zones under the point count the new item, but the item itself is bound to the last of
    // them.
    QCOMPARE(canvas.zones().at(0).second, 1);
    QCOMPARE(canvas.zones().at(1).second, 1);
    QCOMPARE(picture->zone(), canvas.zones().at(1).first);
    PictureContent* outside = canvas.createPicture(QPoint(700, 350), true);
    // Outside all zones the item gets an empty rectangle as its zone, and no counter rises.
    QCOMPARE(outside->zone(), QRectF(0, 0, 0, 0));
    QCOMPARE(canvas.zones().at(0).second, 1);
    TextContent* text = canvas.createText(QPoint(10, 10), true);
    QCOMPARE(text->snapDistance(), 15);
    QCOMPARE(text->handleSize(), 16);
    // New items are numbered upwards from 10 in the order of their creation, whatever their kind.
    // Product images with a low POS, such as 5, thus stay below them.
    QCOMPARE(picture->zValue(), 10.0);
    QCOMPARE(outside->zValue(), 11.0);
    QCOMPARE(text->zValue(), 12.0);
}

// The op column is the number sent with changeStack: 1 to the front, 2 one up, 3 one down, 4 to
// the back.
void GraphEditorCanvasTest::restacking_data()
{
    QTest::addColumn<int>("moved");
    QTest::addColumn<int>("op");
    QTest::addColumn<QList<int>>("overlapping"); // which others touch the moved one
    QTest::addColumn<QList<int>>("order");       // resulting bottom-to-top order
    QTest::newRow("front") << 0 << 1 << QList<int> {} << QList<int> { 1, 2, 0 };
    // One up means past the next item that touches the moved one. Text 0 touches just text 2 and
    // so jumps over text 1 as well, whereas the next row, touching text 1, moves a single place.
    QTest::newRow("up over top only") << 0 << 2 << QList<int> { 2 } << QList<int> { 1, 2, 0 };
    QTest::newRow("up over middle") << 0 << 2 << QList<int> { 1 } << QList<int> { 1, 0, 2 };
    QTest::newRow("up on top") << 2 << 2 << QList<int> { 1 } << QList<int> { 0, 1, 2 };
    QTest::newRow("down on bottom") << 0 << 3 << QList<int> { 1 } << QList<int> { 0, 1, 2 };
    QTest::newRow("back") << 2 << 4 << QList<int> {} << QList<int> { 2, 0, 1 };
}

void GraphEditorCanvasTest::restacking()
{
    QFETCH(int, moved);
    QFETCH(int, op);
    QFETCH(QList<int>, overlapping);
    QFETCH(QList<int>, order);
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(3000, 3000));
    QList<TextContent*> texts;
    for (int i = 0; i < 3; ++i)
        texts << canvas.createText(QPoint(300 + 1000 * i, 300), true);
    // The texts start 1000 pixels apart, so none overlap. Those named in the row are moved almost
    // exactly onto the moved one.
    for (int other : overlapping)
        texts[other]->setPos(texts[moved]->pos() + QPointF(20, 20));
    const bool unchanged = order == QList<int> { 0, 1, 2 };
    emit texts[moved]->changeStack(op);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(canvas.contents().at(i), texts[order[i]]);
        // A real change renumbers the whole stack from 1, so "front" leaves text 1 at 1, text 2 at
        // 2 and text 0 at 3. A request without effect keeps the original 10, 11 and 12.
        QCOMPARE(canvas.contents().at(i)->zValue(), unchanged ? 10.0 + i : 1.0 + i);
    }
}

void GraphEditorCanvasTest::deleting()
{
    kvtest::ModalAnswerer answerer;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(3000, 3000));
    QList<TextContent*> texts;
    for (int i = 0; i < 4; ++i)
        texts << canvas.createText(QPoint(300 + 700 * i, 300), true);
    for (int i = 0; i < 3; ++i)
        texts[i]->setSelected(true);
    // An unselected item's own request removes just that item, without asking.
    emit texts[3]->requestRemoval();
    // The removal is not finished when the signal returns, so the check waits for the event loop.
    QTRY_COMPARE(canvas.contents().size(), 3);
    QCOMPARE(answerer.count(), 0);
    // The box is modal and blocks, so the answer has to be lined up before the request that opens
    // it.
    answerer.answerNext(QMessageBox::No);
    // This item is part of the selection, so its request stands for all three selected items and
    // has to be confirmed. Answering No keeps them all.
    emit texts[0]->requestRemoval();
    QTRY_COMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Inhalt löschen"));
    QCOMPARE(answerer.last().text,
             QStringLiteral("Alle (3) ausgewählten Inhalte werden gelöscht, möchten Sie fortfahren ?"));
    QCOMPARE(canvas.contents().size(), 3);
    answerer.answerNext(QMessageBox::Yes);
    QSignalSpy deleted(&canvas, &Canvas::deleteContentSignal);
    // Called directly, the slot asks and deletes before it returns, so nothing has to be waited
    // for here.
    canvas.slotDeleteContent();
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(canvas.contents().size(), 0);
    QCOMPARE(deleted.count(), 3);
}

void GraphEditorCanvasTest::selectAllAndPaste()
{
    writeColour("tasse.png", Qt::red);
    Workflow workflow(nullptr, nullptr, article({}, { image("tasse.png", 9500, false) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(2000, 1000));
    TextContent* a = canvas.createText(QPoint(100, 100), true);
    TextContent* b = canvas.createText(QPoint(900, 100), true);
    // Moved up among the high levels, where the product image at 9500 also lies. Select-all leaves
    // this text out but takes the one at its normal height.
    b->setZValue(9100);
    QGraphicsView view(&canvas);
    view.show();
    QTest::keyClick(view.viewport(), Qt::Key_A, Qt::ControlModifier);
    QVERIFY(a->isSelected());
    QVERIFY(!b->isSelected());
    canvas.clearSelection();

    // Text of blanks alone creates no item. Blanks around real text are kept, so trimming serves
    // the emptiness test and not the content.
    QGuiApplication::clipboard()->setText("   ");
    canvas.pasteFromClipboard();
    QCOMPARE(canvas.contents().size(), 2);
    QGuiApplication::clipboard()->setText(" a ");
    canvas.pasteFromClipboard();
    QCOMPARE(canvas.contents().size(), 3);
    auto* pasted = qobject_cast<TextContent*>(canvas.contents().last());
    QVERIFY(pasted);
    // The item's HTML carries markup, so it is read back through a document to compare the plain
    // text.
    QTextDocument doc;
    doc.setHtml(pasted->toHtml());
    QCOMPARE(doc.toPlainText(), QStringLiteral(" a "));
}

void GraphEditorCanvasTest::effectsOnSelectedPictures()
{
    QTemporaryDir dir;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(3000, 1000));
    PictureContent* one = canvas.createPicture(QPoint(300, 300), true);
    PictureContent* two = canvas.createPicture(QPoint(1500, 300), true);
    TextContent* text = canvas.createText(QPoint(2500, 300), true);
    QVERIFY(one->loadFromFile(picturePath(dir, "a.png"), true, true));
    QVERIFY(two->loadFromFile(picturePath(dir, "b.png"), true, true));
    const QString html = text->toHtml();
    one->setSelected(true);
    text->setSelected(true);
    // With false the effect goes to the selected pictures, here just the first. The selected text
    // is passed over, and its HTML is compared at the end to prove it.
    canvas.slotApplyEffect(PictureEffect(PictureEffect::InvertColors), false);
    QCOMPARE(one->picture()->effects().size(), 1);
    QCOMPARE(two->picture()->effects().size(), 0);
    canvas.slotFlipHorizontally();
    QCOMPARE(one->picture()->effects().last().type, int(PictureEffect::FlipH));
    // With true the selection no longer matters, and the second picture gets the effect without
    // being selected.
    canvas.slotApplyEffect(PictureEffect(PictureEffect::InvertColors), true);
    QCOMPARE(two->picture()->effects().size(), 1);
    QCOMPARE(text->toHtml(), html);
}

void GraphEditorCanvasTest::addedTextsLieClose()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(400, 300));
    canvas.addTextContent();
    canvas.addTextContent();
    QCOMPARE(canvas.contents().size(), 2);
    const QPointF d = canvas.contents().at(0)->pos() - canvas.contents().at(1)->pos();
    // Both texts start at nearly the same place, at most 4 pixels apart on each axis. The new one
    // takes over the selection.
    QVERIFY(qAbs(d.x()) <= 4 && qAbs(d.y()) <= 4);
    QVERIFY(canvas.contents().at(1)->isSelected());
    QVERIFY(!canvas.contents().at(0)->isSelected());
}

void GraphEditorCanvasTest::dragAcceptance()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(400, 300));
    QMimeData both;
    // One picture among the files is enough. The suffix is compared without regard to case, and no
    // file is created here, so the name decides.
    both.setUrls({ QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.JPG") });
    QVERIFY(dragAccepted(canvas, QEvent::GraphicsSceneDragEnter, &both, QPointF(10, 10)));
    QMimeData texts;
    texts.setUrls({ QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/tmp/b.txt") });
    QVERIFY(!dragAccepted(canvas, QEvent::GraphicsSceneDragEnter, &texts, QPointF(10, 10)));
    QMimeData items;
    // An empty payload will do: while dragging, the presence of the format counts and not its
    // content.
    items.setData("application/x-kvitemdata", QByteArray());
    QVERIFY(dragAccepted(canvas, QEvent::GraphicsSceneDragEnter, &items, QPointF(10, 10)));
}

// The zone covers 96 to 192 on both axes, so (120, 120) lies inside and (350, 250) outside. With
// the restriction on and no zones there is no place left to drop, and a missing entry counts as
// false.
void GraphEditorCanvasTest::zonesOnly_data()
{
    QTest::addColumn<QVariant>("zonesOnly");
    QTest::addColumn<bool>("withZones");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("true over zone") << QVariant(true) << true << QPointF(120, 120) << true;
    QTest::newRow("true beside") << QVariant(true) << true << QPointF(350, 250) << false;
    QTest::newRow("true no zones") << QVariant(true) << false << QPointF(120, 120) << false;
    QTest::newRow("false") << QVariant(false) << true << QPointF(350, 250) << true;
    QTest::newRow("absent") << QVariant() << false << QPointF(350, 250) << true;
}

void GraphEditorCanvasTest::zonesOnly()
{
    QFETCH(QVariant, zonesOnly);
    QFETCH(bool, withZones);
    QFETCH(QPointF, pos);
    QFETCH(bool, accepted);
    QVariantMap art = article(withZones ? QVariantList { zone(2.54, 2.54, 2.54, 2.54) } : QVariantList {});
    // An invalid variant means that the key is left out altogether, which differs from storing
    // false.
    if (zonesOnly.isValid())
        art["ZONESONLY"] = zonesOnly;
    Workflow workflow(nullptr, nullptr, art);
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(400, 300));
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile("/tmp/b.jpg") });
    QCOMPARE(dragAccepted(canvas, QEvent::GraphicsSceneDragMove, &mime, pos), accepted);
}

void GraphEditorCanvasTest::droppingFiles()
{
    QTemporaryDir dir;
    Workflow workflow(nullptr, nullptr, article({ zone(2.54, 2.54, 2.54, 2.54) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    QMimeData mime;
    // Of the five URLs three are usable. The missing file and the web address are passed over.
    mime.setUrls({ QUrl::fromLocalFile(picturePath(dir, "1.png")), QUrl::fromLocalFile(dir.filePath("gone.png")),
                   QUrl::fromLocalFile(picturePath(dir, "2.png")), QUrl("https://example.invalid/x.png"),
                   QUrl::fromLocalFile(picturePath(dir, "3.png")) });
    // This point lies outside the zone. The pictures then start at the scene's centre, 600 / 2 and
    // 400 / 2, and not where they were dropped. Each further one is shifted by 30 both ways, and
    // skipped URLs use up no step.
    sendDrag(canvas, QEvent::GraphicsSceneDrop, &mime, QPointF(500, 350));
    QCOMPARE(canvas.contents().size(), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(canvas.contents().at(i)->pos(), QPointF(300 + 30 * i, 200 + 30 * i));
    // Inside the zone the first lands on its centre.
    QMimeData one;
    one.setUrls({ QUrl::fromLocalFile(picturePath(dir, "4.png")) });
    sendDrag(canvas, QEvent::GraphicsSceneDrop, &one, QPointF(110, 110));
    QCOMPARE(canvas.contents().size(), 4);
    QCOMPARE(canvas.contents().last()->pos(), QPointF(144, 144));

    // A drop on a picture replaces its picture and creates nothing.
    auto* target = qobject_cast<PictureContent*>(canvas.contents().last()); // topmost
    QVERIFY(target);
    QMimeData replacement;
    const QString big = picturePath(dir, "big.png", QSize(80, 80));
    replacement.setUrls({ QUrl::fromLocalFile(big) });
    const QPointF onTarget = target->pos();
    // QGraphicsScene picks the item under the cursor during the move and hands the drop to it. A
    // drop sent alone would therefore not reach the picture.
    sendDrag(canvas, QEvent::GraphicsSceneDragEnter, &replacement, onTarget);
    sendDrag(canvas, QEvent::GraphicsSceneDragMove, &replacement, onTarget);
    sendDrag(canvas, QEvent::GraphicsSceneDrop, &replacement, onTarget);
    QCOMPARE(canvas.contents().size(), 4);
    // The new size proves that the content was exchanged while the item stayed.
    QCOMPARE(target->picture()->size(), QSize(80, 80));
}

void GraphEditorCanvasTest::handingInASelection()
{
    QTemporaryDir dir;
    Workflow workflow(nullptr, nullptr, article({ zone(0, 0, 2.54, 2.54), zone(5.08, 0, 2.54, 2.54) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    QList<QVariant> entries;
    for (const char* name : { "1.png", "2.png", "3.png", "4.png" })
        entries << makeItemDataEntry(picturePath(dir, name));
    // An entry whose file is gone, with a hash that leads nowhere. It is skipped without using up
    // a zone, so the expected positions below keep alternating.
    entries.insert(1, makeItemDataEntry(dir.filePath("deleted.png"), QByteArray(32, 'a')));
    QMimeData mime;
    mime.setData("application/x-kvitemdata", encodeItemData(entries));
    canvas.SetMimeData(&mime);
    // The wait cursor has to be taken back after loading, or the whole application would keep
    // showing it.
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(canvas.contents().size(), 4);
    // The zone centres are 96 / 2 = 48 and 192 + 48 = 240. The pictures are spread evenly over
    // both zones, which is why each counter stands at 2.
    const QList<QPointF> expected { { 48, 48 }, { 240, 48 }, { 48, 48 }, { 240, 48 } };
    for (int i = 0; i < 4; ++i)
        QCOMPARE(canvas.contents().at(i)->pos(), expected[i]);
    QCOMPARE(canvas.zones().at(0).second, 2);
    QCOMPARE(canvas.zones().at(1).second, 2);
    // Dropping the payload also leaves no wait cursor behind.
    sendDrag(canvas, QEvent::GraphicsSceneDrop, &mime, QPointF(500, 350));
    QVERIFY(!QGuiApplication::overrideCursor());
    // The same payload dropped adds its four usable pictures once more.
    QCOMPARE(canvas.contents().size(), 8);
}

void GraphEditorCanvasTest::handedInDamagedPictureIsLeftOut_data()
{
    kvtest::addPictureKindRows();
}

// A picture the decoder would fill in grey never becomes part of the design:
// the selection's other pictures are placed, the damaged one is left out.
void GraphEditorCanvasTest::handedInDamagedPictureIsLeftOut()
{
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    kvtest::FixtureDir fixtures;
    QVERIFY(fixtures.isValid());
    const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("probe.jpg"));
    const QString intact = fixtures.jpeg(QStringLiteral("heil.jpg"), QSize(320, 240));
    QVERIFY(!probe.isEmpty() && !intact.isEmpty());
    Workflow workflow(nullptr, nullptr, article({ zone(0, 0, 2.54, 2.54) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    QMimeData mime;
    mime.setData("application/x-kvitemdata", encodeItemData({ makeItemDataEntry(probe), makeItemDataEntry(intact) }));
    canvas.SetMimeData(&mime);

    QStringList placed;
    for (AbstractContent* content : canvas.contents()) {
        auto* picture = qobject_cast<PictureContent*>(content);
        QVERIFY(picture && picture->picture());
        placed << picture->pictureUrls();
    }
    // The items report resolved paths. The temporary folder may itself be reached through a link,
    // so the expected names have to be resolved too.
    const QString probeFile = QFileInfo(probe).canonicalFilePath();
    const QString intactFile = QFileInfo(intact).canonicalFilePath();
    // The probe comes first in the selection. If it is accepted it has to be listed before the
    // intact picture, and if it is refused the intact one must still be placed.
    const QStringList expected = refused ? QStringList { intactFile } : QStringList { probeFile, intactFile };
    QCOMPARE(placed, expected);
}

void GraphEditorCanvasTest::placedPictureKeepsItsPlace_data()
{
    // A zone of 192 x 192 at (192, 96): its centre (288, 192) lies as far
    // below the scene top as the zone is high, one of the lines the snapping
    // pulls to.
    QTest::addColumn<bool>("handedIn");
    QTest::addColumn<QPointF>("dropped");
    QTest::newRow("file dropped into the zone") << false << QPointF(250, 150);
    QTest::newRow("selection handed in") << true << QPointF();
}

void GraphEditorCanvasTest::placedPictureKeepsItsPlace()
{
    QFETCH(bool, handedIn);
    QFETCH(QPointF, dropped);
    QTemporaryDir dir;
    Workflow workflow(nullptr, nullptr, article({ zone(5.08, 2.54, 5.08, 5.08) }));
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    QCOMPARE(canvas.zones().size(), 1);
    QCOMPARE(canvas.zones().first().first, QRectF(192, 96, 192, 192));

    QMimeData mime;
    if (handedIn) {
        mime.setData("application/x-kvitemdata", encodeItemData({ makeItemDataEntry(picturePath(dir, "1.png")) }));
        canvas.SetMimeData(&mime);
    } else {
        mime.setUrls({ QUrl::fromLocalFile(picturePath(dir, "1.png")) });
        sendDrag(canvas, QEvent::GraphicsSceneDrop, &mime, dropped);
    }
    QCOMPARE(canvas.contents().size(), 1);
    AbstractContent* picture = canvas.contents().first();
    // The centre of the zone is 192 + 192 / 2 = 288 across and 96 + 192 / 2 = 192 down. The
    // picture has to end up exactly there on both routes, and its outline with it.
    QCOMPARE(picture->pos(), QPointF(288, 192));
    QCOMPARE(picture->outline()->pos(), QPointF(288, 192));

    // A new item has its extent, and its outline follows it, from the start.
    PictureContent* fresh = canvas.createPicture(QPoint(100, 330), true);
    QCOMPARE(fresh->boundingRect(), QRectF(fresh->contentRect()));
    QVERIFY(!fresh->boundingRect().isEmpty());
    QCOMPARE(fresh->outline()->path().boundingRect(), fresh->boundingRect());

    // Moving it afterwards still snaps: down by one to the zone's centre
    // line, which is within reach, brings it back there.
    picture->setPos(QPointF(288, 195));
    // 195 is 3 away from the line at 192, well within the snap distance of 15 that new pictures
    // get.
    QCOMPARE(picture->pos(), QPointF(288, 192));
}

void GraphEditorCanvasTest::documentRoundTrip()
{
    QTemporaryDir dir;
    Workflow workflow(nullptr, nullptr, article());
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    // saveToJson() adds to the document it is given, so the two entries already in it have to
    // survive next to its own.
    QJsonDocument empty(QJsonObject { { "format", "kv" }, { "version", 2 } });
    canvas.saveToJson(empty);
    const QJsonObject top = empty.object();
    for (const char* k : { "format", "version", "metainformationen", "mode", "background", "Artikel", "current_side" })
        QVERIFY2(top.contains(k), k);
    QCOMPARE(top["content"].toArray().size(), 0);

    PictureContent* picture = canvas.createPicture(QPoint(100, 100), true);
    QVERIFY(picture->loadFromFile(picturePath(dir, "p.png"), true, true));
    TextContent* text = canvas.createText(QPoint(300, 200), true);
    text->setPlainText("Hallo");
    QVERIFY(canvas.pendingChanges());
    QJsonDocument doc;
    canvas.saveToJson(doc);
    // Saving makes the present state the reference for later changes.
    QVERIFY(!canvas.pendingChanges());
    const QJsonArray content = doc.object()["content"].toArray();
    QCOMPARE(content.size(), 2);
    for (const QJsonValue& element : content)
        QCOMPARE(element.toObject()["set-as-background"], QJsonValue(false));
    // Elements are written from bottom to top, so the picture, created first, comes before the
    // text.
    QVERIFY(content[0].toObject().contains("picture"));
    QVERIFY(content[1].toObject()["text"].toObject().contains("html-text"));

    Canvas copy(96, 96, &workflow, 0, QString(), false);
    copy.resize(QSize(600, 400));
    copy.loadFromJson(doc);
    QCOMPARE(copy.contents().size(), 2);
    auto* loaded = qobject_cast<PictureContent*>(copy.contents().first());
    QVERIFY(loaded);
    QCOMPARE(loaded->pos(), QPointF(100, 100));
    QCOMPARE(loaded->picture()->size(), QSize(40, 20));
    // Loading creates items too, but the loaded state is not to count as a change by the user.
    QVERIFY(!copy.pendingChanges());
}

// The document lacks a background and carries a foreign path and a side index below the range. The
// canvas keeps its black background and its own path, and -2 is raised to side 0.
void GraphEditorCanvasTest::documentLoadRules()
{
    QTemporaryDir dir;
    Workflow workflow(nullptr, nullptr, article());
    Canvas canvas(96, 96, &workflow, 0, QString(), false);
    canvas.setBackMode(Canvas::Black);
    canvas.setFilePath(dir.filePath("mine.kv5"));
    const QString picture = picturePath(dir, "p.png");
    const QVariantMap pictureMap { { "picture_urls", QStringList { picture } }, { "visible", true } };
    QVariantMap map { { "metainformationen", QVariantMap { { "datei", "/anders/projekt.kv5" } } },
                      { "current_side", -2 },
                      { "content", QVariantList { QVariantMap { { "picture", pictureMap }, { "text", QVariantMap() } },
                                                  QVariantMap { { "shape", QVariantMap() },
                                                                { "set-as-background", false } } } } };
    QJsonDocument doc(QJsonObject::fromVariantMap(map));
    QTest::ignoreMessage(QtWarningMsg, "Canvas::fromJson: unknown content type 'shape'");
    canvas.loadFromJson(doc);
    QCOMPARE(canvas.contents().size(), 1);
    QVERIFY(qobject_cast<PictureContent*>(canvas.contents().first()));
    QCOMPARE(canvas.backMode(), Canvas::Black);
    QCOMPARE(canvas.storedFilePath(), QFileInfo(dir.filePath("mine.kv5")).absoluteFilePath());
    QCOMPARE(canvas.sideIndex(), 0);
}

void GraphEditorCanvasTest::embeddedCanvas()
{
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(600, 400));
    // The inner canvas is a document of its own, nested under the embedded item with the same
    // content structure as the outer one.
    QVariantMap inner { { "content", QVariantList { QVariantMap { { "text", QVariantMap {
        { "html-text", "<p>innen</p>" }, { "visible", true }, { "pos", QVariantMap { { "x", 320 }, { "y", 240 } } } } } } } } };
    QVariantMap element { { "embedded-canvas", QVariantMap { { "canvas", inner }, { "visible", true } } } };
    QJsonDocument doc(QJsonObject::fromVariantMap({ { "content", QVariantList { element } } }));
    canvas.loadFromJson(doc);
    QCOMPARE(canvas.contents().size(), 1);
    auto* view = qobject_cast<CanvasViewContent*>(canvas.contents().first());
    QVERIFY(view);
    QVERIFY(view->canvas());
    QCOMPARE(view->canvas()->contents().size(), 1);

    QJsonDocument saved;
    canvas.saveToJson(saved);
    Canvas copy(96, 96, nullptr, 0, QString(), false);
    copy.loadFromJson(saved);
    auto* copied = qobject_cast<CanvasViewContent*>(copy.contents().value(0));
    QVERIFY(copied && copied->canvas());
    QCOMPARE(copied->canvas()->contents().size(), 1);

    // Lent out: red, and saved without the canvas.
    QVariant lent = view->takeResource();
    QVERIFY(lent.isValid());
    QVERIFY(!view->takeResource().isValid());
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(0);
    {
        QPainter painter(&image);
        view->drawContent(&painter, QRect(0, 0, 50, 50), Qt::IgnoreAspectRatio);
    }
    QCOMPARE(image.pixelColor(25, 25), QColor(Qt::red));
    QTest::ignoreMessage(QtWarningMsg, "CanvasViewContent::toMap: can't save canvas to xml, taken or not present");
    const QVariantMap itemMap = view->toMap(QDir()).value("embedded-canvas").toMap();
    QVERIFY(!itemMap.contains("canvas"));

    // Returning to an item that holds a canvas deletes the held one.
    QVariant other = copied->takeResource();
    // The variant carries a bare pointer without type information, so the cast has to name exactly
    // the type that was put in.
    auto* otherCanvas = static_cast<Canvas*>(other.value<void*>());
    // Now the first item holds its canvas again. The second return therefore meets an item that
    // has lent nothing and already owns a canvas, hence the two warnings.
    view->returnResource(lent);
    QPointer<Canvas> held = view->canvas();
    QTest::ignoreMessage(QtWarningMsg, "CanvasViewContent::returnResource: not taken");
    QTest::ignoreMessage(QtWarningMsg,
                         "CanvasViewContent::returnResource: we already have one canvas, shouldn't return one");
    otherCanvas->resize(QSize(400, 100));
    view->returnResource(other);
    QVERIFY(held.isNull());
    QCOMPARE(view->canvas(), otherCanvas);
    // The item takes on the shape of the returned canvas, 400 x 100. Multiplying crosswise
    // compares the ratios in whole numbers without a division.
    QCOMPARE(view->contentRect().width() * 100, view->contentRect().height() * 400);
}

void GraphEditorCanvasTest::pictureQualityAndCrop()
{
    QTemporaryDir dir;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(1200, 800));
    PictureContent* picture = canvas.createPicture(QPoint(600, 400), true);
    QVERIFY(picture->loadFromFile(picturePath(dir, "q.png", QSize(3000, 2000)), true, false));
    picture->resizeContents(QRect(-300, -200, 600, 400));
    QSignalSpy quality(picture, &PictureContent::SetQualiLabel);
    picture->QualityCheck(canvas.modeInfo());
    QCOMPARE(quality.count(), 1);
    // 600 scene pixels at 96 dpi are 6.25 inches, and 3000 / 6.25 = 480 dots per inch; vertically
    // 2000 pixels over 400 give the same. The second value is the default print resolution.
    QCOMPARE(quality.first().at(0).toInt(), 480);
    QCOMPARE(quality.first().at(1).toInt(), 300);

    picture->resizeContents(QRect(-150, -150, 300, 300));
    picture->addEffect(PictureEffect(PictureEffect::Crop, 0, QRect(0, 0, 200, 100)));
    // The frame was square and takes the 2 : 1 shape of the cropped area, centred on the origin as
    // before.
    QCOMPARE(picture->contentRect(), QRect(-200, -100, 400, 200));
    // An empty crop changes no size.
    picture->addEffect(PictureEffect(PictureEffect::Crop, 0, QRect()));
    QCOMPARE(picture->contentRect(), QRect(-200, -100, 400, 200));

    // White turns transparent; orientation 6 is shown turned, 2 as stored.
    QImage white(10, 10, QImage::Format_RGB32);
    white.fill(Qt::white);
    QVERIFY(white.save(dir.filePath("w.png")));
    QVERIFY(picture->loadFromFile(dir.filePath("w.png"), false, false));
    QCOMPARE(qAlpha(picture->picture()->toImage().pixel(5, 5)), 0);
    for (int orientation : { 6, 2 }) {
        const QString jpeg = dir.filePath(QString("o%1.jpg").arg(orientation));
        QVERIFY(kvtest::writeJpeg(jpeg, QSize(60, 20), orientation));
        QVERIFY(picture->loadFromFile(jpeg, true, false));
        QCOMPARE(picture->picture()->size(), orientation == 6 ? QSize(20, 60) : QSize(60, 20));
    }
}

void GraphEditorCanvasTest::pictureLookup()
{
    kvtest::ModalAnswerer answerer;
    QTemporaryDir dir;
    QDir project(dir.path());
    project.mkpath("sub");
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.setFilePath(project.filePath("design.kv5"));

    // Moved into a sub-folder: found by the scan; a case-only match after.
    picturePath(dir, "sub/moved.png");
    picturePath(dir, "sub/Other.PNG");
    QVariantMap map { { "relativeFilePath", "moved.png" }, { "picture_urls", QStringList { "/gone/moved.png" } } };
    PictureContent* a = canvas.createPicture(QPoint(0, 0), false);
    QVERIFY(a->fromMap(map, project, canvas.storedFilePath()));
    QCOMPARE(a->pictureUrls().last(), project.filePath("sub/moved.png"));
    QVariantMap caseMap { { "relativeFilePath", "other.png" } };
    PictureContent* b = canvas.createPicture(QPoint(0, 0), false);
    QVERIFY(b->fromMap(caseMap, project, canvas.storedFilePath()));
    QCOMPARE(b->pictureUrls().last(), project.filePath("sub/Other.PNG"));

    // The asset copy named by a valid hash; the stored URLs stay.
    const QByteArray hash(32, 'c');
    project.mkpath("design_KalvoraV5");
    // The asset folder sits beside the design file and is named after it, here design plus the
    // suffix. The unusual size of 7 x 7 shows that this very file was loaded.
    picturePath(dir, "design_KalvoraV5/" + QString::fromLatin1(hash) + ".png", QSize(7, 7));
    QVariantMap assetMap { { "Hash", QString::fromLatin1(hash) }, { "picture_urls", QStringList { "/weg/bild.png" } } };
    PictureContent* c = canvas.createPicture(QPoint(0, 0), false);
    QVERIFY(c->fromMap(assetMap, project, canvas.storedFilePath()));
    QCOMPARE(c->picture()->size(), QSize(7, 7));
    QCOMPARE(c->pictureUrls(), QStringList { "/weg/bild.png" });
    // Web URLs only: neither relativeFilePath nor Hash.
    PictureContent* d = canvas.createPicture(QPoint(0, 0), false);
    QVariantMap web { { "picture_urls", QStringList { "https://example.invalid/a.png" } } };
    // Both answers are lined up in advance, because fromMap() opens the dialogs one after the
    // other and does not return in between.
    answerer.answerNext(QMessageBox::Ok);
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    QVERIFY(!d->fromMap(web, project, canvas.storedFilePath()));
    QCOMPARE(d->toMap(project).value("picture").toMap().contains("relativeFilePath"), false);
    QCOMPARE(d->toMap(project).value("picture").toMap().contains("Hash"), false);
    // The missing-file box, then the cancelled file dialog, and nothing more.
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.records().first().title, QStringLiteral("Fehlende Bilddatei"));
}

void GraphEditorCanvasTest::selectionPanel()
{
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Yes);
    QTemporaryDir dir;
    // Outlives the canvas, which announces an empty panel as it goes.
    QList<QWidget*> panels;
    Canvas canvas(96, 96, nullptr, 0, QString(), false);
    canvas.resize(QSize(3000, 1000));
    // The canvas hands out a new panel through this signal when the selection changes, so the last
    // one collected describes the current selection.
    connect(&canvas, &Canvas::showPropertiesWidget, this, [&panels](QWidget* w) { panels << w; });
    QList<PictureContent*> pictures;
    for (int i = 0; i < 3; ++i) {
        pictures << canvas.createPicture(QPoint(300 + 800 * i, 300), true);
        QVERIFY(pictures.last()->loadFromFile(picturePath(dir, QString("%1.png").arg(i)), true, true));
        pictures.last()->setSelected(true);
    }
    QVERIFY(!panels.isEmpty());
    auto* panel = qobject_cast<SelectionProperties*>(panels.last());
    QVERIFY(panel);
    QCOMPARE(panel->label()->text(), QStringLiteral("3 Bilder ausgewählt"));
    // Two pictures and one text stay selected. The number is still 3, but with mixed kinds the
    // label speaks of objects instead of pictures.
    pictures[2]->setSelected(false);
    canvas.createText(QPoint(2900, 900), true)->setSelected(true);
    panel = qobject_cast<SelectionProperties*>(panels.last());
    QVERIFY(panel);
    QCOMPARE(panel->label()->text(), QStringLiteral("3 Objekte ausgewählt"));
    panel->deleteButton()->click();
    QCOMPARE(canvas.contents().size(), 4); // queued: after the click returned
    // Of the four items the three selected ones go. The picture taken out of the selection above
    // is left.
    QTRY_COMPARE(canvas.contents().size(), 1);
    // The test has collected the panels and deletes them here. The list is emptied as well, since
    // the canvas still appends to it while it is destroyed and no dead pointers should remain in
    // it.
    qDeleteAll(panels);
    panels.clear();
}

KV_TEST_MAIN(GraphEditorCanvasTest)
#include "tst_grapheditor_canvas.moc"
