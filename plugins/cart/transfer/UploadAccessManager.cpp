#include "UploadAccessManager.h"

#include "UploadReply.h"

#include <QAbstractSocket>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QUrl>

bool UploadConnectionKey::operator==(const UploadConnectionKey& other) const
{
    return scheme == other.scheme && host == other.host && port == other.port && ssl == other.ssl;
}

UploadAccessManager::UploadAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
}

UploadAccessManager::~UploadAccessManager()
{
    dropConnection();
}

namespace {

// True when no proxy stands between this process and url.
bool direct(const QNetworkAccessManager& manager, const QUrl& url)
{
    if (manager.proxy().type() != QNetworkProxy::DefaultProxy)
        return manager.proxy().type() == QNetworkProxy::NoProxy;
    if (manager.proxyFactory())
        return false;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() == QNetworkProxy::NoProxy)
            continue;
        if (proxy.type() == QNetworkProxy::DefaultProxy
            && QNetworkProxy::applicationProxy().type() == QNetworkProxy::NoProxy)
            continue;
        return false;
    }
    return true;
}

} // namespace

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
    return direct(*this, url);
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

QAbstractSocket* UploadAccessManager::takeConnection(const UploadConnectionKey& key)
{
    if (!idle || !(idleKey == key))
        return nullptr;
    if (idle->state() != QAbstractSocket::ConnectedState || idle->bytesAvailable() > 0) {
        dropConnection();
        return nullptr;
    }
    QAbstractSocket* socket = idle;
    idle = nullptr;
    socket->disconnect(this);
    return socket;
}

void UploadAccessManager::keepConnection(QAbstractSocket* socket, const UploadConnectionKey& key)
{
    dropConnection();
    socket->setParent(this);
    idle = socket;
    idleKey = key;
    // Closed by the server, failed or talking out of turn: not usable any more.
    auto drop = [this, socket] {
        if (idle == socket)
            dropConnection();
    };
    connect(socket, &QAbstractSocket::disconnected, this, drop);
    connect(socket, &QAbstractSocket::errorOccurred, this, drop);
    connect(socket, &QIODevice::readyRead, this, [socket, drop] {
        if (socket->bytesAvailable() > 0)
            drop();
    });
}

void UploadAccessManager::dropConnection()
{
    QAbstractSocket* socket = idle;
    idle = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
