// The rules of the transfer's state, event by event: what each reply, each
// report of the preparation and the upload and each customer action leads
// to, and what the page shows in every state.

#include "KvKit.h"

#include "OrderApi.h"
#include "TransferState.h"

#include <QSet>

using Event = TransferState::Event;
using Command = TransferState::Command;
using Commands = TransferState::Commands;

namespace {

// One step of a row: the event, the order's status for ListAnswered.
struct Step
{
    Event event;
    int status = TransferState::kNotListed;
    // The result of the job before the one under way: stale.
    bool stale = false;
};

// The state after the steps, each decided as it comes.
// When the page says the order list is asked again.
const QTime kNextTry(14, 3, 27);

TransferState after(const QList<Step>& steps)
{
    TransferState state;
    for (const Step& step : steps)
        state.decide(step.event, step.status);
    return state;
}

} // namespace

class TestCheckoutTransferState : public QObject
{
    Q_OBJECT

private slots:
    void rules_data();
    void rules();
    void everyStateHasATextAndAWayOn();
    void everyStateTextIsTranslated();
    void finalStatesIgnoreLateReplies_data();
    void finalStatesIgnoreLateReplies();
    void pageText_data();
    void pageText();
    void wishText_trueWhenTheCancelIsRefused_data();
    void wishText_trueWhenTheCancelIsRefused();
    void orderStateUnknown_data();
    void orderStateUnknown();
    void notices_data();
    void notices();
    void cancelQuestion_data();
    void cancelQuestion();
    void retryPause_growsWithFailuresInARow_data();
    void retryPause_growsWithFailuresInARow();
    void retryPause_steps_data();
    void retryPause_steps();
};

void TestCheckoutTransferState::rules_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("phase");
    // The commands of the last step.
    QTest::addColumn<Commands>("commands");
    // The requests sent over the whole row, in order.
    QTest::addColumn<Commands>("requests");

    const Step order{Event::Order};
    const Step accepted{Event::Accepted};
    const Step prepared{Event::Prepared};
    const Step uploaded{Event::Uploaded};
    const Step cancel{Event::CancelAsked};
    const Step lost{Event::Lost};
    const Step due{Event::RetryDue};
    const Step http500{Event::ServerError, 500};
    const auto listed = [](int status) { return Step{Event::ListAnswered, status}; };
    const QList<Step> uploading{order, accepted, prepared};
    const QList<Step> confirming = uploading + QList<Step>{uploaded};

    QTest::newRow("good road") << (confirming + QList<Step>{{Event::ConfirmedReply}}) << int(TransferState::Confirmed)
                               << Commands{Command::FinishConfirmed}
                               << Commands{Command::SendCreate, Command::SendConfirm};
    QTest::newRow("marked before the creation") << QList<Step>{order} << int(TransferState::Creating)
                                                << Commands{Command::Mark, Command::SendCreate}
                                                << Commands{Command::SendCreate};
    QTest::newRow("refused creation: unmarked, told") << QList<Step>{order, {Event::Refused}}
                                                      << int(TransferState::NotCreated)
                                                      << Commands{Command::Unmark, Command::TellCreationRefused}
                                                      << Commands{Command::SendCreate};
    QTest::newRow("refused creation, cancel: forgotten") << QList<Step>{order, {Event::Refused}, cancel}
                                                         << int(TransferState::Cancelled)
                                                         << Commands{Command::FinishCancelled}
                                                         << Commands{Command::SendCreate};
    // An outcome not seen: only the order list, after the pause.
    QTest::newRow("lost creation waits") << QList<Step>{order, lost} << int(TransferState::WaitingToRetry)
                                         << Commands{Command::ArmRetry} << Commands{Command::SendCreate};
    QTest::newRow("lost confirmation waits, then asks")
        << (confirming + QList<Step>{lost, due}) << int(TransferState::AskingState) << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("failed list waits, then asks again")
        << (confirming + QList<Step>{lost, due, lost, due}) << int(TransferState::AskingState)
        << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::AskState};
    // A request the server fails is not sent again at once, however the
    // order list answers in between: each round waits the pause first.
    QTest::newRow("cancel answered HTTP 500: waits before the list")
        << (uploading + QList<Step>{cancel, http500}) << int(TransferState::WaitingToRetry)
        << Commands{Command::ArmRetry} << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("cancel answered HTTP 500, listed open, 500 again: waits again")
        << (uploading + QList<Step>{cancel, http500, due, listed(0), http500}) << int(TransferState::WaitingToRetry)
        << Commands{Command::ArmRetry}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel answered HTTP 500, then answered: cancelled once")
        << (uploading + QList<Step>{cancel, http500, due, listed(0), {Event::CancelledReply}})
        << int(TransferState::Cancelled) << Commands{Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState, Command::SendCancel};
    QTest::newRow("creation answered HTTP 500, not listed, 500 again: waits again")
        << QList<Step>{order, http500, due, listed(-1), http500} << int(TransferState::WaitingToRetry)
        << Commands{Command::ArmRetry} << Commands{Command::SendCreate, Command::AskState, Command::SendCreate};
    QTest::newRow("confirmation answered HTTP 500, listed open: its pictures, no confirmation yet")
        << (confirming + QList<Step>{http500, due, listed(0)}) << int(TransferState::Preparing)
        << Commands{Command::Prepare} << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("failed re-login waits") << (confirming + QList<Step>{{Event::ReloginFailed}})
                                           << int(TransferState::WaitingToRetry) << Commands{Command::ArmRetry}
                                           << Commands{Command::SendCreate, Command::SendConfirm};
    // Fault 1: the cancel after a lost confirmation never goes out for a
    // complete order.
    QTest::newRow("lost confirmation, cancel, complete")
        << (confirming + QList<Step>{lost, cancel, listed(1)}) << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellCancelTooLate}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("lost confirmation, cancel, open: cancelled")
        << (confirming + QList<Step>{lost, cancel, listed(0)}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel while confirming, confirmed: told")
        << (confirming + QList<Step>{cancel, {Event::ConfirmedReply}}) << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellCancelTooLate}
        << Commands{Command::SendCreate, Command::SendConfirm};
    QTest::newRow("cancel while confirming, refused, open: cancelled")
        << (confirming + QList<Step>{cancel, {Event::Refused}, listed(0)}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::SendCancel};
    // A refused confirmation asks: complete (it arrived before) or halted.
    QTest::newRow("refused confirmation, complete") << (confirming + QList<Step>{{Event::Refused}, listed(1)})
                                                    << int(TransferState::Confirmed)
                                                    << Commands{Command::FinishConfirmed, Command::TellComplete}
                                                    << Commands{Command::SendCreate, Command::SendConfirm,
                                                                Command::AskState};
    QTest::newRow("refused confirmation, open: halted") << (confirming + QList<Step>{{Event::Refused}, listed(0)})
                                                        << int(TransferState::Halted)
                                                        << Commands{Command::TellConfirmRefused}
                                                        << Commands{Command::SendCreate, Command::SendConfirm,
                                                                    Command::AskState};
    // Fault 2: the cancel stops the upload; its end sends nothing.
    // The file under way runs to its answer where the server may hold it:
    // refused, the cancel lets the upload go on where it stood.
    QTest::newRow("cancel during the upload pauses it") << (uploading + QList<Step>{cancel})
                                                        << int(TransferState::Cancelling)
                                                        << Commands{Command::PauseUpload, Command::SendCancel}
                                                       << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("upload ends during the cancel") << (uploading + QList<Step>{cancel, uploaded})
                                                   << int(TransferState::Cancelling) << Commands{}
                                                   << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("cancel during the preparation stops it") << QList<Step>{order, accepted, cancel}
                                                            << int(TransferState::Cancelling)
                                                            << Commands{Command::StopPreparation, Command::SendCancel}
                                                            << Commands{Command::SendCreate, Command::SendCancel};
    // A refused cancel leaves the transfer where it was: the upload goes on
    // (with the pictures the server does not hold yet), a preparation
    // begins again, a halted transfer stays halted.
    QTest::newRow("refused cancel during the upload: the upload goes on")
        << (uploading + QList<Step>{cancel, {Event::Refused}}) << int(TransferState::Uploading)
        << Commands{Command::DropCancel, Command::Upload, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("refused cancel during the preparation: prepared again")
        << QList<Step>{order, accepted, cancel, {Event::Refused}} << int(TransferState::Preparing)
        << Commands{Command::DropCancel, Command::Prepare, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("refused cancel of a halted upload: stays halted")
        << (uploading + QList<Step>{{Event::UploadGaveUp}, cancel, {Event::Refused}}) << int(TransferState::Halted)
        << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("refused cancel after a refused confirmation: stays halted")
        << (confirming + QList<Step>{{Event::Refused}, cancel, listed(0), {Event::Refused}})
        << int(TransferState::Halted) << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::SendCancel};
    QTest::newRow("refused cancel during the confirmation's re-login: confirmation sent")
        << (confirming + QList<Step>{{Event::LoggedOut}, cancel, {Event::LoginAnswered}, {Event::Refused}})
        << int(TransferState::Confirming)
        << Commands{Command::DropCancel, Command::SendConfirm, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::Relogin, Command::SendCancel,
                    Command::SendConfirm};
    QTest::newRow("lost cancel asks, cancelled at the server")
        << (uploading + QList<Step>{cancel, lost, due, listed(9)}) << int(TransferState::Cancelled)
        << Commands{Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState};
    QTest::newRow("cancel after a failed re-login asks") << (uploading + QList<Step>{cancel, {Event::ReloginFailed}, {Event::RetryDue}, listed(0)})
                                                         << int(TransferState::Cancelling) << Commands{Command::SendCancel}
                                                         << Commands{Command::SendCreate, Command::SendCancel,
                                                                     Command::AskState, Command::SendCancel};
    QTest::newRow("cancel while waiting after a lost confirmation asks at once")
        << (confirming + QList<Step>{lost, cancel}) << int(TransferState::AskingState)
        << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("cancel while waiting asks at once")
        << (confirming + QList<Step>{lost, due, lost, cancel}) << int(TransferState::AskingState)
        << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::AskState};
    // Fault 3: an order the server cancelled ends here, the customer told.
    QTest::newRow("resume, cancelled at the server") << QList<Step>{{Event::Resume}, listed(9)}
                                                     << int(TransferState::Cancelled)
                                                     << Commands{Command::TellServerCancelled, Command::FinishCancelled}
                                                     << Commands{Command::AskState};
    QTest::newRow("resume, open") << QList<Step>{{Event::Resume}, listed(0)} << int(TransferState::Preparing)
                                  << Commands{Command::Prepare} << Commands{Command::AskState};
    QTest::newRow("resume, complete") << QList<Step>{{Event::Resume}, listed(5)} << int(TransferState::Confirmed)
                                      << Commands{Command::FinishConfirmed, Command::TellComplete}
                                      << Commands{Command::AskState};
    // An order the server does not know: created again, or forgotten.
    QTest::newRow("resume, not listed: created again") << QList<Step>{{Event::Resume}, listed(-1)}
                                                       << int(TransferState::Creating)
                                                       << Commands{Command::Mark, Command::SendCreate}
                                                       << Commands{Command::AskState, Command::SendCreate};
    QTest::newRow("resume, cancel, not listed: forgotten") << QList<Step>{{Event::Resume}, cancel, listed(-1)}
                                                           << int(TransferState::Cancelled)
                                                           << Commands{Command::FinishCancelled}
                                                           << Commands{Command::AskState};
    // Fault 8: the resume asks once the login answered.
    QTest::newRow("resume waits for the login") << QList<Step>{{Event::ResumeLogin}} << int(TransferState::LoggingIn)
                                                << Commands{Command::AwaitLogin} << Commands{Command::AwaitLogin};
    QTest::newRow("resume asks after the login") << QList<Step>{{Event::ResumeLogin}, {Event::LoginAnswered}}
                                                 << int(TransferState::AskingState) << Commands{Command::AskState}
                                                 << Commands{Command::AwaitLogin, Command::AskState};
    QTest::newRow("upload gives up: halted, cancel goes out")
        << (uploading + QList<Step>{{Event::UploadGaveUp}, cancel}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel} << Commands{Command::SendCreate, Command::SendCancel};

    // The re-login belongs to the transfer: a request refused for its login
    // logs in once and is sent again, unless a cancel was accepted
    // meanwhile (then the cancel goes out, never the confirmation).
    const Step loggedOut{Event::LoggedOut};
    const Step loggedIn{Event::LoginAnswered};
    const Step loginRefused{Event::LoginRefused};
    QTest::newRow("creation, re-login answered: sent again")
        << QList<Step>{order, loggedOut, loggedIn} << int(TransferState::Creating) << Commands{Command::SendCreate}
        << Commands{Command::SendCreate, Command::Relogin, Command::SendCreate};
    // The creation was refused for its login: nothing is at the server, and
    // the cancel waits for nothing.
    QTest::newRow("creation, abbrechen during the re-login: nothing created, forgotten at once")
        << QList<Step>{order, loggedOut, cancel} << int(TransferState::Cancelled)
        << Commands{Command::FinishCancelled} << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("creation, abbrechen during the re-login: its late answer changes nothing")
        << QList<Step>{order, loggedOut, cancel, loggedIn} << int(TransferState::Cancelled) << Commands{}
        << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("creation, abbrechen during a failing re-login: forgotten")
        << QList<Step>{order, loggedOut, cancel, {Event::ReloginFailed}} << int(TransferState::Cancelled)
        << Commands{} << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("creation, its re-login refused, abbrechen: forgotten, no wish kept")
        << QList<Step>{order, loggedOut, {Event::LoginRefused}, cancel} << int(TransferState::Cancelled)
        << Commands{Command::FinishCancelled} << Commands{Command::SendCreate, Command::Relogin};
    // A cancel whose answer was lost during the upload: the order list
    // decides, and refused, the cancel lets the paused upload go on.
    QTest::newRow("cancel during the upload lost, open, refused: the upload goes on")
        << (uploading + QList<Step>{cancel, lost, due, listed(0), {Event::Refused}}) << int(TransferState::Uploading)
        << Commands{Command::DropCancel, Command::Upload, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState, Command::SendCancel};
    QTest::newRow("confirmation, re-login answered: sent again")
        << (confirming + QList<Step>{loggedOut, loggedIn}) << int(TransferState::Confirming)
        << Commands{Command::SendConfirm}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::Relogin, Command::SendConfirm};
    QTest::newRow("confirmation, abbrechen during the re-login: cancelled, not confirmed")
        << (confirming + QList<Step>{loggedOut, cancel, loggedIn}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::Relogin, Command::SendCancel};
    QTest::newRow("confirmation, abbrechen during the re-login, login late after a stale reply")
        << (confirming + QList<Step>{loggedOut, cancel, {Event::ConfirmedReply, 0, true}, loggedIn})
        << int(TransferState::Cancelling) << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::Relogin, Command::SendCancel};
    QTest::newRow("confirmation refused for its login again after the re-login: waits, then asks")
        << (confirming + QList<Step>{loggedOut, loggedIn, loggedOut, {Event::RetryDue}})
        << int(TransferState::AskingState) << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::Relogin, Command::SendConfirm,
                    Command::AskState};
    QTest::newRow("creation refused for its login again after the re-login: told, waits")
        << QList<Step>{order, loggedOut, loggedIn, loggedOut} << int(TransferState::WaitingToRetry)
        << Commands{Command::TellRefusedAgain, Command::ArmRetry}
        << Commands{Command::SendCreate, Command::Relogin, Command::SendCreate};
    QTest::newRow("cancel refused for its login: sent again after the re-login")
        << (uploading + QList<Step>{cancel, loggedOut, loggedIn}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendCancel, Command::Relogin, Command::SendCancel};
    // The order list refused for its login (the server forgot the token):
    // a new login with the stored credentials, then the list again.
    QTest::newRow("list refused for its login: logs in, asks again")
        << QList<Step>{{Event::Resume}, loggedOut, loggedIn} << int(TransferState::AskingState)
        << Commands{Command::AskState} << Commands{Command::AskState, Command::Relogin, Command::AskState};
    // The page says why and what to do; no box says it again.
    QTest::newRow("list refused for its login, login refused: halted, no loop")
        << QList<Step>{{Event::Resume}, loggedOut, loginRefused} << int(TransferState::LoginRefused)
        << Commands{} << Commands{Command::AskState, Command::Relogin};
    QTest::newRow("login refused, abbrechen: the cart closes, the order kept")
        << QList<Step>{{Event::Resume}, loggedOut, loginRefused, cancel} << int(TransferState::LoginRefused)
        << Commands{Command::CloseWithWishStored} << Commands{Command::AskState, Command::Relogin};
    QTest::newRow("list refused for its login, abbrechen during the re-login, not listed: forgotten")
        << QList<Step>{{Event::Resume}, loggedOut, cancel, loggedIn, listed(-1)} << int(TransferState::Cancelled)
        << Commands{Command::FinishCancelled} << Commands{Command::AskState, Command::Relogin, Command::AskState};
    QTest::newRow("resume, stored token expired: logs in with the credentials, asks")
        << QList<Step>{{Event::ResumeLogin}, loggedOut, loggedIn} << int(TransferState::AskingState)
        << Commands{Command::AskState} << Commands{Command::AwaitLogin, Command::Relogin, Command::AskState};
    // The upload's token expires: a new login, and the upload goes on.
    QTest::newRow("upload refused for its login: logs in, uploads on")
        << (uploading + QList<Step>{loggedOut, loggedIn}) << int(TransferState::Uploading)
        << Commands{Command::Upload} << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("upload refused for its login: the upload stops first")
        << (uploading + QList<Step>{loggedOut}) << int(TransferState::Relogging)
        << Commands{Command::StopUpload, Command::Relogin} << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("upload refused for its login, login refused: halted")
        << (uploading + QList<Step>{loggedOut, loginRefused}) << int(TransferState::LoginRefused)
        << Commands{} << Commands{Command::SendCreate, Command::Relogin};
    // The upload's login wait is a job of the transfer: the cancel refused
    // within it leads to one upload, after the preparation.
    QTest::newRow("prepared without a token: logs in before the upload")
        << QList<Step>{order, accepted, {Event::PreparedLoggedOut}, loggedIn} << int(TransferState::Uploading)
        << Commands{Command::Upload} << Commands{Command::SendCreate, Command::Relogin};
    QTest::newRow("cancel refused within the login wait: the upload")
        << QList<Step>{order, accepted, {Event::PreparedLoggedOut}, cancel, loggedIn, {Event::Refused}}
        << int(TransferState::Uploading) << Commands{Command::DropCancel, Command::Upload, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::Relogin, Command::SendCancel};
    QTest::newRow("cancel refused within the login wait, a late login and preparation: no second upload")
        << QList<Step>{order, accepted, {Event::PreparedLoggedOut}, cancel, loggedIn, {Event::Refused},
                       {Event::LoginAnswered, 0, true}, prepared}
        << int(TransferState::Uploading) << Commands{}
        << Commands{Command::SendCreate, Command::Relogin, Command::SendCancel};
    // Results of an earlier job change nothing.
    QTest::newRow("the last file stored while the cancel is on its way")
        << (uploading + QList<Step>{cancel, {Event::Uploaded, 0, true}}) << int(TransferState::Cancelling)
        << Commands{} << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("a late preparation after a cancel")
        << QList<Step>{order, accepted, cancel, {Event::Prepared, 0, true}} << int(TransferState::Cancelling)
        << Commands{} << Commands{Command::SendCreate, Command::SendCancel};
    // A picture the preparation finds damaged (or gone) after the creation:
    // the order is cancelled at once and nothing of it is uploaded; the
    // customer learns why once it is cancelled, whichever way that comes.
    const Step damaged{Event::PreparedDamaged};
    const QList<Step> damagedRoad{order, accepted, damaged};
    QTest::newRow("damaged picture after the creation: cancelled at once")
        << damagedRoad << int(TransferState::Cancelling) << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("damaged picture, cancel answered: told which, closed")
        << (damagedRoad + QList<Step>{{Event::CancelledReply}}) << int(TransferState::Cancelled)
        << Commands{Command::TellPictureDamaged, Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("damaged picture, cancel refused: halted, nothing uploaded")
        << (damagedRoad + QList<Step>{{Event::Refused}}) << int(TransferState::Halted)
        << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("damaged picture, cancel lost, listed open: cancelled again, refused halts")
        << (damagedRoad + QList<Step>{lost, due, listed(0), {Event::Refused}}) << int(TransferState::Halted)
        << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState, Command::SendCancel};
    QTest::newRow("damaged picture, cancel lost, listed cancelled: told which, closed")
        << (damagedRoad + QList<Step>{lost, due, listed(9)}) << int(TransferState::Cancelled)
        << Commands{Command::TellPictureDamaged, Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState};
    QTest::newRow("damaged picture, halted, abbrechen answered: told which, closed")
        << (damagedRoad + QList<Step>{{Event::Refused}, cancel, {Event::CancelledReply}})
        << int(TransferState::Cancelled) << Commands{Command::TellPictureDamaged, Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel, Command::SendCancel};
    QTest::newRow("resumed open order, damaged picture: cancelled, told which")
        << QList<Step>{{Event::Resume}, listed(0), damaged, {Event::CancelledReply}} << int(TransferState::Cancelled)
        << Commands{Command::TellPictureDamaged, Command::FinishCancelled}
        << Commands{Command::AskState, Command::SendCancel};
    // A run ended while it was cancelling the order for such pictures (the
    // record names them): the next resume cancels it whatever the lab
    // holds, uploads nothing and tells which pictures.
    const Step unsendable{Event::PicturesUnsendable};
    QTest::newRow("record names unsendable pictures, listed cancelled: told which, closed")
        << QList<Step>{unsendable, {Event::Resume}, listed(9)} << int(TransferState::Cancelled)
        << Commands{Command::TellPictureDamaged, Command::FinishCancelled} << Commands{Command::AskState};
    QTest::newRow("record names unsendable pictures, listed open: cancelled, told which")
        << QList<Step>{unsendable, {Event::Resume}, listed(0), {Event::CancelledReply}} << int(TransferState::Cancelled)
        << Commands{Command::TellPictureDamaged, Command::FinishCancelled}
        << Commands{Command::AskState, Command::SendCancel};
    QTest::newRow("record names unsendable pictures, listed open, cancel refused: halted, nothing uploaded")
        << QList<Step>{unsendable, {Event::ResumeLogin}, loggedIn, listed(0), {Event::Refused}}
        << int(TransferState::Halted) << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::AwaitLogin, Command::AskState, Command::SendCancel};
    QTest::newRow("damaged picture found by a late preparation after a cancel")
        << QList<Step>{order, accepted, cancel, {Event::PreparedDamaged, 0, true}} << int(TransferState::Cancelling)
        << Commands{} << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("the first order list answering late while it is asked again")
        << QList<Step>{order, lost, due, lost, due, {Event::ListAnswered, 0, true}}
        << int(TransferState::AskingState) << Commands{}
        << Commands{Command::SendCreate, Command::AskState, Command::AskState};
    QTest::newRow("the confirmation refused for its login after its time-out")
        << (confirming + QList<Step>{lost, {Event::LoggedOut, 0, true}}) << int(TransferState::WaitingToRetry)
        << Commands{} << Commands{Command::SendCreate, Command::SendConfirm};
    // An HTTP error status is an answer: the order list decides as after a
    // lost reply, and the page names it.
    QTest::newRow("confirmation answered HTTP 500: waits, then asks")
        << (confirming + QList<Step>{{Event::ServerError, 500}, due}) << int(TransferState::AskingState)
        << Commands{Command::AskState} << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("list answered HTTP 500 twice: waits each time")
        << (confirming + QList<Step>{lost, due, {Event::ServerError, 500}, due, {Event::ServerError, 503}})
        << int(TransferState::WaitingToRetry) << Commands{Command::ArmRetry}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::AskState};
    // "Auftrag abbrechen" while the order's state is unknown.
    QTest::newRow("abbrechen while the list is under way, open: cancelled")
        << (confirming + QList<Step>{lost, cancel, listed(0)}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::SendCancel};
    QTest::newRow("abbrechen while the list waits after HTTP 500, complete: told")
        << (confirming + QList<Step>{lost, due, {Event::ServerError, 500}, cancel, listed(1)})
        << int(TransferState::Confirmed) << Commands{Command::FinishConfirmed, Command::TellCancelTooLate}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::AskState};

    // The cart opens on a marker that carries the cancel the customer chose
    // at the start: the order list decides, and nothing is uploaded or
    // confirmed for that order.
    const Step stored{Event::CancelStored};
    const Step resumeLogin{Event::ResumeLogin};
    QTest::newRow("cancel kept from the start: the wish alone sends nothing")
        << QList<Step>{stored} << int(TransferState::Idle) << Commands{} << Commands{};
    QTest::newRow("cancel kept from the start, open: cancelled")
        << QList<Step>{stored, resumeLogin, loggedIn, listed(0)} << int(TransferState::Cancelling)
        << Commands{Command::SendCancel} << Commands{Command::AwaitLogin, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel kept from the start, open, cancel answered: told, closed")
        << QList<Step>{stored, resumeLogin, loggedIn, listed(0), {Event::CancelledReply}}
        << int(TransferState::Cancelled) << Commands{Command::TellCancelSent, Command::FinishCancelled}
        << Commands{Command::AwaitLogin, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel kept from the start, not listed: forgotten, told")
        << QList<Step>{stored, {Event::Resume}, listed(-1)} << int(TransferState::Cancelled)
        << Commands{Command::TellCancelSent, Command::FinishCancelled} << Commands{Command::AskState};
    QTest::newRow("cancel kept from the start, complete: too late")
        << QList<Step>{stored, resumeLogin, loggedIn, listed(1)} << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellCancelTooLate}
        << Commands{Command::AwaitLogin, Command::AskState};
    QTest::newRow("cancel kept from the start, cancelled at the server: told")
        << QList<Step>{stored, {Event::Resume}, listed(9)} << int(TransferState::Cancelled)
        << Commands{Command::TellServerCancelled, Command::FinishCancelled} << Commands{Command::AskState};
    // The server refuses the cancel: halted, not carried on. The page,
    // which stays in view, says so; no box repeats it.
    QTest::newRow("cancel kept from the start, refused: halted, no upload")
        << QList<Step>{stored, {Event::Resume}, listed(0), {Event::Refused}} << int(TransferState::Halted)
        << Commands{} << Commands{Command::AskState, Command::SendCancel};
    // The cancel's reply lost: the list decides again, the wish stands.
    QTest::newRow("cancel kept from the start, cancel lost, complete: too late")
        << QList<Step>{stored, {Event::Resume}, listed(0), lost, due, listed(1)} << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellCancelTooLate}
        << Commands{Command::AskState, Command::SendCancel, Command::AskState};
    QTest::newRow("cancel kept from the start, list failing: waits with the wish, then cancels")
        << QList<Step>{stored, {Event::Resume}, lost, {Event::RetryDue}, listed(0)} << int(TransferState::Cancelling)
        << Commands{Command::SendCancel} << Commands{Command::AskState, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel kept from the start, token expired: logs in, cancels")
        << QList<Step>{stored, {Event::Resume}, listed(0), {Event::LoggedOut}, loggedIn}
        << int(TransferState::Cancelling) << Commands{Command::SendCancel}
        << Commands{Command::AskState, Command::SendCancel, Command::Relogin, Command::SendCancel};
    QTest::newRow("cancel kept from the start, login refused: kept")
        << QList<Step>{stored, resumeLogin, {Event::LoginRefused}} << int(TransferState::LoginRefused)
        << Commands{} << Commands{Command::AwaitLogin};
    // A blocked account and a missing login halt the same way.
    QTest::newRow("cancel kept from the start, account refused: kept")
        << QList<Step>{stored, resumeLogin, {Event::AccountRefused}} << int(TransferState::LoginRefused)
        << Commands{} << Commands{Command::AwaitLogin};
    QTest::newRow("list refused for its login, no login stored: halted, no loop")
        << QList<Step>{{Event::Resume}, {Event::LoggedOut}, {Event::NoLogin}} << int(TransferState::LoginRefused)
        << Commands{} << Commands{Command::AskState, Command::Relogin};
    // Nothing to log in with at the resume: no request can succeed, and
    // none goes out; "Auftrag abbrechen" closes the cart with the order
    // kept, a cancel kept from the start stays kept.
    QTest::newRow("resume, no login stored: halted at once, nothing sent")
        << QList<Step>{{Event::NoLogin}} << int(TransferState::LoginRefused) << Commands{} << Commands{};
    QTest::newRow("cancel kept from the start, no login stored: kept, nothing sent")
        << QList<Step>{stored, {Event::NoLogin}} << int(TransferState::LoginRefused) << Commands{} << Commands{};
    QTest::newRow("no login stored, abbrechen: the cart closes, the order kept, nothing sent")
        << QList<Step>{{Event::NoLogin}, cancel} << int(TransferState::LoginRefused) << Commands{Command::CloseWithWishStored}
        << Commands{};
    QTest::newRow("account refused, abbrechen: the cart closes, the order kept")
        << QList<Step>{resumeLogin, {Event::AccountRefused}, cancel} << int(TransferState::LoginRefused)
        << Commands{Command::CloseWithWishStored} << Commands{Command::AwaitLogin};
    // Only before the resume: a cart under way takes no kept wish.
    QTest::newRow("cancel kept from the start after the order: ignored")
        << QList<Step>{order, stored, accepted} << int(TransferState::Preparing) << Commands{Command::Prepare}
        << Commands{Command::SendCreate};

    // The record is lost and the server never got the order: a card or
    // PayPal payment authorised for it is released before the orders go
    // back to the cart; a release that fails keeps the order for the next
    // opening, and nothing else is sent.
    const Step recordLost{Event::RecordLost};
    const Step held{Event::PaymentHeld};
    const QList<Step> lostHeld{recordLost, held, {Event::Resume}, listed(-1)};
    QTest::newRow("record lost, nothing held, not listed: given back")
        << QList<Step>{recordLost, {Event::Resume}, listed(-1)} << int(TransferState::GivenBack)
        << Commands{Command::GiveBack} << Commands{Command::AskState};
    QTest::newRow("record lost, payment held, not listed: released first")
        << lostHeld << int(TransferState::Releasing) << Commands{Command::SendRelease}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release answered: given back")
        << (lostHeld + QList<Step>{{Event::CancelledReply}}) << int(TransferState::GivenBack)
        << Commands{Command::GiveBack} << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release HTTP 500: kept")
        << (lostHeld + QList<Step>{{Event::ServerError, 500}}) << int(TransferState::NotReleased) << Commands{}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release lost: kept")
        << (lostHeld + QList<Step>{lost}) << int(TransferState::NotReleased) << Commands{}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release refused: kept")
        << (lostHeld + QList<Step>{{Event::Refused}}) << int(TransferState::NotReleased) << Commands{}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release kept: abbrechen leads nowhere")
        << (lostHeld + QList<Step>{{Event::ServerError, 500}, cancel}) << int(TransferState::NotReleased)
        << Commands{} << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, release refused for its login: logs in, releases")
        << (lostHeld + QList<Step>{{Event::LoggedOut}, loggedIn}) << int(TransferState::Releasing)
        << Commands{Command::SendRelease}
        << Commands{Command::AskState, Command::SendRelease, Command::Relogin, Command::SendRelease};
    QTest::newRow("record lost, payment held, new login fails: kept")
        << (lostHeld + QList<Step>{{Event::LoggedOut}, {Event::ReloginFailed}}) << int(TransferState::NotReleased)
        << Commands{} << Commands{Command::AskState, Command::SendRelease, Command::Relogin};
    QTest::newRow("record lost, payment held, refused again after the new login: kept")
        << (lostHeld + QList<Step>{{Event::LoggedOut}, loggedIn, {Event::LoggedOut}})
        << int(TransferState::NotReleased) << Commands{}
        << Commands{Command::AskState, Command::SendRelease, Command::Relogin, Command::SendRelease};
    QTest::newRow("record lost, payment held, without the page, release fails: kept for later")
        << (QList<Step>{{Event::Unattended}} + lostHeld + QList<Step>{{Event::ServerError, 500}})
        << int(TransferState::KeptForLater) << Commands{Command::TellKeptForLater}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("record lost, payment held, open at the server: its pictures go")
        << QList<Step>{recordLost, held, {Event::Resume}, listed(0)} << int(TransferState::Preparing)
        << Commands{Command::Prepare} << Commands{Command::AskState};
    // A cancel of an order the server never got releases its payment too.
    QTest::newRow("cancel kept from the start, payment held, not listed: released first")
        << QList<Step>{stored, held, {Event::Resume}, listed(-1)} << int(TransferState::Releasing)
        << Commands{Command::SendRelease} << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("cancel kept from the start, payment held, released: told, closed")
        << QList<Step>{stored, held, {Event::Resume}, listed(-1), {Event::CancelledReply}}
        << int(TransferState::Cancelled) << Commands{Command::TellCancelSent, Command::FinishCancelled}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("abbrechen at this start, payment held, released: closed without a word")
        << QList<Step>{{Event::Unattended}, {Event::CancelChosen}, held, {Event::Resume}, listed(-1),
                       {Event::CancelledReply}}
        << int(TransferState::Cancelled) << Commands{Command::FinishCancelled}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("abbrechen at this start, the cart opened on it, released: told")
        << QList<Step>{{Event::Unattended}, {Event::CancelChosen}, held, {Event::Resume}, {Event::Attended},
                       listed(-1), {Event::CancelledReply}}
        << int(TransferState::Cancelled) << Commands{Command::TellCancelSent, Command::FinishCancelled}
        << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("cancel kept from the start, payment held, release fails: kept")
        << QList<Step>{stored, held, {Event::Resume}, listed(-1), lost} << int(TransferState::NotReleased)
        << Commands{} << Commands{Command::AskState, Command::SendRelease};
    QTest::newRow("cancel kept from the start, payment held, open: cancelled as ever")
        << QList<Step>{stored, held, {Event::Resume}, listed(0)} << int(TransferState::Cancelling)
        << Commands{Command::SendCancel} << Commands{Command::AskState, Command::SendCancel};
    // A record that can be read sends the order again: its payment is
    // reused with the confirmation, nothing is released.
    // The local work of a confirmed order fails: the customer learns that
    // it arrived and that the rest waits, in one box instead of "arrived".
    QTest::newRow("record confirmed, the local work fails: told once")
        << QList<Step>{{Event::RecordConfirmed}, {Event::ResumeLogin}, {Event::WriteFailed}}
        << int(TransferState::Confirmed) << Commands{Command::TellFinishFailed} << Commands{};
    // The record could not note that the confirmation goes out: it is not
    // sent, and the order stays open at the server, halted.
    QTest::newRow("confirmation not noted on disk: halted")
        << (confirming + QList<Step>{{Event::WriteFailed}}) << int(TransferState::Halted)
        << Commands{Command::StopPreparation, Command::StopUpload}
        << Commands{Command::SendCreate, Command::SendConfirm};
    QTest::newRow("payment held, record kept, not listed: created again with it")
        << QList<Step>{held, {Event::Resume}, listed(-1)} << int(TransferState::Creating)
        << Commands{Command::Mark, Command::SendCreate} << Commands{Command::AskState, Command::SendCreate};
    // A creation the server refused is ordered again as a new one; a payment
    // authorised meanwhile is released when the customer cancels an order
    // the server never got.
    QTest::newRow("refused creation, ordered again: marked, created")
        << QList<Step>{order, {Event::Refused}, order} << int(TransferState::Creating)
        << Commands{Command::Mark, Command::SendCreate} << Commands{Command::SendCreate, Command::SendCreate};
    QTest::newRow("refused creation, payment held, ordered again, lost, cancel, not listed: released first")
        << QList<Step>{order, {Event::Refused}, held, order, lost, cancel, listed(-1)}
        << int(TransferState::Releasing) << Commands{Command::SendRelease}
        << Commands{Command::SendCreate, Command::SendCreate, Command::AskState, Command::SendRelease};
    // The creation could not be noted on disk: it is not sent.
    QTest::newRow("creation not noted on disk: not created")
        << QList<Step>{order, {Event::WriteFailed}} << int(TransferState::NotCreated) << Commands{}
        << Commands{Command::SendCreate};
    // Which order files the order carries is not known: none is uploaded,
    // and a refused cancel leaves it halted.
    const Step filesUnknown{Event::FilesUnknown};
    QTest::newRow("order files unknown, open at the server: halted, nothing uploaded")
        << QList<Step>{filesUnknown, {Event::Resume}, listed(0)} << int(TransferState::Halted) << Commands{}
        << Commands{Command::AskState};
    QTest::newRow("order files unknown, cancel refused: stays halted")
        << QList<Step>{filesUnknown, {Event::Resume}, cancel, listed(0), {Event::Refused}}
        << int(TransferState::Halted) << Commands{Command::DropCancel, Command::TellCancelRefused}
        << Commands{Command::AskState, Command::SendCancel};
    // A settle begun without the page that a cart showed for a while runs on
    // without it when the cart closes; one the cart began waits in view.
    QTest::newRow("begun without the page, shown, closed again, list lost: kept for later")
        << QList<Step>{{Event::Unattended}, stored, {Event::Resume}, {Event::Attended}, {Event::Unwatched}, lost}
        << int(TransferState::KeptForLater) << Commands{Command::TellKeptForLater} << Commands{Command::AskState};
    QTest::newRow("begun without the page, shown, list lost: waits in view")
        << QList<Step>{{Event::Unattended}, stored, {Event::Resume}, {Event::Attended}, lost}
        << int(TransferState::WaitingToRetry) << Commands{Command::ArmRetry} << Commands{Command::AskState};
    QTest::newRow("begun with the page, unwatched, creation lost: waits")
        << QList<Step>{order, {Event::Unwatched}, lost} << int(TransferState::WaitingToRetry)
        << Commands{Command::ArmRetry} << Commands{Command::SendCreate};
    // A new round after the pause may log in again, even when the request
    // before it used its login already.
    QTest::newRow("creation logged in again, lost, list refused for its login after the pause: logs in again")
        << QList<Step>{order, {Event::LoggedOut}, {Event::LoginAnswered}, lost, due, {Event::LoggedOut}}
        << int(TransferState::Relogging) << Commands{Command::Relogin}
        << Commands{Command::SendCreate, Command::Relogin, Command::SendCreate, Command::AskState, Command::Relogin};
}

void TestCheckoutTransferState::rules()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, phase);
    QFETCH(Commands, commands);
    QFETCH(Commands, requests);
    const QSet<Command> requestCommands{Command::SendCreate, Command::SendConfirm, Command::SendCancel,
                                        Command::SendRelease, Command::AskState, Command::Relogin,
                                        Command::AwaitLogin};
    TransferState state;
    Commands last;
    Commands sent;
    for (const Step& step : steps) {
        const int before = state.job();
        last = step.stale ? state.answer(state.job() - 1, step.event, step.status)
                          : state.answer(state.job(), step.event, step.status);
        // A job gets a new number; a stale result starts none.
        bool starts = false;
        for (Command command : last)
            starts = starts || TransferState::startsJob(command);
        QCOMPARE(state.job(), before + (starts ? 1 : 0));
        for (Command command : last) {
            if (requestCommands.contains(command))
                sent.append(command);
        }
    }
    QCOMPARE(int(state.phase()), phase);
    QCOMPARE(last, commands);
    QCOMPARE(sent, requests);
}

// The page texts of the states go through the translation like the rest of
// the cart.
void TestCheckoutTransferState::everyStateTextIsTranslated()
{
    kvtest::MarkingTranslator marking({QStringLiteral("TransferState")});
    for (int p = TransferState::Idle; p <= TransferState::KeptForLater; ++p) {
        const QString text = TransferState::text(TransferState::Phase(p), kNextTry);
        QVERIFY2(kvtest::MarkingTranslator::isMarked(text), qPrintable(QString::number(p) + QLatin1Char(' ') + text));
    }
    QCOMPARE(TransferState::text(TransferState::WaitingToRetry, kNextTry),
             QStringLiteral("»Keine Antwort vom Server.« »Der Stand des Auftrags wird um 14:03:27 Uhr erneut "
                            "abgefragt.«"));
}

void TestCheckoutTransferState::everyStateHasATextAndAWayOn()
{
    for (int p = TransferState::Idle; p <= TransferState::KeptForLater; ++p) {
        const QString text = TransferState::text(TransferState::Phase(p), kNextTry);
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(p)));
    }
    QCOMPARE(TransferState::text(TransferState::WaitingToRetry, kNextTry),
             QStringLiteral("Keine Antwort vom Server. Der Stand des Auftrags wird um 14:03:27 Uhr erneut abgefragt."));

    // The cancel is offered in every state that is not final and not
    // cancelling already, and there it always leads somewhere: a request,
    // a wish the next reply decides, or the end.
    const QList<QList<Event>> roads{{},
                                    {Event::Order},
                                    {Event::Order, Event::Refused},
                                    {Event::Order, Event::Accepted},
                                    {Event::Order, Event::Accepted, Event::Prepared},
                                    {Event::Order, Event::Accepted, Event::Prepared, Event::Uploaded},
                                    {Event::Order, Event::Lost},
                                    {Event::Order, Event::Lost, Event::Lost},
                                    {Event::Order, Event::Accepted, Event::Prepared, Event::UploadGaveUp},
                                    {Event::ResumeLogin},
                                    {Event::Order, Event::LoggedOut},
                                    {Event::Resume, Event::LoggedOut, Event::LoginRefused}};
    for (const QList<Event>& road : roads) {
        TransferState state;
        for (Event event : road)
            state.decide(event);
        QVERIFY(state.cancelOffered());
        const TransferState::Phase before = state.phase();
        const Commands commands = state.decide(Event::CancelAsked);
        QVERIFY2(!commands.isEmpty() || state.cancelWanted(), qPrintable(QString::number(before)));
        // A wish that waits for a reply is shown and not offered twice.
        if (commands.isEmpty())
            QVERIFY(!state.cancelOffered());
    }
}

void TestCheckoutTransferState::finalStatesIgnoreLateReplies_data()
{
    QTest::addColumn<QList<Event>>("road");
    QTest::newRow("confirmed") << QList<Event>{Event::Order, Event::Accepted, Event::Prepared, Event::Uploaded,
                                               Event::ConfirmedReply};
    QTest::newRow("cancelled") << QList<Event>{Event::Order, Event::Accepted, Event::CancelAsked,
                                               Event::CancelledReply};
    QTest::newRow("given back") << QList<Event>{Event::RecordLost, Event::Resume, Event::ListAnswered};
    QTest::newRow("kept for later") << QList<Event>{Event::Unattended, Event::CancelStored, Event::Resume, Event::Lost,
                                              Event::Lost};
}

void TestCheckoutTransferState::finalStatesIgnoreLateReplies()
{
    QFETCH(QList<Event>, road);
    TransferState state;
    for (Event event : road)
        state.decide(event);
    QVERIFY(state.isFinal());
    const TransferState::Phase phase = state.phase();
    for (Event late : {Event::Accepted, Event::ConfirmedReply, Event::CancelledReply, Event::Refused, Event::Lost,
                       Event::ServerError, Event::LoggedOut, Event::LoginAnswered, Event::LoginRefused,
                       Event::AccountRefused, Event::NoLogin, Event::ReloginFailed, Event::Prepared, Event::PreparedLoggedOut, Event::PreparedDamaged, Event::Uploaded,
                       Event::UploadGaveUp, Event::RetryDue}) {
        QVERIFY(state.decide(late).isEmpty());
        QCOMPARE(state.phase(), phase);
    }
    for (int status : {-1, 0, 1, 9})
        QVERIFY(state.decide(Event::ListAnswered, status).isEmpty());
    QVERIFY(!state.cancelOffered());
}

// What the page says: why the order list is asked again, and a cancel
// that is wished while a reply is under way.
void TestCheckoutTransferState::pageText_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("text");
    const QList<Step> confirming{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::Uploaded}};
    // While it waits, the customer also reads what can be done meanwhile.
    const QString meanwhile =
        QStringLiteral("\nSie können warten oder den Warenkorb schließen; Ihr Auftrag bleibt erhalten und wird beim "
                       "nächsten Öffnen des Warenkorbs weiter abgefragt. Mit „Auftrag abbrechen“ stornieren Sie ihn, "
                       "sobald der Server antwortet.");
    // The page names the time of the next try: the sentence holds while
    // the pause runs, with no countdown to go stale.
    const QString again = QStringLiteral(" Der Stand des Auftrags wird um 14:03:27 Uhr erneut abgefragt.");
    QTest::newRow("no answer") << (confirming + QList<Step>{{Event::Lost}, {Event::Lost}})
                               << QStringLiteral("Keine Antwort vom Server.") + again + meanwhile;
    QTest::newRow("no answer, after the next try too")
        << (confirming + QList<Step>{{Event::Lost}, {Event::Lost}, {Event::RetryDue}, {Event::Lost}})
        << QStringLiteral("Keine Antwort vom Server.") + again + meanwhile;
    QTest::newRow("HTTP 500") << (confirming + QList<Step>{{Event::Lost}, {Event::RetryDue}, {Event::ServerError, 500}})
                              << QStringLiteral("Der Server hat mit einem Fehler geantwortet (HTTP 500).") + again
            + meanwhile;
    QTest::newRow("HTTP 503, then no answer")
        << (confirming + QList<Step>{{Event::ServerError, 503}, {Event::RetryDue}, {Event::Lost}})
        << QStringLiteral("Keine Antwort vom Server.") + again + meanwhile;
    // A picture that cannot be sent, and the cancel for it refused: nothing
    // goes on, and the way out is the cancel, not a retry.
    QTest::newRow("damaged picture, cancel refused")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::PreparedDamaged}, {Event::Refused}}
        << QStringLiteral("Bilder dieses Auftrags lassen sich nicht übertragen, und der Server hat die Stornierung "
                          "abgelehnt. Es wird nichts übertragen; mit „Auftrag abbrechen“ senden Sie die Stornierung "
                          "noch einmal. Ihre Bilder bleiben im Warenkorb.");
    QTest::newRow("list refused") << (confirming + QList<Step>{{Event::Lost}, {Event::RetryDue}, {Event::Refused}})
                                  << QStringLiteral("Der Server hat die Abfrage abgelehnt.") + again + meanwhile;
    QTest::newRow("login failed") << (confirming + QList<Step>{{Event::LoggedOut}, {Event::ReloginFailed}})
                                  << QStringLiteral("Die Anmeldung beim Server ist fehlgeschlagen.") + again
            + meanwhile;
    // Promised is only what follows for sure: a confirmation under way may
    // be taken, and an order whose state only the list can tell may be
    // complete; such an order is carried out, not cancelled. A cancel that
    // goes once the creation or a new login is answered may be refused: the
    // transfer then goes on where it was (carried out, or halted). Only an
    // order that was never created is cancelled for sure.
    const QString wished =
        QStringLiteral("Stornierung gewünscht: Der Auftrag wird storniert, sobald der Server geantwortet hat ...");
    const QString wishedDuringTheCreation = QStringLiteral(
        "Stornierung gewünscht: Nimmt der Server den Auftrag an, wird danach die Stornierung gesendet. Nimmt er sie "
        "an, wird der Auftrag storniert; lehnt er sie ab, wird der Auftrag übertragen und ausgeführt.");
    const QString wishedDuringTheRelogin = QStringLiteral(
        "Stornierung gewünscht: Nach der erneuten Anmeldung beim Server wird die Stornierung gesendet. Nimmt der "
        "Server sie an, wird der Auftrag storniert; lehnt er sie ab, wird der Auftrag weiter übertragen und "
        "ausgeführt.");
    const QString wishedDuringTheReloginHalted = QStringLiteral(
        "Stornierung gewünscht: Nach der erneuten Anmeldung beim Server wird die Stornierung gesendet. Nimmt der "
        "Server sie an, wird der Auftrag storniert; lehnt er sie ab, bleibt die Übertragung angehalten.");
    const QString wishedDuringTheFinish =
        QStringLiteral("Stornierung gewünscht: Der Abschluss des Auftrags ist schon unterwegs. Nimmt der Server ihn "
                       "an, ist der Auftrag vollständig übertragen und wird ausgeführt; sonst wird er storniert, sobald "
                       "der Server geantwortet hat ...");
    const QString wishedWhileUnknown =
        QStringLiteral("Stornierung gewünscht: Sobald der Server den Stand des Auftrags meldet, wird der Auftrag "
                       "storniert, wenn er noch nicht vollständig übertragen ist; ist er es schon, wird er ausgeführt.");
    QTest::newRow("abbrechen during the creation")
        << QList<Step>{{Event::Order}, {Event::CancelAsked}} << wishedDuringTheCreation;
    QTest::newRow("abbrechen during the confirmation")
        << (confirming + QList<Step>{{Event::CancelAsked}}) << wishedDuringTheFinish;
    QTest::newRow("abbrechen while the list is under way")
        << (confirming + QList<Step>{{Event::Lost}, {Event::RetryDue}, {Event::CancelAsked}}) << wishedWhileUnknown;
    // The cancel failed: the wish stands, and the page names the next try.
    QTest::newRow("cancel answered HTTP 500")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::CancelAsked},
                       {Event::ServerError, 500}}
        << wishedWhileUnknown + QStringLiteral("\nDer Server hat mit einem Fehler geantwortet (HTTP 500).") + again;
    QTest::newRow("abbrechen during the re-login")
        << (confirming + QList<Step>{{Event::LoggedOut}, {Event::CancelAsked}}) << wishedDuringTheRelogin;
    QTest::newRow("abbrechen during the upload's re-login")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::LoggedOut}, {Event::CancelAsked}}
        << wishedDuringTheRelogin;
    QTest::newRow("abbrechen during the re-login before the upload")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::PreparedLoggedOut}, {Event::CancelAsked}}
        << wishedDuringTheRelogin;
    // The cancel under way for pictures that cannot be sent: refused, it
    // leaves the transfer halted.
    QTest::newRow("abbrechen during the re-login of a cancel for damaged pictures")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::PreparedDamaged}, {Event::LoggedOut},
                       {Event::CancelAsked}}
        << wishedDuringTheReloginHalted;
    // The creation was refused for its login: nothing is at the server.
    QTest::newRow("abbrechen during the creation, then its re-login")
        << QList<Step>{{Event::Order}, {Event::CancelAsked}, {Event::LoggedOut}} << wished;
    QTest::newRow("abbrechen while the list fails again")
        << (confirming + QList<Step>{{Event::Lost}, {Event::RetryDue}, {Event::ServerError, 500}, {Event::CancelAsked},
                                     {Event::ServerError, 500}})
        << wishedWhileUnknown + QStringLiteral("\nDer Server hat mit einem Fehler geantwortet (HTTP 500).") + again;
    QTest::newRow("re-login") << (confirming + QList<Step>{{Event::LoggedOut}})
                              << QStringLiteral("Erneute Anmeldung beim Server ...");
    // The login failed for good, for each reason, on a plain resume and
    // with a cancel kept from the start: what happened is said once (the
    // e-mail address or password refused, or no login, on the page; a
    // blocked account in the login's box "Account gesperrt", which the page
    // does not repeat), with what stays and the way on that works for it.
    const QString credentials = QStringLiteral("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten "
                                               "abgelehnt (E-Mail-Adresse oder Passwort nicht korrekt). ");
    const QString halted = QStringLiteral("Die Übertragung ist angehalten; Ihr Auftrag und Ihre Bilder bleiben "
                                          "erhalten. ");
    const QString kept = QStringLiteral("Ihre Stornierung bleibt gespeichert; es wird nichts weiter übertragen, und "
                                        "Ihre Bilder bleiben im Warenkorb. ");
    const struct
    {
        const char* name;
        Event event;
        QString plain;
        QString cancelKept;
    } reasons[] = {
        {"e-mail address or password", Event::LoginRefused,
         credentials + halted
             + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ neu an. Wenn "
                              "Sie den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt."),
         credentials + kept
             + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ neu an. Die "
                              "Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder das Programm neu "
                              "starten.")},
        {"account blocked", Event::AccountRefused,
         halted
             + QStringLiteral("Sobald Ihr Benutzerkonto freigeschaltet ist, wird die Übertragung fortgesetzt, wenn "
                              "Sie den Warenkorb wieder öffnen."),
         kept
             + QStringLiteral("Sobald Ihr Benutzerkonto freigeschaltet ist, wird die Stornierung gesendet, wenn Sie "
                              "den Warenkorb öffnen oder das Programm neu starten.")},
        {"no login stored", Event::NoLogin,
         QStringLiteral("Sie sind nicht angemeldet. ") + halted
             + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ an. Wenn Sie "
                              "den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt."),
         QStringLiteral("Sie sind nicht angemeldet. ") + kept
             + QStringLiteral("Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ an. Die "
                              "Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder das Programm neu "
                              "starten.")},
    };
    for (const auto& reason : reasons) {
        // The resume's own login, and the new login after the list was
        // refused for its token.
        QTest::newRow(qPrintable(QStringLiteral("login failed: %1").arg(QLatin1String(reason.name))))
            << QList<Step>{{Event::ResumeLogin}, {reason.event}} << reason.plain;
        QTest::newRow(qPrintable(QStringLiteral("login failed after the list: %1").arg(QLatin1String(reason.name))))
            << QList<Step>{{Event::Resume}, {Event::LoggedOut}, {reason.event}} << reason.plain;
        QTest::newRow(qPrintable(QStringLiteral("cancel kept from the start, login failed: %1")
                                     .arg(QLatin1String(reason.name))))
            << QList<Step>{{Event::CancelStored}, {Event::ResumeLogin}, {reason.event}} << reason.cancelKept;
    }
    // No login stored: the resume halts before any request, with the same
    // page.
    QTest::newRow("resumed without a login") << QList<Step>{{Event::NoLogin}} << reasons[2].plain;
    QTest::newRow("cancel kept from the start, resumed without a login")
        << QList<Step>{{Event::CancelStored}, {Event::NoLogin}} << reasons[2].cancelKept;
    // A cancel kept from the start is shown as wished, and stays kept when
    // the server refuses it: said here, on the page that stays in view, and
    // in no box.
    QTest::newRow("cancel kept from the start, logging in")
        << QList<Step>{{Event::CancelStored}, {Event::ResumeLogin}} << wishedWhileUnknown;
    // The payment of an order the server never got could not be released:
    // the page says so and that the next opening does it.
    QTest::newRow("payment not released yet")
        << QList<Step>{{Event::RecordLost}, {Event::PaymentHeld}, {Event::Resume},
                       {Event::ListAnswered, TransferState::kNotListed}, {Event::ServerError, 500}}
        << QStringLiteral("Ihr letzter Auftrag ist nicht bei uns angekommen; es wurde nichts berechnet. Die "
                          "Reservierung des Betrags für Ihre Zahlung (PayPal oder Kreditkarte) konnte aber noch nicht "
                          "aufgehoben werden. Sie wird aufgehoben, wenn Sie den Warenkorb das nächste Mal öffnen; "
                          "danach liegen Ihre Aufträge wieder im Warenkorb, und Sie können erneut bestellen.");
    // Behind the boxes that say so: what holds for an order the server never
    // got, and for one whose local work waits.
    QTest::newRow("given back") << QList<Step>{{Event::RecordLost}, {Event::Resume},
                                               {Event::ListAnswered, TransferState::kNotListed}}
                                << QStringLiteral("Ihr letzter Auftrag ist nicht bei uns angekommen; es wurde nichts "
                                                  "bestellt und nichts berechnet. Ihre Aufträge bleiben im Warenkorb.");
    QTest::newRow("confirmed, the local work failed")
        << QList<Step>{{Event::RecordConfirmed}, {Event::Resume}, {Event::WriteFailed}}
        << QStringLiteral("Ihr Auftrag ist bei uns eingegangen. Er konnte hier aber nicht vollständig abgeschlossen "
                          "werden; der Abschluss wird beim nächsten Öffnen des Warenkorbs oder Programmstart "
                          "nachgeholt.");
    QTest::newRow("cancel kept from the start, refused")
        << QList<Step>{{Event::CancelStored}, {Event::Resume}, {Event::ListAnswered, 0}, {Event::Refused}}
        << QStringLiteral("Der Server hat die Stornierung Ihres letzten Auftrags abgelehnt. Der Auftrag wird nicht "
                          "weiter übertragen; Ihr Auftrag und Ihre Bilder bleiben erhalten. Die Stornierung bleibt "
                          "gespeichert und wird erneut gesendet, wenn Sie den Warenkorb wieder öffnen oder das "
                          "Programm neu starten; mit „Auftrag abbrechen“ senden Sie sie sofort noch einmal.");
}

void TestCheckoutTransferState::pageText()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, text);
    const TransferState state = after(steps);
    QCOMPARE(state.pageText(kNextTry), text);
    kvtest::MarkingTranslator marking({QStringLiteral("TransferState")});
    QVERIFY2(kvtest::MarkingTranslator::isMarked(state.pageText(kNextTry)), qPrintable(state.pageText(kNextTry)));
}

// A cancel wished while the creation or a new login is awaited goes out
// once that is answered, and the server refuses it: what the page said
// while it waited holds. Said to be carried out, the transfer goes on
// (and is carried out); said to stay halted, it halts; said to be
// cancelled for sure, nothing was at the server to refuse it.
void TestCheckoutTransferState::wishText_trueWhenTheCancelIsRefused_data()
{
    QTest::addColumn<QList<Step>>("steps");
    // Until the cancel goes out: the answer or the login awaited.
    QTest::addColumn<QList<Step>>("answered");
    const QList<Step> uploading{{Event::Order}, {Event::Accepted}, {Event::Prepared}};
    const QList<Step> login{{Event::LoginAnswered}};
    QTest::newRow("the creation awaited")
        << QList<Step>{{Event::Order}, {Event::CancelAsked}} << QList<Step>{{Event::Accepted}};
    QTest::newRow("the confirmation's re-login awaited")
        << (uploading + QList<Step>{{Event::Uploaded}, {Event::LoggedOut}, {Event::CancelAsked}}) << login;
    QTest::newRow("the upload's re-login awaited")
        << (uploading + QList<Step>{{Event::LoggedOut}, {Event::CancelAsked}}) << login;
    QTest::newRow("the re-login before the upload awaited")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::PreparedLoggedOut}, {Event::CancelAsked}} << login;
    QTest::newRow("the re-login of a cancel for damaged pictures awaited")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::PreparedDamaged}, {Event::LoggedOut},
                       {Event::CancelAsked}}
        << login;
    QTest::newRow("the re-login of a creation awaited")
        << QList<Step>{{Event::Order}, {Event::CancelAsked}, {Event::LoggedOut}} << login;
}

void TestCheckoutTransferState::wishText_trueWhenTheCancelIsRefused()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QList<Step>, answered);
    TransferState state = after(steps);
    QVERIFY(state.cancelWanted());
    const QString said = state.pageText(kNextTry);
    QVERIFY2(said.startsWith(QStringLiteral("Stornierung gewünscht: ")), qPrintable(said));
    for (const Step& step : answered)
        state.decide(step.event, step.status);
    if (state.phase() == TransferState::Cancelling)
        state.decide(Event::Refused);
    const TransferState::Phase phase = state.phase();
    const QString where = QStringLiteral("phase %1: %2").arg(int(phase)).arg(said);
    if (said.contains(QStringLiteral("lehnt er sie ab, wird der Auftrag"))) {
        // Goes on: carried out as ordered.
        QVERIFY2(phase == TransferState::Preparing || phase == TransferState::Uploading
                     || phase == TransferState::Confirming,
                 qPrintable(where));
    } else if (said.contains(QStringLiteral("lehnt er sie ab, bleibt die Übertragung angehalten"))) {
        QVERIFY2(phase == TransferState::Halted, qPrintable(where));
    } else {
        // Promised without a condition: nothing could refuse it.
        QVERIFY2(phase == TransferState::Cancelled, qPrintable(where));
    }
}

// Whether the page may show what the server holds of the pictures: not
// while only the order list can tell it (asked, to be asked, or its login
// under way or refused).
void TestCheckoutTransferState::orderStateUnknown_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("unknown");
    const QList<Step> confirming{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::Uploaded}};
    QTest::newRow("creating") << QList<Step>{{Event::Order}} << false;
    QTest::newRow("confirming") << confirming << false;
    QTest::newRow("confirmation lost") << (confirming + QList<Step>{{Event::Lost}}) << true;
    QTest::newRow("list HTTP 500") << (confirming + QList<Step>{{Event::Lost}, {Event::ServerError, 500}}) << true;
    QTest::newRow("reopened, login under way") << QList<Step>{{Event::ResumeLogin}} << true;
    QTest::newRow("reopened, login refused") << QList<Step>{{Event::ResumeLogin}, {Event::LoginRefused}} << true;
    QTest::newRow("reopened without a login") << QList<Step>{{Event::NoLogin}} << true;
    QTest::newRow("reopened, re-login for the list") << QList<Step>{{Event::Resume}, {Event::LoggedOut}} << true;
    QTest::newRow("re-login for the confirmation") << (confirming + QList<Step>{{Event::LoggedOut}}) << false;
    QTest::newRow("listed open") << QList<Step>{{Event::Resume}, {Event::ListAnswered, 0}} << false;
    QTest::newRow("not listed") << QList<Step>{{Event::Resume}, {Event::ListAnswered, TransferState::kNotListed}}
                                << false;
    QTest::newRow("complete") << QList<Step>{{Event::Resume}, {Event::ListAnswered, 1}} << false;
}

void TestCheckoutTransferState::orderStateUnknown()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, unknown);
    QCOMPARE(after(steps).orderStateUnknown(), unknown);
}

// The boxes the state words: the title says what happened, the text what
// holds now and what follows.
void TestCheckoutTransferState::notices_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QString>("kind"); // which box: "kept for later", "cancel refused", "closing"
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("phrase");
    const QList<Step> startCancel{{Event::Unattended}, {Event::CancelChosen}};
    const QList<Step> uploading{{Event::Order}, {Event::Accepted}, {Event::Prepared}};
    QTest::newRow("the start's cancel refused by the server")
        << (startCancel + QList<Step>{{Event::Resume}, {Event::ListAnswered, 0}, {Event::Refused}})
        << QStringLiteral("kept for later") << QStringLiteral("Stornierung abgelehnt")
        << QStringLiteral("Der Server hat die Stornierung Ihres letzten Auftrags abgelehnt.");
    QTest::newRow("the start's cancel, the login refused")
        << (startCancel + QList<Step>{{Event::ResumeLogin}, {Event::LoginRefused}}) << QStringLiteral("kept for later")
        << QStringLiteral("Stornierung noch nicht gesendet")
        << QStringLiteral("Bitte melden Sie sich unter „Meine Daten“ an");
    QTest::newRow("the start's cancel, the order list unanswered")
        << (startCancel + QList<Step>{{Event::Resume}, {Event::Lost}}) << QStringLiteral("kept for later")
        << QStringLiteral("Stornierung noch nicht gesendet") << QStringLiteral("bei der nächsten Gelegenheit gesendet");
    // Sent and not answered as taken: not "not sent", and not "cancelled".
    QTest::newRow("the start's cancel answered HTTP 500")
        << (startCancel + QList<Step>{{Event::Resume}, {Event::ListAnswered, 0}, {Event::ServerError, 500}})
        << QStringLiteral("kept for later") << QStringLiteral("Stornierung nicht bestätigt")
        << QStringLiteral("wurde gesendet, der Server hat sie aber nicht bestätigt");
    QTest::newRow("the start's cancel unanswered")
        << (startCancel + QList<Step>{{Event::Resume}, {Event::ListAnswered, 0}, {Event::Lost}})
        << QStringLiteral("kept for later") << QStringLiteral("Stornierung nicht bestätigt")
        << QStringLiteral("falls nötig, erneut gesendet");
    QTest::newRow("the start's cancel, the payment not released")
        << (startCancel + QList<Step>{{Event::PaymentHeld}, {Event::Resume},
                                      {Event::ListAnswered, TransferState::kNotListed}, {Event::Lost}})
        << QStringLiteral("kept for later") << QStringLiteral("Reservierung noch nicht aufgehoben")
        << QStringLiteral("konnte aber noch nicht aufgehoben werden");
    QTest::newRow("the cancel refused during the upload")
        << (uploading + QList<Step>{{Event::CancelAsked}, {Event::Refused}}) << QStringLiteral("cancel refused")
        << QStringLiteral("Stornierung abgelehnt") << QStringLiteral("Die Übertragung wird fortgesetzt.");
    QTest::newRow("the cancel of a halted upload refused")
        << (uploading + QList<Step>{{Event::UploadGaveUp}, {Event::CancelAsked}, {Event::Refused}})
        << QStringLiteral("cancel refused") << QStringLiteral("Stornierung abgelehnt")
        << QStringLiteral("Die Übertragung bleibt angehalten.");
    QTest::newRow("abbrechen without a login")
        << QList<Step>{{Event::NoLogin}, {Event::CancelAsked}} << QStringLiteral("closing")
        << QStringLiteral("Stornierung noch nicht gesendet") << QStringLiteral("Der Warenkorb wird geschlossen");
}

void TestCheckoutTransferState::notices()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, phrase);
    const TransferState state = after(steps);
    const TransferState::Notice notice = kind == QLatin1String("kept for later") ? state.keptForLaterNotice(true)
        : kind == QLatin1String("cancel refused")                           ? state.cancelRefusedNotice()
                                                                             : state.closingNotice();
    QCOMPARE(notice.title, title);
    QVERIFY2(notice.text.contains(phrase), qPrintable(notice.text));
}

// "Auftrag abbrechen" asks first; it warns of lost data only where the
// order may be at the server.
void TestCheckoutTransferState::cancelQuestion_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<bool>("warns");
    QTest::newRow("nothing sent: the order could not be stored")
        << QList<Step>{{Event::Order}, {Event::WriteFailed}} << false;
    QTest::newRow("the server refused the order") << QList<Step>{{Event::Order}, {Event::Refused}} << false;
    QTest::newRow("the order under way") << QList<Step>{{Event::Order}} << true;
    QTest::newRow("uploading") << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::Prepared}} << true;
    QTest::newRow("halted during the upload: its state not stored")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::WriteFailed}} << true;
    QTest::newRow("the login refused") << QList<Step>{{Event::ResumeLogin}, {Event::LoginRefused}} << true;
    // The creation refused for its login (errorcode 2): nothing was created.
    QTest::newRow("the creation refused for its login, the login under way")
        << QList<Step>{{Event::Order}, {Event::LoggedOut}} << false;
    QTest::newRow("the creation refused for its login, the login refused")
        << QList<Step>{{Event::Order}, {Event::LoggedOut}, {Event::LoginRefused}} << false;
    QTest::newRow("the confirmation refused for its login, the login under way")
        << QList<Step>{{Event::Order}, {Event::Accepted}, {Event::Prepared}, {Event::Uploaded}, {Event::LoggedOut}}
        << true;
}

void TestCheckoutTransferState::cancelQuestion()
{
    QFETCH(QList<Step>, steps);
    QFETCH(bool, warns);
    const TransferState state = after(steps);
    QVERIFY(state.cancelOffered());
    const QString question = state.cancelQuestion();
    QVERIFY2(question.startsWith(QStringLiteral("Möchten Sie")), qPrintable(question));
    if (warns) {
        QVERIFY2(question.contains(QStringLiteral("Bisher übertragene Daten gehen dabei verloren")),
                 qPrintable(question));
    } else {
        QVERIFY2(!question.contains(QStringLiteral("verloren")), qPrintable(question));
        QVERIFY2(question.contains(QStringLiteral("Ihre Bilder bleiben im Warenkorb")), qPrintable(question));
    }
    // No picture went yet (the owner knows): nothing sent can be lost.
    const QString unsent = state.cancelQuestion(false);
    QVERIFY2(!unsent.contains(QStringLiteral("verloren")), qPrintable(unsent));
    QVERIFY2(unsent.contains(QStringLiteral("Ihre Bilder bleiben im Warenkorb")), qPrintable(unsent));
}

// The pause before the next try grows with every failed request in a row,
// whatever the order list answers between them; once the server created,
// confirmed or cancelled the order, the next failure waits the first pause
// again.
void TestCheckoutTransferState::retryPause_growsWithFailuresInARow_data()
{
    QTest::addColumn<QList<Step>>("road");
    // One round: the request that fails, the pause, the list that sends it again.
    QTest::addColumn<QList<Step>>("round");
    QTest::addColumn<Event>("answered");
    const QList<Step> uploading{{Event::Order}, {Event::Accepted}, {Event::Prepared}};
    const Step http500{Event::ServerError, 500};
    QTest::newRow("cancel answered HTTP 500")
        << (uploading + QList<Step>{{Event::CancelAsked}})
        << QList<Step>{http500, {Event::RetryDue}, {Event::ListAnswered, 0}} << Event::CancelledReply;
    QTest::newRow("cancel lost")
        << (uploading + QList<Step>{{Event::CancelAsked}})
        << QList<Step>{{Event::Lost}, {Event::RetryDue}, {Event::ListAnswered, 0}} << Event::CancelledReply;
    QTest::newRow("creation answered HTTP 503")
        << QList<Step>{{Event::Order}}
        << QList<Step>{{Event::ServerError, 503}, {Event::RetryDue}, {Event::ListAnswered, TransferState::kNotListed}}
        << Event::Accepted;
    QTest::newRow("order list refused")
        << QList<Step>{{Event::Resume}} << QList<Step>{{Event::Refused}, {Event::RetryDue}}
        << Event::ListAnswered;
}

void TestCheckoutTransferState::retryPause_growsWithFailuresInARow()
{
    QFETCH(QList<Step>, road);
    QFETCH(QList<Step>, round);
    QFETCH(Event, answered);
    TransferState state;
    for (const Step& step : road)
        state.answer(state.job(), step.event, step.status);
    QCOMPARE(state.failures(), 0);
    for (int failures = 1; failures <= 10; ++failures) {
        for (const Step& step : round) {
            const Commands commands = state.answer(state.job(), step.event, step.status);
            // Only the pause follows a failure: nothing is sent at once.
            if (step.event == round.first().event)
                QCOMPARE(commands, Commands{Command::ArmRetry});
        }
        QCOMPARE(state.failures(), failures);
    }
    // The server created or cancelled the order: the next failure waits
    // the first pause again. The order list answering does not count.
    state.answer(state.job(), answered, 0);
    QCOMPARE(state.failures(), answered == Event::ListAnswered ? 10 : 0);
}

// The pauses themselves: from the first, doubled per failure, never above
// the last (about 2 s up to a minute by default; a test may shorten them).
void TestCheckoutTransferState::retryPause_steps_data()
{
    QTest::addColumn<int>("firstMs");
    QTest::addColumn<int>("lastMs");
    QTest::addColumn<QList<int>>("pauses"); // after 1, 2, ... failures
    const OrderApiTiming defaults;
    QTest::newRow("defaults") << defaults.retryFirstMs << defaults.retryLastMs
                              << QList<int>{2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000};
    QTest::newRow("shortened for a test") << 100 << 1000 << QList<int>{100, 200, 400, 800, 1000, 1000};
}

void TestCheckoutTransferState::retryPause_steps()
{
    QFETCH(int, firstMs);
    QFETCH(int, lastMs);
    QFETCH(QList<int>, pauses);
    OrderApiTiming timing;
    timing.retryFirstMs = firstMs;
    timing.retryLastMs = lastMs;
    for (int i = 0; i < pauses.size(); ++i)
        QCOMPARE(timing.retryPauseMs(i + 1), pauses.at(i));
    // However many failures: the last, no overflow.
    QCOMPARE(timing.retryPauseMs(100000), lastMs);
    // The process-wide value carries both.
    OrderApiTiming::setCurrent(timing);
    QCOMPARE(OrderApiTiming::current().retryPauseMs(3), pauses.at(2));
    OrderApiTiming::reset();
    QCOMPARE(OrderApiTiming::current().retryFirstMs, 2000);
}

KV_TEST_MAIN(TestCheckoutTransferState)
#include "tst_checkout_transferstate.moc"
