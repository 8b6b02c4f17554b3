// Thumbnail benchmark of the thumbnail view (plugin vorschix): the time
// from LeseVerzeichnisSlot to the last thumbnail shown for a folder of
// 12-megapixel JPEGs, beside the bare TurboJPEG scaled decode of the same
// files on the same number of threads, at 1, 2, 4 ... threads; the time to
// the first screenful; and the resident memory of the process.
//
//   bench_vorschix_thumbs [count] [folder] [names] [threads]
// Without a folder, `count` pictures (default 200) are generated in a
// temporary folder; with `names` above `count` the folder gets that many
// files, the further ones hard links to the generated pictures. With
// `threads`, only that many threads are measured; the speed-ups, which
// compare with one thread, then show "-" (unless `threads` is 1).
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QEventLoop>
#include <QListWidget>
#include <QPluginLoader>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "BenchPaths.h"
#include "BenchPictures.h"
#include "BenchRun.h"
#include "PicturePool.h"
#include "VorschaubildInterface.h"
#include "VorschixRoles.h"

namespace {

// Follows the view's thumbnail work through the signals of its child
// "thumbnailWork", and the listing of the folder through those of its child
// "folderListing": the folder is listed beside the GUI thread, so the rows
// on screen are known only once the listing has arrived and its rows are
// in the list.
class Probe : public QObject
{
    Q_OBJECT
public:
    QListWidget* list = nullptr;
    QElapsedTimer clock;
    QSet<int> visible;        // rows on screen once the folder's rows are in
    bool visibleKnown = false;
    qint64 firstScreenMs = -1; // the last of them with its thumbnail

    // The wait for the view's window (null: none): it ends once the view
    // has done its window, after this call, and the first screenful is
    // measured.
    void expectWindow(QEventLoop* waiting)
    {
        loop = waiting;
        windowDone = false;
    }

    // Before the view is asked for a folder.
    void reset()
    {
        visible.clear();
        visibleKnown = false;
        firstScreenMs = -1;
        madeAt.clear();
        listed = 0;
        listingEnded = false;
        windowDone = false;
    }

public slots:
    void pieceListed(quint64 request, int, QStringList paths, bool last)
    {
        // The pieces of a folder asked for before (the empty one) may come
        // late; a newer request starts the count afresh.
        if (request < listing)
            return;
        if (request > listing) {
            listing = request;
            listed = 0;
        }
        listed += int(paths.size());
        listingEnded = last;
        rowsAdded();
    }
    void rowsAdded()
    {
        if (visibleKnown || !listingEnded || listed == 0 || list->count() < listed)
            return;
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < list->count(); ++row)
            if (list->visualItemRect(list->item(row)).intersects(viewport))
                visible.insert(row);
        visibleKnown = true;
        settle();
    }
    void made(int row, QString, QByteArray, QImage)
    {
        if (!madeAt.contains(row))
            madeAt.insert(row, clock.elapsed());
        settle();
    }
    void done()
    {
        windowDone = true;
        settle();
    }

private:
    // The first screenful is measured once every row on it has its
    // thumbnail; the wait ends with the view's window done as well.
    void settle()
    {
        if (visibleKnown && firstScreenMs < 0 && !visible.isEmpty()) {
            qint64 last = 0;
            for (const int row : std::as_const(visible)) {
                const auto it = madeAt.constFind(row);
                if (it == madeAt.cend())
                    return;
                last = std::max(last, *it);
            }
            firstScreenMs = last;
        }
        if (loop && windowDone && firstScreenMs >= 0)
            loop->quit();
    }

    QEventLoop* loop = nullptr;
    QHash<int, qint64> madeAt; // row -> when its thumbnail came
    quint64 listing = 0;       // the newest listing request seen
    int listed = 0;            // paths of it so far
    bool listingEnded = false;
    bool windowDone = false;
};

bool waitForWindow(Probe& probe, int timeoutMs)
{
    QEventLoop loop;
    QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
    probe.expectWindow(&loop);
    const int result = loop.exec();
    probe.expectWindow(nullptr);
    return result == 0;
}

void showFolder(QObject* view, const QString& folder)
{
    QMetaObject::invokeMethod(view, "LeseVerzeichnisSlot", Qt::DirectConnection, Q_ARG(QDir, QDir(folder)));
}

// A figure of the table right-aligned in `width` columns, or "-" where it
// cannot be had (no single-thread row to compare with, nothing measured).
std::string figure(double value, int width, int decimals = 2)
{
    char text[64];
    if (value > 0 && std::isfinite(value))
        std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
    else
        std::snprintf(text, sizeof text, "%*s", width, "-");
    return text;
}

int readyCount(QListWidget* list)
{
    int ready = 0;
    for (int row = 0; row < list->count(); ++row)
        ready += list->item(row)->data(vorschix::ThumbStateRole).toInt() == vorschix::ThumbReady;
    return ready;
}

const char kUsage[] =
    "usage: bench_vorschix_thumbs [count] [folder] [names] [threads]\n"
    "The thumbnail view's time to the last thumbnail of a folder of 12-megapixel JPEGs beside\n"
    "the bare decode, at 1, 2, 4 ... threads (only `threads` when given), the first screenful\n"
    "and the resident memory. Without a folder, count pictures (default 200) are generated in\n"
    "a temporary folder, removed at the end; with names above count the further files are\n"
    "hard links to them.\n";

} // namespace

int main(int argc, char** argv)
{
    if (bench::answeredHelp(argc, argv, kUsage))
        return 0;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    QApplication app(argc, argv);
    bench::printWithDecimalPoint();

    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    QTemporaryDir temp;
    bench::removeWhenStopped(temp.path());
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path() + QStringLiteral("/pictures");
    const int names = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : count;
    const QList<int> threadCounts =
        argc > 4 ? QList<int>{std::max(1, QString::fromLocal8Bit(argv[4]).toInt())} : bench::threadCounts();
    const QString empty = temp.path() + QStringLiteral("/empty");
    QDir().mkpath(empty);

    const QStringList paths = bench::preparePictures(folder, count, names);
    const int n = int(paths.size());
    if (n == 0) {
        std::printf("no pictures in %s\n", qPrintable(folder));
        return 1;
    }
    bench::warmFileCache(paths);
    const int cores = QThread::idealThreadCount();

    QPluginLoader loader(benchpaths::pluginDir() + QStringLiteral("/vorschix"));
    auto* view = qobject_cast<VorschaubildInterface*>(loader.instance());
    if (!view) {
        std::printf("cannot load the view: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    QWidget* widget = view->GetWidget();
    widget->resize(640, 720);
    widget->show();
    auto* list = widget->findChild<QListWidget*>(QStringLiteral("thumbnailList"));
    QObject* work = widget->findChild<QObject*>(QStringLiteral("thumbnailWork"));
    QObject* listing = widget->findChild<QObject*>(QStringLiteral("folderListing"));
    if (!list || !work || !listing) {
        std::printf("the view has no thumbnailList / thumbnailWork / folderListing\n");
        return 1;
    }
    Probe probe;
    probe.list = list;
    QObject::connect(work, SIGNAL(thumbnailMade(int,QString,QByteArray,QImage)), &probe,
                     SLOT(made(int,QString,QByteArray,QImage)));
    QObject::connect(work, SIGNAL(windowDone()), &probe, SLOT(done()));
    QObject::connect(listing, SIGNAL(listed(quint64,int,QStringList,bool)), &probe,
                     SLOT(pieceListed(quint64,int,QStringList,bool)), Qt::QueuedConnection);
    QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, &probe, &Probe::rowsAdded);

    const double rssBefore = bench::residentMB();
    // Warm the image plugins and the view once.
    bench::bareDecode(paths.first(), vorschix::kThumbSize);

    constexpr int kRounds = 2; // best of, against the noise of a shared machine
    const int shown = std::min(n, vorschix::kKeptThumbnails);
    std::printf("%d pictures, %d cores, view %d x %d\n", n, cores, widget->width(), widget->height());
    std::printf("\nthreads   view pics/s   bare pics/s   view/bare time   view speed-up   bare speed-up   ratio\n");
    double viewSingle = 0.0;
    double bareSingle = 0.0;
    qint64 firstScreenMs = -1;
    int visibleCount = 0;
    bool ok = true;
    double rssAfter = 0.0;
    for (int threads : threadCounts) {
        qint64 viewMs = -1;
        qint64 bareMs = -1;
        for (int round = 0; round < kRounds; ++round) {
            const qint64 b = bench::timeOnPool(threads, n, [&](int i) {
                bench::bareDecode(paths.at(i), vorschix::kThumbSize);
            });
            bareMs = bareMs < 0 ? b : std::min(bareMs, b);

            // The view's tasks run on the picture pool, reached here through
            // the application object as the plugin reaches it.
            picturePool()->setMaxThreadCount(threads);
            showFolder(view->getObject(), empty);
            picturePool()->waitForDone();
            QCoreApplication::processEvents();
            probe.reset();
            probe.clock.start();
            showFolder(view->getObject(), folder);
            if (!waitForWindow(probe, 600000)) {
                std::printf("the view did not finish\n");
                ok = false;
                break;
            }
            const qint64 v = probe.clock.elapsed();
            viewMs = viewMs < 0 ? v : std::min(viewMs, v);
            if (threads == threadCounts.last()) {
                firstScreenMs = firstScreenMs < 0 ? probe.firstScreenMs : std::min(firstScreenMs, probe.firstScreenMs);
                visibleCount = int(probe.visible.size());
                rssAfter = bench::residentMB();
            }
        }
        if (!ok)
            break;
        const double view = bench::rate(shown, viewMs);
        const double bare = bench::rate(n, bareMs);
        if (threads == 1) {
            viewSingle = view;
            bareSingle = bare;
        }
        // Speed-ups are against one thread; without that row they stay "-".
        const double viewUp = viewSingle > 0 ? view / viewSingle : 0.0;
        const double bareUp = bareSingle > 0 ? bare / bareSingle : 0.0;
        std::printf("%7d   %s   %s   %s   %s   %s   %s\n", threads, figure(view, 11, 1).c_str(),
                    figure(bare, 11, 1).c_str(), figure(view > 0 ? bare / view : 0.0, 14).c_str(),
                    figure(viewUp, 13).c_str(), figure(bareUp, 13).c_str(),
                    figure(bareUp > 0 ? viewUp / bareUp : 0.0, 5).c_str());
        std::fflush(stdout);
    }
    if (!ok)
        return 1;
    std::printf("goals: view/bare time <= 1.3; ratio of speed-ups (view / bare) >= 0.9\n");
    if (shown < n)
        std::printf("(the view keeps at most %d thumbnails: its figures are for the first %d pictures)\n", shown,
                    shown);

    // The first screenful against the bare decode of as many pictures on all cores.
    qint64 screenBareMs = -1;
    for (int round = 0; round < kRounds; ++round) {
        const qint64 b = bench::timeOnPool(threadCounts.last(), visibleCount, [&](int i) {
            bench::bareDecode(paths.at(i), vorschix::kThumbSize);
        });
        screenBareMs = screenBareMs < 0 ? b : std::min(screenBareMs, b);
    }
    std::printf("\nfirst screenful (%d thumbnails) on %d threads: view %lld ms, bare decode %lld ms"
                " (goal: view <= bare + 100 ms)\n",
                visibleCount, threadCounts.last(), static_cast<long long>(firstScreenMs),
                static_cast<long long>(screenBareMs));

    // Memory: scroll through the whole folder, so that the bound on kept
    // thumbnails has to hold.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    if (n > vorschix::kKeptThumbnails && !waitForWindow(probe, 600000))
        std::printf("the view did not finish after scrolling\n");
    QCoreApplication::processEvents();
    std::printf("\nresident memory: %.0f MB before the folder, %.0f MB with its thumbnails, %.0f MB after"
                " scrolling to its end, peak %.0f MB; thumbnails kept %d of %d\n",
                rssBefore, rssAfter, bench::residentMB(), bench::peakResidentMB(), readyCount(list), n);

    delete widget;
    return 0;
}

#include "bench_vorschix_thumbs.moc"
