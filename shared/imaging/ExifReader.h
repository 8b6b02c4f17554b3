// The Exif orientation and capture date of a picture file, read with Exiv2
// once for every part of the program that turns or dates pictures.
#pragma once

#include <QString>

namespace exifreader {

struct ExifFacts
{
    // The file holds Exif data.
    bool hasExif = false;
    // The file names an orientation; orientation is then 1 ... 8 (a stored
    // value outside that range, or a key without value, counts as 1).
    bool hasOrientation = false;
    int orientation = 0;
    // Text of the capture date as stored ("yyyy:MM:dd hh:mm:ss"), empty
    // when absent. A date read before a failure stays.
    QString captureDate;
};

// Reads the picture's Exif orientation and capture date. A missing or
// unreadable file, a file without Exif data or a failure of the library
// gives what was read up to then; nothing is thrown. Safe on any thread.
ExifFacts read(const QString& path);

} // namespace exifreader
