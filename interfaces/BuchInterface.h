// Interface of the photo-book page (plugin "albumix").
//
// The main program loads the plugin the first time the product line "BUCH"
// starts, casts its root object to this interface by the id below and keeps
// the pointer for the whole run. The order of the virtual functions is the
// layout of the table of virtual functions that both sides are built against
// and must never change; new operations go at the end.
#pragma once

#include <QString>
#include <QVariantMap>
#include <QtPlugin>

#include "PreisInterface.h"

class QMimeData;
class QObject;
class QWidget;

// The root object of the plugin is a QWidget that implements this interface.
// Strings and maps are passed by value.
//
// Signals that its object (reached through getObject()) must offer, connected
// by the main program with these exact signatures:
//   OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe)
//       the photo book was written as an order file; the main program opens
//       the cart
//   SendDebugLog(QString Typ, QString Text)
//       one entry for the list "DebugLog" of the shared debug map
//   AddOrderItemSignal(QString), RemoveOrderItemSignal(QString)
//       forwarded to the thumbnail view
// Slots that the main program connects by signature: GetSelection(QMimeData*),
// SafeToFile(QString), LoadFromFile(QString) and LoadArtikelinfo(QVariantMap),
// so the implementation declares these overrides as public Qt slots.
class BuchInterface
{
public:
    virtual ~BuchInterface() {}

    // First set-up, called once right after loading. `preis` is the price
    // plugin's interface and `debugMap` the main program's shared debug map
    // (may be null); neither is owned. `artikelFilter` limits the articles of
    // both selection dialogs, `artikelMap` is the chosen photo book's
    // product definition.
    virtual void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                            QString subGroup, QVariantMap* debugMap, QString artikelFilter,
                            QVariantMap artikelMap) = 0;
    // Restart for a new photo book (empty `aid`) or for the order `aid`.
    virtual void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                              QString aid, QString subGroup, QVariantMap* debugMap,
                              QString artikelFilter, QVariantMap artikelMap) = 0;
    // Stops the background thumbnail task and waits for it.
    virtual void CancelThumbThread() = 0;
    virtual QWidget* GetWidget() = 0;
    virtual QObject* getObject() = 0;
    // Removes every page and tab.
    virtual void DeleteAll() = 0;
    // Number of pages over all tabs.
    virtual int getItemCount() = 0;
    virtual void SetSubGroup(QString subGroup) = 0;
    // Pictures chosen in the thumbnail view ("application/x-kvitemdata").
    virtual void GetSelection(QMimeData* mimeData) = 0;
    virtual void SafeToFile(QString filename) = 0;
    virtual void LoadFromFile(QString filename) = 0;
    // Page counts, prices and texts of the chosen photo book.
    virtual void LoadArtikelinfo(QVariantMap ArtikelMap) = 0;
};

#define BuchInterface_iid "org.haldrup.brisoma.kalvora.BuchInterface"

Q_DECLARE_INTERFACE(BuchInterface, BuchInterface_iid)
