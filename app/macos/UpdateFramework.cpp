/*
 * Runs an update from the feed to the relaunch, one session at a time. startUpdater() must succeed
 * first, as it loads the feed address and public key; checkForUpdates() then opens a session that
 * goes through feed, download, length and signature checks, unpacking and the exchange of folders.
 * The user driver is told of each stage and decides twice, before the download and before the
 * installation. Failures go through fail(), and endSession() clears what the session held,
 * including its work folder.
 */
#include "UpdateFramework.h"

#include "Authorities.h"
#include "UpdateArchive.h"
#include "UpdateSignature.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSysInfo>
#include <QTimer>

namespace UpdateFramework {

const char* const kSettingsFileName = "KalvoraUpdate.json";

namespace {

constexpr int kTransferTimeoutMs = 60000;

bool isHttps(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

QString Bundle::executableDir() const
{
    return QFileInfo(executablePath).absolutePath();
}

QString Bundle::resourcesPath() const
{
    return QDir(rootPath).filePath(QStringLiteral("Resources"));
}

// The root is the folder above the executable's: for /Applications/X.app/Contents/MacOS/X it is
// /Applications/X.app/Contents, with MacOS and Resources as siblings below it.
Bundle Bundle::main()
{
    Bundle bundle;
    bundle.executablePath = QCoreApplication::applicationFilePath();
    bundle.rootPath = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
    return bundle;
}

// The host bundle supplies the settings file, while the application bundle is the one whose
// folders are replaced. The members from inSession on belong to the running session, apart from
// the counter, which only grows.
struct Updater::Private
{
    Bundle host;
    Bundle application;
    UserDriver* driver = nullptr;
    UpdaterDelegate* delegate = nullptr;
    QNetworkAccessManager* network = nullptr;
    bool started = false;
    QUrl settingsFeed;
    QByteArray publicKey;

    bool inSession = false;
    quint64 session = 0; // counts the sessions begun
    QPointer<QNetworkReply> reply;
    UpdateFeed::Item item;
    QString workDir;
    QFile* download = nullptr;
    qint64 received = 0;

    QString downloadPath() const { return QDir(workDir).filePath(QStringLiteral("update.zip")); }
    QString stagingPath() const { return QDir(workDir).filePath(QStringLiteral("staging")); }
};

Updater::Updater(const Bundle& hostBundle, const Bundle& applicationBundle, UserDriver* driver,
                 UpdaterDelegate* delegate, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->host = hostBundle;
    d->application = applicationBundle;
    d->driver = driver;
    d->delegate = delegate;
    d->network = new QNetworkAccessManager(this);
    d->network->setStrictTransportSecurityEnabled(false);
}

Updater::~Updater()
{
    if (d->reply) {
        // abort() emits finished at once, which would call back into an object being destroyed.
        d->reply->disconnect(this); // nothing is reported while going away
        d->reply->abort();
    }
    delete d->download;
}

bool Updater::startUpdater(QString* error)
{
    QFile file(QDir(d->host.resourcesPath()).filePath(QString::fromLatin1(kSettingsFileName)));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Die Update-Einstellungen des Programms fehlen.");
        return false;
    }
    const QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
    const QUrl feed(settings.value(QStringLiteral("feed")).toString());
    const QByteArray key = QByteArray::fromBase64(settings.value(QStringLiteral("publicKey")).toString().toLatin1());
    // Both values are checked before either is stored, so a failed call does not leave half of the
    // new settings behind.
    if (!isHttps(feed) || key.size() != UpdateSignature::kPublicKeyLength) {
        *error = tr("Die Update-Einstellungen des Programms sind ungültig.");
        return false;
    }
    d->settingsFeed = feed;
    d->publicKey = key;
    d->started = true;
    // Automatic checks are the user driver's decision; nothing is stored.
    d->driver->showUpdatePermissionRequest([](bool, bool) {});
    return true;
}

bool Updater::sessionInProgress() const
{
    return d->inSession;
}

void Updater::checkForUpdates()
{
    if (!d->started || d->inSession)
        return;
    // Set before the driver is called, so a check started from within that call is ignored.
    d->inSession = true;
    ++d->session;
    d->driver->showUserInitiatedUpdateCheck();

    QUrl feed = d->settingsFeed;
    // An address from the delegate takes precedence over the settings, and the https test below
    // covers both.
    const QString redirected = d->delegate ? d->delegate->feedUrlString() : QString();
    if (!redirected.isEmpty())
        feed = QUrl(redirected);
    if (!isHttps(feed)) {
        fail(tr("Die Adresse des Update-Feeds ist nicht sicher (nur https)."));
        return;
    }
    QNetworkRequest request(feed);
    // Counts time without any transfer, not the whole duration: a slow download may take longer
    // than 60 seconds as long as bytes keep arriving.
    request.setTransferTimeout(kTransferTimeoutMs);
    sendWhenTrusted(request, [this](QNetworkReply* reply) {
        connect(reply, &QNetworkReply::finished, this, &Updater::onFeedFinished);
    });
}

// Sends the request once Authorities reports back, and hands the reply to sent for connecting its
// signals. d->reply is set first because the finished handlers look there.
void Updater::sendWhenTrusted(const QNetworkRequest& request, std::function<void(QNetworkReply*)> sent)
{
    const quint64 session = d->session;
    Authorities::whenRead(this, [this, request, session, sent = std::move(sent)] {
        // The session may have ended meanwhile, and another may have begun. inSession alone could
        // not tell the two apart; a callback from session 1 stops here once session 2 is running.
        if (!d->inSession || d->session != session)
            return;
        d->reply = d->network->get(request);
        sent(d->reply);
    });
}

// Callers have to return right after this: the session is over, and the download file and work
// folder are gone.
void Updater::fail(const QString& description)
{
    d->driver->showUpdaterError(description, [] {});
    endSession();
}

// Each step tests whether there is something to clear, so this may be called at any stage of a
// session.
void Updater::endSession()
{
    if (d->reply) {
        // Disconnected before abort(), whose finished signal would otherwise start the failure
        // path for a session that is just ending. deleteLater() is needed because this can run
        // inside a signal of the same reply.
        d->reply->disconnect(this);
        d->reply->abort();
        d->reply->deleteLater();
    }
    if (d->download) {
        d->download->close();
        delete d->download;
        d->download = nullptr;
    }
    if (!d->workDir.isEmpty()) {
        QDir(d->workDir).removeRecursively();
        d->workDir.clear();
    }
    d->inSession = false;
}

void Updater::onFeedFinished()
{
    QNetworkReply* reply = d->reply;
    if (!reply)
        return;
    // The reply stays readable until control is back in the event loop. Clearing d->reply keeps
    // endSession() from aborting a reply that has already finished.
    reply->deleteLater();
    d->reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        fail(tr("Der Update-Feed konnte nicht geladen werden: %1").arg(reply->errorString()));
        return;
    }
    QList<UpdateFeed::Item> items;
    QString error;
    if (!UpdateFeed::parse(reply->readAll(), &items, &error)) {
        fail(tr("Der Update-Feed ist ungültig."));
        return;
    }
    UpdateFeed::Item item;
    // Finding no suitable item is a normal end, reported without an error.
    if (!UpdateFeed::chooseUpdate(items, QCoreApplication::applicationVersion(), QSysInfo::productVersion(), &item)) {
        d->driver->showUpdateNotFound(QString(), [] {});
        endSession();
        return;
    }
    d->item = item;
    const QPointer<Updater> guard(this);
    // The session stays open until the driver answers, which may be after the updater is gone,
    // hence the guard. Starting through a zero timer lets the driver's call return before the
    // download begins.
    d->driver->showUpdateFound(item, [guard](UpdateChoice choice) {
        if (!guard)
            return;
        if (choice == UpdateChoice::Install)
            QTimer::singleShot(0, guard, &Updater::startDownload);
        else
            guard->endSession();
    });
}

void Updater::startDownload()
{
    // The session can have ended between the choice and this timer call.
    if (!d->inSession)
        return;
    if (!isHttps(d->item.url)) {
        fail(tr("Die Download-Adresse des Updates ist nicht sicher (nur https)."));
        return;
    }
    // The work folder lies inside the bundle, so that install() can move folders by renaming,
    // which does not work across volumes. Leftovers of an interrupted update are removed before it
    // is filled.
    d->workDir = QDir(d->application.rootPath).filePath(QStringLiteral(".KalvoraUpdate"));
    QDir(d->workDir).removeRecursively();
    d->download = new QFile(d->downloadPath());
    if (!QDir().mkpath(d->workDir) || !d->download->open(QIODevice::WriteOnly)) {
        fail(tr("Das Update kann nicht gespeichert werden."));
        return;
    }
    d->received = 0;
    d->driver->showDownloadInitiated();
    QNetworkRequest request(d->item.url);
    request.setTransferTimeout(kTransferTimeoutMs);
    sendWhenTrusted(request, [this](QNetworkReply* reply) { watchDownload(reply); });
}

void Updater::watchDownload(QNetworkReply* reply)
{
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // 0 tells the driver that the server announced no length.
        d->driver->showDownloadExpectedContentLength(length.isValid() ? length.toLongLong() : 0);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray chunk = reply->readAll();
        // After a failed write the session is over and the file is gone; data that still arrives
        // is ignored.
        if (chunk.isEmpty() || !d->download)
            return;
        if (d->download->write(chunk) != chunk.size()) {
            fail(tr("Das Update kann nicht gespeichert werden."));
            return;
        }
        d->received += chunk.size();
        d->driver->showDownloadReceivedData(chunk.size());
    });
    connect(reply, &QNetworkReply::finished, this, &Updater::onDownloadFinished);
}

void Updater::onDownloadFinished()
{
    QNetworkReply* reply = d->reply;
    if (!reply || !d->download)
        return;
    reply->deleteLater();
    d->reply = nullptr;
    if (reply->error() != QNetworkReply::NoError) {
        fail(tr("Das Update konnte nicht geladen werden: %1").arg(reply->errorString()));
        return;
    }
    // Takes what has not been read through readyRead. A short write here shows in the file size
    // compared below.
    const QByteArray rest = reply->readAll();
    if (!rest.isEmpty()) {
        d->download->write(rest);
        d->received += rest.size();
        d->driver->showDownloadReceivedData(rest.size());
    }
    // QFile buffers its writes, so a full disk may only show at this point.
    if (!d->download->flush()) {
        fail(tr("Das Update kann nicht gespeichert werden."));
        return;
    }
    d->download->close();

    // Nothing of the download is used before its length and signature hold.
    if (d->item.length <= 0 || d->received != d->item.length || d->download->size() != d->item.length) {
        fail(tr("Das Update ist unvollständig oder hat nicht die angekündigte Größe."));
        return;
    }
    // The key comes from the program's own settings, while the signature comes with the feed item.
    if (!UpdateSignature::verifyFile(d->downloadPath(), d->item.signature, d->publicKey)) {
        fail(tr("Die Signatur des Updates ist ungültig."));
        return;
    }
    extractAndOffer();
}

void Updater::extractAndOffer()
{
    d->driver->showDownloadDidStartExtractingUpdate();
    QString error;
    UserDriver* driver = d->driver;
    if (!UpdateArchive::unpack(d->downloadPath(), d->stagingPath(),
                               [driver](double share) { driver->showExtractionReceivedProgress(share); }, &error)) {
        qWarning().noquote() << "Update: unpacking failed:" << error;
        fail(tr("Das Update konnte nicht entpackt werden."));
        return;
    }
    // The folder and program names of the installed application are looked up in the unpacked
    // archive, for example staging/MacOS/X. An update that renames either is rejected before the
    // user is asked to install.
    const QString executableDirName = QFileInfo(d->application.executableDir()).fileName();
    const QString newExecutable = QDir(d->stagingPath())
                                      .filePath(executableDirName + QLatin1Char('/')
                                                + QFileInfo(d->application.executablePath).fileName());
    if (!QFileInfo(newExecutable).isFile()) {
        fail(tr("Das Update enthält das Programm nicht."));
        return;
    }
    const QPointer<Updater> guard(this);
    d->driver->showReadyToInstallAndRelaunch([guard](UpdateChoice choice) {
        if (!guard)
            return;
        if (choice == UpdateChoice::Install)
            QTimer::singleShot(0, guard, &Updater::install);
        else
            guard->endSession();
    });
}

void Updater::install()
{
    if (!d->inSession)
        return;
    const QDir root(d->application.rootPath);
    const QDir staging(d->stagingPath());
    const QDir work(d->workDir);
    const QString executableDirName = QFileInfo(d->application.executableDir()).fileName();
    // Resources is exchanged only if the update brings it; otherwise the installed folder stays as
    // it is.
    QStringList parts{executableDirName};
    if (QFileInfo(staging.filePath(QStringLiteral("Resources"))).isDir())
        parts.append(QStringLiteral("Resources"));

    // The old folders move aside and stay until every new one is in place.
    QStringList moved;
    QStringList placed;
    bool ok = true;
    for (const QString& part : parts) {
        // For each part the installed folder gives up its name first, then the new one takes it. A
        // part counts as moved before the second rename, so that a failure there brings its old
        // folder back.
        const QString current = root.filePath(part);
        const QString old = work.filePath(QStringLiteral("old-") + part);
        if (QFileInfo::exists(current) && !QDir().rename(current, old)) {
            ok = false;
            break;
        }
        moved.append(part);
        if (!QDir().rename(staging.filePath(part), current)) {
            ok = false;
            break;
        }
        placed.append(part);
    }
    if (!ok) {
        // New folders leave first, since the old ones need their names. If placing Resources fails
        // after MacOS succeeded, MacOS returns to staging and then both old folders move back.
        for (const QString& part : placed)
            QDir().rename(root.filePath(part), staging.filePath(part));
        for (const QString& part : moved)
            QDir().rename(work.filePath(QStringLiteral("old-") + part), root.filePath(part));
        fail(tr("Das Update konnte nicht installiert werden."));
        return;
    }
    const QString installed = QDir(root.filePath(executableDirName))
                                  .filePath(QFileInfo(d->application.executablePath).fileName());
    // Arranged while this process still runs, since the watcher waits for its end. A failure is
    // only logged: the new version is in place and can be started by hand.
    if (!relaunchAfterExit(QCoreApplication::applicationPid(), installed))
        qWarning().noquote() << "Update: the installed program could not be scheduled to start:" << installed;
    // The application was asked to end when install and relaunch was chosen.
    d->driver->showInstallingUpdate(true);
    // Removes the work folder and with it the old program folders, so there is no way back after
    // this.
    endSession();
}

bool relaunchAfterExit(qint64 pid, const QString& executable)
{
    // A small watcher outside this process: waits until pid has ended, then
    // starts the installed executable without arguments.
    static const QString script = QStringLiteral(
        "while kill -0 \"$1\" 2>/dev/null; do sleep 0.1; done; exec \"$2\"");
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"), script, QStringLiteral("kalvora-relaunch"), QString::number(pid),
                          executable});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setWorkingDirectory(QFileInfo(executable).absolutePath());
    // True means that the shell was started, not that the program came up later.
    return process.startDetached();
}

} // namespace UpdateFramework
