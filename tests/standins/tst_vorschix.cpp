// The thumbnail-view plugin stand-in: folder display with the folder listed
// and the thumbnails made in the background (visible rows first), the
// selection payload, order marks and stopping.
#include "BuildPaths.h"
#include "Fixtures.h"
#include "KvTest.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPluginLoader>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <map>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

#include "PictureHash.h"
#include "PicturePool.h"
#include "VorschaubildInterface.h"
#include "VorschixRoles.h"

using namespace vorschix;

namespace vorschixtest {

bool writePicture(const QString& path, const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 90, 160));
    QPainter p(&image);
    p.fillRect(QRect(QPoint(0, 0), size / 2), QColor(220, 180, 40));
    p.end();
    return image.save(path, format, 90);
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Occupies every thread of the picture pool until released, so that the
// view's tasks stay queued. Each blocker gives up on its own after a long
// time; timedOut() tells whether one had to (the GUI thread waited for a
// queued picture).
class PoolBlocker
{
public:
    PoolBlocker()
    {
        QThreadPool* pool = picturePool();
        const int count = pool->maxThreadCount();
        for (int i = 0; i < count; ++i) {
            pool->start([this] {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_running;
                m_changed.notify_all();
                if (!m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; }))
                    m_timedOut = true;
                --m_running;
                m_changed.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this, count] { return m_running == count; });
    }
    ~PoolBlocker()
    {
        release();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    bool timedOut()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_timedOut;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_running = 0;
    bool m_released = false;
    bool m_timedOut = false;
};

struct Chosen
{
    QString path;
    QByteArray hash;
    bool operator==(const Chosen& o) const { return path == o.path && hash == o.hash; }
};

QList<Chosen> decode(const QMimeData* mime)
{
    QList<Chosen> list;
    int rejected = 0;
    for (const QVariant& v : decodeItemData(mime, &rejected)) {
        const QVariantMap m = v.toMap();
        list.append({m.value(QStringLiteral("FilePath")).toString(), m.value(QStringLiteral("Hash")).toByteArray()});
    }
    return rejected ? QList<Chosen>() : list;
}

QList<Chosen> expected(const QStringList& paths)
{
    QList<Chosen> list;
    for (const QString& p : paths)
        list.append({p, pictureHash(p)});
    return list;
}

} // namespace vorschixtest

// Named, as the test object holds its types (GCC warns of a member whose
// type lies in an anonymous namespace of an included file).
using namespace vorschixtest;

// Stands in for an editor: connected by signature strings like the main
// window connects the view, it reads the data during the call.
class Receiver : public QObject
{
    Q_OBJECT
public:
    QList<QList<Chosen>> selections;
    QStringList formats;
    QList<QPair<QString, QString>> debug;

public slots:
    void GetSelection(QMimeData* mime)
    {
        formats = mime->formats();
        selections << decode(mime);
    }
    void WriteDebugLog(QString source, QString text) { debug << qMakePair(source, text); }
};

// Records the order in which the view's tasks take the pictures up.
class TakenRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList taken;
public slots:
    void pictureTaken(QString path) { taken << path; }
};

// Connected directly, so that it runs on the thread of the task that takes
// the picture up: counts the tasks that run on Qt's global pool and those
// that run on the picture pool as this test reaches it (through its own
// copy of the shared library, as the plugin through its copy).
class PoolRecorder : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> taken{0};
    std::atomic<int> onGlobalPool{0};
    std::atomic<int> onPicturePool{0};
    QThreadPool* pictures = picturePool();
public slots:
    void pictureTaken(QString)
    {
        ++taken;
        if (QThreadPool::globalInstance()->contains(QThread::currentThread()))
            ++onGlobalPool;
        if (pictures->contains(QThread::currentThread()))
            ++onPicturePool;
    }
};

// Connected directly to the signal folderDone(QString) of the view's child
// "folderListing", so that it runs on the thread that lists: records that
// thread and lets the test wait for a listing without running the GUI
// thread's event loop.
class ListingRecorder : public QObject
{
    Q_OBJECT
public:
    // Waits (the GUI thread held) until the folder was listed `times` times.
    bool waitDone(const QString& folder, int times = 1)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_done[folder] >= times; });
    }
    QList<QThread*> threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }
public slots:
    void folderDone(QString folder)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_done[folder];
        m_threads << QThread::currentThread();
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<QString, int> m_done;
    QList<QThread*> m_threads;
};

// The paths of the rows as the list's model takes them in.
class RowRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList inserted;
    QAbstractItemModel* model = nullptr;
public slots:
    void rowsInserted(const QModelIndex&, int first, int last)
    {
        for (int row = first; row <= last; ++row)
            inserted << model->index(row, 0).data(PathRole).toString();
    }
};

class TestVorschix : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void loadsAndOffersItsSignatures();
    void showsThumbnailsOfAFolder();
    void listingRunsBesideTheGuiThread();
    void leftListingsNeverShow_data();
    void leftListingsNeverShow();
    void rowsComeInPortions();
    void choosingSendsThePayload();
    void dragCarriesTheSamePayload();
    void worksAfterTheMainWindowDisconnectsIt();
    void marksPicturesInTheOrder_data();
    void marksPicturesInTheOrder();
    void marksArriveWithLateThumbnails();
    void folderChangeDropsTheOldFolder();
    void closeEventStopsTheThumbnails();
    void missingFolderShowsNothing();
    void visibleRowsAreMadeFirst();
    void scrollingMovesTheNextOnesUp();
    void folderChangeDropsQueuedWork();
    void thumbnailsLeaveTheGlobalPoolFree();
    void damagedFilesDoNotStopTheOthers();
    void jpegThumbnailsAreUpright_data();
    void jpegThumbnailsAreUpright();
    void namesStayVisibleUnderPortraitThumbnails();
    void unreadableFolderSaysSo();
    void cleanupTestCase();

private:
    void show(const QString& folder);
    // Shows the folder and waits until its listing is in the view.
    void showListed(const QString& folder);
    bool connectListing(ListingRecorder* recorder);
    bool allDone() const;
    QListWidgetItem* itemNamed(const QString& name) const;
    QList<int> visibleRows() const;
    void showTwelve();
    void connectRecorder(TakenRecorder* recorder);

    QPluginLoader m_loader;
    VorschaubildInterface* m_view = nullptr;
    QObject* m_object = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_choose = nullptr;
    QTemporaryDir m_tmp;
    QString m_pictures; // a_port.png, b_land.jpg, broken.jpg, C_square.JPG, notes.txt, sub/
    QString m_many;     // many large pictures
    QString m_sixty;    // 60 small JPEGs
    QString m_hundreds; // 200 small JPEGs
};

void TestVorschix::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    m_pictures = m_tmp.filePath(QStringLiteral("pictures"));
    m_many = m_tmp.filePath(QStringLiteral("many"));
    QVERIFY(QDir().mkpath(m_pictures + "/sub"));
    QVERIFY(QDir().mkpath(m_many));
    QVERIFY(writePicture(m_pictures + "/a_port.png", QSize(300, 400), "PNG"));
    QVERIFY(writePicture(m_pictures + "/b_land.jpg", QSize(800, 600), "JPG"));
    QVERIFY(writePicture(m_pictures + "/C_square.JPG", QSize(64, 64), "JPG"));
    QVERIFY(writePicture(m_pictures + "/sub/inner.jpg", QSize(50, 50), "JPG"));
    QVERIFY(writeBytes(m_pictures + "/broken.jpg", QByteArray("\xff\xd8\xff this is not a picture", 25)));
    QVERIFY(writeBytes(m_pictures + "/notes.txt", "no picture"));
    for (int i = 0; i < 40; ++i)
        QVERIFY(writePicture(m_many + QStringLiteral("/big%1.png").arg(i, 2, 10, QLatin1Char('0')),
                             QSize(2400, 1800), "PNG"));
    m_sixty = m_tmp.filePath(QStringLiteral("sixty"));
    m_hundreds = m_tmp.filePath(QStringLiteral("hundreds"));
    QVERIFY(QDir().mkpath(m_sixty));
    QVERIFY(QDir().mkpath(m_hundreds));
    for (int i = 0; i < 60; ++i)
        QVERIFY(kvtest::writeJpeg(m_sixty + QStringLiteral("/s%1.jpg").arg(i, 2, 10, QLatin1Char('0')), QSize(160, 120)));
    for (int i = 0; i < 200; ++i)
        QVERIFY(kvtest::writeJpeg(m_hundreds + QStringLiteral("/h%1.jpg").arg(i, 3, 10, QLatin1Char('0')), QSize(80, 60)));

    m_loader.setFileName(kvbuild::pluginDir() + QStringLiteral("/vorschix"));
    QObject* root = m_loader.instance();
    QVERIFY2(root, qPrintable(m_loader.errorString()));
    m_view = qobject_cast<VorschaubildInterface*>(root);
    QVERIFY(m_view);
    m_object = m_view->getObject();
    QVERIFY(m_object);
    QVERIFY(m_view->GetWidget());
    m_view->GetWidget()->resize(600, 500);
    m_view->GetWidget()->show();
    m_list = m_view->GetWidget()->findChild<QListWidget*>(QStringLiteral("thumbnailList"));
    m_choose = m_view->GetWidget()->findChild<QPushButton*>(QStringLiteral("chooseButton"));
    QVERIFY(m_list);
    QVERIFY(m_choose);
}

void TestVorschix::show(const QString& folder)
{
    // As the main window does after a Photos import: by name, direct.
    QVERIFY(QMetaObject::invokeMethod(m_object, "LeseVerzeichnisSlot", Qt::DirectConnection,
                                      Q_ARG(QDir, QDir(folder))));
}

void TestVorschix::showListed(const QString& folder)
{
    show(folder);
    // While the folder is read the label names it alone; then it tells
    // what it holds.
    auto* label = m_view->GetWidget()->findChild<QLabel*>(QStringLiteral("folderLabel"));
    QVERIFY(label);
    QTRY_VERIFY_WITH_TIMEOUT(label->text() != QDir::toNativeSeparators(QDir(folder).absolutePath()), 20000);
}

bool TestVorschix::connectListing(ListingRecorder* recorder)
{
    QObject* listing = m_view->GetWidget()->findChild<QObject*>(QStringLiteral("folderListing"));
    return listing
        && QObject::connect(listing, SIGNAL(folderDone(QString)), recorder, SLOT(folderDone(QString)),
                            Qt::DirectConnection);
}

bool TestVorschix::allDone() const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->data(ThumbStateRole).toInt() == ThumbPending)
            return false;
    return true;
}

QListWidgetItem* TestVorschix::itemNamed(const QString& name) const
{
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->item(i)->text() == name)
            return m_list->item(i);
    return nullptr;
}

void TestVorschix::loadsAndOffersItsSignatures()
{
    QCOMPARE(m_loader.metaData().value(QStringLiteral("IID")).toString(),
             QStringLiteral("org.haldrup.brisoma.kalvora.VorschaubildInterface"));
    QVERIFY(m_loader.instance()->qt_metacast("org.haldrup.brisoma.kalvora.VorschaubildInterface"));
    const QMetaObject* mo = m_object->metaObject();
    for (const char* slot : {"LeseVerzeichnisSlot(QDir)", "AddOrderItem(QString)", "RemoveOrderItem(QString)"})
        QVERIFY2(mo->indexOfSlot(slot) >= 0, slot);
    for (const char* signal : {"SendSelection(QMimeData*)", "SendDebugLog(QString,QString)"})
        QVERIFY2(mo->indexOfSignal(signal) >= 0, signal);
    // The main window connects by signature strings.
    Receiver editor;
    QVERIFY(QObject::connect(m_object, SIGNAL(SendSelection(QMimeData*)), &editor, SLOT(GetSelection(QMimeData*))));
    QVERIFY(QObject::connect(m_object, SIGNAL(SendDebugLog(QString,QString)), &editor,
                             SLOT(WriteDebugLog(QString,QString))));
}

void TestVorschix::showsThumbnailsOfAFolder()
{
    Receiver editor;
    QVERIFY(connect(m_object, SIGNAL(SendDebugLog(QString,QString)), &editor, SLOT(WriteDebugLog(QString,QString))));

    show(m_pictures);
    QTRY_COMPARE(m_list->count(), 4); // no text file, no sub-folder
    QTRY_VERIFY(allDone());
    QStringList names;
    for (int i = 0; i < m_list->count(); ++i)
        names << m_list->item(i)->text();
    QCOMPARE(names, QStringList({"a_port.png", "b_land.jpg", "broken.jpg", "C_square.JPG"}));

    struct Expect { const char* name; int state; QSize size; };
    const Expect table[] = {{"a_port.png", ThumbReady, QSize(96, 128)},
                            {"b_land.jpg", ThumbReady, QSize(128, 96)},
                            {"C_square.JPG", ThumbReady, QSize(64, 64)},
                            {"broken.jpg", ThumbUnreadable, QSize()}};
    for (const Expect& e : table) {
        QListWidgetItem* item = itemNamed(QLatin1String(e.name));
        QVERIFY2(item, e.name);
        QCOMPARE(item->data(ThumbStateRole).toInt(), e.state);
        QCOMPARE(item->data(PathRole).toString(), QDir(m_pictures).filePath(QLatin1String(e.name)));
        QCOMPARE(item->data(HashRole).toByteArray(), pictureHash(item->data(PathRole).toString()));
        QVERIFY(!item->icon().isNull());
        if (e.size.isValid())
            QCOMPARE(item->data(BasePixmapRole).value<QPixmap>().size(), e.size);
    }
    // The unreadable picture is reported once.
    int brokenReports = 0;
    for (const auto& entry : editor.debug)
        brokenReports += entry.second.contains(QLatin1String("broken.jpg"));
    QCOMPARE(brokenReports, 1);
}

// The folder is read on a thread of the view's own: its listing goes on
// while the GUI thread is held, and the rows follow once it runs again.
void TestVorschix::listingRunsBesideTheGuiThread()
{
    ListingRecorder listing;
    QVERIFY(connectListing(&listing));
    show(m_hundreds);
    QVERIFY(listing.waitDone(m_hundreds)); // no event loop ran meanwhile
    QVERIFY(!listing.threads().isEmpty());
    for (QThread* thread : listing.threads())
        QVERIFY(thread != QThread::currentThread());
    QTRY_COMPARE(m_list->count(), 200);
    for (int row = 0; row < m_list->count(); ++row)
        QCOMPARE(m_list->item(row)->data(PathRole).toString(),
                 m_hundreds + QStringLiteral("/h%1.jpg").arg(row, 3, 10, QLatin1Char('0')));
}

// Every piece of a listing carries its request: the pieces of a folder left
// before they were shown are dropped, also when the same folder is asked
// for again meanwhile. The listing of the first folder has been sent in
// full (its pieces wait in the GUI thread's queue) when the view moves on.
void TestVorschix::leftListingsNeverShow_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("another folder") << QStringList{"hundreds", "sixty"};
    QTest::newRow("back to the first") << QStringList{"hundreds", "sixty", "hundreds"};
    QTest::newRow("the same again") << QStringList{"hundreds", "hundreds"};
}

void TestVorschix::leftListingsNeverShow()
{
    QFETCH(QStringList, folders);
    showListed(m_pictures);
    ListingRecorder listing;
    QVERIFY(connectListing(&listing));
    RowRecorder rows;
    rows.model = m_list->model();
    QVERIFY(connect(m_list->model(), &QAbstractItemModel::rowsInserted, &rows, &RowRecorder::rowsInserted));

    std::map<QString, int> asked;
    for (int i = 0; i < folders.size(); ++i) {
        const QString folder = m_tmp.filePath(folders.at(i));
        show(folder);
        ++asked[folder];
        if (i == 0)
            QVERIFY(listing.waitDone(folder)); // its pieces are on their way
    }
    // A request asked for before it was begun is never begun: only the
    // last one is sure to be listed.
    const QString last = m_tmp.filePath(folders.last());
    QVERIFY(listing.waitDone(last, asked[last]));
    const int expected = int(QDir(last).entryList(QDir::Files).size());
    QTRY_COMPARE(m_list->count(), expected);
    QTest::qWait(100); // whatever was queued has arrived
    QCoreApplication::processEvents();

    QCOMPARE(m_list->count(), expected);
    QSet<QString> shown;
    for (int row = 0; row < m_list->count(); ++row)
        shown << m_list->item(row)->data(PathRole).toString();
    QCOMPARE(int(shown.size()), expected); // each picture once
    // Rows of a folder left were never added, not even for a moment.
    for (const QString& path : qAsConst(rows.inserted))
        QVERIFY2(path.startsWith(last + QLatin1Char('/')), qPrintable(path));
    QCOMPARE(int(rows.inserted.size()), expected);
}

// The rows of a large folder are added a portion per pass of the event
// loop, not all in the pass that receives the listing.
void TestVorschix::rowsComeInPortions()
{
    showListed(m_pictures);
    ListingRecorder listing;
    QVERIFY(connectListing(&listing));
    show(m_hundreds);
    QVERIFY(listing.waitDone(m_hundreds)); // the whole listing is queued
    int largestStep = 0;
    int passes = 0;
    while (m_list->count() < 200 && passes < 1000) {
        const int before = m_list->count();
        QCoreApplication::processEvents();
        largestStep = std::max(largestStep, m_list->count() - before);
        ++passes;
    }
    QCOMPARE(m_list->count(), 200);
    QVERIFY2(largestStep <= 100, qPrintable(QString::number(largestStep)));
}

void TestVorschix::choosingSendsThePayload()
{
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    Receiver editor;
    QVERIFY(connect(m_object, SIGNAL(SendSelection(QMimeData*)), &editor, SLOT(GetSelection(QMimeData*))));

    // Nothing selected: the button is off and nothing is sent.
    m_list->clearSelection();
    QVERIFY(!m_choose->isEnabled());
    QTest::mouseClick(m_choose, Qt::LeftButton);
    QCOMPARE(editor.selections.size(), 0);

    // Two pictures, selected in reverse order: the payload follows the view.
    itemNamed(QStringLiteral("C_square.JPG"))->setSelected(true);
    itemNamed(QStringLiteral("a_port.png"))->setSelected(true);
    QVERIFY(m_choose->isEnabled());
    QTest::mouseClick(m_choose, Qt::LeftButton);
    QCOMPARE(editor.selections.size(), 1);
    QVERIFY(editor.formats.contains(QLatin1String(kItemDataMimeType)));
    const QStringList paths{m_pictures + "/a_port.png", m_pictures + "/C_square.JPG"};
    QCOMPARE(editor.selections.last(), expected(paths));

    // A file touched after it was listed is sent with its new hash.
    const QByteArray before = pictureHash(paths.first());
    {
        QFile f(paths.first());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QVERIFY(pictureHash(paths.first()) != before);
    QTest::mouseClick(m_choose, Qt::LeftButton);
    QCOMPARE(editor.selections.size(), 2);
    QCOMPARE(editor.selections.last(), expected(paths));

    // Enter on the list chooses as well.
    m_list->clearSelection();
    m_list->setCurrentItem(itemNamed(QStringLiteral("b_land.jpg")));
    QTest::keyClick(m_list, Qt::Key_Return);
    QCOMPARE(editor.selections.size(), 3);
    QCOMPARE(editor.selections.last(), expected({m_pictures + "/b_land.jpg"}));
}

void TestVorschix::dragCarriesTheSamePayload()
{
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    QVERIFY(m_list->model()->mimeTypes().contains(QLatin1String(kItemDataMimeType)));
    QModelIndexList indexes{m_list->indexFromItem(itemNamed(QStringLiteral("b_land.jpg"))),
                            m_list->indexFromItem(itemNamed(QStringLiteral("a_port.png")))};
    std::unique_ptr<QMimeData> mime(m_list->model()->mimeData(indexes));
    QVERIFY(mime);
    QCOMPARE(decode(mime.get()), expected({m_pictures + "/a_port.png", m_pictures + "/b_land.jpg"}));
}

void TestVorschix::worksAfterTheMainWindowDisconnectsIt()
{
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    // Before each editor start the main window drops every connection whose
    // sender is the view's object; the view must keep working.
    QObject::disconnect(m_object, nullptr, nullptr, nullptr);
    Receiver editor;
    QVERIFY(connect(m_object, SIGNAL(SendSelection(QMimeData*)), &editor, SLOT(GetSelection(QMimeData*))));
    QVERIFY(connect(m_object, SIGNAL(SendDebugLog(QString,QString)), &editor, SLOT(WriteDebugLog(QString,QString))));
    m_list->clearSelection();
    itemNamed(QStringLiteral("b_land.jpg"))->setSelected(true);
    QVERIFY(m_choose->isEnabled());
    QTest::mouseClick(m_choose, Qt::LeftButton);
    QCOMPARE(editor.selections.size(), 1);
    QCOMPARE(editor.selections.last(), expected({m_pictures + "/b_land.jpg"}));
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    QVERIFY(!editor.debug.isEmpty()); // broken.jpg reported to the new receiver
}

void TestVorschix::marksPicturesInTheOrder_data()
{
    QTest::addColumn<bool>("byHash");
    QTest::newRow("by hash") << true;
    QTest::newRow("by path") << false;
}

void TestVorschix::marksPicturesInTheOrder()
{
    QFETCH(bool, byHash);
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    QListWidgetItem* item = itemNamed(QStringLiteral("b_land.jpg"));
    const QString path = item->data(PathRole).toString();
    const QString key = byHash ? QString::fromLatin1(pictureHash(path)) : path;
    const QImage plain = item->icon().pixmap(m_list->iconSize()).toImage();

    QVERIFY(QMetaObject::invokeMethod(m_object, "AddOrderItem", Q_ARG(QString, key)));
    for (int i = 0; i < m_list->count(); ++i)
        QCOMPARE(m_list->item(i)->data(MarkedRole).toBool(), m_list->item(i) == item);
    QVERIFY(item->icon().pixmap(m_list->iconSize()).toImage() != plain); // the check is drawn

    // The mark survives showing the folder again.
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    item = itemNamed(QStringLiteral("b_land.jpg"));
    QVERIFY(item->data(MarkedRole).toBool());

    QVERIFY(QMetaObject::invokeMethod(m_object, "RemoveOrderItem", Q_ARG(QString, key)));
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY(!m_list->item(i)->data(MarkedRole).toBool());
    QCOMPARE(item->icon().pixmap(m_list->iconSize()).toImage(), plain);

    // Texts that name nothing shown change nothing.
    QVERIFY(QMetaObject::invokeMethod(m_object, "AddOrderItem", Q_ARG(QString, QString())));
    QVERIFY(QMetaObject::invokeMethod(m_object, "AddOrderItem", Q_ARG(QString, QString(32, QLatin1Char('0')))));
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY(!m_list->item(i)->data(MarkedRole).toBool());
    QVERIFY(QMetaObject::invokeMethod(m_object, "RemoveOrderItem", Q_ARG(QString, QString(32, QLatin1Char('0')))));
}

void TestVorschix::marksArriveWithLateThumbnails()
{
    // A hash that the editor reports before the folder is shown marks its
    // picture as soon as the picture's hash is known.
    const QString path = m_many + "/big39.png";
    QVERIFY(QMetaObject::invokeMethod(m_object, "AddOrderItem", Q_ARG(QString, QString::fromLatin1(pictureHash(path)))));
    showListed(m_many);
    QTRY_VERIFY_WITH_TIMEOUT(allDone(), 60000);
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem* item = m_list->item(i);
        QCOMPARE(item->data(MarkedRole).toBool(), item->data(PathRole).toString() == path);
    }
    QVERIFY(QMetaObject::invokeMethod(m_object, "RemoveOrderItem", Q_ARG(QString, QString::fromLatin1(pictureHash(path)))));
}

void TestVorschix::folderChangeDropsTheOldFolder()
{
    show(m_many);
    QTRY_COMPARE(m_list->count(), 40);
    show(m_pictures); // while the large folder is still being worked on
    QTRY_COMPARE(m_list->count(), 4);
    QTRY_VERIFY(allDone());
    QTest::qWait(300); // late results of the old folder would arrive now
    QCOMPARE(m_list->count(), 4);
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY(m_list->item(i)->data(PathRole).toString().startsWith(m_pictures + "/"));
}

void TestVorschix::closeEventStopsTheThumbnails()
{
    QCloseEvent event;
    // A folder still being listed shows no more rows.
    show(m_hundreds);
    m_view->CloseEvent(&event);
    QTest::qWait(300);
    QCOMPARE(m_list->count(), 0);

    show(m_many);
    QTRY_COMPARE(m_list->count(), 40);
    m_view->CloseEvent(&event);
    QList<int> states;
    for (int i = 0; i < m_list->count(); ++i)
        states << m_list->item(i)->data(ThumbStateRole).toInt();
    QTest::qWait(500);
    QList<int> after;
    for (int i = 0; i < m_list->count(); ++i)
        after << m_list->item(i)->data(ThumbStateRole).toInt();
    QCOMPARE(after, states);
    QVERIFY(states.contains(ThumbPending)); // 40 large pictures are not done at once
}

void TestVorschix::missingFolderShowsNothing()
{
    Receiver editor;
    QVERIFY(connect(m_object, SIGNAL(SendDebugLog(QString,QString)), &editor, SLOT(WriteDebugLog(QString,QString))));
    show(m_pictures);
    QTRY_VERIFY(m_list->count() > 0);
    show(m_tmp.filePath(QStringLiteral("does-not-exist")));
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_choose->isEnabled());
    QTRY_VERIFY(std::any_of(editor.debug.cbegin(), editor.debug.cend(),
                            [](const auto& e) { return e.second.contains(QLatin1String("does-not-exist")); }));
    auto* label = m_view->GetWidget()->findChild<QLabel*>(QStringLiteral("folderLabel"));
    QVERIFY(label);
    QVERIFY2(label->text().startsWith(QStringLiteral("Ordner nicht gefunden: ")), qPrintable(label->text()));
    QCOMPARE(m_list->count(), 0);
}

QList<int> TestVorschix::visibleRows() const
{
    QList<int> rows;
    const QRect viewport = m_list->viewport()->rect();
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->visualItemRect(m_list->item(i)).intersects(viewport))
            rows << i;
    return rows;
}

// Sizes the view so that its list shows 4 x 3 thumbnails of the folder of 60.
void TestVorschix::showTwelve()
{
    QWidget* widget = m_view->GetWidget();
    const QSize grid = m_list->gridSize();
    const QSize wanted(grid.width() * 4 + grid.width() / 2, grid.height() * 3);
    for (int attempt = 0; attempt < 3 && m_list->viewport()->size() != wanted; ++attempt) {
        widget->resize(widget->size() + wanted - m_list->viewport()->size());
        QCoreApplication::processEvents();
    }
}

void TestVorschix::connectRecorder(TakenRecorder* recorder)
{
    QObject* work = m_view->GetWidget()->findChild<QObject*>(QStringLiteral("thumbnailWork"));
    QVERIFY(work);
    QVERIFY(QObject::connect(work, SIGNAL(pictureTaken(QString)), recorder, SLOT(pictureTaken(QString))));
}

void TestVorschix::visibleRowsAreMadeFirst()
{
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    showTwelve();
    TakenRecorder recorder;
    connectRecorder(&recorder);
    show(m_sixty);
    QTRY_COMPARE(m_list->count(), 60);
    QCOMPARE(visibleRows().size(), 12);
    QCOMPARE(visibleRows().first(), 0);
    QTRY_VERIFY(allDone());
    QTRY_COMPARE(recorder.taken.size(), 60);

    int lastOfFirst = -1;
    int firstOfLast = 60;
    for (int row = 0; row < 60; ++row) {
        const int position = int(recorder.taken.indexOf(m_list->item(row)->data(PathRole).toString()));
        QVERIFY(position >= 0);
        if (row < 12)
            lastOfFirst = std::max(lastOfFirst, position);
        else if (row >= 48)
            firstOfLast = std::min(firstOfLast, position);
    }
    QCOMPARE(lastOfFirst, 11); // the visible twelve are the first twelve taken up
    QVERIFY(firstOfLast > lastOfFirst);
}

void TestVorschix::scrollingMovesTheNextOnesUp()
{
    showTwelve();
    TakenRecorder recorder;
    connectRecorder(&recorder);
    PoolBlocker blocker; // nothing is made until the list has scrolled
    show(m_sixty);
    QTRY_COMPARE(m_list->count(), 60);
    m_list->verticalScrollBar()->setValue(m_list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const QList<int> visible = visibleRows();
    QCOMPARE(visible.size(), 12);
    QCOMPARE(visible.last(), 59);
    QVERIFY(recorder.taken.isEmpty());

    blocker.release();
    QTRY_VERIFY(allDone());
    QTRY_COMPARE(recorder.taken.size(), 60);
    QVERIFY(!blocker.timedOut());
    QSet<QString> firstTaken(recorder.taken.cbegin(), recorder.taken.cbegin() + 12);
    QSet<QString> shown;
    for (int row : visible)
        shown << m_list->item(row)->data(PathRole).toString();
    QCOMPARE(firstTaken, shown);
    // Then the rows just above the visible ones, nearest first.
    QCOMPARE(recorder.taken.at(12), m_list->item(visible.first() - 1)->data(PathRole).toString());
}

void TestVorschix::folderChangeDropsQueuedWork()
{
    TakenRecorder recorder;
    connectRecorder(&recorder);
    PoolBlocker blocker;
    show(m_hundreds);
    QTRY_COMPARE(m_list->count(), 200);
    // While the 200 wait in the queue: the GUI thread does not wait for them.
    show(m_pictures);
    QTRY_COMPARE(m_list->count(), 4);
    blocker.release();
    QTRY_VERIFY(allDone());
    QTRY_COMPARE_WITH_TIMEOUT(picturePool()->activeThreadCount(), 0, 20000);
    QCoreApplication::processEvents();
    QVERIFY(!blocker.timedOut());
    QCOMPARE(m_list->count(), 4);
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY(m_list->item(i)->data(PathRole).toString().startsWith(m_pictures + "/"));
    for (const QString& path : qAsConst(recorder.taken))
        QVERIFY2(!path.startsWith(m_hundreds), qPrintable(path)); // the old folder was never worked on
    QCOMPARE(recorder.taken.size(), 4);
}

// Qt's painting queues pieces on the global pool and waits for them: the
// thumbnails run on the picture pool, the one pool of the process.
void TestVorschix::thumbnailsLeaveTheGlobalPoolFree()
{
    PoolRecorder recorder;
    QObject* work = m_view->GetWidget()->findChild<QObject*>(QStringLiteral("thumbnailWork"));
    QVERIFY(work);
    QVERIFY(QObject::connect(work, SIGNAL(pictureTaken(QString)), &recorder, SLOT(pictureTaken(QString)),
                             Qt::DirectConnection));
    showListed(m_sixty);
    QTRY_VERIFY(allDone());
    QCOMPARE(recorder.taken.load(), 60);
    QCOMPARE(recorder.onGlobalPool.load(), 0);
    QCOMPARE(recorder.onPicturePool.load(), 60);
}

void TestVorschix::damagedFilesDoNotStopTheOthers()
{
    kvtest::FixtureDir dir;
    QVERIFY(dir.isValid());
    QStringList good;
    for (int i = 0; i < 6; ++i)
        good << dir.jpeg(QStringLiteral("gut%1.jpg").arg(i), QSize(400, 300));
    QVERIFY(!good.contains(QString()));
    QVERIFY(!dir.truncatedJpeg(QStringLiteral("halb.jpg"), QSize(640, 480), 50).isEmpty());
    QVERIFY(!dir.textFile(QStringLiteral("kein_bild.jpg"), QByteArray(5000, '\x5a')).isEmpty());
    QVERIFY(!dir.textFile(QStringLiteral("leer.png"), QByteArray()).isEmpty());

    show(dir.path());
    QTRY_COMPARE(m_list->count(), 9);
    QTRY_VERIFY(allDone());
    for (const QString& path : good) {
        QListWidgetItem* item = itemNamed(QFileInfo(path).fileName());
        QVERIFY(item);
        QCOMPARE(item->data(ThumbStateRole).toInt(), int(ThumbReady));
        QCOMPARE(item->data(BasePixmapRole).value<QPixmap>().size(), QSize(128, 96));
    }
    // The cut picture shows what can be decoded of it.
    QCOMPARE(itemNamed(QStringLiteral("halb.jpg"))->data(ThumbStateRole).toInt(), int(ThumbReady));
    QCOMPARE(itemNamed(QStringLiteral("halb.jpg"))->data(BasePixmapRole).value<QPixmap>().size(), QSize(128, 96));
    QCOMPARE(itemNamed(QStringLiteral("kein_bild.jpg"))->data(ThumbStateRole).toInt(), int(ThumbUnreadable));
    QCOMPARE(itemNamed(QStringLiteral("leer.png"))->data(ThumbStateRole).toInt(), int(ThumbUnreadable));
}

void TestVorschix::jpegThumbnailsAreUpright_data()
{
    QTest::addColumn<int>("orientation");
    for (int orientation = 1; orientation <= 8; ++orientation)
        QTest::addRow("orientation %d", orientation) << orientation;
}

void TestVorschix::jpegThumbnailsAreUpright()
{
    QFETCH(int, orientation);
    kvtest::FixtureDir dir;
    const QString path = dir.jpeg(QStringLiteral("bild.jpg"), QSize(800, 600), orientation);
    QVERIFY(!path.isEmpty());
    showListed(dir.path());
    QTRY_VERIFY(allDone());
    QVERIFY(m_list->count() == 1);
    const QImage thumb = m_list->item(0)->data(BasePixmapRole).value<QPixmap>().toImage();

    // As the image reader turns it.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage reference = reader.read();
    QVERIFY(!reference.isNull());
    QCOMPARE(thumb.size(), reference.size().scaled(128, 128, Qt::KeepAspectRatio));
    auto quadrant = [](const QImage& image, int qx, int qy) {
        const QColor c = image.pixelColor(image.width() * (1 + 2 * qx) / 4, image.height() * (1 + 2 * qy) / 4);
        int best = 0;
        for (int i = 1; i < 4; ++i) {
            const QColor k = kvtest::kQuadrantColors[i];
            const QColor b = kvtest::kQuadrantColors[best];
            auto distance = [&c](const QColor& o) {
                return std::abs(c.red() - o.red()) + std::abs(c.green() - o.green()) + std::abs(c.blue() - o.blue());
            };
            if (distance(k) < distance(b))
                best = i;
        }
        return best;
    };
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx)
            QCOMPARE(quadrant(thumb, qx, qy), quadrant(reference, qx, qy));
}

void TestVorschix::namesStayVisibleUnderPortraitThumbnails()
{
    showListed(m_pictures);
    QTRY_VERIFY(allDone());
    QCoreApplication::processEvents();
    QListWidgetItem* portrait = itemNamed(QStringLiteral("a_port.png"));
    QVERIFY(portrait);
    QCOMPARE(portrait->data(BasePixmapRole).value<QPixmap>().size(), QSize(96, 128));
    // Each item has room for a full-height thumbnail and a line of its name
    // below it, whatever the thumbnail arrived first.
    const int needed = kThumbSize + m_list->fontMetrics().height();
    for (int i = 0; i < m_list->count(); ++i)
        QVERIFY2(m_list->visualItemRect(m_list->item(i)).height() >= needed, qPrintable(m_list->item(i)->text()));
}

namespace {

// Root reads every folder. The folder is read on a thread of the view's
// own, so the whole process reads like a user for a while: with another
// real and effective user it has no file-access privileges on any thread
// (the C library changes the users of every thread), and with root kept as
// its saved user it gets them back afterwards.
class ReadLikeAUser
{
public:
    ReadLikeAUser()
    {
        if (geteuid() == 0)
            asUser = setresuid(65534, 65534, 0) == 0; // nobody
        else
            changed = true; // a user already
        changed = changed || asUser;
    }
    ~ReadLikeAUser()
    {
        if (asUser)
            (void)setresuid(0, 0, 0);
    }
    bool ok() const { return changed; }

private:
    bool changed = false;
    bool asUser = false;
};

} // namespace

void TestVorschix::unreadableFolderSaysSo()
{
    Receiver editor;
    QVERIFY(connect(m_object, SIGNAL(SendDebugLog(QString,QString)), &editor, SLOT(WriteDebugLog(QString,QString))));
    // The folders of the test are reached by any user; this one is read by none.
    QVERIFY(chmod(QFile::encodeName(m_tmp.path()).constData(), 0755) == 0);
    const QString locked = m_tmp.filePath(QStringLiteral("verschlossen"));
    QVERIFY(QDir().mkpath(locked));
    QVERIFY(kvtest::writeJpeg(locked + QStringLiteral("/innen.jpg"), QSize(40, 30)));
    QVERIFY(chmod(QFile::encodeName(locked).constData(), 0) == 0);
    const auto unlock = qScopeGuard([&] { chmod(QFile::encodeName(locked).constData(), 0755); });
    const QString empty = m_tmp.filePath(QStringLiteral("leer"));
    QVERIFY(QDir().mkpath(empty));

    ReadLikeAUser user;
    QVERIFY(user.ok());
    QVERIFY(!QFileInfo(locked).isReadable());

    showListed(m_pictures);
    QVERIFY(m_list->count() > 0);
    showListed(locked);
    auto* label = m_view->GetWidget()->findChild<QLabel*>(QStringLiteral("folderLabel"));
    QVERIFY(label);
    QVERIFY2(label->text().contains(QStringLiteral("Ordner kann nicht gelesen werden")), qPrintable(label->text()));
    QVERIFY(!label->text().contains(QStringLiteral("keine Bilder")));
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_choose->isEnabled());
    QVERIFY(std::any_of(editor.debug.cbegin(), editor.debug.cend(),
                        [](const auto& e) { return e.second.contains(QLatin1String("verschlossen")); }));

    // An empty folder that can be read still says that it holds no pictures.
    showListed(empty);
    QVERIFY2(label->text().contains(QStringLiteral("keine Bilder")), qPrintable(label->text()));
}

void TestVorschix::cleanupTestCase()
{
    // In the program the view lives in the main window and dies with it;
    // here it must go before the application object does.
    delete m_view->GetWidget();
}

KV_TEST_MAIN(TestVorschix)
#include "tst_vorschix.moc"
