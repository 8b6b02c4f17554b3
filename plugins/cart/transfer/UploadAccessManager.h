// The network manager of the picture upload. A POST with a body of known
// size to an http or https address, with no proxy in the way, is sent by an
// UploadReply of our own: HTTP/1.1 on a socket with TCP_NODELAY set, so that
// the last short piece of a request leaves at once instead of waiting for
// the server's delayed acknowledgement (some 40 ms per request on Linux,
// which the standard HTTP stack of Qt 6.4 pays on every file). Everything
// else goes to QNetworkAccessManager as usual.
//
// The manager keeps the connection of a finished request (kept alive by the
// server) for the next request to the same scheme, host, port and TLS
// configuration.
#pragma once

#include <QNetworkAccessManager>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>

class QAbstractSocket;
class UploadReply;

// What a kept connection must match to serve another request.
struct UploadConnectionKey
{
    QString scheme;
    QString host;
    int port = 0;
    QSslConfiguration ssl; // https only

    bool operator==(const UploadConnectionKey& other) const;
};

class UploadAccessManager : public QNetworkAccessManager
{
    Q_OBJECT

public:
    explicit UploadAccessManager(QObject* parent = nullptr);
    ~UploadAccessManager() override;

    // Whether a request goes to an UploadReply (see above).
    bool sendsItself(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) const;

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) override;

private:
    friend class UploadReply;

    // The kept connection when it matches key and is still open (it then
    // belongs to the caller), else nullptr.
    QAbstractSocket* takeConnection(const UploadConnectionKey& key);
    // Keeps socket (connected, nothing unread) for the next request; a
    // connection kept before is closed.
    void keepConnection(QAbstractSocket* socket, const UploadConnectionKey& key);
    void dropConnection();

    QPointer<QAbstractSocket> idle;
    UploadConnectionKey idleKey;
};
