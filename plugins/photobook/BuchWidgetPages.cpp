// The pages of the photo book: picture intake with the background thumbnail
// task, the page table with its cells, editing, deleting, the page order and
// the change of format.
#include "BuchWidget.h"
#include "ui_BuchWidget.h"

#include "ArtikelSelectDialog.h"
#include "BarHold.h"
#include "EditDialog.h"
#include "FormatSelectDialog.h"
#include "OrderDelegate.h"
#include "OrderDelegateDeleteButton.h"
#include "OrderDelegateEditButton.h"
#include "OrderDelegateUpDownButton.h"
#include "OrderItemModel.h"
#include "OrderItemRoles.h"
#include "PageKey.h"
#include "PageParts.h"
#include "PageSupport.h"
#include "RichTextTabWidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QProgressBar>
#include <QScrollBar>

namespace {

// Height of a page row in pixels.
constexpr int kPageRowHeight = 90;

} // namespace

// ---------------------------------------------------------------------------
// Intake

void BuchWidget::SlotStartArtikelSelector(const QMimeData* mimeData)
{
    // The same dialog also serves AlleAendernclickedSlot, which makes it checkable, so picture
    // data, sub group and check state are set anew before each opening. open() returns at once and
    // does not wait for the customer's choice; code after it could not rely on a selection.
    resetProgress();
    artikelSelectDialog->SetMimeData(mimeData);
    artikelSelectDialog->SetSubGroup(subGroup);
    artikelSelectDialog->SetCheckable(false);
    artikelSelectDialog->open();
}

void BuchWidget::SlotGetOrderItem(QList<OrderItem> OrderItemListe)
{
    intake.receive(this, OrderItemListe);
}

void BuchWidget::AddThumb(QList<OrderItem> items)
{
    intake.makeThumbnails(items);
}

// ---------------------------------------------------------------------------
// Page tables

QList<QTableView*> BuchWidget::pageTables() const
{
    // Before the form is built there is no tab widget to ask, so the result is an empty list.
    // Callers then loop over nothing.
    QList<QTableView*> result;
    if (!formBuilt)
        return result;
    const QList<QTableView*> views = findChildren<QTableView*>();
    for (QTableView* view : views) {
        // findChildren also finds nested tables of other kinds. The cast keeps those that show an
        // OrderItemModel and drops views without a model as well.
        auto* model = qobject_cast<OrderItemModel*>(view->model());
        if (!model)
            continue;
        // A table whose tab is gone waits for its deferred deletion and no
        // longer belongs to the book.
        auto* page = qobject_cast<QWidget*>(model->parent());
        if (!page || ui->tabWidget->indexOf(page) < 0)
            continue;
        result.append(view);
    }
    return result;
}

// Compares addresses only and never reads through the model pointer, so slots can ask about a
// pointer they received earlier, before they use it.
bool BuchWidget::isPageModel(OrderItemModel* model) const
{
    if (!model)
        return false;
    for (QTableView* view : pageTables()) {
        if (view->model() == model)
            return true;
    }
    return false;
}

OrderItem BuchWidget::lineAt(QAbstractItemModel* model, int row) const
{
    // With a null model or a row outside the table the caller gets a line that holds just the
    // article list, no page data.
    OrderItem line(articleList());
    if (model && row >= 0 && row < model->rowCount())
        line.fromVariant(model->data(model->index(row, 0), OrderItemRole));
    return line;
}

OrderItem BuchWidget::preparedPage(const OrderItem& line)
{
    // The order id is stamped when the page is placed. The book takes a new id after its hand-over
    // to the cart, so a page carries the id that was current at its placing.
    OrderItem page = SetAusschnitt(line);
    page.AID = aid;
    return page;
}

QList<QStandardItem*> BuchWidget::pageCells(const OrderItem& item, const QPixmap& pixmap, int position) const
{
    // The order of the returned cells is the column order: picture, page order, edit, delete.
    // AddArtikelCat sets its delegates by these column numbers. Column 0 is the one lineAt and
    // GenerateTapText read, the page from OrderItemRole and the quantity from MengeRole. The model
    // that receives the row becomes the owner of the cells.
    const QVariant map = item.toVariant();
    auto* picture = new QStandardItem(QIcon(pixmap), item.FilePath);
    picture->setEditable(false);
    picture->setData(map, OrderItemRole);
    picture->setData(item.Menge, MengeRole);
    auto* key = new QStandardItem(pageKeyText(position));
    // The position counts from 0 and is kept as a number beside the text, because the table sorts
    // by PageNumberRole.
    key->setData(position, PageNumberRole);
    auto* edit = new QStandardItem(item.FilePath);
    edit->setData(map, OrderItemRole);
    auto* remove = new QStandardItem(QString());
    return {picture, key, edit, remove};
}

void BuchWidget::AddToTableView(OrderItem item, int row)
{
    // The list is taken before anything is added. If it is empty, the loop does nothing and the
    // block at the end creates the first table, so one call never places the page in both ways.
    const QList<QTableView*> views = pageTables();
    for (QTableView* view : views) {
        auto* model = qobject_cast<OrderItemModel*>(view->model());
        QPixmap pixmap;
        OrderItem line = item;
        if (!intake.take(item, &pixmap, &line))
            return;
        const OrderItem page = preparedPage(line);
        // The new page is shown, unless the customer holds the table's
        // scroll bar: the view then stays where they hold it.
        const bool follow = !pagesupport::BarHold::held(view->verticalScrollBar());
        if (row < 0) {
            // The new page's position is the row count before the append: with 5 pages in rows 0
            // to 4 it gets position 5.
            model->appendRow(pageCells(page, pixmap, model->rowCount()));
            if (follow)
                view->scrollToBottom();
        } else {
            // A row beyond the end is cut to an append: row 7 in a table of 5 pages becomes 5.
            const int at = qMin(row, model->rowCount());
            model->insertRow(at, pageCells(page, pixmap, at));
            if (follow)
                view->scrollTo(model->index(at, 1));
        }
        GenerateTapText(model);
        ui->tabWidget->setCurrentWidget(qobject_cast<QWidget*>(model->parent()));
    }
    if (views.isEmpty()) {
        AddArtikelCat(item);
        // GenerateTapText has counted the first page by now, so the cart button follows the new
        // count.
        applyPageRule();
    }
}

void BuchWidget::AddArtikelCat(OrderItem item)
{
    QPixmap pixmap;
    OrderItem line = item;
    // Asked before the tab is made: a picture that the intake does not give out leaves no empty
    // tab behind.
    if (!intake.take(item, &pixmap, &line))
        return;

    const pagesupport::OrderTab tab = pagesupport::addOrderTab(this, ui->tabWidget);
    connect(tab.allChangeButton, &QPushButton::clicked, this, &BuchWidget::AlleAendernclickedSlot);
    qDebug() << "TabUID" << tab.number;
    ui->tabWidget->SetTabUID(tab.index, tab.number);

    QTableView* view = tab.view;
    // The tab page has to be the model's parent. pageTables, AddToTableView and removeTabOf get
    // from the model to its tab through parent(), and AlleAendernclickedSlot finds the model among
    // the page's children.
    auto* model = new OrderItemModel(tab.page, view, formatSelectDialog, aid, tab.number, item, preisInterface);
    // Pages sort by their number, also beyond page 99.
    model->setSortRole(PageNumberRole);
    view->setModel(model);

    const QList<ArtikelStruct> articles = articleList();
    // The delegates turn clicks in the cells into calls of the slots here. Picture and edit column
    // both lead to EditButtonSlot. The column numbers must match the order in pageCells.
    auto* pictureDelegate = new OrderDelegate(view, articles);
    auto* editDelegate = new OrderDelegateEditButton(view, articles, preisInterface);
    auto* deleteDelegate = new OrderDelegateDeleteButton(view, articles);
    auto* orderDelegate = new OrderDelegateUpDownButton(view);
    connect(pictureDelegate, &OrderDelegate::ButtonClick, this, &BuchWidget::EditButtonSlot);
    connect(editDelegate, &OrderDelegateEditButton::ButtonClick, this, &BuchWidget::EditButtonSlot);
    connect(deleteDelegate, &OrderDelegateDeleteButton::ButtonClick, this, &BuchWidget::DeleteButtonSlot);
    connect(orderDelegate, &OrderDelegateUpDownButton::ButtonClickUp, this, &BuchWidget::UpButtonSlot);
    connect(orderDelegate, &OrderDelegateUpDownButton::ButtonClickDown, this, &BuchWidget::DownButtonSlot);
    view->setItemDelegateForColumn(0, pictureDelegate);
    view->setItemDelegateForColumn(2, editDelegate);
    view->setItemDelegateForColumn(3, deleteDelegate);
    view->setItemDelegateForColumn(1, orderDelegate);

    pagesupport::setUpOrderTable(view);
    // The page order column as wide as its word "Doppelseite".
    view->setColumnWidth(1, pageOrderColumnWidth());
    // Below its edit button a page row shows the picture's name, the page's
    // article and its surface: the 80 pixels of a print row are too few.
    view->verticalHeader()->setDefaultSectionSize(kPageRowHeight);
    // Held by the customer, the scroll bar keeps the view where they hold
    // it, and a handle dragged while pages come stays under the pointer.
    new pagesupport::BarHold(view->verticalScrollBar());

    const OrderItem first = preparedPage(line);
    model->appendRow(pageCells(first, pixmap, 0));
    view->scrollToBottom();
    // Counts and prices can be written only after the row is in the model, since they are added up
    // from its rows.
    GenerateTapText(model);
    ui->tabWidget->setCurrentWidget(tab.page);
}

void BuchWidget::removeTabOf(OrderItemModel* model)
{
    pagesupport::removeOrderTab(ui->tabWidget, qobject_cast<QWidget*>(model->parent()));
}

void BuchWidget::applyPageRule()
{
    // Only the minimum locks the button: with a minimum of 12, 11 pages disable it and 12 enable
    // it. Reaching the maximum just shows a warning. pageCount must be up to date, so
    // GenerateTapText runs before this.
    if (warenkorbButton)
        warenkorbButton->setEnabled(pageCount >= minPages);
}

void BuchWidget::EditButtonSlot(int row, OrderItemModel* model)
{
    if (!isPageModel(model) || row < 0 || row >= model->rowCount())
        return;
    // open() returns while the dialog is still shown, and the dialog keeps working on this model
    // and row. A change of format comes back through FormatWechselSlot, which checks the model
    // again.
    auto* dialog = new EditDialog(this, formatSelectDialog, model, row, preisInterface);
    connect(dialog, &EditDialog::FormatWechselSignal, this, &BuchWidget::FormatWechselSlot);
    dialog->open();
}

void BuchWidget::DeleteButtonSlot(int row, OrderItemModel* model)
{
    if (!isPageModel(model) || row < 0 || row >= model->rowCount())
        return;
    // Read before the question opens, because the question shows the picture's file name.
    const OrderItem item = lineAt(model, row);

    const bool remove = pagesupport::askRemovePicture(this, QFileInfo(item.FilePath).fileName());

    // The table may have changed while the question was open.
    if (remove && isPageModel(model) && row < model->rowCount()) {
        model->removeRow(row);
        // Keys must stay equal to row numbers without gaps, as the page order slots swap
        // neighbours by row. After row 1 of 4 is removed, the old keys 0, 2, 3 become 0, 1, 2.
        for (int r = 0; r < model->rowCount(); ++r)
            setPageKey(model, r, r);
        // Runs before the tab goes, also for an emptied table: the count drops to 0 and the page
        // rule below then judges the book by it.
        GenerateTapText(model);
        if (model->rowCount() == 0)
            removeTabOf(model);
    }
    applyPageRule();
}

void BuchWidget::AlleAendernclickedSlot(bool)
{
    auto* button = qobject_cast<QWidget*>(sender());
    if (!button || !button->parentWidget() || !button->parentWidget()->parentWidget())
        return;
    // The button sits in a container on the tab page, so the page is two parents up. In a direct
    // call sender() is null and the slot has returned above.
    QWidget* page = button->parentWidget()->parentWidget();
    const QList<OrderItemModel*> models = page->findChildren<OrderItemModel*>();
    for (OrderItemModel* model : models) {
        artikelSelectDialog->SetItemModel(model);
        artikelSelectDialog->SetCheckable(true);
        artikelSelectDialog->open();
    }
}

// ---------------------------------------------------------------------------
// Page order

void BuchWidget::UpButtonSlot(int row, OrderItemModel* model)
{
    // Up raises the page number: the page changes places with the row after it and moves towards
    // the end of the book.
    if (!model)
        return;
    // index() gives an invalid index for a row outside the table, so the last page, which has no
    // successor, stays where it is.
    const QModelIndex current = model->index(row, 1);
    const QModelIndex next = model->index(row + 1, 1);
    if (!current.isValid() || !next.isValid())
        return;
    qDebug() << "Downbutton -  aktuelle Zeile " << current.data().toString() << "wird zu" << row + 1
             << "nächsteZeile wird zu" << row;
    // Only the two keys are exchanged, the rows move with the sort below. For row 2, row 3 gets
    // key 2 and row 2 gets key 3; sorting then puts the former row 3 first.
    setPageKey(model, row + 1, row);
    setPageKey(model, row, row + 1);
    qDebug() << "aktuelle Zeile" << model->index(row, 1).data().toString() << "nächsteZeile"
             << model->index(row + 1, 1).data().toString();
    // Sorting through the view keeps the sort mark of its header in step; a model without a view
    // is sorted directly.
    if (QTableView* view = model->GetTableView())
        view->sortByColumn(1, Qt::AscendingOrder);
    else
        model->sort(1, Qt::AscendingOrder);
}

void BuchWidget::DownButtonSlot(int row, OrderItemModel* model)
{
    // The counterpart of UpButtonSlot: the page changes places with the row before it. For row 0
    // the index of row -1 is invalid and nothing happens.
    if (!model)
        return;
    const QModelIndex current = model->index(row, 1);
    const QModelIndex previous = model->index(row - 1, 1);
    if (!current.isValid() || !previous.isValid())
        return;
    qDebug() << "Downbutton -  aktuelle Zeile " << current.data().toString() << "wird zu" << row - 1
             << "vorherigeZeile wird zu" << row;
    setPageKey(model, row - 1, row);
    setPageKey(model, row, row - 1);
    qDebug() << "aktuelle Zeile" << model->index(row, 1).data().toString() << "vorherigeZeile"
             << model->index(row - 1, 1).data().toString();
    if (QTableView* view = model->GetTableView())
        view->sortByColumn(1, Qt::AscendingOrder);
    else
        model->sort(1, Qt::AscendingOrder);
}

// ---------------------------------------------------------------------------
// Change of format

void BuchWidget::FormatWechselSlot(int row, OrderItemModel* model)
{
    // A model whose table is gone (or a stale pointer) is not touched.
    if (!isPageModel(model))
        return;
    intake.placeAgain(this, model, row);
    // Unlike the print page, the photo book then sets its cart button by its page rule.
    applyPageRule();
}
