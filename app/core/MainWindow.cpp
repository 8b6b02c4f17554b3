#include "MainWindow.h"

#include "ui_MainWindow.h"

#include "AccordionMenu.h"
#include "AccountForms.h"
#include "Authorities.h"
#include "BuchInterface.h"
#include "ContentBuilder.h"
#include "Crypto.h"
#include "FolderInterface.h"
#include "GraphicInterface.h"
#include "HeaderBar.h"
#include "ImagePane.h"
#include "KalvoraConfig.h"
#include "OrderInterface.h"
#include "PreisInterface.h"
#include "SeedContent.h"
#include "SettingsAccess.h"
#include "SettingsBox.h"
#include "SettingsFormat.h"
#include "SettingsGroupNames.h"
#include "SettingsGuard.h"
#include "ShellLogic.h"
#include "StrapiCache.h"
#include "StrapiClient.h"
#include "VorschaubildInterface.h"
#include "WebDialog.h"
#include "WholeFile.h"
#include "WorkingCopies.h"
#include "ZelvioTextBrowser.h"
#include "ZipInterface.h"
#include "customSplashScreen.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDebug>
#include <QHash>
#include <QImageReader>
#include <QPushButton>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

QString s_programDirOverride;

// The number of the start page's read a read aside carries.
constexpr char kReadNumber[] = "startPageRead";

// The seed content that the build puts beside the program.
QString seedArchivePath()
{
    return QDir::cleanPath(
        QDir(MainWindow::programDir()).absoluteFilePath(QStringLiteral("../Resources/strapi-seed.zip")));
}

QFrame* makeAccentLine(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(2);
    line->setStyleSheet(QStringLiteral("background:#f59d0e;border:none;"));
    return line;
}

} // namespace

void MainWindow::setProgramDirOverride(const QString& dir)
{
    s_programDirOverride = dir;
}

QString MainWindow::programDir()
{
    return s_programDirOverride.isEmpty() ? QCoreApplication::applicationDirPath() : s_programDirOverride;
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    // The start, step by step (each step says which of the start's steps
    // it takes).
    makeShellWidgets();
    showSplash();
    arrangeSplitters();
    setUpOrderServer();
    setUpContentClient();
    setUpIdentityAndDataFolder();
    if (!loadBasePlugins())
        return;
    prepareDataFolders();
    buildForm();
    readStartSettings();
    scheduleStartWork();
    connectCartAndStrip();
    openStartPage();
}

void MainWindow::makeShellWidgets()
{
    // 1-2: form object, helpers and the shell widgets.
    ui = new Ui_MainWindow;
    crypto = std::make_unique<Crypto>();
    headerBar = new HeaderBar(this);
    textBrowser = new ZelvioTextBrowser(this);
    accordionMenu = new AccordionMenu(this);
    imagePane = new ImagePane(this);
    pageButton = new QPushButton(this);
    strapiClient = nullptr;
    footerLabel = nullptr;
    vSplitter = new QSplitter(this);
    hSplitter = new QSplitter(this);
}

void MainWindow::showSplash()
{
    // 3: splash screen.
    splash = new customSplashScreen(QPixmap(QStringLiteral(":/icons/zv_logo_splash.png")));
    splash->setMessageRect(QRect(23, 111, 257, 22), Qt::AlignCenter);
    QPalette splashPalette = splash->palette();
    splashPalette.setBrush(QPalette::All, QPalette::Window, Qt::white);
    splash->setPalette(splashPalette);
    QFont splashFont(QStringLiteral("Helvetica"));
    splashFont.setWeight(QFont::Bold);
    splashFont.setPixelSize(11);
    splash->setFont(splashFont);
    splash->show();
    setSplashStatus(tr("laden der Anwendung…"));
    QCoreApplication::processEvents();
}

void MainWindow::arrangeSplitters()
{
    // 4-5: sizes and splitters.
    setMinimumHeight(650);
    setMinimumWidth(850);
    vSplitter->setOrientation(Qt::Vertical);
    vSplitter->setChildrenCollapsible(false);
    vSplitter->setHandleWidth(4);
    hSplitter->setOrientation(Qt::Horizontal);
    hSplitter->setChildrenCollapsible(false);
    hSplitter->setHandleWidth(4);
}

void MainWindow::setUpOrderServer()
{
    // 6-7: order-server state and key material.
    pendingAction.clear();
    pendingAuftragStatus = 0;
    tokenKey = QStringLiteral(KV_TOKEN_KEY);
    tokenIv = QStringLiteral(KV_TOKEN_IV);
    apiUrl = OrderApiEndpoint::url(false);
    apiKey = QStringLiteral(KV_ORDERAPI_KEY);
    apiIv = QStringLiteral(KV_ORDERAPI_IV);
}

void MainWindow::setUpContentClient()
{
    // 8-10: content client and its connections.
    const QString contentToken = crypto->decryptAES(QStringLiteral(KV_CONTENT_TOKEN_ENC), tokenKey, tokenIv);
    strapiClient = new StrapiClient(QStringLiteral("https://%1/api").arg(QStringLiteral(KV_CONTENT_HOST)),
                                    contentToken, this);
    strapiClient->platform = QStringLiteral("mac");
    textBrowser->setStyleSheet(
        QStringLiteral("QTextBrowser{background:palette(window);color:palette(text);border:none;}"));
    connectContentClient();
    settingsBox = new SettingsBox(this);
    // The groups the window and its account dialogs write. Outside a group
    // the window keeps one note of its own: where its data folder lies.
    kvsettings::nameGroup(QStringLiteral("MainWindow"), tr("Ihre Zustimmung zur Datenschutzerklärung"));
    kvsettings::nameGroup(QString(), tr("der Ordner der Programmdaten (vom Programm selbst vermerkt)"));
    AccountForms::nameSettingsGroups();
    connect(headerBar, &HeaderBar::linkActivated, this, &MainWindow::GetHTMLInternalLink);
    connect(accordionMenu, &AccordionMenu::entryActivated, this, &MainWindow::onMenuEntry);
    connect(pageButton, &QPushButton::clicked, this, &MainWindow::onPageButton);
}

void MainWindow::setUpIdentityAndDataFolder()
{
    // 11-13: icon, identity, application data folder.
    setWindowIcon(QIcon(QStringLiteral(":/logo2.ico")));
    QCoreApplication::setOrganizationName(QStringLiteral("Brisoma"));
    QCoreApplication::setOrganizationDomain(QStringLiteral(KV_ORG_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("KalvoraV5"));
    appDataPath = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir appData(appDataPath);
    if (!appData.exists())
        appData.mkpath(QStringLiteral("."));
}

bool MainWindow::loadBasePlugins()
{
    // 14-15: the price and zip plugins; a missing one ends the start.
    pluginDir = QDir(programDir());
    pluginDir.cd(QStringLiteral("plugins"));
    preisInterface = qobject_cast<PreisInterface*>(loadPlugin(QStringLiteral("tarifix")));
    if (startFailed)
        return false;
    zipInterface = qobject_cast<ZipInterface*>(loadPlugin(QStringLiteral("packix")));
    if (startFailed)
        return false;
    return true;
}

void MainWindow::prepareDataFolders()
{
    // 16-21: data folders, working folders and the seed content.
    const QDir appData(appDataPath);
    ordersDir = QDir(appDataPath);
    if (!ordersDir.exists(QStringLiteral("Orders")))
        ordersDir.mkdir(QStringLiteral("Orders"));
    ordersDir.setPath(appData.filePath(QStringLiteral("Orders")));
    dataDir = QDir(appDataPath);
    if (!dataDir.exists(QStringLiteral("Data")))
        dataDir.mkdir(QStringLiteral("Data"));
    dataDir.setPath(appData.filePath(QStringLiteral("Data")));
    // The data folder is this program's alone (the start holds its lock,
    // see ProfileLock) and no editor is open yet: what the working folders
    // hold, and a working copy no order file names, is left from pictures
    // removed or pages closed before.
    Shell::emptyWorkFolder(appData.filePath(QStringLiteral("tmp")));
    Shell::emptyWorkFolder(appData.filePath(QStringLiteral("Sides")));
    workingcopies::sweep();
    const QString bigThumbnails = appData.filePath(QStringLiteral("BigThumbnails"));
    productsDir = QDir(appDataPath);
    productsDir.cd(QStringLiteral("Products"));
    productsHtmlDir = QDir(appDataPath);
    if (productsHtmlDir.cd(QStringLiteral("Products")))
        productsHtmlDir.cd(QStringLiteral("html"));
    installSeedContent();
    Shell::emptyWorkFolder(bigThumbnails);
}

void MainWindow::buildForm()
{
    // 22-25: form and layout.
    connect(this, &MainWindow::ReadHeaderSignal, this, &MainWindow::ReadHeader);
    connect(this, &MainWindow::ReadMainSignal, this, &MainWindow::ReadMain);
    ui->setupUi(this);
    ui->statusBar->hide();
    ui->menuBar->hide();
    ui->mainVerticalLayout->setContentsMargins(0, 0, 0, 0);
    ui->mainVerticalLayout->setSpacing(0);
    headerBar->setLogo(QStringLiteral(":/icons/zv_logo.svg"));
    emit ReadHeaderSignal();

    ui->mainVerticalLayout->insertWidget(0, makeAccentLine(this));
    ui->mainVerticalLayout->insertWidget(0, headerBar);

    auto* menuColumn = new QWidget(ui->Startseite);
    menuColumn->setFixedWidth(238);
    auto* menuLayout = new QVBoxLayout(menuColumn);
    menuLayout->setContentsMargins(4, 4, 4, 4);
    menuLayout->addWidget(accordionMenu);
    menuNote = new QLabel(menuColumn);
    menuNote->setObjectName(QStringLiteral("menuNote"));
    menuNote->setWordWrap(true);
    menuNote->setContentsMargins(6, 6, 6, 6);
    menuNote->setStyleSheet(QStringLiteral("color: #4a4a4a; font-family: Verdana, Geneva, sans-serif; font-size: 11px;"));
    menuNote->hide();
    menuLayout->addWidget(menuNote);
    menuLayout->addStretch(1);
    auto* shadow = new QGraphicsDropShadowEffect(menuColumn);
    shadow->setBlurRadius(16);
    shadow->setColor(QColor(0, 0, 0, 70));
    shadow->setOffset(0, 4);
    menuColumn->setGraphicsEffect(shadow);

    auto* pictureColumn = new QWidget(ui->Startseite);
    auto* pictureLayout = new QVBoxLayout(pictureColumn);
    pictureLayout->setContentsMargins(6, 6, 6, 6);
    pictureLayout->setSpacing(6);
    pictureLayout->addWidget(imagePane, 1);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    buttonRow->addWidget(pageButton);
    pictureLayout->addLayout(buttonRow);
    pageButton->setText(tr("Bilder bestellen"));
    pageButton->setCursor(Qt::PointingHandCursor);
    QFont buttonFont = pageButton->font();
    buttonFont.setWeight(QFont::Bold);
    pageButton->setFont(buttonFont);
    pageButton->setMinimumHeight(38);
    pageButton->hide();

    auto* startLayout = new QHBoxLayout(ui->Startseite);
    startLayout->setContentsMargins(10, 10, 10, 10);
    startLayout->setSpacing(8);
    startLayout->addWidget(menuColumn, 0, Qt::AlignTop);
    startLayout->addWidget(pictureColumn, 1);
    ui->stackedWidget_2->setCurrentIndex(0);

    ui->ArtikelDetailLayout->insertWidget(ui->ArtikelDetailLayout->count() - 1, textBrowser);

    QMenu* photosMenu = ui->menuBar->addMenu(tr("Fotos"));
    QAction* photosImport = photosMenu->addAction(tr("Aus Fotos-Mediathek …"));
    connect(photosImport, &QAction::triggered, this, &MainWindow::openPhotoKitPicker);
}

void MainWindow::readStartSettings()
{
    // 26-30: settings, credentials, footer.
    readSettings();
    setSplashStatus(tr("Artikelliste aktualisieren…"));
    QCoreApplication::processEvents();
    if (preisInterface)
        preisInterface->SetUserdata(user, pass, token);
    netto = kvsettings::Settings().value(QStringLiteral("Userdata/netto"), false).toBool();
    ui->mainVerticalLayout->addWidget(makeAccentLine(this));
    buildFooter();
}

void MainWindow::scheduleStartWork()
{
    // 31-36: content refresh, remaining state, title, detail controls.
    // Its requests and answers are not needed for the first screen, which
    // the cache fills: it starts once the window has been shown and painted
    // (a window shown maximised while it was built is painted whole first),
    // and half a second after this point when the window is not on screen
    // by then (not shown yet, or covered).
    refreshWhenShown = strapiClient;
    if (firstPaintPassed)
        QTimer::singleShot(0, this, &MainWindow::runWorkAfterShow);
    // While the start content is unpacked the refresh waits for it anyway:
    // the half second then counts from when it is there.
    if (!seedContent || !seedContent->pending())
        QTimer::singleShot(500, this, &MainWindow::afterFirstShown);
    folderInterface = nullptr;
    vorschaubildInterface = nullptr;
    orderInterface = nullptr;
    buchInterface = nullptr;
    graphicInterface = nullptr;
    // Written only when it changed: a later start writes no settings file.
    kvsettings::Settings settings;
    if (settings.value(QStringLiteral("AppData")).toString() != appDataPath)
        settings.setValue(QStringLiteral("AppData"), appDataPath);
    QString title = QStringLiteral("KalvoraV5 - Version: ") + QCoreApplication::applicationVersion();
    if (settings.value(QStringLiteral("Debug/PaymentTestmode"), false).toBool())
        title += QStringLiteral("   ***  ZAHLUNGS-TESTMODUS  ***");
    setWindowTitle(title);
    currentWarengruppe.clear();
    ui->pbArtikelSelectAuswaehlen->setEnabled(false);
    ui->cbOption->hide();
    ui->lbOption->hide();
    ui->cbOption2->hide();
    ui->lbOption2->hide();
    // The option row follows the article page's width.
    ui->ArtikelAuswahl->installEventFilter(this);
}

void MainWindow::connectCartAndStrip()
{
    // 37: cart and the tile strip's arrows (the strip offers the signals
    // once it is the article strip widget).
    connect(this, &MainWindow::OpenCartSignal, this, &MainWindow::OpenCartSlot);
    QWidget* strip = ui->ArtikelscrollArea;
    const QMetaObject* stripMeta = strip->metaObject();
    const struct
    {
        const char* signal;
        const char* slot;
    } stripConnections[] = {
        {SIGNAL(ScrollLeftEnd()), SLOT(ArtikelScrollLeftEnd())},
        {SIGNAL(ScrollRightEnd()), SLOT(ArtikelScrollRightEnd())},
        {SIGNAL(ScrollOff()), SLOT(ArtikelScrollOff())},
        {SIGNAL(ScrollCenter()), SLOT(ArtikelScroll())},
    };
    for (const auto& c : stripConnections) {
        if (stripMeta->indexOfSignal(QMetaObject::normalizedSignature(c.signal + 1).constData()) >= 0)
            connect(strip, c.signal, this, c.slot);
    }
}

void MainWindow::openStartPage()
{
    // 38-40: start page, splash, privacy statement.
    // While the start content is unpacked, its end reads the start page.
    if (!seedContent || !seedContent->pending())
        emit ReadMainSignal(QStringLiteral("foto.html"));
    splash->close();
    QTimer::singleShot(800, this, &MainWindow::showStartNotes);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Shown again (a later start brought it back before the end): the
    // program goes on, with what its close held back.
    if (windowClosed) {
        windowClosed = false;
        if (std::exchange(startNotesHeldBack, false))
            QTimer::singleShot(0, this, &MainWindow::showStartNotes);
        else if (std::exchange(statementHeldBack, false))
            QTimer::singleShot(0, this, &MainWindow::showPrivacyStatement);
    }
    if (firstShowSeen)
        return;
    firstShowSeen = true;
    // The window's surface exists now; its first expose is painted before
    // queued work runs.
    if (QWindow* surface = windowHandle()) {
        watchingFirstExpose = true;
        surface->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The option row below the article's description follows the page's width.
    if (watched == ui->ArtikelAuswahl && event->type() == QEvent::Resize)
        arrangeOptionRow();
    if (watchingFirstExpose && event->type() == QEvent::Expose && watched == windowHandle()
        && windowHandle()->isExposed()) {
        watchingFirstExpose = false;
        windowHandle()->removeEventFilter(this);
        QTimer::singleShot(0, this, &MainWindow::afterFirstShown);
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::afterFirstShown()
{
    if (firstPaintPassed)
        return;
    firstPaintPassed = true;
    if (watchingFirstExpose) {
        watchingFirstExpose = false;
        if (QWindow* surface = windowHandle())
            surface->removeEventFilter(this);
    }
    runWorkAfterShow();
}

void MainWindow::runWorkAfterShow()
{
    // The refresh writes into the content cache: not while the start content
    // is unpacked into it or waits for room (it comes when that settles).
    if (seedContent && seedContent->pending())
        return;
    if (refreshWhenShown) {
        StrapiClient* client = refreshWhenShown;
        refreshWhenShown = nullptr;
        // The authorities that the start named are read now, beside the GUI
        // thread; the refresh's requests go out once Qt trusts them.
        Authorities::whenRead(client, [client] { client->refreshAll(false); });
    }
}

void MainWindow::setSplashStatus(const QString& text)
{
    if (splash)
        splash->showStatusMessage(text, Qt::black);
}

QObject* MainWindow::loadPlugin(const QString& name)
{
    pluginLoader.setFileName(pluginDir.absoluteFilePath(name));
    QObject* root = pluginLoader.instance();
    if (root)
        return root;
    QMessageBox box(QMessageBox::Warning, tr("Fehler"),
                    name + tr(" Plugin konnte nicht geladen werden. ") + pluginLoader.errorString(),
                    QMessageBox::Ok, this);
    box.exec();
    startFailed = true;
    if (splash)
        splash->close();
    return nullptr;
}

void MainWindow::installSeedContent()
{
    seedContent = new SeedContent(zipInterface, seedArchivePath(), appDataPath,
                                  dataDir.filePath(QStringLiteral("seed_install.info")), this);
    connect(seedContent, &SeedContent::settled, this, &MainWindow::seedContentSettled);
    // The side menu says why it is empty.
    connect(seedContent, &SeedContent::waitingForRoom, this, [this]() { ReadMain(QString()); });
    seedContent->start();
    if (seedContent->pending())
        setSplashStatus(tr("Inhalte werden vorbereitet…"));
}

void MainWindow::seedContentSettled()
{
    // The constructor left the start page to this (or reads it itself when
    // this comes before the page is built: the menu's note is made with it).
    if (menuNote)
        readStartPageAside();
    // The refresh waited: it would have written into the content being
    // unpacked. It starts from the event loop, as after the first paint, or
    // half a second from now when the window is not on screen by then.
    if (firstPaintPassed)
        QTimer::singleShot(0, this, &MainWindow::runWorkAfterShow);
    else
        QTimer::singleShot(500, this, &MainWindow::afterFirstShown);
}

void MainWindow::connectContentClient()
{
    connect(strapiClient, &StrapiClient::menuUpdated, this, [this]() { ReadMain(QString()); });
    connect(strapiClient, &StrapiClient::settingsUpdated, this, &MainWindow::buildFooter);
    connect(strapiClient, &StrapiClient::releaseReady, this, &MainWindow::applyRelease);
    // The menu is rebuilt when its file arrives, often before the pictures
    // that the same refresh downloads: once those have arrived, the start
    // page is read again.
    StrapiClient* client = strapiClient;
    auto shownMedia = std::make_shared<int>(client->storedMediaCount());
    connect(client, &StrapiClient::refreshFinished, this, [this, client, shownMedia]() {
        if (client->storedMediaCount() == *shownMedia)
            return;
        *shownMedia = client->storedMediaCount();
        ReadMain(QString());
    });
}

void MainWindow::showStartNotes()
{
    // A window shown now would keep the ending program from its end (Qt
    // takes it back when another window shows).
    if (windowClosed) {
        startNotesHeldBack = true;
        return;
    }
    SettingsGuard* guard = SettingsGuard::instance(false);
    const bool cameBack = guard && guard->noteTellsRestored();
    const QString restored = guard ? guard->takeRestoreNote() : QString();
    if (!restored.isEmpty()) {
        QMessageBox box(QMessageBox::Information,
                        cameBack ? tr("Einstellungen wiederhergestellt") : tr("Einstellungen unvollständig"), restored,
                        QMessageBox::Ok, this);
        box.exec();
    }
    settingsBox->tellUnwritableAtStart();
    // The statement, modal over the window, would keep the customer from
    // the warning's button (and hide it): it comes once the warning is
    // closed.
    if (QMessageBox* warning = settingsBox->openBox()) {
        connect(warning, &QDialog::finished, this, &MainWindow::showPrivacyStatement, Qt::QueuedConnection);
        return;
    }
    showPrivacyStatement();
}

void MainWindow::showPrivacyStatement()
{
    if (privacyStatementAccepted())
        return;
    if (windowClosed) {
        statementHeldBack = true;
        return;
    }
    const kvstrapi::InfoPage page = StrapiCache::page(QStringLiteral("datenschutz"));
    QString html = page.valid ? page.html
                              : tr("<p>Bitte stellen Sie eine Internetverbindung her und starten Sie die Software "
                                   "neu, um die Datenschutzerkl&auml;rung anzuzeigen.</p>");
    // Without its data folder the program keeps no content at all, whatever
    // the connection: the folder is the cause.
    if (!page.valid && !QFileInfo(appDataPath).isDir())
        html = tr("<p>Die Datenschutzerkl&auml;rung kann nicht angezeigt werden: Der Ordner f&uuml;r die Daten des "
                  "Programms (%1) kann nicht angelegt werden. Bitte pr&uuml;fen Sie, ob Sie dort schreiben d&uuml;rfen "
                  "und ob an seiner Stelle eine Datei liegt, und starten Sie die Software dann neu.</p>")
                   .arg(QDir::toNativeSeparators(appDataPath).toHtmlEscaped());
    auto* dialog = new WebDialog(this, html, tr("Datenschutzerklärung"), false, true, true, true);
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &WebDialog::privacyAccepted, this, [this]() { privacyAcceptedInRun = true; });
    // A start check that waited for the statement runs once it is gone.
    connect(dialog, &WebDialog::privacyAccepted, this, &MainWindow::runWaitingStartCheck, Qt::QueuedConnection);
    dialog->open();
}

bool MainWindow::privacyStatementAccepted() const
{
    return privacyAcceptedInRun || kvsettings::Settings().value(QStringLiteral("MainWindow/Datenschutzerklaerung"), false).toBool();
}

void MainWindow::startCheck()
{
    // The privacy statement comes first: while it is due or open, a question
    // about an unfinished order would lie under it and take no input.
    if (!privacyStatementAccepted()) {
        startCheckWaiting = true;
        return;
    }
    CheckAuftragFortsetzten();
}

void MainWindow::runWaitingStartCheck()
{
    if (windowClosed || !startCheckWaiting)
        return;
    startCheckWaiting = false;
    CheckAuftragFortsetzten();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (vorschaubildInterface)
        vorschaubildInterface->CloseEvent(event);
    if (orderInterface)
        orderInterface->CancelThumbThread();
    if (buchInterface)
        buchInterface->CancelThumbThread();
    event->accept();
    windowClosed = true;
}

// ---- header, start page, footer, settings ----------------------------------

void MainWindow::ReadHeader()
{
    headerBar->setCartCount(Shell::countOrderFiles(ordersDir));
}

void MainWindow::ReadMain(QString Site)
{
    Q_UNUSED(Site)
    showStartPage(readStartPage(false, QSize(), 1.0));
}

MainWindow::StartPageRead MainWindow::readStartPage(bool withImage, const QSize& paneSize, qreal devicePixelRatio)
{
    StartPageRead read;
    // A damaged menu file (cut off by a crash or a full disk) is told by
    // the reader.
    read.menu = StrapiCache::menu(&read.damaged);
    // The picture of the current period; when that one cannot be shown (its
    // download failed or its file is gone) the standard picture. Each is
    // opened once: what is looked at is what is shown.
    const QString current = StrapiCache::mediaPath(StrapiCache::startbild());
    const QString standard = StrapiCache::mediaPath(StrapiCache::standardStartbild());
    QStringList candidates{current};
    if (standard != current)
        candidates.append(standard);
    for (const QString& path : std::as_const(candidates)) {
        if (path.isEmpty())
            continue;
        QImageReader reader(path);
        if (!reader.canRead())
            continue;
        read.picture = path;
        if (withImage)
            read.image = ImagePane::read(reader, paneSize, devicePixelRatio);
        break;
    }
    return read;
}

void MainWindow::readStartPageAside()
{
    if (!startPageWatcher) {
        startPageWatcher = new QFutureWatcher<StartPageRead>(this);
        connect(startPageWatcher, &QFutureWatcherBase::finished, this, [this]() {
            // A start page read on the GUI thread since (a renewed menu)
            // is newer than this one.
            if (startPageWatcher->property(kReadNumber).toInt() == startPageReads)
                showStartPage(startPageWatcher->result());
            buildFooter();
        });
    }
    startPageWatcher->setProperty(kReadNumber, ++startPageReads);
    // The files, the start picture's decoding included, are read on Qt's
    // pool (not the picture work's, which waits behind a busy GUI thread):
    // only the widgets are made on the GUI thread.
    startPageWatcher->setFuture(QtConcurrent::run(
        [size = imagePane->size(), ratio = imagePane->devicePixelRatioF()] { return readStartPage(true, size, ratio); }));
}

QFutureWatcherBase* MainWindow::startPageReading() const
{
    return startPageWatcher;
}

void MainWindow::showStartPage(StartPageRead read)
{
    // A read of its own on the GUI thread: a start page read aside before
    // it shows nothing older over it.
    ++startPageReads;
    // While the start content is unpacked, the zip plugin is busy with it;
    // its end reads the start page again. A damaged menu gives way to the
    // starter content until the content server sends the menu again.
    const bool seedPending = seedContent && seedContent->pending();
    const bool damaged = read.damaged;
    QList<kvstrapi::MenuNode> menu = std::move(read.menu);
    if (damaged && !seedPending)
        menu = starterMenu();
    const bool noRoom = menu.isEmpty() && seedContent && seedContent->state() == SeedContent::State::WaitingForRoom;
    if (menuNote) {
        menuNote->setText(noRoom ? tr("Auf dem Datenträger ist kein Platz für die Startinhalte frei. Das Menü "
                                      "erscheint, sobald wieder Platz ist.")
                          : !damaged ? QString()
                          : menu.isEmpty()
                              ? tr("Das gespeicherte Menü ist beschädigt. Bitte prüfen Sie Ihre Internetverbindung, "
                                   "damit das Menü neu geladen werden kann.")
                              : tr("Das gespeicherte Menü ist beschädigt; es werden die mitgelieferten Startinhalte "
                                   "angezeigt. Bitte prüfen Sie Ihre Internetverbindung, damit das aktuelle Menü "
                                   "geladen werden kann."));
        menuNote->setVisible(damaged || noRoom);
    }

    QList<AccordionMenu::Group> groups;
    // A group or entry whose new picture is named but not yet downloaded
    // keeps the picture it had until the refresh has brought the new one
    // (the refresh reads the start page again then): chosen now or before,
    // it shows that one rather than an empty pane.
    QHash<int, QString> shownPictures;
    for (const AccordionMenu::Group& group : accordionMenu->groups()) {
        shownPictures.insert(group.id, group.image);
        for (const AccordionMenu::Entry& entry : group.entries)
            shownPictures.insert(entry.id, entry.image);
    }
    const auto picture = [&shownPictures](const kvstrapi::MenuNode& node) {
        const QString path = StrapiCache::mediaPath(node.bild);
        if (!path.isEmpty() || node.bild.isEmpty() || node.id == 0)
            return path;
        const QString shown = shownPictures.value(node.id);
        return !shown.isEmpty() && QFileInfo::exists(shown) ? shown : path;
    };
    for (const kvstrapi::MenuNode& node : menu) {
        AccordionMenu::Group group;
        group.title = node.titel;
        group.image = picture(node);
        group.action = node.aktion;
        group.buttonText = node.buttontext;
        group.id = node.id;
        for (const kvstrapi::MenuNode& child : node.children)
            group.entries.append({child.titel, picture(child), child.aktion, child.buttontext, child.id});
        groups.append(group);
    }
    // Only what changed is built anew; the customer's place survives a
    // renewed menu while its header or entry is still there, shown with its
    // values as they are now.
    accordionMenu->setGroups(groups);
    AccordionMenu::Entry chosen;
    if (accordionMenu->chosen(&chosen)) {
        onMenuEntry(chosen.image, chosen.action, chosen.buttonText);
        return;
    }

    if (!read.picture.isEmpty() && !read.image.image.isNull())
        imagePane->setImage(read.picture, read.image);
    else if (!read.picture.isEmpty())
        imagePane->setImage(read.picture);
    else if (!groups.isEmpty() && !groups.first().image.isEmpty())
        imagePane->setImage(groups.first().image);
    else
        imagePane->clear();

    currentAction.clear();
    pageButton->hide();
}

QList<kvstrapi::MenuNode> MainWindow::starterMenu()
{
    if (!starterUnpacked) {
        starterUnpacked = true;
        QTemporaryDir unpacked;
        const QString archive = seedArchivePath();
        if (zipInterface && unpacked.isValid() && QFileInfo::exists(archive)
            && zipInterface->UnzipFile(archive, unpacked.path(), false))
            starterNodes = ContentBuilder::menuOfCopy(unpacked.filePath(QStringLiteral("cache/strapi")),
                                                      StrapiCache::dir());
        else
            qWarning() << "Startinhalte: Menü nicht lesbar aus" << archive;
    }
    return starterNodes;
}

void MainWindow::onMenuEntry(const QString& image, const QString& action, const QString& buttonText)
{
    if (!image.isEmpty())
        imagePane->setImage(image);
    else
        imagePane->clear();
    currentAction = action;
    pageButton->setText(buttonText.isEmpty() ? tr("Bilder bestellen") : buttonText);
    pageButton->setVisible(!action.isEmpty());
}

void MainWindow::onPageButton()
{
    bool isWeb = false;
    const QString target = Shell::pageButtonTarget(currentAction, &isWeb);
    if (target.isEmpty())
        return;
    if (isWeb) {
        if (Shell::isOpenableWebAddress(target))
            QDesktopServices::openUrl(QUrl::fromUserInput(target));
        else
            qWarning() << "Adresse ohne https wird nicht geoeffnet:" << target;
        return;
    }
    GetHTMLInternalLink(target);
}

void MainWindow::buildFooter()
{
    const QString text = Shell::footerHtml(StrapiCache::settings().footerText, netto);
    if (!footerLabel) {
        auto* bar = new QWidget(this);
        bar->setObjectName(QStringLiteral("footerBar"));
        bar->setFixedHeight(22);
        bar->setAttribute(Qt::WA_StyledBackground, true);
        bar->setStyleSheet(QStringLiteral(
            "#footerBar { background: palette(window); }"
            "QLabel { color: palette(text); font-family: Verdana, Geneva, sans-serif; font-size: 11px; }"
            "QLabel a { color: #2e9bd6; text-decoration: none; }"));
        auto* layout = new QHBoxLayout(bar);
        layout->setContentsMargins(10, 0, 10, 0);
        layout->setSpacing(6);

        footerLabel = new QLabel(bar);
        footerLabel->setObjectName(QStringLiteral("footerLabel"));
        footerLabel->setTextFormat(Qt::RichText);
        footerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                             | Qt::LinksAccessibleByKeyboard);
        footerLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        connect(footerLabel, &QLabel::linkActivated, this, &MainWindow::GetHTMLInternalLink);
        layout->addWidget(footerLabel);
        layout->addStretch(1);

        auto* links = new QLabel(bar);
        links->setObjectName(QStringLiteral("footerLinks"));
        links->setTextFormat(Qt::RichText);
        links->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse
                                       | Qt::LinksAccessibleByKeyboard);
        links->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        links->setText(Shell::footerLinksHtml());
        connect(links, &QLabel::linkActivated, this, &MainWindow::GetHTMLInternalLink);
        layout->addWidget(links);

        ui->mainVerticalLayout->addWidget(bar);
    }
    footerLabel->setText(text);
}

void MainWindow::readSettings()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    resize(settings.value(QStringLiteral("size"), QSize(400, 400)).toSize());
    move(settings.value(QStringLiteral("pos"), QPoint(200, 200)).toPoint());
    if (settings.value(QStringLiteral("maximized"), false).toBool())
        showMaximized();
    settings.endGroup();

    reloadCredentials();

    if (settings.value(QStringLiteral("Debug/Testserver"), QStringLiteral("false")).toBool())
        apiUrl = OrderApiEndpoint::url(true);
}

void MainWindow::reloadCredentials()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("Userdata"));
    user = settings.value(QStringLiteral("user"), QString()).toString();
    pass = settings.value(QStringLiteral("pass"), QString()).toString();
    token = settings.value(QStringLiteral("token"), QString()).toString();
    settings.endGroup();
    if (!user.isEmpty() && !pass.isEmpty()) {
        user = crypto->encryptAES(crypto->decryptAES(user, tokenKey, tokenIv), apiKey, apiIv);
        pass = crypto->encryptAES(crypto->decryptAES(pass, tokenKey, tokenIv), apiKey, apiIv);
    }
    if (!token.isEmpty())
        token = crypto->decryptAES(token, tokenKey, tokenIv);
}

void MainWindow::readSettings2()
{
    kvsettings::Settings settings;
    settings.beginGroup(QStringLiteral("MainWindow"));
    const QVariantList first = settings.value(QStringLiteral("splitter")).toList();
    const QVariantList second = settings.value(QStringLiteral("splitter2")).toList();
    settings.endGroup();
    const auto toSizes = [](const QVariantList& list) {
        QList<int> sizes;
        for (const QVariant& value : list)
            sizes.append(value.toInt());
        return sizes;
    };
    if (first.size() >= 2)
        vSplitter->setSizes(toSizes(first));
    if (second.size() >= 2)
        hSplitter->setSizes(toSizes(second));
}

// ---- internal links --------------------------------------------------------

void MainWindow::GetHTMLInternalLink(QString InternalLink)
{
    const Shell::InternalLink link = Shell::parseInternalLink(InternalLink);
    const QString& name = link.name;

    static const QHash<QString, QString> productLines = {
        {QStringLiteral("fotobestellung"), QStringLiteral("BILD")},
        {QStringLiteral("setbestellung"), QStringLiteral("SET")},
        {QStringLiteral("wandbildbestellung"), QStringLiteral("WALL")},
        {QStringLiteral("fotogeschenke"), QStringLiteral("GIFT")},
        {QStringLiteral("fotobuch"), QStringLiteral("BUCH")},
    };

    if (name == QLatin1String("leer"))
        return;
    if (name == QLatin1String("warenkorb")) {
        if (Shell::countOrderFiles(ordersDir) > 0) {
            emit OpenCartSignal(false, QString(), QStringLiteral("START"));
        } else {
            QMessageBox box(QMessageBox::Information, tr("Hinweis"), tr("Der Warenkorb ist leer!"),
                            QMessageBox::Ok, this);
            box.exec();
        }
        return;
    }
    if (name == QLatin1String("startseite")) {
        ui->stackedWidget_2->setCurrentIndex(0);
        return;
    }
    if (productLines.contains(name)) {
        LaunchMultiBildEditor(productLines.value(name), QString(), link.first, link.second, false, QString(),
                              QVariantMap());
        return;
    }
    if (name == QLatin1String("impressum") || name == QLatin1String("agb") || name == QLatin1String("datenschutz")
        || name == QLatin1String("kontakt")) {
        openInfoDialog(name);
        return;
    }
    if (name == QLatin1String("preise")) {
        openPriceList();
        return;
    }
    if (name == QLatin1String("benutzer")) {
        openUserDialog();
        reloadCredentials();
        return;
    }
    if (name == QLatin1String("history")) {
        openHistoryDialog();
        return;
    }
    if (name == QLatin1String("hilfe"))
        openHelpDialog();
}

// ---- release check, help and info pages ------------------------------------

QString MainWindow::systemVersion() const
{
    return QSysInfo::productVersion();
}

void MainWindow::applyRelease(const kvstrapi::ReleaseInfo& info)
{
    // The content's answer after the window closed: the program ends, and
    // asks nothing more.
    if (windowClosed)
        return;
    switch (Shell::decideRelease(info, QCoreApplication::applicationVersion(), systemVersion())) {
    case Shell::ReleaseDecision::NoRelease:
    case Shell::ReleaseDecision::OsTooOld:
    case Shell::ReleaseDecision::NotNewer:
        startCheck();
        return;
    case Shell::ReleaseDecision::MissingDownloadUrl:
    case Shell::ReleaseDecision::MissingSignature:
        qWarning().noquote() << "applyRelease: mac-Release" << QStringLiteral("\"%1\"").arg(info.version)
                             << "ist Aktiv, aber ohne"
                             << (info.downloadUrl.isEmpty() ? "DownloadURL" : "EdSignature")
                             << "- kein Update angeboten (Appcast wuerde den Eintrag ueberspringen).";
        startCheck();
        return;
    case Shell::ReleaseDecision::OfferUpdate:
        break;
    }
    QVariantMap map;
    map.insert(QStringLiteral("VER_FILEVERSION"), info.version);
    map.insert(QStringLiteral("VER_FILEVERSIONCURRENT"), QCoreApplication::applicationVersion());
    map.insert(QStringLiteral("html"), info.changelogHtml);
    map.insert(QStringLiteral("INSTALLER"), info.downloadUrl);
    StartUpdate(map);
}

void MainWindow::openInfoDialog(const QString& page)
{
    QString html;
    QString title;
    if (page == QLatin1String("kontakt")) {
        html = StrapiCache::settings().hotlineHtml;
        title = tr("Kontakt");
    } else {
        const kvstrapi::InfoPage info = StrapiCache::page(page);
        html = info.valid ? info.html : QString();
        title = info.titel.isEmpty() ? page : info.titel;
    }
    if (html.isEmpty())
        html = tr("<h2>%1</h2><p>Dieser Inhalt ist zurzeit nicht verf&uuml;gbar. Bitte pr&uuml;fen Sie Ihre "
                  "Internetverbindung.</p>")
                   .arg(title);
    const bool save = page == QLatin1String("datenschutz") || page == QLatin1String("agb");
    auto* dialog = new WebDialog(this, html, title, true, save, false, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void MainWindow::openHelpDialog()
{
    const QString html = Shell::helpDocument(StrapiCache::help());
    auto* dialog = new WebDialog(this, html, tr("Hilfe  - Programmversion: ") + QCoreApplication::applicationVersion(),
                                 true, true, false, false);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

// ---- debug log and page returns --------------------------------------------

void MainWindow::WriteDebugLog(QString Typ, QString Text)
{
    const QVariant stored = debugMap.value(QStringLiteral("DebugLog"));
    QVariantList list = stored.isValid() ? stored.toList() : QVariantList();
    QVariantMap entry;
    entry.insert(Typ, Text);
    list.append(entry);
    debugMap.insert(QStringLiteral("DebugLog"), list);
}

void MainWindow::loadFinished(bool OK)
{
    Q_UNUSED(OK)
}

void MainWindow::GoToStartSlot()
{
    ui->stackedWidget_2->setCurrentIndex(0);
}

void MainWindow::ArtikelScrollLeftEnd()
{
    ui->pbLeft->setEnabled(false);
    ui->pbRight->setEnabled(true);
}

void MainWindow::ArtikelScrollRightEnd()
{
    ui->pbLeft->setEnabled(true);
    ui->pbRight->setEnabled(false);
}

void MainWindow::ArtikelScrollOff()
{
    ui->pbLeft->setEnabled(false);
    ui->pbRight->setEnabled(false);
}

void MainWindow::ArtikelScroll()
{
    ui->pbLeft->setEnabled(true);
    ui->pbRight->setEnabled(true);
}
