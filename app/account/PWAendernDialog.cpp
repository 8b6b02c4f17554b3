/*
 * Checks a password change locally and passes it on; nothing is sent or stored here. The checks
 * run from empty fields over length and repetition to the current password, and the first failure
 * shows a hint and leaves the dialog open. When all pass, PWChange carries both passwords to the
 * receiver and the dialog closes.
 */
#include "PWAendernDialog.h"

#include "AccountForms.h"

#include "ui_PWAendernDialog.h"

#include <QMessageBox>

PWAendernDialog::PWAendernDialog(QWidget* parent, QString aktuellesPasswort)
    : QDialog(parent)
    , ui(new Ui_PWAendernDialog)
    , aktuellesPasswort(aktuellesPasswort)
{
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Closing also deletes the dialog, so it has to be created with new and not used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);
    setWindowTitle(tr("Passwort ändern"));
    for (QLineEdit* field : {ui->edOldPW, ui->edNewRegPasswort, ui->edNewRegPasswort2})
        connect(field, &QLineEdit::textChanged, this, &PWAendernDialog::on_textChanged);
}

PWAendernDialog::~PWAendernDialog()
{
    delete ui;
}

void PWAendernDialog::on_pushButton_clicked()
{
    close();
}

void PWAendernDialog::on_pushButton_2_clicked()
{
    auto hint = [this](const QString& text) {
        QMessageBox box(QMessageBox::Information, tr("Hinweis"), text, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    bool empty = false;
    // markIfEmpty stands left of the "or" so that it runs for every field; the other way round,
    // marking would stop at the first empty one.
    for (QLineEdit* field : {ui->edOldPW, ui->edNewRegPasswort, ui->edNewRegPasswort2})
        empty = AccountForms::markIfEmpty(field) || empty;
    if (empty) {
        hint(tr("Bitte füllen Sie sowohl das Feld \"aktuelles Passwort\" als auch die Felder \"neues Passwort\" und "
                "\"Passwort wiederholen\" aus um das Passwort zu ändern."));
        return;
    }
    if (ui->edNewRegPasswort->text().size() < 6) {
        hint(tr("Das Passwort muss aus mindestens 6 Zeichen bestehen!"));
        return;
    }
    if (ui->edNewRegPasswort->text() != ui->edNewRegPasswort2->text()) {
        hint(tr("Die Felder \"neues Passwort\" und \"Passwort wiederholen\" stimmen nicht überein!"));
        return;
    }
    if (ui->edOldPW->text() != aktuellesPasswort) {
        hint(tr("Das aktuelle Passwort ist nicht korrekt!"));
        return;
    }
    emit PWChange(ui->edOldPW->text(), ui->edNewRegPasswort->text());
    close();
}

void PWAendernDialog::on_textChanged(const QString&)
{
    // One slot serves all three fields, so sender() tells which one to reset to the default
    // palette.
    if (auto* field = qobject_cast<QWidget*>(sender()))
        field->setPalette(QPalette());
}
