// The canvas text item and its edit dialog.
#include "KvTest.h"

#include "AbstractScene.h"
#include "ContentProperties.h"
#include "TextConfigDialog.h"
#include "TextContent.h"
#include "TextEdit.h"
#include "TextProperties.h"

#include <QFontMetrics>
#include <QGraphicsSceneMouseEvent>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Concrete scene for the items under test. It is declared first in each test, because locals are
// destroyed in reverse order and the items on the stack then go before the scene they were given.
class TextScene : public AbstractScene
{
public:
    TextScene()
        : AbstractScene(nullptr, false)
    {
        resize(QSize(1000, 800));
    }
};

// Finds a push button by object name at any depth below the dialog. The result is null when the
// name or the type doesn't match, which is why dialogForm tests both pointers before it reads
// their texts.
QPushButton* button(TextConfigDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// Asks a fresh document for Qt's default margin instead of hard-coding it. A margin of 4.0 gives
// 4, so both sides together take 8 pixels.
int documentMargin()
{
    return int(QTextDocument().documentMargin());
}

} // namespace

// Each test builds its own scene and item, so no test depends on what another one left behind.
// Text is mostly checked by feeding the item's HTML to a separate QTextDocument and reading the
// plain text back, which keeps the checks independent of the markup Qt writes. The dialog tests
// edit the dialog's own editor and then look at whether the item changed.
class GraphEditorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void newTextShowsPlaceholder();
    void settingTextClearsNewFlag_data();
    void settingTextClearsNewFlag();
    void spacesHaveOnlyMargins();
    void emptyTextIsOneLine();
    void sizeFollowsText();
    void heightForWidthKeepsTextRatio();
    void doubleClickTurnsBackOpensNothing();
    void panelShowsCommonControls();
    void dialogForm();
    void okShrinksToNaturalSize();
    void cancelLeavesItemAlone();
    void savedKeys();
    void loadRestoresTextAndCommonKeys();
};

// A new item starts with a hint as its text. The 15 and 16 given to the constructor come back as
// snap distance and handle size.
void GraphEditorTextTest::newTextShowsPlaceholder()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    QVERIFY(text.isNew());
    QCOMPARE(text.toolTip(), QStringLiteral("rechts klicken um den Text zu ändern"));
    QTextDocument document;
    document.setHtml(text.toHtml());
    QCOMPARE(document.toPlainText(), QStringLiteral("rechts klicken zum ändern..."));
    QCOMPARE(text.defaultFont().pointSize(), 16);
    QCOMPARE(text.contentName(), QStringLiteral("Text"));
    QVERIFY(text.isConfigurable());
    QCOMPARE(text.snapDistance(), 15);
    QCOMPARE(text.handleSize(), 16);
    QVERIFY(text.zone().isEmpty());
    // Laid out to its natural size, centred on the origin.
    QVERIFY(text.contentRect().width() > 100);
    // An integer rectangle of even width has no exact middle: a width of 100 runs from -50 to 49.
    // One pixel of tolerance covers that.
    QVERIFY(qAbs(text.contentRect().center().x()) <= 1);
}

void GraphEditorTextTest::settingTextClearsNewFlag_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("plain text") << 0;
    QTest::newRow("html") << 1;
    QTest::newRow("map") << 2;
}

// The flag has to fall on each way of setting a text, so the rows run the same checks after
// setPlainText, setHtml and fromMap.
void GraphEditorTextTest::settingTextClearsNewFlag()
{
    QFETCH(int, how);
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    // fromMap takes the inner map directly. toMap wraps that same map under the key "text", as
    // savedKeys shows.
    QVariantMap map{{"html-text", "<p>Hallo</p>"}, {"visible", true}};
    if (how == 0)
        text.setPlainText(QStringLiteral("Hallo"));
    else if (how == 1)
        text.setHtml(QStringLiteral("<p>Hallo</p>"));
    else
        QVERIFY(text.fromMap(map, QDir(), QString()));
    QVERIFY(!text.isNew());
    QVERIFY(text.toHtml().contains(QLatin1String("Hallo")));
}

// Text made of spaces collapses to the margins in both directions, 8 x 8 pixels for a margin of 4.
// A truly empty text differs: it keeps the height of one line, see emptyTextIsOneLine.
void GraphEditorTextTest::spacesHaveOnlyMargins()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("     "));
    const int margins = 2 * documentMargin();
    QCOMPARE(text.contentRect().height(), margins);
    QCOMPARE(text.contentRect().width(), margins);
}

void GraphEditorTextTest::emptyTextIsOneLine()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QString());
    const int height = text.contentRect().height() - 2 * documentMargin();
    // One line of the text's default font, 16 pt.
    QFont big;
    big.setPointSize(16);
    // QFont without arguments takes the application's family, so this holds only while the item's
    // default font uses that family too.
    QCOMPARE(height, QFontMetrics(big).height());
}

void GraphEditorTextTest::sizeFollowsText()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("kurz"));
    const QRect shortRect = text.contentRect();
    text.setPlainText(QStringLiteral("ein deutlich längerer Text"));
    const QRect longRect = text.contentRect();
    QVERIFY(longRect.width() > shortRect.width());
    // The longer text has no line break, so it must grow sideways only and not wrap.
    QCOMPARE(longRect.height(), shortRect.height());
    text.setPlainText(QStringLiteral("zwei\nZeilen"));
    QVERIFY(text.contentRect().height() > shortRect.height());
    // Centred on the origin: left -(w / 2), right w - w / 2 - 1.
    const QRect r = text.contentRect();
    QCOMPARE(r.left(), -(r.width() / 2));
    QCOMPARE(r.top(), -(r.height() / 2));
    // QRectF built from a QRect keeps its width and height, so the two can be compared directly
    // even though QRect::right() is one less than left plus width.
    QCOMPARE(text.boundingRect(), QRectF(r));
}

void GraphEditorTextTest::heightForWidthKeepsTextRatio()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("Verhältnis"));
    const QRect r = text.contentRect();
    // Multiplying before dividing keeps the integers exact: for 80 x 30 this is 2 * 80 * 30 / 80 =
    // 60.
    QCOMPARE(text.contentHeightForWidth(2 * r.width()), 2 * r.width() * r.height() / r.width());
    // With true the height comes from the ratio and the requested 600 is not used: an 80 x 30 text
    // becomes 600 x 225. With false, as in cancelLeavesItemAlone, the rectangle is taken as given.
    text.resizeContents(QRect(-300, -300, 600, 600), true);
    QCOMPARE(text.contentRect().height(), 600 * r.height() / r.width());
}

void GraphEditorTextTest::doubleClickTurnsBackOpensNothing()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPos(300, 250);
    text.setRotation(30);
    // The spy has to be connected before the event is sent, since it records only what is emitted
    // afterwards.
    QSignalSpy editing(&text, &AbstractContent::requestEditing);
    QGraphicsSceneMouseEvent event(QEvent::GraphicsSceneMouseDoubleClick);
    event.setButton(Qt::LeftButton);
    scene.sendEvent(&text, &event);
    QCOMPARE(text.rotation(), 0.0);
    QCOMPARE(editing.count(), 0);
}

void GraphEditorTextTest::panelShowsCommonControls()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    // Created without a parent, so the scoped pointer owns the panel. Declared after the item, it
    // is also destroyed before the item.
    QScopedPointer<ContentProperties> panel(text.createPropertyWidget(nullptr));
    QVERIFY(qobject_cast<TextProperties*>(panel.data()));
    // The panel is never shown, so isVisible() would be false for all its controls. isHidden()
    // tells which ones were hidden explicitly.
    QVERIFY(!panel->cConfigure->isHidden());
    QVERIFY(!panel->cFxCombo->isHidden());
    QVERIFY(panel->cOpacity->isHidden());
    QVERIFY(panel->cBottomMerge->findChildren<QWidget*>().isEmpty());
}

void GraphEditorTextTest::dialogForm()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setHtml(QStringLiteral("<p>Gruß <b>fett</b></p>"));
    TextConfigDialog dialog(&text, nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Text bearbeiten"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
    QVERIFY(dialog.isSizeGripEnabled());
    QVERIFY(button(dialog, "pushButton") && button(dialog, "pushButton_2"));
    QCOMPARE(button(dialog, "pushButton")->text(), QStringLiteral("Abbrechen"));
    QCOMPARE(button(dialog, "pushButton_2")->text(), QStringLiteral("OK"));
    QVERIFY(!button(dialog, "pushButton")->icon().isNull());
    QVERIFY(!button(dialog, "pushButton_2")->icon().isNull());
    auto* layout = dialog.findChild<QVBoxLayout*>(QStringLiteral("verticalLayout"));
    QVERIFY(layout);
    QCOMPARE(layout->indexOf(dialog.editor()), 0);
    QCOMPARE(dialog.editor()->text(Qt::PlainText), QStringLiteral("Gruß fett"));
}

// After OK the item drops the size it was stretched to and takes the one its new text needs.
void GraphEditorTextTest::okShrinksToNaturalSize()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("alt"));
    text.resizeContents(QRect(-400, -200, 800, 400), false);

    TextConfigDialog dialog(&text, nullptr);
    dialog.editor()->textEdit()->setPlainText(QStringLiteral("neu"));
    dialog.show();
    // The dialog was opened with show(), which doesn't block, so the click can be made from here
    // and its effect checked in the next line.
    button(dialog, "pushButton_2")->click();
    QVERIFY(!dialog.isVisible());

    // A second item with the same HTML supplies the expected rectangle, so no font-dependent pixel
    // numbers are needed.
    TextContent natural(true, &scene, nullptr, 15, 16);
    natural.setHtml(text.toHtml());
    QCOMPARE(text.contentRect(), natural.contentRect());
    QVERIFY(text.contentRect().width() < 800);
    QTextDocument document;
    document.setHtml(text.toHtml());
    QCOMPARE(document.toPlainText(), QStringLiteral("neu"));
}

void GraphEditorTextTest::cancelLeavesItemAlone()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("bleibt"));
    text.resizeContents(QRect(-400, -200, 800, 400), false);
    // Taken before the dialog exists, so a change made while the dialog loads the text would be
    // noticed as well.
    const QString html = text.toHtml();

    TextConfigDialog dialog(&text, nullptr);
    dialog.editor()->textEdit()->setPlainText(QStringLiteral("verworfen"));
    dialog.show();
    button(dialog, "pushButton")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(text.toHtml(), html);
    QCOMPARE(text.contentRect(), QRect(-400, -200, 800, 400));
}

void GraphEditorTextTest::savedKeys()
{
    TextScene scene;
    TextContent text(true, &scene, nullptr, 15, 16);
    text.setPlainText(QStringLiteral("gespeichert"));
    const QVariantMap map = text.toMap(QDir());
    QCOMPARE(map.keys(), QStringList{"text"});
    const QVariantMap inner = map.value("text").toMap();
    for (const char* key : {"html-text", "default-font", "shape", "rect", "zone", "pos", "zvalue", "visible"})
        QVERIFY2(inner.contains(QLatin1String(key)), key);
    // The whole map is compared, so an additional key in "shape" fails too. The outer parentheses
    // keep the macro from splitting the initializer at its comma.
    QCOMPARE(inner.value("shape").toMap(), (QVariantMap{{"font-enabled", false}}));
    const QVariantMap font = inner.value("default-font").toMap();
    QCOMPARE(font.value("font-size").toInt(), 16);
    QCOMPARE(font.value("font-family").toString(), text.defaultFont().family());
    QVERIFY(inner.value("html-text").toString().contains(QLatin1String("gespeichert")));
}

// Takes an item through toMap and fromMap into a second one. Only the font size is altered on the
// way, from 16 to 20, to prove that it is read from the map and isn't just the default.
void GraphEditorTextTest::loadRestoresTextAndCommonKeys()
{
    TextScene scene;
    TextContent original(true, &scene, nullptr, 15, 16);
    original.setHtml(QStringLiteral("<p>zurück <i>geladen</i></p>"));
    original.setPos(320, 260);
    original.setRotation(45);
    QVariantMap inner = original.toMap(QDir()).value("text").toMap();
    inner.insert("default-font", QVariantMap{{"font-family", original.defaultFont().family()}, {"font-size", 20}});

    TextContent read(false, &scene, nullptr, 15, 16);
    QVERIFY(read.fromMap(inner, QDir(), QString()));
    QVERIFY(!read.isNew());
    QCOMPARE(read.defaultFont().pointSize(), 20);
    // The rectangle must match the original although the default font is now larger.
    QCOMPARE(read.contentRect(), original.contentRect());
    QCOMPARE(read.pos(), QPointF(320, 260));
    QCOMPARE(read.rotation(), 45.0);
    QTextDocument document;
    document.setHtml(read.toHtml());
    QCOMPARE(document.toPlainText(), QStringLiteral("zurück geladen"));
}

// The class is declared in a .cpp file, so the moc output has to be included here for its
// meta-object to be compiled.
KV_TEST_MAIN(GraphEditorTextTest)
#include "tst_grapheditor_text.moc"
