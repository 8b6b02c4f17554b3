// The price list dialog: product lines, group tabs, price cells, aspect
// ratio names and the shipping cost of a clicked article.
#include "KvKit.h"
#include "KvTest.h"
#include "PreisInterface.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include "CatalogueTestData.h"
#include "PreisDialog.h"

using cattest::artikel;

namespace {

// Collects the entries in index order, so a comparison with a literal list checks order and count
// as well as wording.
QStringList comboTexts(QComboBox* box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

QStringList tabTitles(QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

// Finds the tree by type below the tab page, so it needs no object name. The index has to name an
// existing tab, because QTabWidget::widget() returns null for others and the result is
// dereferenced at once.
QTreeWidget* table(QTabWidget* tabs, int index)
{
    return tabs->widget(index)->findChild<QTreeWidget*>();
}

// Matches the whole text of column 0, the article number, among the top-level rows. Gives null
// when the article is not in this table, which the search over several tabs relies on.
QTreeWidgetItem* row(QTreeWidget* t, const QString& artNr)
{
    const auto found = t->findItems(artNr, Qt::MatchExactly, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// Builds a shipping article whose net price is the gross price without 19 % tax, left unrounded:
// 4.95 / 1.19 is about 4.1597. The net shipping cost test depends on this value.
ArtikelStruct versand(const QString& nr, double preis, bool offered)
{
    // The group code "VERSAND" keeps these articles out of the product lines:
    // productLinesInFirstOccurrenceOrder expects no entry for them, although the sample contains
    // three.
    ArtikelStruct a = artikel(nr, "VERSAND", "0100", "Versand", preis, preis / 1.19);
    if (offered)
        a.Flags << "V";
    a.Breite = 0;
    a.Hoehe = 0;
    return a;
}

} // namespace

// Qt Test runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, if there is one. Apart from the aspect ratio test, each test builds its own dialog and
// reaches the widgets by object name, so no state passes from one test to the next.
class TestPreisDialog : public QObject
{
    Q_OBJECT

private:
    // A dialog that the test owns (it deletes itself only when closed).
    QPointer<PreisDialog> open(const QList<ArtikelStruct>& liste, bool netto)
    {
        // With a null parent nothing else deletes the dialog, and QPointer does not own what it
        // points to. Tests that call this therefore end with delete d.
        auto* dialog = new PreisDialog(nullptr, liste, netto);
        dialog->show();
        return dialog;
    }

    // The order of this list is part of several tests. GIFT, BILD and WALL first occur in that
    // order, group 0300 stands before 0200, and other articles lie between A1015 and A1318.
    // Sorting or regrouping the entries would make those tests pass without proving anything.
    QList<ArtikelStruct> sample()
    {
        ArtikelStruct gift = artikel("T01", "GIFT", "0600", "Fotogeschenke", 12.90);
        ArtikelStruct sonder = artikel("S1010", "BILD", "0300", "Sonderformate", 0.39);
        ArtikelStruct abzug = artikel("A1015", "BILD", "0200", "Fotoabzüge", 0.29, 0.24);
        // Ties A1015 to the article ZU1 by number. A1318 has no such link and serves as the case
        // without a surcharge.
        abzug.ZuschlagArtNr = "ZU1";
        abzug.Oberflaechen = QStringList{"glänzend", "matt"};
        // Shares group number 0200 with A1015 but has another group name, and the tab test expects
        // a tab of its own for it.
        ArtikelStruct zuschlag = artikel("ZU1", "BILD", "0200", "Zuschläge", 2.00, 1.68);
        ArtikelStruct poster = artikel("P4060", "WALL", "0210", "Poster", 1234.5, 1037.39);
        ArtikelStruct abzug2 = artikel("A1318", "BILD", "0201", "Fotoabzüge", 0.49);
        return {gift, sonder, versand("V01", 4.95, true), abzug, versand("V02", 9.90, false), zuschlag, poster,
                abzug2, versand("V03", 6.50, true)};
    }

private slots:
    // Names go by the ratio of the longer to the shorter side, so 450 x 300 and 100 x 150 both
    // count as 2:3. The classic rows reach from 180 / 130, about 1.385, to 152 / 100 = 1.52, while
    // 200 / 150, about 1.333, is already 4:3.
    void aspectRatioNames_data()
    {
        QTest::addColumn<int>("breite");
        QTest::addColumn<int>("hoehe");
        QTest::addColumn<QString>("name");
        const QString classic = "Klassisches Format (2:3)";
        QTest::newRow("100x150") << 100 << 150 << classic;
        QTest::newRow("450x300") << 450 << 300 << classic;
        QTest::newRow("210x297") << 210 << 297 << classic;
        QTest::newRow("130x180") << 130 << 180 << classic;
        // The ratio 1.52 has no exact binary form, so a change in the precision of the calculation
        // can tip this row.
        QTest::newRow("100x152 single precision") << 100 << 152 << classic;
        QTest::newRow("150x200") << 150 << 200 << "Digitales Format (4:3)";
        QTest::newRow("90x160") << 90 << 160 << "16:9";
        QTest::newRow("500x900") << 500 << 900 << "16:9";
        QTest::newRow("200x200") << 200 << 200 << "Quadratisch";
        // One millimetre off square, a ratio of 1.005, already loses the name; there is no
        // tolerance as wide as that.
        QTest::newRow("200x201") << 200 << 201 << "";
        QTest::newRow("200x250") << 200 << 250 << "";
        QTest::newRow("400x750") << 400 << 750 << "";
        // This row and the next enclose the lower limit of the panorama formats: 1.90 has no name
        // yet, 1.91 has one.
        QTest::newRow("100x190") << 100 << 190 << "";
        QTest::newRow("100x191") << 100 << 191 << "Panorama";
        // Missing sizes must not crash. Two zeros give no name, but a single zero side counts as a
        // panorama.
        QTest::newRow("0x0") << 0 << 0 << "";
        QTest::newRow("0x100") << 0 << 100 << "Panorama";
    }
    void aspectRatioNames()
    {
        QFETCH(int, breite);
        QFETCH(int, hoehe);
        QFETCH(QString, name);
        QCOMPARE(PreisDialog::aspectRatioName(breite, hoehe), name);
    }

    void productLinesInFirstOccurrenceOrder()
    {
        QPointer<PreisDialog> d = open(sample(), false);
        auto* lines = d->findChild<QComboBox*>("cbProduktlinie");
        QCOMPARE(comboTexts(lines), (QStringList{"Fotogeschenke", "Fotos", "Wandbilder & Poster"}));
        // The entry's data holds the group code while its text is the readable name.
        // sampleCatalogue_shownAsCharged looks the line up by this code.
        QCOMPARE(lines->itemData(1).toString(), QString("BILD"));
        auto* tabs = d->findChild<QTabWidget*>("tabWidget");
        // The first product line is shown without any selection by the user. The tab titles carry
        // a blank on each side, which the comparison includes.
        QCOMPARE(tabTitles(tabs), QStringList{" Fotogeschenke "});
        QCOMPARE(d->windowTitle(), QString("Preisliste"));
        delete d;
    }

    void group0300ComesLastAndNamesMerge()
    {
        QPointer<PreisDialog> d = open(sample(), false);
        // Index 1 is "Fotos". The tabs are read straight afterwards without running the event
        // loop, so the dialog has to rebuild them within this call.
        d->findChild<QComboBox*>("cbProduktlinie")->setCurrentIndex(1);
        auto* tabs = d->findChild<QTabWidget*>("tabWidget");
        // "Sonderformate" (0300) is first in the list but comes last; the
        // two groups named "Fotoabzüge" (0200, 0201) share one tab.
        QCOMPARE(tabTitles(tabs), (QStringList{" Fotoabzüge ", " Zuschläge ", " Sonderformate "}));
        // The merged tab keeps the order of the list: A1015 from group 0200, then A1318 from 0201.
        QTreeWidget* abzuege = table(tabs, 0);
        QCOMPARE(abzuege->topLevelItemCount(), 2);
        QCOMPARE(abzuege->topLevelItem(0)->text(0), QString("A1015"));
        QCOMPARE(abzuege->topLevelItem(1)->text(0), QString("A1318"));
        delete d;
    }

    void priceCells_data()
    {
        QTest::addColumn<bool>("netto");
        // 0 plain, 1 promotion, 2 two steps, 3 one step, 4 promotion with steps,
        // 5 ended promotion, 6 promotion not yet started, 7 promotion start
        // without an end
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        QTest::newRow("gross") << false << 0 << "1.234,50 €" << false;
        QTest::newRow("net") << true << 0 << "1.037,39 €" << false;
        QTest::newRow("promotion") << false << 1 << "9,90 € (Aktion)" << true;
        QTest::newRow("promotion net") << true << 1 << "8,32 € (Aktion)" << true;
        QTest::newRow("steps") << false << 2 << "ab 1 Stk.: 0,29 €\nab 100 Stk.: 0,25 €" << false;
        QTest::newRow("steps net") << true << 2 << "ab 1 Stk.: 0,24 €\nab 100 Stk.: 0,21 €" << false;
        // A single step does not count as a scale of prices: the cell shows the article's own
        // 1.234,50 € and not the step's 0,29 €.
        QTest::newRow("one step") << false << 3 << "1.234,50 €" << false;
        QTest::newRow("promotion beats steps") << false << 4 << "9,90 € (Aktion)" << true;
        QTest::newRow("ended promotion") << false << 5 << "1.234,50 €" << false;
        QTest::newRow("promotion not yet started") << false << 6 << "1.234,50 €" << false;
        // A start date alone does not make a promotion, even if it lies in the past. By contrast,
        // kind 1 sets just an end date and does count as running.
        QTest::newRow("promotion without an end") << false << 7 << "1.234,50 €" << false;
    }
    void priceCells()
    {
        QFETCH(bool, netto);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, red);
        // The gross price lies above a thousand and has one decimal, so the expected text also
        // proves the German grouping point, the comma and the padded second decimal.
        ArtikelStruct a = artikel("P4060", "WALL", "0210", "Poster", 1234.5, 1037.39);
        // Width and height are given in landscape order on purpose; the size column is expected to
        // put the smaller side first, as 400 x 600 mm.
        a.Breite = 600;
        a.Hoehe = 400;
        if (kind == 1 || kind == 4) {
            a.AktionBis = QDateTime(QDate(2099, 12, 31), QTime(0, 0));
            a.AktionPreis = 9.90;
            a.AktionPreisNetto = 8.32;
        }
        // The promotion price is set for kinds 5 to 7 too. If the dialog ignored the dates, the
        // cell would show 9,90 € and the row would fail.
        if (kind >= 5) {
            a.AktionPreis = 9.90;
            a.AktionPreisNetto = 8.32;
            const QDate today = QDate::currentDate();
            // The dates are relative to the current day, so the cases stay true whenever the test
            // runs. Kind 5 ran from a year ago until yesterday, kind 6 runs from tomorrow for the
            // rest of a year, and kind 7 began a year ago and gets no end.
            a.AktionVon = QDateTime(kind == 6 ? today.addDays(1) : today.addYears(-1), QTime(0, 0));
            if (kind != 7)
                a.AktionBis = QDateTime(kind == 5 ? today.addDays(-1) : today.addYears(1), QTime(0, 0));
        }
        if (kind == 2 || kind == 4)
            a.Staffelpreise = {Staffelpreis{1, 0.29, 0.24}, Staffelpreis{100, 0.25, 0.21}};
        if (kind == 3)
            a.Staffelpreise = {Staffelpreis{1, 0.29, 0.24}};
        // With one article there is one product line, one tab and one row, so index 0 is right
        // throughout.
        QPointer<PreisDialog> d = open({a}, netto);
        QTreeWidget* t = table(d->findChild<QTabWidget*>("tabWidget"), 0);
        QTreeWidgetItem* item = t->topLevelItem(0);
        QCOMPARE(item->text(5), text);
        // Compares two truth values, so for a normal price any colour but red will do, including
        // the unset default.
        QCOMPARE(item->foreground(5).color() == QColor(Qt::red), red);
        QCOMPARE(t->headerItem()->text(5), netto ? QString("Preis exkl. MwSt.") : QString("Preis inkl. MwSt."));
        QCOMPARE(item->text(2), QString("400 x 600 mm"));
        QCOMPARE(item->text(3), QString("Klassisches Format (2:3)"));
        // Step lines sit left; fewer than two steps are centred; a promotion
        // with steps keeps the view's default.
        const Qt::Alignment expected = kind == 2   ? Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)
                                       : kind == 4 ? Qt::Alignment()
                                                   : Qt::Alignment(Qt::AlignHCenter);
        // An item without a set alignment reports 0, which equals the empty Qt::Alignment expected
        // for kind 4.
        QCOMPARE(Qt::Alignment(item->textAlignment(5)), expected);
        // Each row carries its article under Qt::UserRole in column 0, so the article can be had
        // from the item without a search by number.
        QCOMPARE(item->data(0, Qt::UserRole).value<ArtikelStruct>().ArtNr, QString("P4060"));
        delete d;
    }

    // The sample catalogue's promotions at several moments: the price list
    // shows what the cart charges for the article the price plugin hands out.
    void sampleCatalogue_shownAsCharged_data()
    {
        QTest::addColumn<QDateTime>("at"); // invalid: the local clock
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<bool>("netto");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("red");
        // Default-constructed and therefore invalid, despite the name: it holds no date but
        // selects the local clock.
        const QDateTime today;
        const QDateTime before2024(QDate(2023, 6, 1), QTime(12, 0));
        const QDateTime june2020(QDate(2020, 6, 15), QTime(12, 0));
        QTest::newRow("13x18, running") << today << "A1318" << false << "0,19 € (Aktion)" << true;
        QTest::newRow("13x18, running, net") << today << "A1318" << true << "0,16 € (Aktion)" << true;
        // The same article as in the two rows above, with the clock set before its promotion,
        // falls back to its step prices. The A2030 rows do the same from the other end of a
        // promotion.
        QTest::newRow("13x18, not yet started") << before2024 << "A1318" << false << "ab 1 Stk.: 0,29 €\nab 50 Stk.: 0,25 €"
                                                << false;
        QTest::newRow("20x30, ended") << today << "A2030" << false << "ab 1 Stk.: 1,99 €\nab 10 Stk.: 1,79 €" << false;
        QTest::newRow("20x30, ended, net") << today << "A2030" << true << "ab 1 Stk.: 1,67 €\nab 10 Stk.: 1,50 €"
                                           << false;
        QTest::newRow("20x30, running then") << june2020 << "A2030" << false << "1,49 € (Aktion)" << true;
    }
    void sampleCatalogue_shownAsCharged()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, artNr);
        QFETCH(bool, netto);
        QFETCH(QString, text);
        QFETCH(bool, red);
        PreisInterface* preis = kvtest::samplePreis();
        QVERIFY2(preis, "sample price plugin not built");
        // Has to exist before the list is fetched and stay until the function ends, so that the
        // displayed price and the charged price are taken at the same moment.
        const kvtest::PriceClockAt clock(at);
        QPointer<PreisDialog> d = open(preis->GetArtikelListe(), netto);
        auto* lines = d->findChild<QComboBox*>("cbProduktlinie");
        // Looks the line up by its code, because the order of lines in the plugin's catalogue is
        // not set by this test.
        lines->setCurrentIndex(lines->findData(QStringLiteral("BILD")));
        QTreeWidgetItem* item = nullptr;
        auto* tabs = d->findChild<QTabWidget*>("tabWidget");
        // The article may be on any tab, so the tables are searched in turn until row() finds it.
        // If none has it, item stays null and the check after the loop ends the test before it is
        // used.
        for (int i = 0; i < tabs->count() && !item; ++i)
            item = row(table(tabs, i), artNr);
        QVERIFY(item);
        QCOMPARE(item->text(5), text);
        QCOMPARE(item->foreground(5).color() == QColor(Qt::red), red);
        // Takes the article afresh through GetArtikel() and not from the list the dialog was
        // given, so a difference between the two ways of getting a price shows up here. An empty
        // string means both agree.
        const QString mismatch = kvtest::chargedMismatch(item->text(5), preis->GetArtikel(artNr), netto);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
        delete d;
    }

    void shippingOptionsNeedTheFlag()
    {
        QPointer<PreisDialog> d = open(sample(), false);
        auto* versand = d->findChild<QComboBox*>("cbVersandart");
        QCOMPARE(comboTexts(versand),
                 (QStringList{"Artikel V01 - Preis: 4,95 €", "Artikel V03 - Preis: 6,50 €"}));
        // V02 lacks the flag and is left out, so index 1 is V03. The entry holds the whole
        // article, not just its text.
        QCOMPARE(versand->itemData(1).value<ArtikelStruct>().ArtNr, QString("V03"));
        delete d;
    }

    // The cost is the price of the first shipping option, V01, plus the surcharge: 4.95 + 2.00 =
    // 6.95. Net it is about 4.1597 + 1.68 = 5.8397, shown as 5,84 €. Without a surcharge the label
    // stays empty and 4,95 € remains.
    void shippingCostOfAClickedArticle_data()
    {
        QTest::addColumn<bool>("netto");
        QTest::addColumn<QString>("artNr");
        QTest::addColumn<QString>("zuschlag");
        QTest::addColumn<QString>("kosten");
        QTest::newRow("with surcharge") << false << "A1015" << "Artikel ZU1 - Preis: 2,00 €" << "6,95 € (inkl. MwSt.)";
        QTest::newRow("with surcharge, net") << true << "A1015" << "Artikel ZU1 - Preis: 1,68 €"
                                             << "5,84 € (exkl. MwSt.)";
        QTest::newRow("without surcharge") << false << "A1318" << "" << "4,95 € (inkl. MwSt.)";
    }
    void shippingCostOfAClickedArticle()
    {
        QFETCH(bool, netto);
        QFETCH(QString, artNr);
        QFETCH(QString, zuschlag);
        QFETCH(QString, kosten);
        QPointer<PreisDialog> d = open(sample(), netto);
        // The click below needs a laid-out window, as the position of the row comes from
        // visualItemRect().
        QVERIFY(QTest::qWaitForWindowExposed(d));
        auto* kostenLabel = d->findChild<QLabel*>("lbVersandkosten");
        auto* zuschlagLabel = d->findChild<QLabel*>("lbZuschlag");
        QCOMPARE(kostenLabel->text(), QString());
        d->findChild<QComboBox*>("cbProduktlinie")->setCurrentIndex(1);
        auto* tabs = d->findChild<QTabWidget*>("tabWidget");
        QTreeWidget* t = table(tabs, 0);
        QTreeWidgetItem* item = row(t, artNr);
        QVERIFY(item);
        // visualItemRect() counts in viewport coordinates, so the click goes to the viewport and
        // not to the tree itself.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(item).center());
        QCOMPARE(zuschlagLabel->text(), zuschlag);
        QCOMPARE(kostenLabel->text(), kosten);
        delete d;
    }

    void changingTheShippingOption()
    {
        QPointer<PreisDialog> d = open(sample(), false);
        auto* kosten = d->findChild<QLabel*>("lbVersandkosten");
        auto* versand = d->findChild<QComboBox*>("cbVersandart");
        // Before any click: the option's amount alone.
        versand->setCurrentIndex(1);
        // Switching the option fills the label even though no article has been chosen yet.
        QCOMPARE(kosten->text(), QString("6,50 € (inkl. MwSt.)"));
        d->findChild<QComboBox*>("cbProduktlinie")->setCurrentIndex(1);
        QTreeWidget* t = table(d->findChild<QTabWidget*>("tabWidget"), 0);
        // Calls the slot directly in place of a mouse click, so this test need not wait for the
        // window to appear.
        d->TreeItemClicked(row(t, "A1015"), 0);
        // 6.50 for V03 plus the surcharge of 2.00. Going back to V01 gives 4.95 + 2.00 = 6.95, so
        // the surcharge outlives a change of option.
        QCOMPARE(kosten->text(), QString("8,50 € (inkl. MwSt.)"));
        versand->setCurrentIndex(0);
        QCOMPARE(kosten->text(), QString("6,95 € (inkl. MwSt.)"));
        // A new product line leaves the surcharge as it was.
        d->findChild<QComboBox*>("cbProduktlinie")->setCurrentIndex(2);
        QCOMPARE(d->findChild<QLabel*>("lbZuschlag")->text(), QString("Artikel ZU1 - Preis: 2,00 €"));
        delete d;
    }

    void aClickClearsTheOtherTables()
    {
        QPointer<PreisDialog> d = open(sample(), false);
        QVERIFY(QTest::qWaitForWindowExposed(d));
        d->findChild<QComboBox*>("cbProduktlinie")->setCurrentIndex(1);
        auto* tabs = d->findChild<QTabWidget*>("tabWidget");
        QTreeWidget* first = table(tabs, 0);
        QTest::mouseClick(first->viewport(), Qt::LeftButton, {}, first->visualItemRect(first->topLevelItem(0)).center());
        QVERIFY(first->topLevelItem(0)->isSelected());
        // The other table has to be in front before it can be clicked. Tab 2 is "Sonderformate",
        // the group placed last.
        tabs->setCurrentIndex(2);
        QTreeWidget* last = table(tabs, 2);
        QTest::mouseClick(last->viewport(), Qt::LeftButton, {}, last->visualItemRect(last->topLevelItem(0)).center());
        QVERIFY(last->topLevelItem(0)->isSelected());
        QVERIFY(first->selectedItems().isEmpty());
        delete d;
    }

    void placedOverTheCentralWidget()
    {
        QMainWindow window;
        window.setObjectName("MainWindow");
        // setCentralWidget() passes ownership to the window, so this widget is not deleted here.
        auto* central = new QWidget;
        central->setObjectName("centralWidget");
        window.setCentralWidget(central);
        window.resize(1000, 800);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<PreisDialog> d = new PreisDialog(&window, sample(), false);
        // int() cuts off the fraction, so a central widget 1000 wide gives 950 and one 799 high
        // gives 759, not a rounded value. The expected size must be worked out the same way.
        const QSize expected(int(central->width() * 0.95), int(central->height() * 0.95));
        // Checked before show(), so the constructor itself must set the size. Equal minimum and
        // maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(d->size(), expected);
        QCOMPARE(d->minimumSize(), expected);
        QCOMPARE(d->maximumSize(), expected);
        QVERIFY(d->testAttribute(Qt::WA_DeleteOnClose));
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        // Closing with "Schließen" destroys it.
        QTest::mouseClick(d->findChild<QPushButton*>("pushButton"), Qt::LeftButton);
        // Deletion on close happens through the event loop, so the check waits for it. The
        // QPointer turns null by itself, and this test has no delete of its own.
        QTRY_VERIFY(d.isNull());
    }

    // Every text of an article table shows whole without sideways
    // scrolling: where the window has room, each column at least as wide as
    // its texts and header need and no column below its usual width; where
    // the texts need more room than there is, names and texts with blanks
    // wrap (their rows grow).
    void textsFitTheirColumns_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("longTexts");
        // A default QSize is -1 x -1 and so invalid, which makes the test open the dialog without
        // a parent.
        QTest::newRow("without parent, 800 x 600") << QSize() << false;
        QTest::newRow("main window 1800 x 1000") << QSize(1800, 1000) << false;
        QTest::newRow("long texts, without parent") << QSize() << true;
        QTest::newRow("long texts, smallest main window 900 x 600") << QSize(900, 600) << true;
        QTest::newRow("long texts, main window 1800 x 1000") << QSize(1800, 1000) << true;
    }
    void textsFitTheirColumns()
    {
        QFETCH(QSize, window);
        QFETCH(bool, longTexts);
        QList<ArtikelStruct> articles;
        if (longTexts) {
            ArtikelStruct canvas = artikel("L6090K2", "WALL", "0400", "Leinwand", 89.90);
            canvas.Bezeichnung = "Leinwand auf Keilrahmen 2 cm, Hochformat 60 x 90";
            canvas.Breite = 600;
            canvas.Hoehe = 900;
            canvas.Oberflaechen = QStringList{"glänzend", "matt", "seidenmatt"};
            // Two steps put two lines into the price cell, and the amounts above a thousand widen
            // it as well.
            canvas.Staffelpreise = {Staffelpreis{1, 89.90, 75.55}, Staffelpreis{10, 1234.50, 1037.39}};
            ArtikelStruct panorama = artikel("P50150", "WALL", "0400", "Leinwand", 24.90);
            panorama.Bezeichnung = "Panorama-Leinwand auf Keilrahmen 4 cm, Querformat 50 x 150";
            panorama.Breite = 1500;
            panorama.Hoehe = 500;
            panorama.Oberflaechen = QStringList{"glänzend", "matt", "seidenmatt"};
            articles = {canvas, panorama};
        } else {
            ArtikelStruct small = artikel("A0913", "BILD", "0200", "Fotoabzüge", 0.19);
            small.Bezeichnung = "Fotoabzug 9 x 13";
            small.Breite = 90;
            small.Hoehe = 130;
            small.Oberflaechen = QStringList{"glänzend", "matt", "seidenmatt"};
            ArtikelStruct wide = artikel("A1545", "BILD", "0200", "Fotoabzüge", 1.29);
            wide.Bezeichnung = "Fotoabzug 15 x 45 Panorama";
            wide.Breite = 150;
            wide.Hoehe = 450;
            wide.Oberflaechen = QStringList{"glänzend", "matt"};
            articles = {small, wide};
        }

        // Declared before the dialog and outside the branch, because as parent it must outlive the
        // dialog. It is never shown in the rows without a main window.
        QMainWindow mainWindow;
        QPointer<PreisDialog> d;
        if (window.isValid()) {
            mainWindow.setObjectName("MainWindow");
            auto* central = new QWidget;
            central->setObjectName("centralWidget");
            mainWindow.setCentralWidget(central);
            mainWindow.resize(window);
            mainWindow.show();
            QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
            d = new PreisDialog(&mainWindow, articles, false);
            d->show();
        } else {
            d = open(articles, false);
        }
        QVERIFY(QTest::qWaitForWindowExposed(d));
        QTreeWidget* t = table(d->findChild<QTabWidget*>("tabWidget"), 0);
        QVERIFY(t);
        QCOMPARE(t->topLevelItemCount(), 2);
        if (longTexts) {
            QCOMPARE(t->topLevelItem(1)->text(3), QString("Panorama"));
        } else {
            QCOMPARE(t->topLevelItem(0)->text(3), QString("Klassisches Format (2:3)"));
            // The surfaces are joined by commas without blanks, so this text has no blank at which
            // it could wrap.
            QCOMPARE(t->topLevelItem(0)->text(4), QString("glänzend,matt,seidenmatt"));
        }
        // Column widths may settle after the window appears, so this check is repeated until it
        // holds or times out. The checks after it then see the final layout.
        QTRY_VERIFY2(kvtest::hiddenTexts(t).isEmpty(), qPrintable(kvtest::hiddenTexts(t).join("; ")));
        QVERIFY2(kvtest::cutHeaders(t).isEmpty(), qPrintable(kvtest::cutHeaders(t).join("; ")));
        // The header length is the sum of the column widths; if it exceeded the viewport, a
        // sideways scroll bar would be needed.
        QVERIFY2(t->header()->length() <= t->viewport()->width(),
                 qPrintable(QString("%1 > %2").arg(t->header()->length()).arg(t->viewport()->width())));
        // QTreeView makes sizeHintForColumn() protected, but it is public in QAbstractItemView,
        // hence the base class pointer.
        const QAbstractItemView* view = t;
        int neededSum = 0;
        QList<int> needed;
        for (int c = 0; c < t->columnCount(); ++c) {
            // A column must suit both its cells and its header, so the larger hint counts.
            needed.append(qMax(view->sizeHintForColumn(c), t->header()->sectionSizeHint(c)));
            neededSum += needed.last();
        }
        // Where the texts fit beside each other, none wraps.
        if (neededSum <= t->viewport()->width()) {
            for (int c = 0; c < t->columnCount(); ++c)
                QVERIFY2(t->columnWidth(c) >= needed.at(c),
                         qPrintable(QString("column %1: %2 < %3").arg(c).arg(t->columnWidth(c)).arg(needed.at(c))));
        }
        if (window.width() >= 1800) {
            // Makes sure the wide windows really have room for all columns, so that the width
            // check above was not skipped there.
            QVERIFY(neededSum <= t->viewport()->width());
            // Least widths of the first four columns; the surface and price columns have none
            // here.
            const QList<int> usual{80, 250, 100, 135};
            for (int c = 0; c < usual.size(); ++c)
                QVERIFY2(t->columnWidth(c) >= usual.at(c), qPrintable(QString::number(c)));
        }
        delete d;
    }

    void withoutParentItIs800x600()
    {
        // An empty list is valid input and leaves the dialog without product lines and tabs.
        QPointer<PreisDialog> d = open({}, false);
        QCOMPARE(d->size(), QSize(800, 600));
        QCOMPARE(d->findChild<QComboBox*>("cbProduktlinie")->count(), 0);
        QCOMPARE(d->findChild<QTabWidget*>("tabWidget")->count(), 0);
        delete d;
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the link would fail.
KV_TEST_MAIN(TestPreisDialog)
#include "tst_preisdialog.moc"
