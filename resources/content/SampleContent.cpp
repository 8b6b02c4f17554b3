#include "SampleContent.h"
#include "SampleDir.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRadialGradient>

#include <algorithm>
#include <initializer_list>

namespace {

QJsonObject readObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

const QJsonObject& manifest()
{
    static const QJsonObject m = readObject(SampleContent::sampleDir() + QStringLiteral("/uploads.json"))
                                     .value(QLatin1String("uploads")).toObject();
    return m;
}

void drawLandscape(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    QLinearGradient sky(0, 0, 0, h);
    sky.setColorAt(0, c.lighter(170));
    sky.setColorAt(1, c2);
    p.fillRect(0, 0, w, h, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 160));
    p.drawEllipse(QPointF(w * 0.78, h * 0.25), h * 0.12, h * 0.12);
    p.setBrush(c.darker(130));
    p.drawPolygon(QPolygonF({QPointF(0, h * 0.7), QPointF(w * 0.3, h * 0.42), QPointF(w * 0.55, h * 0.68),
                             QPointF(w * 0.8, h * 0.5), QPointF(w, h * 0.66), QPointF(w, h), QPointF(0, h)}));
    p.setBrush(c.darker(180));
    p.drawPolygon(QPolygonF({QPointF(0, h * 0.85), QPointF(w * 0.45, h * 0.74), QPointF(w, h * 0.88),
                             QPointF(w, h), QPointF(0, h)}));
}

void drawCircles(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    p.fillRect(0, 0, w, h, c2);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        QColor col = c;
        col.setAlpha(90 + 20 * (i % 3));
        p.setBrush(i % 2 ? col : col.lighter(140));
        const qreal r = h * (0.12 + 0.05 * (i % 4));
        p.drawEllipse(QPointF(w * (0.1 + 0.13 * i), h * (0.3 + 0.1 * ((i * 3) % 5))), r, r);
    }
}

void drawStripes(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    p.fillRect(0, 0, w, h, c2);
    p.setPen(QPen(c, qMax(4, h / 18)));
    for (int x = -h; x < w; x += qMax(12, h / 6))
        p.drawLine(x, h, x + h, 0);
}

void drawFrame(QPainter& p, int w, int h, const QColor& c2)
{
    // Transparent middle: an overlay for the canvas.
    const int b = qMax(4, qMin(w, h) / 14);
    p.setPen(Qt::NoPen);
    p.setBrush(c2);
    p.drawRect(0, 0, w, b);
    p.drawRect(0, h - b, w, b);
    p.drawRect(0, 0, b, h);
    p.drawRect(w - b, 0, b, h);
}

void drawMug(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    p.fillRect(0, 0, w, h, c);
    p.setPen(QPen(c2.darker(140), qMax(2, w / 100)));
    p.setBrush(c2);
    const QRectF body(w * 0.22, h * 0.2, w * 0.46, h * 0.62);
    p.drawRoundedRect(body, w * 0.03, w * 0.03);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c2, qMax(6, w / 30)));
    p.drawArc(QRectF(w * 0.6, h * 0.33, w * 0.2, h * 0.3), -90 * 16, 180 * 16);
}

void drawCushion(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A square cushion seen from the front: plump, so its sides curve in
    // between the corners, with a soft shadow below, a seam along its edge
    // and a photo printed on it.
    p.fillRect(0, 0, w, h, c);
    const qreal s = qMin(w, h) * 0.78;
    const QRectF r((w - s) / 2, (h - s) / 2, s, s);
    const qreal d = s * 0.1;
    const auto outline = [d](const QRectF& box) {
        QPainterPath path(box.topLeft());
        path.quadTo(QPointF(box.center().x(), box.top() + d), box.topRight());
        path.quadTo(QPointF(box.right() - d, box.center().y()), box.bottomRight());
        path.quadTo(QPointF(box.center().x(), box.bottom() - d), box.bottomLeft());
        path.quadTo(QPointF(box.left() + d, box.center().y()), box.topLeft());
        return path;
    };
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawPath(outline(r.translated(s * 0.02, s * 0.035)));
    QRadialGradient fabric(r.center(), s * 0.62);
    fabric.setColorAt(0, QColor(255, 255, 255));
    fabric.setColorAt(0.75, QColor(246, 244, 240));
    fabric.setColorAt(1, QColor(222, 218, 210));
    p.setPen(QPen(c.darker(150), qMax(2.0, s / 160)));
    p.setBrush(fabric);
    p.drawPath(outline(r));
    const qreal seam = s * 0.035;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.darker(125), qMax(1.0, s / 320), Qt::DashLine));
    p.drawPath(outline(r.adjusted(seam, seam, -seam, -seam)));
    const QRectF photo = r.adjusted(s * 0.17, s * 0.17, -s * 0.17, -s * 0.17);
    p.save();
    p.setClipPath(outline(photo));
    p.translate(photo.topLeft());
    drawLandscape(p, int(photo.width()), int(photo.height()), c2, c2.lighter(160));
    p.restore();
}

void drawMousePad(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A rectangular pad with rounded corners lying on a desk, seen from
    // above: a soft shadow, a dark stitched rim and a photo printed on it.
    p.fillRect(0, 0, w, h, c);
    const qreal pw = w * 0.8;
    const qreal ph = std::min(h * 0.8, pw * 19.0 / 23.0);
    const QRectF pad((w - pw) / 2, (h - ph) / 2, pw, ph);
    const qreal radius = std::min(pw, ph) * 0.07;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 60));
    p.drawRoundedRect(pad.translated(w * 0.012, h * 0.018), radius, radius);
    p.setBrush(QColor(40, 40, 44));
    p.drawRoundedRect(pad, radius, radius);
    const qreal rim = std::min(pw, ph) * 0.035;
    const QRectF photo = pad.adjusted(rim, rim, -rim, -rim);
    QPainterPath clip;
    clip.addRoundedRect(photo, radius * 0.7, radius * 0.7);
    p.save();
    p.setClipPath(clip);
    p.translate(photo.topLeft());
    drawLandscape(p, int(photo.width()), int(photo.height()), c2, c2.lighter(160));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(150, 150, 150), std::max(1.0, rim * 0.15), Qt::DashLine));
    p.drawRoundedRect(pad.adjusted(rim * 0.5, rim * 0.5, -rim * 0.5, -rim * 0.5), radius * 0.85, radius * 0.85);
}

using Drawing = void (*)(QPainter&, int, int, const QColor&, const QColor&);

// Several gifts side by side on one backdrop, each drawn into its own
// column; a column ends at its share of the width.
struct Column
{
    Drawing draw;
    qreal end;
    QColor c2;
};

void drawColumns(QPainter& p, int w, int h, const QColor& c, std::initializer_list<Column> columns)
{
    int left = 0;
    for (const Column& column : columns) {
        const int right = column.end >= 1 ? w : int(w * column.end);
        p.save();
        p.translate(left, 0);
        p.setClipRect(0, 0, right - left, h);
        column.draw(p, right - left, h, c, column.c2);
        p.restore();
        left = right;
    }
}

void drawStandingMug(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A mug beside bigger gifts: mug-shaped rather than stretched to the
    // column's height, standing a quarter of the height above the bottom,
    // about where a cushion beside it ends.
    p.fillRect(0, 0, w, h, c);
    const int mh = std::min(h, int(w * 0.8));
    p.translate(0, std::max(0.0, h * 0.76 - mh * 0.82));
    drawMug(p, w, mh, c, c2);
}

void drawCushionAndMousePad(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The two gifts of one menu entry side by side on one backdrop: the
    // cushion on the left, the smaller mouse pad on the right.
    drawColumns(p, w, h, c, {{drawCushion, 0.56, c2}, {drawMousePad, 1, c2.darker(115)}});
}

void drawGifts(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The photo gifts together: a mug, the cushion and the mouse pad.
    drawColumns(p, w, h, c,
                {{drawStandingMug, 0.3, c2}, {drawCushion, 0.68, c2}, {drawMousePad, 1, c2.darker(115)}});
}

void drawBook(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    p.fillRect(0, 0, w, h, c2);
    p.setPen(Qt::NoPen);
    p.setBrush(c.darker(150));
    p.drawRect(QRectF(w * 0.12, h * 0.1, w * 0.04, h * 0.8));
    p.setBrush(c);
    p.drawRect(QRectF(w * 0.16, h * 0.1, w * 0.7, h * 0.8));
    p.setBrush(c2.lighter(110));
    p.drawRect(QRectF(w * 0.3, h * 0.28, w * 0.42, h * 0.36));
}

void drawClosedBook(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A closed book on the backdrop c, its cover in c2 (as a book's own
    // picture is drawn, with the two colours the other way round).
    drawBook(p, w, h, c2, c);
}

void drawPhoto(QPainter& p, const QRectF& photo, const QColor& tint)
{
    // A landscape photo filling photo, in the hues of tint.
    p.save();
    p.setClipRect(photo, Qt::IntersectClip);
    p.translate(photo.topLeft());
    drawLandscape(p, int(photo.width()) + 1, int(photo.height()) + 1, tint, tint.lighter(160));
    p.restore();
}

void drawOpenBook(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // An open book lying on the backdrop: the cover (c2) a little larger
    // than the pages, two pages with a photo each, shaded towards the fold.
    p.fillRect(0, 0, w, h, c);
    const qreal sw = std::min(w * 0.88, h * 1.6);
    const qreal sh = sw / 2;
    const QRectF spread((w - sw) / 2, (h - sh) / 2, sw, sh);
    const qreal m = sw * 0.02;
    const QRectF cover = spread.adjusted(-m, -m, m, m);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRect(cover.translated(sw * 0.012, sw * 0.018));
    p.setBrush(c2);
    p.drawRect(cover);
    const qreal fold = spread.center().x();
    for (int side = 0; side < 2; ++side) {
        const QRectF page = side == 0 ? QRectF(spread.left(), spread.top(), sw / 2, sh)
                                      : QRectF(fold, spread.top(), sw / 2, sh);
        QLinearGradient paper(page.left(), 0, page.right(), 0);
        const QColor light(252, 250, 244);
        const QColor shaded(214, 210, 200);
        paper.setColorAt(side == 0 ? 0.0 : 1.0, light);
        paper.setColorAt(side == 0 ? 0.86 : 0.14, light);
        paper.setColorAt(side == 0 ? 1.0 : 0.0, shaded);
        p.setBrush(paper);
        p.drawRect(page);
        const qreal inset = page.width() * 0.12;
        const QColor tint = side == 0 ? c2.lighter(130) : QColor(60, 120, 170);
        drawPhoto(p, page.adjusted(inset, inset, -inset, -inset), tint);
    }
    p.setPen(QPen(QColor(150, 146, 138), std::max(1.0, sw / 400)));
    p.drawLine(QPointF(fold, spread.top()), QPointF(fold, spread.bottom()));
}

void drawBooks(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The photo books: an open one and a closed one beside it.
    drawColumns(p, w, h, c, {{drawOpenBook, 0.62, c2}, {drawClosedBook, 1, c2}});
}

void drawPrint(QPainter& p, const QRectF& r, const QColor& tint)
{
    // A print with a white border: its shadow, the paper, the photo. The
    // border and the shadow's offset follow the print's shorter side.
    const qreal shorter = std::min(r.width(), r.height());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawRect(r.translated(shorter * 0.03, shorter * 0.04));
    p.setBrush(QColor(252, 252, 250));
    p.drawRect(r);
    const qreal border = shorter * 0.07;
    drawPhoto(p, r.adjusted(border, border, -border, -border), tint);
}

QColor printTint(const QColor& c2, int i)
{
    // The photos of a set, each in a hue of its own.
    int hue = 0;
    int sat = 0;
    int val = 0;
    c2.getHsv(&hue, &sat, &val);
    return QColor::fromHsv((std::max(0, hue) + 47 * i) % 360, std::max(sat, 90), std::min(std::max(val, 140), 200));
}

void drawPrintFan(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A set of upright prints fanned out like a hand of cards, turning
    // about a point below them.
    p.fillRect(0, 0, w, h, c);
    const qreal pw = std::min(h * 0.34, w * 0.3);
    const qreal ph = pw * 1.5;
    const QPointF centre(w / 2.0, h / 2.0 - ph * 0.1);
    const QPointF pivot(centre.x(), centre.y() + ph * 0.9);
    const QRectF print(-pw / 2, -ph * 1.4, pw, ph);
    for (int i = 0; i < 5; ++i) {
        p.save();
        p.translate(pivot);
        p.rotate(-28 + 14 * i);
        drawPrint(p, print, printTint(c2, i));
        p.restore();
    }
}

void drawPhotoBox(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The box a set comes in, open, with the tops of its prints standing
    // out of it; a white label on its front.
    p.fillRect(0, 0, w, h, c);
    const qreal bw = std::min(w * 0.78, h * 0.9);
    const qreal bh = bw * 0.5;
    const qreal depth = bw * 0.16;
    const QRectF front((w - bw) / 2, h * 0.5, bw, bh);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 50));
    p.drawRect(front.translated(bw * 0.03, bw * 0.03));
    p.setBrush(c2.darker(170));
    p.drawPolygon(QPolygonF({front.topLeft(), QPointF(front.left() + depth, front.top() - depth),
                             QPointF(front.right() + depth, front.top() - depth), front.topRight()}));
    for (int i = 0; i < 4; ++i) {
        const qreal x = front.left() + bw * (0.1 + 0.2 * i) + depth * 0.5;
        drawPrint(p, QRectF(x, front.top() - depth - bh * (0.5 - 0.06 * i), bw * 0.24, bh * 1.2),
                  printTint(c2, i));
    }
    p.setBrush(c2.darker(125));
    p.drawPolygon(QPolygonF({front.topRight(), QPointF(front.right() + depth, front.top() - depth),
                             QPointF(front.right() + depth, front.bottom() - depth), front.bottomRight()}));
    p.setBrush(c2);
    p.drawRect(front);
    p.setBrush(QColor(250, 250, 246));
    p.drawRect(QRectF(front.center().x() - bw * 0.18, front.top() + bh * 0.3, bw * 0.36, bh * 0.3));
}

void drawSets(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The photo sets: the box they come in and a fan of their prints.
    drawColumns(p, w, h, c, {{drawPhotoBox, 0.42, c2}, {drawPrintFan, 1, c2}});
}

void drawSquarePrint(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A square print in the middle of its column.
    p.fillRect(0, 0, w, h, c);
    const qreal s = std::min(w * 0.72, h * 0.62);
    drawPrint(p, QRectF((w - s) / 2, (h - s) / 2, s, s), printTint(c2, 0));
}

void drawPanoramaPrint(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A panorama print, three times as wide as high, in the middle of its
    // column.
    p.fillRect(0, 0, w, h, c);
    const qreal pw = std::min(w * 0.86, h * 2.4);
    const qreal ph = pw / 3;
    drawPrint(p, QRectF((w - pw) / 2, (h - ph) / 2, pw, ph), printTint(c2, 4));
}

void drawSpecialFormats(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The special formats: a square print beside a panorama print.
    drawColumns(p, w, h, c, {{drawSquarePrint, 0.38, c2}, {drawPanoramaPrint, 1, c2}});
}

// A wall picture's panel in the middle of a column of the wall c: landscape,
// two thirds as high as wide. Its depth is the thickness that shows below
// and to the right of it, hanging a little off the wall.
QRectF wallPanel(int w, int h)
{
    const qreal pw = std::min(w * 0.72, h * 0.9);
    const qreal ph = pw * 2 / 3;
    return QRectF((w - pw) / 2, (h - ph) / 2, pw, ph);
}

qreal panelDepth(const QRectF& panel)
{
    return std::max(4.0, std::min(panel.width(), panel.height()) * 0.025);
}

void drawPanelEdge(QPainter& p, const QRectF& r, qreal depth, const QBrush& edge)
{
    // The panel's shadow on the wall, then its edge below and to the right.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 55));
    p.drawRect(r.translated(depth * 2.5, depth * 3));
    p.setBrush(edge);
    const QPointF off(depth, depth);
    p.drawPolygon(QPolygonF({r.topRight(), r.topRight() + off, r.bottomRight() + off, r.bottomRight()}));
    p.drawPolygon(QPolygonF({r.bottomLeft(), r.bottomLeft() + off, r.bottomRight() + off, r.bottomRight()}));
}

void drawAluPanel(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A photo on aluminium composite: printed to the panel's edges, the
    // brushed metal showing at its edge.
    p.fillRect(0, 0, w, h, c);
    const QRectF r = wallPanel(w, h);
    const qreal depth = panelDepth(r);
    QLinearGradient metal(r.topLeft(), r.bottomRight());
    metal.setColorAt(0, QColor(206, 208, 211));
    metal.setColorAt(0.5, QColor(226, 227, 229));
    metal.setColorAt(1, QColor(188, 191, 195));
    drawPanelEdge(p, r, depth, metal);
    drawPhoto(p, r, printTint(c2, 0));
}

void drawAcrylPanel(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // A photo behind acrylic glass: the clear glass edge, a gloss running
    // across the glass from its upper right to its lower left, and the
    // heads of the four steel standoffs that hold it off the wall.
    p.fillRect(0, 0, w, h, c);
    const QRectF r = wallPanel(w, h);
    const qreal depth = panelDepth(r);
    drawPanelEdge(p, r, depth, QColor(170, 220, 228));
    drawPhoto(p, r, printTint(c2, 3));
    p.save();
    p.setClipRect(r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 120));
    const qreal x = r.left();
    const qreal y = r.top();
    const qreal pw = r.width();
    const qreal ph = r.height();
    p.drawPolygon(QPolygonF({QPointF(x + pw * 0.55, y), QPointF(x + pw * 0.75, y), QPointF(x + pw * 0.35, y + ph),
                             QPointF(x + pw * 0.15, y + ph)}));
    p.restore();
    const qreal head = depth * 1.6;
    const qreal inset = head * 2.2;
    for (const QPointF& at : {QPointF(r.left() + inset, r.top() + inset), QPointF(r.right() - inset, r.top() + inset),
                              QPointF(r.left() + inset, r.bottom() - inset),
                              QPointF(r.right() - inset, r.bottom() - inset)}) {
        QRadialGradient steel(at - QPointF(head * 0.3, head * 0.3), head * 1.3);
        steel.setColorAt(0, QColor(236, 237, 238));
        steel.setColorAt(1, QColor(176, 179, 183));
        p.setPen(QPen(QColor(150, 153, 157), 1));
        p.setBrush(steel);
        p.drawEllipse(at, head, head);
    }
}

void drawAluAndAcryl(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // Two wall pictures side by side on the wall: one on aluminium
    // composite, one behind acrylic glass.
    drawColumns(p, w, h, c, {{drawAluPanel, 0.5, c2}, {drawAcrylPanel, 1, c2}});
}

void drawLibrary(QPainter& p, int w, int h, const QColor& c, const QColor& c2)
{
    // The photo library: square thumbnails in a grid, four by three, each a
    // photo in a hue of its own, on the library's dark window.
    p.fillRect(0, 0, w, h, c);
    const int columns = 4;
    const int rows = 3;
    const qreal gap = h * 0.04;
    const qreal side = std::min((w * 0.8 - gap * (columns - 1)) / columns, (h * 0.86 - gap * (rows - 1)) / rows);
    const qreal left = (w - columns * side - (columns - 1) * gap) / 2;
    const qreal top = (h - rows * side - (rows - 1) * gap) / 2;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column)
            drawPhoto(p, QRectF(left + column * (side + gap), top + row * (side + gap), side, side),
                      printTint(c2, row * columns + column));
    }
}

} // namespace

namespace SampleContent {

QByteArray drawUpload(const QString& fileName);

QString sampleDir()
{
    return sampledir::folder();
}

QJsonObject collection(const QString& name)
{
    if (!collectionNames().contains(name))
        return {};
    return readObject(sampleDir() + QLatin1Char('/') + name + QStringLiteral(".json"));
}

QStringList collectionNames()
{
    QStringList names;
    const QStringList files = QDir(sampleDir()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString& f : files) {
        if (f != QLatin1String("uploads.json"))
            names.append(QFileInfo(f).completeBaseName());
    }
    return names;
}

QStringList uploadNames()
{
    return manifest().keys();
}

QByteArray uploadMimeType(const QString& fileName)
{
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "image/jpeg";
    return "application/octet-stream";
}

QByteArray renderUpload(const QString& fileName)
{
    // Drawing is deterministic; keep each picture once per process.
    static QMutex mutex;
    static QHash<QString, QByteArray> rendered;
    {
        QMutexLocker lock(&mutex);
        const auto it = rendered.constFind(fileName);
        if (it != rendered.constEnd())
            return it.value();
    }
    const QByteArray bytes = drawUpload(fileName);
    if (!bytes.isEmpty()) {
        QMutexLocker lock(&mutex);
        rendered.insert(fileName, bytes);
    }
    return bytes;
}

QByteArray drawUpload(const QString& fileName)
{
    const QJsonObject d = manifest().value(fileName).toObject();
    if (d.isEmpty())
        return {};
    const int w = qBound(1, d.value(QLatin1String("w")).toInt(), 4000);
    const int h = qBound(1, d.value(QLatin1String("h")).toInt(), 4000);
    const QColor c(d.value(QLatin1String("farbe")).toString());
    const QColor c2(d.value(QLatin1String("farbe2")).toString(QStringLiteral("#ffffff")));
    const QString motiv = d.value(QLatin1String("motiv")).toString();
    const bool png = uploadMimeType(fileName) == "image/png";

    QImage img(w, h, png ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    img.fill(motiv == QLatin1String("rahmen") ? QColor(Qt::transparent) : QColor(Qt::white));
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        if (motiv == QLatin1String("landschaft")) {
            drawLandscape(p, w, h, c, c2);
        } else if (motiv == QLatin1String("kreise")) {
            drawCircles(p, w, h, c, c2);
        } else if (motiv == QLatin1String("streifen")) {
            drawStripes(p, w, h, c, c2);
        } else if (motiv == QLatin1String("rahmen")) {
            drawFrame(p, w, h, c2);
        } else if (motiv == QLatin1String("tasse")) {
            drawMug(p, w, h, c, c2);
        } else if (motiv == QLatin1String("kissen")) {
            drawCushion(p, w, h, c, c2);
        } else if (motiv == QLatin1String("mauspad")) {
            drawMousePad(p, w, h, c, c2);
        } else if (motiv == QLatin1String("kissen_mauspad")) {
            drawCushionAndMousePad(p, w, h, c, c2);
        } else if (motiv == QLatin1String("geschenke")) {
            drawGifts(p, w, h, c, c2);
        } else if (motiv == QLatin1String("buch")) {
            drawBook(p, w, h, c, c2);
        } else if (motiv == QLatin1String("buecher")) {
            drawBooks(p, w, h, c, c2);
        } else if (motiv == QLatin1String("fotoset")) {
            drawPrintFan(p, w, h, c, c2);
        } else if (motiv == QLatin1String("fotosets")) {
            drawSets(p, w, h, c, c2);
        } else if (motiv == QLatin1String("sonderformate")) {
            drawSpecialFormats(p, w, h, c, c2);
        } else if (motiv == QLatin1String("alu_acryl")) {
            drawAluAndAcryl(p, w, h, c, c2);
        } else if (motiv == QLatin1String("mediathek")) {
            drawLibrary(p, w, h, c, c2);
        } else {
            QLinearGradient g(0, 0, w, h);
            g.setColorAt(0, c);
            g.setColorAt(1, c2);
            p.fillRect(0, 0, w, h, g);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, png ? "PNG" : "JPEG", png ? -1 : 88);
    return bytes;
}

} // namespace SampleContent
