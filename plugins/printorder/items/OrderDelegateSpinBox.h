// Column 1 of an order table: the label "Menge:" and a persistent spin box
// with the line's quantity.
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QList>
#include <QStyledItemDelegate>

class QAbstractItemView;

class OrderDelegateSpinBox : public QStyledItemDelegate
{
    Q_OBJECT

public:
    OrderDelegateSpinBox(QObject* parent, QList<ArtikelStruct> artikel);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

signals:
    // The new quantity, the row of the edited line (-1 when the editor's
    // row is gone) and the view's model.
    void valueChanged(int val, int row, QAbstractItemModel* model);

public slots:
    void SpinBoxValueChanged(int value);

private:
    QAbstractItemView* m_view;
    mutable OrderItem m_item;
};
