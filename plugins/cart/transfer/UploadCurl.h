// Inside the upload's own HTTP requests: libcurl's side of them. Only
// UploadAccessManager.cpp and UploadReply.cpp include this header; the
// public headers know nothing of libcurl.
//
// UploadCurl is one libcurl multi handle driven by the event loop of its
// thread: the sockets are watched by QSocketNotifiers, its time-outs by a
// QTimer; nothing blocks the thread. The connection of a finished request
// stays open for the next request to the same server, but a kept connection
// on which the server has written anything since its last answer (a stray
// response, its closing) is never used again.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <curl/curl.h>

#include <memory>

class QSocketNotifier;
class UploadReply;
class UploadTrust;

// libcurl's side of one request; outlives its reply while libcurl is busy.
struct UploadTransfer
{
    CURL* easy = nullptr;
    UploadReply* reply = nullptr; // null once the reply has let go
    curl_slist* headers = nullptr;
    bool inMulti = false;
    curl_socket_t socket = CURL_SOCKET_BAD; // the one libcurl watches last
    // The socket of the connection the request is sent on (CURL_SOCKET_BAD
    // until it is there).
    curl_socket_t connection = CURL_SOCKET_BAD;
    // The request was broken off before any answer because its kept
    // connection was no longer usable: input waited on it before the
    // request was sent, or the server had closed its side meanwhile.
    bool stoppedBeforeSending = false;
    CURLcode result = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};
    // The authorities of its TLS; lives as long as the handle may connect.
    std::shared_ptr<const UploadTrust> trust;
};

class UploadCurl : public QObject
{
public:
    explicit UploadCurl(QObject* parent = nullptr);
    ~UploadCurl() override;

    // The options every request of this multi handle needs (its sockets).
    bool prepare(CURL* easy);
    // Hands transfer to the multi handle; false when libcurl refuses it.
    bool start(UploadTransfer* transfer);
    // Takes transfer out of the multi handle (a running request is broken
    // off, its connection closed) and frees it; later when libcurl is busy.
    void release(UploadTransfer* transfer);
    // Lets a paused request go on.
    void resume(UploadTransfer* transfer);
    // reply has news for its signals, sent from the event loop.
    void notify(UploadReply* reply);
    // The socket of ours whose local address is localIp:localPort
    // (CURL_SOCKET_BAD: none).
    curl_socket_t socketAt(const char* localIp, int localPort) const;
    // What waits on socket to be read: nothing; data (or the peer's reset,
    // or an error); or the end of what the peer sends (it has closed its
    // sending half, or the whole connection, and nothing is left before).
    enum class Input { None, Data, End };
    static Input inputOf(curl_socket_t socket);
    // Whether socket has input waiting: data, the peer's closing or its
    // reset.
    static bool hasInput(curl_socket_t socket) { return inputOf(socket) != Input::None; }
    // The bytes sent on socket's connection that the peer has acknowledged
    // so far: what has reached it, however much more waits in the send
    // buffer. -1 where the system does not tell.
    static qint64 acknowledgedBytes(curl_socket_t socket);
    // The bytes handed to socket that the peer has not acknowledged yet
    // (still in the send buffer, sent or not): 0 once everything handed to
    // the connection has reached the peer. -1 where the system does not
    // tell.
    static qint64 unacknowledgedBytes(curl_socket_t socket);

    // The text of libcurl's last failure of the multi handle.
    QString lastError() const { return failure; }

    // How a paused request is let go on: curl_easy_pause. A test stands in
    // for a libcurl whose pause fails.
    using PauseFunction = CURLcode (*)(CURL* easy, int action);
    static PauseFunction pauseFunction;
    // libcurl's global set-up, in pairs with curl_global_cleanup: one per
    // upload manager. A test stands in for a set-up that fails.
    using GlobalInitFunction = CURLcode (*)(long flags);
    static GlobalInitFunction globalInitFunction;
    // How the result of the TLS library's certificate check is read after
    // a request: CURLINFO_SSL_VERIFYRESULT. A test stands in for a libcurl
    // that leaves it at X509_V_OK where its own checks fail (the host name,
    // or a handshake that ends before any certificate).
    using VerifyResultFunction = long (*)(CURL* easy);
    static VerifyResultFunction verifyResultFunction;

private:
    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* self);
    static int onSocketOpened(void* self, curl_socket_t socket, curlsocktype purpose);
    static int onSocketClosed(void* self, curl_socket_t socket);
    bool setUpMulti();
    void watch(curl_socket_t socket, int what);
    void socketReady(curl_socket_t socket, bool readable);
    void act(curl_socket_t socket, int events);
    // Lets the requests go on that waited for libcurl to read what their
    // server wrote before it had their whole body, once libcurl could.
    void resumeAnswered(const QList<QPointer<UploadReply>>& offered);
    // Collects the ended requests; their signals follow from the event loop.
    void afterCurl();
    void deliverNews();
    void failAll(const QString& text);
    // transfer has ended in libcurl: its reply decides whether it goes once
    // more.
    void ended(UploadTransfer* transfer);
    void destroy(UploadTransfer* transfer);

    CURLM* multi = nullptr;
    QTimer curlTimer;
    int busy = 0; // depth of calls into libcurl
    QHash<curl_socket_t, Watch> watches;
    QSet<curl_socket_t> sockets; // every socket libcurl has open
    QList<UploadTransfer*> running;
    QList<UploadTransfer*> doomed;
    QList<QPointer<UploadReply>> news;
    bool deliveryQueued = false;
    QString failure;
};
