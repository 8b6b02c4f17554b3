#include "Promotion.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

const char kFixedPriceTime[] = "kvFixedPriceTime";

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
