// The order road on the lab's order server: "kv5auftragneu" stores the order
// document of the customer as an order of the lab, "kv5finishUpload"
// confirms the transfer only when the lab holds every file the document
// names in "intFileName". Installed on every OrderApiLab.
//
// An order of this module carries, besides the fields of OrderApiLab::addOrder,
// "dokument" (the order document), "created" (how often "kv5auftragneu" was
// accepted for it) and "confirmed" (how often "kv5finishUpload" confirmed it).
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class OrderApiLab;

void installOrderSubmission(OrderApiLab& api);

namespace orderlab {

// The actions of the order road as the program sends them: the order list,
// the cancel, the creation of an order and the confirmation of its transfer.
inline const QString kListe = QStringLiteral("kv5auftragsliste");
inline const QString kStorno = QStringLiteral("kv5storno");
inline const QString kAuftragNeu = QStringLiteral("kv5auftragneu");
inline const QString kFinish = QStringLiteral("kv5finishUpload");

// Order status values of the lab: created and waiting for its pictures,
// transfer confirmed.
inline constexpr int kStatusOpen = 0;
inline constexpr int kStatusConfirmed = 1;

// Every "intFileName" of an order document, at any depth, without repeats,
// in order of appearance.
QStringList namedFiles(const QVariantMap& document);
// The customer's newest order that waits for its pictures; empty when none.
QString openOrder(const OrderApiLab& api, const QString& email);
// The customer's order of that id; an empty map when there is none.
QVariantMap order(const OrderApiLab& api, const QString& email, const QString& aid);

} // namespace orderlab
