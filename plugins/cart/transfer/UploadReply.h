// One HTTP/1.1 request with a body, sent by UploadAccessManager through
// libcurl. The body is streamed from its device while the connection takes
// it (never read whole); no "Expect: 100-continue" is asked for. TLS verifies
// the server's certificate and host name always, against the authorities Qt
// trusts for the request. The reply's body (at most kMaxBodyBytes) is kept in
// memory and read like any QNetworkReply; HTTP error statuses and network
// failures end in the errors QNetworkAccessManager reports for them.
//
// libcurl works on the upload thread (see UploadCurl), the body is read
// there; the reply lives on its own thread and hears of the request from its
// event loop, so its signals never come from inside libcurl. A request that
// a kept connection failed before any byte of its answer came (the server
// closed it just then, or had written on it since its last answer) is sent
// once more at once on a new connection.
#pragma once

#include "UploadAccessManager.h"

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslError>

struct UploadNews;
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

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    friend class UploadAccessManager;
    friend struct UploadTransfer;

    void start();
    bool setUp();
    // The news of the request, from the event loop.
    void deliver();
    // The body device has nothing yet: the request goes on once it has.
    void waitForBody();
    void bodyArrived();
    void bodyGone();
    // The request ends without signals.
    void letGo();

    void finishWith(NetworkError code, const QString& text);
    // Why the request ended, from libcurl's result and our own.
    void finishFrom(const UploadNews& end);
    QList<QSslError> sslErrorsOf(long verifyResult, int curlResult) const;

    QPointer<UploadAccessManager> owner;
    UploadTransfer* transfer = nullptr; // until let go
    QPointer<QIODevice> body;
    QSslConfiguration ssl;
    QNetworkProxy proxy;
    bool https = false;
    bool started = false;
    bool done = false;
    bool viaProxy = false;
    bool watchingBody = false;

    qint64 bodyStart = 0;
    qint64 bodyTotal = 0;

    QByteArray buffer;
    qint64 readPos = 0;
    qint64 received = 0;
    qint64 expected = -1;
    qint64 uploadReported = 0;
    bool requestSentReported = false;
};
