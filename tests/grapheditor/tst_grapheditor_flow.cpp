// The workflow's appliance stack: its command queue, the reset question,
// master and slave canvases, the breadcrumb mirror and closing the editor.
#include "KvTest.h"

#include "App.h"
#include "BreadCrumbBar.h"
#include "Canvas.h"
#include "CanvasAppliance.h"
#include "CanvasViewContent.h"
#include "GraphicFile.h"
#include "ModalAnswerer.h"
#include "RecordingContainer.h"
#include "Workflow.h"

#include <QGraphicsSceneMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

namespace {

// One printable side in the form the article map expects. Both sides of the test article share the
// fixed 300 dpi, so they differ only in name and size.
QVariantMap side(const QString& name, double w, double h)
{
    return { { "BEZEICHNUNG", name }, { "w", w }, { "h", h }, { "dpi", 300 } };
}

// The article each test starts from, with two sides of different size. canvasBorder inserts its
// key into a copy of this map, so the key is absent in the other tests.
QVariantMap article()
{
    return { { "KURZBEZEICHNUNG", "Tasse" },
             { "SIDES", QVariantList { side("Vorne", 20, 10), side("Hinten", 10, 5) } } };
}

// A text item as the canvas stores it.
QVariantMap textElement(const QString& html)
{
    return { { "text", QVariantMap { { "html-text", html }, { "visible", true } } } };
}

// A design holding one embedded canvas with one text.
QVariantMap designWithEmbeddedCanvas()
{
    // The nesting runs from the outer content list through one element to the inner canvas and its
    // own content list. Once loaded, the outer canvas holds one CanvasViewContent and the text
    // lies on the canvas inside it.
    const QVariantMap inner { { "content", QVariantList { textElement("<p>innen</p>") } } };
    const QVariantMap element { { "embedded-canvas", QVariantMap { { "canvas", inner }, { "visible", true } } } };
    return { { "content", QVariantList { element } } };
}

// Gives nullptr for an index outside the stack and for an appliance that is not a CanvasAppliance,
// so callers have to check the result before using it.
CanvasAppliance* applianceAt(Workflow& workflow, int index)
{
    const QList<Workflow::Node> stack = workflow.stack();
    if (index < 0 || index >= stack.size())
        return nullptr;
    return dynamic_cast<CanvasAppliance*>(stack.at(index).appliance);
}

// On an empty stack the index becomes 0 - 1 = -1, which applianceAt turns into nullptr.
Canvas* topCanvas(Workflow& workflow)
{
    CanvasAppliance* appliance = applianceAt(workflow, int(workflow.stack().size()) - 1);
    return appliance ? appliance->canvas() : nullptr;
}

// The ids of the breadcrumb's labels in display order.
QList<quint32> crumbs(const BreadCrumbBar& bar)
{
    QList<quint32> ids;
    const QList<BcLabel*> labels = bar.findChildren<BcLabel*>();
    for (BcLabel* label : labels)
        ids << label->id();
    // Sorting by id makes the comparisons independent of the order in which findChildren returns
    // the labels.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Two texts, the second deleted through the canvas: one item is left and
// the canvas has changes that were never saved.
void makePending(Canvas* canvas)
{
    canvas->addTextContent();
    canvas->addTextContent();
    // The slot is called by name. Canvas lives in the calling thread, so the call is direct and
    // the text is gone before makePending returns. A canvas that already held one text ends up
    // with 1 + 2 - 1 = 2.
    QMetaObject::invokeMethod(canvas, "slotDeleteContent");
}

} // namespace

// Tests of the workflow from scheduling to the visible result. A call such as startCanvas_A only
// queues commands, so a test schedules, lets settle() run the event loop and then compares the
// stack, the container's scene and the breadcrumb. Where a dialog is expected, the ModalAnswerer
// must exist and know its answer before the event loop runs, as the dialog blocks the command that
// opened it.
class GraphEditorFlowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and each data row, so no stack,
    // queue or recorded caption carries over.
    void init();
    void cleanup();

    void startCanvasStacksMasters();
    void resetOnOneApplianceKeepsIt_data();
    void resetOnOneApplianceKeepsIt();
    void resetQuestion_data();
    void resetQuestion();
    void cancelledLoadDialogSchedulesNothing();
    void canvasBorder_data();
    void canvasBorder();
    void failedCommandDropsTheRest();
    void nestedQueueRun();
    void slaveCanvasBorrowedAndReturned();
    void breadcrumbNeverBelowNewestMaster();
    void requestExit_data();
    void requestExit();
    void sideImageAndStateOfTopAppliance();
    void additionalSidesRelayed();
    void destroyedWithAppliances();

private:
    // The result must be checked with QVERIFY, since a timeout is reported only through the return
    // value.
    bool settle();

    // The workflow is declared last so that it is destroyed first, while the container and the bar
    // it was given as plain pointers still exist.
    std::unique_ptr<RecordingContainer> m_container;
    std::unique_ptr<BreadCrumbBar> m_bar;
    std::unique_ptr<Workflow> m_workflow;
    // Captions of the file dialogs asked for since init, in order. Its size tells how often a file
    // name was requested.
    QStringList m_askedFor;
    // The name handed back for a file dialog. Left empty it stands for a cancelled dialog.
    QString m_fileAnswer;
};

void GraphEditorFlowTest::init()
{
    m_container = std::make_unique<RecordingContainer>();
    m_bar = std::make_unique<BreadCrumbBar>();
    m_workflow = std::make_unique<Workflow>(m_container.get(), m_bar.get(), article());
    m_askedFor.clear();
    m_fileAnswer.clear();
    // This takes the place of the real file dialog, which would block the test. The lambda reads
    // m_fileAnswer when it is called, so a test may set the answer after init.
    GraphicFile::setFileNameAsker([this](GraphicFile::DialogKind, const QString& caption, const QString&,
                                         const QString&) {
        m_askedFor << caption;
        return m_fileAnswer;
    });
}

void GraphEditorFlowTest::cleanup()
{
    // Same order as the members' own destruction: the workflow goes before the bar and the
    // container it points to.
    m_workflow.reset();
    m_bar.reset();
    m_container.reset();
    // The installed asker captured this test object, so it is removed before it could be called
    // after the object's end.
    GraphicFile::setFileNameAsker({});
}

bool GraphEditorFlowTest::settle()
{
    // Both conditions are needed: no command may be running and none may be waiting. qWaitFor
    // processes events meanwhile, which is what lets the queue run at all, and gives false after
    // 10 seconds.
    return QTest::qWaitFor([this] { return !m_workflow->isBusy() && m_workflow->queuedCommands() == 0; }, 10000);
}

void GraphEditorFlowTest::startCanvasStacksMasters()
{
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    QCOMPARE(flow.stack().size(), 0); // nothing runs before the event loop
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 1);
    // No loaner means the canvas was made for the stack and not borrowed from an item. Its parent
    // is then the workflow.
    QVERIFY(!flow.stack().first().loaner);
    Canvas* first = topCanvas(flow);
    QVERIFY(first);
    QCOMPARE(first->parent(), &flow);
    QVERIFY(m_container->scene == first);
    QCOMPARE(crumbs(*m_bar), (QList<quint32> { 1 }));
    QVERIFY(!m_bar->isHidden());

    // The bottom appliance is never popped by a start, so the second start adds a level. Only from
    // the third start on is there a level above it to replace.
    flow.startCanvas_A();
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 2);
    Canvas* second = topCanvas(flow);
    QVERIFY(second && second != first);
    QCOMPARE(applianceAt(flow, 0)->canvas(), first);
    QVERIFY(m_container->scene == second);
    QCOMPARE(crumbs(*m_bar), (QList<quint32> { 1, 2 }));

    // A third start replaces the top one; the bottom stays.
    QPointer<Canvas> replaced = second;
    flow.startCanvas_A();
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 2);
    // The pointer cleared itself, which proves that the replaced canvas was deleted and not just
    // taken off the stack.
    QVERIFY(replaced.isNull());
    QCOMPARE(applianceAt(flow, 0)->canvas(), first);
    QVERIFY(m_container->scene == topCanvas(flow));
}

void GraphEditorFlowTest::resetOnOneApplianceKeepsIt_data()
{
    QTest::addColumn<quint32>("level");
    QTest::newRow("0") << quint32(0);
    QTest::newRow("1") << quint32(1);
    // The cast wraps to 4294967293, a level far above any on the stack.
    QTest::newRow("-3") << quint32(-3);
}

void GraphEditorFlowTest::resetOnOneApplianceKeepsIt()
{
    QFETCH(quint32, level);
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    QVERIFY(settle());
    // The bottom canvas has unsaved changes, so a reset that tried to remove it would have to ask.
    // The count of 0 dialogs below shows that it did not.
    makePending(topCanvas(flow));
    Canvas* bottom = topCanvas(flow);

    kvtest::ModalAnswerer answerer;
    // The click is followed by a start without settling in between. A failed reset would drop the
    // queued start and leave one level, so the size of 2 also proves that the reset succeeded.
    emit m_bar->nodeClicked(level);
    // The reset succeeds, so the commands after it still run.
    flow.startCanvas_A();
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(flow.stack().size(), 2);
    QCOMPARE(applianceAt(flow, 0)->canvas(), bottom);
}

void GraphEditorFlowTest::resetQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("fileName"); // the save dialog's answer
    // True if the changed canvas was removed and replaced. The stack has two levels in either
    // case, so the size alone would not tell.
    QTest::addColumn<bool>("popped");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Cancel") << "Cancel" << QString() << false << false;
    QTest::newRow("closed without a button") << kvtest::ModalAnswerer::Reject << QString() << false << false;
    QTest::newRow("nicht Speichern") << "nicht Speichern" << QString() << true << false;
    QTest::newRow("Speichern, dialog cancelled") << "Speichern" << QString() << false << false;
    // The name has no suffix, while the file looked for afterwards is Becher.kv5, so saving has to
    // add it.
    QTest::newRow("Speichern") << "Speichern" << "Becher" << true << true;
}

void GraphEditorFlowTest::resetQuestion()
{
    QFETCH(QString, answer);
    QFETCH(QString, fileName);
    QFETCH(bool, popped);
    QFETCH(bool, saved);

    QTemporaryDir dir;
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    flow.startCanvas_A();
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 2);
    // A guarded pointer, because some rows delete this canvas and the test still has to ask about
    // it afterwards.
    QPointer<Canvas> changed = topCanvas(flow);
    makePending(changed);
    QVERIFY(changed->pendingChanges());
    // Rows without a name leave m_fileAnswer empty, which makes the save dialog count as
    // cancelled.
    if (!fileName.isEmpty())
        m_fileAnswer = dir.filePath(fileName);

    kvtest::ModalAnswerer answerer;
    answerer.answerNext(answer);
    flow.startCanvas_A();
    QVERIFY(settle());

    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord question = answerer.last();
    QCOMPARE(question.title, QString("Datei schließen"));
    QVERIFY2(question.text.contains("Möchten Sie die Änderungen speichern?"), qPrintable(question.text));
    QStringList buttons = question.buttons;
    // The order of buttons may depend on the platform's style, so they are sorted. The comparison
    // is case sensitive, which puts the small "nicht Speichern" last.
    buttons.sort();
    QCOMPARE(buttons, (QStringList { "Cancel", "Speichern", "nicht Speichern" }));

    QCOMPARE(flow.stack().size(), 2);
    QCOMPARE(changed.isNull(), popped);
    if (!popped)
        QCOMPARE(topCanvas(flow), changed.data());
    QVERIFY(m_container->scene == topCanvas(flow));
    QCOMPARE(QFileInfo::exists(dir.filePath("Becher.kv5")), saved);
    // The save dialog appears only for "Speichern", and just once even when it is cancelled.
    QCOMPARE(m_askedFor.size(), answer == "Speichern" ? 1 : 0);
}

void GraphEditorFlowTest::cancelledLoadDialogSchedulesNothing()
{
    // The asker answers with the empty name set by init. The call reports the refusal at once
    // through its result, without waiting for the event loop.
    QVERIFY(!m_workflow->loadCanvas_A(QString(), true, false, QString()));
    QCOMPARE(m_askedFor, QStringList { "Select the file" });
    QCOMPARE(m_workflow->queuedCommands(), 0);
}

void GraphEditorFlowTest::canvasBorder_data()
{
    QTest::addColumn<QVariant>("border");
    QTest::addColumn<bool>("expected");
    // An invalid QVariant means that the key is left out of the article, and the canvas then has a
    // border.
    QTest::newRow("missing") << QVariant() << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
}

void GraphEditorFlowTest::canvasBorder()
{
    QFETCH(QVariant, border);
    QFETCH(bool, expected);
    QVariantMap map = article();
    if (border.isValid())
        map.insert("CANVASBORDER", border);
    // The article is replaced before the start, so that the canvas is created from the changed
    // map.
    m_workflow->SetArtikel(map);
    m_workflow->startCanvas_A();
    QVERIFY(settle());
    QVERIFY(topCanvas(*m_workflow));
    QCOMPARE(topCanvas(*m_workflow)->hasBorder(), expected);
}

void GraphEditorFlowTest::failedCommandDropsTheRest()
{
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    flow.startCanvas_A();
    QVERIFY(settle());
    QPointer<Canvas> changed = topCanvas(flow);
    makePending(changed);

    // The cancelled reset drops both the master canvas queued after it and
    // the load scheduled in the same turn.
    kvtest::ModalAnswerer answerer;
    answerer.answerNext("Cancel");
    flow.startCanvas_A();
    QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, false));
    // Still four, because nothing runs before the event loop: the reset and the master canvas of
    // the start, and the commands of the load behind them.
    QCOMPARE(flow.queuedCommands(), 4);
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(flow.stack().size(), 2);
    QVERIFY(changed);
    // The load would have put a different canvas on top, so finding the same one shows that its
    // commands were dropped too.
    QCOMPARE(topCanvas(flow), changed.data());
}

void GraphEditorFlowTest::nestedQueueRun()
{
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    flow.startCanvas_A();
    QVERIFY(settle());
    makePending(topCanvas(flow));

    // While the question is open a new command fires the timer inside the
    // dialog's event loop; the outer run takes it afterwards.
    kvtest::ModalAnswerer answerer(nullptr, 300);
    answerer.answerNext("nicht Speichern");
    // Keeps the repeating poll timer from scheduling the load more than once. It is set before the
    // call and checked at the end to prove that the dialog was really open at that time.
    bool scheduled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!scheduled && QApplication::activeModalWidget()) {
            scheduled = true;
            QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, false));
        }
    });
    poll.start(5);
    // Qt Test fails a test whose expected message never comes, so this line also checks that the
    // queue was entered a second time while the dialog was open.
    QTest::ignoreMessage(QtWarningMsg, "Workflow::slotProcessQueue: nesting detected -FIXME-");
    flow.startCanvas_A();
    QVERIFY(settle());
    QVERIFY(scheduled);
    QCOMPARE(answerer.count(), 1);
    // The start replaced the changed canvas, then the load replaced that new, unchanged one
    // without another question. Two levels remain, with the loaded design on top.
    QCOMPARE(flow.stack().size(), 2);
    QCOMPARE(topCanvas(flow)->contents().size(), 1);
    QVERIFY(qobject_cast<CanvasViewContent*>(topCanvas(flow)->contents().first()));
}

void GraphEditorFlowTest::slaveCanvasBorrowedAndReturned()
{
    Workflow& flow = *m_workflow;
    QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, false));
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 1);
    Canvas* master = topCanvas(flow);
    QVERIFY(master);
    QCOMPARE(master->contents().size(), 1);
    auto* item = qobject_cast<CanvasViewContent*>(master->contents().first());
    QVERIFY(item && item->canvas());
    Canvas* inner = item->canvas();

    // The double click is delivered straight to the item through the scene, so no view is needed.
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setButton(Qt::LeftButton);
    click.setScenePos(item->scenePos());
    master->sendEvent(item, &click);
    // The click only schedules the slave canvas, so the stack grows later in the event loop and
    // the comparison has to be retried.
    QTRY_COMPARE(flow.stack().size(), 2);
    QVERIFY(settle());
    // The loaner is kept with the stack node, so that popping the level knows whom to give the
    // canvas back to.
    QCOMPARE(flow.stack().last().loaner, static_cast<SingleResourceLoaner*>(item));
    QCOMPARE(topCanvas(flow), inner);
    QVERIFY(item->isTaken());
    QVERIFY(m_container->scene == inner);
    QCOMPARE(crumbs(*m_bar), (QList<quint32> { 1, 2 }));

    // Changes on the borrowed canvas are not asked about.
    makePending(inner);
    kvtest::ModalAnswerer answerer;
    // Level 1 keeps the master and pops the slave canvas above it.
    emit m_bar->nodeClicked(1);
    QVERIFY(settle());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(flow.stack().size(), 1);
    QVERIFY(!item->isTaken());
    QCOMPARE(item->canvas(), inner);
    // Returning the canvas makes the item its parent again. The edits stay on it: one loaded text
    // plus two added minus one deleted gives 2.
    QCOMPARE(inner->parent(), item);
    QCOMPARE(inner->contents().size(), 2);
    QVERIFY(m_container->scene == master);
    // The master's own tools are back in the top bar, not those of the popped slave.
    QCOMPARE(m_container->topbarWidgets(), applianceAt(flow, 0)->topbarWidgets());
    QCOMPARE(m_container->topbarWidgets().size(), 4);
    QCOMPARE(crumbs(*m_bar), (QList<quint32> { 1 }));
}

void GraphEditorFlowTest::breadcrumbNeverBelowNewestMaster()
{
    Workflow& flow = *m_workflow;
    flow.startCanvas_A();
    // The first canvas is alone on the stack and therefore stays, so the load becomes the second
    // level and the newest master.
    QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, false));
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 2);
    Canvas* newest = topCanvas(flow);
    // value(0) gives nullptr on an empty list where first() would be invalid, and qobject_cast
    // passes the nullptr on to the check.
    auto* item = qobject_cast<CanvasViewContent*>(newest->contents().value(0));
    QVERIFY(item);
    flow.stackSlaveCanvas_A(item);
    QVERIFY(settle());
    QCOMPARE(flow.stack().size(), 3);

    // Node 1 is the stale first canvas: the click only goes back to the newest master.
    emit m_bar->nodeClicked(1);
    QVERIFY(settle());
    // Level 1 alone would have left one appliance. Only the slave at level 3 was popped, because
    // the newest master sits at level 2.
    QCOMPARE(flow.stack().size(), 2);
    QCOMPARE(topCanvas(flow), newest);
    QVERIFY(!item->isTaken());
}

void GraphEditorFlowTest::requestExit_data()
{
    QTest::addColumn<bool>("slave");       // a slave canvas is stacked
    QTest::addColumn<bool>("masterChanged");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("message");
    // Listed in sorted order, as the test sorts the shown buttons before comparing.
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<bool>("closes");

    const QString shortQuestion = "Are you sure you want to quit?";
    const QString longQuestion = "Are you sure you want to quit and lose your changes?";
    // Changes on a slave canvas do not bring up the question about losing changes; only the
    // master's do.
    QTest::newRow("only the slave changed, Quit")
        << true << false << "Quit" << shortQuestion << QStringList { "Cancel", "Quit" } << true;
    QTest::newRow("only the slave changed, Cancel")
        << true << false << "Cancel" << shortQuestion << QStringList { "Cancel", "Quit" } << false;
    QTest::newRow("master changed, Don't Save")
        << false << true << "Don't Save" << longQuestion << QStringList { "Cancel", "Don't Save", "Save" } << true;
    QTest::newRow("master changed, closed without a button")
        << false << true << kvtest::ModalAnswerer::Reject << longQuestion
        << QStringList { "Cancel", "Don't Save", "Save" } << false;
    QTest::newRow("master changed, Save cancelled")
        << false << true << "Save" << longQuestion << QStringList { "Cancel", "Don't Save", "Save" } << false;
}

void GraphEditorFlowTest::requestExit()
{
    QFETCH(bool, slave);
    QFETCH(bool, masterChanged);
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(QStringList, buttons);
    QFETCH(bool, closes);

    Workflow& flow = *m_workflow;
    {
        // With an empty stack the exit is granted without a dialog. The block ends this answerer
        // before the next one is made.
        kvtest::ModalAnswerer none;
        QVERIFY(flow.requestExit());
        QCOMPARE(none.count(), 0);
    }

    flow.startCanvas_A();
    QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, false));
    QVERIFY(settle());
    Canvas* master = topCanvas(flow);
    if (slave) {
        auto* item = qobject_cast<CanvasViewContent*>(master->contents().value(0));
        QVERIFY(item);
        flow.stackSlaveCanvas_A(item);
        QVERIFY(settle());
        makePending(topCanvas(flow));
    }
    if (masterChanged)
        makePending(master);
    const int before = int(flow.stack().size());

    kvtest::ModalAnswerer answerer;
    answerer.answerNext(answer);
    // Unlike the queued commands, requestExit asks and answers within the call, so no settle is
    // needed before looking at the stack.
    QCOMPARE(flow.requestExit(), closes);
    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord question = answerer.last();
    QCOMPARE(question.title, QString("Closing KalvoraV5..."));
    QVERIFY2(question.text.contains(message), qPrintable(question.text));
    QStringList shown = question.buttons;
    shown.sort();
    QCOMPARE(shown, buttons);
    if (closes) {
        QVERIFY(flow.stack().isEmpty());
        QVERIFY(m_bar->isHidden());
        QVERIFY(!m_container->scene);
    } else if (answer == "Save") {
        // The save dialog was cancelled: the changed master stays.
        QCOMPARE(m_askedFor, QStringList { "Select the file" });
        QVERIFY(!flow.stack().isEmpty());
        QCOMPARE(topCanvas(flow), master);
    } else {
        // A refused exit leaves all levels in place, a stacked slave included.
        QCOMPARE(flow.stack().size(), before);
    }
}

void GraphEditorFlowTest::sideImageAndStateOfTopAppliance()
{
    Workflow& flow = *m_workflow;
    // With nothing on the stack the saved state is an empty map.
    QVERIFY(flow.SaveApplianceToMap(true).isEmpty());
    QVERIFY(flow.loadCanvas_A(designWithEmbeddedCanvas(), false, true));
    QCOMPARE(flow.queuedCommands(), 3);
    const QString image = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                              .filePath("Images/temp.jpg");
    // Removed after scheduling but before the event loop runs, so the file found later must come
    // from this load and not from an earlier run.
    QFile::remove(image);
    QVERIFY(settle());
    QVERIFY(QFileInfo::exists(image));
    const QVariantMap state = flow.SaveApplianceToMap(true);
    QCOMPARE(state.value("content").toList().size(), 1);
    QCOMPARE(state.value("format").toInt(), 1);
}

void GraphEditorFlowTest::additionalSidesRelayed()
{
    Workflow& flow = *m_workflow;
    // The spy watches the workflow and not the canvas, so it records only what the workflow passes
    // on.
    QSignalSpy sides(&flow, &Workflow::AdditionalSideSignal);
    flow.startCanvas_A();
    QVERIFY(settle());
    topCanvas(flow)->addTextContent();
    QVERIFY(!sides.isEmpty());
    // Only the last emission is compared, since the start may already have emitted the signal.
    QCOMPARE(sides.last().value(0).toInt(), 1);
}

void GraphEditorFlowTest::destroyedWithAppliances()
{
    m_workflow->startCanvas_A();
    m_workflow->startCanvas_A();
    QVERIFY(settle());
    QPointer<Canvas> changed = topCanvas(*m_workflow);
    makePending(changed);
    // Dropped without a question; each remaining level is named.
    kvtest::ModalAnswerer answerer;
    // One expected message for each of the two levels. Qt Test fails if either is missing.
    QTest::ignoreMessage(QtWarningMsg, "Workflow::~Workflow: not empty stack. dropping all");
    QTest::ignoreMessage(QtWarningMsg, "Workflow::~Workflow: not empty stack. dropping all");
    m_workflow.reset();
    QCOMPARE(answerer.count(), 0);
    // The workflow is the canvas's parent, so the changed canvas goes with it in spite of its
    // unsaved changes.
    QVERIFY(changed.isNull());
    QVERIFY(m_container->isEmpty());
    QVERIFY(m_bar->isHidden());
    QCOMPARE(App::workflow, nullptr);
    // A workflow can be built again after the first is gone, even without container, bar or
    // article data. cleanup destroys it.
    m_workflow = std::make_unique<Workflow>(nullptr, nullptr, QVariantMap());
}

KV_TEST_MAIN(GraphEditorFlowTest)
#include "tst_grapheditor_flow.moc"
