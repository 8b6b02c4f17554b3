/*
 * Lays out certificates as one PEM file or as a folder of single files. writeHashedFolder() rests
 * on the other two: hashedName() gives each file its name, and writeBundle() writes it as a list
 * of one.
 */
#include "TrustStore.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <openssl/err.h>
#include <openssl/x509.h>

namespace kvtest {

QString hashedName(const QSslCertificate& certificate, int number)
{
    const QByteArray der = certificate.toDer();
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    X509* parsed = d2i_X509(nullptr, &bytes, long(der.size()));
    if (!parsed) {
        // Takes the parse error off OpenSSL's queue, where a later call could mistake it for its
        // own.
        ERR_clear_error();
        return QString();
    }
    const unsigned long hash = X509_subject_name_hash(parsed);
    X509_free(parsed);
    return QString::asprintf("%08lx.%d", hash, number);
}

bool writeBundle(const QString& path, const QList<QSslCertificate>& certificates)
{
    QByteArray pem;
    for (const QSslCertificate& certificate : certificates)
        pem += certificate.toPem();
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(pem) == pem.size();
}

bool writeHashedFolder(const QString& folder, const QList<QSslCertificate>& certificates)
{
    if (!QDir().mkpath(folder))
        return false;
    QHash<QString, int> taken;
    for (const QSslCertificate& certificate : certificates) {
        const QString hash = hashedName(certificate).section(QLatin1Char('.'), 0, 0);
        // The count starts at 0 for each hash: two certificates with the hash 5ad8a5d6 become
        // "5ad8a5d6.0" and "5ad8a5d6.1". OpenSSL counts up the same way and stops at the first
        // gap.
        if (hash.isEmpty() || !writeBundle(QDir(folder).filePath(hashedName(certificate, taken[hash]++)), {certificate}))
            return false;
    }
    return true;
}

} // namespace kvtest
