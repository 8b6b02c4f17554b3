#include "KvKit.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QScrollBar>
#include <QStyle>
#include <QTextLayout>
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

namespace {

// The size the text takes laid out like a view item (word-wrapped at width
// when the view wraps).
QSizeF laidOut(const QString& text, const QFont& font, qreal width, bool wrap)
{
    QSizeF size;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(wrap ? width : 1e6);
            size.setWidth(std::max(size.width(), line.naturalTextWidth()));
            size.setHeight(size.height() + line.height());
        }
        layout.endLayout();
    }
    return size;
}

void collectHidden(const QTreeView* tree, const QModelIndex& parent, QStringList& hidden)
{
    const QAbstractItemModel* model = tree->model();
    const int margin = tree->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree) + 1;
    const int room = tree->viewport()->width();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int column = 0; column < model->columnCount(parent); ++column) {
            if (tree->isColumnHidden(column))
                continue;
            const QModelIndex index = model->index(row, column, parent);
            const QString text = index.data(Qt::DisplayRole).toString();
            if (text.isEmpty())
                continue;
            const QVariant font = index.data(Qt::FontRole);
            const QRect cell = tree->visualRect(index);
            const qreal width = cell.width() - 2 * margin;
            const QSizeF size = laidOut(text, font.isValid() ? font.value<QFont>() : tree->font(), width,
                                        tree->wordWrap());
            const int left = cell.left() + tree->horizontalScrollBar()->value();
            if (size.width() > width || size.height() > cell.height() + 0.5 || left < 0
                || left + cell.width() > room)
                hidden << QStringLiteral("cell %1,%2 \"%3\" (%4 x %5 in %6 x %7)")
                              .arg(row)
                              .arg(column)
                              .arg(text)
                              .arg(size.width())
                              .arg(size.height())
                              .arg(width)
                              .arg(cell.height());
        }
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first) && tree->isExpanded(first))
            collectHidden(tree, first, hidden);
    }
}

} // namespace

QStringList hiddenTexts(const QTreeView* tree)
{
    QStringList hidden;
    collectHidden(tree, QModelIndex(), hidden);
    return hidden;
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
