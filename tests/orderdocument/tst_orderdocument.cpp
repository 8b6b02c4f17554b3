// The order document: whole documents compared with the JSON fixtures of
// "fixtures" (picture, photo-book, cover, album, additional article,
// shipping and voucher entries, "summe", the voucher's remaining value and
// the keys that pass through), and tables of the single fields: the file
// name, the crop, the prices, the voucher discounts, the money voucher, the
// minimum order value and the shipping choice.

#include "BuildPaths.h"
#include "KvKit.h"

#include "OrderDocument.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <memory>

namespace {

// Builds small carts in memory, passes them to buildOrderDocument() and compares the returned map
// with expected values. The tests set up their carts through Scenario; load() fills one from a
// JSON fixture, while the table tests set only the fields a row is about. Files in the "Images"
// folder are shared state: init() empties that folder before each row, and a test must write its
// pictures there before it builds. Expected documents are compared as JSON text, single fields as
// variants, with the variant's type checked separately where it matters.
const QString kFixtures = kvbuild::sourceDir() + QStringLiteral("/tests/orderdocument/fixtures");
// Given to the lines that Scenario::line() makes, so several lines of a cart can share one working
// copy in "Images". A test that needs another picture overwrites the line's Hash afterwards.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");

using Catalogue = QMap<QString, ArtikelStruct>;

// Sets the fields that prices and vouchers depend on. The gross and net prices should differ,
// otherwise a test could not tell which of the two was taken; `wg` is the group number a voucher
// may list instead of the article number.
ArtikelStruct article(const QString& nr, double preis, double netto, const QString& wg = QString())
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Bezeichnung = QStringLiteral("Artikel ") + nr;
    a.Preis = preis;
    a.PreisNetto = netto;
    a.WGNummer = wg;
    return a;
}

// Keys missing from the fixture give an empty text or 0, so a fixture article needs to name only
// the fields its document depends on. Staffelpreise are not read here; quantity steps are covered
// by unitPrice() alone.
ArtikelStruct articleFromJson(const QJsonObject& o)
{
    ArtikelStruct a;
    a.ArtNr = o.value(QStringLiteral("ArtNr")).toString();
    a.Bezeichnung = o.value(QStringLiteral("Bezeichnung")).toString();
    a.Preis = o.value(QStringLiteral("Preis")).toDouble();
    a.PreisNetto = o.value(QStringLiteral("PreisNetto")).toDouble();
    a.WGNummer = o.value(QStringLiteral("WGNummer")).toString();
    a.Breite = o.value(QStringLiteral("Breite")).toInt();
    a.Hoehe = o.value(QStringLiteral("Hoehe")).toInt();
    a.Aufloesung = o.value(QStringLiteral("Aufloesung")).toInt();
    a.BeschnittBreite = o.value(QStringLiteral("BeschnittBreite")).toDouble();
    a.BeschnittLaenge = o.value(QStringLiteral("BeschnittLaenge")).toDouble();
    return a;
}

// Computed on each call from the data location of the running process. Scenario hands the same
// folder to the cart as imagesDir, so files written here are the ones the builder is pointed at.
QString imagesPath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("Images"));
}

// A cart for the builder with a catalogue of the test's own.
struct Scenario
{
    // Held by a shared pointer because the price lookup in the cart keeps its own reference to it.
    // Articles added after construction are therefore found by the lookup, and a copied Scenario
    // shares the catalogue with the one it was copied from.
    std::shared_ptr<Catalogue> catalogue = std::make_shared<Catalogue>();
    OrderDocumentCart cart;
    QVariantMap data;

    // Starts with pickup, so a test that says nothing about shipping gets no shipping entry in
    // "Misc". Tests about shipping have to clear `abholung` and add an option themselves.
    Scenario()
    {
        // A local copy for the lambda to capture by value. Reaching the member through `this`
        // would tie the cart's function to this Scenario object and leave it dangling in a cart
        // that outlives it.
        auto prices = catalogue;
        // QMap::value() returns a default-constructed article for an unknown number, so a lookup
        // does not fail; its result just has an empty ArtNr and zero or empty fields.
        cart.artikel = [prices](const QString& nr) { return prices->value(nr); };
        cart.imagesDir = QDir(imagesPath());
        cart.abholung = true;
    }
    // Inserting a number that is already there replaces the earlier article. Call this before
    // line(), which copies the article out of the catalogue.
    void add(const ArtikelStruct& a) { catalogue->insert(a.ArtNr, a); }
    // An order line of `menge` pieces of a catalogue article.
    OrderItem line(const QString& nr, int menge) const
    {
        OrderItem item(catalogue->values());
        // A copy taken now: an article added later under this number does not reach the line.
        // Tests that do not look at prices leave the number out of the catalogue, and the line
        // then carries an empty article.
        item.Artikel = catalogue->value(nr);
        item.Menge = menge;
        item.Hash = kHash;
        return item;
    }
    // Appends one cart entry holding all of `lines`. Separate calls make separate entries, which
    // discount() uses to check that a voucher's remainder runs on from one entry to the next.
    void addEntry(const QList<OrderItem>& lines, const QString& titel = QStringLiteral("Titel"))
    {
        CartOrderStruct entry;
        entry.orders = lines;
        entry.OrderTitel = titel;
        cart.entries.append(entry);
    }
    // Stored in the input data, not in the cart: the builder reads the voucher from "gutschein"
    // and writes "restwert_neu" into the same record of its result. A second call replaces the
    // first record.
    void voucher(const QVariantMap& record) { data.insert(QStringLiteral("gutschein"), record); }
    // Builds afresh on each call and leaves the Scenario unchanged. orders() and misc() each run a
    // whole build, so tests that compare several parts of one document keep the result of a single
    // build() instead.
    QVariantMap build() const { return buildOrderDocument(data, cart).data; }
    QVariantList orders() const { return build().value(QStringLiteral("Orders")).toList(); }
    QVariantList misc() const { return build().value(QStringLiteral("Misc")).toList(); }
};

// A record that counts as valid and has a code, so that a row has to spoil just the field it
// tests. What `restwert` means depends on `typ`: a percentage for "prozent", pieces for "anzahl",
// money for "euro". `artnr` is a comma-separated list of article or group numbers, and a
// `mindestbw` of 0 sets no minimum.
QVariantMap voucherRecord(const QString& typ, double restwert, const QString& artnr, double mindestbw = 0,
                          bool vkfrei = false)
{
    return QVariantMap{{QStringLiteral("valid"), true},      {QStringLiteral("code"), QStringLiteral("CODE1")},
                       {QStringLiteral("typ"), typ},         {QStringLiteral("restwert"), restwert},
                       {QStringLiteral("artnr"), artnr},     {QStringLiteral("mindestbw"), mindestbw},
                       {QStringLiteral("vkfrei"), vkfrei},   {QStringLiteral("ablauf"), QStringLiteral("2030-01-01")}};
}

// Replaces every text "@size:<file>" by the size of that file in "Images".
QJsonValue expandSizes(const QJsonValue& value)
{
    if (value.isString() && value.toString().startsWith(QLatin1String("@size:"))) {
        // 6 is the length of "@size:", so "@size:a.jpg" leaves "a.jpg".
        const QString name = value.toString().mid(6);
        return QJsonValue(QFileInfo(QDir(imagesPath()).filePath(name)).size());
    }
    if (value.isArray()) {
        QJsonArray array;
        for (const QJsonValue& v : value.toArray())
            array.append(expandSizes(v));
        return array;
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        // The iterator's value is a reference into `object`, so the assignment changes this local
        // copy in place, without touching the fixture.
        for (auto it = object.begin(); it != object.end(); ++it)
            it.value() = expandSizes(it.value());
        return object;
    }
    return value;
}

// QJsonObject keeps its keys sorted, so two objects with equal content give equal text whatever
// order the keys were inserted in. The indented form puts each value on its own line, which lets
// jsonDifference() name a single one.
QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// Empty when both objects give the same JSON text; otherwise the first line
// that differs, with the lines before it.
QString jsonDifference(const QJsonObject& actual, const QJsonObject& expected)
{
    const QList<QByteArray> a = jsonText(actual).split('\n');
    const QList<QByteArray> e = jsonText(expected).split('\n');
    // Runs to the longer list; value(i) gives an empty line past the end of the shorter one, so
    // surplus lines show up as a difference instead of being read out of range.
    for (int i = 0; i < qMax(a.size(), e.size()); ++i) {
        const QByteArray lineA = a.value(i);
        const QByteArray lineE = e.value(i);
        if (lineA == lineE)
            continue;
        QByteArray context;
        // Collects up to six lines before the difference. at(j) stays in range: the text ends with
        // a line break, so the last piece of each list is its only empty one, and lists of
        // different length differ there at the latest.
        for (int j = qMax(0, i - 6); j < i; ++j)
            context += a.at(j).trimmed() + ' ';
        // The texts go into one arg() call because it fills the placeholders in a single pass.
        // With chained calls, a "%2" inside the document's own text would be taken for a
        // placeholder.
        return QStringLiteral("after \"%1\" line %2: actual %3, expected %4")
            .arg(QString::fromUtf8(context), QString::number(i + 1), QString::fromUtf8(lineA.trimmed()),
                 QString::fromUtf8(lineE.trimmed()));
    }
    return QString();
}

// Looks at the stored type and not at whether the value could be converted: a double 3.0, a long
// long or the text "3" gives false.
bool isInt(const QVariant& value)
{
    return value.typeId() == QMetaType::Int;
}

} // namespace

// QtTest runs the private slots as tests and takes the rows for `x` from `x_data`, so the names of
// a pair must match. init() is the exception: it runs before each test function and again before
// each row. load() is not a slot, so it is not run as a test.
class TestOrderDocument : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void wholeDocument_data();
    void wholeDocument();
    void pictureEntry_keysAndTypes();
    void fileName_data();
    void fileName();
    void crop_data();
    void crop();
    void unitPrice_data();
    void unitPrice();
    void options_data();
    void options();
    void workingCopySize();
    void discount_data();
    void discount();
    void moneyVoucher_data();
    void moneyVoucher();
    void minimum_data();
    void minimum();
    void shippingEntry();
    void bookEntries_netPrices();
    void cover_unreadable_data();
    void cover_unreadable();
    void albumDiscount_atMostOnePiece();

private:
    // Loads a fixture into a scenario; returns its expected document.
    QJsonObject load(const QString& name, Scenario* scenario, QString* versandTyp);
};

// Keeps rows independent. A working copy left by an earlier row would change "SIZE", and a
// left-over cover.png would turn the "missing file" row into one with a readable cover.
void TestOrderDocument::init()
{
    QDir(imagesPath()).removeRecursively();
    QVERIFY(QDir().mkpath(imagesPath()));
}

// Fills the cart, the input data and the "Images" folder from one fixture. Returns an empty object
// when the file cannot be opened or parsed, or has no "expected"; callers must check for that,
// since `versandTyp` is not even set when opening fails.
QJsonObject TestOrderDocument::load(const QString& name, Scenario* s, QString* versandTyp)
{
    QFile file(QDir(kFixtures).filePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonObject fixture = QJsonDocument::fromJson(file.readAll(), &error).object();
    // Goes on with the empty object that a parse error leaves. The warning gives the reason; the
    // caller's check for an empty document then fails the test.
    if (error.error != QJsonParseError::NoError)
        qWarning() << name << error.errorString();

    // The articles have to come first: each OrderItem below is constructed with the catalogue's
    // values as they are at that point.
    for (const QJsonValue& a : fixture.value(QStringLiteral("articles")).toArray())
        s->add(articleFromJson(a.toObject()));
    for (const QJsonValue& e : fixture.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject o = e.toObject();
        CartOrderStruct entry;
        entry.OrderTitel = o.value(QStringLiteral("OrderTitel")).toString();
        // Book and album data are handed over as nested variant maps, the form the builder reads
        // from FBMAP and EBMap. An entry without these keys gets empty maps.
        entry.FBMAP = o.value(QStringLiteral("FBMAP")).toObject().toVariantMap();
        entry.EBMap = o.value(QStringLiteral("EBMap")).toObject().toVariantMap();
        for (const QJsonValue& l : o.value(QStringLiteral("orders")).toArray()) {
            OrderItem item(s->catalogue->values());
            item.fromVariant(l.toObject().toVariantMap());
            entry.orders.append(item);
        }
        s->cart.entries.append(entry);
    }
    for (const QJsonValue& w : fixture.value(QStringLiteral("widgets")).toArray())
        s->cart.widgetAdditionalArtikel.append(w.toVariant().toStringList());
    s->cart.additionalVersandArtikel = fixture.value(QStringLiteral("versandArtikel")).toVariant().toStringList();
    // Replaces the pickup preset of Scenario. A fixture that leaves "abholung" out means shipping,
    // not pickup.
    s->cart.abholung = fixture.value(QStringLiteral("abholung")).toBool();
    for (const QJsonValue& v : fixture.value(QStringLiteral("shipping")).toArray()) {
        const QJsonObject o = v.toObject();
        s->cart.shippingOptions.append({o.value(QStringLiteral("artNr")).toString(),
                                        o.value(QStringLiteral("text")).toString(),
                                        o.value(QStringLiteral("checked")).toBool()});
    }
    s->cart.netto = fixture.value(QStringLiteral("netto")).toBool();
    // The one number here with a default other than 0: without "mwst" the tax rate is 19 percent.
    s->cart.mwst = fixture.value(QStringLiteral("mwst")).toDouble(19.0);
    // Narrowed to float because the cart's totals are floats; expected sums in the fixtures have
    // to allow for that precision.
    s->cart.gesamtpreis = float(fixture.value(QStringLiteral("gesamtpreis")).toDouble());
    s->cart.gesamtrabatt = float(fixture.value(QStringLiteral("gesamtrabatt")).toDouble());
    s->data = fixture.value(QStringLiteral("data")).toObject().toVariantMap();

    const QJsonObject files = fixture.value(QStringLiteral("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        // Writes a file of the given number of bytes; the content is not a picture. QFile closes
        // when `copy` leaves the loop body, so the full size is on disk before expandSizes() reads
        // it.
        QFile copy(QDir(imagesPath()).filePath(it.key()));
        if (copy.open(QIODevice::WriteOnly))
            copy.write(QByteArray(it.value().toInt(), 'x'));
    }
    const QJsonObject pictures = fixture.value(QStringLiteral("pictures")).toObject();
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        const QJsonArray size = it.value().toArray();
        // The size is given as [width, height]. The constructor leaves the pixels uninitialised,
        // and the fill makes the content, and with it the size of the compressed file, the same on
        // each run. save() picks the format from the suffix of the name.
        QImage image(size.at(0).toInt(), size.at(1).toInt(), QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(QDir(imagesPath()).filePath(it.key()));
    }
    *versandTyp = fixture.value(QStringLiteral("versandTyp")).toString();
    // Last on purpose: "@size:" entries can name the files and pictures written just above.
    return expandSizes(fixture.value(QStringLiteral("expected"))).toObject();
}

void TestOrderDocument::wholeDocument_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("print lines, pickup, payment keys") << QStringLiteral("plain.json");
    QTest::newRow("photo book, cover, albums, pieces voucher") << QStringLiteral("book.json");
    QTest::newRow("additional articles, shipping, money voucher") << QStringLiteral("misc.json");
}

void TestOrderDocument::wholeDocument()
{
    QFETCH(QString, fixture);
    Scenario s;
    QString versandTyp;
    const QJsonObject expected = load(fixture, &s, &versandTyp);
    // Without this check a fixture that did not load would appear further down as a confusing
    // difference against an empty document.
    QVERIFY2(!expected.isEmpty(), qPrintable(fixture));

    // Built directly instead of through Scenario::build(), because `versandTyp` is part of the
    // result but not of its data map.
    const OrderDocumentResult first = buildOrderDocument(s.data, s.cart);
    const QString difference = jsonDifference(QJsonObject::fromVariantMap(first.data), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    QCOMPARE(first.versandTyp, versandTyp);

    // The finished document built again, and the first document built on:
    // the same result.
    const OrderDocumentResult again = buildOrderDocument(s.data, s.cart);
    QCOMPARE(again.data, first.data);
    // Takes the finished document as input. "Orders" and "Misc" have to be replaced, not added to,
    // and the voucher's new remaining value must again come from its original one; otherwise
    // entries would double or the voucher would be used up twice.
    QCOMPARE(jsonDifference(QJsonObject::fromVariantMap(buildOrderDocument(first.data, s.cart).data), expected),
             QString());
}

void TestOrderDocument::pictureEntry_keysAndTypes()
{
    Scenario s;
    ArtikelStruct a = article(QStringLiteral("P10"), 0.35, 0.29);
    // A fraction, so that the JSON check at the end shows whether it survives; a whole number
    // would print the same as an int.
    a.BeschnittBreite = 2.5;
    s.add(a);
    s.addEntry({s.line(QStringLiteral("P10"), 3)});
    const QVariantList orders = s.orders();
    QCOMPARE(orders.size(), 1);
    const QVariantMap entry = orders.first().toMap();
    // QVariantMap returns its keys sorted with capitals before small letters, so this list is in
    // that order. It is the complete set for a plain picture line: no "Suboption", "FB" or
    // discount key. A key added to or dropped from the builder's entry has to be changed here as
    // well.
    QCOMPARE(entry.keys(),
             (QStringList{"AN", "ArtNr", "AufnahmeDatum", "BB", "BL", "BROT", "CFX", "DSC", "ED", "EXOR",
                          "FileName", "Netto", "OPT", "OrderBezeichnung", "P", "PB", "PL", "Q", "RES", "SIZE",
                          "SUR", "SelectedVariantList", "WR", "X", "Y", "intFileName", "x1", "x2", "xo1", "xo2",
                          "y1", "y2", "yo1", "yo2"}));
    // The type counts beside the value: a reader that asks the variant for an int would accept a
    // double or a text as well, so comparing the values alone would not notice a change.
    for (const char* key : {"RES", "PB", "PL", "BROT", "Q", "EXOR", "X", "Y", "x1", "x2", "y1", "y2", "xo1", "xo2",
                            "yo1", "yo2", "OPT"})
        QVERIFY2(isInt(entry.value(QString::fromLatin1(key))), key);
    for (const char* key : {"ED", "DSC", "WR", "Netto"})
        QCOMPARE(entry.value(QString::fromLatin1(key)).typeId(), int(QMetaType::Bool));
    QCOMPARE(entry.value(QStringLiteral("CFX")).typeId(), int(QMetaType::QString));
    QCOMPARE(entry.value(QStringLiteral("BB")).typeId(), int(QMetaType::Double));
    // Checks the written form too: 2.5 with its fraction and 3 without one. The commas after the
    // numbers rule out longer ones such as 2.51 or 30.
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(entry)).toJson(QJsonDocument::Compact);
    QVERIFY2(json.contains("\"BB\":2.5,") && json.contains("\"Q\":3,"), json.constData());
}

// The rows together describe what survives: the part after the last slash, reduced to ASCII
// letters and digits, blank, tab, dot, hyphen, underscore and parentheses. Other characters are
// dropped without a replacement, so "Rock & Roll" keeps both blanks, and umlauts are not rewritten
// as "ue" or "ss".
void TestOrderDocument::fileName_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("blanks and parentheses stay")
        << QStringLiteral("/Volumes/Karte/DCIM/IMG_4711 (2).JPG") << QStringLiteral("IMG_4711 (2).JPG");
    QTest::newRow("umlauts and sharp s go") << QStringLiteral("Grüße und Küsse.jpg") << QStringLiteral("Gre und Ksse.jpg");
    QTest::newRow("number sign, comma, plus") << QStringLiteral("Foto#1,2+3.jpeg") << QStringLiteral("Foto123.jpeg");
    QTest::newRow("both blanks beside a removed sign") << QStringLiteral("Rock & Roll.jpg")
                                                       << QStringLiteral("Rock  Roll.jpg");
    QTest::newRow("unchanged") << QStringLiteral("Sommer_2023-08-14.heic") << QStringLiteral("Sommer_2023-08-14.heic");
    // Nothing follows the last slash, so the name is empty; the entry itself is still written.
    QTest::newRow("path ending in a slash") << QStringLiteral("/home/anna/Bilder/") << QString();
    QTest::newRow("no-break space and tab") << QStringLiteral("a\u00a0b\tc.jpg") << QStringLiteral("ab\tc.jpg");
    QTest::newRow("apostrophe, comma, exclamation mark")
        << QStringLiteral("/home/anna/photo's, best!.jpg") << QStringLiteral("photos best.jpg");
    QTest::newRow("typographic apostrophe and accents")
        << QStringLiteral("Chloé’s Café.jpg") << QStringLiteral("Chlos Caf.jpg");
    QTest::newRow("capital umlauts") << QStringLiteral("ÄÖÜ-Tour.png") << QStringLiteral("-Tour.png");
    QTest::newRow("ampersand and number sign without blanks")
        << QStringLiteral("A&B#2.jpg") << QStringLiteral("AB2.jpg");
    QTest::newRow("other punctuation") << QStringLiteral("a;b:c=d@e$f%g[h]{i}~j`k^l.jpg")
                                       << QStringLiteral("abcdefghijkl.jpg");
    // Being a digit or letter in Unicode is not enough. The two Arabic digits and the omega go and
    // the blank after each group stays, which leaves two blanks before "x.jpg".
    QTest::newRow("non-ASCII digits and letters") << QStringLiteral("\u0661\u0662 \u03a9 x.jpg")
                                                  << QStringLiteral("  x.jpg");
}

void TestOrderDocument::fileName()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    Scenario s;
    OrderItem line = s.line(QStringLiteral("P10"), 1);
    line.FilePath = path;
    s.addEntry({line});
    const QVariantList orders = s.orders();
    QVERIFY(!orders.isEmpty());
    QCOMPARE(orders.first().toMap().value(QStringLiteral("FileName")).toString(), expected);
}

// `rect` is the crop set by hand, `original` the automatic one. The hand-made crop counts only if
// the line is edited, not printed whole and has a coordinate above 0; otherwise x1 to y2 are 0 and
// the name is just the hash. xo1 to yo2 show the automatic crop in each row, and OPT is 1 with
// `ausschnitt` set and 2 without.
void TestOrderDocument::crop_data()
{
    QTest::addColumn<QString>("hash");
    QTest::addColumn<bool>("editiert");
    QTest::addColumn<bool>("vollbild");
    QTest::addColumn<bool>("ausschnitt");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("original");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<int>>("keys"); // x1 x2 y1 y2 xo1 xo2 yo1 yo2 OPT

    // Built from two corner points, because QRect::right() and bottom() then return exactly these
    // numbers: 609 and 419 for a crop of 600 by 400. The name lists left, right, top, bottom, so
    // the crop reads "_10_609_20_419".
    const QRect crop(QPoint(10, 20), QPoint(609, 419));
    const QRect automatic(QPoint(0, 50), QPoint(799, 549));
    QTest::newRow("edited and cut") << kHash << true << false << true << crop << automatic
                                    << kHash + QStringLiteral("_10_609_20_419.jpg")
                                    << QList<int>{10, 609, 20, 419, 0, 799, 50, 549, 1};
    QTest::newRow("edited, both flags clear") << kHash << true << false << false << crop << automatic
                                              << kHash + QStringLiteral("_10_609_20_419.jpg")
                                              << QList<int>{10, 609, 20, 419, 0, 799, 50, 549, 2};
    QTest::newRow("never edited") << kHash << false << false << true << crop << automatic
                                  << kHash + QStringLiteral(".jpg") << QList<int>{0, 0, 0, 0, 0, 799, 50, 549, 1};
    // A default QRect has left and top 0 and right and bottom -1, since its width and height are
    // 0. The -1 goes into xo2 and yo2 unchanged.
    QTest::newRow("never edited, no automatic crop") << kHash << false << false << false << QRect() << QRect()
                                                     << kHash + QStringLiteral(".jpg")
                                                     << QList<int>{0, 0, 0, 0, 0, -1, 0, -1, 2};
    QTest::newRow("edited, printed uncut") << kHash << true << true << false << crop << automatic
                                           << kHash + QStringLiteral(".jpg")
                                           << QList<int>{0, 0, 0, 0, 0, 799, 50, 549, 2};
    QTest::newRow("negative left keeps its sign")
        << kHash << true << false << true << QRect(QPoint(-5, 10), QPoint(600, 400)) << automatic
        << kHash + QStringLiteral("_-5_600_10_400.jpg") << QList<int>{-5, 600, 10, 400, 0, 799, 50, 549, 1};
    // The counterpart of the row before: there one negative coordinate is kept because others are
    // above 0, here the largest is 0 and the crop is treated as absent.
    QTest::newRow("cut without a coordinate above 0")
        << kHash << true << false << true << QRect(QPoint(-3, -2), QPoint(0, 0)) << automatic
        << kHash + QStringLiteral(".jpg") << QList<int>{0, 0, 0, 0, 0, 799, 50, 549, 1};
    QTest::newRow("cut, empty crop") << kHash << true << false << true << QRect() << automatic
                                     << kHash + QStringLiteral(".jpg") << QList<int>{0, 0, 0, 0, 0, 799, 50, 549, 1};
    QTest::newRow("empty hash") << QString() << false << false << true << QRect() << QRect() << QStringLiteral(".jpg")
                                << QList<int>{0, 0, 0, 0, 0, -1, 0, -1, 1};
}

void TestOrderDocument::crop()
{
    QFETCH(QString, hash);
    QFETCH(bool, editiert);
    QFETCH(bool, vollbild);
    QFETCH(bool, ausschnitt);
    QFETCH(QRect, rect);
    QFETCH(QRect, original);
    QFETCH(QString, name);
    QFETCH(QList<int>, keys);

    Scenario s;
    OrderItem line = s.line(QStringLiteral("P10"), 1);
    line.Hash = hash;
    line.Editiert = editiert;
    line.Vollbild = vollbild;
    line.Ausschnitt = ausschnitt;
    line.AusschnittRect = rect;
    line.AusschnittRectOriginal = original;
    s.addEntry({line});
    const QVariantList orders = s.orders();
    QVERIFY(!orders.isEmpty());
    const QVariantMap entry = orders.first().toMap();
    QCOMPARE(entry.value(QStringLiteral("intFileName")).toString(), name);
    // preparedPictureName() must agree with the name in the document; otherwise the prepared file
    // and the entry that refers to it would part ways.
    QCOMPARE(preparedPictureName(line), name);
    QCOMPARE(entry.value(QStringLiteral("ED")).toBool(), editiert);
    QList<int> actual;
    // The same order as the `keys` column: left, right, top, bottom of each crop, then OPT.
    for (const char* key : {"x1", "x2", "y1", "y2", "xo1", "xo2", "yo1", "yo2", "OPT"})
        actual.append(entry.value(QString::fromLatin1(key)).toInt());
    QCOMPARE(actual, keys);
}

// A step holds its minimum quantity, gross price and net price. The steps are gone through in list
// order and each one reached replaces the price: 60 pieces reach 10 (0.30) and then 50 (0.25), so
// 0.25 stands. With none reached, the article's own price of 0.35 or 0.29 applies.
void TestOrderDocument::unitPrice_data()
{
    QTest::addColumn<QList<Staffelpreis>>("steps");
    QTest::addColumn<int>("menge");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<double>("expected");
    const QList<Staffelpreis> ascending{{10, 0.30, 0.25}, {50, 0.25, 0.21}};
    const QList<Staffelpreis> descending{{50, 0.25, 0.21}, {10, 0.30, 0.25}};
    QTest::newRow("no steps") << QList<Staffelpreis>() << 100 << false << 0.35;
    QTest::newRow("60 reaches both steps") << ascending << 60 << false << 0.25;
    QTest::newRow("10 reaches the first") << ascending << 10 << false << 0.30;
    QTest::newRow("9 reaches none") << ascending << 9 << false << 0.35;
    // The same steps the other way round: 60 pieces first get 0.25 from step 50, then 0.30 from
    // step 10. The result depends on the order of the list, not on the highest step or the lowest
    // price.
    QTest::newRow("last step in list order wins") << descending << 60 << false << 0.30;
    QTest::newRow("net") << ascending << 60 << true << 0.21;
    QTest::newRow("net without steps") << QList<Staffelpreis>() << 1 << true << 0.29;
}

void TestOrderDocument::unitPrice()
{
    QFETCH(QList<Staffelpreis>, steps);
    QFETCH(int, menge);
    QFETCH(bool, netto);
    QFETCH(double, expected);
    Scenario s;
    ArtikelStruct a = article(QStringLiteral("P10"), 0.35, 0.29);
    a.Staffelpreise = steps;
    s.add(a);
    s.cart.netto = netto;
    s.addEntry({s.line(QStringLiteral("P10"), menge)});
    const QVariantList orders = s.orders();
    QVERIFY(!orders.isEmpty());
    const QVariantMap entry = orders.first().toMap();
    QCOMPARE(entry.value(QStringLiteral("P")).toDouble(), expected);
    QCOMPARE(entry.value(QStringLiteral("Netto")).toBool(), netto);
}

void TestOrderDocument::options_data()
{
    QTest::addColumn<bool>("netto");
    QTest::newRow("gross") << false;
    QTest::newRow("net") << true;
}

void TestOrderDocument::options()
{
    QFETCH(bool, netto);
    Scenario s;
    s.add(article(QStringLiteral("P10"), 0.35, 0.29));
    s.add(article(QStringLiteral("LACK"), 0.12, 0.10));
    s.cart.netto = netto;
    // A quantity other than 1, so that a price multiplied by the pieces would show: the option's
    // price is per piece.
    OrderItem line = s.line(QStringLiteral("P10"), 25);
    const QVariantMap withAdd{{QStringLiteral("BEZEICHNUNG"), QStringLiteral("Lack")},
                              {QStringLiteral("TAG"), QStringLiteral("L")},
                              {QStringLiteral("ADD"), QStringLiteral("LACK")},
                              {QStringLiteral("Preis"), 9.99}};
    const QVariantMap withoutAdd{{QStringLiteral("BEZEICHNUNG"), QStringLiteral("Rand")},
                                 {QStringLiteral("TAG"), QStringLiteral("R")},
                                 {QStringLiteral("Preis"), 1.5}};
    line.SelectedVariantList = {withAdd, withoutAdd};
    s.addEntry({line});
    const QVariantList orders = s.orders();
    QVERIFY(!orders.isEmpty());
    const QVariantList options = orders.first().toMap().value(QStringLiteral("SelectedVariantList")).toList();
    QVariantMap addExpected = withAdd;
    addExpected.insert(QStringLiteral("Preis"), netto ? 0.10 : 0.12);
    QVariantMap plainExpected = withoutAdd;
    plainExpected.remove(QStringLiteral("Preis"));
    QCOMPARE(options, (QVariantList{addExpected, plainExpected}));
    // The cart's own line keeps what it had.
    QCOMPARE(s.cart.entries.first().orders.first().SelectedVariantList, (QVariantList{withAdd, withoutAdd}));
}

// Four lines, four cases: the copy exists, it does not, the hash is no plain file name, and the
// line is cut. The two files differ in size, 777 and 55 bytes, so the result tells which one was
// measured.
void TestOrderDocument::workingCopySize()
{
    Scenario s;
    OrderItem present = s.line(QStringLiteral("P10"), 1);
    OrderItem missing = present;
    missing.Hash = QStringLiteral("ffffffffffffffffffffffffffffffff");
    OrderItem outside = present;
    outside.Hash = QStringLiteral("../geheim");
    // The name in the entry gets the crop appended, and no file of that name exists here.
    // Measuring by that name would give 0 instead of 777.
    OrderItem cut = present;
    cut.Editiert = true;
    cut.AusschnittRect = QRect(QPoint(1, 1), QPoint(50, 50));
    s.addEntry({present, missing, outside, cut});

    QFile copy(QDir(imagesPath()).filePath(kHash + QStringLiteral(".jpg")));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write(QByteArray(777, 'j'));
    // Closed before the build: buffered bytes would otherwise be missing from the size on disk.
    copy.close();
    // A file the rejected hash would name if it were used as a path.
    QFile secret(QDir(imagesPath()).filePath(QStringLiteral("../geheim.jpg")));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write(QByteArray(55, 's'));
    secret.close();

    QList<qint64> sizes;
    for (const QVariant& entry : s.orders())
        sizes.append(entry.toMap().value(QStringLiteral("SIZE")).toLongLong());
    // A cut picture's size is that of its working copy as well.
    QCOMPARE(sizes, (QList<qint64>{777, 0, 0, 777}));
}

// `rabatt` holds one value per line and `none` where the key must be absent. `restwertNeu` is what
// the voucher record must hold afterwards: a percentage stays as it is, pieces go down by what the
// lines took, and an invalid variant means the key is not written.
void TestOrderDocument::discount_data()
{
    QTest::addColumn<QVariantMap>("record");
    QTest::addColumn<QList<int>>("mengen");
    QTest::addColumn<QVariantList>("rabatt"); // per line: the discount value, or invalid for none
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("restwertNeu");

    const QVariant none;
    QTest::newRow("prozent by group number")
        << voucherRecord(QStringLiteral("prozent"), 15, QStringLiteral("G1")) << QList<int>{2, 5}
        << QVariantList{15.0, 15.0} << QStringLiteral("RabattProzent") << QVariant(15.0);
    QTest::newRow("prozent of 0 still written")
        << voucherRecord(QStringLiteral("prozent"), 0, QStringLiteral("P10")) << QList<int>{2}
        << QVariantList{0.0} << QStringLiteral("RabattProzent") << QVariant(0.0);
    QTest::newRow("empty article list covers nothing")
        << voucherRecord(QStringLiteral("prozent"), 15, QString()) << QList<int>{2} << QVariantList{none}
        << QStringLiteral("RabattProzent") << QVariant(15.0);
    QTest::newRow("other numbers cover nothing")
        << voucherRecord(QStringLiteral("prozent"), 15, QStringLiteral("p10,G2")) << QList<int>{2}
        << QVariantList{none} << QStringLiteral("RabattProzent") << QVariant(15.0);
    QTest::newRow("anzahl 5 over 3 and 4")
        << voucherRecord(QStringLiteral("anzahl"), 5, QStringLiteral("P10")) << QList<int>{3, 4, 2}
        << QVariantList{3, 2.0, none} << QStringLiteral("RabattAnzahl") << QVariant(0.0);
    QTest::newRow("anzahl 3 and a line of exactly 3")
        << voucherRecord(QStringLiteral("anzahl"), 3, QStringLiteral("P10")) << QList<int>{3, 1}
        << QVariantList{3, none} << QStringLiteral("RabattAnzahl") << QVariant(0.0);
    // A covered line of 0 pieces gets a 0 and uses up nothing, so of 2 pieces the next line takes
    // 1 and 1 is left.
    QTest::newRow("quantity 0 leaves the remainder")
        << voucherRecord(QStringLiteral("anzahl"), 2, QStringLiteral("P10")) << QList<int>{0, 1}
        << QVariantList{0, 1} << QStringLiteral("RabattAnzahl") << QVariant(1.0);
    // Pieces can be fractions: 2.5 less 1 less 1 leaves 0.5 for the third line, as a double.
    QTest::newRow("anzahl 2.5 over three single pieces")
        << voucherRecord(QStringLiteral("anzahl"), 2.5, QStringLiteral("P10")) << QList<int>{1, 1, 1}
        << QVariantList{1, 1, 0.5} << QStringLiteral("RabattAnzahl") << QVariant(0.0);
    // "Anzahl" with a capital is not the type "anzahl": no line is discounted and the value stays
    // at 5.
    QTest::newRow("type compared exactly")
        << voucherRecord(QStringLiteral("Anzahl"), 5, QStringLiteral("P10")) << QList<int>{1}
        << QVariantList{none} << QStringLiteral("RabattAnzahl") << QVariant(5.0);
    // A money voucher does not mark lines; it is set against the cart total of 20 that discount()
    // fills in. That uses up all 5, hence the 0.
    QTest::newRow("euro gives no key") << voucherRecord(QStringLiteral("euro"), 5, QStringLiteral("P10"))
                                       << QList<int>{1} << QVariantList{none} << QStringLiteral("RabattAnzahl")
                                       << QVariant(0.0);
    QVariantMap invalid = voucherRecord(QStringLiteral("prozent"), 15, QStringLiteral("P10"));
    invalid.insert(QStringLiteral("valid"), false);
    QTest::newRow("not valid") << invalid << QList<int>{1} << QVariantList{none} << QStringLiteral("RabattProzent")
                               << QVariant();
    // Differs from the row above: without a code the lines get no discount, yet the remaining
    // value is still written, whereas a record that is not valid gets none.
    QVariantMap noCode = voucherRecord(QStringLiteral("prozent"), 15, QStringLiteral("P10"));
    noCode.insert(QStringLiteral("code"), QString());
    QTest::newRow("no code") << noCode << QList<int>{1} << QVariantList{none} << QStringLiteral("RabattProzent")
                             << QVariant(15.0);
}

void TestOrderDocument::discount()
{
    QFETCH(QVariantMap, record);
    QFETCH(QList<int>, mengen);
    QFETCH(QVariantList, rabatt);
    QFETCH(QString, key);
    QFETCH(QVariant, restwertNeu);

    Scenario s;
    s.add(article(QStringLiteral("P10"), 0.35, 0.29, QStringLiteral("G1")));
    // The lines spread over two cart entries: one remainder for the document.
    QList<OrderItem> first;
    QList<OrderItem> second;
    // The first line goes into one entry and the rest into another, so in the row "anzahl 5 over 3
    // and 4" the remainder of 2 has to cross from entry to entry.
    for (int i = 0; i < mengen.size(); ++i)
        (i == 0 ? first : second).append(s.line(QStringLiteral("P10"), mengen.at(i)));
    s.addEntry(first);
    if (!second.isEmpty())
        s.addEntry(second);
    s.cart.gesamtpreis = 20.0f;
    s.voucher(record);

    const QVariantMap document = s.build();
    const QVariantList orders = document.value(QStringLiteral("Orders")).toList();
    QCOMPARE(orders.size(), rabatt.size());
    for (int i = 0; i < orders.size(); ++i) {
        const QVariantMap entry = orders.at(i).toMap();
        // The two discount keys exclude each other, so whichever one the row does not expect must
        // be missing.
        QVERIFY2(!entry.contains(key == QLatin1String("RabattAnzahl") ? QStringLiteral("RabattProzent")
                                                                       : QStringLiteral("RabattAnzahl")),
                 qPrintable(QString::number(i)));
        // value() of an absent key is an invalid variant, the same as `none`. QVariant treats int
        // 3 and double 3.0 as equal, which is why the types are compared in a second step.
        const QVariant value = entry.value(key);
        QCOMPARE(value, rabatt.at(i));
        // A whole line's pieces are an integer, a remainder a double.
        if (value.isValid())
            QCOMPARE(value.typeId(), rabatt.at(i).typeId());
    }
    QCOMPARE(document.value(QStringLiteral("gutschein")).toMap().value(QStringLiteral("restwert_neu")), restwertNeu);
}

// The voucher pays the smaller of its value and the amount due. Shipping belongs to that amount
// only with `vkfrei`: 50 against 30 + 4.90 pays 34.90 and leaves 15.10, while without it 30 is
// paid, 20 is left and the 4.90 stays in the sum. In a net cart the value is first divided by
// 1.19, so 119 pays 100. `gesamtrabatt` is an input that the cart brings along.
void TestOrderDocument::moneyVoucher_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<bool>("vkfrei");
    QTest::addColumn<double>("versand"); // 0: pickup
    QTest::addColumn<float>("gesamtpreis");
    QTest::addColumn<float>("gesamtrabatt");
    QTest::addColumn<double>("p");
    QTest::addColumn<double>("restwertNeu");
    QTest::addColumn<float>("summe");

    QTest::newRow("50 gross, pickup, cart 30") << 50.0 << false << false << 0.0 << 30.0f << 30.0f << -30.0 << 20.0
                                               << 0.0f;
    QTest::newRow("119 net at 19 %, cart 200") << 119.0 << true << false << 0.0 << 200.0f << 100.0f << -100.0 << 0.0
                                               << 100.0f;
    QTest::newRow("nothing left") << 0.0 << false << false << 0.0 << 30.0f << 0.0f << 0.0 << 0.0 << 30.0f;
    QTest::newRow("shipping not paid, stays in the sum") << 50.0 << false << false << 4.90 << 30.0f << 30.0f << -30.0
                                                         << 20.0 << 4.90f;
    QTest::newRow("shipping paid") << 50.0 << false << true << 4.90 << 30.0f << 34.90f << -34.90 << 15.10 << 0.0f;
    QTest::newRow("voucher below the total") << 10.0 << false << false << 4.90 << 30.0f << 10.0f << -10.0 << 0.0
                                             << 24.90f;
}

void TestOrderDocument::moneyVoucher()
{
    QFETCH(double, value);
    QFETCH(bool, netto);
    QFETCH(bool, vkfrei);
    QFETCH(double, versand);
    QFETCH(float, gesamtpreis);
    QFETCH(float, gesamtrabatt);
    QFETCH(double, p);
    QFETCH(double, restwertNeu);
    QFETCH(float, summe);

    Scenario s;
    // Gross and net get the same price, so the shipping amount does not depend on `netto`. With
    // pickup the article has no option that refers to it.
    s.add(article(QStringLiteral("V01"), versand, versand));
    if (versand > 0) {
        s.cart.abholung = false;
        s.cart.shippingOptions.append({QStringLiteral("V01"), QStringLiteral("Versand"), true});
    }
    s.cart.netto = netto;
    s.cart.mwst = 19.0;
    s.cart.gesamtpreis = gesamtpreis;
    s.cart.gesamtrabatt = gesamtrabatt;
    s.voucher(voucherRecord(QStringLiteral("euro"), value, QString(), 0, vkfrei));

    const QVariantMap document = s.build();
    const QVariantList misc = document.value(QStringLiteral("Misc")).toList();
    QVERIFY(!misc.isEmpty());
    // The voucher line is the last one in "Misc"; with shipping, the shipping entry stands before
    // it.
    const QVariantMap line = misc.last().toMap();
    QCOMPARE(line.keys(), (QStringList{"AN", "ArtNr", "Netto", "P", "Q"}));
    QCOMPARE(line.value(QStringLiteral("AN")).toString(), QStringLiteral("Gutschein CODE1"));
    QCOMPARE(line.value(QStringLiteral("ArtNr")).toString(), QStringLiteral("01105"));
    // A text here, unlike the integer "Q" of a picture entry.
    QCOMPARE(line.value(QStringLiteral("Q")), QVariant(QStringLiteral("1")));
    QCOMPARE(line.value(QStringLiteral("Netto")).toBool(), netto);
    // The cart totals are floats, and near 34.9 neighbouring floats are about 0.000004 apart. The
    // tolerance lets that rounding pass but not a cent.
    QVERIFY2(qAbs(line.value(QStringLiteral("P")).toDouble() - p) < 1e-5,
             qPrintable(line.value(QStringLiteral("P")).toString()));
    // Negating 0.0 gives -0.0, which JSON writes as "-0".
    if (p == 0.0) // no negative zero in the document
        QVERIFY(!QJsonDocument(QJsonObject::fromVariantMap(line)).toJson().contains("-0"));
    const double rest = document.value(QStringLiteral("gutschein")).toMap().value(QStringLiteral("restwert_neu")).toDouble();
    QVERIFY2(qAbs(rest - restwertNeu) < 1e-5, qPrintable(QString::number(rest)));
    QCOMPARE(document.value(QStringLiteral("summe")).typeId(), int(QMetaType::Float));
    // QCOMPARE allows floats a relative difference, which is no room at all around 0: rows that
    // expect 0 need a sum of exactly 0.
    QCOMPARE(document.value(QStringLiteral("summe")).toFloat(), summe);
}

// The minimum is compared with the cart total and is met when both are equal. In a net cart it is
// converted first: 119 / 1.19 = 100, so a total of 100 is enough and 99 is not.
void TestOrderDocument::minimum_data()
{
    QTest::addColumn<double>("mindestbw");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<float>("gesamtpreis");
    QTest::addColumn<bool>("reached");
    QTest::newRow("above the cart total") << 50.0 << false << 49.99f << false;
    QTest::newRow("equal") << 50.0 << false << 50.0f << true;
    QTest::newRow("net 119 at 19 % by 100") << 119.0 << true << 100.0f << true;
    QTest::newRow("net 119 at 19 % not by 99") << 119.0 << true << 99.0f << false;
}

void TestOrderDocument::minimum()
{
    QFETCH(double, mindestbw);
    QFETCH(bool, netto);
    QFETCH(float, gesamtpreis);
    QFETCH(bool, reached);

    // Both kinds of voucher go through the same rule but show it in different places: "anzahl" by
    // a key on the order line, "euro" by a line in "Misc". Below the minimum neither appears, nor
    // does "restwert_neu". The net rows count on the tax rate a new cart starts with, as none is
    // set here.
    for (const QString& typ : {QStringLiteral("anzahl"), QStringLiteral("euro")}) {
        Scenario s;
        s.add(article(QStringLiteral("P10"), 0.35, 0.29));
        s.addEntry({s.line(QStringLiteral("P10"), 1)});
        s.cart.netto = netto;
        s.cart.gesamtpreis = gesamtpreis;
        s.voucher(voucherRecord(typ, 10, QStringLiteral("P10"), mindestbw));
        const QVariantMap document = s.build();
        const QVariantList orders = document.value(QStringLiteral("Orders")).toList();
        QVERIFY(!orders.isEmpty());
        if (typ == QLatin1String("anzahl"))
            QCOMPARE(orders.first().toMap().contains(QStringLiteral("RabattAnzahl")), reached);
        else
            QCOMPARE(document.value(QStringLiteral("Misc")).toList().size(), reached ? 1 : 0);
        QCOMPARE(document.value(QStringLiteral("gutschein")).toMap().contains(QStringLiteral("restwert_neu")), reached);
    }
}

// Follows one cart through three builds: an option checked, pickup with the earlier result as
// input, and shipping with nothing checked.
void TestOrderDocument::shippingEntry()
{
    Scenario s;
    // The voucher below lists the group "0100", so a percentage voucher reaches the shipping
    // article just as it does an order line.
    s.add(article(QStringLiteral("V01"), 4.9, 4.12, QStringLiteral("0100")));
    s.add(article(QStringLiteral("V02"), 9.9, 8.32, QStringLiteral("0100")));
    s.cart.gesamtpreis = 10.0f;
    s.cart.abholung = false;
    s.cart.shippingOptions = {{QStringLiteral("V01"), QStringLiteral("  4,90 € - Standard"), false},
                              {QStringLiteral("V02"), QStringLiteral("  9,90 € - Express *"), true}};
    s.voucher(voucherRecord(QStringLiteral("prozent"), 10, QStringLiteral("0100")));

    OrderDocumentResult result = buildOrderDocument(s.data, s.cart);
    // The result carries the article number of the checked option and the document its text,
    // blanks and asterisk included.
    QCOMPARE(result.versandTyp, QStringLiteral("V02"));
    QCOMPARE(result.data.value(QStringLiteral("versandtyp")).toString(), QStringLiteral("  9,90 € - Express *"));
    const QVariantList misc = result.data.value(QStringLiteral("Misc")).toList();
    QCOMPARE(misc.size(), 1);
    const QVariantMap expected{{QStringLiteral("AN"), QStringLiteral("Artikel V02")},
                               {QStringLiteral("ArtNr"), QStringLiteral("V02")},
                               {QStringLiteral("Q"), QStringLiteral("1")},
                               {QStringLiteral("P"), 9.9},
                               {QStringLiteral("RabattProzent"), 10.0},
                               {QStringLiteral("Netto"), false}};
    QCOMPARE(misc.first().toMap(), expected);
    // 10 + 9.9 is added as double and narrowed to float once, and the expected value is formed the
    // same way. The 10 percent is only noted in the entry; it is not taken off this sum.
    QCOMPARE(result.data.value(QStringLiteral("summe")).toFloat(), float(double(10.0f) + 9.9));

    // Pickup later: no shipping entry, the cart total alone, the old text kept.
    s.cart.abholung = true;
    result = buildOrderDocument(result.data, s.cart);
    QCOMPARE(result.versandTyp, QStringLiteral("Abholung"));
    QCOMPARE(result.data.value(QStringLiteral("Misc")).toList(), QVariantList());
    QCOMPARE(result.data.value(QStringLiteral("summe")).toFloat(), 10.0f);
    QCOMPARE(result.data.value(QStringLiteral("versandtyp")).toString(), QStringLiteral("  9,90 € - Express *"));

    // Shipping with no option checked: nothing to write.
    s.cart.abholung = false;
    s.cart.shippingOptions[1].checked = false;
    // Starts from empty data, because a "versandtyp" from an earlier document would be kept and
    // hide whether this build wrote one.
    result = buildOrderDocument(QVariantMap(), s.cart);
    QCOMPARE(result.versandTyp, QString());
    QVERIFY(!result.data.contains(QStringLiteral("versandtyp")));
    QCOMPARE(result.data.value(QStringLiteral("Misc")).toList(), QVariantList());
}

// The other tests of book, cover and album entries leave the cart's `netto` to the fixture; here
// the same cart is switched to net, and each entry must carry the net price of the article it
// names.
void TestOrderDocument::bookEntries_netPrices()
{
    Scenario s;
    QString versandTyp;
    QVERIFY(!load(QStringLiteral("book.json"), &s, &versandTyp).isEmpty());
    s.cart.netto = true;
    // Drops the fixture's voucher and other input, since a money voucher would add a line to
    // "Misc" that names no catalogue article.
    s.data.clear();
    s.cart.widgetAdditionalArtikel = {{QStringLiteral("EA1")}};
    const QVariantMap document = s.build();
    QVariantList all = document.value(QStringLiteral("Orders")).toList();
    all.append(document.value(QStringLiteral("Misc")).toList());
    QCOMPARE(all.size(), 7);
    for (const QVariant& v : all) {
        const QVariantMap entry = v.toMap();
        const ArtikelStruct a = s.catalogue->value(entry.value(QStringLiteral("ArtNr")).toString());
        // An unknown number would give a default article, whose price could match a missing "P" as
        // 0 equals 0.
        QVERIFY(!a.ArtNr.isEmpty());
        QCOMPARE(entry.value(QStringLiteral("P")).toDouble(), a.PreisNetto);
        QCOMPARE(entry.value(QStringLiteral("Netto")), QVariant(true));
    }
}

// A cover whose picture cannot be read is left out of "Orders", while the picture and book entries
// stay. In the last row the name leads out of the folder; "png" is a marker telling the test to
// save a real picture as cover.png inside "Images".
void TestOrderDocument::cover_unreadable_data()
{
    QTest::addColumn<QString>("fbFilename");
    QTest::addColumn<QByteArray>("content"); // written as "Images/<name>"; empty: no file
    QTest::addColumn<int>("coverEntries");
    QTest::newRow("missing file") << QStringLiteral("cover.png") << QByteArray() << 0;
    QTest::newRow("not a picture") << QStringLiteral("cover.png") << QByteArray("no picture at all") << 0;
    QTest::newRow("no name") << QString() << QByteArray() << 0;
    // Only the name inside "Images" is taken from the order file.
    QTest::newRow("path outside the folder") << QStringLiteral("../../cover.png") << QByteArray("png") << 1;
}

void TestOrderDocument::cover_unreadable()
{
    QFETCH(QString, fbFilename);
    QFETCH(QByteArray, content);
    QFETCH(int, coverEntries);

    Scenario s;
    // "S1" is left out of the catalogue; only the book and its cover are looked up by number.
    s.add(article(QStringLiteral("FB20"), 19.9, 16.72));
    s.add(article(QStringLiteral("CV1"), 5.0, 4.2));
    CartOrderStruct entry;
    entry.orders = {s.line(QStringLiteral("S1"), 1)};
    entry.FBMAP = QVariantMap{{QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB20")},
                              {QStringLiteral("MAINOPTION"),
                               QVariantMap{{QStringLiteral("ITEM_SELECTED"), QStringLiteral("CV1")},
                                           {QStringLiteral("FB_FILENAME"), fbFilename}}}};
    s.cart.entries = {entry};
    // A readable picture beside the data folder, where the path would lead.
    QVERIFY(QImage(40, 30, QImage::Format_RGB32).save(QDir(imagesPath()).filePath(QStringLiteral("../../cover.png"))));
    if (content == "png")
        QVERIFY(QImage(60, 30, QImage::Format_RGB32).save(QDir(imagesPath()).filePath(QStringLiteral("cover.png"))));
    else if (!content.isEmpty()) {
        QFile file(QDir(imagesPath()).filePath(fbFilename));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    const QVariantList orders = s.orders();
    // The picture entry with "Suboption" "", the book entry, the cover.
    QCOMPARE(orders.size(), 2 + coverEntries);
    QCOMPARE(orders.at(0).toMap().value(QStringLiteral("Suboption")), QVariant(QString()));
    QCOMPARE(orders.at(1).toMap().value(QStringLiteral("FB")), QVariant(true));
    if (coverEntries) {
        const QVariantMap cover = orders.at(2).toMap();
        QCOMPARE(cover.value(QStringLiteral("intFileName")).toString(), QStringLiteral("cover.png"));
        QCOMPARE(cover.value(QStringLiteral("X")).toInt(), 60);
        QCOMPARE(cover.value(QStringLiteral("FileName")).toString(), QString());
        QVERIFY(!cover.contains(QStringLiteral("Suboption")));
        QVERIFY(!cover.contains(QStringLiteral("SelectedVariantList")));
    }
}

// Traces 2.5 pieces through album entries and "Misc". EA1 takes 1, leaving 1.5; EA2 takes 1,
// leaving 0.5; the additional article EA1 takes that 0.5. Picture lines differ: they take as many
// pieces as they have, as the "anzahl" rows of discount_data() show.
void TestOrderDocument::albumDiscount_atMostOnePiece()
{
    Scenario s;
    s.add(article(QStringLiteral("P10"), 0.35, 0.29, QStringLiteral("G1")));
    s.add(article(QStringLiteral("EA1"), 9.5, 7.98, QStringLiteral("GE")));
    s.add(article(QStringLiteral("EA2"), 12.5, 10.5, QStringLiteral("GE")));
    CartOrderStruct entry;
    entry.orders = {s.line(QStringLiteral("P10"), 4)};
    entry.OrderTitel = QStringLiteral("Alben");
    // EA2 is listed first, but QVariantMap sorts by key, so EA1 comes first in the document. The
    // copies appear once as a number and once as a text; both must arrive in "Q" as a number.
    entry.EBMap = QVariantMap{{QStringLiteral("EA2"), 3}, {QStringLiteral("EA1"), QStringLiteral("2")}};
    s.cart.entries = {entry};
    s.cart.widgetAdditionalArtikel = {{QStringLiteral("EA1")}};
    s.cart.gesamtpreis = 40.0f;
    s.voucher(voucherRecord(QStringLiteral("anzahl"), 2.5, QStringLiteral("GE")));

    const QVariantMap document = s.build();
    const QVariantList orders = document.value(QStringLiteral("Orders")).toList();
    QCOMPARE(orders.size(), 3);
    // P10 belongs to group G1 and the voucher lists GE, so its 4 pieces must not use up any of the
    // 2.5.
    QVERIFY(!orders.at(0).toMap().contains(QStringLiteral("RabattAnzahl")));
    // Ascending key order, one piece each, whatever the album's copies.
    const QVariantMap ea1 = orders.at(1).toMap();
    const QVariantMap ea2 = orders.at(2).toMap();
    QCOMPARE(ea1.value(QStringLiteral("ArtNr")).toString(), QStringLiteral("EA1"));
    QCOMPARE(ea1.value(QStringLiteral("Q")), QVariant(2));
    QCOMPARE(ea1.value(QStringLiteral("RabattAnzahl")), QVariant(1));
    QCOMPARE(ea2.value(QStringLiteral("Q")), QVariant(3));
    QCOMPARE(ea2.value(QStringLiteral("RabattAnzahl")), QVariant(1));
    QCOMPARE(ea2.value(QStringLiteral("Suboption")), QVariant(QString()));
    QVERIFY(!ea2.contains(QStringLiteral("FB")));
    // The additional article after the entries takes what is left.
    const QVariantList misc = document.value(QStringLiteral("Misc")).toList();
    QVERIFY(!misc.isEmpty());
    QCOMPARE(misc.first().toMap().value(QStringLiteral("RabattAnzahl")), QVariant(0.5));
}

// The class with Q_OBJECT is defined in this .cpp, so the generated .moc has to be included here,
// after the class; without it the meta-object code would be missing when linking.
KV_TEST_MAIN(TestOrderDocument)
#include "tst_orderdocument.moc"
