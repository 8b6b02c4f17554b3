#pragma once

#include "ImageFilter.h"
#include "PictureEffect.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QString>

// The picture of a canvas item: the pixels as currently shown, where they
// came from (a file or an image) and the effects applied since.
class CPixmap : public QPixmap
{
public:
    // Loads the file; a file that cannot be read leaves a null pixmap.
    explicit CPixmap(const QString& path);
    // Keeps a copy of the image as the source.
    explicit CPixmap(const QImage& image);
    // The file's picture, decoded already: as CPixmap(path), the file stays
    // the source.
    CPixmap(const QImage& decoded, const QString& path);
    ~CPixmap() override;

    // Applies one effect by its code and records it; always ends with one
    // QGuiApplication::restoreOverrideCursor().
    void addEffect(const PictureEffect& effect);
    // Restores the source picture and empties the effect list.
    void clearEffects();

    void toHFlip();
    void toVFlip();
    void toInvertedColors();
    void toNVG();
    void toBlackAndWhite();
    void toSepia();
    // A null rectangle records nothing and changes nothing.
    void toCropped(const QRect& rect);
    void toAutoBlend(double strength);
    // Pixels with red, green and blue all at least 250 get the alpha
    // 255 - their mean; not recorded.
    void toWhiteTransparent();

    QList<PictureEffect> effects() const;
    // Replaces the shown picture; source and effect list stay.
    void updateImage(const QImage& image);

    QString sourcePath() const { return m_path; }

private:
    void record(const PictureEffect& effect);
    QImage shownImage() const;

    QImage m_image;
    QString m_path;
    QList<PictureEffect> m_effects;
    ImageFilter m_filter;
};
