// The order transfer in the running main window against the test lab, row
// by row: one request of the road ("kv5auftragneu", "kv5finishUpload",
// "kv5storno", "kv5auftragsliste") meets one outcome (answered, refused,
// reply lost after the server acted, reply held past the time-out, error
// code 2 with the re-login answered, refused or failing), the customer acts
// at that moment (nothing, "Auftrag abbrechen" answered "abbrechen" or
// "fortsetzen", closing the cart and ordering again, the program ending),
// and the program starts again. Every row ends with one order in a final
// state that matches what the customer was told, never cancelled once
// complete and never confirmed once a cancel was on its way, with the local
// files clean or holding the cart's prints, and no request repeated but the
// documented retries.

#include "OrderingFixture.h"

#include "OrderApiVouchers.h"
#include "SettingsAccess.h"
#include "TransferPageSeen.h"
#include "TransferMarker.h"

#include "HttpRequestWorker.h"

#include <QAbstractItemModel>
#include <QJsonDocument>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace ordering;
using realcart::cartDialog;

namespace {

const QString kUpload = QStringLiteral("kv5upload");

const QString kCompleteText =
    QStringLiteral("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen.");
const QString kCancelSentText = QStringLiteral("Ihr letzter Auftrag ist storniert, wie Sie es beim Programmstart "
                                               "gewünscht haben. Ihre Bilder bleiben im Warenkorb.");
const QString kTooLateText = QStringLiteral("Ihr Auftrag war bereits vollständig übertragen und ist bei uns "
                                            "eingegangen, bevor er storniert werden konnte. Er wird wie bestellt "
                                            "ausgeführt.");

// Client time-out of the order requests in the rows, and how long a held
// reply waits (beyond it).
constexpr int kTimeoutMs = 3000;
constexpr int kHoldMs = 4500;
// The time-out of the rows whose server answers every request.
constexpr int kPatientMs = 60000;

enum Outcome {
    Answered,
    Refused,        // the server refuses without acting
    Dropped,        // the server acts, its reply is lost
    Held,           // the server acts, its reply comes after the time-out
    ReloginAnswered,// error code 2, the new login answers
    ReloginRefused, // error code 2, the new login is refused
    ReloginFailing, // error code 2, the new login gets an HTTP error
    Unreachable,    // the server answers HTTP 503 without acting
    Stalled,        // the server never acts nor answers
    TokenUnknown,   // error code 1: the server does not know the token
    DroppedListFailing, // the server acts, its reply is lost, and the order list answers HTTP 500 once
};

enum Action {
    Nothing,
    CancelDuring,   // "Auftrag abbrechen" → "abbrechen" while the request is under way
    CancelAfter,    // the same once its outcome is shown
    DeclineAfter,   // "Auftrag abbrechen" → "fortsetzen" once its outcome is shown
    KillDuring,     // the program ends while the request is under way
    CancelDuringRelogin, // "Auftrag abbrechen" → "abbrechen" while the re-login for the request runs
    CancelWhileAsking,   // the same while the order list is under way (the order's state unknown)
    CancelAtLastFile,    // the same when the last file arrives; its answer comes while the cancel is on its way
};

// How the transfer of a cart closed and opened again stands: the server
// acted or not, its reply was lost, and the order list failed once, so that
// the first cart knows nothing.
enum Unsettled {
    ConfirmLost,     // "kv5finishUpload" carried out: the order is complete
    CreateNotListed, // "kv5auftragneu" never carried out: the list does not hold it
    CreateLost,      // "kv5auftragneu" carried out: the order is open
};

// Who settles a transfer whose cancel the start could not send.
enum Settler {
    LaterStart,     // the next start, the password right again
    CartAfterLogin, // the cart, opened after a new login with the new password
    CartWithoutLogin, // none: the customer logged out, the cart opened without a stored login
};

// What the customer tries on the cart opened again.
enum Change {
    Unchanged,
    RetypeTitle,    // "Bezeichnung" retyped, Enter
    Quantity,       // the order opened in its editor, a quantity changed
    DeleteCarried,  // the transfer's order deleted
    DeleteAddPrint, // the same, then a new print order put into the cart
    AddPrint,       // a new print order put into the cart
    OtherShipping,  // DHL instead of the shipping first chosen
    Voucher,        // the voucher "FOTO10" redeemed
    Card,           // card payment chosen
    PayPal,         // PayPal chosen
};

// How a cancel the cart promised reaches the server after all.
enum Carrier {
    CartReopened,     // the cart closed and opened again
    ProgramRestarted, // the program ended and started again
    NewLogin,         // the order list's re-login refused, the cart closed, a new login made, the cart opened again
};

// What the lab holds of an order when a kept cancel is settled: open (0),
// complete (1), or nothing at all.
constexpr int kNotHeld = -1;

// How often the lab stored each file of the uploads (by file name), and
// each upload's name and outcome in log.
QMap<QString, int> storedTimes(const QList<UploadLab::Upload>& uploads, QStringList* log)
{
    QMap<QString, int> stored;
    for (const UploadLab::Upload& upload : uploads) {
        log->append(upload.fileName + QLatin1Char(':') + upload.outcome);
        if (upload.outcome == QLatin1String("stored"))
            ++stored[upload.fileName];
    }
    return stored;
}

// What the server holds at the end. CancelledIfPressed: cancelled when the
// customer could still press "Auftrag abbrechen", else confirmed (the road
// may finish by itself before).
enum Final { NoOrder = -1, Confirmed = 1, Cancelled = 9, CancelledIfPressed = 100 };

} // namespace

class TestCheckoutTransferRoad : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void transferRoad_data();
    void transferRoad();
    void reopenedCart_data();
    void reopenedCart();
    void keptCancel_data();
    void keptCancel();
    void cartCancel_keptAcrossCloseAndRestart_data();
    void cartCancel_keptAcrossCloseAndRestart();
    void startCancel_cartOpenedMeanwhile_data();
    void startCancel_cartOpenedMeanwhile();
    void startQuestion_cartOpenedFirst_data();
    void startQuestion_cartOpenedFirst();
    void waitEndsInRefusedLogin_data();
    void waitEndsInRefusedLogin();
    void uploadRelogin_sendsOnlyTheRest();
    void programEndedAfterStoredFiles_resumeSendsTheRest();
    void staleFinishReply_changesNothing();
    void staleListReply_noPreparation();

private:
    // Arranges the outcome for the next request of the action.
    void arrange(const QString& request, int outcome);
    // The outcome of the re-login, once the request has arrived.
    void arrangeRelogin(int outcome);
    // Waits until the road rests: no request of the cart under way, and the
    // cart closed or on its done page with the lab quiet for a moment, or
    // the lab quiet for longer.
    void settle();
    void act(int action, const QString& request);
    void pressCancel(const QString& answer);
    // The customer's view of the cart at rest.
    void noteCart();
    // On a cart page that lists the transfer's order (the opened cart lets
    // it change), the customer makes the change; true when it was made.
    bool changeCarried(WiringWindow& window, int change, SummarySeen* seen);
    // The first run ends with the transfer unsettled (Unsettled); the order
    // id of the marker it leaves goes to transferred.
    void endFirstRun(int unsettled, QString* transferred);

    QStringList sequence;        // order-API actions and uploads as the lab received them
    QElapsedTimer sinceRequest;  // since the lab's last request
    bool sawFinish = false;      // the cart showed its done page
    bool cancelPressed = false;  // "Auftrag abbrechen" answered "abbrechen"
    int cancelAt = -1;           // sequence.size() when the cancel was accepted
};

void TestCheckoutTransferRoad::initTestCase()
{
    startLab();
    connect(&lab, &TestLab::requestReceived, this, [this](const LabRequest& request) {
        QString action = request.action();
        if (action.isEmpty())
            action = request.formField(QStringLiteral("action"));
        sequence.append(action);
        sinceRequest.restart();
    });
}

void TestCheckoutTransferRoad::init()
{
    // Every row starts from a clean window: no busy cursor and no dialog
    // left by the row before.
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!QApplication::activeModalWidget());
    setUp();
    OrderApiTiming timing;
    timing.requestMs = kTimeoutMs;
    timing.shortRequestMs = kTimeoutMs;
    timing.submissionMs = kTimeoutMs;
    // A failed request's next try comes at once here; rows that wait for
    // one say so.
    timing.retryFirstMs = timing.retryLastMs = 100;
    OrderApiTiming::setCurrent(timing);
    sequence.clear();
    sinceRequest.start();
    sawFinish = false;
    cancelPressed = false;
    cancelAt = -1;
    UploadTiming pause = UploadTiming::current();
    pause.repeatDelayMs = 100;
    UploadTiming::setCurrent(pause);
}

void TestCheckoutTransferRoad::cleanup()
{
    tearDown();
    // What a failed row left behind does not fail the rows after it.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(widget) && widget->isVisible())
            widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (QApplication::overrideCursor()) {
        qWarning("a busy cursor was left behind");
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
    OrderApiTiming::reset();
}

void TestCheckoutTransferRoad::arrange(const QString& request, int outcome)
{
    switch (outcome) {
    case Answered:
        break;
    case Refused:
        if (request == kAuftragNeu)
            api->queueSuccess(request, {{"success", false}, {"errors", "abgelehnt"}});
        else if (request == kFinish)
            api->queueSuccess(request, {{"status", false}});
        else
            api->queueError(request, 6, QStringLiteral("nicht möglich"));
        break;
    case Dropped:
        api->dropRepliesAfterHandling(request);
        break;
    case Held:
        api->holdReplyAfterHandling(request, kHoldMs);
        break;
    case ReloginAnswered:
    case ReloginRefused:
    case ReloginFailing:
        // The re-login's own outcome is arranged when the request arrives.
        if (request == kUpload)
            uploads->queueError(2, QStringLiteral("Token ungültig"));
        else
            api->queueError(request, 2, QStringLiteral("Token abgelaufen"));
        break;
    case Unreachable:
        api->queueHttpStatus(request, 503);
        break;
    case Stalled:
        api->queueStall(request);
        break;
    case TokenUnknown:
        if (request == kUpload)
            uploads->queueError(1, QStringLiteral("Anmeldung fehlgeschlagen"));
        else
            api->queueError(request, 1, QStringLiteral("Anmeldung fehlgeschlagen"));
        break;
    case DroppedListFailing:
        api->dropRepliesAfterHandling(request);
        api->queueHttpStatus(kListe, 500);
        break;
    }
}

void TestCheckoutTransferRoad::arrangeRelogin(int outcome)
{
    if (outcome == ReloginRefused)
        api->queueError(kGetAdress, 1, QStringLiteral("nein"));
    else if (outcome == ReloginFailing)
        api->queueHttpStatus(kGetAdress, 500);
}

void TestCheckoutTransferRoad::noteCart()
{
    QDialog* dialog = cartDialog();
    if (!dialog || !dialog->isVisible())
        return;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    if (pages && pages->currentWidget()->objectName() == QLatin1String("pageFinish"))
        sawFinish = true;
}

void TestCheckoutTransferRoad::settle()
{
    QElapsedTimer total;
    total.start();
    while (!total.hasExpired(40000)) {
        QTest::qWait(100);
        noteCart();
        // A request of the cart is under way while the wait cursor shows:
        // the road goes on with its answer, however long the lab has been
        // quiet before it was sent. (At a new start the lab's last request
        // came from the run before; the first one of the new cart may not
        // have arrived yet.)
        if (QApplication::overrideCursor())
            continue;
        QDialog* dialog = cartDialog();
        const bool open = dialog && dialog->isVisible();
        const bool finished = open && child<QStackedWidget>(dialog, "stackedWidget")->currentWidget()->objectName()
                                          == QLatin1String("pageFinish");
        if ((!open || finished) && sinceRequest.hasExpired(600))
            return;
        if (sinceRequest.hasExpired(kHoldMs + 1000))
            return;
    }
}

void TestCheckoutTransferRoad::pressCancel(const QString& answer)
{
    QDialog* dialog = cartDialog();
    if (!dialog || !dialog->isVisible())
        return;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* cancel = child<QPushButton>(dialog, "pushButton_3");
    // The customer can press only what the upload page shows.
    if (pages->currentWidget()->objectName() != QLatin1String("pageUpload") || !cancel->isEnabled())
        return;
    answerer->answerNext(answer);
    if (answer == QLatin1String("abbrechen")) {
        cancelPressed = true;
        cancelAt = int(sequence.size());
    }
    cancel->click();
}

void TestCheckoutTransferRoad::act(int action, const QString& request)
{
    Q_UNUSED(request)
    switch (action) {
    case Nothing:
    case KillDuring:
    case CancelDuring:
    case CancelDuringRelogin:
    case CancelWhileAsking:
    case CancelAtLastFile:
        break;
    case CancelAfter:
        pressCancel(QStringLiteral("abbrechen"));
        break;
    case DeclineAfter:
        pressCancel(QStringLiteral("fortsetzen"));
        break;
    }
}

// The first run: a cart of three orders is sent and the program ends with
// the transfer unsettled as named (the upload stalled, the creation not yet
// carried out, or the confirmation's reply on its way).
void TestCheckoutTransferRoad::endFirstRun(int unsettled, QString* transferred)
{
    const FirstRunEnd end = unsettled == ConfirmLost       ? FirstRunEnd::ConfirmLost
                            : unsettled == CreateNotListed ? FirstRunEnd::CreateNotListed
                                                           : FirstRunEnd::CreateLost;
    OrderingFixture::endFirstRun(end, transferred);
}

void TestCheckoutTransferRoad::transferRoad_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("action");
    // The answer to the start question of the next start ("" when none is
    // expected: no unfinished order is left).
    QTest::addColumn<QString>("restart");
    QTest::addColumn<int>("final");
    // Arrangement of the next start: the server cancelled the order in
    // between, or the stored token expired.
    QTest::addColumn<QString>("between");

    // Creating the order.
    QTest::newRow("create answered") << kAuftragNeu << int(Answered) << int(Nothing) << "" << int(Confirmed) << "";
    QTest::newRow("create refused") << kAuftragNeu << int(Refused) << int(Nothing) << "" << int(NoOrder) << "";
    QTest::newRow("create refused, abbrechen") << kAuftragNeu << int(Refused) << int(CancelAfter) << "" << int(NoOrder) << "";
    QTest::newRow("create dropped") << kAuftragNeu << int(Dropped) << int(Nothing) << "" << int(Confirmed) << "";
    QTest::newRow("create dropped, abbrechen") << kAuftragNeu << int(Dropped) << int(CancelDuring) << "" << int(Cancelled) << "";
    QTest::newRow("create held") << kAuftragNeu << int(Held) << int(Nothing) << "" << int(Confirmed) << "";
    // Fault 7: the program ends while the server creates the order.
    QTest::newRow("create held, program ends, fortsetzen") << kAuftragNeu << int(Held) << int(KillDuring)
                                                           << "fortsetzen" << int(Confirmed) << "";
    QTest::newRow("create held, program ends, abbrechen") << kAuftragNeu << int(Held) << int(KillDuring)
                                                          << "abbrechen" << int(Cancelled) << "";
    QTest::newRow("create not carried out, program ends, fortsetzen")
        << kAuftragNeu << int(Stalled) << int(KillDuring) << "fortsetzen" << int(Confirmed) << "";
    QTest::newRow("create not carried out, program ends, abbrechen")
        << kAuftragNeu << int(Stalled) << int(KillDuring) << "abbrechen" << int(NoOrder) << "";
    QTest::newRow("create, re-login answered") << kAuftragNeu << int(ReloginAnswered) << int(Nothing) << ""
                                               << int(Confirmed) << "";
    // A login the server refuses halts the transfer, the customer told; the
    // order stays marked and goes on at the next start.
    QTest::newRow("create, re-login refused") << kAuftragNeu << int(ReloginRefused) << int(Nothing) << "fortsetzen"
                                              << int(Confirmed) << "";
    QTest::newRow("create, re-login failing") << kAuftragNeu << int(ReloginFailing) << int(Nothing) << ""
                                              << int(Confirmed) << "";
    // A cancel accepted during the re-login: the creation is not sent again.
    QTest::newRow("create, re-login answered, abbrechen during it")
        << kAuftragNeu << int(ReloginAnswered) << int(CancelDuringRelogin) << "" << int(NoOrder) << "";

    // Confirming the transfer.
    QTest::newRow("confirm refused") << kFinish << int(Refused) << int(Nothing) << "fortsetzen" << int(Confirmed) << "";
    QTest::newRow("confirm refused, abbrechen") << kFinish << int(Refused) << int(CancelAfter) << "" << int(Cancelled) << "";
    QTest::newRow("confirm dropped") << kFinish << int(Dropped) << int(Nothing) << "" << int(Confirmed) << "";
    // Fault 1: the complete order is not cancelled.
    QTest::newRow("confirm dropped, abbrechen") << kFinish << int(Dropped) << int(CancelAfter) << "" << int(Confirmed) << "";
    QTest::newRow("confirm held, abbrechen") << kFinish << int(Held) << int(CancelAfter) << "" << int(Confirmed) << "";
    QTest::newRow("confirm dropped, abbrechen under way") << kFinish << int(Dropped) << int(CancelDuring) << ""
                                                          << int(Confirmed) << "";
    QTest::newRow("confirm dropped, fortsetzen") << kFinish << int(Dropped) << int(DeclineAfter) << ""
                                                 << int(Confirmed) << "";
    QTest::newRow("confirm, re-login answered") << kFinish << int(ReloginAnswered) << int(Nothing) << ""
                                                << int(Confirmed) << "";
    QTest::newRow("confirm, re-login refused") << kFinish << int(ReloginRefused) << int(Nothing) << "fortsetzen"
                                               << int(Confirmed) << "";
    // A cancel accepted during the re-login: the confirmation is not sent
    // again, the order is cancelled.
    QTest::newRow("confirm, re-login answered, abbrechen during it")
        << kFinish << int(ReloginAnswered) << int(CancelDuringRelogin) << "" << int(Cancelled) << "";
    // "Auftrag abbrechen" while the order's state is unknown: the order list
    // decides; a complete order is finished and told, not cancelled.
    QTest::newRow("confirm dropped, abbrechen while asking") << kFinish << int(Dropped) << int(CancelWhileAsking)
                                                             << "" << int(Confirmed) << "";
    QTest::newRow("confirm dropped, list HTTP 500, abbrechen while asking")
        << kFinish << int(DroppedListFailing) << int(CancelWhileAsking) << "" << int(Confirmed) << "";
    // Fault 6: no dead cancel button.
    QTest::newRow("confirm, re-login failing, abbrechen") << kFinish << int(ReloginFailing) << int(CancelAfter) << ""
                                                          << int(CancelledIfPressed) << "";

    // Cancelling during the upload.
    QTest::newRow("cancel answered") << kStorno << int(Answered) << int(CancelDuring) << "" << int(Cancelled) << "";
    // Fault 2: nothing is confirmed while the cancel is on its way.
    QTest::newRow("cancel answered late") << kStorno << int(Held) << int(CancelDuring) << "" << int(Cancelled) << "";
    QTest::newRow("cancel refused") << kStorno << int(Refused) << int(CancelDuring) << "" << int(Confirmed) << "";
    QTest::newRow("cancel dropped") << kStorno << int(Dropped) << int(CancelDuring) << "" << int(Cancelled) << "";
    QTest::newRow("cancel, re-login answered") << kStorno << int(ReloginAnswered) << int(CancelDuring) << ""
                                               << int(Cancelled) << "";
    QTest::newRow("cancel, re-login failing") << kStorno << int(ReloginFailing) << int(CancelDuring) << ""
                                              << int(Cancelled) << "";
    // The last file arrives and is stored while the cancel is on its way:
    // the cancel holds, nothing is confirmed.
    QTest::newRow("cancel answered late, last file stored meanwhile")
        << kStorno << int(Held) << int(CancelAtLastFile) << "" << int(Cancelled) << "";

    // The upload's token expires (error code 2) or is unknown (1): a new
    // login, and the upload goes on.
    QTest::newRow("upload, token expired") << kUpload << int(ReloginAnswered) << int(Nothing) << ""
                                           << int(Confirmed) << "";
    QTest::newRow("upload, token unknown") << kUpload << int(TokenUnknown) << int(Nothing) << ""
                                           << int(Confirmed) << "";

    // Asking the order list (after a lost confirmation, or at the resume
    // after the program ended during the upload).
    QTest::newRow("list dropped") << kListe << int(Dropped) << int(Nothing) << "" << int(Confirmed) << "";
    QTest::newRow("list refused") << kListe << int(Refused) << int(Nothing) << "" << int(Confirmed) << "";
    QTest::newRow("list, re-login answered") << kListe << int(ReloginAnswered) << int(Nothing) << ""
                                             << int(Confirmed) << "";
    QTest::newRow("list, re-login failing") << kListe << int(ReloginFailing) << int(Nothing) << ""
                                            << int(Confirmed) << "";
    // Fault 4: a failed order list at the resume is asked again.
    QTest::newRow("resume, list unreachable") << kListe << int(Unreachable) << int(KillDuring) << "fortsetzen"
                                              << int(Confirmed) << "";
    // Fault 3: an order the server cancelled is not resumed nor cancelled again.
    QTest::newRow("resume, cancelled at the server, fortsetzen") << kListe << int(Answered) << int(KillDuring)
                                                                 << "fortsetzen" << int(Cancelled) << "cancelled";
    QTest::newRow("resume, cancelled at the server, abbrechen") << kListe << int(Answered) << int(KillDuring)
                                                                << "abbrechen" << int(Cancelled) << "cancelled";
    // Fault 8: a resume with an expired token shows no error.
    QTest::newRow("resume, token expired") << kListe << int(Answered) << int(KillDuring) << "fortsetzen"
                                           << int(Confirmed) << "expired";
    // The server forgot the stored token (restarted with its state): the
    // order list answers error code 1; the stored credentials log in again.
    QTest::newRow("resume, token unknown to the server") << kListe << int(Answered) << int(KillDuring)
                                                         << "fortsetzen" << int(Confirmed) << "forgotten";
    // The same at "abbrechen": the cancel logs in again and cancels, rather
    // than telling the customer the password is wrong and leaving the order
    // for the cart to send.
    QTest::newRow("resume, token unknown to the server, abbrechen") << kListe << int(Answered) << int(KillDuring)
                                                                    << "abbrechen" << int(Cancelled) << "forgotten";
}

void TestCheckoutTransferRoad::transferRoad()
{
    QFETCH(QString, request);
    QFETCH(int, outcome);
    QFETCH(int, action);
    QFETCH(QString, restart);
    QFETCH(int, final);
    QFETCH(QString, between);
    answerer->answerAll(QStringLiteral("OK"));
    // The order requests' short time-out belongs to the rows whose server
    // holds or stalls an answer; on the other roads an answer that a busy
    // machine delays beyond it stays an answer, as the row means it.
    if (outcome != Held && outcome != Stalled) {
        OrderApiTiming timing = OrderApiTiming::current();
        timing.requestMs = timing.shortRequestMs = timing.submissionMs = kPatientMs;
        OrderApiTiming::setCurrent(timing);
    }

    // ---- the first run
    QString orderId;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 3);
        QVERIFY(dialog);
        const bool resumeRow = request == kListe && action == KillDuring;
        // The order list is asked after a lost confirmation.
        if (request == kListe && !resumeRow)
            api->dropRepliesAfterHandling(kFinish);
        // A program end during the upload: the second file stalls.
        const QString trigger = resumeRow || request == kStorno ? kUpload : request;
        if (!resumeRow)
            arrange(request, outcome);
        bool arrived = false;
        bool killed = false;
        bool reloginArranged = false;
        bool pressedAtMoment = false;
        int filesArrived = 0;
        if (action == CancelAtLastFile) {
            // The last of the three files is stored; its answer comes late.
            uploads->queueNormal(2);
            uploads->queueHeldAfterStoring(1500);
        }
        const kvtest::ScopedConnection watch = connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& r) {
            QString a = r.action();
            if (a.isEmpty())
                a = r.formField(QStringLiteral("action"));
            if (!resumeRow && a == request && !reloginArranged) {
                reloginArranged = true;
                arrangeRelogin(outcome);
                // The re-login's answer takes a moment: the customer cancels
                // while it runs.
                if (action == CancelDuringRelogin)
                    api->holdReplyAfterHandling(kGetAdress, 1000);
            }
            const bool moment = (action == CancelDuringRelogin && a == kGetAdress && reloginArranged)
                || (action == CancelWhileAsking && a == kListe)
                || (action == CancelAtLastFile && a == kUpload && ++filesArrived == 3);
            if (moment && !pressedAtMoment) {
                pressedAtMoment = true;
                QTimer::singleShot(0, this, [this] { pressCancel(QStringLiteral("abbrechen")); });
            }
            if (a != trigger || arrived)
                return;
            arrived = true;
            // The next file stalls: the program ends, or the cancel meets the
            // upload under way.
            if (resumeRow || (request == kStorno && action != CancelAtLastFile))
                uploads->queueStall();
            if (action == CancelDuring)
                QTimer::singleShot(0, this, [this] { pressCancel(QStringLiteral("abbrechen")); });
        });
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 30000);
        if (action == KillDuring) {
            // The program ends with the request under way.
            QTest::qWait(200);
            killed = true;
        } else {
            settle();
            act(action, request);
            settle();
            // A cart left open offers a way on.
            QDialog* open = cartDialog();
            if (open && open->isVisible() && !sawFinish) {
                QVERIFY(child<QPushButton>(open, "pushButton_3")->isEnabled());
                QVERIFY(!child<QLabel>(open, "lbUploadSpeedLabel")->text().isEmpty());
            }
        }
        disconnect(watch);
        Q_UNUSED(killed)
        if (!api->orders(kEmail).isEmpty())
            orderId = api->orders(kEmail).first().value("AID").toString();
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // ---- what happens between the two runs
    const bool marked = kvsettings::Settings().contains(QStringLiteral("Auftrag/AID"));
    if (between == QLatin1String("cancelled") && !orderId.isEmpty())
        api->updateOrder(kEmail, orderId, {{"status", 9}});
    if (between == QLatin1String("expired"))
        api->expireAllTokens();
    if (between == QLatin1String("forgotten"))
        api->forgetAllTokens();
    if (request == kListe && action == KillDuring) {
        arrange(request, outcome);
        arrangeRelogin(outcome);
    }

    // ---- the next start
    const int boxesBefore = answerer->count();
    const int requestsBefore = sequence.size();
    // An unfinished order is left exactly when the row expects the question.
    QVERIFY2(marked == !restart.isEmpty(), qPrintable(sequence.join(QLatin1Char(' '))));
    if (marked)
        answerer->answerNext(restart);
    {
        auto window = restartAsked();
        if (marked) {
            QVERIFY(answerer->waitForCount(boxesBefore + 1));
            QCOMPARE(answerer->records().at(boxesBefore).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
        } else {
            QCOMPARE(answerer->count(), boxesBefore);
        }
        // The road's end is awaited as the server sees it (bounded: a road
        // that never gets there fails the checks below); only then does the
        // lab's quiet tell that nothing more goes out. Between two requests
        // the program may work longer than any quiet the lab was scripted
        // with when the machine is busy (pictures are prepared at a lowered
        // priority), which is no end of the road.
        const int ending = final == CancelledIfPressed ? (cancelPressed ? Cancelled : Confirmed) : final;
        if (ending != NoOrder) {
            // Not asserted here: the checks below say what the lab holds.
            (void)QTest::qWaitFor(
                [this, ending] {
                    const QList<QVariantMap> held = api->orders(kEmail);
                    return held.size() == 1 && held.first().value("status").toInt() == ending;
                },
                60000);
        }
        settle();
        if (orderId.isEmpty() && !api->orders(kEmail).isEmpty())
            orderId = api->orders(kEmail).first().value("AID").toString();
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // ---- the server: one order in a final state
    if (final == CancelledIfPressed)
        final = cancelPressed ? Cancelled : Confirmed;
    const QList<QVariantMap> orders = api->orders(kEmail);
    if (final == NoOrder) {
        QCOMPARE(orders.size(), 0);
    } else {
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().value("status").toInt(), final);
        // Never cancelled once complete, confirmed once at most.
        if (final == Cancelled)
            QCOMPARE(orders.first().value("confirmed").toInt(), 0);
        else
            QCOMPARE(orders.first().value("confirmed").toInt(), 1);
    }
    // Nothing that changes the order goes out while a cancel is on its way:
    // no file and no confirmation after the first cancel, unless the server
    // refused it and the transfer went on.
    const int firstCancel = sequence.indexOf(kStorno);
    if (firstCancel >= 0 && final != Confirmed) {
        for (int i = firstCancel + 1; i < sequence.size(); ++i)
            QVERIFY2(sequence.at(i) != kFinish && sequence.at(i) != kUpload,
                     qPrintable(sequence.mid(firstCancel).join(QLatin1Char(' '))));
    }

    // An order the server cancelled is not cancelled again, and nothing of
    // it is sent; the customer is told why the transfer ends.
    if (between == QLatin1String("cancelled")) {
        QVERIFY(!sequence.mid(requestsBefore).contains(kStorno));
        QVERIFY2(!sequence.mid(requestsBefore).contains(kUpload), qPrintable(sequence.join(QLatin1Char(' '))));
        QVERIFY(!sequence.mid(requestsBefore).contains(kFinish));
        bool told = false;
        for (const kvtest::ModalRecord& box : answerer->records().mid(boxesBefore))
            told = told || box.text.startsWith(QStringLiteral("Dieser Auftrag ist bei uns bereits storniert."));
        QCOMPARE(told, restart == QLatin1String("fortsetzen"));
    }
    // After an accepted cancel nothing that creates, fills or confirms the
    // order goes out, the re-login's resend included.
    // (The network layer may send a PUT whose connection broke once more
    // by itself; the rows of these moments drop none.)
    const bool cancelMoment =
        action == CancelDuringRelogin || action == CancelWhileAsking || action == CancelAtLastFile;
    if (cancelMoment && cancelAt >= 0 && final != Confirmed) {
        const QStringList after = sequence.mid(cancelAt);
        QVERIFY2(!after.contains(kAuftragNeu) && !after.contains(kFinish) && !after.contains(kUpload),
                 qPrintable(after.join(QLatin1Char(' '))));
    }
    if (cancelMoment)
        QVERIFY2(cancelPressed, "the moment to cancel never came");
    // The upload's login refused: no message that the transfer failed.
    for (const kvtest::ModalRecord& box : answerer->records())
        QVERIFY2(!box.text.startsWith(QStringLiteral("Fehler bei der Übertragung")) || request != kUpload,
                 qPrintable(box.text));

    // ---- what the customer was told
    bool toldComplete = false;
    bool toldTooLate = false;
    for (const kvtest::ModalRecord& box : answerer->records()) {
        QVERIFY2(!box.text.startsWith(QStringLiteral("Error")), qPrintable(box.text));
        QVERIFY2(box.text != QLatin1String("Token abgelaufen") || outcome == ReloginRefused,
                 qPrintable(box.title + QLatin1Char(' ') + box.text));
        if (box.text == kCompleteText)
            toldComplete = true;
        if (box.text == kTooLateText)
            toldTooLate = toldComplete = true;
    }
    // A cancel the customer asked for while the order's state was unknown
    // (the order list failed under the question), for an order that arrived
    // complete: the customer learns that it came too late. (Where the list
    // answers before the question does, the order is settled first and the
    // plain message is right.)
    if (action == CancelWhileAsking && outcome == DroppedListFailing && final == Confirmed)
        QVERIFY2(toldTooLate, "cancel wished for a complete order, the customer not told it came too late");
    if (final == Confirmed)
        QVERIFY2(sawFinish || toldComplete, qPrintable("confirmed without the customer seeing it: "
                                                       + sequence.join(QLatin1Char(' '))));
    else
        QVERIFY2(!sawFinish && !toldComplete, "told complete, but not confirmed");

    // ---- the local files
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    if (final == Confirmed) {
        QCOMPARE(filesIn(appData("Orders")), QStringList());
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
    } else {
        // The cart keeps its prints.
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
    }
}

// ---- the cart opened again while the transfer is unsettled -------------------

bool TestCheckoutTransferRoad::changeCarried(WiringWindow& window, int change, SummarySeen* seen)
{
    QDialog* dialog = cartDialog();
    if (!dialog || !dialog->isVisible())
        return false;
    auto* pages = child<QStackedWidget>(dialog, "stackedWidget");
    auto* list = child<QWidget>(dialog, "ScrollArea");
    QWidget* entry = list ? list->findChild<QWidget*>(QStringLiteral("OrderItemWidget")) : nullptr;
    // Only what the cart shows can be changed.
    if (pages->currentWidget()->objectName() != QLatin1String("pageWarenkorb") || !entry || !entry->isVisible())
        return false;
    switch (change) {
    case RetypeTitle: {
        auto* title = child<QLineEdit>(entry, "lineEdit");
        title->setText(QStringLiteral("Urlaub am Meer"));
        QTest::keyClick(title, Qt::Key_Return);
        orderFromCart(dialog, seen);
        return true;
    }
    case Quantity: {
        child<QPushButton>(entry, "editButton")->click();
        if (!QTest::qWaitFor([&] { return window.order() && window.order()->getItemCount() == 3; }, 20000))
            return true;
        QTableView* table = window.order()->GetWidget()->findChild<QTableView*>();
        if (table && table->model())
            table->model()->setData(table->model()->index(0, 0), 2, Qt::UserRole + 7);
        child<QPushButton>(window.order()->GetWidget(), "WarenkorbButton")->click();
        if (QTest::qWaitFor([] { return cartDialog() && cartDialog()->isVisible(); }, 20000))
            orderFromCart(cartDialog(), seen);
        return true;
    }
    case DeleteCarried:
    case DeleteAddPrint:
        // The question is answered "OK".
        child<QPushButton>(entry, "delButton")->click();
        QTest::qWait(200);
        return true;
    case OtherShipping: {
        Choices choices;
        choices.shipping = QStringLiteral("V02");
        orderFromCart(dialog, seen, choices);
        return true;
    }
    case Voucher: {
        Choices choices;
        choices.voucher = QStringLiteral("FOTO10");
        orderFromCart(dialog, seen, choices);
        return true;
    }
    case Card:
    case PayPal: {
        Choices choices;
        choices.payment = change == Card ? QStringLiteral("rbStripe") : QStringLiteral("rbPaypal");
        orderFromCart(dialog, seen, choices);
        return true;
    }
    default:
        orderFromCart(dialog, seen);
        return true;
    }
}

void TestCheckoutTransferRoad::reopenedCart_data()
{
    QTest::addColumn<int>("unsettled");
    QTest::addColumn<int>("change");
    // The reopened cart's first order list fails as well (HTTP 500).
    QTest::addColumn<bool>("failsAgain");

    const QList<QPair<int, const char*>> states{{ConfirmLost, "confirmation lost, complete"},
                                                {CreateNotListed, "creation lost, not listed"},
                                                {CreateLost, "creation lost, open"}};
    const QList<QPair<int, const char*>> changes{
        {Unchanged, "nothing changed"},        {RetypeTitle, "title retyped"},
        {Quantity, "quantity changed"},        {DeleteCarried, "order deleted"},
        {DeleteAddPrint, "order deleted, print added"}, {AddPrint, "print added"},
        {OtherShipping, "other shipping"},     {Voucher, "voucher redeemed"},
        {Card, "card chosen"},                 {PayPal, "PayPal chosen"}};
    for (const auto& state : states) {
        for (const auto& change : changes)
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(state.second),
                                                                  QLatin1String(change.second))))
                << state.first << change.first << false;
        QTest::newRow(qPrintable(QStringLiteral("%1: the reopened cart's list fails too")
                                     .arg(QLatin1String(state.second))))
            << state.first << int(Unchanged) << true;
    }
}

namespace {

// While the order's state is unknown the bar shows what the server holds:
// every picture when it confirmed them all before the confirmation was
// lost, else no figure (never "0%"). Empty when it does.
QString picturesShownFault(const transferpage::Seen& seen, int unsettled)
{
    if (unsettled == ConfirmLost) {
        if (!(seen.barShown && seen.value == 100 && seen.maximum == 100 && seen.barText == QStringLiteral("100%")))
            return QStringLiteral("every picture arrived, the bar says otherwise");
    } else if (!seen.figure().isEmpty()) {
        return QStringLiteral("the pictures at the server are unknown, the bar shows a figure");
    }
    return QString();
}

void checkPicturesShown(const transferpage::Seen& seen, int unsettled)
{
    const QString fault = picturesShownFault(seen, unsettled);
    QVERIFY2(fault.isEmpty(), qPrintable(fault + QStringLiteral(" | ") + seen.describe()));
}

// The transfer page while the order list waits to be asked again after
// HTTP 500: each fact once (the reason, the next question, what the
// customer can do) and the pictures the server holds, or no figure.
void checkWaitingPage(QDialog* dialog, int unsettled)
{
    const transferpage::Seen seen = transferpage::see(dialog);
    QStringList faults;
    if (!seen.repeated().isEmpty())
        faults.append(QStringLiteral("said twice: ") + seen.repeated());
    for (const QString& fact : {QStringLiteral("(HTTP 500)"), QStringLiteral("Uhr erneut abgefragt"),
                                QStringLiteral("Warenkorb schließen"), QStringLiteral("„Auftrag abbrechen“")}) {
        if (seen.count(fact) != 1)
            faults.append(QStringLiteral("%1 said %2 times").arg(fact).arg(seen.count(fact)));
    }
    const QString pictures = picturesShownFault(seen, unsettled);
    if (!pictures.isEmpty())
        faults.append(pictures);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral(" | ") + seen.describe()));
    QVERIFY(child<QPushButton>(dialog, "pushButton_3")->isEnabled());
}

} // namespace

void TestCheckoutTransferRoad::reopenedCart()
{
    QFETCH(int, unsettled);
    QFETCH(int, change);
    QFETCH(bool, failsAgain);
    answerer->answerAll(QStringLiteral("OK"));
    OrderApiVouchers vouchers(*api);
    vouchers.addVoucher({{"code", "FOTO10"}, {"desc", "10 % auf Fotoabzüge"}, {"typ", "prozent"},
                         {"restwert", 10}, {"artnr", "0200"}, {"vkfrei", false}});

    // What the customer confirmed on a summary: each must be one order at
    // the lab, charged as shown.
    QList<SummarySeen> summaries;
    QString transferred;
    QString added; // the print order put into the cart meanwhile
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 3);
        QVERIFY(dialog);
        switch (unsettled) {
        case ConfirmLost:
            api->dropRepliesAfterHandling(kFinish);
            break;
        case CreateNotListed:
            api->queueStall(kAuftragNeu);
            break;
        case CreateLost:
            api->holdReplyAfterHandling(kAuftragNeu, kHoldMs);
            break;
        }
        // The order list fails once (HTTP 500): the first cart does not learn
        // the state and asks again only after a pause, twice the one before
        // the list (the cart is closed before it ends).
        api->queueHttpStatus(kListe, 500);
        OrderApiTiming timing = OrderApiTiming::current();
        timing.retryFirstMs = 2500;
        timing.retryLastMs = 60000;
        OrderApiTiming::setCurrent(timing);

        SummarySeen first;
        orderFromCart(dialog, &first);
        if (QTest::currentTestFailed())
            return;
        summaries.append(first);
        QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kListe), 30000);
        // The failed list is shown; the state is unknown.
        QTRY_VERIFY_WITH_TIMEOUT(QStringLiteral("Der Stand des Auftrags wird beim Server abgefragt ...")
                                     != child<QLabel>(dialog, "lbUploadSpeedLabel")->text(),
                                 10000);
        QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(dialog, "lbUploadSpeedLabel")->text().contains(QStringLiteral("(HTTP 500)")),
                                 10000);
        checkWaitingPage(dialog, unsettled);
        if (QTest::currentTestFailed())
            return;
        transferred = kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString();
        QVERIFY(!transferred.isEmpty());
        const int firstRequests = sequence.size();
        dialog->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The reopened cart's page while it asks the order list for the
        // first time: what it shows of the pictures.
        std::optional<transferpage::Seen> asking;
        const QMetaObject::Connection watch =
            connect(&lab, &TestLab::requestReceived, this, [&asking](const LabRequest& request) {
                if (!asking && request.action() == kListe && cartDialog())
                    asking = transferpage::see(cartDialog());
            });
        const auto unwatch = qScopeGuard([watch] { disconnect(watch); });
        if (failsAgain) {
            api->queueHttpStatus(kListe, 500);
        }

        // ---- the cart opened again; the customer tries the change
        QDialog* again = nullptr;
        if (change == AddPrint) {
            again = fillCart(*window, 1);
            added = aid;
        } else {
            again = openCart(*window);
        }
        QVERIFY(again);
        QTRY_VERIFY_WITH_TIMEOUT(asking.has_value(), 20000);
        checkPicturesShown(*asking, unsettled);
        if (QTest::currentTestFailed())
            return;
        if (failsAgain) {
            QTRY_VERIFY_WITH_TIMEOUT(
                child<QLabel>(again, "lbUploadSpeedLabel")->text().contains(QStringLiteral("(HTTP 500)")), 20000);
            checkWaitingPage(again, unsettled);
            if (QTest::currentTestFailed())
                return;
        }
        SummarySeen seen;
        const bool changed = changeCarried(*window, change, &seen);
        if (QTest::currentTestFailed())
            return;
        if (changed && !seen.total.isEmpty())
            summaries.append(seen);
        if (change == DeleteAddPrint) {
            if (cartDialog())
                cartDialog()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            again = fillCart(*window, 1);
            QVERIFY(again);
            added = aid;
            if (changed) {
                // The cart lets the new print be ordered at once.
                SummarySeen print;
                orderFromCart(again, &print);
                if (QTest::currentTestFailed())
                    return;
                summaries.append(print);
            }
        }
        settle();
        noteCart();

        // ---- once the transfer is settled, the cart goes on with what stays
        if (!added.isEmpty() && !kvsettings::Settings().contains(QStringLiteral("Auftrag/AID"))
            && filesIn(appData("Orders")).contains(added + QStringLiteral(".dat"))) {
            if (cartDialog())
                cartDialog()->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QDialog* rest = openCart(*window);
            QVERIFY(rest);
            SummarySeen print;
            orderFromCart(rest, &print);
            if (QTest::currentTestFailed())
                return;
            summaries.append(print);
            settle();
        }
        // No payment or authorisation is asked for again.
        for (const QString& payment : {QStringLiteral("kv5stripe"), QStringLiteral("kv5paypal")})
            QVERIFY2(!sequence.mid(firstRequests).contains(payment), qPrintable(sequence.join(QLatin1Char(' '))));
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // ---- the lab: each print set ordered once, charged what was confirmed
    const QList<QVariantMap> orders = api->orders(kEmail);
    QStringList filesOrdered;
    for (const QVariantMap& order : orders) {
        const QStringList files = orderlab::namedFiles(order.value("dokument").toMap());
        for (const QString& file : files)
            QVERIFY2(!filesOrdered.contains(file), qPrintable("a picture ordered twice: " + file));
        filesOrdered += files;
        QCOMPARE(order.value("status").toInt(), int(Confirmed));
        QCOMPARE(order.value("confirmed").toInt(), 1);
    }
    QCOMPARE(orders.size(), summaries.size());
    QStringList heldTotals;
    QStringList confirmedTotals;
    for (const QVariantMap& order : orders) {
        int pieces = 0;
        for (const QVariant& entry : order.value("dokument").toMap().value("Orders").toList())
            pieces += entry.toMap().value("Q").toInt();
        heldTotals.append(QStringLiteral("%1 prints, %2 €")
                              .arg(pieces)
                              .arg(QLocale(QLocale::German).toString(order.value("preis").toDouble(), 'f', 2)));
    }
    for (const SummarySeen& summary : summaries)
        confirmedTotals.append(QStringLiteral("%1 prints, %2").arg(summary.pieces).arg(summary.total));
    std::sort(heldTotals.begin(), heldTotals.end());
    std::sort(confirmedTotals.begin(), confirmedTotals.end());
    QCOMPARE(heldTotals, confirmedTotals);
    // The transfer's order is the one carried on, under its id.
    bool transferHeld = false;
    for (const QVariantMap& order : orders)
        transferHeld = transferHeld || order.value("AID").toString() == transferred;
    QVERIFY(transferHeld);
    QCOMPARE(sequence.count(kAuftragNeu), (unsettled == CreateNotListed ? 2 : 1) + (added.isEmpty() ? 0 : 1));

    // ---- the history and the local files
    const QVariantList items = [] {
        QVariant history;
        JsonSerializer().loadVariant(history, appData("history/history.db"));
        return history.toMap().value("Items").toList();
    }();
    QStringList historyIds;
    for (const QVariant& item : items)
        historyIds.append(item.toMap().value("AID").toString());
    QStringList labIds;
    for (const QVariantMap& order : orders)
        labIds.append(order.value("AID").toString());
    historyIds.sort();
    labIds.sort();
    QCOMPARE(historyIds, labIds);
    // Each entry records the order as the lab holds it, whatever the cart
    // opened again held: what it charges and when the order was placed.
    for (const QVariant& value : items) {
        const QVariantMap item = value.toMap();
        const QVariantMap order = orderlab::order(*api, kEmail, item.value("AID").toString());
        QCOMPARE(item.value("Preis").toDouble(), order.value("preis").toDouble());
        QCOMPARE(item.value("Datum").toString(),
                 QLocale::c().toString(QDateTime::fromSecsSinceEpoch(order.value("datum").toLongLong()),
                                       QStringLiteral("dddd d MMMM yyyy hh:mm:ss")));
    }
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QCOMPARE(filesIn(appData("Orders")), QStringList());
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}), QStringList());
}

// ---- a cancel chosen at the start that could not be sent ----------------------

void TestCheckoutTransferRoad::keptCancel_data()
{
    QTest::addColumn<int>("unsettled");
    QTest::addColumn<int>("settler");
    // The lab refuses the cancel when it arrives at last.
    QTest::addColumn<bool>("refused");
    const QList<QPair<int, const char*>> states{{CreateLost, "open"},
                                                {CreateNotListed, "not listed"},
                                                {ConfirmLost, "complete"}};
    const QList<QPair<int, const char*>> settlers{{LaterStart, "a later start"},
                                                  {CartAfterLogin, "the cart after a new login"}};
    for (const auto& state : states) {
        for (const auto& settler : settlers)
            QTest::newRow(qPrintable(QStringLiteral("resume, token unknown, login refused at the start, abbrechen; "
                                                    "%1 at the lab, settled by %2")
                                         .arg(QLatin1String(state.second), QLatin1String(settler.second))))
                << state.first << settler.first << false;
    }
    // The cart does not turn a refused cancel into going on.
    QTest::newRow("resume, token unknown, login refused at the start, abbrechen; open at the lab, settled by the "
                  "cart after a new login, the cancel refused there")
        << int(CreateLost) << int(CartAfterLogin) << true;
    // Without a stored login no request can succeed: the cart sends none,
    // the kept cancel and the order stay for a later login.
    QTest::newRow("resume, token unknown, login refused at the start, abbrechen; open at the lab, the cart opened "
                  "after a logout")
        << int(CreateLost) << int(CartWithoutLogin) << false;
}

// "Auftrag abbrechen" answered while the server's answer is outstanding:
// the page promises the cancel, so it is kept on disk; the cart closed and
// opened again, the program started again, or a new login after the
// transfer's own was refused, carries it out. An order the server still
// held open is never confirmed after the promise; one it no longer holds
// is only forgotten here; the customer is told once what became of it.
void TestCheckoutTransferRoad::cartCancel_keptAcrossCloseAndRestart_data()
{
    QTest::addColumn<int>("carrier");
    QTest::addColumn<int>("labStatus"); // what the lab holds when it is settled
    const QList<QPair<int, const char*>> carriers{{CartReopened, "cart reopened"},
                                                  {ProgramRestarted, "program restarted"},
                                                  {NewLogin, "re-login refused, new login, cart reopened"}};
    const QList<QPair<int, const char*>> states{{0, "open"}, {1, "complete"}, {kNotHeld, "not listed"}};
    for (const auto& carrier : carriers) {
        for (const auto& state : states)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(carrier.second),
                                                                  QLatin1String(state.second))))
                << carrier.first << state.first;
    }
}

void TestCheckoutTransferRoad::cartCancel_keptAcrossCloseAndRestart()
{
    QFETCH(int, carrier);
    QFETCH(int, labStatus);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 2);
    QVERIFY(dialog);
    // The confirmation fails, and the order list that follows is slow:
    // it answers at last (too late for the closed cart), or with an
    // expired token whose re-login the server refuses.
    api->queueHttpStatus(kFinish, 500);
    if (carrier == NewLogin) {
        OrderApiTiming timing = OrderApiTiming::current();
        timing.requestMs = timing.shortRequestMs = 30000;
        OrderApiTiming::setCurrent(timing);
        api->queueReply(kListe, LabReply::delayed(5000, LabReply::json(QVariantMap{
                                                            {QStringLiteral("errorcode"), 2},
                                                            {QStringLiteral("errortext"), QStringLiteral("Token abgelaufen")},
                                                            {QStringLiteral("action"), kListe}})));
    } else {
        api->holdReplyAfterHandling(kListe, 20000);
    }
    bool asked = false;
    const kvtest::ScopedConnection watch = connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& r) {
        if (r.action() == kListe)
            asked = true;
    });
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(asked, 30000);
    disconnect(watch);
    const QString transferred = kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString();
    QVERIFY(!transferred.isEmpty());
    pressCancel(QStringLiteral("abbrechen"));
    QVERIFY(cancelPressed);
    auto* line = child<QLabel>(dialog, "lbUploadSpeedLabel");
    QTRY_VERIFY(line->text().contains(QStringLiteral("Stornierung gewünscht")));
    // Promised: on disk.
    QVERIFY(TransferMarker::cancelWished());
    if (carrier == NewLogin) {
        // The re-login is refused: the page says so, the wish stays kept.
        api->queueError(kGetAdress, 1, QStringLiteral("Anmeldung fehlgeschlagen"));
        QTRY_VERIFY_WITH_TIMEOUT(line->text().contains(QStringLiteral("(E-Mail-Adresse oder Passwort nicht korrekt)")),
                                 30000);
        QVERIFY2(line->text().contains(QStringLiteral("Ihre Stornierung bleibt gespeichert")), qPrintable(line->text()));
        QVERIFY(TransferMarker::cancelWished());
        QCOMPARE(sequence.mid(cancelAt).count(kStorno), 0);
    }
    dialog->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    if (labStatus == kNotHeld)
        QVERIFY(api->forgetOrder(transferred));
    else if (labStatus)
        QVERIFY(api->updateOrder(kEmail, transferred, {{QStringLiteral("status"), labStatus}}));
    const int boxes = answerer->count();

    switch (carrier) {
    case ProgramRestarted:
        window->order()->CancelThumbThread();
        window->close();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = makeWindow();
        window->CheckAuftragFortsetzten();
        break;
    case NewLogin: {
        // Logged in anew under "Meine Daten": a new token stored.
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Userdata/token"), OrderApiCrypto::toStoredForm(api->issueToken(kEmail)));
        settings.sync();
        QVERIFY(openCart(*window));
        break;
    }
    default:
        QVERIFY(openCart(*window));
        break;
    }
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 30000);
    settle();

    // Nothing uploaded, created or confirmed after the wish.
    const QStringList after = sequence.mid(cancelAt);
    QVERIFY2(!after.contains(kFinish) && !after.contains(kUpload) && !after.contains(kAuftragNeu),
             qPrintable(after.join(QLatin1Char(' '))));
    QStringList told;
    for (const kvtest::ModalRecord& box : answerer->records().mid(boxes))
        told.append(box.text);
    const QVariantMap order = orderlab::order(*api, kEmail, transferred);
    if (labStatus == 1) {
        // It had arrived complete first: the customer is told so, once.
        QCOMPARE(after.count(kStorno), 0);
        QCOMPARE(order.value(QStringLiteral("status")).toInt(), labStatus);
        QCOMPARE(told.filter(QStringLiteral("bevor er storniert werden konnte")).size(), 1);
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList());
    } else {
        if (labStatus == 0) {
            QCOMPARE(after.count(kStorno), 1);
            QCOMPARE(order.value(QStringLiteral("status")).toInt(), 9);
        } else {
            // The server never held it: nothing to cancel, nothing left
            // there.
            QCOMPARE(after.count(kStorno), 0);
            QVERIFY(order.isEmpty());
        }
        QCOMPARE(order.value(QStringLiteral("confirmed")).toInt(), 0);
        // Told once, and nothing of an order that arrived; the prints stay
        // in the cart.
        QVERIFY2(told.count(QStringLiteral("Ihr letzter Auftrag ist storniert, wie Sie es im Warenkorb gewünscht "
                                           "haben. Ihre Bilder bleiben im Warenkorb."))
                     == 1,
                 qPrintable(told.join(QLatin1Char('|'))));
        QVERIFY2(told.filter(QStringLiteral("eingegangen")).isEmpty(), qPrintable(told.join(QLatin1Char('|'))));
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 2);
    }
    // Settled: no marker, record or wish left.
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QVERIFY(!TransferMarker::cancelWished());
}

// The start's "abbrechen" and a cart opened before the order list has
// answered: one owner settles the order, the cart shows that settle and
// starts nothing of its own; the order is cancelled, never confirmed, or,
// when the server no longer holds it, only forgotten here.
void TestCheckoutTransferRoad::startCancel_cartOpenedMeanwhile_data()
{
    QTest::addColumn<int>("listHeldMs");
    QTest::addColumn<bool>("held");   // the lab still holds the order (open)
    QTest::addColumn<bool>("closed"); // the customer closes the cart at once again
    for (const int ms : {300, 800, 2500}) {
        QTest::newRow(qPrintable(QStringLiteral("list after %1 ms, open").arg(ms))) << ms << true << false;
        QTest::newRow(qPrintable(QStringLiteral("list after %1 ms, not listed").arg(ms))) << ms << false << false;
    }
    // The settle the start began runs on without the page: the cancel
    // reaches the lab in this run.
    for (const int ms : {800, 2500})
        QTest::newRow(qPrintable(QStringLiteral("list after %1 ms, open, cart closed").arg(ms))) << ms << true << true;
}

void TestCheckoutTransferRoad::startCancel_cartOpenedMeanwhile()
{
    QFETCH(int, listHeldMs);
    QFETCH(bool, held);
    QFETCH(bool, closed);
    answerer->answerAll(QStringLiteral("OK"));
    // ---- the first run ends during the upload
    QString transferred;
    endFirstRun(CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    const int firstRun = sequence.size();
    if (!held)
        QVERIFY(api->forgetOrder(transferred));

    // ---- the start: "abbrechen", and "Warenkorb" at once
    // The held list is slow, not lost: its request does not time out and go
    // again, even on a busy machine.
    OrderApiTiming patient = OrderApiTiming::current();
    patient.requestMs = patient.shortRequestMs = listHeldMs + 20000;
    OrderApiTiming::setCurrent(patient);
    api->holdReplyAfterHandling(kListe, listHeldMs);
    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(boxes + 1));
    QCOMPARE(answerer->records().at(boxes).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    // The wish is on disk before anything goes out.
    QVERIFY(TransferMarker::cancelWished());
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    if (closed) {
        cart->close();
        QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
        // Nothing is asked of the customer meanwhile: the order waits for no
        // decision, its settle runs.
        QTRY_VERIFY_WITH_TIMEOUT(sequence.mid(firstRun).count(kStorno) == (held ? 1 : 0)
                                     && !QFile::exists(appData("Auftrag.json")),
                                 20000);
    }
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(!cartDialog() || !cartDialog()->isVisible(), 20000);

    const QStringList second = sequence.mid(firstRun);
    QCOMPARE(second.count(kListe), 1);
    QCOMPARE(second.count(kStorno), held ? 1 : 0);
    QCOMPARE(second.count(kFinish), 0);
    QCOMPARE(second.count(kUpload), 0);
    QCOMPARE(second.count(kAuftragNeu), 0);
    if (held)
        QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(), 9);
    else
        QVERIFY(orderlab::order(*api, kEmail, transferred).isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QVERIFY(!TransferMarker::cancelWished());
    // The prints stay in the cart; nothing told the customer of a confirmed
    // order, nor anything twice.
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
    QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
    QStringList told;
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes + 1)) {
        QVERIFY2(!record.text.contains(QStringLiteral("bei uns eingegangen")), qPrintable(record.text));
        QVERIFY2(!told.contains(record.text), qPrintable(QStringLiteral("said twice: ") + record.text));
        told.append(record.text);
    }
    // Held this long, the list answers only once the customer watches the
    // settle in the opened cart: the cancel chosen at the start is told.
    if (listHeldMs >= 2500 && !closed)
        QVERIFY2(told.contains(QStringLiteral("Ihr letzter Auftrag ist storniert, wie Sie es beim Programmstart "
                                              "gewünscht haben. Ihre Bilder bleiben im Warenkorb.")),
                 qPrintable(told.join(QLatin1Char('|'))));
}

// The cart is opened while the start question is still open (with a slow
// server the customer reaches "Warenkorb" first): the cart settles the order,
// and the answer that comes after goes to the one owner of the order, which
// checks it against what holds then. One cart, one settle; "abbrechen"
// becomes that settle's cancel, or is told that it came too late; nothing is
// ever created for the order.
void TestCheckoutTransferRoad::startQuestion_cartOpenedFirst_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("settledFirst"); // the cart's settle ended before the answer
    QTest::newRow("abbrechen while the cart settles") << QStringLiteral("abbrechen") << false;
    QTest::newRow("fortsetzen while the cart settles") << QStringLiteral("fortsetzen") << false;
    QTest::newRow("abbrechen after the cart settled") << QStringLiteral("abbrechen") << true;
    QTest::newRow("fortsetzen after the cart settled") << QStringLiteral("fortsetzen") << true;
}

void TestCheckoutTransferRoad::startQuestion_cartOpenedFirst()
{
    QFETCH(QString, answer);
    QFETCH(bool, settledFirst);
    answerer->answerAll(QStringLiteral("OK"));
    // ---- the first run ends during the upload: the order is open at the lab
    QString transferred;
    endFirstRun(CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    const int firstRun = sequence.size();

    // ---- the start: the question is open when the customer opens the cart
    if (!settledFirst)
        api->holdReplyAfterHandling(kListe, 1500);
    const int boxes = answerer->count();
    QPointer<QDialog> openedCart;
    QList<QDialog*> cartsSeen;
    bool questionSeen = false;
    auto opening = connect(answerer.get(), &kvtest::ModalAnswerer::answered, this,
                           [&](const kvtest::ModalRecord& record) {
        if (record.title != QStringLiteral("unvollständiger Auftrag vorhanden") || questionSeen)
            return;
        questionSeen = true;
        WiringWindow* window = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* candidate = qobject_cast<WiringWindow*>(widget))
                window = candidate;
        }
        QVERIFY(window);
        openedCart = openCart(*window);
        QVERIFY(openedCart);
        cartsSeen.append(openedCart);
        if (settledFirst) {
            // The settle finished the order before the customer answers.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return openedCart && child<QStackedWidget>(openedCart, "stackedWidget")->currentWidget()->objectName()
                                             == QLatin1String("pageFinish");
                },
                30000));
        } else {
            // The settle runs: the order list is on its way.
            QVERIFY(QTest::qWaitFor([&] { return sequence.mid(firstRun).contains(kListe); }, 10000));
        }
    });
    const auto disconnectOpening = qScopeGuard([&] { disconnect(opening); });
    answerer->answerNext(answer);
    auto window = restartAsked();
    QVERIFY(answerer->waitForCount(boxes + 1, 60000));
    QVERIFY(questionSeen);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(answerer->records().at(boxes).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(!cartDialog() || !cartDialog()->isVisible()
                                 || child<QStackedWidget>(cartDialog(), "stackedWidget")->currentWidget()->objectName()
                                     == QLatin1String("pageFinish"),
                             30000);
    // One cart: the answer opened none beside it.
    if (cartDialog())
        QCOMPARE(cartDialog(), openedCart.data());

    const QStringList second = sequence.mid(firstRun);
    const bool cancelled = answer == QLatin1String("abbrechen") && !settledFirst;
    QCOMPARE(second.count(kAuftragNeu), 0);
    QCOMPARE(second.count(kListe), 1);
    QCOMPARE(second.count(kStorno), cancelled ? 1 : 0);
    QCOMPARE(second.count(kFinish), cancelled ? 0 : 1);
    const QVariantMap order = orderlab::order(*api, kEmail, transferred);
    QCOMPARE(order.value(QStringLiteral("status")).toInt(), cancelled ? 9 : 1);
    // No other order in the customer's name.
    QCOMPARE(api->orders(kEmail).size(), 1);
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QStringList told;
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes + 1))
        told.append(record.text);
    // A cancel that comes after the confirmation is told so, once.
    QCOMPARE(told.count(kTooLateText), answer == QLatin1String("abbrechen") && settledFirst ? 1 : 0);
    QVERIFY2(!told.contains(QStringLiteral("Der Auftrag konnte nicht übertragen werden. Fehler beim abschließen des "
                                           "Uploads.")),
             qPrintable(told.join(QLatin1Char('|'))));
}

void TestCheckoutTransferRoad::keptCancel()
{
    QFETCH(int, unsettled);
    QFETCH(int, settler);
    QFETCH(bool, refused);
    answerer->answerAll(QStringLiteral("OK"));
    transferpage::Seen keptPage;

    // ---- the first run ends with the transfer unsettled
    QString transferred;
    endFirstRun(unsettled, &transferred);
    if (QTest::currentTestFailed())
        return;
    const int firstRun = sequence.size();

    // ---- between: the server forgot the token, the password was changed
    api->forgetAllTokens();
    OrderApiLab::Customer customer = api->customer(kEmail);
    const QString newPassword = QStringLiteral("neu-2");
    customer.password = newPassword;
    api->setCustomer(customer);

    // ---- the start: "abbrechen", and the login for it is refused
    int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto findBox = [this](int from, const QString& title) {
        const QList<kvtest::ModalRecord> records = answerer->records();
        for (int i = from; i < records.size(); ++i) {
            if (records.at(i).title == title)
                return records.at(i);
        }
        return kvtest::ModalRecord();
    };
    {
        auto window = restartAsked();
        QVERIFY(answerer->waitForCount(boxes + 1));
        QCOMPARE(answerer->records().at(boxes).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
        // The customer learns that the cancel waits to be sent, and why.
        QTRY_VERIFY_WITH_TIMEOUT(!findBox(boxes, QStringLiteral("Stornierung noch nicht gesendet")).title.isEmpty(),
                                 20000);
        // The stored login was refused: the cancel goes only after a new
        // one, which the customer is asked for.
        const kvtest::ModalRecord told = findBox(boxes, QStringLiteral("Stornierung noch nicht gesendet"));
        QCOMPARE(told.text,
                 QStringLiteral("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet "
                                "werden. Sie bleibt gespeichert. Bitte melden Sie sich unter „Meine Daten“ an; danach "
                                "wird sie gesendet, wenn Sie den Warenkorb öffnen oder das Programm neu starten. Ihre "
                                "Bilder bleiben im Warenkorb.\n"
                                "Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten abgelehnt (E-Mail-"
                                "Adresse oder Passwort nicht korrekt).\n"
                                "Wenn Sie sich mit diesem Kundenkonto nicht mehr anmelden können, legen Sie den "
                                "Auftrag mit „Auftrag beiseitelegen“ beiseite."));
        // The way out is offered; the customer keeps the order waiting.
        QVERIFY2(told.buttons.contains(QStringLiteral("Auftrag beiseitelegen")), qPrintable(told.buttons.join(", ")));
        QVERIFY(told.answer != QLatin1String("Auftrag beiseitelegen"));
        settle();
        // The wish is kept with the marker; nothing else of the order went.
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), transferred);
        QVERIFY(QFile::exists(appData("Auftrag.json")));
        QVERIFY(TransferMarker::cancelWished());
        QVERIFY(!sequence.mid(firstRun).contains(kStorno));
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
        boxes = answerer->count();

        if (settler == CartAfterLogin) {
            // The customer logs in anew with the new password (as the
            // account dialog stores it) and opens the cart.
            kvsettings::Settings settings;
            settings.setValue(QStringLiteral("Userdata/pass"), OrderApiCrypto::toStoredForm(newPassword));
            settings.setValue(QStringLiteral("Userdata/token"),
                              OrderApiCrypto::toStoredForm(api->issueToken(kEmail)));
            settings.sync();
            if (refused)
                api->queueError(kStorno, 6, QStringLiteral("nicht möglich"));
            QVERIFY(openCart(*window));
            settle();
            noteCart();
            // What the cart, which stays open on its page, says.
            keptPage = transferpage::see(cartDialog());
        }
        if (settler == CartWithoutLogin) {
            // Logged out: no e-mail address, password or token stored.
            kvsettings::Settings settings;
            for (const char* key : {"Userdata/user", "Userdata/pass", "Userdata/token"})
                settings.remove(QLatin1String(key));
            settings.sync();
            const int requestsBefore = api->requests().size();
            QVERIFY(openCart(*window));
            QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(cartDialog(), "lbUploadSpeedLabel")
                                         ->text()
                                         .startsWith(QStringLiteral("Sie sind nicht angemeldet.")),
                                     20000);
            settle();
            noteCart();
            keptPage = transferpage::see(cartDialog());
            // Nothing of the order went to the server, and nothing without
            // a login.
            QStringList sent;
            for (const LabRequest& r : api->requests().mid(requestsBefore))
                sent.append(r.action());
            QVERIFY2(!sent.contains(kListe) && !sent.contains(kStorno) && !sent.contains(kGetAdress),
                     qPrintable(sent.join(QLatin1Char(' '))));
            QCOMPARE(api->requestsWithoutLogin().size(), 0);
        }
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    if (settler == LaterStart) {
        // ---- the password is right again; the next start asks nothing and
        // sends the kept cancel
        customer.password = kPassword;
        api->setCustomer(customer);
        const int requestsBefore = sequence.size();
        auto window = makeWindow();
        if (!QTest::qWaitFor([&] { return sequence.size() > requestsBefore; }, 3000))
            window->CheckAuftragFortsetzten();
        settle();
        noteCart();
        for (const kvtest::ModalRecord& box : answerer->records().mid(boxes))
            QVERIFY2(box.title != QLatin1String("unvollständiger Auftrag vorhanden"), "asked again");
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // ---- nothing was uploaded or confirmed after the customer's cancel
    const QStringList after = sequence.mid(firstRun);
    QVERIFY2(!after.contains(kUpload) && !after.contains(kFinish) && !after.contains(kAuftragNeu),
             qPrintable(after.join(QLatin1Char(' '))));

    // ---- the lab: cancelled, never created, or complete (the cancel too late)
    const QList<QVariantMap> orders = api->orders(kEmail);
    QStringList told;
    for (const kvtest::ModalRecord& box : answerer->records().mid(boxes))
        told.append(box.text);
    if (settler == CartWithoutLogin) {
        // Halted before any request: the order stays open at the lab and
        // marked here, the wish kept; the page says it once, with the way
        // on.
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().value("status").toInt(), 0);
        QCOMPARE(after.count(kStorno), 0);
        QVERIFY2(keptPage.count(QStringLiteral("nicht angemeldet")) == 1
                     && keptPage.count(QStringLiteral("Ihre Stornierung bleibt gespeichert")) == 1
                     && keptPage.repeated().isEmpty(),
                 qPrintable(keptPage.describe() + QStringLiteral(" | boxes: ") + told.join(QLatin1Char('|'))));
        for (const QString& text : told)
            QVERIFY2(!text.contains(QStringLiteral("nicht angemeldet")), qPrintable(text));
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), transferred);
        QVERIFY(TransferMarker::cancelWished());
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
        return;
    }
    if (refused) {
        // Halted: the order stays open at the lab and marked here, the wish
        // kept for the next start, the customer told.
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().value("status").toInt(), 0);
        QCOMPARE(after.count(kStorno), 1);
        // Said once: on the page the cart stays open on, with what
        // follows; no box repeats it. The server's words stand below it,
        // never the text of an order that could not be created.
        static const QRegularExpression refusal(QStringLiteral("Stornierung (Ihres letzten Auftrags )?abgelehnt"));
        const QString words = QStringLiteral("Antwort des Servers: nicht möglich");
        QVERIFY2(!keptPage.text().contains(QStringLiteral("nicht erstellt")), qPrintable(keptPage.describe()));
        qsizetype said = keptPage.text().count(refusal);
        qsizetype wordsSaid = keptPage.count(words);
        for (const kvtest::ModalRecord& box : answerer->records().mid(boxes)) {
            said += box.text.count(refusal) + box.informativeText.count(refusal);
            wordsSaid += box.text.count(words) + box.informativeText.count(words);
        }
        QVERIFY2(said == 1 && wordsSaid == 1
                     && keptPage.count(QStringLiteral("Ihr Auftrag und Ihre Bilder bleiben erhalten.")) == 1
                     && keptPage.repeated().isEmpty(),
                 qPrintable(QStringLiteral("said %1 times, the server's words %2 times | page: %3 | boxes: %4")
                                .arg(said)
                                .arg(wordsSaid)
                                .arg(keptPage.text(), told.join(QLatin1Char('|')))));
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), transferred);
        QVERIFY(TransferMarker::cancelWished());
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
        return;
    }
    switch (unsettled) {
    case CreateLost:
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().value("status").toInt(), int(Cancelled));
        QCOMPARE(orders.first().value("confirmed").toInt(), 0);
        QCOMPARE(after.count(kStorno), 1);
        QVERIFY2(told.contains(kCancelSentText), qPrintable(told.join(QLatin1Char('|'))));
        break;
    case CreateNotListed:
        QCOMPARE(orders.size(), 0);
        QVERIFY(!after.contains(kStorno));
        QVERIFY2(told.contains(kCancelSentText), qPrintable(told.join(QLatin1Char('|'))));
        break;
    case ConfirmLost:
        QCOMPARE(orders.size(), 1);
        QCOMPARE(orders.first().value("status").toInt(), int(Confirmed));
        QCOMPARE(orders.first().value("confirmed").toInt(), 1);
        QVERIFY(!after.contains(kStorno));
        QVERIFY2(told.contains(kTooLateText), qPrintable(told.join(QLatin1Char('|'))));
        break;
    }

    // ---- the local files: the transfer settled, the prints kept unless ordered
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(appData("Auftrag.json")));
    QCOMPARE(filesIn(appData("tmp")), QStringList());
    if (unsettled == ConfirmLost) {
        // A later start settles without the cart's page: the customer reads
        // the box checked above; the cart shows its done page otherwise.
        QCOMPARE(sawFinish, settler != LaterStart);
        QCOMPARE(filesIn(appData("Orders")), QStringList());
    } else {
        QVERIFY(!sawFinish);
        QCOMPARE(filesIn(appData("Orders"), {"*.dat"}).size(), 1);
        QCOMPARE(filesIn(appData("Images"), {"*.jpg"}).size(), 3);
    }
}

// ---- the order list's wait that ends in a refused login ----------------------

void TestCheckoutTransferRoad::waitEndsInRefusedLogin_data()
{
    // How the order list failed first, and what the page said of it.
    QTest::addColumn<bool>("noAnswer");
    // The list asked again meets an expired (2) or unknown (1) token.
    QTest::addColumn<int>("tokenError");
    QTest::newRow("HTTP 500, then the token expired and the login refused") << false << 2;
    QTest::newRow("HTTP 500, then the token unknown and the login refused") << false << 1;
    QTest::newRow("no answer, then the token expired and the login refused") << true << 2;
}

// The confirmation's reply is lost and the order list fails; when it is
// asked again the server answers: the token is no longer valid and the
// stored credentials are refused. The page then says why it stopped, and no
// longer what the failed list was told, which is over.
void TestCheckoutTransferRoad::waitEndsInRefusedLogin()
{
    QFETCH(bool, noAnswer);
    QFETCH(int, tokenError);
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    api->dropRepliesAfterHandling(kFinish);
    if (noAnswer)
        api->queueStall(kListe);
    else
        api->queueHttpStatus(kListe, 500);
    // The list is asked 1.5 s after the lost confirmation, and again 3 s
    // after it failed: time to script what it meets then.
    OrderApiTiming timing = OrderApiTiming::current();
    timing.retryFirstMs = 1500;
    timing.retryLastMs = 60000;
    OrderApiTiming::setCurrent(timing);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    const QString waitText = noAnswer ? QStringLiteral("Keine Antwort vom Server.") : QStringLiteral("(HTTP 500)");
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(dialog, "lbUploadSpeedLabel")->text().contains(waitText), 30000);
    const QString failed = transferpage::see(dialog).text();

    // Asked again: the token is refused, and so is the new login.
    api->queueError(kListe, tokenError, QStringLiteral("Token ungültig"));
    api->queueError(kGetAdress, 1, QStringLiteral("Anmeldung fehlgeschlagen"));
    const int boxesBefore = answerer->count();
    const QString refused = QStringLiteral("(E-Mail-Adresse oder Passwort nicht korrekt)");
    QTRY_VERIFY_WITH_TIMEOUT(child<QLabel>(dialog, "lbUploadSpeedLabel")->text().contains(refused), 30000);
    settle();
    const transferpage::Seen seen = transferpage::see(dialog);
    // The page stays in view and says it; a box would say it twice.
    qsizetype said = seen.count(refused);
    for (const kvtest::ModalRecord& box : answerer->records().mid(boxesBefore))
        said += box.text.count(refused) + box.informativeText.count(refused);
    QStringList faults;
    for (const QString& over : {QStringLiteral("(HTTP 500)"), QStringLiteral("Keine gültige Antwort"),
                                QStringLiteral("Keine Antwort vom Server")}) {
        if (seen.count(over) > 0)
            faults.append(QStringLiteral("still says \"%1\"").arg(over));
    }
    if (said != 1)
        faults.append(QStringLiteral("the refusal said %1 times").arg(said));
    if (!seen.repeated().isEmpty())
        faults.append(QStringLiteral("said twice: ") + seen.repeated());
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; ")) + QStringLiteral(" | before: ")
                                          + failed + QStringLiteral(" | now: ") + seen.describe()));
    // Nothing else went: the order stays marked for the next start.
    QCOMPARE(sequence.count(kStorno), 0);
    QVERIFY(!kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString().isEmpty());
    window->order()->CancelThumbThread();
    dialog->close();
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// The cart's transfer and the request worker of it that carries action.
// The transfer the cart shows: the newest of its owner, which lives in the
// cart plugin's root.
QObject* transferOf(QDialog*)
{
    auto* cart = qobject_cast<CartInterface*>(QPluginLoader(kvbuild::pluginDir() + QStringLiteral("/korbix")).instance());
    QObject* owner = cart ? cart->unsettledOwner() : nullptr;
    QObject* newest = nullptr;
    for (QObject* child : owner ? owner->children() : QObjectList()) {
        if (qstrcmp(child->metaObject()->className(), "OrderTransfer") == 0)
            newest = child;
    }
    return newest;
}

int jobOfRequest(QObject* transfer, const QString& action)
{
    for (QObject* child : transfer->children()) {
        if (qstrcmp(child->metaObject()->className(), "HttpRequestWorker") == 0
            && child->property("kvTransferAction").toString() == action)
            return child->property("kvTransferJob").toInt();
    }
    return -1;
}

// A reply to the request of job that arrives as the network would deliver
// it, after the transfer moved on.
bool deliverLate(QObject* transfer, int job, const QString& action, const QVariantMap& reply)
{
    auto* worker = new HttpRequestWorker(transfer);
    worker->setProperty("kvTransferJob", job);
    worker->setProperty("kvTransferAction", action);
    worker->setProperty("kvTransferWithToken", true);
    worker->errorType = QNetworkReply::NoError;
    worker->httpStatus = 200;
    QVariantMap body = reply;
    body.insert(QStringLiteral("action"), action);
    worker->response = QJsonDocument::fromVariant(body).toJson();
    // The reply's wait cursor, which its end takes back.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return QMetaObject::invokeMethod(transfer, "requestFinished", Q_ARG(HttpRequestWorker*, worker));
}

QString tokenOf(const LabRequest& request)
{
    return QJsonDocument::fromJson(request.body).toVariant().toMap().value(QStringLiteral("token")).toString();
}

} // namespace

// "kv5finishUpload" gets no answer within its time-out; while the order
// list asks what the server holds, the finish's error code 2 arrives late:
// it belongs to a request given up, so the token stays, the page's error
// line stays, and no new login follows.
void TestCheckoutTransferRoad::staleFinishReply_changesNothing()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    api->queueStall(kFinish);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kFinish), 60000);
    QObject* transfer = transferOf(dialog);
    QVERIFY(transfer);
    const int finishJob = jobOfRequest(transfer, kFinish);
    QVERIFY(finishJob >= 0);
    api->holdReplyAfterHandling(kListe, 1500);
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kListe), 20000);
    const int loginsBefore = int(sequence.count(kGetAdress));
    auto* errorLine = child<QLabel>(dialog, "lbErrorLabel");
    const QString lineBefore = errorLine->text();
    const bool shownBefore = errorLine->isVisible();
    QVERIFY2(shownBefore && !lineBefore.isEmpty(), qPrintable(lineBefore));

    QVERIFY(deliverLate(transfer, finishJob, kFinish,
                        {{"errorcode", 2}, {"errortext", QStringLiteral("Token abgelaufen")}}));
    QCOMPARE(errorLine->text(), lineBefore);
    QCOMPARE(errorLine->isVisible(), shownBefore);

    // The list answers open: the confirmation goes out again with the token
    // the cart held, and the order ends confirmed.
    QTRY_COMPARE_WITH_TIMEOUT(api->requests(kFinish).size(), 2, 20000);
    settle();
    QCOMPARE(int(sequence.count(kGetAdress)), loginsBefore);
    const QList<LabRequest> finishes = api->requests(kFinish);
    QVERIFY(!tokenOf(finishes.at(0)).isEmpty());
    QCOMPARE(tokenOf(finishes.at(1)), tokenOf(finishes.at(0)));
    const QString orderId = uploads->uploads().value(0).aid;
    QCOMPARE(orderlab::order(*api, kEmail, orderId).value(QStringLiteral("status")).toInt(), int(Confirmed));
}

// The creation's reply comes after its time-out; the order list gets no
// answer within its time-out either and is asked again after the pause.
// While the second question is under way the first one's answer ("open")
// arrives late: it belongs to a question given up, so no preparation
// follows; the second answer (the server cancelled the order meanwhile)
// decides.
void TestCheckoutTransferRoad::staleListReply_noPreparation()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 3);
    QVERIFY(dialog);
    api->holdReplyAfterHandling(kAuftragNeu, kHoldMs);
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kAuftragNeu), 60000);
    const QString orderId =
        QJsonDocument::fromJson(api->requests(kAuftragNeu).first().body).toVariant().toMap().value("Unique").toString();
    QVERIFY(!orderId.isEmpty());
    // The first question is answered only after the client gave it up.
    api->holdReplyAfterHandling(kListe, kHoldMs);
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kListe), 20000);
    QObject* transfer = transferOf(dialog);
    QVERIFY(transfer);
    const int firstAsked = jobOfRequest(transfer, kListe);
    QVERIFY(firstAsked >= 0);
    // Meanwhile the server cancels the order; the second question is
    // answered after a moment.
    QVERIFY(api->updateOrder(kEmail, orderId, {{"status", int(Cancelled)}}));
    api->holdReplyAfterHandling(kListe, 1500);
    QTRY_COMPARE_WITH_TIMEOUT(int(sequence.count(kListe)), 2, 20000);
    QVERIFY(jobOfRequest(transfer, kListe) > firstAsked);

    const QVariantMap open{{"AID", orderId}, {"status", orderlab::kStatusOpen}};
    QVERIFY(deliverLate(transfer, firstAsked, kListe, {{"auftraege", QVariantList{open}}}));
    settle();
    QVERIFY2(!sequence.contains(kUpload) && !sequence.contains(kFinish), qPrintable(sequence.join(QLatin1Char(' '))));
    QCOMPARE(int(sequence.count(kAuftragNeu)), 1);
    QCOMPARE(orderlab::order(*api, kEmail, orderId).value(QStringLiteral("status")).toInt(), int(Cancelled));
}

// The token expires on the third of five files: after the new login the
// upload goes on with the third, and every file reaches the lab once.
// The program ends during the upload after the lab stored three of the four
// pictures; at the next start the customer chooses "fortsetzen": the lab
// receives each picture once (the three it holds are not sent again), the
// page's bar counts those as sent from its start, the order is confirmed
// once, and the notes of the stored pictures go with the settled order.
void TestCheckoutTransferRoad::programEndedAfterStoredFiles_resumeSendsTheRest()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString orderId;
    {
        auto window = makeWindow();
        QDialog* dialog = fillCart(*window, 4);
        QVERIFY(dialog);
        // Three pictures arrive; the last stalls, and the program ends there.
        uploads->queueNormal(3);
        uploads->queueStall();
        orderFromCart(dialog);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(uploads->uploads().size(), 4, 30000);
        QTest::qWait(200);
        orderId = uploads->uploads().first().aid;
        window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QCOMPARE(uploads->files(orderId).size(), 3);

    const int boxesBefore = answerer->count();
    answerer->answerNext(QStringLiteral("fortsetzen"));
    // What the upload's bar shows after the start.
    QList<int> shown;
    {
        auto window = restartAsked(boxesBefore);
        QVERIFY(answerer->waitForCount(boxesBefore + 1));
        QCOMPARE(answerer->records().at(boxesBefore).title, QStringLiteral("unvollständiger Auftrag vorhanden"));
        QDialog* cart = cartDialog();
        QVERIFY(cart);
        auto* bar = child<QProgressBar>(cart, "progressBar");
        QVERIFY(bar);
        connect(bar, &QProgressBar::valueChanged, this, [bar, &shown](int value) {
            if (bar->format() == QLatin1String("%p%"))
                shown.append(value);
        });
        QTRY_COMPARE_WITH_TIMEOUT(orderlab::order(*api, kEmail, orderId).value(QStringLiteral("status")).toInt(),
                                  int(Confirmed), 60000);
        settle();
        if (window->order())
            window->order()->CancelThumbThread();
        window->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    const QList<UploadLab::Upload> sent = uploads->uploads();
    QStringList log;
    const QMap<QString, int> stored = storedTimes(sent, &log);
    // Three stored and one stalled before the end, the last after it.
    QVERIFY2(sent.size() == 5, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(stored.size(), 4);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(uploads->files(orderId).size(), 4);
    QCOMPARE(orderlab::order(*api, kEmail, orderId).value(QStringLiteral("confirmed")).toInt(), 1);
    // The bar counts the three pictures the lab held as sent from its start
    // (before a byte of the last goes), and never shows less.
    qint64 before = 0;
    qint64 total = 0;
    for (int i = 0; i < sent.size(); ++i) {
        if (sent.at(i).outcome != QLatin1String("stored"))
            continue;
        total += sent.at(i).size;
        if (i < 3)
            before += sent.at(i).size;
    }
    QVERIFY(total > 0);
    const int share = int(before * 100 / total);
    QStringList figures;
    for (int value : std::as_const(shown))
        figures << QString::number(value);
    const QByteArray said = QStringLiteral("share %1: %2").arg(share).arg(figures.join(QLatin1Char(' '))).toUtf8();
    QVERIFY2(!shown.isEmpty() && shown.first() == share && shown.last() == 100, said.constData());
    for (int value : std::as_const(shown))
        QVERIFY2(value >= share, said.constData());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    const QDir appData(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY(!appData.exists(QStringLiteral("Auftrag.gesendet")));
    QVERIFY(!appData.exists(QStringLiteral("Auftrag.json")));
}

void TestCheckoutTransferRoad::uploadRelogin_sendsOnlyTheRest()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = makeWindow();
    QDialog* dialog = fillCart(*window, 5);
    QVERIFY(dialog);
    uploads->queueNormal(2);
    uploads->queueError(2, QStringLiteral("Token abgelaufen"));
    orderFromCart(dialog);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(sequence.contains(kFinish), 60000);
    settle();

    const QList<UploadLab::Upload> sent = uploads->uploads();
    QVERIFY(!sent.isEmpty());
    const QString orderId = sent.first().aid;
    QCOMPARE(orderlab::order(*api, kEmail, orderId).value(QStringLiteral("status")).toInt(), int(Confirmed));
    QCOMPARE(uploads->files(orderId).size(), 5);
    // The refused third file, then the new login, then the rest: six
    // uploads, each file stored once.
    QStringList log;
    const QMap<QString, int> stored = storedTimes(sent, &log);
    QVERIFY2(sent.size() == 6, qPrintable(log.join(QLatin1Char(' '))));
    QCOMPARE(sent.at(2).outcome, QStringLiteral("errorcode"));
    QCOMPARE(sent.at(3).fileName, sent.at(2).fileName);
    QCOMPARE(stored.size(), 5);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(log.join(QLatin1Char(' '))));
    // The new login came between the refused file and its second sending.
    QList<int> uploadAt;
    for (int i = 0; i < sequence.size(); ++i) {
        if (sequence.at(i) == kUpload)
            uploadAt << i;
    }
    QCOMPARE(uploadAt.size(), 6);
    QVERIFY2(sequence.mid(uploadAt.at(2), uploadAt.at(3) - uploadAt.at(2)).contains(kGetAdress),
             qPrintable(sequence.join(QLatin1Char(' '))));
    QCOMPARE(sequence.count(kFinish), 1);
}

KV_TEST_MAIN(TestCheckoutTransferRoad)
#include "tst_checkout_transferroad.moc"
