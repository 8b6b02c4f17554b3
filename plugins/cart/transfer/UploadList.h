// The upload list of an order: one HTTPInputFileElement per distinct
// picture and crop of the cart entries, in the order of the entries, each
// entry's lines first, then its photo-book cover.
#pragma once

#include "CartOrderStruct.h"
#include "HTTPInputFileElement.h"

#include <QDir>
#include <QList>
#include <QSize>

class PreisInterface;

namespace uploadlist {

// (long side, short side) in pixels of an article's print size at its
// resolution: millimetres / 2.54 / 10 * dpi, truncated.
QSize targetSize(const ArtikelStruct& article);

// The crop a line is sent with: AusschnittRect when it was edited and is
// not printed uncut, else the all-zero rectangle.
QRect lineCrop(const OrderItem& line);

// Builds the list from the cart entries. Lines that upload under the same
// name (uploadnames::uploadName) share one element, which gets the largest
// target per side of those lines. A cover is added when its working copy in imagesDir can be
// read; preis supplies the cover article.
QList<HTTPInputFileElement> build(const QList<CartOrderStruct>& entries, PreisInterface* preis,
                                  const QDir& imagesDir);

} // namespace uploadlist
