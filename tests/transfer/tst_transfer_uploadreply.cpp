// The upload's own HTTP requests (UploadAccessManager, UploadReply) against a
// small raw HTTP server in the test, on TLS with the test lab's certificates
// and on plain TCP: the forms of a reply's body, HTTP statuses and the errors
// they give, a server the client does not trust or that ends the handshake
// before its certificate, kept connections and their loss, abort, the body
// sent byte for byte as the standard stack sends it, TCP_NODELAY on the
// connection, the limits of a reply (its length, its
// interim answers), an error answered before the server closes or resets
// the connection, a server that closes its side without an answer or right
// behind an early one, and the proxy Qt chooses (the environment's, or the
// application's when no_proxy names the server).

#include "TransferTestSupport.h"
#include "UploadAccessManager.h"
#include "UploadCurl.h"
#include "UploadReply.h"

#include <algorithm>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSignalSpy>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>

#include <functional>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#ifdef __linux__
#include <linux/sockios.h>
#include <linux/tcp.h> // tcp_info with tcpi_snd_wnd (the C library's lacks it)
#else
#include <netinet/tcp.h>
#endif

#include <openssl/x509_vfy.h>

namespace uploadreplytest {

// The descriptor of the other end of a server's connection, which the
// client of this process holds (-1: none found).
int clientEnd(quint16 serverPort, quint16 clientPort)
{
    const QStringList open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
    for (const QString& name : open) {
        bool number = false;
        const int fd = name.toInt(&number);
        sockaddr_in local{};
        sockaddr_in peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        if (number && ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0
            && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0
            && local.sin_family == AF_INET && ntohs(local.sin_port) == clientPort
            && ntohs(peer.sin_port) == serverPort)
            return fd;
    }
    return -1;
}

int clientEnd(const QTcpSocket& socket)
{
    return clientEnd(socket.localPort(), socket.peerPort());
}

// Whether bytes wait to be read on descriptor fd.
bool readable(int fd)
{
    pollfd state{fd, POLLIN, 0};
    return fd >= 0 && ::poll(&state, 1, 0) > 0 && (state.revents & POLLIN);
}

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
        Answer(QByteArray bytes = QByteArray(), bool close = false, int splitAt = -1)
            : bytes(std::move(bytes))
            , close(close)
            , splitAt(splitAt)
        {
        }
        QByteArray bytes;
        bool close = false; // close the connection after the answer
        int splitAt = -1;   // write the rest a little later
        QByteArray stray;   // written unasked on the connection 100 ms after the answer
        int closeAfterMs = -1; // close the connection that long after the answer
        bool reset = false; // reset the connection right after the answer
        // No answer at all: the server closes its sending half once it has
        // read the whole request, and reads on.
        bool halfClose = false;
    };
    // Close: close at once; AnswerAndClose: answer at once (while the body is
    // still coming) and close; AnswerThenReset: answer at once and reset the
    // connection resetAfterMs later, the body still coming.
    // HalfClose: close the sending half at once without an answer and read
    // on (the body, left aside). AnswerThenHalfClose: answer at once, close
    // the sending half right behind the answer and read on (the body, left
    // aside), as a server lingers after an early answer.
    enum class OnHead { Read, Close, AnswerAndClose, AnswerThenReset, HalfClose, AnswerThenHalfClose };
    int resetAfterMs = 300;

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
    int straysWritten = 0;
    // The ports of the connection the last stray response went on.
    quint16 strayServerPort = 0;
    quint16 strayClientPort = 0;
    int halfClosed = 0;
    // Bytes read on connections after the server gave up on their request.
    qint64 afterDrop = 0;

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
            if (c.dropped) {
                // What still comes is left aside.
                afterDrop += c.buffer.size();
                c.buffer.clear();
                return;
            }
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
                const OnHead decision = onHead(c.index, c.served);
                if (decision == OnHead::HalfClose || decision == OnHead::AnswerThenHalfClose) {
                    c.dropped = true;
                    if (decision == OnHead::AnswerThenHalfClose)
                        socket->write(answer(c.index).bytes);
                    socket->flush();
                    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
                    ++halfClosed;
                    return;
                }
                if (decision == OnHead::Close) {
                    c.dropped = true;
                    socket->disconnectFromHost();
                    return;
                }
                if (decision == OnHead::AnswerThenReset) {
                    c.dropped = true;
                    socket->write(answer(c.index).bytes);
                    socket->flush();
                    QPointer<QTcpSocket> guard(socket);
                    QTimer::singleShot(resetAfterMs, socket, [guard] {
                        if (!guard)
                            return;
                        linger off{1, 0}; // closed with a reset
                        ::setsockopt(int(guard->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
                        guard->abort();
                    });
                    return;
                }
                if (decision == OnHead::AnswerAndClose) {
                    c.dropped = true;
                    socket->write(answer(c.index).bytes);
                    socket->flush();
                    // What the client still sends is never read: the
                    // connection is reset.
                    socket->abort();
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
            if (a.halfClose) {
                c.dropped = true;
                socket->flush();
                ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
                ++halfClosed;
                return;
            }
            if (a.reset) {
                c.dropped = true;
                socket->write(a.bytes);
                socket->flush();
                linger off{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
                socket->abort();
                return;
            }
            const qsizetype split = a.splitAt < 0 ? a.bytes.size() : a.splitAt;
            socket->write(a.bytes.left(split));
            QPointer<QTcpSocket> guard(socket);
            auto rest = [this, guard, a, split] {
                if (!guard)
                    return;
                guard->write(a.bytes.mid(split));
                if (a.close)
                    guard->disconnectFromHost();
                if (a.closeAfterMs >= 0)
                    QTimer::singleShot(a.closeAfterMs, guard, [guard] { guard->disconnectFromHost(); });
                if (a.stray.isEmpty())
                    return;
                QTimer::singleShot(100, guard, [this, guard, stray = a.stray] {
                    guard->write(stray);
                    guard->flush();
                    strayServerPort = guard->localPort();
                    strayClientPort = guard->peerPort();
                    ++straysWritten;
                });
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

// A TLS server on a thread of its own, so that it can break a connection
// while the client is in the middle of writing on it: it answers the first
// request of every connection and, on the second, resets the connection as
// soon as the first bytes of its body have come. With a refusal it answers
// every request with it as soon as the request's head has come and resets
// the connection right behind the answer, the body still coming.
class ResettingServer : public QThread
{
public:
    // certDir empty: plain HTTP.
    explicit ResettingServer(const QString& certDir, QByteArray refusal = QByteArray())
        : certDir(certDir)
        , refusal(std::move(refusal))
    {
    }
    ~ResettingServer() override
    {
        stopping = true;
        wait();
    }

    // Starts the server's thread and waits until it listens; the address
    // to post to (empty when it cannot listen).
    QUrl begin()
    {
        start();
        ready.acquire();
        if (port == 0)
            return QUrl();
        return QUrl(QStringLiteral("%1://127.0.0.1:%2/kv5/kv5apiV2.php")
                        .arg(certDir.isEmpty() ? QStringLiteral("http") : QStringLiteral("https"))
                        .arg(port));
    }

    quint16 port = 0;
    QSemaphore ready;
    std::atomic<int> answered{0};
    std::atomic<int> resets{0};
    std::atomic<bool> stopping{false};
    // The refusal waits until the client's writing is held up: the server
    // reads nothing after the head, the client's send buffer is full and
    // the server's window closed, so that the client cannot write again
    // before the reset. (Set before begin().)
    bool refuseWhenHeldUp = false;
    // Refusals given to a client held up so.
    std::atomic<int> heldUp{0};

protected:
    void run() override
    {
        Listener listener;
        const bool listening = listener.listen(QHostAddress::LocalHost);
        port = listening ? listener.serverPort() : 0;
        ready.release();
        while (listening && !stopping) {
            listener.waitForNewConnection(50);
            while (!listener.accepted.isEmpty())
                serve(listener.accepted.takeFirst());
        }
    }

private:
    // Keeps the accepted connections as descriptors, for TLS sockets.
    class Listener : public QTcpServer
    {
    public:
        QList<qintptr> accepted;

    protected:
        void incomingConnection(qintptr descriptor) override { accepted.append(descriptor); }
    };

    void serve(qintptr descriptor)
    {
        if (certDir.isEmpty()) {
            QTcpSocket socket;
            if (socket.setSocketDescriptor(descriptor))
                answerAndReset(socket);
            return;
        }
        QSslSocket socket;
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(
            QSslCertificate(transfertest::readFile(certDir + QStringLiteral("/server.pem")), QSsl::Pem));
        config.setPrivateKey(
            QSslKey(transfertest::readFile(certDir + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem));
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        socket.setSslConfiguration(config);
        if (!socket.setSocketDescriptor(descriptor))
            return;
        socket.startServerEncryption();
        if (socket.waitForEncrypted(10000))
            answerAndReset(socket);
    }

    void answerAndReset(QTcpSocket& socket)
    {
        QByteArray buffer;
        // What has come (the handshake may have brought some), or more.
        auto more = [&] {
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(10000))
                return false;
            buffer += socket.readAll();
            return true;
        };
        for (int served = 0; !stopping; ++served) {
            qsizetype end = -1;
            while ((end = buffer.indexOf("\r\n\r\n")) < 0) {
                if (!more())
                    return;
            }
            qint64 length = 0;
            for (const QByteArray& line : buffer.left(end).split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
            }
            buffer.remove(0, end + 4);
            if (!refusal.isEmpty()) {
                refuseAndReset(socket);
                return;
            }
            if (served > 0) {
                // The body has begun: the connection is reset under the
                // client's writing.
                while (buffer.isEmpty() && more()) {
                }
                resetNow(socket);
                return;
            }
            while (buffer.size() < length) {
                if (!more())
                    return;
            }
            buffer.remove(0, length);
            socket.write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(10000)) {
            }
            ++answered;
        }
    }

    // The whole refusal leaves (over TLS, encrypted; not held back by the
    // kernel, as a reset drops what is still queued), the reset follows at
    // once.
    void refuseAndReset(QTcpSocket& socket)
    {
        if (refuseWhenHeldUp && waitUntilHeldUp(socket))
            ++heldUp;
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket.write(refusal);
        auto* tls = qobject_cast<QSslSocket*>(&socket);
        while ((socket.bytesToWrite() > 0 || (tls && tls->encryptedBytesToWrite() > 0))
               && socket.waitForBytesWritten(10000)) {
        }
#ifdef SIOCOUTQNSD
        const QDeadlineTimer deadline(10000);
        int unsent = 0;
        while (::ioctl(int(socket.socketDescriptor()), SIOCOUTQNSD, &unsent) == 0 && unsent > 0
               && !deadline.hasExpired())
            QThread::usleep(50);
#endif
        resetNow(socket);
    }

    // Waits until the client's end of socket (in this process) can take
    // nothing more: not writable, and the window this side offers closed,
    // so that no acknowledgement makes room again. False when that does not
    // come.
    static bool waitUntilHeldUp(const QTcpSocket& socket)
    {
        const int client = clientEnd(socket);
        const QDeadlineTimer deadline(30000);
        while (client >= 0 && !deadline.hasExpired()) {
            pollfd state{client, POLLOUT, 0};
            bool closed = true;
#ifdef __linux__
            tcp_info info{};
            socklen_t length = sizeof info;
            closed = ::getsockopt(client, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_snd_wnd == 0;
#endif
            if (::poll(&state, 1, 0) == 0 && closed)
                return true;
            QThread::usleep(200);
        }
        return false;
    }

    void resetNow(QTcpSocket& socket)
    {
        linger resetAtOnce{1, 0};
        ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &resetAtOnce, sizeof resetAtOnce);
        socket.abort();
        ++resets;
    }

    QString certDir;
    QByteArray refusal;
};

// A server that takes the client's first TLS record (its ClientHello) and
// closes the connection (reset: resets it) without an answer.
class HelloCloser : public QTcpServer
{
public:
    explicit HelloCloser(bool reset)
        : reset(reset)
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection())
                take(socket);
        });
    }

    int connections = 0;
    int hellos = 0;

private:
    void take(QTcpSocket* socket)
    {
        ++connections;
        auto record = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, record] {
            record->append(socket->readAll());
            // A handshake record: type 22, version, length, then as many bytes.
            if (record->size() < 5 || record->at(0) != 22)
                return;
            const int length = (uchar(record->at(3)) << 8) | uchar(record->at(4));
            if (record->size() < 5 + length)
                return;
            ++hellos;
            socket->disconnect(this);
            if (reset) {
                linger off{1, 0};
                ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &off, sizeof off);
                socket->abort();
            } else {
                socket->disconnectFromHost();
            }
            socket->deleteLater();
        });
    }

    bool reset = false;
};

} // namespace uploadreplytest

using transfertest::content;
using uploadreplytest::HelloCloser;
using uploadreplytest::RawServer;
using uploadreplytest::ResettingServer;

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

// Posts data and expects the server's refusal as the answer: 413 with the
// refusal as its body, finished once. Empty, or what came instead.
QByteArray refusalMissed(QNetworkAccessManager& manager, const QUrl& url, const QByteArray& data,
                         const QByteArray& refusal)
{
    QNetworkReply* reply = postBytes(manager, url, data);
    const std::unique_ptr<QNetworkReply> owned(reply);
    if (!qobject_cast<UploadReply*>(reply))
        return "not sent by an UploadReply";
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!waitFinished(reply))
        return "not finished";
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = reply->readAll();
    if (reply->error() == QNetworkReply::UnknownContentError && status == 413 && body == refusal
        && finished.size() == 1)
        return QByteArray();
    return QByteArray::number(int(reply->error())) + " " + reply->errorString().toUtf8() + ", status "
           + QByteArray::number(status) + ", body \"" + body + "\", finished " + QByteArray::number(finished.size());
}

bool runOpenssl(const QStringList& arguments, const QString& dir)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

// A server certificate for name, by the lab's authority, as server.pem and
// server.key in dir.
bool issueCertificate(const TestLab& lab, const QString& name, const QString& dir)
{
    const QString ca = QDir(lab.certDir()).filePath(QStringLiteral("ca.pem"));
    const QString caKey = QDir(lab.certDir()).filePath(QStringLiteral("ca.key"));
    if (!transfertest::writeFile(QDir(dir).filePath(QStringLiteral("server.ext")),
                                 "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                                 "extendedKeyUsage=serverAuth\nsubjectAltName=DNS:"
                                     + name.toLatin1() + "\n"))
        return false;
    return runOpenssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + name},
                      dir)
           && runOpenssl({"x509", "-req", "-in", "server.csr", "-CA", ca, "-CAkey", caKey, "-set_serial", "4711",
                          "-days", "30", "-sha256", "-extfile", "server.ext", "-out", "server.pem"},
                         dir);
}

// The value of TCP_NODELAY on the socket that carries reply (-1: no socket).
int noDelayOption(QNetworkReply* reply)
{
    auto* own = qobject_cast<UploadReply*>(reply);
    if (!own || own->socketDescriptor() < 0)
        return -1;
    int value = -1;
    socklen_t length = sizeof value;
    if (getsockopt(int(own->socketDescriptor()), IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0)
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
    void wrongHost_hostNameMismatchBeforeAnyRequest_data();
    void wrongHost_hostNameMismatchBeforeAnyRequest();
    void handshakeCutOff_noCertificateErrors_data();
    void handshakeCutOff_noCertificateErrors();
    void keptConnection_data();
    void keptConnection();
    void strayResponse_nextRequestGetsItsOwnAnswer_data();
    void strayResponse_nextRequestGetsItsOwnAnswer();
    void keptConnectionReset_sentAgainAtOnce_data();
    void keptConnectionReset_sentAgainAtOnce();
    void failedResumeOnKeptConnection_sentAgainAtOnce_data();
    void failedResumeOnKeptConnection_sentAgainAtOnce();
    void bodyHandedOver_onlyWhenWhole_data();
    void bodyHandedOver_onlyWhenWhole();
    void libcurlSetUpFails_sentThroughQt();
    void ownAuthorities_standardStack();
    void freshConnectionClosed_notRepeated();
    void abortDuringUpload_cancelledOnce();
    void multipartFromFile_sameBytesAsStandardStack();
    void noDelay_data();
    void noDelay();
    void finalStatuses_data();
    void finalStatuses();
    void oversizedReply_data();
    void oversizedReply();
    void interimFlood_failsTheRequest();
    void errorAnsweredBeforeClose_data();
    void errorAnsweredBeforeClose();
    void refusalCutByReset_data();
    void refusalCutByReset();
    void refusalThenReset_everyTime_data();
    void refusalThenReset_everyTime();
    void halfClosedWithoutAnswer_failsAtOnce_data();
    void halfClosedWithoutAnswer_failsAtOnce();
    void earlyAnswerThenHalfClosed_answerCounts_data();
    void earlyAnswerThenHalfClosed_answerCounts();
    void proxyAsQtChooses_data();
    void proxyAsQtChooses();
    void proxy_lookedUpOncePerRequest();
    void cachingProxy_goesToStandardStack();
    void managerDeletedInFinished_data();
    void managerDeletedInFinished();
    void endedMidRequest_data();
    void endedMidRequest();

private:
    // The rows "https" and "http" of the column "tls".
    static void schemeRows();
    // The test's TLS server, or plain listening for plain HTTP (null when it
    // cannot).
    RawServer* serverFor(bool tls, RawServer& plain);

    TestLab lab;
    std::unique_ptr<RawServer> server;
};

void TestTransferUploadReply::schemeRows()
{
    QTest::addColumn<bool>("tls");
    QTest::newRow("https") << true;
    QTest::newRow("http") << false;
}

RawServer* TestTransferUploadReply::serverFor(bool tls, RawServer& plain)
{
    if (tls)
        return server.get();
    return plain.listen(false) ? &plain : nullptr;
}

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
    // libcurl goes through the proxy Qt's stack would take.
    QTest::newRow("proxy of the manager") << https << true << true << false << true;
    QTest::newRow("proxy of the application") << https << true << false << true << true;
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
    // A header line that never ends: longer than any bound of the client.
    QTest::newRow("endless header section")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Long: " + QByteArray(1024 * 1024, 'a'))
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

namespace {

// A libcurl that leaves the result of OpenSSL's check at X509_V_OK where its
// own checks fail.
long verificationLeftOk(CURL*)
{
    return X509_V_OK;
}

const UploadCurl::VerifyResultFunction defaultVerifyResult = UploadCurl::verifyResultFunction;

} // namespace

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

void TestTransferUploadReply::wrongHost_hostNameMismatchBeforeAnyRequest_data()
{
    QTest::addColumn<bool>("resultLeftOk");
    QTest::newRow("as libcurl reports it") << false;
    QTest::newRow("check's result left at OK") << true;
}

void TestTransferUploadReply::wrongHost_hostNameMismatchBeforeAnyRequest()
{
    QFETCH(bool, resultLeftOk);
    const auto restore = qScopeGuard([] { UploadCurl::verifyResultFunction = defaultVerifyResult; });
    if (resultLeftOk)
        UploadCurl::verifyResultFunction = &verificationLeftOk;
    // A certificate by the authority this process trusts, for another name.
    QTemporaryDir dir;
    QVERIFY(issueCertificate(lab, QStringLiteral("anders.kvlab.test"), dir.path()));
    RawServer other;
    QVERIFY(other.listen(true, dir.path()));

    UploadAccessManager own;
    QNetworkAccessManager standard;
    for (QNetworkAccessManager* manager : {static_cast<QNetworkAccessManager*>(&own), &standard}) {
        const QByteArray which = manager == &own ? "UploadReply" : "Qt's stack";
        QNetworkReply* reply = postBytes(*manager, other.url(), content(2, 100000));
        QCOMPARE(qobject_cast<UploadReply*>(reply) != nullptr, manager == &own);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
        QVERIFY(waitFinished(reply));
        QVERIFY2(reply->error() == QNetworkReply::SslHandshakeFailedError,
                 qPrintable(which + ": " + reply->errorString().toUtf8()));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(sslErrors.size(), 1);
        const QList<QSslError> errors = sslErrors.first().first().value<QList<QSslError>>();
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().error(), QSslError::HostNameMismatch);
        QVERIFY2(reply->errorString().contains(errors.first().errorString()), qPrintable(reply->errorString()));
    }
    // Not even the head of a request reached the server.
    QCOMPARE(other.heads, 0);
    QVERIFY(other.requests.isEmpty());
}

void TestTransferUploadReply::handshakeCutOff_noCertificateErrors_data()
{
    QTest::addColumn<bool>("reset");
    QTest::addColumn<bool>("resultLeftOk");
    QTest::newRow("closed after the ClientHello") << false << false;
    QTest::newRow("reset after the ClientHello") << true << false;
    QTest::newRow("closed after the ClientHello, check's result left at OK") << false << true;
}

void TestTransferUploadReply::handshakeCutOff_noCertificateErrors()
{
    QFETCH(bool, reset);
    QFETCH(bool, resultLeftOk);
    const auto restore = qScopeGuard([] { UploadCurl::verifyResultFunction = defaultVerifyResult; });
    if (resultLeftOk)
        UploadCurl::verifyResultFunction = &verificationLeftOk;
    // The server goes before it has shown any certificate: the handshake
    // failed, but no certificate was refused.
    HelloCloser closer(reset);
    QVERIFY(closer.listen(QHostAddress::LocalHost));
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(
        manager, QUrl(QStringLiteral("https://127.0.0.1:%1/kv5/kv5apiV2.php").arg(closer.serverPort())),
        content(16, 100000));
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QSignalSpy sslErrors(reply, &QNetworkReply::sslErrors);
    QSignalSpy managerSslErrors(&manager, &QNetworkAccessManager::sslErrors);
    QVERIFY(waitFinished(reply));
    QVERIFY2(reply->error() != QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(sslErrors.size(), 0);
    QCOMPARE(managerSslErrors.size(), 0);
    QCOMPARE(closer.connections, 1);
    QCOMPARE(closer.hellos, 1);
}

void TestTransferUploadReply::keptConnection_data()
{
    QTest::addColumn<QString>("serverDoes");
    QTest::addColumn<int>("connections");
    QTest::addColumn<int>("heads");
    QTest::addColumn<int>("error");
    const int ok = int(QNetworkReply::NoError);
    QTest::newRow("keeps the connection") << "keep" << 1 << 2 << ok;
    QTest::newRow("closes it after the first answer") << "close after answer" << 2 << 2 << ok;
    QTest::newRow("drops it when the second request comes") << "drop on second head" << 2 << 3 << ok;
    QTest::newRow("answers HTTP/1.0 without keep-alive") << "http 1.0" << 2 << 2 << ok;
    // The second request was read and part of its answer's head came: the
    // server may have acted on it, so it is not sent again.
    QTest::newRow("resets it within the second answer's head")
        << "reset within second head" << 1 << 2 << int(QNetworkReply::RemoteHostClosedError);
}

void TestTransferUploadReply::keptConnection()
{
    QFETCH(QString, serverDoes);
    QFETCH(int, connections);
    QFETCH(int, heads);
    QFETCH(int, error);
    server->answer = [&](int index) {
        RawServer::Answer a{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, -1};
        if (serverDoes == QLatin1String("http 1.0"))
            a.bytes.replace("HTTP/1.1", "HTTP/1.0");
        a.close = serverDoes == QLatin1String("close after answer");
        if (serverDoes == QLatin1String("reset within second head") && index == 1) {
            a.bytes = "HTTP/1.1 200 OK\r\nContent-";
            a.reset = true;
        }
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
    QSignalSpy finished(next, &QNetworkReply::finished);
    QVERIFY(waitFinished(next));

    QVERIFY2(int(next->error()) == error, qPrintable(next->errorString()));
    if (error == QNetworkReply::NoError)
        QCOMPARE(next->readAll(), QByteArray("ok"));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(server->connections, connections);
    QCOMPARE(server->heads, heads);
    // Each body arrived once, whole.
    QCOMPARE(server->requests.size(), 2);
    QVERIFY(server->requests[0].body == first);
    QVERIFY(server->requests[1].body == second);
    QCOMPARE(server->requests[1].connection, connections);
}

void TestTransferUploadReply::strayResponse_nextRequestGetsItsOwnAnswer_data()
{
    schemeRows();
}

void TestTransferUploadReply::strayResponse_nextRequestGetsItsOwnAnswer()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    // Every request is answered with its own number; after the first answer
    // the server writes one more response, unasked, on the kept connection.
    target->answer = [](int index) {
        const QByteArray body = "antwort " + QByteArray::number(index);
        RawServer::Answer a{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body};
        if (index == 0)
            a.stray = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nstray";
        return a;
    };
    UploadAccessManager manager;
    QNetworkReply* first = postBytes(manager, target->url(), content(20, 40000));
    QVERIFY(waitFinished(first));
    QCOMPARE(first->readAll(), QByteArray("antwort 0"));
    QTRY_COMPARE_WITH_TIMEOUT(target->straysWritten, 1, 10000);
    // Written is not yet there: on a busy machine the loopback hands the
    // bytes over a little later. The next request starts once they wait at
    // the client's end of the kept connection (or the client has let that
    // connection go).
    const auto strayThere = [target] {
        const int kept = uploadreplytest::clientEnd(target->strayServerPort, target->strayClientPort);
        return kept < 0 || uploadreplytest::readable(kept);
    };
    QTRY_VERIFY_WITH_TIMEOUT(strayThere(), 10000);

    for (int i = 1; i <= 2; ++i) {
        QNetworkReply* next = postBytes(manager, target->url(), content(20 + i, 40000));
        QVERIFY(waitFinished(next));
        QVERIFY2(next->error() == QNetworkReply::NoError, qPrintable(next->errorString()));
        QCOMPARE(next->readAll(), "antwort " + QByteArray::number(i));
    }
    // The connection that had the stray response was given up before the
    // second request was written on it; the new one is kept.
    QCOMPARE(target->requests.size(), 3);
    QCOMPARE(target->connections, 2);
    QCOMPARE(target->requests[1].connection, 2);
    QCOMPARE(target->requests[2].connection, 2);
}

void TestTransferUploadReply::keptConnectionReset_sentAgainAtOnce_data()
{
    schemeRows();
}

void TestTransferUploadReply::keptConnectionReset_sentAgainAtOnce()
{
    QFETCH(bool, tls);
    // Every kept connection is reset by the server as the next request on
    // it begins: each request after the first is lost on its kept
    // connection and has to go once more, on a new one.
    ResettingServer resetting(tls ? lab.certDir() : QString());
    const QUrl url = resetting.begin();
    QVERIFY(!url.isEmpty());
    // Nothing in the reply waits for a time-out (there is none): a lost
    // request that did not go again at once would never end, so its end
    // within the wait is the check, however busy the machine is.
    UploadAccessManager manager;
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round) {
        QNetworkReply* reply = postBytes(manager, url, content(40 + round, round % 2 ? 30000 : 8 * 1024 * 1024));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY2(waitFinished(reply, 60000), qPrintable(QStringLiteral("request %1 did not end").arg(round)));
        QVERIFY2(reply->error() == QNetworkReply::NoError,
                 qPrintable(QStringLiteral("request %1: ").arg(round) + reply->errorString()));
        QCOMPARE(reply->readAll(), QByteArray("ok"));
        QCOMPARE(finished.size(), 1);
        reply->deleteLater();
    }
    QTRY_COMPARE_WITH_TIMEOUT(resetting.answered.load(), rounds, 10000);
    QCOMPARE(resetting.resets.load(), rounds - 1);
}

namespace {

// A body of known size whose bytes are not all there yet: reading gives
// its first `ready` bytes, then nothing until release(), as with a device
// that is still being filled.
class HeldBody : public QIODevice
{
public:
    explicit HeldBody(QByteArray bytes, qint64 ready = 0)
        : bytes(std::move(bytes))
        , ready(ready)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return bytes.size(); }
    void release()
    {
        held = false;
        emit readyRead();
    }
    bool held = true;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, (held ? ready : qint64(bytes.size())) - pos());
        if (n <= 0)
            return 0;
        std::memcpy(data, bytes.constData() + pos(), size_t(qMax<qint64>(0, n)));
        return qMax<qint64>(0, n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes;
    qint64 ready = 0;
};

// curl_easy_pause, failing once as a kept connection that broke meanwhile
// makes it fail.
int pauseFailures = 0;
CURLcode pauseFailingOnce(CURL* easy, int action)
{
    if (pauseFailures > 0) {
        --pauseFailures;
        return CURLE_SEND_ERROR;
    }
    return curl_easy_pause(easy, action);
}

} // namespace

void TestTransferUploadReply::failedResumeOnKeptConnection_sentAgainAtOnce_data()
{
    schemeRows();
}

void TestTransferUploadReply::failedResumeOnKeptConnection_sentAgainAtOnce()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    UploadAccessManager manager;
    // A first request leaves its connection kept.
    QNetworkReply* first = postBytes(manager, target->url(), content(60, 1000));
    QVERIFY(waitFinished(first));
    QCOMPARE(first->error(), QNetworkReply::NoError);
    first->deleteLater();

    // The next one waits for its body on that connection; letting it go on
    // fails (the connection broke meanwhile): it goes once more at once, on
    // a new connection, not after the worker's time-out.
    const QByteArray sent = content(61, 200 * 1024);
    auto* body = new HeldBody(sent);
    QNetworkRequest request(target->url());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QVERIFY(QTest::qWaitFor([&] { return target->heads == 2; }, 20000));
    pauseFailures = 1;
    UploadCurl::pauseFunction = &pauseFailingOnce;
    const auto restore = qScopeGuard([] {
        UploadCurl::pauseFunction = &curl_easy_pause;
        pauseFailures = 0;
    });
    body->release();
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(waitFinished(reply, 10000));
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(pauseFailures, 0);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(target->connections, 2);
    QCOMPARE(target->requests.size(), 2);
    QCOMPARE(target->requests.last().body, sent);
    QCOMPARE(target->requests.last().connection, 2);
}

// Whether the server may get the whole body, as a pause of the upload asks
// it: only once every byte of it was handed to the connection. A body of
// which a part was handed over, every byte of that part acknowledged by the
// server's side, is not at the server; handed over whole, it may be, also
// while the server has not acknowledged it yet.
void TestTransferUploadReply::bodyHandedOver_onlyWhenWhole_data()
{
    schemeRows();
}

void TestTransferUploadReply::bodyHandedOver_onlyWhenWhole()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    UploadAccessManager manager;
    const QByteArray sent = content(62, 256 * 1024);
    constexpr qint64 kReady = 64 * 1024;
    auto* body = new HeldBody(sent, kReady);
    QNetworkRequest request(target->url());
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    auto* upload = qobject_cast<UploadReply*>(reply);
    QVERIFY(upload);
    QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
    QVERIFY(!upload->bodyHandedOver());
    // The part that is there went, and the server's side has it all.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return !progress.isEmpty() && progress.last().first().toLongLong() == kReady
                   && upload->bytesUnacknowledged() == 0;
        },
        20000));
    QVERIFY(reply->isRunning());
    QVERIFY(!upload->bodyHandedOver());

    // Handed over whole as its progress says so.
    int wholeSaid = 0;
    bool wholeWhenSaid = true;
    connect(reply, &QNetworkReply::uploadProgress, this, [&](qint64 done, qint64 total) {
        if (done == total) {
            ++wholeSaid;
            wholeWhenSaid = wholeWhenSaid && upload->bodyHandedOver();
        }
    });
    body->release();
    QVERIFY(waitFinished(reply, 20000));
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(target->requests.size(), 1);
    QCOMPARE(target->requests.last().body, sent);
    QVERIFY(wholeSaid > 0);
    QVERIFY(wholeWhenSaid);
}

void TestTransferUploadReply::libcurlSetUpFails_sentThroughQt()
{
    // Where libcurl cannot be set up, the files go through Qt's stack
    // instead of failing every one.
    UploadCurl::globalInitFunction = [](long) { return CURLE_FAILED_INIT; };
    const auto restore = qScopeGuard([] { UploadCurl::globalInitFunction = &curl_global_init; });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("libcurl")));
    UploadAccessManager manager;
    const QByteArray sent = content(62, 100000);
    QNetworkReply* reply = postBytes(manager, server->url(), sent);
    QVERIFY(!qobject_cast<UploadReply*>(reply));
    QVERIFY(waitFinished(reply));
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(reply->readAll(), QByteArray("ok"));
    QCOMPARE(server->requests.size(), 1);
    QCOMPARE(server->requests.first().body, sent);
    reply->deleteLater();
    // Set up again, the next manager sends through libcurl.
    UploadCurl::globalInitFunction = &curl_global_init;
    UploadAccessManager again;
    QNetworkReply* next = postBytes(again, server->url(), sent);
    QVERIFY(qobject_cast<UploadReply*>(next));
    QVERIFY(waitFinished(next));
    QCOMPARE(next->error(), QNetworkReply::NoError);
    next->deleteLater();
}

void TestTransferUploadReply::ownAuthorities_standardStack()
{
    // A request that names authorities of its own trusts them alone, as
    // with Qt's stack: the lab's authority, which the process trusts, is
    // not among them.
    TestLab other;
    other.setAuthorityName(QStringLiteral("KalvoraV5 Test Other CA"));
    QVERIFY2(other.start(), qPrintable(other.errorString()));
    UploadAccessManager manager;
    auto* body = new QBuffer;
    body->setData("bild");
    body->open(QIODevice::ReadOnly);
    QNetworkRequest request(server->url());
    QSslConfiguration ssl = request.sslConfiguration();
    ssl.setCaCertificates({other.caCertificate()});
    request.setSslConfiguration(ssl);
    QVERIFY(!manager.sendsItself(QNetworkAccessManager::PostOperation, request, body));
    QNetworkReply* reply = manager.post(request, body);
    body->setParent(reply);
    QVERIFY(!qobject_cast<UploadReply*>(reply));
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::SslHandshakeFailedError);
    QCOMPARE(server->heads, 0);
    // The program's own authorities: the upload's request.
    QVERIFY(manager.sendsItself(QNetworkAccessManager::PostOperation, QNetworkRequest(server->url()), body));
    reply->deleteLater();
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
    schemeRows();
}

void TestTransferUploadReply::noDelay()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, target->url(), content(8, 8 * 1024 * 1024));
    QSignalSpy progress(reply, &QNetworkReply::uploadProgress);
    QVERIFY(progress.wait(20000));
    QCOMPARE(noDelayOption(reply), 1);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::NoError);

    // Requests of a few hundred kilobytes in a row on the kept connection.
    // What would hold each of them up is checked where it is decided, not
    // on the clock (a busy machine has taken 200 ms for the median request
    // over loopback): a short last piece held back until the server's
    // delayed acknowledgement (40 ms at least) comes only without
    // TCP_NODELAY on the connection, read from the kernel above, which every
    // request goes on (one connection); a wait for an interim "100
    // Continue" (1 s) only with an "Expect" in the request's head; a new
    // connection's handshake only when the connection was not kept.
    const int rounds = 20;
    for (int i = 0; i < rounds; ++i) {
        QNetworkReply* next = postBytes(manager, target->url(), content(i, 300000 + i));
        QVERIFY(waitFinished(next));
        QCOMPARE(next->error(), QNetworkReply::NoError);
        next->deleteLater();
    }
    for (const RawServer::Request& request : std::as_const(target->requests))
        QVERIFY2(!request.head.toLower().contains("\nexpect:"), request.head.constData());
    QCOMPARE(target->connections, 1);
    QCOMPARE(target->requests.size(), rounds + 1);
}

void TestTransferUploadReply::finalStatuses_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<int>("error");
    // The errors of Qt's own HTTP stack, which the upload worker was written
    // for: an error status ends the request with an error (and a repetition),
    // whatever its body says; the others leave the body to the worker.
    QTest::newRow("200") << 200 << QByteArray("OK") << int(QNetworkReply::NoError);
    QTest::newRow("204") << 204 << QByteArray("No Content") << int(QNetworkReply::NoError);
    // Not followed: its body is no answer to the upload.
    QTest::newRow("301, not followed") << 301 << QByteArray("Moved Permanently")
                                       << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("302, not followed") << 302 << QByteArray("Found") << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("303, not followed") << 303 << QByteArray("See Other") << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("307, not followed") << 307 << QByteArray("Temporary Redirect")
                                       << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("308, not followed") << 308 << QByteArray("Permanent Redirect")
                                       << int(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("400") << 400 << QByteArray("Bad Request") << int(QNetworkReply::ProtocolInvalidOperationError);
    QTest::newRow("401") << 401 << QByteArray("Unauthorized") << int(QNetworkReply::AuthenticationRequiredError);
    QTest::newRow("404") << 404 << QByteArray("Not Found") << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("413") << 413 << QByteArray("Payload Too Large") << int(QNetworkReply::UnknownContentError);
    QTest::newRow("500") << 500 << QByteArray("Internal Server Error") << int(QNetworkReply::InternalServerError);
    QTest::newRow("503") << 503 << QByteArray("Service Unavailable") << int(QNetworkReply::ServiceUnavailableError);
}

void TestTransferUploadReply::finalStatuses()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(int, error);
    // A body that would confirm the file if it were taken for success.
    const QByteArray body = status == 204 ? QByteArray() : QByteArray("{\"uploads\":[{\"size\":7}]}");
    QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                        + "\r\nContent-Type: application/json\r\n";
    if (status != 204)
        answer += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    answer += "\r\n" + body;
    server->answer = [&](int) { return RawServer::Answer{answer, false, -1}; };
    const QByteArray sent = content(9, 200000);

    UploadAccessManager own;
    QNetworkAccessManager standard;
    for (QNetworkAccessManager* manager : {static_cast<QNetworkAccessManager*>(&own), &standard}) {
        const bool ours = manager == &own;
        QNetworkReply* reply = postBytes(*manager, server->url(), sent);
        QCOMPARE(qobject_cast<UploadReply*>(reply) != nullptr, ours);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(waitFinished(reply));
        const QByteArray which = ours ? "UploadReply" : "Qt's stack";
        QVERIFY2(int(reply->error()) == error,
                 qPrintable(which + ": " + QByteArray::number(int(reply->error())) + " "
                            + reply->errorString().toUtf8()));
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(finished.size(), 1);
        if (ours) // (Qt's stack keeps the body of a redirection to itself)
            QCOMPARE(reply->readAll(), body);
    }
    QCOMPARE(server->requests.size(), 2);
    QVERIFY(server->requests[0].body == sent);
}

void TestTransferUploadReply::oversizedReply_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("close");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("bodySize");
    // The sizes are written out: 1 MB is accepted, one byte more is not,
    // in each of the three ways a body's end is told.
    auto withLength = [](int size) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(size)
               + "\r\n\r\n" + QByteArray(size, 'x');
    };
    auto chunked = [](int size) {
        QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (int left = size; left > 0; left -= 65536) {
            const int piece = qMin(left, 65536);
            answer += QByteArray::number(piece, 16) + "\r\n" + QByteArray(piece, 'x') + "\r\n";
        }
        return answer + "0\r\n\r\n";
    };
    auto untilClosed = [](int size) {
        return "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n" + QByteArray(size, 'x');
    };
    const int ok = int(QNetworkReply::NoError);
    const int tooLong = int(QNetworkReply::ProtocolFailure);
    QTest::newRow("Content-Length 1048576") << withLength(1048576) << false << ok << 1048576;
    QTest::newRow("Content-Length 1048577") << withLength(1048577) << false << tooLong << 0;
    QTest::newRow("Content-Length 2097152") << withLength(2097152) << false << tooLong << 0;
    QTest::newRow("chunked 1048576") << chunked(1048576) << false << ok << 1048576;
    QTest::newRow("chunked 1048577") << chunked(1048577) << false << tooLong << 0;
    QTest::newRow("chunked 2097152") << chunked(2097152) << false << tooLong << 0;
    QTest::newRow("until the server closes, 1048576") << untilClosed(1048576) << true << ok << 1048576;
    QTest::newRow("until the server closes, 1048577") << untilClosed(1048577) << true << tooLong << 0;
    QTest::newRow("until the server closes, 2097152") << untilClosed(2097152) << true << tooLong << 0;
}

void TestTransferUploadReply::oversizedReply()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, close);
    QFETCH(int, error);
    QFETCH(int, bodySize);
    server->answer = [&](int) { return RawServer::Answer{answer, close, -1}; };
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, server->url(), content(11, 100000));
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(waitFinished(reply));
    QVERIFY2(int(reply->error()) == error, qPrintable(reply->errorString()));
    QCOMPARE(finished.size(), 1);
    // Never more than the limit in memory.
    QVERIFY(reply->bytesAvailable() <= 1048576);
    if (error == QNetworkReply::NoError)
        QCOMPARE(reply->readAll(), QByteArray(bodySize, 'x'));
    else
        QVERIFY(!reply->errorString().isEmpty());
}

void TestTransferUploadReply::interimFlood_failsTheRequest()
{
    // Interim answers without end: together they are one header section,
    // bounded like any other.
    QByteArray answer;
    for (int i = 0; i < 5000; ++i)
        answer += "HTTP/1.1 100 Continue\r\n\r\n";
    answer += "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\nok";
    server->answer = [&](int) { return RawServer::Answer{answer, false, -1}; };
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, server->url(), content(12, 100000));
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(waitFinished(reply));
    QCOMPARE(reply->error(), QNetworkReply::ProtocolFailure);
    QCOMPARE(finished.size(), 1);
    QVERIFY(reply->readAll().isEmpty());
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

void TestTransferUploadReply::errorAnsweredBeforeClose_data()
{
    schemeRows();
}

void TestTransferUploadReply::errorAnsweredBeforeClose()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    // The server refuses the request as soon as it has read its head and
    // closes while the body is still on its way.
    const QByteArray refusal = "{\"errorcode\":413,\"errortext\":\"zu gross\"}";
    target->onHead = [](int, int) { return RawServer::OnHead::AnswerAndClose; };
    target->answer = [&](int) {
        return RawServer::Answer{"HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                                 "Connection: close\r\nContent-Length: "
                                     + QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal,
                                 true, -1};
    };
    const QByteArray sent = content(13, 8 * 1024 * 1024);
    UploadAccessManager manager;
    const int runs = 10;
    for (int run = 0; run < runs; ++run) {
        const QByteArray missed = refusalMissed(manager, target->url(), sent, refusal);
        QVERIFY2(missed.isEmpty(), ("run " + QByteArray::number(run) + ": " + missed).constData());
    }
    QCOMPARE(target->heads, runs);
    QVERIFY(target->requests.isEmpty());
}

void TestTransferUploadReply::refusalCutByReset_data()
{
    schemeRows();
}

void TestTransferUploadReply::refusalCutByReset()
{
    QFETCH(bool, tls);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    // The server refuses the request while its body is coming, and resets
    // the connection before its answer's head is complete: what came of it
    // is the answer, not the reset.
    target->onHead = [](int, int) { return RawServer::OnHead::AnswerThenReset; };
    target->answer = [](int) {
        return RawServer::Answer{"HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n", true, -1};
    };
    const QByteArray sent = content(14, 64 * 1024 * 1024);
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, target->url(), sent);
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QVERIFY(waitFinished(reply));
    const QByteArray what = QByteArray::number(int(reply->error())) + " " + reply->errorString().toUtf8();
    QVERIFY2(reply->error() == QNetworkReply::UnknownContentError, what.constData());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 413);
    QCOMPARE(target->heads, 1);
    QVERIFY(target->requests.isEmpty());
    reply->deleteLater();
}

void TestTransferUploadReply::refusalThenReset_everyTime_data()
{
    schemeRows();
}

void TestTransferUploadReply::refusalThenReset_everyTime()
{
    QFETCH(bool, tls);
    // A server on a thread of its own refuses every request and resets the
    // connection right behind the whole answer, while the client is still
    // writing the body: the answer has come before the reset, and it is the
    // answer that counts, every time.
    // Over TLS the refusal comes as soon as the request's head has come,
    // the client writing record by record. On plain TCP it comes once the
    // client's writing is held up (the server takes nothing more): a reset
    // that lands between the client's last look at the connection and its
    // next write makes that write fail, and no client can read the answer
    // then; only a refusal that finds the client unable to write is sure to
    // be read. (The server in the client's thread refuses at once in
    // errorAnsweredBeforeClose.)
    const QByteArray refusal = "{\"errorcode\":413,\"errortext\":\"zu gross\"}";
    ResettingServer refusing(tls ? lab.certDir() : QString(),
                             "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\n"
                             "Connection: close\r\nContent-Length: "
                                 + QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal);
    refusing.refuseWhenHeldUp = !tls;
    const QUrl url = refusing.begin();
    QVERIFY(!url.isEmpty());
    const QByteArray sent = content(15, 8 * 1024 * 1024);
    const int runs = 10;
    for (int run = 0; run < runs; ++run) {
        // A manager per attempt, as the upload worker's repetitions have.
        UploadAccessManager manager;
        const QByteArray missed = refusalMissed(manager, url, sent, refusal);
        QVERIFY2(missed.isEmpty(), ("run " + QByteArray::number(run) + ": " + missed).constData());
    }
    QTRY_COMPARE_WITH_TIMEOUT(refusing.resets.load(), runs, 10000);
    QCOMPARE(refusing.answered.load(), 0);
    QCOMPARE(refusing.heldUp.load(), tls ? 0 : runs);
}

void TestTransferUploadReply::halfClosedWithoutAnswer_failsAtOnce_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<bool>("afterHead"); // else once the whole request is read
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("kept"); // the request goes on a kept connection
    for (const bool tls : {true, false}) {
        const char* scheme = tls ? "https" : "http";
        // The body in one piece, gone before the server's end comes; in
        // several, the server's end comes while they are on their way.
        QTest::addRow("%s, after the head, 4 KB", scheme) << tls << true << 4 * 1024 << false;
        QTest::addRow("%s, after the head, 3 MB", scheme) << tls << true << 3 * 1024 * 1024 << false;
        QTest::addRow("%s, after the head, 3 MB on a kept connection", scheme)
            << tls << true << 3 * 1024 * 1024 << true;
        QTest::addRow("%s, after the body, 3 MB on a kept connection", scheme)
            << tls << false << 3 * 1024 * 1024 << true;
    }
}

void TestTransferUploadReply::halfClosedWithoutAnswer_failsAtOnce()
{
    QFETCH(bool, tls);
    QFETCH(bool, afterHead);
    QFETCH(int, size);
    QFETCH(bool, kept);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    // The server closes its sending half without a word, once it has read
    // the request's head (reading on, the body left aside) or the whole
    // request; the first request of a kept connection is answered. The end
    // of the stream is the end of the request, at once, as curl reports an
    // empty reply.
    const auto silent = [kept](int index) { return !kept || index > 0; };
    target->onHead = [afterHead, silent](int index, int) {
        return afterHead && silent(index) ? RawServer::OnHead::HalfClose : RawServer::OnHead::Read;
    };
    target->answer = [silent](int index) {
        if (!silent(index))
            return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false, -1};
        RawServer::Answer none;
        none.halfClose = true;
        return none;
    };
    UploadAccessManager manager;
    if (kept) {
        std::unique_ptr<QNetworkReply> first(postBytes(manager, target->url(), content(16, 1000)));
        QVERIFY(waitFinished(first.get()));
        QCOMPARE(first->error(), QNetworkReply::NoError);
    }
    const QByteArray sent = content(17, size);
    std::unique_ptr<QNetworkReply> reply(postBytes(manager, target->url(), sent));
    QVERIFY(qobject_cast<UploadReply*>(reply.get()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // The server neither answers nor closes its reading half, and nothing in
    // the reply times out: a request that missed the end of the stream would
    // wait for good, so its end within the wait is the check.
    QVERIFY2(waitFinished(reply.get(), 60000), "the request waits on a connection the server has ended");
    const QByteArray what = QByteArray::number(int(reply->error())) + " " + reply->errorString().toUtf8();
    QVERIFY2(reply->error() == QNetworkReply::RemoteHostClosedError, what.constData());
    QVERIFY(!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    QVERIFY(reply->readAll().isEmpty());
    QCOMPARE(finished.size(), 1);
    // A kept connection that ends before any answer may have been closed as
    // it was taken up again: the request goes once more on a new one, which
    // the server ends all the same.
    const int attempts = kept ? 2 : 1;
    QCOMPARE(target->halfClosed, attempts);
    if (!afterHead) {
        QCOMPARE(target->requests.size(), (kept ? 1 : 0) + attempts);
        QCOMPARE(target->requests.last().body, sent);
    }
}

void TestTransferUploadReply::earlyAnswerThenHalfClosed_answerCounts_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("sentOn"); // libcurl sends the whole body after the answer
    const QByteArray refusal = "{\"errorcode\":413,\"errortext\":\"zu gross\"}";
    for (const bool tls : {true, false}) {
        const char* scheme = tls ? "https" : "http";
        QTest::addRow("%s, 200", scheme)
            << tls << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << int(QNetworkReply::NoError)
            << 200 << QByteArray("ok") << true;
        QTest::addRow("%s, 413", scheme)
            << tls
            << "HTTP/1.1 413 Payload Too Large\r\nContent-Type: application/json\r\nContent-Length: "
                   + QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal
            << int(QNetworkReply::UnknownContentError) << 413 << refusal << false;
    }
}

void TestTransferUploadReply::earlyAnswerThenHalfClosed_answerCounts()
{
    QFETCH(bool, tls);
    QFETCH(QByteArray, answer);
    QFETCH(int, error);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, sentOn);
    RawServer plain;
    RawServer* target = serverFor(tls, plain);
    QVERIFY(target);
    // The server answers as soon as it has read the request's head, closes
    // its sending half right behind the answer and reads on, the body still
    // coming: its end after the answer is no end without an answer, and
    // the answer counts.
    target->onHead = [](int, int) { return RawServer::OnHead::AnswerThenHalfClose; };
    target->answer = [answer](int) { return RawServer::Answer{answer, false, -1}; };
    const QByteArray sent = content(18, 32 * 1024 * 1024);
    UploadAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(postBytes(manager, target->url(), sent));
    QVERIFY(qobject_cast<UploadReply*>(reply.get()));
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    QSignalSpy progress(reply.get(), &QNetworkReply::uploadProgress);
    QVERIFY(waitFinished(reply.get(), 30000));
    const QByteArray what = QByteArray::number(int(reply->error())) + " " + reply->errorString().toUtf8();
    QVERIFY2(reply->error() == QNetworkReply::NetworkError(error), what.constData());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    QCOMPARE(finished.size(), 1);
    // After some answers libcurl sends the body on, its pieces going out
    // after the answer's head; after the others it stops.
    const qint64 uploaded = progress.isEmpty() ? 0 : progress.last().at(0).toLongLong();
    QCOMPARE(uploaded == sent.size(), sentOn);
    QCOMPARE(target->heads, 1);
    QCOMPARE(target->halfClosed, 1);
    QVERIFY(target->requests.isEmpty());
}

namespace {

// A small HTTP proxy that only tunnels (CONNECT), to 127.0.0.1 whatever the
// host asked for; it notes every target.
class TunnelProxy : public QTcpServer
{
public:
    QStringList targets;

    TunnelProxy()
    {
        connect(this, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* client = nextPendingConnection())
                take(client);
        });
    }

private:
    void take(QTcpSocket* client)
    {
        auto head = std::make_shared<QByteArray>();
        connect(client, &QTcpSocket::readyRead, this, [this, client, head] {
            head->append(client->readAll());
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            disconnect(client, &QTcpSocket::readyRead, this, nullptr);
            const QList<QByteArray> request = head->left(end).split(' ');
            const QByteArray rest = head->mid(end + 4);
            if (request.size() < 3 || request[0] != "CONNECT") {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            targets.append(QString::fromLatin1(request[1]));
            const int port = request[1].mid(request[1].lastIndexOf(':') + 1).toInt();
            auto* upstream = new QTcpSocket(client);
            connect(upstream, &QTcpSocket::connected, client, [client, upstream, rest] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                if (!rest.isEmpty())
                    upstream->write(rest);
                connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
                    upstream->write(client->readAll());
                });
                connect(upstream, &QTcpSocket::readyRead, client, [client, upstream] {
                    client->write(upstream->readAll());
                });
                if (client->bytesAvailable() > 0)
                    upstream->write(client->readAll());
            });
            connect(upstream, &QTcpSocket::disconnected, client, &QTcpSocket::disconnectFromHost);
            connect(client, &QTcpSocket::disconnected, upstream, &QTcpSocket::disconnectFromHost);
            upstream->connectToHost(QHostAddress::LocalHost, quint16(port));
        });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }
};

} // namespace

void TestTransferUploadReply::proxyAsQtChooses_data()
{
    QTest::addColumn<bool>("applicationProxy");
    QTest::addColumn<QByteArray>("noProxy");
    QTest::newRow("https_proxy of the environment") << false << QByteArray();
    // Qt's application proxy holds for every host; libcurl, left alone,
    // would go direct for a host that no_proxy names.
    QTest::newRow("application proxy, no_proxy names the server")
        << true << QByteArray("bestellung.kvlab.test,localhost");
}

void TestTransferUploadReply::proxyAsQtChooses()
{
    QFETCH(bool, applicationProxy);
    QFETCH(QByteArray, noProxy);
    // A name that Qt sends through the proxy (loopback names go direct), its
    // certificate by the authority this process trusts.
    const QString host = QStringLiteral("bestellung.kvlab.test");
    QTemporaryDir dir;
    QVERIFY(issueCertificate(lab, host, dir.path()));
    RawServer named;
    QVERIFY(named.listen(true, dir.path()));
    TunnelProxy proxy;
    QVERIFY(proxy.listen(QHostAddress::LocalHost));

    // The environment as at the program's start (a test above set an
    // application proxy); restored afterwards.
    struct Restore
    {
        QList<QPair<const char*, QByteArray>> values;
        ~Restore()
        {
            for (const auto& value : std::as_const(values)) {
                if (value.second.isEmpty())
                    qunsetenv(value.first);
                else
                    qputenv(value.first, value.second);
            }
            QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            QNetworkProxyFactory::setUseSystemConfiguration(true);
        }
    } restore;
    for (const char* name : {"https_proxy", "no_proxy", "NO_PROXY"})
        restore.values.append({name, qgetenv(name)});
    qunsetenv("NO_PROXY");
    if (noProxy.isEmpty())
        qunsetenv("no_proxy");
    else
        qputenv("no_proxy", noProxy);
    const QByteArray proxyAddress = "http://127.0.0.1:" + QByteArray::number(proxy.serverPort());
    if (applicationProxy) {
        qunsetenv("https_proxy");
        QNetworkProxyFactory::setUseSystemConfiguration(false);
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.serverPort()));
    } else {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        qputenv("https_proxy", proxyAddress);
    }

    QUrl url = named.url();
    url.setHost(host);
    const QByteArray sent = content(14, 2 * 1024 * 1024 + 3);
    UploadAccessManager manager;
    QNetworkReply* reply = postBytes(manager, url, sent);
    QVERIFY(qobject_cast<UploadReply*>(reply));
    QVERIFY(waitFinished(reply));
    QVERIFY2(reply->error() == QNetworkReply::NoError, qPrintable(reply->errorString()));
    QCOMPARE(reply->readAll(), QByteArray("ok"));
    const QString target = host + QLatin1Char(':') + QString::number(url.port());
    QCOMPARE(proxy.targets, QStringList{target});
    QCOMPARE(named.requests.size(), 1);
    QVERIFY(named.requests.first().body == sent);
    QVERIFY2(named.requests.first().head.contains("\r\nHost: " + target.toLatin1() + "\r\n"),
             named.requests.first().head.constData());
}

namespace {

// Counts the questions for a proxy; answers none.
class CountingProxyFactory : public QNetworkProxyFactory
{
public:
    explicit CountingProxyFactory(int* count)
        : count(count)
    {
    }
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery&) override
    {
        ++*count;
        return {QNetworkProxy(QNetworkProxy::NoProxy)};
    }

private:
    int* count;
};

} // namespace

void TestTransferUploadReply::proxy_lookedUpOncePerRequest()
{
    int questions = 0;
    UploadAccessManager manager;
    manager.setProxyFactory(new CountingProxyFactory(&questions));
    for (int i = 1; i <= 3; ++i) {
        QNetworkReply* reply = postBytes(manager, server->url(), content(60 + i, 1000));
        QVERIFY(qobject_cast<UploadReply*>(reply));
        QVERIFY(waitFinished(reply));
        QCOMPARE(reply->error(), QNetworkReply::NoError);
        QCOMPARE(questions, i);
    }
}

void TestTransferUploadReply::cachingProxy_goesToStandardStack()
{
    UploadAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpCachingProxy, QStringLiteral("127.0.0.1"), 3128));
    QBuffer body;
    body.setData("x");
    body.open(QIODevice::ReadOnly);
    QVERIFY(!manager.sendsItself(QNetworkAccessManager::PostOperation,
                                 QNetworkRequest(QUrl(QStringLiteral("https://bestellung.example.de/a"))), &body));
}

void TestTransferUploadReply::managerDeletedInFinished_data()
{
    QTest::addColumn<QString>("ending");
    QTest::newRow("answered") << "answered";
    QTest::newRow("refused by the server") << "refused";
    QTest::newRow("connection dropped") << "dropped";
    QTest::newRow("two requests, the first ends") << "two";
}

void TestTransferUploadReply::managerDeletedInFinished()
{
    QFETCH(QString, ending);
    if (ending == QLatin1String("refused")) {
        server->answer = [](int) {
            return RawServer::Answer{"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 6\r\n\r\nkaputt"};
        };
    } else if (ending == QLatin1String("dropped")) {
        server->onHead = [](int, int) { return RawServer::OnHead::Close; };
    }
    // A slot that ends the whole upload when its request ends: the manager
    // goes, with its requests, from inside the reply's finished.
    auto* manager = new UploadAccessManager;
    const QPointer<UploadAccessManager> managerAlive(manager);
    QNetworkReply* reply = postBytes(*manager, server->url(), content(70, 300000));
    const QPointer<QNetworkReply> replyAlive(reply);
    QPointer<QNetworkReply> otherAlive;
    if (ending == QLatin1String("two"))
        otherAlive = postBytes(*manager, server->url(), content(71, 8 * 1024 * 1024));
    int finished = 0;
    connect(reply, &QNetworkReply::finished, this, [&] {
        ++finished;
        delete manager;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!managerAlive, 20000);
    QVERIFY(!replyAlive);
    QVERIFY(!otherAlive);
    QCOMPARE(finished, 1);
    // The event loop goes on without the manager: a new one works.
    UploadAccessManager next;
    server->answer = [](int) { return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}; };
    server->onHead = [](int, int) { return RawServer::OnHead::Read; };
    QNetworkReply* again = postBytes(next, server->url(), content(72, 1000));
    QVERIFY(waitFinished(again));
    QCOMPARE(again->error(), QNetworkReply::NoError);
}

void TestTransferUploadReply::endedMidRequest_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<bool>("deleteManager");
    for (const char* moment : {"before its head", "mid body", "waiting for the answer"}) {
        QTest::addRow("aborted %s", moment) << QString::fromLatin1(moment) << false;
        QTest::addRow("manager deleted %s", moment) << QString::fromLatin1(moment) << true;
    }
}

void TestTransferUploadReply::endedMidRequest()
{
    QFETCH(QString, moment);
    QFETCH(bool, deleteManager);
    // The server reads everything and never answers.
    server->answer = [](int) { return RawServer::Answer{QByteArray()}; };
    auto* manager = new UploadAccessManager;
    const QPointer<QNetworkReply> reply = postBytes(*manager, server->url(), content(80, 16 * 1024 * 1024));
    QSignalSpy finished(reply.data(), &QNetworkReply::finished);
    QSignalSpy errors(reply.data(), &QNetworkReply::errorOccurred);
    if (moment == QLatin1String("mid body")) {
        QVERIFY(QTest::qWaitFor([&] { return server->heads == 1; }, 20000));
        QVERIFY(server->requests.isEmpty());
    } else if (moment == QLatin1String("waiting for the answer")) {
        QVERIFY(QTest::qWaitFor([&] { return server->requests.size() == 1; }, 120000));
    }

    if (deleteManager) {
        // The replies go with the manager, without signals, at once: the
        // server never answers nor closes, so a deletion that waited for
        // the request or its connection would not return at all (the bound
        // only keeps such a fault from holding the whole test up; it is no
        // measure of the deletion's pace).
        QElapsedTimer clock;
        clock.start();
        delete manager;
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!reply);
        QCOMPARE(finished.size(), 0);
    } else {
        reply->abort();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(errors.size(), 1);
        QCOMPARE(reply->error(), QNetworkReply::OperationCanceledError);
    }
    // A request under way loses its connection at once, not at a time-out.
    if (moment != QLatin1String("before its head"))
        QVERIFY(QTest::qWaitFor([&] { return server->closed == 1; }, 10000));

    // Nothing of the ended request comes later: the next request, on a new
    // manager, is the server's next head and gets its own answer.
    server->answer = [](int) { return RawServer::Answer{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}; };
    const int headsBefore = server->heads;
    UploadAccessManager next;
    QNetworkReply* again = postBytes(next, server->url(), content(81, 1000));
    QVERIFY(waitFinished(again));
    QCOMPARE(again->error(), QNetworkReply::NoError);
    QCOMPARE(again->readAll(), QByteArray("ok"));
    QCOMPARE(server->heads, headsBefore + 1);
    if (moment == QLatin1String("before its head"))
        QCOMPARE(headsBefore, 0);
    QCOMPARE(finished.size(), deleteManager ? 0 : 1);
    if (!deleteManager)
        delete manager;
}

KV_TEST_MAIN(TestTransferUploadReply)
#include "tst_transfer_uploadreply.moc"
