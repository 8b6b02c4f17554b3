/*
 * Reads content from the server over REST and turns each reply into cache files or product
 * templates, followed by a signal for listeners. Collections run through fetchAllPages, which
 * gathers the pages in a shared PagedFetch and hands one Reading to a callback; settings, release
 * and the text pages take a single request with a handler. The builders get the client itself as
 * media stager, so pictures are downloaded as part of the same refresh. Every request or download
 * raises the shared pending count and lowers it when handled, and refreshFinished goes out at zero
 * with anyError. Follow-up requests must therefore be opened before the request that leads to them
 * is closed.
 */
#include "StrapiClient.h"

#include "Authorities.h"

#include "ContentPaths.h"
#include "ProductTemplates.h"
#include "StrapiCache.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <QUrl>

namespace {

// Each name serves both as the Titel filter of its request and as the name handed to writePage.
// onPageReply compares against "widerruf" to emit pagesUpdated, so changing that entry here alone
// would silence the signal.
const QStringList& pageNames()
{
    static const QStringList names = {QStringLiteral("datenschutz"), QStringLiteral("impressum"),
                                      QStringLiteral("agb"), QStringLiteral("widerruf")};
    return names;
}

// Starts without "&" because fetchProductsFromEditor puts it behind a path that already ends in
// one.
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
    // Queued connections copy signal arguments by their registered type; without this releaseReady
    // could not be delivered through one.
    qRegisterMetaType<kvstrapi::ReleaseInfo>("kvstrapi::ReleaseInfo");
    manager = new QNetworkAccessManager(this);
    baseUrl = base;
    // Request paths begin with a slash, so one left here would be doubled.
    while (baseUrl.endsWith(QLatin1Char('/')))
        baseUrl.chop(1);
    rootUrl = baseUrl;
    if (rootUrl.endsWith(QLatin1String("/api")))
        rootUrl.chop(4);
    token = apiToken;
    // Milliseconds without any transfer. A stalled request then finishes with an error, so its
    // handler still runs and closes its pending count.
    manager->setTransferTimeout(15000);
}

void StrapiClient::setTransferTimeout(int ms)
{
    manager->setTransferTimeout(ms);
}

// Decides whether mediaRequest attaches the token. The whole host name is compared, so a subdomain
// of the own host counts as a different origin.
bool StrapiClient::isOwnOrigin(const QUrl& url) const
{
    const QUrl own(rootUrl);
    return url.scheme().compare(own.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(own.host(), Qt::CaseInsensitive) == 0
           && defaultPort(url) == defaultPort(own);
}

// path is appended as it stands, so it must begin with a slash and bring its own query.
void StrapiClient::get(const QString& path, std::function<void(QNetworkReply*)> finished)
{
    QNetworkRequest request(QUrl(baseUrl + path));
    request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
    // The token must never follow a redirect to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    send(request, std::move(finished));
}

void StrapiClient::send(const QNetworkRequest& request, std::function<void(QNetworkReply*)> finished)
{
    // The request may go out after this method has returned, so request and callback are captured
    // by value.
    Authorities::whenRead(this, [this, request, finished = std::move(finished)] {
        QNetworkReply* reply = manager->get(request);
        // With the client as context object the callback is dropped when the client is destroyed
        // before the reply finishes.
        connect(reply, &QNetworkReply::finished, this, [reply, finished] { finished(reply); });
    });
}

// Called with +1 when a request is opened and -1 when its reply has been handled. For a collection
// of three pages the count runs 1, then 3 when page 1 asks for the others, then 2, 1, 0, and
// refreshFinished is emitted once at the end.
void StrapiClient::trackPending(int delta)
{
    pending += delta;
    if (pending <= 0) {
        // A negative rest would cancel out the next +1 and report that refresh as finished while
        // its request is still open.
        pending = 0;
        emit refreshFinished(anyError);
    }
}

bool StrapiClient::writeFileAtomic(const QString& path, const QByteArray& data)
{
    return ContentBuilder::writeFileAtomic(path, data);
}

// A refused connection or a timeout before the response leaves the attribute unset, while a 404 or
// 500 sets it; reply->error() reports both kinds as errors and cannot tell them apart.
bool StrapiClient::hasAnswer(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// body is written only on success. The reply's data is consumed here, so a second call on the same
// reply would find nothing to parse.
bool StrapiClient::readContent(QNetworkReply* reply, Shape shape, QJsonObject* body)
{
    if (reply->error() != QNetworkReply::NoError)
        return false;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return false;
    const QJsonValue data = doc.object().value(QLatin1String("data"));
    // An empty array is a valid collection, and null is a valid single type without content. A
    // missing "data" is undefined, which matches neither shape and fails.
    const bool expected = shape == Shape::Collection ? data.isArray() : (data.isObject() || data.isNull());
    if (!expected)
        return false;
    *body = doc.object();
    return true;
}

// State shared by all page requests of one collection. The callback of each open request holds a
// shared pointer to it, so it lives until the last page has been handled.
struct StrapiClient::PagedFetch
{
    // Includes the count parameter but no page number; requestPage adds that.
    QString path;
    std::function<void(const Reading&)> done;
    // Keyed by page number, because replies may arrive in any order; walking the map restores the
    // order the server sorted by.
    QMap<int, QJsonArray> pages;
    QJsonObject meta;
    // Ids seen on the pages taken so far, to notice an entry that turns up twice.
    QSet<qint64> ids;
    // Set from page 1 and greater than zero from then on, since takePage divides by it.
    int pageSize = 0;
    // Entries page 1 reported for the whole collection; -1 without a count.
    qint64 total = -1;
    // Page 1 told how many pages there are; without that the pages are read
    // one after the other until one comes back short.
    bool counted = false;
    // Pages asked for and not yet handled; the collection is evaluated when this returns to zero.
    int outstanding = 0;
    // Once set it stays set: later pages are no longer taken and no further ones are requested.
    bool failed = false;
    bool answered = true;
};

namespace {
// A server that reports more pages than this is not followed: the
// collection counts as failed and the cache keeps its file.
constexpr int kMaxPages = 100;

// The page size a collection path asks for (the server's default when it
// asks for none).
int requestedPageSize(const QString& path)
{
    static const QRegularExpression re(QStringLiteral("[?&]pagination\\[pageSize\\]=(\\d+)"));
    const QRegularExpressionMatch m = re.match(path);
    const int size = m.hasMatch() ? m.captured(1).toInt() : 0;
    // A size of 0, or one too large for an int, also ends up as 25, which keeps the divisor in
    // takePage positive.
    return size > 0 ? size : 25;
}
} // namespace

// path must already contain a query, because further parameters are joined to it with "&". Only
// page 1 is requested here; its answer decides what follows.
void StrapiClient::fetchAllPages(const QString& path, const std::function<void(const Reading&)>& done)
{
    auto fetch = std::make_shared<PagedFetch>();
    // Only with the count can the pages be shown to add up to the
    // collection; servers configured without counts still give them when
    // asked.
    fetch->path = path + QStringLiteral("&pagination[withCount]=true");
    fetch->done = done;
    requestPage(fetch, 1);
}

// Raises two counts: pending for the whole refresh and outstanding for this collection.
// onPageOfCollection lowers both once per reply.
void StrapiClient::requestPage(const std::shared_ptr<PagedFetch>& fetch, int page)
{
    trackPending(+1);
    ++fetch->outstanding;
    const QString path = page == 1 ? fetch->path
                                   : fetch->path + QStringLiteral("&pagination[page]=%1").arg(page);
    get(path, [this, fetch, page](QNetworkReply* reply) { onPageOfCollection(fetch, reply, page); });
}

// Runs before onPageOfCollection lowers outstanding, so pages requested in here keep the
// collection open. Returning early with failed set discards the whole collection, not just this
// page.
void StrapiClient::takePage(const std::shared_ptr<PagedFetch>& fetch, int page, const QJsonObject& body)
{
    const QJsonArray data = body.value(QLatin1String("data")).toArray();
    fetch->pages.insert(page, data);
    // An entry on two pages: the entries moved between two page requests
    // (or the server ignores the page asked for), so the pages do not add
    // up to the collection.
    for (const QJsonValue& entry : data) {
        const QJsonValue id = entry.toObject().value(QLatin1String("id"));
        // Entries without a numeric id cannot be compared and are left out of the duplicate check.
        if (!id.isDouble())
            continue;
        const qint64 key = qint64(id.toDouble());
        if (fetch->ids.contains(key)) {
            qWarning() << "StrapiClient: entry" << key << "on two pages, collection not read:" << fetch->path;
            fetch->failed = true;
            return;
        }
        fetch->ids.insert(key);
    }

    if (page == 1) {
        fetch->meta = body.value(QLatin1String("meta")).toObject();
        const QJsonObject pagination = fetch->meta.value(QLatin1String("pagination")).toObject();
        const int reportedSize = pagination.value(QLatin1String("pageSize")).toInt(0);
        // The size the server reports wins over the one asked for. If 200 were asked for but 100
        // reported, a page of 100 entries must count as full, or reading would stop after it.
        fetch->pageSize = reportedSize > 0 ? reportedSize : requestedPageSize(fetch->path);
        const QJsonValue total = pagination.value(QLatin1String("total"));
        const QJsonValue pageCount = pagination.value(QLatin1String("pageCount"));
        // Either number is enough to know how many pages to request.
        fetch->counted = total.isDouble() || pageCount.isDouble();
        if (!fetch->counted) {
            if (data.size() >= fetch->pageSize)
                requestPage(fetch, 2);
            return;
        }
        // With a pageCount alone total stays -1; the sum check at the end is then skipped and the
        // reading is not marked complete.
        if (total.isDouble())
            fetch->total = qint64(total.toDouble());
        // Rounds up: 401 entries at 200 per page give (401 + 199) / 200 = 3 pages, 400 give 2, and
        // an empty collection gives 0.
        const qint64 pages = pageCount.isDouble() ? qint64(pageCount.toDouble())
                                                  : (fetch->total + fetch->pageSize - 1) / fetch->pageSize;
        if (pages > kMaxPages) {
            qWarning() << "StrapiClient: collection with" << pages << "pages not read:" << fetch->path;
            fetch->failed = true;
            return;
        }
        // All remaining pages are requested at once. With 0 or 1 pages the loop does nothing and
        // page 1 is the whole collection.
        for (int next = 2; next <= pages; ++next)
            requestPage(fetch, next);
        return;
    }
    // Without a count: a full page may have a next one.
    if (!fetch->counted && data.size() >= fetch->pageSize) {
        // Page 100 came back full, so there may be more than the limit allows.
        if (page >= kMaxPages) {
            qWarning() << "StrapiClient: collection with more than" << kMaxPages << "pages not read:" << fetch->path;
            fetch->failed = true;
            return;
        }
        requestPage(fetch, page + 1);
    }
}

// Handles each page reply, whether it succeeded or not. The reply that brings outstanding to zero
// joins the pages, checks them and calls done exactly once for the collection.
void StrapiClient::onPageOfCollection(const std::shared_ptr<PagedFetch>& fetch, QNetworkReply* reply, int page)
{
    QJsonObject body;
    if (readContent(reply, Shape::Collection, &body)) {
        if (!fetch->failed)
            takePage(fetch, page, body);
    } else {
        fetch->failed = true;
        // A reply with an HTTP error status or with unusable content still counts as answered; one
        // page without any status makes the whole reading unanswered.
        if (reply->error() != QNetworkReply::NoError && !hasAnswer(reply))
            fetch->answered = false;
    }
    // The reply is still emitting its finished signal here, so it must not be deleted directly.
    reply->deleteLater();
    // For a collection of three pages, page 1 has raised this from 1 to 3 by now, so it drops to 2
    // and the evaluation waits for the others.
    if (--fetch->outstanding == 0) {
        Reading reading;
        QJsonArray data;
        if (!fetch->failed) {
            // qAsConst keeps the loop from detaching the map.
            for (const QJsonArray& part : qAsConst(fetch->pages)) {
                for (const QJsonValue& v : part)
                    data.append(v);
            }
            // Read only when complete: an entry unpublished between two page
            // requests, or a page that came back short or empty, leaves the
            // pages short of the count page 1 reported.
            if (fetch->total >= 0 && data.size() != fetch->total) {
                qWarning() << "StrapiClient: collection incomplete," << data.size() << "of" << fetch->total
                           << "entries:" << fetch->path;
                fetch->failed = true;
            }
        }
        reading.ok = !fetch->failed;
        reading.answered = fetch->answered;
        if (reading.ok) {
            reading.body.insert(QStringLiteral("data"), data);
            reading.body.insert(QStringLiteral("meta"), fetch->meta);
            // Without a total only a single page, read in one answer, is
            // the whole collection for sure.
            reading.complete = fetch->total >= 0 || (!fetch->counted && fetch->pages.size() == 1);
        }
        fetch->done(reading);
    }
    // Comes after done, so that requests and media downloads started in there have raised pending
    // already; otherwise the refresh could be reported as finished too early.
    trackPending(-1);
}

// For requests with a single reply. The handler takes over the reply and must release it and call
// trackPending(-1) on every path.
void StrapiClient::startRequest(const QString& path, void (StrapiClient::*handler)(QNetworkReply*))
{
    trackPending(+1);
    get(path, [this, handler](QNetworkReply* reply) { (this->*handler)(reply); });
}

void StrapiClient::refreshAll(bool withProducts)
{
    // Errors add up from here over all parts of the refresh until refreshFinished reports them.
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
    // The loop is the timer's context, so a timer that fires after this method has returned does
    // nothing.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    // One for each of menu, products and settings. Each ends its part either with its update
    // signal or with requestAnswered; the third one finds the counter at 1 and quits the loop.
    int counter = 3;
    // Set only by the update signals: if all three requests are answered without content, the wait
    // ends early but the result is false.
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
    // An answer without new content (404, 401, 5xx, no content) ends the wait
    // for its request as well; only a request without any answer waits.
    const QMetaObject::Connection c4 = connect(this, &StrapiClient::requestAnswered, &loop, [&]() {
        const int before = counter--;
        if (before <= 1)
            loop.quit();
    });
    // Started after the signals are connected, so none can be missed.
    fetchMenu();
    fetchProducts();
    fetchSettings();
    loop.exec();
    // The lambdas refer to local variables of this call, so the connections must be gone before it
    // returns. After a timeout the requests themselves go on and still write their files.
    disconnect(c1);
    disconnect(c2);
    disconnect(c3);
    disconnect(c4);
    return arrived;
}

// Used by the menu and both product collections, which refreshForOrder waits for. Without an
// answer nothing is emitted, and that wait runs on until its timeout.
void StrapiClient::collectionFailed(bool answered)
{
    anyError = true;
    // An answered failure ends its part of the wait before an order.
    if (answered)
        emit requestAnswered(QPrivateSignal());
}

// The file is written before menuUpdated, because listeners read the cache when the signal
// arrives. On failure nothing is written and the previous menu stays.
void StrapiClient::fetchMenu()
{
    fetchAllPages(QStringLiteral("/software-menues?populate=deep&sort=Reihenfolge:asc&pagination[pageSize]=200"),
                  [this](const Reading& reading) {
                      if (!reading.ok) {
                          collectionFailed(reading.answered);
                          return;
                      }
                      ContentBuilder::writeMenu(reading.body, platform, StrapiCache::dir(), *this);
                      emit menuUpdated();
                  });
}

// A failure sets just anyError: refreshForOrder does not wait for the help, and a requestAnswered
// from here would use up the place of one of its three requests.
void StrapiClient::fetchHelp()
{
    fetchAllPages(QStringLiteral("/software-hilfes?sort=Reihenfolge:asc&pagination[pageSize]=200"),
                  [this](const Reading& reading) {
                      if (!reading.ok) {
                          anyError = true;
                          return;
                      }
                      ContentBuilder::writeHelp(reading.body, StrapiCache::dir(), *this);
                      emit helpUpdated();
                  });
}

// A single type, so there are no pages to gather and one request is enough.
void StrapiClient::fetchSettings()
{
    startRequest(QStringLiteral("/software-einstellung?populate=deep"), &StrapiClient::onSettingsReply);
}

// Success is announced through menuUpdated; there is no separate signal for these pictures.
void StrapiClient::fetchStartbilder()
{
    fetchAllPages(QStringLiteral("/software-startbilds?populate=deep&pagination[pageSize]=100"),
                  [this](const Reading& reading) {
                      if (!reading.ok) {
                          anyError = true;
                          return;
                      }
                      ContentBuilder::writeStartbilder(reading.body, StrapiCache::dir(), *this);
                      emit menuUpdated();
                  });
}

void StrapiClient::fetchRelease()
{
    // The platform becomes part of the query. For an unusable value listeners still get a
    // releaseReady, with an empty record, and no pending count is opened.
    if (!StrapiCache::isValidPlatform(platform)) {
        qWarning() << "StrapiClient: platform scope must be lower-case letters, release not requested";
        anyError = true;
        emit releaseReady(kvstrapi::ReleaseInfo());
        return;
    }
    const QString scope = QString::fromLatin1(QUrl::toPercentEncoding(platform));
    // Newest first with a page size of 1 yields the latest active release. This must not go
    // through fetchAllPages, which would go on to request all the older ones too.
    startRequest(QStringLiteral("/software-releases?filters[Plattform][$eq]=%1&filters[Aktiv][$eq]=true"
                                "&sort=Veroeffentlicht:desc&pagination[pageSize]=1").arg(scope),
                 &StrapiClient::onReleaseReply);
}

void StrapiClient::fetchPages()
{
    for (const QString& name : pageNames()) {
        // Each page has its own pending count, and its name is copied into the callback because
        // the reply arrives after the loop has ended.
        trackPending(+1);
        get(QStringLiteral("/dsgvos?filters[Titel][$eq]=%1&populate=deep").arg(name),
            [this, name](QNetworkReply* reply) { onPageReply(reply, name); });
    }
}

void StrapiClient::fetchProducts()
{
    // A template is made from both collections: without the settings of the
    // product collection (print options, page limits, pairing) the editor
    // entries alone would rewrite every template incomplete. When any page
    // of the product collection fails, the templates stay as they are and
    // the refresh ends with an error. The editor fetch starts before this
    // fetch's count closes. A reading that cannot be shown whole (a server
    // without counts, several pages) may have missed an entry unseen: the
    // templates then keep what such a reading does not confirm.
    fetchAllPages(QStringLiteral("/software-produkts?fields[0]=Artikelnummer&fields[1]=Setting&pagination[pageSize]=200"),
                  [this](const Reading& reading) {
                      if (!reading.ok) {
                          collectionFailed(reading.answered);
                          return;
                      }
                      fetchProductsFromEditor(ContentBuilder::productSettings(reading.body), reading.complete);
                  });
}

// Second half of fetchProducts. The settings are captured by value, since the reply arrives long
// after the caller's data is gone; templates are written only when this collection was read as
// well.
void StrapiClient::fetchProductsFromEditor(const QHash<QString, QJsonObject>& settings, bool settingsComplete)
{
    fetchAllPages(QStringLiteral("/editor-produktsettings?pagination[pageSize]=200&") + editorPopulate(),
                  [this, settings, settingsComplete](const Reading& reading) {
                      if (!reading.ok) {
                          collectionFailed(reading.answered);
                          return;
                      }
                      ContentBuilder::writeProductTemplates(reading.body, settings, ProductTemplates::productsDir(),
                                                            *this, settingsComplete);
                      emit productsUpdated();
                  });
}

void StrapiClient::onSettingsReply(QNetworkReply* reply)
{
    // Is 0 when no HTTP status arrived, so a lost connection is not mistaken for a 404.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QJsonObject body;
    if (readContent(reply, Shape::Single, &body)) {
        ContentBuilder::writeSettings(body, StrapiCache::dir(), *this);
        emit settingsUpdated();
    } else {
        // No settings published (404) is no error; the cache keeps its file.
        if (reply->error() == QNetworkReply::NoError || status != 404)
            anyError = true;
        // Includes the 404 that is no error: refreshForOrder need not wait any longer for settings
        // that do not exist.
        if (hasAnswer(reply))
            emit requestAnswered(QPrivateSignal());
    }
    reply->deleteLater();
    trackPending(-1);
}

// Emits releaseReady in either case: with the record just written, or after a failure with the one
// StrapiCache holds for the platform.
void StrapiClient::onReleaseReply(QNetworkReply* reply)
{
    QJsonObject body;
    if (!readContent(reply, Shape::Collection, &body)) {
        anyError = true;
        emit releaseReady(StrapiCache::release(platform));
    } else {
        const kvstrapi::ReleaseInfo info = ContentBuilder::writeRelease(body, platform, StrapiCache::dir());
        emit releaseReady(info);
    }
    reply->deleteLater();
    trackPending(-1);
}

void StrapiClient::onPageReply(QNetworkReply* reply, const QString& name)
{
    QJsonObject body;
    if (!readContent(reply, Shape::Collection, &body))
        anyError = true;
    else
        ContentBuilder::writePage(body, name, rootUrl, StrapiCache::dir(), *this);
    reply->deleteLater();
    // Emitted at the reply for this one name, also when that reply brought no content.
    if (name == QLatin1String("widerruf"))
        emit pagesUpdated();
    trackPending(-1);
}

// Full http and https addresses are taken as given. "/uploads/a.png" and "uploads/a.png" both
// become rootUrl + "/uploads/a.png", without the "/api" of the request address. Other schemes such
// as "data:", and addresses starting with "//", give an empty URL, which startMediaDownload skips.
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
    // The token is attached for the own server alone, and redirects are then held to the same
    // origin so that it does not travel on.
    if (isOwnOrigin(url)) {
        request.setRawHeader("Authorization", QByteArray("Bearer ") + token.toUtf8());
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    } else {
        // No token is sent here, so redirects to other hosts are allowed, though not from https
        // down to http.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return request;
}

// Returns the file name at once, while the download is still to come. An empty body writes no
// file.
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

// Unlike stageMedia this needs a file name from the caller and derives none from the URL.
QString StrapiClient::stageMediaScaled(const QString& url, const QString& dir, const QString& fileName,
                                       int boxWidth, int boxHeight)
{
    if (url.isEmpty() || fileName.isEmpty())
        return {};
    return startMediaDownload(url, dir, fileName,
                              [this, boxWidth, boxHeight](const QString& local, const QByteArray& body) {
                                  const QByteArray png = ContentBuilder::scaleIntoBox(body, boxWidth, boxHeight);
                                  // An empty scaling result writes no file and marks the refresh
                                  // as failed.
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
    // A file already there is kept whatever url says, so new content needs a new name to be
    // downloaded.
    if (QFileInfo::exists(local))
        return name;
    const QUrl address = mediaAddress(url);
    if (!address.isValid() || address.isEmpty()) {
        qWarning() << "StrapiClient: media address not fetched:" << url;
        return {};
    }
    // Opened while the reply that led here is usually still being handled, which makes
    // refreshFinished wait for the pictures too.
    trackPending(+1);
    send(mediaRequest(address), [this, local, store](QNetworkReply* reply) {
        if (reply->error() != QNetworkReply::NoError) {
            anyError = true;
        } else {
            store(local, reply->readAll());
            // store returns nothing, so the file's presence shows whether it wrote one.
            if (QFileInfo::exists(local))
                ++storedMedia;
        }
        reply->deleteLater();
        trackPending(-1);
    });
    // The name is valid for the caller's content right away, although the file appears later or,
    // after a failed download, not at all.
    return name;
}

QString StrapiClient::rewriteHtmlImages(QString html, const QString& dir, const QString& prefix)
{
    return ContentBuilder::rewriteHtmlImages(html, dir, prefix, *this);
}
