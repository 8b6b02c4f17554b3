// The cart's entries: every order file of "Orders" (or a document held in
// memory) becomes one entry of the cart list and of cartOrders.

#include "CartDialog.h"

#include "ui_CartDialog.h"

#include "CartEntries.h"
#include "CartScrollArea.h"
#include "JsonSerializer.h"
#include "OrderItem.h"
#include "PreisInterface.h"
#include "TransferOwner.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>


void CartDialog::AddOrderFromFile(QDir dir)
{
    dir.setNameFilters({QStringLiteral("*.dat")});
    dir.setFilter(QDir::Files | QDir::NoSymLinks);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    QStringList names = dir.entryList();
    // A transfer not settled yet orders what it began with: the cart lists,
    // sums and sends only its order files, so that the summary shows what
    // the server holds. Orders put into the cart since stay in the folder
    // for a later order. With none of its files left, the cart is whole.
    QStringList carried;
    for (const QString& name : names) {
        if (carriesOrderFile(name))
            carried.append(name);
    }
    if (!carried.isEmpty()) {
        ordersHeldBack = int(names.size() - carried.size());
        names = carried;
    }
    for (const QString& name : names) {
        const CartOrderStruct entry = LoadFromFile(dir.absoluteFilePath(name));
        cartList->AddOrder(entry);
        cartOrders.append(entry);
    }
}

bool CartDialog::carriesOrderFile(const QString& path) const
{
    const QMap<QString, QString> carried = owner->carriedFiles();
    return carried.isEmpty() || carried.contains(QFileInfo(path).fileName());
}

QString CartDialog::heldBackNote() const
{
    return tr("Diese Bestellung umfasst nur die Aufträge der noch nicht abgeschlossenen Übertragung. Die Aufträge, "
              "die Sie seitdem in den Warenkorb gelegt haben, bleiben im Warenkorb und können danach bestellt "
              "werden.");
}

CartOrderStruct CartDialog::LoadFromFile(QString path)
{
    CartOrderStruct entry = cartentry::load(path, preis);
    if (owner)
        entry.asideNote = owner->setAsideNote(QFileInfo(path).fileName());
    return entry;
}

CartOrderStruct CartDialog::LoadFromByteArray(QByteArray* array)
{
    QVariant document;
    serializer->loadVariantByteArray(document, array);
    return cartentry::fromMap(document.toMap(), preis, false, QString());
}

void CartDialog::AddOrder(QByteArray* array)
{
    const CartOrderStruct entry = LoadFromByteArray(array);
    cartList->AddOrder(entry);
    cartOrders.append(entry);
    updateNextEnabled();
}

void CartDialog::DeleteOrder(QString AID)
{
    if (cartOrders.isEmpty())
        return;
    for (int i = cartOrders.size() - 1; i >= 0; --i) {
        const CartOrderStruct& entry = cartOrders.at(i);
        bool holds = false;
        for (const OrderItem& line : entry.orders) {
            if (line.AID == AID) {
                holds = true;
                break;
            }
        }
        // An entry without lines carries the base name of its file as its id.
        const bool emptyByFile =
            entry.orders.isEmpty() && !entry.OrderFile.isEmpty() && cartentry::fileId(entry.OrderFile) == AID;
        if (holds || emptyByFile)
            cartOrders.removeAt(i);
    }
    updateNextEnabled();
}

bool CartDialog::cartHasLines() const
{
    // An entry whose order file cannot be read has no line: it takes no
    // part in an order, and an order of none of its lines is none.
    for (const CartOrderStruct& entry : cartOrders) {
        if (!entry.unreadable && !entry.orders.isEmpty())
            return true;
    }
    return false;
}

void CartDialog::updateNextEnabled()
{
    // Only an order with lines may go on to the server.
    if (ui->stackedWidget->currentIndex() != 0)
        return;
    const bool anyLine = cartHasLines();
    ui->ButtonNext->setEnabled(anyLine);
    bool onlyUnreadable = !anyLine;
    for (const CartOrderStruct& entry : cartOrders)
        onlyUnreadable = onlyUnreadable && entry.unreadable;
    onlyUnreadable = onlyUnreadable && !cartOrders.isEmpty();
    if (onlyUnreadable && !unorderableNote) {
        unorderableNote = new QLabel(
            tr("Dieser Warenkorb kann nicht bestellt werden: Die Auftragsdateien seiner Einträge können nicht "
               "gelesen werden, und ohne sie ist nichts zu bestellen. Die Dateien bleiben unverändert im Warenkorb. "
               "Geben Sie dem Programm das Recht, sie zu lesen, und öffnen Sie den Warenkorb erneut, oder löschen "
               "Sie die Einträge, die Sie nicht mehr brauchen."),
            this);
        unorderableNote->setObjectName(QStringLiteral("lbNichtBestellbar"));
        unorderableNote->setWordWrap(true);
        unorderableNote->setTextFormat(Qt::PlainText);
        unorderableNote->setMargin(5);
        // Right above the buttons, where "Weiter" is missed.
        ui->verticalLayout->insertWidget(ui->verticalLayout->indexOf(ui->horizontalLayout_3), unorderableNote);
    }
    if (unorderableNote)
        unorderableNote->setVisible(onlyUnreadable);
}

void CartDialog::offerNext()
{
    if (ui->stackedWidget->currentIndex() == 0)
        updateNextEnabled();
    else
        ui->ButtonNext->setEnabled(true);
}

void CartDialog::EditOrderSlot(QString AID, QString Warengruppe)
{
    lastAID = AID;
    lastWarengruppe = Warengruppe;
    editChosen = true;
    close();
}

void CartDialog::PriceRefreshOrderListe()
{
    if (cartOrders.isEmpty() || !preis)
        return;
    for (CartOrderStruct& entry : cartOrders) {
        for (OrderItem& line : entry.orders) {
            // The prices as charged now: a promotion that started or ended
            // since brings its own price and steps.
            const ArtikelStruct artikel = preis->GetArtikel(line.Artikel.ArtNr);
            line.Artikel.Preis = artikel.Preis;
            line.Artikel.PreisNetto = artikel.PreisNetto;
            line.Artikel.Staffelpreise = artikel.Staffelpreise;
            line.Artikel.AktionVon = artikel.AktionVon;
            line.Artikel.AktionBis = artikel.AktionBis;
            line.Artikel.AktionPreis = artikel.AktionPreis;
            line.Artikel.AktionPreisNetto = artikel.AktionPreisNetto;
        }
    }
}
