// Shows one picture scaled to fit, centred, on the window colour.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QImageReader;

class ImagePane : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePane(QWidget* parent = nullptr);

    // A picture read beforehand (by read()), on any thread: the picture as
    // the pane shows it and, when the pane's size was known, the picture
    // scaled to that size, which the next paint draws as it is.
    struct Picture
    {
        QImage image;
        QImage fitted;
    };

    // Reads and shows the picture at path (nothing new when it shows it).
    void setImage(const QString& path);
    // Shows the picture at path read beforehand.
    void setImage(const QString& path, const Picture& picture);
    void clear();
    // The picture at path turned as its Exif data says (null when it
    // cannot be read) and, for a pane of paneSize at devicePixelRatio
    // (none when empty), scaled to where the pane draws it. Any thread may
    // read.
    static Picture read(const QString& path, const QSize& paneSize = QSize(), qreal devicePixelRatio = 1.0);
    // The same of the picture a reader has open (its turn as its Exif data
    // says is set here).
    static Picture read(QImageReader& reader, const QSize& paneSize, qreal devicePixelRatio);

    QString imagePath() const { return path; }
    QPixmap picture() const { return pixmap; }
    // Where the picture is drawn in a widget of the given size.
    QRect targetRect(const QSize& widgetSize) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Where a picture of imageSize is drawn in a widget of widgetSize.
    static QRect targetRect(const QSize& imageSize, const QSize& widgetSize);
    // image scaled smoothly to target's size in device pixels.
    static QImage fit(const QImage& image, const QSize& target, qreal devicePixelRatio);

    QPixmap pixmap;
    // The picture scaled to where the last paint drew it: later paints of
    // the same size draw it without scaling again.
    QPixmap fitted;
    QString path;
};
