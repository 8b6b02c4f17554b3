// Rows of the cart entries: print and gift groups with quantity steps,
// option rows, additional articles, photo-book sets, pages and parents'
// albums.
#include "KvKit.h"

#include "CartTestSupport.h"
#include "SettingsAccess.h"

#include <QFile>
#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSet>

using namespace carttest;

using Rows = QList<QStringList>;

namespace {

// A print article under the tests' control: 2,00 (net 1,68) from one piece,
// 1,50 (net 1,26) from ten.
ArtikelStruct stepArticle(int steps = 2)
{
    // The single-piece price is stored both in the plain price fields and as the first quantity
    // step, with the same amounts, so a test sees 2,00 € (net 1,68 €) whichever of the two is read
    // for small quantities.
    ArtikelStruct a;
    a.ArtNr = QStringLiteral("Q1015");
    a.Bezeichnung = QStringLiteral("Abzug 10x15");
    a.Preis = 2.0;
    a.PreisNetto = 1.68;
    a.Warengruppe = QStringLiteral("BILD");
    a.Staffelpreise << Staffelpreis{1, 2.0, 1.68};
    // Any count above 1 adds exactly this one further step. With steps = 1 the list keeps a single
    // entry, which the "no tool tip" case of printRows depends on.
    if (steps > 1)
        a.Staffelpreise << Staffelpreis{10, 1.5, 1.26};
    return a;
}

// Returns a changed copy, so the caller's line stays as it was. In the rows that printRows
// expects, WR shows as "weißen Schmuckrand", DSC as "DSC Autokorrektur", CFX "grey" as "S/W" and
// CFX "sephia" as "Sephia".
OrderItem styled(OrderItem line, bool wr, bool dsc, const QString& cfx)
{
    line.WR = wr;
    line.DSC = dsc;
    line.CFX = cfx;
    return line;
}

// Appends to the options the line already has, in the given order. That order matters: the
// expected row names count the options from 0, so the second item of the first group is looked for
// as OptionArtikel_0_1.
OrderItem withOptions(OrderItem line, const QList<QVariantMap>& items)
{
    for (const QVariantMap& item : items)
        line.SelectedVariantList << item;
    return line;
}

// The expected last row of an entry, in the column order of all rows here: object name, text,
// quantity, unit price, sum. The two middle fields are three blanks rather than empty strings and
// are compared literally.
QStringList total(const QString& amount)
{
    return {QStringLiteral("ArtikelLabel_Gesamt"), QStringLiteral("   "), QStringLiteral("   "),
            QStringLiteral("Gesamt:"), amount};
}

void writeJson(const QString& path, const QVariantMap& map)
{
    // The file object closes when the helper returns, which flushes the JSON to disk before a
    // widget can read it. An existing file is overwritten, since WriteOnly truncates.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson());
}

} // namespace

// QtTest runs the private slots in the order they are declared here and pairs each "_data" slot
// with the test of the same name. initTestCase runs once before them, init again before every test
// and every data row.
class TestCartRows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void printRows_data();
    void printRows();
    void additionalArticles_data();
    void additionalArticles();
    void collageUsesEveryLine();
    void bookRows_data();
    void bookRows();
    void bookAdditionalArticles_unknownLeftOut();
    void bookPreviewPicture();
    void bookStaysBookAfterRecompute();
    void titleLabelShowsBothLines();

private:
    // Runs the widget through StartRead, so tests receive it with its rows already built. Anything
    // the widget reads, such as settings, thumbnails and JSON files, has to be in place before
    // this call. The widget has no parent; the returned pointer is its only owner.
    std::unique_ptr<OrderItemWidget> build(const CartOrderStruct& entry)
    {
        auto w = std::make_unique<OrderItemWidget>(nullptr, entry, m_preis, 65);
        w->StartRead();
        return w;
    }

    // Kept as a member so that the loader lives as long as the test object, and with it the price
    // list that initTestCase obtains through it.
    QPluginLoader m_loader;
    // Null until initTestCase has succeeded. The class uses the pointer but never deletes it.
    PreisInterface* m_preis = nullptr;
};

void TestCartRows::initTestCase()
{
    m_preis = loadTarifix(m_loader);
    // A failure here ends initTestCase, and QtTest then skips the remaining tests, so none of them
    // runs with a null price list.
    QVERIFY2(m_preis, qPrintable(m_loader.errorString()));
    const QString settings = dataFolder(QStringLiteral("Products/Settings"));
    // Three variants of one book differ only in what bookRows wants to tell apart: this one
    // includes 16 pages and names a preview picture, FB3020N has no INCPAGES, and FB3020X includes
    // 18. ARTIKELNUMMER is FB3020 in all three, yet the expected set rows show FB3020N and
    // FB3020X, so the title follows the book number of the entry, not this field.
    writeJson(settings + QStringLiteral("/FB3020.json"),
              {{"ARTIKELNUMMER", "FB3020"}, {"DEFAULTARTIKEL", "FBS3020"}, {"INCPAGES", 16}, {"PREV", "fb3020.png"}});
    writeJson(settings + QStringLiteral("/FB3020N.json"),
              {{"ARTIKELNUMMER", "FB3020"}, {"DEFAULTARTIKEL", "FBS3020"}});
    writeJson(settings + QStringLiteral("/FB3020X.json"),
              {{"ARTIKELNUMMER", "FB3020"}, {"DEFAULTARTIKEL", "FBS3020"}, {"INCPAGES", 18}});
    // PAIRING leads from a page article of the book to the page article of the album. FBS2121 is
    // left out on purpose of the test "album page without counterpart", which needs a page that
    // finds no partner here.
    writeJson(settings + QStringLiteral("/BB15-3020.json"),
              {{"ARTIKELNUMMER", "BB15-3020"},
               {"DEFAULTARTIKEL", "EAS3020"},
               {"INCPAGES", 16},
               {"PAIRING", QVariantMap{{"FBS3020", "EAS3020"}, {"FBS3020P", "EAS3020P"}}}});
    // Only used with a count of 0, to take up the first album number without producing a row.
    writeJson(settings + QStringLiteral("/BB15-2030.json"),
              {{"ARTIKELNUMMER", "BB15-2030"}, {"DEFAULTARTIKEL", "EAS2030"}, {"PAIRING", QVariantMap()}});
    // Twice as wide as high and in one pure colour, so bookPreviewPicture can check both the kept
    // proportions and the exact colour.
    QImage prev(100, 50, QImage::Format_RGB32);
    prev.fill(QColor(0, 0, 255));
    QVERIFY(prev.save(dataFolder(QStringLiteral("Products/img")) + QStringLiteral("/fb3020.png")));
}

void TestCartRows::init()
{
    // printRows writes this setting and its last data row leaves it at true. Without the removal,
    // the later tests, which expect gross amounts, would get net ones.
    kvsettings::Settings().remove(QStringLiteral("Userdata/netto"));
}

void TestCartRows::printRows_data()
{
    QTest::addColumn<QList<OrderItem>>("lines");
    QTest::addColumn<bool>("netto");
    QTest::addColumn<Rows>("expected");
    QTest::addColumn<QString>("toolTip");

    // Shared by nearly all rows below, so lines differ only in what a row changes: quantity,
    // surface, effect or options. Lines that agree in all of these are expected to merge into one
    // group.
    const ArtikelStruct a = stepArticle();
    const QString g = QStringLiteral("glänzend");
    const QString name = QStringLiteral("- Abzug 10x15");
    auto row = [](const QString& id, const QString& t, const QString& m, const QString& e, const QString& s) {
        return QStringList{id, t, m, e, s};
    };

    // The step is chosen by the merged quantity, not per line: 1 + 9 = 10 pieces reach the second
    // step, giving 10 x 1,50 € = 15,00 €. Priced separately they would cost 2,00 € + 18,00 € =
    // 20,00 €.
    QTest::newRow("1 and 9 merge to the step from 10")
        << QList<OrderItem>{makeLine(a, 1), makeLine(a, 9)} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "10 Stück", "1,50 €", "15,00 €"), total("15,00 €")}
        << "Mengenstaffel - Preis fuer 10 Stück";
    QTest::newRow("single line below the step")
        << QList<OrderItem>{makeLine(a, 1)} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "1 Stück", "2,00 €", "2,00 €"), total("2,00 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
    QTest::newRow("one step: no tool tip")
        << QList<OrderItem>{makeLine(stepArticle(1), 12)} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "12 Stück", "2,00 €", "24,00 €"), total("24,00 €")}
        << QString();
    QTest::newRow("net amounts")
        << QList<OrderItem>{makeLine(a, 1), makeLine(a, 9)} << true
        << Rows{row("ArtikelLabel_0", name + " " + g, "10 Stück", "1,26 €", "12,60 €"), total("12,60 €")}
        << "Mengenstaffel - Preis fuer 10 Stück";
    // Same quantities as in the first row, but the surfaces keep the lines apart. Neither group
    // reaches ten pieces, so both stay at 2,00 € and the total is 20,00 € instead of 15,00 €.
    QTest::newRow("another surface is another row")
        << QList<OrderItem>{makeLine(a, 1), makeLine(a, 9, QStringLiteral("matt"))} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "1 Stück", "2,00 €", "2,00 €"),
                row("ArtikelLabel_1", name + " matt", "9 Stück", "2,00 €", "18,00 €"), total("20,00 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
    QTest::newRow("another effect is another row")
        << QList<OrderItem>{makeLine(a, 1), styled(makeLine(a, 9), false, false, "grey")} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "1 Stück", "2,00 €", "2,00 €"),
                row("ArtikelLabel_1", name + " S/W " + g, "9 Stück", "2,00 €", "18,00 €"), total("20,00 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
    // Fixes the order frame, correction, effect, joined by commas without blanks, with the surface
    // last.
    QTest::newRow("frame, correction, sepia")
        << QList<OrderItem>{styled(makeLine(a, 1), true, true, "sephia")} << false
        << Rows{row("ArtikelLabel_0", name + " mit weißen Schmuckrand,DSC Autokorrektur,Sephia " + g, "1 Stück",
                    "2,00 €", "2,00 €"),
                total("2,00 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
    // "mit" belongs to the frame and the correction: the first line has it before "DSC
    // Autokorrektur,S/W", while the second, with an effect alone, shows "Sephia" without it.
    QTest::newRow("correction first, then grey")
        << QList<OrderItem>{styled(makeLine(a, 1), false, true, "grey"), styled(makeLine(a, 1), false, false, "sephia")}
        << false
        << Rows{row("ArtikelLabel_0", name + " mit DSC Autokorrektur,S/W " + g, "1 Stück", "2,00 €", "2,00 €"),
                row("ArtikelLabel_1", name + " Sephia " + g, "1 Stück", "2,00 €", "2,00 €"), total("4,00 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
    // The option still gets its row, but with empty quantity, price and sum, and the total remains
    // 2 x 2,00 € = 4,00 €.
    QTest::newRow("option without add-on article adds nothing")
        << QList<OrderItem>{withOptions(makeLine(a, 2), {option("Glanzlack", "GL")})} << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "2 Stück", "2,00 €", "4,00 €"),
                row("OptionArtikel_0_0", "       Glanzlack", "", "", ""), total("4,00 €")}
        << "Mengenstaffel - Preis fuer 2 Stück";
    // Each option is charged per piece of the merged group: 2 x 0,02 € = 0,04 € and 2 x 4,90 € =
    // 9,80 €, which with 4,00 € for the prints makes 13,84 €. Both lines carry equal option lists,
    // otherwise they would not merge.
    QTest::newRow("two add-on options both add, merged lines follow")
        << QList<OrderItem>{withOptions(makeLine(a, 1), {option("Rückseitendruck", "RS", "ZRS01"),
                                                         option("Laminierung", "LAM", "ZLAM01")}),
                            withOptions(makeLine(a, 1), {option("Rückseitendruck", "RS", "ZRS01"),
                                                         option("Laminierung", "LAM", "ZLAM01")})}
        << false
        << Rows{row("ArtikelLabel_0", name + " " + g, "2 Stück", "2,00 €", "4,00 €"),
                row("OptionArtikel_0_0", "       Rückseitendruck", "", "0,02 €", "0,04 €"),
                row("OptionArtikel_0_1", "       Laminierung", "", "4,90 €", "9,80 €"), total("13,84 €")}
        << "Mengenstaffel - Preis fuer 2 Stück";
    // Runs with net prices, so the total is 1,68 € + 1,68 € + 0,02 € = 3,38 €. The first number in
    // an option row's name is that of its group, hence OptionArtikel_1_0 for the second one.
    QTest::newRow("another option is another row")
        << QList<OrderItem>{withOptions(makeLine(a, 1), {option("Glanzlack", "GL")}),
                            withOptions(makeLine(a, 1), {option("Rückseitendruck", "RS", "ZRS01")})}
        << true
        << Rows{row("ArtikelLabel_0", name + " " + g, "1 Stück", "1,68 €", "1,68 €"),
                row("OptionArtikel_0_0", "       Glanzlack", "", "", ""),
                row("ArtikelLabel_1", name + " " + g, "1 Stück", "1,68 €", "1,68 €"),
                row("OptionArtikel_1_0", "       Rückseitendruck", "", "0,02 €", "0,02 €"), total("3,38 €")}
        << "Mengenstaffel - Preis fuer 1 Stück";
}

void TestCartRows::printRows()
{
    QFETCH(QList<OrderItem>, lines);
    QFETCH(bool, netto);
    QFETCH(Rows, expected);
    QFETCH(QString, toolTip);

    // Has to be written before build, because the rows are already priced when build returns.
    kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
    const auto w = build(makeEntry(lines));
    QCOMPARE(rows(w.get()), expected);
    // Formats the numeric total like the label text, so the value handed to callers and the amount
    // shown in the total row cannot drift apart. The last field of the last expected row is the
    // total in every data row.
    QCOMPARE(QLocale(QLocale::German).toString(w->GetGesamtpreis(), 'f', 2) + " €", expected.last().last());
    // Only the first group's unit price is checked, which is why the data rows with two groups
    // still give a single tool tip text.
    auto* ePreis = w->findChild<QLabel*>(QStringLiteral("EPreisLabel_0"));
    QVERIFY(ePreis);
    QCOMPARE(ePreis->toolTip(), toolTip);
    QCOMPARE(w->findChild<QLineEdit*>(QStringLiteral("lineEdit"))->text(), QStringLiteral("Urlaub"));

    // Option rows are italic, the total row bold, group rows neither.
    for (QLabel* label : w->findChildren<QLabel*>()) {
        // The order of the checks matters: ArtikelLabel_Gesamt also starts with "ArtikelLabel_",
        // so the total has to be recognised by its ending first, or it would be required not to be
        // bold.
        const QString n = label->objectName();
        if (n.startsWith(QLatin1String("Option")))
            QVERIFY2(label->font().italic(), qPrintable(n));
        else if (n.endsWith(QLatin1String("Label_Gesamt")))
            QVERIFY2(label->font().bold(), qPrintable(n));
        else if (n.startsWith(QLatin1String("ArtikelLabel_")))
            QVERIFY2(!label->font().italic() && !label->font().bold(), qPrintable(n));
    }
}

void TestCartRows::additionalArticles_data()
{
    QTest::addColumn<QStringList>("articles");
    QTest::addColumn<QStringList>("versand");
    QTest::addColumn<QStringList>("additional");
    QTest::addColumn<QStringList>("extraRow");
    QTest::addColumn<QString>("totalText");

    // Two equal lines name the same additional article, which is expected once in the shipping
    // list and neither as a row nor in the entry's own list.
    QTest::newRow("PACK article goes to shipping once")
        << QStringList{"P4060", "P4060"} << QStringList{"VPK02"} << QStringList{} << QStringList{} << "25,98 €";
    // The test orders ten pieces of this article. The box still counts once: 5,80 € is 4,90 € for
    // the box and 0,90 € for the ten prints.
    QTest::newRow("known article is charged once in the entry")
        << QStringList{"SET1015"} << QStringList{} << QStringList{"SETBOX"}
        << QStringList{"ArtikelLabel_Zusatz_SETBOX", "- Fotobox für Fotosets", "    ", "4,90 €", "4,90 €"}
        << "5,80 €";
    // The magic mug at its running promotion's 14,90 €.
    QTest::newRow("two articles share one additional article")
        << QStringList{"T01", "T02"} << QStringList{} << QStringList{"ZGB01"}
        << QStringList{"ArtikelLabel_Zusatz_ZGB01", "- Geschenkkarton", "    ", "1,50 €", "1,50 €"} << "29,30 €";
    // The number is also missing from the price list as an article, so the test builds a 3,00 €
    // article for it whose additional article is unknown as well. The total stays at these 3,00 €.
    QTest::newRow("unknown number: no row, nothing added, not listed")
        << QStringList{"UNKNOWNZ"} << QStringList{} << QStringList{} << QStringList{} << "3,00 €";
}

void TestCartRows::additionalArticles()
{
    QFETCH(QStringList, articles);
    QFETCH(QStringList, versand);
    QFETCH(QStringList, additional);
    QFETCH(QStringList, extraRow);
    QFETCH(QString, totalText);

    QList<OrderItem> lines;
    for (const QString& nr : articles) {
        ArtikelStruct a = m_preis->GetArtikel(nr);
        // An empty article number is how the price list answers for a number it does not know.
        // Only the fields the rows need are filled in then.
        if (a.ArtNr.isEmpty()) {
            a.ArtNr = nr;
            a.Bezeichnung = QStringLiteral("Sonderartikel");
            a.Preis = 3.0;
            a.Zusatzartikel = QStringLiteral("ZZ999");
        }
        // Guards the test data: if an article of the price list lost its additional article, the
        // row would otherwise check nothing of interest.
        QVERIFY2(!a.Zusatzartikel.isEmpty(), qPrintable(nr));
        lines << makeLine(a, nr == QLatin1String("SET1015") ? 10 : 1, QStringLiteral("matt"));
    }
    const auto w = build(makeEntry(lines));
    QCOMPARE(w->GetAdditionalVersandArtikelListe(), versand);
    QCOMPARE(w->GetAdditionalArtikelListe(), additional);

    const Rows shown = rows(w.get());
    // Calling last() on an empty list is not allowed, so this check has to come first.
    QVERIFY(!shown.isEmpty());
    QCOMPARE(shown.last().last(), totalText);
    Rows extras;
    for (const QStringList& r : shown)
        if (r.first().startsWith(QLatin1String("ArtikelLabel_Zusatz")))
            extras << r;
    QCOMPARE(extras, extraRow.isEmpty() ? Rows{} : Rows{extraRow});
    // One row per distinct article, plus the extra rows, plus the total. P4060 twice gives 1 + 0 +
    // 1 = 2 rows, T01 with T02 gives 2 + 1 + 1 = 4.
    QCOMPARE(shown.size(), QSet<QString>(articles.cbegin(), articles.cend()).size() + extras.size() + 1);
}

void TestCartRows::collageUsesEveryLine()
{
    // Two lines of one group: both pictures are in the entry's picture.
    const QString thumbs = dataFolder(QStringLiteral("MediumThumbnails"));
    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    QImage green(40, 40, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The pictures are stored under the hash that the lines get below, and before build, since the
    // widget composes its picture while reading. Quality 100 keeps the JPEG colours close to the
    // originals.
    QVERIFY(red.save(thumbs + "/" + hashOf(101) + ".jpg", nullptr, 100));
    QVERIFY(green.save(thumbs + "/" + hashOf(102) + ".jpg", nullptr, 100));
    OrderItem first = makeLine(stepArticle(), 1);
    first.Hash = hashOf(101);
    OrderItem second = makeLine(stepArticle(), 2);
    second.Hash = hashOf(102);
    const auto w = build(makeEntry({first, second}));
    // One group row and the total: the lines did merge, so the second picture cannot come from a
    // second group.
    QCOMPARE(rows(w.get()).size(), 2);
    const QImage shown = w->findChild<QLabel*>(QStringLiteral("ImageLabel"))->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(50, 50));
    // The points lie in the middle of the left and right half of the 50 pixel wide picture. The
    // colours are compared with wide limits because JPEG does not keep them exactly.
    const QColor left = shown.pixelColor(12, 25);
    const QColor right = shown.pixelColor(37, 25);
    QVERIFY2(left.red() > 200 && left.green() < 60, qPrintable(left.name()));
    QVERIFY2(right.green() > 200 && right.red() < 60, qPrintable(right.name()));
}

void TestCartRows::bookRows_data()
{
    QTest::addColumn<QString>("book");
    QTest::addColumn<QStringList>("pages"); // article number per page line
    QTest::addColumn<QString>("suboption"); // empty: no "SUBOPTION"
    QTest::addColumn<QVariantMap>("ebmap");
    QTest::addColumn<Rows>("expected");

    // Gives one article number per page, as bookRows makes a separate line from each. A count of
    // zero or less gives an empty list.
    auto pages = [](int n, const QString& nr = QStringLiteral("FBS3020")) { return QStringList(n > 0 ? n : 0, nr); };
    auto row = [](const QString& id, const QString& t, const QString& m, const QString& e, const QString& s) {
        return QStringList{id, t, m, e, s};
    };
    const QString std = QStringLiteral("- Fotobuchseite 30x20 Standard matt");
    // The blanks at the end of the title and of both amounts are part of the expected text; the
    // other rows have none.
    const QStringList set = row("ArtikelLabel_Set", "- Setpreis - FB3020 - incl. Hardcover ", "1", "39,95 € ", "39,95 € ");
    const QString extra = QStringLiteral("- zusätzliche Seitenkosten");

    // Four pages beyond the 16 included ones cost 1,00 € each, so 39,95 € + 4,00 € = 43,95 €. Page
    // rows themselves show a quantity but no amounts.
    QTest::newRow("20 pages, 16 included")
        << "FB3020" << pages(20) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""), set,
                row("ArtikelLabel_Seiten", extra, "   ", "4,00 €", "4,00 €"), total("43,95 €")};
    QTest::newRow("16 pages: no page row")
        << "FB3020" << pages(16) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "16 Stück", "", ""), set, total("39,95 €")};
    // Must give the same page costs as the row with INCPAGES 16, which shows that 16 is the value
    // used when the field is absent.
    QTest::newRow("no INCPAGES counts 16")
        << "FB3020N" << pages(20) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""),
                row("ArtikelLabel_Set", "- Setpreis - FB3020N - incl. Hardcover ", "1", "39,95 € ", "39,95 € "),
                row("ArtikelLabel_Seiten", extra, "   ", "4,00 €", "4,00 €"), total("43,95 €")};
    QTest::newRow("INCPAGES 18")
        << "FB3020X" << pages(20) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""),
                row("ArtikelLabel_Set", "- Setpreis - FB3020X - incl. Hardcover ", "1", "39,95 € ", "39,95 € "),
                row("ArtikelLabel_Seiten", extra, "   ", "2,00 €", "2,00 €"), total("41,95 €")};
    // The number of pages is within the included 16, yet 0,80 € is due: the included pages count
    // at the price of the default article FBS3020, and a dearer page pays the difference.
    QTest::newRow("dearer page within the included ones")
        << "FB3020" << (QStringList{"FBS3020P"} + pages(15)) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", "- Fotobuchseite 30x20 Premium matt", "1 Stück", "", ""),
                row("ArtikelLabel_1", std, "15 Stück", "", ""), set,
                row("ArtikelLabel_Seiten", extra, "   ", "0,80 €", "0,80 €"), total("40,75 €")};
    // The paper is charged for all 20 pages, including the 16 of the set: 20 x 0,50 € = 10,00 €.
    // The total is 39,95 € + 10,00 € + 4,00 € = 53,95 €.
    QTest::newRow("paper option per page")
        << "FB3020" << pages(20) << "FBP250" << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""), set,
                row("ArtikelLabel_Optionen", "- Papier 250 g Premium", "20", "0,50 €", "10,00 €"),
                row("ArtikelLabel_Seiten", extra, "   ", "4,00 €", "4,00 €"), total("53,95 €")};
    QTest::newRow("option article without name: no option row")
        << "FB3020" << pages(16) << "NOSUCHPAPER" << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "16 Stück", "", ""), set, total("39,95 €")};
    // A QVariantMap is sorted by key, so BB15-2030 comes first and takes number 1 although its
    // count of 0 gives no row. BB15-3020 therefore appears as EB2, with 2 x 16,55 € = 33,10 €.
    QTest::newRow("album twice, skipped album still numbered")
        << "FB3020" << pages(20) << QString() << QVariantMap{{"BB15-2030", 0}, {"BB15-3020", 2}}
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""), set,
                row("ArtikelLabel_Seiten", extra, "   ", "4,00 €", "4,00 €"),
                row("ArtikelLabel_EB2", "- Elternalbum 15x10 zum Fotobuch 30x20", "2", "16,55 €", "33,10 €"),
                total("77,05 €")};
    // FBS2121 has no entry in the album's PAIRING, and the album is expected at 16,55 € as in the
    // row before. In the book itself the four pages do cost something: 3,20 € beyond the 16
    // included ones.
    QTest::newRow("album page without counterpart adds nothing")
        << "FB3020" << (pages(4, "FBS2121") + pages(16)) << QString() << QVariantMap{{"BB15-3020", 1}}
        << Rows{row("ArtikelLabel_0", "- Fotobuchseite 21x21 Standard matt", "4 Stück", "", ""),
                row("ArtikelLabel_1", std, "16 Stück", "", ""), set,
                row("ArtikelLabel_Seiten", extra, "   ", "3,20 €", "3,20 €"),
                row("ArtikelLabel_EB1", "- Elternalbum 15x10 zum Fotobuch 30x20", "1", "16,55 €", "16,55 €"),
                total("59,70 €")};
    // Paper and album are set on purpose: without the book's settings neither gets a row, and the
    // pages are listed without a price.
    QTest::newRow("missing settings file: pages and 0,00")
        << "FB9999" << pages(20) << "FBP250" << QVariantMap{{"BB15-3020", 1}}
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""), total("0,00 €")};
    // As a path this would lead back to the existing FB3020.json, so the 0,00 € shows that the
    // number itself is refused and not merely that a file is absent.
    QTest::newRow("unsafe book number reads nothing")
        << "../Settings/FB3020" << pages(20) << QString() << QVariantMap()
        << Rows{row("ArtikelLabel_0", std, "20 Stück", "", ""), total("0,00 €")};
}

void TestCartRows::bookRows()
{
    QFETCH(QString, book);
    QFETCH(QStringList, pages);
    QFETCH(QString, suboption);
    QFETCH(QVariantMap, ebmap);
    QFETCH(Rows, expected);

    QList<OrderItem> lines;
    for (const QString& nr : pages) {
        // The page articles come from the real price list. An unknown number would give an empty
        // article, so the check stops the row before misleading amounts are compared.
        const ArtikelStruct a = m_preis->GetArtikel(nr);
        QVERIFY2(!a.ArtNr.isEmpty(), qPrintable(nr));
        lines << makeLine(a, 1, QStringLiteral("matt"));
    }
    CartOrderStruct entry = makeEntry(lines, QStringLiteral("Fotobuch"));
    entry.FBMAP.insert(QStringLiteral("ARTIKELNUMMER"), book);
    entry.FBMAP.insert(QStringLiteral("MAINOPTION"), QVariantMap{{"ITEM_SELECTED", "FBE3020H"}});
    // The key is left out altogether when there is no paper option, instead of being stored with
    // an empty value.
    if (!suboption.isEmpty())
        entry.FBMAP.insert(QStringLiteral("SUBOPTION"), QVariantMap{{"ITEM_SELECTED", suboption}});
    entry.EBMap = ebmap;

    const auto w = build(entry);
    QCOMPARE(rows(w.get()), expected);
    QCOMPARE(QLocale(QLocale::German).toString(w->GetGesamtpreis(), 'f', 2) + " €", expected.last().last());
    QVERIFY(w->GetAdditionalVersandArtikelListe().isEmpty());
}

void TestCartRows::bookAdditionalArticles_unknownLeftOut()
{
    // A photo book lists the additional articles of its pages without rows;
    // a number the price list does not know is not listed.
    ArtikelStruct known = m_preis->GetArtikel(QStringLiteral("FBS3020"));
    QVERIFY(!known.ArtNr.isEmpty());
    known.Zusatzartikel = QStringLiteral("ZGB01");
    QVERIFY(!m_preis->GetArtikel(known.Zusatzartikel).ArtNr.isEmpty());
    ArtikelStruct unknown = known;
    unknown.Zusatzartikel = QStringLiteral("ZZ999");
    // The unknown article stands first, so the test also shows that it does not stop the following
    // line from being collected.
    CartOrderStruct entry = makeEntry({makeLine(unknown, 1), makeLine(known, 1)});
    entry.FBMAP.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020"));
    const auto w = build(entry);
    QCOMPARE(w->GetAdditionalArtikelListe(), QStringList{QStringLiteral("ZGB01")});
}

void TestCartRows::bookPreviewPicture()
{
    CartOrderStruct entry = makeEntry({makeLine(m_preis->GetArtikel("FBS3020"), 1)});
    entry.FBMAP.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020"));
    const auto w = build(entry);
    const QPixmap shown = w->findChild<QLabel*>(QStringLiteral("ImageLabel"))->pixmap();
    // The 100 x 50 picture from initTestCase is scaled to half size with its proportions kept. PNG
    // stores colours without loss, so the centre pixel can be compared exactly here, unlike in the
    // collage test.
    QCOMPARE(shown.size(), QSize(50, 25));
    QCOMPARE(shown.toImage().pixelColor(25, 12), QColor(0, 0, 255));
}

// "Bezeichnung" and "(optional)" above each other, both whole, even with
// the entry squeezed to its smallest size.
void TestCartRows::titleLabelShowsBothLines()
{
    const auto w = build(makeEntry({makeLine(stepArticle(), 1)}));
    // The smallest size is the hardest case for the label. The widget must then really be shown,
    // as the layout gives the label its final geometry only on the way to the screen.
    w->resize(w->minimumSizeHint());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    auto* label = w->findChild<QLabel*>(QStringLiteral("labelBezeichnung"));
    QVERIFY(label);
    QVERIFY(label->text().contains(QStringLiteral("Bezeichnung<br/>(optional)")));
    const QFontMetrics metrics(label->font());
    // Measures with the label's own font instead of fixed pixel numbers, so the check holds for
    // whatever font the platform supplies.
    QVERIFY2(2 * metrics.height() <= label->contentsRect().height(),
             qPrintable(QString("two lines of %1 in %2").arg(metrics.height()).arg(label->contentsRect().height())));
    QVERIFY(metrics.horizontalAdvance(QStringLiteral("Bezeichnung")) <= label->contentsRect().width());
    QVERIFY(label->height() >= 22);
}

void TestCartRows::bookStaysBookAfterRecompute()
{
    QList<OrderItem> lines;
    for (int i = 0; i < 20; ++i)
        lines << makeLine(m_preis->GetArtikel("FBS3020"), 1, QStringLiteral("matt"));
    // No kind of entry is passed to makeEntry here, unlike in bookRows. The article number put
    // into FBMAP is enough to get the rows of a book.
    CartOrderStruct entry = makeEntry(lines);
    entry.FBMAP.insert(QStringLiteral("ARTIKELNUMMER"), QStringLiteral("FB3020"));
    const auto w = build(entry);
    const Rows before = rows(w.get());
    // Pages, set price, extra pages and total. The check makes sure that the comparison after the
    // updates starts from a complete book.
    QCOMPARE(before.size(), 4);
    // Created after build, so signals sent during the first read are not counted and the two
    // updates below must give exactly two.
    QSignalSpy update(w.get(), &OrderItemWidget::GesamtPreisUpdate);
    w->OrderUpdate();
    w->OrderUpdate();
    QCOMPARE(update.count(), 2);
    QCOMPARE(rows(w.get()), before);
    // Counts the label objects themselves: labels left over from an earlier pass would be found
    // here as second or third children of the same name.
    QCOMPARE(w->findChildren<QLabel*>(QStringLiteral("ArtikelLabel_Set")).size(), 1);
    // The second argument of the signal carries the total, which must agree with what the widget
    // reports when asked.
    QCOMPARE(update.last().at(1).toFloat(), w->GetGesamtpreis());
}

// The test class is declared in this source file, so the moc output has to be included here, after
// the class, for its signals and slots to be linked.
KV_TEST_MAIN(TestCartRows)
#include "tst_cartrows.moc"
