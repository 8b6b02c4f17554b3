// The cart over the main window at its smallest size (900 x 600): the
// transfer page shows its texts whole, also the long one of a halted
// transfer.
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "KvKit.h"
#include "OrderSubmissionLab.h"
#include "ui_CartDialog.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include <memory>

using namespace checkout;

// Halts a transfer by hand in a cart lying over a 900 x 600 main window, then looks for cut-off
// texts on its transfer page. init() builds the scene anew for each test: emptied settings and
// data folder, an order API with one customer on the shared lab, one order file and a logged-in
// dialog over the host's central widget. The test itself uploads nothing, it only feeds events to
// the dialog's transfer state. cleanup() takes the scene down from the dialog back to the API.
class TestCheckoutSmallWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transferPage_halted();

private:
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    std::unique_ptr<QMainWindow> host;
    PreisInterface* preis = nullptr;
    QPointer<CartDialog> dialog;
};

void TestCheckoutSmallWindow::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutSmallWindow::init()
{
    QSettings().clear();
    QDir(dataPath()).removeRecursively();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));

    // The main window's frame at its smallest: menu bar, central widget
    // (over which the cart places itself), status bar.
    host = std::make_unique<QMainWindow>();
    host->setMenuBar(new QMenuBar);
    host->menuBar()->addMenu(QStringLiteral("Fotos"));
    host->setStatusBar(new QStatusBar);
    auto* central = new QWidget;
    central->setObjectName(QStringLiteral("centralWidget"));
    host->setCentralWidget(central);
    host->setMinimumSize(900, 600);
    host->resize(900, 600);
    host->show();
    QVERIFY(QTest::qWaitForWindowExposed(host.get()));

    // Stored before the dialog starts, because nobody types a login here: the wait for angemeldet
    // below depends on these credentials.
    accounttest::storeCredentials(accounttest::kEmail, accounttest::kPassword);
    dialog = startDialog(central, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QTRY_VERIFY(!QApplication::overrideCursor());
    // The premise of the test: a cart as wide as the window would not be the squeezed one meant
    // here.
    QVERIFY2(dialog->width() < 900, qPrintable(QString::number(dialog->width())));
}

void TestCheckoutSmallWindow::cleanup()
{
    // The dialog goes before the host whose central widget it was started on. If it is already
    // gone the QPointer is null and the delete does nothing.
    delete dialog.data();
    host.reset();
    answerer.reset();
    api.reset();
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// The upload gave up: "Die Übertragung ist angehalten. ..." shows whole.
void TestCheckoutSmallWindow::transferPage_halted()
{
    QSettings().setValue("Auftrag/AID", dialog->aid);
    dialog->ui->stackedWidget->setCurrentWidget(dialog->ui->pageUpload);
    // The three events bring the state to a running transfer, so that the error below has
    // something to halt.
    dialog->transfer.decide(TransferState::Event::Order);
    dialog->transfer.decide(TransferState::Event::Accepted);
    dialog->transfer.decide(TransferState::Event::Prepared);
    // Called by name, so a renamed slot or changed argument types show up only at run time, as a
    // false result that QVERIFY catches.
    QVERIFY(QMetaObject::invokeMethod(dialog, "handle_uploaderror",
                                      Q_ARG(QNetworkReply::NetworkError, QNetworkReply::UnknownServerError),
                                      Q_ARG(QString, QStringLiteral("Datei konnte nicht gesendet werden.")),
                                      Q_ARG(bool, true)));
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(dialog->transfer.phase(), TransferState::Halted);
    QVERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("angehalten")));
    // Tried repeatedly, since the layout may still have to follow the longer text. On failure the
    // message lists the texts that are cut off.
    QTRY_VERIFY2(kvtest::hiddenTexts(dialog->ui->pageUpload).isEmpty(),
                 qPrintable(kvtest::hiddenTexts(dialog->ui->pageUpload).join(QStringLiteral("\n"))));
}

KV_TEST_MAIN(TestCheckoutSmallWindow)
#include "tst_checkout_smallwindow.moc"
