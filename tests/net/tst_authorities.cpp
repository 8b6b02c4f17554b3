// The extra certificate authority as the program's start names it: read
// only once something needs it, beside the GUI thread, waited for by whoever
// needs it (Qt's requests, the content refresh after the first paint, the
// picture upload's PEM text on its own thread), installed once beside the
// system's authorities.
//
// The functions share the one Authorities object of the process and run in
// their order.

#include "KvKit.h"

#include "Authorities.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <chrono>
#include <future>

namespace {

QList<QSslCertificate> defaultAuthorities()
{
    return QSslConfiguration::defaultConfiguration().caCertificates();
}

} // namespace

class TestAuthorities : public QObject
{
    Q_OBJECT

private:
    TestLab lab;
    TestLab early; // its authority is named first, at the "start"
    QTemporaryDir dir;

    QString pipePath() const { return dir.filePath(QStringLiteral("ca-pipe.pem")); }

private slots:
    void initTestCase()
    {
        // The lab is not trusted by this process: its authority is the
        // extra one under test.
        QVERIFY2(lab.start(), qPrintable(lab.errorString()));
        early.setAuthorityName(QStringLiteral("KalvoraV5 Test Early CA"));
        QVERIFY2(early.start(), qPrintable(early.errorString()));
        QVERIFY(dir.isValid());
    }

    // First, while nothing in this process has needed the authorities.
    void nothingReadUntilNeeded_thenWhenReadCallsBackOnceTrusted()
    {
        // The file takes its time: reading it ends only when the test lets
        // it.
        const QString path = dir.filePath(QStringLiteral("early-pipe.pem"));
        const QByteArray pem = early.caCertificate().toPem();
        kvtest::SlowFile file(path, pem);
        QVERIFY(file.created());
        const QList<QSslCertificate> before = defaultAuthorities();
        Authorities::readFile(path);
        // Named as the start names it: nothing reads it while the first
        // window is built.
        QTest::qWait(300);
        QVERIFY2(!file.readerSeen(), "the file was read before anything needed it");

        bool called = false;
        QObject context;
        Authorities::whenRead(&context, [&called] { called = true; });
        QTRY_VERIFY_WITH_TIMEOUT(file.readerSeen(), 10000);
        // The reading has begun beside this thread; the caller goes on and
        // is not called before the file and the store are read.
        QCoreApplication::processEvents();
        QVERIFY(!called);
        QCOMPARE(defaultAuthorities(), before);
        file.release();
        QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
        QVERIFY(defaultAuthorities().contains(early.caCertificate()));
        QCOMPARE(Authorities::extraPem(), pem);

        // Trusted already: called at once.
        bool again = false;
        Authorities::whenRead(&context, [&again] { again = true; });
        QVERIFY(again);

        // Another file, named once the reading has begun, is read at once,
        // before anything asks for it; who asks meanwhile is called once it
        // is read, a caller gone by then is not. (Its reading is held until
        // the callers have asked: a file read at once may be read before
        // that, and a caller then is called at once.)
        const QString copy = dir.filePath(QStringLiteral("early-copy.pem"));
        kvtest::SlowFile copied(copy, pem);
        QVERIFY(copied.created());
        Authorities::readFile(copy);
        QTRY_VERIFY_WITH_TIMEOUT(copied.readerSeen(), 10000);
        bool goneCalled = false;
        auto* gone = new QObject;
        Authorities::whenRead(gone, [&goneCalled] { goneCalled = true; });
        delete gone;
        bool stayed = false;
        Authorities::whenRead(&context, [&stayed] { stayed = true; });
        QCoreApplication::processEvents();
        QVERIFY(!stayed);
        copied.release();
        QTRY_VERIFY_WITH_TIMEOUT(stayed, 20000);
        QVERIFY(!goneCalled);
        QCOMPARE(Authorities::extraPem(), pem);
    }

    void fileWithoutCertificates_addsNothing()
    {
        const QList<QSslCertificate> before = defaultAuthorities();
        const QByteArray pemBefore = Authorities::extraPem();
        const QString path = dir.filePath(QStringLiteral("broken.pem"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\nkein Zertifikat\n-----END CERTIFICATE-----\n");
        file.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nicht lesbar")));
        Authorities::readFile(path);
        Authorities::await();
        QCOMPARE(Authorities::extraPem(), pemBefore);
        QCOMPARE(defaultAuthorities(), before);
        Authorities::readFile(dir.filePath(QStringLiteral("missing.pem")));
        Authorities::await();
        QCOMPARE(Authorities::extraPem(), pemBefore);
    }

    void readFile_returnsBeforeTheFileIsRead_andTheUploadWaitsForIt()
    {
        // Reading the file blocks until the test lets it, which it does
        // only after readFile() has returned.
        const QByteArray labPem = lab.caCertificate().toPem();
        kvtest::SlowFile file(pipePath(), labPem);
        QVERIFY(file.created());
        Authorities::readFile(pipePath());
        // The upload asks for the PEM text on its own thread, before the
        // file was read: it waits for it.
        std::future<QByteArray> upload = std::async(std::launch::async, [] { return Authorities::extraPem(); });
        QTRY_VERIFY_WITH_TIMEOUT(file.readerSeen(), 10000);
        QCOMPARE(upload.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
        file.release();
        const QByteArray pem = early.caCertificate().toPem() + labPem;
        QCOMPARE(upload.get(), pem);
        QCOMPARE(Authorities::extraPem(), pem);
    }

    void await_trustsTheExtraBesideTheSystemAuthorities()
    {
        Authorities::await();
        const QList<QSslCertificate> configured = defaultAuthorities();
        const QSet<QSslCertificate> listed(configured.begin(), configured.end());
        QVERIFY(listed.contains(lab.caCertificate()));
        for (const QSslCertificate& certificate : Authorities::readSystemStore())
            QVERIFY2(listed.contains(certificate), qPrintable(certificate.subjectDisplayName()));

        // Qt's stack now reaches the lab.
        lab.setReply(QStringLiteral("/ping"), LabReply::json(QVariantMap{{QStringLiteral("ok"), true}}));
        QNetworkAccessManager manager;
        QNetworkReply* reply = manager.get(QNetworkRequest(QUrl(lab.url(QStringLiteral("/ping")))));
        QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(sslErrors.count(), 0);
        delete reply;
    }

    void sameFileAgain_trustedOnce()
    {
        const int count = int(defaultAuthorities().size());
        const QString copy = dir.filePath(QStringLiteral("ca-copy.pem"));
        QVERIFY(QFile::copy(lab.caFile(), copy));
        Authorities::readFile(copy);
        Authorities::await();
        QCOMPARE(int(defaultAuthorities().size()), count);
        QCOMPARE(Authorities::extraPem(), early.caCertificate().toPem() + lab.caCertificate().toPem());
    }
};

KV_TEST_MAIN(TestAuthorities)
#include "tst_authorities.moc"
