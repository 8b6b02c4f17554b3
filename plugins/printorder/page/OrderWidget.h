// The print-order page, root object of the plugin "abzugix": one tab per
// article and surface with a table of order lines, a strip that shows the
// progress of adding lines or the cart button, and the hand-over of the
// finished order to the cart as an order file.
#pragma once

#include "ClassUtilitys.h"
#include "JsonSerializer.h"
#include "OrderInterface.h"
#include "OrderItem.h"
#include "PictureIntake.h"
#include "PageParts.h"
#include "Promotion.h"
#include "WorkingCopyHolder.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QList>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QStandardItem>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <atomic>
#include <memory>
#include <utility>

class ArtikelSelectDialog;
class DialogProgress;
class FormatSelectDialog;
class OrderItemModel;

namespace Ui { class OrderWidget; }

class OrderWidget : public QWidget, public OrderInterface, public WorkingCopyHolder
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.haldrup.brisoma.kalvora.OrderInterface" FILE "abzugix.json")
    Q_INTERFACES(OrderInterface WorkingCopyHolder)
    // The main window given to initialize(); the article dialog sizes
    // itself after it.
    Q_PROPERTY(QWidget* mainWindow READ getMainWindow)
    // The order the page holds: the id its order file has or will have.
    Q_PROPERTY(QString orderId READ orderId)

public:
    explicit OrderWidget(QWidget* parent = nullptr);
    ~OrderWidget() override;

    // OrderInterface
    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString subGroup,
                    QMap<QString, QVariant>* debugMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QString aid,
                      QString subGroup, QMap<QString, QVariant>* debugMap) override;
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    int getItemCount() override;
    QString orderId() const { return AID; }
    // The working copies its rows and the pictures being placed use; when
    // its own order is among ordersDone, those of the lines it keeps (the
    // lines added since the cart had the order; WorkingCopyHolder).
    QStringList workingCopiesInUse(const QStringList& ordersDone) const override;
    // Of names, those its rows and the pictures being placed use.
    QStringList workingCopiesUsedOf(const QStringList& names) const override;
    void SetSubGroup(QString subGroup) override;
    void OrdersSent(QStringList orderFiles) override;

    // Places one order line (row < 0 appends); see the tabs' description.
    void AddToTableView(OrderItem item, int row);
    // Opens a new tab for a line no table accepts (the one made ahead for
    // it, when there is one).
    void AddArtikelCat(OrderItem item);
    // The line with its default crop while its crop is unset.
    OrderItem SetAusschnitt(OrderItem item);

    // The work of a thumbnail task (the picture intake runs it on the picture
    // pool), here on the calling thread.
    void AddThumb(QList<OrderItem> lines);
    // Thumbnail of `source` at `target`; uses no state of the widget.
    static void LoadThumbnail(QString source, QString target);
    // Working copy in "Images" and the upright size, orientation and date.
    OrderItem CopyOrderItem(OrderItem item);
    // (Exif orientation, capture date) of a picture.
    static QPair<int, QString> GetExif(QString path);

    void progressBarUpdate(int min, int value, int max);

    // Starts a thumbnail task for these lines on the picture pool
    // (the first step of picture intake); every task is kept until it has
    // ended, and CancelThumbThread stops and waits for all of them.
    void StartThumbnails(const QList<OrderItem>& lines);

    QWidget* getMainWindow() const { return mainWindow; }

    // The order id of the order being assembled.
    QString currentAID() const { return AID; }

signals:
    void ArtikelSelected(QList<OrderItem> OrderItemListe);
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);
    void SendDebugLog(QString Typ, QString Text);
    void AddOrderItemSignal(QString Hash);
    void RemoveOrderItemSignal(QString Hash);
    void SetTapText(int index, QString label1, QString label2);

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
    void WarenkorbButton_clicked();
    void DeleteAll() override;
    void EditButtonSlot(int row, OrderItemModel* model);
    void DeleteButtonSlot(int row, OrderItemModel* model);
    void SpinBoxValueChanged(int val, int row, QAbstractItemModel* model);
    void FormatWechselSlot(int row, OrderItemModel* model);
    void GenerateTapText(OrderItemModel* model);
    // The caption lines of a tab whose first row holds `line` and whose
    // rows hold `quantity` prints together.
    std::pair<QString, QString> tabCaption(const OrderItem& line, int quantity) const;
    // Shows every price of the page as the price plugin charges it now: the
    // captions, the option surcharges of the rows and the article lists of
    // the two article dialogs. Runs whenever the page is shown and when a
    // promotion of the price list begins or ends.
    void refreshPrices();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The intake takes lines out of the tables and puts the tabs away.
    friend class PictureIntake;
    void resetStrip();
    void createDialogs();
    OrderItem lineAt(QAbstractItemModel* model, int row) const;
    QList<QStandardItem*> buildRow(const OrderItem& line, const QPixmap& pixmap) const;
    void removeTabOf(OrderItemModel* model);
    void updateCartButton();
    bool writeOrderFile(const QString& filename);
    // The lines of an order file (its title becomes the page's).
    QList<OrderItem> readOrderFile(const QString& filename);
    // Per table (as orderModels() lists them) and row, whether the row
    // holds a line of the order file as the page took the order over
    // (handedOver): per line of the file the row with its picture and id,
    // else one with its picture.
    QList<QList<bool>> rowsHandedOver() const;
    // The order tables whose tab is still in the tab widget, in the order
    // the tables were created.
    QList<QTableView*> tableViews() const;
    QList<OrderItemModel*> orderModels() const;
    // Whether the table of `model` takes `item` (its article and surface).
    static bool takes(const OrderItemModel* model, const OrderItem& item);
    // The intake's work ahead of its first line: when no table takes the
    // line, the widgets of its tab and its caption are made (hidden, not
    // yet a tab) and given their look now, so that placing the line costs
    // less; what is made ahead and not used is dropped.
    void makeTabAhead(const OrderItem& item);
    void dropTabAhead();

    DialogProgress* progressDialog = nullptr;
    ArtikelSelectDialog* artikelSelectDialog = nullptr;
    FormatSelectDialog* formatSelectDialog = nullptr;
    PreisInterface* preisInterface = nullptr;
    QWidget* mainWindow = nullptr;
    Ui::OrderWidget* ui = nullptr;
    QString AID;
    QPushButton* warenkorbButton = nullptr;
    QString styleSheet;
    std::unique_ptr<JsonSerializer> serializer;
    QDir ordersDir;
    QString orderTitel;
    QString warengruppe;
    QString subGroup;
    ClassUtilitys utilitys;
    QLocale locale;
    bool netto = false;
    QMap<QString, QVariant>* debugMap = nullptr;

    bool formBuilt = false;
    // The order tables in the order they were created; a tab made current
    // is raised among its siblings, so the widget tree does not keep it.
    QList<QPointer<OrderItemModel>> createdModels;
    // The lines (picture hash, line id) of the order file of AID as the
    // cart holds it, when the page took the order back from the cart:
    // what the cart sends of this order. Lines added on the page since are
    // not among them.
    QList<QPair<QString, unsigned int>> handedOver;
    // The widgets of the next tab, made ahead of its line.
    pagesupport::OrderTab tabAhead;
    // The picture folders, the thumbnail tasks and the pictures not taken.
    PictureIntake intake;
    // Reports the beginning and end of the price list's promotions.
    PromotionWatch promotions;
};
