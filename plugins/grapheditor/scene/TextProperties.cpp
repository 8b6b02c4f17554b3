/*
 * Builds its own form inside cBottomMerge, once ContentProperties is constructed.
 */
#include "TextProperties.h"

TextProperties::TextProperties(QWidget* parent)
    : ContentProperties(parent)
{
    Ui::TextProperties::setupUi(cBottomMerge);
}
