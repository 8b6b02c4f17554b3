/*
 * Checks how an order line is turned into a variant map and read back, directly and by way of a
 * JSON file. The helpers build a small article list and a line with its members moved off their
 * defaults, and the tests push these through toVariant(), fromVariant() and JsonSerializer. The
 * map holds just the number of the article, so a line can find the full article again only if it
 * was constructed with a list that contains it. Expected values are written for exact comparison,
 * in many places including the stored type. The tests share no mutable state and can run alone.
 */
#include "KvTest.h"

#include "ArtikelStruct.h"
#include "JsonSerializer.h"
#include "OrderItem.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

// Braces value-initialise the struct first, so members not set here, such as AktionVon or WGName,
// keep their defaults. The short name is the first five characters: "10 x 15" gives "10 x ", and
// both "1020" entries end up with "13 x ". Tests rely on the two surfaces and on the price steps
// at 100 and 500.
ArtikelStruct article(const QString& artNr, const QString& name)
{
    ArtikelStruct a{};
    a.ArtNr = artNr;
    a.Bezeichnung = name;
    a.Kurzbezeichnung = name.left(5);
    a.Preis = 0.19;
    a.PreisNetto = 0.16;
    a.Breite = 150;
    a.Hoehe = 100;
    a.Aufloesung = 300;
    a.Oberflaechen = QStringList{QStringLiteral("Glanz"), QStringLiteral("Matt")};
    a.Flags = QStringList{QStringLiteral("1"), QStringLiteral("5")};
    a.Warengruppe = QStringLiteral("BILD");
    a.WGNummer = QStringLiteral("0200");
    a.AktionBis = QDateTime(QDate(2030, 1, 31), QTime(23, 59));
    a.MwSt = 19.0;
    a.Staffelpreise = {Staffelpreis{100, 0.15, 0.13}, Staffelpreis{500, 0.12, 0.10}};
    return a;
}

// Compares member by member, because a line's own map would show a difference in the article
// number only. Prices are compared exactly, which holds as long as they are copied and never
// recalculated. A member added to ArtikelStruct has to be added here too, or its loss in a copy
// goes unnoticed.
bool sameArticle(const ArtikelStruct& a, const ArtikelStruct& b)
{
    // The sizes must agree before the loop, since it uses the index of a for both lists and at()
    // requires a valid index.
    if (a.Staffelpreise.size() != b.Staffelpreise.size())
        return false;
    for (int i = 0; i < a.Staffelpreise.size(); ++i) {
        const Staffelpreis& x = a.Staffelpreise.at(i);
        const Staffelpreis& y = b.Staffelpreise.at(i);
        if (x.ab != y.ab || x.preis != y.preis || x.preisNetto != y.preisNetto)
            return false;
    }
    return a.Zusatz1 == b.Zusatz1 && a.ArtNr == b.ArtNr && a.Preis == b.Preis
        && a.PreisNetto == b.PreisNetto && a.Bezeichnung == b.Bezeichnung
        && a.Kurzbezeichnung == b.Kurzbezeichnung && a.Breite == b.Breite
        && a.Hoehe == b.Hoehe && a.Aufloesung == b.Aufloesung
        && a.Oberflaechen == b.Oberflaechen && a.Flags == b.Flags
        && a.BeschnittBreite == b.BeschnittBreite && a.BeschnittLaenge == b.BeschnittLaenge
        && a.Warengruppe == b.Warengruppe && a.Zusatz2 == b.Zusatz2
        && a.WGNummer == b.WGNummer && a.WGName == b.WGName
        && a.ZuschlagArtNr == b.ZuschlagArtNr && a.AktionVon == b.AktionVon
        && a.AktionBis == b.AktionBis && a.AktionPreis == b.AktionPreis
        && a.AktionPreisNetto == b.AktionPreisNetto && a.ZusatzWert1 == b.ZusatzWert1
        && a.ZusatzWert2 == b.ZusatzWert2 && a.MwSt == b.MwSt
        && a.ZusatzWert3 == b.ZusatzWert3;
}

// The order matters: index 0 is the starting article in fromVariantRules(), index 1 is the first
// of two entries numbered "1020", and index 2 is the duplicate that a lookup must not return. The
// lower-case "abc" serves the case-sensitivity row. Each call builds a new list.
QList<ArtikelStruct> articles()
{
    return {article(QStringLiteral("1010"), QStringLiteral("10 x 15")),
            article(QStringLiteral("1020"), QStringLiteral("13 x 18")),
            article(QStringLiteral("1020"), QStringLiteral("13 x 18 zweiter Eintrag")),
            article(QStringLiteral("abc"), QStringLiteral("klein geschrieben"))};
}

// A line with every stored member away from its default.
OrderItem filledLine()
{
    OrderItem line(articles());
    // Index 1 is the first "1020". With index 2 the round trips would come back with the entry at
    // index 1, and sameArticle() would fail on the name.
    line.Artikel = articles().at(1);
    line.AID = QStringLiteral("1700000000123");
    line.Nummer = 4;
    line.id = 4321;
    // The space and the umlauts make the file round trip prove that text outside ASCII survives.
    line.FilePath = QStringLiteral("/home/kunde/Bilder/Urlaub äö/IMG_0001.JPG");
    line.Hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    line.XMLPfad = QStringLiteral("/x/y.xml");
    line.ExifOrientation = 6;
    line.AufnahmeDatum = QStringLiteral("2023:07:14 18:22:03");
    line.CurrentOberflaeche = QStringLiteral("Matt");
    line.Menge = 3;
    line.DSC = true;
    line.WR = true;
    // A new line starts with Ausschnitt true, so false is the value that shows it was really
    // carried over.
    line.Ausschnitt = false;
    line.Vollbild = true;
    line.Editiert = true;
    line.ImageSize = QSize(6000, 4000);
    // Stored as edges this becomes left 10, top 20, right 5009 and bottom 3352, because 10 + 5000
    // - 1 = 5009 and 20 + 3333 - 1 = 3352.
    line.AusschnittRect = QRect(10, 20, 5000, 3333);
    line.AusschnittRectOriginal = QRect(0, 0, 6000, 4000);
    line.Rotate = 270;
    line.SelectedOptionString = QStringLiteral("opt string");
    line.SelectedOption = QStringLiteral("opt");
    QVariantMap option;
    option.insert(QStringLiteral("BEZEICHNUNG"), QStringLiteral("Rahmen weiß"));
    // An int nested in a map inside a list. After JSON it may come back as a wider integer type,
    // which still compares equal because QVariant compares integers by value.
    option.insert(QStringLiteral("ADD"), 2);
    option.insert(QStringLiteral("TAG"), QStringLiteral("RW"));
    line.SelectedVariantList = QVariantList{option};
    line.CFX = QStringLiteral("sephia");
    return line;
}

// The value of one member, by its name, for table-driven checks.
QVariant memberValue(const OrderItem& line, const QString& name)
{
    // The names handled before the final return are not keys of the stored map, so they are taken
    // from the members. Any other name is looked up in toVariant(), and a misspelt one yields an
    // invalid QVariant instead of an error.
    if (name == QLatin1String("Artikel.Bezeichnung"))
        return line.Artikel.Bezeichnung;
    if (name == QLatin1String("AusschnittRect.isNull"))
        return line.AusschnittRect.isNull();
    if (name == QLatin1String("AusschnittRect"))
        return line.AusschnittRect;
    if (name == QLatin1String("ImageSize"))
        return line.ImageSize;
    return line.toVariant().toMap().value(name);
}

// The full set of 31 keys that toVariant() has to produce. A key that is added, dropped or renamed
// there must be changed here as well, and in the count checked by newLineKeys().
const QStringList kKeys = {
    QStringLiteral("AID"), QStringLiteral("Artikel"), QStringLiteral("AufnahmeDatum"),
    QStringLiteral("Ausschnitt"), QStringLiteral("AusschnittRectBottom"),
    QStringLiteral("AusschnittRectLeft"), QStringLiteral("AusschnittRectOriginalBottom"),
    QStringLiteral("AusschnittRectOriginalLeft"), QStringLiteral("AusschnittRectOriginalRight"),
    QStringLiteral("AusschnittRectOriginalTop"), QStringLiteral("AusschnittRectRight"),
    QStringLiteral("AusschnittRectTop"), QStringLiteral("CFX"), QStringLiteral("CurrentOberflaeche"),
    QStringLiteral("DSC"), QStringLiteral("Editiert"), QStringLiteral("ExifOrientation"),
    QStringLiteral("FilePath"), QStringLiteral("Hash"), QStringLiteral("ImageSizeHeight"),
    QStringLiteral("ImageSizeWidth"), QStringLiteral("Menge"), QStringLiteral("Nummer"),
    QStringLiteral("Rotate"), QStringLiteral("SelectedOption"),
    QStringLiteral("SelectedOptionString"), QStringLiteral("SelectedVariantList"),
    QStringLiteral("Vollbild"), QStringLiteral("WR"), QStringLiteral("XMLPfad"), QStringLiteral("id")};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending, so the two must be renamed together.
class TestOrderItem : public QObject
{
    Q_OBJECT

private slots:
    void articleValueInitialised();
    void articleThroughVariant();
    void articleCopyIsIndependent();

    void newLineKeys();
    void newLineDefaults_data();
    void newLineDefaults();
    void rectanglesStoredInclusive();
    void roundTripInMemory();
    void roundTripThroughJsonFile();
    void fromVariantRules_data();
    void fromVariantRules();
    void unknownArticleStillReadsOtherKeys();
    void copyKeepsArticleList();
    void travelsInVariant();
};

void TestOrderItem::articleValueInitialised()
{
    // Empty braces give zero numbers, empty texts and lists, and invalid dates.
    const ArtikelStruct a{};
    QCOMPARE(a.Preis, 0.0);
    QCOMPARE(a.MwSt, 0.0);
    QCOMPARE(a.Aufloesung, 0);
    QCOMPARE(a.Zusatz1, 0);
    QVERIFY(a.ArtNr.isEmpty());
    QVERIFY(a.Bezeichnung.isEmpty());
    QVERIFY(!a.AktionBis.isValid());
    QVERIFY(!a.AktionVon.isValid());
    QVERIFY(a.Staffelpreise.isEmpty());
    // Without braces a plain number member is indeterminate unless the struct gives it an initial
    // value, so this object tests the struct's own initialisers.
    ArtikelStruct b;  // default-initialised: the same
    QVERIFY(sameArticle(a, b));
}

void TestOrderItem::articleThroughVariant()
{
    const ArtikelStruct a = article(QStringLiteral("7001"), QStringLiteral("Leinwand 60 x 40"));
    const QVariant v = QVariant::fromValue(a);
    // The type is registered under exactly this name; renaming the struct or moving it into a
    // namespace would show up here.
    QCOMPARE(v.metaType().name(), "ArtikelStruct");
    QVERIFY(v.canConvert<ArtikelStruct>());
    const ArtikelStruct back = v.value<ArtikelStruct>();
    QVERIFY(sameArticle(a, back));
    QCOMPARE(back.Staffelpreise.size(), 2);
    QCOMPARE(back.Staffelpreise.at(1).ab, 500);
    // The last member of the second price step, so the nested list is known to arrive complete and
    // in order.
    QCOMPARE(back.Staffelpreise.at(1).preisNetto, 0.10);
}

void TestOrderItem::articleCopyIsIndependent()
{
    const ArtikelStruct a = article(QStringLiteral("1010"), QStringLiteral("10 x 15"));
    ArtikelStruct copy = a;
    // Qt containers share their data until one side writes. Appending to the copy, and the
    // non-const first() on the next line, must detach it and leave the lists in a untouched.
    copy.Oberflaechen.append(QStringLiteral("Seidenmatt"));
    copy.Staffelpreise.first().preis = 9.0;
    QCOMPARE(a.Oberflaechen, (QStringList{QStringLiteral("Glanz"), QStringLiteral("Matt")}));
    QCOMPARE(a.Staffelpreise.first().preis, 0.15);
}

void TestOrderItem::newLineKeys()
{
    const QVariant v = OrderItem(articles()).toVariant();
    QCOMPARE(v.typeId(), int(QMetaType::QVariantMap));
    // kKeys is const, so a copy is sorted. QMap::keys() returns ascending, case-sensitive order,
    // which puts "id" behind all the upper-case names.
    QStringList expected = kKeys;
    expected.sort();
    QCOMPARE(v.toMap().keys(), expected);
    // The fixed number catches a key that was added to or removed from both the map and kKeys.
    QCOMPARE(v.toMap().size(), 31);
}

// One row per key with the value of an untouched line. The type of the expected QVariant counts
// too, because newLineDefaults() compares metatypes.
void TestOrderItem::newLineDefaults_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");
    const QVariant emptyText = QString();
    const QVariant zero = 0;
    QTest::newRow("Artikel") << "Artikel" << emptyText;
    QTest::newRow("AID") << "AID" << emptyText;
    QTest::newRow("Nummer") << "Nummer" << zero;
    // The suffix u matters: id is stored unsigned, and a plain 0 would fail the type check.
    QTest::newRow("id") << "id" << QVariant(0u);
    QTest::newRow("FilePath") << "FilePath" << emptyText;
    QTest::newRow("Hash") << "Hash" << emptyText;
    QTest::newRow("XMLPfad") << "XMLPfad" << emptyText;
    QTest::newRow("ExifOrientation") << "ExifOrientation" << zero;
    QTest::newRow("AufnahmeDatum") << "AufnahmeDatum" << emptyText;
    QTest::newRow("CurrentOberflaeche") << "CurrentOberflaeche" << emptyText;
    QTest::newRow("Menge") << "Menge" << zero;
    QTest::newRow("DSC") << "DSC" << QVariant(false);
    QTest::newRow("WR") << "WR" << QVariant(false);
    // The one flag that starts as true.
    QTest::newRow("Ausschnitt") << "Ausschnitt" << QVariant(true);
    QTest::newRow("Vollbild") << "Vollbild" << QVariant(false);
    QTest::newRow("Editiert") << "Editiert" << QVariant(false);
    QTest::newRow("ImageSizeWidth") << "ImageSizeWidth" << zero;
    QTest::newRow("ImageSizeHeight") << "ImageSizeHeight" << zero;
    // Both rectangles begin as null rectangles, so the same four edge rows are made for each
    // prefix. A null QRect has left 0 and width 0, hence right = 0 + 0 - 1 = -1, and bottom is -1
    // in the same way.
    for (const char* prefix : {"AusschnittRect", "AusschnittRectOriginal"}) {
        const QString p = QString::fromLatin1(prefix);
        QTest::addRow("%sLeft", prefix) << p + "Left" << zero;
        QTest::addRow("%sTop", prefix) << p + "Top" << zero;
        QTest::addRow("%sRight", prefix) << p + "Right" << QVariant(-1);
        QTest::addRow("%sBottom", prefix) << p + "Bottom" << QVariant(-1);
    }
    QTest::newRow("Rotate") << "Rotate" << zero;
    QTest::newRow("SelectedOptionString") << "SelectedOptionString" << emptyText;
    QTest::newRow("SelectedOption") << "SelectedOption" << emptyText;
    QTest::newRow("SelectedVariantList") << "SelectedVariantList" << QVariant(QVariantList());
    QTest::newRow("CFX") << "CFX" << emptyText;
}

void TestOrderItem::newLineDefaults()
{
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    const QVariantMap map = OrderItem(articles()).toVariant().toMap();
    // value() on a missing key returns an invalid QVariant, so the key is checked first to give a
    // clear failure.
    QVERIFY(map.contains(key));
    const QVariant value = map.value(key);
    // value and stored type both matter: JSON writes ints, uints, bools, texts
    QCOMPARE(value.metaType(), expected.metaType());
    QCOMPARE(value, expected);
}

void TestOrderItem::rectanglesStoredInclusive()
{
    OrderItem line(articles());
    // The stored right and bottom edges are the last pixels inside, as QRect::right() and bottom()
    // define them: 10 + 300 - 1 = 309 and 20 + 200 - 1 = 219. A reader that took them as exclusive
    // would lose one pixel each time.
    line.AusschnittRect = QRect(10, 20, 300, 200);
    const QVariantMap map = line.toVariant().toMap();
    QCOMPARE(map.value(QStringLiteral("AusschnittRectLeft")).toInt(), 10);
    QCOMPARE(map.value(QStringLiteral("AusschnittRectTop")).toInt(), 20);
    QCOMPARE(map.value(QStringLiteral("AusschnittRectRight")).toInt(), 309);
    QCOMPARE(map.value(QStringLiteral("AusschnittRectBottom")).toInt(), 219);
}

void TestOrderItem::roundTripInMemory()
{
    const OrderItem line = filledLine();
    // The receiving line gets the same article list, because the map holds just "1020" and the
    // article has to be looked up.
    OrderItem back(articles());
    back.fromVariant(line.toVariant());
    QCOMPARE(back.toVariant(), line.toVariant());
    // The map comparison above covers the article number alone; this one proves that the complete
    // article was found again.
    QVERIFY(sameArticle(back.Artikel, line.Artikel));
    QCOMPARE(back.AusschnittRect, line.AusschnittRect);
    QCOMPARE(back.AusschnittRectOriginal, line.AusschnittRectOriginal);
    QCOMPARE(back.ImageSize, line.ImageSize);
    QCOMPARE(back.id, 4321u);
    QCOMPARE(back.CFX, QStringLiteral("sephia"));
    QCOMPARE(back.SelectedVariantList, line.SelectedVariantList);
}

void TestOrderItem::roundTripThroughJsonFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("1700000000123.dat"));
    OrderItem line = filledLine();
    // 4000000000 is larger than 2147483647, the highest int, but fits into 32 unsigned bits.
    line.id = 4000000000u;  // above the int range: must stay an unsigned number
    QVariantMap order;
    // Puts the line into a list under "orders", so that it is also tested as a nested value.
    order.insert(QStringLiteral("orders"), QVariantList{line.toVariant()});
    JsonSerializer serializer;
    QVERIFY(serializer.saveVariant(order, path, QStringLiteral("orderitem")));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // These checks pin the written text itself: a bool without quotes, an unsigned number without
    // sign or exponent, the article as its quoted number, and keys in ascending order.
    QVERIFY(text.contains("\"Ausschnitt\": false"));
    QVERIFY(text.contains("\"id\": 4000000000"));
    QVERIFY(text.contains("\"Artikel\": \"1020\""));
    QVERIFY(text.indexOf("\"AID\"") < text.indexOf("\"Artikel\""));

    QVariant loaded;
    serializer.loadVariant(loaded, path);
    // Each step falls back to an empty value if something is missing, so a bad load ends in an
    // empty map and fails at the next check.
    const QVariantMap stored = loaded.toMap().value(QStringLiteral("orders")).toList().value(0).toMap();
    // Whole numbers come back from the file as 64-bit values, not as the int that was written, and
    // fromVariant() has to accept them.
    QCOMPARE(stored.value(QStringLiteral("Menge")).typeId(), int(QMetaType::LongLong));
    OrderItem back(articles());
    back.fromVariant(stored);
    QCOMPARE(back.toVariant(), line.toVariant());
    QVERIFY(sameArticle(back.Artikel, line.Artikel));

    // The same file read through the Serializable path of a single line.
    const QString single = dir.filePath(QStringLiteral("line.dat"));
    QVERIFY(serializer.save(line, single, QStringLiteral("orderitem")));
    // The file holds the line without its article list, so the list must be supplied before
    // loading.
    OrderItem viaLoad(articles());
    serializer.load(viaLoad, single);
    QCOMPARE(viaLoad.toVariant(), line.toVariant());
}

// Each row changes one thing in a complete map and names the member to look at. fromVariantRules()
// supplies the starting values, which differ from the expected ones wherever a reset has to be
// shown.
void TestOrderItem::fromVariantRules_data()
{
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap full = filledLine().toVariant().toMap();
    // Both lambdas work on a copy of full, so no row can influence a later one.
    auto without = [&](const QString& key) { QVariantMap m = full; m.remove(key); return m; };
    auto with = [&](const QString& key, const QVariant& v) { QVariantMap m = full; m.insert(key, v); return m; };

    // The target line starts with article "1010" ("10 x 15") and CFX "grey".
    QTest::newRow("Ausschnitt absent gives false") << QVariant(without("Ausschnitt"))
            << "Ausschnitt" << QVariant(false);
    QTest::newRow("CFX absent keeps grey") << QVariant(without("CFX")) << "CFX" << QVariant("grey");
    // Present but empty is different from absent: the empty text replaces "grey", while a missing
    // key leaves it.
    QTest::newRow("CFX empty clears") << QVariant(with("CFX", QString())) << "CFX" << QVariant(QString());
    QTest::newRow("CFX read") << QVariant(full) << "CFX" << QVariant("sephia");
    // No entry has the number "9999", so the article set before the call stays instead of being
    // emptied.
    QTest::newRow("unknown article keeps previous") << QVariant(with("Artikel", "9999"))
            << "Artikel.Bezeichnung" << QVariant("10 x 15");
    QTest::newRow("article absent keeps previous") << QVariant(without("Artikel"))
            << "Artikel.Bezeichnung" << QVariant("10 x 15");
    QTest::newRow("article number is case-sensitive") << QVariant(with("Artikel", "ABC"))
            << "Artikel.Bezeichnung" << QVariant("10 x 15");
    // Two entries carry "1020"; the search has to stop at index 1, "13 x 18".
    QTest::newRow("duplicate number takes the first") << QVariant(with("Artikel", "1020"))
            << "Artikel.Bezeichnung" << QVariant("13 x 18");
    QTest::newRow("Menge absent gives 0") << QVariant(without("Menge")) << "Menge" << QVariant(0);
    QTest::newRow("Menge as text number") << QVariant(with("Menge", "12")) << "Menge" << QVariant(12);
    // The line starts with Menge 99, so 0 shows that unreadable text resets the value and does not
    // leave the old one.
    QTest::newRow("Menge as no number") << QVariant(with("Menge", "viele")) << "Menge" << QVariant(0);
    QTest::newRow("Menge as 64-bit") << QVariant(with("Menge", qlonglong(7))) << "Menge" << QVariant(7);
    QTest::newRow("Menge as double") << QVariant(with("Menge", 7.0)) << "Menge" << QVariant(7);
    // The value needs more than 31 bits. Reading it through a signed int would not give
    // 4000000000.
    QTest::newRow("id as 64-bit") << QVariant(with("id", qlonglong(4000000000LL))) << "id"
            << QVariant(4000000000u);
    QTest::newRow("DSC as text") << QVariant(with("DSC", "true")) << "DSC" << QVariant(true);
    QTest::newRow("AID absent is emptied") << QVariant(without("AID")) << "AID" << QVariant(QString());
    QTest::newRow("option list absent is emptied") << QVariant(without("SelectedVariantList"))
            << "SelectedVariantList" << QVariant(QVariantList());
    QTest::newRow("rectangle read inclusive") << QVariant(full) << "AusschnittRect"
            << QVariant(QRect(10, 20, 5000, 3333));
    // Left 0, top 0, right -1 and bottom -1 are what a null QRect is stored as, so reading them
    // must give a null rectangle again.
    QVariantMap nullRect = full;
    nullRect.insert(QStringLiteral("AusschnittRectLeft"), 0);
    nullRect.insert(QStringLiteral("AusschnittRectTop"), 0);
    nullRect.insert(QStringLiteral("AusschnittRectRight"), -1);
    nullRect.insert(QStringLiteral("AusschnittRectBottom"), -1);
    QTest::newRow("stored null rectangle stays null") << QVariant(nullRect)
            << "AusschnittRect.isNull" << QVariant(true);
    // The lambda is called at once and removes the four edges of the first rectangle only. Taking
    // each missing edge as 0 would give a rectangle of 1 x 1, since 0 - 0 + 1 = 1, and that is not
    // null.
    QTest::newRow("rectangle keys absent give no crop") << QVariant([&] {
                   QVariantMap m = full;
                   for (const char* s : {"Left", "Top", "Right", "Bottom"})
                       m.remove(QStringLiteral("AusschnittRect") + QLatin1String(s));
                   return m;
               }())
            << "AusschnittRect.isNull" << QVariant(true);
    QTest::newRow("width absent gives 0") << QVariant(without("ImageSizeWidth")) << "ImageSize"
            << QVariant(QSize(0, 4000));
    // The target line starts with Rotate 90: a map without the key gives 0.
    QTest::newRow("Rotate absent gives 0") << QVariant(without("Rotate")) << "Rotate" << QVariant(0);
    QTest::newRow("Rotate read") << QVariant(with("Rotate", 270)) << "Rotate" << QVariant(270);
    // Values far outside any picture are cut to a million pixels before any
    // width or height is taken from them.
    QVariantMap hostile = full;
    // Unclamped, the width would be 2147483647 + 2147483648 + 1 = 4294967296, which overflows int.
    // With both edges cut to 1048576 either side of zero it is 2097153.
    hostile.insert(QStringLiteral("AusschnittRectLeft"), qlonglong(-2147483648LL));
    // A double this large does not fit any integer type, so it has to be limited before it is
    // converted.
    hostile.insert(QStringLiteral("AusschnittRectTop"), -1e30);
    hostile.insert(QStringLiteral("AusschnittRectRight"), qlonglong(2147483647LL));
    hostile.insert(QStringLiteral("AusschnittRectBottom"), 1e300);
    QTest::newRow("rectangle far outside is clamped") << QVariant(hostile) << "AusschnittRect"
            << QVariant(QRect(QPoint(-1048576, -1048576), QPoint(1048576, 1048576)));
    // Only the width is out of range; the height of 4000 must pass unchanged.
    QTest::newRow("picture size far outside is clamped")
            << QVariant(with("ImageSizeWidth", qlonglong(9000000000LL))) << "ImageSize"
            << QVariant(QSize(1048576, 4000));
    // Anything that is not a map acts like an empty one: Ausschnitt falls from true to false,
    // while the article and CFX keep what they had.
    QTest::newRow("not a map resets but keeps article and CFX") << QVariant(QStringLiteral("kaputt"))
            << "Ausschnitt" << QVariant(false);
    QTest::newRow("not a map keeps CFX") << QVariant(QStringLiteral("kaputt")) << "CFX" << QVariant("grey");
    QTest::newRow("invalid keeps article") << QVariant() << "Artikel.Bezeichnung" << QVariant("10 x 15");
    QTest::newRow("foreign keys ignored") << QVariant(with("Zusatz", "x")) << "Menge" << QVariant(3);
}

void TestOrderItem::fromVariantRules()
{
    QFETCH(QVariant, input);
    QFETCH(QString, member);
    QFETCH(QVariant, expected);
    // The starting values are chosen to differ from the reset values: Menge 99, Ausschnitt true
    // and Rotate 90. A member that fromVariant() skipped would therefore be noticed.
    OrderItem line(articles());
    line.Artikel = articles().at(0);
    line.CFX = QStringLiteral("grey");
    line.Menge = 99;
    line.Ausschnitt = true;
    line.Rotate = 90;
    line.fromVariant(input);
    const QVariant actual = memberValue(line, member);
    // Texts and unsigned numbers are converted before comparing, so these rows test the value and
    // not the stored type; newLineDefaults() covers the types.
    if (expected.typeId() == QMetaType::QString)
        QCOMPARE(actual.toString(), expected.toString());
    else if (expected.typeId() == QMetaType::UInt)
        QCOMPARE(actual.toUInt(), expected.toUInt());
    else
        QCOMPARE(actual, expected);
}

void TestOrderItem::unknownArticleStillReadsOtherKeys()
{
    QVariantMap map = filledLine().toVariant().toMap();
    map.insert(QStringLiteral("Artikel"), QStringLiteral("9999"));
    // With an empty list no number can be found, so the article set on the next line must remain.
    OrderItem line(QList<ArtikelStruct>{});
    line.Artikel = article(QStringLiteral("5"), QStringLiteral("vorher"));
    line.fromVariant(map);
    QCOMPARE(line.Artikel.Bezeichnung, QStringLiteral("vorher"));
    // The line should now write its kept article "5", and everything else as it was in the input.
    // Comparing whole maps shows that the failed lookup did not stop the reading of the other
    // keys.
    map.insert(QStringLiteral("Artikel"), QStringLiteral("5"));
    QCOMPARE(line.toVariant().toMap(), map);
}

void TestOrderItem::copyKeepsArticleList()
{
    const OrderItem line = filledLine();
    OrderItem copy = line;
    QCOMPARE(copy.ArtikelListe.size(), 4);
    // Starts with an empty list, so the size of 4 after the assignment can only come from line.
    OrderItem assigned(QList<ArtikelStruct>{});
    assigned = line;
    QCOMPARE(assigned.ArtikelListe.size(), 4);
    QCOMPARE(assigned.toVariant(), line.toVariant());
    // Changing the copy must leave the source at 3.
    copy.Menge = 1;
    QCOMPARE(line.Menge, 3);
}

void TestOrderItem::travelsInVariant()
{
    const OrderItem line = filledLine();
    const QVariant single = QVariant::fromValue(line);
    QCOMPARE(single.metaType(), QMetaType::fromType<OrderItem>());
    // Looks at the object inside the QVariant through its data pointer. The cast is valid only
    // because the metatype was compared just before.
    QCOMPARE(static_cast<const OrderItem*>(single.constData())->toVariant(), line.toVariant());
    const QVariant list = QVariant::fromValue(QList<OrderItem>{line, line});
    QCOMPARE(list.value<QList<OrderItem>>().size(), 2);
}

// The include that follows supplies the meta-object code, which a Q_OBJECT class declared in a
// .cpp file needs in that same source file.
KV_TEST_MAIN(TestOrderItem)
#include "tst_orderitem.moc"
