// The unit price of an order line by quantity steps.
#pragma once

#include "ArtikelStruct.h"

// The article's (Preis, PreisNetto) pair, replaced by the pair of every
// quantity step whose `ab` the quantity reaches, in list order, the last
// such step winning; the net member when netto is set.
double unitPrice(const ArtikelStruct& article, int menge, bool netto);
