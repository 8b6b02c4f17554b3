// The record of a transfer speaks for its order until the order is settled
// and its marker is gone: a settled record stays while the settings still
// name its order (a real full disk over the settings' folder keeps the
// marker there across starts), and no marker names a settled order again.
// A record that holds no order document cannot be sent.

#include "KvTest.h"

#include "SettingsAccess.h"
#include "SettingsGuard.h"
#include "TinyDisk.h"
#include "TransferMarker.h"
#include "TransferSeed.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

const QString kId = QStringLiteral("1734000000555");

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

QVariantMap recordOnDisk()
{
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    return QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
}

bool markerOnDisk()
{
    return kvsettings::readFromDisk(kvsettings::Settings().fileName()).values.contains(QStringLiteral("Auftrag/AID"));
}

bool writeRecord(const QVariantMap& record)
{
    QFile file(recordPath());
    const QByteArray bytes = QJsonDocument::fromVariant(record).toJson();
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

class TestTransferMarkerSettled : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void init();

    void settledOnAFullSettingsDisk_staysSettled_data();
    void settledOnAFullSettingsDisk_staysSettled();
    void settledRecord_markerNamesItAgain_data();
    void settledRecord_markerNamesItAgain();
    void recordWithoutDocument_notUsable_data();
    void recordWithoutDocument_notUsable();
};

void TestTransferMarkerSettled::init()
{
    // Each row is a run of the program of its own.
    delete SettingsGuard::instance(false);
    kvsettings::Settings().clear();
    kvsettings::Settings().sync();
    QFile::remove(SettingsGuard::copyPath(kvsettings::Settings().fileName()));
    QFile::remove(recordPath());
}

// The order is settled while the settings' disk is full: the record says
// so, the marker cannot go. Neither in this run nor at the starts that find
// the disk still full does anything name the order as unsettled (the record
// stays to say it is settled); once there is room, a start removes both.
void TestTransferMarkerSettled::settledOnAFullSettingsDisk_staysSettled_data()
{
    QTest::addColumn<int>("fullStarts"); // starts that find the disk still full
    QTest::newRow("settled, then room in the same run") << 0;
    QTest::newRow("settled, one start on the full disk") << 1;
    QTest::newRow("settled, two starts on the full disk") << 2;
}

void TestTransferMarkerSettled::settledOnAFullSettingsDisk_staysSettled()
{
    QFETCH(int, fullStarts);
    KV_NEED_OWN_MOUNTS();
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                               {QStringLiteral("summe"), 4.85},
                               {QStringLiteral("paypal"),
                                QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-7")}}}};
    const QMap<QString, QString> files{{QStringLiteral("1734000000555.dat"), QStringLiteral("ee")}};
    kvsettings::Settings().setValue(QStringLiteral("Userdata/user"), QStringLiteral("kunde@example.org"));
    QVERIFY(kvtest::seedTransfer(kId, document, files));
    kvsettings::Settings().sync();
    QVERIFY(markerOnDisk());

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());

    QString error;
    QVERIFY2(TransferMarker::clear(&error), qPrintable(error));
    // The marker stays on the full disk; the record, settled, speaks for
    // its order.
    QVERIFY(markerOnDisk());
    QVERIFY(QFile::exists(recordPath()));
    QCOMPARE(recordOnDisk().value(QStringLiteral("Erledigt")).toBool(), true);
    QCOMPARE(TransferMarker::id(), QString());

    for (int start = 0; start < fullStarts; ++start) {
        kvtest::startSettingsAnew();
        // The start could not remove the marker: the record that says the
        // order is settled stays, and nothing names the order.
        QVERIFY2(markerOnDisk(), "the full disk lost the marker");
        QVERIFY2(QFile::exists(recordPath()), "settled record removed while the marker stays");
        QCOMPARE(recordOnDisk().value(QStringLiteral("Erledigt")).toBool(), true);
        QCOMPARE(TransferMarker::id(), QString());
        QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::NoMarker);
        QVERIFY(TransferMarker::files().isEmpty());
        QVERIFY(TransferMarker::heldPayment().isEmpty());
        QVERIFY(TransferMarker::document().isEmpty());
        QVERIFY(!TransferMarker::confirmed());
        // An editor that starts an order now does not revive it either.
        TransferMarker::keepOnlyUnsettled();
        QCOMPARE(TransferMarker::id(), QString());
        QVERIFY(QFile::exists(recordPath()));
    }

    // Room again: the next start removes the marker, then the record.
    QVERIFY(disk.makeRoom());
    kvtest::startSettingsAnew();
    QVERIFY(!markerOnDisk());
    QVERIFY(!QFile::exists(recordPath()));
    QCOMPARE(TransferMarker::id(), QString());
    QCOMPARE(kvsettings::readFromDisk(kvsettings::Settings().fileName()).values.value(QStringLiteral("Userdata/user")).toString(),
             QStringLiteral("kunde@example.org"));
}

// The settled record is left while the settings name its order again in
// the same run (a marker that could not go and comes back with the
// settings, as a restored copy of them holds it): the order stays settled.
// A marker of another order is one whose record is lost.
void TestTransferMarkerSettled::settledRecord_markerNamesItAgain_data()
{
    QTest::addColumn<QString>("marker"); // what the settings name; empty: nothing
    QTest::addColumn<QString>("unsettled");
    QTest::newRow("marker of the settled order") << kId << QString();
    QTest::newRow("no marker") << QString() << QString();
    const QString other = QStringLiteral("1734000000666");
    QTest::newRow("marker of another order") << other << other;
}

void TestTransferMarkerSettled::settledRecord_markerNamesItAgain()
{
    QFETCH(QString, marker);
    QFETCH(QString, unsettled);
    const QMap<QString, QString> files{{QStringLiteral("1734000000555.dat"), QStringLiteral("ee")}};
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("paypal")},
                               {QStringLiteral("paypal"),
                                QVariantMap{{QStringLiteral("AuthorizationID"), QStringLiteral("AUTH-7")}}}};
    QVERIFY(kvtest::seedTransfer(kId, document, files));
    // What clear() writes first; the marker then comes back.
    QVariantMap record = recordOnDisk();
    record.insert(QStringLiteral("Bestaetigt"), true);
    record.insert(QStringLiteral("Erledigt"), true);
    QVERIFY(writeRecord(record));
    kvsettings::Settings settings;
    settings.remove(QStringLiteral("Auftrag"));
    if (!marker.isEmpty())
        settings.setValue(QStringLiteral("Auftrag/AID"), marker);
    settings.sync();

    QCOMPARE(TransferMarker::id(), unsettled);
    QCOMPARE(TransferMarker::recordState(), unsettled.isEmpty() ? TransferMarker::RecordState::NoMarker
                                                                : TransferMarker::RecordState::Unusable);
    // Nothing of the settled order is handed out as the marked one's.
    QVERIFY(TransferMarker::document().isEmpty());
    QVERIFY(!TransferMarker::confirmed());
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QCOMPARE(TransferMarker::files().value(QStringLiteral("1734000000555.dat")), QString());
    QVERIFY(!TransferMarker::setCancelWished(kId));
    QVERIFY(!TransferMarker::picturesArrived(kId));
    QCOMPARE(recordOnDisk().value(QStringLiteral("Erledigt")).toBool(), true);
}

// Only a record that holds an order document can be sent again: one whose
// document is empty (an older program's, or `{}`), missing, no object, or
// that holds only a cancel wish is unusable, and its order is settled by
// what the server holds.
void TestTransferMarkerSettled::recordWithoutDocument_notUsable_data()
{
    QTest::addColumn<QVariant>("data"); // the record's "data"; invalid: no such key
    QTest::addColumn<bool>("wishOnly");  // the record was written anew for a wish
    QTest::addColumn<bool>("usable");

    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                               {QStringLiteral("summe"), 6.95}};
    QTest::newRow("document") << QVariant(document) << false << true;
    QTest::newRow("document {}") << QVariant(QVariantMap()) << false << false;
    QTest::newRow("no document") << QVariant() << false << false;
    QTest::newRow("document a list") << QVariant(QVariantList{1, 2}) << false << false;
    QTest::newRow("document a text") << QVariant(QStringLiteral("{}")) << false << false;
    QTest::newRow("only a cancel wish") << QVariant(document) << true << false;
}

void TestTransferMarkerSettled::recordWithoutDocument_notUsable()
{
    QFETCH(QVariant, data);
    QFETCH(bool, wishOnly);
    QFETCH(bool, usable);
    const QMap<QString, QString> files{{QStringLiteral("1734000000555.dat"), QStringLiteral("ee")}};
    QVERIFY(kvtest::seedTransfer(kId, {{QStringLiteral("summe"), 1.0}}, files));
    QVariantMap record = recordOnDisk();
    QVERIFY(!record.isEmpty());
    if (data.isValid())
        record.insert(QStringLiteral("data"), data);
    else
        record.remove(QStringLiteral("data"));
    if (wishOnly)
        record.insert(QStringLiteral("Unlesbar"), true);
    QVERIFY(writeRecord(record));

    QCOMPARE(TransferMarker::id(), kId);
    QCOMPARE(TransferMarker::recordState(),
             usable ? TransferMarker::RecordState::Usable : TransferMarker::RecordState::Unusable);
    QCOMPARE(TransferMarker::document().isEmpty(), !usable);
    if (usable)
        QCOMPARE(TransferMarker::document().value(QStringLiteral("summe")).toDouble(), 6.95);
    // The order files are known all the same.
    QCOMPARE(TransferMarker::files(), files);
}

KV_TEST_MAIN(TestTransferMarkerSettled)
#include "tst_transfermarker_settled.moc"
