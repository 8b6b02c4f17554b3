/*
 * Runs an HTTPS server on the loopback address that records requests and answers them as scripted.
 * start() prepares the certificates, listens, then publishes the authority. Bytes from a socket
 * collect in its Connection; processBuffer() cuts requests out of them, lets the head hooks act,
 * records the request, emits requestReceived and sends what resolve() chose, at once, later or not
 * at all. The work is done in the event loop, without threads of its own, so a listener can stop
 * the lab in the middle of a request; this is why m_connections is asked again after the signal.
 */
#include "TestLab.h"

#include "Authorities.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/socket.h>

namespace {

// Requests with a head or body beyond these sizes are refused.
constexpr int kMaxHeadBytes = 64 * 1024;
// Holds for both ways of giving a body. 536870912 bytes also fit an int, which the buffer
// positions in processBuffer() rely on.
constexpr qint64 kMaxBodyBytes = 512LL * 1024 * 1024;

// Runs the openssl command in workDir; output gets its standard output.
bool runOpenssl(const QStringList& arguments, const QString& workDir, QString* error, QByteArray* output = nullptr)
{
    QProcess process;
    process.setWorkingDirectory(workDir);
    // With output wanted, the error stream stays apart, so that a warning cannot get into the data
    // the caller compares; otherwise both streams are merged to give a full error text.
    process.setProcessChannelMode(output ? QProcess::SeparateChannels : QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForStarted(10000)) {
        *error = QStringLiteral("openssl cannot be started: ") + process.errorString();
        return false;
    }
    // Blocks the calling thread for up to 60 seconds. A timeout, a crash and a non-zero exit code
    // all count as failure.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QByteArray said = output ? process.readAllStandardError() : process.readAll();
        *error = QStringLiteral("openssl %1 failed: %2")
                     .arg(arguments.value(0), QString::fromLocal8Bit(said).trimmed());
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

// A file that cannot be opened reads as empty, which then yields a null certificate or key;
// callers test for that.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// The stored authority and server certificate of a lab folder; "ca.pem" is
// only the published copy of the authority.
const QString kCaCert = QStringLiteral("ca.crt");
// Bare names, because openssl runs with the lab folder as its working directory.
const QString kCaKey = QStringLiteral("ca.key");
const QString kServerCert = QStringLiteral("server.pem");
const QString kServerKey = QStringLiteral("server.key");

// A slowly read connection holds little beyond what is read: one piece in
// the socket's read buffer, and a receive buffer in the kernel of two (the
// kernel doubles that for its bookkeeping), so that the peer's bytes are
// acknowledged about as fast as they are read. (Much smaller buffers make
// the loopback's large segments wait for each other: the line gets slower
// than asked.)
constexpr qint64 kSlowReadPiece = 64 * 1024;

// A stored certificate is used again while it is valid for at least this
// long; one that runs out sooner is made anew.
constexpr int kMinDaysLeft = 1;

// The single certificate of a PEM file that is valid now and for a while,
// and whose public key belongs to the private key in keyFile; a null
// certificate otherwise.
QSslCertificate usableCertificate(const QString& dir, const QString& certFile, const QString& keyFile)
{
    const QList<QSslCertificate> certs = QSslCertificate::fromData(readFile(QDir(dir).filePath(certFile)), QSsl::Pem);
    if (certs.size() != 1 || certs.first().isNull())
        return QSslCertificate();
    const QSslCertificate cert = certs.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // With one day as the minimum, a certificate that runs out in 20 hours is rejected and one
    // with two days left is kept.
    if (cert.effectiveDate() > now || cert.expiryDate() <= now.addDays(kMinDaysLeft))
        return QSslCertificate();
    // Stays local: a failure here only means that the pair is made anew, so it must not become the
    // lab's error.
    QString error;
    QByteArray fromCert;
    QByteArray fromKey;
    // Both commands print the public key in the same PEM form, so equal bytes mean that
    // certificate and key are a pair. An empty output is rejected, or two empty ones would pass as
    // equal.
    if (!runOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), certFile, QStringLiteral("-noout"),
                     QStringLiteral("-pubkey")},
                    dir, &error, &fromCert)
        || !runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), keyFile, QStringLiteral("-pubout")}, dir, &error,
                       &fromKey)
        || fromCert.isEmpty() || fromCert != fromKey)
        return QSslCertificate();
    return cert;
}

} // namespace

// State of one client connection, kept in m_connections under its socket. Timers and held replies
// share ownership, so it can outlive its entry there; they must ask m_connections before they act
// on the socket.
struct TestLab::Connection
{
    int id = 0;
    QByteArray buffer;
    bool busy = false;          // a reply is pending (delayed or stalled)
    bool continueSent = false;  // "100 Continue" sent for the request in the buffer
    quint16 localPort = 0;
    bool headChecked = false;   // the head hooks have seen the request in the buffer
    bool unread = false;        // a head hook stalled the connection: nothing more is read
    bool discard = false;       // a head hook closed the sending half: what comes is read and left aside
    qint64 dropAfter = -1;      // close once this much of the body arrived
    qint64 pauseAfter = -1;     // stop reading once this much of the body arrived ...
    int pauseMs = 0;            // ... for this long
    qint64 rate = 0;            // bytes per second the body is read at (0: as it comes)
    QElapsedTimer rateClock;    // since the slow reading (re)started ...
    qint64 rateTaken = 0;       // ... and what it has read since
    bool rateDue = false;       // a later read is scheduled
};

// A reply already chosen for a request but kept back by holdPath(). The QPointer becomes null if
// the socket is deleted while the reply waits.
struct TestLab::HeldReply
{
    QPointer<QSslSocket> socket;
    std::shared_ptr<Connection> connection;
    LabRequest request;
    LabReply reply;
};

TestLab::TestLab(QObject* parent)
    : QObject(parent)
{
    m_defaultReply = LabReply::notFound();
}

TestLab::~TestLab()
{
    stop();
}

// Can be called again for a restart, as it stops a running lab first. On failure errorString() has
// the reason and no server is left listening.
bool TestLab::start(quint16 port, const QString& certDir)
{
    stop();
    m_error.clear();
    QString dir = certDir;
    if (dir.isEmpty()) {
        // Kept in a member, since the folder is deleted together with the QTemporaryDir object and
        // openssl and caFile() still need it.
        m_tempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kvlab-XXXXXX"));
        if (!m_tempDir->isValid()) {
            m_error = QStringLiteral("no temporary folder for the certificates: ") + m_tempDir->errorString();
            return false;
        }
        dir = m_tempDir->path();
    }
    if (!QDir().mkpath(dir)) {
        m_error = QStringLiteral("cannot create the folder ") + dir;
        return false;
    }
    // Made absolute so that a later change of the process's working directory does not move it.
    m_certDir = QDir(dir).absolutePath();
    // "ca.pem" means "listening": the one of an earlier run goes first.
    QFile::remove(caFile());

    if (!prepareCertificates(m_certDir))
        return false;
    // stop() also clears up after a failed listen, so every way out of here leaves the lab in the
    // same stopped state.
    if (!createServer(port)) {
        stop();
        return false;
    }
    // "ca.pem" appears only now, so that its presence means "listening".
    const QString pending = caFile() + QStringLiteral(".new");
    // QFile::copy does not overwrite, so a leftover of an interrupted run would make it fail.
    // Copying under another name and renaming lets a waiting process see the file only when it is
    // complete.
    QFile::remove(pending);
    if (!QFile::copy(QDir(m_certDir).filePath(kCaCert), pending) || !QFile::rename(pending, caFile())) {
        m_error = QStringLiteral("cannot write ") + caFile();
        stop();
        return false;
    }
    return true;
}

bool TestLab::prepareCertificates(const QString& dir)
{
    // The authority and the server certificate stay in the folder across
    // restarts, so that a client that trusts the published authority can
    // connect again to the next run; what is damaged, expired or about to
    // expire is made anew (a new authority also gets a new server
    // certificate).
    const bool authority = !usableCertificate(dir, kCaCert, kCaKey).isNull();
    if (!authority && !makeAuthority(dir))
        return false;
    // A new authority makes this false without a check, because the old server certificate was
    // signed by another key.
    bool server = authority && !usableCertificate(dir, kServerCert, kServerKey).isNull();
    if (server) {
        // Signed by this authority, for a server, and for the lab's address.
        QString error;
        QByteArray verdict;
        // The exit code of openssl decides; verdict is passed so that the error output stays
        // separate and is not used further.
        server = runOpenssl({QStringLiteral("verify"), QStringLiteral("-CAfile"), kCaCert, QStringLiteral("-purpose"),
                             QStringLiteral("sslserver"), kServerCert},
                            dir, &error, &verdict);
        const QSslCertificate cert(readFile(QDir(dir).filePath(kServerCert)), QSsl::Pem);
        // Clients connect to the address and not to a name, so a certificate without this entry
        // would fail their host check.
        server = server && cert.subjectAlternativeNames().values(QSsl::IpAddressEntry).contains(QStringLiteral("127.0.0.1"));
    }
    if (!server && !makeServerCertificate(dir))
        return false;

    const QDir d(dir);
    // Applied to kept keys as well as new ones, since a folder from elsewhere may have wider
    // permissions.
    for (const QString& key : {kCaKey, kServerKey})
        QFile::setPermissions(d.filePath(key), QFile::ReadOwner | QFile::WriteOwner);
    // Old or new, the certificates are read back from the files here, so the memory and the folder
    // hold the same ones.
    m_caCert = QSslCertificate(readFile(d.filePath(kCaCert)), QSsl::Pem);
    m_serverCert = QSslCertificate(readFile(d.filePath(kServerCert)), QSsl::Pem);
    // The algorithm must agree with ecKeyArguments(); a change of the key type there needs a
    // change here.
    m_serverKey = QSslKey(readFile(d.filePath(kServerKey)), QSsl::Ec, QSsl::Pem);
    if (m_caCert.isNull() || m_serverCert.isNull() || m_serverKey.isNull()) {
        m_error = QStringLiteral("the certificates made by openssl cannot be read");
        return false;
    }
    return true;
}

namespace {

// "-nodes" leaves the key file unencrypted: openssl runs without a terminal to ask for a
// passphrase, and QSslKey gets none.
const QStringList& ecKeyArguments()
{
    static const QStringList args = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                     QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    return args;
}

} // namespace

// Makes key and self-signed certificate in one call, valid for 3650 days. It overwrites what was
// there, and clients that trusted the former authority must take the new "ca.pem".
bool TestLab::makeAuthority(const QString& dir)
{
    QStringList caArgs = {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-new")};
    caArgs << ecKeyArguments()
           << QStringList{QStringLiteral("-keyout"), kCaKey, QStringLiteral("-out"), kCaCert, QStringLiteral("-days"),
                          QStringLiteral("3650"), QStringLiteral("-sha256"), QStringLiteral("-subj"),
                          QStringLiteral("/O=Brisoma Test Lab/CN=") + m_authorityName, QStringLiteral("-addext"),
                          QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                          QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")};
    if (!runOpenssl(caArgs, dir, &m_error))
        return false;
    QFile::setPermissions(QDir(dir).filePath(kCaKey), QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// Works in two steps: a key with a signing request, then a certificate signed with the authority's
// key. The authority files must therefore exist in dir before the call.
bool TestLab::makeServerCertificate(const QString& dir)
{
    QStringList keyArgs = {QStringLiteral("req"), QStringLiteral("-new")};
    keyArgs << ecKeyArguments()
            << QStringList{QStringLiteral("-keyout"), kServerKey, QStringLiteral("-out"), QStringLiteral("server.csr"),
                           QStringLiteral("-subj"), QStringLiteral("/O=Brisoma Test Lab/CN=127.0.0.1")};
    if (!runOpenssl(keyArgs, dir, &m_error))
        return false;
    QFile::setPermissions(QDir(dir).filePath(kServerKey), QFile::ReadOwner | QFile::WriteOwner);

    {
        // The inner block closes the file, and thereby writes it out, before openssl reads it
        // below.
        QFile ext(QDir(dir).filePath(QStringLiteral("server.ext")));
        if (!ext.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("cannot write ") + ext.fileName();
            return false;
        }
        // The IP entry is the one prepareCertificates() looks for on the next start; without it
        // each start would make a new certificate.
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature,keyEncipherment\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                  "subjectKeyIdentifier=hash\n"
                  "authorityKeyIdentifier=keyid,issuer\n");
    }
    // Two random 32-bit numbers, each padded to 8 hex digits, so 255 gives "000000ff" and the
    // serial has 16 digits in all. A fresh one per certificate keeps certificates of the same
    // authority apart.
    const QString serial = QStringLiteral("0x%1%2")
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QStringList signArgs = {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                                  QStringLiteral("server.csr"), QStringLiteral("-CA"), kCaCert,
                                  QStringLiteral("-CAkey"), kCaKey, QStringLiteral("-set_serial"),
                                  serial, QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-sha256"),
                                  QStringLiteral("-extfile"), QStringLiteral("server.ext"), QStringLiteral("-out"),
                                  kServerCert};
    // The result is kept first, so that the request file is removed whether or not the signing
    // worked.
    const bool signedOk = runOpenssl(signArgs, dir, &m_error);
    QFile::remove(QDir(dir).filePath(QStringLiteral("server.csr")));
    return signedOk;
}

// Opens one listener with the loaded certificates, which must be in place before. On success it is
// added to m_servers; on failure it is deleted, m_error is set and the result is null.
QSslServer* TestLab::createServer(quint16 port)
{
    auto* server = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(m_serverCert);
    config.setPrivateKey(m_serverKey);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // Clients are not asked for a certificate of their own.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(config);
    // Port 0 lets the system choose a free port, which port() and ports() report afterwards.
    if (!server->listen(QHostAddress::LocalHost, port)) {
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2").arg(port).arg(server->errorString());
        delete server;
        return nullptr;
    }
    // QSslServer reports a connection this way after its TLS handshake, so onNewConnection() gets
    // sockets that are ready for encrypted data.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] { onNewConnection(server); });
    m_servers.append(server);
    return server;
}

// Opens a further port of a running lab with the same certificates, scripts and record. Returns
// the real port, useful after asking for port 0, or 0 on failure.
quint16 TestLab::listenAlso(quint16 port)
{
    if (m_servers.isEmpty()) {
        m_error = QStringLiteral("the lab is not started");
        return 0;
    }
    QSslServer* server = createServer(port);
    return server ? server->serverPort() : 0;
}

// The listeners go first, so that no new connection comes in while the open ones are dropped. Does
// nothing harmful on a lab that was not started.
void TestLab::stop()
{
    for (QSslServer* server : std::as_const(m_servers)) {
        server->close();
        delete server;
    }
    m_servers.clear();
    closeConnections();
}

// Empties the map before touching the sockets: a delayed or slow-reading timer that still fires
// finds no entry and gives up.
void TestLab::closeConnections()
{
    m_heldReplies.clear();
    const auto sockets = m_connections.keys();
    m_connections.clear();
    for (QSslSocket* socket : sockets) {
        // Cut before abort(), which emits disconnected; the handler for that signal would
        // otherwise run in the middle of this loop.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

bool TestLab::isListening() const
{
    return !m_servers.isEmpty();
}

QString TestLab::errorString() const
{
    return m_error;
}

// The port of the first listener, which start() opened; those of listenAlso() are only in ports().
// 0 while stopped.
quint16 TestLab::port() const
{
    return m_servers.isEmpty() ? 0 : m_servers.first()->serverPort();
}

QList<quint16> TestLab::ports() const
{
    QList<quint16> result;
    for (QSslServer* server : m_servers)
        result.append(server->serverPort());
    return result;
}

QUrl TestLab::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

// The text is appended as given, without encoding, so the caller can ask for an unusual or already
// encoded path exactly.
QString TestLab::url(const QString& pathAndQuery) const
{
    QString path = pathAndQuery;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    return baseUrl().toString() + path;
}

QString TestLab::certDir() const
{
    return m_certDir;
}

QString TestLab::caFile() const
{
    return QDir(m_certDir).filePath(QStringLiteral("ca.pem"));
}

QSslCertificate TestLab::caCertificate() const
{
    return m_caCert;
}

// Used only when an authority is made, so it must be set before start(), and a usable authority
// already in the folder keeps its old name.
void TestLab::setAuthorityName(const QString& name)
{
    m_authorityName = name;
}

void TestLab::trustInThisProcess() const
{
    // Before the first successful start() there is no authority to trust.
    if (m_caCert.isNull())
        return;
    // As the program's start names the build's extra authority; the test's
    // own requests may go to Qt's stack at once.
    Authorities::add({m_caCert});
    Authorities::await();
}

// --- scripting --------------------------------------------------------------

void TestLab::setReply(const QString& path, const LabReply& reply)
{
    m_pathReplies.insert(path, reply);
}

void TestLab::setPrefixReply(const QString& prefix, const LabReply& reply)
{
    m_prefixReplies.insert(prefix, reply);
}

void TestLab::setActionReply(const QString& action, const LabReply& reply)
{
    m_actionReplies.insert(action, reply);
}

// Queued replies are used up one per request, in order, before the lasting reply of setReply()
// applies again.
void TestLab::queueReply(const QString& path, const LabReply& reply)
{
    m_pathQueues[path].append(reply);
}

void TestLab::queueActionReply(const QString& action, const LabReply& reply)
{
    m_actionQueues[action].append(reply);
}

// A negative delay means that no answer comes at all; otherwise an empty JSON object follows after
// delayMs.
void TestLab::stallPath(const QString& path, int delayMs)
{
    if (delayMs < 0)
        setReply(path, LabReply::stalled());
    else
        setReply(path, LabReply::delayed(delayMs, LabReply::json(QJsonDocument::fromJson("{}"))));
}

// Requests to the path are still recorded and their reply chosen on arrival; only the sending
// waits for releasePath().
void TestLab::holdPath(const QString& path)
{
    m_heldPaths.insert(path);
}

// Ends the holding and sends the waiting replies in the order their requests came.
void TestLab::releasePath(const QString& path)
{
    m_heldPaths.remove(path);
    // The matching entries are moved out first, because sending and parsing below can change
    // m_heldReplies while it would still be iterated.
    QList<HeldReply> release;
    for (auto it = m_heldReplies.begin(); it != m_heldReplies.end();) {
        if (it->request.path == path) {
            release.append(*it);
            it = m_heldReplies.erase(it);
        } else {
            ++it;
        }
    }
    for (const HeldReply& held : release) {
        QSslSocket* socket = held.socket.data();
        // The client may have gone while its reply waited; the other held replies must still be
        // sent.
        if (!socket || socket->state() != QAbstractSocket::ConnectedState || !m_connections.contains(socket))
            continue;
        // Must be cleared before processBuffer(), whose loop does not run while the connection is
        // busy.
        held.connection->busy = false;
        sendReply(socket, held.request, held.reply);
        // Bytes of a following request may already be in the buffer, and no further readyRead
        // would announce them.
        if (held.socket && m_connections.contains(socket))
            processBuffer(socket);
    }
}

void TestLab::setDefaultReply(const LabReply& reply)
{
    m_defaultReply = reply;
}

// Handlers and head hooks take their ids from one counter, so an id belongs to one of them only.
// Handlers are asked in list order, this one after those already there.
int TestLab::addHandler(Handler handler)
{
    const int id = m_nextHandlerId++;
    m_handlers.append({id, std::move(handler)});
    return id;
}

// Asked before the handlers already there, so it can override one installed by a lab module.
int TestLab::addHandlerFirst(Handler handler)
{
    const int id = m_nextHandlerId++;
    m_handlers.prepend({id, std::move(handler)});
    return id;
}

int TestLab::addHeadHook(HeadHook hook)
{
    const int id = m_nextHandlerId++;
    m_headHooks.append({id, std::move(hook)});
    return id;
}

void TestLab::removeHeadHook(int id)
{
    for (int i = 0; i < m_headHooks.size(); ++i) {
        if (m_headHooks[i].first == id) {
            m_headHooks.removeAt(i);
            return;
        }
    }
}

// Limits what the record keeps, not what is accepted: with 1000, a body of 1001 bytes is recorded
// empty while listeners and handlers still get it whole. A negative limit records everything.
void TestLab::setRecordBodyLimit(qint64 bytes)
{
    m_recordBodyLimit = bytes;
}

void TestLab::removeHandler(int id)
{
    for (int i = 0; i < m_handlers.size(); ++i) {
        if (m_handlers[i].first == id) {
            m_handlers.removeAt(i);
            return;
        }
    }
}

// Handlers, head hooks, held paths and the record stay; only fixed and queued replies are reset.
void TestLab::clearScripts()
{
    m_pathReplies.clear();
    m_prefixReplies.clear();
    m_actionReplies.clear();
    m_pathQueues.clear();
    m_actionQueues.clear();
    m_defaultReply = LabReply::notFound();
}

// Picks the reply from the most specific source to the least: queue of the path, queue of the
// action, fixed reply of the path, of the action, longest matching prefix, handlers, default.
// Calling it takes a queued reply away, so it must run once per request.
LabReply TestLab::resolve(const LabRequest& request)
{
    const QString action = request.action();

    auto pathQueue = m_pathQueues.find(request.path);
    if (pathQueue != m_pathQueues.end() && !pathQueue->isEmpty())
        return pathQueue->takeFirst();
    if (!action.isEmpty()) {
        auto actionQueue = m_actionQueues.find(action);
        if (actionQueue != m_actionQueues.end() && !actionQueue->isEmpty())
            return actionQueue->takeFirst();
    }
    auto exact = m_pathReplies.constFind(request.path);
    if (exact != m_pathReplies.constEnd())
        return *exact;
    if (!action.isEmpty()) {
        auto byAction = m_actionReplies.constFind(action);
        if (byAction != m_actionReplies.constEnd())
            return *byAction;
    }
    // Starts below zero so that an empty prefix, of length 0, can match too. For "/a/b/c" the
    // prefix "/a/b" (4) beats "/a" (2), whatever their order in the map.
    int bestLength = -1;
    LabReply best;
    for (auto it = m_prefixReplies.constBegin(); it != m_prefixReplies.constEnd(); ++it) {
        if (request.path.startsWith(it.key()) && it.key().size() > bestLength) {
            bestLength = it.key().size();
            best = it.value();
        }
    }
    if (bestLength >= 0)
        return best;

    // A handler may remove handlers while it runs: work on a copy.
    const auto handlers = m_handlers;
    for (const auto& entry : handlers) {
        // A fresh reply for each handler, so that nothing written by one that declined reaches the
        // next.
        LabReply reply;
        if (entry.second(request, reply))
            return reply;
    }
    return m_defaultReply;
}

// --- record -----------------------------------------------------------------

QList<LabRequest> TestLab::requests() const
{
    return m_requests;
}

int TestLab::requestCount() const
{
    return m_requests.size();
}

LabRequest TestLab::lastRequest() const
{
    return m_requests.isEmpty() ? LabRequest() : m_requests.last();
}

QList<LabRequest> TestLab::requestsForPath(const QString& path) const
{
    QList<LabRequest> result;
    for (const auto& request : m_requests) {
        if (request.path == path)
            result.append(request);
    }
    return result;
}

QList<LabRequest> TestLab::requestsForAction(const QString& action) const
{
    QList<LabRequest> result;
    for (const auto& request : m_requests) {
        if (request.action() == action)
            result.append(request);
    }
    return result;
}

void TestLab::clearRequests()
{
    m_requests.clear();
}

// Waits in a nested event loop, so the lab keeps serving meanwhile. count is the total in the
// record, not the number of new requests: with 2 recorded, waiting for one more means asking for
// 3.
bool TestLab::waitForRequests(int count, int timeoutMs)
{
    if (m_requests.size() >= count)
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // The loop is the context object, so the connection ends with it and the lambda cannot use the
    // dead local.
    connect(this, &TestLab::requestReceived, &loop, [this, &loop, count] {
        if (m_requests.size() >= count)
            loop.quit();
    });
    timer.start(timeoutMs);
    loop.exec();
    // Counted again, as the loop ends on a timeout as well as on success.
    return m_requests.size() >= count;
}

int TestLab::openConnections() const
{
    return m_connections.size();
}

// --- connections ------------------------------------------------------------

void TestLab::onNewConnection(QSslServer* server)
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (server->hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(server->nextPendingConnection());
        if (!socket)
            continue;
        auto connection = std::make_shared<Connection>();
        connection->id = m_nextConnectionId++;
        connection->localPort = server->serverPort();
        m_connections.insert(socket, connection);
        connect(socket, &QSslSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QSslSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
        // Data that came before readyRead was connected would otherwise lie unnoticed until the
        // client sends more.
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

// Chooses how arriving bytes are treated: left in the socket, thrown away, read at a rate, or
// taken whole and parsed.
void TestLab::onReadyRead(QSslSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end() || (*it)->unread)
        return;
    if ((*it)->discard) {
        socket->readAll();
        return;
    }
    if ((*it)->rate > 0) {
        readSlowly(socket);
        return;
    }
    (*it)->buffer += socket->readAll();
    processBuffer(socket);
}

// Reads as much as the rate permits by now, parses it, and schedules itself again until the
// request is complete. It is entered both from readyRead and from its own timer.
void TestLab::readSlowly(QSslSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const std::shared_ptr<Connection> connection = *it;
    if (connection->unread || connection->rate <= 0)
        return;
    // What the rate permits since the clock started, less what was taken: at 100000 bytes per
    // second, after 250 ms with 20000 taken, it is 25000 - 20000 = 5000 bytes.
    const qint64 allowed = connection->rate * connection->rateClock.elapsed() / 1000 - connection->rateTaken;
    const qint64 take = qMin(allowed, socket->bytesAvailable());
    if (take > 0) {
        const QByteArray piece = socket->read(take);
        connection->rateTaken += piece.size();
        connection->buffer += piece;
        processBuffer(socket);
        // Parsing can end the connection, for instance by a drop or a stop of the lab.
        if (!m_connections.contains(socket))
            return;
    }
    // processBuffer() sets the rate to 0 once it has cut out the complete request.
    if (connection->rate <= 0) {
        // The request is whole: what follows is read as it comes.
        if (!connection->unread && socket->bytesAvailable() > 0)
            onReadyRead(socket);
        return;
    }
    // The rest when the rate allows it (new bytes alone would not say so:
    // the socket's buffer is full).
    if (!connection->rateDue && !connection->unread && socket->state() == QAbstractSocket::ConnectedState) {
        // Allows one timer at a time; each readyRead would otherwise start a further chain of
        // them.
        connection->rateDue = true;
        // The socket is the context object, so the timer dies with it, and the captured pointer
        // keeps the Connection alive until then.
        QTimer::singleShot(10, Qt::PreciseTimer, socket, [this, socket, connection] {
            connection->rateDue = false;
            readSlowly(socket);
        });
    }
}

// Cuts complete requests from the buffer and answers them one after the other. An incomplete
// request stays in the buffer untouched, and its head is parsed again from the start when more
// bytes arrive; what must happen once per request is guarded by flags in the Connection.
void TestLab::processBuffer(QSslSocket* socket)
{
    auto found = m_connections.find(socket);
    if (found == m_connections.end())
        return;
    // An own share, because the entry can be removed from the map while the loop still uses it.
    std::shared_ptr<Connection> connection = *found;

    // Stops at a reply that is still pending, so that requests sent in a row are answered in their
    // order.
    while (!connection->busy && socket->state() == QAbstractSocket::ConnectedState) {
        QByteArray& buffer = connection->buffer;
        const int headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // A head without an end in more than 65536 bytes is given up instead of letting the
            // buffer grow.
            if (buffer.size() > kMaxHeadBytes)
                socket->abort();
            return;
        }

        LabRequest request;
        // Split at the line feed only; the trimming below takes off the carriage return.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
            socket->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        request.method = QString::fromLatin1(requestLine[0]);
        request.rawTarget = requestLine[1];
        const bool http10 = requestLine[2] == "HTTP/1.0";
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            // Lines without a colon, or with nothing before it, are skipped without refusing the
            // request.
            if (colon > 0)
                request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }

        const int bodyStart = headEnd + 4;
        // The hooks run as soon as the head is complete, usually before the body, and once per
        // request although this code is passed again with each piece of the body.
        if (!connection->headChecked) {
            connection->headChecked = true;
            LabRequest head = request;
            // The host is only there to make the target a complete URL; path and query are what is
            // used.
            const QUrl headTarget = QUrl::fromEncoded(QByteArray("https://127.0.0.1") + head.rawTarget);
            head.path = headTarget.path(QUrl::FullyDecoded);
            head.query = QUrlQuery(headTarget);
            head.localPort = connection->localPort;
            head.connectionId = connection->id;
            // A copy, so that a hook may add or remove hooks while it runs.
            const auto hooks = m_headHooks;
            for (const auto& entry : hooks) {
                const HeadDecision decision = entry.second(head);
                if (decision.kind == HeadDecision::StallUnread) {
                    // Nothing more is taken from the socket: the peer's
                    // sending stops once the buffers are full.
                    connection->unread = true;
                    // Without a limit Qt would go on taking data from the kernel into its own
                    // buffer, and the peer would never be held up.
                    socket->setReadBufferSize(16 * 1024);
                    return;
                }
                if (decision.kind == HeadDecision::HalfClose) {
                    // No answer: the end of the stream (TCP's FIN, over TLS
                    // without close_notify) leaves at once, the connection
                    // stays open for the peer's sending.
                    connection->discard = true;
                    buffer.clear();
                    // Replies to earlier requests may still wait in Qt's buffer and must leave
                    // before the sending half closes.
                    socket->flush();
                    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
                    return;
                }
                if (decision.kind == HeadDecision::DropAfter) {
                    // Only noted here; the check below compares it with each new state of the
                    // buffer.
                    connection->dropAfter = decision.bytes;
                    break;
                }
                if (decision.kind == HeadDecision::PauseAfter) {
                    connection->pauseAfter = decision.bytes;
                    connection->pauseMs = decision.ms;
                    break;
                }
                if (decision.kind == HeadDecision::ReadSlowly && decision.bytesPerSecond > 0) {
                    // The kernel takes only a little more than is read: the
                    // peer's bytes are acknowledged at the rate.
                    const int kernelBuffer = int(2 * kSlowReadPiece);
                    ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &kernelBuffer,
                                 sizeof kernelBuffer);
                    socket->setReadBufferSize(kSlowReadPiece);
                    connection->rate = decision.bytesPerSecond;
                    // Bytes already in the buffer are not counted; the rate applies to what is
                    // read from now on.
                    connection->rateClock.start();
                    connection->rateTaken = 0;
                    // A pause can be combined with the slow reading and is then handled by the
                    // same check as PauseAfter.
                    if (decision.ms > 0) {
                        connection->pauseAfter = decision.bytes;
                        connection->pauseMs = decision.ms;
                    }
                    break;
                }
            }
        }
        // Counts body bytes as sent, with any chunk framing: with a head of 200 bytes and a pause
        // after 1000, it starts once the buffer holds 1200.
        if (connection->pauseAfter >= 0 && buffer.size() - bodyStart >= connection->pauseAfter) {
            // Silent for a while without closing: the peer's sending stops
            // once the buffers are full, and goes on when reading resumes.
            connection->pauseAfter = -1;
            connection->unread = true;
            socket->setReadBufferSize(16 * 1024);
            // A precise timer: a coarse one may end a long pause up to 5 %
            // early, and tests rely on the pause lasting what it was asked.
            QTimer::singleShot(connection->pauseMs, Qt::PreciseTimer, socket, [this, socket, connection] {
                connection->unread = false;
                // A slow reading goes on at its rate, counted from now.
                socket->setReadBufferSize(connection->rate > 0 ? kSlowReadPiece : 0);
                // Restarted, or the time of the pause would count as allowance and the reading
                // would go on with a burst.
                connection->rateClock.start();
                connection->rateTaken = 0;
                // Called directly, since bytes that came during the pause gave their signal
                // already and will not give another.
                onReadyRead(socket);
            });
            return;
        }
        // With 0 the connection ends right after the head. The entry is removed by hand, because
        // the disconnected handler is cut off before abort().
        if (connection->dropAfter >= 0 && buffer.size() - bodyStart >= connection->dropAfter) {
            m_connections.remove(socket);
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            return;
        }
        int consumed = bodyStart;
        // Decodes the chunks from the first one each time; pos walks the framing and body collects
        // the data. Only a complete body leaves the loop as a request.
        if (request.header("Transfer-Encoding").toLower().contains("chunked")) {
            int pos = bodyStart;
            bool complete = false;
            QByteArray body;
            while (true) {
                const int lineEnd = buffer.indexOf("\r\n", pos);
                if (lineEnd < 0)
                    break;
                bool ok = false;
                // The size is hexadecimal and anything after a semicolon is ignored: "1A;x=y" is
                // 26 bytes.
                const qint64 size = buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
                // The sum is tested before the chunk is awaited, so an oversized one is refused on
                // its size line alone.
                if (!ok || size < 0 || body.size() + size > kMaxBodyBytes) {
                    socket->abort();
                    return;
                }
                if (size == 0) {
                    // The last chunk may be followed by trailer lines. Without them a bare line
                    // end comes next: for "0", line end, line end, consumed lies 5 bytes after the
                    // zero's position. With them the request ends at the next empty line.
                    const int trailerEnd = buffer.indexOf("\r\n\r\n", lineEnd);
                    const int emptyTrailer = lineEnd + 2;
                    if (buffer.mid(emptyTrailer, 2) == "\r\n") {
                        consumed = emptyTrailer + 2;
                        complete = true;
                    } else if (trailerEnd >= 0) {
                        consumed = trailerEnd + 4;
                        complete = true;
                    }
                    break;
                }
                // Waits for the data and its closing line end: "5", line end, "hello", line end at
                // position 0 has lineEnd 1 and needs 1 + 2 + 5 + 2 = 10 bytes, where the next
                // chunk starts.
                if (buffer.size() < lineEnd + 2 + size + 2)
                    break;
                body += buffer.mid(lineEnd + 2, size);
                pos = lineEnd + 2 + int(size) + 2;
            }
            if (!complete)
                return;
            request.body = body;
        } else {
            // Starts true so that a missing Content-Length counts as a body of 0 bytes; text that
            // is not a number turns it false and gets the 413 below.
            bool ok = true;
            const QByteArray lengthText = request.header("Content-Length");
            const qint64 length = lengthText.isEmpty() ? 0 : lengthText.toLongLong(&ok);
            if (!ok || length < 0 || length > kMaxBodyBytes) {
                socket->write("HTTP/1.1 413 Payload Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            if (buffer.size() - bodyStart < length) {
                // Such a client may hold its body back until it is told to go on. Sent once per
                // request, though this point is reached again with each incomplete piece.
                if (!connection->continueSent && request.header("Expect").toLower() == "100-continue") {
                    socket->write("HTTP/1.1 100 Continue\r\n\r\n");
                    connection->continueSent = true;
                }
                return;
            }
            request.body = buffer.mid(bodyStart, int(length));
            consumed = bodyStart + int(length);
        }
        // Removes just this request; bytes behind it belong to the next one, and the flags below
        // are reset for it.
        buffer.remove(0, consumed);
        connection->continueSent = false;
        connection->headChecked = false;
        connection->dropAfter = -1;
        // The slow reading ends with its request, and 0 makes the socket's read buffer unlimited
        // again. readSlowly() takes this as its sign to stop.
        if (connection->rate > 0) {
            connection->rate = 0;
            socket->setReadBufferSize(0);
        }

        const QUrl target = QUrl::fromEncoded(QByteArray("https://127.0.0.1") + request.rawTarget);
        request.path = target.path(QUrl::FullyDecoded);
        request.query = QUrlQuery(target);
        request.arrival = QDateTime::currentDateTime();
        request.localPort = connection->localPort;
        request.connectionId = connection->id;

        // Recorded before the signal, so that a listener and waitForRequests() already find the
        // request in the record.
        if (m_recordBodyLimit >= 0 && request.body.size() > m_recordBodyLimit) {
            LabRequest recorded = request;
            recorded.body.clear();
            m_requests.append(recorded);
        } else {
            m_requests.append(request);
        }
        emit requestReceived(request);
        if (!m_connections.contains(socket))
            return; // the lab was stopped by a listener

        LabReply reply = resolve(request);
        const QByteArray connectionHeader = request.header("Connection").toLower();
        // HTTP/1.0 closes unless the client asks for "keep-alive"; later versions stay open unless
        // it asks for "close".
        if (http10 ? !connectionHeader.contains("keep-alive") : connectionHeader.contains("close"))
            reply.closeAfter = true;

        if (reply.stall) {
            connection->busy = true; // accepted, never answered
            return;
        }
        // Tested before the delay, so a held reply goes out at once on release, without waiting
        // its delayMs as well. A reply to be dropped is not held.
        if (m_heldPaths.contains(request.path) && !reply.drop) {
            connection->busy = true; // answered when the path is released
            m_heldReplies.append({QPointer<QSslSocket>(socket), connection, request, reply});
            return;
        }
        if (reply.drop) {
            socket->abort(); // the answer is lost on the way
            return;
        }
        if (reply.delayMs > 0) {
            connection->busy = true;
            // The socket can be deleted before the timer fires; the QPointer is null then, where
            // the plain pointer would dangle.
            QPointer<QSslSocket> guard(socket);
            QTimer::singleShot(reply.delayMs, this, [this, guard, connection, request, reply] {
                if (!guard || guard->state() != QAbstractSocket::ConnectedState || !m_connections.contains(guard.data()))
                    return;
                connection->busy = false;
                sendReply(guard.data(), request, reply);
                // Sending may have closed the connection; otherwise requests that arrived during
                // the delay are handled now.
                if (guard && m_connections.contains(guard.data()))
                    processBuffer(guard.data());
            });
            return;
        }
        // The loop goes on with the next request in the buffer; after a closing reply the changed
        // socket state ends it.
        sendReply(socket, request, reply);
    }
}

// Writes status line, headers and body in one piece. Headers set in the reply come first and
// suppress the automatic ones of the same name, so a test can announce a length that differs from
// the body.
void TestLab::sendReply(QSslSocket* socket, const LabRequest& request, const LabReply& reply)
{
    QByteArray reason = reply.reason.isEmpty() ? labReasonPhrase(reply.status) : reply.reason;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reason + "\r\n";
    bool hasLength = false;
    bool hasConnection = false;
    for (const auto& header : reply.headers) {
        if (header.first.compare("Content-Length", Qt::CaseInsensitive) == 0)
            hasLength = true;
        if (header.first.compare("Connection", Qt::CaseInsensitive) == 0)
            hasConnection = true;
        out += header.first + ": " + header.second + "\r\n";
    }
    // These statuses have no body in HTTP; a length or bytes after the head would be taken for the
    // start of the next reply.
    const bool noBody = reply.status == 204 || reply.status == 304 || (reply.status >= 100 && reply.status < 200);
    if (!hasLength && !noBody)
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (!hasConnection)
        out += reply.closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    // HEAD gets the headers of the full answer, with its length, but not the body.
    if (request.method != QLatin1String("HEAD") && !noBody)
        out += reply.body;
    socket->write(out);
    // disconnectFromHost() lets the written data go out before it closes, which abort() would not.
    if (reply.closeAfter)
        socket->disconnectFromHost();
}
