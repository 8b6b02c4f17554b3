#include "OrderDelegateDeleteButton.h"

#include "App.h"
#include "OrderCellPainting.h"
#include "OrderItemModel.h"
#include "PictureQuality.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QToolTip>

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
// The template warning's block (smiley, warning icon, quality text and the
// two red lines) starts one pixel below the button, which ends 43 pixels
// below the frame's top: drawn higher, the button hides the quality text's
// upper half.
constexpr int kWarningTop = 45;
const char kWarningLine1[] = "!Achtung, Die Bilddatei";
const char kWarningLine2[] = "entspricht nicht der Vorlage.";
#endif

// How the texts of the cell are laid out where they may take several lines.
constexpr int kWrappedText = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// A measure of a text, taken once per font, text and size: a text is shaped
// anew at every measure, and the cells are painted again at every line an
// intake adds. On the GUI thread only, as all painting.
template <typename Measure>
auto remembered(const QString& key, Measure measure) -> decltype(measure())
{
    static QHash<QString, decltype(measure())> known;
    const auto found = known.constFind(key);
    if (found != known.constEnd())
        return found.value();
    if (known.size() >= 512)
        known.clear();
    return known.insert(key, measure()).value();
}

// Draws text into rect, word-wrapped when it shows whole so, else on one
// line, elided at the right (the cell's tool tip then shows it whole).
void drawFitted(QPainter* painter, const QRect& rect, const QString& text)
{
    if (OrderDelegateDeleteButton::fitsWhole(rect, painter->font(), text))
        painter->drawText(rect, kWrappedText, text);
    else
        painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop,
                          QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, std::max(0, rect.width())));
}

#ifdef KV_PHOTOBOOK
// Draws text on one line into rect, elided at the right when it is longer.
void drawLine(QPainter* painter, const QRect& rect, const QString& text)
{
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop,
                      QFontMetrics(painter->font()).elidedText(text, Qt::ElideRight, std::max(0, rect.width())));
}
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

QFont OrderDelegateDeleteButton::qualityFont(const QFont& font)
{
    QFont textFont = font;
    textFont.setPixelSize(12);
    return textFont;
}

QRect OrderDelegateDeleteButton::qualityTextRect(const QRect& frame, const QFont& textFont, const QString& text)
{
#ifndef KV_PHOTOBOOK
    // One line beside the smiley; a text too long for it takes two lines,
    // from the smiley's top down to the frame's bottom.
    const QRect line(QPoint(frame.left() + kQualityTextLeft, frame.top() + 50),
                     QPoint(frame.right() + 2 - kQualityTextEnd, frame.top() + 75));
    const int advance = remembered(textFont.key() + QLatin1Char('\n') + text,
                                   [&] { return QFontMetrics(textFont).horizontalAdvance(text); });
    if (advance <= line.width())
        return line;
    return QRect(QPoint(line.left(), frame.top() + 47), QPoint(line.right(), frame.bottom() - 1));
#else
    Q_UNUSED(textFont)
    Q_UNUSED(text)
    return QRect(QPoint(frame.left() + kQualityTextLeft, frame.top() + 50),
                 QPoint(frame.right() + 2 - kQualityTextEnd, std::min(frame.top() + 102, frame.bottom() - 1)));
#endif
}

bool OrderDelegateDeleteButton::fitsWhole(const QRect& rect, const QFont& textFont, const QString& text)
{
    // Where the text goes does not change how it is wrapped: the rectangle's
    // size and the font decide.
    const QString key = textFont.key() + QLatin1Char('\n') + QString::number(rect.width()) + QLatin1Char('x')
        + QString::number(rect.height()) + QLatin1Char('\n') + text;
    return remembered(key, [&] {
        const QRect needed = QFontMetrics(textFont).boundingRect(rect, kWrappedText, text);
        return needed.width() <= rect.width() && needed.height() <= rect.height();
    });
}

int OrderDelegateDeleteButton::neededWidth(const QFont& font, int rowHeight)
{
    const QFont textFont = qualityFont(font);
    for (int width = 40; width < 400; ++width) {
        const QRect frame = ordercells::frameRect(QRect(0, 0, width, rowHeight), 3);
        bool all = true;
        for (PictureQuality quality : {PictureQuality::Gut, PictureQuality::Ausreichend, PictureQuality::Schlecht}) {
            const QString text = pictureQuality::text(quality);
            all = all && fitsWhole(qualityTextRect(frame, textFont, text), textFont, text);
        }
        if (all)
            return width;
    }
    return 400;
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
    const bool wide = showsButtonText(option.rect.width());

    readLine(index);
    const auto quality = PictureQuality(Bildqualitaet());
    const QPixmap smiley = pictureQuality::icon(quality).pixmap(QSize(21, 21), QIcon::Normal, QIcon::Off);
    const QString text = pictureQuality::text(quality);

    // The texts show whole wherever the cell leaves them room, on more
    // lines when one is too short; the cell's tool tip tells them whole.
    const QFont before = painter->font();
    const QFont f = qualityFont(before);
    painter->setPen(ordercells::textColour(option));
#ifndef KV_PHOTOBOOK
    painter->drawPixmap(r.left() + 4, r.top() + 47, smiley);
    painter->setFont(f);
    drawFitted(painter, qualityTextRect(r, f, text), text);
#else
    if (AusschnittKorrekt()) {
        painter->drawPixmap(r.left() + 4, r.top() + 48, smiley);
        painter->setFont(f);
        drawFitted(painter, qualityTextRect(r, f, text), text);
    } else {
        const int top = r.top() + kWarningTop;
        painter->drawPixmap(r.left() + 2, top + 1, smiley);
        painter->drawPixmap(r.left() + 2, top + 19,
                            QIcon(QStringLiteral("://icons/warning.svg")).pixmap(QSize(20, 20)));
        const QRect tr(QPoint(r.left() + kWarningLeft, top), QPoint(r.right() + 2, top + 39));
        painter->setFont(f);
        drawLine(painter, tr, text);
        QFont warn = before;
        warn.setPixelSize(10);
        painter->setFont(warn);
        painter->setPen(Qt::red);
        drawLine(painter, tr.translated(0, 14), QString::fromUtf8(kWarningLine1));
        drawLine(painter, tr.translated(0, 26), QString::fromUtf8(kWarningLine2));
    }
#endif
    painter->setFont(before);

    const bool sunken = m_pressedRow == index.row() && m_pressedColumn == index.column();
    const QRect button = wide ? QRect(QPoint(x, y + 5), QPoint(x + 159, y + 44))
                              : QRect(QPoint(x, y + 5), QPoint(x + 49, y + 44));
    ordercells::paintButton(painter, option, button, wide ? QStringLiteral("entfernen") : QString(),
                            QStringLiteral(":/icons/trash.svg"), sunken);
    painter->restore();
}

QString OrderDelegateDeleteButton::toolTipText(const QModelIndex& index) const
{
    readLine(index);
    QString text = pictureQuality::text(PictureQuality(Bildqualitaet()));
#ifdef KV_PHOTOBOOK
    if (!AusschnittKorrekt())
        text += QLatin1Char('\n') + QString::fromUtf8(kWarningLine1) + QLatin1Char(' ')
            + QString::fromUtf8(kWarningLine2);
#endif
    return text;
}

bool OrderDelegateDeleteButton::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                          const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!event || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QToolTip::showText(event->globalPos(), toolTipText(index), view, option.rect);
    return true;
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
