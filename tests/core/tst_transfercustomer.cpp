// The customer an unsettled order was made for, as its record and the copy
// beside the marker keep it: which account it names, that it outlives a
// lost record and goes with the settled order, and when two logins are the
// same customer.

#include "KvTest.h"

#include "SettingsAccess.h"
#include "SettingsGuard.h"
#include "TransferMarker.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

using Customer = TransferMarker::Customer;

namespace {

const QString kId = QStringLiteral("1734000000555");

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

QByteArray recordBytes()
{
    QFile file(recordPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestTransferCustomer : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void recordNamesItsCustomer_data();
    void recordNamesItsCustomer();
    void customerOutlivesALostRecord();
    void olderRecordNamesNone();
    void sameCustomer_data();
    void sameCustomer();
};

void TestTransferCustomer::init()
{
    // Each row is a run of the program of its own.
    delete SettingsGuard::instance(false);
    kvsettings::Settings().clear();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
}

void TestTransferCustomer::recordNamesItsCustomer_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("knr");
    QTest::newRow("e-mail address and customer number") << QStringLiteral("erika@example.de")
                                                         << QStringLiteral("5001");
    QTest::newRow("e-mail address only") << QStringLiteral("erika@example.de") << QString();
    QTest::newRow("customer number only") << QString() << QStringLiteral("5001");
}

void TestTransferCustomer::recordNamesItsCustomer()
{
    QFETCH(QString, email);
    QFETCH(QString, knr);
    const Customer customer{email, knr};
    kvsettings::Settings().setValue(QStringLiteral("Userdata/pass"), QStringLiteral("geheim-im-speicherformat"));
    const QVariantMap document{{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")},
                               {QStringLiteral("token"), QStringLiteral("tok-1")},
                               {QStringLiteral("pass"), QStringLiteral("geheim1")}};
    QString error;
    QVERIFY2(TransferMarker::begin(kId, customer, document, 0, {}, &error), qPrintable(error));
    const Customer kept = TransferMarker::customer();
    QCOMPARE(kept.email, customer.email);
    QCOMPARE(kept.knr, customer.knr);
    QVERIFY(kept.sameAs(customer));
    // The record names the account, and nothing it logs in with.
    const QVariantMap record = QJsonDocument::fromJson(recordBytes()).toVariant().toMap();
    QVERIFY(record.contains(QStringLiteral("Kunde")));
    for (const QByteArray& secret : {QByteArray("geheim"), QByteArray("tok-1")})
        QVERIFY2(!recordBytes().contains(secret), recordBytes().constData());

    // Settled, the order names nobody any more.
    QVERIFY(TransferMarker::clear());
    QVERIFY(TransferMarker::customer().isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Kunde")));
}

void TestTransferCustomer::customerOutlivesALostRecord()
{
    const Customer erika{QStringLiteral("erika@example.de"), QStringLiteral("5001")};
    QVERIFY(TransferMarker::begin(kId, erika, {{QStringLiteral("paymenttyp"), QStringLiteral("rechnung")}}, 0, {}));
    // The record is lost: the copy beside the marker names the customer.
    QVERIFY(QFile::remove(recordPath()));
    QCOMPARE(TransferMarker::recordState(), TransferMarker::RecordState::Unusable);
    QVERIFY(TransferMarker::customer().sameAs(erika));
    QCOMPARE(TransferMarker::customer().email, erika.email);
    // A cancel wish written into a new record keeps naming it.
    QVERIFY(TransferMarker::setCancelWished(kId));
    QVERIFY(TransferMarker::customer().sameAs(erika));

    // Another order begun for another customer names that one alone.
    const Customer max{QStringLiteral("max@example.de"), QStringLiteral("5002")};
    QVERIFY(TransferMarker::begin(QStringLiteral("1734000000556"), max, {{QStringLiteral("x"), 1}}, 0, {}));
    QVERIFY(TransferMarker::customer().sameAs(max));
    QVERIFY(!TransferMarker::customer().sameAs(erika));
}

void TestTransferCustomer::olderRecordNamesNone()
{
    // An older program's order, and a new order that names no customer
    // after one that did: neither names anyone.
    QVERIFY(TransferMarker::begin(kId, Customer{QStringLiteral("erika@example.de"), QStringLiteral("5001")},
                                  {{QStringLiteral("x"), 1}}, 0, {}));
    QVERIFY(TransferMarker::begin(kId, {{QStringLiteral("x"), 1}}, 0, {}));
    QVERIFY(TransferMarker::customer().isEmpty());
    QVERIFY(!kvsettings::Settings().contains(QStringLiteral("Auftrag/Kunde")));
    QVERIFY(QFile::remove(recordPath()));
    QVERIFY(TransferMarker::customer().isEmpty());
    // No marker at all: nobody.
    QVERIFY(TransferMarker::clear());
    QVERIFY(TransferMarker::customer().isEmpty());
}

void TestTransferCustomer::sameCustomer_data()
{
    // The order made by erika@example.de, customer number 5001 (or by
    // nobody), and the login stored now.
    QTest::addColumn<bool>("madeByNobody");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("knr");
    QTest::addColumn<bool>("same");
    QTest::newRow("same login") << false << QStringLiteral("erika@example.de") << QStringLiteral("5001") << true;
    QTest::newRow("e-mail address in other case")
        << false << QStringLiteral(" Erika@Example.DE") << QStringLiteral("5001") << true;
    QTest::newRow("e-mail address changed, same customer number")
        << false << QStringLiteral("erika.neu@example.de") << QStringLiteral("5001") << true;
    QTest::newRow("another customer") << false << QStringLiteral("max@example.de") << QStringLiteral("5002") << false;
    QTest::newRow("same e-mail address, another customer number")
        << false << QStringLiteral("erika@example.de") << QStringLiteral("5002") << false;
    QTest::newRow("no customer number stored, same e-mail address")
        << false << QStringLiteral("erika@example.de") << QString() << true;
    QTest::newRow("no customer number stored, e-mail address in other case")
        << false << QStringLiteral("ERIKA@example.de") << QString() << true;
    QTest::newRow("no customer number stored, another e-mail address")
        << false << QStringLiteral("max@example.de") << QString() << false;
    QTest::newRow("nobody logged in") << false << QString() << QString() << false;
    QTest::newRow("order of nobody") << true << QStringLiteral("erika@example.de") << QStringLiteral("5001") << false;
}

void TestTransferCustomer::sameCustomer()
{
    QFETCH(bool, madeByNobody);
    QFETCH(QString, email);
    QFETCH(QString, knr);
    QFETCH(bool, same);
    const Customer made = madeByNobody ? Customer() : Customer{QStringLiteral("erika@example.de"), QStringLiteral("5001")};
    const Customer loggedIn{email, knr};
    QCOMPARE(made.sameAs(loggedIn), same);
    QCOMPARE(loggedIn.sameAs(made), same);
}

KV_TEST_MAIN(TestTransferCustomer)
#include "tst_transfercustomer.moc"
