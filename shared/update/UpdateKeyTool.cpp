// The update key tool of the build.
//
//   kv_update_keytool generate PRIVATE_FILE PUBLIC_FILE
//       makes a key pair and writes both halves as Base64 text
//   kv_update_keytool settings SETTINGS_FILE FEED_URL PUBLIC_KEY_FILE|base64:KEY
//       writes the bundle's update settings (feed address, public key)

#include "UpdateSignature.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTextStream>

namespace {

bool writeText(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(data);
    return file.commit();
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
        if (!writeText(args.at(2), privateKey.toBase64() + '\n') || !writeText(args.at(3), publicKey.toBase64() + '\n')) {
            err << "kv_update_keytool: cannot write the key files" << Qt::endl;
            return 1;
        }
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
        if (!writeText(args.at(2), QJsonDocument(settings).toJson())) {
            err << "kv_update_keytool: cannot write " << args.at(2) << Qt::endl;
            return 1;
        }
        return 0;
    }
    err << "usage: kv_update_keytool generate PRIVATE PUBLIC | settings FILE FEED PUBLIC" << Qt::endl;
    return 2;
}
