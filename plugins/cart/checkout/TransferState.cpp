#include "TransferState.h"

#include "OrderApi.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

bool TransferState::cancelOffered() const
{
    // A cancel wished already waits for the reply under way.
    // Nothing is at the server to cancel while a payment is released.
    return !isFinal() && m_phase != Cancelling && m_phase != Releasing && m_phase != NotReleased && !m_cancelWanted;
}

bool TransferState::nothingCreated() const
{
    switch (m_phase) {
    case Idle:
    case NotCreated:
        return true;
    case Relogging:
    case LoginRefused:
        // The creation was refused for its login: the server did not act.
        return m_interrupted == Creating;
    default:
        return false;
    }
}

bool TransferState::cancelReachesServer() const
{
    return cancelOffered() && !nothingCreated();
}

bool TransferState::orderStateUnknown() const
{
    switch (m_phase) {
    case LoggingIn:
    case AskingState:
    case WaitingToRetry:
        return true;
    case Relogging:
    case LoginRefused:
        return m_interrupted == AskingState;
    default:
        return false;
    }
}

bool TransferState::startsJob(Command command)
{
    switch (command) {
    case Command::SendCreate:
    case Command::Prepare:
    case Command::Upload:
    case Command::SendConfirm:
    case Command::SendCancel:
    case Command::SendRelease:
    case Command::AskState:
    case Command::ArmRetry:
    case Command::Relogin:
    case Command::AwaitLogin:
        return true;
    default:
        return false;
    }
}

TransferState::Commands TransferState::decide(Event event, int status)
{
    Commands commands = decideEvent(event, status);
    // The server created, confirmed or cancelled the order: it works again,
    // and the next failure waits the first pause again. An order list that
    // answers does not count: the request it decides about may fail again.
    if (!commands.isEmpty()
        && (event == Event::Accepted || event == Event::ConfirmedReply || event == Event::CancelledReply))
        m_failures = 0;
    if (commands.contains(Command::ArmRetry))
        ++m_failures;
    if (m_unattended && !isFinal()
        && (m_phase == WaitingToRetry || m_phase == LoginRefused || m_phase == Halted || m_phase == NotCreated
            || m_phase == NotReleased)) {
        // Without the page nobody waits for the next try or reads why the
        // transfer stopped: the settle is kept for later, the order stays marked,
        // and the customer is told once.
        m_keptForLaterFrom = m_phase;
        m_phase = KeptForLater;
        commands.removeAll(Command::ArmRetry);
        commands.append(Command::TellKeptForLater);
    }
    for (Command command : commands) {
        if (startsJob(command)) {
            ++m_job;
            break;
        }
    }
    return commands;
}

TransferState::Commands TransferState::answer(int job, Event event, int status)
{
    if (job != m_job)
        return {};
    return decide(event, status);
}

TransferState::Commands TransferState::resumeAfterLogin()
{
    using Command = TransferState::Command;
    const bool cancel = m_cancelWanted;
    switch (m_interrupted) {
    case Creating:
        if (cancel) {
            // The creation was refused for its login: nothing to cancel.
            m_cancelWanted = false;
            m_phase = Cancelled;
            return {Command::FinishCancelled};
        }
        m_phase = Creating;
        return {Command::SendCreate};
    case Confirming:
    case Uploading:
        if (cancel) {
            // The refused confirmation did not confirm: the order is open.
            // Refused, the cancel leaves the job that waited for the login.
            m_cancelWanted = false;
            m_backAfterCancel = m_interrupted;
            m_phase = Cancelling;
            return {Command::SendCancel};
        }
        m_phase = m_interrupted;
        return {m_interrupted == Confirming ? Command::SendConfirm : Command::Upload};
    case Cancelling:
        m_cancelWanted = false;
        m_phase = Cancelling;
        return {Command::SendCancel};
    case Releasing:
        m_phase = Releasing;
        return {Command::SendRelease};
    default:
        // The order list; a cancel wish stays for its answer.
        m_phase = AskingState;
        return {Command::AskState};
    }
}

TransferState::Commands TransferState::loggedOut()
{
    using Command = TransferState::Command;
    if (m_reloginUsed) {
        // Refused again with the new login: the customer reads why, and the
        // order list decides after the pause.
        Commands commands = loginFailed();
        if (!commands.isEmpty() && m_phase == WaitingToRetry)
            commands.prepend(Command::TellRefusedAgain);
        return commands;
    }
    switch (m_phase) {
    case LoggingIn:
        m_interrupted = AskingState;
        break;
    case Creating:
    case Confirming:
    case Cancelling:
    case AskingState:
    case Uploading:
    case Releasing:
        m_interrupted = m_phase;
        break;
    default:
        return {};
    }
    m_reloginUsed = true;
    const bool uploading = m_phase == Uploading;
    m_phase = Relogging;
    if (uploading)
        return {Command::StopUpload, Command::Relogin};
    return {Command::Relogin};
}

TransferState::Commands TransferState::loginFailed()
{
    using Command = TransferState::Command;
    Phase interrupted = m_interrupted;
    switch (m_phase) {
    case Relogging:
        break;
    case LoggingIn:
        // The resume's login failed: the order list is asked all the same.
        m_phase = AskingState;
        return {Command::AskState};
    case Creating:
    case Confirming:
    case Cancelling:
    case AskingState:
    case Uploading:
    case Releasing:
        interrupted = m_phase;
        break;
    default:
        return {};
    }
    if (interrupted == Releasing) {
        // The release waits for the next opening; the order stays marked.
        m_phase = NotReleased;
        return {};
    }
    if (interrupted == Cancelling)
        m_cancelWanted = true;
    if (interrupted == Creating && m_phase == Relogging && std::exchange(m_cancelWanted, false)) {
        // The creation was refused for its login: nothing to cancel.
        m_phase = Cancelled;
        return {Command::FinishCancelled};
    }
    return askAfterPause(Wait::LoginFailed);
}

TransferState::Commands TransferState::decideListed(int status)
{
    using Command = TransferState::Command;
    if (status == kUnreadableStatus) {
        // The server holds the order, in a state this answer does not say:
        // it is asked again after the pause; a wish or a refused
        // confirmation waits for that answer.
        return askAfterPause(Wait::UnreadableStatus);
    }
    const bool confirmRefused = std::exchange(m_confirmRefused, false);
    const bool cancel = std::exchange(m_cancelWanted, false);
    if (OrderApiOrderList::isComplete(status)) {
        // The confirmation arrived at the server; only its answer was lost
        // (or it was refused because it had arrived before). A wished cancel
        // comes too late and the customer learns so.
        m_phase = Confirmed;
        return {Command::FinishConfirmed, tellArrived(cancel)};
    }
    if (status == kCancelledStatus) {
        m_phase = Cancelled;
        // The customer who cancelled in this cart sees it close; one who
        // cancelled at the start learns what became of the order.
        if (cancel && (!m_cancelStored || quietCancel()))
            return cancelledCommands({});
        return cancelledCommands({Command::TellServerCancelled});
    }
    if (cancel) {
        // An order the server never got is only forgotten here, once a
        // payment authorised for it is released.
        if (status == kNotListed && m_paymentHeld && !m_released) {
            m_releaseForCancel = true;
            m_phase = Releasing;
            return {Command::SendRelease};
        }
        if (status == kNotListed) {
            m_phase = Cancelled;
            return cancelCarriedOut();
        }
        // Refused, the cancel leaves the transfer where the list's answer
        // would have: its pictures go, unless the transfer stops for a
        // refused confirmation, order files it cannot tell or a picture it
        // cannot send.
        m_backAfterCancel = m_filesUnknown || m_filesMissing || confirmRefused || m_picturesDamaged ? Halted
            : m_uploadPaused                                                     ? Uploading
                                                                                 : Preparing;
        m_phase = Cancelling;
        return {Command::SendCancel};
    }
    if (confirmRefused) {
        // The confirmation was refused for an order that is not complete:
        // the transfer stops here.
        m_phase = Halted;
        return {Command::TellConfirmRefused};
    }
    if (status == kNotListed && m_recordLost) {
        // The server never got the order, and what it was to be sent is
        // lost: nothing is sent in the customer's name that they did not
        // confirm. The orders go back to the cart, once a payment authorised
        // for the order is released: the new order authorises anew, and the
        // old hold must not stay on the customer's account.
        if (m_paymentHeld && !m_released) {
            m_phase = Releasing;
            return {Command::SendRelease};
        }
        m_phase = GivenBack;
        return {Command::GiveBack};
    }
    if (status == kNotListed) {
        // The server never created the order: created again with its id.
        m_phase = Creating;
        return {Command::Mark, Command::SendCreate};
    }
    // Open at the server.
    if (m_filesUnknown || m_filesMissing) {
        // Its pictures cannot be told from the cart's others: nothing is
        // uploaded; the page says why and what the customer can do.
        m_phase = Halted;
        return {};
    }
    m_phase = Preparing;
    return {Command::Prepare};
}

// The rule of each event: the phases it is heard in (any other changes
// nothing), whether it answers the job under way, and what decides it.
struct TransferState::Rule
{
    Event event;
    unsigned phases;
    // A request that was answered (or a new round after the pause): the
    // next refusal for its login may log in again.
    bool answers;
    Handler decide;
};

namespace {

constexpr unsigned in(std::initializer_list<TransferState::Phase> phases)
{
    unsigned set = 0;
    for (TransferState::Phase phase : phases)
        set |= 1u << phase;
    return set;
}

constexpr unsigned kAnyPhase = ~0u;
static_assert(TransferState::KeptForLater < 32, "a set of phases fits in one unsigned");

} // namespace

// Every transition, event by event, in the order of Event.
const TransferState::Rule& TransferState::rule(Event event)
{
    using T = TransferState;
    using E = Event;
    static constexpr Rule rules[] = {
        {E::Order, in({Idle, NotCreated}), false, &T::onOrder},
        {E::Resume, in({Idle}), false, &T::onResume},
        {E::ResumeLogin, in({Idle}), false, &T::onResume},
        {E::LoginAnswered, in({LoggingIn, Relogging}), false, &T::onLoginAnswered},
        {E::Accepted, in({Creating}), true, &T::onAccepted},
        {E::ConfirmedReply, in({Confirming}), true, &T::onConfirmedReply},
        {E::CancelledReply, in({Cancelling, Releasing}), true, &T::onCancelledReply},
        {E::ListAnswered, in({AskingState}), true, &T::onListAnswered},
        {E::Refused, in({Creating, Confirming, Cancelling, AskingState, Releasing}), false, &T::onRefused},
        {E::Lost, kAnyPhase, false, &T::onUnanswered},
        {E::ServerError, kAnyPhase, false, &T::onUnanswered},
        {E::LoggedOut, kAnyPhase, false, &T::onLoggedOut},
        {E::LoginRefused, in({LoggingIn, Relogging}), false, &T::onLoginRefused},
        {E::AccountRefused, in({LoggingIn, Relogging}), false, &T::onLoginRefused},
        // Nothing to log in with at the resume: no request can succeed, so
        // none goes out, not even the order list.
        {E::NoLogin, in({Idle, LoggingIn, Relogging}), false, &T::onLoginRefused},
        {E::ReloginFailed, kAnyPhase, false, &T::onReloginFailed},
        {E::Prepared, in({Preparing}), true, &T::onPrepared},
        {E::PreparedLoggedOut, in({Preparing}), true, &T::onPreparedLoggedOut},
        {E::PreparedDamaged, in({Preparing}), true, &T::onPreparedDamaged},
        {E::Uploaded, in({Uploading}), true, &T::onUploaded},
        {E::UploadGaveUp, in({Uploading}), false, &T::onUploadGaveUp},
        {E::CancelAsked, kAnyPhase, false, &T::onCancelAsked},
        // What the record and the start tell comes before the resume.
        {E::CancelStored, in({Idle}), false, &T::onCancelStored},
        {E::CancelChosen, in({Idle}), false, &T::onCancelStored},
        {E::RecordLost, in({Idle}), false, &T::onNoted<&T::m_recordLost>},
        {E::RecordConfirmed, in({Idle}), false, &T::onNoted<&T::m_recordConfirmed>},
        {E::FilesUnknown, in({Idle}), false, &T::onNoted<&T::m_filesUnknown>},
        {E::FilesMissing, in({Idle, Confirming}), false, &T::onFilesMissing},
        // Told before the order is placed or resumed.
        {E::PaymentHeld, in({Idle, NotCreated}), false, &T::onNoted<&T::m_paymentHeld>},
        {E::PicturesUnsendable, in({Idle}), false, &T::onPicturesUnsendable},
        {E::Unattended, in({Idle}), false, &T::onUnattended},
        {E::Attended, kAnyPhase, false, &T::onAttended},
        {E::Unwatched, kAnyPhase, false, &T::onUnwatched},
        {E::WriteFailed, kAnyPhase, false, &T::onWriteFailed},
        {E::RetryDue, in({WaitingToRetry}), true, &T::onRetryDue},
    };
    constexpr std::size_t count = sizeof(rules) / sizeof(rules[0]);
    static_assert(count == std::size_t(E::RetryDue) + 1, "one rule for every event");
    static_assert(
        [] {
            for (std::size_t i = 0; i < count; ++i) {
                if (std::size_t(rules[i].event) != i)
                    return false;
            }
            return true;
        }(),
        "the rules in the order of Event");
    return rules[std::size_t(event)];
}

TransferState::Commands TransferState::decideEvent(Event event, int status)
{
    const Rule& rule = TransferState::rule(event);
    if (rule.answers)
        m_reloginUsed = false;
    if (!(rule.phases & (1u << m_phase)))
        return {};
    return (this->*rule.decide)(event, status);
}

TransferState::Commands TransferState::onOrder(Event, int)
{
    // The id is stored before the request leaves: a program that ends
    // while the server creates the order offers it at the next start.
    m_phase = Creating;
    return {Command::Mark, Command::SendCreate};
}

TransferState::Commands TransferState::onResume(Event event, int)
{
    if (m_recordConfirmed) {
        // The server confirmed the order before the local work was done:
        // it is done now, without asking anything.
        m_phase = Confirmed;
        return {Command::FinishConfirmed, tellArrived(std::exchange(m_cancelWanted, false))};
    }
    if (event == Event::ResumeLogin) {
        m_phase = LoggingIn;
        return {Command::AwaitLogin};
    }
    m_phase = AskingState;
    return {Command::AskState};
}

TransferState::Commands TransferState::onLoginAnswered(Event, int)
{
    if (m_phase == Relogging)
        return resumeAfterLogin();
    m_phase = AskingState;
    return {Command::AskState};
}

TransferState::Commands TransferState::onLoggedOut(Event, int)
{
    if (m_phase == Relogging)
        return loginFailed();
    return loggedOut();
}

TransferState::Commands TransferState::onLoginRefused(Event event, int status)
{
    if (m_phase == Idle && m_recordConfirmed)
        return decideEvent(Event::Resume, status);
    m_refusal = event == Event::AccountRefused ? Refusal::Account
        : event == Event::NoLogin             ? Refusal::NoLogin
                                              : Refusal::Credentials;
    if (m_phase == LoggingIn || m_phase == Idle)
        m_interrupted = AskingState;
    if (m_interrupted == Creating && std::exchange(m_cancelWanted, false)) {
        // The creation was refused for its login: nothing to cancel.
        m_phase = Cancelled;
        return {Command::FinishCancelled};
    }
    // The page says why the transfer stopped (unless the login's own
    // box says it) and what the customer can do for that reason; the
    // cart stays open on it.
    m_phase = LoginRefused;
    return {};
}

TransferState::Commands TransferState::onReloginFailed(Event, int)
{
    return loginFailed();
}

TransferState::Commands TransferState::onAccepted(Event, int)
{
    if (std::exchange(m_cancelWanted, false)) {
        m_backAfterCancel = Preparing;
        m_phase = Cancelling;
        return {Command::SendCancel};
    }
    m_phase = Preparing;
    return {Command::Prepare};
}

TransferState::Commands TransferState::onConfirmedReply(Event, int)
{
    m_phase = Confirmed;
    // A cancel asked while the confirmation was on its way comes too
    // late: the customer is told.
    if (std::exchange(m_cancelWanted, false))
        return {Command::FinishConfirmed, tellArrived(true)};
    return {Command::FinishConfirmed};
}

TransferState::Commands TransferState::onCancelledReply(Event, int)
{
    if (m_phase == Releasing) {
        m_released = true;
        if (!m_releaseForCancel) {
            m_phase = GivenBack;
            return {Command::GiveBack};
        }
        m_phase = Cancelled;
        return cancelCarriedOut();
    }
    m_phase = Cancelled;
    m_cancelWanted = false;
    return cancelCarriedOut();
}

TransferState::Commands TransferState::onListAnswered(Event, int status)
{
    return decideListed(status);
}

TransferState::Commands TransferState::onRefused(Event, int)
{
    switch (m_phase) {
    case Creating:
        if (std::exchange(m_cancelWanted, false)) {
            m_phase = Cancelled;
            return {Command::FinishCancelled};
        }
        m_phase = NotCreated;
        return {Command::Unmark, Command::TellCreationRefused};
    case Confirming:
        // Not confirmed now; the server may hold the order complete
        // already (a confirmation that arrived twice): the order list
        // decides.
        m_confirmRefused = true;
        m_phase = AskingState;
        return {Command::AskState};
    case Cancelling:
        return cancelRefused();
    case AskingState:
        return askAfterPause(Wait::Refused);
    case Releasing:
        // The hold stays; the next opening releases it.
        m_phase = NotReleased;
        return {};
    default:
        return {};
    }
}

TransferState::Commands TransferState::cancelRefused()
{
    m_cancelWanted = false;
    if (m_cancelStored) {
        // The customer chose to cancel, not to go on: the transfer
        // stays halted and marked. The page, which stays in view,
        // says so; nothing is to be answered.
        m_phase = Halted;
        return {};
    }
    // The order stays, and the stored wish goes: the transfer is
    // where the cancel found it. The pictures the server holds are
    // not sent again, and the upload goes on while the customer reads
    // the box; a halted transfer stays halted.
    m_phase = m_backAfterCancel;
    m_uploadPaused = false;
    switch (m_backAfterCancel) {
    case Uploading:
        return {Command::DropCancel, Command::Upload, Command::TellCancelRefused};
    case Confirming:
        return {Command::DropCancel, Command::SendConfirm, Command::TellCancelRefused};
    case Halted:
        return {Command::DropCancel, Command::TellCancelRefused};
    default:
        m_phase = Preparing;
        return {Command::DropCancel, Command::Prepare, Command::TellCancelRefused};
    }
}

TransferState::Commands TransferState::onUnanswered(Event event, int status)
{
    // An HTTP error status is an answer, but it does not say what the
    // server did: the order's state is unknown all the same.
    m_serverStatus = event == Event::ServerError ? status : 0;
    switch (m_phase) {
    case Creating:
    case Confirming:
    case Cancelling:
    case AskingState:
        // The order list decides, after the pause: a request the server
        // failed goes again only after it, however the list answers.
        // The cancel wish stays for the list's answer.
        if (m_phase == Cancelling)
            m_cancelWanted = m_cancelUnanswered = true;
        return askAfterPause(m_serverStatus ? Wait::ServerError : Wait::NoAnswer);
    case Releasing:
        // Whether the server released it is not known: the next opening
        // releases it (again).
        m_phase = NotReleased;
        return {};
    default:
        return {};
    }
}

TransferState::Commands TransferState::onRetryDue(Event, int)
{
    m_phase = AskingState;
    return {Command::AskState};
}

TransferState::Commands TransferState::onPrepared(Event, int)
{
    m_phase = Uploading;
    return {Command::Mark, Command::Upload};
}

TransferState::Commands TransferState::onPreparedLoggedOut(Event, int)
{
    // The upload needs a token: the transfer logs in first.
    m_interrupted = Uploading;
    m_reloginUsed = true;
    m_phase = Relogging;
    return {Command::Mark, Command::Relogin};
}

TransferState::Commands TransferState::onPreparedDamaged(Event, int)
{
    // The order was created, but a picture of it can never be sent: it
    // is cancelled at once, so that nothing stays open at the server or
    // is charged (a payment authorised for it is released with the
    // cancel). Refused, the cancel leaves the transfer halted: nothing
    // of it is uploaded.
    m_picturesDamaged = true;
    m_backAfterCancel = Halted;
    m_phase = Cancelling;
    return {Command::SendCancel};
}

TransferState::Commands TransferState::onUploaded(Event, int)
{
    m_phase = Confirming;
    return {Command::SendConfirm};
}

TransferState::Commands TransferState::onUploadGaveUp(Event, int)
{
    m_phase = Halted;
    return {};
}

TransferState::Commands TransferState::onCancelStored(Event event, int)
{
    // The order list then decides with the cancel wished.
    m_cancelWanted = true;
    m_cancelStored = true;
    m_cancelQuiet = event == Event::CancelChosen;
    return {};
}

template <bool TransferState::*fact>
TransferState::Commands TransferState::onNoted(Event, int)
{
    this->*fact = true;
    return {};
}

TransferState::Commands TransferState::onPicturesUnsendable(Event, int)
{
    // A run before found pictures of the order it cannot send and was
    // cancelling it: whatever the server holds, the order is cancelled
    // (a refused cancel halts it, nothing is uploaded), and the
    // customer learns which pictures.
    m_picturesDamaged = true;
    m_cancelWanted = true;
    m_backAfterCancel = Halted;
    return {};
}

TransferState::Commands TransferState::onUnattended(Event, int)
{
    m_unattended = m_beganUnattended = true;
    return {};
}

TransferState::Commands TransferState::onAttended(Event, int)
{
    // The page shows the settle from now on; what it would have waited
    // for it now waits for in view.
    m_unattended = false;
    return {};
}

TransferState::Commands TransferState::onUnwatched(Event, int)
{
    // Nobody reads the page any more: what it would wait for in view is
    // kept for later as without it (decide() sees to that).
    if (m_beganUnattended)
        m_unattended = true;
    return {};
}

TransferState::Commands TransferState::onFilesMissing(Event, int)
{
    // Noted before the resume, the order list decides: an order open at the
    // server halts. Found as its confirmation was to go out, it does not go.
    m_filesMissing = true;
    if (m_phase == Confirming)
        m_phase = Halted;
    return {};
}

TransferState::Commands TransferState::onWriteFailed(Event, int)
{
    m_writeFailed = true;
    switch (m_phase) {
    case Creating:
        // The order was not sent: it was not on disk first.
        m_phase = NotCreated;
        return {};
    case Preparing:
    case Uploading:
    case Confirming:
        m_phase = Halted;
        return {Command::StopPreparation, Command::StopUpload};
    case Confirmed:
        // The order is the server's; its local work waits for the next
        // opening or start, and the customer learns so (instead of
        // that it arrived).
        return {Command::TellFinishFailed};
    default:
        return {};
    }
}

TransferState::Commands TransferState::onCancelAsked(Event, int)
{
    if (nothingCreated()) {
        // Nothing at the server to cancel (a login under way for the
        // refused creation is not waited for).
        m_phase = Cancelled;
        return {Command::FinishCancelled};
    }
    switch (m_phase) {
    case Preparing:
    case Uploading:
    case Halted:
        return cancelWhereItStands();
    case LoggingIn:
    case Relogging:
    case Creating:
    case Confirming:
    case AskingState:
        // A reply under way decides.
        m_cancelWanted = true;
        return {};
    case LoginRefused:
        // Without a login the server takes no cancel: the order stays
        // marked with the wish, which goes out at the next opening or
        // start; the page behind the box says so too.
        m_cancelWanted = true;
        return {Command::CloseWithWishStored};
    case WaitingToRetry:
        m_cancelWanted = true;
        m_phase = AskingState;
        return {Command::AskState};
    case Confirmed:
        return {Command::TellComplete};
    case Idle:
    case NotCreated:
    case Cancelling:
    case Cancelled:
    case GivenBack:
    case KeptForLater:
    case Releasing:
    case NotReleased:
        return {};
    }
    return {};
}

TransferState::Commands TransferState::cancelWhereItStands()
{
    // Refused, the cancel leaves the transfer here.
    m_backAfterCancel = m_phase;
    m_phase = Cancelling;
    if (m_backAfterCancel == Preparing)
        return {Command::StopPreparation, Command::SendCancel};
    if (m_backAfterCancel == Uploading) {
        // The file under way ends, or runs to its answer when the
        // server may hold it: refused, the cancel lets the upload go
        // on with exactly the files the server does not hold.
        m_uploadPaused = true;
        return {Command::PauseUpload, Command::SendCancel};
    }
    return {Command::SendCancel};
}

QString TransferState::text(Phase phase, const QTime& nextTry)
{
    switch (phase) {
    case Idle:
    case Creating:
        return tr("Übertragung wird vorbereitet ...");
    case LoggingIn:
        return tr("Anmeldung beim Server ...");
    case Preparing:
        return tr("Bilder werden vorbereitet ...");
    case Uploading:
        return tr("Übertragung wird vorbereitet ...");
    case Confirming:
        return tr("Der Auftrag wird abgeschlossen ...");
    case AskingState:
        return tr("Der Stand des Auftrags wird beim Server abgefragt ...");
    case WaitingToRetry:
        // The time of the next try holds while the pause runs, with no
        // countdown to go stale.
        return tr("Keine Antwort vom Server.") + QLatin1Char(' ') + nextTryText(nextTry);
    case Cancelling:
        return tr("Der Auftrag wird storniert ...");
    case Relogging:
        return tr("Erneute Anmeldung beim Server ...");
    case LoginRefused:
        return refusedText(Refusal::Credentials, false);
    case NotCreated:
        return tr("Der Auftrag wurde nicht angenommen. Mit „Auftrag abbrechen“ verwerfen Sie ihn; "
                  "Ihre Bilder bleiben im Warenkorb.");
    case Halted:
        return tr("Die Übertragung ist angehalten. Sie wird beim nächsten Programmstart angeboten; mit "
                  "„Auftrag abbrechen“ stornieren Sie den Auftrag.");
    case Releasing:
        return tr("Ihr letzter Auftrag ist nicht bei uns angekommen. Die Reservierung des Betrags für Ihre Zahlung "
                  "wird aufgehoben ...");
    case NotReleased:
        return tr("Ihr letzter Auftrag ist nicht bei uns angekommen; es wurde nichts berechnet. Die Reservierung des "
                  "Betrags für Ihre Zahlung (PayPal oder Kreditkarte) konnte aber noch nicht aufgehoben werden. Sie "
                  "wird aufgehoben, wenn Sie den Warenkorb das nächste Mal öffnen; danach liegen Ihre Aufträge wieder "
                  "im Warenkorb, und Sie können erneut bestellen.");
    case Confirmed:
        return tr("Der Auftrag ist vollständig übertragen.");
    case Cancelled:
        return tr("Der Auftrag ist storniert.");
    case GivenBack:
        return tr("Ihr letzter Auftrag ist nicht bei uns angekommen; es wurde nichts bestellt und nichts berechnet. "
                  "Ihre Aufträge bleiben im Warenkorb.");
    case KeptForLater:
        return tr("Die Übertragung ist angehalten. Sie wird beim nächsten Programmstart angeboten.");
    }
    return QString();
}

TransferState::Commands TransferState::cancelledCommands(const Commands& told) const
{
    // A cancel for pictures that cannot be sent was not the customer's
    // choice: they learn why, and which pictures, whatever else holds.
    if (m_picturesDamaged)
        return {Command::TellPictureDamaged, Command::FinishCancelled};
    return told + Commands{Command::FinishCancelled};
}

TransferState::Commands TransferState::askAfterPause(Wait why)
{
    m_wait = why;
    m_phase = WaitingToRetry;
    return {Command::ArmRetry};
}

TransferState::Commands TransferState::cancelCarriedOut() const
{
    if (m_cancelStored && !quietCancel())
        return cancelledCommands({Command::TellCancelSent});
    return cancelledCommands({});
}

TransferState::Command TransferState::tellArrived(bool cancelWished)
{
    m_cancelTooLate = cancelWished;
    return cancelWished ? Command::TellCancelTooLate : Command::TellComplete;
}

TransferState::Notice TransferState::keptForLaterNotice(bool wishStored) const
{
    if (m_phase != KeptForLater)
        return Notice();
    if (m_cancelStored && !wishStored)
        return {tr("Stornierung nicht gesendet"),
                tr("Die Stornierung Ihres letzten Auftrags konnte weder an den Server gesendet noch gespeichert "
                   "werden. Der Auftrag wird beim nächsten Programmstart erneut angeboten; Ihre Bilder bleiben im "
                   "Warenkorb.")};
    if (m_keptForLaterFrom == NotReleased)
        return {tr("Reservierung noch nicht aufgehoben"),
                tr("Ihr letzter Auftrag ist nicht bei uns angekommen; es wurde nichts berechnet. Die Reservierung des "
                   "Betrags für Ihre Zahlung (PayPal oder Kreditkarte) konnte aber noch nicht aufgehoben werden. Sie "
                   "wird aufgehoben, wenn Sie den Warenkorb das nächste Mal öffnen oder das Programm neu starten; "
                   "Ihre Aufträge bleiben im Warenkorb.")};
    if (m_keptForLaterFrom == Halted && m_cancelStored)
        return {tr("Stornierung abgelehnt"),
                tr("Der Server hat die Stornierung Ihres letzten Auftrags abgelehnt. Der Auftrag wird nicht weiter "
                   "übertragen; Ihr Auftrag und Ihre Bilder bleiben erhalten. Die Stornierung bleibt gespeichert und "
                   "wird erneut gesendet, wenn Sie den Warenkorb öffnen oder das Programm neu starten.")};
    if (m_cancelStored && m_keptForLaterFrom == WaitingToRetry && m_cancelUnanswered)
        // Sent, but not answered as taken: the server may hold the order
        // cancelled already, or not.
        return {tr("Stornierung nicht bestätigt"),
                tr("Die Stornierung Ihres letzten Auftrags wurde gesendet, der Server hat sie aber nicht bestätigt. "
                   "Sie bleibt gespeichert: Beim nächsten Programmstart oder wenn Sie den Warenkorb öffnen, wird der "
                   "Stand des Auftrags abgefragt und die Stornierung, falls nötig, erneut gesendet. Ihre Bilder "
                   "bleiben im Warenkorb.")};
    if (m_cancelStored) {
        // Said once, as the start said it: the wish stays stored beside the
        // order and goes out at the next chance that can succeed.
        const QString title = tr("Stornierung noch nicht gesendet");
        if (m_keptForLaterFrom == LoginRefused && m_refusal == Refusal::Account)
            return {title,
                    tr("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet werden. Sie "
                       "bleibt gespeichert. Sobald Ihr Benutzerkonto freigeschaltet ist, wird sie gesendet, wenn Sie "
                       "den Warenkorb öffnen oder das Programm neu starten. Ihre Bilder bleiben im Warenkorb.")};
        if (m_keptForLaterFrom == LoginRefused)
            return {title,
                    tr("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet werden. Sie "
                       "bleibt gespeichert. Bitte melden Sie sich unter „Meine Daten“ an; danach wird sie gesendet, "
                       "wenn Sie den Warenkorb öffnen oder das Programm neu starten. Ihre Bilder bleiben im "
                       "Warenkorb.")
                        + QLatin1Char('\n')
                        + (m_refusal == Refusal::NoLogin
                               ? tr("Sie sind nicht angemeldet.")
                               : tr("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten abgelehnt "
                                    "(E-Mail-Adresse oder Passwort nicht korrekt)."))};
        return {title,
                tr("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet werden. Sie bleibt "
                   "gespeichert und wird bei der nächsten Gelegenheit gesendet: beim nächsten Programmstart oder "
                   "wenn Sie den Warenkorb öffnen. Ihre Bilder bleiben im Warenkorb.")};
    }
    if (m_keptForLaterFrom == WaitingToRetry || m_keptForLaterFrom == LoginRefused)
        return {tr("Stand des Auftrags unbekannt"),
                tr("Der Stand Ihres letzten Auftrags konnte noch nicht beim Server abgefragt werden. Er wird beim "
                   "nächsten Programmstart oder wenn Sie den Warenkorb öffnen erneut abgefragt. Ihre Bilder bleiben "
                   "im Warenkorb.")};
    return {tr("Auftrag nicht abgeschlossen"),
            tr("Ihr letzter Auftrag ist noch nicht abgeschlossen. Er wird beim nächsten Programmstart oder wenn Sie "
               "den Warenkorb öffnen erneut angeboten; Ihre Bilder bleiben im Warenkorb.")};
}

QString TransferState::cancelQuestion(bool picturesSent) const
{
    // While the order cannot be at the server (nothing sent, or the server
    // refused it), cancelling loses nothing: the prints stay in the cart.
    if (!cancelReachesServer())
        return tr("Möchten Sie den Auftrag wirklich abbrechen ?<br>Beim Server liegt nichts von ihm vor; Ihre Bilder "
                  "bleiben im Warenkorb.");
    // Created, but no picture went: the order is cancelled, nothing sent is lost.
    if (!picturesSent)
        return tr("Möchten Sie den Auftrag wirklich stornieren ?<br>Es wurden noch keine Bilder übertragen; Ihre "
                  "Bilder bleiben im Warenkorb.");
    return tr("Möchten Sie die Übertragung wirklich abbrechen ?<br>Bisher übertragene Daten gehen dabei verloren !");
}

TransferState::Notice TransferState::cancelRefusedNotice() const
{
    if (m_phase == Halted)
        return {tr("Stornierung abgelehnt"),
                tr("Der Auftrag konnte nicht storniert werden. Die Übertragung bleibt angehalten.")};
    return {tr("Stornierung abgelehnt"),
            tr("Der Auftrag konnte nicht storniert werden. Die Übertragung wird fortgesetzt.")};
}

QString TransferState::pageText(const QTime& nextTry) const
{
    // The cancel chosen at the start stays stored with the marker until the
    // server has taken it.
    if (m_phase == LoginRefused)
        return refusedText(m_refusal, m_cancelStored || m_cancelWanted);
    if (m_writeFailed && m_phase == Confirmed)
        return tr("Ihr Auftrag ist bei uns eingegangen. Er konnte hier aber nicht vollständig abgeschlossen werden; "
                  "der Abschluss wird beim nächsten Öffnen des Warenkorbs oder Programmstart nachgeholt.");
    // Halted, a cancel is stored before it is sent: it too needs the room.
    if (m_writeFailed && (m_phase == NotCreated || m_phase == Halted))
        return m_phase == NotCreated
            ? tr("Der Auftrag konnte nicht gespeichert werden und wurde deshalb nicht gesendet. Bitte schaffen Sie "
                 "Platz auf dem Datenträger und schließen Sie den Warenkorb mit „Auftrag abbrechen“; Ihre Bilder "
                 "bleiben im Warenkorb, und Sie können danach erneut bestellen.")
            : tr("Die Übertragung ist angehalten, weil ihr Stand nicht gespeichert werden konnte. Bitte schaffen Sie "
                 "Platz auf dem Datenträger; die Übertragung wird beim nächsten Öffnen des Warenkorbs oder "
                 "Programmstart fortgesetzt. Sobald wieder Platz ist, können Sie den Auftrag auch mit „Auftrag "
                 "abbrechen“ stornieren.");
    if (m_filesUnknown && m_phase == Halted && !m_cancelStored)
        return tr("Ihr letzter Auftrag ist bei uns eingegangen, aber noch nicht vollständig. Seine gespeicherten "
                  "Daten sind nicht mehr lesbar, deshalb lässt sich nicht feststellen, welche Bilder im Warenkorb zu "
                  "ihm gehören: Es wird nichts übertragen. Bitte stornieren Sie ihn mit „Auftrag abbrechen“; Ihre "
                  "Aufträge bleiben im Warenkorb, und Sie können sie danach erneut bestellen.");
    if (m_filesMissing && m_phase == Halted && !m_cancelStored)
        return tr("Aufträge, die zu dieser Bestellung gehören, sind nicht mehr im Warenkorb: Es wird nichts "
                  "übertragen, und der Auftrag wird nicht abgeschlossen. Bitte stornieren Sie ihn mit „Auftrag "
                  "abbrechen“; die Aufträge im Warenkorb können Sie danach erneut bestellen.");
    if (m_picturesDamaged && m_phase == Halted)
        return tr("Bilder dieses Auftrags lassen sich nicht übertragen, und der Server hat die Stornierung "
                  "abgelehnt. Es wird nichts übertragen; mit „Auftrag abbrechen“ senden Sie die Stornierung noch "
                  "einmal. Ihre Bilder bleiben im Warenkorb.");
    if (m_cancelStored && m_phase == Halted)
        return tr("Der Server hat die Stornierung Ihres letzten Auftrags abgelehnt. Der Auftrag wird nicht weiter "
                  "übertragen; Ihr Auftrag und Ihre Bilder bleiben erhalten. Die Stornierung bleibt gespeichert und "
                  "wird erneut gesendet, wenn Sie den Warenkorb wieder öffnen oder das Programm neu starten; mit "
                  "„Auftrag abbrechen“ senden Sie sie sofort noch einmal.");
    if (m_cancelWanted) {
        switch (m_phase) {
        case LoggingIn:
        case Relogging:
        case Creating:
        case Confirming:
        case AskingState:
            return wishText();
        case WaitingToRetry:
            // The wish stands while the order list is asked again.
            return wishText() + QLatin1Char('\n') + waitText(nextTry);
        default:
            break;
        }
    }
    if (m_phase != WaitingToRetry)
        return text(m_phase, nextTry);
    // Nothing happens until the order list is asked again: the customer
    // may leave it to the next opening, or cancel.
    return waitText(nextTry) + QLatin1Char('\n')
        + tr("Sie können warten oder den Warenkorb schließen; Ihr Auftrag bleibt erhalten und wird beim nächsten "
             "Öffnen des Warenkorbs weiter abgefragt. Mit „Auftrag abbrechen“ stornieren Sie ihn, sobald der Server "
             "antwortet.");
}

QString TransferState::refusedText(Refusal reason, bool wishStored)
{
    // The page is the one place the customer reads it, unless the login's
    // own box "Account gesperrt" said it already: the cart stays open on
    // it, and nothing is to be answered. The way on is the one that works
    // for the reason: a new login, a first one, or the account released
    // (the stored login then works again).
    switch (reason) {
    case Refusal::Credentials:
        if (wishStored)
            return tr("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten abgelehnt (E-Mail-Adresse "
                      "oder Passwort nicht korrekt). Ihre Stornierung bleibt gespeichert; es wird nichts weiter "
                      "übertragen, und Ihre Bilder bleiben im Warenkorb. Bitte schließen Sie den Warenkorb und melden "
                      "Sie sich unter „Meine Daten“ neu an. Die Stornierung wird gesendet, wenn Sie danach den "
                      "Warenkorb öffnen oder das Programm neu starten.");
        return tr("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten abgelehnt (E-Mail-Adresse oder "
                  "Passwort nicht korrekt). Die Übertragung ist angehalten; Ihr Auftrag und Ihre Bilder bleiben "
                  "erhalten. Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ neu an. Wenn "
                  "Sie den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt.");
    case Refusal::Account:
        if (wishStored)
            return tr("Ihre Stornierung bleibt gespeichert; es wird nichts weiter übertragen, und Ihre Bilder bleiben "
                      "im Warenkorb. Sobald Ihr Benutzerkonto freigeschaltet ist, wird die Stornierung gesendet, wenn "
                      "Sie den Warenkorb öffnen oder das Programm neu starten.");
        return tr("Die Übertragung ist angehalten; Ihr Auftrag und Ihre Bilder bleiben erhalten. Sobald Ihr "
                  "Benutzerkonto freigeschaltet ist, wird die Übertragung fortgesetzt, wenn Sie den Warenkorb wieder "
                  "öffnen.");
    case Refusal::NoLogin:
        if (wishStored)
            return tr("Sie sind nicht angemeldet. Ihre Stornierung bleibt gespeichert; es wird nichts weiter "
                      "übertragen, und Ihre Bilder bleiben im Warenkorb. Bitte schließen Sie den Warenkorb und melden "
                      "Sie sich unter „Meine Daten“ an. Die Stornierung wird gesendet, wenn Sie danach den Warenkorb "
                      "öffnen oder das Programm neu starten.");
        return tr("Sie sind nicht angemeldet. Die Übertragung ist angehalten; Ihr Auftrag und Ihre Bilder bleiben "
                  "erhalten. Bitte schließen Sie den Warenkorb und melden Sie sich unter „Meine Daten“ an. Wenn Sie "
                  "den Warenkorb danach wieder öffnen, wird die Übertragung fortgesetzt.");
    }
    return QString();
}

TransferState::Notice TransferState::closingNotice() const
{
    // The cart closes: the box is what the customer reads.
    const QString title = tr("Stornierung noch nicht gesendet");
    switch (m_refusal) {
    case Refusal::Credentials:
        return {title,
                tr("Ohne Anmeldung nimmt der Server keine Stornierung an. Der Warenkorb wird geschlossen; Ihre "
                   "Stornierung bleibt gespeichert, und es wird nichts weiter übertragen. Bitte melden Sie sich unter "
                   "„Meine Daten“ neu an: Die Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder "
                   "das Programm neu starten.")};
    case Refusal::Account:
        return {title,
                tr("Ohne Anmeldung nimmt der Server keine Stornierung an. Der Warenkorb wird geschlossen; Ihre "
                   "Stornierung bleibt gespeichert, und es wird nichts weiter übertragen. Sobald Ihr Benutzerkonto "
                   "freigeschaltet ist, wird sie gesendet, wenn Sie den Warenkorb öffnen oder das Programm neu "
                   "starten.")};
    case Refusal::NoLogin:
        return {title,
                tr("Ohne Anmeldung nimmt der Server keine Stornierung an. Der Warenkorb wird geschlossen; Ihre "
                   "Stornierung bleibt gespeichert, und es wird nichts weiter übertragen. Bitte melden Sie sich unter "
                   "„Meine Daten“ an: Die Stornierung wird gesendet, wenn Sie danach den Warenkorb öffnen oder das "
                   "Programm neu starten.")};
    }
    return Notice();
}

QString TransferState::nextTryText(const QTime& nextTry)
{
    if (!nextTry.isValid())
        return tr("Der Stand des Auftrags wird nach einer Pause erneut abgefragt.");
    return tr("Der Stand des Auftrags wird um %1 Uhr erneut abgefragt.")
        .arg(nextTry.toString(QStringLiteral("HH:mm:ss")));
}

QString TransferState::wishText() const
{
    // Promised is only what follows for sure: a confirmation under way, or
    // an order whose state only the list can tell, may be complete at the
    // server, and a complete order is carried out, not cancelled.
    if (m_phase == Confirming)
        return tr("Stornierung gewünscht: Der Abschluss des Auftrags ist schon unterwegs. Nimmt der Server ihn an, ist "
                  "der Auftrag vollständig übertragen und wird ausgeführt; sonst wird er storniert, sobald der Server "
                  "geantwortet hat ...");
    if (orderStateUnknown())
        return tr("Stornierung gewünscht: Sobald der Server den Stand des Auftrags meldet, wird der Auftrag "
                  "storniert, wenn er noch nicht vollständig übertragen ist; ist er es schon, wird er ausgeführt.");
    // Nothing was created (the creation was refused for its login): the
    // order is only forgotten here.
    if (nothingCreated())
        return tr("Stornierung gewünscht: Der Auftrag wird storniert, sobald der Server geantwortet hat ...");
    // The cancel goes once the login or the answer under way is there, and
    // the server may refuse it: refused, it leaves the transfer where the
    // cancel found it.
    if (m_phase == Relogging && refusedCancelHalts())
        return tr("Stornierung gewünscht: Nach der erneuten Anmeldung beim Server wird die Stornierung gesendet. "
                  "Nimmt der Server sie an, wird der Auftrag storniert; lehnt er sie ab, bleibt die Übertragung "
                  "angehalten.");
    if (m_phase == Relogging)
        return tr("Stornierung gewünscht: Nach der erneuten Anmeldung beim Server wird die Stornierung gesendet. "
                  "Nimmt der Server sie an, wird der Auftrag storniert; lehnt er sie ab, wird der Auftrag weiter "
                  "übertragen und ausgeführt.");
    return tr("Stornierung gewünscht: Nimmt der Server den Auftrag an, wird danach die Stornierung gesendet. Nimmt er "
              "sie an, wird der Auftrag storniert; lehnt er sie ab, wird der Auftrag übertragen und ausgeführt.");
}

bool TransferState::refusedCancelHalts() const
{
    // A cancel chosen at the start halts the transfer when refused. A
    // cancel under way that waits for the login goes back where it found
    // the transfer; any other job a wished cancel waits for goes on.
    if (m_cancelStored)
        return true;
    return m_phase == Relogging && m_interrupted == Cancelling && m_backAfterCancel == Halted;
}

QString TransferState::waitText(const QTime& nextTry) const
{
    QString reason;
    switch (m_wait) {
    case Wait::NoAnswer:
        reason = tr("Keine Antwort vom Server.");
        break;
    case Wait::ServerError:
        reason = tr("Der Server hat mit einem Fehler geantwortet (HTTP %1).").arg(m_serverStatus);
        break;
    case Wait::Refused:
        reason = tr("Der Server hat die Abfrage abgelehnt.");
        break;
    case Wait::LoginFailed:
        reason = tr("Die Anmeldung beim Server ist fehlgeschlagen.");
        break;
    case Wait::UnreadableStatus:
        reason = tr("Der Server hat den Stand des Auftrags in einer unlesbaren Form gemeldet.");
        break;
    }
    return reason + QLatin1Char(' ') + nextTryText(nextTry);
}
