// Entry points of the main window that belong to later parts of the program.
// Each is a plain hook here; the part that builds it replaces its body.

#include "MainWindow.h"

// ---- product catalogue and order entry -------------------------------------

void MainWindow::LaunchMultiBildEditor(QString Warengruppe, QString AID, QString SubGroup, QString Headline,
                                       bool chosen, QString ArtikelFilter, QVariantMap ArtikelMap)
{
    Q_UNUSED(Warengruppe)
    Q_UNUSED(AID)
    Q_UNUSED(SubGroup)
    Q_UNUSED(Headline)
    Q_UNUSED(chosen)
    Q_UNUSED(ArtikelFilter)
    Q_UNUSED(ArtikelMap)
}

void MainWindow::openPriceList()
{
}

void MainWindow::on_pbLeft_clicked()
{
}

void MainWindow::on_pbRight_clicked()
{
}

void MainWindow::on_pbArtikelSelectAuswaehlen_clicked()
{
}

// ---- cart ------------------------------------------------------------------

void MainWindow::OpenCartSlot(bool fortsetzen, QString lastAID, QString Warengruppe)
{
    Q_UNUSED(fortsetzen)
    Q_UNUSED(lastAID)
    Q_UNUSED(Warengruppe)
}

void MainWindow::ReloadAID(QString AID, QString Warengruppe)
{
    Q_UNUSED(AID)
    Q_UNUSED(Warengruppe)
}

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
