// Column 3 of an order table: a smiley and a text for the picture quality
// and the button "entfernen".
#pragma once

#include "ArtikelStruct.h"
#include "ClassUtilitys.h"
#include "OrderItem.h"

#include <QList>
#include <QStyledItemDelegate>

class OrderItemModel;

class OrderDelegateDeleteButton : public QStyledItemDelegate
{
    Q_OBJECT

public:
    OrderDelegateDeleteButton(QObject* parent, QList<ArtikelStruct> artikel);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Quality level (a PictureQuality value) of the line last read.
    int Bildqualitaet() const;
    // Reads the row's column-0 line into the delegate (as paint does).
    void readLine(const QModelIndex& index) const;
#ifdef KV_PHOTOBOOK
    // The picture's side ratio equals the article format's (2 decimals).
    bool AusschnittKorrekt() const;
#endif

    // Whether a cell that wide shows the quality text and "entfernen".
    static bool showsText(int cellWidth) { return cellWidth >= 160; }
    // The narrowest cell that shows every quality text (and, in the photo
    // book, the template warning) whole, drawn from `font` as paint draws
    // from the painter's font.
    static int neededWidth(const QFont& font);

signals:
    void ButtonClick(int row, OrderItemModel* model);

private:
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    mutable OrderItem m_item;
    ClassUtilitys m_utils;
};
