#include "ExifOrientation.h"

#include <cmath>

namespace exifOrientation {

int fromValue(double value)
{
    // Compared before the conversion: converting a value outside the range
    // of int is undefined.
    if (!std::isfinite(value) || value < 1.0 || value >= 9.0)
        return 1;
    return int(value);
}

} // namespace exifOrientation
