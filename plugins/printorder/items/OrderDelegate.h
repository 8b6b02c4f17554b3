// Column 0 of an order table: the picture's thumbnail with its colour
// effect and crop frame, or the whole picture on a white print.
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QList>
#include <QStyledItemDelegate>

#include <memory>

class ImageFilter;
class OrderItemModel;

class OrderDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    OrderDelegate(QObject* parent, QList<ArtikelStruct> artikel);
    ~OrderDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where a cell cellH pixels high draws the thumbnail: within this box.
    static QSize thumbnailBox(int cellH) { return QSize(90, cellH - 11); }

signals:
    // A left double click on the thumbnail.
    void ButtonClick(int row, OrderItemModel* model);

private:
    // The thumbnail of the line last read (m_item) as the cell draws it,
    // from the icon's pixmap `source` in a cell cellH pixels high; and the
    // key under which it is kept.
    QPixmap composeThumbnail(const QPixmap& source, int cellH) const;
    QString thumbnailKey(const QPixmap& source, int cellH) const;

    mutable OrderItem m_item;
    std::unique_ptr<ImageFilter> m_filter;
};
