// The cart's wizard pages as the customer meets them, over the main window
// at its smallest size (900 x 600): the transfer page shows its texts whole,
// also the long one of a halted transfer; Enter goes on at every step.
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "KvKit.h"
#include "OrderSubmissionLab.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"
#include "UploadLab.h"
#include "ui_CartDialog.h"

#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>

#include <memory>

using namespace checkout;

class TestCheckoutPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transferPage_halted();
    void enterGoesOn_everyStep();

private:
    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    std::unique_ptr<QMainWindow> host;
    PreisInterface* preis = nullptr;
    QPointer<CartDialog> dialog;
    kvtest::FixtureDir fixtures;
    // The upload names of the cart's pictures.
    QStringList pictures;
};

void TestCheckoutPages::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutPages::init()
{
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());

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

    accounttest::storeCredentials(accounttest::kEmail, accounttest::kPassword);
    dialog = startDialog(central, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QTRY_VERIFY(!QApplication::overrideCursor());
    QVERIFY2(dialog->width() < 900, qPrintable(QString::number(dialog->width())));
}

void TestCheckoutPages::cleanup()
{
    delete dialog.data();
    endOwnersRun();
    host.reset();
    answerer.reset();
    api.reset();
    // (A dialog closed while its request runs leaves its wait cursor.)
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

// The upload gave up: "Die Übertragung ist angehalten. ..." shows whole.
void TestCheckoutPages::transferPage_halted()
{
    UploadPorts::setCurrent(UploadPorts(lab.port(), lab.port()));
    const auto resetPorts = qScopeGuard([] { UploadPorts::reset(); });
    UploadLab uploads(lab, *api);
    uploads.queueError(99, QStringLiteral("Datei konnte nicht gesendet werden."));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QVERIFY(answerer->waitForCount(1, 20000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Halted);
    QVERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("angehalten")));
    QTRY_VERIFY2(kvtest::hiddenTexts(dialog->ui->pageUpload).isEmpty(),
                 qPrintable(kvtest::hiddenTexts(dialog->ui->pageUpload).join(QStringLiteral("\n"))));
}

namespace {

// The button that Enter presses: the dialog's visible default button.
QPushButton* defaultButton(QDialog* dialog)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isVisible() && button->isDefault())
            return button;
    }
    return nullptr;
}

QString nameOf(const QPushButton* button)
{
    return button ? button->objectName() + QStringLiteral(" \"") + button->text() + QLatin1Char('"')
                  : QStringLiteral("none");
}

} // namespace

// Through the steps with the mouse, as the customer goes: on each step the
// default button is "Weiter" (on the summary "zahlungspflichtig
// bestellen"), and Enter on the customer page goes on.
void TestCheckoutPages::enterGoesOn_everyStep()
{
    Ui::CartDialog* ui = dialog->ui;
    QCOMPARE(ui->stackedWidget->currentIndex(), 0);
    QTRY_COMPARE(defaultButton(dialog), ui->ButtonNext);
    for (int step = 1; step <= 4; ++step) {
        if (step == 4) {
            ui->rbVersand->setChecked(true);
            ui->rbKaufAufRechnung->setChecked(true);
        }
        QTest::mouseClick(ui->ButtonNext, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui->stackedWidget->currentIndex(), step, 10000);
        QTRY_VERIFY(ui->ButtonNext->isEnabled());
        QTRY_VERIFY2(defaultButton(dialog) == ui->ButtonNext,
                     qPrintable(QStringLiteral("step %1: %2").arg(step + 1).arg(nameOf(defaultButton(dialog)))));
        if (step == 1) {
            // Enter where the focus now is: the customer page goes on.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QSignalSpy next(ui->ButtonNext, &QPushButton::clicked);
            QSignalSpy back(ui->ButtonBackClose, &QPushButton::clicked);
            QTest::keyClick(focus, Qt::Key_Return);
            QCOMPARE(back.size(), 0);
            QCOMPARE(next.size(), 1);
            QTRY_COMPARE(ui->stackedWidget->currentIndex(), 2);
            QTRY_VERIFY(ui->ButtonNext->isEnabled());
            ++step;
            QTRY_VERIFY2(defaultButton(dialog) == ui->ButtonNext,
                         qPrintable(QStringLiteral("step 3: %1").arg(nameOf(defaultButton(dialog)))));
        }
    }
    QCOMPARE(ui->ButtonNext->text(), QStringLiteral("zahlungspflichtig bestellen"));
}

KV_TEST_MAIN(TestCheckoutPages)
#include "tst_checkout_pages.moc"
