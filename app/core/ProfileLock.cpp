#include "ProfileLock.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

// What a later start sends, the running program's answer once it has heard
// it, and the most a connection may send before it is dropped.
constexpr char kStartMessage[] = "KalvoraV5 start\n";
constexpr char kAnswer[] = "KalvoraV5 vorn\n";
constexpr qsizetype kMessageLimit = 64;
// A connection that sends nothing is dropped after this.
constexpr int kQuietLimitMs = 5000;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

} // namespace

ProfileLock::ProfileLock(QObject* parent)
    : QObject(parent)
{
}

ProfileLock::~ProfileLock() = default;

QString ProfileLock::lockPath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("KalvoraV5.lock"));
}

QString ProfileLock::serverName()
{
    // One name per data folder, in the user's own runtime folder (Qt makes
    // sure that it is the user's, readable by nobody else); without one,
    // in the data folder itself.
    const QByteArray folder = QDir(dataFolder()).absolutePath().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256);
    const QString tag = QString::fromLatin1(hash.toHex().left(20));
    QString place = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (place.isEmpty())
        place = dataFolder();
    return QDir(place).filePath(QStringLiteral("KalvoraV5-") + tag);
}

bool ProfileLock::takeLock()
{
    if (!lock) {
        QDir().mkpath(dataFolder());
        lock = std::make_unique<QLockFile>(lockPath());
        // Held for the life of the process: never taken over for its age,
        // only once its process is gone.
        lock->setStaleLockTime(0);
    }
    return lock->tryLock(0);
}

ProfileLock::Outcome ProfileLock::startTool()
{
    if (takeLock())
        return Outcome::Held;
    if (lock->error() == QLockFile::LockFailedError)
        return Outcome::Busy;
    qWarning().noquote() << "Die Sperre der Programmdaten kann nicht angelegt werden:" << lockPath();
    return Outcome::Unguarded;
}

ProfileLock::Outcome ProfileLock::startWindow(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // The lock and the holder are asked once more after the time is up.
        const bool last = deadline.hasExpired();
        if (takeLock()) {
            listen();
            return Outcome::Held;
        }
        if (handOver(deadline))
            return Outcome::HandedOver;
        if (lock->error() != QLockFile::LockFailedError) {
            // Nothing guards this run; a later start still finds it.
            qWarning().noquote() << "Die Sperre der Programmdaten kann nicht angelegt werden:" << lockPath();
            listen();
            return Outcome::Unguarded;
        }
        if (last)
            return Outcome::Busy;
        QThread::msleep(100);
    }
}

bool ProfileLock::handOver(const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kStartMessage);
    // The running program answers once it has heard the start (at once
    // where its window runs, once its window is built where it starts
    // itself). A program that is ending answers nothing; this start then
    // waits for its lock.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
           && socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
    }
    const bool answered = socket.canReadLine() && socket.readLine(kMessageLimit) == QByteArray(kAnswer);
    socket.abort();
    return answered;
}

void ProfileLock::listen()
{
    if (server)
        return;
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Left by a program that ended without removing it: whoever holds the
    // lock owns the name.
    if (lock && lock->isLocked())
        QLocalServer::removeServer(serverName());
    if (!server->listen(serverName())) {
        qWarning().noquote() << "Spätere Starts erreichen das Programm nicht:" << serverName()
                             << server->errorString();
        return;
    }
    // An ending program hears no later start: the start waits for the lock
    // instead of handing over to a window that goes.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &ProfileLock::stopHearing);
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { heard(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] { heard(socket); });
            QTimer::singleShot(kQuietLimitMs, socket, &QObject::deleteLater);
            heard(socket);
        }
    });
}

void ProfileLock::stopHearing()
{
    ending = true;
    server->close();
}

void ProfileLock::heard(QLocalSocket* socket)
{
    const QByteArray message(kStartMessage);
    const bool tooMuch = socket->bytesAvailable() > kMessageLimit;
    if (!tooMuch && !socket->canReadLine() && socket->state() == QLocalSocket::ConnectedState)
        return; // the rest is still on its way
    const bool start = !tooMuch && !ending && socket->readLine(kMessageLimit) == message;
    // One message per connection: what follows is not read.
    QObject::disconnect(socket, nullptr, this, nullptr);
    if (!start) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    bringToFront();
    socket->write(kAnswer);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    socket->disconnectFromServer(); // once the answer is written
    emit laterStart();
}

void ProfileLock::setWindow(QWidget* shown)
{
    window = shown;
    if (frontWanted)
        bringToFront();
}

void ProfileLock::bringToFront()
{
    if (!window) {
        frontWanted = true;
        return;
    }
    frontWanted = false;
    window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window->show();
    window->raise();
    window->activateWindow();
    // A dialog that holds the input stays over the window.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}
