// One program per profile (the customer's data folder). The first start
// holds the folder's lock, "KalvoraV5.lock", from before its application
// object is made until after it is gone (with it the settings' last write
// of the run), and listens for later starts; a later start hands over to it
// (its window comes to the front, also from the task bar or from behind
// the desktop) and ends before it reads or removes anything of the profile,
// and before it builds anything of a window.
//
// A lock whose process has ended on this computer, by a crash or a kill
// included, holds nothing: QLockFile records the holder's process and
// computer and takes over a lock whose process is gone. A lock written on
// another computer (a data folder copied from there, a home folder on a
// network share) cannot be checked from here: the start tells what the
// lock says (the computer, since when), and the customer may take the data
// over once sure that no program runs there with them. A lock whose program
// runs on this computer is never taken over.
//
// The later start reaches the running program through a local socket in
// the running program's runtime folder, named after the data folder as the
// system finds it (links resolved) and open to the user alone. Its full
// path lies beside the lock ("KalvoraV5.lock.socket"), so that a start with
// another runtime folder, or one that reaches the data folder by another
// path, finds it too.
#pragma once

#include <QDateTime>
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
        // A program on this computer holds it and was not reached (a tool
        // run, or a program that does not answer): nothing of the profile
        // is touched, and the lock is never taken over.
        Busy,
        // The lock names another computer (or cannot be read: empty or
        // broken, as a crash may leave it): whether its program still runs
        // cannot be seen from here. Nothing of the profile is touched until
        // the customer takes the data over (offerTakeOver()).
        Foreign,
        // The lock cannot be written (a full disk, a folder without rights)
        // and no running program answered: the run goes on unguarded.
        Unguarded,
    };

    // What the lock says of the process that holds it.
    struct Holder
    {
        qint64 pid = 0;
        // The computer's name as the lock has it, and the program's.
        QString computer;
        QString program;
        // When the lock was written.
        QDateTime since;
        // Whether the lock could be read, and names this computer.
        bool known = false;
        bool onThisComputer = true;
        bool operator==(const Holder& other) const;
        bool operator!=(const Holder& other) const { return !(*this == other); }
    };

    explicit ProfileLock(QObject* parent = nullptr);
    // Closes the socket and gives the lock free.
    ~ProfileLock() override;

    // The window's start: takes the lock, or hands over to the program
    // that holds it once that program answers. A holder on this computer
    // that does not answer is waited for until waitMs have passed (it may
    // have taken the lock a moment ago and still build its window, or end
    // just now and give the lock free). Needs no application object; later
    // starts are heard from hearLaterStarts() on.
    Outcome startWindow(int waitMs = 10000);
    // A tool run without window: takes the lock, never hands over.
    Outcome startTool();
    // Listens for later starts (the socket's events need the application
    // object, made by then); once, after a start that holds the lock or
    // runs unguarded.
    void hearLaterStarts();

    // What the lock says of its holder now (not known when it cannot be
    // read; since: the lock's moment where it is there).
    static Holder holder();
    // The words of a start that finds the profile held (Busy or Foreign), in
    // German: what the lock says of its holder and what the customer may
    // do; forTool: the words of a tool run, which does nothing.
    static QString heldText(Outcome outcome, bool forTool);
    // A window start's answer to a lock of another computer (Foreign): a box
    // tells it and offers to take the data over. Taken over after the
    // customer's word (Held), and only while the lock still says what the
    // box told; otherwise Foreign (nothing touched), or Busy where a
    // program of this computer holds it meanwhile.
    Outcome offerTakeOver(QWidget* parent = nullptr);

    // The window that a later start brings to the front; a later start
    // heard before it was set brings it to the front now.
    void setWindow(QWidget* window);

    // The lock file in the data folder, the name of the local socket that
    // this process listens on (or would), and the file beside the lock that
    // names the socket the holder listens on.
    static QString lockPath();
    static QString serverName();
    static QString serverNotePath();

signals:
    // A later start was handed over; the window has been brought to the
    // front (or will be, once it is set).
    void laterStart();

private:
    bool takeLock();
    Outcome heldOutcome() const;
    void listen();
    void noteServer();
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
