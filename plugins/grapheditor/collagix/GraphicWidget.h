// The graphic editor's frame, root object of the plugin "collagix": a top
// bar for the appliance's tools, two information frames, the scene view in
// which the gift is designed and a bottom bar with the zoom slider, the price
// and the cart button. It is the one container of the editor's workflow and
// keeps what the order hand-off needs: the order id, the order title, the
// product line, the article map and the price interface.
#pragma once

#include "Container.h"
#include "GraphicInterface.h"
#include "Promotion.h"
#include "WorkingCopyHolder.h"

#include <QDir>
#include <QLocale>
#include <QSize>
#include <QString>
#include <QVariantMap>

class AbstractScene;
class BreadCrumbBar;
class Crypto;
class JsonSerializer;
class QCloseEvent;
class QMimeData;
class Settings;
class Ui_GraphicWidget;
class Workflow;
struct ArtikelStruct;

class GraphicWidget : public PlugGui::Container, public GraphicInterface, public WorkingCopyHolder
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.haldrup.brisoma.kalvora.GraphicInterface" FILE "collagix.json")
    Q_INTERFACES(GraphicInterface WorkingCopyHolder)
    // For hosts that reach the widget only through the plugin loader.
    Q_PROPERTY(QString aid READ currentAID)
    Q_PROPERTY(QString orderTitel READ currentOrderTitel)
    Q_PROPERTY(QString warengruppe READ currentWarengruppe)
    Q_PROPERTY(QObject* workflowObject READ workflowObject)
    Q_PROPERTY(quintptr serializerAddress READ serializerAddress)

public:
    explicit GraphicWidget(QWidget* parent = nullptr);
    ~GraphicWidget() override;

    // What the hand-off, the main window and the tests read of the run.
    QString currentAID() const { return aid; }
    QString currentOrderTitel() const { return orderTitel; }
    QString currentWarengruppe() const { return warengruppe; }
    QVariantMap currentArtikel() const { return artikelMap; }
    Workflow* currentWorkflow() const { return workflow; }
    QObject* workflowObject() const;
    quintptr serializerAddress() const { return reinterpret_cast<quintptr>(serializer); }
    JsonSerializer* currentSerializer() const { return serializer; }
    bool nettoPreise() const { return netto; }
    QDir ordersFolder() const { return ordersDir; }
    QDir picturesFolder() const { return imagesDir; }
    QDir thumbnailsFolder() const { return thumbDir; }
    // The order file of an order id: "<id>.dat" in "Orders".
    QString orderFilePath(const QString& orderId) const;
    // The side renders SafeToFile has named and not yet written into the
    // order file (WorkingCopyHolder).
    QStringList workingCopiesInUse(const QStringList& ordersDone) const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

public:
    // PlugGui::Container
    QSize sceneViewSize() const override;
    void applianceSetTitle(const QString& title) override;
    void applianceSetScene(AbstractScene* scene) override;
    void applianceSetTopbar(const QList<QWidget*>& widgets) override;
    void applianceSetSidebar(QWidget* widget) override;
    void applianceSetCentralwidget(QWidget* widget) override;
    void applianceSetFocusToScene() override;

    // GraphicInterface
    void initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                    QVariantMap artikelMap) override;
    void reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe, QVariantMap artikelMap,
                      QString aid) override;
    QWidget* GetWidget() override { return this; }
    QObject* getObject() override { return this; }
    void SafeToFile(QString filename, int menge) override;
    void LoadFromFile(QString filename) override;

signals:
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);

public slots:
    void slotRenderingSlow();
    void on_horizontalSlider_valueChanged(int value);
    void on_tbZoomOut_clicked();
    void on_tbZoomIn_clicked();
    void ZoomSliderChange(int val);
    void ZoomSliderSet(QSize size);
    void AdditionalSideSlot(int count);
    void on_WarenkorbButton_clicked();
    void GetSelection(QMimeData* mimeData) override;
    void SetSliderFromArtikel(QVariantMap Artikel);
    // Shows the price as the price plugin charges it now, for the printed
    // sides last reported. Runs whenever the editor is shown and when a
    // promotion of the product or its side surcharge begins or ends.
    void refreshPrice();

private:
    // The largest zoom in percent at which the design area of side (its "w"
    // and "h" in centimetres at dpi) fits into a view of the given size; 0
    // when the side has no size or the view none.
    static int wholeSideZoom(const QVariantMap& side, const QSize& view, double dpi);
    // The article of "ARTIKELNUMMER", "KURZBEZEICHNUNG", the trim notice and
    // the info text (initialize and reinitialize).
    ArtikelStruct loadArtikelData();
    // Base price and side surcharge of the product into the price label,
    // which shows the base price until the canvas reports its printed sides.
    void setupPrice(const ArtikelStruct& artikel);
    // Base price and side surcharge (read now) into the price label; the
    // printed sides stay.
    void readPrices(const ArtikelStruct& artikel);
    // The price label's text for the printed sides.
    void showPrice();
    // The user setting "Userdata"/"netto".
    static bool readNettoSetting();

    Ui_GraphicWidget* ui = nullptr;
    // The form is set up by initialize; until then nothing of it is touched.
    bool formReady = false;
    // Created by initialize; never deleted (it lives until the process ends).
    Workflow* workflow = nullptr;
    // Not owned.
    PreisInterface* preisInterface = nullptr;
    bool netto = false;
    QLocale preisLocale;
    // The printed sides the canvas reported last; -1 before any report.
    int printedSides = -1;
    // Reports the beginning and end of the product's promotions.
    PromotionWatch promotions;
    QVariantMap artikelMap;
    QString aid;
    QDir ordersDir;
    QDir tmpDir;
    QDir thumbDir;
    QDir imagesDir;
    QString orderTitel;
    // The quantity the next hand-off offers: that of the reopened order, 1
    // for a new design.
    int orderMenge = 1;
    QString warengruppe;
    JsonSerializer* serializer = nullptr;
    QString projectKey;
    QString projectIV;
    // Stateless; never deleted.
    Crypto* crypto = nullptr;
    // The settings object this widget made and published in App::settings.
    Settings* ownSettings = nullptr;
    // Whether the last SafeToFile wrote the order file; the hand-off goes on
    // to the cart only then.
    bool orderSaved = false;
    // The files SafeToFile has written so far, while it runs.
    const QStringList* savingFiles = nullptr;
};
