#include "JsonSerializer.h"

#include "Serializable.h"
#include "WholeFile.h"

#include <QDebug>
#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonDocument toDocument(const QVariant& variant)
{
    // fromVariant makes a null document of anything but a map or a list.
    return QJsonDocument::fromVariant(variant);
}

QByteArray toText(const QJsonDocument& doc)
{
    if (doc.isNull())
        return {};
    return doc.toJson(QJsonDocument::Indented);
}

// The folder of an order file is made by its owner: a missing one is a
// failure, not a reason to make it here.
bool writeFile(const QString& filepath, const QByteArray& text, QString* error)
{
    kvfile::WriteOptions options;
    options.makeFolder = false;
    // Cleared first, so that a success does not keep the message of an earlier failure.
    error->clear();
    if (kvfile::writeWholeFile(filepath, text, error, options))
        return true;
    qWarning().noquote() << *error;
    return false;
}

// Broken or empty text gives a null document, which is neither object nor array and so ends as an
// invalid QVariant.
QVariant parse(const QByteArray& bytes)
{
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject())
        return doc.object().toVariantMap();
    if (doc.isArray())
        return doc.array().toVariantList();
    return QVariant();
}

QVariant readFile(const QString& filepath)
{
    QFile file(filepath);
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    return parse(file.readAll());
}

} // namespace

bool JsonSerializer::save(const Serializable& serializable, const QString& filepath,
                          const QString& /*rootName*/)
{
    return writeFile(filepath, toText(toDocument(serializable.toVariant())), &m_error);
}

bool JsonSerializer::saveVariant(const QVariant& variant, const QString& filepath,
                                 const QString& /*rootName*/)
{
    const QJsonDocument doc = toDocument(variant);
    const QByteArray text = toText(doc);
    qDebug() << doc;
    qDebug() << text;
    return writeFile(filepath, text, &m_error);
}

void JsonSerializer::saveVariantByteArray(const QVariant& variant, QByteArray* bytes,
                                          const QString& /*rootName*/)
{
    // The text is appended, so the array must come in empty if loadVariantByteArray is to read it
    // back.
    if (bytes)
        bytes->append(toText(toDocument(variant)));
}

void JsonSerializer::load(Serializable& serializable, const QString& filepath)
{
    // After a failed read fromVariant still runs, with an invalid QVariant: an OrderItem then sees
    // an empty map, keeps Artikel and CFX and resets its other stored members.
    serializable.fromVariant(readFile(filepath));
}

void JsonSerializer::loadVariant(QVariant& variant, const QString& filepath)
{
    variant = readFile(filepath);
}

void JsonSerializer::loadVariantByteArray(QVariant& variant, QByteArray* bytes)
{
    variant = bytes ? parse(*bytes) : QVariant();
}
