/*
 * Derives file names purely from an element's fields, without touching the disk, so equal base
 * name, crop and suffix give equal names.
 */
#include "HTTPInputFileElement.h"

namespace uploadnames {

bool isCut(const QRect& crop)
{
    return crop.left() > 0 || crop.top() > 0 || crop.right() > 0 || crop.bottom() > 0;
}

QString cropName(const QString& baseName, const QRect& crop)
{
    // Right and bottom are inclusive: 100 by 50 pixels at (10, 20) append _10_109_20_69.
    return baseName + QLatin1Char('_') + QString::number(crop.left()) + QLatin1Char('_')
           + QString::number(crop.right()) + QLatin1Char('_') + QString::number(crop.top()) + QLatin1Char('_')
           + QString::number(crop.bottom());
}

QString preparedName(const HTTPInputFileElement& element)
{
    // Expects baseName without crop numbers; an element already renamed by HttpPutWorker::execute
    // would get them twice.
    return isCut(element.cropRect) ? cropName(element.baseName, element.cropRect) : element.baseName;
}

QString uploadName(const HTTPInputFileElement& element)
{
    return preparedName(element) + QLatin1Char('.') + element.suffix;
}

} // namespace uploadnames
