#include "KvTest.h"

#include "AccountFonts.h"

#include "materialicons.h"

#include <QFile>
#include <QImage>

namespace {

int paintedPixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) != 0;
    return painted;
}

} // namespace

// The icon font resource taken away before the first use, then given back.
class MaterialIconsNoFontTest : public QObject
{
    Q_OBJECT

private slots:
    void withoutFontThenRetry();
};

void MaterialIconsNoFontTest::withoutFontThenRetry()
{
    const QString path = QStringLiteral(":/fonts/MaterialIcons-Regular.ttf");
    QVERIFY(QFile::exists(path));
    removeAccountFonts();
    QVERIFY(!QFile::exists(path));

    QVERIFY(!MaterialIcons::load());
    QVERIFY(MaterialIcons::family().isEmpty());
    const QPixmap empty = MaterialIcons::pixmap(QStringLiteral("home"), 24, Qt::black);
    QCOMPARE(empty.size(), QSize(24, 24));
    QCOMPARE(paintedPixels(empty), 0);
    QVERIFY(MaterialIcons::family().isEmpty());

    // A failed load is retried by the next drawing once the font is there.
    restoreAccountFonts();
    const QPixmap drawn = MaterialIcons::pixmap(QStringLiteral("home"), 24, Qt::black);
    QVERIFY(paintedPixels(drawn) > 0);
    QCOMPARE(MaterialIcons::family(), QStringLiteral("Material Icons"));
}

KV_TEST_MAIN(MaterialIconsNoFontTest)
#include "tst_materialicons_nofont.moc"
