// The system's store named by the environment in a build without an extra
// authority. Qt's stack by itself reads folders of its own and ignores
// SSL_CERT_FILE and SSL_CERT_DIR, while the picture upload follows them; so
// the start, which then names no file, still has Qt's default configuration
// list that store as OpenSSL reads it, and the order API's requests
// (HttpRequestWorker) trust what the upload trusts: here the file that
// SSL_CERT_FILE names in place of OpenSSL's default file, and OpenSSL's
// default folder kept (both made by the test).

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
    TestLab namedFile;
    TestLab defaultFile;
    TestLab defaultFolder;
    TestLab stranger;
    QTemporaryDir dir;

    TestLab& lab(const QString& name)
    {
        return name == QLatin1String("named file")       ? namedFile
               : name == QLatin1String("default file")   ? defaultFile
               : name == QLatin1String("default folder") ? defaultFolder
                                                         : stranger;
    }

private slots:
    void initTestCase()
    {
        namedFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Named File CA"));
        defaultFile.setAuthorityName(QStringLiteral("KalvoraV5 Test Default File CA"));
        defaultFolder.setAuthorityName(QStringLiteral("KalvoraV5 Test Default Folder CA"));
        for (TestLab* each : {&namedFile, &defaultFile, &defaultFolder, &stranger}) {
            QVERIFY2(each->start(), qPrintable(each->errorString()));
            each->setReply(QStringLiteral("/ping"), LabReply::json(QVariantMap{{QStringLiteral("ok"), true}}));
        }
        QVERIFY(dir.isValid());
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("default.pem")), {defaultFile.caCertificate()}));
        QVERIFY(kvtest::writeHashedFolder(dir.filePath(QStringLiteral("certs")), {defaultFolder.caCertificate()}));
        QVERIFY(kvtest::writeBundle(dir.filePath(QStringLiteral("named.pem")), {namedFile.caCertificate()}));
        Authorities::setDefaultStore(QFile::encodeName(dir.filePath(QStringLiteral("default.pem"))),
                                     QFile::encodeName(dir.filePath(QStringLiteral("certs"))));
        qputenv("SSL_CERT_FILE", QFile::encodeName(dir.filePath(QStringLiteral("named.pem"))));
        qunsetenv("SSL_CERT_DIR");
        // The start of a build that names no extra authority file.
        Authorities::readFile(QString());
    }

    void orderApi_trustsWhatOpenSslReads_data()
    {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("the file SSL_CERT_FILE names") << QStringLiteral("named file") << true;
        QTest::newRow("OpenSSL's default folder, kept") << QStringLiteral("default folder") << true;
        QTest::newRow("OpenSSL's default file, replaced") << QStringLiteral("default file") << false;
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

    void defaultConfiguration_listsTheStoreAlone()
    {
        Authorities::await();
        const QList<QSslCertificate> configured = QSslConfiguration::defaultConfiguration().caCertificates();
        const QSet<QSslCertificate> listed(configured.begin(), configured.end());
        const QList<QSslCertificate> store = Authorities::readSystemStore();
        QCOMPARE(listed, QSet<QSslCertificate>(store.begin(), store.end()));
        QVERIFY(Authorities::extraPem().isEmpty());
    }
};

KV_TEST_MAIN(TestAuthoritiesEnvironment)
#include "tst_authorities_environment.moc"
