// One picture of the order's upload: where it comes from, the working copy
// it is prepared from, the size the article needs and the crop. The upload
// list holds one element per distinct picture and crop; the preparation
// worker turns it into a file in "tmp" (or leaves the working copy as it
// is) and the upload worker sends the file that the naming rules below find.
#pragma once

#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>

struct HTTPInputFileElement
{
    // The customer's picture file (travels with the element, not read here).
    QString sourcePath;
    // Absolute path of the working copy in "Images".
    QString localPath;
    // File name of localPath up to its first dot.
    QString baseName;
    // File name of localPath after its last dot.
    QString suffix;
    // Long side, short side in pixels that the article needs.
    QSize targetSize{-1, -1};
    // Crop in pixels of the turned working copy; the null rectangle
    // (0, 0, -1, -1) when there is none.
    QRect cropRect;
    // Width and height of the picture as recorded.
    QSize imageSize{-1, -1};
    // Size in bytes of the file at localPath.
    qint64 fileSize = 0;
    // Exif orientation code of the working copy.
    int exifOrientation = 0;
    // Capture date text (travels with the element, not read here).
    QString captureDate;
    // The preparation found the working copy unreadable (damaged, or no
    // picture): the upload refuses the order as it does for a missing file
    // rather than send what the lab cannot print.
    bool unreadable = false;
};

Q_DECLARE_METATYPE(HTTPInputFileElement)

namespace uploadnames {

// A picture is cut when at least one coordinate of its crop is above 0; the
// all-zero and the null rectangle leave it uncut.
bool isCut(const QRect& crop);

// "<baseName>_<left>_<right>_<top>_<bottom>": the name of a cut picture in
// "tmp" (without extension) and, with the working copy's suffix, the file
// name it is uploaded under.
QString cropName(const QString& baseName, const QRect& crop);

// The name the prepared file of the element has in "tmp": the crop name for
// a cut picture, else the base name.
QString preparedName(const HTTPInputFileElement& element);

// The file name the element is uploaded under (and the order document
// names): its prepared name, a dot and the working copy's suffix.
QString uploadName(const HTTPInputFileElement& element);

} // namespace uploadnames
