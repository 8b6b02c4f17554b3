#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QSize>

// A push button that shows only a picture, drawn as a silhouette in the
// highlight colour while the mouse is over it and one pixel right and down
// while pressed.
class PixmapButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(QPixmap pixmap READ pixmap WRITE setPixmap)
    Q_PROPERTY(QSize fixedSize READ fixedSize WRITE setFixedSize)

public:
    explicit PixmapButton(QWidget* parent = nullptr);

    QPixmap pixmap() const { return m_pixmap; }
    void setPixmap(const QPixmap& pixmap);
    QSize fixedSize() const { return m_fixedSize; }
    void setFixedSize(const QSize& size);
    bool isHovered() const { return m_hovered; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_pixmap;
    QSize m_fixedSize = QSize(32, 32);
    bool m_hovered = false;
};
