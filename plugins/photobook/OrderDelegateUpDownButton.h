// Column 1 of a photo-book page table: the word "Doppelseite", the page's
// number and two arrow buttons that move the page one place down (up arrow)
// or up (down arrow) in the book.
#pragma once

#include <QRect>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>

class OrderItemModel;

class OrderDelegateUpDownButton : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit OrderDelegateUpDownButton(QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Geometry relative to the cell's top left corner.
    static QRect upButtonRect() { return QRect(QPoint(0, 40), QPoint(34, 74)); }
    static QRect downButtonRect() { return QRect(QPoint(24, 40), QPoint(58, 74)); }
    static QRect upClickArea() { return QRect(QPoint(5, 43), QPoint(32, 70)); }
    static QRect downClickArea() { return QRect(QPoint(28, 43), QPoint(55, 70)); }
    // The narrowest cell that shows the word "Doppelseite" whole and both
    // buttons, drawn from `font` as paint draws from the painter's font.
    static int neededWidth(const QFont& font);

    // The button as paint draws it for this cell now: sunken while the
    // mouse button is held on it in this cell, raised otherwise.
    QStyleOptionButton buttonOption(bool up, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const;

signals:
    void ButtonClickUp(int row, OrderItemModel* model);
    void ButtonClickDown(int row, OrderItemModel* model);

private:
    int m_pressedRow = -1;
    int m_pressedColumn = -1;
    bool m_upPressed = false;
    bool m_downPressed = false;
};
