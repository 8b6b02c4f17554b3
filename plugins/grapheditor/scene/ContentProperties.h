#pragma once

#include <QWidget>

#include "ui_ContentProperties.h"

// Common part of an item's property panel: stacking buttons, the configure
// button and the shadow choice. Panels of item kinds derive from it and set
// up their own forms on "cBottomMerge".
class ContentProperties : public QWidget, public Ui::ContentProperties
{
    Q_OBJECT

public:
    explicit ContentProperties(QWidget* parent = nullptr);
};
