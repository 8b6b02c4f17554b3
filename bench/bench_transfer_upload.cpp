// Upload benchmark: one 200 MB file and 50 files of 5 MB sent by the upload
// worker to the demo lab (kvlab, its own process) over TLS on loopback,
// beside curl sending the same bytes as the same multipart form to the same
// lab in the same run; the growth of this process's resident memory while
// the 200 MB file is sent, and the longest the event loop of this (the
// sending) thread was held while the large file and while the small ones
// were sent (new connections included): how late a precise 5 ms timer
// fired, beside the same on an idle thread.
//
// The lab's authority is trusted as the program's start trusts the build's
// extra one (Authorities), beside the system's store. The whole measurement
// runs once for each layout of that store, each in a process of its own:
// "folder" (the machine's folder of hashed names, SSL_CERT_DIR) and
// "bundle" (a copy of the machine's bundle file alone, SSL_CERT_FILE, as on
// Fedora and RHEL).
//
//   bench_transfer_upload [--big-mb N] [--files N] [--file-mb N] [--rounds N] [--store folder|bundle]

#include "Authorities.h"
#include "BenchPaths.h"
#include "BenchPictures.h"
#include "BenchRun.h"
#include "CryptoLifetime.h"
#include "HttpPutWorker.h"
#include "OrderApi.h"
#include "TransferConfig.h"
#include "WholeFile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

const char kEmail[] = "bench@example.de";
const char kPassword[] = "bench1234";
const char kAid[] = "1700000000777";

QTextStream out(stdout);

quint16 freePort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// A file of pseudo-random bytes, written in pieces so that it is never held whole.
bool writeData(const QString& path, qint64 size, quint32 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    quint32 x = 2463534242u ^ seed;
    for (qint64 done = 0; done < size;) {
        const int n = int(qMin<qint64>(chunk.size(), size - done));
        for (int i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            chunk[i] = char(x);
        }
        if (file.write(chunk.constData(), n) != n)
            return false;
        done += n;
    }
    return true;
}

struct Lab
{
    QProcess process;
    QString dir;
    quint16 first = 0;
    quint16 second = 0;

    bool start(const QString& labDir)
    {
        dir = labDir;
        QDir(dir).mkpath(QStringLiteral("data/uploads"));
        // The customer of the benchmark and its open order.
        const QByteArray customers =
            QJsonDocument(QJsonObject{{QStringLiteral("customers"),
                                       QJsonArray{QJsonObject{{QStringLiteral("email"), kEmail},
                                                              {QStringLiteral("password"), kPassword}}}}})
                .toJson();
        const QByteArray openOrders =
            QJsonDocument(QJsonObject{{QStringLiteral("openOrders"), QJsonObject{{kEmail, kAid}}}}).toJson();
        if (!kvfile::writeWholeFile(QDir(dir).filePath(QStringLiteral("scenario.json")), customers)
            || !kvfile::writeWholeFile(QDir(dir).filePath(QStringLiteral("data/uploads/state.json")), openOrders))
            return false;

        first = freePort();
        second = freePort();
        bench::endWithThisProgram(process);
        process.setStandardOutputFile(QDir(dir).filePath(QStringLiteral("kvlab.out")));
        process.setStandardErrorFile(QDir(dir).filePath(QStringLiteral("kvlab.err")));
        process.start(benchpaths::binDir() + QStringLiteral("/kvlab"),
                      {QStringLiteral("--port"), QString::number(first), QStringLiteral("--port2"),
                       QString::number(second), QStringLiteral("--dir"), dir, QStringLiteral("--scenario"),
                       QDir(dir).filePath(QStringLiteral("scenario.json"))});
        if (!process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 300; ++i) {
            QFile output(QDir(dir).filePath(QStringLiteral("kvlab.out")));
            if (output.open(QIODevice::ReadOnly) && output.readAll().contains("Ports:"))
                break;
            QThread::msleep(100);
        }
        // As the program's start names the build's extra authority.
        return Authorities::addFile(QDir(dir).filePath(QStringLiteral("ca.pem"))) == 1;
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1/kv5/kv5apiV2.php").arg(first); }
    ~Lab()
    {
        process.terminate();
        process.waitForFinished(5000);
    }
};

// Logs the customer in and returns the token the lab issued.
QString login(const Lab& lab)
{
    const QJsonObject body{{QStringLiteral("ProductName"), QStringLiteral("KalvoraV5")},
                           {QStringLiteral("action"), QStringLiteral("kv5getadress")},
                           {QStringLiteral("user"), OrderApiCrypto::toRequestForm(QString::fromLatin1(kEmail))},
                           {QStringLiteral("pass"), OrderApiCrypto::toRequestForm(QString::fromLatin1(kPassword))}};
    Authorities::await(); // as every requester of the program does
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(lab.url())};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = manager.put(request, QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QString token = QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("token")).toString();
    delete reply;
    return token;
}

struct Result
{
    bool ok = false;
    qint64 ms = 0;
    double peakGrowthMB = 0;
    qint64 longestLoopDelayMs = 0;
    qint64 longestAtMs = 0; // when, from the start of the upload
    // The same probe on a thread that does nothing else, meanwhile: what the
    // machine's scheduling alone costs.
    qint64 idleLongestDelayMs = 0;
};

// A precise 5 ms timer on a thread of its own with nothing else to do.
class IdleProbe : public QThread
{
public:
    std::atomic<qint64> longest{0};

protected:
    void run() override
    {
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QElapsedTimer tick;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = qMax<qint64>(longest, tick.restart() - probe.interval());
        });
        tick.start();
        probe.start(5);
        exec();
    }
};

Result runWorker(const Lab& lab, const QString& token, const QStringList& names)
{
    const QDir images(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images"));
    QList<HTTPInputFileElement> list;
    for (const QString& name : names) {
        HTTPInputFileElement e;
        e.localPath = images.absoluteFilePath(name + QStringLiteral(".jpg"));
        e.baseName = name;
        e.suffix = QStringLiteral("jpg");
        list.append(e);
    }
    Result result;
    const double before = bench::residentMB();
    double peak = before;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&peak] { peak = qMax(peak, bench::residentMB()); });
    sampler.start(20);
    QElapsedTimer clock;
    IdleProbe idle;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QElapsedTimer tick;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 delay = tick.restart() - probe.interval();
        if (delay > result.longestLoopDelayMs) {
            result.longestLoopDelayMs = delay;
            result.longestAtMs = clock.elapsed();
        }
    });
    tick.start();
    probe.start(5);

    HttpPutWorker worker(nullptr, lab.url(), token);
    QEventLoop loop;
    QObject::connect(&worker, &HttpPutWorker::finished, &loop, [&] {
        result.ok = true;
        loop.quit();
    });
    QObject::connect(&worker, &HttpPutWorker::error, &loop, [&](QNetworkReply::NetworkError, QString text, bool) {
        out << "  upload error: " << text << Qt::endl;
        loop.quit();
    });
    idle.start();
    clock.start();
    worker.execute(list);
    if (!result.ok)
        loop.exec();
    result.ms = clock.elapsed();
    idle.quit();
    idle.wait();
    result.idleLongestDelayMs = idle.longest;
    peak = qMax(peak, bench::residentMB());
    result.peakGrowthMB = peak - before;
    return result;
}

Result runCurl(const Lab& lab, const QString& token, const QStringList& names)
{
    const QDir images(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images"));
    // One curl for all files, one request after the other (--next), the
    // same three parts as the worker sends.
    QStringList arguments;
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            arguments << QStringLiteral("--next");
        arguments << QStringLiteral("-sS") << QStringLiteral("-o") << QStringLiteral("/dev/null")
                  << QStringLiteral("--cacert") << QDir(lab.dir).filePath(QStringLiteral("ca.pem"))
                  << QStringLiteral("-A") << QStringLiteral("KalvoraV5 (kv5upload)")
                  << QStringLiteral("-F") << QStringLiteral("action=kv5upload;type=text/plain")
                  << QStringLiteral("-F") << QStringLiteral("token=%1;type=text/plain").arg(token)
                  << QStringLiteral("-F")
                  << QStringLiteral("datei=@%1;type=application/octet-stream;filename=%2.jpg")
                         .arg(images.absoluteFilePath(names[i] + QStringLiteral(".jpg")), names[i])
                  << lab.url();
    }
    Result result;
    QProcess curl;
    bench::endWithThisProgram(curl);
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"), arguments);
    result.ok = curl.waitForFinished(600000) && curl.exitCode() == 0;
    result.ms = clock.elapsed();
    if (!result.ok)
        out << "  curl failed: " << curl.readAllStandardError() << Qt::endl;
    return result;
}

// The median run by time; ok only when every run was, with the largest
// memory growth and event loop delay of all runs.
Result median(QList<Result> runs)
{
    if (runs.isEmpty())
        return Result();
    bool ok = true;
    double peak = 0;
    Result longest;
    for (const Result& run : runs) {
        ok = ok && run.ok;
        peak = qMax(peak, run.peakGrowthMB);
        if (run.longestLoopDelayMs >= longest.longestLoopDelayMs)
            longest = run;
    }
    std::sort(runs.begin(), runs.end(), [](const Result& a, const Result& b) { return a.ms < b.ms; });
    Result result = runs.at(runs.size() / 2);
    result.ok = ok;
    result.peakGrowthMB = peak;
    result.longestLoopDelayMs = longest.longestLoopDelayMs;
    result.longestAtMs = longest.longestAtMs;
    result.idleLongestDelayMs = longest.idleLongestDelayMs;
    return result;
}

struct Measured
{
    Result worker;
    Result curl;
};

// Both senders send the same files in turns, `rounds` times each; each keeps
// its median. The lab shares the machine with the senders, so a single run
// can be slowed by whatever else the machine does at that moment.
Measured measure(const Lab& lab, const QString& token, const QStringList& names, int rounds, bool haveCurl)
{
    QList<Result> worker;
    QList<Result> curl;
    for (int i = 0; i < rounds; ++i) {
        worker.append(runWorker(lab, token, names));
        if (haveCurl)
            curl.append(runCurl(lab, token, names));
    }
    return {median(worker), median(curl)};
}

double mbPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / 1048576.0 / (double(ms) / 1000.0) : 0.0;
}

} // namespace

int main(int argc, char** argv)
{
    // The sending threads use OpenSSL until the process ends (see
    // CryptoLifetime.h).
    cryptolifetime::keepToTheEnd();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));

    QCommandLineParser parser;
    const QCommandLineOption bigOption(QStringLiteral("big-mb"), QStringLiteral("Size of the large file."),
                                       QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption countOption(QStringLiteral("files"), QStringLiteral("Number of small files."),
                                         QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption smallOption(QStringLiteral("file-mb"), QStringLiteral("Size of a small file."),
                                         QStringLiteral("N"), QStringLiteral("5"));
    const QCommandLineOption roundsOption(QStringLiteral("rounds"),
                                          QStringLiteral("Runs of each sender per case; the median counts."),
                                          QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption storeOption(QStringLiteral("store"),
                                         QStringLiteral("Layout of the system's store: folder or bundle (default: "
                                                        "each in a process of its own)."),
                                         QStringLiteral("layout"));
    parser.addOptions({bigOption, countOption, smallOption, roundsOption, storeOption});
    parser.addHelpOption();
    parser.process(app);
    const QString layout = parser.value(storeOption);
    if (layout.isEmpty()) {
        int failed = 0;
        for (const QString& each : {QStringLiteral("folder"), QStringLiteral("bundle")}) {
            QStringList arguments = QCoreApplication::arguments().mid(1);
            arguments << QStringLiteral("--store") << each;
            QProcess child;
            bench::endWithThisProgram(child);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(), arguments);
            child.waitForFinished(-1);
            failed += child.exitCode() != 0 || child.exitStatus() != QProcess::NormalExit;
        }
        return failed == 0 ? 0 : 1;
    }
    // Made once the arguments are read (--help ends before), in the process
    // that measures. The pictures and the lab's store live in memory when
    // the machine has a memory file system: the lab writes every upload to
    // disk, and the disk's write-back would otherwise decide the times more
    // than the senders do.
    const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                                             : QDir::tempPath();
    QTemporaryDir home(base + QStringLiteral("/kvbench-upload-XXXXXX"));
    bench::removeWhenStopped(home.path());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    // The system's store as the environment names it, before anything reads it.
    const QString systemFolder = QStringLiteral("/etc/ssl/certs");
    const QString systemBundle = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    if (layout == QLatin1String("folder")) {
        if (!Authorities::hasHashedNames(systemFolder)) {
            out << "no folder of hashed names at " << systemFolder << Qt::endl;
            return 1;
        }
        qputenv("SSL_CERT_DIR", QFile::encodeName(systemFolder));
    } else if (layout == QLatin1String("bundle")) {
        const QString bundle = home.path() + QStringLiteral("/store/ca-bundle.crt");
        QDir().mkpath(home.path() + QStringLiteral("/store/certs"));
        if (!QFile::copy(systemBundle, bundle)) {
            out << "no bundle at " << systemBundle << Qt::endl;
            return 1;
        }
        qputenv("SSL_CERT_FILE", QFile::encodeName(bundle));
        qputenv("SSL_CERT_DIR", QFile::encodeName(home.path() + QStringLiteral("/store/certs")));
    } else {
        out << "unknown store layout " << layout << Qt::endl;
        return 1;
    }
    const qint64 bigBytes = parser.value(bigOption).toLongLong() * 1048576;
    const int count = parser.value(countOption).toInt();
    const qint64 smallBytes = parser.value(smallOption).toLongLong() * 1048576;
    const int rounds = qMax(1, parser.value(roundsOption).toInt());

    const QString images = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images");
    QDir().mkpath(images);
    QStringList bigNames{QStringLiteral("gross")};
    if (!writeData(images + QStringLiteral("/gross.jpg"), bigBytes, 1))
        return 1;
    QStringList smallNames;
    for (int i = 0; i < count; ++i) {
        smallNames << QStringLiteral("klein%1").arg(i, 2, 10, QLatin1Char('0'));
        if (!writeData(images + QLatin1Char('/') + smallNames.last() + QStringLiteral(".jpg"), smallBytes, quint32(i + 2)))
            return 1;
    }

    Lab lab;
    if (!lab.start(home.path() + QStringLiteral("/lab"))) {
        out << "kvlab did not start" << Qt::endl;
        return 1;
    }
    UploadPorts::setCurrent(UploadPorts(lab.first, lab.second));
    const QString token = login(lab);
    if (token.isEmpty()) {
        out << "no token from the lab" << Qt::endl;
        return 1;
    }
    const bool haveCurl = QProcess::execute(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("command -v curl >/dev/null")}) == 0;

    out << "Upload to kvlab over TLS on loopback (ports " << lab.first << ", " << lab.second << "), median of "
        << rounds << " runs each; system store: " << layout << Qt::endl;
    const Measured big = measure(lab, token, bigNames, rounds, haveCurl);
    const Result& workerBig = big.worker;
    out << QStringLiteral("  HttpPutWorker 1 x %1 MB: %2 ms, %3 MB/s, resident memory growth %4 MB")
               .arg(bigBytes / 1048576)
               .arg(workerBig.ms)
               .arg(mbPerSecond(bigBytes, workerBig.ms), 0, 'f', 1)
               .arg(workerBig.peakGrowthMB, 0, 'f', 1)
        << Qt::endl;
    const Result& curlBig = big.curl;
    if (haveCurl) {
        out << QStringLiteral("  curl          1 x %1 MB: %2 ms, %3 MB/s")
                   .arg(bigBytes / 1048576)
                   .arg(curlBig.ms)
                   .arg(mbPerSecond(bigBytes, curlBig.ms), 0, 'f', 1)
            << Qt::endl;
    }
    const Measured small = measure(lab, token, smallNames, rounds, haveCurl);
    const Result& workerSmall = small.worker;
    out << QStringLiteral("  HttpPutWorker %1 x %2 MB: %3 ms, %4 MB/s")
               .arg(count)
               .arg(smallBytes / 1048576)
               .arg(workerSmall.ms)
               .arg(mbPerSecond(smallBytes * count, workerSmall.ms), 0, 'f', 1)
        << Qt::endl;
    const Result& curlSmall = small.curl;
    if (haveCurl) {
        out << QStringLiteral("  curl          %1 x %2 MB: %3 ms, %4 MB/s")
                   .arg(count)
                   .arg(smallBytes / 1048576)
                   .arg(curlSmall.ms)
                   .arg(mbPerSecond(smallBytes * count, curlSmall.ms), 0, 'f', 1)
            << Qt::endl;
        out << QStringLiteral("  throughput worker / curl: large %1, small %2 (wanted at least 0.95)")
                   .arg(double(curlBig.ms) / double(qMax<qint64>(1, workerBig.ms)), 0, 'f', 2)
                   .arg(double(curlSmall.ms) / double(qMax<qint64>(1, workerSmall.ms)), 0, 'f', 2)
            << Qt::endl;
    } else {
        out << "  curl is not installed: no comparison" << Qt::endl;
    }
    out << QStringLiteral("  resident memory growth during the large upload: %1 MB (wanted below 32)")
               .arg(workerBig.peakGrowthMB, 0, 'f', 1)
        << Qt::endl;
    out << QStringLiteral("  longest delay of the sending thread during the large upload: %1 ms (wanted below 20), "
                          "%2 ms after its start; an idle thread's longest delay in that run: %3 ms")
               .arg(workerBig.longestLoopDelayMs)
               .arg(workerBig.longestAtMs)
               .arg(workerBig.idleLongestDelayMs)
        << Qt::endl;
    out << QStringLiteral("  longest delay of the sending thread during the small files: %1 ms (wanted below 20), "
                          "%2 ms after their start; an idle thread's longest delay in that run: %3 ms")
               .arg(workerSmall.longestLoopDelayMs)
               .arg(workerSmall.longestAtMs)
               .arg(workerSmall.idleLongestDelayMs)
        << Qt::endl;
    return workerBig.ok && workerSmall.ok && (!haveCurl || (curlBig.ok && curlSmall.ok)) ? 0 : 1;
}
