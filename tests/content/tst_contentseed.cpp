// The seed archive "strapi-seed.zip" of the build: unpacked into the
// application data folder by the zip plugin, as the main window does at its
// first start, it gives a content cache and product templates that the
// readers accept.

#include "KvTest.h"

#include "ProductTemplates.h"
#include "StrapiCache.h"
#include "ZipInterface.h"

#include <QDir>
#include <QImage>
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

} // namespace

class ContentSeedTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const QString archive = QStringLiteral(KV_RESOURCES_DIR "/strapi-seed.zip");
        QVERIFY2(QFileInfo::exists(archive), qPrintable(archive));
        QPluginLoader loader(QStringLiteral(KV_PLUGIN_DIR "/packix"));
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
};

KV_TEST_MAIN(ContentSeedTest)
#include "tst_contentseed.moc"
