// The shell of the photo-book page: start-up, restart for another order,
// the order file, clearing, counting, the thumbnail task's stop and the
// picture preparation of every page.
#include "BuchWidget.h"
#include "ui_BuchWidget.h"

#include "App.h"
#include "ArticleOptions.h"
#include "ArtikelSelectDialog.h"
#include "DialogProgress.h"
#include "FormatSelectDialog.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderDelegateUpDownButton.h"
#include "OrderItemModel.h"
#include "PageParts.h"
#include "PageSupport.h"
#include "PictureWork.h"
#include "RichTextTabWidget.h"
#include "SettingsAccess.h"
#include "TransferMarker.h"
#include "WorkingCopies.h"

#include <QDate>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QSpacerItem>
#include <QStandardPaths>

// A free function, since Q_INIT_RESOURCE declares a function itself and can't be used inside a
// namespace.
static void initAlbumixResources()
{
    Q_INIT_RESOURCE(albumix);
}

using pagesupport::dataSubfolder;
using pagesupport::isOrderId;

// Builds no form: the widgets in ui don't exist until initialize() runs setupUi(), and
// resetProgress() returns at once until then. The fresh order id holds until reinitialize() sets
// another.
BuchWidget::BuchWidget(QWidget* parent)
    : QWidget(parent)
    , progressDialog(new DialogProgress(this))
    , ui(new Ui_BuchWidget)
    , aid(App::GenerateAID())
{
    initAlbumixResources();
    connect(&promotions, &PromotionWatch::changed, this, &BuchWidget::refreshPrices);
    workingcopies::addHolder(this);
}

QStringList BuchWidget::workingCopiesInUse(const QStringList& /*ordersDone*/) const
{
    // The book stays on its page after a settle: its pages and its cover.
    QStringList names = intake.workingCopiesInUse(this);
    const QString cover = coverName();
    if (!cover.isEmpty())
        names.append(cover);
    return names;
}

QStringList BuchWidget::workingCopiesUsedOf(const QStringList& names) const
{
    QStringList used = intake.workingCopiesUsedOf(this, names);
    const QString cover = coverName();
    // The cover may also be the picture of a page, which intake has listed already; it is then
    // named once.
    if (!cover.isEmpty() && names.contains(cover) && !used.contains(cover))
        used.append(cover);
    return used;
}

// Reduces the stored path to its last part, /data/img/a.jpg to a.jpg, as the lists of working
// copies hold bare names. Missing keys end in an empty string, which the callers take as no cover.
QString BuchWidget::coverName() const
{
    const QString cover =
        artikelMap.value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("FB_FILENAME")).toString();
    return cover.isEmpty() ? QString() : QFileInfo(cover).fileName();
}

void BuchWidget::takeArtikelMap(const QVariantMap& map)
{
    // The map is replaced before the release, so that coverName() and the workingCopies methods no
    // longer give the old cover when release() runs. A change from a.jpg to b.jpg lets go of
    // a.jpg; a map with the same cover releases nothing.
    const QString before = coverName();
    artikelMap = map;
    if (!before.isEmpty() && before != coverName())
        workingcopies::release({before});
}

BuchWidget::~BuchWidget()
{
    // No thumbnail task may outlive the page.
    intake.stop();
    const QString cover = coverName();
    if (!cover.isEmpty())
        workingcopies::release({cover});
    delete ui;
    delete serializer;
}

void BuchWidget::initialize(QWidget*, PreisInterface* preis, QString warengruppe, QString subGroup,
                            QVariantMap* debugMap, QString artikelFilter, QVariantMap artikelMap)
{
    locale = QLocale(QLocale::German, QLocale::Germany);
    this->warengruppe = warengruppe;
    this->subGroup = subGroup;
    takeArtikelMap(artikelMap);
    this->artikelFilter = artikelFilter;
    preisInterface = preis;
    this->debugMap = debugMap;
    pageCount = 0;

    // setupUi() may run only once for a widget, or a second set of children would be laid over the
    // first.
    if (!formBuilt) {
        ui->setupUi(this);
        formBuilt = true;
    }

    delete serializer;
    serializer = new JsonSerializer;

    ordersDir = dataSubfolder(QStringLiteral("Orders"));
    intake.openFolders();
    productImagesDir = QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Goes down only into folders that exist: the result is Products/img, else Products, else the
    // data folder itself.
    if (productImagesDir.exists(QStringLiteral("Products"))) {
        productImagesDir.cd(QStringLiteral("Products"));
        if (productImagesDir.exists(QStringLiteral("img")))
            productImagesDir.cd(QStringLiteral("img"));
    }

    progressDialog->setModal(true);

    warenkorbButton = pagesupport::setUpPageForm(
        this, {ui->tabWidget, ui->progressBar, ui->page_2, ui->stackedWidget}, warenkorbButton,
        QStringLiteral(":/qss/albumix_MAC.css"), &styleSheetText, [this] { progressLabelUpdate(); },
        [this] { WarenkorbButton_clicked(); });

    writeDebug(QStringLiteral("GetArtikelListe"));
    createDialogs();

    // Unique connections: a second call adds none, so a slot isn't run twice for one signal.
    connect(ui->tabWidget, &RichTextTabWidget::StartArtikelSelector, this,
            &BuchWidget::SlotStartArtikelSelector, Qt::UniqueConnection);
    connect(ui->tabWidget, &RichTextTabWidget::AllTabsRemovedSignal, this, &BuchWidget::AllTabsRemoved,
            Qt::UniqueConnection);
    // LoadFromFile() emits this signal of the page, so loaded items take the same path as those
    // chosen in the dialog, whose signal of the same name createDialogs() ties to the same slot.
    connect(this, &BuchWidget::ArtikelSelected, this, &BuchWidget::SlotGetOrderItem, Qt::UniqueConnection);

    resetProgress();
    // Wide enough that the rows show their texts whole.
    setMinimumWidth(pagesupport::orderPageMinimumWidth(
        this, pagesupport::kPictureColumnWidth + pageOrderColumnWidth() + pagesupport::kEditColumnWidth,
        OrderDelegateDeleteButton::neededWidth(font())));

    netto = articleoptions::nettoPrices();
}

void BuchWidget::createDialogs()
{
    artikelSelectDialog = new ArtikelSelectDialog(this, preisInterface, warengruppe, artikelFilter);
    connect(artikelSelectDialog, &ArtikelSelectDialog::ArtikelSelected, this, &BuchWidget::SlotGetOrderItem);
    connect(artikelSelectDialog, &ArtikelSelectDialog::FormatWechselSignal, this,
            &BuchWidget::FormatWechselSlot);
    const QList<ArtikelStruct> articles = articleList();
    formatSelectDialog = new FormatSelectDialog(this, articles, warengruppe, artikelFilter);
    // The dialogs show the prices of now; so does the page.
    promotions.watch(articles);
}

// Expects initialize() to have run, since ordersDir and the form are set up there. The order file
// is loaded last, when the price interface, the dialogs and the connections are in place for its
// items.
void BuchWidget::reinitialize(QWidget*, PreisInterface* preis, QString warengruppe, QString aid,
                              QString subGroup, QVariantMap* debugMap, QString artikelFilter,
                              QVariantMap artikelMap)
{
    TransferMarker::keepOnlyUnsettled();
    this->warengruppe = warengruppe;
    takeArtikelMap(artikelMap);
    this->debugMap = debugMap;
    this->artikelFilter = artikelFilter;
    this->subGroup = subGroup;
    preisInterface = preis;
    pageCount = 0;

    if (warenkorbButton)
        warenkorbButton->setEnabled(false);

    // deleteLater() and not delete, because a dialog may still be inside one of its own signals;
    // createDialogs() then sets the pointers anew.
    if (artikelSelectDialog)
        artikelSelectDialog->deleteLater();
    if (formatSelectDialog)
        formatSelectDialog->deleteLater();
    createDialogs();

    resetProgress();

    // The id becomes part of a file name, so a text that isOrderId() refuses is not used to open a
    // file. An empty id is the plain case of a new book and gets a new id without a warning.
    if (isOrderId(aid)) {
        this->aid = aid;
        LoadFromFile(ordersDir.absoluteFilePath(aid + QStringLiteral(".dat")));
    } else {
        if (!aid.isEmpty())
            qWarning() << "Ungültige Auftragsnummer verworfen:" << aid;
        this->aid = App::GenerateAID();
    }
}

void BuchWidget::SetSubGroup(QString subGroup)
{
    this->subGroup = subGroup;
}

void BuchWidget::resetProgress()
{
    if (!formBuilt)
        return;
    ui->progressBar->hide();
    ui->stackedWidget->setCurrentIndex(1);
    ui->tabWidget->DelButtonEnable(true);
    // A QProgressBar with minimum and maximum 0 displays a busy indicator and no percentage,
    // should it be shown before a range is set.
    ui->progressBar->setMinimum(0);
    ui->progressBar->setMaximum(0);
    ui->progressBar->setValue(0);
}

void BuchWidget::writeDebug(const QString& text) const
{
    qDebug().noquote() << text;
}

// The wider of the fixed column and what the up/down buttons need in the page's font. initialize()
// adds it to the page's minimum width, so a large font widens the page.
int BuchWidget::pageOrderColumnWidth() const
{
    return qMax(pagesupport::kMiddleColumnWidth, OrderDelegateUpDownButton::neededWidth(font()));
}

QList<ArtikelStruct> BuchWidget::articleList() const
{
    return preisInterface ? preisInterface->GetArtikelListe() : QList<ArtikelStruct>();
}

// Returns nothing, so the outcome stays in orderFileWritten.
void BuchWidget::SafeToFile(QString filename)
{
    orderFileWritten = writeOrderFile(filename);
    if (!orderFileWritten)
        qWarning() << "Auftragsdatei konnte nicht geschrieben werden:" << filename;
}

bool BuchWidget::writeOrderFile(const QString& filename)
{
    // The default title is made once and kept in orderTitel; a later save of the same order keeps
    // its first date.
    if (orderTitel.isEmpty())
        orderTitel = QStringLiteral(" Fotobuch ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"));
    orderMap.insert(QStringLiteral("OrderTitel"), orderTitel);
    if (debugMap)
        orderMap.insert(QStringLiteral("Debug"), debugMap->value(QStringLiteral("DebugLog")).toList());
    if (!serializer)
        serializer = new JsonSerializer;
    // A book handed over again (reopened from the cart) lets go of what its
    // file named before and names no more.
    const QSet<QString> namedBefore = workingcopies::namedByFile(filename);
    // The old names had to be read before this call, which writes over the file. After a failed
    // save nothing is released.
    if (!serializer->saveVariant(orderMap, filename, QStringLiteral("orderitem")))
        return false;
    workingcopies::release(QStringList(namedBefore.cbegin(), namedBefore.cend()));
    return true;
}

void BuchWidget::LoadFromFile(QString filename)
{
    if (!serializer)
        serializer = new JsonSerializer;
    QVariant data;
    serializer->loadVariant(data, filename);
    orderMap = data.toMap();
    orderTitel = orderMap.value(QStringLiteral("OrderTitel")).toString();

    const QVariant orders = orderMap.value(QStringLiteral("orders"));
    // Ends here without items when the file held no order list; orderMap and orderTitel are
    // replaced by then, with an empty title when none was stored.
    if (orders.typeId() != QMetaType::QVariantList)
        return;
    QList<OrderItem> items;
    for (const QVariant& element : orders.toList()) {
        OrderItem item(articleList());
        item.fromVariant(element);
        items.append(item);
    }
    if (!items.isEmpty())
        emit ArtikelSelected(items);
}

void BuchWidget::DeleteAll()
{
    for (QTableView* view : pageTables()) {
        auto* model = qobject_cast<OrderItemModel*>(view->model());
        model->removeRows(0, model->rowCount());
        removeTabOf(model);
    }
    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
}

int BuchWidget::getItemCount()
{
    // Counts rows, not copies ordered: two tables with 3 and 5 rows give 8.
    int count = 0;
    for (QTableView* view : pageTables())
        count += view->model()->rowCount();
    return count;
}

void BuchWidget::CancelThumbThread()
{
    resetProgress();
    intake.stop();
}

void BuchWidget::GetSelection(QMimeData* mimeData)
{
    resetProgress();
    artikelSelectDialog->SetMimeData(mimeData);
    // Pictures from the thumbnail view become new pages like dropped ones:
    // the dialog must not keep the look of an earlier "Alle ändern", whose
    // unchecked groups lock the page format and the options.
    artikelSelectDialog->SetCheckable(false);
    // open() returns at once; the choice comes back later through the dialog's ArtikelSelected
    // into SlotGetOrderItem().
    artikelSelectDialog->open();
}

// Changes nothing on the page itself; the hash is only passed on as a signal.
void BuchWidget::AddOrderItem(QString Hash)
{
    emit AddOrderItemSignal(Hash);
}

void BuchWidget::RemoveOrderItem(QString Hash)
{
    emit RemoveOrderItemSignal(Hash);
}

void BuchWidget::AllTabsRemoved()
{
    if (warenkorbButton)
        warenkorbButton->setEnabled(false);
}

void BuchWidget::ShowProgress()
{
    progressDialog->show();
}

// ---------------------------------------------------------------------------
// Picture preparation: the same work as the print-order page's.

void BuchWidget::LoadThumbnail(QString picture, QString thumbnail)
{
    picturework::makeThumbnail(picture, thumbnail);
}

QPair<int, QString> BuchWidget::GetExif(QString picture)
{
    return picturework::exifData(picture);
}

// Uses the images folder held by intake, so initialize() has to have run.
OrderItem BuchWidget::CopyOrderItem(OrderItem item)
{
    return picturework::copyOrderItem(item, intake.imagesDir());
}

// Works from the item alone, without any state of the page.
OrderItem BuchWidget::SetAusschnitt(OrderItem item)
{
    return picturework::defaultCrop(item);
}
