// The order document that the cart sends with "kv5auftragneu": one entry per
// order line, photo book, cover picture and parents' album in "Orders", the
// additional articles, shipping and voucher line in "Misc", "summe" and the
// voucher's remaining value. Built from a narrow view of the cart, so that
// the document depends on nothing but the values listed here.
#pragma once

#include "ArtikelStruct.h"
#include "CartOrderStruct.h"
#include "OrderItem.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// What the order document reads of the cart.
struct OrderDocumentCart
{
    // One shipping choice of the payment page: its radio button's object name
    // (the shipping article's number), its text and whether it is checked.
    struct ShippingOption
    {
        QString artNr;
        QString text;
        bool checked = false;
    };

    // The cart entries in the order in which they were added.
    QList<CartOrderStruct> entries;
    // The additional article numbers of every cart entry widget, in the
    // widgets' order.
    QList<QStringList> widgetAdditionalArtikel;
    // The additional shipping articles; a number may occur more than once.
    QStringList additionalVersandArtikel;
    // Pickup instead of shipping.
    bool abholung = false;
    QList<ShippingOption> shippingOptions;
    // Prices without VAT; the VAT rate in percent.
    bool netto = false;
    double mwst = 19.0;
    // The cart total as the cart last computed it (additional shipping
    // articles included, shipping option not).
    float gesamtpreis = 0.0f;
    // The cart's total voucher discount.
    float gesamtrabatt = 0.0f;
    // The price plugin's article for a number; an empty record when unknown.
    std::function<ArtikelStruct(const QString&)> artikel;
    // The folder of the pictures' working copies ("Images").
    QDir imagesDir;
};

struct OrderDocumentResult
{
    // The order document: the given document with "Orders", "Misc", "summe",
    // "versandtyp" and the voucher's "restwert_neu" written.
    QVariantMap data;
    // What belongs in the setting "Versand"/"Typ": "Abholung", the checked
    // shipping article's number, or empty when nothing is to be written.
    QString versandTyp;
};

// Builds the order document from the current document (addresses, payment,
// memo and voucher record are kept) and the cart. The same cart gives the
// same document however often it is called.
OrderDocumentResult buildOrderDocument(const QVariantMap& data, const OrderDocumentCart& cart);

// Whether the order document holds an entry in "Orders" (a picture, photo
// book, cover or parents' album): a document without one orders nothing
// but shipping and is never sent.
bool hasOrderLines(const QVariantMap& data);

// A picture that the client cuts itself before the upload: edited in the
// crop editor, not printed uncut, and its crop holds a coordinate above 0.
bool isCutPicture(const OrderItem& line);

// The name under which a line's picture is prepared and uploaded: the hash,
// for a cut picture followed by "_" left "_" right "_" top "_" bottom of its
// crop, then the suffix.
QString preparedPictureName(const OrderItem& line, const QString& suffix = QStringLiteral(".jpg"));

// The customer's file name as the lab receives it: the part after the last
// "/" without every character but ASCII letters, digits and white space,
// ".", "(", ")", "_" and "-".
QString orderFileName(const QString& path);
