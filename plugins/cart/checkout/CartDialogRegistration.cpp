// The customer page's registration, guest order and address change, the
// mandatory-field check and the switches between its sub-forms.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "AccountForms.h"
#include "Crypto.h"
#include "CustomerForm.h"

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
    // Four words of 32 bits are 16 bytes, and toHex writes two digits for each byte, which gives
    // the 32 digits.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

bool CartDialog::AdressPflichtfelder()
{
    return CustomerForm::of(ui).mandatoryComplete();
}

// Serves three cases: a logged-in customer changes the address (kv5edituser), while a guest and a
// new customer both register (kv5register). Each check returns with a hint before anything is sent
// or any member is changed. The login fields are checked only for a new customer, as a guest gets
// a generated login.
void CartDialog::RegistrierenEditieren()
{
    if (!angemeldet && !gast) {
        // The three calls are made before their results are combined. Written directly into the
        // condition, the first empty field would end the evaluation and the others would stay
        // unmarked.
        const bool userEmpty = AccountForms::markIfEmpty(ui->edNewRegUsername);
        const bool passEmpty = AccountForms::markIfEmpty(ui->edNewRegPasswort);
        const bool repeatEmpty = AccountForms::markIfEmpty(ui->edNewRegPasswort2);
        if (userEmpty || passEmpty || repeatEmpty) {
            hint(QStringLiteral("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um "
                                "sich anzumelden."));
            return;
        }
        // Five characters are refused, six are accepted.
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
                     {QStringLiteral("rechnungsadresse"),
                      CustomerForm::of(ui).billing(CustomerForm::Salutation::AlwaysPresent)}};
    // The key is present only when the box is ticked; without it the request carries the billing
    // address alone.
    if (ui->cbLieferanschrift->isChecked())
        data.insert(QStringLiteral("lieferadresse"), CustomerForm::of(ui).delivery());

    QVariantMap body;
    // The login state is tested before gast, so it decides when both are set.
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
            // The milliseconds in the seed tell apart two guests of the same name, and the digest
            // brings any input to 32 hex digits. gastUser and gastPass are kept as members because
            // ParseRegisterAdress stores them once the reply is there.
            gastUser = QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Md5).toHex());
            gastPass = randomHex128();
            user = gastUser;
            pass = gastPass;
        } else {
            user = ui->edNewRegUsername->text();
            pass = ui->edNewRegPasswort->text();
        }
        body = OrderApiRequest::envelope(QStringLiteral("kv5register"));
        // A registration has no token yet, so the encrypted login travels inside data, unlike in
        // the edit request, where addCredentials puts it into the body.
        data.insert(QStringLiteral("user"), crypto->encryptAES(user, apiKey, apiIv));
        data.insert(QStringLiteral("pass"), crypto->encryptAES(pass, apiKey, apiIv));
    }
    // The map is copied into the body, so this has to follow the last insert into data.
    body.insert(QStringLiteral("data"), data);
    sendOrderApi(body);
}

// Takes the addresses from the form into the settings and into the order data that OrderPaint
// prints. Both reply handlers call it as their last step.
void CartDialog::storeFormAddresses()
{
    const CustomerForm form = CustomerForm::of(ui);
    form.storeAddresses(settings);
    // toMap returns a copy; the changes reach orderMap only through the insert at the end.
    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("rechnungsadresse"), form.billing(CustomerForm::Salutation::AlwaysPresent));
    data.insert(QStringLiteral("statusmails"), ui->cbStatusmails->isChecked());
    // An address from an earlier pass would otherwise stay in the order after the box is cleared.
    if (ui->cbLieferanschrift->isChecked())
        data.insert(QStringLiteral("lieferadresse"), form.delivery());
    else
        data.remove(QStringLiteral("lieferadresse"));
    orderMap.insert(QStringLiteral("data"), data);
    AccountForms::protectSettingsFile(settings);
}

// Takes over the customer number and token of a new registration, sets the page to the matching
// state and stores the login. The members are set before the radio buttons change, because
// setChecked runs the toggled slots straight away.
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
        // Later address changes read the login from these two fields in RegistrierenEditieren, so
        // the new login is copied into them.
        ui->edRegUsername->setText(ui->edNewRegUsername->text());
        ui->edRegPasswort->setText(ui->edNewRegPasswort->text());
        ui->lbPasswortVergessen->hide();
        storeUser = ui->edRegUsername->text();
        storePass = ui->edRegPasswort->text();
    }
    // A registration stores a new identity whole: nothing of a customer
    // stored before stays with it (the net prices or the bank data of an
    // account logged out, or whose login failed).
    settings.remove(QStringLiteral("Userdata/netto"));
    // Removing the group name deletes all keys below it. Both removals come before the new
    // identity is written.
    settings.remove(QStringLiteral("Payment"));
    AccountForms::storeUserdata(settings, knr, storeUser, storePass, token, gast);
    storeFormAddresses();
}

// The customer number stays the known one; only the token is taken from the reply. It replaces the
// old token in the member, the order data and the settings, so that all three agree.
void CartDialog::ParseEditAdress(QVariantMap reply)
{
    showLoggedIn();
    token = reply.value(QStringLiteral("token")).toString();
    orderMap.insert(QStringLiteral("knr"), knr);
    orderMap.insert(QStringLiteral("token"), token);
    settings.setValue(QStringLiteral("Userdata/token"), crypto->encryptAES(token, tokenKey, tokenIv));
    storeFormAddresses();
}

// ---- switches of the customer page --------------------------------------------

void CartDialog::on_rbRegistriert_toggled(bool checked)
{
    AccountForms::showLoginFrame(ui->frameLogin, checked);
}

void CartDialog::on_rbRegistrieren_toggled(bool checked)
{
    // A maximum height of 0 folds the frame away without hiding the widget.
    ui->frameRegistrieren->setMaximumHeight(checked ? 66 : 0);
}

void CartDialog::on_rbGast_toggled(bool checked)
{
    if (checked)
        offerNext();
}

// Changing between two radio buttons reports one as off and the other as on. Reacting to "on" only
// makes each change run a single action.
void CartDialog::on_rbVersand_toggled(bool checked)
{
    if (checked)
        CustomerForm::of(ui).shippingChosen();
}

void CartDialog::on_rbAbholung_toggled(bool checked)
{
    if (checked)
        CustomerForm::of(ui).pickupChosen();
}

// A check box has no counterpart that reports the other state, so both states are passed on, here
// and for the parcel station.
void CartDialog::on_cbLieferanschrift_toggled(bool checked)
{
    CustomerForm::of(ui).deliveryToggled(checked);
}

void CartDialog::on_cbPackstation_toggled(bool checked)
{
    CustomerForm::of(ui).parcelStationToggled(checked);
}
