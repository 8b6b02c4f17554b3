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
    // The cell's tool tip: the quality text (in the photo book also the
    // template warning), whole, however narrow the cell draws it.
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    QString toolTipText(const QModelIndex& index) const;

    // Quality level (a PictureQuality value) of the line last read.
    int Bildqualitaet() const;
    // Reads the row's column-0 line into the delegate (as paint does).
    void readLine(const QModelIndex& index) const;
#ifdef KV_PHOTOBOOK
    // The picture's side ratio equals the article format's (2 decimals).
    bool AusschnittKorrekt() const;
#endif

    // Whether a cell that wide shows "entfernen" on its button.
    static bool showsButtonText(int cellWidth) { return cellWidth >= 160; }
    // The narrowest cell of a row `rowHeight` high that shows every quality
    // text whole (on one line or, where that is too short, on more), drawn
    // from `font` as paint draws from the painter's font.
    static int neededWidth(const QFont& font, int rowHeight = 80);
    // Where the quality text of a cell with the frame rectangle `frame` is
    // drawn: beside the smiley, on one line where it fits, else on more.
    static QRect qualityTextRect(const QRect& frame, const QFont& textFont, const QString& text);
    // Whether text, word-wrapped, shows whole in rect.
    static bool fitsWhole(const QRect& rect, const QFont& textFont, const QString& text);
    // The quality text's font: `font` at 12 pixels.
    static QFont qualityFont(const QFont& font);

signals:
    void ButtonClick(int row, OrderItemModel* model);

private:
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    mutable OrderItem m_item;
    ClassUtilitys m_utils;
};
