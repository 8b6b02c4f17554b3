/*
 * Logs the customer in, registers a new account or changes an existing one, and keeps the login,
 * addresses and bank data in the settings. Requests are sent from Login, RegistrierenEditieren and
 * PWChangeSlot; the replies meet in handle_result, which picks the matching Parse method, and that
 * one updates the form, the members and the settings. Two key pairs are in use: apiKey and apiIV
 * for credentials sent to the server or handed to preis, tokenKey and tokenIV for values in the
 * settings. angemeldet decides whether saving registers or edits, and pwAenderung marks an edit
 * that is a password change.
 */
#include "UserDialog.h"

#include "AccountForms.h"
#include "Crypto.h"
#include "CustomerForm.h"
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

// Plain text is forced so that a message is never read as markup. exec blocks until the customer
// has closed the box.
void hint(QWidget* parent, const QString& text)
{
    QMessageBox box(QMessageBox::Information, QObject::tr("Hinweis"), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

// ReadSettings has to come last: it decrypts with the token keys, fills the fields and may start a
// login at once, which needs apiUrl and the API keys.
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

    CustomerForm::of(ui).setUp();
    ui->edMail->setValidator(new EmailValidator(this));
    ui->scrollKundendaten->setAutoFillBackground(false);
    ui->scrollKundendaten->viewport()->setAutoFillBackground(false);
    // A maximum height of 0 hides a frame. The starting heights are set directly, because the
    // toggled handlers that use the same 51 run only when a button changes its state.
    ui->frameLogin->setMaximumHeight(51);
    ui->frameRegistrieren->setMaximumHeight(0);
    ui->rbRegistriert->setChecked(true);
    ui->rbVersand->setChecked(true);

    const QList<QLineEdit*> marked = QList<QLineEdit*>{ui->edRegUsername, ui->edRegPasswort, ui->edNewRegUsername,
                                                       ui->edNewRegPasswort, ui->edNewRegPasswort2}
                                     + CustomerForm::of(ui).addressFields();
    for (QLineEdit* field : marked)
        connect(field, &QLineEdit::textChanged, this, &UserDialog::on_textChanged);

    QApplication::restoreOverrideCursor();
    ui->lbPasswortVergessen->setOpenExternalLinks(false);
    ui->lbPasswortVergessen->setText(ui->lbPasswortVergessen->text());
    // The layout has no useful width until it has run, so the first balancing waits 100 ms. With
    // this as the context, the call is dropped if the dialog is gone by then.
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

// Gives the billing box half the row less the spacing: a width of 800 with a spacing of 6 makes
// 394. Before the layout has run, a width of 0 would make -6, which qMax turns into 0.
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
    // A stored guest record is not used for a login. The group is closed by now, so keys written
    // in full, such as "Userdata/netto", do not end up nested in it.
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

// Does nothing while a field is empty, so a start without stored credentials sends no request. The
// members keep the plain texts; the request gets them encrypted with the API keys.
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
                          &UserDialog::handle_result);
}

void UserDialog::on_btAnmelden_clicked()
{
    // The caption tells login from logout, so showLoggedIn and the logout branch have to change it
    // together with angemeldet.
    if (ui->btAnmelden->text() == QLatin1String("anmelden")) {
        // Only a login asked for with this button sets the flag; ParseGetAdress checks it before
        // it hands the credentials to preis.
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
    // The "Payment" group is not in this list: stored bank data outlast a logout and are removed
    // by on_label_3_linkActivated.
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"})
        settings.remove(QLatin1String(group));
    AccountForms::protectSettingsFile(settings);
    CustomerForm::of(ui).clear();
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
    // A reply also counts as answering the pending action. With "kv5register" pending, a reply
    // that names no action still reaches ParseRegisterAdress.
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

// Takes over the account for states 1 and 4; for others it returns before any member, field or
// setting is changed.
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
    // Customer groups 2 and 4 get net prices, all others gross. The flag is stored below, and the
    // constructor reads it back the next time the dialog opens.
    netto = group == 2 || group == 4;
    showLoggedIn();

    AccountForms::storeUserdata(settings, knr, ui->edRegUsername->text(), ui->edRegPasswort->text(), token, false);
    settings.setValue(QStringLiteral("Userdata/netto"), netto);

    const CustomerForm form = CustomerForm::of(ui);
    // A reply without a billing address leaves the billing part of the form alone, while
    // takeDelivery is called even with an empty map.
    const QVariantMap billing = reply.value(QStringLiteral("rechnungsadresse")).toMap();
    if (!billing.isEmpty())
        form.takeBilling(settings, billing, reply.value(QStringLiteral("statusmails")).toBool());
    form.takeDelivery(settings, reply.value(QStringLiteral("lieferadresse")).toMap());

    if (settings.value(QStringLiteral("Versand/Typ"), QString()).toString() == QLatin1String("Abholung"))
        ui->rbAbholung->setChecked(true);

    AccountForms::protectSettingsFile(settings);

    if (loginAngefordert && preis)
        preis->SetUserdata(crypto->encryptAES(ui->edRegUsername->text(), apiKey, apiIV),
                           crypto->encryptAES(ui->edRegPasswort->text(), apiKey, apiIV), token);
}

// ---- registration and address change ----------------------------------------

bool UserDialog::AdressPflichtfelder()
{
    return CustomerForm::of(ui).mandatoryComplete();
}

// Registers or edits, depending on angemeldet. The account fields are checked for a registration
// only, the mandatory address fields in both cases, and the first failure ends the call before
// anything is sent.
void UserDialog::RegistrierenEditieren()
{
    if (!angemeldet) {
        bool empty = false;
        // The call stands left of the "or" so that each empty field is marked, not just the first.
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
                     {QStringLiteral("rechnungsadresse"),
                      CustomerForm::of(ui).billing(CustomerForm::Salutation::OmitWhenNone)}};
    if (ui->cbLieferanschrift->isChecked())
        data.insert(QStringLiteral("lieferadresse"), CustomerForm::of(ui).delivery());

    QVariantMap body;
    // A registration has no account to log in with, so its encrypted name and password travel
    // inside "data". An edit proves itself through addCredentials, and its "data" holds the
    // addresses and the mail choice.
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
                          &UserDialog::handle_result);
}

// The new name and password are copied to the login fields before storing, since storeUserdata is
// given the texts of those fields. With angemeldet set, the next save becomes an edit.
void UserDialog::ParseRegisterAdress(QMap<QString, QVariant> reply)
{
    angemeldet = true;
    knr = reply.value(QStringLiteral("knr")).toString();
    token = reply.value(QStringLiteral("token")).toString();
    showLoggedIn();
    ui->rbRegistriert->setChecked(true);
    ui->edRegUsername->setText(ui->edNewRegUsername->text());
    ui->edRegPasswort->setText(ui->edNewRegPasswort->text());

    AccountForms::storeUserdata(settings, knr, ui->edRegUsername->text(), ui->edRegPasswort->text(), token, false);
    CustomerForm::of(ui).storeAddresses(settings);
    AccountForms::protectSettingsFile(settings);
}

// Finishes both kinds of edit. After a password change the login field takes the new password
// before "pass" is written from it, so the settings hold the one the server accepted, and the
// dialog stays open. After an address change neuesPasswort is empty, the field stays as it is and
// the dialog closes.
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
    CustomerForm::of(ui).storeAddresses(settings);
    AccountForms::protectSettingsFile(settings);
    const bool keepOpen = pwAenderung;
    pwAenderung = false;
    // WA_DeleteOnClose deletes through the event loop, so handle_result can still finish after
    // this close.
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
    // Switching radio buttons reports the one going off as well; acting on checked alone leaves
    // the work to the button just chosen.
    if (checked)
        CustomerForm::of(ui).shippingChosen();
}

void UserDialog::on_rbAbholung_toggled(bool checked)
{
    if (checked)
        CustomerForm::of(ui).pickupChosen();
}

void UserDialog::on_cbLieferanschrift_toggled(bool checked)
{
    CustomerForm::of(ui).deliveryToggled(checked);
}

void UserDialog::on_cbPackstation_toggled(bool checked)
{
    CustomerForm::of(ui).parcelStationToggled(checked);
}

void UserDialog::on_textChanged(const QString&)
{
    if (auto* field = qobject_cast<QWidget*>(sender()))
        field->setPalette(QPalette());
}

// ---- links and buttons ------------------------------------------------------

void UserDialog::on_lbDatenschutz_linkActivated(const QString& link)
{
    // The link text is the page's key and also the title when the page brings none. For an invalid
    // page the window opens with empty content.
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
    // PWAendernDialog deletes itself on closing, so the result has to come by signal; it is
    // emitted before the close. PwRecoverDialog below gets that attribute from its caller.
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

// Sends the change under the name and password from the login fields, without a token; the new
// password is the only entry in "data". neuesPasswort and pwAenderung are set before sending,
// because ParseEditAdress uses them to tell this reply from that of an address change.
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
                          &UserDialog::handle_result);
}

void UserDialog::on_pushButton_clicked()
{
    close();
}

// False stops the save in on_pushButton_2_clicked. An empty IBAN means no bank data are wanted: it
// gives true and leaves the stored ones alone, even if the other two fields are filled. Settings
// are written only after all checks have passed.
bool UserDialog::saveBankData()
{
    if (ui->edIBAN->text().isEmpty())
        return true;
    if (ui->edBIC->text().isEmpty() || ui->edIBAN->text().isEmpty() || ui->edKontoinhaber->text().isEmpty()) {
        hint(this, tr("Bitte füllen Sie alle Felder der Bankverbindung aus um SEPA Lastschrift zu wählen !"));
        return false;
    }
    IbanValidator validator(this);
    // validate and fixup work on a changeable string, hence the copy; what fixup leaves in it is
    // both shown and stored.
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

// Bank data go into the settings before the request is sent, so they stay saved even if the server
// refuses the account change. Both radio buttons lead to the same method, which chooses between
// registering and editing by itself.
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
    AccountForms::removeBankData(settings);
    // The fields are emptied along with the settings, otherwise the next save would store the bank
    // data again.
    ui->edBIC->clear();
    ui->edIBAN->clear();
    ui->edKontoinhaber->clear();
}
