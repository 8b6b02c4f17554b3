// The trust of the program's two HTTP stacks once the build's extra
// authority file is added at the start (AppStart): Qt's own requests and
// the picture upload (UploadAccessManager) trust the same authorities, the
// system's and the file's. A server certified by the file's authority is
// accepted by both, one certified by an authority that neither trusts is
// refused by both, before any request reaches it.
//
// KV_TRUST_STORE chooses the system's store: unset, the machine's own;
// "folder", a folder of hashed names; "bundle", one file without hashed
// names (as on Fedora and RHEL). Both are named to the program as OpenSSL
// reads them (SSL_CERT_DIR, SSL_CERT_FILE) and hold the authority of a
// third lab, which both stacks must then trust as a system authority.

#include "TransferTestSupport.h"

#include "AppStart.h"
#include "Authorities.h"
#include "TransferConfig.h"
#include "UploadAccessManager.h"
#include "UploadReply.h"
#include "UploadTrust.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace {

// The hashed name under which a folder of the system's store keeps pem.
QString hashedName(const QByteArray& pem)
{
    BIO* in = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    X509* certificate = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    if (!certificate)
        return QString();
    const unsigned long hash = X509_subject_name_hash(certificate);
    X509_free(certificate);
    return QStringLiteral("%1.0").arg(hash, 8, 16, QLatin1Char('0'));
}

int certificatesIn(const QByteArray& pem)
{
    return int(pem.count("-----BEGIN CERTIFICATE-----"));
}

// libcurl's side of the set-up, recorded; the options of refused are
// refused as a backend without them does.
class RecordedOptions : public UploadTlsOptions
{
public:
    QList<CURLoption> refused;
    QList<CURLoption> taken;
    QByteArray blob;
    bool callback = false;

    CURLcode answer(CURLoption option)
    {
        if (refused.contains(option))
            return CURLE_NOT_BUILT_IN;
        taken.append(option);
        return CURLE_OK;
    }
    CURLcode setNumber(CURLoption option, long) override { return answer(option); }
    CURLcode setText(CURLoption option, const char*) override { return answer(option); }
    CURLcode setBlob(CURLoption option, curl_blob* value) override
    {
        const CURLcode code = answer(option);
        if (code == CURLE_OK)
            blob = QByteArray(static_cast<const char*>(value->data), qsizetype(value->len));
        return code;
    }
    CURLcode setContextCallback(curl_ssl_ctx_callback, void*) override
    {
        const CURLcode code = answer(CURLOPT_SSL_CTX_FUNCTION);
        callback = code == CURLE_OK;
        return code;
    }
};

} // namespace

class TestTransferTrust : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void extraAuthority_keepsTheSystemAuthorities();
    void upload_handsLibcurlOnlyTheExtraAuthority();
    void bothStacks_data();
    void bothStacks();
    void setUp_perBackend_data();
    void setUp_perBackend();

private:
    // Certified by the authority of the build's extra file.
    TestLab trusted;
    // Certified by an authority that nobody trusts.
    TestLab stranger;
    // Certified by an authority of the system's store (a store of the test's
    // own only).
    TestLab system;
    QTemporaryDir store;
    QString layout;
};

void TestTransferTrust::initTestCase()
{
    // Neither lab is made trusted by the test: only the program's start
    // names the first one's authority, as the build's extra file.
    QVERIFY2(trusted.start(), qPrintable(trusted.errorString()));
    QVERIFY2(stranger.start(), qPrintable(stranger.errorString()));
    system.setAuthorityName(QStringLiteral("KalvoraV5 Test System Root CA"));
    QVERIFY2(system.start(), qPrintable(system.errorString()));
    for (TestLab* lab : {&trusted, &stranger, &system})
        lab->setReply(QStringLiteral("/kv5/kv5apiV2.php"), LabReply::text("vertraut"));

    layout = qEnvironmentVariable("KV_TRUST_STORE");
    if (!layout.isEmpty()) {
        QVERIFY(store.isValid());
        const QByteArray pem = system.caCertificate().toPem();
        const QString folder = store.filePath(QStringLiteral("certs"));
        QVERIFY(QDir().mkpath(folder));
        if (layout == QLatin1String("folder")) {
            const QString name = hashedName(pem);
            QVERIFY(!name.isEmpty());
            QVERIFY(transfertest::writeFile(QDir(folder).filePath(name), pem));
            qputenv("SSL_CERT_DIR", QFile::encodeName(folder));
            qputenv("SSL_CERT_FILE", QFile::encodeName(store.filePath(QStringLiteral("none.pem"))));
        } else {
            QCOMPARE(layout, QStringLiteral("bundle"));
            // The folder beside the bundle has no hashed names.
            const QByteArray bundle = pem;
            QVERIFY(transfertest::writeFile(store.filePath(QStringLiteral("ca-bundle.crt")), bundle));
            QVERIFY(transfertest::writeFile(QDir(folder).filePath(QStringLiteral("ca-bundle.crt")), bundle));
            qputenv("SSL_CERT_FILE", QFile::encodeName(store.filePath(QStringLiteral("ca-bundle.crt"))));
            qputenv("SSL_CERT_DIR", QFile::encodeName(folder));
        }
    }
    AppStart::addExtraCaCertificates(trusted.caFile());
    QCOMPARE(Authorities::extraPem(), trusted.caCertificate().toPem());
}

void TestTransferTrust::extraAuthority_keepsTheSystemAuthorities()
{
    // As every requester of the program does before its first request.
    Authorities::await();
    const QList<QSslCertificate> system = Authorities::readSystemStore();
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
    AppStart::addExtraCaCertificates(trusted.caFile());
    Authorities::await();
    QCOMPARE(QSslConfiguration::defaultConfiguration().caCertificates().size(), configured.size());
    QCOMPARE(Authorities::extraPem(), trusted.caCertificate().toPem());
}

void TestTransferTrust::upload_handsLibcurlOnlyTheExtraAuthority()
{
    // libcurl keeps its own store; of the list Qt's stack needs, it gets the
    // extra authority alone.
    const std::shared_ptr<const UploadTrust> trust = UploadTrust::current();
    QCOMPARE(trust->extraCount(), 1);
    QVERIFY(trust->blob().contains(trusted.caCertificate().toPem()));
    const UploadTrust::Store& where = trust->store();
    if (trust->backend() == UploadTrust::Backend::OwnOpenSsl && where.folderHashed)
        QCOMPARE(certificatesIn(trust->blob()), 1);
    if (layout == QLatin1String("folder"))
        QVERIFY(where.folderHashed);
    if (layout == QLatin1String("bundle")) {
        QVERIFY(!where.folderHashed);
        QCOMPARE(where.file, qgetenv("SSL_CERT_FILE"));
    }
    if (trust->backend() == UploadTrust::Backend::OwnOpenSsl) {
        RecordedOptions options;
        QVERIFY(trust->apply(options));
        QVERIFY(options.callback);
        QVERIFY(!options.taken.contains(CURLOPT_CAINFO_BLOB));
    }
}

void TestTransferTrust::bothStacks_data()
{
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("authority");
    QTest::newRow("Qt's stack, extra authority") << false << QStringLiteral("extra");
    QTest::newRow("upload, extra authority") << true << QStringLiteral("extra");
    QTest::newRow("Qt's stack, unknown authority") << false << QStringLiteral("unknown");
    QTest::newRow("upload, unknown authority") << true << QStringLiteral("unknown");
    QTest::newRow("Qt's stack, system authority") << false << QStringLiteral("system");
    QTest::newRow("upload, system authority") << true << QStringLiteral("system");
}

void TestTransferTrust::bothStacks()
{
    QFETCH(bool, upload);
    QFETCH(QString, authority);
    if (authority == QLatin1String("system") && layout.isEmpty())
        QSKIP("only with a system store of the test's own (KV_TRUST_STORE)");
    TestLab& lab = authority == QLatin1String("extra") ? trusted
                   : authority == QLatin1String("system") ? system
                                                           : stranger;
    const bool accepted = authority != QLatin1String("unknown");
    lab.clearRequests();

    Authorities::await(); // as every requester of the program does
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

    if (accepted) {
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

void TestTransferTrust::setUp_perBackend_data()
{
    // What a backend lacks is refused as libcurl refuses it there
    // (CURLE_NOT_BUILT_IN); the set-up goes on with the backend's defaults.
    QTest::addColumn<QString>("tlsText");
    QTest::addColumn<QList<int>>("refused");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<bool>("caPath");
    QTest::addColumn<bool>("extraHanded");
    QTest::newRow("Schannel") << QStringLiteral("Schannel") << QList<int>{CURLOPT_CAPATH} << true << false << true;
    QTest::newRow("Secure Transport")
        << QStringLiteral("SecureTransport") << QList<int>{CURLOPT_CAPATH, CURLOPT_SSL_CTX_FUNCTION} << true << false
        << true;
    QTest::newRow("Secure Transport refuses everything")
        << QStringLiteral("SecureTransport")
        << QList<int>{CURLOPT_CAPATH, CURLOPT_CAINFO, CURLOPT_CAINFO_BLOB, CURLOPT_SSL_CTX_FUNCTION} << true << false
        << false;
    QTest::newRow("another OpenSSL than the program's")
        << QStringLiteral("(SecureTransport) LibreSSL/2.8.3") << QList<int>{} << true << true << true;
    QTest::newRow("GnuTLS without a CA path")
        << QStringLiteral("GnuTLS/3.7.9") << QList<int>{CURLOPT_CAPATH, CURLOPT_CAINFO} << true << false << true;
    QTest::newRow("no verification") << QStringLiteral("Schannel") << QList<int>{CURLOPT_SSL_VERIFYPEER} << false
                                     << false << false;
}

void TestTransferTrust::setUp_perBackend()
{
    QFETCH(QString, tlsText);
    QFETCH(QList<int>, refused);
    QFETCH(bool, succeeds);
    QFETCH(bool, caPath);
    QFETCH(bool, extraHanded);
    UploadTrust::Store where;
    where.folder = "/etc/ssl/certs";
    where.folderHashed = true;
    const UploadTrust trust(UploadTrust::backendOf(tlsText), where, trusted.caCertificate().toPem());
    QVERIFY(trust.backend() != UploadTrust::Backend::OwnOpenSsl);
    RecordedOptions options;
    for (const int option : refused)
        options.refused.append(CURLoption(option));
    QCOMPARE(trust.apply(options), succeeds);
    if (!succeeds)
        return;
    QVERIFY(options.taken.contains(CURLOPT_SSL_VERIFYPEER));
    QVERIFY(options.taken.contains(CURLOPT_SSL_VERIFYHOST));
    // A backend without a CA path is never asked for one.
    QCOMPARE(options.taken.contains(CURLOPT_CAPATH), caPath);
    if (!UploadTrust::takesCaPath(trust.backend()))
        QVERIFY(!options.taken.contains(CURLOPT_CAINFO));
    QCOMPARE(!options.blob.isEmpty(), extraHanded);
    if (extraHanded)
        QCOMPARE(certificatesIn(options.blob), 1);

    // The same backend named for the libcurl in the process: the upload's
    // set-up succeeds and the extra authority's server is reached.
    if (!extraHanded || !refused.isEmpty())
        return;
    UploadLibrary library = UploadLibrary::current();
    library.tlsText = tlsText;
    UploadLibrary::setCurrent(library);
    const auto reset = qScopeGuard([] { UploadLibrary::reset(); });
    UploadAccessManager manager;
    auto* body = new QBuffer;
    body->setData("bild");
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(QUrl(trusted.url(QStringLiteral("/kv5/kv5apiV2.php"))));
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(20000));
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
}

KV_TEST_MAIN(TestTransferTrust)
#include "tst_transfer_trust.moc"
