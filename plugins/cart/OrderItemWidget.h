// One cart entry in the cart list: a collage of the entry's pictures, its
// title as an editable field, one row per article group with quantity, unit
// price and total, the entry's total, and buttons to edit and to delete the
// entry. It computes the entry's total and its two lists of additional
// article numbers.
#pragma once

#include "ArtikelStruct.h"
#include "CartOrderStruct.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class PreisInterface;
class QLabel;
class QVBoxLayout;

namespace Ui {
class OrderItemWidget;
}

class OrderItemWidget : public QWidget
{
    Q_OBJECT

public:
    OrderItemWidget(QWidget* parent, CartOrderStruct entry, PreisInterface* preis, int labelWidth);
    ~OrderItemWidget() override;

    // Builds the rows for the first time; the cart list calls it after it
    // connected the entry's signals.
    void StartRead();
    // Rows of print, wall-picture, set and gift orders; photo books are
    // handed to ReadItemsBook.
    void ReadItems(CartOrderStruct entry, bool recompute);
    // Rows of a photo-book order (the entry's FBMAP is not empty).
    void ReadItemsBook(CartOrderStruct entry, bool recompute);
    // The 50 x 50 picture of an entry from up to four thumbnails, each given
    // as (picture hash, colour effect "grey" / "sephia" / empty).
    static QImage QuadImageComposer(const QList<QPair<QString, QString>>& pictures);

    void SetBGColor(QColor colour);

    float GetGesamtpreis() const { return gesamtpreis; }
    QString GetAID() const { return aid; }
    QString GetWarengruppe() const { return warengruppe; }
    CartOrderStruct GetStrukt() const { return entry; }
    // The title the order file still holds after a new one could not be
    // written: the entry and its field show it again.
    void takeBackTitle(const QString& stored);
    // Numbers of the additional articles that the entry's articles require,
    // each once; charged per entry by the order document and the summary.
    QStringList GetAdditionalArtikelListe() const { return additionalArtikel; }
    // The additional articles that carry the flag "PACK" (shipping costs).
    QStringList GetAdditionalVersandArtikelListe() const { return additionalVersandArtikel; }

signals:
    void OrderItemDeletedSignal(OrderItemWidget* widget);
    void OrderItemUpdateSignal(OrderItemWidget* widget);
    void GesamtPreisUpdate(float OldGesamtpreis, float NewGesamtpreis,
                           QStringList AdditionalVersandArtikelListe);
    void EditOrderSignal(QString AID, QString Warengruppe);

public slots:
    // Prices every line again with the price plugin, rereads the net-price
    // setting and builds the rows anew.
    void OrderUpdate();

private slots:
    void on_delButton_clicked();
    void on_lineEdit_editingFinished();
    void on_editButton_clicked();

private:
    // One row label in the given column; owned by this widget and removed
    // again by the next recomputation.
    QLabel* addRowLabel(QVBoxLayout* column, const QString& objectName, const QString& text,
                        bool centred, int fixedWidth = 0);
    // Four labels of one row; article label left-aligned.
    void addRow(const QString& suffix, const QString& artikel, const QString& menge,
                const QString& ePreis, const QString& gPreis);
    // Hides the labels of the previous build, takes them out of the layouts
    // and schedules them for deletion.
    void retireRows();
    void addTotalRow();
    // The entry of an order file that cannot be read: it names the file
    // and says what it holds back; nothing of it is priced or edited.
    void showUnreadable();
    // Below the rows, the entry's note of an order set aside that may be
    // carried out (CartOrderStruct::asideNote), when it has one.
    void showAsideNote();
    void growTo(int estimate);
    // Shows the title in the title field; fitTitleField() widens the field
    // to its whole text and makes the text its tool tip.
    void showTitle(const QString& title);
    void fitTitleField();
    // The article from the price plugin; an empty record without one.
    ArtikelStruct lookup(const QString& artNr) const;
    // Takes the additional article a line's article requires into the
    // entry's list, once; a number the price plugin does not know is left
    // out, so that neither the summary nor the order document sees it.
    void collectAdditional(const ArtikelStruct& lineArticle);
    // Net or gross price of the article by the net-price flag.
    double price(const ArtikelStruct& article) const;
    QString money(double amount) const;

    Ui::OrderItemWidget* ui;
    float gesamtpreis = 0.0f;
    QString aid;
    QString warengruppe;
    CartOrderStruct entry;
    PreisInterface* preis;
    QStringList additionalArtikel;
    QStringList additionalVersandArtikel;
    bool netto = false;
    int labelWidth;
    int rowEstimate = 24;
    QList<QPointer<QLabel>> rowLabels;
};
