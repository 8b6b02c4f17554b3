/*
 * Keeps a rich text in a QTextDocument and draws it as a scalable canvas item. Setting the text,
 * as HTML or plain, leads to updateTextConstraints, which measures the blocks, stores the result
 * in m_textRect and resizes the item to it. Drawing and the height-for-width rule both start from
 * that rectangle, so a later change of the item's size stretches the text instead of wrapping it
 * anew. Saving and loading carry the HTML and the default font in a map next to the base class's
 * values.
 */
#include "TextContent.h"

#include "TextProperties.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

TextContent::TextContent(bool spontaneous, QGraphicsScene* scene, QGraphicsItem* parent, int snapDistance,
                         int handleSize)
    : AbstractContent(scene, spontaneous, parent, QRect(QPoint(-100, -75), QPoint(99, 74)), snapDistance,
                      handleSize, true, QRectF(), false)
{
    setToolTip(tr("rechts klicken um den Text zu ändern"));
    m_document = new QTextDocument(this);
    // Must be known before the first setPlainText, which measures the text with it.
    m_margin = int(m_document->documentMargin());
    QFont font;
    font.setPointSize(16);
    m_document->setDefaultFont(font);
    setPlainText(tr("rechts klicken zum ändern..."));
    // setPlainText has just cleared the flag, so it is set again for the placeholder.
    m_isNew = true;
}

TextContent::~TextContent()
{
    delete m_document;
}

QFont TextContent::defaultFont() const
{
    return m_document->defaultFont();
}

QString TextContent::toHtml() const
{
    return m_document->toHtml();
}

void TextContent::setHtml(const QString& htmlCode)
{
    m_isNew = false;
    m_document->setHtml(htmlCode);
    updateTextConstraints();
}

void TextContent::setPlainText(const QString& plainText)
{
    m_isNew = false;
    m_document->setPlainText(plainText);
    // The round trip through HTML writes the document's default font into the fragments' own
    // formats, where updateTextConstraints reads it.
    m_document->setHtml(m_document->toHtml());
    updateTextConstraints();
}

// Stacks the visible blocks from top to bottom and takes the widest extent as the width. A block
// with top -15, bottom 4 and an advance of 120 becomes 0..119 by 0..19, and a second one starts at
// 20. With a margin of 4 on each side, one such block gives 128 by 28.
void TextContent::updateTextConstraints()
{
    QRect text(0, 0, 0, 0); // left 0, top 0, right -1, bottom -1
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (!block.isVisible())
            continue;
        QRect blockRect(0, 0, 0, 0);
        bool hasFragment = false;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            hasFragment = true;
            const QString fragmentText = fragment.text();
            if (fragmentText.trimmed().isEmpty())
                continue;
            const QFontMetrics metrics(fragment.charFormat().font());
            const QRect bounds = metrics.boundingRect(fragmentText);
            if (bounds.left() < 10000) {
                if (bounds.top() < blockRect.top())
                    blockRect.setTop(bounds.top());
                if (bounds.bottom() > blockRect.bottom())
                    blockRect.setBottom(bounds.bottom());
                blockRect.setRight(blockRect.right() + metrics.horizontalAdvance(fragmentText));
            }
        }
        // An empty line has no fragments to measure, so it gets the height of its font and a width
        // of one pixel.
        if (!hasFragment) {
            blockRect.setRight(blockRect.left());
            blockRect.setBottom(blockRect.top() + QFontMetrics(block.charFormat().font()).height() - 1);
        }
        const QTextBlockFormat format = block.blockFormat();
        blockRect.setLeft(blockRect.left() - int(format.leftMargin()));
        blockRect.setTop(blockRect.top() - int(format.topMargin()));
        blockRect.setRight(blockRect.right() + int(format.rightMargin()));
        blockRect.setBottom(blockRect.bottom() + int(format.bottomMargin()));

        // QRect's bottom is inclusive, so this is one less than the pixel height; adding it to the
        // new top keeps the size.
        const int height = blockRect.bottom() - blockRect.top();
        blockRect.setTop(text.bottom() + 1);
        blockRect.setBottom(blockRect.top() + height);

        text.setLeft(qMin(text.left(), blockRect.left()));
        text.setRight(qMax(text.right(), blockRect.right()));
        text.setTop(qMin(text.top(), blockRect.top()));
        text.setBottom(qMax(text.bottom(), blockRect.bottom()));
    }
    text.adjust(-m_margin, -m_margin, m_margin, m_margin);
    m_textRect = text;

    // Centres the rectangle on the item's origin; with inclusive corners a width of 5 runs from -2
    // to 2.
    const int w = text.width();
    const int h = text.height();
    resizeContents(QRect(QPoint(-(w / 2), -(h / 2)), QPoint(w - w / 2 - 1, h - h / 2 - 1)), false);
}

QString TextContent::contentName() const
{
    return tr("Text");
}

bool TextContent::fromMap(QVariantMap& map, const QDir& projectDir, QString projectFilePath)
{
    setHtml(map.value(QStringLiteral("html-text")).toString());
    const QVariant fontValue = map.value(QStringLiteral("default-font"));
    if (fontValue.isValid() && !fontValue.isNull()) {
        const QVariantMap fontMap = fontValue.toMap();
        QFont font;
        font.setFamily(fontMap.value(QStringLiteral("font-family")).toString());
        const int size = fontMap.value(QStringLiteral("font-size")).toInt();
        if (size > 0)
            font.setPointSize(size);
        m_document->setDefaultFont(font);
    }
    // Runs last because setHtml has resized the item to its natural size; what the base class
    // takes from the map is applied after that.
    AbstractContent::fromMap(map, projectDir, projectFilePath);
    return true;
}

QVariantMap TextContent::toMap(const QDir& projectDir) const
{
    QVariantMap map = AbstractContent::toMap(projectDir);
    map.insert(QStringLiteral("html-text"), toHtml());
    const QFont font = m_document->defaultFont();
    map.insert(QStringLiteral("default-font"),
               QVariantMap{{QStringLiteral("font-family"), font.family()},
                           {QStringLiteral("font-size"), font.pointSize()}});
    map.insert(QStringLiteral("shape"), QVariantMap{{QStringLiteral("font-enabled"), false}});
    // The values sit one level down under "text", while fromMap expects that inner map.
    return QVariantMap{{QStringLiteral("text"), map}};
}

void TextContent::drawContent(QPainter* painter, const QRect& target, Qt::AspectRatioMode)
{
    painter->save();
    painter->translate(target.topLeft());
    const int w = m_textRect.width() + m_margin;
    const int h = m_textRect.height() + m_margin;
    if (w > 0 && h > 0) {
        const double sx = double(target.width()) / w;
        const double sy = double(target.height()) / h;
        if (!qFuzzyCompare(sx, 1.0) || !qFuzzyCompare(sy, 1.0))
            painter->scale(sx, sy);
    }
    // The wrap width is in the document's own units, before scaling: an m_textRect 128 wide with a
    // margin of 4 gives 132, and a target 264 wide then draws at twice the size.
    m_document->setTextWidth(w);
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    m_document->documentLayout()->draw(painter, context);
    painter->restore();
}

int TextContent::contentHeightForWidth(int width) const
{
    // Multiplying first keeps the ratio in whole numbers: 256 * 28 / 128 is 56.
    if (m_textRect.width() > 0 && m_textRect.height() > 0)
        return width * m_textRect.height() / m_textRect.width();
    return AbstractContent::contentHeightForWidth(width);
}

ContentProperties* TextContent::createPropertyWidget(ContentProperties* panel)
{
    if (!panel)
        panel = new TextProperties(nullptr);
    return AbstractContent::createPropertyWidget(panel);
}

void TextContent::selectionChanged(bool)
{
}

void TextContent::mouseDoubleClickEvent(QGraphicsSceneMouseEvent*)
{
    setRotation(0.0);
}

void TextContent::keyPressEvent(QKeyEvent* event)
{
    AbstractContent::keyPressEvent(event);
}
