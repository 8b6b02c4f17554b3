#include "Promotion.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>

namespace {

const char kFixedPriceTime[] = "kvFixedPriceTime";

// The longest single wait of a PromotionWatch before it reads the price
// clock again: the timer runs on the monotonic clock, the prices on the
// wall clock, which may jump.
constexpr qint64 kLongestWaitMs = 2000;

} // namespace

QDateTime PriceClock::now()
{
    const QCoreApplication* app = QCoreApplication::instance();
    const QDateTime fixed = app ? app->property(kFixedPriceTime).toDateTime() : QDateTime();
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

void PriceClock::fixAt(const QDateTime& at)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kFixedPriceTime, at.isValid() ? QVariant(at) : QVariant());
}

bool promotionRunning(const ArtikelStruct& article, const QDateTime& at)
{
    if (!article.AktionBis.isValid() || at > article.AktionBis)
        return false;
    return !article.AktionVon.isValid() || at >= article.AktionVon;
}

ArtikelStruct chargedAt(const ArtikelStruct& article, const QDateTime& at)
{
    ArtikelStruct charged = article;
    if (promotionRunning(article, at)) {
        charged.Preis = article.AktionPreis;
        charged.PreisNetto = article.AktionPreisNetto;
        charged.Staffelpreise.clear();
    }
    return charged;
}

QDateTime nextPromotionChange(const QList<ArtikelStruct>& articles, const QDateTime& after)
{
    QDateTime next;
    const auto consider = [&](const QDateTime& moment) {
        if (moment > after && (!next.isValid() || moment < next))
            next = moment;
    };
    for (const ArtikelStruct& article : articles) {
        if (!article.AktionBis.isValid())
            continue;
        // A start after the end begins nothing.
        if (article.AktionVon.isValid() && article.AktionVon > article.AktionBis)
            continue;
        if (article.AktionVon.isValid())
            consider(article.AktionVon);
        consider(article.AktionBis.addMSecs(1));
    }
    return next;
}

PromotionWatch::PromotionWatch(QObject* parent)
    : QObject(parent)
{
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &PromotionWatch::due);
}

void PromotionWatch::watch(const QList<ArtikelStruct>& articles)
{
    promoted.clear();
    for (const ArtikelStruct& article : articles) {
        if (article.AktionBis.isValid())
            promoted.append(article);
    }
    running = runningNow();
    arm();
}

QList<bool> PromotionWatch::runningNow() const
{
    const QDateTime now = PriceClock::now();
    QList<bool> result;
    result.reserve(promoted.size());
    for (const ArtikelStruct& article : promoted)
        result.append(promotionRunning(article, now));
    return result;
}

void PromotionWatch::arm()
{
    if (promoted.isEmpty()) {
        timer.stop();
        return;
    }
    lookedAt = PriceClock::now();
    nextChange = nextPromotionChange(promoted, lookedAt);
    wait(lookedAt);
}

void PromotionWatch::wait(const QDateTime& now)
{
    // Nothing ahead: still read the clock now and then, in case it is set back.
    const qint64 wait =
        std::clamp<qint64>(nextChange.isValid() ? now.msecsTo(nextChange) : kLongestWaitMs, 1, kLongestWaitMs);
    // The change itself to the millisecond; the readings in between may be late.
    timer.setTimerType(wait < kLongestWaitMs ? Qt::PreciseTimer : Qt::CoarseTimer);
    timer.start(int(wait));
}

void PromotionWatch::due()
{
    const QDateTime now = PriceClock::now();
    // Gone back since the last reading: a promotion may run again, or not yet.
    if ((nextChange.isValid() && now >= nextChange) || now < lookedAt) {
        look();
        return;
    }
    lookedAt = now;
    wait(now);
}

void PromotionWatch::look()
{
    const QList<bool> now = runningNow();
    const bool differs = now != running;
    running = now;
    arm();
    if (differs)
        emit changed();
}
