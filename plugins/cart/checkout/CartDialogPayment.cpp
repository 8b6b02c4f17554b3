// The payment page of the checkout wizard: the choices offered to the
// customer, the stored bank data, and the online payments (PayPal, card) that
// are completed in the system browser while the cart asks the order server
// for the decision.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "AccountForms.h"
#include "CartPaymentTiming.h"
#include "Crypto.h"
#include "HttpRequestWorker.h"
#include "OrderApi.h"
#include "PreisInterface.h"

#include <QApplication>
#include <cmath>
#include <QDateTime>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace {

// Appends one line to the payment log in the application data folder. The
// log holds references and statuses only; like the settings file it is the
// owner's alone (also a log left readable by an older version). A log that
// cannot be written is skipped.
void logPaypalDebug(const QString& text)
{
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile file(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/paypal-debug.log"));
    // The permissions passed to open() count only when the call creates the file.
    if (!file.open(QIODevice::Append | QIODevice::Text, ownerOnly))
        return;
    // An existing log keeps the rights it had, so they are narrowed here on each write, before the
    // line is added.
    file.setPermissions(ownerOnly);
    // The stream is declared after the file and so is destroyed first: its buffered text is
    // flushed while the file is still open.
    QTextStream out(&file);
    out << QDateTime::currentDateTime().toString(Qt::ISODate) << ' ' << text << '\n';
}

// An exclusive radio button can only be unchecked with its exclusivity off.
void uncheck(QRadioButton* button)
{
    button->setAutoExclusive(false);
    button->setChecked(false);
    // Exclusivity comes back at once so that later clicks again clear the other buttons. After
    // this call the group may have no checked button.
    button->setAutoExclusive(true);
}

// The poll ticks after which the wait gives up (about ten minutes).
constexpr int kMaxTicks = 240;

// Common start of the payment requests. The testmode field is left out in normal operation instead
// of being sent as false.
QVariantMap paymentEnvelope(const QString& action, bool testmode)
{
    QVariantMap body = OrderApiRequest::envelope(action);
    if (testmode)
        body.insert(QStringLiteral("testmode"), true);
    return body;
}

// Payment pages are opened only over https.
bool isPaymentPage(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

} // namespace

// ---- payment choices ----------------------------------------------------------

void CartDialog::GenerateZahlung()
{
    // The steps of this method build on each other: the stored choice is restored first, then the
    // customer group limits it, then pickup overrides both, and at the end the instant transfer is
    // taken out. Moving a step changes which one wins. Until endGroup() the keys are relative, so
    // "Typ" means "Payment/Typ".
    settings.beginGroup(QStringLiteral("Payment"));
    const QString typ = settings.value(QStringLiteral("Typ"), QString()).toString();
    if (typ == QLatin1String("PAYPAL"))
        ui->rbPaypal->setChecked(true);
    // The bank data lies encrypted in the settings, under the token key pair and not the API one
    // used for logins. It is filled in whatever the stored type is, so a customer who switches to
    // rbSepa finds the fields ready.
    ui->edIBAN->setText(crypto->decryptAES(settings.value(QStringLiteral("IBAN"), QString()).toString(), tokenKey, tokenIv));
    ui->edBIC->setText(crypto->decryptAES(settings.value(QStringLiteral("BIC"), QString()).toString(), tokenKey, tokenIv));
    ui->edKontoinhaber->setText(
        crypto->decryptAES(settings.value(QStringLiteral("Inhaber"), QString()).toString(), tokenKey, tokenIv));
    // The enabled state tested here is the one from before this call, since the customer group is
    // applied only further down. A restored "SOFORT" does not last: disableOnlinePayment()
    // unchecks it again at the end.
    if (typ == QLatin1String("SEPA") && ui->rbSepa->isEnabled())
        ui->rbSepa->setChecked(true);
    else if (typ == QLatin1String("SOFORT") && ui->rbSofort->isEnabled())
        ui->rbSofort->setChecked(true);
    else if (typ == QLatin1String("RECHNUNG") && ui->rbKaufAufRechnung->isEnabled())
        ui->rbKaufAufRechnung->setChecked(true);
    settings.endGroup();

    ui->labelGutscheinCheck->setEnabled(false);
    ui->labelGutscheinCheck->hide();
    ui->labelGutscheinCheck->clear();

    const QList<QRadioButton*> online{ui->rbStripe, ui->rbPaypal, ui->rbSofort, ui->rbKaufAufRechnung};
    // Groups 2 and 4 are left with rbSepa alone, unless pickup replaces it below. Group 2 gets it
    // preselected; for group 4 this branch shows and enables it but does not check it.
    if (kundengruppe == 2 || kundengruppe == 4) {
        for (QRadioButton* button : online) {
            // Unchecking comes with hiding, because a choice restored from the settings would
            // otherwise stay selected without being visible.
            uncheck(button);
            button->hide();
            button->setEnabled(false);
        }
        ui->rbSepa->show();
        ui->rbSepa->setEnabled(true);
        if (kundengruppe == 2)
            ui->rbSepa->setChecked(true);
    } else {
        ui->rbKaufAufRechnung->show();
        // The limit itself is still allowed: with maxRechnung at 250, a total of 250.00 keeps the
        // invoice and 250.01 loses it. The button is unchecked as well as disabled, because a
        // disabled radio button can stay checked and would still count as the choice.
        if (maxRechnung < gesamtpreis)
            uncheck(ui->rbKaufAufRechnung);
        ui->rbKaufAufRechnung->setEnabled(!(gesamtpreis > maxRechnung));
        ui->rbKaufAufRechnung->setText(QStringLiteral("          Zahlung per Rechnung (bis ")
                                       + locale.toString(double(maxRechnung), 'f', 2)
                                       + QStringLiteral("  € Rechnungswert)"));
        // Brings back what an earlier call may have hidden for group 2 or 4. rbSofort is in the
        // list too, but disableOnlinePayment() removes it again below.
        for (QRadioButton* button : {ui->rbStripe, ui->rbPaypal, ui->rbSofort, ui->rbSepa}) {
            button->show();
            button->setEnabled(true);
        }
    }

    // Pickup goes before the customer group: rbBar is checked and the five other choices are
    // hidden. They keep their enabled state, so look at visibility, too, when asking what is on
    // offer.
    if (ui->rbAbholung->isChecked()) {
        ui->rbBar->show();
        ui->rbBar->setChecked(true);
        for (QRadioButton* button : {ui->rbSepa, ui->rbKaufAufRechnung, ui->rbStripe, ui->rbPaypal, ui->rbSofort})
            button->hide();
    } else {
        ui->rbBar->hide();
        // After a change from pickup back to shipping rbBar would still be checked although
        // hidden, so its check is removed.
        uncheck(ui->rbBar);
    }
    // Has to stay the last step, since the branches above can check, show and enable rbSofort.
    disableOnlinePayment();
}

// Takes only the instant transfer off the page, that is rbSofort and its two boxes; PayPal and
// card payment are not touched. Unchecking comes first, so that no hidden button remains the
// selected payment.
void CartDialog::disableOnlinePayment()
{
    for (QWidget* widget : std::initializer_list<QWidget*>{ui->rbSofort, ui->gbSofortueberweisung,
                                                          ui->gbSofortueberweisung_2}) {
        // The two boxes are no radio buttons, the cast gives null for them and they are just
        // disabled and hidden.
        if (auto* button = qobject_cast<QRadioButton*>(widget))
            uncheck(button);
        widget->setEnabled(false);
        widget->hide();
    }
}

// Folds the bank data frame open to at most 100 pixels, or shut with 0. toggled() is also emitted
// for changes made in code, so the setChecked() and uncheck() calls of this page move the frame as
// well.
void CartDialog::on_rbSepa_toggled(bool checked)
{
    ui->frameSepa->setMaximumHeight(checked ? 100 : 0);
}

// Forgets the bank data in both places, the settings and the input fields; with only the settings
// emptied, the old values would still stand on the page. Unchecking rbSepa also folds its frame
// through on_rbSepa_toggled().
void CartDialog::on_label_43_linkActivated(const QString&)
{
    AccountForms::removeBankData(settings);
    ui->edBIC->clear();
    ui->edIBAN->clear();
    ui->edKontoinhaber->clear();
    uncheck(ui->rbSepa);
}

// Only tells the customer that this payment is not offered. It sends no request and leaves the
// page and the order as they are.
void CartDialog::LaunchSofortPayment()
{
    QMessageBox::information(this, QStringLiteral("Hinweis"),
                             QStringLiteral("Die Sofortüberweisung ist in dieser Version nicht verfügbar."),
                             QMessageBox::Ok);
}

// ---- amount and credentials ----------------------------------------------------

CartDialog::Versand CartDialog::checkedVersand() const
{
    Versand versand;
    // With pickup, or without a price source, the caller gets a default Versand.
    if (ui->rbAbholung->isChecked() || !preis)
        return versand;
    for (QRadioButton* button : ui->gbVersand->findChildren<QRadioButton*>()) {
        if (!button->isChecked())
            continue;
        // The object name of a shipping button is the article number of that shipping option, so
        // renaming a button in the form breaks its price lookup.
        const ArtikelStruct artikel = preis->GetArtikel(button->objectName());
        versand.brutto = artikel.Preis;
        versand.netto = artikel.PreisNetto;
        // A rate of 0 means the article names none.
        if (artikel.MwSt != 0.0)
            versand.mwst = artikel.MwSt;
        versand.checked = true;
    }
    return versand;
}

// Returns the amount as text with two decimals and a point, whatever the locale, for the "summe"
// field of both payment requests. Net example: goods 100, shipping 5, voucher 10 and 19 % VAT give
// a rest of 95.00, a tax of 18.05 and "113.05". Gross example: goods 100, shipping 5.95 and
// voucher 10 give "95.95".
QString CartDialog::paymentSumme()
{
    // The grand total of the summary page for the same cart: net customers
    // pay the net total less the voucher with VAT on top, everybody else the
    // gross total less the voucher, both with the shipping price.
    const Versand versand = checkedVersand();
    // Rounds to the nearest cent, halves upwards: 12.346 becomes 1234.6, plus 0.5 is 1235.1, floor
    // gives 1235 and the result is 12.35.
    const auto cent = [](double x) { return std::floor(x * 100.0 + 0.5) / 100.0; };
    const float total = gesamtpreis + float(netto ? versand.netto : versand.brutto);
    const float rabatt = GetGesamtrabatt();
    // Total and voucher are rounded separately before the subtraction, so the rest is the
    // difference of two cent amounts. Rounding only the result could differ by a cent.
    const float rounded = float(cent(total));
    const float roundedRabatt = float(cent(rabatt));
    const float rest = rounded - roundedRabatt;
    // The tax is rounded on its own before it is added. Its rate is that of the checked shipping
    // article, or the default of Versand if no option is checked or the article names none. In the
    // gross case tax is already contained and nothing is added.
    const double summe = netto ? cent(rest + cent(versand.mwst * rest / 100.0)) : double(rest);
    return QString::number(summe, 'f', 2);
}

// True when both registration fields are filled or when a guest credential is held.
// LaunchPaypalPayment() and LaunchStripePayment() ask it first and send nothing without it.
bool CartDialog::paymentLoginAvailable() const
{
    const bool fields = !ui->edRegUsername->text().isEmpty() && !ui->edRegPasswort->text().isEmpty();
    return fields || !gastUser.isEmpty() || !gastPass.isEmpty();
}

// gast decides between the guest login and the one typed into the form. User name and password are
// encrypted with the API key pair before they enter the body. Only the requests that create a
// payment use this; the check and the status requests carry the token at most.
void CartDialog::addPaymentCredentials(QVariantMap& body) const
{
    const QString loginUser = gast ? gastUser : ui->edRegUsername->text();
    const QString loginPass = gast ? gastPass : ui->edRegPasswort->text();
    OrderApiRequest::addCredentials(body, token, crypto->encryptAES(loginUser, apiKey, apiIv),
                                    crypto->encryptAES(loginPass, apiKey, apiIv));
}

// ---- browser hand-off and wait -----------------------------------------------

void CartDialog::openExternalPayment(const QUrl& url, const QString& title)
{
    // The box blocks until it is confirmed, so the customer has read what to do before the browser
    // comes to the front.
    QMessageBox::information(this, title,
                             QStringLiteral("Für die Zahlung wird jetzt Ihr Internet-Browser geöffnet.\n\n"
                                            "Bitte schließen Sie die Zahlung dort ab und kehren Sie anschließend "
                                            "hierher zurück – es geht dann automatisch weiter."),
                             QMessageBox::Ok);
    // A browser that fails to open does not end the attempt: the address is shown for copying, and
    // the wait starts in either case because the payment can still be completed by hand.
    if (!QDesktopServices::openUrl(url)) {
        QMessageBox::warning(this, title,
                             QStringLiteral("Der Browser konnte nicht geöffnet werden. Bitte kopieren Sie die "
                                            "Adresse manuell:\n\n%1")
                                 .arg(url.toString()));
    }
    startPaypalWait(url);
}

void CartDialog::startPaypalWait(const QUrl& url)
{
    // Clears a wait that may still run, so that there is one timer and one dialog at most. It also
    // enables ButtonNext, which is why the button is locked only after this call.
    stopPaypalWait();
    // The choice stays locked until the payment is decided.
    ui->ButtonNext->setEnabled(false);
    paypalUrl = url;
    logPaypalDebug(QStringLiteral("startPaypalWait: ref=") + paypalRef);
    // Each attempt starts with its full number of ticks.
    paypalPollCount = 0;
    // The refresh, cancel and poll slots return at once while this flag is false, and status
    // replies are dropped.
    paypalWaiting = true;

    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Zahlung"));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(QStringLiteral("Bitte schließen Sie die Zahlung in Ihrem Browser ab.\n"
                                            "Sobald das erledigt ist, geht es hier automatisch weiter."),
                             dialog);
    label->setWordWrap(true);
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
    QPushButton* refresh = buttons->addButton(QStringLiteral("Aktualisieren"), QDialogButtonBox::ActionRole);
    layout->addWidget(buttons);
    connect(refresh, &QPushButton::clicked, this, &CartDialog::refreshPaypalStatusNow);
    // Two ways to cancel: the button box reports its Cancel button, the dialog reports Escape and
    // the window's close button. The box is not connected to the dialog's reject(), so both
    // connections are needed. Should both arrive, the second finds paypalWaiting false and does
    // nothing.
    connect(buttons, &QDialogButtonBox::rejected, this, &CartDialog::cancelPaypalWait);
    connect(dialog, &QDialog::rejected, this, &CartDialog::cancelPaypalWait);
    paypalWaitDialog = dialog;
    // show() returns at once, unlike exec(). The dialog blocks the cart by being modal while the
    // timer and the replies run in the normal event loop.
    dialog->show();

    paypalPollTimer = new QTimer(this);
    // The first tick comes after one full interval. The limit of kMaxTicks counts ticks and not
    // time, so a changed interval changes the length of the wait: 240 ticks at 2.5 seconds make
    // ten minutes.
    paypalPollTimer->setInterval(CartPaymentTiming::current().pollIntervalMs);
    connect(paypalPollTimer, &QTimer::timeout, this, &CartDialog::pollPaypalStatus);
    paypalPollTimer->start();
}

// Ends the wait for every outcome: decision, cancel, timeout, missing reference, or a new start.
// It may be called with no wait running; then it only clears the flag and enables ButtonNext. It
// shows no message and does not touch the cursor, both are up to the caller.
void CartDialog::stopPaypalWait()
{
    paypalWaiting = false;
    if (paypalPollTimer) {
        paypalPollTimer->stop();
        paypalPollTimer->disconnect();
        // This method can run inside a signal of the timer or of a dialog button, so both objects
        // are deleted later and not on the spot.
        paypalPollTimer->deleteLater();
        paypalPollTimer = nullptr;
    }
    if (paypalWaitDialog) {
        QDialog* dialog = paypalWaitDialog;
        // The member is cleared before the dialog is taken down, so a nested call would find
        // nothing left to close.
        paypalWaitDialog = nullptr;
        // The connections are cut before hiding, so that closing the dialog from here cannot come
        // back as a cancel by the customer.
        dialog->disconnect(this);
        // The refresh button and the button box are senders of their own; disconnecting the dialog
        // does not cover them.
        for (QObject* child : dialog->findChildren<QObject*>())
            child->disconnect(this);
        dialog->hide();
        dialog->deleteLater();
    }
    ui->ButtonNext->setEnabled(true);
}

// Ends the wait on the customer's wish. The server is not told; a status reply still under way is
// dropped by handlePaypalStatusResult() because the flag is off.
void CartDialog::cancelPaypalWait()
{
    if (!paypalWaiting)
        return;
    stopPaypalWait();
    QApplication::restoreOverrideCursor();
}

// An extra request between two ticks. It does not change paypalPollCount, so it neither shortens
// nor extends the wait. An empty reference is left for the next tick to report.
void CartDialog::refreshPaypalStatusNow()
{
    if (!paypalWaiting || paypalRef.isEmpty())
        return;
    logPaypalDebug(QStringLiteral("refreshPaypalStatusNow: manueller Check, ref=") + paypalRef);
    sendPaypalStatusRequest();
}

void CartDialog::pollPaypalStatus()
{
    if (!paypalWaiting)
        return;
    const int tick = ++paypalPollCount;
    // Ticks 1 to 240 ask the server, tick 241 gives up.
    if (tick <= kMaxTicks) {
        if (!paypalRef.isEmpty()) {
            logPaypalDebug(QStringLiteral("pollPaypalStatus: Tick %1 ref=%2 - sende kv5paypalstatus")
                               .arg(tick)
                               .arg(paypalRef));
            sendPaypalStatusRequest();
        } else {
            logPaypalDebug(QStringLiteral("pollPaypalStatus: ABBRUCH - mPaypalRef ist leer, Tick %1").arg(tick));
            // The wait is stopped before the message appears: the box runs an event loop of its
            // own, in which the timer would go on ticking behind it. The timeout below keeps the
            // same order.
            stopPaypalWait();
            QApplication::restoreOverrideCursor();
            QMessageBox::warning(this, QStringLiteral("Zahlung"),
                                 QStringLiteral("Der Zahlungsvorgang konnte nicht zugeordnet werden. Bitte versuchen "
                                                "Sie es erneut oder wählen Sie eine andere Zahlart."));
        }
        return;
    }
    logPaypalDebug(QStringLiteral("pollPaypalStatus: Timeout nach 240 Ticks, ref=") + paypalRef);
    stopPaypalWait();
    QApplication::restoreOverrideCursor();
    QMessageBox::information(this, QStringLiteral("Zahlung"),
                             QStringLiteral("Es kam keine Rückmeldung. Bitte wählen Sie eine Zahlart oder versuchen "
                                            "Sie es erneut."));
}

// Asks for the state of the payment with the current reference, the same value the launch sent as
// "ppref". Card payments are polled here too, since LaunchStripePayment() also fills paypalRef. A
// tick and a manual refresh can overlap, so several requests may be open at once.
void CartDialog::sendPaypalStatusRequest()
{
    QVariantMap body = paymentEnvelope(QStringLiteral("kv5paypalstatus"), paymentTestmode);
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("ppref"), paypalRef}});
    HttpRequestWorker* worker = OrderApiRequest::send(this, apiUrl, body, CartPaymentTiming::current().statusMs,
                                                      &CartDialog::handlePaypalStatusResult);
    // The reply belongs to this attempt only.
    worker->setProperty("kvPaymentRef", paypalRef);
}

// Receives each status reply and ends the wait only on a decision. A network error, unreadable
// JSON or a pending status just returns; the timer is still running and the next tick asks again.
void CartDialog::handlePaypalStatusResult(HttpRequestWorker* worker)
{
    // Whatever is needed is copied out first and the worker released here, so that none of the
    // early returns below has to do it.
    const int errorType = worker->errorType;
    const QByteArray response = errorType == 0 ? worker->response : QByteArray();
    const QString errorText = worker->errorText;
    const QString ref = worker->property("kvPaymentRef").toString();
    worker->deleteLater();

    // Drops replies that come after the wait ended and replies of an earlier attempt with another
    // reference. Of two overlapping replies with a decision, the first clears paypalWaiting and
    // the second stops here, so a payment is not entered twice.
    if (!paypalWaiting || ref != paypalRef) {
        logPaypalDebug(QStringLiteral("handlePaypalStatusResult: verworfen, mPayWaitActive=false"));
        return;
    }
    if (errorType != 0) {
        logPaypalDebug(QStringLiteral("handlePaypalStatusResult: Netzwerkfehler type=%1 - %2").arg(errorType).arg(errorText));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(response, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        logPaypalDebug(QStringLiteral("handlePaypalStatusResult: ungueltiges JSON - ") + parseError.errorString());
        return;
    }
    QVariantMap map = document.object().toVariantMap();
    const QString ppstatus = map.value(QStringLiteral("ppstatus")).toString();
    logPaypalDebug(QStringLiteral("handlePaypalStatusResult: ppstatus=")
                   + (ppstatus.isEmpty() ? QStringLiteral("(leer)") : ppstatus));
    // JSON that is not an object gives an empty map and thus an empty status, which counts as
    // undecided.
    if (ppstatus.isEmpty() || ppstatus == QLatin1String("pending"))
        return;

    // The wait ends before the result is handed on, because the handlers below open message boxes
    // and change the page.
    stopPaypalWait();
    QApplication::restoreOverrideCursor();
    // stripeGet() reads ppstatus itself. PaypalGet() goes by "action", which is derived here:
    // approved becomes ppreturn, cancelled becomes ppcancel, and any other status becomes error.
    if (map.value(QStringLiteral("ProductName")).toString() == QLatin1String("stripe")) {
        stripeGet(map);
    } else if (ppstatus == QLatin1String("approved")) {
        // PaypalGet() takes ppreturn as a success only together with this product name, so it is
        // set here whatever the reply contained.
        map.insert(QStringLiteral("ProductName"), QStringLiteral("paypal"));
        map.insert(QStringLiteral("action"), QStringLiteral("ppreturn"));
        PaypalGet(map);
    } else if (ppstatus == QLatin1String("cancelled")) {
        map.insert(QStringLiteral("action"), QStringLiteral("ppcancel"));
        PaypalGet(map);
    } else {
        map.insert(QStringLiteral("action"), QStringLiteral("error"));
        PaypalGet(map);
    }
}

// ---- PayPal -------------------------------------------------------------------

void CartDialog::LaunchPaypalPayment()
{
    if (!paymentLoginAvailable()) {
        hint(QStringLiteral("Bitte melden sie sich an, wählen Sie \"neu Registrieren\" oder \"Bestellung als Gast\" "
                            "um mit der Bestellung fortzufahren!"));
        return;
    }
    // Before a new payment is started, the server is asked whether an approved but not yet
    // collected one exists for this order. handlePaypalCheckResult() then either reuses it or
    // starts a new one.
    QVariantMap body = paymentEnvelope(QStringLiteral("kv5paypalcheck"), paymentTestmode);
    if (!token.isEmpty())
        body.insert(QStringLiteral("token"), token);
    // Order and customer number are joined by a hyphen, "123" and "456" give "123-456". The
    // payment requests use the same form, and the check must match it to find the order.
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("aid"), aid + QLatin1Char('-') + knr}});
    OrderApiRequest::send(this, apiUrl, body, CartPaymentTiming::current().checkMs,
                          &CartDialog::handlePaypalCheckResult);
}

void CartDialog::handlePaypalCheckResult(HttpRequestWorker* worker)
{
    // Deletion waits for the return to the event loop, so the worker can still be read below.
    worker->deleteLater();
    QVariantMap reply;
    if (worker->errorType == 0) {
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(worker->response, &parseError);
        if (parseError.error == QJsonParseError::NoError)
            reply = document.object().toVariantMap();
    }
    const QString authorizationId = reply.value(QStringLiteral("authorizationId")).toString();
    // The reply map stays empty after a network error or bad JSON, and such a reply is treated
    // like "nothing open". A failed check thus leads on to a new payment and does not hold up the
    // checkout.
    if (!reply.value(QStringLiteral("pending")).toBool() || authorizationId.isEmpty()) {
        LaunchPaypalPaymentReal();
        return;
    }
    const QString amountText = reply.value(QStringLiteral("amount")).toString();
    const double amount = amountText.toDouble();
    // The server sends seconds since 1970; the question shows them in local time.
    const QDateTime created = QDateTime::fromSecsSinceEpoch(reply.value(QStringLiteral("created")).toLongLong());
    logPaypalDebug(QStringLiteral("handlePaypalCheckResult: offene Freigabe gefunden, amount=") + amountText);
    const auto answer = QMessageBox::question(
        this, QStringLiteral("PayPal"),
        QStringLiteral("Es liegt bereits eine freigegebene PayPal-Zahlung über %1 € vor (vom %2 Uhr), die noch nicht "
                       "eingezogen wurde.\n\nMöchten Sie diese Zahlung jetzt verwenden, statt eine neue "
                       "PayPal-Freigabe zu starten?")
            .arg(locale.toString(amount, 'f', 2), created.toString(QStringLiteral("dd.MM.yyyy hh:mm"))),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // Anything but a clear yes starts a new payment, including closing the box.
    if (answer != QMessageBox::Yes) {
        LaunchPaypalPaymentReal();
        return;
    }
    // Rebuilds the nesting PaypalGet() unpacks, transactions, then related_resources, then
    // authorization, then id. The reused payment thereby takes the same path as one just approved
    // in the browser.
    const QVariantMap authorization{{QStringLiteral("id"), authorizationId}};
    const QVariantMap related{{QStringLiteral("authorization"), authorization}};
    const QVariantMap transaction{{QStringLiteral("related_resources"), QVariantList{related}}};
    const QVariantMap paypal{{QStringLiteral("state"), QStringLiteral("approved")},
                             {QStringLiteral("transactions"), QVariantList{transaction}}};
    PaypalGet(QVariantMap{{QStringLiteral("ProductName"), QStringLiteral("paypal")},
                          {QStringLiteral("action"), QStringLiteral("ppreturn")},
                          {QStringLiteral("ectoken"), QString()},
                          {QStringLiteral("payerID"), QString()},
                          {QStringLiteral("paymentID"), reply.value(QStringLiteral("paymentId")).toString()},
                          {QStringLiteral("paypal"), paypal}});
}

// Starts a new attempt. The fresh reference is stored before anything is sent; status requests ask
// with it, and replies for an earlier one no longer match.
void CartDialog::LaunchPaypalPaymentReal()
{
    paypalRef = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap body = paymentEnvelope(QStringLiteral("kv5paypal"), paymentTestmode);
    addPaymentCredentials(body);

    QVariantMap rechnung;
    // With neither button checked the "anrede" field is left out.
    if (ui->rbHerr->isChecked())
        rechnung.insert(QStringLiteral("anrede"), QStringLiteral("Herr"));
    else if (ui->rbFrau->isChecked())
        rechnung.insert(QStringLiteral("anrede"), QStringLiteral("Frau"));
    rechnung.insert(QStringLiteral("vorname"), ui->edVorname->text());
    rechnung.insert(QStringLiteral("name"), ui->edName->text());
    rechnung.insert(QStringLiteral("firma"), ui->edFirma->text());
    rechnung.insert(QStringLiteral("stnr"), ui->edSteuernummer->text());
    rechnung.insert(QStringLiteral("strasse"), ui->edStrasse->text());
    rechnung.insert(QStringLiteral("hnr"), ui->edHausnummer->text());
    rechnung.insert(QStringLiteral("plz"), ui->edPLZ->text());
    rechnung.insert(QStringLiteral("ort"), ui->edOrt->text());
    rechnung.insert(QStringLiteral("land"), ui->cbLand->currentText());
    rechnung.insert(QStringLiteral("telefon"), ui->edTel->text());
    rechnung.insert(QStringLiteral("email"), ui->edMail->text());

    QVariantMap data{{QStringLiteral("summe"), paymentSumme()},
                     {QStringLiteral("aid"), aid + QLatin1Char('-') + knr},
                     {QStringLiteral("ppref"), paypalRef},
                     {QStringLiteral("rechnungsadresse"), rechnung}};
    // The delivery address is sent only when the customer ticked a separate one; otherwise the
    // field is missing from the request.
    if (ui->cbLieferanschrift->isChecked()) {
        QVariantMap liefer;
        if (ui->cbPackstation->isChecked()) {
            // A parcel station is pressed into the normal address fields: the post number goes
            // into "firma", the word "Packstation" into "strasse" and the station's number into
            // "hnr". Station 145 is sent as "Packstation" and "145", with Germany as fixed
            // country.
            liefer = {{QStringLiteral("vorname"), ui->edPackVorname->text()},
                      {QStringLiteral("name"), ui->edPackName->text()},
                      {QStringLiteral("firma"), ui->edPostnummer->text()},
                      {QStringLiteral("strasse"), QStringLiteral("Packstation")},
                      {QStringLiteral("hnr"), ui->edPackstationNR->text()},
                      {QStringLiteral("plz"), ui->edPackPLZ->text()},
                      {QStringLiteral("ort"), ui->edPackOrt->text()},
                      {QStringLiteral("land"), QStringLiteral("Deutschland")}};
        } else {
            liefer = {{QStringLiteral("vorname"), ui->edLiVorname->text()},
                      {QStringLiteral("name"), ui->edLiName->text()},
                      {QStringLiteral("firma"), ui->edLiFirma->text()},
                      {QStringLiteral("strasse"), ui->edLiStrasse->text()},
                      {QStringLiteral("hnr"), ui->edLiHausnummer->text()},
                      {QStringLiteral("plz"), ui->edLiPLZ->text()},
                      {QStringLiteral("ort"), ui->edLiOrt->text()},
                      {QStringLiteral("land"), ui->cbLiLand->currentText()}};
        }
        data.insert(QStringLiteral("lieferadresse"), liefer);
    }
    body.insert(QStringLiteral("data"), data);
    sendOrderApi(body, CartPaymentTiming::current().paymentMs);
}

// Takes up the reply to a new PayPal payment and hands its approval address to the browser. The
// reply's token replaces the one held before, and the status requests of the wait then send it.
void CartDialog::ParsePaypal(QVariantMap reply)
{
    token = reply.value(QStringLiteral("token")).toString();
    const QUrl url(reply.value(QStringLiteral("links")).toMap().value(QStringLiteral("approval_url")).toString());
    if (!isPaymentPage(url)) {
        logPaypalDebug(QStringLiteral("ParsePaypal: KEINE approval_url, ref=") + paypalRef);
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("PayPal hat keine Freigabe-Adresse geliefert. Bitte versuchen Sie es "
                                            "erneut."));
        // No wait was started on this path, so stopPaypalWait() will not run and the button has to
        // be enabled here.
        ui->ButtonNext->setEnabled(true);
        return;
    }
    logPaypalDebug(QStringLiteral("ParsePaypal: ok, ref=") + paypalRef);
    openExternalPayment(url, QStringLiteral("PayPal"));
}

// Enters the PayPal result into the order. It gets its map from the status poll or, for a reused
// authorization, from handlePaypalCheckResult(). Results count only while page index 3 is showing;
// on success the wizard moves on to the next page, on cancel or error it stays for another choice.
void CartDialog::PaypalGet(QVariantMap map)
{
    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    if (ui->stackedWidget->currentIndex() != 3)
        return;
    const QString action = map.value(QStringLiteral("action")).toString();
    if (map.value(QStringLiteral("ProductName")).toString() == QLatin1String("paypal")
        && action == QLatin1String("ppreturn")) {
        const QString ectoken = map.value(QStringLiteral("ectoken")).toString();
        const QString paymentID = map.value(QStringLiteral("paymentID")).toString();
        const QString payerID = map.value(QStringLiteral("payerID")).toString();
        const QVariantMap paypal = map.value(QStringLiteral("paypal")).toMap();
        const QString state = paypal.value(QStringLiteral("state")).toString();
        const QVariantList transactions = paypal.value(QStringLiteral("transactions")).toList();
        const QVariantList related = transactions.isEmpty()
                                         ? QVariantList()
                                         : transactions.first().toMap().value(QStringLiteral("related_resources")).toList();
        // Without a related resource there is no authorization to record. The check comes before
        // any write, so settings and order are unchanged.
        if (related.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("PayPal"),
                                 QStringLiteral("Die PayPal-Zahlung konnte nicht abgeschlossen werden. Bitte versuchen "
                                                "Sie es erneut oder wählen Sie eine andere Zahlart."));
            ui->ButtonNext->setEnabled(true);
            return;
        }
        const QVariantMap authorization = related.first().toMap().value(QStringLiteral("authorization")).toMap();
        const QString id = authorization.value(QStringLiteral("id")).toString();
        const QVariantList links = authorization.value(QStringLiteral("links")).toList();

        // The whole group is removed first so that no key of an earlier payment stays beside the
        // new ones.
        settings.remove(QStringLiteral("PaypalPayment"));
        settings.beginGroup(QStringLiteral("PaypalPayment"));
        settings.setValue(QStringLiteral("AuthorizationID"), id);
        settings.setValue(QStringLiteral("paymentID"), paymentID);
        settings.endGroup();
        // Written out at once, so the authorization is on disk even if the program ends before the
        // order is placed.
        settings.sync();
        paypalAuthorizationId = id;

        data.insert(QStringLiteral("paymenttyp"), QStringLiteral("paypal"));
        data.insert(QStringLiteral("paypal"), QVariantMap{{QStringLiteral("ectoken"), ectoken},
                                                          {QStringLiteral("paymentID"), paymentID},
                                                          {QStringLiteral("payerID"), payerID},
                                                          {QStringLiteral("state"), state},
                                                          {QStringLiteral("AuthorizationID"), id},
                                                          {QStringLiteral("links"), links}});
        // German consumer law asks for a wording like this on the button that places a paid order,
        // so it is not free to be shortened.
        ui->ButtonNext->setText(QStringLiteral("zahlungspflichtig bestellen"));
        ui->stackedWidget->setCurrentIndex(ui->stackedWidget->currentIndex() + 1);
        // data is a copy, so the payment reaches the order only with this insert. It has to come
        // before OrderSammeln(), which reads "data" from orderMap and replaces it with the rebuilt
        // document; OrderPaint() follows once that is done.
        orderMap.insert(QStringLiteral("data"), data);
        OrderSammeln();
        OrderPaint();
    } else if (action == QLatin1String("ppcancel")) {
        QMessageBox::information(this, QStringLiteral("Paypal"),
                                 QStringLiteral("Die Zahlung wurde abgebrochen, bitte wählen Sie eine andere Zahlart "
                                                "oder versuchen Sie es erneut."));
    } else {
        // Reached for the action "error" and also for ppreturn with another product name. The text
        // comes from the message inside the reply's "paypal" map.
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             map.value(QStringLiteral("paypal")).toMap().value(QStringLiteral("message")).toString());
    }
}

// ---- card payment ---------------------------------------------------------------

void CartDialog::LaunchStripePayment()
{
    if (!paymentLoginAvailable()) {
        hint(QStringLiteral("Bitte melden sie sich an, wählen Sie \"neu Registrieren\" oder \"Bestellung als Gast\" "
                            "um mit der Bestellung fortzufahren!"));
        return;
    }
    // Card payments share paypalRef with PayPal, since both use the same wait and the same status
    // request. Unlike PayPal there is no check for an open payment first, and no addresses are
    // sent.
    paypalRef = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QVariantMap body = paymentEnvelope(QStringLiteral("kv5stripe"), paymentTestmode);
    addPaymentCredentials(body);
    body.insert(QStringLiteral("data"), QVariantMap{{QStringLiteral("summe"), paymentSumme()},
                                                    {QStringLiteral("aid"), aid + QLatin1Char('-') + knr},
                                                    {QStringLiteral("ppref"), paypalRef}});
    sendOrderApi(body, CartPaymentTiming::current().paymentMs);
}

// Counterpart of ParsePaypal() for the card payment. The page address is a plain field here, and
// the token held is kept.
void CartDialog::parseStripe(const QVariantMap& reply)
{
    const QUrl url(reply.value(QStringLiteral("stripe_url")).toString());
    if (!isPaymentPage(url)) {
        logPaypalDebug(QStringLiteral("kv5stripe: keine stripe_url, ref=") + paypalRef);
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Stripe hat keine Zahlungsseite geliefert. Bitte versuchen Sie es erneut."));
        ui->ButtonNext->setEnabled(true);
        return;
    }
    openExternalPayment(url, QStringLiteral("Stripe"));
}

// Sorts the result by exclusion: cancel first, then error or an empty status, and what remains is
// entered as paid. A pending status does not get here from the poll, as handlePaypalStatusResult()
// returns on it.
void CartDialog::stripeGet(QVariantMap map)
{
    const QString ppstatus = map.value(QStringLiteral("ppstatus")).toString();
    const QString action = map.value(QStringLiteral("action")).toString();
    if (action == QLatin1String("stripe_cancel") || ppstatus == QLatin1String("cancelled")) {
        QMessageBox::information(this, QStringLiteral("Stripe"),
                                 QStringLiteral("Die Zahlung wurde abgebrochen. Bitte wählen Sie eine Zahlart oder "
                                                "versuchen Sie es erneut."));
        return;
    }
    if (action == QLatin1String("error") || ppstatus == QLatin1String("error") || ppstatus.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Fehler"),
                             QStringLiteral("Die Stripe-Zahlung konnte nicht abgeschlossen werden."));
        return;
    }
    QVariantMap data = orderMap.value(QStringLiteral("data")).toMap();
    data.insert(QStringLiteral("paymenttyp"), QStringLiteral("stripe"));
    data.insert(QStringLiteral("stripe"),
                QVariantMap{{QStringLiteral("session"), map.value(QStringLiteral("session")).toString()},
                            {QStringLiteral("paymentintent"), map.value(QStringLiteral("paymentintent")).toString()}});
    // As in PaypalGet(), the changed copy must be back in orderMap before OrderSammeln() reads it.
    orderMap.insert(QStringLiteral("data"), data);
    // The payment is recorded whichever page is showing; only the step to the summary depends on
    // the payment page still being open. PaypalGet() instead drops the whole result in that case.
    if (ui->stackedWidget->currentIndex() == 3) {
        ui->ButtonNext->setText(QStringLiteral("zahlungspflichtig bestellen"));
        ui->stackedWidget->setCurrentIndex(4);
    }
    OrderSammeln();
    OrderPaint();
}
