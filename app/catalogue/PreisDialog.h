// The price list: every orderable article with its prices, one tab per
// article group of the chosen product line, and the shipping costs of one
// article (shipping option plus the article's surcharge article). Modeless;
// deletes itself when closed.
#pragma once

#include <QDialog>
#include <QList>
#include <QString>

#include "ArtikelStruct.h"

class QTreeWidget;
class QTreeWidgetItem;
class Ui_PreisDialog;

class PreisDialog : public QDialog
{
    Q_OBJECT
public:
    PreisDialog(QWidget* parent, QList<ArtikelStruct> artikelListe, bool netto);
    ~PreisDialog();

    // Name of the aspect ratio of a print size in mm ("16:9",
    // "Klassisches Format (2:3)", "Digitales Format (4:3)", "Panorama",
    // "Quadratisch"), empty when none fits.
    static QString aspectRatioName(int breite, int hoehe);

    // Shows the prices of `articles` (the price list as charged now) in
    // place of those it shows: a promotion began or ended.
    void showPricesOf(const QList<ArtikelStruct>& articles);

public slots:
    void TreeItemClicked(QTreeWidgetItem* item, int column);

private slots:
    void on_cbProduktlinie_currentIndexChanged(int index);
    void on_cbVersandart_currentIndexChanged(int index);
    void on_pushButton_clicked();

private:
    void GenerateVersand();
    void GeneratePL();
    void GenerateWG(QString line);
    void AddTab(QString groupName);
    void GenerateArtikel(QTreeWidget* table, QString groupName, bool);

    // The price cell (column 5) of the article's row.
    void showPrice(QTreeWidgetItem* item, const ArtikelStruct& a);
    double amountOf(const ArtikelStruct& artikel) const;
    void showShippingCost();

    Ui_PreisDialog* ui;
    QList<ArtikelStruct> artikelListe;
    bool netto;
    float zuschlag = 0.0f;
};
