// The network manager of the picture upload. A POST with a body of known
// size to an http or https address is sent by an UploadReply through
// libcurl, which sets TCP_NODELAY, so that the last short piece of a request
// leaves at once instead of waiting for the server's delayed acknowledgement
// (some 40 ms per request on Linux, which the standard HTTP stack of Qt 6.4
// pays on every file). Everything libcurl cannot do as Qt would (client
// certificates, another peer name, cookies, caching proxies) goes to
// QNetworkAccessManager as usual.
//
// One libcurl multi handle per manager: the connection of a finished
// request stays open for the next request to the same server. libcurl runs
// on the manager's thread, driven by its event loop: the sockets are watched
// by QSocketNotifiers, its time-outs by a QTimer; nothing blocks the thread.
// The proxy is the one Qt's stack would take for the request, handed to
// libcurl explicitly.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslCertificate>
#include <QTimer>

#include <curl/curl.h>

class QSocketNotifier;
class UploadReply;

// libcurl's side of one request; outlives its reply while libcurl is busy.
struct UploadTransfer
{
    CURL* easy = nullptr;
    UploadReply* reply = nullptr; // null once the reply has let go
    curl_slist* headers = nullptr;
    bool inMulti = false;
    curl_socket_t socket = CURL_SOCKET_BAD; // the one libcurl watches last
    char errorText[CURL_ERROR_SIZE] = {};
};

class UploadAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit UploadAccessManager(QObject* parent = nullptr);
    ~UploadAccessManager() override;

    // Whether a request goes to an UploadReply (see above).
    bool sendsItself(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) const;

    // The proxy Qt's own stack takes for url (NoProxy: none); false when it
    // is of a kind that libcurl does not take over.
    bool proxyFor(const QUrl& url, QNetworkProxy* proxy) const;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class UploadReply;

    // What a request whose configuration lists these authorities trusts:
    // the system's store and the list. The folders of the system's store
    // (for libcurl's CA path; empty when the system has none, the store
    // then comes with the list) and the certificates as PEM text.
    static QByteArray authorityFolders();
    QByteArray authorities(const QList<QSslCertificate>& configured);

    // Hands transfer to the multi handle.
    void start(UploadTransfer* transfer);
    // Takes transfer out of the multi handle (a running request is broken
    // off, its connection closed) and frees it; later when libcurl is busy.
    void release(UploadTransfer* transfer);
    // Lets a paused request go on.
    void resume(UploadTransfer* transfer);
    // reply has news for its signals, sent once libcurl has returned.
    void notify(UploadReply* reply);

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* manager, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* manager);
    void watch(curl_socket_t socket, int what);
    void socketReady(curl_socket_t socket, bool readable);
    void act(curl_socket_t socket, int events);
    // Collects the ended requests and sends the replies' signals.
    void afterCurl();
    void destroy(UploadTransfer* transfer);

    struct Watch
    {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    CURLM* multi = nullptr;
    QTimer curlTimer;
    int busy = 0; // depth of calls into libcurl
    QHash<curl_socket_t, Watch> watches;
    QList<UploadTransfer*> doomed;
    QList<QPointer<UploadReply>> news;

    bool caReady = false;
    QList<QSslCertificate> caFor;
    QByteArray caPem;
};
