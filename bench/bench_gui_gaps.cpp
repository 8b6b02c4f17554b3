// The GUI thread under picture work: the longest interval between the
// ticks of a 1 ms timer on the GUI thread, and the longest repaint of a
// panel with a drop shadow (QGraphicsDropShadowEffect) and a smoothly
// scaled picture, repainted every frame; first with nothing else under
// way, then while the thumbnail view (plugin vorschix) makes the thumbnails
// of a folder of 12-megapixel JPEGs and the print-order page takes
// pictures of the same folder in. Qt paints the shadow and scales the
// picture with pieces of work that the GUI thread queues on
// QThreadPool::globalInstance() and waits for; the table says how busy
// other work kept that pool.
//
//   bench_gui_gaps [--view N] [--page N] [--folder F] [--offscreen]
// The view shows N pictures (default 500), the page takes the first N of
// them (default 200). Without a folder the pictures are generated in a
// temporary folder; a folder that holds JPEGs already is used as it is (so
// that runs before and after a change see the same files).
//
//   bench_gui_gaps --lines 10,200,500 [--folder F] [--pointer-off] [--offscreen]
// The print page alone: for each count N it is emptied and takes N
// pictures, and the table says the GUI thread's longest stretch without
// the event loop (between two ticks of a 1 ms timer: on the clock, and the
// thread's own CPU time in it) and its CPU time per line (from one step of
// the progress bar to the next: the line, its row and whatever the event
// loop did after it), as the median over all lines and over the last tenth,
// and how often the table scrolled (each scroll asks the window system
// where the mouse is, and waits for the answer). A cost of a line that
// grows with the lines the page holds shows as a median at 500 above that
// at 10. Without a folder 24 pictures are generated and named again up to
// the largest N (every name is a picture of its own to the page).
// It also counts the program's waits for the X server per line (every wait
// for a reply on the X connection, XRoundTrips.h), how many of them asked
// where the pointer is and how many were the window's paints (with a
// shared-memory backing store Qt waits once before it paints over what it
// last handed the server), and the time they took; it gives the stretch that placed the first
// line (a new tab, its caption, the progress shown), and the window's
// paints while the lines came (how many, the median and the longest in the
// thread's own CPU time) and the median repaint of the whole page at rest
// after them, and how much of the table's rows a paint covered on average
// (the share of its viewport). The pointer is put over the table first, where
// "Hinzufügen" leaves it (--pointer-off: in the screen's far corner, away
// from the window).
//
// The bench runs on the window system there is (xcb under a display), as
// the program does; --offscreen, or no display, runs it without one (where
// nothing asks an X server, and the round trips read 0).
#include "BenchPictures.h"
#include "BenchRun.h"
#include "OrderItem.h"
#include "OrderWidget.h"
#include "PictureHash.h"
#include "PreisInterface.h"
#include "VorschaubildInterface.h"

#include "BenchPaths.h"
#include "XRoundTrips.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QPaintEvent>
#include <QPainter>
#include <QPluginLoader>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>
#include <vector>

namespace {

// One article the page knows, for every line.
class BenchPreis : public PreisInterface
{
public:
    ArtikelStruct article;

    BenchPreis()
    {
        article.ArtNr = QStringLiteral("1001");
        article.Bezeichnung = QStringLiteral("Abzug 10x15");
        article.Kurzbezeichnung = QStringLiteral("10x15");
        article.Breite = 102;
        article.Hoehe = 152;
        article.Preis = 0.29;
        article.PreisNetto = 0.29 / 1.19;
        article.Oberflaechen = QStringList{QStringLiteral("glanz"), QStringLiteral("matt")};
        article.Flags = QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("4"), QStringLiteral("5")};
        article.Warengruppe = QStringLiteral("BILD");
        article.WGNummer = QStringLiteral("0200");
        article.WGName = QStringLiteral("Fotoabzüge");
        article.MwSt = 19.0;
    }
    QList<ArtikelStruct> GetArtikelListe() override { return {article}; }
    ArtikelStruct GetArtikel(QString artNr) override { return artNr == article.ArtNr ? article : ArtikelStruct(); }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    bool GetNetto() override { return false; }
};

// A picture scaled smoothly to the panel at every paint; the panel carries
// the drop shadow.
class PicturePanel : public QWidget
{
public:
    QImage picture;

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const QImage shown = picture.scaled(size() - QSize(16, 16), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(8, 8, shown);
    }
};

// Durations in nanoseconds, read in milliseconds.
struct Durations
{
    std::vector<qint64> values;

    double longestMs() const
    {
        return values.empty() ? 0.0 : double(*std::max_element(values.begin(), values.end())) / 1e6;
    }
    double percentileMs(double p) const
    {
        if (values.empty())
            return 0.0;
        std::vector<qint64> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        return double(sorted[size_t(p * double(sorted.size() - 1))]) / 1e6;
    }
    int over(double ms) const
    {
        return int(std::count_if(values.begin(), values.end(), [ms](qint64 v) { return double(v) / 1e6 > ms; }));
    }
};

// The ticks of a 1 ms timer on the GUI thread: the intervals between them,
// and the most threads of the global pool seen busy at a tick. Every 16 ms
// the panel is repainted at once (QWidget::repaint), and the repaint timed:
// the shadow's blur and the picture's scaling, with whatever the GUI thread
// waits for on the global pool.
class GapMeter : public QObject
{
public:
    explicit GapMeter(QWidget* panel)
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            gaps.values.push_back(now - last);
            otherGaps.values.push_back(now - last - repainting);
            repainting = 0;
            last = now;
            globalBusiest = std::max(globalBusiest, QThreadPool::globalInstance()->activeThreadCount());
        });
        frame.setInterval(16);
        connect(&frame, &QTimer::timeout, this, [this, panel] {
            const qint64 begin = clock.nsecsElapsed();
            panel->repaint();
            const qint64 took = clock.nsecsElapsed() - begin;
            repaints.values.push_back(took);
            repainting += took;
        });
    }
    void start()
    {
        gaps.values.clear();
        otherGaps.values.clear();
        repaints.values.clear();
        repainting = 0;
        globalBusiest = 0;
        clock.start();
        last = clock.nsecsElapsed();
        tick.start();
        frame.start();
    }
    void stop()
    {
        tick.stop();
        frame.stop();
    }

    Durations gaps;
    // The gaps less the panel's repaints in them: what the rest of the work
    // on the GUI thread, and the wait for the thread itself, cost.
    Durations otherGaps;
    Durations repaints;
    int globalBusiest = 0;

private:
    QTimer tick;
    QTimer frame;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 repainting = 0; // repaint time since the last tick
};

// The end of the view's work for a folder (signal windowDone of its child
// "thumbnailWork").
class ViewDone : public QObject
{
    Q_OBJECT
public:
    bool done = false;
public slots:
    void windowDone() { done = true; }
};

// Runs the event loop until `finished` holds (checked every 20 ms) or the
// time is up; false when the time was up.
bool runUntil(const std::function<bool()>& finished, int timeoutMs)
{
    QEventLoop loop;
    QElapsedTimer waited;
    waited.start();
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (finished())
            loop.exit(0);
        else if (waited.elapsed() > timeoutMs)
            loop.exit(1);
    });
    check.start(20);
    return loop.exec() == 0;
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

int countFiles(const QString& folder)
{
    return int(QDir(folder).entryList(QDir::Files).size());
}

void printRow(const char* what, const Durations& durations, const char* busy)
{
    std::printf("  %-22s %9.1f %9.1f %9.1f %8d %8d %9d %13s\n", what, durations.longestMs(),
                durations.percentileMs(0.99), durations.percentileMs(0.5), durations.over(20.0), durations.over(50.0),
                durations.over(100.0), busy);
}

void printMeter(const char* what, const GapMeter& meter)
{
    const QByteArray busy = QByteArray::number(meter.globalBusiest) + " / "
        + QByteArray::number(QThreadPool::globalInstance()->maxThreadCount());
    std::printf("%s\n", what);
    printRow("GUI thread gaps", meter.gaps, busy.constData());
    printRow("  less the repaints", meter.otherGaps, "");
    printRow("panel repaints", meter.repaints, "");
}

// Lines of the bench's one article for the first `count` pictures.
QList<OrderItem> pageLines(BenchPreis& preis, const QStringList& paths, int count)
{
    const QList<ArtikelStruct> articles = preis.GetArtikelListe();
    QList<OrderItem> lines;
    for (int i = 0; i < std::min(count, int(paths.size())); ++i) {
        OrderItem line(articles);
        line.Artikel = preis.article;
        line.FilePath = paths.at(i);
        line.Hash = QString::fromLatin1(pictureHash(line.FilePath));
        line.CurrentOberflaeche = QStringLiteral("glanz");
        line.Menge = 1;
        lines << line;
    }
    return lines;
}

// CPU time of the calling thread in nanoseconds.
qint64 threadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The ticks of a 1 ms timer on the GUI thread: each interval between them
// on the clock and in the thread's CPU time. The timer fires only when
// control is back in the event loop, so an interval is a stretch of work
// (or of waiting for the processor) that nothing could interrupt.
class StretchMeter : public QObject
{
public:
    StretchMeter()
    {
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        connect(&tick, &QTimer::timeout, this, [this] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = threadCpuNs();
            wall.values.push_back(now - last);
            own.values.push_back(cpu - lastCpu);
            last = now;
            lastCpu = cpu;
        });
    }
    void start()
    {
        wall.values.clear();
        own.values.clear();
        marked = size_t(-1);
        clock.start();
        last = clock.nsecsElapsed();
        lastCpu = threadCpuNs();
        tick.start();
    }
    void stop() { tick.stop(); }
    // The stretch under way now is the one of interest (see markedMs).
    void markCurrent() { marked = wall.values.size(); }
    // The marked stretch on the clock and in the thread's own CPU time.
    std::pair<double, double> markedMs() const
    {
        if (marked >= wall.values.size())
            return {0.0, 0.0};
        return {double(wall.values[marked]) / 1e6, double(own.values[marked]) / 1e6};
    }

    Durations wall;
    Durations own;

private:
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 lastCpu = 0;
    size_t marked = size_t(-1);
};

// The paints of one window: each request to bring its buffer up to date
// that painted something, in the GUI thread's own CPU time. The
// application passes every event through notify(); a paint is the
// window's update request with at least one paint event inside it.
class PaintTimingApp : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
            if (receiver == table) {
                const QRegion region = static_cast<QPaintEvent*>(event)->region();
                for (const QRect& rect : region)
                    tableArea += qint64(rect.width()) * rect.height();
            }
        }
        if (!timed || receiver != timed || event->type() != QEvent::UpdateRequest)
            return QApplication::notify(receiver, event);
        const bool outer = painted;
        painted = false;
        const qint64 before = threadCpuNs();
        const xroundtrips::Counts tripsBefore = xroundtrips::now();
        const bool done = QApplication::notify(receiver, event);
        if (painted) {
            paints.values.push_back(threadCpuNs() - before);
            const xroundtrips::Counts tripsAfter = xroundtrips::now();
            paintWaits += tripsAfter.replyWaits - tripsBefore.replyWaits;
            paintWaitedMs += tripsAfter.waitedMs - tripsBefore.waitedMs;
        }
        painted = outer || painted;
        return done;
    }

    QPointer<QWidget> timed;
    Durations paints;
    // The waits for the X server inside the window's paints (Qt's backing
    // store, before it paints over what it last handed the server), and
    // the time they took.
    long long paintWaits = 0;
    double paintWaitedMs = 0.0;
    // The table's viewport, and the area of it painted (in pixels).
    QPointer<QWidget> table;
    qint64 tableArea = 0;

private:
    bool painted = false;
};

double medianMs(std::vector<qint64> values)
{
    Durations d;
    d.values = std::move(values);
    return d.percentileMs(0.5);
}

int runLines(PaintTimingApp& app, const QList<int>& counts, const QString& folder, bool pointerOver)
{
    const int most = *std::max_element(counts.begin(), counts.end());
    const QStringList paths = bench::preparePictures(folder, std::min(most, 24), most);
    if (paths.isEmpty()) {
        std::printf("no pictures in %s\n", qPrintable(folder));
        return 1;
    }
    bench::warmFileCache(paths);

    BenchPreis preis;
    OrderWidget page;
    page.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
    page.resize(1000, 700);
    page.move(0, 0);
    page.show();
    auto* bar = page.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    if (!bar) {
        std::printf("the page has no progress bar\n");
        return 1;
    }
    app.timed = &page;
    // The pointer where the customer's is: over the window (the middle of
    // where the table comes), or away from it.
    runFor(500);
    const QPoint away = page.screen()->geometry().bottomRight();
    QCursor::setPos(pointerOver ? page.mapToGlobal(QPoint(page.width() / 2, page.height() / 2)) : away);
    runFor(500);

    std::printf("print page alone, %d pictures, %d cores, platform %s, pointer %s\n", int(paths.size()),
                QThread::idealThreadCount(), qPrintable(QGuiApplication::platformName()),
                pointerOver ? (page.underMouse() ? "over the page" : "over the page (not seen there)") : "off the window");
    std::printf("\n  %6s %12s %12s %8s %8s %14s %14s %8s %9s %10s %10s %10s %15s %13s %21s %8s\n", "lines",
                "longest (ms)", "own CPU (ms)", ">20 ms", "own>20", "per line (ms)", "last 10% (ms)", "scrolls",
                "took (s)", "X/line", "ptr/line", "paint/line", "X waited (ms)", "1st line (ms)", "paints (ms)",
                "table %");
    for (int count : counts) {
        page.DeleteAll();
        runFor(300);
        const QList<OrderItem> lines = pageLines(preis, paths, count);
        // The GUI thread's CPU time at each step of the progress bar.
        std::vector<qint64> stepCpu;
        stepCpu.reserve(size_t(lines.size()) + 1);
        // The scrolls of the table (each asks the window system where the
        // mouse is and waits for the answer), from the first line on.
        int scrolls = 0;
        QMetaObject::Connection scrollCount;
        const QMetaObject::Connection steps =
            QObject::connect(bar, &QProgressBar::valueChanged, &page, [&](int value) {
                if (value <= 0)
                    return;
                stepCpu.push_back(threadCpuNs());
                auto* table = page.findChild<QTableView*>();
                if (table && !app.table)
                    app.table = table->viewport();
                if (!scrollCount && table)
                    scrollCount = QObject::connect(table->verticalScrollBar(), &QScrollBar::valueChanged, &page,
                                                   [&] { ++scrolls; });
            });
        StretchMeter meter;
        // The stretch that places the first line.
        const QMetaObject::Connection first =
            QObject::connect(bar, &QProgressBar::valueChanged, &page, [&](int value) {
                if (value == 1)
                    meter.markCurrent();
            });
        bool placed = false;
        QElapsedTimer clock;
        clock.start();
        const xroundtrips::Counts tripsBefore = xroundtrips::now();
        meter.start();
        app.paints.values.clear();
        app.paintWaits = 0;
        app.paintWaitedMs = 0.0;
        app.table = nullptr;
        app.tableArea = 0;
        stepCpu.push_back(threadCpuNs());
        QTimer::singleShot(0, &page, [&] {
            page.SlotGetOrderItem(lines);
            placed = true;
        });
        const bool finished = runUntil([&] { return placed; }, 600000);
        // What the event loop does after the last line belongs to it too.
        runFor(300);
        meter.stop();
        const Durations paints = app.paints;
        const long long paintWaits = app.paintWaits;
        const double paintWaitedMs = app.paintWaitedMs;
        const double tableShare = app.table && !paints.values.empty()
            ? 100.0 * double(app.tableArea)
                / (double(paints.values.size()) * app.table->width() * app.table->height())
            : 0.0;
        app.table = nullptr;
        const xroundtrips::Counts tripsAfter = xroundtrips::now();
        // The page at rest painted again whole (as after a scroll, or when
        // the window comes to the front), in own CPU time.
        Durations repaints;
        for (int i = 0; i < 20; ++i) {
            const qint64 before = threadCpuNs();
            page.repaint();
            repaints.values.push_back(threadCpuNs() - before);
        }
        QObject::disconnect(steps);
        QObject::disconnect(first);
        QObject::disconnect(scrollCount);
        if (!finished || page.getItemCount() != lines.size()) {
            std::printf("the page took %d of %d lines\n", page.getItemCount(), int(lines.size()));
            return 1;
        }
        std::vector<qint64> perLine;
        for (size_t i = 1; i < stepCpu.size(); ++i)
            perLine.push_back(stepCpu[i] - stepCpu[i - 1]);
        const size_t tail = std::max<size_t>(1, perLine.size() / 10);
        const std::pair<double, double> firstLine = meter.markedMs();
        const QByteArray firstText =
            QByteArray::number(firstLine.first, 'f', 1) + " / " + QByteArray::number(firstLine.second, 'f', 1);
        const QByteArray paintText = QByteArray::number(int(paints.values.size())) + " "
            + QByteArray::number(paints.percentileMs(0.5), 'f', 1) + " / "
            + QByteArray::number(paints.longestMs(), 'f', 1) + " / "
            + QByteArray::number(repaints.percentileMs(0.5), 'f', 1);
        const QByteArray waitedText = QByteArray::number(tripsAfter.waitedMs - tripsBefore.waitedMs, 'f', 1) + " / "
            + QByteArray::number(paintWaitedMs, 'f', 1);
        std::printf("  %6d %12.1f %12.1f %8d %8d %14.3f %14.3f %8d %9.1f %10.2f %10.2f %10.2f %15s %13s %21s %8.0f\n",
                    count, meter.wall.longestMs(), meter.own.longestMs(), meter.wall.over(20.0), meter.own.over(20.0),
                    medianMs(perLine), medianMs(std::vector<qint64>(perLine.end() - long(tail), perLine.end())),
                    scrolls, double(clock.elapsed()) / 1000.0,
                    double(tripsAfter.replyWaits - tripsBefore.replyWaits) / count,
                    double(tripsAfter.cursorQueries - tripsBefore.cursorQueries) / count,
                    double(paintWaits) / count, waitedText.constData(), firstText.constData(), paintText.constData(),
                    tableShare);
        std::fflush(stdout);
    }
    std::printf("\nX/line: waits for the X server per line (from the first line to 300 ms after the last);"
                " ptr/line: of these, the questions where the pointer is;\npaint/line: of these, the waits inside the"
                " window's paints (the backing store's, one per paint over what the server was last handed);\n"
                "X waited: the time all these waits took together, on the clock / of it inside paints;\n1st line: the stretch that placed the first line,"
                " on the clock / in own CPU time;\npaints: how often the window painted, the median and the longest"
                " paint in own CPU time,\nthen the median repaint of the whole page at rest;\ntable %%: the share of the table's rows a paint covered,"
                " on average\n");
    std::printf("goal: no stretch above 20 ms, the CPU time per line at the largest count as at the smallest, and"
                " no wait for the X server per line outside the paints\n(a paint waits once, as many lines as it shows)\n");
    page.CancelThumbThread();
    return 0;
}

const char kUsage[] =
    "usage: bench_gui_gaps [--view N] [--page N] [--folder F] [--offscreen]\n"
    "       bench_gui_gaps --lines 10,200,500 [--folder F] [--pointer-off] [--offscreen]\n"
    "The GUI thread's longest gaps and repaints while the thumbnail view shows N pictures\n"
    "(default 500) and the print page takes the first N of them (default 200); with --lines\n"
    "the print page alone takes each count of pictures in turn. Without a folder the pictures\n"
    "are generated in a temporary folder, removed at the end; a folder that holds JPEGs\n"
    "already is used as it is. --offscreen runs without the window system.\n";

} // namespace

int main(int argc, char** argv)
{
    if (bench::answeredHelp(argc, argv, kUsage))
        return 0;
    // The window system the program would use; without a display (or when
    // asked), none.
    bool offscreen = false;
    bool pointerOver = true;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--offscreen") == 0)
            offscreen = true;
        else if (qstrcmp(argv[i], "--pointer-off") == 0)
            pointerOver = false;
    }
    if (offscreen || (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
                      && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    // The page keeps its thumbnails and working copies in the data folder:
    // a temporary one.
    QTemporaryDir temp;
    bench::removeWhenStopped(temp.path());
    qputenv("XDG_DATA_HOME", QFile::encodeName(temp.path() + QStringLiteral("/data")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(temp.path() + QStringLiteral("/config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(temp.path() + QStringLiteral("/cache")));
    PaintTimingApp app(argc, argv);
    bench::printWithDecimalPoint();

    int viewCount = 500;
    int pageCount = 200;
    QList<int> lineCounts;
    QString folder = temp.path() + QStringLiteral("/pictures");
    QStringList args = app.arguments();
    args.removeAll(QStringLiteral("--offscreen"));
    args.removeAll(QStringLiteral("--pointer-off"));
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--view"))
            viewCount = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--page"))
            pageCount = std::max(1, args.at(i + 1).toInt());
        else if (args.at(i) == QLatin1String("--folder"))
            folder = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--lines")) {
            for (const QString& n : args.at(i + 1).split(QLatin1Char(',')))
                lineCounts << std::max(1, n.toInt());
        }
    }
    if (!lineCounts.isEmpty())
        return runLines(app, lineCounts, folder, pointerOver);
    const QStringList paths = bench::preparePictures(folder, viewCount);
    if (paths.isEmpty()) {
        std::printf("no pictures in %s\n", qPrintable(folder));
        return 1;
    }
    pageCount = std::min(pageCount, int(paths.size()));
    bench::warmFileCache(paths);

    // The panel with the shadow, repainted at every frame.
    QWidget window;
    window.resize(760, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* panel = new PicturePanel;
    panel->picture = bench::makePicture(7).scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    auto* shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(40);
    shadow->setOffset(8, 8);
    panel->setGraphicsEffect(shadow);
    layout->addWidget(panel);
    window.show();

    // The thumbnail view.
    QPluginLoader loader(benchpaths::pluginDir() + QStringLiteral("/vorschix"));
    auto* view = qobject_cast<VorschaubildInterface*>(loader.instance());
    if (!view) {
        std::printf("cannot load the view: %s\n", qPrintable(loader.errorString()));
        return 1;
    }
    QWidget* viewWidget = view->GetWidget();
    viewWidget->resize(640, 720);
    viewWidget->show();
    QObject* work = viewWidget->findChild<QObject*>(QStringLiteral("thumbnailWork"));
    if (!work) {
        std::printf("the view has no thumbnailWork\n");
        return 1;
    }
    ViewDone viewDone;
    QObject::connect(work, SIGNAL(windowDone()), &viewDone, SLOT(windowDone()));

    // The print-order page and its lines.
    BenchPreis preis;
    OrderWidget page;
    page.initialize(nullptr, &preis, QStringLiteral("BILD"), QString(), nullptr);
    page.resize(1000, 700);
    page.show();
    const QList<OrderItem> lines = pageLines(preis, paths, pageCount);
    const QString mediumThumbnails =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/MediumThumbnails");

    std::printf("%d pictures in the view, %d taken by the page, %d cores, global pool of %d threads\n",
                int(paths.size()), pageCount, QThread::idealThreadCount(),
                QThreadPool::globalInstance()->maxThreadCount());
    std::printf("\n  %-22s %9s %9s %9s %8s %8s %9s %13s\n", "(ms)", "longest", "99%", "median", ">20 ms", ">50 ms",
                ">100 ms", "global busy");

    // Nothing under way but the painting.
    GapMeter meter(panel);
    meter.start();
    runFor(1000);
    meter.stop();
    meter.start();
    runFor(3000);
    meter.stop();
    printMeter("painting only", meter);
    std::fflush(stdout);

    // The view's thumbnails and the page's intake at the same time.
    bool placed = false;
    QElapsedTimer clock;
    clock.start();
    meter.start();
    QMetaObject::invokeMethod(view->getObject(), "LeseVerzeichnisSlot", Qt::DirectConnection,
                              Q_ARG(QDir, QDir(folder)));
    QTimer::singleShot(0, &page, [&] {
        page.SlotGetOrderItem(lines);
        placed = true;
    });
    const bool finished = runUntil([&] { return viewDone.done && placed && countFiles(mediumThumbnails) >= pageCount; },
                                   600000);
    meter.stop();
    const qint64 workMs = clock.elapsed();
    printMeter("view and page at work", meter);
    if (!finished) {
        std::printf("the work did not end within 10 minutes (view %s, page %s, %d of %d medium thumbnails)\n",
                    viewDone.done ? "done" : "busy", placed ? "placed" : "placing", countFiles(mediumThumbnails),
                    pageCount);
        return 1;
    }
    std::printf("\nthe work took %.1f s; goal: no repaint and no gap above 20 ms while it runs\n",
                double(workMs) / 1000.0);
    std::printf("(global busy: the most threads of QThreadPool::globalInstance() seen busy at a tick)\n");

    page.CancelThumbThread();
    delete viewWidget;
    return 0;
}

#include "bench_gui_gaps.moc"
