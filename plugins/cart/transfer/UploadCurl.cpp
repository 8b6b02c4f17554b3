#include "UploadCurl.h"

#include "UploadReply.h"

#include <QSocketNotifier>

#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __linux__
#include <cstddef>
#include <linux/sockios.h> // SIOCOUTQ
#include <linux/tcp.h> // tcp_info with tcpi_bytes_acked (the C library's lacks it)
#include <sys/ioctl.h>
#endif

namespace {

// The local address of socket as libcurl names it in its callbacks.
bool localAddress(curl_socket_t socket, char (&ip)[INET6_ADDRSTRLEN], int* port)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
        *port = ntohs(v4->sin_port);
        return ::inet_ntop(AF_INET, &v4->sin_addr, ip, sizeof ip) != nullptr;
    }
    if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
        *port = ntohs(v6->sin6_port);
        return ::inet_ntop(AF_INET6, &v6->sin6_addr, ip, sizeof ip) != nullptr;
    }
    return false;
}

} // namespace

UploadCurl::PauseFunction UploadCurl::pauseFunction = &curl_easy_pause;
UploadCurl::GlobalInitFunction UploadCurl::globalInitFunction = &curl_global_init;
UploadCurl::VerifyResultFunction UploadCurl::verifyResultFunction = [](CURL* easy) {
    long result = 0;
    curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &result);
    return result;
};

UploadCurl::UploadCurl(QObject* parent)
    : QObject(parent)
{
    curlTimer.setSingleShot(true);
    connect(&curlTimer, &QTimer::timeout, this, [this] { act(CURL_SOCKET_TIMEOUT, 0); });
}

UploadCurl::~UploadCurl()
{
    // Requests still running end here without signals.
    const QList<UploadTransfer*> left = running;
    for (UploadTransfer* transfer : left) {
        if (transfer->reply)
            transfer->reply->letGo(); // frees the transfer
        else if (!doomed.contains(transfer))
            doomed.append(transfer);
    }
    for (UploadTransfer* transfer : std::as_const(doomed))
        destroy(transfer);
    doomed.clear();
    if (multi) {
        ++busy;
        curl_multi_cleanup(multi); // closes the kept connections
        multi = nullptr;
    }
    for (const Watch& watch : std::as_const(watches)) {
        delete watch.read;
        delete watch.write;
    }
    watches.clear();
}

bool UploadCurl::prepare(CURL* easy)
{
    void* self = this;
    return curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &UploadCurl::onSocketOpened) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, self) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &UploadCurl::onSocketClosed) == CURLE_OK
           && curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, self) == CURLE_OK;
}

bool UploadCurl::setUpMulti()
{
    if (multi)
        return true;
    multi = curl_multi_init();
    if (!multi) {
        failure = QStringLiteral("libcurl could not make a multi handle");
        return false;
    }
    void* self = this;
    const bool ok = curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &UploadCurl::onSocket) == CURLM_OK
                    && curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, self) == CURLM_OK
                    && curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &UploadCurl::onTimer) == CURLM_OK
                    && curl_multi_setopt(multi, CURLMOPT_TIMERDATA, self) == CURLM_OK;
    if (!ok) {
        failure = QStringLiteral("libcurl's multi handle could not be set up");
        ++busy;
        curl_multi_cleanup(multi);
        --busy;
        multi = nullptr;
    }
    return ok;
}

bool UploadCurl::start(UploadTransfer* transfer)
{
    if (!setUpMulti())
        return false;
    ++busy;
    const CURLMcode added = curl_multi_add_handle(multi, transfer->easy);
    --busy;
    transfer->inMulti = added == CURLM_OK;
    if (!transfer->inMulti) {
        failure = QString::fromLatin1(curl_multi_strerror(added));
        return false;
    }
    if (!running.contains(transfer))
        running.append(transfer);
    // libcurl has asked for a time-out at once; the request starts from it.
    return true;
}

void UploadCurl::release(UploadTransfer* transfer)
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

void UploadCurl::destroy(UploadTransfer* transfer)
{
    if (transfer->inMulti && multi) {
        ++busy;
        curl_multi_remove_handle(multi, transfer->easy);
        --busy;
    }
    transfer->inMulti = false;
    running.removeOne(transfer);
    curl_easy_cleanup(transfer->easy);
    curl_slist_free_all(transfer->headers);
    delete transfer;
}

void UploadCurl::resume(UploadTransfer* transfer)
{
    if (!transfer || !transfer->inMulti)
        return;
    ++busy;
    const CURLcode resumed = pauseFunction(transfer->easy, CURLPAUSE_CONT);
    --busy;
    if (resumed != CURLE_OK && transfer->reply) {
        // The request cannot go on: it ends with libcurl's reason.
        ++busy;
        curl_multi_remove_handle(multi, transfer->easy);
        --busy;
        transfer->inMulti = false;
        running.removeOne(transfer);
        transfer->result = resumed;
        ended(transfer);
    }
    afterCurl();
}

void UploadCurl::notify(UploadReply* reply)
{
    for (const QPointer<UploadReply>& known : std::as_const(news)) {
        if (known == reply)
            return;
    }
    news.append(reply);
}

curl_socket_t UploadCurl::socketAt(const char* localIp, int localPort) const
{
    for (const curl_socket_t socket : sockets) {
        char ip[INET6_ADDRSTRLEN] = {};
        int port = 0;
        if (localAddress(socket, ip, &port) && port == localPort && std::strcmp(ip, localIp) == 0)
            return socket;
    }
    return CURL_SOCKET_BAD;
}

UploadCurl::Input UploadCurl::inputOf(curl_socket_t socket)
{
    if (socket == CURL_SOCKET_BAD)
        return Input::None;
    pollfd state{socket, POLLIN, 0};
    if (::poll(&state, 1, 0) == 0)
        return Input::None;
    // Readable, closed, broken, or not to be asked: only an orderly end with
    // nothing before it reads as nothing at all.
    char first = 0;
    return ::recv(socket, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 0 ? Input::End : Input::Data;
}

qint64 UploadCurl::acknowledgedBytes(curl_socket_t socket)
{
    if (socket == CURL_SOCKET_BAD)
        return -1;
#ifdef __linux__
    tcp_info info{};
    socklen_t length = sizeof info;
    // A kernel older than the field (4.1) gives a shorter structure.
    if (::getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &length) != 0
        || length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked)
        return -1;
    return qint64(info.tcpi_bytes_acked);
#else
    return -1;
#endif
}

qint64 UploadCurl::unacknowledgedBytes(curl_socket_t socket)
{
    if (socket == CURL_SOCKET_BAD)
        return -1;
#ifdef __linux__
    // For TCP the send queue holds what is not sent yet and what is sent
    // but not acknowledged.
    int queued = 0;
    if (::ioctl(socket, SIOCOUTQ, &queued) != 0 || queued < 0)
        return -1;
    return qint64(queued);
#else
    return -1;
#endif
}

int UploadCurl::onSocket(CURL* easy, curl_socket_t socket, int what, void* self, void*)
{
    UploadTransfer* transfer = nullptr;
    if (easy && curl_easy_getinfo(easy, CURLINFO_PRIVATE, &transfer) == CURLE_OK && transfer)
        transfer->socket = what == CURL_POLL_REMOVE ? CURL_SOCKET_BAD : socket;
    static_cast<UploadCurl*>(self)->watch(socket, what);
    return 0;
}

int UploadCurl::onTimer(CURLM*, long timeoutMs, void* self)
{
    auto* curl = static_cast<UploadCurl*>(self);
    if (timeoutMs < 0)
        curl->curlTimer.stop();
    else
        curl->curlTimer.start(int(qMin<long>(timeoutMs, 24L * 3600 * 1000)));
    return 0;
}

int UploadCurl::onSocketOpened(void* self, curl_socket_t socket, curlsocktype)
{
    static_cast<UploadCurl*>(self)->sockets.insert(socket);
    return CURL_SOCKOPT_OK;
}

int UploadCurl::onSocketClosed(void* self, curl_socket_t socket)
{
    static_cast<UploadCurl*>(self)->sockets.remove(socket);
    return ::close(socket);
}

void UploadCurl::watch(curl_socket_t socket, int what)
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

void UploadCurl::socketReady(curl_socket_t socket, bool readable)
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

void UploadCurl::act(curl_socket_t socket, int events)
{
    if (!multi)
        return;
    // The requests that wait for libcurl to read what their server wrote:
    // this call lets it read (on a time-out libcurl looks at the sockets
    // itself).
    QList<QPointer<UploadReply>> offered;
    for (UploadTransfer* transfer : std::as_const(running)) {
        if (transfer->reply && transfer->reply->waitingForAnswer
            && (socket == CURL_SOCKET_TIMEOUT || (socket == transfer->connection && (events & CURL_CSELECT_IN))))
            offered.append(transfer->reply);
    }
    int running = 0;
    ++busy;
    const CURLMcode acted = curl_multi_socket_action(multi, socket, events, &running);
    --busy;
    // A socket libcurl has given up meanwhile (its notifier fired late) is
    // no failure; anything else leaves the multi handle unusable.
    if (acted != CURLM_OK && acted != CURLM_BAD_SOCKET)
        failAll(QString::fromLatin1(curl_multi_strerror(acted)));
    afterCurl();
    resumeAnswered(offered);
}

void UploadCurl::resumeAnswered(const QList<QPointer<UploadReply>>& offered)
{
    // libcurl has read what there was: it has the answer and stops sending,
    // or the request ended, or it was no answer and the body goes on.
    for (const QPointer<UploadReply>& reply : offered) {
        if (busy > 0)
            return;
        if (!reply || !reply->waitingForAnswer || !reply->transfer || !running.contains(reply->transfer))
            continue;
        reply->waitingForAnswer = false;
        resume(reply->transfer);
    }
}

void UploadCurl::failAll(const QString& text)
{
    failure = text;
    const QList<UploadTransfer*> all = running;
    for (UploadTransfer* transfer : all) {
        if (transfer->inMulti) {
            ++busy;
            curl_multi_remove_handle(multi, transfer->easy);
            --busy;
            transfer->inMulti = false;
        }
        running.removeOne(transfer);
        const QByteArray reason = text.toLocal8Bit().left(CURL_ERROR_SIZE - 1);
        std::memcpy(transfer->errorText, reason.constData(), size_t(reason.size()) + 1);
        transfer->result = CURLE_FAILED_INIT;
        ended(transfer);
    }
}

void UploadCurl::ended(UploadTransfer* transfer)
{
    // The reply may want the request sent once more (on a new connection);
    // where that cannot start, it ends after all.
    if (transfer->reply && transfer->reply->transferEnded() && !start(transfer)) {
        transfer->result = CURLE_FAILED_INIT;
        transfer->reply->transferEnded();
    }
}

void UploadCurl::afterCurl()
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
        running.removeOne(transfer);
        transfer->result = result;
        ended(transfer);
    }
    const QList<UploadTransfer*> gone = std::exchange(doomed, {});
    for (UploadTransfer* transfer : gone)
        destroy(transfer);
    // The signals come from the event loop, with libcurl and this object out
    // of the way: a slot may start, abort or delete requests, or delete the
    // manager and with it this object.
    if (!news.isEmpty() && !deliveryQueued) {
        deliveryQueued = true;
        QMetaObject::invokeMethod(this, &UploadCurl::deliverNews, Qt::QueuedConnection);
    }
}

void UploadCurl::deliverNews()
{
    deliveryQueued = false;
    const QPointer<UploadCurl> alive(this);
    while (alive && !news.isEmpty()) {
        const QPointer<UploadReply> reply = news.takeFirst();
        if (reply)
            reply->deliver();
    }
}
