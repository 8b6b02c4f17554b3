#include "OrderIdIssuer.h"

#include "SecureRandom.h"

#include <QDateTime>
#include <QtGlobal>

#include <utility>

OrderIdIssuer::OrderIdIssuer()
    : OrderIdIssuer([] { return QDateTime::currentSecsSinceEpoch(); },
                    [](int a, int b) {
                        SecureRandom random;
                        return random.getInt(a, b);
                    })
{
}

OrderIdIssuer::OrderIdIssuer(Clock clock, Draw draw)
    : clock(std::move(clock))
    , draw(std::move(draw))
{
}

QString OrderIdIssuer::next()
{
    std::lock_guard<std::mutex> lock(mutex);
    const qint64 now = clock();
    if (now > second || usedCount == kCount) {
        second = now > second ? now : second + 1;
        used.reset();
        usedCount = 0;
    }
    // One draw over the numbers still free in this second: the first id of
    // a second draws from 100..999 as it is, later ones skip the used ones.
    const int free = kCount - usedCount;
    const int pick = qBound(0, draw(kFirst, kFirst + free - 1) - kFirst, free - 1);
    int index = 0;
    for (int seen = -1;; ++index) {
        if (!used.test(size_t(index)) && ++seen == pick)
            break;
    }
    used.set(size_t(index));
    ++usedCount;
    return QString::number(second) + QString::number(kFirst + index);
}
