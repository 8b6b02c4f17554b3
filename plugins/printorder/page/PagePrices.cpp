/*
 * Hands one caller-supplied article list to both dialogs and then the promotion watch; no price is
 * fetched here.
 */
#include "PagePrices.h"

#include "ArtikelSelectDialog.h"
#include "FormatSelectDialog.h"
#include "OrderItemModel.h"
#include "Promotion.h"

#include <QTableView>

namespace pagesupport {

void showPricesOfNow(const QList<QTableView*>& tables, const std::function<void(OrderItemModel*)>& caption,
                     ArtikelSelectDialog* articleDialog, FormatSelectDialog* formatDialog,
                     PromotionWatch& promotions, const QList<ArtikelStruct>& articles)
{
    for (QTableView* view : tables) {
        // The cast gives null for a view whose model is no OrderItemModel, so `caption` must cope
        // with null.
        if (caption)
            caption(qobject_cast<OrderItemModel*>(view->model()));
        // The cells are drawn on the viewport, not the view itself; update() only queues the
        // repaint for the event loop.
        view->viewport()->update();
    }
    if (articleDialog)
        articleDialog->updatePrices(articles);
    if (formatDialog)
        formatDialog->updatePrices(articles);
    promotions.watch(articles);
}

} // namespace pagesupport
