#include "UploadReply.h"

#include <QNetworkProxy>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUrl>

#include <cstring>

namespace {

// The body is handed to the socket in portions of this size while less than
// kHighWater bytes wait in its buffers.
constexpr qint64 kPortion = 64 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;

QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

QNetworkReply::NetworkError socketError(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Headers the request line's own connection handling writes.
bool framingHeader(const QByteArray& name)
{
    for (const char* own : {"host", "content-length", "connection", "transfer-encoding", "keep-alive",
                            "proxy-connection", "expect", "upgrade", "te"}) {
        if (qstricmp(name.constData(), own) == 0)
            return true;
    }
    return false;
}

// The comma-separated tokens of a header value, lower case.
QList<QByteArray> tokens(const QByteArray& value)
{
    QList<QByteArray> result;
    for (const QByteArray& token : value.split(','))
        result.append(token.trimmed().toLower());
    return result;
}

} // namespace

UploadReply::UploadReply(UploadAccessManager* manager, QNetworkAccessManager::Operation op,
                         const QNetworkRequest& request, QIODevice* body)
    : QNetworkReply(manager)
    , owner(manager)
    , body(body)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    QIODevice::open(QIODevice::ReadOnly);

    const QUrl url = request.url();
    key.scheme = url.scheme().toLower();
    key.host = url.host();
    const bool tls = key.scheme == QLatin1String("https");
    key.port = url.port(tls ? 443 : 80);
    if (tls)
        key.ssl = request.sslConfiguration();
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, tls);
    bodyStart = body->pos();
    bodyTotal = body->size() - bodyStart;

    QMetaObject::invokeMethod(this, &UploadReply::start, Qt::QueuedConnection);
}

UploadReply::~UploadReply()
{
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

void UploadReply::start()
{
    if (stage != Stage::Connecting)
        return; // aborted before it began
    if (owner) {
        if (QAbstractSocket* kept = owner->takeConnection(key)) {
            reused = true;
            attach(kept);
            sendRequest();
            return;
        }
    }
    connectFresh();
}

void UploadReply::connectFresh()
{
    reused = false;
    stage = Stage::Connecting;
    // The last short piece of every request goes out at once.
    auto lowDelay = [this] {
        if (socket)
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    };
    if (key.scheme == QLatin1String("https")) {
        auto* tls = new QSslSocket(this);
        tls->setProxy(QNetworkProxy::NoProxy);
        tls->setSslConfiguration(key.ssl);
        if (!request().peerVerifyName().isEmpty())
            tls->setPeerVerifyName(request().peerVerifyName());
        attach(tls);
        connect(tls, &QAbstractSocket::connected, this, lowDelay);
        connect(tls, &QSslSocket::sslErrors, this, &UploadReply::onSslErrors);
        connect(tls, &QSslSocket::encrypted, this, [this] {
            emit encrypted();
            sendRequest();
        });
        emit socketStartedConnecting();
        tls->connectToHostEncrypted(key.host, quint16(key.port));
    } else {
        auto* plain = new QTcpSocket(this);
        plain->setProxy(QNetworkProxy::NoProxy);
        attach(plain);
        connect(plain, &QAbstractSocket::connected, this, [this, lowDelay] {
            lowDelay();
            sendRequest();
        });
        emit socketStartedConnecting();
        plain->connectToHost(key.host, quint16(key.port));
    }
}

void UploadReply::attach(QAbstractSocket* s)
{
    socket = s;
    s->setParent(this);
    connect(s, &QIODevice::readyRead, this, &UploadReply::onReadyRead);
    // More of the body once the socket's buffers have room: for TLS that is
    // when the encrypted bytes have left.
    connect(s, &QIODevice::bytesWritten, this, &UploadReply::sendBody);
    if (auto* tls = qobject_cast<QSslSocket*>(s))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &UploadReply::sendBody);
    connect(s, &QAbstractSocket::errorOccurred, this, &UploadReply::onSocketError);
    connect(s, &QAbstractSocket::disconnected, this, &UploadReply::onClosed);
}

void UploadReply::sendRequest()
{
    if (!socket || stage != Stage::Connecting)
        return;
    stage = Stage::Head;
    const QUrl url = request().url();
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    const bool tls = key.scheme == QLatin1String("https");
    if (key.port != (tls ? 443 : 80))
        host += ':' + QByteArray::number(key.port);

    QByteArray head = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    const QNetworkRequest& req = request();
    for (const QByteArray& name : req.rawHeaderList()) {
        if (!framingHeader(name))
            head += name + ": " + req.rawHeader(name) + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(bodyTotal) + "\r\nConnection: keep-alive\r\n\r\n";
    if (socket->write(head) != head.size()) {
        fail(UnknownNetworkError, socket->errorString());
        return;
    }
    sendBody();
}

qint64 UploadReply::pendingBytes() const
{
    qint64 pending = socket->bytesToWrite();
    if (auto* tls = qobject_cast<QSslSocket*>(socket.data()))
        pending += tls->encryptedBytesToWrite();
    return pending;
}

void UploadReply::sendBody()
{
    if (!socket || stage == Stage::Connecting || stage == Stage::Done || bodySent >= bodyTotal)
        return;
    const qint64 before = bodySent;
    while (bodySent < bodyTotal && pendingBytes() < kHighWater) {
        if (!body) {
            fail(ContentReSendError, QStringLiteral("The data of the request is gone"));
            return;
        }
        const qint64 want = qMin(kPortion, bodyTotal - bodySent);
        portion.resize(int(want));
        const qint64 got = body->read(portion.data(), want);
        if (got <= 0) {
            fail(UnknownContentError, QStringLiteral("The data of the request ended after %1 of %2 bytes")
                                          .arg(bodySent)
                                          .arg(bodyTotal));
            return;
        }
        if (socket->write(portion.constData(), got) != got) {
            fail(socketError(socket->error()), socket->errorString());
            return;
        }
        bodySent += got;
    }
    if (bodySent == before)
        return;
    emit uploadProgress(bodySent, bodyTotal);
    if (stage != Stage::Done && bodySent == bodyTotal)
        emit requestSent();
}

void UploadReply::onReadyRead()
{
    if (!socket || stage == Stage::Done)
        return;
    const QByteArray data = socket->readAll();
    if (data.isEmpty())
        return;
    anyResponseByte = true;
    incoming += data;
    while (stage == Stage::Head || stage == Stage::Body) {
        const bool moved = stage == Stage::Head ? parseHead() : parseBody();
        if (!moved)
            break;
    }
}

bool UploadReply::takeLine(QByteArray* line)
{
    const qsizetype end = incoming.indexOf('\n');
    if (end < 0) {
        if (sectionBytes + incoming.size() > kMaxHeadBytes)
            fail(ProtocolFailure, QStringLiteral("The server's reply has a header section that is too long"));
        return false;
    }
    sectionBytes += end + 1;
    if (sectionBytes > kMaxHeadBytes) {
        fail(ProtocolFailure, QStringLiteral("The server's reply has a header section that is too long"));
        return false;
    }
    *line = incoming.left(end);
    if (line->endsWith('\r'))
        line->chop(1);
    incoming.remove(0, end + 1);
    return true;
}

bool UploadReply::parseHead()
{
    QByteArray line;
    while (takeLine(&line)) {
        if (!statusSeen) {
            // "HTTP/1.1 200 OK"
            const qsizetype firstSpace = line.indexOf(' ');
            const QByteArray version = line.left(firstSpace);
            const QByteArray rest = firstSpace < 0 ? QByteArray() : line.mid(firstSpace + 1);
            bool ok = false;
            const int code = rest.left(3).toInt(&ok);
            if (!version.startsWith("HTTP/1.") || version.size() != 8 || !ok || code < 100 || code > 599
                || (rest.size() > 3 && rest.at(3) != ' ')) {
                fail(ProtocolFailure, QStringLiteral("The server's reply does not begin with an HTTP status line"));
                return false;
            }
            statusSeen = true;
            statusCode = code;
            http10 = version == "HTTP/1.0";
            reason = rest.mid(4).trimmed();
            continue;
        }
        if (line.isEmpty()) {
            endOfHead();
            return stage != Stage::Done;
        }
        if ((line.startsWith(' ') || line.startsWith('\t')) && !headers.isEmpty()) {
            headers.last().second += ' ' + line.trimmed(); // folded onto the previous header
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon);
        if (colon <= 0 || name.contains(' ') || name.contains('\t')) {
            fail(ProtocolFailure, QStringLiteral("The server's reply holds a malformed header line"));
            return false;
        }
        headers.append({name, line.mid(colon + 1).trimmed()});
    }
    return false;
}

QByteArray UploadReply::headerValue(const char* name) const
{
    QByteArray value;
    for (const auto& header : headers) {
        if (qstricmp(header.first.constData(), name) == 0)
            value += (value.isEmpty() ? "" : ", ") + header.second;
    }
    return value;
}

void UploadReply::endOfHead()
{
    sectionBytes = 0;
    if (statusCode < 200) {
        if (statusCode == 101) {
            fail(ProtocolFailure, QStringLiteral("The server switched to a protocol that was not asked for"));
            return;
        }
        // An interim answer ("100 Continue"); the final one follows.
        statusSeen = false;
        headers.clear();
        return;
    }

    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, statusCode);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    QList<QByteArray> names;
    for (const auto& header : std::as_const(headers)) {
        bool known = false;
        for (const QByteArray& name : std::as_const(names))
            known = known || qstricmp(name.constData(), header.first.constData()) == 0;
        if (known)
            continue;
        names.append(header.first);
        QByteArray value;
        const bool cookie = qstricmp(header.first.constData(), "set-cookie") == 0;
        for (const auto& same : std::as_const(headers)) {
            if (qstricmp(same.first.constData(), header.first.constData()) == 0)
                value += (value.isEmpty() ? "" : (cookie ? "\n" : ", ")) + same.second;
        }
        setRawHeader(header.first, value);
    }

    const QByteArray transferCoding = headerValue("transfer-encoding");
    const QByteArray length = headerValue("content-length");
    if (statusCode == 204 || statusCode == 304) {
        bodyKind = BodyKind::None;
    } else if (!transferCoding.isEmpty()) {
        bodyKind = tokens(transferCoding).constLast() == "chunked" ? BodyKind::Chunked : BodyKind::UntilClose;
    } else if (!length.isEmpty()) {
        // Repeated lengths must agree ("12, 12").
        qint64 value = -1;
        for (const QByteArray& token : tokens(length)) {
            bool ok = false;
            const qint64 n = token.toLongLong(&ok);
            if (!ok || n < 0 || (value >= 0 && n != value) || token.startsWith('+')) {
                fail(ProtocolFailure, QStringLiteral("The server's reply has an invalid Content-Length"));
                return;
            }
            value = n;
        }
        bodyKind = BodyKind::Length;
        bodyRemaining = value;
        expected = value;
    } else {
        bodyKind = BodyKind::UntilClose;
    }
    stage = Stage::Body;
    emit metaDataChanged();
    if (stage == Stage::Body && (bodyKind == BodyKind::None || (bodyKind == BodyKind::Length && bodyRemaining == 0)))
        complete();
}

bool UploadReply::parseBody()
{
    switch (bodyKind) {
    case BodyKind::Length: {
        const qint64 take = qMin<qint64>(bodyRemaining, incoming.size());
        if (take > 0) {
            const QByteArray data = incoming.left(take);
            incoming.remove(0, take);
            bodyRemaining -= take;
            appendBody(data);
        }
        if (stage == Stage::Body && bodyRemaining == 0)
            complete();
        return false;
    }
    case BodyKind::UntilClose:
        if (!incoming.isEmpty()) {
            const QByteArray data = incoming;
            incoming.clear();
            appendBody(data);
        }
        return false;
    case BodyKind::Chunked:
        return parseChunked();
    case BodyKind::None:
        break;
    }
    complete();
    return false;
}

bool UploadReply::parseChunked()
{
    QByteArray line;
    while (stage == Stage::Body) {
        switch (chunkStage) {
        case ChunkStage::Size: {
            if (!takeLine(&line))
                return false;
            sectionBytes = 0;
            const qsizetype extension = line.indexOf(';');
            const QByteArray digits = (extension < 0 ? line : line.left(extension)).trimmed();
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            if (!ok || size < 0 || digits.size() > 15 || digits.startsWith('+') || digits.startsWith('-')) {
                fail(ProtocolFailure, QStringLiteral("The server's reply has an invalid chunk size"));
                return false;
            }
            bodyRemaining = size;
            chunkStage = size == 0 ? ChunkStage::Trailer : ChunkStage::Data;
            break;
        }
        case ChunkStage::Data: {
            const qint64 take = qMin<qint64>(bodyRemaining, incoming.size());
            if (take == 0)
                return false;
            const QByteArray data = incoming.left(take);
            incoming.remove(0, take);
            bodyRemaining -= take;
            if (bodyRemaining == 0)
                chunkStage = ChunkStage::DataEnd;
            appendBody(data);
            break;
        }
        case ChunkStage::DataEnd:
            if (!takeLine(&line))
                return false;
            sectionBytes = 0;
            if (!line.isEmpty()) {
                fail(ProtocolFailure, QStringLiteral("The server's reply has a chunk longer than announced"));
                return false;
            }
            chunkStage = ChunkStage::Size;
            break;
        case ChunkStage::Trailer:
            // Trailer fields are read and left aside; together they are
            // bounded like the header section.
            if (!takeLine(&line))
                return false;
            if (line.isEmpty())
                complete();
            break;
        }
    }
    return false;
}

void UploadReply::appendBody(const QByteArray& data)
{
    if (readPos > 0 && readPos == buffer.size()) {
        buffer.clear();
        readPos = 0;
    }
    buffer += data;
    received += data.size();
    emit readyRead();
    if (stage != Stage::Done)
        emit downloadProgress(received, expected);
}

void UploadReply::onSocketError(QAbstractSocket::SocketError error)
{
    if (!socket || stage == Stage::Done)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    if (socket->bytesAvailable() > 0)
        onReadyRead();
    if (!socket || stage == Stage::Done)
        return;
    QString text = socket->errorString();
    if (error == QAbstractSocket::SslHandshakeFailedError) {
        QStringList reasons;
        for (const QSslError& sslError : std::as_const(sslErrorList))
            reasons.append(sslError.errorString());
        text = QStringLiteral("SSL handshake failed: ")
               + (reasons.isEmpty() ? socket->errorString() : reasons.join(QStringLiteral(", ")));
    }
    fail(socketError(error), text);
}

void UploadReply::onClosed()
{
    if (!socket || stage == Stage::Done)
        return;
    if (socket->bytesAvailable() > 0)
        onReadyRead();
    if (!socket || stage == Stage::Done)
        return;
    if (stage == Stage::Body && bodyKind == BodyKind::UntilClose) {
        complete();
        return;
    }
    if (reused && !repeated && !anyResponseByte && stage == Stage::Head) {
        // The server had given up the kept connection: once more on a new one.
        repeated = true;
        releaseSocket(false);
        const bool rewound = body && (bodyStart == 0 ? body->reset() : body->seek(bodyStart));
        if (!rewound) {
            fail(ContentReSendError, QStringLiteral("The data of the request cannot be sent again"));
            return;
        }
        bodySent = 0;
        incoming.clear();
        sectionBytes = 0;
        connectFresh();
        return;
    }
    fail(RemoteHostClosedError, QStringLiteral("Connection closed by the server"));
}

void UploadReply::onSslErrors(const QList<QSslError>& errors)
{
    // Reported, never ignored: the handshake then fails.
    sslErrorList = errors;
    emit sslErrors(errors);
}

void UploadReply::complete()
{
    if (stage == Stage::Done)
        return;
    const QList<QByteArray> connection = tokens(headerValue("connection"));
    const bool keepAlive = http10 ? connection.contains("keep-alive") : !connection.contains("close");
    const bool reusable = keepAlive && bodyKind != BodyKind::UntilClose && bodySent == bodyTotal
                          && incoming.isEmpty() && socket && socket->state() == QAbstractSocket::ConnectedState;
    stage = Stage::Done;
    releaseSocket(reusable);
    const NetworkError code = statusError(statusCode);
    if (code != NoError) {
        setError(code, QStringLiteral("Error transferring %1 - server replied: %2")
                           .arg(url().toString(), QString::fromLatin1(reason)));
        emit errorOccurred(code);
    }
    setFinished(true);
    emit finished();
}

void UploadReply::fail(NetworkError code, const QString& text)
{
    if (stage == Stage::Done)
        return;
    stage = Stage::Done;
    releaseSocket(false);
    setError(code, text);
    emit errorOccurred(code);
    setFinished(true);
    emit finished();
}

void UploadReply::releaseSocket(bool reusable)
{
    QAbstractSocket* s = socket;
    socket = nullptr;
    if (!s)
        return;
    s->disconnect(this);
    if (reusable && owner) {
        owner->keepConnection(s, key);
        return;
    }
    s->abort();
    s->deleteLater();
}

void UploadReply::abort()
{
    if (stage == Stage::Done)
        return;
    fail(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 UploadReply::bytesAvailable() const
{
    return buffer.size() - readPos + QNetworkReply::bytesAvailable();
}

qint64 UploadReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, buffer.size() - readPos);
    if (n <= 0)
        return stage == Stage::Done ? -1 : 0;
    std::memcpy(data, buffer.constData() + readPos, size_t(n));
    readPos += n;
    if (readPos == buffer.size()) {
        buffer.clear();
        readPos = 0;
    }
    return n;
}

void UploadReply::sslConfigurationImplementation(QSslConfiguration& configuration) const
{
    if (auto* tls = qobject_cast<QSslSocket*>(socket.data()))
        configuration = tls->sslConfiguration();
    else
        configuration = key.ssl;
}
