// The top-level window of KalvoraV5: header, side menu with start picture,
// editor pages, footer; owner of the plugin interfaces, the content client,
// the data folders and the settings read at start.
#pragma once

#include "ArtikelStruct.h"
#include "AuftragStatus.h"
#include "ImagePane.h"
#include "OrderApi.h"
#include "StrapiRecords.h"

#include <QDir>
#include <QMainWindow>
#include <QPluginLoader>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>

class AccordionMenu;
class BuchInterface;
class CartInterface;
class Crypto;
class FolderInterface;
class GraphicInterface;
class HeaderBar;
class HttpRequestWorker;
class OrderInterface;
class PreisInterface;
class QComboBox;
class QLabel;
class QPushButton;
class QSplitter;
class StrapiClient;
class Ui_MainWindow;
class VorschaubildInterface;
class ZelvioTextBrowser;
class ZipInterface;
class customSplashScreen;
class SettingsBox;

class PreisDialog;
class PromotionWatch;
class SeedContent;
class QFutureWatcherBase;
template <typename T>
class QFutureWatcher;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // True when the start was broken off (a plugin could not be loaded):
    // the window must not be shown and the program ends with an error.
    bool startupFailed() const { return startFailed; }

    // Folder that stands for the executable's folder ("plugins" and
    // "../Resources" are found from it); empty: the real one. Read by the
    // constructor.
    static void setProgramDirOverride(const QString& dir);
    static QString programDir();

    void applyRelease(const kvstrapi::ReleaseInfo& info);
    void openInfoDialog(const QString& page);
    void openHelpDialog();
    virtual int StartUpdate(QVariantMap info);

    void readSettings();
    void readSettings2();
    void buildFooter();

    // Unfinished-order check after the release check (order-server client).
    virtual void CheckAuftragFortsetzten();

signals:
    void OpenCartSignal(bool fortsetzen, QString lastAID, QString Warengruppe);
    void ReadHeaderSignal();
    void ReadMainSignal(QString Site);
    void AktualisiereBuchWidget(QVariantMap ArtikelMap);

public slots:
    void ReadHeader();
    // What the cart holds of an unsettled order changed: the header counts
    // anew, and a start question that waited for the settle is asked now
    // if the order waits for the customer.
    void cartHoldingChanged();
    void ReadMain(QString Site);
    void GetHTMLInternalLink(QString InternalLink);

    void WriteDebugLog(QString Typ, QString Text);
    void loadFinished(bool OK);
    void GoToStartSlot();
    void ArtikelScrollLeftEnd();
    void ArtikelScrollRightEnd();
    void ArtikelScrollOff();
    void ArtikelScroll();
    // Order-server client: reply slot of the main window's requests, and a
    // slot kept for the interface that has no behaviour.
    void handle_result(HttpRequestWorker* worker);
    void SofortGet(QVariantMap map);
    // Photos library hooks (macOS integration).
    virtual void checkPhotosLibraryAccess(QDir path);
    virtual void openPhotoKitPicker();

    // Product-line launch and cart (product catalogue and cart).
    virtual void OpenCartSlot(bool fortsetzen, QString lastAID, QString Warengruppe);
    // A confirmed transfer's order files are gone: the print page is
    // emptied only when it holds one of those orders; the header counts
    // anew.
    void cartOrdersSent(const QStringList& orderFiles);
    virtual void ReloadAID(QString AID, QString Warengruppe);
    virtual void on_pbLeft_clicked();
    virtual void on_pbRight_clicked();
    virtual void on_pbArtikelSelectAuswaehlen_clicked();
    // Article detail page: filled from the clicked tile's article map;
    // FrontBildDlgAccept takes the map back from the cover picture dialog.
    void SlotDetailMap(QVariantMap Map, QString SubGroup);
    void FrontBildDlgAccept(QVariantMap map);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Watches the window's surface for its first expose, and the article
    // page's size for the option row.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Product-line launch with (line, order id, sub-group, headline, article
    // chosen, article filter, article map).
    virtual void LaunchMultiBildEditor(QString Warengruppe, QString AID, QString SubGroup, QString Headline,
                                       bool chosen, QString ArtikelFilter, QVariantMap ArtikelMap);
    // Graphic editor launch with (line, order id, article map).
    virtual void LaunchGraphicEditor(QString Warengruppe, QString AID, QVariantMap ArtikelMap);
    // Article tiles of a line (line, order id to reopen, sub-group, headline).
    void LaunchArtikelSelect(QString Warengruppe, QString AID, QString SubGroup, QString Headline);
    // Price list dialog of the router's "preise".
    virtual void openPriceList();
    // Order-server client (cancellation of an unfinished order, instant
    // transfer check, re-login).
    void Login();
    void ParseGetAdress(QVariantMap reply);
    // The customer's "abbrechen" of the unfinished order unique: the wish is
    // kept beside the order and the cart settles it, as it settles every
    // unfinished transfer (the authorisation to release is the one the kept
    // order names).
    void StornoAuftrag(QString unique, QString authorizationId);
    // Hands the unfinished transfer to the cart to be settled without its
    // page (cancelChosen: the customer chose "abbrechen" at this start).
    void settleUnsettledOrder(bool cancelChosen);
    // The cart plugin's root, its transfer owner's signals connected once;
    // null when the plugin cannot be loaded (it said so).
    CartInterface* cartRoot();
    // The parent of the cart's windows and of its boxes without a cart.
    QWidget* cartParent() const;
    // The signals of a checkout dialog the main window listens to; each is
    // connected once, however often the dialog is handed over.
    void connectCartDialog(QObject* dialog, const QString& Warengruppe);
    void SofortPayAuftragsStatus(AuftragStatus status);
    void ParseSofortPayAuftragsStatus(QVariantMap reply);
    // Customer account dialog of the router's "benutzer" (opened without blocking).
    virtual void openUserDialog();
    // Order history dialog of the router's "history".
    virtual void openHistoryDialog();
    // Version of the running operating system for the release check.
    virtual QString systemVersion() const;

    // Loads pluginDir/<name> and casts its root object by interface id; on
    // failure shows the warning and marks the start as failed.
    QObject* loadPlugin(const QString& name);
    // Re-reads "user", "pass" and "token" of "Userdata" into the members.
    void reloadCredentials();
    // The steps of the start, in their order (see the constructor).
    void makeShellWidgets();
    void showSplash();
    void arrangeSplitters();
    void setUpOrderServer();
    void setUpContentClient();
    void setUpIdentityAndDataFolder();
    // False when a plugin the program cannot do without is missing: the
    // start ends (startFailed).
    bool loadBasePlugins();
    void prepareDataFolders();
    void buildForm();
    void readStartSettings();
    void scheduleStartWork();
    void connectCartAndStrip();
    void openStartPage();
    // The seed content: unpacked into the application data folder, on a
    // thread of its own, when the archive changed (see SeedContent).
    void installSeedContent();
    // The seed content is there (or will not come in this run): the start
    // page and the footer read it, and the content refresh may run.
    void seedContentSettled();
    // Connects strapiClient to the start page, the footer and the release
    // check.
    void connectContentClient();

    // Product-line launch helpers (MainWindowCatalogue.cpp).
    // Loads a plugin and checks its interface; on failure the warning is
    // shown, the program is asked to quit and null is returned.
    QObject* loadPluginInterface(const QString& name, const char* iid);
    // Content refresh before a launch or cart opening: at most
    // launchContentWaitMs under a wait cursor; skipped without content
    // client.
    void refreshContentForLaunch();
    // The question "Wechsel der Produktlinie"; true for "fortsetzen".
    bool askProductLineChange();
    // Folder tree and thumbnail view, loaded once; false when one is missing.
    bool prepareEditorSideColumn(bool* folderLoadedNow);
    void addFolderTrees();
    // Connects the thumbnail view's outgoing signals to `editor` alone.
    void pointThumbnailViewAt(QObject* editor);
    void clearArtikelStrip();
    void fillArtikelStrip(const QString& Warengruppe, const QString& SubGroup, const QVariantMap& fbMap,
                          const QString& preselect);
    void showOption(const QVariantMap& option, QLabel* label, QComboBox* box, const QString& earlier,
                    bool alwaysBlank);
    void buildOptionChooser(QComboBox* box, const QVariantMap& option, const QString& earlier, bool alwaysBlank);
    // The entry's name followed by its article's price as charged now.
    void showOptionPrice(QComboBox* box, int index);
    // The tiles, the option choosers and the open price list read their
    // prices again: a promotion of the price list began or ended.
    void showPricesOfNow();
    // Watches the promotions of the price list's articles (one watch for
    // every place of the window that shows their prices).
    void watchPromotions(const QList<ArtikelStruct>& articles);
    // A page was shown or the price list closed: the watch goes on while the
    // tiles' page or the price list shows prices (which are read anew), and
    // rests otherwise.
    void pricesOnScreenChanged();
    // Puts the second option below the first when the option row does not
    // fit the article page in one line, beside it again once it does.
    void arrangeOptionRow();

    // The debug log the editors put into the order files they write.
    QVariantMap debugMap;
    Ui_MainWindow* ui = nullptr;
    FolderInterface* folderInterface = nullptr;
    VorschaubildInterface* vorschaubildInterface = nullptr;
    OrderInterface* orderInterface = nullptr;
    BuchInterface* buchInterface = nullptr;
    GraphicInterface* graphicInterface = nullptr;
    PreisInterface* preisInterface = nullptr;
    ZipInterface* zipInterface = nullptr;
    // The start content being unpacked, or waiting for room; null when the
    // start ended before it (a missing plugin).
    SeedContent* seedContent = nullptr;
    // Reports the beginning and end of the price list's promotions once the
    // article tiles or the price list have shown its prices.
    PromotionWatch* promotions = nullptr;
    // The price list while it is open.
    QPointer<PreisDialog> priceList;
    QPluginLoader pluginLoader;
    std::unique_ptr<Crypto> crypto;
    QString apiKey;
    QString apiIv;
    QString tokenKey;
    QString tokenIv;
    QString apiUrl;
    QString user;
    QString pass;
    QString token;
    QDir pluginDir;
    QDir ordersDir;
    QDir dataDir;
    QDir productsDir;
    QDir productsHtmlDir;
    HeaderBar* headerBar = nullptr;
    ZelvioTextBrowser* textBrowser = nullptr;
    StrapiClient* strapiClient = nullptr;
    // How long a launch or cart opening waits for the content refresh at
    // most; the server's answers end the wait earlier.
    int launchContentWaitMs = 4000;
    QLabel* footerLabel = nullptr;
    AccordionMenu* accordionMenu = nullptr;
    ImagePane* imagePane = nullptr;
    QPushButton* pageButton = nullptr;
    QString currentAction;
    QString pendingAction;
    int pendingAuftragStatus = 0;
    OrderApiRelogin relogin;
    QSplitter* vSplitter = nullptr;
    QSplitter* hSplitter = nullptr;
    customSplashScreen* splash = nullptr;
    QString currentWarengruppe;
    bool netto = false;
    // Set while a reopen runs whose change of line the customer confirmed.
    bool lineChangeConfirmed = false;
    // The start page's read beside the GUI thread (null before the first).
    QFutureWatcherBase* startPageReading() const;

private:
    void onMenuEntry(const QString& image, const QString& action, const QString& buttonText);
    // What the start page shows, read from the content cache: the side
    // menu (damaged: its file is there but holds none), the start picture
    // of now and, when read aside, that picture decoded.
    struct StartPageRead
    {
        QList<kvstrapi::MenuNode> menu;
        bool damaged = false;
        QString picture;
        ImagePane::Picture image;
    };
    // Reads it; any thread may. withImage: the picture decoded too, and
    // fitted to the start picture's pane of paneSize.
    static StartPageRead readStartPage(bool withImage, const QSize& paneSize, qreal devicePixelRatio);
    // Reads the start page beside the GUI thread, then shows it (with the
    // footer) in one turn of the event loop, unless the start page was read
    // on the GUI thread meanwhile.
    void readStartPageAside();
    // Shows what was read: the widgets are made here.
    void showStartPage(StartPageRead read);
    // The side menu of the starter content in the seed archive, unpacked
    // once: shown while the cached menu is damaged.
    QList<kvstrapi::MenuNode> starterMenu();
    void onPageButton();
    // What the start restored of the settings (see SettingsGuard), then the
    // privacy statement.
    void showStartNotes();
    void showPrivacyStatement();
    // Accepted in the settings, or in this run (a consent that waits for its
    // write holds until the program ends).
    bool privacyStatementAccepted() const;
    // The unfinished-order check of the release check: at once when the
    // privacy statement has been accepted, else once it is.
    void startCheck();
    void runWaitingStartCheck();
    // The start's question about an unsettled order, while one waits for
    // the customer's decision; while the cart settles it, the question waits
    // until it is settled or waits for the customer again. True when the
    // customer chose to continue the order.
    bool askAboutUnsettledOrder();
    // An order set aside for the customer logged in now is offered to be
    // finished or cancelled (the cart's owner asks); true when the cart
    // opened to show its settle.
    bool offerSetAsideOrder();
    void setSplashStatus(const QString& text);
    // Runs once the window's first expose has been painted, at the latest
    // half a second after the constructor's end.
    void afterFirstShown();
    // The start's work that the first screen does not need: the content
    // refresh, once.
    void runWorkAfterShow();

    bool startFailed = false;
    // The first show seen, its first expose watched, and the first paint
    // (or the half second) passed.
    bool firstShowSeen = false;
    bool watchingFirstExpose = false;
    bool firstPaintPassed = false;
    // The content client whose start refresh waits for the first expose.
    QPointer<StrapiClient> refreshWhenShown;
    bool startCheckWaiting = false;
    bool privacyAcceptedInRun = false;
    // The window has closed: the program ends, and no start note, question
    // or statement comes up any more (a window shown then would take the
    // end back).
    bool windowClosed = false;
    bool startNotesHeldBack = false;
    bool statementHeldBack = false;
    // The start's question waits for the cart's settle of the order.
    bool startQuestionDeferred = false;
    // The cart is being opened (the content refresh before it and the cart's
    // set-up take events): a click on "Warenkorb" meanwhile opens no second.
    bool cartOpening = false;
    QString appDataPath;
    QList<kvstrapi::MenuNode> starterNodes;
    bool starterUnpacked = false;
    // The start page read aside once the start content is there, and how
    // many times the start page has been read (a read aside shows only
    // when no other came after it).
    QFutureWatcher<StartPageRead>* startPageWatcher = nullptr;
    int startPageReads = 0;
    // Below the side menu: says that the starter content stands in for a
    // damaged menu, or that the menu comes once the disk has room.
    QLabel* menuNote = nullptr;
    // The box saying that settings could not be saved, while it shows.
    // Tells the customer when settings could not be saved, and when they
    // were after all.
    SettingsBox* settingsBox = nullptr;
};
