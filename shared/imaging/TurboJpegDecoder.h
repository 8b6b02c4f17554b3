// Scaled JPEG decoding through the TurboJPEG API of libjpeg-turbo: the
// picture is decoded directly at the library's scaling factor nearest to
// the scale at which it would cover the target box, which is far cheaper
// than decoding it whole and scaling it down afterwards.
#pragma once

#include <QByteArray>
#include <QImage>

class TurboJpegDecoder
{
public:
    // The box the decoded picture should cover. The two further numbers
    // are accepted for the photo-book page's call and not kept.
    TurboJpegDecoder(int targetWidth, int targetHeight, int = 0, int = 0);

    // Decodes the bytes of a JPEG file into an opaque image of the scaled
    // size (QImage::Format_RGB32); a null image when the header or the data
    // cannot be decoded (the reason goes to the critical output).
    QImage decompress(const QByteArray& jpeg);

    // True when the last decompress() failed because the data themselves
    // are damaged (jpegcodec::isDamaged(): truncated or corrupt scan), as
    // opposed to a layout the library cannot convert (for example CMYK),
    // which another decoder may still read. A warning that loses no
    // picture data keeps the decoded picture.
    bool lastDataCorrupt() const { return dataCorrupt; }

    // The scaling factor decompress() uses for a w x h picture in this
    // box, as numerator and denominator.
    void scalingFactor(int w, int h, int* num, int* denom) const;

private:
    int boxWidth;
    int boxHeight;
    bool dataCorrupt = false;
};
