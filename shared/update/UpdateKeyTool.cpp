// The update key tool of the build.
//
//   kv_update_keytool generate PRIVATE_FILE PUBLIC_FILE
//       makes a key pair and writes both halves as Base64 text
//   kv_update_keytool settings SETTINGS_FILE FEED_URL PUBLIC_KEY_FILE|base64:KEY
//       writes the bundle's update settings (feed address, public key)

#include "UpdateSignature.h"
#include "WholeFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

namespace {

// Writes the file whole or names on stderr why it could not.
bool writeText(QTextStream& err, const QString& path, const QByteArray& data,
               QFileDevice::Permissions permissions = {})
{
    kvfile::WriteOptions options;
    options.permissions = permissions;
    QString error;
    if (kvfile::writeWholeFile(path, data, &error, options))
        return true;
    err << "kv_update_keytool: " << error << Qt::endl;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    QTextStream err(stderr);
    if (args.size() == 4 && args.at(1) == QLatin1String("generate")) {
        QByteArray privateKey;
        QByteArray publicKey;
        if (!UpdateSignature::generateKeyPair(&privateKey, &publicKey)) {
            err << "kv_update_keytool: no key pair" << Qt::endl;
            return 1;
        }
        // The private half is readable by its owner only.
        if (!writeText(err, args.at(2), privateKey.toBase64() + '\n', QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || !writeText(err, args.at(3), publicKey.toBase64() + '\n'))
            return 1;
        return 0;
    }
    if (args.size() == 5 && args.at(1) == QLatin1String("settings")) {
        QByteArray publicKey;
        const QString source = args.at(4);
        if (source.startsWith(QLatin1String("base64:"))) {
            publicKey = source.mid(7).toLatin1().trimmed();
        } else {
            QFile file(source);
            if (!file.open(QIODevice::ReadOnly)) {
                err << "kv_update_keytool: cannot read " << source << Qt::endl;
                return 1;
            }
            publicKey = file.readAll().trimmed();
        }
        if (QByteArray::fromBase64(publicKey).size() != UpdateSignature::kPublicKeyLength) {
            err << "kv_update_keytool: the public key is no Ed25519 key" << Qt::endl;
            return 1;
        }
        QJsonObject settings;
        settings.insert(QStringLiteral("feed"), args.at(3));
        settings.insert(QStringLiteral("publicKey"), QString::fromLatin1(publicKey));
        if (!writeText(err, args.at(2), QJsonDocument(settings).toJson()))
            return 1;
        return 0;
    }
    err << "usage: kv_update_keytool generate PRIVATE PUBLIC | settings FILE FEED PUBLIC" << Qt::endl;
    return 2;
}
