// The picture transfer of the order road: the upload list, and the
// preparation task and the upload worker that the transfer runs and the
// transfer page reports.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "UploadList.h"

#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>

void CartDialog::HTTPUpload()
{
    // "Images" is looked up now: it may have been made after the cart opened.
    imagesDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images"));
    uploadFiles = uploadlist::build(transferEntries(), preis, imagesDir);

    // The worker belongs to the cart's parent and outlives a closed cart;
    // the transfer stops it and takes only its reports.
    transfer->prepare(uploadFiles, parent());
}

void CartDialog::BildProzessFinished()
{
    preparationDone(transfer->state().job());
}

void CartDialog::preparationDone(int job)
{
    // The upload needs a token: without one the transfer logs in first.
    const bool loggedOut = token.isEmpty() && loginAvailable();
    transfer->report(job, loggedOut ? TransferState::Event::PreparedLoggedOut : TransferState::Event::Prepared);
}

void CartDialog::startUpload()
{
    ui->gbUebertragen->setTitle(tr("Bilder übertragen"));
    ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setMaximum(100);
    ui->lbUploadSpeedLabel->setText(tr("Übertragung wird vorbereitet ..."));
    ui->labelPreload->show();

    transfer->upload(token, uploadFiles);
}
