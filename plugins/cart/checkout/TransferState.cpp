#include "TransferState.h"

#include "OrderApi.h"

#include <utility>

bool TransferState::cancelOffered() const
{
    return m_phase != Cancelling && m_phase != Confirmed && m_phase != Cancelled;
}

TransferState::Commands TransferState::decideListed(int status)
{
    using Command = TransferState::Command;
    const bool confirmRefused = std::exchange(m_confirmRefused, false);
    const bool cancel = std::exchange(m_cancelWanted, false);
    if (OrderApiOrderList::isComplete(status)) {
        // The confirmation arrived at the server; only its answer was lost
        // (or it was refused because it had arrived before).
        m_phase = Confirmed;
        return {Command::FinishConfirmed, Command::TellComplete};
    }
    if (status == kCancelledStatus) {
        m_phase = Cancelled;
        if (cancel)
            return {Command::FinishCancelled};
        return {Command::TellServerCancelled, Command::FinishCancelled};
    }
    if (cancel) {
        // An order the server never got is only forgotten here.
        if (status == kNotListed) {
            m_phase = Cancelled;
            return {Command::FinishCancelled};
        }
        m_phase = Cancelling;
        return {Command::SendCancel};
    }
    if (confirmRefused) {
        // The confirmation was refused for an order that is not complete:
        // the transfer stops here.
        m_phase = Halted;
        return {Command::TellConfirmRefused};
    }
    if (status == kNotListed) {
        // The server never created the order: created again with its id.
        m_phase = Creating;
        return {Command::Mark, Command::SendCreate};
    }
    // Open at the server.
    m_phase = Preparing;
    return {Command::Prepare};
}

TransferState::Commands TransferState::decide(Event event, int status)
{
    using Command = TransferState::Command;
    switch (event) {
    case Event::Order:
        if (m_phase != Idle && m_phase != NotCreated)
            return {};
        // The id is stored before the request leaves: a program that ends
        // while the server creates the order offers it at the next start.
        m_phase = Creating;
        return {Command::Mark, Command::SendCreate};
    case Event::OrderMarked:
        if (m_phase != Idle && m_phase != NotCreated)
            return {};
        // A transfer of this id began before: the server may hold the order
        // already, complete or open.
        m_phase = AskingState;
        return {Command::AskState};
    case Event::Resume:
        if (m_phase != Idle)
            return {};
        m_phase = AskingState;
        return {Command::AskState};
    case Event::ResumeLogin:
        if (m_phase != Idle)
            return {};
        m_phase = LoggingIn;
        return {};
    case Event::LoginAnswered:
        if (m_phase != LoggingIn)
            return {};
        m_phase = AskingState;
        return {Command::AskState};

    case Event::Accepted:
        if (m_phase != Creating)
            return {};
        if (std::exchange(m_cancelWanted, false)) {
            m_phase = Cancelling;
            return {Command::SendCancel};
        }
        m_phase = Preparing;
        return {Command::Prepare};
    case Event::ConfirmedReply:
        if (m_phase != Confirming)
            return {};
        m_phase = Confirmed;
        // A cancel asked while the confirmation was on its way comes too
        // late: the customer is told.
        if (std::exchange(m_cancelWanted, false))
            return {Command::FinishConfirmed, Command::TellComplete};
        return {Command::FinishConfirmed};
    case Event::CancelledReply:
        if (m_phase != Cancelling)
            return {};
        m_phase = Cancelled;
        m_cancelWanted = false;
        return {Command::FinishCancelled};
    case Event::ListAnswered:
        if (m_phase != AskingState)
            return {};
        return decideListed(status);

    case Event::Refused:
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
            // The order stays: the transfer goes on.
            m_cancelWanted = false;
            m_phase = Preparing;
            return {Command::TellCancelRefused, Command::Prepare};
        case AskingState:
            m_phase = WaitingToRetry;
            return {Command::ArmRetry};
        default:
            return {};
        }
    case Event::Lost:
        switch (m_phase) {
        case Creating:
        case Confirming:
            m_phase = AskingState;
            return {Command::AskState};
        case Cancelling:
            // The cancel wish stays: the order list decides.
            m_cancelWanted = true;
            m_phase = AskingState;
            return {Command::AskState};
        case AskingState:
            m_phase = WaitingToRetry;
            return {Command::ArmRetry};
        default:
            return {};
        }
    case Event::ReloginFailed:
        switch (m_phase) {
        case Cancelling:
            m_cancelWanted = true;
            [[fallthrough]];
        case Creating:
        case Confirming:
        case AskingState:
            m_phase = WaitingToRetry;
            return {Command::ArmRetry};
        default:
            return {};
        }
    case Event::RetryDue:
        if (m_phase != WaitingToRetry)
            return {};
        m_phase = AskingState;
        return {Command::AskState};

    case Event::Prepared:
        if (m_phase != Preparing)
            return {};
        m_phase = Uploading;
        return {Command::Mark, Command::Upload};
    case Event::Uploaded:
        if (m_phase != Uploading)
            return {};
        m_phase = Confirming;
        return {Command::SendConfirm};
    case Event::UploadGaveUp:
        if (m_phase != Uploading)
            return {};
        m_phase = Halted;
        return {};

    case Event::CancelAsked:
        switch (m_phase) {
        case Idle:
        case NotCreated:
            // Nothing at the server to cancel.
            m_phase = Cancelled;
            return {Command::FinishCancelled};
        case Preparing:
            m_phase = Cancelling;
            return {Command::StopPreparation, Command::SendCancel};
        case Uploading:
            m_phase = Cancelling;
            return {Command::StopUpload, Command::SendCancel};
        case Halted:
            m_phase = Cancelling;
            return {Command::SendCancel};
        case LoggingIn:
        case Creating:
        case Confirming:
        case AskingState:
            // A reply under way decides.
            m_cancelWanted = true;
            return {};
        case WaitingToRetry:
            m_cancelWanted = true;
            m_phase = AskingState;
            return {Command::AskState};
        case Confirmed:
            return {Command::TellComplete};
        case Cancelling:
        case Cancelled:
            return {};
        }
        return {};
    }
    return {};
}

QString TransferState::text(Phase phase, int retrySeconds)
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
        return tr("Keine Antwort vom Server. Der Stand des Auftrags wird in %1 Sekunden erneut abgefragt ...")
            .arg(retrySeconds);
    case Cancelling:
        return tr("Der Auftrag wird storniert ...");
    case NotCreated:
        return tr("Der Auftrag wurde nicht angenommen. Mit „Auftrag abbrechen“ verwerfen Sie ihn; "
                  "Ihre Bilder bleiben im Warenkorb.");
    case Halted:
        return tr("Die Übertragung ist angehalten. Sie wird beim nächsten Programmstart angeboten; mit "
                  "„Auftrag abbrechen“ stornieren Sie den Auftrag.");
    case Confirmed:
        return tr("Der Auftrag ist vollständig übertragen.");
    case Cancelled:
        return tr("Der Auftrag ist storniert.");
    }
    return QString();
}
