#include "StrapiClient.h"

#include "ContentPaths.h"
#include "ProductTemplates.h"
#include "StrapiCache.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace {

const QStringList& pageNames()
{
    static const QStringList names = {QStringLiteral("datenschutz"), QStringLiteral("impressum"),
                                      QStringLiteral("agb"), QStringLiteral("widerruf")};
    return names;
}

const QString& editorPopulate()
{
    static const QString params = QStringLiteral(
        "populate[SIDES][populate][Vordergrundbild][populate]=*"
        "&populate[SIDES][populate][Hintergrundbild][populate]=*"
        "&populate[SIDES][populate][ZONES][populate]=*"
        "&populate[MAINOPTION][populate][ITEMS][populate]=*"
        "&populate[PREV][populate]=*");
    return params;
}

int defaultPort(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.port(scheme == QLatin1String("http") ? 80 : scheme == QLatin1String("https") ? 443 : -1);
}

} // namespace

StrapiClient::StrapiClient(const QString& base, const QString& apiToken, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<kvstrapi::ReleaseInfo>("kvstrapi::ReleaseInfo");
    manager = new QNetworkAccessManager(this);
    baseUrl = base;
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    rootUrl = baseUrl;
    if (rootUrl.endsWith(QLatin1String("/api")))
        rootUrl.chop(4);
    token = apiToken;
    manager->setTransferTimeout(15000);
}

void StrapiClient::setTransferTimeout(int ms)
{
    manager->setTransferTimeout(ms);
}

bool StrapiClient::isOwnOrigin(const QUrl& url) const
{
    const QUrl own(rootUrl);
    return url.scheme().compare(own.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(own.host(), Qt::CaseInsensitive) == 0
           && defaultPort(url) == defaultPort(own);
}

QNetworkReply* StrapiClient::get(const QString& path)
{
    QNetworkRequest request(QUrl(baseUrl + path));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    // The token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    return manager->get(request);
}

void StrapiClient::trackPending(int delta)
{
    pending += delta;
    if (pending <= 0) {
        pending = 0;
        emit refreshFinished(anyError);
    }
}

bool StrapiClient::writeFileAtomic(const QString& path, const QByteArray& data)
{
    return ContentBuilder::writeFileAtomic(path, data);
}

QJsonObject StrapiClient::parseBody(QNetworkReply* reply)
{
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void StrapiClient::startRequest(const QString& path, void (StrapiClient::*handler)(QNetworkReply*))
{
    trackPending(+1);
    QNetworkReply* reply = get(path);
    connect(reply, &QNetworkReply::finished, this, [this, reply, handler]() { (this->*handler)(reply); });
}

void StrapiClient::refreshAll(bool withProducts)
{
    anyError = false;
    fetchMenu();
    fetchHelp();
    fetchSettings();
    fetchStartbilder();
    fetchRelease();
    fetchPages();
    if (withProducts)
        fetchProducts();
}

bool StrapiClient::refreshForOrder(int timeoutMs)
{
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    int counter = 3;
    bool arrived = false;
    auto onSignal = [&]() {
        arrived = true;
        const int before = counter--;
        if (before <= 1)
            loop.quit();
    };
    const QMetaObject::Connection c1 = connect(this, &StrapiClient::menuUpdated, &loop, onSignal);
    const QMetaObject::Connection c2 = connect(this, &StrapiClient::productsUpdated, &loop, onSignal);
    const QMetaObject::Connection c3 = connect(this, &StrapiClient::settingsUpdated, &loop, onSignal);
    fetchMenu();
    fetchProducts();
    fetchSettings();
    loop.exec();
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    return arrived;
}

void StrapiClient::fetchMenu()
{
    startRequest(QStringLiteral("/software-menues?populate=deep&sort=Reihenfolge:asc&pagination[pageSize]=200"),
                 &StrapiClient::onMenuReply);
}

void StrapiClient::fetchHelp()
{
    startRequest(QStringLiteral("/software-hilfes?sort=Reihenfolge:asc&pagination[pageSize]=200"),
                 &StrapiClient::onHelpReply);
}

void StrapiClient::fetchSettings()
{
    startRequest(QStringLiteral("/software-einstellung?populate=deep"), &StrapiClient::onSettingsReply);
}

void StrapiClient::fetchStartbilder()
{
    startRequest(QStringLiteral("/software-startbilds?populate=deep&pagination[pageSize]=100"),
                 &StrapiClient::onStartbilderReply);
}

void StrapiClient::fetchRelease()
{
    if (!StrapiCache::isValidPlatform(platform)) {
        qWarning() << "StrapiClient: platform scope must be lower-case letters, release not requested";
        anyError = true;
        emit releaseReady(kvstrapi::ReleaseInfo());
        return;
    }
    const QString scope = QString::fromLatin1(QUrl::toPercentEncoding(platform));
    startRequest(QStringLiteral("/software-releases?filters[Plattform][$eq]=%1&filters[Aktiv][$eq]=true"
                                "&sort=Veroeffentlicht:desc&pagination[pageSize]=1").arg(scope),
                 &StrapiClient::onReleaseReply);
}

void StrapiClient::fetchPages()
{
    for (const QString& name : pageNames()) {
        trackPending(+1);
        QNetworkReply* reply = get(QStringLiteral("/dsgvos?filters[Titel][$eq]=%1&populate=deep").arg(name));
        connect(reply, &QNetworkReply::finished, this, [this, reply, name]() { onPageReply(reply, name); });
    }
}

void StrapiClient::fetchProducts()
{
    startRequest(QStringLiteral("/software-produkts?fields[0]=Artikelnummer&fields[1]=Setting&pagination[pageSize]=200"),
                 &StrapiClient::onProductsReply);
}

void StrapiClient::fetchProductsFromEditor(const QHash<QString, QJsonObject>& settings)
{
    QNetworkReply* reply = get(QStringLiteral("/editor-produktsettings?pagination[pageSize]=200&") + editorPopulate());
    connect(reply, &QNetworkReply::finished, this, [this, reply, settings]() { onEditorReply(reply, settings); });
}

void StrapiClient::finishReply(QNetworkReply* reply, const std::function<void(const QJsonObject&)>& work)
{
    if (reply->error() != QNetworkReply::NoError)
        anyError = true;
    else
        work(parseBody(reply));
    reply->deleteLater();
    trackPending(-1);
}

void StrapiClient::onMenuReply(QNetworkReply* reply)
{
    finishReply(reply, [this](const QJsonObject& body) {
        ContentBuilder::writeMenu(body, platform, StrapiCache::dir(), *this);
        emit menuUpdated();
    });
}

void StrapiClient::onHelpReply(QNetworkReply* reply)
{
    finishReply(reply, [this](const QJsonObject& body) {
        ContentBuilder::writeHelp(body, StrapiCache::dir(), *this);
        emit helpUpdated();
    });
}

void StrapiClient::onSettingsReply(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError) {
        if (status != 404)
            anyError = true;
    } else {
        ContentBuilder::writeSettings(parseBody(reply), StrapiCache::dir(), *this);
        emit settingsUpdated();
    }
    reply->deleteLater();
    trackPending(-1);
}

void StrapiClient::onStartbilderReply(QNetworkReply* reply)
{
    finishReply(reply, [this](const QJsonObject& body) {
        ContentBuilder::writeStartbilder(body, StrapiCache::dir(), *this);
        emit menuUpdated();
    });
}

void StrapiClient::onReleaseReply(QNetworkReply* reply)
{
    if (reply->error() != QNetworkReply::NoError) {
        anyError = true;
        emit releaseReady(StrapiCache::release(platform));
    } else {
        const kvstrapi::ReleaseInfo info = ContentBuilder::writeRelease(parseBody(reply), platform, StrapiCache::dir());
        emit releaseReady(info);
    }
    reply->deleteLater();
    trackPending(-1);
}

void StrapiClient::onPageReply(QNetworkReply* reply, const QString& name)
{
    if (reply->error() != QNetworkReply::NoError)
        anyError = true;
    else
        ContentBuilder::writePage(parseBody(reply), name, rootUrl, StrapiCache::dir(), *this);
    reply->deleteLater();
    if (name == QLatin1String("widerruf"))
        emit pagesUpdated();
    trackPending(-1);
}

void StrapiClient::onProductsReply(QNetworkReply* reply)
{
    QHash<QString, QJsonObject> settings;
    if (reply->error() == QNetworkReply::NoError)
        settings = ContentBuilder::productSettings(parseBody(reply));
    reply->deleteLater();
    fetchProductsFromEditor(settings);
}

void StrapiClient::onEditorReply(QNetworkReply* reply, const QHash<QString, QJsonObject>& settings)
{
    finishReply(reply, [this, &settings](const QJsonObject& body) {
        ContentBuilder::writeProductTemplates(body, settings, ProductTemplates::productsDir(), *this);
        emit productsUpdated();
    });
}

QUrl StrapiClient::mediaAddress(const QString& url) const
{
    const QUrl given(url);
    const QString scheme = given.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return given;
    if (!scheme.isEmpty() || url.startsWith(QLatin1String("//")))
        return {};
    return QUrl(rootUrl + (url.startsWith(QLatin1Char('/')) ? url : QLatin1Char('/') + url));
}

QNetworkRequest StrapiClient::mediaRequest(const QUrl& url) const
{
    QNetworkRequest request(url);
    if (isOwnOrigin(url)) {
        request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    } else {
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return request;
}

QString StrapiClient::stageMedia(const QString& url, const QString& dir, const QString& fileName)
{
    if (url.isEmpty())
        return {};
    const QString name = fileName.isEmpty() ? ContentBuilder::fileNameFromUrl(url) : fileName;
    return startMediaDownload(url, dir, name, [this](const QString& local, const QByteArray& body) {
        if (!body.isEmpty())
            writeFileAtomic(local, body);
    });
}

QString StrapiClient::stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                                       int boxWidth, int boxHeight)
{
    if (url.isEmpty() || fileName.isEmpty())
        return {};
    return startMediaDownload(url, dir, fileName,
                              [this, boxWidth, boxHeight](const QString& local, const QByteArray& body) {
                                  const QByteArray png = ContentBuilder::scaleIntoBox(body, boxWidth, boxHeight);
                                  if (png.isEmpty())
                                      anyError = true;
                                  else
                                      writeFileAtomic(local, png);
                              });
}

QString StrapiClient::startMediaDownload(const QString& url, const QString& dir, const QString& name,
                                         const std::function<void(const QString&, const QByteArray&)>& store)
{
    const QString local = ContentPaths::resolveInside(dir, name);
    if (local.isEmpty()) {
        qWarning() << "StrapiClient: media name not usable as file name, skipped:" << name;
        return {};
    }
    if (QFileInfo::exists(local))
        return name;
    const QUrl address = mediaAddress(url);
    if (!address.isValid() || address.isEmpty()) {
        qWarning() << "StrapiClient: media address not fetched:" << url;
        return {};
    }
    trackPending(+1);
    QNetworkReply* reply = manager->get(mediaRequest(address));
    connect(reply, &QNetworkReply::finished, this, [this, reply, local, store]() {
        if (reply->error() != QNetworkReply::NoError)
            anyError = true;
        else
            store(local, reply->readAll());
        reply->deleteLater();
        trackPending(-1);
    });
    return name;
}

QString StrapiClient::rewriteHtmlImages(QString html, const QString& dir, const QString& prefix)
{
    return ContentBuilder::rewriteHtmlImages(html, dir, prefix, *this);
}
