#include "UploadAccessManager.h"

#include "UploadCurl.h"
#include "UploadReply.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QSslKey>
#include <QUrl>

#include <mutex>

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
    curl = new UploadCurl(this);
}

UploadAccessManager::~UploadAccessManager()
{
    // The replies are deleted with the manager; their requests end here.
    const QList<UploadReply*> replies = findChildren<UploadReply*>(QString(), Qt::FindDirectChildrenOnly);
    for (UploadReply* reply : replies)
        reply->letGo();
    delete curl;
    curl = nullptr;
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
