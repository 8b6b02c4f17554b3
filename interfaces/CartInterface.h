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

// The root object of the plugin is a hidden QDialog that creates a new
// checkout dialog at every initialize(); the other operations act on that
// newest dialog. Because the root object is a QDialog, its open() overrides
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
class CartInterface
{
public:
    virtual ~CartInterface() {}

    // Creates a new checkout dialog with `parent` (the main window's central
    // widget) as its parent. `preis` is the price plugin's interface (shared,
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
    // own. Nothing happens when a checkout dialog exists already (it settles
    // the transfer). Returns the dialog that settles, or null; it deletes
    // itself once settled and tells the customer what they need to know.
    virtual QObject* settleUnsettled(QWidget* parent, PreisInterface* preis, bool cancelChosen) = 0;
};

#define CartInterface_iid "org.haldrup.brisoma.kalvora.CartInterface"

Q_DECLARE_INTERFACE(CartInterface, CartInterface_iid)
