/*
 * Paints the picture cell of an order line and reports double clicks on it. paint() loads the
 * line's data into m_item, then looks for a finished thumbnail under the key from thumbnailKey()
 * and calls composeThumbnail() only when the cache has none. Both helpers read m_item, so it must
 * hold the current line before either runs.
 */
#include "OrderDelegate.h"

#include "ImageFilter.h"
#include "OrderCellPainting.h"
#include "OrderItemModel.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

OrderDelegate::OrderDelegate(QObject* parent, QList<ArtikelStruct> artikel)
    : QStyledItemDelegate(parent)
    , m_item(artikel)
    , m_filter(std::make_unique<ImageFilter>())
{
    ordercells::initResources();
}

// Defaulted here, where ImageFilter is a complete type, which a unique_ptr needs to delete its
// object.
OrderDelegate::~OrderDelegate() = default;

QSize OrderDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // Hands back the rectangle it was given, so the delegate asks for no size of its own.
    return option.rect.size();
}

void OrderDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    painter->save();
    ordercells::paintCellFrame(painter, option, index);

    const int x = option.rect.left();
    const int y = option.rect.top();
    const int y2 = option.rect.bottom();
    const int cellH = y2 - y + 1;
    const QSize box = thumbnailBox(cellH);

    const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
    const QPixmap source = icon.pixmap(box, QIcon::Normal, QIcon::Off);
    // Must come before thumbnailKey() and composeThumbnail(), which would otherwise use the line
    // painted before.
    m_item.fromVariant(index.data(OrderItemRole));
    // A line without a picture shows just its cell frame. The painter is restored here too, so
    // that each save() has its match.
    if (source.isNull()) {
        painter->restore();
        return;
    }

    // The thumbnail as drawn, with its colour effect and crop frame, is kept
    // for the next paint: the cells are painted again at every line an intake
    // adds, and composing it costs more than the rest of the row.
    const QString key = thumbnailKey(source, cellH);
    QPixmap thumb;
    // The cache belongs to the whole application and may drop entries when it is full, so a miss
    // is normal and just means composing again.
    if (!QPixmapCache::find(key, &thumb)) {
        thumb = composeThumbnail(source, cellH);
        QPixmapCache::insert(key, thumb);
    }

    const int w = thumb.width();
    const int h = thumb.height();
    // Centres the thumbnail in the 90 pixels from x + 5 to x + 94, and between y + 5 and y2 - 6.
    // With x = 0 and a width of 60, the left edge is 49 - 29 = 20, leaving 15 pixels free on
    // either side.
    const int left = (x + 5 + x + 94) / 2 - (w - 1) / 2;
    const int top = (y + 5 + y2 - 6) / 2 - (h - 1) / 2;
    painter->drawPixmap(QRect(left, top, w, h), thumb);
    painter->restore();
}

QString OrderDelegate::thumbnailKey(const QPixmap& source, int cellH) const
{
    // Everything composeThumbnail() reads: the source by its pixmap's key
    // (new pixels get a new key), the line's crop, format and colour
    // effect, and the cell's height. The photo book's build draws another
    // frame: its thumbnails have keys of their own.
#ifdef KV_PHOTOBOOK
    QString key = QStringLiteral("kvOrderThumbnailBook/");
#else
    QString key = QStringLiteral("kvOrderThumbnail/");
#endif
    const QRect& crop = m_item.AusschnittRect;
    const QChar sep(QLatin1Char('/'));
    // Whatever composeThumbnail() comes to read in addition must be added here, or the cache
    // returns outdated thumbnails. The separators keep neighbouring numbers apart, such as 1 and
    // 23 from 12 and 3.
    key += QString::number(source.cacheKey()) + sep + QString::number(source.devicePixelRatio()) + sep
        + QString::number(cellH) + sep + QString::number(int(m_item.Vollbild)) + sep
        + QString::number(m_item.ImageSize.width()) + sep + QString::number(m_item.ImageSize.height()) + sep
        + QString::number(crop.left()) + sep + QString::number(crop.top()) + sep + QString::number(crop.right())
        + sep + QString::number(crop.bottom()) + sep + m_item.CFX;
    return key;
}

QPixmap OrderDelegate::composeThumbnail(const QPixmap& source, int cellH) const
{
    const QSize box = thumbnailBox(cellH);
    const qreal dpr = source.devicePixelRatio();
    QSize logical = (QSizeF(source.size()) / dpr).toSize();
    // Fits the size into the box with its proportions kept, enlarging small pictures too: 100 x 50
    // in a box of 90 x 90 becomes 90 x 45.
    logical.scale(box, Qt::KeepAspectRatio);
    QPixmap thumb = source.scaled(logical, Qt::KeepAspectRatio, Qt::SmoothTransformation);

#ifndef KV_PHOTOBOOK
    // The effects run after scaling, so the filter handles only the thumbnail's few pixels. The
    // sepia tone is made from the grey picture by a different exponent for each colour channel.
    if (m_item.CFX == QLatin1String("grey")) {
        thumb = QPixmap::fromImage(m_filter->GreyScale(thumb.toImage()));
    } else if (m_item.CFX == QLatin1String("sephia")) {
        const QImage grey = m_filter->GreyScale(thumb.toImage());
        thumb = QPixmap::fromImage(m_filter->gamma(grey, ImageFilter::SepiaRedExponent,
                                                   ImageFilter::SepiaGreenExponent,
                                                   ImageFilter::SepiaBlueExponent));
    }
#endif

    const QRect crop = m_item.AusschnittRect;
    if (!m_item.Vollbild) {
        const double penWidth = 1.5 / dpr;
        QPen pen(Qt::red);
        pen.setWidthF(penWidth);
        // The sizes are divisors below, directly or through sx and sy, so without positive ones no
        // crop frame is drawn.
        if (thumb.width() > 0 && thumb.height() > 0 && m_item.ImageSize.width() > 0
            && m_item.ImageSize.height() > 0 && crop.width() > 0 && crop.height() > 0) {
            // Picture pixels per thumbnail pixel. With a ratio of 1, a picture 3600 wide on 90
            // pixels gives 40; a crop from 400, 1800 wide, then starts at int(10 + 0.75 + 1) = 11
            // and is int(45 - 1.5) = 43 wide. The shift and the smaller size allow for the pen's
            // width.
            const float sx = float(m_item.ImageSize.width()) / float(thumb.width());
            const float sy = float(m_item.ImageSize.height()) / float(thumb.height());
            const int w0 = int(double(float(crop.width()) / sx) / dpr);
            const int h0 = int(double(float(crop.height()) / sy) / dpr);
            const int left = int(double(float(crop.left()) / sx) / dpr + penWidth / 2 + 1);
            const int top = int(double(float(crop.top()) / sy) / dpr + penWidth / 2 + 1);
            const QRect frame(left, top, int(w0 - penWidth), int(h0 - penWidth));

            QPainter p(&thumb);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath outside;
            // The odd-even rule leaves the inside of the frame clear and tints only what the crop
            // cuts off.
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(QRectF(0, 0, source.width(), source.height()));
            outside.addRect(QRectF(frame));
            p.fillPath(outside, QColor(160, 128, 128, 128));
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawRect(frame);
#ifdef KV_PHOTOBOOK
            QPen dots(QColor(125, 125, 255, 200), 1.0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
            p.setPen(dots);
            // The dotted line halves the longer side. The + 1 is needed because bottom() and
            // right() of a QRect name the last pixel inside it.
            if (frame.width() > frame.height()) {
                const int mx = frame.left() + frame.width() / 2;
                p.drawLine(mx, frame.top(), mx, frame.bottom() + 1);
            } else {
                const int my = frame.top() + frame.height() / 2;
                p.drawLine(frame.left(), my, frame.right() + 1, my);
            }
#endif
        }
    } else {
        const int longSide = std::max(crop.width(), crop.height());
        const int shortSide = std::min(crop.width(), crop.height());
        // An empty crop has no proportions to draw a sheet with, so the thumbnail stays as it is.
        if (longSide > 0 && shortSide > 0) {
            // Width to height of the white sheet, lying or standing as the thumbnail does. A 300 x
            // 200 crop with a wide thumbnail gives 1.5; in a cell 110 high the limit of 99 exceeds
            // 90 / 1.5, so the sheet becomes 90 x 60.
            const double j = thumb.width() >= thumb.height() ? double(longSide) / shortSide
                                                              : double(shortSide) / longSide;
            int pw = 90;
            int ph = cellH - 11;
            if (ph > 90 / j)
                ph = int(90 / j);
            else
                pw = int(j * ph);
            // Very narrow proportions can round a side down to 0, which would make a null pixmap
            // that cannot be painted on.
            QPixmap print(std::max(1, pw), std::max(1, ph));
            print.fill(Qt::white);
            const QPixmap fitted = thumb.scaled(print.size(), Qt::KeepAspectRatio, Qt::FastTransformation);
            QPainter p(&print);
            p.drawPixmap((print.width() - fitted.width()) / 2, (print.height() - fitted.height()) / 2, fitted);
            QPen pen(Qt::red);
            pen.setWidthF(0.3);
            p.setPen(pen);
            // An outline covers one pixel more than the rectangle's width and height, so both are
            // reduced by 1 to keep it on the sheet.
            p.drawRect(QRect(0, 0, print.width() - 1, print.height() - 1));
            p.end();
            thumb = print;
        }
    }

    return thumb;
}

// Returns true for every event, so the view takes it as handled and opens no editor, and the base
// class's own handling does not run. The model sent with the signal is null if it is not an
// OrderItemModel.
bool OrderDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                const QStyleOptionViewItem&, const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton)
            emit ButtonClick(index.row(), qobject_cast<OrderItemModel*>(model));
    }
    return true;
}
