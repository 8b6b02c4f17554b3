/*
 * Previews a picture on a white sheet of given proportions, cropped to fill it, with the trim
 * border tinted. setRect supplies the proportions and trim percentages; painting works out the
 * sheet afresh from the label's size and leaves `sheet` empty when there is nothing to show.
 */
#include "EditLabelFrontbild.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

EditLabelFrontbild::EditLabelFrontbild(QWidget* parent)
    : QLabel(parent)
{
    setScaledContents(true);
    setMargin(12);
    // Pushes onto the application-wide cursor stack; the destructor's restore must match it one
    // for one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

EditLabelFrontbild::~EditLabelFrontbild()
{
    QGuiApplication::restoreOverrideCursor();
}

void EditLabelFrontbild::setRect(QRect ausschnitt_, QRect defaultAusschnitt_, QSize imageSize_,
                                 double trimPercentX, double trimPercentY)
{
    rotate = 0;
    ausschnitt = ausschnitt_;
    defaultAusschnitt = defaultAusschnitt_;
    imageSize = imageSize_;
    trimGivenX = trimX = trimPercentX;
    trimGivenY = trimY = trimPercentY;
    aspect = ausschnitt.height() > 0 ? double(float(ausschnitt.width()) / float(ausschnitt.height())) : 0.0;
}

void EditLabelFrontbild::paintEvent(QPaintEvent* event)
{
    if (pixmap().isNull()) {
        sheet = QRectF();
        QLabel::paintEvent(event);
        return;
    }
    paintVollbild(event);
}

void EditLabelFrontbild::paintVollbild(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    const QRect contents = contentsRect();
    const QRectF a = QRectF(contents).adjusted(m, m, -m, -m);

    const float cw = float(ausschnitt.width());
    const float ch = float(ausschnitt.height());
    // Until setRect has given a positive size only the frame is drawn, which also keeps the
    // divisions below from a zero divisor.
    if (cw <= 0 || ch <= 0 || a.width() <= 0 || a.height() <= 0) {
        sheet = QRectF();
        return;
    }
    // The sheet keeps the template's orientation, whatever the picture's.
    const float p = cw / ch;
    double w = a.width();
    double h = a.height();
    // Finds the largest rectangle of ratio p that fits: in 400 x 400 with p = 1.5 the height
    // shrinks to about 267, in 400 x 200 the width shrinks to 300.
    if (h > w / p)
        h = w / p;
    else
        w = h * p;
    const QPoint centre = contents.center();
    sheet = QRectF(centre.x() - w * 0.5, centre.y() - h * 0.5, w, h);

    painter.fillRect(sheet, Qt::white);

    // The picture covers the whole sheet; what lies outside is cut off.
    const qreal dpr = devicePixelRatioF();
    sourceImage = pixmap().toImage();
    // Scaled in device pixels to stay sharp: a 300 x 200 sheet at ratio 2 needs 600 x 400, which
    // setDevicePixelRatio maps back to 300 x 200.
    const QSize target(qRound(w * dpr), qRound(h * dpr));
    const QImage scaled = sourceImage.scaled(target, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    scaledPixmap = QPixmap::fromImage(scaled);
    scaledPixmap.setDevicePixelRatio(dpr);
    QPixmap shown = scaledPixmap;
    if (!isEnabled()) {
        QStyleOption opt;
        opt.initFrom(this);
        shown = style()->generatedIconPixmap(QIcon::Disabled, scaledPixmap, &opt);
    }
    const QRect sheetRect = sheet.toRect();
    painter.save();
    // The scaled picture may overhang the sheet in one direction; the label's alignment decides
    // which part remains.
    painter.setClipRect(sheetRect);
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemPixmap(&painter, sheetRect, int(align), shown);
    painter.restore();
    drawArea = sheetRect;
    shownRect = sheetRect;

    if (trimGivenX != 0.0 || trimGivenY != 0.0) {
        const double s = sheet.width() - 0.3;
        const QRectF outer(sheet.left(), sheet.top(), s + 1, sheet.height());
        const double dx = trimGivenX * s / 100.0;
        const double dy = trimGivenY * sheet.height() / 100.0;
        const QRectF inner = outer.adjusted(dx, dy, -dx, -dy);
        QPainterPath trim;
        // Odd-even filling leaves the inner rectangle open, so only the band between the two is
        // tinted: 3 percent of a height of 200 gives 6 at top and bottom.
        trim.setFillRule(Qt::OddEvenFill);
        trim.addRect(outer);
        trim.addRect(inner);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.fillPath(trim, QColor(160, 0, 0, 120));
    }
}
