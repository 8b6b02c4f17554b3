// New order ids: the whole seconds since the epoch followed directly by a
// number from 100 to 999 (13 digits). Order files are named by the id and
// the order server receives it, so its form never changes.
//
// An issuer never hands out the same id twice: within one second each
// number is drawn among those not yet used; once all 900 numbers of a
// second are used, the ids go on in the next second. The seconds of its ids
// never go back, also when the system clock does. Safe across threads.
#pragma once

#include <QString>

#include <bitset>
#include <functional>
#include <mutex>

class OrderIdIssuer
{
public:
    // Whole seconds since the epoch.
    using Clock = std::function<qint64()>;
    // Uniform in [a, b], both included.
    using Draw = std::function<int(int a, int b)>;

    // The system clock; every number from a freshly seeded SecureRandom.
    OrderIdIssuer();
    OrderIdIssuer(Clock clock, Draw draw);

    QString next();

private:
    static constexpr int kFirst = 100;
    static constexpr int kCount = 900;

    Clock clock;
    Draw draw;
    std::mutex mutex;
    qint64 second = 0;
    std::bitset<kCount> used;
    int usedCount = 0;
};
