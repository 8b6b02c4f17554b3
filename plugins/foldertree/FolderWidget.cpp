/*
 * Stacks folder trees in a scroll area and reports the chosen folder. Each tree has its own chain
 * of QFileSystemModel, FolderTranslateProxyModel, FSMProxy and view, so an index of the file model
 * must be mapped through both proxies before the view can use it. The constructor loads the
 * remembered folder and the start path of its tree; restore() compares them with each tree as it
 * is added. Clicks and restored folders both go through TreeItemClicked(), which updates these two
 * fields, and the destructor saves them.
 */
#include "FolderWidget.h"
#include "SettingsAccess.h"

#include <QCoreApplication>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include "FSMProxy.h"
#include "SettingsGroupNames.h"
#include "FolderPaths.h"
#include "FolderTranslateProxyModel.h"
#include "FolderTreeView.h"
#include "ui_FolderWidget.h"

namespace {
const char kGroup[] = "FolderView";
const char kVerzeichnis[] = "Verzeichnis";
const char kAktiveTree[] = "AktiveTreeStartPath";
} // namespace

FolderWidget::FolderWidget(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui_FolderWidget)
{
    ui->setupUi(this);
    setAutoFillBackground(false);

    // The panel keeps its folder in its own group, written when it goes.
    kvsettings::nameGroup(QLatin1String(kGroup), tr("der zuletzt geöffnete Ordner"));
    kvsettings::Settings settings;
    settings.beginGroup(QLatin1String(kGroup));
    verzeichnis = settings.value(QLatin1String(kVerzeichnis), QString()).toString();
    aktiveTreeStartPath = settings.value(QLatin1String(kAktiveTree), QString()).toString();
    // A run that ends without closing the panel properly starts without a
    // remembered folder next time.
    settings.setValue(QLatin1String(kVerzeichnis), QString());
    settings.endGroup();

    setMinimumHeight(100);
    setMinimumWidth(400);
}

FolderWidget::~FolderWidget()
{
    // A remembered folder whose tree was not added in this run is still in the field and is
    // written back unchanged.
    kvsettings::Settings settings;
    settings.beginGroup(QLatin1String(kGroup));
    settings.setValue(QLatin1String(kVerzeichnis), verzeichnis);
    settings.setValue(QLatin1String(kAktiveTree), aktiveTreeStartPath);
    settings.endGroup();
    delete ui;
}

// The models, the selection model and the view are children of the panel, which deletes them; Tree
// only carries the pointers and may be copied freely.
FolderWidget::Tree FolderWidget::createTree(const QString& startPath, const QString& filterRoot)
{
    Tree tree;
    tree.model = new QFileSystemModel(this);
    tree.model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    tree.translate = new FolderTranslateProxyModel(this);
    tree.translate->setSourceModel(tree.model);
    tree.proxy = new FSMProxy(this);
    if (!filterRoot.isEmpty())
        tree.proxy->setRootPath(filterRoot);
    tree.proxy->setSourceModel(tree.translate);
    auto* selection = new QItemSelectionModel(tree.proxy, this);

    tree.view = new FolderTreeView(this);
    tree.view->setModel(tree.proxy);
    tree.view->setIconSize(QSize(32, 32));
    // Must follow setModel(): Qt refuses a selection model that belongs to another model than the
    // view's.
    tree.view->setSelectionModel(selection);
    tree.view->setSortingEnabled(true);
    tree.view->sortByColumn(0, Qt::AscendingOrder);
    tree.view->setFrameShape(QFrame::NoFrame);
    tree.view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Scroll bars are off because the view takes the full height of its rows and the surrounding
    // area does the scrolling.
    tree.view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tree.view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    tree.view->setStartPath(startPath);
    return tree;
}

QModelIndex FolderWidget::mapToView(const Tree& tree, const QModelIndex& sourceIndex) const
{
    // Source to view runs against the chain: first the translating proxy, then the filter proxy.
    // An index of one model means nothing to the next.
    return tree.proxy->mapFromSource(tree.translate->mapFromSource(sourceIndex));
}

void FolderWidget::appendTree(const Tree& tree)
{
    ui->verticalLayout_2->addWidget(tree.view);
    connect(tree.view, &QTreeView::clicked, this, &FolderWidget::TreeItemClicked);
    connect(this, &FolderWidget::aktualResizeEvent, tree.view, &FolderTreeView::resizeTreeEvent);
}

void FolderWidget::addTreeFromPath(QString path, bool setRoot)
{
    // The host asks for the macOS mount folder; elsewhere the system's own.
    path = FolderPaths::mountFolderFor(path);

    Tree tree = createTree(path, QString());
    tree.model->setRootPath(path);
    // Without setRoot the view keeps its invalid root index and shows the model from its top level
    // instead of from the contents of the path.
    if (setRoot) {
        const QModelIndex root = tree.model->setRootPath(path);
        tree.view->setRootIndex(mapToView(tree, root));
    }
    appendTree(tree);
    restore(tree, true);
}

void FolderWidget::addTreeFromSpezialFolder(QString path)
{
    // The view is rooted one level up so that the folder itself can appear as a row: for
    // "/home/u/Pictures" the root is "/home/u", while the proxy gets the folder as its filter
    // root. Where cdUp() fails, as at the file-system root, the path itself is used.
    QString parentPath = path;
    QDir parentDir(path);
    if (parentDir.cdUp())
        parentPath = parentDir.absolutePath();

    Tree tree = createTree(path, path);
    const QModelIndex root = tree.model->setRootPath(parentPath);
    tree.view->setRootIndex(mapToView(tree, root));
    appendTree(tree);
    restore(tree, false);
}

void FolderWidget::addSpacer()
{
    ui->verticalLayout_2->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Expanding));
}

QObject* FolderWidget::getObject()
{
    return this;
}

QWidget* FolderWidget::GetWidget()
{
    return this;
}

void FolderWidget::restore(const Tree& tree, bool scrollStep)
{
    // Only the tree with the remembered start path restores; the same folder may be reachable in
    // several trees.
    if (aktiveTreeStartPath != tree.view->getStartPath() || verzeichnis.isEmpty())
        return;
    const QString remembered = verzeichnis;
    // Setting the model's root path makes it load that folder; the view's root index stays as it
    // was. A folder that no longer exists gives an invalid index, whose empty path equals the
    // cleared field below, so nothing is announced.
    const QModelIndex index = mapToView(tree, tree.model->setRootPath(remembered));
    tree.view->setCurrentIndex(index);
    // TreeItemClicked() stays silent when the path equals this field, so it is emptied first to
    // have the restored folder announced.
    verzeichnis.clear();
    TreeItemClicked(index);

    if (!scrollStep)
        return;
    QPointer<FolderTreeView> view = tree.view;
    QPointer<QFileSystemModel> model = tree.model;
    QPointer<FSMProxy> proxy = tree.proxy;
    QPointer<FolderTranslateProxyModel> translate = tree.translate;
    // QFileSystemModel lists folders in a background thread, so row positions are not settled yet.
    // The panel as context cancels the call if it is destroyed, and the QPointers cover the tree's
    // objects. The index is looked up anew because rows may have moved meanwhile.
    QTimer::singleShot(600, this, [this, view, model, proxy, translate, remembered]() {
        if (!view || !model || !proxy || !translate)
            return;
        const QModelIndex idx = proxy->mapFromSource(translate->mapFromSource(model->setRootPath(remembered)));
        ui->scrollArea->setFocus();
        // A tree that has just grown to its listing has asked for its new
        // height, which its column and then the area take with posted layout
        // requests. They take it here, before the row is measured: at its
        // old size the area would not scroll at all.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QEvent layoutRequest(QEvent::LayoutRequest);
        QCoreApplication::sendEvent(ui->scrollArea, &layoutRequest);
        const QRect rect = view->visualRect(idx);
        // The rectangle is in the view's viewport, but ensureVisible() expects coordinates of the
        // scrolled contents. Margins above half the area bring the row near the middle: in an area
        // 600 high the margin is 350, so from the top a row at 1000 scrolls to 750 and shows 250
        // below the upper edge, given enough content.
        const QPoint top = view->viewport()->mapTo(ui->scrollAreaWidgetContents, rect.topLeft());
        ui->scrollArea->ensureVisible(0, top.y(), ui->scrollArea->width() / 2 + 50,
                                      ui->scrollArea->height() / 2 + 50);
    });
}

void FolderWidget::TreeItemClicked(QModelIndex index)
{
    const auto views = findChildren<FolderTreeView*>();
    for (FolderTreeView* view : views) {
        // An index also identifies its model, so the trees other than the clicked one differ here
        // and lose their selection.
        if (view->currentIndex() != index)
            view->clearSelection();
        else
            aktiveTreeStartPath = view->getStartPath();
    }
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    // Clicking the same folder again announces nothing, but the loop above has already recorded
    // which tree it was clicked in.
    if (path == verzeichnis)
        return;
    verzeichnis = path;
    emit FilePathSelected(QDir(path));
}

void FolderWidget::currentChangedSlot(QModelIndex current, QModelIndex /*previous*/)
{
    // Clears the selections of the other trees as a click does, without recording or announcing a
    // folder.
    const auto views = findChildren<FolderTreeView*>();
    for (FolderTreeView* view : views) {
        if (view->currentIndex() != current)
            view->clearSelection();
    }
}

void FolderWidget::resizeEvent(QResizeEvent* event)
{
    // The event lives only during this call, so receivers must be connected directly; a queued
    // connection would get a dangling pointer.
    emit aktualResizeEvent(event);
}
