// Shows one picture scaled to fit, centred, on the window colour.
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

class ImagePane : public QWidget
{
    Q_OBJECT

public:
    explicit ImagePane(QWidget* parent = nullptr);

    void setImage(const QString& path);
    void clear();

    QString imagePath() const { return path; }
    QPixmap picture() const { return pixmap; }
    // Where the picture is drawn in a widget of the given size.
    QRect targetRect(const QSize& widgetSize) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap pixmap;
    QString path;
};
