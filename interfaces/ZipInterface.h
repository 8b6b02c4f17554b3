// Interface of the zip plugin "packix", which unpacks the seed content.
//
// The order of the virtual functions is the layout of the table of virtual
// functions that both sides are built against and must never change; new
// operations go at the end.
#pragma once

#include <QString>
#include <QtPlugin>

class ZipInterface
{
public:
    virtual ~ZipInterface() {}

    // Unpacks the archive into the target folder, keeping the relative paths
    // of its entries (with flatten true every file lands directly in the
    // target folder under its own name). Entries that would leave the target
    // folder are refused. Returns true when every entry was written.
    virtual bool UnzipFile(QString archive, QString target, bool flatten) = 0;
};

#define ZipInterface_iid "org.haldrup.brisoma.kalvora.ZipInterface"
Q_DECLARE_INTERFACE(ZipInterface, ZipInterface_iid)
