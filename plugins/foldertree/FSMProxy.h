// Sorting and filtering proxy of one folder tree. Siblings are ordered by
// the user's locale; with a root path set, only that folder, its ancestors
// and its descendants pass, so a special-folder tree shows the one folder.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

class FSMProxy : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit FSMProxy(QObject* parent = nullptr);

    void setRootPath(const QString& path);
    QString rootPath() const { return m_rootPath; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_rootPath;
};
