// The parents'-album dialog of the photo-book hand-over: lists the albums
// that can be made from the book's pages, each with its preview, number and
// name, a price computed from the pages and a quantity. "Weiter" reports the
// quantities with SetAccept; "Abbrechen", Escape and the window's close
// button report nothing.
#pragma once

#include "ArtikelStruct.h"

#include <QDialog>
#include <QDir>
#include <QList>
#include <QVariantMap>

class PreisInterface;
class QTableView;
class Ui_EADialog;

class EADialog : public QDialog
{
    Q_OBJECT

public:
    EADialog(QWidget* parent, PreisInterface* preis, QVariantMap orderMap);
    ~EADialog() override;

    // Appends one row per album of the product line whose number contains
    // filter (any letter case) to the view's model.
    void GenerateArtikel(QTableView* view, QString warengruppe, QString filter);

    QTableView* table() const { return tableView; }

signals:
    void SetAccept(QVariantMap ElternalbumMap);

public slots:
    void on_pbWeiter_clicked();
    void on_pbBack_clicked();

private:
    double priceOf(const ArtikelStruct& article) const;

    QDir imgDir;
    QDir settingsDir;
    Ui_EADialog* ui = nullptr;
    QList<ArtikelStruct> artikelListe;
    PreisInterface* preis = nullptr;
    QVariantMap orderMap;
    bool netto = false;
    QTableView* tableView = nullptr;
};
