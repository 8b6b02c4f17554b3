// The demo's sample content: the tile of each gift shows the gift itself,
// the menu pictures of the gifts show the gifts.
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

    // The pictures that show gifts side by side: the cushion's tile and
    // detail page show the cushion, the menu entry "Fotokissen & Mauspad"
    // the cushion (left) and the mouse pad (right), the group's entry
    // "Fotogeschenke" a mug, the cushion and the mouse pad. Each gift stands
    // in its column ("ends": where each column but the last ends, in parts
    // of the width).
    void giftPictures_data()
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
    }

    void giftPictures()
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
            if (gifts.at(i) == QLatin1String("tasse"))
                checkMug(picture, backdrop, QColor(described.value(QLatin1String("farbe2")).toString()), area);
            else if (gifts.at(i) == QLatin1String("kissen"))
                checkCushion(picture, backdrop, area);
            else
                checkPad(picture, backdrop, area);
            if (QTest::currentTestFailed()) {
                qWarning("%s in the column from x = %d", qPrintable(gifts.at(i)), left);
                return;
            }
            left = right;
        }
    }

private:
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
