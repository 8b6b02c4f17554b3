// An unsettled order transfer: the marker in the settings (group "Auftrag",
// key "AID") and the record beside it ("Auftrag.json" in the application data
// folder, readable by the owner only).
//
// The record is the one truth about the order until it is settled: its id
// ("Unique"), the order document the server was or will be sent ("data") with
// the moment it was placed ("Date"), the order files it carries with a
// fingerprint of their content ("Dateien"), the customer's cancel wish
// ("Storno", and where it was chosen: "StornoVon") and what the server has
// acknowledged ("Bilder": every picture arrived; "Bestaetigt": the server
// holds the order complete).
//
// A card or PayPal payment authorised for the order ("Auftrag/Zahlung") and
// the order files it carries ("Auftrag/Dateien") are kept beside the marker,
// written in the same settings sync: whatever becomes of the record, the
// hold it placed can be released and its files are known.
//
// Every change is on disk before it is acted on or promised, and every write
// is checked (byte count and commit; the marker by reading the settings file
// back from the disk after sync(), since a full disk can leave it empty
// without an error). The marker is the commit point: it is written once the
// record is on disk and removed only after the settle's work is done; the
// record goes after it. A record that no marker names is left over and
// counts for nothing; the start removes it.
#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

namespace TransferMarker {

// ---- the marker

// The stored order id; empty when none is stored or the stored text is no
// order id (digits only).
QString id();

// ---- the record of the marked transfer

// Whether the record of the marked transfer can be read: it exists, is whole
// JSON and names the marked id. A marker without such a record names an
// order whose document is lost: it is never rebuilt from the cart.
enum class RecordState { NoMarker, Usable, Unusable };
RecordState recordState();

// The order files of the marked transfer: file name -> fingerprint; the
// record's when it can be read and names them, else the copy beside the
// marker; empty when there is no marker or neither can be read.
QMap<QString, QString> files();

// Begins a transfer: writes the record (the document without credentials,
// the moment placed in seconds since the epoch, 0: not known, and the
// files) and then, in one sync of the settings, the marker with the payment
// the document authorised (heldPayment()) and the files. True only when the
// settings file read back from the disk holds them; otherwise false, with a
// German sentence in error, and nothing may be sent.
bool begin(const QString& id, const QVariantMap& document, qint64 placedAt, const QMap<QString, QString>& files,
           QString* error = nullptr);

// The payment authorised for the marked order, as a cancellation names it
// to release its hold: {"paypal": {"AuthorizationID"}} or {"stripe": the
// document's card map}; empty when the order is paid otherwise or none is
// kept. Kept beside the marker, it does not depend on the record.
QVariantMap heldPayment();
// What a release of the document's authorised payment names, in the same
// form; empty for a payment that holds nothing (invoice, SEPA, cash,
// instant transfer).
QVariantMap paymentOf(const QVariantMap& document);

// The order document kept for the marked transfer; empty when the record is
// unusable or holds none.
QVariantMap document();

// When the order of the marked transfer was placed, in seconds since the
// epoch; 0 when not known.
qint64 placedAt();

// Records whether the server confirmed every picture of the marked transfer's
// upload (its confirmation may still be outstanding or lost).
bool setPicturesArrived(bool arrived = true, QString* error = nullptr);
// Whether the server confirmed every picture of the marked transfer id.
bool picturesArrived(const QString& id);

// Records that the server holds the marked order complete: whoever finds the
// marker next only finishes the local work (order history, order files).
bool setConfirmed(QString* error = nullptr);
bool confirmed();

// Where the customer chose to cancel.
enum class CancelOrigin { Start, Cart };

// Keeps the customer's cancel of the marked transfer id, before the cancel
// is promised or sent: whoever settles the transfer next cancels it instead
// of carrying it on. False when id is not the marked transfer or the record
// could not be written (error says why).
bool setCancelWished(const QString& id, CancelOrigin origin = CancelOrigin::Start, QString* error = nullptr);
// Withdraws the wish (the server refused the cancel and the transfer goes on).
bool dropCancelWish(QString* error = nullptr);
// Whether the customer's cancel of the marked transfer waits to be sent, and
// where it was chosen.
bool cancelWished();
CancelOrigin cancelOrigin();

// The transfer is settled: removes the marker, then the record. False when
// the settings file read back from the disk still holds the marker or lost
// other settings (the record stays then, and the marker stays known).
bool clear(QString* error = nullptr);

// At the start: removes a record that no marker names, once the settings
// read back from the disk are whole and hold no marker. Never when the
// start found the settings file empty or unreadable: the record may be all
// that is left of its order then.
void removeLeftoverRecord();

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
