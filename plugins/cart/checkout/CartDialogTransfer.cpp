// The order road of the checkout wizard as the cart shows it: the order
// handed to the transfer owner, the resume of an unsettled transfer when the
// cart opens on it, and the transfer page during picture preparation,
// upload, confirmation and cancel.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "TransferMarker.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <utility>

namespace {

// What the page says while the upload begins: anew, or going on where it
// stopped (the pictures the server holds are not sent again).
QString uploadStartText(bool goesOn)
{
    return goesOn ? QCoreApplication::translate("CartDialog", "Die Übertragung wird fortgesetzt ...")
                  : QCoreApplication::translate("CartDialog", "Übertragung wird vorbereitet ...");
}

} // namespace

// ---- sending the order -------------------------------------------------------

bool CartDialog::SendAuftrag()
{
    // The order of the summary the customer confirmed goes to the transfer
    // owner (this cart is its view), which keeps it on disk before anything
    // is sent. One it refuses leaves the summary as it was.
    TransferOwner::Login login;
    login.user = gast ? gastUser : ui->edRegUsername->text();
    login.pass = gast ? gastPass : ui->edRegPasswort->text();
    login.token = token;
    login.guest = gast;
    orderPlaced = true;
    if (!owner->order(orderMap, cartOrders, login))
        orderPlaced = false;
    return orderPlaced;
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

// ---- transfer page -------------------------------------------------------------

void CartDialog::on_pushButton_3_clicked()
{
    QApplication::restoreOverrideCursor();
    // Going on loses nothing; only "abbrechen" itself stops the transfer.
    owner->askCancel();
}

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

void CartDialog::handle_uploaderror(QNetworkReply::NetworkError code, QString ErrorString)
{
    // Nothing is sent until the file goes again: the last speed and
    // remaining time no longer hold. A server that ended the connection
    // without an answer was reached: the page says so, and the network
    // library's words for it (the detail below the upload's sentence) would
    // only say it again, in English. Other connection and proxy failures
    // (codes below 200) wait for the connection, the rest for the server's
    // next try.
    // A time-out while the server held the whole file is its answer's
    // that did not come, not the connection's.
    const bool answerAwaited = std::exchange(uploadAwaitingAnswer, false);
    if (code == QNetworkReply::RemoteHostClosedError) {
        ui->lbErrorLabel->setText(ErrorString.section(QLatin1Char('\n'), 0, 0));
        ui->lbUploadSpeedLabel->setText(tr("Der Server hat die Verbindung ohne Antwort geschlossen."));
    } else {
        const bool connection = code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied
            && !(answerAwaited && code == QNetworkReply::TimeoutError);
        ui->lbErrorLabel->setText(ErrorString);
        ui->lbUploadSpeedLabel->setText(connection ? tr("Keine Verbindung zum Server, warte auf die Verbindung ...")
                                                   : tr("Warte auf den nächsten Versuch ..."));
    }
    ui->lbErrorLabel->setVisible(true);
    ui->lbRestdauerLabel->setText(tr("Restdauer: unbekannt"));
    ui->labelPreload->show();
    uploadWaiting = true;
    uploadClock.invalidate();
}

void CartDialog::showUploadWait(QNetworkReply::NetworkError code, const QString& text)
{
    handle_uploaderror(code, text);
}

void CartDialog::showUploadAwaitingAnswer()
{
    // Every byte of the file is at the server: the page waits for its
    // answer, not for the connection. Once the next file goes, the speed
    // is measured from there.
    ui->lbErrorLabel->hide();
    ui->lbUploadSpeedLabel->setText(tr("Die Datei ist beim Server angekommen, warte auf seine Antwort ..."));
    // Nothing moves meanwhile: the last figure no longer holds.
    ui->lbRestdauerLabel->setText(tr("Restdauer: unbekannt"));
    ui->labelPreload->show();
    uploadAwaitingAnswer = true;
    uploadWaiting = true;
}

void CartDialog::showPreparationStarted()
{
    BildProzessStart();
}

void CartDialog::showPreparationProgress(int processed, int total)
{
    BildProcessProgress(processed, total);
}

void CartDialog::showUploadStarting()
{
    // An upload that goes on where it stopped (after a new login or a
    // refused cancel) keeps its figure: the pictures the server holds are
    // not sent again.
    const bool goesOn = owner->uploadGoesOn();
    ui->gbUebertragen->setTitle(tr("Bilder übertragen"));
    if (!goesOn)
        ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->setFormat(QStringLiteral("%p%"));
    ui->progressBar->setMaximum(100);
    ui->lbUploadSpeedLabel->setText(uploadStartText(goesOn));
    ui->labelPreload->show();
    // A pause before (a cancel that held the upload) is no part of the
    // speed.
    uploadSampleAnew = true;
    uploadAwaitingAnswer = false;
}

void CartDialog::showUploadProgress(qint64 sent, qint64 total)
{
    SlotHttpUploadProgress(qulonglong(sent), qulonglong(total));
}

QWidget* CartDialog::transferWidget()
{
    return this;
}

void CartDialog::showTransferDone()
{
    emit DeleteAllSignal();
    const int index = ui->stackedWidget->currentIndex();
    if (index < ui->stackedWidget->count())
        ui->stackedWidget->setCurrentIndex(index + 1);
}

void CartDialog::closeTransferView()
{
    close();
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
    uploadAwaitingAnswer = false;
    if (uploadWaiting) {
        // Sending again after a wait.
        uploadWaiting = false;
        uploadSampleAnew = true;
        ui->lbUploadSpeedLabel->setText(tr("Übertragung läuft wieder ..."));
    }
    if (std::exchange(uploadSampleAnew, false) || qint64(sent) == uploadBytesAtSample) {
        // The speed is measured from here on. While the figure stands (a
        // file sent again from its start, until it passes what was shown)
        // each report begins the sample anew: the seconds before the figure
        // moves again are no part of the line's speed.
        uploadBytesAtSample = qint64(sent);
        uploadClock.invalidate();
    }
    if (!uploadClock.isValid())
        uploadClock.start();
    const qint64 elapsed = uploadClock.elapsed();
    if (elapsed <= 1000)
        return;

    const quint64 ms = quint64(elapsed);
    const quint64 lastSent = quint64(uploadBytesAtSample);
    // At or past the total (the form data around the last file) nothing is
    // left to send: the labels keep what they said.
    if (ms > 0 && sent < total && sent != lastSent) {
        // Unsigned arithmetic: a file sent again makes the difference wrap
        // to a huge rate, which the "Tb" test below keeps off the labels.
        const quint64 delta = quint64(sent) - lastSent;
        const quint64 rate = delta / ms * 8000;
        const QString rateText = sizeFormat(rate, false);
        if (!rateText.contains(QLatin1String("Tb"))) {
            ui->lbUploadSpeedLabel->setText(tr("Übertragungsgeschwindigkeit : %1/s").arg(rateText));
            if (delta >= ms) {
                // The hours as many as there are (a day and more included).
                const quint64 remainingS = (quint64(total) - quint64(sent)) / (delta / ms) / 1000;
                const auto twoDigits = [](quint64 value) {
                    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
                };
                ui->lbRestdauerLabel->setText(tr("Restdauer bei %1/s ca. : %2 Stunden %3 Minuten %4 Sekunden")
                                                  .arg(rateText, twoDigits(remainingS / 3600),
                                                       twoDigits(remainingS / 60 % 60), twoDigits(remainingS % 60)));
            }
        }
    }
    uploadBytesAtSample = qint64(sent);
    uploadClock.restart();
}

// ---- what the transfer owner shows ----------------------------------------------

void CartDialog::showTransfer(bool leftUpload)
{
    if (!formBuilt)
        return;
    if (leftUpload) {
        // What the upload last said (a silent line, the next try) no
        // longer holds once it has stopped.
        ui->lbErrorLabel->hide();
        uploadWaiting = false;
        uploadAwaitingAnswer = false;
        errorLineWithoutReason = false;
    } else if (owner->phase() == TransferState::WaitingToRetry || errorLineWithoutReason) {
        // Into and out of the wait, whose state line names the reason.
        showTransferErrorLine();
    }
    showTransferState();
}

void CartDialog::showTransferFailure()
{
    if (formBuilt)
        showTransferErrorLine();
}

void CartDialog::showTransferErrorLine()
{
    // While the order list waits to be asked again, the state line names
    // why: the error line adds only the technical text or the server's
    // words. The customer reads each fact once.
    errorLineWithoutReason = owner->phase() == TransferState::WaitingToRetry;
    QStringList lines;
    if (!owner->failure().isEmpty() && !errorLineWithoutReason)
        lines.append(owner->failure());
    if (!owner->failureDetail().isEmpty())
        lines.append(owner->failureDetail());
    const QString text = lines.join(QLatin1Char('\n'));
    ui->lbErrorLabel->setText(text);
    ui->lbErrorLabel->setVisible(!text.isEmpty());
}

void CartDialog::showTransferState()
{
    if (const QString held = owner->customerHold(); !held.isEmpty()) {
        // The order is another customer's than the one logged in: nothing of
        // it runs or can be cancelled here, and the page says whose it is.
        ui->pushButton_3->setEnabled(false);
        ui->progressBar->hide();
        ui->labelPreload->hide();
        ui->lbRestdauerLabel->clear();
        ui->lbUploadSpeedLabel->setText(held);
        return;
    }
    const TransferState& state = owner->state();
    const TransferState::Phase phase = state.phase();
    const bool entered = shownPhase != phase;
    ui->pushButton_3->setEnabled(state.cancelOffered());
    showTransferProgress();
    if ((phase == TransferState::Preparing || phase == TransferState::Uploading) && entered) {
        // Until the preparation or the upload writes its own texts, the page
        // says what comes, not the step before (a box may come first).
        ui->lbUploadSpeedLabel->setText(
            phase == TransferState::Uploading
                ? uploadStartText(owner->uploadGoesOn())
                : state.pageText(owner->nextTry()));
        ui->lbRestdauerLabel->clear();
        ui->labelPreload->setVisible(phase == TransferState::Uploading);
        return;
    }
    // The preparation and the upload write their own texts.
    if (phase == TransferState::Idle || phase == TransferState::Preparing || phase == TransferState::Uploading)
        return;
    // What holds is said before any box tells it: also the order that is
    // confirmed or cancelled (the cart closes or moves on after the box).
    ui->lbUploadSpeedLabel->setText(state.pageText(owner->nextTry()));
    ui->lbRestdauerLabel->clear();
    const bool waiting = phase != TransferState::NotCreated && phase != TransferState::Halted
        && phase != TransferState::LoginRefused && phase != TransferState::NotReleased && !state.isFinal();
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
    const TransferState& state = owner->state();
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
        if (TransferMarker::picturesArrived(owner->orderId()))
            percent(100);
        else
            bar->hide();
    }
    // The other states keep what the bar shows.
}

