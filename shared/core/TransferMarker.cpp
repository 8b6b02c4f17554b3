#include "TransferMarker.h"

#include "SettingsAccess.h"
#include "SettingsGuard.h"
#include "WholeFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QList>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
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
// The customer the marked order was made for (JSON text), beside the marker
// as well.
const QString kMarkedCustomer = QStringLiteral("Auftrag/Kunde");
// The login of a guest's order (stored form, as in "Userdata"), beside the
// marker until the order is settled.
const QString kKeptUser = QStringLiteral("Auftrag/GastUser");
const QString kKeptPass = QStringLiteral("Auftrag/GastPass");

const QString kUnique = QStringLiteral("Unique");
const QString kData = QStringLiteral("data");
const QString kDate = QStringLiteral("Date");
const QString kFiles = QStringLiteral("Dateien");
const QString kCustomer = QStringLiteral("Kunde");
const QString kCustomerEmail = QStringLiteral("EMail");
const QString kCustomerKnr = QStringLiteral("KNR");
const QString kCustomerGuest = QStringLiteral("Gast");
const QString kCancelWished = QStringLiteral("Storno");
const QString kCancelOrigin = QStringLiteral("StornoVon");
const QString kPictures = QStringLiteral("Bilder");
const QString kConfirmed = QStringLiteral("Bestaetigt");
// The server accepted the order's creation (or listed it open): its upload
// began.
const QString kCreated = QStringLiteral("Angelegt");
// Its confirmation was sent (written before it goes); false in a record
// whose confirmation was never sent, missing in an older program's record,
// which does not tell.
const QString kConfirmSent = QStringLiteral("Abschluss");
// A guest's login (stored form, as in "Userdata"), in the record until its
// order is settled: {"User", "Pass"}.
const QString kKeptLogin = QStringLiteral("GastLogin");
const QString kKeptLoginUser = QStringLiteral("User");
const QString kKeptLoginPass = QStringLiteral("Pass");
// The record was written anew for a wish after the one before could not be
// read: it holds no document.
const QString kUnreadable = QStringLiteral("Unlesbar");
// The pictures the order is cancelled for, as the customer is to read them.
const QString kUnsendable = QStringLiteral("Unsendbar");
const QString kUnsendableOriginal = QStringLiteral("Bild");
const QString kUnsendableCopy = QStringLiteral("Arbeitskopie");
const QString kUnsendableMissing = QStringLiteral("Fehlt");
// Everything the record names is done: it only waits to be removed.
const QString kSettled = QStringLiteral("Erledigt");

QString markerText(const char* text)
{
    return QCoreApplication::translate("TransferMarker", text);
}

QString recordPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.json"));
}

// The note of the orders set aside, beside the record.
QString asidePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.beiseite.json"));
}
const QString kAsideOrders = QStringLiteral("Auftraege");
const QString kAsideRecord = QStringLiteral("Datensatz");
const QString kAsidePayment = QStringLiteral("Zahlung");
// The pictures the server stored for it (file name -> size), as noted
// before it was set aside.
const QString kAsideStored = QStringLiteral("Gespeichert");
// The later order that carried one of its order files.
const QString kAsideCarriedBy = QStringLiteral("GesendetMit");

// The notes of the files the server stored, beside the record.
QString storedPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("Auftrag.gesendet"));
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

// The order id a record file names while its order is unsettled; empty for
// a settled record or one that names no order id.
QString unsettledIdOf(const QVariantMap& record)
{
    const QString unique = record.value(kUnique).toString();
    return isOrderId(unique) && !record.value(kSettled).toBool() ? unique : QString();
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
        ok = ok && unsettledIdOf(record) == marked;
    }
    if (usable)
        *usable = ok;
    return ok ? record : QVariantMap();
}

// Writes a file of the order whole, readable by the owner only, and reads it
// back from the disk: it counts only when the disk holds exactly what was
// written.
bool writeVerified(const QString& path, const QVariantMap& content, QString* error)
{
    kvfile::WriteOptions options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QByteArray bytes = QJsonDocument::fromVariant(content).toJson();
    if (!kvfile::writeWholeFile(path, bytes, error, options))
        return false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes)
        return true;
    setError(error, markerText("Die Datei „%1“ konnte nicht gelesen werden, nachdem sie gespeichert wurde.")
                        .arg(QDir::toNativeSeparators(path)));
    return false;
}

bool writeRecord(const QVariantMap& record, QString* error)
{
    return writeVerified(recordPath(), record, error);
}

// What the server may hold of the order of a record (usable: it can be
// read and is the order's).
TransferMarker::Progress progressOf(const QVariantMap& record, bool usable)
{
    using Progress = TransferMarker::Progress;
    if (!usable)
        return Progress::ConfirmationSent;
    if (record.value(kConfirmed).toBool())
        return Progress::Confirmed;
    if (!record.contains(kConfirmSent) || record.value(kConfirmSent).toBool())
        return Progress::ConfirmationSent;
    if (record.value(kPictures).toBool())
        return Progress::PicturesArrived;
    if (record.value(kCreated).toBool())
        return Progress::Created;
    return Progress::NotKnownCreated;
}

// The entries of the note of the orders set aside; empty when there is none
// or it cannot be read.
QVariantList readAside()
{
    QFile file(asidePath());
    if (!file.open(QIODevice::ReadOnly))
        return QVariantList();
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll());
    return json.isObject() ? json.object().toVariantMap().value(kAsideOrders).toList() : QVariantList();
}

// The note with these entries; without any, the note goes.
bool writeAside(const QVariantList& entries, QString* error)
{
    if (entries.isEmpty()) {
        if (QFile::remove(asidePath()) || !QFile::exists(asidePath()))
            return true;
        setError(error, markerText("Die Datei „%1“ konnte nicht entfernt werden.")
                            .arg(QDir::toNativeSeparators(asidePath())));
        return false;
    }
    return writeVerified(asidePath(), QVariantMap{{kAsideOrders, entries}}, error);
}

QString idOfAside(const QVariant& entry)
{
    return entry.toMap().value(kAsideRecord).toMap().value(kUnique).toString();
}

// Whether the record's disk takes the writes an order created now rests on
// once the record of `bytes` is written: the record written again (a change
// of it is written whole beside it before it takes its place, a little
// larger), and the notes of the stored files beside it. Nothing may be
// created at the server that its next step could not keep: on a disk
// without that room the order is halted right after it is created. A disk
// that does not say its room holds nothing up. False with a German sentence
// in error.
bool roomForTheOrder(qsizetype bytes, QString* error)
{
    const QFileInfo record(recordPath());
    QDir().mkpath(record.absolutePath());
    const QStorageInfo storage(record.absolutePath());
    const qint64 available = storage.isValid() && storage.isReady() ? storage.bytesAvailable() : -1;
    if (available < 0)
        return true;
    const qint64 block = std::max<qint64>(storage.blockSize(), 4096);
    const auto blocks = [block](qint64 size) { return (size + block - 1) / block * block; };
    // What the record takes now and at its next write (with the keys a change
    // adds), the notes, less the record it replaces.
    const qint64 needed = blocks(bytes) + blocks(bytes + 256) + block - (record.isFile() ? blocks(record.size()) : 0);
    if (available >= std::max(needed, blocks(bytes)))
        return true;
    setError(error, kvfile::writeFailureText(recordPath(), QFileDevice::ResourceError, QString()));
    return false;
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

bool syncSettings(kvsettings::Settings& settings, QString* error)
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

QVariantMap customerMap(const TransferMarker::Customer& customer)
{
    QVariantMap map;
    if (!customer.email.trimmed().isEmpty())
        map.insert(kCustomerEmail, customer.email.trimmed());
    if (!customer.knr.trimmed().isEmpty())
        map.insert(kCustomerKnr, customer.knr.trimmed());
    if (customer.guest && !map.isEmpty())
        map.insert(kCustomerGuest, true);
    return map;
}

TransferMarker::Customer customerOf(const QVariantMap& map)
{
    return TransferMarker::Customer{map.value(kCustomerEmail).toString(), map.value(kCustomerKnr).toString(),
                                    map.value(kCustomerGuest).toBool()};
}

QVariantMap withoutCredentials(const QVariantMap& document)
{
    QVariantMap data = document;
    // Credentials never lie on disk in clear.
    for (const char* key : {"token", "user", "pass"})
        data.remove(QString::fromLatin1(key));
    return data;
}

// Sets the marker's keys beside the record (an invalid value removes its
// key) in one sync of the settings. The settings' format writes a file whole
// or leaves the old one (see SettingsFormat.h); the file is read back all
// the same. When the change did not reach the disk, error says why and the
// change stays pending in this process: the next write of the settings
// that succeeds carries it.
bool writeMarkerKeys(const QList<std::pair<QString, QVariant>>& keys, QString* error)
{
    kvsettings::Settings settings;
    for (const auto& [key, value] : keys) {
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
    }
    if (!syncSettings(settings, error))
        return false;
    const QString file = kvsettings::fileOf(settings);
    if (file.isEmpty())
        return true;
    const kvsettings::OnDisk disk = kvsettings::readFromDisk(file);
    const bool onDisk = std::all_of(keys.cbegin(), keys.cend(), [&disk](const std::pair<QString, QVariant>& key) {
        return key.second.isValid() ? disk.values.value(key.first) == key.second : !disk.values.contains(key.first);
    });
    if (onDisk && (disk.state == kvsettings::OnDisk::State::Read || disk.state == kvsettings::OnDisk::State::Empty
                   || disk.state == kvsettings::OnDisk::State::Missing))
        return true;
    setError(error, markerText("Die Einstellungen („%1“) konnten nicht vollständig gespeichert werden.")
                        .arg(QDir::toNativeSeparators(file)));
    return false;
}

const QList<std::pair<QString, QVariant>>& markerRemoval()
{
    static const QList<std::pair<QString, QVariant>> keys{
        {kId, QVariant()},           {kPayment, QVariant()},      {kMarkedFiles, QVariant()},
        {kMarkedCustomer, QVariant()}, {kKeptUser, QVariant()},     {kKeptPass, QVariant()},
        {kOldPictures, QVariant()}};
    return keys;
}

} // namespace

QString TransferMarker::id()
{
    // The record is the truth while it can be read: it names the unsettled
    // order, or says that its order is settled. The marker in the settings
    // speaks only for a record that is lost.
    bool readable = false;
    const QVariantMap record = readRecordFile(&readable);
    if (readable && !unsettledIdOf(record).isEmpty())
        return unsettledIdOf(record);
    // A settled record speaks for its own order only: a marker that names
    // another order is one whose record is lost.
    const QString stored = kvsettings::Settings().value(kId, QString()).toString();
    if (!isOrderId(stored) || (readable && record.value(kUnique).toString() == stored))
        return QString();
    return stored;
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
        const QJsonDocument json = QJsonDocument::fromJson(kvsettings::Settings().value(kMarkedFiles).toString().toUtf8());
        if (json.isObject())
            files = json.object().toVariantMap();
    }
    QMap<QString, QString> result;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        result.insert(it.key(), it.value().toString());
    return result;
}

bool TransferMarker::Customer::sameAs(const Customer& other) const
{
    if (isEmpty() || other.isEmpty())
        return false;
    if (!knr.trimmed().isEmpty() && !other.knr.trimmed().isEmpty())
        return knr.trimmed() == other.knr.trimmed();
    return !email.trimmed().isEmpty()
        && email.trimmed().compare(other.email.trimmed(), Qt::CaseInsensitive) == 0;
}

QString TransferMarker::Customer::shown() const
{
    if (!email.trimmed().isEmpty())
        return email.trimmed();
    return markerText("Kundennummer %1").arg(knr.trimmed());
}

TransferMarker::Customer TransferMarker::customer()
{
    if (id().isEmpty())
        return Customer();
    bool readable = false;
    const QVariantMap record = markedRecord(&readable);
    if (readable && record.contains(kCustomer))
        return customerOf(record.value(kCustomer).toMap());
    // The record is lost, or was written anew without it: the copy beside
    // the marker.
    const QJsonDocument json = QJsonDocument::fromJson(kvsettings::Settings().value(kMarkedCustomer).toString().toUtf8());
    return json.isObject() ? customerOf(json.object().toVariantMap()) : Customer();
}

bool TransferMarker::begin(const QString& id, const QVariantMap& document, qint64 placedAt,
                           const QMap<QString, QString>& files, QString* error)
{
    return begin(id, Customer(), document, placedAt, files, error);
}

bool TransferMarker::begin(const QString& id, const Customer& customer, const QVariantMap& document,
                           qint64 placedAt, const QMap<QString, QString>& files, QString* error,
                           const KeptLogin& login)
{
    QVariantMap record{{kUnique, id}, {kData, withoutCredentials(document)}, {kFiles, filesMap(files)},
                       {kConfirmSent, false}};
    const QVariantMap customerKeys = customerMap(customer);
    if (!customerKeys.isEmpty())
        record.insert(kCustomer, customerKeys);
    if (placedAt > 0)
        record.insert(kDate, placedAt);
    // A guest's login lies in the record, which is the owner's alone and read
    // back before anything is sent: the order is never created while the
    // login it is settled with lives only in memory (the settings may not be
    // writable now).
    if (!login.isEmpty())
        record.insert(kKeptLogin, QVariantMap{{kKeptLoginUser, login.user}, {kKeptLoginPass, login.pass}});
    // Nothing is begun that the next steps could not keep on this disk.
    if (!roomForTheOrder(QJsonDocument::fromVariant(record).toJson().size(), error))
        return false;
    // The record is the commit point: once it is read back, the order is
    // unsettled whatever becomes of the settings. The server holds no file
    // of an order that is begun (or created anew): no note says otherwise.
    dropStored();
    if (!writeRecord(record, error))
        return false;
    // The marker goes beside it, with the payment the document authorised
    // and the files, in one sync. When the settings cannot be written now,
    // the change stays pending for their next write; the record holds all
    // of it.
    const QVariantMap payment = paymentOf(document);
    QString settingsError;
    if (!writeMarkerKeys({{kId, id},
                          {kPayment, payment.isEmpty() ? QVariant() : QVariant(compactJson(payment))},
                          {kMarkedFiles, compactJson(filesMap(files))},
                          {kMarkedCustomer, customerKeys.isEmpty() ? QVariant() : QVariant(compactJson(customerKeys))},
                          {kKeptUser, login.isEmpty() ? QVariant() : QVariant(login.user)},
                          {kKeptPass, login.isEmpty() ? QVariant() : QVariant(login.pass)},
                          {kOldPictures, QVariant()}},
                         &settingsError))
        qWarning().noquote() << "Auftrag" << id << "nur in seinem Datensatz vermerkt:" << settingsError;
    return true;
}

TransferMarker::KeptLogin TransferMarker::keptLogin()
{
    // The record's; a record of an earlier program has it beside the marker
    // only, and only for the marker's own order.
    bool readable = false;
    const QVariantMap kept = markedRecord(&readable).value(kKeptLogin).toMap();
    if (readable && !kept.isEmpty()) {
        const KeptLogin login{kept.value(kKeptLoginUser).toString(), kept.value(kKeptLoginPass).toString()};
        if (!login.isEmpty())
            return login;
    }
    const QString marked = id();
    kvsettings::Settings settings;
    if (marked.isEmpty() || settings.value(kId).toString() != marked)
        return KeptLogin();
    const KeptLogin login{settings.value(kKeptUser).toString(), settings.value(kKeptPass).toString()};
    return login.isEmpty() ? KeptLogin() : login;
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
    // The record's document names the payment; the copy beside the marker
    // speaks for a lost record.
    bool usable = false;
    const QVariantMap record = markedRecord(&usable);
    if (usable && record.contains(kData))
        return paymentOf(record.value(kData).toMap());
    const QByteArray text = kvsettings::Settings().value(kPayment, QString()).toString().toUtf8();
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

bool TransferMarker::setUploadBegun(QString* error)
{
    return changeRecord(error, [](QVariantMap& record) {
        record.insert(kCreated, true);
        record.remove(kPictures);
        record.insert(kConfirmSent, false);
    });
}

bool TransferMarker::setConfirmationSent(QString* error)
{
    return changeRecord(error, [](QVariantMap& record) { record.insert(kConfirmSent, true); });
}

TransferMarker::Progress TransferMarker::progress()
{
    bool usable = false;
    const QVariantMap record = markedRecord(&usable);
    return progressOf(record, usable && !record.value(kUnreadable).toBool());
}

bool TransferMarker::setAside(QString* error, bool* noted)
{
    if (noted)
        *noted = false;
    const QString marked = id();
    if (marked.isEmpty()) {
        setError(error, markerText("Zu diesem Auftrag ist keine Übertragung gespeichert."));
        return false;
    }
    // Only a customer who can log in again can settle it later: a guest's
    // login is nobody's to type, and an order that names no customer is
    // nobody's to find.
    const Customer owner = customer();
    if (!owner.isEmpty() && !owner.guest) {
        bool usable = false;
        QVariantMap record = markedRecord(&usable);
        if (!usable)
            record = QVariantMap{{kUnique, marked}};
        // A cancel wished before is the customer's to give again.
        record.remove(kCancelWished);
        record.remove(kCancelOrigin);
        if (!record.contains(kFiles))
            record.insert(kFiles, filesMap(files()));
        if (!record.contains(kCustomer))
            record.insert(kCustomer, customerMap(owner));
        QVariantList entries;
        for (const QVariant& entry : readAside()) {
            if (idOfAside(entry) != marked)
                entries.append(entry);
        }
        QVariantMap entry{{kAsideRecord, record}, {kAsidePayment, heldPayment()}};
        // The pictures the server stored stay noted with it: finished
        // later, only the others are sent.
        QVariantMap storedFiles;
        const QMap<QString, qint64> storedNow = stored(marked);
        for (auto it = storedNow.cbegin(); it != storedNow.cend(); ++it)
            storedFiles.insert(it.key(), it.value());
        if (!storedFiles.isEmpty())
            entry.insert(kAsideStored, storedFiles);
        entries.append(entry);
        if (!writeAside(entries, error))
            return false;
        if (noted)
            *noted = true;
    }
    return clear(error);
}

QList<TransferMarker::AsideOrder> TransferMarker::asideOrders()
{
    QList<AsideOrder> orders;
    for (const QVariant& entry : readAside()) {
        const QVariantMap map = entry.toMap();
        const QVariantMap record = map.value(kAsideRecord).toMap();
        const QString unique = record.value(kUnique).toString();
        if (!isOrderId(unique))
            continue;
        const bool usable = !record.value(kData).toMap().isEmpty() && !record.value(kUnreadable).toBool();
        QMap<QString, QString> files;
        const QVariantMap named = record.value(kFiles).toMap();
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            files.insert(it.key(), it.value().toString());
        orders.append(AsideOrder{unique, customerOf(record.value(kCustomer).toMap()), progressOf(record, usable),
                                 map.value(kAsidePayment).toMap(), files, map.value(kAsideCarriedBy).toString()});
    }
    return orders;
}

bool TransferMarker::takeBack(const QString& aside, QString* error)
{
    if (!id().isEmpty()) {
        setError(error, markerText("Ein anderer Auftrag ist noch nicht abgeschlossen."));
        return false;
    }
    QVariantMap entry;
    for (const QVariant& noted : readAside()) {
        if (idOfAside(noted) == aside)
            entry = noted.toMap();
    }
    const QVariantMap record = entry.value(kAsideRecord).toMap();
    if (aside.isEmpty() || record.isEmpty()) {
        setError(error, markerText("Zu diesem Auftrag ist keine Übertragung gespeichert."));
        return false;
    }
    // As begin(): the record is the commit point, the marker goes beside it.
    // The pictures the server stored for it are noted again after it: a
    // note that cannot be written costs only that picture sent again.
    dropStored();
    if (!writeRecord(record, error))
        return false;
    const QVariantMap storedFiles = entry.value(kAsideStored).toMap();
    for (auto it = storedFiles.cbegin(); it != storedFiles.cend(); ++it) {
        QString noteError;
        if (!noteStored(aside, it.key(), it.value().toLongLong(), &noteError))
            qWarning().noquote() << noteError;
    }
    const QVariantMap payment = entry.value(kAsidePayment).toMap();
    const QVariantMap customerKeys = record.value(kCustomer).toMap();
    QString settingsError;
    if (!writeMarkerKeys({{kId, aside},
                          {kPayment, payment.isEmpty() ? QVariant() : QVariant(compactJson(payment))},
                          {kMarkedFiles, compactJson(record.value(kFiles).toMap())},
                          {kMarkedCustomer, customerKeys.isEmpty() ? QVariant() : QVariant(compactJson(customerKeys))},
                          {kKeptUser, QVariant()},
                          {kKeptPass, QVariant()},
                          {kOldPictures, QVariant()}},
                         &settingsError))
        qWarning().noquote() << "Auftrag" << aside << "nur in seinem Datensatz vermerkt:" << settingsError;
    return true;
}

bool TransferMarker::dropAside(const QString& settled, QString* error)
{
    const QVariantList entries = readAside();
    QVariantList rest;
    for (const QVariant& entry : entries) {
        if (idOfAside(entry) != settled)
            rest.append(entry);
    }
    return rest.size() == entries.size() || writeAside(rest, error);
}

bool TransferMarker::noteCarriedBy(const QString& carrier, const QStringList& fileNames, QString* error)
{
    if (!isOrderId(carrier) || fileNames.isEmpty())
        return true;
    QVariantList entries = readAside();
    bool changed = false;
    for (QVariant& entry : entries) {
        QVariantMap map = entry.toMap();
        if (idOfAside(map) == carrier || !map.value(kAsideCarriedBy).toString().isEmpty())
            continue;
        const QVariantMap files = map.value(kAsideRecord).toMap().value(kFiles).toMap();
        const bool carries = std::any_of(fileNames.cbegin(), fileNames.cend(),
                                         [&files](const QString& name) { return files.contains(name); });
        if (!carries)
            continue;
        map.insert(kAsideCarriedBy, carrier);
        entry = map;
        changed = true;
    }
    return !changed || writeAside(entries, error);
}

bool TransferMarker::noteStored(const QString& id, const QString& name, qint64 size, QString* error)
{
    if (!isOrderId(id) || name.isEmpty() || name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\t'))) {
        setError(error, markerText("Zu diesem Auftrag ist keine Übertragung gespeichert."));
        return false;
    }
    QFile file(storedPath());
    // The notes name their order on the first line; another order's go.
    bool fresh = true;
    // Where the notes' last whole line ends: a line the end of the program
    // cut off goes (a note is one short line, so the look is at the tail).
    qint64 whole = -1;
    if (file.open(QIODevice::ReadOnly)) {
        fresh = file.readLine().trimmed() != id.toLatin1();
        const qint64 tailFrom = std::max<qint64>(0, file.size() - 4096);
        if (!fresh && file.seek(tailFrom)) {
            const qsizetype end = file.readAll().lastIndexOf('\n');
            fresh = end < 0;
            whole = tailFrom + end + 1;
        }
        file.close();
    }
    if (!fresh && whole < file.size() && !file.resize(whole))
        fresh = true;
    const QIODevice::OpenMode mode = fresh ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
    QByteArray line;
    if (fresh)
        line = id.toLatin1() + '\n';
    line += QByteArray::number(size) + '\t' + name.toUtf8() + '\n';
    // Not synced: a note lost with the machine costs a file sent again,
    // and the GUI thread that notes it waits for no disk. The notes name
    // the customer's pictures: as private as the record beside them.
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file.open(mode, ownerOnly) || (fresh && !file.setPermissions(ownerOnly)) || file.write(line) != line.size()
        || !file.flush()) {
        setError(error, markerText("Der Vermerk der übertragenen Bilder konnte nicht geschrieben werden (%1): %2")
                            .arg(QDir::toNativeSeparators(storedPath()), file.errorString()));
        return false;
    }
    return true;
}

QMap<QString, qint64> TransferMarker::stored(const QString& id)
{
    QMap<QString, qint64> files;
    QFile file(storedPath());
    if (id.isEmpty() || !file.open(QIODevice::ReadOnly) || file.readLine().trimmed() != id.toLatin1())
        return files;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // Only a whole line counts: the program may have ended in one.
        if (!line.endsWith('\n'))
            break;
        const qsizetype tab = line.indexOf('\t');
        bool ok = false;
        const qint64 size = line.left(tab).toLongLong(&ok);
        const QString name = QString::fromUtf8(line.mid(tab + 1).chopped(1));
        if (tab > 0 && ok && size >= 0 && !name.isEmpty())
            files.insert(name, size);
    }
    return files;
}

void TransferMarker::dropStored()
{
    if (!QFile::remove(storedPath()) && QFile::exists(storedPath()))
        qWarning().noquote() << "Vermerk der übertragenen Bilder bleibt:" << QDir::toNativeSeparators(storedPath());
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

bool TransferMarker::setUnsendablePictures(const QList<UnsendablePicture>& pictures, QString* error)
{
    QVariantList list;
    for (const UnsendablePicture& picture : pictures)
        list.append(QVariantMap{{kUnsendableOriginal, picture.original},
                                {kUnsendableCopy, picture.workingCopy},
                                {kUnsendableMissing, picture.copyMissing}});
    return changeRecord(error, [&list](QVariantMap& record) {
        if (list.isEmpty())
            record.remove(kUnsendable);
        else
            record.insert(kUnsendable, list);
    });
}

QList<TransferMarker::UnsendablePicture> TransferMarker::unsendablePictures()
{
    QList<UnsendablePicture> pictures;
    for (const QVariant& entry : markedRecord().value(kUnsendable).toList()) {
        const QVariantMap map = entry.toMap();
        UnsendablePicture picture{map.value(kUnsendableOriginal).toString(), map.value(kUnsendableCopy).toString(),
                                  map.value(kUnsendableMissing).toBool()};
        if (!picture.original.isEmpty() || !picture.workingCopy.isEmpty())
            pictures.append(picture);
    }
    return pictures;
}

bool TransferMarker::clear(QString* error)
{
    // First the record says that its order is settled (a lost one is written
    // anew so): from then on nothing names the order as unsettled, whatever
    // the settings hold. Then the marker beside it goes, and the record last.
    const QString marked = id();
    bool readable = false;
    QVariantMap record = readRecordFile(&readable);
    if (!marked.isEmpty()) {
        if (!readable || record.value(kUnique).toString() != marked)
            record = QVariantMap{{kUnique, marked}};
        record.insert(kSettled, true);
        // A settled order needs no login any more.
        record.remove(kKeptLogin);
        if (!writeRecord(record, error))
            return false;
        readable = true;
    }
    const bool settledRecord = readable && record.value(kSettled).toBool();
    QString settingsError;
    if (!writeMarkerKeys(markerRemoval(), &settingsError)) {
        if (!settledRecord) {
            setError(error, settingsError);
            return false;
        }
        // The record says it all; the next start removes the rest.
        qWarning().noquote() << "Auftragsvermerk bleibt bis zum nächsten Start:" << settingsError;
        return true;
    }
    if (settledRecord)
        dropStored();
    if (settledRecord && !QFile::remove(recordPath()) && QFile::exists(recordPath()))
        qWarning().noquote() << "Erledigter Auftragsdatensatz bleibt bis zum nächsten Start:"
                             << QDir::toNativeSeparators(recordPath());
    return true;
}

void TransferMarker::removeSettled()
{
    bool readable = false;
    const QVariantMap record = readRecordFile(&readable);
    if (!readable || !record.value(kSettled).toBool())
        return;
    // A run that ended between the steps of clear(): the record says the
    // order is settled, so what is left of its marker goes, the record last.
    QString error;
    if (!writeMarkerKeys(markerRemoval(), &error)) {
        qWarning().noquote() << "Auftragsvermerk bleibt bis zum nächsten Start:" << error;
        return;
    }
    // A settled record left behind speaks for nothing; the next start
    // tries again.
    dropStored();
    if (!QFile::remove(recordPath()) && QFile::exists(recordPath()))
        qWarning().noquote() << "Erledigter Auftragsdatensatz bleibt bis zum nächsten Start:"
                             << QDir::toNativeSeparators(recordPath());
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
    if (!kvsettings::Settings().contains(kId) || !id().isEmpty())
        return;
    clear();
}
