// How the print-order page and the photo-book page take pictures in: the
// picture folders of the data folder, the background task that makes the
// thumbnails ahead of the rows, the thumbnail and working copy of every
// picture placed, and the one message after an intake that names the
// pictures that could not be taken and why (a full disk, a picture that is
// not there any more, or one that cannot be read). Both pages hold one
// intake and place their rows through it, so whatever it tells the
// customer reaches both.
#pragma once

#include "OrderItem.h"
#include "OrderItemModel.h"
#include "PaintPacer.h"
#include "WorkingCopies.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDevice>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

class PictureIntake
{
public:
    PictureIntake() = default;
    // Stops every thumbnail task and waits for it.
    ~PictureIntake();
    PictureIntake(const PictureIntake&) = delete;
    PictureIntake& operator=(const PictureIntake&) = delete;

    // Makes "SmallThumbnails", "MediumThumbnails" and "Images" in the data
    // folder where they are missing, and keeps them.
    void openFolders();
    const QDir& imagesDir() const { return images; }

    // A list of new lines for `page` (the pages' SlotGetOrderItem): the strip
    // shows the cart button row and the range 0 to their number, the page
    // sends "SlotGetOrderItem" with that number to the debug log, the lines
    // are made fit to be stored (prepareLines with the ids of the page's
    // tables) and placed (placeAll).
    template <typename Page>
    void receive(Page* page, QList<OrderItem> items)
    {
        const int total = int(items.size());
        page->progressBarUpdate(0, 0, total);
        emit page->SendDebugLog(QStringLiteral("SlotGetOrderItem"), QString::number(total));
        QSet<unsigned int> usedIds;
        for (const OrderItemModel* model : page->template findChildren<OrderItemModel*>())
            usedIds.unite(model->usedLineIds());
        prepareLines(&items, usedIds);
        placeAll(page, items);
    }

    // Lines as they come in, from the article dialog or an order file: a
    // hash that cannot name a file is made anew from the picture, and a line
    // id that `usedIds` or an earlier line of the list holds is drawn anew,
    // so that no two lines of an order are mistaken for each other.
    static void prepareLines(QList<OrderItem>* items, QSet<unsigned int> usedIds);

    // A change of format (the pages' FormatWechselSlot) whose dialog has
    // rewritten the line of `row` of `model`, or every line when `row` is
    // below 0: the lines are taken out and placed again through the page's
    // AddToTableView, so that each lands in the table of its article and
    // surface. One line goes back to its row number (the whole table keeps
    // its order, appended); a table left empty is removed first. A row the
    // model does not have changes nothing.
    template <typename Page>
    void placeAgain(Page* page, OrderItemModel* model, int row)
    {
        if (row >= model->rowCount())
            return;
        QList<OrderItem> lines;
        const auto takeOut = [&](int r) {
            lines.append(page->lineAt(model, r));
            model->removeRow(r);
            page->GenerateTapText(model);
        };
        if (row >= 0)
            takeOut(row);
        while (row < 0 && model->rowCount() > 0)
            takeOut(0);
        if (model->rowCount() == 0)
            page->removeTabOf(model);
        for (const OrderItem& line : qAsConst(lines))
            page->AddToTableView(line, row < 0 ? -1 : row);
        reportNotTaken(page);
    }

    // Places the items on `page` one after another: for each the page's
    // AddToTableView (appended) and progressBarUpdate(0, placed so far,
    // total), letting the event loop run after each, until all are placed
    // or the intake is stopped. Then reports what was not taken.
    //
    // What placing a picture costs (its thumbnail decoded from the whole
    // picture, its working copy written) is done on the picture pool, a
    // few pictures ahead of the one placed; the page waits for a picture
    // with the event loop running, so that the window answers throughout,
    // and places it with what was made (see take()).
    template <typename Page>
    void placeAll(Page* page, const QList<OrderItem>& items)
    {
        running.store(true, std::memory_order_release);
        // The window paints the lines that come within one interval
        // together, not after every line (each paint waits for the window
        // system), and the first line apart from its paint.
        std::optional<pagesupport::PaintPacer> pacer(std::in_place, page);
        // Their working copies are the page's from before they are made.
        QStringList names;
        for (const OrderItem& item : items) {
            names.append(item.Hash + QStringLiteral(".jpg"));
            ++placing[names.last()];
        }
        Lookahead ahead(this, items);
        const int total = int(items.size());
        if (total > 0 && workAhead.make) {
            // While the first picture is prepared, and in a turn of the
            // event loop of its own.
            ahead.startUpTo(0);
            QCoreApplication::processEvents();
            if (isRunning())
                workAhead.make(items.first());
        }
        for (int placed = 1; placed <= total && isRunning(); ++placed) {
            if (!ahead.await(placed - 1))
                break;
            handed = ahead.take(placed - 1);
            page->AddToTableView(items.at(placed - 1), -1);
            handed.reset();
            page->progressBarUpdate(0, placed, total);
            QCoreApplication::processEvents();
        }
        for (const QString& name : std::as_const(names)) {
            if (--placing[name] <= 0)
                placing.remove(name);
        }
        // A picture made ahead but not placed (the intake was stopped, or
        // the page did not take it) leaves a working copy nothing names.
        workingcopies::release(names);
        if (workAhead.drop)
            workAhead.drop();
        // Painted at the next turn, also under the report's box.
        pacer.reset();
        reportNotTaken(page);
    }

    // What a page makes ahead of the first line of placeAll while its
    // picture is prepared (`make`, given the line; in a turn of the event
    // loop of its own, so that placing the line costs the window less),
    // and what it drops of it when the lines are placed (`drop`: whatever
    // was made and not used). Unset, nothing is made ahead.
    struct WorkAhead
    {
        std::function<void(const OrderItem&)> make;
        std::function<void()> drop;
    };
    void setWorkAhead(WorkAhead work) { workAhead = std::move(work); }

    // The working copies (file names in "Images") that the rows of `page`
    // and the pictures being placed on it use.
    template <typename Page>
    QStringList workingCopiesInUse(const Page* page) const
    {
        QStringList names = placing.keys();
        for (OrderItemModel* model : page->template findChildren<OrderItemModel*>())
            names.append(model->workingCopies());
        return names;
    }
    // Of names, those the rows of `page` and the pictures being placed on
    // it use; the cost does not grow with the rows.
    template <typename Page>
    QStringList workingCopiesUsedOf(const Page* page, const QStringList& names) const
    {
        const QList<OrderItemModel*> models = page->template findChildren<OrderItemModel*>();
        QStringList used;
        for (const QString& name : names) {
            bool uses = placing.contains(name);
            for (int i = 0; !uses && i < models.size(); ++i)
                uses = models.at(i)->usesWorkingCopy(name);
            if (uses)
                used.append(name);
        }
        return used;
    }

    // Starts a task that makes the medium thumbnails of the items that have
    // none yet; every task is kept until stop() has awaited it.
    void startThumbnails(const QList<OrderItem>& items);
    // A thumbnail task's work (on the calling thread); ends early when the
    // intake is stopped.
    void makeThumbnails(const QList<OrderItem>& items) const;
    // True from startThumbnails until stop.
    bool isRunning() const { return running.load(std::memory_order_acquire); }
    // Ends the thumbnail tasks and the placing loop before their next
    // picture, and waits for every task.
    void stop();

    // The picture's thumbnail (the medium one, made now when missing, else
    // the small one) in *pixmap and the line with its working copy made in
    // *line. False when either cannot be made: the picture is then noted
    // for the next report, with the cause.
    bool take(const OrderItem& item, QPixmap* pixmap, OrderItem* line);

    // One warning naming every picture not taken since the last report,
    // grouped by cause; nothing when every picture was taken.
    void reportNotTaken(QWidget* parent);

    // Where a test watches every preparation of a picture (its thumbnail
    // and working copy made or found): called on the thread it runs on.
    using PreparationWatch = std::function<void()>;
    static void setPreparationWatch(PreparationWatch watch);

private:
    // What take() needs of a picture, made on any thread: its thumbnail
    // (scaled to where the rows draw it) and its line with the working copy.
    struct Prepared
    {
        unsigned int id = 0;
        QString hash;
        bool thumbnail = false; // made or found; `image` holds it
        QImage image;
        OrderItem line{QList<ArtikelStruct>()};
        bool copied = false; // the working copy is there
        QFileDevice::FileError writeError = QFileDevice::NoError;
        bool missing = false; // nothing was at the picture's path when it was read
    };
    // The data folders' paths, and the largest size (in the screens'
    // pixels) in which the rows draw a thumbnail, for work on other threads.
    struct Folders
    {
        QString small;
        QString medium;
        QString images;
        QSize thumbnailBox;
        qreal pixelRatio = 1.0;
    };
    static Prepared prepare(const OrderItem& item, const Folders& folders);
    Folders folders() const;

    // The preparation of the pictures of one placeAll, a few ahead of the
    // one placed. Its tasks are among those stop() waits for.
    class Lookahead
    {
    public:
        Lookahead(PictureIntake* intake, const QList<OrderItem>& items);
        ~Lookahead();
        // Waits, with the event loop running, until the picture at index is
        // prepared; false when the intake was stopped meanwhile.
        bool await(int index);
        // The prepared picture at index (after await()).
        Prepared take(int index);
        // Starts the preparation of the pictures from index to a few ahead
        // (those not started yet).
        void startUpTo(int index);

    private:

        PictureIntake* intake;
        QList<OrderItem> items;
        Folders folders;
        QList<QFuture<Prepared>> futures; // by index; an invalid one not started
        int depth;
    };

    // Why a picture was not taken, as the report groups it.
    enum class NotTaken {
        Unreadable, // there, and damaged, too large or no picture
        Missing, // nothing was at its path when it was read
        DiskFull, // its thumbnail or working copy did not fit on the data folder's disk
    };
    void noteNotTaken(const OrderItem& item, NotTaken cause);
    // Drops the ended tasks from those stop() waits for.
    void forgetEndedTasks();

    QDir smallThumbnails;
    QDir mediumThumbnails;
    QDir images;
    std::atomic_bool running{false};
    QList<QFuture<void>> tasks;
    // What placeAll prepared of the picture it hands to the page, for take().
    std::optional<Prepared> handed;
    WorkAhead workAhead;
    // The working copies of the pictures placeAll is placing: file name ->
    // pictures of that name being placed.
    QHash<QString, int> placing;
    // Pictures named in a report, each once, in the order they came.
    struct Named
    {
        QStringList names;
        QSet<QString> seen;
        void add(const QString& name)
        {
            if (!seen.contains(name)) {
                seen.insert(name);
                names.append(name);
            }
        }
    };
    Named notTaken;
    // Pictures not taken because they are not there any more.
    Named notTakenMissing;
    // Pictures not taken because the data folder's disk is full.
    Named notTakenDiskFull;
};
