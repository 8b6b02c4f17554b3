// Item model of one order table: one row per order line of one article in
// one surface. Column 0 holds the line of record (OrderItemRole) and its
// quantity (MengeRole); column 2 a copy of the line for the edit cell.
#pragma once

#include "OrderItem.h"
#include "OrderItemRoles.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStandardItemModel>
#include <QString>

class FormatSelectDialog;
class PreisInterface;
class QTableView;

class OrderItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // parent: the tab's page widget; view: the table view that shows the
    // model (not owned); formatDialog and preis are kept, not owned.
    OrderItemModel(QObject* parent, QTableView* view, FormatSelectDialog* formatDialog, QString aid,
                   unsigned int tabUid, OrderItem templateLine, PreisInterface* preis);
    // Lets go of the working copies its rows still use.
    ~OrderItemModel() override;

    // Appends one row of four items, as QStandardItemModel does.
    void appendRow(const QList<QStandardItem*>& items);

    // A copy of the template line (article and surface of the whole table).
    OrderItem GetOrderItem() const;
    // Sum of the quantities (MengeRole of column 0) of all rows. Kept as rows
    // come and go, so that a tab's caption costs the same at any number of
    // rows; summed anew only after a quantity changed.
    int GetGesamtmenge() const;
    // Article name of the template line.
    QString GetOrderItemName() const;
    // Surface of the template line.
    QString GetOrderItemOberflaeche() const;
    // The tab UID given to the constructor (not the tab's index).
    unsigned int GetTabIDX() const;
    // The table view that shows this model.
    QTableView* GetTableView() const;
    // Removes every row, then the model's tab; the page (and with it the
    // model and the view) is deleted at the next turn of the event loop.
    void DeleteAllOrderItems();

    // Whether a row's line uses the working copy `name` (a file name in
    // "Images"). Kept as rows come and go: the answer costs the same at any
    // number of rows. A working copy no row uses any more is let go
    // (workingcopies::release).
    bool usesWorkingCopy(const QString& name) const { return m_copies.contains(name); }
    // The working copies the rows use.
    QStringList workingCopies() const { return m_copies.keys(); }

    // Line ids in use in this model (the "id" of every column-0 map).
    QSet<unsigned int> usedLineIds() const;
    // A line id from 1000 to 9999 that none of `used` carries (drawn at
    // random, drawn again on collision). 0 when all 9000 ids are taken.
    static unsigned int drawUniqueLineId(const QSet<unsigned int>& used);

signals:
    void DeleteAllOrderItemsSignal();

private:
    void addQuantities(int first, int last, int sign);
    // Counts the working copies of rows first to last in (sign 1) or out
    // (sign -1); those no row uses any more are let go.
    void countCopies(int first, int last, int sign);

    QTableView* m_view;
    QString m_aid;
    unsigned int m_tabUid;
    OrderItem m_templateLine;
    FormatSelectDialog* m_formatDialog;
    PreisInterface* m_preis;
    // The sum of the quantities while m_totalKnown holds.
    mutable int m_total = 0;
    mutable bool m_totalKnown = true;
    // The working copies of the rows: file name -> rows that use it.
    QHash<QString, int> m_copies;
};
