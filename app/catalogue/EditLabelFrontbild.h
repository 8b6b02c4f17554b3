// Picture view of the cover picture dialog: the cover picture filling a
// sheet of the template's proportions, the trim zone marked in red. It
// takes no mouse input; the template rectangle given to setRect comes back
// unchanged from GetAusschnitt.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSize>

class EditLabelFrontbild : public QLabel
{
    Q_OBJECT
public:
    explicit EditLabelFrontbild(QWidget* parent = nullptr);
    ~EditLabelFrontbild() override;

    void setRect(QRect ausschnitt, QRect defaultAusschnitt, QSize imageSize, double trimPercentX,
                 double trimPercentY);
    QRect GetAusschnitt() const { return ausschnitt; }

    // Where the last paint put the sheet, in widget coordinates (empty
    // before the first paint with a picture).
    QRectF sheetRect() const { return sheet; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintVollbild(QPaintEvent* event);

    QRectF frame;
    QSize imageSize = QSize(-1, -1);
    QRect ausschnitt;
    QRect defaultAusschnitt;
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
    QRectF sheet;
};
