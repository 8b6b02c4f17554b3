#include "KvKit.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QTranslator>
#include <QTreeView>

namespace kvtest {

bool installGermanQtTranslation()
{
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    auto* candidate = new QTranslator(QCoreApplication::instance());
    if (!candidate->load(QStringLiteral("qt_de"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete candidate;
        return false;
    }
    QCoreApplication::installTranslator(candidate);
    translator = candidate;
    return true;
}

QStringList cutHeaders(const QTreeView* tree)
{
    QStringList cut;
    const QHeaderView* header = tree->header();
    for (int c = 0; c < header->count(); ++c) {
        const int needed = header->sectionSizeHint(c);
        if (!header->isSectionHidden(c) && header->sectionSize(c) < needed)
            cut << QStringLiteral("header %1 \"%2\": %3 < %4")
                       .arg(c)
                       .arg(tree->model()->headerData(c, Qt::Horizontal).toString())
                       .arg(header->sectionSize(c))
                       .arg(needed);
    }
    return cut;
}

bool startTrustedLab(TestLab& lab)
{
    if (!lab.start())
        return false;
    lab.trustInThisProcess();
    return true;
}

} // namespace kvtest
