// The main window's order-server client: the customer's cancel of an
// unfinished order (handed to the cart, which settles every unfinished
// transfer), the check of an open instant-transfer payment and the re-login
// after an expired token.

#include "MainWindow.h"

#include "AccountForms.h"
#include "CartInterface.h"
#include "HttpRequestWorker.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "customSplashScreen.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>
#include <QPushButton>

void MainWindow::StornoAuftrag(QString unique, QString /* authorisation: the owner's own */)
{
    // The cart's owner of the unsettled order sends the cancellation, with
    // the authorisation it finds kept with the order (the sent document's,
    // or the references kept beside the marker), never one handed in here.
    // It keeps the wish on disk before anything is sent, and checks it
    // against what holds now: a settle that runs cancels, an order settled
    // meanwhile is not touched.
    if (CartInterface* cart = cartRoot())
        cart->answerUnsettled(cartParent(), preisInterface, unique, true);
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
                          &MainWindow::handle_result);
}

void MainWindow::Login()
{
    QVariantMap body = OrderApiRequest::envelope(QStringLiteral("kv5getadress"));
    OrderApiRequest::addCredentials(body, token, user, pass);
    OrderApiRequest::send(this, apiUrl, body, OrderApiTiming::current().shortRequestMs,
                          &MainWindow::handle_result);
}

void MainWindow::handle_result(HttpRequestWorker* worker)
{
    // The main window's own requests: the instant-transfer check and its
    // re-login. An unfinished transfer is the cart's to settle.
    const OrderApiReply reply = OrderApiReply::classify(worker);
    if (reply.kind == OrderApiReply::TransportFailure) {
        QApplication::restoreOverrideCursor();
        const OrderApiMessage message =
            OrderApiMessages::transport(OrderApiHandler::MainWindow, reply.networkError, reply.networkErrorText);
        if (splash)
            splash->showStatusMessage(message.text, Qt::black);
        return;
    }
    if (!relogin.settle(this, OrderApiHandler::MainWindow, reply, token, pendingAction, [this]() { Login(); }))
        return;

    if (reply.action == QLatin1String("kv5getadress")) {
        ParseGetAdress(reply.map);
        if (pendingAction == QLatin1String("kv5auftragsliste")) {
            SofortPayAuftragsStatus(AuftragStatus(pendingAuftragStatus));
            pendingAuftragStatus = 0;
        }
        pendingAction.clear();
    } else if (reply.action == QLatin1String("kv5auftragsliste")) {
        QApplication::restoreOverrideCursor();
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
    kvsettings::Settings settings;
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
