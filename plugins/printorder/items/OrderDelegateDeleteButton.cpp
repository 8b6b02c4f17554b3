#include "OrderDelegateDeleteButton.h"

#include "App.h"
#include "OrderCellPainting.h"
#include "OrderItemModel.h"
#include "PictureQuality.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>

#include <algorithm>

namespace {

// Where the quality text starts, and how far it may run: to the right edge
// of the frame (print) or three pixels before it (photo book). The frame
// ends two pixels before the cell's right edge.
#ifndef KV_PHOTOBOOK
constexpr int kQualityTextLeft = 28;
constexpr int kQualityTextEnd = 2;
#else
constexpr int kQualityTextLeft = 25;
constexpr int kQualityTextEnd = 5;
// The template warning runs from 22 pixels to one pixel past the cell.
constexpr int kWarningLeft = 22;
constexpr int kWarningEnd = -1;
const char kWarningLine1[] = "!Achtung, Die Bilddatei";
const char kWarningLine2[] = "entspricht nicht der Vorlage.";
#endif

} // namespace

OrderDelegateDeleteButton::OrderDelegateDeleteButton(QObject* parent, QList<ArtikelStruct> artikel)
    : QStyledItemDelegate(parent)
    , m_item(artikel)
{
    ordercells::initResources();
}

QSize OrderDelegateDeleteButton::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return option.rect.size();
}

void OrderDelegateDeleteButton::readLine(const QModelIndex& index) const
{
    m_item.fromVariant(index.sibling(index.row(), 0).data(OrderItemRole));
}

int OrderDelegateDeleteButton::Bildqualitaet() const
{
    const ArtikelStruct& art = m_item.Artikel;
    const int w = m_item.ImageSize.width();
    const int h = m_item.ImageSize.height();
    QSize area;
    if (m_item.Vollbild) {
        // The print format laid around the whole picture. Without a print
        // size there is nothing to measure; a picture without pixels gives
        // an empty area.
        if (art.Breite <= 0 || art.Hoehe <= 0)
            return int(PictureQuality::Ausreichend);
        const bool same = (w > h) == (art.Breite > art.Hoehe);
        const float l = same ? float(art.Breite) / float(art.Hoehe) : float(art.Hoehe) / float(art.Breite);
        if (w / l >= h)
            area = QSize(w, int(w / l));
        else
            area = QSize(int(l * h), h);
    } else {
        const QRect& c = m_item.AusschnittRect;
        area = QSize(c.right() - c.left() + 1, c.bottom() - c.top() + 1);
    }
    return int(pictureQuality::rate(area, art));
}

int OrderDelegateDeleteButton::neededWidth(const QFont& font)
{
    QFont textFont = font;
    textFont.setPixelSize(12);
    const QFontMetrics metrics(textFont);
    int text = 0;
    for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht})
        text = std::max(text, metrics.horizontalAdvance(pictureQuality::text(quality)));
    int width = kQualityTextLeft + text + kQualityTextEnd;
#ifdef KV_PHOTOBOOK
    QFont warningFont = font;
    warningFont.setPixelSize(10);
    const QFontMetrics warning(warningFont);
    const int lines = std::max(warning.horizontalAdvance(QString::fromUtf8(kWarningLine1)),
                               warning.horizontalAdvance(QString::fromUtf8(kWarningLine2)));
    width = std::max(width, kWarningLeft + lines + kWarningEnd);
#endif
    return std::max(width, 160);
}

#ifdef KV_PHOTOBOOK
bool OrderDelegateDeleteButton::AusschnittKorrekt() const
{
    const int w = m_item.ImageSize.width();
    const int h = m_item.ImageSize.height();
    const int b = m_item.Artikel.Breite;
    const int ho = m_item.Artikel.Hoehe;
    if (std::min(w, h) <= 0 || std::min(b, ho) <= 0)
        return false;
    const double picture = App::Runden(double(std::max(w, h)) / std::min(w, h), 2);
    const double format = App::Runden(double(std::max(b, ho)) / std::min(b, ho), 2);
    return picture == format;
}
#endif

void OrderDelegateDeleteButton::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    painter->save();
    ordercells::paintCellFrame(painter, option, index);
    const QRect r = ordercells::frameRect(option.rect, index.column());
    const int x = option.rect.left();
    const int y = option.rect.top();
    const bool wide = showsText(option.rect.width());

    readLine(index);
    const auto quality = PictureQuality(Bildqualitaet());
    const QPixmap smiley = pictureQuality::icon(quality).pixmap(QSize(21, 21), QIcon::Normal, QIcon::Off);
    const QString text = pictureQuality::text(quality);

#ifndef KV_PHOTOBOOK
    painter->drawPixmap(r.left() + 4, r.top() + 47, smiley);
    if (wide) {
        const QFont before = painter->font();
        QFont f = before;
        f.setPixelSize(12);
        painter->setFont(f);
        painter->setPen(ordercells::textColour(option));
        painter->drawText(QRect(QPoint(r.left() + kQualityTextLeft, r.top() + 50),
                                QPoint(r.right() + 2 - kQualityTextEnd, r.top() + 75)),
                          Qt::AlignLeft | Qt::AlignTop, text);
        painter->setFont(before);
    }
#else
    const QFont before = painter->font();
    QFont f = before;
    f.setPixelSize(12);
    painter->setPen(ordercells::textColour(option));
    if (AusschnittKorrekt()) {
        painter->drawPixmap(r.left() + 4, r.top() + 48, smiley);
        if (wide) {
            painter->setFont(f);
            painter->drawText(QRect(QPoint(r.left() + kQualityTextLeft, r.top() + 50),
                                    QPoint(r.right() + 2 - kQualityTextEnd, r.top() + 102)),
                              Qt::AlignLeft | Qt::AlignTop, text);
        }
    } else {
        painter->drawPixmap(r.left() + 2, r.top() + 41, smiley);
        painter->drawPixmap(r.left() + 2, r.top() + 59,
                            QIcon(QStringLiteral("://icons/warning.svg")).pixmap(QSize(20, 20)));
        const QRect tr(QPoint(r.left() + kWarningLeft, r.top() + 40), QPoint(r.right() + 2, r.top() + 79));
        if (wide) {
            painter->setFont(f);
            painter->drawText(tr, Qt::AlignLeft | Qt::AlignTop, text);
            QFont warn = before;
            warn.setPixelSize(10);
            painter->setFont(warn);
            painter->setPen(Qt::red);
            painter->drawText(tr.translated(0, 14), Qt::AlignLeft | Qt::AlignTop,
                              QString::fromUtf8(kWarningLine1));
            painter->drawText(tr.translated(0, 26), Qt::AlignLeft | Qt::AlignTop,
                              QString::fromUtf8(kWarningLine2));
        }
    }
    painter->setFont(before);
#endif

    const bool sunken = m_pressedRow == index.row() && m_pressedColumn == index.column();
    const QRect button = wide ? QRect(QPoint(x, y + 5), QPoint(x + 159, y + 44))
                              : QRect(QPoint(x, y + 5), QPoint(x + 49, y + 44));
    ordercells::paintButton(painter, option, button, wide ? QStringLiteral("entfernen") : QString(),
                            QStringLiteral(":/icons/trash.svg"), sunken);
    painter->restore();
}

bool OrderDelegateDeleteButton::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const int x = option.rect.left();
    const int y = option.rect.top();
    const QRect hit(QPoint(x + 5, y + 5), QPoint(x + 184, y + 44));
    if (ordercells::buttonReleased(event, index, hit, m_pressedRow, m_pressedColumn))
        emit ButtonClick(index.row(), qobject_cast<OrderItemModel*>(model));
    return true;
}
