/*
 * Scales the label's picture into the widget, draws a crop frame over it and turns mouse drags
 * into a crop rectangle in picture pixels. Data flows both ways: setRect(), a quarter turn and a
 * double click change the crop and raise frameFromAusschnitt, so that the next cropped paint
 * derives the frame from it, while drags change the frame and derive the crop through
 * setAusschnittFromFrame(). The mouse handlers work with the frame, picture area and scales left
 * by the last cropped paint, so one must have run before their results mean anything. User changes
 * go out through AusschnittGesetzt.
 */
#include "EditLabel.h"

#include "OrderCellPainting.h"

#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <cmath>

namespace {

// 18 x 18 hit box around a point.
QRect hitBox(int cx, int cy)
{
    // A QRect built from two points includes both, so -9 to +8 makes 18 pixels: around x = 100 it
    // covers 91 to 108.
    return QRect(QPoint(cx - 9, cy - 9), QPoint(cx + 8, cy + 8));
}

void setCursorShape(Qt::CursorShape shape)
{
    // This replaces the top of the application's cursor stack instead of pushing onto it, so
    // however many shapes are set, the destructor's single restore is enough.
    QGuiApplication::changeOverrideCursor(QCursor(shape));
}

} // namespace

EditLabel::EditLabel(QWidget* parent)
    : QLabel(parent)
{
    ordercells::initResources();
    setScaledContents(true);
    // The corner discs reach 8 pixels and the rotate button 10 pixels beyond the frame, so a
    // margin of 12 leaves room for them when the frame touches the picture's edge.
    setMargin(12);
    // Pushes the one entry that setCursorShape() changes later. An override cursor applies to the
    // whole application, not just to this widget, for as long as the label lives.
    QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
}

EditLabel::~EditLabel()
{
    QGuiApplication::restoreOverrideCursor();
}

// Does not repaint by itself: the raised flag makes the next cropped paint rebuild the frame from
// the new crop.
void EditLabel::setRect(OrderItem item, double trimPercentX, double trimPercentY)
{
    editiert = item.Editiert;
    rotate = item.Rotate;
    ausschnitt = item.AusschnittRect;
    defaultAusschnitt = item.AusschnittRectOriginal;
    imageSize = item.ImageSize;
    trimGivenX = trimPercentX;
    trimGivenY = trimPercentY;
    frameFromAusschnitt = true;

    // QRect edges are inclusive, hence the + 1: edges 0 and 299 make 300 pixels. An empty side
    // gives an aspect of 0, on which the corner drags refuse to resize.
    const float w = float(ausschnitt.right() - ausschnitt.left() + 1);
    const float h = float(ausschnitt.bottom() - ausschnitt.top() + 1);
    if (rotate == 90 || rotate == 270) {
        aspect = w > 0 ? double(h / w) : 0.0;
        // At a quarter turn the two percentages change places. trimGivenX and trimGivenY keep the
        // caller's order, from which later turns and the full-picture view start again.
        trimX = trimPercentY;
        trimY = trimPercentX;
    } else {
        aspect = h > 0 ? double(w / h) : 0.0;
        trimX = trimPercentX;
        trimY = trimPercentY;
    }
}

void EditLabel::SetVollbild()
{
    // The crop and the frame stay untouched, so switching back shows the same frame again.
    vollbild = true;
    repaint();
}

void EditLabel::SetBeschnitten()
{
    vollbild = false;
    repaint();
}

QPoint EditLabel::rotateButtonCentre() const
{
    // The frame is stored relative to the picture's top-left corner and is moved to widget pixels
    // here, with the same rounding as in mousePressEvent(). Edges 10 and 109 give a centre of 10 +
    // 100 / 2 = 60.
    const QRect r = frame.toRect().translated(drawArea.topLeft());
    return QPoint(r.left() + (r.right() - r.left() + 1) / 2, r.top());
}

void EditLabel::paintEvent(QPaintEvent* event)
{
    // Without a picture there is nothing to scale, and QLabel draws its own content. The geometry
    // of the last cropped paint stays as it was.
    if (pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    if (vollbild)
        paintVollbild(event);
    else
        paintAusschnitt(event);
}

// The size is in device pixels, the target in logical ones; tagging the result with the device
// pixel ratio reconciles them. The picture keeps its proportions, so one side may come out smaller
// than asked. The result stays in scaledPixmap, whose size paintAusschnitt() needs afterwards.
void EditLabel::drawScaledPicture(QPainter& painter, const QRect& target, const QSize& size)
{
    sourceImage = pixmap().toImage();
    const qreal dpr = devicePixelRatioF();
    QImage scaled = sourceImage.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaledPixmap = QPixmap::fromImage(scaled);
    scaledPixmap.setDevicePixelRatio(dpr);
    QPixmap shown = scaledPixmap;
    // Only the copy being shown is greyed for a disabled widget; scaledPixmap keeps its colours.
    if (!isEnabled()) {
        QStyleOption opt;
        opt.initFrom(this);
        shown = style()->generatedIconPixmap(QIcon::Disabled, scaledPixmap, &opt);
    }
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemPixmap(&painter, target, int(align), shown);
}

void EditLabel::paintAusschnitt(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const qreal dpr = devicePixelRatioF();
    const int m = margin();
    const QRect cr = contentsRect().adjusted(m, m, -m, -m);
    const QSize target(qRound(cr.width() * dpr), qRound(cr.height() * dpr));
    // Leaving here keeps frameFromAusschnitt raised, so a crop set while the widget has no usable
    // size is still turned into a frame by a later paint.
    if (target.isEmpty() || imageSize.width() <= 0 || imageSize.height() <= 0)
        return;
    drawScaledPicture(painter, cr, target);

    const int pw = scaledPixmap.width();
    const int ph = scaledPixmap.height();
    if (pw <= 0 || ph <= 0)
        return;
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    const QSize logical(qRound(pw / dpr), qRound(ph / dpr));
    // Repeats the alignment used for drawing the pixmap, so that drawArea is where the picture
    // really lies within the margins. The frame's coordinates count from its top-left corner.
    drawArea = QStyle::alignedRect(QGuiApplication::layoutDirection(), align, logical, cr) & cr;
    shownRect = QRect(QPoint(drawArea.left(), drawArea.top()),
                      QPoint(drawArea.left() + int(pw / dpr) - 1, drawArea.top() + int(ph / dpr) - 1));
    // Picture pixels per logical widget pixel. A picture 3000 wide, shown on 600 device pixels at
    // a ratio of 2, takes 300 logical pixels and gives 10.
    scaleX = imageSize.width() / (pw / dpr);
    scaleY = imageSize.height() / (ph / dpr);

    // Kept in a local because the flag is cleared below, before the fitting of the frame asks for
    // it.
    const bool fresh = frameFromAusschnitt;
    const double cw = ausschnitt.right() - ausschnitt.left() + 1;
    const double ch = ausschnitt.bottom() - ausschnitt.top() + 1;
    if (fresh) {
        frame.setSize(QSizeF(cw / scaleX, ch / scaleY));
        // Set by rotateFrame() for one paint: the turned frame goes to the middle of the picture
        // instead of to the crop's own position.
        if (centreFrame) {
            frame.moveLeft(((pw - 1) / 2) / dpr - frame.width() / 2);
            frame.moveTop(((ph - 1) / 2) / dpr - frame.height() / 2);
            centreFrame = false;
        } else {
            frame.moveLeft(ausschnitt.left() / scaleY);
            frame.moveTop(ausschnitt.top() / scaleY);
        }
        // The crop follows the frame's position but keeps its size, unless it would pass the
        // picture's right or bottom edge, where it is cut.
        const QSize size = ausschnitt.size();
        ausschnitt = QRect(QPoint(std::max(0, int(frame.left() * scaleX)), std::max(0, int(frame.top() * scaleX))), size);
        if (ausschnitt.right() > imageSize.width() - 1)
            ausschnitt.setRight(imageSize.width() - 1);
        if (ausschnitt.bottom() > imageSize.height() - 1)
            ausschnitt.setBottom(imageSize.height() - 1);
        frameFromAusschnitt = false;
    } else {
        const double nw = cw / scaleX;
        const double nh = ch / scaleY;
        // A changed widget size changes the scales, and the frame must then grow or shrink with
        // the picture. Comparing rounded-up sizes keeps small rounding differences from shifting
        // it: 99.6 and 99.9 both count as 100. If a crop 1000 wide goes from scale 10 to 5, the
        // width 100 becomes 200 and a left of 20 becomes 40.
        if (std::ceil(frame.width()) != std::ceil(nw) && std::ceil(frame.height()) != std::ceil(nh)
            && frame.width() > 0 && frame.height() > 0) {
            const double fx = nw / frame.width();
            const double fy = nh / frame.height();
            frame = QRectF(frame.left() * fx, frame.top() * fy, nw, nh);
        }
    }

    QRectF r = frame.translated(drawArea.topLeft());
    // Only a frame just derived from the crop is fitted here; the drags test their limits
    // themselves before they accept a step.
    if (fresh && !moving) {
        if (r.top() < 1)
            r.setTop(1); // the bottom stays, the height shrinks
        if (r.left() < 1)
            r.setLeft(1);
        if (r.top() + r.height() > shownRect.bottom())
            r.setHeight(shownRect.bottom() - 1 - r.top());
        if (r.left() + r.width() > shownRect.right())
            r.setWidth(shownRect.right() - 1 - r.left());
    }

    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shade;
    // With the odd-even rule the area inside both rectangles counts twice and stays clear, so only
    // the picture outside the frame is greyed.
    shade.setFillRule(Qt::OddEvenFill);
    shade.addRect(QRectF(shownRect.left(), shownRect.top(), shownRect.right() - shownRect.left() + 1,
                         shownRect.bottom() - shownRect.top() + 1));
    shade.addRect(r);
    painter.fillPath(shade, QColor(128, 128, 128, 140));

    if (trimX != 0.0 || trimY != 0.0) {
        // The percentage applies to each side: 2 percent of a frame 300 wide marks 6 pixels at the
        // left and 6 at the right.
        const double dx = trimX * r.width() / 100.0;
        const double dy = trimY * r.height() / 100.0;
        const QRectF t = r.adjusted(dx, dy, -dx, -dy);
        QPainterPath trim;
        trim.setFillRule(Qt::OddEvenFill);
        trim.addRect(r);
        trim.addRect(t);
        painter.fillPath(trim, QColor(160, 0, 0, 120));
    }

    painter.setBrush(Qt::NoBrush);
    // The translucent white line lies beneath the red dashes and shows in their gaps.
    painter.setPen(QPen(QColor(255, 255, 255, 128), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(r);
    painter.setPen(QPen(QColor(255, 0, 0), 1.5, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawRect(r);
#ifdef KV_PHOTOBOOK
    // The dotted line halves the longer side: upright in a wide frame, level in a tall or square
    // one.
    painter.setPen(QPen(QColor(125, 125, 255, 200), 1.5, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
    if (r.width() > r.height())
        painter.drawLine(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
    else
        painter.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
#endif

    painter.setPen(QPen(Qt::black, 1, Qt::SolidLine));
    painter.setBrush(Qt::white);
    const QPointF corners[4] = {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()};
    // The handles are drawn after the frame lines so that they cover them. Their 16 pixels are
    // slightly less than the 18 of the hit boxes.
    for (const QPointF& c : corners)
        painter.drawEllipse(QRectF(c.x() - 8, c.y() - 8, 16, 16));
    const int bx = int(r.left() + r.width() * 0.5);
    const int by = int(r.top());
    painter.drawEllipse(QRect(QPoint(bx - 10, by - 10), QPoint(bx + 9, by + 9)));
    painter.drawPixmap(QPointF(bx - 7.8, by - 7.8),
                       QIcon(QStringLiteral(":/icons/rotate-to-right-button.svg")).pixmap(QSize(15, 15)));

    auto arrow = [&](const char* name, const QPointF& c) {
        painter.drawPixmap(QPoint(int(c.x() - 4), int(c.y() - 4)),
                           QIcon(QString::fromLatin1(name)).pixmap(QSize(8, 8)));
    };
    arrow(":/icons/diagonal-arrow-top-left.svg", r.topLeft());
    arrow(":/icons/diagonal-arrow-bottom-left.svg", r.bottomLeft());
    arrow(":/icons/diagonal-arrow-bottom-right.svg", r.bottomRight());
    arrow(":/icons/diagonal-arrow-top-right.svg", r.topRight());
    painter.end();

    // Stores the frame as fitted and drawn, so that the mouse handlers test against what is on the
    // screen.
    frame = r.translated(-drawArea.topLeft());
}

void EditLabel::paintVollbild(QPaintEvent*)
{
    QPainter painter(this);
    drawFrame(&painter);
    const int m = margin();
    const QRect contents = contentsRect();
    QRectF a = QRectF(contents).adjusted(m, m, -m, -m);

    const float cw = float(ausschnitt.right() - ausschnitt.left() + 1);
    const float ch = float(ausschnitt.bottom() - ausschnitt.top() + 1);
    const float mn = std::min(cw, ch);
    const float mx = std::max(cw, ch);
    if (mn <= 0 || a.width() <= 0 || a.height() <= 0)
        return;
    const QPixmap pm = pixmap();
    // Width to height of the sheet. The crop gives the proportions, but the picture decides
    // whether the sheet stands or lies: a 300 x 200 crop with a tall picture gives 0.667, and an
    // area of 300 x 300 then holds a sheet of 200 x 300.
    const float p = pm.height() > pm.width() ? mn / mx : mx / mn;

    double w = a.width();
    double h = a.height();
    if (h > w / p)
        h = w / p;
    else
        w = h * p;
    const QPoint centre = contents.center();
    const QRectF sheet(centre.x() - w * 0.5, centre.y() - h * 0.5, w, h);

    const qreal dpr = devicePixelRatioF();
    painter.fillRect(sheet, Qt::white);
    // The picture keeps its own proportions within the sheet, and the white fill shows where it
    // does not reach. drawArea and the scales are left alone, so the cropped view's geometry
    // survives.
    drawScaledPicture(painter, sheet.toRect(), QSize(qRound(w * dpr), qRound(h * dpr)));

    if (trimGivenX != 0.0 || trimGivenY != 0.0) {
        const double s = sheet.width() - 0.3;
        const QRectF outer(sheet.left(), sheet.top(), s + 1, sheet.height());
        const double dx = trimGivenX * s / 100.0;
        const double dy = trimGivenY * sheet.height() / 100.0;
        QPainterPath trim;
        trim.setFillRule(Qt::OddEvenFill);
        trim.addRect(outer);
        trim.addRect(outer.adjusted(dx, dy, -dx, -dy));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(trim, QColor(160, 0, 0, 120));
    }
}

// A press only marks what was grabbed, and mouseMoveEvent() does the work; the rotate button alone
// acts at once. Any mouse button counts.
void EditLabel::mousePressEvent(QMouseEvent* event)
{
    if (vollbild)
        return;
    const QRect r = frame.toRect().translated(drawArea.topLeft());
    const int x1 = r.left(), y1 = r.top(), x2 = r.right(), y2 = r.bottom();
    const QPoint p = event->position().toPoint();
    if (hitBox(x1, y1).contains(p))
        hitTopLeft = true;
    if (hitBox(x1, y2).contains(p))
        hitBottomLeft = true;
    if (hitBox(x2, y1).contains(p))
        hitTopRight = true;
    if (hitBox(x2, y2).contains(p))
        hitBottomRight = true;
    // The move area starts 15 pixels inside the frame, beyond the 8 that a corner box reaches
    // inwards, so a corner drag does not also move the frame.
    if (QRect(QPoint(x1 + 15, y1 + 15), QPoint(x2 - 15, y2 - 15)).contains(p)) {
        moving = true;
        lastMousePos = p;
    }
    if (hitBox(x1 + (x2 - x1 + 1) / 2, y1).contains(p))
        rotateFrame();
}

void EditLabel::rotateFrame()
{
    editiert = true;
    rotatePressed = true;
    setCursorShape(Qt::ClosedHandCursor);
    // Each turn starts from the default crop, so earlier moves and resizes are dropped. The angle
    // runs 0, 90, 180, 270 and back to 0.
    ausschnitt = defaultAusschnitt;
    rotate = rotate < 270 ? rotate + 90 : 0;

    const float w = float(defaultAusschnitt.right() - defaultAusschnitt.left() + 1);
    const float h = float(defaultAusschnitt.bottom() - defaultAusschnitt.top() + 1);
    if (rotate == 90 || rotate == 270) {
        aspect = w > 0 ? double(h / w) : 0.0;
        trimX = trimGivenY;
        trimY = trimGivenX;
    } else {
        aspect = h > 0 ? double(w / h) : 0.0;
        trimX = trimGivenX;
        trimY = trimGivenY;
    }
    // Takes the largest crop of the new proportions that the picture holds. For 3000 x 2000 and an
    // aspect of 0.667, the full width would need a height of 4500, so the height stays 2000 and
    // the width becomes 1333.
    if (aspect > 0 && imageSize.width() > 0 && imageSize.height() > 0) {
        const int W = imageSize.width();
        const int H = imageSize.height();
        int cw, chh;
        if (H > W / aspect) {
            cw = W;
            chh = int(W / aspect);
        } else {
            cw = int(aspect * H);
            chh = H;
        }
        ausschnitt.setSize(QSize(cw, chh));
    }
    // Both flags must be up before repaint(), which centres the frame and moves the crop with it.
    // The signal sent before that carries the new size with the default crop's top-left corner.
    centreFrame = true;
    frameFromAusschnitt = true;
    emit AusschnittGesetzt(ausschnitt, rotate);
    repaint();
}

// Turns the frame back into picture pixels, cutting off fractions and keeping the crop within the
// picture. At scale 10, a left of 20.5 and a width of 100 give 205 and 1000; in a picture 1200
// wide the width is cut to 995.
void EditLabel::setAusschnittFromFrame()
{
    const int left = std::max(0, int(frame.left() * scaleX));
    const int top = std::max(0, int(frame.top() * scaleX));
    int w = int(frame.width() * scaleX);
    int h = int(frame.height() * scaleY);
    if (left + w > imageSize.width())
        w = imageSize.width() - left;
    if (top + h > imageSize.height())
        h = imageSize.height() - top;
    ausschnitt = QRect(left, top, w, h);
}

void EditLabel::mouseMoveEvent(QMouseEvent* event)
{
    if (vollbild)
        return;
    const QRectF W = QRectF(frame.toRect().translated(drawArea.topLeft()));
    const QRectF moveArea = W.adjusted(15, 15, -15, -15);
    // The frame may pass the picture by one pixel on each side, so that rounding does not block it
    // at the edge. A picture from 12 to 311 allows 11 up to 313.
    const QRectF allowed(shownRect.left() - 1, shownRect.top() - 1, shownRect.right() - shownRect.left() + 3,
                         shownRect.bottom() - shownRect.top() + 3);
    const QPoint p = event->position().toPoint();
    auto box = [](const QPointF& c) { return QRect(int(c.x() - 9), int(c.y() - 9), 18, 18); };

    const QPointF rotateCentre(W.left() + W.width() / 2, W.top());
    if (box(W.topLeft()).contains(p) || box(W.bottomRight()).contains(p))
        setCursorShape(Qt::SizeFDiagCursor);
    else if (box(W.bottomLeft()).contains(p) || box(W.topRight()).contains(p))
        setCursorShape(Qt::SizeBDiagCursor);
    else if (moveArea.contains(p))
        setCursorShape(Qt::SizeAllCursor);
    else if (box(rotateCentre).contains(p))
        setCursorShape(rotatePressed ? Qt::ClosedHandCursor : Qt::OpenHandCursor);
    else
        setCursorShape(Qt::ArrowCursor);

    const double a = aspect;
    // Takes the size the pointer asks for and shortens the side that is too long for the aspect:
    // at 1.5, a wish of 300 x 250 becomes 300 x 200. The corner opposite the dragged one stays
    // fixed.
    auto handleStep = [&](double w, double h, int corner) {
        // corner: 0 top-left, 1 bottom-left, 2 top-right, 3 bottom-right
        editiert = true;
        if (a <= 0)
            return;
        if (h > w / a)
            h = w / a;
        else
            w = h * a;
        QRectF n;
        switch (corner) {
        case 0: n = QRectF(W.right() - w, W.bottom() - h, w, h); break;
        case 1: n = QRectF(W.right() - w, W.top(), w, h); break;
        case 2: n = QRectF(W.left(), W.bottom() - h, w, h); break;
        default: n = QRectF(W.left(), W.top(), w, h); break;
        }
        // A step that leaves the allowed area or has a side of 50 pixels or less is refused as a
        // whole, not cut, so the frame keeps its last valid size.
        if (allowed.contains(n) && w > 50 && h > 50) {
            // The frame must be set first, because the crop is computed from it and the signal
            // then carries that crop.
            frame = n.translated(-drawArea.topLeft());
            setAusschnittFromFrame();
            emit AusschnittGesetzt(ausschnitt, rotate);
            repaint();
        }
    };
    // The right and bottom of a QRectF are left + width and top + height.
    if (hitTopLeft)
        handleStep(W.width() - (p.x() - W.left()), W.height() - (p.y() - W.top()), 0);
    if (hitBottomLeft)
        handleStep(W.width() - (p.x() - W.left()), p.y() - W.top(), 1);
    if (hitTopRight)
        handleStep(p.x() - W.left(), W.height() - (p.y() - W.top()), 2);
    if (hitBottomRight)
        handleStep(p.x() - W.left(), p.y() - W.top(), 3);
    if (moving) {
        editiert = true;
        const QRectF n = W.translated(p - lastMousePos);
        // Advanced even when the step is refused, so each move counts only from the previous one.
        // A pointer coming back from outside moves the frame on at once, without a jump.
        lastMousePos = p;
        if (allowed.contains(n)) {
            frame = n.translated(-drawArea.topLeft());
            setAusschnittFromFrame();
            emit AusschnittGesetzt(ausschnitt, rotate);
            repaint();
        }
    }
}

void EditLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (vollbild)
        return;
    hitTopLeft = hitTopRight = hitBottomLeft = hitBottomRight = moving = rotatePressed = false;
    // The turn has already repainted the frame, so the button may no longer be under the pointer;
    // the cursor then stays until the next move.
    if (hitBox(rotateButtonCentre().x(), rotateButtonCentre().y()).contains(event->position().toPoint()))
        setCursorShape(Qt::OpenHandCursor);
}

// Goes back to the default crop, unturned, with the trim in the caller's order, and no longer
// counts as edited. QWidget's default would handle the double click as another press, which this
// override avoids.
void EditLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (vollbild || event->button() != Qt::LeftButton)
        return;
    editiert = false;
    ausschnitt = defaultAusschnitt;
    trimX = trimGivenX;
    trimY = trimGivenY;
    const float w = float(ausschnitt.right() - ausschnitt.left() + 1);
    const float h = float(ausschnitt.bottom() - ausschnitt.top() + 1);
    aspect = h > 0 ? double(w / h) : 0.0;
    rotate = 0;
    emit AusschnittGesetzt(ausschnitt, 0);
    frameFromAusschnitt = true;
    repaint();
}
