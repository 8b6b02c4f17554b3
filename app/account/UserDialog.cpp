#include "UserDialog.h"

#include "AccountForms.h"
#include "Crypto.h"
#include "EmailValidator.h"
#include "HttpRequestWorker.h"
#include "IbanValidator.h"
#include "KalvoraConfig.h"
#include "PWAendernDialog.h"
#include "PreisInterface.h"
#include "PwRecoverDialog.h"
#include "StrapiCache.h"
#include "WebDialog.h"

#include "ui_UserDialog.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

namespace {

void hint(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QObject::tr("Hinweis"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

UserDialog::UserDialog(QWidget* parent, PreisInterface* preis)
    : QDialog(parent)
    , ui(new Ui_UserDialog)
    , crypto(new Crypto)
    , preis(preis)
{
    netto = settings.value(QStringLiteral("Userdata/netto"), false).toBool();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setAttribute(Qt::WA_DeleteOnClose);
    ui->setupUi(this);

    AccountForms::placeOnCentralArea(this, parent);
    setWindowTitle(tr("Meine Daten"));
    apiUrl = OrderApiEndpoint::configuredUrl();
    ui->lbPasswortVergessen->show();
    ui->lbPasswortAendern->hide();
    apiKey = QStringLiteral(KV_ORDERAPI_KEY);
    apiIV = QStringLiteral(KV_ORDERAPI_IV);
    tokenKey = QStringLiteral(KV_TOKEN_KEY);
    tokenIV = QStringLiteral(KV_TOKEN_IV);

    for (QCheckBox* box : {ui->cbPackstation, ui->cbLieferanschrift}) {
        box->setChecked(false);
        box->setEnabled(false);
        box->setMaximumHeight(0);
    }
    ui->edMail->setValidator(new EmailValidator(this));
    ui->rbHerr->setChecked(true);
    ui->scrollKundendaten->setAutoFillBackground(false);
    ui->scrollKundendaten->viewport()->setAutoFillBackground(false);
    ui->frameLogin->setMaximumHeight(51);
    ui->frameRegistrieren->setMaximumHeight(0);
    ui->rbRegistriert->setChecked(true);
    ui->rbVersand->setChecked(true);

    for (QLineEdit* field :
         {ui->edRegUsername, ui->edRegPasswort, ui->edNewRegUsername, ui->edNewRegPasswort, ui->edNewRegPasswort2,
          ui->edFirma, ui->edHausnummer, ui->edLiFirma, ui->edLiHausnummer, ui->edLiName, ui->edLiOrt, ui->edLiPLZ,
          ui->edLiStrasse, ui->edLiVorname, ui->edMail, ui->edName, ui->edOrt, ui->edPackName, ui->edPackOrt,
          ui->edPackPLZ, ui->edPackstationNR, ui->edPackVorname, ui->edPLZ, ui->edPostnummer, ui->edSteuernummer,
          ui->edStrasse, ui->edTel, ui->edVorname})
        connect(field, &QLineEdit::textChanged, this, &UserDialog::on_textChanged);

    QApplication::restoreOverrideCursor();
    ui->lbPasswortVergessen->setOpenExternalLinks(false);
    ui->lbPasswortVergessen->setText(ui->lbPasswortVergessen->text());
    QTimer::singleShot(100, this, &UserDialog::balanceWidths);

    ReadSettings();
}

UserDialog::~UserDialog()
{
    delete ui;
    delete crypto;
}

bool UserDialog::event(QEvent* event)
{
    if (event->type() == QEvent::Resize)
        balanceWidths();
    return QDialog::event(event);
}

void UserDialog::balanceWidths()
{
    const int width = ui->horizontalLayout_8->geometry().width();
    ui->groupBoxRechnung->setMinimumWidth(qMax(0, width / 2 - ui->horizontalLayout_8->spacing()));
}

// ---- stored record, login and logout ----------------------------------------

void UserDialog::ReadSettings()
{
    settings.beginGroup(QStringLiteral("Userdata"));
    user = crypto->decryptAES(settings.value(QStringLiteral("user"), QString()).toString(), tokenKey, tokenIV);
    pass = crypto->decryptAES(settings.value(QStringLiteral("pass"), QString()).toString(), tokenKey, tokenIV);
    token = crypto->decryptAES(settings.value(QStringLiteral("token"), QString()).toString(), tokenKey, tokenIV);
    const bool gast = settings.value(QStringLiteral("gast"), false).toBool();
    knr = settings.value(QStringLiteral("knr"), QString()).toString();
    settings.endGroup();
    if (!gast) {
        ui->edRegUsername->setText(user);
        ui->edRegPasswort->setText(pass);
        Login();
    }
    settings.beginGroup(QStringLiteral("Payment"));
    ui->edIBAN->setText(
        crypto->decryptAES(settings.value(QStringLiteral("IBAN"), QString()).toString(), tokenKey, tokenIV));
    ui->edBIC->setText(
        crypto->decryptAES(settings.value(QStringLiteral("BIC"), QString()).toString(), tokenKey, tokenIV));
    ui->edKontoinhaber->setText(
        crypto->decryptAES(settings.value(QStringLiteral("Inhaber"), QString()).toString(), tokenKey, tokenIV));
    settings.endGroup();
}

void UserDialog::Login()
{
    if (ui->edRegUsername->text().isEmpty() || ui->edRegPasswort->text().isEmpty())
        return;
    user = ui->edRegUsername->text();
    pass = ui->edRegPasswort->text();
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, crypto->encryptAES(user, apiKey, apiIV),
                                    crypto->encryptAES(pass, apiKey, apiIV));
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().requestMs,
                          SLOT(handle_result(HttpRequestWorker*)));
}

void UserDialog::on_btAnmelden_clicked()
{
    if (ui->btAnmelden->text() == QLatin1String("anmelden")) {
        loginAngefordert = true;
        token.clear();
        const bool userEmpty = AccountForms::markIfEmpty(ui->edRegUsername);
        const bool passEmpty = AccountForms::markIfEmpty(ui->edRegPasswort);
        if (!userEmpty && !passEmpty)
            Login();
        else
            hint(this, tr("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um sich "
                          "anzumelden."));
        return;
    }

    ui->btAnmelden->setText(tr("anmelden"));
    angemeldet = false;
    token.clear();
    netto = false;
    kundengruppe = 1;
    ui->lbPasswortVergessen->show();
    ui->lbPasswortAendern->hide();
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"})
        settings.remove(QLatin1String(group));
    AccountForms::protectSettingsFile(settings);
    ui->rbHerr->setChecked(true);
    for (QLineEdit* field : {ui->edVorname, ui->edName, ui->edFirma, ui->edSteuernummer, ui->edStrasse,
                             ui->edHausnummer, ui->edPLZ, ui->edOrt, ui->edTel, ui->edMail})
        field->clear();
    ui->cbLieferanschrift->setChecked(false);
    ui->cbPackstation->setChecked(false);
    for (QLineEdit* field : {ui->edPackVorname, ui->edPackName, ui->edPostnummer, ui->edPackOrt, ui->edPackPLZ,
                             ui->edPackstationNR, ui->edLiVorname, ui->edLiName, ui->edLiFirma, ui->edLiStrasse,
                             ui->edLiHausnummer, ui->edLiPLZ, ui->edLiOrt})
        field->clear();
    ui->rbRegistrieren->setEnabled(true);
    if (preis)
        preis->SetUserdata(QString(), QString(), QString());
}

void UserDialog::showLoggedIn()
{
    ui->btAnmelden->setText(tr("abmelden"));
    ui->rbRegistrieren->setEnabled(false);
    angemeldet = true;
    ui->lbPasswortVergessen->hide();
    ui->lbPasswortAendern->show();
}

void UserDialog::handle_result(HttpRequestWorker* worker)
{
    const OrderApiReply reply = OrderApiReply::classify(worker);
    if (!relogin.settle(this, OrderApiHandler::AccountDialog, reply, token, pendingAction, [this]() { Login(); }))
        return;
    auto matches = [&](const char* action) {
        return reply.action == QLatin1String(action) || pendingAction == QLatin1String(action);
    };
    if (matches("kv5getadress")) {
        pendingAction.clear();
        ParseGetAdress(reply.map);
    } else if (matches("kv5register")) {
        pendingAction.clear();
        ParseRegisterAdress(reply.map);
    } else if (matches("kv5edituser")) {
        pendingAction.clear();
        ParseEditAdress(reply.map);
    }
    QApplication::restoreOverrideCursor();
}

void UserDialog::ParseGetAdress(QMap<QString, QVariant> reply)
{
    const QString replyKnr = reply.value(QStringLiteral("knr")).toString();
    const QString replyToken = reply.value(QStringLiteral("token")).toString();
    const int group = reply.value(QStringLiteral("kundengruppe")).toInt();
    const QVariantMap status = reply.value(QStringLiteral("status")).toMap();
    const int accountStatus = status.value(QStringLiteral("status")).toInt();

    if (accountStatus != 1 && accountStatus != 4) {
        // A blocked or inactive account changes nothing.
        AccountForms::showRefusedAccount(this, status);
        return;
    }

    knr = replyKnr;
    token = replyToken;
    kundengruppe = group;
    netto = group == 2 || group == 4;
    showLoggedIn();

    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("knr"), knr);
    settings.setValue(QStringLiteral("user"), crypto->encryptAES(ui->edRegUsername->text(), tokenKey, tokenIV));
    settings.setValue(QStringLiteral("pass"), crypto->encryptAES(ui->edRegPasswort->text(), tokenKey, tokenIV));
    settings.setValue(QStringLiteral("token"), crypto->encryptAES(token, tokenKey, tokenIV));
    settings.setValue(QStringLiteral("netto"), netto);
    settings.setValue(QStringLiteral("gast"), false);
    settings.endGroup();

    const QVariantMap billing = reply.value(QStringLiteral("rechnungsadresse")).toMap();
    if (!billing.isEmpty()) {
        const bool statusmails = reply.value(QStringLiteral("statusmails")).toBool();
        AccountForms::storeBilling(settings, billing, statusmails);
        ui->cbStatusmails->setChecked(statusmails);
        const QString anrede = billing.value(QStringLiteral("anrede")).toString();
        if (anrede == QLatin1String("Herr"))
            ui->rbHerr->setChecked(true);
        else if (anrede == QLatin1String("Frau"))
            ui->rbFrau->setChecked(true);
        ui->edVorname->setText(billing.value(QStringLiteral("vorname")).toString());
        ui->edName->setText(billing.value(QStringLiteral("name")).toString());
        ui->edFirma->setText(billing.value(QStringLiteral("firma")).toString());
        ui->edSteuernummer->setText(billing.value(QStringLiteral("stnr")).toString());
        ui->edStrasse->setText(billing.value(QStringLiteral("strasse")).toString());
        ui->edHausnummer->setText(billing.value(QStringLiteral("hnr")).toString());
        ui->edPLZ->setText(billing.value(QStringLiteral("plz")).toString());
        ui->edOrt->setText(billing.value(QStringLiteral("ort")).toString());
        if (ui->cbLand->findText(billing.value(QStringLiteral("land")).toString()) >= 0)
            ui->cbLand->setCurrentText(billing.value(QStringLiteral("land")).toString());
        ui->edTel->setText(billing.value(QStringLiteral("telefon")).toString());
        ui->edMail->setText(billing.value(QStringLiteral("email")).toString());
    }

    const QVariantMap delivery = reply.value(QStringLiteral("lieferadresse")).toMap();
    bool hasDelivery = false;
    for (const char* key : {"vorname", "name", "firma", "plz"})
        hasDelivery = hasDelivery || !delivery.value(QLatin1String(key)).toString().isEmpty();
    if (hasDelivery) {
        ui->cbLieferanschrift->setChecked(true);
        if (delivery.value(QStringLiteral("strasse")).toString() == QLatin1String("Packstation")) {
            AccountForms::storeParcelStation(settings, delivery);
            ui->cbPackstation->setChecked(true);
            ui->edPackVorname->setText(delivery.value(QStringLiteral("vorname")).toString());
            ui->edPackName->setText(delivery.value(QStringLiteral("name")).toString());
            ui->edPostnummer->setText(delivery.value(QStringLiteral("firma")).toString());
            ui->edPackstationNR->setText(delivery.value(QStringLiteral("hnr")).toString());
            ui->edPackPLZ->setText(delivery.value(QStringLiteral("plz")).toString());
            ui->edPackOrt->setText(delivery.value(QStringLiteral("ort")).toString());
        } else {
            AccountForms::storeDeliveryAddress(settings, delivery);
            ui->edLiVorname->setText(delivery.value(QStringLiteral("vorname")).toString());
            ui->edLiName->setText(delivery.value(QStringLiteral("name")).toString());
            ui->edLiFirma->setText(delivery.value(QStringLiteral("firma")).toString());
            ui->edLiStrasse->setText(delivery.value(QStringLiteral("strasse")).toString());
            ui->edLiHausnummer->setText(delivery.value(QStringLiteral("hnr")).toString());
            ui->edLiPLZ->setText(delivery.value(QStringLiteral("plz")).toString());
            ui->edLiOrt->setText(delivery.value(QStringLiteral("ort")).toString());
            if (ui->cbLiLand->findText(delivery.value(QStringLiteral("land")).toString()) >= 0)
                ui->cbLiLand->setCurrentText(delivery.value(QStringLiteral("land")).toString());
        }
    } else {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
    }

    if (settings.value(QStringLiteral("Versand/Typ"), QString()).toString() == QLatin1String("Abholung"))
        ui->rbAbholung->setChecked(true);

    AccountForms::protectSettingsFile(settings);

    if (loginAngefordert && preis)
        preis->SetUserdata(crypto->encryptAES(ui->edRegUsername->text(), apiKey, apiIV),
                           crypto->encryptAES(ui->edRegPasswort->text(), apiKey, apiIV), token);
}

// ---- registration and address change ----------------------------------------

QVariantMap UserDialog::billingFromForm() const
{
    QVariantMap billing;
    if (ui->rbHerr->isChecked())
        billing.insert(QStringLiteral("anrede"), QStringLiteral("Herr"));
    else if (ui->rbFrau->isChecked())
        billing.insert(QStringLiteral("anrede"), QStringLiteral("Frau"));
    billing.insert(QStringLiteral("vorname"), ui->edVorname->text());
    billing.insert(QStringLiteral("name"), ui->edName->text());
    billing.insert(QStringLiteral("firma"), ui->edFirma->text());
    billing.insert(QStringLiteral("stnr"), ui->edSteuernummer->text());
    billing.insert(QStringLiteral("strasse"), ui->edStrasse->text());
    billing.insert(QStringLiteral("hnr"), ui->edHausnummer->text());
    billing.insert(QStringLiteral("plz"), ui->edPLZ->text());
    billing.insert(QStringLiteral("ort"), ui->edOrt->text());
    billing.insert(QStringLiteral("land"), ui->cbLand->currentText());
    billing.insert(QStringLiteral("telefon"), ui->edTel->text());
    billing.insert(QStringLiteral("email"), ui->edMail->text());
    return billing;
}

QVariantMap UserDialog::deliveryFromForm() const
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

bool UserDialog::AdressPflichtfelder()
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

void UserDialog::RegistrierenEditieren()
{
    if (!angemeldet) {
        bool empty = false;
        for (QLineEdit* field : {ui->edNewRegUsername, ui->edNewRegPasswort, ui->edNewRegPasswort2})
            empty = AccountForms::markIfEmpty(field) || empty;
        if (empty) {
            hint(this, tr("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das Feld Passwort aus um sich "
                          "anzumelden."));
            return;
        }
        if (ui->edNewRegPasswort->text().size() < 6) {
            hint(this, tr("Das Passwort muss aus mindestens 6 Zeichen bestehen!"));
            return;
        }
        if (ui->edNewRegPasswort->text() != ui->edNewRegPasswort2->text()) {
            hint(this, tr("Das Passwort stimmt nicht überein!"));
            return;
        }
    }
    if (!AdressPflichtfelder()) {
        hint(this, tr("Bitte füllen sie alle mit einem Stern * markierten Pflichtfelder aus!"));
        return;
    }

    QVariantMap data{{QStringLiteral("statusmails"), ui->cbStatusmails->isChecked()},
                     {QStringLiteral("gast"), false},
                     {QStringLiteral("rechnungsadresse"), billingFromForm()}};
    if (ui->cbLieferanschrift->isChecked())
        data.insert(QStringLiteral("lieferadresse"), deliveryFromForm());

    QVariantMap body;
    if (!angemeldet) {
        user = ui->edNewRegUsername->text();
        pass = ui->edNewRegPasswort->text();
        body = OrderApiRequest::envelope(QStringLiteral("kv5register"));
        data.insert(QStringLiteral("user"), crypto->encryptAES(user, apiKey, apiIV));
        data.insert(QStringLiteral("pass"), crypto->encryptAES(pass, apiKey, apiIV));
    } else {
        user = ui->edRegUsername->text();
        pass = ui->edRegPasswort->text();
        body = OrderApiRequest::envelope(QStringLiteral("kv5edituser"));
        OrderApiRequest::addCredentials(body, token, crypto->encryptAES(user, apiKey, apiIV),
                                        crypto->encryptAES(pass, apiKey, apiIV));
        // An address change carries no new password.
        neuesPasswort.clear();
    }
    body.insert(QStringLiteral("data"), data);
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().requestMs,
                          SLOT(handle_result(HttpRequestWorker*)));
}

void UserDialog::storeBillingFromForm()
{
    QVariantMap billing = billingFromForm();
    if (!billing.contains(QStringLiteral("anrede")))
        billing.insert(QStringLiteral("anrede"), QString());
    AccountForms::storeBilling(settings, billing, ui->cbStatusmails->isChecked());
}

void UserDialog::storeDeliveryFromForm()
{
    // At most one delivery group exists.
    if (!ui->cbLieferanschrift->isChecked()) {
        settings.remove(QStringLiteral("Lieferadresse"));
        settings.remove(QStringLiteral("Packstation"));
    } else if (ui->cbPackstation->isChecked()) {
        AccountForms::storeParcelStation(settings, deliveryFromForm());
    } else {
        AccountForms::storeDeliveryAddress(settings, deliveryFromForm());
    }
}

void UserDialog::ParseRegisterAdress(QMap<QString, QVariant> reply)
{
    angemeldet = true;
    knr = reply.value(QStringLiteral("knr")).toString();
    token = reply.value(QStringLiteral("token")).toString();
    showLoggedIn();
    ui->rbRegistriert->setChecked(true);
    ui->edRegUsername->setText(ui->edNewRegUsername->text());
    ui->edRegPasswort->setText(ui->edNewRegPasswort->text());

    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("knr"), knr);
    settings.setValue(QStringLiteral("user"), crypto->encryptAES(ui->edRegUsername->text(), tokenKey, tokenIV));
    settings.setValue(QStringLiteral("pass"), crypto->encryptAES(ui->edRegPasswort->text(), tokenKey, tokenIV));
    settings.setValue(QStringLiteral("token"), crypto->encryptAES(token, tokenKey, tokenIV));
    settings.setValue(QStringLiteral("gast"), false);
    settings.endGroup();
    storeBillingFromForm();
    storeDeliveryFromForm();
    AccountForms::protectSettingsFile(settings);
}

void UserDialog::ParseEditAdress(QMap<QString, QVariant> reply)
{
    showLoggedIn();
    token = reply.value(QStringLiteral("token")).toString();
    if (pwAenderung && !neuesPasswort.isEmpty()) {
        // The server accepted the new password.
        ui->edRegPasswort->setText(neuesPasswort);
        neuesPasswort.clear();
    }
    settings.beginGroup(QStringLiteral("Userdata"));
    settings.setValue(QStringLiteral("token"), crypto->encryptAES(token, tokenKey, tokenIV));
    settings.setValue(QStringLiteral("pass"), crypto->encryptAES(ui->edRegPasswort->text(), tokenKey, tokenIV));
    settings.endGroup();
    storeBillingFromForm();
    storeDeliveryFromForm();
    AccountForms::protectSettingsFile(settings);
    const bool keepOpen = pwAenderung;
    pwAenderung = false;
    if (!keepOpen)
        close();
}

// ---- mode toggles -----------------------------------------------------------

void UserDialog::on_rbRegistriert_toggled(bool checked)
{
    ui->frameLogin->setMaximumHeight(checked ? 51 : 0);
}

void UserDialog::on_rbRegistrieren_toggled(bool checked)
{
    ui->frameRegistrieren->setMaximumHeight(checked ? 66 : 0);
}

void UserDialog::on_rbVersand_toggled(bool checked)
{
    if (!checked)
        return;
    ui->stackedWidget_2->setCurrentIndex(3);
    ui->cbLieferanschrift->setChecked(false);
    ui->cbLieferanschrift->setEnabled(true);
    ui->cbLieferanschrift->setMaximumHeight(100);
}

void UserDialog::on_rbAbholung_toggled(bool checked)
{
    if (!checked)
        return;
    ui->cbLieferanschrift->setChecked(false);
    ui->cbPackstation->setChecked(false);
    for (QCheckBox* box : {ui->cbLieferanschrift, ui->cbPackstation}) {
        box->setEnabled(false);
        box->setMaximumHeight(0);
    }
    ui->stackedWidget_2->setCurrentIndex(2);
}

void UserDialog::on_cbLieferanschrift_toggled(bool checked)
{
    if (checked) {
        ui->stackedWidget_2->setCurrentIndex(0);
        ui->cbPackstation->setChecked(false);
        ui->cbPackstation->setEnabled(true);
        ui->cbPackstation->setMaximumHeight(100);
    } else {
        ui->cbPackstation->setChecked(false);
        ui->cbPackstation->setEnabled(false);
        ui->cbPackstation->setMaximumHeight(0);
        ui->stackedWidget_2->setCurrentIndex(3);
    }
}

void UserDialog::on_cbPackstation_toggled(bool checked)
{
    ui->stackedWidget_2->setCurrentIndex(checked ? 1 : 0);
}

void UserDialog::on_textChanged(const QString&)
{
    if (auto* field = qobject_cast<QWidget*>(sender()))
        field->setPalette(QPalette());
}

// ---- links and buttons ------------------------------------------------------

void UserDialog::on_lbDatenschutz_linkActivated(const QString& link)
{
    const kvstrapi::InfoPage page = StrapiCache::page(link);
    const QString html = page.valid ? page.html : QString();
    const QString title = page.titel.isEmpty() ? link : page.titel;
    auto* dialog = new WebDialog(this, html, title, true, true, false, false);
    dialog->open();
}

void UserDialog::on_lbPasswortAendern_linkActivated(const QString& link)
{
    Q_UNUSED(link)
    auto* dialog = new PWAendernDialog(this, pass);
    connect(dialog, &PWAendernDialog::PWChange, this, &UserDialog::PWChangeSlot);
    dialog->open();
}

void UserDialog::on_lbPasswortVergessen_linkActivated(const QString& link)
{
    Q_UNUSED(link)
    auto* dialog = new PwRecoverDialog(this, apiUrl, ui->edRegUsername->text().trimmed());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void UserDialog::PWChangeSlot(QString OldPW, QString NewPW)
{
    if (ui->edRegUsername->text().isEmpty() || ui->edRegPasswort->text().isEmpty())
        return;
    user = ui->edRegUsername->text();
    pass = OldPW;
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5edituser"));
    body.insert(QStringLiteral("user"), crypto->encryptAES(ui->edRegUsername->text(), apiKey, apiIV));
    body.insert(QStringLiteral("pass"), crypto->encryptAES(ui->edRegPasswort->text(), apiKey, apiIV));
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("pass"), crypto->encryptAES(NewPW, apiKey, apiIV)}});
    neuesPasswort = NewPW;
    pwAenderung = true;
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().requestMs,
                          SLOT(handle_result(HttpRequestWorker*)));
}

void UserDialog::on_pushButton_clicked()
{
    close();
}

bool UserDialog::saveBankData()
{
    if (ui->edIBAN->text().isEmpty())
        return true;
    if (ui->edBIC->text().isEmpty() || ui->edIBAN->text().isEmpty() || ui->edKontoinhaber->text().isEmpty()) {
        hint(this, tr("Bitte füllen Sie alle Felder der Bankverbindung aus um SEPA Lastschrift zu wählen !"));
        return false;
    }
    IbanValidator validator(this);
    QString iban = ui->edIBAN->text();
    int pos = 0;
    if (validator.validate(iban, pos) != QValidator::Acceptable) {
        hint(this, tr("Die IBAN ist fehlerhaft, bitte überprüfen."));
        return false;
    }
    validator.fixup(iban);
    ui->edIBAN->setText(iban);
    settings.beginGroup(QStringLiteral("Payment"));
    settings.setValue(QStringLiteral("Typ"), QStringLiteral("SEPA"));
    settings.setValue(QStringLiteral("IBAN"), crypto->encryptAES(iban, tokenKey, tokenIV));
    settings.setValue(QStringLiteral("BIC"), crypto->encryptAES(ui->edBIC->text(), tokenKey, tokenIV));
    settings.setValue(QStringLiteral("Inhaber"), crypto->encryptAES(ui->edKontoinhaber->text(), tokenKey, tokenIV));
    settings.endGroup();
    AccountForms::protectSettingsFile(settings);
    return true;
}

void UserDialog::on_pushButton_2_clicked()
{
    if (!angemeldet && ui->rbRegistriert->isChecked()) {
        hint(this, tr("Bitte melden sie sich an oder wählen Sie \"neu Registrieren\" um fortzufahren!"));
        return;
    }
    if (!saveBankData())
        return;
    if (ui->rbRegistrieren->isChecked() || ui->rbRegistriert->isChecked())
        RegistrierenEditieren();
}

void UserDialog::on_label_3_linkActivated(const QString& link)
{
    Q_UNUSED(link)
    settings.beginGroup(QStringLiteral("Payment"));
    if (settings.value(QStringLiteral("Typ")).toString() == QLatin1String("SEPA"))
        settings.remove(QStringLiteral("Typ"));
    settings.remove(QStringLiteral("IBAN"));
    settings.remove(QStringLiteral("BIC"));
    settings.remove(QStringLiteral("Inhaber"));
    settings.endGroup();
    AccountForms::protectSettingsFile(settings);
    ui->edBIC->clear();
    ui->edIBAN->clear();
    ui->edKontoinhaber->clear();
}
