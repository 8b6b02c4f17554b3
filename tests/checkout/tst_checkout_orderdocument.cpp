// The cart collects its order document when Next leaves the payment page:
// the cart's entries, its entry widgets' additional articles, its additional
// shipping articles, the checked shipping option or pickup, and the payment
// keys already in the document.

#include "KvKit.h"

#include "CheckoutTestSupport.h"

#include "ui_CartDialog.h"

#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>

using namespace checkout;

namespace {

QVariantMap orderData(CartDialog* dialog)
{
    return dialog->orderMap.value(QStringLiteral("data")).toMap();
}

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

private:
    PreisInterface* preis = nullptr;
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
    QSettings().clear();
    QDir(dataPath()).removeRecursively();
    answerer = new kvtest::ModalAnswerer(this);
}

void TestCheckoutOrderDocument::cleanup()
{
    delete dialog.data();
    delete answerer;
    answerer = nullptr;
}

void TestCheckoutOrderDocument::paymentNext_collectsDocument_data()
{
    QTest::addColumn<bool>("pickup");
    QTest::newRow("shipping") << false;
    QTest::newRow("pickup") << true;
}

void TestCheckoutOrderDocument::paymentNext_collectsDocument()
{
    QFETCH(bool, pickup);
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
    QCOMPARE(dialog->cartOrders.size(), 3);

    ui->stackedWidget->setCurrentIndex(3);
    ui->rbKaufAufRechnung->setChecked(true);
    if (pickup)
        ui->rbAbholung->setChecked(true);
    QRadioButton* standard = ui->gbVersand->findChild<QRadioButton*>(QStringLiteral("V01"));
    QVERIFY(standard);
    QVERIFY(standard->isChecked());
    QVariantMap data = orderData(dialog);
    data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("paymentID"), QStringLiteral("PAY-9")}});
    dialog->orderMap.insert(QStringLiteral("data"), data);

    const float total = dialog->gesamtpreis;
    ui->ButtonNext->click();
    QCOMPARE(answerer->count(), 0);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);

    data = orderData(dialog);
    QStringList expectedOrders;
    for (const CartOrderStruct& entry : dialog->cartOrders) {
        for (const OrderItem& line : entry.orders)
            expectedOrders.append(line.Artikel.ArtNr);
    }
    QCOMPARE(artNrs(data.value(QStringLiteral("Orders")).toList()), expectedOrders);
    QStringList expectedMisc{QStringLiteral("SETBOX"), QStringLiteral("SETBOX"), QStringLiteral("VPK02")};
    if (!pickup)
        expectedMisc.append(QStringLiteral("V01"));
    QCOMPARE(artNrs(data.value(QStringLiteral("Misc")).toList()), expectedMisc);
    QCOMPARE(data.value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("rechnung"));
    QCOMPARE(data.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("paymentID")).toString(),
             QStringLiteral("PAY-9"));
    const double versand = pickup ? 0.0 : preis->GetArtikel(QStringLiteral("V01")).Preis;
    QCOMPARE(data.value(QStringLiteral("summe")).toFloat(), float(double(total) + versand));
    QCOMPARE(data.contains(QStringLiteral("versandtyp")), !pickup);
    if (!pickup)
        QCOMPARE(data.value(QStringLiteral("versandtyp")).toString(), standard->text());
    QCOMPARE(QSettings().value(QStringLiteral("Versand/Typ")).toString(),
             pickup ? QStringLiteral("Abholung") : QStringLiteral("V01"));
}

KV_TEST_MAIN(TestCheckoutOrderDocument)
#include "tst_checkout_orderdocument.moc"
