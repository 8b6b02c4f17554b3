#include "UploadAccessManager.h"

#include "UploadCurl.h"
#include "UploadReply.h"
#include "UploadTrust.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslKey>
#include <QDebug>
#include <QUrl>

UploadAccessManager::UploadAccessManager(QObject* parent)
    : QNetworkAccessManager(parent)
{
    const CURLcode ready = UploadCurl::globalInitFunction(CURL_GLOBAL_DEFAULT);
    if (ready != CURLE_OK) {
        qWarning() << "Upload: libcurl laesst sich nicht einrichten (" << curl_easy_strerror(ready)
                   << "); die Bilder gehen ueber Qt";
    } else {
        curlInitialised = true;
        curl = new UploadCurl(this);
        // Where libcurl's store must be read, that begins now, beside this
        // thread, before the first request needs it.
        UploadTrust::current();
    }
}

UploadAccessManager::~UploadAccessManager()
{
    // The replies are deleted with the manager; their requests end here.
    const QList<UploadReply*> replies = findChildren<UploadReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (UploadReply* reply : replies)
        reply->letGo();
    delete curl;
    curl = nullptr;
    if (curlInitialised)
        curl_global_cleanup();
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
    QNetworkProxy proxy;
    return route(op, request, outgoingData, &proxy);
}

bool UploadAccessManager::route(Operation op, const QNetworkRequest& request, QIODevice* outgoingData,
                                QNetworkProxy* proxy) const
{
    if (!curl || op != PostOperation || !outgoingData || !outgoingData->isReadable() || outgoingData->isSequential())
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
        // Authorities of the request's own, not the program's: the standard
        // stack, which trusts them alone.
        if (ssl.caCertificates() != QSslConfiguration::defaultConfiguration().caCertificates())
            return false;
    }
    return proxyFor(url, proxy);
}

QNetworkReply* UploadAccessManager::createRequest(Operation op, const QNetworkRequest& request,
                                                  QIODevice* outgoingData)
{
    QNetworkProxy proxy;
    if (!route(op, request, outgoingData, &proxy))
        return QNetworkAccessManager::createRequest(op, request, outgoingData);
    // QNetworkAccessManager passes the reply's finished, encrypted and
    // sslErrors on as its own signals.
    return new UploadReply(this, op, request, outgoingData, proxy);
}
