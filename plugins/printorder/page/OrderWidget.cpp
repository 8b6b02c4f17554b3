#include "OrderWidget.h"
#include "ui_OrderWidget.h"

#include "App.h"
#include "ArticleOptions.h"
#include "ArtikelSelectDialog.h"
#include "DialogProgress.h"
#include "EditDialog.h"
#include "FormatSelectDialog.h"
#include "OrderDelegate.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderDelegateEditButton.h"
#include "OrderDelegateSpinBox.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PageParts.h"
#include "PagePrices.h"
#include "PageSupport.h"
#include "PictureHash.h"
#include "PictureWork.h"
#include "RichTextTabWidget.h"
#include "ColumnEditor.h"
#include "RowScroller.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "UnitPrice.h"
#include "WorkingCopies.h"

#include <QApplication>
#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QStandardPaths>

#include <utility>

using pagesupport::dataSubfolder;
using pagesupport::isOrderId;

OrderWidget::OrderWidget(QWidget* parent)
    : QWidget(parent)
    , progressDialog(new DialogProgress(this))
    , ui(new Ui::OrderWidget)
    , AID(App::GenerateAID())
{
    connect(&promotions, &PromotionWatch::changed, this, &OrderWidget::refreshPrices);
    intake.setWorkAhead({[this](const OrderItem& item) { makeTabAhead(item); }, [this] { dropTabAhead(); }});
    workingcopies::addHolder(this);
}

QStringList OrderWidget::workingCopiesInUse(const QStringList& ordersDone) const
{
    // Once the order it holds is sent the page keeps only the lines added
    // to it since the cart had it (OrdersSent).
    if (ordersDone.contains(AID + QStringLiteral(".dat"))) {
        QStringList kept;
        const QList<OrderItemModel*> models = orderModels();
        const QList<QList<bool>> sent = rowsHandedOver();
        for (int m = 0; m < models.size(); ++m) {
            for (int r = 0; r < models.at(m)->rowCount(); ++r) {
                if (!sent.at(m).at(r))
                    kept << models.at(m)->data(models.at(m)->index(r, 0), OrderItemRole).toMap()
                                    .value(QStringLiteral("Hash")).toString()
                                + QStringLiteral(".jpg");
            }
        }
        return kept;
    }
    return intake.workingCopiesInUse(this);
}

QStringList OrderWidget::workingCopiesUsedOf(const QStringList& names) const
{
    return intake.workingCopiesUsedOf(this, names);
}

OrderWidget::~OrderWidget()
{
    // No thumbnail task may outlive the page.
    intake.stop();
    delete ui;
}

void OrderWidget::initialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                             QString subGroup, QMap<QString, QVariant>* debugMap)
{
    mainWindow = parent;
    locale = QLocale(QLocale::German, QLocale::Germany);
    this->warengruppe = warengruppe;
    this->subGroup = subGroup;
    this->debugMap = debugMap;
    preisInterface = preis;

    if (!formBuilt) {
        ui->setupUi(this);
        formBuilt = true;
    }
    serializer.reset(new JsonSerializer);

    ordersDir = dataSubfolder(QStringLiteral("Orders"));
    intake.openFolders();

    progressDialog->setModal(true);

    warenkorbButton = pagesupport::setUpPageForm(
        this, {ui->tabWidget, ui->progressBar, ui->page_2, ui->stackedWidget}, warenkorbButton,
        QStringLiteral(":/qss/abzugix_MAC.css"), &styleSheet, [this] { progressLabelUpdate(); },
        [this] { WarenkorbButton_clicked(); });

    createDialogs();

    connect(ui->tabWidget, &RichTextTabWidget::StartArtikelSelector, this,
            &OrderWidget::SlotStartArtikelSelector, Qt::UniqueConnection);
    connect(ui->tabWidget, &RichTextTabWidget::AllTabsRemovedSignal, this,
            &OrderWidget::AllTabsRemoved, Qt::UniqueConnection);
    connect(this, &OrderWidget::ArtikelSelected, this, &OrderWidget::SlotGetOrderItem,
            Qt::UniqueConnection);

    resetStrip();
    // Wide enough that the rows show their quality texts whole.
    setMinimumWidth(pagesupport::orderPageMinimumWidth(
        this, pagesupport::kPictureColumnWidth + pagesupport::kMiddleColumnWidth + pagesupport::kEditColumnWidth,
        OrderDelegateDeleteButton::neededWidth(font())));

    netto = articleoptions::nettoPrices();
}

void OrderWidget::createDialogs()
{
    artikelSelectDialog = new ArtikelSelectDialog(this, preisInterface, warengruppe);
    artikelSelectDialog->SetDefaultCrop([this](OrderItem line) { return SetAusschnitt(std::move(line)); });
    connect(artikelSelectDialog, &ArtikelSelectDialog::ArtikelSelected, this,
            &OrderWidget::SlotGetOrderItem);
    connect(artikelSelectDialog, &ArtikelSelectDialog::FormatWechselSignal, this,
            &OrderWidget::FormatWechselSlot);
    const QList<ArtikelStruct> articles = preisInterface ? preisInterface->GetArtikelListe() : QList<ArtikelStruct>();
    formatSelectDialog = new FormatSelectDialog(this, articles, warengruppe);
    // The dialogs show the prices of now; so does the page.
    promotions.watch(articles);
}

void OrderWidget::reinitialize(QWidget* parent, PreisInterface* preis, QString warengruppe,
                               QString aid, QString subGroup, QMap<QString, QVariant>* debugMap)
{
    mainWindow = parent;
    TransferMarker::keepOnlyUnsettled();
    this->warengruppe = warengruppe;
    this->debugMap = debugMap;
    this->subGroup = subGroup;
    preisInterface = preis;

    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
    if (artikelSelectDialog)
        artikelSelectDialog->deleteLater();
    if (formatSelectDialog)
        formatSelectDialog->deleteLater();
    createDialogs();

    // The cart button only offers a page that holds lines.
    updateCartButton();
    resetStrip();

    handedOver.clear();
    if (isOrderId(aid)) {
        AID = aid;
        // The order as the cart holds it: what the cart sends of it, unless
        // it is handed over again.
        const QList<OrderItem> lines = readOrderFile(ordersDir.filePath(AID + QStringLiteral(".dat")));
        for (const OrderItem& line : lines) {
            const QString hash = isValidPictureHash(line.Hash) ? line.Hash : QString::fromLatin1(pictureHash(line.FilePath));
            handedOver.append({hash, line.id});
        }
        if (!lines.isEmpty())
            emit ArtikelSelected(lines);
    } else {
        if (!aid.isEmpty())
            qWarning() << "Ungültige Auftragsnummer verworfen:" << aid;
        AID = App::GenerateAID();
    }
}

QList<QList<bool>> OrderWidget::rowsHandedOver() const
{
    // The ids of the handed-over lines by picture; each line of the file
    // claims one row.
    QHash<QString, QList<unsigned int>> left;
    for (const QPair<QString, unsigned int>& line : handedOver)
        left[line.first].append(line.second);
    const QList<OrderItemModel*> models = orderModels();
    QList<QList<bool>> sent;
    QList<QList<std::pair<QString, unsigned int>>> keys;
    for (OrderItemModel* model : models) {
        sent.append(QList<bool>(model->rowCount(), false));
        QList<std::pair<QString, unsigned int>> rows;
        for (int r = 0; r < model->rowCount(); ++r) {
            const QVariantMap line = model->data(model->index(r, 0), OrderItemRole).toMap();
            rows.append({line.value(QStringLiteral("Hash")).toString(), line.value(QStringLiteral("id")).toUInt()});
        }
        keys.append(rows);
    }
    // The rows with a line's picture and id first (a line of the same
    // picture added since keeps its own), then those with its picture (a
    // line whose id changed with its format).
    for (int m = 0; m < keys.size(); ++m) {
        for (int r = 0; r < keys.at(m).size(); ++r) {
            const auto found = left.find(keys.at(m).at(r).first);
            if (found != left.end() && found->removeOne(keys.at(m).at(r).second))
                sent[m][r] = true;
        }
    }
    for (int m = 0; m < keys.size(); ++m) {
        for (int r = 0; r < keys.at(m).size(); ++r) {
            const auto found = left.find(keys.at(m).at(r).first);
            if (!sent.at(m).at(r) && found != left.end() && !found->isEmpty()) {
                found->removeFirst();
                sent[m][r] = true;
            }
        }
    }
    return sent;
}

void OrderWidget::OrdersSent(QStringList orderFiles)
{
    if (!orderFiles.contains(AID + QStringLiteral(".dat")))
        return;
    // The order is the lab's: its lines leave the page. The lines added
    // since the cart had it were never in its order file; they stay as the
    // next order, under an id of its own.
    const QList<OrderItemModel*> models = orderModels();
    const QList<QList<bool>> sent = rowsHandedOver();
    handedOver.clear();
    AID = App::GenerateAID();
    for (int m = 0; m < models.size(); ++m) {
        OrderItemModel* model = models.at(m);
        for (int r = model->rowCount() - 1; r >= 0; --r) {
            if (sent.at(m).at(r)) {
                model->removeRow(r);
                continue;
            }
            OrderItem line = lineAt(model, r);
            line.AID = AID;
            const QVariant map = line.toVariant();
            model->setData(model->index(r, 0), map, OrderItemRole);
            model->setData(model->index(r, 2), map, OrderItemRole);
        }
        GenerateTapText(model);
        if (model->rowCount() == 0)
            removeTabOf(model);
    }
    updateCartButton();
}

void OrderWidget::SetSubGroup(QString subGroup)
{
    this->subGroup = subGroup;
}

void OrderWidget::resetStrip()
{
    if (!formBuilt)
        return;
    ui->progressBar->hide();
    ui->stackedWidget->setCurrentWidget(ui->page_2);
    ui->tabWidget->DelButtonEnable(true);
    ui->progressBar->setRange(0, 0);
    ui->progressBar->setValue(0);
}

void OrderWidget::updateCartButton()
{
    if (warenkorbButton)
        warenkorbButton->setEnabled(getItemCount() > 0);
}

void OrderWidget::ShowProgress()
{
    progressDialog->show();
}

void OrderWidget::progressLabelUpdate()
{
    auto* bar = qobject_cast<QProgressBar*>(sender());
    if (bar)
        pagesupport::updateProgressLabel(bar);
}

void OrderWidget::progressBarUpdate(int min, int value, int max)
{
    const bool running = min < value && value < max;
    ui->progressBar->setVisible(running);
    ui->stackedWidget->setCurrentIndex(running ? 0 : 1);
    ui->tabWidget->DelButtonEnable(!running);
    // The bar would repaint itself at once at a new value (and wait for the
    // window system before it paints); it is painted with the rest of the
    // page at the next turn of the event loop instead.
    ui->progressBar->setUpdatesEnabled(false);
    ui->progressBar->setRange(min, max);
    ui->progressBar->setValue(value);
    ui->progressBar->setUpdatesEnabled(true);
    if (value > 0) {
        updateCartButton();
        // The widgets added since are styled: a widget added to the tab
        // widget takes its style sheet as it is polished, so the sheet is
        // set again only where it is not the page's (setting it restyles
        // every row: at every picture of an intake it kept the window from
        // answering).
        if (!running && ui->tabWidget->styleSheet() != styleSheet)
            ui->tabWidget->setStyleSheet(styleSheet);
    }
}

void OrderWidget::GetSelection(QMimeData* mimeData)
{
    resetStrip();
    artikelSelectDialog->SetMimeData(mimeData);
    // Pictures from the thumbnail view are added like dropped ones: the dialog
    // must not stay in the change mode of an earlier "Alle ändern", whose
    // unchecked groups would lock the article choice. The group is kept.
    artikelSelectDialog->SetCheckable(false);
    artikelSelectDialog->open();
}

void OrderWidget::SlotStartArtikelSelector(const QMimeData* mimeData)
{
    resetStrip();
    artikelSelectDialog->SetMimeData(mimeData);
    artikelSelectDialog->SetSubGroup(subGroup);
    artikelSelectDialog->SetCheckable(false);
    artikelSelectDialog->open();
}

void OrderWidget::SlotGetOrderItem(QList<OrderItem> OrderItemListe)
{
    intake.receive(this, OrderItemListe);
}

void OrderWidget::StartThumbnails(const QList<OrderItem>& lines)
{
    intake.startThumbnails(lines);
}

void OrderWidget::AddOrderItem(QString Hash)
{
    emit AddOrderItemSignal(Hash);
}

void OrderWidget::RemoveOrderItem(QString Hash)
{
    emit RemoveOrderItemSignal(Hash);
}

void OrderWidget::CancelThumbThread()
{
    resetStrip();
    intake.stop();
}

void OrderWidget::AllTabsRemoved()
{
    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
}

// ---------------------------------------------------------------------------
// Pictures

void OrderWidget::AddThumb(QList<OrderItem> lines)
{
    intake.makeThumbnails(lines);
}

void OrderWidget::LoadThumbnail(QString source, QString target)
{
    picturework::makeThumbnail(source, target);
}

OrderItem OrderWidget::CopyOrderItem(OrderItem item)
{
    return picturework::copyOrderItem(item, intake.imagesDir());
}

QPair<int, QString> OrderWidget::GetExif(QString path)
{
    return picturework::exifData(path);
}

OrderItem OrderWidget::SetAusschnitt(OrderItem item)
{
    return picturework::defaultCrop(item);
}

// ---------------------------------------------------------------------------
// Tabs and tables

QList<QTableView*> OrderWidget::tableViews() const
{
    QList<QTableView*> result;
    if (!formBuilt)
        return result;
    for (const QPointer<OrderItemModel>& model : createdModels) {
        if (!model)
            continue;
        // Tables whose tab was removed wait for their deferred deletion;
        // they no longer belong to the order.
        auto* page = qobject_cast<QWidget*>(model->parent());
        if (!page || ui->tabWidget->indexOf(page) < 0)
            continue;
        if (QTableView* view = model->GetTableView())
            result.append(view);
    }
    return result;
}

QList<OrderItemModel*> OrderWidget::orderModels() const
{
    QList<OrderItemModel*> models;
    for (QTableView* view : tableViews())
        models.append(qobject_cast<OrderItemModel*>(view->model()));
    return models;
}

int OrderWidget::getItemCount()
{
    int count = 0;
    for (OrderItemModel* model : orderModels())
        count += model->rowCount();
    return count;
}

OrderItem OrderWidget::lineAt(QAbstractItemModel* model, int row) const
{
    OrderItem line(preisInterface ? preisInterface->GetArtikelListe() : QList<ArtikelStruct>());
    if (model && row >= 0 && row < model->rowCount())
        line.fromVariant(model->data(model->index(row, 0), OrderItemRole));
    return line;
}

QList<QStandardItem*> OrderWidget::buildRow(const OrderItem& line, const QPixmap& pixmap) const
{
    const QVariant map = line.toVariant();
    auto* picture = new QStandardItem(QIcon(pixmap), line.FilePath);
    picture->setEditable(false);
    picture->setData(map, OrderItemRole);
    picture->setData(line.Menge, MengeRole);
    // The quantity box is the row's only editor; the other cells take no
    // text.
    auto* quantity = new QStandardItem(QString());
    auto* edit = new QStandardItem(line.FilePath);
    edit->setEditable(false);
    edit->setData(map, OrderItemRole);
    auto* remove = new QStandardItem(QString());
    remove->setEditable(false);
    return {picture, quantity, edit, remove};
}

bool OrderWidget::takes(const OrderItemModel* model, const OrderItem& item)
{
    const OrderItem templateLine = model->GetOrderItem();
    return templateLine.Artikel.ArtNr == QLatin1String("0000")
        || (templateLine.Artikel.ArtNr == item.Artikel.ArtNr
            && templateLine.CurrentOberflaeche == item.CurrentOberflaeche);
}

void OrderWidget::makeTabAhead(const OrderItem& item)
{
    if (!formBuilt || tabAhead.page)
        return;
    for (const OrderItemModel* model : orderModels()) {
        if (takes(model, item))
            return;
    }
    // A child of the tab widget's stack of pages, where it stays as a tab:
    // the look worked out now holds there.
    auto* stack = ui->tabWidget->findChild<QStackedWidget*>(QString(), Qt::FindDirectChildrenOnly);
    tabAhead = pagesupport::makeOrderTab(stack ? static_cast<QWidget*>(stack) : ui->tabWidget);
    tabAhead.page->ensurePolished();
    // With the caption of the line alone on its tab (the fonts and the text
    // of a caption take long to lay out the first time).
    const auto [line1, line2] = tabCaption(item, item.Menge);
    ui->tabWidget->tabBar()->makeCaptionAhead(line1, line2);
}

void OrderWidget::dropTabAhead()
{
    delete std::exchange(tabAhead, pagesupport::OrderTab()).page;
    if (formBuilt)
        ui->tabWidget->tabBar()->dropCaptionAhead();
}

void OrderWidget::AddToTableView(OrderItem item, int row)
{
    int placed = 0;
    for (QTableView* view : tableViews()) {
        auto* model = qobject_cast<OrderItemModel*>(view->model());
        if (!takes(model, item))
            continue;

        QPixmap pixmap;
        OrderItem line = item;
        if (!intake.take(item, &pixmap, &line))
            return;
        line = SetAusschnitt(line);
        line.AID = AID;

        const QList<QStandardItem*> cells = buildRow(line, pixmap);
        int newRow;
        if (row < 0 || row >= model->rowCount()) {
            model->appendRow(cells);
            newRow = model->rowCount() - 1;
        } else {
            model->insertRow(row, cells);
            newRow = row;
        }
        // The table shows the new row at the next turn of the event loop:
        // lines placed together cost one scroll.
        if (pagesupport::RowScroller* scroller = pagesupport::RowScroller::of(view)) {
            if (row < 0)
                scroller->scrollToBottom();
            else
                scroller->scrollTo(model->index(newRow, 1));
        }

        GenerateTapText(model);
        ui->tabWidget->setCurrentWidget(qobject_cast<QWidget*>(model->parent()));
        ++placed;
    }
    if (placed == 0) {
        AddArtikelCat(item);
        updateCartButton();
    }
}

void OrderWidget::AddArtikelCat(OrderItem item)
{
    QPixmap pixmap;
    OrderItem line = item;
    if (!intake.take(item, &pixmap, &line))
        return;

    pagesupport::OrderTab tab = std::exchange(tabAhead, pagesupport::OrderTab());
    if (!tab.page)
        tab = pagesupport::makeOrderTab(this);
    pagesupport::addOrderTab(ui->tabWidget, &tab);
    connect(tab.allChangeButton, &QPushButton::clicked, this, &OrderWidget::AlleAendernclickedSlot);
    // Captions find their tab by its number.
    ui->tabWidget->SetTabUID(tab.index, tab.number);

    QTableView* view = tab.view;
    auto* model = new OrderItemModel(tab.page, view, formatSelectDialog, AID, tab.number, item, preisInterface);
    createdModels.append(model);
    connect(this, &OrderWidget::SetTapText, ui->tabWidget, &RichTextTabWidget::SetTabTextSlot,
            Qt::UniqueConnection);
    view->setModel(model);

    auto* pictureDelegate = new OrderDelegate(view, preisInterface->GetArtikelListe());
    auto* spinDelegate = new OrderDelegateSpinBox(view, preisInterface->GetArtikelListe());
    auto* editDelegate = new OrderDelegateEditButton(view, preisInterface->GetArtikelListe(), preisInterface);
    auto* deleteDelegate = new OrderDelegateDeleteButton(view, preisInterface->GetArtikelListe());
    connect(pictureDelegate, &OrderDelegate::ButtonClick, this, &OrderWidget::EditButtonSlot);
    connect(editDelegate, &OrderDelegateEditButton::ButtonClick, this, &OrderWidget::EditButtonSlot);
    connect(deleteDelegate, &OrderDelegateDeleteButton::ButtonClick, this, &OrderWidget::DeleteButtonSlot);
    connect(spinDelegate, &OrderDelegateSpinBox::valueChanged, this, &OrderWidget::SpinBoxValueChanged);
    view->setItemDelegateForColumn(0, pictureDelegate);
    view->setItemDelegateForColumn(1, spinDelegate);
    view->setItemDelegateForColumn(2, editDelegate);
    view->setItemDelegateForColumn(3, deleteDelegate);

    pagesupport::setUpOrderTable(view);
    // The quantity box opened where the customer works, and the scroll to
    // new rows.
    new pagesupport::ColumnEditor(view, 1, &OrderDelegateSpinBox::boxRect);
    auto* scroller = new pagesupport::RowScroller(view);

    line = SetAusschnitt(line);
    line.AID = AID;
    model->appendRow(buildRow(line, pixmap));
    scroller->scrollToBottom();
    GenerateTapText(model);
    ui->tabWidget->setCurrentWidget(tab.page);
}

void OrderWidget::GenerateTapText(OrderItemModel* model)
{
    if (!model)
        return;
    const auto [label1, label2] = tabCaption(lineAt(model, 0), model->GetGesamtmenge());
    emit SetTapText(int(model->GetTabIDX()), label1, label2);
}

std::pair<QString, QString> OrderWidget::tabCaption(const OrderItem& line, int quantity) const
{
    const ArtikelStruct& article = line.Artikel;

    const QString label1 = QStringLiteral("<FONT COLOR=black size=4><b>") + article.Bezeichnung
        + QStringLiteral(" ") + line.CurrentOberflaeche + QStringLiteral("</b></FONT>");

    // The quantity step is chosen by the tab's whole quantity.
    double unit = unitPrice(article, quantity, netto);

    // Surcharges of the first row's options are shown for the whole tab.
    for (const QVariant& entry : line.SelectedVariantList) {
        const QVariantMap option = entry.toMap();
        if (!option.contains(QStringLiteral("ADD")) || !preisInterface)
            continue;
        const ArtikelStruct extra = preisInterface->GetArtikel(option.value(QStringLiteral("ADD")).toString());
        unit += netto ? extra.PreisNetto : extra.Preis;
    }

    QString label2;
    if (quantity != 0) {
        label2 = QStringLiteral("<FONT COLOR=gray size=3>") + QString::number(quantity) + QStringLiteral("x")
            + locale.toString(unit, 'f', 2) + QStringLiteral("€ (")
            + locale.toString(unit * quantity, 'f', 2) + QStringLiteral("€)");
    }
    return {label1, label2};
}

void OrderWidget::refreshPrices()
{
    if (!formBuilt || !preisInterface)
        return;
    pagesupport::showPricesOfNow(
        tableViews(), [this](OrderItemModel* model) { GenerateTapText(model); }, artikelSelectDialog,
        formatSelectDialog, promotions, preisInterface->GetArtikelListe());
}

void OrderWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The page may have been away across a change of prices.
    refreshPrices();
}

void OrderWidget::SpinBoxValueChanged(int val, int row, QAbstractItemModel* model)
{
    if (!model || row < 0 || row >= model->rowCount())
        return;
    OrderItem line = lineAt(model, row);
    line.Menge = val;
    model->setData(model->index(row, 0), line.toVariant(), OrderItemRole);
    model->setData(model->index(row, 0), val, MengeRole);
    GenerateTapText(qobject_cast<OrderItemModel*>(model));
}

void OrderWidget::EditButtonSlot(int row, OrderItemModel* model)
{
    if (!model || !orderModels().contains(model) || row < 0 || row >= model->rowCount())
        return;
    auto* dialog = new EditDialog(this, formatSelectDialog, model, row, preisInterface);
    connect(dialog, &EditDialog::FormatWechselSignal, this, &OrderWidget::FormatWechselSlot);
    dialog->open();
}

void OrderWidget::removeTabOf(OrderItemModel* model)
{
    if (pagesupport::removeOrderTab(ui->tabWidget, qobject_cast<QWidget*>(model->parent())))
        updateCartButton();
}

void OrderWidget::DeleteButtonSlot(int row, OrderItemModel* model)
{
    if (!model || !orderModels().contains(model) || row < 0 || row >= model->rowCount())
        return;
    const OrderItem line = lineAt(model, row);
    const QString name = QFileInfo(line.FilePath).fileName();

    if (!pagesupport::askRemovePicture(this, name))
        return;
    // The model may have gone while the question was open.
    if (!orderModels().contains(model) || row >= model->rowCount())
        return;

    model->removeRow(row);
    GenerateTapText(model);
    if (model->rowCount() == 0)
        removeTabOf(model);
}

void OrderWidget::AlleAendernclickedSlot(bool)
{
    auto* button = qobject_cast<QWidget*>(sender());
    if (!button || !button->parentWidget())
        return;
    QWidget* page = button->parentWidget()->parentWidget();
    if (!page)
        return;
    const QList<OrderItemModel*> models = page->findChildren<OrderItemModel*>();
    for (OrderItemModel* model : models) {
        artikelSelectDialog->SetItemModel(model);
        artikelSelectDialog->SetCheckable(true);
        artikelSelectDialog->open();
    }
}

void OrderWidget::FormatWechselSlot(int row, OrderItemModel* model)
{
    // A model whose tab is gone (or a stale pointer) is not touched.
    if (!model || !orderModels().contains(model))
        return;
    intake.placeAgain(this, model, row);
}

// ---------------------------------------------------------------------------
// Order file and hand-over

bool OrderWidget::writeOrderFile(const QString& filename)
{
    QVariantList lines;
    for (OrderItemModel* model : orderModels()) {
        for (int r = 0; r < model->rowCount(); ++r)
            lines.append(model->data(model->index(r, 0), OrderItemRole));
    }
    QVariantMap map;
    map.insert(QStringLiteral("orders"), lines);
    if (orderTitel.isEmpty())
        orderTitel = QStringLiteral(" Fotobestellung ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    map.insert(QStringLiteral("OrderTitel"), orderTitel);
    if (debugMap)
        map.insert(QStringLiteral("Debug"), debugMap->value(QStringLiteral("DebugLog")).toList());

    if (!serializer)
        serializer.reset(new JsonSerializer);
    // An order handed over again (reopened from the cart) lets go of what
    // its file named before and names no more.
    const QSet<QString> namedBefore = workingcopies::namedByFile(filename);
    // The serializer replaces the file atomically.
    if (!serializer->saveVariant(map, filename, QStringLiteral("orderitem")))
        return false;
    workingcopies::release(QStringList(namedBefore.cbegin(), namedBefore.cend()));
    return true;
}

void OrderWidget::SafeToFile(QString filename)
{
    if (!writeOrderFile(filename))
        qWarning() << "Auftragsdatei konnte nicht geschrieben werden:" << filename;
}

QList<OrderItem> OrderWidget::readOrderFile(const QString& filename)
{
    if (!serializer)
        serializer.reset(new JsonSerializer);
    QVariant data;
    serializer->loadVariant(data, filename);
    const QVariantMap map = data.toMap();
    orderTitel = map.value(QStringLiteral("OrderTitel")).toString();

    QList<OrderItem> lines;
    const QVariant orders = map.value(QStringLiteral("orders"));
    if (orders.typeId() != QMetaType::QVariantList)
        return lines;
    for (const QVariant& element : orders.toList()) {
        OrderItem line(preisInterface ? preisInterface->GetArtikelListe() : QList<ArtikelStruct>());
        line.fromVariant(element);
        lines.append(line);
    }
    return lines;
}

void OrderWidget::LoadFromFile(QString filename)
{
    const QList<OrderItem> lines = readOrderFile(filename);
    if (!lines.isEmpty())
        emit ArtikelSelected(lines);
}

void OrderWidget::WarenkorbButton_clicked()
{
    // An empty order never reaches the cart.
    if (getItemCount() < 1) {
        updateCartButton();
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    warenkorbButton->setEnabled(false);

    const QString file = ordersDir.filePath(AID + QStringLiteral(".dat"));
    if (!writeOrderFile(file)) {
        // Without its file the cart would not see the order, and the page
        // would be emptied: keep everything and tell the customer.
        QApplication::restoreOverrideCursor();
        warenkorbButton->setEnabled(true);
        QMessageBox::critical(this, QStringLiteral("Fehler"),
                              QStringLiteral("Die Bestellung konnte nicht gespeichert werden.\n"
                                             "Bitte prüfen Sie den freien Speicherplatz und versuchen Sie es erneut."));
        return;
    }

    TransferMarker::keepOnlyUnsettled();
    // Every line is the cart's now; the page's next order has none of them.
    handedOver.clear();
    emit OpenCartSignal(false, AID, warengruppe);
    AID = App::GenerateAID();
}

void OrderWidget::DeleteAll()
{
    handedOver.clear();
    for (OrderItemModel* model : orderModels()) {
        model->removeRows(0, model->rowCount());
        removeTabOf(model);
    }
    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
}
