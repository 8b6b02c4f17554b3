/*
 * Plays the content server inside the lab: answer() checks path, token, method and collection name
 * in that order, takes the collection a test has set or else the sample one, and lets applyQuery()
 * filter, sort, page and trim it. Page faults come into play around that step, and handle() adds
 * the delay at the end. The handler on the lab and the ContentApi object share one State, so a
 * setter takes effect with the next request. Requests can change that State too: the unpublish
 * fault stores a shortened collection which later requests then see.
 */
#include "ContentApi.h"

#include "Crypto.h"
#include "KalvoraConfig.h"
#include "SampleContent.h"
#include "TestLab.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>

// Held by a shared_ptr that the handler captures by value, so a server put up by install() lives
// on without any ContentApi object.
struct ContentApi::State
{
    QString token;
    bool settingsMissing = false;
    int replyDelayMs = 0;
    ContentApi::Counts counts = ContentApi::Counts::Always;
    // Only replaced collections are in here; for a name that is missing, answer() falls back to
    // SampleContent.
    QHash<QString, QJsonObject> collections;
    QHash<QString, QHash<int, ContentApi::PageFault>> pageFaults; // collection -> page -> fault
    QHash<QString, QPair<QByteArray, QByteArray>> uploads;
};

namespace {

// A name outside this list gets 404 even when setCollection() has stored something for it. The
// single settings entry is not listed because answer() deals with it before it looks here.
const QStringList& collectionTypes()
{
    static const QStringList types = {
        QStringLiteral("software-menues"), QStringLiteral("software-hilfes"),
        QStringLiteral("software-startbilds"), QStringLiteral("software-releases"),
        QStringLiteral("dsgvos"), QStringLiteral("software-produkts"),
        QStringLiteral("editor-produktsettings")};
    return types;
}

// The status goes both into the body and into the HTTP status line, and "data" is an explicit
// null, so a client can tell an error from an empty list.
LabReply strapiError(int status, const QString& name, const QString& message)
{
    const QJsonObject error{{QStringLiteral("status"), status}, {QStringLiteral("name"), name},
                            {QStringLiteral("message"), message}, {QStringLiteral("details"), QJsonObject()}};
    return LabReply::json(QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonValue()},
                                                    {QStringLiteral("error"), error}}), status);
}

// Filter values arrive as text, so attributes are compared as text as well: true becomes "true"
// and 5.0 becomes "5". Null, lists and objects give an empty string, as does an attribute the
// entry lacks.
QString valueText(const QJsonValue& v)
{
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.isDouble())
        return QString::number(v.toDouble());
    return v.toString();
}

// Like a stock content server: a larger page size is cut to this without an
// error; further pages come with "pagination[page]".
constexpr int kMaxPageSize = 100;

// The collection reply after the query's filters, sort, fields and paging.
QJsonObject applyQuery(const QJsonObject& reply, const QHash<QString, QString>& q, bool withCount)
{
    // Only equality on one attribute is understood: "filters[slug][$eq]" captures "slug". Other
    // filter forms do not match and leave the list as it is.
    static const QRegularExpression filterRe(QStringLiteral("^filters\\[([^\\]]+)\\]\\[\\$eq\\]$"));
    static const QRegularExpression fieldRe(QStringLiteral("^fields\\[\\d+\\]$"));
    QList<QJsonObject> items;
    for (const QJsonValue& v : reply.value(QLatin1String("data")).toArray())
        items.append(v.toObject());

    // Each filter only removes entries, so several filters combine as "and" and the random order
    // of the hash does not matter.
    for (auto it = q.constBegin(); it != q.constEnd(); ++it) {
        const QRegularExpressionMatch m = filterRe.match(it.key());
        if (!m.hasMatch())
            continue;
        const QString field = m.captured(1);
        const QString wanted = it.value();
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const QJsonObject& e) {
                                       return valueText(e.value(QLatin1String("attributes")).toObject().value(field)) != wanted;
                                   }),
                    items.end());
    }
    const QString sort = q.value(QStringLiteral("sort"));
    if (!sort.isEmpty()) {
        // "order:desc" gives the field "order" in descending order; without a direction, or with
        // an unknown one, the order is ascending.
        const QString field = sort.section(QLatin1Char(':'), 0, 0);
        const bool desc = sort.section(QLatin1Char(':'), 1, 1).compare(QLatin1String("desc"), Qt::CaseInsensitive) == 0;
        // The sort is stable so that entries with equal keys keep their stored order and do not
        // move between pages. Two numbers compare by value (9 before 10); otherwise both are
        // compared as strings, where a value that is no string counts as empty.
        std::stable_sort(items.begin(), items.end(), [&](const QJsonObject& a, const QJsonObject& b) {
            const QJsonValue va = a.value(QLatin1String("attributes")).toObject().value(field);
            const QJsonValue vb = b.value(QLatin1String("attributes")).toObject().value(field);
            const bool less = (va.isDouble() && vb.isDouble()) ? va.toDouble() < vb.toDouble()
                                                               : va.toString() < vb.toString();
            const bool greater = (va.isDouble() && vb.isDouble()) ? va.toDouble() > vb.toDouble()
                                                                  : va.toString() > vb.toString();
            return desc ? greater : less;
        });
    }
    QStringList fields;
    for (auto it = q.constBegin(); it != q.constEnd(); ++it) {
        if (fieldRe.match(it.key()).hasMatch())
            fields.append(it.value());
    }
    // Counted after the filters and before paging, so the counts describe all matching entries and
    // not just this page.
    const int total = items.size();
    bool ok = false;
    int pageSize = q.value(QStringLiteral("pagination[pageSize]")).toInt(&ok);
    // A missing, unreadable, zero or negative size becomes 25, and a request for 250 is cut to
    // 100.
    if (!ok || pageSize <= 0)
        pageSize = 25;
    pageSize = std::min(pageSize, kMaxPageSize);
    int page = q.value(QStringLiteral("pagination[page]")).toInt(&ok);
    if (!ok || page <= 0)
        page = 1;
    QJsonArray data;
    // Computed in 64 bits because a large page number times the page size can exceed an int. Page
    // 3 at 100 a page starts at index 200; a page past the end gives an empty list, not an error.
    const qint64 first = qint64(page - 1) * pageSize;
    for (qint64 i = first; i < items.size() && i < first + pageSize; ++i) {
        QJsonObject e = items.at(qsizetype(i));
        if (!fields.isEmpty()) {
            const QJsonObject attrs = e.value(QLatin1String("attributes")).toObject();
            QJsonObject kept;
            // A requested field the entry lacks is left out without an error. Members beside
            // "attributes", such as "id", stay.
            for (const QString& f : fields) {
                if (attrs.contains(f))
                    kept.insert(f, attrs.value(f));
            }
            e.insert(QStringLiteral("attributes"), kept);
        }
        data.append(e);
    }
    QJsonObject pagination{{QStringLiteral("page"), page}, {QStringLiteral("pageSize"), pageSize}};
    if (withCount) {
        // Rounds up: 250 entries at 100 a page give (250 + 99) / 100 = 3 pages.
        pagination.insert(QStringLiteral("pageCount"), total == 0 ? 0 : (total + pageSize - 1) / pageSize);
        pagination.insert(QStringLiteral("total"), total);
    }
    return QJsonObject{{QStringLiteral("data"), data},
                       {QStringLiteral("meta"), QJsonObject{{QStringLiteral("pagination"), pagination}}}};
}

// Returns false, with reply untouched, only for paths outside "/uploads/" and "/api/". Refused
// requests within them return true with an error reply.
bool answer(const std::shared_ptr<ContentApi::State>& d, const LabRequest& request, LabReply& reply)
{
    const QString path = request.path;
    // Uploads come before the token check, so pictures load without an Authorization header.
    if (path.startsWith(QLatin1String("/uploads/"))) {
        const QString name = path.mid(9);
        if (request.method != QLatin1String("GET")) {
            reply = strapiError(405, QStringLiteral("MethodNotAllowedError"), QStringLiteral("Method Not Allowed"));
            return true;
        }
        if (d->uploads.contains(name)) {
            reply = LabReply::bytes(d->uploads.value(name).first, d->uploads.value(name).second);
            return true;
        }
        const QByteArray bytes = SampleContent::renderUpload(name);
        reply = bytes.isEmpty() ? LabReply::notFound() : LabReply::bytes(bytes, SampleContent::uploadMimeType(name));
        return true;
    }
    if (!path.startsWith(QLatin1String("/api/")))
        return false;

    // Comes before the method and name checks: without the right token even an unknown collection
    // gets 401, not 404.
    if (request.header("Authorization") != QByteArray("Bearer ") + d->token.toUtf8()) {
        reply = strapiError(401, QStringLiteral("UnauthorizedError"), QStringLiteral("Missing or invalid credentials"));
        return true;
    }
    if (request.method != QLatin1String("GET")) {
        reply = strapiError(405, QStringLiteral("MethodNotAllowedError"), QStringLiteral("Method Not Allowed"));
        return true;
    }
    const QString type = path.mid(5);
    QHash<QString, QString> q;
    // Decoding the keys lets percent-encoded brackets match the plain names used below. When a key
    // is repeated, the last value wins.
    const auto items = request.query.queryItems(QUrl::FullyDecoded);
    for (const auto& item : items)
        q.insert(item.first, item.second);

    // The settings are one entry and no list, so they are sent as stored, without filters, fields
    // or paging.
    if (type == QLatin1String("software-einstellung")) {
        if (d->settingsMissing) {
            reply = strapiError(404, QStringLiteral("NotFoundError"), QStringLiteral("Not Found"));
            return true;
        }
        const QJsonObject single = d->collections.value(type, SampleContent::collection(type));
        reply = LabReply::json(QJsonDocument(single));
        return true;
    }
    if (!collectionTypes().contains(type)) {
        reply = strapiError(404, QStringLiteral("NotFoundError"), QStringLiteral("Not Found"));
        return true;
    }
    const int page = q.value(QStringLiteral("pagination[page]"), QStringLiteral("1")).toInt();
    const QHash<int, ContentApi::PageFault> faults = d->pageFaults.value(type);
    // value() returns ServerError, the first enumerator, for a page without a fault, so this flag
    // has to be tested along with the fault.
    const bool faulty = faults.contains(page);
    const ContentApi::PageFault fault = faults.value(page);
    if (faulty && fault == ContentApi::PageFault::ServerError) {
        reply = strapiError(500, QStringLiteral("InternalServerError"), QStringLiteral("Internal Server Error"));
        return true;
    }
    QJsonObject all = d->collections.value(type, SampleContent::collection(type));
    const QString askedCount = q.value(QStringLiteral("pagination[withCount]"));
    // The mode sets the default and the request may override it, except under Never. Any text
    // other than "true" in "pagination[withCount]" counts as no.
    bool withCount = d->counts == ContentApi::Counts::Always;
    if (d->counts != ContentApi::Counts::Never && !askedCount.isEmpty())
        withCount = askedCount == QLatin1String("true");
    QJsonObject served = applyQuery(all, q, withCount);
    // Replaced only after applyQuery(), so "meta" still tells of the entries that "data" no longer
    // shows.
    if (faulty && fault == ContentApi::PageFault::EmptyData)
        served.insert(QStringLiteral("data"), QJsonArray());
    reply = LabReply::json(QJsonDocument(served));
    const QJsonArray servedData = served.value(QLatin1String("data")).toArray();
    // With 250 entries in stored order at 100 a page, page 1 serves entries 1 to 100 and entry 1
    // is then removed. Page 2 now starts at entry 102, so a client reading page by page misses
    // entry 101.
    if (faulty && fault == ContentApi::PageFault::UnpublishAfter && !servedData.isEmpty()) {
        d->pageFaults[type].remove(page); // happens once
        const QJsonValue id = servedData.first().toObject().value(QLatin1String("id"));
        QJsonArray kept;
        // Looked up by id because filters and sorting may have put an entry first that stands
        // elsewhere in the stored list.
        for (const QJsonValue& e : all.value(QLatin1String("data")).toArray()) {
            if (e.toObject().value(QLatin1String("id")) != id)
                kept.append(e);
        }
        all.insert(QStringLiteral("data"), kept);
        // Stored like a collection set by a test, so the entry stays away until reset() or the
        // next setCollection().
        d->collections.insert(type, all);
    }
    return true;
}

bool handle(const std::shared_ptr<ContentApi::State>& d, const LabRequest& request, LabReply& reply)
{
    if (!answer(d, request, reply))
        return false;
    // Set after answer() has built the reply, so error replies are delayed as well.
    reply.delayMs = d->replyDelayMs;
    return true;
}

} // namespace

ContentApi::ContentApi(TestLab& lab)
    : m_lab(lab)
    , d(std::make_shared<State>())
{
    d->token = buildToken();
    const std::shared_ptr<State> state = d;
    m_handlerId = lab.addHandler([state](const LabRequest& request, LabReply& reply) {
        return handle(state, request, reply);
    });
}

ContentApi::~ContentApi()
{
    // Uses the stored reference, so the lab has to outlive this object.
    m_lab.removeHandler(m_handlerId);
}

void ContentApi::install(TestLab& lab)
{
    // The handler's capture is the only owner of this State, and the handler's id is not kept.
    auto state = std::make_shared<State>();
    state->token = buildToken();
    lab.addHandler([state](const LabRequest& request, LabReply& reply) { return handle(state, request, reply); });
}

QString ContentApi::buildToken()
{
    return Crypto().decryptAES(QStringLiteral(KV_CONTENT_TOKEN_ENC), QStringLiteral(KV_TOKEN_KEY),
                               QStringLiteral(KV_TOKEN_IV));
}

void ContentApi::setCollection(const QString& name, const QJsonObject& reply)
{
    d->collections.insert(name, reply);
}

void ContentApi::setSettingsMissing(bool missing)
{
    d->settingsMissing = missing;
}

void ContentApi::setPageFault(const QString& name, int page, PageFault fault)
{
    d->pageFaults[name].insert(page, fault);
}

void ContentApi::setFailingPage(const QString& name, int page)
{
    setPageFault(name, page, PageFault::ServerError);
}

void ContentApi::setCounts(Counts counts)
{
    d->counts = counts;
}

void ContentApi::setUpload(const QString& name, const QByteArray& bytes, const QByteArray& mimeType)
{
    d->uploads.insert(name, qMakePair(bytes, mimeType));
}

void ContentApi::setToken(const QString& token)
{
    d->token = token;
}

void ContentApi::setReplyDelay(int ms)
{
    d->replyDelayMs = qMax(0, ms);
}

// Empties the State in place instead of making a new one, since the installed handler keeps
// pointing to this one.
void ContentApi::reset()
{
    d->replyDelayMs = 0;
    d->collections.clear();
    d->uploads.clear();
    d->pageFaults.clear();
    d->settingsMissing = false;
    d->counts = Counts::Always;
    d->token = buildToken();
}

void installContentApi(TestLab& lab, const QString& dataDir)
{
    Q_UNUSED(dataDir)
    ContentApi::install(lab);
}
