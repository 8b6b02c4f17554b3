// What the dialogs of an order line read alike from an article: the price
// display setting, the article's option flags and the entries of an option
// list from its product settings file.
#pragma once

#include "ArtikelStruct.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariantMap>

class PreisInterface;

namespace articleoptions {

// Whether prices are shown net ("Userdata/netto" of the settings).
bool nettoPrices();

// The option codes of an article's flags: 1 crop mode "Beschnitten",
// 2 crop mode "Unbeschnitten", 4 white frame, 5 DSC, 7 no resizing.
// Flags that are not whole numbers are passed over.
struct Flags
{
    bool beschnitten = false;
    bool unbeschnitten = false;
    bool wr = false;
    bool dsc = false;
    bool noResize = false;
};
Flags flagsOf(const ArtikelStruct& article);

// The combo entries (shown text, stored entry) of one option of a product
// settings file. A plain entry gets the option's "BEZEICHNUNG" and ": "
// before its own; an entry with "ADD" names a surcharge article, shown with
// its price (net when netto) and stored with its short name; in the second
// option it also stores that price as "Preis".
QList<QPair<QString, QVariantMap>> entries(const QVariantMap& option, PreisInterface* preis, bool netto,
                                           bool secondOption);

} // namespace articleoptions
