// Page rules and texts of the photo book with the stand-in's prices: page
// limits, set price, cover groups, the texts of a page table and the page
// rule of the cart button.
#include "KvKit.h"

#include "BookTestSupport.h"
#include "ElidingLabel.h"
#include "SettingsAccess.h"

#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

using namespace booktest;

namespace {

// A label that cannot be found yields a text naming it, so a comparison fails with a readable
// message instead of crashing on a null pointer.
QString text(BuchWidget* page, const char* name)
{
    auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

// Asks isHidden() and not isVisible(), because isVisible() is false for every child of a page that
// has not been shown, and most tests here never show theirs. A widget that is not found counts as
// not shown.
bool shown(BuchWidget* page, const char* name)
{
    auto* widget = page->findChild<QWidget*>(QString::fromLatin1(name));
    return widget && !widget->isHidden();
}

} // namespace

// Qt Test runs each private slot as a test, once per row where a slot of the same name with
// `_data` exists. Each test builds its own page from an article map, optionally hands it page
// rows, and then compares the label texts character by character, so a changed wording, space or
// decimal comma fails here too.
class TestPhotoBookRules : public QObject
{
    Q_OBJECT

private:
    // A member, so that the picture written in initTestCase() is there for all tests.
    kvtest::FixtureDir fixtures;
    // Fetched once in initTestCase() and shared by all pages; this class does not delete it.
    PreisInterface* preis = nullptr;
    QString picture;

    // `count` pages of one article, all of the same small picture.
    QList<OrderItem> rows(int count, const QString& artNr)
    {
        // Each row stands for one page until a test changes its Menge, so `count` is also the page
        // count the page should report.
        QList<OrderItem> result;
        for (int i = 0; i < count; ++i)
            result << pageLine(preis, artNr, picture);
        return result;
    }

private slots:
    // A failed check here makes Qt Test skip all the tests, so they can use `preis` and `picture`
    // without checking them again.
    void initTestCase()
    {
        QVERIFY(fixtures.isValid());
        preis = standInPrices();
        QVERIFY2(preis, "the price plugin stand-in does not load");
        picture = fixtures.jpeg(QStringLiteral("page.jpg"), QSize(64, 64));
        QVERIFY(!picture.isEmpty());
    }

    // Runs after every test and every data row, also after a failed one. That is why the net price
    // setting is removed here and not at the end of netto(), where a failed comparison would leave
    // it set for the tests that follow.
    void cleanup()
    {
        kvsettings::Settings().remove(QStringLiteral("Userdata/netto"));
        // deleteLater() only posts an event. Sending those events now destroys such objects before
        // the next page is built.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // With nothing usable in the map the page falls back to 12, 20 and 16. INCPAGES is read from
    // the top level, but minimum and maximum count only under the selected sub-option's prefix,
    // such as FBP170_MINPAGES.
    void limits_data()
    {
        QTest::addColumn<QVariantMap>("map");
        QTest::addColumn<int>("minPages");
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<int>("incPages");
        QTest::newRow("top-level limits do not count")
            << QVariantMap{{"ARTIKELNUMMER", "FB2121"}, {"MINPAGES", 24}, {"MAXPAGES", 60}, {"INCPAGES", 20}}
            << 12 << 20 << 20;
        // Each limit falls back on its own: the minimum becomes 26 while the maximum stays at 20,
        // and the page does not adjust one to the other.
        QTest::newRow("sub-option minimum only")
            << QVariantMap{{"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP250"}}}, {"FBP250_MINPAGES", 26}}
            << 26 << 20 << 16;
        QTest::newRow("sub-option both") << QVariantMap{{"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP170"}}},
                                                        {"FBP170_MINPAGES", 16},
                                                        {"FBP170_MAXPAGES", 60}}
                                         << 16 << 60 << 16;
        // Without ITEM_SELECTED the prefix would be empty, which the key _MINPAGES would match.
        // The expected 12 shows that it is not used.
        QTest::newRow("sub-option without selection")
            << QVariantMap{{"SUBOPTION", QVariantMap{{"ITEMS", QVariantMap()}}}, {"_MINPAGES", 30}} << 12 << 20
            << 16;
        // The key is present but its value is null. It has to act like a missing key and give 16,
        // not 0.
        QTest::newRow("INCPAGES null") << QVariantMap{{"INCPAGES", QVariant::fromValue(nullptr)}} << 12 << 20
                                       << 16;
    }

    void limits()
    {
        QFETCH(QVariantMap, map);
        QFETCH(int, minPages);
        QFETCH(int, maxPages);
        QFETCH(int, incPages);
        auto page = makePage(preis, nullptr, map);
        QCOMPARE(page->currentMinPages(), minPages);
        QCOMPARE(page->currentMaxPages(), maxPages);
        QCOMPARE(page->currentIncPages(), incPages);
        // No rows have been handed over, so the three texts end after the page number, without the
        // bracketed remainder that the table tests expect.
        QCOMPARE(text(page.get(), "lbMinSeiten"),
                 QStringLiteral("mindestens benötigte Seitenanzahl : %1 Seiten").arg(minPages));
        QCOMPARE(text(page.get(), "lbMaxSeiten"), QStringLiteral("maximal mögliche Seitenanzahl : %1 Seiten").arg(maxPages));
        QCOMPARE(text(page.get(), "lbDefSeiten"),
                 QStringLiteral("im Setpreis enthaltene Seitenanzahl : %1 Seiten").arg(incPages));
        // An empty book is already below its minimum, so this warning shows before the first page
        // is added.
        QVERIFY(shown(page.get(), "lbMinSeitenWarning"));
        QVERIFY(!shown(page.get(), "lbMaxSeitenWarning"));
    }

    // The hardcover adds 8,00 € to the book's 24,95 €, giving 32,95 €. An unknown option adds
    // nothing, yet the text still says "incl." followed by an empty name, hence the two spaces
    // before the colon.
    void setPrice_data()
    {
        QTest::addColumn<QVariantMap>("main");
        QTest::addColumn<QString>("setpreis");
        QTest::addColumn<QString>("gesamt");
        QTest::newRow("no main option") << QVariantMap() << "Setpreis : 24,95 € ( inkl. MwSt. )"
                                        << "Gesamtpreis : 24,95 € ( inkl. MwSt. )";
        QTest::newRow("hardcover") << QVariantMap{{"ITEM_SELECTED", "FBE2121H"}}
                                   << "Setpreis incl. Hardcover 21x21 : 32,95 € ( inkl. MwSt. )"
                                   << "Gesamtpreis : 32,95 € ( inkl. MwSt. )";
        QTest::newRow("unknown main option") << QVariantMap{{"ITEM_SELECTED", "GIBTSNICHT"}}
                                             << "Setpreis incl.  : 24,95 € ( inkl. MwSt. )"
                                             << "Gesamtpreis : 24,95 € ( inkl. MwSt. )";
    }

    void setPrice()
    {
        QFETCH(QVariantMap, main);
        QFETCH(QString, setpreis);
        QFETCH(QString, gesamt);
        QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121"}};
        // An empty row leaves the key out altogether, so it tests a book without main option and
        // not one with an empty option.
        if (!main.isEmpty())
            map.insert("MAINOPTION", main);
        auto page = makePage(preis, nullptr, map);
        QCOMPARE(text(page.get(), "lbSetpreis"), setpreis);
        // Without pages the total equals the set price and its text names no page count.
        QCOMPARE(text(page.get(), "lbGesamtpreis"), gesamt);
        QVERIFY(!shown(page.get(), "lbOptionen"));
        QCOMPARE(text(page.get(), "lbAlbum"), QStringLiteral("FB2121"));
    }

    // The title takes the text that ITEMS holds for the selected article. FBE3020H is not among
    // the items, so the title stays without a suffix.
    void coverGroup_data()
    {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("title");
        QTest::newRow("matching item") << "FBE2121S" << "Frontbild - Softcover";
        QTest::newRow("no matching item") << "FBE3020H" << "Frontbild";
    }

    void coverGroup()
    {
        QFETCH(QString, selected);
        QFETCH(QString, title);
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"},
                              {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", selected},
                                                         {"ITEMS", QVariantMap{{"FBE2121H", "Hardcover"},
                                                                               {"FBE2121S", "Softcover"}}}}}};
        auto page = makePage(preis, nullptr, map);
        QCOMPARE(page->findChild<QGroupBox*>(QStringLiteral("gbFrontbild"))->title(), title);
    }

    // The names are looked up in the Images folder, and only a file found inside it may be shown.
    void coverPicture_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("pictureShown");
        QTest::newRow("working copy in Images") << "0123456789abcdef0123456789abcdef.jpg" << true;
        QTest::newRow("name leaving the folder") << "../outside.jpg" << false;
        QTest::newRow("missing file") << "ffffffffffffffffffffffffffffffff.jpg" << false;
    }

    void coverPicture()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, pictureShown);
        // QImage::save() does not create missing folders, so the folder has to exist before the
        // first picture is saved.
        QDir().mkpath(dataPath("Images"));
        QImage cover(300, 200, QImage::Format_RGB32);
        cover.fill(Qt::darkCyan);
        QVERIFY(cover.save(dataPath("Images/0123456789abcdef0123456789abcdef.jpg")));
        // This file really exists one level above Images. Without it the row with "../outside.jpg"
        // would pass merely because there is nothing to load.
        QVERIFY(cover.save(dataPath("outside.jpg")));
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"},
                              {"MAINOPTION", QVariantMap{{"FB_FILENAME", fileName},
                                                         {"FB_ORIGINAL", "/home/kunde/Bilder/Titel.jpg"}}}};
        auto page = makePage(preis, nullptr, map);
        auto* label = page->findChild<QLabel*>(QStringLiteral("lbFrontbild"));
        QCOMPARE(!label->pixmap().isNull(), pictureShown);
        // The name comes from FB_ORIGINAL and is expected in all rows, whether or not the picture
        // itself could be shown.
        QCOMPARE(text(page.get(), "lbFrontbildName"), QStringLiteral("/home/kunde/Bilder/Titel.jpg"));

        // The next book without cover picture clears both.
        page->LoadArtikelinfo({{"ARTIKELNUMMER", "FB2121"}});
        QVERIFY(label->pixmap().isNull());
        QVERIFY(text(page.get(), "lbFrontbildName").isEmpty());
    }

    // The cover's file name at the page's narrowest: a long path is
    // shortened in its middle, so that its beginning and the file name stay
    // readable, with the whole path as tool tip; a short one shows whole.
    void coverName_narrowestPage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shortened");
        QTest::newRow("short path") << "/home/kunde/Bilder/Titel.jpg" << false;
        QTest::newRow("long path")
            << "/Users/kunde/Pictures/Fotos Familie/2026/Sommerurlaub an der Ostsee mit Oma und Opa/Auswahl "
               "fuer das Fotobuch/Titelbild Strandkorb Sonnenuntergang.jpg"
            << true;
        // There is no folder separator to cut at, so the shortening has to work inside a plain
        // name as well.
        QTest::newRow("long name without folders")
            << "Titelbild_vom_Sommerurlaub_an_der_Ostsee_mit_Oma_und_Opa_und_dem_Hund_am_Strand_2026.jpg" << true;
    }

    void coverName_narrowestPage()
    {
        QFETCH(QString, path);
        QFETCH(bool, shortened);
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"MAINOPTION", QVariantMap{{"FB_ORIGINAL", path}}}};
        auto page = makePage(preis, nullptr, map);
        page->resize(page->minimumWidth(), 600);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // The window system may apply the new size later, so the test waits for it before it
        // measures anything.
        QTRY_COMPARE(page->width(), page->minimumWidth());
        auto* label = page->findChild<ElidingLabel*>(QStringLiteral("lbFrontbildName"));
        QVERIFY(label);
        // text() keeps the whole path even when the label draws a shortened one; shownText() gives
        // what is drawn.
        QCOMPARE(label->text(), path);
        const QStringList hidden = kvtest::hiddenTexts(page.get());
        QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral("\n"))));
        // What the label shows lies inside the page.
        QVERIFY(label->geometry().right() < label->parentWidget()->width());
        // From here on this local name hides the helper function shown() within the test.
        const QString shown = label->shownText();
        if (shortened) {
            QCOMPARE(label->toolTip(), path);
            // Shortened in the middle: the beginning and the end (the file
            // name's) stay.
            const int ellipsis = shown.indexOf(QChar(0x2026));
            // indexOf() gives -1 without an ellipsis, which fails the first condition. The second
            // rules out an ellipsis at the very end. For "/home/a…b.jpg" the index is 7, so the
            // parts compared below are "/home/a" and "b.jpg".
            QVERIFY2(ellipsis > 0 && ellipsis < shown.size() - 1, qPrintable(shown));
            QVERIFY(path.startsWith(shown.left(ellipsis)));
            QVERIFY(path.endsWith(shown.mid(ellipsis + 1)));
            QVERIFY(shown.endsWith(QStringLiteral(".jpg")));
        } else {
            QCOMPARE(shown, path);
            QVERIFY(label->toolTip().isEmpty());
        }

        // The next book's cover name replaces the text and its tool tip.
        const QString next = QStringLiteral("/home/kunde/Neu.jpg");
        page->LoadArtikelinfo({{"ARTIKELNUMMER", "FB2121"}, {"MAINOPTION", QVariantMap{{"FB_ORIGINAL", next}}}});
        // The label may update only after events have been processed, so both checks retry.
        QTRY_COMPARE(label->shownText(), next);
        QTRY_VERIFY(label->toolTip().isEmpty());
    }

    // 16 of the 20 pages are in the set; the other four cost 4 x 0,80 = 3,20 €, and 24,95 + 3,20
    // gives 28,15 €. The map sets no limits, so 12 and 20 apply. The maximum warning already shows
    // when the limit is reached, not only beyond it.
    void table_twentyDefaultPages()
    {
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121"}, {"INCPAGES", 16}};
        auto page = makePage(preis, nullptr, map);
        page->SlotGetOrderItem(rows(20, "FBS2121"));
        QCOMPARE(page->currentPageCount(), 20);
        QVERIFY(shown(page.get(), "lbOptionen"));
        QCOMPARE(text(page.get(), "lbOptionen"),
                 QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : 3,20 €  ( inkl. MwSt. )"));
        QCOMPARE(text(page.get(), "lbDefSeiten"),
                 QStringLiteral("im Setpreis enthaltene Seitenanzahl : 16 Seiten ( 0 verbleibend )"));
        QCOMPARE(text(page.get(), "lbMaxSeiten"),
                 QStringLiteral("maximal mögliche Seitenanzahl : 20 Seiten ( 0 verbleibend )"));
        QCOMPARE(text(page.get(), "lbMinSeiten"),
                 QStringLiteral("mindestens benötigte Seitenanzahl : 12 Seiten ( 0 benötigt )"));
        QVERIFY(shown(page.get(), "lbMaxSeitenWarning"));
        QVERIFY(!shown(page.get(), "lbMinSeitenWarning"));
        QCOMPARE(text(page.get(), "lbGesamtpreis"), QStringLiteral("Gesamtpreis ( 20 Seiten ) : 28,15 € ( inkl. MwSt. )"));
        page->CancelThumbThread();
    }

    void table_cheaperPagesGiveNegativeSurcharge()
    {
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121P"}};
        auto page = makePage(preis, nullptr, map);
        page->SlotGetOrderItem(rows(3, "FBS2121"));
        // The surcharge is -1,80 € and its label stays hidden, but the total still goes down by
        // that amount.
        QVERIFY(!shown(page.get(), "lbOptionen"));
        // 24,95 + 3 x (0,80 - 1,40)
        QCOMPARE(text(page.get(), "lbGesamtpreis"), QStringLiteral("Gesamtpreis ( 3 Seiten ) : 23,15 € ( inkl. MwSt. )"));
        QCOMPARE(text(page.get(), "lbDefSeiten"),
                 QStringLiteral("im Setpreis enthaltene Seitenanzahl : 16 Seiten ( 13 verbleibend )"));
        page->CancelThumbThread();
    }

    // All ten pages are of the default article and within the set, so they cost nothing extra
    // themselves. The 5,00 € come from the sub-option alone, at 0,50 € for each of the ten rows.
    void table_subOptionChargedPerRow()
    {
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"},
                              {"DEFAULTARTIKEL", "FBS2121"},
                              {"SUBOPTION", QVariantMap{{"ITEM_SELECTED", "FBP250"}}},
                              {"FBP250_MINPAGES", 10},
                              {"FBP250_MAXPAGES", 40}};
        auto page = makePage(preis, nullptr, map);
        page->SlotGetOrderItem(rows(10, "FBS2121"));
        QCOMPARE(text(page.get(), "lbOptionen"),
                 QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : 5,00 €  ( inkl. MwSt. )"));
        // Minimum reached exactly.
        QVERIFY(!shown(page.get(), "lbMinSeitenWarning"));
        QCOMPARE(text(page.get(), "lbMinSeiten"),
                 QStringLiteral("mindestens benötigte Seitenanzahl : 10 Seiten ( 0 benötigt )"));
        QVERIFY(!shown(page.get(), "lbMaxSeitenWarning"));
        // Ten pages meet a minimum of ten, so the cart button is enabled at the limit itself.
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"))->isEnabled());
        page->CancelThumbThread();
    }

    void table_fullPriceBeyondIncludedPages()
    {
        // A row of two pages that takes the count from 15 to 17 is charged
        // in full.
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121"}, {"INCPAGES", 16}};
        auto page = makePage(preis, nullptr, map);
        QList<OrderItem> pages = rows(16, "FBS2121");
        // Fifteen rows of one page and a last one of two make 17 pages: the count adds up Menge,
        // not rows.
        pages.last().Menge = 2;
        page->SlotGetOrderItem(pages);
        QCOMPARE(page->currentPageCount(), 17);
        QCOMPARE(text(page.get(), "lbOptionen"),
                 QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : 0,80 €  ( inkl. MwSt. )"));
        page->CancelThumbThread();
    }

    void netto()
    {
        // Set before the page is built, since the set price is checked before any pages are handed
        // over.
        kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
        const QVariantMap map{{"ARTIKELNUMMER", "FB2121"}, {"DEFAULTARTIKEL", "FBS2121"}, {"INCPAGES", 2}};
        auto page = makePage(preis, nullptr, map);
        const ArtikelStruct book = preis->GetArtikel("FB2121");
        const ArtikelStruct pageArticle = preis->GetArtikel("FBS2121");
        QCOMPARE(text(page.get(), "lbSetpreis"),
                 QStringLiteral("Setpreis : %1 € ( exkl. MwSt. )").arg(QLocale(QLocale::German).toString(book.PreisNetto, 'f', 2)));
        // Two pages are included, so exactly one of the three is charged, and the expected
        // surcharge is the net price of a single page.
        page->SlotGetOrderItem(rows(3, "FBS2121"));
        const QLocale german(QLocale::German);
        QCOMPARE(text(page.get(), "lbOptionen"),
                 QStringLiteral("Aufpreis durch zusätzliche Seiten oder Optionen : %1 €  ( exkl. MwSt. )")
                     .arg(german.toString(pageArticle.PreisNetto, 'f', 2)));
        QCOMPARE(text(page.get(), "lbGesamtpreis"),
                 QStringLiteral("Gesamtpreis ( 3 Seiten ) : %1 € ( exkl. MwSt. )")
                     .arg(german.toString(book.PreisNetto + pageArticle.PreisNetto, 'f', 2)));
        // If net and gross were equal, the comparisons above could not tell which of the two the
        // page uses.
        QVERIFY(book.PreisNetto < book.Preis);
        page->CancelThumbThread();
    }

    void pageRule_followsNewMinimum()
    {
        QVariantMap map = squareBook(); // minimum 2
        auto page = makePage(preis, nullptr, map);
        page->SlotGetOrderItem(rows(3, "FBS2121"));
        auto* button = page->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
        QVERIFY(button->isEnabled());
        // Replaces the minimum of 2 with 5 under the same sub-option prefix. The rows are not sent
        // again: the page has to keep its three and judge them anew, which leaves 5 - 3 = 2
        // missing and disables the button.
        map.insert("FBP170_MINPAGES", 5);
        page->LoadArtikelinfo(map);
        QVERIFY(!button->isEnabled());
        QCOMPARE(text(page.get(), "lbMinSeiten"),
                 QStringLiteral("mindestens benötigte Seitenanzahl : 5 Seiten ( 2 benötigt )"));
        page->CancelThumbThread();
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below, after the definition.
KV_TEST_MAIN(TestPhotoBookRules)
#include "tst_photobook_rules.moc"
