/*
 * Swaps the text shown in column 0 for FolderPaths::displayName of the row's full path when there
 * is one; other roles, the path itself included, still answer from the source model.
 */
#include "FolderTranslateProxyModel.h"

#include <QFileSystemModel>

#include "FolderPaths.h"

FolderTranslateProxyModel::FolderTranslateProxyModel(QObject* parent)
    : QIdentityProxyModel(parent)
{
}

QVariant FolderTranslateProxyModel::data(const QModelIndex& index, int role) const
{
    if (index.column() == 0 && role == Qt::DisplayRole) {
        const QString path = QIdentityProxyModel::data(index, QFileSystemModel::FilePathRole).toString();
        const QString shown = FolderPaths::displayName(path);
        if (!shown.isEmpty())
            return shown;
    }
    return QIdentityProxyModel::data(index, role);
}
