// The page number key of a photo-book row: column 1 holds the page's
// position from 0 as text padded to two digits ("00", "01", … "99", "100"),
// and the same number under PageNumberRole, by which the table sorts, so
// that page 100 follows page 99.
#pragma once

#include <QAbstractItemModel>
#include <QString>

inline constexpr int PageNumberRole = Qt::UserRole + 8;

inline QString pageKeyText(int position)
{
    return QStringLiteral("%1").arg(position, 2, 10, QLatin1Char('0'));
}

// Writes the key of `row` (text and sort number).
inline void setPageKey(QAbstractItemModel* model, int row, int position)
{
    const QModelIndex index = model->index(row, 1);
    model->setData(index, pageKeyText(position), Qt::DisplayRole);
    model->setData(index, position, PageNumberRole);
}
