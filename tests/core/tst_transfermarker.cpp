// The marker of an order transfer in the settings: what an editor keeps of
// it when it starts or hands over an order, and the transfer's order files
// that travel with it.

#include "KvTest.h"

#include "TransferMarker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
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
    void cancelWishStaysWithItsTransfer_data();
    void cancelWishStaysWithItsTransfer();
    void fingerprintFollowsContent();
    void documentKeepsWhenPlaced_data();
    void documentKeepsWhenPlaced();
    void heldPaymentStaysWithTheMarker_data();
    void heldPaymentStaysWithTheMarker();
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
        QVERIFY(TransferMarker::set(QStringLiteral("1734000000123"), {{QStringLiteral("1.dat"), QStringLiteral("ab")}}));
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
    if (!document.isEmpty())
        QVERIFY(TransferMarker::setDocument(document, data, 1734000000));
    if (!marked.isEmpty())
        TransferMarker::set(marked, {{QStringLiteral("1.dat"), QStringLiteral("ff")}});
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
    TransferMarker::set(QStringLiteral("1734000000555"), {});
    QVERIFY(!TransferMarker::cancelWished());
    // Settled: the wish goes with the marker.
    if (!marked.isEmpty())
        TransferMarker::set(marked, {});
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
    QVERIFY(TransferMarker::setDocument(id, document, placed));
    TransferMarker::set(storedId, {});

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
    // Marked again for the same order: it stays; for another: it goes.
    QVERIFY(TransferMarker::set(id, {}));
    QCOMPARE(TransferMarker::heldPayment(), held);
    QVERIFY(TransferMarker::set(QStringLiteral("1734000000111"), {}));
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QVERIFY(TransferMarker::begin(id, document, 0, {}));
    QVERIFY(TransferMarker::clear());
    QVERIFY(TransferMarker::heldPayment().isEmpty());
    QVERIFY(!QSettings().contains(QStringLiteral("Auftrag/Zahlung")));
}

KV_TEST_MAIN(TestTransferMarker)
#include "tst_transfermarker.moc"
