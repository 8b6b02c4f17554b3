/*
 * Splits a voucher's article specification at its commas, and each part at its first ";", into
 * numbers and price specifications. The price function then picks from one such specification the
 * step that fits a quantity.
 */
#include "GutscheinSpec.h"

QStringList GutscheinBareArtNrList(const QString& spec)
{
    QStringList list;
    for (const QString& part : spec.split(QLatin1Char(',')))
        list.append(part.section(QLatin1Char(';'), 0, 0).trimmed());
    return list;
}

QHash<QString, QString> GutscheinArtikelSpecMap(const QString& spec)
{
    QHash<QString, QString> map;
    for (const QString& part : spec.split(QLatin1Char(','))) {
        const int semicolon = part.indexOf(QLatin1Char(';'));
        // A part without ";" has no price of its own and gets no key, so a lookup can tell it from
        // one with an empty price.
        if (part.isEmpty() || semicolon < 0)
            continue;
        map.insert(part.left(semicolon).trimmed(), part.mid(semicolon + 1).trimmed());
    }
    return map;
}

double GutscheinArtikelFestpreis(const QString& priceSpec, int quantity)
{
    bool found = false;
    int bestMinimum = 0;
    double bestPrice = 0.0;
    for (const QString& step : priceSpec.split(QLatin1Char('-'))) {
        const QStringList fields = step.split(QLatin1Char(':'));
        int minimum = 1;
        QString price;
        // A bare price counts from one piece on.
        if (fields.size() == 1) {
            price = fields.at(0);
        } else if (fields.size() == 2) {
            minimum = fields.at(0).toInt(); // 0 when not a number or out of range
            price = fields.at(1);
        } else {
            continue;
        }
        if (minimum > quantity)
            continue;
        // For "1:3.00-10:2.50", 12 pieces take 2.50 and 5 pieces 3.00, whatever the order of the
        // steps.
        if (!found || minimum > bestMinimum) {
            found = true;
            bestMinimum = minimum;
            bestPrice = price.toDouble();
        }
    }
    return found ? bestPrice : 0.0;
}
