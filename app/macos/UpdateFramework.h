// Our layer in place of the platform's software-update framework. An
// updater made with the application bundle, a user driver and a delegate
// reads the bundle's update settings (feed address and Ed25519 public key in
// "Resources/KalvoraUpdate.json", one level above the executable's folder),
// and on a user-initiated check reads the feed, downloads the newest
// release above the running version, verifies its length and signature,
// unpacks it, replaces the bundle's executable folder and "Resources" and
// starts the installed executable once the running process has ended. Every
// step is reported to the user driver, which answers the questions.
// Feed and download go over https only, with the normal certificate checks.
#pragma once

#include "UpdateFeed.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QNetworkReply;
class QNetworkRequest;

namespace UpdateFramework {

// The bundle's settings file inside its "Resources" folder.
extern const char* const kSettingsFileName;

enum class UpdateChoice { Install, Dismiss, Skip };

struct Bundle
{
    QString executablePath; // the executable
    QString rootPath;       // one level above the executable's folder

    QString executableDir() const;
    QString resourcesPath() const;
    // The bundle of the running executable.
    static Bundle main();
};

class UserDriver
{
public:
    virtual ~UserDriver() = default;

    virtual void showUpdatePermissionRequest(std::function<void(bool automaticChecks, bool sendSystemProfile)> reply) = 0;
    virtual void showUserInitiatedUpdateCheck() = 0;
    virtual void showUpdateFound(const UpdateFeed::Item& item, std::function<void(UpdateChoice)> reply) = 0;
    virtual void showReleaseNotesDownloaded() = 0;
    virtual void showReleaseNotesFailed(const QString& error) = 0;
    // errorDescription empty: the error has no localized description.
    virtual void showUpdateNotFound(const QString& errorDescription, std::function<void()> acknowledgement) = 0;
    virtual void showUpdaterError(const QString& errorDescription, std::function<void()> acknowledgement) = 0;
    virtual void showDownloadInitiated() = 0;
    virtual void showDownloadExpectedContentLength(qint64 length) = 0;
    virtual void showDownloadReceivedData(qint64 length) = 0;
    virtual void showDownloadDidStartExtractingUpdate() = 0;
    virtual void showExtractionReceivedProgress(double progress) = 0;
    virtual void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) = 0;
    virtual void showInstallingUpdate(bool applicationTerminated) = 0;
    virtual void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) = 0;
    virtual void showUpdateInFocus() = 0;
    virtual void dismissUpdateInstallation() = 0;
};

class UpdaterDelegate
{
public:
    virtual ~UpdaterDelegate() = default;
    // The feed address to use; empty: the one of the bundle's settings.
    virtual QString feedUrlString() = 0;
};

class Updater : public QObject
{
    Q_OBJECT

public:
    Updater(const Bundle& hostBundle, const Bundle& applicationBundle, UserDriver* driver, UpdaterDelegate* delegate,
            QObject* parent = nullptr);
    ~Updater() override;

    // Reads the bundle's settings; false with a description when they are
    // missing or invalid.
    bool startUpdater(QString* error);
    bool sessionInProgress() const;
    // A user-initiated check; ignored while a session is in progress.
    void checkForUpdates();

private:
    struct Private;
    std::unique_ptr<Private> d;

    void fail(const QString& description);
    // Sends request once Qt trusts what the program's start named (at once
    // when it does; the event loop goes on meanwhile) and hands sent the
    // reply; nothing is sent when the session has ended by then.
    void sendWhenTrusted(const QNetworkRequest& request, std::function<void(QNetworkReply*)> sent);
    void onFeedFinished();
    void startDownload();
    void watchDownload(QNetworkReply* reply);
    void onDownloadFinished();
    void extractAndOffer();
    void install();
    void endSession();
};

// Starts executable (without arguments) once the process pid has ended.
bool relaunchAfterExit(qint64 pid, const QString& executable);

} // namespace UpdateFramework
