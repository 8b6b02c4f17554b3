// The cart collects its order document when Next leaves the payment page:
// the cart's entries, its entry widgets' additional articles, its additional
// shipping articles, the checked shipping option or pickup, and the payment
// keys already in the document.

#include "KvKit.h"

#include "CheckoutTestSupport.h"
#include "OrderItemZusammenfassung.h"
#include "SettingsAccess.h"

#include "ui_CartDialog.h"

#include <QRadioButton>
#include <QStackedWidget>

#include <memory>

using namespace checkout;

namespace {

// Returns a copy of the map under "data", so a change to it reaches the dialog only once it is
// inserted into orderMapOf(dialog) again.
QVariantMap orderData(CartDialog* dialog)
{
    return orderMapOf(dialog).value(QStringLiteral("data")).toMap();
}

// Keeps order and duplicates. An entry without "ArtNr" yields an empty string instead of being
// skipped, so a nameless entry makes the comparison with the expected list fail.
QStringList artNrs(const QVariantList& entries)
{
    QStringList numbers;
    for (const QVariant& entry : entries)
        numbers.append(entry.toMap().value(QStringLiteral("ArtNr")).toString());
    return numbers;
}

} // namespace

class TestCheckoutOrderDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void paymentNext_collectsDocument_data();
    void paymentNext_collectsDocument();
    void unknownAdditionalArticle_leavesNoTrace();

private:
    // Fetched once in initTestCase and shared by all tests, so a test that needs a changed article
    // puts an OverlayPreis on top instead.
    PreisInterface* preis = nullptr;
    // Set only by the test that needs an altered article. The dialog gets a raw pointer to it, so
    // it has to outlive the dialog.
    std::unique_ptr<OverlayPreis> overlay;
    // Becomes null if the dialog is destroyed elsewhere, which keeps the delete in cleanup valid.
    QPointer<CartDialog> dialog;
    kvtest::ModalAnswerer* answerer = nullptr;
};

void TestCheckoutOrderDocument::initTestCase()
{
    preis = samplePreis();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutOrderDocument::init()
{
    // Each data row starts from empty settings and an empty data folder; otherwise a "Versand/Typ"
    // stored by the previous row would still be there.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    answerer = new kvtest::ModalAnswerer(this);
}

void TestCheckoutOrderDocument::cleanup()
{
    // Runs after a failed check too, so each member may still be null here. The dialog goes first
    // because it may hold the overlay's pointer, which is released last.
    delete dialog.data();
    endOwnersRun();
    delete answerer;
    answerer = nullptr;
    overlay.reset();
}

void TestCheckoutOrderDocument::paymentNext_collectsDocument_data()
{
    QTest::addColumn<bool>("pickup");
    QTest::addColumn<double>("voucher"); // a money voucher's value; 0: none
    QTest::newRow("shipping") << false << 0.0;
    QTest::newRow("pickup") << true << 0.0;
    QTest::newRow("shipping, money voucher of 5") << false << 5.0;
}

void TestCheckoutOrderDocument::paymentNext_collectsDocument()
{
    QFETCH(bool, pickup);
    QFETCH(double, voucher);
    // Two photo sets (each charged a photo box once) and a poster (with a
    // shipping tube among the additional shipping articles).
    QVERIFY(writeOrderFile(QStringLiteral("1700000000101.dat"),
                           {orderLine(preis, QStringLiteral("SET1015"), 2, QStringLiteral("1700000000101"))},
                           {{QStringLiteral("OrderTitel"), QStringLiteral("Set eins")}}));
    QVERIFY(writeOrderFile(QStringLiteral("1700000000102.dat"),
                           {orderLine(preis, QStringLiteral("P4060"), 1, QStringLiteral("1700000000102")),
                            orderLine(preis, QStringLiteral("A1015"), 3, QStringLiteral("1700000000102"))}));
    QVERIFY(writeOrderFile(QStringLiteral("1700000000103.dat"),
                           {orderLine(preis, QStringLiteral("SET1015"), 1, QStringLiteral("1700000000103"))}));
    dialog = startDialog(nullptr, preis);
    dialog->show();
    Ui::CartDialog* ui = dialog->ui;
    // One cart entry per order file, however many lines the file has.
    QCOMPARE(dialog->cartOrders.size(), 3);

    // Jumps straight to the payment page; a successful Next then leads to index 4.
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbKaufAufRechnung->setChecked(true);
    if (pickup)
        ui->rbAbholung->setChecked(true);
    // The shipping buttons carry their article number as object name. V01 is checked in the pickup
    // row too, so its absence from Misc there comes from the pickup choice and not from an
    // unchecked option.
    QRadioButton* standard = ui->gbVersand->findChild<QRadioButton*>(QStringLiteral("V01"));
    QVERIFY(standard);
    QVERIFY(standard->isChecked());
    QVariantMap data = orderData(dialog);
    // Planted before Next although the order is paid by invoice: collecting must add to the
    // document and keep keys it did not write.
    data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("paymentID"), QStringLiteral("PAY-9")}});
    if (voucher > 0) {
        ui->edGutscheinCode->setText(QStringLiteral("FUENF"));
        data.insert(QStringLiteral("gutschein"),
                    QVariantMap{{QStringLiteral("valid"), true}, {QStringLiteral("code"), QStringLiteral("FUENF")},
                                {QStringLiteral("typ"), QStringLiteral("euro")}, {QStringLiteral("restwert"), voucher},
                                {QStringLiteral("artnr"), QString()}, {QStringLiteral("mindestbw"), 0},
                                {QStringLiteral("vkfrei"), false}});
    }
    // Puts the edited copy back; without this the dialog would see neither the PayPal key nor the
    // voucher.
    orderMapOf(dialog).insert(QStringLiteral("data"), data);

    // Read before Next, when it includes neither shipping nor voucher; the expected sum below adds
    // both.
    const float total = dialog->gesamtpreis;
    ui->ButtonNext->click();
    QCOMPARE(answerer->count(), 0);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);

    data = orderData(dialog);
    QStringList expectedOrders;
    // Expected numbers come from the cart itself, so the check does not depend on the order in
    // which the files were loaded.
    for (const CartOrderStruct& entry : dialog->cartOrders) {
        for (const OrderItem& line : entry.orders)
            expectedOrders.append(line.Artikel.ArtNr);
    }
    QCOMPARE(artNrs(data.value(QStringLiteral("Orders")).toList()), expectedOrders);
    // The sequence matters: widget articles, shipping articles, shipping option, voucher. SETBOX
    // appears twice, once for each of the two set lines, although their quantities add up to 2 + 1
    // = 3.
    QStringList expectedMisc{QStringLiteral("SETBOX"), QStringLiteral("SETBOX"), QStringLiteral("VPK02")};
    if (!pickup)
        expectedMisc.append(QStringLiteral("V01"));
    if (voucher > 0)
        expectedMisc.append(QStringLiteral("01105"));
    QCOMPARE(artNrs(data.value(QStringLiteral("Misc")).toList()), expectedMisc);
    QCOMPARE(data.value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("rechnung"));
    QCOMPARE(data.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("paymentID")).toString(),
             QStringLiteral("PAY-9"));
    const double versand = pickup ? 0.0 : preis->GetArtikel(QStringLiteral("V01")).Preis;
    // The cart's own voucher discount comes off the total.
    QCOMPARE(data.value(QStringLiteral("summe")).toFloat(), float(double(total) + versand - voucher));
    // The voucher is the last Misc entry, with its value as a negative price: 5.0 gives P = -5.0
    // and leaves 5 - 5 = 0 as "restwert_neu".
    if (voucher > 0) {
        QCOMPARE(data.value(QStringLiteral("Misc")).toList().last().toMap().value(QStringLiteral("P")).toDouble(),
                 -voucher);
        QCOMPARE(data.value(QStringLiteral("gutschein")).toMap().value(QStringLiteral("restwert_neu")).toDouble(), 0.0);
    }
    // The document names the shipping by the button's visible text and has no such key for pickup,
    // while the settings keep the article number or "Abholung".
    QCOMPARE(data.contains(QStringLiteral("versandtyp")), !pickup);
    if (!pickup)
        QCOMPARE(data.value(QStringLiteral("versandtyp")).toString(), standard->text());
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Versand/Typ")).toString(),
             pickup ? QStringLiteral("Abholung") : QStringLiteral("V01"));
}

void TestCheckoutOrderDocument::unknownAdditionalArticle_leavesNoTrace()
{
    // A print whose article asks for an additional article that the price
    // list does not know, next to a photo set with its photo box.
    overlay = std::make_unique<OverlayPreis>(preis);
    ArtikelStruct print = preis->GetArtikel(QStringLiteral("A1015"));
    QVERIFY(!print.ArtNr.isEmpty());
    // Changes a local copy only. It keeps the number A1015, so the overlay answers with it in
    // place of the listed article.
    print.Zusatzartikel = QStringLiteral("ZZ404");
    // The price list reports an unknown number as an article with an empty ArtNr; the test depends
    // on ZZ404 being such a number.
    QVERIFY(preis->GetArtikel(print.Zusatzartikel).ArtNr.isEmpty());
    overlay->overrides.insert(print.ArtNr, print);
    QVERIFY(writeOrderFile(QStringLiteral("1700000000104.dat"),
                           {orderLine(overlay.get(), QStringLiteral("A1015"), 2, QStringLiteral("1700000000104")),
                            orderLine(overlay.get(), QStringLiteral("SET1015"), 1, QStringLiteral("1700000000104"))}));
    dialog = startDialog(nullptr, overlay.get());
    dialog->show();
    Ui::CartDialog* ui = dialog->ui;
    QCOMPARE(dialog->cartOrders.size(), 1);

    ui->stackedWidget->setCurrentIndex(3);
    ui->rbKaufAufRechnung->setChecked(true);
    // With pickup no shipping article joins Misc, which leaves the photo box as the only expected
    // entry.
    ui->rbAbholung->setChecked(true);
    ui->ButtonNext->click();
    QCOMPARE(answerer->count(), 0);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);

    // The order document: the photo box, no entry without an article.
    const QVariantList misc = orderData(dialog).value(QStringLiteral("Misc")).toList();
    QCOMPARE(artNrs(misc), QStringList{QStringLiteral("SETBOX")});

    // The summary: every row names its article.
    QWidget* page = ui->scrollAreaZusammenfassung->widget();
    QVERIFY(page);
    const QList<OrderItemZusammenfassung*> rows = page->findChildren<OrderItemZusammenfassung*>();
    // Without a row the loop below would check nothing and still pass.
    QVERIFY(!rows.isEmpty());
    QStringList names;
    for (OrderItemZusammenfassung* row : rows) {
        // A nameless row has no name to report, so the failure message shows its price.
        QVERIFY2(!row->zusammenfassung.ArtName.isEmpty(), qPrintable(row->zusammenfassung.Gesamtpreis));
        names.append(row->zusammenfassung.ArtName);
    }
    // The known photo box must still have its row: leaving out the unknown article may not take
    // its neighbour along.
    QVERIFY2(names.contains(preis->GetArtikel(QStringLiteral("SETBOX")).Bezeichnung),
             qPrintable(names.join(QLatin1Char('|'))));
}

KV_TEST_MAIN(TestCheckoutOrderDocument)
#include "tst_checkout_orderdocument.moc"
