// Interface of the thumbnail-view plugin "vorschix", which shows the pictures
// of a folder beside the editor pages.
//
// The order of the virtual functions is the layout of the table of virtual
// functions that both sides are built against and must never change; new
// operations go at the end.
//
// The object returned by getObject() offers, for signature-string
// connections and calls by name:
//   slot   LeseVerzeichnisSlot(QDir)      show the pictures of that folder
//   slot   AddOrderItem(QString)          a picture (path or hash) is in the order
//   slot   RemoveOrderItem(QString)       a picture left the order
//   signal SendSelection(QMimeData*)      chosen pictures, "application/x-kvitemdata"
//   signal SendDebugLog(QString,QString)  debug entry (source, text)
#pragma once

#include <QtPlugin>

class QCloseEvent;
class QObject;
class QWidget;

class VorschaubildInterface
{
public:
    virtual ~VorschaubildInterface() {}

    // The main window is closing: stop background work.
    virtual void CloseEvent(QCloseEvent* event) = 0;
    virtual QObject* getObject() = 0;
    virtual QWidget* GetWidget() = 0;
};

#define VorschaubildInterface_iid "org.haldrup.brisoma.kalvora.VorschaubildInterface"
Q_DECLARE_INTERFACE(VorschaubildInterface, VorschaubildInterface_iid)
