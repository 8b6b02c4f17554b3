#include "RowsInView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace pagesupport {

RowsInView::RowsInView(QTableView* view, int column)
    : QObject(view)
    , view(view)
    , viewport(view->viewport())
    , column(column)
{
    editorTimer.setSingleShot(true);
    editorTimer.setInterval(0);
    connect(&editorTimer, &QTimer::timeout, this, &RowsInView::updateEditors);
    scrollTimer.setSingleShot(true);
    connect(&scrollTimer, &QTimer::timeout, this, &RowsInView::scrollNow);

    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &RowsInView::scheduleEditors);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &RowsInView::scheduleEditors);
        connect(model, &QAbstractItemModel::rowsMoved, this, &RowsInView::scheduleEditors);
        connect(model, &QAbstractItemModel::modelReset, this, &RowsInView::scheduleEditors);
        connect(model, &QAbstractItemModel::layoutChanged, this, &RowsInView::scheduleEditors);
    }
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &RowsInView::scheduleEditors);
    connect(view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RowsInView::scheduleEditors);
    // A table shown for the first time, or higher than before, has more
    // rows in view.
    viewport->installEventFilter(this);
    scheduleEditors();
}

RowsInView* RowsInView::of(const QTableView* view)
{
    return view ? view->findChild<RowsInView*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool RowsInView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        scheduleEditors();
    return QObject::eventFilter(watched, event);
}

void RowsInView::scheduleEditors()
{
    if (!editorTimer.isActive())
        editorTimer.start();
}

bool RowsInView::holdsFocus(const QModelIndex& index) const
{
    const QWidget* editor = view->indexWidget(index);
    const QWidget* focus = QApplication::focusWidget();
    return editor && focus && (editor == focus || editor->isAncestorOf(focus));
}

void RowsInView::updateEditors()
{
    editorTimer.stop();
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QModelIndex root = view->rootIndex();
    const int rows = model->rowCount(root);
    // The rows in view: from the one at the top edge of the viewport to the
    // one at its bottom edge (or the last row, when the rows end above it).
    int first = 0;
    int last = -1;
    if (rows > 0) {
        first = view->rowAt(0);
        if (first < 0) {
            // The view is between its rows and its layout (a scroll bar
            // moved while the rows change): again once it is laid out.
            scheduleEditors();
            return;
        }
        const int height = view->viewport()->height();
        last = view->rowAt(height - 1);
        if (last < 0)
            last = std::min(rows - 1, first + height / std::max(1, view->rowHeight(first)));
        first = std::max(0, first - kMargin);
        last = std::min(rows - 1, last + kMargin);
    }

    // Editors of rows gone out of view close, except the one being typed in.
    QList<QPersistentModelIndex> kept;
    for (const QPersistentModelIndex& index : qAsConst(open)) {
        // The view closed the editor of a removed row itself.
        if (!index.isValid() || !view->isPersistentEditorOpen(index))
            continue;
        if ((index.row() < first || index.row() > last) && !holdsFocus(index)) {
            view->closePersistentEditor(index);
            continue;
        }
        kept.append(index);
    }
    open = kept;

    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, column, root);
        if (view->isPersistentEditorOpen(index))
            continue;
        view->openPersistentEditor(index);
        open.append(index);
    }
}

void RowsInView::scrollToBottom()
{
    toBottom = true;
    scrollTarget = QPersistentModelIndex();
    scheduleScroll();
}

void RowsInView::scrollTo(const QModelIndex& index)
{
    toBottom = false;
    scrollTarget = index;
    scheduleScroll();
}

void RowsInView::scheduleScroll()
{
    if (scrollTimer.isActive())
        return;
    // The first request after a quiet while is carried out at the next
    // turn; those that follow it closely wait for the interval's end.
    const qint64 since = sinceScroll.isValid() ? sinceScroll.elapsed() : qint64(kScrollIntervalMs);
    scrollTimer.start(int(std::max<qint64>(0, kScrollIntervalMs - since)));
}

void RowsInView::scrollNow()
{
    sinceScroll.start();
    if (toBottom)
        view->scrollToBottom();
    else if (scrollTarget.isValid())
        view->scrollTo(scrollTarget);
    toBottom = false;
    scrollTarget = QPersistentModelIndex();
}

} // namespace pagesupport
