// The cart's order road against the test lab's order server: sending the
// order, the transfer page, the confirmation with the order history, the
// cancel button and the resume of an interrupted transfer.

#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "OrderSubmissionLab.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"
#include "TransferMarker.h"
#include "TimerEvents.h"
#include "TinyDisk.h"
#include "TransferPageSeen.h"
#include "UploadLab.h"
#include "HttpPutWorker.h"
#include "ProcessImageWorker.h"

#include "ui_CartDialog.h"

#include <QElapsedTimer>
#include <QColorSpace>
#include <QGroupBox>
#include <QImageWriter>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMovie>
#include <QEventLoop>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTimer>
#include <QElapsedTimer>

#include <functional>
#include <utility>

using namespace checkout;
using accounttest::kEmail;
using accounttest::kPassword;

namespace {

QVariantMap bodyOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap();
}

// The keys of the top level of an indented JSON object text, as written.
QStringList topLevelKeys(const QByteArray& json)
{
    QStringList keys;
    static const QRegularExpression key(QStringLiteral("^    \"([^\"]+)\":"), QRegularExpression::MultilineOption);
    auto it = key.globalMatch(QString::fromUtf8(json));
    while (it.hasNext())
        keys.append(it.next().captured(1));
    return keys;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QVariantMap readJson(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
}

// An order document as the summary page leaves it, reduced to what the road
// reads, of a picture that is not in the cart.
QVariantMap document(const QString& paymenttyp)
{
    return pictureDocument({QStringLiteral("a.jpg")}, paymenttyp);
}

// Calls a function once, when the watched widget is hidden.
class HideWatch : public QObject
{
public:
    HideWatch(QWidget* widget, std::function<void()> onHide)
        : onHide(std::move(onHide))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && onHide)
            std::exchange(onHide, nullptr)();
        return false;
    }

private:
    std::function<void()> onHide;
};

// Every text the upload's two lines of the page show, in turn, looked at
// every few milliseconds from start() on; onLook runs at every look.
class PageTextsSeen : public QObject
{
public:
    explicit PageTextsSeen(const QPointer<CartDialog>& dialog, std::function<void()> onLook = {})
        : dialog(dialog)
        , onLook(std::move(onLook))
    {
        look.setInterval(5);
        connect(&look, &QTimer::timeout, this, [this] {
            if (!this->dialog)
                return;
            for (const QLabel* label : {this->dialog->ui->lbUploadSpeedLabel, this->dialog->ui->lbErrorLabel}) {
                if (label->isVisible() && !label->text().isEmpty() && !shown.contains(label->text()))
                    shown.append(label->text());
            }
            if (this->onLook)
                this->onLook();
        });
    }
    void start() { look.start(); }
    void stop() { look.stop(); }
    QString said() const { return shown.join(QStringLiteral(" | ")); }

    QStringList shown;

private:
    const QPointer<CartDialog>& dialog;
    std::function<void()> onLook;
    QTimer look;
};

// The visible question box of that title, null when none is open.
QMessageBox* openBox(const QString& title)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

// The time of the next try a page text names ("um 14:03:27 Uhr"); invalid
// when it names none.
QTime namedTry(const QString& text)
{
    static const QRegularExpression at(QStringLiteral("um (\\d\\d:\\d\\d:\\d\\d) Uhr erneut"));
    const QRegularExpressionMatch match = at.match(text);
    return match.hasMatch() ? QTime::fromString(match.captured(1), QStringLiteral("HH:mm:ss")) : QTime();
}

// The button of a box that reads text.
QAbstractButton* buttonOf(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

const QString kComplete = QStringLiteral("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen.");
const QString kTooLate = QStringLiteral("Ihr Auftrag war bereits vollständig übertragen und ist bei uns eingegangen, "
                                       "bevor er storniert werden konnte. Er wird wie bestellt ausgeführt.");
const QString kGetAdress = QStringLiteral("kv5getadress");
const QString kAuftragsliste = QStringLiteral("kv5auftragsliste");
const QString kRefusedTitle = QStringLiteral("Stornierung abgelehnt");

// The file names the upload lab stored, each with how often; log: every
// upload with its outcome.
QMap<QString, int> storedAt(const UploadLab& lab, QStringList* log = nullptr)
{
    QMap<QString, int> stored;
    for (const UploadLab::Upload& upload : lab.uploads()) {
        if (log)
            log->append(upload.fileName + QLatin1Char(':') + upload.outcome);
        if (upload.outcome == QLatin1String("stored"))
            ++stored[upload.fileName];
    }
    return stored;
}

int storedCount(const UploadLab& lab)
{
    int count = 0;
    for (int times : storedAt(lab))
        count += times;
    return count;
}

} // namespace

class TestCheckoutTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptForLater_setAsideAndTakenBack_notKeptForLater();

    void submission_request_data();
    void submission_request();
    void submission_sendToFile();
    void submission_refused_data();
    void submission_refused();
    void submission_expiredToken_data();
    void submission_expiredToken();
    void submission_markedOnceCreated();

    void preparationProgress();
    void uploadErrors_labelAndWarning_data();
    void uploadErrors_labelAndWarning();
    void pageTexts_translated_data();
    void pageTexts_translated();

    void sizeFormat_data();
    void sizeFormat();
    void speed_data();
    void speed();
    void speed_pauseLeftOut_data();
    void speed_pauseLeftOut();
    void speed_afterAFileSentAgain();
    void waitingToSendAgain_data();
    void waitingToSendAgain();
    void silentLine_showsTheWaitAndGoesOn();
    void silentLine_notForASlowLine();
    void speed_isTheLines_data();
    void speed_isTheLines();
    void answerAwaited_saidAsSuch_data();
    void answerAwaited_saidAsSuch();
    void idleCart_wakesNothing();
    void unreadablePicture_notSent_data();
    void unreadablePicture_notSent();
    void missingFile_createsNothingAndNamesIt_data();
    void missingFile_createsNothingAndNamesIt();
    void damagedPicture_createdOrderCancelledAtOnce_data();
    void damagedPicture_createdOrderCancelledAtOnce();
    void uploadStopped_itsLastMessageGoes_data();
    void uploadStopped_itsLastMessageGoes();
    void boxOverPage_pageSaysWhatHolds_data();
    void boxOverPage_pageSaysWhatHolds();
    void orderListTimesOut_saidAsTimeOut();
    void box_saysWhatHappenedAndWhatHolds_data();
    void box_saysWhatHappenedAndWhatHolds();
    void cancelRefused_sendsNoPictureTwice();
    void cancelRefused_aFileCompletingAroundIt_storedOnce_data();
    void cancelRefused_aFileCompletingAroundIt_storedOnce();
    void cancelRefused_uploadGoesOnWhileTheBoxIsOpen();
    void cancelRefusedInTheRepetitionPause_keepsTheProgress_data();
    void cancelRefusedInTheRepetitionPause_keepsTheProgress();
    void cancelRefused_halfSentFileEndedAndSentAgain();
    void cancelFailing_sentAgainAfterGrowingPauses();
    void cancelRefusedOnASlowLine_eachPictureStoredOnce();
    void cancelRefusedOnASlowLine_remainingTimeTrue();
    void cancelRefusedTwice_oneBoxGoneAtTheEnd();
    void cancelAfterARefusedCreation_warnsOfNothing_data();
    void cancelAfterARefusedCreation_warnsOfNothing();
    void finishBlocked_aNameTaken_saidAsSuch_data();
    void finishBlocked_aNameTaken_saidAsSuch();
    void halfClosedConnection_saidInGerman();

    void confirmation_request_data();
    void confirmation_request();
    void confirmation_confirmed();
    void confirmation_refused_keepsEverything();
    void confirmation_finishesOnlyTheTransfersFiles_data();
    void confirmation_finishesOnlyTheTransfersFiles();
    void confirmation_strayReplyIgnored();
    void upload_earlierJobsFinish_changesNothing();
    void closing_reopensNoOrderOfAnUnsettledTransfer_data();
    void closing_reopensNoOrderOfAnUnsettledTransfer();
    void opening_holdsBackOrdersAddedSince_data();
    void opening_holdsBackOrdersAddedSince();
    void opening_notListed_sendsTheKeptDocument_data();
    void opening_notListed_sendsTheKeptDocument();
    void opening_recordUnusable_neverRebuilt_data();
    void opening_recordUnusable_neverRebuilt();
    void opening_recordLost_releasesHeldPayment_data();
    void opening_recordLost_releasesHeldPayment();
    void opening_recordLostAfterRestart_releasesFromDisk_data();
    void opening_recordLostAfterRestart_releasesFromDisk();
    void cancel_creationFailed_releasesHeldPayment_data();
    void cancel_creationFailed_releasesHeldPayment();
    void cancel_recordLost_namesTheKeptPayment_data();
    void cancel_recordLost_namesTheKeptPayment();
    void finishInterrupted_nextOpeningFinishesOnce_data();
    void finishInterrupted_nextOpeningFinishesOnce();
    void closedCart_releasesItsPreparation();
    void opening_stateUnknown_asksAgain();

    void history_data();
    void history();
    void history_replacesServerItem();
    void history_unsafeIdNamesNoArchive();

    void cancel_questionDeclined_data();
    void cancel_questionDeclined();
    void cancel_questionWarnsOnlyOfWhatCanBeLost_data();
    void cancel_questionWarnsOnlyOfWhatCanBeLost();
    void cancel_request_data();
    void cancel_request();
    void cancel_duringUpload_data();
    void cancel_duringUpload();
    void cancel_questionWhileTheTransferEnds_data();
    void cancel_questionWhileTheTransferEnds();
    void cancel_questionGoesWhenADamagedPictureCancels();

    void resume_data();
    void resume();
    void resume_serverDecides_data();
    void resume_serverDecides();
    void cancel_wishShownAtOnce_data();
    void cancel_wishShownAtOnce();
    void cancel_duringTheRelogin_refusedAndCarriedOut();
    void resume_loginRefused_haltsWithAWayOn_data();
    void resume_loginRefused_haltsWithAWayOn();
    void resume_listFailingTwice_saysWhenEachTryComes();
    void retryAfterAFailure_atTheNamedTime_data();
    void retryAfterAFailure_atTheNamedTime();
    void upload_cancelRefusedWithinTheLoginWait_oneWorker();

    void lab_finishNeedsEveryFile();

private:
    CartDialog* start(bool fortsetzen = false);
    void startLoggedIn();
    // Logged in, with the order paid as the payment steps leave it; returns
    // the transfer's order id.
    QString startPaid(const QString& payment);
    void order();
    // Logged in with an order of real pictures in the cart ("1.dat", a line
    // of each quantity); their upload names go to pictures.
    void startWithPictures(const QList<int>& quantities);
    // Logged in with an order of one picture of noise, far more than the
    // lab takes in before it acts on the body; a file goes again
    // repeatDelayMs after a failed try.
    void startWithANoisePicture(int repeatDelayMs);
    // Removes the order of init() with its working copy, for a row that
    // writes orders of its own.
    bool dropCartOrder();
    // A logged-in cart whose order of real pictures stands in the upload:
    // placed with the document of its pictures (changed by changes), the
    // first picture held by the upload lab as the test scripted it, or
    // stalled when it scripted nothing.
    bool uploadingCart(const QVariantMap& changes = {});
    // The running transfer, as the owner holds it among its children.
    OrderTransfer* runningTransfer() const;
    // Nothing of the order "1.dat" went to the lab or was marked: the
    // summary stays with the order in the cart.
    void verifyNothingCreated();
    QVariantMap historyItem(const QString& aid);

    TestLab lab;
    std::unique_ptr<OrderApiLab> api;
    std::unique_ptr<UploadLab> uploads;
    std::unique_ptr<kvtest::ModalAnswerer> answerer;
    PreisInterface* preis = nullptr;
    QPointer<CartDialog> dialog;
    QDateTime now;
    kvtest::FixtureDir fixtures;
    QStringList pictures;
};

void TestCheckoutTransfer::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    preis = accounttest::price();
    QVERIFY2(preis, "sample price plugin not built");
}

void TestCheckoutTransfer::init()
{
    kvsettings::Settings().clear();
    QDir(dataPath()).removeRecursively();
    OrderApiEndpoint::setHost(QStringLiteral("127.0.0.1:%1").arg(lab.port()));
    api = std::make_unique<OrderApiLab>(lab);
    api->addCustomer(accounttest::customer());
    // The pictures go to the lab's upload.
    UploadPorts::setCurrent(UploadPorts(lab.port(), lab.port()));
    uploads = std::make_unique<UploadLab>(lab, *api);
    answerer = std::make_unique<kvtest::ModalAnswerer>();
    answerer->answerAll(QStringLiteral("OK"));
    // The cart's order, with the working copy of its picture as the print
    // page leaves it: an order whose pictures are not there is not sent.
    QVERIFY(!writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2}).isEmpty());
    now = QDateTime(QDate(2026, 3, 4), QTime(10, 0));
    pictures.clear();
}

void TestCheckoutTransfer::cleanup()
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

CartDialog* TestCheckoutTransfer::start(bool fortsetzen)
{
    dialog = startDialog(nullptr, preis, fortsetzen);
    dialog->setClock([this] { return now; });
    dialog->show();
    return dialog;
}

void TestCheckoutTransfer::startLoggedIn()
{
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QTRY_VERIFY(dialog->angemeldet);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// The summary page's "zahlungspflichtig bestellen".
void TestCheckoutTransfer::order()
{
    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();
}

bool TestCheckoutTransfer::dropCartOrder()
{
    return QDir(ordersPath()).removeRecursively() && QDir(appData(QStringLiteral("Images"))).removeRecursively();
}

void TestCheckoutTransfer::startWithPictures(const QList<int>& quantities)
{
    QVERIFY(dropCartOrder());
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), quantities);
    QVERIFY(!pictures.isEmpty());
    startLoggedIn();
}

void TestCheckoutTransfer::startWithANoisePicture(int repeatDelayMs)
{
    UploadTiming timing = UploadTiming::current();
    timing.repeatDelayMs = repeatDelayMs;
    UploadTiming::setCurrent(timing);
    startWithPictures({1});
    QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + pictures.first())));
}

bool TestCheckoutTransfer::uploadingCart(const QVariantMap& changes)
{
    startWithPictures({2});
    if (QTest::currentTestFailed())
        return false;
    QVariantMap sent = pictureDocument(pictures);
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        sent.insert(it.key(), it.value());
    if (uploads->scriptedLeft() == 0)
        uploads->queueStall();
    return orderToUpload(dialog, sent);
}

OrderTransfer* TestCheckoutTransfer::runningTransfer() const
{
    return currentTransfer(transferOwner());
}

QVariantMap TestCheckoutTransfer::historyItem(const QString& aid)
{
    const QVariantList items =
        readJson(appData(QStringLiteral("history/history.db"))).value(QStringLiteral("Items")).toList();
    for (const QVariant& item : items) {
        if (item.toMap().value(QStringLiteral("AID")).toString() == aid)
            return item.toMap();
    }
    return QVariantMap();
}

// ---- submission -------------------------------------------------------------

void TestCheckoutTransfer::submission_request_data()
{
    QTest::addColumn<bool>("testmode");
    QTest::newRow("normal") << false;
    QTest::newRow("payment test mode") << true;
}

void TestCheckoutTransfer::submission_request()
{
    QFETCH(bool, testmode);
    kvsettings::Settings().setValue("Debug/PaymentTestmode", testmode);
    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    order();

    QVERIFY(!dialog->ui->ButtonNext->isVisible());
    QVERIFY(!dialog->ui->ButtonBackClose->isVisible());
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
    QTRY_COMPARE(api->requests(kAuftragNeu).size(), 1);
    const LabRequest request = api->requests(kAuftragNeu).first();

    // Every request of the program also names its version.
    QStringList expected{"Date", "ProductName", "ProductVersion", "Unique", "action", "data", "knr", "token"};
    if (testmode)
        expected.append("testmode");
    std::sort(expected.begin(), expected.end());
    QCOMPARE(topLevelKeys(request.body).join(QLatin1Char(',')), expected.join(QLatin1Char(',')));
    QVERIFY(QRegularExpression(QStringLiteral("\n    \"Date\": [0-9]+,\n")).match(QString::fromUtf8(request.body)).hasMatch());

    const QVariantMap body = bodyOf(request);
    QCOMPARE(body.value("ProductName").toString(), QStringLiteral("KalvoraV5"));
    QCOMPARE(body.value("action").toString(), kAuftragNeu);
    QVERIFY(body.value("Date").toLongLong() >= before);
    QVERIFY(body.value("Date").toLongLong() <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(body.value("Unique").toString(), aidOf(dialog));
    QCOMPARE(body.value("knr").toString(), QStringLiteral("4711"));
    QCOMPARE(body.value("token").toString(), tokenOf(dialog));
    QVERIFY(!tokenOf(dialog).isEmpty());
    QCOMPARE(body.value("data").toMap(), document("rechnung"));
    QCOMPARE(body.value("testmode").toBool(), testmode);

    // The lab took the order of the customer.
    const QVariantMap stored = orderlab::order(*api, kEmail, aidOf(dialog));
    QCOMPARE(stored.value("status").toInt(), orderlab::kStatusOpen);
    QCOMPARE(stored.value("dokument").toMap(), document("rechnung"));
    // The accepted order goes on to the pictures.
    QTRY_COMPARE(dialog->ui->gbUebertragen->title(), QStringLiteral("Bilder übertragen"));
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void TestCheckoutTransfer::submission_sendToFile()
{
    kvsettings::Settings().setValue("Debug/SendToFile", true);
    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    const QString title = dialog->ui->gbUebertragen->title();
    order();

    const QString path = appData(QStringLiteral("Data/SendOrder.json"));
    QVERIFY(QFile::exists(path));
    const QVariantMap written = readJson(path);
    QCOMPARE(written.value("ProductName").toString(), QStringLiteral("KalvoraV5"));
    QCOMPARE(written.value("action").toString(), kAuftragNeu);
    QVERIFY(written.value("Date").toLongLong() > 0);
    QCOMPARE(written.value("Unique").toString(), aidOf(dialog));
    QCOMPARE(written.value("data").toMap(), document("rechnung"));
    // The token stays out of the file, and the file is its owner's alone.
    QVERIFY(!tokenOf(dialog).isEmpty());
    QCOMPARE(written.value("token").toString(), QStringLiteral("***"));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    QVERIFY(QDir(appData(QStringLiteral("Orders"))).exists());

    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), QStringLiteral("Übertragung wird vorbereitet ..."));
    QCOMPARE(dialog->ui->gbUebertragen->title(), title);
}

void TestCheckoutTransfer::submission_refused_data()
{
    QTest::addColumn<QVariant>("errors");
    QTest::addColumn<QString>("detail");
    QTest::newRow("text") << QVariant(QStringLiteral("X")) << QStringLiteral("X");
    QTest::newRow("number") << QVariant(5) << QStringLiteral("5");
    QTest::newRow("zero text") << QVariant(QStringLiteral("0")) << QString();
    QTest::newRow("false text") << QVariant(QStringLiteral("false")) << QString();
    QTest::newRow("list") << QVariant(QVariantList{QStringLiteral("a")}) << QString();
    QTest::newRow("none") << QVariant() << QString();
    QTest::newRow("markup") << QVariant(QStringLiteral("<b>kaputt</b>")) << QStringLiteral("&lt;b&gt;kaputt&lt;/b&gt;");
}

void TestCheckoutTransfer::submission_refused()
{
    QFETCH(QVariant, errors);
    QFETCH(QString, detail);
    QVariantMap reply{{"success", false}};
    if (errors.isValid())
        reply.insert("errors", errors);
    api->queueSuccess(kAuftragNeu, reply);
    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    order();

    QVERIFY(answerer->waitForCount(1, 10000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text, QStringLiteral("Der Auftrag konnte nicht übertragen werden. (") + detail + ")");
    // The road stops: the order files stay, nothing marks a transfer.
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
}

void TestCheckoutTransfer::submission_expiredToken_data()
{
    QTest::addColumn<int>("refusals");
    QTest::newRow("once: sent again after the new login") << 1;
    QTest::newRow("twice: the second is reported") << 2;
}

void TestCheckoutTransfer::submission_expiredToken()
{
    QFETCH(int, refusals);
    startLoggedIn();
    const QString firstToken = tokenOf(dialog);
    for (int i = 0; i < refusals; ++i)
        api->queueError(kAuftragNeu, 2, QStringLiteral("Token abgelaufen"));
    orderMapOf(dialog).insert("data", document("rechnung"));
    order();

    QTRY_COMPARE(api->requests(kAuftragNeu).size(), 2);
    QCOMPARE(api->requests(kGetAdress).size(), 2);
    const QVariantMap again = bodyOf(api->requests(kAuftragNeu).last());
    QVERIFY(!again.value("token").toString().isEmpty());
    QVERIFY(again.value("token").toString() != firstToken);
    if (refusals == 1) {
        QTRY_COMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value("status").toInt(), orderlab::kStatusOpen);
        // The accepted order went on to the pictures.
        QTRY_COMPARE(dialog->ui->gbUebertragen->title(), QStringLiteral("Bilder übertragen"));
        QTRY_VERIFY(!QApplication::overrideCursor());
        for (const kvtest::ModalRecord& box : answerer->records())
            QVERIFY2(!box.text.contains(QStringLiteral("Token")), qPrintable(box.text));
    } else {
        QVERIFY(answerer->waitForCount(1, 10000));
        QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
        QCOMPARE(answerer->last().text, QStringLiteral("Token abgelaufen"));
        QTest::qWait(200);
        QCOMPARE(api->requests(kAuftragNeu).size(), 2);
        QVERIFY(orderlab::order(*api, kEmail, aidOf(dialog)).isEmpty());
    }
}

void TestCheckoutTransfer::submission_markedOnceCreated()
{
    // The server holds the order before its pictures are prepared: a program
    // that ends during the preparation leaves it marked for the next start.
    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QString markedAtPreparation;
    bool prepared = false;
    HideWatch preparation(dialog->ui->labelPreload, [&] {
        markedAtPreparation = kvsettings::Settings().value("Auftrag/AID").toString();
        prepared = true;
    });
    order();

    QTRY_VERIFY(prepared);
    const QString token = tokenOf(dialog);
    QVERIFY(!token.isEmpty());
    // The cart ends while the pictures are being prepared.
    delete dialog.data();
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(markedAtPreparation, bodyOf(api->requests(kAuftragNeu).first()).value("Unique").toString());
    QCOMPARE(orderlab::order(*api, kEmail, markedAtPreparation).value("status").toInt(), orderlab::kStatusOpen);
    QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), markedAtPreparation);

    // The document sent lies beside the marker: the customer's alone, and
    // without credentials.
    QCOMPARE(TransferMarker::document(), document("rechnung"));
    QFile keptFile(appData("Auftrag.json"));
    QVERIFY(keptFile.open(QIODevice::ReadOnly));
    const QByteArray text = keptFile.readAll();
    for (const QByteArray& secret : {token.toUtf8(), kPassword.toUtf8(), QByteArray("\"token\""),
                                     QByteArray("\"pass\""), QByteArray("\"user\"")})
        QVERIFY2(!text.contains(secret), secret.constData());
    QCOMPARE(keptFile.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // It goes with the marker.
    TransferMarker::clear();
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
}

// ---- transfer page ----------------------------------------------------------

void TestCheckoutTransfer::preparationProgress()
{
    start();
    QVERIFY(QMetaObject::invokeMethod(dialog, "BildProzessStart"));
    QCOMPARE(dialog->ui->gbUebertragen->title(), QStringLiteral("Bilder vorbereiten"));
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), QStringLiteral("Bilder werden vorbereitet ..."));
    QVERIFY(dialog->ui->labelPreload->isHidden());

    QVERIFY(QMetaObject::invokeMethod(dialog, "BildProcessProgress", Q_ARG(int, 3), Q_ARG(int, 10)));
    QCOMPARE(dialog->ui->progressBar->format(), QStringLiteral("Bild %v von %m"));
    QCOMPARE(dialog->ui->progressBar->minimum(), 0);
    QCOMPARE(dialog->ui->progressBar->maximum(), 10);
    QCOMPARE(dialog->ui->progressBar->value(), 3);
    QCOMPARE(dialog->ui->progressBar->text(), QStringLiteral("Bild 3 von 10"));
    QVERIFY(dialog->ui->pushButton_3->isVisibleTo(dialog->ui->pageUpload));
}

// A failure the upload carries on from stands in the error line; one it
// gives up on is told in a box, the server's words as text and a technical
// detail on a line of its own.
void TestCheckoutTransfer::uploadErrors_labelAndWarning_data()
{
    // The upload server's answer to the first picture; what the box says
    // between "Meldung : " and the request to try again later.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("message");
    QTest::newRow("the server's words")
        << QByteArray(R"({"errorcode": 99, "errortext": "Datei <x> konnte nicht gesendet werden."})")
        << QStringLiteral("Datei &lt;x&gt; konnte nicht gesendet werden.");
    const QByteArray unreadable = "illegal <value>";
    QJsonParseError parseError;
    QJsonDocument::fromJson(unreadable, &parseError);
    QTest::newRow("unreadable answer, with its detail")
        << unreadable
        << QStringLiteral("Die Antwort des Servers konnte nicht gelesen werden.<br>")
            + parseError.errorString().toHtmlEscaped();
}

void TestCheckoutTransfer::uploadErrors_labelAndWarning()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, message);
    startWithPictures({2});
    QVERIFY(dialog->ui->lbErrorLabel->isHidden());
    const auto waiting = [this](const QString& text) {
        return QMetaObject::invokeMethod(dialog, "handle_uploaderror",
                                         Q_ARG(QNetworkReply::NetworkError, QNetworkReply::UnknownServerError),
                                         Q_ARG(QString, text));
    };
    QVERIFY(waiting(QStringLiteral("Datei konnte nicht gesendet werden. Neuer Versuch in 15s")));
    QVERIFY(waiting(QStringLiteral("Time out Error neuer Versuch in 15s")));
    QCOMPARE(dialog->ui->lbErrorLabel->text(), QStringLiteral("Time out Error neuer Versuch in 15s"));
    QVERIFY(!dialog->ui->lbErrorLabel->isHidden());
    QCOMPARE(answerer->count(), 0);

    // The upload gives up on the first picture.
    uploads->queueReply(LabReply::text(reply));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QVERIFY(answerer->waitForCount(1, 20000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().icon, QMessageBox::Warning);
    QCOMPARE(answerer->last().text, QStringLiteral("Fehler bei der Übertragung<br>Meldung : ") + message
                                        + QStringLiteral("<br>Bitte versuchen sie es später noch einmal."));
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Halted);
    QCOMPARE(answerer->count(), 1);
}

// The texts of the transfer page and its messages go through the
// translation like the rest of the cart.
void TestCheckoutTransfer::pageTexts_translated_data()
{
    QTest::addColumn<QString>("situation");
    for (const char* situation : {"at the start", "preparing the pictures", "speed and remaining time",
                                  "waiting for the connection", "waiting for the next try", "sending again",
                                  "upload given up", "order refused", "reply lost"})
        QTest::newRow(situation) << QString::fromLatin1(situation);
}

void TestCheckoutTransfer::pageTexts_translated()
{
    QFETCH(QString, situation);
    kvtest::MarkingTranslator marking({QStringLiteral("CartDialog"), QStringLiteral("TransferState"),
                                       QStringLiteral("OrderTransfer"), QStringLiteral("TransferOwner")});
    QStringList shown;
    QStringList lost;
    QMetaObject::Connection watch;
    const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
    const auto uploadWait = [this](QNetworkReply::NetworkError code) {
        return QMetaObject::invokeMethod(dialog, "handle_uploaderror", Q_ARG(QNetworkReply::NetworkError, code),
                                         Q_ARG(QString, QStringLiteral("Connection refused")));
    };
    // Two progress reports a little over a second apart give a speed.
    const auto sample = [this](qulonglong first, qulonglong second) {
        QElapsedTimer clock;
        dialog->SlotHttpUploadProgress(first, 3725000);
        clock.start();
        while (clock.elapsed() < 1001)
            QTest::qWait(int(1001 - clock.elapsed()) + 1);
        dialog->SlotHttpUploadProgress(second, 3725000);
    };
    if (situation == QLatin1String("order refused") || situation == QLatin1String("reply lost")) {
        if (situation == QLatin1String("order refused")) {
            api->queueSuccess(kAuftragNeu, {{"success", false}, {"errors", "X"}});
        } else {
            // The order's reply never comes: the page says so while it asks
            // the order list (read when that request arrives).
            OrderApiTiming timing;
            timing.submissionMs = 1000;
            OrderApiTiming::setCurrent(timing);
            api->queueStall(kAuftragNeu);
            watch = connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
                if (request.action() == kAuftragsliste && lost.isEmpty() && dialog)
                    lost << dialog->ui->lbErrorLabel->text() << dialog->ui->lbUploadSpeedLabel->text();
            });
        }
        startLoggedIn();
        orderMapOf(dialog).insert("data", document("rechnung"));
        order();
        if (situation == QLatin1String("order refused")) {
            QVERIFY(answerer->waitForCount(1, 10000));
            shown << answerer->last().title << answerer->last().text;
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!lost.isEmpty(), 10000);
            shown << lost;
            QTRY_VERIFY(!QApplication::overrideCursor());
        }
        shown << dialog->ui->lbUploadSpeedLabel->text();
    } else if (situation == QLatin1String("upload given up")) {
        startWithPictures({1});
        uploads->queueError(99, QStringLiteral("Datei konnte nicht gesendet werden."));
        QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
        QVERIFY(answerer->waitForCount(1, 20000));
        shown << answerer->last().title << answerer->last().text;
    } else {
        start();
        if (situation == QLatin1String("at the start")) {
            shown << dialog->ui->lbUploadSpeedLabel->text();
        } else if (situation == QLatin1String("preparing the pictures")) {
            QVERIFY(QMetaObject::invokeMethod(dialog, "BildProzessStart"));
            QVERIFY(QMetaObject::invokeMethod(dialog, "BildProcessProgress", Q_ARG(int, 3), Q_ARG(int, 10)));
            shown << dialog->ui->gbUebertragen->title() << dialog->ui->lbUploadSpeedLabel->text()
                  << dialog->ui->progressBar->format();
        } else if (situation == QLatin1String("speed and remaining time")) {
            sample(0, 2000);
            shown << dialog->ui->lbUploadSpeedLabel->text() << dialog->ui->lbRestdauerLabel->text();
        } else if (situation == QLatin1String("waiting for the connection")) {
            QVERIFY(uploadWait(QNetworkReply::ConnectionRefusedError));
            shown << dialog->ui->lbUploadSpeedLabel->text() << dialog->ui->lbRestdauerLabel->text();
        } else if (situation == QLatin1String("waiting for the next try")) {
            QVERIFY(uploadWait(QNetworkReply::UnknownServerError));
            shown << dialog->ui->lbUploadSpeedLabel->text();
        } else if (situation == QLatin1String("sending again")) {
            QVERIFY(uploadWait(QNetworkReply::ConnectionRefusedError));
            dialog->SlotHttpUploadProgress(500, 3725000);
            shown << dialog->ui->lbUploadSpeedLabel->text();
        } else {
            QFAIL(qPrintable(situation));
        }
    }
    for (const QString& text : std::as_const(shown))
        QVERIFY2(kvtest::MarkingTranslator::isMarked(text), qPrintable(text));
}

// ---- progress ---------------------------------------------------------------

void TestCheckoutTransfer::sizeFormat_data()
{
    QTest::addColumn<quint64>("count");
    QTest::addColumn<bool>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("1023") << quint64(1023) << true << QStringLiteral("1023.00 byte(s)");
    QTest::newRow("512 bits") << quint64(512) << false << QStringLiteral("512.00 byte(s)");
    QTest::newRow("1024 bytes") << quint64(1024) << true << QStringLiteral("1.00 KB");
    QTest::newRow("1536 bits") << quint64(1536) << false << QStringLiteral("1.50 Kb");
    QTest::newRow("1048576 bits") << quint64(1048576) << false << QStringLiteral("1.00 Mb");
    QTest::newRow("eight million") << quint64(8000000) << true << QStringLiteral("7.63 MB");
    QTest::newRow("beyond the last unit") << quint64(2048) * 1024 * 1024 * 1024 * 1024 << true
                                          << QStringLiteral("2048.00 TB");
}

void TestCheckoutTransfer::sizeFormat()
{
    QFETCH(quint64, count);
    QFETCH(bool, bytes);
    QFETCH(QString, text);
    QCOMPARE(CartDialog::sizeFormat(count, bytes), text);
}

void TestCheckoutTransfer::speed_data()
{
    // Reports (sent, total), each at least the given milliseconds after the
    // one before, the first after the page opened (real time: the display
    // runs on an elapsed-time clock); the labels after the last one. The
    // counts are chosen so that the texts do not depend on how much longer a
    // wait took: a difference of 2000 bytes is one byte per millisecond for
    // any sample between 1 and 2 seconds.
    QTest::addColumn<QList<int>>("gaps");
    QTest::addColumn<QList<qulonglong>>("sents");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<int>("bar");
    QTest::addColumn<QString>("speedText");
    QTest::addColumn<QString>("restText");
    const QString untouchedSpeed = QStringLiteral("Übertragung wird vorbereitet ...");
    const QString untouchedRest = QStringLiteral("unverändert");
    const QString speed = QStringLiteral("Übertragungsgeschwindigkeit : %1/s");
    const QString rest = QStringLiteral("Restdauer bei %1/s ca. : %2 Stunden %3 Minuten %4 Sekunden");
    QTest::newRow("a byte a millisecond")
        << QList<int>{0, 1001} << QList<qulonglong>{0, 2000} << 3725000ull << 0 << speed.arg("7.81 Kb")
        << rest.arg("7.81 Kb", "01", "02", "03");
    QTest::newRow("the rate counts from the last sample")
        << QList<int>{0, 1001, 1001} << QList<qulonglong>{0, 500000, 502000} << 1000000ull << 50
        << speed.arg("7.81 Kb") << rest.arg("7.81 Kb", "00", "08", "18");
    QTest::newRow("within the first second") << QList<int>{0, 500} << QList<qulonglong>{0, 3000000} << 6000000ull
                                             << 50 << untouchedSpeed << untouchedRest;
    QTest::newRow("all sent") << QList<int>{0, 1001} << QList<qulonglong>{0, 5000000} << 5000000ull << 100
                              << untouchedSpeed << untouchedRest;
    QTest::newRow("sent count fell: labels kept once")
        << QList<int>{0, 1001, 1001} << QList<qulonglong>{0, 2000, 1000} << 9000ull << 11
        << speed.arg("7.81 Kb") << rest.arg("7.81 Kb", "00", "00", "07");
    QTest::newRow("sent count fell: normal again")
        << QList<int>{0, 1001, 1001, 1001} << QList<qulonglong>{0, 2000, 1000, 3000} << 9000ull << 33
        << speed.arg("7.81 Kb") << rest.arg("7.81 Kb", "00", "00", "06");
    QTest::newRow("below a byte per millisecond") << QList<int>{0, 1001} << QList<qulonglong>{0, 900} << 1000000ull
                                                  << 0 << speed.arg("0.00 byte(s)") << untouchedRest;
    QTest::newRow("above the total keeps the bar") << QList<int>{0, 500} << QList<qulonglong>{4000000, 5100000}
                                                   << 5000000ull << 80 << untouchedSpeed << untouchedRest;
    // The form data around the last file: nothing is left, no time either.
    QTest::newRow("above the total after a second") << QList<int>{0, 1001} << QList<qulonglong>{4000000, 5100000}
                                                    << 5000000ull << 80 << untouchedSpeed << untouchedRest;
    QTest::newRow("a day and more left")
        << QList<int>{0, 1001} << QList<qulonglong>{0, 2000} << 2000ull + 90061ull * 1000 << 0 << speed.arg("7.81 Kb")
        << rest.arg("7.81 Kb", "25", "01", "01");
    // The clock starts with the first report, not with the page: a first
    // report more than a second after the page opened only starts it.
    QTest::newRow("the first report only starts the clock")
        << QList<int>{1001} << QList<qulonglong>{2000000} << 5000000ull << 40 << untouchedSpeed << untouchedRest;
}

void TestCheckoutTransfer::speed()
{
    QFETCH(QList<int>, gaps);
    QFETCH(QList<qulonglong>, sents);
    QFETCH(qulonglong, total);
    QFETCH(int, bar);
    QFETCH(QString, speedText);
    QFETCH(QString, restText);
    QCOMPARE(gaps.size(), sents.size());
    start();
    dialog->ui->lbRestdauerLabel->setText(QStringLiteral("unverändert"));
    dialog->ui->lbErrorLabel->show();
    QElapsedTimer sinceLast;
    sinceLast.start();
    for (int i = 0; i < gaps.size(); ++i) {
        while (sinceLast.elapsed() < gaps.at(i))
            QTest::qWait(int(gaps.at(i) - sinceLast.elapsed()) + 1);
        dialog->SlotHttpUploadProgress(sents.at(i), total);
        sinceLast.start();
    }
    QVERIFY(dialog->ui->lbErrorLabel->isHidden());
    QVERIFY(dialog->ui->labelPreload->isHidden());
    QCOMPARE(dialog->ui->progressBar->value(), bar);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), speedText);
    QCOMPARE(dialog->ui->lbRestdauerLabel->text(), restText);
}

// A pause of the upload is no part of its speed: the report after it starts
// a new sample, and the speed then shown is the line's. The pauses: a
// cancel that held the upload until the server refused it (the upload
// starts again), and a server that held the whole file before it answered.
void TestCheckoutTransfer::speed_pauseLeftOut_data()
{
    QTest::addColumn<QString>("pause");
    QTest::newRow("a refused cancel held the upload") << QStringLiteral("held");
    QTest::newRow("the server's answer awaited") << QStringLiteral("answer");
}

void TestCheckoutTransfer::speed_pauseLeftOut()
{
    QFETCH(QString, pause);
    start();
    TransferView* page = CartDialogTestAccess::view(dialog);
    // Real time: 2000 bytes in a sample between 1 and 2 seconds read as
    // one byte per millisecond.
    const qulonglong total = 3725000;
    QElapsedTimer sample;
    const auto wait = [&sample](int ms) {
        while (sample.elapsed() < ms)
            QTest::qWait(int(ms - sample.elapsed()) + 1);
    };
    const QString lineSpeed = QStringLiteral("Übertragungsgeschwindigkeit : 7.81 Kb/s");
    dialog->SlotHttpUploadProgress(0, total);
    sample.start();
    wait(1001);
    dialog->SlotHttpUploadProgress(2000, total);
    sample.start();
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), lineSpeed);

    if (pause == QLatin1String("held"))
        page->showUploadStarting();
    else
        page->showUploadAwaitingAnswer();
    // Two and a half seconds in which nothing goes; 2000 bytes in them
    // would read as no speed at all.
    wait(2500);
    dialog->SlotHttpUploadProgress(4000, total);
    sample.start();
    QVERIFY2(!dialog->ui->lbUploadSpeedLabel->text().startsWith(QStringLiteral("Übertragungsgeschwindigkeit")),
             qPrintable(dialog->ui->lbUploadSpeedLabel->text()));
    wait(1001);
    dialog->SlotHttpUploadProgress(6000, total);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), lineSpeed);
    QCOMPARE(dialog->ui->lbRestdauerLabel->text(),
             QStringLiteral("Restdauer bei 7.81 Kb/s ca. : 01 Stunden 01 Minuten 59 Sekunden"));
}

// After a refused cancel the file under way goes again from its start:
// until it passes what the page showed, the figure stands (the transfer
// reports it unchanged). The seconds it stands are no part of the line's
// speed: the first remaining time after it is within twice the truth.
void TestCheckoutTransfer::speed_afterAFileSentAgain()
{
    start();
    TransferView* page = CartDialogTestAccess::view(dialog);
    constexpr qulonglong kTotal = 40000000;
    constexpr qulonglong kShown = 10000000; // what the page showed at the cancel
    constexpr qulonglong kRate = 50;        // bytes per millisecond on the line
    dialog->ui->lbRestdauerLabel->setText(QStringLiteral("unverändert"));
    page->showUploadStarting();
    QElapsedTimer clock;
    clock.start();
    page->showUploadProgress(kShown, kTotal);
    while (clock.elapsed() < 950)
        QTest::qWait(int(950 - clock.elapsed()) + 1);
    page->showUploadProgress(kShown, kTotal);
    // From here the file passes what was shown, at the line's rate.
    const qint64 passed = clock.elapsed();
    static const QRegularExpression restText(
        QStringLiteral("^Restdauer bei .* ca\\. : (\\d+) Stunden (\\d+) Minuten (\\d+) Sekunden$"));
    QRegularExpressionMatch rest;
    qulonglong sentThen = 0;
    while (!rest.hasMatch() && clock.elapsed() < passed + 5000) {
        QTest::qWait(20);
        sentThen = kShown + kRate * qulonglong(clock.elapsed() - passed);
        page->showUploadProgress(sentThen, kTotal);
        rest = restText.match(dialog->ui->lbRestdauerLabel->text());
    }
    QVERIFY2(rest.hasMatch(), qPrintable(dialog->ui->lbRestdauerLabel->text()));
    const qulonglong shownS = rest.captured(1).toULongLong() * 3600 + rest.captured(2).toULongLong() * 60
        + rest.captured(3).toULongLong();
    const qulonglong truthS = (kTotal - sentThen) / kRate / 1000;
    QVERIFY2(shownS * 2 >= truthS && shownS <= truthS * 2,
             qPrintable(QStringLiteral("%1 s shown, %2 s left: %3")
                            .arg(shownS)
                            .arg(truthS)
                            .arg(dialog->ui->lbRestdauerLabel->text())));
}

void TestCheckoutTransfer::waitingToSendAgain_data()
{
    QTest::addColumn<QNetworkReply::NetworkError>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("waiting");
    const QString connection = QStringLiteral("Keine Verbindung zum Server, warte auf die Verbindung ...");
    QTest::newRow("connection refused")
        << QNetworkReply::ConnectionRefusedError << QStringLiteral("Connection refused neuer Versuch in 15s")
        << connection;
    QTest::newRow("time-out") << QNetworkReply::TimeoutError << QStringLiteral("Timeout Error neuer Versuch in 15s")
                              << connection;
    QTest::newRow("host not found") << QNetworkReply::HostNotFoundError
                                    << QStringLiteral("Host not found neuer Versuch in 15s") << connection;
    QTest::newRow("file not stored by the server")
        << QNetworkReply::UnknownServerError << QStringLiteral("Datei konnte nicht gesendet werden. Neuer Versuch in 15s")
        << QStringLiteral("Warte auf den nächsten Versuch ...");
}

// While the upload waits to send a file again, the page shows the wait
// instead of the last speed and remaining time; once bytes flow again the
// speed is measured anew.
void TestCheckoutTransfer::waitingToSendAgain()
{
    QFETCH(QNetworkReply::NetworkError, code);
    QFETCH(QString, text);
    QFETCH(QString, waiting);
    start();
    // Real time (the display runs on an elapsed-time clock): 2000 bytes in
    // a sample between 1 and 2 seconds read as one byte per millisecond.
    const qulonglong total = 3725000;
    QElapsedTimer sample;
    const auto nextSample = [&sample] {
        while (sample.elapsed() < 1001)
            QTest::qWait(int(1001 - sample.elapsed()) + 1);
    };
    dialog->SlotHttpUploadProgress(0, total);
    sample.start();
    nextSample();
    dialog->SlotHttpUploadProgress(2000, total);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), QStringLiteral("Übertragungsgeschwindigkeit : 7.81 Kb/s"));
    QVERIFY(dialog->ui->lbRestdauerLabel->text().startsWith(QStringLiteral("Restdauer bei 7.81 Kb/s")));

    // The line goes: every failure and every repetition that fails again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        QVERIFY(QMetaObject::invokeMethod(dialog, "handle_uploaderror", Q_ARG(QNetworkReply::NetworkError, code),
                                          Q_ARG(QString, text)));
        QCOMPARE(dialog->ui->lbErrorLabel->text(), text);
        QVERIFY(!dialog->ui->lbErrorLabel->isHidden());
        QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), waiting);
        QCOMPARE(dialog->ui->lbRestdauerLabel->text(), QStringLiteral("Restdauer: unbekannt"));
        QVERIFY(!dialog->ui->labelPreload->isHidden());
    }
    QCOMPARE(answerer->count(), 0);

    // Back: the file is sent again from its start (the sent count falls).
    dialog->SlotHttpUploadProgress(500, total);
    sample.start();
    QVERIFY(dialog->ui->lbErrorLabel->isHidden());
    QVERIFY(dialog->ui->labelPreload->isHidden());
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), QStringLiteral("Übertragung läuft wieder ..."));
    nextSample();
    dialog->SlotHttpUploadProgress(2500, total);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), QStringLiteral("Übertragungsgeschwindigkeit : 7.81 Kb/s"));
    QCOMPARE(dialog->ui->lbRestdauerLabel->text(),
             QStringLiteral("Restdauer bei 7.81 Kb/s ca. : 01 Stunden 02 Minuten 02 Sekunden"));
}

// The upload server stops reading for 10 s without closing: within 5 s the
// page shows that it waits for the connection; the file then arrives whole
// and the road goes on.
void TestCheckoutTransfer::silentLine_showsTheWaitAndGoesOn()
{
    startWithPictures({1});
    // A picture of noise: far more than the server reads before it stops.
    QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + pictures.first())));
    uploads->queuePause(16 * 1024, 10000);

    const QString waiting = QStringLiteral("Keine Verbindung zum Server, warte auf die Verbindung ...");
    QElapsedTimer clock;
    clock.start();
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    // What the upload sends: the prepared picture.
    QFile sending(uploadWorkerOf(runningTransfer())->pendingFiles().constFirst().localPath);
    QVERIFY(sending.open(QIODevice::ReadOnly));
    const QByteArray picture = sending.readAll();
    QVERIFY(picture.size() > 64 * 1024);
    // The wait is counted from the upload's arrival at the server (the
    // preparation before it takes its own time on a busy machine).
    QTRY_COMPARE_WITH_TIMEOUT(uploads->scriptedLeft(), 0, 20000);
    QElapsedTimer sinceArrival;
    sinceArrival.start();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->lbUploadSpeedLabel->text(), waiting, 5000);
    QVERIFY2(sinceArrival.elapsed() <= 5500, qPrintable(QString::number(sinceArrival.elapsed())));
    QCOMPARE(dialog->ui->lbRestdauerLabel->text(), QStringLiteral("Restdauer: unbekannt"));
    QVERIFY(!dialog->ui->lbErrorLabel->isHidden());
    QVERIFY(!dialog->ui->labelPreload->isHidden());
    QCOMPARE(answerer->count(), 0);

    // The server reads again: the wait goes off the page.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->lbUploadSpeedLabel->text() != waiting, 30000);
    QVERIFY2(clock.elapsed() >= 10000, qPrintable(QStringLiteral("%1 ms: %2")
                                                       .arg(clock.elapsed())
                                                       .arg(dialog->ui->lbUploadSpeedLabel->text())));
    QTRY_VERIFY_WITH_TIMEOUT(uploads->files(aidOf(dialog)).contains(pictures.first()), 30000);
    QVERIFY(uploads->fileData(aidOf(dialog), pictures.first()) == picture);
    QCOMPARE(uploads->uploads().size(), 1);
    // The road goes on to the confirmation.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 10000);
    QCOMPARE(api->requests(kFinish).size(), 1);
    QCOMPARE(answerer->count(), 0);
}

// A slow line: the server reads at 3 Mbit/s. The bytes reach it all the
// while, though the send buffer takes the picture at once and drains for
// seconds at 100 %: the page never shows the wait for the connection.
void TestCheckoutTransfer::silentLine_notForASlowLine()
{
    constexpr qint64 kRate = 3 * 1000 * 1000 / 8;
    // A second without a byte reaching the server counts as silent here:
    // the drain at the end alone takes longer.
    UploadTiming timing = UploadTiming::current();
    timing.stallMs = 1000;
    UploadTiming::setCurrent(timing);
    startWithPictures({1});
    QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + pictures.first())));
    uploads->queueSlowRead(kRate);

    PageTextsSeen page(dialog);
    page.start();
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(uploads->scriptedLeft(), 0, 20000);
    QElapsedTimer sinceArrival;
    sinceArrival.start();
    QTRY_VERIFY_WITH_TIMEOUT(uploads->files(aidOf(dialog)).contains(pictures.first()), 30000);
    const qint64 readMs = sinceArrival.elapsed();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 10000);
    page.stop();

    // The server read slowly: at least half the picture at the rate.
    const qint64 size = uploads->fileData(aidOf(dialog), pictures.first()).size();
    QVERIFY2(readMs >= size / 2 * 1000 / kRate,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(size).arg(readMs)));
    const QString waiting = QStringLiteral("Keine Verbindung zum Server, warte auf die Verbindung ...");
    const QString silent = QStringLiteral("Seit einigen Sekunden werden keine Daten übertragen.");
    QVERIFY2(!page.shown.contains(waiting) && !page.shown.contains(silent), qPrintable(page.said()));
    QCOMPARE(answerer->count(), 0);
}

// A slow line (the server reads at 3 Mbit/s): the send buffer takes a
// picture at once and drains for seconds. The speed the page shows is the
// line's, counted from the bytes that reached the server: shown while the
// first picture goes (not only once the next one begins), and never far
// above the line's rate (a machine under load only makes it slower; the
// server's side takes a little more at the start). A resumed
// transfer counts what the server held before as sent, never as sent in
// its first second.
void TestCheckoutTransfer::speed_isTheLines_data()
{
    QTest::addColumn<int>("pictureCount");
    QTest::addColumn<int>("heldBefore"); // resumed with the first ones at the server
    QTest::newRow("one picture") << 1 << 0;
    QTest::newRow("the next picture's start after an answer") << 2 << 0;
    QTest::newRow("resumed with three of four pictures at the server") << 4 << 3;
}

void TestCheckoutTransfer::speed_isTheLines()
{
    QFETCH(int, pictureCount);
    QFETCH(int, heldBefore);
    constexpr qint64 kRate = 3 * 1000 * 1000 / 8;
    const QString aid = QStringLiteral("1700000000791");
    if (heldBefore == 0) {
        startWithPictures(QList<int>(pictureCount, 1));
    } else {
        pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), QList<int>(pictureCount, 1));
        QCOMPARE(pictures.size(), pictureCount);
    }
    for (const QString& picture : std::as_const(pictures)) {
        QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + picture)));
        uploads->queueSlowRead(kRate);
    }
    if (heldBefore > 0) {
        // The program ended after the server had stored the first pictures.
        const QVariantMap sent = pictureDocument(pictures);
        QVERIFY(seedTransfer(aid, sent, {"1.dat"}));
        for (const QString& picture : pictures.mid(0, heldBefore)) {
            const QString copy = appData(QStringLiteral("Images/") + picture);
            QVERIFY(TransferMarker::noteStored(aid, picture, QFileInfo(copy).size()));
            const QString atServer = uploads->filePath(aid, picture);
            QVERIFY(QDir().mkpath(QFileInfo(atServer).absolutePath()));
            QVERIFY(QFile::copy(copy, atServer));
        }
        accounttest::storeCredentials(kEmail, kPassword);
        api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}, {"dokument", sent}});
        uploads->setOpenOrder(kEmail, aid);
    }
    const QString speedShown = QStringLiteral("Übertragungsgeschwindigkeit : ");
    bool shownWhileTheFirstGoes = false;
    PageTextsSeen page(dialog, [&] {
        if (dialog->ui->lbUploadSpeedLabel->text().startsWith(speedShown) && storedCount(*uploads) == 0)
            shownWhileTheFirstGoes = true;
    });
    page.start();
    if (heldBefore == 0) {
        QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    } else {
        start(true);
        QCOMPARE(dialog->transferOwner()->orderId(), aid);
    }
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget() == dialog->ui->pageFinish,
                              qPrintable(page.said()), 90000);
    page.stop();
    // The pictures the server held were not sent again.
    QCOMPARE(storedCount(*uploads), pictureCount - heldBefore);
    QVERIFY2(shownWhileTheFirstGoes, qPrintable(page.said()));

    // The figures as the page computes them: bytes per millisecond times
    // 8000 in steps of 1024; the line's 375 bytes per millisecond read as
    // 2.86 Mb/s. Three times that is more than any sample of the line shows,
    // the lab's side taking a little more before it reads slowly included.
    static const QRegularExpression figure(
        QStringLiteral("^Übertragungsgeschwindigkeit : ([0-9.]+) (byte\\(s\\)|Kb|Mb)/s$"));
    const double lineBits = double(kRate / 1000 * 8000);
    QList<double> shown;
    for (const QString& text : std::as_const(page.shown)) {
        const QRegularExpressionMatch match = figure.match(text);
        if (!match.hasMatch())
            continue;
        const QString unit = match.captured(2);
        const double steps = unit == QLatin1String("Mb") ? 1024.0 * 1024.0 : unit == QLatin1String("Kb") ? 1024.0 : 1.0;
        shown.append(match.captured(1).toDouble() * steps);
    }
    for (const double bits : std::as_const(shown))
        QVERIFY2(bits <= 3 * lineBits, qPrintable(page.said()));
    QCOMPARE(answerer->count(), 0);
}

// The lab stores the picture and answers late, or not at all: the whole file
// is at the server, nothing moves on the line. The page says that it waits
// for the server's answer, never that the connection is gone, also when
// the answer does not come before the time-out (the picture then goes once
// more, and the road goes on).
void TestCheckoutTransfer::answerAwaited_saidAsSuch_data()
{
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("answered 7 s late") << 7000 << 60000;
    QTest::newRow("not answered before the time-out") << 600000 << 9000;
}

void TestCheckoutTransfer::answerAwaited_saidAsSuch()
{
    QFETCH(int, heldMs);
    QFETCH(int, timeoutMs);
    UploadTiming timing = UploadTiming::current();
    timing.timeoutMs = timeoutMs;
    timing.repeatDelayMs = 500;
    UploadTiming::setCurrent(timing);
    startWithPictures({1});
    uploads->queueHeldAfterStoring(heldMs);

    // The page's texts, and its bar when it says that it waits for the
    // answer.
    const QString awaited = QStringLiteral("Die Datei ist beim Server angekommen, warte auf seine Antwort ...");
    int barWhileAwaited = -1;
    // The remaining time beside it: no figure of a line that moves nothing.
    QStringList restWhileAwaited;
    PageTextsSeen page(dialog, [&] {
        if (dialog->ui->lbUploadSpeedLabel->text() != awaited)
            return;
        if (barWhileAwaited < 0)
            barWhileAwaited = dialog->ui->progressBar->value();
        if (!restWhileAwaited.contains(dialog->ui->lbRestdauerLabel->text()))
            restWhileAwaited << dialog->ui->lbRestdauerLabel->text();
    });
    page.start();
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(*uploads), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    page.stop();

    QVERIFY2(page.shown.contains(awaited), qPrintable(page.said()));
    QCOMPARE(barWhileAwaited, 100);
    QCOMPARE(restWhileAwaited, QStringList{QStringLiteral("Restdauer: unbekannt")});
    for (const QString& wrong : {QStringLiteral("Keine Verbindung zum Server, warte auf die Verbindung ..."),
                                 QStringLiteral("Seit einigen Sekunden werden keine Daten übertragen.")})
        QVERIFY2(!page.shown.contains(wrong), qPrintable(page.said()));
    QCOMPARE(api->requests(kFinish).size(), 1);
    QCOMPARE(answerer->count(), 0);
}

namespace {

// The receivers of timer events other than Qt's one-off single shots while
// the program idles for a moment in its own loop (QTest::qWait() only
// polls).
QStringList timersWhileIdle(int ms)
{
    kvtest::TimerEvents timers;
    QEventLoop idle;
    QTimer::singleShot(ms, &idle, &QEventLoop::quit);
    idle.exec();
    return timers.repeating();
}

} // namespace

// The cart open on its first page, and on the done page after an order,
// with nothing under way: nothing of the cart wakes the program. The
// waiting animation of the transfer page plays while it is shown, and only
// then.
void TestCheckoutTransfer::idleCart_wakesNothing()
{
    // The test's own answerer of boxes looks for them every few
    // milliseconds: it stands only while something may ask.
    const auto idleWithoutAnswerer = [this] {
        answerer.reset();
        QTest::qWait(500);
        const QStringList woken = timersWhileIdle(2000);
        answerer = std::make_unique<kvtest::ModalAnswerer>();
        answerer->answerAll(QStringLiteral("OK"));
        return woken;
    };
    startWithPictures({1});
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 0);
    QStringList woken = idleWithoutAnswerer();
    QVERIFY2(woken.isEmpty(), qPrintable(woken.join(QStringLiteral(", "))));

    // While the pictures go, the animation plays.
    bool playedWhileShown = false;
    PageTextsSeen page(dialog, [&] {
        const QMovie* movie = dialog->ui->labelPreload->movie();
        if (dialog->ui->labelPreload->isVisible() && movie && movie->state() == QMovie::Running)
            playedWhileShown = true;
    });
    page.start();
    uploads->queueHeldAfterStoring(1500);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    page.stop();
    QVERIFY(playedWhileShown);

    woken = idleWithoutAnswerer();
    QVERIFY2(woken.isEmpty(), qPrintable(woken.join(QStringLiteral(", "))));
}

// A working copy the preparation cannot read (a damaged JPEG of an order
// saved before pictures were checked, or no picture at all) is not sent for
// the lab to print. A file that is no picture at all stops the order before
// the lab creates it; one whose header is sound but whose data are damaged
// is found by the preparation, after the creation: the order is cancelled
// at once, nothing stays open at the lab, the customer is told which
// picture, and the order with its files stays in the cart. A picture the
// decoder only warns about goes as any other.
void TestCheckoutTransfer::unreadablePicture_notSent_data()
{
    kvtest::addPictureKindRows();
}

namespace {

// The cart's order "1.dat" of a picture of a kind and a good one, with
// their working copies; probe: the customer's picture of that kind.
struct ProbeOrder
{
    QString probe;
    QString probeCopy;
    QString goodCopy;
    QByteArray probeBytes;
};

ProbeOrder writeProbeOrder(kvtest::FixtureDir& fixtures, PreisInterface* preis, const QString& kind)
{
    ProbeOrder made;
    const QString probe = fixtures.pictureOfKind(kind, QStringLiteral("urlaub.jpg"));
    const QString good = fixtures.jpeg(QStringLiteral("gut.jpg"), QSize(640, 480));
    if (probe.isEmpty() || good.isEmpty())
        return made;
    const QString probeHash = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString goodHash = QStringLiteral("fedcba9876543210fedcba9876543210");
    QVariantMap goodLine = orderLine(preis, QStringLiteral("1001"), 1, QString());
    goodLine.insert("Hash", goodHash);
    goodLine.insert("FilePath", good);
    QVariantMap probeLine = orderLine(preis, QStringLiteral("1001"), 1, QString());
    probeLine.insert("Hash", probeHash);
    probeLine.insert("FilePath", probe);
    const QString probeCopy = appData("Images/" + probeHash + ".jpg");
    const QString goodCopy = appData("Images/" + goodHash + ".jpg");
    QFile probeFile(probe);
    if (!writeOrderFile(QStringLiteral("1.dat"), {goodLine, probeLine}) || !QDir().mkpath(appData("Images"))
        || !QFile::copy(probe, probeCopy) || !QFile::copy(good, goodCopy) || !probeFile.open(QIODevice::ReadOnly))
        return made;
    made.probe = probe;
    made.probeCopy = probeCopy;
    made.goodCopy = goodCopy;
    made.probeBytes = probeFile.readAll();
    return made;
}

// The order of aid is cancelled at the lab for a picture that cannot be
// sent: nothing of it open there, nothing uploaded or confirmed, the
// customer told which picture with what is wrong with it (said) and never
// to try later, the order file kept and the marker gone.
void verifyCancelledForTheProbe(const OrderApiLab& api, const UploadLab& uploads, kvtest::ModalAnswerer& answerer,
                                const ProbeOrder& made, const QString& aid, const QStringList& said)
{
    QTRY_COMPARE_WITH_TIMEOUT(orderlab::order(api, kEmail, aid).value("status").toInt(), 9, 20000);
    QVERIFY(orderlab::openOrder(api, kEmail).isEmpty());
    QTRY_VERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QVERIFY(answerer.waitForCount(1, 20000));
    const kvtest::ModalRecord told = answerer.last();
    QCOMPARE(told.title, QStringLiteral("Auftrag storniert"));
    QVERIFY2(told.text.contains(QStringLiteral("„%1“").arg(QDir::toNativeSeparators(made.probe))), qPrintable(told.text));
    for (const QString& part : said)
        QVERIFY2(told.text.contains(part), qPrintable(told.text));
    QVERIFY2(!told.text.contains(QStringLiteral("später")), qPrintable(told.text));
    QTest::qWait(300);
    QCOMPARE(api.requests(kStorno).size(), 1);
    QCOMPARE(api.requests(kFinish).size(), 0);
    QStringList arrived;
    for (const UploadLab::Upload& upload : uploads.uploads())
        arrived << upload.fileName + QLatin1Char(' ') + upload.outcome;
    QVERIFY2(arrived.isEmpty(), qPrintable(arrived.join(QStringLiteral(", "))));
    QCOMPARE(answerer.count(), 1);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    QVERIFY(QFile::exists(made.goodCopy));
}

// What the box says of a picture whose own file is cut like its working
// copy: only another copy helps.
const QStringList kBothDamaged{
    QStringLiteral("Das Bild ist beschädigt oder kein lesbares Bild, ebenso seine Arbeitskopie"),
    QStringLiteral("aus einer anderen Kopie")};

} // namespace

void TestCheckoutTransfer::unreadablePicture_notSent()
{
    QFETCH(QString, kind);
    QFETCH(bool, refused);
    const ProbeOrder made = writeProbeOrder(fixtures, preis, kind);
    QVERIFY(!made.probe.isEmpty());

    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    api->queueSuccess(kFinish, {{"status", true}});
    order();

    if (kind == QLatin1String("random")) {
        // A file that is no picture at all is known before the order is
        // made: nothing is created at the lab, the summary stays.
        QVERIFY(answerer->waitForCount(1, 20000));
        QCOMPARE(answerer->last().title, QStringLiteral("Auftrag nicht gesendet"));
        QVERIFY2(answerer->last().text.contains(QDir::toNativeSeparators(made.probe)), qPrintable(answerer->last().text));
        verifyNothingCreated();
        QVERIFY(QFile::exists(made.goodCopy));
        QFile copy(made.probeCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == made.probeBytes);
    } else if (refused) {
        const QString aid = aidOf(dialog);
        QPointer<CartDialog> cart = dialog;
        verifyCancelledForTheProbe(*api, *uploads, *answerer, made, aid, kBothDamaged);
        QCOMPARE(api->requests(kAuftragNeu).size(), 1);
        // The working copy is left as it was.
        QFile copy(made.probeCopy);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QVERIFY(copy.readAll() == made.probeBytes);
        // The cart closes; its orders stay in it.
        QTRY_VERIFY(cart.isNull() || !cart->isVisible());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);
        QStringList sent{QFileInfo(made.probeCopy).fileName(), QFileInfo(made.goodCopy).fileName()};
        std::sort(sent.begin(), sent.end());
        QCOMPARE(uploads->files(aidOf(dialog)), sent);
        QCOMPARE(answerer->count(), 0);
    }
}

// A file the order needs is gone before "zahlungspflichtig bestellen":
// nothing is created at the lab, the summary stays, and the box names what
// is missing as what it is. A missing working copy is not called an
// unreadable picture, and adding the picture again is advised only where
// the customer's own file is still there; where it is gone too, the box
// says what they can do instead. A photo book's cover counts as a picture.
void TestCheckoutTransfer::missingFile_createsNothingAndNamesIt_data()
{
    QTest::addColumn<QString>("gone");
    QTest::newRow("working copy") << QStringLiteral("working copy");
    QTest::newRow("working copy and original") << QStringLiteral("working copy and original");
    QTest::newRow("photo book cover") << QStringLiteral("cover");
}

void TestCheckoutTransfer::missingFile_createsNothingAndNamesIt()
{
    QFETCH(QString, gone);
    QVERIFY(dropCartOrder());
    const bool cover = gone == QLatin1String("cover");
    const QString coverOriginal = fixtures.jpeg(QStringLiteral("titel.jpg"), QSize(300, 200));
    QVERIFY(!coverOriginal.isEmpty());
    QVariantMap extra;
    if (cover)
        extra.insert("FBMAP", QVariantMap{{"MAINOPTION", QVariantMap{{"FB_FILENAME", "fbcover_1234.jpg"},
                                                                      {"FB_ORIGINAL", coverOriginal},
                                                                      {"ITEM_SELECTED", "1001"}}}});
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {1, 1}, extra);
    QCOMPARE(pictures.size(), 2);
    const QVariantList lines = readJson(QDir(ordersPath()).filePath("1.dat")).value("orders").toList();
    QString original = coverOriginal;
    QString copy = appData(QStringLiteral("Images/fbcover_1234.jpg"));
    if (!cover) {
        original = lines.last().toMap().value("FilePath").toString();
        copy = appData(QStringLiteral("Images/") + pictures.last());
        QVERIFY(QFile::remove(copy));
        if (gone == QLatin1String("working copy and original"))
            QVERIFY(QFile::remove(original));
    }
    startLoggedIn();
    orderMapOf(dialog).insert("data", pictureDocument(pictures));
    order();

    QVERIFY(answerer->waitForCount(1, 20000));
    const kvtest::ModalRecord told = answerer->last();
    QCOMPARE(told.title, QStringLiteral("Auftrag nicht gesendet"));
    const QString named = QStringLiteral("„%1“: Die Arbeitskopie des Programms fehlt (%2)")
                              .arg(QDir::toNativeSeparators(original), QDir::toNativeSeparators(copy));
    QVERIFY2(told.text.contains(named), qPrintable(told.text));
    QVERIFY2(!told.text.contains(QStringLiteral("gelesen")) && !told.text.contains(QStringLiteral("lesbares Bild"))
                 && !told.text.contains(QStringLiteral("ist beschädigt")),
             qPrintable(told.text));
    const bool originalThere = gone != QLatin1String("working copy and original");
    QCOMPARE(told.text.contains(QStringLiteral("Das Bild selbst ist vorhanden und lesbar.")), originalThere);
    QCOMPARE(told.text.contains(QStringLiteral("fügen Sie danach erneut hinzu")), originalThere);
    QCOMPARE(told.text.contains(QStringLiteral("das Bild selbst ist nicht mehr vorhanden")), !originalThere);
    QCOMPARE(told.text.contains(QStringLiteral("aus einer anderen Kopie")), !originalThere);
    // The other picture is named nowhere.
    QVERIFY(!told.text.contains(QFileInfo(lines.first().toMap().value("FilePath").toString()).fileName()));
    verifyNothingCreated();
}

void TestCheckoutTransfer::verifyNothingCreated()
{
    QTest::qWait(300);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(uploads->uploads().isEmpty());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(dialog->ui->stackedWidget->currentIndex(), 4);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
}

static QVariantMap paidDocument(const QString& payment);
static QVariantMap releaseOf(const QString& payment);
static void verifyCancellation(const OrderApiLab& api, int count, const QString& aid, const QVariantMap& release);

// A JPEG cut at 60 % in an order paid by invoice, PayPal or card: the order
// the lab created is cancelled with the payment's references (its hold
// released) as soon as the preparation finds it, both for the order just
// placed and for one created in an earlier run and resumed at the start
// (which used to fail the same way at every "fortsetzen"). A working copy
// that goes while the lab creates the order is met the same way.
void TestCheckoutTransfer::damagedPicture_createdOrderCancelledAtOnce_data()
{
    QTest::addColumn<QString>("payment");
    QTest::addColumn<bool>("resumed");
    QTest::addColumn<bool>("copyGone"); // the working copy of an intact picture removed instead
    for (const char* payment : {"rechnung", "paypal", "stripe"}) {
        for (const bool resumed : {false, true})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(payment),
                                                                  resumed ? QStringLiteral("resumed at the start")
                                                                          : QStringLiteral("just placed"))))
                << QString::fromLatin1(payment) << resumed << false;
    }
    QTest::newRow("working copy gone during the creation, paypal") << QStringLiteral("paypal") << false << true;
}

void TestCheckoutTransfer::damagedPicture_createdOrderCancelledAtOnce()
{
    QFETCH(QString, payment);
    QFETCH(bool, resumed);
    QFETCH(bool, copyGone);
    const ProbeOrder made = writeProbeOrder(fixtures, preis, copyGone ? QStringLiteral("intact") : QStringLiteral("truncated"));
    QVERIFY(!made.probe.isEmpty());
    QMetaObject::Connection watch;
    const auto unwatch = qScopeGuard([&watch] { QObject::disconnect(watch); });
    QString aid;
    if (resumed) {
        aid = QStringLiteral("1700000000931");
        api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}});
        QVERIFY(seedTransfer(aid, paidDocument(payment), {"1.dat"}));
        accounttest::storeCredentials(kEmail, kPassword);
        start(true);
    } else {
        aid = startPaid(payment);
        if (copyGone) {
            // The lab holds its answer to the creation while the copy goes.
            api->holdReplyAfterHandling(kAuftragNeu, 1500);
            watch = connect(&lab, &TestLab::requestReceived, this, [&made](const LabRequest& request) {
                if (request.action() == kAuftragNeu)
                    QFile::remove(made.probeCopy);
            });
        }
        order();
    }
    QPointer<CartDialog> cart = dialog;
    verifyCancellation(*api, 1, aid, releaseOf(payment));
    if (QTest::currentTestFailed())
        return;
    const QStringList said = copyGone
        ? QStringList{QStringLiteral("Die Arbeitskopie des Programms fehlt (%1). Das Bild selbst ist vorhanden und "
                                     "lesbar.")
                          .arg(QDir::toNativeSeparators(made.probeCopy)),
                      QStringLiteral("fügen Sie danach erneut hinzu")}
        : kBothDamaged;
    verifyCancelledForTheProbe(*api, *uploads, *answerer, made, aid, said);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(answerer->last().text.contains(QStringLiteral("Reservierung")), payment != QLatin1String("rechnung"));
    QCOMPARE(api->requests(kAuftragNeu).size(), resumed ? 0 : 1);
    QTRY_VERIFY(cart.isNull() || !cart->isVisible());
}

// Once the upload has stopped, what it said last (a silent line, the next
// try) no longer holds: the page shows only what happens now.
namespace {
// How the upload server meets the first picture before the upload stops.
enum class UploadTrouble {
    Silent,      // it stops reading the file (given up: it refuses the file sent again after the time-out)
    NextTry,     // it stores nothing (size 0): the file goes again after the pause
    Dropped      // it drops the connection
};
} // namespace

void TestCheckoutTransfer::uploadStopped_itsLastMessageGoes_data()
{
    QTest::addColumn<int>("trouble");
    QTest::addColumn<int>("repeatMs"); // the pause before a file goes again
    QTest::addColumn<QString>("message"); // what the error line says (its start)
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("now");
    const QString cancelling = QStringLiteral("Der Auftrag wird storniert ...");
    const QString halted = QStringLiteral("Die Übertragung ist angehalten. Sie wird beim nächsten Programmstart "
                                          "angeboten; mit „Auftrag abbrechen“ stornieren Sie den Auftrag.");
    const QString silent = QStringLiteral("Seit einigen Sekunden werden keine Daten übertragen.");
    const QString nextTry = QStringLiteral("Datei konnte nicht gesendet werden. Neuer Versuch in %1s");
    QTest::newRow("silent line, cancelled") << int(UploadTrouble::Silent) << 15000 << silent << true << cancelling;
    QTest::newRow("next try due, cancelled")
        << int(UploadTrouble::NextTry) << 15000 << nextTry.arg(15) << true << cancelling;
    // The server ended the connection without an answer: the page says so
    // in German, without the network library's words for it.
    QTest::newRow("connection lost, cancelled")
        << int(UploadTrouble::Dropped) << 15000 << nextTry.arg(15) << true << cancelling;
    QTest::newRow("silent line, upload given up") << int(UploadTrouble::Silent) << 3000 << silent << false << halted;
    QTest::newRow("next try due, upload given up")
        << int(UploadTrouble::NextTry) << 3000 << nextTry.arg(3) << false << halted;
}

void TestCheckoutTransfer::uploadStopped_itsLastMessageGoes()
{
    QFETCH(int, trouble);
    QFETCH(int, repeatMs);
    QFETCH(QString, message);
    QFETCH(bool, cancel);
    QFETCH(QString, now);
    UploadTiming timing = UploadTiming::current();
    timing.stallMs = 500;
    timing.repeatDelayMs = repeatMs;
    // The silent line is told for seconds before the time-out.
    timing.timeoutMs = 6000;
    UploadTiming::setCurrent(timing);
    // The upload gives up on the picture when it is sent (again).
    const LabReply refusal =
        LabReply::json(QVariantMap{{"errorcode", 99}, {"errortext", "Datei konnte nicht gesendet werden."}});
    switch (UploadTrouble(trouble)) {
    case UploadTrouble::Silent:
        uploads->queueStall();
        if (!cancel)
            uploads->queueReply(refusal);
        break;
    case UploadTrouble::NextTry:
        uploads->queueSizeZero();
        if (cancel)
            uploads->queueStall();
        else
            uploads->queueReply(refusal);
        break;
    case UploadTrouble::Dropped:
        uploads->queueDrop(0);
        uploads->queueStall();
        break;
    }
    // The cancellation is on its way while the page is read.
    api->queueReply(kStorno, LabReply::delayed(2000, LabReply::json(QVariantMap{{"action", kStorno}})));
    startWithPictures({2});
    // A silent line: a picture of noise, far more than the lab's side takes
    // in before it stops reading (it does not read at all), so that bytes
    // wait unacknowledged; a small one would be at the lab whole, waiting
    // for its answer.
    if (UploadTrouble(trouble) == UploadTrouble::Silent)
        QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + pictures.first())));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_VERIFY2_WITH_TIMEOUT(dialog->ui->lbErrorLabel->text().startsWith(message),
                              qPrintable(dialog->ui->lbErrorLabel->text()), 20000);
    QVERIFY(dialog->ui->lbErrorLabel->isVisible());

    if (cancel) {
        answerer->answerNext(QStringLiteral("abbrechen"));
        dialog->ui->pushButton_3->click();
        QVERIFY(answerer->waitForCount(1));
        QTRY_COMPARE(api->requests(kStorno).size(), 1);
        QCOMPARE(dialog->transferOwner()->phase(), TransferState::Cancelling);
    } else {
        QVERIFY(answerer->waitForCount(1, 20000));
        QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
        QCOMPARE(dialog->transferOwner()->phase(), TransferState::Halted);
    }
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), now);
    QVERIFY2(dialog->ui->lbErrorLabel->isHidden(), qPrintable(dialog->ui->lbErrorLabel->text()));
    QCOMPARE(dialog->ui->lbRestdauerLabel->text(), QString());
    if (cancel) {
        // The accepted cancellation closes the cart.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 10000);
    }
}

// A box stands in front of the page until it is answered: the page behind
// it already says what holds, not the step before.
void TestCheckoutTransfer::boxOverPage_pageSaysWhatHolds_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("stale");
    // What the upload says while it waits or sends again: none of it holds
    // once the box is there.
    const QStringList sending{QStringLiteral("läuft wieder"), QStringLiteral("Neuer Versuch"),
                              QStringLiteral("ohne Antwort geschlossen"), QStringLiteral("Übertragungsgeschwindigkeit")};
    // No picture arrived before the cancel: the upload goes on where it
    // stood, it does not begin anew.
    QTest::newRow("cancellation refused")
        << true << QStringLiteral("Der Auftrag konnte nicht storniert werden. Die Übertragung wird fortgesetzt.")
        << QStringLiteral("Die Übertragung wird fortgesetzt ...")
        << (sending + QStringList{QStringLiteral("storniert"), QStringLiteral("vorbereitet")});
    QTest::newRow("upload given up")
        << false
        << QStringLiteral("Fehler bei der Übertragung<br>Meldung : Datei konnte nicht gesendet werden.<br>"
                          "Bitte versuchen sie es später noch einmal.")
        << QStringLiteral("Die Übertragung ist angehalten. Sie wird beim nächsten Programmstart angeboten; mit "
                          "„Auftrag abbrechen“ stornieren Sie den Auftrag.")
        << sending;
}

void TestCheckoutTransfer::boxOverPage_pageSaysWhatHolds()
{
    QFETCH(bool, cancel);
    QFETCH(QString, box);
    QFETCH(QString, page);
    QFETCH(QStringList, stale);
    UploadTiming timing = UploadTiming::current();
    timing.repeatDelayMs = 500;
    timing.stallMs = 20000;
    UploadTiming::setCurrent(timing);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    // The upload sends again after a failed try; the file then stays
    // unanswered, or the server gives up on it later.
    uploads->queueDrop(0);
    if (cancel)
        uploads->queueStall();
    else
        uploads->queueReply(LabReply::delayed(
            10000, LabReply::json(QVariantMap{{"errorcode", 99}, {"errortext", "Datei konnte nicht gesendet werden."}})));
    // The page is read when the box is answered, whenever it comes: on a
    // busy machine the test may look at the page only after the box came.
    bool seenAtBox = false;
    transferpage::Seen behind;
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, this, [&](const kvtest::ModalRecord& record) {
        if (record.text == box && !seenAtBox) {
            seenAtBox = true;
            behind = transferpage::see(dialog);
        }
    });
    const auto outcomes = [this] {
        QStringList all;
        for (const UploadLab::Upload& upload : uploads->uploads())
            all.append(upload.outcome);
        return all;
    };
    QVERIFY(uploadingCart());
    // The file went again after the failed try (the lab holds the second
    // one), which the page said.
    QTRY_COMPARE_WITH_TIMEOUT(outcomes().size(), 2, 20000);
    QCOMPARE(outcomes().first(), QStringLiteral("drop"));
    if (cancel) {
        // The file sent again has left whole and stays unanswered: the page
        // says so until the customer cancels.
        QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->lbUploadSpeedLabel->text(),
                                  QStringLiteral("Übertragung läuft wieder ..."), 20000);
        answerer->answerNext(QStringLiteral("abbrechen"));
        dialog->ui->pushButton_3->click();
    }
    QTRY_VERIFY_WITH_TIMEOUT(seenAtBox, 40000);
    QVERIFY2(behind.lines.contains(page), qPrintable(behind.describe()));
    for (const QString& said : std::as_const(stale))
        QVERIFY2(!behind.text().contains(said), qPrintable(behind.describe()));
    QCOMPARE(outcomes().size(), 2);
}

// The order list that gets no answer within its time-out: the page names a
// time-out, not the network layer's "cancelled", which a customer reads as
// the order's.
void TestCheckoutTransfer::orderListTimesOut_saidAsTimeOut()
{
    UploadTiming upload = UploadTiming::current();
    // The page is read while the list waits to be asked again.
    upload.repeatDelayMs = 120000;
    UploadTiming::setCurrent(upload);
    const auto resetUpload = qScopeGuard([] { UploadTiming::reset(); });
    startLoggedIn();
    orderMapOf(dialog).insert("data", document("rechnung"));
    OrderApiTiming timing;
    timing.submissionMs = 1000;
    timing.requestMs = 1000;
    OrderApiTiming::setCurrent(timing);
    api->queueStall(kAuftragNeu);
    api->queueStall(kAuftragsliste);
    order();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kAuftragsliste).size(), 1, 20000);
    const QString waiting = QStringLiteral("Keine Antwort vom Server.");
    QTRY_VERIFY_WITH_TIMEOUT(transferpage::see(dialog).text().contains(waiting), 20000);
    const transferpage::Seen seen = transferpage::see(dialog);
    QVERIFY2(dialog->ui->lbErrorLabel->isVisible(), qPrintable(seen.describe()));
    QCOMPARE(dialog->ui->lbErrorLabel->text(), QStringLiteral("Der Server hat nicht rechtzeitig geantwortet."));
    for (const QString& cancelled : {QStringLiteral("abgebrochen"), QStringLiteral("cancel")})
        QVERIFY2(!seen.text().contains(cancelled, Qt::CaseInsensitive), qPrintable(seen.describe()));
    QCOMPARE(api->requests(kAuftragsliste).size(), 1);
}

// Every box says in its title what happened and in its text what holds
// now, each reason once; the page behind it says what holds by then, not
// the step before.
void TestCheckoutTransfer::box_saysWhatHappenedAndWhatHolds_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("phrase"); // the key phrase of the box's text
    QTest::addColumn<QString>("reason"); // said exactly once in the box; "": none
    QTest::addColumn<QString>("page");   // what the page behind it says; "": no cart
    QTest::addColumn<QString>("stale");  // what the page behind it no longer says
    QTest::newRow("the start's cancel refused by the server")
        << QStringLiteral("start cancel refused") << QStringLiteral("Stornierung abgelehnt")
        << QStringLiteral("Der Server hat die Stornierung Ihres letzten Auftrags abgelehnt.")
        << QStringLiteral("Antwort des Servers: nicht möglich") << QString() << QString();
    QTest::newRow("an order the server never got, its record lost")
        << QStringLiteral("never got") << QStringLiteral("Auftrag nicht übertragen")
        << QStringLiteral("Ihr letzter Auftrag ist nicht bei uns angekommen") << QString()
        << QStringLiteral("es wurde nichts bestellt und nichts berechnet. Ihre Aufträge bleiben im Warenkorb.")
        << QStringLiteral("storniert");
    QTest::newRow("a confirmed order settled again, the history unwritable")
        << QStringLiteral("history unwritable") << QStringLiteral("Auftrag nicht vollständig abgeschlossen")
        << QStringLiteral("Ihr Auftrag ist bei uns eingegangen. Er konnte hier aber nicht vollständig abgeschlossen "
                          "werden")
        << QString() << QStringLiteral("nicht vollständig abgeschlossen werden")
        << QStringLiteral("wird abgeschlossen");
    QTest::newRow("a cancel stored for an order that arrived complete, the history unwritable")
        << QStringLiteral("too late, history unwritable") << QStringLiteral("Auftrag nicht vollständig abgeschlossen")
        << QStringLiteral("bevor er storniert werden konnte; er wird wie bestellt ausgeführt. Er konnte hier aber "
                          "nicht vollständig abgeschlossen werden")
        << QString() << QStringLiteral("nicht vollständig abgeschlossen werden")
        << QStringLiteral("storniert");
    QTest::newRow("the cancel refused during the upload, a picture at the lab")
        << QStringLiteral("cancel refused") << QStringLiteral("Stornierung abgelehnt")
        << QStringLiteral("Die Übertragung wird fortgesetzt.") << QStringLiteral("Antwort des Servers: nicht möglich")
        << QStringLiteral("Die Übertragung wird fortgesetzt") << QStringLiteral("storniert");
}

void TestCheckoutTransfer::box_saysWhatHappenedAndWhatHolds()
{
    QFETCH(QString, situation);
    QFETCH(QString, title);
    QFETCH(QString, phrase);
    QFETCH(QString, reason);
    QFETCH(QString, page);
    QFETCH(QString, stale);
    // Each row its own order: the owner lives as long as the program.
    static int serial = 0;
    const QString aid = QStringLiteral("170000000%1").arg(4400 + ++serial);
    accounttest::storeCredentials(kEmail, kPassword);
    // The page behind the box, read while the box is there (a cart opened
    // on the settle may show it before the cart itself is shown).
    bool seenAtBox = false;
    transferpage::Seen behind;
    const QMetaObject::Connection watch =
        connect(answerer.get(), &kvtest::ModalAnswerer::answered, this, [&](const kvtest::ModalRecord& record) {
            if (seenAtBox || record.title != title)
                return;
            QWidget* cart = dialog.data();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!cart && qobject_cast<CartDialog*>(widget))
                    cart = widget;
            }
            if (!cart)
                return;
            seenAtBox = true;
            behind = transferpage::see(cart);
        });
    const auto unwatch = qScopeGuard([watch] { QObject::disconnect(watch); });
    if (situation == QLatin1String("start cancel refused")) {
        // The customer answers the start question "abbrechen"; no cart shows
        // the settle.
        QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
        api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}});
        api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
        transferOwner()->setContext(nullptr, preis);
        QVERIFY(!transferOwner()->answerStart(aid, true));
    } else if (situation == QLatin1String("never got")) {
        QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}, SeededRecord::Missing));
        start(true);
    } else if (situation.endsWith(QLatin1String("history unwritable"))) {
        // The local work of the order stopped before: the record says the
        // server confirmed it; or the customer's cancel waits, stored, and
        // the lab holds the order complete. The history cannot be written:
        // its folder's name is taken by a file.
        QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
        if (situation.startsWith(QLatin1String("too late"))) {
            QVERIFY(TransferMarker::setCancelWished(aid, TransferMarker::CancelOrigin::Cart));
            api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}});
        } else {
            QVERIFY(TransferMarker::setConfirmed());
        }
        QDir(appData("history")).removeRecursively();
        QVERIFY(writeFile(appData("history"), "x"));
        start(true);
    } else {
        // The first picture arrived, the second stalls when the customer
        // cancels.
        pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {1, 1});
        QCOMPARE(pictures.size(), 2);
        startLoggedIn();
        uploads->queueNormal(1);
        uploads->queueStall();
        api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
        QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
        QTRY_COMPARE_WITH_TIMEOUT(uploads->uploads().size(), 2, 20000);
        answerer->answerNext(QStringLiteral("abbrechen"));
        dialog->ui->pushButton_3->click();
    }
    const auto titled = [this, &title] {
        for (const kvtest::ModalRecord& record : answerer->records()) {
            if (record.title == title)
                return record;
        }
        return kvtest::ModalRecord();
    };
    const auto told = [this] {
        QStringList all;
        for (const kvtest::ModalRecord& record : answerer->records())
            all.append(record.title + QStringLiteral(": ") + record.text);
        return all.join(QLatin1Char('|'));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!titled().title.isEmpty(), qPrintable(told()), 20000);
    const kvtest::ModalRecord box = titled();
    QVERIFY2(box.text.contains(phrase), qPrintable(box.text));
    if (!reason.isEmpty()) {
        const QString said = box.text + QLatin1Char('\n') + box.informativeText;
        QVERIFY2(said.count(reason) == 1, qPrintable(said));
    }
    if (!page.isEmpty()) {
        QVERIFY(seenAtBox);
        QVERIFY2(behind.text().contains(page), qPrintable(behind.describe()));
        QVERIFY2(!behind.text().contains(stale), qPrintable(behind.describe()));
        QVERIFY2(behind.repeated().isEmpty(), qPrintable(behind.describe()));
    }
    if (situation.endsWith(QLatin1String("history unwritable"))) {
        // One box; the cart the customer opened stays open on what holds,
        // and the order stays marked for its local work.
        QTest::qWait(500);
        QVERIFY2(answerer->count() == 1, qPrintable(told()));
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY2(transferpage::see(dialog).text().contains(page), qPrintable(transferpage::see(dialog).describe()));
        QCOMPARE(TransferMarker::id(), aid);
        QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    }
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// "Auftrag abbrechen" during the upload, refused by the server: the
// transfer goes on where it was. The pictures the lab holds are not sent
// again, and the bar goes on from what it showed: it neither falls back
// nor jumps ahead.
void TestCheckoutTransfer::cancelRefused_sendsNoPictureTwice()
{
    // The stalled picture may have left whole before the cancel: its answer
    // is then waited for as without the cancel, until the time-out. Only
    // that request may reach it, also on a busy machine.
    UploadTiming timing = UploadTiming::current();
    timing.timeoutMs = 8000;
    timing.repeatDelayMs = 500;
    UploadTiming::setCurrent(timing);
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {1, 1, 1, 1, 1, 1});
    QCOMPARE(pictures.size(), 6);
    // Pictures of several pieces each: the bar moves while one is sent.
    for (const QString& picture : std::as_const(pictures))
        QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + picture)));
    startLoggedIn();
    // Two pictures arrive; the third stalls when the customer cancels.
    uploads->queueNormal(2);
    uploads->queueStall();
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(uploads->uploads().size(), 3, 20000);
    QTRY_VERIFY(dialog->ui->progressBar->value() >= 2 * 100 / 6);
    // What the bar shows when the refusal is told (the upload stopped with
    // the cancel), and what it shows from then on.
    int before = -1;
    QList<int> shown;
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, dialog.data(),
            [this, &before](const kvtest::ModalRecord& record) {
                if (record.title == QLatin1String("Stornierung abgelehnt"))
                    before = dialog->ui->progressBar->value();
            });
    connect(dialog->ui->progressBar, &QProgressBar::valueChanged, dialog.data(), [&before, &shown](int value) {
        if (before >= 0)
            shown.append(value);
    });
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);

    // The lab: every picture stored once; only the stalled one went again.
    QStringList log;
    const QMap<QString, int> stored = storedAt(*uploads, &log);
    QVERIFY2(uploads->uploads().size() == 7, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(stored.size(), 6);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value("confirmed").toInt(), 1);
    // The bar went on from where it stood: its first step no further than
    // one picture's share, and never below it by more than what the
    // connection had taken of the stalled picture, which counts again from
    // its start once it goes again (the bar shows bytes handed over).
    QStringList all;
    for (int value : std::as_const(shown))
        all << QString::number(value);
    const QByteArray figures = QStringLiteral("before %1: %2").arg(before).arg(all.join(QLatin1Char(' '))).toUtf8();
    QVERIFY2(before >= 2 * 100 / 6, figures.constData());
    QVERIFY2(!shown.isEmpty() && shown.last() == 100, figures.constData());
    QVERIFY2(shown.first() <= before + 100 / 6, figures.constData());
    for (int value : std::as_const(shown))
        QVERIFY2(value > before - 100 / 6, figures.constData());
}

// The customer cancels while the lab has stored a picture whose answer is
// still on its way; the lab refuses the cancel (errorcode 6), before or
// after that answer arrives. The picture counts as arrived: every picture
// is stored once, and the order is confirmed once.
void TestCheckoutTransfer::cancelRefused_aFileCompletingAroundIt_storedOnce_data()
{
    QTest::addColumn<int>("before");      // pictures answered before the one held
    QTest::addColumn<int>("heldMs");      // how long the lab holds that picture's answer
    QTest::addColumn<int>("refusalMs");   // how long the lab holds the refusal
    // The held answers are long enough for a busy machine to cancel first.
    QTest::newRow("a middle picture, refused before its answer") << 1 << 6000 << 0;
    QTest::newRow("the last picture, refused before its answer") << 3 << 6000 << 0;
    QTest::newRow("a middle picture, its answer before the refusal") << 1 << 3000 << 7000;
}

void TestCheckoutTransfer::cancelRefused_aFileCompletingAroundIt_storedOnce()
{
    QFETCH(int, before);
    QFETCH(int, heldMs);
    QFETCH(int, refusalMs);
    const int count = 4;
    startWithPictures(QList<int>(count, 1));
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
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(*uploads), before + 1, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->progressBar->value() > before * 100 / count, 20000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();

    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);
    QStringList log;
    const QMap<QString, int> stored = storedAt(*uploads, &log);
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
void TestCheckoutTransfer::cancelRefused_uploadGoesOnWhileTheBoxIsOpen()
{
    const int count = 4;
    startWithPictures(QList<int>(count, 1));
    // The first picture's answer is under way when the customer cancels.
    uploads->queueHeldAfterStoring(6000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    api->queueStall(kFinish);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(*uploads), 1, 20000);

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
            storedAtOpen = storedCount(*uploads);
            open.start();
        }
        storedWhileOpen = storedCount(*uploads);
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
    const QMap<QString, int> stored = storedAt(*uploads, &log);
    QVERIFY2(stored.size() == count && uploads->uploads().size() == count, qPrintable(log.join(QLatin1Char(' '))));
}

// The lab closed the connection during the first picture; the upload waits
// to send it again. "Auftrag abbrechen" in that pause, refused by the lab:
// the page goes on from where it stood, its bar never falls back and it
// never says that the upload is being prepared; the picture then goes
// again and the order is confirmed. Also when the lab refuses the token
// for the picture sent again, so that the transfer logs in anew before it
// sends it once more.
void TestCheckoutTransfer::cancelRefusedInTheRepetitionPause_keepsTheProgress_data()
{
    QTest::addColumn<bool>("newLogin");
    QTest::newRow("sent again") << false;
    QTest::newRow("sent again after a new login") << true;
}

void TestCheckoutTransfer::cancelRefusedInTheRepetitionPause_keepsTheProgress()
{
    QFETCH(bool, newLogin);
    // The pause is long enough for a busy machine to ask, cancel and be
    // refused within it.
    startWithANoisePicture(8000);
    if (QTest::currentTestFailed())
        return;
    uploads->queueDrop(128 * 1024);
    if (newLogin)
        uploads->queueError(2, QStringLiteral("Token abgelaufen"));
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    const int loginsBefore = api->requests(kGetAdress).size();
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->ui->lbErrorLabel->isHidden(), 20000);
    const int before = dialog->ui->progressBar->value();
    QVERIFY2(before > 0, qPrintable(transferpage::see(dialog).describe()));

    // From the cancel on: every figure and text of the page.
    QList<int> values;
    connect(dialog->ui->progressBar, &QProgressBar::valueChanged, dialog.data(),
            [&values](int value) { values.append(value); });
    PageTextsSeen page(dialog);
    page.start();
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->transferOwner()->phase(), TransferState::Uploading, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    page.stop();

    QStringList figures;
    for (int value : std::as_const(values))
        figures << QString::number(value);
    const QString said =
        QStringLiteral("before %1: %2; %3").arg(before).arg(figures.join(QLatin1Char(' ')), page.said());
    for (int value : std::as_const(values))
        QVERIFY2(value >= before, qPrintable(said));
    QVERIFY2(!page.shown.contains(QStringLiteral("Übertragung wird vorbereitet ...")), qPrintable(said));
    QCOMPARE(storedCount(*uploads), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);
    QCOMPARE(api->requests(kGetAdress).size() - loginsBefore, newLogin ? 1 : 0);
}

// "Auftrag abbrechen" while the lab has stopped reading a picture early on
// (for far longer than the row waits), the picture larger than the
// connection's buffers on both sides take: part of it was never handed to
// the connection, and the cancel ends that request at once, as the lab
// cannot hold the file. Refused, the upload sends the picture again, the
// lab stores it and the order is confirmed; a request left running would
// wait for the lab, and then for its time-out.
void TestCheckoutTransfer::cancelRefused_halfSentFileEndedAndSentAgain()
{
    startWithANoisePicture(500);
    if (QTest::currentTestFailed())
        return;
    // The picture is marked sRGB, as a camera's are: its preparation reads
    // it and leaves it as it is. (Written again in sRGB, a picture this
    // large costs the preparation seconds of work at its lowered priority,
    // which a busy machine stretches to minutes; what is prepared is not
    // this row's matter.) The request's time-out lies beyond the lab's
    // pause: a request left running after the cancel would hold the upload
    // for all of that pause, far beyond the waits below, which otherwise
    // only bound a hang.
    UploadTiming timing = UploadTiming::current();
    timing.timeoutMs = 600000;
    UploadTiming::setCurrent(timing);
    const QString picture = appData(QStringLiteral("Images/") + pictures.first());
    QVERIFY(kvtest::writeNoisePicture(picture, QSize(3200, 2400)));
    {
        QImage noise(picture);
        noise.setColorSpace(QColorSpace::SRgb);
        QImageWriter writer(picture, "jpg");
        writer.setQuality(90);
        QVERIFY2(writer.write(noise), qPrintable(writer.errorString()));
    }
    uploads->queuePause(16 * 1024, 300000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures), 120000));
    QTRY_COMPARE_WITH_TIMEOUT(uploads->scriptedLeft(), 0, 60000);
    // The buffers fill meanwhile (the page's bar, in whole per cent of the
    // picture, shows too little of it to move).
    QTest::qWait(1000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    QCOMPARE(storedCount(*uploads), 0);

    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 90000);
    QCOMPARE(storedCount(*uploads), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);
}

// The server answers "kv5storno" with HTTP 500 ten times: the cancel goes
// again only after a pause that grows with every failure, the order list
// that decides about it only after that pause too, and the page names the
// next try; once the server takes the cancel the order is cancelled, once.
// The pauses are shortened for the row (400 ms doubled up to 1.6 s, where
// the program waits 2 s doubled up to a minute): its "first minute" is 12 s.
void TestCheckoutTransfer::cancelFailing_sentAgainAfterGrowingPauses()
{
    OrderApiTiming timing = OrderApiTiming::current();
    timing.retryFirstMs = 400;
    timing.retryLastMs = 1600;
    OrderApiTiming::setCurrent(timing);
    const qint64 firstMinuteMs = 60000LL * timing.retryFirstMs / OrderApiTiming().retryFirstMs;
    startWithANoisePicture(500);
    if (QTest::currentTestFailed())
        return;
    // The lab stops reading the picture half-way: the cancel comes while it goes.
    uploads->queuePause(16 * 1024, 300000);
    constexpr int kFailures = 10;
    for (int i = 0; i < kFailures; ++i)
        api->queueHttpStatus(kStorno, 500);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(uploads->scriptedLeft(), 0, 20000);
    const QString aid = aidOf(dialog);
    PageTextsSeen page(dialog);
    page.start();
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 90000);
    page.stop();

    const QList<LabRequest> cancels = api->requests(kStorno);
    const QList<LabRequest> lists = api->requests(kAuftragsliste);
    QCOMPARE(cancels.size(), kFailures + 1);
    // One order list after each failure, none before its pause.
    QCOMPARE(lists.size(), kFailures);
    QStringList gaps;
    for (int i = 1; i < cancels.size(); ++i)
        gaps << QString::number(cancels.at(i - 1).arrival.msecsTo(cancels.at(i).arrival));
    const QString said = QStringLiteral("gaps %1 ms; page: %2").arg(gaps.join(QLatin1Char(' ')), page.said());
    int inTheFirstMinute = 0;
    for (const LabRequest& cancel : cancels)
        inTheFirstMinute += cancels.first().arrival.msecsTo(cancel.arrival) < firstMinuteMs ? 1 : 0;
    QVERIFY2(inTheFirstMinute <= 10, qPrintable(said));
    for (int failures = 1; failures <= kFailures; ++failures) {
        const LabRequest& failed = cancels.at(failures - 1);
        const int pause = timing.retryPauseMs(failures);
        const qint64 listAfter = failed.arrival.msecsTo(lists.at(failures - 1).arrival);
        const qint64 gap = failed.arrival.msecsTo(cancels.at(failures).arrival);
        QVERIFY2(listAfter >= pause, qPrintable(QStringLiteral("list %1 ms after failure %2; ").arg(listAfter).arg(failures) + said));
        // At least the pause, which doubles from one failure to the next
        // up to its longest (what a gap takes beyond it, the requests and a
        // busy machine's turns, varies from gap to gap).
        QVERIFY2(gap >= pause, qPrintable(said));
        // The page named the time of that list's try before it came.
        bool named = false;
        for (const QString& text : std::as_const(page.shown)) {
            const QTime at = namedTry(text);
            const int late = at.isValid() ? at.secsTo(lists.at(failures - 1).arrival.time()) : -1;
            named = named || (late >= 0 && late <= 2 && text.contains(QStringLiteral("(HTTP 500)")));
        }
        QVERIFY2(named, qPrintable(QStringLiteral("try %1; ").arg(failures) + said));
    }
    // The eleventh cancel was taken: the order is cancelled, once.
    QCOMPARE(api->cancellations().size(), 1);
    QCOMPARE(api->cancellations().first().value(QStringLiteral("Unique")).toString(), aid);
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
}

// A slow line (the lab reads at 3 Mbit/s, and stops for a few seconds at
// three quarters of the picture): "Auftrag abbrechen" in the last third of
// the picture, refused by the lab. The send buffer holds the rest of the
// picture by then, and that reaches the lab also after the request is
// broken off: the request runs to the lab's answer, the picture is stored
// once and not sent again, and the order is confirmed.
void TestCheckoutTransfer::cancelRefusedOnASlowLine_eachPictureStoredOnce()
{
    constexpr qint64 kRate = 3 * 1000 * 1000 / 8;
    startWithANoisePicture(500);
    if (QTest::currentTestFailed())
        return;
    const qint64 size = QFileInfo(appData(QStringLiteral("Images/") + pictures.first())).size();
    uploads->queueSlowRead(kRate, size * 3 / 4, 5000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QProgressBar* bar = dialog->ui->progressBar;
    // What reached the lab, as the page shows it: two thirds at least.
    QTRY_VERIFY_WITH_TIMEOUT(bar->maximum() > 0 && qint64(bar->value()) * 3 >= qint64(bar->maximum()) * 2, 30000);
    QCOMPARE(storedCount(*uploads), 0);

    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    QCOMPARE(api->requests(kFinish).size(), 1);
    // The lab's last word on a request broken off has come by now too.
    QTest::qWait(1000);
    QStringList log;
    const QMap<QString, int> stored = storedAt(*uploads, &log);
    QVERIFY2(stored.size() == 1 && stored.value(pictures.first()) == 1, qPrintable(log.join(QLatin1Char(' '))));
}

// A slow line (the lab reads every picture at 3 Mbit/s): "Auftrag
// abbrechen" near the end of the first picture, and the lab holds its
// refusal for 8 s.
// The seconds the upload was held for the cancel are no part of the line's
// speed: the first remaining time the page shows after the refusal is
// within twice what the line needs for the rest (the lab's rate, which a
// busy machine does not change).
void TestCheckoutTransfer::cancelRefusedOnASlowLine_remainingTimeTrue()
{
    constexpr qint64 kRate = 3 * 1000 * 1000 / 8;
    constexpr int kPictures = 3;
    UploadTiming timing = UploadTiming::current();
    timing.repeatDelayMs = 500;
    UploadTiming::setCurrent(timing);
    startWithPictures(QList<int>(kPictures, 1));
    for (const QString& picture : std::as_const(pictures))
        QVERIFY(kvtest::writeNoisePicture(appData(QStringLiteral("Images/") + picture)));
    for (int i = 0; i < kPictures; ++i)
        uploads->queueSlowRead(kRate);
    const QVariantMap refusal{{QStringLiteral("action"), kStorno},
                              {QStringLiteral("errorcode"), 6},
                              {QStringLiteral("errortext"), QStringLiteral("nicht möglich")}};
    api->queueReply(kStorno, LabReply::delayed(8000, LabReply::json(refusal)));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    // The page has shown a remaining time of the line, and most of the
    // first picture is at the lab: it arrives while the cancel holds the
    // upload, which sends nothing more until the refusal.
    QProgressBar* bar = dialog->ui->progressBar;
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() * kPictures >= 85
                                 && dialog->ui->lbRestdauerLabel->text().startsWith(QStringLiteral("Restdauer bei ")),
                             30000);
    QCOMPARE(storedCount(*uploads), 0);

    // From the refusal on: the figures the page is given, and the first
    // remaining time it shows with the figures it rests on.
    static const QRegularExpression restText(
        QStringLiteral("^Restdauer bei .* ca\\. : (\\d+) Stunden (\\d+) Minuten (\\d+) Sekunden$"));
    bool refused = false;
    qint64 sent = -1;
    qint64 total = -1;
    qint64 shownS = -1;
    qint64 leftBytes = -1;
    QString shown;
    connect(runningTransfer(), &OrderTransfer::uploadProgress, this, [&](qint64 nowSent, qint64 nowTotal) {
        if (!refused || shownS >= 0 || !dialog)
            return;
        sent = nowSent;
        total = nowTotal;
        // The page's labels follow each figure at once.
        const QRegularExpressionMatch rest = restText.match(dialog->ui->lbRestdauerLabel->text());
        if (!rest.hasMatch())
            return;
        shown = dialog->ui->lbRestdauerLabel->text();
        shownS = rest.captured(1).toLongLong() * 3600 + rest.captured(2).toLongLong() * 60
            + rest.captured(3).toLongLong();
        leftBytes = total - sent;
    }, Qt::QueuedConnection);
    connect(answerer.get(), &kvtest::ModalAnswerer::answered, this, [&](const kvtest::ModalRecord& record) {
        if (record.title == kRefusedTitle)
            refused = true;
    });
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(refused, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(shownS >= 0, 60000);
    const qint64 truthS = leftBytes / kRate;
    QVERIFY2(shownS * 2 >= truthS && shownS <= truthS * 2 + 1,
             qPrintable(QStringLiteral("%1 s shown, %2 s left at the line's rate (%3 of %4 bytes sent): %5")
                            .arg(shownS)
                            .arg(truthS)
                            .arg(sent)
                            .arg(total)
                            .arg(shown)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    QCOMPARE(storedCount(*uploads), kPictures);
}

// Two cancels refused while the box of the first is still open: one box
// says it, and it goes once the order is confirmed ("Vielen Dank" is not
// covered by a box saying that the transfer goes on).
void TestCheckoutTransfer::cancelRefusedTwice_oneBoxGoneAtTheEnd()
{
    const int count = 3;
    startWithPictures(QList<int>(count, 1));
    // The first picture's answer is under way while the customer cancels.
    uploads->queueHeldAfterStoring(8000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    api->queueError(kStorno, 6, QStringLiteral("immer noch nicht möglich"));
    // The boxes are left to the test.
    answerer->leaveAlone("QMessageBox");
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(storedCount(*uploads), 1, 20000);
    TransferOwner* owner = dialog->transferOwner();
    const auto refusalBoxes = [] {
        int boxes = 0;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            boxes += box && box->isVisible() && box->windowTitle() == kRefusedTitle ? 1 : 0;
        }
        return boxes;
    };
    // Whether a refusal box stood over the done page when it came.
    int boxesOverDone = -1;
    connect(dialog->ui->stackedWidget, &QStackedWidget::currentChanged, dialog.data(), [&](int) {
        if (dialog->ui->stackedWidget->currentWidget() == dialog->ui->pageFinish && boxesOverDone < 0)
            boxesOverDone = refusalBoxes();
    });

    owner->cancelAsked(TransferMarker::CancelOrigin::Cart);
    QTRY_COMPARE_WITH_TIMEOUT(refusalBoxes(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(owner->phase(), TransferState::Uploading, 10000);
    owner->cancelAsked(TransferMarker::CancelOrigin::Cart);
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 2, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(owner->phase(), TransferState::Uploading, 10000);
    QCOMPARE(refusalBoxes(), 1);
    QMessageBox* box = openBox(kRefusedTitle);
    QVERIFY(box);
    QVERIFY2(box->informativeText().contains(QStringLiteral("immer noch nicht möglich")),
             qPrintable(box->informativeText()));
    QVERIFY2(storedCount(*uploads) < count, "the upload ended before the second refusal");

    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 60000);
    QCOMPARE(boxesOverDone, 0);
    QCOMPARE(refusalBoxes(), 0);
    QCOMPARE(api->requests(kFinish).size(), 1);
    QCOMPARE(storedCount(*uploads), count);
}

// The server refused to create the order for its login (errorcode 2):
// nothing was created. "Auftrag abbrechen" while the transfer logs in
// again, or after that login was refused, warns of nothing; the cart closes
// at once, no cancel is sent or kept, and the lab holds no order.
void TestCheckoutTransfer::cancelAfterARefusedCreation_warnsOfNothing_data()
{
    QTest::addColumn<bool>("loginRefused");
    QTest::newRow("the new login under way") << false;
    QTest::newRow("the new login refused") << true;
}

void TestCheckoutTransfer::cancelAfterARefusedCreation_warnsOfNothing()
{
    QFETCH(bool, loginRefused);
    startWithPictures({1});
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
    order();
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
void TestCheckoutTransfer::finishBlocked_aNameTaken_saidAsSuch_data()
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

void TestCheckoutTransfer::finishBlocked_aNameTaken_saidAsSuch()
{
    QFETCH(QString, taken);
    QFETCH(QString, said);
    QFETCH(QString, advice);
    const QString aid = QStringLiteral("1700000000731");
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
    start(true);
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

// The upload server reads the request's head and closes its side without
// an answer: the page says in German what happened (the server was
// reached: no "no connection") and that the file goes again; it then
// arrives and the road goes on.
void TestCheckoutTransfer::halfClosedConnection_saidInGerman()
{
    // A picture of several pieces of the body: the server's end comes while
    // it is on its way.
    startWithANoisePicture(3000);
    if (QTest::currentTestFailed())
        return;
    uploads->queueHalfClose();
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->lbErrorLabel->isVisible(), 20000);
    const transferpage::Seen seen = transferpage::see(dialog);
    QVERIFY2(seen.count(QStringLiteral("Der Server hat die Verbindung ohne Antwort geschlossen.")) == 1,
             qPrintable(seen.describe()));
    QVERIFY2(seen.count(QStringLiteral("Neuer Versuch in 3s")) == 1, qPrintable(seen.describe()));
    for (const QString& wrong : {QStringLiteral("Keine Verbindung"), QStringLiteral("Empty reply"),
                                 QStringLiteral("from server")})
        QVERIFY2(!seen.text().contains(wrong), qPrintable(seen.describe()));
    QVERIFY2(seen.repeated().isEmpty(), qPrintable(seen.describe()));
    QCOMPARE(answerer->count(), 0);
    // The file goes again, and the road goes on.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    QVERIFY(uploads->files(aidOf(dialog)).contains(pictures.first()));
    QCOMPARE(answerer->count(), 0);
}

// ---- confirmation -----------------------------------------------------------

void TestCheckoutTransfer::confirmation_request_data()
{
    QTest::addColumn<QString>("paymenttyp");
    QTest::addColumn<QVariantMap>("data");
    const QVariantMap none;
    QTest::newRow("paypal") << "paypal"
                            << QVariantMap{{"paypal", QVariantMap{{"AuthorizationID", "AUTH-1"}, {"paymentID", "PAY-1"}}}};
    QTest::newRow("sofort") << "sofort" << QVariantMap{{"sofort", true}};
    QTest::newRow("stripe") << "stripe"
                            << QVariantMap{{"stripe", QVariantMap{{"session", "cs_1"}, {"paymentintent", "pi_1"}}}};
    QTest::newRow("invoice") << "rechnung" << none;
    QTest::newRow("sepa") << "sepa" << none;
    QTest::newRow("cash") << "bar" << none;
}

void TestCheckoutTransfer::confirmation_request()
{
    QFETCH(QString, paymenttyp);
    QFETCH(QVariantMap, data);
    kvsettings::Settings().setValue("Debug/PaymentTestmode", true);
    startWithPictures({1});
    QVariantMap doc = pictureDocument(pictures, paymenttyp);
    doc.insert("paypal", QVariantMap{{"AuthorizationID", "AUTH-1"}, {"paymentID", "PAY-1"}, {"extra", 1}});
    doc.insert("stripe", QVariantMap{{"session", "cs_1"}, {"paymentintent", "pi_1"}, {"extra", 1}});
    QVERIFY(orderToUpload(dialog, doc));

    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 20000);
    const QVariantMap body = bodyOf(api->requests(kFinish).first());
    QCOMPARE(body.value("ProductName").toString(), QStringLiteral("KalvoraV5"));
    QCOMPARE(body.value("Unique").toString(), aidOf(dialog));
    QCOMPARE(body.value("testmode").toBool(), true);
    QCOMPARE(body.value("token").toString(), tokenOf(dialog));
    QVERIFY(!body.contains("user"));
    QVERIFY(!body.contains("pass"));
    QCOMPARE(body.contains("data"), !data.isEmpty());
    QCOMPARE(body.value("data").toMap(), data);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// The upload of an earlier job reports its end while the current one runs:
// neither the record nor the server hears of it.
void TestCheckoutTransfer::upload_earlierJobsFinish_changesNothing()
{
    // The server stores the picture and answers only after a while.
    uploads->queueHeldAfterStoring(3000);
    api->holdReplyAfterHandling(kFinish, 3000);
    QVERIFY(uploadingCart());
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    OrderTransfer* transfer = runningTransfer();
    QVERIFY(transfer);
    const int current = dialog->transferOwner()->state().job();
    emit transfer->uploadFinished(current - 1);
    QVERIFY(!TransferMarker::picturesArrived(aidOf(dialog)));
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    QCOMPARE(api->requests(kFinish).size(), 0);
    // The current job's end counts.
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 20000);
    QVERIFY(TransferMarker::picturesArrived(aidOf(dialog)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);
}

void TestCheckoutTransfer::confirmation_confirmed()
{
    QVERIFY(dropCartOrder());
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2})
        + writePictureOrder(fixtures, preis, QStringLiteral("2.dat"), {3});
    QCOMPARE(pictures.size(), 2);
    QVERIFY(writeFile(QDir(ordersPath()).filePath("kaputt.dat"), "{ nicht json"));
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    QVERIFY(writeFile(appData("Images/b.png"), "png"));
    QVERIFY(writeFile(appData("tmp/a_1_2_3_4"), "prepared"));
    QVERIFY(writeFile(appData("tmp/b"), "prepared"));
    startLoggedIn();
    QSignalSpy deleted(dialog.data(), &CartDialog::DeleteAllSignal);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));

    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 20000);
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
    QCOMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value("confirmed").toInt(), 1);
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    // An order file the cart could not read is none of the order's: it
    // stays as it was. Since it may name any working copy, the working
    // copies stay with it; the prepared files of the orders sent go, what
    // they did not use is not the settle's and stays.
    QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), QStringList{"kaputt.dat"});
    QFile kept(QDir(ordersPath()).filePath("kaputt.dat"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("{ nicht json"));
    QStringList copies = QStringList{"a.jpg", "b.png"} + pictures;
    copies.sort();
    QStringList left = QDir(appData("Images")).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, copies);
    QCOMPARE(QDir(appData("tmp")).entryList(QDir::Files), (QStringList{"a_1_2_3_4", "b"}));
    const QVariantMap item = historyItem(aidOf(dialog));
    QCOMPARE(item.value("GesamtMenge").toInt(), 5);
    const QVariantList archived =
        readJson(appData("history/" + aidOf(dialog) + ".dat")).value("Orders").toList();
    QCOMPARE(archived.size(), 2);
    QCOMPARE(answerer->count(), 0);
}

// A cart opened again for a transfer that began before: the order files it
// carried are finished, also one changed since; an order put into the cart
// since is not what the server holds and stays.
// Closing the cart hands the editor its last order back, but not one that a
// transfer not settled yet carries: prints added to it would be kept out of
// the order the server holds, and the prints sent would stay in the cart.
void TestCheckoutTransfer::closing_reopensNoOrderOfAnUnsettledTransfer_data()
{
    QTest::addColumn<bool>("unsettled");   // the transfer's marker is stored
    QTest::addColumn<QString>("carried");  // the transfer's order file
    QTest::addColumn<bool>("edit");        // the customer chose the order to edit
    QTest::addColumn<QString>("reopened"); // what the editor is told to open

    QTest::newRow("unsettled, carried, closed") << true << QStringLiteral("1.dat") << false << QString();
    // What the server holds is not changed in an editor either.
    QTest::newRow("unsettled, carried, edit chosen") << true << QStringLiteral("1.dat") << true << QString();
    QTest::newRow("unsettled, another order carried") << true << QStringLiteral("2.dat") << false << QStringLiteral("1");
    QTest::newRow("settled") << false << QStringLiteral("1.dat") << false << QStringLiteral("1");
}

void TestCheckoutTransfer::closing_reopensNoOrderOfAnUnsettledTransfer()
{
    QFETCH(bool, unsettled);
    QFETCH(QString, carried);
    QFETCH(bool, edit);
    QFETCH(QString, reopened);

    if (unsettled)
        QVERIFY(seedTransfer(QStringLiteral("1700000000135"), document("rechnung"), {carried}));
    start();
    dialog->setLastAID(QStringLiteral("1"), QStringLiteral("BILD"));
    QSignalSpy cancel(dialog.data(), &CartDialog::CancelSignal);
    if (edit)
        dialog->EditOrderSlot(QStringLiteral("1"), QStringLiteral("BILD"));
    else
        dialog->close();
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(cancel.first().value(0).toString(), reopened);
    QCOMPARE(cancel.first().value(1).toString(), QStringLiteral("BILD"));
    QTRY_VERIFY(!dialog);
}

// A cart opened for a transfer not settled yet settles it first, on the
// transfer page, before anything it carries can change: it lists only the
// order files the transfer began with, orders put into the cart since wait
// in the folder, and the transfer page says so. The order list decides: a
// complete order finishes the transfer's files only, and with none of them
// known (a record that names none) nothing of the cart.
void TestCheckoutTransfer::opening_holdsBackOrdersAddedSince_data()
{
    QTest::addColumn<QStringList>("carried"); // order files the marker names
    QTest::addColumn<QStringList>("listed");  // order files in the cart

    QTest::newRow("print added since") << QStringList{"1.dat"} << QStringList{"1.dat"};
    QTest::newRow("marker without files") << QStringList() << QStringList{"1.dat", "3.dat"};
    QTest::newRow("none of its files left") << QStringList{"9.dat"} << QStringList{"1.dat", "3.dat"};
}

void TestCheckoutTransfer::opening_holdsBackOrdersAddedSince()
{
    QFETCH(QStringList, carried);
    QFETCH(QStringList, listed);

    QVERIFY(writeOrderFile(QStringLiteral("3.dat"), {orderLine(preis, QStringLiteral("1001"), 1, QString())}));
    // An id of its own for each row: the owner lives on from row to row as
    // in a running program, which never marks a settled id again.
    static int row = 0;
    const QString aid = QStringLiteral("1700000001%1").arg(++row, 3, 10, QLatin1Char('0'));
    QVERIFY(seedTransfer(aid, document("rechnung"), carried));
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}, {"bilder", 4}});
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QCOMPARE(dialog->transferOwner()->orderId(), aid);

    // No page on which the customer could change the order: the transfer
    // page, without the wizard's buttons.
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
    QVERIFY(!dialog->ui->ButtonNext->isVisible());
    QVERIFY(!dialog->ui->ButtonBackClose->isVisible());
    QVERIFY(!dialog->ui->ButtonAdd->isVisible());
    QStringList names;
    for (const CartOrderStruct& entry : dialog->cartOrders)
        names.append(QFileInfo(entry.OrderFile).fileName());
    QCOMPARE(names, listed);

    // The transfer page tells why an order is missing.
    const bool heldBack = listed.size() < 2;
    auto* note = dialog->findChild<QLabel*>(QStringLiteral("lbZurueckgestellt"));
    QCOMPARE(note != nullptr, heldBack);
    if (heldBack) {
        QVERIFY(dialog->ui->pageUpload->isAncestorOf(note));
        QTRY_VERIFY(note->isVisible());
        QVERIFY(note->text().contains(QStringLiteral("bleiben im Warenkorb")));
    }

    // The server holds the order complete: the transfer's files are
    // finished, the others stay; the history counts what the finished files
    // hold, or the pictures the list names when none is finished.
    QTRY_COMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
    QCOMPARE(api->requests(kAuftragsliste).size(), 1);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QStringList stays{"1.dat", "3.dat"};
    for (const QString& name : carried)
        stays.removeAll(name);
    QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), stays);
    QCOMPARE(historyItem(aid).value("GesamtMenge").toInt(), carried.contains("1.dat") ? 2 : 4);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// An order the server never got is created again with the document it was
// sent with, kept beside the marker; a marker of an older program kept
// none, and the order is collected from the transfer's order files.
void TestCheckoutTransfer::opening_notListed_sendsTheKeptDocument_data()
{
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("fortsetzen"); // opened by the start's question
    QTest::newRow("kept document, cart opened") << true << false;
    QTest::newRow("kept document, resumed at start") << true << true;
}

void TestCheckoutTransfer::opening_notListed_sendsTheKeptDocument()
{
    QFETCH(bool, kept);
    QFETCH(bool, fortsetzen);
    const QString aid = QStringLiteral("1700000000456");
    QVariantMap sent = document("rechnung");
    sent.insert("Memo", QStringLiteral("wie gesendet"));
    sent.insert("gutschein", QVariantMap{{"code", "FOTO10"}, {"valid", true}});
    QVERIFY(seedTransfer(aid, sent, {"1.dat"}));
    accounttest::storeCredentials(kEmail, kPassword);
    start(fortsetzen);

    QTRY_COMPARE(api->requests(kAuftragNeu).size(), 1);
    const QVariantMap body = bodyOf(api->requests(kAuftragNeu).first());
    QCOMPARE(body.value("Unique").toString(), aid);
    const QVariantMap data = body.value("data").toMap();
    if (kept) {
        QCOMPARE(data, sent);
    } else {
        // Collected from the cart: its one order line, no voucher.
        QCOMPARE(data.value("Orders").toList().size(), 1);
        QVERIFY(!data.contains("gutschein"));
    }
    // What was sent is kept for the next opening, without credentials.
    QCOMPARE(TransferMarker::document(), data);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// The record of an unsettled transfer that cannot be used (cut, of another
// order, missing) is never replaced by an order collected from the cart:
// the server's order list decides, and an order it does not hold goes back
// to the cart to be checked and ordered anew.
void TestCheckoutTransfer::opening_recordUnusable_neverRebuilt_data()
{
    QTest::addColumn<QString>("record"); // what lies in "Auftrag.json"
    QTest::addColumn<int>("status");     // the order list's state; -1: not listed
    const QStringList records{QStringLiteral("cut"), QStringLiteral("other order"), QStringLiteral("missing")};
    for (const QString& record : records) {
        QTest::newRow(qPrintable(record + QStringLiteral(", complete"))) << record << orderlab::kStatusConfirmed;
        QTest::newRow(qPrintable(record + QStringLiteral(", open"))) << record << orderlab::kStatusOpen;
        QTest::newRow(qPrintable(record + QStringLiteral(", not listed"))) << record << -1;
    }
    // An earlier program's marker names no order files: none of the cart is
    // the order's.
    QTest::newRow("missing, marker without files, open") << QStringLiteral("missing, no files")
                                                         << orderlab::kStatusOpen;
    QTest::newRow("missing, marker without files, complete") << QStringLiteral("missing, no files")
                                                             << orderlab::kStatusConfirmed;
}

void TestCheckoutTransfer::opening_recordUnusable_neverRebuilt()
{
    QFETCH(QString, record);
    QFETCH(int, status);
    const QString aid = QStringLiteral("1700000000321");
    QVariantMap sent = document("rechnung");
    sent.insert("summe", 8.65);
    const SeededRecord damage = record == QLatin1String("cut")
        ? SeededRecord::Cut
        : record == QLatin1String("other order")
        ? SeededRecord::OtherOrder
        : (record == QLatin1String("missing") ? SeededRecord::Missing : SeededRecord::MissingWithoutFiles);
    QVERIFY(seedTransfer(aid, sent, {"1.dat"}, damage));
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Unusable);
    // The order files it carries are known only where something beside the
    // marker still names them; otherwise none of the cart is the order's.
    const bool filesKnown = !TransferMarker::files().isEmpty();
    if (damage == SeededRecord::MissingWithoutFiles)
        QVERIFY(!filesKnown);
    // What the order list says of the order: its charge and when it was placed.
    const QDateTime placed(QDate(2026, 2, 20), QTime(9, 30, 15));
    if (status >= 0)
        api->addOrder(kEmail, {{"AID", aid},
                               {"status", status},
                               {"preis", 6.95},
                               {"datum", placed.toSecsSinceEpoch()},
                               {"bilder", 2}});
    accounttest::storeCredentials(kEmail, kPassword);
    start(true);
    QPointer<CartDialog> cart = dialog;

    QTRY_COMPARE(api->requests(kAuftragsliste).size(), 1);
    if (status == orderlab::kStatusConfirmed) {
        // Settled by what the server holds: the history with its charge and
        // date.
        QTRY_VERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
        // The customer learns that it arrived, and that the prints stay in
        // the cart when none of them is known to be the order's.
        QTRY_COMPARE(answerer->count(), filesKnown ? 1 : 2);
        QStringList told;
        for (const kvtest::ModalRecord& box : answerer->records())
            told.append(box.text);
        QVERIFY2(told.contains(kComplete), qPrintable(told.join(QLatin1Char('\n'))));
        if (!filesKnown)
            QVERIFY2(told.join(QLatin1Char('\n')).contains(QStringLiteral("Sie bleiben alle im Warenkorb")),
                     qPrintable(told.join(QLatin1Char('\n'))));
        const QVariantMap item = historyItem(aid);
        QCOMPARE(item.value("Preis").toDouble(), 6.95);
        QCOMPARE(item.value("Datum").toString(),
                 QLocale::c().toString(placed, QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
        QCOMPARE(QFile::exists(QDir(ordersPath()).filePath("1.dat")), !filesKnown);
    } else if (status == orderlab::kStatusOpen) {
        if (filesKnown) {
            // The server holds the order: its pictures go again.
            QTRY_COMPARE(dialog->ui->gbUebertragen->title(), QStringLiteral("Bilder übertragen"));
        } else {
            // None of the cart is known to be the order's: nothing is sent
            // for it, the transfer halts and the customer decides.
            QTRY_COMPARE(dialog->transferOwner()->phase(), TransferState::Halted);
            QCOMPARE(uploads->uploads().size(), 0);
            QCOMPARE(api->requests(kFinish).size(), 0);
            const transferpage::Seen page = transferpage::see(dialog);
            QVERIFY2(page.text().contains(QStringLiteral("lässt sich nicht feststellen")), qPrintable(page.describe()));
        }
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aid);
    } else {
        // Never sent in the customer's name: the orders are back in the cart.
        QVERIFY(answerer->waitForCount(1, 10000));
        QVERIFY2(answerer->last().text.contains(QStringLiteral("erneut")), qPrintable(answerer->last().text));
        QTRY_VERIFY(cart.isNull());
        QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
        QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
        QVERIFY(historyItem(aid).isEmpty());
    }
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// A card or PayPal payment the customer authorised for the order document
// (as the payment steps leave it) and what a release of it names.
static QVariantMap paidDocument(const QString& payment)
{
    QVariantMap sent = document(payment);
    if (payment == QLatin1String("paypal"))
        sent.insert("paypal", QVariantMap{{"AuthorizationID", "AUTH-7"}, {"paymentID", "PAY-7"}, {"payerID", "P-7"}});
    else if (payment == QLatin1String("stripe"))
        sent.insert("stripe", QVariantMap{{"session", "cs_7"}, {"paymentintent", "pi_7"}});
    return sent;
}

// The payments that hold an amount, by "paymenttyp".
static void heldPaymentRows()
{
    QTest::addColumn<QString>("payment");
    QTest::newRow("paypal") << "paypal";
    QTest::newRow("card") << "stripe";
}

static QVariantMap releaseOf(const QString& payment)
{
    if (payment == QLatin1String("paypal"))
        return QVariantMap{{"paypal", QVariantMap{{"AuthorizationID", "AUTH-7"}}}};
    if (payment == QLatin1String("stripe"))
        return QVariantMap{{"stripe", QVariantMap{{"session", "cs_7"}, {"paymentintent", "pi_7"}}}};
    return QVariantMap();
}

// The lab got count cancellations, the last for aid naming release as its
// "data". A failed request before it waits its pause (2 s) first.
static void verifyCancellation(const OrderApiLab& api, int count, const QString& aid, const QVariantMap& release)
{
    QTRY_COMPARE_WITH_TIMEOUT(api.requests(kStorno).size(), count, 15000);
    const QVariantMap body = bodyOf(api.requests(kStorno).last());
    QCOMPARE(body.value("Unique").toString(), aid);
    QCOMPARE(body.value("data").toMap(), release);
}

// The record is lost and the server never got the order: a payment
// authorised for it is released ("kv5storno" with its references, kept
// beside the marker) before the orders go back to the cart. A release that
// fails keeps the order marked; the next opening releases it, once.
void TestCheckoutTransfer::opening_recordLost_releasesHeldPayment_data()
{
    QTest::addColumn<QString>("payment"); // "paymenttyp" of the order document
    QTest::addColumn<int>("failure");     // the first release's HTTP status; 0: answered
    QTest::addColumn<bool>("cancelKept"); // the customer's cancel of the order is kept
    for (const char* payment : {"paypal", "stripe"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, released").arg(QLatin1String(payment)))) << payment << 0 << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, HTTP 500, then the next opening").arg(QLatin1String(payment))))
            << payment << 500 << false;
    }
    QTest::newRow("invoice: nothing to release") << "rechnung" << 0 << false;
    // The customer cancelled it: released the same way, then closed as a
    // cancelled order.
    QTest::newRow("paypal, cancel kept, HTTP 500, then the next opening") << "paypal" << 500 << true;
    QTest::newRow("card, cancel kept, released") << "stripe" << 0 << true;
}

void TestCheckoutTransfer::opening_recordLost_releasesHeldPayment()
{
    QFETCH(QString, payment);
    QFETCH(int, failure);
    QFETCH(bool, cancelKept);
    const QString aid = QStringLiteral("1700000000321");
    const QString orderFile = QDir(ordersPath()).filePath("1.dat");
    QVERIFY(TransferMarker::begin(aid, paidDocument(payment), now.toSecsSinceEpoch(),
                                  {{"1.dat", TransferMarker::fingerprint(orderFile)}}));
    if (payment == QLatin1String("paypal")) {
        // As the PayPal step leaves it; the resume consumes it.
        kvsettings::Settings().setValue("PaypalPayment/AuthorizationID", "AUTH-7");
        kvsettings::Settings().setValue("PaypalPayment/paymentID", "PAY-7");
    }
    QVERIFY(QFile::remove(appData("Auftrag.json")));
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Unusable);
    if (cancelKept)
        QVERIFY(TransferMarker::setCancelWished(aid, TransferMarker::CancelOrigin::Cart));
    if (failure)
        api->queueHttpStatus(kStorno, failure);
    accounttest::storeCredentials(kEmail, kPassword);
    const QVariantMap release = releaseOf(payment);
    start(true);
    QPointer<CartDialog> cart = dialog;
    QTRY_COMPARE(api->requests(kAuftragsliste).size(), 1);

    if (failure) {
        verifyCancellation(*api, 1, aid, release);
        if (QTest::currentTestFailed())
            return;
        // Not released: the order stays marked, the page says why and what
        // follows, and nothing else goes out.
        QTRY_COMPARE(dialog->transferOwner()->phase(), TransferState::NotReleased);
        QVERIFY2(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("noch nicht aufgehoben")),
                 qPrintable(dialog->ui->lbUploadSpeedLabel->text()));
        QVERIFY(dialog->ui->lbErrorLabel->text().contains(QStringLiteral("HTTP 500")));
        QVERIFY(!dialog->ui->pushButton_3->isEnabled());
        QCOMPARE(TransferMarker::id(), aid);
        QCOMPARE(TransferMarker::heldPayment(), release);
        QCOMPARE(TransferMarker::cancelWished(), cancelKept);
        QVERIFY(api->cancellations().isEmpty());
        QCOMPARE(answerer->count(), 0);
        QVERIFY(!kvsettings::Settings().contains("PaypalPayment/AuthorizationID"));
        // The customer closes the cart; the next opening releases it.
        delete dialog.data();
        start(true);
        cart = dialog;
        QTRY_COMPARE(api->requests(kAuftragsliste).size(), 2);
    }
    if (!release.isEmpty())
        verifyCancellation(*api, failure ? 2 : 1, aid, release);
    if (QTest::currentTestFailed())
        return;
    // Given back once the release is acknowledged: the customer reads that
    // the hold is gone, the orders are back in the cart (a cancelled order:
    // that it is cancelled).
    QVERIFY(answerer->waitForCount(1, 10000));
    const QString text = answerer->last().text;
    if (cancelKept) {
        QVERIFY2(text.contains(QStringLiteral("storniert")), qPrintable(text));
    } else {
        QVERIFY2(text.contains(QStringLiteral("erneut")), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("Reservierung")), !release.isEmpty());
    }
    QTRY_VERIFY(cart.isNull());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QVERIFY(QFile::exists(orderFile));
    QVERIFY(historyItem(aid).isEmpty());
    // One release at the lab, naming exactly the payment; nothing created.
    QCOMPARE(api->cancellations().size(), release.isEmpty() ? 0 : 1);
    if (!release.isEmpty()) {
        const QVariantMap cancelled = api->cancellations().first();
        QCOMPARE(cancelled.value("Unique").toString(), aid);
        QCOMPARE(cancelled.value("AuthorizationID").toString(),
                 release.value("paypal").toMap().value("AuthorizationID").toString());
        QCOMPARE(cancelled.value("stripe").toMap(), release.value("stripe").toMap());
    } else {
        QCOMPARE(api->requests(kStorno).size(), 0);
    }
    QVERIFY(api->orders(kEmail).isEmpty());
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

QString TestCheckoutTransfer::startPaid(const QString& payment)
{
    startLoggedIn();
    orderMapOf(dialog).insert("data", paidDocument(payment));
    if (payment == QLatin1String("paypal"))
        dialog->paypalAuthorizationId = QStringLiteral("AUTH-7");
    return aidOf(dialog);
}

// The order placed with a card or PayPal payment, the program ended while
// the server had not got it, and the record lost before the next start:
// the references the release names come from the marker the order road
// wrote, not from anything the first program held.
void TestCheckoutTransfer::opening_recordLostAfterRestart_releasesFromDisk_data()
{
    heldPaymentRows();
}

void TestCheckoutTransfer::opening_recordLostAfterRestart_releasesFromDisk()
{
    QFETCH(QString, payment);
    const QString aid = startPaid(payment);
    api->queueStall(kAuftragNeu);
    order();
    QTRY_COMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(TransferMarker::id(), aid);
    // The program ends with the creation under way; the record is lost.
    delete dialog.data();
    QVERIFY(QFile::remove(appData("Auftrag.json")));
    QVERIFY(api->orders(kEmail).isEmpty());

    start(true);
    QPointer<CartDialog> cart = dialog;
    verifyCancellation(*api, 1, aid, releaseOf(payment));
    if (QTest::currentTestFailed())
        return;
    QVERIFY(answerer->waitForCount(1, 10000));
    QVERIFY2(answerer->last().text.contains(QStringLiteral("Reservierung")), qPrintable(answerer->last().text));
    QTRY_VERIFY(cart.isNull());
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(api->cancellations().size(), 1);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QVERIFY(api->orders(kEmail).isEmpty());
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// The cart's own order, paid by card or PayPal, never reaches the server
// (its creation fails while the customer cancels): the order is not listed,
// and the hold of its payment is released, not left on the account.
void TestCheckoutTransfer::cancel_creationFailed_releasesHeldPayment_data()
{
    heldPaymentRows();
}

void TestCheckoutTransfer::cancel_creationFailed_releasesHeldPayment()
{
    QFETCH(QString, payment);
    const QString aid = startPaid(payment);
    // The creation fails, answered only after the customer has cancelled
    // while it was under way; the order list then does not name the order.
    api->queueReply(kAuftragNeu, LabReply::delayed(4000, LabReply::error(500)));
    order();
    QTRY_COMPARE(api->requests(kAuftragNeu).size(), 1);
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();

    verifyCancellation(*api, 1, aid, releaseOf(payment));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QVERIFY(api->orders(kEmail).isEmpty());
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(api->cancellations().size(), 1);
}

// The record is lost, the server holds the order open and the customer's
// cancel is kept: the cancellation names the payment kept beside the
// marker (an earlier opening consumed "PaypalPayment"), so its hold goes
// with the order.
void TestCheckoutTransfer::cancel_recordLost_namesTheKeptPayment_data()
{
    heldPaymentRows();
}

void TestCheckoutTransfer::cancel_recordLost_namesTheKeptPayment()
{
    QFETCH(QString, payment);
    const QString aid = QStringLiteral("1700000000654");
    QVERIFY(TransferMarker::begin(aid, paidDocument(payment), now.toSecsSinceEpoch(), {}));
    QVERIFY(QFile::remove(appData("Auftrag.json")));
    QVERIFY(TransferMarker::setCancelWished(aid, TransferMarker::CancelOrigin::Cart));
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}});
    accounttest::storeCredentials(kEmail, kPassword);
    start(true);
    QPointer<CartDialog> cart = dialog;
    verifyCancellation(*api, 1, aid, releaseOf(payment));
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(cart.isNull());
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), 9);
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
}

// The local work of a confirmed order of two order files ended after each
// of its steps, as a crash would end it (also between the removals of its
// order files): the next opening finishes it without asking, the history
// holds the order once, and a history already written stays as it was.
void TestCheckoutTransfer::finishInterrupted_nextOpeningFinishesOnce_data()
{
    using Step = TransferOwner::SettleStep;
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("index"); // of the order file removed (counted from 1)
    QTest::newRow("after the record says confirmed") << int(Step::RecordConfirmed) << 0;
    QTest::newRow("after the history") << int(Step::HistoryWritten) << 0;
    QTest::newRow("after the first order file") << int(Step::OrderFileRemoved) << 1;
    QTest::newRow("after the second order file") << int(Step::OrderFileRemoved) << 2;
    QTest::newRow("after the order files") << int(Step::OrderFilesRemoved) << 0;
}

void TestCheckoutTransfer::finishInterrupted_nextOpeningFinishesOnce()
{
    QFETCH(int, step);
    QFETCH(int, index);
    QVERIFY(writeOrderFile(QStringLiteral("2.dat"), {orderLine(preis, QStringLiteral("1001"), 3, QString())}));
    const QString aid = QStringLiteral("1700000000111");
    QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat", "2.dat"}));
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}});
    accounttest::storeCredentials(kEmail, kPassword);
    TransferOwner::setSettleInterruption([step, index](TransferOwner::SettleStep at, int removed) {
        return int(at) == step && removed == index;
    });
    auto restore = qScopeGuard([] { TransferOwner::setSettleInterruption({}); });
    start(true);
    QTRY_COMPARE(api->requests(kAuftragsliste).size(), 1);
    QVERIFY(answerer->waitForCount(1, 10000));
    // The run ends here; what is on disk is all the next one finds.
    delete dialog.data();
    TransferOwner::setSettleInterruption({});
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(TransferMarker::confirmed());
    const QString historyFile = appData("history/history.db");
    const QString archiveFile = appData("history/" + aid + ".dat");
    const QByteArray historyBefore = kvtest::fileBytes(historyFile);
    const QByteArray archiveBefore = kvtest::fileBytes(archiveFile);
    const bool historyWritten = step != int(TransferOwner::SettleStep::RecordConfirmed);
    QCOMPARE(!archiveBefore.isEmpty(), historyWritten);
    // The order files the run removed before it ended.
    const int removed = step == int(TransferOwner::SettleStep::OrderFilesRemoved) ? 2 : index;
    QCOMPARE(QDir(ordersPath()).entryList(QDir::Files).size(), 2 - removed);

    start(true);
    QTRY_VERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    // Nothing asked again: the record said the server confirmed it.
    QCOMPARE(api->requests(kAuftragsliste).size(), 1);
    QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), QStringList());
    QCOMPARE(historyItem(aid).value("GesamtMenge").toInt(), 5);
    const QVariantList items = readJson(historyFile).value("Items").toList();
    QCOMPARE(items.size(), 1);
    QCOMPARE(readJson(archiveFile).value("Orders").toList().size(), 2);
    if (historyWritten) {
        // Written once, by the first run; the next one left it as it was.
        QCOMPARE(kvtest::fileBytes(historyFile), historyBefore);
        QCOMPARE(kvtest::fileBytes(archiveFile), archiveBefore);
    }
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(api->requests(kFinish).size(), 0);
}

// The preparation's worker belongs to the transfer owner; a closed cart
// leaves none behind.
void TestCheckoutTransfer::closedCart_releasesItsPreparation()
{
    const QString aid = QStringLiteral("1700000000222");
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    QVERIFY(seedTransfer(aid, pictureDocument(pictures), {"1.dat"}));
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}});
    uploads->setOpenOrder(kEmail, aid);
    uploads->queueStall();
    accounttest::storeCredentials(kEmail, kPassword);
    start(true);
    QTRY_VERIFY_WITH_TIMEOUT(!transferOwner()->findChildren<ProcessImageWorker*>().isEmpty(), 20000);
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QTRY_VERIFY(transferOwner()->findChildren<ProcessImageWorker*>().isEmpty());
}

// A cart opened while the server does not answer the order list: the
// transfer page says so and asks again at the repeat delay; the customer can
// only close the cart or cancel, nothing of the order can change.
void TestCheckoutTransfer::opening_stateUnknown_asksAgain()
{
    UploadTiming timing;
    timing.repeatDelayMs = 400;
    UploadTiming::setCurrent(timing);
    auto restore = qScopeGuard([] { UploadTiming::reset(); });
    const QString aid = QStringLiteral("1700000000654");
    QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}});
    api->queueHttpStatus(kAuftragsliste, 500);
    api->queueHttpStatus(kAuftragsliste, 500);
    QList<qint64> asked;
    QElapsedTimer clock;
    clock.start();
    const kvtest::ScopedConnection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (request.action() == kAuftragsliste)
                asked.append(clock.elapsed());
        });
    auto disconnectWatch = qScopeGuard([&] { disconnect(watch); });
    accounttest::storeCredentials(kEmail, kPassword);
    start();

    QTRY_COMPARE(asked.size(), 2);
    // While the answer is outstanding: the transfer page with its text, the
    // cancel button, and no way into the wizard.
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
    QVERIFY(dialog->ui->pushButton_3->isVisible() && dialog->ui->pushButton_3->isEnabled());
    QVERIFY(!dialog->ui->ButtonNext->isVisible());
    QVERIFY(!dialog->ui->ButtonBackClose->isVisible());
    QVERIFY(!dialog->ui->ButtonAdd->isVisible());
    QVERIFY(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("Server")));
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);

    // The third question is answered: complete, finished as confirmed.
    QTRY_COMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
    QCOMPARE(asked.size(), 3);
    for (int i = 1; i < asked.size(); ++i)
        QVERIFY2(asked.at(i) - asked.at(i - 1) >= 400, qPrintable(QString::number(asked.at(i) - asked.at(i - 1))));
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(historyItem(aid).value("GesamtMenge").toInt(), 2);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// A cart opened again for a transfer that began before, the server holding
// the order open: the pictures of the order files it carried are sent, and
// once the server confirms, those files are finished, also one changed
// since; an order put into the cart since is not what the server holds and
// stays with its pictures.
void TestCheckoutTransfer::confirmation_finishesOnlyTheTransfersFiles_data()
{
    QTest::addColumn<QStringList>("carried"); // order files of the transfer
    QTest::addColumn<QStringList>("changed"); // of these, changed since it began
    QTest::addColumn<QStringList>("kept");    // "Orders" afterwards
    QTest::addColumn<int>("quantity");        // of the history item

    QTest::newRow("print added since") << QStringList{"1.dat"} << QStringList() << QStringList{"3.dat"} << 2;
    // An order of the transfer is what the server holds, also when its file
    // changed since: it is finished, not left to be ordered a second time.
    QTest::newRow("order changed since") << QStringList{"1.dat", "3.dat"} << QStringList{"3.dat"} << QStringList()
                                         << 3;
    QTest::newRow("both carried") << QStringList{"1.dat", "3.dat"} << QStringList() << QStringList() << 3;
}

void TestCheckoutTransfer::confirmation_finishesOnlyTheTransfersFiles()
{
    QFETCH(QStringList, carried);
    QFETCH(QStringList, changed);
    QFETCH(QStringList, kept);
    QFETCH(int, quantity);

    QVERIFY(dropCartOrder());
    const QMap<QString, QStringList> picturesOf{
        {"1.dat", writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2})},
        {"3.dat", writePictureOrder(fixtures, preis, QStringLiteral("3.dat"), {1})}};
    QStringList sent;
    for (const QString& name : carried)
        sent += picturesOf.value(name);
    QStringList keptImages;
    for (const QString& name : kept)
        keptImages += picturesOf.value(name);
    std::sort(sent.begin(), sent.end());
    std::sort(keptImages.begin(), keptImages.end());
    const QString aid = QStringLiteral("1700000000246");
    QVERIFY(seedTransfer(aid, pictureDocument(sent), carried));
    for (const QString& name : changed) {
        const QString path = QDir(ordersPath()).filePath(name);
        QVariantMap order = readJson(path);
        order.insert("OrderTitel", QStringLiteral("Geändert"));
        QVERIFY(writeFile(path, QJsonDocument::fromVariant(order).toJson()));
    }
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}, {"dokument", pictureDocument(sent)}});
    uploads->setOpenOrder(kEmail, aid);
    accounttest::storeCredentials(kEmail, kPassword);
    start(true);
    QSignalSpy deleted(dialog.data(), &CartDialog::DeleteAllSignal);

    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 20000);
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
    QCOMPARE(uploads->files(aid), sent);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("confirmed").toInt(), 1);
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), kept);
    QCOMPARE(QDir(appData("Images")).entryList(QDir::Files), keptImages);
    QCOMPARE(historyItem(aid).value("GesamtMenge").toInt(), quantity);
    // The customer learns that what stayed is not ordered.
    if (kept.isEmpty()) {
        QCOMPARE(answerer->count(), 0);
    } else {
        QVERIFY(answerer->waitForCount(1, 10000));
        QCOMPARE(answerer->last().title, QStringLiteral("Warenkorb"));
        QVERIFY(answerer->last().text.contains(QStringLiteral("neu bestellt")));
    }
}

void TestCheckoutTransfer::confirmation_refused_keepsEverything()
{
    startWithPictures({2});
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    QSignalSpy deleted(dialog.data(), &CartDialog::DeleteAllSignal);
    api->queueSuccess(kFinish, {{"status", false}});
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));

    QVERIFY(answerer->waitForCount(1, 20000));
    QCOMPARE(answerer->last().title, QStringLiteral("Fehler"));
    QCOMPARE(answerer->last().text,
             QStringLiteral("Der Auftrag konnte nicht übertragen werden. Fehler beim abschließen des Uploads."));
    QCOMPARE(api->requests(kFinish).size(), 1);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aidOf(dialog));
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
    QVERIFY(QFile::exists(appData("Images/a.jpg")));
    QVERIFY(QFile::exists(appData("Images/" + pictures.first())));
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
}

void TestCheckoutTransfer::confirmation_strayReplyIgnored()
{
    // A confirming reply to a login request deletes nothing.
    api->queueSuccess(kGetAdress, {{"action", kFinish}, {"status", true}});
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    accounttest::storeCredentials(kEmail, kPassword);
    start();
    QSignalSpy deleted(dialog.data(), &CartDialog::DeleteAllSignal);
    QTRY_COMPARE(api->requests(kGetAdress).size(), 1);
    QTRY_VERIFY(!QApplication::overrideCursor());
    QTest::qWait(200);
    QCOMPARE(deleted.count(), 0);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
    QVERIFY(QFile::exists(appData("Images/a.jpg")));
}

// ---- history ----------------------------------------------------------------

// A confirmed transfer goes into the local history: one item with the
// charge the customer confirmed, the moment the order was placed and the
// pieces of its order files, and the archive of those files.
void TestCheckoutTransfer::history_data()
{
    // Order files of one transfer, each a list of quantities; with a title
    // or none, and the title the item shows.
    QTest::addColumn<QList<QList<int>>>("files");
    QTest::addColumn<bool>("titled");
    QTest::addColumn<QString>("titel");
    QTest::addColumn<int>("gesamtMenge");
    QTest::newRow("first order") << QList<QList<int>>{{1}} << true << "Urlaub" << 1;
    QTest::newRow("two files of 3 and 5") << QList<QList<int>>{{1, 1, 1}, {1, 1, 1, 1, 1}} << true << "Urlaub" << 8;
    QTest::newRow("quantity 4") << QList<QList<int>>{{4}} << true << "Urlaub" << 4;
    QTest::newRow("no title") << QList<QList<int>>{{2}} << false << "Internetbestellung" << 2;
}

void TestCheckoutTransfer::history()
{
    QFETCH(QList<QList<int>>, files);
    QFETCH(bool, titled);
    QFETCH(QString, titel);
    QFETCH(int, gesamtMenge);
    QVERIFY(QFile::remove(QDir(ordersPath()).filePath("1.dat")));
    QVariantList orders;
    for (int i = 0; i < files.size(); ++i) {
        const QString name = QStringLiteral("%1.dat").arg(i + 1);
        const QStringList written = writePictureOrder(fixtures, preis, name, files.at(i),
                                                      QVariantMap{{"OrderTitel", QStringLiteral("Urlaub")}});
        QVERIFY(!written.isEmpty());
        pictures += written;
        const QString path = QDir(ordersPath()).filePath(name);
        QVariantMap order = readJson(path);
        if (!titled) {
            order.remove("OrderTitel");
            QVERIFY(writeFile(path, QJsonDocument::fromVariant(order).toJson()));
        }
        orders.append(order);
    }
    startLoggedIn();
    // The summary's charge, of prices without VAT.
    QVariantMap sent = pictureDocument(pictures, QStringLiteral("rechnung"), 19.9);
    QVariantList entries = sent.value("Orders").toList();
    for (QVariant& entry : entries) {
        QVariantMap map = entry.toMap();
        map.insert("Netto", true);
        entry = map;
    }
    sent.insert("Orders", entries);
    QVERIFY(orderToUpload(dialog, sent));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    const QString aid = aidOf(dialog);

    const QVariantList items = readJson(appData("history/history.db")).value("Items").toList();
    QCOMPARE(items.size(), 1);
    const QVariantMap item = items.first().toMap();
    QCOMPARE(item.value("AID").toString(), aid);
    QCOMPARE(item.value("Preis").toDouble(), 19.9);
    QCOMPARE(item.value("GesamtMenge").toInt(), gesamtMenge);
    QCOMPARE(item.value("netto").toBool(), true);
    QVERIFY(!item.contains("Status"));
    QCOMPARE(item.value("Titel").toString(), titel);
    // Dated when the order was placed, as it was sent.
    const qint64 placed = bodyOf(api->requests(kAuftragNeu).first()).value("Date").toLongLong();
    QCOMPARE(item.value("Datum").toString(),
             QLocale::c().toString(QDateTime::fromSecsSinceEpoch(placed), QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));

    QCOMPARE(readJson(appData("history/" + aid + ".dat")).value("Orders").toList(), orders);
}

void TestCheckoutTransfer::history_replacesServerItem()
{
    // The history dialog took the order from the server's list before this
    // cart confirmed it; other items stay in their order.
    startWithPictures({3});
    const QString aid = aidOf(dialog);
    const QVariantList items{
        QVariantMap{{"AID", "1"}, {"GesamtMenge", 7}},
        QVariantMap{{"AID", aid}, {"GesamtMenge", 2}, {"Status", 3}, {"lastchange", 5}},
        QVariantMap{{"AID", "2"}, {"GesamtMenge", 9}},
    };
    QVERIFY(writeFile(appData("history/history.db"),
                      QJsonDocument::fromVariant(QVariantMap{{"Items", items}, {"Version", 2}}).toJson()));
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);

    const QVariantMap history = readJson(appData("history/history.db"));
    QCOMPARE(history.value("Version").toInt(), 2);
    const QVariantList after = history.value("Items").toList();
    QCOMPARE(after.size(), 3);
    QCOMPARE(after.at(0).toMap().value("AID").toString(), QStringLiteral("1"));
    QCOMPARE(after.at(1).toMap().value("AID").toString(), QStringLiteral("2"));
    const QVariantMap item = after.at(2).toMap();
    QCOMPARE(item.value("AID").toString(), aid);
    QCOMPARE(item.value("GesamtMenge").toInt(), 3);
    QVERIFY(!item.contains("Status"));
    QVERIFY(!item.contains("lastchange"));
}

// An order id that is no number names no file of the history, wherever it
// would point.
void TestCheckoutTransfer::history_unsafeIdNamesNoArchive()
{
    startWithPictures({1});
    const QString unsafe = QStringLiteral("../x");
    orderMapOf(dialog).insert("Unique", unsafe);
    // A server that takes such an id (the lab's refuses it).
    api->queueSuccess(kAuftragNeu, {{"success", true}});
    uploads->setOpenOrder(kEmail, QStringLiteral("x"));
    api->queueSuccess(kFinish, {{"status", true}});
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);
    QCOMPARE(bodyOf(api->requests(kFinish).first()).value("Unique").toString(), unsafe);
    QCOMPARE(uploads->files(QStringLiteral("x")), pictures);
    QVERIFY(!QFile::exists(appData("x.dat")));
    QVERIFY(!QFile::exists(appData("history/x.dat")));
    QCOMPARE(QDir(appData("history")).entryList({"*.dat"}, QDir::Files), QStringList());
    QVERIFY(historyItem(unsafe).isEmpty());
}

// ---- cancel -----------------------------------------------------------------

void TestCheckoutTransfer::cancel_questionDeclined_data()
{
    QTest::addColumn<QString>("answer");
    QTest::newRow("fortsetzen") << QStringLiteral("fortsetzen");
    // The keys as the customer presses them on the box.
    QTest::newRow("Enter") << kvtest::ModalAnswerer::Enter;
    QTest::newRow("Escape") << kvtest::ModalAnswerer::Escape;
    QTest::newRow("dismissed") << kvtest::ModalAnswerer::Reject;
}

void TestCheckoutTransfer::cancel_questionDeclined()
{
    QFETCH(QString, answer);
    // The pictures are being sent: "abbrechen" would stop that and send the
    // cancellation at once.
    QVERIFY(uploadingCart());
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    answerer->answerNext(answer);
    dialog->ui->pushButton_3->click();

    QVERIFY(answerer->waitForCount(1));
    const kvtest::ModalRecord box = answerer->last();
    QCOMPARE(box.title, QStringLiteral("Auftrag abbrechen..."));
    QCOMPARE(box.text, QStringLiteral("Möchten Sie die Übertragung wirklich abbrechen ?<br>Bisher übertragene Daten "
                                      "gehen dabei verloren !"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QVERIFY(box.buttons.contains(QStringLiteral("abbrechen")));
    QVERIFY(box.buttons.contains(QStringLiteral("fortsetzen")));
    // Going on is the button that looks like OK and the one Enter presses.
    QCOMPARE(box.defaultButton, QStringLiteral("fortsetzen"));
    QCOMPARE(box.acceptButtons, QStringList{QStringLiteral("fortsetzen")});
    QVERIFY(!box.unexpected);
    QTest::qWait(200);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QVERIFY(dialog);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aidOf(dialog));
    QVERIFY(!TransferMarker::cancelWished());
}

// "Auftrag abbrechen" asks first, and warns of lost data only where the
// order may be at the server: not after nothing was sent because the order
// could not be stored, nor after the server refused it.
void TestCheckoutTransfer::cancel_questionWarnsOnlyOfWhatCanBeLost_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("warns");
    QTest::newRow("nothing sent: the order could not be stored") << QStringLiteral("not stored") << false;
    QTest::newRow("the order refused by the server") << QStringLiteral("refused") << false;
    QTest::newRow("the pictures on their way") << QStringLiteral("uploading") << true;
}

void TestCheckoutTransfer::cancel_questionWarnsOnlyOfWhatCanBeLost()
{
    QFETCH(QString, situation);
    QFETCH(bool, warns);
    if (situation == QLatin1String("uploading")) {
        QVERIFY(uploadingCart());
    } else {
        startLoggedIn();
        orderMapOf(dialog).insert("data", document("rechnung"));
        if (situation == QLatin1String("refused")) {
            api->queueSuccess(kAuftragNeu, {{"success", false}, {"errors", "X"}});
        } else {
            // Where the record goes, a folder with a file in it: the order
            // cannot be stored, and so it is not sent.
            const QString record = appData("Auftrag.json");
            QVERIFY(QDir().mkpath(record));
            QVERIFY(writeFile(record + QStringLiteral("/belegt"), "x"));
        }
        order();
        QTRY_COMPARE_WITH_TIMEOUT(dialog->transferOwner()->phase(), TransferState::NotCreated, 20000);
        if (situation == QLatin1String("refused"))
            QVERIFY(answerer->waitForCount(1));
        else
            QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    }
    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("fortsetzen"));
    dialog->ui->pushButton_3->click();
    QVERIFY(answerer->waitForCount(boxes + 1));
    const kvtest::ModalRecord box = answerer->last();
    QCOMPARE(box.title, QStringLiteral("Auftrag abbrechen..."));
    if (warns) {
        QCOMPARE(box.text, QStringLiteral("Möchten Sie die Übertragung wirklich abbrechen ?<br>Bisher übertragene "
                                          "Daten gehen dabei verloren !"));
    } else {
        QVERIFY2(!box.text.contains(QStringLiteral("verloren")), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("Ihre Bilder bleiben im Warenkorb")), qPrintable(box.text));
    }
    // "fortsetzen" changes nothing.
    QTest::qWait(200);
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(api->requests(kStorno).size(), 0);
}

void TestCheckoutTransfer::cancel_request_data()
{
    // The order document carries a PayPal and a card payment; its
    // "paymenttyp" says which one was authorised and is released.
    QTest::addColumn<QString>("paymenttyp");
    QTest::addColumn<bool>("testmode");
    QTest::addColumn<QVariantMap>("data");
    QTest::newRow("paypal") << "paypal" << false
                            << QVariantMap{{"paypal", QVariantMap{{"AuthorizationID", "AUTH-9"}}}};
    QTest::newRow("card") << "stripe" << false
                          << QVariantMap{{"stripe", QVariantMap{{"session", "cs_1"}, {"paymentintent", "pi_1"}}}};
    QTest::newRow("invoice, test mode") << "rechnung" << true << QVariantMap();
}

void TestCheckoutTransfer::cancel_request()
{
    QFETCH(QString, paymenttyp);
    QFETCH(bool, testmode);
    QFETCH(QVariantMap, data);
    kvsettings::Settings().setValue("Debug/PaymentTestmode", testmode);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    QVERIFY(uploadingCart({{"paymenttyp", paymenttyp},
                           {"paypal", QVariantMap{{"AuthorizationID", "AUTH-9"}, {"paymentID", "PAY-9"}}},
                           {"stripe", QVariantMap{{"session", "cs_1"}, {"paymentintent", "pi_1"}}}}));
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();

    QTRY_COMPARE(api->requests(kStorno).size(), 1);
    const QVariantMap body = bodyOf(api->requests(kStorno).first());
    QCOMPARE(body.value("Unique").toString(), aidOf(dialog));
    QCOMPARE(body.value("token").toString(), tokenOf(dialog));
    QCOMPARE(body.contains("testmode"), testmode);
    QCOMPARE(body.contains("data"), !data.isEmpty());
    QCOMPARE(body.value("data").toMap(), data);
    // A refused cancel leaves the transfer as it is.
    QVERIFY(answerer->waitForCount(2, 10000));
    QVERIFY(dialog);
}

// "Auftrag abbrechen" during the upload: the wish is on disk before the
// cancel goes out, the upload stops with it (no picture reaches the server
// after the cancel left) and the cancelled order closes the cart. A wish
// that cannot be kept is said so, and nothing is cancelled.
void TestCheckoutTransfer::cancel_duringUpload_data()
{
    QTest::addColumn<bool>("wishKept");
    QTest::newRow("cancelled, no picture after it") << true;
    QTest::newRow("the wish cannot be kept: nothing sent") << false;
}

void TestCheckoutTransfer::cancel_duringUpload()
{
    QFETCH(bool, wishKept);
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {1, 1, 1});
    QVERIFY(pictures.size() == 3);
    startLoggedIn();
    // The first picture arrives; its answer is on its way while the customer
    // cancels, and the cancel's answer comes later still.
    uploads->queueHeldAfterStoring(1500);
    api->holdReplyAfterHandling(kStorno, 4000);
    QVERIFY(orderToUpload(dialog, pictureDocument(pictures)));
    QTRY_COMPARE_WITH_TIMEOUT(uploads->uploads().size(), 1, 20000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Uploading);
    const QString aid = aidOf(dialog);
    if (!wishKept) {
        // Where the record lies, a folder with a file in it: the record
        // cannot be written.
        const QString record = appData("Auftrag.json");
        QVERIFY(QFile::remove(record));
        QVERIFY(QDir().mkpath(record));
        QVERIFY(writeFile(record + QStringLiteral("/belegt"), "x"));
    }
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();

    if (!wishKept) {
        QVERIFY(answerer->waitForCount(2));
        QCOMPARE(answerer->last().title, QStringLiteral("Stornierung nicht gesendet"));
        QVERIFY2(answerer->last().text.startsWith(
                     QStringLiteral("Die Stornierung konnte nicht gespeichert werden und wurde deshalb nicht gesendet.")),
                 qPrintable(answerer->last().text));
        // The transfer goes on; nothing is cancelled.
        QTest::qWait(500);
        QCOMPARE(api->requests(kStorno).size(), 0);
        QVERIFY(dialog);
        QCOMPARE(dialog->transferOwner()->state().cancelWanted(), false);
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aid);
        return;
    }
    QTRY_COMPARE(api->requests(kStorno).size(), 1);
    const QDateTime cancelLeft = api->requests(kStorno).first().arrival;
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 20000);
    // The upload stopped when the cancel went out: only the picture that had
    // arrived before it.
    QCOMPARE(uploads->uploads().size(), 1);
    for (const UploadLab::Upload& upload : uploads->uploads())
        QVERIFY2(upload.time <= cancelLeft, qPrintable(upload.fileName));
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    QCOMPARE(api->cancellations().size(), 1);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), 9);
}

// The question of "Auftrag abbrechen" is open while the transfer goes on
// behind it. Left open, it goes by itself once the order is confirmed, as
// answered "fortsetzen": the done page never stands under a question about
// a transfer that is over, and no cancel goes out. Answered before the
// end, it does what the customer chose; "abbrechen" given while the
// confirmation is on its way meets the transfer as it ends.
void TestCheckoutTransfer::cancel_questionWhileTheTransferEnds_data()
{
    QTest::addColumn<QString>("answer");       // the customer's answer; empty: none
    QTest::addColumn<bool>("whileUploading");  // answered while the picture goes, else while the confirmation's reply is on its way
    QTest::addColumn<int>("heldMs");           // how long the lab holds the picture's answer
    QTest::addColumn<int>("replyDelayMs");     // how late the confirmation's reply comes
    QTest::addColumn<bool>("confirmed");       // the lab confirms the order
    QTest::addColumn<bool>("cancelled");       // the order ends cancelled
    QTest::addColumn<QString>("told");         // the box after the question; empty: none
    // The held answers are long enough for a busy machine to answer within them.
    QTest::newRow("left open: it goes with the confirmed transfer")
        << QString() << false << 1500 << 0 << true << false << QString();
    QTest::newRow("fortsetzen while uploading, then confirmed")
        << QStringLiteral("fortsetzen") << true << 6000 << 0 << true << false << QString();
    QTest::newRow("abbrechen while uploading: cancelled")
        << QStringLiteral("abbrechen") << true << 6000 << 0 << true << true << QString();
    QTest::newRow("abbrechen, then confirmed: too late")
        << QStringLiteral("abbrechen") << false << 1500 << 1500 << true << false << kTooLate;
    QTest::newRow("abbrechen, then refused: cancelled")
        << QStringLiteral("abbrechen") << false << 1500 << 1500 << false << true << QString();
}

void TestCheckoutTransfer::cancel_questionWhileTheTransferEnds()
{
    QFETCH(QString, answer);
    QFETCH(bool, whileUploading);
    QFETCH(int, heldMs);
    QFETCH(int, replyDelayMs);
    QFETCH(bool, confirmed);
    QFETCH(bool, cancelled);
    QFETCH(QString, told);
    const QString title = QStringLiteral("Auftrag abbrechen...");
    // The upload's picture arrives; its answer comes a little later, while
    // the question is open.
    uploads->queueHeldAfterStoring(heldMs);
    api->queueReply(kFinish, LabReply::delayed(replyDelayMs, LabReply::json(QVariantMap{{"action", kFinish},
                                                                                       {"status", confirmed}})));
    QVERIFY(uploadingCart());
    const QString aid = aidOf(dialog);
    TransferOwner* owner = dialog->transferOwner();

    // Whether the question stood over the done page when it came, and since
    // when that page shows.
    int questionOverDone = -1;
    QElapsedTimer doneShown;
    connect(dialog->ui->stackedWidget, &QStackedWidget::currentChanged, dialog.data(), [&](int) {
        if (dialog->ui->stackedWidget->currentWidget() != dialog->ui->pageFinish || questionOverDone >= 0)
            return;
        questionOverDone = openBox(title) ? 1 : 0;
        doneShown.start();
    });

    // The test answers the question itself, when the row says; every box
    // after it is answered "OK".
    answerer.reset();
    QPointer<QMessageBox> question;
    bool seen = false;
    bool goneByItself = false;
    bool letGo = false;
    TransferState::Phase answeredIn = TransferState::Idle;
    QElapsedTimer waited;
    QTimer driver;
    driver.setInterval(20);
    const auto answerTheRest = [this] {
        answerer = std::make_unique<kvtest::ModalAnswerer>();
        answerer->answerAll(QStringLiteral("OK"));
    };
    connect(&driver, &QTimer::timeout, this, [&] {
        if (!seen) {
            question = openBox(title);
            seen = !question.isNull();
            waited.start();
            return;
        }
        if (!question || !question->isVisible()) {
            driver.stop();
            goneByItself = true;
            answerTheRest();
            return;
        }
        const bool ready = !answer.isEmpty() && (whileUploading || api->requests(kFinish).size() == 1);
        // A question that stays: the transfer never got where the row
        // wanted it, or it stands over the done page. Let go.
        const bool stuck = waited.hasExpired(30000) || (doneShown.isValid() && doneShown.hasExpired(3000));
        if (!ready && !stuck)
            return;
        driver.stop();
        letGo = !ready;
        answeredIn = owner->phase();
        answerTheRest();
        buttonOf(question, ready ? answer : QStringLiteral("fortsetzen"))->click();
    });
    driver.start();
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(!driver.isActive(), 10000);
    QVERIFY(seen);
    QVERIFY(answerer);
    QVERIFY2(!letGo, "the question stayed open");
    QCOMPARE(goneByItself, answer.isEmpty());
    if (!answer.isEmpty())
        QCOMPARE(answeredIn, whileUploading ? TransferState::Uploading : TransferState::Confirming);

    if (!cancelled) {
        QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);
        QCOMPARE(questionOverDone, 0);
        if (told.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(answerer->count(), 0);
        } else {
            // A cancel wished while the confirmation was on its way came
            // too late, and the customer learns so.
            QVERIFY(answerer->waitForCount(1, 10000));
            QCOMPARE(answerer->last().text, told);
            QCOMPARE(answerer->last().icon, QMessageBox::Information);
            QTest::qWait(300);
            QCOMPARE(answerer->count(), 1);
        }
        QVERIFY(dialog);
        QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
        QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
        QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), QStringList());
        QCOMPARE(api->requests(kStorno).size(), 0);
        QCOMPARE(api->requests(kFinish).size(), 1);
        QVERIFY(!historyItem(aid).isEmpty());
    } else {
        // The cancel goes out and the cancelled order closes the cart.
        QTRY_COMPARE(api->requests(kStorno).size(), 1);
        QTRY_VERIFY(!dialog);
        QCOMPARE(api->cancellations().size(), 1);
        QCOMPARE(orderlab::order(*api, kEmail, aid).value("status").toInt(), 9);
        QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
        QCOMPARE(answerer->count(), 0);
    }
}

// ---- resume -----------------------------------------------------------------

// "Auftrag abbrechen" asked while the order is created, and the
// preparation then finds a damaged picture: the program cancels the order
// itself. The question asks about a cancel the customer can no longer
// choose: it is gone before that cancel goes out, closed it answers
// "fortsetzen" (no second cancel), and "Auftrag storniert" never stands
// beside it.
void TestCheckoutTransfer::cancel_questionGoesWhenADamagedPictureCancels()
{
    const ProbeOrder made = writeProbeOrder(fixtures, preis, QStringLiteral("truncated"));
    QVERIFY(!made.probe.isEmpty());
    const QString aid = startPaid(QStringLiteral("rechnung"));
    // The creation's answer and the cancel's come late: time to ask, and to look.
    api->holdReplyAfterHandling(kAuftragNeu, 1500);
    api->holdReplyAfterHandling(kStorno, 1500);
    const QString title = QStringLiteral("Auftrag abbrechen...");
    // The test watches the boxes itself until "Auftrag storniert" shows.
    answerer.reset();
    bool asked = false;
    bool openWhileCancelling = false;
    bool openBesideTold = false;
    QString told;
    QTimer driver;
    driver.setInterval(5);
    connect(&driver, &QTimer::timeout, this, [&] {
        QMessageBox* question = openBox(title);
        asked = asked || question;
        if (question && dialog && dialog->transferOwner()->phase() == TransferState::Cancelling)
            openWhileCancelling = true;
        QMessageBox* cancelled = openBox(QStringLiteral("Auftrag storniert"));
        if (!cancelled)
            return;
        driver.stop();
        openBesideTold = question != nullptr;
        told = cancelled->text();
        answerer = std::make_unique<kvtest::ModalAnswerer>();
        answerer->answerAll(QStringLiteral("OK"));
    });
    order();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kAuftragNeu).size(), 1, 20000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Creating);
    driver.start();
    // The question stays open while the transfer goes on behind it.
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(!told.isEmpty(), 20000);
    QVERIFY(asked);
    QVERIFY2(!openWhileCancelling, "the question stood while the program's cancel was under way");
    QVERIFY2(!openBesideTold, "the question stood beside \"Auftrag storniert\"");
    QVERIFY2(told.contains(made.probe), qPrintable(told));
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 20000);
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(api->cancellations().size(), 1);
    QCOMPARE(api->cancellations().first().value(QStringLiteral("Unique")).toString(), aid);
}

void TestCheckoutTransfer::resume_data()
{
    // The payment references an older program kept in the settings; what
    // the transfer's confirmation carries of them.
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("sofortAid");
    QTest::addColumn<bool>("sofortBoxes");
    QTest::addColumn<QVariantMap>("confirmData");
    QTest::newRow("paypal") << "AUTH-7" << QString() << false
                            << QVariantMap{{"paypal", QVariantMap{{"AuthorizationID", "AUTH-7"}, {"paymentID", "PAY-7"}}}};
    QTest::newRow("instant transfer") << QString() << "17-4711" << true << QVariantMap{{"sofort", true}};
    QTest::newRow("neither") << QString() << QString() << false << QVariantMap();
}

void TestCheckoutTransfer::resume()
{
    QFETCH(QString, authorization);
    QFETCH(QString, sofortAid);
    QFETCH(bool, sofortBoxes);
    QFETCH(QVariantMap, confirmData);
    const QString aid = QStringLiteral("1700000000789");
    pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    // The record of an older program: the document without its payment.
    QVariantMap sent = pictureDocument(pictures);
    sent.remove("paymenttyp");
    QVERIFY(seedTransfer(aid, sent, {"1.dat"}));
    kvsettings::Settings settings;
    if (!authorization.isEmpty()) {
        settings.setValue("PaypalPayment/AuthorizationID", authorization);
        settings.setValue("PaypalPayment/paymentID", QStringLiteral("PAY-7"));
    }
    if (!sofortAid.isEmpty()) {
        settings.setValue("SofortPayment/aid", sofortAid);
        settings.setValue("SofortPayment/summe", QStringLiteral("12.50"));
    }
    settings.sync();
    accounttest::storeCredentials(kEmail, kPassword);
    // The server holds the order open.
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}, {"dokument", sent}});
    uploads->setOpenOrder(kEmail, aid);
    start(true);

    QCOMPARE(dialog->transferOwner()->orderId(), aid);
    QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
    QVERIFY(!dialog->ui->ButtonNext->isEnabled());
    QVERIFY(!dialog->ui->ButtonBackClose->isEnabled());
    QVERIFY(dialog->ui->ButtonAdd->isHidden());
    QVERIFY(dialog->ui->ButtonNext->isHidden());
    QVERIFY(dialog->ui->ButtonBackClose->isHidden());
    QCOMPARE(dialog->ui->gbSofortueberweisung->isVisibleTo(dialog->ui->pageUpload), sofortBoxes);
    QCOMPARE(dialog->ui->gbSofortueberweisung_2->isVisibleTo(dialog->ui->pageFinish), sofortBoxes);
    kvsettings::Settings after;
    QVERIFY(after.childGroups().contains("SofortPayment") == !sofortAid.isEmpty());
    QVERIFY(!after.childGroups().contains("PaypalPayment"));

    QTRY_VERIFY(api->requests(kGetAdress).size() >= 1);
    // The login reply does not open a way out of the transfer page.
    QTRY_VERIFY(dialog->angemeldet);
    QVERIFY(dialog->ui->ButtonNext->isHidden());
    // The pictures go, and the confirmation names the payment kept.
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 1, 20000);
    QCOMPARE(bodyOf(api->requests(kFinish).first()).value("data").toMap(), confirmData);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 20000);
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

void TestCheckoutTransfer::resume_serverDecides_data()
{
    // The state of the order in the customer's list (-1: not listed).
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("complete");
    QTest::newRow("confirmed") << orderlab::kStatusConfirmed << true;
    QTest::newRow("in production") << 5 << true;
    QTest::newRow("paid") << 13 << true;
    QTest::newRow("open") << orderlab::kStatusOpen << false;
    QTest::newRow("picture data incomplete") << 12 << false;
    // The server never got the order: it is created again with its id.
    QTest::newRow("not listed") << -1 << false;
}

void TestCheckoutTransfer::resume_serverDecides()
{
    QFETCH(int, status);
    QFETCH(bool, complete);
    const QString aid = QStringLiteral("1700000000789");
    if (status >= 0)
        api->addOrder(kEmail, {{"AID", aid}, {"status", status}});
    QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
    // The order's working copy, a file prepared of it before the program
    // ended, and files of no order.
    const QStringList carried = QDir(appData("Images")).entryList(QDir::Files);
    QCOMPARE(carried.size(), 1);
    QVERIFY(writeFile(appData("tmp/" + QFileInfo(carried.first()).completeBaseName()), "prepared"));
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    QVERIFY(writeFile(appData("tmp/a_1_2_3_4"), "prepared"));
    accounttest::storeCredentials(kEmail, kPassword);
    start(true);
    QSignalSpy deleted(dialog.data(), &CartDialog::DeleteAllSignal);

    QTRY_COMPARE(api->requests(kAuftragsliste).size(), 1);
    QCOMPARE(bodyOf(api->requests(kAuftragsliste).first()).value("data").toMap(),
             (QVariantMap{{"filter", QVariantMap()}}));
    if (complete) {
        // Finished as a confirmed transfer, and the customer is told.
        QVERIFY(answerer->waitForCount(1, 10000));
        QCOMPARE(answerer->last().text, kComplete);
        QCOMPARE(deleted.count(), 1);
        QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish);
        // The server holds every picture: the transfer page says so.
        QCOMPARE(dialog->ui->progressBar->value(), 100);
        QCOMPARE(dialog->ui->progressBar->text(), QStringLiteral("100%"));
        QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
        QCOMPARE(QDir(ordersPath()).entryList(QDir::Files), QStringList());
        // The order's own files go, the others stay.
        QCOMPARE(QDir(appData("Images")).entryList(QDir::Files), QStringList{"a.jpg"});
        QCOMPARE(QDir(appData("tmp")).entryList(QDir::Files), QStringList{"a_1_2_3_4"});
        QCOMPARE(historyItem(aid).value("GesamtMenge").toInt(), 2);
        QTest::qWait(300);
        // No picture is prepared or sent again.
        QCOMPARE(api->requests(kFinish).size(), 0);
        QVERIFY(dialog->ui->gbUebertragen->title() != QStringLiteral("Bilder vorbereiten"));
        QVERIFY(dialog->ui->gbUebertragen->title() != QStringLiteral("Bilder übertragen"));
    } else {
        // The transfer goes on: the pictures are prepared again.
        QTRY_COMPARE(dialog->ui->gbUebertragen->title(), QStringLiteral("Bilder übertragen"));
        QCOMPARE(deleted.count(), 0);
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aid);
        QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
        QVERIFY(historyItem(aid).isEmpty());
    }
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(api->requests(kAuftragNeu).size(), status == -1 ? 1 : 0);
    if (status == -1)
        QCOMPARE(bodyOf(api->requests(kAuftragNeu).first()).value("Unique").toString(), aid);
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// "abbrechen" answered while the creation or the confirmation is on its way
// is kept for the answer; the page says so at once, promising only what
// follows for sure, and the button is not offered twice. The creation's
// answer is followed by the cancel; a confirmation the server takes makes
// the order complete, and it is carried out: no cancel goes, the page
// never said one would, and the box says so.
void TestCheckoutTransfer::cancel_wishShownAtOnce_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("wished");
    QTest::newRow("creation under way")
        << kAuftragNeu
        << QStringLiteral("Stornierung gewünscht: Nimmt der Server den Auftrag an, wird danach die Stornierung "
                          "gesendet. Nimmt er sie an, wird der Auftrag storniert; lehnt er sie ab, wird der Auftrag "
                          "übertragen und ausgeführt.");
    QTest::newRow("confirmation under way")
        << kFinish
        << QStringLiteral("Stornierung gewünscht: Der Abschluss des Auftrags ist schon unterwegs. Nimmt der Server "
                          "ihn an, ist der Auftrag vollständig übertragen und wird ausgeführt; sonst wird er "
                          "storniert, sobald der Server geantwortet hat ...");
}

void TestCheckoutTransfer::cancel_wishShownAtOnce()
{
    QFETCH(QString, request);
    QFETCH(QString, wished);
    startWithPictures({1});
    orderMapOf(dialog).insert("data", pictureDocument(pictures));
    api->holdReplyAfterHandling(request, 2000);
    order();
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(request).size(), 1, 20000);
    PageTextsSeen page(dialog);
    page.start();
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QVERIFY(answerer->waitForCount(1));
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), wished);
    QVERIFY(!dialog->ui->pushButton_3->isEnabled());
    QCOMPARE(api->requests(request).size(), 1);

    // The answer decides.
    const QString aid = aidOf(dialog);
    if (request == kAuftragNeu) {
        QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 20000);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(answerer->count(), 2, 20000);
    page.stop();
    QCOMPARE(answerer->last().text, kTooLate);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value(QStringLiteral("status")).toInt(), orderlab::kStatusConfirmed);
    // Nothing the page said promised the cancel that did not go.
    for (const QString& text : std::as_const(page.shown))
        QVERIFY2(!text.contains(QStringLiteral("Der Auftrag wird storniert, sobald")), qPrintable(page.said()));
}

// The server refuses the confirmation for its login (the token expired),
// and "abbrechen" is answered while the new login is awaited. The cancel
// goes once the login answers, and the server refuses it: the confirmation
// goes again and the order is carried out. The page said so while it
// waited, and never that the order would be cancelled.
void TestCheckoutTransfer::cancel_duringTheRelogin_refusedAndCarriedOut()
{
    startWithPictures({1});
    orderMapOf(dialog).insert("data", pictureDocument(pictures));
    api->queueError(kFinish, 2, QStringLiteral("Token abgelaufen"));
    api->holdReplyAfterHandling(kGetAdress, 3000);
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    // "abbrechen" as soon as the new login reaches the lab, whose answer
    // it holds meanwhile.
    const int loginsBefore = api->requests(kGetAdress).size();
    bool asked = false;
    PageTextsSeen page(dialog);
    const QMetaObject::Connection watch = connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
        if (request.action() != kGetAdress || asked || !dialog)
            return;
        asked = true;
        QTimer::singleShot(0, dialog.data(), [&] {
            page.start();
            answerer->answerNext(QStringLiteral("abbrechen"));
            dialog->ui->pushButton_3->click();
        });
    });
    const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
    order();
    QTRY_VERIFY_WITH_TIMEOUT(asked, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->transferOwner()->state().cancelWanted(), 20000);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::Relogging);
    QCOMPARE(api->requests(kGetAdress).size(), loginsBefore + 1);
    const QString wished = QStringLiteral("Stornierung gewünscht: Nach der erneuten Anmeldung beim Server wird die "
                                          "Stornierung gesendet. Nimmt der Server sie an, wird der Auftrag storniert; "
                                          "lehnt er sie ab, wird der Auftrag weiter übertragen und ausgeführt.");
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), wished);
    QVERIFY(!dialog->ui->pushButton_3->isEnabled());

    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    page.stop();
    QCOMPARE(api->requests(kStorno).size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 2);
    QCOMPARE(orderlab::order(*api, kEmail, aidOf(dialog)).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusConfirmed);
    bool refusalTold = false;
    for (const kvtest::ModalRecord& record : answerer->records())
        refusalTold = refusalTold || record.title == kRefusedTitle;
    QVERIFY(refusalTold);
    // What the page said held: it never promised the cancel.
    QVERIFY2(page.shown.contains(wished), qPrintable(page.said()));
    for (const QString& text : std::as_const(page.shown))
        QVERIFY2(!text.contains(QStringLiteral("Der Auftrag wird storniert, sobald")), qPrintable(page.said()));
}

// The transfer's login fails for good, for each reason: the server no
// longer knows the stored token and refuses the stored password too
// (changed meanwhile); the account is blocked (the login's box "Account
// gesperrt" says so); no login is stored at all. What happened is said
// once across the page the cart stays open on and every box shown, the
// page names the way on that works for that reason, nothing is asked again
// for ever, and "Auftrag abbrechen" closes the cart with the order kept for
// the next start (without a login no cancel is taken). A cancel kept from
// the start stays kept, and the page says when it goes.
namespace {
enum class LoginFailure { Credentials, Blocked, NoLogin };
}

void TestCheckoutTransfer::resume_loginRefused_haltsWithAWayOn_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<bool>("cancelKept");
    QTest::addColumn<QString>("page");
    // The fact of the reason, and the box that says it (none: the page).
    QTest::addColumn<QString>("fact");
    QTest::addColumn<QString>("factBox");
    QTest::addColumn<int>("logins");
    QTest::addColumn<int>("lists");
    // What "Auftrag abbrechen" says as the cart closes (plain resume).
    QTest::addColumn<QString>("closing");
    const QString refused = QStringLiteral("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten "
                                           "abgelehnt (E-Mail-Adresse oder Passwort nicht korrekt). ");
    const QString halted = QStringLiteral("Die Übertragung ist angehalten; Ihr Auftrag und Ihre Bilder bleiben "
                                          "erhalten. ");
    const QString kept = QStringLiteral("Ihre Stornierung bleibt gespeichert; es wird nichts weiter übertragen, und "
                                        "Ihre Bilder bleiben im Warenkorb. ");
    const QString noCancel = QStringLiteral("Ohne Anmeldung nimmt der Server keine Stornierung an. Der Warenkorb wird "
                                           "geschlossen; Ihre Stornierung bleibt gespeichert, und es wird nichts "
                                           "weiter übertragen. ");
    // The stored token, then the stored e-mail address and password: two
    // logins, and no order list asked with a login the server refused.
    QTest::newRow("wrong password, resumed")
        << int(LoginFailure::Credentials) << false
        << refused + halted
               + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ neu an. "
                                "Wenn Sie den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt.")
        << QStringLiteral("(E-Mail-Adresse oder Passwort nicht korrekt)") << QString() << 2 << 0
        << noCancel
               + QStringLiteral("Bitte melden Sie sich unter „Meine Daten“ neu an: Die Stornierung wird gesendet, "
                                "wenn Sie danach den Warenkorb öffnen oder das Programm neu starten.");
    QTest::newRow("wrong password, cancel kept from the start")
        << int(LoginFailure::Credentials) << true
        << refused + kept
               + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ neu an. "
                                "Die Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder das "
                                "Programm neu starten.")
        << QStringLiteral("(E-Mail-Adresse oder Passwort nicht korrekt)") << QString() << 2 << 0 << QString();
    // The right password, the account blocked: its box says so; a new
    // login would not help, the account released does.
    QTest::newRow("account blocked, resumed")
        << int(LoginFailure::Blocked) << false
        << halted
               + QStringLiteral("Sobald Ihr Benutzerkonto freigeschaltet ist, wird die Übertragung fortgesetzt, "
                                "wenn Sie den Warenkorb wieder öffnen.")
        << QStringLiteral("gesperrt") << QStringLiteral("Account gesperrt") << 2 << 0
        << noCancel
               + QStringLiteral("Sobald Ihr Benutzerkonto freigeschaltet ist, wird sie gesendet, wenn Sie den "
                                "Warenkorb öffnen oder das Programm neu starten.");
    QTest::newRow("account blocked, cancel kept from the start")
        << int(LoginFailure::Blocked) << true
        << kept
               + QStringLiteral("Sobald Ihr Benutzerkonto freigeschaltet ist, wird die Stornierung gesendet, wenn "
                                "Sie den Warenkorb öffnen oder das Programm neu starten.")
        << QStringLiteral("gesperrt") << QStringLiteral("Account gesperrt") << 2 << 0 << QString();
    // Nothing to log in with: no request can succeed, and none goes out,
    // not even the order list.
    QTest::newRow("not logged in, resumed")
        << int(LoginFailure::NoLogin) << false
        << QStringLiteral("Sie sind nicht angemeldet. ") + halted
               + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ an. Wenn "
                                "Sie den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt.")
        << QStringLiteral("nicht angemeldet") << QString() << 0 << 0
        << noCancel
               + QStringLiteral("Bitte melden Sie sich unter „Meine Daten“ an: Die Stornierung wird gesendet, "
                                "wenn Sie danach den Warenkorb öffnen oder das Programm neu starten.");
    QTest::newRow("not logged in, cancel kept from the start")
        << int(LoginFailure::NoLogin) << true
        << QStringLiteral("Sie sind nicht angemeldet. ") + kept
               + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ an. Die "
                                "Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder das Programm "
                                "neu starten.")
        << QStringLiteral("nicht angemeldet") << QString() << 0 << 0 << QString();
}

void TestCheckoutTransfer::resume_loginRefused_haltsWithAWayOn()
{
    QFETCH(int, failure);
    QFETCH(bool, cancelKept);
    QFETCH(QString, page);
    QFETCH(QString, fact);
    QFETCH(QString, factBox);
    QFETCH(int, logins);
    QFETCH(int, lists);
    QFETCH(QString, closing);
    UploadTiming timing = UploadTiming::current();
    timing.repeatDelayMs = 500;
    UploadTiming::setCurrent(timing);
    const auto resetTiming = qScopeGuard([] { UploadTiming::reset(); });
    const QString aid = QStringLiteral("1700000000789");
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusOpen}});
    kvsettings::Settings().setValue("Auftrag/AID", aid);
    if (cancelKept)
        QVERIFY(TransferMarker::setCancelWished(aid));
    switch (LoginFailure(failure)) {
    case LoginFailure::Credentials:
        accounttest::storeCredentials(kEmail, QStringLiteral("alt-und-falsch"), QStringLiteral("vergessen"));
        break;
    case LoginFailure::Blocked: {
        OrderApiLab::Customer customer = api->customer(kEmail);
        customer.status = 2;
        customer.grund = QStringLiteral("Zahlungsrückstand");
        api->setCustomer(customer);
        accounttest::storeCredentials(kEmail, kPassword, QStringLiteral("vergessen"));
        break;
    }
    case LoginFailure::NoLogin:
        break;
    }
    start(true);

    QTRY_COMPARE_WITH_TIMEOUT(dialog->transferOwner()->phase(), TransferState::LoginRefused, 10000);
    QTest::qWait(4 * timing.repeatDelayMs);
    QCOMPARE(api->requests(kGetAdress).size(), logins);
    QCOMPARE(api->requests(kAuftragsliste).size(), lists);
    // Nothing else reached the server, and nothing without a login.
    QCOMPARE(api->requests().size(), logins + lists);
    QCOMPARE(api->requestsWithoutLogin().size(), 0);
    QCOMPARE(dialog->transferOwner()->phase(), TransferState::LoginRefused);

    // Said once across the page, which stays in view, and every box shown;
    // what the other reasons would say, not at all; no box sentence again
    // on the page.
    const transferpage::Seen seen = transferpage::see(dialog);
    const QList<kvtest::ModalRecord> shown = answerer->records();
    QStringList boxes;
    QStringList faults;
    for (const QString& each : {QStringLiteral("(E-Mail-Adresse oder Passwort nicht korrekt)"),
                                QStringLiteral("gesperrt"), QStringLiteral("nicht angemeldet")}) {
        qsizetype said = seen.count(each);
        for (const kvtest::ModalRecord& box : shown)
            said += box.text.count(each) + box.informativeText.count(each);
        if (said != (each == fact ? 1 : 0))
            faults.append(QStringLiteral("\"%1\" said %2 times").arg(each).arg(said));
    }
    static const QRegularExpression sentenceEnd(QStringLiteral("(?<=[.!?])\\s+|<br>"));
    for (const kvtest::ModalRecord& box : shown) {
        boxes.append(box.title + QStringLiteral(": ") + box.text);
        for (const QString& sentence : box.text.split(sentenceEnd, Qt::SkipEmptyParts)) {
            if (seen.text().contains(sentence.trimmed()))
                faults.append(QStringLiteral("box and page both say \"%1\"").arg(sentence.trimmed()));
        }
    }
    if (!seen.repeated().isEmpty())
        faults.append(QStringLiteral("said twice: ") + seen.repeated());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral(" | page: ")
                                          + seen.text() + QStringLiteral(" | boxes: ")
                                          + boxes.join(QStringLiteral(" | "))));
    // The login's own box "Account gesperrt" where it is shown, and no other.
    QCOMPARE(shown.size(), factBox.isEmpty() ? 0 : 1);
    if (!factBox.isEmpty())
        QCOMPARE(shown.first().title, factBox);
    QCOMPARE(dialog->ui->lbUploadSpeedLabel->text(), page);
    QVERIFY(dialog->ui->lbErrorLabel->isHidden());
    QVERIFY(dialog->ui->labelPreload->isHidden());
    const int boxesBefore = answerer->count();

    if (cancelKept) {
        // The cancel is wished already: nothing more to offer, nothing
        // sent, the wish kept with the marker.
        QVERIFY(!dialog->ui->pushButton_3->isEnabled());
        QCOMPARE(api->requests(kStorno).size(), 0);
        QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aid);
        QVERIFY(TransferMarker::cancelWished());
        return;
    }
    // A way on: the cart closes, the order stays for the next start; the
    // box says what lets it go on for this reason.
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    answerer->answerNext(QStringLiteral("abbrechen"));
    dialog->ui->pushButton_3->click();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog || !dialog->isVisible(), 10000);
    QCOMPARE(answerer->count(), boxesBefore + 2);
    QCOMPARE(answerer->last().title, QStringLiteral("Stornierung noch nicht gesendet"));
    QCOMPARE(answerer->last().text, closing);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(api->requestsWithoutLogin().size(), 0);
    QCOMPARE(kvsettings::Settings().value("Auftrag/AID").toString(), aid);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath("1.dat")));
}

// The order list failing with an HTTP error is an answer: the page names it
// (not "Keine Antwort vom Server") and when the next try comes; it asks
// again after a pause that grows with every failure (2 s, then 4 s) until
// it answers.
void TestCheckoutTransfer::resume_listFailingTwice_saysWhenEachTryComes()
{
    QCOMPARE(OrderApiTiming::current().retryFirstMs, 2000);
    const QString aid = QStringLiteral("1700000000789");
    api->addOrder(kEmail, {{"AID", aid}, {"status", 1}});
    QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    accounttest::storeCredentials(kEmail, kPassword);
    api->queueHttpStatus(kAuftragsliste, 500);
    api->queueHttpStatus(kAuftragsliste, 503);
    QList<qint64> asked;
    QElapsedTimer clock;
    clock.start();
    const QMetaObject::Connection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (request.action() == kAuftragsliste)
                asked.append(clock.elapsed());
        });
    const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
    start(true);

    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 1, 10000);
    const QString meanwhile = QStringLiteral("\nSie können warten oder den Warenkorb schließen; Ihr Auftrag bleibt "
                                             "erhalten und wird beim nächsten Öffnen des Warenkorbs weiter abgefragt. "
                                             "Mit „Auftrag abbrechen“ stornieren Sie ihn, sobald der Server antwortet.");
    const auto sentence = [&meanwhile](int status, const QTime& at) {
        return QStringLiteral("Der Server hat mit einem Fehler geantwortet (HTTP %1). Der Stand des Auftrags wird um "
                              "%2 Uhr erneut abgefragt.")
                   .arg(status)
                   .arg(at.toString(QStringLiteral("HH:mm:ss")))
            + meanwhile;
    };
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("(HTTP 500)")), 10000);
    const QString first = dialog->ui->lbUploadSpeedLabel->text();
    const QTime firstNamed = namedTry(first);
    QCOMPARE(first, sentence(500, firstNamed));
    // The reason stands once, in the state line; the error line has nothing
    // to add to it.
    QVERIFY(dialog->ui->lbErrorLabel->isHidden());
    const transferpage::Seen waiting = transferpage::see(dialog);
    QVERIFY2(waiting.repeated().isEmpty(), qPrintable(waiting.describe()));
    QCOMPARE(waiting.count(QStringLiteral("(HTTP 500)")), 1);
    QVERIFY(!dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("Keine Antwort")));
    QVERIFY(dialog->ui->pushButton_3->isEnabled());
    // Nothing is known of the pictures yet: no figure.
    QVERIFY2(waiting.figure().isEmpty(), qPrintable(waiting.describe()));

    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 25000);
    // The next try came at the time the page named.
    const QList<LabRequest> lists = api->requests(kAuftragsliste);
    const auto cameWhenNamed = [](const QTime& named, const LabRequest& request) {
        // The page names the second it is due in; a busy machine may be a
        // little late, never early.
        const int late = named.secsTo(request.arrival.time());
        return late >= 0 && late <= 2;
    };
    QVERIFY2(cameWhenNamed(firstNamed, lists.at(1)),
             qPrintable(firstNamed.toString() + QLatin1Char(' ') + lists.at(1).arrival.time().toString()));
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ui->lbUploadSpeedLabel->text().contains(QStringLiteral("(HTTP 503)")), 10000);
    const QString second = dialog->ui->lbUploadSpeedLabel->text();
    const QTime secondNamed = namedTry(second);
    QCOMPARE(second, sentence(503, secondNamed));
    QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 3, 25000);
    QVERIFY2(cameWhenNamed(secondNamed, api->requests(kAuftragsliste).at(2)), qPrintable(secondNamed.toString()));
    // 2 s after the first failure, 4 s after the second: never faster.
    QVERIFY2(asked.at(1) - asked.at(0) >= 2000, qPrintable(QString::number(asked.at(1) - asked.at(0))));
    QVERIFY2(asked.at(2) - asked.at(1) >= 4000, qPrintable(QString::number(asked.at(2) - asked.at(1))));
    // The third answers: the order is complete, the customer told.
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 10000);
    QCOMPARE(answerer->last().text, kComplete);
    QVERIFY(!kvsettings::Settings().contains("Auftrag/AID"));
    // No box for a failure the page shows.
    QCOMPARE(answerer->count(), 1);
}

// The order list of a resumed transfer fails: its reply does not come
// within the time-out (the lab holds it for good, or answers after the
// time-out), or it is refused for its login again after a new one, which a
// box says (left open here until the next try came, or for 30 s). The
// page names the next try as the failure is known: the failure instant
// plus the pause. The next try comes at that time, counted from the
// failure, never before it, and not later for a box that is open.
void TestCheckoutTransfer::retryAfterAFailure_atTheNamedTime_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("no answer within the time-out") << QStringLiteral("stalled");
    QTest::newRow("answered after the time-out") << QStringLiteral("late");
    QTest::newRow("refused again after a new login, its box open") << QStringLiteral("refused again");
}

void TestCheckoutTransfer::retryAfterAFailure_atTheNamedTime()
{
    QFETCH(QString, failure);
    const bool box = failure == QLatin1String("refused again");
    OrderApiTiming timing;
    timing.requestMs = 1500;
    OrderApiTiming::setCurrent(timing);
    const int pauseMs = timing.retryPauseMs(1);
    const QString aid = QStringLiteral("1700000000789");
    api->addOrder(kEmail, {{"AID", aid}, {"status", 1}});
    QVERIFY(seedTransfer(aid, document("rechnung"), {"1.dat"}));
    QVERIFY(writeFile(appData("Images/a.jpg"), "jpg"));
    accounttest::storeCredentials(kEmail, kPassword);
    if (failure == QLatin1String("stalled")) {
        api->queueStall(kAuftragsliste);
    } else if (failure == QLatin1String("late")) {
        api->holdReplyAfterHandling(kAuftragsliste, timing.requestMs + 1500);
    } else {
        api->queueError(kAuftragsliste, 2, QStringLiteral("Token abgelaufen"));
        api->queueError(kAuftragsliste, 2, QStringLiteral("Token immer noch abgelaufen"));
        answerer->leaveAlone("QMessageBox");
    }
    // The try that fails, and the one after it.
    const int failing = box ? 2 : 1;
    const auto lists = [this] { return api->requests(kAuftragsliste); };
    // Looked at every few milliseconds, also while a box is open: when the
    // page first named the next try, and the box of the refusal, closed
    // once the next try came.
    QDateTime namedAt;
    QTime named;
    bool boxSeen = false;
    bool triedWhileOpen = false;
    QElapsedTimer open;
    QTimer look;
    look.setInterval(5);
    connect(&look, &QTimer::timeout, this, [&] {
        if (dialog && !namedAt.isValid()) {
            const QTime at = namedTry(dialog->ui->lbUploadSpeedLabel->text());
            if (at.isValid()) {
                namedAt = QDateTime::currentDateTime();
                named = at;
            }
        }
        // Boxes are the row's own here: any other is answered as the
        // answerer would (the order arrived complete, once asked again).
        QMessageBox* refusal = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* shown = qobject_cast<QMessageBox*>(widget);
            if (!shown || !shown->isVisible())
                continue;
            if (shown->text() == QLatin1String("Token immer noch abgelaufen"))
                refusal = shown;
            else if (QAbstractButton* ok = shown->button(QMessageBox::Ok))
                ok->click();
        }
        if (!refusal)
            return;
        if (!boxSeen)
            open.start();
        boxSeen = true;
        const bool tried = lists().size() > failing;
        if (tried || open.elapsed() > 30000) {
            triedWhileOpen = tried;
            refusal->button(QMessageBox::Ok)->click();
        }
    });
    look.start();
    start(true);
    QTRY_VERIFY_WITH_TIMEOUT(lists().size() > failing, 60000);
    look.stop();
    const QList<LabRequest> asked = lists();
    const QDateTime failed = asked.at(failing - 1).arrival;
    const QDateTime next = asked.at(failing).arrival;
    const QString said = QStringLiteral("failing try at %1, named %2 at %3, next try at %4")
                             .arg(failed.time().toString(QStringLiteral("HH:mm:ss.zzz")),
                                  named.toString(QStringLiteral("HH:mm:ss")),
                                  namedAt.time().toString(QStringLiteral("HH:mm:ss.zzz")),
                                  next.time().toString(QStringLiteral("HH:mm:ss.zzz")));
    QVERIFY2(named.isValid(), qPrintable(said));
    // The named time is the failure's instant plus the pause: the failure
    // came after the failing try arrived and before the page named it.
    const QTime earliest = failed.addMSecs(pauseMs).time();
    const QTime latest = namedAt.addMSecs(pauseMs).time();
    QVERIFY2(named >= QTime(earliest.hour(), earliest.minute(), earliest.second()), qPrintable(said));
    QVERIFY2(named <= latest, qPrintable(said));
    // Not before the time named, nor before the pause from the failure.
    QVERIFY2(next.time() >= named, qPrintable(said));
    QVERIFY2(failed.msecsTo(next) >= pauseMs, qPrintable(said));
    if (box) {
        // The box did not hold the pause: the next try came while it was
        // open.
        QVERIFY2(boxSeen && triedWhileOpen, qPrintable(said));
    }
}

// The upload's login wait belongs to the transfer: a cancel refused within
// it leads to one upload worker, and each file goes once.
void TestCheckoutTransfer::upload_cancelRefusedWithinTheLoginWait_oneWorker()
{
    UploadTiming timing = UploadTiming::current();
    timing.repeatDelayMs = 3000;
    UploadTiming::setCurrent(timing);
    const auto resetTiming = qScopeGuard([] { UploadTiming::reset(); });
    startWithPictures({1});
    api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
    // The file takes a while: the upload still runs when the old wait ends.
    uploads->queuePause(1024, 5000);

    // The token is gone when the pictures are ready: the transfer logs in
    // first, and the customer cancels while that login runs.
    tokenOf(dialog).clear();
    api->holdReplyAfterHandling(kGetAdress, 1000);
    bool pressed = false;
    connect(&lab, &TestLab::requestReceived, dialog.data(), [&](const LabRequest& request) {
        if (request.action() == kGetAdress && api->requests(kAuftragNeu).size() == 1 && !pressed) {
            pressed = true;
            QTimer::singleShot(0, dialog.data(), [this] {
                answerer->answerNext(QStringLiteral("abbrechen"));
                dialog->ui->pushButton_3->click();
            });
        }
    });
    orderMapOf(dialog).insert("data", pictureDocument(pictures));
    order();
    QTRY_VERIFY_WITH_TIMEOUT(pressed, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kStorno).size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 30000);
    // Past the old wait: no second worker comes.
    QTest::qWait(timing.repeatDelayMs + 1000);
    QCOMPARE(transferOwner()->findChildren<HttpPutWorker*>().size(), 1);
    QCOMPARE(uploads->uploads().size(), 1);
    QCOMPARE(api->requests(kFinish).size(), 1);
    bool toldRefused = false;
    for (const kvtest::ModalRecord& box : answerer->records())
        toldRefused = toldRefused || box.text.startsWith(QStringLiteral("Der Auftrag konnte nicht storniert werden."));
    QVERIFY(toldRefused);
}

// ---- the lab's side ---------------------------------------------------------

void TestCheckoutTransfer::lab_finishNeedsEveryFile()
{
    UploadLab uploads(lab, *api);
    const QString token = api->issueToken(kEmail);
    const QString aid = QStringLiteral("1700000000321");
    QVariantMap doc{{"Orders", QVariantList{QVariantMap{{"intFileName", "a.jpg"}}, QVariantMap{{"intFileName", "b.jpg"}}}},
                    {"Misc", QVariantList{QVariantMap{{"intFileName", "a.jpg"}}}}};
    QCOMPARE(orderlab::namedFiles(doc), (QStringList{"a.jpg", "b.jpg"}));

    QNetworkAccessManager manager;
    const auto finished = [](QNetworkReply* reply) {
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished() && !done.wait(10000))
            return QVariantMap();
        reply->deleteLater();
        return QJsonDocument::fromJson(reply->readAll()).toVariant().toMap();
    };
    const auto send = [&](const QVariantMap& body) {
        QNetworkRequest request(QUrl(OrderApiEndpoint::url(false)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        return finished(manager.put(request, QJsonDocument::fromVariant(body).toJson()));
    };
    const auto upload = [&](const QString& fileName) {
        auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        const QList<QPair<QString, QByteArray>> fields{{"action", "kv5upload"}, {"token", token.toLatin1()}};
        for (const auto& field : fields) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"%1\"").arg(field.first));
            part.setBody(field.second);
            form->append(part);
        }
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"datei\"; filename=\"%1\"").arg(fileName));
        file.setBody("bytes of " + fileName.toUtf8());
        form->append(file);
        QNetworkReply* reply = manager.post(QNetworkRequest(QUrl(OrderApiEndpoint::url(false))), form);
        form->setParent(reply);
        return finished(reply);
    };

    QVariantMap order = OrderApiRequest::envelope(kAuftragNeu);
    order.insert("token", token);
    order.insert("Unique", aid);
    order.insert("data", doc);
    QCOMPARE(send(order).value("success").toBool(), true);
    QCOMPARE(uploads.openOrder(kEmail), aid);
    QVERIFY(!upload("a.jpg").value("uploads").toList().isEmpty());

    QVariantMap finish = OrderApiRequest::envelope(kFinish);
    finish.insert("token", token);
    finish.insert("Unique", aid);
    const QVariantMap refused = send(finish);
    QCOMPARE(refused.value("status").toBool(), false);
    QCOMPARE(refused.value("missing").toStringList(), QStringList{"b.jpg"});
    QVERIFY(!upload("b.jpg").value("uploads").toList().isEmpty());
    QCOMPARE(uploads.files(aid), (QStringList{"a.jpg", "b.jpg"}));
    QCOMPARE(send(finish).value("status").toBool(), true);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("confirmed").toInt(), 1);
    // A confirmed order is neither confirmed nor created again.
    QCOMPARE(send(finish).value("status").toBool(), false);
    QCOMPARE(send(order).value("success").toBool(), false);
    QCOMPARE(orderlab::order(*api, kEmail, aid).value("created").toInt(), 1);
}

// An order kept for later in this run (its cart closed during the upload),
// set aside under another login and offered again to its own customer, who
// finishes it: it is the marked order again, waiting for the settle just
// chosen, never one this run kept for later before it was set aside.
void TestCheckoutTransfer::keptForLater_setAsideAndTakenBack_notKeptForLater()
{
    QVERIFY(uploadingCart({}));
    const QString aid = TransferMarker::id();
    QVERIFY(!aid.isEmpty());
    TransferOwner* owner = transferOwner();
    dialog->close();
    QTRY_COMPARE(owner->holding(), CartUnsettled::KeptForLater);
    const QString ownKnr = kvsettings::Settings().value(QStringLiteral("Userdata/knr")).toString();
    QVERIFY(TransferMarker::customer().sameAs(TransferMarker::Customer{kEmail, ownKnr}));

    // Another customer is logged in: the order is set aside for its own.
    accounttest::storeCredentials(QStringLiteral("max@example.de"), QStringLiteral("anders22"));
    kvsettings::Settings().setValue(QStringLiteral("Userdata/knr"), QStringLiteral("5009"));
    QVERIFY(owner->setAside());
    QVERIFY(TransferMarker::id().isEmpty());
    QCOMPARE(owner->holding(), CartUnsettled::Nothing);
    QCOMPARE(TransferMarker::asideOrders().size(), 1);

    // Its customer again: offered, and "Auftrag abschließen" takes it back.
    accounttest::storeCredentials(kEmail, kPassword);
    kvsettings::Settings().setValue(QStringLiteral("Userdata/knr"), ownKnr);
    answerer->answerNext(QStringLiteral("Auftrag abschließen"));
    QVERIFY(owner->offerSetAside());
    QCOMPARE(TransferMarker::id(), aid);
    QCOMPARE(owner->holding(), CartUnsettled::AwaitingDecision);
}

KV_TEST_MAIN(TestCheckoutTransfer)
#include "tst_checkout_transfer.moc"
