// The main window: start-up with plugins, data folders and seed content,
// title, header count, footer, start page from the content cache, privacy
// statement, internal links, release check, help and info pages, debug log.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "AccountForms.h"
#include "AppStart.h"
#include "AppTestWindow.h"
#include "Authorities.h"
#include "ContentApi.h"
#include "Crypto.h"
#include "KalvoraConfig.h"
#include "SampleContent.h"
#include "SeedContent.h"
#include "SettingsFormat.h"
#include "SettingsGroupNames.h"
#include "SettingsGuard.h"
#include "ShellLogic.h"
#include "StrapiCache.h"
#include "TinyDisk.h"
#include "UserDialog.h"
#include "WebDialog.h"
#include "ZelvioTextBrowser.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QPluginLoader>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolButton>
#include <QRegularExpression>
#include <QWindow>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace {

QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

bool writeFile(const QString& path, const QByteArray& data = "{}")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sample menu of the content server with the attributes of the entry
// `id` changed by `edit`; left out where edit returns false.
QJsonObject sampleMenuEdited(int id, const std::function<bool(QJsonObject&)>& edit)
{
    QJsonObject menu = SampleContent::collection(QStringLiteral("software-menues"));
    QJsonArray entries;
    for (const QJsonValue& value : menu.value(QLatin1String("data")).toArray()) {
        QJsonObject entry = value.toObject();
        if (entry.value(QLatin1String("id")).toInt() == id) {
            QJsonObject attributes = entry.value(QLatin1String("attributes")).toObject();
            if (!edit(attributes))
                continue;
            entry.insert(QStringLiteral("attributes"), attributes);
        }
        entries.append(entry);
    }
    menu.insert(QStringLiteral("data"), entries);
    return menu;
}

// The sample menu with the entry `id` renamed to `title`, or left out when
// `title` is empty.
QJsonObject sampleMenuWith(int id, const QString& title)
{
    return sampleMenuEdited(id, [&title](QJsonObject& attributes) {
        attributes.insert(QStringLiteral("Titel"), title);
        return !title.isEmpty();
    });
}

// The sample menu with the picture of the entry `id` served as
// "/uploads/<file>".
QJsonObject sampleMenuWithPicture(int id, const QString& file)
{
    return sampleMenuEdited(id, [&file](QJsonObject& attributes) {
        const QJsonObject media{{QStringLiteral("id"), 900},
                                {QStringLiteral("attributes"),
                                 QJsonObject{{QStringLiteral("url"), QStringLiteral("/uploads/") + file}}}};
        attributes.insert(QStringLiteral("Bild"), QJsonObject{{QStringLiteral("data"), media}});
        return true;
    });
}

QByteArray pngOf(const QColor& colour)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The titles of the menu's headers and entries as they show.
QStringList menuTexts(AccordionMenu* menu)
{
    QStringList all;
    for (QToolButton* header : menu->headers())
        all << header->text().mid(1); // after the leading blank
    for (QWidget* panel : menu->entryPanels()) {
        for (QPushButton* button : panel->findChildren<QPushButton*>())
            all << button->text();
    }
    return all;
}

// A shown main window whose content client reads from the lab's content
// server.
struct WindowOnLab
{
    TestLab lab;
    std::unique_ptr<ContentApi> content;
    AppTestWindow window;
    StrapiClient* client = nullptr;

    // False when the lab does not start.
    bool start()
    {
        if (!kvtest::startTrustedLab(lab))
            return false;
        content = std::make_unique<ContentApi>(lab);
        window.show();
        client = window.useContentServer(lab.url(QStringLiteral("/api")), ContentApi::buildToken());
        return true;
    }
    // A whole refresh; false when it has not ended in time.
    bool refresh()
    {
        QSignalSpy finished(client, &StrapiClient::refreshFinished);
        client->refreshAll(false);
        return finished.wait(30000);
    }
};

// The customer opens "Wandbilder" (the third group) and chooses its entry
// "Alu-Dibond & Acryl".
void chooseAluDibond(AccordionMenu* menu)
{
    menu->headers().at(2)->click();
    QPushButton* entry = menu->entryPanels().at(2)->findChildren<QPushButton*>().value(1);
    QVERIFY(entry);
    QCOMPARE(entry->text(), QStringLiteral("Alu-Dibond && Acryl"));
    entry->click();
}

QList<QWidget*> menuWidgets(AccordionMenu* menu)
{
    QList<QWidget*> widgets;
    for (QToolButton* header : menu->headers())
        widgets << header;
    for (QWidget* panel : menu->entryPanels())
        widgets << panel << panel->findChildren<QWidget*>();
    return widgets;
}

QList<WebDialog*> webDialogs()
{
    QList<WebDialog*> result;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* dialog = qobject_cast<WebDialog*>(widget); dialog && dialog->isVisible())
            result.append(dialog);
    }
    return result;
}

// The button of a consent dialog that accepts the privacy statement; null
// when it has none.
QPushButton* consentButton(QWidget* dialog)
{
    QPushButton* accept = nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text().trimmed() == QStringLiteral("Datenschutzerklärung akzeptieren"))
            accept = button;
    }
    return accept;
}

void closeWebDialogs()
{
    for (WebDialog* dialog : webDialogs())
        dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QString encryptToken(const QString& text)
{
    Crypto crypto;
    return crypto.encryptAES(text, QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
}

// A program folder "bin" with the real plugins (or none) and a Resources
// folder beside it.
struct ProgramLayout
{
    QTemporaryDir root;
    QString bin;

    explicit ProgramLayout(bool withPlugins)
    {
        bin = QDir(root.path()).filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        QDir().mkpath(QDir(root.path()).filePath(QStringLiteral("Resources")));
        if (withPlugins)
            QFile::link(kvbuild::pluginDir(), QDir(bin).filePath(QStringLiteral("plugins")));
        else
            QDir().mkpath(QDir(bin).filePath(QStringLiteral("plugins")));
    }
    QString seedArchive() const { return QDir(root.path()).filePath(QStringLiteral("Resources/strapi-seed.zip")); }
};

// A copy of the program's seed archive at `to` without its menu file
// "cache/strapi/menu.json", whose text *menu takes.
bool seedWithoutMenu(const QString& to, QByteArray* menu)
{
    if (!QFile::copy(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip"), to)
        || !QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner))
        return false;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(to).constData(), 0, &error);
    if (!archive)
        return false;
    const char* name = "cache/strapi/menu.json";
    const zip_int64_t index = zip_name_locate(archive, name, 0);
    zip_stat_t stat;
    zip_file_t* file = index < 0 || zip_stat_index(archive, zip_uint64_t(index), 0, &stat) != 0
        ? nullptr
        : zip_fopen_index(archive, zip_uint64_t(index), 0);
    if (file) {
        menu->resize(qsizetype(stat.size));
        const zip_int64_t read = zip_fread(file, menu->data(), stat.size);
        zip_fclose(file);
        if (read == zip_int64_t(stat.size) && zip_delete(archive, zip_uint64_t(index)) == 0)
            return zip_close(archive) == 0;
    }
    zip_discard(archive);
    return false;
}

} // namespace

class TestMainWindow : public QObject, public kvtest::OwnMountNamespace
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // First: nothing in this process has needed the authorities yet.
    void contentRefresh_waitsForTheNamedAuthorities();
    void firstStart_foldersAndSeed();
    void firstStart_startPageReadBesideTheWindow();
    void secondStart_doesNotUnpackAgain();
    void failedUnpack_isRetried();
    void workFolders_emptiedSafely();
    void missingPricePlugin_endsStart();
    void title_data();
    void title();
    void headerCount();
    void footer_data();
    void footer();
    void startPage_fromCache();
    void contentRefresh_startsOnceShown_data();
    void contentRefresh_startsOnceShown();
    void startPage_picturesOfFirstRefresh_data();
    void startPage_picturesOfFirstRefresh();
    void contentRefresh_keepsTheCustomersPlace_data();
    void contentRefresh_keepsTheCustomersPlace();
    void contentRefresh_keepsThePictureUntilTheNewArrives_data();
    void contentRefresh_keepsThePictureUntilTheNewArrives();
    void startPage_cutMenuShowsTheStarterContent();
    void pageButton_data();
    void pageButton();
    void privacyStatement_data();
    void privacyStatement();
    void privacyStatement_dataFolderNotMade_namesTheFolder();
    void windowClosedBeforeTheStatement_nothingComesUp();
    void restoredSettings_toldOnceShown();
    void settingsNotSaved_toldThenSavedOnceRoom();
    void settingsNotSaved_boxClosed_savedToldAnyway();
    void settingsWriteStopped_toldThenWritten_data();
    void settingsWriteStopped_toldThenWritten();
    void settingsUnwritable_toldAtStart_data();
    void settingsUnwritable_toldAtStart();
    void firstStartOnAFullDisk_everyChangeSavedAfterRoom();
    void settingsBoxOverTheAccountDialog_staysAfterItCloses();
    void idleWindow_writeReportRunsNoTimer();
    void firstStartOnAFullDisk_menuOnceThereIsRoom();
    void credentials_toPricePlugin();
    void links_productLines_data();
    void links_productLines();
    void links_cart();
    void links_pagesAndIgnored();
    void links_accountRereadsCredentials();
    void release_data();
    void release();
    void helpDialog();
    void infoDialog_unavailable();
    void showPageText();
    void debugLog();
    void scrollArrows_data();
    void scrollArrows();
    void goToStartAndClose();
    void screenshot();

private:
    void resetAppData();
};

void TestMainWindow::initTestCase()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    QVERIFY2(QFile::exists(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip")), "seed archive not built");
}

void TestMainWindow::resetAppData()
{
    QDir(appDataPath()).removeRecursively();
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
}

void TestMainWindow::init()
{
    MainWindow::setProgramDirOverride(kvbuild::binDir());
    resetAppData();
}

void TestMainWindow::cleanup()
{
    closeWebDialogs();
}

void TestMainWindow::contentRefresh_waitsForTheNamedAuthorities()
{
    // The build's extra authority, named as the program's start names it: a
    // file that takes its time, so that the test sees when it is read.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ca.pem"));
    TestLab lab;
    QVERIFY2(lab.start(), qPrintable(lab.errorString()));
    kvtest::SlowFile file(path, lab.caCertificate().toPem());
    QVERIFY(file.created());
    Authorities::readFile(path);

    AppTestWindow window;
    QVERIFY(!window.startupFailed());
    StrapiClient* client = window.contentClient();
    QSignalSpy finished(client, &StrapiClient::refreshFinished);
    QCoreApplication::processEvents();
    QVERIFY2(!file.readerSeen(), "the authorities were read while the window was built");

    // Shown and painted: the file is read beside the GUI thread, which goes
    // on; the refresh waits for the authorities.
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(file.readerSeen(), 20000);
    QVERIFY(window.windowHandle()->isExposed());
    QTest::qWait(300);
    QCOMPARE(client->pendingCount(), 0);
    QCOMPARE(finished.count(), 0);

    file.release();
    // The build's content server is a closed port: the refresh ends soon.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QVERIFY(QSslConfiguration::defaultConfiguration().caCertificates().contains(lab.caCertificate()));
}

void TestMainWindow::firstStart_foldersAndSeed()
{
    QVERIFY(!QDir(appDataPath()).exists());
    AppTestWindow window;
    QVERIFY(!window.startupFailed());
    QDir appData(appDataPath());
    QVERIFY(appData.exists(QStringLiteral("Orders")));
    QVERIFY(appData.exists(QStringLiteral("Data")));
    const QByteArray info = readFile(appData.filePath(QStringLiteral("Data/seed_install.info")));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(QString::fromLatin1(info)).hasMatch());
    QCOMPARE(QString::fromLatin1(info), Shell::seedFingerprint(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip")));
    QVERIFY(QFile::exists(appData.filePath(QStringLiteral("cache/strapi/menu.json"))));
    QCOMPARE(kvsettings::Settings().value(QStringLiteral("AppData")).toString(), appDataPath());
}

// The start content is unpacked beside the window; the start page is then
// read from it (menu, start picture) beside the window too, which goes on
// meanwhile: its start picture here is a file that takes its time. Once it
// has come, the page shows the picture and the menu.
void TestMainWindow::firstStart_startPageReadBesideTheWindow()
{
    ProgramLayout layout(true);
    QByteArray menuText;
    QVERIFY(seedWithoutMenu(layout.seedArchive(), &menuText));
    MainWindow::setProgramDirOverride(layout.bin);
    // The menu the start page reads is a file that takes its time.
    const QString cache = QDir(appDataPath()).filePath(QStringLiteral("cache/strapi"));
    QVERIFY(QDir().mkpath(cache));
    kvtest::SlowFile menu(QDir(cache).filePath(QStringLiteral("menu.json")), menuText);
    QVERIFY(menu.created());
    QTemporaryDir copy;
    QVERIFY(writeFile(QDir(copy.path()).filePath(QStringLiteral("menu.json")), menuText));
    const int groups = int(StrapiCache::menuIn(copy.path()).size());
    QVERIFY(groups > 0);

    AppTestWindow window(nullptr, AppTestWindow::Start::AsItComes);
    QVERIFY(!window.startupFailed());
    window.show();
    // The window's own timer runs while the menu is held back.
    bool ranWhileRead = false;
    QTimer tick;
    tick.setInterval(10);
    connect(&tick, &QTimer::timeout, this,
            [&] { ranWhileRead = ranWhileRead || (menu.readerSeen() && !menu.textSent()); });
    tick.start();
    QTRY_VERIFY_WITH_TIMEOUT(ranWhileRead, 20000);
    QCOMPARE(window.menu()->headers().size(), 0);

    menu.release();
    QTRY_COMPARE_WITH_TIMEOUT(window.menu()->headers().size(), groups, 20000);
    QVERIFY(!window.pane()->imagePath().isEmpty());
    QVERIFY(!window.pane()->picture().isNull());
    // The start picture is drawn where the pane shows it.
    const QImage picture = window.pane()->picture().toImage();
    const QRect target = window.pane()->targetRect(window.pane()->size());
    const QColor drawn = window.pane()->grab().toImage().pixelColor(target.center());
    const QColor shown = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    QVERIFY2(qAbs(drawn.red() - shown.red()) < 40 && qAbs(drawn.green() - shown.green()) < 40
                 && qAbs(drawn.blue() - shown.blue()) < 40,
             qPrintable(drawn.name() + QLatin1Char(' ') + shown.name()));
}

void TestMainWindow::secondStart_doesNotUnpackAgain()
{
    const QString menuFile = QDir(appDataPath()).filePath(QStringLiteral("cache/strapi/menu.json"));
    {
        AppTestWindow first;
        QVERIFY(QFile::exists(menuFile));
    }
    QVERIFY(QFile::remove(menuFile));
    {
        AppTestWindow second;
        QVERIFY(!second.startupFailed());
    }
    QVERIFY(!QFile::exists(menuFile)); // the unchanged archive was not unpacked again
}

void TestMainWindow::failedUnpack_isRetried()
{
    ProgramLayout layout(true);
    QVERIFY(writeFile(layout.seedArchive(), "this is no zip archive"));
    MainWindow::setProgramDirOverride(layout.bin);
    const QString infoFile = QDir(appDataPath()).filePath(QStringLiteral("Data/seed_install.info"));
    {
        AppTestWindow window;
        QVERIFY(!window.startupFailed());
    }
    QVERIFY(!QFile::exists(infoFile)); // a failed unpack leaves no fingerprint

    QVERIFY(QFile::remove(layout.seedArchive()));
    QVERIFY(QFile::copy(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip"), layout.seedArchive()));
    {
        AppTestWindow window;
    }
    QCOMPARE(QString::fromLatin1(readFile(infoFile)), Shell::seedFingerprint(layout.seedArchive()));
    QVERIFY(QFile::exists(QDir(appDataPath()).filePath(QStringLiteral("cache/strapi/menu.json"))));
}

void TestMainWindow::workFolders_emptiedSafely()
{
    QDir appData(appDataPath());
    for (const char* file : {"tmp/a.jpg", "tmp/b.jpg", "Sides/s.json", "BigThumbnails/p.jpg", "keep.txt",
                             "Orders/1.dat", "tmp/sub/deep.jpg"})
        QVERIFY(writeFile(appData.filePath(QString::fromLatin1(file))));
    {
        AppTestWindow window;
    }
    QCOMPARE(QDir(appData.filePath("tmp")).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(appData.filePath("Sides")).entryList(QDir::Files), QStringList());
    QCOMPARE(QDir(appData.filePath("BigThumbnails")).entryList(QDir::Files), QStringList());
    QVERIFY(QFile::exists(appData.filePath("tmp/sub/deep.jpg")));
    QVERIFY(QFile::exists(appData.filePath("keep.txt")));
    QVERIFY(QFile::exists(appData.filePath("Orders/1.dat")));

    // Without "BigThumbnails" (and "tmp", "Sides") nothing else is touched.
    QVERIFY(appData.removeRecursively());
    QVERIFY(writeFile(appData.filePath("keep.txt")));
    QVERIFY(writeFile(appData.filePath("Data/other.txt")));
    {
        AppTestWindow window;
    }
    QVERIFY(QFile::exists(appData.filePath("keep.txt")));
    QVERIFY(QFile::exists(appData.filePath("Data/other.txt")));
}

void TestMainWindow::missingPricePlugin_endsStart()
{
    ProgramLayout layout(false);
    MainWindow::setProgramDirOverride(layout.bin);
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    AppTestWindow window;
    QVERIFY(window.startupFailed());
    QVERIFY(!window.isVisible());
    QVERIFY(!window.priceLoaded());
    QVERIFY(!window.zipLoaded());
    QCOMPARE(answerer.count(), 1); // "packix" was not tried after "tarifix"
    const kvtest::ModalRecord box = answerer.last();
    QCOMPARE(box.title, QStringLiteral("Fehler"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.startsWith(QStringLiteral("tarifix Plugin konnte nicht geladen werden. ")), qPrintable(box.text));
    QVERIFY(box.text.size() > QStringLiteral("tarifix Plugin konnte nicht geladen werden. ").size());
    QVERIFY(!QDir(appDataPath()).exists(QStringLiteral("Orders"))); // no further step ran
}

void TestMainWindow::title_data()
{
    QTest::addColumn<bool>("testmode");
    QTest::addColumn<QString>("title");
    QTest::newRow("normal") << false << "KalvoraV5 - Version: 5.2.21";
    QTest::newRow("payment test mode") << true << "KalvoraV5 - Version: 5.2.21   ***  ZAHLUNGS-TESTMODUS  ***";
}

void TestMainWindow::title()
{
    QFETCH(bool, testmode);
    kvsettings::Settings().setValue(QStringLiteral("Debug/PaymentTestmode"), testmode);
    AppTestWindow window;
    QTEST(window.windowTitle(), "title");
}

void TestMainWindow::headerCount()
{
    QDir orders(QDir(appDataPath()).filePath(QStringLiteral("Orders")));
    QVERIFY(writeFile(orders.filePath("1700000000111.dat")));
    QVERIFY(writeFile(orders.filePath("1700000000222.dat")));
    QVERIFY(writeFile(orders.filePath("notes.txt")));
    QVERIFY(QFile::link(orders.filePath("1700000000111.dat"), orders.filePath("link.dat")));
    AppTestWindow window;
    QCOMPARE(window.header()->cartLink()->text(), QStringLiteral("Warenkorb (2)"));

    QVERIFY(QFile::remove(orders.filePath("1700000000222.dat")));
    QVERIFY(QFile::remove(orders.filePath("1700000000111.dat")));
    emit window.ReadHeaderSignal();
    QCOMPARE(window.header()->cartLink()->text(), QStringLiteral("Warenkorb"));
}

void TestMainWindow::footer_data()
{
    QTest::addColumn<bool>("netto");
    QTest::addColumn<QString>("word");
    QTest::newRow("gross") << false << "inkl.";
    QTest::newRow("net") << true << "exkl.";
}

void TestMainWindow::footer()
{
    QFETCH(bool, netto);
    QFETCH(QString, word);
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
    QDir(appDataPath()).mkpath(QStringLiteral("Data"));
    // A seed without footer text: the default price note.
    QVERIFY(writeFile(QDir(appDataPath()).filePath("Data/seed_install.info"),
                      Shell::seedFingerprint(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip")).toLatin1()));
    AppTestWindow window;
    QCOMPARE(window.isNetto(), netto);
    QCOMPARE(window.footer()->text(),
             QStringLiteral("* Alle Preise %1 MwSt. zzgl. <a href=\"preise\">Versandkosten</a>.").arg(word));
    emit window.footer()->linkActivated(QStringLiteral("preise"));
    QCOMPARE(window.calls, QStringList({"preise"}));
    auto* links = window.findChild<QLabel*>(QStringLiteral("footerLinks"));
    QVERIFY(links);
    QCOMPARE(links->text(), Shell::footerLinksHtml());
    QVERIFY(window.footer()->parentWidget()->objectName() == QLatin1String("footerBar"));
}

void TestMainWindow::startPage_fromCache()
{
    AppTestWindow window;
    const QList<kvstrapi::MenuNode> menu = StrapiCache::menu();
    QVERIFY2(!menu.isEmpty(), "the seed content has a menu");
    QCOMPARE(window.menu()->headers().size(), menu.size());
    QCOMPARE(window.menu()->headers().at(0)->text(), QLatin1Char(' ') + QString(menu.at(0).titel).replace("&", "&&"));
    QCOMPARE(window.menu()->entryPanels().at(0)->findChildren<QPushButton*>().size(), menu.at(0).children.size());

    const QString start = StrapiCache::mediaPath(StrapiCache::startbild());
    const QString expected = !start.isEmpty() ? start : StrapiCache::mediaPath(menu.at(0).bild);
    QVERIFY2(!expected.isEmpty(), "the seed content has a start picture");
    QCOMPARE(window.pane()->imagePath(), expected);
    QVERIFY(!window.pane()->picture().isNull());
    QVERIFY(window.actionButton()->isHidden());
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_2"));
    QCOMPARE(stack->currentIndex(), 0);

    // Without a cache: empty menu and no picture.
    QDir(StrapiCache::dir()).removeRecursively();
    window.ReadMain(QString());
    QCOMPARE(window.menu()->headers().size(), 0);
    QVERIFY(window.pane()->picture().isNull());
}

void TestMainWindow::contentRefresh_startsOnceShown_data()
{
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<bool>("shown");
    QTest::newRow("shown after it was built") << false << true;
    QTest::newRow("maximised while it is built") << true << true;
    QTest::newRow("not shown: starts by itself") << false << false;
}

void TestMainWindow::contentRefresh_startsOnceShown()
{
    QFETCH(bool, maximized);
    QFETCH(bool, shown);
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/maximized"), maximized);
    AppTestWindow window;
    QVERIFY(!window.startupFailed());
    StrapiClient* client = window.contentClient();
    QSignalSpy finished(client, &StrapiClient::refreshFinished);
    // The start page comes from the cache; no request has gone out yet.
    QCOMPARE(client->pendingCount(), 0);
    QVERIFY(window.menu()->headers().size() > 0);

    if (shown)
        window.show();
    QTRY_VERIFY_WITH_TIMEOUT(client->pendingCount() > 0 || finished.count() > 0, 20000);
    if (shown)
        QVERIFY(window.windowHandle()->isExposed());
    // The build's content server is a closed port: the refresh ends soon.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);

    // Shown again: no second start refresh.
    window.hide();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.windowHandle()->isExposed(), 20000);
    QTest::qWait(300);
    QCOMPARE(client->pendingCount(), 0);
    QCOMPARE(finished.count(), 1);
}

void TestMainWindow::startPage_picturesOfFirstRefresh_data()
{
    QTest::addColumn<bool>("currentAnswered");
    QTest::newRow("current picture") << true;
    QTest::newRow("current picture 404: standard") << false;
}

void TestMainWindow::startPage_picturesOfFirstRefresh()
{
    QFETCH(bool, currentAnswered);
    TestLab lab;
    QVERIFY(kvtest::startTrustedLab(lab));
    ContentApi content(lab);
    const auto entry = [](int id, const QString& file, bool standard, const QString& von, const QString& bis) {
        const QJsonObject media{{QStringLiteral("data"),
                                 QJsonObject{{QStringLiteral("id"), id},
                                             {QStringLiteral("attributes"),
                                              QJsonObject{{QStringLiteral("url"), QStringLiteral("/uploads/") + file}}}}}};
        return QJsonObject{{QStringLiteral("id"), id},
                           {QStringLiteral("attributes"),
                            QJsonObject{{QStringLiteral("Aktiv"), true}, {QStringLiteral("Standard"), standard},
                                        {QStringLiteral("Von"), von.isEmpty() ? QJsonValue() : QJsonValue(von)},
                                        {QStringLiteral("Bis"), bis.isEmpty() ? QJsonValue() : QJsonValue(bis)},
                                        {QStringLiteral("Bild"), media}}}};
    };
    const QDateTime now = QDateTime::currentDateTimeUtc();
    content.setCollection(QStringLiteral("software-startbilds"),
                          QJsonObject{{QStringLiteral("data"),
                                       QJsonArray{entry(1, QStringLiteral("start_std.png"), true, QString(), QString()),
                                                  entry(2, QStringLiteral("start_jetzt.png"), false,
                                                        now.addDays(-1).toString(Qt::ISODate),
                                                        now.addDays(1).toString(Qt::ISODate))}}});
    content.setUpload(QStringLiteral("start_std.png"), pngOf(Qt::blue), "image/png");
    if (currentAnswered)
        content.setUpload(QStringLiteral("start_jetzt.png"), pngOf(Qt::red), "image/png");
    else
        lab.setReply(QStringLiteral("/uploads/start_jetzt.png"), LabReply::notFound());

    AppTestWindow window;
    // First start: nothing in the cache.
    QDir(StrapiCache::dir()).removeRecursively();
    window.ReadMain(QString());
    QCOMPARE(window.menu()->headers().size(), 0);

    StrapiClient* client = window.useContentServer(lab.url(QStringLiteral("/api")), ContentApi::buildToken());
    QSignalSpy finished(client, &StrapiClient::refreshFinished);
    client->refreshAll(false);
    QVERIFY(finished.wait(20000));

    const QString expected = StrapiCache::mediaDir()
                             + (currentAnswered ? QStringLiteral("/start_jetzt.png") : QStringLiteral("/start_std.png"));
    QCOMPARE(window.pane()->imagePath(), expected);
    QCOMPARE(window.pane()->picture().toImage().pixelColor(5, 5), QColor(currentAnswered ? Qt::red : Qt::blue));
    // Every menu group shows its picture in the same session.
    const QList<kvstrapi::MenuNode> menu = StrapiCache::menu();
    QCOMPARE(window.menu()->headers().size(), menu.size());
    int withPicture = 0;
    for (int i = 0; i < menu.size(); ++i) {
        if (menu.at(i).bild.isEmpty())
            continue;
        ++withPicture;
        window.menu()->headers().at(i)->click();
        QVERIFY2(!window.pane()->imagePath().isEmpty(), qPrintable(menu.at(i).titel));
        QCOMPARE(window.pane()->imagePath(), StrapiCache::mediaPath(menu.at(i).bild));
        QVERIFY(!window.pane()->picture().isNull());
    }
    QVERIFY(withPicture > 0);
}

void TestMainWindow::contentRefresh_keepsTheCustomersPlace_data()
{
    // The customer opens "Wandbilder" and chooses its entry "Alu-Dibond &
    // Acryl" while a slow server's answer to the refresh is on its way.
    QTest::addColumn<int>("changedId");
    QTest::addColumn<QString>("changedTitle");
    QTest::addColumn<bool>("rebuilt");
    QTest::addColumn<bool>("placeKept");
    QTest::newRow("same content: nothing rebuilt") << 0 << QString() << false << true;
    QTest::newRow("entry of another group renamed") << 52 << "Fotobuch Hochformat 20x30" << true << true;
    QTest::newRow("the customer's group changed elsewhere") << 31 << "Leinwand auf Keilrahmen" << true << true;
    QTest::newRow("the customer's entry renamed") << 32 << "Alu-Dibond und Acrylglas" << true << true;
    QTest::newRow("the customer's group renamed") << 3 << "Wandbilder und Leinwände" << true << true;
    QTest::newRow("the customer's entry gone") << 32 << QString() << true << false;
}

void TestMainWindow::contentRefresh_keepsTheCustomersPlace()
{
    QFETCH(int, changedId);
    QFETCH(QString, changedTitle);
    QFETCH(bool, rebuilt);
    QFETCH(bool, placeKept);
    WindowOnLab on;
    QVERIFY(on.start());
    QVERIFY(on.refresh());
    AppTestWindow& window = on.window;
    StrapiClient* client = on.client;
    TestLab& lab = on.lab;

    AccordionMenu* menu = window.menu();
    const int group = 2;
    QCOMPARE(menu->headers().value(group)->text(), QStringLiteral(" Wandbilder"));
    const QString startPicture = window.pane()->imagePath();

    // A server that takes its time: the refresh's answers come while the
    // customer is choosing.
    on.content->setReplyDelay(1500);
    if (changedId != 0)
        on.content->setCollection(QStringLiteral("software-menues"), sampleMenuWith(changedId, changedTitle));
    QSignalSpy finished(client, &StrapiClient::refreshFinished);
    client->refreshAll(false);
    chooseAluDibond(menu);
    if (QTest::currentTestFailed())
        return;
    const QString picture = window.pane()->imagePath();
    const QString caption = window.actionButton()->text();
    QVERIFY(!picture.isEmpty());
    QVERIFY(picture != startPicture);
    QVERIFY(!window.actionButton()->isHidden());
    const QList<QWidget*> before = menuWidgets(menu);
    const QList<QToolButton*> headersBefore = menu->headers();
    QVERIFY(finished.wait(30000));
    QCOMPARE(lab.requestsForPath(QStringLiteral("/api/software-menues")).size(), 2);

    if (rebuilt) {
        QVERIFY(menuWidgets(menu) != before);
        // The change shows.
        const QStringList texts = menuTexts(menu);
        if (changedTitle.isEmpty())
            QVERIFY(!texts.contains(QStringLiteral("Alu-Dibond && Acryl")));
        else
            QVERIFY2(texts.contains(changedTitle), qPrintable(texts.join(QLatin1Char('|'))));
    } else {
        // (Compared as pointers only: widgets of a rebuild are gone.)
        QVERIFY(menuWidgets(menu) == before);
    }
    // Groups that did not change keep their widgets.
    if (changedId == 52)
        QVERIFY(menu->headers().at(group) == headersBefore.at(group));

    // The open group stays open; the chosen entry's picture and button stay
    // while the entry is there.
    QCOMPARE(menu->expanded(), group);
    QVERIFY(menu->entryPanels().at(group)->isVisible());
    QVERIFY(menu->headers().at(group)->isChecked());
    if (placeKept) {
        QCOMPARE(window.pane()->imagePath(), picture);
        QVERIFY(!window.actionButton()->isHidden());
        QCOMPARE(window.actionButton()->text(), caption);
    } else {
        QCOMPARE(window.pane()->imagePath(), startPicture);
        QVERIFY(window.actionButton()->isHidden());
    }
}

void TestMainWindow::contentRefresh_keepsThePictureUntilTheNewArrives_data()
{
    // When the customer chooses "Alu-Dibond & Acryl" in "Wandbilder", whose
    // new picture a slow server is still sending.
    QTest::addColumn<bool>("chosenBefore");
    QTest::newRow("chosen before the refresh") << true;
    QTest::newRow("chosen during the picture's download") << false;
}

void TestMainWindow::contentRefresh_keepsThePictureUntilTheNewArrives()
{
    QFETCH(bool, chosenBefore);
    WindowOnLab on;
    QVERIFY(on.start());
    QVERIFY(on.refresh());
    AppTestWindow& window = on.window;

    // The entry's picture as the cache has it.
    const QString picture = StrapiCache::mediaPath(StrapiCache::menu().value(2).children.value(1).bild);
    QVERIFY(!picture.isEmpty());
    const QString startPicture = window.pane()->imagePath();
    QVERIFY(startPicture != picture);
    QString caption;
    if (chosenBefore) {
        chooseAluDibond(window.menu());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(window.pane()->imagePath(), picture);
        caption = window.actionButton()->text();
    }

    // The entry gets a new picture on a server that is slow to send it.
    const QString newPicture = QStringLiteral("menu_alu_neu.png");
    on.content->setCollection(QStringLiteral("software-menues"), sampleMenuWithPicture(32, newPicture));
    on.content->setUpload(newPicture, pngOf(Qt::green), "image/png");
    on.lab.holdPath(QStringLiteral("/uploads/") + newPicture);
    QSignalSpy finished(on.client, &StrapiClient::refreshFinished);
    on.client->refreshAll(false);
    // Everything but the new picture has come: the menu names it and the
    // start page was read anew.
    QTRY_COMPARE_WITH_TIMEOUT(on.lab.requestsForPath(QStringLiteral("/uploads/") + newPicture).size(), 1, 30000);
    QTRY_COMPARE_WITH_TIMEOUT(on.client->pendingCount(), 1, 30000);
    QCOMPARE(StrapiCache::menu().value(2).children.value(1).bild, newPicture);
    QCOMPARE(finished.count(), 0);
    if (!chosenBefore) {
        QCOMPARE(window.pane()->imagePath(), startPicture);
        chooseAluDibond(window.menu());
        if (QTest::currentTestFailed())
            return;
    }
    // The entry's old picture shows until then, with the entry's button.
    QCOMPARE(window.pane()->imagePath(), picture);
    QVERIFY(!window.pane()->picture().isNull());
    QVERIFY(!window.actionButton()->isHidden());
    if (!chosenBefore)
        caption = window.actionButton()->text();
    QVERIFY(!caption.isEmpty());
    QCOMPARE(window.actionButton()->text(), caption);

    on.lab.releasePath(QStringLiteral("/uploads/") + newPicture);
    QVERIFY(finished.wait(30000));
    QCOMPARE(window.pane()->imagePath(), StrapiCache::mediaDir() + QLatin1Char('/') + newPicture);
    QCOMPARE(window.pane()->picture().toImage().pixelColor(5, 5), QColor(Qt::green));
    QCOMPARE(window.menu()->expanded(), 2);
    QVERIFY(!window.actionButton()->isHidden());
    QCOMPARE(window.actionButton()->text(), caption);
}

void TestMainWindow::startPage_cutMenuShowsTheStarterContent()
{
    // The first start has put the starter content into the cache.
    QList<kvstrapi::MenuNode> starter;
    {
        AppTestWindow first;
        QVERIFY(!first.startupFailed());
        starter = StrapiCache::menu();
    }
    QVERIFY(starter.size() > 2);
    const QString picture = StrapiCache::mediaPath(starter.at(0).bild);
    QVERIFY(!picture.isEmpty());

    // The menu file cut off in the middle (the last write broke off), and
    // a picture of the menu gone with it.
    const QString path = StrapiCache::dir() + QStringLiteral("/menu.json");
    const QByteArray whole = readFile(path);
    const QByteArray cut = whole.left(whole.size() / 2);
    QVERIFY(writeFile(path, cut));
    QVERIFY(QFile::remove(picture));

    // The next start, with the content server out of reach (the build's
    // server is a closed port).
    AppTestWindow window;
    QVERIFY(!window.startupFailed());
    QSignalSpy finished(window.contentClient(), &StrapiClient::refreshFinished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
    QCOMPARE(finished.first().at(0).toBool(), true);

    // The side menu of the starter content, with its pictures.
    AccordionMenu* menu = window.menu();
    QCOMPARE(menu->headers().size(), starter.size());
    for (int i = 0; i < starter.size(); ++i)
        QCOMPARE(menu->headers().at(i)->text().mid(1), QString(starter.at(i).titel).replace("&", "&&"));
    menu->headers().at(0)->click();
    QCOMPARE(window.pane()->imagePath(), picture);
    QVERIFY(!window.pane()->picture().isNull());
    QVERIFY(!window.actionButton()->isHidden());
    // The customer is told.
    auto* note = window.findChild<QLabel*>(QStringLiteral("menuNote"));
    QVERIFY(note);
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().contains(QStringLiteral("beschädigt")) && note->text().contains(QStringLiteral("Startinhalte")),
             qPrintable(note->text()));
    // The file is the server's to replace.
    QCOMPARE(readFile(path), cut);

    // Once the content server answers, its menu takes the place of the
    // starter content and the note goes.
    TestLab lab;
    QVERIFY(kvtest::startTrustedLab(lab));
    ContentApi content(lab);
    content.setCollection(QStringLiteral("software-menues"), sampleMenuWith(32, QStringLiteral("Alu-Dibond und Acrylglas")));
    StrapiClient* client = window.useContentServer(lab.url(QStringLiteral("/api")), ContentApi::buildToken());
    QSignalSpy refreshed(client, &StrapiClient::refreshFinished);
    client->refreshAll(false);
    QVERIFY(refreshed.wait(30000));
    QCOMPARE(refreshed.first().at(0).toBool(), false);
    QVERIFY(menuTexts(menu).contains(QStringLiteral("Alu-Dibond und Acrylglas")));
    QVERIFY(note->isHidden());
    QCOMPARE(menu->expanded(), 0);
}

void TestMainWindow::pageButton_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("buttonText");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("launched");
    QTest::addColumn<QString>("opened");
    QTest::newRow("no action") << "" << "X" << false << "X" << "" << "";
    QTest::newRow("zelvio link") << "zelvio:fotobestellung" << "" << true << "Bilder bestellen" << "BILD" << "";
    QTest::newRow("https capitals") << "HTTPS://tarnwell.example/a" << "Mehr" << true << "Mehr" << ""
                                    << "https://tarnwell.example/a";
    QTest::newRow("http refused") << "http://tarnwell.example/a" << "" << true << "Bilder bestellen" << "" << "";
}

void TestMainWindow::pageButton()
{
    QFETCH(QString, action);
    QFETCH(QString, buttonText);
    QFETCH(bool, visible);
    QFETCH(QString, launched);
    QFETCH(QString, opened);
    kvtest::BrowserRecorder browser;
    AppTestWindow window;
    window.show();
    emit window.menu()->entryActivated(QString(), action, buttonText);
    QCOMPARE(window.actionButton()->isVisible(), visible);
    QTEST(window.actionButton()->text(), "caption");
    window.actionButton()->click();
    QCOMPARE(window.launches.isEmpty() ? QString() : window.launches.first().at(0).toString(), launched);
    QCOMPARE(browser.count(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(browser.last().toString().toLower(), opened);
}

void TestMainWindow::privacyStatement_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("first start") << false;
    QTest::newRow("accepted before") << true;
}

void TestMainWindow::privacyStatement()
{
    QFETCH(bool, accepted);
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), accepted);
    // The window's 800 ms count from its making: this clock, started before,
    // is never behind them (a busy machine may take long to make it).
    QElapsedTimer sinceMaking;
    sinceMaking.start();
    AppTestWindow window;
    window.show();
    QVERIFY(webDialogs().isEmpty());
    QTest::qWait(500);
    if (sinceMaking.elapsed() < 800)
        QVERIFY(webDialogs().isEmpty()); // not before 800 ms
    if (accepted) {
        QTest::qWait(800);
        QVERIFY(webDialogs().isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 5000);
    QVERIFY2(sinceMaking.elapsed() >= 800, qPrintable(QString::number(sinceMaking.elapsed())));
    WebDialog* dialog = webDialogs().first();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Datenschutzerklärung"));
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    const kvstrapi::InfoPage page = StrapiCache::page(QStringLiteral("datenschutz"));
    QVERIFY(page.valid);
    QVERIFY(!dialog->browser()->toPlainText().isEmpty());
    QVERIFY(dialog->browser()->toPlainText().contains(QTextDocumentFragment::fromHtml(page.html).toPlainText().left(20)));
}

// A data folder that cannot be made (a file lies in its place): the
// statement has no content to show and names the folder as the cause, not
// the internet connection.
void TestMainWindow::privacyStatement_dataFolderNotMade_namesTheFolder()
{
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), false);
    QVERIFY(QDir().mkpath(QFileInfo(appDataPath()).absolutePath()));
    QVERIFY(writeFile(appDataPath(), "in the way"));
    const auto removed = qScopeGuard([] { QFile::remove(appDataPath()); });
    AppTestWindow window(nullptr, AppTestWindow::Start::AsItComes);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 10000);
    const QString text = webDialogs().first()->browser()->toPlainText();
    QVERIFY2(text.contains(QDir::toNativeSeparators(appDataPath())), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("kann nicht angelegt werden")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Internetverbindung")), qPrintable(text));
}

// The window closed before the statement's time (the program ends): the
// statement does not come up; shown, it would take back the program's end
// (Qt cancels the quit when a window shows) and leave it running with no
// window but the statement.
void TestMainWindow::windowClosedBeforeTheStatement_nothingComesUp()
{
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), false);
    // Closed before the event loop turns: well before the statement's time.
    AppTestWindow window(nullptr, AppTestWindow::Start::AsItComes);
    window.show();
    QVERIFY(window.close());
    QTest::qWait(1500);
    QVERIFY(webDialogs().isEmpty());
    for (const QWidget* shown : QApplication::topLevelWidgets())
        QVERIFY2(!shown->isVisible(), qPrintable(shown->windowTitle()));
    // Shown again (a later start brought it back), the statement comes.
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 5000);
}

// A start that finds the settings file lost (a full disk emptied it)
// restores the last good copy before anything reads the settings, and once
// the window is shown it says what came back.
void TestMainWindow::restoredSettings_toldOnceShown()
{
    const QString file = kvsettings::Settings().fileName();
    {
        kvsettings::Settings settings;
        settings.setValue(QStringLiteral("Userdata/user"), encryptToken(QStringLiteral("kunde@example.org")));
        settings.setValue(QStringLiteral("Userdata/pass"), encryptToken(QStringLiteral("geheim")));
        settings.sync();
    }
    QFile::remove(SettingsGuard::copyPath(file));
    QVERIFY(QFile::copy(file, SettingsGuard::copyPath(file)));
    QVERIFY(writeFile(file, QByteArray()));
    delete SettingsGuard::instance(false);
    auto forget = qScopeGuard([] { delete SettingsGuard::instance(false); });

    AppStart::restoreSettings();
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    AppTestWindow window;
    // The window read the restored login.
    QVERIFY(!window.cachedUser().isEmpty());
    window.show();
    QVERIFY(answerer.waitForCount(1, 10000));
    const kvtest::ModalRecord told = answerer.last();
    QCOMPARE(told.title, QStringLiteral("Einstellungen wiederhergestellt"));
    QVERIFY2(told.text.contains(QStringLiteral("Ihre Anmeldung")), qPrintable(told.text));
    QVERIFY2(told.text.contains(QStringLiteral("Datenschutzerklärung")), qPrintable(told.text));
}

// The privacy statement accepted while the settings' disk is full: the file
// stays as it was and the customer is told what was not saved and why,
// without a stop; once there is room the program saves it without another
// step of the customer's, and says so.
void TestMainWindow::settingsNotSaved_toldThenSavedOnceRoom()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), false);
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    kvsettings::Settings().sync();
    const QString file = kvsettings::Settings().fileName();
    AppTestWindow window;
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 5000);
    WebDialog* dialog = webDialogs().first();

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    const QByteArray before = kvtest::fileBytes(file);
    QVERIFY(!before.isEmpty());
    QVERIFY(disk.fill());

    // The order's marker waits first: nothing the customer chose, no box
    // (the order rests on its own file).
    kvsettings::Settings().setValue(QStringLiteral("Auftrag/AID"), QStringLiteral("1734000000123"));
    kvsettings::Settings().sync();
    QTest::qWait(300);
    QVERIFY(window.findChildren<QMessageBox*>().isEmpty());

    QPushButton* accept = consentButton(dialog);
    QVERIFY(accept);
    accept->click();

    const auto box = [&window]() -> QMessageBox* {
        for (QMessageBox* candidate : window.findChildren<QMessageBox*>()) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(box(), 5000);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QCOMPARE(box()->windowModality(), Qt::NonModal);
    const QString text = QTextDocumentFragment::fromHtml(box()->text()).toPlainText();
    QVERIFY2(text.contains(QStringLiteral("Nicht gespeichert wurde: Ihre Zustimmung zur Datenschutzerklärung.")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("nicht genug Platz")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Versandart")), qPrintable(text));
    QCOMPARE(kvtest::fileBytes(file), before);
    // The window goes on: the statement is taken in this run.
    QVERIFY(window.isEnabled());
    QTRY_VERIFY(webDialogs().isEmpty() || !webDialogs().first()->isVisible());

    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(box()->windowTitle(), QStringLiteral("Einstellungen gespeichert"),
                              3 * kvsettings::WriteReport::kRetryMs);
    QCOMPARE(box()->text(), QStringLiteral("Ihre Einstellungen sind jetzt gespeichert."));
    // As the next start reads it.
    bool wellFormed = false;
    const QSettings::SettingsMap saved = kvsettings::fromIni(kvtest::fileBytes(file), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(saved.value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    QCOMPARE(saved.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"));

    // Full again while the box still says saved: the same box says what
    // holds now, its title and icon with its text.
    QCOMPARE(box()->icon(), QMessageBox::Information);
    QVERIFY(disk.fill());
    // As the cart keeps the shipping chosen, naming its group.
    kvsettings::nameGroup(QStringLiteral("Versand"), QStringLiteral("die Versandart"));
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    kvsettings::Settings().sync();
    QTRY_VERIFY_WITH_TIMEOUT(QTextDocumentFragment::fromHtml(box()->text()).toPlainText().contains(
                                 QStringLiteral("Nicht gespeichert wurde: die Versandart.")),
                             10000);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QCOMPARE(box()->icon(), QMessageBox::Warning);
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);
    QVERIFY(disk.makeRoom());
}

// The customer closes the box that says a choice waits, as one does: once
// the settings are saved after all, the program still says so, as that box
// promised.
void TestMainWindow::settingsNotSaved_boxClosed_savedToldAnyway()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    kvsettings::Settings().sync();
    const QString file = kvsettings::Settings().fileName();
    AppTestWindow window;
    window.show();

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());
    // As the cart keeps the shipping chosen, naming its group.
    kvsettings::nameGroup(QStringLiteral("Versand"), QStringLiteral("die Versandart"));
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("Hermes"));
    kvsettings::Settings().sync();

    const auto box = [&window]() -> QMessageBox* {
        for (QMessageBox* candidate : window.findChildren<QMessageBox*>()) {
            if (candidate->isVisible())
                return candidate;
        }
        return nullptr;
    };
    QTRY_VERIFY_WITH_TIMEOUT(box(), 10000);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QVERIFY2(QTextDocumentFragment::fromHtml(box()->text()).toPlainText().contains(
                 QStringLiteral("Nicht gespeichert wurde: die Versandart.")),
             qPrintable(box()->text()));
    box()->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!box());

    QVERIFY(disk.makeRoom());
    QTRY_VERIFY_WITH_TIMEOUT(box(), 3 * kvsettings::WriteReport::kRetryMs);
    QCOMPARE(box()->windowTitle(), QStringLiteral("Einstellungen gespeichert"));
    QCOMPARE(box()->text(), QStringLiteral("Ihre Einstellungen sind jetzt gespeichert."));
    QCOMPARE(box()->icon(), QMessageBox::Information);
    bool wellFormed = false;
    const QSettings::SettingsMap saved = kvsettings::fromIni(kvtest::fileBytes(file), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(saved.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("Hermes"));
}

namespace {

// The visible box among the window's children (the settings box is one).
QMessageBox* visibleBox(const QWidget& window)
{
    for (QMessageBox* candidate : window.findChildren<QMessageBox*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

QString plainText(const QMessageBox* box)
{
    return box ? QTextDocumentFragment::fromHtml(box->text()).toPlainText() : QString();
}

} // namespace

// A settings write that Qt stops before the program's writer runs (no room
// for its lock file at 0 or 1 KB free, a write-protected folder or file) is
// told as any failed write: which choice waits and why, a protection not
// called a full disk; once the cause is gone the program writes it in the
// same run, and only then says it is saved.
void TestMainWindow::settingsWriteStopped_toldThenWritten_data()
{
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("choice");
    for (const char* cause : {"0 KB free", "1 KB free", "folder read-only", "file read-only"}) {
        for (const char* choice : {"privacy consent", "article choice", "address"})
            QTest::newRow((QByteArray(cause) + ", " + choice).constData())
                << QString::fromLatin1(cause) << QString::fromLatin1(choice);
    }
}

void TestMainWindow::settingsWriteStopped_toldThenWritten()
{
    QFETCH(QString, cause);
    QFETCH(QString, choice);
    KV_NEED_OWN_MOUNTS();
    const bool consent = choice == QLatin1String("privacy consent");
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), !consent);
    kvsettings::Settings().setValue(QStringLiteral("Versand/Typ"), QStringLiteral("DHL"));
    kvsettings::Settings().sync();
    const QString file = QFileInfo(kvsettings::Settings().fileName()).absoluteFilePath();
    AppTestWindow window;
    window.show();
    if (consent)
        QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 5000);

    std::unique_ptr<kvtest::TinySettingsDisk> disk;
    QString protectedPath;
    auto undo = qScopeGuard([&protectedPath] {
        if (!protectedPath.isEmpty())
            kvtest::unmountTinyDisk(protectedPath);
    });
    if (cause.endsWith(QLatin1String("free"))) {
        disk = std::make_unique<kvtest::TinySettingsDisk>();
        QVERIFY2(disk->isMounted() && disk->errorString().isEmpty(), qPrintable(disk->errorString()));
        QVERIFY(disk->fillUpTo(cause.startsWith(QLatin1Char('0')) ? 0 : 1024));
    } else {
        const QString path = cause.startsWith(QLatin1String("folder")) ? QFileInfo(file).absolutePath() : file;
        QVERIFY2(kvtest::mountReadOnly(path), std::strerror(errno));
        protectedPath = path;
    }
    const QByteArray before = kvtest::fileBytes(file);
    QVERIFY(!before.isEmpty());

    QString key;
    QString value;
    QString named;
    if (consent) {
        QPushButton* accept = consentButton(webDialogs().first());
        QVERIFY(accept);
        accept->click();
        key = QStringLiteral("MainWindow/Datenschutzerklaerung");
        value = QStringLiteral("true");
        named = QStringLiteral("Ihre Zustimmung zur Datenschutzerklärung");
    } else if (choice == QLatin1String("article choice")) {
        // As the article dialog keeps the last choice, naming its group.
        kvsettings::nameGroup(QStringLiteral("LastArtikelSelected"), QStringLiteral("der zuletzt gewählte Artikel"));
        kvsettings::Settings settings;
        settings.beginGroup(QStringLiteral("LastArtikelSelected"));
        settings.setValue(QStringLiteral("ARTNR"), QStringLiteral("1001"));
        settings.setValue(QStringLiteral("SUR"), QStringLiteral("glänzend"));
        settings.setValue(QStringLiteral("WGNR"), QStringLiteral("10"));
        settings.endGroup();
        key = QStringLiteral("LastArtikelSelected/ARTNR");
        value = QStringLiteral("1001");
        named = QStringLiteral("der zuletzt gewählte Artikel");
    } else {
        kvsettings::Settings settings;
        AccountForms::storeBilling(settings,
                                   {{QStringLiteral("vorname"), QStringLiteral("Erika")},
                                    {QStringLiteral("name"), QStringLiteral("Mustermann")},
                                    {QStringLiteral("ort"), QStringLiteral("Köln")}},
                                   true);
        key = QStringLiteral("Rechnungsadresse/Name");
        value = QStringLiteral("Mustermann");
        named = QStringLiteral("Ihre Rechnungsadresse");
    }

    const QString waits = QStringLiteral("Nicht gespeichert wurde: ") + named;
    QTRY_VERIFY2_WITH_TIMEOUT(plainText(visibleBox(window)).contains(waits), qPrintable(plainText(visibleBox(window))),
                              10000);
    QMessageBox* box = visibleBox(window);
    QCOMPARE(box->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->windowModality(), Qt::NonModal);
    const QString text = plainText(box);
    if (disk) {
        QVERIFY2(text.contains(QStringLiteral("nicht genug Platz")), qPrintable(text));
    } else {
        const QString what = cause.startsWith(QLatin1String("folder")) ? QStringLiteral("Der Ordner")
                                                                      : QStringLiteral("Die Datei ist");
        QVERIFY2(text.contains(what) && text.contains(QStringLiteral("schreibgeschützt")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("Platz")), qPrintable(text));
    }
    QVERIFY2(!text.contains(QStringLiteral("Versandart")), qPrintable(text));
    QCOMPARE(kvtest::fileBytes(file), before);
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);

    if (disk) {
        QVERIFY(disk->makeRoom());
    } else {
        kvtest::unmountTinyDisk(protectedPath);
        protectedPath.clear();
    }
    QTRY_COMPARE_WITH_TIMEOUT(box->windowTitle(), QStringLiteral("Einstellungen gespeichert"),
                              3 * kvsettings::WriteReport::kRetryMs);
    QCOMPARE(box->icon(), QMessageBox::Information);
    QCOMPARE(box->text(), QStringLiteral("Ihre Einstellungen sind jetzt gespeichert."));
    // As the next start reads it.
    bool wellFormed = false;
    const QSettings::SettingsMap saved = kvsettings::fromIni(kvtest::fileBytes(file), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(saved.value(key).toString(), value);
    QCOMPARE(saved.value(QStringLiteral("Versand/Typ")).toString(), QStringLiteral("DHL"));
}

// A settings folder or file the program cannot write is told at the start,
// before the customer sets anything; a protection is not a full disk.
void TestMainWindow::settingsUnwritable_toldAtStart_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("folder read-only") << true;
    QTest::newRow("file read-only") << false;
}

void TestMainWindow::settingsUnwritable_toldAtStart()
{
    QFETCH(bool, folder);
    KV_NEED_OWN_MOUNTS();
    // Not yet accepted: the privacy statement is due at this start too.
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), false);
    kvsettings::Settings().sync();
    const QString file = QFileInfo(kvsettings::Settings().fileName()).absoluteFilePath();
    const QString path = folder ? QFileInfo(file).absolutePath() : file;
    QVERIFY2(kvtest::mountReadOnly(path), std::strerror(errno));
    auto undo = qScopeGuard([&path] { kvtest::unmountTinyDisk(path); });

    AppTestWindow window;
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(window), 5000);
    QMessageBox* box = visibleBox(window);
    QCOMPARE(box->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    const QString text = plainText(box);
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)) && text.contains(QStringLiteral("schreibgeschützt")),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("Platz")), qPrintable(text));
    // The statement, modal over the window, would hide the warning and
    // block its button: it waits until the warning is closed.
    QTest::qWait(1500);
    QVERIFY(webDialogs().isEmpty());
    QVERIFY(box->isVisible() && box->isEnabled());
    box->button(QMessageBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 5000);
}

// The first start on a nearly full disk (no settings file yet): every change
// of that start (the window's data folder, the privacy consent) waits in
// memory, is told, and is written once there is room; the box says saved
// only when the disk holds them all.
void TestMainWindow::firstStartOnAFullDisk_everyChangeSavedAfterRoom()
{
    KV_NEED_OWN_MOUNTS();
    const QString file = QFileInfo(kvsettings::Settings().fileName()).absoluteFilePath();
    kvsettings::Settings().clear();
    kvsettings::Settings().sync();
    for (const QString& path : {file, SettingsGuard::copyPath(file), kvsettings::keysRecordPath(file)})
        QFile::remove(path);
    QVERIFY(kvsettings::Settings().allKeys().isEmpty());
    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());

    AppTestWindow window;
    window.show();
    // The window's own note of its data folder waits first: told before
    // the privacy statement, which comes once that box is closed.
    QTRY_VERIFY_WITH_TIMEOUT(visibleBox(window), 10000);
    QVERIFY(webDialogs().isEmpty());
    QVERIFY2(plainText(visibleBox(window)).contains(QStringLiteral("der Ordner der Programmdaten")),
             qPrintable(plainText(visibleBox(window))));
    visibleBox(window)->button(QMessageBox::Ok)->click();
    QTRY_COMPARE_WITH_TIMEOUT(webDialogs().size(), 1, 10000);
    QPushButton* accept = consentButton(webDialogs().first());
    QVERIFY(accept);
    accept->click();
    QTRY_VERIFY2_WITH_TIMEOUT(plainText(visibleBox(window)).contains(QStringLiteral("Datenschutzerklärung")),
                              qPrintable(plainText(visibleBox(window))), 10000);
    QMessageBox* box = visibleBox(window);
    QCOMPARE(box->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    // The window's own note of its data folder is named as what it is,
    // not as a choice the customer never made.
    const QString text = plainText(box);
    QVERIFY2(text.contains(QStringLiteral("der Ordner der Programmdaten (vom Programm selbst vermerkt)")),
             qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("weitere Einstellungen")), qPrintable(text));
    // Long enough for a retry: still full, nothing claimed.
    QTest::qWait(kvsettings::WriteReport::kRetryMs + 500);
    QCOMPARE(box->windowTitle(), QStringLiteral("Einstellungen nicht gespeichert"));
    QVERIFY(kvtest::fileBytes(file).isEmpty());

    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(box->windowTitle(), QStringLiteral("Einstellungen gespeichert"),
                              3 * kvsettings::WriteReport::kRetryMs);
    bool wellFormed = false;
    const QSettings::SettingsMap saved = kvsettings::fromIni(kvtest::fileBytes(file), &wellFormed);
    QVERIFY(wellFormed);
    QCOMPARE(saved.value(QStringLiteral("MainWindow/Datenschutzerklaerung")).toString(), QStringLiteral("true"));
    QCOMPARE(saved.value(QStringLiteral("AppData")).toString(), appDataPath());
}

namespace {

// Counts the timer shots of the objects it filters.
class TimerShots : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// A settings box shown while "Meine Daten" is open belongs to the window,
// not to the dialog: when the customer closes the dialog, the box stays with
// what it said until the customer closes it; while the dialog is open the
// box takes the input (under the dialog it could not be closed). Once there
// is room, saved is told.
void TestMainWindow::settingsBoxOverTheAccountDialog_staysAfterItCloses()
{
    KV_NEED_OWN_MOUNTS();
    kvsettings::Settings().sync();
    const QString file = QFileInfo(kvsettings::Settings().fileName()).absoluteFilePath();
    AppTestWindow window;
    window.show();
    window.openAccountDialog();
    QPointer<UserDialog> dialog;
    QTRY_VERIFY((dialog = window.findChild<UserDialog*>()) && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Meine Daten"));
    QCOMPARE(QApplication::activeModalWidget(), dialog.data());

    kvtest::TinySettingsDisk disk;
    QVERIFY2(disk.isMounted() && disk.errorString().isEmpty(), qPrintable(disk.errorString()));
    QVERIFY(disk.fill());
    {
        // As the dialog keeps the address typed there.
        kvsettings::Settings settings;
        AccountForms::storeBilling(settings,
                                   {{QStringLiteral("vorname"), QStringLiteral("Erika")},
                                    {QStringLiteral("name"), QStringLiteral("Mustermann")}},
                                   true);
    }
    const QString waits = QStringLiteral("Nicht gespeichert wurde: Ihre Rechnungsadresse");
    QTRY_VERIFY2_WITH_TIMEOUT(plainText(visibleBox(window)).contains(waits), qPrintable(plainText(visibleBox(window))),
                              10000);
    QPointer<QMessageBox> box = visibleBox(window);
    QCOMPARE(QApplication::activeModalWidget(), box.data());
    const QString said = box->text();

    // The customer closes the dialog, as "Speichern und Schließen" does.
    dialog->close();
    QTRY_VERIFY(!dialog);
    QTest::qWait(300);
    QVERIFY2(box, "the box went with the dialog");
    QVERIFY(box->isVisible());
    QCOMPARE(box->text(), said);
    QCOMPARE(window.findChildren<QMessageBox*>().size(), 1);

    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!box);
    QVERIFY(disk.makeRoom());
    QTRY_COMPARE_WITH_TIMEOUT(visibleBox(window) ? visibleBox(window)->windowTitle() : QString(),
                              QStringLiteral("Einstellungen gespeichert"), 3 * kvsettings::WriteReport::kRetryMs);
    QCOMPARE(kvsettings::fromIni(kvtest::fileBytes(file)).value(QStringLiteral("Rechnungsadresse/Name")).toString(),
             QStringLiteral("Mustermann"));
}

// An idle window lets the write report sleep: while no write waits and the
// settings do not change, none of its timers fires (each shot woke the
// program and looked at the settings file).
void TestMainWindow::idleWindow_writeReportRunsNoTimer()
{
    AppTestWindow window;
    window.show();
    kvsettings::WriteReport* report = kvsettings::WriteReport::instance();
    QVERIFY(report);
    // The start's own writes are looked at first.
    QTest::qWait(2000);
    QVERIFY(!report->isFailing(kvsettings::Settings().fileName()));
    const QList<QTimer*> timers = report->findChildren<QTimer*>();
    QVERIFY(!timers.isEmpty());
    TimerShots shots;
    for (QTimer* timer : timers)
        timer->installEventFilter(&shots);
    // The program's own loop, which waits for events between its turns
    // (QTest::qWait() only polls).
    QEventLoop idle;
    QTimer::singleShot(3000, &idle, &QEventLoop::quit);
    idle.exec();
    QCOMPARE(shots.count, 0);
}

void TestMainWindow::firstStartOnAFullDisk_menuOnceThereIsRoom()
{
    KV_NEED_OWN_MOUNTS();
    // A data folder on a disk of 8 MiB with a page free: the start content
    // (a few hundred kilobytes) finds no room until the filler goes.
    const QString data = appDataPath();
    QVERIFY(QDir().mkpath(data));
    QVERIFY2(kvtest::mountTinyDisk(data, 8192), std::strerror(errno));
    const auto unmount = qScopeGuard([&data] { kvtest::unmountTinyDisk(data); });
    QVERIFY(kvtest::fillTinyDisk(data, QStringLiteral("filler"), 4096));
    const QString info = QDir(data).filePath(QStringLiteral("Data/seed_install.info"));

    AppTestWindow window;
    QVERIFY(!window.startupFailed());
    window.show();
    auto* note = window.findChild<QLabel*>(QStringLiteral("menuNote"));
    QVERIFY(note);
    QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), 10000);
    QVERIFY2(note->text().contains(QStringLiteral("kein Platz")) && note->text().contains(QStringLiteral("Menü")),
             qPrintable(note->text()));
    QCOMPARE(window.menu()->headers().size(), 0);
    QVERIFY(!QFile::exists(info));
    // While the disk stays full the content waits: it looks at the room now
    // and then, but does not try the unpack again (which would only fail).
    auto* seed = window.findChild<SeedContent*>();
    QVERIFY(seed);
    QCOMPARE(seed->state(), SeedContent::State::WaitingForRoom);
    QSignalSpy tried(seed, &SeedContent::waitingForRoom);
    QEventLoop full;
    QTimer::singleShot(4500, &full, &QEventLoop::quit);
    full.exec();
    QCOMPARE(tried.count(), 0);
    QCOMPARE(seed->state(), SeedContent::State::WaitingForRoom);

    // Room again, in the same run: the menu of the start content comes, and
    // the note goes.
    QVERIFY(QFile::remove(QDir(data).filePath(QStringLiteral("filler"))));
    QTRY_VERIFY_WITH_TIMEOUT(window.menu()->headers().size() > 0, 30000);
    QCOMPARE(window.menu()->headers().size(), StrapiCache::menu().size());
    QVERIFY(!window.pane()->picture().isNull());
    QVERIFY(note->isHidden());
    QCOMPARE(QString::fromLatin1(readFile(info)),
             Shell::seedFingerprint(kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip")));
}

void TestMainWindow::credentials_toPricePlugin()
{
    kvsettings::Settings settings;
    settings.setValue(QStringLiteral("Userdata/user"), encryptToken(QStringLiteral("kunde@example.org")));
    settings.setValue(QStringLiteral("Userdata/pass"), encryptToken(QStringLiteral("geheim")));
    settings.setValue(QStringLiteral("Userdata/token"), encryptToken(QStringLiteral("tok-123")));
    settings.setValue(QStringLiteral("Debug/Testserver"), true);
    AppTestWindow window;
    Crypto crypto;
    const QString user = crypto.encryptAES(QStringLiteral("kunde@example.org"), QStringLiteral(KV_ORDERAPI_KEY),
                                           QStringLiteral(KV_ORDERAPI_IV));
    const QString pass =
        crypto.encryptAES(QStringLiteral("geheim"), QStringLiteral(KV_ORDERAPI_KEY), QStringLiteral(KV_ORDERAPI_IV));
    QCOMPARE(window.cachedUser(), user);
    QCOMPARE(window.cachedPass(), pass);
    QCOMPARE(window.cachedToken(), QStringLiteral("tok-123"));
    QVERIFY(window.orderApiUrl().endsWith(QStringLiteral("/kv5/kv5apiV2.test.php")));
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/tarifix"));
    QObject* tarifix = loader.instance();
    QVERIFY(tarifix);
    QCOMPARE(tarifix->property("lastUserdata").toStringList(), QStringList({user, pass, QStringLiteral("tok-123")}));
}

void TestMainWindow::links_productLines_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("subGroup");
    QTest::addColumn<QString>("headline");
    QTest::newRow("prints") << "fotobestellung" << "BILD" << "" << "";
    QTest::newRow("prints sub-group") << "fotobestellung;0200" << "BILD" << "0200" << "";
    QTest::newRow("prints headline") << "fotobestellung;;Neu" << "BILD" << "" << "Neu";
    QTest::newRow("prints trailing") << "fotobestellung;" << "BILD" << "" << "";
    QTest::newRow("sets") << "setbestellung;12" << "SET" << "12" << "";
    QTest::newRow("wall") << "wandbildbestellung" << "WALL" << "" << "";
    QTest::newRow("gifts four fields") << "fotogeschenke;a;b;c" << "GIFT" << "a" << "b";
    QTest::newRow("book") << "fotobuch;;Alben" << "BUCH" << "" << "Alben";
    QTest::newRow("capital letter") << "Fotobestellung" << "" << "" << "";
}

void TestMainWindow::links_productLines()
{
    QFETCH(QString, link);
    QFETCH(QString, line);
    AppTestWindow window;
    window.GetHTMLInternalLink(link);
    if (line.isEmpty()) {
        QVERIFY(window.launches.isEmpty());
        return;
    }
    QCOMPARE(window.launches.size(), 1);
    const QVariantList args = window.launches.first();
    QCOMPARE(args.at(0).toString(), line);
    QCOMPARE(args.at(1).toString(), QString());
    QTEST(args.at(2).toString(), "subGroup");
    QTEST(args.at(3).toString(), "headline");
    QCOMPARE(args.at(4).toBool(), false);
    QCOMPARE(args.at(5).toString(), QString());
    QCOMPARE(args.at(6).toMap(), QVariantMap());
}

void TestMainWindow::links_cart()
{
    AppTestWindow window;
    QSignalSpy cart(&window, &MainWindow::OpenCartSignal);
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    QDir orders(QDir(appDataPath()).filePath(QStringLiteral("Orders")));
    QVERIFY(orders.mkpath(QStringLiteral("folder.dat")));
    QVERIFY(writeFile(QDir(appDataPath()).filePath("real.dat")));
    QVERIFY(QFile::link(QDir(appDataPath()).filePath("real.dat"), orders.filePath("link.dat")));
    window.GetHTMLInternalLink(QStringLiteral("warenkorb"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Hinweis"));
    QCOMPARE(answerer.last().text, QStringLiteral("Der Warenkorb ist leer!"));
    QCOMPARE(cart.count(), 0);

    QVERIFY(writeFile(orders.filePath("1700000000333.dat")));
    window.GetHTMLInternalLink(QStringLiteral("warenkorb;x"));
    QCOMPARE(cart.count(), 1);
    QCOMPARE(cart.first(), QList<QVariant>({false, QString(), QStringLiteral("START")}));
    window.GetHTMLInternalLink(QStringLiteral("Warenkorb"));
    QCOMPARE(cart.count(), 1);
    QCOMPARE(answerer.count(), 1);
}

void TestMainWindow::links_pagesAndIgnored()
{
    AppTestWindow window;
    window.show();
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_2"));
    stack->setCurrentIndex(3);
    window.GetHTMLInternalLink(QStringLiteral("startseite"));
    QCOMPARE(stack->currentIndex(), 0);

    for (const QString& ignored : {QStringLiteral("leer"), QString(), QStringLiteral("unbekannt"),
                                   QStringLiteral("Hilfe")}) {
        window.GetHTMLInternalLink(ignored);
        QVERIFY2(webDialogs().isEmpty(), qPrintable(ignored));
    }
    QVERIFY(window.calls.isEmpty());

    window.GetHTMLInternalLink(QStringLiteral("impressum;x"));
    QCOMPARE(webDialogs().size(), 1);
    QCOMPARE(webDialogs().first()->windowTitle(), QStringLiteral("Impressum"));
    QCOMPARE(webDialogs().first()->windowModality(), Qt::WindowModal);
    closeWebDialogs();

    window.GetHTMLInternalLink(QStringLiteral("hilfe"));
    QCOMPARE(webDialogs().size(), 1);
    QCOMPARE(webDialogs().first()->windowTitle(), QStringLiteral("Hilfe  - Programmversion: 5.2.21"));
    closeWebDialogs();

    window.GetHTMLInternalLink(QStringLiteral("preise"));
    window.GetHTMLInternalLink(QStringLiteral("history"));
    window.GetHTMLInternalLink(QStringLiteral("history"));
    QCOMPARE(window.calls, QStringList({"preise", "history", "history"}));
}

void TestMainWindow::links_accountRereadsCredentials()
{
    AppTestWindow window;
    QCOMPARE(window.cachedUser(), QString());
    // Stored user without password: the stored text is taken unchanged.
    const QString storedUser = encryptToken(QStringLiteral("kunde@example.org"));
    kvsettings::Settings().setValue(QStringLiteral("Userdata/user"), storedUser);
    kvsettings::Settings().setValue(QStringLiteral("Userdata/token"), encryptToken(QStringLiteral("neu")));
    window.GetHTMLInternalLink(QStringLiteral("benutzer"));
    QCOMPARE(window.calls, QStringList({"benutzer"}));
    QCOMPARE(window.cachedUser(), storedUser);
    QCOMPARE(window.cachedPass(), QString());
    QCOMPARE(window.cachedToken(), QStringLiteral("neu"));
}

void TestMainWindow::release_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("minOs");
    QTest::addColumn<QString>("os");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("warning");
    const QString url = QStringLiteral("https://tarnwell.example/KalvoraV5-6.zip");
    QTest::newRow("same version") << "5.2.21" << "" << "14.5" << url << "sig" << "check" << "";
    QTest::newRow("5.2.22") << "5.2.22" << "" << "14.5" << url << "sig" << "update" << "";
    QTest::newRow("5.3") << "5.3" << "" << "14.5" << url << "sig" << "update" << "";
    QTest::newRow("6") << "6" << "" << "14.5" << url << "sig" << "update" << "";
    QTest::newRow("os too old") << "6" << "15.0" << "14.5" << url << "sig" << "check" << "";
    QTest::newRow("os new enough") << "6" << "14.2" << "14.2.1" << url << "sig" << "update" << "";
    QTest::newRow("invalid") << "" << "" << "14.5" << url << "sig" << "check" << "";
    QTest::newRow("no url") << "5.3.0" << "" << "14.5" << "" << "" << "check"
                            << "applyRelease: mac-Release \"5.3.0\" ist Aktiv, aber ohne DownloadURL - kein Update "
                               "angeboten (Appcast wuerde den Eintrag ueberspringen).";
    QTest::newRow("no signature") << "5.3.0" << "" << "14.5" << url << "" << "check"
                                  << "applyRelease: mac-Release \"5.3.0\" ist Aktiv, aber ohne EdSignature - kein "
                                     "Update angeboten (Appcast wuerde den Eintrag ueberspringen).";
}

void TestMainWindow::release()
{
    QFETCH(QString, version);
    QFETCH(QString, minOs);
    QFETCH(QString, os);
    QFETCH(QString, url);
    QFETCH(QString, signature);
    QFETCH(QString, result);
    QFETCH(QString, warning);
    AppTestWindow window;
    window.osVersion = os;
    window.calls.clear();
    kvstrapi::ReleaseInfo info;
    info.version = version;
    info.valid = !version.isEmpty();
    info.minOsVersion = minOs;
    info.downloadUrl = url;
    info.edSignature = signature;
    info.changelogHtml = QStringLiteral("<p>Neu</p>");
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
    window.applyRelease(info);
    QCOMPARE(window.calls, QStringList({result}));
    if (result == QLatin1String("update")) {
        QCOMPARE(window.updateMap.value("VER_FILEVERSION").toString(), version);
        QCOMPARE(window.updateMap.value("VER_FILEVERSIONCURRENT").toString(), QStringLiteral("5.2.21"));
        QCOMPARE(window.updateMap.value("html").toString(), QStringLiteral("<p>Neu</p>"));
        QCOMPARE(window.updateMap.value("INSTALLER").toString(), url);
        QCOMPARE(window.updateMap.size(), 4);
    }
}

void TestMainWindow::helpDialog()
{
    AppTestWindow window;
    window.openHelpDialog();
    QCOMPARE(webDialogs().size(), 1);
    const QString text = webDialogs().first()->browser()->toPlainText();
    QVERIFY(text.contains(QStringLiteral("Kalvora V5 – Hilfe")));
    const QList<kvstrapi::HelpArticle> help = StrapiCache::help();
    QVERIFY2(!help.isEmpty(), "the seed content has help articles");
    for (const kvstrapi::HelpArticle& article : help)
        QVERIFY2(text.contains(article.titel), qPrintable(article.titel));
    closeWebDialogs();

    QDir(StrapiCache::dir()).removeRecursively();
    window.openHelpDialog();
    QVERIFY(webDialogs().first()->browser()->toPlainText().contains(
        QStringLiteral("Die Hilfe ist zurzeit nicht verfügbar.")));
}

void TestMainWindow::infoDialog_unavailable()
{
    AppTestWindow window;
    QDir(StrapiCache::dir()).removeRecursively();
    window.openInfoDialog(QStringLiteral("kontakt"));
    QCOMPARE(webDialogs().size(), 1);
    QCOMPARE(webDialogs().first()->windowTitle(), QStringLiteral("Kontakt"));
    const QString text = webDialogs().first()->browser()->toPlainText();
    QVERIFY(text.startsWith(QStringLiteral("Kontakt")));
    QVERIFY(text.contains(QStringLiteral("Dieser Inhalt ist zurzeit nicht verfügbar.")));
    closeWebDialogs();
    window.openInfoDialog(QStringLiteral("agb"));
    QCOMPARE(webDialogs().first()->windowTitle(), QStringLiteral("Allgemeine Geschäftsbedingungen"));
}

void TestMainWindow::showPageText()
{
    AppTestWindow window; // installs the seed content
    const QList<kvstrapi::HelpArticle> help = StrapiCache::help();
    QVERIFY(!help.isEmpty());
    QString expected;
    for (const kvstrapi::HelpArticle& article : help)
        expected += QStringLiteral("<h2>") + article.titel + QStringLiteral("</h2>") + article.html
                    + QStringLiteral("<hr>");
    const Shell::PageText hilfe = Shell::showPageText(QStringLiteral("hilfe"));
    QCOMPARE(hilfe.title, QStringLiteral("Hilfe"));
    QCOMPARE(hilfe.html, expected);

    const Shell::PageText other = Shell::showPageText(QStringLiteral("Hilfe")); // an ordinary page name
    QCOMPARE(other.title, QStringLiteral("Hilfe"));
    QCOMPARE(other.html, QString());
    QCOMPARE(Shell::showPageText(QStringLiteral("impressum")).html, StrapiCache::page("impressum").html);
}

void TestMainWindow::debugLog()
{
    AppTestWindow window;
    QVERIFY(!window.debugLog().contains(QStringLiteral("DebugLog")));
    window.WriteDebugLog(QStringLiteral("SlotGetOrderItem"), QStringLiteral("3"));
    window.WriteDebugLog(QStringLiteral("SlotGetOrderItem"), QStringLiteral("5"));
    window.WriteDebugLog(QStringLiteral("Vorschau"), QString());
    const QVariantList log = window.debugLog().value(QStringLiteral("DebugLog")).toList();
    QCOMPARE(log.size(), 3);
    QCOMPARE(log.at(0).toMap(), QVariantMap({{"SlotGetOrderItem", "3"}}));
    QCOMPARE(log.at(1).toMap(), QVariantMap({{"SlotGetOrderItem", "5"}}));
    QCOMPARE(log.at(2).toMap(), QVariantMap({{"Vorschau", ""}}));
}

void TestMainWindow::scrollArrows_data()
{
    QTest::addColumn<QString>("slot");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::newRow("left end") << "ArtikelScrollLeftEnd" << false << true;
    QTest::newRow("right end") << "ArtikelScrollRightEnd" << true << false;
    QTest::newRow("all visible") << "ArtikelScrollOff" << false << false;
    QTest::newRow("centre") << "ArtikelScroll" << true << true;
}

void TestMainWindow::scrollArrows()
{
    QFETCH(QString, slot);
    QFETCH(bool, left);
    QFETCH(bool, right);
    AppTestWindow window;
    auto* leftButton = window.findChild<QPushButton*>(QStringLiteral("pbLeft"));
    auto* rightButton = window.findChild<QPushButton*>(QStringLiteral("pbRight"));
    leftButton->setEnabled(!left); // the slot has to change both
    rightButton->setEnabled(!right);
    QVERIFY(QMetaObject::invokeMethod(&window, slot.toLatin1().constData()));
    QCOMPARE(leftButton->isEnabled(), left);
    QCOMPARE(rightButton->isEnabled(), right);
}

void TestMainWindow::goToStartAndClose()
{
    AppTestWindow window;
    window.show();
    auto* stack = window.findChild<QStackedWidget*>(QStringLiteral("stackedWidget_2"));
    stack->setCurrentIndex(2);
    window.GoToStartSlot();
    QCOMPARE(stack->currentIndex(), 0);
    auto* button = window.findChild<QPushButton*>(QStringLiteral("pbArtikelSelectAuswaehlen"));
    QVERIFY(!button->isEnabled());
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("cbOption"))->isHidden());
    QVERIFY(window.findChild<QWidget*>(QStringLiteral("statusBar"))->isHidden());
    QVERIFY(window.close()); // no editor was opened: closes at once
}

void TestMainWindow::screenshot()
{
    AppTestWindow window;
    window.resize(1024, 768);
    window.show();
    QTest::qWait(100);
    const QImage shot = window.grab().toImage();
    const QString path = kvbuild::binDir() + QStringLiteral("/../tests-bin/app-start-offscreen.png");
    QVERIFY(shot.save(path));
    // The header's logo is drawn: its brand blue appears in the top band.
    bool blue = false;
    for (int x = shot.width() - 260; x < shot.width() && !blue; ++x)
        for (int y = 0; y < 46 && !blue; ++y)
            blue = shot.pixelColor(x, y) == QColor(0, 160, 227);
    QVERIFY(blue);
}

KV_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
