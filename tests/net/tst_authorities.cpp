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

#include <QDeadlineTimer>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QWaitCondition>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

// Set once the call under test has returned; the writer of the pipe waits
// for it, at most ten seconds.
struct Gate
{
    QMutex lock;
    QWaitCondition opened;
    bool open = false;

    void openNow()
    {
        QMutexLocker locked(&lock);
        open = true;
        opened.wakeAll();
    }
    bool waitOpen()
    {
        QMutexLocker locked(&lock);
        const QDeadlineTimer deadline(10000);
        while (!open) {
            if (!opened.wait(&lock, deadline))
                return false;
        }
        return true;
    }
};

namespace {

QList<QSslCertificate> defaultAuthorities()
{
    return QSslConfiguration::defaultConfiguration().caCertificates();
}

// A writing end of the pipe at path, or -1 while nobody has it open for
// reading.
int pipeWriter(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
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
        // A pipe stands for the file: whoever reads it has it open, and the
        // reading ends only when the test has written it.
        const QString path = dir.filePath(QStringLiteral("early-pipe.pem"));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        const QList<QSslCertificate> before = defaultAuthorities();
        Authorities::readFile(path);
        // Named as the start names it: nothing reads it while the first
        // window is built.
        QTest::qWait(300);
        QCOMPARE(pipeWriter(path), -1);
        QCOMPARE(errno, ENXIO);

        bool called = false;
        QObject context;
        Authorities::whenRead(&context, [&called] { called = true; });
        // Opened once, kept: the reader sees the end of the file only when
        // the last writer closes.
        int fd = -1;
        const QDeadlineTimer deadline(10000);
        while ((fd = pipeWriter(path)) < 0 && !deadline.hasExpired())
            QTest::qWait(10);
        QVERIFY2(fd >= 0, "nobody began reading the file");
        // The reading has begun beside this thread; the caller goes on and
        // is not called before the file and the store are read.
        QCoreApplication::processEvents();
        QVERIFY(!called);
        QCOMPARE(defaultAuthorities(), before);
        const QByteArray pem = early.caCertificate().toPem();
        QCOMPARE(::write(fd, pem.constData(), size_t(pem.size())), ssize_t(pem.size()));
        ::close(fd);
        QTRY_VERIFY_WITH_TIMEOUT(called, 20000);
        QVERIFY(defaultAuthorities().contains(early.caCertificate()));
        QCOMPARE(Authorities::extraPem(), pem);

        // Trusted already: called at once.
        bool again = false;
        Authorities::whenRead(&context, [&again] { again = true; });
        QVERIFY(again);

        // Another file, named once the reading has begun, is read at once;
        // a caller gone by then is not called.
        const QString copy = dir.filePath(QStringLiteral("early-copy.pem"));
        QVERIFY(QFile::copy(early.caFile(), copy));
        Authorities::readFile(copy);
        bool goneCalled = false;
        auto* gone = new QObject;
        Authorities::whenRead(gone, [&goneCalled] { goneCalled = true; });
        delete gone;
        bool stayed = false;
        Authorities::whenRead(&context, [&stayed] { stayed = true; });
        QVERIFY(!stayed);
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
        // A pipe stands for a file that takes its time: reading it blocks
        // until the writer below has written it, which it does only after
        // readFile() has returned.
        QCOMPARE(::mkfifo(QFile::encodeName(pipePath()).constData(), 0600), 0);
        Gate gate;
        std::atomic<bool> writtenAfterReturn{false};
        const QByteArray pem = early.caCertificate().toPem() + lab.caCertificate().toPem();
        const QByteArray labPem = lab.caCertificate().toPem();
        std::thread writer([&] {
            writtenAfterReturn = gate.waitOpen();
            // Opened once a reader has it open; never waits for ever.
            const QByteArray path = QFile::encodeName(pipePath());
            const QDeadlineTimer deadline(10000);
            int fd = -1;
            while ((fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) < 0 && !deadline.hasExpired())
                QThread::msleep(10);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, labPem.constData(), size_t(labPem.size()));
                Q_UNUSED(written)
                ::close(fd);
            }
        });
        Authorities::readFile(pipePath());
        // The upload asks for the PEM text on its own thread, before the
        // file was read: it waits for it.
        std::future<QByteArray> upload = std::async(std::launch::async, [] { return Authorities::extraPem(); });
        gate.openNow();
        writer.join();
        QVERIFY2(writtenAfterReturn, "readFile() read the file on the calling thread");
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
