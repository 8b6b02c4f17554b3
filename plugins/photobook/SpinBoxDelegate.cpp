/*
 * Shows a quantity as a painted label with a spin box beneath it and keeps the spin box and the
 * model in step. The view calls createEditor and then setEditorData when a persistent editor
 * opens; from then on a change runs from the spin box through SpinBoxValueChanged into the model.
 * The model's change notice leads back to setEditorData, where setting an equal value emits
 * nothing, so the circle ends.
 */
#include "SpinBoxDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QSpinBox>
#include <QVBoxLayout>

// A parent that is not an item view leaves view null, and SpinBoxValueChanged then writes nothing.
SpinBoxDelegate::SpinBoxDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
    , view(qobject_cast<QAbstractItemView*>(parent))
{
}

// Draws only the label and does not call the base class, which would also paint the quantity as
// text behind the spin box.
void SpinBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || !index.model())
        return;
    painter->save();
    QFont font = painter->font();
    font.setPointSize(9);
    painter->setFont(font);
    const bool selected = option.state & QStyle::State_Selected;
    painter->setPen(option.palette.color(QPalette::Current, selected ? QPalette::HighlightedText : QPalette::Text));
    const QRect label(option.rect.topLeft() + QPoint(2, 25), QSize(50, 26));
    painter->drawText(label, Qt::AlignLeft, QStringLiteral("Menge:"));
    painter->restore();
}

QSize SpinBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

QWidget* SpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new QWidget(parent);
    auto* layout = new QVBoxLayout(editor);
    layout->setSpacing(0);
    // The top margin of 42 keeps the spin box below the label, which paint starts 25 pixels under
    // the cell's top edge.
    layout->setContentsMargins(2, 42, 5, 5);
    auto* spinBox = new QSpinBox(editor);
    // setEditorData and setModelData find the spin box inside its wrapper by this name.
    spinBox->setObjectName(QStringLiteral("SpinBox"));
    spinBox->setFixedHeight(20);
    // A stored quantity above the range is cut when it is loaded, and the resulting signal writes
    // it back: 12000 becomes 9999 in the model too.
    spinBox->setRange(0, 9999);
    // The change signal carries only the value, so the spin box itself has to remember its cell.
    spinBox->setProperty("Row", index.row());
    spinBox->setProperty("Column", index.column());
    connect(spinBox, &QSpinBox::valueChanged, this, &SpinBoxDelegate::SpinBoxValueChanged);
    layout->insertWidget(0, spinBox);
    return editor;
}

void SpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    editor->setProperty("Row", index.row());
    editor->setProperty("Column", index.column());
    if (auto* spinBox = editor->findChild<QSpinBox*>(QStringLiteral("SpinBox")))
        spinBox->setValue(index.data(Qt::EditRole).toInt());
}

void SpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* spinBox = editor->findChild<QSpinBox*>(QStringLiteral("SpinBox"));
    if (!spinBox)
        return;
    // Evaluates text still being typed, so that value() does not return the number from before.
    spinBox->interpretText();
    model->setData(index, spinBox->value(), Qt::EditRole);
}

void SpinBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    // Fills the whole cell, because the margins set in createEditor are measured from the cell's
    // edges like the label.
    editor->setGeometry(option.rect);
}

void SpinBoxDelegate::SpinBoxValueChanged(int value)
{
    // Null when the slot is called directly and not through a signal; there is then no cell to
    // write to.
    QObject* spinBox = sender();
    if (!spinBox || !view || !view->model())
        return;
    QAbstractItemModel* model = view->model();
    const QModelIndex cell = model->index(spinBox->property("Row").toInt(), spinBox->property("Column").toInt());
    if (cell.isValid())
        model->setData(cell, value, Qt::EditRole);
}
