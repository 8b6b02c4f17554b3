#include "RowScroller.h"

#include "BarHold.h"

#include <QAbstractItemModel>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>

namespace pagesupport {

RowScroller::RowScroller(QTableView* view)
    : QObject(view)
    , view(view)
{
    scrollTimer.setSingleShot(true);
    connect(&scrollTimer, &QTimer::timeout, this, &RowScroller::scrollNow);

    QScrollBar* bar = view->verticalScrollBar();
    // Held by the customer, the bar keeps the view where they hold it, and
    // a handle dragged while new lines come stays under the pointer.
    new BarHold(bar);
    // The view's own slot is protected: its connection is named as Qt made
    // it.
    QObject::disconnect(bar, SIGNAL(valueChanged(int)), view, SLOT(verticalScrollbarValueChanged(int)));
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) {
        QAbstractItemModel* model = this->view->model();
        if (model && value == bar->maximum() && model->canFetchMore(this->view->rootIndex()))
            model->fetchMore(this->view->rootIndex());
    });
}

RowScroller* RowScroller::of(const QTableView* view)
{
    return view ? view->findChild<RowScroller*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void RowScroller::scrollToBottom()
{
    toBottom = true;
    scrollTarget = QPersistentModelIndex();
    scheduleScroll();
}

void RowScroller::scrollTo(const QModelIndex& index)
{
    toBottom = false;
    scrollTarget = index;
    scheduleScroll();
}

void RowScroller::scheduleScroll()
{
    if (scrollTimer.isActive())
        return;
    // The first request after a quiet while is carried out at the next
    // turn; those that follow it closely wait for the interval's end.
    const qint64 since = sinceScroll.isValid() ? sinceScroll.elapsed() : qint64(kScrollIntervalMs);
    scrollTimer.start(int(std::max<qint64>(0, kScrollIntervalMs - since)));
}

void RowScroller::scrollNow()
{
    sinceScroll.start();
    // The customer holds the scroll bar: the view stays where they hold it
    // (the new lines are below, as the bar shows).
    if (BarHold::held(view->verticalScrollBar())) {
        toBottom = false;
        scrollTarget = QPersistentModelIndex();
        return;
    }
    if (toBottom)
        view->scrollToBottom();
    else if (scrollTarget.isValid())
        view->scrollTo(scrollTarget);
    toBottom = false;
    scrollTarget = QPersistentModelIndex();
}

} // namespace pagesupport
