// Interface of the graphic editor (plugin "collagix").
//
// The main program loads the plugin the first time the product line "GIFT"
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
// The main program calls initialize() once and always follows it with
// reinitialize(); later starts call reinitialize() alone. SafeToFile() and
// LoadFromFile() are called by the editor itself, not by the main program.
//
// Signal that its object (reached through getObject()) must offer, connected
// by the main program with this exact signature:
//   OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe)
//       the design was written as an order file; the main program opens the
//       cart
// Slot that the main program connects by signature: GetSelection(QMimeData*),
// so the implementation declares that override as a public Qt slot.
class GraphicInterface
{
public:
    virtual ~GraphicInterface() {}

    // First set-up: parent widget (unused), the price plugin's interface
    // (shared, not owned), the product line and the chosen article's product
    // definition.
    virtual void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                            QVariantMap artikelMap) = 0;
    // Start of a new design (empty `aid`) or of the order `aid`.
    virtual void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                              QVariantMap artikelMap, QString aid) = 0;
    virtual QWidget* GetWidget() = 0;
    virtual QObject* getObject() = 0;
    // Pictures chosen in the thumbnail view ("application/x-kvitemdata").
    virtual void GetSelection(QMimeData* mimeData) = 0;
    // Writes the order file `filename` with `menge` pieces.
    virtual void SafeToFile(QString filename, int menge) = 0;
    // Reads the order file `filename` back into the editor.
    virtual void LoadFromFile(QString filename) = 0;
};

#define GraphicInterface_iid "org.haldrup.brisoma.kalvora.GraphicInterface"

Q_DECLARE_INTERFACE(GraphicInterface, GraphicInterface_iid)
