// The scrolling list on the cart page: one OrderItemWidget per cart entry
// between the column header and the sum block of the inner widget that the
// cart dialog builds. It keeps the running total of all entries, forwards
// edit and delete requests, rewrites an entry's order file when its title
// changes and deletes the order file of a deleted entry.
#pragma once

#include "CartOrderStruct.h"

#include <QHash>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <memory>

class JsonSerializer;
class OrderItemWidget;
class PreisInterface;

class CartScrollArea : public QScrollArea
{
    Q_OBJECT

public:
    CartScrollArea(QWidget* parent, PreisInterface* preis);
    ~CartScrollArea() override;

    // Adds one entry in front of the last two items of the inner layout.
    void AddOrder(CartOrderStruct entry);
    // Width of the quantity and price columns of entries added later.
    void setLabelWidth(int width);
    // Writes the entry's order file at path: an existing order file keeps
    // every key and gets the entry's title as "OrderTitel"; a missing file is
    // written with "orders" and "OrderTitel". A file that is there but holds
    // no JSON object is left alone. False when nothing was written.
    bool SafeToFile(QString path, CartOrderStruct entry);

signals:
    void GesamtPreisSignal(float Preis, QStringList AdditionalVersandArtikelListe, bool remove);
    void EditOrderSignal(QString AID, QString Warengruppe);
    void SendOrderDelete(QString AID);
    void WidgetUpdate();

public slots:
    void DeletedOrder(OrderItemWidget* OrderWidget);
    // Writes the entry's title into its order file; a title that cannot be
    // written is told, and the entry shows the title the file still holds.
    void UpdateOrder(OrderItemWidget* OrderWidget);
    void PriceRefresh();
    void GesamtPreisUpdateSlot(float OldGesamtpreis, float NewGesamtpreis,
                               QStringList AdditionalVersandArtikelListe);
    void EditOrderSlot(QString AID, QString Warengruppe);

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // The inner widget as wide as the list leaves it room beside its
    // vertical scroll bar (three pixels less than the list at most).
    void fitInnerWidth();

    PreisInterface* preis;
    std::unique_ptr<JsonSerializer> serializer;
    float gesamtpreis = 0.0f;
    int labelWidth = 65;
    // The shipping-article numbers reported per entry so far (added minus
    // removed), so that a recomputed entry is counted once.
    QHash<OrderItemWidget*, QStringList> reported;
    // A title's failed write is being told (its box takes the focus from
    // the field, which may report its title again meanwhile).
    bool tellingTitleFailure = false;
};
