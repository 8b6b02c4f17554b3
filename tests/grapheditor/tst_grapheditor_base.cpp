// Scene base, disposable item base, outline, mode record and combo binder.
#include "KvTest.h"

#include "AbstractScene.h"
#include "CanvasModeInfo.h"
#include "GrabberPath.h"
#include "PE_Combo.h"
#include "RenderOpts.h"
#include "TestContent.h"

#include <QComboBox>
#include <QGraphicsRectItem>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <cmath>

namespace {

// Counts how often the base class calls the virtual resizeEvent(), so tests can tell a resize that
// was carried out from one that was skipped.
class ProbeScene : public AbstractScene
{
public:
    explicit ProbeScene(bool border)
        : AbstractScene(nullptr, border)
    {
    }
    void resizeEvent() override { ++resizeEvents; }
    int resizeEvents = 0;
};

// Whether painting the outline on its own leaves any pixel.
bool paintsSomething(GrabberPath* path)
{
    // The image starts fully transparent, so a pixel with any alpha must come from the outline.
    // 120 x 100 leaves a margin around the shape that outlinePainting uses, which reaches from
    // (10, 10) to (100, 80).
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QStyleOptionGraphicsItem option;
    option.rect = path->boundingRect().toRect();
    path->paint(&painter, &option, nullptr);
    // Painting has to be finished before the pixels are read.
    painter.end();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return true;
    return false;
}

// The object the combo binder is tried on: level is an int property it can handle, name a string
// property it cannot. The counters reveal accesses that leave no trace in the values.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int level READ level WRITE setLevel NOTIFY levelChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
    int level() const { return m_level; }
    void setLevel(int level)
    {
        // Counted before the comparison, so that writing the value already held is noticed too.
        // The early return below sends no notify signal then, which keeps property and combo from
        // triggering each other endlessly.
        ++writes;
        if (level == m_level)
            return;
        m_level = level;
        emit levelChanged();
    }
    QString name() const
    {
        // The getter is const, as a property's READ function usually is, hence the mutable
        // counter.
        ++nameReads;
        return m_name;
    }
    void setName(const QString& name)
    {
        m_name = name;
        emit nameChanged();
    }

    int writes = 0;
    mutable int nameReads = 0;

signals:
    void levelChanged();
    void nameChanged();

private:
    // The last entry of the three-entry combos. A filled combo box starts at entry 0, so a binder
    // that did not take over the value at the start would be noticed.
    int m_level = 2;
    QString m_name;
};

// Entry i has the text i, so index and text agree. Adding the first entry already selects index 0.
// There is no parent, so the caller deletes the combo.
QComboBox* comboWithEntries(int count)
{
    auto* combo = new QComboBox;
    for (int i = 0; i < count; ++i)
        combo->addItem(QString::number(i));
    return combo;
}

} // namespace

class GraphEditorBaseTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs after each test function and each data row. outlinePainting sets this global switch,
    // and a failed QCOMPARE returns at once, so a reset at the end of the test body would be
    // skipped and the setting would leak into later tests.
    void cleanup() { RenderOpts::HQRendering = false; }

    void renderSwitchesStartOff();
    void resizeCallsOnlyOnChange();
    void resizeAutoFit_data();
    void resizeAutoFit();
    void borderFollowsUpdateBorder();
    void viewParametersEmitOnlyOnChange();
    void contentOpacityEmitsOnlyOnChange();
    void disposeDeletesLater();
    void sceneDeletesItemsWithOutlines();
    void outlinePainting_data();
    void outlinePainting();

    void modePixels();
    void modeDefaultMap();
    void modePrintEntry_data();
    void modePrintEntry();
    void modeSizeEntry();
    void modeJsonRoundTrip();
    void modeSetPrintDpiKeepsOldOnNonPositive();
    void modeFixedSize_data();
    void modeFixedSize();

    void comboFollowsProperty();
    void comboWritesProperty();
    void comboMissingProperty();
    void comboNonIntPropertyWarnsOnce();
    void comboInertAfterDestruction();
};

// Test slots run in the order of their declaration, so this one sees the initial values before
// another test or cleanup() has touched them.
void GraphEditorBaseTest::renderSwitchesStartOff()
{
    QCOMPARE(RenderOpts::hiColor, QColor(255, 0, 0));
    QCOMPARE(RenderOpts::hiColor.alpha(), 255);
    QVERIFY(!RenderOpts::HQRendering);
    QVERIFY(!RenderOpts::ARGBWindow);
}

void GraphEditorBaseTest::resizeCallsOnlyOnChange()
{
    ProbeScene scene(true);
    // The unset size is (-1, -1) and not (0, 0). That is why the resize to an empty size below
    // counts as a change and reaches resizeEvent().
    QCOMPARE(scene.sceneSize(), QSize(-1, -1));
    QVERIFY(scene.border());

    // The first resize always runs, even to an empty size.
    scene.resize(QSize(0, 0));
    QCOMPARE(scene.resizeEvents, 1);

    QSignalSpy sizeSpy(&scene, &AbstractScene::sceneSizeChanged);
    scene.resize(QSize(300, 200));
    QCOMPARE(scene.resizeEvents, 2);
    QCOMPARE(scene.sceneRect(), QRectF(0, 0, 300, 200));
    QCOMPARE(scene.border()->path().boundingRect(), QRectF(0, 0, 300, 200));
    QCOMPARE(sizeSpy.count(), 0); // resize itself announces nothing

    // The same size again: no event, the border is left alone.
    scene.border()->setPath(QPainterPath());
    scene.resize(QSize(300, 200));
    QCOMPARE(scene.resizeEvents, 2);
    QVERIFY(scene.border()->path().isEmpty());

    scene.adjustSceneSize();
    QCOMPARE(sizeSpy.count(), 1);
}

// The size comes from the right and bottom edges of the items, not from their extent, with at
// least 10 each way. The items at negative coordinates end at -30 and -20, so both values are
// raised to 10.
void GraphEditorBaseTest::resizeAutoFit_data()
{
    QTest::addColumn<QList<QRectF>>("items");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("empty scene") << QList<QRectF>{} << QSize(10, 10);
    QTest::newRow("items at negative coordinates") << QList<QRectF>{{-300, -200, 100, 50}, {-50, -40, 20, 20}}
                                                   << QSize(10, 10);
    QTest::newRow("small item is raised to 10") << QList<QRectF>{{0, 0, 4, 30}} << QSize(10, 30);
    // The right edge is -20 + 270.9 = 250.9 and the bottom edge 10 + 110.7 = 120.7, which are cut
    // to 250 and 120. The part left of zero does not add to the width.
    QTest::newRow("edges truncated") << QList<QRectF>{{-20, 10, 270.9, 110.7}, {5, 5, 10, 10}} << QSize(250, 120);
}

void GraphEditorBaseTest::resizeAutoFit()
{
    QFETCH(QList<QRectF>, items);
    QFETCH(QSize, expected);

    ProbeScene scene(false);
    for (const QRectF& rect : items) {
        auto* item = scene.addRect(rect);
        // A rectangle item's bounds include half the pen width. With the default pen of width 1
        // the edges at 250.9 and 120.7 would move to 251.4 and 121.2 and give 251 x 121.
        item->setPen(Qt::NoPen);
    }
    scene.resizeAutoFit();
    QCOMPARE(scene.sceneSize(), expected);
    QCOMPARE(scene.resizeEvents, 1);
}

void GraphEditorBaseTest::borderFollowsUpdateBorder()
{
    ProbeScene plain(false);
    QVERIFY(!plain.border());
    plain.UpdateBorder(true); // nothing to show, nothing happens
    QVERIFY(plain.items().isEmpty());

    ProbeScene bordered(true);
    QVERIFY(bordered.border());
    // Having a border item and showing it are separate: the constructor flag creates it, and
    // UpdateBorder() switches it on and off.
    QVERIFY(!bordered.border()->borderShown());
    QCOMPARE(bordered.border()->pen().color(), QColor(Qt::blue));
    bordered.UpdateBorder(true);
    QVERIFY(bordered.border()->borderShown());
    bordered.UpdateBorder(false);
    QVERIFY(!bordered.border()->borderShown());
}

void GraphEditorBaseTest::viewParametersEmitOnlyOnChange()
{
    ProbeScene scene(false);
    QSignalSpy rotationSpy(&scene, &AbstractScene::sceneRotationChanged);
    QSignalSpy perspectiveSpy(&scene, &AbstractScene::scenePerspectiveChanged);

    scene.setRotation(0);
    QCOMPARE(rotationSpy.count(), 0);
    scene.setRotation(30);
    scene.setRotation(30);
    QCOMPARE(rotationSpy.count(), 1);
    QCOMPARE(scene.rotation(), 30.0);

    scene.setPerspective(QPointF(0, 0));
    scene.setPerspective(QPointF(1e-13, 0)); // within the tolerance of 0
    QCOMPARE(perspectiveSpy.count(), 0);
    scene.setPerspective(QPointF(10, 20));
    scene.setPerspective(QPointF(10, 20));
    QCOMPARE(perspectiveSpy.count(), 1);
    QCOMPARE(scene.perspective(), QPointF(10, 20));
}

// The opacity starts at 1.0, so setting 1.0 is no change. The two calls with 0.5 emit once and the
// two with NaN emit twice, which makes three in all.
void GraphEditorBaseTest::contentOpacityEmitsOnlyOnChange()
{
    ProbeScene scene(false);
    TestContent item(&scene);
    QSignalSpy spy(&item, &AbstractDisposeable::contentOpacityChanged);

    item.setContentOpacity(1.0);
    QCOMPARE(spy.count(), 0);
    item.setContentOpacity(0.5);
    item.setContentOpacity(0.5);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(item.contentOpacity(), 0.5);
    // NaN never equals the stored value.
    item.setContentOpacity(std::nan(""));
    item.setContentOpacity(std::nan(""));
    QCOMPARE(spy.count(), 3);
}

void GraphEditorBaseTest::disposeDeletesLater()
{
    ProbeScene scene(false);
    QPointer<TestContent> item = new TestContent(&scene);
    item->dispose();
    QVERIFY(item); // not within the caller's own handler
    // No event loop runs in this test, so the pending deletion has to be carried out explicitly.
    // Naming the event type makes sendPostedEvents handle deferred deletes here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!item);
    // Its outline went with it.
    QVERIFY(scene.items().isEmpty());
}

// The outlines are scene items of their own, but an item also takes its outline with it when it
// goes, as disposeDeletesLater shows. When the scene deletes its items, both ways meet, and each
// outline may be deleted just once.
void GraphEditorBaseTest::sceneDeletesItemsWithOutlines()
{
    auto* scene = new ProbeScene(true);
    QPointer<TestContent> first = new TestContent(scene);
    QPointer<TestContent> second = new TestContent(scene);
    // The sum is 15. It fixes the number of handles at five per item, so another handle on the
    // outline changes this line.
    QCOMPARE(scene->items().size(), 1 + 2 * (1 + 1 + 5)); // border, items, outlines, handles
    delete scene; // must not delete an outline twice
    QVERIFY(!first);
    QVERIFY(!second);
}

// Either flag is enough to make the outline paint, but a print render suppresses it in any case.
// The loop runs the four flag combinations with the switch off and on, eight rows in all, and the
// suffix keeps the row names apart.
void GraphEditorBaseTest::outlinePainting_data()
{
    QTest::addColumn<bool>("controls");
    QTest::addColumn<bool>("border");
    QTest::addColumn<bool>("highQuality");
    QTest::addColumn<bool>("paints");

    for (bool hq : {false, true}) {
        const QByteArray suffix = hq ? " in a print render" : " on screen";
        QTest::newRow("no flags" + suffix) << false << false << hq << false;
        QTest::newRow("controls" + suffix) << true << false << hq << !hq;
        QTest::newRow("border" + suffix) << false << true << hq << !hq;
        QTest::newRow("both" + suffix) << true << true << hq << !hq;
    }
}

void GraphEditorBaseTest::outlinePainting()
{
    QFETCH(bool, controls);
    QFETCH(bool, border);
    QFETCH(bool, highQuality);
    QFETCH(bool, paints);

    GrabberPath path(12, QColor(255, 0, 0), Qt::DashLine);
    QPainterPath shape;
    shape.addRect(10, 10, 90, 70);
    path.setPath(shape);
    // This puts the outline far above new canvas items, whose z values start at 10.
    QCOMPARE(path.zValue(), 10000.0);
    path.updateControls(controls);
    path.updateBorder(border);
    // A global switch that the outline reads while painting. cleanup() turns it off again after
    // the row.
    RenderOpts::HQRendering = highQuality;
    QCOMPARE(paintsSomething(&path), paints);
}

// Pixels are inches times dots per inch, per axis. The defaults are 96 for the screen and 300 for
// the printer: 8 x 96 = 768, 8 x 300 = 2400. With 72 and 100 the screen size becomes 8 x 72 = 576
// by 6 x 100 = 600.
void GraphEditorBaseTest::modePixels()
{
    CanvasModeInfo mode;
    mode.setFixedSizeInches(QSizeF(8.0, 6.0));
    QCOMPARE(mode.fixedScreenPixels(), QSize(768, 576));
    QCOMPARE(mode.fixedPrinterPixels(), QSize(2400, 1800));

    mode.setScreenDpi(72.0f, 100.0f);
    QCOMPARE(mode.screenDpi().first, 72.0);
    QCOMPARE(mode.screenDpi().second, 100.0);
    QCOMPARE(mode.fixedScreenPixels(), QSize(576, 600));

    // Truncated, not rounded.
    mode.setFixedSizeInches(QSizeF(7.9999, 6.0));
    // 7.9999 x 300 is 2399.97.
    QCOMPARE(mode.fixedPrinterPixels().width(), 2399);
}

// Values that equal the defaults are not written, so a fresh object saves nothing but its id.
void GraphEditorBaseTest::modeDefaultMap()
{
    CanvasModeInfo defaults;
    QVariantMap map = defaults.toMap();
    QCOMPARE(map, (QVariantMap{{QStringLiteral("id"), 0}}));

    CanvasModeInfo mode;
    mode.setFixedSizeInches(QSizeF(8, 6));
    mode.setScreenDpi(120, 110);
    mode.setPrintDpi(150);
    mode.setPrintLandscape(true);
    mode.setProjectMode(CanvasModeInfo::ExactSizeProject);
    // Entries missing from the map leave the current values as they are; the project mode alone
    // falls back to normal through id 0. Whoever expects defaults after loading has to start with
    // a fresh object.
    mode.fromMap(map);
    QCOMPARE(mode.projectMode(), CanvasModeInfo::NormalProject);
    QCOMPARE(mode.fixedSizeInches(), QSizeF(8, 6));
    QCOMPARE(mode.screenDpi().first, 120.0);
    QCOMPARE(mode.screenDpi().second, 110.0);
    QCOMPARE(mode.printDpi(), 150.0f);
    QVERIFY(mode.printLandscape());
}

// The print entry is left out when both values are at their defaults, 300 dpi and portrait. As
// soon as one differs, both are written.
void GraphEditorBaseTest::modePrintEntry_data()
{
    QTest::addColumn<float>("dpi");
    QTest::addColumn<bool>("landscape");
    QTest::addColumn<bool>("written");

    QTest::newRow("300 portrait") << 300.0f << false << false;
    QTest::newRow("300 landscape") << 300.0f << true << true;
    QTest::newRow("150 portrait") << 150.0f << false << true;
}

void GraphEditorBaseTest::modePrintEntry()
{
    QFETCH(float, dpi);
    QFETCH(bool, landscape);
    QFETCH(bool, written);

    CanvasModeInfo mode;
    mode.setPrintDpi(dpi);
    mode.setPrintLandscape(landscape);
    const QVariantMap map = mode.toMap();
    QCOMPARE(map.contains(QStringLiteral("print")), written);
    QVERIFY(!map.contains(QStringLiteral("size")));
    if (written) {
        const QVariantMap print = map.value(QStringLiteral("print")).toMap();
        // A QVariantMap keeps its keys sorted, so they can be compared as a list in a fixed order.
        QCOMPARE(print.keys(), (QStringList{QStringLiteral("dpi"), QStringLiteral("landscape")}));
        QCOMPARE(print.value(QStringLiteral("dpi")).toFloat(), dpi);
        QCOMPARE(print.value(QStringLiteral("landscape")).toBool(), landscape);
    }
}

void GraphEditorBaseTest::modeSizeEntry()
{
    CanvasModeInfo mode;
    mode.setScreenDpi(120, 120);
    // A resolution of 1 or less is not taken; the size still is.
    QVariantMap map{{QStringLiteral("id"), 3},
                    {QStringLiteral("size"), QVariantMap{{QStringLiteral("w"), 4.0},
                                                         {QStringLiteral("h"), 3.0},
                                                         {QStringLiteral("dpiX"), 1.0},
                                                         {QStringLiteral("dpiY"), 300.0}}}};
    mode.fromMap(map);
    QCOMPARE(mode.fixedSizeInches(), QSizeF(4, 3));
    // The two resolutions are taken together or not at all: the rejected dpiX of 1.0 also discards
    // the usable dpiY of 300, which is why 120 is written back for both axes below.
    QCOMPARE(mode.screenDpi().first, 120.0);
    QCOMPARE(mode.projectMode(), CanvasModeInfo::ExactSizeProject);

    const QVariantMap written = mode.toMap();
    const QVariantMap size = written.value(QStringLiteral("size")).toMap();
    QCOMPARE(size.value(QStringLiteral("w")).toDouble(), 4.0);
    QCOMPARE(size.value(QStringLiteral("h")).toDouble(), 3.0);
    QCOMPARE(size.value(QStringLiteral("dpiX")).toDouble(), 120.0);
    QCOMPARE(size.value(QStringLiteral("dpiY")).toDouble(), 120.0);
}

void GraphEditorBaseTest::modeJsonRoundTrip()
{
    CanvasModeInfo mode;
    // A4 in inches, about 8.2677 x 11.6929. These values have no exact float form, so the loss of
    // precision on the way through the map can be observed.
    mode.setFixedSizeInches(QSizeF(21.0 / 2.54, 29.7 / 2.54));
    mode.setScreenDpi(96, 96);
    mode.setPrintDpi(254);
    mode.setPrintLandscape(true);
    mode.setProjectMode(CanvasModeInfo::ExactSizeProject);

    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(mode.toMap())).toJson();
    QVariantMap map = QJsonDocument::fromJson(json).object().toVariantMap();
    CanvasModeInfo read;
    read.fromMap(map);
    // Sizes pass through single precision.
    QCOMPARE(read.fixedSizeInches().width(), double(float(21.0 / 2.54)));
    QVERIFY(read.fixedSizeInches().width() != 21.0 / 2.54);
    QCOMPARE(read.printDpi(), 254.0f);
    QVERIFY(read.printLandscape());
    QCOMPARE(read.projectMode(), CanvasModeInfo::ExactSizeProject);
    // The float loss does not reach the pixels: 8.2677 x 96 is about 793.7 and 11.6929 x 96 about
    // 1122.5, both far enough from a whole number to be cut to 793 and 1122 on either side.
    QCOMPARE(read.fixedScreenPixels(), mode.fixedScreenPixels());
}

// Zero and negative values are ignored and the last good one stays. A resolution of 0 would turn
// the printer size of any fixed format into 0 x 0.
void GraphEditorBaseTest::modeSetPrintDpiKeepsOldOnNonPositive()
{
    CanvasModeInfo mode;
    mode.setPrintDpi(200);
    mode.setPrintDpi(0);
    QCOMPARE(mode.printDpi(), 200.0f);
    mode.setPrintDpi(-5);
    QCOMPARE(mode.printDpi(), 200.0f);
}

// Both sides have to be greater than zero for the size to count as fixed, and toMap() writes the
// size entry under the same condition.
void GraphEditorBaseTest::modeFixedSize_data()
{
    QTest::addColumn<QSizeF>("inches");
    QTest::addColumn<bool>("fixed");

    QTest::newRow("(0, 5)") << QSizeF(0, 5) << false;
    QTest::newRow("(5, 0)") << QSizeF(5, 0) << false;
    QTest::newRow("(-1, -1)") << QSizeF(-1, -1) << false;
    QTest::newRow("(8, 6)") << QSizeF(8, 6) << true;
}

void GraphEditorBaseTest::modeFixedSize()
{
    QFETCH(QSizeF, inches);
    QFETCH(bool, fixed);
    CanvasModeInfo mode;
    mode.setFixedSizeInches(inches);
    QCOMPARE(mode.fixedSize(), fixed);
    QCOMPARE(mode.toMap().contains(QStringLiteral("size")), fixed);
}

void GraphEditorBaseTest::comboFollowsProperty()
{
    Target target;
    QScopedPointer<QComboBox> combo(comboWithEntries(3));
    // Declared after the combo and the target, so it is destroyed before them, together with
    // anything parented to it.
    QObject owner;
    new PE_Combo(combo.data(), &target, "level", &owner);
    QCOMPARE(combo->currentIndex(), 2); // starts at the property's value

    target.setLevel(1);
    QCOMPARE(combo->currentIndex(), 1);
}

void GraphEditorBaseTest::comboWritesProperty()
{
    Target target;
    QScopedPointer<QComboBox> combo(comboWithEntries(3));
    QObject owner;
    new PE_Combo(combo.data(), &target, "level", &owner);
    // Leaves out whatever the binding itself may have written, so that the count below belongs to
    // the selection alone.
    target.writes = 0;

    combo->setCurrentIndex(0);
    QCOMPARE(target.level(), 0);
    QCOMPARE(target.writes, 1); // the notify signal selects the same entry, no second write
    QCOMPARE(combo->currentIndex(), 0);
}

// Two messages are expected, one from the shared base and one from the combo binder, where type 0
// stands for no valid type. The binding then does nothing: the combo changes and level keeps its
// 2.
void GraphEditorBaseTest::comboMissingProperty()
{
    Target target;
    QScopedPointer<QComboBox> combo(comboWithEntries(3));
    QObject owner;
    QTest::ignoreMessage(QtWarningMsg, "PE_TypeControl: target has no property 'missing'");
    QTest::ignoreMessage(QtWarningMsg, "PE_Combo: unhandled property 'missing' of type 0");
    new PE_Combo(combo.data(), &target, "missing", &owner);
    combo->setCurrentIndex(0);
    QCOMPARE(target.level(), 2);
}

void GraphEditorBaseTest::comboNonIntPropertyWarnsOnce()
{
    Target target;
    QScopedPointer<QComboBox> combo(comboWithEntries(3));
    QObject owner;
    QTest::ignoreMessage(QtWarningMsg,
                         qPrintable(QStringLiteral("PE_Combo: unhandled property 'name' of type %1")
                                        .arg(QMetaType::QString)));
    // Registered after the one expected message, so a second warning of whatever wording, during
    // binding or later, fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    new PE_Combo(combo.data(), &target, "name", &owner);
    // The constructor may read the property, so the count is taken after it. The one extra read
    // expected at the end is the test's own call of target.name().
    const int readsAfterBinding = target.nameReads;

    combo->setCurrentIndex(1);
    target.setName(QStringLiteral("anders"));
    QCOMPARE(target.name(), QStringLiteral("anders")); // never written by the binder
    QCOMPARE(target.nameReads, readsAfterBinding + 1); // and never read by it
    QCOMPARE(combo->currentIndex(), 1);
}

void GraphEditorBaseTest::comboInertAfterDestruction()
{
    // Combo gone: a change of the property is not passed on.
    {
        Target target;
        auto* combo = comboWithEntries(3);
        QObject owner;
        new PE_Combo(combo, &target, "level", &owner);
        // The binder outlives its combo here. The change of the property that follows must not
        // reach the deleted widget.
        delete combo;
        target.setLevel(0);
        QCOMPARE(target.level(), 0);
    }
    // Target gone: choosing an entry writes nothing.
    {
        auto* target = new Target;
        QScopedPointer<QComboBox> combo(comboWithEntries(3));
        Target other;
        QObject owner;
        new PE_Combo(combo.data(), target, "level", &owner);
        // A second binder on the same combo, with a target that stays alive. It shows that the
        // dead binding neither crashes nor keeps the selection from reaching the other one.
        new PE_Combo(combo.data(), &other, "level", &owner);
        delete target;
        other.writes = 0;
        combo->setCurrentIndex(0);
        QCOMPARE(other.level(), 0); // the live binding still works
        QCOMPARE(other.writes, 1);
    }
}

KV_TEST_MAIN(GraphEditorBaseTest)
#include "tst_grapheditor_base.moc"
