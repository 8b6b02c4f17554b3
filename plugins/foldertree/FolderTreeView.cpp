/*
 * Keeps a tree as tall as the rows it currently shows. Inserted rows, expanding and collapsing all
 * restart three timers, and each timer runs correctSize() when it fires. That adds up the visible
 * row heights and pins the widget's height to the sum, so late rows are picked up by a later pass.
 */
#include "FolderTreeView.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QWheelEvent>

FolderTreeView::FolderTreeView(QWidget* parent)
    : QTreeView(parent)
{
    timerShort.setInterval(100);
    timerMiddle.setInterval(500);
    timerLate.setInterval(1500);
    connect(&timerShort, &QTimer::timeout, this, &FolderTreeView::TimerEndShort);
    connect(&timerMiddle, &QTimer::timeout, this, &FolderTreeView::TimerEndMiddle);
    connect(&timerLate, &QTimer::timeout, this, &FolderTreeView::TimerEndLate);
    connect(this, &QTreeView::expanded, this, &FolderTreeView::ExpandCollapseSlot);
    connect(this, &QTreeView::collapsed, this, &FolderTreeView::ExpandCollapseSlot);

    header()->hide();
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

QSize FolderTreeView::sizeHint() const
{
    return QSize(10, 10);
}

// The event is the panel's own resize, forwarded by FolderWidget, so the column follows the
// panel's width and not this view's: a 400 pixel panel gives a minimum of 383.
void FolderTreeView::resizeTreeEvent(QResizeEvent* event)
{
    if (event)
        header()->setMinimumSectionSize(event->size().width() - 17);
}

void FolderTreeView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // In a QFileSystemModel these columns hold size, type and date; column 0 with the name stays.
    for (int column = 1; column <= 3; ++column) {
        setColumnWidth(column, 0);
        setColumnHidden(column, true);
    }
    startTimers();
}

void FolderTreeView::wheelEvent(QWheelEvent* event)
{
    // Neither the tree nor the panel scrolls by the wheel over a tree.
    event->accept();
}

void FolderTreeView::ExpandCollapseSlot()
{
    startTimers();
}

void FolderTreeView::startTimers()
{
    // start() on a running timer begins its interval again, so a burst of insertions is measured
    // after the burst and not once per row.
    timerShort.start();
    timerMiddle.start();
    timerLate.start();
}

void FolderTreeView::TimerEndShort()
{
    // A QTimer repeats by default; stopping it here makes each start good for one correction.
    timerShort.stop();
    correctSize();
}

void FolderTreeView::TimerEndMiddle()
{
    timerMiddle.stop();
    correctSize();
}

void FolderTreeView::TimerEndLate()
{
    timerLate.stop();
    correctSize();
}

int FolderTreeView::expandedItemsCount(const QModelIndex& parent) const
{
    const QAbstractItemModel* m = model();
    if (!m)
        return 0;
    // With rows of 20 pixels, three top rows and two children below an expanded one give 5 * 20 =
    // 100. Collapsed children are not entered.
    int height = 0;
    const int rows = m->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex child = m->index(row, 0, parent);
        height += rowHeight(child);
        if (isExpanded(child))
            height += expandedItemsCount(child);
    }
    return height;
}

void FolderTreeView::correctSize()
{
    // Rows are laid out lazily; make sure their heights are known.
    executeDelayedItemsLayout();
    const int headerHeight = header()->isHidden() ? 0 : header()->height();
    const int height = expandedItemsCount(rootIndex()) + headerHeight + 4;
    // Equal minimum and maximum leave the layout no room to stretch or squeeze the tree.
    setMinimumHeight(height);
    setMaximumHeight(height);
    resizeColumnToContents(0);
    setMinimumWidth(columnWidth(0));
}
