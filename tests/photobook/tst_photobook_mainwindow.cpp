// The main window with the real photo-book plugin: from the article detail
// page through the cover picture to the photo-book page, pictures from the
// thumbnail view as pages, switching to the print line and back, and
// closing the window while pictures are being taken in; the hand-over of
// the book to the (recording) cart and its reopen from there.
//
// The window runs against the program's own folder (bin/ with its plugins).
#include "BookCartProgram.h"
#include "BuildPaths.h"
#include "KvKit.h"
#include "SettingsAccess.h"

#include "WiringWindow.h"

#include "BuchInterface.h"
#include "CartInterface.h"
#include "OrderInterface.h"
#include "PictureHash.h"
#include "VorschaubildInterface.h"

#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QJsonDocument>
#include <QPluginLoader>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

const QString kCoverHash = QStringLiteral("0123456789abcdef0123456789abcdef");

QString appDataPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QVariantMap bookDetail()
{
    const QVariantMap mainOption{{"BEZEICHNUNG", "Einband"},
                                 {"TYP", "Combo"},
                                 {"DEFAULTITEM", "FBE2121H"},
                                 {"ITEMS", QVariantMap{{"FBE2121H", "Hardcover"}, {"FBE2121S", "Softcover"}}}};
    return QVariantMap{{"Typ", "BUCH"},
                       {"ARTIKELNUMMER", "FB2121"},
                       {"ARTIKELFILTER", "FBS2121,FBS2121P"},
                       {"DEFAULTARTIKEL", "FBS2121"},
                       {"INCPAGES", 16},
                       {"FBMap", QVariantMap()},
                       {"MAINOPTION", mainOption}};
}

// The detail map as the cover picture dialog hands it back.
QVariantMap withCover(const QVariantMap& detail)
{
    QVariantMap map = detail;
    QVariantMap main = map.value("MAINOPTION").toMap();
    main.insert("ITEM_SELECTED", "FBE2121H");
    main.insert("FB_FILENAME", kCoverHash + QStringLiteral(".jpg"));
    main.insert("FB_ORIGINAL", "/home/kunde/Bilder/Titelbild.jpg");
    map.insert("MAINOPTION", main);
    return map;
}

QVariantList cartCalls()
{
    QPluginLoader loader(bookcart::programDir() + QStringLiteral("/plugins/korbix"));
    QObject* root = loader.instance();
    return root ? root->property("calls").toList() : QVariantList();
}

// The picture paths of the book's pages in table order.
QStringList pagePaths(QWidget* book)
{
    QStringList paths;
    for (QTableView* view : book->findChildren<QTableView*>()) {
        QAbstractItemModel* model = view->model();
        for (int r = 0; model && r < model->rowCount(); ++r)
            paths << model->index(r, 0).data(Qt::UserRole + 6).toMap().value("FilePath").toString();
    }
    return paths;
}

int popWaitCursors()
{
    int count = 0;
    while (QCursor* cursor = QApplication::overrideCursor()) {
        count += cursor->shape() == Qt::WaitCursor ? 1 : 100;
        QApplication::restoreOverrideCursor();
    }
    return count;
}

// The real cart of the program folder and its dialog of the last opening.
QDialog* realCartDialog()
{
    QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/korbix"));
    auto* root = qobject_cast<CartInterface*>(loader.instance());
    return root ? qobject_cast<QDialog*>(root->getObject()) : nullptr;
}

// The entries the cart dialog lists.
QList<QWidget*> cartEntries(QDialog* dialog)
{
    QList<QWidget*> entries;
    for (QWidget* widget : dialog->findChildren<QWidget*>())
        if (widget->inherits("OrderItemWidget"))
            entries << widget;
    return entries;
}

} // namespace

class TestPhotoBookMainWindow : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;

    std::unique_ptr<WiringWindow> makeWindow()
    {
        auto window = WiringWindow::shown();
        // The cover picture's working copy, as the cover dialog writes it
        // during the run (the start removes a copy that no order names).
        QDir().mkpath(appDataPath() + "/Images");
        QImage cover(300, 300, QImage::Format_RGB32);
        cover.fill(Qt::darkYellow);
        if (!cover.save(appDataPath() + "/Images/" + kCoverHash + ".jpg"))
            qWarning("the cover picture's working copy was not written");
        return window;
    }

    QMimeData* selection(const QString& prefix, int count)
    {
        QList<QVariant> entries;
        for (int i = 0; i < count; ++i)
            entries << makeItemDataEntry(fixtures.jpeg(prefix + QString::number(i) + ".jpg", QSize(400, 300)));
        return createItemMimeData(entries);
    }

    // Accepts the cover picture dialog with the cover of withCover() while
    // it runs; returns whether one was seen.
    bool answerCoverDialog(WiringWindow* window, const QVariantMap& detail, bool* seen)
    {
        auto* poll = new QTimer(window);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, window, [poll, detail, seen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->inherits("FrontbildDialog") || !widget->isVisible())
                    continue;
                *seen = true;
                poll->stop();
                QMetaObject::invokeMethod(widget, "SetAccept", Q_ARG(QVariantMap, withCover(detail)));
                qobject_cast<QDialog*>(widget)->reject();
                poll->deleteLater();
                return;
            }
        });
        poll->start();
        return true;
    }

    // Sets the first album's quantity to `quantity` (when >= 0), records the
    // quantity shown before and presses "Weiter" in the parents'-album
    // dialog once the hand-over shows it.
    void answerAlbumDialog(QObject* context, int quantity, int* shown, bool* seen)
    {
        auto* poll = new QTimer(context);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, context, [poll, quantity, shown, seen] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->inherits("EADialog") || !widget->isVisible())
                    continue;
                *seen = true;
                poll->stop();
                if (auto* box = widget->findChild<QSpinBox*>(QStringLiteral("SpinBox"))) {
                    *shown = box->value();
                    if (quantity >= 0)
                        box->setValue(quantity);
                }
                widget->findChild<QPushButton*>(QStringLiteral("pbWeiter"))->click();
                poll->deleteLater();
                return;
            }
        });
        poll->start();
    }

    static void writeTemplate(const QString& nr, const QVariantMap& map)
    {
        const QString folder = appDataPath() + QStringLiteral("/Products/Settings");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(appDataPath() + QStringLiteral("/Products/img")));
        QFile file(folder + QLatin1Char('/') + nr + QStringLiteral(".json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument::fromVariant(map).toJson());
    }

    // The book's template with its sub-group and its parents' album, as the
    // hand-over and the reopen read them.
    static void writeBookTemplates()
    {
        QVariantMap bookTemplate = bookDetail();
        bookTemplate.remove("Typ");
        bookTemplate.remove("FBMap");
        bookTemplate.insert("SUBGROUP", "FOTOBUCH");
        bookTemplate.insert("VERSION", "1");
        writeTemplate(QStringLiteral("FB2121"), bookTemplate);
        writeTemplate(QStringLiteral("BB15-2121"),
                      {{"ARTIKELNUMMER", "BB15-2121"},
                       {"DEFAULTARTIKEL", "EAS2121"},
                       {"PAIRING", QVariantMap{{"FBS2121", "EAS2121"}}}});
    }

    // The book road with the cover chosen and three pictures taken in as
    // pages. The detail map is the template with its sub-group, as the tile
    // hands it over and the reopen builds its tiles for.
    void openBookWithPages(WiringWindow* window, const QString& prefix)
    {
        window->launch(QStringLiteral("BUCH"), QString(), QString(), QStringLiteral("Fotobücher"));
        QVariantMap detail = bookDetail();
        detail.insert("SUBGROUP", "FOTOBUCH");
        window->SlotDetailMap(detail, QStringLiteral("FOTOBUCH"));
        bool coverSeen = false;
        answerCoverDialog(window, detail, &coverSeen);
        window->auswaehlen()->click();
        QVERIFY2(coverSeen, "no cover picture dialog");
        QVERIFY(window->book());
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QStringLiteral("Hinzufügen"));
        std::unique_ptr<QMimeData> mime(selection(prefix, 3));
        QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection",
                                          Q_ARG(QMimeData*, mime.get())));
        QTRY_COMPARE(window->book()->getItemCount(), 3);
    }

private slots:
    void init()
    {
        MainWindow::setProgramDirOverride(kvbuild::binDir());
        QDir(appDataPath()).removeRecursively();
        kvsettings::Settings().clear();
        kvsettings::Settings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
        QVERIFY(fixtures.isValid());
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindow::setProgramDirOverride(QString());
    }

    void bookRoadWithRealPlugin()
    {
        auto window = makeWindow();
        // The print line first, so that a selection could go astray.
        window->launch(QStringLiteral("BILD"));
        QVERIFY(window->order());

        window->launch(QStringLiteral("BUCH"), QString(), QString(), QStringLiteral("Fotobücher"));
        QCOMPARE(window->page(), 3);
        const QVariantMap detail = bookDetail();
        window->SlotDetailMap(detail, QStringLiteral("FOTOBUCH"));
        bool coverSeen = false;
        answerCoverDialog(window.get(), detail, &coverSeen);
        window->auswaehlen()->click();
        QVERIFY2(coverSeen, "no cover picture dialog");

        QVERIFY(window->book());
        QWidget* book = window->book()->GetWidget();
        QVERIFY(book->inherits("BuchWidget"));
        QVERIFY(book->isVisible());
        QVERIFY(window->order()->GetWidget()->isHidden());
        QCOMPARE(window->page(), 1);
        auto* cover = book->findChild<QLabel*>(QStringLiteral("lbFrontbild"));
        QVERIFY(cover);
        QVERIFY(!cover->pixmap().isNull());
        QCOMPARE(book->findChild<QLabel*>(QStringLiteral("lbFrontbildName"))->text(),
                 QStringLiteral("/home/kunde/Bilder/Titelbild.jpg"));
        QCOMPARE(book->findChild<QGroupBox*>(QStringLiteral("gbFrontbild"))->title(),
                 QStringLiteral("Frontbild - Hardcover"));
        QCOMPARE(book->findChild<QLabel*>(QStringLiteral("lbAlbum"))->text(), QStringLiteral("FB2121"));

        // Going to the print line hides the page, the book road shows it again.
        window->launch(QStringLiteral("BILD"));
        QVERIFY(book->isHidden());
        QVERIFY(window->order()->GetWidget()->isVisible());
        window->launch(QStringLiteral("BUCH"), QString(), QStringLiteral("FOTOBUCH"), QString(), true,
                       QStringLiteral("FBS2121,FBS2121P"), withCover(detail));
        QVERIFY(book->isVisible());
        QVERIFY(window->order()->GetWidget()->isHidden());

        // Pictures chosen in the thumbnail view become pages of the book only.
        kvtest::ModalAnswerer answerer;
        answerer.answerNext(QStringLiteral("Hinzufügen"));
        std::unique_ptr<QMimeData> mime(selection(QStringLiteral("sel"), 3));
        QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection",
                                          Q_ARG(QMimeData*, mime.get())));
        QVERIFY(answerer.waitForCount(1));
        QCOMPARE(answerer.last().className, QStringLiteral("ArtikelSelectDialog"));
        QTRY_COMPARE(window->book()->getItemCount(), 3);
        QCOMPARE(window->order()->getItemCount(), 0);

        // Closing the window while a long list is being taken in.
        QObject::connect(book, SIGNAL(SendDebugLog(QString,QString)), window.get(), SLOT(close()),
                         Qt::QueuedConnection);
        answerer.answerNext(QStringLiteral("Hinzufügen"));
        std::unique_ptr<QMimeData> many(selection(QStringLiteral("many"), 30));
        QVERIFY(QMetaObject::invokeMethod(window->thumbnails()->getObject(), "SendSelection",
                                          Q_ARG(QMimeData*, many.get())));
        QVERIFY(answerer.waitForCount(2));
        QTRY_VERIFY(!window->isVisible());
        const int pages = window->book()->getItemCount();
        QVERIFY2(pages >= 3 && pages < 33, qPrintable(QString::number(pages)));
        window.reset();
    }

    void bookToCartAndBack()
    {
        MainWindow::setProgramDirOverride(bookcart::programDir());
        writeBookTemplates();
        auto window = makeWindow();
        openBookWithPages(window.get(), QStringLiteral("cart"));
        if (QTest::currentTestFailed())
            return;
        QWidget* book = window->book()->GetWidget();
        const QStringList pages = pagePaths(book);
        QCOMPARE(pages.size(), 3);
        auto* cartButton = book->findChild<QPushButton*>(QStringLiteral("WarenkorbButton"));
        QVERIFY(cartButton);

        // The hand-over opens the cart with the book's order.
        int shown = -1;
        bool albumsSeen = false;
        answerAlbumDialog(window.get(), 2, &shown, &albumsSeen);
        // The detail map here carries no page minimum: the button's slot is
        // called as its click would.
        QVERIFY(QMetaObject::invokeMethod(book, "WarenkorbButton_clicked"));
        QVERIFY2(albumsSeen, "no parents' album dialog");
        QCOMPARE(shown, 0);
        const QDir orders(appDataPath() + QStringLiteral("/Orders"));
        const QStringList files = orders.entryList({QStringLiteral("*.dat")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString id = QFileInfo(files.first()).completeBaseName();
        QVariantList calls = cartCalls();
        QVERIFY(calls.size() >= 3);
        QStringList names;
        for (const QVariant& call : calls)
            names << call.toList().value(0).toString();
        QVERIFY2(names.contains("initialize") && names.contains("open"), qPrintable(names.join(',')));
        QCOMPARE(calls.at(names.indexOf("initialize")).toList().value(3), QVariant(false));
        QCOMPARE(calls.at(names.indexOf("setLastAID")).toList(),
                 (QVariantList{QStringLiteral("setLastAID"), id, QStringLiteral("BUCH")}));
        // The recording cart reads no order files: the one wait cursor of the
        // hand-over is still there for the real cart to take.
        QCOMPARE(popWaitCursors(), 1);

        QFile written(orders.filePath(files.first()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QVariantMap order = QJsonDocument::fromJson(written.readAll()).toVariant().toMap();
        written.close();
        const QVariantMap fbMap = order.value("FBMAP").toMap();
        QCOMPARE(fbMap.value("ARTIKELNUMMER").toString(), QStringLiteral("FB2121"));
        QCOMPARE(fbMap.value("MAINOPTION").toMap().value("FB_ORIGINAL").toString(),
                 QStringLiteral("/home/kunde/Bilder/Titelbild.jpg"));
        QCOMPARE(order.value("EBMap").toMap().value("BB15-2121").toInt(), 2);

        // Closing the cart with the book: the tiles of its sub-group with the
        // book preselected, then "Auswählen" and the cover bring it back.
        QPluginLoader loader(bookcart::programDir() + QStringLiteral("/plugins/korbix"));
        QVERIFY(QMetaObject::invokeMethod(loader.instance(), "closeByUser"));
        QTRY_COMPARE(window->page(), 3);
        const QVariantMap reopened = window->auswaehlen()->property("ArtikelMap").toMap();
        QCOMPARE(reopened.value("FBMap").toMap().value("AID").toString(), id);
        bool coverAgain = false;
        answerCoverDialog(window.get(), reopened, &coverAgain);
        window->auswaehlen()->click();
        QVERIFY2(coverAgain, "no cover picture dialog on reopen");
        QTRY_COMPARE(window->book()->getItemCount(), 3);
        QCOMPARE(pagePaths(book), pages);

        // The next hand-over rewrites the same order file.
        shown = -1;
        albumsSeen = false;
        answerAlbumDialog(window.get(), -1, &shown, &albumsSeen);
        QVERIFY(QMetaObject::invokeMethod(book, "WarenkorbButton_clicked"));
        QVERIFY(albumsSeen);
        QCOMPARE(shown, 2);
        QCOMPARE(orders.entryList({QStringLiteral("*.dat")}, QDir::Files), files);
        QCOMPARE(popWaitCursors(), 1);
        window->book()->CancelThumbThread();
        window.reset();
    }
    // The book handed over to the program's real cart: listed there with its
    // parents' albums read from "EBMap" (an untouched row is the text "0"),
    // no override cursor left once the cart is open; closing the cart brings
    // the book back and the next hand-over rewrites the same order file.
    void bookToRealCartAndBack()
    {
        QVERIFY2(QFile::exists(kvbuild::pluginDir() + QStringLiteral("/korbix.so")), "cart plugin not built");
        writeBookTemplates();
        auto window = makeWindow();
        openBookWithPages(window.get(), QStringLiteral("real"));
        if (QTest::currentTestFailed())
            return;
        QWidget* book = window->book()->GetWidget();
        const QStringList pages = pagePaths(book);
        QCOMPARE(pages.size(), 3);

        // First hand-over with the album row untouched.
        int shown = -1;
        bool albumsSeen = false;
        answerAlbumDialog(window.get(), -1, &shown, &albumsSeen);
        QVERIFY(QMetaObject::invokeMethod(book, "WarenkorbButton_clicked"));
        QVERIFY2(albumsSeen, "no parents' album dialog");
        const QDir orders(appDataPath() + QStringLiteral("/Orders"));
        const QStringList files = orders.entryList({QStringLiteral("*.dat")}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString id = QFileInfo(files.first()).completeBaseName();
        {
            QFile written(orders.filePath(files.first()));
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QVariantMap order = QJsonDocument::fromJson(written.readAll()).toVariant().toMap();
            QCOMPARE(order.value("EBMap").toMap().value("BB15-2121"), QVariant(QStringLiteral("0")));
        }

        QDialog* dialog = realCartDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->metaObject()->className(), "CartDialog");
        QTRY_VERIFY(dialog->isVisible());
        QTRY_COMPARE(cartEntries(dialog).size(), 1);
        QWidget* entry = cartEntries(dialog).first();
        // A book entry: its set row names the book, an album of "0" copies
        // has no row.
        auto* set = entry->findChild<QLabel*>(QStringLiteral("ArtikelLabel_Set"));
        QVERIFY(set);
        QVERIFY2(set->text().contains(QStringLiteral("FB2121")), qPrintable(set->text()));
        QVERIFY(!entry->findChild<QLabel*>(QStringLiteral("MengeLabel_EB1")));
        QVERIFY2(!QApplication::overrideCursor(), "an override cursor is left after the cart opened");

        // Closing the cart with the book: tiles, "Auswählen", cover, pages.
        dialog->close();
        QTRY_VERIFY(!realCartDialog());
        QTRY_COMPARE(window->page(), 3);
        const QVariantMap reopened = window->auswaehlen()->property("ArtikelMap").toMap();
        QCOMPARE(reopened.value("FBMap").toMap().value("AID").toString(), id);
        bool coverAgain = false;
        answerCoverDialog(window.get(), reopened, &coverAgain);
        window->auswaehlen()->click();
        QVERIFY2(coverAgain, "no cover picture dialog on reopen");
        QTRY_COMPARE(window->book()->getItemCount(), 3);
        QCOMPARE(pagePaths(book), pages);

        // The next hand-over, now with two albums, rewrites the same file and
        // the cart lists the albums.
        shown = -1;
        albumsSeen = false;
        answerAlbumDialog(window.get(), 2, &shown, &albumsSeen);
        QVERIFY(QMetaObject::invokeMethod(book, "WarenkorbButton_clicked"));
        QVERIFY(albumsSeen);
        QCOMPARE(shown, 0);
        QCOMPARE(orders.entryList({QStringLiteral("*.dat")}, QDir::Files), files);
        dialog = realCartDialog();
        QVERIFY(dialog);
        QTRY_COMPARE(cartEntries(dialog).size(), 1);
        auto* albums = cartEntries(dialog).first()->findChild<QLabel*>(QStringLiteral("MengeLabel_EB1"));
        QVERIFY(albums);
        QCOMPARE(albums->text(), QStringLiteral("2"));
        QVERIFY(!QApplication::overrideCursor());
        dialog->close();
        QTRY_VERIFY(!realCartDialog());
        window->book()->CancelThumbThread();
        window.reset();
    }
};

KV_TEST_MAIN(TestPhotoBookMainWindow)
#include "tst_photobook_mainwindow.moc"
