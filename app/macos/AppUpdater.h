// The program's software update: one process-wide AppUpdater on the update
// framework, whose user driver (KVUserDriver) answers every question without
// asking the customer and reports through three signals, and whose delegate
// (KVUpdaterDelegate) lets KALVORA_UPDATE_FEED redirect the feed.
#pragma once

#include "UpdateFramework.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QApplication;

class KVUserDriver : public UpdateFramework::UserDriver
{
public:
    std::function<void(qint64 done, qint64 total, const QString& phase)> onProgress;
    std::function<void(const QString& message)> onFailed;
    std::function<void()> onRelaunch;
    qint64 expectedLength = 0;
    qint64 receivedLength = 0;

    void showUpdatePermissionRequest(std::function<void(bool, bool)> reply) override;
    void showUserInitiatedUpdateCheck() override;
    void showUpdateFound(const UpdateFeed::Item& item, std::function<void(UpdateFramework::UpdateChoice)> reply) override;
    void showReleaseNotesDownloaded() override;
    void showReleaseNotesFailed(const QString& error) override;
    void showUpdateNotFound(const QString& errorDescription, std::function<void()> acknowledgement) override;
    void showUpdaterError(const QString& errorDescription, std::function<void()> acknowledgement) override;
    void showDownloadInitiated() override;
    void showDownloadExpectedContentLength(qint64 length) override;
    void showDownloadReceivedData(qint64 length) override;
    void showDownloadDidStartExtractingUpdate() override;
    void showExtractionReceivedProgress(double progress) override;
    void showReadyToInstallAndRelaunch(std::function<void(UpdateFramework::UpdateChoice)> reply) override;
    void showInstallingUpdate(bool applicationTerminated) override;
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override;
    void showUpdateInFocus() override;
    void dismissUpdateInstallation() override;

private:
    void progress(qint64 done, qint64 total, const QString& phase);
};

class KVUpdaterDelegate : public UpdateFramework::UpdaterDelegate
{
public:
    // KALVORA_UPDATE_FEED when it is set and not empty.
    QString feedUrlString() override;
};

class AppUpdater : public QObject
{
    Q_OBJECT

public:
    // The one updater, made on first call.
    static AppUpdater* instance();
    ~AppUpdater() override;

    bool available() const;

public slots:
    void installLatest();

signals:
    void progress(qint64 done, qint64 total, const QString& phase);
    void failed(const QString& message);
    void aboutToRelaunch();

private:
    AppUpdater();
    struct Private;
    std::unique_ptr<Private> d;
};

// Closes every window and ends the event loop so that the installed update
// can start; runs once per process. While a window refuses to close the
// program keeps running; once the event loop has ended the process exits 3
// seconds later at the latest. Returns false when the sequence had already
// run.
bool quitForRelaunch();

// "--update-check": the update without a window. Exit status 0 (handed over
// for installation), 1 (failed, also when no update was found), 2 (updater
// not available), 3 (nothing decisive within timeoutMs).
int kalvoraUpdateCheck(QApplication& app);
int kalvoraUpdateCheck(QApplication& app, int timeoutMs);
