#include "OrderDelegateSpinBox.h"

#include "OrderCellPainting.h"
#include "OrderItemRoles.h"
#include "OrderSpinBox.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSpinBox>

OrderDelegateSpinBox::OrderDelegateSpinBox(QObject* parent, QList<ArtikelStruct> artikel)
    : QStyledItemDelegate(parent)
    , m_view(qobject_cast<QAbstractItemView*>(parent))
    , m_item(artikel)
{
}

QRect OrderDelegateSpinBox::boxRect(const QRect& cell)
{
    // Below the label, 2 pixels from the left edge and 5 from the right.
    return QRect(cell.left() + 2, cell.top() + 29, std::max(0, cell.width() - 7), 20);
}

QSize OrderDelegateSpinBox::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

int OrderDelegateSpinBox::quantity(const QModelIndex& index) const
{
    m_item.fromVariant(index.sibling(index.row(), 0).data(OrderItemRole));
    return m_item.Menge;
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

    // The box as the spin box draws itself: frame, arrows and the figure in
    // its text field.
    const int value = quantity(index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    QStyleOptionSpinBox box;
    if (widget)
        box.initFrom(widget);
    box.rect = boxRect(option.rect);
    box.state = QStyle::State_Enabled;
    box.frame = true;
    box.buttonSymbols = QAbstractSpinBox::UpDownArrows;
    box.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
        | QStyle::SC_SpinBoxDown;
    box.stepEnabled = QAbstractSpinBox::StepNone;
    if (value > kMinimum)
        box.stepEnabled |= QAbstractSpinBox::StepDownEnabled;
    if (value < kMaximum)
        box.stepEnabled |= QAbstractSpinBox::StepUpEnabled;
    painter->save();
    style->drawComplexControl(QStyle::CC_SpinBox, &box, painter, widget);
    // The style places the parts in the box's own coordinates; the text
    // field's own margin as a line edit keeps it.
    QStyleOptionSpinBox atOrigin = box;
    atOrigin.rect.moveTo(0, 0);
    const QRect field = style->subControlRect(QStyle::CC_SpinBox, &atOrigin, QStyle::SC_SpinBoxEditField, widget)
                            .translated(box.rect.topLeft())
                            .adjusted(2, 0, -2, 0);
    painter->setFont(widget ? widget->font() : QApplication::font());
    painter->setPen(box.palette.color(QPalette::Current, QPalette::Text));
    painter->drawText(field, Qt::AlignLeft | Qt::AlignVCenter, QString::number(value));
    painter->restore();
}

QWidget* OrderDelegateSpinBox::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                            const QModelIndex& index) const
{
    const QModelIndex first = index.sibling(index.row(), 0);
    m_item.fromVariant(first.data(OrderItemRole));

    auto* spin = new OrderSpinBox(parent, m_item.id);
    spin->setMinimum(kMinimum);
    spin->setMaximum(kMaximum);
    spin->setSingleStep(1);
    spin->setValue(m_item.Menge);
    // The editor keeps its own row: ids may repeat, a persistent index
    // follows the row through insertions and removals above it.
    spin->setRowIndex(QPersistentModelIndex(first));
    connect(spin, &QSpinBox::valueChanged, this, &OrderDelegateSpinBox::SpinBoxValueChanged);
    return spin;
}

void OrderDelegateSpinBox::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The box shows the line's quantity; a change the line already holds
    // is not reported again, and a box that shows it already is left as
    // the customer types in it.
    auto* spin = qobject_cast<QSpinBox*>(editor);
    const int value = quantity(index);
    if (spin && spin->value() != value) {
        const QSignalBlocker quiet(spin);
        spin->setValue(value);
    }
}

void OrderDelegateSpinBox::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const
{
    // Every change of the box is written as it is made (valueChanged).
}

void OrderDelegateSpinBox::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                const QModelIndex&) const
{
    editor->setGeometry(boxRect(option.rect));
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
