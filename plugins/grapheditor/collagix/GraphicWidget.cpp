/*
 * Hosts the graphic editor's page: the scene view with its zoom slider, the top bar, the price
 * label and the cart button. The constructor prepares only settings and data folders; the form and
 * the workflow come with initialize(), which must run once before reinitialize() can load another
 * product or order. Until then formReady and the workflow pointer hold back the methods that need
 * them. The workflow reports article changes and the number of printed sides through signals,
 * which drive the zoom range, the price and the cart button.
 */
#include "GraphicWidget.h"

#include "AbstractScene.h"
#include "App.h"
#include "ArtikelStruct.h"
#include "BreadCrumbBar.h"
#include "Crypto.h"
#include "JsonSerializer.h"
#include "KalvoraConfig.h"
#include "RenderOpts.h"
#include "SceneView.h"
#include "Settings.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "Workflow.h"
#include "WorkingCopies.h"
#include "ui_GraphicWidget.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLayoutItem>
#include <QPalette>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

// The plugin is built from a static library: its resources register only
// when asked to (outside any namespace, as the macro wants).
static void initCollagixResources()
{
    Q_INIT_RESOURCE(collagix);
}

namespace {

QString rgbaText(const QColor& colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alpha());
}

Settings* editorSettings()
{
    // Null when the global settings are unset or of another type, so callers test the result.
    return qobject_cast<Settings*>(App::settings);
}

} // namespace

GraphicWidget::GraphicWidget(QWidget* parent)
    : PlugGui::Container(parent)
    , ui(new Ui_GraphicWidget)
{
    initCollagixResources();
    aid = App::GenerateAID();
    crypto = new Crypto;

    RenderOpts::hiColor = QColor(255, 0, 0, 255);

    ownSettings = new Settings;
    // The global pointer refers to an object this widget owns; the destructor takes it back before
    // the object is deleted.
    App::settings = ownSettings;
    connect(&promotions, &PromotionWatch::changed, this, &GraphicWidget::refreshPrice);

    QFile css(QStringLiteral(":/qss/collagix.css"));
    if (css.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromLatin1(css.readAll()));

    const QString dataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir data(dataPath);
    data.mkpath(QStringLiteral("."));
    const struct
    {
        const char* name;
        // Pairs each folder name with the member that receives it. mkpath() also succeeds for
        // folders that exist, so later code can build paths from these members at once.
        QDir* member;
    } folders[] = {{"Orders", &ordersDir}, {"tmp", &tmpDir}, {"MediumThumbnails", &thumbDir}, {"Images", &imagesDir}};
    for (const auto& folder : folders) {
        const QString name = QString::fromLatin1(folder.name);
        data.mkpath(name);
        *folder.member = QDir(data.filePath(name));
    }

    projectKey = QStringLiteral(KV_TOKEN_KEY);
    projectIV = QStringLiteral(KV_TOKEN_IV);
    workingcopies::addHolder(this);
}

QStringList GraphicWidget::workingCopiesInUse(const QStringList& /*ordersDone*/) const
{
    QStringList names;
    // The list exists only while files are being saved. Of its paths, those directly in the images
    // folder are reported, as bare file names; files in other folders are left out.
    if (savingFiles) {
        for (const QString& path : *savingFiles) {
            if (QFileInfo(path).absolutePath() == imagesDir.absolutePath())
                names.append(QFileInfo(path).fileName());
        }
    }
    return names;
}

GraphicWidget::~GraphicWidget()
{
    delete ui;
    // Another owner may have replaced the global settings meanwhile; then its pointer must stay.
    if (App::settings == ownSettings)
        App::settings = nullptr;
    delete ownSettings;
    delete serializer;
}

QObject* GraphicWidget::workflowObject() const
{
    return workflow;
}

QString GraphicWidget::orderFilePath(const QString& orderId) const
{
    return ordersDir.filePath(orderId + QStringLiteral(".dat"));
}

void GraphicWidget::closeEvent(QCloseEvent* event)
{
    // Without a workflow there is nothing to ask and the window closes. Otherwise requestExit()
    // decides, and a refusal keeps the window open.
    if (!workflow || workflow->requestExit())
        event->accept();
    else
        event->ignore();
}

QSize GraphicWidget::sceneViewSize() const
{
    // The form's widgets do not exist before initialize(), so the answer is an invalid size rather
    // than a read through unset pointers.
    if (!formReady)
        return QSize();
    return ui->sceneView->viewport()->size();
}

void GraphicWidget::applianceSetTitle(const QString& title)
{
    const QString name = QCoreApplication::applicationName();
    const QString version = QCoreApplication::applicationVersion();
    if (!title.isEmpty())
        setWindowTitle(title + QStringLiteral(" - ") + name + QLatin1Char(' ') + version);
    else
        setWindowTitle(name + QLatin1Char(' ') + tr("'RETRO' ") + version);
}

void GraphicWidget::applianceSetScene(AbstractScene* scene)
{
    if (!formReady)
        return;
    ui->sceneView->setScene(scene);
    // A new scene takes over the zoom already set: a slider value of 150 is a scale of 1.5.
    ui->sceneView->setViewScale(ui->horizontalSlider->value() / 100.0);
}

void GraphicWidget::applianceSetTopbar(const QList<QWidget*>& widgets)
{
    if (!formReady)
        return;
    for (QLayout* layout : {static_cast<QLayout*>(ui->LeftBarLayout), static_cast<QLayout*>(ui->RightBarLayout)}) {
        // takeAt() only detaches the layout item. Deleting the item leaves its widget alive, so
        // that widget is hidden, or it would stay visible on the bar without a layout place; the
        // same widget may come back in the next list.
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget())
                widget->hide();
            delete item;
        }
    }
    for (QWidget* widget : widgets) {
        if (!widget)
            continue;
        // The widget itself chooses its side through this dynamic property; without it, it goes to
        // the left.
        if (widget->property("@rechteSeite").toBool())
            ui->RightBarLayout->addWidget(widget);
        else
            ui->LeftBarLayout->addWidget(widget);
        widget->setFixedHeight(80);
        widget->show();
    }
}

void GraphicWidget::applianceSetSidebar(QWidget*)
{
}

void GraphicWidget::applianceSetCentralwidget(QWidget* widget)
{
    if (widget)
        qWarning("MainWindow::applianceSetCentralwidget: unsupported");
}

void GraphicWidget::applianceSetFocusToScene()
{
    if (formReady)
        ui->sceneView->setFocus(Qt::OtherFocusReason);
}

void GraphicWidget::initialize(QWidget*, PreisInterface* preis, QString line, QVariantMap artikel)
{
    // A second setupUi() would build the form again on the same widget, so a repeated call changes
    // nothing; reinitialize() is the way to another product.
    if (formReady) {
        qWarning("GraphicWidget::initialize: already initialized");
        return;
    }
    ui->setupUi(this);
    formReady = true;
    // The cart button keeps its text whole however narrow the page gets.
    ui->WarenkorbButton->ensurePolished();
    ui->WarenkorbButton->setMinimumWidth(
        qMax(ui->WarenkorbButton->minimumWidth(), ui->WarenkorbButton->sizeHint().width()));

    const QPalette palette = QGuiApplication::palette();
    ui->topBar->setStyleSheet(
        QStringLiteral("#topBar {\n    background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,\n"
                       "stop:0 %1,\nstop:0.190 %2,\nstop:0.191 %3,\nstop:1 %4)\n}")
            .arg(rgbaText(palette.color(QPalette::Base)), rgbaText(QColor(232, 232, 232)),
                 rgbaText(QColor(202, 202, 202)), rgbaText(palette.color(QPalette::AlternateBase))));

    artikelMap = artikel;
    warengruppe = line;
    preisInterface = preis;

    ui->topBar->setFixedHeight(80);
    if (Settings* settings = editorSettings())
        settings->sync();
    ui->sceneView->setFocus(Qt::OtherFocusReason);

    connect(ui->sceneView, &SceneView::heavyRepaint, this, &GraphicWidget::slotRenderingSlow);
    connect(ui->sceneView, &SceneView::ZoomSliderChange, this, &GraphicWidget::ZoomSliderChange);
    connect(ui->sceneView, &SceneView::SceneResized, this, &GraphicWidget::ZoomSliderSet);

    auto* bar = new BreadCrumbBar(ui->sceneView);
    bar->setObjectName(QStringLiteral("applianceNavBar"));
    bar->setClickableLeaves(false);

    delete serializer;
    serializer = new JsonSerializer;

    // Must precede the workflow's construction: it adds the short name to artikelMap, and the
    // workflow receives that map.
    const ArtikelStruct artikelData = loadArtikelData();

    workflow = new Workflow(this, bar, artikelMap, nullptr);
    // Connected after construction, so anything the workflow emits in its constructor is not heard
    // here; the zoom is therefore set explicitly below.
    connect(workflow, &Workflow::SetSliderFromArtikel, this, &GraphicWidget::SetSliderFromArtikel);
    connect(workflow, &Workflow::AdditionalSideSignal, this, &GraphicWidget::AdditionalSideSlot);

    ZoomSliderSet(ui->sceneView->size());
    // Stays disabled until AdditionalSideSlot() reports at least one printed side.
    ui->WarenkorbButton->setEnabled(false);
    preisLocale = QLocale(QLocale::German, QLocale::Germany);
    // Read before setupPrice(), which chooses between net and gross price by it.
    netto = readNettoSetting();
    setupPrice(artikelData);
}

void GraphicWidget::reinitialize(QWidget*, PreisInterface* preis, QString line, QVariantMap artikel,
                                 QString orderId)
{
    if (!workflow) {
        qWarning("GraphicWidget::reinitialize: not initialized");
        return;
    }
    ui->stackedWidget->setCurrentIndex(0);
    warengruppe = line;
    TransferMarker::keepOnlyUnsettled();
    artikelMap = artikel;
    preisInterface = preis;

    // Again before SetArtikel(), so that the workflow gets the map with the short name of the new
    // product.
    const ArtikelStruct artikelData = loadArtikelData();

    workflow->SetArtikel(artikelMap);
    workflow->SetSide(0);

    // With an order id the saved order is opened under its own id; without one a fresh id, an
    // empty title and a quantity of 1 keep the previous design's values out of the new one.
    if (!orderId.isEmpty()) {
        aid = orderId;
        LoadFromFile(orderFilePath(aid));
    } else {
        aid = App::GenerateAID();
        // A new design gets its own title at its first hand-off.
        orderTitel.clear();
        orderMenge = 1;
        workflow->startCanvas_A();
    }

    // Follows the loading, because the range depends on the workflow's article and current side.
    ZoomSliderSet(ui->sceneView->size());
    if (Settings* settings = editorSettings())
        settings->sync();
    ui->WarenkorbButton->setEnabled(false);
    netto = readNettoSetting();
    setupPrice(artikelData);
}

void GraphicWidget::GetSelection(QMimeData* mimeData)
{
    if (!formReady)
        return;
    // Pictures that arrive before any scene is shown have nowhere to go.
    if (AbstractScene* scene = ui->sceneView->scene())
        scene->SetMimeData(mimeData);
}

void GraphicWidget::slotRenderingSlow()
{
    // Disconnects itself, so the slot runs for the first slow repaint only.
    disconnect(ui->sceneView, &SceneView::heavyRepaint, this, &GraphicWidget::slotRenderingSlow);
}

ArtikelStruct GraphicWidget::loadArtikelData()
{
    ArtikelStruct artikel;
    if (preisInterface)
        artikel = preisInterface->GetArtikel(artikelMap.value(QStringLiteral("ARTIKELNUMMER")).toString());

    // Truncated to whole millimetres before the test: 2.9 is shown as 2, and when both values are
    // below 1 the notice is hidden altogether.
    const int breite = int(artikel.BeschnittBreite);
    const int laenge = int(artikel.BeschnittLaenge);
    if (breite == 0 && laenge == 0) {
        ui->InfoFrameUnten->hide();
    } else {
        ui->InfoFrameUnten->show();
        if (breite == laenge)
            ui->lbVerschnitt->setText(
                tr("Produktionsbedingt kann ein Randbeschnitt von bis zu %1 mm pro Seite entstehen.").arg(breite));
        else
            ui->lbVerschnitt->setText(tr("Produktionsbedingt kann ein Randbeschnitt von bis zu %1 mm pro Seite in "
                                         "der Breite und %2 mm pro Seite in der Länge entstehen.")
                                          .arg(breite)
                                          .arg(laenge));
    }

    if (artikelMap.contains(QStringLiteral("INFOTEXT"))) {
        ui->InfoFrameOben->show();
        ui->lbInfoText->setText(artikelMap.value(QStringLiteral("INFOTEXT")).toString());
    } else {
        ui->InfoFrameOben->hide();
    }

    // Written into the shared map on each load, so a short name from an earlier product cannot
    // linger.
    artikelMap.insert(QStringLiteral("KURZBEZEICHNUNG"), artikel.Kurzbezeichnung);
    return artikel;
}

bool GraphicWidget::readNettoSetting()
{
    // Without a stored value prices are shown gross.
    return kvsettings::Settings().value(QStringLiteral("Userdata/netto"), false).toBool();
}

// ---------------------------------------------------------------------------
// Zoom

void GraphicWidget::ZoomSliderSet(QSize size)
{
    // Chooses range and start value of the zoom slider, in percent, for the current side in a view
    // of the given size. The limits come from the article if it has any, else from the side's
    // images; the view's size can then lower them. SceneResized may call this before the workflow
    // exists, which the test covers.
    if (!formReady || !workflow)
        return;
    const QVariantList sides = workflow->GetArtikel().value(QStringLiteral("SIDES")).toList();
    // Without sides there is nothing to fit: the slider keeps its range.
    if (sides.isEmpty())
        return;
    // The workflow's side number is forced into the list, so a list shorter than expected cannot
    // be read past its end.
    const int index = std::clamp(workflow->currentSide(), 0, int(sides.size()) - 1);
    const QVariantMap side = sides.at(index).toMap();
    const double dpi = physicalDpiX();
    int minimum = 0;
    int maximum = 0;
    int start = 0;

    const int zoomMin = side.value(QStringLiteral("ZoomMin")).toInt();
    // A "ZoomMin" of at least 1 means that the article sets its own limits. "ZoomMin" 40 without a
    // "ZoomMax" gives 40 to 90, and a missing start value falls outside that range and becomes the
    // middle, 65.
    if (zoomMin >= 1) {
        const int zoomMax = side.value(QStringLiteral("ZoomMax")).toInt();
        minimum = zoomMin;
        maximum = zoomMax > zoomMin ? zoomMax : zoomMin + 50;
        start = side.value(QStringLiteral("ZoomStart")).toInt();
        if (start < minimum || start > maximum)
            start = (maximum - minimum) / 2 + minimum;
    } else {
        const double sideScale =
            side.contains(QStringLiteral("scale")) ? side.value(QStringLiteral("scale")).toDouble() / 1.8 : 1.0;
        const QVariantList images = side.value(QStringLiteral("IMAGES")).toList();
        for (const QVariant& entry : images) {
            const QVariantMap image = entry.toMap();
            if (image.value(QStringLiteral("POS")).toInt() <= 8000)
                continue;
            // Image sizes are centimetres, turned into screen pixels at 100 percent zoom.
            const double w = image.value(QStringLiteral("Width")).toDouble() * sideScale / 2.54 * dpi;
            const double h = image.value(QStringLiteral("Height")).toDouble() * sideScale / 2.54 * dpi;
            // An image without extent cannot be fitted.
            if (w <= 0 || h <= 0)
                continue;
            // The smaller ratio decides, so the image fits in both directions: 500 by 250 pixels
            // in a view of 400 by 300 give 0.8 and 1.2, hence 80. The largest such value among the
            // images becomes the minimum; with no usable image it stays 0.
            const int v = int(std::ceil(100.0 * std::min(size.width() / w, size.height() / h)));
            if (v > minimum)
                minimum = v;
        }
        maximum = minimum + 50;

        const double sideW = side.value(QStringLiteral("w")).toDouble();
        const double sideH = side.value(QStringLiteral("h")).toDouble();
        if (size.width() < 1 || size.height() < 1 || sideW <= 0 || sideH <= 0 || dpi <= 0) {
            start = (maximum - minimum) / 2 + minimum;
        } else {
            // Aims at 80 percent of the zoom that fits the side. A side of 10 by 15 cm at 96 dpi
            // is about 378 by 567 pixels; in a view of 800 by 600 the height decides with 1.058,
            // which gives 85. The result is then held within the range.
            const double fit =
                80.0 * std::min(size.width() / (dpi * sideW / 2.54), size.height() / (dpi * sideH / 2.54));
            start = std::clamp(int(std::lround(fit)), minimum, maximum);
        }
    }

    // The design opens showing the whole side: where the start value would
    // make the side larger than the view (a small window), it starts at the
    // largest zoom at which the side fits, and the range reaches down to it.
    const int whole = wholeSideZoom(side, size, dpi);
    if (whole > 0 && start > whole) {
        start = whole;
        minimum = std::min(minimum, whole);
    }

    QSlider* slider = ui->horizontalSlider;
    // The range goes first, because a slider clamps its value to the range it has at that moment.
    // A changed value reaches the scene through on_horizontalSlider_valueChanged(); an unchanged
    // one emits nothing.
    slider->setMinimum(minimum);
    slider->setMaximum(maximum);
    slider->setValue(start);
}

// The largest zoom in percent at which the whole side is visible, or 0 when side or view has no
// extent, which the caller takes as no limit. For the side of 377 by 566 pixels in a view of 800
// by 600, 592 / 566 gives 104.
int GraphicWidget::wholeSideZoom(const QVariantMap& side, const QSize& view, double dpi)
{
    // The side's design area in screen pixels, as the canvas lays it out.
    const int areaW = int(side.value(QStringLiteral("w")).toDouble() / 2.54 * dpi);
    const int areaH = int(side.value(QStringLiteral("h")).toDouble() / 2.54 * dpi);
    if (areaW <= 0 || areaH <= 0 || view.width() < 1 || view.height() < 1)
        return 0;
    // A few pixels of the view stay free around the area, so that its edge
    // shows.
    const int margin = 4;
    const double room =
        std::min(double(view.width() - 2 * margin) / areaW, double(view.height() - 2 * margin) / areaH);
    // Rounded down so that the side never exceeds the view through rounding. A view smaller than
    // its margins would give zero or less, hence the floor of 1.
    int zoom = std::max(1, int(std::floor(100.0 * room)));
    // The view shows a scale just below 1 as 1 (SceneView::setViewScale).
    if (zoom == 99)
        zoom = 98;
    return zoom;
}

void GraphicWidget::SetSliderFromArtikel(QVariantMap)
{
    // The map in the signal is not used; ZoomSliderSet() asks the workflow for its article
    // instead.
    if (formReady)
        ZoomSliderSet(ui->sceneView->size());
}

void GraphicWidget::ZoomSliderChange(int val)
{
    if (!formReady)
        return;
    QSlider* slider = ui->horizontalSlider;
    // `val` counts page steps, not percent: with a page step of 10, -1 moves the slider from 85 to
    // 75, stopping at the ends of the range.
    slider->setValue(std::clamp(slider->value() + val * slider->pageStep(), slider->minimum(), slider->maximum()));
}

// The name follows Qt's on_<object>_<signal> pattern for automatic connection; renaming the slot
// or the slider would cut the link without a compile error.
void GraphicWidget::on_horizontalSlider_valueChanged(int value)
{
    ui->sceneView->setViewScale(value / 100.0);
}

void GraphicWidget::on_tbZoomOut_clicked()
{
    ZoomSliderChange(-1);
}

void GraphicWidget::on_tbZoomIn_clicked()
{
    ZoomSliderChange(+1);
}

// ---------------------------------------------------------------------------
// Price

void GraphicWidget::setupPrice(const ArtikelStruct& artikel)
{
    // -1 means that no count of printed sides has arrived yet; showPrice() then shows the plain
    // product price, whereas 0 shows a price of zero.
    printedSides = -1;
    readPrices(artikel);
}

void GraphicWidget::readPrices(const ArtikelStruct& artikel)
{
    const double preis = netto ? artikel.PreisNetto : artikel.Preis;
    double zusatz = 0.0;
    ArtikelStruct sideAdd;
    // The surcharge for further sides is an article of its own, named by "SIDEADD"; without one,
    // or without a price source, it is 0.
    if (artikelMap.contains(QStringLiteral("SIDEADD")) && preisInterface) {
        sideAdd = preisInterface->GetArtikel(artikelMap.value(QStringLiteral("SIDEADD")).toString());
        zusatz = netto ? sideAdd.PreisNetto : sideAdd.Preis;
    }
    // Kept as properties of the label, so that showPrice() can recompute when only the number of
    // sides changes, without asking the price source again.
    ui->lbPreis->setProperty("Preis", preis);
    ui->lbPreis->setProperty("Zusatzkosten", zusatz);
    showPrice();
    promotions.watch({artikel, sideAdd});
}

void GraphicWidget::refreshPrice()
{
    if (!formReady || !preisInterface)
        return;
    // Goes to readPrices() and not setupPrice(), so the known number of printed sides survives a
    // price change.
    readPrices(preisInterface->GetArtikel(artikelMap.value(QStringLiteral("ARTIKELNUMMER")).toString()));
}

void GraphicWidget::showPrice()
{
    if (printedSides == 0) {
        ui->lbPreis->setText(QStringLiteral("Preis: 0 €"));
        return;
    }
    double preis = ui->lbPreis->property("Preis").toDouble();
    // The first side is included in the base price: at 10.00 with a surcharge of 3.50, three sides
    // cost 10.00 + 2 * 3.50, shown as "Preis: 17,00 €".
    if (printedSides >= 2)
        preis += (printedSides - 1) * ui->lbPreis->property("Zusatzkosten").toDouble();
    ui->lbPreis->setText(QStringLiteral("Preis: ") + preisLocale.toString(preis, 'f', 2) + QStringLiteral(" €"));
}

void GraphicWidget::showEvent(QShowEvent* event)
{
    PlugGui::Container::showEvent(event);
    // The editor may have been away across a change of prices.
    refreshPrice();
}

void GraphicWidget::AdditionalSideSlot(int count)
{
    if (!formReady)
        return;
    // A negative count becomes 0, so it cannot be mistaken for the -1 that stands for an unknown
    // count.
    printedSides = qMax(0, count);
    showPrice();
    ui->WarenkorbButton->setEnabled(count > 0);
}
