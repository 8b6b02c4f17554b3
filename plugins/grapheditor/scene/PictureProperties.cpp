#include "PictureProperties.h"

#include "ImageFilter.h"
#include "PictureQuality.h"

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// A small colourful swatch, as the colour button shows the picture in full
// colour; the sepia and black-and-white buttons show it through the same
// filters the picture effects use.
QImage colourSwatch()
{
    const int side = 16;
    QImage swatch(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int hue = x * 359 / (side - 1);
            const int lightness = 90 + y * 100 / (side - 1);
            swatch.setPixelColor(x, y, QColor::fromHsl(hue, 230, lightness));
        }
    }
    return swatch;
}

QIcon swatchIcon(QImage swatch)
{
    QPainter painter(&swatch);
    painter.setPen(QColor(90, 90, 90));
    painter.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    painter.end();
    return QIcon(QPixmap::fromImage(swatch));
}

} // namespace

PictureProperties::PictureProperties(QWidget* parent)
    : ContentProperties(parent)
{
    // The smileys come with the shared quality rating; pull them in.
    pictureQuality::icon(PictureQuality::Gut);
    Ui::PictureProperties::setupUi(cBottomMerge);

    ImageFilter filter;
    const QImage colour = colourSwatch();
    const QImage grey = filter.GreyScale(colour);
    btFarbe->setIcon(swatchIcon(colour));
    btSW->setIcon(swatchIcon(grey));
    btSephia->setIcon(swatchIcon(filter.gamma(grey, ImageFilter::SepiaRedExponent, ImageFilter::SepiaGreenExponent,
                                              ImageFilter::SepiaBlueExponent)));
    for (QToolButton* button : {btFarbe, btSephia, btSW}) {
        button->setIconSize(QSize(16, 16));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
}

void PictureProperties::SetQualiLabel(int dpi, int printDPI)
{
    // A negative resolution cannot be printed well; the shared rating would
    // call it sufficient.
    const PictureQuality quality = dpi < 0 ? PictureQuality::Schlecht : pictureQuality::rate(dpi, printDPI);
    label->setPixmap(QIcon(pictureQuality::iconPath(quality)).pixmap(QSize(20, 20)));
    label->setToolTip(pictureQuality::text(quality));
}
