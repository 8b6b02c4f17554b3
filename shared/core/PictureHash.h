// The picture hash that names a picture's working copy and thumbnails, and
// the drag payload "application/x-kvitemdata" that carries pictures with
// their hashes between the thumbnail view, the order tabs and the canvas.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QMimeData;

// MIME type of the picture drag payload.
inline constexpr char kItemDataMimeType[] = "application/x-kvitemdata";

// Lower-case hex MD5 (32 digits) of the path, the size in bytes, the birth
// time and the last modification time of the file at filePath (times as
// ISO text with milliseconds, empty when the file system records none).
// A copied or touched file gets a new hash.
QByteArray pictureHash(const QString& filePath);

// True only for exactly 32 lower-case hexadecimal digits. Every hash that
// comes from outside (drag payloads, order files, projects) is checked
// with this before it names a file.
bool isValidPictureHash(const QByteArray& hash);
bool isValidPictureHash(const QString& hash);

// One payload entry: {"FilePath": QString, "Hash": QByteArray}.
QVariantMap makeItemDataEntry(const QString& filePath, const QByteArray& hash);
// The entry for a file, its hash computed now.
QVariantMap makeItemDataEntry(const QString& filePath);

// The payload bytes: the list written by QDataStream at its default version.
QByteArray encodeItemData(const QList<QVariant>& entries);
// A new QMimeData holding the payload under kItemDataMimeType; the caller
// owns it.
QMimeData* createItemMimeData(const QList<QVariant>& entries);

// Reads a payload. Returns its entries, each a map with a non-empty
// "FilePath" (QString) and a valid "Hash" (QByteArray); entries that break
// these rules are dropped and counted in *rejected. Bytes that are no such
// payload at all (truncated, foreign, absurd counts) give an empty list and
// count as one rejection.
QList<QVariant> decodeItemData(const QByteArray& payload, int* rejected = nullptr);
QList<QVariant> decodeItemData(const QMimeData* mimeData, int* rejected = nullptr);
