// The state of one order transfer of the cart: from "zahlungspflichtig
// bestellen" (or the resume at start) to the confirmed or cancelled order.
// It holds the transfer as one phase and decides every transition in
// decide(); the cart dialog feeds it the customer's actions and the replies
// of the order server and carries out the commands it returns.
//
// The rules it keeps:
// - An outcome the program did not see (lost reply, time-out, failed
//   re-login) makes the order's state unknown; from there the only request
//   is the order list, asked again after a pause until it answers.
// - An order the server holds complete is finished as a confirmed transfer
//   and never cancelled or created again; one it holds cancelled is closed
//   like a cancelled transfer; one it does not know is created again with
//   the same id, or only forgotten locally when the customer cancels.
// - While a cancellation is on its way nothing else that changes the
//   server's state is sent; a refused cancellation resumes the transfer.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>

class TransferState
{
    Q_DECLARE_TR_FUNCTIONS(TransferState)

public:
    enum Phase {
        Idle,           // nothing sent yet
        LoggingIn,      // resume: waiting for the login before asking the order list
        Creating,       // "kv5auftragneu" under way
        Preparing,      // pictures being prepared
        Uploading,      // pictures being uploaded
        Confirming,     // "kv5finishUpload" under way
        AskingState,    // "kv5auftragsliste" under way: the order's state is unknown
        WaitingToRetry, // the order list failed: asked again after a pause
        Cancelling,     // "kv5storno" under way
        NotCreated,     // the server refused to create the order
        Halted,         // the order is open at the server, the transfer stopped
        Confirmed,      // final: the server holds the order complete
        Cancelled       // final: the order is cancelled or forgotten
    };

    enum class Event {
        Order,         // "zahlungspflichtig bestellen"
        OrderMarked,   // the same, for an order id whose transfer began before
        Resume,        // the cart opened to resume, no login under way
        ResumeLogin,   // the cart opened to resume, its login under way
        LoginAnswered, // the login of the resume answered (either way)
        Accepted,      // "kv5auftragneu": "success" true
        ConfirmedReply,// "kv5finishUpload": "status" true
        CancelledReply,// "kv5storno" answered
        ListAnswered,  // "kv5auftragsliste" answered; status() of the order given
        Refused,       // the request under way was refused: the server did not act
        Lost,          // the reply of the request under way did not arrive or was unreadable
        ReloginFailed, // the re-login for the request under way failed
        Prepared,      // the preparation ended
        Uploaded,      // every file arrived
        UploadGaveUp,  // the upload stopped retrying
        CancelAsked,   // "Auftrag abbrechen" answered "abbrechen"
        RetryDue       // the pause before asking again is over
    };

    enum class Command {
        Mark,                 // store the order id as the transfer's marker
        Unmark,               // remove the marker: the server holds no such order
        SendCreate,           // "kv5auftragneu"
        Prepare,              // prepare the pictures (and then upload them)
        Upload,               // start the upload worker
        SendConfirm,          // "kv5finishUpload"
        SendCancel,           // "kv5storno"
        AskState,             // "kv5auftragsliste"
        ArmRetry,             // ask the order list again after the pause
        StopPreparation,      // end a running preparation
        StopUpload,           // end a running upload
        FinishConfirmed,      // order files into the history, cart emptied, done page
        FinishCancelled,      // marker removed, cart closed; the prints stay
        TellComplete,         // the customer learns that the order arrived complete
        TellServerCancelled,  // ... that the server holds the order cancelled
        TellCreationRefused,  // ... that the order was not accepted
        TellConfirmRefused,   // ... that the transfer could not be finished
        TellCancelRefused     // ... that the cancellation was refused and the transfer goes on
    };
    using Commands = QList<Command>;

    // The order-list codes decide(ListAnswered) reads: -1 for an order the
    // list does not hold, 9 for a cancelled one.
    static constexpr int kNotListed = -1;
    static constexpr int kCancelledStatus = 9;

    Phase phase() const { return m_phase; }
    // The customer asked to cancel and the server's answer decides.
    bool cancelWanted() const { return m_cancelWanted; }
    bool isFinal() const { return m_phase == Confirmed || m_phase == Cancelled; }
    // Whether "Auftrag abbrechen" leads anywhere in this phase.
    bool cancelOffered() const;

    // The one place of every transition. status is read for ListAnswered.
    Commands decide(Event event, int status = kNotListed);

    // The page text of the phase (the upload's own texts while uploading).
    static QString text(Phase phase, int retrySeconds);

private:
    // The order list answered for an order of unknown state.
    Commands decideListed(int status);

    Phase m_phase = Idle;
    bool m_cancelWanted = false;
    // The order list is asked after a refused confirmation.
    bool m_confirmRefused = false;
};
