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

namespace {

// What a later start sends, and the most a connection may send before it
// is dropped.
constexpr char kStartMessage[] = "KalvoraV5 start\n";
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
    const QString tag = QString::fromLatin1(QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(20));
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
        if (takeLock()) {
            listen();
            return Outcome::Held;
        }
        if (handOver())
            return Outcome::HandedOver;
        if (lock->error() != QLockFile::LockFailedError) {
            // Nothing guards this run; a later start still finds it.
            qWarning().noquote() << "Die Sperre der Programmdaten kann nicht angelegt werden:" << lockPath();
            listen();
            return Outcome::Unguarded;
        }
        if (deadline.hasExpired())
            return Outcome::Busy;
        QThread::msleep(100);
    }
}

bool ProfileLock::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(serverName(), QIODevice::WriteOnly);
    if (!socket.waitForConnected(1000))
        return false;
    // The message stays in the socket until the running program reads it,
    // also once this process has ended.
    socket.write(kStartMessage);
    const bool written = socket.waitForBytesWritten(2000) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    return written;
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
        qWarning().noquote() << "Spätere Starts erreichen das Programm nicht:" << serverName() << server->errorString();
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { heard(socket); });
            connect(socket, &QLocalSocket::disconnected, this, [this, socket] { heard(socket); });
            QTimer::singleShot(kQuietLimitMs, socket, &QObject::deleteLater);
            heard(socket);
        }
    });
}

void ProfileLock::heard(QLocalSocket* socket)
{
    const QByteArray message(kStartMessage);
    const bool tooMuch = socket->bytesAvailable() > kMessageLimit;
    if (!tooMuch && !socket->canReadLine() && socket->state() == QLocalSocket::ConnectedState)
        return; // the rest is still on its way
    const bool start = !tooMuch && socket->readLine(kMessageLimit) == message;
    // One message per connection: what follows is not read.
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
    if (!start)
        return;
    bringToFront();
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
