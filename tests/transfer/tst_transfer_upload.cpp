// The upload worker against the test lab over TLS: the form it sends, the
// file it picks for an element, confirmation, the repetitions on a reply of
// size 0 and on network failures with the port switching, the time-out,
// a line that goes silent for a while, the failures that end the upload, a
// libcurl too old for it, and cancelling.

#include "TransferTestSupport.h"

#include "HttpPutWorker.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QScopeGuard>

using namespace transfertest;

namespace {

// A request time-out that a request the server answers does not reach on a
// machine at load 15 on two cores, where connecting, sending and the
// answer of a repetition take seconds.
constexpr int kBusyMachineTimeoutMs = 8000;

struct Failure
{
    QNetworkReply::NetworkError code;
    QString text;
    bool show;
};

// Everything a worker reports.
struct Record
{
    QList<Failure> errors;
    int finished = 0;
    QStringList loginRefusals;
    QList<QPair<qint64, qint64>> progress;

    void watch(HttpPutWorker* worker)
    {
        QObject::connect(worker, &HttpPutWorker::error, worker,
                         [this](QNetworkReply::NetworkError code, QString text, bool show) {
                             errors.append({code, text, show});
                         });
        QObject::connect(worker, &HttpPutWorker::finished, worker, [this] { ++finished; });
        QObject::connect(worker, &HttpPutWorker::loginRefused, worker,
                         [this](QString text) { loginRefusals.append(text); });
        QObject::connect(worker, &HttpPutWorker::uploadProgressSignal, worker,
                         [this](qint64 sent, qint64 total) { progress.append({sent, total}); });
    }
    bool ended() const
    {
        return finished > 0 || !loginRefusals.isEmpty() || (!errors.isEmpty() && errors.last().show);
    }
};

HTTPInputFileElement element(const QString& name, const QRect& crop = QRect(),
                             const QString& suffix = QStringLiteral("jpg"))
{
    HTTPInputFileElement e;
    e.localPath = folder(QStringLiteral("Images")).absoluteFilePath(name + QLatin1Char('.') + suffix);
    e.baseName = name;
    e.suffix = suffix;
    e.cropRect = crop;
    return e;
}

QString hashOf(int n)
{
    return QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
}

// A working copy in "Images" of that many bytes.
QByteArray workingCopy(const QString& name, int seed, int size = 3000)
{
    const QByteArray data = content(seed, size);
    writeFile(folder(QStringLiteral("Images")).filePath(name + QStringLiteral(".jpg")), data);
    return data;
}

QList<quint16> ports(const QList<UploadLab::Upload>& uploads)
{
    QList<quint16> result;
    for (const auto& u : uploads)
        result.append(u.port);
    return result;
}

QStringList outcomes(const QList<UploadLab::Upload>& uploads)
{
    QStringList result;
    for (const auto& u : uploads)
        result.append(u.outcome);
    return result;
}

// The tests pause 20 ms before a repetition; the message names it as a second.
const QString kRepeatText = QStringLiteral("Datei konnte nicht gesendet werden. Neuer Versuch in 1s");

} // namespace

class TestTransferUpload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void form_partsHeadersAndStoredBytes();
    void token_isSentAsLatin1();
    void fileChoice_data();
    void fileChoice();
    void emptyList_finishesWithoutRequest();
    void missingFileInTheMiddle_noRequestAtAll();
    void unreadablePicture_noRequestAtAll_data();
    void unreadablePicture_noRequestAtAll();
    void sizeZeroFiveTimes_fourRepetitionsOnAlternatingPorts();
    void confirmedFile_resetsTheCount();
    void configuredPortOutsidePair_goesFirst();
    void stall_timesOutAndRepetitionConfirms();
    void silentLine_reportedAndUploadGoesOn();
    void slowLine_data();
    void slowLine();
    void answerAwaited_notASilentLine();
    void libraryVersion_data();
    void libraryVersion();
    void oldLibrary_refusedBeforeAnyRequest();
    void networkFailure_data();
    void networkFailure();
    void serverStops_data();
    void serverStops();
    void cancel_duringRequest();
    void cancel_orDestroy_duringPendingRepetition_data();
    void cancel_orDestroy_duringPendingRepetition();
    void pause_goesOnWhereItStood_data();
    void pause_goesOnWhereItStood();
    void repetitionMessage_namesThePause_data();
    void repetitionMessage_namesThePause();
    void messages_translated_data();
    void messages_translated();

private:
    bool waitEnd(const Record& record, int ms = 20000);
    void setTiming(int repeatMs, int timeoutMs, int stallMs = UploadTiming().stallMs);

    UploadFixture fx;
};

void TestTransferUpload::initTestCase()
{
    QVERIFY2(fx.start(), qPrintable(fx.lab.errorString()));
    UploadPorts::setCurrent(UploadPorts(fx.first, fx.second));
}

void TestTransferUpload::cleanupTestCase()
{
    UploadPorts::reset();
    UploadTiming::reset();
    UploadLibrary::reset();
}

void TestTransferUpload::init()
{
    fx.reset();
    setTiming(20, 10000);
    folder(QStringLiteral("Images")).removeRecursively();
    folder(QStringLiteral("tmp")).removeRecursively();
    kvsettings::Settings().remove(QStringLiteral("HTTP"));
}

void TestTransferUpload::setTiming(int repeatMs, int timeoutMs, int stallMs)
{
    UploadTiming timing;
    timing.repeatDelayMs = repeatMs;
    timing.timeoutMs = timeoutMs;
    timing.stallMs = stallMs;
    UploadTiming::setCurrent(timing);
}

bool TestTransferUpload::waitEnd(const Record& record, int ms)
{
    return QTest::qWaitFor([&record] { return record.ended(); }, ms);
}

void TestTransferUpload::form_partsHeadersAndStoredBytes()
{
    const QString hash = hashOf(1);
    const QRect crop(QPoint(10, 20), QPoint(609, 419));
    const QString cropName = hash + QStringLiteral("_10_609_20_419");
    const QByteArray data = content(1, 5000);
    QVERIFY(writeFile(folder(QStringLiteral("tmp")).filePath(cropName), data));

    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hash, crop)});
    QVERIFY(waitEnd(record));
    QCOMPARE(record.finished, 1);
    QVERIFY(record.errors.isEmpty());

    const QList<LabRequest> requests = fx.lab.requestsForAction(QStringLiteral("kv5upload"));
    QCOMPARE(requests.size(), 1);
    const LabRequest& request = requests.first();
    QCOMPARE(request.method, QStringLiteral("POST"));
    QCOMPARE(request.path, QStringLiteral("/kv5/kv5apiV2.php"));
    QCOMPARE(request.localPort, fx.first);
    QCOMPARE(request.header("User-Agent"), QByteArray("KalvoraV5 (kv5upload)"));
    QCOMPARE(request.mimeType(), QByteArray("multipart/form-data"));
    const QList<LabFormPart> parts = request.formParts();
    QCOMPARE(parts.size(), 3);
    QCOMPARE(parts[0].rawDisposition, QByteArray("form-data; name=\"action\""));
    QCOMPARE(parts[0].contentType, QByteArray("text/plain"));
    QCOMPARE(parts[0].data, QByteArray("kv5upload"));
    QCOMPARE(parts[1].rawDisposition, QByteArray("form-data; name=\"token\""));
    QCOMPARE(parts[1].contentType, QByteArray("text/plain"));
    QCOMPARE(parts[1].data, fx.token.toLatin1());
    QCOMPARE(parts[2].rawDisposition,
             QByteArray("form-data; name=\"datei\"; filename=\"") + cropName.toLatin1() + QByteArray(".jpg\""));
    QCOMPARE(parts[2].contentType, QByteArray("application/octet-stream"));
    QCOMPARE(parts[2].data, data);

    QCOMPARE(fx.uploads->files(QString::fromLatin1(kAid)), QStringList{cropName + QStringLiteral(".jpg")});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), cropName + QStringLiteral(".jpg")), data);
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log[0].partNames, (QStringList{QStringLiteral("action"), QStringLiteral("token"), QStringLiteral("datei")}));
    QCOMPARE(log[0].size, qint64(data.size()));
    QCOMPARE(log[0].sha256, QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());

    // Progress counts over all files; the total is the sum of the file sizes,
    // which the count reaches at the end and never passes (the form data
    // around a file is not counted).
    QVERIFY(!record.progress.isEmpty());
    for (const auto& p : std::as_const(record.progress)) {
        QCOMPARE(p.second, qint64(data.size()));
        QVERIFY2(p.first <= p.second, qPrintable(QStringLiteral("%1 of %2").arg(p.first).arg(p.second)));
    }
    QCOMPARE(record.progress.last().first, qint64(data.size()));
}

void TestTransferUpload::token_isSentAsLatin1()
{
    const QString hash = hashOf(2);
    workingCopy(hash, 2);
    HttpPutWorker worker(nullptr, fx.url(), QStringLiteral("Grüße-ä"));
    Record record;
    record.watch(&worker);
    worker.execute({element(hash)});
    QVERIFY(waitEnd(record));
    const QList<LabRequest> requests = fx.lab.requestsForAction(QStringLiteral("kv5upload"));
    QCOMPARE(requests.size(), 1);
    QCOMPARE(requests.first().formParts().value(1).data, QByteArray("Gr\xfc\xdf" "e-\xe4"));
    // The lab knows no such token: its error code ends the upload as a
    // refused login, which the owner may log in again for.
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(record.loginRefusals, QStringList{QStringLiteral("Token ungültig")});
    QCOMPARE(worker.pendingFiles().size(), 1);
}

void TestTransferUpload::fileChoice_data()
{
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("prepared");     // a file of the prepared name in "tmp"
    QTest::addColumn<QString>("sentName");  // "H" stands for the hash
    QTest::addColumn<bool>("sentPrepared"); // the bytes sent are the prepared file's

    const QRect crop(QPoint(10, 20), QPoint(609, 419));
    QTest::newRow("uncut, prepared in tmp") << QRect() << "jpg" << true << "H.jpg" << true;
    QTest::newRow("uncut, working copy") << QRect() << "jpg" << false << "H.jpg" << false;
    QTest::newRow("all-zero crop, working copy") << QRect(QPoint(0, 0), QPoint(0, 0)) << "jpg" << false << "H.jpg"
                                                 << false;
    QTest::newRow("cut, prepared in tmp") << crop << "jpg" << true << "H_10_609_20_419.jpg" << true;
    QTest::newRow("other suffix kept") << QRect() << "png" << false << "H.png" << false;
}

void TestTransferUpload::fileChoice()
{
    QFETCH(QRect, crop);
    QFETCH(QString, suffix);
    QFETCH(bool, prepared);
    QFETCH(QString, sentName);
    QFETCH(bool, sentPrepared);

    const QString hash = hashOf(3);
    const QByteArray working = content(30, 2000);
    const QByteArray preparedBytes = content(31, 1500);
    QVERIFY(writeFile(folder(QStringLiteral("Images")).filePath(hash + QLatin1Char('.') + suffix), working));
    HTTPInputFileElement e = element(hash, crop, suffix);
    if (prepared)
        QVERIFY(writeFile(folder(QStringLiteral("tmp")).filePath(uploadnames::preparedName(e)), preparedBytes));

    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({e});
    QVERIFY(waitEnd(record));
    QCOMPARE(record.finished, 1);
    const QString name = sentName.replace(QLatin1Char('H'), hash);
    QCOMPARE(fx.uploads->files(QString::fromLatin1(kAid)), QStringList{name});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), name), sentPrepared ? preparedBytes : working);
}

void TestTransferUpload::emptyList_finishesWithoutRequest()
{
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({});
    QCOMPARE(record.finished, 1);
    QTest::qWait(100);
    QCOMPARE(fx.lab.requestCount(), 0);
}

void TestTransferUpload::missingFileInTheMiddle_noRequestAtAll()
{
    workingCopy(hashOf(4), 4);
    workingCopy(hashOf(6), 6);
    const HTTPInputFileElement missing = element(hashOf(5), QRect(QPoint(1, 2), QPoint(30, 40)));

    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(4)), missing, element(hashOf(6))});
    QCOMPARE(record.errors.size(), 1);
    QCOMPARE(record.errors[0].code, QNetworkReply::ContentNotFoundError);
    QCOMPARE(record.errors[0].text, QStringLiteral("Datei ") + missing.localPath
                                        + QStringLiteral(" konnte nicht geöffnet werden. Der Auftrag kann nicht "
                                                         "gesendet werden."));
    QVERIFY(record.errors[0].show);
    QTest::qWait(300);
    QCOMPARE(fx.lab.requestCount(), 0);
    QCOMPARE(record.finished, 0);
}

// A picture the preparation could not read is refused like a missing file,
// before any request, though its working copy is there: the message names
// the customer's picture and the working copy.
void TestTransferUpload::unreadablePicture_noRequestAtAll_data()
{
    QTest::addColumn<QRect>("crop");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("named");
    QTest::newRow("whole") << QRect() << QStringLiteral("/bilder/urlaub.jpg") << QStringLiteral("/bilder/urlaub.jpg");
    QTest::newRow("cut") << QRect(QPoint(1, 2), QPoint(30, 40)) << QStringLiteral("/bilder/urlaub.jpg")
                         << QStringLiteral("/bilder/urlaub.jpg");
    QTest::newRow("no source recorded") << QRect() << QString() << QString();
}

void TestTransferUpload::unreadablePicture_noRequestAtAll()
{
    QFETCH(QRect, crop);
    QFETCH(QString, source);
    QFETCH(QString, named);
    workingCopy(hashOf(4), 4);
    workingCopy(hashOf(5), 5);
    workingCopy(hashOf(6), 6);
    HTTPInputFileElement damaged = element(hashOf(5), crop);
    damaged.sourcePath = source;
    damaged.unreadable = true;
    if (named.isEmpty())
        named = damaged.localPath;

    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(4)), damaged, element(hashOf(6))});
    QCOMPARE(record.errors.size(), 1);
    QCOMPARE(record.errors[0].code, QNetworkReply::ContentNotFoundError);
    QCOMPARE(record.errors[0].text, QStringLiteral("Das Bild ") + named
                                        + QStringLiteral(" ist beschädigt oder kein lesbares Bild (Arbeitskopie ")
                                        + damaged.localPath
                                        + QStringLiteral("). Der Auftrag kann nicht gesendet werden."));
    QVERIFY(record.errors[0].show);
    QVERIFY(worker.pendingFiles().isEmpty());
    QTest::qWait(300);
    QCOMPARE(fx.lab.requestCount(), 0);
    QCOMPARE(record.finished, 0);
}

void TestTransferUpload::sizeZeroFiveTimes_fourRepetitionsOnAlternatingPorts()
{
    workingCopy(hashOf(7), 7);
    fx.uploads->queueSizeZero(5);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(7))});
    QVERIFY(waitEnd(record));

    QCOMPARE(record.errors.size(), 5);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(record.errors[i].code, QNetworkReply::UnknownServerError);
        QCOMPARE(record.errors[i].text, kRepeatText);
        QVERIFY(!record.errors[i].show);
    }
    QCOMPARE(record.errors[4].code, QNetworkReply::UnknownServerError);
    QCOMPARE(record.errors[4].text, QStringLiteral("Datei konnte nicht gesendet werden."));
    QVERIFY(record.errors[4].show);
    QCOMPARE(ports(fx.uploads->uploads()),
             (QList<quint16>{fx.first, fx.second, fx.first, fx.second, fx.first}));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("HTTP/Port")).toInt(), int(fx.first));

    // Nothing further is sent.
    QTest::qWait(200);
    QCOMPARE(fx.uploads->uploads().size(), 5);
    QCOMPARE(record.finished, 0);
    QVERIFY(fx.uploads->files(QString::fromLatin1(kAid)).isEmpty());
}

void TestTransferUpload::confirmedFile_resetsTheCount()
{
    const QByteArray a = workingCopy(hashOf(8), 8);
    const QByteArray b = workingCopy(hashOf(9), 9);
    fx.uploads->queueSizeZero(4);
    fx.uploads->queueNormal();
    fx.uploads->queueSizeZero(4);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(8)), element(hashOf(9))});
    QVERIFY(waitEnd(record));

    QCOMPARE(record.finished, 1);
    QCOMPARE(record.errors.size(), 8);
    for (const Failure& f : std::as_const(record.errors)) {
        QCOMPARE(f.text, kRepeatText);
        QVERIFY(!f.show);
    }
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(8) + QStringLiteral(".jpg")), a);
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(9) + QStringLiteral(".jpg")), b);
    // The second file starts on the port the first one was confirmed on.
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    QCOMPARE(log.size(), 10);
    QCOMPARE(log[5].port, log[4].port);
}

void TestTransferUpload::configuredPortOutsidePair_goesFirst()
{
    const QByteArray a = workingCopy(hashOf(10), 10);
    kvsettings::Settings().setValue(QStringLiteral("HTTP/Port"), int(fx.outside));
    fx.uploads->queueSizeZero(2);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    QCOMPARE(worker.currentPort(), int(fx.outside));
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(10))});
    QVERIFY(waitEnd(record));
    QCOMPARE(record.finished, 1);
    QCOMPARE(ports(fx.uploads->uploads()), (QList<quint16>{fx.outside, fx.first, fx.second}));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("HTTP/Port")).toInt(), int(fx.second));
}

// The server holds the first request without an answer: it times out once,
// and the repetition and the next file go through. The time-out is long
// enough that a busy machine meets it only where the server holds the
// request, not while a repetition connects and sends.
void TestTransferUpload::stall_timesOutAndRepetitionConfirms()
{
    setTiming(20, kBusyMachineTimeoutMs);
    const QByteArray a = workingCopy(hashOf(11), 11, 50000);
    const QByteArray b = workingCopy(hashOf(12), 12);
    fx.uploads->queueStall();
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(11)), element(hashOf(12))});
    QVERIFY(waitEnd(record, 3 * kBusyMachineTimeoutMs));

    QCOMPARE(record.finished, 1);
    QCOMPARE(record.errors.size(), 1);
    QCOMPARE(record.errors[0].code, QNetworkReply::TimeoutError);
    QCOMPARE(record.errors[0].text, QStringLiteral("Zeitüberschreitung bei der Übertragung. Neuer Versuch in 1s"));
    QVERIFY(!record.errors[0].show);
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    QCOMPARE(outcomes(log), (QStringList{QStringLiteral("stall"), QStringLiteral("stored"), QStringLiteral("stored")}));
    // The repetition and the next file go to the other port.
    QCOMPARE(ports(log), (QList<quint16>{fx.first, fx.second, fx.second}));
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(11) + QStringLiteral(".jpg")), a);
}

// The server stops reading for 10 s without closing: within 5 s the worker
// reports the silent line, the request goes on (no time-out, no second
// request) and the file arrives whole once the server reads again.
void TestTransferUpload::silentLine_reportedAndUploadGoesOn()
{
    setTiming(20, 60000);
    const QByteArray a = workingCopy(hashOf(19), 19, 32 * 1024 * 1024);
    fx.uploads->queuePause(1024 * 1024, 10000);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    QElapsedTimer clock;
    QList<qint64> stalls;
    int progressAtStall = -1;
    connect(&worker, &HttpPutWorker::connectionStalled, &worker, [&] {
        stalls.append(clock.elapsed());
        if (progressAtStall < 0)
            progressAtStall = int(record.progress.size());
    });
    clock.start();
    worker.execute({element(hashOf(19))});
    QTRY_VERIFY_WITH_TIMEOUT(!stalls.isEmpty(), 5000);
    QVERIFY2(stalls.first() <= 5000, qPrintable(QString::number(stalls.first())));
    QCOMPARE(record.finished, 0);
    QVERIFY(waitEnd(record, 60000));

    QCOMPARE(record.finished, 1);
    QVERIFY(record.errors.isEmpty());
    QVERIFY2(clock.elapsed() >= 10000, "the server did not pause");
    // Bytes moved again after the report: the page shows the speed again.
    QVERIFY(record.progress.size() > progressAtStall);
    QVERIFY(record.progress.last().first >= qint64(a.size()));
    QCOMPARE(outcomes(fx.uploads->uploads()), QStringList{QStringLiteral("stored")});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(19) + QStringLiteral(".jpg")), a);
}

// The server reads the body at 3 Mbit/s, as over a slow line: its side
// acknowledges the bytes as it reads them, so the worker's side hands new
// bytes to the connection only now and then, once its send buffer has room
// again. Bytes reach the server all the while: the worker never reports the
// line as silent. Where the server stops reading for a while, it does,
// within a few seconds of the stop, and the upload goes on once the server
// reads again.
void TestTransferUpload::slowLine_data()
{
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<int>("pauseAfter"); // body bytes; -1: no pause
    QTest::addColumn<int>("pauseMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("bytes flowing") << 3 * 1024 * 1024 << -1 << 0 << 60000;
    QTest::newRow("the server stops reading for 7 s") << 1024 * 1024 << 256 * 1024 << 7000 << 60000;
    // The send buffer takes the end of the file long before the server has
    // read it: the upload reports nothing more while it drains for seconds,
    // longer than the time-out. The bytes the server acknowledges meanwhile
    // keep the request from its time-out.
    QTest::newRow("a drain at 100 % longer than the time-out") << 3 * 1024 * 1024 << -1 << 0 << 4000;
}

void TestTransferUpload::slowLine()
{
    QFETCH(int, fileSize);
    QFETCH(int, pauseAfter);
    QFETCH(int, pauseMs);
    QFETCH(int, timeoutMs);
    constexpr qint64 kRate = 3 * 1000 * 1000 / 8; // 3 Mbit/s
    // Two and a half seconds without a byte reaching the server are a stall
    // here: on this line the send buffer takes new bytes far less often than
    // that (it takes the whole file at once and drains for seconds), and a
    // loaded machine may hold up the lab's reading in this process for a
    // second.
    constexpr int kStallMs = 2500;
    setTiming(20, timeoutMs, kStallMs);
    const QByteArray a = workingCopy(hashOf(23), 23, fileSize);
    if (pauseAfter < 0)
        fx.uploads->queueSlowRead(kRate);
    else
        fx.uploads->queueSlowRead(kRate, pauseAfter, pauseMs);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    QElapsedTimer clock;
    QList<qint64> stalls;
    connect(&worker, &HttpPutWorker::connectionStalled, &worker, [&] { stalls.append(clock.elapsed()); });
    // When the body was handed to the connection whole (looked at with
    // every progress report, which come while the send buffer drains too).
    qint64 handedWhole = -1;
    // What of the file each progress report said had reached the server,
    // and when, against what the lab can have read by then.
    QList<QPair<qint64, qint64>> reports;
    connect(&worker, &HttpPutWorker::uploadProgressSignal, &worker, [&](qint64 sent, qint64) {
        if (worker.handedToConnection() >= fileSize && handedWhole < 0)
            handedWhole = clock.elapsed();
        reports.append({clock.elapsed(), sent});
    });
    clock.start();
    worker.execute({element(hashOf(23))});
    QVERIFY(waitEnd(record, 60000));
    if (timeoutMs < 10000) {
        // The row drained longer than its time-out.
        QVERIFY2(handedWhole >= 0 && clock.elapsed() - handedWhole > timeoutMs,
                 qPrintable(QStringLiteral("handed whole at %1 ms, ended at %2 ms")
                                .arg(handedWhole)
                                .arg(clock.elapsed())));
    }

    QCOMPARE(record.finished, 1);
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(outcomes(fx.uploads->uploads()), QStringList{QStringLiteral("stored")});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(23) + QStringLiteral(".jpg")), a);
    // The progress says what reached the server, never what only the send
    // buffer took (the whole file at once): no report is ahead of what the
    // lab can have read at the rate since the start, with half the file on
    // top that its side may take before it reads slowly (as below), and
    // the reports go on while the buffer drains, up to the whole file.
    QVERIFY(!reports.isEmpty());
    for (const auto& [ms, sent] : std::as_const(reports)) {
        QVERIFY2(sent <= ms * kRate / 1000 + fileSize / 2,
                 qPrintable(QStringLiteral("%1 bytes at the server at %2 ms of %3 ms")
                                .arg(sent)
                                .arg(ms)
                                .arg(clock.elapsed())));
    }
    QCOMPARE(reports.last().second, qint64(fileSize));
    QVERIFY2(reports.size() >= 4, qPrintable(QString::number(reports.size())));
    // The line was slow: at least half the file went at the rate (the rest
    // may have been taken before the slow reading began, or sit in the
    // buffers on the lab's side).
    const qint64 readMs = fileSize / 2 * 1000LL / kRate + pauseMs;
    QVERIFY2(clock.elapsed() >= readMs, qPrintable(QString::number(clock.elapsed())));
    if (pauseAfter < 0) {
        QVERIFY2(stalls.isEmpty(), qPrintable(QStringLiteral("reported silent at %1 ms of %2 ms")
                                                  .arg(stalls.value(0))
                                                  .arg(clock.elapsed())));
    } else {
        // The stop comes after pauseAfter bytes at the rate; the report
        // within the silence, once the kernel's buffers on both sides are
        // full, and the silence of the stall time on top.
        const qint64 stop = pauseAfter * 1000LL / kRate;
        QVERIFY2(!stalls.isEmpty(), "the stop was not reported");
        QVERIFY2(stalls.first() > stop && stalls.first() < stop + pauseMs,
                 qPrintable(QStringLiteral("reported at %1 ms, the server stopped at about %2 ms")
                                .arg(stalls.first())
                                .arg(stop)));
        // Once the server reads again, bytes flow: no further report.
        QVERIFY2(stalls.last() < stop + pauseMs,
                 qPrintable(QStringLiteral("reported again at %1 ms").arg(stalls.last())));
    }
}

// The server stores a file and answers seconds later: its whole body is
// there, nothing more moves on the line. That wait is the server's answer,
// reported once for the file, never as a silent line; the next file goes as
// usual.
void TestTransferUpload::answerAwaited_notASilentLine()
{
    constexpr int kStallMs = 1500;
    setTiming(20, 60000, kStallMs);
    const QByteArray a = workingCopy(hashOf(25), 25, 200 * 1024);
    const QByteArray b = workingCopy(hashOf(26), 26, 200 * 1024);
    fx.uploads->queueHeldAfterStoring(4 * kStallMs);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    int stalls = 0;
    QList<int> awaitedWithPending;
    connect(&worker, &HttpPutWorker::connectionStalled, &worker, [&] { ++stalls; });
    connect(&worker, &HttpPutWorker::awaitingAnswer, &worker,
            [&] { awaitedWithPending.append(int(worker.pendingFiles().size())); });
    worker.execute({element(hashOf(25)), element(hashOf(26))});
    QVERIFY(waitEnd(record, 60000));

    QCOMPARE(record.finished, 1);
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(stalls, 0);
    // Once, while the first file waited for its answer.
    QCOMPARE(awaitedWithPending, QList<int>{2});
    QCOMPARE(outcomes(fx.uploads->uploads()), (QStringList{QStringLiteral("stored"), QStringLiteral("stored")}));
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(25) + QStringLiteral(".jpg")), a);
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(26) + QStringLiteral(".jpg")), b);
}

void TestTransferUpload::libraryVersion_data()
{
    QTest::addColumn<uint>("version");
    QTest::addColumn<bool>("supported");
    QTest::newRow("7.77.0") << 0x074d00u << false;
    QTest::newRow("7.84.99") << 0x075463u << false;
    QTest::newRow("7.85.0") << 0x075500u << true;
    QTest::newRow("7.88.1") << 0x075801u << true;
    QTest::newRow("8.0.0") << 0x080000u << true;
}

void TestTransferUpload::libraryVersion()
{
    QFETCH(uint, version);
    QFETCH(bool, supported);
    UploadLibrary library;
    library.version = version;
    library.versionText = QStringLiteral("x.y.z");
    QCOMPARE(library.supported(), supported);
    QCOMPARE(library.refusal().isEmpty(), supported);
    if (!supported)
        QVERIFY(library.refusal().contains(QStringLiteral("(Version x.y.z) ist zu alt; nötig ist Version 7.85.0")));
    // The library this test runs with is good enough (the build asks for it).
    QVERIFY(UploadLibrary::current().supported());
}

void TestTransferUpload::oldLibrary_refusedBeforeAnyRequest()
{
    workingCopy(hashOf(20), 20);
    UploadLibrary old;
    old.version = 0x074d00;
    old.versionText = QStringLiteral("7.77.0");
    UploadLibrary::setCurrent(old);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(20))});
    UploadLibrary::reset();
    QTest::qWait(300);

    QCOMPARE(record.errors.size(), 1);
    QVERIFY(record.errors[0].show);
    QCOMPARE(record.errors[0].text,
             QStringLiteral("Die Bilder können nicht übertragen werden: Die Programmbibliothek libcurl auf diesem "
                            "Rechner (Version 7.77.0) ist zu alt; nötig ist Version 7.85.0 oder neuer. Bitte "
                            "aktualisieren Sie libcurl und senden Sie den Auftrag dann erneut."));
    QCOMPARE(record.finished, 0);
    QVERIFY(fx.lab.requests().isEmpty());
}

void TestTransferUpload::networkFailure_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("expectedCode"); // -1: any network error
    QTest::newRow("HTTP 500") << "500" << int(QNetworkReply::InternalServerError);
    QTest::newRow("HTTP 404") << "404" << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("connection dropped after 4000 bytes") << "drop" << -1;
    // The server reads the request's head and ends its side without a
    // word: that is the request's end at once, not the time-out's.
    QTest::newRow("half-closed without an answer") << "halfclose" << int(QNetworkReply::RemoteHostClosedError);
}

void TestTransferUpload::networkFailure()
{
    QFETCH(QString, failure);
    QFETCH(int, expectedCode);
    // A picture of several pieces of the body: the server's end comes while
    // it is on its way.
    const int size = failure == QLatin1String("halfclose") ? 3 * 1024 * 1024 : 200000;
    const QByteArray a = workingCopy(hashOf(13), 13, size);
    // The network library sends a request again by itself when the server
    // closes the connection under it (three times here); six drops outlast
    // that at least once.
    const int scripted = failure == QLatin1String("drop") ? 6 : 1;
    for (int i = 0; i < scripted; ++i) {
        if (failure == QLatin1String("drop"))
            fx.uploads->queueDrop(4000);
        else if (failure == QLatin1String("halfclose"))
            fx.uploads->queueHalfClose();
        else
            fx.uploads->queueHttpStatus(failure.toInt());
    }
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(13))});
    QVERIFY(waitEnd(record));

    QCOMPARE(record.finished, 1);
    QVERIFY(!record.errors.isEmpty());
    for (const Failure& f : std::as_const(record.errors)) {
        QVERIFY(!f.show);
        // The German sentence, then the network library's text as the detail.
        const QStringList lines = f.text.split(QLatin1Char('\n'));
        QVERIFY2(lines.size() == 2 && lines[0] == kRepeatText && !lines[1].isEmpty(), qPrintable(f.text));
        QVERIFY(f.code != QNetworkReply::NoError && f.code != QNetworkReply::OperationCanceledError);
        if (expectedCode >= 0)
            QCOMPARE(int(f.code), expectedCode);
    }
    const QList<UploadLab::Upload> log = fx.uploads->uploads();
    QCOMPARE(log.size(), scripted + 1);
    QCOMPARE(log.last().outcome, QStringLiteral("stored"));
    // Each repetition of the worker goes to the other port.
    if (scripted == 1)
        QCOMPARE(ports(log), (QList<quint16>{fx.first, fx.second}));
    QCOMPARE(log.last().port, record.errors.size() % 2 ? fx.second : fx.first);
    // Stored once, whole.
    QCOMPARE(fx.uploads->files(QString::fromLatin1(kAid)), QStringList{hashOf(13) + QStringLiteral(".jpg")});
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(13) + QStringLiteral(".jpg")), a);
}

void TestTransferUpload::serverStops_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QJsonParseError parseError;
    QJsonDocument::fromJson("<html>kaputt</html>", &parseError);
    QTest::newRow("error code 0") << "0" << "Null ist auch ein Fehler";
    QTest::newRow("error code 7") << "7" << "Abweichende Zahlung";
    QTest::newRow("reply is no JSON") << "html"
                                      << QStringLiteral("Die Antwort des Servers konnte nicht gelesen werden.\n")
            + parseError.errorString();
}

void TestTransferUpload::serverStops()
{
    QFETCH(QString, kind);
    QFETCH(QString, text);
    workingCopy(hashOf(14), 14);
    workingCopy(hashOf(15), 15);
    if (kind == QLatin1String("html"))
        fx.uploads->queueReply(LabReply::bytes("<html>kaputt</html>", "text/html"));
    else
        fx.uploads->queueError(kind.toInt(), text);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(14)), element(hashOf(15))});
    QVERIFY(waitEnd(record));
    QCOMPARE(record.errors.size(), 1);
    QCOMPARE(record.errors[0].code, QNetworkReply::UnknownServerError);
    QCOMPARE(record.errors[0].text, text);
    QVERIFY(record.errors[0].show);
    QTest::qWait(200);
    QCOMPARE(fx.uploads->uploads().size(), 1);
    QCOMPARE(record.finished, 0);
    QCOMPARE(worker.pendingFiles().size(), 2);
}

// A request cancelled while the server holds it reports nothing
// afterwards: neither its time-out nor a repetition.
void TestTransferUpload::cancel_duringRequest()
{
    setTiming(20, kBusyMachineTimeoutMs);
    workingCopy(hashOf(16), 16);
    fx.uploads->queueStall();
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    QElapsedTimer sinceStart;
    sinceStart.start();
    worker.execute({element(hashOf(16))});
    QTRY_COMPARE_WITH_TIMEOUT(fx.uploads->uploads().size(), 1, 10000);
    worker.cancel();
    // Cancelled before its time-out could end it ...
    QVERIFY2(record.errors.isEmpty(), qPrintable(QString::number(sinceStart.elapsed())));
    // ... and quiet beyond the time-out and the repetition delay.
    QTest::qWait(int(qMax<qint64>(0, kBusyMachineTimeoutMs + 1000 - sinceStart.elapsed())));
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(record.finished, 0);
    QCOMPARE(fx.uploads->uploads().size(), 1);
}

// The upload is paused while a request runs (a cancel on its way) and goes
// on afterwards. A request whose body was handed to the connection whole
// runs to its answer, also while most of it still waits in the send buffer
// (that drains all the same once the request is broken off): the answer
// confirms the file, which is not sent again. One with part of its body
// never handed over ends at once (the server cannot hold the file) and
// goes again. Nothing begins while the upload is paused. Each file is
// stored once.
void TestTransferUpload::pause_goesOnWhereItStood_data()
{
    QTest::addColumn<bool>("storedInPause"); // the server may get the body whole
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("handedWhole"); // to the connection, when paused
    QTest::addColumn<int>("labPauseMs");   // the lab stops reading early on; 0: holds its answer
    QTest::newRow("the body sent whole, the answer on its way") << true << 3000 << true << 0;
    QTest::newRow("part of the body still to send") << false << 32 * 1024 * 1024 << false << 300000;
    // The send buffer took the whole file; most of it reaches the lab only
    // after the pause, when the lab reads on.
    QTest::newRow("the body handed over whole, not at the server yet") << true << 1024 * 1024 << true << 5000;
}

void TestTransferUpload::pause_goesOnWhereItStood()
{
    QFETCH(bool, storedInPause);
    QFETCH(int, size);
    QFETCH(bool, handedWhole);
    QFETCH(int, labPauseMs);
    setTiming(20, 20000);
    // The first file's answer is held after storing, or the lab stops
    // reading its body early on: for far longer than the row waits, so that
    // only a request the pause ended and sent again gets there; or for a
    // while, the whole body waiting in the send buffer meanwhile.
    const QByteArray first = workingCopy(hashOf(31), 31, size);
    workingCopy(hashOf(32), 32);
    if (labPauseMs == 0)
        fx.uploads->queueHeldAfterStoring(4000);
    else
        fx.uploads->queuePause(1000, labPauseMs);
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(31)), element(hashOf(32))});
    if (labPauseMs == 0)
        QTRY_COMPARE_WITH_TIMEOUT(fx.uploads->uploads().size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!record.progress.isEmpty(), 10000);
    if (handedWhole)
        QTRY_VERIFY_WITH_TIMEOUT(worker.handedToConnection() >= size, 10000);
    else
        QVERIFY(worker.handedToConnection() < size);
    const auto stored = [this] {
        QStringList names;
        for (const UploadLab::Upload& upload : fx.uploads->uploads()) {
            if (upload.outcome == QLatin1String("stored"))
                names.append(upload.fileName);
        }
        return names;
    };
    if (labPauseMs > 0)
        QCOMPARE(stored(), QStringList());
    worker.pause();
    QVERIFY(worker.paused());
    // The answer confirms the first file; the second does not begin.
    QTRY_COMPARE_WITH_TIMEOUT(worker.pendingFiles().size(), storedInPause ? 1 : 2, 10000);
    QTest::qWait(1000);
    QCOMPARE(record.finished, 0);
    QVERIFY(record.errors.isEmpty());
    QCOMPARE(stored(), storedInPause ? QStringList{hashOf(31) + QStringLiteral(".jpg")} : QStringList());
    QCOMPARE(worker.pendingFiles().size(), storedInPause ? 1 : 2);

    worker.goOn(fx.token);
    QVERIFY(!worker.paused());
    QVERIFY(waitEnd(record, 60000));
    QCOMPARE(record.finished, 1);
    QVERIFY(record.errors.isEmpty());
    // The lab's last word on the first file has come by now too.
    QTest::qWait(labPauseMs == 300000 ? 0 : 500);
    QCOMPARE(stored(), (QStringList{hashOf(31) + QStringLiteral(".jpg"), hashOf(32) + QStringLiteral(".jpg")}));
    QCOMPARE(fx.uploads->fileData(QString::fromLatin1(kAid), hashOf(31) + QStringLiteral(".jpg")), first);
}

void TestTransferUpload::cancel_orDestroy_duringPendingRepetition_data()
{
    QTest::addColumn<bool>("destroy");
    QTest::newRow("cancelled") << false;
    QTest::newRow("destroyed") << true;
}

void TestTransferUpload::cancel_orDestroy_duringPendingRepetition()
{
    QFETCH(bool, destroy);
    setTiming(300, 10000);
    workingCopy(hashOf(17), 17);
    fx.uploads->queueSizeZero(1);
    auto* worker = new HttpPutWorker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(worker);
    connect(worker, &HttpPutWorker::error, this, [worker, destroy] {
        if (destroy)
            worker->deleteLater();
        else
            worker->cancel();
    });
    worker->execute({element(hashOf(17))});
    QTRY_COMPARE_WITH_TIMEOUT(record.errors.size(), 1, 10000);
    QTest::qWait(800);
    QCOMPARE(fx.uploads->uploads().size(), 1);
    QCOMPARE(record.finished, 0);
    if (!destroy) {
        QCOMPARE(record.errors.size(), 1);
        delete worker;
    }
}

// A failure that the worker repeats says so in German with the pause it
// really waits; the network library's text is only the detail.
void TestTransferUpload::repetitionMessage_namesThePause_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("repeatMs");
    QTest::addColumn<QNetworkReply::NetworkError>("code");
    QTest::addColumn<QString>("sentence");
    QTest::addColumn<bool>("detail");
    const QString notSent = QStringLiteral("Datei konnte nicht gesendet werden. Neuer Versuch in %1s");
    const QString timeout = QStringLiteral("Zeitüberschreitung bei der Übertragung. Neuer Versuch in %1s");
    QTest::newRow("not stored, 15 s") << "size 0" << 15000 << QNetworkReply::UnknownServerError << notSent.arg(15)
                                      << false;
    QTest::newRow("not stored, 40 s") << "size 0" << 40000 << QNetworkReply::UnknownServerError << notSent.arg(40)
                                      << false;
    QTest::newRow("not stored, 2.5 s") << "size 0" << 2500 << QNetworkReply::UnknownServerError << notSent.arg(3)
                                       << false;
    QTest::newRow("HTTP 500, 15 s") << "500" << 15000 << QNetworkReply::InternalServerError << notSent.arg(15)
                                    << true;
    QTest::newRow("HTTP 503, 30 s") << "503" << 30000 << QNetworkReply::ServiceUnavailableError << notSent.arg(30)
                                    << true;
    QTest::newRow("time-out, 15 s") << "stall" << 15000 << QNetworkReply::TimeoutError << timeout.arg(15) << false;
    QTest::newRow("time-out, 45 s") << "stall" << 45000 << QNetworkReply::TimeoutError << timeout.arg(45) << false;
}

void TestTransferUpload::repetitionMessage_namesThePause()
{
    QFETCH(QString, failure);
    QFETCH(int, repeatMs);
    QFETCH(QNetworkReply::NetworkError, code);
    QFETCH(QString, sentence);
    QFETCH(bool, detail);
    // Only a held request is to time out: a server that answers does so
    // within the time-out also on a busy machine.
    setTiming(repeatMs, failure == QLatin1String("stall") ? 3000 : 4 * kBusyMachineTimeoutMs);
    workingCopy(hashOf(21), 21, 50000);
    if (failure == QLatin1String("size 0"))
        fx.uploads->queueSizeZero(1);
    else if (failure == QLatin1String("stall"))
        fx.uploads->queueStall();
    else
        fx.uploads->queueHttpStatus(failure.toInt());
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(21))});
    // The message comes when the pause begins; the worker ends before it.
    QTRY_COMPARE_WITH_TIMEOUT(record.errors.size(), 1, 10000);
    QCOMPARE(record.errors[0].code, code);
    QVERIFY(!record.errors[0].show);
    const QStringList lines = record.errors[0].text.split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), sentence);
    if (detail) {
        QCOMPARE(lines.size(), 2);
        QVERIFY(!lines[1].trimmed().isEmpty());
    } else {
        QCOMPARE(lines.size(), 1);
    }
    QCOMPARE(fx.uploads->uploads().size(), 1);
}

// Every message of the worker goes through the translation.
void TestTransferUpload::messages_translated_data()
{
    QTest::addColumn<QString>("failure");
    for (const char* failure : {"missing file", "not stored", "not stored for good", "time-out", "HTTP 500",
                                "reply is no JSON", "old library"})
        QTest::newRow(failure) << QString::fromLatin1(failure);
}

void TestTransferUpload::messages_translated()
{
    QFETCH(QString, failure);
    kvtest::MarkingTranslator marking({QStringLiteral("HttpPutWorker"), QStringLiteral("UploadLibrary")});
    setTiming(20, 700);
    if (failure != QLatin1String("missing file"))
        workingCopy(hashOf(22), 22, 50000);
    if (failure == QLatin1String("not stored"))
        fx.uploads->queueSizeZero(1);
    else if (failure == QLatin1String("not stored for good"))
        fx.uploads->queueSizeZero(5);
    else if (failure == QLatin1String("time-out"))
        fx.uploads->queueStall();
    else if (failure == QLatin1String("HTTP 500"))
        fx.uploads->queueHttpStatus(500);
    else if (failure == QLatin1String("reply is no JSON"))
        fx.uploads->queueReply(LabReply::bytes("<html>kaputt</html>", "text/html"));
    if (failure == QLatin1String("old library")) {
        UploadLibrary old;
        old.version = 0x074d00;
        UploadLibrary::setCurrent(old);
    }
    const auto resetLibrary = qScopeGuard([] { UploadLibrary::reset(); });
    HttpPutWorker worker(nullptr, fx.url(), fx.token);
    Record record;
    record.watch(&worker);
    worker.execute({element(hashOf(22))});
    QVERIFY(QTest::qWaitFor([&record] { return record.ended() || !record.errors.isEmpty(); }, 20000));
    if (failure == QLatin1String("not stored for good"))
        QVERIFY(waitEnd(record));
    for (const Failure& f : std::as_const(record.errors))
        QVERIFY2(kvtest::MarkingTranslator::isMarked(f.text), qPrintable(f.text));
}

KV_TEST_MAIN(TestTransferUpload)
#include "tst_transfer_upload.moc"
