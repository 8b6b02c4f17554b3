// Column 2 of an order table: the picture's file name, the chosen options
// with their add-on prices and the button "Ausschnitt / Optionen".
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QList>
#include <QLocale>
#include <QStyledItemDelegate>

class OrderItemModel;
class PreisInterface;

class OrderDelegateEditButton : public QStyledItemDelegate
{
    Q_OBJECT

public:
    OrderDelegateEditButton(QObject* parent, QList<ArtikelStruct> artikel, PreisInterface* preis);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // The text of one option entry as the cell shows it: its "BEZEICHNUNG",
    // and for an entry with "ADD" a blank and the add-on article's price.
    QString optionText(const QVariant& entry) const;

signals:
    void ButtonClick(int row, OrderItemModel* model);

private:
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    mutable OrderItem m_item;
    QLocale m_locale;
    PreisInterface* m_preis;
    bool m_netto = false;
};
