// The quantity cell of the parents'-album table: the label "Menge:" above a
// spin box that lives as a persistent editor and writes every change straight
// back into the view's model.
#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

class SpinBoxDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    // parent is the table view whose model the spin boxes write into.
    explicit SpinBoxDelegate(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

public slots:
    void SpinBoxValueChanged(int value);

private:
    QAbstractItemView* view = nullptr;
};
