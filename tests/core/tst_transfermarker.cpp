// The record of an unsettled order transfer and the marker beside it in the
// settings: what an editor keeps of it when it starts or hands over an
// order, the transfer's order files that travel with it, the record as the
// one truth whatever becomes of the settings file (a real full disk: the
// process mounts a tiny one of its own over the settings' folder), and what
// a settled order left removed at the start.

#include "KvTest.h"

#include "SettingsAccess.h"
#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferMarker.h"
#include "TransferSeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kId = QStringLiteral("1734000000999");

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

// What the customer keeps in the settings.
void storeCustomer()
{
    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org"));
    settings.setValue(QStringLiteral("Rechnungsadresse/Name"), QStringLiteral("Muster"));
    settings.setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
}

// The settings file as the disk holds it.
kvsettings::OnDisk settingsOnDisk()
{
    return kvsettings::readFromDisk(kvsettings::Settings().fileName());
}

// The login a new run of the program finds kept for the unsettled order id:
// what the disk holds, not the changes this run keeps in memory while the
// settings cannot be written. The record's ("GastLogin") while it names the
// order unsettled; else the copy beside the marker in the settings file.
TransferMarker::KeptLogin keptLoginOnDisk(const QString& id)
{
    QFile file(recordPath());
    if (file.open(QIODevice::ReadOnly)) {
        const QVariantMap record = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
        const QVariantMap kept = record.value(QStringLiteral("GastLogin")).toMap();
        if (record.value(QStringLiteral("Unique")).toString() == id && !record.value(QStringLiteral("Erledigt")).toBool()
            && !kept.isEmpty())
            return {kept.value(QStringLiteral("User")).toString(), kept.value(QStringLiteral("Pass")).toString()};
    }
    const kvsettings::OnDisk settings = settingsOnDisk();
    if (settings.values.value(QStringLiteral("Auftrag/AID")).toString() != id)
        return {};
    return {settings.values.value(QStringLiteral("Auftrag/GastUser")).toString(),
            settings.values.value(QStringLiteral("Auftrag/GastPass")).toString()};
}

} // namespace

class TestTransferMarker : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();

    void editorKeepsUnsettledTransfer_data();
    void editorKeepsUnsettledTransfer();
    void filesTravelWithTheId();
    void clearRemovesIdAndFiles();
    void picturesArrived_onlyForTheStoredTransfer();
    void storedFiles_notedForTheirOrderOnly();
    void cancelWishStaysWithItsTransfer_data();
    void cancelWishStaysWithItsTransfer();
    void fingerprintFollowsContent();
    void documentKeepsWhenPlaced_data();
    void documentKeepsWhenPlaced();
    void heldPaymentStaysWithTheMarker_data();
    void heldPaymentStaysWithTheMarker();
    void settingsDiskFull_recordHolds_data();
    void settingsDiskFull_recordHolds();
    void filesKeptBesideTheMarker_data();
    void filesKeptBesideTheMarker();
    void ordinaryWriteOnAFullDisk_losesNothing_data();
    void ordinaryWriteOnAFullDisk_losesNothing();
    void recordOutlivesTheSettings_data();
    void recordOutlivesTheSettings();
    void progressAsTheRecordKnows_data();
    void progressAsTheRecordKnows();
    void setAside_notedAndTakenBack();
    void setAside_nobodyToLogIn_notNoted();
    void setAside_storedFilesTakenBackWithIt();
    void setAside_carriedByALaterOrder();
    void recordKeepsNoCredentials_data();
    void recordKeepsNoCredentials();
    void guestLogin_readBackFromTheRecord_inANewRun();
    void guestLogin_onDiskBeforeTheOrderGoes_data();
    void guestLogin_onDiskBeforeTheOrderGoes();
    void begin_roomForTheNextWrites_data();
    void begin_roomForTheNextWrites();
    void keptLogin_ofAnEarlierRecord_besideTheMarker();
};

void TestTransferMarker::init()
{
    // Each row is a run of the program of its own.
    delete SettingsGuard::instance(false);
    kvsettings::Settings().clear();
    QFile::remove(SettingsGuard::copyPath(kvsettings::Settings().fileName()));
}

void TestTransferMarker::editorKeepsUnsettledTransfer_data()
{
    QTest::addColumn<QVariant>("stored"); // the marker's text; invalid: nothing stored
    QTest::addColumn<bool>("record");     // the record of the transfer is there
    QTest::addColumn<QString>("unsettled");

    const QString id = QStringLiteral("1734000000123");
    QTest::newRow("nothing stored") << QVariant() << false << QString();
    // The cart's transfer began and was not settled: its reply may be lost
    // while the server created or completed the order.
    QTest::newRow("order id of a transfer") << QVariant(id) << true << id;
    QTest::newRow("order id, record lost") << QVariant(id) << false << id;
    // No order id in the settings: the record names the transfer all the
    // same; without a record there is no transfer the cart could ask about,
    // and a fresh order gets a fresh id.
    QTest::newRow("empty text") << QVariant(QString()) << true << id;
    QTest::newRow("letters") << QVariant(QStringLiteral("abc")) << true << id;
    QTest::newRow("empty text, no record") << QVariant(QString()) << false << QString();
    QTest::newRow("letters, no record") << QVariant(QStringLiteral("abc")) << false << QString();
    QTest::newRow("digits with a path, no record") << QVariant(QStringLiteral("123/../456")) << false << QString();
    QTest::newRow("digits with a blank, no record") << QVariant(QStringLiteral("1734000000123 ")) << false << QString();
}

void TestTransferMarker::editorKeepsUnsettledTransfer()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, record);
    QFETCH(QString, unsettled);
    if (stored.isValid()) {
        QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000123"), {},
                                     {{QStringLiteral("1.dat"), QStringLiteral("ab")}}));
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), stored);
        if (!record)
            QVERIFY(QFile::remove(recordPath()));
    }

    TransferMarker::keepOnlyUnsettled();

    kvsettings::Settings settings;
    QCOMPARE(TransferMarker::id(), unsettled);
    QCOMPARE(TransferMarker::files().value(QStringLiteral("1.dat")),
             unsettled.isEmpty() ? QString() : QStringLiteral("ab"));
    // A marker that names no order goes when no record speaks for a transfer.
    if (unsettled.isEmpty())
        QVERIFY(!settings.contains(QStringLiteral("Auftrag/AID")));
}

void TestTransferMarker::filesTravelWithTheId()
{
    const QMap<QString, QString> files{{QStringLiteral("1734000000111.dat"), QStringLiteral("aa11")},
                                       {QStringLiteral("1734000000222.dat"), QStringLiteral("bb22")}};
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000999"), {}, files));
    QCOMPARE(TransferMarker::id(), QStringLiteral("1734000000999"));
    QCOMPARE(TransferMarker::files(), files);
    // The main program's start check reads the id as it always did.
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Auftrag/AID")).toString(), QStringLiteral("1734000000999"));

    // Settings that lost the marker (or the whole group) forget nothing: the
    // record names the transfer and its files.
    kvsettings::Settings().remove(QStringLiteral("Auftrag"));
    QCOMPARE(TransferMarker::id(), QStringLiteral("1734000000999"));
    QCOMPARE(TransferMarker::files(), files);
}

void TestTransferMarker::clearRemovesIdAndFiles()
{
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000999"), {},
                                 {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(TransferMarker::clear());
    kvsettings::Settings settings;
    QVERIFY(!settings.contains(QStringLiteral("Auftrag/AID")));
    QVERIFY(!settings.contains(QStringLiteral("Auftrag/Dateien")));
    QCOMPARE(TransferMarker::id(), QString());
}

// The pictures confirmed by the server count for the stored transfer until
// it is stored anew (the pictures go again) or settled.
// The files the server stored, noted one by one beside the record: read
// back for their order only, a line cut off by the end of the program
// counting for nothing (and ended before the next note), another order's
// notes replaced, none left for an order begun anew or settled.
void TestTransferMarker::storedFiles_notedForTheirOrderOnly()
{
    const QString other = QStringLiteral("1734000000111");
    const QString notes = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                              .filePath(QStringLiteral("Auftrag.gesendet"));
    QVERIFY(kvtest::seedTransfer(kId));
    QVERIFY(TransferMarker::stored(kId).isEmpty());
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("a.jpg"), 100));
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("H_1_2_3_4.jpg"), 2500));
    const QMap<QString, qint64> two{{QStringLiteral("a.jpg"), 100}, {QStringLiteral("H_1_2_3_4.jpg"), 2500}};
    QCOMPARE(TransferMarker::stored(kId), two);
    QVERIFY(TransferMarker::stored(other).isEmpty());
    QVERIFY(TransferMarker::stored(QString()).isEmpty());
    // They name the customer's pictures: the customer's alone, like the record.
    QCOMPARE(QFile(notes).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());

    // The program ended while it wrote a note.
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::Append));
        QVERIFY(file.write("31\tb.j") == 6);
    }
    QCOMPARE(TransferMarker::stored(kId), two);
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("c.jpg"), 7));
    QMap<QString, qint64> three = two;
    three.insert(QStringLiteral("c.jpg"), 7);
    QCOMPARE(TransferMarker::stored(kId), three);

    // Another order's note replaces them (also notes an older program left
    // open to others).
    QVERIFY(QFile::setPermissions(notes, QFile(notes).permissions() | QFileDevice::ReadOther));
    QVERIFY(TransferMarker::noteStored(other, QStringLiteral("a.jpg"), 5));
    QCOMPARE(QFile(notes).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    QVERIFY(TransferMarker::stored(kId).isEmpty());
    QCOMPARE(TransferMarker::stored(other), (QMap<QString, qint64>{{QStringLiteral("a.jpg"), 5}}));

    // An order begun (or created anew) holds no file at the server yet.
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("a.jpg"), 100));
    QVERIFY(kvtest::seedTransfer(kId));
    QVERIFY(TransferMarker::stored(kId).isEmpty());

    // Settled, the order takes its notes with it.
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("a.jpg"), 100));
    QVERIFY(TransferMarker::clear());
    QVERIFY(!QFile::exists(notes));
    QVERIFY(!QFile::exists(recordPath()));
}

void TestTransferMarker::picturesArrived_onlyForTheStoredTransfer()
{
    const QString id = QStringLiteral("1734000000999");
    // Without a stored transfer nothing is recorded.
    TransferMarker::setPicturesArrived();
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Bilder")));

    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(!TransferMarker::picturesArrived(id));
    TransferMarker::setPicturesArrived();
    QVERIFY(TransferMarker::picturesArrived(id));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(QString()));
    // Another id written into the settings does not take the transfer over:
    // the record names it.
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000111"));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(TransferMarker::picturesArrived(id));
    // Another transfer begun: its pictures are not the earlier one's.
    QVERIFY(kvtest::seedTransfer(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(id));

    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    TransferMarker::setPicturesArrived();
    QVERIFY(kvtest::seedTransfer(id, {}, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(!TransferMarker::picturesArrived(id));

    TransferMarker::setPicturesArrived();
    TransferMarker::clear();
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Bilder")));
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
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Zahlung")));
}

// The settings' disk is full while the data folder has room. The record
// holds the transfer: begin() promises it once the record is read back,
// and clear() settles it once the record says so. The settings file stays
// as it was (the settings' format leaves the old file when a write fails),
// the change stays pending, and the next write once there is room puts it
// down beside everything the customer had set.
void TestTransferMarker::settingsDiskFull_recordHolds_data()
{
    QTest::addColumn<bool>("begun"); // a transfer was begun before the disk filled: it is cleared
    QTest::newRow("begin") << false;
    QTest::newRow("clear") << true;
}

void TestTransferMarker::settingsDiskFull_recordHolds()
{
    QFETCH(bool, begun);
    KV_NEED_OWN_MOUNTS();
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                               {QStringLiteral("paypal"),
                                QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-1")}}}};
    const QMap<QString, QString> files{{QStringLiteral("1.dat"), QStringLiteral("ff")}};
    storeCustomer();
    if (begun)
        QVERIFY(kvtest::seedTransfer(kId, document, files));
    kvsettings::Settings().sync();
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    const QByteArray before = kvtest::fileBytes(kvsettings::Settings().fileName());
    QVERIFY(!before.isEmpty());
    QVERIFY(disk.fill());

    QString error;
    if (begun)
        QVERIFY2(TransferMarker::clear(&error), qPrintable(error));
    else
        QVERIFY2(TransferMarker::begin(kId, document, 0, files, &error), qPrintable(error));
    // The settings file is as it was; the program reads the transfer from
    // its record.
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), before);
    QCOMPARE(TransferMarker::id(), begun ? QString() : kId);
    QCOMPARE(TransferMarker::heldPayment().isEmpty(), begun);
    QCOMPARE(TransferMarker::files(), (begun ? QMap<QString, QString>() : files));
    QCOMPARE(QFile::exists(recordPath()), true);
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));

    // Room again: another write of the settings puts the marker's change
    // down with it, and the next start finds every key.
    QVERIFY(disk.makeRoom());
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), true);
    kvsettings::Settings().sync();
    kvtest::startSettingsAnew();
    const kvsettings::OnDisk after = settingsOnDisk();
    QCOMPARE(after.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(after.values.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(after.values.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Muster"));
    QCOMPARE(after.values.value(QStringLiteral("Userdata/netto")).toString(), QStringLiteral("true"));
    QCOMPARE(after.values.value(QStringLiteral("Auftrag/AID")).toString(), begun ? QString() : kId);
    QCOMPARE(TransferMarker::id(), begun ? QString() : kId);
    // A settled record goes at the start; an unsettled one stays.
    QCOMPARE(QFile::exists(recordPath()), !begun);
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
        kvsettings::Settings().setValue(QStringLiteral("Auftrag/Dateien"), QStringLiteral("{\"1734000000111.dat"));

    const QMap<QString, QString> expected = known ? files : QMap<QString, QString>();
    QCOMPARE(TransferMarker::files(), expected);
    // Settled: the copy goes with the marker.
    QVERIFY(TransferMarker::clear());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Dateien")));
    QVERIFY(TransferMarker::files().isEmpty());
}

// An unsettled order (confirmed at the lab, or halted) and the customer goes
// on while the settings' disk is full: an article chosen, an address page
// left with "Weiter", another shipping chosen. Each write fails and leaves
// the settings file as it was; after room is made and the program starts
// anew, the order is still the record's and every key the customer had set
// is there (the change made on the full disk stays pending in the run that
// made it, and is written by its next write once there is room).
void TestTransferMarker::ordinaryWriteOnAFullDisk_losesNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("confirmed");
    const struct
    {
        const char* name;
        const char* key;
    } writes[] = {{"article chosen", "LastArtikelSelected/ARTNR"},
                  {"address page left", "Rechnungsadresse/Strasse"},
                  {"shipping changed", "Versand/Typ"}};
    for (const auto& write : writes) {
        QTest::newRow(qPrintable(QString::fromLatin1(write.name) + QStringLiteral(", confirmed")))
            << QString::fromLatin1(write.key) << true;
        QTest::newRow(qPrintable(QString::fromLatin1(write.name) + QStringLiteral(", halted")))
            << QString::fromLatin1(write.key) << false;
    }
}

void TestTransferMarker::ordinaryWriteOnAFullDisk_losesNothing()
{
    QFETCH(QString, key);
    QFETCH(bool, confirmed);
    KV_NEED_OWN_MOUNTS();
    storeCustomer();
    kvsettings::Settings().setValue(key, QStringLiteral("vorher"));
    QVERIFY(kvtest::seedTransfer(kId, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}},
                                 {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    if (confirmed)
        QVERIFY(TransferMarker::setConfirmed());
    kvsettings::Settings().sync();
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    const QByteArray before = kvtest::fileBytes(kvsettings::Settings().fileName());
    QVERIFY(disk.fill());

    {
        kvsettings::Settings settings;
        settings.setValue(key, QStringLiteral("nachher"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::AccessError);
    }
    QCOMPARE(kvtest::fileBytes(kvsettings::Settings().fileName()), before);
    // The run that made the change reads it.
    QCOMPARE(kvsettings::Settings().value(key).toString(), QStringLiteral("nachher"));

    QVERIFY(disk.makeRoom());
    kvtest::startSettingsAnew();
    const kvsettings::OnDisk onDisk = settingsOnDisk();
    QCOMPARE(onDisk.state, kvsettings::OnDisk::State::Read);
    QCOMPARE(onDisk.values.value(QStringLiteral("Userdata/user")).toString(), QStringLiteral("kunde@example.org"));
    QCOMPARE(onDisk.values.value(QStringLiteral("Rechnungsadresse/Name")).toString(), QStringLiteral("Muster"));
    QCOMPARE(onDisk.values.value(QStringLiteral("Auftrag/AID")).toString(), kId);
    // What was set before the full disk, or the change once it was written.
    const QString value = onDisk.values.value(key).toString();
    QVERIFY2(value == QLatin1String("vorher") || value == QLatin1String("nachher"), qPrintable(value));
    kvsettings::Settings().sync();
    QCOMPARE(settingsOnDisk().values.value(key).toString(), QStringLiteral("nachher"));
    QCOMPARE(TransferMarker::id(), kId);
    QCOMPARE(TransferMarker::confirmed(), confirmed);
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Usable);
}

// The record is the truth about the order: settings that lost the marker
// (emptied, removed, or written again without it) never make the start
// forget or remove it. What a settled order left (the program ended between
// the steps of clear()) goes at the start, the marker first, the record last.
void TestTransferMarker::recordOutlivesTheSettings_data()
{
    QTest::addColumn<QString>("settingsFile"); // as the start finds it
    QTest::addColumn<bool>("settled");         // the record says its order is settled
    QTest::addColumn<bool>("recordStays");
    QTest::addColumn<QString>("unsettled");

    QTest::newRow("marker") << QStringLiteral("whole") << false << true << kId;
    QTest::newRow("settings written again without the marker") << QStringLiteral("without marker") << false << true
                                                                << kId;
    QTest::newRow("settings file empty") << QStringLiteral("empty") << false << true << kId;
    QTest::newRow("settings file gone") << QStringLiteral("gone") << false << true << kId;
    QTest::newRow("settled, marker left") << QStringLiteral("whole") << true << false << QString();
    QTest::newRow("settled, marker gone") << QStringLiteral("without marker") << true << false << QString();
}

void TestTransferMarker::recordOutlivesTheSettings()
{
    QFETCH(QString, settingsFile);
    QFETCH(bool, settled);
    QFETCH(bool, recordStays);
    QFETCH(QString, unsettled);
    storeCustomer();
    QVERIFY(kvtest::seedTransfer(kId, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}));
    if (settled) {
        // What clear() writes first.
        QFile record(recordPath());
        QVERIFY(record.open(QIODevice::ReadWrite));
        QVariantMap content = QJsonDocument::fromJson(record.readAll()).toVariant().toMap();
        content.insert(QStringLiteral("Erledigt"), true);
        const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
        QVERIFY(record.resize(0) && record.seek(0) && record.write(bytes) == bytes.size());
    }
    const QString file = kvsettings::Settings().fileName();
    if (settingsFile == QLatin1String("without marker")) {
        kvsettings::Settings().remove(QStringLiteral("Auftrag"));
    } else if (settingsFile == QLatin1String("empty")) {
        kvsettings::Settings().clear();
        kvsettings::Settings().sync();
        QFile lost(file);
        QVERIFY(lost.open(QIODevice::WriteOnly | QIODevice::Truncate));
    } else if (settingsFile == QLatin1String("gone")) {
        kvsettings::Settings().clear();
        kvsettings::Settings().sync();
        QFile::remove(file);
    }
    kvsettings::Settings().sync();

    kvtest::startSettingsAnew();

    QCOMPARE(QFile::exists(recordPath()), recordStays);
    QCOMPARE(TransferMarker::id(), unsettled);
    QCOMPARE(TransferMarker::recordState(), unsettled.isEmpty() ? TransferMarker::RecordState::NoMarker
                                                                : TransferMarker::RecordState::Usable);
    if (settled)
        QVERIFY(!settingsOnDisk().values.contains(QStringLiteral("Auftrag/AID")));
}

// What the server may hold of the marked order, as the record knows it:
// each step is written as the transfer reaches it, a new upload forgets
// what an earlier one got to, and a record that cannot tell (an older
// program's, or one that cannot be read) may have been confirmed.
void TestTransferMarker::progressAsTheRecordKnows_data()
{
    using Progress = TransferMarker::Progress;
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("progress");
    QTest::newRow("begun") << QStringList() << int(Progress::NotKnownCreated);
    QTest::newRow("created") << QStringList{"created"} << int(Progress::Created);
    QTest::newRow("every picture there") << QStringList{"created", "pictures"} << int(Progress::PicturesArrived);
    QTest::newRow("confirmation sent")
        << QStringList{"created", "pictures", "confirming"} << int(Progress::ConfirmationSent);
    QTest::newRow("confirmation sent, then the upload anew")
        << QStringList{"created", "pictures", "confirming", "created"} << int(Progress::Created);
    QTest::newRow("confirmed") << QStringList{"created", "pictures", "confirming", "confirmed"}
                               << int(Progress::Confirmed);
    QTest::newRow("an older program's record, pictures there") << QStringList{"older", "pictures"}
                                                               << int(Progress::ConfirmationSent);
    QTest::newRow("record lost") << QStringList{"created", "lost"} << int(Progress::ConfirmationSent);
}

void TestTransferMarker::progressAsTheRecordKnows()
{
    QFETCH(QStringList, steps);
    QFETCH(int, progress);
    QVERIFY(kvtest::seedTransfer(kId, {{"summe", 1.0}}, {{QStringLiteral("1.dat"), QStringLiteral("ab")}}));
    for (const QString& step : steps) {
        if (step == QLatin1String("created")) {
            QVERIFY(TransferMarker::setUploadBegun());
        } else if (step == QLatin1String("pictures")) {
            QVERIFY(TransferMarker::setPicturesArrived());
        } else if (step == QLatin1String("confirming")) {
            QVERIFY(TransferMarker::setConfirmationSent());
        } else if (step == QLatin1String("confirmed")) {
            QVERIFY(TransferMarker::setConfirmed());
        } else if (step == QLatin1String("lost")) {
            QVERIFY(QFile::remove(recordPath()));
        } else if (step == QLatin1String("older")) {
            // The record as an older program wrote it: no note of the
            // confirmation at all.
            QFile file(recordPath());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVariantMap record = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
            file.close();
            QVERIFY(record.remove(QStringLiteral("Abschluss")) == 1);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QJsonDocument::fromVariant(record).toJson());
        }
    }
    QCOMPARE(int(TransferMarker::progress()), progress);
}

// An account's order set aside: a note of its own (the owner's only) keeps
// what its record knew and its payment; the marker and record go. Taken
// back, it is the marked order again as it was; settled, its note goes.
void TestTransferMarker::setAside_notedAndTakenBack()
{
    const TransferMarker::Customer owner{QStringLiteral("kunde@example.org"), QStringLiteral("5001")};
    const QVariantMap document{{"paymenttyp", "paypal"},
                               {"paypal", QVariantMap{{"AuthorizationID", "AUTH-9"}, {"paymentID", "PAY-9"}}},
                               {"summe", 9.5}};
    const QMap<QString, QString> files{{QStringLiteral("1.dat"), QStringLiteral("ab")}};
    QVERIFY(TransferMarker::begin(kId, owner, document, 1734000000, files));
    QVERIFY(TransferMarker::setUploadBegun());
    QVERIFY(TransferMarker::setPicturesArrived());
    QVERIFY(TransferMarker::setCancelWished(kId));

    bool noted = false;
    QVERIFY(TransferMarker::setAside(nullptr, &noted));
    QVERIFY(noted);
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(!QFile::exists(recordPath()));
    const QString note = QFileInfo(recordPath()).dir().filePath(QStringLiteral("Auftrag.beiseite.json"));
    QCOMPARE(QFile(note).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
    const QList<TransferMarker::AsideOrder> aside = TransferMarker::asideOrders();
    QCOMPARE(aside.size(), 1);
    QCOMPARE(aside.first().id, kId);
    QVERIFY(aside.first().customer.sameAs(owner));
    QCOMPARE(aside.first().progress, TransferMarker::Progress::PicturesArrived);
    QCOMPARE(aside.first().payment, TransferMarker::paymentOf(document));

    // Not while another order is marked.
    const QString other = QStringLiteral("1734000000111");
    QVERIFY(kvtest::seedTransfer(other));
    QVERIFY(!TransferMarker::takeBack(kId));
    QCOMPARE(TransferMarker::id(), other);
    QVERIFY(TransferMarker::clear());

    QVERIFY(TransferMarker::takeBack(kId));
    QCOMPARE(TransferMarker::id(), kId);
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Usable);
    QCOMPARE(TransferMarker::document(), document);
    QCOMPARE(TransferMarker::files(), files);
    QVERIFY(TransferMarker::customer().sameAs(owner));
    QCOMPARE(TransferMarker::heldPayment(), TransferMarker::paymentOf(document));
    QCOMPARE(TransferMarker::progress(), TransferMarker::Progress::PicturesArrived);
    QCOMPARE(TransferMarker::placedAt(), qint64(1734000000));
    // The cancel wished before it was set aside is the customer's to give
    // again.
    QVERIFY(!TransferMarker::cancelWished());
    // The note stays until it is settled.
    QCOMPARE(TransferMarker::asideOrders().size(), 1);
    QVERIFY(TransferMarker::clear());
    QVERIFY(TransferMarker::dropAside(kId));
    QVERIFY(TransferMarker::asideOrders().isEmpty());
    QVERIFY(!QFile::exists(note));
}

// A guest's order, and an older program's that names no customer: nobody
// can log in as its customer again, so no note is left that nobody could
// settle.
void TestTransferMarker::setAside_nobodyToLogIn_notNoted()
{
    QVERIFY(TransferMarker::begin(kId, TransferMarker::Customer{QStringLiteral("gast@example.org"), QString(), true},
                                  {{"summe", 1.0}}, 0, {}));
    bool noted = true;
    QVERIFY(TransferMarker::setAside(nullptr, &noted));
    QVERIFY(!noted);
    QVERIFY(kvtest::seedTransfer(kId, {{"summe", 1.0}}));
    noted = true;
    QVERIFY(TransferMarker::setAside(nullptr, &noted));
    QVERIFY(!noted);
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(TransferMarker::asideOrders().isEmpty());
}

// A guest's order keeps the guest's login: nobody can type it again, and the
// order is settled under it only. It is on disk once the order is begun,
// before anything is sent, also while the settings cannot be written (a
// full disk; the settings' changes then live only in this run): a new run
// finds it, in the record that is the owner's alone. Settled, it is on disk
// nowhere.
void TestTransferMarker::guestLogin_onDiskBeforeTheOrderGoes_data()
{
    QTest::addColumn<int>("settingsRoom"); // bytes left on the settings' disk; -1: it has room
    QTest::newRow("settings writable") << -1;
    QTest::newRow("settings disk full, a page left") << 4096;
    QTest::newRow("settings disk full, nothing left") << 0;
}

void TestTransferMarker::guestLogin_onDiskBeforeTheOrderGoes()
{
    QFETCH(int, settingsRoom);
    const TransferMarker::KeptLogin login{QStringLiteral("R2FzdC11c2VyLXN0b3JlZA=="),
                                          QStringLiteral("R2FzdC1wYXNzLXN0b3JlZA==")};
    const TransferMarker::Customer guest{QStringLiteral("gast-4711@kunden.example"), QStringLiteral("5002"), true};
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                               {QStringLiteral("paypal"),
                                QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-7")}}}};
    storeCustomer();
    kvsettings::Settings().sync();
    std::unique_ptr<kvtest::TinySettingsDisk> disk;
    if (settingsRoom >= 0) {
        KV_NEED_OWN_MOUNTS();
        disk = std::make_unique<kvtest::TinySettingsDisk>();
        QVERIFY2(disk->isMounted() && disk->errorString().isEmpty(), qPrintable(disk->errorString()));
        QVERIFY(disk->fillUpTo(settingsRoom));
    }

    QString error;
    QVERIFY2(TransferMarker::begin(kId, guest, document, 0, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}, &error,
                                   login),
             qPrintable(error));
    if (disk)
        QVERIFY(!settingsOnDisk().values.contains(QStringLiteral("Auftrag/AID")));
    // What a new run reads: the login, as the caller stored it.
    const TransferMarker::KeptLogin onDisk = keptLoginOnDisk(kId);
    QCOMPARE(onDisk.user, login.user);
    QCOMPARE(onDisk.pass, login.pass);
    QCOMPARE(TransferMarker::keptLogin().user, login.user);
    QCOMPARE(TransferMarker::keptLogin().pass, login.pass);
    // The record that holds it is the owner's alone.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFile(recordPath()).permissions() & others, QFileDevice::Permissions());

    // Settled: the login goes with the order, from every file.
    QVERIFY2(TransferMarker::clear(&error), qPrintable(error));
    QVERIFY(TransferMarker::keptLogin().isEmpty());
    QVERIFY(!kvtest::fileBytes(recordPath()).contains(login.user.toLatin1()));
    QVERIFY(!kvtest::fileBytes(kvsettings::Settings().fileName()).contains(login.user.toLatin1()));
    if (disk) {
        QVERIFY(disk->makeRoom());
        kvsettings::Settings().sync();
    }
    kvtest::startSettingsAnew();
    QVERIFY(TransferMarker::id().isEmpty());
    QVERIFY(keptLoginOnDisk(kId).isEmpty());
    QVERIFY(!settingsOnDisk().values.contains(QStringLiteral("Auftrag/GastUser")));
}

// An order is begun only on a disk that takes the writes its next steps
// rest on: the record written again (the pictures arrived, a cancel wished)
// and the notes of the stored files. With a page or two left, nothing is
// written and the caller learns why (it sends nothing); with room for them,
// each of those writes succeeds.
void TestTransferMarker::begin_roomForTheNextWrites_data()
{
    QTest::addColumn<int>("room"); // bytes left on the data folder's disk of 16 KiB
    QTest::addColumn<bool>("begun");
    QTest::newRow("a page left") << 4096 << false;
    QTest::newRow("two pages left") << 8192 << false;
    QTest::newRow("three pages left") << 12288 << true;
    QTest::newRow("empty disk") << 16384 << true;
}

void TestTransferMarker::begin_roomForTheNextWrites()
{
    QFETCH(int, room);
    QFETCH(bool, begun);
    KV_NEED_OWN_MOUNTS();
    const QMap<QString, QString> files{{QStringLiteral("1.dat"), QStringLiteral("ff")}};
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}, {QStringLiteral("summe"), 6.95}};
    kvtest::TinyDataDisk disk{QString()};
    QVERIFY2(disk.isMounted(), qPrintable(disk.errorString()));
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (room < 16384)
        QVERIFY(kvtest::fillTinyDisk(data, QStringLiteral("ballast"), room));

    QString error;
    QCOMPARE(TransferMarker::begin(kId, document, 0, files, &error), begun);
    if (!begun) {
        QVERIFY2(error.contains(QStringLiteral("Auftrag.json")) && error.contains(QStringLiteral("nicht genug Platz")),
                 qPrintable(error));
        QVERIFY(!QFile::exists(recordPath()));
        QVERIFY(TransferMarker::id().isEmpty());
        QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
        return;
    }
    QCOMPARE(TransferMarker::id(), kId);
    // The writes the order rests on once it is created.
    QVERIFY2(TransferMarker::setPicturesArrived(false, &error), qPrintable(error));
    QVERIFY2(TransferMarker::noteStored(kId, QStringLiteral("a.jpg"), 100, &error), qPrintable(error));
    QVERIFY2(TransferMarker::setCancelWished(kId, TransferMarker::CancelOrigin::Cart, &error), qPrintable(error));
    QVERIFY(TransferMarker::cancelWished());
    QVERIFY2(TransferMarker::clear(&error), qPrintable(error));
}

// A record an earlier program wrote holds no login: a guest's order of it
// keeps its login beside the marker, and it is found there, for the
// marker's own order only.
void TestTransferMarker::keptLogin_ofAnEarlierRecord_besideTheMarker()
{
    const TransferMarker::KeptLogin login{QStringLiteral("R2FzdC11c2Vy"), QStringLiteral("R2FzdC1wYXNz")};
    const TransferMarker::Customer guest{QStringLiteral("gast-4711@kunden.example"), QStringLiteral("5002"), true};
    QVERIFY(TransferMarker::begin(kId, guest, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}, 0, {},
                                  nullptr, login));
    QFile record(recordPath());
    QVERIFY(record.open(QIODevice::ReadWrite));
    QVariantMap content = QJsonDocument::fromJson(record.readAll()).toVariant().toMap();
    QCOMPARE(content.remove(QStringLiteral("GastLogin")), 1);
    const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
    QVERIFY(record.resize(0) && record.seek(0) && record.write(bytes) == bytes.size());
    record.close();

    QCOMPARE(TransferMarker::keptLogin().user, login.user);
    QCOMPARE(TransferMarker::keptLogin().pass, login.pass);
    // The marker names another order: its login is not this order's.
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000555"));
    QVERIFY(TransferMarker::keptLogin().isEmpty());
}

// The notes of the pictures the server stored stay with an order set aside:
// taken back, its resume sends only the others.
void TestTransferMarker::setAside_storedFilesTakenBackWithIt()
{
    QVERIFY(TransferMarker::begin(kId, TransferMarker::Customer{QStringLiteral("kunde@example.org"), QStringLiteral("5001")},
                                  {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}, 0,
                                  {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("bild_a.jpg"), 1200));
    QVERIFY(TransferMarker::noteStored(kId, QStringLiteral("bild_b.jpg"), 3400));
    bool noted = false;
    QVERIFY(TransferMarker::setAside(nullptr, &noted));
    QVERIFY(noted);
    QVERIFY(TransferMarker::stored(kId).isEmpty());
    // Another order's notes meanwhile take the notes' file.
    QVERIFY(TransferMarker::noteStored(QStringLiteral("1734000000555"), QStringLiteral("bild_x.jpg"), 10));
    kvtest::startSettingsAnew();

    QVERIFY(TransferMarker::takeBack(kId));
    const QMap<QString, qint64> stored = TransferMarker::stored(kId);
    QCOMPARE(stored, (QMap<QString, qint64>{{QStringLiteral("bild_a.jpg"), 1200}, {QStringLiteral("bild_b.jpg"), 3400}}));
}

// A later order whose confirmation carries an order file of an order set
// aside is noted with it (the first such order only); its own confirmation
// and an order that carries none of its files are not.
void TestTransferMarker::setAside_carriedByALaterOrder()
{
    const TransferMarker::Customer owner{QStringLiteral("kunde@example.org"), QStringLiteral("5001")};
    QVERIFY(TransferMarker::begin(kId, owner, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}, 0,
                                  {{QStringLiteral("1.dat"), QStringLiteral("ff")}, {QStringLiteral("2.dat"), QStringLiteral("ee")}}));
    QVERIFY(TransferMarker::setAside());
    QCOMPARE(TransferMarker::asideOrders().size(), 1);
    QCOMPARE(TransferMarker::asideOrders().first().files.keys(), (QList<QString>{"1.dat", "2.dat"}));
    QVERIFY(TransferMarker::asideOrders().first().carriedBy.isEmpty());

    QVERIFY(TransferMarker::noteCarriedBy(kId, {QStringLiteral("1.dat")}));
    QVERIFY(TransferMarker::noteCarriedBy(QStringLiteral("1734000000600"), {QStringLiteral("3.dat")}));
    QVERIFY(TransferMarker::asideOrders().first().carriedBy.isEmpty());
    QVERIFY(TransferMarker::noteCarriedBy(QStringLiteral("1734000000601"), {QStringLiteral("9.dat"), QStringLiteral("2.dat")}));
    QVERIFY(TransferMarker::noteCarriedBy(QStringLiteral("1734000000602"), {QStringLiteral("1.dat")}));
    QCOMPARE(TransferMarker::asideOrders().first().carriedBy, QStringLiteral("1734000000601"));
}

// The order document is kept in the record without any credential that a
// caller's map may carry: no token, user name or password lies on disk.
void TestTransferMarker::recordKeepsNoCredentials_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("token") << "token";
    QTest::newRow("user name") << "user";
    QTest::newRow("password") << "pass";
}

void TestTransferMarker::recordKeepsNoCredentials()
{
    QFETCH(QString, key);
    const QString secret = QStringLiteral("Geheim-%1-4711").arg(key);
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                               {QStringLiteral("summe"), 6.95},
                               {key, secret}};
    QVERIFY(TransferMarker::begin(kId, TransferMarker::Customer{QStringLiteral("kunde@example.org"), QString()},
                                  document, 0, {{QStringLiteral("1.dat"), QStringLiteral("ff")}}));
    QVERIFY(!kvtest::fileBytes(recordPath()).contains(secret.toUtf8()));
    QVERIFY(!kvtest::fileBytes(kvsettings::Settings().fileName()).contains(secret.toUtf8()));
    QVERIFY(!TransferMarker::document().contains(key));
    QCOMPARE(TransferMarker::document().value(QStringLiteral("summe")).toDouble(), 6.95);
    // Nor once it is set aside, in the note of its own.
    QVERIFY(TransferMarker::setAside());
    const QString aside = QFileInfo(recordPath()).dir().filePath(QStringLiteral("Auftrag.beiseite.json"));
    QVERIFY(QFile::exists(aside));
    QVERIFY(!kvtest::fileBytes(aside).contains(secret.toUtf8()));
}

// A new run whose settings lost the login kept beside the marker (and the
// customer's own login): the guest's login is read back from the order's
// record, which is the one truth until the order is settled.
void TestTransferMarker::guestLogin_readBackFromTheRecord_inANewRun()
{
    const TransferMarker::KeptLogin login{QStringLiteral("R2FzdC11c2VyLW5ldQ=="), QStringLiteral("R2FzdC1wYXNzLW5ldQ==")};
    const TransferMarker::Customer guest{QStringLiteral("gast-4712@kunden.example"), QStringLiteral("5003"), true};
    QVERIFY(TransferMarker::begin(kId, guest, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}, 0,
                                  {{QStringLiteral("1.dat"), QStringLiteral("ff")}}, nullptr, login));
    {
        kvsettings::Settings settings;
        QCOMPARE(settings.value(QStringLiteral("Auftrag/GastUser")).toString(), login.user);
        settings.remove(QStringLiteral("Auftrag"));
        settings.remove(QStringLiteral("Userdata"));
        settings.sync();
        QCOMPARE(settings.status(), QSettings::NoError);
    }
    // The next run reads the settings file as the disk holds it.
    kvtest::startSettingsAnew();
    QVERIFY(!settingsOnDisk().values.contains(QStringLiteral("Auftrag/GastUser")));
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/AID")));
    QCOMPARE(TransferMarker::id(), kId);
    QVERIFY(TransferMarker::customer().guest);
    const TransferMarker::KeptLogin kept = TransferMarker::keptLogin();
    QCOMPARE(kept.user, login.user);
    QCOMPARE(kept.pass, login.pass);
}

KV_TEST_MAIN(TestTransferMarker)
#include "tst_transfermarker.moc"
