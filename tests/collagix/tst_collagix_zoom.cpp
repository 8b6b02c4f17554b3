// The zoom slider of the editor's bottom bar (range and start value from the
// side being edited and the view's size, the view scale following the
// value, buttons and wheel) and the price label with the cart button.
#include "KvTest.h"

#include "CollagixTestSupport.h"
#include "SettingsAccess.h"

#include "Canvas.h"
#include "SceneView.h"

#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

using namespace collagixtest;

namespace {

// Finds a widget by its object name and type anywhere below the given one. findChild gives null
// when no such child exists, and the tests use the pointer unchecked, so a widget renamed in the
// form ends the test in a crash, not in a failed compare.
template<typename T>
T* child(QWidget* widget, const char* name)
{
    return widget->findChild<T*>(QString::fromLatin1(name));
}

// A side without a size, with the given keys laid over it. insert() replaces a key that is already
// there, so a row can bring its own "w" and "h".
QVariantMap zoomSide(const QVariantMap& keys)
{
    QVariantMap side = printSide(QStringLiteral("Vorne"), 0, 0);
    for (auto it = keys.constBegin(); it != keys.constEnd(); ++it)
        side.insert(it.key(), it.value());
    return side;
}

// One entry for a side's "IMAGES" list. Width and height are in centimetres: derivedZoom turns
// them into pixels by way of 2.54 and the dpi.
QVariantMap image(int pos, double w, double h)
{
    return {{"POS", pos}, {"Width", w}, {"Height", h}};
}

} // namespace

// Most tests hand ZoomSliderSet a view size of their own instead of laying out a window, so the
// expected range depends only on the side, that size and the screen's dpi. The slider, view, label
// and button are the editor's real widgets, found by object name.
class TestCollagixZoom : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. Without it the
    // "Userdata/netto" that a price row stores would still hold in the next row.
    void init()
    {
        kvsettings::Settings().clear();
    }

    // Sides that fix their zoom.
    void fixedZoom_data()
    {
        QTest::addColumn<QVariantMap>("side");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        QTest::newRow("40 to 120 at 80") << zoomSide({{"ZoomMin", 40}, {"ZoomMax", 120}, {"ZoomStart", 80}}) << 40
                                         << 120 << 80;
        // A maximum of 30 below the minimum of 40 is replaced by the minimum plus 50, that is 90.
        // The start of 200 lies outside 40 to 90, so the middle is taken: 40 + 50 / 2 = 65.
        QTest::newRow("maximum below minimum, start outside")
            << zoomSide({{"ZoomMin", 40}, {"ZoomMax", 30}, {"ZoomStart", 200}}) << 40 << 90 << 65;
        // The range is valid and stays; only the start is replaced by the middle, 30 + 40 / 2 =
        // 50.
        QTest::newRow("start below the range") << zoomSide({{"ZoomMin", 30}, {"ZoomMax", 70}, {"ZoomStart", 10}})
                                               << 30 << 70 << 50;
        // Without "ZoomMax" the maximum is again the minimum plus 50. The start of 51 equals that
        // maximum and still counts as inside, otherwise the middle, 26, would come out.
        QTest::newRow("minimum 1 counts") << zoomSide({{"ZoomMin", 1}, {"ZoomStart", 51}}) << 1 << 51 << 51;
    }

    // These sides have no size, so the view's 400 x 300 cannot lower the start and the rows show
    // the handling of the three keys alone.
    void fixedZoom()
    {
        QFETCH(QVariantMap, side);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, value);
        GiftEditor editor;
        editor.initialize(giftArtikel({side}));
        editor.widget->ZoomSliderSet(QSize(400, 300));
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
        // The view scale is the slider value in percent, 80 giving 0.8, except that 99 to 101 all
        // show at exactly 1.0.
        QCOMPARE(child<SceneView>(editor.widget.get(), "sceneView")->viewScale(),
                 (value > 98 && value < 102) ? 1.0 : value / 100.0);
    }

    // A side whose start zoom would make it larger than the view starts at
    // the largest zoom at which it fits whole (a few pixels free around
    // it), and the range reaches down to that; in a view large enough the
    // side's own start stays.
    void startShowsWholeSide_data()
    {
        QTest::addColumn<QVariantMap>("side");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<bool>("ownStart");
        // At 96 dpi this side is 869 x 718 pixels, so its start of 80 needs about 695 x 574 and is
        // too large for the first two views below.
        const QVariantMap pad{{"w", 23.0}, {"h", 19.0}, {"ZoomMin", 40}, {"ZoomMax", 300}, {"ZoomStart", 80}};
        // At 96 dpi the height decides: 242 usable pixels of 718 allow 33 percent. That is less
        // than "ZoomMin", so the slider's minimum has to go below 40 too.
        QTest::newRow("fixed zoom, small view") << zoomSide(pad) << QSize(400, 250) << false;
        // The width would allow more than 100 percent, but 412 usable pixels of height allow only
        // 57, so the smaller of the two must win.
        QTest::newRow("fixed zoom, wide low view") << zoomSide(pad) << QSize(1200, 420) << false;
        QTest::newRow("fixed zoom, large view") << zoomSide(pad) << QSize(2400, 1800) << true;
        const QVariantMap images{{"w", 23.0}, {"h", 19.0}, {"IMAGES", QVariantList{image(8001, 4, 3)}}};
        // At 96 dpi the image alone would set a minimum of 221, far above the 33 percent at which
        // the whole side fits, so the derived range has to be opened downwards as well.
        QTest::newRow("derived zoom, small view") << zoomSide(images) << QSize(400, 250) << false;
    }

    // Checks the rule instead of fixed numbers, because the side's size in pixels changes with the
    // screen's dpi: the start must fit, lie within the range and be the largest zoom that fits.
    void startShowsWholeSide()
    {
        QFETCH(QVariantMap, side);
        QFETCH(QSize, view);
        QFETCH(bool, ownStart);
        GiftEditor editor;
        editor.initialize(giftArtikel({side}));
        editor.widget->ZoomSliderSet(view);
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        const double dpi = editor.widget->physicalDpiX();
        // Centimetres to whole pixels, cut off and not rounded: 23 / 2.54 * 96 = 869.29 becomes
        // 869. The horizontal dpi serves for the height too.
        const int areaW = int(side.value("w").toDouble() / 2.54 * dpi);
        const int areaH = int(side.value("h").toDouble() / 2.54 * dpi);
        // The zoomed side has to leave 8 pixels free in each direction, so a view 400 wide offers
        // 392.
        const auto fits = [&](int zoom) {
            return areaW * zoom / 100.0 <= view.width() - 8 && areaH * zoom / 100.0 <= view.height() - 8;
        };
        const int value = slider->value();
        const QString found = QStringLiteral("%1 in %2..%3").arg(value).arg(slider->minimum()).arg(slider->maximum());
        QVERIFY2(fits(value), qPrintable(found));
        QVERIFY2(slider->minimum() <= value && value <= slider->maximum(), qPrintable(found));
        if (ownStart) {
            // In the large view neither the start nor the lower end of the range may have been
            // touched.
            QCOMPARE(value, 80);
            QCOMPARE(slider->minimum(), 40);
        } else {
            // One step more must no longer fit, or the start was not the largest. 98 is let
            // through because 99 to 101 are drawn at scale 1.0: a side that fits at 99 percent by
            // calculation could still be too large as drawn.
            QVERIFY2(!fits(value + 1) || value == 98, qPrintable(found));
        }
        QCOMPARE(child<SceneView>(editor.widget.get(), "sceneView")->viewScale(),
                 (value > 98 && value < 102) ? 1.0 : value / 100.0);
    }

    // Sides without "ZoomMin": the largest of the big images (above
    // position 8000) sets the minimum, the side fills 80 % of the view.
    void derivedZoom_data()
    {
        QTest::addColumn<QVariantMap>("side");
        QTest::addColumn<QSize>("view");
        QTest::addColumn<double>("imageW");  // cm of the image that counts, 0 for none
        QTest::addColumn<double>("imageH");
        // Factor on the image's size that the row's side scale brings about, 1.0 for a side
        // without one.
        QTest::addColumn<double>("imageScale");
        QTest::newRow("no images, no size") << zoomSide({}) << QSize(400, 300) << 0.0 << 0.0 << 1.0;
        // The limit itself is excluded, so the result is the same as without images: 0 to 50,
        // start 25.
        QTest::newRow("image at 8000 does not count")
            << zoomSide({{"IMAGES", QVariantList{image(8000, 2, 2)}}}) << QSize(400, 300) << 0.0 << 0.0 << 1.0;
        // The first position that counts. At 96 dpi 2 cm are 75.6 pixels, 300 / 75.6 gives 396.9
        // percent, so the range is 397 to 447 and the start 422.
        QTest::newRow("image at 8001 counts")
            << zoomSide({{"IMAGES", QVariantList{image(8001, 2, 2)}}}) << QSize(400, 300) << 2.0 << 2.0 << 1.0;
        // At 96 dpi the 8 x 6 image gives 133 and the 2 x 3 image 265, so 265 is the minimum
        // although its image is smaller and comes later. The 1 x 1 image at position 12 would give
        // 794 and shows that low positions are left out.
        QTest::newRow("the larger minimum wins")
            << zoomSide({{"IMAGES", QVariantList{image(9000, 8, 6), image(8001, 2, 3), image(12, 1, 1)}}})
            << QSize(400, 300) << 2.0 << 3.0 << 1.0;
        // With a scale of 3.6 the 2 cm image counts as 4 cm, which brings the minimum at 96 dpi
        // from 397 down to 199.
        QTest::newRow("side scale") << zoomSide({{"scale", 3.6}, {"IMAGES", QVariantList{image(8500, 2, 2)}}})
                                    << QSize(400, 300) << 2.0 << 2.0 << 2.0;
        // At 96 dpi 80 percent of the view's width would need a zoom of 85; without images the
        // range ends at 50, so the start is held there.
        QTest::newRow("side fills the view") << zoomSide({{"w", 10.0}, {"h", 5.0}}) << QSize(400, 300) << 0.0 << 0.0
                                             << 1.0;
        // A QSize with one side of 0 is empty. The start must then be the middle, 25, and not the
        // 0 that a width of 0 would give.
        QTest::newRow("empty view") << zoomSide({{"w", 10.0}, {"h", 5.0}}) << QSize(0, 300) << 0.0 << 0.0 << 1.0;
    }

    // Works out the expected numbers anew from the real dpi, since fixed ones would hold on one
    // kind of screen only. No row has both a side size and a counting image, so the two rules are
    // tested apart.
    void derivedZoom()
    {
        QFETCH(QVariantMap, side);
        QFETCH(QSize, view);
        QFETCH(double, imageW);
        QFETCH(double, imageH);
        QFETCH(double, imageScale);
        GiftEditor editor;
        editor.initialize(giftArtikel({side}));
        editor.widget->ZoomSliderSet(view);

        const double dpi = editor.widget->physicalDpiX();
        QVERIFY(dpi > 0);
        int minimum = 0;
        if (imageW > 0) {
            const double w = imageW * imageScale / 2.54 * dpi;
            const double h = imageH * imageScale / 2.54 * dpi;
            // The smaller ratio is the zoom at which the whole image just fits the view. It is
            // rounded up, so 396.9 becomes 397.
            minimum = int(std::ceil(100.0 * std::min(view.width() / w, view.height() / h)));
            QVERIFY(minimum > 0);
        }
        const int maximum = minimum + 50;
        const double sideW = side.value(QStringLiteral("w")).toDouble();
        const double sideH = side.value(QStringLiteral("h")).toDouble();
        // Start value for a side without a size or an empty view. The range is always 50 wide
        // here, so this is the minimum plus 25.
        int value = (maximum - minimum) / 2 + minimum;
        if (sideW > 0 && sideH > 0 && !view.isEmpty()) {
            const double fit =
                80.0 * std::min(view.width() / (dpi * sideW / 2.54), view.height() / (dpi * sideH / 2.54));
            // Rounded first, then held in the range: 84.7 becomes 85 and then 50 when the range is
            // 0 to 50.
            value = std::clamp(int(std::lround(fit)), minimum, maximum);
        }
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        QCOMPARE(slider->minimum(), minimum);
        QCOMPARE(slider->maximum(), maximum);
        QCOMPARE(slider->value(), value);
    }

    // No images and no size: 0 to 50 at 25, whatever the view.
    void plainSide()
    {
        GiftEditor editor;
        editor.initialize(giftArtikel({zoomSide({})}));
        editor.widget->ZoomSliderSet(QSize(640, 480));
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        QCOMPARE(slider->minimum(), 0);
        QCOMPARE(slider->maximum(), 50);
        QCOMPARE(slider->value(), 25);
    }

    // The side being edited counts; an index beyond the list takes the last
    // side; no sides leave the form's range.
    void sideSelection()
    {
        GiftEditor editor;
        editor.initialize(giftArtikel({zoomSide({{"ZoomMin", 40}, {"ZoomMax", 120}, {"ZoomStart", 80}}),
                                       zoomSide({{"ZoomMin", 60}, {"ZoomMax", 70}, {"ZoomStart", 65}})}));
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        // The side has to be chosen before the range is set, because ZoomSliderSet takes the keys
        // of the side that is current at that moment.
        editor.widget->currentWorkflow()->SetSide(1);
        editor.widget->ZoomSliderSet(QSize(400, 300));
        QCOMPARE(slider->minimum(), 60);
        QCOMPARE(slider->value(), 65);
        editor.widget->currentWorkflow()->SetSide(7);
        // The empty map brings no sides of its own; the range still comes from the article given
        // to initialize, as the return to side 0 below shows.
        editor.widget->SetSliderFromArtikel(QVariantMap());
        QCOMPARE(slider->minimum(), 60);
        editor.widget->currentWorkflow()->SetSide(0);
        editor.widget->SetSliderFromArtikel(QVariantMap());
        QCOMPARE(slider->minimum(), 40);
        QCOMPARE(slider->maximum(), 120);

        GiftEditor empty;
        QVariantMap noSides = giftArtikel();
        // Replaces the article's sides by an empty list, so there is no last side to fall back on.
        noSides.insert(QStringLiteral("SIDES"), QVariantList());
        empty.initialize(noSides);
        auto* formSlider = child<QSlider>(empty.widget.get(), "horizontalSlider");
        empty.widget->ZoomSliderSet(QSize(400, 300));
        QCOMPARE(formSlider->minimum(), 20);
        QCOMPARE(formSlider->maximum(), 150);
        QCOMPARE(formSlider->value(), 100);
    }

    // Setting the value changes the view's scale within the call, so the test needs no event loop.
    // The range of 20 to 200 is wide enough that QSlider does not cut off any of the values used.
    void sliderDrivesScale()
    {
        GiftEditor editor;
        editor.initialize(giftArtikel({zoomSide({{"ZoomMin", 20}, {"ZoomMax", 200}, {"ZoomStart", 50}})}));
        editor.widget->ZoomSliderSet(QSize(400, 300));
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        auto* view = child<SceneView>(editor.widget.get(), "sceneView");
        slider->setValue(150);
        QCOMPARE(view->viewScale(), 1.5);
        // 99 percent is pulled to the true size, 1.0, not 0.99.
        slider->setValue(99);
        QCOMPARE(view->viewScale(), 1.0);
        slider->setValue(40);
        QCOMPARE(view->viewScale(), 0.4);
    }

    void zoomSteps()
    {
        GiftEditor editor;
        QVERIFY(editor.start(giftArtikel({printSide(QStringLiteral("Vorne"), 6, 4)})));
        editor.widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor.widget.get()));
        auto* slider = child<QSlider>(editor.widget.get(), "horizontalSlider");
        auto* view = child<SceneView>(editor.widget.get(), "sceneView");
        // A range set by hand makes the expected values independent of the article and the dpi.
        slider->setRange(0, 100);
        slider->setValue(50);
        const int step = slider->pageStep();
        // With a page step of 0 the checks below would pass without the slider moving at all.
        QVERIFY(step > 0);

        QTest::mouseClick(child<QToolButton>(editor.widget.get(), "tbZoomIn"), Qt::LeftButton);
        QCOMPARE(slider->value(), 50 + step);
        QTest::mouseClick(child<QToolButton>(editor.widget.get(), "tbZoomOut"), Qt::LeftButton);
        QCOMPARE(slider->value(), 50);

        const QPointF at = view->viewport()->rect().center();
        // An angle delta of 120 is one notch of an ordinary wheel and must move the slider by one
        // page step, like a click on the button.
        QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the value can be read right after. The event goes to the
        // viewport, which is where a scroll area receives its wheel input.
        QApplication::sendEvent(view->viewport(), &wheel);
        QCOMPARE(slider->value(), 50 + step);
        QCOMPARE(view->viewScale(), (50 + step) / 100.0);

        // At either end the value stays put.
        slider->setValue(100);
        editor.widget->ZoomSliderChange(+1);
        QCOMPARE(slider->value(), 100);
        slider->setValue(3);
        // From 3 a whole page step would lead below 0, provided the step is more than 3; the
        // slider stops at 0.
        editor.widget->ZoomSliderChange(-1);
        QCOMPARE(slider->value(), 0);
        editor.widget->ZoomSliderChange(-1);
        QCOMPARE(slider->value(), 0);
    }

    void price_data()
    {
        QTest::addColumn<bool>("netto");
        QTest::addColumn<int>("sides");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("one side") << false << 1 << "Preis: 19,90 €" << true;
        // The first side is in the base price and each further one adds 5.00: 19.90 + 2 * 5.00 =
        // 29.90.
        QTest::newRow("three sides") << false << 3 << "Preis: 29,90 €" << true;
        // Without a printed side the base price goes as well, and the text is a plain 0 without
        // decimals.
        QTest::newRow("nothing printed") << false << 0 << "Preis: 0 €" << false;
        // 19.90 / 1.19 and 5.00 / 1.19
        QTest::newRow("net, one side") << true << 1 << "Preis: 16,72 €" << true;
        // The net amounts are added unrounded, 16.7227 + 4.2017 = 20.9244, and rounded for the
        // text.
        QTest::newRow("net, two sides") << true << 2 << "Preis: 20,92 €" << true;
    }

    void price()
    {
        QFETCH(bool, netto);
        QFETCH(int, sides);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        // Stored before the editor is built, so that its first initialize already works with this
        // setting.
        kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
        GiftEditor editor;
        fillGiftPrices(editor.preis, 19.9, 5.0);
        editor.initialize();
        auto* label = child<QLabel>(editor.widget.get(), "lbPreis");
        auto* button = child<QPushButton>(editor.widget.get(), "WarenkorbButton");
        QCOMPARE(editor.widget->nettoPreise(), netto);
        // Before any side is reported the label shows the price of one side, while the button is
        // still off.
        QCOMPARE(label->text(), netto ? QStringLiteral("Preis: 16,72 €") : QStringLiteral("Preis: 19,90 €"));
        // The properties carry the unrounded amounts; only the label's text is rounded to cents.
        QCOMPARE(label->property("Preis").toDouble(), netto ? 19.9 / 1.19 : 19.9);
        QCOMPARE(label->property("Zusatzkosten").toDouble(), netto ? 5.0 / 1.19 : 5.0);
        QVERIFY(!button->isEnabled());

        // Despite its name the slot takes the number of all printed sides: 1 gives the base price
        // alone.
        editor.widget->AdditionalSideSlot(sides);
        QCOMPARE(label->text(), text);
        QCOMPARE(button->isEnabled(), enabled);
        // Back to no printed side: the button goes off again.
        editor.widget->AdditionalSideSlot(0);
        QCOMPARE(label->text(), QStringLiteral("Preis: 0 €"));
        QVERIFY(!button->isEnabled());
    }

    // Without "SIDEADD" further sides cost nothing; reinitialize reads the
    // net setting again.
    void priceWithoutSurcharge()
    {
        GiftEditor editor;
        fillGiftPrices(editor.preis, 19.9, 5.0);
        QVariantMap artikel = giftArtikel();
        artikel.remove(QStringLiteral("SIDEADD"));
        editor.initialize(artikel);
        auto* label = child<QLabel>(editor.widget.get(), "lbPreis");
        QCOMPARE(label->property("Zusatzkosten").toDouble(), 0.0);
        editor.widget->AdditionalSideSlot(2);
        QCOMPARE(label->text(), QStringLiteral("Preis: 19,90 €"));

        // Changing the setting does not reach the running editor by itself here; restart makes it
        // read the value again. The label found above is used on, so the widget has to survive the
        // restart.
        kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
        QVERIFY(editor.restart(giftArtikel()));
        QVERIFY(editor.widget->nettoPreise());
        QCOMPARE(label->text(), QStringLiteral("Preis: 16,72 €"));
        QVERIFY(!child<QPushButton>(editor.widget.get(), "WarenkorbButton")->isEnabled());
    }

    // The canvas reports its printed sides: a new canvas without content
    // keeps the button off, the first item prices one side.
    void canvasDrivesPrice()
    {
        GiftEditor editor;
        fillGiftPrices(editor.preis, 19.9, 5.0);
        QVERIFY(editor.start());
        auto* label = child<QLabel>(editor.widget.get(), "lbPreis");
        auto* button = child<QPushButton>(editor.widget.get(), "WarenkorbButton");
        // Gives a report from the new canvas time to arrive, so that a button switched on late
        // would be noticed.
        QTest::qWait(50);
        QVERIFY(!button->isEnabled());
        editor.appliance()->canvas()->addTextContent();
        // The canvas may report its first item only once the event loop runs, so the check is
        // repeated until the button is on.
        QTRY_VERIFY(button->isEnabled());
        QCOMPARE(label->text(), QStringLiteral("Preis: 19,90 €"));
    }
};

KV_TEST_MAIN(TestCollagixZoom)
#include "tst_collagix_zoom.moc"
