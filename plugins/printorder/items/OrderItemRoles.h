// Item data roles of the order tables: column 0 of every row holds the order
// line's map and its quantity.
#pragma once

#include <Qt>

// The order line as a QVariantMap, exactly as OrderItem::toVariant makes it.
inline constexpr int OrderItemRole = Qt::UserRole + 6; // 262
// The order line's quantity as int.
inline constexpr int MengeRole = Qt::UserRole + 7; // 263
