// The upload's own HTTP requests (UploadAccessManager, UploadReply) against a
// small raw HTTP server in the test, on TLS with the test lab's certificates
// and on plain TCP: the forms of a reply's body, HTTP error statuses, a
// server the client does not trust, kept connections and their loss, abort,
// the body sent byte for byte as the standard stack sends it, and
// TCP_NODELAY on the connection.

#include "TransferTestSupport.h"
#include "UploadAccessManager.h"
#include "UploadReply.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace uploadreplytest {

// A minimal HTTP server: reads request heads and bodies of a given
// Content-Length and answers with whatever bytes the test scripts.
class RawServer : public QObject
{
public:
    struct Request
    {
        int connection = 0;
        QByteArray head;
        QByteArray body;
    };
    struct Answer
    {
        QByteArray bytes;
        bool close = false; // close the connection after the answer
        int splitAt = -1;   // write the rest a little later
    };
    enum class OnHead { Read, Close };

    // index counts request heads over all connections; onConnection the
    // requests answered before on the same connection.
    std::function<OnHead(int index, int onConnection)> onHead = [](int, int) { return OnHead::Read; };
    std::function<Answer(int index)> answer = [](int) {
        return Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, -1};
    };

    QList<Request> requests;
    int heads = 0;
    int connections = 0;
    int closed = 0;

    bool listen(bool tls, const QString& certDir = QString())
    {
        this->tls = tls;
        if (tls) {
            auto* ssl = new QSslServer(this);
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            const QByteArray certificate = transfertest::readFile(certDir + QStringLiteral("/server.pem"));
            const QByteArray key = transfertest::readFile(certDir + QStringLiteral("/server.key"));
            config.setLocalCertificate(QSslCertificate(certificate, QSsl::Pem));
            config.setPrivateKey(QSslKey(key, QSsl::Ec, QSsl::Pem));
            config.setPeerVerifyMode(QSslSocket::VerifyNone);
            ssl->setSslConfiguration(config);
            server = ssl;
        } else {
            server = new QTcpServer(this);
        }
        connect(server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server->nextPendingConnection())
                take(socket);
        });
        return server->listen(QHostAddress::LocalHost);
    }

    QUrl url() const
    {
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/kv5/kv5apiV2.php?x=1")
                        .arg(tls ? QStringLiteral("https") : QStringLiteral("http"))
                        .arg(server->serverPort()));
    }

private:
    struct Connection
    {
        int id = 0;
        QByteArray buffer;
        QByteArray head;
        qint64 length = -1;
        int index = 0;
        int served = 0;
        bool dropped = false;
        bool gone = false;
    };

    void take(QTcpSocket* socket)
    {
        auto connection = std::make_shared<Connection>();
        connection->id = ++connections;
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection] { read(socket, *connection); });
        // Closed or broken, counted once.
        auto gone = [this, socket, connection] {
            if (connection->gone)
                return;
            connection->gone = true;
            ++closed;
            socket->deleteLater();
        };
        connect(socket, &QTcpSocket::disconnected, this, gone);
        connect(socket, &QTcpSocket::errorOccurred, this, gone);
    }

    void read(QTcpSocket* socket, Connection& c)
    {
        c.buffer += socket->readAll();
        for (;;) {
            if (c.dropped)
                return;
            if (c.length < 0) {
                const qsizetype end = c.buffer.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                c.head = c.buffer.left(end + 4);
                c.buffer.remove(0, end + 4);
                c.length = 0;
                for (const QByteArray& line : c.head.split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        c.length = line.mid(15).trimmed().toLongLong();
                }
                c.buffer.reserve(c.length + 64 * 1024);
                c.index = heads++;
                if (onHead(c.index, c.served) == OnHead::Close) {
                    c.dropped = true;
                    socket->disconnectFromHost();
                    return;
                }
            }
            if (c.buffer.size() < c.length)
                return;
            requests.append({c.id, c.head, c.buffer.left(c.length)});
            c.buffer.remove(0, c.length);
            c.length = -1;
            ++c.served;
            const Answer a = answer(c.index);
            const qsizetype split = a.splitAt < 0 ? a.bytes.size() : a.splitAt;
            socket->write(a.bytes.left(split));
            QPointer<QTcpSocket> guard(socket);
            auto rest = [guard, a, split] {
                if (!guard)
                    return;
                guard->write(a.bytes.mid(split));
                if (a.close)
                    guard->disconnectFromHost();
            };
            if (a.splitAt < 0)
                rest();
            else
                QTimer::singleShot(30, socket, rest);
        }
    }

    bool tls = true;
    QTcpServer* server = nullptr;
};

} // namespace uploadreplytest

using transfertest::content;
using uploadreplytest::RawServer;

namespace {

bool waitFinished(QNetworkReply* reply, int timeoutMs = 20000)
{
    if (reply->isFinished())
        return true;
    QSignalSpy spy(reply, &QNetworkReply::finished);
    return spy.wait(timeoutMs);
}

// A request body from memory (a device of known size, as the upload's form is).
QNetworkReply* postBytes(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& data)
{
    auto* body = new QBuffer;
    body->setData(data);
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("KalvoraV5 (kv5upload)"));
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    return reply;
}

// The value of TCP_NODELAY on the socket that carries reply (-1: no socket).
int noDelayOption(QNetworkReply* reply)
{
    auto* socket = reply->findChild<QAbstractSocket*>();
    if (!socket || socket->socketDescriptor() < 0)
        return -1;
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
        return -1;
    return value;
}

} // namespace

class TestTransferUploadReply : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void routing_data();
    void routing();
    void replies_data();
    void replies();
    void untrustedServer_handshakeFailsBeforeAnyRequest();
    void keptConnection_data();
    void keptConnection();
    void freshConnectionClosed_notRepeated();
    void abortDuringUpload_cancelledOnce();
    void multipartFromFile_sameBytesAsStandardStack();
    void noDelay_data();
    void noDelay();

private:
    TestLab lab;
    std::unique_ptr<RawServer> server;
};

void TestTransferUploadReply::initTestCase()
{
    QVERIFY2(kvtest::startTrustedLab(lab), qPrintable(lab.errorString()));
}

void TestTransferUploadReply::init()
{
    server = std::make_unique<RawServer>();
    QVERIFY(server->listen(true, lab.certDir()));
}

void TestTransferUploadReply::routing_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("post");
    QTest::addColumn<bool>("managerProxy");
    QTest::addColumn<bool>("applicationProxy");
    QTest::addColumn<bool>("ownReply");
    const QString https = QStringLiteral("https://bestellung.example.de:4443/a");
    QTest::newRow("https POST") << https << true << false << false << true;
    QTest::newRow("http POST") << QStringLiteral("http://bestellung.example.de/a") << true << false << false << true;
    QTest::newRow("GET") << https << false << false << false << false;
    QTest::newRow("other scheme") << QStringLiteral("ftp://bestellung.example.de/a") << true << false << false
                                  << false;
    QTest::newRow("proxy of the manager") << https << true << true << false << false;
    QTest::newRow("proxy of the application") << https << true << false << true << false;
}

void TestTransferUploadReply::routing()
{
    QFETCH(QString, url);
    QFETCH(bool, post);
    QFETCH(bool, managerProxy);
    QFETCH(bool, applicationProxy);
    QFETCH(bool, ownReply);
    const QNetworkProxy httpProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 3128);
    UploadAccessManager manager;
    if (managerProxy)
        manager.setProxy(httpProxy);
    if (applicationProxy)
        QNetworkProxy::setApplicationProxy(httpProxy);
    QBuffer body;
    body.setData("x");
    body.open(QIODevice::ReadOnly);
    const bool sendsItself = manager.sendsItself(
        post ? QNetworkAccessManager::PostOperation : QNetworkAccessManager::GetOperation, QNetworkRequest(QUrl(url)),
        post ? &body : nullptr);
    QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    QCOMPARE(sendsItself, ownReply);
}

void TestTransferUploadReply::replies_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("splitAt");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const QByteArray json = "{\"uploads\":[{\"size\":42}]}";
    const QByteArray lengthReply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\ncontent-LENGTH: "
                                   + QByteArray::number(json.size()) + "\r\n\r\n" + json;
    QTest::newRow("Content-Length") << lengthReply << false << -1 << int(QNetworkReply::NoError) << 200 << json;
    QTest::newRow("Content-Length, arriving in pieces")
        << lengthReply << false << 20 << int(QNetworkReply::NoError) << 200 << json;
    QTest::newRow("chunked") << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                           "Transfer-Encoding: chunked\r\n\r\n"
                                           "7;note=1\r\n{\"uploa\r\n12\r\nds\":[{\"size\":42}]}\r\n"
                                           "0\r\nX-Check: 1\r\n\r\n")
                             << false << 60 << int(QNetworkReply::NoError) << 200 << json;
    QTest::newRow("until the server closes")
        << QByteArray("HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + json) << true << -1
        << int(QNetworkReply::NoError) << 200 << json;
    QTest::newRow("100 Continue first")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\n" + lengthReply) << false << -1 << int(QNetworkReply::NoError)
        << 200 << json;
    QTest::newRow("500 with a body")
        << QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                      "Content-Length: 6\r\n\r\n"
                      "kaputt")
        << false << -1 << int(QNetworkReply::InternalServerError) << 500 << QByteArray("kaputt");
    QTest::newRow("404 chunked")
        << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "4\r\nweg!\r\n0\r\n\r\n")
        << false << -1 << int(QNetworkReply::ContentNotFoundError) << 404 << QByteArray("weg!");
    QTest::newRow("409") << QByteArray("HTTP/1.1 409 Conflict\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 0\r\n\r\n")
                         << false << -1 << int(QNetworkReply::ContentConflictError) << 409 << QByteArray();
    QTest::newRow("no status line") << QByteArray("Hallo\r\n\r\n") << false << -1 << int(QNetworkReply::ProtocolFailure)
                                    << 0 << QByteArray();
    QTest::newRow("endless header section")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Long: " + QByteArray(70000, 'a'))
        << false << -1 << int(QNetworkReply::ProtocolFailure) << 0 << QByteArray();
    QTest::newRow("Content-Length not a number")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 1x\r\n\r\n1x")
        << false << -1
        << int(QNetworkReply::ProtocolFailure) << 200 << QByteArray();
}

void TestTransferUploadReply::replies()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(int, splitAt);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    server->answer = [&](int) { return RawServer::Answer{answer, close, splitAt}; };
    const QByteArray sent = content(1, 300000);

    UploadAccessManager manager;
    QSignalSpy managerFinished(&manager, &QNetworkAccessManager::finished);
    QSignalSpy managerEncrypted(&manager, &QNetworkAccessManager::encrypted);
    QNetworkReply* reply = postBytes(manager, server->url(), sent);
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    QVERIFY(waitFinished(reply));

    QCOMPARE(int(reply->error()), error);
    QCOMPARE(errors.size(), error == QNetworkReply::NoError ? 0 : 1);
    if (error != QNetworkReply::NoError)
        QVERIFY(!reply->errorString().isEmpty());
    if (status != 0)
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    if (status != 0 && error != QNetworkReply::ProtocolFailure) {
        // Headers are found whatever their case.
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("application/json"));
        QCOMPARE(reply->rawHeader("CONTENT-TYPE"), QByteArray("application/json"));
    }
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(managerFinished.size(), 1);
    QCOMPARE(managerEncrypted.size(), 1);

    // The request as the server read it.
    QCOMPARE(server->requests.size(), 1);
    const RawServer::Request& request = server->requests.first();
    QCOMPARE(request.body.size(), sent.size());
    QVERIFY(request.body == sent);
    QVERIFY2(request.head.startsWith("POST /kv5/kv5apiV2.php?x=1 HTTP/1.1\r\n"), request.head.constData());
    const QByteArray host = "\r\nHost: 127.0.0.1:" + QByteArray::number(server->url().port()) + "\r\n";
    QVERIFY2(request.head.contains(host), request.head.constData());
    QVERIFY2(request.head.contains("\r\nUser-Agent: KalvoraV5 (kv5upload)\r\n"), request.head.constData());
    QVERIFY2(request.head.contains("\r\nContent-Length: 300000\r\n"), request.head.constData());
}

void TestTransferUploadReply::untrustedServer_handshakeFailsBeforeAnyRequest()
{
    // Another authority's certificate, which this process does not trust.
    TestLab stranger;
    QVERIFY2(stranger.start(), qPrintable(stranger.errorString()));
    RawServer untrusted;
    QVERIFY(untrusted.listen(true, stranger.certDir()));

    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, untrusted.url(), content(2, 100000));
    QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
    QSignalSpy managerSslErrors(&manager, &QNetworkAccessManager::sslErrors);
    QVERIFY(waitFinished(reply));

    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QVERIFY2(reply->errorString().startsWith(QStringLiteral("SSL handshake failed: ")),
             qPrintable(reply->errorString()));
    QCOMPARE(sslErrors.size(), 1);
    QCOMPARE(managerSslErrors.size(), 1);
    QVERIFY(!sslErrors.first().first().value<QList<QSslError>>().isEmpty());
    // Not even the head of the request reached the server.
    QCOMPARE(untrusted.connections, 0);
    QCOMPARE(untrusted.heads, 0);
}

void TestTransferUploadReply::keptConnection_data()
{
    QTest::addColumn<QString>("serverDoes");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("heads");
    QTest::newRow("keeps the connection") << "keep" << 1 << 2;
    QTest::newRow("closes it after the first answer") << "close after answer" << 2 << 2;
    QTest::newRow("drops it when the second request comes") << "drop on second head" << 2 << 3;
    QTest::newRow("answers HTTP/1.0 without keep-alive") << "http 1.0" << 2 << 2;
}

void TestTransferUploadReply::keptConnection()
{
    QFETCH(QString, serverDoes);
    QFETCH(int, connections);
    QFETCH(int, heads);
    server->answer = [&](int) {
        RawServer::Answer a{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, -1};
        if (serverDoes == QLatin1String("http 1.0"))
            a.bytes.replace("HTTP/1.1", "HTTP/1.0");
        a.close = serverDoes == QLatin1String("close after answer");
        return a;
    };
    server->onHead = [&](int, int onConnection) {
        const bool drop = serverDoes == QLatin1String("drop on second head") && onConnection > 0;
        return drop ? RawServer::OnHead::Close : RawServer::OnHead::Read;
    };
    const QByteArray first = content(3, 50000);
    // More than the socket's buffers take at once, so that the body has to
    // be fed on while the kept connection carries it.
    const QByteArray second = content(4, 3 * 1024 * 1024 + 5);

    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, server->url(), first);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    if (serverDoes == QLatin1String("close after answer")) {
        // The server gives up the idle connection before the next request.
        QVERIFY(QTest::qWaitFor([&] { return server->closed == 1; }, 10000));
    }
    QNetworkReply* next = postBytes(manager, server->url(), second);
    QVERIFY(waitFinished(next));

    QCOMPARE(next->error(), QNetworkReply::NoError);
    QCOMPARE(next->readAll(), QByteArray("ok"));
    QCOMPARE(server->connections, connections);
    QCOMPARE(server->heads, heads);
    // Each body arrived once, whole.
    QCOMPARE(server->requests.size(), 2);
    QVERIFY(server->requests[0].body == first);
    QVERIFY(server->requests[1].body == second);
    QCOMPARE(server->requests[1].connection, connections);
}

void TestTransferUploadReply::freshConnectionClosed_notRepeated()
{
    server->onHead = [](int, int) { return RawServer::OnHead::Close; };
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, server->url(), content(5, 1000));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::RemoteHostClosedError);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server->connections, 1);
    QCOMPARE(server->heads, 1);
}

void TestTransferUploadReply::abortDuringUpload_cancelledOnce()
{
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, server->url(), content(6, 16 * 1024 * 1024));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy errors(reply, &QNetworkReply::errorOccurred);
    QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
    // Aborted while the body is on its way.
    QVERIFY(QTest::qWaitFor([&] { return server->heads == 1; }, 20000));
    QVERIFY(!progress.isEmpty());
    QVERIFY(progress.last().first().toLongLong() < 16 * 1024 * 1024);
    reply->abort();

    QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(errors.size(), 1);
    QVERIFY(reply->isFinished());
    // The connection goes, and no complete request ever reaches the server.
    QVERIFY(QTest::qWaitFor([&] { return server->closed == 1; }, 10000));
    QVERIFY(server->requests.isEmpty());
    reply->abort();
    QCOMPARE(finished.size(), 1);
}

void TestTransferUploadReply::multipartFromFile_sameBytesAsStandardStack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.jpg"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content(7, 3 * 1024 * 1024 + 17));
    }
    // The form of the upload, with a fixed boundary so that both sends match.
    auto form = [&path] {
        auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        multiPart->setBoundary("grenze-0815");
        QHttpPart text;
        text.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"action\""));
        text.setBody("kv5upload");
        multiPart->append(text);
        QHttpPart filePart;
        filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"datei\"; filename=\"bild.jpg\""));
        auto* file = new QFile(path, multiPart);
        file->open(QIODevice::ReadOnly);
        filePart.setBodyDevice(file);
        multiPart->append(filePart);
        return multiPart;
    };
    auto send = [&](QNetworkAccessManager& manager, QList<QPair<qint64, qint64>>* steps) {
        QHttpMultiPart* multiPart = form();
        QNetworkReply* reply = manager.post(QNetworkRequest(server->url()), multiPart);
        multiPart->setParent(reply);
        if (steps) {
            connect(reply, &QNetworkReply::uploadProgress, reply,
                    [steps](qint64 sent, qint64 total) { steps->append({sent, total}); });
        }
        const bool done = waitFinished(reply);
        return done && reply->error() == QNetworkReply::NoError;
    };

    QNetworkAccessManager standard;
    QVERIFY(send(standard, nullptr));
    UploadAccessManager own;
    QList<QPair<qint64, qint64>> steps;
    QVERIFY(send(own, &steps));

    QCOMPARE(server->requests.size(), 2);
    const RawServer::Request& reference = server->requests[0];
    const RawServer::Request& ours = server->requests[1];
    QVERIFY(ours.body.size() > 3 * 1024 * 1024);
    QCOMPARE(ours.body.size(), reference.body.size());
    QVERIFY(ours.body == reference.body);
    auto contentType = [](const QByteArray& head) {
        for (const QByteArray& line : head.split('\n')) {
            if (line.toLower().startsWith("content-type:"))
                return line.trimmed();
        }
        return QByteArray();
    };
    QCOMPARE(contentType(ours.head), contentType(reference.head));
    QVERIFY(contentType(ours.head).contains("grenze-0815"));
    // Progress rises to the whole body and never falls.
    QVERIFY(steps.size() > 1);
    for (int i = 1; i < steps.size(); ++i)
        QVERIFY(steps[i].first > steps[i - 1].first);
    QCOMPARE(steps.last(), qMakePair(qint64(ours.body.size()), qint64(ours.body.size())));
}

void TestTransferUploadReply::noDelay_data()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("https") << true;
    QTest::newRow("http") << false;
}

void TestTransferUploadReply::noDelay()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = server.get();
    if (!tls) {
        QVERIFY(plain.listen(false));
        target = &plain;
    }
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, target->url(), content(8, 8 * 1024 * 1024));
    QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
    QVERIFY(progress.wait(20000));
    QCOMPARE(noDelayOption(reply), 1);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    // Requests of a few hundred kilobytes in a row on the kept connection: a
    // short last piece held back until the server's delayed acknowledgement
    // would cost some 40 ms each.
    const int rounds = 20;
    QList<QByteArray> bodies;
    for (int i = 0; i < rounds; ++i)
        bodies.append(content(i, 300000 + i));
    QElapsedTimer clock;
    clock.start();
    for (const QByteArray& data : std::as_const(bodies)) {
        QNetworkReply* next = postBytes(manager, target->url(), data);
        QVERIFY(waitFinished(next));
        QCOMPARE(next->error(), QNetworkReply::NoError);
        next->deleteLater();
    }
    // Over TLS the encryption's own cost varies too much with the machine
    // (and the sanitizers) for a time bound; there the option read from the
    // kernel above is the check.
    if (!tls)
        QVERIFY2(clock.elapsed() < rounds * 40 / 2, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(target->connections, 1);
    QCOMPARE(target->requests.size(), rounds + 1);
}

KV_TEST_MAIN(TestTransferUploadReply)
#include "tst_transfer_uploadreply.moc"
