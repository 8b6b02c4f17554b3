#include "ColumnFit.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QtMath>
#include <QFontMetrics>
#include <QHeaderView>
#include <QRegularExpression>
#include <QTextLayout>
#include <QTreeWidget>

#include <algorithm>

namespace {

struct ColumnTexts
{
    int line = 0; // the widest text on one line
    int word = 0; // the widest word
    bool wraps = false;
};

// The widths of the texts of column under parent and its descendants.
void measure(const QTreeView* tree, const QModelIndex& parent, int column, ColumnTexts& texts)
{
    const QAbstractItemModel* model = tree->model();
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, column, parent);
        const QVariant font = index.data(Qt::FontRole);
        const QFontMetrics metrics(font.isValid() ? font.value<QFont>() : tree->font());
        for (const QString& line : index.data(Qt::DisplayRole).toString().split(QLatin1Char('\n'))) {
            texts.line = std::max(texts.line, metrics.horizontalAdvance(line));
            const QStringList words = line.split(blanks, Qt::SkipEmptyParts);
            texts.wraps = texts.wraps || words.size() > 1;
            for (const QString& word : words)
                texts.word = std::max(texts.word, metrics.horizontalAdvance(word));
        }
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            measure(tree, first, column, texts);
    }
}

// The height of text laid out word-wrapped at width, as a list item shows it.
int wrappedHeight(const QString& text, const QFont& font, int width)
{
    qreal height = 0;
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            height += line.height();
        }
        layout.endLayout();
    }
    return qCeil(height);
}

// Gives every cell of a wrapping column the height of its wrapped text (the
// view does not measure wrapped rows by itself); cells of other columns
// keep their own height.
void setRowHeights(QTreeWidget* tree, const QModelIndex& parent, const QList<int>& textWidths)
{
    QAbstractItemModel* model = tree->model();
    for (int row = 0; row < model->rowCount(parent); ++row) {
        for (int c = 0; c < textWidths.size(); ++c) {
            const QModelIndex index = model->index(row, c, parent);
            QSize hint;
            if (textWidths.at(c) > 0) {
                const QVariant font = index.data(Qt::FontRole);
                const QFont shown = font.isValid() ? font.value<QFont>() : tree->font();
                const QString text = index.data(Qt::DisplayRole).toString();
                int width = 0;
                for (const QString& line : text.split(QLatin1Char('\n')))
                    width = std::max(width, QFontMetrics(shown).horizontalAdvance(line));
                hint = QSize(width, wrappedHeight(text, shown, textWidths.at(c)));
            }
            if (index.data(Qt::SizeHintRole).toSize() != hint)
                model->setData(index, hint.isValid() ? QVariant(hint) : QVariant(), Qt::SizeHintRole);
        }
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first))
            setRowHeights(tree, first, textWidths);
    }
}

void fit(QTreeWidget* tree, const QList<int>& usualWidths)
{
    if (!tree->model())
        return;
    // The hints of the view as every item view gives them.
    const QAbstractItemView* view = tree;
    QHeaderView* header = tree->header();
    const int columns = header->count();
    const int room = tree->viewport()->width();

    // Heights set by an earlier fit do not count.
    setRowHeights(tree, QModelIndex(), QList<int>(header->count(), 0));
    QList<int> needed;
    QList<int> frames;
    QList<int> least;
    int neededSum = 0;
    int roomySum = 0;
    for (int c = 0; c < columns; ++c) {
        const int head = header->sectionSizeHint(c);
        const int need = std::max(view->sizeHintForColumn(c), head);
        ColumnTexts texts;
        measure(tree, QModelIndex(), c, texts);
        // What the cell adds around its text (margins, indentation).
        const int frame = std::max(0, view->sizeHintForColumn(c) - texts.line);
        needed.append(need);
        frames.append(frame);
        least.append(texts.wraps ? std::max(head, texts.word + frame) : need);
        neededSum += need;
        roomySum += std::max(need, usualWidths.value(c));
    }

    QList<int> widths = needed;
    if (roomySum <= room) {
        for (int c = 0; c < columns; ++c)
            widths[c] = std::max(needed.at(c), usualWidths.value(c));
    } else {
        // Too little room: the roomiest wrapping column gives first.
        int missing = neededSum - room;
        while (missing > 0) {
            int widest = -1;
            for (int c = 0; c < columns; ++c) {
                if (widths.at(c) > least.at(c) && (widest < 0 || widths.at(c) > widths.at(widest)))
                    widest = c;
            }
            if (widest < 0)
                break;
            int next = least.at(widest);
            for (int c = 0; c < columns; ++c) {
                if (c != widest && widths.at(c) > least.at(c))
                    next = std::max(next, widths.at(c));
            }
            const int give = std::min(missing, std::max(1, widths.at(widest) - next));
            widths[widest] -= give;
            missing -= give;
        }
    }
    bool wrapped = false;
    int sum = 0;
    QList<int> textWidths;
    for (int c = 0; c < columns; ++c) {
        const bool wraps = widths.at(c) < needed.at(c);
        wrapped = wrapped || wraps;
        textWidths.append(wraps ? widths.at(c) - frames.at(c) : 0);
        sum += widths.at(c);
    }
    tree->setWordWrap(wrapped);
    if (wrapped)
        tree->setUniformRowHeights(false);
    // The last column stretches over what is left; when not even the
    // shortest widths fit, every column keeps its width and the list scrolls
    // sideways.
    header->setStretchLastSection(sum <= room);
    for (int c = 0; c < columns; ++c)
        header->resizeSection(c, widths.at(c));
    setRowHeights(tree, QModelIndex(), textWidths);
}

// Fits its list again whenever the list's viewport changes its size.
class Watcher : public QObject
{
public:
    Watcher(QTreeWidget* tree, const QList<int>& usualWidths)
        : QObject(tree)
        , usual(usualWidths)
        , tree(tree)
    {
        setObjectName(QStringLiteral("columnFit"));
        tree->viewport()->installEventFilter(this);
    }
    QList<int> usual;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Resize && watched == tree->viewport() && !fitting)
            fitKeepingUp();
        return false;
    }

    // Fits again while a fit changes the room (the rows it makes taller
    // may bring the vertical scroll bar).
    void fitKeepingUp()
    {
        fitting = true;
        for (int round = 0; round < 3; ++round) {
            const int room = tree->viewport()->width();
            fit(tree, usual);
            if (tree->viewport()->width() == room)
                break;
        }
        fitting = false;
    }

private:
    QTreeWidget* tree;
    bool fitting = false;
};

} // namespace

namespace ColumnFit {

void keepFitted(QTreeWidget* tree, const QList<int>& usualWidths)
{
    auto* watcher =
        dynamic_cast<Watcher*>(tree->findChild<QObject*>(QStringLiteral("columnFit"), Qt::FindDirectChildrenOnly));
    if (!watcher)
        watcher = new Watcher(tree, usualWidths);
    watcher->usual = usualWidths;
    watcher->fitKeepingUp();
}

} // namespace ColumnFit
