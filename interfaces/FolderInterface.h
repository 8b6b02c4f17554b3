// Interface of the folder-tree panel (plugin "ordnerix").
//
// The main program loads the plugin the first time an editor page starts,
// casts its root object to this interface by the id below and keeps the
// pointer for the whole run. The order of the virtual functions is the
// layout of the table of virtual functions that both sides are built against
// and must never change; new operations go at the end.
#pragma once

#include <QString>
#include <QtPlugin>

class QObject;
class QWidget;

// The root object of the plugin is a QWidget that implements this interface.
//
// Unlike the other plugin interfaces this one has NO virtual destructor, so
// that its table of virtual functions starts directly with addTreeFromPath.
// Callers must never delete the panel through a FolderInterface pointer (that
// would skip the widget's destructor); the panel belongs to the plugin and is
// destroyed as a widget, through its Qt parent. The destructor is protected
// and non-virtual, which turns such a delete into a compile error instead of
// undefined behaviour and keeps the layout of the table unchanged.
//
// Signal that its object (reached through getObject()) must offer, connected
// by the main program with this exact signature:
//   FilePathSelected(QDir FilePath)
//       the customer clicked a folder (or the remembered folder was restored)
// It also emits aktualResizeEvent(QResizeEvent*) for its own trees.
class FolderInterface
{
public:
    // Appends a tree starting at `path`; with `setRoot` the tree shows the
    // contents of `path` as its top level.
    virtual void addTreeFromPath(QString path, bool setRoot) = 0;
    // Appends a tree that shows the folder `path` itself as its only top item.
    virtual void addTreeFromSpezialFolder(QString path) = 0;
    // Appends a stretching spacer below the trees added so far.
    virtual void addSpacer() = 0;
    // The panel as a Qt object, for connections by signature.
    virtual QObject* getObject() = 0;
    // The panel as a widget, for placing it into the host's layout.
    virtual QWidget* GetWidget() = 0;

protected:
    ~FolderInterface() = default;
};

#define FolderInterface_iid "org.haldrup.brisoma.kalvora.FolderInterface"

Q_DECLARE_INTERFACE(FolderInterface, FolderInterface_iid)
