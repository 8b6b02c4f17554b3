#include "OrderDelegateSpinBox.h"

#include "OrderCellPainting.h"
#include "OrderItemRoles.h"
#include "OrderSpinBox.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QVBoxLayout>

OrderDelegateSpinBox::OrderDelegateSpinBox(QObject* parent, QList<ArtikelStruct> artikel)
    : QStyledItemDelegate(parent)
    , m_view(qobject_cast<QAbstractItemView*>(parent))
    , m_item(artikel)
{
}

QSize OrderDelegateSpinBox::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

void OrderDelegateSpinBox::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    ordercells::paintCellFrame(painter, option, index);
    QFont font = painter->font();
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(ordercells::textColour(option));
    const int x = option.rect.left();
    const int y = option.rect.top();
    painter->drawText(QRect(QPoint(x + 2, y + 12), QPoint(x + 51, y + 37)),
                      Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Menge:"));
    painter->restore();
}

QWidget* OrderDelegateSpinBox::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const
{
    const QModelIndex first = index.sibling(index.row(), 0);
    m_item.fromVariant(first.data(OrderItemRole));

    auto* container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    layout->setSpacing(0);
    layout->setContentsMargins(2, 29, 5, 5);

    auto* spin = new OrderSpinBox(container, m_item.id);
    spin->setFixedHeight(20);
    spin->setMinimum(0);
    spin->setMaximum(9999);
    spin->setSingleStep(1);
    spin->setValue(m_item.Menge);
    // The editor keeps its own row: ids may repeat, a persistent index
    // follows the row through insertions and removals above it.
    spin->setRowIndex(QPersistentModelIndex(first));
    connect(spin, &QSpinBox::valueChanged, this, &OrderDelegateSpinBox::SpinBoxValueChanged);
    layout->addWidget(spin, 0, Qt::AlignTop);
    return container;
}

void OrderDelegateSpinBox::SpinBoxValueChanged(int value)
{
    auto* spin = dynamic_cast<OrderSpinBox*>(sender());
    QAbstractItemModel* model = m_view ? m_view->model() : nullptr;
    int row = -1;
    if (spin && model) {
        const QPersistentModelIndex idx = spin->rowIndex();
        if (idx.isValid() && idx.model() == model)
            row = idx.row();
    }
    emit valueChanged(value, row, model);
}
