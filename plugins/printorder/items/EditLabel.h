// Picture canvas of the edit dialog: shows the preview (the label's pixmap)
// with the crop frame, which can be moved, scaled by its corners with its
// proportions kept, turned by quarter turns and reset by a double click.
// In full-picture mode it shows the whole picture on a sheet of the crop's
// proportions and ignores the mouse.
#pragma once

#include "OrderItem.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QRectF>

class EditLabel : public QLabel
{
    Q_OBJECT

public:
    explicit EditLabel(QWidget* parent = nullptr);
    ~EditLabel() override;

    // Takes over the line's crop state and the trim per side in percent
    // along the picture's x and y axes.
    void setRect(OrderItem item, double trimPercentX, double trimPercentY);
    void SetVollbild();
    void SetBeschnitten();
    QRect GetAusschnitt() const { return ausschnitt; }
    int GetRotate() const { return rotate; }
    bool GetEditiert() const { return editiert; }

    // Read-only views of the geometry, for the host and for checks.
    QRectF frameRect() const { return frame; }
    QRect drawRect() const { return drawArea; }
    QRect shownPictureRect() const { return shownRect; }
    bool isVollbild() const { return vollbild; }
    // Centre of the rotate button in widget pixels (last painted frame).
    QPoint rotateButtonCentre() const;

signals:
    void AusschnittGesetzt(QRect Ausschnitt, int Rotate);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void paintAusschnitt(QPaintEvent* event);
    void paintVollbild(QPaintEvent* event);
    void drawScaledPicture(QPainter& painter, const QRect& target, const QSize& size);
    void rotateFrame();
    void setAusschnittFromFrame();

    bool hitTopLeft = false;
    bool hitTopRight = false;
    bool hitBottomLeft = false;
    bool hitBottomRight = false;
    bool moving = false;
    bool rotatePressed = false;
    QPoint lastMousePos{0, 0};
    QRectF frame{0, 0, 0, 0};
    QSize imageSize{-1, -1};
    QRect ausschnitt;
    QRect defaultAusschnitt;
    bool centreFrame = false;
    bool frameFromAusschnitt = false;
    bool vollbild = false;
    bool editiert = false;
    double aspect = 0.0;
    QRect shownRect;
    QRect drawArea;
    double scaleX = 0.0;
    double scaleY = 0.0;
    double trimX = 0.0;
    double trimY = 0.0;
    double trimGivenX = 0.0;
    double trimGivenY = 0.0;
    int rotate = 0;
    QImage sourceImage;
    QPixmap scaledPixmap;
};
