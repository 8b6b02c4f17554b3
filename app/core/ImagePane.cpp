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
    if (newPath == path)
        return;
    path = newPath;
    QImageReader reader(newPath);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    pixmap = image.isNull() ? QPixmap() : QPixmap::fromImage(image);
    update();
}

void ImagePane::clear()
{
    path.clear();
    pixmap = QPixmap();
    update();
}

QRect ImagePane::targetRect(const QSize& widgetSize) const
{
    if (pixmap.isNull())
        return {};
    const QSize scaled = pixmap.size().scaled(widgetSize, Qt::KeepAspectRatio);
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawPixmap(targetRect(size()), pixmap);
}
