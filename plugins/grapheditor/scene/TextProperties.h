#pragma once

#include "ContentProperties.h"

#include "ui_TextProperties.h"

// Property panel of a canvas text: the common controls only.
class TextProperties : public ContentProperties, public Ui::TextProperties
{
    Q_OBJECT

public:
    explicit TextProperties(QWidget* parent = nullptr);
};
