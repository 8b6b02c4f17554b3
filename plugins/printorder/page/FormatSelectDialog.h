// Chooses another article (print format) and surface for one order line
// already in the order; run by the edit dialog of an order line.
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

class QTreeWidget;
class QTreeWidgetItem;

namespace Ui { class FormatSelectDialog; }

class FormatSelectDialog : public QDialog
{
    Q_OBJECT

public:
#ifdef KV_PHOTOBOOK
    FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe, QString warengruppe,
                       QString artikelFilter);
#else
    FormatSelectDialog(QWidget* parent, QList<ArtikelStruct> artikelListe, QString warengruppe);
#endif
    ~FormatSelectDialog() override;

    // Preselects tab, row and surface of the line.
    void SetOrderItem(OrderItem item);

    // The article that "Fertig" would hand on.
    ArtikelStruct chosenArticle() const { return currentArtikel; }

signals:
    void OrderItemSelected(OrderItem orderitem);

private slots:
    void TreeItemClicked(QTreeWidgetItem* item, int column);
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    void GenerateWG();
    void AddTab(const QString& name);
    void GenerateArtikel(QTreeWidget* tree, const QString& name, bool first);
    void GenerateOptions(QTreeWidgetItem* row);
    void chooseRow(QTreeWidget* tree, QTreeWidgetItem* row);
    QList<QTreeWidget*> trees() const;

    Ui::FormatSelectDialog* ui;
    QList<ArtikelStruct> artikelListe;
    ArtikelStruct currentArtikel;
    QString warengruppe;
    // Article numbers the photo-book page offers (empty: all of the line;
    // always empty for print orders).
    QStringList articleFilter;
    bool netto = false;
    bool building = false;
};
