// Articles and a price plugin stand-in for the catalogue tests.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "ArtikelStruct.h"
#include "PreisInterface.h"

namespace cattest {

// Builds catalogue articles and serves them through a price plugin with a fixed list. A test fills
// liste with articles from artikel() and hands the plugin to the code it checks, which then looks
// articles up by number.
inline ArtikelStruct artikel(const QString& nr, const QString& line, const QString& wgNummer, const QString& wgName,
                             double preis, double netto = -1.0)
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = QStringLiteral("Artikel ") + nr;
    a.Kurzbezeichnung = QStringLiteral("Kurz ") + nr;
    a.Warengruppe = line;
    a.WGNummer = wgNummer;
    a.WGName = wgName;
    a.Preis = preis;
    // A negative netto means "not given": a gross price of 12.9 then yields 12.9 / 1.19 = 10.84,
    // while 0 is kept as a real net price.
    a.PreisNetto = netto < 0 ? preis / 1.19 : netto;
    a.Breite = 100;
    a.Hoehe = 150;
    a.Aufloesung = 300;
    a.MwSt = 19;
    return a;
}

// The price plugin as the dialogs see it: a fixed list.
class FakePreis : public PreisInterface
{
public:
    QList<ArtikelStruct> liste;
    bool netto = false;

    QList<ArtikelStruct> GetArtikelListe() override { return liste; }
    ArtikelStruct GetArtikel(QString artNr) override
    {
        for (const ArtikelStruct& a : liste) {
            if (a.ArtNr == artNr)
                return a;
        }
        // An unknown number yields a default-built article, not an error.
        return ArtikelStruct();
    }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return netto; }
};

} // namespace cattest
