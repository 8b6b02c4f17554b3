#include "Authorities.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// On the application object, for every copy of this library in the process.
const char kInstanceProperty[] = "kvAuthorities";

} // namespace

Authorities::Authorities(QObject* parent)
    : QObject(parent)
{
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
        self->readFileHere(path);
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
    if (system.isValid()) {
        install();
        return added;
    }
    // The system's store is read once, beside the GUI thread; the list goes
    // in as soon as it is there, unless a request has waited for it before.
    system = QtConcurrent::run(&Authorities::readSystemStore);
    installWhenRead();
    return added;
}

void Authorities::readFileHere(const QString& path)
{
    installed = false;
    QFuture<void> earlier;
    {
        QMutexLocker locked(&lock);
        earlier = fileRead;
    }
    const auto read = [this, path] { merge(certificatesOf(path)); };
    // After a file still being read, so that waiting for the last one waits
    // for all.
    QFuture<void> reading =
        earlier.isFinished() ? QtConcurrent::run(read) : earlier.then(QtFuture::Launch::Async, read);
    {
        QMutexLocker locked(&lock);
        fileRead = reading;
    }
    // The system's store is read beside the GUI thread too, after the file.
    if (!system.isValid())
        system = reading.then(QtFuture::Launch::Async, [] { return readSystemStore(); });
    installWhenRead();
}

void Authorities::installWhenRead()
{
    auto* fileWatcher = new QFutureWatcher<void>(this);
    connect(fileWatcher, &QFutureWatcherBase::finished, this, [this, fileWatcher] {
        fileWatcher->deleteLater();
        install();
    });
    QFuture<void> file;
    {
        QMutexLocker locked(&lock);
        file = fileRead;
    }
    fileWatcher->setFuture(file);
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
    QFuture<void> file;
    {
        QMutexLocker locked(&lock);
        file = fileRead;
    }
    file.waitForFinished();
    system.waitForFinished();
    install();
}

void Authorities::install()
{
    if (installed)
        return;
    {
        // The last of the file and the store to be read installs.
        QMutexLocker locked(&lock);
        if (!fileRead.isFinished())
            return;
    }
    if (!system.isFinished())
        return;
    installed = true;
    const QList<QSslCertificate> more = extrasNow();
    if (more.isEmpty())
        return; // a file without certificates: Qt loads the system's as it needs them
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

QByteArray Authorities::pemHere() const
{
    QFuture<void> file;
    {
        QMutexLocker locked(&lock);
        file = fileRead;
    }
    file.waitForFinished();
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
