/*
 * Turns settings and article data into the forms the dialogs use: a net or gross choice, a set of
 * named flags and ready-made combo entries. The functions keep no state between calls. The caller
 * obtains the price choice from nettoPrices and passes it to entries, so one list uses one kind of
 * price throughout.
 */
#include "ArticleOptions.h"

#include "PreisInterface.h"
#include "SettingsAccess.h"

#include <QLocale>
#include <QVariant>

namespace articleoptions {

// A missing setting means gross prices.
bool nettoPrices()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("Userdata"));
    const bool netto = settings.value(QStringLiteral("netto"), false).toBool();
    settings.endGroup();
    return netto;
}

// Order and repetition of the flags do not matter, and unlisted numbers are ignored: "2", "x",
// "3", "7" sets unbeschnitten and noResize only.
Flags flagsOf(const ArtikelStruct& article)
{
    Flags flags;
    for (const QString& flag : article.Flags) {
        bool isNumber = false;
        const int code = flag.toInt(&isNumber);
        if (!isNumber)
            continue;
        switch (code) {
        case 1: flags.beschnitten = true; break;
        case 2: flags.unbeschnitten = true; break;
        case 4: flags.wr = true; break;
        case 5: flags.dsc = true; break;
        case 7: flags.noResize = true; break;
        default: break;
        }
    }
    return flags;
}

QList<QPair<QString, QVariantMap>> entries(const QVariantMap& option, PreisInterface* preis, bool netto,
                                           bool secondOption)
{
    const QString caption = option.value(QStringLiteral("BEZEICHNUNG")).toString();
    const QLocale german(QLocale::German, QLocale::Germany);
    QList<QPair<QString, QVariantMap>> result;
    for (const QVariant& element : option.value(QStringLiteral("ITEMS")).toList()) {
        // A copy, so the changes below leave the caller's option untouched.
        QVariantMap entry = element.toMap();
        // The presence of the key decides, not its value. A plain entry "Matt" under the caption
        // "Papier" is both shown and stored as "Papier: Matt".
        if (!entry.contains(QStringLiteral("ADD"))) {
            const QString text = caption + QStringLiteral(": ") + entry.value(QStringLiteral("BEZEICHNUNG")).toString();
            entry.insert(QStringLiteral("BEZEICHNUNG"), text);
            result.append(qMakePair(text, entry));
            continue;
        }
        // Without a price source a default article is used, so the entry stays in the list.
        const ArtikelStruct extra = preis ? preis->GetArtikel(entry.value(QStringLiteral("ADD")).toString())
                                          : ArtikelStruct();
        const double price = netto ? extra.PreisNetto : extra.Preis;
        const QString priceText = german.toString(price, 'f', 2) + QStringLiteral(" €");
        if (secondOption)
            entry.insert(QStringLiteral("Preis"), price);
        entry.insert(QStringLiteral("BEZEICHNUNG"), caption + QStringLiteral(": ") + extra.Kurzbezeichnung);
        // Shown and stored text differ here: an article "Glanzpapier" at 1.5 is shown as
        // "Glanzpapier  +1,50 €", while the entry keeps the caption and the short name.
        result.append(qMakePair(extra.Bezeichnung + QStringLiteral("  +") + priceText, entry));
    }
    return result;
}

} // namespace articleoptions
