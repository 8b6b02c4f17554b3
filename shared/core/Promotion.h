// When an article's promotion counts, and the clock that prices are decided
// by.
#pragma once

#include "ArtikelStruct.h"

#include <QDateTime>

// The moment at which the program's prices are decided: the local clock
// unless the clock was fixed at a moment. One clock for the whole process:
// the fixed moment is kept on the application object, so that the program
// and every plugin (each with its own copy of this library) read the same.
class PriceClock
{
public:
    // The fixed moment; the local time when none is fixed or there is no
    // application object.
    static QDateTime now();
    // Fixes the process's price clock at `at`; an invalid `at` gives the
    // local clock back. Needs the application object (without one nothing
    // is fixed).
    static void fixAt(const QDateTime& at);
};

// Whether the article's promotion runs at `at`: it has an end (`AktionBis`
// is valid) that `at` has not passed, and a start (`AktionVon`), when it has
// one, that `at` has reached; both ends belong to the promotion. An article
// without an end has no promotion.
bool promotionRunning(const ArtikelStruct& article, const QDateTime& at = PriceClock::now());
