/*
 * Builds the wait dialog from its form, sets its title and drops the title bar's help button.
 */
#include "DialogProgress.h"
#include "ui_DialogProgress.h"

DialogProgress::DialogProgress(QWidget* parent)
    : QDialog(parent)
    , ui(new Ui::DialogProgress)
{
    ui->setupUi(this);
    setWindowTitle(QStringLiteral("Daten werden verarbeitet ..."));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
}

DialogProgress::~DialogProgress()
{
    delete ui;
}
