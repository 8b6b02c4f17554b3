#include "PictureProperties.h"

#include "PictureQuality.h"

PictureProperties::PictureProperties(QWidget* parent)
    : ContentProperties(parent)
{
    // The smileys come with the shared quality rating; pull them in.
    pictureQuality::icon(PictureQuality::Gut);
    Ui::PictureProperties::setupUi(cBottomMerge);
}

void PictureProperties::SetQualiLabel(int dpi, int printDPI)
{
    // A negative resolution cannot be printed well; the shared rating would
    // call it sufficient.
    const PictureQuality quality = dpi < 0 ? PictureQuality::Schlecht : pictureQuality::rate(dpi, printDPI);
    label->setPixmap(QIcon(pictureQuality::iconPath(quality)).pixmap(QSize(20, 20)));
    label->setToolTip(pictureQuality::text(quality));
}
