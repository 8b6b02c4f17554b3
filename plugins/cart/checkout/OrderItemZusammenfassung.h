// One row of the order summary: article text, quantity, unit price, discount
// and total side by side, each of which may hold several lines separated by
// "<br/>". Rows are striped by their index in the summary.
#pragma once

#include <QString>
#include <QWidget>

struct ZusammenfassungOrderStruct
{
    QString ArtName;
    QString Menge;
    QString Einzelpreis;
    QString Rabatt;
    QString Gesamtpreis;
    // Index of the row in the summary; even rows take the alternate colour.
    int Zeile = 0;
};

namespace Ui {
class OrderItemZusammenfassung;
}

class OrderItemZusammenfassung : public QWidget
{
    Q_OBJECT

public:
    OrderItemZusammenfassung(QWidget* parent, ZusammenfassungOrderStruct zusammenfassung);
    ~OrderItemZusammenfassung() override;

    Ui::OrderItemZusammenfassung* ui;
    ZusammenfassungOrderStruct zusammenfassung;
};
