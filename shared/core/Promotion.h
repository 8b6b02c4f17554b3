// When an article's promotion counts, and the clock that prices are decided
// by.
#pragma once

#include "ArtikelStruct.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

// The moment at which the program's prices are decided: the local clock
// unless the clock was fixed at a moment. One clock for the whole process:
// the fixed moment is kept among the process's objects (ProcessObjects.h),
// so that the program and every plugin (each with its own copy of this
// library) read the same, from any thread.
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

// The article as it is charged at `at`: while its promotion runs, `Preis`
// and `PreisNetto` are the promotion prices whatever the quantity (no
// quantity steps); otherwise the article unchanged. The promotion fields
// stay either way.
ArtikelStruct chargedAt(const ArtikelStruct& article, const QDateTime& at = PriceClock::now());

// The first moment after `after` at which a promotion of the articles
// begins (its `AktionVon`) or is over (the first millisecond after its
// `AktionBis`): from then on promotionRunning answers otherwise than just
// before. Invalid when no promotion of the articles changes after `after`.
QDateTime nextPromotionChange(const QList<ArtikelStruct>& articles, const QDateTime& after = PriceClock::now());

// Tells when a promotion of the watched articles has begun or ended by the
// price clock, so that a page that shows their prices can read them again.
// It waits for the next change (nextPromotionChange) and then looks whether
// a promotion runs otherwise than when it looked last. Its timer runs on the
// monotonic clock, which does not follow a wall clock that jumped (the
// computer slept, the clock was set): WallClockWatch tells of such a jump,
// and the watch looks again at once. With no change ahead it waits for
// nothing but that.
class PromotionWatch : public QObject
{
    Q_OBJECT

public:
    explicit PromotionWatch(QObject* parent = nullptr);

    // Watches the promotions of these articles from now on; which of them
    // run now is what the caller shows.
    void watch(const QList<ArtikelStruct>& articles);

signals:
    // A watched promotion has begun or ended since watch() or the last
    // report; the watch goes on from the new state.
    void changed();

private:
    // The wall clock or the price clock was set: looks again.
    void clockSet();

    // The timer came due: looks again when the price clock has passed the
    // next change, else waits on.
    void due();
    void look();
    void arm();
    // Starts the timer for the next change, at most kLongestWaitMs ahead.
    void wait(const QDateTime& now);
    QList<bool> runningNow() const;

    QTimer timer;
    // The next change after the last look (invalid: none ahead).
    QDateTime nextChange;
    // The watched articles that have a promotion, and whether each ran at
    // the last look.
    QList<ArtikelStruct> promoted;
    QList<bool> running;
};
