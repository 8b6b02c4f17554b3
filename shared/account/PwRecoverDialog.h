// Password recovery in two steps, without being logged in: step 1 asks the
// order server to mail a code to the account's address, step 2 sends that
// code with the new password. Opened by the account dialog and by the cart's
// login page with the order-API address and the e-mail address typed there;
// the opener sets delete-on-close and calls open(). Nothing flows back to the
// opener: every outcome goes to the dialog's status line.
#pragma once

#include <QDialog>
#include <QString>
#include <QVariantMap>

class HttpRequestWorker;
class QLabel;
class QLineEdit;
class QPushButton;

class PwRecoverDialog : public QDialog
{
    Q_OBJECT

public:
    PwRecoverDialog(QWidget* parent, const QString& apiUrl, const QString& email);

private slots:
    void requestCode();
    void changePassword();
    void onCodeResult(HttpRequestWorker* worker);
    void onChangeResult(HttpRequestWorker* worker);

private:
    void status(const QString& text, bool isError);
    void setBusy(bool busy);
    void send(const QVariantMap& data, void (PwRecoverDialog::*slot)(HttpRequestWorker*));
    // The common start of both reply slots: the reply as a map, the worker
    // released, the buttons enabled again and a failed connection reported.
    QVariantMap finish(HttpRequestWorker* worker, bool* ok);
    void setStepTwoEnabled(bool enabled);

    QString apiUrl;
    QLineEdit* emailEdit = nullptr;
    QPushButton* requestButton = nullptr;
    QLineEdit* codeEdit = nullptr;
    QLineEdit* passwordEdit = nullptr;
    QLineEdit* repeatEdit = nullptr;
    QPushButton* changeButton = nullptr;
    QLabel* statusLabel = nullptr;
};
