// The Exif orientation of a picture as the program acts on it.
#pragma once

namespace exifOrientation {

// The orientation 1 ... 8 of a stored Exif value, truncated to an integer;
// any other value (0, 9, negative, huge, not a number) counts as 1, the
// upright picture.
int fromValue(double value);

} // namespace exifOrientation
