// One article tile of the gift and photo-book lines: preview picture, short
// name and price. It carries the article's product definition (its
// ArtikelMap: the product template plus "Typ" and "FBMap") and hands it on
// with SendDetailMap when clicked. A tile whose template is missing,
// unreadable, too new ("VERSION" 2 or more) or of another sub-group removes
// itself (deferred).
#pragma once

#include <QDir>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include "ArtikelStruct.h"

class CustomShadowEffect;
class Ui_ArtikelForm;

class ArtikelForm : public QWidget
{
    Q_OBJECT
public:
    ArtikelForm(QWidget* parent, const ArtikelStruct& artikel, QString subGroup, QVariantMap fbMap);
    ~ArtikelForm() override;

    void SetArtikel(const ArtikelStruct& artikel);
    // Shows the article's price as `artikel` gives it (the price list's
    // article as charged now), with " ( Aktion )" in red while its
    // promotion runs.
    void showPrice(const ArtikelStruct& artikel);
    // The article number of the tile's article.
    QString articleNumber() const { return artNr; }
    // Selects the tile without a click (reopened photo-book order) and
    // emits SendDetailMap; the other tiles are not touched.
    // Selects the tile as if clicked; a tile without its product template
    // (rejected) is never made current.
    void setSelectionExternTrue();
    // False when the tile was rejected (no usable product template).
    bool isUsable() const { return usable; }

    bool isSelected() const { return selected; }
    QVariantMap getArtikelMap() const { return artikelMap; }
    CustomShadowEffect* shadowEffect() const { return shadow; }

    bool event(QEvent* e) override;

signals:
    void SendDetailMap(QVariantMap map, QString SubGroup);

private:
    enum class Look { Normal, Hovered, Selected };
    void setLook(Look look);
    void reject();

    Ui_ArtikelForm* ui;
    QDir settingsDir;
    QDir imgDir;
    CustomShadowEffect* shadow = nullptr;
    QVariantMap artikelMap;
    QString artNr;
    QString subGroup;
    QVariantMap fbMap;
    bool selected = false;
    bool usable = false;
};
