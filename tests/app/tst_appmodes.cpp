// The command-line modes of the program, run as separate processes:
// token encryption, start of the main window, the content dump against the
// test lab's content API, and the page viewer.

#include "AppLab.h"
#include "BuildPaths.h"
#include "KvKit.h"

#include "ContentApi.h"
#include "SampleContent.h"

#include <QJsonArray>
#include <QJsonObject>
#include "Crypto.h"
#include "KalvoraConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Runs the built program as a child process in one command-line mode per test and judges it from
// outside, by exit code, printed text, the files it leaves and whether it keeps running. Modes
// that end by themselves go through run(), which returns a RunResult; tests of modes that open a
// window drive their own QProcess and kill it. Every process gets a temporary home, so a test
// finds the program's files through appDataIn() on that home. The dump tests start a TestLab in
// this process on the port the lab build expects, before the program runs. Two of them run the
// program twice on one home, because the second run must find the first run's files.
const QString kProgram = kvbuild::binDir() + QStringLiteral("/KalvoraV5");
// A copy of the program built for the lab: content host 127.0.0.1 on
// applab::port() and the lab's CA at applab::caFile() (see CMakeLists.txt).
const QString kLabProgram = applab::program();
// A content dump may take up to its own time-out of 90 s and the 4 s it
// waits after; the test waits longer, so that the program's own verdict counts.
const int kDumpLimitMs = 120000;

// What is left of a process once run() returns. Check finished before exitCode: the code means
// nothing for a process that crashed or was killed.
struct RunResult
{
    // True only after a normal exit. It stays false when the process did not start, was killed at
    // the time limit or crashed.
    bool finished = false;
    // Stays -1 when the process did not start or ran into the time limit, which none of the codes
    // expected here (0 and 2) can be mistaken for.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Each run gets data and config folders of its own.
QProcessEnvironment isolatedEnvironment(const QString& home)
{
    // The rest of the environment is inherited; only the entries below are replaced, so the child
    // does not touch the real user's settings or caches.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    // Qt's offscreen platform lets the windows open on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Where the program's data folder lies under the home given to isolatedEnvironment(): for
// "/tmp/t1" it is "/tmp/t1/data/Brisoma/KalvoraV5". The "/data" part has to match XDG_DATA_HOME
// there, or the checks for missing folders would pass without looking in the right place.
QString appDataIn(const QString& home)
{
    return home + QStringLiteral("/data/Brisoma/KalvoraV5");
}

// Runs the program to its end or to the time limit, whichever comes first, and collects both
// output channels. It does not fail the test itself; the caller has to check finished.
RunResult run(const QString& program, const QStringList& args, const QString& home, int timeoutMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home));
    process.start(program, args);
    RunResult result;
    if (!process.waitForStarted(5000))
        return result;
    // The lab lives in this process: its event loop turns all the while
    // (blocked in waits for the process, it would answer late, and the
    // program's hundreds of requests would take minutes on a busy machine).
    QEventLoop loop;
    // Connected before the state is looked at: a process that is already over skips the loop,
    // which would otherwise sit until the time limit, as the signal does not come a second time.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context object, so a timer still pending when run() returns is
    // dropped with it.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    // Still running here means the time limit ended the loop. The output so far is kept for the
    // failure message, while finished and exitCode keep their defaults.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

} // namespace

// Each test makes its own home, and its own lab where it needs one, so none depends on files of an
// earlier one. The labs share one fixed port: a lab has to be local to its test, so that the port
// is free again for the next lab and silent for strapiDump_labDown().
class TestAppModes : public QObject
{
    Q_OBJECT

private slots:
    void encryptToken();
    void windowStarts_data();
    void windowStarts();
    void strapiDump_againstLab_data();
    void strapiDump_againstLab();
    void strapiDump_labDown();
    void strapiDump_notContentKeepsCache_data();
    void strapiDump_notContentKeepsCache();
    void strapiDump_failedProductPageKeepsTemplates_data();
    void strapiDump_failedProductPageKeepsTemplates();
    void showPage_opensViewer();
};

// The printed token is decrypted with the built-in key and compared with the input, so no
// encrypted text is fixed here. Standard output must hold the token line and nothing else.
void TestAppModes::encryptToken()
{
    QTemporaryDir home;
    const RunResult result = run(kProgram, {QStringLiteral("--encrypt-token"), QStringLiteral("abc")}, home.path());
    QVERIFY2(result.finished, (result.out + result.err).constData());
    QCOMPARE(result.exitCode, 0);
    const QList<QByteArray> lines = result.out.split('\n');
    // A text such as "abcd\n" splits into "abcd" and an empty part; a further printed line would
    // make it three.
    QCOMPARE(lines.size(), 2); // one line and its end
    QCOMPARE(lines.at(1), QByteArray());
    Crypto crypto;
    QCOMPARE(crypto.decryptAES(QString::fromUtf8(lines.at(0)), QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV)),
             QStringLiteral("abc"));
    QVERIFY(!QDir(appDataIn(home.path())).exists()); // no window, no data folders
}

// Arguments that do not make up a complete command: the program is expected to open its main
// window as in an ordinary start.
void TestAppModes::windowStarts_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("encrypt without text") << QStringList({"--encrypt-token"});
    QTest::newRow("decrypt with argument") << QStringList({"--decrypt-token", "x"});
    QTest::newRow("show-page without name") << QStringList({"--show-page"});
}

void TestAppModes::windowStarts()
{
    QFETCH(QStringList, args);
    // Declared before the process, so it is destroyed after it: when a check fails and the test
    // returns early, QProcess first kills the program, then the folder is removed.
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home.path()));
    process.start(kProgram, args);
    QVERIFY(process.waitForStarted(5000));
    // The main window's constructor creates the data folders; the program
    // keeps running with its window.
    const QDir appData(appDataIn(home.path()));
    QTRY_VERIFY_WITH_TIMEOUT(appData.exists(QStringLiteral("Orders")) && appData.exists(QStringLiteral("Data")), 20000);
    // waitForFinished() returning false is the good case here: the program was still running after
    // another 1.5 s.
    QVERIFY(!process.waitForFinished(1500));
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    process.waitForFinished(5000);
    QVERIFY(process.readAllStandardOutput().isEmpty()); // no token printed
}

void TestAppModes::strapiDump_againstLab_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QString>("release");
    // The lab publishes a release for "mac" only.
    QTest::newRow("default scope") << QStringList({"--strapi-dump"}) << "win" << "nein";
    // The third argument shows that anything after the scope changes nothing.
    QTest::newRow("mac") << QStringList({"--strapi-dump", "mac", "ignored"}) << "mac" << "ja";
}

// Checks the dump's report line by line, then the lab's list of requests, since the printed scope
// alone would not prove that the server was asked for that platform.
void TestAppModes::strapiDump_againstLab()
{
    QFETCH(QStringList, args);
    QFETCH(QString, scope);
    QFETCH(QString, release);
    QDir().mkpath(applab::dir());
    TestLab lab;
    ContentApi content(lab);
    QVERIFY2(lab.start(applab::port().toUShort(), applab::dir()), qPrintable(lab.errorString()));
    // The lab program trusts the CA at this path, so the lab must have put its certificate exactly
    // there.
    QCOMPARE(lab.caFile(), applab::caFile());

    QJsonObject releases = SampleContent::collection(QStringLiteral("software-releases"));
    QJsonArray macOnly;
    for (const QJsonValue& entry : releases.value(QStringLiteral("data")).toArray()) {
        if (entry.toObject().value(QStringLiteral("attributes")).toObject().value(QStringLiteral("Plattform"))
            == QLatin1String("mac"))
            macOnly.append(entry);
    }
    // Without a "mac" entry in the sample, the "nein" of the default row would prove nothing about
    // the platform.
    QVERIFY(!macOnly.isEmpty());
    releases.insert(QStringLiteral("data"), macOnly);
    content.setCollection(QStringLiteral("software-releases"), releases);

    QTemporaryDir home;
    const RunResult result = run(kLabProgram, args, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished, result.out.constData());
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, result.out.constData());
    QCOMPARE(lines.at(0), QStringLiteral("Strapi-Dump (%1) -> %2/cache/strapi").arg(scope, appDataIn(home.path())));
    // For "  ok  | menu=3 hilfe=5 einstellung=ja release=nein" the captures are "3", "5" and
    // "nein". A report with warnings does not match.
    const QRegularExpression report(QStringLiteral("^  ok  \\| menu=(\\d+) hilfe=(\\d+) einstellung=ja release=(\\w+)$"));
    const QRegularExpressionMatch match = report.match(lines.at(1));
    QVERIFY2(match.hasMatch(), qPrintable(lines.at(1)));
    QVERIFY(match.captured(1).toInt() > 0);
    QVERIFY(match.captured(2).toInt() > 0);
    QCOMPARE(match.captured(3), release);
    bool askedForScope = false;
    for (const LabRequest& request : lab.requests()) {
        // Decoded first, because the brackets and the dollar sign of the filter may arrive
        // percent-encoded.
        const QString query = QUrl::fromPercentEncoding(request.rawTarget);
        askedForScope = askedForScope
                        || (query.contains(QStringLiteral("software-releases"))
                            && query.contains(QStringLiteral("[Plattform][$eq]=") + scope));
    }
    QVERIFY(askedForScope);
}

void TestAppModes::strapiDump_labDown()
{
    // Nothing listens on the lab's port and the cache is empty.
    QTemporaryDir home;
    const RunResult result = run(kLabProgram, {QStringLiteral("--strapi-dump")}, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished, (result.out + result.err).constData());
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.out.contains("  mit Warnungen  | menu=0 hilfe=0 einstellung=nein release=nein"),
             result.out.constData());
    // Compared as a whole, so any other message on standard error fails the test too.
    QCOMPARE(result.err, QByteArray("  FEHLER: kein verwertbarer Strapi-Stand\n"));
}

// One body is no JSON at all; the other is valid JSON but has no "data".
void TestAppModes::strapiDump_notContentKeepsCache_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("html page") << QByteArray("<html><body>Wartung</body></html>") << QByteArray("text/html");
    QTest::newRow("meta only") << QByteArray("{\"meta\":{}}") << QByteArray("application/json");
}

// A first run fills the cache from good answers, a second on the same home gets unusable ones. The
// second must warn, yet leave the cache files untouched in bytes and in modification time.
void TestAppModes::strapiDump_notContentKeepsCache()
{
    QFETCH(QByteArray, body);
    QFETCH(QByteArray, type);
    QDir().mkpath(applab::dir());
    TestLab lab;
    ContentApi content(lab);
    QVERIFY2(lab.start(applab::port().toUShort(), applab::dir()), qPrintable(lab.errorString()));
    QTemporaryDir home;
    RunResult result = run(kLabProgram, {QStringLiteral("--strapi-dump")}, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished && result.exitCode == 0, result.out.constData());
    QVERIFY2(result.out.contains("  ok  | menu="), result.out.constData());

    const QString cache = appDataIn(home.path()) + QStringLiteral("/cache/strapi/");
    const QStringList files{"menu.json", "help.json", "settings.json", "startbild.json"};
    // Two days back, so that rewriting a file with the very same bytes would still show in its
    // time.
    const QDateTime past = QDateTime::currentDateTime().addDays(-2);
    QHash<QString, QByteArray> before;
    QHash<QString, QDateTime> stamped;
    for (const QString& f : files) {
        {
            QFile file(cache + f);
            QVERIFY2(file.open(QIODevice::ReadWrite), qPrintable(f));
            before.insert(f, file.readAll());
            // Guards against a nearly empty file such as "{}", which would make the later
            // comparison worthless.
            QVERIFY(before.value(f).size() > 40);
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        // Read back from the disk instead of using the time set, as a file system may store it
        // more coarsely.
        stamped.insert(f, QFileInfo(cache + f).lastModified());
    }

    for (const char* path : {"/api/software-menues", "/api/software-hilfes", "/api/software-einstellung",
                             "/api/software-startbilds"})
        lab.setReply(QLatin1String(path), LabReply::bytes(body, type));
    result = run(kLabProgram, {QStringLiteral("--strapi-dump")}, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished, (result.out + result.err).constData());
    QCOMPARE(result.exitCode, 0); // the cache still holds usable content
    QVERIFY2(result.out.contains("  mit Warnungen  | menu="), result.out.constData());
    // The counts come from the kept cache, not from the unusable answers.
    QVERIFY2(!result.out.contains("menu=0 hilfe=0"), result.out.constData());
    for (const QString& f : files) {
        QFile file(cache + f);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before.value(f));
        QCOMPARE(QFileInfo(cache + f).lastModified(), stamped.value(f));
    }
}

void TestAppModes::strapiDump_failedProductPageKeepsTemplates_data()
{
    QTest::addColumn<int>("fault");
    QTest::newRow("server error") << int(ContentApi::PageFault::ServerError);
    QTest::newRow("empty page") << int(ContentApi::PageFault::EmptyData);
    QTest::newRow("entry unpublished between pages") << int(ContentApi::PageFault::UnpublishAfter);
}

// A product list that arrives incomplete must not cost any stored template. The unpublished entry
// is the least visible case: with pages of 100, say, the old entry 101 moves up to place 100 after
// page 1 was sent, page 2 begins with the old 102, and 101 is in neither page although both
// requests succeeded.
void TestAppModes::strapiDump_failedProductPageKeepsTemplates()
{
    QFETCH(int, fault);
    QDir().mkpath(applab::dir());
    TestLab lab;
    ContentApi content(lab);
    QVERIFY2(lab.start(applab::port().toUShort(), applab::dir()), qPrintable(lab.errorString()));
    // More products than one page of the server holds.
    QJsonObject products = SampleContent::collection(QStringLiteral("software-produkts"));
    QJsonArray entries = products.value(QStringLiteral("data")).toArray();
    // Fills the list up to 150 with distinct ids and article numbers: from a sample of 30 entries,
    // i runs from 30 to 149 and gives ids 9030 to 9149 and numbers Y30 to Y149.
    for (int i = entries.size(); i < 150; ++i) {
        entries.append(QJsonObject{{QStringLiteral("id"), 9000 + i},
                                   {QStringLiteral("attributes"),
                                    QJsonObject{{QStringLiteral("Artikelnummer"), QStringLiteral("Y%1").arg(i)},
                                                {QStringLiteral("Setting"),
                                                 QJsonObject{{QStringLiteral("MAXPAGES"), 60}}}}}});
    }
    products.insert(QStringLiteral("data"), entries);
    content.setCollection(QStringLiteral("software-produkts"), products);

    QTemporaryDir home;
    RunResult result = run(kLabProgram, {QStringLiteral("--strapi-dump")}, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished && result.exitCode == 0, result.out.constData());
    QVERIFY2(result.out.contains("  ok  | menu="), result.out.constData());
    const QDir templates(appDataIn(home.path()) + QStringLiteral("/Products/Settings"));
    const QStringList names = templates.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    // Enough files that the comparison after the second run means something.
    QVERIFY(names.size() > 20);
    QHash<QString, QByteArray> before;
    for (const QString& name : names) {
        QFile file(templates.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        before.insert(name, file.readAll());
    }

    // Page 2 fails, comes back empty, or starts one entry late because an
    // entry of page 1 was unpublished in between.
    const int page = ContentApi::PageFault(fault) == ContentApi::PageFault::UnpublishAfter ? 1 : 2;
    // Set only after the good run, so the templates being compared come from a complete list.
    content.setPageFault(QStringLiteral("software-produkts"), page, ContentApi::PageFault(fault));
    result = run(kLabProgram, {QStringLiteral("--strapi-dump")}, home.path(), kDumpLimitMs);
    QVERIFY2(result.finished, (result.out + result.err).constData());
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("  mit Warnungen  | menu="), result.out.constData());
    // Both lists are sorted by name, so equality means that no template was removed and none
    // added.
    QCOMPARE(templates.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name), names);
    for (const QString& name : names) {
        QFile file(templates.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll() == before.value(name), qPrintable(name));
    }
}

// The viewer has no output to check, so the test rests on two signs: the process goes on running,
// and the "Orders" folder, which the main window's constructor creates, is absent after 2.5 s.
void TestAppModes::showPage_opensViewer()
{
    QTemporaryDir home;
    QProcess process;
    process.setProcessEnvironment(isolatedEnvironment(home.path()));
    process.start(kProgram, {QStringLiteral("--show-page"), QStringLiteral("hilfe")});
    QVERIFY(process.waitForStarted(5000));
    QVERIFY(!process.waitForFinished(2500)); // the viewer window keeps it running
    QVERIFY(!QDir(appDataIn(home.path())).exists(QStringLiteral("Orders"))); // no main window
    process.kill();
    process.waitForFinished(5000);
}

// The moc include after this line is needed because the Q_OBJECT class is declared in a .cpp file.
KV_TEST_MAIN(TestAppModes)
#include "tst_appmodes.moc"
