// The loopback HTTPS test lab: a small HTTP/1.1 server on 127.0.0.1 with a
// certificate authority of its own. Tests and the demo lab
// script its replies per path or per "action", inspect every request, let
// requests stall or fail, and add whole fake services through handlers.
#pragma once

#include "LabMessage.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QSslServer;
class QSslSocket;
class QTemporaryDir;

class TestLab : public QObject
{
    Q_OBJECT

public:
    // A handler answers a request by filling the reply and returning true;
    // false passes the request on to the next handler.
    using Handler = std::function<bool(const LabRequest&, LabReply&)>;

    // How the lab reads the body of a request whose head has arrived.
    struct HeadDecision
    {
        // HalfClose: close the sending half at once, without an answer, and
        // read on what the peer sends, left aside. ReadSlowly: read the body
        // at bytesPerSecond, as a slow line brings it, with the connection's
        // receive buffer made small, so that what the peer has sent is
        // acknowledged only as fast as it is read; with ms above 0 it also
        // pauses as PauseAfter does.
        enum Kind { Read, StallUnread, DropAfter, PauseAfter, HalfClose, ReadSlowly };
        Kind kind = Read;
        // DropAfter: close the connection once this much of the body arrived;
        // PauseAfter: then stop reading for ms milliseconds without closing.
        qint64 bytes = 0;
        int ms = 0;
        qint64 bytesPerSecond = 0; // ReadSlowly
    };
    // A head hook sees the request without its body (method, target, path,
    // query, headers, port, connection) once per request; the first hook
    // that does not answer Read decides.
    using HeadHook = std::function<HeadDecision(const LabRequest& head)>;

    explicit TestLab(QObject* parent = nullptr);
    ~TestLab() override;

    // Listens on 127.0.0.1:port (0: a free port) with the certificate
    // authority and the server certificate of certDir (a temporary folder
    // when empty). A folder keeps both across restarts ("ca.crt", "ca.key",
    // "server.pem", "server.key"); the openssl command makes them when they
    // are missing, damaged or run out within a day. In certDir "ca.pem", the
    // published authority, appears last, once the lab is listening. False
    // with errorString() on failure.
    bool start(quint16 port = 0, const QString& certDir = QString());
    // Listens on one more port with the same certificate (0: a free one);
    // returns the port, 0 on failure.
    quint16 listenAlso(quint16 port = 0);
    void stop();
    bool isListening() const;
    QString errorString() const;

    quint16 port() const;           // the first port
    QList<quint16> ports() const;   // all ports
    QUrl baseUrl() const;           // https://127.0.0.1:<port>
    QString url(const QString& pathAndQuery) const; // baseUrl + path
    // The common name of an authority this lab makes (before start()); a
    // store that looks authorities up by name tells differently named
    // ones apart.
    void setAuthorityName(const QString& name);
    QString certDir() const;
    QString caFile() const;         // <certDir>/ca.pem
    QSslCertificate caCertificate() const;

    // Makes this process trust the lab's authority through the default SSL
    // configuration (nothing outside this process changes).
    void trustInThisProcess() const;

    // Scripted replies, tried in this order: queued replies for the path, for
    // the action; the reply for the exact path; for the action; for the
    // longest matching path prefix; the handlers in the order added; the
    // default reply (404).
    void setReply(const QString& path, const LabReply& reply);
    void setPrefixReply(const QString& prefix, const LabReply& reply);
    void setActionReply(const QString& action, const LabReply& reply);
    void queueReply(const QString& path, const LabReply& reply);       // used once, in order
    void queueActionReply(const QString& action, const LabReply& reply); // used once, in order
    void stallPath(const QString& path, int delayMs = -1); // -1: never answer; else answer 200 "{}" that late
    // The replies to requests of path (whatever answers them) wait until
    // releasePath(path), which sends them at once and lets later requests of
    // the path be answered as usual.
    void holdPath(const QString& path);
    void releasePath(const QString& path);
    void setDefaultReply(const LabReply& reply);
    int addHandler(Handler handler); // returns an id for removeHandler
    int addHandlerFirst(Handler handler); // tried before the handlers added so far
    int addHeadHook(HeadHook hook);  // returns an id for removeHeadHook
    void removeHeadHook(int id);
    // Bodies larger than this many bytes are left out of the record
    // (requests() and the like); handlers and listeners still get them.
    // Negative: keep every body (the default).
    void setRecordBodyLimit(qint64 bytes);
    void removeHandler(int id);
    void clearScripts(); // scripted replies and queues; handlers stay

    // The record of every request, in arrival order.
    QList<LabRequest> requests() const;
    int requestCount() const;
    LabRequest lastRequest() const;
    QList<LabRequest> requestsForPath(const QString& path) const;
    QList<LabRequest> requestsForAction(const QString& action) const;
    void clearRequests();
    // Runs the event loop until at least count requests were recorded in
    // total (or the time is up); true when they arrived.
    bool waitForRequests(int count, int timeoutMs = 10000);
    // Connections currently open (stalled ones included).
    int openConnections() const;
    // Closes every open connection, stalled, paused and held ones included,
    // without an answer: a request one test left under way is not read on
    // and answered while the next test runs.
    void closeConnections();

signals:
    void requestReceived(const LabRequest& request);

private:
    struct Connection;

    // Takes the authority and the server certificate stored in dir, or
    // makes what is missing or no longer usable, and loads them.
    bool prepareCertificates(const QString& dir);
    bool makeAuthority(const QString& dir);
    bool makeServerCertificate(const QString& dir);
    QSslServer* createServer(quint16 port);
    void onNewConnection(QSslServer* server);
    void onReadyRead(QSslSocket* socket);
    // Takes what the rate of a slowly read request allows by now; comes
    // back for the rest.
    void readSlowly(QSslSocket* socket);
    void processBuffer(QSslSocket* socket);
    LabReply resolve(const LabRequest& request);
    void sendReply(QSslSocket* socket, const LabRequest& request, const LabReply& reply);

    QString m_error;
    QString m_certDir;
    QString m_authorityName = QStringLiteral("KalvoraV5 Test Lab CA");
    std::unique_ptr<QTemporaryDir> m_tempDir;
    QSslCertificate m_caCert;
    QSslCertificate m_serverCert;
    QSslKey m_serverKey;
    QList<QSslServer*> m_servers;
    QHash<QSslSocket*, std::shared_ptr<Connection>> m_connections;
    int m_nextConnectionId = 1;

    QMap<QString, LabReply> m_pathReplies;
    QMap<QString, LabReply> m_prefixReplies;
    QMap<QString, LabReply> m_actionReplies;
    QMap<QString, QList<LabReply>> m_pathQueues;
    QMap<QString, QList<LabReply>> m_actionQueues;
    LabReply m_defaultReply;
    QList<QPair<int, Handler>> m_handlers;
    int m_nextHandlerId = 1;
    QList<QPair<int, HeadHook>> m_headHooks;
    struct HeldReply;
    QSet<QString> m_heldPaths;
    QList<HeldReply> m_heldReplies;
    qint64 m_recordBodyLimit = -1;

    QList<LabRequest> m_requests;
};
