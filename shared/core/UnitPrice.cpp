/*
 * Resolves a unit price by scanning all quantity steps.
 */
#include "UnitPrice.h"

double unitPrice(const ArtikelStruct& article, int menge, bool netto)
{
    double gross = article.Preis;
    double net = article.PreisNetto;
    for (const Staffelpreis& step : article.Staffelpreise) {
        // With steps from 10 then 50, quantity 49 keeps the first, 50 takes the second.
        if (step.ab <= menge) {
            gross = step.preis;
            net = step.preisNetto;
        }
    }
    return netto ? net : gross;
}
