// The main window's product-line launch and plugin wiring: plugin load order,
// folder trees, splitters, the product-line question, the thumbnail view's
// selection, the cart openings and the reopen of an order from the cart,
// missing plugins, the content refresh and the router's "preise".
//
// The window runs against the program folder tests-bin/wiring-program: the
// real folder-tree, thumbnail-view, print-order, price and zip plugins and
// recording stand-ins of the photo-book, graphic-editor and cart plugins.

#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"
#include "TimerEvents.h"
#include "WiringProgram.h"

#include "WiringWindow.h"

#include "BuchInterface.h"
#include "ContentApi.h"
#include "CartInterface.h"
#include "Crypto.h"
#include "FolderInterface.h"
#include "FolderPaths.h"
#include "FolderTreeView.h"
#include "GraphicInterface.h"
#include "HeaderBar.h"
#include "JsonSerializer.h"
#include "KalvoraConfig.h"
#include "OrderInterface.h"
#include "OrderItem.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "VorschaubildInterface.h"

#include <QBoxLayout>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QMimeData>
#include <QPluginLoader>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <link.h>

#include <memory>

namespace {

const QString kProgram = wiringprogram::dir();

QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ordersPath()
{
    return QDir(appDataPath()).filePath(QStringLiteral("Orders"));
}

// Names of the plugin files loaded into this process, in load order.
QStringList loadedPlugins()
{
    QStringList names;
    // Walks the shared objects of the process in the order in which the loader holds them. The
    // callback is a plain C function pointer, so its lambda cannot capture and the result list
    // travels through the data pointer.
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) {
            static const QStringList ours{QStringLiteral("tarifix"),  QStringLiteral("packix"),
                                          QStringLiteral("ordnerix"), QStringLiteral("vorschix"),
                                          QStringLiteral("abzugix"),  QStringLiteral("albumix"),
                                          QStringLiteral("collagix"), QStringLiteral("korbix")};
            // Both the folder name and the base name must match, so a library of the same name
            // elsewhere, or one of Qt's own plugins, stays out of the list. Returning 0 below
            // keeps the walk going; another value would end it.
            const QFileInfo file(QString::fromLocal8Bit(info->dlpi_name));
            if (file.dir().dirName() == QLatin1String("plugins") && ours.contains(file.completeBaseName()))
                static_cast<QStringList*>(data)->append(file.completeBaseName());
            return 0;
        },
        &names);
    return names;
}

QObject* korbixRoot()
{
    // Qt hands out one root object per plugin file and process, so this is the same object the
    // window drives, with its recorded calls. Asking for it loads the plugin if that has not
    // happened yet, which would spoil a check of the load order. The library stays loaded when
    // this local loader goes.
    QPluginLoader loader(kProgram + QStringLiteral("/plugins/korbix"));
    return loader.instance();
}

QVariantList callsOf(QObject* object)
{
    // Each entry is itself a list with the call's name at index 0 and its arguments from index 1.
    // The value(3) of a recorded call is therefore its third argument. A null object gives an
    // empty list.
    return object ? object->property("calls").toList() : QVariantList();
}

// The names of the recorded calls, in order.
QStringList callNames(QObject* object)
{
    QStringList names;
    for (const QVariant& call : callsOf(object))
        names << call.toList().value(0).toString();
    return names;
}

// The recorded calls of one name.
QList<QVariantList> callsNamed(QObject* object, const QString& name)
{
    // The entries are kept whole, name included, so argument positions are the same as in the full
    // record. The result is empty when the call did not happen, and first() may not be used on it
    // then.
    QList<QVariantList> result;
    for (const QVariant& call : callsOf(object)) {
        if (call.toList().value(0).toString() == name)
            result.append(call.toList());
    }
    return result;
}

quintptr address(const void* p)
{
    return reinterpret_cast<quintptr>(p);
}

// Compared character by character with the message on screen, so spaces, quotes and line breaks
// count. A change to the window's wording has to be made here as well.
const QString kQuestionText = QStringLiteral(
    "Sie sind im Begriff die Produktlinie zu wechseln, dabei geht die aktuelle Bildauswahl verloren. Sie können "
    "die Bildauswahl in den Warenkorb legen um Diese zu sichern.\n\nKlicken Sie \"abbrechen\" um die Produktlinie "
    "sowie Ihre Bildauswahl beizubehalten oder\"fortsetzen\" um die Produktlinie zu wechseln und die Bildauswahl "
    "zurückzusetzen.");

// A program folder of its own whose plugins folder lacks some of the plugins
// (or holds another file under a plugin's name).
struct ProgramFolder
{
    // Removes the folder when the struct goes. A window that runs on this folder must be gone
    // earlier, so the tests declare the ProgramFolder before the window.
    QTemporaryDir root;

    // Fills the folder with links to the built plugins instead of copies. A name in `without` gets
    // no link at all, even if `replaced` mentions it too.
    ProgramFolder(const QStringList& without, const QMap<QString, QString>& replaced = {})
    {
        const QDir source(kProgram + QStringLiteral("/plugins"));
        QDir plugins(root.path());
        plugins.mkpath(QStringLiteral("plugins"));
        plugins.cd(QStringLiteral("plugins"));
        for (const QString& name : {QStringLiteral("tarifix"), QStringLiteral("packix"), QStringLiteral("ordnerix"),
                                    QStringLiteral("vorschix"), QStringLiteral("abzugix"), QStringLiteral("albumix"),
                                    QStringLiteral("collagix"), QStringLiteral("korbix")}) {
            if (without.contains(name))
                continue;
            // A name without a replacement stands for itself. With korbix mapped to collagix, the
            // link korbix.so points to collagix.so, while the other seven links point to the files
            // of their own names.
            const QString target = replaced.value(name, name);
            QFile::link(source.filePath(target + QStringLiteral(".so")), plugins.filePath(name + QStringLiteral(".so")));
        }
    }
    QString path() const { return root.path(); }
};

} // namespace

// Qt Test runs the private slots in the order of their declaration, so a new test belongs after
// the first one. A slot ending in _data supplies the rows of the test with the same name.
class TestWiringLaunch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Must run first: it sees the first load of every plugin in the process.
    void firstPrintLaunch_loadsPluginsAndBuildsSideColumn();
    void launchSameLine_keepsOrderOrReloads();
    void productLineQuestion_data();
    void productLineQuestion();
    void lineChangeWithoutPictures_asksNothing();
    void giftLink_showsTilesOnly();
    void sendSelection_reachesOnlyCurrentEditor();
    void editorSwitch_movesSplitterAndHidesOtherEditor();
    void photoBookLaunch_initialisesAndUpdates();
    void graphicLaunch_initialisesThenReinitialises();
    void storedSplitterSizes_applied();
    void cartOpening_data();
    void cartOpening();
    void cartSignals_reachWindowAndPrintEditor();
    void cartClosed_reopensPrintOrderLater();
    void cartClosed_withoutOrderOnlyRecounts();
    void cartClosed_afterLineChangeAsksOnce_data();
    void cartClosed_afterLineChangeAsksOnce();
    void reopenGiftOrder();
    void reopenGiftOrder_unreadable();
    void reopenPhotoBookOrder();
    void reopenOrder_unsafeOrMissingId_data();
    void reopenOrder_unsafeOrMissingId();
    void missingPlugin_data();
    void missingPlugin();
    void wrongPlugin_cartNeverCalled();
    void contentRefresh_beforeLaunchUnderWaitCursor();
    void contentRefresh_answerEndsTheWait();
    void reopenPhotoBookOrder_templateGone();
    void priceLink_opensPriceList();
    void idleOnThePrintPage_nothingWakesTheProgram();

private:
    std::unique_ptr<WiringWindow> makeWindow();
    QString writePrintOrder(WiringWindow& window, const QString& aid, int pictures);
    void emitSelection(WiringWindow& window);

    // Lives as long as the test object, so picture files written by one test are still there in
    // the next ones. Names are therefore made distinct where two orders must not share a picture.
    kvtest::FixtureDir fixtures;
};

void TestWiringLaunch::initTestCase()
{
    QVERIFY(fixtures.isValid());
    QVERIFY2(QFile::exists(kProgram + QStringLiteral("/plugins/abzugix.so")), "program folder not built");
    QVERIFY2(QFile::exists(kProgram + QStringLiteral("/plugins/korbix.so")), "cart stand-in not built");
    // The stand-ins never land in the program's own plugin folder.
    for (const char* name : {"albumix", "collagix", "korbix"}) {
        const QString product = kvbuild::pluginDir() + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".so");
        if (QFile::exists(product)) {
            // Reading the meta data does not load the library. Calling instance() here would put
            // the plugin into the process and upset the load order that the first test checks.
            QPluginLoader loader(product);
            QVERIFY2(!loader.metaData().value(QStringLiteral("className")).toString().endsWith(QLatin1String("Double")),
                     name);
        }
    }
    // The folder trees of the first launch.
    for (auto location : {QStandardPaths::PicturesLocation, QStandardPaths::DesktopLocation,
                          QStandardPaths::DocumentsLocation})
        QDir().mkpath(QStandardPaths::writableLocation(location));
}

void TestWiringLaunch::init()
{
    // Set again before each test because cleanup takes it back. Tests with a program folder of
    // their own override it once more before they build their window.
    MainWindow::setProgramDirOverride(kProgram);
    QDir(appDataPath()).removeRecursively();
    kvsettings::Settings().clear();
    kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
    // Asked only once loaded: the first test watches the load order.
    if (loadedPlugins().contains(QStringLiteral("korbix")))
        QMetaObject::invokeMethod(korbixRoot(), "clearCalls");
}

void TestWiringLaunch::cleanup()
{
    // The test's window is already destroyed here, so this catches dialogs without a parent that a
    // failed check left open. Their queued deletions are carried out at once, so that no such
    // dialog reaches the next test's search through the widgets.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && qobject_cast<QDialog*>(widget))
            widget->close();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainWindow::setProgramDirOverride(QString());
}

std::unique_ptr<WiringWindow> TestWiringLaunch::makeWindow()
{
    return WiringWindow::shown();
}

// An order file of the print line with `pictures` lines of fixture pictures.
QString TestWiringLaunch::writePrintOrder(WiringWindow& window, const QString& aid, int pictures)
{
    // The articles come from the window's price plugin, so the window must exist before an order
    // is written. With `pictures` at 0 the file holds an order without lines.
    const QList<ArtikelStruct> list = window.preis()->GetArtikelListe();
    const ArtikelStruct artikel = window.preis()->GetArtikel(QStringLiteral("A1015"));
    QVariantList orders;
    for (int i = 0; i < pictures; ++i) {
        const QString path = fixtures.jpeg(QStringLiteral("bild_%1_%2.jpg").arg(aid).arg(i), QSize(120, 80));
        OrderItem line(list);
        line.Artikel = artikel;
        line.FilePath = path;
        // Taken from the picture just written, so hash and file belong together. The order id in
        // the file name keeps orders apart: order 1700000000101 gets bild_1700000000101_0.jpg and
        // bild_1700000000101_1.jpg.
        line.Hash = QString::fromLatin1(pictureHash(path));
        line.CurrentOberflaeche = artikel.Oberflaechen.value(0);
        line.Menge = 1;
        orders << line.toVariant();
    }
    QVariantMap map;
    map.insert(QStringLiteral("orders"), orders);
    map.insert(QStringLiteral("OrderTitel"), QStringLiteral("Test"));
    const QString file = QDir(ordersPath()).filePath(aid + QStringLiteral(".dat"));
    JsonSerializer().saveVariant(map, file, QStringLiteral("orderitem"));
    return file;
}

// The thumbnail view hands one picture to whatever it is connected to.
void TestWiringLaunch::emitSelection(WiringWindow& window)
{
    const QString path = fixtures.jpeg(QStringLiteral("auswahl.jpg"));
    // The data ends with this function. Receivers run inside the direct call and have to take what
    // they need there. A failing check leaves only this helper, so the calling test runs on and
    // its own counts must notice.
    std::unique_ptr<QMimeData> mime(createItemMimeData({makeItemDataEntry(path)}));
    QVERIFY(QMetaObject::invokeMethod(window.thumbnails()->getObject(), "SendSelection", Qt::DirectConnection,
                                      Q_ARG(QMimeData*, mime.get())));
}

void TestWiringLaunch::firstPrintLaunch_loadsPluginsAndBuildsSideColumn()
{
    // Libraries stay in the process, so after another launch the comparisons below would fail for
    // a reason that has nothing to do with the window. This check names the real cause.
    QVERIFY2(!loadedPlugins().contains(QStringLiteral("ordnerix")), "must run before any other launch");
    auto window = makeWindow();
    const QStringList atStart = loadedPlugins();
    // The window's start needs just these two; the side column and the editor follow with the
    // first launch. The extra parentheses keep the commas of the list from being read as macro
    // arguments.
    QCOMPARE(atStart, (QStringList{QStringLiteral("tarifix"), QStringLiteral("packix")}));

    window->GetHTMLInternalLink(QStringLiteral("fotobestellung;0200;Abzüge"));

    QCOMPARE(loadedPlugins(), (QStringList{QStringLiteral("tarifix"), QStringLiteral("packix"),
                                           QStringLiteral("ordnerix"), QStringLiteral("vorschix"),
                                           QStringLiteral("abzugix")}));
    QVERIFY(window->folder());
    QVERIFY(window->thumbnails());
    QVERIFY(window->order());
    QVERIFY(!window->book());
    QVERIFY(!window->graphic());
    QCOMPARE(window->current(), QStringLiteral("BILD"));
    QCOMPARE(window->page(), 1);

    // Side column: folder tree above the thumbnail view, left of the editor.
    QSplitter* column = window->verticalSplitter();
    QCOMPARE(column->count(), 2);
    QCOMPARE(column->widget(0), window->folder()->GetWidget());
    QCOMPARE(column->widget(1), window->thumbnails()->GetWidget());
    auto* row = window->part<QHBoxLayout>("horizontalLayout_FotosBestellen");
    QVERIFY(row);
    QCOMPARE(row->count(), 2);
    QCOMPARE(row->itemAt(0)->widget(), column);
    QCOMPARE(row->itemAt(1)->widget(), window->order()->GetWidget());
    QCOMPARE(row->contentsMargins(), QMargins(3, 3, 3, 3));
    const QList<int> sizes = column->sizes();
    QCOMPARE(sizes.size(), 2);
    // The sizes should stand as 300 to 400, compared by cross-multiplying to avoid fractions.
    // Moving one pixel from one part to the other changes the difference by 400 + 300 = 700, so
    // the limit allows two pixels. With 301 and 399 it is 120400 - 119700 = 700, which passes.
    QVERIFY2(qAbs(sizes.at(0) * 400 - sizes.at(1) * 300) <= 2 * 700, qPrintable(QStringLiteral("%1 %2").arg(sizes.at(0)).arg(sizes.at(1))));

    // The trees: pictures, desktop, documents, the mount folder, then the spacer.
    QWidget* folder = window->folder()->GetWidget();
    auto* trees = folder->findChild<QVBoxLayout*>(QStringLiteral("verticalLayout_2"));
    QVERIFY(trees);
    QStringList startPaths;
    for (int i = 0; i < trees->count(); ++i) {
        // The class name check is what justifies the static_cast in the next line. Going through
        // the layout, not through the children, gives the trees in the order in which they are
        // seen.
        if (QWidget* widget = trees->itemAt(i)->widget(); widget && widget->inherits("FolderTreeView"))
            startPaths << static_cast<FolderTreeView*>(widget)->getStartPath();
    }
    QCOMPARE(startPaths, (QStringList{QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                                      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
                                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
                                      FolderPaths::mountFolderFor(QStringLiteral("/Volumes"))}));
    // The spacer has to stay last so that it takes the free height below the trees. A tree added
    // behind it would be pushed away from the others.
    QVERIFY(trees->itemAt(trees->count() - 1)->spacerItem());

    // A folder picked in the tree reaches the thumbnail view.
    const QString folderPath = fixtures.path();
    QVERIFY(QMetaObject::invokeMethod(window->folder()->getObject(), "FilePathSelected", Qt::DirectConnection,
                                      Q_ARG(QDir, QDir(folderPath))));
    // Looks for the last part of the folder's path in the labels, as the view offers no getter
    // used here. It is polled because the view may take the folder in later than the signal.
    const auto folderShown = [&] {
        for (QLabel* l : window->thumbnails()->GetWidget()->findChildren<QLabel*>()) {
            if (l->text().contains(QFileInfo(folderPath).fileName()))
                return true;
        }
        return false;
    };
    QTRY_VERIFY2(folderShown(), "the thumbnail view did not take the folder");

    // A second print launch loads nothing and adds no trees.
    const int treeItems = trees->count();
    // This link changes the line from BILD to SET. The editor holds no pictures, so no question
    // comes up, and the test needs no answerer.
    window->GetHTMLInternalLink(QStringLiteral("setbestellung"));
    QCOMPARE(loadedPlugins().size(), 5);
    QCOMPARE(trees->count(), treeItems);
    QCOMPARE(window->current(), QStringLiteral("SET"));
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::launchSameLine_keepsOrderOrReloads()
{
    auto window = makeWindow();
    // The first order has two pictures and the second has one, so the counts tell the cases apart.
    // Kept pictures give 2, a proper reload gives 1, and an order added to the old pictures would
    // give 3.
    writePrintOrder(*window, QStringLiteral("1700000000101"), 2);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000101"), QStringLiteral("0200"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    QCOMPARE(window->page(), 1);

    // Same line without an order id: the pictures stay.
    kvtest::ModalAnswerer answerer;
    // The group differs from the first launch, 0300 after 0200, and still the pictures stay: what
    // counts is that the line is the same and no order id is given.
    window->launch(QStringLiteral("BILD"), QString(), QStringLiteral("0300"));
    QCOMPARE(window->order()->getItemCount(), 2);
    QCOMPARE(answerer.count(), 0);

    // Same line with an order id: emptied and that order loaded, no question.
    writePrintOrder(*window, QStringLiteral("1700000000102"), 1);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000102"));
    QTRY_COMPARE(window->order()->getItemCount(), 1);
    QCOMPARE(answerer.count(), 0);
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::productLineQuestion_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("lineAfter");
    QTest::addColumn<int>("itemsAfter");
    // Cancelling leaves both the line and the two pictures; going on changes the line and empties
    // the editor. The two columns must agree, since a switched line with old pictures would be a
    // failure of its own.
    QTest::newRow("abbrechen keeps the line and the pictures") << QStringLiteral("abbrechen") << QStringLiteral("BILD") << 2;
    QTest::newRow("fortsetzen switches and empties") << QStringLiteral("fortsetzen") << QStringLiteral("SET") << 0;
}

void TestWiringLaunch::productLineQuestion()
{
    QFETCH(QString, answer);
    QFETCH(QString, lineAfter);
    QFETCH(int, itemsAfter);

    auto window = makeWindow();
    writePrintOrder(*window, QStringLiteral("1700000000201"), 2);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000201"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);

    kvtest::ModalAnswerer answerer;
    // Set before the link is followed, because the question runs its own event loop inside that
    // call. When the call returns the answer has taken effect, so line and count are compared at
    // once.
    answerer.answerNext(answer);
    window->GetHTMLInternalLink(QStringLiteral("setbestellung"));

    QCOMPARE(answerer.count(), 1);
    const kvtest::ModalRecord question = answerer.last();
    QCOMPARE(question.title, QStringLiteral("Wechsel der Produktlinie"));
    QCOMPARE(question.text, kQuestionText);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons.size(), 2);
    QVERIFY(question.buttons.contains(QStringLiteral("fortsetzen")));
    QVERIFY(question.buttons.contains(QStringLiteral("abbrechen")));
    QCOMPARE(window->current(), lineAfter);
    QCOMPARE(window->order()->getItemCount(), itemsAfter);
    QCOMPARE(window->page(), 1);
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::lineChangeWithoutPictures_asksNothing()
{
    auto window = makeWindow();
    kvtest::ModalAnswerer answerer;
    // Both lines share the print editor, which is empty here. The same change of line with two
    // pictures raises the question, so the pictures decide, not the change alone.
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung"));
    window->GetHTMLInternalLink(QStringLiteral("wandbildbestellung"));
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window->current(), QStringLiteral("WALL"));
}

void TestWiringLaunch::giftLink_showsTilesOnly()
{
    auto window = makeWindow();
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung"));
    const int loaded = int(loadedPlugins().size());

    // The fields are split at semicolons and the third becomes the heading above the tiles. In the
    // photo-book link further down the second field is empty, but its semicolon stays, so that the
    // heading keeps its place.
    window->GetHTMLInternalLink(QStringLiteral("fotogeschenke;A;Unsere Geschenke;x"));
    QCOMPARE(window->page(), 3);
    QCOMPARE(window->part<QLabel>("lbGiftBeschreibung")->text(), QStringLiteral("Unsere Geschenke"));
    QVERIFY(!window->graphic());
    QVERIFY(!window->book());
    QCOMPARE(int(loadedPlugins().size()), loaded);
    QCOMPARE(window->current(), QStringLiteral("BILD")); // the tiles do not change the line
    QVERIFY(!window->auswaehlen()->isEnabled());

    // "BUCH" from a link shows the tiles as well.
    window->GetHTMLInternalLink(QStringLiteral("fotobuch;;Fotobücher"));
    QCOMPARE(window->page(), 3);
    QVERIFY(!window->book());
    QCOMPARE(window->part<QLabel>("lbGiftBeschreibung")->text(), QStringLiteral("Fotobücher"));
}

void TestWiringLaunch::sendSelection_reachesOnlyCurrentEditor()
{
    auto window = makeWindow();
    const QVariantMap bookMap{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2121")}};
    // The `true` takes the launch straight into the photo-book editor; the link for the same line
    // stops at the tiles. Without it, book() would be null and the next line would crash.
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("S"), QString(), true, QString(), bookMap);
    QObject* book = window->book()->getObject();
    emitSelection(*window);
    QCOMPARE(callsNamed(book, QStringLiteral("GetSelection")).size(), 1);
    const QVariantMap seen = callsNamed(book, QStringLiteral("GetSelection")).first().value(1).toMap();
    QVERIFY(seen.value(QStringLiteral("formats")).toStringList().contains(QStringLiteral("application/x-kvitemdata")));
    QVERIFY(!seen.value(QStringLiteral("items")).toByteArray().isEmpty());

    window->launchGraphic(QStringLiteral("GIFT"), QString(), QVariantMap());
    QObject* graphic = window->graphic()->getObject();
    emitSelection(*window);
    QCOMPARE(callsNamed(graphic, QStringLiteral("GetSelection")).size(), 1);
    QCOMPARE(callsNamed(book, QStringLiteral("GetSelection")).size(), 1);

    // The print editor opens its article dialog for the selection.
    window->launch(QStringLiteral("BILD"));
    emitSelection(*window);
    QCOMPARE(callsNamed(graphic, QStringLiteral("GetSelection")).size(), 1);
    QCOMPARE(callsNamed(book, QStringLiteral("GetSelection")).size(), 1);
    QDialog* articleDialog = nullptr;
    // The dialog's class belongs to the plugin, so it is found by name among all widgets of the
    // process. Hidden ones are passed over, as a dialog used earlier may still exist. It is open
    // although emitSelection() has returned, so it does not block its caller.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->inherits("ArtikelSelectDialog") && widget->isVisible())
            articleDialog = qobject_cast<QDialog*>(widget);
    }
    QVERIFY2(articleDialog, "the print editor did not receive the selection");
    articleDialog->reject();

    // Back to the photo book: only it receives, once; the view's debug
    // entries reach the window once, whatever the number of launches.
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("S"), QString(), true, QString(), bookMap);
    // The second launch of the book must replace its connection, not add one. The count goes from
    // 1 to 2; with a doubled connection this one selection would take it to 3.
    emitSelection(*window);
    QCOMPARE(callsNamed(book, QStringLiteral("GetSelection")).size(), 2);
    QCOMPARE(callsNamed(graphic, QStringLiteral("GetSelection")).size(), 1);
    window->sharedDebugMap()->clear();
    // Four launches have passed by now. If each had connected the debug signal again, this single
    // entry would be listed several times.
    QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendDebugLog", Qt::DirectConnection,
                                      Q_ARG(QString, QStringLiteral("vorschix")), Q_ARG(QString, QStringLiteral("x"))));
    QCOMPARE(window->sharedDebugMap()->value(QStringLiteral("DebugLog")).toList().size(), 1);
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::editorSwitch_movesSplitterAndHidesOtherEditor()
{
    auto window = makeWindow();
    window->launch(QStringLiteral("BILD"));
    QWidget* print = window->order()->GetWidget();
    // isHidden() tells whether the widget itself was hidden. isVisible() would also be false when
    // merely the page around it is not the current one, so it could not tell the two editors
    // apart.
    QVERIFY(!print->isHidden());

    window->launch(QStringLiteral("BUCH"), QString(), QString(), QString(), true, QString(), QVariantMap());
    QWidget* book = window->book()->GetWidget();
    QVERIFY(print->isHidden());
    QVERIFY(!book->isHidden());
    QCOMPARE(window->page(), 1);

    window->launchGraphic(QStringLiteral("GIFT"), QString(), QVariantMap());
    QCOMPARE(window->page(), 2);
    QSplitter* h = window->horizontalSplitter();
    // The folder column exists once and moves between the pages. For the graphic editor it becomes
    // a child of the horizontal splitter, which takes it out of the print page's row.
    QCOMPARE(window->verticalSplitter()->parentWidget(), h);
    QCOMPARE(h->widget(0), window->verticalSplitter());
    QCOMPARE(h->widget(1), window->graphic()->GetWidget());
    auto* graphicRow = window->part<QHBoxLayout>("horizontalLayout_GraphicEditor");
    QCOMPARE(graphicRow->indexOf(h), 0);
    QCOMPARE(graphicRow->contentsMargins(), QMargins(3, 3, 3, 3));
    QCOMPARE(window->current(), QStringLiteral("GIFT"));

    window->launch(QStringLiteral("SET"));
    QCOMPARE(window->page(), 1);
    QVERIFY(!print->isHidden());
    QVERIFY(book->isHidden());
    auto* row = window->part<QHBoxLayout>("horizontalLayout_FotosBestellen");
    // Positions are counted from the end because the row may still hold the hidden photo-book
    // editor. What matters is that the column comes directly before the print editor, and that it
    // has left the splitter, where indexOf() now gives -1.
    QCOMPARE(row->indexOf(window->verticalSplitter()), row->count() - 2);
    QCOMPARE(row->indexOf(print), row->count() - 1);
    QCOMPARE(h->indexOf(window->verticalSplitter()), -1);
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::photoBookLaunch_initialisesAndUpdates()
{
    auto window = makeWindow();
    const QVariantMap first{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020")}};
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("S1"), QString(), true,
                   QStringLiteral("FBS3020,FBS3020P"), first);
    QObject* book = window->book()->getObject();
    // A first launch of the book initialises and then loads the article, with no reinitialize in
    // between. The graphic editor behaves differently: its first launch shows both calls.
    QCOMPARE(callNames(book), (QStringList{QStringLiteral("initialize"), QStringLiteral("LoadArtikelinfo")}));
    const QVariantList init = callsNamed(book, QStringLiteral("initialize")).first();
    QCOMPARE(init.value(1).value<quintptr>(), address(window.get()));
    QCOMPARE(init.value(2).value<quintptr>(), address(window->preis()));
    QCOMPARE(init.value(3).toString(), QStringLiteral("BUCH"));
    QCOMPARE(init.value(4).toString(), QStringLiteral("S1"));
    QCOMPARE(init.value(5).value<quintptr>(), address(window->sharedDebugMap()));
    QCOMPARE(init.value(6).toString(), QStringLiteral("FBS3020,FBS3020P"));
    QCOMPARE(init.value(7).toMap(), first);
    QCOMPARE(callsNamed(book, QStringLiteral("LoadArtikelinfo")).first().value(1).toMap(), first);

    // The photo book's signals reach the window.
    window->sharedDebugMap()->clear();
    QVERIFY(QMetaObject::invokeMethod(book, "SendDebugLog", Q_ARG(QString, QStringLiteral("Buch")),
                                      Q_ARG(QString, QStringLiteral("Eintrag"))));
    QCOMPARE(window->sharedDebugMap()->value(QStringLiteral("DebugLog")).toList().size(), 1);

    // A reopened photo book with pictures in a print line's editor: the
    // question, and after "abbrechen" the map still reaches the editor.
    QMetaObject::invokeMethod(book, "clearCalls");
    book->setProperty("itemCount", 3);
    window->launch(QStringLiteral("BILD"));
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QStringLiteral("abbrechen"));
    const QVariantMap second{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2030")}};
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("S2"), QString(), true, QString(), second);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Wechsel der Produktlinie"));
    // After the cancel there is neither DeleteAll nor reinitialize, so the three pictures stay,
    // but the new article is still loaded into the editor.
    QCOMPARE(callNames(book), (QStringList{QStringLiteral("SetSubGroup"), QStringLiteral("getItemCount"),
                                           QStringLiteral("LoadArtikelinfo")}));
    QCOMPARE(callsNamed(book, QStringLiteral("LoadArtikelinfo")).first().value(1).toMap(), second);
    QCOMPARE(window->page(), 1);

    // "fortsetzen": emptied and re-initialised with the new article.
    QMetaObject::invokeMethod(book, "clearCalls");
    answerer.answerNext(QStringLiteral("fortsetzen"));
    window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("S3"), QString(), true, QStringLiteral("F"),
                   second);
    QCOMPARE(callNames(book), (QStringList{QStringLiteral("SetSubGroup"), QStringLiteral("getItemCount"),
                                           QStringLiteral("DeleteAll"), QStringLiteral("reinitialize"),
                                           QStringLiteral("LoadArtikelinfo")}));
    // From index 4 on, the arguments lie one place later than in initialize, because reinitialize
    // takes the order id there. The sub-group is at 5 instead of 4, the filter at 7 instead of 6
    // and the article map at 8 instead of 7.
    const QVariantList reinit = callsNamed(book, QStringLiteral("reinitialize")).first();
    QCOMPARE(reinit.value(3).toString(), QStringLiteral("BUCH"));
    QCOMPARE(reinit.value(4).toString(), QString());
    QCOMPARE(reinit.value(5).toString(), QStringLiteral("S3"));
    QCOMPARE(reinit.value(7).toString(), QStringLiteral("F"));
    QCOMPARE(reinit.value(8).toMap(), second);
    QCOMPARE(window->current(), QStringLiteral("BUCH"));
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::graphicLaunch_initialisesThenReinitialises()
{
    auto window = makeWindow();
    const QVariantMap artikel{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T01")}};
    window->launchGraphic(QStringLiteral("GIFT"), QString(), artikel);
    QObject* graphic = window->graphic()->getObject();
    // The first start calls both, one after the other, with the same line and article. The order
    // id is passed by reinitialize alone, at index 5, and is empty for a new design.
    QCOMPARE(callNames(graphic), (QStringList{QStringLiteral("initialize"), QStringLiteral("reinitialize")}));
    const QVariantList init = callsNamed(graphic, QStringLiteral("initialize")).first();
    QCOMPARE(init.value(1).value<quintptr>(), address(window.get()));
    QCOMPARE(init.value(2).value<quintptr>(), address(window->preis()));
    QCOMPARE(init.value(3).toString(), QStringLiteral("GIFT"));
    QCOMPARE(init.value(4).toMap(), artikel);
    const QVariantList reinit = callsNamed(graphic, QStringLiteral("reinitialize")).first();
    QCOMPARE(reinit.value(3).toString(), QStringLiteral("GIFT"));
    QCOMPARE(reinit.value(4).toMap(), artikel);
    QCOMPARE(reinit.value(5).toString(), QString());

    // Later starts only re-initialise, with the order id.
    QMetaObject::invokeMethod(graphic, "clearCalls");
    window->launchGraphic(QStringLiteral("GIFT"), QStringLiteral("1700000000301"), artikel);
    // The plugin is already set up, so initialize must not appear again. The record was cleared
    // just before, so the list shows this launch and nothing older.
    QCOMPARE(callNames(graphic), QStringList{QStringLiteral("reinitialize")});
    QCOMPARE(callsNamed(graphic, QStringLiteral("reinitialize")).first().value(5).toString(),
             QStringLiteral("1700000000301"));

    // The editor's hand-over opens the cart.
    QVERIFY(QMetaObject::invokeMethod(graphic, "OpenCartSignal", Q_ARG(bool, false),
                                      Q_ARG(QString, QStringLiteral("1700000000301")), Q_ARG(QString, QStringLiteral("GIFT"))));
    // One entry means that the signal is connected once, even after two launches of the editor.
    // The id and the line must arrive unchanged, since they are what the cart gives back when it
    // closes.
    const QList<QVariantList> lastAid = callsNamed(korbixRoot(), QStringLiteral("setLastAID"));
    QCOMPARE(lastAid.size(), 1);
    QCOMPARE(lastAid.first().value(1).toString(), QStringLiteral("1700000000301"));
    QCOMPARE(lastAid.first().value(2).toString(), QStringLiteral("GIFT"));
}

void TestWiringLaunch::storedSplitterSizes_applied()
{
    kvsettings::Settings settings;
    // Written before the window is built, and after the clearing in init. The first pair belongs
    // to the vertical splitter, the second to the horizontal one.
    settings.setValue(QStringLiteral("MainWindow/splitter"), QVariantList{150, 550});
    settings.setValue(QStringLiteral("MainWindow/splitter2"), QVariantList{900, 900});
    auto window = makeWindow();
    window->resize(1800, 900);
    window->launchGraphic(QStringLiteral("GIFT"), QString(), QVariantMap());
    const QList<int> v = window->verticalSplitter()->sizes();
    const QList<int> h = window->horizontalSplitter()->sizes();
    // The stored proportions, whatever the splitters' total size.
    QVERIFY2(qAbs(v.at(0) * 550 - v.at(1) * 150) <= 2 * 700, qPrintable(QStringLiteral("%1 %2").arg(v.at(0)).arg(v.at(1))));
    // Stored as 900 to 900, so the two parts should be equal. A difference of 2 is what results
    // when a single pixel moves from one side to the other.
    QVERIFY2(qAbs(h.at(0) - h.at(1)) <= 2, qPrintable(QStringLiteral("%1 %2").arg(h.at(0)).arg(h.at(1))));
}

void TestWiringLaunch::cartOpening_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("itemsAfter");
    // START is what the header link passes, and it leaves the two pictures alone. The other three
    // are hand-overs from an editor, and they empty the print editor even when the order comes
    // from another line.
    QTest::newRow("header cart link keeps the print editor") << QStringLiteral("START") << 2;
    QTest::newRow("print hand-over empties it") << QStringLiteral("BILD") << 0;
    QTest::newRow("gift hand-over empties it as well") << QStringLiteral("GIFT") << 0;
    QTest::newRow("photo-book hand-over empties it as well") << QStringLiteral("BUCH") << 0;
}

void TestWiringLaunch::cartOpening()
{
    QFETCH(QString, line);
    QFETCH(int, itemsAfter);

    auto window = makeWindow();
    writePrintOrder(*window, QStringLiteral("1700000000401"), 2);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000401"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    QSignalSpy header(window.get(), &MainWindow::ReadHeaderSignal);

    // The header link carries no order, so the cart gets an empty id. The hand-over id differs
    // from the order loaded in the editor, so the check below shows that the signal's id is passed
    // on and not the editor's.
    const QString aid = line == QLatin1String("START") ? QString() : QStringLiteral("1700000000402");
    if (line == QLatin1String("START"))
        window->GetHTMLInternalLink(QStringLiteral("warenkorb"));
    else
        emit window->OpenCartSignal(false, aid, line);

    QObject* cart = korbixRoot();
    // The order matters: the cart is initialised before its object is asked for, and the last
    // order id is set before it opens, so the open cart already knows what to give back.
    QCOMPARE(callNames(cart), (QStringList{QStringLiteral("initialize"), QStringLiteral("getObject"),
                                           QStringLiteral("setLastAID"), QStringLiteral("open")}));
    const QVariantList init = callsNamed(cart, QStringLiteral("initialize")).first();
    QCOMPARE(init.value(1).value<quintptr>(), address(window->part<QWidget>("centralWidget")));
    QCOMPARE(init.value(2).value<quintptr>(), address(window->preis()));
    QCOMPARE(init.value(3).toBool(), false);
    const QVariantList lastAid = callsNamed(cart, QStringLiteral("setLastAID")).first();
    QCOMPARE(lastAid.value(1).toString(), aid);
    QCOMPARE(lastAid.value(2).toString(), line);
    QCOMPARE(window->order()->getItemCount(), itemsAfter);
    QCOMPARE(header.count(), 1);

    QObject* dialogObject = nullptr;
    QVERIFY(QMetaObject::invokeMethod(cart, "currentDialog", Q_RETURN_ARG(QObject*, dialogObject)));
    auto* dialog = qobject_cast<QDialog*>(dialogObject);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    // Window modality lets the call that opened the cart return at once, which is why the test can
    // go on while the dialog is visible. The central widget as parent keeps the dialog tied to
    // this window.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), window->part<QWidget>("centralWidget"));
    dialog->close();
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::cartSignals_reachWindowAndPrintEditor()
{
    auto window = makeWindow();
    writePrintOrder(*window, QStringLiteral("1700000000501"), 1);
    window->launch(QStringLiteral("BILD"), QStringLiteral("1700000000501"));
    QTRY_COMPARE(window->order()->getItemCount(), 1);
    // The resume of a transfer opens the cart with the resume flag.
    emit window->OpenCartSignal(true, QString(), QStringLiteral("START"));
    QObject* cart = korbixRoot();
    QCOMPARE(callsNamed(cart, QStringLiteral("initialize")).first().value(3).toBool(), true);
    QObject* dialog = nullptr;
    QMetaObject::invokeMethod(cart, "currentDialog", Q_RETURN_ARG(QObject*, dialog));
    QVERIFY(dialog);

    // Transfer done: the print editor is emptied only when it holds one of
    // the orders sent; the cart's own signal only has the header count anew.
    QObject* owner = nullptr;
    QVERIFY(QMetaObject::invokeMethod(cart, "currentOwner", Q_RETURN_ARG(QObject*, owner)));
    // The dialog's own signal must leave the picture in place. The names sent afterwards carry the
    // .dat ending: a list with 1700000000499.dat alone changes nothing, and the count drops to 0
    // once 1700000000501.dat, the order in the editor, is among them.
    QVERIFY(QMetaObject::invokeMethod(dialog, "DeleteAllSignal"));
    QCOMPARE(window->order()->getItemCount(), 1);
    QVERIFY(QMetaObject::invokeMethod(owner, "ordersSent",
                                      Q_ARG(QStringList, QStringList{QStringLiteral("1700000000499.dat")})));
    QCOMPARE(window->order()->getItemCount(), 1);
    QVERIFY(QMetaObject::invokeMethod(
        owner, "ordersSent",
        Q_ARG(QStringList, (QStringList{QStringLiteral("1700000000499.dat"), QStringLiteral("1700000000501.dat")}))));
    QCOMPARE(window->order()->getItemCount(), 0);

    // Leaving the cart towards the start page.
    QVERIFY(window->page() != 0);
    // The page was checked to be something other than 0 just before; otherwise the comparison
    // below would pass without the signal doing anything.
    QVERIFY(QMetaObject::invokeMethod(dialog, "GotToStartSignal"));
    QCOMPARE(window->page(), 0);
    qobject_cast<QDialog*>(dialog)->close();
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::cartClosed_reopensPrintOrderLater()
{
    auto window = makeWindow();
    window->launch(QStringLiteral("BILD"));
    writePrintOrder(*window, QStringLiteral("1700000000601"), 2);

    // The editor's hand-over of order 1700000000601 opens the cart.
    QVERIFY(QMetaObject::invokeMethod(window->order()->getObject(), "OpenCartSignal", Q_ARG(bool, false),
                                      Q_ARG(QString, QStringLiteral("1700000000601")), Q_ARG(QString, QStringLiteral("BILD"))));
    QCOMPARE(window->order()->getItemCount(), 0);
    // Moves to page 0, so that the later return to page 1 can only come from the reopened order.
    window->GoToStartSlot();

    QElapsedTimer clock;
    clock.start();
    QMetaObject::invokeMethod(korbixRoot(), "closeByUser");
    // Not at once: 100 ms after the cart's close.
    QCOMPARE(window->order()->getItemCount(), 0);
    QCOMPARE(window->page(), 0);
    QTRY_COMPARE(window->order()->getItemCount(), 2);
    // The clock starts before the cart closes, so it covers the whole delay of 100 ms. The limit
    // is 90 because a timer may fire a little early.
    QVERIFY(clock.elapsed() >= 90);
    QCOMPARE(window->page(), 1);
    QCOMPARE(window->current(), QStringLiteral("BILD"));
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::cartClosed_withoutOrderOnlyRecounts()
{
    auto window = makeWindow();
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung"));
    const auto writeOrderFile = [](const QString& aid) {
        QDir().mkpath(ordersPath());
        QFile file(QDir(ordersPath()).filePath(aid + QStringLiteral(".dat")));
        // The content is an empty JSON object of two bytes. That is enough here, because the
        // header's number follows the order files present and nothing in this test opens them.
        return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
    };
    QVERIFY(writeOrderFile(QStringLiteral("1700000000701")));
    window->GetHTMLInternalLink(QStringLiteral("warenkorb"));
    auto* header = window->findChild<HeaderBar*>();
    QVERIFY(header);
    QVERIFY(header->cartLink()->text().contains(QStringLiteral("(1)")));

    // An order arrives while the cart is open; the cart is closed without
    // an order to reopen: only the count follows.
    QVERIFY(writeOrderFile(QStringLiteral("1700000000702")));
    QMetaObject::invokeMethod(korbixRoot(), "closeByUser");
    QVERIFY2(header->cartLink()->text().contains(QStringLiteral("(2)")), qPrintable(header->cartLink()->text()));
    // Longer than the 100 ms after which a closed cart reopens its order. A reopening started by
    // mistake would have changed page, line or count by the end of this wait.
    QTest::qWait(300);
    QCOMPARE(window->page(), 1);
    QCOMPARE(window->current(), QStringLiteral("BILD"));
    QCOMPARE(window->order()->getItemCount(), 0);
    QVERIFY(!window->book());
    QVERIFY(!window->graphic());
}

void TestWiringLaunch::cartClosed_afterLineChangeAsksOnce_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("itemsAfter");
    QTest::addColumn<QString>("lineAfter");
    QTest::newRow("fortsetzen reopens without a second question") << QStringLiteral("fortsetzen") << 1 << QStringLiteral("BILD");
    QTest::newRow("abbrechen keeps the editor") << QStringLiteral("abbrechen") << 2 << QStringLiteral("SET");
}

void TestWiringLaunch::cartClosed_afterLineChangeAsksOnce()
{
    QFETCH(QString, answer);
    QFETCH(int, itemsAfter);
    QFETCH(QString, lineAfter);

    auto window = makeWindow();
    writePrintOrder(*window, QStringLiteral("1700000000801"), 2);
    // Order 801 fills the SET editor with two pictures, and order 802 holds one. A reopened 802
    // gives 1, a kept editor gives 2, and 802 added to the old pictures would give 3.
    writePrintOrder(*window, QStringLiteral("1700000000802"), 1);
    window->launch(QStringLiteral("SET"), QStringLiteral("1700000000801"));
    QTRY_COMPARE(window->order()->getItemCount(), 2);

    // A cart opened from the header; closing it names a print order of "BILD".
    window->GetHTMLInternalLink(QStringLiteral("warenkorb"));
    QObject* cart = korbixRoot();
    QObject* dialog = nullptr;
    QMetaObject::invokeMethod(cart, "currentDialog", Q_RETURN_ARG(QObject*, dialog));
    // The cart reports the pair as its window closes.
    qobject_cast<QDialog*>(dialog)->hide();
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(answer);
    QVERIFY(QMetaObject::invokeMethod(dialog, "CancelSignal", Q_ARG(QString, QStringLiteral("1700000000802")),
                                      Q_ARG(QString, QStringLiteral("BILD"))));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().text, kQuestionText);
    // The question comes with the signal, but the order is reopened later. The wait lets that
    // second step pass, so the answerer's count of 1 afterwards shows that the reopening did not
    // ask again.
    QTest::qWait(400);
    QTRY_COMPARE(window->order()->getItemCount(), itemsAfter);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.unexpected().size(), 0);
    QCOMPARE(window->current(), lineAfter);
    qobject_cast<QDialog*>(dialog)->close();
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::reopenGiftOrder()
{
    auto window = makeWindow();
    // This map is the part of the design from which the window learns what to open. It is stored
    // under "Artikel" in the encrypted JSON and must reach the editor complete, which the
    // comparison with the recorded argument shows.
    const QVariantMap artikel{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("T01")},
                              {QStringLiteral("Typ"), QStringLiteral("GIFT")}};
    QVariantMap project;
    project.insert(QStringLiteral("Artikel"), artikel);
    Crypto crypto;
    const QString ca = crypto.encryptAES(QString::fromUtf8(QJsonDocument::fromVariant(project).toJson()),
                                         QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
    QDir().mkpath(ordersPath());
    JsonSerializer().saveVariant(QVariantMap{{QStringLiteral("CA"), ca}},
                                 QDir(ordersPath()).filePath(QStringLiteral("1700000000901.dat")),
                                 QStringLiteral("orderitem"));

    window->ReloadAID(QStringLiteral("1700000000901"), QStringLiteral("GIFT"));
    // The call returns before the order is open, so the plugin is waited for. The interface must
    // be there before its object is asked for in the next line.
    QTRY_VERIFY(window->graphic());
    QObject* graphic = window->graphic()->getObject();
    QCOMPARE(callNames(graphic), (QStringList{QStringLiteral("initialize"), QStringLiteral("reinitialize")}));
    const QVariantList reinit = callsNamed(graphic, QStringLiteral("reinitialize")).first();
    QCOMPARE(reinit.value(3).toString(), QStringLiteral("GIFT"));
    QCOMPARE(reinit.value(4).toMap(), artikel);
    QCOMPARE(reinit.value(5).toString(), QStringLiteral("1700000000901"));
    QTRY_COMPARE(window->page(), 2);
}

void TestWiringLaunch::reopenGiftOrder_unreadable()
{
    auto window = makeWindow();
    QDir().mkpath(ordersPath());
    Crypto crypto;
    // Encrypted in the proper way, so decrypting works and the failure lies in reading the result
    // as JSON. The window must then report it and stay on the tiles without loading the graphic
    // editor.
    const QString notJson = crypto.encryptAES(QStringLiteral("kein JSON"), QStringLiteral(KV_TOKEN_KEY),
                                              QStringLiteral(KV_TOKEN_IV));
    JsonSerializer().saveVariant(QVariantMap{{QStringLiteral("CA"), notJson}},
                                 QDir(ordersPath()).filePath(QStringLiteral("1700000000902.dat")),
                                 QStringLiteral("orderitem"));
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    window->launch(QStringLiteral("GIFT"), QStringLiteral("1700000000902"));
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Loading error"));
    QCOMPARE(answerer.last().text, QStringLiteral("Artikel kann nicht geladen werden."));
    QCOMPARE(answerer.last().icon, QMessageBox::Critical);
    QVERIFY(!window->graphic());
    QCOMPARE(window->page(), 3);
}

void TestWiringLaunch::reopenPhotoBookOrder()
{
    // Templates of two photo books in sub-group X and one in Y.
    const QDir products(QDir(appDataPath()).filePath(QStringLiteral("Products")));
    QVERIFY(QDir().mkpath(products.filePath(QStringLiteral("Settings"))));
    QVERIFY(QDir().mkpath(products.filePath(QStringLiteral("img"))));
    // Writes one template with two covers and the hardcover as default. The checks inside leave
    // only this lambda, so a failed write shows later as an article that is not offered. The
    // Settings folder must already exist.
    const auto writeTemplate = [&](const QString& nr, const QString& subGroup) {
        QVariantMap map{{QStringLiteral("ARTIKELNUMMER"), nr},
                        {QStringLiteral("SUBGROUP"), subGroup},
                        {QStringLiteral("VERSION"), QStringLiteral("1")},
                        {QStringLiteral("MAINOPTION"),
                         QVariantMap{{QStringLiteral("BEZEICHNUNG"), QStringLiteral("Einband")},
                                     {QStringLiteral("TYP"), QStringLiteral("Combo")},
                                     {QStringLiteral("DEFAULTITEM"), QStringLiteral("FBE2121H")},
                                     {QStringLiteral("ITEMS"),
                                      QVariantMap{{QStringLiteral("FBE2121H"), QStringLiteral("Hardcover")},
                                                  {QStringLiteral("FBE2121S"), QStringLiteral("Softcover")}}}}}};
        QFile file(products.filePath(QStringLiteral("Settings/") + nr + QStringLiteral(".json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromVariant(map).toJson());
    };
    writeTemplate(QStringLiteral("FB3020"), QStringLiteral("X"));
    writeTemplate(QStringLiteral("FB2030"), QStringLiteral("Y"));
    writeTemplate(QStringLiteral("FB2121"), QStringLiteral("X"));
    const QVariantMap fbMap{{QStringLiteral("SUBGROUP"), QStringLiteral("X")},
                            {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2121")},
                            {QStringLiteral("MAINOPTION"),
                             QVariantMap{{QStringLiteral("ITEM_SELECTED"), QStringLiteral("FBE2121S")}}}};
    QDir().mkpath(ordersPath());
    JsonSerializer().saveVariant(QVariantMap{{QStringLiteral("FBMAP"), fbMap}},
                                 QDir(ordersPath()).filePath(QStringLiteral("1700000001001.dat")),
                                 QStringLiteral("orderitem"));

    auto window = makeWindow();
    window->ReloadAID(QStringLiteral("1700000001001"), QStringLiteral("BUCH"));
    QTRY_COMPARE(window->page(), 3);
    // A blank entry and the two covers from ITEMS make 3. Waiting for the full count comes before
    // the look at the current entry, which could otherwise still be unset.
    QTRY_COMPARE(window->option1()->count(), 3);
    // The earlier choice is current although the template names another default.
    QCOMPARE(window->option1()->currentData().toString(), QStringLiteral("FBE2121S"));
    // The button carries what the next step will use: the article, its sub-group and, inside
    // FBMap, the id of the order. That id has to be there, as the editor later gets it from this
    // map and not from the call that reopened the order.
    const QVariantMap shown = window->auswaehlen()->property("ArtikelMap").toMap();
    QCOMPARE(shown.value(QStringLiteral("ARTIKELNUMMER")).toString(), QStringLiteral("FB2121"));
    QCOMPARE(shown.value(QStringLiteral("FBMap")).toMap().value(QStringLiteral("AID")).toString(),
             QStringLiteral("1700000001001"));
    QCOMPARE(window->auswaehlen()->property("SubGroup").toString(), QStringLiteral("X"));
    QVERIFY(window->auswaehlen()->isEnabled());
    QVERIFY(!window->book());

    // The cover dialog's result starts the photo-book editor with that order.
    QVariantMap accepted = shown;
    accepted.insert(QStringLiteral("ARTIKELFILTER"), QStringLiteral("FBS2121,FBS2121P"));
    window->FrontBildDlgAccept(accepted);
    QObject* book = window->book()->getObject();
    // The editor is loaded at this point and not earlier, so initialize appears first. Because an
    // order is being reopened, reinitialize follows with its id, unlike a new book, where it is
    // left out.
    QCOMPARE(callNames(book), (QStringList{QStringLiteral("initialize"), QStringLiteral("reinitialize"),
                                           QStringLiteral("LoadArtikelinfo")}));
    const QVariantList reinit = callsNamed(book, QStringLiteral("reinitialize")).first();
    QCOMPARE(reinit.value(4).toString(), QStringLiteral("1700000001001"));
    QCOMPARE(reinit.value(5).toString(), QStringLiteral("X"));
    QCOMPARE(reinit.value(7).toString(), QStringLiteral("FBS2121,FBS2121P"));
    QCOMPARE(window->page(), 1);
}

void TestWiringLaunch::reopenOrder_unsafeOrMissingId_data()
{
    QTest::addColumn<QString>("aid");
    QTest::newRow("missing order file") << QStringLiteral("1700000001101");
    // Joined to the orders folder and given the .dat ending, this id leads to evil.dat in the app
    // data folder, where the test does put a file. It must be treated like an id without a file:
    // tiles, no message, no editor.
    QTest::newRow("path out of the orders folder") << QStringLiteral("../evil");
    QTest::newRow("absolute path") << QStringLiteral("/tmp/evil");
}

void TestWiringLaunch::reopenOrder_unsafeOrMissingId()
{
    QFETCH(QString, aid);
    // A graphic order outside the orders folder that must never be read.
    Crypto crypto;
    // A complete design with a valid article, so reading it would open the graphic editor. That
    // makes the check for a null graphic() meaningful; a damaged file would lead to the same
    // result without showing anything.
    const QString ca = crypto.encryptAES(QStringLiteral("{\"Artikel\":{\"ARTIKELNUMMER\":\"T01\"}}"),
                                         QStringLiteral(KV_TOKEN_KEY), QStringLiteral(KV_TOKEN_IV));
    QDir().mkpath(ordersPath());
    JsonSerializer().saveVariant(QVariantMap{{QStringLiteral("CA"), ca}},
                                 QDir(appDataPath()).filePath(QStringLiteral("evil.dat")), QStringLiteral("orderitem"));
    auto window = makeWindow();
    kvtest::ModalAnswerer answerer;
    window->launch(QStringLiteral("GIFT"), aid);
    QVERIFY(!window->graphic());
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(window->page(), 3);
}

void TestWiringLaunch::missingPlugin_data()
{
    QTest::addColumn<QStringList>("without");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<bool>("folderLoaded");
    QTest::addColumn<bool>("viewLoaded");
    // The side column is loaded before the editor, first the tree and then the view. So a launch
    // without the tree gets neither, one without the view has the tree, and one without its editor
    // has both.
    QTest::newRow("folder tree") << QStringList{QStringLiteral("ordnerix")} << QStringLiteral("BILD")
                                 << QStringLiteral("ordnerix") << false << false;
    QTest::newRow("thumbnail view") << QStringList{QStringLiteral("vorschix")} << QStringLiteral("BILD")
                                    << QStringLiteral("vorschix") << true << false;
    QTest::newRow("print editor") << QStringList{QStringLiteral("abzugix")} << QStringLiteral("BILD")
                                  << QStringLiteral("abzugix") << true << true;
    QTest::newRow("photo-book editor") << QStringList{QStringLiteral("albumix")} << QStringLiteral("BUCH")
                                       << QStringLiteral("albumix") << true << true;
}

void TestWiringLaunch::missingPlugin()
{
    QFETCH(QStringList, without);
    QFETCH(QString, line);
    QFETCH(QString, reported);
    QFETCH(bool, folderLoaded);
    QFETCH(bool, viewLoaded);

    // Declared before the window, so it is destroyed after it and the links exist for the window's
    // whole life. The override set in init is replaced before the window is built.
    ProgramFolder program(without);
    MainWindow::setProgramDirOverride(program.path());
    auto window = makeWindow();
    QVERIFY(!window->startupFailed());
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));

    // Inside the running program: the launch reports the plugin and the
    // program ends with a failure exit code.
    QTimer guard;
    // Ends the loop after ten seconds if the program does not end by itself. Its exit code 2
    // differs from the expected 1, so the comparison tells a hang from a reported failure.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    // Started from inside the loop because exit() has no effect before exec() runs. A direct call
    // here would lose the exit code, and the loop would run until the guard ends it.
    QTimer::singleShot(0, window.get(), [&] {
        window->launch(line, QString(), QString(), QString(), line == QLatin1String("BUCH"));
    });
    const int exitCode = QCoreApplication::exec();
    guard.stop();

    QCOMPARE(exitCode, 1);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Fehler"));
    QVERIFY2(answerer.last().text.startsWith(reported + QStringLiteral(" Plugin konnte nicht geladen werden. ")),
             qPrintable(answerer.last().text));
    // The fixed wording after the plugin's name is 37 characters long. A text longer than the name
    // plus 40 must therefore hold at least four more characters, which are the loader's own
    // message.
    QVERIFY(answerer.last().text.size() > reported.size() + 40); // the loader's error follows
    QCOMPARE(window->folder() != nullptr, folderLoaded);
    QCOMPARE(window->thumbnails() != nullptr, viewLoaded);
    QVERIFY(!window->order());
    QVERIFY(!window->book());
    QVERIFY(window->page() != 1);
}

void TestWiringLaunch::wrongPlugin_cartNeverCalled()
{
    // A file named like the cart that is another plugin.
    ProgramFolder program({}, {{QStringLiteral("korbix"), QStringLiteral("collagix")}});
    MainWindow::setProgramDirOverride(program.path());
    auto window = makeWindow();
    kvtest::ModalAnswerer answerer;
    answerer.answerAll(QStringLiteral("OK"));
    QSignalSpy header(window.get(), &MainWindow::ReadHeaderSignal);
    // Inside the running program, which then ends with a failure exit code.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(2); });
    guard.start(10000);
    // The cart is loaded when it is first opened and not at a launch, so the signal is what brings
    // the failure out. It is sent from inside the loop for the same reason as in the test of the
    // absent plugins.
    QTimer::singleShot(0, window.get(), [&] {
        emit window->OpenCartSignal(false, QStringLiteral("1700000001201"), QStringLiteral("BILD"));
    });
    const int exitCode = QCoreApplication::exec();
    guard.stop();
    QCOMPARE(exitCode, 1);
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Fehler"));
    QVERIFY(answerer.last().text.startsWith(QStringLiteral("korbix Plugin konnte nicht geladen werden. ")));
    QCOMPARE(header.count(), 1);
    QVERIFY(callsOf(korbixRoot()).isEmpty());
    // The graphic stand-in behind the name was not driven either.
    QPluginLoader loader(program.path() + QStringLiteral("/plugins/korbix"));
    QVERIFY(callsOf(loader.instance()).isEmpty());
}

void TestWiringLaunch::contentRefresh_beforeLaunchUnderWaitCursor()
{
    // A content server that never answers: the refresh waits its full time,
    // at most 4000 ms, under a wait cursor.
    TestLab lab;
    QVERIFY(kvtest::startTrustedLab(lab));
    lab.setPrefixReply(QStringLiteral("/"), LabReply::stalled());
    // Built by hand and not through makeWindow(), because the server's address has to be set
    // before the window is shown. The server is declared earlier and so outlives the window that
    // talks to it.
    auto window = std::make_unique<WiringWindow>();
    window->useContentServer(lab.url(QStringLiteral("/api")));
    window->show();
    QList<int> cursors;
    // Stores -1 when there is no override cursor, since 0 is already the number of the arrow
    // shape. The probe can fire during the launch only if the wait processes events, so a filled
    // list also shows that the window is not frozen.
    const auto sample = [&cursors] {
        QCursor* cursor = QApplication::overrideCursor();
        cursors << (cursor ? int(cursor->shape()) : -1);
    };

    QTimer probe;
    probe.setInterval(200);
    QObject::connect(&probe, &QTimer::timeout, sample);
    probe.start();
    QElapsedTimer clock;
    clock.start();
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung"));
    const qint64 printLaunch = clock.elapsed();
    probe.stop();
    // The bounds lie around the wait of 4000 ms. Less than 3500 would mean that the launch did not
    // wait for the server, more than 5500 that something was waited for twice or beyond its limit.
    QVERIFY2(printLaunch >= 3500 && printLaunch <= 5500, qPrintable(QString::number(printLaunch)));
    QVERIFY(!cursors.isEmpty());
    QVERIFY(cursors.contains(int(Qt::WaitCursor)));
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(window->page(), 1);

    // The graphic editor and the photo-book editor after its cover dialog
    // start without a refresh.
    cursors.clear();
    probe.start();
    clock.restart();
    window->launchGraphic(QStringLiteral("GIFT"), QString(), QVariantMap());
    window->launch(QStringLiteral("BUCH"), QString(), QString(), QString(), true, QString(), QVariantMap());
    // Two launches together stay under half of one refresh, so neither can have waited for the
    // silent server. The absence of the wait cursor confirms it in a second way.
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    probe.stop();
    QVERIFY(!cursors.contains(int(Qt::WaitCursor)));
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::contentRefresh_answerEndsTheWait()
{
    // No settings published: the server answers 404 at once, so the launch
    // does not wait for the settings until the time-out. The wait is made
    // a minute long here: a launch that waits for its time-out takes all of
    // it, while the answers end it within what even a busy machine takes
    // to serve three requests and open the page.
    TestLab lab;
    QVERIFY(kvtest::startTrustedLab(lab));
    ContentApi content(lab);
    content.setToken(QStringLiteral("lab-token"));
    content.setSettingsMissing(true);
    auto window = std::make_unique<WiringWindow>();
    // Pins the normal wait before it is replaced, as the stalled-server test relies on this figure
    // for its bounds.
    QCOMPARE(window->launchContentWait(), 4000);
    const int wait = 60000;
    window->setLaunchContentWait(wait);
    window->useContentServer(lab.url(QStringLiteral("/api")));
    window->show();
    QElapsedTimer clock;
    clock.start();
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung"));
    const qint64 printLaunch = clock.elapsed();
    // The limit is 30000 ms, half of the wait. A launch that ran into its time-out would need the
    // full 60000, so the margin separates the two cases even on a slow machine.
    QVERIFY2(printLaunch < wait / 2, qPrintable(QString::number(printLaunch)));
    // Exactly one request: the 404 counts as an answer and is not followed by another try. The
    // product settings are asked for as well, so the first answer does not end the refresh early.
    QCOMPARE(lab.requestsForPath(QStringLiteral("/api/software-einstellung")).size(), 1);
    QVERIFY(!lab.requestsForPath(QStringLiteral("/api/editor-produktsettings")).isEmpty());
    QCOMPARE(window->page(), 1);
    window->order()->CancelThumbThread();
}

void TestWiringLaunch::reopenPhotoBookOrder_templateGone()
{
    // The order's product FB2121 lost its template; another book is offered.
    const QDir products(QDir(appDataPath()).filePath(QStringLiteral("Products")));
    QVERIFY(QDir().mkpath(products.filePath(QStringLiteral("Settings"))));
    QVERIFY(QDir().mkpath(products.filePath(QStringLiteral("img"))));
    {
        // The inner block closes the file before the window starts, so its content is written out
        // by then. FB3020 shares sub-group X with the order's book, so the tile page has something
        // to show.
        QFile file(products.filePath(QStringLiteral("Settings/FB3020.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromVariant(QVariantMap{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020")},
                                                          {QStringLiteral("SUBGROUP"), QStringLiteral("X")}})
                       .toJson());
    }
    const QVariantMap fbMap{{QStringLiteral("SUBGROUP"), QStringLiteral("X")},
                            {QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB2121")}};
    QDir().mkpath(ordersPath());
    const QString orderFile = QDir(ordersPath()).filePath(QStringLiteral("1700000001002.dat"));
    JsonSerializer().saveVariant(QVariantMap{{QStringLiteral("FBMAP"), fbMap}}, orderFile, QStringLiteral("orderitem"));

    auto window = makeWindow();
    kvtest::ModalAnswerer answerer;
    answerer.answerNext(QMessageBox::Ok);
    window->ReloadAID(QStringLiteral("1700000001002"), QStringLiteral("BUCH"));
    QTRY_COMPARE(window->page(), 3);
    QTRY_COMPARE(answerer.count(), 1);
    QCOMPARE(answerer.last().title, QStringLiteral("Produkt nicht mehr verfügbar"));
    QVERIFY(answerer.last().text.contains(QStringLiteral("nicht mehr angeboten")));
    // Lets work that was queued while the message was open run first. Only then do a disabled
    // button and an empty article map show that nothing selects another book afterwards. The order
    // file must remain, since the order itself has not been given up.
    QCoreApplication::processEvents();
    QVERIFY(!window->auswaehlen()->isEnabled());
    QVERIFY(window->auswaehlen()->property("ArtikelMap").toMap().isEmpty());
    QVERIFY(!window->book());
    QVERIFY(QFile::exists(orderFile));
}

void TestWiringLaunch::priceLink_opensPriceList()
{
    auto window = makeWindow();
    window->GetHTMLInternalLink(QStringLiteral("preise"));
    QDialog* list = nullptr;
    // Found by class name among the window's children, which also shows that the window owns it.
    // As it is not modal, the link returns while the list is open. It deletes itself on closing,
    // so the pointer must not be used after close().
    for (QDialog* dialog : window->findChildren<QDialog*>()) {
        if (dialog->inherits("PreisDialog") && dialog->isVisible())
            list = dialog;
    }
    QVERIFY(list);
    QVERIFY(!list->isModal());
    QVERIFY(list->testAttribute(Qt::WA_DeleteOnClose));
    list->close();
}

// The print page open with its prices (one of them a promotion's) and
// nothing under way: no timer of the program runs, so an idle program
// sleeps until the customer or the system wakes it.
void TestWiringLaunch::idleOnThePrintPage_nothingWakesTheProgram()
{
    auto window = makeWindow();
    window->GetHTMLInternalLink(QStringLiteral("fotobestellung;0200;Abzüge"));
    QVERIFY(window->order());
    // What the start and the page began has settled.
    QTest::qWait(2000);
    // Created after the settling time, so timers that ran during the start are not counted. It has
    // to exist before the loop below begins, as it can report only what happens while it is there.
    kvtest::TimerEvents timers;
    // The program's own loop, which waits for events between its turns
    // (QTest::qWait() only polls).
    QEventLoop idle;
    // This timer fires once to end the loop, so it does not count among the repeating ones checked
    // below. Five seconds leave room for slower intervals too: a timer of two seconds would fire
    // twice.
    QTimer::singleShot(5000, &idle, &QEventLoop::quit);
    idle.exec();
    QVERIFY2(timers.repeating().isEmpty(), qPrintable(timers.repeating().join(QStringLiteral(", "))));
}

KV_TEST_MAIN(TestWiringLaunch)
#include "tst_wiring_launch.moc"
