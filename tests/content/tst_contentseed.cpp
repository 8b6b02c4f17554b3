// The seed archive "strapi-seed.zip" of the build: unpacked into the
// application data folder by the zip plugin, as the main window does at its
// first start, it gives a content cache and product templates that the
// readers accept.

#include "KvTest.h"

#include "ProductTemplates.h"
#include "StrapiCache.h"
#include "ZipInterface.h"

#include <QImage>
#include <QPluginLoader>
#include <QStandardPaths>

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
};

KV_TEST_MAIN(ContentSeedTest)
#include "tst_contentseed.moc"
