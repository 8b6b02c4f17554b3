// The picture panel with its quality smiley.
#include "KvTest.h"

#include "AbstractScene.h"
#include "PictureProperties.h"
#include "ProjectList.h"
#include "TestContent.h"

#include <QGraphicsRectItem>

#include <QIcon>
#include <QLabel>
#include <QToolButton>

// Checks the picture panel as a widget on its own, without a workflow or a canvas. Each test
// builds its own panel and compares what a user would see: tool tips, icon pixels and the smiley
// chosen by SetQualiLabel from the picture's and the printer's resolution. The last test covers
// projectList, which filters a list of scene items down to those of a wanted type. The tests share
// no state and can run in any order.
class GraphEditorPanelsTest : public QObject
{
    Q_OBJECT

private slots:
    void pictureForm();
    void colourButtonsShowTheirColour();
    void qualitySmiley_data();
    void qualitySmiley();
    void projectListKeepsMatchingElements();
};

void GraphEditorPanelsTest::pictureForm()
{
    PictureProperties panel;
    QCOMPARE(panel.cropButton->toolTip(), QStringLiteral("Ausschnitt"));
    QCOMPARE(panel.toolButton->toolTip(), QStringLiteral("löschen"));
    QCOMPARE(panel.btFarbe->toolTip(), QStringLiteral("Farbe"));
    QCOMPARE(panel.btSephia->toolTip(), QStringLiteral("Sephia"));
    QCOMPARE(panel.btSW->toolTip(), QStringLiteral("S/W"));
    // An icon whose resource is missing gives a null pixmap, so this also proves that the picture
    // files are built in.
    QVERIFY(!panel.cropButton->icon().pixmap(20, 20).isNull());
    QVERIFY(!panel.toolButton->icon().pixmap(16, 16).isNull());
    // The picture's form sits in the common panel's free area.
    QVERIFY(panel.cBottomMerge->isAncestorOf(panel.cropButton));
    QVERIFY(panel.cBottomMerge->isAncestorOf(panel.label));
    QVERIFY(!panel.label->pixmap().isNull()); // starts as good
}

// The colour, sepia and black-and-white buttons show a swatch of what they
// do instead of a text.
void GraphEditorPanelsTest::colourButtonsShowTheirColour()
{
    PictureProperties panel;
    // Pixel counts of one swatch. Grey and warm exclude each other, while colourful is counted
    // separately and may overlap with warm.
    struct Seen
    {
        int colourful = 0; // pixels whose channels differ clearly
        int grey = 0;
        int warm = 0; // red >= green >= blue, not grey
    };
    const auto look = [](QToolButton* button) {
        Seen seen;
        const QImage image = button->icon().pixmap(16, 16).toImage();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // The distance between the strongest and the weakest channel. (120, 100, 80) gives
                // 40 and counts as warm only, (200, 150, 90) gives 110 and counts as warm and
                // colourful, and equal channels give 0, which is grey.
                const int spread = qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue()));
                if (spread == 0)
                    ++seen.grey;
                else if (c.red() >= c.green() && c.green() >= c.blue())
                    ++seen.warm;
                if (spread > 100)
                    ++seen.colourful;
            }
        }
        return seen;
    };
    for (QToolButton* button : {panel.btFarbe, panel.btSephia, panel.btSW}) {
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
        QCOMPARE(button->toolButtonStyle(), Qt::ToolButtonIconOnly);
        QCOMPARE(button->iconSize(), QSize(16, 16));
    }
    const Seen colour = look(panel.btFarbe);
    const Seen sepia = look(panel.btSephia);
    const Seen grey = look(panel.btSW);
    QVERIFY(colour.colourful > 100);
    // 16 x 16 = 256, so the black-and-white swatch must not contain a single tinted pixel.
    QCOMPARE(grey.grey, 256);
    QCOMPARE(sepia.colourful, 0);
    QVERIFY(sepia.warm > 150);
    // Each pixel is either warm or grey. A bluish or greenish one would be in neither count and
    // make the sum fall short of 256.
    QCOMPARE(sepia.warm + sepia.grey, 256);
}

void GraphEditorPanelsTest::qualitySmiley_data()
{
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("printDpi");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("icon");

    const QString good = QStringLiteral("Bildqualität sehr gut");
    const QString medium = QStringLiteral("Bildqualität ausreichend");
    const QString bad = QStringLiteral("Bildqualität schlecht !");
    // The rows sit on both sides of each limit. At 300 print dpi, 180 is still good and 179 is
    // not, 90 is still medium and 89 is bad. At 99 print dpi even 1 and 0 count as good.
    QTest::newRow("180 at 300") << 180 << 300 << good << ":/icons/smile_good.svg";
    QTest::newRow("179 at 300") << 179 << 300 << medium << ":/icons/smile_medium.svg";
    QTest::newRow("90 at 300") << 90 << 300 << medium << ":/icons/smile_medium.svg";
    QTest::newRow("89 at 300") << 89 << 300 << bad << ":/icons/smile_bad.svg";
    QTest::newRow("1 at 99") << 1 << 99 << good << ":/icons/smile_good.svg";
    QTest::newRow("0 at 99") << 0 << 99 << good << ":/icons/smile_good.svg";
}

void GraphEditorPanelsTest::qualitySmiley()
{
    QFETCH(int, dpi);
    QFETCH(int, printDpi);
    QFETCH(QString, tip);
    QFETCH(QString, icon);

    PictureProperties panel;
    panel.SetQualiLabel(dpi, printDpi);
    QCOMPARE(panel.label->toolTip(), tip);
    const QImage shown = panel.label->pixmap().toImage();
    const QImage expected = QIcon(icon).pixmap(QSize(20, 20)).toImage();
    // Without this check a missing icon could make both images null, and two null images compare
    // as equal.
    QVERIFY(!expected.isNull());
    QCOMPARE(shown, expected);
}

void GraphEditorPanelsTest::projectListKeepsMatchingElements()
{
    // Declared before the contents, so that it is destroyed after them.
    AbstractScene scene;
    TestContent first(&scene);
    QGraphicsRectItem plain(0, 0, 10, 10);
    TestContent second(&scene);
    // Mixes in a null entry and a plain rectangle that is no AbstractContent. Both must be
    // skipped, and the two contents must keep their order.
    const QList<QGraphicsItem*> items{&first, nullptr, &plain, &second};
    const QList<AbstractContent*> contents = projectList<QGraphicsItem, AbstractContent>(items);
    QCOMPARE(contents, (QList<AbstractContent*>{&first, &second}));
    // A list without a match gives an empty result. The extra parentheses keep the macro from
    // splitting its argument at the commas.
    QVERIFY((projectList<QGraphicsItem, AbstractContent>(QList<QGraphicsItem*>{&plain, nullptr})).isEmpty());
}

KV_TEST_MAIN(GraphEditorPanelsTest)
#include "tst_grapheditor_panels.moc"
