// Requests as the test lab received them and the replies it sends.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

using LabHeader = QPair<QByteArray, QByteArray>;

// One part of a multipart/form-data body.
struct LabFormPart
{
    QList<LabHeader> headers;
    QString name;        // the "name" attribute of Content-Disposition
    QString fileName;    // "filename*" decoded when present, else "filename"; empty for plain fields
    QByteArray rawDisposition; // the Content-Disposition header as sent
    QByteArray contentType;
    QByteArray data;

    QByteArray header(const QByteArray& name) const;
};

struct LabRequest
{
    QString method;
    QString path;          // decoded path without query
    QUrlQuery query;       // the query as sent
    QByteArray rawTarget;  // the request target as sent (path and query, encoded)
    QList<LabHeader> headers; // in arrival order, names as sent
    QByteArray body;       // body after de-chunking
    QDateTime arrival;     // when the complete request had arrived
    quint16 localPort = 0; // port of the lab that received it
    int connectionId = 0;  // same number for requests on one connection

    // First header of that name (case-insensitive), empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
    // Content-Type without parameters, lower case.
    QByteArray mimeType() const;

    // The body as JSON (null document when it is no JSON).
    QJsonDocument json() const;
    QVariantMap jsonMap() const;
    // Parts of a multipart/form-data body (empty for other bodies).
    QList<LabFormPart> formParts() const;
    // A form field: from a url-encoded body or a multipart body (text parts
    // and file parts alike); empty when absent.
    QString formField(const QString& name) const;
    // The "action" of the request: the member of a JSON object body, else the
    // form field of that name, else the query item; empty when none.
    QString action() const;
};

struct LabReply
{
    int status = 200;
    QByteArray reason;             // empty: the standard phrase of the status
    QList<LabHeader> headers;      // Content-Length is added unless given
    QByteArray body;
    int delayMs = 0;               // answer this much later
    bool stall = false;            // never answer (the connection stays open)
    bool closeAfter = false;       // close the connection after the reply
    bool drop = false;             // close the connection at once, without any reply

    LabReply& withHeader(const QByteArray& name, const QByteArray& value);

    static LabReply json(const QJsonDocument& document, int status = 200);
    static LabReply json(const QVariantMap& map, int status = 200);
    static LabReply text(const QByteArray& text, int status = 200, const QByteArray& contentType = "text/plain; charset=utf-8");
    static LabReply bytes(const QByteArray& data, const QByteArray& contentType, int status = 200);
    static LabReply error(int status, const QByteArray& body = QByteArray());
    static LabReply notFound();
    static LabReply stalled();
    static LabReply delayed(int delayMs, const LabReply& reply);
    // The request is taken and the connection is closed without an answer.
    static LabReply dropped();
};

// The standard reason phrase of an HTTP status ("Status" for unusual ones).
QByteArray labReasonPhrase(int status);
