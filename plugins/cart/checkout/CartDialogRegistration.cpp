// The customer page's registration, guest order and address change, the
// mandatory-field check and the switches between its sub-forms.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "AccountForms.h"
#include "Crypto.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QLineEdit>
#include <QMessageBox>
#include <QRandomGenerator>

namespace {

// 128 bits of the system's secure random source as 32 lower-case hex digits.
QString randomHex128()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

QVariantMap CartDialog::billingFromForm() const
{
    QString anrede;
    if (ui->rbHerr->isChecked())
        anrede = QStringLiteral("Herr");
    else if (ui->rbFrau->isChecked())
        anrede = QStringLiteral("Frau");
    return QVariantMap{{QStringLiteral("anrede"), anrede},
                       {QStringLiteral("vorname"), ui->edVorname->text()},
                       {QStringLiteral("name"), ui->edName->text()},
                       {QStringLiteral("firma"), ui->edFirma->text()},
                       {QStringLiteral("stnr"), ui->edSteuernummer->text()},
                       {QStringLiteral("strasse"), ui->edStrasse->text()},
                       {QStringLiteral("hnr"), ui->edHausnummer->text()},
                       {QStringLiteral("plz"), ui->edPLZ->text()},
                       {QStringLiteral("ort"), ui->edOrt->text()},
                       {QStringLiteral("land"), ui->cbLand->currentText()},
                       {QStringLiteral("telefon"), ui->edTel->text()},
                       {QStringLiteral("email"), ui->edMail->text()}};
}

QVariantMap CartDialog::deliveryFromForm() const
{
    if (ui->cbPackstation->isChecked())
        return QVariantMap{{QStringLiteral("vorname"), ui->edPackVorname->text()},
                           {QStringLiteral("name"), ui->edPackName->text()},
                           {QStringLiteral("firma"), ui->edPostnummer->text()},
                           {QStringLiteral("strasse"), QStringLiteral("Packstation")},
                           {QStringLiteral("hnr"), ui->edPackstationNR->text()},
                           {QStringLiteral("plz"), ui->edPackPLZ->text()},
                           {QStringLiteral("ort"), ui->edPackOrt->text()},
                           {QStringLiteral("land"), QStringLiteral("Deutschland")}};
    return QVariantMap{{QStringLiteral("vorname"), ui->edLiVorname->text()},
                       {QStringLiteral("name"), ui->edLiName->text()},
                       {QStringLiteral("firma"), ui->edLiFirma->text()},
                       {QStringLiteral("strasse"), ui->edLiStrasse->text()},
                       {QStringLiteral("hnr"), ui->edLiHausnummer->text()},
                       {QStringLiteral("plz"), ui->edLiPLZ->text()},
                       {QStringLiteral("ort"), ui->edLiOrt->text()},
                       {QStringLiteral("land"), ui->cbLiLand->currentText()}};
}

bool CartDialog::AdressPflichtfelder()
{
    QList<QLineEdit*> fields{ui->edName, ui->edVorname, ui->edStrasse, ui->edHausnummer,
                             ui->edPLZ,  ui->edOrt,     ui->edMail};
    if (ui->cbLieferanschrift->isChecked()) {
        if (ui->cbPackstation->isChecked())
            fields << ui->edPackName << ui->edPackVorname << ui->edPackPLZ << ui->edPackOrt << ui->edPackstationNR
                   << ui->edPostnummer;
        else
            fields << ui->edLiName << ui->edLiVorname << ui->edLiStrasse << ui->edLiHausnummer << ui->edLiOrt
                   << ui->edLiPLZ;
    }
    bool complete = true;
    for (QLineEdit* field : fields)
        complete = !AccountForms::markIfEmpty(field) && complete;
    return complete;
}

void CartDialog::RegistrierenEditieren()
{
    if (!angemeldet && !gast) {
        const bool userEmpty = AccountForms::markIfEmpty(ui->edNewRegUsername);
        const bool passEmpty = AccountForms::markIfEmpty(ui->edNewRegPasswort);
        const bool repeatEmpty = AccountForms::markIfEmpty(ui->edNewRegPasswort2);
        if (userEmpty || passEmpty || repeatEmpty) {
            hint(QStringLiteral("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um "
                                "sich anzumelden."));
            return;
        }
        if (ui->edNewRegPasswort->text().size() <= 5) {
            hint(QStringLiteral("Das Passwort muss aus mindestens 6 Zeichen bestehen!"));
            return;
        }
        if (ui->edNewRegPasswort->text() != ui->edNewRegPasswort2->text()) {
            hint(QStringLiteral("Das Passwort stimmt nicht überein!"));
            return;
        }
    }
    if (!AdressPflichtfelder()) {
        hint(QStringLiteral("Bitte füllen sie alle mit einem Stern * markierten Pflichtfelder aus!"));
        return;
    }

    QVariantMap data{{QStringLiteral("statusmails"), ui->cbStatusmails->isChecked()},
                     {QStringLiteral("gast"), gast},
                     {QStringLiteral("rechnungsadresse"), billingFromForm()}};
    if (ui->cbLieferanschrift->isChecked())
        data.insert(QStringLiteral("lieferadresse"), deliveryFromForm());

    QVariantMap body;
    if (angemeldet) {
        user = ui->edRegUsername->text();
        pass = ui->edRegPasswort->text();
        body = OrderApiRequest::envelope(QStringLiteral("kv5edituser"));
        OrderApiRequest::addCredentials(body, token, crypto->encryptAES(user, apiKey, apiIv),
                                        crypto->encryptAES(pass, apiKey, apiIv));
    } else {
        if (gast) {
            // The login name is made from the name and the time; the password
            // comes from the secure random source.
            const QByteArray seed = (ui->edVorname->text() + ui->edName->text()
                                     + QString::number(QDateTime::currentMSecsSinceEpoch()))
                                        .toUtf8();
            gastUser = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex());
            gastPass = randomHex128();
            user = gastUser;
            pass = gastPass;
        } else {
            user = ui->edNewRegUsername->text();
            pass = ui->edNewRegPasswort->text();
        }
        body = OrderApiRequest::envelope(QStringLiteral("kv5register"));
        data.insert(QStringLiteral("user"), crypto->encryptAES(user, apiKey, apiIv));
        data.insert(QStringLiteral("pass"), crypto->encryptAES(pass, apiKey, apiIv));
    }
    body.insert(QStringLiteral("data"), data);
    sendOrderApi(body);
}

void CartDialog::storeFormAddresses()
{
    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    const QVariantMap billing = billingFromForm();
    AccountForms::storeBilling(settings, billing, ui->cbStatusmails->isChecked());
    data.insert(QStringLiteral("rechnungsadresse"), billing);
    data.insert(QStringLiteral("statusmails"), ui->cbStatusmails->isChecked());
    if (ui->cbLieferanschrift->isChecked()) {
        const QVariantMap delivery = deliveryFromForm();
        if (ui->cbPackstation->isChecked())
            AccountForms::storeParcelStation(settings, delivery);
        else
            AccountForms::storeDeliveryAddress(settings, delivery);
        data.insert(QStringLiteral("lieferadresse"), delivery);
    } else {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
        data.remove(QStringLiteral("lieferadresse"));
    }
    orderMap.insert(QStringLiteral("data"), data);
    AccountForms::protectSettingsFile(settings);
}

void CartDialog::ParseRegisterAdress(QVariantMap reply)
{
    angemeldet = true;
    knr = reply.value(QStringLiteral("knr")).toString();
    token = reply.value(QStringLiteral("token")).toString();
    orderMap.insert(QStringLiteral("knr"), knr);
    orderMap.insert(QStringLiteral("token"), token);

    QString storeUser;
    QString storePass;
    if (gast) {
        ui->rbGast->setEnabled(true);
        ui->rbGast->setChecked(true);
        storeUser = gastUser;
        storePass = gastPass;
    } else {
        ui->btAnmelden->setText(QStringLiteral("abmelden"));
        ui->rbRegistrieren->setEnabled(false);
        ui->rbGast->setEnabled(false);
        ui->rbRegistriert->setChecked(true);
        ui->edRegUsername->setText(ui->edNewRegUsername->text());
        ui->edRegPasswort->setText(ui->edNewRegPasswort->text());
        ui->lbPasswortVergessen->hide();
        storeUser = ui->edRegUsername->text();
        storePass = ui->edRegPasswort->text();
    }
    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("knr"), knr);
    settings.setValue(QStringLiteral("user"), crypto->encryptAES(storeUser, tokenKey, tokenIv));
    settings.setValue(QStringLiteral("pass"), crypto->encryptAES(storePass, tokenKey, tokenIv));
    settings.setValue(QStringLiteral("token"), crypto->encryptAES(token, tokenKey, tokenIv));
    settings.setValue(QStringLiteral("gast"), gast);
    settings.endGroup();
    storeFormAddresses();
}

void CartDialog::ParseEditAdress(QVariantMap reply)
{
    if (gast) {
        ui->rbGast->setEnabled(true);
        ui->rbGast->setChecked(true);
    } else {
        ui->btAnmelden->setText(QStringLiteral("abmelden"));
        ui->rbRegistrieren->setEnabled(false);
        ui->rbGast->setEnabled(false);
    }
    angemeldet = true;
    token = reply.value(QStringLiteral("token")).toString();
    orderMap.insert(QStringLiteral("knr"), knr);
    orderMap.insert(QStringLiteral("token"), token);
    settings.setValue(QStringLiteral("Userdata/token"), crypto->encryptAES(token, tokenKey, tokenIv));
    storeFormAddresses();
}

// ---- switches of the customer page --------------------------------------------

void CartDialog::on_rbRegistriert_toggled(bool checked)
{
    ui->frameLogin->setMaximumHeight(checked ? 51 : 0);
}

void CartDialog::on_rbRegistrieren_toggled(bool checked)
{
    ui->frameRegistrieren->setMaximumHeight(checked ? 66 : 0);
}

void CartDialog::on_rbGast_toggled(bool checked)
{
    if (checked)
        ui->ButtonNext->setEnabled(true);
}

void CartDialog::on_rbVersand_toggled(bool checked)
{
    if (!checked)
        return;
    ui->stackedWidget_2->setCurrentIndex(3);
    ui->cbLieferanschrift->setChecked(false);
    ui->cbLieferanschrift->setEnabled(true);
    ui->cbLieferanschrift->setMaximumHeight(100);
}

void CartDialog::on_rbAbholung_toggled(bool checked)
{
    if (!checked)
        return;
    for (QCheckBox* box : {ui->cbLieferanschrift, ui->cbPackstation}) {
        box->setChecked(false);
        box->setEnabled(false);
        box->setMaximumHeight(0);
    }
    ui->stackedWidget_2->setCurrentIndex(2);
}

void CartDialog::on_cbLieferanschrift_toggled(bool checked)
{
    if (checked)
        ui->stackedWidget_2->setCurrentIndex(0);
    ui->cbPackstation->setChecked(false);
    ui->cbPackstation->setEnabled(checked);
    ui->cbPackstation->setMaximumHeight(checked ? 100 : 0);
    if (!checked)
        ui->stackedWidget_2->setCurrentIndex(3);
}

void CartDialog::on_cbPackstation_toggled(bool checked)
{
    ui->stackedWidget_2->setCurrentIndex(checked ? 1 : 0);
}
