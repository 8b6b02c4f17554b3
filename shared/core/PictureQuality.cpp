#include "PictureQuality.h"

#include "ArtikelStruct.h"
#include "ClassUtilitys.h"

#include <QtGlobal>

#include <algorithm>

static void initQualityIcons()
{
    // The icons live in this static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(quality_icons);
}

namespace pictureQuality {

int effectiveDpi(const QSize& areaPx, int breiteMm, int hoeheMm)
{
    // Only the division by the print size needs a guard; an area without
    // pixels (a tiny picture's crop can be 0 wide) gives 0 dpi.
    const int longMm = std::max(breiteMm, hoeheMm);
    if (longMm <= 0)
        return -1;
    const int longPx = std::max({areaPx.width(), areaPx.height(), 0});
    const double dpi = double(longPx) / double(longMm) * 25.4;
    return int(ClassUtilitys().Runden(dpi, 0));
}

PictureQuality rate(int dpi, int aufloesung)
{
    if (dpi < 0)
        return PictureQuality::Ausreichend;
    const int a = aufloesung / 100;
    if (dpi < 30 * a)
        return PictureQuality::Schlecht;
    if (dpi < 60 * a)
        return PictureQuality::Ausreichend;
    return PictureQuality::Gut;
}

PictureQuality rate(const QSize& areaPx, const ArtikelStruct& artikel)
{
    return rate(effectiveDpi(areaPx, artikel.Breite, artikel.Hoehe), artikel.Aufloesung);
}

PictureQuality fromInt(int value)
{
    switch (value) {
    case 0: return PictureQuality::Gut;
    case 2: return PictureQuality::Schlecht;
    default: return PictureQuality::Ausreichend;
    }
}

QString iconPath(PictureQuality quality)
{
    switch (fromInt(int(quality))) {
    case PictureQuality::Gut: return QStringLiteral(":/icons/smile_good.svg");
    case PictureQuality::Schlecht: return QStringLiteral(":/icons/smile_bad.svg");
    default: return QStringLiteral(":/icons/smile_medium.svg");
    }
}

QIcon icon(PictureQuality quality)
{
    initQualityIcons();
    // One icon per quality: an icon's pixmaps are cached with the icon, and
    // a new one drew its picture anew at every paint of every order line.
    static const QIcon icons[] = {QIcon(iconPath(PictureQuality::Gut)), QIcon(iconPath(PictureQuality::Schlecht)),
                                  QIcon(iconPath(PictureQuality::Ausreichend))};
    switch (fromInt(int(quality))) {
    case PictureQuality::Gut: return icons[0];
    case PictureQuality::Schlecht: return icons[1];
    default: return icons[2];
    }
}

QString text(PictureQuality quality)
{
    switch (fromInt(int(quality))) {
    case PictureQuality::Gut: return QStringLiteral("Bildqualität sehr gut");
    case PictureQuality::Schlecht: return QStringLiteral("Bildqualität schlecht !");
    default: return QStringLiteral("Bildqualität ausreichend");
    }
}

} // namespace pictureQuality
