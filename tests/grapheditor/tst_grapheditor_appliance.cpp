// The appliance protocol: what an appliance publishes into its container,
// when, and what it reports on misuse.
#include "KvTest.h"

#include "AbstractAppliance.h"
#include "AbstractScene.h"
#include "RecordingContainer.h"

#include <QLabel>
#include <QPointer>

namespace {

// An appliance that lets the test drive the publishing operations.
class TestAppliance : public QObject, public PlugGui::AbstractAppliance
{
    Q_OBJECT
    Q_INTERFACES(PlugGui::AbstractAppliance)

public:
    // The name appears in the warnings that baseOperationsReportMisuse expects, so those strings
    // have to change along with it.
    QString applianceName() const override { return QStringLiteral("Test"); }
    int applianceSides() const override { return 1; }
    void saveImage() override {}
    QVariantMap applianceSaveToMap(bool) override { return {}; }

    using PlugGui::AbstractAppliance::sceneClear;
    using PlugGui::AbstractAppliance::sceneSet;
    using PlugGui::AbstractAppliance::setFocusToScene;
    using PlugGui::AbstractAppliance::topbarAddWidget;
    using PlugGui::AbstractAppliance::updateContainerTopbar;
    using PlugGui::AbstractAppliance::windowTitleSet;
};

// Text and object name are the same, and the recorded topbar entries list the widgets under that
// name, as in topbar:links,rechts. The label has no parent, so the caller has to delete it.
QLabel* named(const QString& name)
{
    auto* label = new QLabel(name);
    label->setObjectName(name);
    return label;
}

// The five entries recorded when an appliance leaves a container. Each part of the container is
// published once more with an empty value, in the same order as on arrival: title, scene, topbar,
// sidebar, central.
const QStringList kEmptied { "title:", "scene:null", "topbar:", "sidebar:null", "central:null" };

} // namespace

class GraphEditorApplianceTest : public QObject
{
    Q_OBJECT

private slots:
    void nullContainerPublishesNothing();
    void movingToAnotherContainer();
    void addingToTheSameContainerAgain();
    void changesOffContainerArriveWithTheNextAdd();
    void changesOnContainerArriveAtOnce();
    void deletedTopbarWidgetIsSkipped();
    void topbarIndex_data();
    void topbarIndex();
    void destroyedContainer();
    void destructorReportsWhatIsLeft_data();
    void destructorReportsWhatIsLeft();
    void baseOperationsReportMisuse();
};

// Adding to a null container succeeds but leaves applianceContainer() null. The removal that
// follows therefore counts as misuse and is answered with a warning.
void GraphEditorApplianceTest::nullContainerPublishesNothing()
{
    TestAppliance appliance;
    appliance.windowTitleSet("Titel");
    QVERIFY(appliance.addToApplianceContainer(nullptr));
    QVERIFY(!appliance.applianceContainer());
    // Has to be registered before the call that warns. The test also fails if the announced
    // message never arrives, so this line checks the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "AbstractAppliance::removeFromContainer: not on container");
    appliance.removeFromApplianceContainer();

    // Later changes reach no container either; the next add publishes them.
    RecordingContainer container;
    appliance.windowTitleSet("Neu");
    QVERIFY(container.calls.isEmpty());
    QVERIFY(appliance.addToApplianceContainer(&container));
    QCOMPARE(container.title, QStringLiteral("Neu"));
}

void GraphEditorApplianceTest::movingToAnotherContainer()
{
    // The scene and the labels are declared before the appliance, so they outlive it when the test
    // ends.
    AbstractScene scene;
    scene.setObjectName("scene");
    QScopedPointer<QLabel> left(named("links"));
    QScopedPointer<QLabel> right(named("rechts"));
    TestAppliance appliance;
    appliance.windowTitleSet("Tasse");
    appliance.sceneSet(&scene);
    appliance.topbarAddWidget(left.data(), false, -1);
    appliance.topbarAddWidget(right.data(), true, -1);

    RecordingContainer first;
    RecordingContainer second;
    appliance.addToApplianceContainer(&first);
    QCOMPARE(first.calls, QStringList({ "title:Tasse", "scene:scene", "topbar:links,rechts", "sidebar:null",
                                        "central:null" }));
    first.calls.clear();

    // The appliance is still on the first container here. Adding it to the second warns, empties
    // the first with the kEmptied sequence and then publishes the full set of five entries to the
    // second.
    QTest::ignoreMessage(QtWarningMsg, "AbstractAppliance::addToContainer: removing from previous container");
    QVERIFY(appliance.addToApplianceContainer(&second));
    QCOMPARE(first.calls, kEmptied);
    QVERIFY(first.isEmpty());
    QCOMPARE(second.calls, QStringList({ "title:Tasse", "scene:scene", "topbar:links,rechts", "sidebar:null",
                                         "central:null" }));
    QCOMPARE(appliance.applianceContainer(), &second);

    // The widgets are neither hidden nor deleted by leaving.
    appliance.removeFromApplianceContainer();
    QVERIFY(second.isEmpty());
    QVERIFY(!left.isNull() && !right.isNull());
    // The property holds the second argument of topbarAddWidget, false for the left label and true
    // for the right one. Leaving a container does not reset it.
    QCOMPARE(left->property("@rechteSeite"), QVariant(false));
    QCOMPARE(right->property("@rechteSeite"), QVariant(true));
    // Without this the appliance would still hold the scene when it is destroyed, and its
    // destructor would report that, as destructorReportsWhatIsLeft shows.
    appliance.sceneClear();
}

void GraphEditorApplianceTest::addingToTheSameContainerAgain()
{
    TestAppliance appliance;
    appliance.windowTitleSet("Tasse");
    RecordingContainer container;
    appliance.addToApplianceContainer(&container);
    container.calls.clear();
    QTest::ignoreMessage(QtWarningMsg, "AbstractAppliance::addToContainer: removing from previous container");
    appliance.addToApplianceContainer(&container);
    // Adding to the container it is already on is not a shortcut. The appliance leaves completely
    // and arrives again, which makes ten entries: five empty ones and then the five current ones.
    QCOMPARE(container.calls, kEmptied + QStringList({ "title:Tasse", "scene:null", "topbar:", "sidebar:null",
                                                       "central:null" }));
    QCOMPARE(appliance.applianceContainer(), &container);
}

void GraphEditorApplianceTest::changesOffContainerArriveWithTheNextAdd()
{
    AbstractScene scene;
    scene.setObjectName("scene");
    QScopedPointer<QLabel> a(named("a"));
    QScopedPointer<QLabel> b(named("b"));
    TestAppliance appliance;
    RecordingContainer container;
    appliance.addToApplianceContainer(&container);
    appliance.removeFromApplianceContainer();
    // Drops the entries of the first add and of the removal, so that the next check sees nothing
    // but what the changes made off the container cause.
    container.calls.clear();

    appliance.windowTitleSet("Später");
    appliance.sceneSet(&scene);
    appliance.topbarAddWidget(a.data(), false, -1);
    appliance.topbarAddWidget(b.data(), true, -1);
    appliance.setFocusToScene();
    QVERIFY(container.calls.isEmpty());

    appliance.addToApplianceContainer(&container);
    // State is caught up, requests are not: title, scene and topbar arrive with the add, but the
    // setFocusToScene() call made while off the container leaves no focus entry here.
    QCOMPARE(container.calls, QStringList({ "title:Später", "scene:scene", "topbar:a,b", "sidebar:null",
                                            "central:null" }));
    appliance.removeFromApplianceContainer();
    appliance.sceneClear();
}

void GraphEditorApplianceTest::changesOnContainerArriveAtOnce()
{
    AbstractScene scene;
    scene.setObjectName("scene");
    QScopedPointer<QLabel> a(named("a"));
    TestAppliance appliance;
    RecordingContainer container;
    appliance.addToApplianceContainer(&container);
    container.calls.clear();

    appliance.windowTitleSet("Tasse 2");
    appliance.sceneSet(&scene);
    appliance.topbarAddWidget(a.data(), false, -1);
    appliance.topbarAddWidget(nullptr, false, -1); // ignored, publishes nothing
    appliance.setFocusToScene();
    appliance.sceneClear();
    // Once on a container, a change publishes its own entry and not the full set. Six calls leave
    // five entries, because the null widget adds none.
    QCOMPARE(container.calls, QStringList({ "title:Tasse 2", "scene:scene", "topbar:a", "focus", "scene:null" }));
    QVERIFY(!appliance.applianceScene());
    appliance.removeFromApplianceContainer();
}

void GraphEditorApplianceTest::deletedTopbarWidgetIsSkipped()
{
    QScopedPointer<QLabel> a(named("a"));
    // A plain pointer, because the test deletes this label itself while the appliance still has it
    // in its list.
    auto* b = named("b");
    QScopedPointer<QLabel> c(named("c"));
    TestAppliance appliance;
    appliance.topbarAddWidget(a.data(), false, -1);
    appliance.topbarAddWidget(b, false, -1);
    appliance.topbarAddWidget(c.data(), true, -1);
    delete b;

    RecordingContainer container;
    appliance.addToApplianceContainer(&container);
    QCOMPARE(container.topbarWidgets(), QList<QWidget*>({ a.data(), c.data() }));
    // The dead entry keeps its place: index 2 is still before c.
    QScopedPointer<QLabel> d(named("d"));
    // The list holds a, the dead b and c, so inserting at 2 gives a, dead, d, c, published as
    // a,d,c. Had the dead entry been dropped, index 2 would have been the end and the result
    // a,c,d.
    appliance.topbarAddWidget(d.data(), false, 2);
    QCOMPARE(container.calls.last(), QStringLiteral("topbar:a,d,c"));
    appliance.removeFromApplianceContainer();
}

// The index counts positions in the list a, b, c. Values from 0 to 3 insert there, while larger
// and negative ones append. The published column is the complete topbar, since an add publishes
// the whole list again.
void GraphEditorApplianceTest::topbarIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("published");
    QTest::newRow("0: first") << 0 << "topbar:x,a,b,c";
    QTest::newRow("1") << 1 << "topbar:a,x,b,c";
    QTest::newRow("2: before the last") << 2 << "topbar:a,b,x,c";
    QTest::newRow("count: last") << 3 << "topbar:a,b,c,x";
    QTest::newRow("beyond: last") << 17 << "topbar:a,b,c,x";
    QTest::newRow("-1: last") << -1 << "topbar:a,b,c,x";
    QTest::newRow("-5: last") << -5 << "topbar:a,b,c,x";
}

void GraphEditorApplianceTest::topbarIndex()
{
    QFETCH(int, index);
    QFETCH(QString, published);
    QScopedPointer<QLabel> a(named("a")), b(named("b")), c(named("c")), x(named("x"));
    TestAppliance appliance;
    RecordingContainer container;
    appliance.addToApplianceContainer(&container);
    appliance.topbarAddWidget(a.data(), false, -1);
    appliance.topbarAddWidget(b.data(), false, -1);
    appliance.topbarAddWidget(c.data(), true, -1);
    // The side does not influence the position: with index 0 the right-hand x comes before the
    // left-hand a and b.
    appliance.topbarAddWidget(x.data(), true, index);
    QCOMPARE(container.calls.last(), published);
    QCOMPARE(x->property("@rechteSeite"), QVariant(true));
    appliance.removeFromApplianceContainer();
}

void GraphEditorApplianceTest::destroyedContainer()
{
    TestAppliance appliance;
    auto* container = new RecordingContainer;
    appliance.addToApplianceContainer(container);
    // The appliance is still on this container. Its pointer has to become null by itself, or the
    // title set below would be sent to a deleted object.
    delete container;
    QVERIFY(!appliance.applianceContainer());
    // Publishing is skipped; leaving reports that it is on no container.
    appliance.windowTitleSet("danach");
    QTest::ignoreMessage(QtWarningMsg, "AbstractAppliance::removeFromContainer: not on container");
    appliance.removeFromApplianceContainer();
    RecordingContainer next;
    appliance.addToApplianceContainer(&next);
    // The title set without a container was kept and arrives with the next add.
    QCOMPARE(next.title, QStringLiteral("danach"));
}

// The destructor's count covers living widgets alone: "two left" also has a deleted third one and
// still expects the number 2. Deleted widgets without living ones, as in "all gone", cause no
// message.
void GraphEditorApplianceTest::destructorReportsWhatIsLeft_data()
{
    QTest::addColumn<int>("aliveWidgets");
    QTest::addColumn<int>("deletedWidgets");
    QTest::addColumn<bool>("sceneAlive");
    QTest::newRow("all gone") << 0 << 2 << false;
    QTest::newRow("two left") << 2 << 1 << false;
    QTest::newRow("scene left") << 0 << 0 << true;
    QTest::newRow("both") << 1 << 0 << true;
}

void GraphEditorApplianceTest::destructorReportsWhatIsLeft()
{
    QFETCH(int, aliveWidgets);
    QFETCH(int, deletedWidgets);
    QFETCH(bool, sceneAlive);
    QList<QPointer<QLabel>> kept;
    QScopedPointer<AbstractScene> scene(new AbstractScene);
    // Watches the scene from outside, so that a deletion by the appliance would show up after the
    // block.
    const QPointer<AbstractScene> sceneWatch(scene.data());
    {
        TestAppliance appliance;
        appliance.sceneSet(scene.data());
        for (int i = 0; i < aliveWidgets; ++i) {
            kept << named(QString::number(i));
            appliance.topbarAddWidget(kept.last(), false, -1);
        }
        for (int i = 0; i < deletedWidgets; ++i) {
            QLabel* gone = named("weg");
            appliance.topbarAddWidget(gone, false, -1);
            delete gone;
        }
        // The scene object exists in each row. The flag decides whether the appliance still holds
        // it when its destructor runs.
        if (!sceneAlive)
            appliance.sceneClear();
        // The expected messages are registered inside the block because the destructor that emits
        // them runs at its closing brace.
        if (aliveWidgets > 0)
            QTest::ignoreMessage(QtWarningMsg,
                                 qPrintable(QStringLiteral("AbstractAppliance::~AbstractAppliance: some pointers (%1) "
                                                           "not destroyed").arg(aliveWidgets)));
        if (sceneAlive)
            QTest::ignoreMessage(QtWarningMsg,
                                 "AbstractAppliance::~AbstractAppliance: scene not taken before destroying");
        // Messages registered with ignoreMessage are still let through. Any other warning that
        // mentions AbstractAppliance fails the row, which is how "all gone" proves that the
        // destructor stays silent.
        QTest::failOnWarning(QRegularExpression("AbstractAppliance"));
    }
    // Only reported: the appliance deleted nothing.
    QVERIFY(sceneWatch);
    for (const QPointer<QLabel>& label : std::as_const(kept)) {
        QVERIFY(label);
        // The appliance does not own its topbar widgets, so the test has to delete the labels it
        // made.
        delete label.data();
    }
}

void GraphEditorApplianceTest::baseOperationsReportMisuse()
{
    TestAppliance appliance;
    QObject* object = &appliance;
    // The interface is the second base class, so its address can differ from that of the QObject.
    // Comparing with static_cast shows that qobject_cast finds the right subobject, which it can
    // do because of Q_INTERFACES.
    QCOMPARE(qobject_cast<PlugGui::AbstractAppliance*>(object), static_cast<PlugGui::AbstractAppliance*>(&appliance));
    QVERIFY(object->inherits("PlugGui::AbstractAppliance"));

    QTest::ignoreMessage(QtWarningMsg,
                         "AbstractAppliance::applianceCommand: current appliance 'Test' doesn't handle command 7");
    QCOMPARE(appliance.applianceCommand(7), false);
    QTest::ignoreMessage(QtWarningMsg,
                         "AbstractAppliance::applianceSaveAs: saving not implemented for Test to '/tmp/x.kv5'");
    // The results differ: an unhandled command returns false, but a save without an implementation
    // returns true after its warning.
    QCOMPARE(appliance.applianceSave("/tmp/x.kv5"), true);
    QCOMPARE(appliance.appliancePendingChanges(), false);
}

KV_TEST_MAIN(GraphEditorApplianceTest)
#include "tst_grapheditor_appliance.moc"
