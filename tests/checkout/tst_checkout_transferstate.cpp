// The rules of the transfer's state, event by event: what each reply, each
// report of the preparation and the upload and each customer action leads
// to, and what the page shows in every state.

#include "KvKit.h"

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
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)
Q_DECLARE_METATYPE(QList<TransferState::Command>)
Q_DECLARE_METATYPE(QList<TransferState::Event>)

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
    // An outcome not seen: only the order list.
    QTest::newRow("lost creation asks") << QList<Step>{order, lost} << int(TransferState::AskingState)
                                        << Commands{Command::AskState}
                                        << Commands{Command::SendCreate, Command::AskState};
    QTest::newRow("lost confirmation asks") << (confirming + QList<Step>{lost}) << int(TransferState::AskingState)
                                            << Commands{Command::AskState}
                                            << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("failed list waits, then asks again")
        << (confirming + QList<Step>{lost, lost, {Event::RetryDue}}) << int(TransferState::AskingState)
        << Commands{Command::AskState}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::AskState};
    QTest::newRow("failed re-login waits") << (confirming + QList<Step>{{Event::ReloginFailed}})
                                           << int(TransferState::WaitingToRetry) << Commands{Command::ArmRetry}
                                           << Commands{Command::SendCreate, Command::SendConfirm};
    // Fault 1: the cancel after a lost confirmation never goes out for a
    // complete order.
    QTest::newRow("lost confirmation, cancel, complete")
        << (confirming + QList<Step>{lost, cancel, listed(1)}) << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellComplete}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState};
    QTest::newRow("lost confirmation, cancel, open: cancelled")
        << (confirming + QList<Step>{lost, cancel, listed(0)}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel}
        << Commands{Command::SendCreate, Command::SendConfirm, Command::AskState, Command::SendCancel};
    QTest::newRow("cancel while confirming, confirmed: told")
        << (confirming + QList<Step>{cancel, {Event::ConfirmedReply}}) << int(TransferState::Confirmed)
        << Commands{Command::FinishConfirmed, Command::TellComplete}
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
    QTest::newRow("cancel during the upload stops it") << (uploading + QList<Step>{cancel})
                                                       << int(TransferState::Cancelling)
                                                       << Commands{Command::StopUpload, Command::SendCancel}
                                                       << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("upload ends during the cancel") << (uploading + QList<Step>{cancel, uploaded})
                                                   << int(TransferState::Cancelling) << Commands{}
                                                   << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("cancel during the preparation stops it") << QList<Step>{order, accepted, cancel}
                                                            << int(TransferState::Cancelling)
                                                            << Commands{Command::StopPreparation, Command::SendCancel}
                                                            << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("refused cancel resumes") << (uploading + QList<Step>{cancel, {Event::Refused}})
                                            << int(TransferState::Preparing)
                                            << Commands{Command::TellCancelRefused, Command::Prepare}
                                            << Commands{Command::SendCreate, Command::SendCancel};
    QTest::newRow("lost cancel asks, cancelled at the server")
        << (uploading + QList<Step>{cancel, lost, listed(9)}) << int(TransferState::Cancelled)
        << Commands{Command::FinishCancelled}
        << Commands{Command::SendCreate, Command::SendCancel, Command::AskState};
    QTest::newRow("cancel after a failed re-login asks") << (uploading + QList<Step>{cancel, {Event::ReloginFailed}, {Event::RetryDue}, listed(0)})
                                                         << int(TransferState::Cancelling) << Commands{Command::SendCancel}
                                                         << Commands{Command::SendCreate, Command::SendCancel,
                                                                     Command::AskState, Command::SendCancel};
    QTest::newRow("cancel while waiting asks at once")
        << (confirming + QList<Step>{lost, lost, cancel}) << int(TransferState::AskingState)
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
                                                << Commands{} << Commands{};
    QTest::newRow("resume asks after the login") << QList<Step>{{Event::ResumeLogin}, {Event::LoginAnswered}}
                                                 << int(TransferState::AskingState) << Commands{Command::AskState}
                                                 << Commands{Command::AskState};
    // Fault 5: ordering again an id whose transfer began asks first.
    QTest::newRow("ordered again, complete") << QList<Step>{{Event::OrderMarked}, listed(1)}
                                             << int(TransferState::Confirmed)
                                             << Commands{Command::FinishConfirmed, Command::TellComplete}
                                             << Commands{Command::AskState};
    QTest::newRow("upload gives up: halted, cancel goes out")
        << (uploading + QList<Step>{{Event::UploadGaveUp}, cancel}) << int(TransferState::Cancelling)
        << Commands{Command::SendCancel} << Commands{Command::SendCreate, Command::SendCancel};
}

void TestCheckoutTransferState::rules()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, phase);
    QFETCH(Commands, commands);
    QFETCH(Commands, requests);
    const QSet<Command> requestCommands{Command::SendCreate, Command::SendConfirm, Command::SendCancel,
                                        Command::AskState};
    TransferState state;
    Commands last;
    Commands sent;
    for (const Step& step : steps) {
        last = state.decide(step.event, step.status);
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
    for (int p = TransferState::Idle; p <= TransferState::Cancelled; ++p) {
        const QString text = TransferState::text(TransferState::Phase(p), 15);
        QVERIFY2(kvtest::MarkingTranslator::isMarked(text), qPrintable(QString::number(p) + QLatin1Char(' ') + text));
    }
    QCOMPARE(TransferState::text(TransferState::WaitingToRetry, 15),
             QStringLiteral("»Keine Antwort vom Server. Der Stand des Auftrags wird in 15 Sekunden erneut abgefragt ...«"));
}

void TestCheckoutTransferState::everyStateHasATextAndAWayOn()
{
    for (int p = TransferState::Idle; p <= TransferState::Cancelled; ++p) {
        const QString text = TransferState::text(TransferState::Phase(p), 15);
        QVERIFY2(!text.isEmpty(), qPrintable(QString::number(p)));
    }
    QCOMPARE(TransferState::text(TransferState::WaitingToRetry, 15),
             QStringLiteral("Keine Antwort vom Server. Der Stand des Auftrags wird in 15 Sekunden erneut abgefragt ..."));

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
                                    {Event::ResumeLogin}};
    for (const QList<Event>& road : roads) {
        TransferState state;
        for (Event event : road)
            state.decide(event);
        QVERIFY(state.cancelOffered());
        const TransferState::Phase before = state.phase();
        const Commands commands = state.decide(Event::CancelAsked);
        QVERIFY2(!commands.isEmpty() || state.cancelWanted(), qPrintable(QString::number(before)));
    }
}

void TestCheckoutTransferState::finalStatesIgnoreLateReplies_data()
{
    QTest::addColumn<QList<Event>>("road");
    QTest::newRow("confirmed") << QList<Event>{Event::Order, Event::Accepted, Event::Prepared, Event::Uploaded,
                                               Event::ConfirmedReply};
    QTest::newRow("cancelled") << QList<Event>{Event::Order, Event::Accepted, Event::CancelAsked,
                                               Event::CancelledReply};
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
                       Event::ReloginFailed, Event::Prepared, Event::Uploaded, Event::UploadGaveUp, Event::RetryDue}) {
        QVERIFY(state.decide(late).isEmpty());
        QCOMPARE(state.phase(), phase);
    }
    for (int status : {-1, 0, 1, 9})
        QVERIFY(state.decide(Event::ListAnswered, status).isEmpty());
    QVERIFY(!state.cancelOffered());
}

KV_TEST_MAIN(TestCheckoutTransferState)
#include "tst_checkout_transferstate.moc"
