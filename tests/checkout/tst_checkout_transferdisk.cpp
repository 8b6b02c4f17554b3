// "zahlungspflichtig bestellen" when the data folder's disk is full: the
// order is kept on disk before it is sent, so nothing goes to the server,
// the transfer page says why, and the cart closes as it was.
//
// The full disk is real: before anything else runs, the process enters a
// user and mount namespace of its own, and the test mounts a tmpfs of a few
// kilobytes over the data folder. Where the system allows no such namespace
// the test is skipped.
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "ModalAnswerer.h"
#include "OrderSubmissionLab.h"
#include "TinyDisk.h"
#include "TransferMarker.h"

#include "ui_CartDialog.h"

#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

// Before main, while the process has a single thread.
const bool ownMounts = kvtest::enterOwnMountNamespace();

const QString kAuftragNeu = QStringLiteral("kv5auftragneu");

} // namespace

class TestCheckoutTransferDisk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void order_fullDisk_nothingSentAndSaid();

private:
    TestLab lab;
    PreisInterface* preis = nullptr;
};

void TestCheckoutTransferDisk::initTestCase()
{
    if (!ownMounts)
        QSKIP("no user and mount namespace of its own: no tiny disk can be mounted");
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
}

void TestCheckoutTransferDisk::order_fullDisk_nothingSentAndSaid()
{
    OrderApiLab api(lab);
    api.addCustomer(accounttest::customer());
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    kvtest::TinyDataDisk disk{QString()};
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));
    accounttest::storeCredentials(kEmail, kPassword);
    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    // The order document as the summary leaves it is far larger than what
    // the disk has left.
    QVariantMap data = dialog->orderMap.value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
    data.insert(QStringLiteral("Memo"), QString(20000, QLatin1Char('x')));
    dialog->orderMap.insert(QStringLiteral("data"), data);
    QVERIFY(kvtest::fillTinyDisk(dataPath(), QStringLiteral("ballast")));

    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();

    QTRY_VERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("nicht gespeichert")));
    QTest::qWait(300);
    // Nothing went to the server, and no marker names an order it never got.
    QCOMPARE(api.requests(kAuftragNeu).size(), 0);
    QVERIFY(TransferMarker::id().isEmpty());
    // The error line names the file and the full disk.
    QVERIFY2(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("Auftrag.json")),
             qPrintable(dialog->ui->lbErrorLabel->text()));
    QVERIFY2(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("nicht genug Platz")),
             qPrintable(dialog->ui->lbErrorLabel->text()));
    // "Auftrag abbrechen" closes the cart; the prints stay.
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    answerer.answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    QCOMPARE(api.requests(kAuftragNeu).size(), 0);
    delete dialog.data();
}

KV_TEST_MAIN(TestCheckoutTransferDisk)
#include "tst_checkout_transferdisk.moc"
