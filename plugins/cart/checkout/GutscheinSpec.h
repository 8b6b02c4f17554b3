// Reading a voucher's article specification ("artnr" of the voucher record):
// a comma-separated list of article or group numbers, each optionally
// followed by ";" and a price specification of quantity steps
// ("1:3.00-10:2.50"). Used by the voucher check, the discount, the summary
// and the order document of the cart.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The article and group numbers in order, one entry per comma-separated part
// (empty parts give empty entries), each without its price specification.
QStringList GutscheinBareArtNrList(const QString& spec);

// Price specification per number, for parts that carry one; a later part
// with the same number replaces an earlier one.
QHash<QString, QString> GutscheinArtikelSpecMap(const QString& spec);

// The price of the step with the largest minimum quantity not above
// quantity (the first of equal minimums); 0 when no step applies.
double GutscheinArtikelFestpreis(const QString& priceSpec, int quantity);
