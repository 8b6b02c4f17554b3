// Reading a stored editor state back: the side, the product's current
// template with the stored side designs, and the option choice with its
// notice.
#include "KvTest.h"

#include "AbstractContent.h"
#include "Canvas.h"
#include "CanvasAppliance.h"
#include "Crypto.h"
#include "GraphicFile.h"
#include "ModalAnswerer.h"
#include "Workflow.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>

namespace {

// The keys are what ITEM_SELECTED holds, the values are the words shown to the user: storing "B"
// leads to a notice that ends in "Neue Farbe Blau". QVariantMap sorts by key, so "A" is the first
// item, and the tests expect it wherever no choice has been made.
const QVariantMap kItems { { "A", "Rot" }, { "B", "Blau" }, { "C", "Grün" } };

QDir productFolder(const char* name)
{
    // The folder is created on the way, so callers can write into the result at once. An empty
    // name gives Products itself, which templateMissing() uses to put a file beside Settings.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath(QStringLiteral("Products/") + name);
    return QDir(data.filePath(QStringLiteral("Products/") + name));
}

// Succeeds only if the file opens and all bytes are accepted; write() gives -1 on an error, which
// never equals the size. Truncate lets a test replace the template that init() has already
// installed.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// A side starts without CURRENT_CA, which designSizes() reports as -1.
QVariantMap side(const QString& name)
{
    return { { "BEZEICHNUNG", name }, { "w", 10.0 }, { "h", 10.0 }, { "dpi", 300 } };
}

// The product's current template: two sides and a colour option.
QVariantMap productTemplate(const QVariantList& sides = { side("Vorne"), side("Hinten") })
{
    // No ITEM_SELECTED is set here. Tests that need a choice add it with withOption(), so the
    // plain template stands for a product whose option is still undecided.
    return { { "ARTIKELNUMMER", "T-100" }, { "KURZBEZEICHNUNG", "Tasse" }, { "SIDES", sides },
             { "MAINOPTION", QVariantMap { { "BEZEICHNUNG", "Farbe" }, { "TYP", "Combo" }, { "ITEMS", kItems } } } };
}

// The article number is the file name: "T-100" is stored as Products/Settings/T-100.json. Unlike a
// project file, the template is plain JSON.
bool installTemplate(const QVariantMap& product, const QString& number = "T-100")
{
    return writeFile(productFolder("Settings").filePath(number + ".json"),
                     QJsonDocument(QJsonObject::fromVariantMap(product)).toJson());
}

// A design with one text per entry of texts.
QVariantMap design(const QStringList& texts)
{
    // Even with no texts the result has a "content" key, so it is not an empty map and
    // withSideDesigns() would store it as a design with no items.
    QVariantList content;
    for (const QString& text : texts)
        content << QVariantMap { { "text", QVariantMap { { "html-text", text }, { "visible", true } } } };
    return { { "content", content } };
}

// Works on a copy, so the caller's map stays as it was. An empty selected removes the key instead
// of storing an empty string, which gives a product without any choice.
QVariantMap withOption(QVariantMap artikel, const QString& selected)
{
    QVariantMap option = artikel.value("MAINOPTION").toMap();
    if (selected.isEmpty())
        option.remove("ITEM_SELECTED");
    else
        option.insert("ITEM_SELECTED", selected);
    // toMap() returned a copy, so the changed option has to be put back or the edit would be lost.
    artikel.insert("MAINOPTION", option);
    return artikel;
}

// Designs are matched to sides by index. Sides beyond the end of the list keep what they have, and
// surplus designs are ignored: one design for two sides fills side 0 and leaves side 1 without
// CURRENT_CA.
QVariantMap withSideDesigns(QVariantMap artikel, const QList<QVariantMap>& designs)
{
    QVariantList sides = artikel.value("SIDES").toList();
    for (int i = 0; i < designs.size() && i < sides.size(); ++i) {
        // An empty map means "leave this side alone", so a later side can be filled without
        // touching an earlier one.
        if (designs.at(i).isEmpty())
            continue;
        QVariantMap entry = sides.at(i).toMap();
        entry.insert("CURRENT_CA", designs.at(i));
        sides.replace(i, entry);
    }
    artikel.insert("SIDES", sides);
    return artikel;
}

// A project file as the save button writes it.
bool writeProject(const QString& path, const QVariantMap& document)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(document)).toJson(QJsonDocument::Indented);
    return writeFile(path, GraphicFile::encryptText(QString::fromUtf8(json)).toUtf8());
}

// The plain texts of the canvas's text items.
QStringList texts(const Canvas* canvas)
{
    // A null canvas gives an empty list, so a comparison in a test fails with a readable
    // difference instead of crashing.
    QStringList result;
    if (!canvas)
        return result;
    for (AbstractContent* content : canvas->contents()) {
        QTextDocument document;
        // Going through QTextDocument compares the visible words and not the markup around them.
        // An item without a text yields an empty string and still counts as an entry.
        document.setHtml(content->toMap(QDir()).value("text").toMap().value("html-text").toString());
        result << document.toPlainText();
    }
    return result;
}

// The article map without the side designs, which the new canvas stores
// again as soon as its items are made.
QVariantMap withoutDesigns(QVariantMap artikel)
{
    QVariantList sides = artikel.value("SIDES").toList();
    // The entries are changed in place through the reference, but each map is a copy and must be
    // assigned back.
    for (QVariant& entry : sides) {
        QVariantMap map = entry.toMap();
        map.remove("CURRENT_CA");
        entry = map;
    }
    // Without this check an article that has no SIDES would gain an empty list and compare equal
    // to one that really holds an empty list.
    if (artikel.contains("SIDES"))
        artikel.insert("SIDES", sides);
    return artikel;
}

// Gives one number per side: the count of items in its design, or -1 if it has no design. That
// keeps a missing design apart from an empty one, which counts as 0.
QList<int> designSizes(const QVariantMap& artikel)
{
    QList<int> sizes;
    const QVariantList sides = artikel.value("SIDES").toList();
    for (const QVariant& entry : sides) {
        const QVariantMap map = entry.toMap();
        sizes << (map.contains("CURRENT_CA") ? int(map.value("CURRENT_CA").toMap().value("content").toList().size())
                                             : -1);
    }
    return sizes;
}

} // namespace

// Qt Test runs init() and cleanup() around each test function and each data row, so every case
// starts with a new workflow and a freshly installed template. The tests share one course: set the
// article in use with SetArtikel(), load a state with loadCanvas_A(), wait in settle(), then
// compare the article, the signal, the dialogs and the canvas.
class GraphEditorReadBackTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void optionChoice_data();
    void optionChoice();
    void sideSwitchCarriesEverySide();
    void projectReplacesSideDesigns();
    void emptySidesWrittenBack();
    void templateMissing_data();
    void templateMissing();
    void unreadableProject_data();
    void unreadableProject();

private:
    bool settle();
    Canvas* topCanvas() const;

    // Holds the project files of one test. Both pointers are owned here, created in init() and
    // deleted in cleanup().
    QTemporaryDir* m_dir = nullptr;
    Workflow* m_workflow = nullptr;
};

void GraphEditorReadBackTest::init()
{
    m_dir = new QTemporaryDir();
    // On failure QVERIFY leaves init() at once, so no workflow is built without its template.
    QVERIFY(installTemplate(productTemplate()));
    m_workflow = new Workflow(nullptr, nullptr, productTemplate());
}

void GraphEditorReadBackTest::cleanup()
{
    // The workflow goes first, while the folders it may work with still exist. Removing the data
    // folder at the end keeps templates and extra files, such as Fremd.json, from reaching the
    // next test.
    delete m_workflow;
    m_workflow = nullptr;
    delete m_dir;
    m_dir = nullptr;
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

bool GraphEditorReadBackTest::settle()
{
    // Loading goes on in queued commands after loadCanvas_A() has returned, so results may be
    // checked only after this wait. The event loop runs meanwhile; after 10 seconds the result is
    // false and the caller's QVERIFY fails.
    return QTest::qWaitFor([this] { return !m_workflow->isBusy() && m_workflow->queuedCommands() == 0; }, 10000);
}

// The last node of the stack is the top one. The result is null if the stack is empty or its top
// appliance is not a CanvasAppliance.
Canvas* GraphEditorReadBackTest::topCanvas() const
{
    const QList<Workflow::Node> stack = m_workflow->stack();
    auto* appliance = stack.isEmpty() ? nullptr : dynamic_cast<CanvasAppliance*>(stack.last().appliance);
    return appliance ? appliance->canvas() : nullptr;
}

void GraphEditorReadBackTest::optionChoice_data()
{
    QTest::addColumn<QString>("current"); // the choice in use before loading
    QTest::addColumn<QString>("stored");  // the choice in the project
    QTest::addColumn<bool>("takeStored");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("notice"); // empty: none

    const QString adjusted = "Die Option \"Farbe\" wurde angepasst.\nNeue Farbe %1";
    QTest::newRow("stored item differs") << "A" << "B" << true << "B" << adjusted.arg("Blau");
    QTest::newRow("stored item is the current one") << "B" << "B" << true << "B" << QString();
    QTest::newRow("flag cleared") << "A" << "B" << false << "A" << QString();
    // Neither side supplies a usable choice: nothing is selected now and the stored "B" is not to
    // be taken. The first item, "A", is expected, without a notice.
    QTest::newRow("no current choice, flag cleared") << QString() << "B" << false << "A" << QString();
    // "X" is not among the template's items, so the current "C" stays. The notice still appears,
    // because the stored choice could not be kept.
    QTest::newRow("stored item no longer offered") << "C" << "X" << true << "C" << adjusted.arg("Grün");
}

void GraphEditorReadBackTest::optionChoice()
{
    QFETCH(QString, current);
    QFETCH(QString, stored);
    QFETCH(bool, takeStored);
    QFETCH(QString, selected);
    QFETCH(QString, notice);

    m_workflow->SetArtikel(withOption(productTemplate(), current));
    const QString path = m_dir->filePath("Tasse.kv5");
    QVariantMap document = design({ "<p>eins</p>" });
    document.insert("Artikel", withOption(productTemplate(), stored));
    document.insert("current_side", 0);
    QVERIFY(writeProject(path, document));

    // Created after SetArtikel(), so that the count of 1 below covers the load alone.
    QSignalSpy slider(m_workflow, &Workflow::SetSliderFromArtikel);
    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    QVERIFY(m_workflow->loadCanvas_A(path, takeStored, false, QString()));
    QVERIFY(settle());

    const QVariantMap artikel = m_workflow->GetArtikel();
    QCOMPARE(artikel.value("MAINOPTION").toMap().value("ITEM_SELECTED").toString(), selected);
    QCOMPARE(slider.count(), 1);
    // The signal has to carry the same article that the workflow ends up with. The designs are
    // left out because the canvas may store its own after the signal was sent.
    QCOMPARE(withoutDesigns(slider.first().value(0).toMap()), withoutDesigns(artikel));
    if (notice.isEmpty()) {
        QCOMPARE(answerer.count(), 0);
    } else {
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QString("Farbe"));
        QCOMPARE(answerer.last().text, notice);
    }
    QCOMPARE(texts(topCanvas()), QStringList { "eins" });
}

void GraphEditorReadBackTest::sideSwitchCarriesEverySide()
{
    // The article in use holds the designs of both sides; the stored canvas
    // of side 1 carries an article map without any.
    const QVariantMap inUse = withSideDesigns(withOption(productTemplate(), "B"),
                                              { design({ "<p>vorne</p>" }), design({ "<p>a</p>", "<p>b</p>" }) });
    m_workflow->SetArtikel(inUse);
    QVariantMap sideOne = design({ "<p>a</p>", "<p>b</p>" });
    // This stored article has neither designs nor a choice. If the load took it over as it is,
    // side 0 would lose "vorne" and the option would lose "B".
    sideOne.insert("Artikel", productTemplate());
    sideOne.insert("current_side", 1);

    QSignalSpy slider(m_workflow, &Workflow::SetSliderFromArtikel);
    kvtest::ModalAnswerer answerer;
    QVERIFY(m_workflow->loadCanvas_A(sideOne, false, false));
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(m_workflow->currentSide(), 1);
    QCOMPARE(slider.count(), 1);
    // Side 0 keeps its one text and side 1 its two, both in the signal and in the article
    // afterwards.
    QCOMPARE(designSizes(slider.first().value(0).toMap()), (QList<int> { 1, 2 }));
    const QVariantMap artikel = m_workflow->GetArtikel();
    QCOMPARE(designSizes(artikel), (QList<int> { 1, 2 }));
    QCOMPARE(artikel.value("MAINOPTION").toMap().value("ITEM_SELECTED").toString(), QString("B"));
    QCOMPARE(topCanvas()->sideIndex(), 1);
    QCOMPARE(texts(topCanvas()), (QStringList { "a", "b" }));
}

void GraphEditorReadBackTest::projectReplacesSideDesigns()
{
    m_workflow->SetArtikel(withSideDesigns(productTemplate(), { design({ "<p>alt</p>" }), design({ "<p>x</p>" }) }));
    const QString path = m_dir->filePath("Tasse.kv5");
    QVariantMap document = design({ "<p>neu</p>", "<p>zwei</p>" });
    // Only side 0 gets a design, so the file says nothing about side 1.
    document.insert("Artikel", withSideDesigns(productTemplate(), { design({ "<p>neu</p>", "<p>zwei</p>" }) }));
    document.insert("current_side", 0);
    QVERIFY(writeProject(path, document));

    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    QSignalSpy slider(m_workflow, &Workflow::SetSliderFromArtikel);
    QVERIFY(m_workflow->loadCanvas_A(path, true, false, QString()));
    QVERIFY(settle());
    // Side 1 had a design in use but none in the file.
    QCOMPARE(slider.count(), 1);
    // Side 0 goes from one text to the file's two. Side 1 ends at -1, since a design left over
    // from the previous article must not show up in the loaded project.
    QCOMPARE(designSizes(slider.first().value(0).toMap()), (QList<int> { 2, -1 }));
    QCOMPARE(designSizes(m_workflow->GetArtikel()), (QList<int> { 2, -1 }));
    QCOMPARE(texts(topCanvas()), (QStringList { "neu", "zwei" }));
}

void GraphEditorReadBackTest::emptySidesWrittenBack()
{
    // The explicit {} passes an empty list; leaving the argument out would give the default two
    // sides. The file written by init() is overwritten.
    QVERIFY(installTemplate(productTemplate({})));
    QVariantMap state = design({ "<p>eins</p>" });
    state.insert("Artikel", withSideDesigns(productTemplate(), { design({ "<p>eins</p>" }) }));
    // The article in use has no number, sides or option, so whatever the signal carries of these
    // comes from the load.
    m_workflow->SetArtikel(QVariantMap { { "KURZBEZEICHNUNG", "Tasse" } });
    QSignalSpy slider(m_workflow, &Workflow::SetSliderFromArtikel);
    kvtest::ModalAnswerer answerer;
    QVERIFY(m_workflow->loadCanvas_A(state, false, false));
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(slider.count(), 1);
    const QVariantMap artikel = slider.first().value(0).toMap();
    // value() gives an empty list for a missing key too, so the key's presence is checked on its
    // own.
    QVERIFY(artikel.contains("SIDES"));
    QCOMPARE(artikel.value("SIDES").toList(), QVariantList());
    QCOMPARE(artikel.value("MAINOPTION").toMap().value("ITEM_SELECTED").toString(), QString("A"));
    QCOMPARE(texts(topCanvas()), QStringList { "eins" });
}

void GraphEditorReadBackTest::templateMissing_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("fileInsideProducts"); // a file the number must not reach
    QTest::newRow("unknown article") << "T-999" << QString();
    QTest::newRow("no article number") << QString() << QString();
    // Appended to Products/Settings, this number would lead to Products/Fremd.json, a file that
    // templateMissing() really creates. The row would therefore notice if the path were followed.
    QTest::newRow("number with a path") << "../Fremd" << "Fremd.json";
}

void GraphEditorReadBackTest::templateMissing()
{
    QFETCH(QString, number);
    QFETCH(QString, fileInsideProducts);
    if (!fileInsideProducts.isEmpty()) {
        QVariantMap other = productTemplate({ side("Fremd") });
        QVERIFY(writeFile(productFolder("").filePath(fileInsideProducts),
                          QJsonDocument(QJsonObject::fromVariantMap(other)).toJson()));
    }
    const QVariantMap inUse = withOption(productTemplate(), "A");
    m_workflow->SetArtikel(inUse);
    // The stored choice differs from the one in use and the flag asks for it, yet "A" is expected
    // to remain: without a template the stored option is not applied.
    QVariantMap stored = withOption(productTemplate(), "B");
    stored.insert("ARTIKELNUMMER", number);
    QVariantMap state = design({ "<p>eins</p>" });
    state.insert("Artikel", stored);
    state.insert("current_side", 1);

    QSignalSpy slider(m_workflow, &Workflow::SetSliderFromArtikel);
    kvtest::ModalAnswerer answerer;
    QVERIFY(m_workflow->loadCanvas_A(state, true, false));
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 0);
    // No template means no signal, but the side and the canvas items are still taken from the
    // state.
    QCOMPARE(slider.count(), 0);
    QCOMPARE(m_workflow->currentSide(), 1);
    QVariantMap expected = inUse;
    expected.insert("KURZBEZEICHNUNG", "Tasse");
    QCOMPARE(withoutDesigns(m_workflow->GetArtikel()), withoutDesigns(expected));
    QCOMPARE(texts(topCanvas()), QStringList { "eins" });
}

void GraphEditorReadBackTest::unreadableProject_data()
{
    QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("another program's file") << QByteArray("PK\x03\x04 not a project");
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(design({ "<p>x</p>" }))).toJson();
    // The text inside is a valid design, so this row differs from a readable file in its
    // encryption and not in its JSON.
    QTest::newRow("another key") << Crypto()
                                        .encryptAES(QString::fromUtf8(json), "0123456789abcdef0123456789abcdef",
                                                    "fedcba9876543210fedcba9876543210")
                                        .toUtf8();
}

void GraphEditorReadBackTest::unreadableProject()
{
    QFETCH(QByteArray, bytes);
    const QString path = m_dir->filePath("Fremd.kv5");
    if (!bytes.isEmpty())
        QVERIFY(writeFile(path, bytes));
    const QVariantMap before = m_workflow->GetArtikel();

    kvtest::ModalAnswerer answerer;
    answerer.answerAll("OK");
    // Both warnings must be announced before the load. Qt Test also fails the test if an announced
    // message does not arrive.
    QTest::ignoreMessage(QtWarningMsg, "Workflow::processCommand: MasterCanvas: can't load Artikel.");
    QTest::ignoreMessage(QtWarningMsg, "Workflow::processCommand: MasterCanvas: can't load canvas. Display error?");
    // The call reports success even for a missing file, because the failure shows only when the
    // queued commands run.
    QVERIFY(m_workflow->loadCanvas_A(path, true, false, QString()));
    QVERIFY(settle());
    // A failed load still leaves one canvas on the stack, with no items, and the article in use
    // unchanged.
    QCOMPARE(m_workflow->stack().size(), 1);
    QVERIFY(topCanvas());
    QVERIFY(topCanvas()->contents().isEmpty());
    QCOMPARE(m_workflow->GetArtikel(), before);
    // Two warnings are logged, but the user gets a single dialog.
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QString("Loading error"));
    // An override cursor applies to the whole application, so one left behind by the failed load
    // would stay visible.
    QVERIFY(!QGuiApplication::overrideCursor());
}

// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
KV_TEST_MAIN(GraphEditorReadBackTest)
#include "tst_grapheditor_readback.moc"
