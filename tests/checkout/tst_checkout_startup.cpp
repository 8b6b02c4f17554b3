// The cart plugin's entry and the checkout dialog's start-up and form:
// loading korbix by its interface id, one dialog per opening, order id,
// size and place, title, pickup, net-price wording, the form's widgets,
// texts and tab order.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "CheckoutTestSupport.h"

#include "CartInterface.h"
#include "CartScrollArea.h"
#include "KalvoraConfig.h"
#include "OrderInterface.h"
#include "StrapiCache.h"
#include "ui_CartDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QDir>
#include <QImage>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMovie>
#include <QPixmap>
#include <QPluginLoader>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <memory>

using namespace checkout;

namespace {

// Starts the checkout dialog under prepared settings and cached content and compares what it
// shows. Each test writes its settings or content first and creates the dialog afterwards, because
// they are to take effect at start-up. One test goes through the plugin's CartInterface, most use
// startDialog() and read the dialog's members directly, and some set up the bare form on a plain
// QDialog to see it before start-up changes it. init() empties settings and data folder, so no
// test inherits an order id or a price mode. A QVERIFY failing in the helper here leaves only the
// helper, so its callers must ask currentTestFailed().
void writeContentSettings(const QJsonObject& settings)
{
    QFile file(StrapiCache::dir() + QStringLiteral("/settings.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(settings).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, which the plugin test relies on.
// init() and cleanup() run around each row of a _data table, not just around each function, so a
// row may leave settings behind without harm to the next.
class TestCheckoutStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Must run first: the plugin's root object lives for the process.
    void plugin_loadsByInterfaceAndMakesOneCartAtATime();
    void orderId_data();
    void orderId();
    void sizeAndColumns_data();
    void sizeAndColumns();
    void title_data();
    void title();
    void pickup_data();
    void pickup();
    void pickup_showsItsPictureFromTheContentCache();
    void sumLabel_followsNetPrices_data();
    void sumLabel_followsNetPrices();
    void form_objectNamesAndKinds();
    void form_texts_data();
    void form_texts();
    void form_bothNoticeLinksCarryAgb();
    void form_tabOrder();
    void form_keepsGivenObjectName();
    void startup_defaults();

private:
    PreisInterface* preis = nullptr;
    // Set by the tests that call startDialog(). The dialog deletes itself when closed, and the
    // guarded pointer then turns null, so cleanup() cannot delete it a second time.
    QPointer<CartDialog> dialog;
};

void TestCheckoutStartup::initTestCase()
{
    // Fetched once and shared by all tests. Without the price plugin no dialog can be started
    // here, so the whole run stops at this point.
    preis = samplePreis();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutStartup::init()
{
    // A leftover Auftrag/AID, Userdata/netto or Debug/PaymentTestmode of an earlier row would
    // change the id, the sum wording or the title of the next dialog.
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
}

void TestCheckoutStartup::cleanup()
{
    // Null in the tests that use only the bare form or the plugin; deleting a null pointer does
    // nothing.
    delete dialog.data();
    endOwnersRun();
}

void TestCheckoutStartup::plugin_loadsByInterfaceAndMakesOneCartAtATime()
{
    // The name carries no suffix: QPluginLoader adds the one of the platform.
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/korbix"));
    // The metadata can be read without loading the library, so a wrong interface id or class name
    // is reported before instance() runs any plugin code.
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.haldrup.brisoma.kalvora.CartInterface"));
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("CartInit"));
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    QCOMPARE(root->metaObject()->className(), "CartInit");
    // qt_metacast() answers to the interface id as well as to the class name, and qobject_cast to
    // an interface rests on it. The OrderInterface checks show that the object does not pass for
    // another plugin kind.
    QVERIFY(root->qt_metacast("org.haldrup.brisoma.kalvora.CartInterface"));
    QVERIFY(root->qt_metacast("CartInit"));
    QVERIFY(!root->qt_metacast("org.haldrup.brisoma.kalvora.OrderInterface"));
    QVERIFY(!qobject_cast<OrderInterface*>(root));
    auto* cart = qobject_cast<CartInterface*>(root);
    QVERIFY(cart);
    // Before the first initialize() there is no dialog, and getObject() says so with null.
    QCOMPARE(cart->getObject(), nullptr);
    // The same root object at every request.
    QCOMPARE(QPluginLoader(kvbuild::pluginDir() + QStringLiteral("/korbix")).instance(), root);

    QWidget parent;
    cart->initialize(&parent, preis, false);
    // Held in a QPointer so that the test can see the dialog being destroyed after it closes.
    QPointer<QObject> first = cart->getObject();
    QVERIFY(first);
    QCOMPARE(first->metaObject()->className(), "CartDialog");
    // This pair of order id and group is what the dialog has to hand back in CancelSignal when it
    // closes.
    cart->setLastAID(QStringLiteral("1700000000123"), QStringLiteral("BILD"));
    // The string form of SIGNAL is needed because only a QObject is known here, not the dialog's
    // class. The spy has to be in place before the close that emits the signal.
    QSignalSpy cancel(first.data(), SIGNAL(CancelSignal(QString,QString)));
    cart->open();
    // open() returns at once with the dialog shown window-modal.
    QVERIFY(qobject_cast<QDialog*>(first.data())->isVisible());

    // Asked again while it is open, the cart is the open one: no second
    // beside it, and it keeps the order it was opened with.
    cart->initialize(&parent, preis, false);
    QCOMPARE(cart->getObject(), first.data());
    cart->setLastAID(QStringLiteral("1700000000999"), QStringLiteral("GIFT"));
    cart->open();

    qobject_cast<QDialog*>(first.data())->close();
    // The second setLastAID() passed 1700000000999 and GIFT to the cart already open. The signal
    // must come once and still carry 1700000000123 and BILD, the values of the first opening.
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(cancel.first().value(0).toString(), QStringLiteral("1700000000123"));
    QCOMPARE(cancel.first().value(1).toString(), QStringLiteral("BILD"));
    // The deletion after a close is deferred to the event loop, so the pointer turns null only
    // after events have been processed.
    QTRY_VERIFY(!first);
    QCOMPARE(cart->getObject(), nullptr);
    // Closed, the next opening makes a new one.
    cart->initialize(&parent, preis, false);
    QPointer<QObject> second = cart->getObject();
    QVERIFY(second);
    // Deleted from outside instead of closed: getObject() must notice that too and return null
    // rather than a pointer to a dead dialog.
    delete second.data();
    QCOMPARE(cart->getObject(), nullptr);
}

void TestCheckoutStartup::orderId_data()
{
    // A QVariant, so that a key that was not written (invalid) and a key holding an empty text
    // stay two different cases.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("kept");
    QTest::newRow("none") << QVariant() << false;
    QTest::newRow("interrupted transfer") << QVariant(QStringLiteral("1734000000123")) << true;
    // Only a stored id made of digits alone is taken up again; one with other characters is
    // dropped and a new id is made, as if nothing had been stored.
    QTest::newRow("not all digits") << QVariant(QStringLiteral("17340/../x")) << false;
    QTest::newRow("empty") << QVariant(QString()) << false;
}

void TestCheckoutStartup::orderId()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, kept);
    if (stored.isValid())
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), stored);
    dialog = startDialog(nullptr, preis);
    if (kept) {
        QCOMPARE(aidOf(dialog), stored.toString());
    } else {
        // A new id is the time in seconds, ten digits, followed by a three-digit number: second
        // 1734000000 with 123 gives 1734000000123.
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9]{13}$")).match(aidOf(dialog)).hasMatch(),
                 qPrintable(aidOf(dialog)));
        const qint64 seconds = aidOf(dialog).left(10).toLongLong();
        // The minute of tolerance covers a slow start between making the id and this comparison.
        QVERIFY(qAbs(seconds - QDateTime::currentSecsSinceEpoch()) < 60);
        const int suffix = aidOf(dialog).right(3).toInt();
        // The suffix starts at 100, so it has three digits without padding and the id keeps its
        // length of 13.
        QVERIFY(suffix >= 100 && suffix <= 999);
    }
    // The order under construction carries the same id under Unique, whether kept or new, and
    // starts with no data.
    QCOMPARE(orderMapOf(dialog).value(QStringLiteral("Unique")).toString(), aidOf(dialog));
    QCOMPARE(orderMapOf(dialog).value(QStringLiteral("data")).toMap(), QVariantMap());
}

void TestCheckoutStartup::sizeAndColumns_data()
{
    QTest::addColumn<QString>("centralName");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("columnWidth");
    // 950 x 665 is 95 percent of the 1000 x 700 that the test gives the widget. The second row
    // uses a widget of the same size under another name, which must be ignored in favour of the
    // fixed 800 x 600.
    QTest::newRow("central widget") << QStringLiteral("centralWidget") << QSize(950, 665) << 82;
    QTest::newRow("no central widget") << QStringLiteral("somethingElse") << QSize(800, 600) << 69;
}

void TestCheckoutStartup::sizeAndColumns()
{
    QFETCH(QString, centralName);
    QFETCH(QSize, size);
    QFETCH(int, columnWidth);
    // Window and central widget end with this function, before cleanup() runs. Should the dialog
    // go with them, its QPointer is null by then.
    QWidget window;
    window.resize(1200, 800);
    auto* central = new QWidget(&window);
    central->setObjectName(centralName);
    central->setGeometry(0, 40, 1000, 700);
    dialog = startDialog(central, preis);
    // Equal minimum and maximum make the size fixed, so the customer cannot resize the cart.
    QCOMPARE(dialog->minimumSize(), size);
    QCOMPARE(dialog->maximumSize(), size);
    if (centralName == QLatin1String("centralWidget")) {
        // Centres the cart: 475 x 332 is half its size in whole pixels (665 / 2 gives 332) and 500
        // x 350 is half the central widget. The corner therefore lies 25 to the right of the
        // mapped point and 18 below it.
        const QPoint corner = central->mapToGlobal(central->pos()) - QPoint(475, 332) + QPoint(500, 350);
        QCOMPARE(dialog->geometry().topLeft(), corner);
    }
    int captions = 0;
    // All column captions share the object name SPLabel. The article column is left out, as the
    // fixed width is expected of the others only.
    for (QLabel* label : dialog->cartList->widget()->findChildren<QLabel*>(QStringLiteral("SPLabel"))) {
        if (label->text() == QLatin1String("Artikel"))
            continue;
        QCOMPARE(label->minimumWidth(), columnWidth);
        QCOMPARE(label->maximumWidth(), columnWidth);
        ++captions;
    }
    // Without this count the loop would also pass if no caption were found at all.
    QCOMPARE(captions, 3);
}

void TestCheckoutStartup::title_data()
{
    QTest::addColumn<QVariant>("testmode");
    QTest::addColumn<QString>("title");
    QTest::newRow("normal") << QVariant() << QStringLiteral("Warenkorb");
    QTest::newRow("payment test mode") << QVariant(true)
                                       << QStringLiteral("Warenkorb   ***  ZAHLUNGS-TESTMODUS  ***");
    // The text false, not a boolean: settings read from a file may come back as text, and this one
    // must still count as switched off.
    QTest::newRow("test mode off") << QVariant(QStringLiteral("false")) << QStringLiteral("Warenkorb");
}

void TestCheckoutStartup::title()
{
    QFETCH(QVariant, testmode);
    QFETCH(QString, title);
    if (testmode.isValid())
        kvsettings::Settings().setValue(QStringLiteral("Debug/PaymentTestmode"), testmode);
    dialog = startDialog(nullptr, preis);
    QCOMPARE(dialog->windowTitle(), title);
    // The expected flag is derived from the expected title, so title and payment mode cannot drift
    // apart unnoticed.
    QCOMPARE(dialog->paymentTestmode, title != QLatin1String("Warenkorb"));
}

void TestCheckoutStartup::pickup_data()
{
    QTest::addColumn<bool>("cached");
    QTest::addColumn<bool>("active");
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("offered");
    // With cached false no settings file is written, and the active and html values of this row
    // are not used.
    QTest::newRow("no content settings") << false << false << QString() << false;
    QTest::newRow("inactive") << true << false << QStringLiteral("<p>Laden</p>") << false;
    QTest::newRow("active without text") << true << true << QString() << false;
    // Pickup is offered only if all three hold: settings are cached, the switch is on and there is
    // a text to show. Each row above lacks one of them.
    QTest::newRow("active") << true << true << QStringLiteral("<p>Abholung im Laden</p>") << true;
}

void TestCheckoutStartup::pickup()
{
    QFETCH(bool, cached);
    QFETCH(bool, active);
    QFETCH(QString, html);
    QFETCH(bool, offered);
    if (cached) {
        writeContentSettings({{QStringLiteral("abholungAktiv"), active}, {QStringLiteral("abholungHtml"), html}});
        // The helper can only end itself on a failure. Going on would test a dialog without the
        // content and report a misleading second error.
        if (QTest::currentTestFailed())
            return;
    }
    dialog = startDialog(nullptr, preis);
    QRadioButton* pickupButton = dialog->ui->rbAbholung;
    QCOMPARE(pickupButton->isEnabled(), offered);
    // Pickup is not preselected even when it is offered; delivery by post stays the default.
    QVERIFY(!pickupButton->isChecked());
    // When not offered, the choice stays in the form but is disabled and says why in its caption.
    QCOMPARE(pickupButton->text(), offered ? QStringLiteral("Abholung")
                                           : QStringLiteral("Abholung \u2013 vorübergehend nicht verfügbar"));
    // isHidden() asks for the widget's own state. isVisible() would be false here in any case
    // while the dialog or the page around it is not shown.
    QCOMPARE(dialog->ui->textBrowser->isHidden(), !offered);
    if (offered)
        QVERIFY(dialog->ui->textBrowser->toPlainText().contains(QStringLiteral("Abholung im Laden")));
}

void TestCheckoutStartup::pickup_showsItsPictureFromTheContentCache()
{
    // The content cache names the pictures of its HTML texts by file name
    // only; they lie in its media folder.
    QDir().mkpath(StrapiCache::mediaDir());
    // The unequal sides give the final size check its meaning: 40 x 30 has to be this very
    // picture, not some placeholder.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // QImage::save() creates no folders, hence the mkpath() before it.
    QVERIFY(picture.save(QDir(StrapiCache::mediaDir()).filePath(QStringLiteral("filiale_1a2b.png"))));
    writeContentSettings({{QStringLiteral("abholungAktiv"), true},
                          {QStringLiteral("abholungHtml"),
                           QStringLiteral("<p>Abholung im Laden</p><p><img src=\"filiale_1a2b.png\"></p>")}});
    if (QTest::currentTestFailed())
        return;
    dialog = startDialog(nullptr, preis);
    // Asks the document for the picture under the name the HTML uses. A bare file name can be
    // resolved only if the browser knows the media folder.
    const QVariant shown = dialog->ui->textBrowser->document()->resource(QTextDocument::ImageResource,
                                                                         QUrl(QStringLiteral("filiale_1a2b.png")));
    QVERIFY(shown.isValid());
    // The document may hand out a picture as QImage or as QPixmap, so both are brought to one type
    // before comparing.
    const QImage image = shown.canConvert<QImage>() ? shown.value<QImage>() : shown.value<QPixmap>().toImage();
    QCOMPARE(image.size(), QSize(40, 30));
}

void TestCheckoutStartup::sumLabel_followsNetPrices_data()
{
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QString>("wording");
    QTest::newRow("gross") << false << QStringLiteral(" inkl. MwSt.");
    QTest::newRow("net") << true << QStringLiteral(" exkl. MwSt.");
}

void TestCheckoutStartup::sumLabel_followsNetPrices()
{
    QFETCH(bool, netto);
    QFETCH(QString, wording);
    // Has to be stored before the dialog is made, as the sum label is checked straight after the
    // start with no further change of price mode.
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
    dialog = startDialog(nullptr, preis);
    QCOMPARE(dialog->netto, netto);
    QVERIFY(dialog->sumLabel);
    QVERIFY2(dialog->sumLabel->text().contains(wording), qPrintable(dialog->sumLabel->text()));
    // With no articles the sum starts at 0. The markup is part of the comparison, so a changed
    // font size fails here too.
    QCOMPARE(dialog->sumLabel->text().startsWith(QStringLiteral("<font size=5><b>0")), true);
}

void TestCheckoutStartup::form_objectNamesAndKinds()
{
    dialog = startDialog(nullptr, preis);
    // Maps the exact class name to the object names expected of that class. Style sheets, slots
    // and the other tests may address widgets by these names, so a renamed one should fail here
    // first.
    const QMap<QString, QStringList> kinds{
        {QStringLiteral("QPushButton"),
         {"pushButton", "ButtonBackClose", "ButtonAdd", "ButtonNext", "btAnmelden", "ButtonGutscheinCheck",
          "pushButton_3", "pbBackToStart", "pushButton_2"}},
        {QStringLiteral("QStackedWidget"), {"stackedWidget", "stackedWidget_2"}},
        {QStringLiteral("QRadioButton"),
         {"rbRegistriert", "rbRegistrieren", "rbGast", "rbHerr", "rbFrau", "rbVersand", "rbAbholung", "rbStripe",
          "rbPaypal", "rbSepa", "rbSofort", "rbKaufAufRechnung", "rbBar"}},
        {QStringLiteral("QCheckBox"), {"cbStatusmails", "cbLieferanschrift", "cbPackstation", "cRueckseitendruck"}},
        {QStringLiteral("QComboBox"), {"cbLand", "cbLiLand"}},
        {QStringLiteral("QFrame"), {"frameLogin", "frameRegistrieren", "frameSepa"}},
        {QStringLiteral("QScrollArea"), {"scrollKundendaten", "scrollZahlung", "scrollAreaZusammenfassung"}},
        {QStringLiteral("QTextBrowser"), {"textBrowser"}},
        {QStringLiteral("QTextEdit"), {"teMemo"}},
        {QStringLiteral("QProgressBar"), {"progressBar"}},
        {QStringLiteral("QGroupBox"),
         {"groupBox", "groupBoxRechnung", "groupBox_3", "groupBox_2", "groupBox_6", "gbVersand", "groupBox_4",
          "gbGutschein", "groupBox_5", "gbUebertragen", "gbSofortueberweisung", "groupBox_9",
          "gbSofortueberweisung_2"}},
        {QStringLiteral("QLineEdit"),
         {"edRegUsername", "edRegPasswort", "edNewRegUsername", "edNewRegPasswort", "edNewRegPasswort2",
          "edVorname", "edName", "edFirma", "edSteuernummer", "edStrasse", "edHausnummer", "edPLZ", "edOrt",
          "edMail", "edTel", "edLiFirma", "edLiVorname", "edLiName", "edLiStrasse", "edLiHausnummer", "edLiPLZ",
          "edLiOrt", "edPackVorname", "edPackName", "edPostnummer", "edPackstationNR", "edPackPLZ", "edPackOrt",
          "edKontoinhaber", "edIBAN", "edBIC", "edGutscheinCode"}},
        {QStringLiteral("QLabel"),
         {"label_11", "label", "label_6", "lbPasswortVergessen", "label_7", "label_9", "label_10", "label_44",
          "label_12", "label_13", "lbFirma", "lbSteuernummer", "label_14", "label_18", "label_15", "label_16",
          "label_17", "label_19", "label_20", "label_21", "label_22", "label_23", "label_25", "label_24",
          "label_26", "label_27", "label_28", "label_31", "label_32", "label_36", "label_34", "label_29",
          "label_30", "lbDatenschutz", "label_2", "label_3", "label_35", "label_8", "label_38", "label_39",
          "label_37", "label_43", "label_33", "labelGutscheinCheck", "lbZRechnungsanschrift",
          "lbZLieferanschrift", "label_49", "label_48", "label_47", "label_46", "label_45", "lbZGesamtText",
          "lbZGesamtWert", "lbZSonstiges", "label_4", "lbErrorLabel", "lbUploadSpeedLabel", "lbRestdauerLabel",
          "labelPreload", "label_5", "label_40", "label_41", "label_42"}},
        {QStringLiteral("QWidget"),
         {"pageWarenkorb", "pageKundendaten", "pageKommentar", "pageVersand", "pageAbschliessen", "pageUpload",
          "pageFinish", "pageLieferanschrift", "pagePackstation", "pageAbholung", "pageLeer",
          "scrollAreaWidgetContents", "scrollAreaWidgetContents_2", "scrollAreaWidgetContents_3"}}};
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it) {
        for (const QString& name : it.value()) {
            // Searched as plain QWidget, so that a widget of the wrong class is still found and
            // then reported with both class names below.
            const QList<QWidget*> found = dialog->findChildren<QWidget*>(name);
            // Exactly one: a missing name gives 0, and a name used twice gives 2 and would make
            // any lookup by name ambiguous.
            QVERIFY2(found.size() == 1, qPrintable(name));
            // Compares the class itself, not its bases, so replacing a widget by a subclass fails
            // as well.
            QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), it.key());
        }
    }
    // Pages in index order.
    const QStringList pages{"pageWarenkorb", "pageKundendaten", "pageKommentar", "pageVersand",
                            "pageAbschliessen", "pageUpload", "pageFinish"};
    // Compared first, so that no page can be added at the end unnoticed by the loop over the
    // expected names.
    QCOMPARE(dialog->ui->stackedWidget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(dialog->ui->stackedWidget->widget(i)->objectName(), pages.at(i));
    // Only the positions of these four are checked here, not that the inner stack ends after them.
    const QStringList deliveryPages{"pageLieferanschrift", "pagePackstation", "pageAbholung", "pageLeer"};
    for (int i = 0; i < deliveryPages.size(); ++i)
        QCOMPARE(dialog->ui->stackedWidget_2->widget(i)->objectName(), deliveryPages.at(i));
    // The shipping caption stands outside the box of shipping choices.
    QVERIFY(!dialog->ui->gbVersand->isAncestorOf(dialog->ui->label_35));
    QCOMPARE(dialog->ui->cbLand->count(), 1);
    QCOMPARE(dialog->ui->cbLand->itemText(0), QStringLiteral("Deutschland"));
    QCOMPARE(dialog->ui->cbLiLand->count(), 1);
    QCOMPARE(dialog->ui->cbLiLand->itemText(0), QStringLiteral("Deutschland"));
    // The login password is masked from the start. The two fields for a new password show the
    // characters while they are being typed and mask them when editing ends.
    QCOMPARE(dialog->ui->edRegPasswort->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->ui->edNewRegPasswort->echoMode(), QLineEdit::PasswordEchoOnEdit);
    QCOMPARE(dialog->ui->edNewRegPasswort2->echoMode(), QLineEdit::PasswordEchoOnEdit);
    // Formatting in pasted text is dropped, so the comment to the order stays plain text.
    QVERIFY(!dialog->ui->teMemo->acceptRichText());
}

void TestCheckoutStartup::form_texts_data()
{
    // The object name is a column of its own because the row tag may differ from it, as in the
    // group box rows tagged with title.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    // The payment captions below begin with ten blanks. They are built by count here, since a
    // missing blank in a literal would be hard to see.
    const QString ten(10, QLatin1Char(' '));
    // Compared to the letter, including the two blanks after the star and the one at the end.
    const QString note = QStringLiteral("Die mit einem Stern*  markierten Felder sind Pflichtfelder. ");
    QTest::newRow("label_11") << QStringLiteral("label_11") << note;
    QTest::newRow("label_37") << QStringLiteral("label_37") << note;
    QTest::newRow("rbStripe") << QStringLiteral("rbStripe") << ten + QStringLiteral("Zahlung mit Kreditkarte (Stripe)");
    QTest::newRow("rbPaypal") << QStringLiteral("rbPaypal") << ten + QStringLiteral("Zahlung mit Paypal");
    QTest::newRow("rbSepa") << QStringLiteral("rbSepa") << ten + QStringLiteral("Zahlung per Lastschrift");
    QTest::newRow("rbSofort") << QStringLiteral("rbSofort") << ten + QStringLiteral("Zahlung per Sofortüberweisung");
    QTest::newRow("rbBar") << QStringLiteral("rbBar") << ten + QStringLiteral("Barzahlung bei Abholung");
    QTest::newRow("rbRegistriert") << QStringLiteral("rbRegistriert") << QStringLiteral("Ich bin bereits registriert");
    QTest::newRow("rbRegistrieren") << QStringLiteral("rbRegistrieren") << QStringLiteral("neu Registrieren");
    QTest::newRow("rbGast") << QStringLiteral("rbGast") << QStringLiteral("Bestellung als Gast");
    QTest::newRow("cbLieferanschrift") << QStringLiteral("cbLieferanschrift") << QStringLiteral("Abweichende Lieferadresse");
    QTest::newRow("cbPackstation") << QStringLiteral("cbPackstation") << QStringLiteral("DHL Packstation");
    QTest::newRow("cRueckseitendruck") << QStringLiteral("cRueckseitendruck") << QStringLiteral("Kein Rückseitendruck bei Fotoartikeln");
    QTest::newRow("label_34") << QStringLiteral("label_34") << QStringLiteral("Packstations Nummer : *");
    QTest::newRow("label_8") << QStringLiteral("label_8") << QStringLiteral("Kontoinhaber * :");
    QTest::newRow("pbBackToStart") << QStringLiteral("pbBackToStart") << QStringLiteral("zurück zur Startseite");
    QTest::newRow("pushButton_2") << QStringLiteral("pushButton_2") << QStringLiteral("Zahlung per Sofortüberweisung abschließen");
    QTest::newRow("ButtonAdd") << QStringLiteral("ButtonAdd") << QStringLiteral("Artikel hinzufügen");
    QTest::newRow("ButtonNext") << QStringLiteral("ButtonNext") << QStringLiteral("Weiter");
    QTest::newRow("ButtonBackClose") << QStringLiteral("ButtonBackClose") << QStringLiteral("Abbrechen");
    QTest::newRow("ButtonGutscheinCheck") << QStringLiteral("ButtonGutscheinCheck") << QStringLiteral("Gutschein prüfen und anwenden");
    QTest::newRow("lbUploadSpeedLabel") << QStringLiteral("lbUploadSpeedLabel") << QStringLiteral("Übertragung wird vorbereitet ...");
    QTest::newRow("label_2") << QStringLiteral("label_2")
                             << QStringLiteral("Vermerken sie hier zusätzliche Angaben (falls gewünscht).<br><b>Bitte "
                                               "verwenden sie dieses Feld nicht für die Lieferanschrift.</b>");
    // The text after start-up. The bare form holds the same pwrecover link without the underline
    // and colour, as form_bothNoticeLinksCarryAgb() checks, so the styling must leave the target
    // alone.
    QTest::newRow("lbPasswortVergessen")
        << QStringLiteral("lbPasswortVergessen")
        << QStringLiteral("<html><head/><body><p><a href=\"pwrecover\"><span style=\" text-decoration: underline; "
                          "color:#7a7a7a;\">Passwort vergessen ?</span></a></p></body></html>");
    QTest::newRow("lbDatenschutz")
        << QStringLiteral("lbDatenschutz")
        << QStringLiteral("<html><head/><body><p><a href=\"datenschutz\"><span style=\" text-decoration: underline; "
                          "color:#7a7a7a;\">Datenschutzerklärung</span></a></p></body></html>");
    QTest::newRow("gbVersand title") << QStringLiteral("gbVersand") << QStringLiteral("Versandart");
    QTest::newRow("groupBox_4 title") << QStringLiteral("groupBox_4") << QStringLiteral("Zahlvariante");
    QTest::newRow("gbSofortueberweisung title") << QStringLiteral("gbSofortueberweisung")
                                                << QStringLiteral("Wichtige Information zu Ihrem Auftrag");
}

void TestCheckoutStartup::form_texts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    dialog = startDialog(nullptr, preis);
    QWidget* widget = dialog->findChild<QWidget*>(name);
    QVERIFY2(widget, qPrintable(name));
    // Stays empty for a widget that is none of the three kinds below. As no row expects an empty
    // text, such a widget fails the comparison instead of slipping through.
    QString shown;
    if (auto* label = qobject_cast<QLabel*>(widget))
        shown = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* box = qobject_cast<QGroupBox*>(widget))
        shown = box->title();
    QCOMPARE(shown, text);
}

void TestCheckoutStartup::form_bothNoticeLinksCarryAgb()
{
    // Set up on a plain QDialog, so no code of CartDialog has run and the values are those of the
    // form alone.
    Ui::CartDialog form;
    QDialog host;
    form.setupUi(&host);
    QStringList targets;
    // Captures what stands between the quotes of each href, in the order of the text.
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("href=\"([^\"]*)\"")).globalMatch(form.label_4->text());
    while (it.hasNext())
        targets << it.next().captured(1);
    // A list and not a set, so both links are counted even though their targets are equal. The
    // extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(targets, (QStringList{QStringLiteral("agb"), QStringLiteral("agb")}));
    QVERIFY(form.label_4->text().contains(QStringLiteral(">AGB</span></a>")));
    QVERIFY(form.label_4->text().contains(QStringLiteral(">Widerrufsbelehrung</span></a>")));
    // The form as it stands, before the start-up changes it.
    QCOMPARE(form.rbKaufAufRechnung->text(),
             QString(10, QLatin1Char(' ')) + QStringLiteral("Zahlung per Rechnung (bis 100  € Rechnungswert)"));
    QCOMPARE(form.lbPasswortVergessen->text(), QStringLiteral("<a href=\"pwrecover\">Passwort vergessen ?</a>"));
    // The form comes up on pageVersand (index 3) with pageAbholung (index 2) inside. Start-up has
    // to choose its own pages, index 0 and pageLeer, which startup_defaults() checks.
    QCOMPARE(form.stackedWidget->currentIndex(), 3);
    QCOMPARE(form.stackedWidget_2->currentIndex(), 2);
    QCOMPARE(host.windowTitle(), QStringLiteral("Dialog"));
    // The host had no name, so setupUi() gave it the form's; form_keepsGivenObjectName() covers
    // the other case.
    QCOMPARE(host.objectName(), QStringLiteral("CartDialog"));
    QCOMPARE(form.ButtonBackClose->minimumWidth(), 120);
    QCOMPARE(form.ButtonBackClose->maximumWidth(), 120);
    // This button may grow from 120 to 210, while ButtonBackClose is fixed at 120 by equal limits.
    QCOMPARE(form.ButtonNext->minimumWidth(), 120);
    QCOMPARE(form.ButtonNext->maximumWidth(), 210);
    QCOMPARE(form.ButtonAdd->minimumWidth(), 140);
    QCOMPARE(form.frameLogin->maximumHeight(), 500);
    QCOMPARE(form.rbStripe->maximumHeight(), 30);
    QCOMPARE(form.rbStripe->iconSize(), QSize(70, 30));
    QVERIFY(form.rbStripe->font().bold());
    QCOMPARE(form.lbZGesamtWert->minimumWidth(), 100);
    QCOMPARE(form.lbZGesamtWert->maximumWidth(), 100);
    QCOMPARE(form.pushButton_3->minimumWidth(), 140);
    QCOMPARE(form.pushButton_3->maximumWidth(), 140);
}

void TestCheckoutStartup::form_tabOrder()
{
    Ui::CartDialog form;
    QDialog host;
    form.setupUi(&host);
    // The order in which Tab should reach these widgets. It is a selection: widgets not named here
    // may stand anywhere between them.
    const QStringList order{
        "pushButton",      "rbRegistriert",    "edRegUsername",    "edRegPasswort",   "btAnmelden",
        "rbRegistrieren",  "edNewRegUsername", "edNewRegPasswort", "edNewRegPasswort2", "rbGast",
        "edVorname",       "edName",           "edFirma",          "edSteuernummer",  "edStrasse",
        "edHausnummer",    "cbLand",           "edPLZ",            "edOrt",           "edMail",
        "cbStatusmails",   "rbVersand",        "rbAbholung",       "cbLieferanschrift", "cbPackstation",
        "edLiFirma",       "edLiVorname",      "edLiName",         "edLiStrasse",     "edLiHausnummer",
        "cbLiLand",        "edLiPLZ",          "edLiOrt",          "ButtonNext",      "ButtonAdd",
        "ButtonBackClose", "edPackVorname",    "edPackName",       "edPostnummer",    "edPackstationNR",
        "edPackPLZ",       "edPackOrt",        "cRueckseitendruck", "rbStripe",       "rbPaypal",
        "rbSepa",          "rbSofort",         "rbKaufAufRechnung", "textBrowser",    "teMemo"};
    // Positions in the focus chain, counted from the first widget.
    QWidget* start = host.findChild<QWidget*>(order.first());
    QVERIFY(start);
    QHash<QWidget*, int> position;
    int index = 0;
    QWidget* widget = start;
    // Runs once around the ring until the start comes up again. The limit of 10000 ends the loop
    // if the chain should never lead back to the start.
    do {
        position.insert(widget, index++);
        widget = widget->nextInFocusChain();
    } while (widget && widget != start && index < 10000);
    // Below position 0, so the first widget passes. After that each position must exceed the one
    // before: 4, 9, 12 is in order, 4, 12, 9 fails at the third name.
    int last = -1;
    for (const QString& name : order) {
        QWidget* w = host.findChild<QWidget*>(name);
        // Checked before the position is read, because value() gives 0 for a widget that is not in
        // the chain and would only look like a wrong order.
        QVERIFY2(w && position.contains(w), qPrintable(name));
        QVERIFY2(position.value(w) > last, qPrintable(name));
        last = position.value(w);
    }
}

void TestCheckoutStartup::form_keepsGivenObjectName()
{
    // setupUi() may name the host only if it has no name yet. Otherwise a name set earlier, by
    // which other code finds the dialog, would be lost.
    Ui::CartDialog form;
    QDialog host;
    host.setObjectName(QStringLiteral("eigenerName"));
    form.setupUi(&host);
    QCOMPARE(host.objectName(), QStringLiteral("eigenerName"));
}

void TestCheckoutStartup::startup_defaults()
{
    // No settings and no cached content exist at this point, so everything below is what a
    // first-time customer gets.
    dialog = startDialog(nullptr, preis);
    Ui::CartDialog* ui = dialog->ui;
    QCOMPARE(ui->stackedWidget->currentIndex(), 0);
    // Shipping is checked: the different delivery address is on offer, the
    // parcel station only once that is checked.
    QVERIFY(!ui->cbPackstation->isChecked());
    QVERIFY(!ui->cbPackstation->isEnabled());
    // The box is folded away by a maximum height of 0 instead of being hidden, and
    // cbLieferanschrift shows the unfolded value, 100. Code that offers the box must raise the
    // height as well as enable it.
    QCOMPARE(ui->cbPackstation->maximumHeight(), 0);
    QVERIFY(!ui->cbLieferanschrift->isChecked());
    QVERIFY(ui->cbLieferanschrift->isEnabled());
    QCOMPARE(ui->cbLieferanschrift->maximumHeight(), 100);
    QCOMPARE(ui->stackedWidget_2->currentWidget(), ui->pageLeer);
    QVERIFY(ui->rbHerr->isChecked());
    QVERIFY(ui->rbRegistriert->isChecked());
    QVERIFY(ui->rbVersand->isChecked());
    QVERIFY(ui->edMail->validator());
    // The login frame is open, not capped below what its rows need.
    QVERIFY(ui->frameLogin->maximumHeight() >= ui->frameLogin->minimumSizeHint().height());
    // The frames for registering and for direct debit are folded in the same way, since the
    // registered customer is preselected and no payment by debit is chosen yet.
    QCOMPARE(ui->frameRegistrieren->maximumHeight(), 0);
    QCOMPARE(ui->frameSepa->maximumHeight(), 0);
    QVERIFY(ui->pushButton->isHidden());
    QVERIFY(ui->lbErrorLabel->isHidden());
    QVERIFY(ui->labelPreload->movie());
    // A movie object exists even if its file cannot be read; isValid() shows that the animation
    // was really found.
    QVERIFY(ui->labelPreload->movie()->isValid());
    QVERIFY(!(dialog->windowFlags() & Qt::WindowContextHelpButtonHint));
    // The dialog ends with its closing. Whoever keeps a pointer to it must use a guarded one, as
    // the tests here do.
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
    // Fixed to German, whatever the system is set to, so numbers and prices come out with a
    // decimal comma on any machine.
    QCOMPARE(dialog->locale.language(), QLocale::German);
    QCOMPARE(dialog->lastWarengruppe, QStringLiteral("START"));
    // The host is a macro of the build configuration, joined to the text around it by the
    // compiler, so the expected address follows the configured one.
    QCOMPARE(dialog->apiUrl, QStringLiteral("https://" KV_ORDER_HOST "/kv5/kv5apiV2.php"));
    // The voucher field takes letters, digits and underscores only.
    ui->edGutscheinCode->clear();
    // Sent as key presses, since the field has to filter what is typed. The - and the % are
    // refused one by one, and the x after them is still taken, so AB_1-%x becomes AB_1x.
    QTest::keyClicks(ui->edGutscheinCode, QStringLiteral("AB_1-%x"));
    QCOMPARE(ui->edGutscheinCode->text(), QStringLiteral("AB_1x"));
    // The cart list's content: title, column captions, sums, spacer.
    QWidget* content = dialog->cartList->widget();
    QCOMPARE(dialog->cartList->objectName(), QStringLiteral("ScrollArea"));
    QCOMPARE(dialog->cartList->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The positions matter as much as the count: title, captions, sums and, last, the stretch that
    // has no widget and is therefore asked for as a spacer item.
    QCOMPARE(content->layout()->count(), 4);
    QCOMPARE(content->layout()->itemAt(0)->widget()->objectName(), QStringLiteral("WGLabel"));
    QCOMPARE(content->layout()->itemAt(1)->widget()->objectName(), QStringLiteral("Spaltencontainer"));
    QCOMPARE(content->layout()->itemAt(2)->widget()->objectName(), QStringLiteral("Summencontainer"));
    QVERIFY(content->layout()->itemAt(3)->spacerItem());
    // The list is created by code and not by the form, so its place on the cart page needs a check
    // of its own.
    QVERIFY(dialog->ui->pageWarenkorb->isAncestorOf(dialog->cartList));
}

KV_TEST_MAIN(TestCheckoutStartup)
#include "tst_checkout_startup.moc"
