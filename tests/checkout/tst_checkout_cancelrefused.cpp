// "Auftrag abbrechen" in the cart, where the server refuses the cancel or
// where nothing is at the server to cancel, against the test lab: a refused
// cancel leaves the transfer exactly where it was (no picture the lab
// stored goes twice, and the upload goes on while the box says so), and a
// cancel after a creation the server refused warns of nothing and closes
// the cart without sending anything.

#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "ModalAnswerer.h"
#include "OrderSubmissionLab.h"
#include "TransferConfig.h"
#include "TransferMarker.h"
#include "UploadLab.h"

#include "ui_CartDialog.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

const QString kAuftragNeu = QStringLiteral("kv5auftragneu");
const QString kFinish = QStringLiteral("kv5finishUpload");
const QString kStorno = QStringLiteral("kv5storno");
const QString kGetAdress = QStringLiteral("kv5getadress");
const QString kRefusedTitle = QStringLiteral("Stornierung abgelehnt");

// The visible box of that title, null when none is open.
QMessageBox* openBox(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

} // namespace

class TestCheckoutCancelRefused : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void cancelRefused_aFileCompletingAroundIt_storedOnce_data();
    void cancelRefused_aFileCompletingAroundIt_storedOnce();
    void cancelRefused_uploadGoesOnWhileTheBoxIsOpen();
    void cancelAfterARefusedCreation_warnsOfNothing_data();
    void cancelAfterARefusedCreation_warnsOfNothing();
    void finishBlocked_aNameTaken_saidAsSuch_data();
    void finishBlocked_aNameTaken_saidAsSuch();

private:
    // Logged in, with an order of count real pictures in the cart ("1.dat").
    void startWithPictures(int count);
    // The file names the lab stored, each with how often; log: every upload.
    QMap<QString, int> storedAtTheLab(QStringList* log = nullptr) const;
    int storedCount() const;

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<UploadLab> uploads;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    PreisInterface* preis = nullptr;
    QPointer<CartDialog> dialog;
    kvtest::FixtureDir fixtures;
    QStringList pictures;
};

void TestCheckoutCancelRefused::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutCancelRefused::init()
{
    QSettings().clear();
    QDir(dataPath()).removeRecursively();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    UploadPorts::setCurrent(UploadPorts(lab.port(), lab.port()));
    uploads = std::make_unique<UploadLab>(lab, *api);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
    pictures.clear();
}

void TestCheckoutCancelRefused::cleanup()
{
    delete dialog.data();
    endOwnersRun();
    lab.closeConnections();
    answerer.reset();
    uploads.reset();
    api.reset();
    UploadPorts::reset();
    UploadTiming::reset();
    OrderApiTiming::reset();
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void TestCheckoutCancelRefused::startWithPictures(int count)
{
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), QList<int>(count, 1));
    QCOMPARE(pictures.size(), count);
    accounttest::storeCredentials(kEmail, kPassword);
    dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

QMap<QString, int> TestCheckoutCancelRefused::storedAtTheLab(QStringList* log) const
{
    QMap<QString, int> stored;
    for (const UploadLab::Upload& upload : uploads->uploads()) {
        if (log)
            log->append(upload.fileName + QLatin1Char(':') + upload.outcome);
        if (upload.outcome == QLatin1String("stored"))
            ++stored[upload.fileName];
    }
    return stored;
}

int TestCheckoutCancelRefused::storedCount() const
{
    int count = 0;
    for (int times : storedAtTheLab())
        count += times;
    return count;
}

// The customer cancels while the lab has stored a picture whose answer is
// still on its way; the lab refuses the cancel (errorcode 6), before or
// after that answer arrives. The picture counts as arrived: every picture
// is stored once, and the order is confirmed once.
void TestCheckoutCancelRefused::cancelRefused_aFileCompletingAroundIt_storedOnce_data()
{
    QTest::addColumn<int>("before");      // pictures answered before the one held
    QTest::addColumn<int>("heldMs");      // how long the lab holds that picture's answer
    QTest::addColumn<int>("refusalMs");   // how long the lab holds the refusal
    // The held answers are long enough for a busy machine to cancel first.
    QTest::newRow("a middle picture, refused before its answer") << 1 << 6000 << 0;
    QTest::newRow("the last picture, refused before its answer") << 3 << 6000 << 0;
    QTest::newRow("a middle picture, its answer before the refusal") << 1 << 3000 << 7000;
}

void TestCheckoutCancelRefused::cancelRefused_aFileCompletingAroundIt_storedOnce()
{
    QFETCH(int, before);
    QFETCH(int, heldMs);
    QFETCH(int, refusalMs);
    const int count = 4;
    startWithPictures(count);
    if (before > 0)
        uploads->queueNormal(before);
    uploads->queueHeldAfterStoring(heldMs);
    const QVariantMap refusal{{QStringLiteral("action"), kStorno},
                              {QStringLiteral("errorcode"), 6},
                              {QStringLiteral("errortext"), QStringLiteral("nicht möglich")}};
    api->queueReply(kStorno, LabReply::delayed(refusalMs, LabReply::json(refusal)));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    // The held picture is stored at the lab (its body was sent whole), and
    // the page shows it under way.
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(), before + 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->progressBar->value() > before * 100 / count, 20000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();

    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);
    QStringList log;
    const QMap<QString, int> stored = storedAtTheLab(&log);
    QVERIFY2(stored.size() == count, qPrintable(log.join(QLatin1Char(' '))));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(log.join(QLatin1Char(' '))));
    QVERIFY2(uploads->uploads().size() == count, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value("confirmed").toInt(), 1);
    bool refusalTold = false;
    for (const kvtest::ModalRecord& record : answerer->records())
        refusalTold = refusalTold || record.title == kRefusedTitle;
    QVERIFY(refusalTold);
}

// The box of the refused cancel stays unanswered for a while: the pictures
// keep going to the lab meanwhile, and the page goes on with them. (The
// confirmation is held so that no further box comes while this one is open.)
void TestCheckoutCancelRefused::cancelRefused_uploadGoesOnWhileTheBoxIsOpen()
{
    const int count = 4;
    startWithPictures(count);
    // The first picture's answer is under way when the customer cancels.
    uploads->queueHeldAfterStoring(6000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    api->queueStall(kFinish);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(), 1, 20000);

    // The question is answered; every box after it is left to the test.
    answerer->answerNext(QStringLiteral("abbrechen"));
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, this, [this](const kvtest::ModalRecord& record) {
        if (record.title == QLatin1String("Auftrag abbrechen..."))
            answerer->leaveAlone("QMessageBox");
    });
    // While the box is open: what the lab stored when it came and since. It
    // is closed once every picture arrived, or after 20 s without.
    int storedAtOpen = -1;
    int storedWhileOpen = -1;
    bool closed = false;
    QElapsedTimer open;
    QTimer watch;
    watch.setInterval(50);
    connect(&watch, &QTimer::timeout, this, [&] {
        QMessageBox* box = openBox(kRefusedTitle);
        if (!box || closed)
            return;
        if (storedAtOpen < 0) {
            storedAtOpen = storedCount();
            open.start();
        }
        storedWhileOpen = storedCount();
        if (storedWhileOpen == count || open.elapsed() > 20000) {
            closed = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    watch.start();
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(closed, 60000);
    watch.stop();

    QVERIFY2(storedAtOpen < count && storedWhileOpen == count,
             qPrintable(QStringLiteral("stored when the box came: %1, before it was closed: %2")
                            .arg(storedAtOpen)
                            .arg(storedWhileOpen)));
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 20000);
    QStringList log;
    const QMap<QString, int> stored = storedAtTheLab(&log);
    QVERIFY2(stored.size() == count && uploads->uploads().size() == count, qPrintable(log.join(QLatin1Char(' '))));
}

// The server refused to create the order for its login (errorcode 2):
// nothing was created. "Auftrag abbrechen" while the transfer logs in
// again, or after that login was refused, warns of nothing; the cart closes
// at once, no cancel is sent or kept, and the lab holds no order.
void TestCheckoutCancelRefused::cancelAfterARefusedCreation_warnsOfNothing_data()
{
    QTest::addColumn<bool>("loginRefused");
    QTest::newRow("the new login under way") << false;
    QTest::newRow("the new login refused") << true;
}

void TestCheckoutCancelRefused::cancelAfterARefusedCreation_warnsOfNothing()
{
    QFETCH(bool, loginRefused);
    startWithPictures(1);
    const int loginsBefore = api->requests(kGetAdress).size();
    api->queueError(kAuftragNeu, 2, QStringLiteral("Token abgelaufen"));
    if (loginRefused) {
        OrderApiLab::Customer customer = api->customer(kEmail);
        customer.password = QStringLiteral("anders-1");
        api->setCustomer(customer);
    } else {
        api->queueStall(kGetAdress);
    }
    orderMapOf(dialog).insert(QStringLiteral("data"), pictureDocument(pictures));
    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();
    const QString aid = aidOf(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kGetAdress).size(), loginsBefore + 1, 20000);
    if (loginRefused)
        QTRY_COMPARE_WITH_TIMEOUT(dialog->transferOwner()->phase(), TransferState::LoginRefused, 20000);
    else
        QCOMPARE(dialog->transferOwner()->phase(), TransferState::Relogging);
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    const int boxes = answerer->count();

    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 20000);
    QTest::qWait(300);
    QStringList told;
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
        told.append(record.title + QStringLiteral(": ") + record.text);
    // The question, and nothing after it.
    QVERIFY2(told.size() == 1, qPrintable(told.join(QLatin1Char('|'))));
    QVERIFY2(!told.first().contains(QStringLiteral("verloren")), qPrintable(told.first()));
    QVERIFY2(told.first().contains(QStringLiteral("Beim Server liegt nichts von ihm vor")), qPrintable(told.first()));
    QVERIFY2(told.first().contains(QStringLiteral("Ihre Bilder bleiben im Warenkorb")), qPrintable(told.first()));
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QVERIFY(orderlab::order(*api, kEmail, aid).isEmpty());
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!TransferMarker::cancelWished());
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
}

// The local work of a confirmed order cannot write the history because a
// name it needs is taken: a folder where its list or the order's archive
// goes, or a file where its folder goes. The box says so and what to remove
// or rename, each once, and does not call the folder write-protected or
// full.
void TestCheckoutCancelRefused::finishBlocked_aNameTaken_saidAsSuch_data()
{
    QTest::addColumn<QString>("taken"); // under the data folder; ends in "/": taken by a folder
    QTest::addColumn<QString>("said");  // in the box, once
    QTest::addColumn<QString>("advice"); // in the box, once
    const QString aid = QStringLiteral("1700000000731");
    const QString history = QDir::toNativeSeparators(QDir(dataPath()).filePath(QStringLiteral("history")));
    QTest::newRow("the order's archive taken by a folder")
        << QStringLiteral("history/%1.dat/").arg(aid)
        << QStringLiteral("Die Datei „%1.dat“ konnte nicht gespeichert werden (%2): An ihrer Stelle liegt ein Ordner "
                          "gleichen Namens.")
               .arg(aid, history)
        << QStringLiteral("Bitte entfernen Sie den Ordner „%1“ oder benennen Sie ihn um.")
               .arg(QDir::toNativeSeparators(QDir(dataPath()).filePath(QStringLiteral("history/%1.dat").arg(aid))));
    QTest::newRow("the history list taken by a folder")
        << QStringLiteral("history/history.db/")
        << QStringLiteral("Die Datei „history.db“ konnte nicht gespeichert werden (%1): An ihrer Stelle liegt ein "
                          "Ordner gleichen Namens.")
               .arg(history)
        << QStringLiteral("Bitte entfernen Sie den Ordner „%1“ oder benennen Sie ihn um.")
               .arg(QDir::toNativeSeparators(QDir(dataPath()).filePath(QStringLiteral("history/history.db"))));
    QTest::newRow("the history folder taken by a file")
        << QStringLiteral("history") << QStringLiteral("für die Auftragshistorie konnte nicht angelegt werden")
        << QStringLiteral("An der Stelle des Ordners „%1“ liegt eine Datei: Bitte entfernen Sie diese Datei oder "
                          "benennen Sie sie um.")
               .arg(history);
}

void TestCheckoutCancelRefused::finishBlocked_aNameTaken_saidAsSuch()
{
    QFETCH(QString, taken);
    QFETCH(QString, said);
    QFETCH(QString, advice);
    const QString aid = QStringLiteral("1700000000731");
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));
    QVERIFY(seedTransfer(aid, pictureDocument({QStringLiteral("a.jpg")}), {QStringLiteral("1.dat")}));
    // The server confirmed the order before its local work was done.
    QVERIFY(TransferMarker::setConfirmed());
    const QDir data(dataPath());
    if (taken.endsWith(QLatin1Char('/'))) {
        QVERIFY(data.mkpath(taken + QStringLiteral("x")));
    } else {
        QDir(data.filePath(taken)).removeRecursively();
        QFile blocker(data.filePath(taken));
        QVERIFY(blocker.open(QIODevice::WriteOnly) && blocker.write("x") == 1);
    }
    accounttest::storeCredentials(kEmail, kPassword);
    dialog = startDialog(nullptr, preis, true);
    dialog->show();
    QVERIFY(answerer->waitForCount(1, 20000));
    QTest::qWait(300);
    QCOMPARE(answerer->count(), 1);
    const kvtest::ModalRecord box = answerer->last();
    QCOMPARE(box.title, QStringLiteral("Auftrag nicht vollständig abgeschlossen"));
    QVERIFY2(box.text.count(said) == 1, qPrintable(box.text));
    QVERIFY2(box.text.count(advice) == 1, qPrintable(box.text));
    for (const QString& untrue : {QStringLiteral("schreibgeschützt"), QStringLiteral("Platz"),
                                  QStringLiteral("in einem anderen Programm")})
        QVERIFY2(!box.text.contains(untrue), qPrintable(box.text));
    // Nothing of the order went: it stays marked for its local work.
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
}

KV_TEST_MAIN(TestCheckoutCancelRefused)
#include "tst_checkout_cancelrefused.moc"
