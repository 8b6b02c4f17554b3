/*
 * Shows one picture fitted into the widget and keeps a scaled copy, so that repeated paints need
 * no scaling. Reading and scaling work on QImage and can run on another thread; setImage then
 * turns the results into pixmaps, which belongs on the GUI thread. paintEvent checks the copy
 * against the current size and pixel ratio and renews it when either has changed.
 */
#include "ImagePane.h"

#include <QImageReader>
#include <QPainter>

ImagePane::ImagePane(QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(1, 1);
}

void ImagePane::setImage(const QString& newPath)
{
    // The path alone decides: a file changed under the same path is not read again until clear()
    // or another path comes between.
    if (newPath == path)
        return;
    setImage(newPath, read(newPath, size(), devicePixelRatioF()));
}

// Compares no paths, so it also replaces the picture under the same path. A null fitted image is
// allowed; the next paint makes it.
void ImagePane::setImage(const QString& newPath, const Picture& picture)
{
    path = newPath;
    pixmap = picture.image.isNull() ? QPixmap() : QPixmap::fromImage(picture.image);
    fitted = picture.fitted.isNull() ? QPixmap() : QPixmap::fromImage(picture.fitted);
    update();
}

void ImagePane::clear()
{
    path.clear();
    pixmap = QPixmap();
    fitted = QPixmap();
    update();
}

ImagePane::Picture ImagePane::read(const QString& path, const QSize& paneSize, qreal devicePixelRatio)
{
    QImageReader reader(path);
    return read(reader, paneSize, devicePixelRatio);
}

ImagePane::Picture ImagePane::read(QImageReader& reader, const QSize& paneSize, qreal devicePixelRatio)
{
    reader.setAutoTransform(true);
    Picture picture;
    picture.image = reader.read();
    if (!picture.image.isNull() && !paneSize.isEmpty())
        picture.fitted = fit(picture.image, targetRect(picture.image.size(), paneSize).size(), devicePixelRatio);
    return picture;
}

QImage ImagePane::fit(const QImage& image, const QSize& target, qreal devicePixelRatio)
{
    if (target.isEmpty())
        return {};
    // The target already has the picture's proportions, so they need not be kept again here. 400 x
    // 300 at a ratio of 1.5 becomes 600 x 450.
    QImage scaled = image.scaled(target * devicePixelRatio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

QRect ImagePane::targetRect(const QSize& widgetSize) const
{
    if (pixmap.isNull())
        return {};
    return targetRect(pixmap.size(), widgetSize);
}

// A 400 x 200 picture in a 300 x 300 widget is drawn 300 x 150 at (0, 75). Smaller pictures are
// enlarged in the same way.
QRect ImagePane::targetRect(const QSize& imageSize, const QSize& widgetSize)
{
    const QSize scaled = imageSize.scaled(widgetSize, Qt::KeepAspectRatio);
    return QRect((widgetSize.width() - scaled.width()) / 2, (widgetSize.height() - scaled.height()) / 2,
                 scaled.width(), scaled.height());
}

void ImagePane::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    painter.fillRect(rect(), palette().brush(QPalette::Window));
    if (pixmap.isNull())
        return;
    const QRect target = targetRect(size());
    const qreal ratio = devicePixelRatioF();
    // Compared in logical pixels, as target is. A null copy measures 0 x 0 and is therefore made
    // here. Scaling starts from the full picture, so resizing repeatedly does not add up losses.
    if (fitted.deviceIndependentSize().toSize() != target.size() || !qFuzzyCompare(fitted.devicePixelRatio(), ratio))
        fitted = QPixmap::fromImage(fit(pixmap.toImage(), target.size(), ratio));

    painter.drawPixmap(target.topLeft(), fitted);
}
