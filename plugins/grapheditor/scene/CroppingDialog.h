#pragma once

#include <QDialog>
#include <QRect>

#include "ui_CroppingDialog.h"

class QPixmap;

// Modal dialog in which the customer chooses the part of a picture to keep.
class CroppingDialog : public QDialog, public Ui_CroppingDialog
{
    Q_OBJECT

public:
    explicit CroppingDialog(QPixmap* pixmap);

    // The frame in the picture's pixels; null when nothing can be cropped.
    QRect getCroppingRect() const;
};
