// Interface of the print-order page (plugin "abzugix").
//
// The main program loads the plugin, casts its root object to this interface
// by the id below and keeps the pointer for the whole run. It calls the page
// only through these virtual functions; their order is the layout of the
// table of virtual functions that both sides are built against, so it must
// never change: new operations are appended at the end, never inserted.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtPlugin>

#include "PreisInterface.h"

class QMimeData;
class QObject;
class QWidget;

// The root object of the plugin is a QWidget that implements this interface.
//
// Signals that its object (reached through getObject()) must offer, connected
// by the main program with these exact signatures:
//   OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe)
//       the order was written as an order file; the main program opens the cart
//   SendDebugLog(QString Typ, QString Text)
//       one entry for the list "DebugLog" of the shared debug map
//   AddOrderItemSignal(QString Hash), RemoveOrderItemSignal(QString Hash)
//       a picture joined or left the order; forwarded to the thumbnail view
// Slots that the main program connects by signature: GetSelection(QMimeData*),
// SafeToFile(QString), LoadFromFile(QString) and DeleteAll(), so the
// implementation declares these overrides as public Qt slots.
class OrderInterface
{
public:
    virtual ~OrderInterface() {}

    // First set-up; called exactly once before any other operation.
    // `parent` is the main window, `preis` the price plugin's interface
    // (shared, not owned), `debugMap` the main program's shared debug map
    // (not owned).
    virtual void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                            QString subGroup, QMap<QString, QVariant>* debugMap) = 0;
    // Restart for a (new) product line and a new order (empty `aid`) or the
    // order with the id `aid` reopened from the cart.
    virtual void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                              QString aid, QString subGroup,
                              QMap<QString, QVariant>* debugMap) = 0;
    // Stops the background thumbnail task and waits for it.
    virtual void CancelThumbThread() = 0;
    virtual QWidget* GetWidget() = 0;
    virtual QObject* getObject() = 0;
    // Removes every order line and tab.
    virtual void DeleteAll() = 0;
    // Number of order lines over all tables.
    virtual int getItemCount() = 0;
    virtual void SetSubGroup(QString subGroup) = 0;
    // Pictures chosen in the thumbnail view ("application/x-kvitemdata").
    virtual void GetSelection(QMimeData* mimeData) = 0;
    virtual void SafeToFile(QString filename) = 0;
    virtual void LoadFromFile(QString filename) = 0;
    // The cart sent the orders of these order files (names in "Orders"):
    // when the page's order is among them, the page lets go of the lines its
    // order file held and keeps the lines added since, as its next order.
    virtual void OrdersSent(QStringList orderFiles) = 0;
};

#define OrderInterface_iid "org.haldrup.brisoma.kalvora.OrderInterface"

Q_DECLARE_INTERFACE(OrderInterface, OrderInterface_iid)
