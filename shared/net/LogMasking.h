// Masking of secrets before request data reaches a log line: credentials,
// tokens and bank data are replaced by a fixed placeholder, at any depth.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>

namespace kvnet {

// The text that replaces a masked value.
inline constexpr const char* kMaskedValue = "***";

// True for keys whose values must never be logged ("pass", "user", "token",
// "newpass", bank data, ...); compared without regard to case.
bool isSecretKey(const QString& key);

// The value with every secret member of every object replaced.
QJsonValue maskSecrets(const QJsonValue& value);
QJsonDocument maskSecrets(const QJsonDocument& document);

// Form variables with secret values replaced.
QMap<QString, QString> maskSecrets(const QMap<QString, QString>& vars);

// The URL without user name and password and with secret query values replaced.
QString maskedUrl(const QUrl& url);

// The indented JSON text of the masked document, for debug lines.
QByteArray maskedJson(const QJsonDocument& document);

} // namespace kvnet
