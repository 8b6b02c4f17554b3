// The parents'-album dialog: which albums it lists, their texts and prices,
// the quantity cells and what "Weiter" and the ways of cancelling report.
#include "KvTest.h"

#include "BookTestSupport.h"
#include "EADialog.h"
#include "SettingsAccess.h"

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>

using namespace booktest;

namespace albumstest {

// Without a name the description becomes "Artikel " plus the number, so it is never empty by
// accident.
ArtikelStruct article(const QString& nr, const QString& line, double preis, double netto,
                      const QString& name = QString())
{
    ArtikelStruct a;
    a.ArtNr = nr;
    a.Warengruppe = line;
    a.Preis = preis;
    a.PreisNetto = netto;
    a.Bezeichnung = name.isEmpty() ? QStringLiteral("Artikel ") + nr : name;
    return a;
}

// A price list under the test's control.
class AlbumPrices : public PreisInterface
{
public:
    // Open to the tests, which append their albums here before they build a dialog. Its order
    // matters, because the dialog is expected to list albums in price-list order.
    QList<ArtikelStruct> list;
    QList<ArtikelStruct> GetArtikelListe() override { return list; }
    ArtikelStruct GetArtikel(QString nr) override
    {
        // The comparison is case-sensitive and the first match wins; an unknown number yields a
        // default-constructed article instead of an error.
        for (const ArtikelStruct& a : list)
            if (a.ArtNr == nr)
                return a;
        return ArtikelStruct();
    }
    QString GetWarengruppe(QString) override { return QString(); }
    void SetUserdata(QString, QString, QString) override {}
    // Stays false even in the net price case of rowTexts(), which switches to net through the
    // setting "Userdata/netto" alone.
    bool GetNetto() override { return false; }
};

// Book pages FB1 and FBX; album page EA1 and standard page STD at 0,50.
QList<ArtikelStruct> baseList()
{
    // No number here contains BB15, so these articles add no rows of their own and each test
    // starts from an empty album table. FBX has no partner in the default pairing, which makes it
    // the page that costs nothing extra in an album.
    return {article("FB1", "BUCH", 1.00, 0.84),      article("FBX", "BUCH", 1.50, 1.26),
            article("EA1", "BUCH", 0.50, 0.42),      article("STD", "BUCH", 0.50, 0.42),
            article("BASE", "BUCH", 20.00, 16.81),   article("BIG", "BUCH", 1232.50, 1035.71),
            article("ZERO", "BUCH", 0, 0),           article("EAZ", "BUCH", 0, 0)};
}

// PAIRING maps the article of a book page to that of the album page, by default FB1 to EA1. An
// invalid incPages leaves the key out altogether, whereas a QVariant holding nullptr is valid and
// reaches the file as JSON null; rowTexts() needs both forms.
QVariantMap albumTemplate(const QString& base = QStringLiteral("BASE"), const QVariant& incPages = QVariant(),
                          const QVariantMap& pairing = QVariantMap{{"FB1", "EA1"}},
                          const QString& standard = QStringLiteral("STD"))
{
    QVariantMap map{{"ARTIKELNUMMER", base}, {"DEFAULTARTIKEL", standard}, {"PAIRING", pairing}};
    if (incPages.isValid())
        map.insert(QStringLiteral("INCPAGES"), incPages);
    return map;
}

// Each entry stands for one page, so repeating an article number makes several pages; position 17
// in the list is page 18 of the book.
QVariantList pagesOf(const QStringList& articles)
{
    QVariantList pages;
    for (const QString& nr : articles)
        pages << QVariantMap{{"Artikel", nr}, {"Menge", 1}};
    return pages;
}

QVariantList book(int count, const QString& nr = QStringLiteral("FB1"))
{
    return pagesOf(QStringList(count, nr));
}

QString settingsPath(const QString& name)
{
    return dataPath(QStringLiteral("Products/Settings/") + name);
}

// The settings directory has to exist already, which init() sees to. A failing QVERIFY leaves just
// this helper: the test is marked as failed, but the caller runs on.
void writeTemplate(const QString& nr, const QVariantMap& map)
{
    QVERIFY(writeJson(settingsPath(nr + QStringLiteral(".json")), map));
}

// Collects column 0 from top to bottom, so comparing the result checks the order of the albums as
// well as their selection.
QStringList listed(EADialog& dialog)
{
    QStringList numbers;
    QAbstractItemModel* model = dialog.table()->model();
    for (int r = 0; r < model->rowCount(); ++r)
        numbers << model->index(r, 0).data().toString();
    return numbers;
}

// The quantity cell in column 3 holds an index widget with the spin box somewhere inside it, hence
// the search by object name. Null means the cell has no widget or no such child; callers check
// before use.
QSpinBox* spinBoxAt(EADialog& dialog, int row)
{
    QWidget* editor = dialog.table()->indexWidget(dialog.table()->model()->index(row, 3));
    return editor ? editor->findChild<QSpinBox*>(QStringLiteral("SpinBox")) : nullptr;
}

} // namespace albumstest

// Named, as the test object holds its types (GCC warns of a member whose
// type lies in an anonymous namespace of an included file).
using namespace albumstest;

// The tests share one pattern: append albums to the price list, write their templates, then
// construct the dialog and look at its table. The first two steps have to come first, because the
// table is expected to be filled as soon as the constructor returns.
class TestPhotoBookAlbums : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so it outlasts the dialogs that get its address. What one
    // test appends would reach the next one if init() didn't reset the list.
    AlbumPrices prices;

private slots:
    // Qt Test runs this before each test function and again before each data row, so rows can't
    // see each other's files, settings or albums.
    void init()
    {
        // Deletes everything below the application data location, not just the files of these
        // tests. The two directories have to be made again afterwards, since writeJson() and
        // QImage::save() create none.
        QDir(dataPath()).removeRecursively();
        QVERIFY(QDir().mkpath(dataPath("Products/Settings")));
        QVERIFY(QDir().mkpath(dataPath("Products/img")));
        // Drops the net price choice that a rowTexts() row may have stored; otherwise later rows
        // could start with it.
        kvsettings::Settings().remove(QStringLiteral("Userdata"));
        prices.list = baseList();
    }

    // One matching album is enough here, and the row count of 1 also shows that the articles of
    // baseList() stay out of the table.
    void form_andTableSetUp()
    {
        prices.list << article("BB15-A", "BUCH", 9, 9);
        writeTemplate("BB15-A", albumTemplate());
        EADialog dialog(nullptr, &prices, {{"orders", book(2)}});
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Bitte wählen Sie eine Option"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        QWidget* container = dialog.findChild<QWidget*>(QStringLiteral("Maincontainer"));
        QVERIFY(container);
        // The table has to sit directly in the container; being somewhere below it would not pass.
        QCOMPARE(dialog.table()->parentWidget(), container);
        auto* back = dialog.findChild<QPushButton*>(QStringLiteral("pbBack"));
        auto* weiter = dialog.findChild<QPushButton*>(QStringLiteral("pbWeiter"));
        QVERIFY(back && weiter);
        QCOMPARE(back->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(weiter->text(), QStringLiteral("Weiter"));
        QCOMPARE(dialog.table()->model()->columnCount(), 5);
        QCOMPARE(dialog.table()->model()->rowCount(), 1);
        QCOMPARE(dialog.table()->iconSize(), QSize(100, 100));
        QVERIFY(!dialog.table()->showGrid());
        QCOMPARE(dialog.table()->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!(dialog.table()->model()->flags(dialog.table()->model()->index(0, 0)) & Qt::ItemIsEditable));
    }

    void albumList_data()
    {
        QTest::addColumn<QList<ArtikelStruct>>("albums");
        // Values of two kinds share this map: a nested map is written as JSON, a string goes into
        // the file byte for byte. That is how a row can supply a broken template.
        QTest::addColumn<QVariantMap>("templates"); // number -> template map, or text for raw file content
        QTest::addColumn<QVariantMap>("orderMap");
        QTest::addColumn<QStringList>("expected");

        const QVariantMap good{{"BB15-A", albumTemplate()}, {"xbb15-b", albumTemplate()},
                               {"BB15-C", albumTemplate()}, {"BB15-D", albumTemplate()}};
        const QVariantMap twenty{{"orders", book(20)}};

        // "xbb15-b" shows that the number may hold BB15 anywhere and in lower case, while "Buch"
        // fails against BUCH. The expected order is that of the price list, not the sorted one of
        // the template map.
        QTest::newRow("number in any case, line exactly, price-list order")
            << QList<ArtikelStruct>{article("xbb15-b", "BUCH", 9, 9), article("BB15-C", "Buch", 9, 9),
                                    article("BB15-A", "BUCH", 9, 9), article("AB16-X", "BUCH", 9, 9)}
            << good << twenty << QStringList{"xbb15-b", "BB15-A"};
        QTest::newRow("template without pairing")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9), article("BB15-D", "BUCH", 9, 9)}
            << QVariantMap{{"BB15-A", QVariantMap{{"ARTIKELNUMMER", "BASE"}}}, {"BB15-D", albumTemplate()}}
            << twenty << QStringList{"BB15-D"};
        QTest::newRow("missing template file")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9), article("BB15-D", "BUCH", 9, 9)}
            << QVariantMap{{"BB15-D", albumTemplate()}} << twenty << QStringList{"BB15-D"};
        QTest::newRow("invalid template")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9), article("BB15-D", "BUCH", 9, 9)}
            << QVariantMap{{"BB15-A", "{\"PAIRING\": {"}, {"BB15-D", albumTemplate()}} << twenty
            << QStringList{"BB15-D"};
        QTest::newRow("no orders list")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9)} << good << QVariantMap{} << QStringList{};
        QTest::newRow("orders not a list")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9)} << good
            << QVariantMap{{"orders", "FB1"}} << QStringList{};
        // All twenty pages are FBX, which the pairing doesn't know, so the album is left out. One
        // paired page is enough to list it, as the page 18 row of rowTexts() shows.
        QTest::newRow("no paired page")
            << QList<ArtikelStruct>{article("BB15-A", "BUCH", 9, 9)} << good
            << QVariantMap{{"orders", book(20, "FBX")}} << QStringList{};
        // The template for "BB15/A" really is written, as A.json in a subdirectory BB15. The album
        // must be missing because of its number, not because its file can't be found.
        QTest::newRow("number that is no plain file name")
            << QList<ArtikelStruct>{article("BB15/A", "BUCH", 9, 9), article("BB15-D", "BUCH", 9, 9)}
            << QVariantMap{{"BB15/A", albumTemplate()}, {"BB15-D", albumTemplate()}} << twenty
            << QStringList{"BB15-D"};
    }

    void albumList()
    {
        QFETCH(QList<ArtikelStruct>, albums);
        QFETCH(QVariantMap, templates);
        QFETCH(QVariantMap, orderMap);
        QFETCH(QStringList, expected);
        prices.list << albums;
        for (auto it = templates.cbegin(); it != templates.cend(); ++it) {
            const QString path = settingsPath(it.key() + QStringLiteral(".json"));
            // Needed for the number with a slash, whose file lies one directory deeper than init()
            // prepares.
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            // A string marks raw content. Passing it through writeJson() would lose the broken
            // text that the invalid template row is about.
            if (it.value().typeId() == QMetaType::QString) {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(it.value().toString().toUtf8());
            } else {
                QVERIFY(writeJson(path, it.value().toMap()));
            }
        }
        EADialog dialog(nullptr, &prices, orderMap);
        QCOMPARE(listed(dialog), expected);
    }

    void rowTexts_data()
    {
        QTest::addColumn<QVariantMap>("albumTemplate");
        QTest::addColumn<QVariantList>("pages");
        QTest::addColumn<bool>("netto");
        QTest::addColumn<QString>("priceText");

        // 16 included pages add nothing, the four further ones 0,50 each.
        QTest::newRow("twenty pages") << albumTemplate() << book(20) << false
                                      << QStringLiteral("Preis : 22,00 €\ninkl. MwSt.");
        // Net sums use the net prices throughout: 16.81 for the base plus 4 times 0.42 gives
        // 18.49.
        QTest::newRow("net prices") << albumTemplate() << book(20) << true
                                    << QStringLiteral("Preis : 18,49 €\nexkl. MwSt.");
        // With 4 pages included, 16 of the 20 are charged: 20.00 plus 16 times 0.50 gives 28.00.
        QTest::newRow("incpages given") << albumTemplate("BASE", 4) << book(20) << false
                                        << QStringLiteral("Preis : 28,00 €\ninkl. MwSt.");
        // The key is present but null, and must behave like a missing key rather than like 0; with
        // no included pages the price would be 30.00.
        QTest::newRow("incpages null counts 16") << albumTemplate("BASE", QVariant::fromValue(nullptr)) << book(20)
                                                 << false << QStringLiteral("Preis : 22,00 €\ninkl. MwSt.");
        QVariantList page18 = book(20, "FBX");
        // Index 17 is page 18, beyond the 16 included ones. It is the one page with a partner, so
        // 20.00 grows by a single 0.50 and the unpaired pages 17, 19 and 20 add nothing. The entry
        // also has no Menge, and the page still counts once.
        page18[17] = QVariantMap{{"Artikel", "FB1"}};
        QTest::newRow("only page 18 paired") << albumTemplate() << page18 << false
                                             << QStringLiteral("Preis : 20,50 €\ninkl. MwSt.");
        // 1232.50 plus four pages at 0.50 gives 1234.50, which crosses no boundary but shows the
        // dot for thousands next to the decimal comma.
        QTest::newRow("thousands") << albumTemplate("BIG") << book(20) << false
                                   << QStringLiteral("Preis : 1.234,50 €\ninkl. MwSt.");
        // Base, paired page and standard page all cost 0 here, so the sum is 0 and the cell has to
        // stay empty instead of showing 0,00 €.
        QTest::newRow("price zero") << albumTemplate("ZERO", 16, {{"FB1", "EAZ"}}, "ZERO") << book(20) << false
                                    << QString();
    }

    void rowTexts()
    {
        QFETCH(QVariantMap, albumTemplate);
        QFETCH(QVariantList, pages);
        QFETCH(bool, netto);
        QFETCH(QString, priceText);
        // Has to be stored before the dialog is built, as the price text is read right after
        // construction.
        kvsettings::Settings().setValue(QStringLiteral("Userdata/netto"), netto);
        prices.list << article("BB15-A", "BUCH", 9, 9, QStringLiteral("Elternalbum quadratisch"));
        writeTemplate("BB15-A", albumTemplate);
        EADialog dialog(nullptr, &prices, {{"orders", pages}});
        QAbstractItemModel* model = dialog.table()->model();
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("BB15-A"));
        QCOMPARE(model->index(0, 1).data().toString(), QStringLiteral("ArtNr.: BB15-A\nElternalbum quadratisch"));
        QCOMPARE(model->index(0, 2).data().toString(), priceText);
        QCOMPARE(model->index(0, 4).data().toString(), QString());
    }

    void previewPicture_data()
    {
        QTest::addColumn<QString>("prev");
        QTest::addColumn<QString>("file"); // written below "Products"
        QTest::addColumn<bool>("shown");
        QTest::newRow("picture in img") << "bb.png" << "img/bb.png" << true;
        QTest::newRow("missing picture") << "none.png" << "img/bb.png" << false;
        // Seen from img, "../bb.png" leads to a picture that does exist in Products. The icon must
        // stay empty all the same, so the name itself is what rules it out.
        QTest::newRow("name leaving img") << "../bb.png" << "bb.png" << false;
    }

    void previewPicture()
    {
        QFETCH(QString, prev);
        QFETCH(QString, file);
        QFETCH(bool, shown);
        // The picture is twice as wide as high, so fitting it into the 100x100 icon while keeping
        // its shape gives 100x50; a stretched or unscaled one would show up in the size check.
        QImage picture(300, 150, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dataPath(QStringLiteral("Products/") + file)));
        QVariantMap map = albumTemplate();
        map.insert(QStringLiteral("PREV"), prev);
        prices.list << article("BB15-A", "BUCH", 9, 9);
        writeTemplate("BB15-A", map);
        EADialog dialog(nullptr, &prices, {{"orders", book(1)}});
        QCOMPARE(dialog.table()->model()->rowCount(), 1);
        const QIcon icon = dialog.table()->model()->index(0, 0).data(Qt::DecorationRole).value<QIcon>();
        QCOMPARE(!icon.isNull(), shown);
        // value(0) returns an invalid size for an empty list, so an icon without sizes fails the
        // comparison instead of reading past the end.
        if (shown)
            QCOMPARE(icon.availableSizes().value(0), QSize(100, 50));
    }

    void quantities_earlierChoiceAndWeiter()
    {
        prices.list << article("BB15-A", "BUCH", 9, 9) << article("BB15-B", "BUCH", 9, 9)
                    << article("BB15-C", "BUCH", 9, 9);
        for (const char* nr : {"BB15-A", "BB15-B", "BB15-C"})
            writeTemplate(QString::fromLatin1(nr), albumTemplate());
        EADialog dialog(nullptr, &prices,
                        {{"orders", book(3)}, {"EBMap", QVariantMap{{"BB15-A", 2}, {"BB15-B", "0"}}}});
        QCOMPARE(listed(dialog), (QStringList{"BB15-A", "BB15-B", "BB15-C"}));
        QSpinBox* first = spinBoxAt(dialog, 0);
        QSpinBox* third = spinBoxAt(dialog, 2);
        QVERIFY(first && third);
        QCOMPARE(first->value(), 2);
        QCOMPARE(first->minimum(), 0);
        QCOMPARE(first->maximum(), 9999);
        // The spin box clamps to its range, so 12000 ends up as 9999. The 3 set afterwards must
        // arrive in the model without any further step, since that is checked next.
        third->setValue(12000);
        QCOMPARE(third->value(), 9999);
        third->setValue(3);
        QCOMPARE(dialog.table()->model()->index(2, 3).data(Qt::EditRole), QVariant(3));

        // The spy has to be connected before the click, or the signal would go unrecorded.
        QSignalSpy accepted(&dialog, &EADialog::SetAccept);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pbWeiter")), Qt::LeftButton);
        QCOMPARE(accepted.count(), 1);
        const QVariantMap emitted = accepted.first().first().toMap();
        QCOMPARE(emitted.keys(), (QStringList{"BB15-A", "BB15-B", "BB15-C"}));
        // The types matter as well as the values: BB15-A comes back as an int, while the untouched
        // BB15-B keeps the text "0" it was given. A quantity of zero stays in the map and isn't
        // dropped.
        QCOMPARE(emitted.value("BB15-A").typeId(), int(QMetaType::Int));
        QCOMPARE(emitted.value("BB15-A").toInt(), 2);
        QCOMPARE(emitted.value("BB15-B"), QVariant(QStringLiteral("0")));
        QCOMPARE(emitted.value("BB15-C"), QVariant(3));
        QVERIFY(!dialog.isVisible());
    }

    // No album is added, so the table is empty. The signal must still come exactly once, with an
    // empty map. The slot is called directly, which spares showing the window.
    void weiter_emptyTableEmitsEmptyMap()
    {
        EADialog dialog(nullptr, &prices, {{"orders", book(3)}});
        QSignalSpy accepted(&dialog, &EADialog::SetAccept);
        dialog.on_pbWeiter_clicked();
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.first().first().toMap(), QVariantMap());
    }

    void cancel_emitsNothing_data()
    {
        // The numbers are matched by the branches of cancel_emitsNothing(): 0 clicks the button, 1
        // presses Escape, and any other value closes the window.
        QTest::addColumn<int>("way");
        QTest::newRow("Abbrechen") << 0;
        QTest::newRow("Escape") << 1;
        QTest::newRow("close button") << 2;
    }

    void cancel_emitsNothing()
    {
        QFETCH(int, way);
        prices.list << article("BB15-A", "BUCH", 9, 9);
        writeTemplate("BB15-A", albumTemplate());
        EADialog dialog(nullptr, &prices, {{"orders", book(3)}});
        QSignalSpy accepted(&dialog, &EADialog::SetAccept);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        if (way == 0)
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("pbBack")), Qt::LeftButton);
        else if (way == 1)
            QTest::keyClick(&dialog, Qt::Key_Escape);
        else
            dialog.close();
        // Waits for the dialog to vanish before counting, so the zero is taken after the
        // cancelling has run its course.
        QTRY_VERIFY(!dialog.isVisible());
        QCOMPARE(accepted.count(), 0);
    }

    // Enter goes on: "Weiter" is the default button, wherever the focus
    // stands when the dialog opens.
    void enter_goesOn()
    {
        prices.list << article("BB15-A", "BUCH", 9, 9);
        writeTemplate("BB15-A", albumTemplate());
        EADialog dialog(nullptr, &prices, {{"orders", book(3)}});
        QSignalSpy accepted(&dialog, &EADialog::SetAccept);
        dialog.show();
        dialog.activateWindow();
        // Key presses depend on the active window, so being exposed, which is enough for the mouse
        // clicks above, wouldn't do here.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        auto* weiter = dialog.findChild<QPushButton*>(QStringLiteral("pbWeiter"));
        auto* back = dialog.findChild<QPushButton*>(QStringLiteral("pbBack"));
        QVERIFY(weiter && back);
        QVERIFY(weiter->isDefault());
        QVERIFY(!back->isDefault());
        QWidget* focus = QApplication::focusWidget();
        // The key goes to whatever has the focus, as with a real keyboard, and to the dialog
        // itself if nothing has. A count of exactly 1 also rules out that the focused widget and
        // the default button both trigger "Weiter".
        QTest::keyClick(focus ? focus : static_cast<QWidget*>(&dialog), Qt::Key_Return);
        QCOMPARE(accepted.count(), 1);
        QTRY_VERIFY(!dialog.isVisible());
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it;
// without that the meta-object and the test slots would be missing at link time.
KV_TEST_MAIN(TestPhotoBookAlbums)
#include "tst_photobook_albums.moc"
