/*
 * Checks whether a window's texts fit where they are drawn, and sets up translators, keyboard test
 * rows, dialogs and the lab for tests. The text check starts in hiddenTexts(root), which picks a
 * measuring function by widget class, then looks for elision and for parts cut by enclosing
 * widgets. Tree views go on to hiddenTexts(tree), which descends through expanded rows. Findings
 * come back as strings, so an empty list is the passing result. Everything is measured with the
 * live geometry, font and style, so widgets need to be shown and laid out at their final size
 * first.
 */
#include "KvKit.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QLibraryInfo>
#include <QTranslator>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QTreeView>
#include <QRegularExpression>

#include <algorithm>

namespace kvtest {

bool installGermanQtTranslation()
{
    // Set only after a successful load, so later calls return at once and do not install a second
    // translator, while a failed load leaves it null and the next call tries again.
    static QTranslator* translator = nullptr;
    if (translator)
        return true;
    // The application object is the parent and deletes the translator at its own end, so it has to
    // exist before this call.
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
    // c is a logical index: a section the user has moved is still reported under its model column,
    // not under its place on screen. A width equal to the hint passes; with a hint of 80, 79 is
    // reported as "79 < 80".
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
    // QTextLayout lays out a single paragraph and does not break at a newline, so each part gets
    // its own layout. Heights add up and the widest line counts: lines of 40 and 70 px, each 14
    // high, give 70 x 28.
    for (const QString& paragraph : text.split(QLatin1Char('\n'))) {
        QTextLayout layout(paragraph, font);
        QTextOption option;
        option.setWrapMode(wrap ? QTextOption::WordWrap : QTextOption::NoWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // A line is laid out only once it has a width, so this must come before its natural
            // width and height are read. Without wrapping, the huge width keeps the paragraph on
            // one line.
            line.setLineWidth(wrap ? width : 1e6);
            size.setWidth(std::max(size.width(), line.naturalTextWidth()));
            size.setHeight(size.height() + line.height());
        }
        layout.endLayout();
    }
    return size;
}

// Appends the cut cells below parent and calls itself for expanded rows. Row numbers in the
// findings count within their parent, so two branches can both report a "cell 0,1".
void collectHidden(const QTreeView* tree, const QModelIndex& parent, QStringList& hidden)
{
    const QAbstractItemModel* model = tree->model();
    // Item views keep this margin free on both sides of the text. With a metric of 2 the margin is
    // 3, and a cell 100 px wide leaves 94 for text.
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
            // visualRect() moves with scrolling; adding the scroll bar's value gives the position
            // at scroll zero. A cell at -30 in a view scrolled by 30 thus lies at 0 and passes,
            // while one at 140 with a width of 80 ends at 220 and fails in a viewport of 200.
            const int left = cell.left() + tree->horizontalScrollBar()->value();
            // Text heights are fractional and cell heights whole pixels, hence the half pixel of
            // tolerance: 16.4 passes in a cell of 16, 16.6 does not.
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
        // Child rows and the expanded state belong to the index in column 0, whichever columns are
        // shown. Collapsed branches are skipped, as their cells are not on screen.
        const QModelIndex first = model->index(row, 0, parent);
        if (model->hasChildren(first) && tree->isExpanded(first))
            collectHidden(tree, first, hidden);
    }
}

} // namespace

// Starts at the view's root index, so a tree that shows only a branch of its model is checked for
// that branch alone.
QStringList hiddenTexts(const QTreeView* tree)
{
    QStringList hidden;
    collectHidden(tree, tree->rootIndex(), hidden);
    return hidden;
}

namespace {

const QChar kEllipsis(0x2026);

QString describe(const QWidget* widget, const QString& text)
{
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(), text);
}

// Gives the text as it reads on screen, so that markup does not count as text: "<b>Ja</b>" yields
// "Ja". For AutoText it asks the same question as QLabel does, whether the text looks like rich
// text.
QString plainText(const QLabel* label)
{
    if (label->textFormat() == Qt::PlainText
        || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// A widget without a parent gives a null cast and so false.
bool isScrollViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

// The part of widget that its window shows, in window coordinates: its
// rectangle cut by every enclosing widget up to the window. The viewport of
// a scroll area cuts sideways only (downwards the customer scrolls).
QRect shownPart(const QWidget* widget, QRect* full = nullptr)
{
    const QWidget* window = widget->window();
    const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // Starts whole and only shrinks. A widget 100 px wide at x 250 in a window 300 px wide spans
    // 250 to 349 and ends as 250 to 299. A widget that is itself a window skips the loop and stays
    // whole.
    QRect shown = whole;
    for (const QWidget* outer = widget; !outer->isWindow() && outer->parentWidget();) {
        outer = outer->parentWidget();
        // All rectangles must be in window coordinates to be intersected; the window's own corner
        // is 0,0 there.
        QRect limit(outer->isWindow() ? QPoint(0, 0) : outer->mapTo(window, QPoint(0, 0)), outer->size());
        if (isScrollViewport(outer)) {
            limit.setTop(std::min(limit.top(), whole.top()));
            limit.setBottom(std::max(limit.bottom(), whole.bottom()));
        }
        shown &= limit;
    }
    if (full)
        *full = whole;
    return shown;
}

// Compares exactly, so a single lost pixel is reported. A widget wholly outside leaves an empty
// rectangle and reads "shows 0 x 0".
QString cutReason(const QWidget* widget)
{
    QRect whole;
    const QRect shown = shownPart(widget, &whole);
    if (shown == whole)
        return QString();
    return QStringLiteral("shows %1 x %2 of %3 x %4 at %5,%6 in its window")
        .arg(shown.width())
        .arg(shown.height())
        .arg(whole.width())
        .arg(whole.height())
        .arg(whole.left())
        .arg(whole.top());
}

// Only the first "…" is looked at, and the tool tip must hold what stands on both sides of it.
// "Foto…jpg" passes with the tip "Fotobuch.jpg", which contains "Foto" and "jpg" and is longer.
// The length test refuses a tip that merely repeats the elided text.
QString elisionReason(const QWidget* widget, const QString& text)
{
    const int at = text.indexOf(kEllipsis);
    if (at < 0)
        return QString();
    const QString before = text.left(at).trimmed();
    const QString after = text.mid(at + 1).trimmed();
    const QString tip = widget->toolTip();
    if (!tip.isEmpty() && tip.contains(before) && tip.contains(after) && tip.size() > text.size())
        return QString();
    return QStringLiteral("elided without the whole text as tool tip");
}

QString labelReason(const QLabel* label, const QString& text)
{
    // A wrapping label gives way in height, so that is checked first: three lines of 16 px need 48
    // and fail in 32. Its size hint is no measure here, as the text may be broken differently at
    // the real width.
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height())
            return QStringLiteral("needs %1 px height, has %2").arg(needed).arg(label->height());
        // The longest word must fit sideways.
        if (label->minimumSizeHint().width() > label->width())
            return QStringLiteral("needs %1 px width, has %2").arg(label->minimumSizeHint().width()).arg(
                label->width());
        return QString();
    }
    const int needed = label->sizeHint().width();
    if (needed <= label->width())
        return QString();
    // A label that may be narrower than its text (its minimum says so)
    // elides it; the tool tip must then hold it whole.
    if (label->minimumSizeHint().width() <= label->width() && label->toolTip().contains(text.trimmed()))
        return QString();
    return QStringLiteral("needs %1 px width, has %2").arg(needed).arg(label->width());
}

// Takes text by value because it strips the mnemonic marks before measuring; the caller's report
// still shows the text with them.
QString buttonReason(const QAbstractButton* button, QString text)
{
    // Removes an ampersand unless another one follows, so "&Ja" becomes "Ja" and "A && B" becomes
    // "A & B", as drawn.
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        // The style draws text and icon centred in the button's contents
        // rectangle; whatever lies outside it is cut off.
        const QStyle* style = push->style();
        int inset = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
        // Buttons that are or can become the default one lose further room to the default
        // indicator, on both sides like the frame. An inset of 3 in a button of 100 px leaves 94.
        if (push->autoDefault() || push->isDefault())
            inset += style->pixelMetric(QStyle::PM_ButtonDefaultIndicator, nullptr, push);
        int needed = push->fontMetrics().horizontalAdvance(text);
        // The icon takes its own width and a gap of 4 px: a text of 60 with an icon of 16 needs
        // 80.
        if (!push->icon().isNull())
            needed += push->iconSize().width() + 4;
        const int room = push->width() - 2 * inset;
        if (needed > room)
            return QStringLiteral("text and icon need %1 px, the button shows %2").arg(needed).arg(room);
        return QString();
    }
    // Other buttons, such as check boxes, draw more than text and icon; their size hint already
    // counts that.
    const int needed = button->sizeHint().width();
    if (needed > button->width())
        return QStringLiteral("needs %1 px width, has %2").arg(needed).arg(button->width());
    return QString();
}

// A combo box draws its current text (after its icon) in the style's edit
// field, one pixel in from each side, and cuts what does not fit.
QString comboReason(const QComboBox* box, const QString& text)
{
    // The style works out the edit field from these values, so they must match the box as it is
    // drawn; a frame or editable flag left out could give another rectangle.
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    option.currentText = text;
    option.currentIcon = box->itemIcon(box->currentIndex());
    option.iconSize = box->iconSize();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // A field of 90 px leaves 88 for text, and 68 when an icon of 16 px and its gap of 4 come
    // first.
    int room = field.width() - 2;
    if (!option.currentIcon.isNull())
        room -= box->iconSize().width() + 4;
    const int needed = box->fontMetrics().horizontalAdvance(text);
    if (needed > room)
        return QStringLiteral("text needs %1 px, the box shows %2").arg(needed).arg(room);
    return QString();
}

// Finds cells lost because the view itself reaches beyond its surroundings; what the view scrolls
// out of its own viewport is no finding here. It visits top-level rows only.
void collectCells(const QAbstractItemView* view, QStringList& hidden)
{
    const QWidget* viewport = view->viewport();
    QRect whole;
    const QRect shown = shownPart(viewport, &whole);
    // When nothing cuts the viewport sideways, no cell in it can be cut that way, and the walk
    // over the model is saved.
    if (shown.left() == whole.left() && shown.right() == whole.right())
        return;
    const QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const QPoint origin = viewport->mapTo(viewport->window(), QPoint(0, 0));
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            // Moves the cell from viewport to window coordinates and drops what lies outside the
            // viewport; hidden or scrolled-out cells become empty and are skipped. With 0 to 199
            // shown of 0 to 299, a cell from 180 to 259 is reported and one from 100 to 179 is
            // not.
            const QRect cell = view->visualRect(index).translated(origin) & whole;
            if (cell.isEmpty() || (cell.left() >= shown.left() && cell.right() <= shown.right()))
                continue;
            hidden << describe(view, index.data(Qt::DisplayRole).toString())
                          + QStringLiteral(": cell %1,%2 reaches beyond the window sideways (%3..%4 shown of %5..%6)")
                                .arg(row)
                                .arg(column)
                                .arg(shown.left())
                                .arg(shown.right())
                                .arg(cell.left())
                                .arg(cell.right());
        }
    }
}

} // namespace

// Gives at most one finding per label, button or combo box, the first reason that applies, but any
// number per item view. A root that is not shown makes its children invisible too and yields an
// empty list, just like a window where all fits, so show it first. A caller holding a QTreeView
// pointer gets the other overload.
QStringList hiddenTexts(const QWidget* root)
{
    QStringList hidden;
    // findChildren() does not return root itself, so it is put in by hand.
    QList<const QWidget*> widgets{root};
    for (const QWidget* child : root->findChildren<QWidget*>())
        widgets << child;
    for (const QWidget* widget : widgets) {
        if (!widget->isVisible())
            continue;
        QString text;
        QString reason;
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            // A label with a picture or film shows no text to measure.
            if (!label->pixmap().isNull() || label->movie())
                continue;
            text = plainText(label);
            if (text.trimmed().isEmpty())
                continue;
            reason = labelReason(label, text);
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            text = button->text();
            if (text.trimmed().isEmpty())
                continue;
            reason = buttonReason(button, text);
        } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
            text = box->currentText();
            // An editable box shows its text in a line edit, where the user can move through it.
            if (text.trimmed().isEmpty() || box->isEditable())
                continue;
            reason = comboReason(box, text);
        } else if (const auto* view = qobject_cast<const QAbstractItemView*>(widget)) {
            collectCells(view, hidden);
            if (const auto* tree = qobject_cast<const QTreeView*>(view)) {
                // The pointer's type selects the tree overload here; with view or widget this
                // would call the function itself again.
                for (const QString& cell : hiddenTexts(tree))
                    hidden << describe(tree, QString()) + QStringLiteral(": ") + cell;
            }
            continue;
        } else {
            continue;
        }
        // The order matters for the message: a text too wide for its own widget is reported as
        // such even when an enclosing widget also cuts it.
        if (reason.isEmpty())
            reason = elisionReason(widget, text);
        if (reason.isEmpty())
            reason = cutReason(widget);
        if (!reason.isEmpty())
            hidden << describe(widget, text) + QStringLiteral(": ") + reason;
    }
    return hidden;
}

// Qt asks the translator installed last first, so construct this after any real translation whose
// texts it should cover.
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
    // A null string means no translation here, and Qt goes on to the translators installed
    // earlier.
    if (!m_contexts.contains(QLatin1String(context)))
        return QString();
    return QStringLiteral("»") + QString::fromUtf8(sourceText) + QStringLiteral("«");
}

// The closing mark may stand anywhere, so text added after the translation does no harm: "»Preis«:
// 3" is marked, "3 »Preis«" is not.
bool MarkingTranslator::isMarked(const QString& text)
{
    return text.startsWith(QStringLiteral("»")) && text.contains(QStringLiteral("«"));
}

// Matches the whole trimmed text, so a sentence that merely contains the placeholder word is not
// reported.
QStringList visiblePlaceholders(const QWidget* root)
{
    QStringList shown;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text().trimmed() == QLatin1String("TextLabel"))
            shown << label->objectName();
    }
    return shown;
}

// Yields eight rows, two dialogs by two keys by first or second opening. Call it from a test's
// _data function; the test must fetch the columns with these exact types, which is why the keys
// are cast to int.
void addSelectionDialogKeyRows()
{
    QTest::addColumn<bool>("format");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("reopened");
    for (const bool format : {false, true}) {
        const char* name = format ? "Format" : "Artikel";
        QTest::newRow(qPrintable(QStringLiteral("%1 Enter").arg(name))) << format << int(Qt::Key_Return) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 Escape").arg(name))) << format << int(Qt::Key_Escape) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1 Enter after Abbrechen").arg(name)))
            << format << int(Qt::Key_Return) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1 Escape after Abbrechen").arg(name)))
            << format << int(Qt::Key_Escape) << true;
    }
}

// open must return while the dialog is still showing: the wait starts only after it, so a blocking
// exec() would get here with the dialog already closed. Each wait lasts up to 10 seconds.
bool openForKeyboard(QWidget* dialog, const std::function<void()>& open, QAbstractButton* cancel, bool reopened)
{
    const auto showActive = [&] {
        open();
        dialog->activateWindow();
        return QTest::qWaitFor([&] { return dialog->isActiveWindow(); }, 10000);
    };
    if (!showActive())
        return false;
    if (!reopened)
        return true;
    // The click has to hide the dialog and not delete it, as the same object is watched and then
    // opened again.
    QTest::mouseClick(cancel, Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000))
        return false;
    return showActive();
}

// Trust is set up only for a lab that has started; a failed start returns before it.
bool startTrustedLab(TestLab& lab)
{
    if (!lab.start())
        return false;
    lab.trustInThisProcess();
    return true;
}

} // namespace kvtest
