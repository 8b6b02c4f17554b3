#include "ColumnEditor.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemModel>
#include <QAbstractSpinBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTableView>
#include <QWheelEvent>

#include <algorithm>

namespace pagesupport {

namespace {

// The key that starts an edit of the current cell in Qt's views.
bool isEditKey(const QKeyEvent* key)
{
    if (key->modifiers() & ~Qt::KeypadModifier)
        return false;
#ifdef Q_OS_MACOS
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
#else
    return key->key() == Qt::Key_F2;
#endif
}

} // namespace

ColumnEditor::ColumnEditor(QTableView* view, int column, EditorArea editorArea)
    : QObject(view)
    , view(view)
    , viewport(view->viewport())
    , column(column)
    , editorArea(std::move(editorArea))
{
    // Every editor of the table is opened here, and only the column's: the
    // view opens none by its own ways (the edit key, a double click, a key
    // typed), which would pass by the handling of Tab below and open cells
    // that take no text.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The column's look is painted from the row's data, which may change
    // in another column of the row.
    if (QAbstractItemModel* model = view->model())
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnEditor::followRowData);
    viewport->installEventFilter(this);
    view->installEventFilter(this);
}

ColumnEditor* ColumnEditor::of(const QTableView* view)
{
    return view ? view->findChild<ColumnEditor*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool ColumnEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewport)
        return mouseOnViewport(event);
    if (watched == view && event->type() == QEvent::KeyPress)
        return keyOnView(event);
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && watched != view)
        return keyInEditor(watched, event);
    return QObject::eventFilter(watched, event);
}

QModelIndex ColumnEditor::editorCellAt(const QPoint& pos) const
{
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid() || index.column() != column)
        return QModelIndex();
    return editorArea(view->visualRect(index)).contains(pos) ? index : QModelIndex();
}

QWidget* ColumnEditor::openEditor(int row)
{
    QAbstractItemModel* model = view->model();
    if (!model || row < 0 || row >= model->rowCount(view->rootIndex()))
        return nullptr;
    const QModelIndex index = model->index(row, column, view->rootIndex());
    if (QWidget* open = view->indexWidget(index))
        return open;
    // One editor at a time: the view starts no edit while another runs.
    QList<QPersistentModelIndex> others{editing};
    for (QWidget* child : viewport->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        others.append(view->indexAt(child->geometry().center()));
    for (const QPersistentModelIndex& other : others) {
        QWidget* editor = other.isValid() ? view->indexWidget(other) : nullptr;
        QAbstractItemDelegate* delegate = editor ? view->itemDelegateForIndex(other) : nullptr;
        if (delegate)
            emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
    editing = index;
    // The view's current cell is the one the customer works in: Qt's keys
    // on the view (and the delegate's) move on from it. Becoming current
    // scrolls no row: a press stays on the place it was made.
    if (QItemSelectionModel* selection = view->selectionModel()) {
        const bool autoScroll = view->hasAutoScroll();
        view->setAutoScroll(false);
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        view->setAutoScroll(autoScroll);
    }
    view->edit(index);
    QWidget* editor = view->indexWidget(index);
    // Ahead of the delegate's own filter, which would move on to the next
    // cell of the row (one without a box).
    if (editor)
        editor->installEventFilter(this);
    return editor;
}

bool ColumnEditor::keyInEditor(QObject* editor, QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers others = key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    const bool back = key->key() == Qt::Key_Backtab
        || (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier));
    if ((key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) || others != Qt::NoModifier)
        return false;
    if (!editing.isValid() || view->indexWidget(editing) != editor)
        return false;
    QAbstractItemModel* model = view->model();
    const int next = editing.row() + (back ? -1 : 1);
    if (model && next >= 0 && next < model->rowCount(view->rootIndex())) {
        // On to the box of the row below (above), brought into view.
        view->scrollTo(model->index(next, column, view->rootIndex()));
        QWidget* opened = openEditor(next);
        if (auto* spin = qobject_cast<QAbstractSpinBox*>(opened))
            spin->selectAll();
        return true;
    }
    // Past the first or last row the focus leaves the table for the next
    // (previous) field of the window, not for another cell of the table.
    if (QAbstractItemDelegate* delegate = view->itemDelegateForIndex(editing))
        emit delegate->closeEditor(static_cast<QWidget*>(editor), QAbstractItemDelegate::NoHint);
    const bool cellsByTab = view->tabKeyNavigation();
    view->setTabKeyNavigation(false);
    QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(view, &forwarded);
    view->setTabKeyNavigation(cellsByTab);
    return true;
}

bool ColumnEditor::mouseOnViewport(QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint pos = mouse->position().toPoint();
        const QModelIndex index = editorCellAt(pos);
        QWidget* editor = index.isValid() ? openEditor(index.row()) : nullptr;
        if (!editor)
            return false;
        // The press goes to the part of the editor under it (a spin box's
        // arrows or its text), and the rest of the press after it.
        QWidget* target = editor->childAt(editor->mapFrom(viewport, pos));
        pressTarget = target ? target : editor;
        QMouseEvent press(QEvent::MouseButtonPress, pressTarget->mapFrom(viewport, mouse->position()),
                          mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                          mouse->pointingDevice());
        QCoreApplication::sendEvent(pressTarget, &press);
        return true;
    }
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        if (!pressTarget)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        QMouseEvent forwarded(event->type(), pressTarget->mapFrom(viewport, mouse->position()), mouse->globalPosition(),
                              mouse->button(), mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
        QPointer<QWidget> target = pressTarget;
        if (event->type() == QEvent::MouseButtonRelease)
            pressTarget = nullptr;
        QCoreApplication::sendEvent(target, &forwarded);
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QModelIndex index = editorCellAt(wheel->position().toPoint());
        QWidget* editor = index.isValid() ? openEditor(index.row()) : nullptr;
        if (!editor)
            return false;
        QWheelEvent forwarded(editor->mapFrom(viewport, wheel->position()), wheel->globalPosition(),
                              wheel->pixelDelta(), wheel->angleDelta(), wheel->buttons(), wheel->modifiers(),
                              wheel->phase(), wheel->inverted(), wheel->source(), wheel->pointingDevice());
        QCoreApplication::sendEvent(editor, &forwarded);
        return true;
    }
    default:
        return false;
    }
}

bool ColumnEditor::keyOnView(QEvent* event)
{
    auto* key = static_cast<QKeyEvent*>(event);
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return false;
    // The edit key opens the box of the row the customer is on (the rows
    // are selected whole), as Qt's own edit would, with its figure
    // selected.
    if (isEditKey(key)) {
        if (QWidget* editor = openEditor(current.row())) {
            if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
                spin->selectAll();
            editor->setFocus(Qt::OtherFocusReason);
            return true;
        }
        return false;
    }
    if (current.column() != column || view->indexWidget(current))
        return false;
    // Typing a figure on the current cell starts over with it.
    if (key->text().isEmpty() || !key->text().at(0).isDigit() || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    QWidget* editor = openEditor(current.row());
    if (!editor)
        return false;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(editor))
        spin->selectAll();
    QKeyEvent forwarded(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(editor, &forwarded);
    return true;
}

void ColumnEditor::followRowData(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    // A change that covers the column itself is Qt's to show.
    if (topLeft.parent() != view->rootIndex()
        || (topLeft.column() <= column && column <= bottomRight.column()))
        return;
    // The open editor shows what its row holds now.
    QWidget* editor = editing.isValid() ? view->indexWidget(editing) : nullptr;
    if (editor && topLeft.row() <= editing.row() && editing.row() <= bottomRight.row()) {
        if (QAbstractItemDelegate* delegate = view->itemDelegateForIndex(editing))
            delegate->setEditorData(editor, editing);
    }
    // Only the rows in view are painted.
    const int first = std::max(topLeft.row(), std::max(0, view->rowAt(0)));
    int last = view->rowAt(viewport->height() - 1);
    if (last < 0)
        last = bottomRight.row();
    last = std::min(last, bottomRight.row());
    for (int row = first; row <= last; ++row)
        view->update(topLeft.sibling(row, column));
}

} // namespace pagesupport
