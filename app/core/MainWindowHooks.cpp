// Entry points of the main window that belong to later parts of the program.
// Each is a plain hook here; the part that builds it replaces its body.

#include "MainWindow.h"

#include "HistoryDialog.h"
#include "UserDialog.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

// ---- customer account and order history ------------------------------------

void MainWindow::openUserDialog()
{
    auto* dialog = new UserDialog(this, preisInterface);
    // The dialog may log in, register or log out: the cached credentials are
    // read again once it is gone.
    connect(dialog, &QObject::destroyed, this, &MainWindow::reloadCredentials);
    dialog->open();
}

void MainWindow::openHistoryDialog()
{
    auto* dialog = new HistoryDialog(this, preisInterface, user, pass, token, apiUrl);
    dialog->open();
}

void MainWindow::CheckAuftragFortsetzten()
{
    QSettings settings;
    const QString aid = settings.value(QStringLiteral("Auftrag/AID"), QString()).toString();
    if (!aid.isEmpty()) {
        QMessageBox box(QMessageBox::Question, tr("unvollständiger Auftrag vorhanden"),
                        tr("Der letzte Auftrag wurde nicht vollständig übertragen.<br>Möchten Sie den Auftrag "
                           "fortsetzen oder abbrechen?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.setTextFormat(Qt::RichText);
        box.setDefaultButton(QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        box.button(QMessageBox::Ok)->setText(tr("abbrechen"));
        box.button(QMessageBox::Cancel)->setText(tr("fortsetzen"));
        if (box.exec() != QMessageBox::Ok) {
            emit OpenCartSignal(true, QString(), QStringLiteral("START"));
            return;
        }
        // "Auftrag" and "PaypalPayment" go only once the server confirmed
        // the cancellation (handle_result), so a failed one is asked again.
        const QString authorizationId = settings.value(QStringLiteral("PaypalPayment/AuthorizationID"), QString()).toString();
        stornoAid = aid;
        stornoAuthorizationId = authorizationId;
        StornoAuftrag(aid, authorizationId);
    }

    if (settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString().isEmpty())
        return;
    if (!user.isEmpty() && !pass.isEmpty())
        SofortPayAuftragsStatus(AuftragBezahltSofort);
    else
        settings.remove(QStringLiteral("SofortPayment"));
}

// ---- macOS integration -----------------------------------------------------

int MainWindow::StartUpdate(QVariantMap info)
{
    Q_UNUSED(info)
    return 0;
}

void MainWindow::checkPhotosLibraryAccess(QDir path)
{
    Q_UNUSED(path)
}

void MainWindow::openPhotoKitPicker()
{
}
