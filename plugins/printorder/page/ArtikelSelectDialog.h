// Chooses article, crop mode, quantity, surface, colour effect and options
// for a set of pictures (add mode: one new order line per picture), or
// rewrites all lines of one order tab with the ticked settings (change
// mode, from the tab's button "Alle ändern").
#pragma once

#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QDialog>
#include <QDir>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

class OrderItemModel;
class PreisInterface;
class QMimeData;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui { class ArtikelSelectDialog; }

class ArtikelSelectDialog : public QDialog
{
    Q_OBJECT

public:
#ifdef KV_PHOTOBOOK
    ArtikelSelectDialog(QWidget* parent, PreisInterface* preis, QString warengruppe, QString artikelFilter);
#else
    ArtikelSelectDialog(QWidget* parent, PreisInterface* preis, QString warengruppe);
#endif
    ~ArtikelSelectDialog() override;

    // Takes the pictures of an "application/x-kvitemdata" payload (copied
    // now; no pointer is kept) and sets add mode.
    void SetMimeData(const QMimeData* data);
    // Brings the tab of an article group to the front and chooses an
    // article in it.
    void SetSubGroup(QString subGroup);
    // false: add mode, true: change mode with tickable group boxes.
    void SetCheckable(bool checkable);
    // The tab model that change mode rewrites; sets change mode.
    void SetItemModel(OrderItemModel* model);

    // The article the confirming button would use.
    ArtikelStruct chosenArticle() const { return currentArtikel; }

signals:
    void ArtikelSelected(QList<OrderItem> OrderItemListe);
    void MengeChange(int val);
    void FormatWechselSignal(int row, OrderItemModel* model);

protected:
    bool event(QEvent* e) override;

private slots:
    void TreeItemClicked(QTreeWidgetItem* item, int column);
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void GroupBoxToggeld(bool on);
    void FormatToggled(bool on);

private:
    void GenerateWG();
    void AddTab(QString name, QString nummer);
    void GenerateArtikel(QTreeWidget* tree, QString groupName, bool firstTab);
    void SetWidgetsEnabled(bool enabled);
    void GenerateOptions(QTreeWidgetItem* item);
    void fillOption(const QVariantMap& option, int number);
    void chooseRow(QTreeWidget* tree, QTreeWidgetItem* row);
    void preselect(QTreeWidget* tree, QTreeWidgetItem* row);
    void updateConfirm();
    void positionOverHost();
    void focusArticleList();
    QList<QVariant> selectedVariants() const;
    OrderItem defaultCropOf(const OrderItem& line) const;
    QList<QTreeWidget*> trees() const;

    Ui::ArtikelSelectDialog* ui;
    QList<ArtikelStruct> artikelListe;
    ArtikelStruct currentArtikel;
    QString warengruppe;
    // Article numbers the photo-book page offers (empty: all of the line;
    // always empty for print orders).
    QStringList articleFilter;
    QList<QVariant> mimeItems;
    bool canBeschnitten = false;
    bool canUnbeschnitten = false;
    bool canWR = false;
    bool canDSC = false;
    QPointer<OrderItemModel> itemModel;
    bool addMode = false;
    bool changeMode = false;
    QList<ArtikelStruct> preisListe;
    PreisInterface* preisInterface = nullptr;
    bool netto = false;
    QDir settingsDir;
    QWidget* hostWidget = nullptr;
    bool building = false;
};
