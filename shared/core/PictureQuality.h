// Picture quality of a print: good, sufficient or poor, from the effective
// resolution of the printed picture area against the article's nominal
// resolution. Shared by the order tables, the edit dialog and the cover
// picture dialog, which show the same smiley icons and texts.
#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

struct ArtikelStruct;

enum class PictureQuality : int
{
    Gut = 0,
    Ausreichend = 1,
    Schlecht = 2,
};

namespace pictureQuality {

// Effective resolution in dpi of `areaPx` printed on an article of
// breiteMm x hoeheMm: long side in pixels / long side in mm * 25.4, rounded
// half up; an empty area gives 0. -1 when the article has no print size
// (both sides 0 or below).
int effectiveDpi(const QSize& areaPx, int breiteMm, int hoeheMm);

// Rates an effective resolution against the nominal one: with
// a = aufloesung / 100 (remainder dropped) good from 60 * a dpi, sufficient
// from 30 * a dpi, else poor. A negative dpi (no print size known) rates as
// sufficient.
PictureQuality rate(int dpi, int aufloesung);

// Both steps for an area and an article.
PictureQuality rate(const QSize& areaPx, const ArtikelStruct& artikel);

// ":/icons/smile_good.svg", ":/icons/smile_medium.svg", ":/icons/smile_bad.svg".
QString iconPath(PictureQuality quality);
// The icon of iconPath(); values outside the enum give the sufficient one.
QIcon icon(PictureQuality quality);
// "Bildqualität sehr gut", "Bildqualität ausreichend", "Bildqualität schlecht !".
QString text(PictureQuality quality);
// Values other than 0, 1, 2 give PictureQuality::Ausreichend.
PictureQuality fromInt(int value);

} // namespace pictureQuality
