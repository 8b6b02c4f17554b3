// The prices an open order page (the print page or the photo-book page)
// shows, brought to what the price plugin charges now.
#pragma once

#include "ArtikelStruct.h"

#include <QList>

#include <functional>

class ArtikelSelectDialog;
class FormatSelectDialog;
class OrderItemModel;
class PromotionWatch;
class QTableView;

namespace pagesupport {

// After a change of prices: `caption`, when given, writes the caption of
// each table anew; the edit cells of each table are repainted (they read
// their surcharges when they are painted); the two article dialogs (either
// may be null) take `articles`, and `promotions` watches for the next
// beginning or end of one of their promotions.
void showPricesOfNow(const QList<QTableView*>& tables, const std::function<void(OrderItemModel*)>& caption,
                     ArtikelSelectDialog* articleDialog, FormatSelectDialog* formatDialog,
                     PromotionWatch& promotions, const QList<ArtikelStruct>& articles);

} // namespace pagesupport
