// The system's store as OpenSSL reads it, which the picture upload's libcurl
// trusts: Qt's stack by itself reads folders of its own, every ".pem" and
// ".crt" file in them, and ignores SSL_CERT_FILE and SSL_CERT_DIR; so the
// start has Qt's default configuration list that store as OpenSSL reads it,
// and the order API's requests (HttpRequestWorker) trust what the upload
// trusts. OpenSSL's default file and folder are made by the test
// (Authorities::setDefaultStore), never the machine's.
//
// KV_AUTHORITIES_STORE chooses the case:
// - unset: a build without an extra authority; SSL_CERT_FILE names a file
//   in place of OpenSSL's default file, OpenSSL's default folder is kept;
// - "default": a build with an extra authority (as the demo's), neither
//   variable set: OpenSSL's default store, where Qt's stack reads OpenSSL's
//   folders. An authority put into the folder as a ".pem" or ".crt" without
//   its hashed name counts for nothing there.

#include "KvKit.h"

#include "Authorities.h"
#include "HttpRequestWorker.h"

#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>

class TestAuthoritiesEnvironment : public QObject
{
    Q_OBJECT

private:
    TestLab extra;         // the build's extra authority ("default" only)
    TestLab namedFile;     // in the file SSL_CERT_FILE names
    TestLab defaultFile;   // in OpenSSL's default file
    TestLab defaultFolder; // under its hashed name in OpenSSL's default folder
    TestLab loosePem;      // in that folder as "local-ca.pem", no hashed name
    TestLab looseCrt;      // in that folder as "local-ca.crt", no hashed name
    TestLab stranger;      // in no store
    QTemporaryDir dir;

    static bool defaultCase() { return qEnvironmentVariable("KV_AUTHORITIES_STORE") == QLatin1String("default"); }

    TestLab& lab(const QString& name)
    {
        return name == QLatin1String("extra")            ? extra
               : name == QLatin1String("named file")     ? namedFile
               : name == QLatin1String("default file")   ? defaultFile
               : name == QLatin1String("default folder") ? defaultFolder
               : name == QLatin1String("loose pem")      ? loosePem
               : name == QLatin1String("loose crt")      ? looseCrt
                                                         : stranger;
    }

private slots:
    void initTestCase()
    {
        if (defaultCase() && !Authorities::openSslStoreByDefault())
            QSKIP("Qt's stack reads the platform's own store here");
        namedFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Named File CA"));
        defaultFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Default File CA"));
        defaultFolder.setAuthorityName(QStringLiteral("KalvoraV5 Test Default Folder CA"));
        loosePem.setAuthorityName(QStringLiteral("KalvoraV5 Test Loose PEM CA"));
        looseCrt.setAuthorityName(QStringLiteral("KalvoraV5 Test Loose CRT CA"));
        for (TestLab* each : {&extra, &namedFile, &defaultFile, &defaultFolder, &loosePem, &looseCrt, &stranger}) {
            QVERIFY2(each->start(), qPrintable(each->errorString()));
            each->setReply(QStringLiteral("/ping"), LabReply::json(QVariantMap{{QStringLiteral("ok"), true}}));
        }
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("certs"));
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("default.pem")), {defaultFile.caCertificate()}));
        QVERIFY(kvtest::writeHashedFolder(folder, {defaultFolder.caCertificate()}));
        // Put there by hand, without the system's tool that makes the
        // hashed names.
        QVERIFY(kvtest::writeBundle(QDir(folder).filePath(QStringLiteral("local-ca.pem")), {loosePem.caCertificate()}));
        QVERIFY(kvtest::writeBundle(QDir(folder).filePath(QStringLiteral("local-ca.crt")), {looseCrt.caCertificate()}));
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("named.pem")), {namedFile.caCertificate()}));
        Authorities::setDefaultStore(QFile::encodeName(dir.filePath(QStringLiteral("default.pem"))),
                                     QFile::encodeName(folder));
        qunsetenv("SSL_CERT_DIR");
        if (defaultCase()) {
            qunsetenv("SSL_CERT_FILE");
            // The start of a build that names an extra authority file.
            Authorities::readFile(extra.caFile());
        } else {
            qputenv("SSL_CERT_FILE", QFile::encodeName(dir.filePath(QStringLiteral("named.pem"))));
            // The start of a build that names no extra authority file.
            Authorities::readFile(QString());
        }
    }

    void orderApi_trustsWhatOpenSslReads_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("accepted");
        const bool byDefault = defaultCase();
        QTest::newRow("the extra authority") << QStringLiteral("extra") << byDefault;
        QTest::newRow("the file SSL_CERT_FILE names") << QStringLiteral("named file") << !byDefault;
        QTest::newRow("OpenSSL's default file") << QStringLiteral("default file") << byDefault;
        QTest::newRow("OpenSSL's default folder, hashed name") << QStringLiteral("default folder") << true;
        QTest::newRow("a .pem in the folder without its hashed name") << QStringLiteral("loose pem") << false;
        QTest::newRow("a .crt in the folder without its hashed name") << QStringLiteral("loose crt") << false;
        QTest::newRow("an authority in no store") << QStringLiteral("unknown") << false;
    }

    void orderApi_trustsWhatOpenSslReads()
    {
        QFETCH(QString, authority);
        QFETCH(bool, accepted);
        TestLab& server = lab(authority);
        server.clearRequests();
        HttpRequestWorker worker(nullptr, 20000);
        HttpRequestInput input(server.url(QStringLiteral("/ping")), QStringLiteral("GET"));
        QSignalSpy finished(&worker, &HttpRequestWorker::on_execution_finished);
        worker.execute(&input);
        QVERIFY(finished.count() > 0 || finished.wait(20000));
        if (accepted) {
            QVERIFY2(worker.errorType == QNetworkReply::NoError, qPrintable(worker.errorText));
            QCOMPARE(server.requestCount(), 1);
        } else {
            QCOMPARE(worker.errorType, QNetworkReply::SslHandshakeFailedError);
            QCOMPARE(server.requestCount(), 0);
        }
    }

    void defaultConfiguration_listsTheStoreAndTheExtraAlone()
    {
        const Authorities::Store store = Authorities::systemStore();
        QCOMPARE(store.named, !defaultCase());
        QVERIFY(store.byOpenSsl);
        Authorities::await();
        const QList<QSslCertificate> configured = QSslConfiguration::defaultConfiguration().caCertificates();
        const QList<QSslCertificate> read = Authorities::readSystemStore();
        QSet<QSslCertificate> expected(read.begin(), read.end());
        if (defaultCase()) {
            QCOMPARE(expected, (QSet<QSslCertificate>{defaultFile.caCertificate(), defaultFolder.caCertificate()}));
            QCOMPARE(Authorities::extraPem(), extra.caCertificate().toPem());
            expected.insert(extra.caCertificate());
        } else {
            QCOMPARE(expected, (QSet<QSslCertificate>{namedFile.caCertificate(), defaultFolder.caCertificate()}));
            QVERIFY(Authorities::extraPem().isEmpty());
        }
        QCOMPARE(QSet<QSslCertificate>(configured.begin(), configured.end()), expected);
    }
};

KV_TEST_MAIN(TestAuthoritiesEnvironment)
#include "tst_authorities_environment.moc"
