/*
 * Asks a modal yes-or-no question and returns true unless the customer clicks "abbrechen".
 */
#include "TransferQuestion.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

namespace TransferQuestion {

bool goOn(QWidget* parent, const QString& title, const QString& text, QPointer<QMessageBox>* open)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::RichText);
    QAbstractButton* resume = box.button(QMessageBox::Ok);
    QAbstractButton* cancel = box.button(QMessageBox::Cancel);
    resume->setText(QCoreApplication::translate("TransferQuestion", "fortsetzen"));
    cancel->setText(QCoreApplication::translate("TransferQuestion", "abbrechen"));
    box.setDefaultButton(QMessageBox::Ok);
    // Esc or closing the window counts as "fortsetzen", so neither can cancel by accident.
    box.setEscapeButton(QMessageBox::Ok);
    // Lets other code reach the box while exec() blocks; the QPointer turns null when the box
    // leaves scope.
    if (open)
        *open = &box;
    box.exec();
    return box.clickedButton() != cancel;
}

} // namespace TransferQuestion
