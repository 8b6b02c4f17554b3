// The transfer's own record ("Auftrag.json") cannot be written when the
// transfer has to change it: at the finish of a confirmed order (the record
// noting the confirmation, then saying the order is settled), and when the
// server refused to create the order (the record has to go). Nothing is
// promised that the record does not hold: no "Vielen Dank", no box that
// says the creation was refused while the record still names the order.
//
// The record is made read-only by mounting it over itself without the right
// to write (the process enters a user and mount namespace of its own), which
// holds for a process whose rights pass over file permissions too. Where no
// such namespace can be entered, the cases are skipped, and fail under
// CI=true.
#include "AccountTestSupport.h"
#include "CheckoutTestSupport.h"
#include "ModalAnswerer.h"
#include "OrderSubmissionLab.h"
#include "SettingsAccess.h"
#include "TinyDisk.h"
#include "TransferMarker.h"
#include "TransferPageSeen.h"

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

QString recordPath()
{
    return appData(QStringLiteral("Auftrag.json"));
}

QVariantMap recordOnDisk()
{
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
}

// The record read-only while the object lives.
class ReadOnlyRecord
{
public:
    ReadOnlyRecord()
        : mounted(kvtest::mountReadOnly(recordPath()))
        , error(mounted ? QString() : QString::fromLocal8Bit(std::strerror(errno)))
    {
    }
    ~ReadOnlyRecord() { release(); }
    ReadOnlyRecord(const ReadOnlyRecord&) = delete;
    ReadOnlyRecord& operator=(const ReadOnlyRecord&) = delete;
    void release()
    {
        if (std::exchange(mounted, false))
            kvtest::unmountTinyDisk(recordPath());
    }
    bool isMounted() const { return mounted; }
    QString errorString() const { return error; }

private:
    bool mounted;
    QString error;
};

} // namespace

class TestCheckoutSettleGuards : public QObject, public kvtest::OwnMountNamespace, public CartLabFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordUnwritableAtTheFinish_keptForLater_data();
    void recordUnwritableAtTheFinish_keptForLater();
    void creationRefused_recordUnwritable_notToldAsRefused();

private:
    QString told() const
    {
        QStringList texts;
        for (const kvtest::ModalRecord& record : answerer->records())
            texts.append(record.title + QStringLiteral(": ") + record.text);
        return texts.join(QLatin1Char('\n'));
    }

    QPointer<CartDialog> dialog;
};

void TestCheckoutSettleGuards::initTestCase()
{
    KV_NEED_OWN_MOUNTS();
    startCartLab();
}

void TestCheckoutSettleGuards::init()
{
    resetCartLab(accounttest::customer());
    accounttest::storeCredentials(kEmail, kPassword);
}

void TestCheckoutSettleGuards::cleanup()
{
    delete dialog.data();
    endOwnersRun();
    lab.closeConnections();
    answerer.reset();
    api.reset();
    QTRY_VERIFY(!QApplication::overrideCursor());
}

// An order of one print ("1.dat") that an earlier run transferred; the lab
// holds it confirmed. Its record is read-only when its local work is done:
// the record can neither note the confirmation nor say that the order is
// settled. The customer is told that the order arrived and its local work
// waits; the marker and the record stay and say the same as before, no
// "Vielen Dank", no editor is told the order was sent; nothing is removed
// or archived that the record does not cover. The next opening, the record
// writable again, finishes it once and sends nothing.
void TestCheckoutSettleGuards::recordUnwritableAtTheFinish_keptForLater_data()
{
    QTest::addColumn<bool>("recordConfirmed"); // the record notes the confirmation already
    QTest::addColumn<bool>("cart");            // settled in the open cart (else as the start does it)
    QTest::newRow("server confirms it now, in the cart") << false << true;
    QTest::newRow("server confirms it now, at the start") << false << false;
    QTest::newRow("record says confirmed, in the cart") << true << true;
    QTest::newRow("record says confirmed, at the start") << true << false;
}

void TestCheckoutSettleGuards::recordUnwritableAtTheFinish_keptForLater()
{
    QFETCH(bool, recordConfirmed);
    QFETCH(bool, cart);
    KV_NEED_OWN_MOUNTS();
    const QString aid = QStringLiteral("1700000000433");
    QVERIFY(writeOrderFile(QStringLiteral("1.dat"), {orderLine(preis, QStringLiteral("1001"), 2, QString())}));
    const QString orderFile = QDir(ordersPath()).filePath(QStringLiteral("1.dat"));
    QVERIFY(kvtest::seedTransfer(
        aid, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}, {QStringLiteral("summe"), 6.95}},
        {{QStringLiteral("1.dat"), TransferMarker::fingerprint(orderFile)}}));
    if (recordConfirmed)
        QVERIFY(TransferMarker::setConfirmed());
    api->addOrder(kEmail, {{"AID", aid}, {"status", orderlab::kStatusConfirmed}});
    const QString archive = appData(QStringLiteral("history/") + aid + QStringLiteral(".dat"));
    const QVariantMap recordBefore = recordOnDisk();
    QVERIFY(!recordBefore.isEmpty());
    QSignalSpy sent(transferOwner(), &TransferOwner::ordersSent);
    QSignalSpy cartChanged(transferOwner(), &TransferOwner::DeleteAllSignal);

    {
        ReadOnlyRecord readOnly;
        QVERIFY2(readOnly.isMounted(), qPrintable(readOnly.errorString()));
        QWidget mainWindow;
        if (cart) {
            dialog = startDialog(nullptr, preis, true);
            dialog->show();
        } else {
            transferOwner()->setContext(&mainWindow, preis);
            QCOMPARE(transferOwner()->holding(), CartUnsettled::AwaitingDecision);
            QVERIFY(transferOwner()->settleWithoutPage(false));
        }
        QTRY_VERIFY_WITH_TIMEOUT(told().contains(QStringLiteral("Auftrag nicht vollständig abgeschlossen")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(transferOwner()->holding() == CartUnsettled::KeptForLater, 10000);
        QTest::qWait(300);
        const QString box = told();
        QVERIFY2(box.contains(QStringLiteral("Ihr Auftrag ist bei uns eingegangen")), qPrintable(box));
        QVERIFY2(box.contains(QStringLiteral("Auftrag.json")), qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("Vielen Dank")), qPrintable(box));
        if (cart) {
            // The cart stays on its transfer page, which says what holds.
            QVERIFY(dialog && dialog->isVisible());
            QCOMPARE(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageUpload);
            const transferpage::Seen page = transferpage::see(dialog);
            QVERIFY2(page.text().contains(QStringLiteral("nachgeholt")), qPrintable(page.describe()));
        }
        // No editor is told its order went, and the cart still holds it.
        QCOMPARE(sent.count(), 0);
        QCOMPARE(cartChanged.count(), 0);
        // The order stays unsettled with its marker and its record, which
        // says what it said before.
        QCOMPARE(TransferMarker::id(), aid);
        QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), aid);
        QCOMPARE(kvsettings::readFromDisk(kvsettings::Settings().fileName()).values.value(QStringLiteral("Auftrag/AID")).toString(),
                 aid);
        QCOMPARE(recordOnDisk(), recordBefore);
        if (!recordConfirmed) {
            // Nothing of the local work ran that the record does not
            // cover: the order file stays, no archive says the history is
            // written.
            QVERIFY(QFile::exists(orderFile));
            QVERIFY(!QFileInfo::exists(archive));
            QCOMPARE(historyEntries(aid), 0);
        }
        QCOMPARE(api->requests(kAuftragNeu).size(), 0);
        QCOMPARE(api->requests(kFinish).size(), 0);
        delete dialog.data();
        endOwnersRun();
    }

    // The record writable again: the next opening finishes the order once,
    // and sends nothing to the server but the question of its state.
    QCOMPARE(TransferMarker::id(), aid);
    const int boxes = answerer->count();
    dialog = startDialog(nullptr, preis, true);
    dialog->show();
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(recordPath()), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->ui->stackedWidget->currentWidget(), dialog->ui->pageFinish, 10000);
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!QFile::exists(orderFile));
    QCOMPARE(historyEntries(aid), 1);
    QVERIFY(QFileInfo(archive).isFile());
    QCOMPARE(sent.count(), 1);
    QCOMPARE(sent.at(0).at(0).toStringList(), QStringList{QStringLiteral("1.dat")});
    QCOMPARE(api->requests(kAuftragNeu).size(), 0);
    QCOMPARE(api->requests(kFinish).size(), 0);
    for (const kvtest::ModalRecord& record : answerer->records().mid(boxes))
        QVERIFY2(!record.title.contains(QStringLiteral("nicht vollständig")), qPrintable(record.text));
}

// The server refuses to create the order while its record cannot be
// removed: the record still names the order, so the customer is not told
// that the creation was refused (and may be ordered anew), but that the
// state of the transfer could not be stored, and why.
void TestCheckoutSettleGuards::creationRefused_recordUnwritable_notToldAsRefused()
{
    KV_NEED_OWN_MOUNTS();
    // An order whose picture is there: the lab is asked to create it.
    const QStringList pictures = writePictureOrder(fixtures, preis, QStringLiteral("1.dat"), {2});
    QVERIFY(!pictures.isEmpty());
    dialog = startDialog(nullptr, preis);
    dialog->show();
    QTRY_VERIFY(dialog->angemeldet);
    QTRY_VERIFY(!QApplication::overrideCursor());
    api->queueError(kAuftragNeu, 5, QStringLiteral("Artikel nicht mehr lieferbar"));
    api->holdReplyAfterHandling(kAuftragNeu, 500);
    // The record is on disk once the creation is sent: it turns read-only
    // before the refusal arrives.
    std::optional<ReadOnlyRecord> readOnly;
    const kvtest::ScopedConnection watch =
        connect(&lab, &TestLab::requestReceived, this, [&](const LabRequest& request) {
            if (request.action() == kAuftragNeu && !readOnly)
                readOnly.emplace();
        });
    const auto unwatch = qScopeGuard([&] { disconnect(watch); });
    orderMapOf(dialog).insert(QStringLiteral("data"), pictureDocument(pictures, QStringLiteral("rechnung"), 6.95));
    dialog->ui->stackedWidget->setCurrentIndex(4);
    dialog->ui->ButtonNext->click();
    QTRY_VERIFY_WITH_TIMEOUT(readOnly.has_value(), 20000);
    QVERIFY2(readOnly->isMounted(), qPrintable(readOnly->errorString()));
    const QString aid = aidOf(dialog);
    QVERIFY(!aid.isEmpty());

    // Why: the record, by name.
    QTRY_VERIFY_WITH_TIMEOUT(told().contains(QStringLiteral("Auftrag.json")), 20000);
    QTest::qWait(500);
    const QString box = told();
    // Not the refusal: the record still names the order.
    QVERIFY2(!box.contains(QStringLiteral("Der Auftrag konnte nicht übertragen werden")), qPrintable(box));
    QTRY_VERIFY_WITH_TIMEOUT(transferpage::see(dialog).text().contains(
                                 QStringLiteral("Der Stand der Übertragung konnte nicht gespeichert werden.")),
                             10000);
    QCOMPARE(TransferMarker::id(), aid);
    QVERIFY(QFile::exists(QDir(ordersPath()).filePath(QStringLiteral("1.dat"))));
    QCOMPARE(api->requests(kAuftragNeu).size(), 1);
    QVERIFY(orderlab::order(*api, kEmail, aid).isEmpty());
}

KV_TEST_MAIN(TestCheckoutSettleGuards)
#include "tst_checkout_settleguards.moc"
