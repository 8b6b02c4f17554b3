/*
 * Serves an update feed and release archives to requests under /updates/. addRelease() packs and
 * signs an archive, then puts it with its feed item into a State that the request handler shares
 * through a shared_ptr. The handler reads that State at each request, so a release added, a feed
 * body set or a clear() shows in the next answer. The constructor registers the handler and the
 * destructor removes it, while install() leaves behind a handler that keeps the State alive by
 * itself.
 */
#include "UpdateServer.h"

#include "DemoKeys.h"
#include "KalvoraConfig.h"
#include "TestLab.h"
#include "UpdateFeed.h"
#include "UpdateSignature.h"

#include <QFile>
#include <QHash>
#include <QUrl>

// releases and archives have the same keys and must be filled and cleared together. A version
// added twice replaces its archive but is listed twice in items.
struct UpdateServer::State
{
    QList<UpdateFeed::Item> items;
    QHash<QString, Release> releases;     // archive path -> release
    QHash<QString, QByteArray> archives;  // archive path -> bytes
    // Null means no override. An empty body that is not null still counts as one and is served as
    // it is.
    QByteArray feedOverride;
};

namespace {

// The file holds the key as Base64 text and the result is the decoded bytes. An empty path or an
// unreadable file gives an empty array.
QByteArray readKey(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray::fromBase64(file.readAll().trimmed());
}

} // namespace

static bool handleUpdateRequest(const std::shared_ptr<UpdateServer::State>& state, const LabRequest& request,
                         LabReply& reply);

UpdateServer::UpdateServer(TestLab& lab)
    : m_lab(lab)
    , d(std::make_shared<State>())
{
    // The handler captures the State and not this, so it does not depend on the object's address.
    std::shared_ptr<State> state = d;
    m_handlerId = lab.addHandler(
        [state](const LabRequest& request, LabReply& reply) { return handleUpdateRequest(state, request, reply); });
}

UpdateServer::~UpdateServer()
{
    m_lab.removeHandler(m_handlerId);
}

void UpdateServer::install(TestLab& lab)
{
    // A feed whose only release is the running version, for the lab's life.
    UpdateServer server(lab);
    Release current;
    current.version = QStringLiteral(KV_APP_VERSION);
    current.files = {{QStringLiteral("bin/KalvoraV5"), QByteArray("#!/bin/sh\n"), 0755}};
    server.addRelease(current);
    // The local server removes its own handler when this function returns. The second handler
    // holds the State, so the release stays available.
    std::shared_ptr<State> state = server.d;
    lab.addHandler(
        [state](const LabRequest& request, LabReply& reply) { return handleUpdateRequest(state, request, reply); });
}

static bool handleUpdateRequest(const std::shared_ptr<UpdateServer::State>& state, const LabRequest& request,
                         LabReply& reply)
{
    // Only paths outside /updates/ are left to others. An unknown path below it is answered with
    // 404 here.
    if (!request.path.startsWith(QLatin1String("/updates/")))
        return false;
    if (request.path == UpdateServer::feedPath()) {
        if (!state->feedOverride.isNull()) {
            reply = LabReply::bytes(state->feedOverride, "application/rss+xml");
            return true;
        }
        // Addresses follow the port the request came in on.
        QList<UpdateFeed::Item> items = state->items;
        // Works on a copy, so the stored addresses stay without a port and each answer gets its
        // own: a feed asked for on port 8443 lists archives on port 8443.
        for (UpdateFeed::Item& item : items) {
            QUrl url = item.url;
            url.setPort(request.localPort);
            item.url = url;
        }
        reply = LabReply::bytes(UpdateFeed::write(QStringLiteral("KalvoraV5"), items), "application/rss+xml");
        return true;
    }
    if (!state->archives.contains(request.path)) {
        reply = LabReply::notFound();
        return true;
    }
    const UpdateServer::Release release = state->releases.value(request.path);
    // With both flags set, the stall wins over the 404.
    if (release.stallDownload)
        reply = LabReply::stalled();
    else if (release.notFound)
        reply = LabReply::notFound();
    else
        reply = LabReply::bytes(state->archives.value(request.path), "application/zip");
    return true;
}

QString UpdateServer::feedPath()
{
    return QStringLiteral("/updates/kalvora-mac.xml");
}

QString UpdateServer::feedUrl() const
{
    return m_lab.url(feedPath());
}

QByteArray UpdateServer::demoPrivateKey()
{
    return readKey(demokeys::privateKeyFile());
}

QByteArray UpdateServer::demoPublicKey()
{
    return readKey(demokeys::publicKeyFile());
}

QByteArray UpdateServer::addRelease(const Release& release)
{
    const QByteArray archive = UpdateArchive::pack(release.files);
    const QString path = QStringLiteral("/updates/KalvoraV5-%1.zip").arg(release.version);
    UpdateFeed::Item item;
    item.title = QStringLiteral("KalvoraV5 %1").arg(release.version);
    item.version = release.version;
    item.minimumSystemVersion = release.minimumSystemVersion;
    item.url = QUrl(QStringLiteral("https://127.0.0.1") + path);
    // Only a negative value stands for the real size: for a 500 byte archive, -1 announces 500 and
    // 0 announces 0.
    item.length = release.announcedLength >= 0 ? release.announcedLength : archive.size();
    // A bad signature is made over the archive plus one byte, while the archive itself is served
    // unchanged.
    item.signature = UpdateSignature::sign(release.badSignature ? archive + QByteArray("x") : archive,
                                           demoPrivateKey());
    d->items.append(item);
    d->releases.insert(path, release);
    d->archives.insert(path, archive);
    return archive;
}

void UpdateServer::setFeedBody(const QByteArray& body)
{
    d->feedOverride = body;
}

void UpdateServer::clear()
{
    d->items.clear();
    d->releases.clear();
    d->archives.clear();
    // A null array, so that the handler goes back to writing the feed from items.
    d->feedOverride = QByteArray();
}

void installUpdateServer(TestLab& lab, const QString& dataDir)
{
    // Feed and archives live in memory, so no folder is needed.
    Q_UNUSED(dataDir)
    UpdateServer::install(lab);
}
