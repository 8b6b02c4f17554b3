// The checkout wizard's navigation: the step bar, the checks and stored
// values of Next on the customer, comment and payment pages, Back, closing
// and the two ways back to the start page, the memo limit, the link labels
// and the reset of marked fields.

#include "KvKit.h"

#include "CheckoutTestSupport.h"
#include "SettingsAccess.h"

#include "CartScrollArea.h"
#include "OrderItemWidget.h"
#include "Crypto.h"
#include "KalvoraConfig.h"
#include "OrderApi.h"
#include "OrderApiLab.h"
#include "PwRecoverDialog.h"
#include "StrapiCache.h"
#include "WebDialog.h"
#include "ZelvioTextBrowser.h"
#include "materialicons.h"
#include "ui_CartDialog.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTextEdit>

using namespace checkout;

namespace {

// Drives a real CartDialog through its widgets and checks what comes out: message boxes, the order
// map, the settings, signals and child dialogs. init() empties the settings and the data folder
// before each test or data row, so whatever the dialog should find must be stored before start()
// builds it. Tests jump to a page through the stacked widget's index and then click the real
// buttons. A message box is answered by the ModalAnswerer, whose answer is queued before the click
// that opens the box; its count also proves that no box appeared. cleanup() then removes the
// dialog.
const QString kLoginHint = QStringLiteral(
    "Bitte melden sie sich an, wählen Sie \"neu Registrieren\" oder \"Bestellung als Gast\" um mit der Bestellung "
    "fortzufahren!");
const QString kVoucherHint = QStringLiteral("Bitte prüfen Sie den Gutschein oder entfernen Sie den Gutscheincode.");
const QString kPaymentHint = QStringLiteral("Bitte wählen Sie eine Zahlvariante!");
const QString kBankHint =
    QStringLiteral("Bitte füllen Sie alle Felder der Bankverbindung aus um SEPA Lastschrift zu wählen !");
const QString kIbanHint = QStringLiteral("Die IBAN ist fehlerhaft, bitte überprüfen.");

// Images of different formats do not compare equal even when they look the same, so both sides are
// brought to ARGB32 before their pixels are compared.
bool sameImage(const QPixmap& a, const QPixmap& b)
{
    return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

// Returns a copy. A test that changes the result must insert it into orderMapOf(dialog) under
// "data" again, or the dialog never sees the change.
QVariantMap orderData(CartDialog* dialog)
{
    return orderMapOf(dialog).value(QStringLiteral("data")).toMap();
}

} // namespace

// Qt Test runs all slots on one instance, so members outlive a single test: the price plugin is
// loaded once and shared, while dialog and answerer are made anew for each test or data row.
class TestCheckoutWizard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stepBar_forPaymentPage();
    void customerPage_notLoggedIn_hint();
    void commentPage_storesMemoAndDelivery_data();
    void commentPage_storesMemoAndDelivery();
    void paymentPage_hintsInOrder_data();
    void paymentPage_hintsInOrder();
    void paymentPage_voucherKeptOrRemoved_data();
    void paymentPage_voucherKeptOrRemoved();
    void sepa_acceptableIbanStoredInBothForms();
    void sepa_faultyIbanStoresNothing();
    void instantTransfer_storesAmount_data();
    void instantTransfer_storesAmount();
    void buttonTexts_forwardAndBack();
    void closing_emitsCancelWithPair_data();
    void closing_emitsCancelWithPair();
    void startButtons_emitOnlyGoToStart_data();
    void startButtons_emitOnlyGoToStart();
    void editEntry_closesWithItsPair();
    void unreadableOrderFile_namedWithWhatItHoldsBack_data();
    void unreadableOrderFile_namedWithWhatItHoldsBack();
    void unreadableOrderFileAlone_nextNotOffered();
    void donePage_disablesNext();
    void memo_limitedTo500();
    void markedField_resetByTyping();
    void noticeLinks_openPageDialog_data();
    void noticeLinks_openPageDialog();
    void passwordRecovery_usesDialogsServerPath_data();
    void passwordRecovery_usesDialogsServerPath();

private:
    CartDialog* start(PreisInterface* withPreis = nullptr);
    void clickNext() { dialog->ui->ButtonNext->click(); }

    PreisInterface* preis = nullptr;
    // The dialog deletes itself after closing. The QPointer turns null then, which lets tests wait
    // for the deletion and keeps cleanup() from deleting it a second time.
    QPointer<CartDialog> dialog;
    kvtest::ModalAnswerer* answerer = nullptr;
};

// A failure in initTestCase() makes Qt Test skip the remaining tests, so none of them has to check
// the plugin pointer again.
void TestCheckoutWizard::initTestCase()
{
    preis = samplePreis();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutWizard::init()
{
    // Settings left by an earlier row would leak into the next dialog, for example a stored
    // shipping or payment type, so they are cleared before the dialog exists.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    answerer = new kvtest::ModalAnswerer(this);
}

void TestCheckoutWizard::cleanup()
{
    // Null when the test has already closed or deleted the dialog; deleting null does nothing.
    delete dialog.data();
    endOwnersRun();
    delete answerer;
    answerer = nullptr;
}

// Builds and shows the dialog; without an argument it uses the shared sample prices. A price
// object passed in stays with the caller and must outlive the dialog. Settings and order files
// have to be in place before this call.
CartDialog* TestCheckoutWizard::start(PreisInterface* withPreis)
{
    dialog = startDialog(nullptr, withPreis ? withPreis : preis);
    // This pair comes back as the two arguments of CancelSignal, where
    // closing_emitsCancelWithPair() expects it.
    dialog->setLastAID(QStringLiteral("1700000000555"), QStringLiteral("BILD"));
    // Checks with isVisible() need a shown dialog: a child of a hidden window is never visible.
    dialog->show();
    return dialog;
}

// With step 3 active, steps 0 to 2 are done and show a check mark, step 3 shows its own icon in
// the accent colour, and steps 4 and 5 show theirs muted.
void TestCheckoutWizard::stepBar_forPaymentPage()
{
    start();
    dialog->setActiveStep(3);
    QCOMPARE(dialog->activeStep, 3);
    // The same colour as the title's "#00a0e3": 160 is a0 and 227 is e3 in hexadecimal.
    const QColor accent(0, 160, 227);
    const QString normal = dialog->palette().color(QPalette::WindowText).name();
    const QString muted = dialog->palette().color(QPalette::Disabled, QPalette::WindowText).name();
    // If the palette gave both colours the same value, the comparisons below could not tell a
    // finished step from a coming one.
    QVERIFY(normal != muted);
    // The labels hold rich text and are compared as markup, so the ampersand has to be escaped
    // here.
    const QStringList titles{"Warenkorb", "Kundendaten", "Kommentar", "Zahlung &amp; Versand",
                             "Bestellung abschließen", "Bilder übertragen"};
    const QStringList icons{"shopping_cart", "person", "chat_bubble", "local_shipping", "task_alt", "cloud_upload"};
    for (int i = 0; i < 6; ++i) {
        const QString title = i == 3 ? QStringLiteral("#00a0e3") : (i < 3 ? normal : muted);
        const QString expected =
            QStringLiteral("<div style='line-height:118%'><span style='font-size:8pt;color:%1'>SCHRITT %2</span><br>"
                           "<span style='font-size:10pt;font-weight:bold;color:%3'>%4</span></div>")
                .arg(muted, QString::number(i + 1), title, titles.at(i));
        QCOMPARE(dialog->stepLabel[i]->text(), expected);
        // The property keeps the step's own icon name even while a check mark is drawn, so name
        // and picture are compared separately.
        QCOMPARE(dialog->stepIcon[i]->property("mi").toString(), icons.at(i));
        const QPixmap shown = dialog->stepIcon[i]->pixmap();
        if (i < 3)
            QVERIFY2(sameImage(shown, MaterialIcons::pixmap(QStringLiteral("check_circle"), 26, accent)), qPrintable(icons.at(i)));
        else
            QVERIFY2(sameImage(shown, MaterialIcons::pixmap(icons.at(i), 26, i == 3 ? accent : QColor(muted))),
                     qPrintable(icons.at(i)));
    }
    // The bar follows the pages; the done page keeps the transfer step.
    dialog->ui->stackedWidget->setCurrentIndex(5);
    QCOMPARE(dialog->activeStep, 5);
    dialog->ui->stackedWidget->setCurrentIndex(6);
    QCOMPARE(dialog->activeStep, 5);
}

// With empty settings nobody is logged in and the choice for registered customers is preselected.
// Next must then show the hint, stay on page 1 and leave itself enabled so that the user can try
// again.
void TestCheckoutWizard::customerPage_notLoggedIn_hint()
{
    start();
    dialog->ui->stackedWidget->setCurrentIndex(1);
    QVERIFY(dialog->ui->rbRegistriert->isChecked());
    answerer->answerNext(QMessageBox::Ok);
    clickNext();
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, kLoginHint);
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 1);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
    QVERIFY(dialog->ui->ButtonAdd->isHidden());
}

// "versandart" is "0" for pickup, "1" for shipping and "2" for a separate address. A parcel
// station has no value of its own and shares "1" with plain shipping. Pickup alone hides the
// shipping group on the payment page.
void TestCheckoutWizard::commentPage_storesMemoAndDelivery_data()
{
    QTest::addColumn<QString>("delivery");
    QTest::addColumn<QString>("versandart");
    QTest::addColumn<bool>("shippingShown");
    QTest::newRow("pickup") << QStringLiteral("pickup") << QStringLiteral("0") << false;
    QTest::newRow("shipping") << QStringLiteral("shipping") << QStringLiteral("1") << true;
    QTest::newRow("separate address") << QStringLiteral("address") << QStringLiteral("2") << true;
    QTest::newRow("parcel station") << QStringLiteral("station") << QStringLiteral("1") << true;
}

void TestCheckoutWizard::commentPage_storesMemoAndDelivery()
{
    QFETCH(QString, delivery);
    QFETCH(QString, versandart);
    QFETCH(bool, shippingShown);
    start();
    Ui::CartDialog* ui = dialog->ui;
    if (delivery == QLatin1String("pickup")) {
        ui->rbAbholung->setEnabled(true);
        ui->rbAbholung->setChecked(true);
    } else if (delivery == QLatin1String("address")) {
        ui->cbLieferanschrift->setChecked(true);
    } else if (delivery == QLatin1String("station")) {
        ui->cbPackstation->setChecked(true);
    }
    ui->stackedWidget->setCurrentIndex(2);
    ui->teMemo->setPlainText(QStringLiteral("Bitte matt"));
    ui->cRueckseitendruck->setChecked(true);
    clickNext();
    const QVariantMap data = orderData(dialog);
    QCOMPARE(data.value(QStringLiteral("Memo")).toString(), QStringLiteral("Bitte matt"));
    QCOMPARE(data.value(QStringLiteral("Rueckseitendruck")).toBool(), true);
    QCOMPARE(data.value(QStringLiteral("versandart")).toString(), versandart);
    // The choice is stored twice, in the order and in the settings. The settings value is compared
    // as a number, so its stored type does not matter.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/versandart")).toInt(), versandart.toInt());
    // isVisible() is true only while all parents are shown too, so the group can be judged only
    // after Next has turned to the payment page.
    QCOMPARE(ui->gbVersand->isVisible(), shippingShown);
    QCOMPARE(ui->stackedWidget->currentIndex(), 3);
    QCOMPARE(ui->ButtonNext->text(), QStringLiteral("Weiter"));
    QCOMPARE(ui->ButtonBackClose->text(), QStringLiteral("Zurück"));
    QCOMPARE(answerer->count(), 0);
}

// The rows with several faults fix the order of the checks: voucher first, then the payment
// choice, then the bank data. Only the first fault found is reported, in a single box.
void TestCheckoutWizard::paymentPage_hintsInOrder_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("hint");
    QTest::newRow("voucher before payment") << QStringLiteral("SOMMER") << QString() << QString() << kVoucherHint;
    // The payment choice is valid here, so the hint can only come from the code: "sommer" does not
    // match the stored "SOMMER", which shows that letter case counts.
    QTest::newRow("other letter case") << QStringLiteral("sommer") << QStringLiteral("SOMMER")
                                       << QStringLiteral("rechnung") << kVoucherHint;
    QTest::newRow("payment before bank data") << QString() << QString() << QString() << kPaymentHint;
    QTest::newRow("bank data") << QString() << QString() << QStringLiteral("sepa-empty") << kBankHint;
    QTest::newRow("voucher before bank data") << QStringLiteral("X") << QString() << QStringLiteral("sepa-empty")
                                              << kVoucherHint;
}

// A code in the field counts as accepted only when the order already holds a voucher with the same
// code. Typing one without having it checked therefore blocks Next.
void TestCheckoutWizard::paymentPage_hintsInOrder()
{
    QFETCH(QString, code);
    QFETCH(QString, storedCode);
    QFETCH(QString, payment);
    QFETCH(QString, hint);
    start();
    Ui::CartDialog* ui = dialog->ui;
    ui->stackedWidget->setCurrentIndex(3);
    if (!storedCode.isEmpty()) {
        QVariantMap data = orderData(dialog);
        // Puts the voucher straight into the order, as if it had been accepted before, so that no
        // server is needed.
        data.insert(QStringLiteral("gutschein"), QVariantMap{{QStringLiteral("code"), storedCode}});
        orderMapOf(dialog).insert(QStringLiteral("data"), data);
    }
    // Taken after the stored voucher is in place. The comparison at the end then shows that a
    // refused Next changes nothing in the order, not even the voucher that failed to match.
    const QVariantMap before = orderData(dialog);
    ui->edGutscheinCode->setText(code);
    if (payment == QLatin1String("rechnung"))
        ui->rbKaufAufRechnung->setChecked(true);
    else if (payment == QLatin1String("sepa-empty"))
        ui->rbSepa->setChecked(true);
    answerer->answerNext(QMessageBox::Ok);
    clickNext();
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer->last().text, hint);
    QCOMPARE(ui->stackedWidget->currentIndex(), 3);
    QVERIFY(ui->ButtonNext->isEnabled());
    QCOMPARE(orderData(dialog), before);
}

// An empty field is no fault, unlike a code that does not match: Next goes on and drops the stored
// voucher from the order.
void TestCheckoutWizard::paymentPage_voucherKeptOrRemoved_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("kept");
    QTest::newRow("empty field removes the voucher") << QString() << false;
    QTest::newRow("same code keeps it") << QStringLiteral("SOMMER") << true;
}

void TestCheckoutWizard::paymentPage_voucherKeptOrRemoved()
{
    QFETCH(QString, code);
    QFETCH(bool, kept);
    start();
    Ui::CartDialog* ui = dialog->ui;
    ui->stackedWidget->setCurrentIndex(3);
    QVariantMap data = orderData(dialog);
    // The second key shows that a kept voucher stays whole: a map rebuilt from the code alone
    // would lose "wert" and fail the comparison.
    const QVariantMap voucher{{QStringLiteral("code"), QStringLiteral("SOMMER")}, {QStringLiteral("wert"), 5}};
    data.insert(QStringLiteral("gutschein"), voucher);
    orderMapOf(dialog).insert(QStringLiteral("data"), data);
    ui->edGutscheinCode->setText(code);
    ui->rbKaufAufRechnung->setChecked(true);
    clickNext();
    QCOMPARE(answerer->count(), 0);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);
    QCOMPARE(orderData(dialog).contains(QStringLiteral("gutschein")), kept);
    if (kept)
        QCOMPARE(orderData(dialog).value(QStringLiteral("gutschein")).toMap(), voucher);
    // The same choice is written in two spellings, lower case in the order and upper case in the
    // settings. Code that reads either one has to use the matching form.
    QCOMPARE(orderData(dialog).value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("rechnung"));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("RECHNUNG"));
}

// The IBAN is typed in lower case without spaces. Next turns de89370400440532013000 into capitals
// in groups of four, writes that form back to the field and encrypts it for both the order and the
// settings.
void TestCheckoutWizard::sepa_acceptableIbanStoredInBothForms()
{
    start();
    Ui::CartDialog* ui = dialog->ui;
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbSepa->setChecked(true);
    ui->edIBAN->setText(QStringLiteral("de89370400440532013000"));
    ui->edBIC->setText(QStringLiteral("COBADEFFXXX"));
    ui->edKontoinhaber->setText(QStringLiteral("Erika Muster"));
    clickNext();
    QCOMPARE(answerer->count(), 0);
    const QString iban = QStringLiteral("DE89 3704 0044 0532 0130 00");
    QCOMPARE(ui->edIBAN->text(), iban);
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);

    Crypto crypto;
    const QVariantMap sepa = orderData(dialog).value(QStringLiteral("SEPA")).toMap();
    // QMap returns its keys sorted, hence the alphabetical list. Comparing the whole list also
    // fails on an additional key, such as a stray field in the clear.
    QCOMPARE(sepa.keys(), (QStringList{"BIC", "IBAN", "Inhaber"}));
    // The order's copy is encrypted with the order API pair, the settings' copy with the token
    // pair, so each has to be decrypted with its own.
    const QString apiKey = QStringLiteral(KV_ORDERAPI_KEY), apiIv = QStringLiteral(KV_ORDERAPI_IV);
    QCOMPARE(crypto.decryptAES(sepa.value(QStringLiteral("IBAN")).toString(), apiKey, apiIv), iban);
    QCOMPARE(crypto.decryptAES(sepa.value(QStringLiteral("BIC")).toString(), apiKey, apiIv), QStringLiteral("COBADEFFXXX"));
    QCOMPARE(crypto.decryptAES(sepa.value(QStringLiteral("Inhaber")).toString(), apiKey, apiIv),
             QStringLiteral("Erika Muster"));
    QCOMPARE(orderData(dialog).value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("sepa"));

    kvsettings::Settings settings;
    const QString tokenKey = QStringLiteral(KV_TOKEN_KEY), tokenIv = QStringLiteral(KV_TOKEN_IV);
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("SEPA"));
    QCOMPARE(crypto.decryptAES(settings.value(QStringLiteral("Payment/IBAN")).toString(), tokenKey, tokenIv), iban);
    QCOMPARE(crypto.decryptAES(settings.value(QStringLiteral("Payment/BIC")).toString(), tokenKey, tokenIv),
             QStringLiteral("COBADEFFXXX"));
    QCOMPARE(crypto.decryptAES(settings.value(QStringLiteral("Payment/Inhaber")).toString(), tokenKey, tokenIv),
             QStringLiteral("Erika Muster"));
    // Not in the clear anywhere in the settings file, which only its owner reads.
    settings.sync();
    // The file is read from disk, which is why sync() comes first: QSettings may hold back its
    // writes until then.
    QFile file(settings.fileName());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // "0532" occurs in the IBAN both with and without the group spaces, so either form in the
    // clear would be found.
    QVERIFY(!file.readAll().contains("0532"));
    // Both read bits are masked out of the permissions and the rest must be empty, so a file
    // readable by the group or by others fails.
    QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
}

// The IBAN is the valid one from the test above with check digits 88 in place of 89. It has the
// right length and form and fails on its checksum alone.
void TestCheckoutWizard::sepa_faultyIbanStoresNothing()
{
    // Both values are stored before the dialog is built so that their removal can be seen; without
    // them the last two checks would pass for no reason.
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("V02"));
    kvsettings::Settings().setValue(QStringLiteral("SofortPayment/summe"), QStringLiteral("1.00"));
    start();
    Ui::CartDialog* ui = dialog->ui;
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbSepa->setChecked(true);
    ui->edIBAN->setText(QStringLiteral("DE88 3704 0044 0532 0130 00"));
    ui->edBIC->setText(QStringLiteral("COBADEFFXXX"));
    ui->edKontoinhaber->setText(QStringLiteral("Erika Muster"));
    answerer->answerNext(QMessageBox::Ok);
    clickNext();
    QCOMPARE(answerer->count(), 1);
    QCOMPARE(answerer->last().text, kIbanHint);
    QCOMPARE(ui->stackedWidget->currentIndex(), 3);
    QVERIFY(!orderData(dialog).contains(QStringLiteral("SEPA")));
    QVERIFY(!orderData(dialog).contains(QStringLiteral("paymenttyp")));
    kvsettings::Settings settings;
    // Looking for the whole group covers every key below "Payment", so neither the type nor a
    // single bank field may have been written before the IBAN check failed.
    QVERIFY(settings.childGroups().indexOf(QStringLiteral("Payment")) < 0);
    // Removed before the bank checks and not put back.
    QVERIFY(!settings.contains(QStringLiteral("Versand/Typ")));
    QVERIFY(!settings.contains(QStringLiteral("SofortPayment/summe")));
}

// The rate comes from the shipping article and is put on the net total of 100.00, then the gross
// shipping price of 4.90 is added: 107.00 + 4.90 = 111.90, and 119.00 + 4.90 = 123.90 when rate 0
// counts as 19.
void TestCheckoutWizard::instantTransfer_storesAmount_data()
{
    QTest::addColumn<double>("vat");
    QTest::addColumn<QString>("summe");
    QTest::newRow("VAT 7") << 7.0 << QStringLiteral("111.90");
    QTest::newRow("VAT 0 counts as 19") << 0.0 << QStringLiteral("123.90");
}

void TestCheckoutWizard::instantTransfer_storesAmount()
{
    QFETCH(double, vat);
    QFETCH(QString, summe);
    // Adds one article to the shared sample prices without changing them. It is a local object, so
    // the dialog built on it must be gone before this function ends.
    OverlayPreis overlay(preis);
    ArtikelStruct shipping;
    shipping.ArtNr = QStringLiteral("VTEST");
    shipping.Bezeichnung = QStringLiteral("Testversand");
    shipping.WGNummer = QStringLiteral("0100");
    shipping.Flags = QStringList{QStringLiteral("V")};
    shipping.Preis = 4.90;
    // The net price must not enter the sum. At 7 percent that would go unnoticed, as 104.58 * 1.07
    // also rounds to 111.90, but at 19 percent it would give 124.45 instead of 123.90.
    shipping.PreisNetto = 4.58;
    shipping.MwSt = vat;
    overlay.overrides.insert(shipping.ArtNr, shipping);
    // Marks the total as net, which is why VAT is added to it.
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("VTEST"));
    start(&overlay);
    // A shipping option's radio button carries the article number as its object name. The stored
    // "Versand/Typ" selects it by the same number, and the amount depends on this choice.
    auto* option = dialog->ui->gbVersand->findChild<QRadioButton*>(QStringLiteral("VTEST"));
    QVERIFY(option);
    QVERIFY(option->isChecked());
    // The cart is empty, so the total is set by hand; this must follow start(), which creates the
    // dialog.
    dialog->gesamtpreis = 100.0f;
    knrOf(dialog) = QStringLiteral("4711");
    Ui::CartDialog* ui = dialog->ui;
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbSofort->setChecked(true);
    clickNext();
    QCOMPARE(answerer->count(), 0);
    kvsettings::Settings settings;
    QCOMPARE(settings.value(QStringLiteral("SofortPayment/summe")).toString(), summe);
    // The reference joins order number and customer number with a hyphen, so it ends in "-4711"
    // here.
    QCOMPARE(settings.value(QStringLiteral("SofortPayment/aid")).toString(), aidOf(dialog) + QStringLiteral("-4711"));
    QCOMPARE(settings.value(QStringLiteral("Payment/Typ")).toString(), QStringLiteral("SOFORT"));
    QCOMPARE(orderData(dialog).value(QStringLiteral("paymenttyp")).toString(), QStringLiteral("sofort"));
    // isHidden() reads the widget's own flag, so these widgets can be checked whichever page is
    // showing.
    QVERIFY(!ui->gbSofortueberweisung->isHidden());
    QVERIFY(!ui->gbSofortueberweisung_2->isHidden());
    QVERIFY(ui->pbBackToStart->isHidden());
    // Ends the dialog while the overlay still exists; cleanup() would come too late for that. The
    // QPointer is null afterwards, so cleanup() has nothing left to delete.
    delete dialog.data();
}

// Walks from page 3 to 4 and back down to 0. The texts depend on the page reached, not on the
// direction: page 4 names the order button, page 0 turns Back into "Abbrechen".
void TestCheckoutWizard::buttonTexts_forwardAndBack()
{
    start();
    Ui::CartDialog* ui = dialog->ui;
    QCOMPARE(ui->ButtonBackClose->text(), QStringLiteral("Abbrechen"));
    ui->stackedWidget->setCurrentIndex(3);
    ui->rbKaufAufRechnung->setChecked(true);
    clickNext();
    QCOMPARE(ui->stackedWidget->currentIndex(), 4);
    QCOMPARE(ui->ButtonNext->text(), QStringLiteral("zahlungspflichtig bestellen"));
    QCOMPARE(ui->ButtonBackClose->text(), QStringLiteral("Zurück"));
    ui->ButtonBackClose->click();
    QCOMPARE(ui->stackedWidget->currentIndex(), 3);
    QCOMPARE(ui->ButtonNext->text(), QStringLiteral("Weiter"));
    ui->ButtonBackClose->click();
    // The second of two clicks, from page 3 over 2 to 1. The comment page needs no check on the
    // way back.
    ui->ButtonBackClose->click();
    QCOMPARE(ui->stackedWidget->currentIndex(), 1);
    QVERIFY(ui->ButtonAdd->isHidden());
    ui->ButtonBackClose->click();
    QCOMPARE(ui->stackedWidget->currentIndex(), 0);
    QCOMPARE(ui->ButtonBackClose->text(), QStringLiteral("Abbrechen"));
    QVERIFY(!ui->ButtonAdd->isHidden());
    // Back from the summary to page 4 again names the order button.
    ui->stackedWidget->setCurrentIndex(5);
    ui->ButtonBackClose->click();
    QCOMPARE(ui->ButtonNext->text(), QStringLiteral("zahlungspflichtig bestellen"));
}

// Covers all seven pages, as closing must report the pair from the done page just as from the
// cart.
void TestCheckoutWizard::closing_emitsCancelWithPair_data()
{
    QTest::addColumn<int>("page");
    for (int page = 0; page <= 6; ++page)
        QTest::addRow("page %d", page) << page;
}

void TestCheckoutWizard::closing_emitsCancelWithPair()
{
    QFETCH(int, page);
    start();
    QSignalSpy cancel(dialog.data(), &CartDialog::CancelSignal);
    QSignalSpy toStart(dialog.data(), &CartDialog::GotToStartSignal);
    dialog->ui->stackedWidget->setCurrentIndex(page);
    // On page 0 the button itself cancels. On later pages it would only go back one page, so the
    // window is closed directly there.
    if (page == 0)
        dialog->ui->ButtonBackClose->click();
    else
        dialog->close();
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(cancel.first().value(0).toString(), QStringLiteral("1700000000555"));
    QCOMPARE(cancel.first().value(1).toString(), QStringLiteral("BILD"));
    QCOMPARE(toStart.count(), 0);
    // Deletion happens later, in the event loop. The macro keeps the loop running until the
    // QPointer is null; a plain check right after closing could come too early.
    QTRY_VERIFY(!dialog);
}

// Each button is pressed on the page where it is offered: adding articles on the cart page, back
// to start on the done page.
void TestCheckoutWizard::startButtons_emitOnlyGoToStart_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::newRow("add articles") << QStringLiteral("ButtonAdd") << 0;
    QTest::newRow("back to start") << QStringLiteral("pbBackToStart") << 6;
}

// These buttons close the dialog too, but the close must not emit CancelSignal as well, or the
// receiver would get both requests for one click.
void TestCheckoutWizard::startButtons_emitOnlyGoToStart()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    start();
    QSignalSpy cancel(dialog.data(), &CartDialog::CancelSignal);
    QSignalSpy toStart(dialog.data(), &CartDialog::GotToStartSignal);
    dialog->ui->stackedWidget->setCurrentIndex(page);
    auto* pushButton = dialog->findChild<QPushButton*>(button);
    QVERIFY(pushButton);
    pushButton->click();
    QCOMPARE(toStart.count(), 1);
    QCOMPARE(cancel.count(), 0);
    QVERIFY(!dialog->isVisible());
    // The missing cancel signal must not be bought by leaving the dialog's signals blocked until
    // it is deleted.
    QVERIFY(!dialog->signalsBlocked());
    QTRY_VERIFY(!dialog);
}

// The pair passed in takes the place of the one set by start(): 1700000000777 and GIFT arrive, not
// 1700000000555 and BILD. The count of one shows that closing does not send a second signal with
// the old pair.
void TestCheckoutWizard::editEntry_closesWithItsPair()
{
    start();
    QSignalSpy cancel(dialog.data(), &CartDialog::CancelSignal);
    dialog->EditOrderSlot(QStringLiteral("1700000000777"), QStringLiteral("GIFT"));
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(cancel.first().value(0).toString(), QStringLiteral("1700000000777"));
    QCOMPARE(cancel.first().value(1).toString(), QStringLiteral("GIFT"));
    QTRY_VERIFY(!dialog);
}

// An order file in "Orders" that holds no order document (the program
// ended while it was written) keeps every working copy from being removed:
// its cart entry names the file and says so, with no price, and the
// readable order beside it is listed as ever.
void TestCheckoutWizard::unreadableOrderFile_namedWithWhatItHoldsBack_data()
{
    QTest::addColumn<QByteArray>("content");
    // The rows fail at different stages: text that ends inside a string, no text at all, and valid
    // JSON whose top level is an array instead of an object.
    QTest::newRow("cut short while written") << QByteArray("{\"orders\": [{\"Hash\": \"0123");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("no order document") << QByteArray("[1, 2, 3]");
}

void TestCheckoutWizard::unreadableOrderFile_namedWithWhatItHoldsBack()
{
    QFETCH(QByteArray, content);
    // Writing the readable order first also provides the folder for the second file, since
    // QFile::open() creates none.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000601.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())},
                           {{"OrderTitel", "Urlaub"}}));
    const QString cut = QDir(ordersPath()).filePath(QStringLiteral("1700000000602.dat"));
    QFile file(cut);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), content.size());
    // Closing flushes the content to disk before start() lets the dialog read the folder.
    file.close();
    start();
    const QList<OrderItemWidget*> entries = dialog->cartList->findChildren<OrderItemWidget*>();
    QCOMPARE(entries.size(), 2);
    OrderItemWidget* held = nullptr;
    OrderItemWidget* listed = nullptr;
    // The entries are told apart by their file path, so the order in which findChildren() returns
    // them does not matter. If neither or both matched the cut file, one pointer would stay null
    // and the next check would fail.
    for (OrderItemWidget* entry : entries)
        (entry->GetStrukt().OrderFile == QFileInfo(cut).absoluteFilePath() ? held : listed) = entry;
    QVERIFY(held && listed);

    auto* note = held->findChild<QLabel*>(QStringLiteral("UnreadableNote"));
    QVERIFY(note);
    // isVisibleTo() asks whether the note would show if the entry did, so the state of the
    // surrounding scroll area plays no part.
    QVERIFY(note->isVisibleTo(held));
    const QString text = note->text();
    // The path appears with the platform's own separators, so the expected text has to be
    // converted in the same way.
    QVERIFY2(text.contains(QStringLiteral("„%1“ kann nicht gelesen werden").arg(QDir::toNativeSeparators(cut))),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("entfernt das Programm keine Arbeitskopien")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Löschen Sie diesen Eintrag")), qPrintable(text));
    QCOMPARE(held->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Auftragsdatei nicht lesbar"));
    // No blank price: the entry holds nothing that is charged.
    QVERIFY(!held->findChild<QLabel*>(QStringLiteral("GPreisLabel_Gesamt")));
    // A price of zero keeps the entry from changing the cart's total.
    QCOMPARE(held->GetGesamtpreis(), 0.0f);
    QVERIFY(!held->findChild<QPushButton*>(QStringLiteral("editButton"))->isEnabled());

    QVERIFY(!listed->findChild<QLabel*>(QStringLiteral("UnreadableNote")));
    QCOMPARE(listed->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Urlaub"));
    QVERIFY(listed->findChild<QLabel*>(QStringLiteral("GPreisLabel_Gesamt")));
    // One readable order is enough to go on; the unreadable entry beside it does not block Next.
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
}

// Alone in the cart the unreadable entry is nothing to order: "Weiter" is
// not offered, not even by the guest choice that enables it otherwise, and
// the note above the buttons says why until the entry is deleted.
void TestCheckoutWizard::unreadableOrderFileAlone_nextNotOffered()
{
    const QString cut = QDir(ordersPath()).filePath(QStringLiteral("1700000000602.dat"));
    // QFile::open() creates no folders, and no readable order is written here that would bring the
    // folder along.
    QDir().mkpath(ordersPath());
    QFile file(cut);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write("{\"orders\": [{\"Hash\": \"0123") > 0);
    file.close();
    start();
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    auto* note = dialog->findChild<QLabel*>(QStringLiteral("lbNichtBestellbar"));
    QVERIFY(note);
    QVERIFY(note->isVisibleTo(dialog));
    dialog->ui->rbGast->setChecked(true);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());

    const QList<OrderItemWidget*> entries = dialog->cartList->findChildren<OrderItemWidget*>();
    QCOMPARE(entries.size(), 1);
    // Calls the list's own handler with the entry, so the test does not depend on how the delete
    // button is operated.
    dialog->cartList->DeletedOrder(entries.first());
    QVERIFY(dialog->cartOrders.isEmpty());
    // The reason for the note is gone with the entry, yet Next stays off because the cart is now
    // empty. The two must not be tied to each other.
    QVERIFY(!note->isVisibleTo(dialog));
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
}

// Going from page 6 to page 2 shows that the disabled state belongs to the done page and does not
// stick to the button.
void TestCheckoutWizard::donePage_disablesNext()
{
    start();
    dialog->ui->stackedWidget->setCurrentIndex(6);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    dialog->ui->stackedWidget->setCurrentIndex(2);
    QVERIFY(dialog->ui->ButtonNext->isEnabled());
}

// Checks both sides of the limit: exactly 500 characters stay untouched, and of 520 inserted at
// once the first 500 remain.
void TestCheckoutWizard::memo_limitedTo500()
{
    start();
    QTextEdit* memo = dialog->ui->teMemo;
    const QString exact(500, QLatin1Char('a'));
    memo->setPlainText(exact);
    QCOMPARE(memo->toPlainText(), exact);

    memo->clear();
    QString pasted;
    // The letters run through the alphabet, so every cut is recognisable: the last one kept is
    // index 499, an "f", as 499 % 26 is 5. With one repeated letter, text lost at the front would
    // look the same as text cut at the end.
    for (int i = 0; i < 520; ++i)
        pasted.append(QChar(u'a' + i % 26));
    memo->insertPlainText(pasted);
    QCOMPARE(memo->toPlainText(), pasted.left(500));
    // Cutting the text must not throw the cursor back to the start, or further typing would land
    // in front of the memo.
    QCOMPARE(memo->textCursor().position(), 500);
    QVERIFY(memo->textCursor().atEnd());
}

// Three marked fields take three roles: one is typed into, one is left alone, and one is filled by
// code.
void TestCheckoutWizard::markedField_resetByTyping()
{
    start();
    QPalette marked;
    marked.setColor(QPalette::Base, QColor(255, 120, 120));
    marked.setColor(QPalette::Text, Qt::white);
    for (QLineEdit* edit : {dialog->ui->edName, dialog->ui->edPackOrt, dialog->ui->edRegUsername}) {
        edit->setPalette(marked);
        // Makes sure the marking took effect; otherwise the later checks for a different colour
        // would pass without any reset.
        QCOMPARE(edit->palette().color(QPalette::Base), QColor(255, 120, 120));
    }
    QTest::keyClicks(dialog->ui->edName, QStringLiteral("M"));
    QVERIFY(dialog->ui->edName->palette().color(QPalette::Base) != QColor(255, 120, 120));
    // Only the field that changed.
    QCOMPARE(dialog->ui->edPackOrt->palette().color(QPalette::Base), QColor(255, 120, 120));
    // setText() emits textChanged but not textEdited, so the reset must also work when a field is
    // filled without a key press.
    dialog->ui->edRegUsername->setText(QStringLiteral("a@b.de"));
    QVERIFY(dialog->ui->edRegUsername->palette().color(QPalette::Base) != QColor(255, 120, 120));
}

void TestCheckoutWizard::noticeLinks_openPageDialog_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("link");
    QTest::newRow("terms on the summary") << QStringLiteral("label_4") << QStringLiteral("agb");
    QTest::newRow("privacy on the customer page") << QStringLiteral("lbDatenschutz") << QStringLiteral("datenschutz");
}

void TestCheckoutWizard::noticeLinks_openPageDialog()
{
    QFETCH(QString, label);
    QFETCH(QString, link);
    start();
    auto* linkLabel = dialog->findChild<QLabel*>(label);
    QVERIFY(linkLabel);
    // The page from the content cache, titled by the page or else by the link.
    const kvstrapi::InfoPage page = StrapiCache::page(link);
    // Emitting the label's signal stands for the click on the link, so no position inside the rich
    // text has to be found.
    emit linkLabel->linkActivated(link);
    QList<WebDialog*> pages = dialog->findChildren<WebDialog*>();
    QCOMPARE(pages.size(), 1);
    // The cache may have no valid page. The dialog opens all the same, with the link as its title,
    // and then the text is not checked.
    QCOMPARE(pages.first()->windowTitle(), page.titel.isEmpty() ? link : page.titel);
    if (page.valid)
        QVERIFY(!pages.first()->browser()->toPlainText().isEmpty());
    QVERIFY(pages.first()->isVisible());
    // Window modality blocks the wizard but not the program, and the call returns with the page
    // still open, which lets the test go on to examine it.
    QCOMPARE(pages.first()->windowModality(), Qt::WindowModal);
    // An empty name matches any button, so this asks only that the page dialog offers one.
    QVERIFY(pages.first()->findChild<QPushButton*>(QString(), Qt::FindChildrenRecursively));
    pages.first()->close();
}

// The setting "Debug/Testserver" decides the path; the host is the same in both rows.
void TestCheckoutWizard::passwordRecovery_usesDialogsServerPath_data()
{
    QTest::addColumn<bool>("testServer");
    QTest::addColumn<QString>("path");
    QTest::newRow("order server") << false << QStringLiteral("/kv5/kv5apiV2.php");
    QTest::newRow("test server") << true << QStringLiteral("/kv5/kv5apiV2.test.php");
}

void TestCheckoutWizard::passwordRecovery_usesDialogsServerPath()
{
    QFETCH(bool, testServer);
    QFETCH(QString, path);
    // The recovery dialog stays open while it talks to the server.
    delete answerer;
    // cleanup() deletes this pointer again, so it must not keep the old address.
    answerer = nullptr;
    TestLab lab;
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    OrderApiLab api(lab);
    // Points the endpoint at the local test server before start(), because the dialog takes its
    // address while it is being built. The same holds for the setting below.
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    kvsettings::Settings().setValue(QStringLiteral("Debug/Testserver"), testServer);
    start();
    // The override is dropped as soon as the dialog exists. apiUrl still names the local server,
    // and the request further down still arrives there, so the recovery dialog uses the wizard's
    // address and not the endpoint's current one.
    OrderApiEndpoint::setHost(QString());
    QCOMPARE(dialog->apiUrl, QStringLiteral("https://127.0.0.1:%1").arg(lab.port()) + path);

    // The spaces around the address must be gone when the recovery dialog shows it.
    dialog->ui->edRegUsername->setText(QStringLiteral("  max@example.de "));
    emit dialog->ui->lbPasswortVergessen->linkActivated(QStringLiteral("pwrecover"));
    const QList<PwRecoverDialog*> recover = dialog->findChildren<PwRecoverDialog*>();
    QCOMPARE(recover.size(), 1);
    QVERIFY(recover.first()->isVisible());
    // The recovery dialog has to free itself on closing, or each click on the link would leave
    // another one behind under the wizard.
    QVERIFY(recover.first()->testAttribute(Qt::WA_DeleteOnClose));
    auto* email = recover.first()->findChild<QLineEdit*>();
    QVERIFY(email);
    QCOMPARE(email->text(), QStringLiteral("max@example.de"));
    QPushButton* request = nullptr;
    // The button is found by its caption, so a changed caption leaves the pointer null and fails
    // the check below instead of crashing at the click.
    for (QPushButton* button : recover.first()->findChildren<QPushButton*>()) {
        if (button->text() == QLatin1String("Code anfordern"))
            request = button;
    }
    QVERIFY(request);
    request->click();
    // The request is sent asynchronously; only after it has arrived does lastRequest() hold the
    // path to compare.
    QVERIFY(lab.waitForRequests(1));
    QCOMPARE(lab.lastRequest().path, path);
    recover.first()->close();
}

KV_TEST_MAIN(TestCheckoutWizard)
#include "tst_checkout_wizard.moc"
