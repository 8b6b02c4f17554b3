// The fixture of the ordering tests in the running main window: the test
// lab with the order server and the upload server, a customer of the lab,
// the print order handed to the cart, the cart's pages up to
// "zahlungspflichtig bestellen" and a new start that asks its start
// question.
#pragma once

#include "AccountForms.h"
#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "RealCart.h"
#include "WiringWindow.h"

#include "CartInterface.h"
#include "JsonSerializer.h"
#include "OrderApi.h"
#include "OrderApiLab.h"
#include "OrderInterface.h"
#include "OrderItem.h"
#include "OrderSubmissionLab.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "TransferMarker.h"
#include "TransferConfig.h"
#include "UploadLab.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

#include <memory>
#include <utility>

namespace ordering {

using orderlab::kAuftragNeu;
using orderlab::kFinish;
using orderlab::kListe;
using orderlab::kStorno;

// The customer's login at the order server.
inline const QString kGetAdress = QStringLiteral("kv5getadress");

inline const QString kEmail = QStringLiteral("erika@example.de");
inline const QString kPassword = QStringLiteral("geheim1");

// The address a guest types on the customer page: object name -> text.
inline const QList<std::pair<const char*, QString>> kGuestAddress{
    {"edVorname", QStringLiteral("Gerda")},   {"edName", QStringLiteral("Gast")},
    {"edStrasse", QStringLiteral("Hofweg")},  {"edHausnummer", QStringLiteral("5")},
    {"edPLZ", QStringLiteral("01067")},       {"edOrt", QStringLiteral("Dresden")},
    {"edMail", QStringLiteral("gerda@example.de")}};

inline QString appData(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

using realcart::cartDialog;

template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

inline QStringList filesIn(const QString& folder, const QStringList& filters = {})
{
    return QDir(folder).entryList(filters, QDir::Files);
}

// A JSON file's object; empty when it cannot be read.
inline QVariantMap readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).object().toVariantMap();
}

// Whether the file at path opens as a picture.
inline bool opensAsPicture(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && QImageReader(&file).canRead();
}

// A line of one print of the print article "A1015" on the picture at path.
inline OrderItem printLine(PreisInterface* preis, const QString& path, const QString& orderId)
{
    const ArtikelStruct artikel = preis->GetArtikel(QStringLiteral("A1015"));
    OrderItem line(preis->GetArtikelListe());
    line.Artikel = artikel;
    line.AID = orderId;
    line.FilePath = path;
    line.Hash = QString::fromLatin1(pictureHash(path));
    line.CurrentOberflaeche = artikel.Oberflaechen.value(0);
    line.Menge = 1;
    return line;
}

inline QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// The login as the account dialog under "Meine Daten" stores it.
inline void storeLogin(const QString& knr, const QString& email, const QString& password)
{
    kvsettings::Settings settings;
    AccountForms::storeUserdata(settings, knr, email, password, QString(), false);
    AccountForms::protectSettingsFile(settings);
}

// The logout of "Meine Daten": the stored customer record goes.
inline void logOut()
{
    kvsettings::Settings settings;
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"})
        settings.remove(QLatin1String(group));
    settings.sync();
}

// The cart plugin's root of the program's plugin folder.
inline CartInterface* cartRoot()
{
    return qobject_cast<CartInterface*>(QPluginLoader(kvbuild::pluginDir() + QStringLiteral("/korbix")).instance());
}

inline QString headerCartText(QWidget* window)
{
    for (auto* link : window->findChildren<QToolButton*>(QStringLiteral("headerLink"))) {
        if (link->text().startsWith(QStringLiteral("Warenkorb")))
            return link->text();
    }
    return QString();
}

// What the summary page showed when "zahlungspflichtig bestellen" was
// pressed.
struct SummarySeen
{
    int pieces = 0; // the quantities of its rows, summed
    QString total;  // the grand total as shown, "12,34 €"
    QString notes;  // the remarks below the rows
};

// What the customer chooses on the way to the summary; by default shipping
// as offered, no voucher and an invoice.
struct Choices
{
    QString shipping; // object name of the shipping option to check
    QString voucher;  // a code checked on the payment page
    QString payment = QStringLiteral("rbKaufAufRechnung");
    // The customer page: the login shown there is logged out first
    // ("abmelden"), and the order goes as a guest ("Bestellung als Gast",
    // with kGuestAddress) instead of the lab customer's login.
    bool logOutFirst = false;
    bool guest = false;
    // A payment through the provider's page: the walk ends with "Weiter" on
    // the payment page.
    bool external() const
    {
        return payment == QLatin1String("rbStripe") || payment == QLatin1String("rbPaypal");
    }
};

// How the first run of a row ends, with its order unsettled.
enum class FirstRunEnd {
    ConfirmLost,       // the server confirms; its reply is held until the program has ended
    ConfirmUnanswered, // the server confirms; its reply is lost and the order list that would tell stays unanswered
    CreateNotListed,   // the program ends before the server creates the order
    CreateLost,        // the program ends during the upload: the order is open
};

class OrderingFixture : public QObject
{
    Q_OBJECT

private slots:
    // A test program that needs no more of its own starts the lab once and
    // each row afresh.
    void initTestCase() { startLab(); }
    void init() { setUp(); }
    void cleanup() { tearDown(); }

protected:
    // The lab started once per test program, with short upload pauses.
    void startLab();
    // Per test: empty data folder and settings, a new order server with the
    // customer, a modal answerer that leaves the cart alone.
    void setUp();
    void tearDown();

    std::unique_ptr<WiringWindow> makeWindow();
    // A new start with an unfinished order: the window asks its start
    // question (at once when the content arrives too late to start it);
    // boxesBefore is how many boxes the answerer took before the start.
    std::unique_ptr<WiringWindow> restartAsked(int boxesBefore = 0);
    // The print order of count pictures handed to the cart through the
    // print editor's cart button; returns the cart dialog.
    QDialog* fillCart(WiringWindow& window, int count);
    // A print order of count pictures (a new order id in aid) opened on the
    // print page, as the editor holds it; false when it was not.
    bool openPrintOrder(WiringWindow& window, int count);
    // The print page holding lines (read from an order file that then
    // goes, as the page keeps its order in memory only); false when not all
    // of them got there.
    bool pageHolding(WiringWindow& window, QList<OrderItem> lines, const QString& orderId);
    // The lines of the order files in "Orders" now.
    QList<OrderItem> cartLines(PreisInterface* preis) const;
    // The cart opened through the header, as the customer opens it.
    QDialog* openCart(WiringWindow& window);
    // From the cart page to the comment page, logged in (or a guest, as
    // choices say), delivery chosen: the next click goes to the payment page.
    void toCommentPage(QDialog* dialog, const Choices& choices = Choices());
    // From the cart page to the summary, "zahlungspflichtig bestellen" not
    // pressed yet (a payment through the provider's page: up to "Weiter" on
    // the payment page); seen, when given, gets what the summary shows.
    void toSummary(QDialog* dialog, SummarySeen* seen = nullptr, const Choices& choices = Choices());
    // From the cart page to "zahlungspflichtig bestellen"; seen, when given,
    // gets what the summary showed.
    void orderFromCart(QDialog* dialog, SummarySeen* seen = nullptr, const Choices& choices = Choices());
    // In one run: the print order of three pictures placed from the cart
    // and the cart closed during its upload, the order kept for later; the
    // order id of its marker goes to transferred.
    void keepForLater(WiringWindow& window, QString* transferred);
    // In the window: a print order of two pictures placed from the cart
    // (logged in as the lab customer unless a login is stored) is confirmed
    // once under email, and no other order is created meanwhile.
    void expectNewOrderSent(WiringWindow& window, const QString& email);
    // The order of the marker settled: the marker gone, the cart showing its
    // thanks, the lab holding the order confirmed once.
    void expectConfirmedOnce(const QString& transferred);
    // A first run orders three prints and ends as end says, the window
    // closed as the program ends; the order id of the marker it leaves goes
    // to transferred.
    void endFirstRun(FirstRunEnd end, QString* transferred, const Choices& choices = Choices());

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<UploadLab> uploads;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    kvtest::FixtureDir fixtures;
    QString aid;
};

inline void OrderingFixture::startLab()
{
    QVERIFY(fixtures.isValid());
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    const quint16 second = lab.listenAlso();
    QVERIFY(second != 0);
    UploadPorts::setCurrent(UploadPorts(lab.port(), second));
    UploadTiming timing;
    timing.repeatDelayMs = 100;
    timing.timeoutMs = 5000;
    UploadTiming::setCurrent(timing);
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
}

inline void OrderingFixture::setUp()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QDir(appData(QString())).removeRecursively();
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    uploads = std::make_unique<UploadLab>(lab, *api);
    OrderApiLab::Customer customer;
    customer.email = kEmail;
    customer.password = kPassword;
    customer.knr = QStringLiteral("5001");
    customer.rechnungsadresse = {{"anrede", "Frau"}, {"vorname", "Erika"}, {"name", "Muster"},
                                 {"strasse", "Lindenweg"}, {"hnr", "12"},  {"plz", "04109"},
                                 {"ort", "Leipzig"},       {"land", "Deutschland"}, {"email", kEmail}};
    api->addCustomer(customer);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    // The test walks the cart's pages itself.
    answerer->leaveAlone("CartDialog");
    aid.clear();
}

inline void OrderingFixture::tearDown()
{
    if (QDialog* dialog = cartDialog())
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    answerer.reset();
    uploads.reset();
    api.reset();
    MainWindow::setProgramDirOverride(QString());
}

inline std::unique_ptr<WiringWindow> OrderingFixture::makeWindow()
{
    return WiringWindow::shown();
}

inline std::unique_ptr<WiringWindow> OrderingFixture::restartAsked(int boxesBefore)
{
    auto window = makeWindow();
    if (!answerer->waitForCount(boxesBefore + 1, 3000))
        window->CheckAuftragFortsetzten();
    return window;
}

inline QDialog* OrderingFixture::fillCart(WiringWindow& window, int count)
{
    if (!openPrintOrder(window, count))
        return nullptr;
    auto* cartButton = child<QPushButton>(window.order()->GetWidget(), "WarenkorbButton");
    if (!cartButton || !QTest::qWaitFor([&] { return cartButton->isEnabled(); }, 10000))
        return nullptr;
    cartButton->click();
    return cartDialog();
}

inline bool OrderingFixture::openPrintOrder(WiringWindow& window, int count)
{
    // Pictures from a folder, one print article, as the print editor keeps
    // its order; the editor reads it and makes the working copies.
    aid = QStringLiteral("17000000%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QLatin1Char('0'));
    QList<OrderItem> lines;
    for (int i = 0; i < count; ++i)
        lines << printLine(window.preis(),
                           fixtures.jpeg(QStringLiteral("bild_%1_%2.jpg").arg(aid).arg(i), QSize(160 + i, 120)), aid);
    return pageHolding(window, lines, aid);
}

inline bool OrderingFixture::pageHolding(WiringWindow& window, QList<OrderItem> lines, const QString& orderId)
{
    QVariantList orders;
    for (OrderItem& line : lines) {
        line.AID = orderId;
        orders << line.toVariant();
    }
    QDir().mkpath(appData("Orders"));
    const QString file = QDir(appData("Orders")).filePath(orderId + ".dat");
    if (!JsonSerializer().saveVariant(QVariantMap{{"orders", orders}, {"OrderTitel", "Urlaub"}}, file, QString()))
        return false;
    window.launch(QStringLiteral("BILD"), orderId);
    const bool filled = QTest::qWaitFor([&] { return window.order()->getItemCount() == lines.size(); }, 20000);
    QFile::remove(file);
    return filled;
}

inline QList<OrderItem> OrderingFixture::cartLines(PreisInterface* preis) const
{
    QList<OrderItem> lines;
    for (const QString& name : filesIn(appData("Orders"), {"*.dat"})) {
        for (const QVariant& entry : readJson(QDir(appData("Orders")).filePath(name)).value("orders").toList()) {
            OrderItem line(preis->GetArtikelListe());
            line.fromVariant(entry);
            lines.append(line);
        }
    }
    return lines;
}

inline QDialog* OrderingFixture::openCart(WiringWindow& window)
{
    for (auto* link : window.findChildren<QToolButton*>(QStringLiteral("headerLink"))) {
        if (link->text().startsWith(QStringLiteral("Warenkorb")))
            link->click();
    }
    if (!QTest::qWaitFor([] { return cartDialog() && cartDialog()->isVisible(); }, 20000))
        return nullptr;
    return cartDialog();
}

inline void OrderingFixture::endFirstRun(FirstRunEnd end, QString* transferred, const Choices& choices)
{
    const QString finish = kFinish;
    const QString create = kAuftragNeu;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 3);
        QVERIFY(dialog);
        QString trigger = QStringLiteral("kv5upload");
        switch (end) {
        case FirstRunEnd::CreateNotListed:
            api->queueStall(create);
            trigger = create;
            break;
        case FirstRunEnd::ConfirmLost:
            api->holdReplyAfterHandling(finish, 4500);
            trigger = finish;
            break;
        case FirstRunEnd::ConfirmUnanswered:
            api->dropRepliesAfterHandling(finish);
            api->queueStall(kListe);
            trigger = kListe;
            break;
        case FirstRunEnd::CreateLost:
            break;
        }
        bool arrived = false;
        const kvtest::ScopedConnection watch =
            connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
                QString action = request.action();
                if (action.isEmpty())
                    action = request.formField(QStringLiteral("action"));
                if (action != trigger || arrived)
                    return;
                arrived = true;
                // The program ends during the upload: the next file stalls.
                if (end == FirstRunEnd::CreateLost)
                    uploads->queueStall();
            });
        orderFromCart(dialog, nullptr, choices);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 30000);
        QTest::qWait(200);
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    *transferred = kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString();
    QVERIFY(!transferred->isEmpty());
}

inline void OrderingFixture::expectNewOrderSent(WiringWindow& window, const QString& email)
{
    if (QDialog* open = cartDialog()) {
        open->close();
        QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    }
    const int createdBefore = api->requests(kAuftragNeu).size();
    const int ordersBefore = api->orders(email).size();
    QDialog* dialog = fillCart(window, 2);
    QVERIFY(dialog);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName()
                                 == QLatin1String("pageFinish"),
                             60000);
    QVERIFY(TransferMarker::id().isEmpty());
    QCOMPARE(api->requests(kAuftragNeu).size(), createdBefore + 1);
    const QList<QVariantMap> orders = api->orders(email);
    QCOMPARE(orders.size(), ordersBefore + 1);
    QCOMPARE(orders.last().value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
}

inline void OrderingFixture::expectConfirmedOnce(const QString& transferred)
{
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(cartDialog()
                                 && child<QStackedWidget>(cartDialog(), "stackedWidget")->currentWidget()->objectName()
                                     == QLatin1String("pageFinish"),
                             30000);
    const QVariantMap order = orderlab::order(*api, kEmail, transferred);
    QCOMPARE(order.value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 1);
}

inline void OrderingFixture::toCommentPage(QDialog* dialog, const Choices& choices)
{
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    QCOMPARE(pages->currentIndex(), 0);
    QTRY_VERIFY(next->isEnabled());
    next->click();

    // Customer: login as a lab customer, unless the stored login of an
    // earlier order holds.
    QCOMPARE(pages->currentIndex(), 1);
    QTRY_VERIFY(!QApplication::overrideCursor());
    auto* login = child<QPushButton>(dialog, "btAnmelden");
    if (choices.logOutFirst) {
        QTRY_COMPARE(login->text(), QStringLiteral("abmelden"));
        login->click();
        QCOMPARE(login->text(), QStringLiteral("anmelden"));
    }
    if (choices.guest) {
        auto* guest = child<QRadioButton>(dialog, "rbGast");
        QTRY_VERIFY(guest->isEnabled());
        guest->setChecked(true);
        for (const auto& [field, text] : kGuestAddress)
            child<QLineEdit>(dialog, field)->setText(text);
        QTRY_VERIFY(next->isEnabled());
        next->click();
        QTRY_COMPARE_WITH_TIMEOUT(pages->currentIndex(), 2, 20000);
        QTRY_VERIFY(next->isEnabled());
        child<QRadioButton>(dialog, "rbVersand")->setChecked(true);
        return;
    }
    if (login->text() != QLatin1String("abmelden")) {
        child<QLineEdit>(dialog, "edRegUsername")->setText(kEmail);
        child<QLineEdit>(dialog, "edRegPasswort")->setText(kPassword);
        child<QPushButton>(dialog, "btAnmelden")->click();
    }
    QTRY_COMPARE(child<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    QTRY_VERIFY(!QApplication::overrideCursor());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 2);

    // Comment and shipping.
    QTRY_VERIFY(next->isEnabled());
    child<QRadioButton>(dialog, "rbVersand")->setChecked(true);
}

inline void OrderingFixture::toSummary(QDialog* dialog, SummarySeen* seen, const Choices& choices)
{
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    toCommentPage(dialog, choices);
    if (QTest::currentTestFailed())
        return;
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 3);
    QTRY_VERIFY(!QApplication::overrideCursor());
    // No form placeholder reaches the customer on the payment page.
    QCOMPARE(kvtest::visiblePlaceholders(dialog), QStringList());

    if (!choices.shipping.isEmpty()) {
        auto* option = child<QRadioButton>(child<QWidget>(dialog, "gbVersand"), qPrintable(choices.shipping));
        QVERIFY2(option, qPrintable(choices.shipping));
        option->setChecked(true);
    }
    if (!choices.voucher.isEmpty()) {
        child<QLineEdit>(dialog, "edGutscheinCode")->setText(choices.voucher);
        child<QPushButton>(dialog, "ButtonGutscheinCheck")->click();
        QTRY_VERIFY(!child<QLabel>(dialog, "labelGutscheinCheck")->text().isEmpty());
        QTRY_VERIFY(!QApplication::overrideCursor());
    }

    // The payment (by default by invoice), then the summary.
    auto* payment = child<QRadioButton>(dialog, qPrintable(choices.payment));
    QVERIFY(payment);
    QTRY_VERIFY(payment->isEnabled());
    payment->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    if (choices.external())
        return;
    QTRY_COMPARE(pages->currentIndex(), 4);
    QCOMPARE(next->text(), QStringLiteral("zahlungspflichtig bestellen"));
    QCOMPARE(kvtest::visiblePlaceholders(dialog), QStringList());
    if (seen) {
        auto* rows = child<QScrollArea>(dialog, "scrollAreaZusammenfassung");
        QVERIFY(rows && rows->widget());
        *seen = SummarySeen();
        for (const QLabel* menge : rows->widget()->findChildren<QLabel*>(QStringLiteral("lbMenge"))) {
            for (const QString& line : menge->text().split(QStringLiteral("<br/>")))
                seen->pieces += line.toInt();
        }
        seen->total = child<QLabel>(dialog, "lbZGesamtWert")->text().split(QStringLiteral("<br>")).last();
        seen->notes = child<QLabel>(dialog, "lbZSonstiges")->text();
    }
}

inline void OrderingFixture::orderFromCart(QDialog* dialog, SummarySeen* seen, const Choices& choices)
{
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    toSummary(dialog, seen, choices);
    if (QTest::currentTestFailed() || choices.external())
        return;
    next->click();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageUpload"));
}

inline void OrderingFixture::keepForLater(WiringWindow& window, QString* transferred)
{
    QDialog* dialog = fillCart(window, 3);
    QVERIFY(dialog);
    bool uploading = false;
    const kvtest::ScopedConnection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (uploading || request.formField(QStringLiteral("action")) != QLatin1String("kv5upload"))
                return;
            uploading = true;
            uploads->queueStall();
        });
    const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(uploading, 30000);
    *transferred = TransferMarker::id();
    QVERIFY(!transferred->isEmpty());
    dialog->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    CartInterface* root = cartRoot();
    QVERIFY(root);
    QTRY_COMPARE(root->unsettled(), CartUnsettled::KeptForLater);
}

} // namespace ordering
