/*
 * Turns an order file, or an order document already in map form, into the cart's entry. load()
 * reads the file and passes its map to fromMap() with the file's base name as fallback id, then
 * adds the absolute path and the readability mark, which an entry taken straight from fromMap()
 * does not get from here.
 */
#include "CartEntries.h"

#include "JsonSerializer.h"
#include "OrderItem.h"
#include "PreisInterface.h"

#include <QFileInfo>

namespace cartentry {

QString fileId(const QString& path)
{
    // "/a/123.kv.json" gives "123"; a name that starts with a dot gives an empty id, and fromMap()
    // then leaves a missing "AID" empty.
    return QFileInfo(path).fileName().section(QLatin1Char('.'), 0, 0);
}

CartOrderStruct fromMap(const QVariantMap& map, PreisInterface* preis, bool readEBMap, const QString& fallbackAid)
{
    CartOrderStruct entry;
    entry.OrderTitel = map.value(QStringLiteral("OrderTitel")).toString();
    if (map.contains(QStringLiteral("FBMAP")))
        entry.FBMAP = map.value(QStringLiteral("FBMAP")).toMap();
    if (readEBMap && map.contains(QStringLiteral("EBMap")))
        entry.EBMap = map.value(QStringLiteral("EBMap")).toMap();
    const QVariant orders = map.value(QStringLiteral("orders"));
    if (orders.typeId() == QMetaType::QVariantList) {
        const QList<ArtikelStruct> articles = preis ? preis->GetArtikelListe() : QList<ArtikelStruct>();
        for (const QVariant& element : orders.toList()) {
            OrderItem line(articles);
            line.fromVariant(element);
            if (line.AID.isEmpty() && !fallbackAid.isEmpty())
                line.AID = fallbackAid;
            entry.orders.append(line);
        }
    }
    return entry;
}

CartOrderStruct load(const QString& path, PreisInterface* preis)
{
    QVariant document;
    JsonSerializer().loadVariant(document, path);
    // toMap() of anything but a map is empty, so an unreadable file passes through here too and
    // comes back without title and lines.
    CartOrderStruct entry = fromMap(document.toMap(), preis, true, fileId(path));
    entry.OrderFile = QFileInfo(path).absoluteFilePath();
    // Read as the removal of working copies reads it (WorkingCopies.h).
    entry.unreadable = document.typeId() != QMetaType::QVariantMap;
    return entry;
}

} // namespace cartentry
