// The cover collage of a cart entry: up to four thumbnails in 50 x 50
// pixels, each with its colour effect.
#include "KvKit.h"

#include "CartTestSupport.h"

#include <QFile>

using namespace carttest;

using Picture = QPair<QString, QString>;
using Pictures = QList<Picture>;
using Probe = QPair<QPoint, QColor>;
using Probes = QList<Probe>;

namespace {

// Channels are either 0 or 255, so two test colours differ by 255 in some channel and near() can't
// mix them up. White is what a probe sees where no picture was drawn.
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kBlue(0, 0, 255);
const QColor kWhite(255, 255, 255);

// Solid thumbnails, numbered: 1 red, 2 green, 3 blue, 4 black, 5.. yellow.
QColor colourOf(int n)
{
    switch (n) {
    case 1: return kRed;
    case 2: return kGreen;
    case 3: return kBlue;
    case 4: return QColor(0, 0, 0);
    // From 5 on the pictures share a yellow that no probe expects, so a fifth picture drawn into
    // one of the four cells fails the check.
    default: return QColor(255, 255, 0);
    }
}

// JPEG colours are close, not exact.
bool near(const QColor& a, const QColor& b)
{
    // Each channel may be off by up to 39: (254, 2, 0) passes as red, while mid grey (128, 128,
    // 128) passes for neither black nor white.
    return qAbs(a.red() - b.red()) < 40 && qAbs(a.green() - b.green()) < 40 && qAbs(a.blue() - b.blue()) < 40;
}

Picture pic(int n, const QString& effect = QString())
{
    return qMakePair(hashOf(n), effect);
}

} // namespace

class TestCartCollage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void smallThumbnailsWin();
    void effects();
    void unreadableThumbnailDrawsNothing();
};

void TestCartCollage::initTestCase()
{
    // These files stay for the whole run, so later tests add theirs under other numbers (30, 40).
    // Number 99 is never written and stands for a missing thumbnail.
    const QString medium = dataFolder(QStringLiteral("MediumThumbnails"));
    for (int n = 1; n <= 10; ++n) {
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(colourOf(n));
        QVERIFY(img.save(medium + QLatin1Char('/') + hashOf(n) + QStringLiteral(".jpg"), "JPG", 100));
    }
    // A picture whose left half is red and right half blue: a centred cut
    // of a 50 x 50 cell keeps both halves.
    QImage wide(100, 50, QImage::Format_RGB32);
    wide.fill(kRed);
    // The colours meet at x = 50. A centred cut takes columns 25 to 74, so the probes at x = 5 and
    // 44 read source columns 30 (red) and 69 (blue). A cut from the left edge would show red at
    // both.
    for (int y = 0; y < 50; ++y)
        for (int x = 50; x < 100; ++x)
            wide.setPixelColor(x, y, kBlue);
    QVERIFY(wide.save(medium + QLatin1Char('/') + hashOf(20) + QStringLiteral(".jpg"), "JPG", 100));
}

void TestCartCollage::layout_data()
{
    QTest::addColumn<Pictures>("pictures");
    QTest::addColumn<Probes>("probes");

    // The middles of the four 25 x 25 cells: 25 / 2 = 12 and 25 + 12 = 37, away from the seams
    // where neighbouring colours could blend.
    const QPoint tl(12, 12), tr(37, 12), bl(12, 37), br(37, 37);
    QTest::newRow("one fills 50 x 50") << Pictures{pic(1)}
                                       << Probes{{QPoint(0, 0), kRed}, {QPoint(49, 49), kRed}, {br, kRed}};
    // Probing near the top (2) and the bottom (47) shows that two pictures fill the full height
    // and not just the upper cells.
    QTest::newRow("two side by side")
        << Pictures{pic(1), pic(2)}
        << Probes{{QPoint(12, 2), kRed}, {QPoint(12, 47), kRed}, {QPoint(37, 2), kGreen}, {QPoint(37, 47), kGreen}};
    QTest::newRow("three leave the bottom right white")
        << Pictures{pic(1), pic(2), pic(3)} << Probes{{tl, kRed}, {tr, kGreen}, {bl, kBlue}, {br, kWhite}};
    Pictures ten;
    for (int n = 1; n <= 10; ++n)
        ten << pic(n);
    QTest::newRow("ten show the first four")
        << ten << Probes{{tl, kRed}, {tr, kGreen}, {bl, kBlue}, {br, QColor(0, 0, 0)}};
    // The third picture must stay at the bottom left and not move up into the gap.
    QTest::newRow("missing thumbnail keeps its cell white")
        << Pictures{pic(1), pic(99), pic(3)} << Probes{{tl, kRed}, {tr, kWhite}, {bl, kBlue}, {br, kWhite}};
    // Joined to the folder, this text leads to the existing red thumbnail 1. White in its half
    // shows that the text was refused as a hash and not merely missing on disk.
    QTest::newRow("no hash names no file")
        << Pictures{qMakePair(QStringLiteral("../MediumThumbnails/") + hashOf(1), QString()), pic(2)}
        << Probes{{QPoint(12, 25), kWhite}, {QPoint(37, 25), kGreen}};
    QTest::newRow("centred cut of a wide picture")
        << Pictures{pic(20)} << Probes{{QPoint(5, 25), kRed}, {QPoint(44, 25), kBlue}};
    QTest::newRow("nothing") << Pictures{} << Probes{{tl, kWhite}, {br, kWhite}};
}

void TestCartCollage::layout()
{
    QFETCH(Pictures, pictures);
    QFETCH(Probes, probes);

    const QImage image = OrderItemWidget::QuadImageComposer(pictures);
    QCOMPARE(image.size(), QSize(50, 50));
    // The format is fixed along with the size, also for the row without pictures.
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    for (const Probe& probe : probes) {
        const QColor seen = image.pixelColor(probe.first);
        QVERIFY2(near(seen, probe.second),
                 qPrintable(QStringLiteral("(%1,%2): %3, expected %4")
                                .arg(probe.first.x()).arg(probe.first.y()).arg(seen.name(), probe.second.name())));
    }
}

void TestCartCollage::smallThumbnailsWin()
{
    const QString small = dataFolder(QStringLiteral("SmallThumbnails"));
    QImage img(30, 30, QImage::Format_RGB32);
    img.fill(kBlue);
    const QString path = small + QLatin1Char('/') + hashOf(2) + QStringLiteral(".jpg");
    QVERIFY(img.save(path, "JPG", 100));
    // Number 2 is green in MediumThumbnails and blue here, so the colour tells which folder was
    // used.
    const QImage image = OrderItemWidget::QuadImageComposer({pic(2)});
    // Removed before the check, since a failing QVERIFY2 leaves the function at once and the blue
    // file would then replace green 2 in later tests.
    QFile::remove(path);
    QVERIFY2(near(image.pixelColor(25, 25), kBlue), qPrintable(image.pixelColor(25, 25).name()));
}

void TestCartCollage::effects()
{
    const QString medium = dataFolder(QStringLiteral("MediumThumbnails"));
    QImage grey(40, 40, QImage::Format_RGB32);
    grey.fill(QColor(128, 128, 128));
    QVERIFY(grey.save(medium + QLatin1Char('/') + hashOf(30) + QStringLiteral(".jpg"), "JPG", 100));

    const QImage image =
        OrderItemWidget::QuadImageComposer({pic(30, "sephia"), pic(1, "grey"), pic(1), pic(30, "unknown")});
    const QColor sepia = image.pixelColor(12, 12);
    QVERIFY2(sepia.red() > sepia.green() && sepia.green() > sepia.blue(), qPrintable(sepia.name()));
    const QColor sw = image.pixelColor(37, 12);
    // Pure red turned grey gives 85 as a plain average and 87 with qGray's weights; the range
    // admits both but neither black nor white.
    QVERIFY2(sw.red() == sw.green() && sw.green() == sw.blue() && sw.red() > 40 && sw.red() < 120,
             qPrintable(sw.name()));
    // The same file as the cell before, now without an effect: the grey of one cell must not carry
    // over to the next.
    QVERIFY(near(image.pixelColor(12, 37), kRed));
    const QColor plain = image.pixelColor(37, 37);
    // near() alone would let a tint such as (140, 128, 110) pass, so red and blue must also lie
    // within 5 of each other.
    QVERIFY2(near(plain, QColor(128, 128, 128)) && qAbs(plain.red() - plain.blue()) < 6, qPrintable(plain.name()));
}

void TestCartCollage::unreadableThumbnailDrawsNothing()
{
    const QString medium = dataFolder(QStringLiteral("MediumThumbnails"));
    QFile broken(medium + QLatin1Char('/') + hashOf(40) + QStringLiteral(".jpg"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("no picture");
    // Closing flushes the text, so the composer finds a file that exists and opens but doesn't
    // decode.
    broken.close();
    const QImage image = OrderItemWidget::QuadImageComposer({pic(40), pic(2)});
    // Compared exactly, as an untouched background has no JPEG error.
    QCOMPARE(image.pixelColor(12, 25), kWhite);
    QVERIFY(near(image.pixelColor(37, 25), kGreen));
}

KV_TEST_MAIN(TestCartCollage)
#include "tst_cartcollage.moc"
