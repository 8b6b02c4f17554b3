// The cart's voucher against the test lab's order server: the check of a
// code, its result text and the stored record, and the discount that the
// stored voucher gives on the whole cart.

#include "AccountTestSupport.h"
#include "BuildPaths.h"
#include "CartScrollArea.h"
#include "CheckoutTestSupport.h"
#include "OrderApiVouchers.h"
#include "OrderItemWidget.h"
#include "SettingsAccess.h"
#include "WholeFile.h"

#include "ui_CartDialog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

const QString kAction = QStringLiteral("kv5gutschein");

QVariantMap bodyOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

const QString kRedHead = QStringLiteral("<html><head/><body><p><span style=\" font-weight: bold; \">Ergebnis: </span>"
                                        "<span style=\" font-weight: bold; color:red;\">");
const QString kRedTail = QStringLiteral("</span></p></body></html>");

ArtikelStruct article(const QString& artNr, double preis, const QString& group, double netto = -1)
{
    ArtikelStruct a;
    a.ArtNr = artNr;
    a.Bezeichnung = QStringLiteral("Testartikel ") + artNr;
    a.Preis = preis;
    a.PreisNetto = netto < 0 ? preis : netto;
    a.WGNummer = group;
    return a;
}

OrderItem line(const ArtikelStruct& a, int menge, const QVariantList& options = {})
{
    OrderItem item{QList<ArtikelStruct>()};
    item.Artikel = a;
    item.Menge = menge;
    item.SelectedVariantList = options;
    return item;
}

CartOrderStruct entry(const QList<OrderItem>& lines, const QVariantMap& fbmap = {}, const QVariantMap& ebmap = {})
{
    CartOrderStruct e;
    e.orders = lines;
    e.FBMAP = fbmap;
    e.EBMap = ebmap;
    return e;
}

// A photo book of `pages` page lines of the default page QG.
CartOrderStruct book(int pages, bool mainOption, const QVariantMap& ebmap = {}, bool subOption = false)
{
    QList<OrderItem> lines;
    for (int i = 0; i < pages; ++i)
        lines.append(line(article(QStringLiteral("QG"), 1.00, QStringLiteral("QWG")), 1));
    QVariantMap fbmap{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("QBOOK")}};
    if (mainOption)
        fbmap.insert(QStringLiteral("MAINOPTION"), QVariantMap{{QStringLiteral("ITEM_SELECTED"), QStringLiteral("QMO")}});
    if (subOption)
        fbmap.insert(QStringLiteral("SUBOPTION"), QVariantMap{{QStringLiteral("ITEM_SELECTED"), QStringLiteral("QSO")}});
    return entry(lines, fbmap, ebmap);
}

QVariantMap voucher(const QString& typ, double restwert, const QString& artnr, const QVariantMap& extra = {})
{
    QVariantMap v{{QStringLiteral("code"), QStringLiteral("C1")}, {QStringLiteral("valid"), true},
                  {QStringLiteral("typ"), typ},                   {QStringLiteral("restwert"), restwert},
                  {QStringLiteral("artnr"), artnr},               {QStringLiteral("mindestbw"), 0}};
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        v.insert(it.key(), it.value());
    return v;
}

const QVariantMap kBookSettings{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("QBOOK")},
                                {QStringLiteral("DEFAULTARTIKEL"), QStringLiteral("QG")},
                                {QStringLiteral("INCPAGES"), 16}};
const QVariantMap kAlbumSettings{{QStringLiteral("DEFAULTARTIKEL"), QStringLiteral("QEG")},
                                 {QStringLiteral("INCPAGES"), 16},
                                 {QStringLiteral("PAIRING"), QVariantMap{{QStringLiteral("QG"), QStringLiteral("QEP")}}}};

} // namespace

class TestCheckoutVoucher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void check_request_data();
    void check_request();
    void result_data();
    void result();
    void rejectedCheck_keepsStoredVoucher();
    void handler_failures_data();
    void handler_failures();
    void labAction_needsLogin();
    void demoScenario_vouchers();

    void discount_data();
    void discount();
    void discount_additionalArticles();
    void discount_unsafeArticleNumber_opensNoFile();

private:
    CartDialog* start();
    void logIn();
    void check(const QString& code);
    void writeSettings(const QString& artNr, const QVariantMap& content);
    QVariantMap storedVoucher() const
    {
        return orderMapOf(dialog).value("data").toMap().value("gutschein").toMap();
    }

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<OrderApiVouchers> vouchers;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    std::unique_ptr<OverlayPreis> preis;
    QPointer<CartDialog> dialog;
};

void TestCheckoutVoucher::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    QVERIFY2(accounttest::price(), "sample price plugin not built");
}

void TestCheckoutVoucher::init()
{
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    vouchers = std::make_unique<OrderApiVouchers>(*api);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
    preis = std::make_unique<OverlayPreis>(accounttest::price());
    for (const ArtikelStruct& a :
         {article("QBOOK", 20.00, "QWB"), article("QG", 1.00, "QWG"), article("QMO", 3.00, "QWO"),
          article("QSO", 0.50, "QWS"), article("QOPT", 0.50, "QWX"), article("QEB", 5.00, "QWE"),
          article("QEG", 0.80, "QWH"), article("QEP", 2.00, "QWP")})
        preis->overrides.insert(a.ArtNr, a);
}

void TestCheckoutVoucher::cleanup()
{
    delete dialog.data();
    endOwnersRun();
    answerer.reset();
    vouchers.reset();
    api.reset();
    preis.reset();
    OrderApiTiming::reset();
    QTRY_VERIFY(!QApplication::overrideCursor());
}

CartDialog* TestCheckoutVoucher::start()
{
    dialog = startDialog(nullptr, preis.get());
    dialog->show();
    return dialog;
}

void TestCheckoutVoucher::logIn()
{
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QTRY_VERIFY(dialog->angemeldet);
    QVERIFY(!tokenOf(dialog).isEmpty());
}

void TestCheckoutVoucher::check(const QString& code)
{
    const int before = api->requests(kAction).size();
    dialog->ui->edGutscheinCode->setText(code);
    dialog->ui->ButtonGutscheinCheck->click();
    QTRY_COMPARE(api->requests(kAction).size(), before + 1);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void TestCheckoutVoucher::writeSettings(const QString& artNr, const QVariantMap& content)
{
    const QString folder = QDir(dataPath()).filePath(QStringLiteral("Products/Settings"));
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(kvfile::writeWholeFile(QDir(folder).filePath(artNr + QStringLiteral(".json")),
                                   QJsonDocument::fromVariant(content).toJson()));
}

// ---- check ------------------------------------------------------------------

void TestCheckoutVoucher::check_request_data()
{
    QTest::addColumn<bool>("withToken");
    QTest::newRow("token") << true;
    QTest::newRow("credentials in request form") << false;
}

void TestCheckoutVoucher::check_request()
{
    QFETCH(bool, withToken);
    vouchers->addVoucher(voucher("euro", 5, QString(), {{"code", "ab_C1"}, {"desc", "Fünf"}}));
    logIn();
    const QString token = tokenOf(dialog);
    if (!withToken)
        tokenOf(dialog).clear();

    // An empty code sends nothing; the next press sends the code as typed.
    dialog->ui->edGutscheinCode->clear();
    dialog->ui->ButtonGutscheinCheck->click();
    check(QStringLiteral("ab_C1"));
    const QList<LabRequest> sent = api->requests(kAction);
    QCOMPARE(sent.size(), 1);
    const QVariantMap body = bodyOf(sent.first());
    QCOMPARE(body.value("app").toString(), QStringLiteral("KV2"));
    QCOMPARE(body.value("ProductName").toString(), QStringLiteral("KalvoraV5"));
    QCOMPARE(body.value("data").toMap(), (QVariantMap{{"code", "ab_C1"}}));
    if (withToken) {
        QCOMPARE(body.value("token").toString(), token);
        QVERIFY(!body.contains("user"));
        QVERIFY(!body.contains("pass"));
    } else {
        QVERIFY(!body.contains("token"));
        QCOMPARE(OrderApiCrypto::fromRequestForm(body.value("user").toString()), kEmail);
        QCOMPARE(OrderApiCrypto::fromRequestForm(body.value("pass").toString()), kPassword);
    }
    // The lab accepted the login and the voucher arrived.
    QTRY_VERIFY(dialog->ui->labelGutscheinCheck->text().contains(QStringLiteral("\"Fünf\" ist gültig.")));
    QVERIFY(!dialog->ui->labelGutscheinCheck->isHidden());
    QCOMPARE(storedVoucher(), vouchers->voucher("ab_C1"));
    QCOMPARE(answerer->count(), 0);
}

void TestCheckoutVoucher::result_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QStringList>("contained");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<bool>("stored");

    const QString green = QStringLiteral("<span style=\" font-weight: bold; \">Gutschein: </span> <span style=\" "
                                         "font-weight: bold; color:green;\">\"Sommer\" ist gültig.</span><br>");
    const QString missed = QStringLiteral("<span style=\" font-weight: bold; \">Gutschein: </span> <span style=\" "
                                          "font-weight: bold; color:red;\">\"Sommer\" ist gültig. Aber der "
                                          "Mindestbestellwert nicht erreicht.</span><br>");
    const QVariantMap summer{{"desc", "Sommer"}, {"mindestbw", 50}, {"teilbar", true}};

    QTest::newRow("minimum missed by a cent")
        << voucher("euro", 5, "", summer) << 49.99 << false
        << QStringList{"<html><head/><body>" + missed, "<br>Mindestbestellwert: 50,00 €<br>Wert: 5,00 €"}
        << QStringList{"exkl. MwSt.", "color:green"} << false;
    QTest::newRow("minimum reached") << voucher("euro", 5, "", summer) << 50.00 << false
                                     << QStringList{"<html><head/><body>" + green} << QStringList{} << true;
    QTest::newRow("net minimum compared with the net total")
        << voucher("euro", 5, "", {{"desc", "Sommer"}, {"mindestbw", 59.50}}) << 50.00 << true
        << QStringList{green, "<br>Mindestbestellwert: 50,00 € exkl. MwSt."} << QStringList{} << true;
    QTest::newRow("no expiry, no minimum, no name")
        << voucher("euro", 1234.5, "", {{"teilbar", false}}) << 0.0 << false
        << QStringList{"<html><head/><body><span style=\" font-weight: bold; color:green;\">Der Gutschein ist "
                       "gültig.</span><br><br>Wert: 1.234,50 €<br>( der Gutschein ist nicht teilbar )<br>* außer "
                       "Versandkosten</body></html>"}
        << QStringList{"Ablaufdatum", "Mindestbestellwert"} << true;
    QTest::newRow("missed without name")
        << voucher("euro", 5, "", {{"mindestbw", 10}}) << 9.0 << false
        << QStringList{"<span style=\" font-weight: bold; color:red;\">Der Gutschein ist gültig. Aber der "
                       "Mindestbestellwert nicht erreicht.</span><br>"}
        << QStringList{} << false;
    const QString expiry = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(1767225600),
                                                 QStringLiteral("dddd d MMMM yyyy hh:mm:ss"));
    QTest::newRow("expiry in English") << voucher("euro", 5, "", {{"ablauf", 1767225600}}) << 1.0 << false
                                       << QStringList{"<br>Ablaufdatum: " + expiry + "<br>Wert: 5,00 €"}
                                       << QStringList{} << true;
    QTest::newRow("count: article line before group line")
        << voucher("anzahl", 3, "0210,A1015", {{"teilbar", true}, {"vkfrei", true}}) << 1.0 << false
        << QStringList{"<br>Wert: 3 Stk. des Artikels Fotoabzug 10x15<br>Wert: 3 Artikel der Warengruppe "
                       "Poster</body></html>"}
        << QStringList{"teilbar", "Versandkosten"} << true;
    QTest::newRow("count: names joined, not divisible")
        << voucher("anzahl", 2.5, "A1015,A0913,0200,0210", {{"teilbar", false}}) << 1.0 << false
        << QStringList{"<br>Wert: 2.5 Stk. der Artikel Fotoabzug 10x15 ,Fotoabzug 9x13<br>Wert: 2.5 Artikel der "
                       "Warengruppen Fotoabzüge ,Poster<br>( der Gutschein ist nicht teilbar )"}
        << QStringList{} << true;
    QTest::newRow("percent on all articles")
        << voucher("prozent", 10, "", {{"teilbar", false}}) << 1.0 << false
        << QStringList{"<br>Wert: 10 % auf alle Artikel<br>* außer Versandkosten</body>"}
        << QStringList{"teilbar"} << true;
    QTest::newRow("percent on unknown numbers is on all articles")
        << voucher("prozent", 12.5, "XX1,XX2") << 1.0 << false
        << QStringList{"<br>Wert: 12.5 % auf alle Artikel"} << QStringList{} << true;
    QTest::newRow("percent on article and groups")
        << voucher("prozent", 12.5, "0200,A1015,0210") << 1.0 << false
        << QStringList{"<br>Wert: 12.5 % auf Fotoabzug 10x15<br>Wert: 12.5 % auf Artikel der Warengruppen "
                       "Fotoabzüge ,Poster"}
        << QStringList{} << true;
    QTest::newRow("fixed-price lines")
        << voucher("artikel", 7, "P4060;9.99,P5075;1:18.00,0200;0.10", {{"teilbar", false}}) << 1.0 << false
        << QStringList{"<br>Sonderpreis für: Poster 40x60 ,Poster 50x75<br>Sonderpreis für Artikel der "
                       "Warengruppe Fotoabzüge<br>* außer"}
        << QStringList{"Wert:", "teilbar"} << true;
    QTest::newRow("count of nothing known") << voucher("anzahl", 3, "XX1") << 1.0 << false
                                             << QStringList{"gültig.</span><br><br>* außer Versandkosten"}
                                             << QStringList{"Wert:"} << true;
    QTest::newRow("server text escaped")
        << voucher("euro", 5, "", {{"desc", "<b>Neu</b>"}}) << 1.0 << false
        << QStringList{"\"&lt;b&gt;Neu&lt;/b&gt;\" ist gültig."} << QStringList{"<b>Neu"} << true;
}

void TestCheckoutVoucher::result()
{
    QFETCH(QVariantMap, record);
    QFETCH(double, total);
    QFETCH(bool, netto);
    QFETCH(QStringList, contained);
    QFETCH(QStringList, absent);
    QFETCH(bool, stored);

    vouchers->addVoucher(record);
    logIn();
    dialog->netto = netto;
    dialog->gesamtpreis = float(total);
    check(record.value("code").toString());
    QTRY_VERIFY(!dialog->ui->labelGutscheinCheck->isHidden());
    const QString text = dialog->ui->labelGutscheinCheck->text();
    for (const QString& part : contained)
        QVERIFY2(text.contains(part), qPrintable(text));
    for (const QString& part : absent)
        QVERIFY2(!text.contains(part), qPrintable(text));
    QVERIFY(dialog->ui->labelGutscheinCheck->isEnabled());
    if (stored)
        QCOMPARE(storedVoucher(), vouchers->voucher(record.value("code").toString()));
    else
        QVERIFY(!orderMapOf(dialog).value("data").toMap().contains("gutschein"));
}

void TestCheckoutVoucher::rejectedCheck_keepsStoredVoucher()
{
    vouchers->addVoucher(voucher("prozent", 10, "", {{"code", "GUT"}}));
    vouchers->addVoucher(voucher("euro", 5, "", {{"code", "ALT"}, {"valid", false}, {"desc", "Bereits <eingelöst>"}}));
    logIn();
    QVariantMap data = orderMapOf(dialog).value("data").toMap();
    data.insert("kommentar", "bleibt");
    orderMapOf(dialog).insert("data", data);
    check(QStringLiteral("GUT"));
    QTRY_COMPARE(storedVoucher().value("code").toString(), QStringLiteral("GUT"));

    check(QStringLiteral("FEHLT"));
    QTRY_COMPARE(dialog->ui->labelGutscheinCheck->text(),
                 kRedHead + QStringLiteral("Der Gutschein wurde nicht gefunden !") + kRedTail);
    QVERIFY(dialog->ui->ButtonGutscheinCheck->isEnabled());
    QCOMPARE(storedVoucher(), vouchers->voucher("GUT"));

    check(QStringLiteral("ALT"));
    QTRY_COMPARE(dialog->ui->labelGutscheinCheck->text(),
                 kRedHead + QStringLiteral("Bereits &lt;eingelöst&gt;") + kRedTail);
    QCOMPARE(storedVoucher(), vouchers->voucher("GUT"));
    QCOMPARE(orderMapOf(dialog).value("data").toMap().value("kommentar").toString(), QStringLiteral("bleibt"));
}

void TestCheckoutVoucher::handler_failures_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("error code 0") << "0" << "Fehler" << "";
    QTest::newRow("stall") << "stall" << "Achtung"
                           << "Der Server konnte nicht erreicht werden, bitte versuchen sie es später erneut.";
    QTest::newRow("not JSON") << "body" << "Fehler" << "";
}

void TestCheckoutVoucher::handler_failures()
{
    QFETCH(QString, script);
    QFETCH(QString, title);
    QFETCH(QString, text);
    vouchers->addVoucher(voucher("euro", 5, "", {{"code", "GUT"}}));
    logIn();
    dialog->ui->labelGutscheinCheck->setText(QStringLiteral("vorher"));
    if (script == QLatin1String("0")) {
        api->queueReply(kAction, LabReply::json(QVariantMap{{"errorcode", 0}, {"action", kAction}}));
    } else if (script == QLatin1String("stall")) {
        api->queueStall(kAction);
        OrderApiTiming timing;
        timing.requestMs = 300;
        OrderApiTiming::setCurrent(timing);
    } else {
        api->queueBody(kAction, "<html>kaputt</html>");
    }
    check(QStringLiteral("GUT"));
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, title);
    if (script == QLatin1String("body"))
        QVERIFY(!answerer->last().text.isEmpty()); // the parser's description
    else
        QCOMPARE(answerer->last().text, text);
    // No reader ran: the label and the order data are as they were.
    QCOMPARE(dialog->ui->labelGutscheinCheck->text(), QStringLiteral("vorher"));
    QVERIFY(!orderMapOf(dialog).value("data").toMap().contains("gutschein"));
}

void TestCheckoutVoucher::labAction_needsLogin()
{
    // The action logs in like every other; credentials that are not a
    // customer's are refused with error code 1.
    vouchers->addVoucher(voucher("euro", 5, "", {{"code", "GUT"}}));
    logIn();
    tokenOf(dialog).clear();
    userOf(dialog) = QString();
    check(QStringLiteral("GUT"));
    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text, QStringLiteral("E-Mail-Adresse oder Passwort nicht korrekt !"));
    QVERIFY(!orderMapOf(dialog).value("data").toMap().contains("gutschein"));
}

void TestCheckoutVoucher::demoScenario_vouchers()
{
    QJsonObject scenario;
    QString error;
    QVERIFY2(OrderApiLab::readScenarioFile(kvbuild::sourceDir() + QStringLiteral("/testlab/demo/orderapi-scenario.json"),
                                           &scenario, &error),
             qPrintable(error));
    QVERIFY2(vouchers->loadScenario(scenario, &error), qPrintable(error));
    logIn();
    dialog->gesamtpreis = 10;
    check(QStringLiteral("FOTO10"));
    QTRY_VERIFY(dialog->ui->labelGutscheinCheck->text().contains(
        QStringLiteral("<br>Wert: 10 % auf Artikel der Warengruppe Fotoabzüge")));
    QCOMPARE(storedVoucher().value("code").toString(), QStringLiteral("FOTO10"));
    check(QStringLiteral("GUTSCHEIN15"));
    QTRY_VERIFY(dialog->ui->labelGutscheinCheck->text().contains(QStringLiteral("Mindestbestellwert nicht erreicht")));
    check(QStringLiteral("ABGELAUFEN"));
    QTRY_COMPARE(dialog->ui->labelGutscheinCheck->text(),
                 kRedHead + QStringLiteral("Der Gutschein ist abgelaufen.") + kRedTail);
    QCOMPARE(storedVoucher().value("code").toString(), QStringLiteral("FOTO10"));

    // A voucher without code is refused with a message.
    QVERIFY(!vouchers->loadScenario(QJsonObject{{"vouchers", QJsonArray{QJsonObject{{"typ", "euro"}}}}}, &error));
    QCOMPARE(error, QStringLiteral("voucher without \"code\""));
}

// ---- discount ---------------------------------------------------------------

void TestCheckoutVoucher::discount_data()
{
    QTest::addColumn<QVariantMap>("record"); // empty: no voucher stored
    QTest::addColumn<QList<CartOrderStruct>>("entries");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<double>("total");
    QTest::addColumn<bool>("pickup");
    QTest::addColumn<QVariantMap>("files"); // product settings files by article number
    QTest::addColumn<double>("expected");

    const ArtikelStruct a1 = article("QA1", 2.00, "QW1");
    const QVariantMap noFiles;
    const QVariantMap bookFile{{"QBOOK", kBookSettings}};
    QVariantMap bookAndAlbum = bookFile;
    bookAndAlbum.insert("QEB", kAlbumSettings);
    QVariantMap bookWithoutIncpages = kBookSettings;
    bookWithoutIncpages.remove("INCPAGES");

    QTest::newRow("percent on a line") << voucher("prozent", 10, "QA1") << QList<CartOrderStruct>{entry({line(a1, 3)})}
                                       << false << 6.0 << false << noFiles << 0.60;
    QTest::newRow("percent on a line and its option")
        << voucher("prozent", 10, "QA1")
        << QList<CartOrderStruct>{entry({line(a1, 3, {QVariantMap{{"ADD", "QOPT"}}, QVariantMap{{"x", 1}}})})}
        << false << 6.0 << false << noFiles << 0.75;
    ArtikelStruct stepped = a1;
    stepped.Staffelpreise = {Staffelpreis{1, 2.00, 1.68}, Staffelpreis{10, 1.50, 1.26}, Staffelpreis{20, 1.0, 0.84}};
    QTest::newRow("quantity step price") << voucher("prozent", 10, "QA1")
                                         << QList<CartOrderStruct>{entry({line(stepped, 12)})} << false << 18.0
                                         << false << noFiles << 1.80;
    const ArtikelStruct b1 = article("QB1", 1.00, "QW3");
    const ArtikelStruct b2 = article("QB2", 2.00, "QW3");
    QTest::newRow("count used up in order")
        << voucher("anzahl", 3, "QW3")
        << QList<CartOrderStruct>{entry({line(b1, 2), line(b2, 2)}), entry({line(b2, 5)})} << false << 16.0
        << false << noFiles << 4.00;
    ArtikelStruct a1at4 = a1;
    a1at4.Preis = 4.00;
    QTest::newRow("fixed price from ten on") << voucher("artikel", 0, "QA1;1:3.00-10:2.50")
                                                   << QList<CartOrderStruct>{entry({line(a1at4, 10)})} << false
                                                   << 40.0 << false << noFiles << 15.00;
    QTest::newRow("fixed price above the price") << voucher("artikel", 0, "QA1;1:3.00-10:2.50")
                                                    << QList<CartOrderStruct>{entry({line(a1, 10)})} << false
                                                    << 20.0 << false << noFiles << 0.0;
    ArtikelStruct a2 = article("QA2", 4.00, "QW1");
    QTest::newRow("own empty price wins over the group's")
        << voucher("artikel", 0, "QA1;,QW1;2.00")
        << QList<CartOrderStruct>{entry({line(a1at4, 1), line(a2, 1)})} << false << 8.0 << false << noFiles << 2.00;
    QTest::newRow("trailing comma names the empty group")
        << voucher("prozent", 10, "QA1,") << QList<CartOrderStruct>{entry({line(article("QE1", 3.00, ""), 1)})}
        << false << 3.0 << false << noFiles << 0.30;
    ArtikelStruct netLine = article("QA1", 2.38, "QW1", 2.00);
    QTest::newRow("net prices and net minimum")
        << voucher("prozent", 10, "QA1", {{"mindestbw", 59.50}}) << QList<CartOrderStruct>{entry({line(netLine, 1)})}
        << true << 50.0 << false << noFiles << 0.20;
    QTest::newRow("net money voucher") << voucher("euro", 11.90, "", {{"mindestbw", 59.50}})
                                       << QList<CartOrderStruct>{} << true << 50.0 << false << noFiles << 10.00;
    QTest::newRow("net minimum missed") << voucher("euro", 11.90, "", {{"mindestbw", 59.50}})
                                        << QList<CartOrderStruct>{} << true << 49.99 << false << noFiles << 0.0;
    QTest::newRow("money above the total") << voucher("euro", 50, "") << QList<CartOrderStruct>{} << false << 30.0
                                           << false << noFiles << 30.00;
    QTest::newRow("money also pays shipping") << voucher("euro", 50, "", {{"vkfrei", true}})
                                              << QList<CartOrderStruct>{} << false << 30.0 << false << noFiles
                                              << 34.90;
    QTest::newRow("money with pickup") << voucher("euro", 50, "", {{"vkfrei", true}}) << QList<CartOrderStruct>{}
                                       << false << 30.0 << true << noFiles << 30.00;
    QTest::newRow("money below the total") << voucher("euro", 5, "", {{"vkfrei", true}})
                                           << QList<CartOrderStruct>{} << false << 30.0 << false << noFiles << 5.00;
    QTest::newRow("book: percent with main option")
        << voucher("prozent", 10, "QG") << QList<CartOrderStruct>{book(20, true)} << false << 40.0 << false
        << bookFile << 0.40;
    QTest::newRow("book: percent without main option")
        << voucher("prozent", 10, "QG") << QList<CartOrderStruct>{book(20, false)} << false << 40.0 << false
        << bookFile << 2.00;
    QTest::newRow("book: included pages default to 16")
        << voucher("prozent", 10, "QG") << QList<CartOrderStruct>{book(18, true)} << false << 40.0 << false
        << QVariantMap{{"QBOOK", bookWithoutIncpages}} << 0.20;
    QTest::newRow("book: count used by the default page")
        << voucher("anzahl", 5, "QG") << QList<CartOrderStruct>{book(20, true)} << false << 40.0 << false
        << bookFile << 0.0;
    QTest::newRow("book: main article, option and sub-option per page")
        << voucher("prozent", 10, "QBOOK,QMO,QSO") << QList<CartOrderStruct>{book(20, true, {}, true)} << false
        << 40.0 << false << bookFile << 2.0 + 0.30 + 20 * 0.05;
    QTest::newRow("book: without settings file") << voucher("prozent", 10, "QG,QBOOK")
                                                 << QList<CartOrderStruct>{book(20, false)} << false << 40.0
                                                 << false << noFiles << 0.0;
    QTest::newRow("album: one copy with paired pages")
        << voucher("prozent", 10, "QEB,QEP") << QList<CartOrderStruct>{book(20, false, {{"QEB", 1}})} << false
        << 40.0 << false << bookAndAlbum << 0.50 + 20 * 0.20;
    QTest::newRow("album: two copies double it")
        << voucher("prozent", 10, "QEB,QEP") << QList<CartOrderStruct>{book(20, false, {{"QEB", 2}})} << false
        << 40.0 << false << bookAndAlbum << 2 * (0.50 + 20 * 0.20);
    QTest::newRow("album: included pages less the default page")
        << voucher("prozent", 10, "QEP,QEG") << QList<CartOrderStruct>{book(20, false, {{"QEB", 1}})} << false
        << 40.0 << false << bookAndAlbum << 16 * (0.20 - 0.08) + 4 * 0.20;
    QTest::newRow("album: zero copies") << voucher("prozent", 10, "QEB,QEP")
                                        << QList<CartOrderStruct>{book(20, false, {{"QEB", 0}})} << false << 40.0
                                        << false << bookAndAlbum << 0.0;
    QTest::newRow("album: without settings file") << voucher("prozent", 10, "QEB,QEP")
                                                  << QList<CartOrderStruct>{book(20, false, {{"QEB", 2}})} << false
                                                  << 40.0 << false << bookFile << 0.0;
    QTest::newRow("no voucher") << QVariantMap() << QList<CartOrderStruct>{entry({line(a1, 3)}), book(20, true)}
                                << false << 40.0 << false << bookFile << 0.0;
    QVariantMap invalid = voucher("prozent", 10, "QA1");
    invalid.insert("valid", false);
    QTest::newRow("invalid voucher") << invalid << QList<CartOrderStruct>{entry({line(a1, 3)})} << false << 6.0
                                     << false << noFiles << 0.0;
    QTest::newRow("unknown type") << voucher("rabatt", 10, "QA1") << QList<CartOrderStruct>{entry({line(a1, 3)})}
                                  << false << 6.0 << false << noFiles << 0.0;
}

void TestCheckoutVoucher::discount()
{
    QFETCH(QVariantMap, record);
    QFETCH(QList<CartOrderStruct>, entries);
    QFETCH(bool, netto);
    QFETCH(double, total);
    QFETCH(bool, pickup);
    QFETCH(QVariantMap, files);
    QFETCH(double, expected);

    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        writeSettings(it.key(), it.value().toMap());
    start();
    // The chosen shipping article costs 4.90.
    QRadioButton* shipping = nullptr;
    for (QRadioButton* option : dialog->ui->gbVersand->findChildren<QRadioButton*>()) {
        if (option->isChecked())
            shipping = option;
    }
    QVERIFY(shipping);
    preis->overrides.insert(shipping->objectName(), article(shipping->objectName(), 4.90, "0100"));
    if (pickup) {
        dialog->ui->rbAbholung->setEnabled(true);
        dialog->ui->rbAbholung->setChecked(true);
    }

    dialog->cartOrders = entries;
    dialog->netto = netto;
    dialog->gesamtpreis = float(total);
    if (!record.isEmpty()) {
        QVariantMap data = orderMapOf(dialog).value("data").toMap();
        data.insert("gutschein", record);
        orderMapOf(dialog).insert("data", data);
    }
    const float discount = dialog->GetGesamtrabatt();
    QVERIFY2(qAbs(double(discount) - expected) < 1e-4, qPrintable(QString::number(discount)));
    // Nothing is used up: a second call gives the same.
    QCOMPARE(dialog->GetGesamtrabatt(), discount);
}

void TestCheckoutVoucher::discount_additionalArticles()
{
    // Two mugs, each with its gift box as additional article; a shipping
    // extra listed twice counts once.
    const QString box = QStringLiteral("ZGB01");
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis.get(), QStringLiteral("T01"), 1, "1")}));
    QVERIFY(writeOrderFile(QStringLiteral("2.dat"), {orderLine(preis.get(), QStringLiteral("T01"), 1, "2")}));
    start();
    int boxes = 0;
    for (const OrderItemWidget* widget : dialog->cartList->findChildren<OrderItemWidget*>())
        boxes += widget->GetAdditionalArtikelListe().count(box);
    QCOMPARE(boxes, 2);
    dialog->additionalVersandArtikel = {QStringLiteral("VPK02"), QStringLiteral("VPK02")};
    QVariantMap data = orderMapOf(dialog).value("data").toMap();
    data.insert("gutschein", voucher("prozent", 10, "ZGB01,VPK02"));
    orderMapOf(dialog).insert("data", data);
    const double expected = 2 * 0.1 * preis->GetArtikel(box).Preis + 0.1 * preis->GetArtikel("VPK02").Preis;
    QVERIFY(expected > 0);
    QVERIFY2(qAbs(double(dialog->GetGesamtrabatt()) - expected) < 1e-4,
             qPrintable(QString::number(dialog->GetGesamtrabatt())));

    // Fixed price of the additional article.
    data.insert("gutschein", voucher("artikel", 0, "ZGB01;1.00"));
    orderMapOf(dialog).insert("data", data);
    QVERIFY(qAbs(double(dialog->GetGesamtrabatt()) - 2 * (preis->GetArtikel(box).Preis - 1.00)) < 1e-4);
}

void TestCheckoutVoucher::discount_unsafeArticleNumber_opensNoFile()
{
    // A settings file outside the settings folder is never read for a
    // photo book whose article number climbs out of it.
    const QString folder = QDir(dataPath()).filePath(QStringLiteral("Products/Settings"));
    QVERIFY(QDir().mkpath(folder));
    writeSettings(QStringLiteral("QBOOK"), kBookSettings);
    QFile::copy(QDir(folder).filePath("QBOOK.json"), QDir(dataPath()).filePath("QBOOK.json"));
    QVERIFY(QFile::exists(QDir(dataPath()).filePath("QBOOK.json")));
    start();
    CartOrderStruct outside = book(20, false);
    outside.FBMAP.insert("ARTIKELNUMMER", "../QBOOK");
    CartOrderStruct inside = book(20, false);
    dialog->gesamtpreis = 40;
    QVariantMap data = orderMapOf(dialog).value("data").toMap();
    data.insert("gutschein", voucher("prozent", 10, "QG"));
    orderMapOf(dialog).insert("data", data);
    dialog->cartOrders = {outside};
    QCOMPARE(dialog->GetGesamtrabatt(), 0.0f);
    dialog->cartOrders = {inside};
    QVERIFY(qAbs(double(dialog->GetGesamtrabatt()) - 2.0) < 1e-4);
}

KV_TEST_MAIN(TestCheckoutVoucher)
#include "tst_checkout_voucher.moc"
