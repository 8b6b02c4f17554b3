// The editor's small widgets: question dialog, breadcrumb bar, group box
// and pixmap button.
#include "KvTest.h"

#include "BreadCrumbBar.h"
#include "ButtonsDialog.h"
#include "GroupBoxWidget.h"
#include "ModalAnswerer.h"
#include "PixmapButton.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>

namespace {

// The bar's layout, one letter per widget: L link label, P plain label,
// E chevron; a stretch adds nothing.
QString barShape(BreadCrumbBar& bar)
{
    QString shape;
    QLayout* layout = bar.layout();
    // A bar without a layout yields an empty string, since the null check is part of the loop
    // condition.
    for (int i = 0; layout && i < layout->count(); ++i) {
        // Null for a stretch. qobject_cast passes null through, so neither branch below adds a
        // letter.
        QWidget* widget = layout->itemAt(i)->widget();
        // isLast() follows how the label is shown and not only its place: with clickable leaves
        // the final label reports false and counts as L, which gives "LELEL" for three nodes.
        if (auto* label = qobject_cast<BcLabel*>(widget))
            shape += label->isLast() ? QLatin1Char('P') : QLatin1Char('L');
        else if (qobject_cast<BcExpander*>(widget))
            shape += QLatin1Char('E');
    }
    return shape;
}

// Collects the labels in layout order, from the root to the leaf. The pointers still belong to the
// bar.
QList<BcLabel*> barLabels(BreadCrumbBar& bar)
{
    QList<BcLabel*> labels;
    QLayout* layout = bar.layout();
    for (int i = 0; layout && i < layout->count(); ++i) {
        if (auto* label = qobject_cast<BcLabel*>(layout->itemAt(i)->widget()))
            labels << label;
    }
    return labels;
}

// Adds a line of nodes in which each is the parent of the next. For a count of 3 the pairs of id
// and parent are (1, 0), (2, 1) and (3, 2), where 0 means no parent.
void chain(BreadCrumbBar& bar, int count)
{
    // addNode returns the id it was given when the node is accepted. A failing QCOMPARE leaves
    // only this helper, so the calling test is marked as failed but runs on.
    for (int i = 0; i < count; ++i)
        QCOMPARE(bar.addNode(quint32(i + 1), QStringLiteral("Ebene %1").arg(i + 1), quint32(i)), quint32(i + 1));
}

// Renders the widget afresh on each call, which also works for a widget that was never shown. The
// coordinates are image pixels and equal widget coordinates only at a device pixel ratio of 1.
QColor pixel(QWidget& widget, int x, int y)
{
    return widget.grab().toImage().pixelColor(x, y);
}

} // namespace

// Four independent widgets are tested here, each test with its own instances. Dialog answers are
// queued before the blocking call, the breadcrumb bar is read through barShape and barLabels, and
// painting is checked by single pixels against palettes with strong colours. The group box lays
// itself out later through the event loop, so its visibility and width are awaited with the QTRY
// macros.
class GraphEditorWidgetsTest : public QObject
{
    Q_OBJECT

private slots:
    // ButtonsDialog
    void textsBeforeButtons();
    void textForALaterButton();
    void constructorArguments();
    void defaultButton();
    void answers_data();
    void answers();
    void escapeKey();
    // BreadCrumbBar
    void emptyBarIsHidden();
    void singleNode();
    void threeNodes();
    void clickableLeaves();
    void refusedNodes_data();
    void refusedNodes();
    void keys_data();
    void keys();
    // GroupBoxWidget
    void untitledGroupStaysHidden();
    void titleWidth();
    void collapseAndExpand();
    void borders_data();
    void borders();
    void hoverGlow();
    void pressStaysInTheGroup();
    void formProperties();
    // PixmapButton
    void pressedShift();
    void hoverSilhouette();
    void buttonFixedSize();
};

// ---------------------------------------------------------------------------
// ButtonsDialog

void GraphEditorWidgetsTest::textsBeforeButtons()
{
    ButtonsDialog dialog("Datei schließen");
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Ok));
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Cancel));
    dialog.setButtonText(QDialogButtonBox::Cancel, "Abbruch");
    // Cancel is already in the box: its text changes at once.
    QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbruch"));
    // Save and Close are not in the box yet. Their texts have to be kept and applied when
    // setButtons creates the buttons.
    dialog.setButtonText(QDialogButtonBox::Save, "Speichern");
    dialog.setButtonText(QDialogButtonBox::Close, "nicht Speichern");
    dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Cancel);

    QCOMPARE(dialog.buttonBox()->standardButtons(),
             QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    // setButtons replaces the set and doesn't add to it, so the OK button from the default set is
    // gone.
    QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Ok));
    QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Save)->text(), QStringLiteral("Speichern"));
    QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Close)->text(), QStringLiteral("nicht Speichern"));
    QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Abbruch"));
}

void GraphEditorWidgetsTest::textForALaterButton()
{
    ButtonsDialog dialog;
    dialog.setButtonText(QDialogButtonBox::Yes, "Jawohl");
    // Storing a text for Yes must not create the button; only the set given here does.
    dialog.setButtons(QDialogButtonBox::Ok);
    QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Yes));
    QCOMPARE(dialog.buttonBox()->buttons().size(), 1);
    // Stays stored and reaches the button when a later set adds it.
    dialog.setButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Yes));
    QCOMPARE(dialog.buttonBox()->button(QDialogButtonBox::Yes)->text(), QStringLiteral("Jawohl"));
}

void GraphEditorWidgetsTest::constructorArguments()
{
    ButtonsDialog plain;
    QVERIFY(!plain.parentWidget());
    QCOMPARE(plain.buttonBox()->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QVERIFY(!plain.buttonBox()->centerButtons());
    QVERIFY(plain.message().isEmpty());

    ButtonsDialog full("Frage", "Wirklich <b>löschen</b>?", QDialogButtonBox::Yes | QDialogButtonBox::No, true);
    QCOMPARE(full.windowTitle(), QStringLiteral("Frage"));
    QCOMPARE(full.message(), QStringLiteral("Wirklich <b>löschen</b>?"));
    QCOMPARE(full.buttonBox()->standardButtons(), QDialogButtonBox::Yes | QDialogButtonBox::No);
    QVERIFY(full.buttonBox()->centerButtons());
    const auto labels = full.findChildren<QLabel*>();
    // The dialog may hold several labels, so the loop looks for one that has both the message as
    // its text and the rich text format.
    bool rich = false;
    for (QLabel* label : labels)
        rich = rich || (label->text() == full.message() && label->textFormat() == Qt::RichText);
    QVERIFY(rich);
}

void GraphEditorWidgetsTest::defaultButton()
{
    ButtonsDialog dialog;
    dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    // The dialog isn't shown, so Qt has had no occasion to choose a default button on its own.
    // None may be set until setDefaultButton is called.
    for (QAbstractButton* button : dialog.buttonBox()->buttons())
        QVERIFY(!qobject_cast<QPushButton*>(button)->isDefault());
    dialog.setDefaultButton(QDialogButtonBox::Save);
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Save)->isDefault());
    QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Cancel)->isDefault());
    // A new set keeps the chosen default.
    dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Discard);
    QVERIFY(dialog.buttonBox()->button(QDialogButtonBox::Save)->isDefault());
    QVERIFY(!dialog.buttonBox()->button(QDialogButtonBox::Discard)->isDefault());
}

// execute() returns the value of the standard button that was pressed, or 0 when the dialog was
// closed without one. Cancel therefore counts as a real answer with a value of its own.
void GraphEditorWidgetsTest::answers_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("expected");
    QTest::newRow("Speichern") << "Speichern" << int(QDialogButtonBox::Save);
    QTest::newRow("nicht Speichern") << "nicht Speichern" << int(QDialogButtonBox::Close);
    QTest::newRow("Cancel is not 0") << "Cancel" << int(QDialogButtonBox::Cancel);
    QTest::newRow("closed without a button") << kvtest::ModalAnswerer::Reject << 0;
}

void GraphEditorWidgetsTest::answers()
{
    QFETCH(QString, answer);
    QFETCH(int, expected);
    kvtest::ModalAnswerer answerer;
    // execute() blocks until the dialog closes, so the answer must be queued first.
    answerer.answerNext(answer);
    ButtonsDialog dialog("Datei schließen");
    dialog.setMinimumWidth(350);
    dialog.setButtonText(QDialogButtonBox::Cancel, "Cancel");
    dialog.setMessage("Möchten Sie die Änderungen speichern?");
    dialog.setButtonText(QDialogButtonBox::Save, "Speichern");
    dialog.setButtonText(QDialogButtonBox::Close, "nicht Speichern");
    dialog.setButtons(QDialogButtonBox::Save | QDialogButtonBox::Close | QDialogButtonBox::Cancel);
    // The button is found by its text, but the result is its standard value: "nicht Speichern"
    // gives Close.
    QCOMPARE(dialog.execute(), expected);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Datei schließen"));
    QCOMPARE(answerer.last().buttons.size(), 3);
}

void GraphEditorWidgetsTest::escapeKey()
{
    ButtonsDialog dialog("Frage");
    dialog.setButtons(QDialogButtonBox::Yes | QDialogButtonBox::No);
    bool sent = false;
    // The timer fires inside the event loop that execute() runs. Having the dialog as context
    // object cancels the call if the dialog is destroyed earlier.
    QTimer::singleShot(50, &dialog, [&] {
        // Records that the dialog was open when the key was sent. Without it, a 0 from a dialog
        // that never appeared would look like a pass.
        sent = dialog.isVisible();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    QCOMPARE(dialog.execute(), 0);
    QVERIFY(sent);
}

// ---------------------------------------------------------------------------
// BreadCrumbBar

void GraphEditorWidgetsTest::emptyBarIsHidden()
{
    QWidget window;
    auto* bar = new BreadCrumbBar(&window);
    window.show();
    // The window is shown, so the bar must have been hidden explicitly. Adding the first node
    // shows it and clearing the nodes hides it again.
    QVERIFY(bar->isHidden());
    QCOMPARE(barShape(*bar), QString());
    bar->addNode(1, "Canvas", 0);
    QVERIFY(!bar->isHidden());
    bar->clearNodes();
    QVERIFY(bar->isHidden());
    // The workflow rebuilds the bar after every change: nothing piles up.
    for (int round = 0; round < 3; ++round) {
        bar->clearNodes();
        chain(*bar, 2);
    }
    // Counted without returning to the event loop, so labels that were merely scheduled for
    // deletion would still be found. Two nodes need two labels and one chevron between them.
    QCOMPARE(bar->findChildren<BcLabel*>().size(), 2);
    QCOMPARE(bar->findChildren<BcExpander*>().size(), 1);
}

// A single node is root and leaf at once. With clickable leaves off it is a plain label: no hand
// cursor, no keyboard focus and no signal on a click.
void GraphEditorWidgetsTest::singleNode()
{
    BreadCrumbBar bar;
    bar.setClickableLeaves(false);
    bar.addNode(1, "Canvas", 0);
    QCOMPARE(barShape(bar), QStringLiteral("P"));
    const QList<BcLabel*> labels = barLabels(bar);
    QVERIFY(!labels.isEmpty());
    QCOMPARE(labels.first()->text(), QStringLiteral("Canvas"));
    QCOMPARE(labels.first()->cursor().shape(), Qt::ArrowCursor);
    QCOMPARE(labels.first()->focusPolicy(), Qt::NoFocus);
    QSignalSpy clicked(&bar, &BreadCrumbBar::nodeClicked);
    QTest::mouseClick(labels.first(), Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
}

void GraphEditorWidgetsTest::threeNodes()
{
    BreadCrumbBar bar;
    bar.setClickableLeaves(false);
    chain(bar, 3);
    QCOMPARE(barShape(bar), QStringLiteral("LELEP"));
    const QList<BcLabel*> labels = barLabels(bar);
    QCOMPARE(labels.size(), 3);
    QCOMPARE(labels[1]->text(), QStringLiteral("Ebene 2"));

    const QPalette palette = bar.palette();
    QCOMPARE(labels[0]->palette().color(QPalette::Inactive, QPalette::WindowText), palette.color(QPalette::Link));
    QCOMPARE(labels[0]->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(labels[0]->focusPolicy(), Qt::StrongFocus);
    QCOMPARE(labels[2]->palette().color(QPalette::Active, QPalette::WindowText), palette.color(QPalette::WindowText));

    QSignalSpy clicked(&bar, &BreadCrumbBar::nodeClicked);
    QTest::mouseClick(labels[0], Qt::LeftButton);
    QTest::mouseClick(labels[1], Qt::LeftButton);
    QTest::mouseClick(labels[2], Qt::LeftButton);
    QTest::mouseClick(labels[0], Qt::RightButton);
    // The left clicks on the first two labels count. The one on the plain last label and the right
    // click on a link don't.
    QCOMPARE(clicked.count(), 2);
    QCOMPARE(clicked.at(0).at(0).value<quint32>(), quint32(1));
    QCOMPARE(clicked.at(1).at(0).value<quint32>(), quint32(2));

    // A plain label turned back into a link takes the link colour again.
    bar.setClickableLeaves(true);
    // The label pointer from before the switch is used again, so the bar has to restyle its
    // existing label here and not build a new one.
    QCOMPARE(labels[2]->palette().color(QPalette::Active, QPalette::WindowText), palette.color(QPalette::Link));
    bar.setClickableLeaves(false);
    QCOMPARE(labels[2]->palette().color(QPalette::Active, QPalette::WindowText), palette.color(QPalette::WindowText));
}

void GraphEditorWidgetsTest::clickableLeaves()
{
    BreadCrumbBar bar;
    // Clickable leaves are the default, which is why the tests that need a plain last label switch
    // them off first.
    QVERIFY(bar.clickableLeaves());
    chain(bar, 3);
    QCOMPARE(barShape(bar), QStringLiteral("LELEL"));
    const QList<BcLabel*> labels = barLabels(bar);
    QCOMPARE(labels.size(), 3);
    QSignalSpy clicked(&bar, &BreadCrumbBar::nodeClicked);
    QTest::mouseClick(labels[2], Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.first().first().value<quint32>(), quint32(3));
}

// The rows are tried on a bar that holds the nodes 1 and 2. A parent that isn't known is treated
// like no parent at all, so it gets the same warning as a second root.
void GraphEditorWidgetsTest::refusedNodes_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<quint32>("parent");
    QTest::addColumn<QString>("warning");
    const QString root = "BreadCrumbBar::addNode: can't add more than 1 node to the root";
    QTest::newRow("second parentless node") << quint32(7) << quint32(0) << root;
    QTest::newRow("unknown parent") << quint32(7) << quint32(9) << root;
    QTest::newRow("repeated id") << quint32(2) << quint32(1)
                                 << "BreadCrumbBar::addNode: already present a node with id 0x2. skipping";
    // Parent 0 would also break the rule of one root, but the repeated id is what gets reported,
    // so that check has to come first.
    QTest::newRow("repeated root id") << quint32(1) << quint32(0)
                                      << "BreadCrumbBar::addNode: already present a node with id 0x1. skipping";
}

void GraphEditorWidgetsTest::refusedNodes()
{
    QFETCH(quint32, id);
    QFETCH(quint32, parent);
    QFETCH(QString, warning);
    BreadCrumbBar bar;
    bar.setClickableLeaves(false);
    chain(bar, 2);
    // Must be announced before the call. The test also fails if this exact message doesn't appear.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    // 0 reports the refusal, which matches its use as "no parent"; the ids used here start at 1.
    QCOMPARE(bar.addNode(id, "Neu", parent), quint32(0));
    QCOMPARE(barShape(bar), QStringLiteral("LEP"));
}

void GraphEditorWidgetsTest::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("emits");
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    // Qt has separate codes for Return and the keypad's Enter, and only the latter activates a
    // link.
    QTest::newRow("Return") << int(Qt::Key_Return) << false;
    QTest::newRow("A") << int(Qt::Key_A) << false;
}

void GraphEditorWidgetsTest::keys()
{
    QFETCH(int, key);
    QFETCH(bool, emits);
    BreadCrumbBar bar;
    bar.setClickableLeaves(false);
    chain(bar, 2);
    const QList<BcLabel*> labels = barLabels(bar);
    QCOMPARE(labels.size(), 2);
    QSignalSpy clicked(&bar, &BreadCrumbBar::nodeClicked);
    QTest::keyClick(labels[0], Qt::Key(key));
    QTest::keyClick(labels[1], Qt::Key(key)); // the plain label never emits
    // The spy counts both labels together, so 1 means that the link emitted once and the plain
    // label not at all.
    QCOMPARE(clicked.count(), emits ? 1 : 0);
}

// ---------------------------------------------------------------------------
// GroupBoxWidget

void GraphEditorWidgetsTest::untitledGroupStaysHidden()
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* untouched = new GroupBoxWidget(&window);
    auto* expanded = new GroupBoxWidget(&window);
    auto* titled = new GroupBoxWidget(&window);
    layout->addWidget(untouched);
    layout->addWidget(expanded);
    layout->addWidget(titled);
    window.show();
    expanded->expand(); // already expanded: no design run
    titled->setTitle("Datei");
    // A title makes the group appear, but only through the event loop, so the test has to wait for
    // it.
    QTRY_VERIFY(titled->isVisible());
    // Gives the two untitled groups another chance to appear before they are checked. Without it
    // they could look hidden just because their turn hadn't come.
    QCoreApplication::processEvents();
    QVERIFY(untouched->isHidden());
    QVERIFY(expanded->isHidden());
}

void GraphEditorWidgetsTest::titleWidth()
{
    QWidget window;
    auto* outer = new QHBoxLayout(&window);
    auto* group = new GroupBoxWidget(&window);
    new QHBoxLayout(group); // empty
    outer->addWidget(group);
    outer->addStretch();
    window.resize(600, 100);
    window.show();
    group->setTitle("Hintergrund");
    // The group reserves 12 pixels beyond the title text, so a title 70 pixels wide needs 82.
    const int expected = QFontMetrics(group->titleFont()).horizontalAdvance("Hintergrund") + 12;
    QCOMPARE(group->titleFont().pointSize(), 9);
    QTRY_VERIFY(group->isVisible());
    // A precondition for the next check: the title must be wider than what the empty contents ask
    // for, or the width would not prove that the title sets it.
    QVERIFY(expected > group->sizeHint().width());
    QTRY_COMPARE(group->width(), expected);
    QCOMPARE(group->minimumWidth(), expected);
    // The title is drawn inside the group, so the contents start 7 pixels lower.
    QCOMPARE(group->contentsMargins(), QMargins(0, 7, 0, 0));
}

void GraphEditorWidgetsTest::collapseAndExpand()
{
    QWidget window;
    auto* outer = new QHBoxLayout(&window);
    auto* group = new GroupBoxWidget(&window);
    outer->addWidget(group);
    outer->addStretch();
    window.resize(600, 100);
    window.show();
    group->setTitle("Optionen");
    QTRY_VERIFY(group->isVisible());
    // Read while the group is expanded, as the width it must return to after collapsing.
    const int design = group->designWidth();
    QTRY_COMPARE(group->width(), design);

    group->collapse();
    group->collapse(); // no second change
    QVERIFY(group->isCollapsed());
    QTRY_COMPARE(group->width(), 0);
    // Collapsing squeezes the group to a maximum width of 0 and doesn't hide it, so code that
    // wants to know the state has to ask isCollapsed().
    QVERIFY(group->isVisible());
    QCOMPARE(group->maximumWidth(), 0);

    group->expand();
    QVERIFY(!group->isCollapsed());
    QTRY_COMPARE(group->width(), design);
    QCOMPARE(group->minimumWidth(), design);
    // Expanding must lift the limit set by collapse(). The design width stays only as the minimum,
    // so wider contents can push the group beyond it.
    QCOMPARE(group->maximumWidth(), QWIDGETSIZE_MAX);
    // It may grow with its contents.
    auto* layout = new QHBoxLayout(group);
    auto* wide = new QWidget(group);
    wide->setMinimumWidth(design + 80);
    layout->addWidget(wide);
    // At least this wide, since the layout may add margins of its own around the child.
    QTRY_VERIFY(group->width() >= design + 80);
}

// The flags are two bits: 1 draws the left border, 2 the right one, and 3 both.
void GraphEditorWidgetsTest::borders_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::newRow("0") << 0 << false << false;
    QTest::newRow("1") << 1 << true << false;
    QTest::newRow("2") << 2 << false << true;
    QTest::newRow("3") << 3 << true << true;
}

void GraphEditorWidgetsTest::borders()
{
    QFETCH(int, flags);
    QFETCH(bool, left);
    QFETCH(bool, right);
    GroupBoxWidget group;
    QPalette palette = group.palette();
    // Three clearly different colours let a single pixel show which palette role was painted: Mid
    // on the left edge, Light on the right one, Window where there is no border.
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::Mid, QColor(200, 0, 0));
    palette.setColor(QPalette::Light, QColor(0, 0, 200));
    group.setPalette(palette);
    group.setTitle("Datei");
    group.setProperty("borderFlags", flags);
    group.resize(80, 60);
    QCOMPARE(group.borderFlags(), flags);
    QCOMPARE(pixel(group, 0, 40), left ? QColor(200, 0, 0) : QColor(Qt::white));
    // At a width of 80 the last column is 79. Row 40 lies well below the title, so no text can
    // cover the border.
    QCOMPARE(pixel(group, 79, 40), right ? QColor(0, 0, 200) : QColor(Qt::white));
    // Without a title nothing is drawn.
    group.setTitle(QString());
    QCOMPARE(pixel(group, 0, 40), QColor(Qt::white));
}

void GraphEditorWidgetsTest::hoverGlow()
{
    GroupBoxWidget group;
    QPalette palette = group.palette();
    palette.setColor(QPalette::Window, Qt::black);
    group.setPalette(palette);
    group.setTitle("Einfügen");
    group.resize(100, 60);
    QCOMPARE(pixel(group, 5, 3), QColor(Qt::black));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // The event is sent straight to the widget, so the test needs neither a shown window nor the
    // real mouse pointer.
    QCoreApplication::sendEvent(&group, &enter);
    // Checked right after the event with no waiting, so the value has to jump to its end at once.
    // A gradual animation would fail here and at the leave event below.
    QCOMPARE(group.hoverValue(), 1.0);
    const QColor glow = pixel(group, 5, 3);
    // The exact shade is left open. On the black background it is enough that the pixel has become
    // clearly lighter, with equal parts of red and green.
    QVERIFY2(glow.red() > 40 && glow.red() == glow.green(), qPrintable(glow.name()));
    QCOMPARE(pixel(group, 5, 30), QColor(Qt::black)); // only the top 12 pixels

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&group, &leave);
    QCOMPARE(group.hoverValue(), 0.0);
    QCOMPARE(pixel(group, 5, 3), QColor(Qt::black));
}

namespace {
// Counts the presses that arrive at a parent widget, whether made on it directly or passed up by a
// child that ignored them.
class PressRecorder : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};
} // namespace

void GraphEditorWidgetsTest::pressStaysInTheGroup()
{
    PressRecorder parent;
    auto* group = new GroupBoxWidget(&parent);
    group->setGeometry(10, 10, 50, 50);
    auto* plain = new QWidget(&parent);
    plain->setGeometry(70, 10, 50, 50);
    parent.resize(130, 70);
    parent.show();
    // An untitled group stays hidden by itself, so it has to be shown explicitly to receive the
    // click.
    group->show();
    plain->show();
    QTest::mouseClick(plain, Qt::LeftButton); // reaches the parent: the recorder works
    QCOMPARE(parent.presses, 1);
    // A plain QWidget ignores a press, and Qt then offers it to the parent. The group must accept
    // it, so the count stays at 1.
    QTest::mouseClick(group, Qt::LeftButton);
    QCOMPARE(parent.presses, 1);
}

void GraphEditorWidgetsTest::formProperties()
{
    // The side panel's form sets these by name.
    GroupBoxWidget group;
    // setProperty returns true only for a property declared in the class. A misspelt or removed
    // one would be stored as a dynamic property and return false, so each call is verified.
    QVERIFY(group.setProperty("title", QStringLiteral("Hintergrund")));
    QVERIFY(group.setProperty("borderFlags", 2));
    QVERIFY(group.setProperty("checkable", false));
    // 0.5 and 0.25 have exact binary values, so they can be compared after the round trip without
    // tolerance.
    QVERIFY(group.setProperty("cAnim", 0.5));
    QVERIFY(group.setProperty("hAnim", 0.25));
    QVERIFY(group.setProperty("fixedWidth", 120));
    QCOMPARE(group.title(), QStringLiteral("Hintergrund"));
    QCOMPARE(group.property("borderFlags").toInt(), 2);
    QCOMPARE(group.property("checkable").toBool(), false);
    QCOMPARE(group.property("cAnim").toDouble(), 0.5);
    QCOMPARE(group.property("hAnim").toDouble(), 0.25);
    // The fixed width is stored as equal minimum and maximum, and the property reads back the same
    // number.
    QCOMPARE(group.minimumWidth(), 120);
    QCOMPARE(group.maximumWidth(), 120);
    QCOMPARE(group.property("fixedWidth").toInt(), 120);
    QCOMPARE(group.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(group.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QVERIFY(group.autoFillBackground());

    PixmapButton button;
    QPixmap picture(10, 10);
    picture.fill(Qt::red);
    QVERIFY(button.setProperty("pixmap", picture));
    QVERIFY(button.setProperty("fixedSize", QSize(50, 50)));
    QCOMPARE(button.pixmap().size(), QSize(10, 10));
    QCOMPARE(button.size(), QSize(50, 50));
}

// ---------------------------------------------------------------------------
// PixmapButton

void GraphEditorWidgetsTest::pressedShift()
{
    PixmapButton button;
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, Qt::white); // a button's background role
    button.setPalette(palette);
    // Without the filled background, the pixels beside the picture would not show the white set in
    // the palette.
    button.setAutoFillBackground(true);
    QPixmap picture(10, 10);
    picture.fill(Qt::red);
    button.setPixmap(picture);
    QCOMPARE(button.size(), QSize(32, 32));
    // Centred: (32 - 10) / 2 = 11.
    QCOMPARE(pixel(button, 11, 11), QColor(Qt::red));
    // The picture covers 11 to 20 in both directions, so 21 is the first pixel beyond it.
    QCOMPARE(pixel(button, 21, 21), QColor(Qt::white));

    button.setDown(true);
    // Pressing moves the picture one pixel right and down, to 12 to 21. The old corner shows the
    // background, and pixel 21, white before, is now red.
    QCOMPARE(pixel(button, 11, 11), QColor(Qt::white));
    QCOMPARE(pixel(button, 12, 12), QColor(Qt::red));
    QCOMPARE(pixel(button, 21, 21), QColor(Qt::red));

    button.setDown(false);
    QCOMPARE(pixel(button, 11, 11), QColor(Qt::red));
}

void GraphEditorWidgetsTest::hoverSilhouette()
{
    PixmapButton button;
    QPalette palette = button.palette();
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0, 120, 0));
    button.setPalette(palette);
    button.setAutoFillBackground(true);
    // Left half opaque blue, right half transparent.
    QImage image(10, 10, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so the whole image is cleared before the left half is
    // painted.
    image.fill(Qt::transparent);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, Qt::blue);
    button.setPixmap(QPixmap::fromImage(image));
    // Centred at 11, the blue columns 0 to 4 land on 11 to 15 and the transparent ones on 16 to
    // 20. Pixel 12 therefore tests the opaque half and 18 the transparent one.
    QCOMPARE(pixel(button, 12, 12), QColor(Qt::blue));

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
    QVERIFY(button.isHovered());
    // While hovered, the picture's opaque part is filled with the Highlight colour, so only its
    // outline remains of the original.
    QCOMPARE(pixel(button, 12, 12), QColor(0, 120, 0));
    QCOMPARE(pixel(button, 18, 12), QColor(Qt::white)); // transparent stays transparent

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    QVERIFY(!button.isHovered());
    // The original pixmap must survive the hover, since it is drawn again afterwards.
    QCOMPARE(pixel(button, 12, 12), QColor(Qt::blue));
}

void GraphEditorWidgetsTest::buttonFixedSize()
{
    PixmapButton button;
    QCOMPARE(button.fixedSize(), QSize(32, 32));
    QCOMPARE(button.minimumSize(), QSize(32, 32));
    QCOMPARE(button.maximumSize(), QSize(32, 32));
    // Replaces the default of 32 x 32. Minimum and maximum move together, so a layout can't
    // stretch the button.
    button.setFixedSize(QSize(50, 40));
    QCOMPARE(button.minimumSize(), QSize(50, 40));
    QCOMPARE(button.maximumSize(), QSize(50, 40));
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // mouseClick without a position hits the centre of the button.
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
}

KV_TEST_MAIN(GraphEditorWidgetsTest)
#include "tst_grapheditor_widgets.moc"
