// A request made on the GUI thread before the authorities that the start
// named are read (as "Aufträge" clicked as soon as the window shows): it
// returns at once, the event loop goes on while the authority's file is being
// read, also with the global thread pool busy, and the request goes out once
// the file is read, trusting what it names. Its time-out counts from the
// sending, not from the wait.
//
// The rows share the one Authorities object of the process and run in their
// order: the first before anything was read, the second with a file named
// once the reading had begun.

#include "KvKit.h"

#include "Authorities.h"
#include "HttpRequestWorker.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

class TestRequestBeforeAuthorities : public QObject
{
    Q_OBJECT

private:
    // Not trusted by this process: each row's authority is named as the
    // start names the build's extra one.
    TestLab first;
    TestLab second;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        first.setAuthorityName(QStringLiteral("KalvoraV5 Test First CA"));
        QVERIFY2(first.start(), qPrintable(first.errorString()));
        second.setAuthorityName(QStringLiteral("KalvoraV5 Test Second CA"));
        QVERIFY2(second.start(), qPrintable(second.errorString()));
        QVERIFY(dir.isValid());
    }

    void requestWaitsWithoutHoldingTheEventLoop_data()
    {
        QTest::addColumn<bool>("poolBusy");
        QTest::addColumn<bool>("secondLab");
        // Nothing read yet; every thread of the global pool blocked.
        QTest::newRow("store not read, global pool busy") << true << false;
        // The store read, a file named since (read at once) not yet.
        QTest::newRow("file named later, global pool free") << false << true;
    }

    void requestWaitsWithoutHoldingTheEventLoop()
    {
        QFETCH(bool, poolBusy);
        QFETCH(bool, secondLab);
        TestLab& lab = secondLab ? second : first;

        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore hold;
        int blockers = 0;
        const auto releasePool = qScopeGuard([&] {
            hold.release(blockers);
            pool->waitForDone();
        });
        if (poolBusy) {
            blockers = pool->maxThreadCount();
            for (int i = 0; i < blockers; ++i)
                pool->start([&hold] { hold.acquire(); });
            QTRY_COMPARE_WITH_TIMEOUT(pool->activeThreadCount(), blockers, 10000);
        }

        // The authority's file takes its time: it is read only when the test
        // lets it.
        const QString path = dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_') + ".pem");
        kvtest::SlowFile file(path, lab.caCertificate().toPem(), 30000);
        QVERIFY(file.created());
        Authorities::readFile(path);

        lab.setReply(QStringLiteral("/kv5/kv5apiV2.php"),
                     LabReply::json(QVariantMap{{QStringLiteral("action"), QStringLiteral("kv5auftraege")}}));
        // Shorter than the wait below: the wait does not use it up.
        const int timeoutMs = 3000;
        HttpRequestWorker worker(nullptr, timeoutMs);
        QSignalSpy finished(&worker, &HttpRequestWorker::on_execution_finished);
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();

        HttpRequestInput input(lab.url(QStringLiteral("/kv5/kv5apiV2.php")), QStringLiteral("PUT"));
        input.add_json(QJsonDocument(QJsonObject{{QStringLiteral("action"), QStringLiteral("kv5auftraege")}}));
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        worker.execute(&input);
        // Back before the file was read: not read on this thread, nor waited
        // for here.
        QVERIFY2(!file.textSent(), "execute() waited for the authority's file");

        // The file is being read beside this thread while the event loop
        // goes on, for longer than the request's time-out.
        QTRY_VERIFY_WITH_TIMEOUT(file.readerSeen(), 10000);
        const int ticksBefore = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(sinceRequest.elapsed() > timeoutMs + 500, 20000);
        QVERIFY2(ticks - ticksBefore >= 20, qPrintable(QString::number(ticks - ticksBefore)));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(lab.requestCount(), 0);

        // Read: the request goes out and the lab, known only by that file,
        // is trusted.
        file.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY2(worker.errorType == QNetworkReply::NoError, qPrintable(worker.errorText));
        QCOMPARE(QJsonDocument::fromJson(worker.response).object().value(QStringLiteral("action")).toString(),
                 QStringLiteral("kv5auftraege"));
        QCOMPARE(lab.requestCount(), 1);
        QCOMPARE(lab.lastRequest().method, QStringLiteral("PUT"));
    }
};

KV_TEST_MAIN(TestRequestBeforeAuthorities)
#include "tst_requestbeforeauthorities.moc"
