/*
 * Hands the picture to the form's cropping widget and returns the rectangle chosen there.
 */
#include "CroppingDialog.h"

CroppingDialog::CroppingDialog(QPixmap* pixmap)
    : QDialog(nullptr)
{
    setupUi(this);
    croppingWidget->setPixmap(pixmap);
}

QRect CroppingDialog::getCroppingRect() const
{
    return croppingWidget->getCroppingRect();
}
