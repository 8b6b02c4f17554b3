// One order line: one picture in one article with quantity, surface, crop,
// rotation, colour effect, frame, colour correction and chosen options. Its
// map form (31 keys) is the unit of every order file.
#pragma once

#include "ArtikelStruct.h"
#include "Serializable.h"

#include <QList>
#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariant>

class OrderItem : public Serializable
{
public:
    explicit OrderItem(QList<ArtikelStruct> articles);
    OrderItem(const OrderItem&) = default;
    OrderItem& operator=(const OrderItem&) = default;
    ~OrderItem() override = default;

    // The map of the 31 stored keys.
    QVariant toVariant() const override;
    // Fills the line from such a map. The article is looked up by number
    // in ArtikelListe and kept when unknown; "CFX" is kept when absent;
    // every other absent key resets its member.
    void fromVariant(const QVariant& value) override;

    ArtikelStruct Artikel;
    QString AID;
    int Nummer = 0;
    unsigned int id = 0;
    QString FilePath;
    QString Hash;
    QString XMLPfad;
    int ExifOrientation = 0;
    QString AufnahmeDatum;
    QString CurrentOberflaeche;
    int Menge = 0;
    bool DSC = false;
    bool WR = false;
    bool Ausschnitt = true;
    bool Vollbild = false;
    bool Editiert = false;
    QSize ImageSize{0, 0};
    QRect AusschnittRect;
    QRect AusschnittRectOriginal;
    int Rotate = 0;
    QList<ArtikelStruct> ArtikelListe;
    QString SelectedOptionString;
    QString SelectedOption;
    QList<QVariant> SelectedVariantList;
    QString CFX;
};

Q_DECLARE_METATYPE(OrderItem)
