// The marker of an order transfer in the settings (group "Auftrag"): "AID",
// the id of the order whose transfer began and is not settled yet, and
// "Dateien", the order files the transfer carries with a fingerprint of
// their content at that moment, and "Bilder", the id once the server has
// confirmed every picture of the transfer's upload. Beside it lies the
// order document the transfer sent ("Auftrag.json" in the application data
// folder) with the moment the order was placed, so that an unsettled
// transfer is carried on, created again or recorded in the order history
// with what the server holds. The cart writes them when an order goes to
// the server and removes them once the server's reply or its order list
// settled the transfer; the main program offers an unsettled transfer at
// start.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace TransferMarker {

// The stored order id; empty when none is stored or the stored text is no
// order id (digits only).
QString id();

// The order files of the stored transfer: file name -> fingerprint; empty
// when no transfer is stored or the marker names no files.
QMap<QString, QString> files();

// Stores id and the transfer's order files.
void set(const QString& id, const QMap<QString, QString>& files);

// Records that the server confirmed every picture of the stored transfer's
// upload (its confirmation may still be outstanding or lost). A new set()
// forgets it: the pictures are sent again.
void setPicturesArrived();

// Whether the server confirmed every picture of the stored transfer id.
bool picturesArrived(const QString& id);

// Keeps the order document sent for the transfer id: the "data" of the
// order map, without credentials, and the moment the order was placed
// ("Date" of the order map, seconds since the epoch; 0: not known).
// Written atomically and readable by the owner only; false when it could
// not be written.
bool setDocument(const QString& id, const QVariantMap& document, qint64 placedAt = 0);

// The order document kept for the stored transfer; empty when none is kept
// (a marker of an older program) or it belongs to another id.
QVariantMap document();

// When the order of the stored transfer was placed, in seconds since the
// epoch, as kept with its document; 0 when no document or no time is kept
// (a document of an older program).
qint64 placedAt();

// Keeps beside the marker that the customer chose to cancel the transfer
// id, when the cancellation could not be sent yet: the kept document
// carries it ("Storno" true beside "Unique" and "data"; a marker without a
// document gets one with empty data, which reads as none). Written
// atomically; false when id is not the stored transfer or the file could
// not be written. Whoever settles the transfer next cancels it instead of
// carrying it on; a program that knows nothing of the wish reads the
// document as before.
bool setCancelWished(const QString& id);

// Whether the customer's cancel of the stored transfer waits to be sent.
bool cancelWished();

// Removes the marker and the kept document: the transfer is settled.
void clear();

// The fingerprint of an order file's content (SHA-256, hex); empty when the
// file cannot be read.
QString fingerprint(const QString& path);

// What an editor does when it starts an order or hands one to the cart: a
// fresh order must not take over the id of a settled transfer, but an
// unsettled one keeps its marker, so that the cart asks the order server
// about it before anything is sent (its reply may have been lost while the
// order was created or confirmed there). Only a marker that names no order
// id goes.
void keepOnlyUnsettled();

} // namespace TransferMarker
