/*
 * Loads the sample price plugin, pins the process's price clock for a scope, and compares
 * displayed price text with charged prices. The comparison formats each computed price the German
 * way and matches strings, so only the two shown decimals count.
 */
#include "SamplePrices.h"

#include "BuildPaths.h"
#include "PreisInterface.h"
#include "Promotion.h"
#include "UnitPrice.h"

#include <QLocale>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QStringList>

namespace kvtest {

PreisInterface* samplePreis()
{
    // Destroying this local loader does not unload the library, so the returned pointer stays
    // usable.
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    return qobject_cast<PreisInterface*>(loader.instance());
}

PriceClockAt::PriceClockAt(const QDateTime& at)
{
    PriceClock::fixAt(at);
}

PriceClockAt::~PriceClockAt()
{
    // Goes back to the local clock, not to an earlier fixed time, so a nested guard ends the outer
    // one's effect too.
    PriceClock::fixAt(QDateTime());
}

QString chargedMismatch(const QString& shown, const ArtikelStruct& article, bool netto)
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // 1234.5 becomes "1.234,50", the grouped form both patterns capture.
    const auto money = [&](double value) { return german.toString(value, 'f', 2); };
    const QRegularExpression single(QStringLiteral("^([0-9.]+,[0-9]{2}) €( \\(Aktion\\)| \\( Aktion \\))?$"));
    const QRegularExpression step(QStringLiteral("^ab ([0-9]+) Stk\\.: ([0-9.]+,[0-9]{2}) €$"));
    QStringList differences;
    const QRegularExpressionMatch one = single.match(shown);
    if (one.hasMatch()) {
        // A promotion's price holds for any quantity, a plain one for one
        // piece.
        const QList<int> quantities = one.captured(2).isEmpty() ? QList<int>{1} : QList<int>{1, 100};
        for (int menge : quantities) {
            const QString charged = money(unitPrice(article, menge, netto));
            if (charged != one.captured(1))
                differences << QStringLiteral("%1 pieces charged at %2").arg(menge).arg(charged);
        }
        return differences.join(QStringLiteral("; "));
    }
    const QStringList lines = shown.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // An empty text fails here too, since split yields one empty line; differences gathered so
        // far are then dropped.
        const QRegularExpressionMatch m = step.match(line);
        if (!m.hasMatch())
            return QStringLiteral("not a price text: ") + shown;
        const QString charged = money(unitPrice(article, m.captured(1).toInt(), netto));
        if (charged != m.captured(2))
            differences << QStringLiteral("%1 charged at %2").arg(line, charged);
    }
    return differences.join(QStringLiteral("; "));
}

} // namespace kvtest
