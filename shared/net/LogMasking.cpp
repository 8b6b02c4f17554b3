/*
 * Produces masked copies of JSON, form variables and URLs for log lines, leaving the originals as
 * they are. The forms share isSecretKey() as their one test, so a key added there takes effect in
 * all of them. JSON is walked recursively through objects and arrays, while variables and query
 * items are flat lists.
 */
#include "LogMasking.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

namespace kvnet {

// The whole key has to match after trimming and lower-casing: " Token " counts, token2 does not.
// Entries of the set must therefore be written in lower case.
bool isSecretKey(const QString& key)
{
    // Credentials and tokens of the order API, the password recovery's new
    // password, the PayPal return token and the bank data of direct debit.
    static const QSet<QString> secretKeys = {
        QStringLiteral("pass"),      QStringLiteral("user"),         QStringLiteral("token"),
        QStringLiteral("newpass"),   QStringLiteral("password"),     QStringLiteral("passwort"),
        QStringLiteral("ectoken"),   QStringLiteral("authorization"), QStringLiteral("iban"),
        QStringLiteral("bic"),       QStringLiteral("inhaber"),      QStringLiteral("kontoinhaber"),
    };
    return secretKeys.contains(key.trimmed().toLower());
}

QJsonValue maskSecrets(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            // A secret key masks its whole value, even an object or array, without descending into
            // it.
            if (isSecretKey(it.key()))
                it.value() = QString::fromLatin1(kMaskedValue);
            else
                it.value() = maskSecrets(it.value());
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = maskSecrets(*it);
        return array;
    }
    return value;
}

QJsonDocument maskSecrets(const QJsonDocument& document)
{
    if (document.isObject())
        return QJsonDocument(maskSecrets(QJsonValue(document.object())).toObject());
    if (document.isArray())
        return QJsonDocument(maskSecrets(QJsonValue(document.array())).toArray());
    return document;
}

QMap<QString, QString> maskSecrets(const QMap<QString, QString>& vars)
{
    QMap<QString, QString> masked = vars;
    for (auto it = masked.begin(); it != masked.end(); ++it) {
        if (isSecretKey(it.key()))
            it.value() = QString::fromLatin1(kMaskedValue);
    }
    return masked;
}

QString maskedUrl(const QUrl& url)
{
    QUrl clean = url.adjusted(QUrl::RemoveUserInfo);
    if (clean.hasQuery()) {
        const QUrlQuery query(clean);
        QUrlQuery masked;
        const auto items = query.queryItems(QUrl::FullyEncoded);
        for (const auto& item : items) {
            // The name is decoded for the comparison only, so %74oken is recognised as token while
            // the query keeps its encoded spelling. Thus token=abc&x=1 becomes token=***&x=1.
            const QString name = QUrl::fromPercentEncoding(item.first.toUtf8());
            masked.addQueryItem(item.first, isSecretKey(name) ? QString::fromLatin1(kMaskedValue) : item.second);
        }
        clean.setQuery(masked);
    }
    return clean.toString();
}

QByteArray maskedJson(const QJsonDocument& document)
{
    return maskSecrets(document).toJson(QJsonDocument::Indented);
}

} // namespace kvnet
