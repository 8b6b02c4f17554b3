/*
 * Runs a software update without asking the customer: the framework's questions are answered in
 * code, and its reports come out as Qt signals. installLatest starts a check, the framework then
 * calls the driver, and the driver's three callbacks, set in the AppUpdater constructor, emit
 * progress, failed and aboutToRelaunch. Once the update is ready to install, the driver starts
 * quitForRelaunch, which closes the windows and ends the event loop. kalvoraUpdateCheck drives the
 * same path from a command line run and turns the signals into an exit status.
 */
#include "AppUpdater.h"

#include <QApplication>
#include <QDebug>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <unistd.h>

// ---- user driver -------------------------------------------------------------

void KVUserDriver::progress(qint64 done, qint64 total, const QString& phase)
{
    if (onProgress)
        onProgress(done, total, phase);
}

void KVUserDriver::showUpdatePermissionRequest(std::function<void(bool, bool)> reply)
{
    reply(false, false); // no automatic checks, no system profile
}

void KVUserDriver::showUserInitiatedUpdateCheck()
{
}

// Accepts the update at once. The byte counters are cleared first so that a second session does
// not go on counting from the first.
void KVUserDriver::showUpdateFound(const UpdateFeed::Item&, std::function<void(UpdateFramework::UpdateChoice)> reply)
{
    expectedLength = 0;
    receivedLength = 0;
    reply(UpdateFramework::UpdateChoice::Install);
}

void KVUserDriver::showReleaseNotesDownloaded()
{
}

void KVUserDriver::showReleaseNotesFailed(const QString&)
{
}

// Finding no update goes through the same callback as an error, so listeners of failed() hear
// about both. The listener is told before the acknowledgement lets the framework go on.
void KVUserDriver::showUpdateNotFound(const QString& errorDescription, std::function<void()> acknowledgement)
{
    if (onFailed)
        onFailed(errorDescription.isEmpty() ? QStringLiteral("Kein Update gefunden.") : errorDescription);
    acknowledgement();
}

void KVUserDriver::showUpdaterError(const QString& errorDescription, std::function<void()> acknowledgement)
{
    if (onFailed)
        onFailed(errorDescription.isEmpty() ? QStringLiteral("Update fehlgeschlagen.") : errorDescription);
    acknowledgement();
}

void KVUserDriver::showDownloadInitiated()
{
}

void KVUserDriver::showDownloadExpectedContentLength(qint64 length)
{
    expectedLength = length;
    receivedLength = 0;
}

// Each call brings the size of one chunk, so the sum is kept here: chunks of 400 and 600 out of
// 1000 report 400/1000, then 1000/1000. The total is 0 while no length has been announced.
void KVUserDriver::showDownloadReceivedData(qint64 length)
{
    receivedLength += length;
    progress(receivedLength, expectedLength, QStringLiteral("download"));
}

void KVUserDriver::showDownloadDidStartExtractingUpdate()
{
    progress(0, 0, QStringLiteral("extract"));
}

void KVUserDriver::showExtractionReceivedProgress(double share)
{
    // The share becomes whole thousandths, so 0.25 is reported as 250 of 1000.
    progress(qint64(share * 1000.0), 1000, QStringLiteral("extract"));
}

void KVUserDriver::showReadyToInstallAndRelaunch(std::function<void(UpdateFramework::UpdateChoice)> reply)
{
    progress(0, 0, QStringLiteral("install"));
    if (onRelaunch)
        onRelaunch();
    // The reply goes out before the quit sequence, which only queues the closing of the windows
    // and returns.
    reply(UpdateFramework::UpdateChoice::Install);
    quitForRelaunch();
}

// If the framework calls this after showReadyToInstallAndRelaunch, onRelaunch fires a second time,
// but quitForRelaunch does nothing on its second call. With the application already terminated
// there is nothing left to close.
void KVUserDriver::showInstallingUpdate(bool applicationTerminated)
{
    progress(0, 0, QStringLiteral("install"));
    if (applicationTerminated)
        return;
    if (onRelaunch)
        onRelaunch();
    quitForRelaunch();
}

void KVUserDriver::showUpdateInstalledAndRelaunched(bool, std::function<void()> acknowledgement)
{
    acknowledgement();
}

void KVUserDriver::showUpdateInFocus()
{
}

void KVUserDriver::dismissUpdateInstallation()
{
}

// ---- delegate ----------------------------------------------------------------

QString KVUpdaterDelegate::feedUrlString()
{
    const QByteArray value = qgetenv("KALVORA_UPDATE_FEED");
    return value.isEmpty() ? QString() : QString::fromUtf8(value);
}

// ---- updater -----------------------------------------------------------------

struct AppUpdater::Private
{
    // The updater holds plain pointers to driver and delegate, so both must outlive it.
    KVUserDriver driver;
    KVUpdaterDelegate delegate;
    UpdateFramework::Updater* updater = nullptr;
    bool started = false;
};

AppUpdater::AppUpdater()
    : d(std::make_unique<Private>())
{
    d->driver.onProgress = [this](qint64 done, qint64 total, const QString& phase) {
        emit progress(done, total, phase);
    };
    d->driver.onFailed = [this](const QString& message) { emit failed(message); };
    d->driver.onRelaunch = [this] { emit aboutToRelaunch(); };

    const UpdateFramework::Bundle bundle = UpdateFramework::Bundle::main();
    d->updater = new UpdateFramework::Updater(bundle, bundle, &d->driver, &d->delegate, this);
    QString error;
    if (d->updater->startUpdater(&error)) {
        // If the start fails, started stays false: the object still exists, but available() is
        // false and installLatest answers with failed().
        d->started = true;
    } else {
        qWarning().noquote() << "AppUpdater: Start des Update-Dienstes fehlgeschlagen:"
                             << (error.isEmpty() ? QStringLiteral("?") : error);
    }
}

// The updater is also a QObject child of this object, but children are deleted only in the base
// destructor, after d and the driver inside it are gone. Hence the explicit delete here.
AppUpdater::~AppUpdater()
{
    delete d->updater; // before the driver and delegate it calls
    d->updater = nullptr;
}

AppUpdater* AppUpdater::instance()
{
    // Made on first call; destroyed with the application object.
    static AppUpdater* updater = [] {
        auto* created = new AppUpdater;
        // Qt runs this routine while the application object is being destroyed, so the returned
        // pointer is valid only until then. A post routine is a plain function and cannot capture
        // the pointer, so it asks instance() for it.
        qAddPostRoutine([] { delete AppUpdater::instance(); });
        return created;
    }();
    return updater;
}

bool AppUpdater::available() const
{
    return d->started && d->updater;
}

void AppUpdater::installLatest()
{
    if (!available()) {
        emit failed(tr("Der Update-Dienst steht nicht zur Verfügung."));
        return;
    }
    // A second request during a running session is dropped without a signal; the running session
    // keeps reporting.
    if (d->updater->sessionInProgress())
        return;
    d->updater->checkForUpdates();
}

// ---- quit sequence -----------------------------------------------------------

bool quitForRelaunch()
{
    static bool ran = false;
    if (ran)
        return false;
    ran = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return true;
    // The hard exit only once the event loop has ended, and then 3 seconds
    // later: while a window refuses to close the program keeps running, and
    // what the windows save on the way out is never cut off.
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
        // The thread is detached so that it does not hold up a normal exit; if the process ends
        // sooner, the thread ends with it. _exit skips static destructors and exit handlers.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(3));
            _exit(0);
        }).detach();
    });
    // Queued, so that the framework callback which led here returns before any window is closed.
    QMetaObject::invokeMethod(
        app,
        [] {
            QApplication::closeAllWindows();
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (widget->isVisible())
                    return; // a window refused to close
            }
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);
    return true;
}

// ---- diagnostic run ----------------------------------------------------------

int kalvoraUpdateCheck(QApplication& app)
{
    return kalvoraUpdateCheck(app, 120000);
}

// Runs one update inside app.exec() and derives the exit status from what ends the loop: quit()
// from the quit sequence gives 0, the failed handler 1, the timer 3.
int kalvoraUpdateCheck(QApplication& app, int timeoutMs)
{
    AppUpdater* updater = AppUpdater::instance();
    qInfo().noquote() << "[update-check] available:" << (updater->available() ? "true" : "false");
    if (!updater->available())
        return 2;

    bool failedReported = false;
    QList<QMetaObject::Connection> connections;
    connections << QObject::connect(updater, &AppUpdater::progress, &app, [](qint64 done, qint64 total, const QString& phase) {
        qInfo().noquote() << "[update-check] progress" << QStringLiteral("\"%1\"").arg(phase) << done << "/" << total;
    });
    connections << QObject::connect(updater, &AppUpdater::failed, &app, [&failedReported](const QString& message) {
        qWarning().noquote() << "[update-check] failed:" << QStringLiteral("\"%1\"").arg(message);
        failedReported = true;
        QCoreApplication::exit(1);
    });
    connections << QObject::connect(updater, &AppUpdater::aboutToRelaunch, &app, [] {
        qInfo().noquote() << "[update-check] aboutToRelaunch - das Update-Framework übernimmt die Installation";
    });
    // Started from within the event loop, because installLatest can emit failed() directly and
    // QCoreApplication::exit() has no effect before exec() runs.
    QTimer::singleShot(0, updater, &AppUpdater::installLatest);
    QTimer::singleShot(timeoutMs, &app, [] {
        qWarning().noquote() << "[update-check] Timeout";
        QCoreApplication::exit(3);
    });
    const int result = app.exec();
    // The updater outlives this function, while the failed handler refers to the local
    // failedReported, so the connections must go before the return.
    for (const QMetaObject::Connection& connection : std::as_const(connections))
        QObject::disconnect(connection);
    // A failure reported while the quit sequence ran is still a failure.
    return failedReported ? 1 : result;
}
