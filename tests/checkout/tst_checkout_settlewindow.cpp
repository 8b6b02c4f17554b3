// The settle of a transfer as the running main window meets it through the
// real cart plugin, against the test lab: the print page told which orders
// went (only the page that holds one of them is emptied), and the cart that
// closes during a transfer leaving the order as the customer decided it (a
// question still due, an order kept for later, a cancel chosen at the start
// carried on without the page).

#include "OrderingFixture.h"

#include "SettingsAccess.h"
#include "TransferMarker.h"

#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>

using namespace ordering;
using realcart::cartDialog;

namespace {

const QString kQuestion = QStringLiteral("unvollständiger Auftrag vorhanden");

// A main window whose start check runs when the test says so: the content
// that starts it arrives late, after the customer has begun to work.
class LateStartWindow : public WiringWindow
{
public:
    using WiringWindow::WiringWindow;
    void CheckAuftragFortsetzten() override {}
    void runStartCheck() { WiringWindow::CheckAuftragFortsetzten(); }
};

std::unique_ptr<LateStartWindow> lateStartWindow()
{
    auto window = std::make_unique<LateStartWindow>();
    window->dropContentClient();
    window->resize(1200, 900);
    window->show();
    return window;
}

} // namespace

class TestCheckoutSettleWindow : public ordering::OrderingFixture
{
    Q_OBJECT

private slots:
    void settleAtTheStart_clearsOnlyThePageOfTheSentOrder_data();
    void settleAtTheStart_clearsOnlyThePageOfTheSentOrder();
    void cartClosedDuringItsSettle_startQuestionComes_data();
    void cartClosedDuringItsSettle_startQuestionComes();
    void cartClosedDuringItsUpload_noQuestion();
    void startCancel_cartClosed_loginRefused_deferredBox();

private:
    int boxesTitled(const QString& title, int from = 0) const
    {
        int count = 0;
        for (const kvtest::ModalRecord& record : answerer->records().mid(from))
            count += record.title == title ? 1 : 0;
        return count;
    }
};

// An order of the first run is settled at the next start and the lab
// confirms it: as the record said already (the start settles it without
// asking) or after "fortsetzen". The print page holds that very order
// (opened from its order file before the start check ran) or another one.
// Only the page of the order sent is emptied.
void TestCheckoutSettleWindow::settleAtTheStart_clearsOnlyThePageOfTheSentOrder_data()
{
    QTest::addColumn<bool>("recordConfirmed"); // else the start asks and the customer answers "fortsetzen"
    QTest::addColumn<bool>("pageHoldsSent");
    QTest::newRow("record confirmed, page holds the sent order") << true << true;
    QTest::newRow("record confirmed, page holds another order") << true << false;
    QTest::newRow("fortsetzen, page holds the sent order") << false << true;
    QTest::newRow("fortsetzen, page holds another order") << false << false;
}

void TestCheckoutSettleWindow::settleAtTheStart_clearsOnlyThePageOfTheSentOrder()
{
    QFETCH(bool, recordConfirmed);
    QFETCH(bool, pageHoldsSent);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::ConfirmUnanswered, &transferred);
    if (QTest::currentTestFailed())
        return;
    const QString sentOrder = aid;
    QCOMPARE(filesIn(appData("Orders"), {"*.dat"}), QStringList{sentOrder + QStringLiteral(".dat")});
    if (recordConfirmed)
        QVERIFY(TransferMarker::setConfirmed());
    const int finishesBefore = api->requests(kFinish).size();

    // ---- the next start: the page is opened before the start check runs
    auto window = lateStartWindow();
    int pictures = 3;
    if (pageHoldsSent) {
        window->launch(QStringLiteral("BILD"), sentOrder);
        QTRY_COMPARE_WITH_TIMEOUT(window->order()->getItemCount(), 3, 20000);
    } else {
        pictures = 2;
        QVERIFY(openPrintOrder(*window, pictures));
        QVERIFY(aid != sentOrder);
    }
    const QString held = window->order()->getObject()->property("orderId").toString();
    QCOMPARE(held, pageHoldsSent ? sentOrder : aid);
    const int boxes = answerer->count();
    if (!recordConfirmed)
        answerer->answerNext(QStringLiteral("fortsetzen"));
    window->runStartCheck();
    QCOMPARE(boxesTitled(kQuestion, boxes), recordConfirmed ? 0 : 1);

    // Settled: the lab holds it confirmed once, nothing was created again.
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID"))
                                 && !QFile::exists(appData("Auftrag.json")),
                             30000);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusConfirmed);
    QCOMPARE(api->requests(kFinish).size(), finishesBefore);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QVERIFY(!filesIn(appData("Orders"), {"*.dat"}).contains(sentOrder + QStringLiteral(".dat")));
    if (pageHoldsSent) {
        // The page held the order that went: it starts the next one.
        QTRY_COMPARE_WITH_TIMEOUT(window->order()->getItemCount(), 0, 10000);
    } else {
        // The page's own order is not the settle's.
        QTest::qWait(1000);
        QCOMPARE(window->order()->getItemCount(), pictures);
        QCOMPARE(window->order()->getObject()->property("orderId").toString(), held);
    }
    if (window->order())
        window->order()->CancelThumbThread();
}

// The customer opens the cart on the order an earlier run left (the start
// check has not run yet, or asked nothing while the cart settled) and
// closes it while its settle runs: the order still waits for the
// customer's decision, and the start question comes.
void TestCheckoutSettleWindow::cartClosedDuringItsSettle_startQuestionComes_data()
{
    QTest::addColumn<bool>("checkWhileSettling"); // the start check runs while the cart settles
    QTest::newRow("start check after the cart closed") << false;
    QTest::newRow("start check while the cart settles") << true;
}

void TestCheckoutSettleWindow::cartClosedDuringItsSettle_startQuestionComes()
{
    QFETCH(bool, checkWhileSettling);
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    const int listsBefore = api->requests(kListe).size();

    auto window = lateStartWindow();
    CartInterface* root = cartRoot();
    QVERIFY(root);
    QCOMPARE(root->unsettled(), CartUnsettled::AwaitingDecision);
    // The cart's settle waits for the order list (long enough for a busy
    // machine to close the cart first).
    api->holdReplyAfterHandling(kListe, 8000);
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    QTRY_VERIFY_WITH_TIMEOUT(api->requests(kListe).size() > listsBefore, 20000);
    QCOMPARE(root->unsettled(), CartUnsettled::Settling);
    const int boxes = answerer->count();
    if (checkWhileSettling) {
        // Nothing is asked while the cart settles.
        window->runStartCheck();
        QCOMPARE(answerer->count(), boxes);
    }
    answerer->answerNext(QStringLiteral("fortsetzen"));
    cart->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    if (!checkWhileSettling) {
        QCOMPARE(root->unsettled(), CartUnsettled::AwaitingDecision);
        window->runStartCheck();
    }
    QTRY_COMPARE_WITH_TIMEOUT(boxesTitled(kQuestion, boxes), 1, 10000);
    // "fortsetzen" opens the cart on the order, which is settled once.
    QTRY_VERIFY_WITH_TIMEOUT(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")), 60000);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusConfirmed);
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(boxesTitled(kQuestion, boxes), 1);
    if (window->order())
        window->order()->CancelThumbThread();
}

// The customer orders and closes the cart during the upload: the order is
// theirs, kept for later, and a start check that runs afterwards (its
// content came late) asks nothing about it.
void TestCheckoutSettleWindow::cartClosedDuringItsUpload_noQuestion()
{
    answerer->answerAll(QStringLiteral("OK"));
    auto window = lateStartWindow();
    QDialog* cart = fillCart(*window, 3);
    QVERIFY(cart);
    bool uploading = false;
    const kvtest::ScopedConnection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            QString action = request.action();
            if (action.isEmpty())
                action = request.formField(QStringLiteral("action"));
            if (action == QLatin1String("kv5upload") && !uploading) {
                uploading = true;
                uploads->queueStall();
            }
        });
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    orderFromCart(cart);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY_WITH_TIMEOUT(uploading, 30000);
    CartInterface* root = cartRoot();
    QVERIFY(root);
    QCOMPARE(root->unsettled(), CartUnsettled::Settling);
    const QString transferred = TransferMarker::id();
    QVERIFY(!transferred.isEmpty());
    const int boxes = answerer->count();
    cart->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());
    QTRY_COMPARE(root->unsettled(), CartUnsettled::KeptForLater);

    window->runStartCheck();
    QTest::qWait(1000);
    QCOMPARE(boxesTitled(kQuestion, boxes), 0);
    // Kept for later: marked, nothing cancelled or confirmed.
    QCOMPARE(root->unsettled(), CartUnsettled::KeptForLater);
    QCOMPARE(TransferMarker::id(), transferred);
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(api->requests(kFinish).size(), 0);
    if (window->order())
        window->order()->CancelThumbThread();
}

// "abbrechen" at the start, the login for the cancel on its way; the
// customer opens the cart, which shows the settle, and closes it again;
// then the stored login is refused. The settle the start began goes on
// without the page: the customer reads that the cancel is kept and why.
void TestCheckoutSettleWindow::startCancel_cartClosed_loginRefused_deferredBox()
{
    answerer->answerAll(QStringLiteral("OK"));
    QString transferred;
    endFirstRun(FirstRunEnd::CreateLost, &transferred);
    if (QTest::currentTestFailed())
        return;
    // The stored login no longer works, and its answer comes late (long
    // enough for a busy machine to open and close the cart first).
    api->forgetAllTokens();
    OrderApiLab::Customer customer = api->customer(kEmail);
    customer.password = QStringLiteral("anders-1");
    api->setCustomer(customer);
    api->holdReplyAfterHandling(kGetAdress, 8000);
    const int loginsBefore = api->requests(kGetAdress).size();

    const int boxes = answerer->count();
    answerer->answerNext(QStringLiteral("abbrechen"));
    auto window = lateStartWindow();
    window->runStartCheck();
    QCOMPARE(boxesTitled(kQuestion, boxes), 1);
    QVERIFY(TransferMarker::cancelWished());
    QTRY_VERIFY_WITH_TIMEOUT(api->requests(kGetAdress).size() > loginsBefore, 10000);
    QDialog* cart = openCart(*window);
    QVERIFY(cart);
    cart->close();
    QTRY_VERIFY(!cartDialog() || !cartDialog()->isVisible());

    QTRY_COMPARE_WITH_TIMEOUT(boxesTitled(QStringLiteral("Stornierung noch nicht gesendet"), boxes), 1, 40000);
    QTest::qWait(500);
    QCOMPARE(boxesTitled(QStringLiteral("Stornierung noch nicht gesendet"), boxes), 1);
    // The cancel is kept with the marker; nothing went to the lab for it.
    QCOMPARE(TransferMarker::id(), transferred);
    QVERIFY(TransferMarker::cancelWished());
    QCOMPARE(api->requests(kStorno).size(), 0);
    QCOMPARE(orderlab::order(*api, kEmail, transferred).value(QStringLiteral("status")).toInt(),
             orderlab::kStatusOpen);
    CartInterface* root = cartRoot();
    QVERIFY(root);
    QCOMPARE(root->unsettled(), CartUnsettled::KeptForLater);
    if (window->order())
        window->order()->CancelThumbThread();
}

KV_TEST_MAIN(TestCheckoutSettleWindow)
#include "tst_checkout_settlewindow.moc"
