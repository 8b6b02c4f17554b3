// The picture transfer of the order road: the upload list, the preparation
// task and the upload worker that the transfer page reports.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "HttpPutWorker.h"
#include "ProcessImageWorker.h"
#include "UploadList.h"

#include "TransferConfig.h"

#include <QLabel>
#include <QTimer>
#include <QStandardPaths>
#include <QProgressBar>

void CartDialog::HTTPUpload()
{
    // "Images" is looked up now: it may have been made after the cart opened.
    imagesDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/Images"));
    uploadFiles = uploadlist::build(transferEntries(), preis, imagesDir);

    // The worker belongs to the cart's parent and outlives a closed cart;
    // its destruction waits for its task.
    auto* worker = new ProcessImageWorker(parent());
    connect(worker, &ProcessImageWorker::ProcessStarted, this, &CartDialog::BildProzessStart);
    connect(worker, &ProcessImageWorker::ProcessFinished, this, &CartDialog::BildProzessFinished);
    connect(worker, &ProcessImageWorker::ProcessProgress, this, &CartDialog::BildProcessProgress);
    // A picture the preparation could not read is not sent; the upload
    // refuses the order instead (it arrives before ProcessFinished).
    connect(worker, &ProcessImageWorker::PictureUnreadable, this, [this, worker](const QString& localPath) {
        if (preparation.data() != worker)
            return;
        for (HTTPInputFileElement& element : uploadFiles) {
            if (element.localPath == localPath)
                element.unreadable = true;
        }
    });
    connect(this, &CartDialog::TerminateBildProcess, worker, &ProcessImageWorker::terminate);
    preparation = worker;
    worker->execute(uploadFiles);
}

void CartDialog::BildProzessFinished()
{
    // Only the end of the current preparation counts; a stopped one
    // starts nothing.
    if (sender() && sender() != preparation.data())
        return;
    applyTransfer(TransferState::Event::Prepared);
}

void CartDialog::startUpload()
{
    // The upload needs a token. One lost with a failed re-login is asked
    // for again on the upload's rhythm until a login gives it.
    if (token.isEmpty() && loginAvailable()) {
        ui->lbUploadSpeedLabel->setText(tr("Anmeldung beim Server ..."));
        ui->labelPreload->show();
        Login();
        QTimer::singleShot(UploadTiming::current().repeatDelayMs, this, [this]() {
            if (transfer.phase() == TransferState::Uploading)
                startUpload();
        });
        return;
    }
    ui->gbUebertragen->setTitle(tr("Bilder übertragen"));
    ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setMaximum(100);
    ui->lbUploadSpeedLabel->setText(tr("Übertragung wird vorbereitet ..."));
    ui->labelPreload->show();

    auto* upload = new HttpPutWorker(this, apiUrl, token, HttpPutWorker::defaultTimeout());
    connect(upload, &HttpPutWorker::uploadProgressSignal, this,
            [this](qint64 sent, qint64 total) { SlotHttpUploadProgress(qulonglong(sent), qulonglong(total)); });
    connect(upload, &HttpPutWorker::finished, this, &CartDialog::handle_uploadresult);
    connect(upload, &HttpPutWorker::error, this, &CartDialog::handle_uploaderror);
    // A line gone silent shows as a wait for the connection; the upload goes
    // on and its next progress shows the speed again.
    connect(upload, &HttpPutWorker::connectionStalled, this, [this] {
        handle_uploaderror(QNetworkReply::TimeoutError,
                           tr("Seit einigen Sekunden werden keine Daten übertragen."), false);
    });
    connect(this, &CartDialog::CancelAuftrag, upload, &HttpPutWorker::cancel);
    upload->execute(uploadFiles);
}
