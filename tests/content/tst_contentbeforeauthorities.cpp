// The content client asked on the GUI thread before the authorities that the
// start named are read (as "Warenkorb" clicked or a product started as soon
// as the window shows): the call returns at once, the event loop goes on
// while the authority's file is being read, no request leaves before, and
// once the file is read the requests go out, trusting what it names, and
// the content arrives.

#include "KvKit.h"

#include "Authorities.h"
#include "ContentApi.h"
#include "StrapiCache.h"
#include "StrapiClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimer>

class TestContentBeforeAuthorities : public QObject
{
    Q_OBJECT

private:
    // Not trusted by this process: its authority is named as the start
    // names the build's extra one.
    TestLab lab;
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY2(lab.start(), qPrintable(lab.errorString()));
        QVERIFY(dir.isValid());
    }

    void refreshAsked_returnsAtOnce_andGoesOutOnceRead()
    {
        ContentApi api(lab);
        // The authority's file takes its time: it is read only when the test
        // lets it.
        kvtest::SlowFile file(dir.filePath(QStringLiteral("ca.pem")), lab.caCertificate().toPem(), 30000);
        QVERIFY(file.created());
        Authorities::readFile(dir.filePath(QStringLiteral("ca.pem")));

        StrapiClient client(lab.url(QStringLiteral("/api")), ContentApi::buildToken());
        QSignalSpy finished(&client, &StrapiClient::refreshFinished);
        QSignalSpy settings(&client, &StrapiClient::settingsUpdated);
        QSignalSpy menu(&client, &StrapiClient::menuUpdated);
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
        ticker.start();

        client.refreshAll(false);
        // Back before the file was read: not read on this thread, nor waited
        // for here.
        QVERIFY2(!file.textSent(), "the content client waited for the authority's file");
        QVERIFY(client.pendingCount() > 0);

        // The file is being read beside this thread; the event loop goes on
        // and nothing leaves meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(file.readerSeen(), 10000);
        QElapsedTimer reading;
        reading.start();
        const int ticksBefore = ticks;
        QTRY_VERIFY_WITH_TIMEOUT(reading.elapsed() > 1500, 20000);
        QVERIFY2(ticks - ticksBefore >= 20, qPrintable(QString::number(ticks - ticksBefore)));
        QCOMPARE(lab.requestCount(), 0);
        QCOMPARE(finished.count(), 0);

        // Read: the requests go out to the lab, known only by that file.
        file.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.first().first().toBool(), false); // no request failed
        QCOMPARE(settings.count(), 1);
        QVERIFY(menu.count() >= 1);
        QVERIFY(StrapiCache::settings().loaded);
        QVERIFY(lab.requestCount() > 0);
        QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().contains(lab.caCertificate()));
    }
};

KV_TEST_MAIN(TestContentBeforeAuthorities)
#include "tst_contentbeforeauthorities.moc"
