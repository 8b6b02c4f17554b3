// Article tiles, their shadow effect and the strip with its arrow buttons.
#include "KvKit.h"
#include "KvTest.h"
#include "SettingsAccess.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWheelEvent>

#include "ArtikelForm.h"
#include "ArtikelScrollArea.h"
#include "ArtikelScrollButtons.h"
#include "CatalogueTestData.h"
#include "CustomShadowEffect.h"
#include "PreisInterface.h"

using cattest::artikel;

namespace {

// Checks article tiles against template files written to the Products folder under the application
// data path. The template of an article decides whether its tile stays in the strip, and the net
// price setting and the promotion decide the price text and its colour. Before each test a new
// strip widget is made that owns the tiles, and a rejected tile vanishes through a deferred
// deletion, so tests call settle() before they look for it. Further tests compare the shadow of a
// tile with three fixed looks, draw the shadow effect alone and drive the arrow buttons of a
// scroll area.
QDir productsDir()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/Products");
}

// Needs the Settings folder that initTestCase() makes. A failing QVERIFY in here leaves just this
// helper: the test is marked as failed, but its caller runs on. An existing template of the same
// number is replaced.
void writeTemplate(const QString& artNr, const QVariantMap& map)
{
    QFile f(productsDir().filePath("Settings/" + artNr + ".json"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson());
}

// The path is relative to Products, not to Settings, so a test can also place a file beside the
// settings folder.
void writeRaw(const QString& relPath, const QByteArray& bytes)
{
    QFile f(productsDir().filePath(relPath));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Lets deferred deletions of rejected tiles happen.
void settle()
{
    // processEvents() alone does not carry out a deleteLater() that was called outside a running
    // event loop, so the deferred deletions are sent explicitly first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Goes through pixelColor(), which works for any image format, so the grabbed image needs no
// conversion. That is slow, but the labels counted here are small.
int countColour(const QImage& image, bool (*match)(const QColor&))
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += match(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

// The wide ranges also take in softened letter edges that are still clearly red. A pixel cannot be
// red and dark at once, because red must be above 150 here and below 90 in isDark().
bool isRed(const QColor& c)
{
    return c.alpha() > 200 && c.red() > 150 && c.green() < 90 && c.blue() < 90;
}

// The alpha test matters: a fully transparent pixel reads as 0, 0, 0 and would otherwise count as
// dark text.
bool isDark(const QColor& c)
{
    return c.alpha() > 200 && c.red() < 90 && c.green() < 90 && c.blue() < 90;
}

// The three shadow values that tell the states of a tile apart, copied so that a state can be
// compared after the tile has moved on.
struct Look
{
    qreal blur;
    qreal distance;
    QColor color;
};

Look lookOf(ArtikelForm* tile)
{
    auto* e = tile->shadowEffect();
    return Look{e->getBlurRadius(), e->getDistance(), e->getColor()};
}

// Exact comparison of the floating point values is intended: the looks are small whole numbers,
// which a qreal holds exactly.
bool sameLook(const Look& a, const Look& b)
{
    return a.blur == b.blur && a.distance == b.distance && a.color == b.color;
}

// Any two of these looks differ in at least two values, so a tile left halfway between two states
// matches none of them. Hovering widens the blur from 10 to 15, selecting raises the distance from
// 4 to 6, and both change the colour.
const Look kNormal{10, 4, QColor(0, 0, 0, 50)};
const Look kHovered{15, 4, QColor(0, 173, 239, 80)};
const Look kSelected{10, 6, QColor(0, 173, 239, 100)};

} // namespace

class TestArtikelTiles : public QObject
{
    Q_OBJECT

private:
    // Set by init() and deleted by cleanup() for each test and each data row. It owns the tiles,
    // so tests do not delete them.
    QWidget* strip = nullptr;

    // The returned pointer can dangle once events run, because a tile whose template does not
    // match removes itself. Tests that expect this hold the result in a QPointer. The strip needs
    // its layout before the first call.
    ArtikelForm* tile(const ArtikelStruct& a, const QString& subGroup, const QVariantMap& fbMap = QVariantMap())
    {
        auto* t = new ArtikelForm(strip, a, subGroup, fbMap);
        strip->layout()->addWidget(t);
        return t;
    }

private slots:
    // Writes one template per case of the tests below. G1 and G2 share sub-group A, G3 is alone in
    // B, and the others carry an empty sub-group, none at all or broken content.
    void initTestCase()
    {
        QVERIFY(productsDir().mkpath("Settings"));
        QVERIFY(productsDir().mkpath("img"));
        // The odd size is checked again in the preview test, which expects the picture unscaled at
        // 120 x 90.
        QImage preview(120, 90, QImage::Format_RGB32);
        preview.fill(Qt::blue);
        QVERIFY(preview.save(productsDir().filePath("img/g1.png")));
        writeTemplate("G1", {{"SUBGROUP", "A"}, {"PREV", "g1.png"}, {"HTML", "g1.html"}});
        writeTemplate("G2", {{"SUBGROUP", "A"}});
        writeTemplate("G3", {{"SUBGROUP", "B"}});
        writeTemplate("V1", {{"SUBGROUP", ""}, {"VERSION", 1}});
        writeTemplate("V2", {{"SUBGROUP", ""}, {"VERSION", 2}});
        // The version as text instead of a number: the tile must treat "2" like 2.
        writeTemplate("V2S", {{"SUBGROUP", ""}, {"VERSION", "2"}});
        writeTemplate("NOSUB", {{"PREV", "g1.png"}});
        writeTemplate("ESCAPE", {{"SUBGROUP", ""}, {"PREV", "../Settings/G1.json"}});
        // Cut off after the key, so the parser reports an error and there is no sub-group to
        // compare.
        writeRaw("Settings/BROKEN.json", "{ \"SUBGROUP\": ");
        // A template outside the settings folder that an unsafe number would reach.
        writeRaw("OUTSIDE.json", "{ \"SUBGROUP\": \"\" }");
    }

    void init()
    {
        strip = new QWidget;
        new QHBoxLayout(strip);
        // The setting outlives a test. Without this, a row that stored true would make the next
        // one show net prices.
        kvsettings::Settings().remove("Userdata/netto");
    }

    void cleanup()
    {
        delete strip;
        strip = nullptr;
    }

    // The rows with an empty sub-group guard against a missing value being taken for a match:
    // NOSUB, NONE and BROKEN all lack a usable SUBGROUP, which must not count as equal to "".
    void tileStaysOnlyForMatchingTemplates_data()
    {
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<QString>("subGroup");
        QTest::addColumn<bool>("stays");
        QTest::newRow("same sub-group") << "G1" << "A" << true;
        QTest::newRow("other sub-group") << "G3" << "A" << false;
        QTest::newRow("empty against A") << "G1" << "" << false;
        QTest::newRow("version 1") << "V1" << "" << true;
        QTest::newRow("version 2") << "V2" << "" << false;
        QTest::newRow("version 2 as text") << "V2S" << "" << false;
        QTest::newRow("no SUBGROUP") << "NOSUB" << "" << false;
        QTest::newRow("missing template") << "NONE" << "" << false;
        QTest::newRow("invalid JSON") << "BROKEN" << "" << false;
        // From Settings this leads to Products/OUTSIDE.json, whose empty SUBGROUP would match. The
        // tile can therefore only disappear because the number itself is refused.
        QTest::newRow("path in the number") << "../OUTSIDE" << "" << false;
        // Resolves to the same file by way of a folder x, so looking for a leading ".." would not
        // be enough.
        QTest::newRow("slash in the number") << "x/../../OUTSIDE" << "" << false;
    }
    void tileStaysOnlyForMatchingTemplates()
    {
        QFETCH(QString, artNr);
        QFETCH(QString, subGroup);
        QFETCH(bool, stays);
        // The QPointer turns null when the tile is deleted, which makes the outcome readable after
        // settle().
        QPointer<ArtikelForm> t = tile(artikel(artNr, "GIFT", "0600", "Geschenke", 12.9), subGroup);
        settle();
        QCOMPARE(!t.isNull(), stays);
        if (stays) {
            QCOMPARE(t->getArtikelMap().value("Typ").toString(), QString("GIFT"));
            // The key is there although the tile was given an empty map, so receivers can read it
            // without a special case.
            QVERIFY(t->getArtikelMap().contains("FBMap"));
        }
    }

    void lineStripKeepsTheSubGroupsTiles_data()
    {
        QTest::addColumn<QString>("subGroup");
        QTest::addColumn<int>("tiles");
        QTest::newRow("A") << "A" << 2;
        QTest::newRow("B") << "B" << 1;
        QTest::newRow("empty") << "" << 0;
    }
    void lineStripKeepsTheSubGroupsTiles()
    {
        QFETCH(QString, subGroup);
        QFETCH(int, tiles);
        // The three tiles ask for the same sub-group and differ in their templates: for "A" G1 and
        // G2 stay, for "B" only G3, for "" none.
        for (const char* nr : {"G1", "G2", "G3"})
            tile(artikel(nr, "GIFT", "0600", "Geschenke", 12.9), subGroup);
        // Tiles waiting for deletion are still children of the strip, so counting before this
        // would give 3 in each row.
        settle();
        QCOMPARE(strip->findChildren<ArtikelForm*>().size(), tiles);
    }

    void missingProductFoldersRemoveTheTile()
    {
        // Only the picture folder is taken away. The template of G1 is still in place and matches,
        // so the missing folder is the one reason to drop the tile.
        QVERIFY(productsDir().rename("img", "img.away"));
        QPointer<ArtikelForm> t = tile(artikel("G1", "GIFT", "0600", "Geschenke", 12.9), "A");
        settle();
        // Put back before the check: a failing QVERIFY returns at once and would leave the
        // following tests without the folder.
        QVERIFY(productsDir().rename("img.away", "img"));
        QVERIFY(t.isNull());
    }

    void priceText_data()
    {
        QTest::addColumn<bool>("netto");
        QTest::addColumn<bool>("aktion");
        QTest::addColumn<QString>("text");
        // The gross price is 12.5 and the net price 10.504, which the two decimals shorten to
        // 10,50.
        QTest::newRow("gross") << false << false << "12,50 €";
        QTest::newRow("net") << true << false << "10,50 €";
        QTest::newRow("net promotion") << true << true << "10,50 € ( Aktion )";
        QTest::newRow("gross promotion") << false << true << "12,50 € ( Aktion )";
    }
    void priceText()
    {
        QFETCH(bool, netto);
        QFETCH(bool, aktion);
        QFETCH(QString, text);
        // Stored before the tile is built, so the tile finds the value no matter when it reads it.
        kvsettings::Settings().setValue("Userdata/netto", netto);
        ArtikelStruct a = artikel("G1", "GIFT", "0600", "Geschenke", 12.5, 10.504);
        if (aktion) {
            // An end far in the future keeps the promotion running on whatever day the test is
            // run.
            a.AktionBis = QDateTime(QDate(2099, 1, 1), QTime(0, 0));
            a.AktionPreis = 1.0; // promotion prices are not shown on the tile
        }
        ArtikelForm* t = tile(a, "A");
        strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        auto* price = t->findChild<QLabel*>("preisLabel");
        QCOMPARE(price->text(), text);
        QCOMPARE(t->findChild<QLabel*>("bezLabel")->text(), QString("Kurz G1"));
        // The text alone does not prove the marking, so the label is drawn and its pixels are
        // counted.
        const QImage shot = price->grab().toImage();
        const int red = countColour(shot, isRed);
        const int dark = countColour(shot, isDark);
        // More than 10 pixels of the expected colour prove that there is text, and none of the
        // other colour that the whole line, price included, is drawn in one colour.
        if (aktion) {
            QVERIFY2(red > 10, qPrintable(QString::number(red)));
            QCOMPARE(dark, 0);
        } else {
            QVERIFY2(dark > 10, qPrintable(QString::number(dark)));
            QCOMPARE(red, 0);
        }
    }

    // The sample catalogue's promotions at several moments: the tile shows
    // the price the cart charges, marked while the promotion runs.
    void sampleCatalogue_tileShowsTheChargedPrice_data()
    {
        QTest::addColumn<QDateTime>("at"); // invalid: the local clock
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<bool>("netto");
        QTest::addColumn<QString>("text");
        // Built without arguments, a QDateTime is invalid, which stands for the local clock in the
        // first column.
        const QDateTime today;
        const QDateTime before2024(QDate(2023, 6, 1), QTime(12, 0));
        const QDateTime june2020(QDate(2020, 6, 15), QTime(12, 0));
        QTest::newRow("13x18, running") << today << "A1318" << false << "0,19 € ( Aktion )";
        // The net text comes from the promotion price: 0.19 / 1.19 = 0.1597, shown as 0,16.
        QTest::newRow("13x18, running, net") << today << "A1318" << true << "0,16 € ( Aktion )";
        QTest::newRow("13x18, not yet started") << before2024 << "A1318" << false << "0,29 €";
        QTest::newRow("20x30, ended") << today << "A2030" << false << "1,99 €";
        QTest::newRow("20x30, running then") << june2020 << "A2030" << false << "1,49 € ( Aktion )";
        QTest::newRow("magic mug, running") << today << "T02" << false << "14,90 € ( Aktion )";
    }
    void sampleCatalogue_tileShowsTheChargedPrice()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, artNr);
        QFETCH(bool, netto);
        QFETCH(QString, text);
        PreisInterface* preis = kvtest::samplePreis();
        QVERIFY2(preis, "sample price plugin not built");
        // Comes before GetArtikel() and the tile, so both see the chosen moment. It must be a
        // named object: a temporary would be gone at the end of the line.
        const kvtest::PriceClockAt clock(at);
        kvsettings::Settings().setValue("Userdata/netto", netto);
        // The sample articles have no template of their own here, and without a matching one the
        // tile would remove itself.
        writeTemplate(artNr, {{"SUBGROUP", "A"}});
        const ArtikelStruct a = preis->GetArtikel(artNr);
        ArtikelForm* t = tile(a, "A");
        strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        auto* price = t->findChild<QLabel*>("preisLabel");
        QCOMPARE(price->text(), text);
        // A second opinion besides the fixed text: the helper works from the article and returns a
        // description of the difference, empty if there is none.
        const QString mismatch = kvtest::chargedMismatch(price->text(), a, netto);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        const QImage shot = price->grab().toImage();
        const bool aktion = text.endsWith(QStringLiteral("( Aktion )"));
        // Compares truth values, so each line checks both directions: red text exactly when the
        // promotion runs, dark text exactly when it does not.
        QCOMPARE(countColour(shot, isRed) > 10, aktion);
        QCOMPARE(countColour(shot, isDark) > 10, !aktion);
    }

    void previewPictureOnlyFromTheImageFolder_data()
    {
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<bool>("picture");
        QTest::newRow("PREV in img") << "G1" << true;
        QTest::newRow("no PREV") << "G2" << false;
        // The path leads to an existing file, so the missing picture is not simply a missing file.
        QTest::newRow("PREV leaving img") << "ESCAPE" << false;
    }
    void previewPictureOnlyFromTheImageFolder()
    {
        QFETCH(QString, artNr);
        QFETCH(bool, picture);
        // The template of ESCAPE has an empty sub-group. Asking for "A" would test the rejection
        // of the tile instead of its picture.
        ArtikelForm* t = tile(artikel(artNr, "GIFT", "0600", "Geschenke", 1), artNr == "ESCAPE" ? "" : "A");
        const QPixmap shown = t->findChild<QLabel*>("imgLabel")->pixmap();
        QCOMPARE(!shown.isNull(), picture);
        if (picture)
            QCOMPARE(shown.size(), QSize(120, 90));
    }

    void clicksSelectOneTile()
    {
        ArtikelForm* first = tile(artikel("G1", "GIFT", "0600", "Geschenke", 12.9), "A");
        ArtikelForm* second = tile(artikel("G2", "GIFT", "0600", "Geschenke", 14.9), "A");
        strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(strip));
        QVERIFY(sameLook(lookOf(first), kNormal));
        // Listens to the second tile alone, so the click on the first one does not add to the
        // count checked below.
        QSignalSpy spy(second, &ArtikelForm::SendDetailMap);

        QTest::mouseClick(first, Qt::LeftButton);
        QVERIFY(first->isSelected());
        QVERIFY(sameLook(lookOf(first), kSelected));

        // Enter and leave events are sent by hand, because the real pointer may be anywhere on the
        // screen while the test runs.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(second, &enter);
        QVERIFY(sameLook(lookOf(second), kHovered));
        // The right button selects as well. The click must also take the selection from the first
        // tile, as both sit in the same strip.
        QTest::mouseClick(second, Qt::RightButton);
        QVERIFY(!first->isSelected());
        QVERIFY(sameLook(lookOf(first), kNormal));
        QVERIFY(second->isSelected());
        QVERIFY(sameLook(lookOf(second), kSelected));
        QCOMPARE(spy.count(), 1);
        const QVariantMap map = spy.at(0).at(0).toMap();
        QCOMPARE(map.value("SUBGROUP").toString(), QString("A"));
        QCOMPARE(map.value("Typ").toString(), QString("GIFT"));
        // The sub-group travels twice, in the map and as the second argument.
        QCOMPARE(spy.at(0).at(1).toString(), QString("A"));

        // Hovering or leaving the selected tile keeps its look.
        QCoreApplication::sendEvent(second, &enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(second, &leave);
        QVERIFY(sameLook(lookOf(second), kSelected));
        // An unselected tile returns to normal when the pointer leaves.
        QCoreApplication::sendEvent(first, &enter);
        QCoreApplication::sendEvent(first, &leave);
        QVERIFY(sameLook(lookOf(first), kNormal));
    }

    void reopenedBookPreselectsItsTile()
    {
        // Stands for a saved book: ARTIKELNUMMER names the second tile, and the AID must come back
        // unchanged in the signal.
        const QVariantMap fb{{"AID", "1700000000123"}, {"SUBGROUP", "A"}, {"ARTIKELNUMMER", "G2"}};
        ArtikelForm* first = tile(artikel("G1", "BUCH", "0700", "Bücher", 29.9), "A", fb);
        ArtikelForm* second = tile(artikel("G2", "BUCH", "0700", "Bücher", 39.9), "A", fb);
        // Selects the first tile so that the last check has something to find: the selection from
        // outside must leave it as it is.
        QTest::mouseClick(first, Qt::LeftButton);
        QSignalSpy spy(second, &ArtikelForm::SendDetailMap);
        // Emits the same signal as a click, but unlike a click it does not clear the selection of
        // the other tiles.
        second->setSelectionExternTrue();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toMap().value("FBMap").toMap().value("AID").toString(), QString("1700000000123"));
        QCOMPARE(spy.at(0).at(0).toMap().value("Typ").toString(), QString("BUCH"));
        QVERIFY(second->isSelected());
        QVERIFY(sameLook(lookOf(second), kSelected));
        // The other tiles are not touched by the outside selection.
        QVERIFY(first->isSelected());
    }

    void shadowBoundsAndDrawing()
    {
        CustomShadowEffect effect;
        QCOMPARE(effect.getDistance(), 4.0);
        QCOMPARE(effect.getBlurRadius(), 10.0);
        QCOMPARE(effect.getColor(), QColor(0, 0, 0, 80));
        // The margin on each side is distance plus blur, 4 + 10 = 14, so 100 x 50 grows by 28 both
        // ways to 128 x 78.
        QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 100, 50)), QRectF(-14, -14, 128, 78));
        effect.setDistance(0);
        effect.setBlurRadius(0);
        // With both values at 0 nothing is added and the bounds are those of the source.
        QCOMPARE(effect.boundingRectFor(QRectF(0, 0, 100, 50)), QRectF(0, 0, 100, 50));

        QWidget host;
        host.resize(200, 200);
        host.setAutoFillBackground(true);
        QPalette pal = host.palette();
        pal.setColor(QPalette::Window, Qt::white);
        host.setPalette(pal);
        auto* box = new QWidget(&host);
        box->setGeometry(60, 60, 80, 80);
        box->setAutoFillBackground(true);
        QPalette boxPal = box->palette();
        boxPal.setColor(QPalette::Window, Qt::red);
        box->setPalette(boxPal);
        auto* shadow = new CustomShadowEffect;
        shadow->setColor(QColor(0, 0, 255, 255));
        shadow->setDistance(6);
        shadow->setBlurRadius(2);
        // The widget takes ownership of the effect, which is why this one is allocated with new
        // while the first lives on the stack.
        box->setGraphicsEffect(shadow);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QImage shot = host.grab().toImage();
        // The middle of the box, which covers 60 to 139: the widget is drawn over its shadow, so
        // red must win over the opaque blue.
        const QColor inside = shot.pixelColor(100, 100);
        QVERIFY(inside.red() > 200 && inside.blue() < 60);
        // Three pixels above the top edge of the box, inside the margin of 6 + 2 = 8 pixels.
        const QColor rim = shot.pixelColor(100, 60 - 3); // within the grown silhouette
        QVERIFY2(rim.blue() > rim.red() + 60, qPrintable(rim.name()));
        // Fifty pixels from the box, far beyond that margin, so the background stays untouched.
        const QColor far = shot.pixelColor(10, 10);
        QCOMPARE(far, QColor(Qt::white));
    }

    void arrowsFollowTheStripsEnds_data()
    {
        QTest::addColumn<int>("tiles");
        QTest::addColumn<bool>("leftEnabled");
        QTest::addColumn<bool>("rightEnabled");
        // Two tiles need 2 x 190 + 10 = 390 pixels plus margins and fit. Eight need 8 x 190 + 7 x
        // 10 = 1590, more than the 700 of the window.
        QTest::newRow("strip fits") << 2 << false << false;
        QTest::newRow("strip wider, at the left end") << 8 << false << true;
    }
    void arrowsFollowTheStripsEnds()
    {
        QFETCH(int, tiles);
        QFETCH(bool, leftEnabled);
        QFETCH(bool, rightEnabled);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* left = new QPushButton("<");
        auto* area = new ArtikelScrollArea;
        auto* right = new QPushButton(">");
        row->addWidget(left);
        row->addWidget(area);
        row->addWidget(right);
        // Hidden bars still keep their range and value, and these are what the arrows work with.
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setFrameShape(QFrame::NoFrame);
        // The content is stretched to the viewport but not squeezed below the fixed tile sizes.
        // The excess becomes the scroll range.
        area->setWidgetResizable(true);
        auto* content = new QWidget;
        auto* layout = new QHBoxLayout(content);
        layout->setSpacing(10);
        for (int i = 0; i < tiles; ++i) {
            auto* t = new QWidget;
            t->setFixedSize(190, 190);
            layout->addWidget(t);
        }
        area->setWidget(content);
        // Declared after the window, so it is destroyed before the buttons and the area it points
        // to.
        ArtikelScrollButtons arrows(area, left, right);
        window.resize(700, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Waits, because the scroll range is known only after the window has been laid out.
        QTRY_COMPARE(left->isEnabled(), leftEnabled);
        QTRY_COMPARE(right->isEnabled(), rightEnabled);
        if (tiles <= 2)
            return;

        QScrollBar* bar = area->horizontalScrollBar();
        QCOMPARE(bar->value(), 0);
        arrows.scrollRight();
        QCOMPARE(bar->value(), ArtikelScrollButtons::kStep);
        QTRY_VERIFY(left->isEnabled() && right->isEnabled());
        // To the right end: the right arrow goes off.
        while (bar->value() < bar->maximum())
            arrows.scrollRight();
        // The last step may have been shorter than kStep, since a scroll bar limits its value to
        // the maximum. The step back below is a full one all the same.
        QTRY_VERIFY(left->isEnabled() && !right->isEnabled());
        arrows.scrollLeft();
        QCOMPARE(bar->value(), bar->maximum() - ArtikelScrollButtons::kStep);

        // A wheel step away from the user moves the view towards the left end.
        bar->setValue(300);
        // One wheel notch is an angle of 120, given here on the vertical axis, and it shifts the
        // horizontal bar by the same amount: 300 - 120 = 180.
        QWheelEvent wheel(QPointF(10, 10), area->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(area, &wheel);
        QCOMPARE(bar->value(), 180);
    }
};

KV_TEST_MAIN(TestArtikelTiles)
#include "tst_artikeltiles.moc"
