// The main window's switchboard between the product lines and the plugins
// that serve them (print orders, photo books, graphic editor, folder tree,
// thumbnail view, cart), the article tiles of the gift and photo-book lines
// and the article detail page below them.
//
// The plugins are known only through their interfaces; every connection
// between objects of different plugins is made here with signature strings.

#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "ArtikelForm.h"
#include "BuchInterface.h"
#include "CartInterface.h"
#include "CatalogueFormat.h"
#include "Crypto.h"
#include "FolderInterface.h"
#include "FrontbildDialog.h"
#include "GraphicInterface.h"
#include "JsonSerializer.h"
#include "OrderInterface.h"
#include "PreisDialog.h"
#include "PreisInterface.h"
#include "Promotion.h"
#include "StrapiClient.h"
#include "VorschaubildInterface.h"
#include "ZelvioTextBrowser.h"

#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayoutItem>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace {

// Loaded into the text browser when the strip is refilled and when an article has no description
// file to show, so the previous article's description does not stay on the page.
const char kEmptyPage[] = "<html><head></head><body></body></html>";

// Texts of the detail page's "Auswählen" button properties.
const char kPropArtikelMap[] = "ArtikelMap";
// SlotDetailMap stores the shown article in dynamic properties under these names, and the button's
// click handler and FrontBildDlgAccept read it back from there. The button is thus the one place
// that holds the chosen article between the tile click and the launch.
const char kPropErrorText[] = "ERRORTEXT";
const char kPropErrorText2[] = "ERRORTEXT2";
const char kPropSubGroup[] = "SubGroup";
// The option chooser's entry name, without the price that follows it.
constexpr int kOptionNameRole = Qt::UserRole + 1;

// Order ids name order files: only digits are accepted, so that an id can
// never lead out of the orders folder.
bool isSafeOrderId(const QString& aid)
{
    // The plus sign demands at least one character, so an empty id does not match either.
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+$"));
    return pattern.match(aid).hasMatch();
}

// File names taken from product templates (description pages): a plain name
// of the safe form, never a path.
bool isSafeFileName(const QString& name)
{
    // The dot has to be allowed for file endings, which lets "." and ".." through the pattern;
    // both are folders and are refused by the comparisons that follow. An empty name fails the
    // pattern.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9._-]+$"));
    return pattern.match(name).hasMatch() && name != QLatin1String(".") && name != QLatin1String("..");
}

// A key counts as present when its value is a valid variant.
bool has(const QVariantMap& map, const QString& key)
{
    // value() returns an invalid variant for a missing key. A key whose value is an empty string
    // still counts as present, so callers that need text must test for that themselves.
    return map.value(key).isValid();
}

} // namespace

// ---- plugins ---------------------------------------------------------------

QObject* MainWindow::loadPluginInterface(const QString& name, const char* iid)
{
    QObject* root = loadPlugin(name);
    if (!root) {
        // loadPlugin has shown the warning; the running event loop ends and
        // with it the program, with an exit code that reports the failure.
        QCoreApplication::exit(1);
        // exit() only asks the event loop to stop and then returns, so the calling code goes on
        // running for now. Each caller has to leave on null before it uses the interface.
        return nullptr;
    }
    // This asks the same question as the later qobject_cast to the interface.
    // prepareEditorSideColumn and the two editor launches rely on it: they cast the returned root
    // and use the result without another null check.
    if (!root->qt_metacast(iid)) {
        // A file of that name that is not the expected plugin: reported like
        // a missing one, and none of its operations is called.
        QMessageBox box(QMessageBox::Warning, tr("Fehler"),
                        name + tr(" Plugin konnte nicht geladen werden. ")
                            + tr("Die Datei bietet nicht die Schnittstelle %1.").arg(QString::fromLatin1(iid)),
                        QMessageBox::Ok, this);
        box.exec();
        QCoreApplication::exit(1);
        return nullptr;
    }
    return root;
}

void MainWindow::refreshContentForLaunch()
{
    if (!strapiClient)
        return;
    // Override cursors form a stack, so this call and the restore below must stay paired; an early
    // return put between them would leave the wait cursor on. The result of the refresh is not
    // looked at: the launch goes on with whatever content there is when the wait ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    strapiClient->refreshForOrder(launchContentWaitMs);
    QApplication::restoreOverrideCursor();
}

bool MainWindow::askProductLineChange()
{
    QMessageBox box(QMessageBox::Question, tr("Wechsel der Produktlinie"),
                    tr("Sie sind im Begriff die Produktlinie zu wechseln, dabei geht die aktuelle Bildauswahl "
                       "verloren. Sie können die Bildauswahl in den Warenkorb legen um Diese zu sichern.")
                        + QStringLiteral("\n\n")
                        + tr("Klicken Sie \"abbrechen\" um die Produktlinie sowie Ihre Bildauswahl beizubehalten "
                             "oder\"fortsetzen\" um die Produktlinie zu wechseln und die Bildauswahl "
                             "zurückzusetzen."),
                    QMessageBox::Ok | QMessageBox::Cancel, this);
    // Cancel is both the default and the escape button, so Enter on the untouched box, Escape and
    // closing the box all keep the pictures. Only a deliberate "fortsetzen" makes the method
    // return true.
    box.setDefaultButton(QMessageBox::Cancel);
    box.setEscapeButton(QMessageBox::Cancel);
    box.button(QMessageBox::Cancel)->setText(tr("abbrechen"));
    box.button(QMessageBox::Ok)->setText(tr("fortsetzen"));
    return box.exec() == QMessageBox::Ok;
}

// Loads the two plugins one after the other, and each only while its member is still null.
// folderLoadedNow is true just for the call that created the folder tree; the launches use it to
// add the tree's folders once, after the column has been placed in the page.
bool MainWindow::prepareEditorSideColumn(bool* folderLoadedNow)
{
    *folderLoadedNow = false;
    if (!folderInterface) {
        QObject* root = loadPluginInterface(QStringLiteral("ordnerix"), FolderInterface_iid);
        if (!root)
            return false;
        folderInterface = qobject_cast<FolderInterface*>(root);
        vSplitter->addWidget(folderInterface->GetWidget());
        *folderLoadedNow = true;
    }
    if (!vorschaubildInterface) {
        QObject* root = loadPluginInterface(QStringLiteral("vorschix"), VorschaubildInterface_iid);
        if (!root)
            return false;
        vorschaubildInterface = qobject_cast<VorschaubildInterface*>(root);
        vSplitter->addWidget(vorschaubildInterface->GetWidget());
        QObject* folder = folderInterface->getObject();
        // These connections leave the folder tree, not the thumbnail view, so the disconnect in
        // pointThumbnailViewAt does not touch them and making them once at load time is enough.
        connect(folder, SIGNAL(FilePathSelected(QDir)), vorschaubildInterface->getObject(),
                SLOT(LeseVerzeichnisSlot(QDir)));
        connect(folder, SIGNAL(FilePathSelected(QDir)), this, SLOT(checkPhotosLibraryAccess(QDir)));
    }
    return true;
}

void MainWindow::addFolderTrees()
{
    folderInterface->addTreeFromSpezialFolder(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    folderInterface->addTreeFromSpezialFolder(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
    folderInterface->addTreeFromSpezialFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    folderInterface->addTreeFromPath(QStringLiteral("/Volumes"), true);
    folderInterface->addSpacer();
}

void MainWindow::pointThumbnailViewAt(QObject* editor)
{
    QObject* view = vorschaubildInterface->getObject();
    // Cuts every connection going out of the view, whoever made it. Without this, an editor used
    // earlier would go on receiving the selections meant for the current one. The debug log
    // connection is lost as well and is therefore made again below; a new outgoing connection of
    // the view belongs in this method too, or it disappears at the next launch.
    disconnect(view, nullptr, nullptr, nullptr);
    connect(view, SIGNAL(SendSelection(QMimeData*)), editor, SLOT(GetSelection(QMimeData*)));
    connect(view, SIGNAL(SendDebugLog(QString,QString)), this, SLOT(WriteDebugLog(QString,QString)));
}

// ---- product-line launch ---------------------------------------------------

void MainWindow::LaunchMultiBildEditor(QString Warengruppe, QString AID, QString SubGroup, QString Headline,
                                       bool chosen, QString ArtikelFilter, QVariantMap ArtikelMap)
{
    // chosen is set by FrontBildDlgAccept, after an article has been picked from the tiles. The
    // launch that filled those tiles has already gone through this refresh.
    if (!chosen)
        refreshContentForLaunch();

    // A photo book passes through this method twice: first with chosen false, which ends here at
    // the tiles, then with chosen true and the article map, which goes on to the editor. A "GIFT"
    // launch ends here whatever chosen says.
    if (Warengruppe == QLatin1String("GIFT") || (Warengruppe == QLatin1String("BUCH") && !chosen)) {
        LaunchArtikelSelect(Warengruppe, AID, SubGroup, Headline);
        QCoreApplication::processEvents();
        ui->stackedWidget_2->setCurrentIndex(3);
        return;
    }

    bool folderLoadedNow = false;
    if (!prepareEditorSideColumn(&folderLoadedNow))
        return;

    const bool book = Warengruppe == QLatin1String("BUCH");
    QString line = Warengruppe;

    // Re-initialises the chosen editor for `line` with the order id.
    const auto reinitialize = [&]() {
        // line is captured by reference, so the editor gets the value it has at the time of the
        // call. An empty AID means a new order.
        if (book)
            buchInterface->reinitialize(this, preisInterface, line, AID, SubGroup, &debugMap, ArtikelFilter,
                                        ArtikelMap);
        else
            orderInterface->reinitialize(this, preisInterface, line, AID, SubGroup, &debugMap);
    };

    const bool loaded = book ? buchInterface != nullptr : orderInterface != nullptr;
    if (loaded) {
        if (book)
            buchInterface->SetSubGroup(SubGroup);
        else
            orderInterface->SetSubGroup(SubGroup);
        // Counts the pictures of the editor about to be shown, not those of the other one. With 5
        // pictures on the print page and an empty book editor, a change to "BUCH" asks nothing and
        // only hides the print page; going back to prints then finds the 5 pictures and a
        // different current line, and asks.
        const int items = book ? buchInterface->getItemCount() : orderInterface->getItemCount();
        const auto deleteAll = [&]() {
            if (book)
                buchInterface->DeleteAll();
            else
                orderInterface->DeleteAll();
        };
        // Within the same line, an order id replaces the editor's content without a question,
        // while an empty id leaves the pictures as they are. When the line differs, an empty
        // editor switches at once and a filled one needs the customer's consent, which ReloadAID
        // may already have obtained through lineChangeConfirmed.
        if (line == currentWarengruppe) {
            if (!AID.isEmpty()) {
                deleteAll();
                reinitialize();
            }
        } else if (items < 1) {
            deleteAll();
            reinitialize();
        } else if (lineChangeConfirmed || askProductLineChange()) {
            deleteAll();
            reinitialize();
        } else {
            // "abbrechen": the editor keeps its pictures and its line.
            line = currentWarengruppe;
        }
    } else {
        QObject* editor = loadPluginInterface(book ? QStringLiteral("albumix") : QStringLiteral("abzugix"),
                                              book ? BuchInterface_iid : OrderInterface_iid);
        if (!editor)
            return;
        QObject* view = vorschaubildInterface->getObject();
        if (book) {
            buchInterface = qobject_cast<BuchInterface*>(editor);
            buchInterface->initialize(this, preisInterface, line, SubGroup, &debugMap, ArtikelFilter, ArtikelMap);
            // Made once, when the book editor is loaded. The signal emitted further down is how a
            // newly chosen article reaches an editor that is already running, because a launch
            // within the same line and without an order id calls no reinitialize.
            connect(this, SIGNAL(AktualisiereBuchWidget(QVariantMap)), buchInterface->getObject(),
                    SLOT(LoadArtikelinfo(QVariantMap)));
        } else {
            orderInterface = qobject_cast<OrderInterface*>(editor);
            orderInterface->initialize(this, preisInterface, line, SubGroup, &debugMap);
        }
        QObject* object = book ? buchInterface->getObject() : orderInterface->getObject();
        connect(object, SIGNAL(OpenCartSignal(bool,QString,QString)), this,
                SLOT(OpenCartSlot(bool,QString,QString)));
        connect(object, SIGNAL(AddOrderItemSignal(QString)), view, SLOT(AddOrderItem(QString)));
        connect(object, SIGNAL(RemoveOrderItemSignal(QString)), view, SLOT(RemoveOrderItem(QString)));
        connect(object, SIGNAL(SendDebugLog(QString,QString)), this, SLOT(WriteDebugLog(QString,QString)));
        // initialize takes no order id, so a reopened order is loaded in this second step. It
        // comes after the connections, so that item signals sent while the order loads reach the
        // thumbnail view.
        if (!AID.isEmpty())
            reinitialize();
    }

    if (book)
        emit AktualisiereBuchWidget(ArtikelMap);

    QWidget* editorWidget = book ? buchInterface->GetWidget() : orderInterface->GetWidget();
    QObject* editorObject = book ? buchInterface->getObject() : orderInterface->getObject();
    // Both editors live in the same layout, so the one not in use has to be hidden or the two
    // would stand side by side.
    if (book && orderInterface)
        orderInterface->GetWidget()->hide();
    if (!book && buchInterface)
        buchInterface->GetWidget()->hide();
    // Placed first, shown then: a plugin widget without parent would
    // otherwise open as a window of its own.
    ui->horizontalLayout_FotosBestellen->addWidget(vSplitter);
    ui->horizontalLayout_FotosBestellen->addWidget(editorWidget);
    editorWidget->show();
    ui->horizontalLayout_FotosBestellen->setContentsMargins(3, 3, 3, 3);

    pointThumbnailViewAt(editorObject);
    // Recorded only after the editor is in place: a launch broken off by a missing plugin leaves
    // the former line. After "abbrechen" this writes the old line back, so the next launch is
    // compared with what the editor really holds.
    currentWarengruppe = line;

    // The numbers act as a ratio, since the splitter spreads its real extent over them: with 1400
    // pixels to share, 300 and 400 become about 600 and 800, as far as the minimum sizes of the
    // widgets permit.
    vSplitter->setSizes({300, 400});
    readSettings2();

    if (folderLoadedNow)
        addFolderTrees();

    ui->horizontalLayout_FotosBestellen->setContentsMargins(3, 3, 3, 3);
    ui->stackedWidget_2->setCurrentIndex(1);
}

void MainWindow::LaunchGraphicEditor(QString Warengruppe, QString AID, QVariantMap ArtikelMap)
{
    bool folderLoadedNow = false;
    if (!prepareEditorSideColumn(&folderLoadedNow))
        return;

    if (!graphicInterface) {
        QObject* editor = loadPluginInterface(QStringLiteral("collagix"), GraphicInterface_iid);
        if (!editor)
            return;
        graphicInterface = qobject_cast<GraphicInterface*>(editor);
        graphicInterface->initialize(this, preisInterface, Warengruppe, ArtikelMap);
        connect(graphicInterface->getObject(), SIGNAL(OpenCartSignal(bool,QString,QString)), this,
                SLOT(OpenCartSlot(bool,QString,QString)));
    }
    // Runs on every launch, the first included, because initialize is not given the order id. This
    // call hands over the article map and the order to reopen; AID is empty for a new one.
    graphicInterface->reinitialize(this, preisInterface, Warengruppe, ArtikelMap, AID);

    // There is one side column for all editors. Adding vSplitter here takes it out of the print
    // and photo-book page, and LaunchMultiBildEditor takes it back in the same way. That is why
    // the widgets are added on every launch and not just when a plugin is loaded.
    hSplitter->addWidget(vSplitter);
    hSplitter->addWidget(graphicInterface->GetWidget());
    ui->horizontalLayout_GraphicEditor->addWidget(hSplitter);
    ui->horizontalLayout_GraphicEditor->setContentsMargins(3, 3, 3, 3);

    pointThumbnailViewAt(graphicInterface->getObject());
    // From here on a launch of another line counts as a change: pictures still held by the print
    // editor bring up the question the next time prints are opened.
    currentWarengruppe = Warengruppe;

    vSplitter->setSizes({300, 400});
    hSplitter->setSizes({400, 1000});
    readSettings2();

    if (folderLoadedNow)
        addFolderTrees();

    ui->horizontalLayout_FotosBestellen->setContentsMargins(3, 3, 3, 3);
    ui->stackedWidget_2->setCurrentIndex(2);
}

// ---- cart ------------------------------------------------------------------

void MainWindow::OpenCartSlot(bool fortsetzen, QString lastAID, QString Warengruppe)
{
    if (cartOpening)
        return;
    cartOpening = true;
    // Clears the flag on every way out, including the return for a missing plugin. A flag left set
    // would keep the cart from opening for the rest of the run.
    const auto opened = qScopeGuard([this] { cartOpening = false; });
    refreshContentForLaunch();

    CartInterface* cart = cartRoot();
    if (!cart) {
        emit ReadHeaderSignal();
        return;
    }
    cart->initialize(ui->centralWidget, preisInterface, fortsetzen);
    // Asked for after initialize and connected before open, so that a signal sent as soon as the
    // cart shows already finds its slots. Without a dialog connectCartDialog does not run, so the
    // print page is emptied in the branch below under the same condition, which leaves it
    // untouched for "START".
    QObject* dialog = cart->getObject();
    if (dialog)
        connectCartDialog(dialog, Warengruppe);
    else if (orderInterface && Warengruppe != QLatin1String("START"))
        orderInterface->DeleteAll();
    cart->setLastAID(lastAID, Warengruppe);
    cart->open();
    emit ReadHeaderSignal();
}

CartInterface* MainWindow::cartRoot()
{
    QObject* root = loadPluginInterface(QStringLiteral("korbix"), CartInterface_iid);
    // qobject_cast accepts null and returns null, so a plugin that failed to load and a failed
    // cast both end at the check that follows.
    auto* cart = qobject_cast<CartInterface*>(root);
    if (!cart)
        return nullptr;
    // The owner of the cart's transfer outlives every cart window: what it
    // settles without one reaches the header and the editor too.
    if (QObject* owner = cart->unsettledOwner()) {
        // cartRoot runs at every cart opening and every settle and meets the same owner again.
        // With Qt::UniqueConnection a repeated connect adds nothing; without it one signal would
        // recount the header as many times as the cart had been asked for.
        connect(owner, SIGNAL(DeleteAllSignal()), this, SLOT(ReadHeader()), Qt::UniqueConnection);
        connect(owner, SIGNAL(ordersSent(QStringList)), this, SLOT(cartOrdersSent(QStringList)),
                Qt::UniqueConnection);
        connect(owner, SIGNAL(holdingChanged()), this, SLOT(cartHoldingChanged()), Qt::UniqueConnection);
    }
    return cart;
}

QWidget* MainWindow::cartParent() const
{
    return ui->centralWidget;
}

void MainWindow::cartOrdersSent(const QStringList& orderFiles)
{
    // The print page is emptied when the cart takes its order; what it
    // holds now is the customer's next order, unless the cart gave the sent
    // one back to it for editing. Only that one is done with (the lines
    // added to it since stay): a settle of an earlier order leaves the page
    // as it is.
    if (orderInterface)
        orderInterface->OrdersSent(orderFiles);
    ReadHeader();
}

void MainWindow::settleUnsettledOrder(bool cancelChosen)
{
    if (CartInterface* cart = cartRoot())
        cart->settleUnsettled(ui->centralWidget, preisInterface, cancelChosen);
}

void MainWindow::connectCartDialog(QObject* dialog, const QString& Warengruppe)
{
    // The open cart is handed over again when the cart is asked for while it
    // is open: every signal is connected once.
    const auto once = Qt::UniqueConnection;
    // The print page's order is the cart's now: the page starts the next
    // one. (What a settle sent reaches the page through cartOrdersSent.)
    if (orderInterface && Warengruppe != QLatin1String("START"))
        orderInterface->DeleteAll();
    // The way from the cart back to editing: the order id and its line go to ReloadAID, which
    // opens the order in its editor.
    connect(dialog, SIGNAL(CancelSignal(QString,QString)), this, SLOT(ReloadAID(QString,QString)), once);
    connect(dialog, SIGNAL(DeleteAllSignal()), this, SLOT(ReadHeader()), once);
    // Entries deleted in the cart have taken their order files along: the
    // header counts again once the cart has closed (the dialog deletes
    // itself then, however it was closed).
    connect(dialog, SIGNAL(destroyed()), this, SLOT(ReadHeader()), once);
    connect(dialog, SIGNAL(GotToStartSignal()), this, SLOT(GoToStartSlot()), once);
}

void MainWindow::ReloadAID(QString AID, QString Warengruppe)
{
    if (AID.isEmpty()) {
        ReadHeader();
        return;
    }
    int page = 1;
    if (Warengruppe == QLatin1String("GIFT"))
        page = 2;
    else if (Warengruppe == QLatin1String("BUCH"))
        page = 3;

    bool confirmed = false;
    // The question is put before the reopen is scheduled, so a refusal leaves both the current
    // page and the order alone. The answer travels in confirmed and spares the customer a second
    // question in LaunchMultiBildEditor.
    if (orderInterface && Warengruppe != currentWarengruppe && orderInterface->getItemCount() >= 1) {
        if (!askProductLineChange())
            return;
        confirmed = true;
    }

    // The reopen runs once the cart dialog's close has returned; it is
    // dropped when the window is gone by then.
    QTimer::singleShot(100, this, [this, AID, Warengruppe, page, confirmed]() {
        // Set only around this one call. If it stayed set, a later change of line would discard
        // the customer's pictures without asking.
        lineChangeConfirmed = confirmed;
        LaunchMultiBildEditor(Warengruppe, AID, QString(), QString(), false, QString(), QVariantMap());
        lineChangeConfirmed = false;
        // Has the last word over the page the launch selected. For a "GIFT" order the launch opens
        // the graphic editor on page 2 and then switches to the tiles on page 3, and this line
        // returns to 2. A "BUCH" order stays on page 3, and other lines end on page 1.
        ui->stackedWidget_2->setCurrentIndex(page);
    });
}

// ---- price list ------------------------------------------------------------

void MainWindow::openPriceList()
{
    if (!preisInterface)
        return;
    const QList<ArtikelStruct> articles = preisInterface->GetArtikelListe();
    auto* dialog = new PreisDialog(this, articles, preisInterface->GetNetto());
    priceList = dialog;
    watchPromotions(articles);
    // Queued, so the slot runs from the event loop when the dialog's destruction is over.
    // priceList, a QPointer, no longer points to the dialog by then, and the slot can decide from
    // the tiles' page whether the watch goes on.
    connect(dialog, &QObject::destroyed, this, &MainWindow::pricesOnScreenChanged, Qt::QueuedConnection);
    dialog->show();
}

void MainWindow::watchPromotions(const QList<ArtikelStruct>& articles)
{
    // Created at the first display of prices and kept from then on, so both connections are made
    // once. Later calls only replace the list of watched articles.
    if (!promotions) {
        promotions = new PromotionWatch(this);
        connect(promotions, &PromotionWatch::changed, this, &MainWindow::showPricesOfNow);
        // The watch reads the clock while prices are on screen only; a page
        // shown again reads them anew.
        connect(ui->stackedWidget_2, &QStackedWidget::currentChanged, this, &MainWindow::pricesOnScreenChanged);
    }
    promotions->watch(articles);
}

void MainWindow::pricesOnScreenChanged()
{
    if (!promotions || !preisInterface)
        return;
    const bool tiles = ui->stackedWidget_2->currentWidget()
                       && ui->stackedWidget_2->currentWidget()->isAncestorOf(ui->ArtikelscrollArea);
    // One of the two places is enough to keep the watch going: with the tiles hidden and the price
    // list open, the code goes on to read the prices and renew the watch. An empty list puts the
    // watch to rest.
    if (!tiles && !priceList) {
        promotions->watch({});
        return;
    }
    showPricesOfNow();
    promotions->watch(preisInterface->GetArtikelListe());
}

// ---- article tiles ---------------------------------------------------------

void MainWindow::clearArtikelStrip()
{
    // takeAt gives up the layout item but not its widget, which remains a child of the scroll
    // area's contents and has to be released separately. deleteLater keeps the tile alive until
    // control is back in the event loop, so showPricesOfNow may still find it until then.
    while (QLayoutItem* item = ui->scrollAreaArtikelSelectLayout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
}

void MainWindow::fillArtikelStrip(const QString& Warengruppe, const QString& SubGroup, const QVariantMap& fbMap,
                                  const QString& preselect)
{
    clearArtikelStrip();
    // Page 0 is the state without a chosen article; SlotDetailMap switches to page 1. The reset
    // stands before the check of the price plugin, so a missing plugin leaves an empty strip and
    // not the tiles of another line.
    ui->GiftDetailStacked->setCurrentIndex(0);
    textBrowser->setHtml(QString::fromLatin1(kEmptyPage));
    if (!preisInterface)
        return;
    const QList<ArtikelStruct> articles = preisInterface->GetArtikelListe();
    // The tiles and the option choosers show prices of the price list: they
    // follow the beginning and end of its promotions while they are there.
    watchPromotions(articles);
    bool preselected = false;
    for (const ArtikelStruct& artikel : articles) {
        if (artikel.Warengruppe != Warengruppe)
            continue;
        auto* tile = new ArtikelForm(ui->scrollAreaWidgetContents, artikel, SubGroup, fbMap);
        ui->scrollAreaArtikelSelectLayout->addWidget(tile);
        connect(tile, &ArtikelForm::SendDetailMap, this, &MainWindow::SlotDetailMap);
        // The tile is connected before it is selected here, so a detail map sent by the selection
        // arrives at SlotDetailMap. Finding the number is not enough: if an order names article
        // 4711 and its tile is not usable, preselected stays false and the notice below appears.
        if (!preselect.isEmpty() && artikel.ArtNr == preselect && tile->isUsable()) {
            tile->setSelectionExternTrue();
            preselected = true;
        }
    }
    // The order's product is gone (its template was removed): nothing is
    // selected, "Auswählen" stays off and the order stays in the cart.
    if (!preselect.isEmpty() && !preselected) {
        QMessageBox box(QMessageBox::Information, tr("Produkt nicht mehr verfügbar"),
                        tr("Das Produkt dieser Bestellung wird nicht mehr angeboten. "
                           "Die Bestellung bleibt im Warenkorb."),
                        QMessageBox::Ok, this);
        box.exec();
    }
}

void MainWindow::LaunchArtikelSelect(QString Warengruppe, QString AID, QString SubGroup, QString Headline)
{
    ui->lbGiftBeschreibung->setText(Headline);
    // Stays off until SlotDetailMap has stored an article in the button's properties. A click
    // before that would work with an empty map or with the article of the line shown earlier.
    ui->pbArtikelSelectAuswaehlen->setEnabled(false);
    ui->cbOption->clear();
    ui->cbOption->hide();
    ui->cbOption2->clear();
    ui->cbOption2->hide();
    ui->lbOption->hide();
    ui->lbOption2->hide();

    if (AID.isEmpty()) {
        fillArtikelStrip(Warengruppe, SubGroup, QVariantMap(), QString());
        return;
    }

    // Reopen of an order from the cart.
    if (!isSafeOrderId(AID))
        return;
    const QString file = ordersDir.filePath(AID + QStringLiteral(".dat"));
    if (!QFileInfo::exists(file))
        return;
    QVariant data;
    JsonSerializer().loadVariant(data, file);
    // If the file yielded no map, toMap() returns an empty one, and neither of the two branches
    // below is taken.
    const QVariantMap order = data.toMap();

    // Tested first, so an order holding both keys opens in the graphic editor. The value is
    // encrypted JSON, and the article map for the editor lies in it under "Artikel".
    if (has(order, QStringLiteral("CA"))) {
        const QString json = crypto->decryptAES(order.value(QStringLiteral("CA")).toString(), tokenKey, tokenIv);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
        // Both tests are needed: "[]" parses without an error but is an array, from which no
        // article could be read.
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            QMessageBox box(QMessageBox::Critical, QObject::tr("Loading error"),
                            QObject::tr("Artikel kann nicht geladen werden."), QMessageBox::Ok);
            box.exec();
            return;
        }
        LaunchGraphicEditor(Warengruppe, AID,
                            document.object().value(QStringLiteral("Artikel")).toVariant().toMap());
        return;
    }
    if (has(order, QStringLiteral("FBMAP"))) {
        QVariantMap fbMap = order.value(QStringLiteral("FBMAP")).toMap();
        // The id is added so that it accompanies the order's data through the tile and the detail
        // page. FrontBildDlgAccept reads it from the "FBMap" of the accepted article and reopens
        // this order; without it a new one would be started.
        fbMap.insert(QStringLiteral("AID"), AID);
        const QString subGroup = fbMap.value(QStringLiteral("SUBGROUP")).toString();
        const QString artNr = fbMap.value(QStringLiteral("ARTIKELNUMMER")).toString();
        fillArtikelStrip(Warengruppe, subGroup, fbMap, artNr);
    }
}

void MainWindow::on_pbLeft_clicked()
{
    QScrollBar* bar = ui->ArtikelscrollArea->horizontalScrollBar();
    // setValue limits the value to the bar's range, so a click near the end stops at the edge.
    bar->setValue(bar->value() - 195);
}

void MainWindow::on_pbRight_clicked()
{
    QScrollBar* bar = ui->ArtikelscrollArea->horizontalScrollBar();
    bar->setValue(bar->value() + 195);
}

// ---- article detail page ---------------------------------------------------

void MainWindow::buildOptionChooser(QComboBox* box, const QVariantMap& option, const QString& earlier,
                                    bool alwaysBlank)
{
    const QString defaultKey =
        has(option, QStringLiteral("DEFAULTITEM")) ? option.value(QStringLiteral("DEFAULTITEM")).toString() : QString();
    box->clear();
    int n = 0;
    // With items A and B and the default B, the first option (alwaysBlank) gets a blank, A and B
    // with index 2 selected, while the second gets A and B with index 1 selected. Without a
    // default a blank is added, yet defaultIndex stays -1 and nothing is selected, which the click
    // handler refuses as a missing choice.
    if (alwaysBlank || defaultKey.isEmpty()) {
        box->addItem(QString());
        n = 1;
    }
    int defaultIndex = -1;
    int earlierIndex = -1;
    const QVariantMap items = option.value(QStringLiteral("ITEMS")).toMap();
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        // The key goes into the entry's standard data and the name into a role of its own, because
        // the visible text is put together from them anew whenever a price changes. The blank
        // entry above carries no data, by which showPricesOfNow recognises and skips it.
        box->addItem(QString(), it.key());
        box->setItemData(box->count() - 1, it.value().toString(), kOptionNameRole);
        showOptionPrice(box, box->count() - 1);
        if (it.key() == defaultKey)
            defaultIndex = n;
        if (it.key() == earlier)
            earlierIndex = n;
        ++n;
    }
    // The choice stored in a reopened order wins over the article's default. If that item is no
    // longer offered, earlierIndex is still -1 and the default applies.
    box->setCurrentIndex(earlierIndex >= 0 ? earlierIndex : defaultIndex);
}

void MainWindow::showOptionPrice(QComboBox* box, int index)
{
    // Starts from the stored name and not from the visible text; otherwise each refresh would
    // append another price. The item's key serves as its article number: when the price list has
    // no such article, or its price is 0, the name stands alone.
    QString text = box->itemData(index, kOptionNameRole).toString();
    if (preisInterface) {
        const ArtikelStruct artikel = preisInterface->GetArtikel(box->itemData(index).toString());
        if (!artikel.ArtNr.isEmpty()) {
            const double price = netto ? artikel.PreisNetto : artikel.Preis;
            if (price != 0)
                text += QStringLiteral(" + ") + CatalogueFormat::amount(price) + QStringLiteral(" €");
        }
    }
    box->setItemText(index, text);
}

void MainWindow::showPricesOfNow()
{
    if (!preisInterface)
        return;
    if (priceList)
        priceList->showPricesOf(preisInterface->GetArtikelListe());
    for (ArtikelForm* tile : ui->scrollAreaWidgetContents->findChildren<ArtikelForm*>()) {
        if (tile->isUsable())
            tile->showPrice(preisInterface->GetArtikel(tile->articleNumber()));
    }
    for (QComboBox* box : {ui->cbOption, ui->cbOption2}) {
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemData(i).isValid())
                showOptionPrice(box, i);
        }
    }
}

void MainWindow::showOption(const QVariantMap& option, QLabel* label, QComboBox* box, const QString& earlier,
                            bool alwaysBlank)
{
    label->show();
    // A chooser needs a caption, the type "Combo" and a list of items. An option lacking one of
    // these still shows its label, but its box is cleared and hidden, and the click handler then
    // demands no choice for it.
    const bool chooser = has(option, QStringLiteral("BEZEICHNUNG"))
                         && option.value(QStringLiteral("TYP")).toString() == QLatin1String("Combo")
                         && has(option, QStringLiteral("ITEMS"));
    if (!has(option, QStringLiteral("BEZEICHNUNG")))
        label->setText(tr("Option:"));
    else
        label->setText(option.value(QStringLiteral("BEZEICHNUNG")).toString() + QStringLiteral(":"));
    if (chooser) {
        buildOptionChooser(box, option, earlier, alwaysBlank);
        box->show();
    } else {
        // No chooser of this article: nothing of the previous article stays.
        box->clear();
        box->hide();
    }
}

void MainWindow::arrangeOptionRow()
{
    QGridLayout* grid = ui->optionLayout;
    QWidget* page = ui->ArtikelAuswahl;
    const QMargins margins = page->layout()->contentsMargins() + ui->horizontalLayout_3->contentsMargins();
    const int room = page->contentsRect().width() - margins.left() - margins.right();
    // The width the row takes in one line: every shown widget at its
    // smallest (the option boxes as wide as their entries) and the gaps.
    int oneLine = 0;
    int shown = 0;
    // isHidden() tells whether a widget itself was hidden, whereas isVisible() would be false for
    // all of them while the page is not on screen, and the row would then be measured as empty.
    const QWidget* const inRow[] = {ui->lbOption, ui->cbOption, ui->lbOption2, ui->cbOption2,
                                    ui->pbArtikelSelectAuswaehlen};
    for (const QWidget* widget : inRow) {
        if (widget->isHidden())
            continue;
        oneLine += std::max(widget->minimumSizeHint().width(), widget->minimumWidth());
        ++shown;
    }
    // Five shown widgets have four gaps: with widths adding up to 620 and a spacing of 6 the row
    // needs 644, which does not fit a room of 600. The sum does not depend on where the second
    // option stands now, so the result cannot flip back and forth at an unchanged width.
    if (shown > 1)
        oneLine += (shown - 1) * ui->horizontalLayout_3->spacing();
    const bool below = oneLine > room && !ui->cbOption2->isHidden() && !ui->cbOption->isHidden();
    int row = 0;
    int column = 0;
    int rowSpan = 0;
    int columnSpan = 0;
    grid->getItemPosition(grid->indexOf(ui->cbOption2), &row, &column, &rowSpan, &columnSpan);
    // Row 1 means the second option is already below. Leaving when nothing changes keeps a mere
    // resize from rebuilding the layout each time.
    if (below == (row == 1))
        return;
    grid->removeWidget(ui->lbOption2);
    grid->removeWidget(ui->cbOption2);
    const Qt::Alignment captions = below ? Qt::AlignRight | Qt::AlignVCenter : Qt::Alignment();
    // Below, the caption and box take columns 0 and 1 of row 1; beside, they take columns 2 and 3
    // of row 0. An empty alignment lets the captions fill their cells again.
    grid->addWidget(ui->lbOption2, below ? 1 : 0, below ? 0 : 2, captions);
    grid->addWidget(ui->cbOption2, below ? 1 : 0, below ? 1 : 3);
    grid->setAlignment(ui->lbOption, captions);
}

void MainWindow::SlotDetailMap(QVariantMap Map, QString SubGroup)
{
    // cd() moves the member itself, so the folder found at the first article is kept. Later calls
    // stand in the html folder already, and as long as it has no "Products" below it they stay
    // there.
    if (productsHtmlDir.exists(QStringLiteral("Products"))) {
        productsHtmlDir.cd(QStringLiteral("Products"));
        if (productsHtmlDir.exists(QStringLiteral("html")))
            productsHtmlDir.cd(QStringLiteral("html"));
    }

    QUrl url;
    const QString html = Map.value(QStringLiteral("HTML")).toString();
    // url stays invalid when the name is refused or the file does not exist, and the browser then
    // gets the empty page.
    if (isSafeFileName(html)) {
        const QString path = productsHtmlDir.absoluteFilePath(html);
        if (QFileInfo::exists(path))
            url = QUrl::fromLocalFile(path);
    }

    ui->GiftDetailStacked->setCurrentIndex(1);

    QString earlierMain;
    QString earlierSub;
    // A reopened order brings its earlier choices in "FBMap", under the same ITEM_SELECTED key
    // that the click handler writes. For a new order both strings remain empty.
    if (!Map.value(QStringLiteral("FBMap")).isNull()) {
        const QVariantMap fbMap = Map.value(QStringLiteral("FBMap")).toMap();
        if (!fbMap.value(QStringLiteral("MAINOPTION")).isNull())
            earlierMain = fbMap.value(QStringLiteral("MAINOPTION")).toMap().value(QStringLiteral("ITEM_SELECTED")).toString();
        if (!fbMap.value(QStringLiteral("SUBOPTION")).isNull())
            earlierSub = fbMap.value(QStringLiteral("SUBOPTION")).toMap().value(QStringLiteral("ITEM_SELECTED")).toString();
    }

    if (url.isValid() && url.isLocalFile())
        textBrowser->loadHtmlFile(url.toLocalFile(), QMap<QString, QString>());
    else
        textBrowser->setHtml(QString::fromLatin1(kEmptyPage));
    textBrowser->setVisible(true);
    ui->pbArtikelSelectAuswaehlen->setEnabled(true);

    QPushButton* button = ui->pbArtikelSelectAuswaehlen;
    const QString defaultError = tr("Bitte wählen Sie eine Option für den Artikel");
    // The general text goes in first and is replaced further down if the option brings an
    // ERRORTEXT of its own.
    button->setProperty(kPropErrorText, defaultError);
    button->setProperty(kPropArtikelMap, Map);
    // Each article starts from its own second message and sub-group.
    button->setProperty(kPropErrorText2, defaultError);
    button->setProperty(kPropSubGroup, SubGroup);

    if (!has(Map, QStringLiteral("MAINOPTION"))) {
        ui->cbOption->hide();
        ui->lbOption->hide();
    } else {
        const QVariantMap option = Map.value(QStringLiteral("MAINOPTION")).toMap();
        showOption(option, ui->lbOption, ui->cbOption, earlierMain, true);
        if (has(option, QStringLiteral("ERRORTEXT")))
            button->setProperty(kPropErrorText, option.value(QStringLiteral("ERRORTEXT")));
    }

    if (!has(Map, QStringLiteral("SUBOPTION"))) {
        ui->cbOption2->hide();
        ui->lbOption2->hide();
    } else {
        const QVariantMap option = Map.value(QStringLiteral("SUBOPTION")).toMap();
        showOption(option, ui->lbOption2, ui->cbOption2, earlierSub, false);
        if (has(option, QStringLiteral("ERRORTEXT")))
            button->setProperty(kPropErrorText2, option.value(QStringLiteral("ERRORTEXT")));
    }
    // Has to come last, since it measures the widgets that the two blocks above have shown or
    // hidden.
    arrangeOptionRow();
}

void MainWindow::on_pbArtikelSelectAuswaehlen_clicked()
{
    QPushButton* button = ui->pbArtikelSelectAuswaehlen;
    const auto refuse = [this](const QVariant& text) {
        QMessageBox box(QMessageBox::Warning, tr("Bitte wählen Sie eine Option"), text.toString(), QMessageBox::Ok,
                        this);
        box.exec();
    };
    // The text is empty both for the blank entry and when no entry is selected at all. A hidden
    // box belongs to an article without that choice and is passed over.
    if (!ui->cbOption->isHidden() && ui->cbOption->currentText().isEmpty()) {
        refuse(button->property(kPropErrorText));
        return;
    }
    if (!ui->cbOption2->isHidden() && ui->cbOption2->currentText().isEmpty()) {
        refuse(button->property(kPropErrorText2));
        return;
    }

    // This is a copy; the choices below are written into it and not into the button's property.
    // After a cancelled dialog the next click therefore starts again from the article as it was
    // shown.
    QVariantMap map = button->property(kPropArtikelMap).toMap();
    const auto takeChoice = [&map](const QString& key, QComboBox* box) {
        if (!has(map, key) || box->isHidden() || box->count() < 1)
            return;
        QVariantMap option = map.value(key).toMap();
        if (has(option, QStringLiteral("BEZEICHNUNG"))
            && option.value(QStringLiteral("TYP")).toString() == QLatin1String("Combo")
            && has(option, QStringLiteral("ITEMS"))) {
            // currentData() is the item's key, not its visible text with the price. Choosing the
            // entry with key B stores ITEM_SELECTED = B inside the option's own map.
            option.insert(QStringLiteral("ITEM_SELECTED"), box->currentData());
            map.insert(key, option);
        }
    };
    takeChoice(QStringLiteral("MAINOPTION"), ui->cbOption);
    takeChoice(QStringLiteral("SUBOPTION"), ui->cbOption2);

    const QString typ = map.value(QStringLiteral("Typ")).toString();
    // A photo book needs its cover picture first. The launch hangs on the dialog's SetAccept
    // signal and not on what exec() returns, so a dialog closed without that signal opens no
    // editor. Other articles go straight to the graphic editor with an empty order id.
    if (typ == QLatin1String("BUCH")) {
        QPointer<FrontbildDialog> dialog = new FrontbildDialog(map, this, preisInterface);
        connect(dialog, &FrontbildDialog::SetAccept, this, &MainWindow::FrontBildDlgAccept);
        dialog->exec();
        return;
    }
    LaunchGraphicEditor(typ, QString(), map);
}

void MainWindow::FrontBildDlgAccept(QVariantMap map)
{
    // The signal carries the article map alone, so the sub-group is fetched from the button, where
    // SlotDetailMap left it.
    const QString subGroup = ui->pbArtikelSelectAuswaehlen->property(kPropSubGroup).toString();
    const QString filter =
        has(map, QStringLiteral("ARTIKELFILTER")) ? map.value(QStringLiteral("ARTIKELFILTER")).toString() : QString();
    QString aid;
    if (has(map, QStringLiteral("FBMap"))) {
        const QVariantMap fbMap = map.value(QStringLiteral("FBMap")).toMap();
        if (has(fbMap, QStringLiteral("AID")))
            aid = fbMap.value(QStringLiteral("AID")).toString();
    }
    // chosen is true, which takes the launch past the content refresh and the tiles and into the
    // book editor. aid is empty unless the article came from a reopened order.
    LaunchMultiBildEditor(QStringLiteral("BUCH"), aid, subGroup, QString(), true, filter, map);
}
