// The trust of the program's two HTTP stacks once the build's extra
// authority file is added at the start (AppStart): Qt's own requests and
// the picture upload (UploadAccessManager) trust the same authorities, the
// system's and the file's. A server certified by the file's authority is
// accepted by both, one certified by an authority that neither trusts is
// refused by both, before any request reaches it.

#include "TransferTestSupport.h"

#include "AppStart.h"
#include "UploadAccessManager.h"
#include "UploadReply.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>

class TestTransferTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void extraAuthority_keepsTheSystemAuthorities();
    void bothStacks_data();
    void bothStacks();

private:
    // Certified by the authority of the build's extra file.
    TestLab trusted;
    // Certified by an authority that nobody trusts.
    TestLab stranger;
};

void TestTransferTrust::initTestCase()
{
    // Neither lab is made trusted by the test: only the program's start
    // names the first one's authority, as the build's extra file.
    QVERIFY2(trusted.start(), qPrintable(trusted.errorString()));
    QVERIFY2(stranger.start(), qPrintable(stranger.errorString()));
    trusted.setReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::text("vertraut"));
    stranger.setReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::text("vertraut"));
    QCOMPARE(AppStart::addExtraCaCertificates(trusted.caFile()), 1);
}

void TestTransferTrust::extraAuthority_keepsTheSystemAuthorities()
{
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    if (system.isEmpty())
        QSKIP("this machine has no system authorities");
    const QList<QSslCertificate> configured = QSslConfiguration::defaultConfiguration().caCertificates();
    // Naming authorities switches Qt's own loading of the system's off:
    // they must be in the list, beside the extra one.
    const QSet<QSslCertificate> listed(configured.begin(), configured.end());
    for (const QSslCertificate& certificate : system)
        QVERIFY2(listed.contains(certificate), qPrintable(certificate.subjectDisplayName()));
    QVERIFY(listed.contains(trusted.caCertificate()));
    QVERIFY(!listed.contains(stranger.caCertificate()));
    // Added once, however often the start runs.
    QCOMPARE(AppStart::addExtraCaCertificates(trusted.caFile()), 0);
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), configured.size());
}

void TestTransferTrust::bothStacks_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("byExtraAuthority");
    QTest::newRow("Qt's stack, extra authority") << false << true;
    QTest::newRow("upload, extra authority") << true << true;
    QTest::newRow("Qt's stack, unknown authority") << false << false;
    QTest::newRow("upload, unknown authority") << true << false;
}

void TestTransferTrust::bothStacks()
{
    QFETCH(bool, upload);
    QFETCH(bool, byExtraAuthority);
    TestLab& lab = byExtraAuthority ? trusted : stranger;
    lab.clearRequests();

    std::unique_ptr<QNetworkAccessManager> manager(upload ? new UploadAccessManager : new QNetworkAccessManager);
    auto* body = new QBuffer;
    body->setData(transfertest::content(7, 64 * 1024));
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(lab.url(QStringLiteral("/kv5/kv5apiV2.php"))));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = manager->post(request, body);
    body->setParent(reply);
    QCOMPARE(qobject_cast<UploadReply*>(reply) != nullptr, upload);
    QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));

    if (byExtraAuthority) {
        QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
        QCOMPARE(reply->readAll(), QByteArray("vertraut"));
        QCOMPARE(sslErrors.size(), 0);
        QCOMPARE(lab.requestsForPath(QStringLiteral("/kv5/kv5apiV2.php")).size(), 1);
    } else {
        QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(sslErrors.size(), 1);
        QVERIFY(!sslErrors.first().first().value<QList<QSslError>>().isEmpty());
        QCOMPARE(lab.requestCount(), 0);
    }
}

KV_TEST_MAIN(TestTransferTrust)
#include "tst_transfer_trust.moc"
