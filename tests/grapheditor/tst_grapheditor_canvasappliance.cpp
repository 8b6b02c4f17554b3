// The canvas appliance: its side panel, the print sides stored in the
// article map, the side switch, the option choice, the side render and the
// property panel of the selection.
#include "KvTest.h"

#include "Canvas.h"
#include "CanvasAppliance.h"
#include "CanvasModeInfo.h"
#include "GraphicFile.h"
#include "GroupBoxWidget.h"
#include "TextContent.h"
#include "Workflow.h"

#include <QPointer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

// One entry of the SIDES list. Width and height are centimetres: the size tests expect 21 at 300
// dpi to become 21 / 2.54 * 300 = 2480 pixels. The keys are the ones the article map uses, so a
// typing error here would look like a missing value.
QVariantMap side(const QString& name, double w, double h, double dpi = 300, bool landscape = false)
{
    return { { "BEZEICHNUNG", name }, { "w", w }, { "h", h }, { "dpi", dpi }, { "landscape", landscape } };
}

// Builds the article map around a list of sides. Entries of more are inserted last and replace a
// key of the same name, so a SIDES entry in more would win over the first argument.
QVariantMap withSides(const QVariantList& sides, const QVariantMap& more = {})
{
    QVariantMap map { { "KURZBEZEICHNUNG", "Tasse" }, { "SIDES", sides } };
    for (auto it = more.constBegin(); it != more.constEnd(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// The two sides differ in size on purpose: at 300 dpi they give 2362 x 1181 and 1181 x 590 pixels,
// by which sideSwitch() tells which side the canvas was made for.
QVariantMap twoSides()
{
    return withSides({ side("Vorne", 20, 10), side("Hinten", 10, 5) });
}

// Only puts the path together and creates nothing, so a folder found here was made by the code
// under test.
QDir dataFolder(const char* name)
{
    return QDir(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name));
}

// A workflow without container holding the article map, with one canvas
// and its appliance for a side, as the workflow's master command makes them.
struct Editor
{
    // The workflow needs the article first and gets its side number before the canvas and the
    // appliance are made. The same number goes to all three, so they start out on the same side.
    explicit Editor(const QVariantMap& artikel, int side = 0)
        : workflow(nullptr, nullptr, artikel)
    {
        workflow.SetSide(side);
        canvas = new Canvas(96, 96, &workflow, side, QString(), true);
        appliance = std::make_unique<CanvasAppliance>(canvas, nullptr, side);
    }
    // The appliance does not delete its canvas, so it is taken out and deleted here. This runs
    // before the members are destroyed, which means the workflow the canvas points to is still
    // alive. After appliance.reset() there is nothing to take from, and the test must delete the
    // canvas itself.
    ~Editor()
    {
        if (appliance)
            delete appliance->takeCanvas();
    }

    // Reads the article anew on each call and returns a copy, so a list kept by a test stays a
    // snapshot from before later changes.
    QVariantList sides() const { return workflow.GetArtikel().value("SIDES").toList(); }

    // Declared first, therefore built first and destroyed last; the canvas holds a pointer to it.
    Workflow workflow;
    // A plain pointer without ownership. It still holds its old address after the canvas is
    // deleted.
    Canvas* canvas;
    std::unique_ptr<CanvasAppliance> appliance;
};

QStringList comboTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class GraphEditorCanvasApplianceTest : public QObject
{
    Q_OBJECT

private slots:
    void publishedBoxesAndTitle();
    void sideCombo_data();
    void sideCombo();
    void optionBox_data();
    void optionBox();
    void optionChoiceWritesArticle();
    void sizeOfTheSide_data();
    void sizeOfTheSide();
    void storedSidesAndCount();
    void saveToMapWithAndWithoutSides();
    void sideRender();
    void sideSwitch();
    void propertiesPanel();
    void saveAndLoadButtons();
    void withoutSides();
    void deletedWithItsCanvas();
};

// Checks what the appliance offers to the window around it: name, scene, title and the boxes in
// their order. The title is taken from the canvas, so it has to change with the canvas's file
// path.
void GraphEditorCanvasApplianceTest::publishedBoxesAndTitle()
{
    Editor editor(twoSides());
    CanvasAppliance& appliance = *editor.appliance;
    QCOMPARE(appliance.applianceName(), QString("Canvas"));
    QCOMPARE(appliance.applianceScene(), static_cast<AbstractScene*>(editor.canvas));
    QCOMPARE(appliance.applianceWindowTitle(), editor.canvas->prettyBaseName());
    Ui_CanvasApplianceElements& ui = appliance.form();
    QCOMPARE(appliance.topbarWidgets(),
             (QList<QWidget*> { ui.addContentBox, ui.canvasOptionBox, ui.propertiesBox, ui.fileBox }));
    QCOMPARE(ui.fileBox->property("@rechteSeite").toBool(), true);
    // A property that was never set reads as an invalid QVariant and gives false, so this holds
    // whether the box carries the value false or no such property.
    QCOMPARE(ui.addContentBox->property("@rechteSeite").toBool(), false);
    QVERIFY(ui.propertiesBox->isCollapsed());
    // qobject_cast depends on Qt's meta-object data, static_cast on the compiler. Both must arrive
    // at the same base; a null pointer on the left would mean that Qt does not know the relation.
    QCOMPARE(qobject_cast<PlugGui::AbstractAppliance*>(&appliance), static_cast<PlugGui::AbstractAppliance*>(&appliance));

    QTemporaryDir dir;
    // No file is written. The title comes from the path alone, without folder and suffix.
    editor.canvas->setFilePath(dir.filePath("Becher.kv5"));
    QCOMPARE(appliance.applianceWindowTitle(), QString("Becher"));

    // A new text from the insert box is selected on the canvas.
    QSignalSpy created(editor.canvas, &Canvas::createContentSignal);
    ui.bText->click();
    QCOMPARE(created.count(), 1);
    QCOMPARE(editor.canvas->contents().size(), 1);
}

// A single side leaves nothing to choose, so its row expects no names. In the last row the
// workflow asks for side 2 while the list ends at index 1, and the appliance falls back to side 0.
void GraphEditorCanvasApplianceTest::sideCombo_data()
{
    QTest::addColumn<QVariantList>("sides");
    QTest::addColumn<int>("workflowSide");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("current");

    QTest::newRow("one side") << QVariantList { side("Vorne", 10, 10) } << 0 << QStringList() << 0;
    QTest::newRow("three sides")
        << QVariantList { side("Vorne", 10, 10), side("Hinten", 10, 10), side("Boden", 5, 5) } << 2
        << QStringList { "Vorne", "Hinten", "Boden" } << 2;
    QTest::newRow("side beyond the list")
        << QVariantList { side("Vorne", 10, 10), side("Hinten", 10, 10) } << 2 << QStringList { "Vorne", "Hinten" }
        << 0;
}

void GraphEditorCanvasApplianceTest::sideCombo()
{
    QFETCH(QVariantList, sides);
    QFETCH(int, workflowSide);
    QFETCH(QStringList, names);
    QFETCH(int, current);

    Editor editor(withSides(sides), workflowSide);
    Ui_CanvasApplianceElements& ui = editor.appliance->form();
    QCOMPARE(comboTexts(ui.cbSide), names);
    // isHidden() is used because the form is never shown here: isVisible() would be false for a
    // widget the code left visible, too.
    QCOMPARE(ui.cbSide->isHidden(), names.isEmpty());
    QCOMPARE(ui.lbSide->isHidden(), names.isEmpty());
    QCOMPARE(editor.appliance->currentSide(), current);
    if (!names.isEmpty())
        QCOMPARE(ui.cbSide->currentIndex(), current);
    // Without a product option the box only opens for sides.
    QCOMPARE(ui.canvasOptionBox->isCollapsed(), names.isEmpty());
    QVERIFY(ui.cbOption_2->isHidden() && ui.lbOption_2->isHidden());
}

// The type is compared with regard to case: "combo" still sets the label but leaves label and
// combo hidden. Without a BEZEICHNUNG the label text stays "Option:" and the combo is not filled.
void GraphEditorCanvasApplianceTest::optionBox_data()
{
    QTest::addColumn<QVariantMap>("option");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("current");

    // QVariantMap sorts by key, so the combo lists A's text "Rot" before B's "Blau" although B is
    // written first here. The selected key "B" is therefore index 1.
    const QVariantMap items { { "B", "Blau" }, { "A", "Rot" } };
    QTest::newRow("no name") << QVariantMap { { "TYP", "Combo" }, { "ITEMS", items } } << "Option:" << false
                             << QStringList() << -1;
    QTest::newRow("lower-case combo")
        << QVariantMap { { "BEZEICHNUNG", "Farbe" }, { "TYP", "combo" }, { "ITEMS", items } } << "Farbe:" << false
        << QStringList() << -1;
    QTest::newRow("combo")
        << QVariantMap { { "BEZEICHNUNG", "Farbe" }, { "TYP", "Combo" }, { "ITEMS", items }, { "ITEM_SELECTED", "B" } }
        << "Farbe:" << true << QStringList { "Rot", "Blau" } << 1;
}

void GraphEditorCanvasApplianceTest::optionBox()
{
    QFETCH(QVariantMap, option);
    QFETCH(QString, label);
    QFETCH(bool, shown);
    QFETCH(QStringList, items);
    QFETCH(int, current);

    Editor editor(withSides({ side("Vorne", 10, 10) }, { { "MAINOPTION", option } }));
    Ui_CanvasApplianceElements& ui = editor.appliance->form();
    QCOMPARE(ui.lbOption->text(), label);
    QCOMPARE(!ui.lbOption->isHidden(), shown);
    QCOMPARE(!ui.cbOption->isHidden(), shown);
    QCOMPARE(comboTexts(ui.cbOption), items);
    QCOMPARE(ui.cbOption->currentIndex(), current);
    // A MAINOPTION entry opens the box in each row, even where its combo stays hidden. Compare
    // sideCombo(), where a single side without that entry leaves the box collapsed.
    QVERIFY(!ui.canvasOptionBox->isCollapsed());
    // Filling the combo chose nothing.
    QCOMPARE(editor.workflow.GetArtikel().value("MAINOPTION").toMap(), option);
}

// The article must receive the key of the chosen item, not its text or index. "B" is preselected
// at index 1, so choosing index 0 is a real change; a combo signals nothing when the index stays
// the same.
void GraphEditorCanvasApplianceTest::optionChoiceWritesArticle()
{
    const QVariantMap option { { "BEZEICHNUNG", "Farbe" }, { "TYP", "Combo" },
                               { "ITEMS", QVariantMap { { "B", "Blau" }, { "A", "Rot" } } }, { "ITEM_SELECTED", "B" } };
    Editor editor(withSides({ side("Vorne", 10, 10) }, { { "MAINOPTION", option } }));
    editor.appliance->form().cbOption->setCurrentIndex(0);
    QCOMPARE(editor.workflow.GetArtikel().value("MAINOPTION").toMap().value("ITEM_SELECTED").toString(),
             QString("A"));
}

void GraphEditorCanvasApplianceTest::sizeOfTheSide_data()
{
    QTest::addColumn<QVariantList>("sides");
    QTest::addColumn<int>("side");
    QTest::addColumn<QSize>("printPixels");
    QTest::addColumn<float>("dpi");
    QTest::addColumn<bool>("landscape");

    // Pixels are cut off, not rounded: 29.7 / 2.54 * 300 is 3507.9 and gives 3507.
    QTest::newRow("A4 at 300") << QVariantList { side("Vorne", 21, 29.7) } << 0 << QSize(2480, 3507) << 300.0f
                               << false;
    // The dpi value loses its fraction before the size is worked out: 5.08 cm are two inches, so 2
    // * 299 = 598, where 299.9 would have given 599. The landscape flag is passed on without
    // swapping width and height.
    QTest::newRow("dpi truncated") << QVariantList { side("Vorne", 2.54, 5.08, 299.9, true) } << 0 << QSize(299, 598)
                                   << 299.0f << true;
    // Side 1 counts with its own dpi: one inch by two at 100 dpi is 100 x 200. Side 0 would have
    // given 3000 x 3000.
    QTest::newRow("the side it is made for")
        << QVariantList { side("Vorne", 25.4, 25.4), side("Hinten", 2.54, 5.08, 100) } << 1 << QSize(100, 200)
        << 100.0f << false;
}

void GraphEditorCanvasApplianceTest::sizeOfTheSide()
{
    QFETCH(QVariantList, sides);
    // From here on the name side is the row's index and hides the helper function above.
    QFETCH(int, side);
    QFETCH(QSize, printPixels);
    QFETCH(float, dpi);
    QFETCH(bool, landscape);

    Editor editor(withSides(sides), side);
    const CanvasModeInfo* mode = editor.canvas->modeInfo();
    QCOMPARE(mode->projectMode(), CanvasModeInfo::ExactSizeProject);
    QCOMPARE(mode->fixedPrinterPixels(), printPixels);
    QCOMPARE(mode->printDpi(), dpi);
    QCOMPARE(mode->printLandscape(), landscape);
}

// Adding or clearing content writes the design into the article under CURRENT_CA of the canvas's
// side. The count covers the sides whose stored design has content.
void GraphEditorCanvasApplianceTest::storedSidesAndCount()
{
    // Side 0 holds a design already; the editor works on side 1.
    Editor first(twoSides());
    first.canvas->addTextContent();
    QCOMPARE(first.appliance->applianceSides(), 1);
    const QVariantList stored = first.sides();
    QCOMPARE(stored.size(), 2);
    QCOMPARE(stored.at(0).toMap().value("CURRENT_CA").toMap().value("content").toList().size(), 1);
    QVERIFY(!stored.at(1).toMap().contains("CURRENT_CA"));
    // The stored side holds no side contents itself.
    const QVariantList nested
        = stored.at(0).toMap().value("CURRENT_CA").toMap().value("Artikel").toMap().value("SIDES").toList();
    // A stored design carries its own copy of the article. Its sides must come without designs, or
    // a design would contain earlier designs, nested deeper with further storing.
    QCOMPARE(nested.size(), 2);
    for (const QVariant& entry : nested)
        QVERIFY(!entry.toMap().contains("CURRENT_CA"));

    // The second editor starts from the article the first one filled, so the count it announces
    // goes from 1 to 2 with its first text.
    Editor second(first.workflow.GetArtikel(), 1);
    QSignalSpy announced(second.appliance.get(), &CanvasAppliance::AdditionalSideSignal);
    second.canvas->addTextContent();
    QCOMPARE(announced.count(), 1);
    QCOMPARE(announced.first().value(0).toInt(), 2);
    // Storing side 1 must leave the design of side 0 as it was.
    QCOMPARE(second.sides().at(0).toMap().value("CURRENT_CA"), stored.at(0).toMap().value("CURRENT_CA"));

    // A side whose stored design is empty does not count.
    second.canvas->clearContent();
    QCOMPARE(announced.last().value(0).toInt(), 1);
}

// The flag decides whether the article inside the saved map keeps the designs of its sides. The
// canvas's own content is written the same either way.
void GraphEditorCanvasApplianceTest::saveToMapWithAndWithoutSides()
{
    Editor editor(twoSides());
    editor.canvas->addTextContent();

    const QVariantMap without = editor.appliance->applianceSaveToMap(false);
    for (const char* key : { "format", "version", "metainformationen", "mode", "background", "content", "Artikel",
                             "current_side" })
        QVERIFY2(without.contains(key), key);
    const QVariantList plain = without.value("Artikel").toMap().value("SIDES").toList();
    QCOMPARE(plain.size(), 2);
    for (const QVariant& entry : plain)
        QVERIFY(!entry.toMap().contains("CURRENT_CA"));

    const QVariantMap with = editor.appliance->applianceSaveToMap(true);
    const QVariantList full = with.value("Artikel").toMap().value("SIDES").toList();
    QCOMPARE(full.size(), 2);
    QCOMPARE(full.at(0).toMap().value("CURRENT_CA").toMap().value("content").toList().size(), 1);
    QVERIFY(!full.at(1).toMap().contains("CURRENT_CA"));
    QCOMPARE(with.value("content"), without.value("content"));
}

void GraphEditorCanvasApplianceTest::sideRender()
{
    Editor editor(withSides({ side("Vorne", 21, 29.7) }));
    editor.canvas->addTextContent();
    const QString picture = dataFolder("Images").filePath("temp.jpg");
    const QString thumbnail = dataFolder("MediumThumbnails").filePath("temp.jpg");

    editor.appliance->saveImage();
    // A file that is missing or cannot be decoded gives a null image of size 0 x 0, so the size
    // check also proves that the file was written.
    QImage rendered(picture);
    QCOMPARE(rendered.size(), QSize(2480, 3507));
    // The picture is scaled down to a height of 191 in its own ratio: 2480 * 191 / 3507 = 135.
    QCOMPARE(QImage(thumbnail).size(), QSize(135, 191));

    // A second render of another side size overwrites the same two files.
    Editor other(withSides({ side("Vorne", 2.54, 2.54) }));
    // Nothing was added to this canvas, so the stored side checked below does not come from adding
    // an item.
    other.appliance->saveImage();
    QCOMPARE(QImage(picture).size(), QSize(300, 300));
    QCOMPARE(QImage(thumbnail).size(), QSize(191, 191));
    QCOMPARE(dataFolder("Images").entryList(QDir::Files), QStringList { "temp.jpg" });
    QCOMPARE(dataFolder("MediumThumbnails").entryList(QDir::Files), QStringList { "temp.jpg" });
    // The render stores the side.
    QVERIFY(other.sides().at(0).toMap().contains("CURRENT_CA"));
}

// Goes through a real workflow: switching sides stores the design in the article, and coming back
// must restore it from there.
void GraphEditorCanvasApplianceTest::sideSwitch()
{
    Workflow workflow(nullptr, nullptr, twoSides());
    // Commands are queued and run from the event loop. Without this wait the checks would still
    // see the canvas from before the command.
    auto settle = [&workflow] {
        QTRY_VERIFY(!workflow.isBusy() && workflow.queuedCommands() == 0);
    };
    // Asks the stack anew on each use, so no appliance pointer is kept across a side switch.
    auto top = [&workflow]() -> CanvasAppliance* {
        return workflow.stack().isEmpty() ? nullptr : dynamic_cast<CanvasAppliance*>(workflow.stack().last().appliance);
    };
    workflow.startCanvas_A();
    settle();
    QVERIFY(top());
    top()->canvas()->addTextContent();
    top()->canvas()->addTextContent();
    const QString html = qobject_cast<TextContent*>(top()->canvas()->contents().last())->toHtml();

    top()->form().cbSide->setCurrentIndex(1);
    // The workflow takes the new side at once, before the queue has run; the canvas follows after
    // settle().
    QCOMPARE(workflow.currentSide(), 1);
    settle();
    // The stack does not grow with a switch: the canvas of the new side takes the place of the old
    // one.
    QCOMPARE(workflow.stack().size(), 2);
    QCOMPARE(top()->currentSide(), 1);
    QCOMPARE(top()->form().cbSide->currentIndex(), 1);
    QVERIFY(top()->canvas()->contents().isEmpty());
    QCOMPARE(top()->canvas()->modeInfo()->fixedPrinterPixels(), QSize(1181, 590));

    // Back on side 0 both texts must return, the last one with identical HTML, and the print size
    // must be that of 20 x 10 cm again.
    top()->form().cbSide->setCurrentIndex(0);
    settle();
    QCOMPARE(workflow.stack().size(), 2);
    QCOMPARE(top()->currentSide(), 0);
    QCOMPARE(top()->canvas()->contents().size(), 2);
    QCOMPARE(top()->canvas()->modeInfo()->fixedPrinterPixels(), QSize(2362, 1181));
    auto* text = qobject_cast<TextContent*>(top()->canvas()->contents().last());
    QVERIFY(text);
    QCOMPARE(text->toHtml(), html);
}

void GraphEditorCanvasApplianceTest::propertiesPanel()
{
    Editor editor(twoSides());
    Ui_CanvasApplianceElements& ui = editor.appliance->form();
    editor.canvas->addTextContent();
    // Waits, because the box may open only after control returns to the event loop.
    QTRY_VERIFY(!ui.propertiesBox->isCollapsed());
    QCOMPARE(ui.propLayout->count(), 1);
    // The QPointer turns null when the panel is destroyed, which shows below that a new selection
    // deletes the old panel at once and does not merely take it out of the layout.
    QPointer<QWidget> first = ui.propLayout->itemAt(0)->widget();
    QVERIFY(first);
    QCOMPARE(first->parentWidget(), ui.propertiesBox);
    QCOMPARE(ui.propertiesBox->title(), first->windowTitle());

    editor.canvas->addTextContent();
    QVERIFY(first.isNull());
    QCOMPARE(ui.propLayout->count(), 1);
    QVERIFY(ui.propLayout->itemAt(0)->widget());

    editor.canvas->clearSelection();
    QCOMPARE(ui.propLayout->count(), 0);
    QVERIFY(ui.propertiesBox->isCollapsed());
}

void GraphEditorCanvasApplianceTest::saveAndLoadButtons()
{
    QTemporaryDir dir;
    QStringList suggestions;
    QString answer;
    // Stands in for the file dialog. The lambda refers to suggestions and answer, which live only
    // as long as this function, so the asker is reset at the end.
    GraphicFile::setFileNameAsker([&](GraphicFile::DialogKind, const QString&, const QString& start, const QString&) {
        suggestions << start;
        return answer;
    });
    Editor editor(twoSides());
    editor.canvas->addTextContent();

    // The answer is still empty, as after a cancelled dialog: saving and loading both return
    // false, and no command is queued.
    QVERIFY(!editor.appliance->slotFileSave());
    QCOMPARE(suggestions, QStringList { editor.canvas->filePath() });
    QVERIFY(!editor.appliance->slotFileLoad());
    QCOMPARE(editor.workflow.queuedCommands(), 0);

    // Given without a suffix; the file must appear as Becher.kv5. The same answer serves the load
    // dialog further down, where it is accepted as well.
    answer = dir.filePath("Becher");
    QVERIFY(editor.appliance->slotFileSave());
    QVERIFY(QFileInfo::exists(dir.filePath("Becher.kv5")));
    QCOMPARE(editor.appliance->applianceWindowTitle(), QString("Becher"));

    // A path given by the caller is saved there without a dialog.
    suggestions.clear();
    QVERIFY(editor.appliance->applianceSave(dir.filePath("Direkt.kv5")));
    QVERIFY(suggestions.isEmpty());
    QVERIFY(QFileInfo::exists(dir.filePath("Direkt.kv5")));

    QVERIFY(editor.appliance->slotFileLoad());
    // Loading queues its work as two commands instead of changing the canvas within the call.
    QCOMPARE(editor.workflow.queuedCommands(), 2);
    GraphicFile::setFileNameAsker({});
}

// An article without SIDES gives a canvas of free size and a side count of 0, also after content
// was added.
void GraphEditorCanvasApplianceTest::withoutSides()
{
    Editor editor(QVariantMap { { "KURZBEZEICHNUNG", "Frei" } });
    QVERIFY(!editor.canvas->modeInfo()->fixedSize());
    QCOMPARE(editor.canvas->modeInfo()->projectMode(), CanvasModeInfo::NormalProject);
    QCOMPARE(editor.appliance->applianceSides(), 0);
    editor.canvas->addTextContent();
    QCOMPARE(editor.appliance->applianceSides(), 0);
    // Storing adds the key although the article came without it. The check is needed beside the
    // next one because a missing key would read as an empty list, too.
    QVERIFY(editor.workflow.GetArtikel().contains("SIDES"));
    QCOMPARE(editor.workflow.GetArtikel().value("SIDES").toList(), QVariantList());
}

void GraphEditorCanvasApplianceTest::deletedWithItsCanvas()
{
    Editor editor(twoSides());
    QPointer<Canvas> canvas = editor.canvas;
    // Both warnings have to be announced before the reset: Qt Test fails the test if an expected
    // message does not come. The derived destructor speaks first, then the base.
    QTest::ignoreMessage(QtWarningMsg,
                         "CanvasAppliance::~CanvasAppliance: we still have a Canvas. take it before deleting this");
    QTest::ignoreMessage(QtWarningMsg, "AbstractAppliance::~AbstractAppliance: scene not taken before destroying");
    editor.appliance.reset();
    // The canvas is not the appliance's to delete.
    QVERIFY(canvas);
    // The reset emptied the pointer in the editor, so its destructor will not take the canvas; it
    // is deleted here while the workflow still lives.
    delete canvas.data();
}

// The test class is declared in a .cpp file, so the output of moc has to be included after it.
KV_TEST_MAIN(GraphEditorCanvasApplianceTest)
#include "tst_grapheditor_canvasappliance.moc"
