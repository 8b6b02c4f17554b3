// The editor of one column of an order table (the quantity boxes): the
// cells of the column are painted by the column's delegate in the look of
// their editor, and a real editor is opened on one cell at a time, where the
// customer works: a press or a turn of the mouse wheel on the editor's place
// in the cell, a figure typed or the edit key (F2) pressed on the current
// row. The input that opened it is forwarded to it; Tab and Shift+Tab in it
// move it to the next / previous row's cell. The view opens no editor of its
// own, so no other cell of the table takes text. The column's look and the
// open editor follow the row's data.
//
// An editor widget on every row in view cost a round trip to the window
// system for every row that came into view: a widget shown under the mouse
// makes Qt ask where the mouse is and wait for the answer. The one editor
// open stays open while the table scrolls (Qt moves it with its row) and
// closes as Qt's own editors do, when the focus leaves it.
#pragma once

#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRect>

#include <functional>

class QTableView;

namespace pagesupport {

class ColumnEditor : public QObject
{
    Q_OBJECT

public:
    // Where, in a cell of the column, its editor sits (and its look is
    // painted).
    using EditorArea = std::function<QRect(const QRect& cell)>;

    // Looks after `column` of `view`, which has its model and the column's
    // delegate already; a child of the view.
    ColumnEditor(QTableView* view, int column, EditorArea editorArea);

    // The one of `view`, or null.
    static ColumnEditor* of(const QTableView* view);

    // Opens the editor of the column's cell in `row` (closing another one
    // open); the editor widget, or null when the row has none.
    QWidget* openEditor(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The cell of the column whose editor's place holds `pos` (in the
    // viewport), or an invalid index.
    QModelIndex editorCellAt(const QPoint& pos) const;
    bool mouseOnViewport(QEvent* event);
    bool keyOnView(QEvent* event);
    // Tab and Shift+Tab in the open editor `editor` move to the box of the
    // next / previous row.
    bool keyInEditor(QObject* editor, QEvent* event);
    // A change of the rows' data in other columns: the column's cells in
    // view are painted again and the open editor shows what its row holds.
    void followRowData(const QModelIndex& topLeft, const QModelIndex& bottomRight);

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
};

} // namespace pagesupport
