// Chooses article, crop mode, quantity, surface, colour effect and options
// for a set of pictures (add mode: one new order line per picture), or
// rewrites all lines of one order tab with the ticked settings (change
// mode, from the tab's button "Alle ändern").
#pragma once

#include "ArticleChoiceDialog.h"
#include "ArtikelStruct.h"
#include "OrderItem.h"

#include <QDir>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <functional>

class OrderItemModel;
class PreisInterface;
class QMimeData;
class QTreeWidgetItem;

namespace Ui { class ArtikelSelectDialog; }

class ArtikelSelectDialog : public ArticleChoiceDialog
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
    // The default crop of a line whose article change mode changes, as the
    // page that owns the dialog decides it (unset: the common computation).
    void SetDefaultCrop(std::function<OrderItem(OrderItem)> crop);

signals:
    void ArtikelSelected(QList<OrderItem> OrderItemListe);
    void MengeChange(int val);
    void FormatWechselSignal(int row, OrderItemModel* model);

protected:
    bool event(QEvent* e) override;

private slots:
    void on_pushButton_2_clicked();
    void on_pushButton_clicked();
    void GroupBoxToggeld(bool on);
    void FormatToggled(bool on);

private:
    void SetWidgetsEnabled(bool enabled);
    // The options of the article (also the state of "Hinzufügen").
    void GenerateOptions(QTreeWidgetItem* item) override;
    void fillOption(const QVariantMap& option, int number);
    // The surcharges in the option lists as charged now; the choices stay.
    void pricesUpdated() override;
    void updateConfirm();
    void positionOverHost();
    void focusArticleList();
    QList<QVariant> selectedVariants() const;
    OrderItem defaultCropOf(const OrderItem& line) const;

    Ui::ArtikelSelectDialog* ui;
    QList<QVariant> mimeItems;
    bool canBeschnitten = false;
    bool canUnbeschnitten = false;
    bool canWR = false;
    bool canDSC = false;
    QPointer<OrderItemModel> itemModel;
    bool addMode = false;
    bool changeMode = false;
    QList<ArtikelStruct> preisListe;
    // The option lists of the product settings that the two combos show.
    QVariantMap shownOptions[2];
    PreisInterface* preisInterface = nullptr;
    QDir settingsDir;
    QWidget* hostWidget = nullptr;
    std::function<OrderItem(OrderItem)> pageCrop;
};
