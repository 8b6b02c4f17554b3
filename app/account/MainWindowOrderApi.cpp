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

namespace {

const char* const kActionProperty = "orderApiAction";
// Whether the request logged in with the stored token.
const char* const kWithTokenProperty = "orderApiWithToken";
// The order list asked for the state of the order to cancel.
const QString kStateBeforeStorno = QStringLiteral("kv5auftragsliste/storno");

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
        return;
    }
    if (OrderApiOrderList::isComplete(status)) {
        // The order arrived and only its confirmation was lost: the cart
        // finishes it as a confirmed transfer and tells the customer.
        stornoAid.clear();
        stornoAuthorizationId.clear();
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
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().shortRequestMs,
                          SLOT(handle_result(HttpRequestWorker*)));
}

void MainWindow::handle_result(HttpRequestWorker* worker)
{
    const OrderApiReply reply = OrderApiReply::classify(worker);
    const bool stateBeforeStorno = worker->property(kActionProperty).toString() == kStateBeforeStorno;
    if (reply.kind == OrderApiReply::TransportFailure && stateBeforeStorno) {
        QApplication::restoreOverrideCursor();
        // Without the order's state nothing is cancelled; the order stays
        // for the next start.
        OrderApiMessage warning =
            OrderApiMessages::transport(OrderApiHandler::MainWindow, reply.networkError, reply.networkErrorText);
        warning.kind = OrderApiMessage::Warning;
        warning.title = tr("Achtung");
        warning.text = tr("Der Stand des letzten Auftrags konnte beim Server nicht abgefragt werden. Der Auftrag "
                          "wurde nicht abgebrochen und wird beim nächsten Start erneut angeboten.")
                       + QLatin1Char('\n') + warning.text;
        warning.plainText = true;
        OrderApiMessages::show(this, warning);
        return;
    }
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
    if (reply.kind == OrderApiReply::TransportFailure) {
        QApplication::restoreOverrideCursor();
        const OrderApiMessage message =
            OrderApiMessages::transport(OrderApiHandler::MainWindow, reply.networkError, reply.networkErrorText);
        if (splash)
            splash->showStatusMessage(message.text, Qt::black);
        // The splash screen is closed by then: a failed cancellation is
        // reported where the customer sees it, in words first and with the
        // transport's own text below.
        if (worker->property(kActionProperty).toString() == QLatin1String("kv5storno")) {
            OrderApiMessage warning;
            warning.kind = OrderApiMessage::Warning;
            warning.title = tr("Achtung");
            warning.text = tr("Der Auftrag konnte nicht storniert werden. Er wird beim nächsten Programmstart "
                              "erneut angeboten.");
            if (!message.text.isEmpty())
                warning.text += QLatin1Char('\n') + message.text;
            warning.plainText = true;
            OrderApiMessages::show(this, warning);
        }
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
