/*
 * Draws an order table cell with a file name, option texts and a button, and reports clicks on
 * that button. paint reads the line afresh into m_item, writes the texts in one of two layouts
 * chosen by KV_PHOTOBOOK and draws the button last. The pressed row and column are shared:
 * editorEvent hands them to ordercells::buttonReleased, and paint draws the button sunken from
 * them.
 */
#include "OrderDelegateEditButton.h"

#include "ArticleOptions.h"
#include "OrderCellPainting.h"
#include "OrderItemModel.h"
#include "PreisInterface.h"

#include <QFileInfo>
#include <QPainter>

// preis is kept as a plain pointer and not deleted here, so it must outlive the delegate. Null is
// allowed and leaves the option texts without prices.
OrderDelegateEditButton::OrderDelegateEditButton(QObject* parent, QList<ArtikelStruct> artikel,
                                                 PreisInterface* preis)
    : QStyledItemDelegate(parent)
    , m_item(artikel)
    , m_locale(QLocale::German, QLocale::AnyScript, QLocale::AnyTerritory)
    , m_preis(preis)
{
    ordercells::initResources();
    // Net or gross is read once here; a delegate already built does not notice a later change.
    m_netto = articleoptions::nettoPrices();
}

QSize OrderDelegateEditButton::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

QString OrderDelegateEditButton::optionText(const QVariant& entry) const
{
    const QVariantMap map = entry.toMap();
    QString text = map.value(QStringLiteral("BEZEICHNUNG")).toString();
    const QVariant add = map.value(QStringLiteral("ADD"));
    // Without ADD or without m_preis the text stays the bare name. Otherwise the price follows in
    // German form with two decimals: 2.5 after "Rahmen" gives "Rahmen 2,50 €".
    if (add.isValid() && m_preis) {
        const ArtikelStruct art = m_preis->GetArtikel(add.toString());
        const double price = m_netto ? art.PreisNetto : art.Preis;
        text += QLatin1Char(' ') + m_locale.toString(price, 'f', 2) + QStringLiteral(" €");
    }
    return text;
}

void OrderDelegateEditButton::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    painter->save();
    ordercells::paintCellFrame(painter, option, index);
    const QRect r = ordercells::frameRect(option.rect, index.column());
    const int x = option.rect.left();
    const int y = option.rect.top();

    const QFont before = painter->font();
    painter->setPen(ordercells::textColour(option));
    const QString fileName = QFileInfo(index.data(Qt::DisplayRole).toString()).fileName();
    m_item.fromVariant(index.data(OrderItemRole));

#ifndef KV_PHOTOBOOK
    QFont bold = before;
    bold.setBold(true);
    bold.setPixelSize(12);
    painter->setFont(bold);
    // The name is elided to the exact width of t: with r from 100 to 279, t runs from 101 to 278,
    // and both t and 279 - 100 - 1 give 178 pixels.
    QRect t(QPoint(r.left() + 1, r.top() + 48), QPoint(r.right() - 1, r.top() + 87));
    painter->drawText(t, Qt::AlignLeft | Qt::AlignTop,
                      painter->fontMetrics().elidedText(fileName, Qt::ElideRight, r.right() - r.left() - 1));
    if (!m_item.SelectedVariantList.isEmpty()) {
        QFont small = before;
        small.setBold(false);
        small.setPixelSize(9);
        painter->setFont(small);
        // Only the top edge moves, the bottom stays at r.top() + 87. Options start at r.top() + 60
        // and step by 9, so a third one starts at 78 and has 10 pixels left.
        t.setTop(t.top() + 12);
        for (const QVariant& entry : m_item.SelectedVariantList) {
            painter->drawText(t, Qt::AlignLeft | Qt::AlignTop, optionText(entry));
            t.setTop(t.top() + 9);
        }
    }
#else
    // The three lines start below the button (which ends at y + 44); the
    // page rows of the photo book are high enough for them.
    QFont bold = before;
    bold.setBold(true);
    bold.setPixelSize(12);
    painter->setFont(bold);
    QRect t(QPoint(r.left() + 6, r.top() + 45), QPoint(r.right() + 4, r.top() + 84));
    painter->drawText(t, Qt::AlignLeft | Qt::AlignTop,
                      painter->fontMetrics().elidedText(fileName, Qt::ElideRight, r.right() - r.left() - 1));
    QFont small = before;
    small.setBold(false);
    small.setPixelSize(9);
    painter->setFont(small);
    t.setTop(t.top() + 15);
    painter->drawText(t, Qt::AlignLeft | Qt::AlignTop, m_item.Artikel.Kurzbezeichnung);
    QFont surface = before;
    surface.setBold(true);
    surface.setPixelSize(11);
    painter->setFont(surface);
    t.setTop(t.top() + 10);
    painter->drawText(t, Qt::AlignLeft | Qt::AlignTop,
                      QStringLiteral("Oberfläche: ") + m_item.CurrentOberflaeche);
    QFont optFont = before;
    optFont.setBold(false);
    optFont.setPixelSize(11);
    painter->setFont(optFont);
    for (const QVariant& entry : m_item.SelectedVariantList) {
        painter->drawText(t, Qt::AlignLeft | Qt::AlignTop, optionText(entry));
        t.setTop(t.top() + 9);
    }
#endif
    painter->setFont(before);

    const bool sunken = m_pressedRow == index.row() && m_pressedColumn == index.column();
    ordercells::paintButton(painter, option, QRect(QPoint(x, y + 5), QPoint(x + 179, y + 44)),
                            QStringLiteral("Ausschnitt / Optionen"),
                            QStringLiteral(":/icons/repair-tools-black.svg"), sunken);
    painter->restore();
}

bool OrderDelegateEditButton::editorEvent(QEvent* event, QAbstractItemModel* model,
                                          const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int x = option.rect.left();
    const int y = option.rect.top();
    // This is the rectangle paint gives the button, so both must change together. The corner
    // points are inclusive: 180 pixels wide, 40 high.
    const QRect hit(QPoint(x, y + 5), QPoint(x + 179, y + 44));
    if (ordercells::buttonReleased(event, index, hit, m_pressedRow, m_pressedColumn))
        emit ButtonClick(index.row(), qobject_cast<OrderItemModel*>(model));
    // Each event counts as handled, click or not, so the base class's own handling is not reached.
    return true;
}
