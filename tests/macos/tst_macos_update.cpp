// The software update: the user driver's answers and reports, the feed
// redirection, the feed, signatures and archives, and "--update-check" run
// as a separate process on a copy of the program in a temporary bundle,
// with the feed and the signed archives in the test lab.

#include "KvKit.h"
#include "UpdateLab.h"

#include "AppUpdater.h"
#include "UpdateArchive.h"
#include "UpdateFeed.h"
#include "UpdateServer.h"
#include "UpdateSignature.h"

#include "KalvoraConfig.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// A missing or unreadable file gives the same empty result as an empty one. The wait for the
// recorder log uses this to poll a file that may not exist yet.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders first, because opening a file for writing does not. A partial
// write counts as failure.
bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The equality operator lets QCOMPARE check a whole list of progress reports at once, including
// their order and number.
struct Report
{
    qint64 done;
    qint64 total;
    QString phase;
    bool operator==(const Report& other) const
    {
        return done == other.done && total == other.total && phase == other.phase;
    }
};

// The build's bundle settings: the public key the program is built with.
QByteArray buildPublicKey()
{
    // A missing file, broken JSON or an absent key all end in an empty array, which initTestCase()
    // turns into a clear message.
    return QJsonDocument::fromJson(readFile(updatelab::settingsFile()))
        .object()
        .value(QStringLiteral("publicKey"))
        .toString()
        .toLatin1();
}

// Changes only the feed address and keeps the build's own public key, so the copied program checks
// signatures against the same key as the build.
QByteArray settingsFor(const QString& feed)
{
    QJsonObject settings{{QStringLiteral("feed"), feed}, {QStringLiteral("publicKey"), QString::fromLatin1(buildPublicKey())}};
    return QJsonDocument(settings).toJson();
}

// A copy of the program in bin/ of a temporary bundle with its settings in
// Resources/.
struct TempBundle
{
    QTemporaryDir root;
    QString executable;

    // Without settings the bundle has no feed, the case check_notAvailable() needs. The file
    // old.txt is a marker: it must vanish with a successful installation and survive a refused
    // one.
    explicit TempBundle(const QString& feed, bool withSettings = true)
    {
        executable = QDir(root.path()).filePath(QStringLiteral("bin/KalvoraV5"));
        // QFile::copy() does not create folders, so bin/ has to exist before the copy.
        QDir().mkpath(QFileInfo(executable).absolutePath());
        QFile::copy(updatelab::program(), executable);
        QFile::setPermissions(executable, QFile::permissions(executable) | QFile::ExeOwner);
        if (withSettings)
            writeFile(resources(QStringLiteral("KalvoraUpdate.json")), settingsFor(feed));
        writeFile(resources(QStringLiteral("old.txt")), "alt");
    }
    QString resources(const QString& name) const
    {
        return QDir(root.path()).filePath(QStringLiteral("Resources/") + name);
    }
    QString home() const { return QDir(root.path()).filePath(QStringLiteral("home")); }
    QString recorderLog() const { return QDir(root.path()).filePath(QStringLiteral("recorder.log")); }
};

// The defaults describe a run that never started or was killed at the time limit, so callers check
// finished before they trust exitCode.
struct RunResult
{
    bool finished = false;
    int exitCode = -1;
    QString output;
};

// An invalid feedOverride leaves the variable unset, while a valid but empty one sets it to an
// empty string. The tests need both cases. All home and XDG folders point into the temporary
// bundle, so a run neither reads nor changes the user's own settings.
RunResult runUpdateCheck(const TempBundle& bundle, const QVariant& feedOverride, int timeoutMs = 60000)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = bundle.home();
    QDir().mkpath(home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("KV_RECORDER_LOG"), bundle.recorderLog());
    // The copied environment may already carry a redirection, which would replace the bundle's
    // feed unnoticed.
    env.remove(QStringLiteral("KALVORA_UPDATE_FEED"));
    if (feedOverride.isValid())
        env.insert(QStringLiteral("KALVORA_UPDATE_FEED"), feedOverride.toString());

    QProcess process;
    process.setProcessEnvironment(env);
    // One stream for both channels, so the checks find a message wherever the program printed it.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(bundle.executable, {QStringLiteral("--update-check")});
    RunResult result;
    if (!process.waitForStarted(5000))
        return result;
    // Leaves the process id of the old program next to the recorder log, whose line is later
    // expected to say oldRunning=0.
    writeFile(bundle.recorderLog() + QStringLiteral(".pid"), QByteArray::number(process.processId()));
    // The lab lives in this process: keep its event loop turning.
    QElapsedTimer timer;
    timer.start();
    // A single long waitForFinished() would block the lab's replies and the program would wait for
    // its feed until the time limit. Short turns of about 20 ms serve both sides.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        process.waitForFinished(20);
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        // A crash also ends the process but leaves finished false, so it cannot pass for an
        // ordinary exit code.
        result.finished = process.exitStatus() == QProcess::NormalExit;
        result.exitCode = process.exitCode();
    }
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

// Packs the recorder under the program's own name. After the installation the relaunch therefore
// starts the recorder, which leaves a log line instead of running the application.
UpdateArchive::File recorderFile()
{
    return {QStringLiteral("bin/KalvoraV5"), readFile(updatelab::recorder()), 0755};
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void driver_download();
    void driver_extraction_data();
    void driver_extraction();
    void driver_failures_data();
    void driver_failures();
    void delegate_feed_data();
    void delegate_feed();
    void feed_choose_data();
    void feed_choose();
    void feed_notRss();
    void signature();
    void archive_refusesUnsafeEntries_data();
    void archive_refusesUnsafeEntries();

    void check_installsAndRelaunches();
    void check_noNewerRelease();
    void check_feedAddress_data();
    void check_feedAddress();
    void check_refusedDownload_data();
    void check_refusedDownload();
    void check_notAvailable();
    void check_timeout();
    void quitSequence_waitsForWindowsThenEnds();

    void quitSequence_runsOnce();

private:
    // The server is built on the lab and has to go first. Members are destroyed in reverse order,
    // so m_lab must stay declared above m_server.
    TestLab m_lab;
    std::unique_ptr<UpdateServer> m_server;
};

void TestUpdate::initTestCase()
{
    // Both keys are checked up front: without them the later tests would fail with misleading
    // signature errors.
    QVERIFY2(!buildPublicKey().isEmpty(), "the bundle settings of the build are missing");
    QVERIFY2(!UpdateServer::demoPrivateKey().isEmpty(), "the build has no demo key");
    // Clears what an earlier run left in the lab's folder before the lab starts on it.
    QDir(updatelab::dir()).removeRecursively();
    QVERIFY2(m_lab.start(0, updatelab::dir()), qPrintable(m_lab.errorString()));
    m_lab.trustInThisProcess();
    m_server = std::make_unique<UpdateServer>(m_lab);
}

// Releases and recorded requests are dropped before each test, so exact request counts refer to
// one test alone.
void TestUpdate::init()
{
    m_server->clear();
    m_lab.clearRequests();
}

void TestUpdate::driver_download()
{
    KVUserDriver driver;
    QList<Report> reports;
    driver.onProgress = [&reports](qint64 done, qint64 total, const QString& phase) {
        reports.append({done, total, phase});
    };
    // Starts with a different value, so the comparison below proves that the callback ran.
    UpdateFramework::UpdateChoice answer = UpdateFramework::UpdateChoice::Dismiss;
    // A leftover count from an earlier download, which showUpdateFound() has to reset to 0.
    driver.receivedLength = 77;
    driver.showUpdateFound(UpdateFeed::Item(), [&answer](UpdateFramework::UpdateChoice choice) { answer = choice; });
    QCOMPARE(int(answer), int(UpdateFramework::UpdateChoice::Install));
    QCOMPARE(driver.receivedLength, 0);
    // Without an announced length the total is 0.
    driver.showDownloadReceivedData(10);
    // The announced length also restarts the count: the 10 bytes before it are not added, so the
    // next report says 300, not 310. The following 700 bytes bring it to 1000.
    driver.showDownloadExpectedContentLength(1000);
    driver.showDownloadReceivedData(300);
    driver.showDownloadReceivedData(700);
    QCOMPARE(reports, (QList<Report>{{10, 0, "download"}, {300, 1000, "download"}, {1000, 1000, "download"}}));
}

void TestUpdate::driver_extraction_data()
{
    QTest::addColumn<double>("share");
    QTest::addColumn<qint64>("done");
    // The share is scaled to 1000 and cut off, not rounded: 0.3756 gives 375.6 and is reported as
    // 375.
    QTest::newRow("37.56 %") << 0.3756 << qint64(375);
    QTest::newRow("start") << 0.0 << qint64(0);
    QTest::newRow("end") << 1.0 << qint64(1000);
}

void TestUpdate::driver_extraction()
{
    QFETCH(double, share);
    QFETCH(qint64, done);
    KVUserDriver driver;
    QList<Report> reports;
    driver.onProgress = [&reports](qint64 d, qint64 t, const QString& phase) { reports.append({d, t, phase}); };
    // Starting to unpack reports 0 of 0, as no share is known yet. The later reports have a fixed
    // total of 1000.
    driver.showDownloadDidStartExtractingUpdate();
    driver.showExtractionReceivedProgress(share);
    QCOMPARE(reports, (QList<Report>{{0, 0, "extract"}, {done, 1000, "extract"}}));
}

void TestUpdate::driver_failures_data()
{
    QTest::addColumn<bool>("notFound");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("message");
    // An empty description falls back to a general text that differs for "not found" and "error";
    // a given description is passed on unchanged.
    QTest::newRow("no update, no text") << true << "" << "Kein Update gefunden.";
    QTest::newRow("no update, own text") << true << "Sie haben die neueste Version." << "Sie haben die neueste Version.";
    QTest::newRow("error, no text") << false << "" << "Update fehlgeschlagen.";
    QTest::newRow("error, own text") << false << "Die Signatur des Updates ist ungültig."
                                     << "Die Signatur des Updates ist ungültig.";
}

void TestUpdate::driver_failures()
{
    QFETCH(bool, notFound);
    QFETCH(QString, description);
    QFETCH(QString, message);
    KVUserDriver driver;
    QStringList messages;
    driver.onFailed = [&messages](const QString& text) { messages.append(text); };
    int acknowledged = 0;
    if (notFound)
        driver.showUpdateNotFound(description, [&acknowledged] { ++acknowledged; });
    else
        driver.showUpdaterError(description, [&acknowledged] { ++acknowledged; });
    QCOMPARE(messages, QStringList{message});
    // The updater waits for this callback, so it has to come exactly once, even though the message
    // has already gone to onFailed.
    QCOMPARE(acknowledged, 1);
}

void TestUpdate::delegate_feed_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("feed");
    // An empty address means "no redirection", so the feed from the bundle's settings stays in
    // force.
    QTest::newRow("unset") << QVariant() << "";
    QTest::newRow("empty counts as unset") << QVariant(QString()) << "";
    QTest::newRow("set") << QVariant(QStringLiteral("https://example.org/feed.xml")) << "https://example.org/feed.xml";
}

void TestUpdate::delegate_feed()
{
    QFETCH(QVariant, value);
    QFETCH(QString, feed);
    if (value.isValid())
        qputenv("KALVORA_UPDATE_FEED", value.toString().toUtf8());
    else
        qunsetenv("KALVORA_UPDATE_FEED");
    KVUpdaterDelegate delegate;
    QCOMPARE(delegate.feedUrlString(), feed);
    // The variable belongs to the whole process and would otherwise reach the tests that follow.
    qunsetenv("KALVORA_UPDATE_FEED");
}

void TestUpdate::feed_choose_data()
{
    QTest::addColumn<QStringList>("versions"); // "version" or "version@minimum system"
    QTest::addColumn<QString>("chosen");
    // The highest version stands in the middle, so taking simply the first or the last entry would
    // fail.
    QTest::newRow("newest above") << QStringList{"5.2.22", "5.3.0", "5.2.21"} << "5.3.0";
    // The list contains the installed version 5.2.21 itself: an equal version is not an update.
    QTest::newRow("nothing newer") << QStringList{"5.2.21", "5.2.20", "5.1"} << "";
    // 6.0 needs system 99.0 but the test reports 14.5, so it is skipped and the next best, 5.2.30,
    // is chosen.
    QTest::newRow("system too old") << QStringList{"6.0@99.0", "5.2.30"} << "5.2.30";
    QTest::newRow("system new enough") << QStringList{"6.0@1.0", "5.2.30"} << "6.0";
    QTest::newRow("empty feed") << QStringList{} << "";
}

void TestUpdate::feed_choose()
{
    QFETCH(QStringList, versions);
    QFETCH(QString, chosen);
    QList<UpdateFeed::Item> items;
    for (const QString& text : versions) {
        UpdateFeed::Item item;
        item.version = text.section(QLatin1Char('@'), 0, 0);
        item.minimumSystemVersion = text.section(QLatin1Char('@'), 1, 1);
        item.url = QUrl(QStringLiteral("https://127.0.0.1/updates/%1.zip").arg(item.version));
        item.length = 42;
        item.signature = QByteArray(64, 'x');
        items.append(item);
    }
    // Through the written and parsed document.
    QList<UpdateFeed::Item> parsed;
    QString error;
    // Writing and parsing before choosing also shows that address, length and signature survive
    // the trip through the document.
    QVERIFY(UpdateFeed::parse(UpdateFeed::write(QStringLiteral("KalvoraV5"), items), &parsed, &error));
    QCOMPARE(parsed.size(), items.size());
    UpdateFeed::Item found;
    // Every row is judged as version 5.2.21 installed on system 14.5.
    const bool any = UpdateFeed::chooseUpdate(parsed, QStringLiteral("5.2.21"), QStringLiteral("14.5"), &found);
    QCOMPARE(any, !chosen.isEmpty());
    if (any) {
        QCOMPARE(found.version, chosen);
        QCOMPARE(found.url, QUrl(QStringLiteral("https://127.0.0.1/updates/%1.zip").arg(chosen)));
        QCOMPARE(found.length, qint64(42));
        QCOMPARE(found.signature, QByteArray(64, 'x'));
    }
}

void TestUpdate::feed_notRss()
{
    QList<UpdateFeed::Item> items;
    QString error;
    // Well-formed markup that is not a feed, such as an error page, must be refused just like text
    // that is not XML.
    QVERIFY(!UpdateFeed::parse("<html><body>404</body></html>", &items, &error));
    QVERIFY(!UpdateFeed::parse("not xml at all", &items, &error));
    QVERIFY(!error.isEmpty());
}

void TestUpdate::signature()
{
    QByteArray privateKey;
    QByteArray publicKey;
    QVERIFY(UpdateSignature::generateKeyPair(&privateKey, &publicKey));
    const QByteArray data("the whole release archive");
    const QByteArray signature = UpdateSignature::sign(data, privateKey);
    QCOMPARE(signature.size(), 64);
    QVERIFY(UpdateSignature::verify(data, signature, publicKey));
    // A single added byte must already break the signature.
    QVERIFY(!UpdateSignature::verify(data + "!", signature, publicKey));
    QByteArray otherPrivate;
    QByteArray otherPublic;
    QVERIFY(UpdateSignature::generateKeyPair(&otherPrivate, &otherPublic));
    // A valid signature from another key pair must not be accepted either; what counts is the key
    // in the bundle.
    QVERIFY(!UpdateSignature::verify(data, signature, otherPublic));
    // A signature one byte short must be refused for its length and not be read past its end.
    QVERIFY(!UpdateSignature::verify(data, signature.left(63), publicKey));
}

void TestUpdate::archive_refusesUnsafeEntries_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("parent folder") << "../escape.txt";
    // Begins inside the target but climbs out again: "bin/.." is the target itself, and the second
    // ".." is its parent.
    QTest::newRow("deeper parent") << "bin/../../escape.txt";
    QTest::newRow("absolute") << "/tmp/escape.txt";
}

void TestUpdate::archive_refusesUnsafeEntries()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    // The harmless entry comes first on purpose. An unpacker that checks each name only when
    // writing it would already have created bin/ok.txt.
    const QByteArray zip = UpdateArchive::pack({{QStringLiteral("bin/ok.txt"), "ok", 0644}, {name, "evil", 0644}});
    QVERIFY(!zip.isEmpty());
    const QString archive = dir.filePath(QStringLiteral("a.zip"));
    QVERIFY(writeFile(archive, zip));
    // Nested one level deep, so "../escape.txt" would land in inner/, still within the temporary
    // folder where the test can look for it.
    const QString target = dir.filePath(QStringLiteral("inner/target"));
    QString error;
    QVERIFY(!UpdateArchive::unpack(archive, target, {}, &error));
    QVERIFY(error.contains(QStringLiteral("refused")));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("inner/escape.txt"))));
    QVERIFY(!QFile::exists(target + QStringLiteral("/bin/ok.txt"))); // nothing written before the check
}

void TestUpdate::check_installsAndRelaunches()
{
    TempBundle bundle(m_server->feedUrl());
    UpdateServer::Release release;
    release.version = QStringLiteral("9.0.0");
    // The installation replaces the old Resources as a whole, so the release brings its own
    // settings file.
    release.files = {recorderFile(),
                     {QStringLiteral("Resources/KalvoraUpdate.json"), settingsFor(m_server->feedUrl()), 0644},
                     {QStringLiteral("Resources/neu.txt"), "neu", 0644}};
    const QByteArray archive = m_server->addRelease(release);

    const RunResult run = runUpdateCheck(bundle, QVariant());
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] available: true")), qPrintable(run.output));
    // The archive's size stands on both sides: the last download report must have reached the
    // announced length.
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] progress \"download\" %1 / %1").arg(archive.size())),
             qPrintable(run.output));
    QVERIFY(run.output.contains(QStringLiteral("[update-check] progress \"extract\" 1000 / 1000")));
    QVERIFY(run.output.contains(QStringLiteral("[update-check] progress \"install\" 0 / 0")));
    QVERIFY(run.output.contains(QStringLiteral("[update-check] aboutToRelaunch -")));
    QVERIFY(!run.output.contains(QStringLiteral("failed:")));

    // The new files are in place, the old ones gone.
    QCOMPARE(readFile(bundle.executable), recorderFile().data);
    QCOMPARE(readFile(bundle.resources(QStringLiteral("neu.txt"))), QByteArray("neu"));
    QVERIFY(!QFile::exists(bundle.resources(QStringLiteral("old.txt"))));
    // The working folder of the update must not stay behind in the bundle.
    QVERIFY(!QFileInfo::exists(QDir(bundle.root.path()).filePath(QStringLiteral(".KalvoraUpdate"))));

    // The installed program starts once, without arguments, after the old one ended.
    QTRY_VERIFY_WITH_TIMEOUT(!readFile(bundle.recorderLog()).isEmpty(), 15000);
    // Leaves time for a wrongly repeated start to add a second line before the lines are counted.
    QTest::qWait(300);
    const QList<QByteArray> lines = readFile(bundle.recorderLog()).trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.constFirst().startsWith("started args=0 oldRunning=0 "), lines.constFirst().constData());
}

void TestUpdate::check_noNewerRelease()
{
    TempBundle bundle(m_server->feedUrl());
    UpdateServer::Release current;
    // Offers exactly the version the program was built with, so the run must end with exit code 1
    // and without a download.
    current.version = QStringLiteral(KV_APP_VERSION);
    current.files = {recorderFile()};
    m_server->addRelease(current);
    const QByteArray before = readFile(bundle.executable);

    const RunResult run = runUpdateCheck(bundle, QVariant());
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] failed: \"Kein Update gefunden.\"")),
             qPrintable(run.output));
    // The feed has to be fetched, otherwise the same message could come from a run that never
    // asked.
    QCOMPARE(m_lab.requestsForPath(UpdateServer::feedPath()).size(), 1);
    QCOMPARE(readFile(bundle.executable), before);
    QVERIFY(QFile::exists(bundle.resources(QStringLiteral("old.txt"))));
}

void TestUpdate::check_feedAddress_data()
{
    QTest::addColumn<QVariant>("override");
    QTest::addColumn<QString>("requestedPath"); // empty: nothing is requested
    QTest::addColumn<QString>("message");
    QTest::newRow("unset: the bundle's feed") << QVariant() << UpdateServer::feedPath() << "Kein Update gefunden.";
    QTest::newRow("empty: the bundle's feed") << QVariant(QString()) << UpdateServer::feedPath()
                                              << "Kein Update gefunden.";
    // "LAB" is a placeholder that the test replaces with the lab's base address. The path exists
    // in no release, so the load fails after one request.
    QTest::newRow("redirected") << QVariant(QStringLiteral("LAB/updates/andere.xml")) << "/updates/andere.xml"
                                << "Der Update-Feed konnte nicht geladen werden";
    // An address without encryption must be refused before any connection is made, hence no
    // requested path.
    QTest::newRow("plain http is refused") << QVariant(QStringLiteral("http://127.0.0.1:9/updates/x.xml")) << ""
                                           << "nur https";
}

void TestUpdate::check_feedAddress()
{
    QFETCH(QVariant, override);
    QFETCH(QString, requestedPath);
    QFETCH(QString, message);
    // Drops the three letters and keeps the path: "LAB/updates/andere.xml" becomes the base
    // address followed by "/updates/andere.xml".
    if (override.toString().startsWith(QLatin1String("LAB")))
        override = m_lab.baseUrl().toString() + override.toString().mid(3);
    TempBundle bundle(m_server->feedUrl());
    const RunResult run = runUpdateCheck(bundle, override);
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] failed:")), qPrintable(run.output));
    QVERIFY2(run.output.contains(message), qPrintable(run.output));
    if (requestedPath.isEmpty()) {
        QCOMPARE(m_lab.requestCount(), 0);
    } else {
        // Exactly one request also shows that a failed redirection does not fall back to the
        // bundle's own feed.
        QCOMPARE(m_lab.requestCount(), 1);
        QCOMPARE(m_lab.lastRequest().path, requestedPath);
    }
}

void TestUpdate::check_refusedDownload_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("wrong signature") << "signature" << "Die Signatur des Updates ist ungültig.";
    QTest::newRow("other length announced") << "length" << "Das Update ist unvollständig";
    QTest::newRow("entry outside the bundle") << "unsafe" << "Das Update konnte nicht entpackt werden.";
    QTest::newRow("program missing") << "noprogram" << "Das Update enthält das Programm nicht.";
}

void TestUpdate::check_refusedDownload()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    TempBundle bundle(m_server->feedUrl());
    UpdateServer::Release release;
    release.version = QStringLiteral("9.0.0");
    release.files = {recorderFile(), {QStringLiteral("Resources/neu.txt"), "neu", 0644}};
    // Each kind spoils one thing in an otherwise valid release, so the message can be traced to
    // that one check.
    if (kind == QLatin1String("signature"))
        release.badSignature = true;
    // The feed announces 10 bytes while the archive is larger, since it contains a whole program.
    if (kind == QLatin1String("length"))
        release.announcedLength = 10;
    if (kind == QLatin1String("unsafe"))
        release.files.append({QStringLiteral("../escape.txt"), "evil", 0644});
    // The recorder is the first file, so removing it leaves an archive without bin/KalvoraV5.
    if (kind == QLatin1String("noprogram"))
        release.files.removeFirst();
    m_server->addRelease(release);
    const QByteArray before = readFile(bundle.executable);

    const RunResult run = runUpdateCheck(bundle, QVariant());
    QVERIFY2(run.finished, qPrintable(run.output));
    QCOMPARE(run.exitCode, 1);
    // The closing quote is left out because some messages continue after the compared part.
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] failed: \"") + message), qPrintable(run.output));
    QVERIFY(!run.output.contains(QStringLiteral("aboutToRelaunch")));
    if (kind == QLatin1String("signature") || kind == QLatin1String("length"))
        QVERIFY(!run.output.contains(QStringLiteral("progress \"extract\""))); // checked before unpacking
    // Nothing changed, the download is gone.
    QCOMPARE(readFile(bundle.executable), before);
    // old.txt still there and neu.txt absent means that the bundle was not even partly replaced.
    QVERIFY(QFile::exists(bundle.resources(QStringLiteral("old.txt"))));
    QVERIFY(!QFile::exists(bundle.resources(QStringLiteral("neu.txt"))));
    QVERIFY(!QFileInfo::exists(QDir(bundle.root.path()).filePath(QStringLiteral(".KalvoraUpdate"))));
    QVERIFY(!QFileInfo::exists(QDir(bundle.root.path()).filePath(QStringLiteral("escape.txt"))));
    // A relaunch would write its log with some delay, so its absence only means something after a
    // short wait.
    QTest::qWait(300);
    QVERIFY(!QFile::exists(bundle.recorderLog()));
}

void TestUpdate::check_notAvailable()
{
    TempBundle bundle(m_server->feedUrl(), false);
    const RunResult run = runUpdateCheck(bundle, QVariant());
    QVERIFY2(run.finished, qPrintable(run.output));
    // Exit code 2 stands for "not available" and differs from 1, a failed or empty check. Without
    // settings nothing may be requested.
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.output.contains(QStringLiteral("[update-check] available: false")), qPrintable(run.output));
    QCOMPARE(m_lab.requestCount(), 0);
}

void TestUpdate::check_timeout()
{
    // In this process: the feed never answers, the (shortened) limit ends the run.
    m_lab.stallPath(QStringLiteral("/updates/still.xml"));
    // The check runs in this process, so the redirection goes into its own environment and is
    // removed right after the call.
    qputenv("KALVORA_UPDATE_FEED", m_lab.url(QStringLiteral("/updates/still.xml")).toUtf8());
    QElapsedTimer timer;
    timer.start();
    // Exit code 3 marks the time limit. The lower bound on the elapsed time rules out an early
    // return for another reason.
    const int result = kalvoraUpdateCheck(*qApp, 500);
    qunsetenv("KALVORA_UPDATE_FEED");
    QCOMPARE(result, 3);
    QVERIFY(timer.elapsed() >= 500);
    // Confirms that the feed was really requested and the run did not time out before reaching the
    // lab.
    QVERIFY(m_lab.waitForRequests(1));
}

// Uses a separate program because the sequence ends the process it runs in. The output has to
// begin with both lines in this order: still running first, then the end of the event loop.
void TestUpdate::quitSequence_waitsForWindowsThenEnds()
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer timer;
    timer.start();
    probe.start(updatelab::quitProbe(), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
    QVERIFY(probe.waitForFinished(15000));
    const qint64 elapsed = timer.elapsed();
    const QString output = QString::fromUtf8(probe.readAll());
    // The program kept running while its window refused to close ...
    QVERIFY2(output.startsWith(QStringLiteral("running\nloop ended 0\n")), qPrintable(output));
    // ... and once the loop had ended, the hanging clean-up was cut off.
    QVERIFY2(!output.contains(QStringLiteral("clean-up finished")), qPrintable(output));
    // Cutting off the clean-up must still look like an ordinary exit with code 0, not like a
    // crash.
    QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
    QCOMPARE(probe.exitCode(), 0);
    // The lower bound shows that the program really waited, the upper one that the hanging
    // clean-up did not hold it up. The wide range leaves room for slow machines.
    QVERIFY2(elapsed >= 3500 && elapsed < 12000, qPrintable(QString::number(elapsed)));
}

void TestUpdate::quitSequence_runsOnce()
{
    // Last: the quit sequence runs once per process.
    class CountingWindow : public QWidget
    {
    public:
        int closes = 0;

    protected:
        // Counts each close request and then lets the base class accept it, so this window does
        // not hold up the sequence.
        void closeEvent(QCloseEvent* event) override
        {
            ++closes;
            QWidget::closeEvent(event);
        }
    };
    CountingWindow window;
    window.show();
    KVUserDriver driver;
    int relaunches = 0;
    QList<Report> reports;
    driver.onRelaunch = [&relaunches] { ++relaunches; };
    driver.onProgress = [&reports](qint64 d, qint64 t, const QString& phase) { reports.append({d, t, phase}); };
    int installAnswers = 0;
    // Answers Install without asking and already announces the relaunch. showInstallingUpdate()
    // below announces it again, which explains two relaunches and two reports.
    driver.showReadyToInstallAndRelaunch([&installAnswers](UpdateFramework::UpdateChoice choice) {
        if (choice == UpdateFramework::UpdateChoice::Install)
            ++installAnswers;
    });
    driver.showInstallingUpdate(false);
    // The windows are closed from the event loop, so it has to run before the counts are checked.
    QTest::qWait(100);
    QCOMPARE(installAnswers, 1);
    QCOMPARE(relaunches, 2);
    QCOMPARE(reports, (QList<Report>{{0, 0, "install"}, {0, 0, "install"}}));
    // Two announcements but only one close: the second one must not start the quit sequence again.
    QCOMPARE(window.closes, 1);
    QVERIFY(!window.isVisible());
    // A direct call after the sequence has run returns false, the sign that nothing was started.
    QVERIFY(!quitForRelaunch());
}

KV_TEST_MAIN(TestUpdate)
#include "tst_macos_update.moc"
