// The loopback lab itself: certificates, request record, reply scripting,
// action routing, stalls, extra ports and the standalone kvlab program.

#include "BuildPaths.h"
#include "KvKit.h"

#include <QHttpMultiPart>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QSslCertificateExtension>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTemporaryDir>

namespace {

// What one exchange brought back, copied out so that the reply object can go. A status of 0 means
// that no HTTP response arrived, since a missing attribute converts to 0; `finished` tells a
// timeout from a reply that ended with an error.
struct Answer
{
    bool finished = false;
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
};

// Sends one request and runs a nested event loop until the reply finishes or `waitMs` is over. The
// lab serves on this same thread, so a wait that blocked the thread would keep the lab from
// answering. Error replies come back as an Answer too; judging them is left to the caller.
Answer send(QNetworkAccessManager& nam, const QString& method, const QUrl& url, const QByteArray& body = QByteArray(),
            const QByteArray& contentType = QByteArray(), int waitMs = 10000)
{
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // A custom request takes the method as text, so one helper covers GET, POST and PUT, with or
    // without a body.
    QNetworkReply* reply = nam.sendCustomRequest(request, method.toLatin1(), body);
    QSignalSpy spy(reply, &QNetworkReply::finished);
    Answer answer;
    // The spy is connected before the event loop runs again, so the end of the reply can't slip by
    // unseen. The result is stored before abort() below, which makes the reply emit finished()
    // itself.
    answer.finished = spy.wait(waitMs);
    if (!answer.finished)
        reply->abort();
    // Read before deleteLater(), while the reply still holds its attributes, error and data. After
    // an abort the status stays 0 if no response head had come.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.error = reply->error();
    answer.body = reply->readAll();
    reply->deleteLater();
    return answer;
}

// The HTTP status of a GET from a client that trusts only the given
// authorities; 0 when no answer came (a refused certificate).
int statusTrusting(const QList<QSslCertificate>& authorities, const QUrl& url)
{
    QNetworkAccessManager client; // no connection left over from an earlier run
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // Replaces the whole list taken from the default configuration, so authorities that the
    // process trusts elsewhere can't make a wrong certificate pass here.
    ssl.setCaCertificates(authorities);
    request.setSslConfiguration(ssl);
    QNetworkReply* reply = client.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A refused certificate also ends in finished(), so that case returns quickly; the ten seconds
    // matter just for a server that stays silent. Both give status 0.
    if (!finished.wait(10000))
        reply->abort();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    delete reply;
    return status;
}

// A file that can't be opened gives the same empty array as an empty file. The restart test rules
// this out for the authority by parsing the bytes and expecting exactly one certificate.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content. The QFile is closed when it goes out of scope on return, so the next
// reader, such as the lab or openssl, finds the bytes in the file and not in a buffer.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs openssl in `workDir`, so relative file names in the arguments and in its configuration
// resolve there. False covers a program that didn't start, one that ran longer than 30 seconds and
// one that failed; the merged output goes to the test log.
bool openssl(const QStringList& arguments, const QString& workDir)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments.value(0) << process.readAll();
        return false;
    }
    return true;
}

// Replaces the server certificate of a lab folder by one for the same key,
// signed by the folder's authority, that ran out in 2020.
bool plantExpiredServerCertificate(const QString& certDir)
{
    // Holds the small database that "openssl ca" insists on: an empty index, the next serial
    // number and the configuration. It is removed on return, so the lab folder gains no extra
    // files. The chain below stops at the first failed step.
    QTemporaryDir work;
    const QString w = work.path();
    if (!work.isValid()
        || !writeBytes(w + "/ca.cnf", "[ca]\ndefault_ca=lab\n[lab]\ndatabase=index.txt\nnew_certs_dir=.\n"
                                      "serial=serial.txt\ndefault_md=sha256\npolicy=any\n[any]\ncommonName=supplied\n")
        || !writeBytes(w + "/index.txt", QByteArray()) || !writeBytes(w + "/serial.txt", "01\n")
        || !writeBytes(w + "/server.ext", "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n"
                                          "subjectAltName=IP:127.0.0.1,DNS:localhost\n"))
        return false;
    // The request is made from the existing server.key, so the new certificate still fits the key
    // on disk. "openssl ca" then signs it with explicit dates, 2020-01-01 to 2020-02-01, and
    // writes over server.pem. Issuer, key and names fit, which leaves the date as the reason to
    // replace it.
    return openssl({"req", "-new", "-key", certDir + "/server.key", "-subj", "/O=Brisoma Test Lab/CN=127.0.0.1",
                    "-out", "old.csr"},
                   w)
           && openssl({"ca", "-batch", "-config", "ca.cnf", "-cert", certDir + "/ca.crt", "-keyfile",
                       certDir + "/ca.key", "-in", "old.csr", "-out", certDir + "/server.pem", "-startdate",
                       "20200101000000Z", "-enddate", "20200201000000Z", "-notext", "-extfile", "server.ext"},
                      w);
}

// A body whose "action" member drives the lab's action routing. It has to be sent as
// application/json, as the callers do.
QByteArray jsonBody(const QString& action)
{
    return QJsonDocument(QJsonObject{{"ProductName", "KalvoraV5"}, {"action", action}}).toJson();
}

} // namespace

// The tests share one lab and one client, both on the test's thread. init() resets the lab's
// scripts and record before each test function and data row, so a test may count requests from
// zero and expect 404 for paths it hasn't scripted. Tests about certificate files start a lab of
// their own, so the shared one keeps its certificates.
class TestLabServer : public QObject
{
    Q_OBJECT

private:
    TestLab lab;
    // Keeps connections open from one request to the next, which the keep-alive test relies on.
    // Tests that leave a request pending use a manager of their own, so that a stalled connection
    // doesn't end up in this pool.
    QNetworkAccessManager nam;

private slots:
    // If this fails, Qt Test runs none of the test functions, so the others may take a running lab
    // for granted.
    void initTestCase()
    {
        QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
    }

    void init()
    {
        lab.clearScripts();
        lab.clearRequests();
    }

    // Starts a second lab on a folder that already has a worthless "ca.pem" and checks what is
    // written there: the authority file, the server certificate and the access rights of both
    // keys.
    void certificatesInGivenFolder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString certDir = dir.filePath("lab");
        // A stale authority from an earlier run is replaced.
        QDir().mkpath(certDir);
        // The text "stale" is no certificate, so if the file were kept, the parse below would find
        // none instead of one.
        QFile stale(certDir + "/ca.pem");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("stale");
        stale.close();

        TestLab own;
        QVERIFY2(own.start(0, certDir), qPrintable(own.errorString()));
        QCOMPARE(own.caFile(), certDir + "/ca.pem");
        const auto fromFile = QSslCertificate::fromPath(own.caFile());
        QCOMPARE(fromFile.size(), 1);
        // The file that clients are told to trust has to be the very authority the running lab
        // holds, not merely a readable one.
        QCOMPARE(fromFile.first(), own.caCertificate());
        QVERIFY(!QFile::exists(certDir + "/ca.pem.new"));

        const auto server = QSslCertificate::fromPath(certDir + "/server.pem");
        QCOMPARE(server.size(), 1);
        const auto names = server.first().subjectAlternativeNames();
        // A client compares the host of its URL with these entries: an address needs an IP entry,
        // a name needs a DNS entry. The tests connect both ways.
        QVERIFY(names.values(QSsl::IpAddressEntry).contains("127.0.0.1"));
        QVERIFY(names.values(QSsl::DnsEntry).contains("localhost"));
        // This compares names alone. That the signature holds is shown by the restart test, where
        // a client trusting just this authority gets through.
        QCOMPARE(server.first().issuerDisplayName(), own.caCertificate().subjectDisplayName());
        // The mask picks out read and write for group and others. A key file with mode 0600 leaves
        // nothing after the AND and passes; 0640 leaves ReadGroup and fails.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFile::permissions(certDir + "/server.key") & others, QFile::Permissions());
        QCOMPARE(QFile::permissions(certDir + "/ca.key") & others, QFile::Permissions());
    }

    // A lab folder keeps its authority and server certificate across
    // restarts: a client that trusts the first run's "ca.pem" reaches the
    // next run. What is damaged or expired is made anew.
    void certificatesKeptAcrossRestarts_data()
    {
        // An empty `change` leaves the folder as it was. The two flags say whether the bytes of
        // ca.pem and server.pem survive the restart. No row keeps the server certificate under a
        // new authority, because its signature would no longer lead to a trusted one.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("sameAuthority");
        QTest::addColumn<bool>("sameServer");
        QTest::newRow("restart") << "" << true << true;
        QTest::newRow("damaged server certificate") << "server damaged" << true << false;
        QTest::newRow("expired server certificate") << "server expired" << true << false;
        QTest::newRow("damaged authority") << "authority damaged" << false << false;
        QTest::newRow("authority without its key") << "authority key lost" << false << false;
    }

    // Runs the lab once, keeps its certificates in memory, alters the folder while the lab is
    // stopped, then starts the same object on it again. Both file contents and real connections
    // are compared, so a certificate that is kept but not served would show as well.
    void certificatesKeptAcrossRestarts()
    {
        QFETCH(QString, change);
        QFETCH(bool, sameAuthority);
        QFETCH(bool, sameServer);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString certDir = dir.filePath("lab");

        TestLab own;
        QVERIFY2(own.start(0, certDir), qPrintable(own.errorString()));
        own.setReply("/da", LabReply::text("da"));
        const QByteArray firstCa = fileBytes(own.caFile());
        const QByteArray firstServer = fileBytes(certDir + "/server.pem");
        // Held in memory, so it goes on standing for a client of the first run even after the
        // second run has rewritten the file.
        const QList<QSslCertificate> firstAuthority = QSslCertificate::fromData(firstCa, QSsl::Pem);
        QCOMPARE(firstAuthority.size(), 1);
        // Shows that the first authority works before the folder is touched. A 0 at the end can
        // then be put down to the change.
        QCOMPARE(statusTrusting(firstAuthority, QUrl(own.url("/da"))), 200);
        own.stop();

        if (change == "server damaged") {
            // Half of a PEM file has lost its end line and can't be parsed.
            QVERIFY(writeBytes(certDir + "/server.pem", firstServer.left(firstServer.size() / 2)));
        } else if (change == "server expired") {
            QVERIFY(plantExpiredServerCertificate(certDir));
            // Makes sure that the planted file is a readable certificate that has run out.
            // Otherwise the row would repeat the damaged case without anyone noticing.
            const QSslCertificate planted(fileBytes(certDir + "/server.pem"), QSsl::Pem);
            QVERIFY(!planted.isNull());
            QVERIFY(planted.expiryDate() < QDateTime::currentDateTimeUtc());
        } else if (change == "authority damaged") {
            // The PEM frame is intact but the content is not a certificate. The damage goes into
            // ca.crt, the file that signing uses, while ca.pem, the one handed to clients, stays
            // as it was.
            QVERIFY(writeBytes(certDir + "/ca.crt", "-----BEGIN CERTIFICATE-----\nkaputt\n-----END CERTIFICATE-----\n"));
        } else if (change == "authority key lost") {
            QVERIFY(QFile::remove(certDir + "/ca.key"));
        }

        QVERIFY2(own.start(0, certDir), qPrintable(own.errorString()));
        own.setReply("/da", LabReply::text("da"));
        const QByteArray secondCa = fileBytes(own.caFile());
        // Compares in both directions: a file that should have been renewed but wasn't fails just
        // like one that was renewed without need.
        QCOMPARE(secondCa == firstCa, sameAuthority);
        QCOMPARE(fileBytes(certDir + "/server.pem") == firstServer, sameServer);
        QCOMPARE(own.caCertificate(), QSslCertificate(secondCa, QSsl::Pem));
        QVERIFY(!QFile::exists(certDir + "/ca.pem.new"));
        QCOMPARE(statusTrusting(QSslCertificate::fromData(secondCa, QSsl::Pem), QUrl(own.url("/da"))), 200);
        // For "server expired" the authority is kept, so the first client accepts the renewed
        // server certificate and gets 200. For "authority damaged" the new chain ends in an
        // authority it doesn't know, the handshake is refused and the status is 0.
        QCOMPARE(statusTrusting(firstAuthority, QUrl(own.url("/da"))), sameAuthority ? 200 : 0);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
        QCOMPARE(QFile::permissions(certDir + "/server.key") & others, QFile::Permissions());
        QCOMPARE(QFile::permissions(certDir + "/ca.key") & others, QFile::Permissions());
    }

    // The URL uses the host name instead of the address, so the TLS check has to find the
    // certificate's DNS entry. NoError shows that it did.
    void localhostNameIsCovered()
    {
        lab.setReply("/hallo", LabReply::text("hallo"));
        const Answer answer = send(nam, "GET", QUrl(QString("https://localhost:%1/hallo").arg(lab.port())));
        QVERIFY(answer.finished);
        QCOMPARE(answer.error, QNetworkReply::NoError);
        QCOMPARE(answer.body, QByteArray("hallo"));
    }

    // Sends one request with a query, a header of its own and a body beyond ASCII, then compares
    // what the lab recorded with what was sent.
    void recordsRequests()
    {
        lab.setReply("/rec", LabReply::text("ok"));
        QSignalSpy spy(&lab, &TestLab::requestReceived);
        const QDateTime before = QDateTime::currentDateTime();
        QNetworkRequest request(QUrl(lab.url("/rec?a=1&text=zwei%20W%C3%B6rter")));
        request.setRawHeader("X-Kalvora-Test", "Wert 1");
        QNetworkReply* reply = nam.put(request, QByteArray("Körper"));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        reply->deleteLater();

        QCOMPARE(spy.count(), 1);
        QCOMPARE(lab.requestCount(), 1);
        const LabRequest recorded = lab.lastRequest();
        QCOMPARE(recorded.method, QString("PUT"));
        QCOMPARE(recorded.path, QString("/rec"));
        QCOMPARE(recorded.query.queryItemValue("a"), QString("1"));
        // "%20" and "%C3%B6" were sent encoded. queryItemValue() leaves some escapes in place by
        // default, so the full decoding is asked for.
        QCOMPARE(recorded.query.queryItemValue("text", QUrl::FullyDecoded), QString("zwei Wörter"));
        // Sent as "X-Kalvora-Test" and looked up in lower case: header names must match regardless
        // of case.
        QCOMPARE(recorded.header("x-kalvora-test"), QByteArray("Wert 1"));
        QCOMPARE(recorded.body, QString("Körper").toUtf8());
        QCOMPARE(recorded.localPort, lab.port());
        // The lower bound allows one millisecond of rounding between the two clock readings.
        QVERIFY(recorded.arrival >= before.addMSecs(-1) && recorded.arrival <= QDateTime::currentDateTime());
        // The signal carries the request itself, so a listener needn't ask the lab for its record.
        QCOMPARE(qvariant_cast<LabRequest>(spy.first().first()).path, QString("/rec"));
    }

    // The rows fix the order in which a reply is found: exact path, then action, then prefix, the
    // longer prefix before the shorter. A handler is asked where none of these fits, and 404 is
    // the end of the line.
    void resolution_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");

        const QByteArray json = "application/json";
        QTest::newRow("exact path") << "/kv5/kv5apiV2.php" << QByteArray() << QByteArray() << 200 << QByteArray("exact");
        QTest::newRow("exact path beats action")
            << "/kv5/kv5apiV2.php" << jsonBody("kv5getadress") << json << 200 << QByteArray("exact");
        QTest::newRow("action of JSON body") << "/other" << jsonBody("kv5getadress") << json << 200 << QByteArray("login");
        QTest::newRow("action of form body")
            << "/other" << QByteArray("token=x&action=kv5getadress") << QByteArray("application/x-www-form-urlencoded")
            << 200 << QByteArray("login");
        QTest::newRow("action beats prefix") << "/api/x" << jsonBody("kv5getadress") << json << 200 << QByteArray("login");
        QTest::newRow("longest prefix") << "/api/deep/x" << QByteArray() << QByteArray() << 200 << QByteArray("deep");
        QTest::newRow("shorter prefix") << "/api/flat" << QByteArray() << QByteArray() << 200 << QByteArray("api");
        QTest::newRow("unknown action falls to handler")
            << "/handled" << jsonBody("kv5unbekannt") << json << 201 << QByteArray("handler");
        QTest::newRow("handler declining falls to default")
            << "/declined" << QByteArray() << QByteArray() << 404 << QByteArray("Not Found");
        QTest::newRow("nothing matches: 404") << "/nirgends" << jsonBody("kv5x") << json << 404 << QByteArray("Not Found");
    }

    // The same competing replies are set up for each row, so a row shows which one wins, not
    // merely that one is found. "/api/deep/x", for example, fits both prefixes and has to bring
    // "deep".
    void resolution()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QByteArray, reply);

        lab.setReply("/kv5/kv5apiV2.php", LabReply::text("exact"));
        lab.setActionReply("kv5getadress", LabReply::text("login"));
        lab.setPrefixReply("/api/", LabReply::text("api"));
        lab.setPrefixReply("/api/deep/", LabReply::text("deep"));
        int declined = 0;
        // This handler declines whatever it is asked, so "/handled" gets its 201 only if the lab
        // goes on to the next handler after a false.
        const int first = lab.addHandler([&declined](const LabRequest& request, LabReply&) {
            if (request.path == "/declined")
                ++declined;
            return false;
        });
        const int second = lab.addHandler([](const LabRequest& request, LabReply& out) {
            if (request.path != "/handled")
                return false;
            out = LabReply::text("handler", 201);
            return true;
        });

        const Answer answer = send(nam, "POST", QUrl(lab.url(path)), body, contentType);
        // Both handlers go before the first check. A failing QVERIFY or QCOMPARE returns at once,
        // and the first handler would stay in the shared lab with a reference to the dead local
        // `declined`.
        lab.removeHandler(first);
        lab.removeHandler(second);
        QVERIFY(answer.finished);
        QCOMPARE(answer.status, status);
        // Error rows are judged by their status; the reply column counts for the successful ones.
        if (status < 400)
            QCOMPARE(answer.body, reply);
        if (path == "/declined")
            QCOMPARE(declined, 1);
    }

    void removedHandlerIsNotAsked()
    {
        const int id = lab.addHandler([](const LabRequest&, LabReply& out) {
            out = LabReply::text("weg");
            return true;
        });
        // The 200 proves that the handler was in place, so the 404 after removeHandler() comes
        // from its removal.
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/h"))).status, 200);
        lab.removeHandler(id);
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/h"))).status, 404);
    }

    // Uploads an action field and a binary file in one form. The lab has to find the action inside
    // the multipart body to pick the reply, and to give back the file's bytes unchanged.
    void actionOfMultipartUpload()
    {
        lab.setActionReply("kv5upload",
                           LabReply::json(QVariantMap{{"uploads", QVariantList{QVariantMap{{"size", 3}}}}}));
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart action;
        action.setHeader(QNetworkRequest::ContentTypeHeader, "text/plain");
        action.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"action\"");
        action.setBody("kv5upload");
        QHttpPart file;
        file.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
        file.setHeader(QNetworkRequest::ContentDispositionHeader, "form-data; name=\"datei\"; filename=\"H_10_609.jpg\"");
        // The length is given because the bytes are binary data. The nine bytes include a line
        // break followed by "--", which is how a part boundary starts, so a parser that doesn't
        // compare the whole boundary would cut the file short.
        file.setBody(QByteArray("\xff\xd8\r\n--x\xff\xd9", 9));
        multi->append(action);
        multi->append(file);
        QNetworkRequest request(QUrl(lab.url("/kv5/kv5apiV2.php")));
        QNetworkReply* reply = nam.post(request, multi);
        // The multipart object has to live as long as the upload reads from it. As a child of the
        // reply it is deleted together with it.
        multi->setParent(reply);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QVERIFY(reply->readAll().contains("\"size\":3"));
        reply->deleteLater();

        const LabRequest recorded = lab.lastRequest();
        QCOMPARE(recorded.action(), QString("kv5upload"));
        QCOMPARE(lab.requestsForAction("kv5upload").size(), 1);
        const auto parts = recorded.formParts();
        QCOMPARE(parts.size(), 2);
        QCOMPARE(parts[1].name, QString("datei"));
        QCOMPARE(parts[1].fileName, QString("H_10_609.jpg"));
        QCOMPARE(parts[1].data, QByteArray("\xff\xd8\r\n--x\xff\xd9", 9));
        QCOMPARE(recorded.formField("action"), QString("kv5upload"));
    }

    // Queued replies are used up one by one before the standing reply counts. The three action
    // requests bring errorcode 2, then status 500, then the standing token. "/pfad" has no
    // standing reply, so its second request falls through to 404.
    void queuedRepliesComeFirstInOrder()
    {
        lab.setActionReply("kv5getadress", LabReply::json(QVariantMap{{"action", "kv5getadress"}, {"token", "t"}}));
        lab.queueActionReply("kv5getadress", LabReply::json(QVariantMap{{"errorcode", 2}}));
        lab.queueActionReply("kv5getadress", LabReply::error(500));
        lab.queueReply("/pfad", LabReply::text("einmal"));

        QVERIFY(send(nam, "PUT", QUrl(lab.url("/x")), jsonBody("kv5getadress"), "application/json").body.contains("errorcode"));
        QCOMPARE(send(nam, "PUT", QUrl(lab.url("/x")), jsonBody("kv5getadress"), "application/json").status, 500);
        QVERIFY(send(nam, "PUT", QUrl(lab.url("/x")), jsonBody("kv5getadress"), "application/json").body.contains("token"));
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/pfad"))).body, QByteArray("einmal"));
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/pfad"))).status, 404);
    }

    // Each request ends before the next is sent, so the client can use the same connection again.
    // The ids are compared with each other and not with a fixed value, since the connection may
    // stem from an earlier test.
    void keepAliveReusesConnection()
    {
        lab.setPrefixReply("/", LabReply::text("ok"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(send(nam, "GET", QUrl(lab.url(QString("/k%1").arg(i)))).status, 200);
        const auto requests = lab.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].connectionId, requests[0].connectionId);
        QCOMPARE(requests[2].connectionId, requests[0].connectionId);
    }

    // The lab has to announce the close in its reply and then really drop the connection: the next
    // request from the same client arrives under a different connection id.
    void connectionCloseIsHonoured()
    {
        lab.setPrefixReply("/", LabReply::text("ok"));
        QNetworkRequest request(QUrl(lab.url("/c1")));
        request.setRawHeader("Connection", "close");
        QNetworkReply* reply = nam.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(reply->rawHeader("Connection").toLower(), QByteArray("close"));
        reply->deleteLater();
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/c2"))).status, 200);
        QVERIFY(lab.requests()[0].connectionId != lab.requests()[1].connectionId);
    }

    void delayedAndStalledReplies()
    {
        lab.stallPath("/nie");
        lab.setReply("/spaeter", LabReply::delayed(500, LabReply::text("endlich")));

        QElapsedTimer clock;
        clock.start();
        const Answer late = send(nam, "GET", QUrl(lab.url("/spaeter")));
        QVERIFY(late.finished);
        QCOMPARE(late.body, QByteArray("endlich"));
        // Only the lower bound is tested, so a slow machine can't fail this. The 20 ms below the
        // delay leave room for a timer that fires slightly early.
        QVERIFY(clock.elapsed() >= 480);

        // A stalled request is recorded, kept open and never answered.
        QNetworkAccessManager separate;
        // The record already holds "/spaeter", so the wait below asks for one request more than
        // this count.
        const int before = lab.requestCount();
        QNetworkReply* pending = separate.get(QNetworkRequest(QUrl(lab.url("/nie"))));
        QSignalSpy pendingDone(pending, &QNetworkReply::finished);
        QVERIFY(lab.waitForRequests(before + 1, 10000));
        QCOMPARE(lab.lastRequest().path, QString("/nie"));
        // Here the good result is that the wait times out: within 800 ms the reply must not
        // finish.
        QVERIFY(!pendingDone.wait(800));
        QVERIFY(lab.openConnections() >= 1);
        pending->abort();
        delete pending;

        // A stall time given in milliseconds answers after that time.
        lab.stallPath("/bald", 300);
        // No reply is scripted for "/bald", yet once the stall is over the lab answers with 200
        // and not 404.
        const Answer soon = send(nam, "GET", QUrl(lab.url("/bald")));
        QVERIFY(soon.finished);
        QCOMPARE(soon.status, 200);
    }

    // Holding keeps back a reply that is already scripted until the test releases it, so the test
    // decides on the moment and doesn't depend on a time span.
    void heldRepliesWaitForTheirRelease()
    {
        lab.setReply("/gehalten", LabReply::text("jetzt"));
        lab.holdPath("/gehalten");
        QNetworkAccessManager separate;
        const int before = lab.requestCount();
        QNetworkReply* held = separate.get(QNetworkRequest(QUrl(lab.url("/gehalten"))));
        QSignalSpy heldDone(held, &QNetworkReply::finished);
        QVERIFY(lab.waitForRequests(before + 1, 10000));
        QVERIFY(!heldDone.wait(500));

        lab.releasePath("/gehalten");
        // The release may already have led to the end of the reply. wait() counts signals that
        // come while it runs, so without the look at count() it would sit out its ten seconds and
        // fail.
        QVERIFY(heldDone.count() == 1 || heldDone.wait(10000));
        QCOMPARE(held->readAll(), QByteArray("jetzt"));
        delete held;
        // Released: later requests are answered at once.
        const Answer later = send(nam, "GET", QUrl(lab.url("/gehalten")));
        QVERIFY(later.finished);
        QCOMPARE(later.body, QByteArray("jetzt"));
    }

    // What a test leaves under way ends with closeConnections(): a request
    // paused in its body is not read on and answered afterwards.
    void closedConnectionsAreNotReadOn()
    {
        int paused = 0;
        // The hook sees the head before the body is read. For "/pause" the lab takes 1024 bytes of
        // the 65536 and then rests for 600 ms, which leaves a request half read when the
        // connections are closed.
        const int hook = lab.addHeadHook([&paused](const LabRequest& head) {
            TestLab::HeadDecision decision;
            if (head.path == QLatin1String("/pause")) {
                ++paused;
                decision.kind = TestLab::HeadDecision::PauseAfter;
                decision.bytes = 1024;
                decision.ms = 600;
            }
            return decision;
        });
        // This would answer "/pause" too if it were read to its end, so the missing reply below
        // means something.
        lab.setPrefixReply("/", LabReply::text("ok"));
        // A client of its own: the network access manager would send the
        // request again on a new connection.
        QSslSocket client;
        QSignalSpy closed(&client, &QSslSocket::disconnected);
        QSignalSpy encrypted(&client, &QSslSocket::encrypted);
        // (The lab serves on this thread: no blocking wait.)
        client.connectToHostEncrypted(QStringLiteral("127.0.0.1"), lab.port());
        QVERIFY(encrypted.wait(10000));
        const QByteArray body(64 * 1024, 'x');
        client.write("POST /pause HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                     + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        // Runs the event loop until the hook has been called; closing earlier would hit a
        // connection whose request hadn't begun.
        QTRY_COMPARE(paused, 1);
        QVERIFY(lab.openConnections() >= 1);

        lab.closeConnections();
        // Checked without going back to the event loop: the connections have to be gone from the
        // lab's count as soon as the call returns.
        QCOMPARE(lab.openConnections(), 0);
        QVERIFY(closed.count() == 1 || closed.wait(10000));
        // Past the pause: nothing more was read or answered.
        QTest::qWait(1000);
        // The request counts as received once its body is complete. After 1000 ms, well past the
        // 600 ms pause, it must still be absent from the record.
        QCOMPARE(lab.requestsForPath("/pause").size(), 0);
        QCOMPARE(client.readAll(), QByteArray());
        lab.removeHeadHook(hook);
        // The lab goes on serving.
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/danach"))).status, 200);
    }

    void errorStatusesKeepTheirBody_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("500") << 500;
        QTest::newRow("503") << 503;
    }

    // Qt reports these statuses as errors, yet the body has to stay readable, since the
    // "errorcode" in it is what a client goes by. The network error itself is therefore not
    // compared.
    void errorStatusesKeepTheirBody()
    {
        QFETCH(int, status);
        lab.setReply("/e", LabReply::json(QVariantMap{{"errorcode", 6}}, status));
        const Answer answer = send(nam, "GET", QUrl(lab.url("/e")));
        QCOMPARE(answer.status, status);
        QVERIFY(answer.body.contains("errorcode"));
    }

    void headRepliesWithoutBody()
    {
        lab.setReply("/kopf", LabReply::text("inhalt"));
        QNetworkReply* reply = nam.head(QNetworkRequest(QUrl(lab.url("/kopf"))));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // "inhalt" has six bytes. A HEAD reply states that length but sends no body; bytes sent
        // all the same would be taken for the start of the next response on this connection.
        QCOMPARE(reply->header(QNetworkRequest::ContentLengthHeader).toInt(), 6);
        QVERIFY(reply->readAll().isEmpty());
        reply->deleteLater();
        // The connection is still in step: the next request is answered right.
        QCOMPARE(send(nam, "GET", QUrl(lab.url("/kopf"))).body, QByteArray("inhalt"));
    }

    // An added port serves the same scripts and record as the first one. listenAlso() returns 0 on
    // failure, and `localPort` tells by which port a request came in.
    void secondPort()
    {
        const quint16 extra = lab.listenAlso();
        QVERIFY2(extra != 0, qPrintable(lab.errorString()));
        QVERIFY(extra != lab.port());
        QCOMPARE(lab.ports(), QList<quint16>({lab.port(), extra}));
        lab.setReply("/p", LabReply::text("beide"));
        const Answer answer = send(nam, "GET", QUrl(QString("https://127.0.0.1:%1/p").arg(extra)));
        QCOMPARE(answer.body, QByteArray("beide"));
        QCOMPARE(lab.lastRequest().localPort, extra);
    }

    // Runs kvlab as a process of its own. The blocking waits are fine here, as that lab doesn't
    // need this thread to serve. Two runs on one folder show that the authority outlives the
    // program.
    void standaloneProgram()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString labDir = dir.filePath("demo");
        QProcess kvlab;
        // The address is read from standard output, so messages on standard error must not get
        // mixed into it.
        kvlab.setProcessChannelMode(QProcess::SeparateChannels);
        kvlab.start(kvbuild::binDir() + QStringLiteral("/kvlab"), {"--port", "0", "--dir", labDir});
        QVERIFY2(kvlab.waitForStarted(10000), qPrintable(kvlab.errorString()));
        QVERIFY(kvlab.waitForReadyRead(30000));
        // Started with port 0, kvlab prints the address it really listens on as its first line;
        // the requests below are built from it.
        QByteArray firstLine = kvlab.readLine().trimmed();
        QVERIFY2(firstLine.startsWith("https://127.0.0.1:"), firstLine.constData());
        QVERIFY(QFile::exists(labDir + "/ca.pem"));

        // A client that trusts only that ca.pem reaches the demo lab.
        QNetworkAccessManager client;
        QNetworkRequest request(QUrl(QString::fromLatin1(firstLine) + "/unbekannt"));
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(QSslCertificate::fromPath(labDir + "/ca.pem"));
        request.setSslConfiguration(ssl);
        QNetworkReply* reply = client.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        // A 404 is a success here: an HTTP answer came over a connection whose certificate was
        // accepted. A refused certificate would have left 0.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
        QCOMPARE(reply->error(), QNetworkReply::ContentNotFoundError);
        reply->deleteLater();

        kvlab.terminate();
        // The first run has to be over before start() is called again, because a QProcess runs one
        // program at a time.
        QVERIFY(kvlab.waitForFinished(10000));

        // Started again on its folder, the demo lab keeps its authority: a
        // client that trusts the first ca.pem reaches the new run.
        const QList<QSslCertificate> firstAuthority = QSslCertificate::fromPath(labDir + "/ca.pem");
        QCOMPARE(firstAuthority.size(), 1);
        kvlab.start(kvbuild::binDir() + QStringLiteral("/kvlab"), {"--port", "0", "--dir", labDir});
        QVERIFY2(kvlab.waitForStarted(10000), qPrintable(kvlab.errorString()));
        QVERIFY(kvlab.waitForReadyRead(30000));
        firstLine = kvlab.readLine().trimmed();
        QVERIFY2(firstLine.startsWith("https://127.0.0.1:"), firstLine.constData());
        // The file must still hold the same authority, and the running program must also present a
        // chain that leads to it, which the next line tries out.
        QCOMPARE(QSslCertificate::fromPath(labDir + "/ca.pem"), firstAuthority);
        QCOMPARE(statusTrusting(firstAuthority, QUrl(QString::fromLatin1(firstLine) + "/unbekannt")), 404);
        kvlab.terminate();
        QVERIFY(kvlab.waitForFinished(10000));
    }

    // 99999 lies above 65535, the highest port number. The program has to end by itself with a
    // failing exit code and say why on standard error, not run on with some other port.
    void standaloneProgramRejectsBadPort()
    {
        QProcess kvlab;
        kvlab.start(kvbuild::binDir() + QStringLiteral("/kvlab"), {"--port", "99999"});
        QVERIFY(kvlab.waitForFinished(10000));
        QVERIFY(kvlab.exitCode() != 0);
        QVERIFY(kvlab.readAllStandardError().contains("invalid port"));
    }
};

KV_TEST_MAIN(TestLabServer)
#include "tst_testlab.moc"
