// Test doubles for the order-item tests: a price component with a fixed
// article list, a format chooser, and a small host widget that plays the
// print-order page (tabs with order tables, FormatWechselSlot, quantity slot).
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"
#include "OrderItemModel.h"
#include "PreisInterface.h"
#include "RichTextTabWidget.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QTableView>
#include <QWidget>

namespace testsupport {

ArtikelStruct article(const QString& nr, const QString& name, int breite, int hoehe, int dpi = 300,
                      QStringList flags = {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"),
                                           QStringLiteral("5")});
// "P150" 150x100 mm, "P300" 300x200, "P600" 600x400, "P100H" 100x150,
// "P250" 150x100 at 250 dpi, "P000" without print size, "ADD1"
// Passepartout (2.50 / net 2.10), "ADD2" Rahmenzuschlag (3.50 / net 2.94).
QList<ArtikelStruct> catalogue();

// The rows of a keyboard test of the edit dialog: columns "before" (what
// the customer did before the key: "" nothing; "btArtikelNext" or
// "pushButton": a click on that button; "spinBoxMenge", print build only:
// typed 7 into the quantity) and "key" (int: Enter or Escape).
void addEditDialogKeyRows();

// The edit dialog on the keyboard, in a table of three lines, opened on the
// first: does before, then presses key on the focus widget. Enter must
// close the dialog as "Fertig" does, Escape as a cancel, and neither may
// run the format chooser.
void editDialogKeys(const QString& before, int key);

} // namespace testsupport

class FakePreis : public PreisInterface
{
public:
    explicit FakePreis(QList<ArtikelStruct> list = testsupport::catalogue()) : m_list(std::move(list)) {}
    QList<ArtikelStruct> GetArtikelListe() override { return m_list; }
    ArtikelStruct GetArtikel(QString nr) override
    {
        for (const ArtikelStruct& a : m_list)
            if (a.ArtNr == nr)
                return a;
        return ArtikelStruct();
    }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return false; }

private:
    QList<ArtikelStruct> m_list;
};

// Stands in for the page's format chooser: exec() records the line it was
// preselected with and confirms the scripted article and surface.
class FormatSelectDialog : public QDialog
{
    Q_OBJECT

public:
    FormatSelectDialog(QWidget* parent, PreisInterface* preis) : QDialog(parent), m_preis(preis) {}
    void SetOrderItem(OrderItem item) { preselected.append(item); }
    int exec() override;

    QString nextArtNr;
    QString nextOberflaeche;
    QList<OrderItem> preselected;

signals:
    void OrderItemSelected(OrderItem orderitem);

private:
    PreisInterface* m_preis;
};

class OrderTestHost : public QWidget
{
    Q_OBJECT

public:
    explicit OrderTestHost(PreisInterface* preis);

    // A new line of `artNr` for a picture: quantity, id, picture size and
    // the centred default crop of the article.
    OrderItem makeLine(const QString& artNr, const QString& path, const QSize& imageSize, int menge,
                       unsigned int id, const QString& oberflaeche = QStringLiteral("glänzend"));
    // Files a line as the page does: into the table of its article and
    // surface (at `row`, appended when negative or past the end) or a new tab.
    OrderItemModel* addLine(const OrderItem& line, int row = -1);
    OrderItemModel* modelFor(const QString& artNr, const QString& oberflaeche = QStringLiteral("glänzend")) const;
    QList<OrderItemModel*> models() const;
    OrderItem lineAt(OrderItemModel* model, int row) const;

    RichTextTabWidget* tabs;
    FormatSelectDialog* formatDialog;
    PreisInterface* preis;
    QList<QPair<int, QPointer<OrderItemModel>>> editClicks;
    QList<QPair<int, QPointer<OrderItemModel>>> deleteClicks;
    int formatWechselCalls = 0;

public slots:
    void FormatWechselSlot(int row, OrderItemModel* model);
    void SpinBoxValueChanged(int value, int row, QAbstractItemModel* model);

private:
    QList<QStandardItem*> buildRow(const OrderItem& line) const;
};
