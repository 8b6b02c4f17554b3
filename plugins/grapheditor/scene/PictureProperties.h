#pragma once

#include "ContentProperties.h"

#include "ui_PictureProperties.h"

// Property panel of a canvas picture: crop, delete, the colour buttons and
// the print-quality smiley, below the common controls.
class PictureProperties : public ContentProperties, public Ui::PictureProperties
{
    Q_OBJECT

public:
    explicit PictureProperties(QWidget* parent = nullptr);

public slots:
    // Rates an effective resolution against the print resolution: with
    // k = printDPI / 100, good from 60 k, sufficient from 30 k, else poor.
    void SetQualiLabel(int dpi, int printDPI);
};
