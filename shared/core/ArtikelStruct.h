// One orderable article as the price plugin delivers it, passed around by
// value between the price plugin, the main program and the product plugins.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

// One quantity price step: from `ab` pieces on, the piece costs `preis`
// (gross) or `preisNetto` (net).
struct Staffelpreis
{
    int ab = 0;
    double preis = 0.0;
    double preisNetto = 0.0;
};

struct ArtikelStruct
{
    int Zusatz1 = 0;
    QString ArtNr;
    double Preis = 0.0;
    double PreisNetto = 0.0;
    QString Bezeichnung;
    QString Kurzbezeichnung;
    int Breite = 0;
    int Hoehe = 0;
    int Aufloesung = 0;
    QStringList Oberflaechen;
    QStringList Flags;
    double BeschnittBreite = 0.0;
    double BeschnittLaenge = 0.0;
    QString Warengruppe;
    int Zusatz2 = 0;
    QString WGNummer;
    QString WGName;
    // Number of an additional article that a cart entry holding this
    // article is charged once; empty when there is none.
    QString Zusatzartikel;
    QString ZuschlagArtNr;
    // A promotion: from `AktionVon` (when valid) to `AktionBis` the piece
    // costs `AktionPreis` (gross) or `AktionPreisNetto` (net). Whether it
    // runs is promotionRunning's answer (Promotion.h); the price plugin
    // hands out a running promotion's prices as `Preis` and `PreisNetto`.
    QDateTime AktionVon;
    QDateTime AktionBis;
    double AktionPreis = 0.0;
    double AktionPreisNetto = 0.0;
    double ZusatzWert1 = 0.0;
    double ZusatzWert2 = 0.0;
    double MwSt = 0.0;
    double ZusatzWert3 = 0.0;
    QList<Staffelpreis> Staffelpreise;
};

Q_DECLARE_METATYPE(Staffelpreis)
Q_DECLARE_METATYPE(ArtikelStruct)
