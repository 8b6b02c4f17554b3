// The marker of an order transfer in the settings: what an editor keeps of
// it when it starts or hands over an order, and the transfer's order files
// that travel with it.

#include "KvTest.h"

#include "TransferMarker.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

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
    void fingerprintFollowsContent();
    void documentKeepsWhenPlaced_data();
    void documentKeepsWhenPlaced();
};

void TestTransferMarker::init()
{
    QSettings().clear();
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
        QSettings().setValue(QStringLiteral("Auftrag/AID"), stored);
        QSettings().setValue(QStringLiteral("Auftrag/Dateien"), QStringList{QStringLiteral("1.dat ab")});
    }

    TransferMarker::keepOnlyUnsettled();

    QSettings settings;
    QCOMPARE(settings.contains(QStringLiteral("Auftrag/AID")), kept);
    QCOMPARE(settings.contains(QStringLiteral("Auftrag/Dateien")), kept);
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
    TransferMarker::set(QStringLiteral("1734000000999"), files);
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
    TransferMarker::set(QStringLiteral("1734000000999"), {{QStringLiteral("1.dat"), QStringLiteral("ff")}});
    TransferMarker::clear();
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

    TransferMarker::set(id, {{QStringLiteral("1.dat"), QStringLiteral("ff")}});
    QVERIFY(!TransferMarker::picturesArrived(id));
    TransferMarker::setPicturesArrived();
    QVERIFY(TransferMarker::picturesArrived(id));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(QString()));
    // Another transfer stored meanwhile does not take it over.
    QSettings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000111"));
    QVERIFY(!TransferMarker::picturesArrived(QStringLiteral("1734000000111")));
    QVERIFY(!TransferMarker::picturesArrived(id));

    TransferMarker::set(id, {{QStringLiteral("1.dat"), QStringLiteral("ff")}});
    TransferMarker::setPicturesArrived();
    TransferMarker::set(id, {{QStringLiteral("1.dat"), QStringLiteral("ff")}});
    QVERIFY(!TransferMarker::picturesArrived(id));

    TransferMarker::setPicturesArrived();
    TransferMarker::clear();
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Bilder")));
    QVERIFY(!TransferMarker::picturesArrived(id));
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
    QVERIFY(TransferMarker::setDocument(id, document, placed));
    TransferMarker::set(storedId, {});

    QCOMPARE(TransferMarker::placedAt(), expected);
    // The time lies beside the document, not in what is sent again.
    if (storedId == id)
        QCOMPARE(TransferMarker::document(), QVariantMap({{QStringLiteral("summe"), 6.5}}));
    TransferMarker::clear();
    QCOMPARE(TransferMarker::placedAt(), qint64(0));
}

KV_TEST_MAIN(TestTransferMarker)
#include "tst_transfermarker.moc"
