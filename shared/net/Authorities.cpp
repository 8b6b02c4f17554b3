#include "Authorities.h"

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

namespace {

// On the application object, for every copy of this library in the process.
const char kInstanceProperty[] = "kvAuthorities";

} // namespace

Authorities::Authorities(QObject* parent)
    : QObject(parent)
{
    // One reader, so that the files and the store are read in the order
    // asked for.
    readers.setMaxThreadCount(1);
    readers.setObjectName(QStringLiteral("Authorities"));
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
    if (!app)
        return nullptr;
    auto* known = app->property(kInstanceProperty).value<QObject*>();
    if (known || !create)
        return static_cast<Authorities*>(known);
    auto* made = new Authorities(app);
    app->setProperty(kInstanceProperty, QVariant::fromValue<QObject*>(made));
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
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (Authorities* self = instance(true))
        self->nameFile(path);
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
    {
        QMutexLocker locked(&lock);
        named.append(path);
    }
    // Once the reading has begun (something needed the authorities), a file
    // named later is read at once.
    if (system.isValid())
        startReading();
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
    if (QObject* self = instance(false))
        QMetaObject::invokeMethod(self, "awaitHere", Qt::DirectConnection);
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
    // needs them.
    if (!more.isEmpty())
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
    QByteArray text;
    if (QObject* self = instance(false))
        QMetaObject::invokeMethod(self, "pemHere", Qt::DirectConnection, Q_RETURN_ARG(QByteArray, text));
    return text;
}

QByteArray Authorities::pemHere()
{
    startFileRead();
    fileReadNow().waitForFinished();
    QMutexLocker locked(&lock);
    return pem;
}

QByteArray Authorities::environmentFile()
{
    return qgetenv("SSL_CERT_FILE");
}

QByteArray Authorities::environmentFolder()
{
    return qgetenv("SSL_CERT_DIR");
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
    const QByteArray file = environmentFile();
    const QByteArray folder = environmentFolder();
    if (file.isEmpty() && folder.isEmpty())
        return QSslConfiguration::systemCaCertificates();
    QList<QSslCertificate> all;
    if (!file.isEmpty())
        all += QSslCertificate::fromPath(QString::fromLocal8Bit(file), QSsl::Pem);
    if (!folder.isEmpty()) {
        // One certificate counted once, whatever names it has.
        QSet<QString> seen;
        QDirIterator it(QString::fromLocal8Bit(folder), QDir::Files);
        while (it.hasNext()) {
            it.next();
            const QString path = it.fileInfo().canonicalFilePath();
            if (seen.contains(path))
                continue;
            seen.insert(path);
            all += QSslCertificate::fromPath(path, QSsl::Pem);
        }
    }
    return all;
}
