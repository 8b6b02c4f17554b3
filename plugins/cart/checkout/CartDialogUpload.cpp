// The picture transfer of the order road: the upload list, the preparation
// task and the upload worker that the transfer page reports.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "HttpPutWorker.h"
#include "ProcessImageWorker.h"
#include "UploadList.h"

#include "TransferConfig.h"

#include <QDebug>
#include <QLabel>
#include <QTimer>
#include <QStandardPaths>
#include <QProgressBar>

namespace {

// The number of the transfer's job a worker reports for.
const char kJob[] = "kvTransferJob";
// The upload worker began sending (its pending files are the unsent ones).
const char kStarted[] = "kvUploadStarted";

} // namespace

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
    worker->setProperty(kJob, transfer.job());
    preparation = worker;
    // A new preparation sends every file of the new list.
    uploadWorker.clear();
    worker->execute(uploadFiles);
}

void CartDialog::BildProzessFinished()
{
    // Only the end of the current preparation counts; a stopped one
    // starts nothing.
    if (sender() && sender() != preparation.data())
        return;
    const int job = sender() ? sender()->property(kJob).toInt() : transfer.job();
    // The upload needs a token: without one the transfer logs in first.
    const bool loggedOut = token.isEmpty() && loginAvailable();
    applyTransfer(loggedOut ? TransferState::Event::PreparedLoggedOut : TransferState::Event::Prepared,
                  TransferState::kNotListed, job);
}

int CartDialog::uploadJobOf(QObject* reporter) const
{
    if (reporter && reporter != uploadWorker.data())
        return -2;
    return reporter ? reporter->property(kJob).toInt() : transfer.job();
}

void CartDialog::startUpload()
{
    // Files the previous worker of this list confirmed are not sent again
    // (the upload goes on after a new login).
    QList<HTTPInputFileElement> files = uploadFiles;
    if (auto* previous = qobject_cast<HttpPutWorker*>(uploadWorker.data())) {
        const int pending = int(previous->pendingFiles().size());
        if (previous->property(kStarted).toBool() && pending < files.size())
            files = files.mid(files.size() - pending);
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
    connect(upload, &HttpPutWorker::loginRefused, this, [this, upload](const QString& text) {
        if (upload != uploadWorker.data())
            return;
        qDebug().noquote() << "upload: login refused:" << text;
        token.clear();
        applyTransfer(TransferState::Event::LoggedOut, TransferState::kNotListed, upload->property(kJob).toInt());
    });
    connect(this, &CartDialog::CancelAuftrag, upload, &HttpPutWorker::cancel);
    upload->setProperty(kJob, transfer.job());
    uploadWorker = upload;
    upload->execute(files);
    upload->setProperty(kStarted, true);
}
