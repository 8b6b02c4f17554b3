/*
 * Puts an unsettled order transfer on disk and replays the program's start over it. seedTransfer()
 * writes through TransferMarker::begin(), so the seed has the form that the program's own code
 * gives it; startSettingsAnew() then lets a new guard meet that state.
 */
#include "TransferSeed.h"

#include "SettingsFormat.h"
#include "SettingsGuard.h"
#include "TransferMarker.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>

namespace kvtest {

bool seedTransfer(const QString& id, const QVariantMap& document, const QMap<QString, QString>& files,
                  qint64 placedAt, const QString& recordOf)
{
    QString error;
    if (!TransferMarker::begin(id, document, placedAt, files, &error)) {
        qWarning().noquote() << "seedTransfer:" << error;
        return false;
    }
    if (recordOf.isEmpty() || recordOf == id)
        return true;
    QFile record(QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                     .filePath(QStringLiteral("Auftrag.json")));
    if (!record.open(QIODevice::ReadWrite))
        return false;
    // An empty or unreadable record gives an empty map, which then holds just the two keys below.
    QVariantMap content = QJsonDocument::fromJson(record.readAll()).toVariant().toMap();
    content.insert(QStringLiteral("Unique"), recordOf);
    // What is left of an earlier order: settled, it speaks for nothing.
    content.insert(QStringLiteral("Erledigt"), true);
    const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
    // readAll() left the position at the end; without seek(0) the new text would start behind a
    // gap of zero bytes.
    return record.resize(0) && record.seek(0) && record.write(bytes) == bytes.size();
}

SettingsGuard* startSettingsAnew()
{
    delete SettingsGuard::instance(false);
    SettingsGuard* guard = SettingsGuard::instance();
    guard->restoreAtStart();
    TransferMarker::removeSettled();
    return guard;
}

} // namespace kvtest
