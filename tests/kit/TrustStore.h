// Certificate stores made by the test itself, laid out as a system's store:
// one bundle file of PEM certificates, or a folder that keeps each one under
// the hashed name of its subject ("5ad8a5d6.0"), as OpenSSL looks them up.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace kvtest {

// The name under which a folder of hashed names keeps certificate (number:
// the how-many-th with the same hash); empty when it cannot be read.
QString hashedName(const QSslCertificate& certificate, int number = 0);
// Writes certificates one after the other into the PEM file path.
bool writeBundle(const QString& path, const QList<QSslCertificate>& certificates);
// Makes folder and keeps certificates in it under their hashed names.
bool writeHashedFolder(const QString& folder, const QList<QSslCertificate>& certificates);

} // namespace kvtest
