// The demo's sample content: the tile of each gift shows the gift itself.
#include "KvTest.h"

#include "SampleContent.h"

#include <QColor>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonObject uploads()
{
    QFile file(SampleContent::sampleDir() + QStringLiteral("/uploads.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("uploads")).toObject();
}

// The file name of the "PREV" picture (the tile) of an article's template.
QString tileOf(const QString& nr)
{
    const QJsonArray entries =
        SampleContent::collection(QStringLiteral("editor-produktsettings")).value(QLatin1String("data")).toArray();
    for (const QJsonValue& entry : entries) {
        const QJsonObject attrs = entry.toObject().value(QLatin1String("attributes")).toObject();
        if (attrs.value(QLatin1String("ARTIKELNUMMER")).toString() == nr)
            return attrs.value(QLatin1String("PREV"))
                .toObject()
                .value(QLatin1String("data"))
                .toObject()
                .value(QLatin1String("attributes"))
                .toObject()
                .value(QLatin1String("name"))
                .toString();
    }
    return QString();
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
        // The pad's dark rim at its left edge, the photo inside.
        int rim = 0;
        for (int x = 0; x < w / 2; ++x) {
            if (picture.pixelColor(x, h / 2).lightness() < 70) {
                rim = x;
                break;
            }
        }
        QVERIFY2(rim > w / 20 && rim < w / 4, qPrintable(QString::number(rim)));
        int photo = 0;
        for (int x = rim; x < w / 2; ++x) {
            if (!near(picture.pixelColor(x, h / 3), desk) && picture.pixelColor(x, h / 3).lightness() > 90)
                ++photo;
        }
        QVERIFY2(photo > w / 4, qPrintable(QString::number(photo)));
    }
};

KV_TEST_MAIN(TestSampleContent)
#include "tst_samplecontent.moc"
