/*
 * Lays out a radio button by hand in three columns, icon, indicator and wrapped rich text, because
 * the style's own label does not wrap. Size hints and painting build the label through the same
 * helper and use the same offsets, so the height asked for fits the text drawn. A change to one
 * offset must be made in all of them.
 */
#include "ZuschnittRadioButton.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTextDocument>
#include <QTextOption>

#include <cmath>
#include <memory>

namespace {

// Makes a fresh document for each call, so a changed text or font is picked up without any cache
// to renew. The caller sets the text width.
std::unique_ptr<QTextDocument> labelDocument(const QWidget* widget, const QString& html)
{
    auto document = std::make_unique<QTextDocument>();
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WordWrap);
    document->setDefaultTextOption(option);
    document->setDefaultFont(widget->font());
    document->setHtml(html);
    return document;
}

} // namespace

ZuschnittRadioButton::ZuschnittRadioButton(QWidget* parent)
    : QRadioButton(parent)
{
}

int ZuschnittRadioButton::indicatorWidth() const
{
    QStyleOptionButton option;
    initStyleOption(&option);
    return style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this);
}

int ZuschnittRadioButton::leadingWidth() const
{
    return iconSize().width() + indicatorWidth() + 20;
}

int ZuschnittRadioButton::textHeightForWidth(int width) const
{
    auto document = labelDocument(this, text());
    // A negative width would turn wrapping off in QTextDocument, so the width is held at 1 or
    // more.
    document->setTextWidth(qMax(1, width));
    return int(std::ceil(document->size().height()));
}

QSize ZuschnittRadioButton::sizeHint() const
{
    const QSize icon = iconSize();
    // The 260 are the gap of 20 and a text column of 240, the width the height is measured for.
    // With a 48 pixel icon and a 16 pixel indicator the hint is 324 wide and the text starts at
    // 84. The minimum below works alike with 20 + 130 = 150.
    return QSize(icon.width() + indicatorWidth() + 260, qMax(icon.height(), textHeightForWidth(240)));
}

QSize ZuschnittRadioButton::minimumSizeHint() const
{
    const QSize icon = iconSize();
    return QSize(icon.width() + indicatorWidth() + 150, qMax(icon.height(), textHeightForWidth(130)));
}

void ZuschnittRadioButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);

    QStyleOptionButton option;
    initStyleOption(&option);
    // Without text and icon the style draws just the indicator; both are painted separately here.
    option.text.clear();
    option.icon = QIcon();

    const int w = width();
    const int h = height();
    const QSize icon = iconSize();
    const int indicator = indicatorWidth();

    const QPixmap pixmap = QRadioButton::icon().pixmap(icon, devicePixelRatioF(),
                                                        isEnabled() ? QIcon::Normal : QIcon::Disabled,
                                                        isChecked() ? QIcon::On : QIcon::Off);
    painter.drawPixmap(0, (h - icon.height()) / 2, pixmap);

    option.rect = QRect(icon.width() + 6, 0, indicator + 4, h);
    style()->drawControl(QStyle::CE_RadioButton, &option, &painter, this);

    auto document = labelDocument(this, text());
    document->setTextWidth(qMax(0, w - indicator - icon.width() - 20));

    QAbstractTextDocumentLayout::PaintContext context;
    QPalette palette = this->palette();
    const QPalette::ColorGroup group = isEnabled() ? QPalette::Active : QPalette::Disabled;
    const QColor textColour = palette.brush(group, QPalette::WindowText).color();
    // The document layout takes its colour from the Text role, while a button label uses
    // WindowText. The colour is copied into every group, so whichever group is read, a disabled
    // button gets its disabled colour.
    for (int g = 0; g < QPalette::NColorGroups; ++g)
        palette.setBrush(QPalette::ColorGroup(g), QPalette::Text, QBrush(textColour));
    context.palette = palette;

    painter.save();
    // Centres the label vertically; one taller than the button starts at the top, so its first
    // line stays visible.
    painter.translate(QPointF(indicator + icon.width() + 20,
                              qMax(0.0, (h - document->size().height()) * 0.5)));
    document->documentLayout()->draw(&painter, context);
    painter.restore();
}
