// The extra certificate authority as the program's start names it: read
// beside the GUI thread, waited for by whoever needs it (Qt's requests, the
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

} // namespace

class TestAuthorities : public QObject
{
    Q_OBJECT

private:
    TestLab lab;
    QTemporaryDir dir;
    QList<QSslCertificate> before;

    QString pipePath() const { return dir.filePath(QStringLiteral("ca-pipe.pem")); }

private slots:
    void initTestCase()
    {
        // The lab is not trusted by this process: its authority is the
        // extra one under test.
        QVERIFY2(lab.start(), qPrintable(lab.errorString()));
        QVERIFY(dir.isValid());
        before = defaultAuthorities();
    }

    void fileWithoutCertificates_addsNothing()
    {
        const QString path = dir.filePath(QStringLiteral("broken.pem"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("-----BEGIN CERTIFICATE-----\nkein Zertifikat\n-----END CERTIFICATE-----\n");
        file.close();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nicht lesbar")));
        Authorities::readFile(path);
        Authorities::await();
        QVERIFY(Authorities::extraPem().isEmpty());
        // Nothing named: Qt goes on loading the system's as it needs them.
        QCOMPARE(defaultAuthorities(), before);
        Authorities::readFile(dir.filePath(QStringLiteral("missing.pem")));
        Authorities::await();
        QVERIFY(Authorities::extraPem().isEmpty());
    }

    void readFile_returnsBeforeTheFileIsRead_andTheUploadWaitsForIt()
    {
        // A pipe stands for a file that takes its time: reading it blocks
        // until the writer below has written it, which it does only after
        // readFile() has returned.
        QCOMPARE(::mkfifo(QFile::encodeName(pipePath()).constData(), 0600), 0);
        Gate gate;
        std::atomic<bool> writtenAfterReturn{false};
        const QByteArray pem = lab.caCertificate().toPem();
        std::thread writer([&] {
            writtenAfterReturn = gate.waitOpen();
            // Opened once a reader has it open; never waits for ever.
            const QByteArray path = QFile::encodeName(pipePath());
            const QDeadlineTimer deadline(10000);
            int fd = -1;
            while ((fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK)) < 0 && !deadline.hasExpired())
                QThread::msleep(10);
            if (fd >= 0) {
                const ssize_t written = ::write(fd, pem.constData(), size_t(pem.size()));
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
        QCOMPARE(Authorities::extraPem(), lab.caCertificate().toPem());
    }
};

KV_TEST_MAIN(TestAuthorities)
#include "tst_authorities.moc"
