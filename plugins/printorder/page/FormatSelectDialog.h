// Chooses another article (print format) and surface for one order line
// already in the order; run by the edit dialog of an order line.
#pragma once

#include "ArticleChoiceDialog.h"
#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QList>
#include <QString>

namespace Ui { class FormatSelectDialog; }

class FormatSelectDialog : public ArticleChoiceDialog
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

    // Preselects tab, row and surface of the line. When its group's tab no
    // longer lists the line's article, nothing is chosen and "Fertig" waits
    // for a row.
    void SetOrderItem(OrderItem item);

signals:
    void OrderItemSelected(OrderItem orderitem);

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();

private:
    void GenerateOptions(QTreeWidgetItem* row) override;

    Ui::FormatSelectDialog* ui;
};
