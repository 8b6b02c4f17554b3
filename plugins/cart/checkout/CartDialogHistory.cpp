// The transfer page's two ways in and out of the cart: the resume of an
// unsettled transfer when the cart opens on it, and the cancel button.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "TransferQuestion.h"

#include <QApplication>
#include <QPushButton>

// ---- cancel --------------------------------------------------------------------

void CartDialog::on_pushButton_3_clicked()
{
    QApplication::restoreOverrideCursor();
    // Going on loses nothing; only "abbrechen" itself stops the transfer.
    if (TransferQuestion::goOn(this, tr("Auftrag abbrechen..."),
                               tr("Möchten Sie die Übertragung wirklich abbrechen ?<br>Bisher übertragene Daten "
                                  "gehen dabei verloren !")))
        return;
    owner->cancelAsked(TransferMarker::CancelOrigin::Cart);
}

// ---- resume --------------------------------------------------------------------

void CartDialog::AuftragFortsetzen()
{
    // An instant transfer of the order still open: its payment box shows.
    const QString sofort = settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString();
    ui->gbSofortueberweisung->setVisible(!sofort.isEmpty());
    ui->gbSofortueberweisung_2->setVisible(!sofort.isEmpty());

    // The wizard cannot be left from here; the login reply, which enables
    // "Weiter", must not offer it either.
    orderPlaced = true;
    ui->stackedWidget->setCurrentWidget(ui->pageUpload);
    ui->ButtonNext->setEnabled(false);
    ui->ButtonBackClose->setEnabled(false);
    ui->ButtonNext->hide();
    ui->ButtonBackClose->hide();
    ui->ButtonAdd->hide();

    // The owner takes the page: it shows the settle that runs, or begins
    // settling the marked order. What the record says decides before
    // anything is asked; the server's order list decides the rest.
    owner->attach(this);
    showTransfer(false);
}
