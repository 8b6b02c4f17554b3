// The small picture of a cart entry: up to four thumbnails of the entry's
// pictures in one 50 x 50 image, each with its colour effect.
#include "OrderItemWidget.h"

#include "ContentPaths.h"
#include "ImageFilter.h"
#include "PictureHash.h"

#include <QFileInfo>
#include <QPainter>

namespace {

// The thumbnail of a picture: "SmallThumbnails" first, then
// "MediumThumbnails"; empty when neither holds it or the hash is no hash.
QString thumbnailPath(const QString& hash)
{
    // The hash becomes part of a file path below, so anything that is not a valid hash is turned
    // away before a path is built.
    if (!isValidPictureHash(hash))
        return {};
    const QString name = hash + QStringLiteral(".jpg");
    const QString dataDir = ContentPaths::appDataDir();
    for (const char* folder : {"SmallThumbnails", "MediumThumbnails"}) {
        const QString path = dataDir + QLatin1Char('/') + QLatin1String(folder) + QLatin1Char('/') + name;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace

// One picture fills the square, two stand side by side at 25 x 50, and three or four take quarters
// of 25 x 25. Pictures after the fourth are left out, and cells without a picture stay white.
QImage OrderItemWidget::QuadImageComposer(const QList<QPair<QString, QString>>& pictures)
{
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);

    QSize cell(25, 25);
    if (pictures.size() == 1)
        cell = QSize(50, 50);
    else if (pictures.size() == 2)
        cell = QSize(25, 50);

    // The corners follow from the cell size; with two pictures only the first two, (0,0) and
    // (25,0), are used.
    const QPoint corners[4] = {QPoint(0, 0), QPoint(cell.width(), 0), QPoint(0, cell.height()),
                               QPoint(cell.width(), cell.height())};
    ImageFilter filter(nullptr);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (int k = 0; k < pictures.size() && k < 4; ++k) {
        const QString path = thumbnailPath(pictures.at(k).first);
        // A picture without a thumbnail leaves its cell white; the others keep their places.
        if (path.isEmpty())
            continue;
        QImage picture(path);
        if (picture.isNull())
            continue;
        // Scaled until it covers the cell, then cut to its middle, so nothing is distorted. For a
        // 25 x 25 cell a 100 x 50 thumbnail becomes 50 x 25 and is cut from x = 12.
        picture = picture.scaled(cell, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        picture = picture.copy((picture.width() - cell.width()) / 2, (picture.height() - cell.height()) / 2,
                               cell.width(), cell.height());
        const QString& effect = pictures.at(k).second;
        if (effect == QLatin1String("grey")) {
            picture = filter.GreyScale(picture);
        } else if (effect == QLatin1String("sephia")) {
            // The grey step comes first, so the tint from the three exponents does not depend on
            // the picture's own colours.
            picture = filter.gamma(filter.GreyScale(picture), ImageFilter::SepiaRedExponent,
                                   ImageFilter::SepiaGreenExponent, ImageFilter::SepiaBlueExponent);
        }
        painter.drawImage(corners[k], picture);
    }
    painter.end();
    return image;
}
