// One HTTP/1.1 request with a body, sent by UploadAccessManager on a socket
// of its own (TLS for https, with the request's SSL configuration and full
// verification of the server). The body is streamed from its device in
// portions while the socket takes them; the reply's body is kept in memory
// and read like any QNetworkReply. HTTP error statuses and socket failures
// end in the errors QNetworkAccessManager reports for them.
//
// A connection taken over from an earlier request that closes before the
// first byte of the answer (the server gave up the idle connection) is
// replaced once by a fresh one with the body sent again from its start.
#pragma once

#include "UploadAccessManager.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPointer>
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

    // Longest header section (status line, headers or trailers) accepted.
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

private:
    enum class Stage { Connecting, Head, Body, Done };
    enum class BodyKind { None, Length, Chunked, UntilClose };
    enum class ChunkStage { Size, Data, DataEnd, Trailer };

    void start();
    void connectFresh();
    void attach(QAbstractSocket* socket);
    void sendRequest();
    void sendBody();
    qint64 pendingBytes() const;

    void onReadyRead();
    void onSocketError(QAbstractSocket::SocketError socketError);
    void onClosed();
    void onSslErrors(const QList<QSslError>& errors);

    // The next line of the incoming bytes without its line end; false when
    // none is complete yet (or the section grew too long: failed).
    bool takeLine(QByteArray* line);
    bool parseHead();
    bool parseBody();
    bool parseChunked();
    void appendBody(const QByteArray& data);
    // The values of every header called name, joined by ", ".
    QByteArray headerValue(const char* name) const;
    void endOfHead();

    void complete();
    void fail(NetworkError code, const QString& text);
    // Lets go of the socket: back to the manager when reusable, else closed.
    void releaseSocket(bool reusable);

    QPointer<UploadAccessManager> owner;
    QPointer<QIODevice> body;
    UploadConnectionKey key;
    QPointer<QAbstractSocket> socket;
    bool reused = false;
    bool repeated = false;
    Stage stage = Stage::Connecting;
    QList<QSslError> sslErrorList;

    qint64 bodyStart = 0;
    qint64 bodyTotal = 0;
    qint64 bodySent = 0;
    QByteArray portion;

    QByteArray incoming;
    qint64 sectionBytes = 0;
    bool anyResponseByte = false;
    bool statusSeen = false;
    int statusCode = 0;
    QByteArray reason;
    bool http10 = false;
    QList<QPair<QByteArray, QByteArray>> headers;
    BodyKind bodyKind = BodyKind::None;
    qint64 bodyRemaining = 0;
    ChunkStage chunkStage = ChunkStage::Size;
    qint64 received = 0;
    qint64 expected = -1;
    QByteArray buffer;
    qint64 readPos = 0;
};
