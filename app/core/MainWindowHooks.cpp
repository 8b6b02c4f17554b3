// Entry points of the main window that belong to later parts of the program.
// Each is a plain hook here; the part that builds it replaces its body.

#include "MainWindow.h"

// ---- customer account and order history ------------------------------------

void MainWindow::openUserDialog()
{
}

void MainWindow::openHistoryDialog()
{
}

void MainWindow::CheckAuftragFortsetzten()
{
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
