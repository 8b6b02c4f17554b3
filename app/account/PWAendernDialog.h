// The password change of a logged-in customer: current password, new
// password and its repetition, checked here and reported with PWChange.
#pragma once

#include <QDialog>
#include <QString>

class Ui_PWAendernDialog;

class PWAendernDialog : public QDialog
{
    Q_OBJECT

public:
    PWAendernDialog(QWidget* parent, QString aktuellesPasswort);
    ~PWAendernDialog() override;

signals:
    void PWChange(QString OldPW, QString NewPW);

public slots:
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_textChanged(const QString&);

private:
    Ui_PWAendernDialog* ui = nullptr;
    QString aktuellesPasswort;
};
