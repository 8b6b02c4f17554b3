// Interface of the cart (plugin "korbix").
//
// The main program asks the plugin for its root object at every opening of
// the cart and calls it only through these virtual functions. Their order is
// the layout of the table of virtual functions that both sides are built
// against and must never change; new operations go at the end.
#pragma once

#include <QString>
#include <QtPlugin>

#include "PreisInterface.h"

class QObject;
class QWidget;

// What the cart holds of an unsettled order (the marker "Auftrag"/"AID").
enum class CartUnsettled {
    Nothing,          // no unsettled order
    AwaitingDecision, // one from an earlier run that waits for the customer: nothing in this run settled or kept it
    Settling,         // its settle (or the cart's own transfer) runs
    KeptForLater,     // a settle of it ran in this run and stopped; it stays for the next opening or start
    // one from an earlier run made for another customer than the one logged
    // in now (or with nobody logged in): nothing is asked or sent for it
    // until that customer's login is stored; settleUnsettled() says so
    WaitsForItsCustomer
};

// The root object of the plugin is a hidden QDialog that creates a new
// checkout dialog at an initialize() while none is open (one that is open
// is the cart the customer gets); the other operations act on that dialog. Because the root object is a QDialog, its open() overrides
// both QDialog::open() and CartInterface::open() (same signature).
//
// One opening of the cart calls, in this order: initialize, getObject (to
// connect the dialog's signals), setLastAID, open.
//
// Signals of the object returned by getObject(), connected by the main
// program with these exact signatures:
//   CancelSignal(QString AID, QString Warengruppe)
//       the dialog was closed other than through its two ways back to the
//       start; carries the order handed over last so it can be reopened
//   DeleteAllSignal()
//       the order was transferred and confirmed, the order files are gone
//   GotToStartSignal()
//       the customer left the cart towards the start page
//
// The unsettled order and the cart's transfer have one owner for the
// running program, which lives in the plugin's root object and outlives
// every cart window: unsettledOwner(). Its signals, connected by the main
// program:
//   holdingChanged()
//       what unsettled() says changed
//   DeleteAllSignal()
//       a transfer that no cart showed was confirmed and its order files
//       are gone (an open cart says so with its own DeleteAllSignal)
//   ordersSent(QStringList orderFiles)
//       a transfer was confirmed and these order files (names in "Orders")
//       are gone, whether a cart showed it or not: an editor that holds one
//       of these orders is done with it, and no other
class CartInterface
{
public:
    virtual ~CartInterface() {}

    // Creates a new checkout dialog with `parent` (the main window's central
    // widget) as its parent, unless one is open. `preis` is the price plugin's interface (shared,
    // not owned); `fortsetzen` asks to resume an interrupted picture transfer.
    virtual void initialize(QWidget* parent, PreisInterface* preis, bool fortsetzen) = 0;
    // The order just handed over (empty id and "START" when there was none).
    virtual void setLastAID(QString aid, QString warengruppe) = 0;
    // The current checkout dialog; null before the first initialize().
    virtual QObject* getObject() = 0;
    // Opens the current dialog window-modal and returns at once.
    virtual void open() = 0;
    // Settles the unsettled order transfer (the marker "Auftrag"/"AID")
    // without showing the cart: the cancel the customer chose at the start
    // (cancelChosen), or the local work of an order the server confirmed.
    // The cart plugin is the one owner of a transfer: while the settle runs,
    // initialize() opens the cart on it instead of starting anything of its
    // own. Nothing happens when a settle runs already. An order made for
    // another customer than the one logged in is not settled: the customer
    // is told whose order it is and how to finish it. Returns the owner of
    // the settle (unsettledOwner()), or null when nothing was started; it
    // tells the customer what they need to know.
    virtual QObject* settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen) = 0;
    // What the cart holds of an unsettled order now.
    virtual CartUnsettled unsettled() = 0;
    // The customer's answer to the start question about the order aid
    // (cancel: "abbrechen"). The owner checks it against what holds now: an
    // order settled meanwhile is not touched, a cancel during its running
    // settle becomes that settle's cancel, "fortsetzen" never creates an
    // order, and neither answer is taken for an order made for another
    // customer than the one logged in now (the customer is told whose it
    // is). True when the cart is to be opened to show the transfer.
    virtual bool answerUnsettled(QWidget* parent, PreisInterface* preis, QString aid, bool cancel) = 0;
    // The owner of the unsettled order and of the cart's transfer (see above).
    virtual QObject* unsettledOwner() = 0;
    // The customer logged in now (at the start, or after a login): an order
    // set aside for this customer's account is offered once in this run,
    // to be finished or cancelled (TransferOwner::offerSetAside()). True
    // when the cart is to be opened to show the settle.
    virtual bool offerSetAside(QWidget* parent, PreisInterface* preis) = 0;
};

#define CartInterface_iid "org.haldrup.brisoma.kalvora.CartInterface"

Q_DECLARE_INTERFACE(CartInterface, CartInterface_iid)
