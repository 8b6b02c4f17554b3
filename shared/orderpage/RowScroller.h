// Scrolls an order table to the row the page asks for: a request to show
// the newest row (or one row) is carried out with the next turns of the
// event loop, at most once per interval, so that lines placed together cost
// one scroll; while the customer holds the table's scroll bar the table
// stays where they hold it.
//
// At every step of its scroll bar Qt's view asks the window system where
// the mouse is, to find the cell under it anew; the rows of these tables
// look the same with the mouse over them, and following the new lines would
// ask at every scroll. The scroller does what else the view does at a step.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

class QTableView;

namespace pagesupport {

class RowScroller : public QObject
{
    Q_OBJECT

public:
    // The shortest time between two scrolls to a requested row.
    static constexpr int kScrollIntervalMs = 100;

    // Scrolls `view`, which has its model already; a child of the view.
    explicit RowScroller(QTableView* view);

    // The one of `view`, or null.
    static RowScroller* of(const QTableView* view);

    // Shows the table's last row / the row of `index` (a later request
    // replaces an earlier one not yet carried out).
    void scrollToBottom();
    void scrollTo(const QModelIndex& index);

private:
    void scheduleScroll();
    void scrollNow();

    QTableView* view;
    QTimer scrollTimer;
    QElapsedTimer sinceScroll;
    bool toBottom = false;
    QPersistentModelIndex scrollTarget;
};

} // namespace pagesupport
