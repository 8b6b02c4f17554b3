// The main window's order-server client: cancellation of an unfinished
// order after asking for its state, the check of an open instant-transfer
// payment and the re-login after an expired token.

#include "MainWindow.h"

#include "AccountForms.h"
#include "HttpRequestWorker.h"
#include "TransferMarker.h"
#include "customSplashScreen.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <utility>

namespace {

const char* const kActionProperty = "orderApiAction";
// Whether the request logged in with the stored token.
const char* const kWithTokenProperty = "orderApiWithToken";
// The order list asked for the state of the order to cancel.
const QString kStateBeforeStorno = QStringLiteral("kv5auftragsliste/storno");
// The order id whose cancellation at the start the request serves (the
// order list before it, the cancellation, the new login for either).
const char* const kStornoForProperty = "orderApiStornoFor";

} // namespace

void MainWindow::StornoAuftrag(QString unique, QString authorizationId)
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5storno"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    body.insert(QStringLiteral("Unique"), unique);
    if (!authorizationId.isEmpty())
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("paypal"),
                                 QVariantMap{{QStringLiteral("AuthorizationID"), authorizationId}}}});
    HttpRequestWorker* worker = OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().shortRequestMs,
                                                      SLOT(handle_result(HttpRequestWorker*)));
    worker->setProperty(kActionProperty, QStringLiteral("kv5storno"));
    worker->setProperty(kWithTokenProperty, !token.isEmpty());
    worker->setProperty(kStornoForProperty, unique);
}

void MainWindow::AuftragStatusVorStorno(QString unique)
{
    stornoAid = unique;
    QVariantMap body = OrderApiOrderList::request();
    OrderApiRequest::addCredentials(body, token, user, pass);
    HttpRequestWorker* worker = OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().requestMs,
                                                      SLOT(handle_result(HttpRequestWorker*)));
    worker->setProperty(kActionProperty, kStateBeforeStorno);
    worker->setProperty(kWithTokenProperty, !token.isEmpty());
    worker->setProperty(kStornoForProperty, unique);
}

void MainWindow::ParseAuftragStatusVorStorno(QVariantMap reply)
{
    const int status = OrderApiOrderList::status(reply, stornoAid);
    if (status == -1 || status == 9) {
        // The server never created the order (the program ended while the
        // order was on its way) or holds it cancelled already: there is
        // nothing to cancel, the order is forgotten here.
        stornoAid.clear();
        stornoAuthorizationId.clear();
        QSettings settings;
        TransferMarker::clear();
        settings.remove(QStringLiteral("PaypalPayment"));
        qDebug() << "Auftrag beim Server nicht offen, lokal verworfen";
        if (std::exchange(stornoWished, false))
            tellStornoCarriedOut(status == 9);
        return;
    }
    if (OrderApiOrderList::isComplete(status)) {
        // The order arrived and only its confirmation was lost: the cart
        // finishes it as a confirmed transfer and tells the customer that
        // the cancel came too late (the wish goes to the cart with the
        // marker; kept from an earlier start, it is there already).
        if (!stornoWished)
            TransferMarker::setCancelWished(stornoAid);
        stornoAid.clear();
        stornoAuthorizationId.clear();
        stornoWished = false;
        emit OpenCartSignal(true, QString(), QStringLiteral("START"));
        return;
    }
    StornoAuftrag(stornoAid, stornoAuthorizationId);
}

void MainWindow::SofortPayAuftragsStatus(AuftragStatus status)
{
    pendingAuftragStatus = status;
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5auftragsliste"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    if (status != 0)
        body.insert(QStringLiteral("data"),
                    QVariantMap{{QStringLiteral("filter"), QVariantMap{{QStringLiteral("status"), int(status)},
                                                                       {QStringLiteral("zahlweise"),
                                                                        QStringLiteral("sofort")}}}});
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().requestMs,
                          SLOT(handle_result(HttpRequestWorker*)));
}

void MainWindow::Login()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    HttpRequestWorker* worker = OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().shortRequestMs,
                                                      SLOT(handle_result(HttpRequestWorker*)));
    worker->setProperty(kActionProperty, QStringLiteral("kv5getadress"));
    // The login for the cancellation at the start, or for the order list
    // before it: its failure ends that cancellation.
    if (pendingAction == QLatin1String("kv5storno")
        || (pendingAction == QLatin1String("kv5auftragsliste") && stornoStatusRelogin))
        worker->setProperty(kStornoForProperty, stornoAid);
}

void MainWindow::keepStornoWish(const QString& unique, const QString& reason, bool loginNeeded)
{
    stornoAid.clear();
    stornoAuthorizationId.clear();
    stornoStatusRelogin = false;
    stornoWished = false;
    pendingAction.clear();
    relogin.reset();
    // Nothing of the order is lost: the marker, the kept document and the
    // prints stay; only the wish is added.
    const bool kept = TransferMarker::setCancelWished(unique);
    OrderApiMessage warning;
    warning.kind = OrderApiMessage::Warning;
    warning.title = tr("Stornierung noch nicht gesendet");
    // The kept wish goes with the next start and with the next opening of
    // the cart, each logging in with the stored credentials: after a login
    // the server refused, only once the customer has logged in anew.
    if (kept && loginNeeded)
        warning.text = tr("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet werden. "
                          "Sie bleibt gespeichert. Bitte melden Sie sich unter „Meine Daten“ an; danach wird sie "
                          "gesendet, wenn Sie den Warenkorb öffnen oder das Programm neu starten. Ihre Bilder bleiben "
                          "im Warenkorb.");
    else if (kept)
        warning.text = tr("Die Stornierung Ihres letzten Auftrags konnte noch nicht an den Server gesendet werden. "
                          "Sie bleibt gespeichert und wird bei der nächsten Gelegenheit gesendet: beim nächsten "
                          "Programmstart oder wenn Sie den Warenkorb öffnen. Ihre Bilder bleiben im Warenkorb.");
    else if (loginNeeded)
        warning.text = tr("Die Stornierung Ihres letzten Auftrags konnte weder an den Server gesendet noch "
                          "gespeichert werden. Bitte melden Sie sich unter „Meine Daten“ an; der Auftrag wird beim "
                          "nächsten Programmstart erneut angeboten. Ihre Bilder bleiben im Warenkorb.");
    else
        warning.text = tr("Die Stornierung Ihres letzten Auftrags konnte weder an den Server gesendet noch "
                          "gespeichert werden. Der Auftrag wird beim nächsten Programmstart erneut angeboten; "
                          "Ihre Bilder bleiben im Warenkorb.");
    if (!reason.isEmpty())
        warning.text += QLatin1Char('\n') + reason;
    warning.plainText = true;
    qDebug() << "Stornierung nicht gesendet, gespeichert:" << kept;
    OrderApiMessages::show(this, warning);
}

void MainWindow::tellStornoCarriedOut(bool alreadyCancelled)
{
    OrderApiMessage message;
    message.kind = OrderApiMessage::Information;
    message.title = tr("Auftrag storniert");
    message.text = alreadyCancelled
                       ? tr("Ihr letzter Auftrag war bei uns bereits storniert. Ihre Bilder bleiben im Warenkorb.")
                       : tr("Ihr letzter Auftrag ist storniert, wie Sie es beim Programmstart gewünscht haben. Ihre "
                            "Bilder bleiben im Warenkorb.");
    OrderApiMessages::show(this, message);
}

void MainWindow::handle_result(HttpRequestWorker* worker)
{
    const OrderApiReply reply = OrderApiReply::classify(worker);
    const bool stateBeforeStorno = worker->property(kActionProperty).toString() == kStateBeforeStorno;
    // The cancellation of the last order, or the question for its state,
    // refused with error code 1 although it carried the stored token: the
    // server no longer knows the token (it was restarted with its state, or
    // the password was changed). As with an expired token, the stored
    // credentials log in again and the request goes out once more; only the
    // refusal of that login is the customer's to hear.
    OrderApiReply settled = reply;
    if (reply.kind == OrderApiReply::Error && reply.errorCode == 1
        && worker->property(kWithTokenProperty).toBool() && !user.isEmpty() && !pass.isEmpty())
        settled.errorCode = 2;
    if (stateBeforeStorno && settled.kind == OrderApiReply::Error && settled.errorCode == 2)
        stornoStatusRelogin = true;
    // A request of the cancellation at the start that did not succeed: a
    // refused token logs in again once; anything else ends the
    // cancellation for now, and the customer's wish is kept.
    const QString stornoFor = worker->property(kStornoForProperty).toString();
    if (!stornoFor.isEmpty() && !reply.isSuccess()) {
        QApplication::restoreOverrideCursor();
        if (settled.kind == OrderApiReply::Error && settled.errorCode == 2) {
            token.clear();
            if (relogin.begin(reply.action, pendingAction)) {
                Login();
                return;
            }
        }
        QString reason;
        // Refused for the e-mail address and password it carried (the
        // login, or a request sent with them): nothing goes until the
        // customer logs in anew.
        const bool loginRefused = reply.kind == OrderApiReply::Error && reply.errorCode == 1
            && !worker->property(kWithTokenProperty).toBool();
        switch (reply.kind) {
        case OrderApiReply::TransportFailure: {
            // The transport's own words, on the splash screen too while it
            // stands.
            const OrderApiMessage message =
                OrderApiMessages::transport(OrderApiHandler::MainWindow, reply.networkError, reply.networkErrorText);
            if (splash)
                splash->showStatusMessage(message.text, Qt::black);
            reason = reply.httpStatus > 0
                         ? tr("Der Server hat mit einem Fehler geantwortet (HTTP %1).").arg(reply.httpStatus)
                         : message.text;
            break;
        }
        case OrderApiReply::Unreadable:
            reason = tr("Die Antwort des Servers war nicht lesbar.");
            break;
        default:
            if (loginRefused && (user.isEmpty() || pass.isEmpty()))
                reason = tr("Sie sind nicht angemeldet.");
            else if (loginRefused)
                reason = tr("Der Server hat die Anmeldung mit Ihren gespeicherten Zugangsdaten abgelehnt (E-Mail-"
                            "Adresse oder Passwort nicht korrekt).");
            else
                reason = tr("Der Server hat die Anfrage abgelehnt.") + QLatin1Char(' ') + reply.errorText;
            break;
        }
        keepStornoWish(stornoFor, reason.trimmed(), loginRefused);
        return;
    }
    if (reply.kind == OrderApiReply::TransportFailure) {
        QApplication::restoreOverrideCursor();
        const OrderApiMessage message =
            OrderApiMessages::transport(OrderApiHandler::MainWindow, reply.networkError, reply.networkErrorText);
        if (splash)
            splash->showStatusMessage(message.text, Qt::black);
        return;
    }
    if (!relogin.settle(this, OrderApiHandler::MainWindow, settled, token, pendingAction, [this]() { Login(); }))
        return;

    if (reply.action == QLatin1String("kv5storno")) {
        pendingAction.clear();
        QSettings settings;
        TransferMarker::clear();
        settings.remove(QStringLiteral("PaypalPayment"));
        qDebug() << "Stornierung erfolgreich";
        // The customer who answered this start's question sees nothing; one
        // whose cancel waited since an earlier start learns it went out.
        if (std::exchange(stornoWished, false))
            tellStornoCarriedOut(false);
    } else if (reply.action == QLatin1String("kv5getadress")) {
        ParseGetAdress(reply.map);
        if (!pendingAction.isEmpty()) {
            if (pendingAction == QLatin1String("kv5storno")) {
                StornoAuftrag(stornoAid, stornoAuthorizationId);
                stornoAid.clear();
                stornoAuthorizationId.clear();
            } else if (pendingAction == QLatin1String("kv5auftragsliste") && stornoStatusRelogin) {
                stornoStatusRelogin = false;
                AuftragStatusVorStorno(stornoAid);
            } else if (pendingAction == QLatin1String("kv5auftragsliste")) {
                SofortPayAuftragsStatus(AuftragStatus(pendingAuftragStatus));
                pendingAuftragStatus = 0;
            }
            pendingAction.clear();
        }
    } else if (reply.action == QLatin1String("kv5auftragsliste")) {
        QApplication::restoreOverrideCursor();
        if (stateBeforeStorno)
            ParseAuftragStatusVorStorno(reply.map);
        else
            ParseSofortPayAuftragsStatus(reply.map);
    }
}

void MainWindow::ParseGetAdress(QVariantMap reply)
{
    const QVariantMap status = reply.value(QStringLiteral("status")).toMap();
    const int accountStatus = status.value(QStringLiteral("status")).toInt();
    if (accountStatus != 1) {
        // A blocked or inactive account changes nothing.
        AccountForms::showRefusedAccount(this, status);
        return;
    }
    token = reply.value(QStringLiteral("token")).toString();
    AccountForms::storeLoginRecord(reply, token);
}

void MainWindow::ParseSofortPayAuftragsStatus(QVariantMap reply)
{
    QSettings settings;
    const QString aid = settings.value(QStringLiteral("SofortPayment/aid"), QString()).toString();
    bool found = false;
    for (const QVariant& value : reply.value(QStringLiteral("auftraege")).toList()) {
        const QVariantMap order = value.toMap();
        if (order.value(QStringLiteral("AID")).toString() + QLatin1Char('-') + order.value(QStringLiteral("KNR")).toString()
            == aid)
            found = true;
    }
    if (!found) {
        settings.remove(QStringLiteral("SofortPayment"));
        return;
    }
    QMessageBox box(QMessageBox::Warning, tr("unvollständige Zahlung vorhanden"),
                    tr("Die Zahlung ihres letzten Auftrages wurde noch nicht durchgeführt.<br>Bitte führen Sie die "
                       "Zahlung per Sofortüberweisung jetzt durch um den Auftrag abzuschließen."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    box.setTextFormat(Qt::RichText);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Cancel)->setText(tr("abbrechen"));
    box.exec();
}

void MainWindow::SofortGet(QVariantMap map)
{
    Q_UNUSED(map)
}
