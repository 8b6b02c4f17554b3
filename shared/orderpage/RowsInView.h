// What an order table does for the rows the customer sees, at a cost that
// does not grow with the rows it holds and without asking the window system
// anything per row: the cells of one column (the quantity boxes) are painted
// by the column's delegate in the look of their editor, and a real editor is
// opened on one cell at a time, where the customer works: a press or a turn
// of the mouse wheel on the editor's place in the cell, a key typed while
// the cell is the current one. A request to show the newest row is carried
// out with the next turns of the event loop, at most once per interval.
//
// An editor widget on every row in view cost a round trip to the window
// system for every row that came into view: a widget shown under the mouse
// makes Qt ask where the mouse is and wait for the answer. So did every
// scroll, for the cell under the mouse, which these tables do not need. The
// one editor open stays open while the table scrolls (Qt moves it with its
// row) and closes as Qt's own editors do, when the focus leaves it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>
#include <QTimer>

#include <functional>

class QTableView;

namespace pagesupport {

class RowsInView : public QObject
{
    Q_OBJECT

public:
    // The shortest time between two scrolls to a requested row.
    static constexpr int kScrollIntervalMs = 100;

    // Where, in a cell of the column, its editor sits (and its look is
    // painted).
    using EditorArea = std::function<QRect(const QRect& cell)>;

    // Looks after `column` of `view`, which has its model and the column's
    // delegate already; a child of the view.
    RowsInView(QTableView* view, int column, EditorArea editorArea);

    // The one of `view`, or null.
    static RowsInView* of(const QTableView* view);

    // Shows the table's last row / the row of `index` (a later request
    // replaces an earlier one not yet carried out).
    void scrollToBottom();
    void scrollTo(const QModelIndex& index);

    // Opens the editor of the column's cell in `row` (closing another one
    // open); the editor widget, or null when the row has none.
    QWidget* openEditor(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleScroll();
    void scrollNow();
    // The cell of the column whose editor's place holds `pos` (in the
    // viewport), or an invalid index.
    QModelIndex editorCellAt(const QPoint& pos) const;
    bool mouseOnViewport(QEvent* event);
    bool keyOnView(QEvent* event);
    // Tab and Shift+Tab in the open editor `editor` move to the box of the
    // next / previous row.
    bool keyInEditor(QObject* editor, QEvent* event);
    void repaintColumn(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    QTableView* view;
    // The view's viewport: compared by this pointer, since the viewport
    // still sends events while the view is taken down (when the view is no
    // longer one to ask).
    QWidget* viewport;
    int column;
    EditorArea editorArea;
    // The editor's widget that takes the rest of a press begun on the
    // cell's painted look (the moves and the release reach the viewport).
    QPointer<QWidget> pressTarget;
    // The cell whose editor this object opened last.
    QPersistentModelIndex editing;
    QTimer scrollTimer;
    QElapsedTimer sinceScroll;
    bool toBottom = false;
    QPersistentModelIndex scrollTarget;
};

} // namespace pagesupport
