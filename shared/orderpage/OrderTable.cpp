#include "OrderTable.h"

#include <QAbstractItemModel>
#include <QScrollBar>

#include <algorithm>

namespace pagesupport {

OrderTable::OrderTable(QWidget* parent)
    : QTableView(parent)
{
}

void OrderTable::setModel(QAbstractItemModel* newModel)
{
    if (newModel == model())
        return;
    for (const QMetaObject::Connection& connection : std::as_const(watching))
        disconnect(connection);
    watching.clear();
    QTableView::setModel(newModel);
    onlyAppended = false;
    if (newModel)
        watch(newModel);
}

void OrderTable::watch(QAbstractItemModel* watched)
{
    watching = {
        connect(watched, &QAbstractItemModel::rowsInserted, this, &OrderTable::rowsAdded),
        connect(watched, &QAbstractItemModel::rowsRemoved, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::rowsMoved, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::columnsInserted, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::columnsRemoved, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::columnsMoved, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::layoutChanged, this, &OrderTable::otherChange),
        connect(watched, &QAbstractItemModel::modelReset, this, &OrderTable::otherChange),
    };
}

void OrderTable::rowsAdded(const QModelIndex& parent, int first, int last)
{
    // Rows of the table (not of an item below one) after all the others.
    if (parent != rootIndex() || last != model()->rowCount(parent) - 1 || first < laidOutRows)
        onlyAppended = false;
}

void OrderTable::doItemsLayout()
{
    QAbstractItemModel* shown = model();
    QWidget* port = viewport();
    const int rows = shown ? shown->rowCount(rootIndex()) : 0;
    const bool appended = shown && onlyAppended && rows > laidOutRows && laidOutRoot == rootIndex()
        && port->updatesEnabled();
    const int before = laidOutRows;
    laidOutRows = rows;
    laidOutRoot = rootIndex();
    onlyAppended = true;
    if (!appended) {
        QTableView::doItemsLayout();
        return;
    }

    // Qt's layout without its paint of the whole viewport.
    const QSize size = port->size();
    const int vertical = verticalScrollBar()->value();
    const int horizontal = horizontalScrollBar()->value();
    port->setAttribute(Qt::WA_UpdatesDisabled, true);
    QTableView::doItemsLayout();
    port->setAttribute(Qt::WA_UpdatesDisabled, false);
    // A layout that moved or resized what is shown (a scroll skipped while
    // the viewport took no paints) paints it all.
    if (port->size() != size || verticalScrollBar()->value() != vertical
        || horizontalScrollBar()->value() != horizontal) {
        port->update();
        return;
    }
    // The row last before (its look may depend on a row after it) and the
    // new ones.
    const int top = std::max(0, rowViewportPosition(std::max(0, before - 1)));
    if (top < port->height())
        port->update(QRect(0, top, port->width(), port->height() - top));
}

} // namespace pagesupport
