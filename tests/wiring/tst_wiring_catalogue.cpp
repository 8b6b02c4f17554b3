// The article tiles of the gift and photo-book lines as the main window fills
// them, and the article detail page: description, option choosers,
// "Auswählen" with its checks, and the start of the graphic editor or the
// cover picture dialog.
//
// The window runs against tests-bin/wiring-program (real price plugin,
// recording stand-ins of the photo-book and graphic-editor plugins).

#include "KvKit.h"
#include "SettingsAccess.h"
#include "WiringProgram.h"

#include "WiringWindow.h"

#include "ArtikelForm.h"
#include "BuchInterface.h"
#include "GraphicInterface.h"
#include "PreisInterface.h"
#include "Promotion.h"
#include "SamplePrices.h"
#include "ZelvioTextBrowser.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Evaluated once at static initialisation, before any test runs; init() passes the same folder to
// the window class each time.
const QString kProgram = wiringprogram::dir();
// Expected wherever an option brings no ERRORTEXT of its own, and also what the button's
// ERRORTEXT2 goes back to for an article without a second option.
const QString kDefaultError = QStringLiteral("Bitte wählen Sie eine Option für den Artikel");

// A function and not a constant, because Qt derives this path from the application's names, which
// are not settled yet at static initialisation. init() deletes the folder with all its content, so
// nothing but test data may live there.
QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// Names the folder without creating it; whoever writes below it calls mkpath() first, as init()
// has removed the whole tree.
QDir productsDir()
{
    return QDir(QDir(appDataPath()).filePath(QStringLiteral("Products")));
}

// Writes Settings/<artNr>.json below the products folder, which is how an article gets its
// sub-group, version and options in these tests. Tests that expect tiles call it before
// makeWindow(). The result is false if the file can't be opened or nothing was written, so callers
// wrap it in QVERIFY.
bool writeTemplate(const QString& artNr, const QVariantMap& content)
{
    QDir().mkpath(productsDir().filePath(QStringLiteral("img")));
    QDir().mkpath(productsDir().filePath(QStringLiteral("html")));
    QDir().mkpath(productsDir().filePath(QStringLiteral("Settings")));
    QVariantMap map = content;
    // Inserted last, so the number in the content matches the file name even if the caller's map
    // already carries another one.
    map.insert(QStringLiteral("ARTIKELNUMMER"), artNr);
    QFile file(productsDir().filePath(QStringLiteral("Settings/") + artNr + QStringLiteral(".json")));
    // write() returns -1 on failure, hence the comparison with 0 instead of a plain truth test.
    // The file is flushed and closed when the local QFile goes out of scope, so the template is on
    // disk for the caller.
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument::fromVariant(map).toJson()) > 0;
}

// Goes through the "calls" property, so the test needs no concrete type of the recording plugin. A
// null object or a missing property gives an empty list, which then shows up as a wrong count in
// the test.
QVariantList callsOf(QObject* object)
{
    return object ? object->property("calls").toList() : QVariantList();
}

// Each recorded call is a list with the name at index 0 and the recorded values from index 1 on.
// That is why tests read, for example, value(4) for the sub-group handed to the photo book.
QList<QVariantList> callsNamed(QObject* object, const QString& name)
{
    QList<QVariantList> result;
    for (const QVariant& call : callsOf(object)) {
        // value(0) yields an empty text for an empty entry, where at(0) would assert.
        if (call.toList().value(0).toString() == name)
            result.append(call.toList());
    }
    return result;
}

// Article numbers of the tiles in the strip, in strip order.
QStringList tileNumbers(WiringWindow& window)
{
    // Stays empty if the layout isn't found, because the loop condition tests the pointer before
    // each use.
    QStringList numbers;
    auto* strip = window.part<QHBoxLayout>("scrollAreaArtikelSelectLayout");
    for (int i = 0; strip && i < strip->count(); ++i) {
        // Spacers have no widget and other widgets fail the cast; both are skipped, so positions
        // in the result can differ from positions in the layout.
        if (auto* tile = qobject_cast<ArtikelForm*>(strip->itemAt(i)->widget()))
            numbers << tile->getArtikelMap().value(QStringLiteral("ARTIKELNUMMER")).toString();
    }
    return numbers;
}

// A blank entry appears as an empty text; QString() in the expected lists compares equal to it.
QStringList comboTexts(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QStringList comboKeys(QComboBox* box)
{
    QStringList keys;
    for (int i = 0; i < box->count(); ++i)
        keys << (box->itemData(i).isValid() ? box->itemData(i).toString() : QStringLiteral("<none>"));
    return keys;
}

// Builds the map of one chooser option as it stands under MAINOPTION or SUBOPTION in an article.
QVariantMap comboOption(const QVariantMap& items, const QVariantMap& extra = {})
{
    QVariantMap option{{QStringLiteral("BEZEICHNUNG"), QStringLiteral("Größe")},
                       {QStringLiteral("TYP"), QStringLiteral("Combo")},
                       {QStringLiteral("ITEMS"), items}};
    // Entries of extra replace the standard ones of the same name; the row "ITEMS that is no map"
    // relies on this to put a text in place of the item map.
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        option.insert(it.key(), it.value());
    return option;
}

// QVariantMap sorts its keys as text, so "10" comes before "9". With the blank entry at index 0, a
// chooser filled from this map has "Zehn" at 1 and "Neun" at 2; the picks and expected indexes
// below count on that.
const QVariantMap kNineTen{{QStringLiteral("9"), QStringLiteral("Neun")}, {QStringLiteral("10"), QStringLiteral("Zehn")}};

} // namespace

// Qt Test runs each private slot as a test, feeds it the rows of the slot with the same name plus
// "_data", and calls init() and cleanup() around every row. Each test puts templates, settings and
// clock in place first, then builds its own window and drives it through launch(), SlotDetailMap()
// or clicks.
class TestWiringCatalogue : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row, not just once per test function, so rows can't see each other's
    // templates or settings.
    void init();
    void cleanup();

    void tiles_data();
    void tiles();
    void tiles_clickFillsDetailPage();
    void pricesOnTheStartPage_followAPromotion_data();
    void pricesOnTheStartPage_followAPromotion();
    void priceList_followsAPromotion();
    void detailDescription_data();
    void detailDescription();
    void chooser_data();
    void chooser();
    void auswaehlen_refuses_data();
    void auswaehlen_refuses();
    void auswaehlen_noValueOfPreviousArticle();
    void auswaehlen_giftStartsGraphicEditor();
    void auswaehlen_withoutOptionsStartsAtOnce();
    void auswaehlen_bookCoverCancelled();
    void auswaehlen_bookCoverAcceptedStartsPhotoBook();
    void arrows_scrollByOneStep();

private:
    // Kept out of the slots section, otherwise Qt Test would run it as a test. The unique_ptr
    // destroys the window when the test function returns, which is before cleanup() runs.
    std::unique_ptr<WiringWindow> makeWindow();
};

// Brings disk and settings to a known state before a window exists; the window is created
// afterwards by the test itself.
void TestWiringCatalogue::init()
{
    MainWindow::setProgramDirOverride(kProgram);
    // Without this, templates of the previous row would still give tiles: T02 from "VERSION 2 as
    // text" would turn up beside K01 in "VERSION 2 as number".
    QDir(appDataPath()).removeRecursively();
    kvsettings::Settings().clear();
    // Has to follow clear(), which would wipe the entry again.
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
}

// Objects released with deleteLater() wait for an event loop that may not run again before the
// next test, so their deletion is forced here. It comes before the override is taken back, so
// their destructors still run with the test's program folder set.
void TestWiringCatalogue::cleanup()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow::setProgramDirOverride(QString());
}

// The caller owns the window. Whatever it should find at its start, such as templates, settings or
// the price clock, has to be in place before this call.
std::unique_ptr<WiringWindow> TestWiringCatalogue::makeWindow()
{
    return WiringWindow::shown();
}

// Each row maps article numbers to template contents, names the sub-group to launch and lists the
// tiles expected in strip order.
void TestWiringCatalogue::tiles_data()
{
    QTest::addColumn<QVariantMap>("templates");
    QTest::addColumn<QString>("subGroup");
    QTest::addColumn<QStringList>("expected");

    // None of these templates has a VERSION, so the rows using them also show that a missing
    // version keeps an article in the strip.
    const QVariantMap aab{{QStringLiteral("T01"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")}}},
                          {QStringLiteral("T02"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")}}},
                          {QStringLiteral("K01"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("B")}}}};
    QTest::newRow("sub-group A of A, A, B") << aab << QStringLiteral("A")
                                            << QStringList{QStringLiteral("T01"), QStringLiteral("T02")};
    QTest::newRow("sub-group B of A, A, B") << aab << QStringLiteral("B") << QStringList{QStringLiteral("K01")};
    // An empty sub-group is no wildcard: with every SUBGROUP filled it matches nothing and the
    // strip stays empty.
    QTest::newRow("empty sub-group of A, A, B") << aab << QString() << QStringList();
    // M01 has an empty SUBGROUP and matches; T01 has no SUBGROUP key and doesn't. T01 carries
    // VERSION 1, which the next row shows to be accepted, so it is the missing key that keeps it
    // out.
    QTest::newRow("empty sub-group matches an empty SUBGROUP")
        << QVariantMap{{QStringLiteral("M01"), QVariantMap{{QStringLiteral("SUBGROUP"), QString()}}},
                       {QStringLiteral("T01"), QVariantMap{{QStringLiteral("VERSION"), QStringLiteral("1")}}}}
        << QString() << QStringList{QStringLiteral("M01")};
    // Both articles are in sub-group A and differ just in VERSION: "2" drops T01, "1" keeps T02.
    QTest::newRow("VERSION 2 as text")
        << QVariantMap{{QStringLiteral("T01"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                                                             {QStringLiteral("VERSION"), QStringLiteral("2")}}},
                       {QStringLiteral("T02"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                                                             {QStringLiteral("VERSION"), QStringLiteral("1")}}}}
        << QStringLiteral("A") << QStringList{QStringLiteral("T02")};
    // The same rule with the version stored as a JSON number instead of a string; both spellings
    // must lead to the same selection.
    QTest::newRow("VERSION 2 as number")
        << QVariantMap{{QStringLiteral("T01"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                                                             {QStringLiteral("VERSION"), 2}}},
                       {QStringLiteral("K01"), QVariantMap{{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                                                             {QStringLiteral("VERSION"), 1}}}}
        << QStringLiteral("A") << QStringList{QStringLiteral("K01")};
}

// Launches the gift line twice on one window, first with sub-group A and then with the row's own,
// so the expected list also covers the removal of the first strip.
void TestWiringCatalogue::tiles()
{
    QFETCH(QVariantMap, templates);
    QFETCH(QString, subGroup);
    QFETCH(QStringList, expected);

    // Written before the window is built, so the templates are there when it starts.
    for (auto it = templates.cbegin(); it != templates.cend(); ++it)
        QVERIFY(writeTemplate(it.key(), it.value().toMap()));
    auto window = makeWindow();
    // A strip left from an earlier visit is replaced.
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("A"), QStringLiteral("Vorher"));
    window->launch(QStringLiteral("GIFT"), QString(), subGroup, QStringLiteral("Geschenke"));
    // The tiles need not be there as soon as launch() returns, so the comparison is repeated while
    // events are processed. The checks after it rely on the strip being complete.
    QTRY_COMPARE(tileNumbers(*window), expected);
    // Page 3 holds the tiles and the detail page; within it GiftDetailStacked shows the tiles at
    // index 0 and the detail page at index 1.
    QCOMPARE(window->page(), 3);
    QCOMPARE(window->part<QStackedWidget>("GiftDetailStacked")->currentIndex(), 0);
    // Only articles of the line get tiles.
    for (ArtikelForm* tile : window->findChildren<ArtikelForm*>())
        QCOMPARE(tile->getArtikelMap().value(QStringLiteral("Typ")).toString(), QStringLiteral("GIFT"));
}

// Uses one article with an option and one without, clicked in that order, so that the second click
// has to undo what the first one set up.
void TestWiringCatalogue::tiles_clickFillsDetailPage()
{
    QVERIFY(writeTemplate(QStringLiteral("T01"),
                          {{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                           {QStringLiteral("MAINOPTION"), comboOption(kNineTen)}}));
    QVERIFY(writeTemplate(QStringLiteral("T02"), {{QStringLiteral("SUBGROUP"), QStringLiteral("A")}}));
    auto window = makeWindow();
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("A"), QStringLiteral("Tassen"));
    // The strip is read by index below, so both tiles must exist first.
    QTRY_COMPARE(tileNumbers(*window).size(), 2);
    QVERIFY(!window->auswaehlen()->isEnabled());
    // isHidden() reports the widget's own state. isVisible() would be false here in any case,
    // because the detail page isn't the current one.
    QVERIFY(window->option1()->isHidden());

    // The tiles taken from this layout belong to the current visit of the line; they are not used
    // again after the launch() further down.
    auto* strip = window->part<QHBoxLayout>("scrollAreaArtikelSelectLayout");
    auto* first = qobject_cast<ArtikelForm*>(strip->itemAt(0)->widget());
    // The click is delivered synchronously, so the detail page can be compared right after it
    // without waiting.
    QTest::mouseClick(first, Qt::LeftButton);
    QCOMPARE(window->part<QStackedWidget>("GiftDetailStacked")->currentIndex(), 1);
    QVERIFY(window->auswaehlen()->isEnabled());
    QVERIFY(!window->option1()->isHidden());
    // The label is the option's BEZEICHNUNG with a colon added.
    QCOMPARE(window->part<QLabel>("lbOption")->text(), QStringLiteral("Größe:"));
    // The button carries the article and its sub-group as dynamic properties, and a press works
    // from them. The map must therefore equal the tile's own one exactly.
    const QVariantMap received = window->auswaehlen()->property("ArtikelMap").toMap();
    QCOMPARE(received, first->getArtikelMap());
    QCOMPARE(window->auswaehlen()->property("SubGroup").toString(), QStringLiteral("A"));

    // The second tile has no options: both rows go.
    auto* second = qobject_cast<ArtikelForm*>(strip->itemAt(1)->widget());
    QTest::mouseClick(second, Qt::LeftButton);
    QVERIFY(window->option1()->isHidden());
    QVERIFY(window->part<QLabel>("lbOption")->isHidden());
    QVERIFY(window->option2()->isHidden());

    // A new visit of the line resets the page.
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("A"), QStringLiteral("Tassen"));
    QCOMPARE(window->part<QStackedWidget>("GiftDetailStacked")->currentIndex(), 0);
    QVERIFY(!window->auswaehlen()->isEnabled());
    // The entries have to be gone, not just hidden, or the next article could start with choices
    // of this one.
    QCOMPARE(window->option1()->count(), 0);
}

// Each row gives a moment before and one after a boundary of the promotion, with the tile's text
// at both.
void TestWiringCatalogue::pricesOnTheStartPage_followAPromotion_data()
{
    QTest::addColumn<QDateTime>("before");
    QTest::addColumn<QDateTime>("after");
    QTest::addColumn<QString>("tileBefore");
    QTest::addColumn<QString>("tileAfter");
    QTest::addColumn<bool>("away");
    // The sample magic mug "T02" costs 14,90 € from 2024-01-01 until
    // 2099-12-31 23:59:59, else 16,90 €; "away": the moment passes while
    // another page is shown.
    const QDateTime start(QDate(2024, 1, 1), QTime(0, 0));
    // The last second still counts as promoted. The first row goes from 23:59:58.700 to 00:00:00
    // of the following day, so 14,90 € turns into 16,90 €.
    const QDateTime end(QDate(2099, 12, 31), QTime(23, 59, 59));
    // The tile writes "( Aktion )" with inner spaces, while the price list in
    // priceList_followsAPromotion() writes "(Aktion)"; the two texts can't share a constant.
    const QString promoted = QStringLiteral("14,90 € ( Aktion )");
    const QString plain = QStringLiteral("16,90 €");
    QTest::newRow("end passes on screen") << end.addMSecs(-300) << end.addSecs(1) << promoted << plain << false;
    QTest::newRow("clock set past the end") << end.addSecs(-3600) << end.addSecs(3600) << promoted << plain
                                            << false;
    QTest::newRow("start passes on screen") << start.addMSecs(-300) << start.addSecs(1) << plain << promoted
                                            << false;
    // The clock may also run backwards: from 01:00 on the first day to 23:00 the evening before,
    // where the promotion hasn't begun and the plain price is due.
    QTest::newRow("clock set back before the start") << start.addSecs(3600) << start.addSecs(-3600) << promoted
                                                     << plain << false;
    QTest::newRow("end passed on another page") << end.addSecs(-3600) << end.addSecs(3600) << promoted << plain
                                                << true;
}

// Moves the price clock across a boundary while the window is open and checks that both places
// showing the mug's price, its tile and the option entry of another article, follow without a new
// launch.
void TestWiringCatalogue::pricesOnTheStartPage_followAPromotion()
{
    QFETCH(QDateTime, before);
    QFETCH(QDateTime, after);
    QFETCH(QString, tileBefore);
    QFETCH(QString, tileAfter);
    QFETCH(bool, away);
    // The mug's tile, and a tile whose option offers the mug.
    QVERIFY(writeTemplate(QStringLiteral("T02"), {{QStringLiteral("SUBGROUP"), QStringLiteral("A")}}));
    // The option's key is the mug's article number, which is what ties the entry "Zaubertasse" to
    // the price of T02.
    QVERIFY(writeTemplate(QStringLiteral("T01"),
                          {{QStringLiteral("SUBGROUP"), QStringLiteral("A")},
                           {QStringLiteral("MAINOPTION"),
                            comboOption({{QStringLiteral("T02"), QStringLiteral("Zaubertasse")}})}}));
    // Set before the window is built, so the first prices already belong to this moment. Being
    // declared earlier, it is also destroyed after the window.
    const kvtest::PriceClockAt clock(before);
    auto window = makeWindow();
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("A"), QStringLiteral("Tassen"));
    QTRY_COMPARE(tileNumbers(*window), (QStringList{QStringLiteral("T01"), QStringLiteral("T02")}));
    auto* strip = window->part<QHBoxLayout>("scrollAreaArtikelSelectLayout");
    auto* withOption = qobject_cast<ArtikelForm*>(strip->itemAt(0)->widget());
    auto* mug = qobject_cast<ArtikelForm*>(strip->itemAt(1)->widget());
    QVERIFY(withOption && mug);
    // Opens the detail page of T01, which fills the chooser; without this click there would be no
    // option text to follow.
    QTest::mouseClick(withOption, Qt::LeftButton);
    // The blank entry and the mug, so the mug is at index 1 below.
    QCOMPARE(window->option1()->count(), 2);
    auto* price = mug->findChild<QLabel*>(QStringLiteral("preisLabel"));
    QVERIFY(price);
    QCOMPARE(price->text(), tileBefore);
    const QString optionBefore = window->option1()->itemText(1);

    auto* pages = window->part<QStackedWidget>("stackedWidget_2");
    const int tilesPage = pages->currentIndex();
    // Leaves the page with the tiles before the clock moves, so the change happens while they are
    // out of sight.
    if (away)
        pages->setCurrentIndex(0);
    PriceClock::fixAt(after);
    if (away) {
        // Shown again: the prices of now at once.
        pages->setCurrentIndex(tilesPage);
        // A plain comparison on purpose: no events are processed between showing the page and this
        // line, so the refresh has to happen within the page change itself and can't come from the
        // periodic watch.
        QCOMPARE(price->text(), tileAfter);
    }
    // The watch reads the clock every couple of seconds: room for a loaded
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(price->text(), tileAfter, 15000);
    // What the cart charges for the mug now, on the tile and in the option.
    const ArtikelStruct charged = window->preis()->GetArtikel(QStringLiteral("T02"));
    // An empty result means that the text on the tile agrees with what the price plugin returns
    // for T02; otherwise it describes the difference and becomes the failure message.
    const QString mismatch = kvtest::chargedMismatch(price->text(), charged, false);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    // The option shows the bare amount without the promotion note. The first five characters of
    // "14,90 € ( Aktion )" are "14,90", which gives "Zaubertasse + 14,90 €".
    QTRY_COMPARE_WITH_TIMEOUT(window->option1()->itemText(1),
                              QStringLiteral("Zaubertasse + ") + tileAfter.left(5) + QStringLiteral(" €"), 15000);
    // Guards against an option text that had shown the later price from the beginning.
    QVERIFY(optionBefore != window->option1()->itemText(1));
    // Refreshing the text must leave the key alone, since the key is what a choice hands on as
    // ITEM_SELECTED.
    QCOMPARE(window->option1()->itemData(1).toString(), QStringLiteral("T02"));
}

// Same promotion end as above, seen in the price list dialog, which stays open while the clock
// moves.
void TestWiringCatalogue::priceList_followsAPromotion()
{
    // The sample mug "T02" costs 14,90 € until 2099-12-31 23:59:59, then
    // 16,90 €: the open price list says so once the end has passed.
    const QDateTime end(QDate(2099, 12, 31), QTime(23, 59, 59));
    const kvtest::PriceClockAt clock(end.addSecs(-3600));
    auto window = makeWindow();
    window->GetHTMLInternalLink(QStringLiteral("preise"));
    QDialog* list = nullptr;
    // The assignment is part of the repeated condition, so the search runs anew on each try until
    // the dialog exists.
    QTRY_VERIFY((list = window->findChild<QDialog*>(QStringLiteral("PreisDialog"))) != nullptr);
    auto* lines = list->findChild<QComboBox*>(QStringLiteral("cbProduktlinie"));
    QVERIFY(lines);
    // The line is found by its key, not by its visible name; findData() returns -1 if it is
    // missing.
    const int gift = lines->findData(QStringLiteral("GIFT"));
    QVERIFY(gift >= 0);
    lines->setCurrentIndex(gift);
    QTreeWidgetItem* mug = nullptr;
    // The dialog can hold several tables, so all are searched for the article number in column 0.
    // A later match would replace an earlier one.
    for (QTreeWidget* table : list->findChildren<QTreeWidget*>()) {
        const QList<QTreeWidgetItem*> found = table->findItems(QStringLiteral("T02"), Qt::MatchExactly, 0);
        if (!found.isEmpty())
            mug = found.first();
    }
    QVERIFY(mug);
    QCOMPARE(mug->text(5), QStringLiteral("14,90 € (Aktion)"));

    PriceClock::fixAt(end.addSecs(3600));
    // The item found before is read again, so the refresh has to rewrite the text of the existing
    // row. Rebuilding the table would delete the item and leave this pointer dangling.
    QTRY_COMPARE_WITH_TIMEOUT(mug->text(5), QStringLiteral("16,90 €"), 15000);
    const QString mismatch =
        kvtest::chargedMismatch(mug->text(5), window->preis()->GetArtikel(QStringLiteral("T02")), false);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    list->close();
}

// "shown" says whether the text of T01.html must appear in the browser; the other names must leave
// the page open but without it.
void TestWiringCatalogue::detailDescription_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("shown");
    QTest::newRow("description page of the article") << QStringLiteral("T01.html") << true;
    QTest::newRow("missing page") << QStringLiteral("T99.html") << false;
    // This name points at a file that detailDescription() really creates, one level above the html
    // folder.
    QTest::newRow("name leading out of the folder") << QStringLiteral("../geheim.html") << false;
    QTest::newRow("absolute path") << QStringLiteral("/etc/geheim.html") << false;
}

// Hands the HTML name straight to SlotDetailMap() instead of clicking a tile, so names that no
// ordinary template would use can be tried as well.
void TestWiringCatalogue::detailDescription()
{
    QFETCH(QString, html);
    QFETCH(bool, shown);

    auto window = makeWindow();
    // The content arrives after the start: the page still finds it.
    QVERIFY(QDir().mkpath(productsDir().filePath(QStringLiteral("html"))));
    // True only if every byte was written. The file closes when the lambda returns, so the content
    // is on disk before the page asks for it.
    const auto write = [](const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QVERIFY(write(productsDir().filePath(QStringLiteral("html/T01.html")),
                  "<html><body><p>Tasse aus Keramik</p></body></html>"));
    // Placed in the products folder beside html, where "../geheim.html" leads. Without a real file
    // there, that row would pass just because nothing could be loaded.
    QVERIFY(write(productsDir().filePath(QStringLiteral("geheim.html")), "<html><body><p>Geheim</p></body></html>"));

    window->SlotDetailMap({{QStringLiteral("HTML"), html}, {QStringLiteral("Typ"), QStringLiteral("GIFT")}},
                          QString());
    auto* browser = window->findChild<ZelvioTextBrowser*>();
    QVERIFY(browser);
    // Plain text leaves the markup out, so the comparison sees what the customer would read.
    const QString text = browser->document()->toPlainText();
    QCOMPARE(text.contains(QStringLiteral("Tasse aus Keramik")), shown);
    QVERIFY(!text.contains(QStringLiteral("Geheim")));
    // An article without a usable description keeps the browser in place; it isn't hidden.
    QVERIFY(!browser->isHidden());
    QCOMPARE(window->part<QStackedWidget>("GiftDetailStacked")->currentIndex(), 1);
}

// "second" selects SUBOPTION instead of MAINOPTION, "earlier" is a choice remembered in FBMap, and
// "current" is the expected index, with -1 for no selection at all.
void TestWiringCatalogue::chooser_data()
{
    QTest::addColumn<QVariantMap>("option");
    QTest::addColumn<bool>("second");
    QTest::addColumn<QString>("earlier");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("current");

    const QString none = QStringLiteral("<none>");
    // The blank entry sits at index 0, yet nothing is selected: -1 is the expected state until the
    // customer or a default picks an entry.
    QTest::newRow("keys 9 and 10 in text order") << comboOption(kNineTen) << false << QString() << false
                                                 << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
                                                 << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << -1;
    // Covers three kinds of key: an article with a price, one that costs nothing, and a number the
    // price list doesn't know.
    const QVariantMap covers{{QStringLiteral("FBE2121H"), QStringLiteral("Hardcover")},
                             {QStringLiteral("FBE2121S"), QStringLiteral("Softcover")},
                             {QStringLiteral("ZZ-UNBEKANNT"), QStringLiteral("Ohne")}};
    QTest::newRow("prices with VAT, free and unknown entries bare")
        << comboOption(covers) << false << QString() << false
        << QStringList{QString(), QStringLiteral("Hardcover + 8,00 €"), QStringLiteral("Softcover"), QStringLiteral("Ohne")}
        << QStringList{none, QStringLiteral("FBE2121H"), QStringLiteral("FBE2121S"), QStringLiteral("ZZ-UNBEKANNT")} << -1;
    // The same covers without VAT: 8,00 € divided by 1.19 is 6,72 €. Entries without a price stay
    // bare either way.
    QTest::newRow("net prices")
        << comboOption(covers) << false << QString() << true
        << QStringList{QString(), QStringLiteral("Hardcover + 6,72 €"), QStringLiteral("Softcover"), QStringLiteral("Ohne")}
        << QStringList{none, QStringLiteral("FBE2121H"), QStringLiteral("FBE2121S"), QStringLiteral("ZZ-UNBEKANNT")} << -1;
    // The default "10" is at index 1, after the blank entry, which the first option keeps even
    // with a default.
    QTest::newRow("default entry")
        << comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QStringLiteral("10")}}) << false << QString() << false
        << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
        << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << 1;
    // A default that matches no key is ignored; the chooser stays without a selection instead of
    // falling back to the first entry.
    QTest::newRow("default naming no entry")
        << comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QStringLiteral("77")}}) << false << QString() << false
        << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
        << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << -1;
    // Both are given, default "10" at index 1 and remembered "9" at index 2; the remembered one
    // wins.
    QTest::newRow("earlier choice beats the default")
        << comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QStringLiteral("10")}}) << false
        << QStringLiteral("9") << false << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
        << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << 2;
    // Here the two options differ: a default drops the blank entry of the second one, so "Zehn"
    // moves up to index 0.
    QTest::newRow("second option with default has no blank entry")
        << comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QStringLiteral("10")}}) << true << QString() << false
        << QStringList{QStringLiteral("Zehn"), QStringLiteral("Neun")} << QStringList{QStringLiteral("10"), QStringLiteral("9")}
        << 0;
    // An empty DEFAULTITEM counts as none, so the blank entry is back and nothing is selected.
    QTest::newRow("second option with empty default")
        << comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QString()}}) << true << QString() << false
        << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
        << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << -1;
    QTest::newRow("second option, earlier choice") << comboOption(kNineTen) << true << QStringLiteral("10") << false
                                                   << QStringList{QString(), QStringLiteral("Zehn"), QStringLiteral("Neun")}
                                                   << QStringList{none, QStringLiteral("10"), QStringLiteral("9")} << 1;
    // A text in place of the map gives no items. The chooser is still shown, with the blank entry
    // alone.
    QTest::newRow("ITEMS that is no map") << comboOption({}, {{QStringLiteral("ITEMS"), QStringLiteral("9")}}) << false
                                          << QString() << false << QStringList{QString()} << QStringList{none} << -1;
}

// Puts a single option on the detail page and compares the chooser's texts, keys and selection,
// while the other chooser must stay hidden.
void TestWiringCatalogue::chooser()
{
    QFETCH(QVariantMap, option);
    QFETCH(bool, second);
    QFETCH(QString, earlier);
    QFETCH(bool, netto);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, keys);
    QFETCH(int, current);

    // Stored before the window is built, so that the price texts are made with the row's setting.
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
    auto window = makeWindow();
    const QString key = second ? QStringLiteral("SUBOPTION") : QStringLiteral("MAINOPTION");
    QVariantMap map{{QStringLiteral("Typ"), QStringLiteral("GIFT")}, {key, option}};
    QVariantMap fbMap;
    // Remembered choices lie in FBMap under the same name as the option they belong to; with no
    // earlier choice FBMap stays an empty map.
    if (!earlier.isEmpty())
        fbMap.insert(key, QVariantMap{{QStringLiteral("ITEM_SELECTED"), earlier}});
    map.insert(QStringLiteral("FBMap"), fbMap);
    window->SlotDetailMap(map, QStringLiteral("S"));

    QComboBox* box = second ? window->option2() : window->option1();
    QComboBox* other = second ? window->option1() : window->option2();
    QVERIFY(!box->isHidden());
    QVERIFY(other->isHidden());
    QCOMPARE(window->part<QLabel>(second ? "lbOption2" : "lbOption")->text(), QStringLiteral("Größe:"));
    QCOMPARE(comboTexts(box), texts);
    QCOMPARE(comboKeys(box), keys);
    QCOMPARE(box->currentIndex(), current);
}

// pick1 and pick2 are indexes to select in the two choosers, and -1 leaves a chooser as
// SlotDetailMap() set it up.
void TestWiringCatalogue::auswaehlen_refuses_data()
{
    QTest::addColumn<QVariantMap>("map");
    QTest::addColumn<int>("pick1");
    QTest::addColumn<int>("pick2");
    QTest::addColumn<QString>("message");

    const QVariantMap withMain{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                               {QStringLiteral("MAINOPTION"), comboOption(kNineTen)}};
    QTest::newRow("no choice, general message") << withMain << -1 << -1 << kDefaultError;
    // Index 0 is the blank entry; selecting it is treated like selecting nothing.
    QTest::newRow("blank entry picked") << withMain << 0 << -1 << kDefaultError;
    QTest::newRow("article's own message")
        << QVariantMap{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                       {QStringLiteral("MAINOPTION"),
                        comboOption(kNineTen, {{QStringLiteral("ERRORTEXT"), QStringLiteral("Bitte Größe wählen")}})}}
        << -1 << -1 << QStringLiteral("Bitte Größe wählen");
    // pick1 is 1, "Zehn", so the first option passes and the message of the second one must
    // appear.
    QTest::newRow("second option missing")
        << QVariantMap{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                       {QStringLiteral("MAINOPTION"), comboOption(kNineTen)},
                       {QStringLiteral("SUBOPTION"),
                        comboOption(kNineTen, {{QStringLiteral("ERRORTEXT"), QStringLiteral("Bitte Papier wählen")}})}}
        << 1 << -1 << QStringLiteral("Bitte Papier wählen");
    // The chooser holds just its blank entry, so no pick can satisfy the check and the article
    // can't be started.
    QTest::newRow("empty item list always refuses")
        << QVariantMap{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                       {QStringLiteral("MAINOPTION"), comboOption(QVariantMap())}}
        << 0 << -1 << kDefaultError;
    // Index 1 does have a key, but its text is empty, and that is enough for the press to be
    // refused.
    QTest::newRow("entry with empty text counts as no choice")
        << QVariantMap{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                       {QStringLiteral("MAINOPTION"), comboOption({{QStringLiteral("ZZ-UNBEKANNT"), QString()}})}}
        << 1 << -1 << kDefaultError;
}

// Presses the button with an incomplete choice and expects exactly one warning, no editor and an
// unchanged page.
void TestWiringCatalogue::auswaehlen_refuses()
{
    QFETCH(QVariantMap, map);
    QFETCH(int, pick1);
    QFETCH(int, pick2);
    QFETCH(QString, message);

    auto window = makeWindow();
    window->SlotDetailMap(map, QString());
    if (pick1 >= 0)
        window->option1()->setCurrentIndex(pick1);
    if (pick2 >= 0)
        window->option2()->setCurrentIndex(pick2);
    // The message box is modal and would hold click() until someone answers, so the answers are
    // arranged before the press.
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    window->auswaehlen()->click();
    QCOMPARE(answerer.count(), 1);
    // The title is the same in each row; the article's own ERRORTEXT changes the text alone.
    QCOMPARE(answerer.last().title, QStringLiteral("Bitte wählen Sie eine Option"));
    QCOMPARE(answerer.last().text, message);
    QCOMPARE(answerer.last().icon, QMessageBox::Warning);
    QVERIFY(!window->graphic());
    // A refused press must leave no half-made choice behind; in the row with the second option
    // missing, the first one had already been picked.
    QCOMPARE(window->auswaehlen()->property("ArtikelMap").toMap(), map);
}

// Shows three articles one after the other in the same window. Each lacks something its
// predecessor had, so a value left standing would show up in the message, the choosers or the call
// to the photo book.
void TestWiringCatalogue::auswaehlen_noValueOfPreviousArticle()
{
    auto window = makeWindow();
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));

    // Article 1 with its own second message and a chooser for its first option.
    window->SlotDetailMap({{QStringLiteral("Typ"), QStringLiteral("BUCH")},
                           {QStringLiteral("MAINOPTION"), comboOption(kNineTen)},
                           {QStringLiteral("SUBOPTION"),
                            comboOption(kNineTen, {{QStringLiteral("ERRORTEXT"), QStringLiteral("Papier von Artikel 1")}})}},
                          QStringLiteral("S1"));
    // Article 2: second option without message, first option not a chooser.
    window->SlotDetailMap({{QStringLiteral("Typ"), QStringLiteral("BUCH")},
                           {QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("BEZEICHNUNG"), QStringLiteral("Hinweis")}}},
                           {QStringLiteral("SUBOPTION"), comboOption(kNineTen)}},
                          QStringLiteral("S2"));
    QVERIFY(window->option1()->isHidden());
    // The chooser filled for article 1 has to be emptied, not just hidden, when the next article
    // has no chooser there.
    QCOMPARE(window->option1()->count(), 0);
    // An option that is no chooser still shows its label, as a plain note.
    QCOMPARE(window->part<QLabel>("lbOption")->text(), QStringLiteral("Hinweis:"));
    // The first option has nothing to choose and isn't asked for, so the refusal comes from the
    // second one. Its text must be the general message and not "Papier von Artikel 1".
    window->auswaehlen()->click();
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().text, kDefaultError);

    // Article 3 without second option: its own sub-group reaches the editor.
    const QVariantMap third{{QStringLiteral("Typ"), QStringLiteral("BUCH")},
                            {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020")}};
    window->SlotDetailMap(third, QStringLiteral("S3"));
    QVERIFY(window->option2()->isHidden());
    QCOMPARE(window->auswaehlen()->property("SubGroup").toString(), QStringLiteral("S3"));
    // Reset even though this article has no second option that could use it.
    QCOMPARE(window->auswaehlen()->property("ERRORTEXT2").toString(), kDefaultError);
    // Called directly with the finished map, which takes the place of going through the cover
    // dialog.
    window->FrontBildDlgAccept(third);
    QVERIFY(window->book());
    const QList<QVariantList> init = callsNamed(window->book()->getObject(), QStringLiteral("initialize"));
    QCOMPARE(init.size(), 1);
    // In the recorded initialize() of the photo book, index 4 is the sub-group and index 6 the
    // article filter. The third map has no ARTIKELFILTER, so the filter must be empty.
    QCOMPARE(init.first().value(4).toString(), QStringLiteral("S3"));
    QCOMPARE(init.first().value(6).toString(), QString()); // no article filter
    QCOMPARE(callsNamed(window->book()->getObject(), QStringLiteral("reinitialize")).size(), 0);
}

// Follows a complete choice into the graphic editor and checks that the chosen keys are added as
// ITEM_SELECTED to a copy of the article's map, leaving the map on the button as it was.
void TestWiringCatalogue::auswaehlen_giftStartsGraphicEditor()
{
    auto window = makeWindow();
    // The second option has the default "9" and needs no pick; the first has none and is chosen by
    // hand below.
    const QVariantMap map{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                          {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T01")},
                          {QStringLiteral("FBMap"), QVariantMap()},
                          {QStringLiteral("MAINOPTION"), comboOption(kNineTen)},
                          {QStringLiteral("SUBOPTION"),
                           comboOption(kNineTen, {{QStringLiteral("DEFAULTITEM"), QStringLiteral("9")}})}};
    window->SlotDetailMap(map, QStringLiteral("A"));
    window->option1()->setCurrentIndex(1); // "Zehn"
    window->auswaehlen()->click();

    QVERIFY(window->graphic());
    QObject* graphic = window->graphic()->getObject();
    // Index 3 of the recorded call holds the article's Typ and index 4 the map with the choices.
    QList<QVariantList> reinit = callsNamed(graphic, QStringLiteral("reinitialize"));
    QCOMPARE(reinit.size(), 1);
    QCOMPARE(reinit.first().value(3).toString(), QStringLiteral("GIFT"));
    QCOMPARE(reinit.first().value(5).toString(), QString());
    QVariantMap started = reinit.first().value(4).toMap();
    QCOMPARE(started.value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("ITEM_SELECTED")).toString(),
             QStringLiteral("10"));
    QCOMPARE(started.value(QStringLiteral("SUBOPTION")).toMap().value(QStringLiteral("ITEM_SELECTED")).toString(),
             QStringLiteral("9"));
    // Everything else passes unchanged.
    QVariantMap expected = map;
    // value() returns copies, so each inner map is taken out, changed and inserted again; changing
    // the copy alone would not reach "expected".
    QVariantMap main = expected.value(QStringLiteral("MAINOPTION")).toMap();
    main.insert(QStringLiteral("ITEM_SELECTED"), QStringLiteral("10"));
    expected.insert(QStringLiteral("MAINOPTION"), main);
    QVariantMap sub = expected.value(QStringLiteral("SUBOPTION")).toMap();
    sub.insert(QStringLiteral("ITEM_SELECTED"), QStringLiteral("9"));
    expected.insert(QStringLiteral("SUBOPTION"), sub);
    // Compares the whole map, so an entry lost or added on the way fails as well as a wrong
    // choice.
    QCOMPARE(started, expected);
    // Page 2 is the graphic editor; the photo book is page 1.
    QCOMPARE(window->page(), 2);
    QCOMPARE(window->current(), QStringLiteral("GIFT"));

    // A second press starts from the page's map, not from the first result.
    window->option1()->setCurrentIndex(2); // "Neun"
    // The window now shows the editor page, but click() needs the button to be enabled, not
    // visible, so the second press works from here.
    window->auswaehlen()->click();
    // The earlier list was a snapshot of the recorded calls and has to be read again.
    reinit = callsNamed(graphic, QStringLiteral("reinitialize"));
    QCOMPARE(reinit.size(), 2);
    started = reinit.last().value(4).toMap();
    QCOMPARE(started.value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("ITEM_SELECTED")).toString(),
             QStringLiteral("9"));
    // Neither press may write its choice back, otherwise the "10" of the first one would still be
    // in the map the second one starts from.
    QCOMPARE(window->auswaehlen()->property("ArtikelMap").toMap(), map);
}

// An article with no options has nothing to check, so the press leads to the editor without a
// message.
void TestWiringCatalogue::auswaehlen_withoutOptionsStartsAtOnce()
{
    auto window = makeWindow();
    const QVariantMap map{{QStringLiteral("Typ"), QStringLiteral("GIFT")},
                          {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("M01")}};
    window->SlotDetailMap(map, QString());
    QVERIFY(window->option1()->isHidden());
    QVERIFY(window->option2()->isHidden());
    // No answers are prepared: none is expected to be needed, and the count below confirms it.
    kvtest::ModalAnswerer answerer;
    window->auswaehlen()->click();
    QCOMPARE(answerer.count(), 0);
    QVERIFY(window->graphic());
    const QList<QVariantList> init = callsNamed(window->graphic()->getObject(), QStringLiteral("initialize"));
    QCOMPARE(init.size(), 1);
    // With no options there is nothing to add, so the article's map arrives unchanged.
    QCOMPARE(init.first().value(4).toMap(), map);
}

// Cancelling the cover picture dialog must leave the customer on the detail page with no photo
// book created.
void TestWiringCatalogue::auswaehlen_bookCoverCancelled()
{
    auto window = makeWindow();
    // Brings the window to page 3 first, so that the page check at the end means "stayed here".
    window->launch(QStringLiteral("BUCH"), QString(), QString(), QStringLiteral("Fotobücher"));
    const QVariantMap map{{QStringLiteral("Typ"), QStringLiteral("BUCH")},
                          {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2121")},
                          {QStringLiteral("MAINOPTION"),
                           comboOption({{QStringLiteral("FBE2121H"), QStringLiteral("Hardcover")}},
                                       {{QStringLiteral("DEFAULTITEM"), QStringLiteral("FBE2121H")}})}};
    // The default cover is already selected, so the option check passes and the press gets as far
    // as the cover dialog.
    window->SlotDetailMap(map, QStringLiteral("X"));
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    window->auswaehlen()->click();
    // One modal window in all, and it is the cover dialog: no warning came before it.
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().className, QStringLiteral("FrontbildDialog"));
    QVERIFY(!window->book());
    QCOMPARE(window->page(), 3);
    QCOMPARE(window->auswaehlen()->property("ArtikelMap").toMap(), map);
}

// Plays the part of the cover dialog's accept by invoking its SetAccept while it runs, then checks
// what reaches the photo book.
void TestWiringCatalogue::auswaehlen_bookCoverAcceptedStartsPhotoBook()
{
    auto window = makeWindow();
    const QVariantMap map{{QStringLiteral("Typ"), QStringLiteral("BUCH")},
                          {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2121")},
                          {QStringLiteral("ARTIKELFILTER"), QStringLiteral("FBS2121")},
                          {QStringLiteral("FBMap"), QVariantMap()},
                          {QStringLiteral("MAINOPTION"),
                           comboOption({{QStringLiteral("FBE2121H"), QStringLiteral("Hardcover")}},
                                       {{QStringLiteral("DEFAULTITEM"), QStringLiteral("FBE2121H")}})}};
    window->SlotDetailMap(map, QStringLiteral("X"));

    // The cover dialog reports its result while it runs.
    QVariantMap handedToDialog;
    QVariantMap withCover;
    // click() doesn't return while the modal dialog is open, so the work is scheduled beforehand
    // and runs inside the dialog's own event loop. The captured locals stay valid because this
    // function is still waiting in click().
    QTimer::singleShot(100, window.get(), [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            // Matched by class name, so the test doesn't need the dialog's header; top-level
            // widgets that are hidden or of another class are passed over.
            if (!widget->inherits("FrontbildDialog") || !widget->isVisible())
                continue;
            withCover = map;
            QVariantMap main = withCover.value(QStringLiteral("MAINOPTION")).toMap();
            main.insert(QStringLiteral("ITEM_SELECTED"), QStringLiteral("FBE2121H"));
            main.insert(QStringLiteral("FB_FILENAME"), QStringLiteral("0123456789abcdef0123456789abcdef.jpg"));
            withCover.insert(QStringLiteral("MAINOPTION"), main);
            // Invoked by name through the meta object. Dialog and test share a thread, so the call
            // has finished when the next line runs.
            QMetaObject::invokeMethod(widget, "SetAccept", Q_ARG(QVariantMap, withCover));
            handedToDialog = withCover;
            // Ends the dialog so that click() can return. Rejecting is enough: the start depends
            // on the map reported before, not on the dialog's result code, whereas
            // auswaehlen_bookCoverCancelled() rejects without a report and gets no book.
            qobject_cast<QDialog*>(widget)->reject();
        }
    });
    window->auswaehlen()->click();
    // Stays empty if the timer found no visible cover dialog, which gives a clearer failure than
    // the missing book would.
    QVERIFY2(!handedToDialog.isEmpty(), "no cover dialog");
    QVERIFY(window->book());
    QObject* book = window->book()->getObject();
    const QList<QVariantList> init = callsNamed(book, QStringLiteral("initialize"));
    QCOMPARE(init.size(), 1);
    QCOMPARE(init.first().value(3).toString(), QStringLiteral("BUCH"));
    QCOMPARE(init.first().value(4).toString(), QStringLiteral("X"));
    // The filter comes from the article's ARTIKELFILTER, in contrast to the empty one in
    // auswaehlen_noValueOfPreviousArticle().
    QCOMPARE(init.first().value(6).toString(), QStringLiteral("FBS2121"));
    // The map reported by the dialog must arrive whole, with cover choice and picture name, and
    // not the one still on the button.
    QCOMPARE(init.first().value(7).toMap(), withCover);
    QCOMPARE(callsNamed(book, QStringLiteral("reinitialize")).size(), 0); // a fresh photo book
    QCOMPARE(callsNamed(book, QStringLiteral("LoadArtikelinfo")).first().value(1).toMap(), withCover);
    QCOMPARE(window->page(), 1);
    QCOMPARE(window->current(), QStringLiteral("BUCH"));
}

// Fills the strip beyond its visible width and checks one step to the right and one back, along
// with the state of both arrows.
void TestWiringCatalogue::arrows_scrollByOneStep()
{
    // Enough tiles to make the strip scroll. Their order in the strip is not alphabetical: K01 and
    // M01 come after T02, and T01S after both.
    const QStringList gifts{QStringLiteral("T01"),  QStringLiteral("T02"),  QStringLiteral("K01"),
                            QStringLiteral("M01"),  QStringLiteral("T01S"), QStringLiteral("K01S"),
                            QStringLiteral("ZGB01")};
    for (const QString& nr : gifts)
        QVERIFY(writeTemplate(nr, {{QStringLiteral("SUBGROUP"), QStringLiteral("A")}}));
    auto window = makeWindow();
    window->launch(QStringLiteral("GIFT"), QString(), QStringLiteral("A"), QString());
    QTRY_COMPARE(tileNumbers(*window), gifts);
    auto* area = window->part<QScrollArea>("ArtikelscrollArea");
    // The range stays 0 until the layout has given the strip its width; before that a click on an
    // arrow could move nothing.
    QTRY_VERIFY(area->horizontalScrollBar()->maximum() > 0);
    auto* left = window->part<QPushButton>("pbLeft");
    auto* right = window->part<QPushButton>("pbRight");
    // At the left end just the right arrow may be used.
    QTRY_VERIFY(!left->isEnabled() && right->isEnabled());
    right->click();
    // One step is 195 pixels, cut off at the end of the range: with a maximum of 120, the bar
    // stops at 120.
    QCOMPARE(area->horizontalScrollBar()->value(), qMin(195, area->horizontalScrollBar()->maximum()));
    // The arrows follow the strip's visible ends once it has been painted.
    QTRY_VERIFY(left->isEnabled());
    left->click();
    // The way back covers the same distance, so one click is enough to reach the left end again.
    QCOMPARE(area->horizontalScrollBar()->value(), 0);
}

// The test class is declared in this .cpp, so the moc output included below has to come after its
// definition.
KV_TEST_MAIN(TestWiringCatalogue)
#include "tst_wiring_catalogue.moc"
