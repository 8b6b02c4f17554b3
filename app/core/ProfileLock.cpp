#include "ProfileLock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

#if defined(Q_OS_UNIX)
#include <QScopeGuard>

#include <cerrno>
#include <climits>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

// What a later start sends, the running program's answer once it has heard
// it, and the most a connection may send before it is dropped.
constexpr char kStartMessage[] = "KalvoraV5 start\n";
constexpr char kAnswer[] = "KalvoraV5 vorn\n";
constexpr qsizetype kMessageLimit = 64;
// A connection that sends nothing is dropped after this.
constexpr int kQuietLimitMs = 5000;
// The most the note beside the lock may hold (one path).
constexpr qint64 kNoteLimit = 4096;

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The data folder as the system finds it: the same for every path that
// leads to it (a linked home folder, a folder named with "..").
QString foundDataFolder()
{
    const QString folder = dataFolder();
    const QString found = QFileInfo(folder).canonicalFilePath();
    return found.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : found;
}

QString momentText(const QDateTime& moment)
{
    return moment.isValid() ? moment.toLocalTime().toString(QStringLiteral("dd.MM.yyyy, HH:mm")) : QStringLiteral("?");
}

QString lockText(const char* text)
{
    return QCoreApplication::translate("ProfileLock", text);
}

// The socket that the note beside the lock names; empty without one.
QString notedServer()
{
    QFile note(ProfileLock::serverNotePath());
    if (!note.open(QIODevice::ReadOnly))
        return QString();
    const QString path = QString::fromUtf8(note.read(kNoteLimit)).section(QLatin1Char('\n'), 0, 0);
    return QDir::isAbsolutePath(path) ? path : QString();
}

#if defined(Q_OS_UNIX)
// Says the start to the program listening at path and waits for its answer
// until deadline, on a plain socket of the system: the start has no
// application object yet, and with it no event loop for Qt's sockets.
bool tellRunningProgram(const QString& path, const QDeadlineTimer& deadline)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket < 0)
        return false;
    const auto closing = qScopeGuard([socket] { ::close(socket); });
    // A local connection is made at once or not at all (nobody listens,
    // or too many starts wait to be taken: the next round tries again).
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    int flags = 0;
#if defined(MSG_NOSIGNAL)
    flags = MSG_NOSIGNAL; // a program that ends meanwhile costs no signal
#endif
    const auto length = ssize_t(sizeof(kStartMessage) - 1);
    if (::send(socket, kStartMessage, size_t(length), flags) != length)
        return false;
    // The running program answers once it has heard the start (at once,
    // also while it builds its window). A program that is ending answers
    // nothing; this start then waits for its lock.
    QByteArray said;
    while (!said.contains('\n') && said.size() < kMessageLimit) {
        pollfd waiting{socket, POLLIN, 0};
        const qint64 left = std::clamp<qint64>(deadline.remainingTime(), 1, INT_MAX);
        const int ready = ::poll(&waiting, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[kMessageLimit];
        const ssize_t got = ::recv(socket, buffer, sizeof(buffer), 0);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return false;
        said.append(buffer, qsizetype(got));
    }
    return said.left(said.indexOf('\n') + 1) == QByteArray(kAnswer);
}
#else
bool tellRunningProgram(const QString& path, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(kStartMessage);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState
           && socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
    }
    const bool answered = socket.canReadLine() && socket.readLine(kMessageLimit) == QByteArray(kAnswer);
    socket.abort();
    return answered;
}
#endif

} // namespace

bool ProfileLock::Holder::operator==(const Holder& other) const
{
    return pid == other.pid && computer == other.computer && program == other.program && since == other.since
        && known == other.known && onThisComputer == other.onThisComputer;
}

ProfileLock::ProfileLock(QObject* parent)
    : QObject(parent)
{
}

ProfileLock::~ProfileLock()
{
    // The socket first: a later start that finds no socket waits for the
    // lock, which goes last.
    delete server;
    server = nullptr;
    if (lock && lock->isLocked()) {
        if (notedServer() == serverName())
            QFile::remove(serverNotePath());
        lock->unlock();
    }
}

QString ProfileLock::lockPath()
{
    return QDir(dataFolder()).filePath(QStringLiteral("KalvoraV5.lock"));
}

QString ProfileLock::serverNotePath()
{
    return lockPath() + QStringLiteral(".socket");
}

QString ProfileLock::serverName()
{
    // One name per data folder, in the user's own runtime folder (Qt makes
    // sure that it is the user's, readable by nobody else); without one,
    // in the data folder itself.
    const QByteArray folder = foundDataFolder().toUtf8();
    const QByteArray hash = QCryptographicHash::hash(folder, QCryptographicHash::Sha256);
    const QString tag = QString::fromLatin1(hash.toHex().left(20));
    QString place = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (place.isEmpty())
        place = foundDataFolder();
    return QDir(place).filePath(QStringLiteral("KalvoraV5-") + tag);
}

ProfileLock::Holder ProfileLock::holder()
{
    Holder found;
    const QString path = lockPath();
    if (QFileInfo::exists(path))
        found.since = QFileInfo(path).lastModified();
    if (!QLockFile(path).getLockInfo(&found.pid, &found.computer, &found.program))
        return found;
    found.known = true;
    // As QLockFile sees it: a lock without a computer's name is this one's.
    found.onThisComputer = found.computer.isEmpty() || found.computer == QSysInfo::machineHostName();
    return found;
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

ProfileLock::Outcome ProfileLock::heldOutcome() const
{
    const Holder held = holder();
    return held.known && held.onThisComputer ? Outcome::Busy : Outcome::Foreign;
}

ProfileLock::Outcome ProfileLock::startTool()
{
    if (takeLock())
        return Outcome::Held;
    if (lock->error() == QLockFile::LockFailedError)
        return heldOutcome();
    qWarning().noquote() << "Die Sperre der Programmdaten kann nicht angelegt werden:" << lockPath();
    return Outcome::Unguarded;
}

ProfileLock::Outcome ProfileLock::startWindow(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        // The lock and the holder are asked once more after the time is up.
        const bool last = deadline.hasExpired();
        if (takeLock())
            return Outcome::Held;
        if (handOver(deadline))
            return Outcome::HandedOver;
        if (lock->error() != QLockFile::LockFailedError) {
            // Nothing guards this run; a later start still finds it.
            qWarning().noquote() << "Die Sperre der Programmdaten kann nicht angelegt werden:" << lockPath();
            return Outcome::Unguarded;
        }
        // Another computer's program does not come to answer by waiting;
        // a lock not yet readable may be one that its program writes now.
        const Holder held = holder();
        if (held.known && !held.onThisComputer)
            return Outcome::Foreign;
        if (last)
            return heldOutcome();
        QThread::msleep(100);
    }
}

bool ProfileLock::handOver(const QDeadlineTimer& deadline)
{
    // Where the holder said it listens (its runtime folder may not be this
    // start's), else where this start would listen.
    const QString noted = notedServer();
    const QString own = serverName();
    if (!noted.isEmpty() && tellRunningProgram(noted, deadline))
        return true;
    return noted != own && tellRunningProgram(own, deadline);
}

QString ProfileLock::heldText(Outcome outcome, bool forTool)
{
    const QString folder = QDir::toNativeSeparators(QFileInfo(lockPath()).absolutePath());
    const Holder held = holder();
    if (outcome == Outcome::Foreign && !held.known) {
        const QString told =
            lockText("Ihre Daten (%1) sind seit %2 belegt, doch die Sperre „%3“ sagt nicht, von welchem Programm: "
                     "Sie ist leer oder beschädigt (etwa nach einem Absturz).")
                .arg(folder, momentText(held.since), QDir::toNativeSeparators(lockPath()));
        if (forTool)
            return told + QLatin1Char(' ')
                + lockText("Nichts wurde getan. Wenn kein KalvoraV5 mit diesen Daten mehr läuft, starten Sie "
                           "KalvoraV5 ohne Zusatz und übernehmen Sie die Daten dort.");
        return told;
    }
    if (outcome == Outcome::Foreign) {
        const QString told =
            lockText("Ihre Daten (%1) sind seit %2 vom Computer „%3“ belegt: KalvoraV5 lief dort mit ihnen und hat "
                     "sie nicht freigegeben. Ob es dort noch läuft, lässt sich von diesem Computer aus nicht prüfen.")
                .arg(folder, momentText(held.since), held.computer);
        if (forTool)
            return told + QLatin1Char(' ')
                + lockText("Nichts wurde getan. Wenn auf „%1“ kein KalvoraV5 mit diesen Daten mehr läuft, starten "
                           "Sie KalvoraV5 ohne Zusatz und übernehmen Sie die Daten dort.")
                      .arg(held.computer);
        return told;
    }
    if (forTool)
        return lockText("KalvoraV5 läuft bereits mit Ihren Daten (%1); nichts wurde getan. "
                        "Beenden Sie das laufende Programm und starten Sie dann erneut.")
            .arg(folder);
    QString text = lockText("KalvoraV5 läuft bereits mit Ihren Daten (%1), hat aber nicht geantwortet. "
                            "Warten Sie, bis sein Fenster erscheint, oder beenden Sie es und starten "
                            "Sie dann erneut.")
                       .arg(folder);
    if (held.pid > 0)
        text += QLatin1Char(' ')
            + lockText("(Es läuft auf diesem Computer als Prozess %1, seit %2.)")
                  .arg(QString::number(held.pid), momentText(held.since));
    return text;
}

ProfileLock::Outcome ProfileLock::offerTakeOver(QWidget* parent)
{
    const Holder told = holder();
    if (told.known && told.onThisComputer)
        return Outcome::Busy;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KalvoraV5"), heldText(Outcome::Foreign, false),
                    QMessageBox::NoButton, parent);
    const QString risk = lockText("Zwei Programme mit denselben Daten können Aufträge und Einstellungen des "
                                  "anderen zerstören.");
    if (told.known)
        box.setInformativeText(
            lockText("Das geschieht, wenn der Datenordner von einem anderen Computer kopiert wurde oder wenn "
                     "„%1“ abstürzte, während KalvoraV5 lief. Übernehmen Sie die Daten nur, wenn dort kein "
                     "KalvoraV5 mit diesen Daten mehr läuft:")
                .arg(told.computer)
            + QLatin1Char(' ') + risk);
    else
        box.setInformativeText(lockText("Übernehmen Sie die Daten nur, wenn kein KalvoraV5 mit diesen Daten mehr "
                                        "läuft, auch auf keinem anderen Computer:")
                               + QLatin1Char(' ') + risk);
    QAbstractButton* take = box.addButton(lockText("Daten übernehmen"), QMessageBox::AcceptRole);
    QAbstractButton* leave = box.addButton(lockText("Beenden"), QMessageBox::RejectRole);
    box.setDefaultButton(qobject_cast<QPushButton*>(leave));
    box.setEscapeButton(leave);
    qWarning().noquote() << box.text();
    box.exec();
    if (box.clickedButton() != take)
        return Outcome::Foreign;
    // Only the lock the box told of: one written meanwhile (a start here
    // that took it after the customer's word elsewhere) stays.
    if (holder() != told)
        return takeLock() ? Outcome::Held : heldOutcome();
    if (!lock)
        takeLock();
    if (!lock->removeStaleLockFile() && QFile::exists(lockPath()))
        return heldOutcome();
    if (takeLock()) {
        qWarning().noquote() << "Die Sperre" << (told.known ? told.computer : QStringLiteral("(unlesbar)")) << "vom"
                             << momentText(told.since) << "wurde nach Bestätigung übernommen:" << lockPath();
        return Outcome::Held;
    }
    return heldOutcome();
}

void ProfileLock::hearLaterStarts()
{
    listen();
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
    noteServer();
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

void ProfileLock::noteServer()
{
    // Only the holder speaks for the data folder.
    if (!lock || !lock->isLocked())
        return;
    QSaveFile note(serverNotePath());
    if (!note.open(QIODevice::WriteOnly) || note.write(server->fullServerName().toUtf8() + '\n') < 0
        || !note.commit())
        qWarning().noquote() << "Der Weg zum laufenden Programm kann nicht neben der Sperre vermerkt werden:"
                             << serverNotePath() << note.errorString();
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
    // Put away by the window manager ("show desktop"): some managers
    // minimize the window, others take it off the screen while it counts as
    // shown (it is not exposed). Both come back through the end of the
    // minimized state, which maps the window again.
    const QWindow* handle = window->windowHandle();
    if (window->isVisible() && handle && !handle->isExposed())
        window->setWindowState(window->windowState() | Qt::WindowMinimized);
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
