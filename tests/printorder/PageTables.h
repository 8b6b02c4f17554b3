// The order tables of an order page (the print page or the photo-book page)
// as the tests read them.
#pragma once

#include "OrderItemModel.h"
#include "RichTextTabWidget.h"

#include <QList>

// The models of the tables on the page's tabs, in tab order.
template <typename Page>
QList<OrderItemModel*> models(Page* page)
{
    QList<OrderItemModel*> result;
    auto* tabs = page->template findChild<RichTextTabWidget*>(QStringLiteral("tabWidget"));
    for (int i = 0; i < tabs->count(); ++i) {
        if (auto* model = tabs->widget(i)->template findChild<OrderItemModel*>())
            result << model;
    }
    return result;
}
