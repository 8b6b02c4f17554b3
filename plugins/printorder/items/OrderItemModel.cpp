/*
 * Keeps the lines of one order tab as table rows, with two figures derived from them: the total
 * quantity and how many rows use each working copy. Both are driven by the model's own signals,
 * not by the calls that add or remove rows. The total is summed when first asked for and adjusted
 * from then on; a working copy is released when its last row goes. Deleting all lines also takes
 * away the tab's page, and with it this model.
 */
#include "OrderItemModel.h"

#include "SecureRandom.h"
#include "WorkingCopies.h"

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
    connect(this, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) {
                    addQuantities(first, last, 1);
                    countCopies(first, last, 1);
                }
            });
    // Subtracted before the removal, while the rows' data can still be read.
    connect(this, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                if (!parent.isValid()) {
                    addQuantities(first, last, -1);
                    countCopies(first, last, -1);
                }
            });
    // A changed quantity's old value is gone: the next reading sums anew.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex&, const QList<int>& roles) {
                // Column 0 is the leftmost, so a changed range holds it only if it starts there.
                // An empty role list means that any role may have changed.
                if (topLeft.column() == 0 && (roles.isEmpty() || roles.contains(MengeRole)))
                    m_totalKnown = false;
            });
    const auto forget = [this] { m_totalKnown = false; };
    // A reset sends no signals for single rows, so the counts are dropped before it and built from
    // the rows present after it.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        workingcopies::release(m_copies.keys());
        m_copies.clear();
    });
    connect(this, &QAbstractItemModel::modelReset, this, [this] {
        if (rowCount() > 0)
            countCopies(0, rowCount() - 1, 1);
    });
    connect(this, &QAbstractItemModel::modelReset, this, forget);
    // Quantities are read from column 0, and a column change can put other cells there.
    connect(this, &QAbstractItemModel::columnsInserted, this, forget);
    connect(this, &QAbstractItemModel::columnsRemoved, this, forget);
}

OrderItemModel::~OrderItemModel()
{
    // A table that goes with its page (the page closed, its tab removed)
    // does not remove its rows first.
    workingcopies::release(m_copies.keys());
}

void OrderItemModel::countCopies(int first, int last, int sign)
{
    QStringList unused;
    for (int r = first; r <= last; ++r) {
        const QString hash = data(index(r, 0), OrderItemRole).toMap().value(QStringLiteral("Hash")).toString();
        if (hash.isEmpty())
            continue;
        const QString name = hash + QStringLiteral(".jpg");
        int& uses = m_copies[name];
        uses += sign;
        // With two rows on one hash, removing the first leaves 1 and removing the second gives 0,
        // which releases the name. uses refers into m_copies and must not be read after the
        // remove.
        if (uses <= 0) {
            m_copies.remove(name);
            if (sign < 0)
                unused.append(name);
        }
    }
    if (!unused.isEmpty())
        workingcopies::release(unused);
}

void OrderItemModel::addQuantities(int first, int last, int sign)
{
    // An unknown total needs no adjusting, as GetGesamtmenge will sum all rows. A known 7 becomes
    // 2 when rows of 2 and 3 go.
    if (!m_totalKnown)
        return;
    for (int r = first; r <= last; ++r)
        m_total += sign * data(index(r, 0), MengeRole).toInt();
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
    if (!m_totalKnown) {
        m_total = 0;
        for (int r = 0; r < rowCount(); ++r)
            m_total += data(index(r, 0), MengeRole).toInt();
        m_totalKnown = true;
    }
    return m_total;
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
    // Sent first, while directly connected slots can still read the rows.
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
    // The page is this model's parent and deletes it too, so the deletion waits for the event
    // loop. removeTab alone takes the page out of the widget without deleting it.
    page->deleteLater();
    if (idx >= 0)
        tabs->removeTab(idx);
}

QSet<unsigned int> OrderItemModel::usedLineIds() const
{
    QSet<unsigned int> ids;
    // A row without a readable id enters 0.
    for (int r = 0; r < rowCount(); ++r)
        ids.insert(data(index(r, 0), OrderItemRole).toMap().value(QStringLiteral("id")).toUInt());
    return ids;
}

// The drawn id is not added to used: a caller drawing several before adding their rows must insert
// each one itself, or an id may come twice.
unsigned int OrderItemModel::drawUniqueLineId(const QSet<unsigned int>& used)
{
    static SecureRandom random;
    return random.getFreeId(used);
}
