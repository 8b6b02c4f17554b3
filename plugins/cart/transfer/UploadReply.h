// One HTTP/1.1 request with a body, sent by UploadAccessManager through
// libcurl. The body is streamed from its device while the connection takes
// it (never read whole); no "Expect: 100-continue" is asked for. TLS verifies
// the server's certificate and host name always, against the authorities Qt
// trusts for the request. The reply's body (at most kMaxBodyBytes) is kept in
// memory and read like any QNetworkReply; HTTP error statuses and network
// failures end in the errors QNetworkAccessManager reports for them.
//
// The signals are sent from the event loop once libcurl has returned, never
// from inside it.
#pragma once

#include "UploadAccessManager.h"

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

class UploadReply : public QNetworkReply
{
    Q_OBJECT

public:
    // Starts once control returns to the event loop.
    UploadReply(UploadAccessManager* manager, QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                QIODevice* body);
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

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    friend class UploadAccessManager;

    static size_t readCallback(char* buffer, size_t size, size_t count, void* transfer);
    static int seekCallback(void* transfer, curl_off_t offset, int origin);
    static size_t headerCallback(char* buffer, size_t size, size_t count, void* transfer);
    static size_t writeCallback(char* buffer, size_t size, size_t count, void* transfer);
    static int progressCallback(void* transfer, curl_off_t downloadTotal, curl_off_t downloaded,
                                curl_off_t uploadTotal, curl_off_t uploaded);
    static int connectedCallback(void* transfer, char* primaryIp, char* localIp, int primaryPort, int localPort);

    void start();
    bool setUp();
    size_t readBody(char* buffer, size_t size);
    bool rewindBody(curl_off_t offset);
    bool takeHeaderLine(QByteArray line);
    void endOfHead();
    size_t takeBody(const char* data, size_t size);

    // Called by the manager: libcurl has ended the request.
    void transferEnded(CURLcode result);
    // Called by the manager: the signals of what happened meanwhile.
    void deliver();
    // The manager goes: the request ends without signals.
    void letGo();

    // Our own reason to stop the request (the first one counts).
    void stop(NetworkError code, const QString& text);
    void finishWith(NetworkError code, const QString& text);
    QList<QSslError> sslErrorsOf(long verifyResult) const;

    QPointer<UploadAccessManager> owner;
    UploadTransfer* transfer = nullptr;
    QPointer<QIODevice> body;
    QSslConfiguration ssl;
    bool https = false;
    bool started = false;
    bool done = false;

    qint64 bodyStart = 0;
    qint64 bodyTotal = 0;
    qint64 bodyRead = 0;
    bool paused = false;

    qint64 headBytes = 0;
    bool statusSeen = false;
    bool headDone = false;
    int statusCode = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;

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
    CURLcode result = CURLE_OK;
    NetworkError stopCode = NoError;
    QString stopText;
    QString curlText;
    long verifyResult = 0;
    long connectCode = 0;
    long osError = 0;
    bool viaProxy = false;
};
