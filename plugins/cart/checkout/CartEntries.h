// The cart entry of an order file: what the cart lists, sums and sends of
// one order handed over by an editor.
#pragma once

#include "CartOrderStruct.h"

#include <QString>
#include <QVariantMap>

class PreisInterface;

namespace cartentry {

// The entry of the order file at path (its lines read against the price
// plugin's articles); a line without "AID" takes the file's base name. A
// file that holds no order document gives an entry without lines that says
// so (CartOrderStruct::unreadable).
CartOrderStruct load(const QString& path, PreisInterface* preis);
// The entry of an order document in map form. readEBMap: with the
// parents'-album map; fallbackAid: the id of a line that names none.
CartOrderStruct fromMap(const QVariantMap& map, PreisInterface* preis, bool readEBMap, const QString& fallbackAid);
// The order id a file name gives: the name without folder and without
// everything from its first dot on.
QString fileId(const QString& path);

} // namespace cartentry
