// One cart entry as read from one order file: its order lines, its title and
// the photo-book and parents'-album maps. A plain record, copied by value.
#pragma once

#include "OrderItem.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

struct CartOrderStruct
{
    // The order lines in the order in which the file stores them ("orders").
    QList<OrderItem> orders;
    // The entry's title ("OrderTitel"), empty when the file has none.
    QString OrderTitel;
    // The photo book's product choice ("FBMAP"): "ARTIKELNUMMER", and the
    // maps "SUBOPTION" and "MAINOPTION" with "ITEM_SELECTED"; empty for
    // every order that is not a photo book.
    QVariantMap FBMAP;
    // The parents' albums ("EBMap"): album article number -> copies.
    QVariantMap EBMap;
    // Absolute path of the order file the entry was read from; empty for an
    // entry read from memory. The cart list rewrites and deletes exactly this
    // file and never builds a path from an order id found inside a file.
    QString OrderFile;
    // The order file is there but could not be read as an order document
    // (cut short while it was written, or the program may not read it):
    // the entry has no lines, and while the file is in "Orders" no working
    // copy is removed, since nobody knows which ones it names.
    bool unreadable = false;
    // What the cart says of the entry's pictures while an order set aside
    // that carries its file may be carried out by the lab (its number, what
    // the lab may hold, that ordering them again may charge them twice);
    // empty otherwise. The entry's line shows it, and the summary again.
    QString asideNote;
};

Q_DECLARE_METATYPE(CartOrderStruct)
