// The whole ordering road in the running main window with the program's own
// plugins against the test lab: a print order of pictures from a folder
// goes into the cart, the customer logs in, chooses shipping and invoice,
// orders, and the pictures are prepared, uploaded and confirmed. Also the
// road interrupted during the upload, with the program started again and
// the transfer resumed from the start question, and the road whose
// confirmation was lost on its way back.

#include "KvKit.h"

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
#include "TransferConfig.h"
#include "UploadLab.h"

#include <QCryptographicHash>
#include <QDialog>
#include <QLineEdit>
#include <QPluginLoader>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>

#include <memory>

namespace {

const QString kEmail = QStringLiteral("erika@example.de");
const QString kPassword = QStringLiteral("geheim1");

QString appData(const QString& name)
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(name);
}

using realcart::cartDialog;

template <typename T>
T* child(QObject* parent, const char* name)
{
    return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
}

QStringList filesIn(const QString& folder, const QStringList& filters = {})
{
    return QDir(folder).entryList(filters, QDir::Files);
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

QString headerCartText(QWidget* window)
{
    for (auto* link : window->findChildren<QToolButton*>(QStringLiteral("headerLink"))) {
        if (link->text().startsWith(QStringLiteral("Warenkorb")))
            return link->text();
    }
    return QString();
}

} // namespace

class TestCheckoutOrdering : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void orderingRoad();
    void interruptedAndResumed();
    void confirmationLost_finishedAtNextStart_data();
    void confirmationLost_finishedAtNextStart();

private:
    std::unique_ptr<WiringWindow> makeWindow();
    // A new start with an unfinished order: the window asks its start
    // question (at once when the content arrives too late to start it).
    std::unique_ptr<WiringWindow> restartAsked();
    // The print order of count pictures handed to the cart through the
    // print editor's cart button; returns the cart dialog.
    QDialog* fillCart(WiringWindow& window, int count);
    // From the cart page to "zahlungspflichtig bestellen".
    void orderFromCart(QDialog* dialog);
    // Snapshot of the working copies the client sends (taken when the lab
    // receives the confirmation, before the client deletes them).
    void watchConfirmation();

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<UploadLab> uploads;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    kvtest::FixtureDir fixtures;
    QMap<QString, QByteArray> sentDigests;
    QString aid;
};

void TestCheckoutOrdering::initTestCase()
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
    connect(&lab, &TestLab::requestReceived, this, [this](const LabRequest& request) {
        if (request.action() != QLatin1String("kv5finishUpload"))
            return;
        for (const QString& name : filesIn(appData("Images"), {"*.jpg"}))
            sentDigests.insert(name, sha256Of(QDir(appData("Images")).filePath(name)));
        for (const QString& name : filesIn(appData("tmp")))
            sentDigests.insert(name + ".jpg", sha256Of(QDir(appData("tmp")).filePath(name)));
    });
}

void TestCheckoutOrdering::init()
{
    MainWindow::setProgramDirOverride(QStringLiteral(KV_BIN_DIR));
    QDir(appData(QString())).removeRecursively();
    QSettings().clear();
    QSettings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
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
    sentDigests.clear();
    aid.clear();
}

void TestCheckoutOrdering::cleanup()
{
    if (QDialog* dialog = cartDialog())
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    answerer.reset();
    uploads.reset();
    api.reset();
    MainWindow::setProgramDirOverride(QString());
}

std::unique_ptr<WiringWindow> TestCheckoutOrdering::makeWindow()
{
    return WiringWindow::shown();
}

std::unique_ptr<WiringWindow> TestCheckoutOrdering::restartAsked()
{
    auto window = makeWindow();
    if (!answerer->waitForCount(1, 3000))
        window->CheckAuftragFortsetzten();
    return window;
}

QDialog* TestCheckoutOrdering::fillCart(WiringWindow& window, int count)
{
    // Pictures from a folder, one print article, as the print editor keeps
    // its order; the editor reads it and makes the working copies.
    PreisInterface* preis = window.preis();
    const ArtikelStruct artikel = preis->GetArtikel(QStringLiteral("A1015"));
    aid = QStringLiteral("17000000%1").arg(QDateTime::currentMSecsSinceEpoch() % 100000, 5, 10, QLatin1Char('0'));
    QVariantList orders;
    for (int i = 0; i < count; ++i) {
        const QString path = fixtures.jpeg(QStringLiteral("bild_%1_%2.jpg").arg(aid).arg(i), QSize(160 + i, 120));
        OrderItem line(preis->GetArtikelListe());
        line.Artikel = artikel;
        line.AID = aid;
        line.FilePath = path;
        line.Hash = QString::fromLatin1(pictureHash(path));
        line.CurrentOberflaeche = artikel.Oberflaechen.value(0);
        line.Menge = 1;
        orders << line.toVariant();
    }
    QDir().mkpath(appData("Orders"));
    const QString file = QDir(appData("Orders")).filePath(aid + ".dat");
    if (!JsonSerializer().saveVariant(QVariantMap{{"orders", orders}, {"OrderTitel", "Urlaub"}}, file, QString()))
        return nullptr;
    window.launch(QStringLiteral("BILD"), aid);
    if (!QTest::qWaitFor([&] { return window.order()->getItemCount() == count; }, 20000))
        return nullptr;
    QFile::remove(file);
    auto* cartButton = child<QPushButton>(window.order()->GetWidget(), "WarenkorbButton");
    if (!cartButton || !QTest::qWaitFor([&] { return cartButton->isEnabled(); }, 10000))
        return nullptr;
    cartButton->click();
    return cartDialog();
}

void TestCheckoutOrdering::orderFromCart(QDialog* dialog)
{
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* next = child<QPushButton>(dialog, "ButtonNext");
    QVERIFY(pages && next);
    QCOMPARE(pages->currentIndex(), 0);
    QTRY_VERIFY(next->isEnabled());
    next->click();

    // Customer: login as a lab customer.
    QCOMPARE(pages->currentIndex(), 1);
    child<QLineEdit>(dialog, "edRegUsername")->setText(kEmail);
    child<QLineEdit>(dialog, "edRegPasswort")->setText(kPassword);
    child<QPushButton>(dialog, "btAnmelden")->click();
    QTRY_COMPARE(child<QPushButton>(dialog, "btAnmelden")->text(), QStringLiteral("abmelden"));
    QTRY_VERIFY(!QApplication::overrideCursor());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 2);

    // Comment and shipping.
    QTRY_VERIFY(next->isEnabled());
    child<QRadioButton>(dialog, "rbVersand")->setChecked(true);
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 3);
    QTRY_VERIFY(!QApplication::overrideCursor());

    // Payment by invoice, then the summary.
    auto* invoice = child<QRadioButton>(dialog, "rbKaufAufRechnung");
    QVERIFY(invoice);
    QTRY_VERIFY(invoice->isEnabled());
    invoice->setChecked(true);
    QTRY_VERIFY(next->isEnabled());
    next->click();
    QTRY_COMPARE(pages->currentIndex(), 4);
    QCOMPARE(next->text(), QStringLiteral("zahlungspflichtig bestellen"));
    next->click();
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageUpload"));
}

void TestCheckoutOrdering::orderingRoad()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    QTRY_COMPARE(window->order()->getItemCount(), 0);
    const QStringList pictures = filesIn(appData("Images"), {"*.jpg"});
    QCOMPARE(pictures.size(), 3);

    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);

    // The lab holds one confirmed order with every picture.
    const QList<QVariantMap> orders = api->orders(kEmail);
    QCOMPARE(orders.size(), 1);
    const QString orderId = orders.first().value("AID").toString();
    QCOMPARE(orders.first().value("status").toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(orders.first().value("created").toInt(), 1);
    QCOMPARE(orders.first().value("confirmed").toInt(), 1);
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QStringList stored = uploads->files(orderId);
    QStringList expected = pictures;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(stored, expected);
    for (const QString& name : stored)
        QCOMPARE(QCryptographicHash::hash(uploads->fileData(orderId, name), QCryptographicHash::Sha256).toHex(),
                 sentDigests.value(name));

    // The history holds the order; the cart is empty.
    QFile history(appData("history/history.db"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QVariantList items = QJsonDocument::fromJson(history.readAll()).object().value("Items").toVariant().toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toMap().value("AID").toString(), orderId);
    QCOMPARE(items.first().toMap().value("GesamtMenge").toInt(), 3);
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!QSettings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));
    QCOMPARE(window->order()->getItemCount(), 0);
    QCOMPARE(answerer->count(), 0);
    window->order()->CancelThumbThread();
}

void TestCheckoutOrdering::interruptedAndResumed()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString orderId;
    QStringList pictures;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 4);
        QVERIFY(dialog);
        pictures = filesIn(appData("Images"), {"*.jpg"});
        QCOMPARE(pictures.size(), 4);

        // Two pictures go through, the third stalls half sent.
        int stored = 0;
        auto stall = connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (request.formField(QStringLiteral("action")) == QLatin1String("kv5upload") && ++stored == 2)
                uploads->queueStall();
        });
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(stored, 2, 30000);
        QTRY_VERIFY(!api->orders(kEmail).isEmpty());
        orderId = api->orders(kEmail).first().value("AID").toString();
        QTRY_COMPARE(uploads->files(orderId).size(), 2);
        QTest::qWait(300);
        disconnect(stall);
        QCOMPARE(QSettings().value("Auftrag/AID").toString(), orderId);
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(uploads->files(orderId).size(), 2);

    // The program starts again; the start question is answered "fortsetzen".
    // The window asks at its start; the question is answered "fortsetzen".
    answerer->clear();
    answerer->answerNext(QStringLiteral("fortsetzen"));
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QCOMPARE(answerer->last().answer, QStringLiteral("fortsetzen"));
    QTRY_VERIFY(cartDialog());
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QTRY_VERIFY_WITH_TIMEOUT(pages->currentWidget()->objectName() == QLatin1String("pageFinish"), 60000);

    // Every picture once, byte for byte what the client sent last; the order
    // was created and confirmed once.
    QStringList expected = pictures;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(uploads->files(orderId), expected);
    for (const QString& name : expected)
        QCOMPARE(QCryptographicHash::hash(uploads->fileData(orderId, name), QCryptographicHash::Sha256).toHex(),
                 sentDigests.value(name));
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QCOMPARE(api->requests("kv5finishUpload").size(), 1);
    QVERIFY(api->requests("kv5getadress").size() >= 1);
    const QVariantMap order = orderlab::order(*api, kEmail, orderId);
    QCOMPARE(order.value("created").toInt(), 1);
    QCOMPARE(order.value("confirmed").toInt(), 1);
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!QSettings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));
}

void TestCheckoutOrdering::confirmationLost_finishedAtNextStart_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("abbrechen") << QStringLiteral("abbrechen");
    QTest::newRow("fortsetzen") << QStringLiteral("fortsetzen");
}

void TestCheckoutOrdering::confirmationLost_finishedAtNextStart()
{
    QFETCH(QString, answer);
    answerer->answerAll(QStringLiteral("OK"));
    QString orderId;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 3);
        QVERIFY(dialog);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);

        // The server confirms the transfer, but its answer never arrives.
        api->dropRepliesAfterHandling(QStringLiteral("kv5finishUpload"));
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!api->orders(kEmail).isEmpty()
                                     && api->orders(kEmail).first().value("status").toInt() == orderlab::kStatusConfirmed,
                                 60000);
        orderId = api->orders(kEmail).first().value("AID").toString();
        // The program reports a failure and keeps the order marked.
        QVERIFY(answerer->waitForCount(1, 30000));
        QCOMPARE(QSettings().value("Auftrag/AID").toString(), orderId);
        QVERIFY(!filesIn(appData("Orders"), {"*.dat"}).isEmpty());
        QCOMPARE(child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("pageUpload"));
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int finishRequests = api->requests("kv5finishUpload").size();

    // The next start: whatever the customer answers, the order that the
    // server holds complete is finished here and never cancelled.
    answerer->clear();
    answerer->answerNext(answer);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(answerer->last().title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    QCOMPARE(answerer->last().answer, answer);
    QVERIFY(answerer->waitForCount(2, 30000));
    QCOMPARE(answerer->last().text,
             QStringLiteral("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen."));
    QCOMPARE(answerer->last().icon, QMessageBox::Information);
    QDialog* dialog = cartDialog();
    QVERIFY(dialog);
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    QVERIFY(pages);
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("pageFinish"));

    // Finished as a confirmed transfer: history, order files, working
    // copies, prepared files and the marker.
    QFile history(appData("history/history.db"));
    QVERIFY(history.open(QIODevice::ReadOnly));
    const QVariantList items = QJsonDocument::fromJson(history.readAll()).object().value("Items").toVariant().toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(items.first().toMap().value("AID").toString(), orderId);
    QCOMPARE(items.first().toMap().value("GesamtMenge").toInt(), 3);
    QVERIFY(QFile::exists(appData("history/" + orderId + ".dat")));
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!QSettings().contains("Auftrag/AID"));
    QCOMPARE(headerCartText(window.get()), QStringLiteral("Warenkorb"));

    // Nothing was cancelled, ordered again or confirmed again.
    QTest::qWait(200);
    QCOMPARE(api->requests("kv5storno").size(), 0);
    QVERIFY(api->cancellations().isEmpty());
    QCOMPARE(api->requests("kv5auftragneu").size(), 1);
    QCOMPARE(api->requests("kv5finishUpload").size(), finishRequests);
    const QVariantMap order = orderlab::order(*api, kEmail, orderId);
    QCOMPARE(order.value("status").toInt(), orderlab::kStatusConfirmed);
    QCOMPARE(order.value("confirmed").toInt(), 1);
}

KV_TEST_MAIN(TestCheckoutOrdering)
#include "tst_checkout_ordering.moc"
