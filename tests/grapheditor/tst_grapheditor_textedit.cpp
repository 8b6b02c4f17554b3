// The rich-text editor of canvas texts.
#include "KvTest.h"
#include "ModalAnswerer.h"

#include "TextEdit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

namespace {

// Compares the full text including the ampersand, so "&Bold" matches and "Bold" doesn't. The first
// match at any depth below the editor wins, and null means there is none.
QAction* actionByText(TextEdit* editor, const QString& text)
{
    for (QAction* action : editor->findChildren<QAction*>())
        if (action->text() == text)
            return action;
    return nullptr;
}

// Returns the format of the character at the given index. QTextCursor::charFormat() describes the
// character before the cursor, so the cursor is moved to position + 1: for index 8 it stands at 9.
// It is a separate cursor, so the editor's visible one stays where it is.
QTextCharFormat formatAt(QTextEdit* edit, int position)
{
    QTextCursor cursor(edit->document());
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    return cursor.charFormat();
}

void placeCursor(QTextEdit* edit, int position)
{
    // textCursor() returns a copy. Moving it has no effect on the editor until setTextCursor hands
    // it back, and that step also lets the editor signal the new position.
    QTextCursor cursor = edit->textCursor();
    cursor.setPosition(position);
    edit->setTextCursor(cursor);
}

// Picks a colour in the next colour dialog before the answerer accepts it.
class ColourPicker : public QObject
{
public:
    // Has to be constructed before the colour action is triggered, because trigger() doesn't
    // return while the dialog is open. The timer keeps firing inside the dialog's own event loop.
    explicit ColourPicker(const QColor& colour)
        : m_colour(colour)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The cast gives null when no modal widget is open or when it is the warning box, so
            // only a colour dialog is touched.
            if (auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget()))
                dialog->setCurrentColor(m_colour);
        });
        // Repeats instead of firing once, since the dialog may not be up yet at the first tick.
        // Setting the same colour again changes nothing.
        m_timer.start(2);
    }

private:
    QColor m_colour;
    QTimer m_timer;
};

} // namespace

// Each test drives a fresh TextEdit through its toolbar actions, found by their text, or through
// its size box, and then reads the result per character with formatAt. Where no text is selected,
// a format is expected to apply to the whole word around the cursor, so the tests place the cursor
// inside one word and also look at its neighbours.
class GraphEditorTextEditTest : public QObject
{
    Q_OBJECT

private slots:
    void toolBarActions_data();
    void toolBarActions();
    void alignmentGroupOrder();
    void boldShortcutOnWord();
    void textSizeFromBox_data();
    void textSizeFromBox();
    void whiteColourWarnsThenApplies();
    void cancelledColourChangesNothing();
    void alignmentTracking_data();
    void alignmentTracking();
    void setTextRichOrPlain();
    void textFormats();
};

void GraphEditorTextEditTest::toolBarActions_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("checkable");

    // Undo, redo and the clipboard keys differ between platforms, so the expected values are taken
    // from Qt's standard keys. The formatting shortcuts below are fixed combinations.
    QTest::newRow("undo") << "&Undo" << QKeySequence(QKeySequence::Undo) << false;
    QTest::newRow("redo") << "&Redo" << QKeySequence(QKeySequence::Redo) << false;
    QTest::newRow("cut") << "Cu&t" << QKeySequence(QKeySequence::Cut) << false;
    QTest::newRow("copy") << "&Copy" << QKeySequence(QKeySequence::Copy) << false;
    QTest::newRow("paste") << "&Paste" << QKeySequence(QKeySequence::Paste) << false;
    QTest::newRow("bold") << "&Bold" << QKeySequence(Qt::CTRL | Qt::Key_B) << true;
    QTest::newRow("italic") << "&Italic" << QKeySequence(Qt::CTRL | Qt::Key_I) << true;
    QTest::newRow("underline") << "&Underline" << QKeySequence(Qt::CTRL | Qt::Key_U) << true;
    QTest::newRow("left") << "&Links" << QKeySequence(Qt::CTRL | Qt::Key_L) << true;
    QTest::newRow("centre") << "M&itte" << QKeySequence(Qt::CTRL | Qt::Key_E) << true;
    QTest::newRow("right") << "&Rechts" << QKeySequence(Qt::CTRL | Qt::Key_R) << true;
    QTest::newRow("justify") << "&Block" << QKeySequence(Qt::CTRL | Qt::Key_J) << true;
    // An empty key sequence stands for no shortcut.
    QTest::newRow("colour") << "&Textfarbe" << QKeySequence() << false;
}

void GraphEditorTextEditTest::toolBarActions()
{
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, checkable);

    TextEdit editor;
    const QList<QToolBar*> bars = editor.findChildren<QToolBar*>();
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.first()->windowTitle(), QStringLiteral("Edit Actions"));
    QVERIFY(!bars.first()->isMovable());

    QAction* action = actionByText(&editor, text);
    QVERIFY2(action, qPrintable(text));
    QVERIFY(bars.first()->actions().contains(action));
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isCheckable(), checkable);
    QVERIFY(!action->icon().isNull());
    // Undo and the text colour keep a higher priority, the other eleven are low. Comparing two
    // booleans checks both directions in one line.
    const bool lowPriority = text != QLatin1String("&Undo") && text != QLatin1String("&Textfarbe");
    QCOMPARE(action->priority() == QAction::LowPriority, lowPriority);
}

void GraphEditorTextEditTest::alignmentGroupOrder()
{
    TextEdit editor;
    QAction* left = actionByText(&editor, QStringLiteral("&Links"));
    QAction* justify = actionByText(&editor, QStringLiteral("&Block"));
    QVERIFY(left && justify);
    QVERIFY(left->actionGroup());
    // Comparing the first and the last action is enough here, because the list of texts below
    // covers the two in between and their order.
    QCOMPARE(left->actionGroup(), justify->actionGroup());
    QVERIFY(left->actionGroup()->isExclusive());
    QStringList texts;
    for (QAction* action : left->actionGroup()->actions())
        texts << action->text();
    QCOMPARE(texts, (QStringList{"&Links", "M&itte", "&Rechts", "&Block"}));
    // A new editor starts left-aligned.
    QVERIFY(left->isChecked());
    QVERIFY(editor.findChild<QComboBox*>(QStringLiteral("comboSize")));
}

void GraphEditorTextEditTest::boldShortcutOnWord()
{
    TextEdit editor;
    editor.setText(QStringLiteral("Hallo schöne Welt"));
    editor.show();
    QApplication::setActiveWindow(&editor);
    // Shortcuts are delivered only in the active window, so the key press must wait until the
    // window system has activated the editor.
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    QTextEdit* edit = editor.textEdit();
    edit->setFocus();
    placeCursor(edit, 8); // inside "schöne", nothing selected

    QTest::keyClick(edit, Qt::Key_B, Qt::ControlModifier);
    QVERIFY(actionByText(&editor, QStringLiteral("&Bold"))->isChecked());
    // "Hallo " fills the indexes 0 to 5, so "schöne" is 6 to 11. Index 4 is the "o" of "Hallo" and
    // 13 the "W" of "Welt"; both must stay at normal weight.
    for (int i = 6; i < 12; ++i)
        QCOMPARE(formatAt(edit, i).fontWeight(), 700);
    QCOMPARE(formatAt(edit, 4).fontWeight(), 400);
    QCOMPARE(formatAt(edit, 13).fontWeight(), 400);

    // Further typing at the cursor is bold as well.
    QTest::keyClicks(edit, QStringLiteral("X"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("Hallo scXhöne Welt"));
    // The cursor stood between "c" and "h", so the typed letter now has index 8.
    QCOMPARE(formatAt(edit, 8).fontWeight(), 700);
}

// Entries that are no positive number must leave the 30 points of the text as they are. The first
// row shows that fractions are accepted.
void GraphEditorTextEditTest::textSizeFromBox_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<double>("points");

    QTest::newRow("12.5") << "12.5" << 12.5;
    QTest::newRow("zero") << "0" << 30.0;
    QTest::newRow("negative") << "-4" << 30.0;
    QTest::newRow("word") << "gross" << 30.0;
}

void GraphEditorTextEditTest::textSizeFromBox()
{
    QFETCH(QString, entry);
    QFETCH(double, points);

    TextEdit editor;
    // The starting size of 30 differs from the accepted entry, so an ignored entry and an applied
    // one can be told apart.
    editor.setText(QStringLiteral("<p><span style=\"font-size:30pt\">Wort</span></p>"));
    QTextEdit* edit = editor.textEdit();
    placeCursor(edit, 2);
    auto* box = editor.findChild<QComboBox*>(QStringLiteral("comboSize"));
    QVERIFY(box);
    QVERIFY(box->isEditable());
    QVERIFY(box->lineEdit());
    box->setEditText(entry);
    // setEditText only fills in the text. Return in the line edit is what confirms the entry and
    // applies it to the word around the cursor.
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(formatAt(edit, 1).fontPointSize(), points);
}

void GraphEditorTextEditTest::whiteColourWarnsThenApplies()
{
    TextEdit editor;
    editor.setText(QStringLiteral("rot blau"));
    QTextEdit* edit = editor.textEdit();
    placeCursor(edit, 1);

    // Both answers are queued before the action is triggered, since trigger() returns only after
    // the colour dialog and the warning box are closed.
    kvtest::ModalAnswerer answerer(nullptr, 150);
    answerer.answerNext(kvtest::ModalAnswerer::Accept); // the colour dialog, once white is picked
    answerer.answerNext(QMessageBox::Ok);
    ColourPicker picker(Qt::white);
    actionByText(&editor, QStringLiteral("&Textfarbe"))->trigger();

    QCOMPARE(answerer.count(), 2);
    QVERIFY(answerer.unexpected().isEmpty());
    // Record 0 is the colour dialog and record 1 the warning. The count was checked above, so this
    // index exists.
    const kvtest::ModalRecord box = answerer.records().at(1);
    QCOMPARE(box.title, QStringLiteral("Farbauswahl"));
    QCOMPARE(box.text, QStringLiteral("Bitte beachten Sie das die Farbe weiß nicht gedruckt werden kann und "
                                      "transparent erscheint."));
    // "rot" covers the indexes 0 to 2 and "blau" 4 to 7. With the cursor at 1, only the first word
    // may turn white.
    QCOMPARE(formatAt(edit, 0).foreground().color(), QColor(Qt::white));
    QCOMPARE(formatAt(edit, 2).foreground().color(), QColor(Qt::white));
    QVERIFY(formatAt(edit, 5).foreground().color() != QColor(Qt::white));
}

// White is still picked before the dialog is rejected, so this shows that both the warning and the
// colour change depend on the dialog being accepted, not on the picked colour.
void GraphEditorTextEditTest::cancelledColourChangesNothing()
{
    TextEdit editor;
    editor.setText(QStringLiteral("rot blau"));
    QTextEdit* edit = editor.textEdit();
    placeCursor(edit, 1);
    const QTextCharFormat before = formatAt(edit, 1);

    kvtest::ModalAnswerer answerer(nullptr, 150);
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    ColourPicker picker(Qt::white);
    actionByText(&editor, QStringLiteral("&Textfarbe"))->trigger();

    QCOMPARE(answerer.count(), 1); // no warning box
    QCOMPARE(formatAt(edit, 1), before);
}

void GraphEditorTextEditTest::alignmentTracking_data()
{
    QTest::addColumn<QString>("paragraphAlign");
    QTest::addColumn<QString>("checked");

    QTest::newRow("right") << "right" << "&Rechts";
    QTest::newRow("center") << "center" << "M&itte";
    QTest::newRow("justify") << "justify" << "&Block";
    QTest::newRow("left") << "left" << "&Links";
}

void GraphEditorTextEditTest::alignmentTracking()
{
    QFETCH(QString, paragraphAlign);
    QFETCH(QString, checked);

    TextEdit editor;
    editor.setText(QStringLiteral("<p>erste Zeile</p><p align=\"%1\">zweite Zeile</p>").arg(paragraphAlign));
    QTextEdit* edit = editor.textEdit();
    // Start in a paragraph of another alignment, then move on.
    actionByText(&editor, QStringLiteral("&Block"))->setChecked(paragraphAlign != QLatin1String("justify"));
    // In each row the button checked beforehand differs from the expected one: centre for the
    // justified paragraph, justify for the other three. The test can therefore pass only if moving
    // the cursor updates the buttons.
    actionByText(&editor, QStringLiteral("M&itte"))->setChecked(paragraphAlign == QLatin1String("justify"));
    // Two characters into the second paragraph, after "zw".
    placeCursor(edit, edit->document()->lastBlock().position() + 2);
    QVERIFY(actionByText(&editor, checked)->isChecked());
}

void GraphEditorTextEditTest::setTextRichOrPlain()
{
    TextEdit editor;
    editor.setText(QStringLiteral("Ein <b>fettes</b> Wort"));
    QTextEdit* edit = editor.textEdit();
    QCOMPARE(edit->toPlainText(), QStringLiteral("Ein fettes Wort"));
    // Without the tags, "fettes" covers the indexes 4 to 9. Index 1 lies in "Ein" and 12 in
    // "Wort", so both must be of normal weight.
    QCOMPARE(formatAt(edit, 5).fontWeight(), 700);
    QCOMPARE(formatAt(edit, 1).fontWeight(), 400);
    QCOMPARE(formatAt(edit, 12).fontWeight(), 400);

    // A lone "<" must not make the text count as HTML, or part of it could be lost. The second
    // call also shows that the old content and its bold format are replaced.
    editor.setText(QStringLiteral("nur Wörter, a < b"));
    QCOMPARE(edit->toPlainText(), QStringLiteral("nur Wörter, a < b"));
    QCOMPARE(formatAt(edit, 1).fontWeight(), 400);
}

// The requested format decides between bare text and a complete HTML document. The HTML is only
// searched for fragments, because Qt adds its own header and styles around them.
void GraphEditorTextEditTest::textFormats()
{
    TextEdit editor;
    editor.setText(QStringLiteral("Ein <i>kleiner</i> Text"));
    QCOMPARE(editor.text(Qt::PlainText), QStringLiteral("Ein kleiner Text"));
    const QString html = editor.text(Qt::RichText);
    QVERIFY(html.contains(QLatin1String("<html")));
    QVERIFY(html.contains(QLatin1String("font-style:italic")));
    QVERIFY(html.contains(QLatin1String("kleiner")));
}

KV_TEST_MAIN(GraphEditorTextEditTest)
#include "tst_grapheditor_textedit.moc"
