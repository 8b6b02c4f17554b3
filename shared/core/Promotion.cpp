#include "Promotion.h"

#include "ProcessObjects.h"
#include "WallClock.h"

#include <algorithm>

namespace {

// The longest single wait of a PromotionWatch (a QTimer waits at most
// about 24 days); a change further ahead is waited for in such steps. A
// jump of the wall clock meanwhile is heard from WallClockWatch.
constexpr qint64 kLongestWaitMs = qint64(24) * 3600 * 1000;

} // namespace

QDateTime PriceClock::now()
{
    QDateTime fixed;
    if (ProcessObjects* objects = ProcessObjects::get()) {
        std::lock_guard<std::mutex> guard(objects->lock);
        fixed = objects->fixedPriceTime;
    }
    return fixed.isValid() ? fixed : QDateTime::currentDateTime();
}

void PriceClock::fixAt(const QDateTime& at)
{
    ProcessObjects* objects = ProcessObjects::get();
    if (!objects)
        return;
    {
        std::lock_guard<std::mutex> guard(objects->lock);
        objects->fixedPriceTime = at.isValid() ? at : QDateTime();
    }
    // Whatever waits for a moment of the price clock hears it as a setting
    // of the clock.
    if (WallClockWatching* watch = WallClockWatch::instance())
        watch->tellSet();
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
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &PromotionWatch::due);
    if (WallClockWatching* watch = WallClockWatch::instance())
        watch->whenSet(this, [this] { clockSet(); });
}

void PromotionWatch::clockSet()
{
    if (!promoted.isEmpty())
        look();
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
    const QDateTime now = PriceClock::now();
    nextChange = nextPromotionChange(promoted, now);
    wait(now);
}

void PromotionWatch::wait(const QDateTime& now)
{
    // Nothing ahead: nothing to wait for until the clock is set.
    if (!nextChange.isValid()) {
        timer.stop();
        return;
    }
    timer.start(int(std::clamp<qint64>(now.msecsTo(nextChange), 1, kLongestWaitMs)));
}

void PromotionWatch::due()
{
    const QDateTime now = PriceClock::now();
    if (now >= nextChange) {
        look();
        return;
    }
    // A step of a long wait, or a timer a little ahead of the wall clock.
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
