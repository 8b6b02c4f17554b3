/*
 * Draws a source pixmap with a coloured, blurred copy of its outline beneath it. The setters store
 * the three values and ask for a repaint; draw() then scales the source up, blurs its alpha, tints
 * the result and paints the source on top.
 */
#include "CustomShadowEffect.h"

#include <QImage>
#include <QPainter>

QT_BEGIN_NAMESPACE
// Qt's blur routine, exported by QtWidgets for its own shadow effects.
extern Q_WIDGETS_EXPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality,
                                          bool alphaOnly, int transposed = 0);
QT_END_NAMESPACE

CustomShadowEffect::CustomShadowEffect(QObject* parent)
    : QGraphicsEffect(parent)
{
}

void CustomShadowEffect::setDistance(qreal value)
{
    distance = value;
    updateBoundingRect();
}

void CustomShadowEffect::setBlurRadius(qreal value)
{
    blurRadius = value;
    updateBoundingRect();
}

void CustomShadowEffect::setColor(const QColor& value)
{
    color = value;
    update();
}

QRectF CustomShadowEffect::boundingRectFor(const QRectF& rect) const
{
    const qreal d = blurRadius + distance;
    return rect.united(rect.adjusted(-d, -d, d, d));
}

void CustomShadowEffect::draw(QPainter* painter)
{
    if (blurRadius + distance <= 0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap px = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
    if (px.isNull())
        return;

    const QTransform restore = painter->worldTransform();
    // The pixmap and its offset are in device coordinates, so the painter must not transform them
    // again.
    painter->setWorldTransform(QTransform());

    const QSize size(int(px.width() + 2 * distance), int(px.height() + 2 * distance));
    QImage silhouette(size, QImage::Format_ARGB32_Premultiplied);
    silhouette.fill(0);
    {
        QPainter p(&silhouette);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        // With distance 4, a pixmap 100 wide becomes 108 and starts at -4, so its middle stays at
        // 50.
        p.drawPixmap(QPointF(-distance, -distance), px.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    }
    QImage blurred(size, QImage::Format_ARGB32_Premultiplied);
    blurred.fill(0);
    {
        QPainter p(&blurred);
        qt_blurImage(&p, silhouette, blurRadius, false, true);
    }
    silhouette = blurred;
    {
        QPainter p(&silhouette);
        // SourceIn keeps the blurred alpha as a mask and takes the colour, with its own alpha,
        // from `color`.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(silhouette.rect(), color);
    }

    painter->drawImage(offset, silhouette);
    painter->drawPixmap(offset, px);
    painter->setWorldTransform(restore);
}
