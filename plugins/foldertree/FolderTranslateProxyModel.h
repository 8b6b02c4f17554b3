// Shows a few system folders under their German names ("Bilder",
// "Dokumente", ...); everything else passes through unchanged.
#pragma once

#include <QIdentityProxyModel>

class FolderTranslateProxyModel : public QIdentityProxyModel
{
    Q_OBJECT
public:
    explicit FolderTranslateProxyModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};
