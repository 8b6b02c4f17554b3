// One HTTP/1.1 request with a body, sent by UploadAccessManager through
// libcurl. The body is streamed from its device while the connection takes
// it (never read whole); no "Expect: 100-continue" is asked for. TLS verifies
// the server's certificate and host name always, against libcurl's own store
// and the program's extra authorities (UploadTrust), which Qt's default
// configuration trusts too. The reply's body (at most kMaxBodyBytes) is kept in
// memory and read like any QNetworkReply; HTTP error statuses and network
// failures end in the errors QNetworkAccessManager reports for them.
//
// An answer the server writes before it has the whole body counts, also when
// the server resets the connection right behind it: libcurl reads what has
// come before it writes on (over plain TCP unless the reset comes between
// libcurl's look and its next write). A server that closes its side without
// an answer while the body is on its way ends the request at once, as one
// that closes once it has the whole body: no answer can come after that.
//
// The signals are sent from the event loop once libcurl has returned, never
// from inside it. A request that a kept connection failed before any byte
// of its answer came (the server closed it just then, or had written on it
// since its last answer) is sent once more at once on a new connection.
#pragma once

#include "UploadAccessManager.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

#include <memory>

class UploadCurl;
class UploadTrust;
struct UploadTransfer;

class UploadReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Starts once control returns to the event loop.
    // proxy: the one Qt's stack would take (NoProxy: none).
    UploadReply(UploadAccessManager* manager, QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                QIODevice* body, const QNetworkProxy& proxy);
    ~UploadReply() override;

    void abort() override;
    qint64 bytesAvailable() const override;

    // Longest header section accepted for one request, interim answers
    // ("100 Continue") and trailers included.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    // Largest reply body accepted (the order server answers short JSON).
    static constexpr qint64 kMaxBodyBytes = 1024 * 1024;

    // The socket the request runs on (-1: none at the moment).
    qintptr socketDescriptor() const;
    // The bytes the server's side has acknowledged on the connection of the
    // request while it runs: what has reached the server, as against what
    // was handed to the connection (uploadProgress), which a full send
    // buffer holds back for a while. Counted from the connection's start, so
    // only its growth tells. -1 before the connection is there, after the
    // end, or where the system does not tell.
    qint64 bytesAcknowledged() const;
    // The bytes handed to the connection of the running request that the
    // server's side has not acknowledged yet; 0 once all of them reached
    // it. -1 when not known (as bytesAcknowledged()).
    qint64 bytesUnacknowledged() const;
    // Whether the whole body has been given to the connection of the
    // running request. What was given may still reach the server after the
    // request is broken off (its send buffer drains after the close), so
    // only then can the server hold the body whole; while a byte of it was
    // never given, it cannot.
    bool bodyHandedOver() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    friend class UploadAccessManager;
    friend class UploadCurl;
    friend struct UploadReplyCallbacks;

    void start();
    bool setUp();
    // The next piece of the body for libcurl, a pause while libcurl is to
    // read what the server has written meanwhile, or the end of the request
    // where the server has closed its side without an answer.
    size_t nextPiece(char* buffer, size_t size);
    size_t readBody(char* buffer, size_t size);
    bool rewindBody(qint64 offset);
    bool takeHeaderLine(const char* line, size_t length);
    void endOfHead();
    size_t takeBody(const char* data, size_t size);

    // Called by UploadCurl: libcurl has ended the request (its result in the
    // transfer). True when the request is to be sent once more.
    bool transferEnded();
    // Called by UploadCurl: the signals of what happened meanwhile.
    void deliver();
    // The request ends without signals.
    void letGo();

    // Our own reason to stop the request (the first one counts).
    void stop(NetworkError code, const QString& text);
    void finishWith(NetworkError code, const QString& text);
    QList<QSslError> sslErrorsOf(long verifyResult) const;

    QPointer<UploadAccessManager> owner;
    QPointer<UploadCurl> curl;
    UploadTransfer* transfer = nullptr;
    QPointer<QIODevice> body;
    QSslConfiguration ssl;
    std::shared_ptr<const UploadTrust> trust; // https: the authorities
    QNetworkProxy proxy;
    bool https = false;
    bool started = false;
    bool done = false;

    qint64 bodyStart = 0;
    qint64 bodyTotal = 0;
    qint64 bodyRead = 0;
    bool paused = false;
    // Read from the body but held back, the request paused, until libcurl
    // has read what the server wrote before it had the whole body.
    QByteArray held;
    bool waitingForAnswer = false;

    // The connection: a kept one, and whether the request went once more.
    bool reusedConnection = false;
    bool sentAgain = false;

    qint64 headBytes = 0;
    bool atStatusLine = true; // the next header line begins a head
    bool headDone = false;
    int statusCode = 0;
    QByteArray reason;

    QByteArray buffer;
    qint64 readPos = 0;
    qint64 received = 0;
    qint64 expected = -1;

    // News for the signals.
    bool connectedAnew = false;
    bool metaDataNews = false;
    bool bodyNews = false;
    qint64 uploaded = 0;
    qint64 uploadReported = 0;
    bool requestSentReported = false;

    // The end.
    bool ended = false;
    int curlResult = 0; // libcurl's CURLcode
    NetworkError stopCode = NoError;
    QString stopText;
    QString curlText;
    long verifyResult = 0;
    bool x509Results = false; // verifyResult is OpenSSL's (X509_V_*)
    long connectCode = 0;
    long osError = 0;
    bool viaProxy = false;
};
