#include "Authorities.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QRegularExpression>
#include <QSet>
#include <QSslConfiguration>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// On the application object, for every copy of this library in the process.
const char kInstanceProperty[] = "kvAuthorities";
const char kExtraPemProperty[] = "kvExtraAuthorities";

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

int Authorities::addFile(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return 0;
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(path, QSsl::Pem);
    if (certificates.isEmpty()) {
        qWarning() << "Zusaetzliche Zertifizierungsstelle nicht lesbar:" << path;
        return 0;
    }
    return add(certificates);
}

int Authorities::add(const QList<QSslCertificate>& certificates)
{
    Authorities* self = instance(true);
    return self ? self->addHere(certificates) : 0;
}

int Authorities::addHere(const QList<QSslCertificate>& certificates)
{
    int added = 0;
    for (const QSslCertificate& certificate : certificates) {
        if (certificate.isNull() || extras.contains(certificate))
            continue;
        extras.append(certificate);
        ++added;
    }
    if (added == 0)
        return 0;
    QByteArray pem;
    for (const QSslCertificate& certificate : std::as_const(extras))
        pem += certificate.toPem();
    qApp->setProperty(kExtraPemProperty, pem);
    installed = false;
    if (system.isValid()) {
        if (system.isFinished())
            install();
        return added;
    }
    // The system's store is read once, beside the GUI thread; the list goes
    // in as soon as it is there, unless a request has waited for it before.
    system = QtConcurrent::run(&Authorities::readSystemStore);
    auto* watcher = new QFutureWatcher<QList<QSslCertificate>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        install();
    });
    watcher->setFuture(system);
    return added;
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
    system.waitForFinished();
    install();
}

void Authorities::install()
{
    if (installed)
        return;
    installed = true;
    QList<QSslCertificate> all = system.result();
    QSet<QSslCertificate> known(all.begin(), all.end());
    for (const QSslCertificate& certificate : std::as_const(extras)) {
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
    QCoreApplication* app = QCoreApplication::instance();
    return app ? app->property(kExtraPemProperty).toByteArray() : QByteArray();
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
