// Small helpers of the account and history dialogs and the cart: placing a dialog over
// the main window's central area, marking empty mandatory fields and storing
// the customer record of a login reply.
#pragma once

#include <QString>
#include <QVariantMap>

class QDialog;
class QFrame;
class QLineEdit;
namespace kvsettings {
class Settings;
}
class QWidget;

namespace AccountForms {

// Sizes and places dialog: 95 % of the central area "centralWidget" of
// parent (the main window's descendant, or the nearest such ancestor),
// centred on it, fixed; 800 x 600 without one.
void placeOnCentralArea(QDialog* dialog, QWidget* parent);

// Shows the login frame of a customer form with each of its rows whole
// (the frame takes the height its rows need and grows no further; the
// password link below the fields keeps its descenders), or folds it away.
void showLoginFrame(QFrame* frame, bool shown);

// Marks an empty mandatory field (Base rgb(255,120,120), Text white in all
// colour groups); returns true when the field was empty.
bool markIfEmpty(QLineEdit* field);
// True when the field carries the marking.
bool isMarked(const QLineEdit* field);

// Names the settings groups of the customer's account ("Userdata", the
// address groups, "Payment") in the customer's words, for a box about
// settings that could not be saved; every writer of them calls it.
void nameSettingsGroups();

// The billing group "Rechnungsadresse" from the reply object and the
// top-level "statusmails".
void storeBilling(kvsettings::Settings& settings, const QVariantMap& address, bool statusmails);
// "Packstation" from a parcel-station delivery object (removes "Lieferadresse").
void storeParcelStation(kvsettings::Settings& settings, const QVariantMap& delivery);
// "Lieferadresse" from a delivery object (removes "Packstation").
void storeDeliveryAddress(kvsettings::Settings& settings, const QVariantMap& delivery);

// "Userdata" of a logged-in customer: "knr", "user", "pass" and "token" in
// stored form, and "gast".
void storeUserdata(kvsettings::Settings& settings, const QString& knr, const QString& user, const QString& pass,
                   const QString& token, bool gast);

// The record of an accepted login reply as the main window and the history
// dialog keep it: "Userdata" ("knr", "token" in stored form, "netto"), the
// billing group when the reply has one, the delivery group of the reply's
// "lieferadresse" (none removes both).
void storeLoginRecord(const QVariantMap& reply, const QString& token);

// The warning "Account gesperrt" for a login reply's "status" object that is
// not accepted: the blocked message with the (escaped) reason for status 2,
// else the inactive message.
void showRefusedAccount(QWidget* parent, const QVariantMap& status);

// Leaves the settings file readable by its owner only.
void protectSettingsFile(kvsettings::Settings& settings);

// Forgets the stored bank data ("Payment": "IBAN", "BIC", "Inhaber", and
// "Typ" when it is "SEPA") and keeps the settings file private.
void removeBankData(kvsettings::Settings& settings);

} // namespace AccountForms
