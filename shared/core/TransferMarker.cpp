#include "TransferMarker.h"

#include "SettingsGuard.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <utility>

namespace {

const QString kId = QStringLiteral("Auftrag/AID");
// Kept in the settings by earlier programs; removed with the marker.
const QString kOldPictures = QStringLiteral("Auftrag/Bilder");
// The payment authorised for the marked order (JSON text), beside the marker.
const QString kPayment = QStringLiteral("Auftrag/Zahlung");
// The order files the marked order carries (JSON text: name -> fingerprint),
// beside the marker as well: they outlive a lost record.
const QString kMarkedFiles = QStringLiteral("Auftrag/Dateien");

const QString kUnique = QStringLiteral("Unique");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("Date");
const QString kFiles = QStringLiteral("Dateien");
const QString kCancelWished = QStringLiteral("Storno");
const QString kCancelOrigin = QStringLiteral("StornoVon");
const QString kPictures = QStringLiteral("Bilder");
const QString kConfirmed = QStringLiteral("Bestaetigt");
// The record was written anew for a wish after the one before could not be
// read: it holds no document.
const QString kUnreadable = QStringLiteral("Unlesbar");

QString markerText(const char* text)
{
    return QCoreApplication::translate("TransferMarker", text);
}

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

bool isOrderId(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    return digits.match(text).hasMatch();
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The record file as it lies on disk: ok false when it is missing, not whole
// JSON or no object.
QVariantMap readRecordFile(bool* ok)
{
    *ok = false;
    QFile file(recordPath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantMap();
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !json.isObject())
        return QVariantMap();
    *ok = true;
    return json.object().toVariantMap();
}

// The record of the marked transfer; empty (and readable false) when there is
// no marker or the record is cut, unreadable or of another id.
QVariantMap markedRecord(bool* usable = nullptr)
{
    bool ok = false;
    const QString marked = TransferMarker::id();
    QVariantMap record;
    if (!marked.isEmpty()) {
        record = readRecordFile(&ok);
        ok = ok && record.value(kUnique).toString() == marked;
    }
    if (usable)
        *usable = ok;
    return ok ? record : QVariantMap();
}

bool writeRecord(const QVariantMap& record, QString* error)
{
    kvfile::WriteOptions options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    return kvfile::writeWholeFile(recordPath(), QJsonDocument::fromVariant(record).toJson(), error, options);
}

// Changes the record of the marked transfer (of id, when given); false when
// there is none or it could not be written.
template<typename Change>
bool changeRecord(QString* error, Change change)
{
    bool usable = false;
    QVariantMap record = markedRecord(&usable);
    if (!usable) {
        setError(error, markerText("Die gespeicherten Daten Ihres letzten Auftrags sind nicht lesbar."));
        return false;
    }
    change(record);
    return writeRecord(record, error);
}

bool syncSettings(QSettings& settings, QString* error)
{
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    setError(error, markerText("Die Einstellungen („%1“) konnten nicht gespeichert werden. Auf dem Datenträger ist "
                       "nicht genug Platz, oder der Ordner ist schreibgeschützt.")
                        .arg(QDir::toNativeSeparators(settings.fileName())));
    return false;
}

QString compactJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(QJsonDocument::Compact));
}

QVariantMap filesMap(const QMap<QString, QString>& files)
{
    QVariantMap map;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

QVariantMap withoutCredentials(const QVariantMap& document)
{
    QVariantMap data = document;
    // Credentials never lie on disk in clear.
    for (const char* key : {"token", "user", "pass"})
        data.remove(QString::fromLatin1(key));
    return data;
}

// Sets the marker's keys (an invalid value removes its key) in one sync of
// the settings and reads the settings file back from the disk: the change
// counts only when the file holds it and is whole. Otherwise error says why,
// and what the program reads afterwards is what the disk held before: a
// write that lost the file (a full disk leaves it empty without an error)
// is undone with the last good copy; a change that did not reach a whole
// file is taken back.
bool writeMarkerKeys(const QList<std::pair<QString, QVariant>>& keys, QString* error)
{
    SettingsGuard* guard = SettingsGuard::instance();
    // The copy that undoes a lost write holds what the disk holds now.
    if (guard)
        guard->check();
    QSettings settings;
    QList<std::pair<QString, QVariant>> held;
    for (const auto& [key, value] : keys) {
        held.append({key, settings.contains(key) ? settings.value(key) : QVariant()});
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    }
    const auto takeBack = [&settings, &held] {
        for (const auto& [key, value] : held) {
            if (value.isValid())
                settings.setValue(key, value);
            else
                settings.remove(key);
        }
    };
    if (!syncSettings(settings, error)) {
        takeBack();
        return false;
    }
    const QString file = kvsettings::fileOf(settings);
    if (file.isEmpty())
        return true;
    const kvsettings::OnDisk disk = kvsettings::readFromDisk(file);
    const bool onDisk =
        kvsettings::isWhole(disk, settings)
        && std::all_of(keys.cbegin(), keys.cend(), [&disk](const std::pair<QString, QVariant>& key) {
               return key.second.isValid() ? disk.values.value(key.first) == key.second
                                           : !disk.values.contains(key.first);
           });
    if (onDisk) {
        if (guard)
            guard->keep(disk);
        return true;
    }
    setError(error, markerText("Die Einstellungen („%1“) konnten nicht vollständig gespeichert werden. Auf dem "
                               "Datenträger ist nicht genug Platz.")
                        .arg(QDir::toNativeSeparators(file)));
    if (disk.isLost()) {
        // The write made room for the copy it lost.
        if (guard)
            guard->putBack();
    } else {
        takeBack();
        settings.sync();
    }
    return false;
}

} // namespace

QString TransferMarker::id()
{
    const QString stored = QSettings().value(kId, QString()).toString();
    return isOrderId(stored) ? stored : QString();
}

TransferMarker::RecordState TransferMarker::recordState()
{
    if (id().isEmpty())
        return RecordState::NoMarker;
    bool readable = false;
    const QVariantMap record = markedRecord(&readable);
    // A record that holds only a wish, or a document of nothing, cannot be
    // sent: what the server holds decides.
    const bool usable = readable && !record.value(kUnreadable).toBool() && !record.value(kData).toMap().isEmpty();
    return usable ? RecordState::Usable : RecordState::Unusable;
}

QMap<QString, QString> TransferMarker::files()
{
    bool readable = false;
    const QVariantMap record = markedRecord(&readable);
    QVariantMap files;
    if (readable && record.contains(kFiles)) {
        files = record.value(kFiles).toMap();
    } else if (!id().isEmpty()) {
        // The record is lost: the copy beside the marker.
        const QJsonDocument json = QJsonDocument::fromJson(QSettings().value(kMarkedFiles).toString().toUtf8());
        if (json.isObject())
            files = json.object().toVariantMap();
    }
    QMap<QString, QString> result;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

bool TransferMarker::begin(const QString& id, const QVariantMap& document, qint64 placedAt,
                           const QMap<QString, QString>& files, QString* error)
{
    QVariantMap record{{kUnique, id}, {kData, withoutCredentials(document)}, {kFiles, filesMap(files)}};
    if (placedAt > 0)
        record.insert(kDate, placedAt);
    // The record first: a marker always names a record that was written.
    // The payment and the files go with the marker, in the same sync.
    const QVariantMap payment = paymentOf(document);
    return writeRecord(record, error)
        && writeMarkerKeys({{kId, id},
                            {kPayment, payment.isEmpty() ? QVariant() : QVariant(compactJson(payment))},
                            {kMarkedFiles, compactJson(filesMap(files))},
                            {kOldPictures, QVariant()}},
                           error);
}

QVariantMap TransferMarker::paymentOf(const QVariantMap& document)
{
    const QString typ = document.value(QStringLiteral("paymenttyp")).toString();
    if (typ == QLatin1String("paypal")) {
        const QString authorization =
            document.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("AuthorizationID")).toString();
        if (!authorization.isEmpty())
            return QVariantMap{{QStringLiteral("paypal"), QVariantMap{{QStringLiteral("AuthorizationID"), authorization}}}};
    } else if (typ == QLatin1String("stripe")) {
        const QVariantMap card = document.value(QStringLiteral("stripe")).toMap();
        if (!card.isEmpty())
            return QVariantMap{{QStringLiteral("stripe"), card}};
    }
    return QVariantMap();
}

QVariantMap TransferMarker::heldPayment()
{
    if (id().isEmpty())
        return QVariantMap();
    const QByteArray text = QSettings().value(kPayment, QString()).toString().toUtf8();
    const QJsonDocument json = QJsonDocument::fromJson(text);
    return json.isObject() ? json.object().toVariantMap() : QVariantMap();
}

QVariantMap TransferMarker::document()
{
    return recordState() == RecordState::Usable ? markedRecord().value(kData).toMap() : QVariantMap();
}

qint64 TransferMarker::placedAt()
{
    const qint64 placed = markedRecord().value(kDate).toLongLong();
    return placed > 0 ? placed : 0;
}

bool TransferMarker::setPicturesArrived(bool arrived, QString* error)
{
    return changeRecord(error, [arrived](QVariantMap& record) {
        if (arrived)
            record.insert(kPictures, true);
        else
            record.remove(kPictures);
    });
}

bool TransferMarker::picturesArrived(const QString& id)
{
    // Only for the transfer the marker names.
    return !id.isEmpty() && id == TransferMarker::id() && markedRecord().value(kPictures).toBool();
}

bool TransferMarker::setConfirmed(QString* error)
{
    return changeRecord(error, [](QVariantMap& record) { record.insert(kConfirmed, true); });
}

bool TransferMarker::confirmed()
{
    return markedRecord().value(kConfirmed).toBool();
}

bool TransferMarker::setCancelWished(const QString& wished, CancelOrigin origin, QString* error)
{
    if (wished.isEmpty() || wished != id()) {
        setError(error, markerText("Zu diesem Auftrag ist keine Übertragung gespeichert."));
        return false;
    }
    bool usable = false;
    QVariantMap record = markedRecord(&usable);
    // A record that cannot be read still takes the wish: the order list
    // decides how its order is settled, never the record's document.
    if (!usable)
        record = QVariantMap{{kUnique, wished}, {kUnreadable, true}};
    record.insert(kCancelWished, true);
    record.insert(kCancelOrigin, origin == CancelOrigin::Cart ? QStringLiteral("Warenkorb") : QStringLiteral("Start"));
    return writeRecord(record, error);
}

bool TransferMarker::dropCancelWish(QString* error)
{
    if (!cancelWished())
        return true;
    return changeRecord(error, [](QVariantMap& record) {
        record.remove(kCancelWished);
        record.remove(kCancelOrigin);
    });
}

bool TransferMarker::cancelWished()
{
    return markedRecord().value(kCancelWished).toBool();
}

TransferMarker::CancelOrigin TransferMarker::cancelOrigin()
{
    return markedRecord().value(kCancelOrigin).toString() == QLatin1String("Warenkorb") ? CancelOrigin::Cart
                                                                                         : CancelOrigin::Start;
}

bool TransferMarker::clear(QString* error)
{
    // When the removal does not reach the disk, the marker stays known: the
    // record stays with it, and a later write of the settings does not
    // remove it behind the record's back.
    if (!writeMarkerKeys({{kId, QVariant()}, {kPayment, QVariant()}, {kMarkedFiles, QVariant()},
                          {kOldPictures, QVariant()}},
                         error))
        return false;
    // After the marker: a program that ends in between leaves a record that
    // no marker names, never a marker whose record is gone.
    QFile::remove(recordPath());
    return true;
}

void TransferMarker::removeLeftoverRecord()
{
    if (!QFile::exists(recordPath()))
        return;
    // Settings found lost at the start may have named the record's order:
    // the record may be all that is left of it.
    if (const SettingsGuard* guard = SettingsGuard::instance(false); guard && guard->foundBroken())
        return;
    const QSettings settings;
    if (settings.contains(kId))
        return;
    // What the disk holds decides where it can be read back: whole settings
    // without a marker.
    if (const QString file = kvsettings::fileOf(settings); !file.isEmpty()) {
        const kvsettings::OnDisk disk = kvsettings::readFromDisk(file);
        if (disk.state != kvsettings::OnDisk::State::Read || !kvsettings::isWhole(disk, settings)
            || disk.values.contains(kId))
            return;
    }
    QFile::remove(recordPath());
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
