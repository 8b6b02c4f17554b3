// The picture upload of the lab's order server: multipart POSTs with the
// form fields "action" ("kv5upload"), "token" and the file part "datei" to
// the order paths, on every port the lab listens on. The token names the
// customer (through the order server's tokens); the file is stored under
// the customer's open order (setOpenOrder, which "kv5auftragneu" calls) by
// its file name, a file sent again replacing the earlier copy. Only a
// complete request stores anything. The reply is {"uploads":[{"size": N}]}
// with the stored size.
//
// Per test the next uploads can be scripted, once each in order: a reply of
// size 0, a stall without reading the body, a pause in reading it, a body
// read slowly (with or without a pause), a dropped connection after some
// bytes of the body, a connection whose sending half is closed as soon as
// the request's head is read (no answer; the body is read on and left
// aside), an HTTP error status, an error code, or any reply.
//
// Every upload is logged with its port, part names, file name, size and
// SHA-256. With a store folder (the standalone lab) the files, the open
// orders and the log ("uploads.jsonl") are kept across restarts.
#pragma once

#include "LabMessage.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class OrderApiLab;
class TestLab;

class UploadLab
{
public:
    struct Upload
    {
        QDateTime time;
        quint16 port = 0;
        QStringList partNames; // in the order sent
        QString fileName;      // of the part "datei"
        qint64 size = -1;      // bytes of the file part; -1 when the body never arrived
        QByteArray sha256;     // hex, of the file part
        QString email;         // the token's customer
        QString aid;           // the order it was stored under
        // "stored", "size0", "stall", "drop", "halfclose", "http",
        // "errorcode", "reply" (a scripted outcome) or "refused" (no
        // customer, no open order, a bad file name).
        QString outcome;
    };

    // storeDir empty: a temporary folder that goes with this object.
    UploadLab(TestLab& lab, OrderApiLab& api, const QString& storeDir = QString());
    ~UploadLab();
    UploadLab(const UploadLab&) = delete;
    UploadLab& operator=(const UploadLab&) = delete;

    // The upload for the lab's whole life (the standalone lab's module).
    static UploadLab* install(TestLab& lab, OrderApiLab& api, const QString& storeDir);
    // The upload that works with this order server, null when none.
    static UploadLab* forOrderApi(const OrderApiLab* api);

    // ---- orders
    // Uploads of the customer go to this order from now on.
    void setOpenOrder(const QString& email, const QString& aid);
    QString openOrder(const QString& email) const;
    void closeOrder(const QString& email);
    // File names the order holds, sorted; the stored bytes of one.
    QStringList files(const QString& aid) const;
    QByteArray fileData(const QString& aid, const QString& fileName) const;
    QString filePath(const QString& aid, const QString& fileName) const;
    QString storeDir() const;

    // ---- scripted outcomes of the next uploads, used once each in order
    // Normal handling for the next upload(s): lets a script act on a later file.
    void queueNormal(int times = 1);
    void queueSizeZero(int times = 1);
    void queueStall();
    void queueDrop(qint64 afterBodyBytes);
    // Closes the sending half of the connection without an answer as soon
    // as the request's head is read; reads the body on and stores nothing.
    void queueHalfClose();
    // Stops reading for pauseMs once afterBodyBytes of the body arrived,
    // without closing; the upload then goes on as usual.
    void queuePause(qint64 afterBodyBytes, int pauseMs);
    // Reads the body at bytesPerSecond, as over a slow line: the client's
    // bytes are acknowledged about as fast as they are read (the
    // connection's buffers on this side are kept small). With pauseMs above
    // 0 it also stops reading for that long once pauseAfterBodyBytes of the
    // body arrived, then reads on at the rate. The upload is then handled
    // as usual.
    void queueSlowRead(qint64 bytesPerSecond, qint64 pauseAfterBodyBytes = 0, int pauseMs = 0);
    void queueHttpStatus(int status);
    void queueError(int code, const QString& text);
    void queueReply(const LabReply& reply);
    // Stores the file as usual, but its answer leaves delayMs later.
    void queueHeldAfterStoring(int delayMs);
    int scriptedLeft() const;
    void clearScripts();

    // ---- log
    QList<Upload> uploads() const;
    void clearLog();

    struct State;

private:
    TestLab& m_lab;
    std::shared_ptr<State> d;
};

// Lab module entry used by installLabModules(): the upload of api with its
// store in dataDir/uploads.
void installUploadLab(TestLab& lab, OrderApiLab& api, const QString& dataDir);
