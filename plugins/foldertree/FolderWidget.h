// The folder-tree panel: stacked folder trees in one scrolling column. A
// click on a folder announces it with FilePathSelected; the last announced
// folder is remembered across runs (settings group "FolderView") and
// announced again when its tree is added at the next start.
#pragma once

#include <QDir>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include "FolderInterface.h"

class QFileSystemModel;
class QResizeEvent;
class FolderTreeView;
class FolderTranslateProxyModel;
class FSMProxy;
class Ui_FolderWidget;

class FolderWidget : public QWidget, public FolderInterface
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID FolderInterface_iid FILE "ordnerix.json")
    Q_INTERFACES(FolderInterface)

public:
    explicit FolderWidget(QWidget* parent = nullptr);
    ~FolderWidget();

    void addTreeFromPath(QString path, bool setRoot) override;
    void addTreeFromSpezialFolder(QString path) override;
    void addSpacer() override;
    QObject* getObject() override;
    QWidget* GetWidget() override;

signals:
    void FilePathSelected(QDir FilePath);
    void aktualResizeEvent(QResizeEvent* event);

public slots:
    void TreeItemClicked(QModelIndex index);
    void currentChangedSlot(QModelIndex current, QModelIndex previous);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Tree
    {
        QFileSystemModel* model = nullptr;
        FolderTranslateProxyModel* translate = nullptr;
        FSMProxy* proxy = nullptr;
        FolderTreeView* view = nullptr;
    };

    Tree createTree(const QString& startPath, const QString& filterRoot);
    QModelIndex mapToView(const Tree& tree, const QModelIndex& sourceIndex) const;
    void appendTree(const Tree& tree);
    void restore(const Tree& tree, bool scrollStep);

    Ui_FolderWidget* ui;
    QString verzeichnis;
    QString aktiveTreeStartPath;
};
