// The order road of the checkout wizard: sending the order, the transfer
// page during picture preparation and upload, the confirmation of a
// finished transfer and the replies of these requests.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "Crypto.h"
#include "HttpRequestWorker.h"
#include "LogMasking.h"
#include "TransferConfig.h"
#include "TransferMarker.h"
#include "WholeFile.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTime>

#include <utility>

namespace {

const QString kAuftragNeu = QStringLiteral("kv5auftragneu");
const QString kFinishUpload = QStringLiteral("kv5finishUpload");
const QString kStorno = QStringLiteral("kv5storno");
const QString kAuftragsliste = QStringLiteral("kv5auftragsliste");

} // namespace

// ---- sending the order -------------------------------------------------------

void CartDialog::placeAuftrag()
{
    // A resumed order that the server never got is created again with the
    // same id, the document it was sent with and the moment it was placed;
    // a new one with the document of the summary the customer confirmed.
    if (!transferDocument.isEmpty())
        orderMap.insert(QStringLiteral("data"), transferDocument);
    const qint64 placed = transferDocument.isEmpty() ? 0 : TransferMarker::placedAt();
    orderMap.insert(QStringLiteral("ProductName"), QStringLiteral("KalvoraV5"));
    orderMap.insert(QStringLiteral("Date"), placed > 0 ? placed : QDateTime::currentSecsSinceEpoch());
    orderMap.insert(QStringLiteral("action"), kAuftragNeu);
    if (paymentTestmode)
        orderMap.insert(QStringLiteral("testmode"), true);
}

void CartDialog::SendAuftrag()
{
    // The order map was placed and kept on disk with the marker (Mark)
    // before this request leaves.
    QSettings debug;
    const bool toFile = debug.value(QStringLiteral("Debug/SendToFile"), QStringLiteral("false")).toBool();
    if (!toFile) {
        transfer->send(orderMap, OrderApiTiming::current().submissionMs);
        return;
    }
    // Nothing reaches the server: no transfer is marked.
    markTransfer(false);

    // The order goes into a file instead of to the server; the credentials
    // it carries are masked and the file is the owner's alone.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath(QStringLiteral("Orders"));
    data.mkpath(QStringLiteral("Data"));
    kvfile::WriteOptions options;
    options.permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QString error;
    if (!kvfile::writeWholeFile(data.filePath(QStringLiteral("Data/SendOrder.json")),
                                kvnet::maskedJson(QJsonDocument::fromVariant(orderMap)), &error, options))
        qWarning().noquote() << error;
}

// ---- transfer page -------------------------------------------------------------

void CartDialog::BildProzessStart()
{
    ui->gbUebertragen->setTitle(tr("Bilder vorbereiten"));
    ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->setFormat(QString());
    ui->lbUploadSpeedLabel->setText(tr("Bilder werden vorbereitet ..."));
    ui->labelPreload->hide();
}

void CartDialog::BildProcessProgress(int Processed, int Total)
{
    ui->progressBar->setFormat(tr("Bild %v von %m"));
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(Total);
    ui->progressBar->setValue(Processed);
}

void CartDialog::handle_uploaderror(QNetworkReply::NetworkError code, QString ErrorString, bool ShowMessage)
{
    // Only the transfer's current upload reports here.
    if (!ShowMessage) {
        ui->lbErrorLabel->setText(ErrorString);
        ui->lbErrorLabel->setVisible(true);
        // Nothing is sent until the file goes again: the last speed and
        // remaining time no longer hold. Connection and proxy failures
        // (codes below 200) wait for the connection, the others for the
        // server's next try.
        const bool connection = code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
        ui->lbUploadSpeedLabel->setText(connection ? tr("Keine Verbindung zum Server, warte auf die Verbindung ...")
                                                   : tr("Warte auf den nächsten Versuch ..."));
        ui->lbRestdauerLabel->setText(tr("Restdauer: unbekannt"));
        ui->labelPreload->show();
        uploadWaiting = true;
        uploadClock.invalidate();
        return;
    }
    // The page says that the transfer stopped before the box tells why:
    // what the upload last wrote no longer holds behind it.
    transfer->post(TransferState::Event::UploadGaveUp);
    // The message may carry a technical detail on a line of its own.
    QMessageBox::warning(this, tr("Fehler"),
                         tr("Fehler bei der Übertragung<br>Meldung : %1<br>Bitte versuchen sie es später noch einmal.")
                             .arg(ErrorString.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>"))),
                         QMessageBox::Ok);
}

void CartDialog::handle_uploadresult()
{
    uploadDone(transfer->state().job());
}

void CartDialog::uploadDone(int job)
{
    // The report of an upload that was stopped or replaced counts for
    // nothing, on the page and on disk.
    if (transfer->phase() != TransferState::Uploading || job != transfer->state().job())
        return;
    ui->lbErrorLabel->hide();
    // The server confirmed every picture: a cart opened later shows them
    // as transferred while it asks for the order's state. Only the display
    // rests on it: a failed write is said and the transfer goes on.
    QString error;
    if (TransferMarker::recordState() == TransferMarker::RecordState::Usable
        && !TransferMarker::setPicturesArrived(true, &error))
        qWarning().noquote() << error;
    transfer->report(job, TransferState::Event::Uploaded);
    emptyTmpFolder();
}

void CartDialog::emptyTmpFolder()
{
    // The prepared files are no longer needed; a file that cannot be
    // removed ends the emptying after three failures.
    int failures = 0;
    while (failures < 3) {
        const QFileInfoList files = tmpDir.entryInfoList(QDir::Files, QDir::Time);
        if (files.isEmpty())
            break;
        if (!QFile::remove(files.last().absoluteFilePath()))
            ++failures;
    }
}

void CartDialog::addTransferCredentials(QVariantMap& body) const
{
    OrderApiRequest::addCredentials(body, token, crypto->encryptAES(user, apiKey, apiIv),
                                    crypto->encryptAES(pass, apiKey, apiIv));
}

void CartDialog::AuftragBestaetigen()
{
    QVariantMap body = OrderApiRequest::envelope(kFinishUpload);
    if (paymentTestmode)
        body.insert(QStringLiteral("testmode"), true);
    body.insert(QStringLiteral("Unique"), orderMap.value(QStringLiteral("Unique")));
    addTransferCredentials(body);

    const QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    const QString typ = data.value(QStringLiteral("paymenttyp")).toString();
    if (typ == QLatin1String("paypal")) {
        const QVariantMap paypal = data.value(QStringLiteral("paypal")).toMap();
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("paypal"),
                                 QVariantMap{{QStringLiteral("AuthorizationID"),
                                              paypal.value(QStringLiteral("AuthorizationID")).toString()},
                                             {QStringLiteral("paymentID"),
                                              paypal.value(QStringLiteral("paymentID")).toString()}}}});
    } else if (typ == QLatin1String("sofort")) {
        body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("sofort"), true}});
    } else if (typ == QLatin1String("stripe")) {
        const QVariantMap stripe = data.value(QStringLiteral("stripe")).toMap();
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("stripe"),
                                 QVariantMap{{QStringLiteral("session"),
                                              stripe.value(QStringLiteral("session")).toString()},
                                             {QStringLiteral("paymentintent"),
                                              stripe.value(QStringLiteral("paymentintent")).toString()}}}});
    }
    qDebug().noquote() << "kv5finishUpload:" << kvnet::maskedJson(QJsonDocument::fromVariant(body));
    transfer->send(body, OrderApiTiming::current().requestMs);
}

void CartDialog::AuftragStatusAbfragen()
{
    QVariantMap body = OrderApiOrderList::request();
    addTransferCredentials(body);
    transfer->send(body, OrderApiTiming::current().requestMs);
}

void CartDialog::reportOrderComplete()
{
    QMessageBox::information(this, tr("Auftrag vollständig"),
                             tr("Ihr Auftrag wurde bereits vollständig übertragen und ist bei uns eingegangen."),
                             QMessageBox::Ok);
}

// ---- progress ------------------------------------------------------------------

QString CartDialog::sizeFormat(quint64 count, bool bytes)
{
    static const char* const byteUnits[] = {"KB", "MB", "GB", "TB"};
    static const char* const bitUnits[] = {"Kb", "Mb", "Gb", "Tb"};
    const char* const* units = bytes ? byteUnits : bitUnits;
    double value = double(count);
    QString unit = QStringLiteral("byte(s)");
    if (count >= 1024) {
        for (int i = 0; i < 4; ++i) {
            unit = QString::fromLatin1(units[i]);
            value /= 1024.0;
            if (value < 1024.0)
                break;
        }
    }
    return QString::number(value, 'f', 2) + QLatin1Char(' ') + unit;
}

void CartDialog::SlotHttpUploadProgress(qulonglong sent, qulonglong total)
{
    ui->lbErrorLabel->hide();
    ui->labelPreload->hide();
    if (total == 0) {
        ui->progressBar->setValue(0);
    } else {
        const quint64 percent = quint64(sent) * 100 / quint64(total);
        // Above 100 (the form data around the last file) keeps the bar.
        if (percent <= 100)
            ui->progressBar->setValue(int(percent));
    }
    if (uploadWaiting) {
        // Sending again after a wait: the speed is measured from here on.
        uploadWaiting = false;
        uploadBytesAtSample = qint64(sent);
        ui->lbUploadSpeedLabel->setText(tr("Übertragung läuft wieder ..."));
    }
    if (!uploadClock.isValid())
        uploadClock.start();
    const qint64 elapsed = uploadClock.elapsed();
    if (elapsed <= 1000)
        return;

    const quint64 ms = quint64(elapsed);
    const quint64 lastSent = quint64(uploadBytesAtSample);
    if (ms > 0 && sent != total && sent != lastSent) {
        // Unsigned arithmetic: a file sent again makes the difference wrap
        // to a huge rate, which the "Tb" test below keeps off the labels.
        const quint64 delta = quint64(sent) - lastSent;
        const quint64 rate = delta / ms * 8000;
        const QString rateText = sizeFormat(rate, false);
        if (!rateText.contains(QLatin1String("Tb"))) {
            ui->lbUploadSpeedLabel->setText(tr("Übertragungsgeschwindigkeit : %1/s").arg(rateText));
            if (delta >= ms) {
                const quint64 remainingMs = (quint64(total) - quint64(sent)) / (delta / ms);
                const QTime left = QTime(0, 0).addMSecs(int(remainingMs % (24ull * 3600 * 1000)));
                ui->lbRestdauerLabel->setText(tr("Restdauer bei %1/s ca. : %2 Stunden %3 Minuten %4 Sekunden")
                                                  .arg(rateText, left.toString(QStringLiteral("hh")),
                                                       left.toString(QStringLiteral("mm")),
                                                       left.toString(QStringLiteral("ss"))));
            }
        }
    }
    uploadBytesAtSample = qint64(sent);
    uploadClock.restart();
}

// ---- replies -------------------------------------------------------------------

bool CartDialog::isTransferAction(const QString& action)
{
    return action == kAuftragNeu || action == kFinishUpload || action == kStorno || action == kAuftragsliste;
}

void CartDialog::showTransfer(bool leftUpload)
{
    if (!formBuilt)
        return;
    if (leftUpload) {
        // What the upload last said (a silent line, the next try) no
        // longer holds once it has stopped.
        ui->lbErrorLabel->hide();
        uploadWaiting = false;
        errorLineWithoutReason = false;
    } else if (transfer->phase() == TransferState::WaitingToRetry || errorLineWithoutReason) {
        // Into and out of the wait, whose state line names the reason.
        showTransferErrorLine();
    }
    showTransferState();
}

void CartDialog::showTransferFailure(const QString& reason, const QString& detail)
{
    transferFailure = reason;
    transferFailureDetail = detail;
    showTransferErrorLine();
}

void CartDialog::showTransferErrorLine()
{
    // While the order list waits to be asked again, the state line names
    // why: the error line adds only the technical text or the server's
    // words. The customer reads each fact once.
    errorLineWithoutReason = transfer->phase() == TransferState::WaitingToRetry;
    QStringList lines;
    if (!transferFailure.isEmpty() && !errorLineWithoutReason)
        lines.append(transferFailure);
    if (!transferFailureDetail.isEmpty())
        lines.append(transferFailureDetail);
    const QString text = lines.join(QLatin1Char('\n'));
    ui->lbErrorLabel->setText(text);
    ui->lbErrorLabel->setVisible(!text.isEmpty());
}

bool CartDialog::runTransferCommand(TransferState::Command command)
{
    using Command = TransferState::Command;
    // A step the transfer rests on that could not be written: the page says
    // so, and nothing after it runs.
    QString error;
    const auto kept = [this, &error](bool written) {
        if (!written)
            showTransferFailure(tr("Der Stand der Übertragung konnte nicht gespeichert werden."), error);
        return written;
    };
    switch (command) {
    case Command::Mark:
        if (!kept(markTransfer(true, &error)))
            return false;
        break;
    case Command::Unmark:
        markTransfer(false);
        break;
    case Command::SendCreate:
        SendAuftrag();
        break;
    case Command::DropCancel:
        if (!kept(TransferMarker::dropCancelWish(&error)))
            return false;
        break;
    case Command::GiveBack:
        giveBackOrders();
        break;
    case Command::SendRelease:
        releaseHeldPayment();
        break;
    case Command::KeepForLater:
        keepForLater();
        break;
    case Command::Prepare:
        HTTPUpload();
        break;
    case Command::Upload:
        startUpload();
        break;
    case Command::SendConfirm:
        AuftragBestaetigen();
        break;
    case Command::SendCancel:
        StornoAuftrag();
        break;
    case Command::AskState:
        AuftragStatusAbfragen();
        break;
    case Command::ArmRetry:
    case Command::Relogin:
    case Command::AwaitLogin:
        // The transfer's own.
        break;
    case Command::StopPreparation:
        emit TerminateBildProcess();
        break;
    case Command::StopUpload:
        emit CancelAuftrag();
        break;
    case Command::FinishConfirmed:
        finishConfirmedTransfer();
        break;
    case Command::FinishCancelled:
        finishCancelledTransfer();
        break;
    case Command::TellComplete:
        reportOrderComplete();
        if (transfer->state().unattended())
            close();
        break;
    case Command::TellCancelTooLate:
        QMessageBox::information(this, tr("Auftrag vollständig"),
                                 tr("Ihr Auftrag war bereits vollständig übertragen und ist bei uns eingegangen, bevor "
                                    "er storniert werden konnte. Er wird wie bestellt ausgeführt."),
                                 QMessageBox::Ok);
        if (transfer->state().unattended())
            close();
        break;
    case Command::TellServerCancelled:
        QMessageBox::information(this, tr("Auftrag storniert"),
                                 tr("Dieser Auftrag ist bei uns bereits storniert. Die Übertragung wird beendet; Ihre "
                                    "Bilder bleiben im Warenkorb."),
                                 QMessageBox::Ok);
        break;
    case Command::TellCancelSent:
        QMessageBox::information(this, tr("Auftrag storniert"),
                                 cancelOrigin == TransferMarker::CancelOrigin::Cart
                                     ? tr("Ihr letzter Auftrag ist storniert, wie Sie es im Warenkorb gewünscht "
                                          "haben. Ihre Bilder bleiben im Warenkorb.")
                                     : tr("Ihr letzter Auftrag ist storniert, wie Sie es beim Programmstart "
                                          "gewünscht haben. Ihre Bilder bleiben im Warenkorb."),
                                 QMessageBox::Ok);
        break;
    case Command::TellCreationRefused:
        QMessageBox::warning(this, tr("Fehler"),
                             tr("Der Auftrag konnte nicht übertragen werden. (%1)").arg(transfer->detail().toHtmlEscaped()),
                             QMessageBox::Ok);
        break;
    case Command::TellConfirmRefused:
        QMessageBox::warning(this, tr("Fehler"),
                             tr("Der Auftrag konnte nicht übertragen werden. Fehler beim abschließen des Uploads."),
                             QMessageBox::Ok);
        break;
    case Command::TellRefusedAgain:
        if (!transfer->detail().isEmpty())
            OrderApiMessages::show(this, OrderApiMessages::unknownCode(transfer->detail()));
        break;
    case Command::CloseKept:
        QMessageBox::information(this, tr("Auftrag abbrechen"), transfer->state().closeKeptText(), QMessageBox::Ok);
        emit CancelAuftrag();
        close();
        break;
    case Command::TellCancelRefused: {
        QMessageBox box(QMessageBox::Warning, tr("Fehler"),
                        tr("Der Auftrag konnte nicht storniert werden. Die Übertragung wird fortgesetzt."),
                        QMessageBox::Ok, this);
        if (!transfer->detail().isEmpty())
            box.setInformativeText(transfer->detail());
        box.setTextFormat(Qt::PlainText);
        box.exec();
        break;
    }
    }
    return true;
}

void CartDialog::showTransferState()
{
    const TransferState::Phase phase = transfer->phase();
    const bool entered = shownPhase != phase;
    ui->pushButton_3->setEnabled(transfer->state().cancelOffered());
    showTransferProgress();
    if (phase == TransferState::Preparing && entered) {
        // Until the preparation writes its own texts, the page says what
        // comes, not the step before (a box may come first).
        ui->lbUploadSpeedLabel->setText(transfer->state().pageText(UploadTiming::seconds(UploadTiming::current().repeatDelayMs)));
        ui->lbRestdauerLabel->clear();
        ui->labelPreload->hide();
        return;
    }
    // The preparation and the upload write their own texts.
    if (phase == TransferState::Idle || phase == TransferState::Preparing || phase == TransferState::Uploading
        || phase == TransferState::Confirmed || phase == TransferState::Cancelled)
        return;
    ui->lbUploadSpeedLabel->setText(transfer->state().pageText(UploadTiming::seconds(UploadTiming::current().repeatDelayMs)));
    ui->lbRestdauerLabel->clear();
    const bool waiting = phase != TransferState::NotCreated && phase != TransferState::Halted
        && phase != TransferState::LoginRefused && phase != TransferState::NotReleased;
    ui->labelPreload->setVisible(waiting);
}

void CartDialog::showTransferProgress()
{
    QProgressBar* bar = ui->progressBar;
    const auto percent = [bar](int value) {
        bar->setRange(0, 100);
        bar->setFormat(QStringLiteral("%p%"));
        bar->setValue(value);
        bar->show();
    };
    const TransferState& state = transfer->state();
    // What a state says of the pictures holds from its start; the
    // preparation and the upload report their own figures meanwhile.
    const bool entered = std::exchange(shownPhase, state.phase()) != state.phase();
    switch (state.phase()) {
    case TransferState::Creating:
        // The server holds no picture of an order it is creating.
        if (entered)
            percent(0);
        return;
    case TransferState::Confirming:
    case TransferState::Confirmed:
        // Every picture arrived.
        if (entered)
            percent(100);
        return;
    case TransferState::Preparing:
        // No figure until the preparation counts its pictures ("Bild %v
        // von %m"); the upload sets its own ("%p%").
        if (entered) {
            bar->setValue(bar->minimum());
            bar->setFormat(QString());
        }
        bar->show();
        return;
    case TransferState::Uploading:
        bar->show();
        return;
    default:
        break;
    }
    if (state.orderStateUnknown()) {
        // The pictures are there when the server confirmed every one of
        // them, also to the cart of an earlier opening; otherwise nothing
        // is known until the order list answers, and the bar shows no
        // figure at all (the waiting animation below says that the page
        // waits).
        if (TransferMarker::picturesArrived(orderMap.value(QStringLiteral("Unique")).toString()))
            percent(100);
        else
            bar->hide();
    }
    // The other states keep what the bar shows.
}

bool CartDialog::markTransfer(bool marked, QString* error)
{
    if (!marked) {
        QString failure;
        const bool cleared = TransferMarker::clear(&failure);
        if (!cleared)
            QMessageBox::warning(this, tr("Fehler"), failure, QMessageBox::Ok);
        if (error)
            *error = failure;
        transferDocument.clear();
        return cleared;
    }
    if (transfer->phase() != TransferState::Creating) {
        // The upload begins anew: the record no longer says the pictures
        // arrived. A record that cannot be read is left as it is; what the
        // server holds settles its order.
        if (TransferMarker::recordState() != TransferMarker::RecordState::Usable)
            return true;
        return TransferMarker::setPicturesArrived(false, error);
    }
    // The order created now carries every entry of the cart; a transfer
    // that began before keeps the files it began with.
    if (transferFiles.isEmpty()) {
        for (const CartOrderStruct& entry : cartOrders) {
            if (!entry.OrderFile.isEmpty())
                transferFiles.insert(QFileInfo(entry.OrderFile).fileName(),
                                     TransferMarker::fingerprint(entry.OrderFile));
        }
    }
    // The order as it is sent, with the moment it is placed, is on disk
    // before the request leaves: a reply that gets lost is settled later
    // with what the server holds, and nothing is sent that is not kept.
    placeAuftrag();
    const QVariantMap document = orderMap.value(QStringLiteral("data")).toMap();
    if (!TransferMarker::begin(orderMap.value(QStringLiteral("Unique")).toString(), document,
                               orderMap.value(QStringLiteral("Date")).toLongLong(), transferFiles, error))
        return false;
    transferDocument = document;
    return true;
}

QList<CartOrderStruct> CartDialog::transferEntries() const
{
    if (transferFiles.isEmpty())
        return cartOrders;
    // A file of the transfer changed since still holds the pictures the
    // server waits for; it goes with them.
    QList<CartOrderStruct> entries;
    for (const CartOrderStruct& entry : cartOrders) {
        if (!entry.OrderFile.isEmpty() && carriesOrderFile(entry.OrderFile))
            entries.append(entry);
    }
    return entries;
}
