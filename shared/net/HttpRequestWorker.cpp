/*
 * Turns a filled request description into an HTTP request and keeps the outcome in public fields.
 * execute() clears those fields, picks a body layout, builds body and headers and hands them to
 * send(), which runs once the authorities are read. The manager's finished signal then leads to
 * on_manager_finished(), which fills the fields and emits on_execution_finished. The fields belong
 * to the worker, not to a single reply, so a second execute() before that signal would mix two
 * results.
 */
#include "HttpRequestWorker.h"

#include "Authorities.h"
#include "LogMasking.h"
#include "ReplyTimeout.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QUrl>

// ---------------------------------------------------------------------------
// HttpRequestInput

HttpRequestInput::HttpRequestInput()
{
    initialize();
}

HttpRequestInput::HttpRequestInput(QString url, QString method)
{
    // Has to come first: it resets url and method, so after the assignments it would wipe the
    // arguments.
    initialize();
    this->url = url;
    this->method = method;
}

// Sets only the layout, url and method. Variables, files, JSON and credentials stay, so calling it
// on a used input does not empty it.
void HttpRequestInput::initialize()
{
    bodyLayout = LayoutNotSet;
    url = QString();
    method = QStringLiteral("GET");
}

void HttpRequestInput::add_var(QString name, QString value)
{
    vars[name] = value;
}

// Nothing is checked here: the path is looked at when execute() builds the body, so the file has
// to exist then.
void HttpRequestInput::add_file(QString fieldName, QString localPath, QString uploadName, QString mimeType)
{
    HttpRequestInputFileElement file;
    file.fieldName = fieldName;
    file.localPath = localPath;
    file.uploadName = uploadName;
    file.mimeType = mimeType;
    files.append(file);
}

void HttpRequestInput::add_json(QJsonDocument document)
{
    json = document;
    // Credentials, tokens and bank data never reach a log line.
    qDebug().noquote() << "HttpRequestInput json:" << kvnet::maskedJson(json);
}

void HttpRequestInput::set_Auth(QString user, QString password)
{
    this->user = user;
    this->password = password;
}

// ---------------------------------------------------------------------------
// HttpRequestWorker

HttpRequestWorker::HttpRequestWorker(QObject* parent, int timeoutMs)
    : QObject(parent)
    , errorType(QNetworkReply::NoError)
    , manager(new QNetworkAccessManager(this))
    , timeoutMs(timeoutMs)
{
    // One connection serves the replies of this manager, so send() does not connect finished
    // itself. The sslErrors connection is made in execute() with Qt::UniqueConnection, so repeated
    // calls do not report an error twice.
    connect(manager, &QNetworkAccessManager::finished, this, &HttpRequestWorker::on_manager_finished);
}

QString HttpRequestWorker::productVersion()
{
    // Version 1.2 on x86_64 gives 1.2_x86_64_64bit_ followed by the system's name; the 64 before
    // bit_ is fixed text, not read from the machine.
    return QCoreApplication::applicationVersion() + QLatin1Char('_') + QSysInfo::currentCpuArchitecture()
        + QLatin1Char('_') + QStringLiteral("64") + QStringLiteral("bit_") + QSysInfo::prettyProductName();
}

// A double quote is escaped and stays in the plain form. A slash, a backslash or a byte outside
// 0x20 to 0x7E is left out there, and then, or if nothing remains, the percent-encoded form is
// added. With the name filename, a/b.jpg becomes filename="ab.jpg"; filename*=utf-8''a%2Fb%2Ejpg.
QString HttpRequestWorker::http_attribute_encode(QString name, QString value)
{
    const QByteArray bytes = value.toLocal8Bit();
    QString plain;
    bool dropped = false;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E) {
            if (b == '"')
                plain += QStringLiteral("\\\"");
            else if (b == '/' || b == '\\')
                dropped = true;
            else
                plain += QLatin1Char(static_cast<char>(b));
        } else {
            dropped = true;
        }
    }

    const QString plainForm = QStringLiteral("%1=\"%2\"").arg(name, plain);
    if (!dropped && !plain.isEmpty())
        return plainForm;

    QString extended;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9'))
            extended += QLatin1Char(static_cast<char>(b));
        else
            extended += QStringLiteral("%%1").arg(uint(b), 2, 16, QLatin1Char('0')).toUpper();
    }
    return plainForm + QStringLiteral("; ") + name + QStringLiteral("*=utf-8''") + extended;
}

void HttpRequestWorker::execute(HttpRequestInput* input)
{
    // 1. Reset the results.
    response.clear();
    errorType = QNetworkReply::NoError;
    errorText.clear();
    httpStatus = 0;

    // 2. Choose the layout.
    if (!input->files.isEmpty())
        input->bodyLayout = HttpRequestInput::LayoutMultipart;
    // Checked after the files, so JSON wins: an input with both goes out as JSON and its files are
    // not sent.
    if (!input->json.isEmpty()) {
        input->bodyLayout = HttpRequestInput::LayoutJson;
        if (input->json.isObject()) {
            QJsonObject object = input->json.object();
            // A ProductVersion set by the caller stands. object is a copy, so it has to be written
            // back with setObject(); a JSON array is sent as it is.
            if (!object.contains(QStringLiteral("ProductVersion"))) {
                object.insert(QStringLiteral("ProductVersion"), productVersion());
                input->json.setObject(object);
            }
        }
    }
    if (input->bodyLayout == HttpRequestInput::LayoutNotSet) {
        if (input->method == QLatin1String("GET") || input->method == QLatin1String("HEAD"))
            input->bodyLayout = HttpRequestInput::LayoutQuery;
        else
            input->bodyLayout = HttpRequestInput::LayoutUrlEncoded;
    }

    // 3. Build the body.
    QByteArray body;
    QString boundary;
    if (input->bodyLayout == HttpRequestInput::LayoutJson) {
        body = input->json.toJson(QJsonDocument::Indented);
    } else if (input->bodyLayout == HttpRequestInput::LayoutMultipart) {
        // The random number makes it unlikely that this text occurs inside a part, as the contents
        // are not searched for it. The Content-Type header below must carry the same string,
        // without the two dashes that precede it in the body.
        boundary = QStringLiteral("__-----------------------") + QString::number(QDateTime::currentSecsSinceEpoch())
            + QString::number(QRandomGenerator::global()->generate());
        const QByteArray boundaryBytes = boundary.toLatin1();
        const QByteArray crlf("\r\n");

        for (auto it = input->vars.constBegin(); it != input->vars.constEnd(); ++it) {
            body += "--" + boundaryBytes + crlf;
            body += "Content-Disposition: form-data; " + http_attribute_encode(QStringLiteral("name"), it.key()).toUtf8()
                + crlf;
            body += "Content-Type: text/plain" + crlf + crlf;
            body += it.value().toUtf8() + crlf;
        }

        for (HttpRequestInputFileElement& file : input->files) {
            if (file.localPath.isEmpty() || file.fieldName.isEmpty())
                continue;
            const QFileInfo info(file.localPath);
            // A missing or unreadable file is passed over without an error; the request still goes
            // out with the remaining parts.
            if (!info.exists() || !info.isFile() || !info.isReadable())
                continue;
            QFile in(file.localPath);
            if (!in.open(QIODevice::ReadOnly))
                continue;
            if (file.uploadName.isEmpty()) {
                file.uploadName = info.fileName();
                if (file.uploadName.isEmpty())
                    file.uploadName = QStringLiteral("file");
            }
            body += "--" + boundaryBytes + crlf;
            // Both values go into one arg() call, which replaces the markers in a single pass.
            // Chained calls would take the %2 of an encoded %2F in the first value for a marker.
            body += QStringLiteral("Content-Disposition: form-data; %1; %2")
                        .arg(http_attribute_encode(QStringLiteral("name"), file.fieldName),
                             http_attribute_encode(QStringLiteral("filename"), file.uploadName))
                        .toUtf8()
                + crlf;
            if (!file.mimeType.isEmpty())
                body += "Content-Type: " + file.mimeType.toUtf8() + crlf;
            body += "Content-Transfer-Encoding: binary" + crlf + crlf;
            body += in.readAll() + crlf;
        }
        // The two trailing dashes mark the end of the form; without them the receiver would see it
        // as unfinished.
        body += "--" + boundaryBytes + "--";
    } else {
        if (!input->vars.isEmpty()) {
            QByteArray encoded;
            for (auto it = input->vars.constBegin(); it != input->vars.constEnd(); ++it) {
                if (!encoded.isEmpty())
                    encoded += '&';
                // Both sides are encoded, so & and = in the result only separate. The variables a
                // = "1 2" and b = "x&y" give a=1%202&b=x%26y.
                encoded += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
            }
            body = encoded;
        }
        // A query travels in the URL, so body is emptied after the move. The question mark is
        // added without looking for an earlier one: with variables, url has to arrive without a
        // query.
        if (input->bodyLayout == HttpRequestInput::LayoutQuery) {
            if (!body.isEmpty())
                input->url += QLatin1Char('?') + QString::fromLatin1(body);
            body.clear();
        }
    }

    // 4. Build the request.
    QUrl url(input->url, QUrl::TolerantMode);
    // Both parts are needed; a user without a password is left out. maskedUrl() strips them again
    // before the URL is logged.
    if (!input->user.isEmpty() && !input->password.isEmpty()) {
        url.setUserName(input->user);
        url.setPassword(input->password);
    }
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", "KalvoraV5");
    switch (input->bodyLayout) {
    case HttpRequestInput::LayoutJson:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        break;
    case HttpRequestInput::LayoutMultipart:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=") + boundary);
        break;
    case HttpRequestInput::LayoutUrlEncoded:
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        break;
    default:
        break;
    }

    qDebug().noquote() << "HttpRequestWorker:" << input->method << kvnet::maskedUrl(url);
    if (input->bodyLayout == HttpRequestInput::LayoutUrlEncoded || input->bodyLayout == HttpRequestInput::LayoutMultipart) {
        const auto masked = kvnet::maskSecrets(input->vars);
        for (auto it = masked.constBegin(); it != masked.constEnd(); ++it)
            qDebug().noquote() << "  var" << it.key() << "=" << it.value();
    }

    // 5. Certificate errors are reported, never ignored.
    connect(manager, &QNetworkAccessManager::sslErrors, this, &HttpRequestWorker::onSslErrors, Qt::UniqueConnection);

    // 6. Send by method, once Qt trusts what the program's start named: at
    // once when it does, else as soon as the authorities are read, the
    // event loop going on meanwhile. Nothing is sent when the worker is gone
    // by then.
    Authorities::whenRead(this, [this, request, body, method = input->method, timeout = timeoutMs] {
        // Works on copies captured by value, as the input may be gone by the time the authorities
        // are read.
        send(request, method, body, timeout);
    });
}

void HttpRequestWorker::send(const QNetworkRequest& request, const QString& method, const QByteArray& body,
                             int timeout)
{
    // The time-out counts from here, not from execute().
    QNetworkReply* reply = nullptr;
    // The names are compared exactly, so "get" in lower case would go out as a custom request.
    // GET, HEAD and DELETE pass no body on, whatever layout was built.
    if (method == QLatin1String("GET")) {
        downloadFileName = request.url().fileName(QUrl::FullyDecoded);
        reply = manager->get(request);
        connect(reply, &QNetworkReply::downloadProgress, this, &HttpRequestWorker::onDownloadProgress);
        ReplyTimeout::set(reply, timeout);
    } else if (method == QLatin1String("POST")) {
        reply = manager->post(request, body);
        ReplyTimeout::set(reply, timeout);
    } else if (method == QLatin1String("PUT")) {
        reply = manager->put(request, body);
        ReplyTimeout::set(reply, timeout);
    } else if (method == QLatin1String("HEAD")) {
        manager->head(request);
    } else if (method == QLatin1String("DELETE")) {
        manager->deleteResource(request);
    } else {
        manager->sendCustomRequest(request, method.toLatin1(), body);
    }
}

void HttpRequestWorker::on_manager_finished(QNetworkReply* reply)
{
    errorType = reply->error();
    // Read before the error check: an answer such as 404 also counts as an error in Qt, so its
    // body is dropped, yet httpStatus keeps the 404.
    httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (errorType == QNetworkReply::NoError) {
        response = reply->readAll();
    } else {
        // A time-out finishes the reply as cancelled, whose text ("Operation
        // abgebrochen") reads as if the order had been cancelled.
        errorText = ReplyTimeout::timedOut(reply) ? ReplyTimeout::text() : reply->errorString();
        response.clear();
    }
    // Not deleted at once, because the reply's own signal is still being delivered here. Its
    // time-out guard is a child and goes with it.
    reply->deleteLater();
    // Emitted last, so that a slot finds the fields complete.
    emit on_execution_finished(this);
}

// Does not call ignoreSslErrors(), so Qt gives up the connection and the failure arrives in
// on_manager_finished() as an errorType.
void HttpRequestWorker::onSslErrors(QNetworkReply* reply, QList<QSslError> errors)
{
    Q_UNUSED(reply)
    for (const QSslError& error : errors)
        qDebug().noquote() << "onSslErrors: " + error.errorString();
}
