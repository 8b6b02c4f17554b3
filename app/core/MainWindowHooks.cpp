// Entry points of the main window into the customer account, the order
// history, the unfinished order at start (resume or cancel it) and the macOS
// integration (update dialog, Photos library access and picker). Each opens
// the dialog or runs the check it names; the work itself lives in the
// classes they create.

#include "MainWindow.h"

#include "CartInterface.h"
#include "HistoryDialog.h"
#include "MacPhotos.h"
#include "PhotosPickerDialog.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "TransferQuestion.h"
#include "UpdateDialog.h"
#include "UserDialog.h"
#include "VorschaubildInterface.h"

#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QStandardPaths>
#include <QUrl>

// ---- customer account and order history ------------------------------------

void MainWindow::openUserDialog()
{
    auto* dialog = new UserDialog(this, preisInterface);
    // The dialog may log in, register or log out: the cached credentials are
    // read again once it is gone, and an order set aside for the customer
    // logged in then is offered (from the event loop, past the dialog's
    // end).
    connect(dialog, &QObject::destroyed, this, &MainWindow::reloadCredentials);
    connect(dialog, &QObject::destroyed, this, [this] { QTimer::singleShot(0, this, [this] { offerSetAsideOrder(); }); });
    dialog->open();
}

void MainWindow::openHistoryDialog()
{
    // The customer may have logged in or out in the cart since the cache was
    // filled: the history asks the server with the credentials stored now.
    reloadCredentials();
    auto* dialog = new HistoryDialog(this, preisInterface, user, pass, token, apiUrl);
    dialog->open();
}

void MainWindow::CheckAuftragFortsetzten()
{
    // A continued order is the cart's, with its payment.
    if (askAboutUnsettledOrder())
        return;
    if (offerSetAsideOrder())
        return;

    kvsettings::Settings settings;
    if (settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString().isEmpty())
        return;
    if (!user.isEmpty() && !pass.isEmpty())
        SofortPayAuftragsStatus(AuftragBezahltSofort);
    else
        settings.remove(QStringLiteral("SofortPayment"));
}

bool MainWindow::askAboutUnsettledOrder()
{
    startQuestionDeferred = false;
    const QString aid = TransferMarker::id();
    CartInterface* cart = aid.isEmpty() ? nullptr : cartRoot();
    if (!cart)
        return false;
    // Asked only while the order waits for the customer's decision; a cart
    // that settles it already (opened before this check) goes on, and the
    // question is asked once that settle stops with the order waiting again.
    const CartUnsettled now = cart->unsettled();
    if (now == CartUnsettled::Settling) {
        startQuestionDeferred = true;
        return false;
    }
    if (now == CartUnsettled::WaitsForItsCustomer) {
        // Made for another customer than the one logged in now: nothing is
        // asked or sent for it; the cart's owner tells whose order it is and
        // how to finish or cancel it.
        settleUnsettledOrder(false);
        return false;
    }
    if (now != CartUnsettled::AwaitingDecision)
        return false;
    if (TransferMarker::cancelWished() || TransferMarker::confirmed()
        || !TransferMarker::unsendablePictures().isEmpty()) {
        // The customer cancelled this order before and the cancellation
        // could not be sent then, the server confirmed it before the local
        // work was done, or it was being cancelled for pictures that cannot
        // be sent: the cart settles it now, without asking (and names those
        // pictures).
        settleUnsettledOrder(false);
    } else if (TransferQuestion::goOn(this, tr("unvollständiger Auftrag vorhanden"),
                                      tr("Der letzte Auftrag wurde nicht vollständig übertragen.<br>Möchten Sie "
                                         "den Auftrag fortsetzen oder abbrechen?"))) {
        // Continuing is the answer that loses nothing; only "abbrechen"
        // itself cancels the order. The cart's owner checks the answer
        // against what holds now (the box ran its own event loop).
        if (cart->answerUnsettled(cartParent(), preisInterface, aid, false))
            emit OpenCartSignal(true, QString(), QStringLiteral("START"));
        return true;
    } else {
        StornoAuftrag(aid, QString());
    }
    return false;
}

bool MainWindow::offerSetAsideOrder()
{
    // The cart is loaded for it only when an order was set aside.
    if (TransferMarker::asideOrders().isEmpty())
        return false;
    CartInterface* cart = cartRoot();
    if (!cart || !cart->offerSetAside(cartParent(), preisInterface))
        return false;
    emit OpenCartSignal(true, QString(), QStringLiteral("START"));
    return true;
}

void MainWindow::cartHoldingChanged()
{
    ReadHeader();
    if (!startQuestionDeferred)
        return;
    // Asked from the event loop: the change may come from inside the cart's
    // closing.
    QTimer::singleShot(0, this, [this] {
        if (!startQuestionDeferred)
            return;
        CartInterface* cart = TransferMarker::id().isEmpty() ? nullptr : cartRoot();
        if (!cart) {
            startQuestionDeferred = false;
            return;
        }
        if (cart->unsettled() != CartUnsettled::Settling)
            askAboutUnsettledOrder();
    });
}

// ---- macOS integration -----------------------------------------------------

int MainWindow::StartUpdate(QVariantMap info)
{
    auto* dialog = new UpdateDialog(this, info);
    connect(dialog, &QDialog::accepted, this, &QWidget::close);
    return dialog->exec();
}

void MainWindow::checkPhotosLibraryAccess(QDir path)
{
    if (MacPhotos::pathIsInPhotosLibrary(path.absolutePath()) && MacPhotos::ensureAccess() != MacPhotos::Readable)
        openPhotoKitPicker();
}

void MainWindow::openPhotoKitPicker()
{
    const int auth = MacPhotosKit::requestAuthorizationBlocking();
    qInfo().noquote() << "openPhotoKitPicker: auth =" << auth;
    if (auth != MacPhotosKit::Limited && auth != MacPhotosKit::Authorized) {
        QMessageBox box(QMessageBox::Information, tr("Fotos-Mediathek"),
                        tr("Der Zugriff auf die Fotos-Mediathek wurde abgelehnt.") + QStringLiteral("\n\n")
                            + tr("Erlaube „Fotos“ wieder in den Systemeinstellungen unter „Datenschutz & Sicherheit“ "
                                 "und starte KalvoraV5 neu.")
                            + QStringLiteral("\n\n")
                            + tr("Für Profis: alternativ „Festplattenvollzugriff“ – dann lässt sich die Mediathek "
                                 "direkt im Verzeichnisbaum durchsuchen (KalvoraV5 dort ggf. mit „+“ "
                                 "„/Programme/KalvoraV5“ hinzufügen)."),
                        QMessageBox::NoButton, this);
        QPushButton* photos = box.addButton(tr("„Fotos“-Einstellungen öffnen"), QMessageBox::AcceptRole);
        QPushButton* fullDisk = box.addButton(tr("Festplattenvollzugriff (Profi)"), QMessageBox::ActionRole);
        box.addButton(tr("Schließen"), QMessageBox::RejectRole);
        box.exec();
        static const QString pane =
            QStringLiteral("x-apple.systempreferences:com.apple.preference.security?%1");
        if (box.clickedButton() == photos)
            QDesktopServices::openUrl(QUrl(pane.arg(QStringLiteral("Privacy_Photos"))));
        else if (box.clickedButton() == fullDisk)
            QDesktopServices::openUrl(QUrl(pane.arg(QStringLiteral("Privacy_AllFilesAccess"))));
        return;
    }

    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                               .filePath(QStringLiteral("PhotosImport/%1")
                                             .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
    qInfo().noquote() << "openPhotoKitPicker: oeffne Picker ->" << folder;
    auto* picker = new PhotosPickerDialog(this, folder);
    picker->setAttribute(Qt::WA_DeleteOnClose, false);
    const int rc = picker->exec();
    const QStringList files = picker->exportedFiles();
    qInfo().noquote() << "openPhotoKitPicker: Picker rc =" << rc << "files =" << files;
    if (rc == QDialog::Accepted && !files.isEmpty() && vorschaubildInterface)
        QMetaObject::invokeMethod(vorschaubildInterface->getObject(), "LeseVerzeichnisSlot", Qt::DirectConnection,
                                  Q_ARG(QDir, QDir(folder)));
    delete picker;
}
