// What an order table does for the rows the customer sees, at a cost that
// does not grow with the rows it holds: the cell editors of one column (the
// quantity boxes) are open on the rows in view and a few around them, and
// closed on the others; a request to show the newest row is carried out
// with the next turns of the event loop, at most once per interval.
//
// A table of hundreds of rows with an editor widget on every row paid for
// every one of them at each new row: the view lays out and moves every
// editor whenever it lays out its rows or scrolls, and every scroll asks
// the window system where the mouse is. The editors here hold nothing of
// their own (a quantity box shows and writes its row's data), so one closed
// and opened again shows the same.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QTimer>

class QTableView;

namespace pagesupport {

class RowsInView : public QObject
{
    Q_OBJECT

public:
    // Rows beyond those in view, above and below, that keep their editors,
    // so that a step of the mouse wheel shows the next rows with theirs.
    static constexpr int kMargin = 3;
    // The shortest time between two scrolls to a requested row.
    static constexpr int kScrollIntervalMs = 100;

    // Looks after `column` of `view`, which has its model already; a child
    // of the view.
    RowsInView(QTableView* view, int column);

    // The one of `view`, or null.
    static RowsInView* of(const QTableView* view);

    // Shows the table's last row / the row of `index` (a later request
    // replaces an earlier one not yet carried out).
    void scrollToBottom();
    void scrollTo(const QModelIndex& index);

    // Opens and closes the editors now, for the rows in view at this moment
    // (otherwise it happens when the view scrolls, and at the next turn of
    // the event loop after rows come or go or the view changes its size).
    void updateEditors();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleEditors();
    void scheduleScroll();
    void scrollNow();
    bool holdsFocus(const QModelIndex& index) const;

    QTableView* view;
    // The view's viewport, watched for its size: compared by this pointer,
    // since the viewport still sends events while the view is taken down
    // (when the view is no longer one to ask).
    QWidget* viewport;
    int column;
    // The cells whose editors this object opened and keeps open.
    QList<QPersistentModelIndex> open;
    QTimer editorTimer;
    QTimer scrollTimer;
    QElapsedTimer sinceScroll;
    bool toBottom = false;
    QPersistentModelIndex scrollTarget;
};

} // namespace pagesupport
