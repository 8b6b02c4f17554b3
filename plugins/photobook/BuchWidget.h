// The photo-book page, root object of the plugin "albumix": the pages of one
// photo book in a table (one row per page, in book order), the page counts
// with their warnings, the prices of set, surcharge and total, the cover
// and cover-picture groups, and the strip that shows the progress of a
// picture intake or the cart button.
#pragma once

#include "BuchInterface.h"
#include "JsonSerializer.h"
#include "OrderItem.h"
#include "PictureIntake.h"
#include "Promotion.h"
#include "WorkingCopyHolder.h"

#include <QDir>
#include <QList>
#include <QLocale>
#include <QMimeData>
#include <QPair>
#include <QPixmap>
#include <QPushButton>
#include <QStandardItem>
#include <QString>
#include <QTableView>
#include <QVariantMap>
#include <QWidget>

class ArtikelSelectDialog;
class DialogProgress;
class FormatSelectDialog;
class OrderItemModel;
class QLabel;
class Ui_BuchWidget;

class BuchWidget : public QWidget, public BuchInterface, public WorkingCopyHolder
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.haldrup.brisoma.kalvora.BuchInterface" FILE "albumix.json")
    Q_INTERFACES(BuchInterface WorkingCopyHolder)

public:
    explicit BuchWidget(QWidget* parent = nullptr);
    ~BuchWidget() override;

    // BuchInterface
    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString subGroup,
                    QVariantMap* debugMap, QString artikelFilter, QVariantMap artikelMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString aid,
                      QString subGroup, QVariantMap* debugMap, QString artikelFilter,
                      QVariantMap artikelMap) override;
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    int getItemCount() override;
    void SetSubGroup(QString subGroup) override;

    // Places one page (row < 0 appends, otherwise inserts at row).
    void AddToTableView(OrderItem item, int row);
    // Creates the page table for the first page that has a thumbnail.
    void AddArtikelCat(OrderItem item);

    // The work of a thumbnail task (the picture intake runs it on the global
    // thread pool), here on the calling thread.
    void AddThumb(QList<OrderItem> items);
    // Thumbnail of `picture` at `thumbnail`; touches no member, so it runs on
    // pool threads too.
    static void LoadThumbnail(QString picture, QString thumbnail);
    // (Exif orientation, capture date) of a picture.
    static QPair<int, QString> GetExif(QString picture);
    // Working copy in "Images" and the upright size, orientation and date.
    OrderItem CopyOrderItem(OrderItem item);
    // The page with its default crop while it has none.
    OrderItem SetAusschnitt(OrderItem item);

    // Progress strip: (bar minimum, pictures done, pictures in the intake).
    void progressBarUpdate(int minimum, int value, int maximum);

    // The order id of the photo book being edited.
    QString currentAID() const { return aid; }
    // The working copies of its pages, the pictures being placed and its
    // cover (WorkingCopyHolder).
    QStringList workingCopiesInUse(const QStringList& ordersDone) const override;
    // Of names, those its pages, the pictures being placed and its cover use.
    QStringList workingCopiesUsedOf(const QStringList& names) const override;
    // The document written by SafeToFile.
    QVariantMap currentOrderMap() const { return orderMap; }
    QString currentOrderTitel() const { return orderTitel; }
    int currentPageCount() const { return pageCount; }
    int currentMinPages() const { return minPages; }
    int currentMaxPages() const { return maxPages; }
    int currentIncPages() const { return incPages; }
    double currentSetPrice() const { return setPrice; }

signals:
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);
    void SendDebugLog(QString Typ, QString Text);
    void AddOrderItemSignal(QString Hash);
    void RemoveOrderItemSignal(QString Hash);
    void ArtikelSelected(QList<OrderItem> OrderItemListe);

public slots:
    void ShowProgress();
    void progressLabelUpdate();
    void GetSelection(QMimeData* mimeData) override;
    void SlotStartArtikelSelector(const QMimeData* mimeData);
    void SlotGetOrderItem(QList<OrderItem> OrderItemListe);
    void AddOrderItem(QString Hash);
    void RemoveOrderItem(QString Hash);
    void CancelThumbThread() override;
    void AlleAendernclickedSlot(bool checked);
    void AllTabsRemoved();
    void SafeToFile(QString filename) override;
    void LoadFromFile(QString filename) override;
    void DeleteAll() override;
    void EditButtonSlot(int row, OrderItemModel* model);
    void DeleteButtonSlot(int row, OrderItemModel* model);
    void UpButtonSlot(int row, OrderItemModel* model);
    void DownButtonSlot(int row, OrderItemModel* model);
    void FormatWechselSlot(int row, OrderItemModel* model);
    void GenerateTapText(OrderItemModel* model);
    void LoadArtikelinfo(QVariantMap ArtikelMap) override;
    // Shows every price of the page as the price plugin charges it now: set
    // price, surcharge and total, the option surcharges of the rows and the
    // article lists of the two article dialogs. Runs whenever the page is
    // shown and when a promotion of the price list begins or ends.
    void refreshPrices();
    // Hands the book to the cart: records pages and article choice, then
    // asks for parents' albums.
    void WarenkorbButton_clicked();
    // The parents'-album choice was confirmed: writes the order file and
    // opens the cart.
    void EADialogDlgAccept(QVariantMap ElternBuchMap);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The intake takes lines out of the tables and puts the tabs away.
    friend class PictureIntake;
    void resetProgress();
    void createDialogs();
    void applyPageRule();
    // The prices of the book's set (with its cover), default page and paper
    // as charged now, into the set price and the total before any page.
    void readBookPrices();
    void writeDebug(const QString& text) const;
    // Writes the order map to filename; false when it did not reach the disk.
    bool writeOrderFile(const QString& filename);
    // The article and cover choice that travels with the order as "FBMAP".
    QVariantMap bookMap() const;
    QList<ArtikelStruct> articleList() const;
    // Width of the page order column: at least the usual 60 pixels.
    int pageOrderColumnWidth() const;
    OrderItem lineAt(QAbstractItemModel* model, int row) const;
    // A picture the intake has taken (thumbnail and working copy made), with
    // its default crop and the book's order id.
    OrderItem preparedPage(const OrderItem& line);
    QList<QStandardItem*> pageCells(const OrderItem& item, const QPixmap& pixmap, int position) const;
    void removeTabOf(OrderItemModel* model);
    // The page tables whose tab is still shown, in the order found.
    QList<QTableView*> pageTables() const;
    bool isPageModel(OrderItemModel* model) const;
    double priceOf(const ArtikelStruct& article) const;
    QString vatText() const;
    QPixmap fittedPicture(const QString& file, const QLabel* label) const;
    // The book's article and cover choice replaced; a cover it no longer
    // shows is let go.
    void takeArtikelMap(const QVariantMap& map);
    // The file name in "Images" of the book's cover; empty without one.
    QString coverName() const;

    DialogProgress* progressDialog = nullptr;
    ArtikelSelectDialog* artikelSelectDialog = nullptr;
    FormatSelectDialog* formatSelectDialog = nullptr;
    PreisInterface* preisInterface = nullptr;
    Ui_BuchWidget* ui = nullptr;
    QString aid;
    QPushButton* warenkorbButton = nullptr;
    QString styleSheetText;
    JsonSerializer* serializer = nullptr;
    QDir ordersDir;
    QDir productImagesDir;
    QString orderTitel;
    QVariantMap artikelMap;
    QLocale locale;
    QString warengruppe;
    QString subGroup;
    QString artikelFilter;
    bool netto = false;
    QVariantMap* debugMap = nullptr;
    int minPages = 0;
    int maxPages = 0;
    int incPages = 0;
    int pageCount = 0;
    double defaultPagePrice = 0;
    double optionPagePrice = 0;
    double setPrice = 0;
    QVariantMap orderMap;

    // The picture folders, the thumbnail tasks and the pictures not taken,
    // shared in kind with the print-order page.
    PictureIntake intake;
    bool formBuilt = false;
    // Whether LoadArtikelinfo has given the page its book.
    bool bookLoaded = false;
    // Reports the beginning and end of the price list's promotions.
    PromotionWatch promotions;
    // Whether the last SafeToFile reached the disk.
    bool orderFileWritten = false;
};
