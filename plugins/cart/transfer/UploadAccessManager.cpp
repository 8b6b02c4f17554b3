#include "UploadAccessManager.h"

#include "UploadCurl.h"
#include "UploadReply.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxyFactory>
#include <QNetworkRequest>
#include <QDir>
#include <QDirIterator>
#include <QFile>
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

// Whether fileName is the hashed name under which the system keeps an
// authority ("5ad8a5d6.0").
bool isHashedName(const QString& fileName)
{
    static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    return hashed.match(fileName).hasMatch();
}

// The folders in which the system keeps its authorities under their hashed
// names, looked up as a handshake needs them: the folders Qt's own TLS reads
// the system's authorities from on demand.
QByteArray systemAuthorityFolders()
{
    static const QByteArray folders = [] {
        QByteArrayList found;
        for (const char* path : {"/etc/ssl/certs/", "/usr/lib/ssl/certs/", "/usr/share/ssl/", "/usr/local/ssl/",
                                 "/var/ssl/certs/", "/usr/local/ssl/certs/", "/etc/openssl/certs/",
                                 "/opt/openssl/certs/", "/etc/ssl/"}) {
            QDirIterator it(QString::fromLatin1(path), QDir::Files);
            while (it.hasNext()) {
                it.next();
                if (isHashedName(it.fileName())) {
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

// The certificates of a PEM text as DER bytes: only the armour is taken
// off, nothing is parsed.
QList<QByteArray> derOfPem(const QByteArray& pem)
{
    static const QByteArray begin = QByteArrayLiteral("-----BEGIN CERTIFICATE-----");
    static const QByteArray end = QByteArrayLiteral("-----END CERTIFICATE-----");
    QList<QByteArray> found;
    for (qsizetype from = pem.indexOf(begin); from >= 0; from = pem.indexOf(begin, from)) {
        from += begin.size();
        const qsizetype to = pem.indexOf(end, from);
        if (to < 0)
            break;
        const auto decoded = QByteArray::fromBase64Encoding(pem.mid(from, to - from),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        if (decoded && !decoded.decoded.isEmpty())
            found.append(decoded.decoded);
        from = to + end.size();
    }
    return found;
}

// The system's authorities as DER bytes, read once per process. From the
// folders, only the files under hashed names are read and their armour taken
// off: the whole store parsed as certificates costs some 100 ms, paid by the
// thread of the first upload, which is the GUI thread. A file whose
// certificate is not recognised here only means that a system authority
// named in a configuration is handed to libcurl once more.
const QSet<QByteArray>& systemAuthoritySet()
{
    static const QSet<QByteArray> set = [] {
        QSet<QByteArray> all;
        const QByteArray folders = systemAuthorityFolders();
        if (folders.isEmpty()) {
            // The store was read whole for the PEM text already.
            for (const QByteArray& der : derOfPem(systemAuthorityPem()))
                all.insert(der);
            return all;
        }
        for (const QByteArray& folder : folders.split(':')) {
            QDirIterator it(QString::fromLocal8Bit(folder), QDir::Files);
            while (it.hasNext()) {
                const QString path = it.next();
                if (!isHashedName(it.fileName()))
                    continue;
                QFile file(path);
                if (file.size() > 64 * 1024 || !file.open(QIODevice::ReadOnly))
                    continue;
                for (const QByteArray& der : derOfPem(file.readAll()))
                    all.insert(der);
            }
        }
        return all;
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
    const QSet<QByteArray>& system = systemAuthoritySet();
    QSet<QByteArray> seen;
    for (const QSslCertificate& certificate : configured) {
        if (certificate.isNull())
            continue;
        const QByteArray der = certificate.toDer();
        if (system.contains(der) || seen.contains(der))
            continue;
        seen.insert(der);
        caPem += certificate.toPem();
    }
    caFor = configured;
    caReady = true;
    return caPem;
}
