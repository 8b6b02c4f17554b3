#include "TransferMarker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>

namespace {

const QString kId = QStringLiteral("Auftrag/AID");
const QString kFiles = QStringLiteral("Auftrag/Dateien");
const QString kPictures = QStringLiteral("Auftrag/Bilder");
const QString kCancelWished = QStringLiteral("Storno");

QString documentPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

bool isOrderId(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

} // namespace

QString TransferMarker::id()
{
    const QString stored = QSettings().value(kId, QString()).toString();
    return isOrderId(stored) ? stored : QString();
}

QMap<QString, QString> TransferMarker::files()
{
    QMap<QString, QString> result;
    if (id().isEmpty())
        return result;
    // One entry per file: "<name> <fingerprint>"; order files are named by
    // their order id and hold no blank.
    for (const QString& entry : QSettings().value(kFiles).toStringList()) {
        const QString name = entry.section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            result.insert(name, entry.section(QLatin1Char(' '), 1));
    }
    return result;
}

void TransferMarker::set(const QString& id, const QMap<QString, QString>& files)
{
    QStringList entries;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        entries.append(it.key() + QLatin1Char(' ') + it.value());
    QSettings settings;
    settings.setValue(kId, id);
    settings.setValue(kFiles, entries);
    settings.remove(kPictures);
    settings.sync();
}

void TransferMarker::setPicturesArrived()
{
    const QString stored = id();
    if (stored.isEmpty())
        return;
    QSettings settings;
    settings.setValue(kPictures, stored);
    settings.sync();
}

bool TransferMarker::picturesArrived(const QString& id)
{
    // Only for the transfer the marker names.
    return !id.isEmpty() && id == TransferMarker::id() && QSettings().value(kPictures).toString() == id;
}
namespace {

bool writeKept(const QVariantMap& kept)
{
    QDir().mkpath(QFileInfo(documentPath()).absolutePath());
    QSaveFile file(documentPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(QJsonDocument::fromVariant(kept).toJson()) < 0)
        return false;
    return file.commit();
}

} // namespace

bool TransferMarker::setDocument(const QString& id, const QVariantMap& document, qint64 placedAt)
{
    QVariantMap data = document;
    // Credentials never lie on disk in clear.
    for (const char* key : {"token", "user", "pass"})
        data.remove(QString::fromLatin1(key));
    QVariantMap kept{{QStringLiteral("Unique"), id}, {QStringLiteral("data"), data}};
    if (placedAt > 0)
        kept.insert(QStringLiteral("Date"), placedAt);
    return writeKept(kept);
}

namespace {

// The kept file of the stored transfer; empty when there is none or it
// belongs to another id.
QVariantMap keptForStoredId()
{
    const QString stored = TransferMarker::id();
    if (stored.isEmpty())
        return QVariantMap();
    QFile file(documentPath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    const QVariantMap kept = QJsonDocument::fromJson(file.readAll()).toVariant().toMap();
    if (kept.value(QStringLiteral("Unique")).toString() != stored)
        return QVariantMap();
    return kept;
}

} // namespace

QVariantMap TransferMarker::document()
{
    return keptForStoredId().value(QStringLiteral("data")).toMap();
}

qint64 TransferMarker::placedAt()
{
    const qint64 placed = keptForStoredId().value(QStringLiteral("Date")).toLongLong();
    return placed > 0 ? placed : 0;
}

bool TransferMarker::setCancelWished(const QString& wished)
{
    if (wished.isEmpty() || wished != id())
        return false;
    // The document and the time kept with it stay as they are.
    QVariantMap kept = keptForStoredId();
    if (kept.isEmpty())
        kept = {{QStringLiteral("Unique"), wished}, {QStringLiteral("data"), QVariantMap()}};
    kept.insert(kCancelWished, true);
    return writeKept(kept);
}

bool TransferMarker::cancelWished()
{
    return keptForStoredId().value(kCancelWished).toBool();
}

void TransferMarker::clear()
{
    QSettings settings;
    settings.remove(kId);
    settings.remove(kFiles);
    settings.remove(kPictures);
    settings.sync();
    // After the marker: a program that ends in between leaves a document
    // that no marker names, never a marker whose document is gone.
    QFile::remove(documentPath());
}

QString TransferMarker::fingerprint(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

void TransferMarker::keepOnlyUnsettled()
{
    if (!QSettings().contains(kId) || !id().isEmpty())
        return;
    clear();
}
