#include "UploadReply.h"

#include "UploadCurl.h"
#include "UploadTrust.h"

#include <QFutureWatcher>
#include <QNetworkProxy>
#include <QUrl>

#include <cerrno>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

namespace {

// The body goes to libcurl in pieces of this size.
constexpr long kUploadPiece = 512 * 1024;

// The errors Qt's HTTP stack gives for a final status.
QNetworkReply::NetworkError statusError(int status)
{
    switch (status) {
    case 400:
        return QNetworkReply::ProtocolInvalidOperationError;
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
    // A redirection, which the upload does not follow: Qt's stack reports
    // one it cannot follow so; its body is no answer to the request.
    if (status == 301 || status == 302 || status == 303 || status == 305 || status == 307 || status == 308)
        return QNetworkReply::ProtocolUnknownError;
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    return QNetworkReply::NoError;
}

bool sslFailure(CURLcode result)
{
    switch (result) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_INITFAILED:
        return true;
    default:
        return false;
    }
}

// libcurl's answer to a header line longer than it keeps (it reports no
// other shortage of memory while reading a head).
bool headerTooLong(CURLcode result)
{
#if LIBCURL_VERSION_NUM >= 0x080600
    if (result == CURLE_TOO_LARGE)
        return true;
#endif
    return result == CURLE_OUT_OF_MEMORY;
}

// Headers that libcurl writes itself from the request's framing.
bool framingHeader(const QByteArray& name)
{
    for (const char* own : {"host", "content-length", "connection", "transfer-encoding", "keep-alive",
                            "proxy-connection", "expect", "upgrade", "te"}) {
        if (qstricmp(name.constData(), own) == 0)
            return true;
    }
    return false;
}

QList<QByteArray> tokens(const QByteArray& value)
{
    QList<QByteArray> result;
    for (const QByteArray& token : value.split(','))
        result.append(token.trimmed().toLower());
    return result;
}

UploadReply* replyOf(void* transfer)
{
    return static_cast<UploadTransfer*>(transfer)->reply;
}

// A connection that broke as the request began: the server closed it (or
// had written on it) just as it was taken up again.
bool connectionLost(const UploadTransfer& transfer)
{
    switch (transfer.result) {
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return true;
    case CURLE_ABORTED_BY_CALLBACK:
        return transfer.stoppedBeforeSending;
    default:
        return false;
    }
}

QByteArray proxyAddress(const QNetworkProxy& proxy)
{
    QByteArray host = QUrl::toAce(proxy.hostName());
    if (host.isEmpty())
        host = proxy.hostName().toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    // A SOCKS proxy looks the host names up when it can, as with Qt.
    const QByteArray scheme = proxy.type() == QNetworkProxy::HttpProxy ? "http://"
                              : proxy.capabilities().testFlag(QNetworkProxy::HostNameLookupCapability)
                                  ? "socks5h://"
                                  : "socks5://";
    return scheme + host + ':' + QByteArray::number(proxy.port() > 0 ? proxy.port() : 1080);
}

// --- an answer that comes with the server's reset ---------------------------
//
// A server may refuse a request while its body is coming, writing its
// answer and resetting the connection at once. The answer stays readable in
// the socket after the reset, but a write after it fails, and libcurl then
// closes the connection with the answer unread. So libcurl is let read
// before it writes on: before each piece of the body the reply looks for
// input (UploadReply::nextPiece), and within a piece, which OpenSSL writes
// record by record, this guard between OpenSSL and libcurl's own output
// turns a write that fails while input waits into one to be tried again,
// once per request: libcurl then reads first, finds the answer and stops
// sending. Plain TCP has no such place: a reset that comes between libcurl's
// last look at the connection and its next write fails that write, and the
// answer is lost with the connection (as for any client; the request ends
// as a lost connection).

struct WriteGuard
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool armed = false;
};

int guardWrite(BIO* bio, const char* data, int length)
{
    BIO* next = BIO_next(bio);
    auto* guard = static_cast<WriteGuard*>(BIO_get_data(bio));
    if (!next || !guard)
        return -1;
    BIO_clear_retry_flags(bio);
    const int written = BIO_write(next, data, length);
    if (written > 0)
        return written;
    BIO_copy_next_retry(bio);
    if (!BIO_should_retry(bio) && guard->armed && UploadCurl::hasInput(guard->socket)) {
        guard->armed = false;
        BIO_set_retry_write(bio);
    }
    return written;
}

long guardControl(BIO* bio, int command, long number, void* pointer)
{
    BIO* next = BIO_next(bio);
    return next ? BIO_ctrl(next, command, number, pointer) : 0;
}

int guardCreate(BIO* bio)
{
    BIO_set_data(bio, nullptr);
    BIO_set_init(bio, 1);
    return 1;
}

int guardDestroy(BIO* bio)
{
    delete static_cast<WriteGuard*>(BIO_get_data(bio));
    BIO_set_data(bio, nullptr);
    return 1;
}

struct GuardMethod
{
    int type = 0;
    BIO_METHOD* method = nullptr;
};

// Made once per process, kept for its life.
const GuardMethod& guardMethod()
{
    static const GuardMethod made = [] {
        GuardMethod guard;
        guard.type = BIO_get_new_index() | BIO_TYPE_FILTER;
        guard.method = BIO_meth_new(guard.type, "KalvoraV5 upload write guard");
        if (guard.method
            && (!BIO_meth_set_write(guard.method, guardWrite) || !BIO_meth_set_ctrl(guard.method, guardControl)
                || !BIO_meth_set_create(guard.method, guardCreate)
                || !BIO_meth_set_destroy(guard.method, guardDestroy))) {
            BIO_meth_free(guard.method);
            guard.method = nullptr;
        }
        return guard;
    }();
    return made;
}

// Puts the guard in front of the output of the request's TLS connection (at
// once when it has one already), armed for this request. Only where libcurl
// runs on the OpenSSL this program is linked with.
void guardWrites(CURL* easy, curl_socket_t socket)
{
    const GuardMethod& guard = guardMethod();
    curl_tlssessioninfo* session = nullptr;
    if (!guard.method || socket == CURL_SOCKET_BAD || curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &session) != CURLE_OK
        || !session || session->backend != CURLSSLBACKEND_OPENSSL || !session->internals)
        return;
    SSL* ssl = static_cast<SSL*>(session->internals);
    BIO* output = SSL_get_wbio(ssl);
    if (!output)
        return;
    if (BIO_method_type(output) == guard.type) {
        auto* state = static_cast<WriteGuard*>(BIO_get_data(output));
        state->socket = socket;
        state->armed = true;
        return;
    }
    BIO* bio = BIO_new(guard.method);
    if (!bio)
        return;
    BIO_set_data(bio, new WriteGuard{socket, true});
    // The guard's chain holds the output from now on; the connection's
    // hold on it goes to the guard.
    BIO_up_ref(output);
    BIO_push(bio, output);
    SSL_set0_wbio(ssl, bio);
}

} // namespace

// --- libcurl's callbacks; they only take note, the signals come later ------

struct UploadReplyCallbacks
{
    static size_t read(char* buffer, size_t size, size_t count, void* transfer)
    {
        UploadReply* reply = replyOf(transfer);
        if (!reply || reply->done)
            return CURL_READFUNC_ABORT;
        return reply->nextPiece(buffer, size * count);
    }

    static int seek(void* transfer, curl_off_t offset, int origin)
    {
        UploadReply* reply = replyOf(transfer);
        if (!reply || reply->done || origin != SEEK_SET)
            return CURL_SEEKFUNC_FAIL;
        return reply->rewindBody(qint64(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
    }

    static size_t header(char* buffer, size_t size, size_t count, void* transfer)
    {
        UploadReply* reply = replyOf(transfer);
        const size_t length = size * count;
        if (!reply || reply->done)
            return 0;
        reply->headBytes += qint64(length);
        if (reply->headBytes > UploadReply::kMaxHeadBytes) {
            reply->stop(UploadReply::ProtocolFailure,
                        QStringLiteral("The server's reply has a header section that is too long"));
            return 0;
        }
        return reply->takeHeaderLine(buffer, length) ? length : 0;
    }

    static size_t write(char* buffer, size_t size, size_t count, void* transfer)
    {
        UploadReply* reply = replyOf(transfer);
        if (!reply || reply->done)
            return 0;
        return reply->takeBody(buffer, size * count);
    }

    static int progress(void* transfer, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
    {
        UploadReply* reply = replyOf(transfer);
        if (!reply || reply->done)
            return 1;
        if (uploaded > reply->uploaded) {
            reply->uploaded = uploaded;
            if (reply->curl)
                reply->curl->notify(reply);
        }
        return 0;
    }

    // The connection is there (made or kept), the request not yet sent.
    static int prereq(void* data, char*, char* localIp, int, int localPort)
    {
        auto* transfer = static_cast<UploadTransfer*>(data);
        UploadReply* reply = transfer->reply;
        if (!reply || reply->done || !reply->curl)
            return CURL_PREREQFUNC_ABORT;
        long connects = 0;
        if (curl_easy_getinfo(transfer->easy, CURLINFO_NUM_CONNECTS, &connects) != CURLE_OK)
            return CURL_PREREQFUNC_ABORT;
        // (libcurl itself may have sent the request once more already, on
        // a new connection, when its kept one broke at once.)
        reply->reusedConnection = connects == 0;
        transfer->connection = reply->curl->socketAt(localIp, localPort);
        if (reply->https && reply->trust && reply->trust->backend() == UploadTrust::Backend::OwnOpenSsl)
            guardWrites(transfer->easy, transfer->connection);
        if (reply->reusedConnection) {
            // A kept connection on which the server has written since its
            // last answer: what is waiting there is no answer to this
            // request. The connection is closed (libcurl closes the
            // connection of a request a callback broke off), the request sent
            // on a new one. (Not one of ours: libcurl's own checks decide.)
            if (UploadCurl::hasInput(transfer->connection)) {
                transfer->stoppedBeforeSending = true;
                return CURL_PREREQFUNC_ABORT;
            }
            return CURL_PREREQFUNC_OK;
        }
        // A connection made for this request: its handshake is new.
        if (reply->https) {
            reply->connectedAnew = true;
            reply->curl->notify(reply);
        }
        return CURL_PREREQFUNC_OK;
    }
};

UploadReply::UploadReply(UploadAccessManager* manager, QNetworkAccessManager::Operation op,
                         const QNetworkRequest& request, QIODevice* body, const QNetworkProxy& proxy)
    : QNetworkReply(manager)
    , owner(manager)
    , curl(manager->curl)
    , body(body)
    , proxy(proxy)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(op);
    QIODevice::open(QIODevice::ReadOnly);
    https = request.url().scheme().toLower() == QLatin1String("https");
    if (https)
        ssl = request.sslConfiguration();
    setAttribute(QNetworkRequest::ConnectionEncryptedAttribute, https);
    bodyStart = body->pos();
    bodyTotal = body->size() - bodyStart;
    QMetaObject::invokeMethod(this, &UploadReply::start, Qt::QueuedConnection);
}

UploadReply::~UploadReply()
{
    letGo();
}

void UploadReply::letGo()
{
    if (!transfer)
        return;
    UploadTransfer* own = std::exchange(transfer, nullptr);
    own->reply = nullptr;
    if (curl)
        curl->release(own);
}

void UploadReply::start()
{
    if (done || started)
        return; // aborted before it began
    started = true;
    if (!owner || !curl) {
        finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
        return;
    }
    if (https && !trust) {
        trust = UploadTrust::current();
        if (!trust->ready()) {
            // The store is being read on its own thread; the event loop goes
            // on meanwhile.
            auto* watcher = new QFutureWatcher<void>(this);
            connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
                watcher->deleteLater();
                started = false;
                start();
            });
            watcher->setFuture(trust->loaded());
            return;
        }
    }
    if (!setUp()) {
        letGo();
        finishWith(UnknownNetworkError, QStringLiteral("The request could not be prepared"));
        return;
    }
    emit socketStartedConnecting();
    if (done || !curl || !transfer)
        return;
    if (!curl->start(transfer)) {
        const QString why = curl->lastError();
        letGo();
        finishWith(UnknownNetworkError, QStringLiteral("The request could not be started: ") + why);
    }
}

bool UploadReply::setUp()
{
    CURL* easy = curl_easy_init();
    if (!easy)
        return false;
    transfer = new UploadTransfer;
    transfer->easy = easy;
    transfer->reply = this;
    void* data = transfer;

    const QNetworkRequest& req = request();
    const QUrl target = req.url();
    bool ok = curl->prepare(easy) && curl_easy_setopt(easy, CURLOPT_PRIVATE, data) == CURLE_OK;
    auto set = [&ok, easy](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK;
    };
    set(CURLOPT_URL, target.toEncoded(QUrl::RemoveFragment).constData());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, transfer->errorText);
    set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_TCP_NODELAY, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);

    // The body, streamed.
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodyTotal));
    set(CURLOPT_READFUNCTION, &UploadReplyCallbacks::read);
    set(CURLOPT_READDATA, data);
    set(CURLOPT_SEEKFUNCTION, &UploadReplyCallbacks::seek);
    set(CURLOPT_SEEKDATA, data);
    set(CURLOPT_UPLOAD_BUFFERSIZE, kUploadPiece);

    // The answer.
    set(CURLOPT_HEADERFUNCTION, &UploadReplyCallbacks::header);
    set(CURLOPT_HEADERDATA, data);
    set(CURLOPT_WRITEFUNCTION, &UploadReplyCallbacks::write);
    set(CURLOPT_WRITEDATA, data);
    set(CURLOPT_MAXFILESIZE_LARGE, curl_off_t(kMaxBodyBytes));
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &UploadReplyCallbacks::progress);
    set(CURLOPT_XFERINFODATA, data);
    set(CURLOPT_PREREQFUNCTION, &UploadReplyCallbacks::prereq);
    set(CURLOPT_PREREQDATA, data);

    // The request's own headers; libcurl adds Host and Content-Length and
    // leaves out what it would add of its own accord.
    bool hasAccept = false;
    bool hasType = false;
    QByteArrayList lines;
    for (const QByteArray& name : req.rawHeaderList()) {
        if (framingHeader(name))
            continue;
        const QByteArray value = req.rawHeader(name);
        if (value.contains('\r') || value.contains('\n'))
            continue;
        hasAccept = hasAccept || qstricmp(name.constData(), "accept") == 0;
        hasType = hasType || qstricmp(name.constData(), "content-type") == 0;
        // "Name;" sends a header with an empty value.
        lines.append(value.isEmpty() ? name + ';' : name + ": " + value);
    }
    if (!hasAccept)
        lines.append("Accept:");
    if (!hasType)
        lines.append("Content-Type:");
    lines.append("Connection: keep-alive");
    lines.append("Expect:");
    for (const QByteArray& line : std::as_const(lines)) {
        curl_slist* longer = curl_slist_append(transfer->headers, line.constData());
        ok = ok && longer;
        if (longer)
            transfer->headers = longer;
    }
    set(CURLOPT_HTTPHEADER, transfer->headers);

    // TLS: the server's certificate and name verified always, against
    // libcurl's own store and the program's extra authorities.
    if (https) {
        transfer->trust = trust;
        UploadEasyOptions options(easy);
        ok = ok && transfer->trust->apply(options);
        x509Results = transfer->trust->backend() == UploadTrust::Backend::OwnOpenSsl
                      || transfer->trust->backend() == UploadTrust::Backend::OtherOpenSsl;
        const QSsl::SslProtocol protocol = ssl.protocol();
        const bool tls13 = protocol == QSsl::TlsV1_3 || protocol == QSsl::TlsV1_3OrLater;
        set(CURLOPT_SSLVERSION, long(tls13 ? CURL_SSLVERSION_TLSv1_3 : CURL_SSLVERSION_TLSv1_2));
    }

    // The proxy Qt's stack would take, never one of libcurl's own choice.
    viaProxy = proxy.type() != QNetworkProxy::NoProxy;
    // Qt has decided: libcurl's own reading of no_proxy must not undo it.
    set(CURLOPT_NOPROXY, "");
    if (viaProxy) {
        set(CURLOPT_PROXY, proxyAddress(proxy).constData());
        set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!proxy.user().isEmpty()) {
            set(CURLOPT_PROXYUSERNAME, proxy.user().toUtf8().constData());
            set(CURLOPT_PROXYPASSWORD, proxy.password().toUtf8().constData());
        }
    } else {
        set(CURLOPT_PROXY, "");
    }
    return ok;
}

size_t UploadReply::nextPiece(char* buffer, size_t size)
{
    size_t length = 0;
    if (!held.isEmpty()) {
        length = qMin(size, size_t(held.size()));
        std::memcpy(buffer, held.constData(), length);
        held.remove(0, qsizetype(length));
    } else {
        length = readBody(buffer, size);
        if (length == 0 || length == CURL_READFUNC_PAUSE || length == CURL_READFUNC_ABORT)
            return length;
    }
    // Once the answer's head has begun, libcurl reads the answer as it
    // comes; what follows on the connection is no early answer, and an end
    // of it is no end without one (a server may close its sending half
    // behind its answer and still take the body).
    if (headBytes > 0 || !transfer)
        return length;
    switch (UploadCurl::inputOf(transfer->connection)) {
    case UploadCurl::Input::None:
        return length;
    case UploadCurl::Input::Data:
        // The server has written before it has the whole body (an early
        // answer, perhaps with its reset right behind): libcurl reads that
        // first, the piece waits (see the write guard above).
        held.prepend(buffer, qsizetype(length));
        waitingForAnswer = true;
        return CURL_READFUNC_PAUSE;
    case UploadCurl::Input::End:
        break;
    }
    // The server has closed its side without an answer (what it wrote
    // before, libcurl has read): none can come on this connection, however
    // much of the body still goes. The request ends at once; a kept
    // connection may have been closed just as it was taken up again, and
    // the request goes once more on a new one.
    if (reusedConnection && !sentAgain)
        transfer->stoppedBeforeSending = true;
    else
        stop(RemoteHostClosedError, QStringLiteral("The server closed the connection without an answer"));
    return CURL_READFUNC_ABORT;
}

size_t UploadReply::readBody(char* buffer, size_t size)
{
    if (!body) {
        stop(ContentReSendError, QStringLiteral("The data of the request is gone"));
        return CURL_READFUNC_ABORT;
    }
    const qint64 want = qMin<qint64>(qint64(size), bodyTotal - bodyRead);
    if (want <= 0)
        return 0;
    const qint64 got = body->read(buffer, want);
    if (got < 0 || (got == 0 && body->atEnd())) {
        stop(UnknownContentError,
             QStringLiteral("The data of the request ended after %1 of %2 bytes").arg(bodyRead).arg(bodyTotal));
        return CURL_READFUNC_ABORT;
    }
    if (got == 0) {
        // Nothing to hand over yet: libcurl waits until the device has more.
        if (!paused) {
            paused = true;
            connect(
                body, &QIODevice::readyRead, this,
                [this] {
                    if (!paused)
                        return;
                    paused = false;
                    if (body)
                        body->disconnect(this);
                    if (curl && transfer && !done)
                        curl->resume(transfer);
                },
                Qt::QueuedConnection);
        }
        return CURL_READFUNC_PAUSE;
    }
    bodyRead += got;
    return size_t(got);
}

bool UploadReply::rewindBody(qint64 offset)
{
    if (!body || offset < 0 || offset > bodyTotal)
        return false;
    const qint64 position = bodyStart + qint64(offset);
    const bool rewound = position == 0 ? body->reset() : body->seek(position);
    if (!rewound) {
        stop(ContentReSendError, QStringLiteral("The data of the request cannot be sent again"));
        return false;
    }
    bodyRead = qint64(offset);
    held.clear();
    waitingForAnswer = false;
    return true;
}

bool UploadReply::takeHeaderLine(const char* line, size_t length)
{
    if (headDone)
        return true; // a trailer, left aside (bounded with the head)
    if (atStatusLine) {
        // libcurl has read the status line ("HTTP/1.1 200 OK"); what
        // follows the code is the reason phrase.
        atStatusLine = false;
        const QList<QByteArray> words = QByteArray(line, qsizetype(length)).trimmed().split(' ');
        reason = words.mid(2).join(' ');
        return true;
    }
    if (length <= 2 && (line[0] == '\r' || line[0] == '\n')) {
        endOfHead();
        return !done && stopCode == NoError;
    }
    return true; // a header field, which libcurl keeps for endOfHead
}

void UploadReply::endOfHead()
{
    long code = 0;
    curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &code);
    statusCode = int(code);
    if (statusCode < 200) {
        if (statusCode == 101) {
            stop(ProtocolFailure, QStringLiteral("The server switched to a protocol that was not asked for"));
            return;
        }
        // An interim answer ("100 Continue"); the final one follows.
        atStatusLine = true;
        reason.clear();
        return;
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, statusCode);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);
    // The fields of the final answer as libcurl has taken them apart (folded
    // lines joined); a field that comes more than once is one list, as with
    // Qt's stack.
    QList<QByteArray> names;
    QList<QByteArray> values;
    curl_header* field = nullptr;
    while ((field = curl_easy_nextheader(transfer->easy, CURLH_HEADER, -1, field))) {
        const QByteArray name(field->name);
        const QByteArray value = QByteArray(field->value).trimmed();
        qsizetype at = 0;
        while (at < names.size() && qstricmp(names.at(at).constData(), name.constData()) != 0)
            ++at;
        if (at == names.size()) {
            names.append(name);
            values.append(value);
            continue;
        }
        const bool cookie = qstricmp(name.constData(), "set-cookie") == 0;
        values[at] += (cookie ? "\n" : ", ") + value;
    }
    QByteArray length;
    for (qsizetype i = 0; i < names.size(); ++i) {
        setRawHeader(names.at(i), values.at(i));
        if (qstricmp(names.at(i).constData(), "content-length") == 0)
            length = values.at(i);
    }
    if (!length.isEmpty()) {
        // Digits only, and repeated lengths agree ("12, 12"); libcurl reads
        // the number up to the first character that is none.
        qint64 value = -1;
        for (const QByteArray& token : tokens(length)) {
            bool ok = !token.isEmpty();
            for (const char c : token)
                ok = ok && c >= '0' && c <= '9';
            const qint64 n = ok ? token.toLongLong(&ok) : -1;
            if (!ok || (value >= 0 && n != value)) {
                stop(ProtocolFailure, QStringLiteral("The server's reply has an invalid Content-Length"));
                return;
            }
            value = n;
        }
        expected = value;
    }
    headDone = true;
    metaDataNews = true;
    if (curl)
        curl->notify(this);
}

size_t UploadReply::takeBody(const char* data, size_t size)
{
    if (received + qint64(size) > kMaxBodyBytes) {
        stop(ProtocolFailure, QStringLiteral("The server's reply is longer than %1 bytes").arg(kMaxBodyBytes));
        return 0;
    }
    if (readPos > 0 && readPos == buffer.size()) {
        buffer.clear();
        readPos = 0;
    }
    buffer.append(data, qsizetype(size));
    received += qint64(size);
    bodyNews = true;
    if (curl)
        curl->notify(this);
    return size;
}

// --- the end ---------------------------------------------------------------

void UploadReply::stop(NetworkError code, const QString& text)
{
    if (stopCode != NoError)
        return;
    stopCode = code;
    stopText = text;
}

bool UploadReply::transferEnded()
{
    if (ended || done || !transfer)
        return false;
    CURL* easy = transfer->easy;
    // A kept connection that failed before any byte of the answer came: the
    // request goes once more at once, on a new connection, its body from the
    // start.
    if (connectionLost(*transfer) && reusedConnection && headBytes == 0 && !sentAgain && stopCode == NoError) {
        sentAgain = true;
        reusedConnection = false;
        transfer->stoppedBeforeSending = false;
        transfer->errorText[0] = '\0';
        // A new handle with the same options, so that nothing of the broken
        // attempt carries over.
        CURL* again = curl_easy_duphandle(easy);
        if (again && rewindBody(0) && curl_easy_setopt(again, CURLOPT_FRESH_CONNECT, 1L) == CURLE_OK) {
            curl_easy_cleanup(easy);
            transfer->easy = again;
            return true;
        }
        if (again)
            curl_easy_cleanup(again);
    }
    ended = true;
    const CURLcode code = transfer->result;
    curlResult = int(code);
    curlText = QString::fromLocal8Bit(transfer->errorText);
    if (curlText.isEmpty())
        curlText = QString::fromLatin1(curl_easy_strerror(code));
    if (!headDone) {
        // A status libcurl has read before the connection broke (a server
        // that refused the request and reset the connection at once).
        long code = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 400)
            statusCode = int(code);
    }
    verifyResult = UploadCurl::verifyResultFunction(easy);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osError);
    curl_off_t sent = 0;
    if (code == CURLE_OK && curl_easy_getinfo(easy, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK)
        uploaded = qMax<qint64>(uploaded, qint64(sent));
    // The connection has gone back to the multi handle; the handle is not
    // needed.
    letGo();
    if (curl)
        curl->notify(this);
    return false;
}

void UploadReply::deliver()
{
    if (done)
        return;
    const QPointer<UploadReply> alive(this);
    auto gone = [&alive] { return !alive || alive->done; };
    if (connectedAnew) {
        connectedAnew = false;
        emit encrypted();
        if (gone())
            return;
    }
    if (uploaded > uploadReported) {
        uploadReported = uploaded;
        emit uploadProgress(uploaded, bodyTotal);
        if (gone())
            return;
        if (uploaded >= bodyTotal && !requestSentReported) {
            requestSentReported = true;
            emit requestSent();
            if (gone())
                return;
        }
    }
    if (metaDataNews) {
        metaDataNews = false;
        emit metaDataChanged();
        if (gone())
            return;
    }
    if (bodyNews) {
        bodyNews = false;
        emit readyRead();
        if (gone())
            return;
        emit downloadProgress(received, expected);
        if (gone())
            return;
    }
    if (!ended)
        return;

    // Why the request ended.
    const auto result = CURLcode(curlResult);
    if (stopCode != NoError) {
        finishWith(stopCode, stopText);
        return;
    }
    // A final status read before the connection broke counts as the answer
    // even where the rest of its head was lost with the connection.
    const bool answered = statusCode >= 200 && (headDone || statusCode >= 400);
    // A server that has answered with an error and then closed (perhaps
    // while the body was still on its way) has given its verdict.
    const bool closedAfterAnswer = answered && statusCode >= 400
                                   && (result == CURLE_SEND_ERROR || result == CURLE_RECV_ERROR
                                       || result == CURLE_PARTIAL_FILE || result == CURLE_GOT_NOTHING);
    if (result == CURLE_OK || closedAfterAnswer) {
        if (!headDone)
            setAttribute(QNetworkRequest::HttpStatusCodeAttribute, statusCode);
        const NetworkError code = statusError(statusCode);
        if (code == NoError) {
            finishWith(NoError, QString());
            return;
        }
        finishWith(code, QStringLiteral("Error transferring %1 - server replied: %2")
                             .arg(url().toString(), QString::fromLatin1(reason)));
        return;
    }
    if (sslFailure(result)) {
        const QList<QSslError> errors = sslErrorsOf(verifyResult);
        QStringList reasons;
        for (const QSslError& error : errors)
            reasons.append(error.errorString());
        if (!errors.isEmpty()) {
            emit sslErrors(errors); // reported, never ignored: the request ends
            if (gone())
                return;
        }
        finishWith(SslHandshakeFailedError,
                   QStringLiteral("SSL handshake failed: ") + (reasons.isEmpty() ? curlText : reasons.join(", ")));
        return;
    }
    if (!headDone && headerTooLong(result)) {
        finishWith(ProtocolFailure, QStringLiteral("The server's reply has a header section that is too long"));
        return;
    }
    NetworkError code = UnknownNetworkError;
    switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
        code = HostNotFoundError;
        break;
    case CURLE_COULDNT_RESOLVE_PROXY:
        code = ProxyNotFoundError;
        break;
    case CURLE_COULDNT_CONNECT:
        if (viaProxy)
            code = ProxyConnectionRefusedError;
        else
            code = osError == ECONNREFUSED ? ConnectionRefusedError : UnknownNetworkError;
        break;
    case CURLE_OPERATION_TIMEDOUT:
        code = TimeoutError;
        break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        if (viaProxy && connectCode == 407)
            code = ProxyAuthenticationRequiredError;
        else if (viaProxy && connectCode >= 300)
            code = ProxyConnectionRefusedError;
        else
            code = RemoteHostClosedError;
        break;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_FILESIZE_EXCEEDED:
        code = ProtocolFailure;
        break;
    case CURLE_SEND_FAIL_REWIND:
        code = ContentReSendError;
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        code = OperationCanceledError;
        break;
    default:
        break;
    }
    if (result == CURLE_FILESIZE_EXCEEDED)
        curlText = QStringLiteral("The server's reply is longer than %1 bytes").arg(kMaxBodyBytes);
    finishWith(code, curlText);
}

void UploadReply::finishWith(NetworkError code, const QString& text)
{
    if (done)
        return;
    done = true;
    if (code != NoError) {
        setError(code, text);
        emit errorOccurred(code);
    }
    setFinished(true);
    emit finished();
}

QList<QSslError> UploadReply::sslErrorsOf(long verify) const
{
    // OpenSSL's verification results as Qt names them; another backend's
    // results mean something else.
    QSslError::SslError error = QSslError::UnspecifiedError;
    if (!x509Results)
        return CURLcode(curlResult) == CURLE_PEER_FAILED_VERIFICATION ? QList<QSslError>{QSslError(error)}
                                                                      : QList<QSslError>{};
    switch (verify) {
    case X509_V_OK:
    case X509_V_ERR_UNSPECIFIED:
    case X509_V_ERR_HOSTNAME_MISMATCH:
        // A certificate that is good but not for this host: libcurl checks
        // the name itself after OpenSSL has verified the chain and leaves
        // the result as it was (OK, or unspecified before the check).
        error = QSslError::HostNameMismatch;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        error = QSslError::UnableToGetIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        error = QSslError::UnableToDecryptCertificateSignature;
        break;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        error = QSslError::CertificateSignatureFailed;
        break;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        error = QSslError::CertificateNotYetValid;
        break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        error = QSslError::CertificateExpired;
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        error = QSslError::InvalidNotBeforeField;
        break;
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        error = QSslError::InvalidNotAfterField;
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        error = QSslError::SelfSignedCertificate;
        break;
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        error = QSslError::SelfSignedCertificateInChain;
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        error = QSslError::UnableToGetLocalIssuerCertificate;
        break;
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        error = QSslError::UnableToVerifyFirstCertificate;
        break;
    case X509_V_ERR_CERT_REVOKED:
        error = QSslError::CertificateRevoked;
        break;
    case X509_V_ERR_INVALID_CA:
        error = QSslError::InvalidCaCertificate;
        break;
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        error = QSslError::PathLengthExceeded;
        break;
    case X509_V_ERR_INVALID_PURPOSE:
        error = QSslError::InvalidPurpose;
        break;
    case X509_V_ERR_CERT_UNTRUSTED:
        error = QSslError::CertificateUntrusted;
        break;
    case X509_V_ERR_CERT_REJECTED:
        error = QSslError::CertificateRejected;
        break;
    default:
        break;
    }
    // Only a refused certificate is an SSL error of its own; a handshake
    // that failed otherwise is not.
    if (CURLcode(curlResult) != CURLE_PEER_FAILED_VERIFICATION && error == QSslError::HostNameMismatch)
        return {};
    return {QSslError(error)};
}

void UploadReply::abort()
{
    if (done)
        return;
    // The request is broken off and its connection closed.
    letGo();
    finishWith(OperationCanceledError, QStringLiteral("Operation canceled"));
}

qint64 UploadReply::bytesAvailable() const
{
    return buffer.size() - readPos + QNetworkReply::bytesAvailable();
}

qint64 UploadReply::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, buffer.size() - readPos);
    if (n <= 0)
        return done ? -1 : 0;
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
    configuration = ssl;
}

qintptr UploadReply::socketDescriptor() const
{
    return transfer && transfer->socket != CURL_SOCKET_BAD ? qintptr(transfer->socket) : -1;
}

qint64 UploadReply::bytesAcknowledged() const
{
    if (!transfer || done || ended)
        return -1;
    return UploadCurl::acknowledgedBytes(transfer->connection);
}

qint64 UploadReply::bytesUnacknowledged() const
{
    if (!transfer || done || ended)
        return -1;
    return UploadCurl::unacknowledgedBytes(transfer->connection);
}

bool UploadReply::bodyHandedOver() const
{
    // Given to libcurl is as good as given to the connection: libcurl may
    // have written it. What it holds back for an early answer was not.
    return started && bodyRead - qint64(held.size()) >= bodyTotal;
}
