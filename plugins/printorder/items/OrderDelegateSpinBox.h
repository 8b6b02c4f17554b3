// Column 1 of an order table: the label "Menge:" and the line's quantity in
// a spin box. The box of every row is painted in the look of a spin box; a
// real one (an OrderSpinBox) is the cell's editor, opened on the row the
// customer works in (pagesupport::ColumnEditor), in the same place.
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

    // The quantities a box takes.
    static constexpr int kMinimum = 0;
    static constexpr int kMaximum = 9999;

    // Where the box sits in a cell.
    static QRect boxRect(const QRect& cell);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

signals:
    // The new quantity, the row of the edited line (-1 when the editor's
    // row is gone) and the view's model.
    void valueChanged(int val, int row, QAbstractItemModel* model);

public slots:
    void SpinBoxValueChanged(int value);

private:
    // The quantity of the line in the row of `index`.
    int quantity(const QModelIndex& index) const;

    QAbstractItemView* m_view;
    mutable OrderItem m_item;
};
