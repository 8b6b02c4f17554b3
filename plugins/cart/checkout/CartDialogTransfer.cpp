// The order road of the checkout wizard: sending the order, the transfer
// page during picture preparation and upload, the confirmation of a
// finished transfer and the replies of these requests.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "Crypto.h"
#include "HttpRequestWorker.h"
#include "LogMasking.h"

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

void CartDialog::SendAuftrag()
{
    orderMap.insert(QStringLiteral("ProductName"), QStringLiteral("KalvoraV5"));
    orderMap.insert(QStringLiteral("Date"), QDateTime::currentSecsSinceEpoch());
    orderMap.insert(QStringLiteral("action"), kAuftragNeu);
    if (paymentTestmode)
        orderMap.insert(QStringLiteral("testmode"), true);

    QSettings debug;
    const bool toFile = debug.value(QStringLiteral("Debug/SendToFile"), QStringLiteral("false")).toBool();
    if (!toFile) {
        sendOrderApi(orderMap, OrderApiTiming::current().submissionMs);
        return;
    }

    // The order goes into a file instead of to the server; the credentials
    // it carries are masked and the file is the owner's alone.
    QDir data(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    data.mkpath(QStringLiteral("Orders"));
    data.mkpath(QStringLiteral("Data"));
    QSaveFile file(data.filePath(QStringLiteral("Data/SendOrder.json")));
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(kvnet::maskedJson(QJsonDocument::fromVariant(orderMap)));
    file.commit();
}

// ---- transfer page -------------------------------------------------------------

void CartDialog::BildProzessStart()
{
    ui->gbUebertragen->setTitle(QStringLiteral("Bilder vorbereiten"));
    ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->setFormat(QString());
    ui->lbUploadSpeedLabel->setText(QStringLiteral("Bilder werden vorbereitet ..."));
    ui->labelPreload->hide();
}

void CartDialog::BildProcessProgress(int Processed, int Total)
{
    ui->progressBar->setFormat(QStringLiteral("Bild %v von %m"));
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(Total);
    ui->progressBar->setValue(Processed);
}

void CartDialog::handle_uploaderror(QNetworkReply::NetworkError code, QString ErrorString, bool ShowMessage)
{
    if (!ShowMessage) {
        ui->lbErrorLabel->setText(ErrorString);
        ui->lbErrorLabel->setVisible(true);
        // Nothing is sent until the file goes again: the last speed and
        // remaining time no longer hold. Connection and proxy failures
        // (codes below 200) wait for the connection, the others for the
        // server's next try.
        const bool connection = code > QNetworkReply::NoError && code < QNetworkReply::ContentAccessDenied;
        ui->lbUploadSpeedLabel->setText(connection ? QStringLiteral("Keine Verbindung zum Server, warte auf die "
                                                                    "Verbindung ...")
                                                   : QStringLiteral("Warte auf den nächsten Versuch ..."));
        ui->lbRestdauerLabel->setText(QStringLiteral("Restdauer: unbekannt"));
        ui->labelPreload->show();
        uploadWaiting = true;
        uploadClock.invalidate();
        return;
    }
    QMessageBox::warning(this, QStringLiteral("Fehler"),
                         QStringLiteral("Fehler bei der Übertragung<br>Meldung : ") + ErrorString.toHtmlEscaped()
                             + QStringLiteral("<br>Bitte versuchen sie es später noch einmal."),
                         QMessageBox::Ok);
}

void CartDialog::handle_uploadresult()
{
    ui->lbErrorLabel->hide();
    AuftragBestaetigen();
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
    stateRequest = kFinishUpload;
    sendOrderApi(body, OrderApiTiming::current().requestMs);
}

void CartDialog::AuftragStatusAbfragen()
{
    QVariantMap body = OrderApiOrderList::request();
    addTransferCredentials(body);
    stateRequest = kAuftragsliste;
    sendOrderApi(body, OrderApiTiming::current().requestMs);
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
        ui->lbUploadSpeedLabel->setText(QStringLiteral("Übertragung läuft wieder ..."));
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
            ui->lbUploadSpeedLabel->setText(QStringLiteral("Übertragungsgeschwindigkeit : ") + rateText
                                            + QStringLiteral("/s"));
            if (delta >= ms) {
                const quint64 remainingMs = (quint64(total) - quint64(sent)) / (delta / ms);
                const QTime left = QTime(0, 0).addMSecs(int(remainingMs % (24ull * 3600 * 1000)));
                ui->lbRestdauerLabel->setText(
                    QStringLiteral("Restdauer bei ") + rateText + QStringLiteral("/s ca. : ")
                    + left.toString(QStringLiteral("hh")) + QStringLiteral(" Stunden ")
                    + left.toString(QStringLiteral("mm")) + QStringLiteral(" Minuten ")
                    + left.toString(QStringLiteral("ss")) + QStringLiteral(" Sekunden"));
            }
        }
    }
    uploadBytesAtSample = qint64(sent);
    uploadClock.restart();
}

// ---- replies -------------------------------------------------------------------

bool CartDialog::handleTransferReply(const QString& sent, const QVariantMap& reply)
{
    if (sent == kAuftragNeu) {
        if (reply.value(QStringLiteral("success")).toBool()) {
            // The order exists at the server from now on: a transfer that
            // ends during the preparation is offered for resuming or
            // cancelling at the next start.
            settings.setValue(QStringLiteral("Auftrag/AID"), orderMap.value(QStringLiteral("Unique")).toString());
            settings.sync();
            HTTPUpload();
            return true;
        }
        const QVariant errors = reply.value(QStringLiteral("errors"));
        const QString detail = errors.toBool() ? errors.toString() : QString();
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Der Auftrag konnte nicht übertragen werden. (") + detail.toHtmlEscaped()
                                 + QLatin1Char(')'),
                             QMessageBox::Ok);
        return true;
    }
    if (sent == kFinishUpload) {
        stateRequest.clear();
        const bool cancel = std::exchange(cancelWanted, false);
        if (reply.value(QStringLiteral("status")).toBool()) {
            finishConfirmedTransfer();
            // The customer asked to cancel while the confirmation was on its
            // way: a confirmed order is not cancelled.
            if (cancel)
                reportOrderComplete();
            return true;
        }
        if (cancel) {
            StornoAuftrag();
            return true;
        }
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Der Auftrag konnte nicht übertragen werden. Fehler beim abschließen "
                                            "des Uploads."),
                             QMessageBox::Ok);
        return true;
    }
    if (sent == kAuftragsliste) {
        // Only an order the server still holds open is resumed or cancelled;
        // one it holds complete lost its confirmation on the way and is
        // finished here as a confirmed transfer is.
        stateRequest.clear();
        stateUnknown = false;
        const bool cancel = std::exchange(cancelWanted, false);
        const int status = OrderApiOrderList::status(reply, orderMap.value(QStringLiteral("Unique")).toString());
        if (OrderApiOrderList::isComplete(status)) {
            finishConfirmedTransfer();
            reportOrderComplete();
        } else if (cancel) {
            StornoAuftrag();
        } else {
            HTTPUpload();
        }
        return true;
    }
    if (sent == kStorno) {
        qDebug() << "Stornierung erfolgreich";
        emit CancelAuftrag();
        settings.remove(QStringLiteral("Auftrag/AID"));
        settings.sync();
        close();
        return true;
    }
    return false;
}

void CartDialog::resendAfterRelogin(const QString& action)
{
    // Only a re-login that gave a token repeats the request; a refused one
    // has already been reported.
    if (token.isEmpty())
        return;
    if (action == kAuftragNeu) {
        SendAuftrag();
    } else if (action == kFinishUpload) {
        AuftragBestaetigen();
    } else if (action == kStorno) {
        StornoAuftrag();
    } else if (action == kAuftragsliste) {
        AuftragStatusAbfragen();
    }
}
