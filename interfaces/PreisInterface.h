// Interface of the price plugin "tarifix": the one source of articles and
// prices. The main program loads the plugin at start and hands the same
// pointer to every editor plugin and to the cart.
//
// The order of the virtual functions is the layout of the table of virtual
// functions that both sides are built against and must never change; new
// operations go at the end.
#pragma once

#include <QList>
#include <QString>
#include <QtPlugin>

#include "ArtikelStruct.h"

class PreisInterface
{
public:
    virtual ~PreisInterface() {}

    // Every orderable article, shipping articles included, in the plugin's
    // order. Each article is priced as it is charged now: while its
    // promotion runs (promotionRunning, Promotion.h), `Preis` and
    // `PreisNetto` are the promotion prices and it has no quantity steps, so
    // that the cart, its summary and the order document charge what the
    // article lists show.
    virtual QList<ArtikelStruct> GetArtikelListe() = 0;
    // The article with that number, priced as in GetArtikelListe; a
    // value-initialised record (empty ArtNr and Bezeichnung, prices 0) for a
    // number the plugin does not know.
    virtual ArtikelStruct GetArtikel(QString artNr) = 0;
    // Name of the article group with that number, empty when there is none.
    virtual QString GetWarengruppe(QString wgNummer) = 0;
    // The customer's user name and password (encrypted for the order API)
    // and the login token; three empty texts at logout.
    virtual void SetUserdata(QString user, QString password, QString token) = 0;
    // True: prices are to be shown without VAT.
    virtual bool GetNetto() = 0;
};

#define PreisInterface_iid "org.haldrup.brisoma.kalvora.PreisInterface"
Q_DECLARE_INTERFACE(PreisInterface, PreisInterface_iid)
