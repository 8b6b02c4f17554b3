/*
 * Shows one branch of a file system model by testing row paths against the root in both
 * directions, and orders rows by full path.
 */
#include "FSMProxy.h"

#include <QFileSystemModel>

#include "FolderPaths.h"

FSMProxy::FSMProxy(QObject* parent)
    : QSortFilterProxyModel(parent)
{
}

void FSMProxy::setRootPath(const QString& path)
{
    m_rootPath = path;
    // Rows already filtered are tested again, else the old root's choice would stay.
    invalidateFilter();
}

bool FSMProxy::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, filterKeyColumn(), sourceParent);
    if (index.isValid() && !m_rootPath.isEmpty()) {
        // With root /a/b, /a passes the first test and /a/b/c the second; /a/c fails both.
        const QString path = index.data(QFileSystemModel::FilePathRole).toString();
        // Ancestors (needed to reach the folder), the folder, its contents.
        return FolderPaths::isSameOrBelow(m_rootPath, path) || FolderPaths::isSameOrBelow(path, m_rootPath);
    }
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}

bool FSMProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QString l = left.data(QFileSystemModel::FilePathRole).toString();
    const QString r = right.data(QFileSystemModel::FilePathRole).toString();
    return QString::localeAwareCompare(l, r) < 0;
}
