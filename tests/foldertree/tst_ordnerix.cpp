// The folder-tree panel as the main program sees it: loaded from the plugins
// folder, reached through FolderInterface and its object's signals.
#include "BuildPaths.h"
#include "KvTest.h"
#include "SettingsAccess.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QPluginLoader>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTreeView>

#include "FolderInterface.h"

namespace {

// The proxies translate only the shown name; this role still yields the real path, so tests can
// tell "Bilder" on screen from "Pictures" on disk.
const int kPathRole = QFileSystemModel::FilePathRole;

QString home()
{
    return kvtest::testHome();
}

QString homePath(const QString& rel)
{
    return QDir(home()).filePath(rel);
}

// Existing folders count as success, so repeated calls do no harm. A failing QVERIFY2 leaves only
// this helper: the test is marked as failed, but its caller runs on.
void makeDirs(const QStringList& rels)
{
    for (const QString& rel : rels)
        QVERIFY2(QDir().mkpath(homePath(rel)), qPrintable(rel));
}

// Relies on findChildren returning the trees in the order they were added, so call it right after
// adding one. Null if the panel has no tree yet.
QTreeView* lastTree(QWidget* panel)
{
    const auto views = panel->findChildren<QTreeView*>();
    return views.isEmpty() ? nullptr : views.last();
}

// Reads only the rows listed so far. QFileSystemModel fills in folders in the background, so tests
// poll this with QTRY_COMPARE rather than calling it once.
QStringList shownTopNames(QTreeView* view)
{
    QStringList names;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(view->rootIndex()); ++r)
        names << m->index(r, 0, view->rootIndex()).data().toString();
    return names;
}

// The proxy index of the folder at `path` in `view`, waiting for the model
// to list it.
QModelIndex indexOf(QTreeView* view, const QString& path)
{
    // The path is looked up in the innermost model and the index then carried outwards, one proxy
    // at a time. The casts are not checked here; treeHasItsProxyChain verifies the same chain. A
    // folder that the filter leaves out gives an invalid index.
    auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    auto* translate = qobject_cast<QIdentityProxyModel*>(proxy->sourceModel());
    auto* fsm = qobject_cast<QFileSystemModel*>(translate->sourceModel());
    return proxy->mapFromSource(translate->mapFromSource(fsm->index(path)));
}

QStringList childNames(QTreeView* view, const QModelIndex& parent)
{
    QStringList names;
    const QAbstractItemModel* m = view->model();
    for (int r = 0; r < m->rowCount(parent); ++r)
        names << m->index(r, 0, parent).data().toString();
    return names;
}

// Holds back the layout requests of a scroll area (and of its viewport, which
// passes them on to it) until the area gets the focus, then posts them again:
// they are pending while whoever gave the focus goes on.
class LateLayout : public QObject
{
public:
    explicit LateLayout(QWidget* area)
        : area(area)
    {
    }

    // Number of receivers, not of requests, that were waiting when the focus came. Zero means the
    // late layout was never provoked and the test proved nothing about it.
    int heldAtTheStep = 0;

    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        // Returning true swallows the request. The set keeps each receiver once, however many
        // requests it gets, so one request per receiver is posted later.
        if (holding && event->type() == QEvent::LayoutRequest) {
            held.insert(receiver);
            return true;
        }
        if (holding && receiver == area && event->type() == QEvent::FocusIn) {
            // Must be cleared before the requests are posted, or they would be caught again on
            // delivery. Posting instead of sending keeps them queued until control is back in the
            // event loop, after the code that gave the focus has gone on.
            holding = false;
            heldAtTheStep = int(held.size());
            for (QObject* waiting : std::as_const(held))
                QCoreApplication::postEvent(waiting, new QEvent(QEvent::LayoutRequest));
        }
        return false;
    }

private:
    // Used only to recognise the receiver of the focus; the filter does not own it.
    QWidget* area;
    bool holding = true;
    QSet<QObject*> held;
};

} // namespace

// All tests share one plugin loader and one test home folder. Apart from pluginIdentity, which
// looks at the panel made in initTestCase, the tests start with newPanel() and so get a root
// object and settings of their own.
class TestOrdnerix : public QObject
{
    Q_OBJECT

private:
    QPluginLoader loader;
    // Both pointers refer to the loader's root object, which is the panel itself. They dangle once
    // loader.instance() is deleted, until newPanel() sets them again.
    FolderInterface* folder = nullptr;
    QWidget* panel = nullptr;

    // A fresh panel: the plugin makes a new root object once the last one
    // is gone. The settings group "FolderView" is replaced by `folderView`
    // before the new panel reads it.
    void newPanel(const QVariantMap& folderView = QVariantMap())
    {
        // Has to come before the settings are written: a panel stores its remembered folder when
        // it is destroyed and would overwrite the new values. If no root object is alive,
        // instance() creates one just for it to be deleted.
        delete loader.instance();
        {
            // The group is cleared first, so keys missing from folderView do not survive from an
            // earlier test. A key "Verzeichnis" ends up as "FolderView/Verzeichnis".
            kvsettings::Settings s;
            s.remove("FolderView");
            for (auto it = folderView.cbegin(); it != folderView.cend(); ++it)
                s.setValue("FolderView/" + it.key(), it.value());
        }
        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        folder = qobject_cast<FolderInterface*>(root);
        QVERIFY(folder);
        panel = folder->GetWidget();
        QVERIFY(panel);
    }

    void clickFolder(QTreeView* view, const QModelIndex& index)
    {
        // A simulated click goes to a position, not to an index. Until the tree has been laid out
        // and has grown to its content, the row may lie outside the viewport and the click would
        // miss it.
        QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(index).center()));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }

private slots:
    void initTestCase()
    {
        // The names are near misses on purpose: "Pic", "Picturesque" and "Pictures 2019" share a
        // beginning with "Pictures", "MyPictures" shares its end, and ".versteckt" is hidden. The
        // file foto.jpg must not appear among the folders either.
        makeDirs({"Pictures/2020", "Pictures/Urlaub", "Pictures/.versteckt", "Pictures 2019", "Pic",
                  "Documents/Briefe", "Desktop", "Picturesque", "Ablage/Users", "Ablage/Applications",
                  "Ablage/Volumes", "Ablage/MyPictures", "Ablage/Pictures/Documents"});
        QFile file(homePath("Pictures/foto.jpg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();

        // The name has no suffix; QPluginLoader tries the ones usual on the platform.
        loader.setFileName(kvbuild::pluginDir() + QStringLiteral("/ordnerix"));
        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        folder = qobject_cast<FolderInterface*>(root);
        QVERIFY(folder);
        panel = folder->GetWidget();
    }

    void pluginIdentity()
    {
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral(FolderInterface_iid));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("FolderWidget"));
        // Panel, root object and signal sender are one object. The other tests depend on this when
        // they delete loader.instance() to get rid of the panel and when they spy on the panel's
        // signal.
        QCOMPARE(folder->getObject(), static_cast<QObject*>(panel));
        QCOMPARE(loader.instance(), static_cast<QObject*>(panel));
        // The signal is known only by its text, because the plugin's class is not visible here. A
        // changed signature would break the SIGNAL() spies below at run time, not at compile time.
        QVERIFY(panel->metaObject()->indexOfSignal("FilePathSelected(QDir)") >= 0);
        QCOMPARE(panel->minimumWidth(), 400);
        QCOMPARE(panel->minimumHeight(), 100);
    }

    void treeHasItsProxyChain()
    {
        newPanel();
        folder->addTreeFromSpezialFolder(homePath("Pictures"));
        QTreeView* view = lastTree(panel);
        QVERIFY(view);
        QCOMPARE(view->metaObject()->className(), "FolderTreeView");
        auto* proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
        QVERIFY(proxy);
        QCOMPARE(proxy->metaObject()->className(), "FSMProxy");
        auto* translate = qobject_cast<QIdentityProxyModel*>(proxy->sourceModel());
        QVERIFY(translate);
        QCOMPARE(translate->metaObject()->className(), "FolderTranslateProxyModel");
        auto* fsm = qobject_cast<QFileSystemModel*>(translate->sourceModel());
        QVERIFY(fsm);
        // Without QDir::Files and QDir::Hidden, files and hidden folders are dropped in the model
        // already.
        QCOMPARE(fsm->filter(), QDir::AllDirs | QDir::NoDotAndDotDot);
        // The selection must work on the outermost proxy, since the view's indexes belong to that
        // model.
        QCOMPARE(view->selectionModel()->model(), static_cast<QAbstractItemModel*>(proxy));
        QVERIFY(view->isHeaderHidden());
        // A tree never scrolls by itself; it grows to its full height and the surrounding scroll
        // area moves it.
        QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(view->iconSize(), QSize(32, 32));
    }

    void specialFolderShowsOneItem_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("shown");
        // Siblings "Pictures 2019", "Pic" and "Picturesque" must stay out.
        QTest::newRow("pictures") << "Pictures" << "Bilder";
        QTest::newRow("documents") << "Documents" << "Dokumente";
        QTest::newRow("desktop") << "Desktop" << "Desktop";
        QTest::newRow("pictures 2019") << "Pictures 2019" << "Pictures 2019";
    }
    void specialFolderShowsOneItem()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, shown);
        newPanel();
        folder->addTreeFromSpezialFolder(homePath(folderName));
        QTreeView* view = lastTree(panel);
        QTRY_COMPARE(shownTopNames(view), QStringList{shown});
        // Give late directory listings a chance to sneak siblings in.
        QTest::qWait(200);
        QCOMPARE(shownTopNames(view), QStringList{shown});
        const QModelIndex top = view->model()->index(0, 0, view->rootIndex());
        // The top row is the folder itself, not its contents, and its path keeps the name on disk
        // although "Bilder" is shown.
        QCOMPARE(top.data(kPathRole).toString(), homePath(folderName));
    }

    void onlyVisibleFoldersAreListed()
    {
        newPanel();
        folder->addTreeFromSpezialFolder(homePath("Pictures"));
        QTreeView* view = lastTree(panel);
        QTRY_COMPARE(shownTopNames(view).size(), 1);
        // The models keep changing while the folders load: look the parent up
        // again for every check instead of holding an index that may go stale.
        const auto children = [view] {
            const QModelIndex pictures = view->model()->index(0, 0, view->rootIndex());
            // Expanding makes the model list the folder, so the parent is expanded again on every
            // poll along with the fresh lookup.
            view->expand(pictures);
            return childNames(view, pictures);
        };
        QTRY_COMPARE(children(), (QStringList{"2020", "Urlaub"}));
    }

    void displayNamesCompareWholeComponents_data()
    {
        QTest::addColumn<QString>("rel");
        QTest::addColumn<QString>("shown");
        QTest::newRow("pictures") << "Pictures" << "Bilder";
        QTest::newRow("pictures 2019") << "Pictures 2019" << "Pictures 2019";
        QTest::newRow("picturesque") << "Picturesque" << "Picturesque";
        QTest::newRow("documents") << "Documents" << "Dokumente";
        // The special names count at any depth: "Ablage/Users" is translated although it is not a
        // top-level folder. Only the last component decides, so "Pictures/2020" keeps its name.
        QTest::newRow("users") << "Ablage/Users" << "Benutzer";
        QTest::newRow("applications") << "Ablage/Applications" << "Programme";
        QTest::newRow("volumes") << "Ablage/Volumes" << "Laufwerke";
        QTest::newRow("mypictures") << "Ablage/MyPictures" << "MyPictures";
        QTest::newRow("below pictures") << "Pictures/2020" << "2020";
        QTest::newRow("documents below pictures") << "Ablage/Pictures/Documents" << "Dokumente";
    }
    void displayNamesCompareWholeComponents()
    {
        QFETCH(QString, rel);
        QFETCH(QString, shown);
        newPanel();
        folder->addTreeFromPath(home(), true);
        QTreeView* view = lastTree(panel);
        QModelIndex index;
        // The assignment sits inside the polled expression, so the index used next is the one just
        // found, not an older one the model may have dropped.
        QTRY_VERIFY((index = indexOf(view, homePath(rel))).isValid());
        QCOMPARE(index.data().toString(), shown);
    }

    void pathTreeListsContentsSorted()
    {
        newPanel();
        folder->addTreeFromPath(home(), true);
        QTreeView* view = lastTree(panel);
        // Unlike a special folder, the given path is the invisible root here, and its subfolders
        // are the top rows.
        QCOMPARE(view->rootIndex().data(kPathRole).toString(), home());
        // Hidden folders (.config, .cache, ...) and files never show.
        QStringList paths;
        // Seven visible folders come from initTestCase: Ablage, Desktop, Documents, Pic, Pictures,
        // Pictures 2019 and Picturesque. Others may exist in the home folder, hence no exact
        // count.
        QTRY_VERIFY(view->model()->rowCount(view->rootIndex()) >= 7);
        // Collects the names on disk, because they decide the order: "Pictures" comes after "Pic"
        // although it is shown as "Bilder".
        for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
            paths << QFileInfo(view->model()->index(r, 0, view->rootIndex()).data(kPathRole).toString()).fileName();
        QStringList expected = paths;
        std::sort(expected.begin(), expected.end(),
                  [](const QString& a, const QString& b) { return QString::localeAwareCompare(a, b) < 0; });
        QCOMPARE(paths, expected);
        for (const QString& name : paths)
            QVERIFY2(!name.startsWith('.'), qPrintable(name));
        QVERIFY(paths.contains("Pictures 2019"));
    }

    void clickAnnouncesAnotherFolderOnce()
    {
        newPanel();
        panel->resize(500, 600);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QSignalSpy spy(panel, SIGNAL(FilePathSelected(QDir)));
        folder->addTreeFromSpezialFolder(homePath("Pictures"));
        folder->addTreeFromSpezialFolder(homePath("Documents"));
        folder->addSpacer();
        const auto views = panel->findChildren<QTreeView*>();
        QCOMPARE(views.size(), 2);
        QTreeView* pictures = views.at(0);
        QTreeView* documents = views.at(1);
        QTRY_COMPARE(shownTopNames(pictures).size(), 1);
        QTRY_COMPARE(shownTopNames(documents).size(), 1);
        // With no remembered folder in the settings, adding trees alone announces nothing.
        QCOMPARE(spy.count(), 0);

        const QModelIndex picturesTop = pictures->model()->index(0, 0, pictures->rootIndex());
        clickFolder(pictures, picturesTop);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QDir>().absolutePath(), homePath("Pictures"));

        // The remembered folder again: nothing.
        clickFolder(pictures, picturesTop);
        QCOMPARE(spy.count(), 1);

        // A folder of another tree: announced once, the first tree loses its selection.
        QVERIFY(pictures->selectionModel()->hasSelection());
        const QModelIndex documentsTop = documents->model()->index(0, 0, documents->rootIndex());
        clickFolder(documents, documentsTop);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<QDir>().absolutePath(), homePath("Documents"));
        QVERIFY(!pictures->selectionModel()->hasSelection());

        // Moving the current item by keyboard announces nothing.
        documents->setFocus();
        const QModelIndex documentsNow = indexOf(documents, homePath("Documents"));
        documents->expand(documentsNow);
        QTRY_COMPARE(childNames(documents, indexOf(documents, homePath("Documents"))), QStringList{"Briefe"});
        // Down moves from "Documents" to "Briefe" and Up moves back. The current item changes
        // twice, yet the count stays at 2, because only clicks announce a folder.
        QTest::keyClick(documents, Qt::Key_Down);
        QTest::keyClick(documents, Qt::Key_Up);
        QCOMPARE(spy.count(), 2);
        panel->hide();
    }

    void rememberedFolderIsRestoredAndStored()
    {
        // The start path names the tree that the remembered folder belongs to. That is why adding
        // the Documents tree stays silent and adding the Pictures tree announces "Pictures/2020".
        // The announcement comes while the tree is being added, so the spy must exist before that.
        newPanel({{"Verzeichnis", homePath("Pictures/2020")}, {"AktiveTreeStartPath", homePath("Pictures")}});
        QSignalSpy spy(panel, SIGNAL(FilePathSelected(QDir)));
        {
            kvsettings::Settings s;
            // Emptied at once, so a crash leaves no remembered folder.
            QCOMPARE(s.value("FolderView/Verzeichnis").toString(), QString());
        }
        folder->addTreeFromSpezialFolder(homePath("Documents"));
        QCOMPARE(spy.count(), 0);
        folder->addTreeFromSpezialFolder(homePath("Pictures"));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QDir>().absolutePath(), homePath("Pictures/2020"));
        QTreeView* pictures = lastTree(panel);
        QCOMPARE(pictures->currentIndex().data(kPathRole).toString(), homePath("Pictures/2020"));

        // Clicking the restored folder announces nothing.
        panel->resize(500, 600);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        clickFolder(pictures, pictures->currentIndex());
        QCOMPARE(spy.count(), 1);

        // The panel writes its folder back only when it is destroyed, so the settings are read
        // after this.
        delete loader.instance();
        kvsettings::Settings s;
        QCOMPARE(s.value("FolderView/Verzeichnis").toString(), homePath("Pictures/2020"));
        QCOMPARE(s.value("FolderView/AktiveTreeStartPath").toString(), homePath("Pictures"));
    }

    void restoreInPathTreeScrollsAndFocuses_data()
    {
        QTest::addColumn<bool>("areaLate");
        QTest::newRow("area up to date") << false;
        // The tree has grown to its listing just before the scroll step,
        // and the area has not yet taken its content's new height: its
        // layout requests are held until the step gives it the focus, and
        // are still pending as the step goes on (a busy machine).
        QTest::newRow("area's new height still pending") << true;
    }

    void restoreInPathTreeScrollsAndFocuses()
    {
        QFETCH(bool, areaLate);
        QStringList many;
        // Two digits with a leading zero, "Ordner 00" to "Ordner 39", make the remembered folder
        // the last row when sorted, far below the 300-pixel panel. The folders stay on disk, and
        // treeHeightFollowsContent counts on them.
        for (int i = 0; i < 40; ++i)
            many << QStringLiteral("Ablage/Ordner %1").arg(i, 2, 10, QLatin1Char('0'));
        makeDirs(many);
        newPanel({{"Verzeichnis", homePath("Ablage/Ordner 39")}, {"AktiveTreeStartPath", homePath("Ablage")}});
        QSignalSpy spy(panel, SIGNAL(FilePathSelected(QDir)));
        auto* area = panel->findChild<QScrollArea*>("scrollArea");
        QVERIFY(area);
        panel->resize(500, 300);
        panel->show();
        panel->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(panel));
        // The focus the window gave on its activation goes: the step gives it.
        if (QWidget* focused = panel->window()->focusWidget())
            focused->clearFocus();
        LateLayout late(area);
        if (areaLate) {
            // Installed before the tree is added, so the layout requests that its growth causes
            // are caught from the start.
            area->installEventFilter(&late);
            area->viewport()->installEventFilter(&late);
        }
        folder->addTreeFromPath(homePath("Ablage"), true);
        folder->addSpacer();
        // The announcement is immediate, whereas scrolling has to wait for the listing and is
        // therefore polled below.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<QDir>().absolutePath(), homePath("Ablage/Ordner 39"));
        // The tree grows to its content and the panel scrolls down to the folder.
        QTRY_VERIFY(area->verticalScrollBar()->value() > 0);
        // Asks the window for its focus widget, which stays valid even if the window is no longer
        // the active one.
        QCOMPARE(panel->window()->focusWidget(), static_cast<QWidget*>(area));
        if (areaLate)
            QVERIFY2(late.heldAtTheStep > 0, "no layout request was pending at the step");
        panel->hide();
    }

    void treeHeightFollowsContent()
    {
        newPanel();
        panel->resize(500, 300);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        folder->addTreeFromSpezialFolder(homePath("Ablage"));
        QTreeView* view = lastTree(panel);
        QTRY_COMPARE(shownTopNames(view).size(), 1);
        // A persistent index follows its row while the listing changes the model, so it can be
        // used from expanding through to collapsing.
        const QPersistentModelIndex top = view->model()->index(0, 0, view->rootIndex());
        const int rowH = view->sizeHintForRow(0);
        QVERIFY(rowH > 0);
        // Minimum and maximum are equal, so the layout can neither stretch nor squeeze the tree:
        // one row plus 4 pixels.
        QTRY_COMPARE(view->maximumHeight(), rowH + 4);
        QCOMPARE(view->minimumHeight(), view->maximumHeight());

        view->expand(top);
        // 45 are the five folders that initTestCase puts into "Ablage" and the forty made by
        // restoreInPathTreeScrollsAndFocuses, which must have run before. With the top row that
        // makes 46 rows and a height of 46 * rowH + 4.
        QTRY_VERIFY(view->model()->rowCount(top) >= 45);
        const int rows = 1 + view->model()->rowCount(top);
        QTRY_COMPARE(view->maximumHeight(), rows * rowH + 4);
        QCOMPARE(view->minimumHeight(), view->maximumHeight());
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);

        view->collapse(top);
        QTRY_COMPARE(view->maximumHeight(), rowH + 4);
        panel->hide();
    }

    void resizeSetsMinimumColumnWidth()
    {
        newPanel();
        folder->addTreeFromSpezialFolder(homePath("Pictures"));
        QTreeView* view = lastTree(panel);
        panel->resize(620, 300);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        // The column is kept 17 pixels narrower than the panel: 603 at a width of 620, and 683 at
        // 700 below.
        QTRY_COMPARE(view->header()->minimumSectionSize(), panel->width() - 17);
        panel->resize(700, 300);
        QTRY_COMPARE(view->header()->minimumSectionSize(), 683);
        panel->hide();
    }

    void volumesTreeUsesTheSystemsMountFolder()
    {
        if (QFileInfo("/Volumes").isDir())
            QSKIP("this system has /Volumes itself");
        const QString user = qEnvironmentVariable("USER");
        QStringList candidates;
        // The list runs from the most specific folder to the most general, and the first existing
        // one wins. Without a user name the first two would shrink to "/run/media/" and "/media/",
        // so they are left out.
        if (!user.isEmpty())
            candidates << "/run/media/" + user << "/media/" + user;
        candidates << "/media" << "/mnt";
        QString expected;
        for (const QString& c : candidates) {
            if (QFileInfo(c).isDir()) {
                expected = c;
                break;
            }
        }
        if (expected.isEmpty())
            QSKIP("no mount folder on this system");
        newPanel();
        folder->addTreeFromPath("/Volumes", true);
        QTreeView* view = lastTree(panel);
        QCOMPARE(view->rootIndex().data(kPathRole).toString(), expected);
    }

    void cleanupTestCase()
    {
        // Destroys the panel while the application object still exists, as a widget needs it.
        delete loader.instance();
    }
};

KV_TEST_MAIN(TestOrdnerix)
#include "tst_ordnerix.moc"
