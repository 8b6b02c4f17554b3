// The seed archive "strapi-seed.zip" of the build: unpacked into the
// application data folder by the zip plugin, as the main window does at its
// first start, it gives a content cache and product templates that the
// readers accept.

#include "BuildPaths.h"
#include "KvTest.h"

#include "ProductTemplates.h"
#include "StrapiCache.h"
#include "ZipInterface.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSet>
#include <QPluginLoader>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// The pictures an HTML text shows: the values of its "src" attributes.
QStringList pictureSources(const QString& html)
{
    static const QRegularExpression re(QStringLiteral("src\\s*=\\s*[\"']([^\"']+)[\"']"),
                                       QRegularExpression::CaseInsensitiveOption);
    QStringList sources;
    auto it = re.globalMatch(html);
    while (it.hasNext())
        sources << it.next().captured(1);
    return sources;
}

// True when preview is picture put into the preview's box the way the
// content client makes a preview (scaled into the box on white): a print
// side's overlay standing in for a picture of the product.
bool isBoxedCopyOf(const QImage& preview, const QImage& picture)
{
    if (preview.isNull() || picture.isNull())
        return false;
    QImage box(preview.size(), QImage::Format_RGB32);
    box.fill(Qt::white);
    const QImage scaled = picture.scaled(box.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    {
        QPainter p(&box);
        p.drawImage((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled);
    }
    const QImage shown = preview.convertToFormat(QImage::Format_RGB32);
    qint64 difference = 0;
    for (int y = 0; y < box.height(); ++y) {
        for (int x = 0; x < box.width(); ++x) {
            const QRgb a = box.pixel(x, y);
            const QRgb b = shown.pixel(x, y);
            difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
        }
    }
    return difference < qint64(box.width()) * box.height() * 3 * 4; // under 4 per channel on average
}

} // namespace

class ContentSeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString archive = kvbuild::resourcesDir() + QStringLiteral("/strapi-seed.zip");
        QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
        QPluginLoader loader(kvbuild::pluginDir() + QStringLiteral("/packix"));
        auto* zip = qobject_cast<ZipInterface*>(loader.instance());
        QVERIFY2(zip, qPrintable(loader.errorString()));
        const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(zip->UnzipFile(archive, appData, false));
    }

    void cacheFilesAreReadable()
    {
        const auto menu = StrapiCache::menu();
        QCOMPARE(menu.size(), 6);
        for (const auto& node : menu.mid(0, 5))
            QVERIFY2(!QImage(StrapiCache::mediaPath(node.bild)).isNull(), qPrintable(node.bild));
        QVERIFY(menu.at(5).bild.isEmpty());
        QCOMPARE(menu.at(3).aktion, QStringLiteral("zelvio:fotogeschenke;GESCHENKE;Fotogeschenke gestalten"));
        QVERIFY(StrapiCache::help().size() >= 8);
        QVERIFY(StrapiCache::settings().loaded);
        QVERIFY(!StrapiCache::settings().hotlineHtml.contains(QLatin1String("/uploads/")));
        QVERIFY(StrapiCache::release(QStringLiteral("mac")).valid);
        QVERIFY(StrapiCache::release(QStringLiteral("win")).valid);
        for (const char* page : {"datenschutz", "impressum", "agb", "widerruf"})
            QVERIFY2(StrapiCache::page(QLatin1String(page)).valid, page);
        QVERIFY(!StrapiCache::mediaPath(StrapiCache::startbild()).isEmpty());
    }

    void templatesOfEveryProductLine_data()
    {
        QTest::addColumn<QString>("nr");
        QTest::addColumn<QString>("key");
        for (const char* nr : {"A1015", "P4060", "L3040"})
            QTest::newRow(nr) << nr << "OPTIONS";
        QTest::newRow("SET1015") << "SET1015" << "INFOTEXT";
        QTest::newRow("T01") << "T01" << "SIDES";
        QTest::newRow("K01") << "K01" << "SIDEADD";
        QTest::newRow("FB2121") << "FB2121" << "SUBOPTION";
        QTest::newRow("BB15-2030") << "BB15-2030" << "PAIRING";
    }

    void templatesOfEveryProductLine()
    {
        QFETCH(QString, nr);
        QFETCH(QString, key);
        const QVariantMap t = ProductTemplates::load(nr);
        QCOMPARE(t.value(QStringLiteral("ARTIKELNUMMER")).toString(), nr);
        QVERIFY2(t.contains(key), qPrintable(key));
        const QString prev = t.value(QStringLiteral("PREV")).toString();
        if (!prev.isEmpty())
            QCOMPARE(QImage(ProductTemplates::imagePath(prev)).size(), QSize(170, 140));
        const QString html = t.value(QStringLiteral("HTML")).toString();
        if (!html.isEmpty())
            QVERIFY(!ProductTemplates::htmlPath(html).isEmpty());
        for (const QVariant& side : t.value(QStringLiteral("SIDES")).toList()) {
            for (const QVariant& image : side.toMap().value(QStringLiteral("IMAGES")).toList()) {
                const QString name = image.toMap().value(QStringLiteral("IMAGE")).toString();
                QVERIFY2(!QImage(ProductTemplates::imagePath(name)).isNull(), qPrintable(name));
            }
        }
    }

    // Every page of the seed shows the pictures it names: the menu entries
    // that open a product line each have their own picture, and every
    // picture of a product page, a help article, the settings and the legal
    // pages is there and readable.
    void everyShownPictureExists()
    {
        int lines = 0;
        QStringList missing;
        for (const auto& node : StrapiCache::menu()) {
            QList<kvstrapi::MenuNode> entries{node};
            entries += node.children;
            for (const auto& entry : entries) {
                if (!entry.aktion.contains(QLatin1Char(';')))
                    continue;
                ++lines;
                if (QImage(StrapiCache::mediaPath(entry.bild)).isNull())
                    missing << QStringLiteral("menu \"%1\": \"%2\"").arg(entry.titel, entry.bild);
            }
        }
        QVERIFY(lines > 10);

        QList<QPair<QString, QString>> texts; // where, html
        for (const auto& article : StrapiCache::help())
            texts.append({QStringLiteral("help ") + article.slug, article.html});
        const auto settings = StrapiCache::settings();
        texts.append({QStringLiteral("hotline"), settings.hotlineHtml});
        texts.append({QStringLiteral("pickup"), settings.abholungHtml});
        for (const char* page : {"datenschutz", "impressum", "agb", "widerruf"})
            texts.append({QLatin1String(page), StrapiCache::page(QLatin1String(page)).html});
        const QDir media(StrapiCache::mediaDir());
        int pictures = 0;
        for (const auto& text : std::as_const(texts)) {
            for (const QString& source : pictureSources(text.second)) {
                ++pictures;
                if (QImage(media.filePath(source)).isNull())
                    missing << text.first + QStringLiteral(": ") + source;
            }
        }
        QVERIFY(pictures >= 4);

        const QDir html(ProductTemplates::htmlDir());
        const QStringList pages = html.entryList({QStringLiteral("*.html")}, QDir::Files);
        QVERIFY(pages.contains(QStringLiteral("T02.html")));
        for (const QString& page : pages) {
            QFile file(html.filePath(page));
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QStringList sources = pictureSources(QString::fromUtf8(file.readAll()));
            if (sources.isEmpty())
                missing << page + QStringLiteral(": no picture");
            for (const QString& source : sources) {
                if (QImage(html.filePath(source)).isNull())
                    missing << page + QStringLiteral(": ") + source;
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral("; "))));
    }

    // Every tile that a product line of the menu shows has a picture of its
    // product: the template's own preview, not nothing and not one of the
    // product's print-side overlays scaled into the box (a frame shows as an
    // empty box with a border).
    void everyTileShowsItsProduct()
    {
        QSet<QString> lines; // the sub-groups that the menu's product lines open
        for (const auto& node : StrapiCache::menu()) {
            QList<kvstrapi::MenuNode> entries{node};
            entries += node.children;
            for (const auto& entry : entries) {
                const QString group = entry.aktion.section(QLatin1Char(';'), 1, 1);
                if (!group.isEmpty())
                    lines.insert(group);
            }
        }
        QVERIFY(lines.contains(QStringLiteral("GESCHENKE")));
        QVERIFY(lines.contains(QStringLiteral("FOTOBUCH")));

        int tiles = 0;
        QStringList faults;
        const QDir settings(ProductTemplates::settingsDir());
        for (const QString& file : settings.entryList({QStringLiteral("*.json")}, QDir::Files)) {
            const QString nr = QFileInfo(file).completeBaseName();
            const QVariantMap t = ProductTemplates::load(nr);
            if (!lines.contains(t.value(QStringLiteral("SUBGROUP")).toString()))
                continue;
            ++tiles;
            const QString path = ProductTemplates::imagePath(t.value(QStringLiteral("PREV")).toString());
            const QImage preview(path);
            if (path.isEmpty() || preview.isNull()) {
                faults << nr + QStringLiteral(": no picture");
                continue;
            }
            if (preview.size() != QSize(170, 140))
                faults << nr + QStringLiteral(": picture of %1 x %2").arg(preview.width()).arg(preview.height());
            for (const QVariant& side : t.value(QStringLiteral("SIDES")).toList()) {
                for (const QVariant& image : side.toMap().value(QStringLiteral("IMAGES")).toList()) {
                    const QString name = image.toMap().value(QStringLiteral("IMAGE")).toString();
                    if (isBoxedCopyOf(preview, QImage(ProductTemplates::imagePath(name))))
                        faults << nr + QStringLiteral(": picture is the print side's ") + name;
                }
            }
        }
        QVERIFY(tiles > 20);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    }
};

KV_TEST_MAIN(ContentSeedTest)
#include "tst_contentseed.moc"
