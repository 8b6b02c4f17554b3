#include "DialogMenge.h"

#include "ui_DialogMenge.h"

DialogMenge::DialogMenge(QWidget* parent, int menge)
    : QDialog(parent)
    , ui(new Ui_DialogMenge)
{
    ui->setupUi(this);
    connect(this, &QDialog::accepted, this, &DialogMenge::onOKButtonClicked);
    connect(this, &QDialog::rejected, this, &DialogMenge::onCancelButtonClicked);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ui->spinBox->setValue(menge);
}

DialogMenge::~DialogMenge()
{
    delete ui;
}

// accepted() comes after done(Accepted) has set the result and hidden the
// dialog, but before exec() reads the result: the chosen quantity replaces it.
void DialogMenge::onOKButtonClicked()
{
    setResult(ui->spinBox->value());
    close();
}

void DialogMenge::onCancelButtonClicked()
{
    setResult(0);
    close();
}
