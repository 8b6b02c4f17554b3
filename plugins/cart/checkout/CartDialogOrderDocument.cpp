// Collecting the order document before the summary: the cart's entries,
// widgets, shipping choice and voucher handed to the document builder.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "CartScrollArea.h"
#include "OrderDocument.h"
#include "OrderItemWidget.h"
#include "PreisInterface.h"

#include <QRadioButton>
#include <QStandardPaths>

void CartDialog::OrderSammeln()
{
    OrderDocumentCart cart;
    cart.entries = cartOrders;
    if (cartList) {
        // A deleted entry's widget is hidden at once and only deleted later.
        for (OrderItemWidget* widget : cartList->findChildren<OrderItemWidget*>()) {
            if (!widget->isHidden())
                cart.widgetAdditionalArtikel.append(widget->GetAdditionalArtikelListe());
        }
    }
    cart.additionalVersandArtikel = additionalVersandArtikel;
    cart.abholung = ui->rbAbholung->isChecked();
    for (QRadioButton* option : ui->gbVersand->findChildren<QRadioButton*>())
        cart.shippingOptions.append({option->objectName(), option->text(), option->isChecked()});
    cart.netto = netto;
    cart.mwst = mwst;
    cart.gesamtpreis = gesamtpreis;
    cart.gesamtrabatt = GetGesamtrabatt();
    PreisInterface* prices = preis;
    cart.artikel = [prices](const QString& number) { return prices ? prices->GetArtikel(number) : ArtikelStruct(); };
    cart.imagesDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
                         .filePath(QStringLiteral("Images"));

    const OrderDocumentResult result = buildOrderDocument(orderMap.value(QStringLiteral("data")).toMap(), cart);
    if (!result.versandTyp.isEmpty())
        settings.setValue(QStringLiteral("Versand/Typ"), result.versandTyp);
    orderMap.insert(QStringLiteral("data"), result.data);
}
