/*
 * Paints a page cell with a label, a number and two arrow buttons, and turns mouse clicks on those
 * arrows into signals carrying the row. No real button widgets exist: editorEvent records the
 * pressed cell and arrow in the members, and paint reads them through buttonOption to draw an
 * arrow sunken or raised. Painting and hit testing both work from fixed rectangles relative to the
 * cell's corner, so a change to the drawn geometry must be matched in the click areas and in
 * neededWidth. The delegate does not move pages itself; that is left to whoever receives the
 * signals.
 */
#include "OrderDelegateUpDownButton.h"

#include "OrderItemModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

const QString kUpIcon = QStringLiteral(":/icons/up-arrow-angle.svg");
const QString kDownIcon = QStringLiteral(":/icons/down-arrow-of-angle.svg");
const QString kLabel = QStringLiteral("Doppelseite");

// The label's font: a pixel size of 10, normal weight.
QFont labelFont(const QFont& font)
{
    // Works on a copy, so the caller's font keeps its size and weight.
    QFont label = font;
    label.setPixelSize(10);
    label.setWeight(QFont::Normal);
    return label;
}

} // namespace

OrderDelegateUpDownButton::OrderDelegateUpDownButton(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Takes the wider of the label and the buttons. A label advance of 60 gives 60 + 2 + 4 = 66; one
// of 50 gives 56, and the down button, whose last pixel column is 58, decides with 59. The 4
// matches paint's text rectangle, which runs from 0 to w - 5 inclusive and is thus w - 4 wide.
int OrderDelegateUpDownButton::neededWidth(const QFont& font)
{
    // The label runs from the cell's left edge to five pixels before its
    // right edge; one pixel on each side keeps its first and last letter
    // clear of the edges.
    const int label = QFontMetrics(labelFont(font)).horizontalAdvance(kLabel) + 2 + 4;
    return qMax(label, downButtonRect().right() + 1);
}

QStyleOptionButton OrderDelegateUpDownButton::buttonOption(bool up, const QStyleOptionViewItem& option,
                                                           const QModelIndex& index) const
{
    QStyleOptionButton button;
    // Takes palette, direction and font metrics from the table. The rectangle and state that
    // initFrom also sets are replaced below, so the table's own focus or hover does not show on
    // the arrows.
    if (auto* widget = qobject_cast<QWidget*>(parent()))
        button.initFrom(widget);
    const QRect local = up ? upButtonRect() : downButtonRect();
    button.rect = local.translated(option.rect.topLeft());
    button.features = QStyleOptionButton::AutoDefaultButton;
    // Drawn once: drawn anew from their files at each paint of each line,
    // they made a book of many pages slow to paint.
    static const QIcon upIcon(QIcon(kUpIcon).pixmap(20, 20));
    // Local statics are made at the first call, when the application object exists; a QPixmap
    // cannot be created before that.
    static const QIcon downIcon(QIcon(kDownIcon).pixmap(20, 20));
    button.icon = up ? upIcon : downIcon;
    button.iconSize = QSize(20, 20);
    // The arrow flags keep their value after a release, so they count only together with the
    // pressed cell. The release sets that cell to -1, which matches no valid index, and both
    // arrows are raised again.
    const bool thisCell = index.row() == m_pressedRow && index.column() == m_pressedColumn;
    const bool held = thisCell && (up ? m_upPressed : m_downPressed);
    button.state = QStyle::State_Enabled | (held ? QStyle::State_Sunken : QStyle::State_Raised);
    return button;
}

void OrderDelegateUpDownButton::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    painter->save();

    QRect cell = option.rect;
    // The top pixel row is left out of the fill and the frame lines.
    cell.setTop(cell.top() + 1);
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(cell, option.palette.color(QPalette::Highlight));
    else
        painter->fillRect(cell, index.row() % 2 ? QApplication::palette().color(QPalette::Base)
                                                : QApplication::palette().color(QPalette::AlternateBase));

    painter->setPen(QPen(option.palette.color(QPalette::Mid), 1));
    painter->drawLine(cell.topLeft(), cell.topRight());
    painter->drawLine(cell.bottomLeft(), cell.bottomRight());

    const QFont saved = painter->font();
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : option.palette.color(QPalette::Text));
    const int w = option.rect.width();
    const QPoint origin = option.rect.topLeft();
    // Derived from the painter's font, the same way neededWidth derives its font, so the measured
    // and the drawn width agree.
    QFont font = labelFont(saved);
    painter->setFont(font);
    painter->drawText(QRect(QPoint(0, 6), QPoint(w - 5, 20)).translated(origin), Qt::AlignHCenter, kLabel);
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    painter->setFont(font);
    // The model counts from 0 in padded text: "09" is read as 9 and shown as 10.
    const int number = index.data(Qt::DisplayRole).toInt() + 1;
    painter->drawText(QRect(QPoint(0, 17), QPoint(w - 5, 36)).translated(origin), Qt::AlignHCenter,
                      QString::number(number));
    painter->setFont(saved);

    QWidget* widget = qobject_cast<QWidget*>(parent());
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The button rectangles overlap from x 24 to 34, so the order matters: the down button is
    // drawn second and covers the shared strip.
    for (bool up : {true, false}) {
        const QStyleOptionButton button = buttonOption(up, option, index);
        style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
    }

    painter->restore();
}

// Returns the size the cell already has, so the contents do not drive resizing; neededWidth gives
// the minimum width instead.
QSize OrderDelegateUpDownButton::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

// Returns true in all cases, so the events count as handled here and the base class does not act
// on them.
bool OrderDelegateUpDownButton::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release)
        return true;

    // The cell is stored on press and cleared on release before the position is tested, so a
    // release outside both arrows also ends the sunken look.
    if (press) {
        m_pressedRow = index.row();
        m_pressedColumn = index.column();
    } else {
        m_pressedRow = -1;
        m_pressedColumn = -1;
    }

    const auto* mouse = static_cast<QMouseEvent*>(event);
    // Moves the position into cell coordinates, in which the click areas are given.
    const QPoint pos = mouse->position().toPoint() - option.rect.topLeft();
    const bool inUp = upClickArea().contains(pos);
    const bool inDown = downClickArea().contains(pos);
    if (!inUp && !inDown) {
        m_upPressed = false;
        m_downPressed = false;
        return true;
    }
    m_upPressed = inUp;
    // The click areas share x 28 to 32, and there the up arrow wins: a click at (30, 50) lies in
    // both and counts as up. Exactly one flag is set from here on.
    m_downPressed = !inUp;

    if (release) {
        // The cast gives null for a model of another class, and the signal passes that null on to
        // its receivers.
        auto* orderModel = qobject_cast<OrderItemModel*>(model);
        if (m_upPressed)
            emit ButtonClickUp(index.row(), orderModel);
        if (m_downPressed)
            emit ButtonClickDown(index.row(), orderModel);
    }
    return true;
}
