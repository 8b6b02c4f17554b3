// The table of an order tab. Qt's view lays its rows out anew after every
// change of their number and then paints the whole of what it shows; a
// table that takes lines one after another (an intake of hundreds) painted
// all its rows in view for every line, also for lines that went below
// them. Here a layout after lines added at the end only repaints from the
// row that was last before them down (nothing when that is below what is
// in view): the rows above did not change. Every other change is laid out
// and painted as Qt does.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QPersistentModelIndex>
#include <QTableView>

namespace pagesupport {

class OrderTable : public QTableView
{
    Q_OBJECT

public:
    explicit OrderTable(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

private:
    void watch(QAbstractItemModel* model);
    void rowsAdded(const QModelIndex& parent, int first, int last);
    void otherChange() { onlyAppended = false; }

    // The rows of the last layout, and whether everything since only added
    // rows after them.
    int laidOutRows = 0;
    bool onlyAppended = false;
    QPersistentModelIndex laidOutRoot;
    QList<QMetaObject::Connection> watching;
};

} // namespace pagesupport
