#include "OrderCellPainting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTransform>

#include <cmath>

static void initOrderItemResources()
{
    Q_INIT_RESOURCE(orderitems);
}

namespace ordercells {

void initResources()
{
    static const bool done = [] {
        initOrderItemResources();
        return true;
    }();
    Q_UNUSED(done);
}

// The buttons' icons, drawn once per picture (each line's paint drew them
// anew from their files); on the GUI thread only, as all painting.
static QIcon buttonIcon(const QString& iconPath)
{
    static QHash<QString, QIcon> drawn;
    auto found = drawn.find(iconPath);
    if (found == drawn.end())
        found = drawn.insert(iconPath, QIcon(QIcon(iconPath).pixmap(QSize(20, 20), QIcon::Normal, QIcon::Off)));
    return found.value();
}

QRect frameRect(const QRect& cell, int column)
{
    QRect r = cell;
    r.setTop(r.top() + 1);
    if (column == 0)
        r.setLeft(r.left() + 1);
    if (column == 3)
        r.setRight(r.right() - 1);
    return r;
}

QColor textColour(const QStyleOptionViewItem& option)
{
    if (option.state & QStyle::State_Selected)
        return option.palette.color(QPalette::Current, QPalette::HighlightedText);
    return option.palette.color(QPalette::Current, QPalette::Text);
}

void paintCellFrame(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QColor highlight = option.palette.color(QPalette::Current, QPalette::Highlight);
    const QColor mid = option.palette.color(QPalette::Current, QPalette::Mid);
    const QPalette appPalette = QApplication::palette();
    const QColor alternate = appPalette.color(QPalette::Current, QPalette::AlternateBase);
    const QColor base = appPalette.color(QPalette::Current, QPalette::Base);

    const QRect r = frameRect(option.rect, index.column());
    if (option.state & QStyle::State_Selected)
        painter->fillRect(r, highlight);
    else
        painter->fillRect(r, (index.row() % 2) ? base : alternate);

    // The ruling lines, one pixel wide. Where the painter maps a logical
    // pixel to one device pixel at a whole position (a screen at scale 1),
    // a line of a 1-pixel pen covers exactly its pixels, and filling them is
    // a small part of what stroking it costs (the table's cells are painted
    // again at every line an intake adds); else the pen draws them.
    const QTransform& device = painter->deviceTransform();
    const bool wholePixels = device.type() <= QTransform::TxTranslate && device.dx() == std::floor(device.dx())
        && device.dy() == std::floor(device.dy());
    QLine lines[3];
    int count = 0;
    lines[count++] = QLine(r.topLeft(), r.topRight());
    lines[count++] = QLine(r.bottomLeft(), r.bottomRight());
    if (index.column() == 0)
        lines[count++] = QLine(r.topLeft(), r.bottomLeft());
    if (index.column() == 3)
        lines[count++] = QLine(r.topRight(), r.bottomRight());
    painter->setPen(QPen(mid, 1));
    painter->setBrush(Qt::NoBrush);
    if (wholePixels) {
        for (int i = 0; i < count; ++i)
            painter->fillRect(QRect(lines[i].p1(), lines[i].p2()), mid);
    } else {
        painter->drawLines(lines, count);
    }
}

void paintButton(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                 const QString& text, const QString& iconPath, bool sunken)
{
    initResources();
    QStyleOptionButton button;
    if (auto* view = qobject_cast<const QWidget*>(option.widget))
        button.initFrom(view);
    button.rect = rect;
    button.text = text;
    button.features |= QStyleOptionButton::AutoDefaultButton;
    button.state = QStyle::State_Enabled | (sunken ? QStyle::State_Sunken : QStyle::State_Raised);
    button.icon = buttonIcon(iconPath);
    button.iconSize = QSize(20, 20);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, option.widget);
}

bool buttonReleased(const QEvent* event, const QModelIndex& index, const QRect& hit, int& pressedRow,
                    int& pressedColumn)
{
    if (event->type() == QEvent::MouseButtonPress) {
        pressedRow = index.row();
        pressedColumn = index.column();
    } else if (event->type() == QEvent::MouseButtonRelease) {
        pressedRow = -1;
        pressedColumn = -1;
        const QPoint pos = static_cast<const QMouseEvent*>(event)->position().toPoint();
        return hit.contains(pos);
    }
    return false;
}

} // namespace ordercells
