// The state of one order transfer of the cart: from "zahlungspflichtig
// bestellen" (or the resume at start) to the confirmed or cancelled order.
// It holds the transfer as one phase and decides every transition in
// decide(), by the table of rules in TransferState.cpp: for each event the
// phases it is heard in and the one small function that decides it;
// OrderTransfer feeds it the customer's actions and the results of
// its jobs and carries out the commands it returns (with the transfer's
// owner).
//
// The rules it keeps:
// - An outcome the program did not see (lost reply, time-out, HTTP error,
//   failed re-login) makes the order's state unknown; from there the only
//   request is the order list, asked after a pause and again after one
//   until it answers. The pause grows with every failure in a row (the
//   count goes back to none once the server created, confirmed or
//   cancelled the order), so a request the server fails or refuses is never
//   sent again at once, however the list answers in between.
// - An order the server holds complete is finished as a confirmed transfer
//   and never cancelled or created again; one it holds cancelled is closed
//   like a cancelled transfer; one it does not know is created again with
//   the same id, or only forgotten locally when the customer cancels.
// - While a cancellation is on its way nothing else that changes the
//   server's state is sent; a refused cancellation leaves the transfer
//   where it was: an upload goes on with the pictures the server does not
//   hold yet, a halted transfer stays halted.
// - A cancel the customer chose at the start and the start could not send
//   (stored with the marker) is wished from the outset: the order list
//   decides as for any wished cancel, and nothing is uploaded or confirmed
//   for that order, not even when the server refuses the cancel.
// - Exactly one job of the transfer runs at a time (a request, the login,
//   the preparation, the upload or the pause before asking again). Each
//   job gets a number; its one result comes back with that number through
//   answer(), and a result of any other job is stale and changes nothing.
// - A request refused for its login (the server no longer knows the
//   token) logs in again once with the stored credentials and is then sent
//   again, unless the customer cancelled meanwhile: then the cancel goes
//   out instead. A login that fails for good halts the transfer (the
//   e-mail address or password refused, the account blocked, or no login
//   stored); the page tells the customer what follows and what to do for
//   that reason, and nothing is asked again for ever. A resume with no
//   login stored halts so at once: no request goes out without one.
// - What the next step rests on is on disk first: a write that fails
//   (WriteFailed) stops the transfer before anything is sent for it; the
//   local work of a confirmed order that fails waits for the next opening
//   or start.
// - An order whose stored record cannot be read is never created again from
//   the cart: when the server does not hold it, the orders go back to the
//   cart to be checked and ordered anew. When with the record the order
//   files it carries are unknown too, none of them is uploaded for it: an
//   order the server holds open halts, and the customer decides.
// - An order the list names with a status that cannot be read is of
//   unknown state: the list is asked again, and nothing is released, given
//   back, uploaded or cancelled on it. A card or PayPal payment authorised
//   for it is released first ("kv5storno" with its references), as for an
//   order the customer cancelled that the server never got; until the
//   server acknowledged that, the order stays marked and the next opening
//   releases it.
// - A settle that runs without the page (the start's cancel, or the local
//   work of an order the server confirmed) never waits or halts: where the
//   page would wait, the settle is kept for later (the order stays marked for the
//   next opening or start) and the customer is told once; the cart opened
//   meanwhile shows it and takes it over.
#pragma once

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QTime>

class TransferState
{
    Q_DECLARE_TR_FUNCTIONS(TransferState)

public:
    // A box the customer reads: what happened (its title) and what holds
    // now (its text).
    struct Notice
    {
        QString title;
        QString text;
    };

    enum Phase {
        Idle,           // nothing sent yet
        LoggingIn,      // resume: waiting for the login before asking the order list
        Creating,       // "kv5auftragneu" under way
        Preparing,      // pictures being prepared
        Uploading,      // pictures being uploaded
        Confirming,     // "kv5finishUpload" under way
        AskingState,    // "kv5auftragsliste" under way: the order's state is unknown
        WaitingToRetry, // a request failed: the order list is asked after a pause
        Cancelling,     // "kv5storno" under way
        Relogging,      // the transfer's login under way; the job it interrupted follows
        NotCreated,     // the server refused to create the order
        Halted,         // the order is open at the server, the transfer stopped
        LoginRefused,   // the server refuses the stored login: nothing can be asked or sent
        Releasing,      // "kv5storno" under way: the payment of an order the server never got is released
        NotReleased,    // the release failed: the order stays marked until the next opening releases it
        Confirmed,      // final: the server holds the order complete
        Cancelled,      // final: the order is cancelled or forgotten
        GivenBack,      // final: the server never got the order and its record is lost: its orders are back in the cart
        KeptForLater        // final: a settle without the page stopped; the order stays marked for the next opening or start
    };

    enum class Event {
        Order,         // "zahlungspflichtig bestellen"
        Resume,        // the resume begins with the token held, without a login first
        ResumeLogin,   // the resume begins with a login with the stored credentials
        LoginAnswered, // the transfer's login answered with a token
        Accepted,      // "kv5auftragneu": "success" true
        ConfirmedReply,// "kv5finishUpload": "status" true
        CancelledReply,// "kv5storno" answered
        ListAnswered,  // "kv5auftragsliste" answered; status() of the order given
        Refused,       // the request under way was refused: the server did not act
        Lost,          // the reply of the request under way did not arrive or was unreadable
        ServerError,   // the request under way was answered with an HTTP error status (status given)
        LoggedOut,     // the job under way was refused for its login (the token is unknown or expired)
        LoginRefused,  // the transfer's login was refused for its e-mail address or password
        AccountRefused,// the transfer's login answered that the account is blocked or not active
        NoLogin,       // the transfer has nothing to log in with: no login is stored (also the resume's, instead of Resume)
        ReloginFailed, // the transfer's login got no answer, or the request was refused again after it
        Prepared,      // the preparation ended
        PreparedLoggedOut, // the preparation ended and no token is held: log in before the upload
        PreparedDamaged, // the preparation ended and found a picture of the order that cannot be sent
        Uploaded,      // every file arrived
        UploadGaveUp,  // the upload stopped retrying
        CancelAsked,   // "Auftrag abbrechen" answered "abbrechen"
        CancelStored,  // the record carries a cancel the customer chose before, not sent yet (before Resume)
        CancelChosen,  // the customer chose "abbrechen" at this start (before Resume): carried out without a word
        RecordLost,    // the record of the transfer cannot be read: no document to send (before Resume)
        RecordConfirmed, // the record says the server holds the order complete (before Resume)
        FilesUnknown,  // which order files the order carries is not known (its record lost; before Resume)
        FilesMissing,  // order files the order carries are gone (before Resume, or as it is to be confirmed)
        PaymentHeld,   // a card or PayPal payment is authorised for the order (before Order or Resume)
        PicturesUnsendable, // the record names pictures of the order that cannot be sent: it is cancelled (before Resume)
        Unattended,    // the settle runs without the page (before Resume)
        Attended,      // the cart opened on the settle: the page shows it from now on
        Unwatched,     // the cart that showed a settle begun without it closed: it runs on without the page
        WriteFailed,   // a write the next step rests on failed: nothing is sent for it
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
        ArmRetry,             // ask the order list after the pause (failures() long)
        Relogin,              // the transfer's login with the stored credentials
        AwaitLogin,           // the resume's login (the token held, else the stored credentials)
        StopPreparation,      // end a running preparation
        StopUpload,           // end a running upload
        PauseUpload,          // pause the upload for a cancel: it goes on where it stood when the cancel is refused
        FinishConfirmed,      // order files into the history, cart emptied, done page (a failed write: WriteFailed)
        FinishCancelled,      // marker removed, cart closed; the prints stay
        TellComplete,         // the customer learns that the order arrived complete
        TellCancelTooLate,    // ... that it arrived complete before the wished cancel could go out
        TellServerCancelled,  // ... that the server holds the order cancelled
        TellCancelSent,       // ... that the cancel chosen at the start is carried out now
        TellCreationRefused,  // ... that the order was not accepted
        TellConfirmRefused,   // ... that the transfer could not be finished
        TellFinishFailed,     // ... that the order arrived but its local work waits for the next opening or start
        TellCancelRefused,    // ... that the cancellation was refused and the transfer stays where it was
        TellRefusedAgain,     // ... the server's words: the request was refused for its login again after a new one
        CloseWithWishStored,  // the cart closes; the order stays marked with the cancel wish for the next start
        DropCancel,           // the stored cancel wish is withdrawn: the transfer goes on
        SendRelease,          // "kv5storno" releasing the payment authorised for an order the server never got
        GiveBack,             // the order never reached the server and its record is lost: marker removed, the orders back in the cart
        TellKeptForLater,         // a settle without the page stops: the customer learns why and what follows
        TellPictureDamaged        // ... that the order was cancelled for pictures that cannot be sent, and which
    };
    using Commands = QList<Command>;

    // The order-list codes decide(ListAnswered) reads: -1 for an order the
    // list does not hold, -2 for one it holds with a status that cannot be
    // read, 9 for a cancelled one.
    static constexpr int kNotListed = -1;
    static constexpr int kUnreadableStatus = -2;
    static constexpr int kCancelledStatus = 9;

    // Why the transfer's login failed for good (LoginRefused).
    enum class Refusal {
        Credentials, // the e-mail address or password
        Account,     // the account is blocked or not active (the login's own box says so)
        NoLogin      // no login is stored
    };

    Phase phase() const { return m_phase; }
    // The customer asked to cancel and the server's answer decides.
    bool cancelWanted() const { return m_cancelWanted; }
    // The number of the job under way (0 before the first).
    int job() const { return m_job; }
    // The HTTP status of the last answer that was an HTTP error; 0 when
    // the last failure was no answer at all.
    int serverStatus() const { return m_serverStatus; }
    // The failed requests in a row, the one that armed the pause under way
    // included (OrderApiTiming::retryPauseMs() of it is that pause).
    int failures() const { return m_failures; }
    bool isFinal() const
    {
        return m_phase == Confirmed || m_phase == Cancelled || m_phase == GivenBack || m_phase == KeptForLater;
    }
    // The settle runs without the page.
    bool unattended() const { return m_unattended; }
    // Whether the settle began without the page: a cart that shows it for a
    // while does not end it when it closes.
    bool beganUnattended() const { return m_beganUnattended; }
    // The server acknowledged the release of the payment authorised for the
    // order.
    bool paymentReleased() const { return m_released; }
    // The cancel the customer wished came after the order had arrived
    // complete: it is carried out as ordered.
    bool cancelCameTooLate() const { return m_cancelTooLate; }
    // The order is cancelled because a picture of it cannot be sent (the
    // preparation found it damaged, or its working copy gone).
    bool cancelledForPictures() const { return m_picturesDamaged; }
    // Where the settle kept for later stopped (the phase KeptForLater only).
    Phase keptForLaterFrom() const { return m_keptForLaterFrom; }
    // Why the settle without the page stopped and what follows for the
    // order (empty in any other phase). wishStored: the cancel wish is on
    // disk.
    Notice keptForLaterNotice(bool wishStored) const;
    // The question of "Auftrag abbrechen": it warns only of what can be
    // lost (nothing, while the order cannot be at the server; no picture,
    // while none was sent: picturesSent false).
    QString cancelQuestion(bool picturesSent = true) const;
    // The box of a cancellation the server refused, read in the phase the
    // transfer went back to.
    Notice cancelRefusedNotice() const;
    // Whether "Auftrag abbrechen" leads anywhere in this phase.
    bool cancelOffered() const;
    // Whether a cancel asked now goes to the server (or waits for it): the
    // order may be there. Idle and not created, it is only forgotten here.
    bool cancelReachesServer() const;
    // Whether the server cannot hold the order: nothing was sent yet, or its
    // creation was refused (also for its login, while the login runs again
    // or after it was refused).
    bool nothingCreated() const;
    // Whether what the server holds of the order is unknown until the
    // order list answers (asked, to be asked, or its login under way or
    // refused).
    bool orderStateUnknown() const;
    // Why the login failed in the phase LoginRefused.
    Refusal loginRefusal() const { return m_refusal; }

    // The one place of every transition. status is read for ListAnswered
    // (the order's state) and ServerError (the HTTP status).
    Commands decide(Event event, int status = kNotListed);
    // The result of job number job: decided when it is the job under way,
    // otherwise stale and ignored.
    Commands answer(int job, Event event, int status = kNotListed);
    // Whether a command starts a job (and so gets a new number).
    static bool startsJob(Command command);

    // The page text of the phase (the upload's own texts while uploading);
    // nextTry: when the order list is asked again (WaitingToRetry).
    static QString text(Phase phase, const QTime& nextTry);
    // The page text of this transfer: the phase's, with the reason of a
    // wait, when the next try comes and what the customer can do
    // meanwhile, and a cancel that is wished but not yet sent.
    QString pageText(const QTime& nextTry) const;
    // What the customer reads when the cart closes on "Auftrag abbrechen"
    // in the phase LoginRefused (the order stays for the next start).
    Notice closingNotice() const;

private:
    // The rule of an event (the table): the phases it is heard in, whether
    // it answers the job under way, and its function below.
    struct Rule;
    using Handler = Commands (TransferState::*)(Event event, int status);
    static const Rule& rule(Event event);
    // The event decided by its rule; nothing outside the phases it names.
    Commands decideEvent(Event event, int status);

    // One function per event (or group of events), each in the phases its
    // rule names.
    Commands onOrder(Event, int);
    Commands onResume(Event event, int);
    Commands onLoginAnswered(Event, int);
    Commands onLoggedOut(Event, int);
    Commands onLoginRefused(Event event, int status);
    Commands onReloginFailed(Event, int);
    Commands onAccepted(Event, int);
    Commands onConfirmedReply(Event, int);
    Commands onCancelledReply(Event, int);
    Commands onListAnswered(Event, int status);
    Commands onRefused(Event, int);
    // Lost or ServerError: what the server did is not known.
    Commands onUnanswered(Event event, int status);
    Commands onRetryDue(Event, int);
    Commands onPrepared(Event, int);
    Commands onPreparedLoggedOut(Event, int);
    Commands onPreparedDamaged(Event, int);
    Commands onUploaded(Event, int);
    Commands onUploadGaveUp(Event, int);
    Commands onCancelStored(Event event, int);
    // What the record or the start tells before the order is placed or
    // resumed, kept in the flag fact.
    template <bool TransferState::*fact>
    Commands onNoted(Event, int);
    Commands onPicturesUnsendable(Event, int);
    Commands onFilesMissing(Event, int);
    Commands onUnattended(Event, int);
    Commands onAttended(Event, int);
    Commands onUnwatched(Event, int);
    Commands onWriteFailed(Event, int);
    Commands onCancelAsked(Event, int);

    // The server refused the cancellation under way.
    Commands cancelRefused();
    // "abbrechen" while preparing, uploading or halted: the cancel goes out,
    // and refused it leaves the transfer where it stood.
    Commands cancelWhereItStands();
    // What closes an order cancelled as the customer asked: a cancel chosen
    // at the start (and not quiet) is told as sent now.
    Commands cancelCarriedOut() const;
    // The order list answered for an order of unknown state.
    Commands decideListed(int status);
    // The login of the transfer answered: the interrupted job goes on.
    Commands resumeAfterLogin();
    // The job under way was refused for its login.
    Commands loggedOut();
    // The transfer's login failed: the order list decides after the pause.
    Commands loginFailed();
    // Why the order list is asked again after the pause, and when.
    QString waitText(const QTime& nextTry) const;
    // When the order list is asked again (nextTry invalid: after a pause).
    static QString nextTryText(const QTime& nextTry);
    // The sentence of a wished cancel that waits for an answer.
    QString wishText() const;
    // Whether the wished cancel, once sent and refused, leaves the transfer
    // halted (else it goes on and the order is carried out).
    bool refusedCancelHalts() const;
    // The page of the phase LoginRefused for reason; wishStored: with the
    // cancel wish stored.
    static QString refusedText(Refusal reason, bool wishStored);
    // What closes an order the server cancelled: the customer learns of it
    // when the cancel was not theirs here (told: the command that says so
    // otherwise; none for a cancel they asked for in this cart).
    Commands cancelledCommands(const Commands& told) const;
    // The command that tells the customer that the order arrived complete
    // (or arrived before the wished cancel could go out).
    Command tellArrived(bool cancelWished);

    Phase m_phase = Idle;
    bool m_cancelWanted = false;
    // The cancel was chosen at the start, before this cart opened.
    bool m_cancelStored = false;
    // The order list is asked after a refused confirmation.
    bool m_confirmRefused = false;
    int m_job = 0;
    // The job the transfer's login interrupted (Relogging, LoginRefused).
    Phase m_interrupted = Idle;
    // The login ran once for the request under way.
    bool m_reloginUsed = false;
    // Why the order list is asked again after a pause.
    enum class Wait { NoAnswer, ServerError, Refused, LoginFailed, UnreadableStatus };
    // The order list is asked after the pause, for the reason why.
    Commands askAfterPause(Wait why);
    Wait m_wait = Wait::NoAnswer;
    int m_serverStatus = 0;
    int m_failures = 0;
    Refusal m_refusal = Refusal::Credentials;
    // The cancel chosen at this start: carried out without a word, unless
    // the customer opened the cart meanwhile and watches it.
    bool m_cancelQuiet = false;
    bool quietCancel() const { return m_cancelQuiet && m_unattended; }
    // The record holds no document: the order is never created again.
    bool m_recordLost = false;
    // The record says the server holds the order complete.
    bool m_recordConfirmed = false;
    // Which order files the order carries is not known: none is uploaded.
    bool m_filesUnknown = false;
    // Order files the order carries are gone: nothing is uploaded or
    // confirmed for it.
    bool m_filesMissing = false;
    // A card or PayPal payment is authorised for the order; released.
    bool m_paymentHeld = false;
    bool m_released = false;
    // The release is for the customer's cancel (not for giving the orders
    // back).
    bool m_releaseForCancel = false;
    bool m_unattended = false;
    // The settle began without the page (a cart may show it for a while).
    bool m_beganUnattended = false;
    // A write failed: nothing was sent for the step it was for (or the
    // local work of the confirmed order waits for the next opening).
    bool m_writeFailed = false;
    // The phase the settle without the page stopped in.
    Phase m_keptForLaterFrom = Idle;
    // Where a cancellation refused by the server leaves the transfer.
    Phase m_backAfterCancel = Preparing;
    // The upload is paused for a cancel: refused, the cancel lets it go on
    // where it stood (also when the order list had to decide first).
    bool m_uploadPaused = false;
    bool m_cancelTooLate = false;
    // The last cancel sent got no answer or an HTTP error: whether the
    // server took it is not known until the order list tells.
    bool m_cancelUnanswered = false;
    // A picture of the order cannot be sent: the order is cancelled at
    // once, and a refused cancel leaves it halted.
    bool m_picturesDamaged = false;
};
