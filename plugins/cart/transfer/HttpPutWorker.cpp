#include "HttpPutWorker.h"

#include "Authorities.h"
#include "SettingsAccess.h"
#include "TransferConfig.h"
#include "UploadAccessManager.h"
#include "UploadReply.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>

namespace {

const QString kPortGroup = QStringLiteral("HTTP");
const QString kPortKey = QStringLiteral("Port");

QHttpPart textPart(const QByteArray& name, const QByteArray& body)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QString::fromLatin1("form-data; name=\"" + name + "\""));
    part.setBody(body);
    return part;
}

} // namespace

int HttpPutWorker::defaultTimeout()
{
    return UploadTiming::current().timeoutMs;
}

HttpPutWorker::HttpPutWorker(QObject* parent, QString url, QString token, int timeout)
    : QObject(parent)
    , url(std::move(url))
    , token(std::move(token))
{
    const QDir dataDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    tmpDir = QDir(dataDir.filePath(QStringLiteral("tmp")));
    imagesDir = QDir(dataDir.filePath(QStringLiteral("Images")));
    timer.setSingleShot(true);
    timer.setInterval(timeout);
    connect(&timer, &QTimer::timeout, this, &HttpPutWorker::Timeout);
    // A stall is told within a quarter of the stall time, and what reaches
    // the server while the send buffer drains is reported within a quarter
    // of a second; the look is two system calls, made only while a request
    // runs.
    stallMs = UploadTiming::current().stallMs;
    lineTimer.setInterval(std::clamp(stallMs / 4, 20, 250));
    connect(&lineTimer, &QTimer::timeout, this, &HttpPutWorker::lookAtLine);
    kvsettings::Settings settings;
    settings.beginGroup(kPortGroup);
    port = settings.value(kPortKey, UploadPorts::current().first).toInt();
    settings.endGroup();
    repeatDelayMs = UploadTiming::current().repeatDelayMs;
}

HttpPutWorker::~HttpPutWorker()
{
    cancelled = true;
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
}

void HttpPutWorker::execute(QList<HTTPInputFileElement> list)
{
    files.clear();
    const UploadLibrary library = UploadLibrary::current();
    if (!library.supported()) {
        ended = true;
        emit error(QNetworkReply::UnknownNetworkError, library.refusal(), true);
        return;
    }
    for (HTTPInputFileElement element : list) {
        if (element.unreadable) {
            // Sent as it is, the lab would print what the decoder filled
            // in grey, or nothing; the order stays as it is here.
            files.clear();
            ended = true;
            const QString picture = element.sourcePath.isEmpty() ? element.localPath : element.sourcePath;
            emit error(QNetworkReply::ContentNotFoundError,
                       tr("Das Bild %1 ist beschädigt oder kein lesbares Bild (Arbeitskopie %2). Der Auftrag kann "
                          "nicht gesendet werden.")
                           .arg(picture, element.localPath),
                       true);
            return;
        }
        const QString asReceived = element.localPath;
        QString name = element.baseName;
        if (uploadnames::isCut(element.cropRect)) {
            name = uploadnames::cropName(element.baseName, element.cropRect);
            element.baseName = name;
        }
        const QString prepared = name.isEmpty() ? QString() : tmpDir.filePath(name);
        const QString workingCopy =
            name.isEmpty() ? QString() : imagesDir.filePath(name + QLatin1Char('.') + element.suffix);
        if (!prepared.isEmpty() && QFileInfo(prepared).isFile()) {
            element.localPath = QFileInfo(prepared).absoluteFilePath();
        } else if (!workingCopy.isEmpty() && QFileInfo(workingCopy).isFile()) {
            element.localPath = QFileInfo(workingCopy).absoluteFilePath();
        } else {
            files.clear();
            ended = true;
            emit error(QNetworkReply::ContentNotFoundError,
                       tr("Datei %1 konnte nicht geöffnet werden. Der Auftrag kann nicht gesendet werden.")
                           .arg(asReceived),
                       true);
            return;
        }
        element.fileSize = QFileInfo(element.localPath).size();
        totalBytes += element.fileSize;
        files.append(element);
    }
    TransferFile();
}

void HttpPutWorker::TransferFile()
{
    // Paused: the next request waits for goOn().
    if (cancelled || held)
        return;
    if (files.isEmpty()) {
        emit finished();
        return;
    }
    // Sent once the program's authorities are read, which both the upload
    // and Qt's stack trust: at once when they are (as after the order's own
    // request), else as soon as they are, the event loop going on meanwhile.
    Authorities::whenRead(this, [this] { sendFile(); });
}

void HttpPutWorker::sendFile()
{
    if (cancelled || held || files.isEmpty() || reply)
        return;
    const HTTPInputFileElement& element = files.first();
    requestSent = 0;
    requestTotal = 0;
    requestReported = 0;

    auto* multiPart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    multiPart->append(textPart("action", "kv5upload"));
    multiPart->append(textPart("token", token.toLatin1()));
    QHttpPart filePart;
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"datei\"; filename=\"") + element.baseName
                           + QLatin1Char('.') + element.suffix + QLatin1Char('"'));
    // The body is read from the file while the request is sent.
    auto* file = new QFile(element.localPath, multiPart);
    if (file->open(QIODevice::ReadOnly))
        filePart.setBodyDevice(file);
    multiPart->append(filePart);

    QUrl target(url);
    target.setPort(port);
    QNetworkRequest request(target);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("KalvoraV5 (kv5upload)"));

    // One manager serves the files of the worker, so that they share the
    // connection; a failed attempt gives up its manager with the request.
    if (!manager)
        manager = new UploadAccessManager(this);
    reply = manager->post(request, multiPart);
    multiPart->setParent(reply);
    timedOut = false;
    connect(reply, &QNetworkReply::finished, this, &HttpPutWorker::uploadDone);
    connect(reply, &QNetworkReply::uploadProgress, this, &HttpPutWorker::uploadProgress);
    // The answer's bytes count as movement too (not for the time-out).
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpPutWorker::moved);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpPutWorker::moved);
    timer.start();
    acknowledged = -1;
    moved();
    lineTimer.start();
}

void HttpPutWorker::moved()
{
    if (!reply || cancelled)
        return;
    quiet.start();
    stallReported = false;
}

void HttpPutWorker::lookAtLine()
{
    if (!reply || cancelled) {
        lineTimer.stop();
        return;
    }
    auto* upload = qobject_cast<UploadReply*>(reply.data());
    const qint64 now = upload ? upload->bytesAcknowledged() : -1;
    // The first figure of a connection is where it stands: bytes move once
    // it grows. They keep the request from its time-out as its progress
    // does: at the end of a file the send buffer may drain for long.
    if (now >= 0 && acknowledged >= 0 && now != acknowledged) {
        moved();
        timer.start();
    }
    acknowledged = now;
    reportProgress();
    if (!stallReported && quiet.elapsed() >= stallMs) {
        stallReported = true;
        // With the whole file at the server, the quiet is its answer's.
        if (bodyAtServer())
            emit awaitingAnswer();
        else
            emit connectionStalled();
    }
}

bool HttpPutWorker::bodyAtServer() const
{
    if (!reply || requestTotal <= 0 || requestSent < requestTotal)
        return false;
    const auto* upload = qobject_cast<const UploadReply*>(reply.data());
    return !upload || upload->bytesUnacknowledged() <= 0;
}

bool HttpPutWorker::bodyMayReachServer() const
{
    if (!reply)
        return false;
    // The request's own figure: its progress reaches the worker only from
    // the event loop, after libcurl may have handed over more.
    if (const auto* upload = qobject_cast<const UploadReply*>(reply.data()))
        return upload->bodyHandedOver();
    return requestTotal > 0 && requestSent >= requestTotal;
}

void HttpPutWorker::uploadProgress(qint64 bytesSent, qint64 bytesTotal)
{
    if (bytesSent <= 0)
        return;
    requestSent = bytesSent;
    requestTotal = bytesTotal;
    reportProgress();
    timer.start();
    // Handed to the connection is not yet at the server: where the server's
    // side tells what it has, only that counts.
    if (acknowledged < 0)
        moved();
}

qint64 HttpPutWorker::requestAtServer() const
{
    // Handed to the connection is not yet sent: the send buffer takes a
    // file's first megabytes at once and drains for seconds at its end.
    // What still waits in it (sent or not, unacknowledged) has not reached
    // the server. Where the system does not tell, what was handed counts.
    const auto* upload = qobject_cast<const UploadReply*>(reply.data());
    const qint64 waiting = upload ? upload->bytesUnacknowledged() : -1;
    return waiting < 0 ? requestSent : std::max<qint64>(0, requestSent - waiting);
}

void HttpPutWorker::reportProgress()
{
    if (requestSent <= 0)
        return;
    // The body holds the form data around the file: the file's own bytes
    // count, so that the last file ends at the total, not beyond it.
    const qint64 atServer = requestAtServer();
    const qint64 fileBytes = files.isEmpty() ? atServer : std::min(atServer, files.first().fileSize);
    if (fileBytes <= requestReported)
        return;
    requestReported = fileBytes;
    emit uploadProgressSignal(fileBytes + doneBytes, totalBytes);
}

void HttpPutWorker::Timeout()
{
    timer.stop();
    lineTimer.stop();
    qDebug() << "HTTP Put Timeout";
    timedOut = true;
    if (reply)
        reply->abort();
}

void HttpPutWorker::uploadDone()
{
    timer.stop();
    lineTimer.stop();
    auto* finishedReply = qobject_cast<QNetworkReply*>(sender());
    if (!finishedReply || finishedReply != reply)
        return;
    const QNetworkReply::NetworkError networkError =
        timedOut ? QNetworkReply::TimeoutError : finishedReply->error();

    if (networkError == QNetworkReply::NoError) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(finishedReply->readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            ended = true;
            emit error(QNetworkReply::UnknownServerError,
                       withDetail(tr("Die Antwort des Servers konnte nicht gelesen werden."), parseError.errorString()),
                       true);
            return;
        }
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("errorcode"))) {
            const QString text = object.value(QLatin1String("errortext")).toVariant().toString();
            const int code = object.value(QLatin1String("errorcode")).toVariant().toInt();
            // The server no longer knows the token (expired: 2, unknown: 1):
            // the upload ends, and the owner may log in again and go on.
            ended = true;
            if (code == 1 || code == 2)
                emit loginRefused(text);
            else
                emit error(QNetworkReply::UnknownServerError, text, true);
            return;
        }
        const qint64 size = object.value(QLatin1String("uploads"))
                                .toArray()
                                .at(0)
                                .toObject()
                                .value(QLatin1String("size"))
                                .toVariant()
                                .toLongLong();
        if (size != 0) {
            const HTTPInputFileElement stored = files.takeFirst();
            doneBytes += stored.fileSize;
            // The server holds the file whole, also the end that had not
            // been seen to arrive before its answer.
            if (requestReported < stored.fileSize)
                emit uploadProgressSignal(doneBytes, totalBytes);
            emit fileStored(stored.baseName + QLatin1Char('.') + stored.suffix, stored.fileSize);
            retries = 0;
            releaseRequest(false);
            timedOut = false;
            TransferFile();
            return;
        }
        if (retries < 4) {
            ++retries;
            emit error(QNetworkReply::UnknownServerError, notSentText(), false);
            scheduleRepetition();
            return;
        }
        retries = 0;
        ended = true;
        emit error(QNetworkReply::UnknownServerError, tr("Datei konnte nicht gesendet werden."), true);
        return;
    }

    if (networkError == QNetworkReply::OperationCanceledError && !timedOut)
        return; // cancelled by cancel()

    // A German sentence with the real pause; the network library's own
    // text follows as the detail.
    const QString text = timedOut
        ? tr("Zeitüberschreitung bei der Übertragung. Neuer Versuch in %1s").arg(UploadTiming::seconds(repeatDelayMs))
        : withDetail(notSentText(), finishedReply->errorString());
    emit error(networkError, text, false);
    scheduleRepetition();
}

QString HttpPutWorker::notSentText() const
{
    return tr("Datei konnte nicht gesendet werden. Neuer Versuch in %1s").arg(UploadTiming::seconds(repeatDelayMs));
}

QString HttpPutWorker::withDetail(const QString& sentence, const QString& detail)
{
    return detail.isEmpty() ? sentence : sentence + QLatin1Char('\n') + detail;
}

void HttpPutWorker::scheduleRepetition()
{
    // Bound to the worker: a destroyed worker repeats nothing.
    QTimer::singleShot(repeatDelayMs, this, [this]() {
        if (cancelled)
            return;
        releaseRequest(true);
        timedOut = false;
        port = UploadPorts::current().next(port);
        kvsettings::Settings settings;
        settings.beginGroup(kPortGroup);
        settings.setValue(kPortKey, port);
        settings.endGroup();
        TransferFile();
    });
}

void HttpPutWorker::releaseRequest(bool withManager)
{
    if (reply) {
        reply->disconnect(this);
        // Deleted once the current signal has returned.
        reply->deleteLater();
    }
    reply = nullptr;
    if (withManager && manager) {
        manager->deleteLater();
        manager = nullptr;
    }
}

void HttpPutWorker::pause()
{
    if (cancelled || held)
        return;
    held = true;
    if (!reply || !reply->isRunning())
        return;
    // Handed to the connection whole, the body goes out also when the
    // request is broken off now: the server may store the file, and its
    // answer says whether it did.
    if (bodyMayReachServer())
        return;
    // Its file cannot be at the server: it goes again when the upload goes on.
    timer.stop();
    reply->disconnect(this);
    reply->abort();
    releaseRequest(false);
    timedOut = false;
}

void HttpPutWorker::goOn(const QString& newToken)
{
    if (!paused())
        return;
    held = false;
    token = newToken;
    if (reply) {
        // The request under way, or a failed one whose repetition is due,
        // goes on as it would have; its quiet counts from now.
        if (reply->isRunning())
            moved();
        return;
    }
    TransferFile();
}

void HttpPutWorker::cancel()
{
    cancelled = true;
    lineTimer.stop();
    if (reply) {
        reply->abort();
        reply->close();
    }
}
