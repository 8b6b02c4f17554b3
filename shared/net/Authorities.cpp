#include "Authorities.h"

#include "ProcessObjects.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>

#include <memory>
#include <type_traits>

#include <openssl/err.h>
#include <openssl/x509.h>

#include <optional>
#include <utility>

namespace {

// OpenSSL's default file and folder where they are set for the process.
QMutex defaultsLock;
std::optional<std::pair<QByteArray, QByteArray>> defaultsSet;

bool subjectHashIs(const QSslCertificate& certificate, unsigned long hash)
{
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* parsed = d2i_X509(nullptr, &bytes, long(der.size()));
    if (!parsed) {
        ERR_clear_error();
        return false;
    }
    const bool same = X509_subject_name_hash(parsed) == hash;
    X509_free(parsed);
    return same;
}

// The certificates OpenSSL finds in folder as a handshake asks for an
// issuer: in "<hash>.0", "<hash>.1" ... up to the first number missing or
// without a certificate, those whose subject has that hash.
QList<QSslCertificate> hashedCertificates(const QString& folder)
{
    static const QRegularExpression first(QStringLiteral("^([0-9a-f]{8})\\.0$"));
    const QDir dir(folder);
    QList<QSslCertificate> found;
    const QStringList names = dir.entryList(QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = first.match(name);
        if (!match.hasMatch())
            continue;
        const QString hash = match.captured(1);
        const unsigned long value = hash.toULong(nullptr, 16);
        for (int number = 0;; ++number) {
            QFile file(dir.filePath(hash + QLatin1Char('.') + QString::number(number)));
            if (!file.open(QIODevice::ReadOnly))
                break;
            const QList<QSslCertificate> certificates = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
            if (certificates.isEmpty())
                break;
            for (const QSslCertificate& certificate : certificates) {
                if (subjectHashIs(certificate, value))
                    found.append(certificate);
            }
        }
    }
    return found;
}

} // namespace

Authorities::Authorities(QObject* parent)
    : QObject(parent)
{
    // One reader, so that the files and the store are read in the order
    // asked for.
    readers.setMaxThreadCount(1);
    readers.setObjectName(QStringLiteral("Authorities"));
    // Made on the application object's thread, as its child.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Authorities::endReading);
}

void Authorities::endReading()
{
    // The program's event loop has ended: the reading is done while the
    // application object is still whole. Waited for only as this object
    // goes (a child of the application object, after Qt's GUI and event
    // dispatching are gone), a reader still parsing would set up Qt's TLS
    // backend on its thread after the application object: the backend then
    // hooks its end to no application and goes with the process's static
    // objects instead, beside whatever still runs at that point.
    readers.waitForDone();
}

template<typename Result>
QFuture<Result> Authorities::beside(std::function<Result()> work)
{
    // A promise of our own rather than QtConcurrent's task: a thread that
    // waits for QtConcurrent's future runs the task itself when no thread
    // has taken it up yet (the GUI thread would then parse the store); this
    // one only waits.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    readers.start([promise, work = std::move(work)] {
        if constexpr (std::is_void_v<Result>)
            work();
        else
            promise->addResult(work());
        promise->finish();
    });
    return future;
}

Authorities* Authorities::instance(bool create)
{
    QCoreApplication* app = QCoreApplication::instance();
    ProcessObjects* objects = ProcessObjects::get();
    if (!app || !objects)
        return nullptr;
    std::lock_guard<std::mutex> guard(objects->lock);
    if (objects->authorities || !create)
        return static_cast<Authorities*>(objects->authorities.data());
    auto* made = new Authorities(app);
    objects->authorities = made;
    return made;
}

QList<QSslCertificate> Authorities::certificatesOf(const QString& path)
{
    QFile file(path);
    const QList<QSslCertificate> certificates =
        file.open(QIODevice::ReadOnly) ? QSslCertificate::fromData(file.readAll(), QSsl::Pem) : QList<QSslCertificate>();
    if (certificates.isEmpty())
        qWarning() << "Zusaetzliche Zertifizierungsstelle nicht lesbar:" << path;
    return certificates;
}

int Authorities::addFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return 0;
    const QList<QSslCertificate> certificates = certificatesOf(path);
    return certificates.isEmpty() ? 0 : add(certificates);
}

int Authorities::add(const QList<QSslCertificate>& certificates)
{
    Authorities* self = instance(true);
    return self ? self->addHere(certificates) : 0;
}

void Authorities::readFile(const QString& path)
{
    const bool file = !path.isEmpty() && QFileInfo::exists(path);
    // Qt's stack reads its own folders its own way and ignores the
    // environment: where the store is OpenSSL's, the default configuration
    // must list it.
    if (!file && !systemStore().byOpenSsl)
        return;
    if (Authorities* self = instance(true))
        self->nameFile(file ? path : QString());
}

int Authorities::merge(const QList<QSslCertificate>& certificates)
{
    QMutexLocker locked(&lock);
    int added = 0;
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull() || extras.contains(certificate))
            continue;
        extras.append(certificate);
        pem += certificate.toPem();
        ++added;
    }
    return added;
}

QList<QSslCertificate> Authorities::extrasNow() const
{
    QMutexLocker locked(&lock);
    return extras;
}

int Authorities::addHere(const QList<QSslCertificate>& certificates)
{
    const int added = merge(certificates);
    if (added == 0)
        return 0;
    installed = false;
    startReading();
    install(); // at once when the store and every named file are read already
    return added;
}

void Authorities::nameFile(const QString& path)
{
    installed = false;
    if (!path.isEmpty()) {
        QMutexLocker locked(&lock);
        named.append(path);
    }
    // Once the reading has begun (something needed the authorities), a file
    // named later is read at once; with nothing new to read, what is read
    // is installed again at once.
    if (system.isValid()) {
        startReading();
        install();
    }
}

bool Authorities::startFileRead()
{
    QMutexLocker locked(&lock);
    if (named.isEmpty())
        return false;
    const QStringList paths = std::exchange(named, {});
    // After a file still being read (one reader), so that waiting for the
    // last one waits for all.
    fileRead = beside<void>([this, paths] {
        for (const QString& path : paths)
            merge(certificatesOf(path));
    });
    return true;
}

QFuture<void> Authorities::fileReadNow() const
{
    QMutexLocker locked(&lock);
    return fileRead;
}

void Authorities::startReading()
{
    const bool fileStarted = startFileRead();
    bool storeStarted = false;
    if (!system.isValid()) {
        // The system's store once, beside the GUI thread, after the files.
        system = beside<QList<QSslCertificate>>(&Authorities::readSystemStore);
        storeStarted = true;
    }
    if (fileStarted || storeStarted)
        installWhenRead();
}

void Authorities::installWhenRead()
{
    auto* fileWatcher = new QFutureWatcher<void>(this);
    connect(fileWatcher, &QFutureWatcherBase::finished, this, [this, fileWatcher] {
        fileWatcher->deleteLater();
        install();
    });
    fileWatcher->setFuture(fileReadNow());
    auto* systemWatcher = new QFutureWatcher<QList<QSslCertificate>>(this);
    connect(systemWatcher, &QFutureWatcherBase::finished, this, [this, systemWatcher] {
        systemWatcher->deleteLater();
        install();
    });
    systemWatcher->setFuture(system);
}

void Authorities::await()
{
    if (Authorities* self = instance(false))
        self->awaitHere();
}

void Authorities::awaitHere()
{
    if (installed)
        return;
    startReading();
    fileReadNow().waitForFinished();
    system.waitForFinished();
    install();
}

void Authorities::whenRead(QObject* context, std::function<void()> then)
{
    Authorities* self = instance(false);
    if (!self || self->installed) {
        then();
        return;
    }
    self->waiting.append({context, std::move(then)});
    self->startReading();
}

void Authorities::install()
{
    if (installed)
        return;
    {
        // The last of the files and the store to be read installs.
        QMutexLocker locked(&lock);
        if (!named.isEmpty() || !fileRead.isFinished())
            return;
    }
    if (!system.isValid() || !system.isFinished())
        return;
    installed = true;
    const QList<QSslCertificate> more = extrasNow();
    // Without any (files without certificates) Qt loads the system's as it
    // needs them, unless the store is OpenSSL's.
    if (!more.isEmpty() || systemStore().byOpenSsl)
        installList(more);
    // Queued: whoever waits runs after this, never inside a request's await().
    for (Waiting& entry : std::exchange(waiting, {})) {
        if (entry.context)
            QMetaObject::invokeMethod(entry.context, std::move(entry.then), Qt::QueuedConnection);
    }
}

void Authorities::installList(const QList<QSslCertificate>& more)
{
    QList<QSslCertificate> all = system.result();
    QSet<QSslCertificate> known(all.begin(), all.end());
    for (const QSslCertificate& certificate : more) {
        if (!known.contains(certificate)) {
            known.insert(certificate);
            all.append(certificate);
        }
    }
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setCaCertificates(all);
    QSslConfiguration::setDefaultConfiguration(configuration);
}

QByteArray Authorities::extraPem()
{
    Authorities* self = instance(false);
    return self ? self->pemHere() : QByteArray();
}

QByteArray Authorities::pemHere()
{
    startFileRead();
    fileReadNow().waitForFinished();
    QMutexLocker locked(&lock);
    return pem;
}

Authorities::Store Authorities::systemStore()
{
    std::pair<QByteArray, QByteArray> defaults;
    {
        QMutexLocker locked(&defaultsLock);
        defaults = defaultsSet ? *defaultsSet
                               : std::pair<QByteArray, QByteArray>(X509_get_default_cert_file(),
                                                                   X509_get_default_cert_dir());
    }
    const char* fileVariable = X509_get_default_cert_file_env();
    const char* folderVariable = X509_get_default_cert_dir_env();
    Store store;
    const bool fileNamed = qEnvironmentVariableIsSet(fileVariable);
    const bool folderNamed = qEnvironmentVariableIsSet(folderVariable);
    store.named = fileNamed || folderNamed;
    store.byOpenSsl = store.named || openSslStoreByDefault();
    store.file = fileNamed ? qgetenv(fileVariable) : defaults.first;
    store.folders = folderNamed ? qgetenv(folderVariable) : defaults.second;
    return store;
}

bool Authorities::openSslStoreByDefault()
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    return true;
#else
    return false;
#endif
}

QList<QByteArray> Authorities::foldersOf(const QByteArray& folders)
{
    QList<QByteArray> list;
    for (const QByteArray& folder : folders.split(QDir::listSeparator().toLatin1())) {
        if (!folder.isEmpty())
            list.append(folder);
    }
    return list;
}

void Authorities::setDefaultStore(const QByteArray& file, const QByteArray& folder)
{
    QMutexLocker locked(&defaultsLock);
    defaultsSet = std::make_pair(file, folder);
}

void Authorities::resetDefaultStore()
{
    QMutexLocker locked(&defaultsLock);
    defaultsSet.reset();
}

bool Authorities::hasHashedNames(const QString& folder)
{
    static const QRegularExpression hashed(QStringLiteral("^[0-9a-f]{8}\\.[0-9]+$"));
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        it.next();
        if (hashed.match(it.fileName()).hasMatch())
            return true;
    }
    return false;
}

QList<QSslCertificate> Authorities::readSystemStore()
{
    const Store store = systemStore();
    if (!store.byOpenSsl)
        return QSslConfiguration::systemCaCertificates();
    // A file that is missing or holds no certificate adds nothing, as for
    // OpenSSL.
    QList<QSslCertificate> all;
    if (!store.file.isEmpty()) {
        QFile file(QFile::decodeName(store.file));
        if (file.open(QIODevice::ReadOnly))
            all = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
    }
    QSet<QSslCertificate> known(all.begin(), all.end());
    for (const QByteArray& folder : foldersOf(store.folders)) {
        for (const QSslCertificate& certificate : hashedCertificates(QFile::decodeName(folder))) {
            if (!known.contains(certificate)) {
                known.insert(certificate);
                all.append(certificate);
            }
        }
    }
    return all;
}
