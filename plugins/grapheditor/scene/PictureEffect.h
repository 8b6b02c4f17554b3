#pragma once

#include <QMetaType>
#include <QRect>

// One effect applied to a canvas picture; the list of them is stored with a
// design and replayed after the picture was loaded again.
//
// Codes: -1 remove all effects, 1 mirror left to right, 2 mirror top to
// bottom, 3 invert colours, 4 mean grey, 5 black and white, 7 sepia,
// 8 opacity (param; recorded only), 9 crop to croppingRect, 10 auto blend
// with strength param. 0, 6 and other codes do nothing.
struct PictureEffect
{
    enum Type {
        ClearAll = -1,
        FlipH = 1,
        FlipV = 2,
        InvertColors = 3,
        NVG = 4,
        BlackAndWhite = 5,
        Sepia = 7,
        Opacity = 8,
        Crop = 9,
        AutoBlend = 10
    };

    PictureEffect() = default;
    PictureEffect(int type, double param = 0.0, const QRect& croppingRect = QRect())
        : type(type), param(param), croppingRect(croppingRect)
    {
    }

    bool operator==(const PictureEffect& other) const
    {
        return type == other.type && param == other.param && croppingRect == other.croppingRect;
    }

    int type = -1;
    double param = 0.0;
    QRect croppingRect;
};

Q_DECLARE_METATYPE(PictureEffect)
