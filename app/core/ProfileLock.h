// One program per profile (the customer's data folder). The first start
// holds the folder's lock, "KalvoraV5.lock", for the life of its process and
// listens for later starts; a later start hands over to it (its window comes
// to the front, also from the task bar) and ends before it reads or removes
// anything of the profile. A lock whose process has ended, by a crash or a
// kill included, holds nothing: QLockFile records the holder's process and
// takes over a lock whose process is gone.
//
// The later start reaches the running program through a local socket in the
// user's runtime folder, named after the data folder and open to the user
// alone.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QLocalSocket;
class QLockFile;
class QWidget;

class ProfileLock : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        // This process holds the profile.
        Held,
        // Another program holds it and was told of this start.
        HandedOver,
        // Another process holds it and was not reached (a tool run, or a
        // program that does not answer): nothing of the profile is touched.
        Busy,
        // The lock cannot be written (a full disk, a folder without rights)
        // and no running program answered: the run goes on unguarded.
        Unguarded,
    };

    explicit ProfileLock(QObject* parent = nullptr);
    ~ProfileLock() override;

    // The window's start: takes the lock and listens for later starts, or
    // hands over to the program that holds it once that program answers.
    // A holder that does not answer is waited for until waitMs have passed
    // (it may have taken the lock a moment ago and still build its window,
    // or end just now and give the lock free).
    Outcome startWindow(int waitMs = 10000);
    // A tool run without window: takes the lock, never hands over.
    Outcome startTool();

    // The window that a later start brings to the front; a later start
    // heard before it was set brings it to the front now.
    void setWindow(QWidget* window);

    // The lock file in the data folder and the name of the local socket.
    static QString lockPath();
    static QString serverName();

signals:
    // A later start was handed over; the window has been brought to the
    // front (or will be, once it is set).
    void laterStart();

private:
    bool takeLock();
    void listen();
    bool handOver(const QDeadlineTimer& deadline);
    void heard(QLocalSocket* socket);
    void stopHearing();
    void bringToFront();

    std::unique_ptr<QLockFile> lock;
    QLocalServer* server = nullptr;
    QPointer<QWidget> window;
    bool frontWanted = false;
    bool ending = false;
};
