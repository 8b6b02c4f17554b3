#include "OrderItemModel.h"

#include "SecureRandom.h"

#include <QTabWidget>
#include <QTableView>
#include <QWidget>

OrderItemModel::OrderItemModel(QObject* parent, QTableView* view, FormatSelectDialog* formatDialog,
                               QString aid, unsigned int tabUid, OrderItem templateLine,
                               PreisInterface* preis)
    : QStandardItemModel(0, 4, parent)
    , m_view(view)
    , m_aid(std::move(aid))
    , m_tabUid(tabUid)
    , m_templateLine(std::move(templateLine))
    , m_formatDialog(formatDialog)
    , m_preis(preis)
{
}

void OrderItemModel::appendRow(const QList<QStandardItem*>& items)
{
    QStandardItemModel::appendRow(items);
}

OrderItem OrderItemModel::GetOrderItem() const
{
    return m_templateLine;
}

int OrderItemModel::GetGesamtmenge() const
{
    int sum = 0;
    for (int r = 0; r < rowCount(); ++r)
        sum += data(index(r, 0), MengeRole).toInt();
    return sum;
}

QString OrderItemModel::GetOrderItemName() const
{
    return m_templateLine.Artikel.Bezeichnung;
}

QString OrderItemModel::GetOrderItemOberflaeche() const
{
    return m_templateLine.CurrentOberflaeche;
}

unsigned int OrderItemModel::GetTabIDX() const
{
    return m_tabUid;
}

QTableView* OrderItemModel::GetTableView() const
{
    return m_view;
}

void OrderItemModel::DeleteAllOrderItems()
{
    emit DeleteAllOrderItemsSignal();
    if (rowCount() > 0)
        removeRows(0, rowCount());

    // The model's parent is the tab's page; the page sits in the tab
    // widget's stacked widget, so the page's grandparent is the tab widget.
    auto* page = qobject_cast<QWidget*>(parent());
    if (!page)
        return;
    QTabWidget* tabs = nullptr;
    if (QWidget* stack = page->parentWidget())
        tabs = qobject_cast<QTabWidget*>(stack->parentWidget());
    if (!tabs)
        return;
    const int idx = tabs->indexOf(page);
    page->deleteLater();
    if (idx >= 0)
        tabs->removeTab(idx);
}

QSet<unsigned int> OrderItemModel::usedLineIds() const
{
    QSet<unsigned int> ids;
    for (int r = 0; r < rowCount(); ++r)
        ids.insert(data(index(r, 0), OrderItemRole).toMap().value(QStringLiteral("id")).toUInt());
    return ids;
}

unsigned int OrderItemModel::drawUniqueLineId(const QSet<unsigned int>& used)
{
    static SecureRandom random;
    return random.getFreeId(used);
}
