// The customer side of the checkout wizard: the stored login, the login and
// logout button, the customer record of a login reply, and the one reply
// handler of every order-API request the cart sends.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "AccountForms.h"
#include "Crypto.h"
#include "CustomerForm.h"
#include "HttpRequestWorker.h"
#include "PreisInterface.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>

namespace {

// Properties a cart worker carries from sending to its reply.
const char kSentAction[] = "kvCartAction";
const char kSentAfterLogouts[] = "kvCartLogouts";
const char kSentWithToken[] = "kvCartWithToken";

} // namespace

HttpRequestWorker* CartDialog::sendOrderApi(const QVariantMap& body, int timeoutMs)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (timeoutMs < 0)
        timeoutMs = OrderApiTiming::current().requestMs;
    HttpRequestWorker* worker = OrderApiRequest::send(this, apiUrl, body, timeoutMs,
                                                      &CartDialog::handle_result);
    const QString action = body.value(QStringLiteral("action")).toString();
    worker->setProperty(kSentAction, action);
    worker->setProperty(kSentAfterLogouts, logoutCount);
    worker->setProperty(kSentWithToken, body.contains(QStringLiteral("token")));
    return worker;
}

void CartDialog::customerChanged()
{
    PriceRefreshOrderListe();
    emit PriceRefreshSignal();
    GenerateVersand();
}

// ---- stored record, login and logout ----------------------------------------

void CartDialog::ReadSettings(bool login)
{
    settings.beginGroup(QStringLiteral("Userdata"));
    const QString storedUser = settings.value(QStringLiteral("user"), QString()).toString();
    const QString storedPass = settings.value(QStringLiteral("pass"), QString()).toString();
    const QString storedToken = settings.value(QStringLiteral("token"), QString()).toString();
    gast = settings.value(QStringLiteral("gast"), false).toBool();
    knr = settings.value(QStringLiteral("knr"), QString()).toString();
    settings.endGroup();

    user = crypto->decryptAES(storedUser, tokenKey, tokenIv);
    pass = crypto->decryptAES(storedPass, tokenKey, tokenIv);
    token = crypto->decryptAES(storedToken, tokenKey, tokenIv);
    if (gast) {
        gastUser = user;
        gastPass = pass;
    } else {
        ui->edRegUsername->setText(user);
        ui->edRegPasswort->setText(pass);
    }
    if (login)
        Login();
}

bool CartDialog::loginAvailable() const
{
    const bool fieldsEmpty = ui->edRegUsername->text().isEmpty() || ui->edRegPasswort->text().isEmpty();
    return !(fieldsEmpty && gastUser.isEmpty() && gastPass.isEmpty());
}

QVariantMap CartDialog::loginBody()
{
    if (!loginAvailable())
        return QVariantMap();
    user = ui->edRegUsername->text();
    pass = ui->edRegPasswort->text();
    const QString loginUser = gast ? gastUser : ui->edRegUsername->text();
    const QString loginPass = gast ? gastPass : ui->edRegPasswort->text();

    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, crypto->encryptAES(loginUser, apiKey, apiIv),
                                    crypto->encryptAES(loginPass, apiKey, apiIv));
    return body;
}

bool CartDialog::Login()
{
    const QVariantMap body = loginBody();
    if (body.isEmpty())
        return false;
    sendOrderApi(body);
    return true;
}

// ---- the transfer's login ---------------------------------------------------

void CartDialog::takeTransferLogin(const QVariantMap& reply)
{
    // The transfer owner's login was accepted, and the owner has kept it:
    // the page takes the customer record as from its own.
    ParseGetAdress(reply, false);
}

void CartDialog::on_btAnmelden_clicked()
{
    if (ui->btAnmelden->text() == QLatin1String("anmelden")) {
        userdataChanged = true;
        token.clear();
        gast = false;
        const bool userEmpty = AccountForms::markIfEmpty(ui->edRegUsername);
        const bool passEmpty = AccountForms::markIfEmpty(ui->edRegPasswort);
        if (userEmpty || passEmpty) {
            QMessageBox::information(this, QStringLiteral("Hinweis"),
                                     QStringLiteral("Bitte füllen Sie sowohl das Feld E-Mail-Adresse als auch das "
                                                    "Feld Passwort aus um sich anzumelden."),
                                     QMessageBox::Ok);
            return;
        }
        Login();
        return;
    }

    // Logout. Login replies of requests sent before it count for nothing.
    ++logoutCount;
    ui->btAnmelden->setText(QStringLiteral("anmelden"));
    angemeldet = false;
    token.clear();
    netto = false;
    kundengruppe = 1;
    ui->lbPasswortVergessen->show();
    for (const char* group : {"Userdata", "Rechnungsadresse", "Lieferadresse", "Packstation"})
        settings.remove(QLatin1String(group));
    AccountForms::protectSettingsFile(settings);
    CustomerForm::of(ui).clear();
    ui->rbRegistrieren->setEnabled(true);
    ui->rbGast->setEnabled(true);
    if (preis)
        preis->SetUserdata(QString(), QString(), QString());
    customerChanged();
}

bool CartDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter in the login row (the two fields and the button) logs in while
    // the button offers the login. Once it offers the logout, Enter goes to
    // the dialog, whose default button is "Weiter": the button never takes
    // Enter (it is no auto-default button), so Enter never logs out.
    if (event->type() == QEvent::KeyPress
        && (watched == ui->edRegUsername || watched == ui->edRegPasswort || watched == ui->btAnmelden)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (enter && modifiers == Qt::NoModifier && ui->btAnmelden->isEnabled()
            && ui->btAnmelden->text() == QLatin1String("anmelden")) {
            ui->btAnmelden->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CartDialog::showLoggedIn()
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
}

bool CartDialog::accountAccepted(const QVariantMap& reply)
{
    const int accountStatus = reply.value(QStringLiteral("status")).toMap().value(QStringLiteral("status")).toInt();
    return accountStatus == 1 || accountStatus == 4;
}

void CartDialog::ParseGetAdress(QVariantMap reply, bool storeLogin)
{
    if (!accountAccepted(reply)) {
        // A blocked or inactive account changes nothing.
        AccountForms::showRefusedAccount(this, reply.value(QStringLiteral("status")).toMap());
        return;
    }

    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    knr = reply.value(QStringLiteral("knr")).toString();
    token = reply.value(QStringLiteral("token")).toString();
    maxRechnung = reply.value(QStringLiteral("maxrechnung")).toFloat();
    kundengruppe = reply.value(QStringLiteral("kundengruppe")).toInt();
    orderMap.insert(QStringLiteral("knr"), knr);
    orderMap.insert(QStringLiteral("token"), token);

    netto = kundengruppe == 2 || kundengruppe == 4;
    if (!settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString().isEmpty()) {
        ui->rbSofort->hide();
        ui->rbSofort->setEnabled(false);
    }
    showLoggedIn();
    ui->lbPasswortVergessen->hide();

    const QString loginUser = gast ? gastUser : ui->edRegUsername->text();
    const QString loginPass = gast ? gastPass : ui->edRegPasswort->text();
    if (storeLogin)
        AccountForms::storeUserdata(settings, knr, loginUser, loginPass, token, gast);
    settings.setValue(QStringLiteral("Userdata/netto"), netto);

    const CustomerForm form = CustomerForm::of(ui);
    const QVariantMap billing = reply.value(QStringLiteral("rechnungsadresse")).toMap();
    if (!billing.isEmpty()) {
        const bool statusmails = reply.value(QStringLiteral("statusmails")).toBool();
        data.insert(QStringLiteral("rechnungsadresse"), billing);
        data.insert(QStringLiteral("statusmails"), statusmails);
        form.takeBilling(settings, billing, statusmails);
    }
    const QVariantMap delivery = reply.value(QStringLiteral("lieferadresse")).toMap();
    if (form.takeDelivery(settings, delivery))
        data.insert(QStringLiteral("lieferadresse"), delivery);
    orderMap.insert(QStringLiteral("data"), data);

    const int versandart = settings.value(QStringLiteral("Userdata/versandart"), QStringLiteral("1")).toInt();
    if (versandart == 0 || versandart == 1) {
        (versandart == 0 ? ui->rbAbholung : ui->rbVersand)->setChecked(true);
        ui->cbLieferanschrift->setChecked(false);
    }
    AccountForms::protectSettingsFile(settings);

    if (userdataChanged) {
        if (preis)
            preis->SetUserdata(crypto->encryptAES(loginUser, apiKey, apiIv),
                               crypto->encryptAES(loginPass, apiKey, apiIv), token);
        customerChanged();
    }
    if (ui->stackedWidget->currentIndex() == 3)
        GenerateZahlung();
}

// ---- replies ----------------------------------------------------------------

void CartDialog::handle_result(HttpRequestWorker* worker)
{
    OrderApiReply reply = OrderApiReply::classify(worker);
    const QString sent = worker->property(kSentAction).toString();
    const bool staleLogin = worker->property(kSentAfterLogouts).toInt() != logoutCount;
    worker->setProperty("kvCartAnswered", true);
    worker->deleteLater();
    // Once the order is placed, the pages it was placed from are done: a
    // late reply of one of their requests (the payment page's login) changes
    // nothing and says nothing.
    if (orderPlaced) {
        QApplication::restoreOverrideCursor();
        return;
    }

    // A refusal belongs to the request that was sent, whatever it echoes.
    if (reply.kind == OrderApiReply::Error)
        reply.action = sent;
    const QString remembered = lastAction;
    if (!relogin.settle(this, OrderApiHandler::Cart, reply, token, lastAction, [this]() { Login(); })) {
        const auto startedByNext = [](const QString& action) {
            return action == QLatin1String("kv5register") || action == QLatin1String("kv5edituser")
                || action == QLatin1String("kv5paypal") || action == QLatin1String("kv5stripe");
        };
        // A re-login for a request of "Weiter" that failed (refused, or no
        // answer) ends that request: its message has been shown, and the
        // customer presses "Weiter" again, which may log in anew.
        if (sent == QLatin1String("kv5getadress") && startedByNext(remembered)) {
            lastAction.clear();
            relogin.reset();
            offerNext();
            return;
        }
        // The customer corrects the entry and presses "Weiter" again; during
        // a re-login the login reply enables it. A failed payment request
        // leaves the choice to the customer again.
        const bool reloginRunning = reply.kind == OrderApiReply::Error && reply.errorCode == 2 && !lastAction.isEmpty();
        if (!reloginRunning && startedByNext(sent))
            offerNext();
        return;
    }
    QApplication::restoreOverrideCursor();

    // Only the answer to the request's own action is taken.
    if (sent.isEmpty() || reply.action != sent)
        return;
    if (sent == QLatin1String("kv5getadress")) {
        lastAction.clear();
        if (staleLogin)
            return;
        ParseGetAdress(reply.map);
        offerNext();
    } else if (sent == QLatin1String("kv5register") || sent == QLatin1String("kv5edituser")) {
        lastAction.clear();
        if (sent == QLatin1String("kv5register"))
            ParseRegisterAdress(reply.map);
        else
            ParseEditAdress(reply.map);
        offerNext();
        const int index = ui->stackedWidget->currentIndex();
        if (index < ui->stackedWidget->count())
            ui->stackedWidget->setCurrentIndex(index + 1);
    } else if (sent == QLatin1String("kv5paypal")) {
        lastAction.clear();
        ParsePaypal(reply.map);
    } else if (sent == QLatin1String("kv5stripe")) {
        lastAction.clear();
        parseStripe(reply.map);
    } else if (sent == QLatin1String("kv5gutschein")) {
        lastAction.clear();
        ParseGutschein(reply.map);
    }
}
