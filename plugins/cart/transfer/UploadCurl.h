// Inside the upload's own HTTP requests: libcurl's side of them. Only
// UploadAccessManager.cpp and UploadReply.cpp include this header; the
// public headers know nothing of libcurl.
//
// UploadCurl is one libcurl multi handle driven by the event loop of the
// upload thread (one thread of the process, beside the GUI thread): the
// sockets are watched by QSocketNotifiers, its time-outs by a QTimer, and
// TLS and the reads of the request bodies happen there, so that the thread
// of the replies (the GUI) is never held by them. The connection of a
// finished request stays open for the next request to the same server, but a
// kept connection on which the server has written anything since its last
// answer (a stray response, its closing) is never used again.
//
// The replies live on their own thread and talk to their UploadCurl only
// through its *Later calls; what a request has to tell its reply is kept in
// its UploadTransfer under a lock and handed over from the reply's event
// loop.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QNetworkReply>
#include <QObject>
#include <QSet>

#include <atomic>

#include <curl/curl.h>

class QIODevice;
class QSocketNotifier;
class QThread;
class QTimer;
class UploadCurl;
class UploadReply;

// What a request has to tell its reply: taken over whole by the reply.
struct UploadNews
{
    bool posted = false; // a delivery is on its way to the reply
    bool connectedAnew = false;
    qint64 uploaded = 0;
    // The final answer's head.
    bool head = false;
    bool metaData = false; // the head is complete: metaDataChanged
    int statusCode = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> fields;
    qint64 expected = -1;
    QByteArray body; // bytes of the answer not yet handed over
    qint64 received = 0;
    // The body device has nothing to give yet: libcurl waits for it.
    bool waitingForBody = false;
    // The end.
    bool ended = false;
    int curlResult = 0; // libcurl's CURLcode
    QNetworkReply::NetworkError stopCode = QNetworkReply::NoError;
    QString stopText;
    QString curlText;
    long verifyResult = 0;
    long connectCode = 0;
    long osError = 0;
    bool headDone = false; // with statusCode and reason, as at the end
};

// One request. Made and set up by its reply; from its start on, everything
// but the part under `lock` belongs to the upload thread, which frees it once
// the reply has let go.
struct UploadTransfer
{
    UploadCurl* curl = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool inMulti = false;
    bool handedOver = false; // UploadCurl knows it (the reply's thread sets it)
    // The socket libcurl watches last (read by the reply's thread too).
    std::atomic<curl_socket_t> socket{CURL_SOCKET_BAD};
    // The request was stopped before it was sent: its kept connection had
    // input waiting.
    bool stoppedBeforeSending = false;
    CURLcode result = CURLE_OK;
    char errorText[CURL_ERROR_SIZE] = {};

    // Fixed before the start.
    bool https = false;
    qint64 bodyStart = 0;
    qint64 bodyTotal = 0;

    // The upload thread's reading of the request.
    qint64 bodyRead = 0;
    bool reusedConnection = false;
    bool sentAgain = false;
    qint64 headBytes = 0;
    bool atStatusLine = true; // the next header line begins a head
    bool headDone = false;
    int statusCode = 0;
    QByteArray reason;
    qint64 received = 0;
    qint64 uploaded = 0;
    bool paused = false;
    // The server has written while the body is on its way: the body waits
    // until libcurl has read it.
    bool heldForAnswer = false;
    bool ended = false;
    QNetworkReply::NetworkError stopCode = QNetworkReply::NoError;
    QString stopText;

    // Shared by both threads.
    QMutex lock;
    UploadReply* reply = nullptr; // null once the reply has let go
    QIODevice* body = nullptr;    // null once gone; read only under the lock
    UploadNews news;

    // Whether the reply has let go (libcurl's callbacks then break off).
    bool abandoned();
    // Our own reason to stop the request (the first one counts).
    void stop(QNetworkReply::NetworkError code, const QString& text);
    // Hands the news to the reply from its event loop (lock held).
    void post();
    size_t readBody(char* buffer, size_t size);
    bool rewindBody(qint64 offset);
    bool takeHeaderLine(const char* line, size_t length);
    void endOfHead();
    size_t takeBody(const char* data, size_t size);
    void progressed(qint64 sent);
    bool prerequest(const char* localIp, int localPort);
    // libcurl has ended the request (its result in `result`). True when
    // the request is to be sent once more (on a new handle, made here).
    bool transferEnded();
    // The reply's last word: the request ends here with this reason.
    void fail(QNetworkReply::NetworkError code, const QString& text);
};

class UploadCurl : public QObject
{
public:
    // Made on the caller's thread and moved to the upload thread.
    UploadCurl();
    ~UploadCurl() override;

    // The calls of the replies' thread, carried out on the upload thread.
    // Hands transfer to the multi handle (it ends with a failure when
    // libcurl refuses it).
    void startLater(UploadTransfer* transfer);
    // Takes transfer out of the multi handle (a running request is broken
    // off, its connection closed) and frees it.
    void releaseLater(UploadTransfer* transfer);
    // Lets a paused request go on.
    void resumeLater(UploadTransfer* transfer);
    // Ends the object on its thread, closing its kept connections.
    void deleteSoon();

    // The options every request of this multi handle needs (its sockets);
    // from any thread, before the start.
    bool prepare(CURL* easy);

    // Frees a transfer (on the thread that holds it alone).
    static void destroy(UploadTransfer* transfer);

    // On the upload thread: whether the kept connection from
    // localIp:localPort has input waiting (a stray response or the server's
    // closing): it must not carry a new request.
    bool hasUnreadInput(const char* localIp, int localPort) const;
    // Whether socket has input (or its end) waiting to be read.
    static bool inputWaiting(curl_socket_t socket);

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
    bool start(UploadTransfer* transfer);
    void release(UploadTransfer* transfer);
    void resume(UploadTransfer* transfer);
    void watch(curl_socket_t socket, int what);
    void socketReady(curl_socket_t socket, bool readable);
    void act(curl_socket_t socket, int events);
    void sendOnAfterAnswer();
    // Collects the ended requests; their replies hear of it from their
    // event loop.
    void afterCurl();
    void failAll(const QString& text);
    void takeOut(UploadTransfer* transfer);

    CURLM* multi = nullptr;
    QTimer* curlTimer = nullptr;
    int busy = 0; // depth of calls into libcurl
    QHash<curl_socket_t, Watch> watches;
    QSet<curl_socket_t> sockets; // every socket libcurl has open
    QSet<UploadTransfer*> known; // every transfer handed over, not yet freed
    QList<UploadTransfer*> running;
    QList<UploadTransfer*> doomed;
    QString failure;
};
