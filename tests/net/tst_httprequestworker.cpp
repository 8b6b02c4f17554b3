// HttpRequestWorker against the loopback HTTPS lab: body layouts, headers,
// time-outs, transport failures and certificate checks.

#include "KvKit.h"

#include "HttpRequestWorker.h"
#include "KalvoraConfig.h"
#include "LogMasking.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSysInfo>

using StringMap = QMap<QString, QString>;

namespace {

// A copy of what one request left in the worker, so that a test can compare it after the worker
// has been used again.
struct Outcome
{
    bool finished = false;
    // Counts the finished signals seen by the time run() stops waiting. Tests compare it with 1,
    // since a caller that is told twice would handle one answer twice.
    int emissions = 0;
    QNetworkReply::NetworkError errorType = QNetworkReply::NoError;
    QString errorText;
    QByteArray response;
    qint64 elapsedMs = 0;
};

// Executes one request and waits for its end, at most waitMs. The input is changed by the worker
// (its URL, its JSON and its files' upload names), and tests read it afterwards to see that.
Outcome run(HttpRequestWorker& worker, HttpRequestInput& input, int waitMs = 10000)
{
    // Listens before execute(), so a finish signalled from within that call is counted too.
    QSignalSpy spy(&worker, &HttpRequestWorker::on_execution_finished);
    QElapsedTimer clock;
    clock.start();
    worker.execute(&input);
    Outcome outcome;
    // The count is asked first because wait() waits for a further signal: after a finish within
    // execute() it would sit out the whole waitMs and report failure.
    outcome.finished = spy.count() > 0 || spy.wait(waitMs);
    outcome.elapsedMs = clock.elapsed();
    outcome.emissions = spy.count();
    // The signal carries the worker itself as its argument. The check is a Q_ASSERT and so drops
    // out of builds without assertions.
    if (outcome.finished)
        Q_ASSERT(qvariant_cast<HttpRequestWorker*>(spy.first().first()) == &worker);
    // Copied even if the wait ran out, so finished has to be checked before these values mean
    // anything.
    outcome.errorType = worker.errorType;
    outcome.errorText = worker.errorText;
    outcome.response = worker.response;
    return outcome;
}

// Global because a Qt message handler is a plain function and cannot carry a list of its own.
QList<QByteArray> capturedLines;

void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    capturedLines.append(message.toUtf8());
}

} // namespace

// One lab serves the whole class. A test scripts a path, sends a request through run() and
// compares two sides: what the worker reports and what the lab recorded as received.
class TestHttpRequestWorker : public QObject
{
    Q_OBJECT

private:
    TestLab lab;
    kvtest::FixtureDir fixtures;

private slots:
    void initTestCase()
    {
        // The lab's authority has to be trusted before the first request, or every HTTPS request
        // to it would fail in the handshake.
        QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
        QVERIFY(fixtures.isValid());
    }

    // Runs before each function and each data row, so that a stalled path or a recorded request of
    // one row does not reach the next.
    void init()
    {
        lab.clearScripts();
        lab.clearRequests();
    }

    // The rows fix when ProductVersion is added: the document is an object and lacks the key.
    // Presence counts, not content, so an empty value stays empty.
    void jsonBody_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("expectAdded");

        QTest::newRow("PUT object gets ProductVersion")
            << "PUT" << QByteArray(R"({"ProductName":"KalvoraV5","action":"kv5getadress","data":{"a":1}})") << true;
        QTest::newRow("POST object gets ProductVersion") << "POST" << QByteArray(R"({"action":"kvWEBpwrecover"})") << true;
        QTest::newRow("existing ProductVersion kept")
            << "PUT" << QByteArray(R"({"action":"x","ProductVersion":"1.0_custom"})") << false;
        QTest::newRow("empty ProductVersion kept") << "PUT" << QByteArray(R"({"ProductVersion":""})") << false;
        // An array has no place at its top level for the key; the object inside it is left alone.
        QTest::newRow("array gets nothing") << "PUT" << QByteArray(R"([{"action":"x"},2,"drei"])") << false;
    }

    void jsonBody()
    {
        QFETCH(QString, method);
        QFETCH(QByteArray, document);
        QFETCH(bool, expectAdded);

        lab.setReply("/kv5/kv5apiV2.php", LabReply::json(QVariantMap{{"action", "ok"}, {"token", "neu"}}));
        const QJsonDocument sent = QJsonDocument::fromJson(document);
        HttpRequestInput input(lab.url("/kv5/kv5apiV2.php"), method);
        input.add_json(sent);
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);

        QVERIFY(outcome.finished);
        QCOMPARE(outcome.emissions, 1);
        QCOMPARE(outcome.errorType, QNetworkReply::NoError);
        QVERIFY(outcome.errorText.isEmpty());
        QCOMPARE(QJsonDocument::fromJson(outcome.response).object().value("token").toString(), QString("neu"));
        // The layout the worker settled on: 1 is a GET with its variables in the URL, 2 an encoded
        // form, 3 multipart, 4 JSON. The other tests check the same numbers.
        QCOMPARE(input.bodyLayout, 4);

        QCOMPARE(lab.requestCount(), 1);
        const LabRequest request = lab.lastRequest();
        QCOMPARE(request.method, method);
        QCOMPARE(request.header("User-Agent"), QByteArray("KalvoraV5"));
        QCOMPARE(request.mimeType(), QByteArray("application/json"));

        QJsonDocument expected = sent;
        if (expectAdded) {
            QJsonObject object = expected.object();
            // Joined with underscores: version, processor architecture, "64bit" and the system's
            // name, such as "5.3.0_x86_64_64bit_" followed by the name. It is built from the
            // running machine, since a fixed text would fit only one.
            const QString version = QStringLiteral(KV_APP_VERSION) + "_" + QSysInfo::currentCpuArchitecture()
                + "_64bit_" + QSysInfo::prettyProductName();
            object.insert("ProductVersion", version);
            expected.setObject(object);
        }
        // The body is the indented JSON text of the (completed) document.
        QCOMPARE(request.body, expected.toJson(QJsonDocument::Indented));
        // The worker writes the completed document back into the input, so the caller's copy shows
        // what was sent.
        QCOMPARE(input.json, expected);
    }

    // The file and the variable are added before the JSON and would by themselves make a multipart
    // body. The JSON replaces them altogether; nothing of them is sent.
    void jsonWinsOverFiles()
    {
        lab.setReply("/api", LabReply::json(QVariantMap{{"ok", true}}));
        // A real picture, because a missing file would be skipped anyway and prove nothing about
        // the precedence.
        const QString picture = fixtures.jpeg("json_and_file.jpg");
        QVERIFY(!picture.isEmpty());
        HttpRequestInput input(lab.url("/api"), "PUT");
        input.add_file("datei", picture, QString(), "image/jpeg");
        input.add_var("x", "1");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5storno"}}));
        HttpRequestWorker worker(nullptr, 10000);
        QVERIFY(run(worker, input).finished);

        const LabRequest request = lab.lastRequest();
        QCOMPARE(request.mimeType(), QByteArray("application/json"));
        QCOMPARE(request.json().object().value("action").toString(), QString("kv5storno"));
        QVERIFY(request.formParts().isEmpty());
        QVERIFY(!request.body.contains("Content-Disposition"));
        QCOMPARE(input.bodyLayout, 4);
    }

    // The same variables go through GET, POST and PUT: one encoding serves the query and the form
    // body.
    void formEncoding_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<StringMap>("vars");
        QTest::addColumn<QByteArray>("encoded");

        // Given as b, a to show that the order of sending is the map's key order, not the order of
        // insertion.
        const QMap<QString, QString> basic{{"b", "2"}, {"a", "1"}};
        const QMap<QString, QString> special{{"text", "zwei Wörter"}, {"sym", "a&b=c+d~e.f-g_h/i"}, {"Äpfel", "ß"}};
        // Spaces become %20 and not "+", a real plus becomes %2B, and "~", ".", "-" and "_" stay
        // as they are. Umlauts are encoded as UTF-8 bytes in names too: "Ä" becomes %C3%84 and
        // sorts behind "text".
        const QByteArray specialEncoded = "sym=a%26b%3Dc%2Bd~e.f-g_h%2Fi&text=zwei%20W%C3%B6rter&%C3%84pfel=%C3%9F";

        QTest::newRow("GET query in name order") << "GET" << basic << QByteArray("a=1&b=2");
        QTest::newRow("GET query encoding") << "GET" << special << specialEncoded;
        QTest::newRow("POST form in name order") << "POST" << basic << QByteArray("a=1&b=2");
        QTest::newRow("POST form encoding") << "POST" << special << specialEncoded;
        QTest::newRow("PUT form encoding") << "PUT" << special << specialEncoded;
    }

    void formEncoding()
    {
        QFETCH(QString, method);
        QFETCH(StringMap, vars);
        QFETCH(QByteArray, encoded);

        lab.setReply("/form", LabReply::text("ok"));
        HttpRequestInput input(lab.url("/form"), method);
        for (auto it = vars.constBegin(); it != vars.constEnd(); ++it)
            input.add_var(it.key(), it.value());
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorType, QNetworkReply::NoError);
        QCOMPARE(outcome.response, QByteArray("ok"));

        const LabRequest request = lab.lastRequest();
        QCOMPARE(request.method, method);
        if (method == "GET") {
            QCOMPARE(input.bodyLayout, 1);
            QCOMPARE(request.rawTarget, "/form?" + encoded);
            QVERIFY(request.body.isEmpty());
            QVERIFY(!request.hasHeader("Content-Type"));
            // The query is written into the input's URL itself, not only into the request.
            QCOMPARE(input.url, lab.url("/form?") + QString::fromLatin1(encoded));
        } else {
            QCOMPARE(input.bodyLayout, 2);
            QCOMPARE(request.rawTarget, QByteArray("/form"));
            QCOMPARE(request.body, encoded);
            QCOMPARE(request.mimeType(), QByteArray("application/x-www-form-urlencoded"));
            // What a form parser makes of it is what was put in.
            for (auto it = vars.constBegin(); it != vars.constEnd(); ++it)
                QCOMPARE(request.formField(it.key()), it.value());
        }
    }

    // Follows from the query being written into input.url: the second run starts from "/q?a=1&b=2"
    // and appends its variables again, with a question mark of its own. An input used twice thus
    // does not send the same request twice.
    void secondExecuteAppendsSecondQuery()
    {
        lab.setPrefixReply("/q", LabReply::text("ok"));
        HttpRequestInput input(lab.url("/q"), "GET");
        input.add_var("b", "2");
        input.add_var("a", "1");
        HttpRequestWorker worker(nullptr, 10000);
        QVERIFY(run(worker, input).finished);
        QVERIFY(run(worker, input).finished);

        const auto requests = lab.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].rawTarget, QByteArray("/q?a=1&b=2"));
        QCOMPARE(requests[1].rawTarget, QByteArray("/q?a=1&b=2?a=1&b=2"));
    }

    // Without variables the method alone picks the layout, and no lone "?" is added to the URL.
    void noVarsLeavesUrlAndBodyAlone_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("layout");
        QTest::newRow("GET") << "GET" << 1;
        QTest::newRow("POST") << "POST" << 2;
    }

    void noVarsLeavesUrlAndBodyAlone()
    {
        QFETCH(QString, method);
        QFETCH(int, layout);
        lab.setReply("/plain", LabReply::text("ok"));
        HttpRequestInput input(lab.url("/plain"), method);
        HttpRequestWorker worker(nullptr, 10000);
        QVERIFY(run(worker, input).finished);
        QCOMPARE(input.bodyLayout, layout);
        QCOMPARE(input.url, lab.url("/plain"));
        QCOMPARE(lab.lastRequest().rawTarget, QByteArray("/plain"));
        QVERIFY(lab.lastRequest().body.isEmpty());
    }

    // Mixes usable and unusable files with variables. A file is sent only if it has a field name
    // and its path leads to an existing file; the others are passed over without failing the
    // request.
    void multipartBody()
    {
        lab.setReply("/upload", LabReply::json(QVariantMap{{"uploads", QVariantList{QVariantMap{{"size", 1}}}}}));
        const QString umlautName = kvtest::umlautFileName();
        const QString picture = fixtures.jpeg(umlautName, QSize(32, 24));
        const QString second = fixtures.png("zweites.png");
        // The line starting with "--" resembles a delimiter. It must arrive as content, since only
        // the full boundary ends a part.
        const QString text = fixtures.textFile("notiz.txt", "Zeile 1\r\n--nicht die Grenze\r\n");
        QVERIFY(!picture.isEmpty() && !second.isEmpty() && !text.isEmpty());

        HttpRequestInput input(lab.url("/upload"), "POST");
        input.add_var("zeta", "letzte");
        input.add_var("alpha", "Grüße aus Köln");
        input.add_file("bild", picture, QString(), "image/jpeg");
        // The next four are the unusable ones: a path that does not exist, an empty field name, a
        // folder and an empty path.
        input.add_file("fehlt", fixtures.filePath("gibt-es-nicht.jpg"), "x.jpg", "image/jpeg");
        input.add_file("", second, "ohne-feld.png", "image/png");
        input.add_file("ordner", fixtures.path(), "ordner.bin", QString());
        input.add_file("leer", QString(), "leer.bin", QString());
        input.add_file("zweites", second, "Anders benannt.png", QString());
        input.add_file("notiz", text, QString(), "text/plain");
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorType, QNetworkReply::NoError);
        QCOMPARE(input.bodyLayout, 3);

        const LabRequest request = lab.lastRequest();
        QCOMPARE(request.mimeType(), QByteArray("multipart/form-data"));
        const QByteArray contentType = request.header("Content-Type");
        const QByteArray prefix = "multipart/form-data; boundary=";
        QVERIFY(contentType.startsWith(prefix));
        // The rest of the header is the boundary, without quotes; the same text has to delimit the
        // body below.
        const QByteArray boundary = contentType.mid(prefix.size());
        QVERIFY2(boundary.startsWith("__-----------------------"), boundary.constData());
        // More than 10 characters have to follow the fixed start, which alone could occur in a
        // file's content.
        QVERIFY(boundary.size() > QByteArray("__-----------------------").size() + 10);
        QVERIFY(request.body.startsWith("--" + boundary + "\r\n"));
        // The closing delimiter ends in "--" with no line break after it.
        QVERIFY(request.body.endsWith("\r\n--" + boundary + "--"));

        const QList<LabFormPart> parts = request.formParts();
        QStringList names;
        for (const auto& part : parts)
            names << part.name;
        // Variables in name order, then the usable files in list order.
        QCOMPARE(names, QStringList({"alpha", "zeta", "bild", "zweites", "notiz"}));

        // Variables travel as UTF-8 with the plain type text/plain and no charset.
        QCOMPARE(parts[0].data, QString("Grüße aus Köln").toUtf8());
        QCOMPARE(parts[0].contentType, QByteArray("text/plain"));
        QCOMPARE(parts[0].rawDisposition, QByteArray("form-data; name=\"alpha\""));
        QVERIFY(parts[0].fileName.isEmpty());

        QFile pictureFile(picture);
        QVERIFY(pictureFile.open(QIODevice::ReadOnly));
        // Compared byte for byte: the picture is neither re-encoded nor altered on its way.
        QCOMPARE(parts[2].data, pictureFile.readAll());
        QCOMPARE(parts[2].contentType, QByteArray("image/jpeg"));
        QCOMPARE(parts[2].header("Content-Transfer-Encoding"), QByteArray("binary"));
        QCOMPARE(parts[2].fileName, umlautName);
        // The plain name keeps only ASCII, so "Größe" shrinks to "Gre". The full name follows
        // percent-encoded in filename*, where even the dot becomes %2E.
        QCOMPARE(parts[2].rawDisposition,
                 QByteArray("form-data; name=\"bild\"; filename=\"Gre bersicht .jpg\"; "
                            "filename*=utf-8''Gr%C3%B6%C3%9Fe%20%C3%9Cbersicht%20%C3%A4%C3%B6%C3%BC%2Ejpg"));

        // A given upload name wins over the local one, here "zweites.png".
        QCOMPARE(parts[3].fileName, QString("Anders benannt.png"));
        // Without a given type the part has no Content-Type header; the worker does not guess one
        // from the file's ending.
        QVERIFY(parts[3].contentType.isEmpty());
        QCOMPARE(parts[4].data, QByteArray("Zeile 1\r\n--nicht die Grenze\r\n"));

        // Empty upload names were filled in with the local file name.
        QCOMPARE(input.files[0].uploadName, umlautName);
        // Index 6 counts the four skipped files as well: they stay in the list and are only left
        // out of the body.
        QCOMPARE(input.files[6].uploadName, QString("notiz.txt"));
        // Skipped files keep their names.
        QCOMPARE(input.files[1].uploadName, QString("x.jpg"));
    }

    // The plain form drops slashes, backslashes, control characters, DEL and whatever is not
    // ASCII. Once something is dropped, filename* is added with the complete value in
    // percent-encoded UTF-8.
    void attributeEncoding_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("plain") << "filename" << "a.jpg" << "filename=\"a.jpg\"";
        QTest::newRow("name plain") << "name" << "datei" << "name=\"datei\"";
        QTest::newRow("umlaut") << "filename" << "ä.jpg" << "filename=\".jpg\"; filename*=utf-8''%C3%A4%2Ejpg";
        // A quote is escaped and not dropped, so nothing is lost and no second form is needed.
        QTest::newRow("quote escaped") << "filename" << "a\"b.jpg" << "filename=\"a\\\"b.jpg\"";
        // Without the slash the plain form reads as one file name and not as a path.
        QTest::newRow("slash dropped") << "filename" << "dir/a.jpg" << "filename=\"dira.jpg\"; filename*=utf-8''dir%2Fa%2Ejpg";
        QTest::newRow("backslash dropped") << "filename" << "c:\\a"
                                           << "filename=\"c:a\"; filename*=utf-8''c%3A%5Ca";
        QTest::newRow("control and DEL dropped")
            << "filename" << QString("a\tb") + QChar(0x7F) << "filename=\"ab\"; filename*=utf-8''a%09b%7F";
        QTest::newRow("only umlauts") << "filename" << "öß" << "filename=\"\"; filename*=utf-8''%C3%B6%C3%9F";
        // An empty value gets the second form as well, though nothing was dropped from it.
        QTest::newRow("empty") << "filename" << "" << "filename=\"\"; filename*=utf-8''";
        QTest::newRow("space kept in plain") << "filename" << "a b" << "filename=\"a b\"";
    }

    // Calls the encoder directly; no request is sent.
    void attributeEncoding()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        HttpRequestWorker worker;
        QCOMPARE(worker.http_attribute_encode(name, value), expected);
    }

    // The download's name comes from the last segment of the URL's path, with "%20" decoded to a
    // space.
    void getStoresDownloadNameAndProgress()
    {
        // Large enough to be worth reporting progress on; the last report has to reach the full
        // 200000 bytes.
        const QByteArray payload(200000, 'k');
        lab.setPrefixReply("/files/", LabReply::bytes(payload, "application/octet-stream"));
        HttpRequestInput input(lab.url("/files/Bild%20eins.jpg"), "GET");
        HttpRequestWorker worker(nullptr, 10000);
        QSignalSpy progress(&worker, &HttpRequestWorker::onDownloadProgress);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.response, payload);
        QCOMPARE(worker.downloadFileName, QString("Bild eins.jpg"));
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(payload.size()));
    }

    void stalledServerTimesOut_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("PUT") << "PUT";
        QTest::newRow("POST") << "POST";
        QTest::newRow("GET") << "GET";
    }

    // The server takes the request and stays silent. The worker's own 400 ms limit has to end it,
    // long before the 10 seconds run() would wait.
    void stalledServerTimesOut()
    {
        QFETCH(QString, method);
        lab.stallPath("/stall");
        HttpRequestInput input(lab.url("/stall"), method);
        if (method != "GET")
            input.add_json(QJsonDocument(QJsonObject{{"action", "kv5auftragneu"}}));
        HttpRequestWorker worker(nullptr, 400);
        const Outcome outcome = run(worker, input, 10000);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.emissions, 1);
        // 5 is QNetworkReply::OperationCanceledError: the worker ends the request by aborting it,
        // so Qt does not report its own time-out code, which is 4.
        QCOMPARE(int(outcome.errorType), 5);
        // Said as a time-out, not as the network layer's "cancelled".
        QCOMPARE(outcome.errorText, QStringLiteral("Der Server hat nicht rechtzeitig geantwortet."));
        QVERIFY(outcome.response.isEmpty());
        // The lower bound lies 50 ms under the limit because Qt's timers may fire a little early;
        // the upper one leaves room for a busy machine.
        QVERIFY2(outcome.elapsedMs >= 350, qPrintable(QString::number(outcome.elapsedMs)));
        QVERIFY2(outcome.elapsedMs < 5000, qPrintable(QString::number(outcome.elapsedMs)));
        // The request is not sent again after the time-out; a repeated order would be a second
        // order.
        QCOMPARE(lab.requestsForPath("/stall").size(), 1);
    }

    // The limit falls at 300 ms, the answer comes at 1200. What the caller was told at the
    // time-out has to stay final.
    void lateAnswerIsNotRead()
    {
        lab.stallPath("/late", 1200);
        HttpRequestInput input(lab.url("/late"), "PUT");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5getadress"}}));
        HttpRequestWorker worker(nullptr, 300);
        // A spy of its own instead of run(), whose spy ends with the call and would miss a second
        // signal.
        QSignalSpy spy(&worker, &HttpRequestWorker::on_execution_finished);
        worker.execute(&input);
        QVERIFY(spy.wait(5000));
        QCOMPARE(int(worker.errorType), 5);
        QVERIFY(worker.response.isEmpty());
        // The late answer changes nothing and emits nothing.
        QTest::qWait(1600);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(int(worker.errorType), 5);
        QVERIFY(worker.response.isEmpty());
    }

    // The counterpart of the time-out tests: an answer after 300 ms under a 3 second limit is read
    // as usual.
    void answerWithinTimeIsRead()
    {
        lab.setReply("/slow", LabReply::delayed(300, LabReply::json(QVariantMap{{"action", "kv5getadress"}})));
        HttpRequestInput input(lab.url("/slow"), "PUT");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5getadress"}}));
        HttpRequestWorker worker(nullptr, 3000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorType, QNetworkReply::NoError);
        QCOMPARE(QJsonDocument::fromJson(outcome.response).object().value("action").toString(), QString("kv5getadress"));
    }

    // The limit is applied to GET, POST and PUT; these methods wait for as long as the server
    // takes.
    void methodsWithoutTimeout_data()
    {
        QTest::addColumn<QString>("method");
        QTest::newRow("HEAD") << "HEAD";
        QTest::newRow("DELETE") << "DELETE";
        QTest::newRow("custom PATCH") << "PATCH";
    }

    void methodsWithoutTimeout()
    {
        QFETCH(QString, method);
        lab.setReply("/noTimeout", LabReply::delayed(900, LabReply::text("da")));
        HttpRequestInput input(lab.url("/noTimeout"), method);
        // 150 ms would run out long before the answer at 900, so a limit applied by mistake would
        // show as error 5.
        HttpRequestWorker worker(nullptr, 150);
        const Outcome outcome = run(worker, input, 10000);
        QVERIFY(outcome.finished);
        QCOMPARE(outcome.errorType, QNetworkReply::NoError);
        QVERIFY(outcome.elapsedMs >= 850);
        QCOMPARE(lab.lastRequest().method, method);
        // An answer to HEAD carries no body, so there is nothing to compare.
        if (method != "HEAD")
            QCOMPARE(outcome.response, QByteArray("da"));
    }

    void httpErrorStatusIsTransportFailure_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("errorType");
        QTest::newRow("500") << 500 << int(QNetworkReply::InternalServerError);
        QTest::newRow("503") << 503 << int(QNetworkReply::ServiceUnavailableError);
        QTest::newRow("404") << 404 << int(QNetworkReply::ContentNotFoundError);
        QTest::newRow("403") << 403 << int(QNetworkReply::ContentAccessDenied);
    }

    // The lab sends a readable JSON error with each status. The worker still reports a transport
    // failure and leaves response empty, so a caller never parses the body of a failed request.
    void httpErrorStatusIsTransportFailure()
    {
        QFETCH(int, status);
        QFETCH(int, errorType);
        lab.setReply("/fail", LabReply::json(QVariantMap{{"errorcode", 9}, {"errortext", "Serverfehler"}}, status));
        HttpRequestInput input(lab.url("/fail"), "PUT");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5gutschein"}}));
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        QCOMPARE(int(outcome.errorType), errorType);
        QVERIFY(!outcome.errorText.isEmpty());
        QVERIFY2(outcome.response.isEmpty(), outcome.response.constData());
    }

    void connectionRefused()
    {
        // A port that was free a moment ago and has nobody listening now.
        TestLab closed;
        QVERIFY(closed.start());
        const QString url = closed.url("/x");
        closed.stop();
        HttpRequestInput input(url, "PUT");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5getadress"}}));
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        // Told apart from the time-out: a refused connection has its own code and does not wait
        // for the limit.
        QCOMPARE(outcome.errorType, QNetworkReply::ConnectionRefusedError);
        QVERIFY(outcome.response.isEmpty());
    }

    // This lab is started with start() alone and not with startTrustedLab(), so its certificate
    // leads to an unknown authority.
    void untrustedCertificateFails()
    {
        TestLab stranger; // its authority is not trusted by this process
        QVERIFY2(stranger.start(), qPrintable(stranger.errorString()));
        stranger.setReply("/kv5/kv5apiV2.php", LabReply::json(QVariantMap{{"action", "kv5getadress"}}));
        HttpRequestInput input(stranger.url("/kv5/kv5apiV2.php"), "PUT");
        input.add_json(QJsonDocument(QJsonObject{{"action", "kv5getadress"}, {"pass", "geheim"}}));
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        QVERIFY(outcome.finished);
        // The handshake fails before any HTTP is written, which is why the lab has recorded no
        // request below.
        QCOMPARE(outcome.errorType, QNetworkReply::SslHandshakeFailedError);
        QVERIFY(outcome.response.isEmpty());
        // Nothing, and above all no credentials, reached the server.
        QCOMPARE(stranger.requestCount(), 0);

        // The trusted lab still works with the same process configuration.
        lab.setReply("/ok", LabReply::text("ok"));
        HttpRequestInput again(lab.url("/ok"), "GET");
        // The same worker is used again: a failed handshake leaves nothing behind that would spoil
        // the next request.
        QCOMPARE(run(worker, again).errorType, QNetworkReply::NoError);
    }

    void httpAuthentication_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both given") << "kunde" << "Geheim 1" << true;
        QTest::newRow("wrong password") << "kunde" << "falsch" << false;
        QTest::newRow("password missing") << "kunde" << "" << false;
    }

    void httpAuthentication()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, accepted);
        // Basic authentication sends "user:password" in Base64, so the handler can compare the
        // whole header as one text.
        const QByteArray expected = "Basic " + QByteArray("kunde:Geheim 1").toBase64();
        // The handler takes a copy of the expected header, and answers 401 with a challenge to
        // anything else, as a real server would.
        const int id = lab.addHandler([expected](const LabRequest& request, LabReply& reply) {
            if (request.path != "/geschuetzt")
                return false;
            if (request.header("Authorization") == expected)
                reply = LabReply::text("willkommen");
            else
                reply = LabReply::error(401).withHeader("WWW-Authenticate", "Basic realm=\"lab\"");
            return true;
        });
        HttpRequestInput input(lab.url("/geschuetzt"), "GET");
        input.set_Auth(user, password);
        HttpRequestWorker worker(nullptr, 10000);
        const Outcome outcome = run(worker, input);
        // Removed before the checks: a failing check leaves the function at once, and the handler
        // would then stay for the next row.
        lab.removeHandler(id);
        QVERIFY(outcome.finished);
        if (accepted) {
            QCOMPARE(outcome.errorType, QNetworkReply::NoError);
            QCOMPARE(outcome.response, QByteArray("willkommen"));
        } else {
            // A rejected login has to end in an error and not in endless repeats with the same
            // credentials.
            QCOMPARE(outcome.errorType, QNetworkReply::AuthenticationRequiredError);
            QVERIFY(outcome.response.isEmpty());
        }
    }

    // Case does not matter ("IBAN" and "iban"), and longer keys such as "newpass" or "ectoken"
    // count too. Containing "user" is not enough, as "username_hint" shows. "SEPA" is only the
    // container; its entries are judged by their own keys.
    void secretKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        for (const char* key : {"pass", "user", "token", "newpass", "IBAN", "BIC", "Inhaber", "Kontoinhaber", "iban",
                                "Token", "ectoken", "password"})
            QTest::newRow(key) << key << true;
        for (const char* key : {"action", "ProductName", "Unique", "data", "email", "username_hint", "knr", "SEPA"})
            QTest::newRow(key) << key << false;
    }

    void secretKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        QCOMPARE(kvnet::isSecretKey(key), secret);
    }

    // Masking has to go down through objects and arrays, as the bank data lies two levels deep.
    // The structure and harmless values stay, so that a log can still be used.
    void maskingNestedDocument()
    {
        const QJsonDocument document = QJsonDocument::fromJson(R"({
            "action": "kv5auftragneu", "user": "dXNlcg==", "pass": "cGFzcw==", "token": "T0K3N",
            "data": {"paymenttyp": "sepa",
                     "SEPA": {"IBAN": "DE89 3704", "BIC": "COBADEFFXXX", "Inhaber": "Erika Muster"},
                     "list": [{"newpass": "n3u"}, {"token": "t2"}, "frei"]}})");
        const QJsonObject masked = kvnet::maskSecrets(document).object();
        QCOMPARE(masked.value("action").toString(), QString("kv5auftragneu"));
        for (const char* key : {"user", "pass", "token"})
            QCOMPARE(masked.value(key).toString(), QString(kvnet::kMaskedValue));
        const QJsonObject data = masked.value("data").toObject();
        QCOMPARE(data.value("paymenttyp").toString(), QString("sepa"));
        const QJsonObject sepa = data.value("SEPA").toObject();
        for (const char* key : {"IBAN", "BIC", "Inhaber"})
            QCOMPARE(sepa.value(key).toString(), QString(kvnet::kMaskedValue));
        const QJsonArray list = data.value("list").toArray();
        QCOMPARE(list[0].toObject().value("newpass").toString(), QString(kvnet::kMaskedValue));
        QCOMPARE(list[1].toObject().value("token").toString(), QString(kvnet::kMaskedValue));
        // A plain text in a list has no key to judge it by and is kept.
        QCOMPARE(list[2].toString(), QString("frei"));

        // The overload for form variables follows the same rule for keys.
        const QMap<QString, QString> vars = kvnet::maskSecrets(QMap<QString, QString>{{"token", "t"}, {"email", "a@b.de"}});
        QCOMPARE(vars.value("token"), QString(kvnet::kMaskedValue));
        QCOMPARE(vars.value("email"), QString("a@b.de"));

        // User and password vanish from the URL altogether, while a secret query value is replaced
        // and its key stays visible.
        QCOMPARE(kvnet::maskedUrl(QUrl("https://kunde:pw@host/p?token=abc&x=1")),
                 QString("https://host/p?token=***&x=1"));
    }

    // Sends the secrets by each way the requests here can carry them: nested JSON, URL query, form
    // variables and login. All messages logged meanwhile are captured and searched.
    void logsCarryNoSecrets()
    {
        lab.setReply("/log", LabReply::text("ok"));
        const QStringList secrets = {"GeheimesPasswort", "kunde@example.org", "TOKEN123", "NeuesPasswort",
                                     "DE89370400440532013000", "COBADEFFXXX", "Erika Mustermann"};
        capturedLines.clear();
        // Kept so that it can be put back; from here on messages go into capturedLines and not to
        // the test's output.
        QtMessageHandler previous = qInstallMessageHandler(captureMessages);
        {
            // The inner block ends the inputs and the worker while the capture is still on, so
            // messages from their destruction are searched too.
            HttpRequestInput input(lab.url("/log"), "PUT");
            input.add_json(QJsonDocument::fromVariant(QVariantMap{
                {"action", "kv5edituser"}, {"user", secrets[1]}, {"pass", secrets[0]}, {"token", secrets[2]},
                {"data", QVariantMap{{"newpass", secrets[3]},
                                     {"SEPA", QVariantMap{{"IBAN", secrets[4]}, {"BIC", secrets[5]}, {"Inhaber", secrets[6]}}}}}}));
            HttpRequestWorker worker(nullptr, 10000);
            run(worker, input);

            // The token stands in the URL itself here, which a log line naming the address would
            // show.
            HttpRequestInput form(lab.url("/log?token=" + secrets[2]), "POST");
            form.add_var("pass", secrets[0]);
            form.add_var("user", secrets[1]);
            form.set_Auth(secrets[1], secrets[0]);
            run(worker, form);
        }
        // Put back before the checks, since a failing one returns at once and would leave the
        // capture on for the rest of the run.
        qInstallMessageHandler(previous);

        const QByteArray all = capturedLines.join('\n');
        // Guards the search below: if nothing had been logged, no secret could be found and the
        // test would pass without showing anything.
        QVERIFY2(all.contains("kv5edituser"), all.constData()); // the body was logged, masked
        for (const QString& secret : secrets)
            QVERIFY2(!all.contains(secret.toUtf8()), qPrintable("leaked: " + secret));
        // The server did get them: masking is for logs only.
        QVERIFY(lab.requestsForPath("/log").first().body.contains(secrets[0].toUtf8()));
    }
};

KV_TEST_MAIN(TestHttpRequestWorker)
#include "tst_httprequestworker.moc"
