/*
 * Identifies pictures by a hash of their path and file data, and carries lists of path and hash
 * pairs as a binary payload in QMimeData. makeItemDataEntry builds the pairs, encodeItemData
 * streams them, and decodeItemData reads them back through PayloadReader. The reader drops single
 * entries with unusable values but gives up the whole payload when its structure is broken.
 */
#include "PictureHash.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaType>
#include <QMimeData>


// The picture's content is not read, so the same picture under another path, or saved again, gets
// another hash. A missing file still gives one, from its path, the size 0 and two empty dates.
// Changing the parts or their order makes hashes differ from those already stored in order lines.
QByteArray pictureHash(const QString& filePath)
{
    const QFileInfo info(filePath);
    QString s = filePath;
    s += QString::number(info.size());
    s += info.birthTime().toString(Qt::ISODateWithMs);
    s += info.lastModified().toString(Qt::ISODateWithMs);
    return QCryptographicHash::hash(s.toLatin1(), QCryptographicHash::Md5).toHex();
}

// MD5 has 16 bytes, hence 32 hex digits; toHex writes them in lower case, so upper case is
// refused.
bool isValidPictureHash(const QByteArray& hash)
{
    if (hash.size() != 32)
        return false;
    for (const char c : hash) {
        const bool digit = c >= '0' && c <= '9';
        const bool lowerHex = c >= 'a' && c <= 'f';
        if (!digit && !lowerHex)
            return false;
    }
    return true;
}

bool isValidPictureHash(const QString& hash)
{
    if (hash.size() != 32)
        return false;
    return isValidPictureHash(hash.toLatin1());
}

QVariantMap makeItemDataEntry(const QString& filePath, const QByteArray& hash)
{
    QVariantMap entry;
    entry.insert(QStringLiteral("FilePath"), filePath);
    entry.insert(QStringLiteral("Hash"), hash);
    return entry;
}

QVariantMap makeItemDataEntry(const QString& filePath)
{
    return makeItemDataEntry(filePath, pictureHash(filePath));
}

QByteArray encodeItemData(const QList<QVariant>& entries)
{
    QByteArray bytes;
    // Writer and PayloadReader both use QDataStream's default version; setting another on one side
    // alone could change the layout the reader expects.
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << entries;
    return bytes;
}

// The caller owns the returned object until a drag or the clipboard takes it over.
QMimeData* createItemMimeData(const QList<QVariant>& entries)
{
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kItemDataMimeType), encodeItemData(entries));
    return mime;
}

namespace {

// The payload comes from other programs as well, so it is read field by
// field instead of through QVariant's stream operator: a forged element
// count must not make the reader reserve gigabytes, and only the two value
// types of the format are accepted.
class PayloadReader
{
public:
    explicit PayloadReader(const QByteArray& bytes)
        : m_bytes(bytes), m_in(m_bytes)
    {
    }

    // False means the structure is broken, and entries may then hold a part of the list that the
    // caller has to discard.
    bool readList(QList<QVariant>& entries, int& rejected)
    {
        quint32 count = 0;
        m_in >> count;
        // Smallest element: type id, null flag and an empty map's count.
        if (!ok() || count > remaining() / 9)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QVariantMap map;
            if (!readMapVariant(map))
                return false;
            const QVariant path = map.value(QStringLiteral("FilePath"));
            const QVariant hash = map.value(QStringLiteral("Hash"));
            const QByteArray hashBytes = hash.typeId() == QMetaType::QString
                    ? hash.toString().toLatin1() : hash.toByteArray();
            if (path.typeId() != QMetaType::QString || path.toString().isEmpty()
                    || !(hash.typeId() == QMetaType::QByteArray || hash.typeId() == QMetaType::QString)
                    || !isValidPictureHash(hashBytes)) {
                // The map has been read to its end, so the stream already stands at the next entry
                // and reading can go on.
                ++rejected;
                continue;
            }
            // Built anew, so that extra keys fall away and the hash is a QByteArray even if it
            // came as a QString.
            entries.append(makeItemDataEntry(path.toString(), hashBytes));
        }
        return true;
    }

private:
    bool ok() const { return m_in.status() == QDataStream::Ok; }
    // With a payload of 94 bytes, 90 remain after the list's count: 10 entries of at least 9 bytes
    // could fit, a count of 11 is refused.
    quint64 remaining() const { return quint64(m_bytes.size()) - quint64(m_in.device()->pos()); }

    bool readMapVariant(QVariantMap& map)
    {
        quint32 type = 0;
        qint8 isNull = 0;
        m_in >> type >> isNull;
        if (!ok() || type != QMetaType::QVariantMap)
            return false;
        quint32 count = 0;
        m_in >> count;
        // Smallest pair: empty key, type id, null flag, empty value.
        if (!ok() || count > remaining() / 13)
            return false;
        for (quint32 i = 0; i < count; ++i) {
            QString key;
            m_in >> key;
            quint32 valueType = 0;
            qint8 valueNull = 0;
            // The null flag is read just to move the stream on. The check below covers the key
            // too, as QDataStream keeps its first error.
            m_in >> valueType >> valueNull;
            if (!ok())
                return false;
            if (valueType == QMetaType::QString) {
                QString value;
                m_in >> value;
                map.insert(key, value);
            } else if (valueType == QMetaType::QByteArray) {
                QByteArray value;
                m_in >> value;
                map.insert(key, value);
            } else {
                // The length of a value of another type is unknown here, so it cannot be skipped
                // and the payload ends as broken.
                return false;
            }
            if (!ok())
                return false;
        }
        return true;
    }

    // Must stay declared before m_in, which is constructed from it.
    const QByteArray m_bytes;
    QDataStream m_in;
};

} // namespace

QList<QVariant> decodeItemData(const QByteArray& payload, int* rejected)
{
    QList<QVariant> entries;
    int dropped = 0;
    PayloadReader reader(payload);
    if (!reader.readList(entries, dropped)) {
        entries.clear();
        // A broken payload counts as one rejection, however many entries were read or dropped
        // before the break.
        dropped = 1;
    }
    if (rejected)
        *rejected = dropped;
    return entries;
}

QList<QVariant> decodeItemData(const QMimeData* mimeData, int* rejected)
{
    const QString type = QString::fromLatin1(kItemDataMimeType);
    // Data without this format is no rejection, so the count is 0 and differs from that of a
    // broken payload.
    if (!mimeData || !mimeData->hasFormat(type)) {
        if (rejected)
            *rejected = 0;
        return {};
    }
    return decodeItemData(mimeData->data(type), rejected);
}
