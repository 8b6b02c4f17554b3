#include "OrderCellPainting.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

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

    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.moveTo(r.bottomLeft());
    path.lineTo(r.bottomRight());
    if (index.column() == 0) {
        path.moveTo(r.topLeft());
        path.lineTo(r.bottomLeft());
    }
    if (index.column() == 3) {
        path.moveTo(r.topRight());
        path.lineTo(r.bottomRight());
    }
    painter->setPen(QPen(mid, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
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
