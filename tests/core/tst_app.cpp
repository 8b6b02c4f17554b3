/*
 * Exercises rounding, order ids, image format filters, SVG icons and random ranges through Qt
 * Test, which runs the private slots of one object in turn and feeds a slot from the rows of its
 * "_data" partner. The order id tests hand OrderIdIssuer a scripted clock and draw function, so
 * collisions, full seconds and a clock running backwards can be forced. The ids that come out are
 * then sorted into seconds by secondsOf and compared as counts. The test with order files on disk
 * writes them before it creates the issuer, since their names are what blocks an id.
 */
#include "KvTest.h"

#include "App.h"
#include "ClassUtilitys.h"
#include "OrderIdIssuer.h"
#include "SecureRandom.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

class TestApp : public QObject
{
    Q_OBJECT

private slots:
    void runden_data();
    void runden();
    void generateAID();
    void generateAIDDrawsFreshNumbers();
    void orderIdsStayDistinct_data();
    void orderIdsStayDistinct();
    void orderIdsFromThreads();
    void orderFileTakesItsId_data();
    void orderFileTakesItsId();
    void isPictureFile_data();
    void isPictureFile();
    void supportedImageFormatsForm();
    void iconFromSvg();
    void iconFromMissingFile();
    void randomIntRange();
    void randomDoubleRange_data();
    void randomDoubleRange();
};

// The expected values follow floor(x * 10^digits + 0.5) / 10^digits, so halves go up on both sides
// of zero: 0.125 gives 12.5 + 0.5 = 13 and 0.13, while -0.125 gives -12.5 + 0.5 = -12 and -0.12.
// Rounding away from zero would fail the negative rows.
void TestApp::runden_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("digits");
    QTest::addColumn<double>("expected");
    QTest::newRow("2.5 up") << 2.5 << 0 << 3.0;
    QTest::newRow("-2.5 towards plus infinity") << -2.5 << 0 << -2.0;
    QTest::newRow("0.125") << 0.125 << 2 << 0.13;
    QTest::newRow("-0.125") << -0.125 << 2 << -0.12;
    // The double nearest to 1.005 lies slightly under it, so the scaled value stays below 100.5
    // and rounds down to 100.
    QTest::newRow("1.005 is below the half") << 1.005 << 2 << 1.0;
    QTest::newRow("299.6 dpi") << 299.6 << 0 << 300.0;
    QTest::newRow("price") << 12.344 << 2 << 12.34;
    QTest::newRow("8 digits") << 0.123456785 << 8 << 0.12345679;
    // The digit count is limited to 0 to 8: -3 acts as 0, so 7.5 becomes 8, and 12 in the next row
    // acts as 8.
    QTest::newRow("negative digits as 0") << 7.5 << -3 << 8.0;
    QTest::newRow("more than 8 digits as 8") << 0.1234567891 << 12 << 0.12345679;
}

void TestApp::runden()
{
    QFETCH(double, x);
    QFETCH(int, digits);
    QFETCH(double, expected);
    // QCOMPARE compares doubles with a relative tolerance, so 0.13 need not match in its last bit.
    QCOMPARE(App::Runden(x, digits), expected);
    // The second entry point must give the same results, so a change to the rounding rule has to
    // reach both.
    QCOMPARE(ClassUtilitys().Runden(x, digits), expected);
}

void TestApp::generateAID()
{
    // The second may change during the call, so the id's time is only bracketed by a reading
    // before and one after.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QString aid = App::GenerateAID();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]{12}$")).match(aid).hasMatch(),
             qPrintable(aid));
    // The last three digits are the random part and the rest is the time: 1760000000123 splits
    // into 1760000000 and 123.
    const qint64 seconds = aid.left(aid.size() - 3).toLongLong();
    const int random = aid.right(3).toInt();
    QVERIFY(seconds >= before && seconds <= after);
    // The lower bound of 100 keeps the tail at three digits without a leading zero, and with it
    // the id at 13 digits.
    QVERIFY(random >= 100 && random <= 999);
}

void TestApp::generateAIDDrawsFreshNumbers()
{
    // Many ids within a few seconds: also every one a new one.
    QSet<QString> aids;
    // Tails are collected apart from the ids, because ids with a constant tail would still differ
    // whenever the second changes.
    QSet<QString> tails;
    const QRegularExpression thirteenDigits(QStringLiteral("^[1-9][0-9]{12}$"));
    // One second has room for 900 tails (100 to 999), so 2000 distinct ids must carry at least
    // three different seconds.
    for (int i = 0; i < 2000; ++i) {
        const QString aid = App::GenerateAID();
        // Every draw, not only one: a shorter appended number shows up in a
        // few of them.
        QVERIFY2(thirteenDigits.match(aid).hasMatch(), qPrintable(aid));
        tails.insert(aid.right(3));
        QVERIFY2(!aids.contains(aid), qPrintable(aid));
        aids.insert(aid);
    }
    // 200 draws from 900 values: a repeated constant would give one.
    QVERIFY(tails.size() > 50);
}

namespace {

// Ten digits long, so the first ten characters of an id are its second and the expected counts can
// be written relative to this base.
constexpr qint64 kSecond = 1760000000;

// Per second of the ids (counted from kSecond) the number of ids in it;
// fails on an id of the wrong form or one handed out twice.
QList<int> secondsOf(const QStringList& aids)
{
    // The map iterates in ascending key order, which the filling of gaps below depends on.
    QMap<qint64, int> perSecond;
    QSet<QString> seen;
    const QRegularExpression form(QStringLiteral("^[1-9][0-9]{9}[1-9][0-9]{2}$"));
    for (const QString& aid : aids) {
        // No real count is negative, so {-1} matches no expected list and the comparison in the
        // caller fails.
        if (!form.match(aid).hasMatch() || seen.contains(aid))
            return {-1};
        seen.insert(aid);
        perSecond[aid.left(10).toLongLong() - kSecond]++;
    }
    QList<int> counts;
    for (auto it = perSecond.cbegin(); it != perSecond.cend(); ++it) {
        // Seconds without ids get a 0, so that the list index equals the offset from kSecond. With
        // 20 ids in second 1 alone, the result is {0, 20}.
        while (counts.size() < it.key())
            counts << 0;
        counts << it.value();
    }
    return counts;
}

} // namespace

void TestApp::orderIdsStayDistinct_data()
{
    // The clock gives the listed seconds one call after the other (the last
    // one from then on); the draw repeats one value or is a real one.
    QTest::addColumn<QList<qint64>>("clock");
    QTest::addColumn<QString>("draw");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("perSecond");
    // A draw stuck on one value must still lead to 300 different ids, so the issuer has to move
    // off a number already handed out.
    QTest::newRow("draw always the lowest") << QList<qint64>{0} << "lowest" << 300 << QList<int>{300};
    QTest::newRow("draw always the highest") << QList<qint64>{0} << "highest" << 300 << QList<int>{300};
    QTest::newRow("real draws, one second") << QList<qint64>{0} << "real" << 900 << QList<int>{900};
    // After 900 ids the second is full although the clock stands still. The remaining 100 are
    // dated one second ahead.
    QTest::newRow("all 900 used: the next second") << QList<qint64>{0} << "lowest" << 1000
                                                   << QList<int>{900, 100};
    // 2000 ids fill two seconds completely and put 200 in the third, so the issuer must go on past
    // the second it has borrowed.
    QTest::newRow("next second already used up") << QList<qint64>{0} << "real" << 2000
                                                 << QList<int>{900, 900, 200};
    // The first reading is 1 and the later ones are 0. All 20 ids stay in second 1, since the
    // issuer does not follow the clock back.
    QTest::newRow("clock turned back") << QList<qint64>{1, 0} << "lowest" << 20 << QList<int>{0, 20};
    // With one clock reading per id, the six readings give three, two and one ids.
    QTest::newRow("clock moves on") << QList<qint64>{0, 0, 0, 1, 1, 2} << "lowest" << 6
                                    << QList<int>{3, 2, 1};
}

void TestApp::orderIdsStayDistinct()
{
    QFETCH(QList<qint64>, clock);
    QFETCH(QString, draw);
    QFETCH(int, count);
    QFETCH(QList<int>, perSecond);
    // Index of the next clock reading, capped at the last entry by the lambda. It and the
    // generator are captured by reference and must outlive the issuer.
    int calls = 0;
    SecureRandom random;
    OrderIdIssuer issuer(
        [&] { return kSecond + clock.at(qMin(calls++, int(clock.size()) - 1)); },
        [&](int a, int b) {
            if (draw == QLatin1String("lowest"))
                return a;
            if (draw == QLatin1String("highest"))
                return b;
            return random.getInt(a, b);
        });
    QStringList aids;
    for (int i = 0; i < count; ++i)
        aids << issuer.next();
    // Checks form, uniqueness and the number per second, but not the order in which the ids came.
    QCOMPARE(secondsOf(aids), perSecond);
}

void TestApp::orderIdsFromThreads()
{
    // Four threads draw 300 ids each from one issuer whose clock stands
    // still: every id once, the first 900 in the clock's second.
    OrderIdIssuer issuer([] { return kSecond; },
                         [](int a, int b) {
                             // The generator is local to the draw, so the threads share no
                             // generator object and the test depends on the issuer's own locking.
                             SecureRandom random;
                             return random.getInt(a, b);
                         });
    QMutex mutex;
    QStringList aids;
    std::atomic<int> started{0};
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([&] {
            // Each thread spins until all four are running, so that their calls to next() really
            // overlap.
            ++started;
            while (started.load() < 4)
                QThread::yieldCurrentThread();
            // Ids are gathered locally and the mutex is taken after the loop. Locking around
            // next() would serialise the calls and hide a race in the issuer.
            QStringList mine;
            for (int i = 0; i < 300; ++i)
                mine << issuer.next();
            QMutexLocker lock(&mutex);
            aids << mine;
        });
    }
    for (QThread* thread : threads)
        thread->start();
    for (QThread* thread : threads) {
        // The threads use locals of this function by reference, so they must have finished before
        // the list is read. wait() returns false after 60 seconds instead of hanging.
        QVERIFY(thread->wait(60000));
        delete thread;
    }
    // 4 * 300 = 1200 ids: 900 fill the clock's second and 300 move to the next.
    QCOMPARE(secondsOf(aids), (QList<int>{900, 300}));
}

void TestApp::orderFileTakesItsId_data()
{
    // Order files in the data folder (the numbers after the second), the
    // draw, and the ids handed out.
    QTest::addColumn<QList<int>>("files");
    QTest::addColumn<QString>("draw");
    QTest::addColumn<QStringList>("expected");
    const QString second = QString::number(kSecond);
    // The draw gives 100, which the file occupies, so 101 is handed out. The second id must avoid
    // both the file and the first id, which leaves 102.
    QTest::newRow("file of the next id") << QList<int>{100} << "lowest"
                                         << QStringList{second + "101", second + "102"};
    // 999 and 998 are occupied, so a draw at the upper end has to come out at 997.
    QTest::newRow("files of the next ids") << QList<int>{999, 998} << "highest"
                                           << QStringList{second + "997"};
    QTest::newRow("files of a whole second")
        << [] {
               // The lambda is called on the spot and lists all 900 numbers, which leaves no free
               // id in this second and forces the next one.
               QList<int> all;
               for (int number = 100; number <= 999; ++number)
                   all << number;
               return all;
           }()
        << "lowest" << QStringList{QString::number(kSecond + 1) + "100"};
}

void TestApp::orderFileTakesItsId()
{
    QFETCH(QList<int>, files);
    QFETCH(QString, draw);
    QFETCH(QStringList, expected);
    // The folder in which the editors and the cart keep the order files.
    QDir orders(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // Clears files left by an earlier row, which would otherwise block ids this row expects to be
    // free.
    QVERIFY(QDir(orders.filePath(QStringLiteral("Orders"))).removeRecursively());
    QVERIFY(orders.mkpath(QStringLiteral("Orders")) && orders.cd(QStringLiteral("Orders")));
    for (int number : files) {
        // The file name is the whole id plus ".dat", for example 1760000000100.dat.
        QFile file(orders.filePath(QString::number(kSecond) + QString::number(number) + QStringLiteral(".dat")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{}") == 2);
    }
    // The issuer is not told the folder. The files can affect it only through the application data
    // location.
    OrderIdIssuer issuer([] { return kSecond; },
                         [&](int a, int b) { return draw == QLatin1String("lowest") ? a : b; });
    QStringList aids;
    for (int i = 0; i < expected.size(); ++i)
        aids << issuer.next();
    QCOMPARE(aids, expected);
}

void TestApp::isPictureFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    QTest::newRow("jpg") << QStringLiteral("/a/photo.jpg") << true;
    QTest::newRow("JPG capitals") << QStringLiteral("/a/photo.JPG") << true;
    QTest::newRow("Png mixed") << QStringLiteral("/a/photo.Png") << true;
    QTest::newRow("txt") << QStringLiteral("/a/notes.txt") << false;
    QTest::newRow("no dot") << QStringLiteral("/a/photo") << false;
    // The text after the last dot is "jpg/photo", which is no format name.
    QTest::newRow("dot only in folder") << QStringLiteral("/a.jpg/photo") << false;
    QTest::newRow("two suffixes") << QStringLiteral("/a/photo.jpg.txt") << false;
    // Without a dot or a slash the whole text counts as the suffix, unlike "/a/photo" above.
    QTest::newRow("format name as whole path") << QStringLiteral("png") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestApp::isPictureFile()
{
    QFETCH(QString, path);
    QFETCH(bool, expected);
    // Makes a missing JPEG plugin show up here and not as a wrong answer from isPictureFile.
    QVERIFY(QImageReader::supportedImageFormats().contains("jpg"));
    QCOMPARE(App::isPictureFile(path), expected);
}

void TestApp::supportedImageFormatsForm()
{
    QString expected;
    for (const QByteArray& f : QImageReader::supportedImageFormats()) {
        const QString name = QString::fromLatin1(f);
        // Each format adds a lower and an upper case pattern, each followed by a space, so the
        // finished filter ends with a space.
        expected += QStringLiteral("*.%1 *.%2 ").arg(name, name.toUpper());
    }
    const QString filter = App::supportedImageFormats();
    QCOMPARE(filter, expected);
    QVERIFY(filter.endsWith(QLatin1Char(' ')));
    QVERIFY(filter.contains(QStringLiteral("*.jpg *.JPG ")));
    QVERIFY(filter.contains(QStringLiteral("*.png *.PNG ")));
    // A second call must return the same text, which would fail if the patterns were appended to a
    // kept string.
    QCOMPARE(App::supportedImageFormats(), filter);
}

void TestApp::iconFromSvg()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("half.svg"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // left half red, right half transparent
    file.write("<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
               "<rect x='0' y='0' width='5' height='10' fill='#ff0000'/></svg>");
    // Closing writes out the buffered bytes before the icon code opens the file by its path.
    file.close();

    const QIcon icon = App::GenerateICONfromSVG(path, QSize(40, 20), true);
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(40, 20)});
    const QImage image = icon.pixmap(QSize(40, 20)).toImage();
    // A square picture kept in proportion would be 20 pixels wide and, if centred, leave x = 5
    // empty. Stretched to 40 by 20, its red half covers x below 20.
    QCOMPARE(image.size(), QSize(40, 20));
    // The picture is stretched over the whole pixmap.
    QCOMPARE(image.pixelColor(5, 10), QColor(255, 0, 0));
    QCOMPARE(image.pixelColor(35, 10).alpha(), 0);
}

void TestApp::iconFromMissingFile()
{
    // A file that cannot be loaded must still leave a transparent pixel in the middle.
    const QIcon icon = App::GenerateICONfromSVG(QStringLiteral("/nonexistent/icon.svg"), QSize(16, 16));
    const QImage image = icon.pixmap(QSize(16, 16)).toImage();
    QCOMPARE(image.pixelColor(8, 8).alpha(), 0);
}

void TestApp::randomIntRange()
{
    SecureRandom random;
    bool low = false;
    bool high = false;
    // With 900 values, the chance that 20000 draws miss a given end is about 2 in 10 billion, so
    // both inclusive bounds can be demanded.
    for (int i = 0; i < 20000; ++i) {
        const int v = random.getInt(100, 999);
        QVERIFY2(v >= 100 && v <= 999, qPrintable(QString::number(v)));
        low = low || v == 100;
        high = high || v == 999;
    }
    QVERIFY(low);
    QVERIFY(high);
    // A range of one value is allowed and returns that value.
    QCOMPARE(random.getInt(5, 5), 5);
}

void TestApp::randomDoubleRange_data()
{
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::newRow("unit") << 0.0 << 1.0;
    QTest::newRow("negative") << -3.0 << -1.0;
    // Only about 4500 doubles lie in this interval, so rounding in the scaling could easily reach
    // the excluded upper bound.
    QTest::newRow("narrow") << 1.0 << 1.0 + 1e-12;
}

void TestApp::randomDoubleRange()
{
    QFETCH(double, a);
    QFETCH(double, b);
    SecureRandom random;
    // Both extremes start at the opposite end, so that the draws have to move them.
    double lowest = b;
    double highest = a;
    for (int i = 0; i < 5000; ++i) {
        const double v = random.getDouble(a, b);
        QVERIFY(v >= a);
        QVERIFY(v < b);
        lowest = qMin(lowest, v);
        highest = qMax(highest, v);
    }
    // spread over the interval, not stuck at one end
    QVERIFY(lowest < a + (b - a) * 0.1);
    QVERIFY(highest > a + (b - a) * 0.9);
}

KV_TEST_MAIN(TestApp)
#include "tst_app.moc"
