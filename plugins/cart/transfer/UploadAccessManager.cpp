#include "UploadAccessManager.h"

#include "UploadReply.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <mutex>

#include <poll.h>

namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The folders in which the system keeps its authorities under their hashed
// names, looked up as a handshake needs them: the folders Qt's own TLS reads
// the system's authorities from on demand.
QByteArray systemAuthorityFolders()
{
    static const QByteArray folders = [] {
        QByteArrayList found;
        const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]$"));
        for (const char* path : {"/etc/ssl/certs/", "/usr/lib/ssl/certs/", "/usr/share/ssl/", "/usr/local/ssl/",
                                 "/var/ssl/certs/", "/usr/local/ssl/certs/", "/etc/openssl/certs/",
                                 "/opt/openssl/certs/", "/etc/ssl/"}) {
            QDirIterator it(QString::fromLatin1(path), QDir::Files);
            while (it.hasNext()) {
                if (hashed.match(it.next().section(QLatin1Char('/'), -1)).hasMatch()) {
                    found.append(QByteArray(path));
                    break;
                }
            }
        }
        return found.join(':');
    }();
    return folders;
}

// The system's authorities as one PEM text, read once per process: where
// there are no such folders.
const QByteArray& systemAuthorityPem()
{
    static const QByteArray pem = [] {
        QByteArray all;
        const QList<QSslCertificate> list = QSslConfiguration::systemCaCertificates();
        for (const QSslCertificate& certificate : list)
            all += certificate.toPem();
        return all;
    }();
    return pem;
}

// The system's authorities, read once per process.
const QSet<QSslCertificate>& systemAuthoritySet()
{
    static const QSet<QSslCertificate> set = [] {
        const QList<QSslCertificate> list = QSslConfiguration::systemCaCertificates();
        return QSet<QSslCertificate>(list.begin(), list.end());
    }();
    return set;
}

} // namespace

UploadAccessManager::UploadAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    initCurl();
    curlTimer.setSingleShot(true);
    connect(&curlTimer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

UploadAccessManager::~UploadAccessManager()
{
    // The replies are deleted with the manager; their requests end here.
    const QList<UploadReply*> replies = findChildren<UploadReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (UploadReply* reply : replies)
        reply->letGo();
    for (UploadTransfer* transfer : std::as_const(doomed))
        destroy(transfer);
    doomed.clear();
    if (multi) {
        ++busy;
        curl_multi_cleanup(multi);
        multi = nullptr;
    }
    for (const Watch& watch : std::as_const(watches)) {
        delete watch.read;
        delete watch.write;
    }
    watches.clear();
}

bool UploadAccessManager::proxyFor(const QUrl& url, QNetworkProxy* proxy) const
{
    QList<QNetworkProxy> proxies;
    if (this->proxy().type() != QNetworkProxy::DefaultProxy)
        proxies = {this->proxy()};
    else if (proxyFactory())
        proxies = proxyFactory()->queryProxy(QNetworkProxyQuery(url));
    else
        proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    // Qt's stack takes the first proxy of the list (an empty one: none).
    QNetworkProxy first = proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.constFirst();
    if (first.type() == QNetworkProxy::DefaultProxy)
        first = QNetworkProxy::applicationProxy();
    if (first.type() == QNetworkProxy::DefaultProxy)
        first = QNetworkProxy(QNetworkProxy::NoProxy);
    switch (first.type()) {
    case QNetworkProxy::NoProxy:
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::Socks5Proxy:
        *proxy = first;
        return first.type() == QNetworkProxy::NoProxy || !first.hostName().isEmpty();
    default:
        return false;
    }
}

bool UploadAccessManager::sendsItself(Operation op, const QNetworkRequest& request, QIODevice* outgoingData) const
{
    if (op != PostOperation || !outgoingData || !outgoingData->isReadable() || outgoingData->isSequential())
        return false;
    const QUrl url = request.url();
    const QString scheme = url.scheme().toLower();
    if ((scheme != QLatin1String("https") && scheme != QLatin1String("http")) || url.host().isEmpty()
        || !url.userInfo().isEmpty())
        return false;
    // Cookies stay with the standard stack, which knows what to do with them.
    if (cookieJar() && !cookieJar()->cookiesForUrl(url).isEmpty())
        return false;
    if (scheme == QLatin1String("https")) {
        // A name other than the host's to verify, or a certificate of our
        // own to show: the standard stack.
        const QSslConfiguration ssl = request.sslConfiguration();
        if (!request.peerVerifyName().isEmpty() || !ssl.localCertificate().isNull() || !ssl.privateKey().isNull())
            return false;
    }
    QNetworkProxy proxy;
    return proxyFor(url, &proxy);
}

QNetworkReply* UploadAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                  QIODevice* outgoingData)
{
    if (!sendsItself(op, request, outgoingData))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // QNetworkAccessManager passes the reply's finished, encrypted and
    // sslErrors on as its own signals.
    return new UploadReply(this, op, request, outgoingData);
}

QByteArray UploadAccessManager::authorityFolders()
{
    return systemAuthorityFolders();
}

QByteArray UploadAccessManager::authorities(const QList<QSslCertificate>& configured)
{
    if (caReady && caFor == configured)
        return caPem;
    // The system's store is read from its folders where it has them (a whole
    // store parsed for every connection costs more than the handshake).
    caPem = systemAuthorityFolders().isEmpty() ? systemAuthorityPem() : QByteArray();
    // The system's authorities are in already; the program's configuration
    // names them beside its extra one.
    QSet<QSslCertificate> seen = systemAuthoritySet();
    for (const QSslCertificate& certificate : configured) {
        if (certificate.isNull() || seen.contains(certificate))
            continue;
        seen.insert(certificate);
        caPem += certificate.toPem();
    }
    caFor = configured;
    caReady = true;
    return caPem;
}

void UploadAccessManager::start(UploadTransfer* transfer)
{
    if (!multi) {
        multi = curl_multi_init();
        curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &UploadAccessManager::onSocket);
        curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &UploadAccessManager::onTimer);
        curl_multi_setopt(multi, CURLMOPT_TIMERDATA, this);
    }
    ++busy;
    const CURLMcode added = curl_multi_add_handle(multi, transfer->easy);
    --busy;
    transfer->inMulti = added == CURLM_OK;
    if (!transfer->inMulti && transfer->reply)
        transfer->reply->transferEnded(CURLE_FAILED_INIT);
    afterCurl();
}

void UploadAccessManager::release(UploadTransfer* transfer)
{
    if (!transfer)
        return;
    transfer->reply = nullptr;
    if (busy > 0) {
        if (!doomed.contains(transfer))
            doomed.append(transfer);
        return;
    }
    destroy(transfer);
}

void UploadAccessManager::destroy(UploadTransfer* transfer)
{
    if (transfer->inMulti && multi) {
        ++busy;
        curl_multi_remove_handle(multi, transfer->easy);
        --busy;
    }
    transfer->inMulti = false;
    curl_easy_cleanup(transfer->easy);
    curl_slist_free_all(transfer->headers);
    delete transfer;
}

void UploadAccessManager::resume(UploadTransfer* transfer)
{
    if (!transfer || !transfer->inMulti)
        return;
    ++busy;
    curl_easy_pause(transfer->easy, CURLPAUSE_CONT);
    --busy;
    afterCurl();
}

void UploadAccessManager::notify(UploadReply* reply)
{
    for (const QPointer<UploadReply>& known : std::as_const(news)) {
        if (known == reply)
            return;
    }
    news.append(reply);
}

int UploadAccessManager::onSocket(CURL* easy, curl_socket_t socket, int what, void* manager, void*)
{
    UploadTransfer* transfer = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer) == CURLE_OK && transfer)
        transfer->socket = what == CURL_POLL_REMOVE ? CURL_SOCKET_BAD : socket;
    static_cast<UploadAccessManager*>(manager)->watch(socket, what);
    return 0;
}

int UploadAccessManager::onTimer(CURLM*, long timeoutMs, void* manager)
{
    auto* self = static_cast<UploadAccessManager*>(manager);
    if (timeoutMs < 0)
        self->curlTimer.stop();
    else
        self->curlTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

void UploadAccessManager::watch(curl_socket_t socket, int what)
{
    Watch& watch = watches[socket];
    // A notifier may be the one whose signal is being handled: switched off
    // now, deleted later.
    auto retire = [](QSocketNotifier*& notifier) {
        if (!notifier)
            return;
        notifier->setEnabled(false);
        notifier->disconnect();
        notifier->deleteLater();
        notifier = nullptr;
    };
    if (what == CURL_POLL_REMOVE) {
        retire(watch.read);
        retire(watch.write);
        watches.remove(socket);
        return;
    }
    const bool wantRead = what & CURL_POLL_IN;
    const bool wantWrite = what & CURL_POLL_OUT;
    if (wantRead && !watch.read) {
        watch.read = new QSocketNotifier(qintptr(socket), QSocketNotifier::Read, this);
        connect(watch.read, &QSocketNotifier::activated, this, [this, socket] { socketReady(socket, true); });
    }
    if (wantWrite && !watch.write) {
        watch.write = new QSocketNotifier(qintptr(socket), QSocketNotifier::Write, this);
        connect(watch.write, &QSocketNotifier::activated, this, [this, socket] { socketReady(socket, false); });
    }
    if (watch.read)
        watch.read->setEnabled(wantRead);
    if (watch.write)
        watch.write->setEnabled(wantWrite);
}

void UploadAccessManager::socketReady(curl_socket_t socket, bool readable)
{
    int events = readable ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
    // What else the socket has: an answer that has come while the body is
    // being sent is read before libcurl writes on (a server that answers
    // early and closes would otherwise turn its answer into a failed write).
    pollfd state{socket, short(POLLIN | POLLOUT), 0};
    if (::poll(&state, 1, 0) > 0) {
        if (state.revents & (POLLIN | POLLHUP | POLLERR))
            events |= CURL_CSELECT_IN;
        if (state.revents & POLLOUT)
            events |= CURL_CSELECT_OUT;
    }
    act(socket, events);
}

void UploadAccessManager::act(curl_socket_t socket, int events)
{
    if (!multi)
        return;
    int running = 0;
    ++busy;
    curl_multi_socket_action(multi, socket, events, &running);
    --busy;
    afterCurl();
}

void UploadAccessManager::afterCurl()
{
    if (busy > 0 || !multi)
        return;
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL* easy = message->easy_handle;
        const CURLcode result = message->data.result;
        UploadTransfer* transfer = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer);
        if (!transfer)
            continue;
        // The connection goes back to the multi handle's cache.
        ++busy;
        curl_multi_remove_handle(multi, easy);
        --busy;
        transfer->inMulti = false;
        if (transfer->reply)
            transfer->reply->transferEnded(result);
    }
    const QList<UploadTransfer*> gone = std::exchange(doomed, {});
    for (UploadTransfer* transfer : gone)
        destroy(transfer);
    // Signals last, with libcurl out of the way: a slot may start, abort or
    // delete requests.
    while (!news.isEmpty()) {
        const QPointer<UploadReply> reply = news.takeFirst();
        if (reply)
            reply->deliver();
    }
}
