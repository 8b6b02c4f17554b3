/*
 * Fills an icon list with the pictures of one folder, keeps their thumbnails and order marks
 * current, and hands pictures out by drag or by choice. LeseVerzeichnisSlot() requests a listing,
 * takeListing() collects its pieces, addListedRows() turns them into items and feeds the same
 * paths to the thumbnail queue, and applyThumbnail() puts the results into the items. The item
 * roles hold the state of each row: path, hash, unmarked pixmap and mark. A row number means the
 * same picture in the list and in the queue, so items may only be appended or cleared together
 * with the queue's job. Zero-interval timers join bursts of events into one step per pass of the
 * event loop.
 */
#include "Vorschix.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

#include "FolderListing.h"
#include "PictureHash.h"
#include "ThumbnailQueue.h"
#include "VorschixRoles.h"

using namespace vorschix;

namespace {

// The list hands dragged pictures over in the item format of the order tabs.
class ThumbList : public QListWidget
{
public:
    using QListWidget::QListWidget;

    // Called when the viewport changed its size.
    std::function<void()> onResize;

    // Lays the items out now rather than on the next event loop pass.
    void layoutNow() { executeDelayedItemsLayout(); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QListWidget::resizeEvent(event);
        // Empty until the constructor of the view sets it, so a resize before that does nothing.
        if (onResize)
            onResize();
    }

    QStringList mimeTypes() const override { return {QString::fromLatin1(kItemDataMimeType)}; }

    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override
    {
        // The items come in no promised order; sorting by row makes the drag follow the order on
        // screen.
        QList<QListWidgetItem*> ordered = items;
        std::sort(ordered.begin(), ordered.end(), [this](QListWidgetItem* a, QListWidgetItem* b) {
            return row(a) < row(b);
        });
        QList<QVariant> entries;
        for (QListWidgetItem* item : ordered) {
            const QString path = item->data(PathRole).toString();
            if (QFileInfo::exists(path))
                entries << makeItemDataEntry(path);
        }
        // With null data the item view starts no drag at all.
        if (entries.isEmpty())
            return nullptr; // nothing left to drag
        return createItemMimeData(entries);
    }
};

// Every thumbnail gets the same square place, portrait or landscape, so
// that the file name stands below it at the same height in every item.
class ThumbDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        // The base call comes first because it sets decorationSize from the size of the icon
        // itself; set before it, the square would be overwritten.
        QStyledItemDelegate::initStyleOption(option, index);
        if (option->features & QStyleOptionViewItem::HasDecoration)
            option->decorationSize = QSize(kThumbSize, kThumbSize);
    }
};

QPixmap placeholder(bool broken)
{
    // A 4:3 shape, like a landscape picture: a kThumbSize of 160 would give 160 x 120.
    QPixmap pixmap(kThumbSize, kThumbSize * 3 / 4);
    pixmap.fill(broken ? QColor(250, 225, 225) : QColor(235, 235, 235));
    QPainter painter(&pixmap);
    painter.setPen(QPen(broken ? QColor(190, 60, 60) : QColor(180, 180, 180), 2));
    // The 2 pixel pen is centred on its line, so the frame is drawn inwards to keep its whole
    // width in the pixmap: at a width of 160 the vertical lines lie at 1 and 158.
    painter.drawRect(pixmap.rect().adjusted(1, 1, -2, -2));
    if (broken) {
        painter.drawLine(pixmap.rect().topLeft() + QPoint(12, 12), pixmap.rect().bottomRight() - QPoint(12, 12));
        painter.drawLine(pixmap.rect().topRight() + QPoint(-12, 12), pixmap.rect().bottomLeft() + QPoint(12, -12));
    }
    return pixmap;
}

// The thumbnail with a green check in its lower right corner.
QPixmap withCheck(const QPixmap& base)
{
    // Painting detaches this copy from the shared pixel data, so the base kept in BasePixmapRole
    // stays unmarked and the check can be taken away again later.
    QPixmap pixmap = base;
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The circle takes a quarter of the shorter side, but at least 18 pixels. For a 160 x 120
    // thumbnail d is 30 and the circle starts at (127, 87), 3 pixels from the right and lower
    // edges.
    const int d = std::max(18, std::min(pixmap.width(), pixmap.height()) / 4);
    const QRectF circle(pixmap.width() - d - 3, pixmap.height() - d - 3, d, d);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(QColor(40, 160, 70));
    painter.drawEllipse(circle);
    QPainterPath check;
    check.moveTo(circle.left() + d * 0.25, circle.top() + d * 0.52);
    check.lineTo(circle.left() + d * 0.43, circle.top() + d * 0.70);
    check.lineTo(circle.left() + d * 0.76, circle.top() + d * 0.32);
    painter.setPen(QPen(Qt::white, std::max(2.0, d / 8.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(check);
    return pixmap;
}

} // namespace

Vorschix::Vorschix(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("vorschix"));

    m_folderLabel = new QLabel(this);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    // Plain text, so that a folder name that looks like markup is shown as it is.
    m_folderLabel->setTextFormat(Qt::PlainText);
    m_folderLabel->setText(tr("Bitte wählen Sie einen Ordner."));

    // Drawn once and shared by the rows; both must exist before the first row is added.
    m_waiting = placeholder(false);
    m_broken = placeholder(true);

    auto* list = new ThumbList(this);
    m_list = list;
    m_list->setObjectName(QStringLiteral("thumbnailList"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setMovement(QListView::Static);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setUniformItemSizes(true);
    m_list->setWordWrap(true);
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setIconSize(QSize(kThumbSize, kThumbSize));
    m_list->setGridSize(QSize(kThumbSize + 24, kThumbSize + 40));
    m_list->setSpacing(4);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setItemDelegate(new ThumbDelegate(m_list));

    m_chooseButton = new QPushButton(tr("Auswahl übernehmen"), this);
    m_chooseButton->setObjectName(QStringLiteral("chooseButton"));
    m_chooseButton->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    buttons->addWidget(m_chooseButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    layout->addWidget(m_folderLabel);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    // Only child objects are senders here: the main window removes every
    // connection whose sender is this object before each editor start.
    connect(m_chooseButton, &QPushButton::clicked, m_list, [this] { chooseSelection(); });
    connect(m_list, &QListWidget::itemActivated, m_list, [this] { chooseSelection(); });
    connect(m_list, &QListWidget::itemSelectionChanged, m_list,
            [this] { m_chooseButton->setEnabled(!m_list->selectedItems().isEmpty()); });

    // Thumbnails on the picture pool; what is visible is made first.
    m_queue = new ThumbnailQueue(this);
    connect(m_queue, &ThumbnailQueue::thumbnailMade, m_queue,
            [this](int row, const QString& path, const QByteArray& hash, const QImage& image) {
                applyThumbnail(row, path, hash, image);
            });
    // Scrolling, new rows and resizing only arm this timer, so many changes in one pass lead to a
    // single visibleRowsMoved(). It also avoids re-entry: the layout forced in visibleRows() can
    // itself change the scroll bar range, which then merely arms the timer again.
    m_visibleTimer = new QTimer(m_list);
    m_visibleTimer->setSingleShot(true);
    m_visibleTimer->setInterval(0);
    connect(m_visibleTimer, &QTimer::timeout, m_list, [this] { visibleRowsMoved(); });
    // The overload without arguments is chosen on purpose: start(int) would take the scroll
    // position as the interval.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, m_visibleTimer, qOverload<>(&QTimer::start));
    connect(m_list->verticalScrollBar(), &QScrollBar::rangeChanged, m_visibleTimer, qOverload<>(&QTimer::start));
    list->onResize = [this] { m_visibleTimer->start(); };

    // The folder is read beside the GUI thread; its rows are added one
    // portion per pass of the event loop.
    m_listing = new FolderListing(this);
    connect(m_listing, &FolderListing::listed, m_list,
            [this](quint64 request, int state, const QStringList& paths, bool last) {
                takeListing(request, state, paths, last);
            });
    m_rowsTimer = new QTimer(m_list);
    m_rowsTimer->setSingleShot(true);
    m_rowsTimer->setInterval(0);
    connect(m_rowsTimer, &QTimer::timeout, m_list, [this] { addListedRows(); });
}

Vorschix::~Vorschix()
{
    // Done here while the members still exist: the queue and the list are child objects and are
    // deleted only later, by the base class. After CloseEvent() the wait for the tasks returns at
    // once, as none is left.
    stopListing();
    stopThumbnails();
}

void Vorschix::CloseEvent(QCloseEvent* event)
{
    Q_UNUSED(event); // the main window decides about the event itself
    stopListing();
    stopThumbnails();
}

QObject* Vorschix::getObject()
{
    return this;
}

QWidget* Vorschix::GetWidget()
{
    return this;
}

// Cancelling has to come before waiting: a task of a live job queues a successor while pictures
// are waiting, so the wait would otherwise last for the whole window.
void Vorschix::stopThumbnails()
{
    // Only on closing: a task ends after its picture, so this is short.
    m_queue->cancel();
    m_queue->waitForDone();
}

// Resets the listing state as a whole. m_added is an index into m_listed and must go back to 0
// with it, and with the timer stopped no pass can add rows of the old folder to the new one.
void Vorschix::stopListing()
{
    m_listing->cancel();
    m_request = 0;
    m_rowsTimer->stop();
    m_listed.clear();
    m_added = 0;
    m_listingEnded = false;
}

void Vorschix::LeseVerzeichnisSlot(QDir dir)
{
    // The tasks of the folder shown before end after their picture; nothing
    // is waited for here, their results are dropped. So are the pieces of
    // its listing still to come.
    stopListing();
    m_queue->cancel();
    // Makes the first portion of the new folder call start(); append() on the cancelled job would
    // be ignored.
    m_queueStarted = false;
    m_list->clear();
    m_folder = dir.absolutePath();
    const QString folder = QDir::toNativeSeparators(m_folder);
    m_folderLabel->setText(folder);
    m_folderLabel->setToolTip(folder);
    // takeListing() accepts only pieces that carry this number, so a piece can be used only after
    // the assignment here.
    m_request = m_listing->list(m_folder);
}

void Vorschix::takeListing(quint64 request, int state, const QStringList& paths, bool last)
{
    if (request != m_request)
        return; // a folder left meanwhile
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (state == FolderMissing) {
        // The listing has ended, so later pieces with its number no longer match and are ignored.
        m_request = 0;
        m_folderLabel->setText(tr("Ordner nicht gefunden: %1").arg(folder));
        emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("folder not found: ") + m_folder);
        return;
    }
    if (state == FolderUnreadable) {
        m_request = 0;
        m_folderLabel->setText(tr("%1 – Ordner kann nicht gelesen werden").arg(folder));
        m_folderLabel->setToolTip(folder);
        emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("folder not readable: ") + m_folder);
        return;
    }
    // An empty last piece matters too: the pass started below then adds no row, but it tells the
    // queue that nothing follows and writes the final status.
    m_listed += paths;
    m_listingEnded = last;
    // Pieces that arrived together are still added one portion per pass.
    if (!m_rowsTimer->isActive())
        m_rowsTimer->start();
}

// Takes up to kRowsPerPass paths from m_listed. If 150 paths arrive in one last piece, three
// passes add 64, 64 and 22 rows; the first calls start(), the others append(), and `more` is true,
// true and false.
void Vorschix::addListedRows()
{
    const int end = std::min(int(m_listed.size()), m_added + kRowsPerPass);
    QStringList paths;
    paths.reserve(end - m_added);
    const QIcon waiting(m_waiting);
    for (; m_added < end; ++m_added) {
        const QString& path = m_listed.at(m_added);
        auto* item = new QListWidgetItem(QFileInfo(path).fileName());
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setData(PathRole, path);
        item->setData(ThumbStateRole, ThumbPending);
        item->setData(MarkedRole, false);
        item->setData(BasePixmapRole, m_waiting);
        item->setIcon(waiting);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        m_list->addItem(item);
        // The hash is not known before the thumbnail is made, so only the path can match here.
        // Other rows already have the right icon and need no updateMark().
        if (isInOrder(path, QByteArray()))
            updateMark(item);
        paths << path;
    }
    const bool rest = m_added < m_listed.size();
    const bool more = rest || !m_listingEnded;
    // The job starts with the first rows that exist, after they are in the list, because
    // visibleRows() needs their places. Later passes go to append() even without paths, since
    // `more` turning false is what lets the queue report its window done.
    if (!m_queueStarted && !paths.isEmpty()) {
        const QPair<int, int> visible = visibleRows();
        m_queue->start(paths, visible.first, visible.second, more);
        m_queueStarted = true;
    } else if (m_queueStarted) {
        m_queue->append(paths, more);
    }
    if (rest) {
        // Back to the event loop before the next portion, so input and painting get their turn.
        m_rowsTimer->start();
    } else if (m_listingEnded) {
        m_request = 0;
        m_listed.clear();
        m_added = 0;
        updateStatus();
    }
}

QPair<int, int> Vorschix::visibleRows() const
{
    const int count = m_list->count();
    // Items just added have no valid place until the delayed layout has run. The cast holds
    // because the constructor always creates m_list as a ThumbList.
    static_cast<ThumbList*>(m_list)->layoutNow();
    const QRect viewport = m_list->viewport()->rect();
    auto rectOf = [this](int row) { return m_list->visualItemRect(m_list->item(row)); };
    if (count == 0 || viewport.isEmpty() || !rectOf(0).isValid())
        return qMakePair(0, 0);
    // Rows run left to right and wrap, so their tops never decrease.
    int lo = 0;
    int hi = count;
    while (lo < hi) { // first row that reaches into the viewport
        const int mid = (lo + hi) / 2;
        if (rectOf(mid).bottom() < viewport.top())
            lo = mid + 1;
        else
            hi = mid;
    }
    // The search ends at count when all rows lie above the viewport; the last row is taken then.
    const int first = std::min(lo, count - 1);
    lo = first;
    hi = count;
    while (lo < hi) { // first row below the viewport
        const int mid = (lo + hi) / 2;
        if (rectOf(mid).top() <= viewport.bottom())
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo is the first row below the viewport, so the last visible one is lo - 1, but never less
    // than first.
    return qMakePair(first, std::max(first, lo - 1));
}

void Vorschix::visibleRowsMoved()
{
    if (m_list->count() == 0)
        return;
    const QPair<int, int> visible = visibleRows();
    const QList<int> dropped = m_queue->setVisibleRows(visible.first, visible.second);
    // Replacing the pixmap and the icon gives up the made thumbnail. HashRole stays, so a row
    // marked by its hash keeps its check on the placeholder.
    for (int row : dropped) {
        QListWidgetItem* item = m_list->item(row);
        if (!item)
            continue;
        item->setData(ThumbStateRole, ThumbPending);
        item->setData(BasePixmapRole, m_waiting);
        updateMark(item);
    }
}

void Vorschix::applyThumbnail(int row, const QString& path, const QByteArray& hash, const QImage& image)
{
    // The row may be gone or may hold another picture by now, so the path decides whether the
    // result still belongs here.
    QListWidgetItem* item = m_list->item(row);
    if (!item || item->data(PathRole).toString() != path)
        return;
    item->setData(HashRole, hash);
    if (image.isNull()) {
        item->setData(ThumbStateRole, ThumbUnreadable);
        item->setData(BasePixmapRole, m_broken);
        item->setToolTip(tr("%1\nDas Bild kann nicht gelesen werden.").arg(QDir::toNativeSeparators(path)));
        emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("picture not readable: ") + path);
    } else {
        item->setData(ThumbStateRole, ThumbReady);
        item->setData(BasePixmapRole, QPixmap::fromImage(image));
    }
    // Comes last because it reads the hash and the pixmap set above; a picture known to the order
    // only by its hash gets its check here.
    updateMark(item);
}

void Vorschix::updateMarks()
{
    // Only the rows whose mark changes get a new icon.
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem* item = m_list->item(row);
        const bool marked = isInOrder(item->data(PathRole).toString(), item->data(HashRole).toByteArray());
        if (marked != item->data(MarkedRole).toBool())
            updateMark(item);
    }
}

// An empty hash means that none is known yet and never counts as a match. Paths match only when
// spelled exactly alike.
bool Vorschix::isInOrder(const QString& path, const QByteArray& hash) const
{
    return m_orderPaths.contains(path) || (!hash.isEmpty() && m_orderHashes.contains(hash));
}

void Vorschix::updateMark(QListWidgetItem* item)
{
    const QString path = item->data(PathRole).toString();
    const QByteArray hash = item->data(HashRole).toByteArray();
    const bool marked = isInOrder(path, hash);
    const QPixmap base = item->data(BasePixmapRole).value<QPixmap>();
    item->setData(MarkedRole, marked);
    item->setIcon(QIcon(marked ? withCheck(base) : base));
}

void Vorschix::AddOrderItem(QString text)
{
    if (text.isEmpty())
        return;
    // The text goes into one of two sets, depending on its form; paths are made absolute to
    // compare with the listed ones. The sets keep no count, so a single removal undoes repeated
    // additions, and they outlast a change of folder.
    if (isValidPictureHash(text))
        m_orderHashes.insert(text.toLatin1());
    else
        m_orderPaths.insert(QFileInfo(text).absoluteFilePath());
    updateMarks();
}

void Vorschix::RemoveOrderItem(QString text)
{
    if (text.isEmpty())
        return;
    // Sorted the same way as in AddOrderItem(). A picture added both by path and by hash stays
    // marked until both are removed.
    if (isValidPictureHash(text))
        m_orderHashes.remove(text.toLatin1());
    else
        m_orderPaths.remove(QFileInfo(text).absoluteFilePath());
    updateMarks();
}

void Vorschix::chooseSelection()
{
    QList<QListWidgetItem*> selected = m_list->selectedItems();
    // As for dragging, the pictures are handed over in row order, not in the order of selection.
    std::sort(selected.begin(), selected.end(),
              [this](QListWidgetItem* a, QListWidgetItem* b) { return m_list->row(a) < m_list->row(b); });
    QList<QVariant> entries;
    for (QListWidgetItem* item : selected) {
        const QString path = item->data(PathRole).toString();
        if (!QFileInfo::exists(path)) {
            emit SendDebugLog(QStringLiteral("vorschix"), QStringLiteral("picture vanished: ") + path);
            continue;
        }
        // Hashed now: a file touched since the folder was read gets its new hash.
        entries << makeItemDataEntry(path);
    }
    if (entries.isEmpty())
        return;
    // The receivers read the data during the call and do not keep it.
    std::unique_ptr<QMimeData> mime(createItemMimeData(entries));
    // The data is deleted when this method returns, so receivers must be connected directly; a
    // queued call would get a dangling pointer.
    emit SendSelection(mime.get());
}

void Vorschix::updateStatus()
{
    const QString folder = QDir::toNativeSeparators(m_folder);
    if (m_list->count() == 0)
        m_folderLabel->setText(tr("%1 – keine Bilder").arg(folder));
    else
        m_folderLabel->setText(tr("%1 – %n Bild(er)", nullptr, m_list->count()).arg(folder));
    m_folderLabel->setToolTip(folder);
}
