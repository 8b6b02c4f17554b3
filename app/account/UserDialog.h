// The customer's account dialog "Meine Daten": login and logout, registration,
// billing address, shipping or pickup with a separate delivery address or a
// parcel station, bank data for direct debit, and the links to the password
// change and the password recovery. Created by the main window for its link
// "benutzer" and opened with open(); deletes itself when closed.
#pragma once

#include "OrderApi.h"
#include "SettingsAccess.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QVariant>

class Crypto;
class HttpRequestWorker;
class PreisInterface;
class Ui_UserDialog;

class UserDialog : public QDialog
{
    Q_OBJECT

public:
    UserDialog(QWidget* parent, PreisInterface* preis);
    ~UserDialog() override;

    void ReadSettings();
    void Login();
    void ParseGetAdress(QMap<QString, QVariant> reply);
    void RegistrierenEditieren();
    bool AdressPflichtfelder();
    void ParseRegisterAdress(QMap<QString, QVariant> reply);
    void ParseEditAdress(QMap<QString, QVariant> reply);

protected:
    bool event(QEvent* event) override;

public slots:
    void handle_result(HttpRequestWorker* worker);
    void on_rbRegistriert_toggled(bool checked);
    void on_rbRegistrieren_toggled(bool checked);
    void on_rbAbholung_toggled(bool checked);
    void on_cbLieferanschrift_toggled(bool checked);
    void on_cbPackstation_toggled(bool checked);
    void on_rbVersand_toggled(bool checked);
    void on_btAnmelden_clicked();
    void on_textChanged(const QString&);
    void on_lbDatenschutz_linkActivated(const QString& link);
    void on_pushButton_clicked();
    void on_pushButton_2_clicked();
    void on_lbPasswortAendern_linkActivated(const QString& link);
    void on_lbPasswortVergessen_linkActivated(const QString& link);
    void PWChangeSlot(QString OldPW, QString NewPW);
    void on_label_3_linkActivated(const QString& link);

private:
    void balanceWidths();
    void showLoggedIn();
    bool saveBankData();

    Ui_UserDialog* ui = nullptr;
    Crypto* crypto = nullptr;
    PreisInterface* preis = nullptr;
    QString apiUrl;
    QString apiKey;
    QString apiIV;
    QString tokenKey;
    QString tokenIV;
    kvsettings::Settings settings;
    QString knr;
    QString user;
    QString pass;
    QString token;
    QString pendingAction;
    int kundengruppe = 1;
    bool netto = false;
    bool angemeldet = false;
    bool loginAngefordert = false;
    bool pwAenderung = false;
    // The new password of a password change under way; it reaches the login
    // field and the stored record only once the server accepted it.
    QString neuesPasswort;
    OrderApiRelogin relogin;
};
