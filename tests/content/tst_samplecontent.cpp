// The demo's sample content: the tile of each gift shows the gift itself,
// the menu pictures of the gifts, the photo sets, the photo books, the
// special formats, the wall pictures on aluminium and acrylic and the
// photo library show those products.
#include "KvTest.h"

#include "SampleContent.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPair>

namespace {

QJsonObject uploads()
{
    QFile file(SampleContent::sampleDir() + QStringLiteral("/uploads.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("uploads")).toObject();
}

// The attributes of the first entry of a collection whose key holds value.
QJsonObject entryOf(const QString& collection, const QString& key, const QString& value)
{
    const QJsonArray entries = SampleContent::collection(collection).value(QLatin1String("data")).toArray();
    for (const QJsonValue& entry : entries) {
        const QJsonObject attrs = entry.toObject().value(QLatin1String("attributes")).toObject();
        if (attrs.value(key).toString() == value)
            return attrs;
    }
    return {};
}

// The file name of a media relation ({"data": {"attributes": {"name"}}}).
QString mediaName(const QJsonValue& relation)
{
    return relation.toObject()
        .value(QLatin1String("data"))
        .toObject()
        .value(QLatin1String("attributes"))
        .toObject()
        .value(QLatin1String("name"))
        .toString();
}

// The file name of the "PREV" picture (the tile) of an article's template.
QString tileOf(const QString& nr)
{
    return mediaName(entryOf(QStringLiteral("editor-produktsettings"), QStringLiteral("ARTIKELNUMMER"), nr)
                         .value(QLatin1String("PREV")));
}

// The upload that a menu entry shows as its picture ("Bild").
QString menuPictureOf(const QString& titel)
{
    return mediaName(
        entryOf(QStringLiteral("software-menues"), QStringLiteral("Titel"), titel).value(QLatin1String("Bild")));
}

// The upload that an article's detail page ("HTML") shows first.
QString detailPictureOf(const QString& nr)
{
    const QString html = entryOf(QStringLiteral("editor-produktsettings"), QStringLiteral("ARTIKELNUMMER"), nr)
                             .value(QLatin1String("HTML"))
                             .toString();
    const int at = html.indexOf(QLatin1String("/uploads/"));
    if (at < 0)
        return QString();
    const int end = html.indexOf(QLatin1Char('"'), at);
    return html.mid(at + 9, end - at - 9);
}

bool near(const QColor& a, const QColor& b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// White paper: the border of a print, a label.
bool paperWhite(const QColor& c)
{
    return c.lightness() > 235 && c.saturation() < 30;
}

// A row of the picture from x0 to x1 as the runs of the classes that
// classify gives its pixels, one letter a run; runs shorter than three
// pixels are dropped (the picture is a JPEG). starts gets where each run
// begins.
template<typename Classify>
QString runsOf(const QImage& picture, int y, int x0, int x1, Classify classify, QList<int>* starts = nullptr)
{
    QString runs;
    QList<int> from;
    QChar current;
    int begin = x0;
    const auto close = [&](int end) {
        if (current.isNull() || end - begin < 3)
            return;
        if (!runs.isEmpty() && runs.back() == current)
            return;
        runs.append(current);
        from.append(begin);
    };
    for (int x = x0; x <= x1; ++x) {
        const QChar at = classify(picture.pixelColor(x, y));
        if (at != current) {
            close(x);
            current = at;
            begin = x;
        }
    }
    close(x1 + 1);
    if (starts)
        *starts = from;
    return runs;
}

} // namespace

class TestSampleContent : public QObject
{
    Q_OBJECT

private slots:
    void giftTileShowsTheGift_data()
    {
        QTest::addColumn<QString>("nr");
        QTest::addColumn<QString>("motif");
        QTest::newRow("Fototasse") << "T01" << "tasse";
        QTest::newRow("Zaubertasse") << "T02" << "tasse";
        QTest::newRow("Fotokissen") << "K01" << "kissen";
        QTest::newRow("Mauspad") << "M01" << "mauspad";
    }

    void giftTileShowsTheGift()
    {
        QFETCH(QString, nr);
        QFETCH(QString, motif);
        const QString tile = tileOf(nr);
        QVERIFY2(!tile.isEmpty(), qPrintable(nr));
        QCOMPARE(uploads().value(tile).toObject().value(QLatin1String("motiv")).toString(), motif);
        QImage picture;
        QVERIFY(picture.loadFromData(SampleContent::renderUpload(tile)));
        QVERIFY(!picture.isNull());
    }

    // The mouse pad's tile: a dark-rimmed pad with a photo, on the desk
    // colour that shows all around it.
    void mousePadTileDrawsAPad()
    {
        const QString tile = tileOf(QStringLiteral("M01"));
        const QJsonObject upload = uploads().value(tile).toObject();
        const QColor desk(upload.value(QLatin1String("farbe")).toString());
        QImage picture;
        QVERIFY(picture.loadFromData(SampleContent::renderUpload(tile)));
        QCOMPARE(picture.size(), QSize(upload.value(QLatin1String("w")).toInt(), upload.value(QLatin1String("h")).toInt()));
        const int w = picture.width();
        const int h = picture.height();
        // The desk at the corners and edges.
        for (const QPoint& at : {QPoint(2, 2), QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3),
                                 QPoint(w / 2, 2), QPoint(2, h / 2)})
            QVERIFY2(near(picture.pixelColor(at), desk), qPrintable(picture.pixelColor(at).name()));
        checkPad(picture, desk, QRect(0, 0, w, h));
    }

    // The pictures that show products side by side: the cushion's tile and
    // detail page show the cushion, the menu entry "Fotokissen & Mauspad"
    // the cushion (left) and the mouse pad (right), the group's entry
    // "Fotogeschenke" a mug, the cushion and the mouse pad; "Fotosets" the
    // box a set comes in and a fan of prints, "Fotoset 10x15" the fan of
    // prints, "Fotobücher" an open and a closed photo book; "Sonderformate"
    // a square and a panorama print, "Alu-Dibond & Acryl" a wall picture on
    // aluminium and one behind acrylic glass, "Fotos aus der Mediathek" the
    // library's grid of photos. Each product stands in its column ("ends":
    // where each column but the last ends, in parts of the width).
    void productPictures_data()
    {
        QTest::addColumn<QString>("upload");
        QTest::addColumn<QString>("motif");
        QTest::addColumn<QStringList>("gifts");
        QTest::addColumn<QList<double>>("ends");
        const QStringList cushion{QStringLiteral("kissen")};
        QTest::newRow("tile") << tileOf(QStringLiteral("K01")) << "kissen" << cushion << QList<double>();
        QTest::newRow("detail page") << detailPictureOf(QStringLiteral("K01")) << "kissen" << cushion
                                     << QList<double>();
        QTest::newRow("menu entry") << menuPictureOf(QStringLiteral("Fotokissen & Mauspad")) << "kissen_mauspad"
                                    << QStringList{QStringLiteral("kissen"), QStringLiteral("mauspad")}
                                    << QList<double>{0.56};
        QTest::newRow("group menu entry")
            << menuPictureOf(QStringLiteral("Fotogeschenke")) << "geschenke"
            << QStringList{QStringLiteral("tasse"), QStringLiteral("kissen"), QStringLiteral("mauspad")}
            << QList<double>{0.3, 0.68};
        QTest::newRow("photo sets") << menuPictureOf(QStringLiteral("Fotosets")) << "fotosets"
                                    << QStringList{QStringLiteral("fotobox"), QStringLiteral("abzuege")}
                                    << QList<double>{0.42};
        QTest::newRow("photo set 10x15") << menuPictureOf(QStringLiteral("Fotoset 10x15")) << "fotoset"
                                         << QStringList{QStringLiteral("abzuege")} << QList<double>();
        QTest::newRow("photo books") << menuPictureOf(QStringLiteral("Fotobücher")) << "buecher"
                                     << QStringList{QStringLiteral("offenes_buch"), QStringLiteral("buch")}
                                     << QList<double>{0.62};
        QTest::newRow("special formats") << menuPictureOf(QStringLiteral("Sonderformate")) << "sonderformate"
                                         << QStringList{QStringLiteral("quadrat"), QStringLiteral("panorama")}
                                         << QList<double>{0.38};
        QTest::newRow("aluminium and acrylic") << menuPictureOf(QStringLiteral("Alu-Dibond & Acryl")) << "alu_acryl"
                                               << QStringList{QStringLiteral("alu"), QStringLiteral("acryl")}
                                               << QList<double>{0.5};
        QTest::newRow("media library") << menuPictureOf(QStringLiteral("Fotos aus der Mediathek")) << "mediathek"
                                       << QStringList{QStringLiteral("mediathek")} << QList<double>();
    }

    void productPictures()
    {
        QFETCH(QString, upload);
        QFETCH(QString, motif);
        QFETCH(QStringList, gifts);
        QFETCH(QList<double>, ends);
        QCOMPARE(ends.size(), gifts.size() - 1);
        QVERIFY(!upload.isEmpty());
        const QJsonObject described = uploads().value(upload).toObject();
        QCOMPARE(described.value(QLatin1String("motiv")).toString(), motif);
        const QColor backdrop(described.value(QLatin1String("farbe")).toString());
        QImage picture;
        QVERIFY(picture.loadFromData(SampleContent::renderUpload(upload)));
        QCOMPARE(picture.size(),
                 QSize(described.value(QLatin1String("w")).toInt(), described.value(QLatin1String("h")).toInt()));
        const int w = picture.width();
        const int h = picture.height();
        for (const QPoint& at : {QPoint(2, 2), QPoint(w - 3, 2), QPoint(2, h - 3), QPoint(w - 3, h - 3)})
            QVERIFY2(near(picture.pixelColor(at), backdrop), qPrintable(picture.pixelColor(at).name()));
        int left = 0;
        for (int i = 0; i < gifts.size(); ++i) {
            const int right = i < ends.size() ? int(w * ends.at(i)) : w;
            const QRect area(left, 0, right - left, h);
            const QColor second(described.value(QLatin1String("farbe2")).toString());
            if (gifts.at(i) == QLatin1String("tasse"))
                checkMug(picture, backdrop, second, area);
            else if (gifts.at(i) == QLatin1String("kissen"))
                checkCushion(picture, backdrop, area);
            else if (gifts.at(i) == QLatin1String("mauspad"))
                checkPad(picture, backdrop, area);
            else if (gifts.at(i) == QLatin1String("fotobox"))
                checkPhotoBox(picture, backdrop, second, area);
            else if (gifts.at(i) == QLatin1String("abzuege"))
                checkPrintFan(picture, backdrop, area);
            else if (gifts.at(i) == QLatin1String("offenes_buch"))
                checkOpenBook(picture, backdrop, second, area);
            else if (gifts.at(i) == QLatin1String("buch"))
                checkClosedBook(picture, backdrop, second, area);
            else if (gifts.at(i) == QLatin1String("quadrat"))
                checkPrintShape(picture, backdrop, area, 0.95, 1.05);
            else if (gifts.at(i) == QLatin1String("panorama"))
                checkPrintShape(picture, backdrop, area, 2.6, 3.4);
            else if (gifts.at(i) == QLatin1String("alu"))
                checkAluPanel(picture, backdrop, area);
            else if (gifts.at(i) == QLatin1String("acryl"))
                checkAcrylPanel(picture, backdrop, area);
            else if (gifts.at(i) == QLatin1String("mediathek"))
                checkLibrary(picture, backdrop, area);
            else
                QFAIL(qPrintable(gifts.at(i)));
            if (QTest::currentTestFailed()) {
                qWarning("%s in the column from x = %d", qPrintable(gifts.at(i)), left);
                return;
            }
            left = right;
        }
    }

private:
    // One print in the middle of area: a white border all round a photo,
    // the backdrop beyond it, its width to its height (measured on the
    // border) between the two ratios.
    static void checkPrintShape(const QImage& picture, const QColor& backdrop, const QRect& area, double least,
                                double most)
    {
        const auto classify = [&](const QColor& c) {
            return near(c, backdrop) ? QLatin1Char('B') : paperWhite(c) ? QLatin1Char('W') : QLatin1Char('X');
        };
        const QPoint centre = area.center();
        QList<int> across;
        const QString row = runsOf(picture, centre.y(), area.left(), area.right(), classify, &across);
        QImage column(area.height(), 1, QImage::Format_RGB32);
        for (int i = 0; i < column.width(); ++i)
            column.setPixelColor(i, 0, picture.pixelColor(centre.x(), area.top() + i));
        QList<int> down;
        const QString upright = runsOf(column, 0, 0, column.width() - 1, classify, &down);
        // Backdrop, border, photo, border, then the shadow or the backdrop.
        QVERIFY2(row.startsWith(QLatin1String("BWXW")) && row.endsWith(QLatin1Char('B'))
                     && upright.startsWith(QLatin1String("BWXW")) && upright.endsWith(QLatin1Char('B')),
                 qPrintable(row + QLatin1String(", ") + upright));
        const int left = across.at(1);
        const int right = across.at(4);
        const int top = area.top() + down.at(1);
        const int bottom = area.top() + down.at(4);
        QVERIFY2(left > area.left() + area.width() / 40 && top > area.top() + area.height() / 40,
                 qPrintable(QStringLiteral("from %1, %2").arg(left).arg(top)));
        const double ratio = double(right - left) / (bottom - top);
        QVERIFY2(ratio >= least && ratio <= most,
                 qPrintable(QStringLiteral("%1 x %2").arg(right - left).arg(bottom - top)));
        // The border is as wide on the left as on the top.
        QVERIFY2(std::abs((across.at(2) - left) - (area.top() + down.at(2) - top)) <= 2,
                 qPrintable(QStringLiteral("borders %1 and %2").arg(across.at(2) - left).arg(area.top() + down.at(2) - top)));
    }

    // Brushed metal or steel: grey, neither white nor dark.
    static bool silver(const QColor& c)
    {
        return c.saturation() < 25 && c.lightness() >= 150 && c.lightness() <= 245;
    }

    // A wall picture's panel in the middle of area: across its middle and
    // down its middle the wall, the photo, the panel's edge (its thickness,
    // classified as 'E'), the shadow, the wall; upright straight sides. The
    // runs across at a quarter and at three quarters of the photo's height
    // go to rows (their starts to starts); photo gets the photo's rectangle.
    template<typename Classify>
    static void checkPanel(const QImage& picture, const QColor& wall, const QRect& area, Classify classify,
                           QRect* photo)
    {
        const auto kind = [&](const QColor& c) { return near(c, wall) ? QLatin1Char('B') : classify(c); };
        QImage column(area.height(), 1, QImage::Format_RGB32);
        for (int i = 0; i < column.width(); ++i)
            column.setPixelColor(i, 0, picture.pixelColor(area.center().x(), area.top() + i));
        QList<int> down;
        const QString upright = runsOf(column, 0, 0, column.width() - 1, kind, &down);
        QVERIFY2(upright == QLatin1String("BXEXB"), qPrintable(upright));
        const int top = area.top() + down.at(1);
        const int bottom = area.top() + down.at(2);
        QList<int> upper;
        QList<int> lower;
        const QString high = runsOf(picture, top + (bottom - top) / 4, area.left(), area.right(), kind, &upper);
        const QString low = runsOf(picture, top + (bottom - top) * 3 / 4, area.left(), area.right(), kind, &lower);
        QVERIFY2(high == QLatin1String("BXEXB") && low == QLatin1String("BXEXB"),
                 qPrintable(high + QLatin1String(", ") + low));
        QVERIFY2(std::abs(upper.at(1) - lower.at(1)) <= 1 && std::abs(upper.at(2) - lower.at(2)) <= 1,
                 qPrintable(QStringLiteral("left %1/%2, right %3/%4")
                                .arg(upper.at(1)).arg(lower.at(1)).arg(upper.at(2)).arg(lower.at(2))));
        // The edge is the panel's thickness: a few pixels, the same below
        // and to the right.
        const int side = upper.at(3) - upper.at(2);
        const int below = down.at(3) - down.at(2);
        QVERIFY2(side >= 3 && side < (bottom - top) / 10 && std::abs(side - below) <= 2,
                 qPrintable(QStringLiteral("edge %1 and %2").arg(side).arg(below)));
        const int width = upper.at(2) - upper.at(1);
        QVERIFY2(width > area.width() / 2 && width > bottom - top,
                 qPrintable(QStringLiteral("%1 x %2").arg(width).arg(bottom - top)));
        *photo = QRect(upper.at(1), top, width, bottom - top);
    }

    // A photo on aluminium composite: printed to the panel's edges, the
    // metal showing at its edge.
    static void checkAluPanel(const QImage& picture, const QColor& wall, const QRect& area)
    {
        QRect photo;
        checkPanel(picture, wall, area, [](const QColor& c) { return silver(c) ? QLatin1Char('E') : QLatin1Char('X'); },
                   &photo);
    }

    // A photo behind acrylic glass: the glass's clear edge, a gloss across
    // the photo that runs from its upper right to its lower left, and the
    // steel heads of the standoffs near the photo's four corners.
    static void checkAcrylPanel(const QImage& picture, const QColor& wall, const QRect& area)
    {
        const QColor glass(170, 220, 228);
        QRect photo;
        checkPanel(picture, wall, area,
                   [&](const QColor& c) { return near(c, glass, 20) ? QLatin1Char('E') : QLatin1Char('X'); }, &photo);
        if (QTest::currentTestFailed())
            return;
        // The gloss: in a row, one run of pixels much lighter than the
        // darkest of the row.
        const auto gloss = [&](int y) {
            int darkest = 255;
            for (int x = photo.left() + 2; x < photo.right() - 2; ++x)
                darkest = std::min(darkest, picture.pixelColor(x, y).lightness());
            QList<QPair<int, int>> runs; // [from, to)
            for (int x = photo.left() + 2; x < photo.right() - 2; ++x) {
                if (picture.pixelColor(x, y).lightness() < darkest + 50)
                    continue;
                if (!runs.isEmpty() && x - runs.last().second < 3)
                    runs.last().second = x + 1;
                else
                    runs.append({x, x + 1});
            }
            return runs;
        };
        const auto upper = gloss(photo.top() + photo.height() * 7 / 10);
        const auto lower = gloss(photo.top() + photo.height() * 82 / 100);
        QVERIFY2(upper.size() == 1 && lower.size() == 1,
                 qPrintable(QStringLiteral("%1 and %2 runs").arg(upper.size()).arg(lower.size())));
        for (const auto& [from, to] : {upper.first(), lower.first()})
            QVERIFY2(to - from > photo.width() / 12 && to - from < photo.width() * 2 / 5,
                     qPrintable(QStringLiteral("gloss %1 to %2").arg(from).arg(to)));
        QVERIFY2(lower.first().first < upper.first().first - photo.width() / 50,
                 qPrintable(QStringLiteral("gloss from %1, lower from %2").arg(upper.first().first).arg(lower.first().first)));
        // A steel head on the way in from each corner.
        const int reach = photo.width() / 7;
        for (const QPoint& corner : {photo.topLeft(), photo.topRight(), photo.bottomLeft(), photo.bottomRight()}) {
            const int dx = corner.x() == photo.left() ? 1 : -1;
            const int dy = corner.y() == photo.top() ? 1 : -1;
            bool steel = false;
            for (int i = 2; i < reach && !steel; ++i)
                steel = silver(picture.pixelColor(corner.x() + dx * i, corner.y() + dy * i));
            QVERIFY2(steel, qPrintable(QStringLiteral("no standoff at %1, %2").arg(corner.x()).arg(corner.y())));
        }
    }

    // The photo library: square thumbnails of one size, evenly spaced in a
    // grid of four columns and three rows, each a photo with a light sky
    // above darker ground, neighbours in different hues.
    static void checkLibrary(const QImage& picture, const QColor& backdrop, const QRect& area)
    {
        const auto classify = [&](const QColor& c) { return near(c, backdrop) ? QLatin1Char('B') : QLatin1Char('X'); };
        QList<int> across;
        const QString row = runsOf(picture, area.center().y(), area.left(), area.right(), classify, &across);
        QVERIFY2(row == QLatin1String("BXBXBXBXB"), qPrintable(row));
        across.append(area.right() + 1);
        QList<int> lefts;
        QList<int> widths;
        QList<int> gaps;
        for (int i = 1; i < 8; i += 2) {
            lefts << across.at(i);
            widths << across.at(i + 1) - across.at(i);
            if (i > 1)
                gaps << across.at(i) - across.at(i - 1);
        }
        const int side = widths.first();
        QImage column(area.height(), 1, QImage::Format_RGB32);
        for (int i = 0; i < column.width(); ++i)
            column.setPixelColor(i, 0, picture.pixelColor(lefts.first() + side / 2, area.top() + i));
        QList<int> down;
        const QString upright = runsOf(column, 0, 0, column.width() - 1, classify, &down);
        QVERIFY2(upright == QLatin1String("BXBXBXB"), qPrintable(upright));
        down.append(column.width());
        QList<int> tops;
        for (int i = 1; i < 6; i += 2) {
            tops << area.top() + down.at(i);
            widths << down.at(i + 1) - down.at(i);
            if (i > 1)
                gaps << down.at(i) - down.at(i - 1);
        }
        for (int w : widths)
            QVERIFY2(std::abs(w - side) <= 2, qPrintable(QStringLiteral("sides %1 and %2").arg(side).arg(w)));
        for (int g : gaps)
            QVERIFY2(std::abs(g - gaps.first()) <= 2 && g > 2 && g < side / 2,
                     qPrintable(QStringLiteral("gaps %1 and %2").arg(gaps.first()).arg(g)));
        int previousHue = -1;
        for (int top : tops) {
            for (int left : lefts) {
                const QColor sky = picture.pixelColor(left + side / 2, top + side * 12 / 100);
                const QColor ground = picture.pixelColor(left + side / 2, top + side * 95 / 100);
                QVERIFY2(sky.lightness() > ground.lightness() + 40,
                         qPrintable(QStringLiteral("at %1, %2: sky %3, ground %4")
                                        .arg(left).arg(top).arg(sky.name(), ground.name())));
                const int hue = sky.hsvHue();
                if (previousHue >= 0) {
                    const int apart = std::abs(hue - previousHue);
                    QVERIFY2(std::min(apart, 360 - apart) >= 20,
                             qPrintable(QStringLiteral("hues %1 and %2").arg(previousHue).arg(hue)));
                }
                previousHue = hue;
            }
        }
    }

    // A fan of prints inside area: several white-bordered prints, each
    // overlapping the one before, turned outwards, so that the fan's sides
    // are straight slanted lines that come closer together downwards.
    static void checkPrintFan(const QImage& picture, const QColor& backdrop, const QRect& area)
    {
        const int x = area.center().x();
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (!near(picture.pixelColor(x, y), backdrop)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        QVERIFY2(top > area.top() + area.height() / 20 && bottom < area.bottom() - area.height() / 20
                     && bottom - top > area.height() / 3,
                 qPrintable(QStringLiteral("top %1, bottom %2").arg(top).arg(bottom)));
        const auto classify = [&](const QColor& c) {
            return near(c, backdrop) ? QLatin1Char('B') : paperWhite(c) ? QLatin1Char('W') : QLatin1Char('X');
        };
        // Through the middle of the fan: a white border, then the photo, of
        // each print in turn.
        const int y = (top + bottom) / 2;
        const QString runs = runsOf(picture, y, area.left(), area.right(), classify);
        QVERIFY2(runs.startsWith(QLatin1String("BWXWXWXWXW")) && runs.endsWith(QLatin1Char('B')), qPrintable(runs));
        // The outer sides below the middle: straight, slanting inwards.
        const auto sides = [&](int row) {
            QList<int> starts;
            const QString at = runsOf(picture, row, area.left(), area.right(), classify, &starts);
            const int last = at.lastIndexOf(QLatin1Char('W'));
            return at.startsWith(QLatin1String("BW")) && last > 1 && last + 1 < at.size()
                ? QPair<int, int>(starts.at(1), starts.at(last + 1))
                : QPair<int, int>(-1, -1);
        };
        const int quarter = (bottom - top) / 4;
        const auto [upperLeft, upperRight] = sides(y);
        const auto [middleLeft, middleRight] = sides(y + quarter / 2);
        const auto [lowerLeft, lowerRight] = sides(y + quarter);
        const QString found = QStringLiteral("%1-%2, %3-%4, %5-%6")
                                  .arg(upperLeft).arg(upperRight).arg(middleLeft).arg(middleRight)
                                  .arg(lowerLeft).arg(lowerRight);
        QVERIFY2(upperLeft > area.left() && lowerLeft > upperLeft + quarter / 5
                     && std::abs(upperLeft + lowerLeft - 2 * middleLeft) <= 4,
                 qPrintable(found));
        QVERIFY2(upperRight < area.right() && lowerRight < upperRight - quarter / 5
                     && std::abs(upperRight + lowerRight - 2 * middleRight) <= 4,
                 qPrintable(found));
    }

    // The box a photo set comes in, inside area: a front of the box's
    // colour with straight upright sides and a white label, the backdrop
    // beside it, and prints standing out of it above.
    static void checkPhotoBox(const QImage& picture, const QColor& backdrop, const QColor& box, const QRect& area)
    {
        const int x = area.left() + area.width() * 3 / 10;
        int frontTop = -1;
        int frontBottom = -1;
        for (int y = area.top(), from = -1; y <= area.bottom(); ++y) {
            if (near(picture.pixelColor(x, y), box)) {
                if (from < 0)
                    from = y;
                if (y - from > frontBottom - frontTop) {
                    frontTop = from;
                    frontBottom = y;
                }
            } else {
                from = -1;
            }
        }
        const int height = frontBottom - frontTop;
        QVERIFY2(height > area.height() / 8 && frontBottom < area.bottom() - area.height() / 20,
                 qPrintable(QStringLiteral("front %1 to %2").arg(frontTop).arg(frontBottom)));
        const auto classify = [&](const QColor& c) {
            return near(c, backdrop) ? QLatin1Char('B')
                : near(c, box)       ? QLatin1Char('F')
                : paperWhite(c)      ? QLatin1Char('W')
                                     : QLatin1Char('X');
        };
        // The front, across: backdrop, box, label, box, its side.
        QList<int> upper;
        QList<int> lower;
        const QString acrossUpper = runsOf(picture, frontTop + height / 4, area.left(), area.right(), classify, &upper);
        const QString acrossLower =
            runsOf(picture, frontTop + height * 3 / 4, area.left(), area.right(), classify, &lower);
        QVERIFY2(acrossUpper.startsWith(QLatin1String("BF")) && acrossLower.startsWith(QLatin1String("BF")),
                 qPrintable(acrossUpper + QLatin1String(", ") + acrossLower));
        QVERIFY2(std::abs(upper.at(1) - lower.at(1)) <= 2 && upper.at(1) > area.left() + area.width() / 20,
                 qPrintable(QStringLiteral("%1, %2").arg(upper.at(1)).arg(lower.at(1))));
        const QString middle =
            runsOf(picture, frontTop + height / 2, area.left(), area.right(), classify);
        QVERIFY2(middle.startsWith(QLatin1String("BFWF")), qPrintable(middle));
        // Above the front: a print's white border and its photo, then the
        // backdrop.
        QImage upwards(frontTop - 2 - area.top(), 1, QImage::Format_RGB32);
        for (int i = 0; i < upwards.width(); ++i)
            upwards.setPixelColor(i, 0, picture.pixelColor(x, frontTop - 3 - i));
        const QString above = runsOf(upwards, 0, 0, upwards.width() - 1, classify);
        QVERIFY2(above.contains(QLatin1String("XW")) && above.endsWith(QLatin1String("WB")), qPrintable(above));
    }

    // An open photo book inside area, lying: wider than high; across it
    // (through the skies of its photos) the cover's edge, a page with a
    // photo, the fold, the other page with a photo, the cover's edge; the
    // fold in the middle of the area.
    static void checkOpenBook(const QImage& picture, const QColor& backdrop, const QColor& cover, const QRect& area)
    {
        const auto classify = [&](const QColor& c) {
            return c.lightness() > 130 && c.saturation() < 30 ? QLatin1Char('P')
                : near(c, backdrop)                          ? QLatin1Char('B')
                : near(c, cover)                             ? QLatin1Char('C')
                                                             : QLatin1Char('X');
        };
        int left = -1;
        for (int x = area.left(); x < area.center().x() && left < 0; ++x) {
            if (!near(picture.pixelColor(x, area.center().y()), backdrop))
                left = x;
        }
        QVERIFY2(left > area.left() + area.width() / 40, qPrintable(QString::number(left)));
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (near(picture.pixelColor(left + 3, y), cover)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        QList<int> starts;
        const QString runs =
            runsOf(picture, top + (bottom - top) * 3 / 10, area.left(), area.right(), classify, &starts);
        QVERIFY2(runs.startsWith(QLatin1String("BCPXPXPC")), qPrintable(runs));
        const int right = starts.size() > 8 ? starts.at(8) : area.right();
        QVERIFY2(right - left > area.width() / 2 && bottom - top > (right - left) / 3
                     && bottom - top < (right - left) * 2 / 3,
                 qPrintable(QStringLiteral("%1 x %2").arg(right - left).arg(bottom - top)));
        // The fold in the middle of the spread, between the two photos.
        const int fold = area.center().x();
        QVERIFY2(starts.at(4) < fold && starts.at(5) > fold,
                 qPrintable(QStringLiteral("fold from %1 to %2").arg(starts.at(4)).arg(starts.at(5))));
    }

    // A closed photo book standing upright inside area: its darker spine
    // on the left, the cover with a picture on it, upright straight sides.
    static void checkClosedBook(const QImage& picture, const QColor& backdrop, const QColor& cover,
                                const QRect& area)
    {
        const QColor spine = cover.darker(150);
        const auto classify = [&](const QColor& c) {
            return near(c, cover, 16) ? QLatin1Char('C') : near(c, spine, 16) ? QLatin1Char('S') : QLatin1Char('O');
        };
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (classify(picture.pixelColor(area.center().x(), y)) == QLatin1Char('C')) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        QVERIFY2(top > area.top() && bottom < area.bottom() && bottom - top > area.height() / 2,
                 qPrintable(QStringLiteral("top %1, bottom %2").arg(top).arg(bottom)));
        QVERIFY(near(picture.pixelColor(area.left() + 2, area.center().y()), backdrop));
        QList<int> high;
        QList<int> middle;
        const QString plain = runsOf(picture, top + (bottom - top) / 10, area.left(), area.right(), classify, &high);
        const QString withPicture = runsOf(picture, area.center().y(), area.left(), area.right(), classify, &middle);
        QVERIFY2(plain == QLatin1String("OSCO") && withPicture == QLatin1String("OSCOCO"),
                 qPrintable(plain + QLatin1String(", ") + withPicture));
        QVERIFY2(std::abs(high.at(1) - middle.at(1)) <= 2 && std::abs(high.at(3) - middle.at(5)) <= 2,
                 qPrintable(QStringLiteral("spine from %1 and %2").arg(high.at(1)).arg(middle.at(1))));
        const int width = high.at(3) - high.at(1);
        QVERIFY2(width < bottom - top, qPrintable(QStringLiteral("%1 x %2").arg(width).arg(bottom - top)));
    }

    // A mug inside area: a body of the mug's colour, about as tall as wide,
    // with the backdrop all around it, and its handle to the right, apart
    // from the body by a gap of backdrop.
    static void checkMug(const QImage& picture, const QColor& backdrop, const QColor& mug, const QRect& area)
    {
        const int x = area.center().x();
        int top = -1;
        int bottom = -1;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (!near(picture.pixelColor(x, y), backdrop, 12)) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        QVERIFY2(top > area.top() + area.height() / 20 && bottom < area.bottom() - area.height() / 20,
                 qPrintable(QStringLiteral("top %1, bottom %2").arg(top).arg(bottom)));
        // One row through the middle of the body, left to right: backdrop,
        // body, backdrop, handle, backdrop. Runs off the backdrop closer
        // than three pixels are one (the picture is a JPEG).
        const int y = (top + bottom) / 2;
        QList<QPair<int, int>> runs; // [from, to) off the backdrop
        for (int at = area.left(); at <= area.right(); ++at) {
            if (near(picture.pixelColor(at, y), backdrop, 12))
                continue;
            if (!runs.isEmpty() && at - runs.last().second < 3)
                runs.last().second = at + 1;
            else
                runs.append({at, at + 1});
        }
        QVERIFY2(runs.size() == 2, qPrintable(QStringLiteral("%1 runs").arg(runs.size())));
        const auto [bodyLeft, bodyRight] = runs.at(0);
        const auto [handleLeft, handleRight] = runs.at(1);
        const int bodyWidth = bodyRight - bodyLeft;
        QVERIFY2(bodyLeft > area.left() + area.width() / 20, qPrintable(QString::number(bodyLeft)));
        QVERIFY2(bodyWidth > area.width() / 4, qPrintable(QString::number(bodyWidth)));
        QVERIFY2(bottom - top > bodyWidth * 2 / 3 && bottom - top < bodyWidth * 3 / 2,
                 qPrintable(QStringLiteral("%1 x %2").arg(bodyWidth).arg(bottom - top)));
        int coloured = 0;
        for (int at = bodyLeft; at < bodyRight; ++at)
            coloured += near(picture.pixelColor(at, y), mug) ? 1 : 0;
        QVERIFY2(coloured > bodyWidth * 3 / 4, qPrintable(QString::number(coloured)));
        const int gap = handleLeft - bodyRight;
        const int handle = handleRight - handleLeft;
        QVERIFY2(gap > 2 && handle > 1 && handle < bodyWidth / 4 && handleRight < area.right() - 2,
                 qPrintable(QStringLiteral("gap %1, handle %2").arg(gap).arg(handle)));
        const QColor handleColour = picture.pixelColor((handleLeft + handleRight) / 2, y);
        QVERIFY2(near(handleColour, mug, 40), qPrintable(handleColour.name()));
    }

    // A mouse pad inside area: the backdrop around it, its dark rim at its
    // left edge, a photo inside.
    static void checkPad(const QImage& picture, const QColor& desk, const QRect& area)
    {
        const int y = area.center().y();
        int rim = -1;
        for (int x = area.left(); x < area.center().x(); ++x) {
            if (picture.pixelColor(x, y).lightness() < 70) {
                rim = x;
                break;
            }
        }
        QVERIFY2(rim > area.left() + area.width() / 20 && rim < area.left() + area.width() / 4,
                 qPrintable(QString::number(rim)));
        // (The pixels next to the rim are smoothed into the backdrop.)
        for (int x = area.left(); x < rim - 2; ++x)
            QVERIFY2(near(picture.pixelColor(x, y), desk), qPrintable(picture.pixelColor(x, y).name()));
        int photo = 0;
        for (int x = rim; x < area.center().x(); ++x) {
            const QColor at = picture.pixelColor(x, area.top() + area.height() / 3);
            if (!near(at, desk) && at.lightness() > 90)
                ++photo;
        }
        QVERIFY2(photo > area.width() / 4, qPrintable(QString::number(photo)));
    }

    // A cushion inside area: a plump square whose sides curve inwards
    // between its corners, light fabric around a photo in its middle.
    static void checkCushion(const QImage& picture, const QColor& backdrop, const QRect& area)
    {
        // The left edge: the first pixel off the backdrop in a row.
        const auto leftEdge = [&](int y) {
            for (int x = area.left(); x < area.center().x(); ++x) {
                if (!near(picture.pixelColor(x, y), backdrop, 12))
                    return x;
            }
            return -1;
        };
        const int middle = area.center().y();
        const int atMiddle = leftEdge(middle);
        QVERIFY2(atMiddle > area.left() + area.width() / 20 && atMiddle < area.left() + area.width() / 3,
                 qPrintable(QString::number(atMiddle)));
        // Its top edge near the middle of the area: the corners lie above
        // it; near a corner the cushion reaches further left than in the
        // middle of its side.
        int top = -1;
        for (int y = area.top(); y < middle; ++y) {
            if (!near(picture.pixelColor(area.center().x(), y), backdrop, 12)) {
                top = y;
                break;
            }
        }
        QVERIFY2(top > area.top(), qPrintable(QString::number(top)));
        const int nearCorner = leftEdge(top + 2);
        QVERIFY2(nearCorner >= 0 && nearCorner + area.width() / 60 < atMiddle,
                 qPrintable(QStringLiteral("corner %1, middle %2").arg(nearCorner).arg(atMiddle)));
        // Light fabric between the edge and the photo, the photo inside
        // (two thirds down the cushion, where its hills are).
        int bottom = -1;
        for (int y = area.bottom(); y > middle; --y) {
            if (!near(picture.pixelColor(area.center().x(), y), backdrop, 12)) {
                bottom = y;
                break;
            }
        }
        QVERIFY2(bottom > middle, qPrintable(QString::number(bottom)));
        const int low = top + (bottom - top) * 2 / 3;
        int fabric = 0;
        int photo = 0;
        for (int x = leftEdge(low) + 4; x < area.center().x(); ++x) {
            const QColor at = picture.pixelColor(x, low);
            if (at.lightness() > 225 && at.saturation() < 40)
                ++fabric;
            else if (!near(at, backdrop))
                ++photo;
        }
        QVERIFY2(fabric > area.width() / 40, qPrintable(QString::number(fabric)));
        QVERIFY2(photo > area.width() / 10, qPrintable(QString::number(photo)));
    }
};

KV_TEST_MAIN(TestSampleContent)
#include "tst_samplecontent.moc"
