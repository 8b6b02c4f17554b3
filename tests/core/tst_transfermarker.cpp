// The marker of an order transfer in the settings: what an editor keeps of
// it when it starts or hands over an order, the transfer's order files that
// travel with it, nothing promised that the settings file on disk does not
// hold (a real full disk: the process mounts a tiny one of its own over the
// settings' folder), and a record no marker names removed at the start.

#include "KvTest.h"

#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferMarker.h"
#include "TransferSeed.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Before main, while the process has a single thread.
const bool ownMounts = kvtest::enterOwnMountNamespace();

const QString kId = QStringLiteral("1734000000999");

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

// What the customer keeps in the settings.
void storeCustomer()
{
    QSettings settings;
    settings.setValue(QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org"));
    settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Muster"));
    settings.setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
}

// The settings file as the disk holds it.
kvsettings::OnDisk settingsOnDisk()
{
    return kvsettings::readFromDisk(QSettings().fileName());
}

} // namespace

class TestTransferMarker : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void editorKeepsUnsettledTransfer_data();
    void editorKeepsUnsettledTransfer();
    void filesTravelWithTheId();
    void clearRemovesIdAndFiles();
    void picturesArrived_onlyForTheStoredTransfer();
    void cancelWishStaysWithItsTransfer_data();
    void cancelWishStaysWithItsTransfer();
    void fingerprintFollowsContent();
    void documentKeepsWhenPlaced_data();
    void documentKeepsWhenPlaced();
    void heldPaymentStaysWithTheMarker_data();
    void heldPaymentStaysWithTheMarker();
    void settingsDiskFull_nothingPromised_data();
    void settingsDiskFull_nothingPromised();
    void filesKeptBesideTheMarker_data();
    void filesKeptBesideTheMarker();
    void leftoverRecordRemovedAtStart_data();
    void leftoverRecordRemovedAtStart();
};

void TestTransferMarker::init()
{
    // Each row is a run of the program of its own.
    delete SettingsGuard::instance(false);
    QSettings().clear();
    QFile::remove(SettingsGuard::copyPath(QSettings().fileName()));
}

void TestTransferMarker::editorKeepsUnsettledTransfer_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    QTest::addColumn<bool>("kept");

    QTest::newRow("nothing stored") << QVariant() << false;
    // The cart's transfer began and was not settled: its reply may be lost
    // while the server created or completed the order.
    QTest::newRow("order id of a transfer") << QVariant(QStringLiteral("1734000000123")) << true;
    // No order id: no transfer the cart could ask about; a fresh order gets
    // a fresh id.
    QTest::newRow("empty text") << QVariant(QString()) << false;
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << false;
    QTest::newRow("digits with a path") << QVariant(QStringLiteral("123/../456")) << false;
    QTest::newRow("digits with a blank") << QVariant(QStringLiteral("1734000000123 ")) << false;
}

void TestTransferMarker::editorKeepsUnsettledTransfer()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, kept);
    if (stored.isValid()) {
        QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000123"), {},
                                     {{QStringLiteral("1.dat"), QStringLiteral("ab")}}));
        QSettings().setValue(QStringLiteral("Auftrag/AID"), stored);
    }

    TransferMarker::keepOnlyUnsettled();

    QSettings settings;
    QCOMPARE(settings.contains(QStringLiteral("Auftrag/AID")), kept);
    QCOMPARE(TransferMarker::files().contains(QStringLiteral("1.dat")), kept);
    if (kept) {
        QCOMPARE(settings.value(QStringLiteral("Auftrag/AID")), stored);
        QCOMPARE(TransferMarker::id(), stored.toString());
        QCOMPARE(TransferMarker::files().value(QStringLiteral("1.dat")), QStringLiteral("ab"));
    } else {
        QCOMPARE(TransferMarker::id(), QString());
    }
}

void TestTransferMarker::filesTravelWithTheId()
{
    const QMap<QString, QString> files{{QStringLiteral("1734000000111.dat"), QStringLiteral("aa11")},
                                       {QStringLiteral("1734000000222.dat"), QStringLiteral("bb22")}};
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000999"), {}, files));
    QCOMPARE(TransferMarker::id(), QStringLiteral("1734000000999"));
    QCOMPARE(TransferMarker::files(), files);
    // The main program's start check reads the id as it always did.
    QCOMPARE(QSettings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000999"));

    // Files left without an order id name no transfer.
    QSettings().remove(QStringLiteral("Auftrag/AID"));
    QVERIFY(TransferMarker::files().isEmpty());
}

void TestTransferMarker::clearRemovesIdAndFiles()
{
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000999"), {},
                                 {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(TransferMarker::clear());
    QSettings settings;
    QVERIFY(!settings.contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!settings.contains(QStringLiteral("Auftrag/Dateien")));
    QCOMPARE(TransferMarker::id(), QString());
}

// The pictures confirmed by the server count for the stored transfer until
// it is stored anew (the pictures go again) or settled.
void TestTransferMarker::picturesArrived_onlyForTheStoredTransfer()
{
    const QString id = QStringLiteral("1734000000999");
    // Without a stored transfer nothing is recorded.
    TransferMarker::setPicturesArrived();
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Bilder")));

    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(!TransferMarker::picturesArrived(id));
    TransferMarker::setPicturesArrived();
    QVERIFY(TransferMarker::picturesArrived(id));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(QString()));
    // Another transfer stored meanwhile does not take it over.
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000111"));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(id));

    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    TransferMarker::setPicturesArrived();
    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(!TransferMarker::picturesArrived(id));

    TransferMarker::setPicturesArrived();
    TransferMarker::clear();
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Bilder")));
    QVERIFY(!TransferMarker::picturesArrived(id));
}

// The cancel the customer chose at the start and the start could not send:
// kept in the transfer's document, bound to its id, and read by a program
// that knows nothing of it as the document it always was.
void TestTransferMarker::cancelWishStaysWithItsTransfer_data()
{
    QTest::addColumn<QString>("marked");   // the marker's id; empty: none
    QTest::addColumn<QString>("document"); // the id of the kept document; empty: none
    QTest::addColumn<QString>("wished");   // the id the wish is kept for
    QTest::addColumn<bool>("kept");

    const QString id = QStringLiteral("1734000000999");
    const QString other = QStringLiteral("1734000000111");
    QTest::newRow("with the kept document") << id << id << id << true;
    QTest::newRow("marker of an older program, no document") << id << QString() << id << true;
    QTest::newRow("document of an earlier transfer") << id << other << id << true;
    QTest::newRow("no marker") << QString() << QString() << id << false;
    QTest::newRow("another order than the marked one") << id << id << other << false;
}

void TestTransferMarker::cancelWishStaysWithItsTransfer()
{
    QFETCH(QString, marked);
    QFETCH(QString, document);
    QFETCH(QString, wished);
    QFETCH(bool, kept);
    const QString path =
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Auftrag.json"));
    QFile::remove(path);
    const QVariantMap data{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                           {QStringLiteral("Orders"), QVariantList{QVariantMap{{QStringLiteral("Q"), 3}}}}};
    if (!marked.isEmpty())
        QVERIFY(kvtest::seedTransfer(marked, document.isEmpty() ? QVariantMap() : data,
                                     {{QStringLiteral("1.dat"), QStringLiteral("ff")}},
                                     document.isEmpty() ? 0 : 1734000000, document));
    const QVariantMap documentBefore = TransferMarker::document();
    const qint64 placedBefore = TransferMarker::placedAt();

    QCOMPARE(TransferMarker::setCancelWished(wished), kept);
    QCOMPARE(TransferMarker::cancelWished(), kept);
    // Nothing else of the transfer changes: the marker, its files and the
    // document the cart carries the order on with.
    QCOMPARE(TransferMarker::id(), marked);
    QCOMPARE(TransferMarker::document(), documentBefore);
    QCOMPARE(TransferMarker::placedAt(), placedBefore);
    if (!marked.isEmpty())
        QCOMPARE(TransferMarker::files().value(QStringLiteral("1.dat")), QStringLiteral("ff"));
    if (kept) {
        // The file keeps the keys every program reads, the wish beside them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QVariantMap stored = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        QCOMPARE(stored.value(QStringLiteral("Unique")).toString(), marked);
        QCOMPARE(stored.value(QStringLiteral("data")).toMap(), documentBefore);
        QCOMPARE(stored.value(QStringLiteral("Storno")).toBool(), true);
        QCOMPARE(file.permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    }

    // A later transfer under another id does not inherit the wish.
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000555")));
    QVERIFY(!TransferMarker::cancelWished());
    // Settled: the wish goes with the marker.
    if (!marked.isEmpty())
        QVERIFY(kvtest::seedTransfer(marked));
    TransferMarker::clear();
    QVERIFY(!TransferMarker::cancelWished());
    QVERIFY(!QFile::exists(path));
}

void TestTransferMarker::fingerprintFollowsContent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("1.dat"));
    const auto write = [&](const QByteArray& content) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };
    write(R"({"orders":[1,2,3]})");
    const QString first = TransferMarker::fingerprint(path);
    QCOMPARE(first.size(), 64);
    QCOMPARE(TransferMarker::fingerprint(path), first);
    // A print added to the order changes it.
    write(R"({"orders":[1,2,3,4]})");
    QVERIFY(TransferMarker::fingerprint(path) != first);
    QCOMPARE(TransferMarker::fingerprint(dir.filePath(QStringLiteral("missing.dat"))), QString());
}

void TestTransferMarker::documentKeepsWhenPlaced_data()
{
    QTest::addColumn<qint64>("placed"); // 0: kept without a time
    QTest::addColumn<QString>("storedId");
    QTest::addColumn<qint64>("expected");

    const QString id = QStringLiteral("1734000000999");
    QTest::newRow("placed") << qint64(1734000000) << id << qint64(1734000000);
    // A document kept by an older program has no time.
    QTest::newRow("kept without a time") << qint64(0) << id << qint64(0);
    QTest::newRow("another transfer marked") << qint64(1734000000) << QStringLiteral("1734000000111") << qint64(0);
}

void TestTransferMarker::documentKeepsWhenPlaced()
{
    QFETCH(qint64, placed);
    QFETCH(QString, storedId);
    QFETCH(qint64, expected);
    const QString id = QStringLiteral("1734000000999");
    const QVariantMap document{{QStringLiteral("summe"), 6.5}, {QStringLiteral("token"), QStringLiteral("geheim")}};
    QVERIFY(kvtest::seedTransfer(storedId, document, {}, placed, id));

    QCOMPARE(TransferMarker::placedAt(), expected);
    // The time lies beside the document, not in what is sent again.
    if (storedId == id)
        QCOMPARE(TransferMarker::document(), QVariantMap({{QStringLiteral("summe"), 6.5}}));
    TransferMarker::clear();
    QCOMPARE(TransferMarker::placedAt(), qint64(0));
}

// The payment a transfer's document authorised is named beside the marker,
// in the form a cancellation releases it: it outlives the record and goes
// with the marker.
void TestTransferMarker::heldPaymentStaysWithTheMarker_data()
{
    QTest::addColumn<QVariantMap>("document");
    QTest::addColumn<QVariantMap>("held");
    const QVariantMap paypal{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-1")},
                             {QStringLiteral("paymentID"), QStringLiteral("PAY-1")},
                             {QStringLiteral("payerID"), QStringLiteral("P-1")}};
    const QVariantMap card{{QStringLiteral("session"), QStringLiteral("cs_1")},
                           {QStringLiteral("paymentintent"), QStringLiteral("pi_1")}};
    QTest::newRow("paypal") << QVariantMap{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                                           {QStringLiteral("paypal"), paypal}}
                            << QVariantMap{{QStringLiteral("paypal"),
                                            QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-1")}}}};
    QTest::newRow("card") << QVariantMap{{QStringLiteral("paymenttyp"), QStringLiteral("stripe")},
                                         {QStringLiteral("stripe"), card}}
                          << QVariantMap{{QStringLiteral("stripe"), card}};
    // A payment chosen before and given up leaves its map; the order's own
    // payment holds nothing.
    QTest::newRow("invoice") << QVariantMap{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                                            {QStringLiteral("paypal"), paypal},
                                            {QStringLiteral("stripe"), card}}
                             << QVariantMap();
    QTest::newRow("paypal without an authorisation")
        << QVariantMap{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")}} << QVariantMap();
}

void TestTransferMarker::heldPaymentStaysWithTheMarker()
{
    QFETCH(QVariantMap, document);
    QFETCH(QVariantMap, held);
    const QString id = QStringLiteral("1734000000999");
    QVERIFY(TransferMarker::begin(id, document, 0, {}));
    QCOMPARE(TransferMarker::heldPayment(), held);
    // The record lost: the payment is still known.
    QFile::remove(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                      .filePath(QStringLiteral("Auftrag.json")));
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Unusable);
    QCOMPARE(TransferMarker::heldPayment(), held);
    // Another order begun: it goes.
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000111")));
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QVERIFY(TransferMarker::begin(id, document, 0, {}));
    QVERIFY(TransferMarker::clear());
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Zahlung")));
}

// The settings' disk is full while the data folder has room: QSettings
// leaves the settings file empty and reports no error. Nothing counts that
// the file read back from the disk does not hold: begin() promises no
// transfer (nothing may be sent), clear() keeps the record and the marker.
// The write is undone with the last good copy: the customer's settings stay.
void TestTransferMarker::settingsDiskFull_nothingPromised_data()
{
    QTest::addColumn<bool>("begun"); // a transfer was begun before the disk filled: it is cleared
    QTest::newRow("begin") << false;
    QTest::newRow("clear") << true;
}

void TestTransferMarker::settingsDiskFull_nothingPromised()
{
    QFETCH(bool, begun);
    if (!ownMounts)
        QSKIP("no user and mount namespace of its own: no tiny disk can be mounted");
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                               {QStringLiteral("paypal"),
                                QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-1")}}}};
    const QMap<QString, QString> files{{QStringLiteral("1.dat"), QStringLiteral("ff")}};
    storeCustomer();
    if (begun)
        QVERIFY(kvtest::seedTransfer(kId, document, files));
    // The last good copy of the settings as they are.
    QVERIFY(SettingsGuard::instance()->check());
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());

    QString error;
    if (begun)
        QVERIFY(!TransferMarker::clear(&error));
    else
        QVERIFY(!TransferMarker::begin(kId, document, 0, files, &error));
    QVERIFY2(error.contains(QStringLiteral("nicht genug Platz")), qPrintable(error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(QSettings().fileName())), qPrintable(error));
    // The program reads what the disk held before: the marker of a transfer
    // begun with its payment and files, none of one not begun; the record
    // stays (the data folder had room for it).
    const QMap<QString, QString> expectedFiles = begun ? files : QMap<QString, QString>();
    QCOMPARE(TransferMarker::id(), begun ? kId : QString());
    QCOMPARE(TransferMarker::heldPayment().isEmpty(), !begun);
    QCOMPARE(TransferMarker::files(), expectedFiles);
    QVERIFY(QFile::exists(recordPath()));
    QCOMPARE(QSettings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(settingsOnDisk().values.value(QStringLiteral("Auftrag/AID")).toString(), begun ? kId : QString());

    // Room again: the next write of the settings puts down what the program
    // reads, and the next start finds it whole.
    QVERIFY(disk.makeRoom());
    QSettings().setValue(QStringLiteral("Userdata/netto"), true);
    kvtest::startSettingsAnew();
    const kvsettings::OnDisk after = settingsOnDisk();
    QCOMPARE(after.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(after.values.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(after.values.value(QStringLiteral("Auftrag/AID")).toString(), begun ? kId : QString());
    QCOMPARE(TransferMarker::id(), begun ? kId : QString());
}

// The order files travel beside the marker as well: a record that is cut,
// of another order or gone does not take them along.
void TestTransferMarker::filesKeptBesideTheMarker_data()
{
    QTest::addColumn<QString>("record");
    QTest::addColumn<bool>("copyReadable"); // the copy beside the marker
    QTest::addColumn<bool>("known");

    QTest::newRow("record whole") << QStringLiteral("whole") << true << true;
    QTest::newRow("record cut") << QStringLiteral("cut") << true << true;
    QTest::newRow("record of another order") << QStringLiteral("other") << true << true;
    QTest::newRow("record gone") << QStringLiteral("gone") << true << true;
    QTest::newRow("record gone, copy not readable") << QStringLiteral("gone") << false << false;
    // The record's files count while it can be read.
    QTest::newRow("record whole, copy not readable") << QStringLiteral("whole") << false << true;
}

void TestTransferMarker::filesKeptBesideTheMarker()
{
    QFETCH(QString, record);
    QFETCH(bool, copyReadable);
    QFETCH(bool, known);
    const QMap<QString, QString> files{{QStringLiteral("1734000000111.dat"), QStringLiteral("aa11")},
                                       {QStringLiteral("1734000000222.dat"), QStringLiteral("bb22")}};
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                               {QStringLiteral("summe"), 6.95}};
    QVERIFY(kvtest::seedTransfer(kId, document, files, 0,
                                 record == QLatin1String("other") ? QStringLiteral("1734000000555") : QString()));
    if (record == QLatin1String("cut")) {
        QFile file(recordPath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(file.size() / 2));
    } else if (record == QLatin1String("gone")) {
        QVERIFY(QFile::remove(recordPath()));
    }
    if (!copyReadable)
        QSettings().setValue(QStringLiteral("Auftrag/Dateien"), QStringLiteral("{\"1734000000111.dat"));

    const QMap<QString, QString> expected = known ? files : QMap<QString, QString>();
    QCOMPARE(TransferMarker::files(), expected);
    // Settled: the copy goes with the marker.
    QVERIFY(TransferMarker::clear());
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Dateien")));
    QVERIFY(TransferMarker::files().isEmpty());
}

// A record that no marker names (the program ended between the marker's
// removal and the record's) goes at the next start, once the settings read
// back from the disk are whole and name no transfer; never while a marker
// names it, nor when the start found the settings file lost: the record may
// be all that is left of its order then.
void TestTransferMarker::leftoverRecordRemovedAtStart_data()
{
    QTest::addColumn<bool>("marked");
    QTest::addColumn<QString>("settingsFile"); // as the start finds it
    QTest::addColumn<bool>("removed");

    QTest::newRow("no marker") << false << QStringLiteral("whole") << true;
    QTest::newRow("marker") << true << QStringLiteral("whole") << false;
    QTest::newRow("settings file empty, restored without a marker") << false << QStringLiteral("restored") << false;
    QTest::newRow("settings file empty, no copy") << false << QStringLiteral("empty") << false;
}

void TestTransferMarker::leftoverRecordRemovedAtStart()
{
    QFETCH(bool, marked);
    QFETCH(QString, settingsFile);
    QFETCH(bool, removed);
    storeCustomer();
    QVERIFY(kvtest::seedTransfer(kId, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}));
    if (!marked) {
        QSettings settings;
        for (const char* key : {"Auftrag/AID", "Auftrag/Zahlung", "Auftrag/Dateien"})
            settings.remove(QString::fromLatin1(key));
    }
    QSettings().sync();
    const QString file = QSettings().fileName();
    const QString copy = SettingsGuard::copyPath(file);
    QFile::remove(copy);
    if (settingsFile == QLatin1String("restored"))
        QVERIFY(QFile::copy(file, copy));
    if (settingsFile != QLatin1String("whole")) {
        QFile lost(file);
        QVERIFY(lost.open(QIODevice::WriteOnly | QIODevice::Truncate));
    }

    kvtest::startSettingsAnew();

    QCOMPARE(QFile::exists(recordPath()), !removed);
    QCOMPARE(SettingsGuard::instance()->foundBroken(), settingsFile != QLatin1String("whole"));
    QCOMPARE(TransferMarker::id(), marked ? kId : QString());
    if (settingsFile == QLatin1String("restored"))
        QCOMPARE(settingsOnDisk().values.value(QStringLiteral("Userdata/user")).toString(),
                 QStringLiteral("kunde@example.org"));
}

KV_TEST_MAIN(TestTransferMarker)
#include "tst_transfermarker.moc"
