// Shared pieces of the print-order tests: a price list under the tests'
// control and order lines for fixture pictures.
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"
#include "PictureHash.h"
#include "PreisInterface.h"

#include <QDateTime>
#include <QList>
#include <QString>

// Stands in for the price plugin with a list the tests fill and change themselves, and builds the
// articles and order lines that go with it. What makeArticle() returns goes into the list, the
// dialogs read it from there, and makeLine() copies one article into an order line together with a
// picture.
class FakePreis : public PreisInterface
{
public:
    QList<ArtikelStruct> articles;

    QList<ArtikelStruct> GetArtikelListe() override { return articles; }
    ArtikelStruct GetArtikel(QString artNr) override
    {
        // The first match wins, so a second article with the same number is not found here. An
        // unknown number gives a default-constructed article.
        for (const ArtikelStruct& a : articles) {
            if (a.ArtNr == artNr)
                return a;
        }
        return ArtikelStruct();
    }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return false; }
};

inline ArtikelStruct makeArticle(const QString& nr, const QString& name, int w, int h,
                                 const QString& wgNr = QStringLiteral("0200"),
                                 const QString& wgName = QStringLiteral("Fotoabzüge"),
                                 double preis = 0.29, const QString& line = QStringLiteral("BILD"))
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = name;
    a.Kurzbezeichnung = name.left(8);
    a.Breite = w;
    a.Hoehe = h;
    a.Preis = preis;
    // Net from gross at 19 percent, not rounded: 0.29 becomes about 0.2437. The divisor has to
    // agree with MwSt below.
    a.PreisNetto = preis / 1.19;
    a.Oberflaechen = QStringList{QStringLiteral("glanz"), QStringLiteral("matt")};
    a.Flags = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5")};
    a.Warengruppe = line;
    a.WGNummer = wgNr;
    a.WGName = wgName;
    a.MwSt = 19.0;
    return a;
}

// Fields not set here keep what the OrderItem constructor gives them.
inline OrderItem makeLine(const QList<ArtikelStruct>& list, const ArtikelStruct& article,
                          const QString& path, const QString& surface = QStringLiteral("glanz"),
                          int menge = 1)
{
    OrderItem line(list);
    line.Artikel = article;
    line.FilePath = path;
    line.Hash = QString::fromLatin1(pictureHash(path));
    line.CurrentOberflaeche = surface;
    line.Menge = menge;
    return line;
}
