/*
 * Checks that icon names map to code points, that the icon font is registered once, and that
 * glyphs are drawn with the right size, ratio and colour. Two helpers carry the drawing cases: one
 * counts painted and off-colour pixels, the other asks the raw font data whether it holds a glyph,
 * so the expectation follows the font that is really compiled in. Expected sizes are computed from
 * a scale factor that may be fixed at build time. The case that takes the font resource away gives
 * it back before it ends, because a later case opens that file again.
 */
#include "KvTest.h"

#include "AccountFonts.h"

#include "materialicons.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPalette>
#include <QRawFont>

#include <cmath>

#ifdef KV_ICON_SCALE
// Must happen before the application object exists.
[[maybe_unused]] static const bool scaleFactorSet = qputenv("QT_SCALE_FACTOR", KV_ICON_SCALE);
// Parsed from the same macro that sets the environment, so the ratio Qt applies and the sizes
// expected below come from one value.
static const qreal kScale = QByteArray(KV_ICON_SCALE).toDouble();
#else
// An application ratio other than 1 then fails in initTestCase, before a size is compared.
static const qreal kScale = 1.0;
#endif

namespace {

const char* const kFontPath = ":/fonts/MaterialIcons-Regular.ttf";

// Both counts are in device pixels: a 32 pixel icon at scale 2 offers 64 * 64 = 4096 candidates.
// foreign cannot exceed painted.
struct Coverage
{
    int painted = 0;      // pixels with any alpha
    int foreign = 0;      // painted pixels of another colour than expected
};

// Each channel may be off by 2. For the colour (20, 60, 200) an opaque pixel (22, 60, 198) is
// accepted and (23, 60, 200) counts as foreign. Pixels with alpha below 128 count as painted, but
// their colour is not judged.
Coverage coverage(const QPixmap& pixmap, const QColor& colour)
{
    Coverage result;
    // ARGB32 keeps colour apart from alpha. In a premultiplied format a half transparent red of
    // 255 would read as about 128 and look foreign.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAlpha(p) == 0)
                continue;
            ++result.painted;
            // Antialiased edges are unpremultiplied with some rounding.
            if (qAlpha(p) >= 128
                && (qAbs(qRed(p) - colour.red()) > 2 || qAbs(qGreen(p) - colour.green()) > 2
                    || qAbs(qBlue(p) - colour.blue()) > 2))
                ++result.foreign;
        }
    }
    return result;
}

// Reads the resource itself instead of asking the font database, so no substitute font can answer
// for the glyph. A file that cannot be opened counts as a missing glyph. The size 24 has no
// influence on the answer.
bool fontHas(char16_t codePoint)
{
    QFile file(QString::fromLatin1(kFontPath));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return QRawFont(file.readAll(), 24).supportsCharacter(QChar(codePoint));
}

} // namespace

// Qt Test runs the slots in the order declared here. A slot ending in _data fills the table for
// its namesake, which then runs once per row.
class MaterialIconsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void glyphTable_data();
    void glyphTable();
    void loadRegistersFamilyOnce();
    void fontDescription();
    void pixmapSizeAndRatio_data();
    void pixmapSizeAndRatio();
    void pixmapDrawsInColour_data();
    void pixmapDrawsInColour();
    void invalidColourUsesWindowText();
    void unknownNameIsTransparent();
    void iconWrapsPixmap();
};

// A failure here makes Qt Test skip the other slots, so a wrong scale or a missing font shows up
// once and not as a row of odd pixel counts.
void MaterialIconsTest::initTestCase()
{
    QCOMPARE(qApp->devicePixelRatio(), kScale);
    // The font is compiled into kv_account itself; nothing else registers it.
    QVERIFY2(QFile::exists(QString::fromLatin1(kFontPath)),
             "icon font resource missing (package fonts-material-design-icons-iconfont)");
    QVERIFY(fontHas(0xE88A)); // "home": the packaged font is the icon font
}

void MaterialIconsTest::glyphTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("codePoint");
    QTest::newRow("home") << "home" << 0xE88A;
    QTest::newRow("chevron_left") << "chevron_left" << 0xE5CB;
    QTest::newRow("close") << "close" << 0xE5CD;
    QTest::newRow("add_circle") << "add_circle" << 0xE147;
    QTest::newRow("shopping_cart_checkout") << "shopping_cart_checkout" << 0xEB88;
    QTest::newRow("package_2") << "package_2" << 0xF5E0;
    QTest::newRow("warning_amber") << "warning_amber" << 0xF083;
    QTest::newRow("error") << "error" << 0xE000;
    QTest::newRow("more_horiz (last)") << "more_horiz" << 0xE5D3;
    // From here on the rows expect 0: the lookup is exact, so other capitals or a trailing blank
    // do not find the icon "home".
    QTest::newRow("capital first letter") << "Home" << 0;
    QTest::newRow("all capitals") << "HOME" << 0;
    QTest::newRow("trailing blank") << "home " << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("unknown") << "no_such_icon" << 0;
}

void MaterialIconsTest::glyphTable()
{
    QFETCH(QString, name);
    QFETCH(int, codePoint);
    QCOMPARE(int(MaterialIcons::glyph(name)), codePoint);
}

void MaterialIconsTest::loadRegistersFamilyOnce()
{
    QVERIFY(MaterialIcons::load());
    const QString family = MaterialIcons::family();
    QCOMPARE(family, QStringLiteral("Material Icons"));
    QVERIFY(QFontDatabase::families().contains(family));

    // A second load does not touch the file: it succeeds even while the
    // resource is away.
    removeAccountFonts();
    // Without this check a removal that had no effect would let the second load pass for the wrong
    // reason.
    QVERIFY(!QFile::exists(QString::fromLatin1(kFontPath)));
    QVERIFY(MaterialIcons::load());
    QCOMPARE(MaterialIcons::family(), family);
    // fontHas opens this resource in pixmapDrawsInColour. If it stayed away, each glyph there
    // would count as missing and an empty pixmap would be expected.
    restoreAccountFonts();
    QVERIFY(QFile::exists(QString::fromLatin1(kFontPath)));
}

void MaterialIconsTest::fontDescription()
{
    QVERIFY(MaterialIcons::load());
    const QFont font = MaterialIcons::font(18);
    QCOMPARE(font.family(), MaterialIcons::family());
    QCOMPARE(font.pixelSize(), 18);
    QVERIFY(font.styleStrategy() & QFont::PreferAntialias);
}

void MaterialIconsTest::pixmapSizeAndRatio_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("size");
    QTest::newRow("home 24") << "home" << 24;
    QTest::newRow("close 25") << "close" << 25;
    QTest::newRow("chevron_left 17") << "chevron_left" << 17;
    QTest::newRow("unknown 24") << "no_such_icon" << 24;
}

// The device size is rounded once and the logical size follows from it. At scale 1.5 a size of 25
// gives 37.5, so 38 device pixels and a logical size of 38 / 1.5 = 25.33, not 25. An unknown name
// gets a pixmap of the same size.
void MaterialIconsTest::pixmapSizeAndRatio()
{
    QFETCH(QString, name);
    QFETCH(int, size);
    const QPixmap pixmap = MaterialIcons::pixmap(name, size, Qt::black);
    const int device = int(std::lround(size * kScale)); // halves away from zero
    QCOMPARE(pixmap.size(), QSize(device, device));
    QCOMPARE(pixmap.devicePixelRatio(), kScale);
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(device / kScale, device / kScale));
    QVERIFY(pixmap.hasAlphaChannel());
}

void MaterialIconsTest::pixmapDrawsInColour_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("home red") << "home" << QColor(Qt::red);
    QTest::newRow("close blue") << "close" << QColor(20, 60, 200);
    QTest::newRow("shopping_cart green") << "shopping_cart" << QColor(0, 160, 0);
    QTest::newRow("add_circle black") << "add_circle" << QColor(Qt::black);
    QTest::newRow("shopping_cart_checkout") << "shopping_cart_checkout" << QColor(Qt::red);
    QTest::newRow("package_2") << "package_2" << QColor(Qt::red);
    QTest::newRow("west") << "west" << QColor(Qt::red);
}

void MaterialIconsTest::pixmapDrawsInColour()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    const int size = 32;
    const QPixmap pixmap = MaterialIcons::pixmap(name, size, colour);
    const Coverage c = coverage(pixmap, colour);
    const int total = pixmap.width() * pixmap.height();

    // A glyph that the packaged font lacks is drawn like an unknown name:
    // nothing at all, rather than a replacement box from another font.
    if (fontHas(MaterialIcons::glyph(name))) {
        // At scale 1 the pixmap has 1024 pixels, so more than 51 must be painted; a few stray dots
        // do not pass as a glyph.
        QVERIFY2(c.painted > total / 20, qPrintable(QString::number(c.painted)));
        QVERIFY2(c.painted < total, "the whole square is painted");
        QCOMPARE(c.foreign, 0);
    } else {
        QCOMPARE(c.painted, 0);
    }
}

void MaterialIconsTest::invalidColourUsesWindowText()
{
    const QPalette saved = QGuiApplication::palette();
    QPalette palette = saved;
    const QColor windowText(10, 130, 90);
    palette.setColor(QPalette::WindowText, windowText);
    QGuiApplication::setPalette(palette);

    const QPixmap pixmap = MaterialIcons::pixmap(QStringLiteral("home"), 32, QColor());
    // Restored before the checks, since a failing check leaves the slot at once and the changed
    // palette would reach later slots.
    QGuiApplication::setPalette(saved);

    const Coverage c = coverage(pixmap, windowText);
    QVERIFY(c.painted > 0);
    QCOMPARE(c.foreign, 0);
}

// The capital letter makes the name unknown. Such a name still gives a pixmap of full size, with
// no pixel painted, so layouts keep their space.
void MaterialIconsTest::unknownNameIsTransparent()
{
    const QPixmap pixmap = MaterialIcons::pixmap(QStringLiteral("Home"), 24, Qt::red);
    QCOMPARE(pixmap.width(), int(std::lround(24 * kScale)));
    QCOMPARE(coverage(pixmap, Qt::red).painted, 0);
}

void MaterialIconsTest::iconWrapsPixmap()
{
    // Note the order: colour before size.
    const QIcon icon = MaterialIcons::icon(QStringLiteral("check"), QColor(Qt::blue), 20);
    QVERIFY(!icon.isNull());
    const QPixmap pixmap = icon.pixmap(QSize(20, 20));
    QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(20, 20));
    const Coverage c = coverage(pixmap, Qt::blue);
    QVERIFY(c.painted > 0);
    QCOMPARE(c.foreign, 0);
}

KV_TEST_MAIN(MaterialIconsTest)
#include "tst_materialicons.moc"
