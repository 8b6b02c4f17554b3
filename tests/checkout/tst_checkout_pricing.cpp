// The cart's contents, totals and shipping choices: order files read into
// entries, deletion and hand-back of entries, the price refresh, the running
// total with its additional shipping articles and the invoice limit, and the
// shipping options with the Saturday rule and the small-order note.

#include "KvKit.h"

#include "CheckoutTestSupport.h"
#include "SettingsAccess.h"

#include "CartScrollArea.h"
#include "OrderItemWidget.h"
#include "OrderItemZusammenfassung.h"
#include "ui_CartDialog.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

using namespace checkout;

namespace {

// Compared character by character in smallOrder_markerAndNote(), so the markup, the line break and
// the spacing are part of the expectation. The dialog must build exactly this text.
const QString kNote = QStringLiteral(
    "<font size=2 >* Bitte beachten Sie, das wir uns bei kleineren Sendungen und der Auswahl Standardversand<br>, "
    "den Versand als Maxibrief der Deutschen Post AG vorbehalten.</font>");

// Reduces the entries to their titles in list order, so that one comparison checks both which
// entries are present and their sequence.
QStringList titles(const QList<CartOrderStruct>& entries)
{
    QStringList result;
    for (const CartOrderStruct& entry : entries)
        result << entry.OrderTitel;
    return result;
}

// Looks the labels up by object name below the widget inside the list's scroll area, so the dialog
// must have been started first. The pointers are fetched anew on each call because a total update
// can remove labels.
QList<QLabel*> addLabels(CartDialog* dialog)
{
    return dialog->cartList->widget()->findChildren<QLabel*>(QStringLiteral("AddArtikelLabel"));
}

// The dialog puts the shipping article's number into the object name of its radio button.
// Comparing the names therefore checks which articles are offered and, as a list, their order.
QStringList optionNames(CartDialog* dialog)
{
    QStringList names;
    for (QRadioButton* option : dialog->ui->gbVersand->findChildren<QRadioButton*>())
        names << option->objectName();
    return names;
}

} // namespace

// Tests prepare order files and stored settings first and call start() afterwards, because the
// dialog takes its entries from the files while starting. They then drive the dialog's own slots
// and members directly, mostly without clicking through the pages.
class TestCheckoutPricing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Contents.
    void orderFiles_sortedIgnoringCase_plainFilesOnly();
    void orderFiles_lineIdFromFileName_data();
    void orderFiles_lineIdFromFileName();
    void orderFiles_mapsFromFileNotMemory();
    void orderFiles_unreadableGivesEmptyEntry();
    void deleteOrder_data();
    void deleteOrder();
    void deleteOrder_lastEntryDisablesNext();
    void next_needsAnEntryWithLines();
    void priceRefresh_takesPluginPricesOnly();

    // Totals.
    void additionalArticle_countedOncePerNumber();
    void additionalArticle_removeUnknownChangesNothing();
    void additionalArticle_zeroOrNegativePrice();
    void total_zeroOrBelowShowsZero();
    void invoiceLimit_data();
    void invoiceLimit();
    void netPrices_useNetArticlePrices();
    void cartEntries_shippingArticlesSurviveRefreshes();
    void promotion_chargedAsShown_data();
    void promotion_chargedAsShown();

    // Shipping.
    void saturdayRule_data();
    void saturdayRule();
    void shippingGroupWithoutFlag_neverOffered();
    void smallOrder_markerAndNote_data();
    void smallOrder_markerAndNote();
    void storedChoice_checked_data();
    void storedChoice_checked();
    void rebuild_replacesOptionsKeepsCaption();

private:
    // Without an argument the dialog works with the shared sample plugin. A test that needs
    // changed or additional articles passes its own overlay instead.
    CartDialog* start(PreisInterface* withPreis = nullptr);

    // Fetched once and shared by the tests of this class, so it must stay unchanged. Other prices
    // are laid over it with OverlayPreis.
    PreisInterface* preis = nullptr;
    // A QPointer turns null when the dialog is destroyed. A test may therefore delete the dialog
    // itself and start another one, and cleanup() still works.
    QPointer<CartDialog> dialog;
};

void TestCheckoutPricing::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so they can use the plugin without
    // checking the pointer again.
    preis = samplePreis();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutPricing::init()
{
    // Qt Test runs init() before each test function and before each data row. Without the
    // clearing, a stored net price setting, a shipping choice or an order file of one row would
    // change the result of the next.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
}

void TestCheckoutPricing::cleanup()
{
    // Also correct when a test has failed before start() or has already deleted its dialog, since
    // the pointer is null then and deleting null does nothing. The dialog goes before the run is
    // ended.
    delete dialog.data();
    endOwnersRun();
}

CartDialog* TestCheckoutPricing::start(PreisInterface* withPreis)
{
    dialog = startDialog(nullptr, withPreis ? withPreis : preis);
    return dialog;
}

// ---- contents --------------------------------------------------------------

void TestCheckoutPricing::orderFiles_sortedIgnoringCase_plainFilesOnly()
{
    // The files are written as b, A, c and expected as A, b, c, so the result can't come from the
    // order of creation. Each title repeats the base name of its file, which makes the sequence
    // readable from the entries.
    for (const QString& name : {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("c")}) {
        QVERIFY(writeOrderFile(name + QStringLiteral(".dat"),
                               {orderLine(preis, QStringLiteral("A1015"), 1, QStringLiteral("1700000000100"))},
                               {{QStringLiteral("OrderTitel"), name}}));
    }
    QDir orders(ordersPath());
    // Two things that match the name pattern but must not become entries: a directory and a link.
    // The link points to A.dat, so following it would show up as a second title A.
    QVERIFY(orders.mkdir(QStringLiteral("d.dat")));
    QVERIFY(QFile::link(orders.filePath(QStringLiteral("A.dat")), orders.filePath(QStringLiteral("e.dat"))));
    start();
    QCOMPARE(titles(dialog->cartOrders), (QStringList{"A", "b", "c"}));
    QCOMPARE(dialog->cartList->findChildren<OrderItemWidget*>().size(), 3);
}

void TestCheckoutPricing::orderFiles_lineIdFromFileName_data()
{
    // An empty lineAid stands for lines stored without an id. The file name then supplies it, cut
    // at its first dot: a.b.dat gives a, not a.b. An id already in the lines takes precedence over
    // the file name.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("lineAid");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no id in the lines") << QStringLiteral("123.dat") << QString() << QStringLiteral("123");
    QTest::newRow("first dot ends the id") << QStringLiteral("a.b.dat") << QString() << QStringLiteral("a");
    QTest::newRow("id in the lines wins") << QStringLiteral("123.dat") << QStringLiteral("999")
                                          << QStringLiteral("999");
}

void TestCheckoutPricing::orderFiles_lineIdFromFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QString, lineAid);
    QFETCH(QString, expected);
    // Two lines with different articles and quantities share one id, so the test sees that the id
    // reaches both lines and that the lines keep their order within the entry.
    QVERIFY(writeOrderFile(fileName, {orderLine(preis, QStringLiteral("A1015"), 2, lineAid),
                                      orderLine(preis, QStringLiteral("A0913"), 1, lineAid)}));
    start();
    // The sizes are checked before first() and at(), which must not be used on an empty or too
    // short list. QCOMPARE leaves the function on a mismatch.
    QCOMPARE(dialog->cartOrders.size(), 1);
    const CartOrderStruct& entry = dialog->cartOrders.first();
    QCOMPARE(entry.orders.size(), 2);
    for (const OrderItem& line : entry.orders)
        QCOMPARE(line.AID, expected);
    QCOMPARE(entry.orders.at(0).Artikel.ArtNr, QStringLiteral("A1015"));
    QCOMPARE(entry.orders.at(0).Menge, 2);
    QCOMPARE(entry.orders.at(1).Artikel.ArtNr, QStringLiteral("A0913"));
}

// Reads the same document by two routes. From a file, both maps arrive in the entry; from a byte
// array, FBMAP arrives but EBMap stays empty.
void TestCheckoutPricing::orderFiles_mapsFromFileNotMemory()
{
    const QVariantMap fb{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020")}};
    const QVariantMap eb{{QStringLiteral("BB15-3020"), 2}};
    QVERIFY(writeOrderFile(QStringLiteral("1700000000200.dat"), {orderLine(preis, QStringLiteral("FBS3020"), 1, QString())},
                           {{QStringLiteral("OrderTitel"), QStringLiteral("Buch")},
                            {QStringLiteral("FBMAP"), fb},
                            {QStringLiteral("EBMap"), eb}}));
    // The second file has no maps and is read after the first. Its entry must have empty ones, so
    // nothing may be carried over from the entry before.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000201.dat"), {orderLine(preis, QStringLiteral("A1015"), 1, QString())}));
    start();
    QCOMPARE(dialog->cartOrders.size(), 2);
    QCOMPARE(dialog->cartOrders.at(0).FBMAP, fb);
    QCOMPARE(dialog->cartOrders.at(0).EBMap, eb);
    QCOMPARE(dialog->cartOrders.at(1).FBMAP, QVariantMap());
    QCOMPARE(dialog->cartOrders.at(1).EBMap, QVariantMap());

    QFile file(QDir(ordersPath()).filePath(QStringLiteral("1700000000200.dat")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The bytes are those of the file just read, but no file name comes with them. The line was
    // stored without an id, so its AID stays empty here.
    const CartOrderStruct fromMemory = dialog->LoadFromByteArray(&bytes);
    QCOMPARE(fromMemory.OrderTitel, QStringLiteral("Buch"));
    QCOMPARE(fromMemory.FBMAP, fb);
    QCOMPARE(fromMemory.EBMap, QVariantMap());
    QCOMPARE(fromMemory.orders.size(), 1);
    QCOMPARE(fromMemory.orders.first().AID, QString());

    // The public slot adds such a document as one more entry.
    dialog->AddOrder(&bytes);
    // Two entries from the files plus one from AddOrder() make three. LoadFromByteArray() above
    // only returned its result; had it added an entry as well, the count would be four.
    QCOMPARE(dialog->cartOrders.size(), 3);
    QCOMPARE(dialog->cartOrders.last().OrderTitel, QStringLiteral("Buch"));
    QCOMPARE(dialog->cartList->findChildren<OrderItemWidget*>().size(), 3);
}

// A file that can't be used still counts as an entry, but one without lines and maps. It must
// neither be dropped nor stop the files after it from being read.
void TestCheckoutPricing::orderFiles_unreadableGivesEmptyEntry()
{
    // init() has removed the data directory, and this file is written directly with QFile, which
    // doesn't create missing directories.
    QDir().mkpath(ordersPath());
    QFile broken(QDir(ordersPath()).filePath(QStringLiteral("1700000000300.dat")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("{ this is not json");
    broken.close();
    JsonSerializer serializer;
    // The second kind of bad content: the document is well formed, but orders holds a string where
    // a list belongs. The dialog has to treat it like an entry with no lines.
    QVERIFY(serializer.saveVariant(QVariantMap{{QStringLiteral("orders"), QStringLiteral("no list")}},
                                   QDir(ordersPath()).filePath(QStringLiteral("1700000000301.dat")), QString()));
    start();
    QCOMPARE(dialog->cartOrders.size(), 2);
    for (const CartOrderStruct& entry : dialog->cartOrders) {
        QVERIFY(entry.orders.isEmpty());
        QVERIFY(entry.FBMAP.isEmpty());
    }
    // The first entry belongs to the file with the broken text, as 1700000000300 sorts before
    // 1700000000301.
    QCOMPARE(dialog->cartOrders.first().OrderTitel, QString());
}

void TestCheckoutPricing::deleteOrder_data()
{
    // The rows name the titles expected to remain. The id 1700000000111 is in the lines of a and
    // c, so both go, although the file of c has another name. Entry d has no lines, so only its
    // file name 1700000000444 can identify it. The line id X1 isn't matched by x1.
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("unknown id") << QStringLiteral("1700000000999") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("id of two entries") << QStringLiteral("1700000000111") << QStringList{"b", "d"};
    QTest::newRow("other case is another id") << QStringLiteral("x1") << QStringList{"a", "b", "c", "d"};
    QTest::newRow("entry without lines by its file") << QStringLiteral("1700000000444")
                                                     << QStringList{"a", "b", "c"};
}

void TestCheckoutPricing::deleteOrder()
{
    QFETCH(QString, id);
    QFETCH(QStringList, left);
    // In a, the file name and the line id agree; in b and c they differ. This separates deletion
    // by line id from deletion by file name.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000111.dat"),
                           {orderLine(preis, QStringLiteral("A1015"), 1, QStringLiteral("1700000000111"))},
                           {{QStringLiteral("OrderTitel"), QStringLiteral("a")}}));
    QVERIFY(writeOrderFile(QStringLiteral("1700000000222.dat"),
                           {orderLine(preis, QStringLiteral("A1015"), 1, QStringLiteral("X1"))},
                           {{QStringLiteral("OrderTitel"), QStringLiteral("b")}}));
    QVERIFY(writeOrderFile(QStringLiteral("1700000000333.dat"),
                           {orderLine(preis, QStringLiteral("A0913"), 1, QStringLiteral("1700000000111"))},
                           {{QStringLiteral("OrderTitel"), QStringLiteral("c")}}));
    QVERIFY(writeOrderFile(QStringLiteral("1700000000444.dat"), {}, {{QStringLiteral("OrderTitel"), QStringLiteral("d")}}));
    start();
    QCOMPARE(titles(dialog->cartOrders), (QStringList{"a", "b", "c", "d"}));
    dialog->DeleteOrder(id);
    QCOMPARE(titles(dialog->cartOrders), left);
    // Holds for each row because at least one entry with lines is left over: a, b or both.
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
}

void TestCheckoutPricing::deleteOrder_lastEntryDisablesNext()
{
    QVERIFY(writeOrderFile(QStringLiteral("1700000000111.dat"),
                           {orderLine(preis, QStringLiteral("A1015"), 1, QStringLiteral("1700000000111"))}));
    start();
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    // The list reports the customer's deletion.
    emit dialog->cartList->SendOrderDelete(QStringLiteral("1700000000111"));
    QVERIFY(dialog->cartOrders.isEmpty());
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    // Nothing left: a further deletion changes nothing.
    dialog->DeleteOrder(QStringLiteral("1700000000111"));
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
}

// The Next button depends on whether some entry has lines, not on the number of entries. One empty
// entry isn't enough, while an empty one beside a filled one is.
void TestCheckoutPricing::next_needsAnEntryWithLines()
{
    QVERIFY(writeOrderFile(QStringLiteral("1700000000444.dat"), {}));
    start();
    QCOMPARE(dialog->cartOrders.size(), 1);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    // Only the dialog is discarded; the order file stays on disk. The second start therefore reads
    // the empty entry again along with the new one, which gives the two entries expected below.
    delete dialog.data();

    QVERIFY(writeOrderFile(QStringLiteral("1700000000445.dat"),
                           {orderLine(preis, QStringLiteral("A1015"), 1, QString())}));
    start();
    QCOMPARE(dialog->cartOrders.size(), 2);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    // Deleting the entry with lines leaves only the empty one.
    dialog->DeleteOrder(QStringLiteral("1700000000445"));
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
}

// Changes an article after the order has been read and then asks for a refresh. Both prices must
// follow the plugin, while the article name, the quantity and the stored form of the line stay as
// they were.
void TestCheckoutPricing::priceRefresh_takesPluginPricesOnly()
{
    OverlayPreis overlay(preis);
    QVERIFY(writeOrderFile(QStringLiteral("1700000000500.dat"),
                           {orderLine(preis, QStringLiteral("A1015"), 7, QString()),
                            orderLine(preis, QStringLiteral("P4060"), 1, QString())}));
    start(&overlay);
    // Taken before the refresh, because the lines are updated in place in the dialog's list.
    QList<QVariant> before;
    for (const OrderItem& line : dialog->cartOrders.first().orders)
        before << line.toVariant();
    ArtikelStruct changed = preis->GetArtikel(QStringLiteral("A1015"));
    changed.Preis = 0.42;
    changed.PreisNetto = 0.35;
    changed.Bezeichnung = QStringLiteral("anders");
    // Inserted only after start(), so the dialog has read its lines with the old data and the
    // refresh is what brings in the new prices.
    overlay.overrides.insert(changed.ArtNr, changed);

    dialog->PriceRefreshOrderListe();
    const QList<OrderItem>& lines = dialog->cartOrders.first().orders;
    QCOMPARE(lines.size(), 2);
    // Runs over both lines: A1015 has an override, P4060 doesn't and must match the plugin's
    // normal price. The unchanged toVariant() shows that a price update doesn't alter what a line
    // converts to.
    for (int i = 0; i < lines.size(); ++i) {
        const ArtikelStruct current = overlay.GetArtikel(lines.at(i).Artikel.ArtNr);
        QCOMPARE(lines.at(i).Artikel.Preis, current.Preis);
        QCOMPARE(lines.at(i).Artikel.PreisNetto, current.PreisNetto);
        QCOMPARE(lines.at(i).toVariant(), before.at(i));
    }
    QCOMPARE(lines.first().Artikel.Preis, 0.42);
    // Only the prices: the name stays as read.
    QCOMPARE(lines.first().Artikel.Bezeichnung, preis->GetArtikel(QStringLiteral("A1015")).Bezeichnung);
    QCOMPARE(lines.first().Menge, 7);
}

// ---- totals ------------------------------------------------------------------

void TestCheckoutPricing::additionalArticle_countedOncePerNumber()
{
    start();
    const QStringList pack{QStringLiteral("VPK02")};
    // The first argument is the new sum of the goods and replaces the earlier one; it isn't added.
    // After 10 and then 30, the total is 30 + 2.50 = 32.50, with the roll charged once although it
    // was brought in twice.
    dialog->GetGesamtpreis(10.0f, pack, false);
    dialog->GetGesamtpreis(30.0f, pack, false);
    QList<QLabel*> labels = addLabels(dialog);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->property("ArtNr").toString(), QStringLiteral("VPK02"));
    QCOMPARE(labels.first()->text(), QStringLiteral("<font size=3><b>+ Versandrolle Poster 2,50€</b></font>"));
    QCOMPARE(labels.first()->palette().color(QPalette::Window), QColor(200, 240, 200));
    QCOMPARE(labels.first()->palette().color(QPalette::WindowText), QColor(20, 70, 20));
    QCOMPARE(dialog->gesamtpreis, 32.5f);
    // The list keeps one mention per call, while label and price appear once per number. The
    // mentions are needed to know when the last order using the article has gone.
    QCOMPARE(dialog->additionalVersandArtikel, (QStringList{"VPK02", "VPK02"}));
    QVERIFY(dialog->sumLabel->text().startsWith(QStringLiteral("<font size=5><b>32,50 €</b></font>")));

    // Takes away one of the two mentions. The remaining one keeps the label and the charge: 20 +
    // 2.50 = 22.50.
    dialog->GetGesamtpreis(20.0f, pack, true);
    QCOMPARE(addLabels(dialog).size(), 1);
    QCOMPARE(dialog->gesamtpreis, 22.5f);

    // The last mention goes, and with it the label and the 2.50, so the total is exactly the sum
    // passed in.
    dialog->GetGesamtpreis(0.0f, pack, true);
    QCOMPARE(addLabels(dialog).size(), 0);
    QCOMPARE(dialog->gesamtpreis, 0.0f);
    QVERIFY(dialog->additionalVersandArtikel.isEmpty());
}

void TestCheckoutPricing::additionalArticle_removeUnknownChangesNothing()
{
    start();
    dialog->GetGesamtpreis(10.0f, {QStringLiteral("VPK02")}, false);
    // VPK01 was not added before, so removing it must leave the mention of VPK02 alone. The total
    // stays at 10 + 2.50 = 12.50.
    dialog->GetGesamtpreis(10.0f, {QStringLiteral("VPK01")}, true);
    QCOMPARE(dialog->additionalVersandArtikel, QStringList{"VPK02"});
    QCOMPARE(dialog->gesamtpreis, 12.5f);
    QCOMPARE(addLabels(dialog).size(), 1);
    // An update without articles keeps the labels and counts them again.
    dialog->GetGesamtpreis(15.0f, {}, false);
    QCOMPARE(dialog->gesamtpreis, 17.5f);
    QCOMPARE(addLabels(dialog).size(), 1);
}

void TestCheckoutPricing::additionalArticle_zeroOrNegativePrice()
{
    OverlayPreis overlay(preis);
    ArtikelStruct credit;
    credit.ArtNr = QStringLiteral("VNEG");
    credit.Bezeichnung = QStringLiteral("Karton gratis");
    // A negative price lowers the total, but the label shows 0,00. Label and total therefore can't
    // be derived from one another.
    credit.Preis = -1.5;
    credit.PreisNetto = -1.26;
    overlay.overrides.insert(credit.ArtNr, credit);
    start(&overlay);
    // The second number has no article behind it. It still gets a label, with an empty name
    // between the two spaces and a price of zero. The total is 10 - 1.50 + 0 = 8.50.
    dialog->GetGesamtpreis(10.0f, {QStringLiteral("VNEG"), QStringLiteral("UNBEKANNT")}, false);
    const QList<QLabel*> labels = addLabels(dialog);
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels.at(0)->text(), QStringLiteral("<font size=3><b>+ Karton gratis 0,00€</b></font>"));
    QCOMPARE(labels.at(1)->text(), QStringLiteral("<font size=3><b>+  0,00€</b></font>"));
    QCOMPARE(dialog->gesamtpreis, 8.5f);
}

void TestCheckoutPricing::total_zeroOrBelowShowsZero()
{
    start();
    dialog->GetGesamtpreis(-5.0f, {}, false);
    // The member keeps the negative value; only the displayed text is held at zero.
    QCOMPARE(dialog->gesamtpreis, -5.0f);
    QCOMPARE(dialog->sumLabel->text(),
             QStringLiteral("<font size=5><b>0,00 €</b></font><font size=2> inkl. MwSt.&nbsp; <br>zzgl. "
                            "Versandkosten&nbsp; </font>"));
    // Checks the German number format with a thousands point and a decimal comma, and that the
    // display recovers after a total below zero.
    dialog->GetGesamtpreis(1234.5f, {}, false);
    QVERIFY(dialog->sumLabel->text().startsWith(QStringLiteral("<font size=5><b>1.234,50 €</b></font>")));
}

void TestCheckoutPricing::invoiceLimit_data()
{
    // The limit of 100 is inclusive. Above it, the option is disabled and also loses its check
    // mark, so a disabled payment type can't stay selected. Up to the limit, the earlier choice is
    // left as it was, including an unchecked one.
    QTest::addColumn<float>("total");
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checkedAfter");
    QTest::newRow("at the limit, checked") << 100.0f << true << true << true;
    QTest::newRow("at the limit, unchecked") << 100.0f << false << true << false;
    QTest::newRow("one cent above") << 100.01f << true << false << false;
    QTest::newRow("below") << 12.0f << true << true << true;
}

void TestCheckoutPricing::invoiceLimit()
{
    QFETCH(float, total);
    QFETCH(bool, checkedBefore);
    QFETCH(bool, enabled);
    QFETCH(bool, checkedAfter);
    start();
    QRadioButton* invoice = dialog->ui->rbKaufAufRechnung;
    invoice->setChecked(checkedBefore);
    dialog->GetGesamtpreis(total, {}, false);
    QCOMPARE(invoice->isEnabled(), enabled);
    QCOMPARE(invoice->isChecked(), checkedAfter);
    // The text starts with ten spaces and has two before the euro sign. It is the same in each
    // row, whether or not the option is enabled.
    QCOMPARE(invoice->text(),
             QString(10, QLatin1Char(' ')) + QStringLiteral("Zahlung per Rechnung (bis 100,00  € Rechnungswert)"));
}

void TestCheckoutPricing::netPrices_useNetArticlePrices()
{
    // Stored before the dialog exists, so that the setting is already in place whenever the dialog
    // reads it.
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
    start();
    dialog->GetGesamtpreis(10.0f, {QStringLiteral("VPK02")}, false);
    // The sum passed in is taken as it is; only the additional article switches to its net price:
    // 10 + 2.10 = 12.10, against 12.50 with gross prices.
    QCOMPARE(dialog->gesamtpreis, 12.1f);
    QVERIFY(dialog->sumLabel->text().contains(QStringLiteral(" exkl. MwSt.")));
    QCOMPARE(addLabels(dialog).first()->text(), QStringLiteral("<font size=3><b>+ Versandrolle Poster 2,10€</b></font>"));
}

void TestCheckoutPricing::cartEntries_shippingArticlesSurviveRefreshes()
{
    // Two poster orders, each bringing the poster roll along.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000601.dat"), {orderLine(preis, QStringLiteral("P4060"), 1, QString())}));
    // Quantity 2 still brings one roll, so the two entries give two mentions of VPK02, not three,
    // and one label.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000602.dat"), {orderLine(preis, QStringLiteral("P4060"), 2, QString())}));
    start();
    QCOMPARE(dialog->additionalVersandArtikel, (QStringList{"VPK02", "VPK02"}));
    QCOMPARE(addLabels(dialog).size(), 1);
    // The total is compared with itself after the refreshes, so no poster price is fixed here. The
    // check against 2.5 makes sure it contains more than the roll alone.
    const float total = dialog->gesamtpreis;
    QVERIFY(total > 2.5f);
    // Repeated on purpose: a refresh that added the articles again without first taking them off
    // would lengthen the list each time, and one that only removed them would lose the label.
    for (int i = 0; i < 3; ++i)
        emit dialog->PriceRefreshSignal();
    QCOMPARE(dialog->additionalVersandArtikel, (QStringList{"VPK02", "VPK02"}));
    QCOMPARE(addLabels(dialog).size(), 1);
    QCOMPARE(dialog->gesamtpreis, total);
}

// The sample catalogue's promotions at several moments: the cart line, the
// cart's total, the order document, the summary and the payment charge the
// price that the article lists show.
void TestCheckoutPricing::promotion_chargedAsShown_data()
{
    // The quantities are above the price steps, so the normal price is the reduced one: 60 pieces
    // of 13x18 cost 60 x 0.25 = 15.00, or 60 x 0.19 = 11.40 with the promotion. For 12 pieces of
    // 20x30 it is 21.48 or 17.88.
    QTest::addColumn<QDateTime>("at"); // invalid: the local clock
    QTest::addColumn<QString>("artNr");
    QTest::addColumn<int>("menge");
    QTest::addColumn<double>("unit");
    const QDateTime today;
    // 13x18: 0,19 € while the promotion runs, else 0,25 € from 50 pieces.
    QTest::newRow("13x18, promotion running") << today << "A1318" << 60 << 0.19;
    QTest::newRow("13x18, promotion not yet started") << QDateTime(QDate(2023, 6, 1), QTime(12, 0)) << "A1318" << 60
                                                      << 0.25;
    // 20x30: 1,49 € while the promotion ran, else 1,79 € from 10 pieces.
    QTest::newRow("20x30, promotion ended") << today << "A2030" << 12 << 1.79;
    QTest::newRow("20x30, promotion running then") << QDateTime(QDate(2020, 6, 15), QTime(12, 0)) << "A2030" << 12
                                                   << 1.49;
}

void TestCheckoutPricing::promotion_chargedAsShown()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, artNr);
    QFETCH(int, menge);
    QFETCH(double, unit);
    // Set up before the order file is written and the dialog started, so that both work at the
    // moment named by the row.
    const kvtest::PriceClockAt clock(at);
    kvtest::ModalAnswerer answerer;
    const QLocale german(QLocale::German, QLocale::Germany);
    const auto money = [&](double value) { return german.toString(value, 'f', 2) + QStringLiteral(" €"); };
    const double total = unit * menge;

    QVERIFY(writeOrderFile(QStringLiteral("1700000000700.dat"),
                           {orderLine(preis, artNr, menge, QStringLiteral("1700000000700"))}));
    start();
    dialog->show();
    auto* entry = dialog->cartList->findChild<OrderItemWidget*>();
    QVERIFY(entry);
    // The suffix _0 belongs to the first line of the entry, which is the only one here.
    QCOMPARE(entry->findChild<QLabel*>(QStringLiteral("EPreisLabel_0"))->text(), money(unit));
    QCOMPARE(entry->findChild<QLabel*>(QStringLiteral("GPreisLabel_0"))->text(), money(total));
    QCOMPARE(dialog->gesamtpreis, float(total));

    // On to the summary, picked up and paid on invoice.
    Ui::CartDialog* ui = dialog->ui;
    // Jumps straight to the page before the summary; a single click on Next then has to reach page
    // 4. The highest total of the rows is 21.48, so the invoice option is within its limit, and
    // with pickup the sum stays that of the goods.
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbKaufAufRechnung->setChecked(true);
    ui->rbAbholung->setChecked(true);
    ui->ButtonNext->click();
    // No modal dialog may have appeared on the way. One would mean that the page change was
    // questioned or refused.
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);

    // value() with a key or index returns an empty variant if nothing is there. A missing order
    // line thus ends in a failed comparison, not in an access outside the list.
    const QVariantMap data = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
    const QVariantMap line = data.value(QStringLiteral("Orders")).toList().value(0).toMap();
    QCOMPARE(line.value(QStringLiteral("ArtNr")).toString(), artNr);
    QCOMPARE(line.value(QStringLiteral("P")).toDouble(), unit);
    QCOMPARE(data.value(QStringLiteral("summe")).toFloat(), float(total));
    QStringList summary;
    // Unit price and total of a row are joined into one string. Comparing the whole list then also
    // proves that the summary has exactly one row.
    for (OrderItemZusammenfassung* row : ui->scrollAreaZusammenfassung->widget()->findChildren<OrderItemZusammenfassung*>())
        summary << row->zusammenfassung.Einzelpreis + QLatin1Char('|') + row->zusammenfassung.Gesamtpreis;
    QCOMPARE(summary, QStringList{money(unit) + QLatin1Char('|') + money(total)});
    // The payment amount has a decimal point and no currency sign, for example 11.40, where the
    // labels show 11,40 €.
    QCOMPARE(dialog->paymentSumme(), QString::number(total, 'f', 2));
}

// ---- shipping ----------------------------------------------------------------

void TestCheckoutPricing::saturdayRule_data()
{
    // The Saturday option is offered on Thursday at either end of the day and on Friday until
    // 06:59. The two Friday rows lie one minute apart to fix the edge: 07:00 itself is too late.
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("offered");
    // 14 December 2026 is a Monday.
    QTest::newRow("Thursday morning") << QDateTime(QDate(2026, 12, 17), QTime(0, 5)) << true;
    QTest::newRow("Thursday evening") << QDateTime(QDate(2026, 12, 17), QTime(23, 59)) << true;
    QTest::newRow("Friday 06:59") << QDateTime(QDate(2026, 12, 18), QTime(6, 59)) << true;
    QTest::newRow("Friday 07:00") << QDateTime(QDate(2026, 12, 18), QTime(7, 0)) << false;
    QTest::newRow("Wednesday") << QDateTime(QDate(2026, 12, 16), QTime(6, 0)) << false;
    QTest::newRow("Saturday") << QDateTime(QDate(2026, 12, 19), QTime(6, 0)) << false;
    QTest::newRow("Monday") << QDateTime(QDate(2026, 12, 14), QTime(6, 0)) << false;
}

void TestCheckoutPricing::saturdayRule()
{
    QFETCH(QDateTime, now);
    QFETCH(bool, offered);
    start();
    // The dialog has already built its options while starting, with its own clock. They must be
    // generated again after the clock is replaced.
    dialog->setClock([now] { return now; });
    dialog->GenerateVersand();
    const QStringList names = optionNames(dialog);
    QCOMPARE(names.contains(QStringLiteral("V04")), offered);
    // V01 doesn't depend on the day. Its presence shows that the options were built, so a missing
    // V04 isn't just an empty list.
    QVERIFY(names.contains(QStringLiteral("V01")));
}

// An article has to meet both conditions to be offered: the group and the flag V. VX has the group
// but only a lower-case v, VY has the flag but another group, and each must stay out.
void TestCheckoutPricing::shippingGroupWithoutFlag_neverOffered()
{
    OverlayPreis overlay(preis);
    ArtikelStruct noFlag;
    noFlag.ArtNr = QStringLiteral("VX");
    noFlag.Bezeichnung = QStringLiteral("Ohne Kennung");
    noFlag.WGNummer = QStringLiteral("0100");
    noFlag.Flags = QStringList{QStringLiteral("SAT"), QStringLiteral("NOPOST"), QStringLiteral("v")};
    overlay.overrides.insert(noFlag.ArtNr, noFlag);
    ArtikelStruct otherGroup = noFlag;
    otherGroup.ArtNr = QStringLiteral("VY");
    otherGroup.WGNummer = QStringLiteral("0200");
    otherGroup.Flags = QStringList{QStringLiteral("V")};
    overlay.overrides.insert(otherGroup.ArtNr, otherGroup);
    start(&overlay);
    // A Thursday, when Saturday delivery is allowed. VX carries SAT, so on another day it could be
    // missing for that reason and the test would prove nothing about the flag V.
    dialog->setClock([] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)); });
    dialog->GenerateVersand();
    QCOMPARE(optionNames(dialog), (QStringList{"V01", "V02", "V03", "V04", "V05"}));
}

void TestCheckoutPricing::smallOrder_markerAndNote_data()
{
    QTest::addColumn<float>("total");
    QTest::addColumn<bool>("small");
    // The small-order rule ends just below 40: 39.99 gets marker and note, 40.00 gets neither.
    QTest::newRow("39.99") << 39.99f << true;
    QTest::newRow("40.00") << 40.0f << false;
}

void TestCheckoutPricing::smallOrder_markerAndNote()
{
    QFETCH(float, total);
    QFETCH(bool, small);
    start();
    dialog->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)); });
    // Set directly after start(), which makes the rule testable without any order.
    // GenerateVersand() reads the member when it builds the options.
    dialog->gesamtpreis = total;
    dialog->GenerateVersand();
    const QList<QRadioButton*> options = dialog->ui->gbVersand->findChildren<QRadioButton*>();
    // The clock stands on a Monday, so V04 is left out and four options remain.
    QCOMPARE(options.size(), 4);
    for (QRadioButton* option : options) {
        const ArtikelStruct artikel = preis->GetArtikel(option->objectName());
        // The star marks options that the note may apply to. Articles with the flag NOPOST don't
        // get one, even in a small order.
        const bool marked = small && !artikel.Flags.contains(QStringLiteral("NOPOST"));
        QCOMPARE(option->text(), QString(10, QLatin1Char(' ')) + QLocale(QLocale::German).toString(artikel.Preis, 'f', 2)
                                     + QStringLiteral(" € - ") + artikel.Bezeichnung
                                     + (marked ? QStringLiteral(" *") : QString()));
        QCOMPARE(option->font().weight(), QFont::Bold);
        QCOMPARE(option->iconSize(), QSize(80, 35));
        QVERIFY(!option->icon().isNull());
    }
    // The loop builds its expectation from the plugin's data; this line fixes one complete text,
    // so a wrong price or name in that data would be noticed.
    QCOMPARE(options.first()->text(), QStringLiteral("          3,95 € - Standardversand") + (small ? QStringLiteral(" *") : QString()));
    const QList<QLabel*> notes = dialog->ui->gbVersand->findChildren<QLabel*>();
    QCOMPARE(notes.size(), small ? 1 : 0);
    if (small) {
        QCOMPARE(notes.first()->text(), kNote);
        // The note has to be the last item in the layout, below the options it explains.
        QCOMPARE(dialog->ui->gbVersand->layout()->indexOf(notes.first()), dialog->ui->gbVersand->layout()->count() - 1);
    }
}

void TestCheckoutPricing::storedChoice_checked_data()
{
    // A stored value counts only if an option with that name is being offered. Pickup isn't among
    // the shipping options and V04 isn't offered on the Monday used here, so both fall back to the
    // first option, as does an empty store.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    QTest::newRow("second option") << QStringLiteral("V02") << QStringLiteral("V02");
    QTest::newRow("nothing stored") << QString() << QStringLiteral("V01");
    QTest::newRow("pickup stored") << QStringLiteral("Abholung") << QStringLiteral("V01");
    QTest::newRow("no longer offered") << QStringLiteral("V04") << QStringLiteral("V01");
}

void TestCheckoutPricing::storedChoice_checked()
{
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    // For the empty row the key is left out altogether instead of being stored as an empty string.
    if (!stored.isEmpty())
        kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), stored);
    start();
    dialog->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)); });
    dialog->GenerateVersand();
    // Collects the names of the checked options instead of looking at one, so the comparison also
    // fails if none or several are checked.
    QStringList on;
    for (QRadioButton* option : dialog->ui->gbVersand->findChildren<QRadioButton*>()) {
        if (option->isChecked())
            on << option->objectName();
    }
    QCOMPARE(on, QStringList{checked});
}

void TestCheckoutPricing::rebuild_replacesOptionsKeepsCaption()
{
    start();
    // The first build is the fullest one: Thursday brings V04 and a total of 10 brings the note.
    // The second, on Monday with 50, needs neither, so anything left over from the first would
    // show.
    dialog->setClock([] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)); });
    dialog->gesamtpreis = 10.0f;
    dialog->GenerateVersand();
    QCOMPARE(optionNames(dialog).size(), 5);
    dialog->setClock([] { return QDateTime(QDate(2026, 12, 14), QTime(10, 0)); });
    dialog->gesamtpreis = 50.0f;
    dialog->GenerateVersand();
    QCOMPARE(optionNames(dialog), (QStringList{"V01", "V02", "V03", "V05"}));
    QCOMPARE(dialog->ui->gbVersand->findChildren<QLabel*>().size(), 0);
    // Four options and nothing else: neither old buttons nor the earlier note may still occupy the
    // layout.
    QCOMPARE(dialog->ui->gbVersand->layout()->count(), 4);
    // Objects released with deleteLater() are destroyed only when their event is handled, and the
    // test doesn't return to the event loop in between. Handling those events now makes sure the
    // caption is checked after the queued deletions have taken effect.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog->ui->label_35);
    QCOMPARE(dialog->ui->label_35->text(), QStringLiteral("Versandart"));
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc file has to be included
// here, after the class definition. Without it, the meta-object code would be missing at link
// time.
KV_TEST_MAIN(TestCheckoutPricing)
#include "tst_checkout_pricing.moc"
