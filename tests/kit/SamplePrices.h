// The sample catalogue's price plugin as the program loads it, the process's
// price clock set to a moment, and whether a shown price text is what the
// cart charges.
#pragma once

#include <QDateTime>
#include <QString>

#include "ArtikelStruct.h"

class PreisInterface;

namespace kvtest {

// The build's price plugin stand-in (tarifix) from the plugin folder; null
// when it cannot be loaded. The plugin stays loaded for the process.
PreisInterface* samplePreis();

// While it lives, the process's price clock (PriceClock) is fixed at `at`;
// an invalid `at` leaves the local clock. The local clock is back afterwards.
class PriceClockAt
{
public:
    explicit PriceClockAt(const QDateTime& at);
    ~PriceClockAt();
    PriceClockAt(const PriceClockAt&) = delete;
    PriceClockAt& operator=(const PriceClockAt&) = delete;
};

// Checks a price text of an article list or tile against what the cart
// charges for the article (unitPrice): "X € (Aktion)" (or "X € ( Aktion )")
// must be the price of one and of a hundred pieces, "X €" that of one piece,
// and each "ab N Stk.: X €" line that of N pieces. Empty when they agree,
// else what differs.
QString chargedMismatch(const QString& shown, const ArtikelStruct& article, bool netto);

} // namespace kvtest
