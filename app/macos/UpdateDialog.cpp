/*
 * Shows the two versions and the release notes from the map and, on request, starts the
 * installation through the shared AppUpdater. From then on the updater's signals drive the dialog:
 * the bar advances by timer during the download, turns into a busy display for the later phases,
 * and ends either in a message with the buttons enabled again or in closing before the relaunch.
 */
#include "UpdateDialog.h"

#include "AppUpdater.h"
#include "ui_UpdateDialog.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

UpdateDialog::UpdateDialog(QWidget* parent, QVariantMap map)
    : QDialog(parent)
    , ui(new Ui::UpdateDialog)
    , m_map(std::move(map))
{
    // setupUi() also connects the on_..._clicked slots by name, so they must keep matching the
    // object names in the form.
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // The dialog deletes itself when closed: it has to be created with new and must not be used
    // after close().
    setAttribute(Qt::WA_DeleteOnClose);
    ui->lbCurrentVersion->setText(tr("Ihre aktuelle Programmversion: ")
                                  + m_map.value(QStringLiteral("VER_FILEVERSIONCURRENT")).toString());
    ui->lbVersion->setText(tr("verfügbare Programmversion:") + m_map.value(QStringLiteral("VER_FILEVERSION")).toString());
    ui->textBrowser->setHtml(m_map.value(QStringLiteral("html")).toString());
    ui->progressBar->hide();
}

UpdateDialog::~UpdateDialog()
{
    delete ui;
}

void UpdateDialog::on_pushButton_clicked()
{
    emit rejected();
    close();
}

void UpdateDialog::on_pushButton_2_clicked()
{
    ui->progressBar->setValue(ui->progressBar->minimum());
    ui->progressBar->show();
    ui->pushButton->setEnabled(false);
    ui->pushButton_2->setEnabled(false);
    startFrameworkUpdate();
}

void UpdateDialog::startFrameworkUpdate()
{
    ui->label->setText(tr("Das Update wird geladen und anschließend installiert. Die Software startet danach "
                          "automatisch neu."));
    // Set again on each start, because an earlier attempt may have left the bar in its busy state.
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(0);
    ui->progressBar->setFormat(tr("Update wird geladen…  %p%"));
    if (!m_pulse) {
        m_pulse = new QTimer(this);
        m_pulse->setInterval(250);
        connect(m_pulse, &QTimer::timeout, this, [this] {
            // An estimate, not the bytes received: 2 points every 250 ms reach 92 after 46 ticks,
            // about 11.5 seconds, and wait there. The test of the maximum keeps the timer from
            // touching a busy bar.
            if (ui->progressBar->maximum() == 100 && ui->progressBar->value() < 92)
                ui->progressBar->setValue(ui->progressBar->value() + 2);
        });
    }
    m_pulse->start();
    AppUpdater* updater = AppUpdater::instance();
    // A retry after a failure comes through here again; connecting twice would run each slot twice
    // per signal.
    if (!m_connected) {
        m_connected = true;
        connect(updater, &AppUpdater::progress, this, &UpdateDialog::onProgress);
        connect(updater, &AppUpdater::failed, this, &UpdateDialog::onFailed);
        connect(updater, &AppUpdater::aboutToRelaunch, this, &UpdateDialog::onAboutToRelaunch);
    }
    updater->installLatest();
}

void UpdateDialog::onProgress(qint64, qint64, const QString& phase)
{
    if (phase == QLatin1String("download"))
        return;
    if (m_pulse)
        m_pulse->stop();
    // With minimum and maximum both 0, QProgressBar shows a busy display without a percentage.
    ui->progressBar->setMaximum(0);
    ui->progressBar->setFormat(QString());
    ui->label->setText(tr("Installation läuft – die Software startet gleich neu…"));
}

void UpdateDialog::onFailed(const QString& message)
{
    if (m_pulse)
        m_pulse->stop();
    const QString installer = m_map.value(QStringLiteral("INSTALLER")).toString();
    // Only a secure address is offered for a manual download.
    const bool offerDownload = installer.startsWith(QLatin1String("https://"));
    QMessageBox box(QMessageBox::Warning, tr("Update"), message, QMessageBox::Ok, this);
    QPushButton* download = nullptr;
    if (offerDownload) {
        box.setText(message + QStringLiteral("\n\n")
                    + tr("Sie können die neue Version auch selbst herunterladen und per Drag & Drop in den "
                         "Programme-Ordner installieren."));
        download = box.addButton(tr("Download öffnen"), QMessageBox::ActionRole);
    }
    box.exec();
    // The download pointer is null when no button was offered.
    if (download && box.clickedButton() == download)
        QDesktopServices::openUrl(QUrl(installer));
    ui->progressBar->hide();
    // Both buttons work again, so the user can retry or leave.
    ui->pushButton->setEnabled(true);
    ui->pushButton_2->setEnabled(true);
    ui->label->clear();
}

void UpdateDialog::onAboutToRelaunch()
{
    if (m_pulse)
        m_pulse->stop();
    ui->progressBar->setRange(0, 100);
    ui->progressBar->setValue(100);
    emit accepted();
    close();
}
