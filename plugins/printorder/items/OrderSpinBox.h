// Quantity editor of an order table row. It remembers the line id it edits
// and the row it was opened for (a persistent index, so inserted or removed
// rows above keep it pointing at its own line).
#pragma once

#include <QPersistentModelIndex>
#include <QSpinBox>

class OrderSpinBox : public QSpinBox
{
public:
    OrderSpinBox(QWidget* parent, unsigned int id) : QSpinBox(parent), m_id(id) {}

    unsigned int id() const { return m_id; }

    void setRowIndex(const QPersistentModelIndex& index) { m_index = index; }
    QPersistentModelIndex rowIndex() const { return m_index; }

private:
    unsigned int m_id;
    QPersistentModelIndex m_index;
};
