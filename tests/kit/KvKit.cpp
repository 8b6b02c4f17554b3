#include "KvKit.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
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

MarkingTranslator::MarkingTranslator(const QStringList& contexts)
    : m_contexts(contexts)
{
    QCoreApplication::installTranslator(this);
}

MarkingTranslator::~MarkingTranslator()
{
    QCoreApplication::removeTranslator(this);
}

QString MarkingTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    if (!m_contexts.contains(QLatin1String(context)))
        return QString();
    return QStringLiteral("»") + QString::fromUtf8(sourceText) + QStringLiteral("«");
}

bool MarkingTranslator::isMarked(const QString& text)
{
    return text.startsWith(QStringLiteral("»")) && text.contains(QStringLiteral("«"));
}

QStringList visiblePlaceholders(const QWidget* root)
{
    QStringList shown;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().trimmed() == QLatin1String("TextLabel"))
            shown << label->objectName();
    }
    return shown;
}

bool startTrustedLab(TestLab& lab)
{
    if (!lab.start())
        return false;
    lab.trustInThisProcess();
    return true;
}

} // namespace kvtest
