// "zahlungspflichtig bestellen" when the data folder's disk is full, or the
// settings' disk (the record fits, the settings do not, and QSettings
// empties their file without an error): the order is kept on disk before
// it is sent, so nothing goes to the server, the transfer page says why, the
// cart closes as it was and the customer's settings stay.
//
// The full disk is real: before anything else runs, the process enters a
// user and mount namespace of its own, and the test mounts a tmpfs of a few
// kilobytes over the data folder. Where the system allows no such namespace
// the test is skipped.
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "ModalAnswerer.h"
#include "OrderSubmissionLab.h"
#include "SettingsAccess.h"
#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferConfig.h"
#include "TransferMarker.h"
#include "UploadLab.h"

#include "ui_CartDialog.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

// Where the full disk lies when the server's confirmation is finished.
enum class FullAt { History, Settings };

} // namespace

class TestCheckoutTransferDisk : public QObject, public kvtest::OwnMountNamespace, public CartLabFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void order_fullDisk_nothingSentAndSaid();
    void order_pageLeft_nothingCreatedThenOrdered();
    void diskFullOnceCreated_haltedToldTrulyCancelledWithRoom();
    void order_settingsDiskFull_orderGoesSettingsKept();
    void addressPage_settingsDiskFull_toldThenSaved();
    void finish_fullDisk_keptAndFinishedLater_data();
    void finish_fullDisk_keptAndFinishedLater();
    void finish_localWorkBlocked_keptUntilFree_data();
    void finish_localWorkBlocked_keptUntilFree();

private:
    // An order of one print ("1.dat") that an earlier run transferred and
    // the lab holds confirmed, its local work not done yet; the customer's
    // login stored. The order file's path goes to orderFile.
    bool seedConfirmedOrder(const QString& aid, QString* orderFile);
};

void TestCheckoutTransferDisk::initTestCase()
{
    KV_NEED_OWN_MOUNTS();
    startCartLab();
}

void TestCheckoutTransferDisk::init()
{
    resetCartLab(accounttest::customer());
}

void TestCheckoutTransferDisk::cleanup()
{
    endOwnersRun();
    answerer.reset();
    api.reset();
}

void TestCheckoutTransferDisk::order_fullDisk_nothingSentAndSaid()
{
    kvtest::TinyDataDisk disk{QString()};
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    const QStringList pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    accounttest::storeCredentials(kEmail, kPassword);
    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    // The order document as the summary leaves it is far larger than what
    // the disk has left.
    QVariantMap data = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
    // The lines as the summary's document holds them.
    data.insert(QStringLiteral("Orders"), pictureDocument(pictures).value(QStringLiteral("Orders")));
    data.insert(QStringLiteral("Memo"), QString(20000, QLatin1Char('x')));
    orderMapOf(dialog).insert(QStringLiteral("data"), data);
    QVERIFY(kvtest::fillTinyDisk(dataPath(), QStringLiteral("ballast")));

    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();

    QTRY_VERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("nicht gespeichert")));
    QTest::qWait(300);
    // Nothing went to the server, and no marker names an order it never got.
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(TransferMarker::id().isEmpty());
    // The error line names the file and the full disk.
    QVERIFY2(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("Auftrag.json")),
             qPrintable(dialog->ui->lbErrorLabel->text()));
    QVERIFY2(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("nicht genug Platz")),
             qPrintable(dialog->ui->lbErrorLabel->text()));
    // "Auftrag abbrechen" closes the cart; the prints stay.
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    delete dialog.data();
}

// "zahlungspflichtig bestellen" with a page left on the data folder's disk:
// the record would fit, but not the writes the order rests on once it is
// created (the record written again as the upload begins, a cancel). Nothing
// is created at the lab, nothing is halted there, and the page says why.
// Once there is room, the same order goes and is confirmed.
void TestCheckoutTransferDisk::order_pageLeft_nothingCreatedThenOrdered()
{
    const QString data = dataPath();
    QVERIFY(QDir().mkpath(data));
    QVERIFY2(kvtest::mountTinyDisk(data, 4096), std::strerror(errno));
    auto unmount = qScopeGuard([&] {
        kvtest::unmountTinyDisk(data);
        QDir(data).removeRecursively();
    });
    // The pictures go to the lab's upload.
    UploadPorts::setCurrent(UploadPorts(lab.port(), lab.port()));
    UploadLab uploads(lab, *api);
    const auto resetPorts = qScopeGuard([] { UploadPorts::reset(); });
    const QStringList pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    accounttest::storeCredentials(kEmail, kPassword);
    const auto order = [&](CartDialog* dialog) {
        QVariantMap document = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
        document.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
        // The lines as the summary's document holds them.
        document.insert(QStringLiteral("Orders"), pictureDocument(pictures).value(QStringLiteral("Orders")));
        orderMapOf(dialog).insert(QStringLiteral("data"), document);
        dialog->ui->stackedWidget->setCurrentIndex(4);
        dialog->ui->ButtonNext->click();
    };
    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QVERIFY(kvtest::fillTinyDisk(data, QStringLiteral("ballast"), 4096));

    order(dialog);
    QTRY_VERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("nicht gespeichert")));
    QTest::qWait(300);
    // The lab holds nothing of it, and no marker names it.
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(api->orders(kEmail).isEmpty());
    QVERIFY(TransferMarker::id().isEmpty());
    const QString page = dialog->ui->lbUploadSpeedLabel->text();
    QVERIFY2(page.contains(QStringLiteral("nicht gesendet")) && page.contains(QStringLiteral("Platz")),
             qPrintable(page));
    QVERIFY2(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("nicht genug Platz")),
             qPrintable(dialog->ui->lbErrorLabel->text()));
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
    delete dialog.data();
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);

    // Room again: the order goes, once, and is confirmed.
    QVERIFY(QFile::remove(QDir(data).filePath(QStringLiteral("ballast"))));
    dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    order(dialog);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusConfirmed);
    delete dialog.data();
}

// The disk fills while the lab creates the order (another program takes the
// room the check saw): the order is halted before a picture goes. Every text
// says what holds: the page, that it is halted and can be cancelled once
// there is room; the question, that no picture went (nothing is lost); a
// cancel that cannot be stored, that the transfer stays halted (it does not
// go on). With room again, "Auftrag abbrechen" cancels it at the lab.
void TestCheckoutTransferDisk::diskFullOnceCreated_haltedToldTrulyCancelledWithRoom()
{
    const QString data = dataPath();
    QVERIFY(QDir().mkpath(data));
    QVERIFY2(kvtest::mountTinyDisk(data, 4096), std::strerror(errno));
    auto unmount = qScopeGuard([&] {
        kvtest::unmountTinyDisk(data);
        QDir(data).removeRecursively();
    });
    UploadPorts::setCurrent(UploadPorts(lab.port(), lab.port()));
    UploadLab uploads(lab, *api);
    const auto resetPorts = qScopeGuard([] { UploadPorts::reset(); });
    const QStringList pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    accounttest::storeCredentials(kEmail, kPassword);
    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QVariantMap document = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
    document.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
    // The lines as the summary's document holds them.
    document.insert(QStringLiteral("Orders"), pictureDocument(pictures).value(QStringLiteral("Orders")));
    orderMapOf(dialog).insert(QStringLiteral("data"), document);
    // The disk is full once the lab has the creation, before its answer.
    api->holdReplyAfterHandling(kAuftragNeu, 500);
    bool filled = false;
    const kvtest::ScopedConnection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (request.action() == kAuftragNeu && !filled)
                filled = kvtest::fillTinyDisk(data, QStringLiteral("ballast"), 0);
        });
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();

    QTRY_VERIFY_WITH_TIMEOUT(
        dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("nicht gespeichert werden konnte")), 20000);
    QVERIFY(filled);
    const QString aid = aidOf(dialog);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value(QStringLiteral("status")).toInt(), orderlab::kStatusOpen);
    QVERIFY(uploads.uploads().isEmpty());
    const QString page = dialog->ui->lbUploadSpeedLabel->text();
    QVERIFY2(page.contains(QStringLiteral("angehalten")) && page.contains(QStringLiteral("Sobald wieder Platz ist")),
             qPrintable(page));

    // "Auftrag abbrechen" on the full disk: the question loses nothing sent;
    // the cancel cannot be stored, and the box says the transfer stays halted.
    const int before = answerer->records().size();
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(answerer->records().size() >= before + 2, 10000);
    const kvtest::ModalRecord question = answerer->records().at(before);
    QVERIFY2(question.text.contains(QStringLiteral("noch keine Bilder übertragen"))
                 && !question.text.contains(QStringLiteral("verloren")),
             qPrintable(question.text));
    const kvtest::ModalRecord refused = answerer->records().at(before + 1);
    QCOMPARE(refused.title, QStringLiteral("Stornierung nicht gesendet"));
    QVERIFY2(refused.text.contains(QStringLiteral("bleibt angehalten"))
                 && !refused.text.contains(QStringLiteral("geht weiter")),
             qPrintable(refused.text));
    QVERIFY(api->cancellations().isEmpty());

    // Room again: the cancel goes, and the lab holds the order cancelled.
    QVERIFY(QFile::remove(QDir(data).filePath(QStringLiteral("ballast"))));
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(api->cancellations().size(), 1, 20000);
    QCOMPARE(api->cancellations().first().value(QStringLiteral("Unique")).toString(), aid);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value(QStringLiteral("status")).toInt(), 9);
    QTRY_VERIFY_WITH_TIMEOUT(TransferMarker::id().isEmpty(), 20000);
    QVERIFY(uploads.uploads().isEmpty());
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    delete dialog.data();
}

// The address page's "Weiter" with the settings' disk full: the lab gets
// the new address and the page goes on; the settings file stays as it was
// and the program is told which choice waits (the main window says it to
// the customer); once there is room it is written without another step,
// and the next start reads it.
void TestCheckoutTransferDisk::addressPage_settingsDiskFull_toldThenSaved()
{
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));
    accounttest::storeCredentials(kEmail, kPassword);
    const QString settingsFile = kvsettings::Settings().fileName();
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    kvtest::startSettingsAnew();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);

    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    dialog->ui->stackedWidget->setCurrentIndex(1);
    kvsettings::Settings().sync();
    QCoreApplication::sendPostedEvents(report, QEvent::MetaCall);
    QSignalSpy failed(report, &kvsettings::WriteReport::failed);
    QSignalSpy saved(report, &kvsettings::WriteReport::saved);
    const QByteArray before = kvtest::fileBytes(settingsFile);
    QVERIFY(!before.isEmpty());
    QVERIFY(disk.fill());

    dialog->ui->edOrt->setText(QStringLiteral("Dresden"));
    dialog->ui->ButtonNext->click();
    QTRY_COMPARE(dialog->ui->stackedWidget->currentIndex(), 2);
    QTRY_COMPARE(api->customer(kEmail).rechnungsadresse.value("ort").toString(), QStringLiteral("Dresden"));
    QTRY_VERIFY(!failed.isEmpty());
    QVERIFY2(failed.last().at(1).toStringList().contains(QStringLiteral("Rechnungsadresse")),
             qPrintable(failed.last().at(1).toStringList().join(QLatin1Char(','))));
    QCOMPARE(kvtest::fileBytes(settingsFile), before);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Rechnungsadresse/Ort")).toString(), QStringLiteral("Dresden"));

    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(saved.size(), 1, 3 * kvsettings::WriteReport::kRetryMs);
    dialog->close();
    delete dialog.data();
    kvtest::startSettingsAnew();
    const kvsettings::OnDisk settings = kvsettings::readFromDisk(settingsFile);
    QCOMPARE(settings.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(settings.values.value(QStringLiteral("Rechnungsadresse/Ort")).toString(), QStringLiteral("Dresden"));
    QVERIFY(!settings.values.value(QStringLiteral("Userdata/user")).toString().isEmpty());
}

// The settings' disk is full at "zahlungspflichtig bestellen" while the data
// folder has room: the order rests on its record, so it goes; the settings
// file stays byte for byte as it was (no write shrinks it), and once there
// is room the next start finds every key and the unsettled order.
void TestCheckoutTransferDisk::order_settingsDiskFull_orderGoesSettingsKept()
{
    const QStringList pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    const QString orderFile = QDir(ordersPath()).filePath(QStringLiteral("1.dat"));
    accounttest::storeCredentials(kEmail, kPassword);
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    const QString settingsFile = kvsettings::Settings().fileName();
    const QString user = kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString();
    QVERIFY(!user.isEmpty());
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    kvtest::startSettingsAnew();

    QPointer<CartDialog> dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QVariantMap data = orderMapOf(dialog).value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("paymenttyp"), QStringLiteral("rechnung"));
    // The lines as the summary's document holds them.
    data.insert(QStringLiteral("Orders"), pictureDocument(pictures).value(QStringLiteral("Orders")));
    orderMapOf(dialog).insert(QStringLiteral("data"), data);
    kvsettings::Settings().sync();
    const QByteArray before = kvtest::fileBytes(settingsFile);
    QVERIFY(!before.isEmpty());
    QVERIFY(disk.fill());

    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();

    // The order rests on its record in the data folder: it goes, once; the
    // settings file is as it was all along.
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kAuftragNeu).size(), 1, 20000);
    const QString aid = aidOf(dialog);
    QCOMPARE(TransferMarker::id(), aid);
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Usable);
    QCOMPARE(kvtest::fileBytes(settingsFile), before);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString(), user);
    // The cart closed during the upload: the transfer is interrupted.
    dialog->close();
    QTRY_VERIFY(dialog.isNull() || !dialog->isVisible());
    delete dialog.data();
    QCOMPARE(kvtest::fileBytes(settingsFile), before);

    // Room again, and the program starts anew: login and choices are there,
    // and the order is still known as unsettled, from its record.
    QVERIFY(disk.makeRoom());
    kvsettings::Settings().sync();
    kvtest::startSettingsAnew();
    const kvsettings::OnDisk settings = kvsettings::readFromDisk(settingsFile);
    QCOMPARE(settings.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(settings.values.value(QStringLiteral("Userdata/user")).toString(), user);
    QCOMPARE(settings.values.value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(),
             QStringLiteral("true"));
    QCOMPARE(settings.values.value(QStringLiteral("Auftrag/AID")).toString(), aid);
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(QFile::exists(orderFile));
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    delete SettingsGuard::instance(false);
}

bool TestCheckoutTransferDisk::seedConfirmedOrder(const QString& aid, QString* orderFile)
{
    if (!writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}))
        return false;
    *orderFile = QDir(ordersPath()).filePath(QStringLiteral("1.dat"));
    if (!kvtest::seedTransfer(
            aid, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}, {QStringLiteral("summe"), 6.95}},
            {{QStringLiteral("1.dat"), TransferMarker::fingerprint(*orderFile)}}))
        return false;
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}});
    accounttest::storeCredentials(kEmail, kPassword);
    return true;
}

// The server holds the order complete, and the finish meets a full disk:
// the history's folder (nothing is removed before the history is written),
// or the settings' folder when the marker is removed (the record stays
// with it). A German message names what could not be written; once there
// is space again, the next opening finishes the order once.
void TestCheckoutTransferDisk::finish_fullDisk_keptAndFinishedLater_data()
{
    QTest::addColumn<int>("fullAt");
    QTest::newRow("history folder full") << int(FullAt::History);
    QTest::newRow("settings folder full") << int(FullAt::Settings);
}

void TestCheckoutTransferDisk::finish_fullDisk_keptAndFinishedLater()
{
    QFETCH(int, fullAt);
    const QString aid = QStringLiteral("1700000000321");
    QString orderFile;
    QVERIFY(seedConfirmedOrder(aid, &orderFile));

    const QString settingsFile = kvsettings::Settings().fileName();
    const QString full = fullAt == int(FullAt::History) ? appData(QStringLiteral("history"))
                                                        : QFileInfo(settingsFile).absolutePath();
    QVERIFY(QDir().mkpath(full));
    bool mounted = false;
    auto unmount = qScopeGuard([&] {
        if (mounted)
            kvtest::unmountTinyDisk(full);
    });
    if (fullAt == int(FullAt::History)) {
        QVERIFY2(kvtest::mountTinyDisk(full), std::strerror(errno));
        mounted = true;
        QVERIFY(kvtest::fillTinyDisk(full, QStringLiteral("ballast"), 0));
    } else {
        // The settings fill their disk only once the server's answer is on
        // its way: the opening itself writes them.
        api->holdReplyAfterHandling(kListe, 1500);
    }

    QPointer<CartDialog> dialog = startDialog(nullptr, preis, true);
    dialog->show();
    QTRY_COMPARE(api->requests(kListe).size(), 1);
    if (fullAt == int(FullAt::Settings)) {
        // The settings as they are stay on the tiny disk, which is then full.
        kvsettings::Settings().sync();
        const QByteArray settings = kvtest::fileBytes(settingsFile);
        QVERIFY(!settings.isEmpty());
        QVERIFY2(kvtest::mountTinyDisk(full), std::strerror(errno));
        mounted = true;
        QFile copy(settingsFile);
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(settings) == settings.size());
        copy.close();
        QVERIFY(kvtest::fillTinyDisk(full, QStringLiteral("ballast"), 0));
    }
    // The failure's box, once.
    const QString named = fullAt == int(FullAt::History) ? QStringLiteral("history")
                                                         : QDir::toNativeSeparators(settingsFile);
    const auto failureBoxes = [&] {
        QStringList texts;
        for (const kvtest::ModalRecord& record : answerer->records()) {
            if (record.text.contains(named))
                texts.append(record.text);
        }
        return texts;
    };
    if (fullAt == int(FullAt::Settings)) {
        // The record says the order is settled; the settings' part of it
        // waits for room: nothing is said, and nothing of the order is left
        // to order again.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(orderFile), 20000);
        QCOMPARE(historyEntries(aid), 1);
        QTRY_VERIFY(TransferMarker::id().isEmpty());
        QTest::qWait(300);
        QCOMPARE(failureBoxes().size(), 0);
        delete dialog.data();
        kvtest::unmountTinyDisk(full);
        mounted = false;
        kvsettings::Settings().sync();
        kvtest::startSettingsAnew();
        QVERIFY(!kvsettings::readFromDisk(settingsFile).values.contains(QStringLiteral("Auftrag/AID")));
        QVERIFY(!QFile::exists(appData(QStringLiteral("Auftrag.json"))));
        QCOMPARE(api->requests(kListe).size(), 1);
        QCOMPARE(api->requests(kFinish).size(), 0);
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!failureBoxes().isEmpty(), 20000);
    const QString said = failureBoxes().constFirst();
    QVERIFY2(said.contains(QStringLiteral("nicht genug Platz")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Bitte schaffen Sie Platz")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("Ihr Auftrag ist bei uns eingegangen")), qPrintable(said));
    // Nothing is removed before the history is written.
    QVERIFY(QFile::exists(orderFile));
    QCOMPARE(historyEntries(aid), 0);
    QVERIFY(QFile::exists(appData(QStringLiteral("Auftrag.json"))));
    QTest::qWait(300);
    QCOMPARE(failureBoxes().size(), 1);
    delete dialog.data();

    // Space again; the record names the order.
    kvtest::unmountTinyDisk(full);
    mounted = false;
    kvsettings::Settings().sync();
    QCOMPARE(TransferMarker::id(), aid);
    dialog = startDialog(nullptr, preis, true);
    dialog->show();
    QTRY_VERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QTRY_VERIFY(!QFile::exists(appData(QStringLiteral("Auftrag.json"))));
    QVERIFY(!QFile::exists(orderFile));
    QCOMPARE(historyEntries(aid), 1);
    QVERIFY(QFile::exists(appData(QStringLiteral("history/") + aid + QStringLiteral(".dat"))));
    // The record said the server confirmed: nothing is asked or sent again.
    QCOMPARE(api->requests(kListe).size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 0);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    delete dialog.data();
}

// The finish's local work is blocked: the order files cannot be removed
// ("Orders" write-protected), or the history list cannot be replaced (its
// name is busy while its folder is writable). No "Vielen Dank" while the sent
// prints would stay orderable, and never an archive that marks a history
// as written that is not; the customer is told what holds and what to do
// (not to make room), the settle is kept with its record, and the next
// opening once the block is gone finishes it, once, sending nothing.
void TestCheckoutTransferDisk::finish_localWorkBlocked_keptUntilFree_data()
{
    QTest::addColumn<QString>("blocked");
    QTest::addColumn<QString>("said"); // part of the box's text
    QTest::addColumn<QString>("advice");
    QTest::newRow("Orders write-protected") << QStringLiteral("orders")
                                            << QStringLiteral("konnten nicht entfernt werden")
                                            << QStringLiteral("schreibgeschützt");
    QTest::newRow("history list busy") << QStringLiteral("history")
                                       << QStringLiteral("history.db")
                                       << QStringLiteral("in einem anderen Programm geöffnet");
}

void TestCheckoutTransferDisk::finish_localWorkBlocked_keptUntilFree()
{
    QFETCH(QString, blocked);
    QFETCH(QString, said);
    QFETCH(QString, advice);
    KV_NEED_OWN_MOUNTS();
    const QString aid = QStringLiteral("1700000000322");
    QString orderFile;
    QVERIFY(seedConfirmedOrder(aid, &orderFile));
    const QString archive = appData(QStringLiteral("history/") + aid + QStringLiteral(".dat"));
    QString mountPoint = ordersPath();
    if (blocked == QLatin1String("history")) {
        mountPoint = appData(QStringLiteral("history/history.db"));
        QVERIFY(QDir().mkpath(appData(QStringLiteral("history"))));
        QFile list(mountPoint);
        QVERIFY(list.open(QIODevice::WriteOnly) && list.write("{\"Items\": []}\n") > 0);
        list.close();
        QVERIFY2(kvtest::mountOverItself(mountPoint), std::strerror(errno));
    } else {
        QVERIFY2(kvtest::mountReadOnly(mountPoint), std::strerror(errno));
    }
    bool mounted = true;
    auto unmount = qScopeGuard([&] {
        if (mounted)
            kvtest::unmountTinyDisk(mountPoint);
    });

    QPointer<CartDialog> dialog = startDialog(nullptr, preis, true);
    dialog->show();
    const auto told = [&] {
        QStringList texts;
        for (const kvtest::ModalRecord& record : answerer->records())
            texts.append(record.title + QStringLiteral(": ") + record.text);
        return texts.join(QLatin1Char('\n'));
    };
    QTRY_VERIFY_WITH_TIMEOUT(told().contains(said), 20000);
    const QString box = told();
    QVERIFY2(box.contains(QStringLiteral("Ihr Auftrag ist bei uns eingegangen")), qPrintable(box));
    QVERIFY2(box.contains(advice), qPrintable(box));
    QVERIFY2(!box.contains(QStringLiteral("Platz")), qPrintable(box));
    QVERIFY2(!box.contains(QStringLiteral("Vielen Dank")), qPrintable(box));
    // The cart stays open on its transfer page, which says what holds; it
    // never moves on to the done page.
    QTest::qWait(300);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
    QVERIFY2(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("nachgeholt")),
             qPrintable(dialog->ui->lbUploadSpeedLabel->text()));
    // The order stays unsettled with its record and its file; no archive
    // says its history is written.
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(QFile::exists(appData(QStringLiteral("Auftrag.json"))));
    QVERIFY(QFile::exists(orderFile));
    QCOMPARE(QFileInfo::exists(archive), blocked != QLatin1String("history"));
    delete dialog.data();

    // The block gone: the next opening finishes it once, sending nothing.
    kvtest::unmountTinyDisk(mountPoint);
    mounted = false;
    dialog = startDialog(nullptr, preis, true);
    dialog->show();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(appData(QStringLiteral("Auftrag.json"))), 20000);
    QVERIFY(!QFile::exists(orderFile));
    QVERIFY(TransferMarker::id().isEmpty());
    QCOMPARE(historyEntries(aid), 1);
    QVERIFY(QFileInfo(archive).isFile());
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(api->requests(kFinish).size(), 0);
    delete dialog.data();
}

KV_TEST_MAIN(TestCheckoutTransferDisk)
#include "tst_checkout_transferdisk.moc"
