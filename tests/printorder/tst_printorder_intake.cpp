// The page's intake of pictures: the GUI thread only places the rows; each
// picture's thumbnail and working copy are made on the picture pool beside
// it, and the page stays responsive while it waits for them.
#include "KvTest.h"
#include "Fixtures.h"

#include "OrderWidget.h"
#include "PicturePool.h"
#include "PrintTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

// Occupies every thread of the picture pool until released (or, at the
// latest, after a long time).
class PoolHold
{
public:
    PoolHold()
    {
        QThreadPool* pool = picturePool();
        const int count = pool->maxThreadCount();
        for (int i = 0; i < count; ++i) {
            pool->start([this] {
                std::unique_lock<std::mutex> lock(mutex);
                ++running;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
                --running;
                changed.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this, count] { return running == count; });
    }
    ~PoolHold()
    {
        release();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return running == 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0;
    bool released = false;
};

int filesIn(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

} // namespace

class TestPrintIntake : public QObject
{
    Q_OBJECT

private slots:
    void picturesArePreparedBesideTheGuiThread();

private:
    kvtest::FixtureDir fixtures;
    FakePreis preis;
};

void TestPrintIntake::picturesArePreparedBesideTheGuiThread()
{
    preis.articles << makeArticle("1001", "10x15", 102, 152);
    QList<OrderItem> lines;
    for (int i = 0; i < 3; ++i) {
        const QString path = fixtures.jpeg(QStringLiteral("bild%1.jpg").arg(i), QSize(1200, 900));
        QVERIFY(!path.isEmpty());
        lines << makeLine(preis.articles, preis.articles.first(), path);
    }
    OrderWidget page;
    page.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString thumbnails = data + QStringLiteral("/MediumThumbnails");
    const QString copies = data + QStringLiteral("/Images");

    // While the pool is held, the page makes nothing itself and places no
    // row, yet its event loop runs: a timer of the test comes through.
    int rowsWhileHeld = -1;
    int thumbnailsWhileHeld = -1;
    int copiesWhileHeld = -1;
    {
        PoolHold hold;
        QTimer::singleShot(300, &page, [&] {
            rowsWhileHeld = page.getItemCount();
            thumbnailsWhileHeld = filesIn(thumbnails);
            copiesWhileHeld = filesIn(copies);
            hold.release();
        });
        page.SlotGetOrderItem(lines);
        QTRY_VERIFY(rowsWhileHeld >= 0);
    }
    QCOMPARE(rowsWhileHeld, 0);
    QCOMPARE(thumbnailsWhileHeld, 0);
    QCOMPARE(copiesWhileHeld, 0);

    // Released, every picture comes in with its thumbnail and working copy.
    QTRY_COMPARE(page.getItemCount(), 3);
    for (const OrderItem& line : qAsConst(lines)) {
        QVERIFY(QFile::exists(thumbnails + QLatin1Char('/') + line.Hash + QStringLiteral(".jpg")));
        QVERIFY(QFile::exists(copies + QLatin1Char('/') + line.Hash + QStringLiteral(".jpg")));
    }
    page.CancelThumbThread();
}

KV_TEST_MAIN(TestPrintIntake)
#include "tst_printorder_intake.moc"
