// The main window with the real photo-book plugin: from the article detail
// page through the cover picture to the photo-book page, pictures from the
// thumbnail view as pages, switching to the print line and back, and
// closing the window while pictures are being taken in.
//
// The window runs against the program's own folder (bin/ with its plugins).
#include "KvKit.h"

#include "WiringWindow.h"

#include "BuchInterface.h"
#include "OrderInterface.h"
#include "PictureHash.h"
#include "VorschaubildInterface.h"

#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QSettings>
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

} // namespace

class TestPhotoBookMainWindow : public QObject
{
    Q_OBJECT

private:
    kvtest::FixtureDir fixtures;

    std::unique_ptr<WiringWindow> makeWindow()
    {
        auto window = std::make_unique<WiringWindow>();
        window->dropContentClient();
        window->resize(1200, 900);
        window->show();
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

private slots:
    void init()
    {
        MainWindow::setProgramDirOverride(QStringLiteral(KV_BIN_DIR));
        QDir(appDataPath()).removeRecursively();
        QSettings().clear();
        QSettings().setValue(QStringLiteral("MainWindow/Datenschutzerklaerung"), true);
        QVERIFY(fixtures.isValid());
        // The cover picture's working copy.
        QDir().mkpath(appDataPath() + "/Images");
        QImage cover(300, 300, QImage::Format_RGB32);
        cover.fill(Qt::darkYellow);
        QVERIFY(cover.save(appDataPath() + "/Images/" + kCoverHash + ".jpg"));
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
};

KV_TEST_MAIN(TestPhotoBookMainWindow)
#include "tst_photobook_mainwindow.moc"
