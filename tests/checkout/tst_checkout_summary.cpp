// The summary page of the checkout wizard: its rows of picture orders with
// quantity steps and voucher discounts, the photo-book rows, additional and
// shipping articles, addresses, payment text and totals, and the row widget.

#include "CheckoutTestSupport.h"

#include "KvKit.h"
#include "OrderItemZusammenfassung.h"
#include "SettingsAccess.h"

#include "ui_CartDialog.h"
#include "ui_OrderItemZusammenfassung.h"

#include <QCheckBox>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QRadioButton>
#include <QTextEdit>

using namespace checkout;

namespace {

// Builds a price record in memory. The defaults put it in group WG1 at 19 per cent, so a voucher
// for WG1 hits A1 and B1 alike, while X9 with its own group WG9 stays outside.
ArtikelStruct article(const QString& nr, const QString& name, double brutto, double netto,
                      const QString& group = QStringLiteral("WG1"), double mwst = 19.0)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = name;
    a.Kurzbezeichnung = name;
    a.Preis = brutto;
    a.PreisNetto = netto;
    a.WGNummer = group;
    a.MwSt = mwst;
    return a;
}

// An order line: "art", "menge", optional "wr", "dsc" and "variants"
// (maps with "TAG", "BEZEICHNUNG" and "ADD").
OrderItem line(PreisInterface* preis, const QVariantMap& spec)
{
    // Starts from an empty article list and sets the article by hand afterwards, so the line
    // carries exactly what the price interface returns for that number.
    OrderItem item(QList<ArtikelStruct>{});
    // The lookup goes through the interface passed in, so the overlay's test prices must be in
    // place before a line is built.
    item.Artikel = preis->GetArtikel(spec.value("art").toString());
    // A missing quantity counts as 1; missing "wr" and "dsc" entries turn into false and missing
    // "variants" into an empty list.
    item.Menge = spec.value("menge", 1).toInt();
    item.WR = spec.value("wr").toBool();
    item.DSC = spec.value("dsc").toBool();
    item.CurrentOberflaeche = QStringLiteral("glänzend");
    item.SelectedVariantList = spec.value("variants").toList();
    return item;
}

// Copies the extra keys first and inserts the number and quantity last, so these two win if the
// extras hold the same keys.
QVariantMap item(const QString& art, int menge, const QVariantMap& more = {})
{
    QVariantMap map = more;
    map.insert("art", art);
    map.insert("menge", menge);
    return map;
}

// Makes the record the tests store under "gutschein" in the order data. The article field takes an
// article number or a group; for the type "artikel" a price list follows a semicolon, as in
// "A1;1:0.99".
QVariantMap voucher(const QString& typ, double restwert, const QString& artnr, double mindestbw = 0,
                    bool vkfrei = false)
{
    return {{"valid", true},  {"code", "GUT1"},         {"typ", typ}, {"restwert", restwert},
            {"artnr", artnr}, {"mindestbw", mindestbw}, {"vkfrei", vkfrei}};
}

// The rows of the summary in layout order.
QList<OrderItemZusammenfassung*> rows(CartDialog* dialog)
{
    QList<OrderItemZusammenfassung*> result;
    QWidget* page = dialog->ui->scrollAreaZusammenfassung->widget();
    // A dialog whose summary has no page or layout yet gives an empty list, so callers compare
    // against nothing instead of dereferencing null.
    if (!page || !page->layout())
        return result;
    for (int i = 0; i < page->layout()->count(); ++i) {
        // Layout entries that are spacers have a null widget, and qobject_cast turns null and
        // foreign widgets into null, so both are skipped.
        if (auto* row = qobject_cast<OrderItemZusammenfassung*>(page->layout()->itemAt(i)->widget()))
            result.append(row);
    }
    return result;
}

// "article|quantity|unit|discount|total" per line of every row.
QStringList lineTexts(CartDialog* dialog)
{
    QStringList result;
    for (OrderItemZusammenfassung* row : rows(dialog)) {
        // Each column of a row is one string with its lines joined by a break tag. Splitting all
        // five the same way lets line i of each column be read together.
        const ZusammenfassungOrderStruct& z = row->zusammenfassung;
        const QString br = QStringLiteral("<br/>");
        const QStringList a = z.ArtName.split(br), m = z.Menge.split(br), u = z.Einzelpreis.split(br),
                          r = z.Rabatt.split(br), t = z.Gesamtpreis.split(br);
        // The article column decides how many lines are read. A shorter column yields empty text
        // through value(), which is why an option without a price appears as "Matt-Option||||".
        for (int i = 0; i < a.size(); ++i) {
            result << QStringList{a.value(i), m.value(i), u.value(i), r.value(i), t.value(i)}.join(QLatin1Char('|'));
        }
    }
    return result;
}

} // namespace

// Fixture for the summary page. A typical test starts a dialog, fills cart, voucher and widgets,
// calls OrderPaint() and compares the texts that appear. Everything a test changes is rebuilt in
// init() and released in cleanup().
class TestCheckoutSummary : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, but init() and cleanup() around each test
    // function and, for data-driven ones, around each row.
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a function with its "_data" partner by name, so renaming one without the other
    // leaves QFETCH without its columns.
    void lines_data();
    void lines();
    void totals_data();
    void totals();
    void shippingAndPickup_data();
    void shippingAndPickup();
    void addresses_data();
    void addresses();
    void additionalArticles_oncePerNumber();
    void remarks();
    void books_data();
    void books();
    void books_rowIndexesContinue();
    void rowWidget_stripes_data();
    void rowWidget_stripes();
    void rowWidget_columns();

private:
    // Must come first in a test that uses the dialog: setShipping() and setCart() dereference the
    // member it sets.
    CartDialog* start();
    void setShipping(const QString& artNr);
    void setCart(const QList<QVariantList>& entries);
    void writeSettings(const QString& nr, const QVariantMap& content);

    // Found once in initTestCase() and shared by all tests; the overlay is laid over it anew for
    // each test, so test prices go into the overlay.
    PreisInterface* base = nullptr;
    std::unique_ptr<OverlayPreis> preis;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    // A QPointer turns null when the dialog is destroyed, so cleanup() can delete its target
    // whether or not the test opened a dialog.
    QPointer<CartDialog> dialog;
};

void TestCheckoutSummary::initTestCase()
{
    base = samplePreis();
    // A failure here makes Qt Test skip the test functions, which would otherwise build their
    // overlay on a null pointer.
    QVERIFY2(base, "sample price plugin not built");
}

void TestCheckoutSummary::init()
{
    // Settings and data files outlive a single test, so both are emptied first; otherwise a result
    // could depend on which test ran before.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    // QFile creates files but no directories, so the folder has to exist again before
    // writeSettings() is called below.
    QVERIFY(QDir().mkpath(QDir(dataPath()).filePath(QStringLiteral("Products/Settings"))));
    preis = std::make_unique<OverlayPreis>(base);
    ArtikelStruct foto = article("A1", "Foto 10x15", 1.19, 1.00);
    // Adds a step price: from 10 pieces on, A1 costs 0.95 gross and 0.80 net instead of 1.19 and
    // 1.00.
    foto.Staffelpreise = {Staffelpreis{10, 0.95, 0.80}};
    // The article numbers are the keys of the overlay. Groups matter as much as prices here: the
    // shipping articles share 0100, the additional article has 0200 and the book parts have WGB,
    // so a voucher can address each set separately.
    for (const ArtikelStruct& a :
         {foto, article("B1", "Bild B", 2.00, 1.68), article("X9", "Poster", 5.00, 4.20, "WG9"),
          article("OPT", "Rahmen", 0.50, 0.42), article("V1", "Paket", 4.90, 4.12, "0100"),
          article("V7", "Paket ermäßigt", 4.90, 4.58, "0100", 7.0), article("V0", "Paket ohne Satz", 4.90, 4.90, "0100", 0.0),
          article("Z1", "Zusatzkarton", 1.50, 1.26, "0200"),
          // Photo book: set, main option, pages, per-page option, parents' albums.
          article("BOOK", "Fotobuch A4", 20.00, 16.81, "WGB"), article("MAIN", "Hardcover", 10.00, 8.40, "WGB"),
          article("PAGE", "Buchseite", 1.00, 0.84, "WGB"), article("SUB", "Glanzlack", 0.20, 0.17, "WGB"),
          article("ALB", "Elternalbum", 15.00, 12.61, "WGB"), article("ALB2", "Elternalbum klein", 8.00, 6.72, "WGB"),
          article("APAGE", "Albumseite", 0.50, 0.42, "WGB")})
        preis->overrides.insert(a.ArtNr, a);
    // The settings name PAGE as the book's default page, which links the set to the 1.00 page
    // price used in the book rows.
    writeSettings("BOOK", {{"ARTIKELNUMMER", "BOOK"}, {"DEFAULTARTIKEL", "PAGE"}});
    // The pairing maps a book page to the album's own page article, so extra album pages cost 0.50
    // each and not 1.00.
    writeSettings("ALB", {{"DEFAULTARTIKEL", "APAGE"}, {"PAIRING", QVariantMap{{"PAGE", "APAGE"}}}});
    // With INCPAGES at 0 every page of this album is charged: 16 pages give 8.00 + 16 * 0.50 =
    // 16.00. ALB has no such entry and stays at 15.00 for the same 16 pages.
    writeSettings("ALB2", {{"DEFAULTARTIKEL", "APAGE"}, {"INCPAGES", 0}, {"PAIRING", QVariantMap{{"PAGE", "APAGE"}}}});
    answerer = std::make_unique<kvtest::ModalAnswerer>();
}

void TestCheckoutSummary::cleanup()
{
    // The dialog goes first because it was given the raw overlay pointer, and the overlay is
    // released last. Deleting null is allowed, so tests without a dialog pass through here too.
    delete dialog.data();
    endOwnersRun();
    answerer.reset();
    preis.reset();
}

void TestCheckoutSummary::writeSettings(const QString& nr, const QVariantMap& content)
{
    QFile file(QDir(dataPath()).filePath(QStringLiteral("Products/Settings/") + nr + QStringLiteral(".json")));
    // QVERIFY returns only from this helper. A failed open marks the test as failed, but the
    // caller carries on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed, and its buffer written out, when the local QFile goes out of scope at
    // the end of the function.
    file.write(QJsonDocument::fromVariant(content).toJson());
}

CartDialog* TestCheckoutSummary::start()
{
    // The dialog borrows the overlay through a raw pointer; the fixture keeps ownership and must
    // outlast it.
    dialog = startDialog(nullptr, preis.get());
    // Total, VAT rate and shipping choice get fixed values here, so a test has to set only what it
    // wants to differ.
    dialog->gesamtpreis = 0;
    dialog->mwst = 19.0;
    setShipping(QString());
    return dialog;
}

void TestCheckoutSummary::setShipping(const QString& artNr)
{
    // findChildren() returns a list of its own, so deleting the buttons while looping does not
    // disturb the iteration. Removing them all leaves no shipping article selected from before.
    for (QRadioButton* button : dialog->ui->gbVersand->findChildren<QRadioButton*>())
        delete button;
    if (!artNr.isEmpty()) {
        auto* button = new QRadioButton(dialog->ui->gbVersand);
        // The object name carries the article number of the shipping choice; the dialog finds
        // price and VAT rate through it. The group box owns the button.
        button->setObjectName(artNr);
        button->setChecked(true);
    }
}

void TestCheckoutSummary::setCart(const QList<QVariantList>& entries)
{
    // Replaces the whole cart, so book data such as FBMAP and EBMap has to be set on the entries
    // after this call.
    dialog->cartOrders.clear();
    for (const QVariantList& lines : entries) {
        CartOrderStruct entry;
        // Each inner list becomes one cart entry. Two lines in one entry and the same two lines in
        // two entries are therefore different inputs, and the rows below use both forms.
        for (const QVariant& spec : lines)
            entry.orders.append(line(preis.get(), spec.toMap()));
        dialog->cartOrders.append(entry);
    }
}

// ---- order lines ------------------------------------------------------------------------

void TestCheckoutSummary::lines_data()
{
    QTest::addColumn<QList<QVariantList>>("cart");
    QTest::addColumn<QVariantMap>("gutschein");
    QTest::addColumn<QStringList>("expected");

    // This option names a priced article under "ADD", so it gets a quantity and price of its own;
    // the next one has no "ADD" and shows only its label.
    const QVariantList rahmen{QVariantMap{{"TAG", "R"}, {"BEZEICHNUNG", "Rahmen"}, {"ADD", "OPT"}}};
    const QVariantList matt{QVariantMap{{"TAG", "M"}, {"BEZEICHNUNG", "Matt-Option"}}};

    // The step is chosen after adding up: 6 + 5 = 11 reaches the step at 10, so the line costs 11
    // * 0.95 = 10.45. Neither 6 nor 5 alone would reach it.
    QTest::newRow("equal lines summed at the step price of the sum")
        << QList<QVariantList>{{item("A1", 6)}, {item("A1", 5)}} << QVariantMap()
        << QStringList{"Foto 10x15 glänzend|11|0,95 €||10,45 €"};
    // Lines that differ in the white frame are not merged, even though the label does not tell
    // them apart: 1 * 1.19 and 2 * 1.19 = 2.38 stay separate.
    QTest::newRow("white frame gives a second line with the same label")
        << QList<QVariantList>{{item("A1", 1, {{"wr", true}}), item("A1", 2)}} << QVariantMap()
        << QStringList{"Foto 10x15 glänzend|1|1,19 €||1,19 €", "Foto 10x15 glänzend|2|1,19 €||2,38 €"};
    // The voucher has one pool of free pieces for the group. A1 uses 3 of the 5, so 2 of the 4
    // pieces of B1 remain free: 2 * 2.00 = 4.00. The discount lines follow after all normal lines.
    QTest::newRow("free pieces shared by later lines")
        << QList<QVariantList>{{item("A1", 3), item("B1", 4)}} << voucher("anzahl", 5, "WG1")
        << QStringList{"Foto 10x15 glänzend|3|1,19 €||3,57 €", "Bild B glänzend|4|2,00 €||8,00 €",
                       "Foto 10x15 glänzend Rabatt|3|-1,19 €||-3,57 €", "Bild B glänzend Rabatt|2|-2,00 €||-4,00 €"};
    // Merging comes with one common discount line: 2 + 2 = 4 pieces, of which 3 are free, giving
    // -3 * 1.19 = -3.57.
    QTest::newRow("free pieces of a repeated line")
        << QList<QVariantList>{{item("A1", 2)}, {item("A1", 2)}} << voucher("anzahl", 3, "A1")
        << QStringList{"Foto 10x15 glänzend|4|1,19 €||4,76 €", "Foto 10x15 glänzend Rabatt|3|-1,19 €||-3,57 €"};
    // 2 * 1.19 = 2.38 less 10 per cent is 2.142, shown as 2.14. The poster matches neither the
    // number nor the group of the voucher and keeps its price.
    QTest::newRow("ten per cent") << QList<QVariantList>{{item("A1", 2), item("X9", 1)}} << voucher("prozent", 10, "A1")
                                  << QStringList{"Foto 10x15 glänzend|2|1,19 €|10%|2,14 €",
                                                 "Poster glänzend|1|5,00 €||5,00 €"};
    // lines() sets the order total to 50, far below the minimum of 1000, so the page shows the
    // plain price and no discount mark.
    QTest::newRow("minimum order value not reached")
        << QList<QVariantList>{{item("A1", 2)}} << voucher("prozent", 10, "A1", 1000)
        << QStringList{"Foto 10x15 glänzend|2|1,19 €||2,38 €"};
    // After the semicolon stand quantity and price. From 1 piece on A1 costs 0.99, so the total is
    // 1.98, while the unit column still shows the normal price.
    QTest::newRow("special price") << QList<QVariantList>{{item("A1", 2)}} << voucher("artikel", 0, "A1;1:0.99")
                                   << QStringList{"Foto 10x15 glänzend|2|1,19 €|Sonderpreis|1,98 €"};
    // Entries of the price list are separated by a dash. The merged quantity 1 + 2 = 3 reaches the
    // second entry, 3 * 0.90 = 2.70; priced singly, both lines would have stayed at 1.10.
    QTest::newRow("special price for the summed quantity")
        << QList<QVariantList>{{item("A1", 1)}, {item("A1", 2)}} << voucher("artikel", 0, "WG1;1:1.10-3:0.90")
        << QStringList{"Foto 10x15 glänzend|3|1,19 €|Sonderpreis|2,70 €"};
    // Free pieces are capped by the ordered quantity: 5 are on offer, 1 is ordered, 1 is deducted.
    QTest::newRow("option without price")
        << QList<QVariantList>{{item("A1", 1, {{"variants", matt}})}} << voucher("anzahl", 5, "A1")
        << QStringList{"Foto 10x15 glänzend|1|1,19 €||1,19 €", "Matt-Option||||",
                       "Foto 10x15 glänzend Rabatt|1|-1,19 €||-1,19 €"};
    // The option grows with its picture line and gets the same percentage: 4 * 1.19 = 4.76 becomes
    // 4.28, and 4 * 0.50 = 2.00 becomes 1.80.
    QTest::newRow("priced option with percent, raised by a later line")
        << QList<QVariantList>{{item("A1", 2, {{"variants", rahmen}})}, {item("A1", 2, {{"variants", rahmen}})}}
        << voucher("prozent", 10, "A1")
        << QStringList{"Foto 10x15 glänzend|4|1,19 €|10%|4,28 €", "Rahmen|4|0,50 €|10%|1,80 €"};
}

void TestCheckoutSummary::lines()
{
    QFETCH(QList<QVariantList>, cart);
    QFETCH(QVariantMap, gutschein);
    QFETCH(QStringList, expected);
    start();
    setCart(cart);
    // This is the order total that voucher minimums are measured against; it is set directly and
    // not computed from the cart.
    dialog->gesamtpreis = 50;
    if (!gutschein.isEmpty())
        orderMapOf(dialog).insert("data", QVariantMap{{"gutschein", gutschein}});
    // The copy is taken after the voucher is stored and before painting, so the last comparison
    // shows changes made by OrderPaint() alone.
    const QVariantMap before = orderMapOf(dialog);
    dialog->OrderPaint();
    QCOMPARE(lineTexts(dialog), expected);
    // The page reads the voucher record and leaves it as it was.
    QCOMPARE(orderMapOf(dialog), before);
}

// ---- totals ---------------------------------------------------------------------------------

void TestCheckoutSummary::totals_data()
{
    QTest::addColumn<bool>("netto");
    QTest::addColumn<double>("total");
    QTest::addColumn<QString>("shipping"); // article number, "pickup" or none
    QTest::addColumn<QVariantMap>("gutschein");
    QTest::addColumn<QString>("labels");
    QTest::addColumn<QString>("values");

    const QString plain = QStringLiteral("Netto:<br>zzgl 19 % MwSt.:<br>Gesamtpreis:");
    // In gross mode the total already contains VAT, so net is worked back: 119 / 1.19 = 100.
    QTest::newRow("gross 119") << false << 119.0 << "" << QVariantMap() << plain
                               << "100,00 €<br>19,00 €<br>119,00 €";
    // Shipping is added before the split: 100 + 4.90 = 104.90, and 104.90 / 1.19 = 88.15.
    QTest::newRow("gross with shipping") << false << 100.0 << "V1" << QVariantMap() << plain
                                         << "88,15 €<br>16,75 €<br>104,90 €";
    // The rate of the shipping article applies to the whole sum: 107 + 4.90 = 111.90, and 111.90 /
    // 1.07 = 104.58. The label changes with it.
    QTest::newRow("shipping at 7 per cent") << false << 107.0 << "V7" << QVariantMap()
                                            << "Netto:<br>zzgl 7 % MwSt.:<br>Gesamtpreis:"
                                            << "104,58 €<br>7,32 €<br>111,90 €";
    // A shipping article with rate 0 does not replace the cart's rate, so 123.90 is still divided
    // by 1.19.
    QTest::newRow("shipping without a rate keeps 19") << false << 119.0 << "V0" << QVariantMap() << plain
                                                      << "104,12 €<br>19,78 €<br>123,90 €";
    // In net mode the net shipping price counts and VAT goes on top: 100 + 4.12 = 104.12, plus
    // 19.78 gives 123.90.
    QTest::newRow("net with shipping") << true << 100.0 << "V1" << QVariantMap() << plain
                                       << "104,12 €<br>19,78 €<br>123,90 €";
    const QString withVoucher = QStringLiteral("Netto:<br>zzgl 19 % MwSt.:<br>Rabatt:<br>Gesamtpreis:");
    // Pickup adds no shipping even though a shipping article is selected. Net and VAT are split
    // from the full 50, and the 5 come off only in the last line.
    QTest::newRow("gross pickup with a value voucher of 5")
        << false << 50.0 << "pickup" << voucher("euro", 5, "") << withVoucher
        << "42,02 €<br>7,98 €<br>-5,00 €<br>45,00 €";
    // The voucher is taken off the net total before VAT is added.
    QTest::newRow("net with a value voucher of 20")
        << true << 100.0 << "" << voucher("euro", 20, "", 0, true) << withVoucher
        << "100,00 €<br>19,00 €<br>-20,00 €<br>99,00 €";
    // The total of 119 is under the minimum of 200, so the discount line is missing from labels
    // and values alike.
    QTest::newRow("value voucher below its minimum") << false << 119.0 << "" << voucher("euro", 20, "", 200) << plain
                                                    << "100,00 €<br>19,00 €<br>119,00 €";
}

void TestCheckoutSummary::totals()
{
    QFETCH(bool, netto);
    QFETCH(double, total);
    QFETCH(QString, shipping);
    QFETCH(QVariantMap, gutschein);
    QFETCH(QString, labels);
    QFETCH(QString, values);
    start();
    dialog->netto = netto;
    dialog->gesamtpreis = float(total);
    const bool pickup = shipping == QLatin1String("pickup");
    // Pickup keeps V1 selected on purpose: the row then proves that the pickup button, and not an
    // empty shipping choice, leaves the 4.90 out.
    setShipping(pickup ? QStringLiteral("V1") : shipping);
    dialog->ui->rbAbholung->setChecked(pickup);
    dialog->ui->rbVersand->setChecked(!pickup);
    if (!gutschein.isEmpty())
        orderMapOf(dialog).insert("data", QVariantMap{{"gutschein", gutschein}});
    dialog->OrderPaint();
    QCOMPARE(dialog->ui->lbZGesamtText->text(), labels);
    QCOMPARE(dialog->ui->lbZGesamtWert->text(), values);
    // The online payment charges what the page shows last.
    QCOMPARE(dialog->paymentSumme().replace(QLatin1Char('.'), QLatin1Char(',')) + QStringLiteral(" €"),
             values.split(QStringLiteral("<br>")).last());
}

// ---- shipping, addresses, remarks --------------------------------------------------------

void TestCheckoutSummary::shippingAndPickup_data()
{
    QTest::addColumn<bool>("pickup");
    QTest::addColumn<QVariantMap>("gutschein");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("payment");
    QTest::newRow("shipping row") << false << QVariantMap() << QStringList{"Paket||4,90 €||4,90 €"}
                                  << "Die Zahlung erfolgt per Paypal";
    // The voucher names the shipping group 0100, so the percentage reaches the shipping row: 4.90
    // * 0.9 = 4.41.
    QTest::newRow("shipping covered by percent")
        << false << voucher("prozent", 10, "0100", 0, true) << QStringList{"Paket||4,90 €|10%|4,41 €"}
        << "Die Zahlung erfolgt per Paypal";
    // Unlike picture lines, a free shipping piece gets no discount line of its own; the row's
    // total simply becomes 0.00.
    QTest::newRow("shipping as a free piece") << false << voucher("anzahl", 1, "V1") << QStringList{"Paket||4,90 €||0,00 €"}
                                              << "Die Zahlung erfolgt per Paypal";
    // PayPal is selected in this row as well, yet pickup overrides it with cash payment and drops
    // the shipping row.
    QTest::newRow("pickup") << true << QVariantMap() << QStringList() << "Zahlart: Barzahlung bei der Abholung";
}

void TestCheckoutSummary::shippingAndPickup()
{
    QFETCH(bool, pickup);
    QFETCH(QVariantMap, gutschein);
    QFETCH(QStringList, expected);
    QFETCH(QString, payment);
    start();
    dialog->gesamtpreis = 10;
    // Starts at 16 so that a change can be seen: V1 brings 19, and only a rate left untouched
    // still reads 16 at the end.
    dialog->mwst = 16;
    setShipping("V1");
    dialog->ui->rbPaypal->setChecked(true);
    dialog->ui->rbAbholung->setChecked(pickup);
    dialog->ui->rbVersand->setChecked(!pickup);
    if (!gutschein.isEmpty())
        orderMapOf(dialog).insert("data", QVariantMap{{"gutschein", gutschein}});
    dialog->OrderPaint();
    QCOMPARE(lineTexts(dialog), expected);
    // Only the beginning is compared, because memo text and print remark follow the payment
    // sentence in the same label.
    QVERIFY(dialog->ui->lbZSonstiges->text().startsWith(payment + QStringLiteral("<br>")));
    // The shipping article's rate becomes the cart's rate; pickup keeps it.
    QCOMPARE(dialog->mwst, pickup ? 16.0 : 19.0);
}

void TestCheckoutSummary::addresses_data()
{
    QTest::addColumn<QVariantMap>("data");
    QTest::addColumn<QString>("billing");
    QTest::addColumn<QString>("delivery");
    const QVariantMap r{{"anrede", "Frau"}, {"vorname", "Erika"}, {"name", "Muster"}, {"firma", "Muster AG"},
                        {"stnr", "DE123"}, {"strasse", "Lindenweg"}, {"hnr", "12"}, {"plz", "04109"},
                        {"ort", "Leipzig"}, {"telefon", "0341"}, {"email", "e@x.de"}, {"land", "Deutschland"}};
    const QVariantMap l{{"vorname", "Hans"}, {"name", "Berg"}, {"firma", "Berg GmbH"}, {"strasse", "Hauptstr."},
                        {"hnr", "3"}, {"plz", "10115"}, {"ort", "Berlin"}, {"land", "Deutschland"}};
    // A parcel station reuses the normal address fields: the company holds the postal customer
    // number, and the house number holds the station number.
    QVariantMap station = l;
    station.insert("strasse", "Packstation");
    station.insert("firma", "987654");
    station.insert("hnr", "105");
    const QString fullBilling = "<b>Rechnungsadresse</b><br>Frau Erika Muster<br>Muster AG<br>Steuernummer: DE123<br>"
                                "Lindenweg 12<br>04109 Leipzig<br>Tel.: 0341<br>E-Mail: e@x.de<br>Deutschland<br>";
    // Shipping type "1" leaves just the heading, although a filled delivery address is present in
    // the data.
    QTest::newRow("to the billing address")
        << QVariantMap{{"rechnungsadresse", r}, {"lieferadresse", l}, {"versandart", "1"}} << fullBilling
        << "<b>Lieferadresse</b><br>";
    // Type "2" prints the delivery address. Fields it lacks, such as salutation, tax number, phone
    // and e-mail, leave no empty lines behind.
    QTest::newRow("separate address")
        << QVariantMap{{"rechnungsadresse", r}, {"lieferadresse", l}, {"versandart", "2"}} << fullBilling
        << "<b>Lieferadresse</b><br>Hans Berg<br>Berg GmbH<br>Hauptstr. 3<br>10115 Berlin<br>Deutschland<br>";
    QTest::newRow("parcel station")
        << QVariantMap{{"rechnungsadresse", r}, {"lieferadresse", station}, {"versandart", "2"}} << fullBilling
        << "<b>Lieferadresse</b><br>Hans Berg<br>Postnummer: 987654<br>Packstation 105<br>10115 Berlin<br>"
           "Deutschland<br>";
    // Shows which billing lines are unconditional: name, street, town, e-mail and country keep
    // their line when empty, while company, tax number and phone vanish.
    QTest::newRow("nothing known") << QVariantMap() << "<b>Rechnungsadresse</b><br>  <br> <br> <br>E-Mail: <br><br>"
                                   << "<b>Lieferadresse</b><br>";
}

void TestCheckoutSummary::addresses()
{
    QFETCH(QVariantMap, data);
    QFETCH(QString, billing);
    QFETCH(QString, delivery);
    start();
    orderMapOf(dialog).insert("data", data);
    dialog->OrderPaint();
    QCOMPARE(dialog->ui->lbZRechnungsanschrift->text(), billing);
    QCOMPARE(dialog->ui->lbZLieferanschrift->text(), delivery);
}

void TestCheckoutSummary::additionalArticles_oncePerNumber()
{
    start();
    // Three equal numbers must give a single row charged once: 1.50 less 20 per cent is 1.20.
    dialog->additionalVersandArtikel = {"Z1", "Z1", "Z1"};
    orderMapOf(dialog).insert("data", QVariantMap{{"gutschein", voucher("prozent", 20, "0200")}});
    dialog->gesamtpreis = 10;
    dialog->OrderPaint();
    QCOMPARE(lineTexts(dialog), QStringList{"Zusatzkarton||1,50 €|20%|1,20 €"});
}

void TestCheckoutSummary::remarks()
{
    start();
    dialog->ui->rbSepa->setChecked(true);
    dialog->ui->teMemo->setPlainText(QStringLiteral("Bitte schnell"));
    dialog->ui->cRueckseitendruck->setChecked(true);
    dialog->OrderPaint();
    QCOMPARE(dialog->ui->lbZSonstiges->text(),
             QStringLiteral("Die Zahlung erfolgt per SEPA Lastschrift<br>Bitte schnell<br>Kein Rückseitendruck auf "
                            "Fotoartikeln"));
    // Painting a second time shows that the text is rebuilt and not appended to; without the
    // remark it ends in the break after the memo.
    dialog->ui->cRueckseitendruck->setChecked(false);
    dialog->OrderPaint();
    QCOMPARE(dialog->ui->lbZSonstiges->text(),
             QStringLiteral("Die Zahlung erfolgt per SEPA Lastschrift<br>Bitte schnell<br>"));
}

// ---- photo books ---------------------------------------------------------------------------

void TestCheckoutSummary::books_data()
{
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QVariantMap>("fbmap");
    QTest::addColumn<QVariantMap>("albums");
    QTest::addColumn<QVariantMap>("gutschein");
    QTest::addColumn<QStringList>("expected");

    const QVariantMap withMain{{"ARTIKELNUMMER", "BOOK"}, {"MAINOPTION", QVariantMap{{"ITEM_SELECTED", "MAIN"}}}};
    QVariantMap withSub = withMain;
    withSub.insert("SUBOPTION", QVariantMap{{"ITEM_SELECTED", "SUB"}});
    // The main option is folded into the set line, by name and by price: 20.00 + 10.00 = 30.00.
    // The spaces at the end of the name are part of the expected text.
    const QString set = "- Setpreis - BOOK - incl. Hardcover |1|30,00 €||30,00 €";

    // At 16 pages the included pages use up the page costs exactly, so no extra cost line appears.
    // The page line itself has single blanks, not empty texts, in its price columns.
    QTest::newRow("included pages cancel at 16") << 16 << "PAGE" << withMain << QVariantMap() << QVariantMap()
                                                 << QStringList{"- Buchseite glänzend|16| | | ", set};
    // Four pages beyond the included 16 cost 4 * 1.00 = 4.00.
    QTest::newRow("four extra pages at 20")
        << 20 << "PAGE" << withMain << QVariantMap() << QVariantMap()
        << QStringList{"- Buchseite glänzend|20| | | ", set, "- zusätzliche Seitenkosten||4,00 €||4,00 €"};
    // Staying under the included pages earns no credit: there is neither a negative cost line nor
    // a lower set price.
    QTest::newRow("fewer pages than included") << 10 << "APAGE" << withMain << QVariantMap() << QVariantMap()
                                               << QStringList{"- Albumseite glänzend|10| | | ", set};
    // Without a main option the set costs 20.00 alone and no included pages are taken off, so both
    // pages are charged at 1.00.
    QTest::newRow("no main option")
        << 2 << "PAGE" << QVariantMap{{"ARTIKELNUMMER", "BOOK"}} << QVariantMap() << QVariantMap()
        << QStringList{"- Buchseite glänzend|2| | | ", "- Setpreis - BOOK - |1|20,00 €||20,00 €",
                       "- zusätzliche Seitenkosten||2,00 €||2,00 €"};
    // Each priced line is reduced on its own: the set 30.00 to 27.00, the sub option 20 * 0.20 =
    // 4.00 to 3.60, the extra pages 4.00 to 3.60. One album costs 15.00 + 4 * 0.50 = 17.00, and
    // two of them 34.00 less 10 per cent, 30.60.
    QTest::newRow("ten per cent on every priced line")
        << 20 << "PAGE" << withSub << QVariantMap{{"ALB", 2}} << voucher("prozent", 10, "WGB")
        << QStringList{"- Buchseite glänzend|20| | | ",
                       "- Setpreis - BOOK - incl. Hardcover |1|30,00 €|10%|27,00 €",
                       "Glanzlack|20|0,20 €|10%|3,60 €",
                       "- zusätzliche Seitenkosten||4,00 €|10%|3,60 €",
                       "- Elternalbum|2|17,00 €|10%|30,60 €"};
    // QVariantMap sorts by key, so ALB comes before ALB2 whatever the order of insertion. The
    // entry with count 0 gives no line.
    QTest::newRow("albums in ascending order")
        << 16 << "PAGE" << withMain << QVariantMap{{"ALB2", 1}, {"ALB", 2}, {"X9", 0}} << QVariantMap()
        << QStringList{"- Buchseite glänzend|16| | | ", set, "- Elternalbum|2|15,00 €||30,00 €",
                       "- Elternalbum klein|1|16,00 €||16,00 €"};
    // Without settings for the book only the page line is left; set price, extra costs and albums
    // need them.
    QTest::newRow("no settings file") << 3 << "PAGE" << QVariantMap{{"ARTIKELNUMMER", "NOFILE"}} << QVariantMap() << QVariantMap()
                                      << QStringList{"- Buchseite glänzend|3| | | "};
    // Joined to the settings folder, this number would lead back to the existing BOOK file. The
    // missing set line shows that the settings are not read through such a number.
    QTest::newRow("unsafe article number") << 3 << "PAGE" << QVariantMap{{"ARTIKELNUMMER", "../Settings/BOOK"}} << QVariantMap()
                                           << QVariantMap() << QStringList{"- Buchseite glänzend|3| | | "};
}

void TestCheckoutSummary::books()
{
    QFETCH(int, pages);
    QFETCH(QString, page);
    QFETCH(QVariantMap, fbmap);
    QFETCH(QVariantMap, albums);
    QFETCH(QVariantMap, gutschein);
    QFETCH(QStringList, expected);
    start();
    dialog->gesamtpreis = 100;
    QVariantList lines;
    // Enters each page as a separate line of quantity 1, so the single page line expected above
    // also proves that equal pages are added up.
    for (int i = 0; i < pages; ++i)
        lines << item(page, 1);
    setCart({lines});
    // Book data belongs to the cart entry and not to its lines, and setCart() has just created
    // that entry anew.
    dialog->cartOrders[0].FBMAP = fbmap;
    dialog->cartOrders[0].EBMap = albums;
    if (!gutschein.isEmpty())
        orderMapOf(dialog).insert("data", QVariantMap{{"gutschein", gutschein}});
    dialog->OrderPaint();
    QCOMPARE(lineTexts(dialog), expected);
}

void TestCheckoutSummary::books_rowIndexesContinue()
{
    start();
    const QVariantMap fb{{"ARTIKELNUMMER", "BOOK"}};
    // One picture entry and two books. The pages of the first book differ in frame and correction,
    // so they must stay separate lines; the second has one line of 2 pages.
    setCart({{item("A1", 1)}, {item("PAGE", 1), item("PAGE", 1, {{"wr", true}, {"dsc", true}})},
             {item("PAGE", 2, {{"dsc", true}})}});
    dialog->cartOrders[1].FBMAP = fb;
    dialog->cartOrders[2].FBMAP = fb;
    dialog->OrderPaint();
    const QList<OrderItemZusammenfassung*> shown = rows(dialog);
    QCOMPARE(shown.size(), 3);
    // Picture rows and book rows share one running index, which the row widget uses for its
    // stripes; restarting it per book would break the pattern.
    for (int i = 0; i < shown.size(); ++i)
        QCOMPARE(shown[i]->zusammenfassung.Zeile, i);
    // In book rows, unlike picture rows, the white frame and the correction are spelled out in the
    // label, joined by a comma.
    QCOMPARE(shown[1]->zusammenfassung.ArtName,
             QStringLiteral("- Buchseite glänzend<br/>- Buchseite mit weißen Schmuckrand,DSC Autokorrektur glänzend"
                            "<br/>- Setpreis - BOOK - <br/>- zusätzliche Seitenkosten"));
    QCOMPARE(shown[2]->zusammenfassung.ArtName,
             QStringLiteral("- Buchseite mit DSC Autokorrektur glänzend<br/>- Setpreis - BOOK - <br/>- zusätzliche "
                            "Seitenkosten"));
    // Painting again replaces the rows.
    dialog->OrderPaint();
    QCOMPARE(rows(dialog).size(), 3);
}

// ---- row widget ---------------------------------------------------------------------------------

void TestCheckoutSummary::rowWidget_stripes_data()
{
    QTest::addColumn<int>("zeile");
    QTest::addColumn<bool>("alternate");
    // Even row indexes take the alternate colour, so the first row of the page is already a tinted
    // one.
    QTest::newRow("0") << 0 << true;
    QTest::newRow("1") << 1 << false;
    QTest::newRow("2") << 2 << true;
}

void TestCheckoutSummary::rowWidget_stripes()
{
    QFETCH(int, zeile);
    QFETCH(bool, alternate);
    QPalette application = QGuiApplication::palette();
    // Two unmistakable colours make sure that the row reads the application palette; default
    // colours could be equal or close to each other.
    application.setColor(QPalette::AlternateBase, QColor(10, 20, 30));
    application.setColor(QPalette::Base, QColor(200, 210, 220));
    // The palette has to be in place before the row is built below, since the row picks its
    // background from it.
    QGuiApplication::setPalette(application);
    ZusammenfassungOrderStruct z;
    z.Zeile = zeile;
    OrderItemZusammenfassung row(nullptr, z);
    QVERIFY(row.autoFillBackground());
    const QColor expected = alternate ? QColor(10, 20, 30) : QColor(200, 210, 220);
    // All three colour groups are checked, so a stripe keeps its colour when the window loses
    // focus or the row is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        QCOMPARE(row.palette().color(group, QPalette::Window), expected);
    // The application palette is global; resetting it keeps the test colours out of the tests that
    // follow.
    QGuiApplication::setPalette(QPalette());
}

void TestCheckoutSummary::rowWidget_columns()
{
    // The values follow the member order of the struct, with the row index last; inserting a
    // member in between would shift them silently among the text columns.
    ZusammenfassungOrderStruct z{QStringLiteral("Foto<br/>Poster"), QStringLiteral("2<br/>1"), QStringLiteral("1,00 €"),
                                 QString(), QStringLiteral("2,00 €"), 0};
    OrderItemZusammenfassung row(nullptr, z);
    row.resize(600, 100);
    // Child widths are meaningful only after the layout has run, which showing the row brings
    // about.
    row.show();
    QCOMPARE(row.objectName(), QStringLiteral("OrderItemZusammenfassung"));
    QCOMPARE(row.ui->lbArtName->text(), z.ArtName);
    QCOMPARE(row.ui->lbMenge->text(), z.Menge);
    QVERIFY(row.ui->lbRabatt->text().isEmpty());
    QCOMPARE(row.ui->lbGesamtpreis->text(), z.Gesamtpreis);
    // The fixed columns take at most 50 + 75 + 70 + 95 = 290 of the 600 pixels; the article name
    // gets the rest.
    const QList<QPair<QLabel*, int>> widths{{row.ui->lbMenge, 50}, {row.ui->lbEinzelpreis, 75},
                                            {row.ui->lbRabatt, 70}, {row.ui->lbGesamtpreis, 95}};
    for (const auto& [label, width] : widths) {
        QCOMPARE(label->maximumWidth(), width);
        QVERIFY(label->width() <= width);
        QVERIFY(label->wordWrap());
    }
    QVERIFY(row.ui->lbArtName->width() > 95);
    // Two lines in the article and the quantity column stand side by side.
    QCOMPARE(row.ui->lbArtName->textFormat(), Qt::AutoText);
    // With AutoText a label interprets tags only if this check holds, so the break tag must be
    // recognised for the lines to be shown below each other.
    QVERIFY(Qt::mightBeRichText(z.ArtName));
    QLabel single(QStringLiteral("Foto"));
    QVERIFY(row.ui->lbArtName->sizeHint().height() > single.sizeHint().height());
    // Equal height for two lines in both columns keeps each quantity level with its article.
    QCOMPARE(row.ui->lbArtName->sizeHint().height(), row.ui->lbMenge->sizeHint().height());
}

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
KV_TEST_MAIN(TestCheckoutSummary)
#include "tst_checkout_summary.moc"
