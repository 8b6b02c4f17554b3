// The main window's hooks into the macOS integration: the Photos access box
// with its settings links, the picker for folders inside a library package,
// the import into the thumbnail view, and the update offer of the release
// check.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "MacPhotos.h"
#include "MainWindow.h"
#include "PhotosPickerDialog.h"
#include "PhotosTestLibrary.h"
#include "PicturePool.h"
#include "StrapiRecords.h"
#include "UpdateDialog.h"
#include "VorschaubildInterface.h"

#include <QDesktopServices>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

using kvtest::PhotosTestLibrary;

namespace {

// Records the system-settings links the window opens.
class SettingsLinks : public QObject
{
    Q_OBJECT

public:
    // The handler is registered by slot name and for the whole process, so a rename of open()
    // breaks the recording without a compile error. While this object lives, links of the scheme
    // land in urls and no settings window opens.
    SettingsLinks() { QDesktopServices::setUrlHandler(QStringLiteral("x-apple.systempreferences"), this, "open"); }
    // Gives the scheme back, so that no later link is sent to an object that is gone.
    ~SettingsLinks() override { QDesktopServices::unsetUrlHandler(QStringLiteral("x-apple.systempreferences")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The thumbnail view's object: records the folders it is asked to show.
class ThumbnailView : public QObject, public VorschaubildInterface
{
    Q_OBJECT
    Q_INTERFACES(VorschaubildInterface)

public:
    QList<QDir> folders;
    void CloseEvent(QCloseEvent*) override {}
    QObject* getObject() override { return this; }
    QWidget* GetWidget() override { return nullptr; }

public slots:
    // Folders are kept in the order of the calls, so a test can check both how often and with what
    // the view was called.
    void LeseVerzeichnisSlot(QDir dir) { folders.append(dir); }
};

// Runs body on the next picker that opens.
void onNextPicker(const std::function<void(PhotosPickerDialog*)>& body)
{
    // The timer has no parent and outlives this function, because the picker opens only after the
    // return. It polls until a visible picker turns up and then frees itself.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, body] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* picker = qobject_cast<PhotosPickerDialog*>(widget); picker && picker->isVisible()) {
                // The slot still runs inside the timer's own signal, so the timer is only marked
                // for deletion here. It is stopped before body runs, since an event loop inside
                // body could otherwise fire it a second time.
                timer->deleteLater();
                timer->stop();
                body(picker);
                return;
            }
        }
    });
    // The picker is modal and blocks its caller, but its event loop still delivers these ticks.
    timer->start(20);
}

} // namespace

// The window the test object holds (a member's type of a named class in a
// named scope: GCC warns of one from an anonymous namespace).
class HookWindow : public MainWindow
{
    Q_OBJECT

public:
    using MainWindow::MainWindow;
    // Number of calls of the override below. The release test waits for the first one as the sign
    // that the start's own check is through.
    int orderChecks = 0;
    void CheckAuftragFortsetzten() override { ++orderChecks; }
    // The window keeps a plain pointer. A test that passes a local view has to set nullptr again
    // before that view goes out of scope.
    void setThumbnailView(VorschaubildInterface* view) { vorschaubildInterface = view; }
    // A fixed version keeps the tests independent of the system they run on.
    QString systemVersion() const override { return QStringLiteral("14.5"); }
};

class TestMacosMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void photosMenu();
    void accessRefused_data();
    void accessRefused();
    void accessGranted_opensPicker_data();
    void accessGranted_opensPicker();
    void folderInPackage_data();
    void folderInPackage();
    void acceptedImport_showsFolder();
    void releaseOffer_opensUpdateDialog();

private:
    // Built anew by init() and destroyed by cleanup(), so no window state passes from one test to
    // the next.
    std::unique_ptr<HookWindow> m_window;
};

void TestMacosMainWindow::initTestCase()
{
    // Set once, before init() builds the first window.
    MainWindow::setProgramDirOverride(kvbuild::binDir());
}

void TestMacosMainWindow::init()
{
    // Library, settings and wait limit are prepared before the window is built, so its constructor
    // already meets the state of the test.
    PhotosTestLibrary::remove();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    // The "not determined" row of accessRefused scripts no answer, so its request ends only when
    // this limit of 200 ms runs out.
    MacPhotosKit::setAuthorizationWaitLimit(200);
    m_window = std::make_unique<HookWindow>();
    QVERIFY(!m_window->startupFailed());
}

void TestMacosMainWindow::cleanup()
{
    // The window goes first, then the pool gets up to five seconds for tasks still running, and
    // last the events they queued are delivered. In another order, leftovers of one test could
    // show up in the next.
    m_window.reset();
    picturePool()->waitForDone(5000);
    QCoreApplication::processEvents();
}

void TestMacosMainWindow::photosMenu()
{
    // The menu is found by its title, not its position, so other menus may move around it. A null
    // pointer after the loop means there is no such menu.
    QMenu* menu = nullptr;
    for (QAction* action : m_window->menuBar()->actions()) {
        if (action->text() == QStringLiteral("Fotos"))
            menu = action->menu();
    }
    QVERIFY(menu);
    QCOMPARE(menu->actions().size(), 1);
    QCOMPARE(menu->actions().constFirst()->text(), QStringLiteral("Aus Fotos-Mediathek …"));
    // The answer has to be scripted before the trigger: the picker is modal, and trigger() comes
    // back only after it was closed.
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(1)));
    menu->actions().constFirst()->trigger();
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().className, QStringLiteral("PhotosPickerDialog"));
}

void TestMacosMainWindow::accessRefused_data()
{
    // The raw numbers are the library's stored status: 0 not determined, 1 restricted, 2 denied.
    // An empty url stands for a button that opens no link.
    QTest::addColumn<int>("raw");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("url");
    const QString photos = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Photos");
    const QString disk = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFilesAccess");
    QTest::newRow("not determined, settings") << 0 << "„Fotos“-Einstellungen öffnen" << photos;
    QTest::newRow("denied, full disk access") << 2 << "Festplattenvollzugriff (Profi)" << disk;
    QTest::newRow("restricted, close") << 1 << "Schließen" << "";
}

void TestMacosMainWindow::accessRefused()
{
    QFETCH(int, raw);
    QFETCH(QString, button);
    QFETCH(QString, url);
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(1), raw));
    // Has to exist before the picker call, because the link is opened while that call is still
    // running.
    SettingsLinks links;
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(button);
    m_window->openPhotoKitPicker();
    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord box = answerer.last();
    QCOMPARE(box.className, QStringLiteral("QMessageBox"));
    QCOMPARE(box.title, QStringLiteral("Fotos-Mediathek"));
    QCOMPARE(box.icon, QMessageBox::Information);
    // Two blank lines split the text into three paragraphs.
    QCOMPARE(box.text.split(QStringLiteral("\n\n")).size(), 3);
    QVERIFY(box.text.startsWith(QStringLiteral("Der Zugriff auf die Fotos-Mediathek wurde abgelehnt.\n\nErlaube „Fotos“")));
    // The style lays the buttons out by their roles.
    QStringList buttons = box.buttons;
    // Sorting makes the comparison independent of the layout. The opening quote „ has a higher
    // code than the letters, so the „Fotos“ button comes last.
    buttons.sort();
    QCOMPARE(buttons, QStringList({QStringLiteral("Festplattenvollzugriff (Profi)"), QStringLiteral("Schließen"),
                                   QStringLiteral("„Fotos“-Einstellungen öffnen")}));
    if (url.isEmpty())
        QVERIFY(links.urls.isEmpty());
    else
        QCOMPARE(links.urls, QList<QUrl>{QUrl(url)});
    // Refused access must leave no trace of an import, not even the empty root folder.
    QVERIFY(!QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/PhotosImport")).exists());
}

void TestMacosMainWindow::accessGranted_opensPicker_data()
{
    QTest::addColumn<int>("raw");
    QTest::newRow("limited") << 4;
    QTest::newRow("authorized") << 3;
}

// Limited access is enough: both statuses lead straight to the picker, without the access box. The
// count of one shows that no other box came up before it.
void TestMacosMainWindow::accessGranted_opensPicker()
{
    QFETCH(int, raw);
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(2), raw));
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(kvtest::ModalAnswerer::Reject);
    m_window->openPhotoKitPicker();
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().className, QStringLiteral("PhotosPickerDialog"));
    QCOMPARE(answerer.last().title, QStringLiteral("Fotos aus der Mediathek wählen"));
}

void TestMacosMainWindow::folderInPackage_data()
{
    QTest::addColumn<QString>("library"); // state of the system library
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("picker");
    // This path lies in the system library's package, so whether a picker is offered depends on
    // that package being readable.
    const QString inPackage = QDir::homePath() + QStringLiteral("/Pictures/Photos Library.photoslibrary/originals");
    QTest::newRow("readable library") << "readable" << inPackage << false;
    QTest::newRow("blocked library") << "blocked" << inPackage << true;
    // Another package than the system library, with the suffix in mixed case. The path alone marks
    // it as a package, and with no system library to read the picker is offered.
    QTest::newRow("no system library, other package") << "none" << QStringLiteral("/Volumes/Alt.PhotosLibrary/x")
                                                       << true;
    QTest::newRow("ordinary folder") << "none" << QDir::homePath() + QStringLiteral("/Pictures") << false;
}

// Sets up one state of the system library, hands the folder to the window's check and counts the
// boxes. A picker is expected only for a folder inside a package that cannot be read directly.
void TestMacosMainWindow::folderInPackage()
{
    QFETCH(QString, library);
    QFETCH(QString, folder);
    QFETCH(bool, picker);
    if (library == QLatin1String("readable"))
        QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(1)));
    if (library == QLatin1String("blocked")) {
        // Opening a file for writing creates the file but not its parent folders.
        QDir().mkpath(QFileInfo(PhotosTestLibrary::packagePath()).absolutePath());
        QFile file(PhotosTestLibrary::packagePath()); // exists, but opens as no folder
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    kvtest::ModalAnswerer answerer;
    // Answers every box, so one that a row does not expect is closed and counted instead of
    // blocking the test.
    answerer.answerAll(kvtest::ModalAnswerer::Reject);
    // Called by name through the meta object, which returns false if the slot is missing or its
    // parameter differs from QDir.
    QVERIFY(QMetaObject::invokeMethod(m_window.get(), "checkPhotosLibraryAccess", Q_ARG(QDir, QDir(folder))));
    // Gives a box that opens with a delay the time to appear before the count.
    QTest::qWait(50);
    QCOMPARE(answerer.count(), picker ? 1 : 0);
    if (picker)
        QCOMPARE(answerer.last().className, QStringLiteral("PhotosPickerDialog"));
}

void TestMacosMainWindow::acceptedImport_showsFolder()
{
    QVERIFY(PhotosTestLibrary::write(PhotosTestLibrary::pictures(2)));
    ThumbnailView view;
    m_window->setThumbnailView(&view);
    // Set up before openPhotoKitPicker(), which does not return until the picker is closed. The
    // code below plays the user from within the picker's event loop.
    onNextPicker([](PhotosPickerDialog* picker) {
        auto* list = picker->findChild<QListWidget*>();
        // As a child of the picker the timer dies with it and cannot fire into a deleted dialog.
        auto* poll = new QTimer(picker);
        QObject::connect(poll, &QTimer::timeout, picker, [picker, list, poll] {
            // Selecting too early would import fewer pictures, so each tick returns until both
            // entries are in the list.
            if (list->count() < 2)
                return;
            poll->stop();
            list->selectAll();
            // Only the start of the text is compared, so the button may carry more text after it.
            for (QPushButton* button : picker->findChildren<QPushButton*>()) {
                if (button->text().startsWith(QStringLiteral("Übernehmen")))
                    button->click();
            }
        });
        poll->start(20);
    });
    // The folder name holds whole seconds: an import at 12:00:05.900 is named 12:00:05 and would
    // seem older than the start of the test. The margin taken off here and in the check below
    // covers that.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    m_window->openPhotoKitPicker();
    QCOMPARE(view.folders.size(), 1);
    const QDir shown = view.folders.constFirst();
    const QString importRoot =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/PhotosImport");
    // For the folder's own path, QFileInfo::absolutePath() gives the parent, so the import must
    // lie directly below the root.
    QCOMPARE(QFileInfo(shown.absolutePath()).absolutePath(), importRoot);
    const QDateTime stamp = QDateTime::fromString(shown.dirName(), QStringLiteral("yyyyMMdd-HHmmss"));
    QVERIFY2(stamp.isValid() && stamp >= before.addSecs(-1) && stamp <= QDateTime::currentDateTime(),
             qPrintable(shown.dirName()));
    // The numbers follow the picker's order, newest first: P02 is the younger picture and gets
    // 001.
    QCOMPARE(shown.entryList(QDir::Files), QStringList({QStringLiteral("001_P02.jpg"), QStringLiteral("002_P01.jpg")}));
    QVERIFY(QApplication::topLevelWidgets().count() > 0);
    for (QWidget* widget : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<PhotosPickerDialog*>(widget)); // deleted
    // The view is a local of this test, while the window lives on until cleanup().
    m_window->setThumbnailView(nullptr);
}

void TestMacosMainWindow::releaseOffer_opensUpdateDialog()
{
    m_window->show();
    // The start's own release check (no server, no newer release) runs first.
    QTRY_COMPARE(m_window->orderChecks, 1);
    // A release newer than the running 5.2.21, with every field the offer needs filled in.
    kvstrapi::ReleaseInfo release;
    release.valid = true;
    release.version = QStringLiteral("5.3.0");
    release.changelogHtml = QStringLiteral("<p>Neu</p>");
    release.downloadUrl = QStringLiteral("https://download.tarnwell.de/KalvoraV5-5.3.0.zip");
    release.edSignature = QStringLiteral("c2lnbmF0dXJl");
    {
        // The block ends the answerer here, so that it does not answer the second dialog further
        // down.
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QStringLiteral("Später erinnern"));
        m_window->applyRelease(release);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().className, QStringLiteral("UpdateDialog"));
        QCOMPARE(answerer.last().title, QStringLiteral("Programmaktualisierung"));
        QVERIFY(answerer.last().text.contains(QStringLiteral("Ihre aktuelle Programmversion: 5.2.21")));
        QVERIFY(answerer.last().text.contains(QStringLiteral("verfügbare Programmversion:5.3.0")));
        QCOMPARE(m_window->orderChecks, 1); // not run on the update branch
        QVERIFY(m_window->isVisible()); // "Später erinnern" leaves the window open
    }

    // The dialog's acceptance (the update is about to restart) closes the window.
    QTimer::singleShot(0, m_window.get(), [] {
        // The zero timer fires only once StartUpdate() runs the dialog's event loop, so the dialog
        // is already visible when this search starts.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<UpdateDialog*>(widget); dialog && dialog->isVisible())
                dialog->accept();
        }
    });
    // Returns after the dialog was accepted, so the window's state can be checked right away.
    m_window->StartUpdate({});
    QVERIFY(!m_window->isVisible());
}

KV_TEST_MAIN(TestMacosMainWindow)
#include "tst_macos_mainwindow.moc"
