// An unsettled order transfer: the record ("Auftrag.json" in the application
// data folder, readable by the owner only) and the marker beside it in the
// settings (group "Auftrag", key "AID").
//
// The record is the one truth about the order until it is settled: its id
// ("Unique"), the order document the server was or will be sent ("data") with
// the moment it was placed ("Date"), the order files it carries with a
// fingerprint of their content ("Dateien"), the customer's cancel wish
// ("Storno", and where it was chosen: "StornoVon"), what the server has
// acknowledged ("Bilder": every picture arrived; "Bestaetigt": the server
// holds the order complete), the pictures it is cancelled for because they
// cannot be sent ("Unsendbar") and, last, that everything it names is done
// ("Erledigt"). Every write of it is whole and read back before it is acted
// on or promised. Which pictures the server stored is noted one by one in a
// file of its own beside it ("Auftrag.gesendet"), removed before it. It
// names the customer the order was made for ("Kunde": the login's e-mail
// address and the customer number, never a password or token): the order
// is created, confirmed or cancelled under that customer's login only. A record of an older program names none. A
// guest's order keeps the guest's login in the record ("GastLogin", encrypted
// as the settings keep a login; a copy beside the marker) until it is
// settled: nobody can type it again.
//
// The marker in the settings is written beside the record, with the card or
// PayPal payment authorised for the order ("Auftrag/Zahlung") and the order
// files ("Auftrag/Dateien"): it speaks only for a record that is lost. A
// settings file that is lost, cut or written without the marker never makes
// the program forget or remove a record. A settled order's record says so
// first; its marker goes after that, and the record last.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace TransferMarker {

// A customer account as the program knows it: the e-mail address of its
// login and the customer number the server's login reply gave (either may
// be unknown), and whether it is a guest's (its login was made by the
// program for one order, and nobody knows it).
struct Customer
{
    QString email;
    QString knr;
    bool guest = false;
    bool isEmpty() const { return email.trimmed().isEmpty() && knr.trimmed().isEmpty(); }
    // The same account: by the customer number when both know one (it stays
    // when the e-mail address changes), else by the e-mail address (its
    // case aside). An empty customer is nobody's.
    bool sameAs(const Customer& other) const;
    // How the customer reads the account: the e-mail address, else the
    // customer number.
    QString shown() const;
};

// ---- the marker

// The order id of the unsettled transfer: the record's, or the marker's
// when the record is lost; empty when there is none (or the stored text is
// no order id, digits only).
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
// files, and the customer it is made for) and reads it back; then the
// marker beside it with the payment the document authorised
// (heldPayment()), the files and the customer. True once the record is on
// disk (the marker may still be pending when the settings cannot be written
// now); otherwise false, with a German sentence in error, and nothing may be
// sent. Nothing is written, and false, on a disk that could not take the
// writes the order rests on once it is created (the record written again,
// the notes of the stored files): the order would halt there.
//
// A guest's order keeps its login (login, in the settings' stored form of
// "Userdata": encrypted) in the record, so that it is on disk before the
// order is sent, whatever becomes of the settings (a copy goes beside the
// marker), until it is settled: nobody can log in as a guest again, so the
// order is settled under that login whoever is logged in by then.
struct KeptLogin
{
    QString user;
    QString pass;
    bool isEmpty() const { return user.isEmpty() || pass.isEmpty(); }
};
bool begin(const QString& id, const Customer& customer, const QVariantMap& document, qint64 placedAt,
           const QMap<QString, QString>& files, QString* error = nullptr, const KeptLogin& login = KeptLogin());
// The same for an order that names no customer, as an older program began
// it: it is settled under whichever login is stored.
bool begin(const QString& id, const QVariantMap& document, qint64 placedAt, const QMap<QString, QString>& files,
           QString* error = nullptr);

// The customer the marked order was made for: the record's, or the copy
// beside the marker when the record is lost or names none; empty when it
// names none (an older program's order) or there is no marker.
Customer customer();

// The login kept for the marked order (a guest's), in stored form: the
// record's, else (a record of an earlier program) the copy beside the
// marker; empty when none is kept (an account's order, or no marker).
KeptLogin keptLogin();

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

// ---- the pictures the server stored, noted as it confirms each

// Notes that the server stored the file `name` (the file name it was
// uploaded under) of `size` bytes for the transfer id: a resume after the
// program ended sends only the others. The notes lie in a file of their own
// beside the record ("Auftrag.gesendet": the order id on its first line,
// then a line per file), appended to, so that a note costs the same however
// many came before; not synced (a note lost with the machine costs only a
// file sent again). Notes of another order are replaced. False
// (with a German sentence in error) when the note could not be written:
// the file is then sent again by a resume.
bool noteStored(const QString& id, const QString& name, qint64 size, QString* error = nullptr);
// The files the server stored for the transfer id, as noted: file name ->
// size in bytes; empty when none is noted or the notes are another
// order's. A line cut off by the end of the program counts for nothing.
QMap<QString, qint64> stored(const QString& id);
// Drops the notes (the order is created anew, or settled).
void dropStored();

// Records that the server holds the marked order complete: whoever finds the
// marker next only finishes the local work (order history, order files).
bool setConfirmed(QString* error = nullptr);
bool confirmed();

// Records that the server holds the marked order created and that its upload
// begins (anew): no picture and no confirmation of an upload before it
// counts any more ("Angelegt"; "Bilder" and "Abschluss" go).
bool setUploadBegun(QString* error = nullptr);
// Records, before the confirmation of the marked order is sent, that it is
// ("Abschluss"): from then on the server may hold the order complete,
// whatever becomes of its answer. A record of an older program that lacks
// the note may have been confirmed without one.
bool setConfirmationSent(QString* error = nullptr);

// What the server may hold of the marked order, as its record knows it.
enum class Progress {
    NotKnownCreated,  // its creation may have gone out, no acceptance was seen, no picture was sent
    Created,          // the server created it; not every picture is known to be there
    PicturesArrived,  // every picture arrived; its confirmation was never sent
    ConfirmationSent, // its confirmation was sent and its answer not seen (or the record cannot tell)
    Confirmed         // the server holds it complete
};
Progress progress();
// Whether the server may carry out an order that got so far: only one
// whose confirmation may have reached it.
inline bool mayBeCarriedOut(Progress progress)
{
    return progress == Progress::ConfirmationSent || progress == Progress::Confirmed;
}

// ---- orders set aside

// An order set aside unsettled (setAside()): what its record knew when it
// was set aside, kept in a note of its own beside the record
// ("Auftrag.beiseite.json", readable by the owner only, written whole and
// read back), so that it is settled or cancelled once its customer logs in
// again. Only an order whose customer can log in again is noted: a guest's
// login is nobody's to type, and an older program's order names no
// customer.
struct AsideOrder
{
    QString id;
    Customer customer;
    Progress progress = Progress::NotKnownCreated;
    // The payment authorised for it, as heldPayment() names it.
    QVariantMap payment;
    // Its order files as its record names them: file name -> fingerprint.
    QMap<QString, QString> files;
    // The later order whose confirmation carried one of its order files
    // (noteCarriedBy()); empty while none did.
    QString carriedBy;
};

// Sets the marked order aside: its note first (when its customer can log in
// again: *noted), then the marker and the record go (clear()). False, with a
// German sentence in error, when the note or the removal could not be
// written: the order stays marked.
bool setAside(QString* error = nullptr, bool* noted = nullptr);
// The orders set aside and not settled yet, oldest first; empty when none is
// noted or the note cannot be read.
QList<AsideOrder> asideOrders();
// The order id set aside becomes the marked order again, as its record was
// when it was set aside (document, files, customer, what the server
// acknowledged, the payment, the notes of the pictures the server stored,
// which a resume does not send again): its settle is the marked order's. False (error
// says why) while another order is marked, when none such is noted, or a
// write failed. Its note stays until it is settled.
bool takeBack(const QString& id, QString* error = nullptr);
// The order id is settled: its note goes (nothing happens when none is
// noted). False (error says why) when the note could not be written.
bool dropAside(const QString& id, QString* error = nullptr);
// The order carrier, whose confirmation goes out now, carries these order
// files (their names in "Orders"): an order set aside that names one of
// them is noted as carried by it, so that it is never finished with the
// same pictures (its note keeps the first carrier). False (error says why)
// when the note could not be written.
bool noteCarriedBy(const QString& carrier, const QStringList& fileNames, QString* error = nullptr);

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

// ---- pictures of the marked order that cannot be sent

// A picture the preparation found it cannot send: the customer's own file
// (empty when not known), the program's working copy of it, and whether
// that copy was missing rather than damaged.
struct UnsendablePicture
{
    QString original;
    QString workingCopy;
    bool copyMissing = false;
};
// Keeps the pictures for which the marked order is cancelled ("Unsendbar"
// in the record), before the cancel goes out: until the customer has read
// which they are (the record goes with the order settled after that box),
// a later start cancels the order and names them again. False when the
// record could not be written (error says why).
bool setUnsendablePictures(const QList<UnsendablePicture>& pictures, QString* error = nullptr);
// The pictures kept so for the marked order; empty when none is kept.
QList<UnsendablePicture> unsendablePictures();

// The transfer is settled: the record says so, then the marker goes and
// the record last. False when the record could not say so (error says
// why): the order stays unsettled. A marker or record left behind once the
// record says so is removed at the next start (removeSettled()).
bool clear(QString* error = nullptr);

// At the start: removes what is left of a settled order (a run that ended
// between the steps of clear()). A record of an unsettled order is never
// removed here.
void removeSettled();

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
