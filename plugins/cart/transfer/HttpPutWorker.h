// Sends the prepared pictures of one order to the order server, one
// multipart POST per file ("action" kv5upload, "token", "datei" streamed
// from the file) in the order of the upload list. A file is confirmed by a
// non-zero "size" in the reply; a reply of size 0 is repeated up to four
// times, a failed request (network error, HTTP error status, no upload
// progress for the time-out) without limit, every repetition after
// UploadTiming::repeatDelayMs on the other port of UploadPorts. The port
// last used is kept in "HTTP"/"Port" for the next order.
//
// A request on which no byte has reached the server for
// UploadTiming::stallMs is reported by connectionStalled (the line may be
// gone without an error); it goes on until the time-out, and the next
// progress report shows that bytes move again. A request whose body has
// reached the server whole waits for the server's answer instead: that
// quiet is reported by awaitingAnswer, never as a silent line. What reached
// the server is what its side has acknowledged on the connection, looked at
// a few times per stall time: on a slow line the send buffer takes new
// bytes only now and then, and at the end of a file it drains for a while
// without any, but bytes flow all the time. The progress counts the same:
// the bytes that reached the server, not those handed to the connection,
// so that the page's speed and remaining time are the line's. Where the
// system does not tell, the bytes handed to the connection count. A
// libcurl older than UploadLibrary's minimum ends the upload with a message
// before any request.
//
// Everything runs on the thread that owns the worker (the GUI thread).
#pragma once

#include "HTTPInputFileElement.h"

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

class HttpPutWorker : public QObject
{
    Q_OBJECT

public:
    // timeout: milliseconds without upload progress before a request is
    // given up (UploadTiming's by default).
    explicit HttpPutWorker(QObject* parent = nullptr, QString url = QString(), QString token = QString(),
                           int timeout = defaultTimeout());
    ~HttpPutWorker() override;

    // Finds the file of every element (the prepared one in "tmp", else the
    // working copy in "Images") and starts sending the first. A missing file,
    // or one the preparation found unreadable (naming the customer's
    // picture), ends it before any request with a ContentNotFoundError.
    // Called once per worker.
    void execute(QList<HTTPInputFileElement> list);

    // The port the next request goes to.
    int currentPort() const { return port; }
    // The bytes of every file execute() was given.
    qint64 totalSize() const { return totalBytes; }
    // Files still to send, the one being sent first.
    QList<HTTPInputFileElement> pendingFiles() const { return files; }

    // Pauses the upload (a cancel is on its way to the server): no request
    // begins and none is repeated. The request under way ends at once while
    // part of its body was never handed to the connection (the server
    // cannot hold the file). One whose body was handed over whole runs to
    // its answer, also while most of it still waits in the send buffer:
    // that drains also after the request is broken off, so the server may
    // store the file, and only its answer says whether it did; a file the
    // server stored is confirmed and never sent again.
    void pause();
    // Whether the upload is paused and can go on where it stood (it was
    // neither cancelled nor gave up meanwhile).
    bool paused() const { return held && !cancelled && !ended; }
    // The paused upload goes on with token: the files not confirmed yet,
    // beginning with the request under way when there is one.
    void goOn(const QString& newToken);

    static int defaultTimeout();

    // The body bytes of the running request handed to the connection so far
    // (the form data around the file included), of which part may still
    // wait in its send buffer.
    qint64 handedToConnection() const { return requestSent; }

signals:
    // bytesSent: all confirmed files plus what of the running request's file
    // has reached the server (at most the file's size: not the form data
    // around it); sent whenever that grows, also while nothing more is
    // handed to the connection and its send buffer drains.
    void uploadProgressSignal(qint64 bytesSent, qint64 bytesTotal);
    // The server stored the file uploaded under name (its size in bytes).
    void fileStored(QString name, qint64 size);
    // Every file is confirmed.
    void finished();
    // ShowMessage true: the upload has ended; false: it carries on by itself.
    void error(QNetworkReply::NetworkError error, QString ErrorString, bool ShowMessage);
    // No byte has reached the server on the running request for a while;
    // once per stall.
    void connectionStalled();
    // The server holds the whole body of the running request and has not
    // answered for the stall time (instead of connectionStalled); once per
    // such wait.
    void awaitingAnswer();
    // The server refused the token (error code 1 or 2, ErrorString its
    // text): the upload has ended; the files not yet confirmed are
    // pendingFiles().
    void loginRefused(QString ErrorString);

public slots:
    void cancel();
    void uploadProgress(qint64 bytesSent, qint64 bytesTotal);
    void uploadDone();
    void Timeout();

private:
    void TransferFile();
    // The request of the first file.
    void sendFile();
    void scheduleRepetition();
    // Lets go of the request; withManager: of its manager and connections too.
    void releaseRequest(bool withManager);
    // Bytes moved on the running request.
    void moved();
    // Looks whether the server's side has acknowledged more bytes since the
    // last look, and reports a stall once nothing has moved for stallMs.
    void lookAtLine();
    // Whether the body of the running request has reached the server whole:
    // handed to the connection whole, and nothing of it left unacknowledged
    // (where the system tells).
    bool bodyAtServer() const;
    // Whether the server may get the body of the running request whole:
    // the whole body was handed to the connection (where the request does
    // not tell the moment, as its progress last said).
    bool bodyMayReachServer() const;
    // The body bytes of the running request that have reached the server:
    // handed to the connection, less what its send buffer still holds.
    qint64 requestAtServer() const;
    // Reports the progress when more of the running request's file has
    // reached the server than was reported.
    void reportProgress();
    // The customer's message for a file to be sent again after the pause.
    QString notSentText() const;
    // sentence, then the technical detail (when there is one) on a line of its own.
    static QString withDetail(const QString& sentence, const QString& detail);

    QList<HTTPInputFileElement> files;
    QTimer timer;
    // The looks at the line while a request runs.
    QTimer lineTimer;
    int stallMs = 3000;
    // Since the last movement on the running request.
    QElapsedTimer quiet;
    bool stallReported = false;
    // What the server's side had acknowledged at the last look; -1: not
    // known (the bytes handed to the connection count then).
    qint64 acknowledged = -1;
    QPointer<QNetworkReply> reply;
    QPointer<QNetworkAccessManager> manager;
    bool timedOut = false;
    QDir tmpDir;
    QDir imagesDir;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    QString url;
    QString token;
    bool cancelled = false;
    // Paused; ended: gave up (a failure it does not carry on from, or the
    // token refused).
    bool held = false;
    bool ended = false;
    // The body's bytes of the request under way: sent and in all.
    qint64 requestSent = 0;
    qint64 requestTotal = 0;
    // The bytes of the running request's file last reported as at the server.
    qint64 requestReported = 0;
    int port = 0;
    int retries = 0;
    int repeatDelayMs = 15000;
};
